// Live TV: the live TV view "_maintvview_" around the TV view, live TV started and stopped
// in the current view's TV area (the tuner freed in the recording service), restarted, and
// the TV-window mode in which the TV view is a free top-most window while the frame hides.
#include <algorithm>
#include <exception>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/titlewnd.h"
#include "app/viewsetup.h"
#include "design/commands.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom_dispatch.h"
#include "providers/dispatch.h"
#include "recorder/ztvrec_ids.h"
#include "shelltv/epgview.h"
#include "shelltv/tvproviders.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/videoholder.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

// Separates the alternatives inside one menu line. The text and the word are split by the same
// mark, and their pieces pair up by index.
constexpr std::string_view kPieceMark = "[%|%]";

// Returns one piece more than there are marks, so the result is not empty even for an empty
// string. "A[%|%]B" gives "A" and "B", and a trailing mark gives an empty last piece.
std::vector<std::string> SplitPieces(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = s.find(kPieceMark); at != std::string::npos; at = s.find(kPieceMark, from)) {
        out.push_back(s.substr(from, at - from));
        from = at + kPieceMark.size();
    }
    out.push_back(s.substr(from));
    return out;
}

// Tells whether a line does something without a known command word: it has a target, a submenu or
// one of three groups. BuildChosenMenu() uses this to keep such lines.
bool HasLineTarget(const _CMenuLine& line) {
    if (!std::holds_alternative<std::monostate>(line.m_pTarget) || line.m_pSubMenu) return true;
    return line.m_nGroup == 9 || line.m_nGroup == 11 || line.m_nGroup == 12;
}

// Raises a window without moving, resizing or activating it, so the focus stays where it is.
void ToTop(plat::Window* w) {
    if (w && w->exists())
        w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
}

}  // namespace

// --- the least TV view's calls into the recording service and the control -----------------------

bool CTVView::CanTimeshift() {
    // A missing control and a failed read both count as no timeshift, so callers need no separate
    // error path.
    if (!m_pTVCtrl) return false;
    plat::VariantBool can(false);
    if (!plat::succeeded(plat::invokeHelper(m_pTVCtrl.get(), ztvctrl_id::kCanTimeshift,
                                            plat::InvokeKind::PropertyGet, &can)))
        return false;
    return can.value != 0;
}

int CTVView::ResolutionsCount() {
    if (!m_pTVCtrl) return 0;
    int32_t n = 0;
    if (!plat::succeeded(plat::invokeHelper(m_pTVCtrl.get(), ztvctrl_id::kResolutionsCount,
                                            plat::InvokeKind::PropertyGet, &n)))
        return 0;
    return n;
}

bool CTVView::InitControl(bool timeshift) {
    // The call is recorded before the control is checked, so the record also holds attempts made
    // without a control.
    m_arCalls.push_back(timeshift ? "Init 1" : "Init 0");
    if (!m_pTVCtrl) return false;
    plat::DispatchRef doc;
    if (m_pSettings && m_pSettings->GetDocument())
        doc = plat::makeObject<plat::xml::DomDocumentServer>(m_pSettings->GetDocument());
    // The local doc keeps the document object alive for the length of the call. Without settings
    // it is empty and a null pointer goes to the control.
    return plat::succeeded(plat::invokeHelper<plat::Variant>(m_pTVCtrl.get(), ztvctrl_id::kInit,
                                                             plat::InvokeKind::Method, nullptr, int32_t(m_hWnd),
                                                             plat::VariantBool(timeshift),
                                                             int32_t(m_nCapIndex), doc.get()));
}

// --- the live TV view -------------------------------------------------------------------------

bool CMainFrame::PickTVMenuPiece(const std::string& text, const std::string& word, std::string& outText,
                                  std::string& outWord) const {
    const std::vector<std::string> texts = SplitPieces(text), words = SplitPieces(word);
    // A plain line passes through unchanged, whatever the state of the TV window.
    if (words.size() == 1 && texts.size() == 1) {
        outText = text;
        outWord = word;
        return true;
    }
    const bool hasWnd = m_pTVView && m_pTVView->HasWindow();
    for (size_t i = 0; i < words.size(); ++i) {
        // The open piece fits while there is no TV window, the close piece while there is one. For
        // the text "Watch[%|%]Stop" and the word "_tv_open_[%|%]_tv_close_", an existing window
        // gives "Stop" with "_tv_close_".
        if ((words[i] == "_tv_open_" && !hasWnd) || (words[i] == "_tv_close_" && hasWnd)) {
            // A line with fewer texts than words gets an empty label instead of reading past the
            // end.
            outText = i < texts.size() ? texts[i] : std::string();
            outWord = words[i];
            return true;
        }
    }
    // No piece fits the present state, and the caller leaves the line out of the menu.
    return false;
}

// Replaces the main menu with the lines that the chooser accepts. The old window goes first, and
// the view's pointer to it is cleared at once, so the early returns below leave no pointer to a
// destroyed menu.
void CMainFrame::BuildChosenMenu(_CViewPanel* view, const MenuLineChooser& choose, int sel, int top) {
    if (m_pMenuWnd) {
        if (m_pMenuWnd->exists()) {
            m_pMenuWnd->show(plat::SW_HIDE);
            m_pMenuWnd->destroy();
        }
        m_pMenuWnd.reset();
    }
    view->m_menu.m_pWnd = nullptr;
    if (view->m_menu.m_lines.empty()) return;
    auto menu = std::make_unique<CHTPCMenu>();
    for (size_t i = 0; i < view->m_menu.m_lines.size(); ++i) {
        const _CMenuLine* line = view->m_menu.m_lines[i].get();
        if (!line) continue;
        std::string text, word;
        if (!choose(*line, text, word)) continue;
        const int id = LookupCommandId(word);
        // The interpreter's own TV words count as commands (the live TV view's lines open
        // and close TV with them).
        const bool ownWord = word == "_tv_open_" || word == "_tv_close_";
        // A line needs a word, and that word must be a known command, one of the two TV words, or
        // belong to a line with a target of its own. Other lines would do nothing when chosen.
        if (word.empty() || (id == 0 && !ownWord && !HasLineTarget(*line))) continue;
        menu->m_aSel.emplace_back(menu.get(), id, text.c_str(), word.c_str(), static_cast<int>(i));
    }
    if (menu->m_aSel.empty()) return;
    m_pMenuWnd = std::move(menu);
    // The menu points at the style inside the view and does not copy it, so the view must live as
    // long as the menu.
    m_pMenuWnd->m_pStyle = &view->m_menu;
    m_pMenuWnd->Open(view->m_menu.m_rcItem);
    // Without a frame window the menu is still built and selected, but stays windowless.
    if (exists()) {
        const CKetTVPVRApp* app = GetApp();
        if (m_pMenuWnd->Create(handle(), &view->m_menu, app && app->m_bOneClick, app && app->m_bFollowCursor,
                               app && app->m_bMenuFollowCursor)) {
            m_pMenuWnd->onMessage(plat::WM_APPCOMMAND,
                                  [](plat::WParam w, plat::LParam l) { return OnSkinnedAppCommand(w, l); });
            m_pMenuWnd->move(view->m_menu.m_rcItem, false);
            if (view->m_menu.m_bVisible && !view->m_menu.m_bAutoHide) m_pMenuWnd->show(plat::SW_SHOWNA);
        }
    }
    const int count = static_cast<int>(m_pMenuWnd->m_aSel.size());
    // The saved selection may come from a longer menu: 7 with 5 lines becomes 4. The count is at
    // least 1 here, because an empty menu returned earlier, so the clamp range is valid.
    m_pMenuWnd->m_nSel = std::clamp(sel, 0, count - 1);
    m_pMenuWnd->m_nFirst = std::clamp(top, 0, count - 1);
    view->m_menu.m_pWnd = m_pMenuWnd.get();
}

plat::Rect CMainFrame::TVAreaOnScreen() const {
    if (!m_pCurrentView || !exists()) return {};
    const plat::Rect area = m_pCurrentView->m_tvPanel.m_rcItem;
    const plat::Point corner = windowRect().topLeft();
    const plat::Point c = clientToScreen({0, 0});
    // The area is stored shifted by the window's corner. Taking the corner off and adding the
    // client origin gives screen coordinates: with corner x 100, client origin x 108 and stored
    // left 300, the result is 308.
    return area.offset(c.x - corner.x, c.y - corner.y);
}

void CMainFrame::PlaceTVInArea() {
    if (!m_pTVView) return;
    // The TV window is placed in screen coordinates, and nothing happens while it has no window
    // handle.
    if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) tv->move(TVAreaOnScreen(), true);
}

// Creates the TV view on first use and connects it to the frame. It can be called repeatedly: the
// recorder, the settings and the event handler are filled in only where empty, so a recorder that
// has changed must be handed over separately, as StopLiveTV() does.
CTVView& CMainFrame::TVView() {
    if (!m_pTVView) m_pTVView = std::make_unique<CTVView>();
    if (!m_pTVView->m_recorder && m_recorder) m_pTVView->m_recorder = m_recorder;
    if (!m_pTVView->m_pSettings) m_pTVView->m_pSettings = m_pTunerSettings.get();
    m_pTVView->m_pFrame = this;
    m_pTVOsdSink = m_pTVView.get();
    if (!m_pTVView->m_onEvent)
        m_pTVView->m_onEvent = [this](int id, const CChanProgData& data) { return FireTVEvent(id, data); };
    return *m_pTVView;
}

// Switches the frame to the live TV view. The old view's windows and providers are taken down
// first, then the view is laid out, the video area is given to TV, music or the video holder, the
// menu is built for the resulting TV state, and only then is the tuner started.
void CMainFrame::InitTVView() {
    try {
        // 1.
        StopImageLoading();
        CTVView& tv = TVView();
        // 2.
        int menuSel = 0, menuTop = 0;
        // When going back, the menu position comes from the last history record; otherwise the
        // menu starts at its first line.
        if (m_bGoingBack && !m_arViewHistory.empty()) {
            menuSel = m_arViewHistory.back().m_nMenuSel;
            menuTop = m_arViewHistory.back().m_nMenuTop;
        }
        // 3.
        _CViewPanel* view = FindView("_maintvview_");
        LogMessage("View 1 _maintvview_");
        // Without the view in the design, the frame keeps its current view and providers.
        if (!view) return;
        m_pCurrentView = view;
        view->m_sCurTitle = Translate(view->m_sTitle);
        KillPanelTimers();
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        // 4. Music, internet radio and web places stay.
        DeleteListWindow();
        for (auto* slot : {&m_pMoviesProvider, &m_pVideoProvider, &m_pFilesProvider, &m_pCtrlProvider, &m_pTVProvider,
                           &m_pSetsProvider, &m_pRecListProvider, &m_pShedListProvider, &m_pPhotoProvider,
                           &m_pEPGProvider, &m_pTVGallery, &m_pGenProvider})
            slot->reset();
        // This plain pointer may refer to a provider that was just reset, so it stays null until
        // the new one is in place.
        m_pCurProvider = nullptr;
        // 5.
        tv.FireTVEvent(101);
        // 6.
        m_pTVProvider = std::make_unique<CTVDataProvider>();
        m_pCurProvider = m_pTVProvider.get();
        // 7. (BeginNewView: the new-view picture, background and layout.)
        BeginNewView(view, true, &view->m_sTitle);
        m_nViewId = 1;
        // Going back must not add a record, or the history would grow with each return.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(1));
        // 8.
        if (m_pEPGView && m_pEPGView->exists()) {
            m_pEPGView->show(plat::SW_HIDE);
            m_pEPGView->destroy();
        }
        CreateInfoWindows(view);
        PlaceTitleWindows(view);
        // The old menu is removed here, and a new one is built once the TV state is known.
        if (m_pMenuWnd) {
            if (m_pMenuWnd->exists()) m_pMenuWnd->destroy();
            m_pMenuWnd.reset();
            view->m_menu.m_pWnd = nullptr;
        }
        // 9.
        bool createdNow = false;
        const bool nowPlaying = m_pMusicView && m_pMusicView->HasWindow();
        const bool holder = m_pVideoHolder && m_pVideoHolder->exists();
        const bool hasArea = view->m_tvPanel.m_bVisible || view->m_bShowsTV;
        if (hasArea) {
            if ((tv.HasWindow() || view->m_bShowsTV) && !nowPlaying && !holder) {
                // Automatic start needs the setting, a capture device and a frame window to act as
                // parent. The flag remembers that the window was made by this call, which later
                // decides on full screen.
                if (m_bAutoStartTV && !tv.HasWindow() && m_capDevices.GetCount() > 0 && exists())
                    createdNow = tv.CreateWnd(handle(), TVAreaOnScreen());
                if (tv.HasWindow() && tv.m_bHasTVControl) {
                    plat::showWindow(tv.m_hWnd, plat::SW_SHOWNOACTIVATE);
                    tv.ShowVideo(true);
                }
                if (tv.IsVisible()) {
                    tv.ShowProgramInfo(0);
                    view->m_tvPanel.m_pWnd = plat::Window::fromHandle(tv.m_hWnd);
                }
            } else if (nowPlaying && (!m_pMusicView->m_sCurFile.empty() || !m_pMusicView->m_sCurStation.empty())) {
                if (plat::Window* np = plat::Window::fromHandle(m_pMusicView->m_hWnd)) {
                    np->move(TVAreaOnScreen(), true);
                    if (isVisible()) np->show(plat::SW_SHOWNA);
                }
            } else if (holder) {
                m_pVideoHolder->SetPosition(view->m_tvPanel.m_rcItem);
                m_pVideoHolder->show(plat::SW_SHOWNA);
                ToTop(plat::Window::fromHandle(GetPlayerWindow()));
            }
        } else if (nowPlaying) {
            // A view without a video area has no place for the music window, so it is hidden but
            // not closed.
            plat::showWindow(m_pMusicView->m_hWnd, plat::SW_HIDE);
        }
        // 10.
        if (exists()) {
            invalidate();
            update();
        }
        // 11. Lines of several pieces take the piece that fits the TV view's state.
        BuildChosenMenu(
            view,
            [this](const _CMenuLine& line, std::string& text, std::string& word) {
                return PickTVMenuPiece(line.m_sText, line.m_sFunction, text, word);
            },
            menuSel, menuTop);
        // 12.
        CreateViewMenus(view);
        RepaintNewView(true);
        // 13.
        const bool startFull = plat::appProfile().getInt("Settings", "StartTVFull", 0) == 1;
        // Covers a window that exists without running TV. A control that is already there is not
        // opened again; if opening fails, the window is destroyed, so no empty TV window stays
        // behind.
        if (tv.HasWindow() && !tv.m_bStarted) {
            plat::WaitCursor wait;
            ShowBusyAnimation(false, 0);
            if (tv.m_bHasTVControl || tv.OpenTV(m_nViewCapIndex, -1)) {
                PlaceTVInArea();
                tv.StartTV(false);
            } else {
                tv.DestroyWnd();
            }
            // Runs after success and failure alike, so the busy animation does not stay on the
            // screen.
            HideBusyAnimation();
        }
        if (tv.HasWindow()) {
            if (startFull) tv.m_bFullScreen = true;
            plat::showWindow(tv.m_hWnd, plat::SW_SHOWNOACTIVATE);
        }
        // 14.
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
        else if (plat::Window* w = plat::Window::fromHandle(tv.m_hWnd)) w->setFocus();
        if (tv.IsVisible()) tv.ShowProgramInfo(0);
        // 15.
        FinishViewSetup();
        // 16.
        if (!m_bGoingBack && createdNow) {
            if (startFull && tv.IsVisible() && tv.m_bHasTVControl) {
                if (IsWindowMode()) {
                    tv.m_bFullView = true;
                    const plat::Rect rc = clientRect();
                    // With m_bFullView set, the frame handles its present size again before the TV
                    // goes full screen.
                    OnSize(0, rc.width(), rc.height());
                }
                tv.SetFullScreen(true, true);
            } else {
                tv.m_bFullScreen = false;
            }
        }
        // 17.
        KillPanelTimers();
    } catch (const std::exception& e) {
        // A failure in any step ends here, so a half-built view is abandoned and the exception
        // does not reach the caller.
        AbandonViewSetup("live TV", e);
    }
}

// Starts TV in the area of the current view without switching views. Its caller can forbid full
// screen, which then overrides the StartTVFull setting.
void CMainFrame::StartLiveTV(bool bNoFullScreen) {
    // 1.
    if (m_capDevices.GetCount() == 0) {
        PopMessage("@No TV device is found.", 0);
        return;
    }
    CTVView& tv = TVView();
    // 2.
    if (m_pVideoHolder && m_pVideoHolder->exists()) m_pVideoHolder->destroy();
    {
        plat::WaitCursor wait;
        ShowBusyAnimation(false, 0);
        StopNowPlaying();
        // 3.
        if (!tv.HasWindow() && exists()) tv.CreateWnd(handle(), TVAreaOnScreen());
        // 4.
        if (tv.HasWindow() && (tv.m_bHasTVControl || tv.OpenTV(m_nViewCapIndex, -1))) tv.StartTV(true);
        else tv.DestroyWnd();
        HideBusyAnimation();
    }
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
    // 5.
    const bool full = plat::appProfile().getInt("Settings", "StartTVFull", 0) == 1 && !bNoFullScreen;
    if (tv.HasWindow()) {
        if (full) tv.m_bFullScreen = true;
        plat::showWindow(tv.m_hWnd, plat::SW_SHOWNOACTIVATE);
        if (!full) {
            tv.ShowProgramInfo(3000);
            PlaceTVInArea();
        }
    }
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
    // 6.
    if (full && tv.m_bHasTVControl) {
        if (IsWindowMode()) {
            tv.m_bFullView = true;
            if (exists()) {
                const plat::Rect rc = clientRect();
                OnSize(0, rc.width(), rc.height());
            }
        }
        tv.SetFullScreen(true, true);
    } else {
        tv.m_bFullScreen = false;
    }
}

void CMainFrame::StopLiveTV(int unused) {
    (void)unused;
    // Stays true when there was no TV window at all, so the tuner is released in that case too. It
    // turns false only when closing threw, and then the tuner is left alone.
    bool destroyed = true;
    if (m_pTVView && m_pTVView->HasWindow()) {
        try {
            m_pTVView->DestroyWnd();
        } catch (const std::exception& e) {
            destroyed = false;
            LogMessage(std::string("Live TV close: ") + e.what());
        }
    }
    // The tuner goes back to the recording service; its failure changes nothing here.
    if (destroyed) CRecDispatch(m_recorder).CheckFreeTV(m_nViewCapIndex);
    // The link is made afresh, so that it follows a service that started again.
    m_recorder = nullptr;
    ConnectRecorder();
    // TVView() fills in a recorder only where none is set, so the new link has to be written to
    // the view here.
    if (m_pTVView) m_pTVView->m_recorder = m_recorder;
    if (m_nViewId == 1) SetSelectedRecord(nullptr);
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
}

void CMainFrame::RestartLiveTV() {
    StopLiveTV(0);
    // A replaceable wait: when a sleeper is set, it is called with the same 1000 ms and the
    // message loop is not run.
    if (m_liveTVSleeper) {
        m_liveTVSleeper(1000);
    } else {
        // A second on the suite's clock, the frame's messages flowing meanwhile.
        const int64_t due = plat::clockMilliseconds() + 1000;
        plat::LoopOptions o;
        o.pollMs = 10;
        plat::runUntil([due] { return plat::clockMilliseconds() >= due; }, o);
    }
    // Full screen is ruled out, so after a restart the TV is placed in the current view's area.
    StartLiveTV(true);
}

// Entering makes the TV window a framed top-most window and hides the frame behind it; leaving
// undoes the styles and puts the frame back at its saved rectangle.
void CMainFrame::SetTVWindowMode(bool on) {
    constexpr uint32_t kFrameStyles = plat::WS_POPUP | plat::WS_BORDER | plat::WS_SYSMENU | plat::WS_THICKFRAME;
    if (on) {
        // Set before the command below runs, and taken back if no TV window came of it.
        m_bTVWindowMode = true;
        CTVView& tv = TVView();
        if (!tv.HasWindow()) {
            // If the current view shows no TV panel and is not the live TV view, the main view is
            // laid out first, to give TV an area to open in.
            if (!(m_pCurrentView && m_pCurrentView->m_tvPanel.m_bVisible) && m_nViewId != 1) {
                m_nViewId = 1;
                if (_CViewPanel* main = FindView("_mainview_")) {
                    m_pCurrentView = main;
                    LayoutView();
                }
            }
            DispatchCommand("_tv_openclose_", "_tv_close_");
            if (!tv.HasWindow()) {
                m_bTVWindowMode = false;
                return;
            }
            if (plat::Window* w = plat::Window::fromHandle(tv.m_hWnd)) w->setFocus();
        }
        // Saved before the frame is moved onto the TV window below; otherwise leaving the mode
        // would bring back the TV's rectangle.
        m_rcTVWindowSaved = exists() ? windowRect() : plat::Rect{};
        plat::Window* w = plat::Window::fromHandle(tv.m_hWnd);
        if (!w) return;
        w->setStyle(w->style() | kFrameStyles);
        // The new styles take effect on the window's border only with SWP_FRAMECHANGED.
        w->setWindowPos(plat::HWND_TOPMOST, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_FRAMECHANGED);
        w->setFocus();
        if (exists()) {
            move(w->windowRect(), true);
            show(plat::SW_HIDE);
        }
        return;
    }
    m_bTVWindowMode = false;
    if (m_pTVDetails && m_pTVDetails->exists()) m_pTVDetails->destroy();
    if (m_pTVView) {
        if (plat::Window* w = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
            // WS_POPUP is left set, so the TV window stays a popup after it loses its border.
            w->setStyle(w->style() & ~(plat::WS_BORDER | plat::WS_SYSMENU | plat::WS_THICKFRAME));
            w->setWindowPos(plat::HWND_NOTOPMOST, 0, 0, 0, 0,
                            plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_FRAMECHANGED);
        }
    }
    if (!exists()) return;
    move(m_rcTVWindowSaved, true);
    if (m_pTVView) m_pTVView->SetFullScreen(false, true);
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    // Applied a second time, so that the saved rectangle is what stands after the full-screen
    // change and the showing of the frame.
    move(m_rcTVWindowSaved, true);
}

// --- the TV start modes ---------------------------------------------------------------------

void CMainFrame::StartInTVWindow() {
    // Taken before the frame is moved onto the TV area. SetTVWindowMode(true) saves the frame's
    // rectangle at that later moment, so the last line overwrites it with this one, and leaving
    // the mode returns to the original place.
    const plat::Rect saved = exists() ? windowRect() : plat::Rect{};
    if (_CViewPanel* main = FindView("_mainview_")) {
        m_pCurrentView = main;
        LayoutView();
    }
    m_nViewId = 1;
    const plat::Rect area = TVAreaOnScreen();
    if (exists()) {
        if (!area.isEmpty()) move(area, true);
        show(plat::SW_SHOW);
        invalidate();
        update();
    }
    CTVView& tv = TVView();
    // The area is worked out again because the frame may have moved since the first reading.
    if (exists()) tv.CreateWnd(handle(), TVAreaOnScreen());
    if (!tv.m_bHasTVControl) tv.OpenTV(m_nViewCapIndex, -1);
    PlaceTVInArea();
    {
        plat::WaitCursor wait;
        ShowBusyAnimation(false, 0);
        tv.StartTV(true);
        HideBusyAnimation();
    }
    SetTVWindowMode(true);
    if (tv.HasWindow()) plat::showWindow(tv.m_hWnd, plat::SW_SHOWNOACTIVATE);
    m_rcTVWindowSaved = saved;
}

// Maps a start mode to its view; an unlisted mode leaves the present view as it is.
void CMainFrame::ApplyTVStartView(int mode) {
    switch (mode) {
    case smTV: InitTVView(); break;
    case smGuide: InitGuideView(); break;
    case smRecList: InitRecordedTVView(); break;
    case smSchedule: InitScheduledView(); break;
    default: break;
    }
}

// --- line-ups and the choice menus ------------------------------------------------------------

int CMainFrame::RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items,
                              int preselected, plat::WindowHandle owner, int minWidth) {
    // Without an owner the frame's window is used, and an empty title is passed as null.
    CPopMenu menu(owner != plat::kNoWindow ? owner : handle(), FindPanelStyle("popMenu"), true,
                  title.empty() ? nullptr : title.c_str());
    menu.m_nMinWidth = minWidth;
    for (const auto& [id, text] : items) menu.AddItem(id, text);
    // A negative preselection means none was given and becomes 0.
    menu.SetSelected(preselected >= 0 ? preselected : 0);
    return RunPopMenu(menu);
}
