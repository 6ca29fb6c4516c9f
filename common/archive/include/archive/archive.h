#pragma once
// The archive encoding shared by the suite's binary files and socket payloads: values
// follow one another with no framing; integers little-endian in their own width; a text
// is a length prefix and its bytes (UTF-8 here, the platform's single-byte code page), or
// in the wide form a marker, a length in UTF-16 units and the units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace ndx {

// A byte stream an archive can read from or write to (a socket, a pipe): what a file
// descriptor offers, for sources whose length is not known in advance.
class CArchiveStream {
public:
    virtual ~CArchiveStream() = default;
    // Waits for data and returns what came (at most n bytes): > 0 the count, 0 at the end
    // of the stream, < 0 on error or time-out.
    virtual long ReadSome(void* p, size_t n) = 0;
    // Writes every byte; false on error or time-out.
    virtual bool WriteAll(const void* p, size_t n) = 0;
};

// Appends archive values to a memory block or, through a buffer, to an open file.
class CArchiveWriter {
public:
    // Values are appended to out (owned by the caller).
    explicit CArchiveWriter(std::string& out);
    // Values go to the file descriptor fd (not owned) through a buffer of bufSize bytes.
    explicit CArchiveWriter(int fd, size_t bufSize = 4096);
    // Values go to stream (not owned) through a buffer of bufSize bytes.
    explicit CArchiveWriter(CArchiveStream& stream, size_t bufSize = 4096);
    ~CArchiveWriter();
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    template <class T>
    std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, CArchiveWriter&> operator<<(T v) {
        using U = std::make_unsigned_t<T>;
        U u = static_cast<U>(v);
        unsigned char b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
        WriteRaw(b, sizeof(T));
        return *this;
    }
    // A boolean has no width of its own: the writer names the integer type.
    CArchiveWriter& operator<<(bool) = delete;

    // Single-byte text (the bytes as they stand).
    void WriteString(std::string_view s) {
        if (s.size() < 0xFF) {
            const auto len = static_cast<unsigned char>(s.size());
            WriteRaw(&len, 1);
        } else {
            WriteLength(s.size());
        }
        WriteRaw(s.data(), s.size());
    }
    // Wide text: UTF-8 in, UTF-16 units out.
    void WriteWideString(std::string_view utf8);
    void WriteRaw(const void* p, size_t n) {
        if (mem_) {
            mem_->append(static_cast<const char*>(p), n);
            written_ += n;
        } else if (ok_ && buf_.size() + n <= cap_) {
            buf_.append(static_cast<const char*>(p), n);
            written_ += n;
        } else {
            WriteRawSlow(p, n);
        }
    }

    // Pushes buffered bytes to the file; false once any write has failed.
    bool Flush();
    bool Ok() const { return ok_; }
    // Bytes written so far (buffered ones included).
    uint64_t Written() const { return written_; }

private:
    void WriteLength(uint64_t len);
    void WriteRawSlow(const void* p, size_t n);
    std::string* mem_ = nullptr;
    int fd_ = -1;
    CArchiveStream* stream_ = nullptr;
    std::string buf_;
    size_t cap_ = 0;
    uint64_t written_ = 0;
    bool ok_ = true;
};

// Reads archive values from a memory block or, through a buffer, from a file. The first
// failure (end of data, read error, damaged length) sticks: later reads give zero values
// and empty texts, and Ok() answers false.
class CArchiveReader {
public:
    // Reads from data, which must outlive the reader.
    explicit CArchiveReader(std::string_view data);
    CArchiveReader();
    ~CArchiveReader();
    CArchiveReader(const CArchiveReader&) = delete;
    CArchiveReader& operator=(const CArchiveReader&) = delete;

    // Opens path for reading (other programs may go on using it); false when it cannot be
    // opened.
    bool Open(const std::string& path, size_t bufSize = 4096);
    // Reads the regular file open at fd from its start, through a descriptor of its own
    // (fd stays the caller's and its file position is not used).
    bool OpenFd(int fd, size_t bufSize = 4096);
    // Reads from stream (not owned) through a buffer of bufSize bytes. The length is not
    // known: a text takes memory only as its bytes arrive.
    void OpenStream(CArchiveStream& stream, size_t bufSize = 4096);
    void Close();
    bool IsOpen() const { return fd_ >= 0 || mem_ || stream_; }
    // Bytes already taken from the source and not yet read.
    size_t Buffered() const { return end_ - pos_; }

    template <class T>
    std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, CArchiveReader&> operator>>(T& v) {
        unsigned char b[sizeof(T)];
        if (!ReadRaw(b, sizeof(T))) {
            v = 0;
            return *this;
        }
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(b[i]) << (8 * i);
        v = static_cast<T>(u);
        return *this;
    }
    CArchiveReader& operator>>(bool&) = delete;
    template <class T>
    T Read() {
        T v{};
        *this >> v;
        return v;
    }

    // Either form; wide text is converted to UTF-8. False (and s empty) on failure.
    bool ReadString(std::string& s);
    std::string ReadString() {
        std::string s;
        ReadString(s);
        return s;
    }
    // Either form, without copying single-byte text out of a memory source: view then shows
    // the text's bytes in the source (valid while the source is) and converted stays empty.
    // Wide text, and text from a file or stream, is read into converted, which view shows.
    // False (both empty) on failure.
    bool ReadString(std::string_view& view, std::string& converted) {
        // A short single-byte text of a memory source at once.
        if (mem_ && ok_ && pos_ < end_) {
            const auto len = static_cast<unsigned char>(mem_[pos_]);
            if (len < 0xFF && end_ - pos_ - 1 >= len) {
                view = std::string_view(mem_ + pos_ + 1, len);
                pos_ += 1 + size_t{len};
                converted.clear();
                return true;
            }
        }
        return ReadStringSlow(view, converted);
    }
    bool ReadRaw(void* p, size_t n) {
        if (ok_ && end_ - pos_ >= n) {
            std::memcpy(p, (mem_ ? mem_ : buf_.data()) + pos_, n);
            pos_ += n;
            return true;
        }
        return ReadRawSlow(p, n);
    }
    bool Skip(uint64_t n);
    // Passes over a text of either form without decoding it.
    bool SkipString() {
        // A short single-byte text already buffered at once.
        if (ok_ && pos_ < end_) {
            const auto len = static_cast<unsigned char>((mem_ ? mem_ : buf_.data())[pos_]);
            if (len < 0xFF && end_ - pos_ - 1 >= len) {
                pos_ += 1 + size_t{len};
                return true;
            }
        }
        return SkipStringSlow();
    }
    // Offset of the next byte in the source.
    uint64_t Position() const { return base_ + pos_; }

    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    // True when every byte has been consumed (or reading has failed).
    bool AtEnd();

private:
    bool ReadRawSlow(void* p, size_t n);
    bool ReadStringSlow(std::string_view& view, std::string& converted);
    bool SkipStringSlow();
    bool Fill();
    uint64_t Remaining() const;
    bool ReadLength(uint64_t& len, bool& wide);
    bool ReadLongString(std::string& s, uint64_t len);
    const char* mem_ = nullptr;
    int fd_ = -1;
    CArchiveStream* stream_ = nullptr;
    std::string buf_;
    size_t pos_ = 0;      // next byte in the window
    size_t end_ = 0;      // bytes in the window
    uint64_t size_ = 0;   // whole source
    uint64_t base_ = 0;   // source offset of the window
    bool ok_ = true;
};

} // namespace ndx
