// The TV gallery: one details panel per capture device chosen for it, side by side, each
// with its live preview; and the set-up every information window runs when it is created
// (previews, record type, the plug-in feed of its panel).
#include <algorithm>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "skin/htpcmenu.h"
#include "plat/base/text.h"

// --- the gallery's layout steps ------------------------------------------------------------------

bool IsGalleryName(const std::string& name) { return name == "tvtemplate" || name.compare(0, 3, "tv_") == 0; }

std::unique_ptr<_CBasicPanelStyle> TakeGalleryTemplate(_CViewPanel& view) {
    std::unique_ptr<_CBasicPanelStyle> templ;
    for (int i = static_cast<int>(view.m_details.size()) - 1; i >= 0; --i) {
        _CBasicPanelStyle& p = view.m_details[static_cast<size_t>(i)];
        if (!IsGalleryName(p.m_sId)) continue;
        if (!templ) {
            templ = std::make_unique<_CBasicPanelStyle>();
            templ->CopyFrom(p);
        }
        view.m_details.erase(view.m_details.begin() + i);
    }
    return templ;
}

bool LayoutGalleryRow(_CViewPanel& view, int count) {
    for (auto& row : view.m_design.m_rows) {
        const bool gallery = std::any_of(row->m_cols.begin(), row->m_cols.end(), [](const _CColStyle& c) {
            return IsGalleryName(c.m_sId);
        });
        if (!gallery) continue;
        const _CColStyle pattern = row->m_cols.front();
        row->m_cols.clear();
        // Three cells of 32 % fit; more narrow so that every preview stays on the screen.
        const int width = count > 3 ? 100 / count : 32;
        const int space = count > 3 ? width : 36;
        int left = (100 - width * count) / 2;
        for (int k = 0; k < count; ++k, left += width) {
            _CColStyle cell = pattern;
            cell.m_sKind = "panel";
            cell.m_sId = plat::strprintf("tv_%d", k + 1);
            cell.m_pElement = nullptr;
            cell.m_space.SetText(plat::strprintf("%d%%", space));
            cell.m_width.SetText(plat::strprintf("%d%%", width));
            cell.m_height.SetText(plat::strprintf("%d%%", 36));
            if (left != 0) cell.m_left.SetText(plat::strprintf("%d%%", left));
            else cell.m_left = _CColorRef{};
            row->m_cols.push_back(std::move(cell));
        }
        return true;
    }
    return false;
}

void CTVGallery::ShowPreview(_CCustomStyle* custom, plat::Window* parent) {
    if (!custom || !parent) return;
    const std::string cap = GetAttrValue(*custom, "capindex");
    if (cap.empty()) return;
    const int index = std::atoi(cap.c_str());
    for (const CPreview& p : m_arPreviews)
        if (p.nCapIndex == index) return;
    m_arPreviews.push_back({index, parent->handle(), custom->m_rcItem});
}

// --- the gallery view -------------------------------------------------------------------------------

void CMainFrame::InitTVGalleryView() {
    try {
        // 1.
        m_pTVGallery = std::make_unique<CTVGallery>();
        m_nViewId = 21;
        // 2.
        const CViewHistRec* back = BackRecord();
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(21));
        NewListWindow(m_pTVGallery.get(), 21, back);
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        // 3.
        _CViewPanel* view = FindView("_tvgallery_");
        if (!view) return;
        m_pCurrentView = view;
        // 4, 5. The details panels move: what points at one is pointed at it again by its
        // name afterwards (a cell naming a panel that went points at nothing).
        std::vector<std::pair<_CFreeStyle*, std::string>> freeLinks;
        for (auto& e : view->m_design.m_elements)
            for (auto& d : view->m_details)
                if (e && e->m_pElement == &d) freeLinks.emplace_back(e.get(), d.m_sId);
        auto relink = [view, &freeLinks] {
            for (auto& row : view->m_design.m_rows)
                for (_CColStyle& c : row->m_cols)
                    if (c.m_sKind == "panel") c.m_pElement = nullptr;
            view->RelinkLayout();
            for (auto& [e, id] : freeLinks) {
                e->m_pElement = nullptr;
                for (auto& d : view->m_details)
                    if (d.m_sId == id) e->m_pElement = &d;
            }
        };
        std::unique_ptr<_CBasicPanelStyle> templ = TakeGalleryTemplate(*view);
        // The devices shown: indexes that name no capture device are left out.
        std::vector<int> devices;
        for (int index : m_arTVGalleryDevices) {
            if (index < 0 || index >= static_cast<int>(m_arCapRecs.size())) {
                LogMessage(plat::strprintf("TV gallery: no capture device %d", index));
                continue;
            }
            devices.push_back(index);
        }
        if (!templ) {
            relink();
            return;
        }
        templ->m_sId = "tv_1";
        if (devices.empty() || templ->m_texts.empty() || templ->m_images.empty()) {
            relink();
            return;
        }
        // 6.
        for (size_t i = 0; i < devices.size(); ++i) {
            _CBasicPanelStyle panel;
            panel.CopyFrom(*templ);
            panel.m_sId = plat::strprintf("tv_%zu", i + 1);
            const CCaptureDevice& dev = m_arCapRecs[static_cast<size_t>(devices[i])];
            panel.m_texts[0].m_sText = plat::strprintf("%d", devices[i]);
            panel.m_images[0].m_sImageName = dev.m_sDeviceName;
            panel.m_images[0].m_pImage.reset();
            view->m_details.push_back(std::move(panel));
        }
        // 7.
        LayoutGalleryRow(*view, static_cast<int>(devices.size()));
        relink();
        // 8.
        BeginNewView(view, true);
        CreateInfoWindows(view);
        ShowListWindow(view);
        BuildMainMenu(view, nullptr, true, true, back ? back->m_nMenuSel : 0, back ? back->m_nMenuTop : 0);
        CreateViewMenus(view);
        if (m_pViewList && m_pViewList->exists()) {
            if (_CBasicPanelStyle* lp = ItemAt(view->m_mainPanels, view->m_nMainPanel)) {
                m_pViewList->move(lp->m_rcItem, false);
                lp->m_pWnd = m_pViewList.get();
            }
        }
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        RepaintNewView(true);
        // 9.
        m_pTVGallery->InitData();
        if (m_pViewList && m_pViewList->exists()) {
            m_pViewList->setFocus();
            m_pViewList->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0,
                                      plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
            m_pViewList->invalidate();
        }
        FinishViewSetup();
    } catch (const std::exception& e) {
        AbandonViewSetup("TV gallery", e);
    }
}

// --- an information window's set-up ------------------------------------------------------------------

bool CDetails::CreateEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                        const plat::Rect& rc, plat::Window* parent, int id, std::optional<uint32_t> background) {
    plat::CreateParams p;
    p.className = className;
    p.title = text;
    p.style = style;
    p.exStyle = exStyle;
    p.classStyle = plat::CS_DBLCLKS;
    p.rect = rc;
    p.parent = parent ? parent->handle() : plat::kNoWindow;
    p.controlId = id;
    p.background = background;
    if (!create(p)) return false;
    setExStyle(this->exStyle() | plat::WS_EX_NOACTIVATE);
    setCursorShape(plat::CursorShape::Arrow);
    m_pParent = parent;
    Setup();
    return true;
}

void CDetails::AddTimer(int kind, int value, int interval) {
    CDetailsTimer t;
    t.m_nKind = kind;
    t.m_nValue = value;
    t.m_nInterval = interval;
    t.m_bActive = true;
    m_arTimers.push_back(t);
    if (exists()) setTimer(1000 + m_arTimers.size() - 1, interval);
}

bool CDetails::RemoveTimer(int kind) {
    for (int i = static_cast<int>(m_arTimers.size()) - 1; i >= 0; --i) {
        if (m_arTimers[static_cast<size_t>(i)].m_nKind != kind) continue;
        if (exists()) killTimer(1000 + static_cast<uintptr_t>(i));
        m_arTimers.erase(m_arTimers.begin() + i);
        return true;
    }
    return false;
}

void CDetails::Setup() {
    if (!m_pFrame) return;
    // 1.
    _CViewPanel* view = m_pView ? m_pView : m_pFrame->m_pCurrentView;
    if (!view) return;
    _CBasicPanelStyle* panel = ItemAt(view->m_details, m_nPanel);
    if (!panel) return;
    CFeedInfo* feed = panel->m_pFeedInfo.get();
    if (feed && feed->m_pItemPanel) m_pFrame->CalcStyleRects(*feed->m_pItemPanel);
    else m_pFrame->CalcStyleRects(*panel);
    // 2. The provider's live previews inside this window.
    if (CDataProvider* provider = m_pFrame->m_pCurProvider)
        for (auto& custom : panel->m_customs) provider->ShowPreview(&custom, this);
    // 3.
    m_sRecType = m_pFrame->m_nViewId == 33 || feed ? "PluginDataRec" : "";
    // 4. The panel's feed: bound to the plug-in that shows its current item.
    if (!panel->m_sFeedId.empty() && feed) {
        const std::string data = feed->GetCurItemData();
        if (auto* handler = static_cast<CPluginHandler*>(feed->m_pPlugin)) {
            handler->UpdateFeedData(data, 1);
        } else if (feed->m_pFeedMap && !feed->m_pFeedMap->m_items.empty()) {
            if (CPluginHandler* h = m_pFrame->FindPluginHandler(feed->GetCurItemPlugin(), 0))
                if (std::unique_ptr<_CBasicPanelStyle> style = h->FeedViewStyle(data)) {
                    feed->m_pItemPanel = std::move(style);
                    feed->m_pPlugin = h;
                    auto rec = std::make_unique<CPluginDataRec>(h);
                    rec->m_sFeedId = data;
                    feed->m_pItemRec = std::move(rec);
                    feed->m_bFirst = 1;
                    h->AddFeedSub(handle(), data);
                    h->UpdateFeedData(data, 0);
                }
        }
    }
    // 5. The feed's rotation timer while it is bound and its item has an interval.
    const CFeedItem* item = feed && feed->m_pFeedMap ? ItemAt(feed->m_pFeedMap->m_items, feed->m_nCurItem) : nullptr;
    const int interval = item ? item->m_nTimer : 0;
    if (interval == 0 || !feed || !feed->m_pPlugin) {
        RemoveTimer(3);
    } else if (std::none_of(m_arTimers.begin(), m_arTimers.end(), [](const CDetailsTimer& t) { return t.m_nKind == 3; })) {
        AddTimer(3, 0, interval);
    }
}

