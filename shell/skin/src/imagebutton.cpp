/*
 * Draws a push button from pictures and turns a click on it into a WM_COMMAND to the parent
 * window. The constructor registers message handlers that change the state flags and repaint at
 * once, and Paint picks picture, offset and caption colour from those flags each time it runs. The
 * hot state comes from outside through SetHot, since no handler here follows the mouse. Until
 * SetImages has supplied a normal picture, nothing is drawn, not even the caption.
 */
#include "skin/imagebutton.h"

#include <algorithm>

#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "skinhelpers.h"

using plat::Point;
using plat::Rect;

namespace {

// The picture through its mask: the mask's black pixels take the picture's colour (AND, then
// OR), its white ones leave what is there.
void DrawMasked(plat::Canvas& dc, const plat::Image& image, const plat::Image& mask, int x, int y) {
    plat::Image pic(image.width(), image.height(), true);
    for (int py = 0; py < image.height(); ++py)
        for (int px = 0; px < image.width(); ++px) {
            // A missing mask, or a pixel beyond a smaller mask's edge, counts as black, so the
            // picture shows there. The top byte is dropped and only the colour bits decide:
            // 0x010101 already blocks the pixel.
            const bool through = mask.isNull() || px >= mask.width() || py >= mask.height() ||
                                 (mask.colorAt(px, py) & 0xFFFFFF) == 0;
            if (through) pic.setArgb(px, py, plat::toArgb(image.colorAt(px, py)));
        }
    dc.drawImage(pic, Rect::fromSize(x, y, pic.width(), pic.height()), {}, 1.0, false);
}

}  // namespace

CImageButton::CImageButton() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) Paint(*dc);
        return 0;
    });
    // Returning 1 reports the background as erased, so it is not wiped before each paint.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bPressed = true;
        // Capture brings the button-up here even when the pointer has left the window by then.
        setCapture();
        invalidate();
        update();
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        // A release without the capture did not start as a press here, so it sends no command.
        if (plat::getCapture() != handle()) return 0;
        m_bPressed = false;
        releaseCapture();
        invalidate();
        update();
        // Letting go outside the client area cancels the click. The send waits for the parent's
        // handler, so the released look is painted first.
        if (clientRect().contains(PointOf(l)))
            plat::sendMessage(parent(), plat::WM_COMMAND, static_cast<plat::WParam>(m_nCmdID), 0);
        return 0;
    });
    onMessage(plat::WM_ENABLE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        const plat::LResult r = defaultProc(plat::WM_ENABLE, w, l);
        invalidate();
        update();
        return r;
    });
}

CImageButton::~CImageButton() {
    // The handlers hold this, so they go before destroy can send further messages.
    clearMessageMap();
    if (exists()) destroy();
}

bool CImageButton::Create(plat::WindowHandle parent, int cmd, const std::string& caption, const Rect& rc) {
    m_nCmdID = cmd;
    m_sCaption = caption;
    plat::CreateParams cp;
    cp.className = "NuvadexImageButton";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.rect = rc;
    cp.parent = parent;
    cp.controlId = cmd;
    return create(cp);
}

void CImageButton::SetImages(const plat::Image& normal, const plat::Image& normalMask, const plat::Image& hot,
                             const plat::Image& hotMask, const plat::Image& pressed, const plat::Image& pressedMask,
                             const plat::Image& disabled, const plat::Image& disabledMask) {
    m_bmpNormal = normal;
    m_bmpNormalMask = normalMask;
    m_bmpHot = hot;
    m_bmpHotMask = hotMask;
    m_bmpPressed = pressed;
    m_bmpPressedMask = pressedMask;
    m_bmpDisabled = disabled;
    m_bmpDisabledMask = disabledMask;
    // Pictures may be set before Create; the first paint then finds them.
    if (exists()) invalidate();
}

void CImageButton::SetHot(bool hot) {
    if (m_bHot == hot) return;
    m_bHot = hot;
    if (exists()) {
        invalidate();
        update();
    }
}

// Width is tested before height: 220x30 gives 22, 100x41 gives 16 and 200x40 gives 12.
int CImageButton::CaptionHeight() const {
    if (m_bSmallFont) return 12;
    const Rect c = clientRect();
    if (c.width() >= 201) return 22;
    if (c.height() >= 41) return 16;
    return 12;
}

void CImageButton::Paint(plat::Canvas& dc) {
    if (m_bmpNormal.isNull()) return;
    const bool enabled = isEnabled();
    // 1. The picture and its mask.
    const plat::Image* image = &m_bmpNormal;
    const plat::Image* mask = &m_bmpNormalMask;
    // A disabled button without a disabled picture is drawn like an enabled one; only its caption
    // turns grey.
    if (enabled || m_bmpDisabled.isNull()) {
        if (m_bHot && !m_bmpHot.isNull()) image = &m_bmpHot;
        else if (m_bPressed && !m_bmpPressed.isNull()) image = &m_bmpPressed;
    } else {
        image = &m_bmpDisabled;
        mask = &m_bmpDisabledMask;
    }
    // 2. A press without a pressed picture moves the picture by a pixel.
    const Point off = m_bPressed && m_bmpPressed.isNull() ? Point{1, 1} : Point{0, 0};
    // 3.
    if (m_bMasked) DrawMasked(dc, *image, *mask, off.x, off.y);
    else dc.blit(off.x, off.y, image->width(), image->height(), *image, 0, 0);
    // 4. The caption.
    if (m_sCaption.empty()) return;
    plat::FontSpec spec;
    spec.face = "Arial";
    spec.weight = 800;
    spec.height = -CaptionHeight();
    dc.setFont(plat::Font(spec));
    dc.setTextColor(enabled ? plat::rgb(255, 255, 255) : plat::rgb(168, 168, 168));
    dc.setBackTransparent(true);
    const Rect client = clientRect();
    const size_t nl = m_sCaption.find('\n');
    // Measured after setFont, as the metrics belong to the selected font.
    const int lineH = dc.textMetrics().height;
    if (nl == std::string::npos) {
        // 5. One line, centred.
        const int top = (client.height() - lineH) / 2 + off.y - 2;
        // With a client height of 30 and lineH 14, top is 8 - 2 = 6, or 7 when the press offset
        // applies.
        Rect r{client.left + off.x, top, client.right + off.x, top + lineH};
        dc.drawText(m_sCaption, r, plat::DT_CENTER | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
        return;
    }
    // 6. Two lines from one left edge that centres the wider.
    const std::string a = m_sCaption.substr(0, nl), b = m_sCaption.substr(nl + 1);
    // Only the first newline splits the caption. In a client 100 wide, lines of 60 and 40 both
    // start at 20.
    const int wide = std::max(dc.textExtent(a).cx, dc.textExtent(b).cx);
    const int left = (client.width() - wide) / 2 + off.x;
    const int top = (client.height() - 2 * lineH) / 2 + off.y - 2;
    dc.textOut(left, top, a);
    dc.textOut(left, top + lineH, b);
}
