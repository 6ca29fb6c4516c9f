// The frame's key map, the focus moves between a view's windows, the designer keys, the
// system keys with Alt, the remote buttons of the raw input and the skinned windows'
// forwarders.
#include <algorithm>
#include <optional>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "plat/base/testclock.h"
#include "app/titlewnd.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/ui/activewindow.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/redraw.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/selcolor.h"
#include "skin/videoholder.h"

namespace {

// Turns keys, remote buttons and messages from skinned windows into focus moves, commands or
// messages to the media windows. OnKeyDown offers a key first to full-view TV or the full-size
// player, then to its own cases, and last to the current provider and one media window. Arrow keys
// go through MoveFocus and FindNeighbourWindow, which uses GetWindowPanel to tie live windows to
// the design's panels. Raw reports become one number in RemoteButtonCode, and OnRemoteButton acts
// on it. Code that rebuilds a view in place saves the view id and history first and puts them back
// afterwards.
constexpr int kFirstMenuId = 1000;
// The designer keys.
constexpr uint32_t kKeyF5 = plat::VK_F1 + 4, kKeyF6 = plat::VK_F1 + 5, kKeyF7 = plat::VK_F1 + 6;

bool shown(plat::Window* w) { return w && w->exists() && w->isVisible(); }

plat::Window* windowOf(plat::WindowHandle h) { return h != plat::kNoWindow ? plat::Window::fromHandle(h) : nullptr; }

// Null while there is no application object or its main window is not this frame; the forwarders
// at the end then do nothing.
CMainFrame* MainFrame() {
    CKetTVPVRApp* app = GetApp();
    return app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd.get()) : nullptr;
}

}  // namespace

// --- keys -------------------------------------------------------------------------------------

_CBasicPanelStyle* CMainFrame::GetWindowPanel(plat::Window* wnd) {
    if (!wnd) return nullptr;
    // The grid is described by the whole guide view's panel, looked up by name, so this works
    // whatever the current view is.
    if (wnd == m_pEPGView) return FindView("_guide_");
    if (m_pMenuWnd && wnd == m_pMenuWnd.get()) return m_pMenuWnd->m_pStyle;
    _CViewPanel* view = m_pCurrentView;
    if (m_pImageWnd && wnd == m_pImageWnd.get())
        return view ? &view->m_videoImage : nullptr;
    for (auto& menu : m_viewMenus)
        if (menu.get() == wnd) return menu->m_pStyle;
    for (auto& d : m_arDetails)
        if (d.get() == wnd) return d->Panel();
    if (!view) return nullptr;
    if (wnd == m_pListWnd2) {
        // A negative index becomes a huge number in the cast, so the one size test catches both
        // ends.
        const size_t i = static_cast<size_t>(view->m_nDataPanel);
        return i < view->m_dataPanels.size() ? &view->m_dataPanels[i] : nullptr;
    }
    // The TV, the video holder and the music window all stand in the view's single TV panel. The
    // TV and music views are compared by handle, as that is what they keep.
    const plat::WindowHandle h = wnd->handle();
    if ((m_pTVView && h == m_pTVView->m_hWnd) || (m_pVideoHolder && wnd == m_pVideoHolder) ||
        (m_pMusicView && h == m_pMusicView->m_hWnd))
        return &view->m_tvPanel;
    if (wnd == m_pListWnd) {
        const size_t i = static_cast<size_t>(view->m_nMainPanel);
        return i < view->m_mainPanels.size() ? &view->m_mainPanels[i] : nullptr;
    }
    return nullptr;
}

// Tries three things in turn: the way back from a self-hiding panel, the neighbour the design
// names, and the nearest window in a straight line. The order in which candidates are added
// matters, since the earlier one wins where two overlap.
plat::Window* CMainFrame::FindNeighbourWindow(plat::Window* from, int dx, int dy) {
    if (!from) return nullptr;
    std::vector<plat::Window*> candidates;
    auto add = [&](plat::Window* w) {
        if (w) candidates.push_back(w);
    };
    if (shown(m_pEPGView)) add(m_pEPGView);
    if (m_pMenuWnd && shown(m_pMenuWnd.get())) add(m_pMenuWnd.get());
    if (m_pImageWnd && shown(m_pImageWnd.get()))
        add(m_pImageWnd.get());
    // A self-hiding menu or details panel leads back to the window it was called from.
    auto linked = [](plat::WindowHandle h) {
        plat::Window* w = windowOf(h);
        return w && w->exists() ? w : nullptr;
    };
    for (auto& menu : m_viewMenus)
        if (menu && menu->exists()) {
            // The direction is not looked at here: any arrow leads back. If the remembered window
            // is gone, the ordinary search goes on.
            if (menu.get() == from && menu->m_pStyle && menu->m_pStyle->m_bAutoHide)
                if (plat::Window* back = linked(menu->m_pPrevFocus)) return back;
            // Added even while hidden, unlike the main menu. MoveFocus takes the focus back if the
            // window is still not visible after receiving it.
            add(menu.get());
        }
    for (auto& d : m_arDetails)
        if (d && d->exists()) {
            _CBasicPanelStyle* p = d->Panel();
            if (d.get() == from && p && p->m_bAutoHide)
                if (plat::Window* back = linked(d->m_hPrevFocus)) return back;
            if (p && p->m_nFlags != 0) add(d.get());
        }
    for (plat::Window* b : m_arButtonWnds)
        if (b && b->exists()) add(b);
    if (m_pListWnd2 && m_pListWnd2->exists()) add(m_pListWnd2);
    // The video windows count as neighbours only in a view that shows TV.
    if (m_pCurrentView && m_pCurrentView->m_bShowsTV) {
        if (m_pTVView && m_pTVView->IsVisible()) add(windowOf(m_pTVView->m_hWnd));
        if (m_pVideoHolder && shown(m_pVideoHolder)) add(m_pVideoHolder);
        if (m_pMusicView && m_pMusicView->HasWindow() && plat::isWindowVisible(m_pMusicView->m_hWnd))
            add(windowOf(m_pMusicView->m_hWnd));
    }
    if (shown(m_pListWnd)) add(m_pListWnd);
    // The starting window has to go, because the line below begins at its centre and would meet it
    // at once. Windows without width cannot usefully take the focus.
    std::erase_if(candidates, [&](plat::Window* w) { return w == from || w->windowRect().width() == 0; });

    // A neighbour the design names for the direction.
    if (_CBasicPanelStyle* panel = GetWindowPanel(from)) {
        // A horizontal direction is looked at before a vertical one. A named panel without a
        // window among the candidates is passed over, and the line search decides instead.
        const std::string& name = dx > 0 ? panel->m_sRightPanel
                                  : dx < 0 ? panel->m_sLeftPanel
                                  : dy > 0 ? panel->m_sDownPanel
                                           : panel->m_sUpPanel;
        if (!name.empty())
            for (plat::Window* w : candidates)
                if (_CBasicPanelStyle* p = GetWindowPanel(w); p && p->m_sName == name) return w;
    }
    // Otherwise the first window met along the line from the centre to the client edge.
    auto clientRectOf = [this](plat::Window* w) {
        // Window rectangles are in screen coordinates; they are moved to the frame's client
        // coordinates to be compared with its edges.
        const plat::Rect r = w->windowRect();
        const plat::Point tl = screenToClient({r.left, r.top});
        return plat::Rect::fromSize(tl.x, tl.y, r.width(), r.height());
    };
    const plat::Rect rc = clientRectOf(from);
    // For a window from 100 to 300 across and 50 to 150 down the centre is (200, 100). Going right
    // then tests (201, 100), (202, 100) and so on, so a window that does not cross that height is
    // not found.
    const plat::Point centre{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    const plat::Rect client = clientRect();
    std::vector<plat::Rect> rects;
    for (plat::Window* w : candidates) rects.push_back(clientRectOf(w));
    auto hit = [&](int x, int y) -> plat::Window* {
        for (size_t i = 0; i < candidates.size(); ++i)
            if (rects[i].contains({x, y})) return candidates[i];
        return nullptr;
    };
    if (dx > 0) {
        for (int x = centre.x + 1; x <= client.right; ++x)
            if (plat::Window* w = hit(x, centre.y)) return w;
    } else if (dx < 0) {
        for (int x = centre.x - 1; x >= 1; --x)
            if (plat::Window* w = hit(x, centre.y)) return w;
    } else if (dy > 0) {
        for (int y = centre.y + 1; y <= client.bottom; ++y)
            if (plat::Window* w = hit(centre.x, y)) return w;
    } else if (dy < 0) {
        for (int y = centre.y - 1; y >= 1; --y)
            if (plat::Window* w = hit(centre.x, y)) return w;
    }
    return nullptr;
}

// With no window of the shell in focus there is no starting point, and nothing moves.
void CMainFrame::MoveFocus(int dx, int dy) {
    plat::Window* from = windowOf(plat::getFocus());
    plat::Window* to = FindNeighbourWindow(from, dx, dy);
    if (!to) return;
    to->setFocus();
    if (from) {
        // The window left behind is painted at once, so that it can show it no longer has the
        // focus.
        from->invalidate();
        from->update();
    }
    // The target may refuse the focus or stay hidden; the focus then returns to where it was, so
    // it is not lost on an unseen window.
    if (plat::getFocus() != to->handle() || !to->isVisible())
        if (from) from->setFocus();
}

void CMainFrame::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    // Packs the message parameter again: repeat count in the low 16 bits, flags above. Repeat 1
    // with flags 0x4B gives 0x004B0001.
    const plat::LParam lParam = static_cast<plat::LParam>((repeat & 0xFFFF) | (flags << 16));
    const bool ctrl = plat::isKeyDown(plat::VK_CONTROL);
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    // 1, 2. Full-view TV and the full-size player take every key.
    if (m_pTVView && m_pTVView->IsVisible() && m_pTVView->m_bFullView) {
        // The return matters: neither the shell's own keys nor the default handling see a key that
        // full-view TV has taken.
        plat::sendMessage(m_pTVView->m_hWnd, plat::WM_KEYDOWN, key, lParam);
        return;
    }
    if (m_pVideoHolder && shown(m_pVideoHolder) && m_pVideoHolder->m_bFullPlayer) {
        m_pVideoHolder->send(plat::WM_KEYDOWN, key, lParam);
        return;
    }
    switch (key) {
    case plat::VK_BACK:
        // Posted rather than sent, so the command runs after this handler has returned. View 0 has
        // nothing to go back to.
        if (m_nViewId != 0) post(plat::WM_COMMAND, 112, 0);
        return;
    case plat::VK_RETURN:
        // The grid gets Enter in addition to the default handling, not in place of it.
        if (m_nViewId == 2 && m_pEPGView && m_pEPGView->exists()) m_pEPGView->send(plat::WM_KEYDOWN, key, lParam);
        defaultProc(plat::WM_KEYDOWN, key, lParam);
        return;
    case plat::VK_ESCAPE:
        // Escape does not close anything here: it moves the focus to the TV window, or else to the
        // video holder.
        if (m_pCurrentView && m_pCurrentView->m_bShowsTV && m_pTVView && m_pTVView->IsVisible()) {
            if (plat::Window* tv = windowOf(m_pTVView->m_hWnd)) tv->setFocus();
        } else if (m_pVideoHolder && m_pVideoHolder->exists()) {
            m_pVideoHolder->setFocus();
        }
        return;
    case plat::VK_LEFT: MoveFocus(-1, 0); return;
    case plat::VK_RIGHT: MoveFocus(1, 0); return;
    case plat::VK_UP:
    case plat::VK_DOWN:
        // With Shift, up and down go to the TV window, or to the music window when there is no TV
        // window, and the focus stays put.
        if (shift) {
            if (m_pTVView && m_pTVView->HasWindow()) plat::postMessage(m_pTVView->m_hWnd, plat::WM_KEYDOWN, key, 0);
            else if (m_pMusicView && m_pMusicView->HasWindow())
                plat::postMessage(m_pMusicView->m_hWnd, plat::WM_KEYDOWN, key, 0);
        } else {
            MoveFocus(0, key == plat::VK_UP ? -1 : 1);
        }
        return;
    case 'G':
        if (ctrl && m_pMenuWnd && m_pMenuWnd->exists() && m_pMenuWnd->isEnabled()) m_pMenuWnd->setFocus();
        defaultProc(plat::WM_KEYDOWN, key, lParam);
        return;
    case 'O':
        if (ctrl && m_nViewId == 0) AdjustScreen();
        defaultProc(plat::WM_KEYDOWN, key, lParam);
        return;
    case kKeyF5:
    case kKeyF6:
    case kKeyF7:
        OnDesignKey(key);
        return;
    default:
        break;
    }
    // The default chain.
    if (m_pCurProvider && m_pCurProvider->OnKey(key, -1)) return;
    // Reached only when the current provider did not take the key. One window at most gets it, in
    // the order active player, visible music window, TV window; the default handling follows in
    // each case.
    const plat::WindowHandle player = GetPlayerWindow();
    if (m_bPlayerActive && player != plat::kNoWindow) {
        m_hPlayerKeyWnd = player;
        plat::sendMessage(player, plat::WM_KEYDOWN, key, 0);
    } else if (m_pMusicView && m_pMusicView->HasWindow() && plat::isWindowVisible(m_pMusicView->m_hWnd)) {
        plat::sendMessage(m_pMusicView->m_hWnd, plat::WM_KEYDOWN, key, lParam);
    } else if (m_pTVView && m_pTVView->HasWindow()) {
        plat::sendMessage(m_pTVView->m_hWnd, plat::WM_KEYDOWN, key, lParam);
    }
    defaultProc(plat::WM_KEYDOWN, key, lParam);
}

// Returns the index of the chosen name, or -1 when the menu was closed without a choice. The third
// name, for example, has id 1002 and comes back as 2.
int CMainFrame::ChooseFromMenu(const std::vector<std::string>& names, const std::string& current) {
    plat::PopupMenu menu;
    for (size_t i = 0; i < names.size(); ++i) {
        // Ids start well above 0 because the menu returns 0 when nothing is chosen, which must not
        // look like the first name.
        const int id = kFirstMenuId + static_cast<int>(i);
        menu.appendMenu(plat::MF_STRING, id, names[i]);
        if (names[i] == current) menu.checkMenuItem(id, plat::MF_CHECKED);
    }
    const plat::Rect client = clientRect();
    const plat::Point at = clientToScreen({client.width() / 2, client.height() / 2});
    const int chosen = menu.trackPopupMenu(plat::TPM_RETURNCMD | plat::TPM_NONOTIFY, at.x, at.y, handle());
    // Keys pressed while the menu was open are lost.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    if (chosen < kFirstMenuId || chosen - kFirstMenuId >= static_cast<int>(names.size())) return -1;
    return chosen - kFirstMenuId;
}

void CMainFrame::OnDesignKey(uint32_t key) {
    const int viewBefore = m_nViewId;
    // Copied, not referred to, because rebuilding a view may change the history itself.
    const std::vector<CViewHistRec> history = m_arViewHistory;
    // The view's name is kept instead of its pointer, as loading a design may replace the panels;
    // FindView gets the new one below.
    const std::string viewText = m_pCurrentView ? m_pCurrentView->m_sModule : std::string();
    const plat::WindowHandle focus = plat::getFocus();
    bool rebuild = false;
    if (key == kKeyF5) {
        plat::WaitCursor wait;
        // A failed refresh is reported, but the view is still built again.
        if (!RefreshDesign()) PopMessage(m_sLastMessage, 0);
        rebuild = true;
    } else if (key == kKeyF6) {
        const int i = ChooseFromMenu(DesignChoices(), m_sDesign);
        if (i < 0) return;
        const std::string chosen = DesignChoices()[static_cast<size_t>(i)];
        plat::WaitCursor wait;
        if (!SelectDesign(chosen, &plat::appProfile())) PopMessage("Error Loading the Selected Design", 0);
        // A new design starts at its main view.
        m_arViewHistory.clear();
        InitMainView();
        return;
    } else {
        std::vector<std::string> sets;
        for (const auto& c : m_arColorTables) sets.push_back(c.m_sName);
        const int i = ChooseFromMenu(sets, m_sDesignColor);
        if (i < 0) return;
        plat::WaitCursor wait;
        if (!SelectDesignColor(sets[static_cast<size_t>(i)], &plat::appProfile()))
            PopMessage("Error Loading the Selected Design Colors", 0);
        rebuild = true;
    }
    if (!rebuild) return;
    {
        // The view is built again in place (the same view, its history and the focus) while
        // the frame draws nothing: a half-built view is never seen.
        std::optional<plat::RedrawLock> quiet;
        // Held in an optional because a frame without a window has nothing to lock.
        if (exists()) quiet.emplace(*this);
        // Views 0 and 22 both go through InitMainView. Others just get their panel looked up again
        // and are laid out; if the name is no longer found, the pointer is left as it was.
        if (viewBefore == 0 || viewBefore == 22) InitMainView();
        else if (_CViewPanel* view = viewText.empty() ? nullptr : FindView(viewText)) m_pCurrentView = view;
        // Put back after the rebuild, which may have set an id and history of its own, and before
        // the layout that depends on them.
        m_nViewId = viewBefore;
        m_arViewHistory = history;
        if (exists()) LayoutView();
        // The focus was remembered as a handle, so a window destroyed meanwhile is simply not
        // found.
        if (plat::Window* w = windowOf(focus); w && w->exists()) w->setFocus();
    }
    // Outside the block on purpose: the redraw lock has ended by now, so this paint is really
    // drawn.
    if (exists()) RepaintAll();
}

// --- system keys ------------------------------------------------------------------------------

void CMainFrame::OnSysKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    const plat::LParam lParam = static_cast<plat::LParam>((repeat & 0xFFFF) | (flags << 16));
    // 0 means no command. Letters with a command still go on to the default handling, as F11 does;
    // Q and F10 return before it.
    int command = 0;
    switch (key) {
    case 'M': command = 320; break;
    case 'S': command = 321; break;
    case 'V': command = 322; break;
    case 'P': command = 323; break;
    case 'T': command = 324; break;
    case 'D': command = 325; break;
    case 'C': command = 326; break;
    case 'W': command = 327; break;
    case 'G': command = 328; break;
    case 'R': command = 329; break;
    case 'H': command = 330; break;
    case 'N': command = 331; break;
    case 'L': command = 212; break;
    case 'K': command = 213; break;
    case 'Q':
        OnRemoteCommand(0, 332);
        return;
    case plat::VK_F10:
        StartScreenSaver();
        return;
    case plat::VK_F11:
        ShowColorPicker();
        break;
    default: break;
    }
    if (command) OnRemoteCommand(0, command);
    defaultProc(plat::WM_SYSKEYDOWN, key, lParam);
}

// Opens the colour dialog only under the "Dynamic" scheme, compared without regard to case;
// otherwise it explains how to switch.
void CMainFrame::ShowColorPicker() {
    if (!plat::iequals(m_sDesignColor, "Dynamic")) {
        PopMessage("@!You need to select Dynamic color scheme to modify the colors.!\n"
                   "@!Use F7 to select the Dynamic scheme.!",
                   0);
        return;
    }
    // The cursor is needed in the dialog even if the application hides it. Afterwards it follows
    // the application's setting again, or stays on when there is no application object.
    ForceCursor(true);
    // A picker function set on the frame takes the place of the dialog.
    if (m_colorPicker) {
        m_colorPicker();
    } else {
        CSelColor dlg;
        dlg.DoModal(handle());
    }
    const CKetTVPVRApp* app = GetApp();
    ForceCursor(!app || app->m_bShowCursor);
}

// Returns false at once when there are no colour tables, and otherwise whether the set could be
// chosen. The view is opened again in both of the latter cases.
bool CMainFrame::ReloadDesignColors() {
    if (m_arColorTables.empty()) return false;
    const int view = m_nViewId;
    const std::vector<CViewHistRec> history = m_arViewHistory;
    // The base colours again from the profile, then the current set (the first when its
    // name is not listed) with the design and the command menus.
    ReadBaseColors(plat::appProfile());
    std::string set = m_arColorTables.front().m_sName;
    for (const auto& c : m_arColorTables)
        if (c.m_sName == m_sDesignColor) set = c.m_sName;
    const bool ok = SelectDesignColor(set, nullptr);
    // The view that was showing opens again.
    m_bGoingBack = true;
    // These calls build the view from the start, unlike the F7 path, which mostly lays it out
    // again. An id without a case gets just the layout and repaint below.
    switch (view) {
    case 0: case 22: InitMainView(); break;
    case 1: InitTVView(); break;
    case 8: InitRecordedTVView(); break;
    case 9: InitScheduledView(); break;
    case 2: InitGuideView(); break;
    case 3: InitGuideView("_guide_details_"); break;
    case 10: InitMoviesView(); break;
    case 11: InitMoviesView("_movie_files_"); break;
    case 13: InitMusicView(); break;
    case 14: InitMusicView("_music_albums_"); break;
    case 15: InitMusicView("_music_files_"); break;
    case 16: InitMusicView("_music_selfiles_"); break;
    case 17: InitMusicView("_music_art_res_"); break;
    case 20: InitPhotosView(); break;
    case 29: InitRadioView(); break;
    case 30: InitRadioView("_internet_radio_search_"); break;
    case 23: InitImportView(-1, -1); break;
    case 27: case 28: InitModuleView(view == 27); break;
    default: break;
    }
    m_bGoingBack = false;
    // The set-ups may have changed the history, so the copy taken at the start is put back.
    m_arViewHistory = history;
    if (exists()) {
        LayoutView();
        RepaintAll();
    }
    return ok;
}

// --- raw input and remote buttons --------------------------------------------------------------

int CMainFrame::RemoteButtonCode(const std::vector<std::vector<uint8_t>>& reports) {
    // The code is a sum over the reports, and it stays 0 when nothing is pressed; OnRemoteButton
    // has no case for 0.
    int code = 0;
    for (const auto& r : reports) {
        // A report with nothing but zeros after its first byte is skipped. The min keeps the start
        // inside an empty report.
        if (std::all_of(r.begin() + std::min<size_t>(1, r.size()), r.end(), [](uint8_t b) { return b == 0; }))
            continue;
        if (r.size() > 1) code += r[1];
        // The first byte is left out, the second counts as it is and each later one counts 256
        // times. The report 01 09 02 gives 9 + 512 = 0x209, one of the buttons handled below.
        for (size_t i = 2; i < r.size(); ++i) code += r[i] * 256;
    }
    return code;
}

plat::LResult CMainFrame::OnRawInput(const std::vector<std::vector<uint8_t>>& reports) {
    OnRemoteButton(RemoteButtonCode(reports));
    return 0;
}

// A function set on the frame answers first; without one, the process of the active window is
// compared with this one.
bool CMainFrame::ShellInFront() {
    if (m_foregroundIsShell) return m_foregroundIsShell();
    const std::optional<int> pid = plat::activeWindowProcess();
    // Unknown counts as the shell.
    return !pid || *pid == plat::currentProcessId();
}

// The view buttons need the shell in front, while the groups from 0x9C to 0xB7 act only when
// another program is. User activity is noted for every call, even for a code without a case.
void CMainFrame::OnRemoteButton(int code) {
    const plat::WindowHandle player = GetPlayerWindow();
    const bool front = ShellInFront();
    OnUserActivity();
    const bool noPlayer = player == plat::kNoWindow;
    switch (code) {
    case 0x24: {
        // An external player or the web browser view skips both special uses of this button.
        // Otherwise a hidden menu gets the focus first, then a visible grid opens its programme
        // menu, and failing both command 203 is sent.
        const bool browser = m_nViewId == 24 && m_pWebProvider && m_pWebProvider->GetBrowserWnd();
        if (noPlayer && !browser) {
            if (m_pCurrentView && m_pMenuWnd && m_pMenuWnd->exists() && !m_pMenuWnd->isVisible()) {
                m_pMenuWnd->setFocus();
                return;
            }
            if (shown(m_pEPGView)) {
                m_pEPGView->ShowProgramMenu();
                return;
            }
        }
        OnRemoteCommand(0, 203);
        return;
    }
    case 0x25:
        if (front) OpenLiveTVButton();
        return;
    case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A: {
        // Indexed from 0x46, so 0x48 gives 329, the same command as Alt+R.
        static constexpr int kViews[] = {324, 321, 329, 323, 322};
        if (front && noPlayer) OnRemoteCommand(0, kViews[code - 0x46]);
        return;
    }
    case 0x8D:
        if (!front || !noPlayer) return;
        // TV on the full screen shows a guide of its own; elsewhere the button opens the guide
        // view.
        if (m_pTVView && m_pTVView->IsVisible() && m_pTVView->m_bFullScreen) m_pTVView->ShowGuide();
        else OnRemoteCommand(0, 328);
        return;
    case 0x9C: case 0x9D:
        if (!front) OnRemoteCommand(0, code == 0x9C ? 51 : 52);
        return;
    case 0xB0: case 0xB1:
        if (!front) OnRemoteCommand(0, code == 0xB0 ? 46 : 47);
        return;
    case 0xB3: case 0xB4:
        if (!front) OnRemoteCommand(0, code == 0xB3 ? 49 : 50);
        return;
    case 0xB5: case 0xB6: case 0xB7: {
        static constexpr int kTrack[] = {11, 12, 13};
        if (!front) OnRemoteCommand(0, kTrack[code - 0xB5]);
        return;
    }
    case 0x209:
        if (!front) return;
        // Over the grid, with no TV visible, the button opens the details of the selected
        // programme, and does nothing when none is selected.
        if (!(m_pTVView && m_pTVView->IsVisible()) && shown(m_pEPGView)) {
            if (m_pSelectedRecord) InitGuideView("_guide_details_");
        } else {
            OnRemoteCommand(0, 206);
        }
        return;
    default:
        return;
    }
}

// Brings live TV to the full screen from any view. Other playback is stopped first, then an
// existing TV window with its control is shown, or the TV view is opened and its window awaited.
void CMainFrame::OpenLiveTVButton() {
    // Already there: stopping playback or opening the view again would just disturb the picture.
    if (m_pTVView && m_pTVView->IsVisible() && m_pTVView->m_bFullScreen) return;
    if (m_pVideoHolder && m_pVideoHolder->exists()) m_pVideoHolder->destroy();
    StopNowPlaying();
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl) {
        if (!plat::isWindowVisible(m_pTVView->m_hWnd)) plat::showWindow(m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
        m_pTVView->ShowVideo(true);
    } else {
        if (!(m_pCurrentView && m_pCurrentView->m_bShowsTV)) {
            OnRemoteCommand(0, 324);
            // The TV view may open its window from messages of its own: look again 100 ms
            // later (on the suite clock), serving messages meanwhile.
            if (!(m_pTVView && m_pTVView->HasWindow())) {
                // The due time is set before the timer starts. With a frame window this call ends
                // here and the timer takes over; without one there is no timer, so the rest runs
                // at once.
                m_nLiveTVDue = plat::clockMilliseconds() + 100;
                if (exists()) setTimer(kTimerLiveTV, 10);
                else FinishLiveTVButton();
                return;
            }
        }
        // The TV command is needed only if opening the view has not already made the window.
        if (!(m_pTVView && m_pTVView->HasWindow())) OpenLiveTVCommand();
    }
    LiveTVFullScreen();
}

// Makes a menu line by hand so that the button takes the same way as a chosen menu entry. The line
// lives on the stack, so its address is good for this call alone.
void CMainFrame::OpenLiveTVCommand() {
    _CMenuLine line;
    line.m_nGroup = 3;
    line.m_sFunction = "_tv_open_";
    ExecuteCommand(&line);
}

void CMainFrame::FinishLiveTVButton() {
    // The wait is cleared and the timer stopped before the rest, so a command that serves messages
    // cannot bring another tick in here.
    m_nLiveTVDue = -1;
    if (exists()) killTimer(kTimerLiveTV);
    if (!(m_pTVView && m_pTVView->HasWindow())) OpenLiveTVCommand();
    LiveTVFullScreen();
}

void CMainFrame::LiveTVFullScreen() {
    // Nothing happens without the TV control, which is the case when opening the window has
    // failed.
    if (m_pTVView && m_pTVView->m_bHasTVControl) {
        const CKetTVPVRApp* app = GetApp();
        if (app && app->m_bWindowMode) {
            // In window mode the TV has to fill the frame as well. OnSize is called with the
            // present size so that the layout is worked out again with the full-view flag set.
            m_pTVView->m_bFullView = true;
            const plat::Rect c = clientRect();
            OnSize(0, c.width(), c.height());
        }
        m_pTVView->SetFullScreen(true);
    }
}

// --- the skinned windows' forwarders ------------------------------------------------------------

void OnSkinnedSysKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (CMainFrame* frame = MainFrame()) frame->OnSysKeyDown(key, repeat, flags);
}

plat::LResult OnSkinnedAppCommand(plat::WParam wParam, plat::LParam lParam) {
    // Sent, not posted, so the frame has dealt with the command before the answer goes back. The
    // answer is 1 even when there is no frame.
    if (CMainFrame* frame = MainFrame()) frame->send(plat::WM_APPCOMMAND, wParam, lParam);
    return 1;
}
