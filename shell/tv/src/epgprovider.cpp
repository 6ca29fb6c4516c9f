/*
 * Fills the rows of the guide's list pages (other airings of a programme, search results, filtered
 * programmes) and moves the frame's selected programme by channel or by time. InitData takes the
 * mode from the frame's view id, sets the sort and the filter, and has a Build method walk the
 * current line-up, look up each channel's guide data and add rows. A pick list, search or filter
 * choice changes the kept state first, then builds the rows again and resets the list window. The
 * order matters because AddRow places a row by the sort in force at that moment. Selections go
 * through SelectProgramme, which replaces both the frame's selected record and the one shown in
 * the details.
 */
#include "shelltv/epgprovider.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"
#include "shelltv/guidefilter.h"
#include "shelltv/guiderecs.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"

// The choices of the pick list `function` on the menu lines of a page (sub-menus included);
// null when no line carries it.
static const _CLineIdList* FindPickListIn(const _CMenuStyle& menu, std::string_view function) {
    // Depth first: a line's own pick list is tested before its sub-menu, and the first match in
    // line order wins. Empty line slots are skipped.
    for (const auto& line : menu.m_lines) {
        if (!line) continue;
        if (line->m_pPickList && line->m_pPickList->m_sFunction == function) return line->m_pPickList.get();
        if (const auto* sub = std::get_if<std::unique_ptr<_CMenuStyle>>(&line->m_pTarget); sub && *sub)
            if (const _CLineIdList* found = FindPickListIn(**sub, function)) return found;
    }
    return nullptr;
}

// The page's main menu is searched before its menu bars. The result points into the view's own
// menu data, so it must not be kept once the view is gone or its menus are replaced.
const _CLineIdList* FindPickList(const _CViewPanel* view, std::string_view function) {
    if (!view) return nullptr;
    if (const _CLineIdList* l = FindPickListIn(view->m_menu, function)) return l;
    for (const auto& bar : view->m_menuBars)
        if (bar)
            if (const _CLineIdList* l = FindPickListIn(*bar, function)) return l;
    return nullptr;
}

namespace {

constexpr std::string_view kFilterTypeList = "_guide_flt_type_";

std::unique_ptr<_CDataRec> MakeRowRecord(const CChanProgData& row, CMainFrame* frame) {
    return std::make_unique<CChanProgEx2Rec>(row, frame);
}

// Both ends count. At 20:30 a programme of 20:00 to 20:30 and the one starting at 20:30 both air,
// and a caller that takes the first match gets whichever stands first in the list.
bool AirsAt(const CProgData& p, GuideTime t) { return p.m_start <= t && p.m_end >= t; }

// The text of the choice with that id (exact); null when the list has none.
const std::string* ChoiceText(const _CLineIdList& list, std::string_view id) {
    for (const _CLineId& c : list.m_ids)
        if (c.m_sId == id) return &c.m_sText;
    return nullptr;
}

// The channel list the guide grid shows and its filter value: its filtered channels while
// a filter value is set, else the frame's current line-up.
const CChannelTransArray* ShownChannels(CMainFrame& f, std::string& filterValue) {
    // Also hands the filter value back to the caller. A value that is not empty implies that the
    // grid exists, which is why the next line uses m_pEPGView without a test. The list returned
    // may be null when the frame has no line-up.
    filterValue = f.m_pEPGView ? f.m_pEPGView->m_sFilterValue : std::string();
    return filterValue.empty() ? f.m_pCurChannels : &f.m_pEPGView->m_arFiltered;
}

void ResetListWindow(CMainFrame& f) {
    if (f.m_pViewList && f.m_pViewList->exists()) f.m_pViewList->ResetView();
}

void RepaintMainView(CMainFrame& f) {
    if (f.m_pMenuWnd && f.m_pMenuWnd->exists()) f.m_pMenuWnd->invalidate();
}

// The guide's new selected programme: the frame keeps it, and its details windows show it
// (a row as the list shows it; a programme with its `tvindo` document through that).
void SelectProgramme(CMainFrame& f, std::unique_ptr<CChanProgData> sel) {
    // The shown record is built while sel still holds the programme; the move into the frame below
    // leaves sel empty, so the two steps cannot change places.
    std::unique_ptr<_CDataRec> shown;
    if (auto* ex = dynamic_cast<CChanProgDataEx*>(sel.get()); ex && ex->m_pDoc) {
        auto rec = std::make_unique<CChanProgExRec>(*ex, &f);
        rec->m_pDoc = ex->m_pDoc;
        shown = std::move(rec);
    } else {
        shown = MakeRowRecord(*sel, &f);
    }
    f.m_pSelectedRecord = std::move(sel);
    // release gives up ownership here: the shown record is the frame's from this call on.
    f.SetSelectedRecord(shown.release());
}

}  // namespace

// With a null prog the selection holds the channel and a programme left at its defaults, which is
// how a channel without a matching programme is selected. The document is written last, from the
// channel and programme already filled in.
std::unique_ptr<CChanProgDataEx> MakeGuideSelection(const CChannelData& channel, const CProgData* prog) {
    auto rec = std::make_unique<CChanProgDataEx>();
    rec->m_Channel = channel;
    if (prog) rec->m_Prog.Assign(*prog);
    rec->m_pDoc = std::make_shared<plat::xml::Document>();
    rec->m_Channel.WriteXml(*rec->m_pDoc);
    rec->m_Prog.WriteXml(*rec->m_pDoc);
    return rec;
}

CEPGDataProvider::CEPGDataProvider(CMainFrame* frame) : m_SerRecording(frame), m_pFrame(frame) {}

// A keyboard window still open is destroyed here, while the provider it was opened for still
// exists.
CEPGDataProvider::~CEPGDataProvider() {
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
}

CMainFrame* CEPGDataProvider::Frame() const { return GuideRecFrame(m_pFrame); }

// --- rows -----------------------------------------------------------------------------------------

int CEPGDataProvider::GetDataCount(int) { return static_cast<int>(m_arRows.size()); }

// The record stays owned by m_arRows, so the pointer is good until the rows are freed or built
// again. A bad index gives null and is logged once, as a list that keeps asking would otherwise
// fill the log.
_CDataRec* CEPGDataProvider::GetDataRec(int nIndex, int) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_arRows.size())) {
        if (!m_bBadIndexLogged)
            if (CMainFrame* f = Frame())
                f->LogMessage(plat::strprintf("Guide list: no row %d of %zu", nIndex, m_arRows.size()));
        m_bBadIndexLogged = true;
        return nullptr;
    }
    return dynamic_cast<CChanProgEx2Rec*>(m_arRows[static_cast<size_t>(nIndex)].get());
}

// Ignores its argument and goes by the cursor of the frame's list window; null when there is no
// such window or the cursor is outside the rows.
CChanProgData* CEPGDataProvider::GetProgramRec(int) {
    CMainFrame* f = Frame();
    if (!f || !f->m_pViewList) return nullptr;
    const int i = f->m_pViewList->m_nCurIndex;
    if (i < 0 || i >= static_cast<int>(m_arRows.size())) return nullptr;
    return m_arRows[static_cast<size_t>(i)].get();
}

_CBasicPanelStyle* CEPGDataProvider::GetViewPanel() { return CurrentViewMainPanel(); }

void CEPGDataProvider::FreeRows() { m_arRows.FreeAll(); }

// Makes the row as a copy of channel and programme and puts it in its place. The binary search
// relies on the rows already being in the order of m_nSort, so a change of sort needs the rows
// freed and built again, as ChangePickList does through RebuildForMode.
void CEPGDataProvider::AddRow(const CChannelData& channel, const CProgData& prog, GuideTime ref) {
    auto row = std::make_unique<CChanProgEx2Rec>();
    row->m_pFrame = Frame();
    row->m_Channel = channel;
    row->m_Prog.Assign(prog);
    // The status tells whether the programme airs at ref: the present time for airings and search
    // results, m_tOrigin for filtered rows.
    row->m_nStatus = AirsAt(prog, ref) ? 1 : 0;
    auto at = m_arRows.end();
    // Dates and channel numbers keep the rows in order, so the place is the first row that
    // sorts after the new one; equal rows keep their arrival order.
    if (m_nSort == kSortDate) {
        // With rows starting at 100, 200 and 300, a new row starting at 200 goes before the 300
        // one, behind the 200 one that came earlier.
        at = std::upper_bound(m_arRows.begin(), m_arRows.end(), prog.m_start,
                              [](GuideTime t, const auto& r) { return t < r->m_Prog.m_start; });
    } else if (m_nSort == kSortChannel) {
        at = std::upper_bound(m_arRows.begin(), m_arRows.end(), channel.m_nNumber,
                              [](int n, const auto& r) { return n < r->m_Channel.m_nNumber; });
    }
    m_arRows.insert(at, std::move(row));
}

// Goes from a line-up channel to the guide channel whose id equals its guide key, ignoring case.
// The result belongs to the frame's guide data; null means the guide has nothing for the channel,
// and the Build methods then pass over it.
const CChannelTrans* CEPGDataProvider::GuideChannel(const CChannelData& lineupChannel) const {
    CMainFrame* f = Frame();
    if (!f) return nullptr;
    const std::string& key = lineupChannel.GuideKey();
    for (const auto& g : f->m_arGuideChannels)
        if (plat::iequals(g->m_Channel.m_sId, key)) return g.get();
    return nullptr;
}

void CEPGDataProvider::BuildAirings(const CChanProgData& selected) {
    // The rows go before `selected` is read, so the caller must not pass a row of this list;
    // InitData and RebuildForMode pass the separate copy m_SelProg.
    FreeRows();
    CMainFrame* f = Frame();
    if (!f || !f->m_pCurChannels) return;
    const GuideTime now = GuideNow();
    for (const auto& c : *f->m_pCurChannels) {
        const CChannelTrans* g = GuideChannel(c->m_Channel);
        if (!g) continue;
        const bool selectedChannel = g->m_Channel.m_sId == selected.m_Channel.m_sId;
        for (const auto& p : g->m_arProgs) {
            // Titles must be equal to the letter, case included. A programme already running is
            // kept, as the test is on its end and not on its start.
            if (p->m_end < now || p->m_sProgName != selected.m_Prog.m_sProgName) continue;
            // The selected airing itself is left out; the same title at another time on that
            // channel, or at the same time on another one, stays.
            if (selectedChannel && p->m_start == selected.m_Prog.m_start) continue;
            AddRow(g->m_Channel, *p, now);
        }
    }
}

void CEPGDataProvider::BuildFilteredRows() {
    FreeRows();
    CMainFrame* f = Frame();
    if (!f || !f->m_pCurChannels) return;
    const CGuideFilter filter(m_sFilterType, m_sFilterValue);
    // The window is the 24 hours (86400 seconds) from m_tOrigin, which is not set here: the grid's
    // ChooseFilter sets it to the present before it asks for a value.
    const GuideTime w0 = m_tOrigin, w1 = m_tOrigin + 86400;
    for (const auto& c : *f->m_pCurChannels) {
        const CChannelTrans* g = GuideChannel(c->m_Channel);
        if (!g) continue;
        // The later start must lie before the earlier end, so touching the window is not enough.
        // With m_tOrigin at 1000000, a programme from 999000 to 1000000 gives 1000000 < 1000000
        // and is left out, while one ending at 1000060 is listed.
        for (const auto& p : g->m_arProgs)
            if (std::max(p->m_start, w0) < std::min(p->m_end, w1) && filter.Passes(*p))
                AddRow(g->m_Channel, *p, m_tOrigin);
    }
}

void CEPGDataProvider::BuildSearchRows(const std::string& text) {
    const CGuideFilter filter(m_sFilterType, m_sFilterValue);
    const std::string search = plat::trim(plat::toUpper(text));
    const std::vector<std::string> words = SplitSearchWords(search);
    FreeRows();
    CMainFrame* f = Frame();
    if (!f || !f->m_pCurChannels) return;
    const GuideTime now = GuideNow();
    // rfind from position 0 tests for a prefix. Without m_bKeywords the whole search text must
    // begin the title; with it, one title word beginning with one search word is enough. For the
    // words STAR and WA, "Water World" passes by WATER in keyword mode but fails in the other.
    auto matches = [&](const CProgData& p) {
        const std::string title = plat::toUpper(p.m_sProgName);
        if (!m_bKeywords) return title.rfind(search, 0) == 0;
        if (search.empty()) return true;
        for (const std::string& t : SplitSearchWords(title))
            for (const std::string& w : words)
                if (t.rfind(w, 0) == 0) return true;
        return false;
    };
    for (const auto& c : *f->m_pCurChannels) {
        const CChannelTrans* g = GuideChannel(c->m_Channel);
        if (!g) continue;
        for (const auto& p : g->m_arProgs) {
            if (p->m_end < now || !matches(*p) || !filter.Passes(*p)) continue;
            AddRow(g->m_Channel, *p, now);
            // The cap ends the whole build and not just this channel, so channels late in the
            // line-up may add no rows to a broad search.
            if (static_cast<int>(m_arRows.size()) > kMaxSearchRows) return;
        }
    }
}

// Takes the name from the current page's pick list. When the page has no such list the old name
// stays; when the list lacks the type, the type itself serves as the name.
void CEPGDataProvider::TakeFilterName() {
    CMainFrame* f = Frame();
    const _CLineIdList* list = f ? FindPickList(f->m_pCurrentView, kFilterTypeList) : nullptr;
    if (!list) return;
    const std::string* text = ChoiceText(*list, m_sFilterType);
    m_sFilterName = text ? *text : m_sFilterType;
}

void CEPGDataProvider::InitData() {
    // The row kept from the last Enter belongs to the old list. At -1 the grid's programme menu
    // offers no stepping through airings or results until Enter is pressed on a row again.
    m_nEnterRow = -1;
    CMainFrame* f = Frame();
    if (!f) return;
    switch (f->m_nViewId) {
    case kModeAirings:
        m_nMode = kModeAirings;
        m_bAllAirings = true;
        m_nSort = kSortDate;
        m_SelProg = CChanProgData();
        if (!f->m_pSelectedRecord) {
            // Nothing selected: no airings to list.
            FreeRows();
            return;
        }
        // A copy is kept because moving the list cursor replaces the frame's selected record
        // (OnSelChanged). Later rebuilds thus still list the airings of the programme the page was
        // opened for.
        m_SelProg.Assign(*f->m_pSelectedRecord);
        BuildAirings(m_SelProg);
        break;
    case kModeSearch:
        m_nSort = kSortRelevancy;
        m_bAllAirings = true;
        m_nMode = kModeSearch;
        FreeRows();
        // Opening the search page drops the value filter, so the results depend on the search text
        // alone. The last text in m_sSearch is kept and searched again.
        m_sFilterType = kGuideFilterGenre;
        m_sFilterValue.clear();
        TakeFilterName();
        BuildSearchRows(m_sSearch);
        break;
    case kModeFiltered:
        m_nMode = kModeFiltered;
        // Unlike the search page, this one keeps the filter type and value chosen before.
        m_nSort = kSortDate;
        FreeRows();
        TakeFilterName();
        BuildFilteredRows();
        break;
    default:
        break;
    }
}

// Goes by the frame's present view and not by m_nMode. Views other than airings and search, or no
// frame at all, get the filtered rows.
void CEPGDataProvider::RebuildForMode() {
    CMainFrame* f = Frame();
    const int mode = f ? f->m_nViewId : 0;
    if (mode == kModeAirings) BuildAirings(m_SelProg);
    else if (mode == kModeSearch) BuildSearchRows(m_sSearch);
    else BuildFilteredRows();
}

// --- keys, selection, search and pick lists ----------------------------------------------------------

bool CEPGDataProvider::OnKey(uint32_t nKey, int) {
    if (nKey != plat::VK_RETURN) return false;
    try {
        CMainFrame* f = Frame();
        if (!f || !f->m_pViewList) return false;
        const int cursor = f->m_pViewList->m_nCurIndex;
        if (cursor == -1) return false;
        // The grid's menu steps from this row with its previous and next entries, so it is stored
        // before the guide opens.
        m_nEnterRow = cursor;
        _CDataRec* rec = GetDataRec(cursor, -1);
        if (!rec) return false;
        _CViewPanel* page = f->m_pCurrentView;
        if (!page) return false;
        // at() throws for a panel number out of range, a negative one included since the cast
        // makes it huge; the handler below then reports the key as not handled.
        const _CBasicPanelStyle& style = page->m_mainPanels.at(static_cast<size_t>(page->m_nMainPanel));
        // A page with its own select command runs that in place of opening the guide at the row.
        // The key counts as handled even when the frame has no command runner.
        if (!style.m_sOnSelect.empty()) {
            if (f->m_runElementCommand) f->m_runElementCommand(style.m_sOnSelect, cursor, rec);
            return true;
        }
        const CChanProgDataEx2& row = *m_arRows[static_cast<size_t>(cursor)];
        // Id and start are copied so that the pointers passed on do not reach into a row.
        const std::string channel = row.m_Channel.m_sId;
        const int64_t start = row.m_Prog.m_start;
        f->InitGuideView(&channel, &start, {});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CEPGDataProvider::OnSelChanged(int nIndex, int) {
    CMainFrame* f = Frame();
    // The range test relies on the ids from kModeDetails to kModeFiltered being in sequence. In
    // other views the cursor leaves the selected programme alone.
    if (!f || f->m_nViewId < kModeDetails || f->m_nViewId > kModeFiltered) return true;
    if (nIndex < 0 || nIndex >= static_cast<int>(m_arRows.size())) {
        GetDataRec(nIndex, -1);  // logs the miss once
        return true;
    }
    // The selection is a copy of its own, so it outlives the rows when they are freed. Being a
    // plain CChanProgData without a document, it is shown by SelectProgramme as a list row.
    auto sel = std::make_unique<CChanProgData>();
    sel->Assign(*m_arRows[static_cast<size_t>(nIndex)]);
    SelectProgramme(*f, std::move(sel));
    RepaintMainView(*f);
    return true;
}

// Mode 0 changes nothing. Otherwise the text is searched at once and then kept, so that a new sort
// or filter can repeat the same search.
void CEPGDataProvider::OnSearch(std::string_view sText, int nMode) {
    if (nMode == 0) return;
    const std::string text(sText);
    BuildSearchRows(text);
    if (CMainFrame* f = Frame()) ResetListWindow(*f);
    m_sSearch = text;
}

void CEPGDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    bool repaintFrame = true;
    // This choice redraws the list window alone; the other two repaint the frame as well. An
    // unknown function returns before the rebuild.
    if (sFunc == "_guide_sel_play_type_") {
        m_bAllAirings = sID == "_all_";
        repaintFrame = false;
    } else if (sFunc == kFilterTypeList) {
        m_sFilterType = std::string(sID);
        CMainFrame* f = Frame();
        const _CLineIdList* list = f ? FindPickList(f->m_pCurrentView, kFilterTypeList) : nullptr;
        const std::string* text = list ? ChoiceText(*list, sID) : nullptr;
        m_sFilterName = text ? *text : m_sFilterType;
        // A value belongs to its kind: a genre left in place would be matched against actors, for
        // example. Cleared, the rebuild below starts without one.
        m_sFilterValue.clear();
    } else if (sFunc == "_guide_res_sort_type_") {
        if (sID == "_date_") m_nSort = kSortDate;
        else if (sID == "_channel_") m_nSort = kSortChannel;
        else if (sID == "_title_") m_nSort = kSortTitle;
        else if (sID == "_relevancy_") m_nSort = kSortRelevancy;
    } else {
        return;
    }
    RebuildForMode();
    CMainFrame* f = Frame();
    if (!f) return;
    ResetListWindow(*f);
    if (repaintFrame && f->exists()) f->invalidate();
}

// The counterpart of ChangePickList: gives the id of the choice in force for the same three
// functions, and an empty string for others.
std::string CEPGDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc == "_guide_sel_play_type_") return m_bAllAirings ? "_all_" : "_now_";
    if (sFunc == kFilterTypeList) return m_sFilterType;
    if (sFunc == "_guide_res_sort_type_") {
        switch (m_nSort) {
        case kSortDate: return "_date_";
        case kSortChannel: return "_channel_";
        case kSortTitle: return "_title_";
        case kSortRelevancy: return "_relevancy_";
        default: return {};
        }
    }
    return {};
}

std::string CEPGDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    std::string out = plat::replaceAll(sText, "[%filter_name%]", m_sFilterName);
    // The value is worked out after this test, so text without the placeholder costs no
    // translation. With the name "Genre" and the value "Comedy", "[%filter_name%]:
    // [%filter_value%]" becomes "Genre: Comedy"; an empty value reads as the word for all.
    if (out.find("[%filter_value%]") == std::string::npos) return out;
    std::string value = m_sFilterValue;
    if (value.empty()) {
        CMainFrame* f = Frame();
        value = f ? f->Translate("@All") : std::string("All");
    }
    return plat::replaceAll(out, "[%filter_value%]", value);
}

// --- commands ---------------------------------------------------------------------------------------

bool CEPGDataProvider::OnCommand(std::string_view sCommand, int) {
    // The result does not tell whether a command was known or carried out. True can come from the
    // channel commands alone, when MoveChannel finds no place to go; the others return false even
    // after doing their work.
    CMainFrame* f = Frame();
    if (!f) return false;
    if (sCommand == "_guide_prev_chan_" || sCommand == "_guide_next_chan_")
        return MoveChannel(sCommand == "_guide_next_chan_" ? 1 : -1);
    if (sCommand == "_guide_prev_prog_" || sCommand == "_guide_next_prog_") {
        MoveProgramme(sCommand == "_guide_next_prog_" ? 1 : -1);
        return false;
    }
    if (plat::iequals(sCommand, "_guide_details_")) {
        f->InitGuideView("_guide_details_");
        return false;
    }
    if (plat::iequals(sCommand, "_guide_filter_val_")) {
        if (ChooseFilterValue()) {
            RebuildForMode();
            ResetListWindow(*f);
            if (f->m_pEPGView && f->m_pEPGView->exists()) {
                f->m_pEPGView->invalidate();
                f->m_pEPGView->update();
            }
        }
        return false;
    }
    if (sCommand == "_guide_search_now_") {
        // Set before InitData, which on the search page builds the rows with it.
        m_bKeywords = true;
        InitData();
        OpenSearchKeyboard();
        return false;
    }
    if (sCommand == "_guide_rec_all_") {
        BookAllRows();
        return false;
    }
    if (sCommand == "_guide_series_window_") {
        if (!f->m_pSelectedRecord) f->LogMessage("Series recording: no programme is selected");
        else if (!m_SerRecording.Open(*f, *f->m_pSelectedRecord)) f->LogMessage("The series recording window could not be made");
        return false;
    }
    return false;
}

void CEPGDataProvider::OpenSearchKeyboard() {
    CMainFrame* f = Frame();
    if (!f) return;
    // One keyboard at a time: an open window is destroyed before its object is replaced. If the
    // new window cannot be made, the object stays without one until the next opening.
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_unique<CGenSearch>("@Search by Keyword", m_sSearch.c_str(), 0);
    plat::Window* over = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? static_cast<plat::Window*>(f->m_pMenuWnd.get())
                                                                   : static_cast<plat::Window*>(f);
    if (!over->exists() || !m_pKeyboard->CreateEx(0, over->windowRect(), f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
}

// Collects from the line-up's programmes that have not ended, so the menu does not offer a value
// found solely in past ones.
std::vector<std::string> CEPGDataProvider::GatherFilterValues() const {
    std::vector<std::string> values;
    CMainFrame* f = Frame();
    if (!f || !f->m_pCurChannels) return values;
    const GuideTime now = GuideNow();
    for (const auto& c : *f->m_pCurChannels) {
        const CChannelTrans* g = GuideChannel(c->m_Channel);
        if (!g) continue;
        for (const auto& p : g->m_arProgs)
            if (p->m_end >= now) AddFilterTexts(values, *p, m_sFilterType);
    }
    return values;
}

// Lets the user pick a value of the current m_sFilterType and stores it. It does not rebuild the
// rows: on true that is left to the caller, and on false the old value still stands.
bool CEPGDataProvider::ChooseFilterValue() {
    CMainFrame* f = Frame();
    if (!f) return false;
    const bool busy = m_sFilterType == kGuideFilterActor || m_sFilterType == kGuideFilterDirector;
    if (busy) f->ShowBusyAnimation(false, 0);
    const std::vector<std::string> values = GatherFilterValues();
    if (busy) f->HideBusyAnimation();

    const std::string title = "Select " + m_sFilterName;
    CPopMenu menu(f->m_pListWnd ? f->m_pListWnd->handle() : f->handle(), f->FindPanelStyle("popMenu"), true,
                  title.c_str());
    menu.AddItem(0, "@All");
    int current = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // Entry 0 is "All", so value i has the id i + 1. For Comedy and Drama with Drama in force,
        // current becomes 2, and choosing 2 reads values[1]. A current of 0 means no match yet and
        // selects "All".
        menu.AddItem(static_cast<int>(i) + 1, values[i]);
        if (current == 0 && values[i] == m_sFilterValue) current = static_cast<int>(i) + 1;
    }
    menu.SelectById(current);
    const int chosen = f->RunPopMenu(menu);
    // A closed menu gives a negative choice, which must not be taken for 0, as that would clear
    // the filter.
    if (chosen < 0 || chosen > static_cast<int>(values.size())) return false;
    m_sFilterValue = chosen == 0 ? std::string() : values[static_cast<size_t>(chosen - 1)];
    return true;
}

// --- the selected programme moved ----------------------------------------------------------------------

bool CEPGDataProvider::MoveChannel(int dir) {
    CMainFrame* f = Frame();
    if (!f || !f->m_pSelectedRecord) return false;
    const CChanProgData sel = [&] {
        CChanProgData c;
        c.Assign(*f->m_pSelectedRecord);
        return c;
    }();
    std::string filterValue;
    const CChannelTransArray* list = ShownChannels(*f, filterValue);
    if (!list) return true;
    // The selection carries a guide channel's record after a move: a line-up channel whose
    // key is that id is its place when no line-up channel has the id itself.
    auto find = [&](auto&& same) {
        for (size_t i = 0; i < list->size(); ++i)
            if (same((*list)[i]->m_Channel)) return static_cast<int>(i);
        return -1;
    };
    // The channel's own id is tried on the whole list before the guide key, so a key shared with
    // an earlier channel cannot win over the exact one.
    int pos = find([&](const CChannelData& c) { return c.m_sId == sel.m_Channel.m_sId; });
    if (pos < 0) pos = find([&](const CChannelData& c) { return c.GuideKey() == sel.m_Channel.m_sId; });
    if (pos < 0) return true;
    const GuideTime now = GuideNow();
    // Decides how the programme on the new channel is found: a selection on air now moves to what
    // is on now, another to what airs at the middle of its own time.
    const bool airsNow = AirsAt(sel.m_Prog, now);
    for (;;) {
        pos += dir;
        if (pos < 0 || pos >= static_cast<int>(list->size())) return true;
        const CChannelTrans& shown = *(*list)[static_cast<size_t>(pos)];
        // The guide's entry for the channel is preferred; the list's own entry stands in when the
        // guide has none with its key.
        const CChannelTrans* candidate = &shown;
        for (const auto& g : f->m_arGuideChannels)
            if (g->m_Channel.m_sId == shown.m_Channel.GuideKey()) {
                candidate = g.get();
                break;
            }
        const CProgDataArray& progs = candidate->m_arProgs;
        const CProgData* found = nullptr;
        if (airsNow) {
            for (const auto& p : progs)
                if (AirsAt(*p, now)) {
                    found = p.get();
                    break;
                }
            if (!found) {
                // Without a filter a channel with nothing on now is passed over and the loop tries
                // the next in the same direction. With a filter the channel's first programme is
                // taken instead.
                if (sel.m_Prog.m_start != 0 && filterValue.empty()) continue;  // skipped
                if (!filterValue.empty() && !progs.empty()) found = progs.front().get();
            }
        } else {
            // The middle in whole minutes. For 20:00 to 20:45 that is 45 minutes, 45 / 2 = 22, so
            // the target is 20:22. The start itself would also match the programme just ending, as
            // AirsAt counts both ends.
            const GuideTime minutes = (sel.m_Prog.m_end - sel.m_Prog.m_start) / 60;
            const GuideTime target = sel.m_Prog.m_start + minutes / 2 * 60;
            for (const auto& p : progs)
                if (AirsAt(*p, target)) {
                    found = p.get();
                    break;
                }
            if (!found && !filterValue.empty() && !progs.empty()) found = progs.front().get();
        }
        // found may still be null here, and the channel is then selected with an empty programme.
        SelectProgramme(*f, MakeGuideSelection(candidate->m_Channel, found));
        if (f->exists()) f->update();
        RepaintMainView(*f);
        return false;
    }
}

void CEPGDataProvider::MoveProgramme(int dir) {
    CMainFrame* f = Frame();
    if (!f || !f->m_pSelectedRecord) return;
    CChanProgData& sel = *f->m_pSelectedRecord;
    const std::string key = sel.m_Channel.GuideKey();
    std::string filterValue;
    const CChannelTransArray* shown = ShownChannels(*f, filterValue);
    // Unfiltered, the channel is looked up in the whole guide and not in the line-up, since the
    // key is a guide channel's id.
    const CChannelTransArray* list = filterValue.empty() ? &f->m_arGuideChannels : shown;
    if (!list) return;
    const CChannelTrans* channel = nullptr;
    for (const auto& c : *list)
        if (c->m_Channel.m_sId == key) {
            channel = c.get();
            break;
        }
    if (!channel) return;
    const CProgDataArray& progs = channel->m_arProgs;
    // The position is found anew by start time, as the kept index may come from another list, such
    // as the filtered one. Without a match the kept index is used as it is.
    for (size_t i = 0; i < progs.size(); ++i)
        if (progs[i]->m_start == sel.m_Prog.m_start) {
            sel.m_Prog.m_nIndex = static_cast<int>(i);
            break;
        }
    // The kept index may be -1 (no match ever): the next programme is then the first.
    const int at = sel.m_Prog.m_nIndex + dir;
    if (dir < 0 && sel.m_Prog.m_nIndex <= 0) return;
    if (at < 0 || at >= static_cast<int>(progs.size())) return;
    // The index is set on a copy, so the guide's own record stays unchanged.
    CProgData prog;
    prog.Assign(*progs[static_cast<size_t>(at)]);
    prog.m_nIndex = at;
    // sel refers to the record that SelectProgramme replaces. The new selection is made from it
    // before the call, and sel must not be used afterwards.
    SelectProgramme(*f, MakeGuideSelection(sel.m_Channel, &prog));
    if (f->exists()) f->update();
    RepaintMainView(*f);
}

// --- booking every row ------------------------------------------------------------------------------------

int CEPGDataProvider::BookAllRows() {
    CMainFrame* f = Frame();
    if (!f) return 0;
    plat::WaitCursor wait;
    const bool client = f->m_pTVView && f->m_pTVView->m_bClientMode;
    std::vector<CRecItem> bookings;
    for (int i = 0; i < GetDataCount(-1); ++i) {
        if (!GetDataRec(i, -1)) continue;
        const CChanProgDataEx2& row = *m_arRows[static_cast<size_t>(i)];
        // The booking names the line-up channel the row was found through: its id, map id and
        // number are what the recording service tunes and matches by (the row shows the
        // guide's channel). The guide's channel itself when no line-up channel has its key.
        CChanProgData source;
        // The row is copied because its channel is replaced below, while the list goes on showing
        // the guide's channel.
        source.Assign(row);
        if (f->m_pCurChannels)
            for (const auto& c : *f->m_pCurChannels)
                if (plat::iequals(c->m_Channel.GuideKey(), row.m_Channel.m_sId)) {
                    source.m_Channel = c->m_Channel;
                    break;
                }
        int state = 0;
        f->GetProgramState(source.m_Channel.GuideKey(), row.m_Prog, state);
        if (state & 4) continue;  // booked already
        if (state == 32) continue;  // over
        int device = -1;
        // The slots are tried in the order of m_arTunerOrder, up to a -1. With slots 1 and 0 both
        // free, the first of three rows at the same hour takes 1, the second 0, and the third
        // finds none.
        for (int slot : f->m_arTunerOrder) {
            if (slot == -1) break;
            if (f->IsRecordingSlotFree(row.m_Prog.m_start, row.m_Prog.m_end, slot)) {
                device = slot;
                break;
            }
        }
        // A row without a free device is passed over without a message and the rest go on; the
        // count returned shows how many were booked.
        if (device < 0 || device >= static_cast<int>(f->m_arTunerSchedules.size())) continue;
        CRecItem item = f->MakeBooking(source, device);
        // The frame's list holds it at once, so the next rows see the device taken.
        InsertByStart(f->m_arTunerSchedules[static_cast<size_t>(device)], item);
        ++f->m_nScheduleChanges;
        if (f->HasEventActions(2, 106)) f->FireTVEvent(106, source);
        // A client sends each booking to the server as it is made. Otherwise they are collected
        // and handed to BookProgrammes together after the loop.
        if (client) f->m_pTVView->SendBooking(device, item.m_sChannelID, item.m_start);
        // The item is moved away here, so this has to come after its last use in SendBooking.
        bookings.push_back(std::move(item));
    }
    if (bookings.empty()) return 0;
    if (!client) {
        f->BookProgrammes(bookings);
        if (f->m_pTVView && f->m_pTVView->m_bServerMode) f->m_pTVView->NotifyAll();
    }
    if (f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->invalidate();
    return static_cast<int>(bookings.size());
}
