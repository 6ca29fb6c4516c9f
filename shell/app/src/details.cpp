#include "app/details.h"

#include "app/mainframe.h"
#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

CDetails::CDetails(CMainFrame* frame, int panel) : m_nPanel(panel), m_pFrame(frame) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* dc = paintCanvas();
        _CBasicPanelStyle* p = Panel();
        if (dc && p) p->Paint(*dc, clientRect(), p->m_pDataRec, p->m_nDataParam);
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        if (_CBasicPanelStyle* p = Panel(); p && p->m_bAutoHide && !isVisible())
            m_hPrevFocus = static_cast<plat::WindowHandle>(w);
        return 0;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_hPrevFocus = plat::kNoWindow;
        return 0;
    });
}

bool CDetails::Create() {
    plat::CreateParams p;
    p.className = "CDetails";
    p.style = plat::WS_CHILD | plat::WS_CLIPSIBLINGS;
    p.exStyle = plat::WS_EX_NOACTIVATE;
    p.parent = m_pFrame && m_pFrame->exists() ? m_pFrame->handle() : plat::kNoWindow;
    return create(p);
}

void CDetails::Refresh() {
    if (!exists()) return;
    invalidate();
    update();
}

_CBasicPanelStyle* CDetails::Panel() const {
    if (!m_pFrame || !m_pFrame->m_pCurrentView) return nullptr;
    return ItemAt(m_pFrame->m_pCurrentView->m_details, m_nPanel);
}
