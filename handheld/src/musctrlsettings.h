#pragma once
// The handheld's settings and its start-up request.
//
// Settings live in the registry profile HKCU "Software\NDX Music Ctrl\NDX Music Control",
// section "Server": Address (the PC running the web server and the shell), Port (the web
// server's port, a text, used only for the start-up request) and MusicPort (the shell's
// music-remote port).
#include <atomic>
#include <string>

#include "plat/registry/profile.h"

namespace musctrl {

constexpr const char* kRegistryKey = "NDX Music Ctrl";
constexpr const char* kAppName = "NDX Music Control";
constexpr const char* kSection = "Server";
// The document's type string (string 128): the window's title, the document's name, its file
// type fields (none) and its registered type and name, separated by line feeds.
constexpr const char* kDocString = "NDX Music Control\n\nNDX Music Control\n\n\nNDXMusCtrl.Document\nNDXMusCtrl Document";
// A field of the document's type string ("" past its end).
std::string DocStringField(int index);
// The host the settings dialog proposes and the one the start-up request and the connection
// use when none is stored.
constexpr const char* kSettingsDefaultHost = "localhost";
constexpr const char* kConnectDefaultHost = "localhost";
constexpr const char* kDefaultPort = "8080";
constexpr int kDefaultMusicPort = 5550;
// The start-up request's agent name and its limit.
constexpr const char* kAgent = "NDX Client";
constexpr int kStartupRequestMs = 10000;

plat::Profile& Profile();
// The stored address, or def when none is stored.
std::string Address(const char* def = kConnectDefaultHost);
std::string Port();
int MusicPort();
// Writes both texts as they stand; false when the profile could not be written.
bool WriteServer(const std::string& address, const std::string& port);

// "http://<address>:<port>/RunNDX.ndx" (an IPv6 address in brackets).
std::string StartupUrl(const std::string& address, const std::string& port);
// Asks the web server to start the shell: GET of the start-up page within the limit, the
// answer read to its end in pieces of 1024 bytes and dropped. True when the server answered
// (callers go on either way). stop, when given, ends the request early.
bool StartupRequest(const std::string& address, const std::string& port, const std::atomic<bool>* stop = nullptr);

} // namespace musctrl
