/*
 * Shows a provider's records as a scrolling grid of cells and turns keys, wheel and mouse into
 * cursor moves. CalcLayout is the base of it all: painting, key handling and hit testing each call
 * it first and give up or pass the input on when it fails. The cursor is held twice, as
 * m_nCurIndex and as m_nTopRow with m_nCursorRow and m_nCursorCol, and code that moves it must
 * keep the two in step. PaintList draws into m_back and then copies it to the frame's offscreen
 * picture or to the window. Painting also has effects: it sets m_nCurIndex, stores the arrow
 * rectangles that clicks are tested against, and tells the provider about the selection.
 */
#include "providers/datawnd.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/ui/messages.h"
#include "providers/dataprovider.h"

namespace {

constexpr plat::WParam kScreenSaveCommand = 0xF140;  // SC_SCREENSAVE
constexpr int kArrowRoom = 42;                       // what arrows at a side take of the panel

enum { kArrowsNone = 0, kArrowsBottom = 1, kArrowsRight = 2, kArrowsTop = 3, kArrowsLeft = 4 };
enum { kPlaceBottom = 0, kPlaceTop = 3, kPlaceMiddle = 5 };

// Multiplies before dividing to keep precision in whole numbers: 255 scaled by 8/9 is 2040 / 9 =
// 226.
plat::Color ScaleColor(plat::Color c, int mul, int div) {
    return plat::rgb(plat::redOf(c) * mul / div, plat::greenOf(c) * mul / div, plat::blueOf(c) * mul / div);
}

}  // namespace

// The handlers registered here capture this, so none of them may run once the object is going
// away; the destructor clears the map for that reason.
CGenDataWnd::CGenDataWnd(CDataProvider* provider, CMainFrame* frame)
    : m_pProvider(provider), m_pFrame(frame) {
    m_nTopRow = m_nCurIndex = m_nCursorRow = m_nCursorCol = 0;
    m_bTracking = 0;
    m_nList = -1;
    m_nLastMouseX = m_nLastMouseY = -1;
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PaintList(paintCanvas());
        return 0;
    });
    // Reports the background as erased. PaintList covers the whole client area in one copy, and a
    // separate erase would flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(w));
        return 0;
    });
    onMessage(plat::WM_SYSKEYDOWN, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The low word of lParam is the repeat count and the high word holds the key flags.
        if (CMainFrame* f = Frame())
            f->OnSysKeyDown(static_cast<uint32_t>(w), static_cast<uint32_t>(l & 0xFFFF),
                            static_cast<uint32_t>((l >> 16) & 0xFFFF));
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        if (CMainFrame* f = Frame(); f && f->exists()) f->send(plat::WM_APPCOMMAND, w, l);
        return 1;
    });
    onMessage(plat::WM_SYSCOMMAND, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The system uses the low four bits of this wParam itself, so they are masked off before
        // the comparison. Answering 0 without the default handling keeps the screen saver from
        // starting.
        if ((w & 0xFFF0) == kScreenSaveCommand) return 0;
        return defaultProc(plat::WM_SYSCOMMAND, w, l);
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        // Each wheel message moves one row whatever its delta; a negative delta means the wheel
        // was turned towards the user, hence down.
        OnKeyDown(plat::hiWordSigned(w) <= 0 ? plat::VK_DOWN : plat::VK_UP);
        return 0;
    });
    auto point = [](plat::LParam l) { return plat::Point{plat::loWordSigned(l), plat::hiWordSigned(l)}; };
    onMessage(plat::WM_MOUSEMOVE, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseMove(point(l));
        return 0;
    });
    onMessage(plat::WM_MOUSEHOVER, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnMouseHover(point(l));
        return 0;
    });
    onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        m_bTracking = 0;
        Repaint();
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDown(point(l));
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam) -> plat::LResult {
        StopArrowRepeat();
        return 0;
    });
    onMessage(plat::WM_CAPTURECHANGED, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // Capture can be lost without a button release, and the repeat must end then as well. When
        // StopArrowRepeat gives up the capture itself, the direction is already 0 and nothing is
        // left to do here.
        if (m_nRepeatDir != 0) {
            m_nRepeatDir = 0;
            killTimer(kTimerArrowRepeat);
        }
        return 0;
    });
    onMessage(plat::WM_LBUTTONDBLCLK, [this, point](plat::WParam, plat::LParam l) -> plat::LResult {
        OnLButtonDblClk(point(l));
        return 0;
    });
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (CMainFrame* f = Frame()) f->m_hLastInput = handle();
        Repaint();
        return 0;
    });
    onMessage(plat::WM_KILLFOCUS, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        CMainFrame* f = Frame();
        if (f && f->ShellInFront()) {
            Repaint();
            // wParam names the window that gains the focus. If there is none while the shell is in
            // front, keys would reach no window, so the list takes the focus back.
            if (static_cast<plat::WindowHandle>(w) == plat::kNoWindow && exists()) setFocus();
        }
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        if (id == kTimerArrowRepeat) {
            OnArrowRepeat();
        } else if (id == kTimerZoom) {
            // Holding the step at kZoomSteps leaves the cell at its full zoom once the timer is
            // gone.
            if (++m_nZoomStep >= kZoomSteps) {
                m_nZoomStep = kZoomSteps;
                killTimer(kTimerZoom);
            }
            Repaint();
        }
        return 0;
    });
}

CGenDataWnd::~CGenDataWnd() {
    // Cleared before destroy(), so that messages sent during destruction no longer reach handlers
    // that use this object.
    clearMessageMap();
    if (exists()) destroy();
}

CMainFrame* CGenDataWnd::Frame() const {
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

bool CGenDataWnd::Create(const plat::Rect& rc, plat::WindowHandle parent) {
    plat::CreateParams cp;
    cp.className = kClassName;
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    CMainFrame* f = Frame();
    cp.parent = parent != plat::kNoWindow ? parent : (f && f->exists() ? f->handle() : plat::kNoWindow);
    cp.background = 0xFFFFFF;
    if (!create(cp)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    // A provisional height, replaced by the first CalcLayout that gets as far as the cell size.
    m_nRowHeight = 40;
    // The pair of -1 tells OnMouseMove that no pointer position is known yet.
    m_nLastMouseX = m_nLastMouseY = -1;
    m_nList = -1;
    setFocus();
    return true;
}

void CGenDataWnd::ResetView() {
    m_nTopRow = m_nCurIndex = m_nCursorRow = m_nCursorCol = 0;
    Repaint();
}

void CGenDataWnd::Repaint() {
    if (!exists()) return;
    invalidate();
    update();
}

bool CGenDataWnd::HasFocusLook() const { return m_bForceFocusLook || (exists() && hasFocus()); }

// A missing frame, a missing variable and a value whose leading number is 0 all count as off.
bool CGenDataWnd::SysVarOn(const char* name) const {
    CMainFrame* f = Frame();
    if (!f) return false;
    const CSysVar* v = f->m_SysVars.Find(name);
    return v && plat::leadingInt(v->m_sValue) != 0;
}

_CBasicPanelStyle* CGenDataWnd::FramePanel() {
    // List -1 is the view's main list, whose panel the provider names; for other lists the panel
    // comes from the data panels of the frame's current view.
    if (m_nList == -1) return m_pProvider ? m_pProvider->GetViewPanel() : nullptr;
    CMainFrame* f = Frame();
    _CViewPanel* view = f ? f->m_pCurrentView : nullptr;
    return view ? ItemAt(view->m_dataPanels, view->m_nDataPanel) : nullptr;
}

// --- layout --------------------------------------------------------------------------------

bool CGenDataWnd::CalcLayout(CGridLayout& g) {
    // Fills g and the cell size, list size and offset members from the current client area. It can
    // also move the cursor, see the reset at the end, so callers must read the cursor members
    // after the call and not before.
    CMainFrame* f = Frame();
    if (!f || !f->exists() || !m_pProvider || !exists()) return false;
    // The frame drags its window, or the player's window covers the shell.
    if (f->m_bDragging) return false;
    if (f->m_hPlayerWnd != plat::kNoWindow && plat::isWindowVisible(f->m_hPlayerWnd)) return false;
    _CBasicPanelStyle* panel = FramePanel();
    // Type 0 is the style of an ordinary cell and type 1 that of the cell under the cursor;
    // PaintCells uses both without a further check.
    if (!panel || panel->m_cellTypes.size() < 2) return false;
    g.pPanel = panel;
    _CBasicPanelStyle& cell = *panel->m_cellTypes[0];
    const plat::Rect client = clientRect();
    _CViewPanel* view = f->m_pCurrentView;
    const int arrows = panel->m_nScrollPos;
    const bool side = arrows == kArrowsRight || arrows == kArrowsLeft;
    const bool band = arrows == kArrowsBottom || arrows == kArrowsTop;

    // Cell size: the ordinary cell style's expressions, else a quarter of the client area.
    if (!cell.m_design.m_width.m_sText.empty()) {
        // The panel's rectangle is narrowed only while the expression is evaluated, so that a
        // width measured against the panel leaves room for side arrows. It must be put back
        // because the panel is used again for painting.
        const int saved = panel->m_rcItem.right;
        if (side) panel->m_rcItem.right -= kArrowRoom;
        m_nCellWidth = cell.m_design.m_width.Evaluate(view, client, true, panel);
        panel->m_rcItem.right = saved;
    } else {
        // With a client width of 842 this gives (842 - 42) / 4 = 200.
        m_nCellWidth = (client.width() - kArrowRoom) / 4;
    }
    if (!cell.m_design.m_height.m_sText.empty()) {
        const int saved = panel->m_rcItem.bottom;
        if (band) panel->m_rcItem.bottom -= kArrowRoom;
        m_nRowHeight = cell.m_design.m_height.Evaluate(view, client, false, panel);
        panel->m_rcItem.bottom = saved;
    } else {
        // Never taller than wide: a cell 200 wide in a client height of 442 becomes 100 high, in a
        // height of 1042 it becomes 200 high.
        m_nRowHeight = std::min(m_nCellWidth, (client.height() - kArrowRoom) / 4);
    }
    // A cell without size (an expression that came to 0 or less) draws nothing.
    if (m_nCellWidth <= 0 || m_nRowHeight <= 0) return false;
    cell.m_rcItem = {0, 0, m_nCellWidth, m_nRowHeight};
    f->CalcStyleRects(cell);

    const CFontState st = f->GetFontState();
    // In window mode the arrows shrink with the window: 600 by 400 gives the least of 30, 20 and
    // 40, so 20.
    g.nArrowSize = 40;
    if (st.bWindowMode)
        g.nArrowSize = std::min({st.rcWindow.width() / 20, st.rcWindow.height() / 20, 40});

    g.nCount = std::max(0, m_pProvider->GetDataCount(m_nList));
    m_nListHeight = client.height();
    m_nListWidth = client.width();
    m_nXOffset = m_nYOffset = 0;
    if (arrows != kArrowsNone && m_nListHeight / m_nRowHeight < g.nCount) {
        if (band) m_nListHeight -= g.nArrowSize + 2;
        else if (side) m_nListWidth -= g.nArrowSize + 2;
    }
    // Keeps at least 16 pixels under the list for the counter: a client height of 400 with the
    // full height in use leaves the list 384.
    if (client.height() - m_nListHeight < 16 && !panel->m_sDataName.empty() && g.nCount > 1)
        m_nListHeight = client.height() - 16;
    if (arrows == kArrowsTop) m_nYOffset += g.nArrowSize - 10;
    if (arrows == kArrowsLeft) m_nXOffset += g.nArrowSize + 2;
    // At least one row and one column, so a cell larger than the window is still shown and later
    // divisions by the column count are valid.
    g.nVisibleRows = std::max(1, m_nListHeight / m_nRowHeight);
    g.nColumns = std::max(1, m_nListWidth / m_nCellWidth);
    // Half of the unused width goes to the left: 850 pixels with 4 columns of 200 shift the grid
    // by 25.
    if (panel->m_nAlign == 1) m_nXOffset += std::max(0, (m_nListWidth - g.nColumns * m_nCellWidth) / 2);
    g.nCenterY = 0;
    if (panel->m_nVAlign == 1) {
        g.nCenterY = std::max(0, (m_nListHeight - g.nVisibleRows * m_nRowHeight) / 2);
        m_nYOffset += g.nCenterY;
    }
    // The list may have become shorter since the last layout. With 4 columns and top row 5 the
    // first visible index is 20; if only 18 items remain, the view goes back to the start. The
    // product is taken in 64 bits so that it cannot overflow.
    if (g.nCount != 0 && static_cast<int64_t>(m_nTopRow) * g.nColumns >= g.nCount)
        m_nTopRow = m_nCurIndex = m_nCursorRow = m_nCursorCol = 0;
    return true;
}

// --- painting ------------------------------------------------------------------------------

void CGenDataWnd::PaintList(plat::Canvas* target) {
    CMainFrame* f = Frame();
    CGridLayout g;
    if (!CalcLayout(g)) return;  // the window keeps what it showed
    const plat::Rect client = clientRect();
    // The back picture is kept between paints and made anew only when the client size changes.
    if (m_back.width() != client.width() || m_back.height() != client.height())
        m_back = plat::Image(client.width(), client.height());
    {
        // The enclosing block ends this canvas before m_back is copied out below.
        plat::Canvas dc(m_back);
        dc.setFont(plat::Font::cached({"Arial", -16, plat::FW_BOLD}));
        dc.setTextColor(plat::rgb(255, 255, 255));
        dc.setBackTransparent(true);
        _CBasicPanelStyle& panel = *g.pPanel;
        const plat::Point at = rectInParent().topLeft();
        // A panel that does not cover its ground fully needs the frame's background beneath it,
        // taken from the place this window has in its parent.
        if ((panel.m_nFillType == 2 || panel.m_nAlpha != 255) && !f->m_background.isNull())
            dc.blit(0, 0, client.width(), client.height(), f->m_background, at.x, at.y);
        panel.Paint(dc, client);
        int lowestBottom = 0, lastRight = 0;
        m_sLastCounter.clear();
        if (g.nCount > 0) {
            PaintCells(dc, g, lowestBottom, lastRight);
            PaintArrows(dc, g);
            PaintCounter(dc, g, lowestBottom, lastRight);
        } else {
            // An empty list has no arrows, and rectangles left from an earlier paint would still
            // catch clicks.
            m_rcUpArrow = m_rcDownArrow = {};
        }
    }
    // When the frame has an offscreen picture, the list goes there at its position in the parent
    // and the window's own canvas is left alone.
    if (plat::Image* off = f->m_pOffscreen) {
        const plat::Point at = rectInParent().topLeft();
        plat::Canvas odc(*off);
        odc.blit(at.x, at.y, client.width(), client.height(), m_back, 0, 0);
    } else if (target) {
        target->blit(0, 0, client.width(), client.height(), m_back, 0, 0);
    }
}

void CGenDataWnd::PaintCell(plat::Canvas& dc, _CBasicPanelStyle& style, const plat::Rect& rc,
                            _CDataRec* rec, int index) {
    style.Paint(dc, rc, rec, index);
    // The style laid out in the drawn rectangle, its texts and pictures with the record's
    // values; a cell whose elements fail is left with its fill.
    const plat::Rect saved = style.m_rcItem;
    try {
        style.m_rcItem = {0, 0, rc.width(), rc.height()};
        Frame()->CalcStyleRects(style, nullptr, rec, index);
        style.DrawElements(dc, rc, rec, index, nullptr, false);
    } catch (const std::exception&) {
    }
    // Reached after a caught failure too. The style is shared by many cells, so a rectangle left
    // over from this one would spoil later layout.
    style.m_rcItem = saved;
}

// Draws the visible cells and hands back the lowest bottom edge and the right edge of the last
// cell visited, from which PaintCounter places its text.
void CGenDataWnd::PaintCells(plat::Canvas& dc, const CGridLayout& g, int& lowestBottom, int& lastRight) {
    CMainFrame* f = Frame();
    _CBasicPanelStyle& panel = *g.pPanel;
    _CBasicPanelStyle& plain = *panel.m_cellTypes[0];
    _CBasicPanelStyle& current = *panel.m_cellTypes[1];
    const bool focus = HasFocusLook();
    // The cursor cell is drawn after the others, so that its zoom shows over its neighbours.
    int curIndex = -1;
    plat::Rect curRect;
    _CDataRec* curRec = nullptr;
    for (int row = m_nTopRow; static_cast<int64_t>(row) * g.nColumns < g.nCount && row < m_nTopRow + g.nVisibleRows; ++row) {
        for (int col = 0; col < g.nColumns; ++col) {
            const int index = row * g.nColumns + col;
            if (index >= g.nCount) break;
            const plat::Rect cellRect = plat::Rect::fromSize(m_nXOffset + col * m_nCellWidth,
                                                             m_nYOffset + (row - m_nTopRow) * m_nRowHeight,
                                                             m_nCellWidth, m_nRowHeight);
            // Taken before the record is fetched, so a cell left out for want of a record still
            // counts for the counter's position.
            lowestBottom = std::max(lowestBottom, cellRect.bottom);
            lastRight = cellRect.right;
            _CDataRec* rec = m_pProvider->GetDataRec(index, m_nList);
            if (!rec) {
                // A provider that answers no record for a row inside its count: the cell is
                // left out (said once per window).
                if (!m_bRowMissLogged) {
                    m_bRowMissLogged = true;
                    f->LogMessage(plat::strprintf("List window: the provider has no record for row %d of %d", index,
                                                  g.nCount));
                }
                continue;
            }
            if (row - m_nTopRow == m_nCursorRow && col == m_nCursorCol) {
                curIndex = index;
                curRect = cellRect;
                curRec = rec;
                continue;
            }
            PaintCell(dc, plain, cellRect.inflate(-plain.m_nXGap, -plain.m_nYGap), rec, index);
        }
    }
    // The cursor is on no drawn cell: m_nCurIndex stays, and neither the script nor the provider
    // hears of a selection.
    if (curIndex < 0) return;
    // Brings the index into line with the row and column. OnMouseHover relies on this, since it
    // sets only those two and repaints.
    m_nCurIndex = curIndex;
    // Runs at every paint that has a cursor cell, not only when the selection changes, and before
    // that cell is drawn.
    if (f->m_runElementCommand && !panel.m_sOnSet.empty()) f->m_runElementCommand(panel.m_sOnSet, curIndex, curRec);
    if (focus) {
        double zoom = current.m_dZoom;
        if (zoom != 0 && current.m_nAnimate != 0) {
            // The current cell grows to its zoom on the window's timer.
            if (m_nZoomIndex != curIndex) {
                // A new cursor cell starts at step 1, and each timer tick adds a step and
                // repaints. The index is remembered so that those repaints do not start the growth
                // again.
                m_nZoomIndex = curIndex;
                m_nZoomStep = 1;
                setTimer(kTimerZoom, kZoomStepMs);
            }
            // Halfway through the steps a zoom of 0.5 counts as 0.25.
            zoom = zoom * m_nZoomStep / kZoomSteps;
        }
        // The growth is a share of the full cell, not of the cell less its gaps: a 200 by 100 cell
        // at 0.25 gives dx 50 and dy 25.
        const int dx = static_cast<int>(curRect.width() * zoom), dy = static_cast<int>(curRect.height() * zoom);
        const plat::Rect rc = curRect.inflate(-current.m_nXGap, -current.m_nYGap).inflate(dx, dy);
        PaintCell(dc, current, rc, curRec, curIndex);
    } else {
        // Forgetting the zoomed cell lets it grow from the first step when the focus returns.
        m_nZoomIndex = -1;
        plat::Rect rc = curRect.inflate(-plain.m_nXGap, -plain.m_nYGap);
        if (current.m_dZoom != 0)
            rc = rc.inflate(static_cast<int>(curRect.width() * plain.m_dZoom),
                            static_cast<int>(curRect.height() * plain.m_dZoom));
        else if (current.m_nAnimate == 1)
            rc = rc.inflate(10, 10);
        PaintCell(dc, plain, rc, curRec, curIndex);
        plat::Color c = current.m_clrStart;
        // If both styles start with the same fill colour, a frame in it would hardly stand out, so
        // the text colour of the current style is used.
        if (c == plain.m_clrStart && !current.m_texts.empty()) c = current.m_texts[0].m_clrText;
        dc.save();
        dc.setPen(plat::Pen::solid(c, 3));
        dc.setBrush(plat::Brush::none());
        const plat::Rect frame = rc.inflate(-1, -1);
        if (current.m_nRoundRect == 1) dc.roundRect(frame, 8, 8);
        else dc.rectangle(frame);
        dc.restore();
    }
    m_pProvider->OnSelChanged(m_nCurIndex, m_nList);
}

void CGenDataWnd::PaintArrows(plat::Canvas& dc, const CGridLayout& g) {
    // Emptied first, so that on each early return below no click can hit an arrow that is not
    // drawn.
    m_rcUpArrow = m_rcDownArrow = {};
    const _CBasicPanelStyle& panel = *g.pPanel;
    const int pos = panel.m_nScrollPos;
    if (pos == kArrowsNone) return;
    // With 3 rows of 4 columns from row 0 the view ends at index 11, so a 13th item is what makes
    // the down arrow appear.
    const bool below = static_cast<int64_t>(m_nTopRow + g.nVisibleRows) * g.nColumns < g.nCount;
    const bool above = m_nTopRow > 0;
    if (!below && !above) return;
    const plat::Rect client = clientRect();
    const int w = g.nArrowSize;
    const int listBottom = g.nVisibleRows * m_nRowHeight + client.top;
    plat::Rect down;
    if (pos == kArrowsBottom || pos == kArrowsTop) {
        // The pair is centred with the down arrow on the right: a client 400 wide and arrows of 40
        // put it at 200, and the up arrow one width to the left at 160.
        const int x = client.left + (client.width() - 2 * w) / 2 + w;
        down = pos == kArrowsBottom ? plat::Rect{x, client.bottom - w, x + w, client.bottom}
                                    : plat::Rect{x, client.top, x + w, client.top + w};
    } else {
        const int x = pos == kArrowsRight ? client.right - w : client.left;
        const int centre = pos == kArrowsLeft ? 0 : g.nCenterY;
        switch (panel.m_nScrollPosAlign) {
        // For arrows of 40 the down arrow's box runs from 36 to 66 below the top; the up arrow is
        // placed one box height of 30 higher, from 6.
        case kPlaceTop: down = {x, client.top + w - 4, x + w, client.top + 2 * w - 14}; break;
        case kPlaceMiddle: {
            const int top = (g.nVisibleRows * m_nRowHeight - w + 10) / 2 + client.top + g.nCenterY;
            down = {x, top, x + w, top + w - 10};
            break;
        }
        // The box ends level with the bottom of the last visible row, including the shift from
        // vertical centring on the right side.
        default: down = {x, listBottom + centre - w + 10, x + w, listBottom + centre}; break;
        }
    }
    const plat::Color color = Frame()->GetNamedColor("@scrollColor");
    dc.save();
    dc.setPen(plat::Pen::none());
    dc.setBrush(plat::Brush::solid(color));
    const int half = down.width() / 2;
    if (below) {
        const int mid = down.top + down.height() / 2;
        dc.polygon({{down.left, down.top}, {down.right, down.top}, {down.left + half, mid + half}});
        m_rcDownArrow = {down.left, down.top, down.right, down.top + down.height() / 2};
    }
    if (above) {
        const plat::Rect up = (pos == kArrowsBottom || pos == kArrowsTop) ? down.offset(-w, 0)
                                                                          : down.offset(0, -down.height());
        dc.polygon({{up.left + half, up.top}, {up.right, up.top + half}, {up.left, up.top + half}});
        m_rcUpArrow = {up.left, up.top, up.right, up.top + up.height() / 2};
    }
    dc.restore();
}

void CGenDataWnd::PaintCounter(plat::Canvas& dc, const CGridLayout& g, int lowestBottom, int lastRight) {
    _CBasicPanelStyle& panel = *g.pPanel;
    const std::string& text = panel.m_sDataName;
    m_sLastCounter.clear();
    if (text.empty() || panel.m_nDataCountPos == 0 || g.nCount <= 1) return;
    std::string shown;
    // Without a cursor there is no current number, so the text before the total is dropped:
    // "[%current%] of [%total%] items" becomes "12 items" for 12 records.
    if (m_nCursorRow == -1 || m_nCursorCol == -1 || m_nCurIndex == -1) {
        const size_t at = text.find("[%total%]");
        if (at != std::string::npos) shown = plat::replaceAll(text.substr(at), "[%total%]", std::to_string(g.nCount));
    } else {
        // The index counts from 0 but the reader's count from 1, so index 4 of 12 is shown as 5
        // and 12.
        shown = plat::replaceAll(plat::replaceAll(text, "[%current%]", std::to_string(m_nCurIndex + 1)), "[%total%]",
                                 std::to_string(g.nCount));
    }
    if (shown.empty()) return;
    m_sLastCounter = shown;
    const plat::Rect client = clientRect();
    plat::Rect box{m_nXOffset + 4, lowestBottom - 8, 0, lowestBottom + 32};
    // Position 3 ends the box just inside the last cell; otherwise it ends where the last whole
    // column would fit, at 800 plus the offset for a client of 850 and cells of 200.
    box.right = panel.m_nDataCountPos == 3 ? lastRight - 4
                                           : m_nXOffset + m_nCellWidth * (client.width() / m_nCellWidth);
    CMainFrame* f = Frame();
    const uint32_t align = panel.m_nDataCountPos == 2 ? plat::DT_LEFT : plat::DT_RIGHT;
    auto draw = [&](_CTextStyle& style) {
        style.CreateFont(dc);
        style.DrawText(dc, box, shown, align | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
    };
    if (_CTextStyle* counter = f->FindTextStyle("dataCounter")) {
        draw(*counter);
    } else if (_CTextStyle* title = f->FindTextStyle("mainTitle")) {
        // The title style belongs to the frame, so a copy is altered and the title itself keeps
        // its size and colour.
        _CTextStyle style;
        style.CopyFrom(*title);
        style.m_nVAlign = 0;
        style.m_nSize = 14;
        style.m_clrText = ScaleColor(f->GetNamedColor("selDataColor"), 8, 9);
        draw(style);
    } else if (!panel.m_texts.empty()) {
        draw(panel.m_texts[0]);
    }
}

// --- keys ----------------------------------------------------------------------------------

void CGenDataWnd::PassToFrame(uint32_t key) {
    // Posted, not sent, so the frame acts on the key only after the current handler has returned.
    if (CMainFrame* f = Frame(); f && f->exists()) f->post(plat::WM_KEYDOWN, key, 0);
}

// Returns true when the list used the key itself, even if the cursor could not move, and false
// when the key went to the provider or the frame. Each case that moves the cursor has to leave
// index, top row, row and column in agreement before the common repaint at the end.
bool CGenDataWnd::OnKeyDown(uint32_t key) {
    CGridLayout g;
    if (!CalcLayout(g) || g.nCount == 0) {
        // Nothing shown: every key goes on.
        if (!m_pProvider || !m_pProvider->OnKey(key, m_nList)) PassToFrame(key);
        return false;
    }
    const int count = g.nCount, rows = g.nVisibleRows, cols = g.nColumns;
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    // Derives the index from the position: top row 2, cursor row 1 and column 3 in 4 columns give
    // 3 * 4 + 3 = 15.
    auto sync = [&] { m_nCurIndex = (m_nTopRow + m_nCursorRow) * cols + m_nCursorCol; };
    switch (key) {
    case plat::VK_PRIOR:
        // The cursor keeps its place on the screen while the rows move under it, so the index has
        // to be worked out again.
        m_nTopRow = std::max(0, m_nTopRow - rows);
        sync();
        break;
    case plat::VK_NEXT:
        // No item lies a full page ahead, so the view stays; the key still counts as used and does
        // not reach the frame.
        if (m_nCurIndex + rows * cols >= count) return true;
        m_nTopRow = std::max(0, std::min(m_nTopRow + rows, count - rows));
        sync();
        if (m_nCurIndex >= count) {
            // The page below is short: the cursor goes to the last item.
            m_nCurIndex = count - 1;
            m_nCursorRow = m_nCurIndex / cols - m_nTopRow;
            m_nCursorCol = m_nCurIndex % cols;
        }
        break;
    case plat::VK_END: {
        m_nCurIndex = count - 1;
        // With 14 items, 4 columns and 3 visible rows the last index 13 is row 3, column 1; the
        // top row becomes 1 and the cursor row 2, which puts the last row at the bottom.
        const int row = m_nCurIndex / cols;
        m_nCursorCol = m_nCurIndex % cols;
        m_nTopRow = std::max(0, row - rows + 1);
        m_nCursorRow = row - m_nTopRow;
        break;
    }
    case plat::VK_HOME:
        m_nTopRow = m_nCurIndex = m_nCursorRow = m_nCursorCol = 0;
        break;
    case plat::VK_LEFT:
        // At the left edge the key goes to the frame, which may act on it; the cursor does not
        // wrap to the row above.
        if (m_nCursorCol <= 0) {
            PassToFrame(key);
            return false;
        }
        --m_nCursorCol;
        sync();
        break;
    case plat::VK_UP:
        // Shift gives the key to the frame from whichever row the cursor is on; without it that
        // happens only in the first row.
        if (shift || m_nCurIndex == 0 || (m_nCursorRow == 0 && m_nTopRow == 0)) {
            PassToFrame(key);
            return false;
        }
        if (m_nCursorRow > 0) --m_nCursorRow;
        else --m_nTopRow;
        sync();
        break;
    case plat::VK_RIGHT:
        if (m_nCursorCol >= cols - 1 || m_nCurIndex + 1 >= count) {
            PassToFrame(key);
            return false;
        }
        ++m_nCursorCol;
        sync();
        break;
    case plat::VK_DOWN: {
        if (shift) {
            PassToFrame(key);
            return false;
        }
        const int row = m_nCurIndex / cols;
        // With 10 items in 4 columns, down from index 6 finds no item 10, but the next row starts
        // at 8, so the cursor goes there. From index 8 the next row would start at 12, and the key
        // ends here without a move.
        if (m_nCurIndex + cols >= count) {
            // Nothing directly below: the first cell of a short next row, else nothing.
            if (static_cast<int64_t>(row + 1) * cols >= count) return true;
            m_nCursorCol = 0;
        }
        // The cursor goes down inside the window first; the view scrolls only once it stands on
        // the last visible row.
        if (m_nCursorRow < rows - 1) ++m_nCursorRow;
        else m_nTopRow = std::min(m_nTopRow + 1, count - 1);
        sync();
        break;
    }
    default:
        if (key == plat::VK_RETURN && m_nCurIndex >= 0 && m_nCurIndex < count && !g.pPanel->m_sOnSelect.empty()) {
            // The panel's "onselect" script runs for the item chosen, before the provider acts.
            CMainFrame* f = Frame();
            if (f && f->m_runElementCommand)
                f->m_runElementCommand(g.pPanel->m_sOnSelect, m_nCurIndex, m_pProvider->GetDataRec(m_nCurIndex, m_nList));
        }
        // The provider has the first say on keys the grid does not use, and the frame gets those
        // it refuses.
        if (!m_pProvider->OnKey(key, m_nList)) PassToFrame(key);
        return false;
    }
    Repaint();
    return true;
}

// --- mouse ---------------------------------------------------------------------------------

bool CGenDataWnd::CellAt(plat::Point p, int& row, int& col) {
    CGridLayout g;
    if (!CalcLayout(g)) return false;
    // Must come before the divisions: whole-number division rounds towards zero, so a point 5
    // pixels left of the grid would otherwise count as column 0.
    if (p.x < m_nXOffset || p.y < m_nYOffset) return false;
    row = (p.y - m_nYOffset) / m_nRowHeight;
    col = (p.x - m_nXOffset) / m_nCellWidth;
    // A point right of the last column (the arrows' strip, a centring margin) is no cell.
    if (row >= g.nVisibleRows || col >= g.nColumns) return false;
    // A short last row has empty places after its final item, and a point there is no cell.
    return (m_nTopRow + row) * g.nColumns + col < g.nCount;
}

void CGenDataWnd::OnMouseMove(plat::Point p) {
    // The first move only records where the pointer is, because a window that opens under a
    // resting pointer can get a move message too.
    if (m_nLastMouseX == -1 && m_nLastMouseY == -1) {
        m_nLastMouseX = p.x;
        m_nLastMouseY = p.y;
        return;
    }
    if (!SysVarOn("showcursor") || !SysVarOn("followcursor")) return;
    // Small shifts of up to 4 pixels on both axes are ignored, so a trembling pointer does not
    // take the cursor from the keys.
    if (std::abs(p.x - m_nLastMouseX) <= 4 && std::abs(p.y - m_nLastMouseY) <= 4) return;
    // The cursor is not moved here; this asks for a hover message, and OnMouseHover does the move.
    trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
    m_bTracking = 1;
    m_nLastMouseX = p.x;
    m_nLastMouseY = p.y;
}

void CGenDataWnd::OnMouseHover(plat::Point p) {
    CMainFrame* f = Frame();
    if (!f) return;
    // While television fills the screen, a menu or wait box is open, or another program is in
    // front, the pointer must not shift the cursor or take the focus.
    if (f->m_pTVView && f->m_pTVView->HasWindow() && f->m_pTVView->m_bFullScreen) return;
    if (CKetTVPVRApp* app = GetApp(); app && (app->m_bPopupMenuOpen || app->m_bWaitOpen)) return;
    if (!f->ShellInFront()) return;
    int row = 0, col = 0;
    if (!CellAt(p, row, col)) return;
    // Only row and column are set here; the repaint below brings m_nCurIndex up to date.
    m_nCursorRow = row;
    m_nCursorCol = col;
    Repaint();
    setFocus();
}

void CGenDataWnd::OnLButtonDown(plat::Point p) {
    // With the pointer switched off a click has no meaningful position, so it acts as Return for
    // whichever window has the focus.
    if (!SysVarOn("showcursor")) {
        if (plat::Window* w = plat::Window::fromHandle(plat::getFocus())) w->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        return;
    }
    // Tested before the cells, against the rectangles stored by the last paint.
    const int dir = m_rcDownArrow.contains(p) ? 1 : m_rcUpArrow.contains(p) ? -1 : 0;
    if (dir != 0) {
        // The list moves a row now and every 150 ms while the button stays down.
        if (!ScrollRow(dir)) return;
        Repaint();
        m_nRepeatDir = dir;
        // The starting point from which OnArrowRepeat counts the elapsed intervals.
        m_nRepeatLast = plat::clockMilliseconds();
        // With the capture held, the button's release arrives here even if the pointer has left
        // the window, and that is what ends the repeat.
        setCapture();
        setTimer(kTimerArrowRepeat, kArrowRepeatMs);
        return;
    }
    MoveCursorTo(p);
    setFocus();
    Repaint();
    // Sent after the cursor has moved, so that Return acts on the item just clicked.
    if (SysVarOn("oneclickact")) send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

void CGenDataWnd::OnLButtonDblClk(plat::Point p) {
    // The second press of a quick pair arrives as a double click in place of a button press, so on
    // an arrow it is turned into a cursor key.
    if (m_rcDownArrow.contains(p)) {
        post(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        return;
    }
    if (m_rcUpArrow.contains(p)) {
        post(plat::WM_KEYDOWN, plat::VK_UP, 0);
        return;
    }
    MoveCursorTo(p);
    // With "oneclickact" on, the first click has already sent Return, and a second one would start
    // the item twice.
    if (!SysVarOn("oneclickact")) send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

void CGenDataWnd::MoveCursorTo(plat::Point p) {
    int row = 0, col = 0;
    // A click outside the cells leaves the cursor where it was.
    if (!CellAt(p, row, col)) return;
    CGridLayout g;
    CalcLayout(g);
    m_nCursorRow = row;
    m_nCursorCol = col;
    m_nCurIndex = (m_nTopRow + row) * g.nColumns + col;
}

// Moves the view by one row while the cursor keeps its place on the screen, so another item comes
// under it. Returns false at either end of the list, which is the signal to stop repeating;
// repainting is left to the caller.
bool CGenDataWnd::ScrollRow(int dir) {
    CGridLayout g;
    if (!CalcLayout(g)) return false;
    if (dir > 0) {
        if (static_cast<int64_t>(m_nTopRow + g.nVisibleRows) * g.nColumns >= g.nCount) return false;
        ++m_nTopRow;
    } else {
        if (m_nTopRow <= 0) return false;
        --m_nTopRow;
    }
    // The last row may be short: with 10 items in 4 columns, top row 1, cursor row 1 and column 3
    // give 11, which is held to 9.
    m_nCurIndex = std::min(g.nCount - 1, (m_nTopRow + m_nCursorRow) * g.nColumns + m_nCursorCol);
    return true;
}

void CGenDataWnd::OnArrowRepeat() {
    if (m_nRepeatDir == 0) {
        killTimer(kTimerArrowRepeat);
        return;
    }
    const int64_t now = plat::clockMilliseconds();
    bool moved = false;
    while (now - m_nRepeatLast >= kArrowRepeatMs) {
        // Advances by whole intervals and not to the present time, so late timer messages are made
        // up for and the remainder is kept: after 470 ms at 150 ms a row, three rows are scrolled
        // and 20 ms carry over.
        m_nRepeatLast += kArrowRepeatMs;
        if (!ScrollRow(m_nRepeatDir)) {
            StopArrowRepeat();
            break;
        }
        moved = true;
    }
    // One repaint serves all the rows caught up in this tick.
    if (moved) Repaint();
}

void CGenDataWnd::StopArrowRepeat() {
    // Remembered before the direction is cleared, because the capture is released only if a repeat
    // was holding it. The direction must be 0 before that release, which itself brings a
    // capture-changed message.
    const bool held = m_nRepeatDir != 0;
    m_nRepeatDir = 0;
    if (!exists()) return;
    killTimer(kTimerArrowRepeat);
    if (held) releaseCapture();
}
