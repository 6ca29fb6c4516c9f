#pragma once
// Files: read whole, atomic replace, folders, listing, locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::optional<std::string> readFile(const std::string& path);

// Whether a replaced file must survive a power loss. RunTime is for files that only mean
// something while their writer runs (endpoints, handles): they are still replaced
// atomically, so readers never see half a file, but skip the syncs to disk.
enum class Durability { Durable, RunTime };

// Writes a temporary file in the same folder, flushes and syncs it, then renames it over
// path; a crash leaves either the old or the new file. Keeps the mode of an existing file
// (or uses mode for a new one). Refuses a path that exists and is not a regular file.
bool writeFileAtomic(const std::string& path, std::string_view data, int mode = 0644,
                     Durability durability = Durability::Durable);

// Whether an atomic replace may put a file at path: true when nothing is there or a
// regular file (a link to one counts as one). A device, FIFO, folder or socket is never
// renamed over. why (when given) tells the reason of a refusal.
bool isReplaceablePath(const std::string& path, std::string* why = nullptr);

// Temporaries of an atomic replace are named ".<name>.tmp-<pid>-<random>" beside the file,
// so that a later writer can tell whose they are.
std::string temporaryPrefix(const std::string& path);
// Removes the temporaries of path left by writers that are gone (their process no longer
// runs). Returns how many were removed.
int removeStaleTemporaries(const std::string& path);

// A file written beside its final path and renamed over it on commit: the streaming form
// of writeFileAtomic. Stale temporaries of the same path are removed on create; destroying
// an uncommitted file removes its temporary and leaves the old file.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { abort(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False (why tells) when path is not replaceable or the temporary cannot be made.
    bool create(const std::string& path, std::string* why = nullptr);
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    const std::string& temporaryPath() const { return temp_; }
    // Syncs, keeps the mode of the file replaced (mode for a new one), renames and syncs
    // the folder (no syncs for a RunTime file). False (old file kept, temporary removed)
    // on any failure.
    bool commit(int mode = 0644, Durability durability = Durability::Durable);
    void abort();

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};
bool appendFile(const std::string& path, std::string_view data);
bool makeFolders(const std::string& path, int mode = 0755);
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
bool removeFile(const std::string& path);
bool removeTree(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
bool copyFile(const std::string& from, const std::string& to);
int64_t fileSize(const std::string& path);   // -1 when missing
int64_t fileModified(const std::string& path); // seconds, -1 when missing

// Wildcard match with '*' and '?', without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

struct DirEntry {
    std::string name;
    bool isFolder = false;
    int64_t size = 0;
    int64_t modified = 0;
};
// Entries of a folder whose names match pattern ("*.xml", "_?.sbe"), sorted by name.
// Without details, size and modified stay 0 and an entry is only looked up when the
// folder listing itself cannot tell a folder (links), which spares a call per entry.
std::vector<DirEntry> listFolder(const std::string& folder, std::string_view pattern = "*", bool details = true);

// An advisory lock on a file (created when missing), released when the object dies or
// the process ends.
class FileLock {
public:
    FileLock() = default;
    explicit FileLock(const std::string& path, bool exclusive = true) { lock(path, exclusive); }
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& o) noexcept;
    FileLock& operator=(FileLock&& o) noexcept;
    // Blocks up to timeoutMs (negative: without limit).
    bool lock(const std::string& path, bool exclusive = true, int timeoutMs = -1);
    void unlock();
    bool locked() const { return fd_ >= 0; }
private:
    int fd_ = -1;
};

} // namespace plat
