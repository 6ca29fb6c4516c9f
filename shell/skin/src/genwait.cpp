#include "skin/genwait.h"

#include "skin/popups.h"
#include "plat/base/text.h"
#include "popuplook.h"

using namespace skin_popup;

// --- CGenWait -----------------------------------------------------------------------------

CGenWait::CGenWait() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) {
            paintFrame(*dc, clientRect());
            dc->setTextColor(kText);
            dc->setBackTransparent(true);
            plat::Rect r = clientRect();
            dc->drawText(m_sText, r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
        }
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
}

bool CGenWait::ShowWait(plat::WindowHandle owner, const std::string& text, const plat::Rect& rc) {
    m_sText = SkinTranslate(text);
    if (exists()) {
        invalidate();
        return true;
    }
    return createPopup(*this, owner, centred(rc, 300, 80), "NuvadexWait");
}
