// The movie library's window-free file operations (media/moviefileops.h).
#include "media/moviefileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/shortcut.h"
#include "plat/base/text.h"

namespace movieops {

namespace {

// The names of a folder's entries without "." and "..", in the order the file system lists them.
std::vector<std::string> EntryNames(const std::string& folder) {
    // The whole listing is taken before a caller acts on it, so DeleteFolderContents can remove
    // entries without disturbing a directory stream still being read.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Owns one descriptor and closes it at the end of the scope, so the early returns below need no
// clean-up. A failed open, -1, is left alone. Copying is ruled out because two owners would close
// the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Writes all of data; false with errno set on a failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // One write may take less than asked: with 100 bytes left and 60 taken, data moves on by
        // 60 and the loop goes round for the other 40.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is put in for Failure to turn into text.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads up to size bytes (fewer only at the end); -1 on a failure.
ssize_t ReadFull(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // A read may come back short before the end of the file, so reading goes on until the
        // block is full. Both copy loops take a result of 0 as the end.
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Reads errno, so it must run before another call can change it. In the returns below it comes
// ahead of the Fd destructors, whose close could overwrite the error.
std::string Failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// One regular file, copied with its mode and times into a new file.
bool CopyRegular(const std::string& from, const std::string& to, const struct stat& st, std::string* why) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return *why = Failure("cannot read", from), false;
    // O_EXCL makes the open fail when the name is taken. The mode given here is cut by the umask,
    // so fchmod sets the full bits after the data.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.fd < 0) return *why = Failure("cannot create", to), false;
    std::unique_ptr<char[]> buffer(new char[kImportBlock]);
    for (;;) {
        const ssize_t n = ReadFull(in.fd, buffer.get(), kImportBlock);
        if (n < 0) return *why = Failure("cannot read", from), false;
        if (n == 0) break;
        if (!WriteAll(out.fd, buffer.get(), static_cast<size_t>(n))) return *why = Failure("cannot write", to), false;
    }
    ::fchmod(out.fd, st.st_mode & 07777);
    // Set after the last write, since writing moves the modification time on.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.fd, times);
    // Errors of delayed writing may surface only here, and MoveFolder deletes its source on the
    // strength of this result.
    if (::fsync(out.fd) != 0) return *why = Failure("cannot write", to), false;
    return true;
}

bool CopyEntry(const std::string& from, const std::string& to, std::string* why) {
    struct stat st {};
    // lstat sees a link itself, so it is recreated with the same target text and not followed,
    // which keeps the recursion inside the tree.
    if (::lstat(from.c_str(), &st) != 0) return *why = Failure("cannot read", from), false;
    if (S_ISLNK(st.st_mode)) {
        // A reported size of 0 falls back to PATH_MAX. readlink adds no closing zero, so the
        // string is cut to the length it returns.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return *why = Failure("cannot read", from), false;
        target.resize(static_cast<size_t>(n));
        if (::symlink(target.c_str(), to.c_str()) != 0) return *why = Failure("cannot create", to), false;
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // Starting with 0700 lets entries be created even if the source folder is read-only. The
        // real mode and the times follow the children, because adding entries changes the
        // modification time.
        if (::mkdir(to.c_str(), 0700) != 0) return *why = Failure("cannot create", to), false;
        for (const std::string& name : EntryNames(from))
            if (!CopyEntry(plat::joinPath(from, name), plat::joinPath(to, name), why)) return false;
        ::chmod(to.c_str(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    if (S_ISREG(st.st_mode)) return CopyRegular(from, to, st, why);
    // Devices, pipes and sockets have no place in a movie folder and are not carried over.
    return true;
}

// Whether something (a link too) is at path.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int32_t SizeKB(int64_t bytes) {
    if (bytes <= 0) return 0;
    // Rounds down: 1023 bytes give 0 and 2560 give 2. From 2 TB on, the count no longer fits and
    // stays at INT32_MAX.
    const int64_t kb = bytes / 1024;
    return kb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kb);
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users in units of f_frsize; f_bsize stands in
    // where that is 0.
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    return static_cast<uint64_t>(st.f_bavail) * unit;
}

std::string FreeSpaceText(uint64_t bytes) {
    constexpr uint64_t kGB = uint64_t(1) << 30, kMB = uint64_t(1) << 20;
    // The limits are strict: 1610612736 bytes read "1.50 GB", while exactly 1 GB is still written
    // as "1024.00 MB".
    if (bytes > kGB) return plat::strprintf("%4.2f GB", static_cast<double>(bytes) / static_cast<double>(kGB));
    if (bytes > kMB) return plat::strprintf("%4.2f MB", static_cast<double>(bytes) / static_cast<double>(kMB));
    return plat::strprintf("%Ld bytes", static_cast<long long>(bytes));
}

void DeleteFolderContents(const std::string& folder) {
    for (const std::string& name : EntryNames(folder)) {
        const std::string path = plat::joinPath(folder, name);
        struct stat st {};
        // With lstat a link to a folder is unlinked and its target left alone. Real folders are
        // emptied first, as rmdir takes only empty ones.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            DeleteFolderContents(path);
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }
}

bool CopyTree(const std::string& from, const std::string& to, std::string* why) {
    // CopyEntry writes its reason without a null check, so it gets this string; the caller's why
    // may be null.
    std::string reason;
    if (Exists(to)) {
        if (why) *why = "already there: " + to;
        return false;
    }
    if (CopyEntry(from, to, &reason)) return true;
    // Only what this copy made goes: the target did not exist before.
    plat::removeTree(to);
    if (why) *why = reason;
    return false;
}

bool MoveFolder(const std::string& from, const std::string& to, std::string* why) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        if (why) *why = Failure("cannot read", from);
        return false;
    }
    // rename could replace an existing file or empty folder without a word, so the target is
    // checked first.
    if (Exists(to)) {
        if (why) *why = "already there: " + to;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // EXDEV means the two paths lie on different file systems, where only copying and deleting can
    // move the data.
    if (errno != EXDEV) {
        if (why) *why = Failure("cannot move", from);
        return false;
    }
    if (!CopyTree(from, to, why)) return false;
    // All of it is at the target: the source goes. A link is removed as a link.
    if (S_ISDIR(st.st_mode)) {
        DeleteFolderContents(from);
        ::rmdir(from.c_str());
    } else {
        ::unlink(from.c_str());
    }
    return true;
}

std::vector<std::string> DiscFiles(const std::string& discFolder) {
    std::vector<std::string> files;
    for (const std::string& name : EntryNames(discFolder)) {
        // "video_ts" is accepted too. A plain file of that name is passed over, and only the first
        // matching folder is listed.
        if (strcasecmp(name.c_str(), "VIDEO_TS") != 0) continue;
        const std::string videoTs = plat::joinPath(discFolder, name);
        if (!plat::folderExists(videoTs)) continue;
        for (const std::string& file : EntryNames(videoTs)) files.push_back(plat::joinPath(videoTs, file));
        break;
    }
    return files;
}

CopyEnd CopyInBlocks(const std::string& from, const std::string& to, const std::function<bool(int64_t)>& step) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return CopyEnd::NotOpened;
    struct stat st {};
    // Asked of the open descriptor, so the answer holds for the file being read even if its name
    // is given to another meanwhile.
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return CopyEnd::NotOpened;
    // An existing target changes only when the copy is complete.
    const bool replace = plat::fileExists(to);
    plat::AtomicFile beside;
    int outFd = -1;
    // Held by pointer so that writeFailed can close the new file before unlinking it.
    std::unique_ptr<Fd> created;
    if (replace) {
        if (!beside.create(to)) return CopyEnd::NotOpened;
        outFd = beside.fd();
    } else {
        created = std::make_unique<Fd>(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        outFd = created->fd;
        if (outFd < 0) return CopyEnd::NotOpened;
    }
    const auto writeFailed = [&] {
        if (replace) {
            beside.abort();
        } else {
            created.reset();
            ::unlink(to.c_str());
        }
        return CopyEnd::WriteFailed;
    };
    std::unique_ptr<char[]> buffer(new char[kImportBlock]);
    for (int64_t block = 0;; ++block) {
        // The step is asked before block 0 and then after each further kImportStepBlocks blocks;
        // an empty function is skipped.
        if (step && block % kImportStepBlocks == 0 && !step(block)) return CopyEnd::Stopped;  // beside: aborted
        const ssize_t n = ReadFull(in.fd, buffer.get(), kImportBlock);
        if (n < 0) return writeFailed();
        if (n == 0) break;
        if (!WriteAll(outFd, buffer.get(), static_cast<size_t>(n))) return writeFailed();
    }
    if (replace) return beside.commit() ? CopyEnd::Done : CopyEnd::WriteFailed;
    if (::fsync(outFd) != 0) return writeFailed();
    return CopyEnd::Done;
}

bool WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
    // The lock spans reading and rewriting, so two writers that both take it cannot lose each
    // other's keys.
    plat::FileLock lock(path + ".lock");
    const std::string text = plat::readFile(path).value_or("");
    std::vector<std::string> lines = plat::split(text, '\n', true);
    // The empty piece after a final newline is dropped; otherwise the output loop would add a
    // blank line on each save.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    const auto trimmed = [](std::string s) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return plat::trim(s);
    };
    const std::string header = "[" + section + "]";
    // New lines end as the file's lines do.
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r" : "";
    // Points just past the section's last non-blank line. For "[A]", "x=1", "", "[B]" it ends at
    // 2, so a new key of A lands before the blank line.
    size_t insertAt = std::string::npos;
    bool inSection = false, done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string line = trimmed(lines[i]);
        if (!line.empty() && line.front() == '[') {
            // The next header closes the section, so a second section of the same name is not
            // searched.
            if (inSection) break;
            inSection = plat::iequals(line, header);
            if (inSection) insertAt = i + 1;
            continue;
        }
        if (!inSection || line.empty()) continue;
        insertAt = i + 1;
        const size_t eq = line.find('=');
        if (eq != std::string::npos && plat::iequals(plat::trim(line.substr(0, eq)), key)) {
            lines[i] = key + "=" + value + eol;
            done = true;
        }
    }
    if (!done) {
        // Without the section, its header goes to the end and the key after it; an empty text
        // becomes the header line and the key line.
        if (insertAt == std::string::npos) {
            lines.push_back(header + eol);
            insertAt = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), key + "=" + value + eol);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return plat::writeFileAtomic(path, out);
}

}  // namespace movieops

namespace {

constexpr int32_t kLinkNotResolved = int32_t(0x80004005);  // E_FAIL

// The last part of a link's path.
std::string LinkName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/media/Film/" has lost its last slash by now and gives "Film"; a name without a slash is
    // returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int32_t ResolveShortcut(plat::WindowHandle owner, const std::string& link, std::string& target, std::string& description) {
    (void)owner;  // nothing is asked of the user
    // Cleared first, so a link that cannot be resolved leaves both texts empty.
    target.clear();
    description.clear();
    std::string to, desc;
    if (!plat::resolveShortcut(link, &to, &desc)) return kLinkNotResolved;
    target = std::move(to);
    // A symbolic link carries no description: its name stands for it.
    if (desc.empty()) {
        // For "/home/Film.lnk" the name is "Film.lnk", and cutting 4 characters leaves "Film".
        desc = LinkName(link);
        if (plat::iendsWith(desc, ".lnk")) desc.resize(desc.size() - 4);
    }
    description = plat::truncateUtf8(desc, 259);
    return 0;
}
