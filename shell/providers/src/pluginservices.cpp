// The services object each loaded plug-in receives. Every method answers S_OK; what missed
// shows in the out values.
#include <algorithm>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "providers/pluginservices.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"

using plat::HResult;
using plat::S_OK;

namespace {

// InPluginView compares the frame's current view id with this.
constexpr int kPluginViewId = 33;

// The pieces of a ";"-separated list; empty pieces are skipped.
std::vector<std::string> Pieces(const std::string& text) {
    std::vector<std::string> out;
    // "a;;b;" gives "a" and "b". Row numbers in ShowList count the pieces left after this, not the
    // places in the original text.
    for (std::string& p : plat::split(text, ';', false))
        if (!p.empty()) out.push_back(std::move(p));
    return out;
}

} // namespace

// Once the handler has been unloaded and m_pHandler is null, the application's main window is
// still found.
CMainFrame* CNDXServices::Frame() const {
    if (m_pHandler && m_pHandler->m_pFrame) return m_pHandler->m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

// A true answer also means Frame() is not null, which the methods below rely on when they use it
// without a test.
bool CNDXServices::InPluginView() const {
    CMainFrame* f = Frame();
    return f && f->m_nViewId == kPluginViewId;
}

// ---- the settings table: every call starts from the file -----------------------------------------

const CPluginVars* CNDXServices::ReadVars() {
    // The returned pointer leads into the handler's own table, which the next call loads again, so
    // take the value out before calling anything else here.
    if (!m_pHandler) return nullptr;
    m_pHandler->LoadVars();
    return &m_pHandler->m_vars;
}

void CNDXServices::ChangeVars(const std::function<void(CPluginVars&)>& change) {
    if (m_pHandler) m_pHandler->ChangeVars(change);
}

// ---- the shell's popups -------------------------------------------------------------------------

HResult CNDXServices::ShowEdit(const std::string& sTitle, std::string* sValue, int32_t* lpRet) {
    // Blocks until the keyboard window is gone. sValue is both the starting text and the result,
    // and it keeps its old content unless the user accepts; lpRet is 1 in that case and 0 in the
    // others.
    CMainFrame* f = Frame();
    if (lpRet) *lpRet = 0;
    if (!f || !f->exists()) return S_OK;
    // 1.-2. The keyboard in text-entry mode over the main menu window.
    CGenSearch search(sTitle.c_str(), sValue ? sValue->c_str() : "", 0);
    search.m_bNoNotify = true;
    plat::Rect rc = f->clientRect();
    if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) rc = f->m_pMenuWnd->windowRect();
    if (!search.CreateEx(0, rc, f->handle())) return S_OK;
    search.show(plat::SW_SHOW);
    // Just the stacking order changes; the zero position and size are ignored because of the two
    // flags.
    search.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    // 3.
    try {
        // Runs a message loop inside this call. search lives on the stack, so the method must not
        // return before its window has closed.
        plat::runUntil([&search] { return !search.exists(); });
    } catch (...) {
    }
    // 4.
    if (search.m_bAccepted) {
        if (sValue) *sValue = search.m_sResult;
        if (lpRet) *lpRet = 1;
    }
    return S_OK;
}

// Without lpRet there is no way to answer, so no menu is shown. Outside the plug-in view the
// answer is -1, the same as for a menu left without a choice.
HResult CNDXServices::ShowList(const std::string& sTitle, const std::string& sStrings, int32_t* lpRet) {
    if (!lpRet) return S_OK;
    // 1.
    CMainFrame* f = Frame();
    if (!InPluginView()) {
        *lpRet = -1;
        return S_OK;
    }
    // 2.
    const plat::WindowHandle owner = f->m_pListWnd ? f->m_pListWnd->handle() : f->handle();
    CPopMenu menu(owner, f->FindPanelStyle("popMenu"), true, sTitle.c_str());
    // 3.
    const std::vector<std::string> items = Pieces(sStrings);
    // Menu ids start at 1, so a result below 1 can mean that nothing was chosen. For "A;B;C" with
    // 1 coming in, B is preselected; choosing C makes RunPopMenu return 3 and lpRet 2.
    for (size_t i = 0; i < items.size(); ++i) menu.AddItem(static_cast<int>(i) + 1, items[i]);
    // 4. The plug-in contract counts rows from 0: lpRet in is the row to preselect (the first
    // when there is no such row), out the chosen row.
    const int preselect = *lpRet;
    *lpRet = -1;
    if (items.empty()) return S_OK;
    menu.SetSelected(preselect >= 0 && static_cast<size_t>(preselect) < items.size() ? preselect : 0);
    // 5.
    const int choice = f->RunPopMenu(menu);
    if (menu.exists()) menu.show(plat::SW_HIDE);
    if (choice >= 1) *lpRet = choice - 1;
    return S_OK;
}

// Outside the plug-in view no message appears and the answer is 1 at once, so the plug-in is not
// held up.
HResult CNDXServices::ShowMessage(const std::string& sTitle, const std::string& sMsg, int32_t lType, int32_t* lpRet) {
    (void)sTitle;
    if (!InPluginView()) {
        if (lpRet) *lpRet = 1;
        return S_OK;
    }
    const int r = Frame()->PopMessage(sMsg, lType);
    if (lpRet) *lpRet = r;
    return S_OK;
}

HResult CNDXServices::OpenWait(const std::string& sMsg) {
    if (InPluginView() && !sMsg.empty()) Frame()->OpenWait(sMsg, false);
    return S_OK;
}

HResult CNDXServices::CloseWait() {
    if (InPluginView()) Frame()->CloseWait();
    return S_OK;
}

HResult CNDXServices::RefreshMenu() {
    if (!InPluginView()) return S_OK;
    CMainFrame* f = Frame();
    if (f->exists()) {
        // Invalidating marks the window for painting, and update has it painted now instead of at
        // the next idle moment.
        f->invalidate();
        f->update();
    }
    return S_OK;
}

// ---- the plug-in's rows and feeds ---------------------------------------------------------------

HResult CNDXServices::RefreshView(plat::VariantBool bRefresh) {
    // Rebuilds the handler's rows from the plug-in, then repaints whoever shows them: the list and
    // menu when this provider is the current one in the plug-in view, otherwise the subscribed
    // feed windows. Records handed out earlier by GetDataRec are gone after the clear.
    CPluginHandler* h = m_pHandler;
    if (!h) return S_OK;
    // 1.-2.
    h->m_arRecords.clear();
    const int count = h->GetDataCount(-1);
    for (int i = 0; i < count; ++i) {
        // The row number is the fallback when GetDataRealIndex throws. If the plug-in maps row 0
        // to item 4, the first record asks for values with 4.
        int32_t real = i;
        if (h->m_pPlugin) {
            try {
                h->m_pPlugin->GetDataRealIndex(i, &real);
            } catch (...) {
            }
        }
        h->m_arRecords.push_back(std::make_unique<CPluginDataRec>(h, real));
    }
    // 3.
    CMainFrame* f = Frame();
    if (f && f->m_nViewId == kPluginViewId && f->m_pCurProvider == h) {
        if (f->m_pViewList && f->m_pViewList->exists()) {
            // A true bRefresh resets the list view; false keeps its state and repaints it.
            if (bRefresh) {
                f->m_pViewList->ResetView();
            } else {
                f->m_pViewList->invalidate();
                f->m_pViewList->update();
            }
        }
        if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) {
            f->m_pMenuWnd->invalidate();
            f->m_pMenuWnd->update();
        }
        f->SetSelectedRecord(new CPluginDataRec(h, -1));
        return S_OK;
    }
    // 4.
    h->NotifyFeedSubs(nullptr);
    return S_OK;
}

// Reaches the windows that subscribed with exactly this id.
HResult CNDXServices::RefreshFeed(const std::string& sID) {
    if (m_pHandler) m_pHandler->NotifyFeedSubs(&sID);
    return S_OK;
}

// lIndex goes into the record as given, without the mapping through GetDataRealIndex that
// RefreshView does.
HResult CNDXServices::PublishData(int32_t lIndex) {
    if (CMainFrame* f = Frame(); f && m_pHandler) f->SetSelectedRecord(new CPluginDataRec(m_pHandler, lIndex));
    return S_OK;
}

// ---- the browser and the players ----------------------------------------------------------------

HResult CNDXServices::RunWebBrowser(const std::string& sURL) {
    CMainFrame* f = Frame();
    if (!f) return S_OK;
    f->OpenWebAddress(sURL);
    return S_OK;
}

// For "a.mp3;b.mp3" the playFile parameter is "b.mp3", while files carries both names in their
// order. A list without a non-empty piece starts nothing.
HResult CNDXServices::RunPlayer(const std::string& sStrings) {
    CMainFrame* f = Frame();
    // 1.
    const std::vector<std::string> files = Pieces(sStrings);
    if (!f || files.empty()) return S_OK;
    // 2.
    std::vector<CParamValue> params(1);
    params[0].m_sName = "playFile";
    params[0].m_sValue = files.back();
    // 3.
    f->ShowBusyAnimation(true, 0);
    f->PlayFiles(CInternalActionRec{}, params, files);
    f->HideBusyAnimation();
    return S_OK;
}

// The three entry points share RunPlayer, and the kind of media is not passed on.
HResult CNDXServices::RunVideoPlayer(const std::string& sStrings) { return RunPlayer(sStrings); }
HResult CNDXServices::RunMusicPlayer(const std::string& sStrings) { return RunPlayer(sStrings); }
HResult CNDXServices::RunPhotosViewer(const std::string& sStrings) { return RunPlayer(sStrings); }
