#pragma once
// The cover-art search at the maker's web service: one SOAP call that answers with a list
// of picture addresses.
#include <functional>
#include <optional>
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

// One POST of a SOAP 1.1 envelope: the response body of a 200 answer, nullopt otherwise.
using SoapPost = std::function<std::optional<std::string>(const std::string& endpoint,
                                                          const std::string& soapAction,
                                                          const std::string& envelope, int timeoutMs)>;
// Replaces how envelopes travel (an empty function restores the default).
void setCoverArtTransport(SoapPost post);

std::vector<std::string> findCoverArts(const char* clientKey, const char* artist, const char* album,
                                       bool firstOnly);

} // namespace discmeta
