#include "skin/genprogress.h"

#include <algorithm>

#include "skin/popups.h"
#include "plat/base/text.h"
#include "popuplook.h"

using namespace skin_popup;

// --- CGenProgress -----------------------------------------------------------------------------

CGenProgress::CGenProgress() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) {
            const plat::Rect rc = clientRect();
            paintFrame(*dc, rc);
            dc->setTextColor(kText);
            dc->setBackTransparent(true);
            plat::Rect text = rc;
            text.bottom = rc.top + rc.height() / 2;
            dc->drawText(plat::strprintf("%s %d", SkinTranslate(m_sTitle).c_str(), m_nFile), text,
                         plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
            plat::Rect bar = plat::Rect::fromSize(rc.left + 10, rc.top + rc.height() / 2 + 4, rc.width() - 20, 12);
            dc->frameRect(bar, kBorder, 1);
            bar.right = bar.left + bar.width() * std::clamp(m_nValue1, 0, 100) / 100;
            dc->fillRect(bar, kSelBack);
        }
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        if ((key == plat::VK_ESCAPE || key == plat::VK_BACK) && m_onKey) m_onKey(static_cast<unsigned>(key));
        return 0;
    });
}

bool CGenProgress::Open(plat::WindowHandle owner, const std::string& title) {
    m_sTitle = title;
    if (!exists() && !createPopup(*this, owner, centred(ownerRect(owner), 400, 80), "NuvadexProgress")) return false;
    show(plat::SW_SHOW);
    return true;
}

void CGenProgress::SetValues(int value1, int value2) {
    m_nValue1 = value1;
    m_nValue2 = value2;
    if (exists()) invalidate();
}

void CGenProgress::SetFileNumber(int number) {
    m_nFile = number;
    if (exists()) invalidate();
}
