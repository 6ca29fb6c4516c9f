/*
 * Converts automation values from one type tag to another, and also compares and prints them. A
 * conversion enters through changeType and is decided in changeTypeImpl. Numeric targets first
 * bring the source into a neutral Num through toNum, then fit it to the target's range, while text
 * targets go through toText. Both ask an object for its default value when the source holds one.
 * The toBool to toString accessors wrap the same path and turn a failure into the caller's
 * default. Nothing is kept between calls.
 */
#include "plat/com/variant.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "plat/base/text.h"
#include "plat/base/time.h"

namespace plat {

namespace {

// OLE dates count days from 30 December 1899, with the time of day as the fraction. 23:59:59 is
// 86399/86400 = 0.999988, which still lies under the .99999 of the upper limit.
constexpr double kMinDate = -657434.0;   // year 100
constexpr double kMaxDate = 2958465.99999;  // year 9999, last second

// VT_BOOL is not listed, so callers that read a boolean as a signed integer test for it
// separately.
bool isSignedTag(VarType t) {
    return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT;
}
bool isUnsignedTag(VarType t) {
    return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT;
}
// VT_DATE belongs here because a date is held as a double number of days.
bool isRealTag(VarType t) { return t == VT_R4 || t == VT_R8 || t == VT_DATE; }

// A number taken from a source variant before it is fitted to the target.
struct Num {
    // Tells which one of i, u and d holds the value; the others keep stale or zero content.
    // Integers stay out of the double so that 64-bit values keep all their digits.
    enum Kind { Int, UInt, Real } kind = Int;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
};

// Tries the narrowest exact form first: signed 64-bit, then unsigned, then double. "12" gives Int,
// "9223372036854775808" (one above INT64_MAX) gives UInt, and "1.5" or "1e3" gives Real. The whole
// trimmed text must be used up, so "12abc" is a type mismatch, as is blank text.
HResult parseNumber(std::string_view text, Num& n) {
    std::string s = trim(text);
    if (s.empty()) return DISP_E_TYPEMISMATCH;
    const char* b = s.c_str();
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so a stale value would make
    // a good number look out of range.
    errno = 0;
    long long ll = std::strtoll(b, &end, 10);
    if (*end == '\0' && errno == 0) {
        n.kind = Num::Int;
        n.i = ll;
        return S_OK;
    }
    // Negative text is kept away from strtoull, which would accept the minus sign and wrap the
    // result. A number below INT64_MIN goes on to strtod instead.
    if (*end == '\0' && errno == ERANGE && s[0] != '-') {
        errno = 0;
        unsigned long long ull = std::strtoull(b, &end, 10);
        if (*end == '\0' && errno == 0) {
            n.kind = Num::UInt;
            n.u = ull;
            return S_OK;
        }
    }
    errno = 0;
    double d = std::strtod(b, &end);
    if (*end != '\0' || end == b) return DISP_E_TYPEMISMATCH;
    // Text such as "1e999" or "inf" is numeric but has no finite value, hence overflow and not a
    // type mismatch.
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;
    n.kind = Num::Real;
    n.d = d;
    return S_OK;
}

// Accepts year-month-day, optionally followed by hours and minutes, or hours, minutes and seconds.
// out is written only on success, so the caller can go on to try the text as a plain number.
HResult parseDate(std::string_view text, double& out) {
    std::string s = trim(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    int got = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &se, &tail);
    // The count of fields read tells the form: 3 is a date alone, 5 adds hours and minutes, 6 adds
    // seconds. 4 means an hour without minutes, and 7 means a character was left after the
    // seconds.
    if (got == 7 || (got != 3 && got != 5 && got != 6)) return DISP_E_TYPEMISMATCH;
    if (got == 3) {
        char c = 0;
        // With a date alone the first scan stops before its tail field, so leftovers need a second
        // scan. "2024-01-02T10:20" also reads three fields, and is refused here because of the
        // "T".
        if (std::sscanf(s.c_str(), "%*d-%*d-%*d%c", &c) == 1) return DISP_E_TYPEMISMATCH;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 ||
        se > 59 || y < 100 || y > 9999)
        return DISP_E_TYPEMISMATCH;
    out = toOleDate(makeTime(y, mo, d, h, mi, se));
    return S_OK;
}

std::string formatDate(double v) {
    LocalTime t = fromOleDate(v);
    return strprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

// Seven or fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. Large
// values switch to exponent form, so 1e20 becomes "1E+20".
std::string formatReal(double d, bool single) {
    std::string s = strprintf(single ? "%.7G" : "%.15G", d);
    return s;
}

HResult valueOfObject(const Variant& s, Variant& out, int depth);

// Brings a scalar into Num without any range check; that is left to the fit functions. Empty
// counts as 0, text is parsed, and an object is replaced by its default value. Null, error and
// array tags fall through to a type mismatch.
HResult toNum(const Variant& s, Num& n, int depth) {
    VarType t = s.type();
    if (t == VT_EMPTY) { n.kind = Num::Int; n.i = 0; return S_OK; }
    if (t == VT_BOOL || isSignedTag(t)) { n.kind = Num::Int; n.i = s.rawInt(); return S_OK; }
    if (isUnsignedTag(t)) { n.kind = Num::UInt; n.u = s.rawUInt(); return S_OK; }
    if (isRealTag(t)) { n.kind = Num::Real; n.d = s.rawDouble(); return S_OK; }
    if (t == VT_BSTR) return parseNumber(s.rawString(), n);
    if (t == VT_DISPATCH || t == VT_UNKNOWN) {
        Variant v;
        HResult hr = valueOfObject(s, v, depth);
        if (failed(hr)) return hr;
        return toNum(v, n, depth + 1);
    }
    return DISP_E_TYPEMISMATCH;
}

// Fits a number into a signed range; reals round to the nearest, ties to even.
HResult fitSigned(const Num& n, int64_t lo, int64_t hi, int64_t& out) {
    switch (n.kind) {
    case Num::Int:
        // Out-of-range values fail and are not wrapped: 200 for VT_I1 is an overflow, not -56.
        if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
        out = n.i;
        return S_OK;
    case Num::UInt:
        // The cast of hi relies on it not being negative, which holds for the ranges
        // changeTypeImpl passes. No lower test is needed, as those ranges all start below zero.
        if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
        out = static_cast<int64_t>(n.u);
        return S_OK;
    case Num::Real: {
        if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
        // Rounding comes before the range test, so for VT_I1 127.4 becomes 127 and fits, while
        // 127.5 becomes 128 and overflows. Ties follow the default rounding mode: 2.5 gives 2 and
        // 3.5 gives 4.
        double r = std::nearbyint(n.d);
        // INT64_MAX has no exact double and rounds up to 2^63, so comparing with hi alone would
        // let 2^63 through to a cast with undefined behaviour. Negating INT64_MIN as a double
        // gives exactly 2^63 for the extra test.
        if (r < static_cast<double>(lo) || r >= -static_cast<double>(std::numeric_limits<int64_t>::min()) ||
            r > static_cast<double>(hi))
            return DISP_E_OVERFLOW;
        out = static_cast<int64_t>(r);
        if (out < lo || out > hi) return DISP_E_OVERFLOW;
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// Unsigned counterpart of fitSigned, with zero as the fixed lower bound; a negative integer is an
// overflow and does not wrap to a large value.
HResult fitUnsigned(const Num& n, uint64_t hi, uint64_t& out) {
    switch (n.kind) {
    case Num::Int:
        if (n.i < 0 || static_cast<uint64_t>(n.i) > hi) return DISP_E_OVERFLOW;
        out = static_cast<uint64_t>(n.i);
        return S_OK;
    case Num::UInt:
        if (n.u > hi) return DISP_E_OVERFLOW;
        out = n.u;
        return S_OK;
    case Num::Real: {
        if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
        double r = std::nearbyint(n.d);
        // The constant is 2^64, the first double too large for the cast. Because rounding came
        // first, -0.4 has become -0.0 and passes as 0, while -0.6 has become -1 and fails.
        if (r < 0 || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
        out = static_cast<uint64_t>(r);
        if (out > hi) return DISP_E_OVERFLOW;
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// Integers beyond 2^53 may lose their last digits here: 9007199254740993 becomes 9007199254740992.
double numToDouble(const Num& n) {
    switch (n.kind) {
    case Num::Int: return static_cast<double>(n.i);
    case Num::UInt: return static_cast<double>(n.u);
    case Num::Real: return n.d;
    }
    return 0;
}

HResult changeTypeImpl(const Variant& src, VarType to, Variant& out, int depth);

// Reads the default member of an object so that the object can stand in for a plain value. invoke
// is virtual, so a simple conversion may run arbitrary object code, and its failure codes reach
// the caller of changeType.
HResult valueOfObject(const Variant& s, Variant& out, int depth) {
    if (depth > 4) return DISP_E_TYPEMISMATCH;
    Dispatch* obj = s.rawObject().get();
    if (!obj) return DISP_E_TYPEMISMATCH;
    Variant v;
    // Both kinds are passed because the default member may be either a method or a property.
    HResult hr = obj->invoke(DISPID_VALUE, InvokeKind::Method | InvokeKind::PropertyGet, {}, &v);
    // An object without a default member simply cannot be converted, so that case is reported as a
    // type mismatch; other failures keep their own code.
    if (failed(hr)) return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_TYPEMISMATCH : hr;
    // A default value that is itself an object is refused, not followed, which prevents endless
    // chains of objects returning each other.
    if (v.isObject()) return DISP_E_TYPEMISMATCH;
    out = std::move(v);
    return S_OK;
}

// Text form of a scalar. Empty gives an empty string, while null and arrays are a type mismatch.
HResult toText(const Variant& s, std::string& out, int depth) {
    VarType t = s.type();
    if (t == VT_EMPTY) { out.clear(); return S_OK; }
    if (t == VT_BSTR) { out = s.rawString(); return S_OK; }
    // A boolean becomes the text of its stored integer, not the word "true" or "false".
    if (t == VT_BOOL || isSignedTag(t)) { out = std::to_string(s.rawInt()); return S_OK; }
    if (isUnsignedTag(t)) { out = std::to_string(s.rawUInt()); return S_OK; }
    if (t == VT_R4) { out = formatReal(s.rawDouble(), true); return S_OK; }
    if (t == VT_R8) { out = formatReal(s.rawDouble(), false); return S_OK; }
    if (t == VT_DATE) {
        // Written as a negated range test so that NaN, which fails every comparison, is refused as
        // well.
        if (!(s.rawDouble() >= kMinDate && s.rawDouble() <= kMaxDate)) return DISP_E_OVERFLOW;
        out = formatDate(s.rawDouble());
        return S_OK;
    }
    if (t == VT_DISPATCH || t == VT_UNKNOWN) {
        Variant v;
        HResult hr = valueOfObject(s, v, depth);
        if (failed(hr)) return hr;
        return toText(v, out, depth + 1);
    }
    return DISP_E_TYPEMISMATCH;
}

// The order of the early tests matters. References are followed first, and a matching type is
// copied before null and error sources are refused, so null to VT_NULL succeeds while null to
// VT_I4 does not. Arrays are settled before the switch, which then sees only scalar and object
// sources.
HResult changeTypeImpl(const Variant& srcIn, VarType to, Variant& out, int depth) {
    const Variant& src = srcIn.deref();
    VarType from = src.type();
    if (to & VT_BYREF) return DISP_E_BADVARTYPE;
    if (to == VT_VARIANT || to == from) {
        out = src;
        return S_OK;
    }
    // Any source can be turned into empty, arrays and null included; its value is dropped.
    if (to == VT_EMPTY) {
        out = Variant();
        return S_OK;
    }
    if (to == VT_NULL) {
        if (from != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out = Variant::null();
        return S_OK;
    }
    if (from == VT_NULL || from == VT_ERROR) {
        return DISP_E_TYPEMISMATCH;
    }

    if (to & VT_ARRAY) {
        VarType elem = VarType(to & ~VT_ARRAY);
        if (elem == VT_UI1 || elem == VT_I1) {
            // Only the sign of the element type differs here, so the bytes are carried over
            // unchanged: 0xFF reads as 255 in one and -1 in the other.
            if (from == (VT_ARRAY | VT_UI1) || from == (VT_ARRAY | VT_I1)) {
                out = Variant::bytes(src.rawBytes(), elem == VT_I1);
                return S_OK;
            }
            if (from == (VT_ARRAY | VT_VARIANT)) {
                std::vector<uint8_t> bytes;
                bytes.reserve(src.rawItems().size());
                for (const Variant& item : src.rawItems()) {
                    Variant b;
                    // Each element goes through the full conversion, range check included. One
                    // that does not fit, such as 300 for VT_UI1, fails the whole array.
                    HResult hr = changeTypeImpl(item, elem, b, depth);
                    if (failed(hr)) return hr;
                    bytes.push_back(static_cast<uint8_t>(b.rawInt()));
                }
                out = Variant::bytes(std::move(bytes), elem == VT_I1);
                return S_OK;
            }
            return DISP_E_TYPEMISMATCH;
        }
        if (elem == VT_VARIANT) {
            if (from == (VT_ARRAY | VT_UI1) || from == (VT_ARRAY | VT_I1)) {
                std::vector<Variant> items;
                items.reserve(src.rawBytes().size());
                // The source tag decides how each byte is widened: 0xFF becomes the item -1 from
                // VT_I1 and 255 from VT_UI1.
                for (uint8_t b : src.rawBytes())
                    items.push_back(from == (VT_ARRAY | VT_I1) ? Variant(static_cast<int8_t>(b))
                                                                : Variant(b));
                out = Variant(std::move(items));
                return S_OK;
            }
            return DISP_E_TYPEMISMATCH;
        }
        return DISP_E_BADVARTYPE;
    }
    if (from & VT_ARRAY) return DISP_E_TYPEMISMATCH;

    switch (to) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8: {
        Num n;
        HResult hr = toNum(src, n, depth);
        if (failed(hr)) return hr;
        int64_t lo, hi;
        switch (to) {
        case VT_I1: lo = INT8_MIN; hi = INT8_MAX; break;
        case VT_I2: lo = INT16_MIN; hi = INT16_MAX; break;
        case VT_I8: lo = INT64_MIN; hi = INT64_MAX; break;
        // VT_I4 and VT_INT share the 32-bit range, and the int32_t constructor below.
        default: lo = INT32_MIN; hi = INT32_MAX; break;
        }
        int64_t v = 0;
        hr = fitSigned(n, lo, hi, v);
        if (failed(hr)) return hr;
        switch (to) {
        case VT_I1: out = Variant(static_cast<int8_t>(v)); break;
        case VT_I2: out = Variant(static_cast<int16_t>(v)); break;
        case VT_I8: out = Variant(static_cast<int64_t>(v)); break;
        default: out = Variant(static_cast<int32_t>(v)); break;
        }
        return S_OK;
    }
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8: {
        Num n;
        HResult hr = toNum(src, n, depth);
        if (failed(hr)) return hr;
        uint64_t hi;
        switch (to) {
        case VT_UI1: hi = UINT8_MAX; break;
        case VT_UI2: hi = UINT16_MAX; break;
        case VT_UI8: hi = UINT64_MAX; break;
        default: hi = UINT32_MAX; break;
        }
        uint64_t v = 0;
        hr = fitUnsigned(n, hi, v);
        if (failed(hr)) return hr;
        switch (to) {
        case VT_UI1: out = Variant(static_cast<uint8_t>(v)); break;
        case VT_UI2: out = Variant(static_cast<uint16_t>(v)); break;
        case VT_UI8: out = Variant(static_cast<uint64_t>(v)); break;
        default: out = Variant(static_cast<uint32_t>(v)); break;
        }
        return S_OK;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        Num n;
        double d = 0;
        // "2024-01-02" is read as a calendar date, while "45000.5" fails that scan after one field
        // and is taken as 45000 and a half days.
        if (to == VT_DATE && from == VT_BSTR) {
            // A date text, or failing that a number of days.
            HResult hr = parseDate(src.rawString(), d);
            if (failed(hr)) {
                hr = parseNumber(src.rawString(), n);
                if (failed(hr)) return hr;
                d = numToDouble(n);
            }
        } else {
            HResult hr = toNum(src, n, depth);
            if (failed(hr)) return hr;
            d = numToDouble(n);
        }
        if (to == VT_R4) {
            // Checked before the cast because a double beyond float's range has no defined
            // conversion.
            if (std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
            out = Variant(static_cast<float>(d));
        } else if (to == VT_R8) {
            out = Variant(d);
        } else {
            if (!(d >= kMinDate && d <= kMaxDate)) return DISP_E_OVERFLOW;
            out = Variant(OleDate{d});
        }
        return S_OK;
    }
    case VT_BOOL: {
        // The two words are tried first; other text must parse as a number, so "2" is true, "0" is
        // false and "yes" is a type mismatch.
        if (from == VT_BSTR) {
            std::string s = trim(src.rawString());
            if (iequals(s, "true")) { out = Variant(true); return S_OK; }
            if (iequals(s, "false")) { out = Variant(false); return S_OK; }
        }
        Num n;
        HResult hr = toNum(src, n, depth);
        if (failed(hr)) return hr;
        // Each kind is compared with zero directly, without rounding, so 0.5 is true although it
        // would convert to the integer 0.
        out = Variant(n.kind == Num::Int ? n.i != 0 : n.kind == Num::UInt ? n.u != 0 : n.d != 0);
        return S_OK;
    }
    case VT_BSTR: {
        std::string s;
        HResult hr = toText(src, s, depth);
        if (failed(hr)) return hr;
        out = Variant(std::move(s));
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (from == VT_DISPATCH || from == VT_UNKNOWN || from == VT_EMPTY) {
            // Empty becomes a null reference. Between the two object tags only the tag changes and
            // the same object is kept.
            DispatchRef obj = from == VT_EMPTY ? DispatchRef() : src.rawObject();
            out = to == VT_UNKNOWN ? Variant::unknown(std::move(obj)) : Variant(std::move(obj));
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    // A source that is already VT_ERROR was copied at the top, so what arrives here is some other
    // type.
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    default:
        return DISP_E_BADVARTYPE;
    }
}

} // namespace

// The conversion works on a local result, so out keeps its old value on failure and may be the
// very variant being converted.
HResult Variant::changeType(VarType to, Variant& out) const {
    Variant result;
    HResult hr = changeTypeImpl(*this, to, result, 0);
    if (succeeded(hr)) out = std::move(result);
    return hr;
}

// The default covers every failure alike: null, arrays, unreadable text, or an object whose
// default member fails.
bool Variant::toBool(bool def) const {
    Variant t;
    return succeeded(changeType(VT_BOOL, t)) ? t.rawInt() != 0 : def;
}
// A value outside 32 bits yields def and is not truncated: 3000000000 returns the default.
int32_t Variant::toInt32(int32_t def) const {
    Variant t;
    return succeeded(changeType(VT_I4, t)) ? static_cast<int32_t>(t.rawInt()) : def;
}
int64_t Variant::toInt64(int64_t def) const {
    Variant t;
    return succeeded(changeType(VT_I8, t)) ? t.rawInt() : def;
}
double Variant::toDouble(double def) const {
    Variant t;
    return succeeded(changeType(VT_R8, t)) ? t.rawDouble() : def;
}
// def is copied into the returned string, so the result does not depend on the view's storage.
std::string Variant::toString(std::string_view def) const {
    Variant t;
    return succeeded(changeType(VT_BSTR, t)) ? t.rawString() : std::string(def);
}
// Makes no conversion and never asks the object for its default value; anything that is not an
// object gives an empty reference.
DispatchRef Variant::toObject() const {
    const Variant& v = deref();
    return v.isObject() ? v.obj_ : DispatchRef();
}

// Strict comparison after following references: the tags must match, so a VT_I4 1 differs from a
// VT_I8 1. Two nulls are equal, objects are equal only when they are the same instance, and a real
// NaN is unequal even to itself.
bool Variant::operator==(const Variant& other) const {
    const Variant& a = deref();
    const Variant& b = other.deref();
    if (a.vt_ != b.vt_) return false;
    VarType t = a.vt_;
    if (t == VT_EMPTY || t == VT_NULL) return true;
    if (t == VT_BSTR) return a.s_ == b.s_;
    if (t == VT_DISPATCH || t == VT_UNKNOWN) return a.obj_.get() == b.obj_.get();
    if (t == (VT_ARRAY | VT_UI1) || t == (VT_ARRAY | VT_I1)) return a.bytes_ == b.bytes_;
    if (t == (VT_ARRAY | VT_VARIANT)) return a.extents_ == b.extents_ && a.items_ == b.items_;
    if (isRealTag(t)) return a.n_.d == b.n_.d;
    return a.n_.i == b.n_.i;
}

// Splits the flag bits from the base type, so a byte array reads "VT_ARRAY|VT_UI1". A base type
// not in the table is shown as its decimal number.
std::string varTypeName(VarType vt) {
    static const struct {
        VarType t;
        const char* n;
    } names[] = {
        {VT_EMPTY, "VT_EMPTY"}, {VT_NULL, "VT_NULL"},   {VT_I2, "VT_I2"},       {VT_I4, "VT_I4"},
        {VT_R4, "VT_R4"},       {VT_R8, "VT_R8"},       {VT_DATE, "VT_DATE"},   {VT_BSTR, "VT_BSTR"},
        {VT_DISPATCH, "VT_DISPATCH"}, {VT_ERROR, "VT_ERROR"}, {VT_BOOL, "VT_BOOL"},
        {VT_VARIANT, "VT_VARIANT"}, {VT_UNKNOWN, "VT_UNKNOWN"}, {VT_I1, "VT_I1"},
        {VT_UI1, "VT_UI1"},     {VT_UI2, "VT_UI2"},     {VT_UI4, "VT_UI4"},     {VT_I8, "VT_I8"},
        {VT_UI8, "VT_UI8"},     {VT_INT, "VT_INT"},     {VT_UINT, "VT_UINT"},
    };
    std::string prefix;
    if (vt & VT_BYREF) prefix += "VT_BYREF|";
    if (vt & VT_ARRAY) prefix += "VT_ARRAY|";
    VarType base = VarType(vt & ~(VT_BYREF | VT_ARRAY));
    for (const auto& n : names)
        if (n.t == base) return prefix + n.n;
    return prefix + std::to_string(base);
}

// Prints the stored content without converting it, so objects are not invoked and any type can be
// shown, nested arrays included.
std::string Variant::debugString() const {
    if (isByRef()) return "VT_BYREF -> " + deref().debugString();
    std::string name = varTypeName(vt_);
    switch (vt_) {
    case VT_EMPTY:
    case VT_NULL: return name;
    case VT_BSTR: return name + " \"" + s_ + "\"";
    case VT_DISPATCH:
    case VT_UNKNOWN: return name + (obj_ ? " object" : " null");
    case VT_ERROR: return name + " " + hresultName(static_cast<HResult>(n_.i));
    default: break;
    }
    if (vt_ == (VT_ARRAY | VT_UI1) || vt_ == (VT_ARRAY | VT_I1))
        return name + " [" + std::to_string(bytes_.size()) + " bytes]";
    if (vt_ == (VT_ARRAY | VT_VARIANT)) {
        std::string s = name + " [";
        for (size_t i = 0; i < items_.size(); ++i) s += (i ? ", " : "") + items_[i].debugString();
        return s + "]";
    }
    // Dates appear as their day number, and a VT_R4 shows fifteen digits: a float 0.1 reads
    // 0.100000001490116 here but "0.1" through toText.
    if (isRealTag(vt_)) return name + " " + formatReal(n_.d, false);
    if (isUnsignedTag(vt_)) return name + " " + std::to_string(n_.u);
    return name + " " + std::to_string(n_.i);
}

} // namespace plat
