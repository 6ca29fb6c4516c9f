/*
 * Runs the popup that zooms, shifts and crops the picture of either the TV view or a browser
 * window. An open call creates the window, lets Setup choose the target and build the texts, then
 * saves the target's values in m_Saved so that RestoreSaved can put them back. Keys and clicks end
 * in Step, which changes the target directly; the control keeps no values of its own, and
 * ValueText reads them afresh from the target for the paint. Wherever both targets are possible,
 * the TV view is tried first.
 */
#include "skin/zoomctrl.h"

#include <algorithm>
#include <cstdlib>

#include "design/frame.h"
#include "pictctrl_lines.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "skin/pictctrl.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

using plat::Point;
using plat::Rect;
using ZStep = CTVOsdSink::ZoomStep;

namespace {

// "+5", "-3", or "5" as the value text writes a number ("+" only above 0).
std::string Signed(int v) { return plat::strprintf("%s%d", v > 0 ? "+" : "", v); }

// The level at which the zoom control joins the view's composer.
constexpr int kComposeLevel = 82;

}  // namespace

CZoomCtrl::CZoomCtrl() {
    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PickTarget();
        return 0;
    });
}

CZoomCtrl::~CZoomCtrl() = default;

// Undoes what Draw presented over video: a null image takes the control out of the composer, and
// if RenderShared returns false the picture is cleared by name. The name must stay the "Zoom" that
// Draw passes to Present.
void CZoomCtrl::OnDestroyWindow() {
    if (OsdMode()) {
        // The composer drops the control, or the named picture goes.
        if (!m_pTVView->RenderShared(this, plat::Image(), 0)) m_pTVView->ClearOsd("Zoom");
    }
}

// Leaves at most one of the two pointers set, and both null when neither window exists. Both are
// cleared first, so a target that has gone since the last call is not kept.
void CZoomCtrl::PickTarget() {
    m_pTVView = nullptr;
    m_pBrowserFrame = nullptr;
    CTVOsdSink* s = skin_popup::TVSink();
    plat::Window* tv = s ? s->GetWindow() : nullptr;
    if (tv && tv->exists()) {
        m_pTVView = s;
        return;
    }
    CSkinFrame* skin = GetSkinFrame();
    CZoomBrowserTarget* b = skin ? skin->GetZoomBrowser() : nullptr;
    plat::Window* bw = b ? b->GetZoomWindow() : nullptr;
    if (bw && bw->exists()) m_pBrowserFrame = b;
}

bool CZoomCtrl::OsdMode() const { return m_pTVView && skin_popup::TVShowsVideo(); }

void CZoomCtrl::Setup() {
    PickTarget();
    const std::string zoom = SkinTranslate("@Zoom"), move = SkinTranslate("@Move");
    // The index is the line number that LineText, ValueText and Step use: 0 to 5 are the value
    // lines, and the last three are button captions. Reordering these means changing the switches
    // and step tables too.
    m_aTexts = {"<" + zoom + ">",
                "<" + zoom + " X>",
                "<" + move + " X>",
                "<" + zoom + " Y>",
                "<" + move + " Y>",
                "<" + SkinTranslate("@Crop") + ">",
                SkinTranslate("@Reset"),
                SkinTranslate("@Apply"),
                SkinTranslate("@Cancel")};
    int targetHeight = 0;
    if (m_pBrowserFrame)
        if (plat::Window* bw = m_pBrowserFrame->GetZoomWindow()) targetHeight = bw->windowRect().height();
    m_nLineHeight = skin_pict::PanelLineHeight(targetHeight);
    m_nCurLine = 0;
    skin_pict::ShapeLines(*this, 7, kButtonLine, LineHeightNow());
}

bool CZoomCtrl::Create(plat::WindowHandle parent, const Rect& rc) {
    return CreatePopup("NuvadexZoomCtrl", parent, rc, plat::rgb(4, 0, 0));
}

bool CZoomCtrl::OpenOverTV() {
    CTVOsdSink* s = skin_popup::TVSink();
    plat::Window* tv = s ? s->GetWindow() : nullptr;
    if (!tv || !tv->exists()) return false;
    const plat::Size size = CalcSize();
    // Checked before the window is made, so a failure here leaves nothing to destroy;
    // OpenOverBrowser learns its line height only from Setup and has to destroy the window
    // instead.
    if (skin_pict::PanelLineHeight() < 1) return false;
    const Rect over = tv->windowRect();
    if (!Create(tv->handle(), skin_popup::centred(over, size.cx, size.cy))) return false;
    Setup();
    move(skin_popup::centred(over, size.cx, 9 * LineHeightNow()));
    // Setup shaped the lines while the window still had its creation size, so they are shaped
    // again after the move.
    skin_pict::ShapeLines(*this, 7, kButtonLine, LineHeightNow());
    OnSized();
    s->AddOsdWindow(handle());
    m_Saved = s->GetZoomValues();
    ShowOnTop();
    setFocus();
    return true;
}

bool CZoomCtrl::OpenOverBrowser(CZoomBrowserTarget* frame) {
    plat::Window* bw = frame ? frame->GetZoomWindow() : nullptr;
    if (!bw || !bw->exists()) return false;
    const Rect over = bw->windowRect();
    if (!Create(bw->handle(), skin_popup::centred(over, 350, 336))) return false;
    Setup();
    // Setup finds the browser through the skin frame, which may offer none; the caller's frame,
    // already checked above, then serves as the target.
    if (!m_pBrowserFrame) m_pBrowserFrame = frame;
    if (m_nLineHeight < 1) {
        destroy();
        return false;
    }
    move(skin_popup::centred(over, 350, 9 * LineHeightNow()));
    skin_pict::ShapeLines(*this, 7, kButtonLine, LineHeightNow());
    OnSized();
    // Uses the same twelve slots as the TV view's values: 0 and 1 zoom, 4 and 5 offset, 8 to 11
    // edges. Slots 2, 3, 6 and 7 hold the zoom and offset of a playing recording, which a browser
    // does not have, so they stay 0.
    m_Saved = {frame->m_nZoomX, frame->m_nZoomY, 0, 0, frame->m_nOffsetX, frame->m_nOffsetY, 0, 0,
               frame->m_nEdges[0], frame->m_nEdges[1], frame->m_nEdges[2], frame->m_nEdges[3]};
    ShowOnTop();
    setForeground();
    setFocus();
    return true;
}

std::string CZoomCtrl::ValueText(int line) {
    int a = 0, b = 0;
    bool two = false;
    if (m_pTVView) {
        const CTVOsdSink::ZoomValues v = m_pTVView->GetZoomValues();
        const bool play = m_pTVView->IsPlayingRecording();
        const int zx = play ? v[2] : v[0], zy = play ? v[3] : v[1];
        const int ox = play ? v[6] : v[4], oy = play ? v[7] : v[5];
        switch (line) {
        case 0: a = zx, b = zy, two = true; break;
        case 1: a = zx; break;
        case 2: a = ox; break;
        case 3: a = zy; break;
        case 4: a = oy; break;
        default: a = v[8], b = v[9], two = true; break;
        }
    } else if (m_pBrowserFrame) {
        const CZoomBrowserTarget& f = *m_pBrowserFrame;
        switch (line) {
        case 0: a = f.m_nZoomX, b = f.m_nZoomY, two = true; break;
        case 1: a = f.m_nZoomX; break;
        case 2: a = f.m_nOffsetX; break;
        case 3: a = f.m_nZoomY; break;
        case 4: a = f.m_nOffsetY; break;
        default: a = f.m_nEdges[0], b = f.m_nEdges[1], two = true; break;
        }
    } else {
        return {};
    }
    if (!two) return a == 0 ? std::string() : "   " + Signed(a);
    if (a == 0 && b == 0) return {};
    return "   " + Signed(a) + "," + Signed(b);
}

// Takes the part between the angle brackets, so "<Zoom X>" becomes "Zoom X"; a caption without
// both brackets, such as the reset one, is used whole. The index is not checked and must lie
// within m_aTexts.
std::string CZoomCtrl::LineText(int e) {
    const std::string& rec = m_aTexts[static_cast<size_t>(e)];
    std::string text = rec;
    const size_t lt = rec.find('<'), gt = rec.find('>', lt == std::string::npos ? 0 : lt);
    if (lt != std::string::npos && gt != std::string::npos) text = rec.substr(lt + 1, gt - lt - 1);
    if (e == m_nCurLine) text += ValueText(e);
    return text;
}

void CZoomCtrl::Draw(plat::Canvas& out) {
    const plat::Image pic = PaintLines(plat::rgb(4, 0, 0));
    if (pic.isNull()) return;
    Present(out, pic, OsdMode() ? m_pTVView : nullptr, "Zoom", kComposeLevel);
    setFocus();
}

// The line must be 0 to 6 for the TV view, since it indexes the tables unchecked; entry 6 resets
// in either direction. On the TV side plus maps to the "Down" steps for zoom but to the "Up" steps
// for offsets, so the two tables can't be derived from each other by name.
void CZoomCtrl::Step(int line, bool plus) {
    if (m_pTVView) {
        static constexpr ZStep kMinus[] = {ZStep::BothUp, ZStep::XUp, ZStep::OffsetXDown, ZStep::YUp, ZStep::OffsetYDown,
                                          ZStep::CropLess, ZStep::Reset};
        static constexpr ZStep kPlus[] = {ZStep::BothDown, ZStep::XDown, ZStep::OffsetXUp, ZStep::YDown, ZStep::OffsetYUp,
                                         ZStep::CropMore, ZStep::Reset};
        m_pTVView->Zoom(plus ? kPlus[line] : kMinus[line]);
    } else if (CZoomBrowserTarget* f = m_pBrowserFrame) {
        switch (line) {
        case 0: plus ? f->ZoomIn() : f->ZoomOut(); break;
        case 1: plus ? f->WidenH() : f->NarrowH(); break;
        case 2: plus ? f->MoveRight() : f->MoveLeft(); break;
        case 3: plus ? f->WidenV() : f->NarrowV(); break;
        case 4: plus ? f->MoveDown() : f->MoveUp(); break;
        case 5: plus ? f->IncEdges() : f->DecEdges(); break;
        default: f->ResetZoom(); break;
        }
    }
}

void CZoomCtrl::ResetTarget() {
    if (m_pTVView) m_pTVView->Zoom(ZStep::Reset);
    else if (m_pBrowserFrame) m_pBrowserFrame->ResetZoom();
}

// Storing the values is not enough for either target: the TV control is also sent the zoom, and
// the browser gets a SetZoom call. Whether a recording plays is asked now, not when the values
// were saved, so the pair sent fits what is on screen; both pairs were saved for this.
void CZoomCtrl::RestoreSaved() {
    const std::array<int, 12>& s = m_Saved;
    if (m_pTVView) {
        m_pTVView->SetZoomValues(s);
        plat::Dispatch* ctrl = m_pTVView->GetTVControl();
        if (m_pTVView->IsPlayingRecording()) TVSetZoom(ctrl, s[2], s[3], s[6], s[7]);
        else TVSetZoom(ctrl, s[0], s[1], s[4], s[5]);
        // The picture follows the saved crop as the settings do.
        TVSetCrop(ctrl, s[8], s[9], s[10], s[11]);
    } else if (CZoomBrowserTarget* f = m_pBrowserFrame) {
        f->m_nZoomX = s[0];
        f->m_nZoomY = s[1];
        f->m_nOffsetX = s[4];
        f->m_nOffsetY = s[5];
        f->m_nEdges = {s[8], s[9], s[10], s[11]};
        f->SetZoom(s[0], s[1], s[4], s[5]);
    }
}

void CZoomCtrl::StepLine(int e, bool plus) {
    Step(e, plus);
    Repaint();
}

void CZoomCtrl::ResetValues() {
    ResetTarget();
    Repaint();
}

// Handles just the plus and minus keys, from the number pad or the main keyboard, and leaves the
// rest to CLinePanel.
void CZoomCtrl::OnKey(uint32_t key) {
    switch (key) {
    case plat::VK_SUBTRACT:
    case plat::VK_OEM_MINUS:
    case plat::VK_ADD:
    case plat::VK_OEM_PLUS:
        // The minus and plus keys step a value line as Left and Right do, and reset the
        // target on the button line.
        if (m_nCurLine == kButtonLine) ResetTarget();
        else if (m_nCurLine >= 0 && m_nCurLine < kButtonLine)
            Step(m_nCurLine, key == plat::VK_ADD || key == plat::VK_OEM_PLUS);
        Repaint();
        return;
    default:
        CLinePanel::OnKey(key);
        return;
    }
}

void CZoomCtrl::OnLButtonDown(Point pt) {
    const int line = pt.y / LineHeightNow();
    const int W = std::max(clientRect().width(), 1);
    m_nCurCol = line >= kButtonLine ? ClickColumn(pt.x) : 0;
    ClickLine(pt);
    if (line == kButtonLine) {
        OnKey(plat::VK_RETURN);
    } else if (line >= 0 && line < kButtonLine) {
        // The ends of a value line act as Left and Right.
        if (pt.x > 0 && pt.x < 40) OnKey(plat::VK_LEFT);
        else if (pt.x > W - 40 && pt.x < W) OnKey(plat::VK_RIGHT);
    }
}
