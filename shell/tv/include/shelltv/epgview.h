#pragma once
// The programme guide grid: one row per channel of the current line-up, a time bar of
// half-hour slots across the top and one cell per programme, as wide as its time in view.
// A child window of the frame (its guide view) or of the live-TV view (shown over the
// video); it paints into a back image and is driven by keys, digits, mouse and wheel.
//
// The grid reads the guide straight from the frame: its current line-up channel list and
// its guide data (one entry per guide channel with its programmes). Times are guide times
// (instants); the half-hour cut, the slot labels and the date corner are local wall-clock
// time, and an hour step is 3600 seconds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "records/records.h"

class CMainFrame;
class CBitmapDrawList;
class _CViewPanel;
class _CBasicPanelStyle;
class CPopMenu;
namespace plat {
class Canvas;
}

// The start of the local half hour that holds t (minutes 0-29 to :00, 30-59 to :30, in the
// user's wall-clock time), as an instant.
GuideTime GuideHalfHourStart(GuideTime t);
// The first programme of a start-ordered list still running at t (ending after it), found by
// binary search; the list's size when none is.
size_t FirstProgInView(const CProgDataArray& progs, GuideTime t);

// State bits of a laid-out programme cell. rcfNow comes with one of the others.
enum : int32_t { rcfNow = 2, rcfBooked = 4, rcfFree = 8, rcfPast = 32 };

// One laid-out programme cell.
struct CRowColData {
    int32_t m_nFlags = 0;
    int32_t m_nGuideChannel = 0;  // in the frame's guide data, or in m_arFiltered while filtering
    int32_t m_nGuideProg = 0;     // in that channel's programme list
    int32_t m_nListIndex = 0;     // the row's channel in the shown channel list
    plat::Rect m_rc;              // the cell's outer rectangle, client pixels
};
using CRowCells = std::vector<CRowColData>;

class CEPGView : public plat::Window {
public:
    // The key the grid's picture is handed to the overlay under, and taken off it with.
    static constexpr std::string_view kOsdKey = "EPG";
    // frame: the frame whose guide is shown (null: the application's main frame).
    explicit CEPGView(CMainFrame* frame = nullptr);
    ~CEPGView() override;

    // Creates the window and sets the grid up: back image, hours, row height, highlight
    // colour, the position of m_sChannel / m_tStart and the guide provider with the filter.
    // False when the window cannot be made. A design without the grid's elements or fonts
    // is logged once; the grid is still made and draws what it has.
    bool Create(const plat::CreateParams& params);
    // Drops the picture from the video's overlay (over TV) and the grid's own view panel,
    // then destroys the window.
    bool DestroyWindow();

    // Shows the grid from a channel (its id; empty or unknown: the first) at a start time.
    // Does not repaint.
    void MoveTo(const std::string& channelId, GuideTime start);
    // m_arFiltered anew for the window starting at start: the line-up's channels with only
    // their programmes in view whose filter texts hold m_sFilterValue.
    void BuildFilteredChannels(GuideTime start);
    // The selected cell; null when the selected row has no such cell.
    CRowColData* GetCurCell();
    // Hides the grid when the selected programme airs now.
    void HideOnFlaggedCell();
    // m_sFilterType for "_guide_flt_type_", else empty.
    virtual std::string GetStateValue(std::string_view word);
    // The back image anew at the client size.
    void CreateBackBuffer();
    bool MoveRowUp();
    bool MoveRowDown();
    void ClampColumn();

    // The grid's command words; true when taken.
    virtual bool OnCommand(std::string_view command);
    // The guide's pick lists (the filter type).
    virtual void SetFilter(std::string_view function, std::string_view option);
    // The programme menu of the selected cell; with autoSelect its default entry runs
    // without the menu.
    virtual void ShowProgramMenu(bool autoSelect = false);
    // Hides the grid when the selected cell's programme airs now (the frame's watch word).
    void WatchNow() { HideOnFlaggedCell(); }

    // The frame this grid serves (null when there is none).
    CMainFrame* Frame() const;
    // The channel list the rows show: m_arFiltered while a filter is set, else the frame's
    // current line-up (null without a frame).
    const CChannelTransArray* ShownChannels() const;
    // The guide channel of a shown row: while filtering the filtered channel itself, else the
    // line-up channel's guide entry (joined by map id, else id, ignoring case); null when none.
    const CChannelTrans* RowGuideChannel(int listIndex, int* guideIndex = nullptr) const;
    // Visible rows of the last layout.
    int VisibleRows() const { return m_nRowHeight > 0 ? m_nRowsHeight / m_nRowHeight : 0; }
    // The clock of digit entry, in milliseconds (the suite clock unless a test sets one).
    std::function<int64_t()> m_clock;

    // --- the grid's state ------------------------------------------------------------------
    int32_t m_nTopRow = 0;             // shown-list index of the first visible row
    GuideTime m_tStart = 0;            // start of the view
    plat::Color m_crHighlight = 0;     // time-bar highlight over the selected programme
    plat::Rect m_rcScrollUp, m_rcScrollDown, m_rcScrollLeft, m_rcScrollRight;  // empty: no arrow
    CBitmapDrawList* m_pOsdList = nullptr;  // the live-TV overlay while shown over TV, not owned
    // The font scale the live-TV view asks for over a small picture (its texts drawn at
    // num / den of their size while the grid draws into the overlay).
    int32_t m_nScaleNum = 1, m_nScaleDen = 1;
    std::unique_ptr<_CViewPanel> m_pViewPanel;  // a view of the grid's own; null: the design's "_guide_"
    int32_t m_nHours = 3;              // hours across the grid (m_nViewHours at each MoveTo)
    int32_t m_nChanWidth = 0;          // channel column width
    int32_t m_nViewHours = 4;          // the view's "hours"
    std::string m_sChannel;            // channel id last given to MoveTo
    int32_t m_nChannelIndex = 0;       // its index in the shown list
    int32_t m_nCurRow = 0;             // selected row, from the first visible one
    int32_t m_nCurCol = 0;             // selected cell in the row
    int32_t m_nCurGuideChannel = 0;    // the selected cell's channel (guide data or m_arFiltered)
    int32_t m_nCurGuideProg = 0;       // the selected programme in that channel's list
    int32_t m_nRowHeight = 42;
    int32_t m_nHeaderHeight = 42;
    bool m_bFollowNow = true;          // the selection follows the programme airing now
    int32_t m_nSelX = 0, m_nSelY = 0;  // left and top of the selected cell
    bool m_bTracking = false;          // hover and leave tracking armed
    plat::Point m_ptLast{-1, -1};      // where tracking was last armed
    std::string m_sTyped;              // channel-number digits typed so far
    int32_t m_nRowsHeight = 0;         // height of the rows area
    int32_t m_nGridWidth = 0;          // width used by the grid
    int32_t m_nLeftMargin = 0, m_nTopMargin = 0;  // room for scroll arrows
    bool m_bDontShowPast = false;      // Left stops at the current half hour
    std::vector<CRowCells> m_arRows;   // cells of each visible row (as many rows as fit)
    CChannelTransArray m_arFiltered;   // the filtered channel list
    std::string m_sFilterType = "_guide_flt_genre_";
    std::string m_sFilterName = "Genre";
    std::string m_sFilterValue;        // empty: no filter
    plat::Image m_backBuffer;          // client-sized back image
    CPopMenu* m_pMenu = nullptr;       // the programme menu while open, not owned
    // What the last paint wrote in the time bar: the date corner and the half-hour slots.
    std::string m_sDateText;
    std::vector<std::string> m_arSlotTexts;

    // Where the frame opened the grid from (its view id), kept for going back.
    int m_nFromView = 0;

protected:
    // Message handlers.
    plat::LResult OnKeyDown(uint32_t key);
    void OnKeyUp(uint32_t key);
    void OnTimer(uintptr_t id);
    void OnPaint();
    void OnLButtonDown(plat::Point pt);
    void OnLButtonDblClk(plat::Point pt);
    void OnMouseMove(plat::Point pt);
    void OnMouseHover(plat::Point pt);
    void OnMouseLeave();
    void OnDestroy();
    // Lays the grid out and draws it into dc; rebuilds m_arRows and the selection.
    void DrawGrid(plat::Canvas& dc);

private:
    void Repaint();  // invalidated and drawn at once
    // The selected programme becomes the frame's selected record (and the live-TV details'
    // programme over TV) when it is not that already.
    void PublishSelection(const CChannelData& channel, const CProgData& prog, int index);
    void KeyLeft(int cells, int progs);
    void KeyRight(int cells, int progs);
    // The start moved by delta seconds, with the filter's rebuild and fallback; false when a
    // filtered window there is empty (the start stays).
    bool ShiftStart(GuideTime delta);
    // The cell at a client point in the visible rows selected; false when none is there.
    bool SelectCellAt(plat::Point pt);
    void EndDigitEntry();
    void DropOsd();
    bool ParentIsFrame() const;
    bool OverTV() const;
    void PostToFrame(uint32_t key);
    bool MouseOption(const char* name) const;
    _CViewPanel* ViewPanel() const;
    _CBasicPanelStyle* CurStyle() const;
    // Scroll-arrow repeats: a held button steps every 150 ms on a timer.
    void StartRepeat(int kind);
    void StepRepeat();
    bool RepeatStep();  // one step of the held arrow; false when nothing moved
    // Layout results: the visible window T0..T1 and its width factors.
    GuideTime m_tT0 = 0, m_tT1 = 0;
    CMainFrame* m_pFrame = nullptr;
    int m_nRepeat = 0;               // 0 none, 1 down, 2 up, 3 left, 4 right
    int64_t m_nRepeatLast = 0;       // clock time of the last repeated step
    int64_t m_nDigitDeadline = 0;    // digit entry ends at this clock time
    bool m_bDesignLogged = false;    // a design lacking the grid's parts was logged
    bool m_bInPaint = false;
    bool m_bRepaintAgain = false;    // a selection repair asked for one more paint
    // The programme menu's actions (epgcommands.cpp).
    void RecordOnDevice(const CChanProgData& programme, int device);
    void CancelRecording(const CChanProgData& programme);
    void WatchProgramme(const CChanProgData& programme);
    // The filter value chosen for a filter kind and shown; the kind, value and start go back
    // when no programme matches.
    void ChooseFilter(const std::string& filterType);
    // The grid shows the filter now set; false (the kept filter back) when nothing matches.
    bool ApplyFilter(const std::string& oldType, const std::string& oldValue, const std::string& oldName,
                     GuideTime oldStart);
    void GuideTools();
    // Shows the live-TV view's window when its 200 ms are up.
    std::unique_ptr<plat::Window> m_pWatchTimer;
};
