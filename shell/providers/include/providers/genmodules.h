#pragma once
// The general module provider: a catalogue of folders scanned by the general data module
// (Components/Omnilist.so, bound by its exports) shown as a generic list, with the
// catalogue choice and its password, the genre filter, the letter jump and the search,
// folder navigation with a way back, the play queue, the module's events (201 main view,
// 202 play, 206 files view, 209 item chosen) and a details window over the video.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "omnilist/omnilist.h"
#include "plat/base/process.h"

class CGenSearch;
class CGenModuleProvider;

// A file of an item (the module's files view).
class CGenDataFileRec : public _CDataRec {
public:
    CGenDataFileRec(CGenModuleProvider* owner, int realIndex, int fileIndex)
        : m_pOwner(owner), m_nRealIndex(realIndex), m_nFileIndex(fileIndex) {}
    // The module's GetDataFileText; "[%filename%]" loses its extension with flag 8.
    std::string FormatText(std::string_view templ, int index) override;
    CGenModuleProvider* m_pOwner;
    int m_nRealIndex, m_nFileIndex;
};

// One level of folder navigation: the list window's place and the folder list and
// breadcrumb of that level.
struct CGenTrackRec {
    int m_nTopRow = 0, m_nCursorCol = 0, m_nCursorRow = 0;
    int m_nReserved1 = 0, m_nReserved2 = 0, m_nReserved3 = 0, m_nReserved4 = 0;
    std::string m_sFolders, m_sBreadcrumb;
};

// An item: CGenDataRec (the frame's selection record) with its file records.
struct CGenItem {
    std::unique_ptr<CGenDataRec> rec;
    std::vector<std::unique_ptr<CGenDataFileRec>> files;
};

// The 23 exports of the module.
struct CGenModuleExports {
    omnilist::InitDataFn InitData = nullptr;
    omnilist::ClearDataFn ClearData = nullptr;
    omnilist::GetGenresFn GetGenres = nullptr;
    omnilist::FilterFn Filter = nullptr;
    omnilist::GetDataCountFn GetDataCount = nullptr;
    omnilist::GetDataTextFn GetDataText = nullptr;
    omnilist::GetDataImageFn GetDataImage = nullptr;
    omnilist::GetDataInfoFn GetDataInfo = nullptr;
    omnilist::GetDataRealIndexFn GetDataRealIndex = nullptr;
    omnilist::OnKeyFn OnKey = nullptr;
    omnilist::OnCommandFn OnCommand = nullptr;
    omnilist::OnSelChangedFn OnSelChanged = nullptr;
    omnilist::ClearSelectedFn ClearSelected = nullptr;
    omnilist::IsFileSelectedFn IsFileSelected = nullptr;
    omnilist::AddToSelectedFn AddToSelected = nullptr;
    omnilist::RemoveFromSelectedFn RemoveFromSelected = nullptr;
    omnilist::OnSearchReqFn OnSearchReq = nullptr;
    omnilist::ChangePickListFn ChangePickList = nullptr;
    omnilist::GetPickListIdFn GetPickListId = nullptr;
    omnilist::GetFilesCountFn GetFilesCount = nullptr;
    omnilist::GetDataFileFn GetDataFile = nullptr;
    omnilist::GetDataFileTextFn GetDataFileText = nullptr;
    omnilist::SetQueueModeFn SetQueueMode = nullptr;
};

class CGenModuleProvider : public CGenDataProvider {
public:
    // Loads <install>/Components/Omnilist.so of the frame (null: the application's) and
    // binds its exports; a missing library or export switches off what needs it.
    explicit CGenModuleProvider(CMainFrame* frame = nullptr, std::string libraryPath = {});
    ~CGenModuleProvider() override;

    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void OnSearch(std::string_view sText, int nMode) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;

    // Events 201/206 of the frame's view set-ups.
    // The frame's view flag becomes the mode; the files view's record gets the current
    // item's real index.
    void FireEvent(int event, _CDataRec* rec) override;
    // Runs the actions of the module's event with the item's parameters; true when one ran.
    bool FireEvent(int event, _CDataRec* rec, int fileIndex, int64_t length, int64_t position);
    // The details window's rectangle over the video (type 1) for the player window's client
    // rectangle and the picture's source and destination sizes; scaleNum/scaleDen become
    // the drawing scale.
    struct CVideoInfo {
        int srcW = 0, srcH = 0, dstX = 0, dstY = 0, dstW = 0, dstH = 0;
    };
    static plat::Rect DetailsRect(const plat::Rect& client, int type, const CVideoInfo& v, int& scaleNum,
                                  int& scaleDen);
    // The details of the frame's selection in a popup over the player window (info: source
    // width and height, destination x, y, width and height, the player's window). Type 1
    // draws over the video through the provider's composer. Answers 1.
    int ShowDetails(int type, const int32_t* info) override;
    // Hides and destroys the details window when it is open.
    void CloseDetails();
    bool DetailsOpen() const { return m_pDetails && m_pDetails->exists(); }

    // The texts of the library (empty without the export); public for the records.
    std::string ItemText(int realIndex, std::string_view templ);
    std::string ItemImage(int realIndex, std::string_view templ);
    std::string ItemInfo(int realIndex);
    int FilesCount(int realIndex);
    std::string ItemFile(int realIndex, int fileIndex);
    std::string FileText(int realIndex, int fileIndex, std::string_view templ);

    bool LibraryLoaded() const { return m_lib.loaded(); }
    CMainFrame* Frame() const;

    CGenModuleExports m_x;
    plat::Library m_lib;
    std::vector<CGenItem> m_arItems;
    std::vector<CGenTrackRec> m_arTrack;
    int m_nMode = 0;  // 0 items, 1 the current item's files
    std::string m_sCatName, m_sFolders, m_sIncludeExt, m_sExcludeExt, m_sInfoExt, m_sSkipDirs;
    std::string m_sCurFolders, m_sBreadcrumb;
    int m_nCatFlags = 0, m_nScanType = 1;
    bool m_bShowDirImage = true;
    std::string m_sCatPassword, m_sGenre;
    unsigned char m_bShowAll = 1;
    unsigned char m_bQueueMode = 0;
    int m_nKeyboardMode = 0;  // 1 search, 2 password entry
    bool m_bHasImages = false;
    std::unique_ptr<CGenSearch> m_pKeyboard;
    // The details window over the player and the composer that puts it on the video.
    std::unique_ptr<CDetails> m_pDetails;
    std::unique_ptr<COsdComposer> m_pOsd;
    std::unique_ptr<CGenDataRec> m_pDetailsRec;  // the record it shows
    // The event actions (tests may replace the runner): true when the action ran.
    std::function<bool(CEventActionType, const CEventAction&, const std::vector<CParamValue>&,
                       const std::vector<std::string>& files)>
        m_runAction;

private:
    void Reload(const std::string& folders);
    void RebuildItems();
    void ChooseMainPanel();
    CGenItem* CurrentItem();
    CGenItem* ItemAtRow(int row);
    int ListIndex() const;
    void SetListPlace(int index);
    void ResetListPlace();
    void RepaintList();
    void ClearModule();
    void OpenKeyboard(const char* title, int mode);
    bool PlayItem(CGenItem& item, int fileIndex);
    void EnterFolder(CGenItem& item);
    bool RunDefaultAction(const std::string& eventName, CEventActionType kind, const CEventAction& a,
                          const std::vector<CParamValue>& params, const std::vector<std::string>& files);
    CMainFrame* m_pFrame;
};

// The words of a text split at any of "_-,.:; " (empty pieces left out).
std::vector<std::string> SplitTitleWords(std::string_view text);
