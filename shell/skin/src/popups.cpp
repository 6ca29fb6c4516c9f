#include "skin/popups.h"

#include <algorithm>

#include "plat/base/text.h"
#include "popuplook.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace {

CSkinTranslate& translator() {
    static CSkinTranslate t;
    return t;
}

}  // namespace

using namespace skin_popup;

void SetSkinTranslator(CSkinTranslate translate) { translator() = std::move(translate); }

std::string SkinTranslate(const std::string& text) {
    return translator() ? translator()(text) : text;
}

// --- CPopMenu -----------------------------------------------------------------------------

CPopMenu::CPopMenu(plat::WindowHandle owner, std::string styleName, std::string title)
    : m_owner(owner), m_sStyle(std::move(styleName)), m_sTitle(std::move(title)) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* dc = paintCanvas();
        if (!dc) return 0;
        paintFrame(*dc, clientRect());
        dc->setTextColor(kText);
        dc->setBackTransparent(true);
        plat::Rect line = plat::Rect::fromSize(8, 6, clientRect().width() - 16, 28);
        if (!m_sTitle.empty()) {
            plat::Rect t = line;
            dc->drawText(SkinTranslate(m_sTitle), t, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
            line = line.offset(0, 32);
        }
        for (int i = 0; i < GetCount(); ++i, line = line.offset(0, 28)) {
            if (i == m_nSelected) dc->fillRect(line, kSelBack);
            plat::Rect t = line.inflate(-6, 0);
            dc->drawText(m_items[static_cast<size_t>(i)].sText, t, plat::DT_VCENTER | plat::DT_SINGLELINE);
        }
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKey(static_cast<unsigned>(w));
        return 0;
    });
}

void CPopMenu::AddItem(int id, const std::string& text, int flags) { m_items.push_back({id, text, flags}); }

int CPopMenu::GetSelectedId() const {
    if (m_nSelected < 0 || m_nSelected >= GetCount()) return -1;
    return m_items[static_cast<size_t>(m_nSelected)].nId;
}

void CPopMenu::SetItemText(int index, const std::string& text) {
    if (index >= 0 && index < GetCount()) m_items[static_cast<size_t>(index)].sText = text;
    if (exists()) invalidate();
}

const std::string& CPopMenu::GetItemText(int index) const {
    static const std::string none;
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].sText : none;
}

void CPopMenu::SetKeyCallback(KeyCallback callback, void* owner) {
    m_keyCallback = callback;
    m_pCallbackOwner = owner;
}

bool CPopMenu::OnKey(unsigned key) {
    switch (key) {
    case plat::VK_BACK: case plat::VK_RETURN: case plat::VK_ESCAPE: case plat::VK_PRIOR:
    case plat::VK_NEXT: case plat::VK_END: case plat::VK_HOME: case plat::VK_LEFT:
    case plat::VK_UP: case plat::VK_RIGHT: case plat::VK_DOWN:
        if (m_keyCallback && m_keyCallback(key, this, m_pCallbackOwner)) return true;
        break;
    default:
        return false;
    }
    const int last = GetCount() - 1;
    switch (key) {
    case plat::VK_RETURN: End(last >= 0 ? 1 : 0); return true;
    case plat::VK_ESCAPE: case plat::VK_BACK: End(0); return true;
    case plat::VK_UP: m_nSelected = m_nSelected > 0 ? m_nSelected - 1 : last; break;
    case plat::VK_DOWN: m_nSelected = m_nSelected < last ? m_nSelected + 1 : 0; break;
    case plat::VK_HOME: case plat::VK_PRIOR: m_nSelected = 0; break;
    case plat::VK_END: case plat::VK_NEXT: m_nSelected = last; break;
    default: break;
    }
    if (exists()) invalidate();
    return true;
}

void CPopMenu::End(int result) {
    m_nResult = result;
    if (exists()) destroy();
}

int CPopMenu::DoModal() {
    m_nResult = -1;
    const int h = 12 + (m_sTitle.empty() ? 0 : 32) + 28 * GetCount();
    if (!createPopup(*this, m_owner, centred(ownerRect(m_owner), 400, h), "NuvadexPopMenu")) return 0;
    show(plat::SW_SHOW);
    setFocus();
    runModal(*this, m_nResult);
    if (exists()) destroy();
    return m_nResult == 1 ? 1 : 0;
}

// --- CPopMessage ----------------------------------------------------------------------------

CPopMessage::CPopMessage(plat::WindowHandle owner, const std::string& text, int flags)
    : m_owner(owner), m_nFlags(flags) {
    m_sText = SkinTranslate(!text.empty() && text[0] == '@' ? text : "@" + text);
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) {
            paintFrame(*dc, clientRect());
            dc->setTextColor(kText);
            dc->setBackTransparent(true);
            plat::Rect r = clientRect().inflate(-12, -12);
            r.bottom -= 30;
            dc->drawText(m_sText, r, plat::DT_CENTER | plat::DT_VCENTER);
            plat::Rect b = plat::Rect::fromSize(0, clientRect().bottom - 38, clientRect().width(), 28);
            dc->drawText(m_nFlags == 4 ? SkinTranslate("Yes") + "  /  " + SkinTranslate("No")
                                       : SkinTranslate("OK"),
                         b, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
        }
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKey(static_cast<unsigned>(w));
        return 0;
    });
}

bool CPopMessage::OnKey(unsigned key) {
    if (key == plat::VK_RETURN) {
        End(1);
    } else if (key == plat::VK_ESCAPE || key == plat::VK_BACK) {
        m_bCancelled = true;
        End(0);
    } else {
        return false;
    }
    return true;
}

void CPopMessage::End(int result) {
    m_nResult = result;
    if (exists()) {
        m_rcLast = windowRect();
        destroy();
    }
}

int CPopMessage::DoModal() {
    m_nResult = -1;
    if (!createPopup(*this, m_owner, centred(ownerRect(m_owner), 500, 180), "NuvadexPopMessage")) return 0;
    m_rcLast = windowRect();
    show(plat::SW_SHOW);
    setFocus();
    runModal(*this, m_nResult);
    if (exists()) End(0);
    return m_nResult == 1 && !m_bCancelled ? 1 : 0;
}
