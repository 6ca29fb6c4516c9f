// Conversions and operators over automation values, with the language's rules for Empty,
// Null, booleans, integer widths and text.
#include "values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "plat/com/binding.h"

namespace ndxscript {

// Does not return: control leaves through a thrown RunError, so callers put it at the end of a
// switch case or a value-returning function with no return after it. This form takes its
// description from ErrorText; the other one lets the caller supply the text.
void Raise(int number) { throw RunError{number, ErrorText(number)}; }
void Raise(int number, std::string description) { throw RunError{number, std::move(description)}; }

// A number without a case still raises; its message is then the generic one. A new error number
// therefore needs a case here unless its callers pass their own description.
std::string ErrorText(int number) {
    switch (number) {
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "This array is fixed or temporarily locked";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 91: return "Object variable not set";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 429: return "ActiveX component can't create object";
    case 438: return "Object doesn't support this property or method";
    case 450: return "Wrong number of arguments or invalid property assignment";
    case 451: return "Object not a collection";
    case 457: return "This key is already associated with an element of this collection";
    case 500: return "Variable is undefined";
    case 1999: return "The page ran out of its time or statement budget";
    case 32811: return "Element not found";
    default: return "Unknown runtime error";
    }
}

namespace {
// Held per thread, so lowering the limit on one thread leaves scripts on other threads with their
// own.
thread_local size_t t_textLimit = kMaxText;
}

// A size equal to the limit passes. Call it with the size about to be built, before allocating, so
// that an oversized text ends as a script error and not as a real allocation.
void CheckTextSize(size_t size) {
    if (size > t_textLimit) Raise(kOutOfMemory);
}

// Returns the previous limit, which the caller needs in order to put it back afterwards.
size_t SetTextLimit(size_t limit) {
    return std::exchange(t_textLimit, limit);
}

// Turns an object into its default value by invoking DISPID_VALUE with no arguments; other values
// come back as they are once references are followed. Just one level is resolved: a default value
// that is itself an object raises 438, as does a failed call. An object variable holding no object
// raises 91.
plat::Variant Deref(const plat::Variant& in) {
    const plat::Variant& v = in.deref();
    if (!v.isObject()) return v;
    plat::Dispatch* obj = v.rawObject().get();
    if (!obj) Raise(91);
    plat::Variant r;
    plat::HResult hr = obj->invoke(plat::DISPID_VALUE, plat::InvokeKind::PropertyGet | plat::InvokeKind::Method, {}, &r);
    if (plat::failed(hr)) Raise(438);
    if (r.isObject()) Raise(438);
    return r;
}

namespace {
// The value itself, or its object's default value kept in holder: avoids a copy per operand.
const plat::Variant& Val(const plat::Variant& in, plat::Variant& holder) {
    // The result refers either to the caller's value or to holder, so both must outlive its use.
    // An operator with two operands needs two holders, or the second object's value would
    // overwrite the first.
    const plat::Variant& v = in.deref();
    if (!v.isObject()) return v;
    holder = Deref(v);
    return holder;
}

// The order matters: operators take the larger rank of two operands as the rank of the result, and
// tests such as "at most RLong" select exact integer arithmetic.
enum Rank { RInt = 0, RLong = 1, RDouble = 2, RDate = 3, RString = 4, RNull = 5 };

// Integers are ranked by the range they need. An unsigned 16-bit value can exceed 32767 and so
// counts as RLong; unsigned 32-bit and all 64-bit values can exceed a Long and so count as
// RDouble. Arrays, objects and error values have no rank and raise a type mismatch.
Rank RankOf(const plat::Variant& v) {
    switch (v.type()) {
    case plat::VT_EMPTY:
    case plat::VT_BOOL:
    case plat::VT_I1:
    case plat::VT_UI1:
    case plat::VT_I2: return RInt;
    case plat::VT_UI2:
    case plat::VT_I4:
    case plat::VT_INT: return RLong;
    case plat::VT_DATE: return RDate;
    case plat::VT_BSTR: return RString;
    case plat::VT_NULL: return RNull;
    case plat::VT_R4:
    case plat::VT_R8:
    case plat::VT_I8:
    case plat::VT_UI4:
    case plat::VT_UI8:
    case plat::VT_UINT: return RDouble;
    default: Raise(kTypeMismatch);
    }
}

// Meant for values already ranked RInt or RLong. Empty is answered first because it carries no
// number to read, and it counts as 0.
int64_t IntOf(const plat::Variant& v) {
    if (v.type() == plat::VT_EMPTY) return 0;
    return v.rawInt();
}

// Picks the narrowest type that holds the result without going below the rank. At RInt, 32767 + 1
// becomes the Long 32768; at RLong, 2147483647 + 1 becomes a Double. A Long result of 5 stays a
// Long and is not narrowed to an Integer.
plat::Variant IntResult(int64_t r, Rank rank) {
    if (rank == RInt && r >= -32768 && r <= 32767) return plat::Variant(int16_t(r));
    if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
        return plat::Variant(int32_t(r));
    return plat::Variant(double(r));
}

bool IsText(const plat::Variant& v) { return v.type() == plat::VT_BSTR; }
} // namespace

// Goes by the stored type alone, so text that spells a number gives false. References and objects
// are not resolved here either.
bool IsNumericValue(const plat::Variant& v) {
    switch (v.type()) {
    case plat::VT_EMPTY:
    case plat::VT_BOOL:
    case plat::VT_I1:
    case plat::VT_UI1:
    case plat::VT_I2:
    case plat::VT_UI2:
    case plat::VT_I4:
    case plat::VT_UI4:
    case plat::VT_I8:
    case plat::VT_UI8:
    case plat::VT_INT:
    case plat::VT_UINT:
    case plat::VT_R4:
    case plat::VT_R8:
    case plat::VT_DATE: return true;
    default: return false;
    }
}

bool ParseNumberText(std::string_view s, double* out) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // Blank text is not zero: it fails here, and the conversions that rely on this raise a type
    // mismatch unless another reading of the text succeeds.
    if (s.empty()) return false;
    // Up to eight hex digits are accepted, since index 9 is the last one allowed after the
    // two-character prefix. Values of at most four significant digits wrap as 16-bit and larger
    // ones as 32-bit: &HFFFF gives -1, &H10000 gives 65536 and &HFFFFFFFF gives -1.
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'h' || s[1] == 'H')) {
        uint64_t v = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(s[i])) || i > 9) return false;
            v = v * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(s[i]))
                                      ? s[i] - '0'
                                      : std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10);
        }
        *out = v <= 0xFFFF ? double(int16_t(uint16_t(v))) : double(int32_t(uint32_t(v)));
        return true;
    }
    // This filter runs before strtod because strtod also takes "inf", "nan" and "0x" forms, which
    // are not numbers in the language. At least one digit is required, so "." or "-" alone fails.
    bool digit = false;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
    }
    if (!digit) return false;
    std::string t(s);
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    // The whole text must be consumed, which rejects "1-2" although its characters pass the
    // filter. Text too large for a double, such as "1e999", comes back infinite and is rejected
    // too.
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// ---- dates ----

namespace {
// Counts days from 1970-01-01 in the Gregorian calendar. Years are taken to start in March, so the
// leap day falls at the end of the year and needs no special case; January and February thus
// belong to the year before. For 1970-01-01 that gives year 1969, day-of-year 306, and 584388 +
// 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to land in the
    // right 400-year era and keep yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
// The inverse of DaysFromCivil, using the same March-based year: mp is 0 for March and 11 for
// February, and the year goes up by one again for January and February. The two share the offset
// 719468 and must change together.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}
constexpr int64_t kOleEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01
} // namespace

double MakeDate(int y, int m, int d, int hh, int mm, int ss) {
    // Month overflow (DateAdd) folds into the year.
    int64_t mi = int64_t(y) * 12 + (m - 1);
    // Rounds down for negative totals as well, so the month left over stays within 1 to 12. Month
    // 13 of 2023 becomes January 2024, and month 0 of 2024 becomes December 2023.
    int64_t yy = mi >= 0 ? mi / 12 : (mi - 11) / 12;
    int mo = int(mi - yy * 12) + 1;
    // The day is added to the first of the month as a plain count, so it may lie outside the
    // month: day 31 of February 2024 gives 2 March. Callers that want strict days must check them
    // beforehand.
    int64_t days = DaysFromCivil(yy, unsigned(mo), 1) + (d - 1) - kOleEpochDays;
    double t = (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
    return double(days) + t;
}

DateParts SplitDate(double v) {
    double whole = std::floor(v);
    double frac = v - whole;
    if (v < 0) {  // negative dates keep the time as a positive fraction
        whole = std::ceil(v);
        frac = whole - v;
    }
    // The time is rounded to whole seconds, because a binary fraction seldom hits a second
    // exactly; truncating could show 5:59:59 for 6:00:00.
    int64_t secs = std::llround(frac * 86400.0);
    // Rounding can reach a full 24 hours, which must carry into the next day number, away from
    // zero on the negative side: 1.999999 becomes day 2 at midnight, and -1.999999 becomes day -2.
    if (secs >= 86400) {
        secs -= 86400;
        whole += v < 0 ? -1 : 1;
    }
    DateParts p{};
    CivilFromDays(int64_t(whole) + kOleEpochDays, p.year, p.month, p.day);
    p.hour = int(secs / 3600);
    p.minute = int(secs / 60 % 60);
    p.second = int(secs % 60);
    int64_t wd = (int64_t(whole) + kOleEpochDays + 4) % 7;  // 1970-01-01 was a Thursday
    // The remainder of a negative number is negative in C++, and dates before 1970 get here that
    // way. Day 0, 1899-12-30, gives -1, then 6, and so weekday 7, a Saturday when Sunday is 1.
    if (wd < 0) wd += 7;
    p.weekday = int(wd) + 1;
    return p;
}

// Tries year-month-day, then month/day/year, each with an optional time, and last a time alone.
// Text that matches a date form but has a bad range or tail fails at once, without trying the
// later forms. out is written only on success.
bool ParseDateText(std::string_view s, double* out) {
    std::string t(s);
    int a = 0, b = 0, c = 0, h = 0, mi = 0, sec = 0, n = 0;
    char ampm[3] = {};
    // Reads what follows the date into h, mi and sec. Nothing left means midnight; otherwise hours
    // and minutes are required, while seconds and am/pm are optional. It resets the three values
    // first, since they are shared by all the forms.
    auto hasTime = [&](const char* rest) -> bool {
        h = mi = sec = 0;
        ampm[0] = 0;
        int k = 0;
        while (*rest == ' ') ++rest;
        if (!*rest) return true;
        if (std::sscanf(rest, "%d:%d%n", &h, &mi, &k) < 2) return false;
        rest += k;
        if (*rest == ':') {
            if (std::sscanf(rest, ":%d%n", &sec, &k) < 1) return false;
            rest += k;
        }
        while (*rest == ' ') ++rest;
        if (*rest) {
            std::string ap = Lower(rest);
            // Noon and midnight are the special cases: 12 pm stays 12 and 12 am becomes 0, while 1
            // pm becomes 13.
            if (ap == "pm" && h < 12) h += 12;
            else if (ap == "am" && h == 12) h = 0;
            else if (ap != "am" && ap != "pm") return false;
        }
        return h >= 0 && h < 24 && mi >= 0 && mi < 60 && sec >= 0 && sec < 60;
    };
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    if (std::sscanf(t.c_str(), "%d-%d-%d%n", &a, &b, &c, &n) == 3 && n > 0) {
        if (!hasTime(t.c_str() + n) || b < 1 || b > 12 || c < 1 || c > 31) return false;
        *out = MakeDate(a, b, c, h, mi, sec);
        return true;
    }
    if (std::sscanf(t.c_str(), "%d/%d/%d%n", &a, &b, &c, &n) == 3 && n > 0) {
        if (!hasTime(t.c_str() + n) || a < 1 || a > 12 || b < 1 || b > 31) return false;
        // Two-digit years pivot at 30: 29 means 2029 and 30 means 1930.
        if (c < 100) c += c < 30 ? 2000 : 1900;
        *out = MakeDate(c, a, b, h, mi, sec);
        return true;
    }
    // The colon test comes first because hasTime accepts blank text as midnight; without it, an
    // empty text would parse as a date.
    if (t.find(':') != std::string::npos && hasTime(t.c_str())) {
        *out = (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
        return true;
    }
    return false;
}

std::string FormatDouble(double d) {
    // Catches negative zero too, which the format below would print as "-0".
    if (d == 0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 prints as 0.3. From
    // 1E+15 upward the exponent form is used.
    std::snprintf(buf, sizeof buf, "%.15G", d);
    return buf;
}

std::string FormatDate(double d) {
    DateParts p = SplitDate(d);
    char buf[64];
    std::string out;
    // Day 0 stands for a time without a date. So 0.5 prints as "12:00:00 PM", 1 as "12/31/1899"
    // and 1.5 as both joined by a space, while 0 still prints its midnight time and not an empty
    // text.
    bool hasDate = std::floor(d) != 0 || d < 0;
    bool hasTime = p.hour || p.minute || p.second;
    if (hasDate) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
        out = buf;
    }
    if (hasTime || !hasDate) {
        int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// ---- conversions ----

double ToDouble(const plat::Variant& in) {
    plat::Variant holder;
    const plat::Variant& v = Val(in, holder);
    // Empty is 0, Null raises, and objects have already been replaced by their default value.
    // Signed and unsigned types are read through separate accessors so that large unsigned values
    // do not turn negative.
    switch (v.type()) {
    case plat::VT_EMPTY: return 0;
    case plat::VT_NULL: Raise(kInvalidNull);
    case plat::VT_BOOL:
    case plat::VT_I1:
    case plat::VT_I2:
    case plat::VT_I4:
    case plat::VT_I8:
    case plat::VT_INT: return double(v.rawInt());
    case plat::VT_UI1:
    case plat::VT_UI2:
    case plat::VT_UI4:
    case plat::VT_UI8:
    case plat::VT_UINT: return double(v.rawUInt());
    case plat::VT_R4:
    case plat::VT_R8:
    case plat::VT_DATE: return v.rawDouble();
    case plat::VT_BSTR: {
        double d = 0;
        // A number is tried first, then a date, so text such as "12:00" also converts, here to 0.5
        // of a day.
        if (ParseNumberText(v.rawString(), &d)) return d;
        if (ParseDateText(v.rawString(), &d)) return d;
        Raise(kTypeMismatch);
    }
    default: Raise(kTypeMismatch);
    }
}

double RoundEven(double d) { return std::nearbyint(d); }  // the default mode rounds half to even

int32_t ToLong(const plat::Variant& v) {
    double d = RoundEven(ToDouble(v));
    // The range is tested after rounding: 2147483647.4 still fits, while 2147483647.5 rounds up
    // and overflows. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The cast
    // needs this test, as converting an out-of-range double is undefined in C++.
    if (d < -2147483648.0 || d > 2147483647.0) Raise(kOverflow);
    return int32_t(d);
}

int16_t ToInteger(const plat::Variant& v) {
    double d = RoundEven(ToDouble(v));
    if (d < -32768 || d > 32767) Raise(kOverflow);
    return int16_t(d);
}

bool ToBool(const plat::Variant& in) {
    plat::Variant holder;
    const plat::Variant& v = Val(in, holder);
    // The words are recognised in any letter case. Other text has to convert as a number or date,
    // so "0" is false and "yes" raises a type mismatch.
    if (v.type() == plat::VT_BSTR) {
        std::string l = Lower(v.rawString());
        if (l == "true" || l == "#true#") return true;
        if (l == "false" || l == "#false#") return false;
    }
    return ToDouble(v) != 0;
}

// The strict conversion: Null, arrays and error values raise. ToText is the lenient one for
// callers that must not fail on a value.
std::string ToStr(const plat::Variant& in) {
    plat::Variant holder;
    const plat::Variant& v = Val(in, holder);
    switch (v.type()) {
    case plat::VT_EMPTY: return {};
    case plat::VT_NULL: Raise(kInvalidNull);
    case plat::VT_BOOL: return v.rawInt() ? "True" : "False";
    case plat::VT_BSTR: return v.rawString();
    case plat::VT_DATE: return FormatDate(v.rawDouble());
    case plat::VT_R4:
    case plat::VT_R8: return FormatDouble(v.rawDouble());
    case plat::VT_UI1:
    case plat::VT_UI2:
    case plat::VT_UI4:
    case plat::VT_UI8:
    case plat::VT_UINT: return std::to_string(v.rawUInt());
    case plat::VT_I1:
    case plat::VT_I2:
    case plat::VT_I4:
    case plat::VT_I8:
    case plat::VT_INT: return std::to_string(v.rawInt());
    default: Raise(kTypeMismatch);
    }
}

// Turns Null and values that cannot convert into an empty text. Only RunError is absorbed; other
// exceptions still reach the caller.
std::string ToText(const plat::Variant& v) {
    try {
        if (v.deref().isNull()) return {};
        return ToStr(v);
    } catch (const RunError&) {
        return {};
    }
}

double ToDate(const plat::Variant& in) {
    plat::Variant v = Deref(in);
    if (v.type() == plat::VT_BSTR) {
        double d = 0;
        // A date in text, or a number in text counted as days ("1" is 12/31/1899).
        if (ParseDateText(v.rawString(), &d) || ParseNumberText(v.rawString(), &d)) return d;
        Raise(kTypeMismatch);
    }
    return ToDouble(v);
}

std::string TypeNameOf(const plat::Variant& in) {
    // References are followed, but an object's default value is not fetched, so naming a type runs
    // no object code.
    const plat::Variant& v = in.deref();
    if (v.isArray()) return "Variant()";
    // The names follow the ranks used in arithmetic: integers too wide for a Long are reported as
    // Double.
    switch (v.type()) {
    case plat::VT_EMPTY: return "Empty";
    case plat::VT_NULL: return "Null";
    case plat::VT_BOOL: return "Boolean";
    case plat::VT_UI1: return "Byte";
    case plat::VT_I1:
    case plat::VT_I2: return "Integer";
    case plat::VT_I4:
    case plat::VT_UI2:
    case plat::VT_INT: return "Long";
    case plat::VT_R4: return "Single";
    case plat::VT_R8:
    case plat::VT_I8:
    case plat::VT_UI4:
    case plat::VT_UI8:
    case plat::VT_UINT: return "Double";
    case plat::VT_DATE: return "Date";
    case plat::VT_BSTR: return "String";
    case plat::VT_DISPATCH:
    case plat::VT_UNKNOWN: return v.rawObject() ? "Object" : "Nothing";
    case plat::VT_ERROR: return "Error";
    default: return "Unknown";
    }
}

// ---- arrays ----

namespace {
constexpr size_t kMaxElements = 10'000'000;
}

// An array without recorded extents counts as one-dimensional, with its length taken from the byte
// or item storage, whichever its type uses.
std::vector<uint32_t> ArrayExtents(const plat::Variant& arr) {
    if (!arr.rawExtents().empty()) return arr.rawExtents();
    const bool bytes = arr.type() == (plat::VT_ARRAY | plat::VT_UI1) || arr.type() == (plat::VT_ARRAY | plat::VT_I1);
    return {uint32_t(bytes ? arr.rawBytes().size() : arr.rawItems().size())};
}

plat::Variant NewArray(const std::vector<uint32_t>& extents) {
    size_t total = 1;
    for (uint32_t e : extents) {
        // Dividing the cap avoids overflow in the product. For 4000 by 4000, 4000 is more than
        // 10,000,000 / 4000 = 2500, so it raises before multiplying. A zero extent is skipped to
        // avoid dividing by zero and makes the array empty.
        if (e != 0 && total > kMaxElements / e) Raise(kOutOfMemory);
        total *= e;
    }
    if (total > kMaxElements) Raise(kOutOfMemory);
    return plat::Variant::array(std::vector<plat::Variant>(total), extents);
}

// Maps indexes to a position with the first index running fastest. With extents 3 and 4, index (2,
// 1) gives 2 + 1 * 3 = 5. Indexes start at 0 and go through ToLong, so text and fractions are
// converted and rounded.
size_t ElementOffset(const plat::Variant& arr, const std::vector<plat::Variant>& index) {
    const std::vector<uint32_t> ext = ArrayExtents(arr);
    if (index.size() != ext.size()) Raise(kSubscript);
    size_t off = 0, stride = 1;
    for (size_t d = 0; d < ext.size(); ++d) {
        const int32_t i = ToLong(index[d]);
        if (i < 0 || uint32_t(i) >= ext[d]) Raise(kSubscript);
        off += size_t(i) * stride;
        stride *= ext[d];
    }
    // Guards the storage itself, in case the recorded extents cover more than the items present.
    if (off >= arr.rawItems().size()) Raise(kSubscript);
    return off;
}

plat::Variant Preserved(const plat::Variant& arr, const std::vector<uint32_t>& extents) {
    const std::vector<uint32_t> old = ArrayExtents(arr);
    if (old.size() != extents.size()) Raise(kSubscript);
    // Only the last dimension may change; a different earlier one would alter the strides and move
    // the old elements. Going from 2 by 3 to 2 by 5 keeps the first six items in place.
    for (size_t d = 0; d + 1 < old.size(); ++d)
        if (old[d] != extents[d]) Raise(kSubscript);
    plat::Variant out = NewArray(extents);
    // With the first index running fastest, changing the last dimension keeps a prefix.
    const auto& from = arr.rawItems();
    auto& to = out.rawItems();
    for (size_t i = 0; i < std::min(from.size(), to.size()); ++i) to[i] = from[i];
    return out;
}

// ---- operators ----

namespace {
// Operand of arithmetic: text becomes a Double; other values keep their type.
plat::Variant Numeric(const plat::Variant& in) {
    plat::Variant v = Deref(in);
    if (v.type() == plat::VT_BSTR) return plat::Variant(ToDouble(v));
    if (v.isArray() || v.type() == plat::VT_ERROR) Raise(kTypeMismatch);
    return v;
}

// Returns -1, 0 or 1. Both operands must already be free of references, objects, Null and arrays,
// which Compare sees to. Text is compared byte by byte, so case counts and "B" sorts before "a".
int CompareValues(const plat::Variant& a, const plat::Variant& b) {
    bool at = IsText(a), bt = IsText(b);
    if (at && bt) {
        int c = a.rawString().compare(b.rawString());
        return c < 0 ? -1 : c > 0;
    }
    if (at || bt) {
        const plat::Variant& other = at ? b : a;
        // Empty behaves as an empty text next to text, and as 0 next to a number.
        if (other.isEmpty()) {
            const std::string& s = at ? a.rawString() : b.rawString();
            int c = at ? (s.empty() ? 0 : 1) : (s.empty() ? 0 : -1);
            return c;
        }
        // No conversion is tried between the two kinds, so 5 and "5" are not equal.
        return at ? 1 : -1;  // a number sorts before any text
    }
    double x = ToDouble(a), y = ToDouble(b);
    return x < y ? -1 : x > y;
}
} // namespace

plat::Variant Compare(Op op, const plat::Variant& ai, const plat::Variant& bi) {
    plat::Variant ha, hb;
    const plat::Variant& a = Val(ai, ha);
    const plat::Variant& b = Val(bi, hb);
    if (a.isNull() || b.isNull()) return plat::Variant::null();
    if (a.isArray() || b.isArray()) Raise(kTypeMismatch);
    int c = CompareValues(a, b);
    switch (op) {
    case Op::Eq: return plat::Variant(c == 0);
    case Op::Ne: return plat::Variant(c != 0);
    case Op::Lt: return plat::Variant(c < 0);
    case Op::Gt: return plat::Variant(c > 0);
    case Op::Le: return plat::Variant(c <= 0);
    default: return plat::Variant(c >= 0);
    }
}

plat::Variant Binary(Op op, const plat::Variant& ai, const plat::Variant& bi) {
    switch (op) {
    case Op::Is: {
        const plat::Variant& a = ai.deref();
        const plat::Variant& b = bi.deref();
        // Works on the references themselves, before any default value is fetched. Two variables
        // that both hold no object compare as the same.
        if (!a.isObject() || !b.isObject()) Raise(kObjectRequired);
        return plat::Variant(a.rawObject().get() == b.rawObject().get());
    }
    case Op::Concat: {
        plat::Variant ha, hb;
        const plat::Variant& a = Val(ai, ha);
        const plat::Variant& b = Val(bi, hb);
        // A single Null joins as an empty text; only two of them give Null.
        if (a.isNull() && b.isNull()) return plat::Variant::null();
        // Checked before copying: a runaway loop fails without copying its big texts.
        auto textSize = [](const plat::Variant& v) { return v.type() == plat::VT_BSTR ? v.rawString().size() : 0; };
        CheckTextSize(textSize(a) + textSize(b));
        if (a.type() == plat::VT_BSTR && b.type() == plat::VT_BSTR) {
            std::string s;
            s.reserve(a.rawString().size() + b.rawString().size());
            s += a.rawString();
            s += b.rawString();
            return plat::Variant(std::move(s));
        }
        std::string s = a.isNull() ? std::string() : ToStr(a);
        std::string t = b.isNull() ? std::string() : ToStr(b);
        // The first check counted numbers and dates as 0 characters, so the size is checked again
        // once they are text.
        CheckTextSize(s.size() + t.size());
        s += t;
        return plat::Variant(std::move(s));
    }
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: return Compare(op, ai, bi);
    default: break;
    }
    plat::Variant ha, hb;
    const plat::Variant& a0 = Val(ai, ha);
    const plat::Variant& b0 = Val(bi, hb);
    if (op == Op::And || op == Op::Or || op == Op::Xor) {
        const plat::Variant& a = a0;
        const plat::Variant& b = b0;
        // A known side can settle the answer without the Null: False And Null is False, and True
        // Or Null is True. Xor depends on both sides and so stays Null.
        if (a.isNull() || b.isNull()) {
            const plat::Variant& other = a.isNull() ? b : a;
            if (other.isNull() || op == Op::Xor) return plat::Variant::null();
            bool ob = ToDouble(other) != 0;
            if (op == Op::And && !ob) return other.type() == plat::VT_BOOL ? plat::Variant(false) : plat::Variant(int16_t(0));
            if (op == Op::Or && ob && other.type() == plat::VT_BOOL) return plat::Variant(true);
            return plat::Variant::null();
        }
        // Two booleans keep a Boolean result; other pairs are combined bit by bit as Longs, so 5.5
        // And 3 rounds to 6 And 3 and gives 2.
        if (a.type() == plat::VT_BOOL && b.type() == plat::VT_BOOL) {
            bool x = a.rawInt() != 0, y = b.rawInt() != 0;
            return plat::Variant(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
        }
        int32_t x = ToLong(a), y = ToLong(b);
        int64_t r = op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y);
        Rank rk = std::max(IsText(a) ? RLong : RankOf(a), IsText(b) ? RLong : RankOf(b));
        return IntResult(r, rk >= RLong ? RLong : RInt);
    }
    if (a0.isNull() || b0.isNull()) return plat::Variant::null();
    // Two texts are joined, but text with a number is added: "1" + "2" is "12", while "1" + 2 is
    // 3.
    if (op == Op::Add && IsText(a0) && IsText(b0)) return plat::Variant(a0.rawString() + b0.rawString());
    if (op == Op::IntDiv || op == Op::Mod) {
        const plat::Variant& a = a0;
        const plat::Variant& b = b0;
        Rank rk = std::max(IsText(a) ? RLong : RankOf(a), IsText(b) ? RLong : RankOf(b));
        int64_t x = ToLong(a), y = ToLong(b);
        if (y == 0) Raise(kDivZero);
        int64_t r = op == Op::IntDiv ? x / y : x % y;
        return IntResult(r, rk == RInt ? RInt : RLong);
    }
    // Text operands become Doubles; others are used in place.
    plat::Variant na, nb;
    // Arrays and error values are passed to Numeric just so that it raises the type mismatch.
    if (IsText(a0) || a0.isArray() || a0.type() == plat::VT_ERROR) na = Numeric(a0);
    if (IsText(b0) || b0.isArray() || b0.type() == plat::VT_ERROR) nb = Numeric(b0);
    const plat::Variant& a = IsText(a0) ? na : a0;
    const plat::Variant& b = IsText(b0) ? nb : b0;
    if (op == Op::Div) {
        double y = ToDouble(b), x = ToDouble(a);
        // Zero divided by zero raises Overflow; other values divided by zero raise Division by
        // zero.
        if (y == 0) Raise(x == 0 ? kOverflow : kDivZero);
        return plat::Variant(x / y);
    }
    if (op == Op::Pow) {
        double r = std::pow(ToDouble(a), ToDouble(b));
        // A negative base with a fractional exponent has no real result and lands here; zero to a
        // negative power is infinite and raises Overflow below.
        if (std::isnan(r)) Raise(kInvalidCall);
        if (!std::isfinite(r)) Raise(kOverflow);
        return plat::Variant(r);
    }
    Rank ra = RankOf(a), rb = RankOf(b);
    // Exact in 64 bits: the largest product of two Longs is 2 to the 62nd, so nothing is lost
    // before IntResult picks the type.
    if (ra <= RLong && rb <= RLong) {
        int64_t x = IntOf(a), y = IntOf(b);
        int64_t r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        return IntResult(r, std::max(ra, rb));
    }
    double x = ToDouble(a), y = ToDouble(b);
    double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    if (!std::isfinite(r)) Raise(kOverflow);
    // A date plus or minus a number stays a date. Two dates subtracted give a plain number of
    // days, added they give a date, and products are plain numbers.
    if ((ra == RDate) != (rb == RDate) && op != Op::Mul) return plat::Variant(plat::OleDate{r});
    if (ra == RDate && rb == RDate && op == Op::Add) return plat::Variant(plat::OleDate{r});
    return plat::Variant(r);
}

plat::Variant Unary(Op op, const plat::Variant& in) {
    plat::Variant v = Deref(in);
    if (v.isNull()) return v;
    if (op == Op::Not) {
        if (v.type() == plat::VT_BOOL) return plat::Variant(v.rawInt() == 0);
        Rank rk = IsText(v) ? RLong : RankOf(v);
        // Flips the bits, so Not 5 is -6. Fractions are rounded to a Long first, and text counts
        // as a Long.
        return IntResult(~int64_t(ToLong(v)), rk >= RLong ? RLong : RInt);
    }
    v = Numeric(v);
    Rank rk = RankOf(v);
    // Negating the lowest value widens the type: -32768 as an Integer becomes the Long 32768, and
    // the lowest Long becomes a Double.
    if (rk <= RLong) return IntResult(-IntOf(v), rk);
    if (rk == RDate) return plat::Variant(plat::OleDate{-v.rawDouble()});
    return plat::Variant(-ToDouble(v));
}

} // namespace ndxscript
