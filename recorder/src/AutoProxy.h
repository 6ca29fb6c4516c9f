/*
 * Declares the object through which clients reach the recording service. AutoObject combines this
 * class with IZTVRec: the interface's table supplies ids and names, the overrides here supply the
 * behaviour. Several instances can exist at once, since main registers one as the running object
 * and CreateProxy makes a new one whenever it is called. They hold no state but the pointer to the
 * one dialog, so it makes no difference which instance a client reaches.
 */
#pragma once
// The service's automation object: IZTVRec by dispatch id, each call forwarded to the
// service window on the main thread.
#include "IZTVRec.h"

class CZTVRecDlg;

class CZTVRecDlgAutoProxy : public plat::AutoObject<CZTVRecDlgAutoProxy, IZTVRec> {
public:
    explicit CZTVRecDlgAutoProxy(CZTVRecDlg* pDlg);
    ~CZTVRecDlgAutoProxy() override;
    // Passes on the interface's own table, so a new method needs a row there and an override here
    // but no second table.
    static const plat::DispatchTable& dispatchTable() { return IZTVRec::dispatchTable(); }

    HResult Start(int32_t lIndex, int16_t* pRet) override;
    HResult Stop(int32_t lIndex, int16_t* pRet) override;
    HResult Cancel(int32_t lIndex, Str sID, int16_t* pRet) override;
    HResult Update(int32_t lIndex, int16_t* pRet) override;
    HResult GetState(int32_t lIndex, Str sID, int16_t* pRet) override;
    HResult SetPVRNotify(plat::DispatchRef pUnk, int16_t* pRet) override;
    HResult GetTV(int32_t lIndex, plat::DispatchRef* pDisp, int16_t* pRet) override;
    HResult FreeTV(int32_t lIndex, int16_t* pRet) override;
    HResult StartRecording(int32_t lIndex, plat::DispatchRef pUnk, plat::OleDate dtDate,
                           std::string* sFileName, int16_t* pRet) override;
    HResult StopRecording(int32_t lIndex, int16_t* pRet) override;
    HResult GetRunningTV(int32_t lIndex, plat::DispatchRef* pDisp, int16_t* pRet) override;
    HResult Close(plat::VariantBool bForce, int16_t* pRet) override;
    HResult CheckFreeTV(int32_t lIndex, int16_t* pRet) override;
    HResult ChannelsChanged(int16_t* pRet) override;
    HResult DrawOnScreen(int32_t lIndex, int32_t hDC, int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t nAlpha, int16_t* pRet) override;
    HResult GoForward(int32_t lIndex, int32_t lGap, int16_t* pRet) override;
    HResult GoBackward(int32_t lIndex, int32_t lGap, int16_t* pRet) override;
    HResult CancelSeries(int32_t lIndex, Str sID, int16_t* pRet) override;
    HResult UpdateSeries(int32_t lIndex, int16_t* pRet) override;
    HResult CanClose(plat::VariantBool* pBool, int16_t* pRet) override;
    HResult UpdateSchedule(int32_t lIndex, Str sID, int16_t* pRet) override;
    HResult SetTVParent(int32_t lIndex, int32_t hPar, int16_t* pRet) override;
    HResult EnableTrace(plat::VariantBool bSet, int16_t* pRet) override;

private:
    // Not owned and may be null; set once in the constructor and tested before use.
    CZTVRecDlg* m_pDialog;
};
