#pragma once
// The recorded-TV list: the recordings found in the recording folder or in the recorded-TV
// catalogues, each with what its information file tells, kept sorted and filtered by genre,
// rating, actor, director or production year; the letter jump, Enter (play), the title
// search and the selection that feeds the details windows.
//
// Scans list the folders with plat::listFolder and descend into every sub-folder; each
// folder (device, inode) is entered once, so a link that leads back up ends. A recording's
// size is kept whole; its KB value saturates at INT32_MAX.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "media/seldata.h"
#include "plat/ui/window.h"
#include "providers/dataprovider.h"

class CMainFrame;

// A recorded-TV category of the settings and the catalogue of its name.
struct CTVCat {
    int m_nCatalog = -1;  // index in the recorded-TV catalogue module; -1: none of that name
    std::string m_sName;
    std::string m_sPath;  // that catalogue's path (may hold several folders joined by ";")
};

class CRecListDataProvider : public CDataProvider {
public:
    // frame: the frame served (null: the application's main frame).
    explicit CRecListDataProvider(CMainFrame* frame = nullptr);
    ~CRecListDataProvider() override;

    // --- list access -------------------------------------------------------------------------
    int GetDataCount(int nList) override;
    // The i-th shown recording; null outside the shown list.
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    // The current view's main panel draws the rows.
    _CBasicPanelStyle* GetViewPanel() override;
    // Scans again: the catalogue of the categories (or the recording folder), filtered.
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void OnSearch(std::string_view sText, int nMode) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    // Sorts the recordings again (0 title, 1 date newest first, 2 size, 3 channel) and keeps
    // the cursor on the recording it was on.
    void SortBy(int key) override;

    // The shown recording at i; null outside.
    CSelData* ShownAt(int i) const;
    // The shown recording at the list window's cursor; null when none.
    CSelData* Current() const;

    // Adds the recordings under folder (any depth) to list in the frame's sort order; with
    // bReadInfo each one's information file is read.
    void ScanFolder(CSelListData& list, bool bReadInfo, const std::string& folder);
    // Rebuilds the shown list from the full one and the filter.
    void ApplyFilter();
    // A recording's values for the filter types.
    static void CollectRatings(const CSelData& rec, std::vector<std::string>& out);
    static void CollectYears(const CSelData& rec, std::vector<std::string>& out);
    static void CollectActors(const CSelData& rec, std::vector<std::string>& out);
    static void CollectDirectors(const CSelData& rec, std::vector<std::string>& out);
    // The text cut at "_-,.:; " into trimmed, non-empty words.
    static void SplitSearchWords(std::string_view text, std::vector<std::string>& out);

    // The TV view's information panel for the recording that plays, drawn over the player's
    // video. info: the player's record {source width, source height, destination x, y,
    // width, height, video window}. 0 when the design has no "_tvview_" view (nothing is
    // drawn), else 1. A "_tvview_" without panels, or whose first panel has no child panel,
    // throws std::invalid_argument.
    int ShowInfoOverVideo(const int32_t* info);

    // The frame's sort of the list (key and direction), which every scan uses.
    int SortKey() const;
    bool SortAscending() const;

    // --- data ---------------------------------------------------------------------------------
    bool m_bSearchMode = false;    // the keyboard's text finds a title
    bool m_bPasswordMode = false;  // the keyboard's text is the catalogue password
    CSelListData m_arAll;          // every recording of the last scan, in sort order
    std::string m_sRecordingFolder;  // the folder of the last scan without catalogue
    std::string m_sFilterType = "_reclist_flt_genre_";
    std::string m_sFilterName = "Genre";
    std::string m_sFilterValue;    // empty: every recording
    std::vector<CSelData*> m_arShown;  // the rows: pointers into m_arAll, in its order
    int m_nCatalog = -1;           // the current recorded-TV catalogue; -1: none chosen
    std::string m_sCatalogName;
    int m_nCatalogFlags = 0;       // 2: display mode Art
    std::string m_sPassword;       // the catalogue password entered
    std::vector<CTVCat> m_arCategories;

protected:
    CMainFrame* Frame() const;
    // Moves the list window's cursor onto shown index i (the letter jump's placement).
    void JumpTo(int i);
    // The letter jump and the title search: the first shown record after the cursor (wrapping)
    // that matches; -1 when none.
    int FindFrom(int start, const std::function<bool(const CSelData&)>& match) const;
    // The title edit: the typed text into the current recording's information file.
    void EditTitle(std::string_view sText);

    CMainFrame* m_pFrame;

    // --- commands and tools (reclisttools.cpp) ---------------------------------------------------
public:
    // The list's command words (compared without case): "_reclist_catalog_",
    // "_reclist_tools_", "_reclist_filter_val_", "_reclist_genre_", "_reclist_search_",
    // "_reclist_delete_"; any other word does nothing. False when a command failed.
    bool OnCommand(std::string_view sCommand, int nParam) override;
    // Deletes the shown recording at nIndex with its companion files and the sub-folder it
    // leaves empty, after the question unless bNoQuestion; the TV event 105 is raised first and
    // an action that takes it over keeps the recording. True when it was deleted.
    bool DeleteRecording(int nIndex, bool bNoQuestion);
    // Copies the shown recording at nIndex into a movie catalogue the user chooses.
    void CopyToMovies(int nIndex);
    // The folders the last scan started from (the current catalogue's, else the recording
    // folder): a deletion removes emptied sub-folders below them, never one of them.
    std::vector<std::string> ScannedRoots() const;

protected:
    // The list window's cursor index; -1 without a cursor.
    int CursorIndex() const;
    // The categories whose catalogue the entered password opens, as menu lines (catalogue
    // index + 1, name); a category that names no catalogue throws.
    std::vector<std::pair<int, std::string>> AccessibleCategories() const;
    bool ChooseCatalog();
    bool ShowTools();
    void ChooseRecordingPath();
    // The sorted distinct values of every recording for a filter type.
    std::vector<std::string> GatherFilterValues(std::string_view type) const;
    void ChooseFilterValue();
    void ChooseGenre();
    // The search keyboard over the main menu (focusEdit: its field gets the focus).
    void OpenKeyboard(const char* title, const std::string& text, int mode, bool focusEdit);
    std::shared_ptr<class CGenSearch> m_pKeyboard;
};
