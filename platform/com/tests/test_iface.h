#pragma once
// Interfaces shared by the tests, the test server, the test client and the test component.
#include <string>
#include <vector>

#include "plat/com.h"

namespace comtest {

using plat::DispatchRef;
using plat::HResult;
using plat::OleDate;
using plat::Variant;
using plat::VariantBool;

constexpr const char* kServerProgId = "NdxTest.Server";
constexpr const char* kServerClsid = "{6B1F0D7E-3C52-4E0B-9A41-2D8E5F7C1A90}";
constexpr const char* kSingleProgId = "NdxTest.Single";
constexpr const char* kSingleClsid = "{7C2A1E8F-4D63-4F1C-8B52-3E9F6A8D2B01}";
constexpr const char* kServerAppId = "{0D3C4B2A-1F0E-4D9C-8B7A-6E5D4C3B2A19}";
constexpr const char* kComponentProgId = "NdxTest.Component";
constexpr const char* kComponentClsid = "{A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D}";
constexpr const char* kComponentClsid2 = "{B2C3D4E5-F6A7-4B8C-9D0E-1F2A3B4C5D6E}";

// A child object handed out by the server.
class ITestChild : public plat::Dispatch {
public:
    virtual HResult get_Value(int32_t* pVal) = 0;
    virtual HResult put_Value(int32_t nVal) = 0;
    virtual HResult Describe(std::string* pText) = 0;
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::propGet<&ITestChild::get_Value>(1, "Value"),
            plat::propPut<&ITestChild::put_Value>(1, "Value"),
            plat::method<&ITestChild::Describe>(2, "Describe"),
        };
        return table;
    }
};

// What a client hands the server to be called back.
class ICallback : public plat::Dispatch {
public:
    virtual HResult Notify(const std::string& sText, std::string* pRet) = 0;
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::method<&ICallback::Notify>(1, "Notify"),
        };
        return table;
    }
};

// The pictures of ITestObject::ShowFrames's child, 0x00RRGGBB; the child lies at
// kFrameRect of its parent's client area.
constexpr uint32_t kFrameColours[] = {0xC03020, 0x20A040, 0x3050D0, 0xE0C010};
constexpr int kFrameRect[4] = {10, 10, 74, 58};

class ITestObject : public plat::Dispatch {
public:
    virtual HResult Echo(const Variant& v, Variant* pRet) = 0;
    virtual HResult Add(int32_t a, int32_t b, int32_t* pRet) = 0;
    virtual HResult GetTimeshiftPosition(int64_t* lpEarliest, int64_t* lpLatest, int64_t* lpCurrent,
                                         int64_t* lpStop) = 0;
    virtual HResult GetDeinterlaceModes(Variant* pArray) = 0;
    virtual HResult Swap(std::string& a, std::string& b) = 0;
    virtual HResult GetChild(int32_t nValue, DispatchRef* ppChild) = 0;
    virtual HResult CallBack(DispatchRef pCallback, const std::string& sText, std::string* pRet) = 0;
    virtual HResult GetPid(int32_t* pRet) = 0;
    virtual HResult OnMainThread(VariantBool* pRet) = 0;
    virtual HResult Hang(const std::string& sEvent) = 0;
    virtual HResult Fail(int32_t hr, const std::string& sText) = 0;
    virtual HResult Typed(bool b, int8_t c, uint8_t uc, int16_t s, uint16_t us, uint32_t ul,
                          uint64_t ull, float f, OleDate d, VariantBool vb, std::string* pRet) = 0;
    virtual HResult get_Name(std::string* pRet) = 0;
    virtual HResult put_Name(const std::string& s) = 0;
    virtual HResult GetShort(int32_t nTuner, int16_t* pRet) = 0;
    // Posts WM_USER + 2 and sends WM_USER + 1 to the window, then calls the callback.
    virtual HResult Poke(int32_t hWnd, DispatchRef pCallback, std::string* pRet) = 0;
    // Posts WM_USER + 2 and a key (WM_KEYDOWN 'K') to the window, then shows a child window
    // in it (a remote child) and publishes that many pictures of it, each in the next of
    // kFrameColours. With wait set each waits until the window's WM_USER + 3 (sent) answers
    // that the window painted it; the result is the last answer (how many it painted).
    virtual HResult ShowFrames(int32_t hWnd, int32_t nFrames, VariantBool bWait, int32_t* pRet) = 0;
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::method<&ITestObject::Echo>(1, "Echo"),
            plat::method<&ITestObject::Add>(2, "Add"),
            plat::method<&ITestObject::GetTimeshiftPosition>(3, "GetTimeshiftPosition"),
            plat::method<&ITestObject::GetDeinterlaceModes>(4, "GetDeinterlaceModes"),
            plat::method<&ITestObject::Swap>(5, "Swap"),
            plat::method<&ITestObject::GetChild>(6, "GetChild"),
            plat::method<&ITestObject::CallBack>(7, "CallBack"),
            plat::method<&ITestObject::GetPid>(8, "GetPid"),
            plat::method<&ITestObject::OnMainThread>(9, "OnMainThread"),
            plat::method<&ITestObject::Hang>(10, "Hang"),
            plat::method<&ITestObject::Fail>(11, "Fail"),
            plat::method<&ITestObject::Typed>(12, "Typed"),
            plat::propGet<&ITestObject::get_Name>(13, "Name"),
            plat::propPut<&ITestObject::put_Name>(13, "Name"),
            plat::method<&ITestObject::GetShort>(14, "GetShort"),
            plat::method<&ITestObject::Poke>(15, "Poke"),
            plat::method<&ITestObject::ShowFrames>(16, "ShowFrames"),
        };
        return table;
    }
};

// The test component's class (in-process).
class ICalc : public plat::Dispatch {
public:
    virtual HResult Add(int32_t a, int32_t b, int32_t* pRet) = 0;
    virtual HResult get_Name(std::string* pRet) = 0;
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::method<&ICalc::Add>(1, "Add"),
            plat::propGet<&ICalc::get_Name>(2, "Name"),
        };
        return table;
    }
};

} // namespace comtest
