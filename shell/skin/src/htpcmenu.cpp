#include "skin/htpcmenu.h"

#include <algorithm>

#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"

CHTPCMenu::CHTPCMenu() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas(); dc && m_pStyle) m_pStyle->PaintFill(*dc, clientRect());
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        if (m_pStyle && m_pStyle->m_bAutoHide && !isVisible()) m_hPrevFocus = static_cast<plat::WindowHandle>(w);
        return 0;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_hPrevFocus = plat::kNoWindow;
        return 0;
    });
    // Keys the menu does not use go to the frame.
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        if (parent()) plat::postMessage(parent(), plat::WM_KEYDOWN, key, l);
        return 0;
    });
}

bool CHTPCMenu::Create(plat::WindowHandle parent, _CMenuStyle* style, bool oneClick, bool followCursor,
                       bool menuFollowsCursor) {
    m_pStyle = style;
    m_bOneClick = oneClick;
    m_bFollowCursor = followCursor;
    m_bMenuFollowsCursor = menuFollowsCursor;
    plat::CreateParams p;
    p.className = "CHTPCMenu";
    p.style = plat::WS_CHILD | plat::WS_CLIPSIBLINGS;
    p.exStyle = plat::WS_EX_NOACTIVATE;
    p.parent = parent;
    return create(p);
}

void CHTPCMenu::Open(const plat::Rect& rc, const void*) {
    m_rcOpen = rc;
    m_nFontHeight = std::clamp(rc.width() / 40, 4, 22);
    m_arSel.clear();
    if (m_pStyle) {
        int index = 0;
        for (const auto& line : m_pStyle->m_lines) {
            CMenuSel sel;
            sel.m_pOwner = this;
            sel.m_sText = line->m_sText;
            sel.m_sCommand = line->m_sFunction;
            sel.m_nLine = index++;
            m_arSel.push_back(std::move(sel));
        }
    }
    if (m_nSelected >= static_cast<int>(m_arSel.size())) m_nSelected = 0;
    if (exists()) move(rc, true);
}

bool CHTPCMenu::AutoOpenSubMenu() { return false; }

void CHTPCMenu::ApplyStyleCommand(const std::string&, int) {
    if (exists()) invalidate();
}
