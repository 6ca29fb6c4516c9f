/*
 * Helpers for answering a request: they split its target, map the path to a file below a root
 * folder, and supply content types, dates and a check for header values. A target goes through
 * SplitRequestTarget first; its path is still percent-encoded, while MapUrlToFile expects a
 * decoded one. The path checks compare text, so the root passed in must itself be canonical and
 * have no trailing slash.
 */
#include "http_util.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <sys/stat.h>

namespace ndxweb {

std::string ContentTypeFor(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension. The result is
    // empty here and for an unknown extension, so the caller must choose its own default.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot));
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct { const char* ext; const char* type; } table[] = {
        {".gif", "image/gif"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
        {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
        {".htm", "text/html; charset=UTF-8"}, {".html", "text/html; charset=UTF-8"},
        {".js", "text/javascript"}, {".txt", "text/plain"}, {".pdf", "application/pdf"},
        {".avi", "video/avi"}, {".css", "text/css"}, {".swf", "application/futuresplash"},
        {".xls", "application/vnd.ms-excel"}, {".doc", "application/vnd.ms-word"}, {".mid", "audio/midi"},
        {".mp3", "audio/mpeg"}, {".rm", "application/vnd.rn-realmedia"}, {".wav", "audio/wav"},
        {".zip", "application/zip"},
    };
    for (const auto& e : table)
        if (ext == e.ext)
            return e.type;
    return {};
}

std::string HttpDate(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    gmtime_r(&tt, &tm);
    // Fixed English names keep the date independent of the locale. Time 0 gives "Thu, 01 Jan 1970
    // 00:00:00 GMT".
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// CR and LF are among the refused characters, as either could end the header line early; bytes
// from 0x80 up pass.
bool IsSafeHeaderValue(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

SplitTarget SplitRequestTarget(std::string_view target) {
    SplitTarget out;
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
        const size_t authority = target.find("//") + 2;
        const size_t start = target.find_first_of("/?", authority);
        target = start == std::string_view::npos ? std::string_view("/") : target.substr(start);
    }
    const size_t q = target.find('?');
    out.path.assign(target.substr(0, q));
    if (q != std::string_view::npos)
        out.query.assign(target.substr(q + 1));
    if (out.path.empty())
        out.path = "/";
    return out;
}

namespace {

// Empty when the path cannot be resolved, which includes a path that does not exist.
std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf))
        return {};
    return buf;
}

// The slash test keeps siblings out: with root "/srv/www" the path "/srv/www2/a" begins with the
// root's text but is not below it.
bool isRootOrBelow(const std::string& root, const std::string& c) {
    return c == root || (c.size() > root.size() && c.compare(0, root.size(), root) == 0 && c[root.size()] == '/');
}

} // namespace

bool IsInsideRoot(const std::string& root, const std::string& path) {
    const std::string c = canonical(path);
    return !c.empty() && isRootOrBelow(root, c);
}

MapResult MapUrlToFile(const std::string& root, std::string_view decodedPath, std::string& file) {
    // Parts of the path; a part keeps no leading or trailing dots unless it is "..", so
    // "..." and ". " tricks collapse to nothing.
    std::vector<std::string> parts;
    std::string part;
    // Ends the current part. A ".." removes the part before it and fails when there is none, so
    // "/a/../b" gives "b" and "/../b" is refused. An empty part, as from a double or trailing
    // slash, adds nothing.
    auto flush = [&]() -> bool {
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else {
            size_t b = part.find_first_not_of('.');
            size_t e = part.find_last_not_of('.');
            if (b != std::string::npos)
                parts.push_back(part.substr(b, e - b + 1));
        }
        part.clear();
        return true;
    };
    for (char c : decodedPath) {
        // The system calls below take C strings and would stop at a NUL, so they would see another
        // path than the one checked.
        if (c == '\0')
            return MapResult::Forbidden;
        if (c == '/' || c == '\\') {
            if (!flush())
                return MapResult::Forbidden;
        } else {
            part += c;
        }
    }
    // The last part has no separator behind it and still has to be added.
    if (!flush())
        return MapResult::Forbidden;
    std::string path = root;
    struct stat st {};
    // Below the canonical root, names without links and without ".." (removed above) form
    // a canonical path already: one lstat a name instead of resolving the whole path.
    bool plain = true;
    if (parts.empty())
        plain = stat(path.c_str(), &st) == 0;
    // Each prefix is tested, as a link in any folder on the way could lead out of the root. After
    // the loop st describes the last name, which the plain case uses for its result.
    for (const auto& p : parts) {
        path += '/';
        path += p;
        if (plain && (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)))
            plain = false;
    }
    if (plain) {
        file = path;
        return S_ISDIR(st.st_mode) ? MapResult::Folder : MapResult::File;
    }
    // Reached for a missing name or a link on the way. stat follows links, so a link whose target
    // is gone fails here, while lstat still finds the link itself.
    if (stat(path.c_str(), &st) != 0) {
        // A dangling link or a missing file: what exists of it must still be inside.
        if (lstat(path.c_str(), &st) == 0)
            return MapResult::Forbidden;
        return MapResult::Missing;
    }
    // A link is accepted when its target lies within the root, and file then receives the resolved
    // path. On Forbidden and Missing file is left unchanged.
    const std::string c = canonical(path);
    if (c.empty() || !isRootOrBelow(root, c))
        return MapResult::Forbidden;
    file = c;
    return S_ISDIR(st.st_mode) ? MapResult::Folder : MapResult::File;
}

} // namespace ndxweb
