#pragma once
// The cover-art search at the maker's web service: one SOAP call that answers with a list
// of picture addresses.
#include <string>
#include <vector>

namespace discmeta {

constexpr int kCoverArtTimeoutMs = 60000;
// Addresses the shell's 256-byte buffers cannot hold are dropped on receipt.
constexpr size_t kMaxCoverArtUrl = 255;

// Where the service lives: "<base>/VurerEduz/" is its namespace, "<base>/Infosrvcs/
// VurerEduz.asmx" its endpoint. Empty when the setting is unset: nothing is sent then.
std::string coverArtServiceBase();
std::string coverArtNamespace(const std::string& base);
std::string coverArtEndpoint(const std::string& base);

// The request envelope; a null text becomes a nil element.
std::string coverArtRequest(const std::string& ns, const char* clientKey, const char* artist,
                            const char* album, bool firstOnly);
// The addresses of a response envelope; empty for a fault or anything unreadable.
std::vector<std::string> parseCoverArtResponse(const std::string& ns, const std::string& envelope);

// The whole search; empty when it failed or nothing was found.
std::vector<std::string> findCoverArts(const char* clientKey, const char* artist, const char* album,
                                       bool firstOnly, int timeoutMs = kCoverArtTimeoutMs);

} // namespace discmeta
