/*
 * Passes automation calls on to the service dialog and the application object, and keeps almost no
 * state of its own. The dispatch methods return S_OK in every case, so a caller has to read the
 * outcome from pRet, or from the extra out parameter where there is one. The store's write calls
 * exist in two forms, one for automation with pRet and one for IEpgWriter with a direct return;
 * both end in the dialog's single store, so objects made for different clients share one writing
 * state. Without a dialog, the store calls answer 1 in either form, while queries answer empty or
 * zero values.
 */
#include "AutoProxy.h"

#include "EpgApp.h"
#include "EpgDefs.h"
#include "ZTVEpgDlg.h"
#include "plat/base/paths.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"

namespace {
// The store calls need a store; with the dialog gone they fail quietly.
IEpgWriter* StoreOf(CZTVEpgDlg* dlg) {
    return dlg ? &dlg->Store() : nullptr;
}
} // namespace

// The dialog is borrowed, not owned: main gives the same pointer to its own object and to those
// CreateProxy makes for clients. It must outlive them all, because the null checks below cannot
// detect a deleted dialog.
CZTVEpgDlgAutoProxy::CZTVEpgDlgAutoProxy(CZTVEpgDlg* pDlg) : m_pDialog(pDlg) {}

CZTVEpgDlgAutoProxy::~CZTVEpgDlgAutoProxy() = default;

using plat::HResult;
using plat::S_OK;

// Runs GenDataEx with the guide file named in the registry and the standard store under the data
// folder. The 1 set here means nothing was started: no file is configured, or there is no dialog.
HResult CZTVEpgDlgAutoProxy::GenData(int32_t hNotifyWnd, int32_t nMsg, int16_t* pRet) {
    auto file = plat::readRegString(plat::Hive::CurrentUser, kEpgRegKey, "EPGXml");
    // The dialog is tested here as well because GenDataEx would answer 0 without one, and this
    // method reports that case as 1.
    if (!file || file->empty() || !m_pDialog) {
        *pRet = 1;
        return S_OK;
    }
    return GenDataEx(hNotifyWnd, nMsg, *file,
                     plat::joinPath(plat::dataFolder(), "Guide/Data/EpgData.db"), pRet);
}

// The message number arrives as a signed automation integer and is cast to the unsigned form the
// dialog takes. The result is the dialog's own, passed on unchanged.
HResult CZTVEpgDlgAutoProxy::GenDataEx(int32_t hNotifyWnd, int32_t nMsg, Str sXMLFile,
                                       Str sResFile, int16_t* pRet) {
    *pRet = m_pDialog ? m_pDialog->GenDataEx(hNotifyWnd, static_cast<uint32_t>(nMsg), sXMLFile, sResFile) : 0;
    return S_OK;
}

// Answers from the guide the dialog has loaded, as XML text. pRet is 0 even without a dialog, so
// an empty text is the only sign of that case.
HResult CZTVEpgDlgAutoProxy::GetEPGData(Str sChannel, int32_t lIndex, plat::Variant* vtData, int16_t* pRet) {
    *vtData = m_pDialog ? m_pDialog->LoadedGuide().GetEPGData(sChannel, lIndex).xml() : std::string();
    *pRet = 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::GetEPGDataByDate(Str sChannel, plat::OleDate dtDate,
                                              plat::Variant* vtData, int16_t* pRet) {
    *vtData = m_pDialog ? m_pDialog->LoadedGuide().GetEPGDataByDate(sChannel, dtDate.value).xml()
                        : std::string();
    *pRet = 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::GetEPGDataCount(Str sChannel, int32_t* pRet) {
    *pRet = m_pDialog ? m_pDialog->LoadedGuide().GetEPGDataCount(sChannel) : 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::DownloadNow(int32_t hNotifyWnd, int32_t nMsg, plat::VariantBool bVisual,
                                         int16_t* pRet) {
    *pRet = m_pDialog ? m_pDialog->DownloadNow(hNotifyWnd, static_cast<uint32_t>(nMsg), bool(bVisual)) : 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::CheckEPG(int32_t hNotifyWnd, int32_t nMsg, int16_t* pRet) {
    *pRet = m_pDialog ? m_pDialog->CheckEPG(hNotifyWnd, static_cast<uint32_t>(nMsg)) : 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::CheckScheduleDownload(plat::VariantBool bReset, int16_t* pRet) {
    // The schedule is left alone while a job is under way. The caller gets 0 either way and cannot
    // tell that the request was skipped.
    if (m_pDialog && IsIdleStatus(theApp().GetStatus()))
        m_pDialog->ScheduleNextDownload(bool(bReset));
    *pRet = 0;
    return S_OK;
}

// Expects pRet and m_pDialog in the enclosing method and returns from it, so nothing may follow it
// there. NDX_STORE_CALL(EPGClose()) becomes w->EPGClose() when there is a store and 1 otherwise;
// the arguments are not evaluated in the second case. Commas inside the call's own parentheses do
// not split the macro argument.
#define NDX_STORE_CALL(expr)                                  \
    do {                                                      \
        IEpgWriter* w = StoreOf(m_pDialog);                   \
        *pRet = w ? w->expr : int16_t(1);                     \
        return S_OK;                                          \
    } while (0)

HResult CZTVEpgDlgAutoProxy::EPGOpen(int32_t lStartTime, int16_t* pRet) { NDX_STORE_CALL(EPGOpen(lStartTime)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteChannelsNumber(int32_t n, int16_t* pRet) { NDX_STORE_CALL(EPGWriteChannelsNumber(n)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteChannelId(Str sId, int16_t* pRet) { NDX_STORE_CALL(EPGWriteChannelId(sId)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteProgsNumber(Str sId, int32_t n, int16_t* pRet) { NDX_STORE_CALL(EPGWriteProgsNumber(sId, n)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteProgData(Str sId, Str a, Str b, Str c, Str d, Str e, Str f, Str g,
                                              Str h, int32_t run, int32_t flags, int32_t start,
                                              int32_t end, int16_t* pRet) {
    // The eight texts a to h follow the store's order: name, description, subtitle, rating, MPAA
    // rating, star rating, year, series id. They share one type, so swapping two still compiles
    // and files the texts under the wrong fields.
    NDX_STORE_CALL(EPGWriteProgData(sId, a, b, c, d, e, f, g, h, run, flags, start, end));
}
HResult CZTVEpgDlgAutoProxy::EPGWriteProgCategoriesNumber(Str sId, int32_t n, int16_t* pRet) { NDX_STORE_CALL(EPGWriteProgCategoriesNumber(sId, n)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteProgCategory(Str sId, Str s, int16_t* pRet) { NDX_STORE_CALL(EPGWriteProgCategory(sId, s)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteProgCrewNumber(Str sId, int32_t n, int16_t* pRet) { NDX_STORE_CALL(EPGWriteProgCrewNumber(sId, n)); }
HResult CZTVEpgDlgAutoProxy::EPGWriteProgCrewData(Str sId, Str r, Str f, Str l, int16_t* pRet) { NDX_STORE_CALL(EPGWriteProgCrewData(sId, r, f, l)); }
HResult CZTVEpgDlgAutoProxy::EPGClose(int16_t* pRet) { NDX_STORE_CALL(EPGClose()); }
HResult CZTVEpgDlgAutoProxy::ChansOpen(int16_t* pRet) { NDX_STORE_CALL(ChansOpen()); }
HResult CZTVEpgDlgAutoProxy::ChansWriteData(Str sId, Str d, Str d2, Str a, int32_t fcc, int32_t n,
                                            int32_t minor, int16_t* pRet) {
    NDX_STORE_CALL(ChansWriteData(sId, d, d2, a, fcc, n, minor));
}
HResult CZTVEpgDlgAutoProxy::ChansClose(int16_t* pRet) { NDX_STORE_CALL(ChansClose()); }
HResult CZTVEpgDlgAutoProxy::EPGImagesOpen(int16_t* pRet) { NDX_STORE_CALL(EPGImagesOpen()); }
HResult CZTVEpgDlgAutoProxy::EPGImagesAdd(Str sId, Str sName, int16_t* pRet) { NDX_STORE_CALL(EPGImagesAdd(sId, sName)); }
// When the store defers logos, this returns before any are fetched; the service does that later
// through RunLogoStep, so the result says nothing about the downloads.
HResult CZTVEpgDlgAutoProxy::EPGImagesClose(int16_t* pRet) { NDX_STORE_CALL(EPGImagesClose()); }
#undef NDX_STORE_CALL

HResult CZTVEpgDlgAutoProxy::EnableTrace(plat::VariantBool bSet, int16_t* pRet) {
    theApp().EnableTrace(bool(bSet));
    *pRet = 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::SetLogger(plat::DispatchRef pLogger, int16_t* pRet) {
    *pRet = 0;
    // An empty reference removes the current logger.
    if (!pLogger) {
        theApp().SetLogger(nullptr);
        return S_OK;
    }
    // The logger may live in another program: its proxy is called on this (the main)
    // thread only, so lines of worker threads are handed over.
    theApp().SetLogger([pLogger](const std::string& text) {
        // Copies both the logger and the text, because a posted task runs after the caller's
        // string may be gone. A line already posted therefore still goes to its old logger after a
        // change.
        auto send = [pLogger, text] {
            plat::invokeHelper<plat::Variant>(pLogger.get(), 1, plat::InvokeKind::Method, nullptr, text);
        };
        // Main-thread lines are sent at once, so one can overtake a worker's line that is still
        // waiting in the queue.
        if (plat::isMainThread())
            send();
        else
            plat::postMainTask(send);
    });
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::ShowLogger(plat::VariantBool bSet, int16_t* pRet) {
    theApp().ShowLog(bool(bSet));
    *pRet = 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::GetStatus(int32_t* lpRet, int16_t* pRet) {
    // Reads the status once, so the value tested is the value returned. Only downloading and
    // converting are reported as such; any other state reaches the client as 0.
    const int s = theApp().GetStatus();
    *lpRet = (s == essDownloading || s == essConverting) ? s : 0;
    *pRet = 0;
    return S_OK;
}

HResult CZTVEpgDlgAutoProxy::CheckIfConfigured(plat::VariantBool* lpRet, int16_t* pRet) {
    *lpRet = plat::VariantBool(EpgSourceConfigured());
    *pRet = 0;
    return S_OK;
}

// IEpgWriter
int16_t CZTVEpgDlgAutoProxy::EPGOpen(int32_t t) { return m_pDialog ? m_pDialog->Store().EPGOpen(t) : 1; }
// These overloads serve callers holding an IEpgWriter and differ from the automation ones by the
// missing pRet. A call added to one set needs its twin in the other if both kinds of caller are to
// reach it.
int16_t CZTVEpgDlgAutoProxy::EPGWriteChannelsNumber(int32_t n) { return m_pDialog ? m_pDialog->Store().EPGWriteChannelsNumber(n) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGWriteChannelId(const std::string& s) { return m_pDialog ? m_pDialog->Store().EPGWriteChannelId(s) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgsNumber(const std::string& s, int32_t n) { return m_pDialog ? m_pDialog->Store().EPGWriteProgsNumber(s, n) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgData(const std::string& sId, const std::string& a,
                                              const std::string& b, const std::string& c,
                                              const std::string& d, const std::string& e,
                                              const std::string& f, const std::string& g,
                                              const std::string& h, int32_t run, int32_t flags,
                                              int32_t start, int32_t end) {
    return m_pDialog ? m_pDialog->Store().EPGWriteProgData(sId, a, b, c, d, e, f, g, h, run, flags, start, end) : 1;
}
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgCategoriesNumber(const std::string& s, int32_t n) { return m_pDialog ? m_pDialog->Store().EPGWriteProgCategoriesNumber(s, n) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgCategory(const std::string& s, const std::string& c) { return m_pDialog ? m_pDialog->Store().EPGWriteProgCategory(s, c) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgCrewNumber(const std::string& s, int32_t n) { return m_pDialog ? m_pDialog->Store().EPGWriteProgCrewNumber(s, n) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgCrewData(const std::string& s, const std::string& r,
                                                  const std::string& f, const std::string& l) {
    return m_pDialog ? m_pDialog->Store().EPGWriteProgCrewData(s, r, f, l) : 1;
}
// Records the import already encoded go to the store as they are; without this the import
// decodes each one again only for the store to encode it once more.
int16_t CZTVEpgDlgAutoProxy::EPGWriteProgRecord(std::string_view record, size_t timeAt, int32_t start, int32_t end) {
    // The record is a view, not a copy, so the caller's buffer must stay valid until this returns.
    // This call has no automation form here.
    return m_pDialog ? m_pDialog->Store().EPGWriteProgRecord(record, timeAt, start, end) : 1;
}
int16_t CZTVEpgDlgAutoProxy::EPGClose() { return m_pDialog ? m_pDialog->Store().EPGClose() : 1; }
int16_t CZTVEpgDlgAutoProxy::ChansOpen() { return m_pDialog ? m_pDialog->Store().ChansOpen() : 1; }
int16_t CZTVEpgDlgAutoProxy::ChansWriteData(const std::string& sId, const std::string& d,
                                            const std::string& d2, const std::string& a,
                                            int32_t fcc, int32_t n, int32_t minor) {
    return m_pDialog ? m_pDialog->Store().ChansWriteData(sId, d, d2, a, fcc, n, minor) : 1;
}
int16_t CZTVEpgDlgAutoProxy::ChansClose() { return m_pDialog ? m_pDialog->Store().ChansClose() : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGImagesOpen() { return m_pDialog ? m_pDialog->Store().EPGImagesOpen() : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGImagesAdd(const std::string& s, const std::string& n) { return m_pDialog ? m_pDialog->Store().EPGImagesAdd(s, n) : 1; }
int16_t CZTVEpgDlgAutoProxy::EPGImagesClose() { return m_pDialog ? m_pDialog->Store().EPGImagesClose() : 1; }
