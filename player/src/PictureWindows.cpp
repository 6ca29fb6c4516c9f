/*
 * Shows pop-up menus over a player window that change its picture: one sets colour values, the
 * other zoom, position and crop. The shared window turns keys, clicks and the wheel into a
 * selected row and button column, then calls the derived window to step, set or reset a value. New
 * values go to the video at once, while closing only posts a message to the owner that says
 * whether to keep them. CreateOver has to run before Setup, since Setup fills the rows and then
 * shapes, measures and focuses the existing window.
 */
#include "PictureWindows.h"

#include <algorithm>

#include "KetDVDPlayerApp.h"
#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "plat/base/text.h"

namespace ketdvd {

namespace {
// The halves are read as signed, because a pointer left of or above the window has negative
// coordinates: 0xFFFF means -1.
plat::Point PointOf(plat::LParam l) { return {plat::loWordSigned(uint64_t(l)), plat::hiWordSigned(uint64_t(l))}; }
} // namespace

// ---- the shared window

CPictureWindow::CPictureWindow() {
    using namespace plat;
    onMessage(WM_PAINT, [this](WParam, LParam) {
        Draw(paintCanvas());
        return LResult(0);
    });
    // Erasing is reported as done without doing it, because Draw lays down a finished picture and
    // a cleared background in between would flicker.
    onMessage(WM_ERASEBKGND, [](WParam, LParam) { return LResult(1); });
    onMessage(WM_KEYDOWN, [this](WParam w, LParam l) {
        const uint32_t key = uint32_t(w);
        switch (key) {
        // Only the keys listed here reach OnKey from the keyboard, so a key added to OnOtherKey
        // must be added here as well.
        case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_RETURN: case VK_BACK: case VK_ESCAPE:
        case VK_ADD: case VK_SUBTRACT: case VK_OEM_PLUS: case VK_OEM_MINUS:
            OnKey(key);
            return LResult(0);
        default: return defaultProc(WM_KEYDOWN, w, l);
        }
    });
    onMessage(WM_MOUSEMOVE, [this](WParam, LParam l) {
        const Point p = PointOf(l);
        TrackPointerMove(*this, p, m_ptLast, m_bTracking);
        const int32_t line = p.y / std::max(1, m_nRowHeight);
        // Below the button row the old selection stays. With rows 40 high, y = 95 selects row 2.
        if (line >= 0 && line <= ButtonLine()) {
            m_nRow = line;
            // The button row is split into thirds, and the clamp takes up the rounding: at width
            // 350 a third is 116, so x = 349 gives 3 and is cut to 2.
            m_nCol = line == ButtonLine() ? std::clamp(p.x / std::max(1, m_rcWindow.width() / 3), 0, 2) : 0;
        }
        Repaint();
        return LResult(0);
    });
    onMessage(WM_MOUSELEAVE, [this](WParam, LParam) {
        m_bTracking = false;
        // -1 stands for no selected row; OnKey and Repaint both allow for it.
        m_nRow = -1;
        Repaint();
        return LResult(0);
    });
    onMessage(WM_LBUTTONDOWN, [this](WParam, LParam l) {
        const Point p = PointOf(l);
        const int32_t line = p.y / std::max(1, m_nRowHeight);
        if (line < 0 || line > ButtonLine()) return LResult(0);
        m_nRow = line;
        setFocus();
        if (line == ButtonLine()) {
            // OnEnter acts on m_nRow and m_nCol, so both must be set before it is called.
            m_nCol = std::clamp(p.x / std::max(1, m_rcWindow.width() / 3), 0, 2);
            OnEnter();
        } else {
            ClickValue(line, p.x);
        }
        Repaint();
        return LResult(0);
    });
    onMessage(WM_MOUSEWHEEL, [this](WParam w, LParam) {
        // The high word of wParam is the signed wheel distance: 120 (away from the user) acts as
        // Up, -120 as Down. Zero also counts as Down.
        OnKey(hiWordSigned(uint64_t(w)) <= 0 ? VK_DOWN : VK_UP);
        return LResult(0);
    });
    onMessage(WM_RBUTTONDOWN, [this](WParam, LParam) {
        // A right click takes the same path as the Escape key and so closes without keeping the
        // changes.
        post(WM_KEYDOWN, VK_ESCAPE, 0);
        return LResult(0);
    });
    onMessage(WM_APPCOMMAND, [this](WParam w, LParam l) {
        // The browser's Back button cancels like Backspace; other application commands go on to
        // the parent, if there is one.
        if (appCommandCode(l) == APPCOMMAND_BROWSER_BACKWARD) post(WM_KEYDOWN, VK_BACK, 0);
        else if (parent() != kNoWindow) sendMessage(parent(), WM_APPCOMMAND, w, l);
        return LResult(1);
    });
    onMessage(WM_MOUSEHOVER, [](WParam, LParam) { return LResult(0); });
    for (MessageId m : {WM_SETFOCUS, WM_KILLFOCUS})
        onMessage(m, [this](WParam, LParam) {
            Repaint();
            update();
            return LResult(0);
        });
    onMessage(WM_DESTROY, [this](WParam, LParam) {
        // In on-screen mode Draw gave the menu picture to the player surface, so destroying the
        // window does not take it down. It is removed under the name it was shown with.
        if (m_bOsd) RemoveOsdImage(SurfacePlayer(), OsdName());
        return LResult(0);
    });
}

CPictureWindow::~CPictureWindow() {
    if (exists()) destroy();
    clearMessageMap();
}

plat::Size CPictureWindow::CalcSize() {
    int32_t num = 1, den = 1;
    App().GetUIScale(&num, &den);
    // A zero denominator is treated as 1, so that the divisions below cannot fail.
    den = den ? den : 1;
    // The row height is stored as well as used, and drawing, shaping and the mouse tests depend on
    // it. At a scale of 3/2 a row is 60 high and the window 525 by 420.
    m_nRowHeight = num * 40 / den;
    return {num * 350 / den, 7 * m_nRowHeight};
}

bool CPictureWindow::CreateOver(CPlayerWindow* owner, const plat::Size& size, uint32_t background) {
    m_pOwner = owner;
    const plat::Rect o = owner->windowRect();
    const plat::Rect c = owner->clientRect();
    plat::CreateParams cp;
    cp.className = "KetPictureWindow";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP;
    cp.parent = owner->handle();
    cp.background = background;
    // A pop-up is placed in screen coordinates, hence the origin from the owner's window
    // rectangle. A 350-wide menu over an 800-wide client area starts (800 - 350) / 2 = 225 to the
    // right of it.
    cp.rect = plat::Rect::fromSize(o.left + (c.width() - size.cx) / 2, o.top + (c.height() - size.cy) / 2, size.cx,
                                   size.cy);
    if (!create(cp)) return false;
    // The state is set back on each creation, so an object used again does not start with an old
    // selection or pointer position. m_rcWindow stays empty until FinishSetup fills it.
    m_nRow = 0;
    m_nCol = 0;
    m_ptLast = {-1, -1};
    m_rcWindow = {};
    m_bOsd = MenuOsdMode();
    AfterCreate();
    return true;
}

void CPictureWindow::FinishSetup() {
    m_nRow = 0;
    invalidate();
    setFocus();
    Shape();
    // The rectangle is kept relative to the owner's client area, or to the screen without an
    // owner. The mouse handlers take the button width from it.
    const plat::Rect w = windowRect();
    if (m_pOwner) {
        const plat::Point tl = m_pOwner->screenToClient(w.topLeft());
        m_rcWindow = plat::Rect::fromSize(tl.x, tl.y, w.width(), w.height());
    } else {
        m_rcWindow = w;
    }
}

void CPictureWindow::Shape() {
    // A row is drawn a tenth shorter than its pitch: 36 of 40 pixels. The strip left over lies
    // outside the region, so the video shows between the rows.
    const int32_t W = clientRect().width(), h = m_nRowHeight - m_nRowHeight / 10;
    plat::Region region;
    for (int32_t line = 0; line <= ButtonLine(); ++line) {
        const int32_t t = line * m_nRowHeight;
        if (line < ButtonLine()) {
            region = region.united(plat::Region::roundRect(plat::Rect{1, t + 1, W, t + h}, 2, 2));
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            // At width 350 the buttons span about 0 to 106, 126 to 232 and 243 to 349. Draw places
            // their pictures by the same sums; if the two differed, the region would cut into the
            // buttons.
            const int32_t c = i * W / 3 + (i > 0 ? 10 : 0);
            region = region.united(plat::Region::roundRect(plat::Rect{c + 1, t + 1, c + W / 3 - 10, t + h}, 2, 2));
        }
    }
    setRegion(&region);
}

void CPictureWindow::Draw(plat::Canvas* target) {
    using namespace plat;
    CKetDVDPlayerApp& app = App();
    const Rect client = clientRect();
    const int32_t W = client.width(), h = m_nRowHeight - m_nRowHeight / 10;
    // The menu is first composed in an off-screen image, which either output below can use. The
    // minimum of 1 avoids an empty image when the window has no size.
    Image off(std::max(1, W), std::max(1, client.height()));
    Canvas dc(off);
    dc.setFont(Font::cached(MenuFontSpec(app.m_disp)));
    dc.setTextColor(app.m_disp.fontColor);
    dc.setBackTransparent(true);
    const int32_t b = ButtonLine();
    for (int32_t line = 0; line < b; ++line) {
        const int32_t y = line * m_nRowHeight;
        const Image img = app.DrawMenuLine(ValueLineText(line), "", W, h, 3, line == m_nRow);
        if (!img.isNull()) dc.blit(0, y, img.width(), img.height(), img, 0, 0);
        DrawThumb(dc, line, y);
    }
    if (b >= 0) {
        const int32_t y = b * m_nRowHeight;
        for (int i = 0; i < 3; ++i) {
            const int32_t x = i == 0 ? 0 : i * W / 3 + 10;
            // The button texts follow the value rows in the row list, so button i is row b + i.
            // Its picture is 10 narrower than a third, which leaves the gap between buttons.
            const Image img = app.DrawMenuLine(RowText(size_t(b + i)), "", W / 3 - 10, h, 0, b == m_nRow && i == m_nCol);
            if (!img.isNull()) dc.blit(x, y, img.width(), img.height(), img, 0, 0);
        }
    }
    m_imgLast = off;
    CPlayerWindow* player = SurfacePlayer();
    // In on-screen mode the player surface shows the picture. The window gets an empty region, so
    // nothing of it is visible, but it lives on to receive keys and therefore takes the focus.
    // Without a player the picture is painted directly.
    if (m_bOsd && player) {
        ShowOsdImage(player, OsdName(), *this, off, InfoTransparency(player));
        Region empty;
        setRegion(&empty);
        setFocus();
        return;
    }
    if (target) target->blit(0, 0, off.width(), off.height(), off, 0, 0);
}

void CPictureWindow::Repaint() {
    // With no row selected nothing is invalidated, and the last picture stays as it is.
    if (m_nRow == -1 || !exists()) return;
    invalidate();
}

void CPictureWindow::Close(bool keep) {
    // The window does not destroy itself; the posted message leaves that to the owner, after the
    // current handler has returned.
    if (m_pOwner) m_pOwner->post(CloseMessage(), CloseParam(keep), 0);
}

void CPictureWindow::OnEnter() {
    if (m_nRow == ButtonLine()) {
        // The columns are Reset, Apply and Cancel, in the order in which Setup adds them. Reset
        // leaves the window open, and Enter on a value row acts as Apply.
        if (m_nCol == 0) Reset();
        else Close(m_nCol == 1);
    } else {
        Close(true);
    }
}

void CPictureWindow::OnKey(uint32_t key) {
    using namespace plat;
    const int32_t b = ButtonLine();
    switch (key) {
    case VK_UP:
        // Rows 0 to b wrap round at both ends. From -1, no selection, Up goes to the button row
        // and Down to row 0.
        m_nRow = m_nRow - 1 < 0 ? b : m_nRow - 1;
        m_nCol = 0;
        break;
    case VK_DOWN:
        m_nRow = m_nRow + 1 > b ? 0 : m_nRow + 1;
        m_nCol = 0;
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const int dir = key == VK_LEFT ? -1 : 1;
        // Adding 3 keeps the remainder from going negative: Left from column 0 gives (0 - 1 + 3) %
        // 3 = 2.
        if (m_nRow == b) m_nCol = (m_nCol + dir + 3) % 3;
        else StepValue(m_nRow < 0 || m_nRow > b ? 0 : m_nRow, dir);
        break;
    }
    case VK_RETURN: OnEnter(); break;
    case VK_BACK:
    case VK_ESCAPE: Close(false); break;
    default: OnOtherKey(key); break;
    }
    Repaint();
}

// ---- picture adjustment

CProcAmp::CProcAmp() = default;
// The window is destroyed while this class is still whole: messages sent during destruction run
// the handlers, and once this body has ended virtual calls reach only the base versions. The base
// destructor then finds no window left to destroy.
CProcAmp::~CProcAmp() {
    if (exists()) destroy();
    clearMessageMap();
}

void CProcAmp::Setup(const plat::Ref<plat::Filter>& overlayMixer, const plat::Ref<plat::Filter>& vmr9,
                     const plat::Ref<plat::Filter>& evr) {
    CKetDVDPlayerApp& app = App();
    static const char* const kLabels[6] = {"@Brightness", "@Contrast", "@Hue", "@Saturation", "@Sharpness", "@Gamma"};
    // The old rows hold pointers into the value structures that are about to be refilled.
    m_aRows.clear();
    // The overlay is tried first, then EVR, then VMR9, and at most one of the three pointers ends
    // up set. Apply and Reset choose their branch by it.
    m_pOverlay = overlayMixer ? plat::overlayColourControls(overlayMixer) : nullptr;
    m_pEVR = !m_pOverlay && evr ? plat::videoProcessor(evr) : nullptr;
    m_pVMR9 = !m_pOverlay && !m_pEVR && vmr9 ? plat::vmrProcAmp9(vmr9) : nullptr;
    if (m_pOverlay) {
        m_ColorControl = plat::DDColorControl{};
        if (plat::succeeded(m_pOverlay->getOverlaySurfaceColorControls(&m_ColorControl))) {
            int32_t* fields[6] = {&m_ColorControl.brightness, &m_ColorControl.contrast, &m_ColorControl.hue,
                                  &m_ColorControl.saturation, &m_ColorControl.sharpness, &m_ColorControl.gamma};
            for (int p = 0; p < 6; ++p) {
                // Bit p of the flags belongs to fields[p], kLabels[p] and the units of p, so the
                // orders must agree. Flags 0x0B give rows for brightness, contrast and saturation.
                if (!(m_ColorControl.flags & (1u << p))) continue;
                const plat::ProcAmpUnits& u = plat::kOverlayColourUnits[p];
                CProcRec r;
                r.rangeProperty = 1u << p;
                r.fMin = float(u.min), r.fMax = float(u.max), r.fStep = float(u.step), r.fDefault = float(u.def);
                r.fValue = float(*fields[p]);
                r.sLabel = app.Translate(kLabels[p]);
                r.nProperty = p;
                // The row points into this object's own m_ColorControl. Apply writes through the
                // pointer and then sends the whole structure, so the object must stay in place
                // while the rows exist.
                r.pnTarget = fields[p];
                m_aRows.push_back(r);
            }
        }
    } else if (m_pEVR) {
        plat::VideoProcessorCaps caps;
        m_EVPValues = {};
        m_nEVRFlags = 0;
        if (plat::succeeded(m_pEVR->getVideoProcessorCaps(&caps))) {
            m_pEVR->getProcAmpValues(caps.procAmpControlCaps & 0xF, &m_EVPValues);
            int32_t* fields[4] = {&m_EVPValues.brightness, &m_EVPValues.contrast, &m_EVPValues.hue, &m_EVPValues.saturation};
            for (int p = 0; p < 4; ++p) {
                plat::DXVA2ValueRange range;
                // A row needs both the capability bit and a readable range; without a range there
                // would be no limits to step between.
                if (!(caps.procAmpControlCaps & (1u << p)) || plat::failed(m_pEVR->getProcAmpRange(1u << p, &range))) continue;
                // The properties that got a row are noted, and Reset sends just these.
                m_nEVRFlags |= 1u << p;
                CProcRec r;
                r.rangeProperty = 1u << p;
                r.fMin = float(range.minValue), r.fMax = float(range.maxValue);
                r.fDefault = float(range.defaultValue), r.fStep = float(range.stepSize);
                r.fValue = float(*fields[p]);
                r.sLabel = app.Translate(kLabels[p]);
                r.nProperty = p;
                r.pnTarget = fields[p];
                m_aRows.push_back(r);
            }
        }
    } else if (m_pVMR9) {
        m_VMRControl = plat::VMR9ProcAmpControl{};
        if (plat::succeeded(m_pVMR9->getProcAmpControl(0, &m_VMRControl))) {
            float* fields[4] = {&m_VMRControl.brightness, &m_VMRControl.contrast, &m_VMRControl.hue, &m_VMRControl.saturation};
            for (int p = 0; p < 4; ++p) {
                if (!(m_VMRControl.flags & (1u << p))) continue;
                plat::VMR9ProcAmpControlRange range;
                // The structure is input as well as output: the property names the range wanted
                // and must be set before the call.
                range.property = 1u << p;
                if (plat::failed(m_pVMR9->getProcAmpControlRange(0, &range))) continue;
                CProcRec r;
                r.rangeSize = range.size;
                r.rangeProperty = range.property;
                r.fMin = range.minValue, r.fMax = range.maxValue, r.fDefault = range.defaultValue, r.fStep = range.stepSize;
                r.fValue = *fields[p];
                r.sLabel = app.Translate(kLabels[p]);
                r.nProperty = p;
                r.pfTarget = fields[p];
                m_aRows.push_back(r);
            }
        }
    }
    // The buttons are added even when no colour control was found, so the menu can still be
    // closed. They have no target pointer, and Reset passes over them for that reason.
    for (const char* b : {"@Reset", "@Apply", "@Cancel"}) {
        CProcRec r;
        r.sLabel = app.Translate(b);
        m_aRows.push_back(r);
    }
    FinishSetup();
}

void CProcAmp::DrawThumb(plat::Canvas& dc, int32_t line, int32_t y) {
    const CProcRec& r = m_aRows[size_t(line)];
    // An empty range has no position to show and would divide by zero below.
    if (r.fMax <= r.fMin) return;
    const int32_t W = clientRect().width();
    const int32_t x = int32_t(float(W) * (r.fValue - r.fMin) / (r.fMax - r.fMin));
    dc.fillRect(plat::Rect::fromSize(x - 5, y + 4, 10, m_nRowHeight - 12), plat::rgb(1, 1, 1));
    dc.fillRect(plat::Rect::fromSize(x - 1, y + 6, 2, m_nRowHeight - 16), plat::rgb(255, 255, 255));
}

void CProcAmp::Apply(CProcRec& r) {
    // The integer interfaces get the value with its fraction cut off, while fValue keeps it, so
    // small steps still add up.
    if (m_pOverlay && r.pnTarget) {
        *r.pnTarget = int32_t(r.fValue);
        m_pOverlay->setOverlaySurfaceColorControls(&m_ColorControl);
    } else if (m_pEVR && r.pnTarget) {
        *r.pnTarget = int32_t(r.fValue);
        // The mask 15 sends all four properties, the untouched ones with the values in
        // m_EVPValues.
        m_pEVR->setProcAmpValues(15, &m_EVPValues);
    } else if (m_pVMR9 && r.pfTarget) {
        *r.pfTarget = r.fValue;
        m_pVMR9->setProcAmpControl(0, &m_VMRControl);
    }
}

void CProcAmp::StepValue(int32_t line, int dir) {
    if (line < 0 || line >= ButtonLine()) return;
    CProcRec& r = m_aRows[size_t(line)];
    // The last step is cut at the limit: with a maximum of 100 and a step of 8, 96 goes to 100.
    r.fValue = dir < 0 ? std::max(r.fMin, r.fValue - r.fStep) : std::min(r.fMax, r.fValue + r.fStep);
    Apply(r);
}

void CProcAmp::ClickValue(int32_t line, int x) {
    CProcRec& r = m_aRows[size_t(line)];
    const int32_t W = std::max(1, clientRect().width());
    // This is the reverse of DrawThumb's sum, so the thumb lands under the pointer: x = 175 of 350
    // in a range of 0 to 200 gives 100.
    r.fValue = std::clamp(r.fMin + (r.fMax - r.fMin) * float(x) / float(W), r.fMin, r.fMax);
    Apply(r);
}

void CProcAmp::Reset() {
    if (m_pOverlay) {
        static const int32_t kDefaults[6] = {750, 10000, 0, 10000, 5, 1};
        int32_t* fields[6] = {&m_ColorControl.brightness, &m_ColorControl.contrast, &m_ColorControl.hue,
                              &m_ColorControl.saturation, &m_ColorControl.sharpness, &m_ColorControl.gamma};
        for (int p = 0; p < 6; ++p)
            if (m_ColorControl.flags & (1u << p)) *fields[p] = kDefaults[p];
        m_pOverlay->setOverlaySurfaceColorControls(&m_ColorControl);
    } else if (m_pEVR) {
        for (CProcRec& r : m_aRows)
            if (r.pnTarget) *r.pnTarget = int32_t(r.fDefault);
        m_pEVR->setProcAmpValues(m_nEVRFlags, &m_EVPValues);
    } else if (m_pVMR9) {
        for (CProcRec& r : m_aRows)
            if (r.pfTarget) *r.pfTarget = r.fDefault;
        m_pVMR9->setProcAmpControl(0, &m_VMRControl);
    }
    // The rows are read back from their targets, so the thumbs show the values just sent. The
    // caller repaints.
    for (CProcRec& r : m_aRows) {
        if (r.pnTarget) r.fValue = float(*r.pnTarget);
        else if (r.pfTarget) r.fValue = *r.pfTarget;
    }
}

// ---- zoom, move and crop

CZoomCtrl::CZoomCtrl() = default;
// Destroyed here for the same reason as in CProcAmp.
CZoomCtrl::~CZoomCtrl() {
    if (exists()) destroy();
    clearMessageMap();
}

void CZoomCtrl::Setup() {
    CKetDVDPlayerApp& app = App();
    const std::string zoom = app.Translate("@Zoom"), move = app.Translate("@Move"), crop = app.Translate("@Crop");
    // The order is fixed: rows 0 to 5 are known by index in ValueLineText and StepValue. The angle
    // brackets mark value rows and are cut off before drawing.
    m_aRows = {"<" + zoom + ">", "<" + zoom + " X>", "<" + move + " X>", "<" + zoom + " Y>", "<" + move + " Y>",
               "<" + crop + ">", app.Translate("@Reset"), app.Translate("@Apply"), app.Translate("@Cancel")};
    FinishSetup();
}

std::string CZoomCtrl::ValueLineText(int32_t line) const {
    const std::string& row = m_aRows[size_t(line)];
    const size_t lt = row.find('<'), gt = row.rfind('>');
    std::string text = lt == std::string::npos ? row : row.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    // Only the selected row shows its numbers, and without an owner there are none to read.
    if (line != m_nRow || !m_pOwner) return text;
    const auto v = [this](int i) { const int32_t* p = m_pOwner->GeometryValue(i); return p ? *p : 0; };
    const auto sign = [](int32_t n) { return n > 0 ? "+" : ""; };
    // Each pair holds the geometry indexes behind a row, with -1 for no second value; line must be
    // 0 to 5. If values 0 and 1 are -3 and 2, row 0 ends in "-3,+2". Zeros are not shown.
    const int pairs[6][2] = {{0, 1}, {0, -1}, {2, -1}, {1, -1}, {3, -1}, {4, 5}};
    const int a = v(pairs[line][0]), b = pairs[line][1] >= 0 ? v(pairs[line][1]) : 0;
    if (a == 0 && b == 0) return text;
    if (pairs[line][1] >= 0) return text + plat::strprintf("   %s%d,%s%d", sign(a), a, sign(b), b);
    return text + plat::strprintf("   %s%d", sign(a), a);
}

void CZoomCtrl::StepValue(int32_t line, int dir) {
    if (!m_pOwner) return;
    const auto at = [this](int i) -> int32_t& {
        // A value the owner does not have is replaced by a dummy that is zeroed on each use, so
        // writes to it have no effect.
        static int32_t none = 0;
        int32_t* p = m_pOwner->GeometryValue(i);
        return p ? *p : (none = 0);
    };
    switch (line) {
    case 0: at(0) -= dir, at(1) -= dir; break;  // Right zooms out (both values fall)
    case 1: at(0) -= dir; break;
    case 2: at(2) += dir; break;
    case 3: at(1) -= dir; break;
    case 4: at(3) += dir; break;
    case 5:
        // The four crop values move together. Going down, each stops at 0 on its own, so unequal
        // values draw closer.
        for (int i = 4; i < 8; ++i)
            if (dir > 0) ++at(i);
            else if (at(i) > 0) --at(i);
        break;
    default:
        for (int i = 0; i < 8; ++i) at(i) = 0;
        break;
    }
    m_pOwner->ApplyGeometry();
}

void CZoomCtrl::OnOtherKey(uint32_t key) {
    using namespace plat;
    // Plus steps like Right and Minus like Left, starting from row 0 when none is selected.
    if (key == VK_ADD || key == VK_OEM_PLUS) StepValue(m_nRow < 0 ? 0 : m_nRow, 1);
    else if (key == VK_SUBTRACT || key == VK_OEM_MINUS) StepValue(m_nRow < 0 ? 0 : m_nRow, -1);
}

void CZoomCtrl::ClickValue(int32_t line, int x) {
    const int32_t W = clientRect().width();
    // Only the outer 40 pixels at each side act, as the Left and Right keys do; a click between
    // them just selects the row.
    if (x > 0 && x < 40) StepValue(line, -1);
    else if (x > W - 40 && x < W) StepValue(line, 1);
}

void CZoomCtrl::Reset() {
    if (!m_pOwner) return;
    for (int i = 0; i < 8; ++i)
        if (int32_t* p = m_pOwner->GeometryValue(i)) *p = 0;
    // The values belong to the owner, so they take effect only when it is told to apply them.
    m_pOwner->ApplyGeometry();
}

} // namespace ketdvd
