#pragma once
// The file browser: the provider behind the shell's file view and its import views. It
// lists the root (the user's special folders and the drives) or one folder, keeps a
// filtered and sorted view of it for the list window, opens folders with a navigation
// stack that the view history keeps, plays, marks and imports files, and keeps bookmarks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "providers/bookmarks.h"
#include "providers/dataprovider.h"
#include "providers/drives.h"
#include "providers/filebrowserrec.h"

class CCatModules;
struct CEventActionRec;
struct CModuleEventRec;
struct CParamValue;

// One level of a navigation stack: seven numbers and two texts. The file browser keeps the
// list window's first visible row, cursor column and cursor row within the page, and the
// folder that was listed.
struct CFilesTrackRec {
    int32_t m_nValue1 = 0;
    int32_t m_nTopRow = 0;     // first visible row
    int32_t m_nCursorCol = 0;  // cursor column
    int32_t m_nCursorRow = 0;  // cursor row within the page
    int32_t m_nValue5 = 0, m_nValue6 = 0, m_nValue7 = 0;
    std::string m_sFolder;     // empty for the root
    std::string m_sText2;
};

// Where the list window showing the provider stands.
struct CListPos {
    int nCurIndex = 0;   // current item
    int nTopRow = 0;     // first visible row
    int nCursorRow = 0;  // cursor row within the page
    int nCursorCol = 0;
};
// The list window's layout as it was last painted.
struct CListMetrics {
    int nClientWidth = 0;
    int nCellWidth = 0;
    int nRowHeight = 0;
    int nListHeight = 0;
};

// The browser's part of the frame's view history: what the file view needs to come back.
struct CFilesViewState {
    int nImportKind = -1;
    int nFilter = -1;
    int nSortCode = 1;       // sort key x 100, + 1 when ascending
    std::string sPaths;      // the folder of every stack level, bottom first, joined by "|"
    std::string sPositions;  // "row;column;top" of every level, joined by "|"
    std::string sCurFolder;
};

// A media library that takes the files an import view hands it: the movie, music and photo
// libraries implement it and copy the files into their catalogue (asking first, showing
// their progress). The frame finds it on its library provider of the import kind.
class CFilesImportTarget {
public:
    virtual ~CFilesImportTarget() = default;
    virtual void ImportFiles(const std::vector<std::string>& files) = 0;
};

// What the browser asks of the frame and of the list window that shows it.
class CFilesHost {
public:
    virtual ~CFilesHost() = default;
    // The catalogue modules the media-kind lists start from (null: none).
    virtual const CCatModules* GetCatalogs() = 0;
    // The design panel the list is drawn in: the current view's main panel (null: none,
    // and the list window draws nothing).
    virtual _CBasicPanelStyle* GetViewPanel() { return nullptr; }
    // The list window: its place (false without a window), moves, layout and repaints.
    virtual bool GetListPos(CListPos& pos) = 0;
    virtual void SetListPos(const CListPos& pos) = 0;
    virtual CListMetrics GetListMetrics() = 0;
    virtual void ResetListView() = 0;
    virtual void RepaintList() = 0;  // invalidated and updated at once
    virtual void FocusList() = 0;
    // The frame's main view window.
    virtual bool HasMainView() = 0;
    virtual void FocusMainView() = 0;
    virtual void RepaintMainView() = 0;
    // The frame's selection record (the frame owns it).
    virtual void SetSelectedRecord(std::unique_ptr<_CDataRec> rec) = 0;
    // The busy popup and the wait cursor around scans.
    virtual void OpenWait(const std::string& text) = 0;
    virtual void CloseWait() = 0;
    virtual void ShowWaitCursor(bool on) = 0;
    // Starts a program (the event action's command), directly and without a shell.
    virtual void RunExternalPlayer(const CEventActionRec& action, const std::vector<CParamValue>& params) = 0;
    // Plays files through the frame's players and the events bound to playing.
    virtual void PlayFiles(const CModuleEventRec& module, const std::vector<CParamValue>& params,
                           const std::vector<std::string>& files) = 0;
    // Hands files to the library of the movies (0), music (1) or photos (2); false when the
    // frame has no library provider of that kind, or one that takes no imports.
    virtual bool ImportFiles(int kind, const std::vector<std::string>& files) = 0;
    // Rewrites the file view's fields of the last view-history record; nothing when the
    // history is empty. The record keeps the numbers as its three provider numbers (import
    // kind, filter, sort code) and the texts as its three provider texts (paths, positions,
    // current folder).
    virtual void SaveViewState(const CFilesViewState& state) = 0;
};

class CFilesDataProvider : public CDataProvider {
public:
    // Builds the media-kind lists from the host's catalogues and loads the bookmarks of
    // the data folder. The drive list is read from drives (tests give fixtures).
    explicit CFilesDataProvider(CFilesHost* host, CDriveSources drives = {});
    ~CFilesDataProvider() override;

    // --- provider operations --------------------------------------------------------
    // The host's panel: the browser's list is drawn in the view's main panel.
    _CBasicPanelStyle* GetViewPanel() override;
    int GetDataCount(int nList) override;
    // Null for an index outside the shown list.
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    // --- listing ----------------------------------------------------------------------
    // Lists a folder, or the root for an empty path (special folders, then the drives).
    void ScanFolder(const std::string& path);
    // Rebuilds the shown list (or the shown bookmarks) from the filter and the sort.
    void ApplyFilter();
    // Appends the drives of one type (DRIVE_FIXED, ...) to the listing.
    void AddDrives(int driveType);
    // The view state the frame keeps, and a new provider brought back to it: the stack,
    // the kind, the filter, the sort and the current folder (listed again).
    CFilesViewState GetViewState() const;
    void RestoreViewState(const CFilesViewState& state);
    // Hands the view state to the host's view history (after the first root listing and
    // every push, pop and refresh).
    void SaveState();

    // --- state ---------------------------------------------------------------------------
    int m_nFilter = -1;  // -1 all, 0 video, 1 music, 2 photos, 5 programs
    std::vector<std::unique_ptr<CFileDataRec>> m_arEntries;  // the listing, scan order
    std::vector<CFileDataRec*> m_arShown;                    // into m_arEntries
    std::vector<CFilesTrackRec> m_arTrack;
    CFileBookmarks m_arBookmarks;
    std::vector<CFileDataRec*> m_arShownBookmarks;  // into m_arBookmarks
    std::vector<std::string> m_arNames;             // "*": every file
    std::string m_sVideoTypes, m_sMusicTypes, m_sPhotoTypes;
    int m_nSortKey = 0;  // 0 name, 1 date, 2 size; others keep the scan order
    bool m_bAscending = true;
    int m_nReturnView = -1;  // the view an import view goes back to (the frame's)
    std::string m_sBookmarksFile;
    CDriveSources m_drives;

    int ImportKind() const { return m_pView->nImportKind; }
    // The frame sets the import kind and the filter to the same value before InitData.
    void SetImportKind(int kind) {
        m_pView->nImportKind = kind;
        m_nFilter = kind;
    }
    bool IsBookmarksMode() const { return m_pView->bBookmarks; }
    const std::string& CurFolder() const { return m_pView->sCurFolder; }

private:
    // The shown rows of the current mode.
    std::vector<CFileDataRec*>& CurList() { return m_pView->bBookmarks ? m_arShownBookmarks : m_arShown; }
    CFileDataRec* CursorEntry();
    // Opens a folder or drive: a stack level for the current place, then its listing.
    void OpenFolder(std::string path);
    void JumpToLetter(char key);
    bool GoBack();
    void RunProgram(const CFileDataRec& rec);
    bool PlayCommand();
    void ImportCommand();
    void BookmarkCommand();
    void Refresh();
    std::unique_ptr<CFileDataRec> NewRecord() const;
    void MergeTypes(std::string& list, std::string_view pieces);

    CFilesHost* m_pHost;
    std::shared_ptr<CFilesViewInfo> m_pView;
    bool m_bRestoring = false;  // RestoreViewState is rebuilding the view
};
