/*
 * Packs values and length-prefixed text into a byte string, a descriptor or a stream, and unpacks
 * them again. The writer gathers small pieces in a buffer that Flush empties. The reader serves
 * requests from a window between pos_ and end_, which is the whole text for a memory source and a
 * buffer reloaded by Fill for the others. Both sides carry an ok_ flag that stays false after a
 * failure, so a caller may run several operations and check once; opening another source sets the
 * reader's flag again.
 */
#include "archive/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/base/text.h"

namespace ndx {

namespace {

// A short write moves p on and tries the rest, and an interrupted call is repeated. With n of 0
// nothing is written and the result is true.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

// ---- writer -----------------------------------------------------------------------------

CArchiveWriter::CArchiveWriter(std::string& out) : mem_(&out) {}

// A size of 0 becomes 1. The descriptor is borrowed: the writer flushes to it but does not close
// it.
CArchiveWriter::CArchiveWriter(int fd, size_t bufSize) : fd_(fd), cap_(bufSize ? bufSize : 1) {
    buf_.reserve(cap_);
}

CArchiveWriter::CArchiveWriter(CArchiveStream& stream, size_t bufSize)
    : stream_(&stream), cap_(bufSize ? bufSize : 1) {
    buf_.reserve(cap_);
}

// The result of this last flush is lost, so a caller that must know whether the bytes went out
// calls Flush itself first. The descriptor, stream or string has to outlive the writer.
CArchiveWriter::~CArchiveWriter() { Flush(); }

void CArchiveWriter::WriteRawSlow(const void* p, size_t n) {
    // Counted before the check of ok_, so this is the number of bytes asked for, even after a
    // failure.
    written_ += n;
    const char* c = static_cast<const char*>(p);
    if (!ok_) return;
    // The buffer goes out first so that the order is kept. With a capacity of 8 and 5 bytes
    // waiting, a piece of 10 flushes the 5 and is then written directly, while a piece of 6
    // flushes the 5 and is buffered.
    if (buf_.size() + n > cap_) {
        Flush();
        if (n >= cap_) {
            if (!(stream_ ? stream_->WriteAll(c, n) : writeAll(fd_, c, n))) ok_ = false;
            return;
        }
    }
    buf_.append(c, n);
}

bool CArchiveWriter::Flush() {
    // A memory target has nothing pending here, so the state so far is the answer.
    if (mem_ || (fd_ < 0 && !stream_)) return ok_;
    if (ok_ && !buf_.empty() &&
        !(stream_ ? stream_->WriteAll(buf_.data(), buf_.size()) : writeAll(fd_, buf_.data(), buf_.size())))
        ok_ = false;
    // Cleared after a failure too: the bytes are dropped, not retried by the next call.
    buf_.clear();
    return ok_;
}

// Each form is announced by the highest value of the narrower one. 254 is the single byte FE, 255
// becomes FF FF 00, and 65534 becomes FF FF FF FE FF 00 00. The 16-bit form ends at 0xFFFD because
// 0xFFFE marks wide text.
void CArchiveWriter::WriteLength(uint64_t len) {
    if (len < 0xFF) {
        *this << static_cast<uint8_t>(len);
    } else if (len < 0xFFFE) {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(len);
    } else if (len < 0xFFFFFFFFull) {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF)
              << static_cast<uint32_t>(len);
    } else {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF)
              << static_cast<uint32_t>(0xFFFFFFFFu) << static_cast<uint64_t>(len);
    }
}

void CArchiveWriter::WriteWideString(std::string_view utf8) {
    std::u16string w = plat::utf8ToUtf16(utf8);
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFE);
    // The length counts 16-bit units, not bytes or characters; a character outside the basic plane
    // counts as two.
    WriteLength(w.size());
    std::string bytes;
    bytes.reserve(w.size() * 2);
    // Low byte first, whatever the byte order of the machine.
    for (char16_t u : w) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    WriteRaw(bytes.data(), bytes.size());
}

// ---- reader -----------------------------------------------------------------------------

CArchiveReader::CArchiveReader() = default;

// The bytes are borrowed and must outlive the reader and the views it hands out. A null pointer is
// replaced because a non-null mem_ is what marks a memory source, even an empty one.
CArchiveReader::CArchiveReader(std::string_view data)
    : mem_(data.data() ? data.data() : ""), end_(data.size()), size_(data.size()) {}

CArchiveReader::~CArchiveReader() { Close(); }

bool CArchiveReader::Open(const std::string& path, size_t bufSize) {
    Close();
    // Without blocking: opening a FIFO would wait for a writer before the check below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    // The size is taken once, at opening, and Remaining measures against it.
    size_ = static_cast<uint64_t>(st.st_size);
    buf_.assign(bufSize ? bufSize : 4096, '\0');
    pos_ = end_ = 0;
    base_ = 0;
    ok_ = true;
    return true;
}

// Works on its own duplicate, so the caller still closes its descriptor. The file position is
// shared, however, and moves with the reads made here.
bool CArchiveReader::OpenFd(int fd, size_t bufSize) {
    Close();
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    // A duplicate shares the file position: start from the beginning.
    if (::lseek(own, 0, SEEK_SET) != 0) {
        ::close(own);
        return false;
    }
    fd_ = own;
    size_ = static_cast<uint64_t>(st.st_size);
    buf_.assign(bufSize ? bufSize : 4096, '\0');
    pos_ = end_ = 0;
    base_ = 0;
    ok_ = true;
    return true;
}

void CArchiveReader::OpenStream(CArchiveStream& stream, size_t bufSize) {
    Close();
    stream_ = &stream;
    // A stream's end is not known beforehand, so Remaining is practically unlimited, and running
    // dry shows up as a failed Fill instead.
    size_ = UINT64_MAX;
    buf_.assign(bufSize ? bufSize : 4096, '\0');
    pos_ = end_ = 0;
    base_ = 0;
    ok_ = true;
}

// Leaves base_, size_ and ok_ as they are; a successful open sets them anew.
void CArchiveReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stream_ = nullptr;
    mem_ = nullptr;
    buf_.clear();
    buf_.shrink_to_fit();
    pos_ = end_ = 0;
}

uint64_t CArchiveReader::Remaining() const {
    uint64_t at = base_ + pos_;
    return at < size_ ? size_ - at : 0;
}

// Call it only when pos_ has reached end_, since the old buffer is thrown away. base_ takes over
// the length of that buffer, so base_ + pos_ stays the position in the source. End of data and an
// error both give false.
bool CArchiveReader::Fill() {
    if (fd_ < 0 && !stream_) return false;
    base_ += end_;
    pos_ = end_ = 0;
    if (stream_) {
        const long r = stream_->ReadSome(buf_.data(), buf_.size());
        if (r <= 0) return false;
        end_ = static_cast<size_t>(r);
        return true;
    }
    for (;;) {
        ssize_t r = ::read(fd_, buf_.data(), buf_.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        end_ = static_cast<size_t>(r);
        return true;
    }
}

bool CArchiveReader::ReadRawSlow(void* p, size_t n) {
    char* out = static_cast<char*>(p);
    if (!ok_) {
        std::memset(out, 0, n);
        return false;
    }
    const char* window = mem_ ? mem_ : buf_.data();
    while (n > 0) {
        if (pos_ == end_) {
            if (mem_ || !Fill()) {
                ok_ = false;
                // Only the part not yet delivered is zeroed. Asking for 4 bytes with 1 left gives
                // that byte and three zeros, so the caller does not see uninitialized memory.
                std::memset(out, 0, n);
                return false;
            }
            window = buf_.data();
        }
        size_t take = std::min(n, end_ - pos_);
        std::memcpy(out, window + pos_, take);
        pos_ += take;
        out += take;
        n -= take;
    }
    return true;
}

bool CArchiveReader::Skip(uint64_t n) {
    if (!ok_) return false;
    // Checked before moving, so a jump past the end of a file or memory source fails with the
    // position unchanged. For a stream the loop below finds the end.
    if (n > Remaining()) {
        ok_ = false;
        return false;
    }
    while (n > 0) {
        if (pos_ == end_ && !Fill()) {
            ok_ = false;
            return false;
        }
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - pos_));
        pos_ += take;
        n -= take;
    }
    return true;
}

bool CArchiveReader::AtEnd() {
    // True after a failure, so that a loop running until the end stops on damaged data.
    if (!ok_) return true;
    return Remaining() == 0;
}

// Undoes WriteLength, with an optional marker first: FF FE FF 04 gives wide with length 4, and FF
// 2C 01 gives 300. A failed read yields 0, which takes one of the short branches, and these return
// ok_.
bool CArchiveReader::ReadLength(uint64_t& len, bool& wide) {
    wide = false;
    uint8_t b = Read<uint8_t>();
    if (!ok_) return false;
    if (b < 0xFF) {
        len = b;
        return true;
    }
    uint16_t w = Read<uint16_t>();
    if (w == 0xFFFE) {
        wide = true;
        b = Read<uint8_t>();
        if (b < 0xFF) {
            len = b;
            return ok_;
        }
        w = Read<uint16_t>();
        if (w == 0xFFFE) ok_ = false;  // the marker cannot come twice
    }
    if (!ok_) return false;
    if (w < 0xFFFF) {
        len = w;
        return true;
    }
    uint32_t d = Read<uint32_t>();
    if (d < 0xFFFFFFFFu) {
        len = d;
        return ok_;
    }
    len = Read<uint64_t>();
    return ok_;
}

bool CArchiveReader::SkipStringSlow() {
    uint64_t len = 0;
    bool wide = false;
    if (!ReadLength(len, wide)) return false;
    // Doubling such a length would wrap round: 2^63 units would become 0 bytes and the skip would
    // seem to succeed.
    if (wide && len > (UINT64_MAX >> 1)) {
        ok_ = false;
        return false;
    }
    return Skip(wide ? len * 2 : len);
}

// The view points either into the memory source or into converted, so it is valid only while that
// one stays unchanged. Files and streams go through converted, because their buffer is overwritten
// by the next Fill.
bool CArchiveReader::ReadStringSlow(std::string_view& view, std::string& converted) {
    view = {};
    converted.clear();
    const size_t start = pos_;
    uint64_t len = 0;
    bool wide = false;
    if (mem_ && ReadLength(len, wide) && !wide) {
        if (len > end_ - pos_) {
            ok_ = false;
            return false;
        }
        view = std::string_view(mem_ + pos_, static_cast<size_t>(len));
        pos_ += static_cast<size_t>(len);
        return true;
    }
    if (!ok_) return false;
    if (mem_) pos_ = start;  // wide: read again from its length on
    if (!ReadString(converted)) return false;
    view = converted;
    return true;
}

bool CArchiveReader::ReadString(std::string& s) {
    s.clear();
    uint64_t len = 0;
    bool wide = false;
    if (!ReadLength(len, wide)) return false;
    // A damaged length must not make us allocate what the source cannot hold.
    uint64_t bytes = wide ? len * 2 : len;
    // Taken before the size check, which means little for a stream. Wide text from a stream is
    // allocated in one go below and is therefore limited to 64 MiB.
    if (stream_ && !wide && len > buf_.size()) return ReadLongString(s, len);
    if ((wide && len > (UINT64_MAX >> 1)) || bytes > Remaining() || (stream_ && bytes > (64u << 20))) {
        ok_ = false;
        return false;
    }
    if (!wide) {
        if (end_ - pos_ >= len) {
            // Already buffered: the text made at its size from the bytes at once.
            s.assign((mem_ ? mem_ : buf_.data()) + pos_, static_cast<size_t>(len));
            pos_ += static_cast<size_t>(len);
            return true;
        }
        s.resize(static_cast<size_t>(len));
        if (!ReadRaw(s.data(), s.size())) {
            s.clear();
            return false;
        }
        return true;
    }
    std::string raw(static_cast<size_t>(bytes), '\0');
    if (!ReadRaw(raw.data(), raw.size())) return false;
    std::u16string units(static_cast<size_t>(len), u'\0');
    // The low byte comes first: 3D D8 becomes 0xD83D.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    s = plat::utf16ToUtf8(units);
    return true;
}

// A long text from a stream grows as its bytes arrive, so a damaged length costs no more
// memory than the peer actually sent.
bool CArchiveReader::ReadLongString(std::string& s, uint64_t len) {
    // s is empty on entry. A length of 70000 is read as 65536 and then 4464 bytes.
    while (len > 0) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(len, 65536));
        const size_t at = s.size();
        s.resize(at + take);
        if (!ReadRaw(s.data() + at, take)) {
            s.clear();
            return false;
        }
        len -= take;
    }
    return true;
}

} // namespace ndx
