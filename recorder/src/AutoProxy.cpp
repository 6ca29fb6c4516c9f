/*
 * Forwards automation calls to the CZTVRecDlg given at construction and hands its 16-bit result
 * back through pRet. NDX_REC_CALL does this for all but three methods; it uses the names pRet and
 * m_pDialog directly, so it only fits members whose result parameter is called pRet. SetPVRNotify,
 * CanClose and EnableTrace are written out because their pRet does not come from the dialog. As
 * the HResult is S_OK either way, a caller learns the outcome from pRet.
 */
#include "AutoProxy.h"

#include "ZTVRecDlg.h"

using plat::HResult;
using plat::S_OK;

// Stores the pointer as given and does not own it, so the dialog must outlive the proxy.
// CreateProxy in main.cpp passes the current g_pDlg: a proxy made before main sets it would keep
// null and go on answering with the fixed values.
CZTVRecDlgAutoProxy::CZTVRecDlgAutoProxy(CZTVRecDlg* pDlg) : m_pDialog(pDlg) {}

CZTVRecDlgAutoProxy::~CZTVRecDlgAutoProxy() = default;

// Every call answers S_OK; without the window (never in the program) results are 0.
#define NDX_REC_CALL(expr)                          \
    do {                                            \
        *pRet = m_pDialog ? m_pDialog->expr : int16_t(0); \
        return S_OK;                                \
    } while (0)

HResult CZTVRecDlgAutoProxy::Start(int32_t n, int16_t* pRet) { NDX_REC_CALL(Start(n)); }
HResult CZTVRecDlgAutoProxy::Stop(int32_t n, int16_t* pRet) { NDX_REC_CALL(Stop(n)); }
HResult CZTVRecDlgAutoProxy::Cancel(int32_t n, Str sID, int16_t* pRet) { NDX_REC_CALL(Cancel(n, sID)); }
HResult CZTVRecDlgAutoProxy::Update(int32_t n, int16_t* pRet) { NDX_REC_CALL(Update(n)); }
HResult CZTVRecDlgAutoProxy::GetState(int32_t n, Str sID, int16_t* pRet) { NDX_REC_CALL(GetState(n, sID)); }
// The object passed in is not used, which is why the parameter has no name; the answer is 0 with
// or without a dialog.
HResult CZTVRecDlgAutoProxy::SetPVRNotify(plat::DispatchRef, int16_t* pRet) {
    *pRet = 0;
    return S_OK;
}
// Without a dialog only pRet is written and *p stays as the caller left it; the same holds for
// GetRunningTV.
HResult CZTVRecDlgAutoProxy::GetTV(int32_t n, plat::DispatchRef* p, int16_t* pRet) { NDX_REC_CALL(GetTV(n, p)); }
HResult CZTVRecDlgAutoProxy::FreeTV(int32_t n, int16_t* pRet) { NDX_REC_CALL(FreeTV(n)); }
HResult CZTVRecDlgAutoProxy::StartRecording(int32_t n, plat::DispatchRef pUnk, plat::OleDate dt,
                                            std::string* sFileName, int16_t* pRet) {
    // The dialog takes the date as the plain number inside OleDate, and gets the caller's own
    // string pointer for the file name.
    NDX_REC_CALL(StartRecording(n, pUnk, dt.value, sFileName));
}
HResult CZTVRecDlgAutoProxy::StopRecording(int32_t n, int16_t* pRet) { NDX_REC_CALL(StopRecording(n)); }
HResult CZTVRecDlgAutoProxy::GetRunningTV(int32_t n, plat::DispatchRef* p, int16_t* pRet) {
    NDX_REC_CALL(GetRunningTV(n, p));
}
// Only VARIANT_TRUE (-1) forces; any other true value is asked like false.
HResult CZTVRecDlgAutoProxy::Close(plat::VariantBool bForce, int16_t* pRet) {
    NDX_REC_CALL(Close(bForce.value == -1));
}
HResult CZTVRecDlgAutoProxy::CheckFreeTV(int32_t n, int16_t* pRet) { NDX_REC_CALL(CheckFreeTV(n)); }
HResult CZTVRecDlgAutoProxy::ChannelsChanged(int16_t* pRet) { NDX_REC_CALL(ChannelsChanged()); }
HResult CZTVRecDlgAutoProxy::DrawOnScreen(int32_t n, int32_t hDC, int32_t x, int32_t y, int32_t w,
                                          int32_t h, int32_t a, int16_t* pRet) {
    NDX_REC_CALL(DrawOnScreen(n, hDC, x, y, w, h, a));
}
HResult CZTVRecDlgAutoProxy::GoForward(int32_t n, int32_t g, int16_t* pRet) { NDX_REC_CALL(GoForward(n, g)); }
HResult CZTVRecDlgAutoProxy::GoBackward(int32_t n, int32_t g, int16_t* pRet) { NDX_REC_CALL(GoBackward(n, g)); }
HResult CZTVRecDlgAutoProxy::CancelSeries(int32_t n, Str sID, int16_t* pRet) { NDX_REC_CALL(CancelSeries(n, sID)); }
HResult CZTVRecDlgAutoProxy::UpdateSeries(int32_t n, int16_t* pRet) { NDX_REC_CALL(UpdateSeries(n)); }
// The answer travels in pBool, while pRet is 0 in both cases. Without a dialog the answer is true.
HResult CZTVRecDlgAutoProxy::CanClose(plat::VariantBool* pBool, int16_t* pRet) {
    *pBool = plat::VariantBool(m_pDialog ? m_pDialog->CanClose() : true);
    *pRet = 0;
    return S_OK;
}
HResult CZTVRecDlgAutoProxy::UpdateSchedule(int32_t n, Str sID, int16_t* pRet) {
    NDX_REC_CALL(UpdateSchedule(n, sID));
}
HResult CZTVRecDlgAutoProxy::SetTVParent(int32_t n, int32_t h, int16_t* pRet) { NDX_REC_CALL(SetTVParent(n, h)); }
// The flag is converted with bool here, not compared with -1 as in Close. The dialog gives no
// result to pass on, so pRet is 0.
HResult CZTVRecDlgAutoProxy::EnableTrace(plat::VariantBool bSet, int16_t* pRet) {
    if (m_pDialog)
        m_pDialog->EnableTrace(bool(bSet));
    *pRet = 0;
    return S_OK;
}
#undef NDX_REC_CALL
