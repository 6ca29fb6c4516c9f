#pragma once
// The provider of the guide's list pages: the other airings of a programme, the keyword
// search over the guide and the guide of one day filtered by genre, rating, actor or
// director. Its rows are channel-with-programme records built from the frame's guide data
// (every guide channel with its programmes) and its current line-up; a line-up channel is
// joined to the guide by its key (map id, else id), compared ignoring case.
//
// It also answers the guide's commands: the selected programme moved to the neighbouring
// channel or programme, the details page, the filter-value menu, the keyword search and
// the booking of every listed programme.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "providers/dataprovider.h"
#include "records/records.h"
#include "shelltv/serrecording.h"

class CMainFrame;
class CGenSearch;
class _CViewPanel;
struct _CLineIdList;

// The choices of the pick list `function` on a page's menu lines and menu bars (sub-menus
// included); null when no line carries it.
const _CLineIdList* FindPickList(const _CViewPanel* view, std::string_view function);

class CEPGDataProvider : public CDataProvider {
public:
    // The guide modes of the frame's list pages.
    enum : int { kModeDetails = 3, kModeAirings = 4, kModeSearch = 5, kModeFiltered = 6 };
    // Row order (m_nSort).
    enum : int { kSortDate = 1, kSortChannel = 2, kSortTitle = 3, kSortRelevancy = 4 };
    // A search stops as soon as it holds more rows than this.
    static constexpr int kMaxSearchRows = 500;

    // frame: the frame served (null: the application's main window).
    explicit CEPGDataProvider(CMainFrame* frame = nullptr);
    ~CEPGDataProvider() override;

    int GetDataCount(int nList) override;
    // The row at nIndex; null (logged once) for an index outside the rows.
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    _CBasicPanelStyle* GetViewPanel() override;
    // The rows for the frame's guide mode: 4 other airings of the frame's selected
    // programme, 5 the search for m_sSearch, 6 the filtered guide; other modes keep them.
    void InitData() override;
    // Enter on the list's cursor row: the page's select command, else the grid at the
    // row's channel and start.
    bool OnKey(uint32_t nKey, int nList) override;
    // True only when a move to the previous or next channel finds no further channel.
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void OnSearch(std::string_view sText, int nMode) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    CChanProgData* GetProgramRec(int list) override;

    // The rows.
    void BuildAirings(const CChanProgData& selected);
    void BuildFilteredRows();
    void BuildSearchRows(const std::string& text);
    // The rows again for the frame's guide mode after a pick-list or filter change (4 the
    // airings of m_SelProg, 5 the search, else the filtered guide).
    void RebuildForMode();
    // The filter-value menu over the programmes still to come; true when a value was chosen
    // (m_sFilterValue holds it, empty for "@All").
    bool ChooseFilterValue();
    // The filter values of the menu: the distinct filter texts of every programme of the
    // line-up whose end is not before now, sorted.
    std::vector<std::string> GatherFilterValues() const;
    // Books every row that is neither booked already nor past on the first free device of
    // the recording priority list, in one change of the schedule file; the number booked.
    int BookAllRows();

    int m_nSort = kSortDate;
    bool m_bKeywords = false;   // search words anywhere in the title, else its beginning
    std::string m_sSearch;      // the last search text
    CChanProgData m_SelProg;    // the programme whose other airings are listed
    std::string m_sFilterType;  // "_guide_flt_genre_" …
    std::string m_sFilterName;  // the shown name of the filter kind
    std::string m_sFilterValue; // the chosen value; empty: all
    bool m_bAllAirings = false; // the "_guide_sel_play_type_" choice (no effect on the rows)
    GuideTime m_tOrigin = 0;    // start of the filtered guide's 24 hours (the grid sets it)
    int m_nEnterRow = -1;       // the row Enter was pressed on last
    int m_nMode = 0;            // the guide mode of the last InitData
    CChanProgArray m_arRows;  // display records of the guide (CChanProgEx2Rec)
    // The series recording popup ("_guide_series_window_": for the frame's selected programme).
    CSerRecording m_SerRecording;

private:
    CMainFrame* Frame() const;
    // Empties the rows.
    void FreeRows();
    // A row for the channel and programme, its state against ref, placed by m_nSort.
    void AddRow(const CChannelData& channel, const CProgData& prog, GuideTime ref);
    // The guide channel of a line-up channel (its key, ignoring case); null when none.
    const CChannelTrans* GuideChannel(const CChannelData& lineupChannel) const;
    // m_sFilterName from the "_guide_flt_type_" pick list of the current page (unchanged
    // when the page has no such pick list).
    void TakeFilterName();
    bool MoveChannel(int dir);
    void MoveProgramme(int dir);
    void OpenSearchKeyboard();

    CMainFrame* m_pFrame;
    std::unique_ptr<CGenSearch> m_pKeyboard;
    bool m_bBadIndexLogged = false;
};

// A copy of a channel and programme carrying its `tvindo` document: what the guide hands
// the frame as its selected programme.
std::unique_ptr<CChanProgDataEx> MakeGuideSelection(const CChannelData& channel, const CProgData* prog);
