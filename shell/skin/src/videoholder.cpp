#include "skin/videoholder.h"

#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

CVideoHolder::CVideoHolder() {
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        if (m_bFullSize) {
            if (m_onKey) m_onKey(static_cast<uint32_t>(key));
            return 0;
        }
        return defaultProc(plat::WM_KEYDOWN, key, l);
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (!m_bKeepPlayer && m_curWindow)
            if (const plat::WindowHandle player = m_curWindow(); player != plat::kNoWindow)
                plat::sendMessage(player, plat::WM_CLOSE, 0, 0);
        return 0;
    });
}

bool CVideoHolder::Create(plat::WindowHandle frame, const plat::Rect& rc) {
    plat::CreateParams p;
    p.className = "CVideoHolder";
    p.style = plat::WS_CHILD | plat::WS_CLIPSIBLINGS;
    p.parent = frame;
    p.rect = rc;
    p.background = plat::rgb(0, 0, 0);
    return create(p);
}

void CVideoHolder::SetPosition(const plat::Rect& rc, bool) {
    plat::Point corner;
    if (plat::Window* frame = plat::Window::fromHandle(parent())) corner = frame->windowRect().topLeft();
    const plat::WindowHandle focus = plat::getFocus();
    const plat::Rect r = rc.offset(-corner.x, -corner.y);
    setWindowPos(plat::HWND_TOP, r.left, r.top, r.width(), r.height(), plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
    invalidate();
    if (focus != plat::kNoWindow && focus != plat::getFocus())
        if (plat::Window* w = plat::Window::fromHandle(focus)) w->setFocus();
}
