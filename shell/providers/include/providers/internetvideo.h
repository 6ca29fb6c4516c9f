#pragma once
// The internet video provider: the stored list of video sites and internet TV channels
// ("IRovOdivi.xml") and the rows of a search. Its search state goes into the frame's view
// history, so that going back to the view runs the same search again.
#include <atomic>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/base/process.h"
#include "plat/ui/window.h"
#include "providers/dataprovider.h"
#include "providers/viewhist.h"
#include "thread/thinthread.h"

// One internet video, channel or site.
class CZOrozoRec : public _CDataRec {
public:
    std::string GetRecType() override { return "ZOrozoDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    // Description, user name, time or add-time text empty, or no rating.
    // "[%image%]": the frame's cached picture of the thumbnail (a favourite's from
    // DataCache/ZOrozos).
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    bool LacksInfo() const {
        return m_sDesc.empty() || m_sUserName.empty() || m_sTime.empty() || m_sAddTimeText.empty() || m_dRating == 0;
    }
    std::string m_sTitle, m_sDesc, m_sUrl, m_sPhotoUrl, m_sImage, m_sTime, m_sAddTimeText, m_sUserName, m_sUserId;
    int32_t m_nViews = 0, m_nNumRatings = 0;
    double m_dRating = 0;
    int64_t m_nAdded = 0;  // seconds since 1970
    int m_nSource = 0;     // 1 YouTube, 2 Google, 3 MySpace, 4 Internet TV
    std::string m_sPosition, m_sTotal, m_sCategory;
    bool m_bInfoDone = false;
    class CZOrozoProvider* m_pOwner = nullptr;  // the provider that handed it out (not owned)
};

// The library lock: every call into the internet video library and every merge of what it
// returned into shared records happens under it.
std::timed_mutex& ClipSeekLock();

class CZOrozoProvider;

// The information worker: completes the pending favourites (at most ten a run) by asking
// the library for their details, each call and merge under the library lock.
class CClipSeekThread : public ndx::CThinThread {
public:
    explicit CClipSeekThread(CZOrozoProvider& owner) : m_owner(owner) {}
    ~CClipSeekThread() override;
    void Prepare(plat::WindowHandle window, plat::Library* library);
    // Stops the worker and empties its pending list (under the lock).
    void Cancel();
    // Looks the pending entry at index up; true when it did.
    bool FillInfo(size_t index);
    // The records to complete (not owned; the provider cancels the worker before it changes
    // its lists). Guarded by the library lock.
    std::vector<CZOrozoRec*> m_arPending;
    plat::WindowHandle m_hWnd = plat::kNoWindow;
    std::string m_sDataFolder;
    plat::Library* m_pLib = nullptr;
    std::atomic<bool> m_bBusy{false};
    std::atomic<int> m_nRuns{0}, m_nLookups{0}, m_nMostInARun{0};  // runs with work, lookups, most in one run
    static constexpr int kLockWaitMs = 2000;
    static constexpr size_t kPerRun = 10;

protected:
    void OnThreadStart() override;
    void DoWork() override;
    void OnThreadEnd() override;

private:
    CZOrozoProvider& m_owner;
};

class CZOrozoProvider : public CDataProvider {
public:
    CZOrozoProvider();
    CZOrozoProvider(std::string installFolder, std::string dataFolder);
    ~CZOrozoProvider() override;

    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    // With the browse flag the stored list is read again (behind the wait cursor); without
    // it the rows of the last search stay.
    void InitData() override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    int GetItemState(int nIndex) override;
    // The view's page variables; the pick lists of the view.
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    std::string GetPickListId(std::string_view sFunc) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    // The translated name of the current sort: which 0 any, 1 search, 2 browse.
    std::string SortName(int which);
    bool m_bUserSearch = false;
    std::string m_sUserName;
    bool m_bPlayMode = false;
    int m_nLocalSort = 0;          // Settings\\ZOrozoLocalSort, read at creation, written at the end
    bool m_bKeepsLocalSort = false;
    // The list window's cursor index (none: 0).
    std::function<int()> m_cursor;

    // --- the station file IRovOdivi.xml ------------------------------------------------
    // Writes the stations, categories and login atomically (mode 0600: it holds the
    // scrambled password). False when it could not be written.
    bool SaveStations();
    // Replaces stations, categories, login and password from the file; a missing file
    // changes nothing, one that does not parse is kept aside as "IRovOdivi.xml.bad-<time>"
    // and changes nothing.
    bool LoadStations();
    std::string StationsPath() const;
    // The file's text (ISO-8859-1; characters beyond it as character references).
    std::string StationsText() const;

    // --- lists ----------------------------------------------------------------------------
    // The shown favourites (category filter, sort type); the worker gets the ones that lack
    // information.
    void BuildShownList();
    int FindStation(const std::string& url) const;
    std::string GetSourceName(int source);
    static std::string GetSortName(int sortType, int which);
    // A title or description as the library gives it, decoded.
    static std::string DecodeLibraryText(std::string text, bool description);
    // The added time of a result of a source from its add-time text, at now.
    static int64_t ResultAddedTime(int source, const std::string& addTimeText, int64_t now);

    // --- the library ----------------------------------------------------------------------
    bool LoadLibrary();
    // Completes one record on the calling thread, under the library lock; a record whose
    // lock wait fails is left for later (not marked done).
    void FillInfo(CZOrozoRec& rec);
    // Merges what a lookup export returned into rec (the caller holds the lock). False when
    // the source has no export.
    bool LookUp(CZOrozoRec& rec, plat::Library& lib);
    void RestartInfoThread();

    std::string m_sDataFolder, m_sInstallFolder;
    std::vector<std::string> m_arCategories;
    std::string m_sLogin, m_sPassword;
    int m_nSource = 0;
    int m_nFavSort = 0;                    // favourites order: 0 title, 1 date, 4 rating, 10 category
    std::vector<CZOrozoRec*> m_arShownFavs;
    plat::Library m_lib;
    bool m_bLibTried = false;
    bool m_bStationsRead = false;  // the file was read, so the end writes it back
    CClipSeekThread m_worker{*this};
    // The list window the worker repaints.
    std::function<plat::WindowHandle()> m_listWindow;

    // --- searches through the library -----------------------------------------------------
    // One page of a source's results: the library's search, its rows, their thumbnails and
    // the lookups of what they lack, all on a worker under the library lock while the
    // user-interface thread keeps serving (the busy popup "Reading..." up); the rows are
    // applied here afterwards. False without the library or an export.
    bool SearchLibrary(int source, const std::string& query, int sortType);
    // The client key the searches send (Settings\ZOrozoClientKey).
    static std::string ClientKey();
    // Releases and deletes ImageCache/ZOrozoImage1..19.jpg.
    void ClearThumbnails();
    // The library saves a thumbnail (the caller holds the library lock); its path in path.
    bool DownloadThumbnail(const std::string& address, int n, std::string& path);

    // --- favourites --------------------------------------------------------------------
    // Adds the shown result at index to the favourites (with its image copied into
    // DataCache/ZOrozos), or removes the favourite with its URL. True when added.
    bool ToggleFavourite(int index, const std::string& category);
    // Removes the shown favourite at index and its image.
    bool RemoveFavourite(int index);
    // DataCache/ZOrozos/<image> when image is a plain file name; nothing otherwise (a name
    // from the station file never reaches another folder).
    std::optional<std::string> FavouriteImagePath(const std::string& image) const;
    // A name usable as a file name: no folder separators or control or reserved characters,
    // not "." or "..", not empty.
    static std::string MakeValidFileName(std::string name);
    // The id a favourite's image is named by.
    static std::string VideoId(const std::string& url, int source);

    // --- playback and download addresses ------------------------------------------------
    static std::string YouTubePagePath(const CZOrozoRec& rec);
    static bool IsYouTubeOnGoogle(const CZOrozoRec& rec);
    // The site hosts (Videos\VideoSiteBase, Videos\VideoDownloadBase, Videos\GoogleVideoBase,
    // Videos\MySpaceBase, Videos\MySpaceContentBase).
    static std::string Host(const char* entry);
    // The playable address of a record; false (nothing played) when it cannot be resolved.
    bool GetPlayAddress(const CZOrozoRec& rec, std::string& address);
    bool GetPlaybackURL(const std::string& page, std::string& address);
    // The download address and a suggested file name of a record.
    bool GetDownloadURL(const CZOrozoRec& rec, std::string& address, std::string& fileName);
    // The typed destination ("My Documents\NDX Downloads\name"): "\" becomes "/", "My
    // Documents" the documents folder, the name a valid file name.
    static std::string DownloadDestination(const std::string& typed, const std::string& documents);
    // Downloads m_sDownloadUrl of rec into dest on a worker (folder made first); false, with
    // "@Cannot download this clip!" shown, when it failed.
    bool DownloadCurrent(const CZOrozoRec& rec, const std::string& dest);
    // Plays the record under the cursor through the frame's player: true when it played (or
    // the list is empty), false when its address could not be resolved (the message shown).
    bool PlayCurrent();
    // The view's list shows in its list panel `index` (the first when the design view has
    // no such panel): the view's cells follow, the frame lays the view out again and the
    // list window moves to the panel.
    void UseListPanel(int index);
    // Runs the interface thread's loop (input dropped) until done() or limitMs.
    static bool WaitServing(const std::function<bool()>& done, int limitMs);
    // The frame's cached pictures of the image-cache files n + 1 to n + 19 are let go (so
    // the library can overwrite them); from another thread through the interface thread.
    void ReleaseThumbnails(int n);
    plat::ThreadId m_uiThread = plat::currentThreadId();
    // A line for the frame's log (and m_onLog when set).
    void Log(const std::string& text);
    std::function<void(const std::string&)> m_onLog;
    CZOrozoRec* CurrentRecord();
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    // The keyboard's text by its purpose: 1 local search (while typing), 2 search, 3 user
    // search, 4 login ("login\npassword"), 5 download file name.
    void OnSearch(std::string_view sText, int nMode) override;
    // A non-modal keyboard over the frame's menu window for a purpose.
    void OpenKeyboard(const std::string& title, const std::string& text, int mode, int purpose);
    // The user's documents folder (XDG).
    static std::string DocumentsFolder();
    // Categories: added in order (an equal one, ignoring case, is refused), renamed (a name
    // equal to any, the edited one included, is refused; stations keep the old text),
    // deleted (stations lose it) and assigned to the record under the cursor.
    bool AddCategory(const std::string& typed);
    bool EditCategory(size_t index, const std::string& typed);
    bool DeleteCategory(size_t index);
    bool AssignCategory(const std::string& category);
    // "@Select Category": the index chosen, -2 for "None", -1 when cancelled.
    int ChooseCategory(bool withNone);
    std::optional<std::string> AskText(const std::string& title, const std::string& text);
    void ToolsMenu();
    // The Internet TV directory (kind 1 categories, else countries), filled once.
    bool FillDirectory(int kind);
    // The items (id, text; id 0 a separator) of the sort menu of a source type.
    std::vector<std::pair<int, std::string>> SortMenuItems(int type, bool favourites, int kind);
    // The chosen value (item id - 1) or -1.
    int ShowSortMenu(int type, int current, bool favourites, int kind);
    void SaveViewState();
    // A first page of a source and sort with the search text.
    void NewSearch(int source, int sortType);
    bool ShowSearchKeyboard(int source, int sortType);
    void SourceMenu();
    void SortTypeMenu(int kind);
    // Backspace after a user search: the results of the search before it, at their place.
    bool BackFromUserSearch();
    CViewHistRec m_ownState;                // the state Backspace returns to
    std::vector<CZOrozoRec> m_arPrevious;   // the results of the last search that was not a user search
    // The list window's place (first visible line, cursor line, cursor column): read before
    // a user search, restored by Backspace.
    std::function<void(int&, int&, int&)> m_listPlace;
    std::function<void(int, int, int)> m_restorePlace;
    int m_nKeyboardPurpose = 0;
    std::unique_ptr<class CGenSearch> m_pKeyboard;
    // Puts the list window's cursor on a row (columns from its width) and repaints it.
    std::function<void(int)> m_setCursor;
    class CMainFrame* m_pFrame = nullptr;  // the frame served (null: no playback)
    // One call of the library's download under the lock (worker side).
    bool DownloadVideoFile(const std::string& url, const std::string& dest, int sourceType);
    // The information document of a playback.
    static std::string InfoDocument(const CZOrozoRec& rec);
    std::string m_sDownloadUrl;

    // What the provider asks of the frame (none: nothing shown).
    std::function<void(const std::string&)> m_openWait;
    std::function<void()> m_closeWait;
    std::function<void(const std::string&)> m_message;

    // Runs a search of a kind (sort type 5: by the category) for a page; its rows replace
    // the shown ones and the state is saved. The wait cursor goes up and is left for the
    // caller to take down.
    void Search(int kind, const std::string& text, int sortType, int page, int totalPages);
    // Writes the search state into rec: kind, sort type, browse flag; search text, category
    // text, "page:total".
    void SaveState(CViewHistRec& rec) const;

    unsigned char m_bBrowse = 1;
    int m_nSearchKind = 0;
    int m_nSortType = 0;
    std::string m_sSearchText;
    unsigned char m_bCategoryMode = 0;
    std::string m_sCategory;
    int m_nPage = 0, m_nTotalPages = 0;
    std::vector<CZOrozoRec> m_arStored;   // the stored list
    std::vector<CZOrozoRec> m_arResults;  // the last search's rows
    std::vector<CZOrozoRec> m_arDirectory;  // the Internet TV countries or categories
    int m_nListLoads = 0;
    // The searches run so far: kind, text, sort type, page, total pages.
    struct CSearchCall {
        int nKind;
        std::string sText;
        int nSort, nPage, nTotal;
    };
    std::vector<CSearchCall> m_arSearches;
    // The stored-list reader and the site search; empty: nothing is read or found.
    std::function<void(CZOrozoProvider&)> m_storedSource;
    std::function<std::vector<CZOrozoRec>(const CSearchCall&)> m_searchSource;
    std::function<void(bool on)> m_waitCursor;
    // The translation of "@" texts (none: as they stand).
    std::function<std::string(const std::string&)> m_translate;
    // The history record the state is saved into (the frame's last one), or null.
    std::function<CViewHistRec*()> m_stateRecord;
};
