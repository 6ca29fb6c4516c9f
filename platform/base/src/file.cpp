/*
 * Reads and writes whole files, replaces files in one step, lists folders and takes advisory locks
 * between processes. A replacement goes through AtomicFile: create makes a temporary beside the
 * target, the caller writes to its descriptor, and commit renames it into place, while abort
 * discards it. writeFileAtomic runs that sequence and copyFile builds on it. FileLock owns one
 * descriptor, and the lock lasts as long as that descriptor stays open.
 */
#include "plat/base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace plat {

std::optional<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    struct stat st;
    // The size is only a hint for the allocation. The loop reads until end of file, so a file that
    // grows or reports size 0 is still read in full.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
        // remaining 6.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

// A missing path counts as replaceable, since the rename will simply create it. stat follows
// links, so a link is judged by what it points to.
bool isReplaceablePath(const std::string& path, std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        if (why) *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    if (why) {
        const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a regular file";
        *why = path + " is " + kind + ", not a regular file";
    }
    return false;
}

// The temporary shares the target's folder because rename cannot cross file systems.
// removeStaleTemporaries builds the same name part itself, so the two must change together.
std::string temporaryPrefix(const std::string& path) {
    return parentPath(path) + "/." + fileName(path) + ".tmp-";
}

int removeStaleTemporaries(const std::string& path) {
    const std::string dir = parentPath(path);
    const std::string prefix = "." + fileName(path) + ".tmp-";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    // Names are collected first and unlinked after closedir, so the folder is not changed while it
    // is being read.
    std::vector<std::string> stale;
    while (struct dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        size_t dash = rest.find('-');
        // The rest must look like "1234-abcdef", where the dash at 4 gives pid 1234. At most nine
        // digits are accepted, so the largest value, 999999999, still fits a 32-bit pid_t.
        if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
        long pid = 0;
        bool digits = true;
        for (char c : rest.substr(0, dash)) {
            if (c < '0' || c > '9') digits = false;
            else pid = pid * 10 + (c - '0');
        }
        if (!digits || pid <= 0) continue;
        // A live process (or one of another user, which we cannot signal) still owns it.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.emplace_back(name);
    }
    closedir(d);
    int removed = 0;
    for (const std::string& n : stale) {
        std::string full = dir + "/" + n;
        struct stat st;
        // lstat keeps a symbolic link with a matching name from being taken for a leftover; only
        // regular files are removed and counted.
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) ++removed;
    }
    return removed;
}

// Drops any temporary still pending from an earlier create, so one object can serve several files
// in turn. The members are set only once the new temporary exists, so a failure leaves nothing
// pending.
bool AtomicFile::create(const std::string& path, std::string* why) {
    abort();
    if (!isReplaceablePath(path, why)) return false;
    removeStaleTemporaries(path);
    // The pid in the name is what removeStaleTemporaries reads to tell whether the owner still
    // runs. mkostemp replaces the six X in place, so tmpl then holds the real name.
    std::string tmpl = temporaryPrefix(path) + std::to_string(::getpid()) + "-XXXXXX";
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = tmpl + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    temp_ = std::move(tmpl);
    fd_ = fd;
    return true;
}

bool AtomicFile::commit(int mode, Durability durability) {
    const bool durable = durability == Durability::Durable;
    if (fd_ < 0) return false;
    struct stat st;
    // An existing target keeps its own permission bits and mode counts only for a new file: a 0600
    // file stays 0600 even when 0644 is passed. fchmod is needed either way because mkostemp
    // creates the file as 0600.
    if (::stat(path_.c_str(), &st) == 0) mode = static_cast<int>(st.st_mode & 07777);
    // Checked again: something may have been put at the path while the file was written.
    bool ok = isReplaceablePath(path_) && fchmod(fd_, static_cast<mode_t>(mode)) == 0 &&
              (!durable || fsync(fd_) == 0);
    // The close stands before the && so that it runs even after a failed step; a close error also
    // stops the rename.
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok) ok = ::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    if (!durable) return true;
    // make the rename itself durable
    int dfd = ::open(parentPath(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already in place here, so failing to open or sync the folder does not turn the
    // result into a failure.
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Clearing both members makes a repeated call do nothing, and after a commit there is no temporary
// left to unlink.
void AtomicFile::abort() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool writeFileAtomic(const std::string& path, std::string_view data, int mode, Durability durability) {
    AtomicFile f;
    if (!f.create(path)) return false;
    if (!writeAll(f.fd(), data)) return false;
    return f.commit(mode, durability);
}

// Creates a missing file but not its folder; LogSink::write relies on that failure to make the
// folders and try again.
bool appendFile(const std::string& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data);
    return (::close(fd) == 0) && ok;
}

bool makeFolders(const std::string& path, int mode) {
    if (path.empty()) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    std::string cur;
    for (const std::string& part : split(path, '/', false)) {
        cur += (cur.empty() && path[0] != '/') ? part : "/" + part;
        // "/a/b" makes "/a", then "/a/b". EEXIST is accepted because a parent may exist already or
        // another process may have just made it; the final check catches a plain file in the way.
        if (::mkdir(cur.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    return std::filesystem::is_directory(path, ec);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// A path that does not exist counts as success, because remove_all reports no error for it.
bool removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

bool renameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

// Holds the whole content in memory, and does not pass on the source's permissions.
bool copyFile(const std::string& from, const std::string& to) {
    auto data = readFile(from);
    return data && writeFileAtomic(to, *data);
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t fileModified(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// Matches without recursion by remembering the last star and retrying from it. With "*b" and
// "abb", the star first takes "a", b matches the second letter, the pattern ends too early, so the
// star grows to "ab" and the last b matches.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<DirEntry> listFolder(const std::string& folder, std::string_view pattern, bool details) {
    std::vector<DirEntry> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcardMatch(pattern, name)) continue;
        DirEntry de;
        de.name = name;
        // Without details the type from readdir is enough and saves a stat per entry. Links and
        // unknown types still go on to fstatat, which follows a link to tell whether it leads to a
        // folder.
        if (!details && (e->d_type == DT_DIR || e->d_type == DT_REG)) {
            de.isFolder = e->d_type == DT_DIR;
            out.push_back(std::move(de));
            continue;
        }
        struct stat st;
        if (::fstatat(dirfd(d), name.c_str(), &st, 0) == 0) {
            de.isFolder = S_ISDIR(st.st_mode);
            de.size = static_cast<int64_t>(st.st_size);
            de.modified = static_cast<int64_t>(st.st_mtime);
        }
        out.push_back(std::move(de));
    }
    closedir(d);
    // readdir gives no particular order; sorting by bytes makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

FileLock::~FileLock() { unlock(); }

// The source gives up its descriptor, otherwise its destructor would release the lock just moved.
FileLock::FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        unlock();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

// Releases any lock already held before trying for the new one, so a failed call leaves the object
// holding none. A negative timeoutMs waits without limit.
bool FileLock::lock(const std::string& path, bool exclusive, int timeoutMs) {
    unlock();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int op = exclusive ? LOCK_EX : LOCK_SH;
    if (timeoutMs < 0) {
        while (flock(fd, op) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                return false;
            }
        }
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int delay = 1;
        while (flock(fd, op | LOCK_NB) != 0) {
            // The deadline is tested only after a failed attempt, so a timeoutMs of 0 still tries
            // once.
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // The pauses run 1, 2, 4, 8, 16 and then 20 ms, short at first for brief locks and
            // capped so that a release is noticed soon.
            delay = std::min(delay * 2, 20);
        }
    }
    fd_ = fd;
    return true;
}

// The lock file stays on disk: if it were unlinked, one process could hold the old file while
// another locked a new one at the same path.
void FileLock::unlock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace plat
