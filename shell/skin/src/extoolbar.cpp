/*
 * Draws and runs a toolbar as a child window that reports clicks to its parent through WM_COMMAND.
 * LoadToolBar fills m_buttons from a built-in command list, and SetImageLists cuts bitmap strips
 * into the icons that DrawItem looks up by m_nImage. The mouse handlers turn a position into a
 * button index with HitTest, keep it in m_nHot or m_nDown and repaint; painting reads that state
 * back. ItemRect computes the layout on demand for both hit testing and drawing, so the two agree.
 * An index of -1 means no button.
 */
#include "skin/extoolbar.h"

#include <algorithm>

#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "skinhelpers.h"

using plat::Point;
using plat::Rect;

namespace {

constexpr plat::Color kHighlight = plat::rgb(0, 120, 215);  // the desktop's highlight colour
constexpr plat::Color kGrayText = plat::rgb(109, 109, 109);  // its grey text

// The picture in one colour where it is not transparent.
plat::Image OneColour(const plat::Image& src, plat::Color c) {
    plat::Image out(src.width(), src.height(), true);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (plat::alphaOf(src.argbAt(x, y)) != 0) out.setArgb(x, y, plat::toArgb(c));
    return out;
}

struct ToolText {
    int cmd;
    const char* tip;
};
constexpr ToolText kTips[] = {{173, "Main"},     {112, "Back"},    {190, "Full Screen"},
                              {120, "Play"},     {183, "Pause"},   {184, "Stop"},
                              {185, "Record"},   {186, "Backward"}, {187, "Forward"},
                              {188, "Prev Track/Channel"}, {189, "Next Track/Channel"},
                              {205, "Zoom"},     {206, "Menu"},    {128, "Close"}};

// A command without an entry gives an empty string, and the hover handler shows no tooltip for
// that.
std::string TipOf(int cmd) {
    for (const ToolText& t : kTips)
        if (t.cmd == cmd) return t.tip;
    return {};
}

}  // namespace

// --- image list ------------------------------------------------------------------------------

bool CExImageList::Create(const plat::Image& strip, int imageWidth) {
    // The old icons go first, so a rejected strip leaves the list empty.
    m_images.clear();
    if (strip.isNull() || imageWidth <= 0 || strip.width() < imageWidth || strip.height() <= 0) return false;
    // The first stored pixel of a bottom-up bitmap: its bottom-left corner.
    m_clrMask = strip.colorAt(0, strip.height() - 1);
    // Whole cells only: a strip 50 wide with 16-pixel images gives 3, and the last 2 columns are
    // ignored.
    const int n = strip.width() / imageWidth;
    for (int i = 0; i < n; ++i) {
        plat::Image cell(imageWidth, strip.height(), true);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < imageWidth; ++x) {
                const plat::Color c = strip.colorAt(i * imageWidth + x, y);
                // Pixels in the mask colour are stored as 0, fully transparent; OneColour later
                // finds the icon's shape by that.
                cell.setArgb(x, y, c == m_clrMask ? 0u : plat::toArgb(c));
            }
        m_images.push_back(std::move(cell));
    }
    return true;
}

plat::Image CExImageList::GetIcon(int i) const {
    // A bad index gives a null picture, which DrawItem takes as a button without an icon.
    if (i < 0 || i >= Count()) return {};
    return m_images[static_cast<size_t>(i)];
}

// --- toolbar ---------------------------------------------------------------------------------

CExToolBar::CExToolBar(plat::Color back, plat::Color hot) : m_clrBack(back), m_clrHot(hot) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* out = paintCanvas();
        const Rect client = clientRect();
        if (!out || client.isEmpty()) return 0;
        plat::Image buffer(client.width(), client.height());
        {
            plat::Canvas dc(buffer);
            Paint(dc);
        }
        out->blit(0, 0, client.width(), client.height(), buffer, 0, 0);
        return 0;
    });
    // Answering 1 says that the background is dealt with. Paint fills the whole client area
    // itself, and a separate erase would flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int hit = HitTest(PointOf(l));
        // Repaints only when the pointer changes buttons or moves off them. Tracking is requested
        // again each time, since a leave or hover message uses up its request.
        if (hit != m_nHot) {
            m_nHot = hit;
            trackMouse(plat::TME_LEAVE | plat::TME_HOVER, plat::HOVER_DEFAULT);
            invalidate();
            update();
        }
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int hit = HitTest(PointOf(l));
        if (hit >= 0 && !m_buttons[static_cast<size_t>(hit)].m_sTip.empty()) {
            const Rect r = ItemRect(hit);
            plat::showToolTip(clientToScreen({r.left, r.bottom + 2}), m_buttons[static_cast<size_t>(hit)].m_sTip, handle());
        }
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_nHot = -1;
        plat::showToolTip({0, 0}, "", handle());
        invalidate();
        update();
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        const int hit = HitTest(PointOf(l));
        if (hit < 0 || !m_buttons[static_cast<size_t>(hit)].m_bEnabled) return 0;
        m_nDown = hit;
        m_buttons[static_cast<size_t>(hit)].m_bPressed = true;
        // With the capture, the release of the button arrives here even when the pointer has left
        // the window.
        setCapture();
        invalidate();
        update();
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (m_nDown < 0) return 0;
        // The pressed state is undone and repainted before the command goes out, because
        // sendMessage runs the parent's handler before it returns.
        const int down = m_nDown;
        m_nDown = -1;
        m_buttons[static_cast<size_t>(down)].m_bPressed = false;
        if (plat::getCapture() == handle()) releaseCapture();
        invalidate();
        update();
        // Releasing elsewhere cancels the click. The parent gets the command number first and this
        // toolbar's handle second.
        if (HitTest(PointOf(l)) == down)
            plat::sendMessage(parent(), plat::WM_COMMAND, static_cast<plat::WParam>(m_buttons[static_cast<size_t>(down)].m_nCmd),
                              static_cast<plat::LParam>(handle()));
        return 0;
    });
}

CExToolBar::~CExToolBar() {
    // The handlers go first, so that messages sent while the window is destroyed no longer reach
    // lambdas that hold this object.
    clearMessageMap();
    if (exists()) destroy();
}

bool CExToolBar::Create(plat::WindowHandle parent, int id, const Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexToolBar";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.rect = rc;
    cp.parent = parent;
    cp.controlId = id;
    cp.background = m_clrBack;  // the class brush: the toolbar's background
    return create(cp);
}

bool CExToolBar::LoadToolBar(int resource) {
    std::vector<int> cmds;
    // A 0 stands for a separator. An unknown resource returns false before m_buttons is touched.
    if (resource == 128) cmds = {173, 112, 190, 0, 120, 183, 184, 185, 186, 187, 188, 189};
    else if (resource == 204) cmds = {173, 112, 205, 206, 128};
    else return false;
    m_buttons.clear();
    int image = 0;
    for (int c : cmds) {
        Button b;
        b.m_nCmd = c;
        if (c != 0) {
            // Separators use up no picture: in the first list 190 gets image 2, and 120, after the
            // gap, gets image 3. The strips must hold their icons in this order.
            b.m_nImage = image++;
            b.m_sTip = TipOf(c);
        }
        m_buttons.push_back(b);
    }
    if (exists()) invalidate();
    return true;
}

plat::Image CExToolBar::LoadBitmapResource(int id) {
    return plat::Image::load(plat::strprintf(":/nuvadex/bitmaps/%d.png", id));
}

bool CExToolBar::SetImageLists(int imageWidth, int normalId, int hotId, int disabledId) {
    // The pictures are all loaded before a list is changed, so a bitmap that does not load leaves
    // the current icons alone. An id of 0 for hot or disabled means none is given.
    const plat::Image normal = LoadBitmapResource(normalId);
    if (normal.isNull()) return false;
    plat::Image hot, disabled;
    if (hotId != 0 && (hot = LoadBitmapResource(hotId)).isNull()) return false;
    if (disabledId != 0 && (disabled = LoadBitmapResource(disabledId)).isNull()) return false;
    return SetImageLists(imageWidth, normal, hotId ? &hot : nullptr, disabledId ? &disabled : nullptr);
}

bool CExToolBar::SetImageLists(int imageWidth, const plat::Image& normal, const plat::Image* hot,
                               const plat::Image* disabled) {
    if (!m_normal.Create(normal, imageWidth)) return false;
    if (hot && !m_hotList.Create(*hot, imageWidth)) return false;
    if (disabled && !m_disabled.Create(*disabled, imageWidth)) return false;
    if (exists()) invalidate();
    return true;
}

void CExToolBar::EnableButton(int cmd, bool on) {
    for (Button& b : m_buttons)
        if (b.m_nCmd == cmd) b.m_bEnabled = on;
    if (exists()) invalidate();
}

void CExToolBar::SetButtonText(int cmd, const std::string& text) {
    for (Button& b : m_buttons)
        if (b.m_nCmd == cmd) b.m_sText = text;
    if (exists()) invalidate();
}

// Adds up the widths from the left: index 4 of the first list starts at three item widths plus one
// separator width. An index outside the list gives a default rectangle.
Rect CExToolBar::ItemRect(int index) const {
    int x = 0;
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        const int w = m_buttons[static_cast<size_t>(i)].m_nCmd == 0 ? kSeparatorWidth : kItemWidth;
        if (i == index) return Rect::fromSize(x, 0, w, kItemHeight);
        x += w;
    }
    return {};
}

int CExToolBar::HitTest(Point pt) const {
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i)
        if (m_buttons[static_cast<size_t>(i)].m_nCmd != 0 && ItemRect(i).contains(pt)) return i;
    return -1;
}

// Darkens the hot colour for the icon's shadow, with blue raised by 55 first: rgb(200, 100, 50)
// gives 140, 70 and 74. The largest blue, 255 + 55 = 310, comes to 217, so the result still fits a
// byte.
plat::Color CExToolBar::ShadowColor(plat::Color hot) {
    auto seven = [](int v) { return (v * 7 + 5) / 10; };  // rounded v x 7 / 10
    return plat::rgb(seven(plat::redOf(hot)), seven(plat::greenOf(hot)), seven(plat::blueOf(hot) + 55));
}

void CExToolBar::Paint(plat::Canvas& dc) {
    dc.fillRect(clientRect(), m_clrBack);
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i)
        if (m_buttons[static_cast<size_t>(i)].m_nCmd != 0) DrawItem(dc, i);
}

void CExToolBar::DrawItem(plat::Canvas& dc, int index) {
    const Button& b = m_buttons[static_cast<size_t>(index)];
    const Rect item = ItemRect(index);
    // m_nHot may hold a disabled button; it is not drawn as hot.
    const bool hot = index == m_nHot && b.m_bEnabled;
    const bool pressed = b.m_bPressed;
    // 1. Frame, and the hot fill.
    dc.setBackTransparent(true);
    const Rect inset = item.inflate(-2, -1);
    if (hot) dc.fillRect(inset, m_clrHot);
    dc.frameRect(inset, kHighlight, 1);
    // 2. The icon, in a box of the item less 4 pixels.
    const plat::Image icon = m_normal.GetIcon(b.m_nImage);
    if (!icon.isNull()) {
        const int x = item.left + (item.width() - 16) / 2 - 2, y = item.top + 3;
        dc.save();
        // The box is widened by 2 and 1 to leave room for the raised icon, which is drawn 2 pixels
        // left and 1 up.
        dc.intersectClip(Rect::fromSize(x, y, item.width() - 4, item.height() - 4).inflate(2, 1));
        auto draw = [&](const plat::Image& pic, int px, int py) {
            dc.drawImage(pic, Rect::fromSize(px, py, pic.width(), pic.height()), {}, 1.0, false);
        };
        if (!b.m_bEnabled) {
            draw(OneColour(icon, kGrayText), x, y);
        } else if (pressed || !hot) {
            // A pressed button draws its icon at the resting place, so it seems to sink from the
            // raised hot position.
            draw(icon, x, y);
        } else {
            // The shadow goes first, at the resting place, so that the raised icon covers part of
            // it.
            draw(OneColour(icon, ShadowColor(m_clrHot)), x, y);
            draw(icon, x - 2, y - 1);
        }
        // Ends the icon's clip before the text is drawn.
        dc.restore();
    }
    // 3. The text under the icon.
    if (!b.m_sText.empty()) {
        dc.setFont(plat::Font());
        dc.setTextColor(b.m_bEnabled ? plat::rgb(0, 0, 0) : kGrayText);
        Rect tr{item.left, item.bottom - 16, item.right, item.bottom};
        dc.drawText(b.m_sText, tr, plat::DT_CENTER | plat::DT_SINGLELINE);
    }
}
