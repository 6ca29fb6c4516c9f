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

Point PointOf(plat::LParam l) {
    return {plat::loWordSigned(static_cast<uint64_t>(l)), plat::hiWordSigned(static_cast<uint64_t>(l))};
}

// "+5", "-3", or "5" as the value text writes a number ("+" only above 0).
std::string Signed(int v) { return plat::strprintf("%s%d", v > 0 ? "+" : "", v); }

// The level at which the zoom control joins the view's composer.
constexpr int kComposeLevel = 82;

}  // namespace

struct CZoomCtrl::Picture {
    plat::Image image;
};

CZoomCtrl::CZoomCtrl() : m_pPicture(std::make_unique<Picture>()) {
    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PickTarget();
        return 0;
    });
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* out = paintCanvas()) Draw(*out);
        return 0;
    });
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
        post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKey(plat::hiWordSigned(static_cast<uint64_t>(w)) > 0 ? plat::VK_UP : plat::VK_DOWN);
        return 1;
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam) -> plat::LResult {
        setFocus();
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
            const plat::LResult r = defaultProc(m, w, l);
            Repaint();
            update();
            return r;
        });
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        CDesignFrame* f = GetDesignFrame();
        if (plat::Window* main = f ? f->GetMainWindow() : nullptr; main && main->exists())
            main->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (OsdMode()) {
            // The composer drops the control, or the named picture goes.
            if (!m_pTVView->RenderShared(this, plat::Image(), 0)) m_pTVView->ClearOsd("Zoom");
        }
        return 0;
    });
}

CZoomCtrl::~CZoomCtrl() {
    clearMessageMap();
    if (exists()) destroy();
}

const plat::Image& CZoomCtrl::LastPicture() const { return m_pPicture->image; }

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

int CZoomCtrl::LineHeightNow() const { return std::max(m_nLineHeight, 1); }

plat::Size CZoomCtrl::CalcSize() {
    int W = 350;
    m_nLineHeight = skin_pict::ScaledLineHeight(&W);
    return {W, 7 * m_nLineHeight};
}

void CZoomCtrl::Setup() {
    PickTarget();
    const std::string zoom = SkinTranslate("@Zoom"), move = SkinTranslate("@Move");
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
    plat::CreateParams cp;
    cp.className = "NuvadexZoomCtrl";
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.background = plat::rgb(4, 0, 0);
    cp.rect = rc;
    cp.parent = parent;
    return create(cp);
}

bool CZoomCtrl::OpenOverTV() {
    CTVOsdSink* s = skin_popup::TVSink();
    plat::Window* tv = s ? s->GetWindow() : nullptr;
    if (!tv || !tv->exists()) return false;
    const plat::Size size = CalcSize();
    if (skin_pict::PanelLineHeight() < 1) return false;
    const Rect over = tv->windowRect();
    if (!Create(tv->handle(), skin_popup::centred(over, size.cx, size.cy))) return false;
    Setup();
    move(skin_popup::centred(over, size.cx, 9 * LineHeightNow()));
    skin_pict::ShapeLines(*this, 7, kButtonLine, LineHeightNow());
    OnSized();
    s->AddOsdWindow(handle());
    m_Saved = s->GetZoomValues();
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    setFocus();
    return true;
}

bool CZoomCtrl::OpenOverBrowser(CZoomBrowserTarget* frame) {
    plat::Window* bw = frame ? frame->GetZoomWindow() : nullptr;
    if (!bw || !bw->exists()) return false;
    const Rect over = bw->windowRect();
    if (!Create(bw->handle(), skin_popup::centred(over, 350, 336))) return false;
    Setup();
    if (!m_pBrowserFrame) m_pBrowserFrame = frame;
    if (m_nLineHeight < 1) {
        destroy();
        return false;
    }
    move(skin_popup::centred(over, 350, 9 * LineHeightNow()));
    skin_pict::ShapeLines(*this, 7, kButtonLine, LineHeightNow());
    OnSized();
    m_Saved = {frame->m_nZoomX, frame->m_nZoomY, 0, 0, frame->m_nOffsetX, frame->m_nOffsetY, 0, 0,
               frame->m_nEdges[0], frame->m_nEdges[1], frame->m_nEdges[2], frame->m_nEdges[3]};
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    setForeground();
    setFocus();
    return true;
}

void CZoomCtrl::Repaint() {
    if (m_nCurLine == -1 || !exists()) return;
    invalidate();
    update();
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

void CZoomCtrl::Draw(plat::Canvas& out) {
    const Rect client = clientRect();
    const int W = client.width(), H = client.height();
    if (W <= 0 || H <= 0) return;
    const int h = LineHeightNow();
    plat::Image pic(W, H);
    {
        plat::Canvas dc(pic);
        dc.fillRect(pic.rect(), plat::rgb(4, 0, 0));
        for (int e = 0; e < kButtonLine; ++e) {
            const std::string& rec = m_aTexts[static_cast<size_t>(e)];
            std::string text = rec;
            const size_t lt = rec.find('<'), gt = rec.find('>', lt == std::string::npos ? 0 : lt);
            if (lt != std::string::npos && gt != std::string::npos) text = rec.substr(lt + 1, gt - lt - 1);
            if (e == m_nCurLine) text += ValueText(e);
            const plat::Image line = skin_pict::LineImage(skin_pict::kMenuStyleLeftRight, text, W, h - 4, e == m_nCurLine, this);
            dc.blit(0, e * h, line.width(), line.height(), line, 0, 0);
        }
        for (int k = 0; k < 3; ++k) {
            const bool sel = m_nCurLine == kButtonLine && k == m_nCurCol;
            const plat::Image line = skin_pict::LineImage(skin_pict::kMenuStyle, m_aTexts[static_cast<size_t>(6 + k)],
                                                          W / 3 - 10, h - 4, sel, this);
            dc.blit(k * W / 3 + (k > 0 ? 10 : 0), kButtonLine * h, line.width(), line.height(), line, 0, 0);
        }
    }
    m_pPicture->image = pic;
    if (OsdMode()) {
        const plat::Region none;
        setRegion(&none);
        if (!m_pTVView->RenderShared(this, pic, kComposeLevel)) m_pTVView->RenderOsdWindow("Zoom", this, pic);
    } else {
        out.blit(0, 0, W, H, pic, 0, 0);
    }
    setFocus();
}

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

void CZoomCtrl::Close() {
    if (m_bClosing) return;
    m_bClosing = true;
    if (exists()) {
        if (m_pTVView) m_pTVView->RemoveOsdWindow(handle());
        destroy();
    }
    if (auto done = m_onClosed) done();
}

void CZoomCtrl::OnKey(uint32_t key) {
    const bool onButtons = m_nCurLine == kButtonLine;
    const bool onValue = m_nCurLine >= 0 && m_nCurLine < kButtonLine;
    switch (key) {
    case plat::VK_UP:
        m_nCurLine = m_nCurLine - 1 < 0 ? kButtonLine : m_nCurLine - 1;
        Repaint();
        return;
    case plat::VK_DOWN:
        m_nCurLine = m_nCurLine + 1 > kButtonLine ? 0 : m_nCurLine + 1;
        Repaint();
        return;
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
        if (onButtons) {
            m_nCurCol += key == plat::VK_RIGHT ? 1 : -1;
            if (m_nCurCol < 0) m_nCurCol = 2;
            if (m_nCurCol > 2) m_nCurCol = 0;
        } else if (onValue) {
            Step(m_nCurLine, key == plat::VK_RIGHT);
        }
        Repaint();
        return;
    case plat::VK_SUBTRACT:
    case plat::VK_OEM_MINUS:
    case plat::VK_ADD:
    case plat::VK_OEM_PLUS:
        if (onButtons) ResetTarget();
        else if (onValue) Step(m_nCurLine, key == plat::VK_ADD || key == plat::VK_OEM_PLUS);
        Repaint();
        return;
    case plat::VK_RETURN:
        if (onButtons) {
            if (m_nCurCol == 0) {
                ResetTarget();
                Repaint();
            } else if (m_nCurCol == 1) {
                Close();
            } else {
                post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
            }
        } else {
            Close();
        }
        return;
    case plat::VK_ESCAPE:
    case plat::VK_BACK:
        RestoreSaved();
        Close();
        return;
    default:
        defaultProc(plat::WM_KEYDOWN, key, 0);
        return;
    }
}

void CZoomCtrl::OnMouseMove(Point pt) {
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    if (std::abs(pt.x - m_ptLast.x) <= 10 && std::abs(pt.y - m_ptLast.y) <= 10) return;
    trackMouse(plat::TME_LEAVE | plat::TME_HOVER, 1);
    m_bTracking = true;
    m_ptLast = pt;
    const int line = pt.y / LineHeightNow();
    const int third = std::max(clientRect().width() / 3, 1);
    const int col = line == kButtonLine ? std::clamp(pt.x / third, 0, 2) : 0;
    Repaint();
    if (line >= 0 && line <= kButtonLine) m_nCurLine = line;
    m_nCurCol = col;
    Repaint();
}

void CZoomCtrl::OnLButtonDown(Point pt) {
    const int line = pt.y / LineHeightNow();
    const int W = std::max(clientRect().width(), 1);
    m_nCurCol = line >= kButtonLine ? std::min(pt.x / std::max(W / 3, 1), 2) : 0;
    Repaint();
    if (line >= 0 && line <= kButtonLine) m_nCurLine = line;
    Repaint();
    setFocus();
    if (line == kButtonLine) {
        OnKey(plat::VK_RETURN);
    } else if (line >= 0 && line < kButtonLine) {
        if (pt.x > 0 && pt.x < 40) OnKey(plat::VK_LEFT);
        else if (pt.x > W - 40 && pt.x < W) OnKey(plat::VK_RIGHT);
    }
}
