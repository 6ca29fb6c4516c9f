// The set-up an information window runs when it is created: its panel laid out, its
// previews, its record type and its feed's rotation timer.
#include <algorithm>

#include "app/details.h"
#include "app/mainframe.h"
#include "design/records.h"

bool CDetails::CreateEx(uint32_t exStyleBits, const plat::Rect& rc, plat::WindowHandle parentWnd) {
    plat::CreateParams p;
    p.className = "CDetails";
    p.style = plat::WS_CHILD | plat::WS_CLIPSIBLINGS;
    p.rect = rc;
    p.parent = parentWnd;
    if (!create(p)) return false;
    setExStyle(exStyle() | exStyleBits | plat::WS_EX_NOACTIVATE);
    m_hOwner = parentWnd;
    Setup();
    return true;
}

void CDetails::Setup() {
    _CBasicPanelStyle* panel = GetPanelStyle();
    if (!panel || !m_pFrame) return;
    try {
        m_pFrame->CalcStyleRects(*panel, nullptr, m_pRecord, 0);
    } catch (const std::exception&) {
    }
    if (m_pFrame->m_pCurProvider)
        for (auto& c : panel->m_customs) m_pFrame->m_pCurProvider->ShowPreview(&c, this);
    _CBasicPanelStyle* own = Panel();
    CFeedInfo* feed = own ? own->m_pFeedInfo.get() : nullptr;
    m_sRecType = (m_pFrame->m_nViewId == 33 || feed) ? "PluginDataRec" : "";
    if (!own || own->m_sFeedId.empty() || !feed) return;
    // The feed's rotation: a kind-3 timer while the feed is bound and its item has a period.
    int interval = 0;
    if (feed->m_pFeedMap)
        if (const CFeedMapRec* item = ::ItemAt(feed->m_pFeedMap->m_items, feed->m_nCurItem)) interval = item->m_nTimer;
    const bool bound = feed->m_pPlugin != nullptr;
    if (interval == 0 || !bound) {
        RemoveTimer(3);
        return;
    }
    if (std::none_of(m_arTimers.begin(), m_arTimers.end(), [](const CDetailsTimer& t) { return t.m_nKind == 3; }))
        AddTimer(3, 0, interval);
}

void CDetails::AddTimer(int kind, int value, int interval) {
    CDetailsTimer t;
    t.m_nKind = kind;
    t.m_nValue = value;
    t.m_nInterval = interval;
    t.m_bActive = true;
    m_arTimers.push_back(t);
    if (exists()) setTimer(1000 + m_arTimers.size() - 1, std::max(interval, 1));
}

bool CDetails::RemoveTimer(int kind) {
    for (size_t i = m_arTimers.size(); i-- > 0;) {
        if (m_arTimers[i].m_nKind != kind) continue;
        // The records after it move down one place, and their timers with them.
        for (size_t k = i; k < m_arTimers.size(); ++k)
            if (exists()) killTimer(static_cast<uintptr_t>(1000 + k));
        m_arTimers.erase(m_arTimers.begin() + static_cast<std::ptrdiff_t>(i));
        for (size_t k = i; k < m_arTimers.size(); ++k)
            if (m_arTimers[k].m_bActive && exists())
                setTimer(static_cast<uintptr_t>(1000 + k), std::max(m_arTimers[k].m_nInterval, 1));
        return true;
    }
    return false;
}
