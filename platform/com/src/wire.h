#pragma once
// The byte form of automation traffic between programs. A frame is a 32-bit length
// followed by that many bytes: a type byte and the fields of the message, integers
// little-endian, texts as a 32-bit byte count and UTF-8 bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/com/variant.h"

namespace plat::wire {

enum Type : uint8_t {
    Hello = 1,      // magic, version, pid                         (first frame of a client)
    Call = 2,       // callId, objId, dispId, kind, wantResult, args
    Reply = 3,      // callId, hr, error text, result, outs
    Release = 4,    // objId, count                                 (no answer)
    GetIds = 5,     // callId, objId, name
    Create = 6,     // callId, clsid
    GetActive = 7,  // callId, clsid
};

constexpr uint32_t kMagic = 0x4E445843;  // "NDXC"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxFrame = 256u << 20;
constexpr int kMaxDepth = 16;

// How an object reference travels: nothing, an object of the sender (the receiver gets
// a proxy holding one reference), or an object of the receiver that came back.
enum class RefKind : uint8_t { Null = 0, Sender = 1, Receiver = 2 };
struct ObjRef {
    RefKind kind = RefKind::Null;
    uint64_t id = 0;
};

class Marshaller {
public:
    virtual ~Marshaller() = default;
    virtual ObjRef marshal(Dispatch* obj) = 0;
    virtual DispatchRef unmarshal(const ObjRef& ref) = 0;
};

class Writer {
public:
    explicit Writer(Type t) {
        buf_.assign(4, '\0');
        u8(t);
    }
    void u8(uint8_t v) { buf_.push_back(char(v)); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void i32(int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void f64(double v) { raw(&v, 8); }
    void str(std::string_view s) {
        u32(uint32_t(s.size()));
        buf_.append(s);
    }
    void guid(const Guid& g);
    void variant(const Variant& v, Marshaller& m, int depth = 0);
    // The finished frame with its length in front.
    std::string& finish() {
        uint32_t n = uint32_t(buf_.size() - 4);
        std::memcpy(buf_.data(), &n, 4);
        return buf_;
    }

private:
    void raw(const void* p, size_t n) { buf_.append(static_cast<const char*>(p), n); }
    std::string buf_;
};

// Reads a frame's payload (after the length). Any read past the end or malformed value
// clears ok() and reads zeros from then on.
class Reader {
public:
    explicit Reader(std::string_view payload) : p_(payload.data()), end_(p_ + payload.size()) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    uint8_t u8() { uint8_t v = 0; raw(&v, 1); return v; }
    uint16_t u16() { uint16_t v = 0; raw(&v, 2); return v; }
    uint32_t u32() { uint32_t v = 0; raw(&v, 4); return v; }
    uint64_t u64() { uint64_t v = 0; raw(&v, 8); return v; }
    int32_t i32() { int32_t v = 0; raw(&v, 4); return v; }
    float f32() { float v = 0; raw(&v, 4); return v; }
    double f64() { double v = 0; raw(&v, 8); return v; }
    std::string str();
    Guid guid();
    Variant variant(Marshaller& m, int depth = 0);
    void fail() { ok_ = false; p_ = end_; }

private:
    void raw(void* out, size_t n) {
        if (!ok_ || size_t(end_ - p_) < n) { fail(); return; }
        std::memcpy(out, p_, n);
        p_ += n;
    }
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

} // namespace plat::wire
