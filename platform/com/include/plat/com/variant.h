#pragma once
// The automation value: empty, null, booleans, integers of every width, real numbers,
// dates, text, object references, error codes, byte and value arrays, and references to
// a caller's value for out parameters.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/object.h"

namespace plat {

// Type tags with the numbers peers and stored data use.
enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};
constexpr VarType operator|(VarType a, VarType b) { return VarType(uint16_t(a) | uint16_t(b)); }

// The automation boolean: 16 bits, true is -1.
struct VariantBool {
    int16_t value = 0;
    constexpr VariantBool() = default;
    constexpr VariantBool(bool b) : value(b ? -1 : 0) {}
    static constexpr VariantBool fromRaw(int16_t v) { VariantBool b; b.value = v; return b; }
    constexpr explicit operator bool() const { return value != 0; }
    constexpr bool operator==(const VariantBool& o) const { return bool(*this) == bool(o); }
};
constexpr VariantBool VARIANT_TRUE{true};
constexpr VariantBool VARIANT_FALSE{false};

// Days since 1899-12-30 00:00; the fraction is the time of day.
struct OleDate {
    double value = 0;
    constexpr bool operator==(const OleDate&) const = default;
};

class Variant {
public:
    Variant() = default;  // VT_EMPTY
    Variant(const Variant&) = default;
    Variant(Variant&&) noexcept = default;
    Variant& operator=(const Variant&) = default;
    Variant& operator=(Variant&&) noexcept = default;
    ~Variant() = default;

    Variant(bool b) : vt_(VT_BOOL) { n_.i = b ? -1 : 0; }
    Variant(VariantBool b) : vt_(VT_BOOL) { n_.i = b ? -1 : 0; }
    // Integers take the tag of their width and signedness (long is 64 bits here: the
    // automation "long" is int32_t).
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Variant(T v) {
        if constexpr (std::is_signed_v<T>) {
            vt_ = sizeof(T) == 1 ? VT_I1 : sizeof(T) == 2 ? VT_I2 : sizeof(T) == 4 ? VT_I4 : VT_I8;
            n_.i = v;
        } else {
            vt_ = sizeof(T) == 1 ? VT_UI1 : sizeof(T) == 2 ? VT_UI2 : sizeof(T) == 4 ? VT_UI4 : VT_UI8;
            n_.u = v;
        }
    }
    Variant(float v) : vt_(VT_R4) { n_.d = v; }
    Variant(double v) : vt_(VT_R8) { n_.d = v; }
    Variant(OleDate v) : vt_(VT_DATE) { n_.d = v.value; }
    Variant(std::string s) : vt_(VT_BSTR), s_(std::move(s)) {}
    Variant(std::string_view s) : vt_(VT_BSTR), s_(s) {}
    Variant(const char* s) : vt_(VT_BSTR), s_(s ? s : "") {}
    // An object reference (VT_DISPATCH); a null reference is allowed.
    Variant(DispatchRef obj) : vt_(VT_DISPATCH), obj_(std::move(obj)) {}
    template <class T>
        requires std::derived_from<T, Dispatch>
    Variant(const Ref<T>& obj) : vt_(VT_DISPATCH), obj_(obj) {}
    template <class T>
        requires std::derived_from<T, Dispatch>
    Variant(T* obj) : vt_(VT_DISPATCH), obj_(obj) {}
    // Other pointers would silently become booleans.
    template <class T>
        requires(!std::derived_from<T, Dispatch> && !std::same_as<std::remove_cv_t<T>, char>)
    Variant(T*) = delete;
    Variant(std::vector<uint8_t> bytes) : vt_(VT_ARRAY | VT_UI1), bytes_(std::move(bytes)) {}
    Variant(std::vector<Variant> items) : vt_(VT_ARRAY | VT_VARIANT), items_(std::move(items)) {}

    // An array of more than one dimension: extents[d] elements along dimension d, the
    // items laid out with the first index running fastest, as safe arrays hold them.
    // Across processes it travels as its items in one dimension.
    static Variant array(std::vector<Variant> items, std::vector<uint32_t> extents) {
        Variant v(std::move(items));
        if (extents.size() > 1) v.extents_ = std::move(extents);
        return v;
    }
    static Variant null() { Variant v; v.vt_ = VT_NULL; return v; }
    static Variant error(HResult code) { Variant v; v.vt_ = VT_ERROR; v.n_.i = code; return v; }
    // An argument left out (optional parameters).
    static Variant missing() { return error(DISP_E_PARAMNOTFOUND); }
    // An object reference tagged VT_UNKNOWN (parameters declared as plain interfaces).
    static Variant unknown(DispatchRef obj) { Variant v(std::move(obj)); v.vt_ = VT_UNKNOWN; return v; }
    // A byte array; elementSigned tags it as VT_ARRAY | VT_I1.
    static Variant bytes(std::vector<uint8_t> data, bool elementSigned = false) {
        Variant v(std::move(data));
        if (elementSigned) v.vt_ = VT_ARRAY | VT_I1;
        return v;
    }
    // An out (or in-out) argument: the callee reads and writes target, which must outlive
    // the call.
    static Variant ref(Variant& target) { Variant v; v.vt_ = VT_BYREF | VT_VARIANT; v.ref_ = &target; return v; }

    VarType type() const { return vt_; }
    bool isEmpty() const { return vt_ == VT_EMPTY; }
    bool isNull() const { return vt_ == VT_NULL; }
    bool isByRef() const { return (vt_ & VT_BYREF) != 0; }
    bool isArray() const { return (vt_ & VT_ARRAY) != 0; }
    bool isObject() const { return vt_ == VT_DISPATCH || vt_ == VT_UNKNOWN; }
    bool isMissing() const { return vt_ == VT_ERROR && n_.i == DISP_E_PARAMNOTFOUND; }

    // The value an out argument refers to (the variant itself when it is no reference).
    Variant& deref() { return ref_ && isByRef() ? *ref_ : *this; }
    const Variant& deref() const { return ref_ && isByRef() ? *ref_ : *this; }

    // Raw access for the tag held; other tags give 0 / empty.
    int64_t rawInt() const { return n_.i; }
    uint64_t rawUInt() const { return n_.u; }
    double rawDouble() const { return n_.d; }
    const std::string& rawString() const { return s_; }
    const DispatchRef& rawObject() const { return obj_; }
    const std::vector<uint8_t>& rawBytes() const { return bytes_; }
    const std::vector<Variant>& rawItems() const { return items_; }
    std::vector<Variant>& rawItems() { return items_; }
    // Extents of an array of more than one dimension; empty for one dimension.
    const std::vector<uint32_t>& rawExtents() const { return extents_; }

    // Conversion to another tag with the automation rules: numbers convert with a range
    // check (DISP_E_OVERFLOW) and reals round to even; text parses (DISP_E_TYPEMISMATCH
    // when it is no number); booleans are -1 / 0 and write as "-1" / "0"; empty is 0, ""
    // or false; null converts to nothing but itself; an object converts to a value
    // through its default member (DISPID_VALUE). References are followed. Dates read
    // and write as "YYYY-MM-DD HH:MM:SS"; VT_INT and VT_UINT come out as VT_I4 / VT_UI4.
    HResult changeType(VarType to, Variant& out) const;

    // Lenient reads: the converted value, or def when the conversion fails.
    bool toBool(bool def = false) const;
    int32_t toInt32(int32_t def = 0) const;
    int64_t toInt64(int64_t def = 0) const;
    double toDouble(double def = 0) const;
    std::string toString(std::string_view def = {}) const;
    DispatchRef toObject() const;  // null unless an object reference

    // Same tag and value (objects compare by identity; references are followed).
    bool operator==(const Variant& o) const;

    // "VT_I4 42" and the like, for logs and test messages.
    std::string debugString() const;

private:
    VarType vt_ = VT_EMPTY;
    union {
        int64_t i;
        uint64_t u;
        double d;
    } n_{0};
    std::string s_;
    DispatchRef obj_;
    std::vector<uint8_t> bytes_;
    std::vector<Variant> items_;
    std::vector<uint32_t> extents_;
    Variant* ref_ = nullptr;
};

// Name of a tag ("VT_I4", "VT_ARRAY|VT_UI1").
std::string varTypeName(VarType vt);

} // namespace plat
