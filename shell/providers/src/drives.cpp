#include "providers/drives.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace {

// The mount table writes blanks, tabs, newlines and backslashes as "\ooo".
std::string UnescapeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '7' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The device names udev gives labels escape unsafe characters as "\xHH".
std::string UnescapeHex(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2])) && std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(plat::leadingHex(s.substr(i + 2, 2)));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// A path as the file system resolves it; the path itself when it does not exist.
std::string Resolved(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return path;
    std::string s(r);
    std::free(r);
    return s;
}

bool StartsWithFolder(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

std::string LoginName(const CDriveSources& sources) {
    if (!sources.sUser.empty()) return sources.sUser;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    if (struct passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return {};
}

// The whole disk a partition's block device belongs to ("sdb1" -> "sdb",
// "nvme0n1p2" -> "nvme0n1", "mmcblk0p1" -> "mmcblk0").
std::string DiskOf(const std::string& name, const std::string& sysBlock) {
    if (plat::folderExists(sysBlock + "/" + name)) return name;
    size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
    if (end == name.size() || end == 0) return name;
    if (name[end - 1] == 'p' && end >= 2 && std::isdigit(static_cast<unsigned char>(name[end - 2])))
        return name.substr(0, end - 1);
    return name.substr(0, end);
}

const char* const kNetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs"};

// Folders that hold the system's own mounts rather than the user's drives.
const char* const kSystemFolders[] = {"/boot", "/efi", "/proc", "/sys", "/dev", "/snap", "/var/snap",
                                      "/var/lib", "/run"};

}  // namespace

std::vector<CMountEntry> ParseMountInfo(std::string_view text) {
    std::vector<CMountEntry> out;
    for (const std::string& line : plat::split(text, '\n', false)) {
        const std::vector<std::string> f = plat::split(line, ' ', false);
        // id parent major:minor root mount-point options [optional fields...] - type source options
        auto sep = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || sep == f.end() || sep - f.begin() < 6 || f.end() - sep < 3) continue;
        CMountEntry e;
        e.sRoot = UnescapeOctal(f[3]);
        e.sMountPoint = UnescapeOctal(f[4]);
        e.sFsType = UnescapeOctal(*(sep + 1));
        e.sSource = UnescapeOctal(*(sep + 2));
        out.push_back(std::move(e));
    }
    return out;
}

int ClassifyMount(const CMountEntry& m, const CDriveSources& sources) {
    for (const char* t : kNetworkTypes)
        if (m.sFsType == t) return DRIVE_REMOTE;
    // Local drives are block devices; proc, sysfs, tmpfs, overlays and the like are not.
    if (!plat::istartsWith(m.sSource, "/dev/") || m.sMountPoint.empty() || m.sMountPoint[0] != '/')
        return DRIVE_UNKNOWN;
    // A folder or file of a file system mounted a second time elsewhere is no drive of its
    // own (btrfs mounts its subvolumes this way, and they are).
    if (m.sRoot != "/" && m.sFsType != "btrfs") return DRIVE_UNKNOWN;
    const std::string user = LoginName(sources);
    const bool underMedia = StartsWithFolder(m.sMountPoint, "/media") ||
                            (!user.empty() && StartsWithFolder(m.sMountPoint, "/run/media/" + user));
    if (!underMedia)
        for (const char* f : kSystemFolders)
            if (StartsWithFolder(m.sMountPoint, f)) return DRIVE_UNKNOWN;
    const std::string device = plat::fileName(Resolved(m.sSource));
    // Loop images, RAM disks and floppies are not listed.
    for (const char* p : {"loop", "ram", "zram", "fd"})
        if (plat::istartsWith(device, p)) return DRIVE_UNKNOWN;
    if (plat::istartsWith(device, "sr")) return DRIVE_CDROM;
    if (underMedia) return DRIVE_REMOVABLE;
    const std::string disk = DiskOf(device, sources.sSysBlock);
    if (auto flag = plat::readFile(sources.sSysBlock + "/" + disk + "/removable"); flag && plat::trim(*flag) == "1")
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

std::string DriveLabel(const std::string& device, const CDriveSources& sources) {
    const std::string name = plat::fileName(Resolved(device));
    for (const plat::DirEntry& e : plat::listFolder(sources.sByLabel, "*", false)) {
        const std::string link = sources.sByLabel + "/" + e.name;
        char target[4096];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        if (plat::fileName(std::string_view(target, static_cast<size_t>(n))) == name) return UnescapeHex(e.name);
    }
    return {};
}

std::vector<CMountedDrive> ListMountedDrives(const CDriveSources& sources) {
    std::map<std::string, CMountedDrive> byPoint;
    const std::string table = plat::readFile(sources.sMountInfo).value_or(std::string());
    for (const CMountEntry& m : ParseMountInfo(table)) {
        const int type = ClassifyMount(m, sources);
        // A later mount on the same point hides the earlier one.
        if (type == DRIVE_UNKNOWN) {
            byPoint.erase(m.sMountPoint);
            continue;
        }
        CMountedDrive d;
        d.sMountPoint = m.sMountPoint;
        d.sSource = m.sSource;
        d.sFsType = m.sFsType;
        d.nType = type;
        if (type != DRIVE_REMOTE) d.sLabel = DriveLabel(m.sSource, sources);
        byPoint[m.sMountPoint] = std::move(d);
    }
    std::vector<CMountedDrive> out;
    for (auto& [point, d] : byPoint) out.push_back(std::move(d));
    return out;
}
