/*
 * Joins a relative path to a root and returns the result only if its spelling cannot climb out and
 * no component found on disk is a symbolic link. The text is checked and split first, then rebuilt
 * under the root one part at a time with an lstat after each.
 */
#include "plat/base/confine.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace plat {

std::optional<std::string> confinedPath(std::string_view root, std::string_view rel) {
    if (root.empty() || rel.find('\0') != std::string_view::npos) return std::nullopt;
    std::string r(rel);
    for (char& c : r)
        if (c == '\\') c = '/';
    if (r.starts_with('/')) return std::nullopt;
    if (r.size() >= 2 && r[1] == ':' &&
        ((r[0] >= 'A' && r[0] <= 'Z') || (r[0] >= 'a' && r[0] <= 'z')))
        return std::nullopt;

    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= r.size()) {
        size_t end = r.find('/', pos);
        if (end == std::string::npos) end = r.size();
        std::string part = r.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.push_back(std::move(part));
    }
    // "a/./b//c" leaves a, b and c, while "" and "." leave nothing and are refused, so the root
    // itself is not a valid answer.
    if (parts.empty()) return std::nullopt;

    std::string out(root);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    bool checking = true;
    for (const auto& part : parts) {
        out += '/';
        out += part;
        if (!checking) continue;
        struct stat st{};
        if (lstat(out.c_str(), &st) != 0) {
            // Below a missing component nothing can be a link yet.
            if (errno == ENOENT) checking = false;
            else return std::nullopt;
            continue;
        }
        if (S_ISLNK(st.st_mode)) return std::nullopt;
    }
    return out;
}

} // namespace plat
