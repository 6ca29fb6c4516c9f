// Named shared memory: a file of the user's runtime folder (mode 0600) mapped shared. Every
// holder keeps a shared lock on it; the last one to close removes the name, as the
// system's mappings vanish with their last handle.
#include "plat/ui/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "plat/base/sync.h"

namespace plat {

namespace {
// Opens and share-locks the file; retries when a closing holder removed it meanwhile.
int openLocked(const std::string& path, int flags, bool& created) {
    // Ten rounds are the limit: each one that fails by a race with a closing holder starts again,
    // and after the last the caller gets -1 as for any other failure.
    for (int tries = 0; tries < 10; ++tries) {
        created = false;
        int fd = -1;
        if (flags & O_CREAT) {
            // O_EXCL tells a file made here from one found: only this open sets created. EEXIST is
            // no error but leads to the plain open below.
            fd = ::open(path.c_str(), (flags & ~O_CREAT) | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) created = true;
            else if (errno != EEXIST) return -1;
        }
        if (fd < 0) fd = ::open(path.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
        if (fd < 0) {
            // The name was there for the exclusive open and gone for the plain one, so a holder
            // closed in between. The next round can make the file itself.
            if ((flags & O_CREAT) && errno == ENOENT) continue;
            return -1;
        }
        if (::flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat st;
        // The last holder may unlink the file between our open and our lock. A link count of 0
        // shows that: the lock is then on a file no later open of the name would reach, so it is
        // given up and the name is opened again.
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0 && st.st_uid == getuid()) return fd;
        ::close(fd);
        if (st.st_uid != getuid()) return -1;
    }
    return -1;
}
} // namespace

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory&& o) noexcept { *this = std::move(o); }

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
    if (this != &o) {
        // What this object holds goes first, while path_ still names its file; close() unlinks by
        // that path.
        close();
        name_ = std::move(o.name_);
        path_ = std::move(o.path_);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        fd_ = std::exchange(o.fd_, -1);
        existed_ = o.existed_;
    }
    return *this;
}

bool SharedMemory::create(const std::string& name, size_t size) {
    close();
    if (size == 0) return false;
    path_ = namedObjectPath(name, "shm");
    bool created = false;
    fd_ = openLocked(path_, O_RDWR | O_CREAT, created);
    if (fd_ < 0) return false;
    existed_ = !created;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        close();
        return false;
    }
    size_t have = static_cast<size_t>(st.st_size);
    // A file is only grown, never cut, since other holders may have the longer one mapped. Asking
    // for 4096 bytes of an 8192 byte file maps all 8192, and size_ says so.
    if (have < size) {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            close();
            return false;
        }
        have = size;
    }
    void* p = ::mmap(nullptr, have, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        close();
        return false;
    }
    data_ = p;
    size_ = have;
    name_ = name;
    return true;
}

bool SharedMemory::open(const std::string& name, bool writable) {
    close();
    path_ = namedObjectPath(name, "shm");
    bool created = false;
    fd_ = openLocked(path_, writable ? O_RDWR : O_RDONLY, created);
    if (fd_ < 0) return false;
    existed_ = true;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size <= 0) {
        close();
        return false;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                     MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        close();
        return false;
    }
    data_ = p;
    size_ = static_cast<size_t>(st.st_size);
    name_ = name;
    return true;
}

void SharedMemory::close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    // The lock is tried without waiting: it turns exclusive only when nobody else shares it. That
    // has to happen before the descriptor closes, which would give up our own share.
    if (fd_ >= 0) {
        // The last holder takes the name away.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    name_.clear();
    existed_ = false;
}

} // namespace plat
