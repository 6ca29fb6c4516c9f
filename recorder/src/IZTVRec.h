/*
 * Defines what a caller can ask of the recording service, apart from how it is done. A method
 * returns an HResult for the call itself and writes the operation's result through pRet, its last
 * parameter; further output, such as the object from GetTV, comes back through other pointers.
 * Adding a method takes four matching steps: an id in ztvrec_ids.h, a declaration here, a row in
 * dispatchTable and an override in CZTVRecDlgAutoProxy.
 */
#pragma once
// IZTVRec, the recording service's automation interface: dispatch ids 1 to 23, every
// result a 16-bit integer.
#include <cstdint>
#include <string>

#include "plat/com/binding.h"
#include "recorder/ztvrec_ids.h"

class IZTVRec : public plat::Dispatch {
public:
    using HResult = plat::HResult;
    using Str = const std::string&;

    virtual HResult Start(int32_t lIndex, int16_t* pRet) = 0;
    virtual HResult Stop(int32_t lIndex, int16_t* pRet) = 0;
    virtual HResult Cancel(int32_t lIndex, Str sID, int16_t* pRet) = 0;
    virtual HResult Update(int32_t lIndex, int16_t* pRet) = 0;
    // EScheduleState in RecDefs.h lists the values, with 0 as ssUnknown; the proxy also answers 0
    // when it has no dialog.
    virtual HResult GetState(int32_t lIndex, Str sID, int16_t* pRet) = 0;
    virtual HResult SetPVRNotify(plat::DispatchRef pUnk, int16_t* pRet) = 0;
    virtual HResult GetTV(int32_t lIndex, plat::DispatchRef* pDisp, int16_t* pRet) = 0;
    virtual HResult FreeTV(int32_t lIndex, int16_t* pRet) = 0;
    virtual HResult StartRecording(int32_t lIndex, plat::DispatchRef pUnk, plat::OleDate dtDate,
                                   std::string* sFileName, int16_t* pRet) = 0;
    virtual HResult StopRecording(int32_t lIndex, int16_t* pRet) = 0;
    virtual HResult GetRunningTV(int32_t lIndex, plat::DispatchRef* pDisp, int16_t* pRet) = 0;
    // bForce stays a VariantBool so that the implementation sees the raw number; the proxy forces
    // only on -1.
    virtual HResult Close(plat::VariantBool bForce, int16_t* pRet) = 0;
    virtual HResult CheckFreeTV(int32_t lIndex, int16_t* pRet) = 0;
    virtual HResult ChannelsChanged(int16_t* pRet) = 0;
    virtual HResult DrawOnScreen(int32_t lIndex, int32_t hDC, int32_t x, int32_t y, int32_t w,
                                 int32_t h, int32_t nAlpha, int16_t* pRet) = 0;
    virtual HResult GoForward(int32_t lIndex, int32_t lGap, int16_t* pRet) = 0;
    virtual HResult GoBackward(int32_t lIndex, int32_t lGap, int16_t* pRet) = 0;
    virtual HResult CancelSeries(int32_t lIndex, Str sID, int16_t* pRet) = 0;
    virtual HResult UpdateSeries(int32_t lIndex, int16_t* pRet) = 0;
    virtual HResult CanClose(plat::VariantBool* pBool, int16_t* pRet) = 0;
    virtual HResult UpdateSchedule(int32_t lIndex, Str sID, int16_t* pRet) = 0;
    virtual HResult SetTVParent(int32_t lIndex, int32_t hPar, int16_t* pRet) = 0;
    virtual HResult EnableTrace(plat::VariantBool bSet, int16_t* pRet) = 0;

    static const plat::DispatchTable& dispatchTable();
};
