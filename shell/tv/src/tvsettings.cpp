#include "shelltv/tvsettings.h"

#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

CTVSettings::CTVSettings() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) dc->fillRect(clientRect(), plat::rgb(0, 0, 0));
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        if (key == plat::VK_ESCAPE || key == plat::VK_BACK) {
            post(plat::WM_CLOSE);
            return 0;
        }
        return defaultProc(plat::WM_KEYDOWN, key, l);
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_hFocusBack != plat::kNoWindow)
            if (plat::Window* w = plat::Window::fromHandle(m_hFocusBack)) w->setFocus();
        return 0;
    });
}

bool CTVSettings::Create(plat::WindowHandle owner, const plat::Rect& rc) {
    plat::CreateParams p;
    p.style = plat::WS_POPUP;
    p.exStyle = plat::WS_EX_TOPMOST;
    p.classStyle = plat::CS_DBLCLKS;
    p.rect = rc;
    p.parent = owner;
    if (!create(p)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    show(plat::SW_SHOW);
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    return true;
}
