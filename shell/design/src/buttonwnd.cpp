#include "design/buttonwnd.h"

#include "design/frame.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

using plat::Rect;

namespace {

// The menu-line group whose command text the interpreter runs as a command string.
constexpr int kCommandLineGroup = 13;

plat::Window* FrameWindow() {
    CDesignFrame* f = GetDesignFrame();
    return f ? f->GetMainWindow() : nullptr;
}

}  // namespace

std::string CButtonRec::FormatText(std::string_view templ, int index) {
    (void)templ, (void)index;
    std::string text = m_sText;
    ResolveOptionalBlocks(text);
    return text;
}

CButtonWnd::CButtonWnd() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        const plat::LResult r = defaultProc(plat::WM_SETFOCUS, w, l);
        invalidate();
        return r;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        const plat::LResult r = defaultProc(plat::WM_KILLFOCUS, w, l);
        Repaint();
        return r;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(w), w, l);
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam) -> plat::LResult {
        setFocus();
        Repaint();
        send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // Hover and leave are asked again after each answer, as the system's tracking does.
        trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        return defaultProc(plat::WM_MOUSEMOVE, w, l);
    });
    onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnMouseHover();
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        Repaint();
        return 0;
    });
    // Media keys are the main window's.
    onMessage(plat::WM_APPCOMMAND, [](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (plat::Window* frame = FrameWindow(); frame && frame->exists()) frame->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
}

CButtonWnd::~CButtonWnd() {
    // The style outlives its window: it must not keep pointing at a deleted one.
    if (m_pStyle && m_pStyle->m_pWnd == this) m_pStyle->m_pWnd = nullptr;
    if (exists()) destroy();
    clearMessageMap();
}

bool CButtonWnd::CreateEx(uint32_t exStyle, plat::WindowHandle parent, const Rect& rc, int id) {
    plat::CreateParams p;
    p.className = "NuvadexButton";
    p.classStyle = plat::CS_DBLCLKS;
    p.style = plat::WS_CHILD;
    p.exStyle = exStyle;
    p.rect = rc;
    p.parent = parent;
    p.controlId = id;
    if (!create(p)) return false;
    setExStyle(exStyle | plat::WS_EX_NOACTIVATE);
    setCursorShape(plat::CursorShape::Arrow);
    trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
    return true;
}

std::string CButtonWnd::ProviderCommand(std::string_view function) {
    if (function.substr(0, 5) != "call(") return std::string(function);
    std::string_view inner = function.substr(5);
    // The closing parenthesis goes; a function without one keeps its whole argument.
    if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    return std::string(inner);
}

void CButtonWnd::Repaint() {
    if (!exists()) return;
    invalidate();
    update();
}

void CButtonWnd::OnMouseHover() {
    CDesignFrame* f = GetDesignFrame();
    if (isVisible() && !(f && f->IsHoverLocked())) {
        Repaint();
        setFocus();
    }
}

void CButtonWnd::OnPaint() {
    const Rect rc = clientRect();
    plat::Window* frame = FrameWindow();
    // While the main window holds the pointer the button is left as it is; the next
    // invalidation paints it.
    if (frame && frame->exists() && plat::getCapture() == frame->handle()) return;
    if (!m_pStyle || rc.isEmpty()) return;
    CDesignFrame* f = GetDesignFrame();
    plat::Image* comp = f ? f->GetCompositionImage() : nullptr;
    if (comp && comp->isNull()) comp = nullptr;

    // Where the button sits in the main window's client area.
    Rect at = rectInParent();
    if (frame && frame->exists() && parent() != frame->handle()) {
        const plat::Point o = frame->screenToClient(windowRect().topLeft());
        at = Rect::fromSize(o.x, o.y, rc.width(), rc.height());
    }

    plat::Image mem(rc.width(), rc.height());
    {
        plat::Canvas mdc(mem);
        if (m_pStyle->m_nFillType == 2 || m_pStyle->m_nAlpha != 255) {
            const plat::Image* back = f ? f->GetBackgroundImage() : nullptr;
            if (back && !back->isNull()) mdc.blit(0, 0, rc.width(), rc.height(), *back, at.left, at.top);
        }
        // The focused look with the focus, the normal one without; a style with only the
        // normal look shows it in both, one with none paints no look at all.
        auto& looks = m_pStyle->m_cellTypes;
        size_t which = hasFocus() ? 1 : 0;
        if (which >= looks.size()) which = 0;
        _CBasicPanelStyle* look = which < looks.size() ? looks[which].get() : nullptr;
        if (look) {
            look->Paint(mdc, rc);
            CButtonRec rec(m_pStyle->m_sText);
            look->m_rcItem = rc;
            CalcStyleRects(*look, nullptr, &rec, 0);
            look->DrawElements(mdc, rc, &rec, 0, nullptr, false);
        }
    }
    m_lastPicture = mem;
    if (comp) {
        plat::Canvas odc(*comp);
        odc.blit(at.left, at.top, rc.width(), rc.height(), mem, 0, 0);
    } else if (plat::Canvas* dc = paintCanvas()) {
        dc->blit(0, 0, rc.width(), rc.height(), mem, 0, 0);
    }
}

void CButtonWnd::OnKeyDown(uint32_t key, plat::WParam w, plat::LParam l) {
    if (key != plat::VK_RETURN) {
        if (plat::Window* frame = FrameWindow(); frame && frame->exists())
            frame->post(plat::WM_KEYDOWN, static_cast<plat::WParam>(key), 0);
        defaultProc(plat::WM_KEYDOWN, w, l);
        return;
    }
    if (!m_pStyle) return;
    CDesignFrame* f = GetDesignFrame();
    if (!f) return;
    const std::string function = m_pStyle->m_sFunction;  // the view may go while it runs
    if (f->OfferProviderCommand(ProviderCommand(function))) {
        defaultProc(plat::WM_KEYDOWN, w, l);
        return;
    }
    _CMenuLine line;
    line.m_nGroup = kCommandLineGroup;
    line.m_sFunction = function;
    f->ExecuteCommand(&line);
}
