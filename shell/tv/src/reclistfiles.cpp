// The file work behind the recorded-TV list's tools: deleting a recording with its companion
// files, removing the sub-folder it leaves empty, free-space texts, movie folder names, the
// movie information of a recorded programme and the chunked copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "records/recinfo.h"
#include "shelltv/reclisttools.h"
#include "store/catalogs.h"

namespace reclist {

namespace {

// Where the file name begins (after the last "/").
size_t NameStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the last "." of the file name; npos without one.
size_t ExtensionDot(const std::string& path) {
    // A dot in a folder name does not count: "/rec.old/show" has no extension, because its last
    // dot lies before the name starts.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < NameStart(path) ? std::string::npos : dot;
}

// The folder that holds path ("/" stays "/"; a bare name has none).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The pieces of a folder path, without empty ones ("/a//b/" gives a, b).
std::vector<std::string> Pieces(const std::string& folder) { return plat::split(folder, '/', false); }

// Whether folder is root or lies below it, compared piece by piece without case; below: only
// strictly below.
bool Within(const std::string& folder, const std::string& root, bool strictlyBelow) {
    // An empty root contains nothing, whereas "/" has no pieces and so contains every folder.
    // Comparing whole pieces keeps "/tvold" outside "/tv", while "/TV/Shows" lies within "/tv/".
    if (root.empty()) return false;
    const std::vector<std::string> f = Pieces(folder), r = Pieces(root);
    if (f.size() < r.size() || (strictlyBelow && f.size() == r.size())) return false;
    for (size_t i = 0; i < r.size(); ++i)
        if (!plat::iequals(f[i], r[i])) return false;
    return true;
}

}  // namespace

std::string RecordingBase(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string RecordingExtension(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// The companion names are built from the base name without checking that the files exist, so
// callers must cope with missing ones. Only the ".sbe" files of a DVR-MS recording come from a
// folder listing.
std::vector<std::string> RecordingFiles(const std::string& path) {
    const std::string base = RecordingBase(path);
    std::vector<std::string> files = {base + ".my", base + ".tvrinf", RecordingInfoLockPath(base + ".tvrinf"), base + ".bmp", path};
    if (plat::iequals(RecordingExtension(path), "DVR-MS")) {
        const std::string folder = FolderOf(path);
        const std::string pattern = plat::fileName(base) + "_?.sbe";
        // A bare file name is looked up in the current folder, but its companions are returned as
        // bare names too, in the same form as the path given.
        for (const plat::DirEntry& e : plat::listFolder(folder.empty() ? "." : folder, pattern, false))
            if (!e.isFolder && !e.name.starts_with('.')) files.push_back(folder.empty() ? e.name : plat::joinPath(folder, e.name));
    }
    return files;
}

void DeleteRecordingFiles(const std::string& path, const std::function<void(const std::string&)>& releaseImage) {
    const std::string picture = RecordingBase(path) + ".bmp";
    for (const std::string& file : RecordingFiles(path)) {
        // The callback runs before the picture is removed, giving the caller the chance to let go
        // of it while the file is still there. Results of the removals are not collected, so one
        // failure does not stop the rest.
        if (file == picture && releaseImage) releaseImage(file);
        plat::removeFile(file);
    }
}

bool IsBelowRoot(const std::string& folder, const std::vector<std::string>& roots) {
    for (const std::string& r : roots)
        if (Within(folder, r, true)) return true;
    return false;
}

// Meant to run after the recording's files are gone, and returns true only if the folder was
// really removed. The folder must lie strictly below a root and must not be a root itself: with
// roots "/tv" and "/tv/films", the second lies below the first but is still kept.
bool RemoveEmptiedFolder(const std::string& path, const std::vector<std::string>& roots) {
    const std::string folder = FolderOf(path);
    if (folder.empty() || !IsBelowRoot(folder, roots)) return false;
    // A root named with other letters or slashes is still a root.
    for (const std::string& r : roots)
        if (Within(folder, r, false) && Within(r, folder, false)) return false;
    for (const plat::DirEntry& e : plat::listFolder(folder, "*", false))
        if (!e.name.starts_with('.')) return false;
    // Only an empty folder goes: hidden entries of other programs keep it.
    return ::rmdir(folder.c_str()) == 0;
}

std::string FreeSpaceLabel(const std::string& folder, std::optional<int64_t> freeBytes) {
    if (!freeBytes) return folder;
    const int64_t b = *freeBytes;
    std::string amount;
    // The limits are exclusive: 1610612736 bytes give "1.50 GB", but exactly 1 GiB is still
    // written as "1024.00 MB". Without a known amount the label is just the folder.
    if (b > (int64_t(1) << 30)) amount = plat::strprintf("%4.2f GB", static_cast<double>(b) / (1 << 30));
    else if (b > (int64_t(1) << 20)) amount = plat::strprintf("%4.2f MB", static_cast<double>(b) / (1 << 20));
    else amount = plat::strprintf("%lld bytes", static_cast<long long>(b));
    return folder + "\n(" + amount + " free)";
}

std::string FreeSpaceText(const std::string& folder) {
    struct statvfs vfs{};
    if (::statvfs(folder.c_str(), &vfs) != 0) return FreeSpaceLabel(folder, std::nullopt);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // first so that the product is formed in 64 bits.
    return FreeSpaceLabel(folder, static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize));
}

std::vector<std::string> PathFolders(const std::string& path) { return plat::split(path, ';', false); }

std::string MovieFolderName(const std::string& path, const std::string& recordingFolder, const std::string& title) {
    const std::string folder = FolderOf(path);
    const std::string parent = folder.empty() ? std::string() : FolderOf(folder);
    // A recording in its own sub-folder takes that folder's name: with recording folder "/tv",
    // "/tv/Films/a.ts" gives "Films", while "/tv/a.ts" falls through to the title. With no
    // recording folder given, any folder except "/" counts.
    const bool subFolder = !folder.empty() && folder != "/" &&
                           (recordingFolder.empty() || Within(parent, recordingFolder, false));
    if (subFolder) return plat::fileName(folder);
    std::string name = plat::trim(title);
    if (name.empty()) name = "Recorded TV";
    return CleanFileName(name);
}

std::string RunningTimeText(GuideTime start, GuideTime end) {
    const int64_t d = static_cast<int64_t>(end) - static_cast<int64_t>(start);
    // Gives minutes with whole days taken off: 5400 seconds give 90, and 90000 seconds give 1500 -
    // 1440 = 60.
    return std::to_string(d / 60 - 1440 * (d / 86400));
}

CDvdInfo MovieInfo(const CProgData& prog) {
    CDvdInfo info;
    info.m_sTitle = prog.m_sProgName;
    if (!prog.m_sProgSubTitle.empty()) info.m_sTitle += " : " + prog.m_sProgSubTitle;
    info.m_sOverview = prog.m_sProgDesc;
    info.m_sRating = prog.m_sProgRating;
    info.m_aGenres = prog.m_arCategories;
    info.m_sProductionYear = prog.m_sProgYear;
    info.m_sRunningTime = RunningTimeText(prog.m_start, prog.m_end);
    // Crew members with any role other than "Actor" are listed as directors, the same division the
    // list's filters use.
    for (const CProgCrew& c : prog.m_arCrew) {
        CDvdInfoPerson p{c.m_sFirstName, c.m_sLastName, {}};
        (plat::iequals(c.m_sRole, "Actor") ? info.m_aActors : info.m_aDirectors).push_back(std::move(p));
    }
    return info;
}

// Copies one file over another and reports how it ended. The target is removed after a failed read
// or write, but a copy stopped by the callback leaves what was written so far.
CopyEnd CopyInChunks(const std::string& from, const std::string& to, const std::function<bool(int64_t chunk)>& beforeChunk) {
    // A write past the file-size limit fails with EFBIG instead of ending the program.
    static const bool noSigXfsz = [] {
        // The setting applies to the whole process; the static makes sure it is done only once.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)noSigXfsz;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return CopyEnd::NotOpened;
    // Truncating the target must never empty the source.
    struct stat src{}, dst{};
    // Device and inode identify the file itself, so two different paths or a link to the source
    // are recognised as well. This has to come before the open below, which truncates. A target
    // that does not exist yet fails the stat and counts as different.
    if (::fstat(in, &src) == 0 && ::stat(to.c_str(), &dst) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) {
        ::close(in);
        return CopyEnd::SameFile;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return CopyEnd::NotOpened;
    }
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    CopyEnd end = CopyEnd::Copied;
    for (int64_t chunk = 0;; ++chunk) {
        // The callback is asked at chunks 0, 100, 200 and so on, so it can refuse before the first
        // byte is read.
        if (chunk % 100 == 0 && beforeChunk && !beforeChunk(chunk)) {
            end = CopyEnd::Stopped;
            break;
        }
        ssize_t got;
        do got = ::read(in, buffer.get(), kCopyChunk);
        while (got < 0 && errno == EINTR);
        if (got == 0) break;
        if (got < 0) {
            // A read error shares the result of a write error, so that the incomplete target is
            // removed below.
            end = CopyEnd::WriteFailed;
            break;
        }
        // A write may accept fewer bytes than offered, so the loop continues from where it
        // stopped. A result of 0 counts as a failure, since retrying it could go on for ever.
        for (ssize_t done = 0; done < got && end == CopyEnd::Copied;) {
            const ssize_t put = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) end = CopyEnd::WriteFailed;
            else done += put;
        }
        if (end != CopyEnd::Copied) break;
    }
    ::close(in);
    // Closing can report a write error that was held back until then, so a copy counts as complete
    // only after this succeeds. An earlier result is not overwritten.
    if (::close(out) != 0 && end == CopyEnd::Copied) end = CopyEnd::WriteFailed;
    if (end == CopyEnd::WriteFailed) plat::removeFile(to);
    return end;
}

}  // namespace reclist
