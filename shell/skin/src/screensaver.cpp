#include "skin/screensaver.h"

#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

CScreenSaver::CScreenSaver() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) dc->fillRect(clientRect(), plat::rgb(0, 0, 0));
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    for (plat::MessageId m : {plat::WM_KEYDOWN, plat::WM_SYSKEYDOWN, plat::WM_LBUTTONDOWN,
                              plat::WM_RBUTTONDOWN, plat::WM_MBUTTONDOWN, plat::WM_MOUSEWHEEL})
        onMessage(m, [this](plat::WParam, plat::LParam) -> plat::LResult {
            End();
            return 0;
        });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        // The first move reports where the pointer already is; a later one is input.
        const plat::Point p{static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
        if (m_firstMove.x < 0) m_firstMove = p;
        else if (p.x != m_firstMove.x || p.y != m_firstMove.y) End();
        return 0;
    });
}

bool CScreenSaver::Create(plat::WindowHandle owner, const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexScreenSaver";
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.rect = rc;
    cp.parent = owner;
    m_firstMove = {-1, -1};
    return create(cp);
}

void CScreenSaver::End() {
    if (!exists()) return;
    if (auto end = m_onEnd) end();
    if (exists()) destroy();
}
