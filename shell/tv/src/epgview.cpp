#include "shelltv/epgview.h"

#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

CEPGView::CEPGView() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* dc = paintCanvas();
        if (dc && !m_backBuffer.isNull()) dc->blit(0, 0, m_backBuffer.width(), m_backBuffer.height(), m_backBuffer, 0, 0);
        return 0;
    });
}

void CEPGView::CreateBackBuffer() {
    const plat::Rect rc = clientRect();
    m_backBuffer = rc.isEmpty() ? plat::Image() : plat::Image(rc.width(), rc.height());
}
