// The frame's focus routing, its command updates, the recording question, the TV settings
// popup, the view menus, the program runner's steps and the resize pointer.
#include <exception>

#include "app/app.h"
#include "app/framegeom.h"
#include "app/mainframe.h"
#include "skin/videoholder.h"
#include "design/progparams.h"
#include "design/records.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"
#include "shelltv/tvsettings.h"
#include "design/commands.h"
#include "skin/htpcmenu.h"
#include "plat/ui/messages.h"

namespace {

constexpr plat::WParam kActivateActive = 1;  // WA_ACTIVE

// A missing provider counts as having no rows, so the focus routing can ask about any view's
// provider without a null test of its own.
bool hasRows(const std::unique_ptr<CDataProvider>& p) { return p && p->GetDataCount(-1) != 0; }

bool usable(plat::Window* w) { return w && w->exists() && w->isEnabled(); }

}  // namespace

// The answer comes from the tuner schedules alone; no device is asked. Both ends count, so an
// entry from 1000 to 1600 still gives true at exactly 1600.
bool CMainFrame::IsRecordingNow() {
    // Guide times are UTC seconds: the local time plus the zone's bias.
    const GuideTime now = GuideNow();
    // The clock is read once before the loops, so every entry is held against the same moment.
    for (const auto& list : m_arTunerSchedules)
        for (const CRecItem& s : list)
            if (s.m_start <= now && now <= s.m_end) return true;
    return false;
}

// Hands the focus the frame has received on to one of its windows. The tests run from the most
// specific to the view's default and the first that applies ends the routing, so their order is
// the priority. OnActivate calls this too.
void CMainFrame::OnSetFocus(plat::WindowHandle) {
    // 1.
    if (!exists()) return;
    // An open player whose video window does not exist stops the routing before any other window
    // is given the focus.
    if (m_bPlayerOpen && !(m_pVideoHolder && m_pVideoHolder->exists())) return;
    try {
        // 2. The input window that had the focus last gets it back.
        if (m_hLastInput != plat::kNoWindow && plat::isWindow(m_hLastInput) && plat::getFocus() != m_hLastInput)
            if (plat::Window* w = plat::Window::fromHandle(m_hLastInput); w && w->windowRect().width() > 0) {
                w->setFocus();
                return;
            }
        plat::Window* tv = m_pTVView && m_pTVView->HasWindow() ? plat::Window::fromHandle(m_pTVView->m_hWnd) : nullptr;
        const bool tvVisible = m_pTVView && m_pTVView->HasWindow() && plat::isWindowVisible(m_pTVView->m_hWnd);
        // 3, 4.
        if ((IsPlayerShown() && m_bPlayerWindowed) || (tvVisible && m_pTVView->m_bFullFrame)) {
            defaultProc(plat::WM_SETFOCUS, 0, 0);
            return;
        }
        if (tvVisible && m_pTVView->m_bFullScreen) {
            if (tv) tv->setFocus();
            return;
        }
        // 5. By the current view's kind.
        plat::Window* menu = m_pMenuWnd && m_pMenuWnd->exists() ? m_pMenuWnd.get() : nullptr;
        plat::Window* list = m_pListWnd;
        // Missing, destroyed and disabled lists all count as unusable. The views below differ in
        // what they do then: some leave the focus alone, others fall back to the menu.
        const bool listUsable = usable(list);
        auto focus = [](plat::Window* w) {
            if (w) w->setFocus();
        };
        // Chooses between the two only; a null choice leaves the focus where it is.
        auto listOrMenu = [&](bool rows) { focus(rows ? list : menu); };
        switch (m_nViewId) {
        case 0: case 1:
            if (menu && menu->isEnabled()) focus(menu);
            break;
        case 2:
            if (usable(m_pEPGView)) focus(m_pEPGView);
            break;
        case 3:
            if (menu && menu->isEnabled()) {
                focus(menu);
                menu->update();
            }
            break;
        case 4: case 5: case 6:
            // An unusable list changes nothing here, while a usable but empty one sends the focus
            // to the menu. Case 10 differs: there an unusable list leads to the menu as well.
            if (listUsable) listOrMenu(hasRows(m_pEPGProvider));
            break;
        case 8:
            if (listUsable) listOrMenu(hasRows(m_pRecListProvider));
            break;
        case 9: case 29: case 30:
            if (listUsable) focus(list);
            break;
        case 10:
            listOrMenu(listUsable && hasRows(m_pMoviesProvider));
            break;
        case 11: case 12: case 22: case 26: case 33:
            focus(menu);
            break;
        case 13: case 14: case 15: case 16: case 17: case 18:
            // The list needs rows, a window and the enabled state to get the focus; failing any of
            // the three, the menu gets it.
            if (hasRows(m_pMusicProvider) && list && list->exists()) listOrMenu(list->isEnabled());
            else focus(menu);
            break;
        case 20:
            if (listUsable) listOrMenu(hasRows(m_pPhotoProvider));
            break;
        case 21:
            if (hasRows(m_pTVGallery)) focus(m_pTVGallery->GetPreviewWnd());
            break;
        case 23:
            // This list needs only to exist: with rows it is chosen even while disabled.
            if (list && list->exists()) listOrMenu(hasRows(m_pFilesProvider));
            break;
        case 24:
            if (listUsable) listOrMenu(m_pWebProvider && m_pWebProvider->GetDataCount(-1) != 0);
            break;
        case 25:
            if (listUsable) listOrMenu(hasRows(m_pCtrlProvider));
            break;
        case 27: case 28:
            listOrMenu(listUsable && hasRows(m_pGenProvider));
            break;
        case 31: case 32:
            // View 32 goes to the menu whatever the list holds; only 31 can reach the list.
            listOrMenu(m_nViewId == 31 && listUsable && hasRows(m_pVideoProvider));
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
        // A window that went away during the routing: the focus stays where it is.
    }
}

// The incoming activation state is not read: default handling is told the frame is active each
// time, after the focus has been routed.
plat::LResult CMainFrame::OnActivate(plat::WParam, plat::LParam l) {
    OnSetFocus(handle());
    return defaultProc(plat::WM_ACTIVATE, kActivateActive, l);
}

// Answers update requests for the caption strip's commands and returns true only for those. The
// state goes to the caller's ui and also into the button bar, which is what keeps the drawn
// caption in step.
bool CMainFrame::OnCmdMsg(int id, int code, CCmdUI* ui) {
    if (code != CN_UPDATE_COMMAND_UI || !ui) return false;
    const bool known = id == 112 || id == 120 || id == 173 || (id >= 183 && id <= 190);
    if (!known) return false;
    bool enabled;
    if (id == 112) enabled = !(IsPlayerShown() && m_bPlayerWindowed);
    else enabled = IsCaptionButtonEnabled(id);
    ui->Enable(enabled);
    if (CKetTVPVRApp* app = GetApp()) {
        const int i = app->m_barButtons.FindButton(id);
        // The caption is painted again only when a button changes (the idle time asks often).
        if (i >= 0 && app->m_barButtons.m_buttons[static_cast<size_t>(i)]->m_bEnabled != enabled) {
            // Stored before the paint, so the new state is in place when the caption is drawn.
            app->m_barButtons.m_buttons[static_cast<size_t>(i)]->m_bEnabled = enabled;
            OnNcPaint(0, 0);
        }
    }
    return true;
}

// Asks OnCmdMsg about each strip command for its effect on the button bar; the local ui is thrown
// away. The ids must match those OnCmdMsg knows, since it refuses others.
void CMainFrame::UpdateCaptionCommands() {
    for (int id : {112, 120, 173, 183, 184, 185, 186, 187, 188, 189, 190}) {
        CCmdUI ui;
        ui.m_nID = id;
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    }
}

void CMainFrame::ShowTVSettings() {
    if (!exists()) return;
    const bool gallery = m_pCurrentView && m_pCurrentView->m_sId == "_tvgallery_";
    if (!(m_pTVView && m_pTVView->HasWindow()) && !gallery) return;
    if (m_pTVSettings && m_pTVSettings->exists()) m_pTVSettings->DestroyWindow();
    m_pTVSettings = std::make_unique<CTVSettings>(this);
    // Noted before CreateEx, while the focus is still where the user left it.
    m_pTVSettings->m_hFocusBack = gallery ? plat::getFocus() : plat::kNoWindow;
    // A view without a control or tuner settings has nothing to set: no page (logged).
    if (!m_pTVSettings->CreateEx()) m_pTVSettings.reset();
}

// Rebuilds the menu windows and buttons for a view. A null view just clears both.
void CMainFrame::CreateViewMenus(_CViewPanel* view) {
    for (auto& menu : m_viewMenus)
        if (menu && menu->exists()) {
            menu->show(plat::SW_HIDE);
            menu->destroy();
        }
    m_viewMenus.clear();
    const CKetTVPVRApp* app = GetApp();
    if (!view || !exists()) {
        CreateViewButtons(nullptr);
        return;
    }
    const bool windowMode = app && app->m_bWindowMode;
    for (auto& bar : view->m_menuBars) {
        if (!bar || !bar->m_bVisible || bar->m_lines.empty()) continue;
        auto menu = std::make_unique<CHTPCMenu>();
        menu->m_pOwner = this;
        for (size_t j = 0; j < bar->m_lines.size(); ++j) {
            const _CMenuLine* l = bar->m_lines[j].get();
            if (!l) continue;
            const std::string& fn = l->m_sFunction;
            // An unknown function name does not drop a line; only a line with no function,
            // submenu, left menu or pick list is dropped as empty.
            if ((fn == "_lights_menu_" && !HasLightsDevices()) || (fn == "_window_mode_" && windowMode) ||
                (fn == "_fullscreen_mode_" && !windowMode) ||
                (LookupCommandId(fn) == 0 && !l->m_pSubMenu && !l->m_pLeftMenu && !l->m_pPickList && fn.empty()))
                continue;
            menu->AddLineItem(*l, static_cast<int>(j));
        }
        // A bar whose lines were all left out shows nothing (the menu window would take
        // every line again when it is given none).
        if (menu->m_aSel.empty()) continue;
        if (!menu->Create(handle(), bar.get(), app && app->m_bOneClick, app && app->m_bFollowCursor,
                          app && app->m_bMenuFollowCursor))
            continue;
        // The bar gets a bare pointer; m_viewMenus owns the window, and moving the unique_ptr does
        // not change its address.
        bar->m_pWnd = menu.get();
        m_viewMenus.push_back(std::move(menu));
    }
    CreateViewButtons(view);
}

plat::LResult CMainFrame::OnSizing(plat::WParam w, plat::LParam l) {
    // During the frame's own drag the message is reported as handled and default sizing is kept
    // out.
    if (m_bDragging) return 1;
    return defaultProc(plat::WM_SIZING, w, l);
}

plat::LResult CMainFrame::OnSetCursor(plat::WParam w, plat::LParam l) { return defaultProc(plat::WM_SETCURSOR, w, l); }

plat::CursorShape CMainFrame::ZoneCursor(int zone) {
    switch (zone) {
    case kHitLeft: case kHitRight: return plat::CursorShape::SizeWE;
    case kHitTop: case kHitBottom: return plat::CursorShape::SizeNS;
    case kHitTopLeft: case kHitBottomRight: return plat::CursorShape::SizeNWSE;
    case kHitTopRight: case kHitBottomLeft: return plat::CursorShape::SizeNESW;
    default: return plat::CursorShape::Arrow;
    }
}
