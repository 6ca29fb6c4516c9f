/*
 * Keeps the server settings in one shared registry profile and sends the start-up request built
 * from an address and a port. Texts are read and written as they stand, while the music port is
 * range-checked on reading. The request blocks its caller until the answer ends, fails, times out
 * or is stopped.
 */
#include "musctrlsettings.h"

#include "plat/net/http.h"

namespace musctrl {

// Each step drops one field with its line feed: index 5 gives "NDXMusCtrl.Document", index 7 the
// empty text. The last field has no line feed and runs to the end.
std::string DocStringField(int index) {
    std::string_view rest = kDocString;
    for (int i = 0; i < index; ++i) {
        const size_t nl = rest.find('\n');
        if (nl == std::string_view::npos)
            return {};
        rest.remove_prefix(nl + 1);
    }
    return std::string(rest.substr(0, rest.find('\n')));
}

plat::Profile& Profile() {
    static plat::Profile profile(kRegistryKey, kAppName);
    return profile;
}

std::string Address(const char* def) { return Profile().getString(kSection, "Address", def); }

std::string Port() { return Profile().getString(kSection, "Port", kDefaultPort); }

int MusicPort() {
    const int port = Profile().getInt(kSection, "MusicPort", kDefaultMusicPort);
    return port > 0 && port < 65536 ? port : kDefaultMusicPort;
}

bool WriteServer(const std::string& address, const std::string& port) {
    // Both writes run before the results are joined, so a failed address does not skip the port.
    const bool a = Profile().writeString(kSection, "Address", address);
    const bool p = Profile().writeString(kSection, "Port", port);
    return a && p;
}

std::string StartupUrl(const std::string& address, const std::string& port) {
    // "::1" gains brackets, "[::1]" keeps its own; front() is reached only when a colon was found,
    // so the text is not empty.
    const bool v6 = address.find(':') != std::string::npos && address.front() != '[';
    return "http://" + (v6 ? "[" + address + "]" : address) + ":" + port + "/RunNDX.ndx";
}

bool StartupRequest(const std::string& address, const std::string& port, const std::atomic<bool>* stop) {
    plat::net::HttpOptions o;
    o.userAgent = kAgent;
    o.connectTimeoutMs = kStartupRequestMs;
    o.noDataTimeoutMs = kStartupRequestMs;
    o.totalTimeoutMs = kStartupRequestMs;
    o.acceptEncoding = false;
    if (stop)
        o.stopRequested = [stop] { return stop->load(); };
    plat::net::HttpStream stream;
    if (!stream.open(StartupUrl(address, port), o))
        return false;
    char piece[1024];
    long n = 0;
    while ((n = stream.read(piece, sizeof piece)) > 0) {
    }
    stream.close();
    // Zero is the end of the answer; a negative count is a failed or stopped read.
    return n == 0;
}

} // namespace musctrl
