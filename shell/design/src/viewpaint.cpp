/*
 * Paints a view with its parts into a rectangle. Every part is first marked hidden, so one is
 * painted only if its flag is set again once the layout pass runs. The background comes first and
 * later groups cover earlier ones; details and data panels alone receive the record.
 */
#include "design/viewpaint.h"

#include "design/panellayout.h"
#include "design/records.h"
#include "plat/gfx/canvas.h"

namespace {

void paintPanel(plat::Canvas& dc, _CBasicPanelStyle& p, const plat::Rect& origin, _CDataRec* rec) {
    if (!p.m_bVisible || !p.IsVisible() || p.m_rcItem.isEmpty()) return;
    // Item rectangles count from the view's corner: left 10 in a view at left 100 is painted at
    // 110.
    const plat::Rect rc = p.m_rcItem.offset(origin.left, origin.top);
    p.Paint(dc, rc, rec, 0);
    CalcStyleRects(p, nullptr, rec, 0);
    p.DrawElements(dc, rc, rec, 0, nullptr, false);
}

}  // namespace

void PaintView(plat::Canvas& dc, _CViewPanel& view, const plat::Rect& rc, _CDataRec* rec) {
    view.m_rcItem = rc;
    view.m_title.m_bVisible = 0;
    view.m_menu.m_bVisible = 0;
    for (auto& p : view.m_details) p.m_bVisible = 0;
    for (auto& p : view.m_mainPanels) p.m_bVisible = 0;
    for (auto& p : view.m_dataPanels) p.m_bVisible = 0;
    for (auto& p : view.m_viewButtons) p.m_bVisible = 0;
    CalcStyleRects(view);
    view.Paint(dc, rc, nullptr, 0);
    paintPanel(dc, view.m_title, rc, nullptr);
    paintPanel(dc, view.m_menu, rc, nullptr);
    for (auto& p : view.m_mainPanels) paintPanel(dc, p, rc, nullptr);
    for (auto& p : view.m_details) paintPanel(dc, p, rc, rec);
    for (auto& p : view.m_dataPanels) paintPanel(dc, p, rc, rec);
    for (auto& p : view.m_viewButtons) paintPanel(dc, p, rc, nullptr);
}
