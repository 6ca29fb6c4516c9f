// Screen adjustment: the full-screen frame grown, shrunk and moved by whole pixels for a
// television that overscans, and the design's fonts scaled, from a popup menu.
#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/popups.h"

namespace {

// A negative number already brings its own minus from %d, so only values above zero need a sign: 4
// prints as "+4", 0 as "0", -4 as "-4".
const char* sign(int v) { return v > 0 ? "+" : ""; }

}  // namespace

// The text is kept in m_sLastMessage before the modal box opens. Without an owner the box belongs
// to the frame.
int CMainFrame::PopMessage(const std::string& text, int flags, plat::WindowHandle owner) {
    m_sLastMessage = text;
    CPopMessage msg(owner != plat::kNoWindow ? owner : handle(), text, flags);
    // Yes (or OK) is the first button confirmed; anything else counts as no.
    return msg.DoModal() == IDOK && !msg.m_bCancelled ? 1 : 0;
}

// Builds the label of one menu line from the values now in the app, so OnAdjustScreenKey can
// refresh the menu after each change. Lines count from 1, and an unknown line or a missing app
// gives an empty text.
std::string CMainFrame::AdjustLineText(int line) const {
    const CKetTVPVRApp* app = GetApp();
    if (!app) return {};
    const plat::Rect& m = app->m_rcOverscan;
    auto word = [this](const char* key) { return const_cast<CMainFrame*>(this)->Translate(key); };
    switch (line) {
    case 1: return plat::strprintf("%s   %s%d,%s%d", word("@Zoom").c_str(), sign(m.left), m.left, sign(m.top), m.top);
    case 2: return plat::strprintf("%s X   %s%d", word("@Zoom").c_str(), sign(m.left), m.left);
    case 3: return plat::strprintf("%s Y   %s%d", word("@Zoom").c_str(), sign(m.top), m.top);
    case 4: return plat::strprintf("%s X   %s%d", word("@Move").c_str(), sign(m.left), m.left);
    case 5: return plat::strprintf("%s Y   %s%d", word("@Move").c_str(), sign(m.top), m.top);
    case 6: return plat::strprintf("%s %s%d%%", word("@Font").c_str(), sign(app->m_nFontZoom), app->m_nFontZoom);
    case 7: return word("@Reset");
    default: return {};
    }
}

// Both refusals come before anything is changed, so AdjustScreen may leave without calling
// EndAdjustScreen. Once this returns true that call is due, or the 50% menu width and the
// switched-off UseFade setting would stay.
bool CMainFrame::BeginAdjustScreen(CPopMenu& menu) {
    CKetTVPVRApp* app = GetApp();
    if (!app) return false;
    if (app->m_bWindowMode) {
        PopMessage("@This works only in fullscreen mode.", 0);
        return false;
    }
    m_adjust = {};
    if (_CViewPanel* pop = FindPanelStyle("popMenu")) {
        m_adjust.sPopWidth = pop->m_design.m_width.m_sText;
        m_adjust.bPopWidth = true;
        pop->m_design.m_width.SetText("50%");
    }
    // The first fill: translation templates whose "@!word!" parts the language table
    // translates in place.
    {
        const plat::Rect& m = app->m_rcOverscan;
        const int z = app->m_nFontZoom;
        const std::string first[] = {
            plat::strprintf("@!Zoom!   %s%d,%s%d", sign(m.left), m.left, sign(m.top), m.top),
            plat::strprintf("@!Zoom! X   %s%d", sign(m.left), m.left),
            plat::strprintf("@!Zoom! Y   %s%d", sign(m.top), m.top),
            plat::strprintf("@!Move! X   %s%d", sign(m.left), m.left),
            plat::strprintf("@!Move! Y   %s%d", sign(m.top), m.top),
            plat::strprintf("@!Font! %s%d%%", sign(z), z),
            std::string("@!Reset!"),
        };
        // The ids 1 to 7 are the case numbers in AdjustLineText and OnAdjustScreenKey, so a new
        // line has to be added in all three places.
        for (int line = 1; line <= 7; ++line) menu.AddItem(line, Translate(first[line - 1]));
    }
    m_adjust.rcOverscan = app->m_rcOverscan;
    m_adjust.rcFrame = app->m_rcFrame;
    m_adjust.nFontZoom = app->m_nFontZoom;
    plat::Profile& profile = plat::appProfile();
    // An absent setting counts as 1, and EndAdjustScreen then writes that 1 out.
    m_adjust.nUseFade = profile.getInt("Settings", "UseFade", 1);
    profile.writeInt("Settings", "UseFade", 0);
    // The hook has no object of its own; the frame travels as the hook data and is cast back in
    // OnAdjustScreenKey.
    menu.m_wndList.m_pfnKeyHook = &CMainFrame::OnAdjustScreenKey;
    menu.m_wndList.m_pKeyHookData = this;
    return true;
}

// The key hook has already applied each change to the live frame, so confirming only has to store
// the values, while cancelling has to put the snapshot back and lay the view out again.
void CMainFrame::EndAdjustScreen(bool confirmed) {
    CKetTVPVRApp* app = GetApp();
    if (!app) return;
    plat::Profile& profile = plat::appProfile();
    if (confirmed) {
        profile.writeInt("Settings", "OverScanLeft", app->m_rcOverscan.left);
        profile.writeInt("Settings", "OverScanTop", app->m_rcOverscan.top);
        profile.writeInt("Settings", "OverScanRight", app->m_rcOverscan.right);
        profile.writeInt("Settings", "OverScanBottom", app->m_rcOverscan.bottom);
        profile.writeInt("Settings", "FontZoom", app->m_nFontZoom);
    } else {
        // Cancelled: the frame and the fonts as they were.
        app->m_rcOverscan = m_adjust.rcOverscan;
        app->m_rcFrame = m_adjust.rcFrame;
        app->m_nFontZoom = m_adjust.nFontZoom;
        if (exists()) move(app->m_rcFrame, true);
        ResetViewSizes();
        ShowCurrentView();
    }
    profile.writeInt("Settings", "UseFade", m_adjust.nUseFade);
    // "popMenu" gets its width back for the menus that follow.
    if (m_adjust.bPopWidth)
        if (_CViewPanel* pop = FindPanelStyle("popMenu")) pop->m_design.m_width.SetText(m_adjust.sPopWidth);
}

void CMainFrame::AdjustScreen() {
    CPopMenu menu(handle(), FindPanelStyle("popMenu"), true, "@Adjust Screen");
    menu.SetSelected(0);
    if (!BeginAdjustScreen(menu)) return;
    const bool confirmed = menu.DoModal() == IDOK;
    EndAdjustScreen(confirmed);
}

// Changes the values while the menu is still open, so the user sees each step at once. Keys other
// than left and right change nothing.
bool CMainFrame::OnAdjustScreenKey(unsigned key, CGenMenu* list, void* owner) {
    CPopMenu* menu = list ? list->m_pMenu : nullptr;
    auto* self = static_cast<CMainFrame*>(owner);
    CKetTVPVRApp* app = GetApp();
    if (!self || !menu || !app || (key != plat::VK_LEFT && key != plat::VK_RIGHT)) return false;
    const int d = key == plat::VK_RIGHT ? 2 : -2;
    plat::Rect& m = app->m_rcOverscan;
    switch (menu->GetSelectedId()) {
    // With the app at 0,0 to 1920,1080 and no offsets yet, one press of right gives offsets
    // -2,-2,2,2 and a frame of -2,-2 to 1922,1082, which is 4 pixels more each way.
    case 1: m.left -= d; m.top -= d; m.right += d; m.bottom += d; break;
    case 2: m.left -= d; m.right += d; break;
    case 3: m.top -= d; m.bottom += d; break;
    case 4: m.left += d; break;
    case 5: m.top += d; break;
    case 6: app->m_nFontZoom += d; break;
    // Either arrow resets to zero, not to the values the menu opened with; those come back only by
    // cancelling.
    case 7: m = {}; app->m_nFontZoom = 0; break;
    default: return false;
    }
    for (int line = 1; line <= 6; ++line) menu->SetItemText(line - 1, self->AdjustLineText(line));
    self->ResetViewSizes();
    const plat::Rect& a = app->m_rcApp;
    // The offsets are added to m_rcApp, not to the previous frame, so repeated presses do not pile
    // up rounding or earlier offsets.
    app->m_rcFrame = {a.left + m.left, a.top + m.top, a.right + m.right, a.bottom + m.bottom};
    if (self->exists()) self->move(app->m_rcFrame, true);
    self->ResetViewSizes();
    self->ShowCurrentView();
    // Showing the view again can move the focus, and the next arrow key has to reach the menu.
    if (menu->exists()) menu->setFocus();
    return false;  // the menu goes on with its own handling
}
