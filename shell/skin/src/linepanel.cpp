/*
 * Paints popup panels made of value lines above a row of three buttons, and turns keys and mouse
 * input into a current line and column. A derived panel supplies the texts, the values and the
 * step, keep and restore actions. PaintLines builds one picture of the whole client area out of
 * LineImage pieces, and Present sends it to the window or to the on-screen display over the video.
 * m_nCurLine, m_nCurCol and the line height link painting with input: -1 means no current line,
 * and CalcSize sets the height that mouse hits are divided by.
 */
#include "skin/linepanel.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "pictctrl_lines.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "skin/menuline.h"
#include "skin/menusel.h"
#include "skin/popups.h"
#include "skin/skinframe.h"
#include "skinhelpers.h"

using plat::Point;
using plat::Rect;

// --- shared line drawing ---------------------------------------------------------------------

namespace skin_pict {

namespace {

// Cell 0 is the normal look and cell 1 the selected one. A missing style or too short a list gives
// null, and the style keeps ownership of what is returned.
_CBasicPanelStyle* Cell(_CBasicPanelStyle* style, size_t i) {
    return style && style->m_cellTypes.size() > i ? style->m_cellTypes[i].get() : nullptr;
}

// A sink without a window and a window already destroyed both come back as null, so callers need
// just one test.
plat::Window* TVWindow() {
    CTVOsdSink* s = skin_popup::TVSink();
    plat::Window* w = s ? s->GetWindow() : nullptr;
    return w && w->exists() ? w : nullptr;
}

}  // namespace

// Tries the design's own menu line style first and falls back to the popups' look when that yields
// a null image, so the caller gets a picture even from a design without line styles.
plat::Image LineImage(int type, const std::string& text, int w, int h, bool selected, plat::Window* owner) {
    // Button widths are computed as W / 3 - 10, which drops below zero in a narrow panel: W = 24
    // gives -2, raised here to 1 so that an image can still be made.
    w = std::max(w, 1);
    h = std::max(h, 1);
    CSkinFrame* skin = GetSkinFrame();
    plat::Window* tv = TVWindow();
    const Rect tvc = tv ? tv->clientRect() : Rect{};
    // The scale rectangle holds for this one line and is set back to null before the return. A
    // return added in between would leave the TV window's scale in force for later drawing.
    if (skin && tv) skin->SetUIScaleRect(&tvc);
    // In TV-window mode a small TV window scales the line's fonts for this paint.
    const int small = skin_popup::SmallTVWindowHeight();
    CDesignFrame* f = GetDesignFrame();
    const char* name = MenuLineStyleName(type);
    _CViewPanel* style = f && name ? f->FindPanelStyle(name) : nullptr;
    _CBasicPanelStyle* designLook = Cell(style, selected ? 1 : 0);
    plat::Image img;
    {
        _CTextStyle* t = designLook && !designLook->m_texts.empty() ? &designLook->m_texts.front() : nullptr;
        // With no small TV window the factor is 1/1. A height of 300 gives 300/600, so the text is
        // drawn at half size. The block ends this scale before the fallback below sets up its own.
        skin_popup::ScopedFontScale scale(t, nullptr, small ? small : 1, small ? 600 : 1);
        img = DrawMenuLineImage(text, std::string(), w, h, type, selected);
    }
    if (img.isNull()) {
        // Without the design's line style: the popups' look.
        const skin_popup::PopupLook pl = skin_popup::FindPopupLook(nullptr, false);
        _CBasicPanelStyle* look = selected ? pl.selected : pl.normal;
        img = plat::Image(w, h);
        plat::Canvas dc(img);
        dc.fillRect(img.rect(), 0);
        _CTextStyle* t = look && !look->m_texts.empty() ? &look->m_texts.front() : nullptr;
        skin_popup::ScopedFontScale scale(t, nullptr, small ? small : 1, small ? 600 : 1);
        const Rect row{0, 0, w, h};
        CMenuSel sel(owner, 0, text.c_str(), nullptr, -1);
        try {
            if (look) {
                // The layout call works on the look's item rectangle, so it has to be set before
                // the rectangles are calculated and painted.
                look->m_rcItem = row;
                ::CalcStyleRects(*look, nullptr, &sel, -1);
                look->Paint(dc, row, &sel, -1);
                look->DrawElements(dc, row, &sel, -1, nullptr, false);
            }
        } catch (const std::exception&) {
            // A look the layout cannot place leaves the line as painted so far.
        }
    }
    if (skin && tv) skin->SetUIScaleRect(nullptr);
    return img;
}

// Starts from a line of 350 by 40 and applies the TV window's scale in whole numbers: 3/4 gives
// 262 by 30. The width is optional and may be passed as null.
int ScaledLineHeight(int* width) {
    int h = 40, W = 350;
    if (TVWindow()) {
        int num = 1, den = 1;
        skin_popup::UIScale(num, den, true);
        h = 40 * num / den;
        W = 350 * num / den;
    }
    if (width) *width = W;
    return h;
}

// In TV-window mode a target lower than 600 shrinks the line a second time: 40 at a height of 300
// becomes 20. At a height of 10 it becomes 0, which callers must be ready for. A target of zero or
// less means the TV window's own height.
int PanelLineHeight(int targetHeight) {
    int h = ScaledLineHeight();
    CSkinFrame* skin = GetSkinFrame();
    if (skin && skin->IsTVWindowMode()) {
        int H = targetHeight;
        if (H <= 0)
            if (plat::Window* tv = TVWindow()) H = tv->windowRect().height();
        if (H > 0 && H < 600) h = h * H / 600;
    }
    return std::max(h, 0);
}

// For W = 350 the buttons span 1 to 106, 127 to 232 and 244 to 349. PaintLines places the button
// pictures with the same arithmetic, so a change here must be made there too, or the window's
// shape cuts into them.
Rect ButtonRect(int k, int W, int t, int h) {
    const int x = k * W / 3 + (k > 0 ? 10 : 0);
    return {x + 1, t + 1, x + W / 3 - 10, t + h - 4};
}

void ShapeLines(plat::Window& w, int lines, int buttonLine, int lineHeight) {
    if (!w.exists()) return;
    const int W = w.windowRect().width();
    const int h = lineHeight;
    plat::Region rgn;
    for (int j = 0; j < lines; ++j) {
        const int t = j * h;
        if (j != buttonLine) {
            rgn = rgn.united(plat::Region::roundRect({1, t + 1, W, t + h - 4}, 2, 2));
        } else {
            for (int k = 0; k < 3; ++k) rgn = rgn.united(plat::Region::roundRect(ButtonRect(k, W, t, h), 2, 2));
        }
    }
    w.setRegion(&rgn);
}

}  // namespace skin_pict

// --- the panel ---------------------------------------------------------------------------------

namespace {

}  // namespace

// The header needs just a forward declaration of this type, which is why the constructor and
// destructor that handle its unique_ptr live in this file.
struct CLinePanel::Picture {
    plat::Image image;
};

// The picture holder is made at once, so LastPicture can return a null image before the first
// paint. The handlers are registered here, before a window exists.
CLinePanel::CLinePanel() : m_pPicture(std::make_unique<Picture>()) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* out = paintCanvas()) PaintPanel(*out);
        return 0;
    });
    // Answering 1 tells the system the background is done. Each paint covers the client area with
    // a full picture, so erasing first would just flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKey(static_cast<uint32_t>(w));
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDown(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_RBUTTONDOWN, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // Cancelling goes through the message queue, so the window is destroyed after this mouse
        // handler has returned and not while it runs.
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // The wheel distance is in the signed high word. One message moves one line, whatever the
        // size of the distance.
        const int16_t delta = plat::hiWordSigned(static_cast<uint64_t>(w));
        OnKey(delta > 0 ? plat::VK_UP : plat::VK_DOWN);
        return 1;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnHover();
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = false;
        Repaint();
        m_nCurLine = -1;
        update();
        return 0;
    });
    for (plat::MessageId m : {plat::WM_SETFOCUS, plat::WM_KILLFOCUS})
        onMessage(m, [this, m](plat::WParam w, plat::LParam l) -> plat::LResult {
            // The default handling of the focus change runs first, and its result is returned
            // after the repaint.
            const plat::LResult r = defaultProc(m, w, l);
            Repaint();
            update();
            return r;
        });
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        // Media and browser keys pressed over the panel belong to the main window. They count as
        // handled even when there is no main window to pass them to.
        CDesignFrame* f = GetDesignFrame();
        if (plat::Window* main = f ? f->GetMainWindow() : nullptr; main && main->exists())
            main->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnDestroyWindow();
        return 0;
    });
}

CLinePanel::~CLinePanel() {
    // The panels' own handlers are gone with them.
    clearMessageMap();
    // With the message map already empty, the WM_DESTROY sent from here no longer reaches
    // OnDestroyWindow, whose override belongs to a derived part that has been destroyed by now.
    if (exists()) destroy();
}

const plat::Image& CLinePanel::LastPicture() const { return m_pPicture->image; }

// Also stores the line height, so it has to run before positions are computed from it. The
// unscaled result is 350 by 280, room for seven lines.
plat::Size CLinePanel::CalcSize() {
    int W = 350;
    m_nLineHeight = skin_pict::ScaledLineHeight(&W);
    return {W, 7 * m_nLineHeight};
}

// Mouse positions are divided by this value, so it is kept at 1 or more even before CalcSize has
// run.
int CLinePanel::LineHeightNow() const { return std::max(m_nLineHeight, 1); }

// Does nothing while no line is current, so code that selects a line from that state has to call
// it after the assignment.
void CLinePanel::Repaint() {
    if (m_nCurLine == -1 || !exists()) return;
    invalidate();
    update();
}

bool CLinePanel::CreatePopup(const char* className, plat::WindowHandle parent, const Rect& rc,
                             std::optional<plat::Color> background) {
    plat::CreateParams cp;
    cp.className = className;
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.background = background;
    cp.rect = rc;
    cp.parent = parent;
    return create(cp);
}

void CLinePanel::ShowOnTop() {
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
}

// The flag stops a second call, for instance one made while the window is being destroyed. The
// sink is told first because it needs the handle, which is valid only until destroy.
void CLinePanel::Close() {
    if (m_bClosing) return;
    m_bClosing = true;
    if (exists()) {
        if (CTVOsdSink* s = OsdHost()) s->RemoveOsdWindow(handle());
        destroy();
    }
    // The callback is copied to a local and called last, so it may delete the panel without
    // destroying the function that is running.
    if (auto done = m_onClosed) done();
}

// An empty client area gives a null image, which callers test before presenting. The canvas lives
// in an inner block so that drawing has ended before the picture is stored and returned.
plat::Image CLinePanel::PaintLines(plat::Color bg) {
    const Rect client = clientRect();
    const int W = client.width(), H = client.height();
    if (W <= 0 || H <= 0) return {};
    const int h = LineHeightNow();
    plat::Image pic(W, H);
    {
        plat::Canvas dc(pic);
        dc.fillRect(pic.rect(), bg);
        const int B = ButtonLine();
        for (int e = 0; e < B; ++e) {
            // The picture is 4 lower than the line, which leaves the gap ShapeLines cuts out.
            // MarkLine follows the blit so that its mark lies on top of the text.
            const plat::Image line =
                skin_pict::LineImage(skin_pict::kMenuStyleLeftRight, LineText(e), W, h - 4, e == m_nCurLine, this);
            dc.blit(0, e * h, line.width(), line.height(), line, 0, 0);
            MarkLine(dc, e, W, e * h, h);
        }
        if (B >= 0) {
            for (int k = 0; k < 3; ++k) {
                const bool sel = B == m_nCurLine && k == m_nCurCol;
                const plat::Image line = skin_pict::LineImage(skin_pict::kMenuStyle, ButtonText(k), W / 3 - 10, h - 4, sel, this);
                dc.blit(k * W / 3 + (k > 0 ? 10 : 0), B * h, line.width(), line.height(), line, 0, 0);
            }
        }
    }
    m_pPicture->image = pic;
    return pic;
}

void CLinePanel::Present(plat::Canvas& out, const plat::Image& pic, CTVOsdSink* osd, const char* name, int composeLevel) {
    if (osd) {
        // Over the video the popup itself neither shows nor takes the mouse.
        const plat::Region none;
        setRegion(&none);
        // A negative level skips shared composition. When the sink declines the shared picture, it
        // is drawn as an OSD window of its own under the given name.
        if (composeLevel < 0 || !osd->RenderShared(this, pic, composeLevel)) osd->RenderOsdWindow(name, this, pic);
        return;
    }
    out.blit(0, 0, pic.width(), pic.height(), pic, 0, 0);
}

void CLinePanel::OnKey(uint32_t key) {
    const int B = ButtonLine();
    const bool onButtons = m_nCurLine == B;
    const bool onLine = m_nCurLine >= 0 && m_nCurLine < B;
    switch (key) {
    case plat::VK_UP:
        // Up and down wrap over 0 to B, the button row included: with B = 6, up from 0 goes to 6
        // and down from 6 to 0. From -1, up selects the buttons and down the first line.
        m_nCurLine = m_nCurLine - 1 < 0 ? B : m_nCurLine - 1;
        Repaint();
        return;
    case plat::VK_DOWN:
        m_nCurLine = m_nCurLine + 1 > B ? 0 : m_nCurLine + 1;
        Repaint();
        return;
    case plat::VK_LEFT:
    case plat::VK_RIGHT: {
        const bool right = key == plat::VK_RIGHT;
        if (onButtons) {
            m_nCurCol += right ? 1 : -1;
            if (m_nCurCol < 0) m_nCurCol = 2;
            if (m_nCurCol > 2) m_nCurCol = 0;
            Repaint();
        } else if (onLine) {
            StepLine(m_nCurLine, right);
        }
        return;
    }
    case plat::VK_RETURN:
        // Column 0 resets and leaves the panel open, column 2 cancels through a posted Escape, and
        // column 1 keeps the values and closes.
        if (onButtons && m_nCurCol == 0) {
            ResetValues();
        } else if (onButtons && m_nCurCol != 1) {
            post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        } else {
            // "Apply", or Enter on a value line.
            KeepValues();
            // Closing comes last in both branches, since its callback may delete the panel and the
            // values must be kept or restored before that.
            Close();
        }
        return;
    case plat::VK_ESCAPE:
    case plat::VK_BACK:
        RestoreValues();
        Close();
        return;
    default:
        defaultProc(plat::WM_KEYDOWN, key, 0);
        return;
    }
}

void CLinePanel::OnMouseMove(Point pt) {
    // The first position is just remembered, so a panel that opens under a resting mouse does not
    // move the highlight.
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    // Distance is measured from the last accepted point, so slow movement adds up: from x = 100, a
    // move to 105 is ignored and one to 111 counts.
    if (std::abs(pt.x - m_ptLast.x) <= 10 && std::abs(pt.y - m_ptLast.y) <= 10) return;
    // Leave and hover notices are delivered once per request, so tracking is asked for again on
    // each accepted move.
    trackMouse(plat::TME_LEAVE | plat::TME_HOVER, 1);
    m_bTracking = true;
    m_ptLast = pt;
    const int line = pt.y / LineHeightNow();
    const int third = std::max(clientRect().width() / 3, 1);
    // Rounding can yield a fourth column at the right edge: with W = 350 a third is 116, and x =
    // 349 gives 3, which is held to 2. Value lines use column 0.
    const int col = line == ButtonLine() ? std::clamp(pt.x / third, 0, 2) : 0;
    Repaint();
    if (line >= 0 && line < HitLines()) m_nCurLine = line;
    m_nCurCol = col;
    Repaint();
    OnHighlightMoved();
}

// Returns the line under the point even when it lies beyond HitLines and the current line stays as
// it was, so the caller has to check the range itself.
int CLinePanel::ClickLine(Point pt) {
    const int line = pt.y / LineHeightNow();
    Repaint();
    if (line >= 0 && line < HitLines()) m_nCurLine = line;
    Repaint();
    setFocus();
    return line;
}

int CLinePanel::ClickColumn(int x) const {
    const int W = std::max(clientRect().width(), 1);
    return std::min(x / std::max(W / 3, 1), 2);
}
