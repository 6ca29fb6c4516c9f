/*
 * Turns a Variant into the tagged bytes of a frame and back. The writer puts a 16-bit type tag
 * before each value, and the reader picks its decoding from that tag, so the two switches have to
 * agree on the width of every tag. Objects do not travel themselves: both sides go through a
 * Marshaller, which trades an object for a kind and an id. Arrays recurse with a growing depth
 * that both sides hold against kMaxDepth. Read errors are sticky in the Reader, so callers check
 * ok() once the values are out.
 */
#include "wire.h"

namespace plat::wire {

void Writer::guid(const Guid& g) {
    u32(g.data1);
    u16(g.data2);
    u16(g.data3);
    for (uint8_t b : g.data4) u8(b);
}

// Callers start at depth 0 and each array level adds one. The tag is settled before it is written,
// so a value that is cut leaves as a complete VT_EMPTY of two bytes and the rest of the frame
// still lines up.
void Writer::variant(const Variant& in, Marshaller& m, int depth) {
    const Variant& v = in.deref();
    VarType t = v.type();
    // Deeper nesting is cut rather than sent: an array at the last level the reader takes
    // would put its items past it.
    if (depth > kMaxDepth || (depth == kMaxDepth && t == (VT_ARRAY | VT_VARIANT))) t = VT_EMPTY;
    u16(t);
    switch (t) {
    case VT_EMPTY:
    case VT_NULL: return;
    case VT_BOOL:
    case VT_I2: u16(uint16_t(int16_t(v.rawInt()))); return;
    case VT_UI2: u16(uint16_t(v.rawUInt())); return;
    case VT_I1: u8(uint8_t(int8_t(v.rawInt()))); return;
    case VT_UI1: u8(uint8_t(v.rawUInt())); return;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: i32(int32_t(v.rawInt())); return;
    case VT_UI4:
    case VT_UINT: u32(uint32_t(v.rawUInt())); return;
    case VT_I8: u64(uint64_t(v.rawInt())); return;
    case VT_UI8: u64(v.rawUInt()); return;
    case VT_R4: f32(float(v.rawDouble())); return;
    case VT_R8:
    case VT_DATE: f64(v.rawDouble()); return;
    case VT_BSTR: str(v.rawString()); return;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        // The kind byte and the 8-byte id are written for a null object as well, because the
        // reader takes nine bytes whatever the kind is.
        ObjRef r = m.marshal(v.rawObject().get());
        u8(uint8_t(r.kind));
        u64(r.id);
        return;
    }
    default: break;
    }
    if (t == (VT_ARRAY | VT_UI1) || t == (VT_ARRAY | VT_I1)) {
        const auto& b = v.rawBytes();
        str(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return;
    }
    if (t == (VT_ARRAY | VT_VARIANT)) {
        u32(uint32_t(v.rawItems().size()));
        for (const Variant& item : v.rawItems()) variant(item, m, depth + 1);
        return;
    }
    // Tags this layer cannot hold never get here (a Variant only holds the ones above).
}

std::string Reader::str() {
    uint32_t n = u32();
    // Comparing n with the bytes left avoids forming a pointer past the end. With 4 bytes left and
    // a count of 10 the reader fails and returns an empty text; a real empty text looks the same,
    // so only ok() tells them apart.
    if (!ok_ || size_t(end_ - p_) < n) { fail(); return {}; }
    std::string s(p_, n);
    p_ += n;
    return s;
}

Guid Reader::guid() {
    Guid g;
    g.data1 = u32();
    g.data2 = u16();
    g.data3 = u16();
    for (uint8_t& b : g.data4) b = u8();
    return g;
}

Variant Reader::variant(Marshaller& m, int depth) {
    if (depth > kMaxDepth) { fail(); return {}; }
    VarType t = VarType(u16());
    if (!ok_) return {};
    switch (t) {
    case VT_EMPTY: return {};
    case VT_NULL: return Variant::null();
    case VT_BOOL: return Variant(int16_t(u16()) != 0);
    case VT_I2: return Variant(int16_t(u16()));
    case VT_UI2: return Variant(uint16_t(u16()));
    case VT_I1: return Variant(int8_t(u8()));
    case VT_UI1: return Variant(uint8_t(u8()));
    case VT_I4:
    case VT_INT: return Variant(int32_t(i32()));
    case VT_ERROR: return Variant::error(i32());
    case VT_UI4:
    case VT_UINT: return Variant(uint32_t(u32()));
    case VT_I8: return Variant(int64_t(u64()));
    case VT_UI8: return Variant(uint64_t(u64()));
    case VT_R4: return Variant(f32());
    case VT_R8: return Variant(f64());
    case VT_DATE: return Variant(OleDate{f64()});
    case VT_BSTR: return Variant(str());
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        ObjRef r;
        uint8_t k = u8();
        r.id = u64();
        // A cut-off or unknown reference stops here, before the marshaller is asked to resolve it.
        if (!ok_ || k > 2) { fail(); return {}; }
        r.kind = RefKind(k);
        DispatchRef obj = m.unmarshal(r);
        return t == VT_UNKNOWN ? Variant::unknown(std::move(obj)) : Variant(std::move(obj));
    }
    default: break;
    }
    if (t == (VT_ARRAY | VT_UI1) || t == (VT_ARRAY | VT_I1)) {
        std::string s = str();
        return Variant::bytes(std::vector<uint8_t>(s.begin(), s.end()), t == (VT_ARRAY | VT_I1));
    }
    if (t == (VT_ARRAY | VT_VARIANT)) {
        // The count is checked before reserve, so it cannot ask for more items than the payload
        // could hold: 7 bytes left admit at most 3.
        uint32_t n = u32();
        // Every element takes at least its two tag bytes.
        if (!ok_ || n > size_t(end_ - p_) / 2) { fail(); return {}; }
        std::vector<Variant> items;
        items.reserve(n);
        // A bad item ends the loop, and the items read so far are still returned with ok() false.
        for (uint32_t i = 0; i < n && ok_; ++i) items.push_back(variant(m, depth + 1));
        return Variant(std::move(items));
    }
    // The width of an unknown tag is unknown too, so nothing after it could be found.
    fail();
    return {};
}

} // namespace plat::wire
