/*
 * Turns a station address into the one to play. KindOf looks at the ending, and for a ".pls" or
 * ".asx" address ResolveStation downloads the list and lets FirstEntry cut out its first address.
 * Other addresses pass through without any network access. Only one level is resolved: an entry
 * that names another play list is handed on as it stands.
 */
#include "Playlist.h"

#include <cstring>

#include "plat/base/text.h"
#include "plat/net/http.h"

namespace stationseek {

namespace {

constexpr size_t kMaxUrl = 255;
// The size is tested before each read, so the text can pass this by up to one 4,096-byte piece.
constexpr int64_t kMaxPlaylist = 65000;
constexpr int kPlaylistLimitMs = 10000;

// Opens the address with the user agent "NDX Radio", giving up after limitMs; addresses
// longer than 255 characters are refused.
bool OpenUrlWithTimeout(plat::net::HttpStream& stream, const std::string& url, int limitMs) {
    if (url.size() > kMaxUrl) return false;
    plat::net::HttpOptions o;
    o.userAgent = "NDX Radio";
    o.connectTimeoutMs = limitMs;
    o.noDataTimeoutMs = limitMs;
    // The total limit bounds the whole transfer, so a server that keeps sending slowly cannot hold
    // the caller longer.
    o.totalTimeoutMs = limitMs;
    o.maxBytes = 0;
    return stream.open(url, o);
}

// The play list's text: pieces up to their first zero byte, stopped once more than
// 65,000 bytes came. False when the address cannot be opened in time.
bool FetchPlaylist(const std::string& url, std::string& text) {
    plat::net::HttpStream stream;
    if (!OpenUrlWithTimeout(stream, url, kPlaylistLimitMs)) return false;
    char buf[4096];
    while (static_cast<int64_t>(text.size()) <= kMaxPlaylist) {
        const long n = stream.read(buf, sizeof buf);
        if (n <= 0) break;
        // A zero byte cuts only the piece it is in; reading goes on with the next piece.
        const void* zero = std::memchr(buf, 0, static_cast<size_t>(n));
        text.append(buf, zero ? static_cast<size_t>(static_cast<const char*>(zero) - buf) : static_cast<size_t>(n));
    }
    stream.close();
    return true;
}

} // namespace

PlaylistKind KindOf(std::string_view url) {
    if (url.size() < 4) return PlaylistKind::None;
    const std::string tail = plat::toLower(url.substr(url.size() - 4));
    if (tail == ".pls") return PlaylistKind::Pls;
    if (tail == ".asx") return PlaylistKind::Asx;
    return PlaylistKind::None;
}

bool FirstEntry(PlaylistKind kind, std::string_view text, std::string_view ownUrl, std::string& out) {
    if (kind == PlaylistKind::Pls) {
        // The match is case-sensitive. The entry runs to the end of its line, or to the end of the
        // text when no line break follows.
        const size_t at = text.find("File1=");
        if (at == std::string_view::npos) return false;
        const std::string_view rest = text.substr(at + 6);
        out = std::string(rest.substr(0, rest.find_first_of("\r\n")));
        return true;
    }
    if (kind == PlaylistKind::Asx) {
        const size_t ref = text.find("<REF");
        if (ref == std::string_view::npos) {
            out = std::string(ownUrl);
            return true;
        }
        const size_t q = text.find('"', ref);
        if (q == std::string_view::npos) {
            // A "<REF" without a quote gives an empty entry with a true result; ResolveStation
            // turns that into a failure through its own test for empty.
            out.clear();
            return true;
        }
        const std::string_view rest = text.substr(q + 1);
        out = std::string(rest.substr(0, rest.find('"')));
        return true;
    }
    out = std::string(text);
    return true;
}

bool ResolveStation(const std::string& url, std::string& out) {
    const PlaylistKind kind = KindOf(url);
    if (kind == PlaylistKind::None) {
        out = url;
        return true;
    }
    std::string text;
    if (!FetchPlaylist(url, text)) return false;
    return FirstEntry(kind, text, url, out) && !out.empty();
}

} // namespace stationseek
