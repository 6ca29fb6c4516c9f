#pragma once
// The list window: the child window that shows a data provider's rows as a grid of cells
// (one column for a plain list, several for a gallery). It takes its whole look from the
// design panel the provider names (the panel, its ordinary and current cell styles, the
// scroll arrows and the item counter), keeps the scroll position and the cursor, turns
// keys, the wheel and clicks into cursor moves, hands other keys to its provider and then
// to the frame, and tells the provider which row is current each time it draws it.
//
// A paint builds the picture in a back image and copies it in one transfer: into the
// frame's composition image while the frame composes, else onto the window. It asks the
// provider only for the cells it shows.
#include <cstdint>
#include <string>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class CDataProvider;
class CMainFrame;
class _CBasicPanelStyle;
class _CDataRec;
namespace plat {
class Canvas;
}

class CGenDataWnd : public plat::Window {
public:
    // Timers of the window.
    enum : uintptr_t {
        kTimerArrowRepeat = 1,  // the left button held on a scroll arrow
        kTimerZoom = 2,         // the current cell growing to its zoom
    };
    static constexpr int kArrowRepeatMs = 150;
    static constexpr int kZoomStepMs = 10;
    static constexpr int kZoomSteps = 6;  // passes until the current cell shows its full zoom
    static constexpr const char* kClassName = "NuvadexDataWnd";

    // provider: borrowed, outlives the window. frame: the main frame the window belongs to
    // (null: the application's).
    explicit CGenDataWnd(CDataProvider* provider, CMainFrame* frame = nullptr);
    ~CGenDataWnd() override;

    // A visible child of parent (the frame when 0) at rc with double clicks, the arrow
    // pointer and a white background; takes the keyboard focus.
    bool Create(const plat::Rect& rc, plat::WindowHandle parent = plat::kNoWindow);
    // The top row, current index and cursor back to 0; repainted at once.
    void ResetView();

    // The grid as the last layout made it.
    struct CGridLayout {
        _CBasicPanelStyle* pPanel = nullptr;  // the frame panel
        int nCount = 0;        // items of the list
        int nVisibleRows = 1;
        int nColumns = 1;
        int nArrowSize = 40;
        int nCenterY = 0;      // the vertical centring amount
    };
    // Computes the layout of the grid for the client area (the paint's layout steps);
    // false when nothing can be drawn (no frame window, no panel, fewer than two cell
    // styles, a cell width or row height of 0 or less, the frame busy or covered).
    bool CalcLayout(CGridLayout& out);
    // The paint: into the frame's composition image while the frame composes, else onto dc
    // (the paint canvas; null: the back image only).
    void PaintList(plat::Canvas* dc);
    // WM_KEYDOWN. True when the window used the key itself.
    bool OnKeyDown(uint32_t key);
    // A tick of the arrow auto-repeat: one row per 150 ms of the suite clock since the last
    // move; stops at the list's end.
    void OnArrowRepeat();
    // Stops the arrow auto-repeat (button released, capture lost).
    void StopArrowRepeat();
    bool IsArrowRepeating() const { return m_nRepeatDir != 0; }

    // What the window drew last (its back image).
    const plat::Image& LastPicture() const { return m_back; }

    // Fields (the frame reads and writes top row, cursor row and column, current index,
    // view id and list number).
    CDataProvider* m_pProvider;
    int m_nListHeight = 0, m_nListWidth = 0;
    int m_nTopRow = 0;
    int m_nCurIndex = 0;
    int m_nCursorRow = 0, m_nCursorCol = 0;
    int m_nXOffset = 0, m_nYOffset = 0;
    int m_nViewId = 0;
    int m_nList = -1;
    int m_nRowHeight = 40, m_nCellWidth = 0;
    plat::Rect m_rcUpArrow, m_rcDownArrow;
    unsigned char m_bTracking = 0;
    int m_nLastMouseX = -1, m_nLastMouseY = -1;

    // The item counter's text as drawn last (empty: no counter).
    std::string m_sLastCounter;
    // Whether the window draws its focused look; tests force it (the keyboard focus
    // otherwise).
    bool m_bForceFocusLook = false;

private:
    CMainFrame* Frame() const;
    bool HasFocusLook() const;
    // The frame panel: the provider's for the main list, the current view's data panel for
    // a second list.
    _CBasicPanelStyle* FramePanel();
    // Repaint now (erase: the framework would erase first; the paint covers everything).
    void Repaint();
    // A key the window does not use goes to the frame as a key-down.
    void PassToFrame(uint32_t key);
    // The item under a client point as (row within the page, column), false when none.
    bool CellAt(plat::Point p, int& row, int& col);
    // Scrolls one row (dir +1 down, -1 up); false when the list cannot move that way.
    bool ScrollRow(int dir);
    // Puts the cursor on the cell under p (nothing when no cell is there).
    void MoveCursorTo(plat::Point p);
    void OnMouseMove(plat::Point p);
    void OnMouseHover(plat::Point p);
    void OnLButtonDown(plat::Point p);
    void OnLButtonDblClk(plat::Point p);
    bool SysVarOn(const char* name) const;
    void PaintCells(plat::Canvas& dc, const CGridLayout& g, int& lowestBottom, int& lastRight);
    void PaintCell(plat::Canvas& dc, _CBasicPanelStyle& style, const plat::Rect& rc, _CDataRec* rec, int index);
    void PaintArrows(plat::Canvas& dc, const CGridLayout& g);
    void PaintCounter(plat::Canvas& dc, const CGridLayout& g, int lowestBottom, int lastRight);

    CMainFrame* m_pFrame;
    plat::Image m_back;       // the window's own back image
    bool m_bRowMissLogged = false;
    int m_nRepeatDir = 0;     // the arrow held: +1 down, -1 up, 0 none
    int64_t m_nRepeatLast = 0;
    int m_nZoomStep = kZoomSteps;  // the current cell's animation pass; kZoomSteps: full zoom
    int m_nZoomIndex = -1;         // the item the animation ran for
};
