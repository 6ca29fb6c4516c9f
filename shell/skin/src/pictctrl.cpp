#include "skin/pictctrl.h"

#include <algorithm>
#include <exception>
#include <span>

#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "pictctrl_lines.h"
#include "skin/menuline.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "popuplook.h"
#include "skin/menusel.h"
#include "skin/popups.h"
#include "skin/skinframe.h"
#include "tvctrl/ztvctrl_ids.h"

using plat::Point;
using plat::Rect;

// --- the TV control's picture calls --------------------------------------------------------

namespace {

plat::HResult Call(plat::Dispatch* ctrl, plat::DispId id, std::span<plat::Variant> args) {
    if (!ctrl) return plat::E_POINTER;
    try {
        plat::Variant result;
        return ctrl->invoke(id, plat::InvokeKind::Method, args, &result);
    } catch (const std::exception&) {
        return plat::E_UNEXPECTED;
    }
}

}  // namespace

bool TVGetProcAmp(plat::Dispatch* ctrl, int prop, CProcAmpRange& out) {
    plat::Variant v[5] = {int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0)};
    plat::Variant a[] = {plat::Variant(int32_t(prop)), plat::Variant::ref(v[0]), plat::Variant::ref(v[1]),
                         plat::Variant::ref(v[2]), plat::Variant::ref(v[3]), plat::Variant::ref(v[4])};
    if (Call(ctrl, ztvctrl_id::kGetProcAmp, a) != plat::S_OK) return false;
    out.m_nMin = v[0].toInt32();
    out.m_nMax = v[1].toInt32();
    out.m_nStep = v[2].toInt32();
    out.m_nDefault = v[3].toInt32();
    out.m_nValue = v[4].toInt32();
    return true;
}

bool TVSetProcAmp(plat::Dispatch* ctrl, int prop, int value) {
    plat::Variant a[] = {plat::Variant(int32_t(prop)), plat::Variant(int32_t(value))};
    return plat::succeeded(Call(ctrl, ztvctrl_id::kSetProcAmp, a));
}

bool TVGetZoom(plat::Dispatch* ctrl, int& zoomX, int& zoomY, int& offsetX, int& offsetY) {
    plat::Variant v[4] = {int32_t(0), int32_t(0), int32_t(0), int32_t(0)};
    plat::Variant a[] = {plat::Variant::ref(v[0]), plat::Variant::ref(v[1]), plat::Variant::ref(v[2]),
                         plat::Variant::ref(v[3])};
    if (plat::failed(Call(ctrl, ztvctrl_id::kGetZoom, a))) return false;
    zoomX = v[0].toInt32();
    zoomY = v[1].toInt32();
    offsetX = v[2].toInt32();
    offsetY = v[3].toInt32();
    return true;
}

bool TVSetZoom(plat::Dispatch* ctrl, int zoomX, int zoomY, int offsetX, int offsetY) {
    plat::Variant a[] = {plat::Variant(int32_t(zoomX)), plat::Variant(int32_t(zoomY)), plat::Variant(int32_t(offsetX)),
                         plat::Variant(int32_t(offsetY))};
    return plat::succeeded(Call(ctrl, ztvctrl_id::kSetZoom, a));
}

bool TVSetCrop(plat::Dispatch* ctrl, int left, int top, int right, int bottom) {
    plat::Variant a[] = {plat::Variant(int32_t(left)), plat::Variant(int32_t(top)), plat::Variant(int32_t(right)),
                         plat::Variant(int32_t(bottom))};
    return plat::succeeded(Call(ctrl, ztvctrl_id::kSetCrop, a));
}

std::string ProcAmpKey(int prop, bool useVideoProcAmp, bool useVMR, bool useEVP) {
    if (!useVideoProcAmp) return plat::strprintf("ProcAmp_%d", prop);
    return plat::strprintf(useVMR || useEVP ? "ProcAmp_VMR_%d" : "ProcAmp_OVM_%d", prop);
}

// --- shared line drawing ---------------------------------------------------------------------

namespace skin_pict {

namespace {

_CBasicPanelStyle* Cell(_CBasicPanelStyle* style, size_t i) {
    return style && style->m_cellTypes.size() > i ? style->m_cellTypes[i].get() : nullptr;
}

plat::Window* TVWindow() {
    CTVOsdSink* s = skin_popup::TVSink();
    plat::Window* w = s ? s->GetWindow() : nullptr;
    return w && w->exists() ? w : nullptr;
}

}  // namespace

plat::Image LineImage(int type, const std::string& text, int w, int h, bool selected, plat::Window* owner) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    CSkinFrame* skin = GetSkinFrame();
    plat::Window* tv = TVWindow();
    const Rect tvc = tv ? tv->clientRect() : Rect{};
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

const char* const kPropNames[6] = {"Brightness", "Contrast", "Hue", "Saturation", "Sharpness", "Gamma"};

Point PointOf(plat::LParam l) {
    return {plat::loWordSigned(static_cast<uint64_t>(l)), plat::hiWordSigned(static_cast<uint64_t>(l))};
}

}  // namespace

struct CProcAmp::Picture {
    plat::Image image;
};

CProcAmp::CProcAmp() : m_pPicture(std::make_unique<Picture>()) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* out = paintCanvas()) OnDraw(*out);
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
        const int16_t delta = plat::hiWordSigned(static_cast<uint64_t>(w));
        OnKey(delta > 0 ? plat::VK_UP : plat::VK_DOWN);
        return 1;
    });
    onMessage(plat::WM_MOUSEHOVER, [](plat::WParam, plat::LParam) -> plat::LResult { return 0; });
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
        if (OsdMode())
            if (CTVOsdSink* s = Sink()) s->ClearOsd("ProcAmp");
        return 0;
    });
}

CProcAmp::~CProcAmp() {
    clearMessageMap();
    if (exists()) destroy();
}

CTVOsdSink* CProcAmp::Sink() const { return skin_popup::TVSink(); }

plat::Dispatch* CProcAmp::Control() const {
    CTVOsdSink* s = Sink();
    return s ? s->GetTVControl() : nullptr;
}

bool CProcAmp::OsdMode() const { return skin_popup::TVShowsVideo(); }

const plat::Image& CProcAmp::LastPicture() const { return m_pPicture->image; }

plat::Size CProcAmp::CalcSize() {
    int W = 350;
    m_nLineHeight = skin_pict::ScaledLineHeight(&W);
    return {W, 7 * m_nLineHeight};
}

int CProcAmp::LineHeightNow() const { return std::max(m_nLineHeight, 1); }

void CProcAmp::Setup() {
    m_aLines.clear();
    plat::Dispatch* ctrl = Control();
    for (int p = 0; p <= 9; ++p) {
        CProcAmpRange r;
        if (!TVGetProcAmp(ctrl, p, r) || p > 5) continue;
        CProcRec rec;
        rec.m_fMin = static_cast<float>(r.m_nMin);
        rec.m_fMax = static_cast<float>(r.m_nMax);
        rec.m_fValue = static_cast<float>(r.m_nValue);
        rec.m_fStep = static_cast<float>((r.m_nMax - r.m_nMin) / 40);
        rec.m_nProp = p;
        rec.m_sName = kPropNames[p];
        m_aLines.push_back(rec);
    }
    for (const char* b : {"Reset", "Apply", "Cancel"}) {
        CProcRec rec;
        rec.m_sName = b;
        m_aLines.push_back(rec);
    }
    m_nCurLine = 0;
    invalidate();
    setFocus();
    m_nLineHeight = skin_pict::PanelLineHeight();
    ShapeWindow();
}

void CProcAmp::ShapeWindow() {
    skin_pict::ShapeLines(*this, ButtonLine() + 1, ButtonLine(), LineHeightNow());
}

bool CProcAmp::Open() {
    CTVOsdSink* s = Sink();
    plat::Window* tv = s ? s->GetWindow() : nullptr;
    if (!tv || !tv->exists()) return false;
    const plat::Size size = CalcSize();
    // A TV window too small for a line of a pixel gets no panel.
    if (skin_pict::PanelLineHeight() < 1 || size.cy < 1) return false;
    const Rect over = tv->windowRect();
    plat::CreateParams cp;
    cp.className = "NuvadexProcAmp";
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = skin_popup::centred(over, size.cx, size.cy);
    cp.parent = tv->handle();
    if (!create(cp)) return false;
    Setup();
    const int h = static_cast<int>(m_aLines.size()) * LineHeightNow();
    move(skin_popup::centred(over, size.cx, h));
    ShapeWindow();
    s->AddOsdWindow(handle());
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    invalidate();
    update();
    setFocus();
    return true;
}

void CProcAmp::Repaint() {
    if (m_nCurLine == -1 || !exists()) return;
    invalidate();
    update();
}

void CProcAmp::OnDraw(plat::Canvas& out) {
    const Rect client = clientRect();
    const int W = client.width(), H = client.height();
    if (W <= 0 || H <= 0) return;
    const int h = LineHeightNow();
    plat::Image pic(W, H);
    {
        plat::Canvas dc(pic);
        dc.fillRect(pic.rect(), 0);
        const int B = ButtonLine();
        for (int e = 0; e < B; ++e) {
            const CProcRec& r = m_aLines[static_cast<size_t>(e)];
            const plat::Image line =
                skin_pict::LineImage(skin_pict::kMenuStyleLeftRight, r.m_sName, W, h - 4, e == m_nCurLine, this);
            dc.blit(0, e * h, line.width(), line.height(), line, 0, 0);
            const float range = r.m_fMax - r.m_fMin;
            const int x = range != 0 ? static_cast<int>(W * (r.m_fValue - r.m_fMin) / range) : 0;
            dc.fillRect(Rect::fromSize(x - 5, e * h + 4, 10, h - 12), plat::rgb(1, 1, 1));
            dc.fillRect(Rect::fromSize(x - 1, e * h + 6, 2, h - 16), plat::rgb(255, 255, 255));
        }
        if (B >= 0) {
            for (int k = 0; k < 3; ++k) {
                const CProcRec& r = m_aLines[static_cast<size_t>(B + k)];
                const bool sel = B == m_nCurLine && k == m_nCurCol;
                const plat::Image line = skin_pict::LineImage(skin_pict::kMenuStyle, r.m_sName, W / 3 - 10, h - 4, sel, this);
                dc.blit(k * W / 3 + (k > 0 ? 10 : 0), B * h, line.width(), line.height(), line, 0, 0);
            }
        }
    }
    m_pPicture->image = pic;
    if (OsdMode()) {
        // Over the video the popup itself neither shows nor takes the mouse.
        const plat::Region none;
        setRegion(&none);
        if (CTVOsdSink* s = Sink()) s->RenderOsdWindow("ProcAmp", this, pic);
        return;
    }
    out.blit(0, 0, W, H, pic, 0, 0);
}

void CProcAmp::ApplyValue(CProcRec& rec) {
    Repaint();
    plat::Dispatch* ctrl = Control();
    CProcAmpRange r;
    if (rec.m_nProp >= 0 && TVGetProcAmp(ctrl, rec.m_nProp, r))
        TVSetProcAmp(ctrl, rec.m_nProp, static_cast<int>(rec.m_fValue));
}

void CProcAmp::Reset() {
    plat::Dispatch* ctrl = Control();
    for (int p = 0; p <= 9; ++p) {
        CProcAmpRange r;
        if (!TVGetProcAmp(ctrl, p, r)) continue;
        for (CProcRec& rec : m_aLines)
            if (rec.m_nProp == p) rec.m_fValue = static_cast<float>(r.m_nDefault);
        TVSetProcAmp(ctrl, p, r.m_nDefault);
    }
    invalidate();
}

void CProcAmp::Close() {
    if (m_bClosing) return;
    m_bClosing = true;
    if (exists()) {
        if (CTVOsdSink* s = Sink()) s->RemoveOsdWindow(handle());
        destroy();
    }
    if (auto done = m_onClosed) done();
}

void CProcAmp::OnKey(uint32_t key) {
    if (m_aLines.empty()) return;
    const int B = ButtonLine();
    const bool onButtons = m_nCurLine == B;
    const bool onLine = m_nCurLine >= 0 && m_nCurLine < B;
    switch (key) {
    case plat::VK_UP:
        Repaint();
        m_nCurLine = m_nCurLine - 1 < 0 ? B : m_nCurLine - 1;
        Repaint();
        return;
    case plat::VK_DOWN:
        Repaint();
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
            CProcRec& r = m_aLines[static_cast<size_t>(m_nCurLine)];
            r.m_fValue = right ? std::min(r.m_fValue + r.m_fStep, r.m_fMax) : std::max(r.m_fValue - r.m_fStep, r.m_fMin);
            ApplyValue(r);
        }
        return;
    }
    case plat::VK_RETURN:
        if (onButtons) {
            if (m_nCurCol == 0) {
                Reset();
            } else if (m_nCurCol == 1) {
                if (CTVOsdSink* s = Sink()) s->SaveProcAmp();
                Close();
            } else {
                post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
            }
        } else {
            if (CTVOsdSink* s = Sink()) s->SaveProcAmp();
            Close();
        }
        return;
    case plat::VK_ESCAPE:
    case plat::VK_BACK:
        if (CTVOsdSink* s = Sink()) s->RestoreProcAmp();
        Close();
        return;
    default:
        defaultProc(plat::WM_KEYDOWN, key, 0);
        return;
    }
}

void CProcAmp::OnMouseMove(Point pt) {
    if (m_ptLast.x == -1 && m_ptLast.y == -1) {
        m_ptLast = pt;
        return;
    }
    if (std::abs(pt.x - m_ptLast.x) <= 10 && std::abs(pt.y - m_ptLast.y) <= 10) return;
    trackMouse(plat::TME_LEAVE | plat::TME_HOVER, 1);
    m_bTracking = true;
    m_ptLast = pt;
    const int h = LineHeightNow();
    const int line = pt.y / h;
    const int third = std::max(clientRect().width() / 3, 1);
    const int col = line == ButtonLine() ? std::clamp(pt.x / third, 0, 2) : 0;
    Repaint();
    if (line >= 0 && line < static_cast<int>(m_aLines.size())) m_nCurLine = line;
    m_nCurCol = col;
    Repaint();
    setFocus();
}

void CProcAmp::OnLButtonDown(Point pt) {
    const int h = LineHeightNow();
    const int line = pt.y / h;
    Repaint();
    if (line >= 0 && line < static_cast<int>(m_aLines.size())) m_nCurLine = line;
    Repaint();
    setFocus();
    const int B = ButtonLine();
    const int W = std::max(clientRect().width(), 1);
    if (line == B) {
        m_nCurCol = std::min(pt.x / std::max(W / 3, 1), 2);
        OnKey(plat::VK_RETURN);
    } else if (line >= 0 && line < B) {
        m_nCurCol = 0;
        CProcRec& r = m_aLines[static_cast<size_t>(line)];
        const double v = r.m_fMin + static_cast<double>(r.m_fMax - r.m_fMin) * pt.x / W;
        r.m_fValue = static_cast<float>(std::clamp(v, static_cast<double>(r.m_fMin), static_cast<double>(r.m_fMax)));
        ApplyValue(r);
    }
}
