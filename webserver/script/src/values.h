#pragma once
// Value rules of the language: conversions, operators and the text forms.
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"
#include "plat/com/variant.h"
#include "script/script.h"

namespace ndxscript {

enum Err {
    kInvalidCall = 5,
    kOverflow = 6,
    kOutOfMemory = 7,
    kSubscript = 9,
    kFixedArray = 10,
    kDivZero = 11,
    kTypeMismatch = 13,
    kInvalidNull = 94,
    kCantCreate = 429,
    kObjectRequired = 424,
    kNoMember = 438,
    kWrongArgs = 450,
    kUndefined = 500,
    kBudget = 1999,
};
std::string ErrorText(int number);

// Raises kOutOfMemory when a text of size would exceed the running script's text limit.
void CheckTextSize(size_t size);
// The limit CheckTextSize applies on this thread; returns the previous one.
size_t SetTextLimit(size_t limit);

// Reads an object's default value (objects only; other values unchanged).
plat::Variant Deref(const plat::Variant& v);

bool IsNumericValue(const plat::Variant& v);  // number, boolean, date or empty
bool ParseNumberText(std::string_view s, double* out);
bool ParseDateText(std::string_view s, double* out);
std::string FormatDouble(double d);
std::string FormatDate(double d);

double ToDouble(const plat::Variant& v);   // raises on Null / non-numeric text
int32_t ToLong(const plat::Variant& v);    // rounded to even, range checked
int16_t ToInteger(const plat::Variant& v);
bool ToBool(const plat::Variant& v);
std::string ToStr(const plat::Variant& v);  // raises on Null
double ToDate(const plat::Variant& v);
double RoundEven(double d);

plat::Variant Binary(Op op, const plat::Variant& a, const plat::Variant& b);
plat::Variant Unary(Op op, const plat::Variant& a);
// Comparison for Select Case and tests; Null when either side is Null.
plat::Variant Compare(Op op, const plat::Variant& a, const plat::Variant& b);

std::string TypeNameOf(const plat::Variant& v);

// Arrays of one or more dimensions: the element count of each dimension, a new array of
// Empty elements, the position of an element (raises 9 for a wrong index or rank), and a
// copy that keeps the elements a "ReDim Preserve" keeps (only the last dimension may change).
std::vector<uint32_t> ArrayExtents(const plat::Variant& arr);
plat::Variant NewArray(const std::vector<uint32_t>& extents);
size_t ElementOffset(const plat::Variant& arr, const std::vector<plat::Variant>& index);
plat::Variant Preserved(const plat::Variant& arr, const std::vector<uint32_t>& extents);

double MakeDate(int y, int m, int d, int hh, int mm, int ss);

} // namespace ndxscript
