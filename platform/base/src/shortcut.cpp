/*
 * Reads and writes desktop shortcuts. resolveShortcut accepts a symbolic link, or a regular
 * desktop entry file of type Link whose URL is a local path, which desktopLink parses and
 * fileUrlPath decodes. The output strings are touched only on success. writeApplicationShortcut
 * produces entries of type Application, which resolveShortcut does not accept.
 */
#include "plat/base/shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace plat {

namespace {

// "file:///a%20b" → "/a b"; other schemes are not files.
bool fileUrlPath(std::string_view url, std::string* path) {
    std::string_view rest;
    if (url.starts_with("file://")) rest = url.substr(7);
    else if (url.starts_with("/")) rest = url;
    else return false;
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // %2B becomes 2 * 16 + 11 = 43, a plus sign. A percent sign without two hex digits after
        // it stays as it is.
        if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
            out += char(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    if (out.empty() || out[0] != '/') return false;
    *path = std::move(out);
    return true;
}

bool desktopLink(const std::string& path, std::string* target, std::string* description) {
    // A shortcut is a few lines; anything large is not one.
    if (fileSize(path) > 64 * 1024) return false;
    std::optional<std::string> text = readFile(path);
    if (!text) return false;
    bool inEntry = false, isLink = false;
    std::string url, comment;
    for (const std::string& raw : split(*text, '\n')) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Keys count only inside this group; any other group header switches reading off
            // again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        // Only the first equals sign separates, so a URL may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // Keys must match in full, so a translated Comment[de] is not taken. Of repeated keys the
        // last one wins.
        if (key == "Type") isLink = value == "Link";
        else if (key == "URL") url = value;
        else if (key == "Comment") comment = value;
    }
    std::string resolved;
    // Checked after the last line because URL may stand before Type.
    if (!isLink || !fileUrlPath(url, &resolved)) return false;
    *target = std::move(resolved);
    if (description) *description = std::move(comment);
    return true;
}

} // namespace

// Follows one step only: a link to another link gives that link, and the target need not exist.
bool resolveShortcut(const std::string& path, std::string* target, std::string* description) {
    if (!target) return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        // readlink cuts a long target without an error, so a full buffer counts as cut off and is
        // refused.
        if (n <= 0 || size_t(n) >= buf.size()) return false;
        // A relative target starts from the folder of the link: /a/b/link to ../c gives /a/b/../c.
        std::string link(buf.data(), size_t(n));
        *target = link[0] == '/' ? link : joinPath(parentPath(path), link);
        if (description) description->clear();
        return true;
    }
    return S_ISREG(st.st_mode) && desktopLink(path, target, description);
}

bool writeApplicationShortcut(const std::string& path, const std::string& program, const std::string& name,
                              const std::string& comment) {
    // Exec: the program as one quoted argument; inside quotes ", `, $ and \ take a backslash.
    std::string exec = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
        exec += c;
    }
    exec += '"';
    // The value escapes of the format: a backslash doubles, line breaks cannot stand.
    auto value = [](const std::string& v) {
        std::string out;
        for (char c : v) {
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c != '\r') out += c;
        }
        return out;
    };
    std::string text = "[Desktop Entry]\nType=Application\nName=" + value(name) + "\n";
    if (!comment.empty()) text += "Comment=" + value(comment) + "\n";
    // Exec is escaped twice, first for the quotes and then as a value, since a reader undoes them
    // in reverse: /a$b is stored as "/a\\$b".
    text += "Exec=" + value(exec) + "\nTerminal=false\n";
    return writeFileAtomic(path, text);
}

} // namespace plat
