/*
 * Turns a panel's rows, cells and free elements into rectangles and marks what was placed as
 * visible. CalcStyleRects hides everything, sizes the rows, then sizes and places the cells row by
 * row, and finishes with the free elements. ShareStarSpaces divides what the sized rows or cells
 * leave over, and placeCell writes the resulting rectangles into the panel's own elements.
 * LayoutCtx carries the panel, record, area and gaps through these steps. The row heights must be
 * settled before the first cell is placed, since spans and positions depend on them.
 */
#include "design/panellayout.h"

#include <algorithm>
#include <exception>

#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "designhelpers.h"

namespace {

using plat::Rect;

// Holds references to the panel and canvas, so it must not outlive the layout call. The gaps gx
// and gy stay 0 until the offsets are evaluated, which needs this context itself.
struct LayoutCtx {
    _CBasicPanelStyle& panel;
    _CViewPanel* view;
    _CDataRec* rec;
    int index;
    Rect R;
    int gx = 0, gy = 0;
    plat::Canvas& dc;

    int evalH(_CColorRef& v, const Rect& rc) { return v.Evaluate(view, rc, true, &panel); }
    int evalV(_CColorRef& v, const Rect& rc) { return v.Evaluate(view, rc, false, &panel); }

    // The measured extent of the cell's text, option and image (in that order); each
    // measured with its rectangle set to R.
    template <class Fn>
    void measureCell(const _CColStyle& c, Fn&& use) {
        if (auto* t = ItemAt(panel.m_texts, c.m_nText)) {
            t->m_rcItem = R;
            Rect m;
            panel.DrawTextElement(*t, dc, R, rec, index, &m, false);
            use(m);
        }
        if (auto* o = ItemAt(panel.m_options, c.m_nOption)) {
            o->m_rcItem = R;
            Rect m;
            panel.DrawOptionElement(*o, dc, R, rec, index, &m, false);
            use(m);
        }
        if (auto* i = ItemAt(panel.m_images, c.m_nImage)) {
            i->m_rcItem = R;
            Rect m;
            panel.DrawImageElement(*i, dc, R, rec, index, &m, false);
            use(m);
        }
    }
};

template <class E>
void place(E& e, const Rect& cell, const Rect& item) {
    e.m_bVisible = 1;
    e.m_rcCell = cell;
    e.m_rcItem = item;
}

template <class E>
void takeAlign(E& e, const _CColStyle& c) {
    // -1 means the cell states no alignment, and the element keeps its own.
    if (c.m_nAlign != -1) e.m_nAlign = c.m_nAlign;
    if (c.m_nVAlign != -1) e.m_nVAlign = c.m_nVAlign;
}

// Elements start hidden and placeCell shows them again, so one that no cell or free element names
// stays hidden. Panels reached through m_pElement are not reset here.
void clearVisible(_CBasicPanelStyle& p) {
    for (auto& t : p.m_texts) t.m_bVisible = 0;
    for (auto& i : p.m_images) i.m_bVisible = 0;
    for (auto& c : p.m_customs) c.m_bVisible = 0;
    for (auto& o : p.m_options) o.m_bVisible = 0;
    for (auto& b : p.m_buttons) b.m_bVisible = 0;
    if (p.m_pMediaBar) p.m_pMediaBar->m_bVisible = 0;
}

void placeCell(LayoutCtx& L, _CColStyle& c, const Rect& cell, const Rect& item) {
    _CBasicPanelStyle& p = L.panel;
    // A view's grid names its panels directly.
    if (c.m_pElement) place(*c.m_pElement, cell, item);
    if (c.m_nMediaBar != -1 && p.m_pMediaBar) place(*p.m_pMediaBar, cell, item);
    if (auto* cu = ItemAt(p.m_customs, c.m_nCustom)) {
        place(*cu, cell, item);
        takeAlign(*cu, c);
    }
    if (auto* t = ItemAt(p.m_texts, c.m_nText)) {
        place(*t, cell, item);
        takeAlign(*t, c);
    }
    if (auto* i = ItemAt(p.m_images, c.m_nImage)) {
        place(*i, cell, item);
        takeAlign(*i, c);
        // Loading waits until the image is placed, so the layout doesn't load pictures for images
        // it leaves hidden.
        loadPicture(*i);
    }
    if (auto* o = ItemAt(p.m_options, c.m_nOption)) {
        place(*o, cell, item);
        // The parts of an option share its rectangles; of these, just the images take the cell's
        // alignment.
        for (auto& t : o->m_texts) place(t, cell, item);
        for (auto& cu : o->m_customs) place(cu, cell, item);
        for (auto& i : o->m_images) {
            place(i, cell, item);
            takeAlign(i, c);
        }
    }
    if (auto* b = ItemAt(p.m_buttons, c.m_nButton)) {
        place(*b, cell, item);
        takeAlign(*b, c);
    }
}

}  // namespace

// Entries without a value are stars and share the rest equally: {100, none, none} with a total of
// 300 gives {100, 100, 100}. Order and count match the input, so results can be used by index.
std::vector<int> ShareStarSpaces(const std::vector<std::optional<int>>& sized, int total, int whenNoneTaken) {
    int taken = 0, stars = 0;
    for (const std::optional<int>& s : sized) {
        if (s) taken += *s;
        else ++stars;
    }
    // Stands in when the sized entries add up to 0: two stars in 300 with whenNoneTaken 10 get 145
    // each.
    if (taken == 0) taken = whenNoneTaken;
    // The division drops the remainder, so three stars in 100 get 33 each and one unit stays
    // unused. If the sized entries exceed the total, stars get 0 and not a negative size.
    const int share = stars > 0 ? std::max(0, total - taken) / stars : 0;
    std::vector<int> out;
    out.reserve(sized.size());
    for (const std::optional<int>& s : sized) out.push_back(s ? *s : share);
    return out;
}

// The result is the furthest right and bottom edge reached by the cells, including the origin:
// cells 50 wide in total starting at x 10 give cx 60. Free elements don't enlarge it, and a
// failure returns what was reached so far.
plat::Size CalcStyleRects(_CBasicPanelStyle& panel, const plat::Point* origin, _CDataRec* rec,
                          int index) {
    plat::Size result;
    const Rect R = Rect::fromSize(origin ? origin->x : 0, origin ? origin->y : 0, panel.m_rcItem.width(),
                                  panel.m_rcItem.height());
    clearVisible(panel);
    plat::Canvas dc(1, 1);
    // A panel that isn't a view gives a null view here, and expressions are then evaluated with
    // the panel alone.
    LayoutCtx L{panel, dynamic_cast<_CViewPanel*>(&panel), rec, index, R, 0, 0, dc};
    auto& rows = panel.m_design.m_rows;
    try {
        L.gx = L.evalH(panel.m_design.m_xOff, R);
        L.gy = L.evalV(panel.m_design.m_yOff, R);
        const int nRows = static_cast<int>(rows.size());
        std::vector<std::optional<int>> heights;
        for (auto& row : rows) {
            std::optional<int> h;
            // Space type 1 sizes by content when there is a record and otherwise gives an equal
            // part of the panel; type 2 evaluates an expression. Other types leave the value
            // unset, which makes the row a star.
            if (row->m_nSpaceType == 1 && rec) {
                h = 0;
                for (auto& c : row->m_cols)
                    L.measureCell(c, [&](const Rect& m) {
                        // Extents add up within a cell and across the row: heights 20 and 30 with
                        // gy 2 make 24 + 34 = 58.
                        if (m.height() != 0) *h += m.height() + 2 * L.gy;
                    });
            } else if (row->m_nSpaceType == 1) {
                h = R.height() / nRows;
            } else if (row->m_nSpaceType == 2) {
                h = L.evalV(row->m_space, R);
            }
            heights.push_back(h);
        }
        const std::vector<int> rowH = ShareStarSpaces(heights, R.height());
        for (size_t r = 0; r < rows.size(); ++r) rows[r]->m_space.m_nResult = rowH[r];

        int y = R.top;
        for (size_t r = 0; r < rows.size(); ++r) {
            _CRowStyle& row = *rows[r];
            const int nCells = static_cast<int>(row.m_cols.size());
            std::vector<std::optional<int>> widths;
            for (auto& c : row.m_cols) {
                std::optional<int> w;
                if (c.m_nSpaceType == 1 && rec) {
                    w = 0;
                    L.measureCell(c, [&](const Rect& m) {
                        // Unlike row heights, widths don't add up: the last non-empty extent sets
                        // the width.
                        if (!m.isEmpty()) w = 2 * L.gx + m.width();
                    });
                } else if (c.m_nSpaceType == 1) {
                    w = R.width() / nCells;
                } else if (c.m_nSpaceType == 2) {
                    w = L.evalH(c.m_space, R);
                }
                widths.push_back(w);
            }
            const std::vector<int> cellW = ShareStarSpaces(widths, R.width(), 2 * L.gx);
            for (size_t k = 0; k < row.m_cols.size(); ++k) row.m_cols[k].m_space.m_nResult = cellW[k];

            // Hides the vector of the same name: this is the current row's height, and it can grow
            // while its cells are placed.
            int rowH = row.m_space.m_nResult;
            int top = y;
            // Row alignment is measured against the whole panel, not the space left below y. A row
            // of 40 in a panel 200 high starts at 160 when bottom aligned and at 80 when centred.
            if (row.m_nVAlign == 2) top = R.bottom - rowH;
            else if (row.m_nVAlign == 1) top = R.top + (R.height() - rowH) / 2;

            int x = R.left;
            for (auto& c : row.m_cols) {
                const int w = c.m_space.m_nResult;
                int h = rowH;
                // A span counts the cell's own row, so 3 adds the next two rows; it ends at the
                // last row if it reaches further.
                for (int k = 1; k < c.m_nSpan && r + static_cast<size_t>(k) < rows.size(); ++k)
                {
                    // The row's expression, not its computed height (kept in m_nResult).
                    _CColorRef space = rows[r + static_cast<size_t>(k)]->m_space;
                    h += L.evalV(space, R);
                }
                Rect cell{x, top, x + w, top + h};
                Rect item = cell;
                if (!c.m_width.m_sText.empty()) item.right = item.left + L.evalH(c.m_width, cell);
                if (!c.m_height.m_sText.empty())
                    item.bottom = item.top + L.evalV(c.m_height, cell);
                // The size is fixed before the item is moved, so the steps below shift it without
                // stretching it.
                const int iw = item.width(), ih = item.height();
                if (!c.m_left.m_sText.empty()) {
                    item.left = L.evalH(c.m_left, R);
                } else if (c.m_nAlign == 1) {
                    // An item of 40 in a cell of 100 moves in by 30. One wider than the cell stays
                    // at the cell's left edge.
                    item.left = cell.left + std::max(0, (cell.width() - iw) / 2);
                } else if (c.m_nAlign == 2) {
                    // Wider than its cell: it starts at the panel's left edge.
                    item.left = std::max(R.left, cell.right - iw);
                }
                item.right = item.left + iw;
                if (!c.m_top.m_sText.empty()) {
                    item.top = L.evalV(c.m_top, R);
                } else if (c.m_nVAlign == 1) {
                    item.top = cell.top + std::max(0, (cell.height() - ih) / 2);
                } else if (c.m_nVAlign == 2) {
                    item.top = std::max(R.top, cell.bottom - ih);
                }
                item.bottom = item.top + ih;
                // A taller item pushes the following rows down. Spanning cells are excluded
                // because their height belongs to several rows.
                if (ih > rowH && c.m_nSpan <= 1) rowH = ih;
                // The gaps come off last, matching the ones added while measuring: a text 50 wide
                // with gx 5 gets a cell of 60 and ends up with 50 again.
                cell = {cell.left + L.gx, cell.top + L.gy, cell.right - L.gx, cell.bottom - L.gy};
                item = {item.left + L.gx, item.top + L.gy, item.right - L.gx, item.bottom - L.gy};
                placeCell(L, c, cell, item);
                x += w;
                result.cx = std::max(result.cx, x);
            }
            y = top + rowH;
            result.cy = std::max(result.cy, y);
        }
        // Free elements sit where their own expressions put them, against R.
        for (auto& fe : panel.m_design.m_elements) {
            if (!fe->m_bShow) continue;
            // A temporary cell lets placeCell serve free elements too. Cell and item are then the
            // same rectangle, with no gaps taken off.
            _CColStyle c;
            c.m_pElement = fe->m_pElement;
            c.m_nText = fe->m_nText;
            c.m_nImage = fe->m_nImage;
            c.m_nCustom = fe->m_nCustom;
            c.m_nOption = fe->m_nOption;
            c.m_nButton = fe->m_nButton;
            c.m_nMediaBar = fe->m_nMediaBar;
            c.m_nAlign = fe->m_nAlign;
            c.m_nVAlign = fe->m_nVAlign;
            Rect item = R;
            if (!fe->m_left.m_sText.empty()) item.left = L.evalH(fe->m_left, R);
            if (!fe->m_top.m_sText.empty()) item.top = L.evalV(fe->m_top, R);
            // Without a width the element reaches to the panel's right edge: left at 30 in a panel
            // 200 wide gives 170. Height works the same way.
            item.right = fe->m_width.m_sText.empty() ? R.right : item.left + L.evalH(fe->m_width, R);
            item.bottom = fe->m_height.m_sText.empty() ? R.bottom : item.top + L.evalV(fe->m_height, R);
            if (c.m_pElement && fe->m_width.m_sText.empty() && fe->m_height.m_sText.empty()) {
                // A panel keeps its own size when the element gives none.
                const Rect own = c.m_pElement->m_rcItem;
                if (!own.isEmpty()) item = Rect::fromSize(item.left, item.top, own.width(), own.height());
            }
            placeCell(L, c, item, item);
        }
    } catch (const std::exception& e) {
        // The flag stays on the panel, so a layout that fails on every call is logged once.
        // Rectangles placed before the exception remain in force.
        if (!panel.m_bLayoutFailLogged) {
            panel.m_bLayoutFailLogged = 1;
            if (CDesignFrame* f = GetDesignFrame())
                f->LogDesignError(plat::strprintf("design: layout of panel \"%s\" stopped: %s",
                                                  panel.m_sId.c_str(), e.what()));
        }
    }
    return result;
}
