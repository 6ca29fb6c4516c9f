/*
 * Works out where the program keeps its data, registry, autostart entries, runtime objects and
 * cache, and builds and splits slash-separated paths. The folder functions that use the
 * environment read it afresh on each call, trying an override first and falling back to a default.
 * The install folder is the one piece of stored state, guarded by a mutex. runtimeFolder and
 * cacheFolder also create what they return; the other folder functions create nothing. Relative
 * paths with backslashes go through fromWindowsPath before joinPath puts them under the data or
 * install folder.
 */
#include "plat/base/paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "plat/base/file.h"
#include "plat/base/text.h"

namespace plat {

namespace {
// A variable set to an empty string counts as unset, so callers need only one empty() test.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::mutex g_installMutex;
std::string g_install;
}  // namespace

std::string homeFolder() {
    std::string h = env("HOME");
    if (!h.empty()) return h;
    if (struct passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

std::string dataFolder() {
    // NDX_HOME moves the data, registry, autostart and run folders under one root: with /t the
    // result here is /t/data. The cache and temporary folders do not follow it.
    std::string home = env("NDX_HOME");
    if (!home.empty()) return home + "/data";
    std::string base = env("XDG_DATA_HOME");
    if (base.empty()) base = homeFolder() + "/.local/share";
    return base + "/Corvane/Nuvadex";
}

std::string registryFolder() {
    std::string home = env("NDX_HOME");
    if (!home.empty()) return home + "/registry";
    std::string base = env("XDG_CONFIG_HOME");
    if (base.empty()) base = homeFolder() + "/.config";
    return base + "/Corvane/Nuvadex/registry";
}

std::string autostartFolder() {
    std::string home = env("NDX_HOME");
    if (!home.empty()) return home + "/autostart";
    std::string base = env("XDG_CONFIG_HOME");
    if (base.empty()) base = homeFolder() + "/.config";
    // The desktop itself reads this shared folder, so no subfolder of the program is added.
    return base + "/autostart";
}

std::string runtimeFolder() {
    std::string dir;
    std::string home = env("NDX_HOME");
    if (!home.empty()) {
        dir = home + "/run";
    } else {
        std::string base = env("XDG_RUNTIME_DIR");
        dir = base.empty() ? "/tmp/nuvadex-" + std::to_string(getuid()) : base + "/nuvadex";
    }
    makeFolders(dir, 0700);
    // The sockets and shared objects here must not be reachable by other users: a folder
    // someone else made (a planted /tmp fallback) is not used.
    struct stat st;
    // lstat does not follow a symbolic link, so a link standing in for the folder fails S_ISDIR
    // and leads to the fallback too.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        dir = tempFolder() + "/nuvadex-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
        makeFolders(dir, 0700);
    } else if ((st.st_mode & 077) != 0) {
        // An own folder with mode 0755 gives 0755 & 077 = 055, so the rights of group and others
        // are taken away.
        chmod(dir.c_str(), 0700);
    }
    return dir;
}

std::string tempFolder() {
    std::string t = env("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

std::string cacheFolder() {
    std::string dir = env("NDX_CACHE");
    if (dir.empty()) {
        std::string base = env("XDG_CACHE_HOME");
        if (base.empty()) base = homeFolder() + "/.cache";
        dir = base + "/nuvadex";
    }
    makeFolders(dir, 0700);
    return dir;
}

std::string executablePath() {
    char buf[4096];
    // readlink writes no terminating zero; the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string installFolder() {
    {
        std::lock_guard<std::mutex> g(g_installMutex);
        if (!g_install.empty()) return g_install;
    }
    // With /opt/x/Components/tool this gives /opt/x/Components, and the step below makes it
    // /opt/x. If the executable path is empty, parentPath turns it into ".".
    std::string dir = parentPath(executablePath());
    // Programs in Components/ belong to the installation one level up.
    if (iequals(fileName(dir), "Components")) dir = parentPath(dir);
    return dir;
}

// Overrides the derived folder for later installFolder calls; an empty string brings the
// derivation back.
void setInstallFolder(const std::string& dir) {
    std::lock_guard<std::mutex> g(g_installMutex);
    g_install = dir;
}

// Turns C:\Docs\a.txt into Docs/a.txt: the drive goes, backslashes become slashes, and leading
// slashes are dropped so that the result is relative and can be joined to a root.
std::string fromWindowsPath(std::string_view p) {
    // A path already in this system's absolute form is kept as it stands.
    if (p.starts_with('/')) return std::string(p);
    std::string s(p);
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        s.erase(0, 2);
    for (char& c : s)
        if (c == '\\') c = '/';
    size_t b = s.find_first_not_of('/');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// Leading slashes of b are dropped, so /a and /b give /a/b. If one side is empty the other comes
// back unchanged.
std::string joinPath(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    if (out.back() != '/') out += '/';
    size_t s = b.find_first_not_of('/');
    if (s != std::string_view::npos) out.append(b.substr(s));
    return out;
}

std::string dataPath(std::string_view rel) { return joinPath(dataFolder(), fromWindowsPath(rel)); }
std::string installPath(std::string_view rel) { return joinPath(installFolder(), fromWindowsPath(rel)); }

// Works on the text alone: /a/b/ gives /a, /a gives / and a bare name gives ".".
std::string parentPath(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    size_t s = p.rfind('/');
    if (s == std::string_view::npos) return ".";
    if (s == 0) return "/";
    return std::string(p.substr(0, s));
}

std::string fileName(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    size_t s = p.rfind('/');
    return std::string(s == std::string_view::npos ? p : p.substr(s + 1));
}

// The result includes the dot: a.tar.gz gives .gz. A leading dot does not start an extension, so
// .profile has none.
std::string fileExtension(std::string_view p) {
    std::string n = fileName(p);
    size_t d = n.rfind('.');
    return d == std::string::npos || d == 0 ? std::string() : n.substr(d);
}

// Cuts at the same dot as fileExtension, so stem plus extension is again the file name.
std::string fileStem(std::string_view p) {
    std::string n = fileName(p);
    size_t d = n.rfind('.');
    return d == std::string::npos || d == 0 ? n : n.substr(0, d);
}

// Finds the spelling on disk: if only /data/a.txt exists, /Data/A.TXT becomes /data/a.txt. It is
// all or nothing: when one part has no match, the path comes back as it was given.
std::string resolveCaseInsensitive(std::string_view p) {
    std::string path(p);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) == 0) return path;
    bool absolute = path[0] == '/';
    std::vector<std::string> parts = split(path, '/', false);
    std::string cur = absolute ? "/" : ".";
    // cur is the folder being searched, "." for a relative path; built is the result, which must
    // not gain that "./".
    std::string built = absolute ? "" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string exact = joinPath(cur, part);
        std::string next;
        // An exact match wins over one that differs in case, and saves reading the folder.
        if (stat(exact.c_str(), &st) == 0) {
            next = part;
        } else if (DIR* d = opendir(cur.c_str())) {
            while (struct dirent* e = readdir(d)) {
                if (iequals(e->d_name, part)) {
                    next = e->d_name;
                    break;
                }
            }
            closedir(d);
        }
        if (next.empty()) return path;
        cur = joinPath(cur, next);
        built = built.empty() && !absolute ? next : joinPath(built.empty() ? "/" : built, next);
    }
    return built;
}

}  // namespace plat
