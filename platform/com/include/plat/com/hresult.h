/*
 * Turns the outcomes of automation calls into signed 32-bit constants in which the top bit alone
 * separates failure from success. Callers branch on succeeded or failed first and compare with a
 * single constant only when the exact cause matters.
 */
#pragma once
// Status codes of automation calls. The values are the ones callers and peers compare
// against, so they keep their numbers.
#include <cstdint>
#include <string>

namespace plat {

using HResult = int32_t;

// The codes are written unsigned because they exceed the int32_t range; the cast keeps the bits
// and makes the value negative, so 0x80004005 becomes -2147467259.
constexpr HResult hresultOf(uint32_t v) { return static_cast<HResult>(v); }

constexpr HResult S_OK = 0;
// Counts as success, so a caller that needs a plain yes must compare with S_OK: DllCanUnloadNow
// answers S_FALSE while objects or locks remain, and succeeded would accept that.
constexpr HResult S_FALSE = 1;

constexpr HResult E_NOTIMPL = hresultOf(0x80004001);
constexpr HResult E_NOINTERFACE = hresultOf(0x80004002);
constexpr HResult E_POINTER = hresultOf(0x80004003);
constexpr HResult E_ABORT = hresultOf(0x80004004);
constexpr HResult E_FAIL = hresultOf(0x80004005);
constexpr HResult E_UNEXPECTED = hresultOf(0x8000FFFF);
// In the 0x8007 codes the low 16 bits hold a Win32 error number: 0x57 here below is 87, the
// invalid parameter error.
constexpr HResult E_ACCESSDENIED = hresultOf(0x80070005);
constexpr HResult E_OUTOFMEMORY = hresultOf(0x8007000E);
constexpr HResult E_INVALIDARG = hresultOf(0x80070057);

constexpr HResult DISP_E_UNKNOWNINTERFACE = hresultOf(0x80020001);
constexpr HResult DISP_E_MEMBERNOTFOUND = hresultOf(0x80020003);
constexpr HResult DISP_E_PARAMNOTFOUND = hresultOf(0x80020004);
constexpr HResult DISP_E_TYPEMISMATCH = hresultOf(0x80020005);
constexpr HResult DISP_E_UNKNOWNNAME = hresultOf(0x80020006);
constexpr HResult DISP_E_NONAMEDARGS = hresultOf(0x80020007);
constexpr HResult DISP_E_BADVARTYPE = hresultOf(0x80020008);
constexpr HResult DISP_E_EXCEPTION = hresultOf(0x80020009);
constexpr HResult DISP_E_OVERFLOW = hresultOf(0x8002000A);
constexpr HResult DISP_E_BADINDEX = hresultOf(0x8002000B);
constexpr HResult DISP_E_BADPARAMCOUNT = hresultOf(0x8002000E);
constexpr HResult DISP_E_PARAMNOTOPTIONAL = hresultOf(0x8002000F);

constexpr HResult CLASS_E_NOAGGREGATION = hresultOf(0x80040110);
constexpr HResult CLASS_E_CLASSNOTAVAILABLE = hresultOf(0x80040111);
constexpr HResult REGDB_E_CLASSNOTREG = hresultOf(0x80040154);
constexpr HResult CO_E_CLASSSTRING = hresultOf(0x800401F3);
constexpr HResult MK_E_UNAVAILABLE = hresultOf(0x800401E3);
constexpr HResult CO_E_OBJNOTCONNECTED = hresultOf(0x800401FD);
constexpr HResult CO_E_SERVER_EXEC_FAILURE = hresultOf(0x80080005);
constexpr HResult CO_E_APPNOTFOUND = hresultOf(0x800401F5);

// The upper half 0x8001 is the RPC facility, for trouble in carrying a call, whereas 0x8002 above
// is the dispatch facility.
constexpr HResult RPC_E_CALL_REJECTED = hresultOf(0x80010001);
constexpr HResult RPC_E_CALL_CANCELED = hresultOf(0x80010002);
constexpr HResult RPC_E_SERVER_DIED = hresultOf(0x80010007);
constexpr HResult RPC_E_DISCONNECTED = hresultOf(0x80010108);
constexpr HResult RPC_E_SERVERFAULT = hresultOf(0x80010105);
constexpr HResult RPC_E_WRONG_THREAD = hresultOf(0x8001010E);
constexpr HResult RPC_E_TIMEOUT = hresultOf(0x8001011F);

// Tests the sign, not equality with zero, so S_FALSE (1) passes; for every value exactly one of
// these two functions is true.
constexpr bool succeeded(HResult hr) { return hr >= 0; }
constexpr bool failed(HResult hr) { return hr < 0; }

// "E_FAIL", "DISP_E_TYPEMISMATCH", or "0x8xxxxxxx" for codes without a name.
std::string hresultName(HResult hr);

} // namespace plat
