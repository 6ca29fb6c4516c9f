/*
 * Runs and paints the shell's popup menu and message box. Each is a pair of windows: an outer
 * dialog that holds the owner, the modal loop and the result, and an inner window that has the
 * focus, paints, and handles keys and mouse. A closing key is posted by the inner window to the
 * dialog, whose EndDialog stores the code and leaves the loop. OnInitDialog must run first,
 * because it sets the line height and rectangles that painting and hit testing read. The
 * rectangles of the menu's close line and scroll arrows come from painting, so clicks are tested
 * against the last paint.
 */
#include "skin/popups.h"

#include "skin/menuline.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "design/frame.h"
#include "design/layout.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/dialog/dialog.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "skin/menuline.h"
#include "skin/menusel.h"
#include "skin/skinframe.h"
#include "skinhelpers.h"

using namespace skin_popup;
using plat::Point;
using plat::Rect;

namespace {

// The list's repeat timer while the left button holds a scroll arrow.
constexpr uintptr_t kArrowTimer = 1;

// A local static exists from its first use, so a translator can be installed before this file's
// globals would be ready. An empty function means none is set.
CSkinTranslate& translator() {
    static CSkinTranslate t;
    return t;
}

// Tests that the window exists, not that it is visible.
plat::Window* ShownMainWindow() {
    CDesignFrame* f = GetDesignFrame();
    plat::Window* w = f ? f->GetMainWindow() : nullptr;
    return w && w->exists() ? w : nullptr;
}

// The window class brush of a look's panel.
plat::CreateParams PopupParams(const char* cls, uint32_t style, uint32_t exStyle, const Rect& rc,
                               plat::WindowHandle parent, const _CBasicPanelStyle* panel) {
    plat::CreateParams cp;
    cp.className = cls;
    cp.style = style;
    cp.exStyle = exStyle;
    // With this class style the second press of a double click arrives as a double-click message
    // and not as another WM_LBUTTONDOWN, so it does not choose a line twice.
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    cp.background = PanelBrush(panel);
    return cp;
}

// A line's image marker "[^name^]" cut out of its text.
std::string CutImageMarker(std::string& text) {
    // "[^disc^]Play" has open 0 and close 6: the name is the 4 characters from 2, "disc", and 8
    // characters are erased, which leaves "Play". Without a complete marker the text stays whole
    // and the name is empty. Only the first marker is cut.
    const size_t open = text.find("[^");
    if (open == std::string::npos) return {};
    const size_t close = text.find("^]", open + 2);
    if (close == std::string::npos) return {};
    std::string name = text.substr(open + 2, close - open - 2);
    text.erase(open, close + 2 - open);
    return name;
}

// The menu-line renderer's kind for a line type.
int MenuLineKindOf(int type) {
    switch (type) {
    case mlMenu: return mlkMenu;
    case mlPick: return mlkPick;
    case mlLeftRight: return mlkLeftRight;
    default: return mlkNormal;
    }
}

// The height of "WWWWWWWWWW" in a text style.
int TextHeight(_CTextStyle& style) {
    // DT_CALCRECT only measures and writes the extent into r, so a canvas of one pixel is enough.
    // The result is at least 1, which keeps line heights built on it above zero.
    plat::Canvas dc(1, 1);
    Rect r{0, 0, 2000, 0};
    style.DrawText(dc, r, "WWWWWWWWWW", plat::DT_CALCRECT | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
    return std::max(r.height(), 1);
}

// With DT_WORDBREAK the width is the limit at which lines break and the height grows with them;
// with DT_SINGLELINE the result is the text's own width.
plat::Size TextExtent(_CTextStyle& style, const std::string& text, int width, uint32_t format) {
    plat::Canvas dc(1, 1);
    Rect r{0, 0, width, 0};
    style.DrawText(dc, r, text, format | plat::DT_CALCRECT);
    return {r.width(), r.height()};
}

// The close line's button at the bottom of a menu of client rectangle rc: as wide as its text
// in the look that paints it, with the text's own inset on both sides and the look's padding,
// and never wider than the menu inside its border.
Rect CloseLineRect(_CBasicPanelStyle& look, const std::string& text, const Rect& rc, int lineHeight, int border) {
    // In a menu 370 wide with 40-pixel lines, border 2, a text of 100 x 20, inset 4 and padding 6,
    // c is 185 and half is 50 + 4 + 12 + 2 = 68. The button runs from x 117 to 253 and from 30 to
    // 4 pixels above the bottom. A look without texts counts as half a line high.
    _CTextStyle* ts = look.m_texts.empty() ? nullptr : &look.m_texts.front();
    const plat::Size ext =
        ts ? TextExtent(*ts, text, 4000, plat::DT_SINGLELINE | plat::DT_NOPREFIX) : plat::Size{0, lineHeight / 2};
    const int inset = ts ? std::max(EvaluateSize(ts->m_xOff, true, &look), 0) : 0;
    const int p = std::max(EvaluateSize(look.m_design.m_xOff, true, &look), 0);
    const int c = rc.width() / 2;
    const int half = std::min(ext.cx / 2 + inset + 2 * p + 2, std::max(c - border, 1));
    return {c - half, rc.bottom - lineHeight / 5 - ext.cy - border, c + half, rc.bottom - (border + lineHeight / 20)};
}

}  // namespace

void SetSkinTranslator(CSkinTranslate translate) { translator() = std::move(translate); }

// The installed translator wins over the design's. With neither, the text comes back unchanged, a
// leading "@" included.
std::string SkinTranslate(const std::string& text) {
    if (translator()) return translator()(text);
    if (CDesignFrame* f = GetDesignFrame()) return f->Translate(text);
    return text;
}

// Dialog units follow the font: with base units of 8 x 16 pixels, 215 x 180 units are 430 x 360
// pixels.
plat::Size PopupTemplateSize() {
    const plat::BaseUnits units = plat::dialogBaseUnits("MS Shell Dlg", 8);
    const Rect r = plat::dialogUnitsToPixels({0, 0, 215, 180}, units);
    return {r.width(), r.height()};
}

// ==== CGenMenu ===================================================================================

CGenMenu::CGenMenu() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PaintBuffered(*this, [this](plat::Canvas& dc, const Rect&) { DrawMenu(dc); });
        return 0;
    });
    // Reports the background as erased. PaintBuffered covers the whole client area in one copy, so
    // a separate erase would only show as flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
        OnKey(static_cast<unsigned>(w));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // The wheel delta is the signed high word. A message moves the selection one line whatever
        // the size of the delta.
        const int delta = plat::hiWordSigned(static_cast<uint64_t>(w));
        OnKey(delta <= 0 ? plat::VK_DOWN : plat::VK_UP);
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
        OnLButtonDown(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam) -> plat::LResult {
        killTimer(kArrowTimer);
        releaseCapture();
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        if (id != kArrowTimer) return 0;
        // The button still holds an arrow: one more step every 150 ms.
        const Point p = screenToClient(plat::cursorPos());
        // The arrow rectangles are those of the last paint. update() below repaints at once, so
        // the next tick tests the arrows as they now stand; an arrow that is gone has an empty
        // rectangle and the steps stop.
        if (!m_rcUp.isEmpty() && m_rcUp.contains(p)) OnKey(plat::VK_UP);
        else if (!m_rcDown.isEmpty() && m_rcDown.contains(p)) OnKey(plat::VK_DOWN);
        update();
        return 0;
    });
    onMessage(plat::WM_RBUTTONDOWN, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // Goes through the key path and not straight to Close, so the key hook sees a right click
        // as Escape.
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnHover(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = false;
        RedrawSelection();
        return 0;
    });
    auto focus = [this](plat::WParam, plat::LParam) -> plat::LResult {
        RedrawSelection();
        update();
        return 0;
    };
    onMessage(plat::WM_SETFOCUS, focus);
    onMessage(plat::WM_KILLFOCUS, focus);
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        // Application commands such as media keys belong to the main window; 1 tells the system
        // that they were handled.
        if (plat::Window* main = ShownMainWindow()) main->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnDestroy();
        return 0;
    });
}

CGenMenu::~CGenMenu() {
    // Destroying here, while the members still exist, lets the WM_DESTROY handler use them.
    if (exists()) destroy();
}

// A negative m_nVisible means that the rows have not been counted; DrawMenu stores 0 or more. The
// result is at least 1, so paging moves even in a window too low for a line.
int CGenMenu::VisibleLines() const {
    if (m_nVisible < 0) return std::max(Count(), 1);
    return std::max(m_nVisible, 1);
}

// A close line at the end is painted at the bottom of the window, not in a row, so scrolling must
// not count it: 12 lines with a last mlClose make 11 rows.
int CGenMenu::RowLines() const {
    const int n = Count();
    return n > 0 && m_aLines.back().m_nType == mlClose ? n - 1 : n;
}

bool CGenMenu::AllFit() const { return VisibleLines() >= RowLines(); }

// Works on the current m_nSel, so a caller that changes the selection calls it before and after
// the change to repaint both lines. A painted close line has its own rectangle outside the rows.
void CGenMenu::RedrawSelection() {
    if (!exists() || m_nSel == -1) return;
    if (!m_rcClose.isEmpty() && m_nSel == Count() - 1) {
        invalidate(m_rcClose);
        return;
    }
    const int h = std::max(m_nLineHeight, 1);
    invalidate({m_rcList.left, m_rcList.top + (m_nSel - m_nFirst) * h, m_rcList.right,
                m_rcList.top + (m_nSel - m_nFirst + 1) * h});
}

// CPopMenu uses this for menus without a caller's style, which is why the look is searched with
// null. It moves the selection to 0, so an initial selection has to be applied afterwards.
void CGenMenu::ResetMetrics() {
    m_nSel = 0;
    if (exists()) {
        invalidate();
        setFocus();
    }
    const PopupLook look = FindPopupLook(nullptr);
    const bool over = m_pMenu && m_pMenu->m_bOverVideo;
    m_nLineHeight = over ? 40 : TextHeight(look.normalText()) * 2 + 6;
    // A text 20 pixels high gives a line of 46, and in a TV window 450 high 450 * 46 / 600 = 34.
    if (const int tv = SmallTVWindowHeight()) m_nLineHeight = tv * m_nLineHeight / 600;
}

// Needs the list at its final place, since the picture is cut from the main window at
// windowRect().
void CGenMenu::CaptureBackground() {
    m_dcBack = exists() ? SnapshotFrame(windowRect()) : plat::Image();
}

// The key and the close are posted, not sent, so the handler running now returns before the dialog
// ends its loop and destroys this window. OnDialogKey turns the key into IDOK or IDCANCEL.
void CGenMenu::Close(unsigned key) {
    if (m_pMenu && m_pMenu->exists()) m_pMenu->post(plat::WM_KEYDOWN, key, 0);
    m_dcBack = plat::Image();
    if (m_pOsdList) m_pOsdList->Render("EPG", nullptr, this, 0);
    if (exists()) post(plat::WM_CLOSE, 0, 0);
}

// Returns whether the key was used. Letters are handled before the hook, so the hook never gets A
// to Z. Keys that move the selection leave the switch by break and reach the repaint at the end;
// the others return at once.
bool CGenMenu::OnKey(unsigned key) {
    const int n = Count();
    const int v = VisibleLines();
    const bool isLetter = key >= 'A' && key <= 'Z';
    if (isLetter) {
        if (plat::isKeyDown(plat::VK_CONTROL) || plat::isKeyDown(plat::VK_SHIFT)) return false;
        for (int i = 0; i < n; ++i) {
            const std::string& t = m_aLines[static_cast<size_t>(i)].m_sText;
            // Letter key codes equal the upper-case ASCII letters, so the first byte is compared
            // in upper case. The search starts at the top each time: the same letter finds the
            // same line again.
            if (t.empty() || std::toupper(static_cast<unsigned char>(t[0])) != static_cast<int>(key)) continue;
            m_nSel = i;
            if (!AllFit()) m_nFirst = std::max(i - v / 2, 0);
            if (exists()) {
                Rect r = clientRect();
                // The key strip covers the right 32 pixels of the list, so they are left out of
                // the repaint.
                if (m_pMenu && m_pMenu->m_wndKeyStrip) r.right -= 32;
                invalidate(r);
            }
            return true;
        }
        return false;
    }
    // Runs before the built-in keys and can swallow them, the closing keys included.
    if (m_pfnKeyHook && m_pfnKeyHook(key, this, m_pKeyHookData)) return true;
    auto separator = [this](int i) { return m_aLines[static_cast<size_t>(i)].m_nType == mlSeparator; };
    switch (key) {
    case plat::VK_BACK: case plat::VK_ESCAPE: case plat::VK_RETURN: {
        unsigned k = key;
        // Enter on the close line goes on as Escape, so DoModal answers IDCANCEL and not IDOK with
        // the close line's id.
        if (k == plat::VK_RETURN && m_nSel >= 0 && m_nSel < n && m_aLines[static_cast<size_t>(m_nSel)].m_nType == mlClose)
            k = plat::VK_ESCAPE;
        Close(k);
        return true;
    }
    case plat::VK_PRIOR:
        m_nFirst = std::max(m_nFirst - v, 0);
        m_nSel = std::max(m_nSel - v, 0);
        break;
    case plat::VK_NEXT:
        // With 25 rows and 10 visible, m_nFirst goes 0, 10, 20 and stays there, because 20 + 10
        // reaches past the rows.
        if (m_nFirst + v >= RowLines()) return true;
        m_nFirst += v;
        m_nSel = std::min(m_nSel + v, n - 1);
        break;
    case plat::VK_END:
        // With 25 rows and 10 visible, the first line becomes 15 and the selection 24, the last
        // row.
        m_nFirst = std::max(RowLines() - v, 0);
        m_nSel = std::min(m_nFirst + v - 1, n - 1);
        break;
    case plat::VK_HOME:
        m_nSel = 0;
        m_nFirst = 0;
        break;
    case plat::VK_UP: {
        if (n == 0) return true;
        int s = m_nSel < 0 ? 0 : m_nSel - 1;
        if (s >= 0 && separator(s)) --s;
        if (s < 0) s = AllFit() ? n - 1 : 0;  // wraps only when every line shows
        m_nSel = s;
        if (m_nSel < m_nFirst) m_nFirst = m_nSel;
        if (AllFit()) m_nFirst = 0;
        break;
    }
    case plat::VK_DOWN: {
        if (n == 0) return true;
        int s = m_nSel + 1;
        if (s < n && separator(s)) ++s;
        if (s > n - 1) s = AllFit() ? 0 : n - 1;
        m_nSel = s;
        if (AllFit()) m_nFirst = 0;
        else if (m_nSel >= m_nFirst + v && m_nSel < RowLines()) m_nFirst = m_nSel - v + 1;
        else if (m_nSel < m_nFirst) m_nFirst = m_nSel;
        break;
    }
    // Left and Right move the focus between the list and the key strip; the selection stays.
    case plat::VK_LEFT:
        if (exists()) setFocus();
        return true;
    case plat::VK_RIGHT:
        if (m_pMenu && m_pMenu->m_wndKeyStrip && m_pMenu->m_wndKeyStrip->exists() &&
            m_pMenu->m_wndKeyStrip->isVisible())
            m_pMenu->m_wndKeyStrip->setFocus();
        return true;
    default:
        return false;
    }
    if (exists()) invalidate();
    return true;
}

// Only a point above the list gives -1. The index can lie past the last line, so callers check the
// upper end. With the top at 30, 40-pixel lines and m_nFirst 5, y 115 gives 85 / 40 + 5 = 7.
int CGenMenu::LineAt(Point pt) const {
    const int h = std::max(m_nLineHeight, 1);
    if (pt.y < m_rcList.top) return -1;
    return (pt.y - m_rcList.top) / h + m_nFirst;
}

void CGenMenu::OnLButtonDown(Point pt) {
    const bool up = !m_rcUp.isEmpty() && m_rcUp.contains(pt);
    const bool down = !m_rcDown.isEmpty() && m_rcDown.contains(pt);
    if (up || down) {
        OnKey(up ? plat::VK_UP : plat::VK_DOWN);
        update();
        // With the mouse captured, the release arrives here even when the pointer has left the
        // window, and that release stops the repeat timer.
        setCapture();
        setTimer(kArrowTimer, 150);
        return;
    }
    if (!m_rcClose.isEmpty() && m_rcClose.contains(pt)) {
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return;
    }
    const int line = LineAt(pt);
    // Below the last visible row, beside the arrows, LineAt still answers an index; the comparison
    // with VisibleLines() keeps such a click from choosing a hidden line.
    if (line >= 0 && line < Count() && line - m_nFirst < VisibleLines() &&
        m_aLines[static_cast<size_t>(line)].m_nType != mlSeparator) {
        m_nSel = line;
        invalidate();
        // Paints the new selection before the posted Enter closes the menu, so the user sees which
        // line was taken.
        update();
        setFocus();
        post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    }
}

void CGenMenu::OnMouseMove(Point pt) {
    if (CTVOsdSink* tv = TVSink(); tv && tv->GetWindow()) {
        const Point s = clientToScreen(pt);
        tv->TrackMouseMove(s.x, s.y);
    }
    // (-1, -1) stands for no move so far. A window that opens under a resting pointer gets a move
    // message too, so the first one only records the point and leaves the selection alone.
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    if (!PointerFollows()) return;
    // More than 4 pixels on one axis counts as a real move. Tracking then asks for a hover message
    // after 1 ms, and OnHover does the selecting; movement alone does not.
    if (std::abs(pt.x - m_ptLast.x) > 4 || std::abs(pt.y - m_ptLast.y) > 4) {
        m_bTracking = true;
        trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        m_ptLast = pt;
        if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
    }
}

void CGenMenu::OnHover(Point pt) {
    const int line = LineAt(pt);
    if (line >= 0 && line < Count() && line != m_nSel) {
        // Marks the old line for repainting while m_nSel still names it; the second call marks the
        // new one.
        RedrawSelection();
        m_nSel = line;
        RedrawSelection();
    }
    setFocus();
}

// m_pOsdList is cleared after its last Render. In the other branch TVShowsVideo() has already
// shown that TVSink() is not null.
void CGenMenu::OnDestroy() {
    killTimer(kArrowTimer);
    m_dcBack = plat::Image();
    if (m_pOsdList) {
        m_pOsdList->Render("EPG", nullptr, this, 0);
        m_pOsdList = nullptr;
    } else if (TVShowsVideo()) {
        TVSink()->ClearOsd("Menu");
    }
}

// Paints in two ways. With a caller's style the panel is painted and gives the window its shape;
// without one, the painted rows and arrows add up in shape, which becomes the window region. Each
// paint also stores m_nVisible, m_rcClose, m_rcUp and m_rcDown, which keys and mouse use until the
// next one.
void CGenMenu::DrawMenu(plat::Canvas& dc) {
    const Rect rc = clientRect();
    CPopMenu* menu = m_pMenu;
    _CBasicPanelStyle* style = menu ? menu->m_pStyle : nullptr;
    const bool overVideo = menu && menu->m_bOverVideo;
    const PopupLook look = FindPopupLook(style);
    const bool withStyle = style != nullptr;
    // 1. Background.
    if (!TVFullScreen() && !m_dcBack.isNull()) dc.blit(0, 0, rc.width(), rc.height(), m_dcBack, 0, 0);
    if (withStyle && look.panel) {
        if (look.panel->m_nRoundRect == 1) ApplyPanelShape(*this, look.panel);
        look.panel->Paint(dc, rc);
    }
    // 2, 3. The looks, their sizes scaled for a small TV window.
    const int tvh = SmallTVWindowHeight();
    // Stays in force to the end of the function, so it covers the title and the lines painted with
    // these looks; 1/1 leaves the sizes alone.
    ScopedFontScale scale(&look.normalText(), &look.selectedText(), tvh ? tvh : 1, tvh ? 600 : 1);
    // 4. Arrow size.
    int a = 40;
    CSkinFrame* skin = GetSkinFrame();
    if (skin && skin->IsWindowMode() && !overVideo)
        if (plat::Window* main = ShownMainWindow()) {
            const Rect m = main->clientRect();
            // A main window of 1200 x 600 gives min(40, 60, 30) = 30.
            a = std::min({40, m.width() / 20, m.height() / 20});
        }
    // At 2 or more, a / 2 is at least 1, so the arrows and their hit rectangles are not empty.
    a = std::max(a, 2);
    // 5. The line area and the visible lines.
    const int h = std::max(m_nLineHeight, 1);
    const int n = Count();
    const bool hasClose = menu && menu->m_bHasClose;
    // With a caller's style the window holds the title band above the lines.
    m_nListHeight = rc.height() - (hasClose ? h : 0) - (withStyle ? std::max(m_rcList.top, 0) : 0);
    // Room for the arrows is taken only when the rows do not all fit: 400 pixels less a 40-pixel
    // close line hold 9 lines; with 12 rows and 40-pixel arrows, 320 pixels hold 8.
    int v = m_nListHeight / h;
    if (v < RowLines()) {
        m_nListHeight -= a;
        v = std::max(m_nListHeight / h, 0);
    }
    m_nVisible = v;
    // 6. Title.
    if (menu && !menu->m_sTitle.empty()) {
        Rect t{2, 2, rc.right - 2, m_rcList.top - 2};
        look.normalText().DrawText(dc, t, menu->m_sTitle, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    }
    // 7. Lines.
    plat::Region shape;
    // Emptied first, so a close line that is not painted this time cannot be clicked.
    m_rcClose = {};
    bool closePainted = false;
    // The look is shared by the rows, so its item rectangle and layout are set anew for each text.
    // m_rcItem starts at 0, 0; row alone carries the place on the canvas.
    auto paintLine = [&](_CBasicPanelStyle& lk, const Rect& row, const std::string& text) {
        CMenuSel sel(this, 0, text.c_str(), nullptr, -1);
        lk.m_rcItem = {0, 0, row.width(), row.height()};
        try {
            ::CalcStyleRects(lk, nullptr, &sel, -1);
            lk.Paint(dc, row, &sel, -1);
            lk.DrawElements(dc, row, &sel, -1, nullptr, false);
        } catch (const std::exception&) {
            // A look the layout cannot place leaves the row as painted so far.
        }
    };
    // With a caller's style the lines stay inside its face: within its border, the selected
    // look's shadow (its glow at the right) inside too, as far from the border as at the left.
    int rowLeft = m_rcList.left, rowRight = m_rcList.right;
    if (withStyle && look.panel) {
        // With border 2, a selected shadow of 6 and a panel shadow of 8 in a window 300 wide, the
        // rows run from x 8 to 290. If nothing would be left between the two, the full list width
        // is used.
        const int border = std::max(look.panel->m_nBorderSize, 0);
        const int glow = look.selected ? std::max(look.selected->m_nShadowSize, 0) : 0;
        rowLeft = std::max(rowLeft, rc.left + border + glow);
        rowRight = std::min(rowRight, rc.right - std::max(look.panel->m_nShadowSize, 0) - border);
        if (rowRight <= rowLeft) rowLeft = m_rcList.left, rowRight = m_rcList.right;
    }
    for (int i = m_nFirst; i < m_nFirst + v && i < n; ++i) {
        const CMenuLineSel& L = m_aLines[static_cast<size_t>(i)];
        if (L.m_nType == mlSeparator) continue;
        // A tenth of the line height stays free as a gap: 40-pixel lines give rows of 36 pixels,
        // 40 apart.
        Rect row{rowLeft, m_rcList.top + (i - m_nFirst) * h, rowRight, m_rcList.top + (i - m_nFirst + 1) * h - h / 10};
        std::string text = L.m_sText;
        if (L.m_nType == mlClose) {
            _CBasicPanelStyle& lk = i == m_nSel ? *look.selected : *look.normal;
            // Takes the close line out of its row and puts it at the bottom of the client area;
            // storing the rectangle makes it clickable there.
            row = CloseLineRect(lk, text, rc, h, withStyle && look.panel ? look.panel->m_nBorderSize : 0);
            m_rcClose = row;
            closePainted = true;
            paintLine(lk, row, text);
            if (!withStyle) shape = shape.united(plat::Region::roundRect(row.inflate(0, 0), 4, 4));
            continue;
        }
        std::string image;
        // text is a copy, so the marker is still in m_sText for the next paint. An mlPlain line
        // shows such a marker as written.
        if (L.m_nType != mlPlain) image = CutImageMarker(text);
        if (!withStyle) {
            // The menu-line renderer draws the line in the design's menu style of its type;
            // over the video at the TV view's scale, clipped to the row's round shape. A
            // design without that style gets the popup's own look.
            plat::Window* tvw = overVideo && TVSink() ? TVSink()->GetWindow() : nullptr;
            const Rect tvc = tvw ? tvw->clientRect() : Rect{};
            if (skin && tvw) skin->SetUIScaleRect(&tvc);
            const plat::Image pic = DrawMenuLineImage(text, image, row.width(), row.height(), MenuLineKindOf(L.m_nType),
                                                      i == m_nSel);
            // The rectangle belongs to the skin frame and points at the local tvc, so it is
            // cleared as soon as the line's picture exists.
            if (skin && tvw) skin->SetUIScaleRect(nullptr);
            dc.save();
            if (overVideo) dc.intersectClipRoundRect({row.left + 1, row.top + 1, row.right, row.bottom}, 2, 2);
            if (!pic.isNull()) dc.blit(row.left, row.top, row.width(), row.height(), pic, 0, 0);
            else paintLine(i == m_nSel ? *look.selected : *look.normal, row, text);
            dc.restore();
        } else {
            paintLine(i == m_nSel ? *look.selected : *look.normal, row, text);
        }
        // Separators were skipped above and add nothing here, so without a caller's style they are
        // gaps in the window.
        if (!withStyle)
            shape = shape.united(plat::Region::roundRect({row.left + 1, row.top + 1, row.right, row.bottom}, 2, 2));
    }
    // 8. A close line out of view still shows at the bottom.
    if (withStyle && !closePainted && n > 0 && m_aLines.back().m_nType == mlClose) {
        const std::string& text = m_aLines.back().m_sText;
        _CBasicPanelStyle& lk = m_nSel == n - 1 ? *look.selected : *look.normal;
        const Rect row = CloseLineRect(lk, text, rc, h, look.panel ? look.panel->m_nBorderSize : 0);
        m_rcClose = row;
        paintLine(lk, row, text);
    }
    // 9. Scroll arrows.
    m_rcUp = m_rcDown = {};
    const bool below = m_nFirst + v < RowLines(), above = m_nFirst > 0;
    if (below || above) {
        const plat::Color fill = skin ? [&] {
            CDesignFrame* f = GetDesignFrame();
            return f ? f->GetNamedColor("@scrollColor") : plat::Color(0);
        }()
                                      : plat::Color(0);
        dc.save();
        dc.setBrush(plat::Brush::solid(fill));
        dc.setPen(plat::Pen::solid(0));
        // The middle of the list: 370 wide with a 40 gives 145 + 40 = 185. The down arrow lies to
        // the right of it and the up arrow to the left, both just under the last visible row.
        const int c = m_rcList.left + (m_rcList.width() - 2 * a) / 2 + a;
        const int y = m_rcList.top + v * h + h / 20;
        if (below) {
            const std::vector<Point> tri{{c, y}, {c + a / 2, y + a / 2}, {c + a, y}};
            dc.polygon(tri);
            m_rcDown = {c, y, c + a, y + a / 2};
            if (!withStyle) shape = shape.united(plat::Region::polygon(tri));
        }
        if (above) {
            const std::vector<Point> tri{{c - a / 2, y}, {c - a, y + a / 2}, {c, y + a / 2}};
            dc.polygon(tri);
            m_rcUp = {c - a, y, c, y + a / 2};
            if (!withStyle) shape = shape.united(plat::Region::polygon(tri));
        }
        dc.restore();
    }
    // 10. Without a caller's style the window is its rows and arrows.
    if (!withStyle && !shape.isEmpty()) setRegion(&shape);
    // 11. Output over the video.
    if (m_pOsdList) m_pOsdList->Render("EPG", &dc.image(), this, 82);
    else if (overVideo && TVShowsVideo()) TVSink()->RenderOsdWindow("Menu", this, dc.image());
}

// ==== CPopMenu ===================================================================================

CPopMenu::CPopMenu(plat::WindowHandle owner, _CBasicPanelStyle* style, bool fitHeight, const char* title,
                   bool keyStrip, bool unused, bool topMost)
    : m_bKeyStrip(keyStrip), m_bFitHeight(fitHeight), m_bTopMost(topMost), m_pStyle(style), m_owner(owner) {
    (void)unused;
    if (title) m_sTitle = SkinTranslate(title);
    // The list finds its style, its flags and the target of its closing keys through this pointer.
    // It is a member of the dialog, so the pointer stays good as long as the list exists.
    m_wndList.m_pMenu = this;
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnDialogKey(static_cast<unsigned>(w));
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (m_wndList.exists()) m_wndList.send(plat::WM_LBUTTONDOWN, w, l);
        return 0;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // The dialog does not keep the focus: menu keys are handled by the list, so the focus is
        // passed on to it.
        if (m_wndList.exists()) {
            m_wndList.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            m_wndList.setFocus();
        }
        return 0;
    });
    onCommand(IDOK, [this] { OnOK(); });
}

CPopMenu::~CPopMenu() {
    if (m_wndList.exists()) m_wndList.destroy();
    if (exists()) destroy();
}

// Translates the text, while SetItemText stores its text as given.
void CPopMenu::AddItem(int id, const std::string& text, int type) {
    m_wndList.m_aLines.push_back({SkinTranslate(text), id, type});
}

void CPopMenu::SelectById(int id) {
    m_nInitSel = 0;
    for (int i = 0; i < GetCount(); ++i)
        if (m_wndList.m_aLines[static_cast<size_t>(i)].m_nId == id) {
            m_nInitSel = i;
            break;
        }
    m_wndList.m_nSel = m_nInitSel;
}

// 0 also means that no line is selected, so an item with id 0 cannot be told from that.
int CPopMenu::GetSelectedId() const {
    const int s = m_wndList.m_nSel;
    if (s < 0 || s >= GetCount()) return 0;
    return m_wndList.m_aLines[static_cast<size_t>(s)].m_nId;
}

void CPopMenu::SetSelected(int index) {
    m_nInitSel = index;
    m_wndList.m_nSel = index;
}

void CPopMenu::SetItemText(int index, const std::string& text) {
    if (index >= 0 && index < GetCount()) m_wndList.m_aLines[static_cast<size_t>(index)].m_sText = text;
    if (m_wndList.exists()) m_wndList.invalidate();
}

const std::string& CPopMenu::GetItemText(int index) const {
    // Gives the returned reference something lasting to refer to when the index is out of range.
    static const std::string none;
    return index >= 0 && index < GetCount() ? m_wndList.m_aLines[static_cast<size_t>(index)].m_sText : none;
}

bool CPopMenu::OnKey(unsigned key) { return m_wndList.OnKey(key); }

void CPopMenu::EndDialog(int code) {
    m_nResult = code;
    // m_pLoop is set only while RunPopupDialog's loop runs.
    if (m_pLoop) m_pLoop->exit(code);
}

void CPopMenu::OnDialogKey(unsigned key) {
    if (key == plat::VK_BACK || key == plat::VK_ESCAPE || key == plat::VK_RETURN) {
        // Undoes the AddOsdWindow of OnInitDialog while the dialog still has its handle.
        if (CTVOsdSink* tv = TVSink()) tv->RemoveOsdWindow(handle());
        EndDialog(key == plat::VK_RETURN ? IDOK : IDCANCEL);
    }
}

// For an owner 1080 high, a styled menu with a 20-pixel text gets 20 + 4 + 10 = 34 pixels, and one
// without a style 1080 / 80 = 13. Without a title there is no band.
int CPopMenu::TitleBand(int ownerHeight) const {
    if (m_sTitle.empty()) return 0;
    if (m_pStyle) {
        // The title is painted in the normal text of the look, inset 2 pixels on each side:
        // the band holds a whole line of that text and a little air.
        const PopupLook look = FindPopupLook(m_pStyle);
        return TextHeight(look.normalText()) + 4 + std::max(ownerHeight / 100, 2);
    }
    return ownerHeight / 80;
}

// Works in a fixed order: line height, then width and height, then the line area and visible
// lines, then the window's place. The items have to be added before. Returns false only when the
// list window cannot be created, and RunPopupDialog then destroys the dialog.
bool CPopMenu::OnInitDialog() {
    // 1. The template's size is the default width.
    const plat::Size tmpl = PopupTemplateSize();
    // 2. A caller's style gets a close line.
    const bool anyClose = std::any_of(m_wndList.m_aLines.begin(), m_wndList.m_aLines.end(),
                                      [](const CMenuLineSel& l) { return l.m_nType == mlClose; });
    // Appended before the lines are counted, so the height includes it. A second run finds the
    // line and adds no other.
    if (!anyClose && m_pStyle) m_wndList.m_aLines.push_back({SkinTranslate("@Close Menu"), 111, mlClose});
    m_bHasClose = std::any_of(m_wndList.m_aLines.begin(), m_wndList.m_aLines.end(),
                              [](const CMenuLineSel& l) { return l.m_nType == mlClose; });
    // 3. Inside the owner with a margin of 1/50.
    const Rect O = ownerRect(m_owner);
    const int H = O.height();
    move({O.left + O.width() / 50, O.top + H / 50, O.right - O.width() / 50, O.bottom - H / 50}, false);
    // 4. The list window.
    const PopupLook look = FindPopupLook(m_pStyle);
    _CBasicPanelStyle* panel = m_pStyle ? look.panel : nullptr;
    uint32_t ex = m_bTopMost ? plat::WS_EX_TOPMOST : 0;
    // 5. Black lets the video through.
    if (!m_bOverVideo && (m_wndList.m_pOsdList || TVShowsVideo())) ex |= plat::WS_EX_LAYERED;
    if (!m_wndList.create(PopupParams("NuvadexPopMenuList", plat::WS_POPUP, ex, {0, 0, 1, 1}, handle(), panel)))
        return false;
    // The attributes need an existing window. With LWA_COLORKEY alone the key 0, black, is
    // see-through and the 255 has no effect.
    if (ex & plat::WS_EX_LAYERED) m_wndList.setLayeredAttributes(0, 255, plat::LWA_COLORKEY);
    // 6. Line height.
    int h = 0;
    _CBasicPanelStyle* first = m_pStyle && !m_pStyle->m_cellTypes.empty() ? m_pStyle->m_cellTypes[0].get() : nullptr;
    if (first && !first->m_design.m_height.m_sText.empty()) h = EvaluateSize(first->m_design.m_height, false, first);
    if (h <= 0) h = m_bOverVideo ? 40 : TextHeight(look.normalText()) * 2 + 6;
    if (const int tv = SmallTVWindowHeight()) h = tv * h / 600;
    // The rows share one height, so a line break in one item makes them all half as high again: 40
    // becomes 60.
    if (std::any_of(m_wndList.m_aLines.begin(), m_wndList.m_aLines.end(),
                    [](const CMenuLineSel& l) { return l.m_sText.find('\n') != std::string::npos; }))
        h = h * 3 / 2;
    // h is a divisor below, so it must not be 0.
    h = std::max(h, 1);
    // 7. Width and height.
    const int n = GetCount();
    int width = std::min(tmpl.cx, 370);
    // For an owner 450 high, 370 becomes 370 * 450 / 600 = 277.
    if (H < 600) width = width * H / 600;
    // The title band comes on top of the lines.
    const int title = TitleBand(H);
    m_nTitleHeight = title;
    int height = std::min(n * (h + 4) + title, H);
    // 8. The caller's layout size, then the minimum width.
    if (m_pStyle) {
        if (!m_pStyle->m_design.m_width.m_sText.empty()) width = EvaluateSize(m_pStyle->m_design.m_width, true, m_pStyle);
        if (!m_pStyle->m_design.m_height.m_sText.empty())
            height = EvaluateSize(m_pStyle->m_design.m_height, false, m_pStyle);
    }
    // Comes after the style's own width, so the minimum holds against that too; the video scale
    // below still applies to it.
    if (m_nMinWidth > width) width = m_nMinWidth;
    // 9. Fitted to the lines.
    if (m_bFitHeight) height = std::min(n * h + H * 3 / 100 + title, height);
    // 10. Over the video: the UI scale of the TV view.
    if (m_bOverVideo && TVSink() && TVSink()->GetWindow()) {
        int num = 1, den = 1;
        UIScale(num, den, true);
        // Replaces the line height found so far and does not scale it: at a scale of 3/2 a line is
        // 60 pixels. UIScale keeps den above 0.
        h = num * 40 / den;
        width = width * num / den;
    }
    // 11. The line area.
    m_wndList.m_nLineHeight = h;
    m_wndList.m_rcList = {0, title, width, height + 2 * H / 100};
    int available = m_wndList.m_rcList.bottom - title;
    // 12. The caller's style laid out: its menu places the lines.
    if (auto* view = dynamic_cast<_CViewPanel*>(m_pStyle)) {
        view->m_rcItem = m_wndList.m_rcList;
        if (CSkinFrame* skin = GetSkinFrame()) skin->LayoutStyle(view);
        if (view->m_menu.m_bVisible) {
            m_wndList.m_rcList = view->m_menu.m_rcItem;
            if (m_bFitHeight) available += m_wndList.m_rcList.top - title + 2 * H / 100;
        }
    }
    // 13. Visible lines.
    if (m_bHasClose) available -= h;
    int visible = available / h;
    // One line height is held back when the rows do not all fit or would fill the area to the last
    // pixel: 400 pixels of 40-pixel lines give 9 lines, not 10.
    if (visible < m_wndList.RowLines() || visible * h == available) visible = std::max((available - h) / h, 0);
    // The extra line under a caller's style is for the close line, which step 2 made sure of.
    const int listHeight = visible * h + (m_pStyle ? h : 0);
    // 14. Centred on the owner, below the title band; the dialog out of sight.
    // With a caller's style the list window holds the title band above its lines.
    Rect L = m_pStyle ? centred(O, width, listHeight + title) : centred(O, width, listHeight).offset(0, title);
    m_wndList.move(L, false);
    move({0, 0, 0, 0}, false);
    // 15. Without a caller's style the list measures itself.
    if (!m_pStyle) {
        // Puts its own line height in place of h and moves the selection to 0; step 18 sets the
        // selection again.
        m_wndList.ResetMetrics();
        if (m_bOverVideo) {
            const int hh = n * m_wndList.m_nLineHeight;
            m_wndList.move(Rect::fromSize(L.left, O.top + (O.height() - hh) / 2, L.width(), hh), false);
        }
    }
    // 16. The frame under the list.
    if (m_pStyle) m_wndList.CaptureBackground();
    // 17. The fast-key strip.
    if (m_bKeyStrip) {
        CDesignFrame* f = GetDesignFrame();
        _CViewPanel* keyfast = f ? f->FindPanelStyle("keyfast") : nullptr;
        const Rect c = m_wndList.clientRect();
        if (CSkinFrame* skin = GetSkinFrame(); skin && keyfast)
            m_wndKeyStrip = skin->CreateKeyStrip(keyfast, m_wndList.handle(), {c.right - 32, 0, c.right, c.bottom});
        const _CBasicPanelStyle* entry = keyfast && !keyfast->m_details.empty() ? &keyfast->m_details.front() : nullptr;
        // A strip whose first detail entry asks for auto-hide stays hidden here; one without such
        // an entry is shown.
        if (m_wndKeyStrip && !(entry && entry->m_bAutoHide)) m_wndKeyStrip->show(plat::SW_SHOW);
    }
    // 18. The initial selection.
    if (m_nInitSel != -1) {
        m_wndList.m_nSel = m_nInitSel;
        const int wh = m_wndList.clientRect().height();
        const bool fits = n * h <= wh;
        m_wndList.m_nListHeight = wh - (fits ? 0 : h + 4);
        const int vis = std::max(m_wndList.m_nListHeight / h, 1);
        if (!fits) m_wndList.m_nFirst = std::max(m_nInitSel - vis / 2, 0);
    }
    // 19. Shown with the focus; over the TV view, one of its on-screen windows.
    m_wndList.show(plat::SW_SHOW);
    m_wndList.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    m_wndList.setFocus();
    if (CTVOsdSink* tv = TVSink())
        if (plat::Window* tvw = tv->GetWindow(); tvw && tvw->handle() == m_owner) tv->AddOsdWindow(handle());
    return true;
}

int CPopMenu::DoModal() {
    // A dialog that does not open counts as cancelled. The lines and m_nSel outlast the windows,
    // so GetSelectedId still works after the return.
    m_nResult = IDCANCEL;
    const std::optional<int> code =
        RunPopupDialog(*this, "NuvadexPopMenu", m_owner, plat::SW_SHOWNA, [this] { return OnInitDialog(); }, m_pLoop, &m_wndList);
    if (!code) return IDCANCEL;
    if (*code == IDOK || *code == IDCANCEL) m_nResult = *code;
    // The strip was created on the list's handle, so it goes before the list.
    m_wndKeyStrip.reset();
    if (m_wndList.exists()) m_wndList.destroy();
    if (exists()) destroy();
    return m_nResult;
}

// ==== CGenMessage ================================================================================

CGenMessage::CGenMessage() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PaintBuffered(*this, [this](plat::Canvas& dc, const Rect&) { DrawMessage(dc); });
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
        OnKey(static_cast<unsigned>(w));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKey(plat::hiWordSigned(static_cast<uint64_t>(w)) <= 0 ? plat::VK_DOWN : plat::VK_UP);
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (CSkinFrame* s = GetSkinFrame()) s->OnUserActivity();
        const int b = ButtonAt(PointOf(l));
        if (b >= 0) {
            const int old = m_nSel;
            // Stored before Enter is posted, because CPopMessage::OnOK reads the answer from
            // m_nSel.
            m_nSel = b;
            RedrawButton(old);
            RedrawButton(b);
            setFocus();
            post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        }
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const Point pt = PointOf(l);
        if (m_pMessage && m_pMessage->m_bOverPlayer)
            if (CSkinFrame* s = GetSkinFrame()) {
                const Point sp = clientToScreen(pt);
                s->PlayerMouseMove(sp.x, sp.y);
            }
        if (m_ptLast.x == -1 && m_ptLast.y == -1) {
            m_ptLast = pt;
            return 0;
        }
        if (PointerFollows() && (std::abs(pt.x - m_ptLast.x) > 4 || std::abs(pt.y - m_ptLast.y) > 4)) {
            m_bTracking = true;
            trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
            m_ptLast = pt;
        }
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int b = ButtonAt(PointOf(l));
        if (b >= 0 && b != m_nSel) {
            const int old = m_nSel;
            m_nSel = b;
            RedrawButton(old);
            RedrawButton(b);
        }
        setFocus();
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = false;
        // -1 means that no button is selected. Enter then does not confirm, since only button 0
        // does.
        m_nSel = -1;
        invalidate();
        return 0;
    });
    auto focus = [this](plat::WParam, plat::LParam) -> plat::LResult {
        RedrawButton(m_nSel);
        return 0;
    };
    onMessage(plat::WM_SETFOCUS, focus);
    onMessage(plat::WM_KILLFOCUS, focus);
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (plat::Window* main = ShownMainWindow()) main->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_dcBack = plat::Image();
        return 0;
    });
}

CGenMessage::~CGenMessage() {
    if (exists()) destroy();
}

// m_aRects[0] is the text, so button i has the rectangle i + 1. An index of -1 is ignored, which
// lets callers pass the old selection without a test.
void CGenMessage::RedrawButton(int i) {
    if (!exists() || i < 0 || static_cast<size_t>(i + 1) >= m_aRects.size()) return;
    invalidate(m_aRects[static_cast<size_t>(i + 1)]);
}

// Bounded by both lists, because the rectangles can be fewer than the labels when measuring in
// OnInitDialog was cut short by an exception.
int CGenMessage::ButtonAt(Point pt) const {
    for (size_t i = 0; i < m_aLabels.size() && i + 1 < m_aRects.size(); ++i)
        if (m_aRects[i + 1].contains(pt)) return static_cast<int>(i);
    return -1;
}

bool CGenMessage::OnKey(unsigned key) {
    switch (key) {
    case plat::VK_BACK: case plat::VK_RETURN: case plat::VK_ESCAPE:
        if (m_pMessage && m_pMessage->exists()) m_pMessage->post(plat::WM_KEYDOWN, key, 0);
        if (exists()) post(plat::WM_CLOSE, 0, 0);
        return true;
    case plat::VK_LEFT: case plat::VK_UP: {
        const int old = m_nSel;
        // The selection stops at both ends and does not wrap as the menu's can. From -1, both
        // directions lead to button 0.
        m_nSel = std::max(m_nSel - 1, 0);
        RedrawButton(old);
        RedrawButton(m_nSel);
        return true;
    }
    case plat::VK_RIGHT: case plat::VK_DOWN: {
        const int old = m_nSel;
        m_nSel = std::min(m_nSel + 1, static_cast<int>(m_aLabels.size()) - 1);
        RedrawButton(old);
        RedrawButton(m_nSel);
        return true;
    }
    default:
        return false;
    }
}

// Searches the look with the same style and without the main view, as OnInitDialog did, so the box
// is painted in the look it was measured with.
void CGenMessage::DrawMessage(plat::Canvas& dc) {
    const Rect rc = clientRect();
    const PopupLook look = FindPopupLook(m_pMessage ? m_pMessage->m_pStyle : nullptr, false);
    // 1. Background and panel.
    if (!m_dcBack.isNull()) dc.blit(0, 0, rc.width(), rc.height(), m_dcBack, 0, 0);
    if (look.panel) {
        // The box's shape is the dialog's, which the message window fills.
        plat::Window* shaped = m_pMessage && m_pMessage->exists() ? static_cast<plat::Window*>(m_pMessage) : this;
        if (look.panel->m_nRoundRect == 1) ApplyPanelShape(*shaped, look.panel);
        look.panel->Paint(dc, rc);
    }
    // 2. The looks, scaled for a small TV window.
    const int tvh = SmallTVWindowHeight();
    ScopedFontScale scale(&look.normalText(), &look.selectedText(), tvh ? tvh : 1, tvh ? 600 : 1);
    // 3. The text, centred on its rectangle.
    if (!m_aRects.empty()) {
        _CTextStyle& t = look.normalText();
        // The text style is a shared record, so its multiline flag is switched on for the message
        // alone and then put back for other users.
        const unsigned char multi = t.m_bMultiline;
        t.m_bMultiline = 1;
        Rect r = m_aRects[0].inflate(500, 500);
        t.DrawText(dc, r, m_sText, plat::DT_CENTER | plat::DT_WORDBREAK | plat::DT_EXPANDTABS | plat::DT_NOPREFIX);
        t.m_bMultiline = multi;
    }
    // 4. Buttons.
    const int border = std::max(look.normal->m_nBorderSize, look.selected->m_nBorderSize);
    for (size_t i = 0; i < m_aLabels.size() && i + 1 < m_aRects.size(); ++i) {
        _CBasicPanelStyle& lk = static_cast<int>(i) == m_nSel ? *look.selected : *look.normal;
        Rect b = m_aRects[i + 1];
        lk.Paint(dc, b);
        // Uses the larger border of the two looks, so a label keeps its place when its button is
        // selected.
        b = b.inflate(-border, -border);
        std::string label = plat::trim(m_aLabels[i]);
        lk.m_texts.front().DrawText(dc, b, label, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
    }
    // 5. Over the player the box keeps the focus.
    if (m_pMessage && m_pMessage->m_bOverPlayer && exists() && !hasFocus()) setFocus();
}

// ==== CPopMessage ================================================================================

CPopMessage::CPopMessage(plat::WindowHandle owner, const std::string& text, int flags, const char* button1,
                         const char* button2, bool overPlayer)
    : m_bOverPlayer(overPlayer), m_owner(owner) {
    m_wndMessage.m_pMessage = this;
    // A text without a leading "@" gets one, the form of the keys used here: "Save now" is looked
    // up as "@Save now".
    m_wndMessage.m_sText = SkinTranslate(!text.empty() && text[0] == '@' ? text : "@" + text);
    m_wndMessage.m_nFlags = flags;
    if (button1) m_wndMessage.m_sButton1 = button1;
    if (button2) m_wndMessage.m_sButton2 = button2;
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        const unsigned key = static_cast<unsigned>(w);
        if (key == plat::VK_BACK || key == plat::VK_ESCAPE) OnCancel();
        else if (key == plat::VK_RETURN) OnOK();
        else m_wndMessage.OnKey(key);
        return 0;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_wndMessage.exists()) {
            m_wndMessage.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            m_wndMessage.setFocus();
        }
        return 0;
    });
    onCommand(IDOK, [this] { OnOK(); });
}

CPopMessage::~CPopMessage() {
    if (m_wndMessage.exists()) m_wndMessage.destroy();
    if (exists()) destroy();
}

// IDOK alone does not mean consent: Enter on the second button ends with IDOK too, but sets
// m_bCancelled. Only IDOK with button 0 selected clears it.
void CPopMessage::EndDialog(int code) {
    m_nResult = code;
    m_bCancelled = !(code == IDOK && m_wndMessage.m_nSel == 0);
    if (m_pLoop) m_pLoop->exit(code);
    else if (exists()) show(plat::SW_HIDE);  // a box without its own loop just goes away
}

void CPopMessage::OnOK() {
    // The answer is -1 for the first button and -2 otherwise. It is set before EndDialog lets the
    // waiting code go on.
    if (CSkinFrame* s = GetSkinFrame()) s->SetMessageAnswer(m_wndMessage.m_nSel == 0 ? -1 : -2);
    EndDialog(IDOK);
}

void CPopMessage::OnCancel() {
    if (CSkinFrame* s = GetSkinFrame()) s->SetMessageAnswer(-2);
    EndDialog(IDCANCEL);
}

// Needs the dialog window to exist and runs the same for modal and modeless boxes. The box gets
// its final place before the snapshot is taken and the message window is shown.
bool CPopMessage::OnInitDialog() {
    CGenMessage& M = m_wndMessage;
    // 1, 2. Over the main window, 20 pixels in.
    if (m_bOverPlayer) setExStyle(exStyle() | plat::WS_EX_TOPMOST);
    plat::Window* main = ShownMainWindow();
    const Rect W = main ? main->windowRect() : ownerRect(m_owner);
    // The margins grow with the screen: 10 pixels up to 540 lines, 20 at 1080.
    const int m = std::max(10, W.height() / 54);
    const Rect inset = W.inflate(-2 * m, -2 * m);
    move(inset, false);
    // 3. The look and the message window.
    CDesignFrame* f = GetDesignFrame();
    // Kept in m_pStyle, from which DrawMessage searches its look again.
    m_pStyle = f ? f->FindPanelStyle("popMenu") : nullptr;
    const PopupLook look = FindPopupLook(m_pStyle, false);
    if (!M.create(PopupParams("NuvadexPopMessageText", plat::WS_CHILD, 0, {0, 0, 1, 1}, handle(), look.panel)))
        return false;
    // 4. Labels.
    M.m_aLabels.clear();
    // A label given by the caller is used as it is; only the defaults are translated.
    auto label = [&](const std::string& own, const char* def) {
        M.m_aLabels.push_back(own.empty() ? SkinTranslate(def) : own);
    };
    // Other flag values add no label, and the loops over the buttons then do nothing.
    switch (M.m_nFlags) {
    case 0: label(M.m_sButton1, "@OK"); break;
    case 1: label(M.m_sButton1, "@OK"); label(M.m_sButton2, "@Cancel"); break;
    case 4: label(M.m_sButton1, "@Yes"); label(M.m_sButton2, "@No"); break;
    case 8: label(M.m_sButton1, "@Cancel"); break;
    default: break;
    }
    // The size of the box if measuring throws before it has worked out its own.
    int w = 200, h = 100;
    try {
        // 5. Button height from the look's layout.
        M.m_nButtonHeight = 0;
        if (look.normal && !look.normal->m_design.m_height.m_sText.empty())
            M.m_nButtonHeight = EvaluateSize(look.normal->m_design.m_height, false, look.normal) * 3 / 4;
        // 6. Measures.
        _CTextStyle& t = look.normalText();
        const unsigned char multi = t.m_bMultiline;
        t.m_bMultiline = 1;
        const plat::Size text =
            TextExtent(t, M.m_sText, W.width() - 4 * m, plat::DT_WORDBREAK | plat::DT_EXPANDTABS | plat::DT_NOPREFIX);
        t.m_bMultiline = multi;
        int total = 0, maxCx = 0, maxCy = 0;
        for (const std::string& l : M.m_aLabels) {
            const plat::Size e = TextExtent(t, plat::trim(l), 2000, plat::DT_SINGLELINE | plat::DT_NOPREFIX);
            total += 64 + e.cx;
            maxCx = std::max(maxCx, e.cx);
            maxCy = std::max(maxCy, e.cy);
        }
        const int hb = maxCy + 8, wb = maxCx + 32;
        // 7. The box: the margins around the text and the buttons, and the look's shadow at the
        // right and bottom outside the box's face.
        if (M.m_nButtonHeight <= 0) M.m_nButtonHeight = 2 * hb;
        const int shadow = look.panel ? std::max(look.panel->m_nShadowSize, 0) : 0;
        // With m 20, a text of 300 x 40, two labels of 60 x 20 and a shadow of 8, total is 248 and
        // face is 340. With buttons 56 high the box is 348 x 40 + 80 + 56 + 8 = 184.
        const int face = std::max(text.cx + 2 * m, total);
        w = face + shadow;
        h = text.cy + 4 * m + M.m_nButtonHeight + shadow;
        // 8. Rectangles, centred on the face.
        M.m_aRects.clear();
        const Rect tr{(face - text.cx) / 2, m, (face - text.cx) / 2 + text.cx, text.cy + m};
        M.m_aRects.push_back(tr);
        const int y = tr.bottom + 2 * m;
        if (M.m_aLabels.size() == 1) {
            M.m_aRects.push_back(Rect::fromSize((face - wb) / 2, y, wb, M.m_nButtonHeight));
        } else {
            // Continues that example: wb is 92, so the buttons start at x 68 and 180, and 68
            // pixels stay free on both sides of the face.
            const int x = (face - (2 * wb + m)) / 2;
            M.m_aRects.push_back(Rect::fromSize(x, y, wb, M.m_nButtonHeight));
            M.m_aRects.push_back(Rect::fromSize(x + wb + m, y, wb, M.m_nButtonHeight));
        }
    } catch (const std::exception&) {
        // The box opens with the layout done so far.
    }
    // 9. Centred on the main window.
    move(centred(W, w, h), false);
    // The message window fills the dialog, so the rectangles measured above are valid in its
    // client area.
    M.move({0, 0, w, h}, false);
    // 10. The main window under the box.
    if (m_pStyle) M.m_dcBack = SnapshotFrame(M.windowRect());
    // The look's shape and opacity are the box's.
    if (look.panel && look.panel->m_nAlpha < 255) ApplyPanelShape(*this, look.panel);
    // 11. Shown with the focus.
    m_rcWindow = M.windowRect();
    M.show(plat::SW_SHOW);
    M.invalidate();
    M.update();
    M.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    setForeground();
    M.setFocus();
    return true;
}

// Takes the same steps as RunPopupDialog without a loop. m_pLoop stays null, so EndDialog only
// hides the box, and the windows last until the object is destroyed.
bool CPopMessage::CreateModeless() {
    m_nResult = IDCANCEL;
    plat::CreateParams cp;
    cp.className = "NuvadexPopMessage";
    cp.style = plat::WS_POPUP;
    const plat::Size t = PopupTemplateSize();
    cp.rect = centred(ownerRect(m_owner), t.cx, t.cy);
    cp.parent = m_owner;
    if (!create(cp)) return false;
    show(plat::SW_SHOW);
    if (OnInitDialog()) return true;
    destroy();
    return false;
}

int CPopMessage::DoModal() {
    m_nResult = IDCANCEL;
    // Only tests whether the box opened; the result itself is already in m_nResult through
    // EndDialog.
    if (!RunPopupDialog(*this, "NuvadexPopMessage", m_owner, plat::SW_SHOW, [this] { return OnInitDialog(); }, m_pLoop,
                        &m_wndMessage))
        return IDCANCEL;
    if (m_wndMessage.exists()) {
        // Read before the window is destroyed, so the box's last place on the screen is still
        // known after the return.
        m_rcWindow = m_wndMessage.windowRect();
        m_wndMessage.destroy();
    }
    if (exists()) destroy();
    return m_nResult;
}
