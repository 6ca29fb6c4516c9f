#pragma once
// The movie library's provider: the movies of the chosen catalogue (the full list, kept in
// sort order, and the shown list of those the filter passes), the files of the current movie
// and the results of an online search, with the provider's prompt and wait windows and the
// catalogue's files (list cache, disc lists and the disc catalogue).
//
// Each part of the provider keeps its own section at the end of the class.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "media/mediagallery.h"
#include "media/moviedata.h"
#include "providers/dataprovider.h"
#include "providers/filebrowser.h"
#include "store/dvdcatalog.h"
#include "store/events.h"
#include "thread/thinthread.h"

class CBitmapDrawList;
class CDetails;
class COsdComposer;
class CGenWait;
class CPopMessage;
class CDVDWaitDlg;
class CGenProgress;
class CGenSearch;
class CMoviesRemoteCtrl;
class CMainFrame;
class CCatModules;
namespace plat::xml {
class Document;
}

// Where a media provider's events go: the frame runs the event actions of the module
// (3 movies and photos, 4 music) bound to the event, with the values; true when an action
// that ran cancels the caller's default behaviour.
using CMediaEventSink = std::function<bool(int module, int event, const std::vector<CParamValue>& values)>;

// The worker that sends a played movie to the gallery service.
class CMoviesGalleryThread : public CGalleryThread {
public:
    ~CMoviesGalleryThread() override;
    // The user text, the movie's title and its cover for the next upload.
    void SetMovie(const std::string& user, CMovieData* rec);
    // Waits for a running upload, takes the movie and starts the worker.
    bool StartUpload(const std::string& user, CMovieData* rec);

    std::string m_sTitle;

protected:
    // A movie without a title sends nothing.
    bool HasUpload() const override { return !m_sTitle.empty(); }
    void Send(UserMedia::CUserMediaT& client, const std::vector<uint8_t>& jpeg) override;
};

// Downloads a cover of an online search (http or https, at most 16 MiB, 10 s) into the
// first free name "DVDCover<number + k>.jpg" (k 1 to 19) of the data folder's ImageCache;
// true with its path in outPath. False when the address gives no picture or no name is free.
bool DownloadDVDCover(const std::string& address, int number, std::string& outPath);

class CMoviesDataProvider : public CDataProvider, public CFilesImportTarget {
public:
    // List modes: the movies, the current movie's files, the online search results.
    enum { kMovies = 0, kFiles = 1, kResults = 2 };
    // Sort types.
    enum { kSortTitle = 0, kSortDate = 1, kSortRating = 2 };
    // The prompt result while the prompt is open, and when its first or other button closed it.
    enum { kPromptOpen = -5, kPromptFirst = -1, kPromptOther = -2 };

    // catIndex: the catalogue of the Movies module (-1: none chosen yet).
    explicit CMoviesDataProvider(int catIndex = -1);
    ~CMoviesDataProvider() override;

    // --- the provider's lists ---------------------------------------------------------------
    // Mode 0: the shown movies; 1: the current movie's files; 2: the search results. An
    // index outside a list answers 0 or null and is logged once.
    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    // The catalogue (list mode 0) or the current movie's files (1) through the source.
    void InitData() override;
    // Mode 0 or 2: a copy of the movie (or result) becomes the frame's selected record;
    // true for a movie.
    bool OnSelChanged(int nIndex, int nList) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    // The provider's own variables: "[%filter_name%]", "[%filter_value%]" (the translated
    // "@All" when empty) and "[%catalog_name%]".
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    // The movies module's event with the movie's values (rec may be null), item the file's
    // index, length and position the player's numbers; nothing while the frame shows the
    // recorded-TV view (m_isRecordedView answers). True when an action cancels the default.
    // A played file (202) or disc image (210) first sends the movie to the gallery service
    // when the profile's "Settings" "SendMovieInfo" is 1.
    bool FireEvent(int event, CMovieData* rec, int item = 0, int64_t length = 0, int64_t position = 0);
    // The "tag:" parameter names the movies module of the frame's events declares.
    std::vector<std::string> DefinedTagNames() const;
    // The shown movie of the current index, or null when it is outside the shown list.
    CMovieData* CurrentMovie();
    // A shown movie, a file of the current movie, a search result; null outside the list.
    CMovieData* ShownMovie(int index);
    CDVDFileRec* CurrentFile(int index);
    CMovieData* SearchResult(int index);
    // Logs the first index outside each of the three lists (a paint or key handler asking
    // again does not fill the log).
    void LogBadIndex(int list, int index, size_t size);
    unsigned m_nLoggedBad = 0;  // a bit per list

    // --- the movie model ----------------------------------------------------------------------
    // Inserts rec (now owned by arr) before the first element greater than it (ascending) or
    // not greater (descending), by title, last-write time or film review; equal elements
    // keep their arrival order ascending. arr must be in that order (the full list is).
    // Answers the index.
    static int InsertSorted(std::unique_ptr<CMovieData> rec, int sortType, bool ascending, CMovieDataArray& arr);
    // Fills rec from the folder of path: its cover, title and information file.
    static void ReadMovieInfo(const std::string& path, CMovieData& rec);
    // An entry of a folder as one reading of the folder gives it: its name and its type
    // (DT_DIR, DT_REG, DT_LNK, or DT_UNKNOWN when the file system does not say).
    struct FolderEntry {
        std::string name;
        unsigned char type = 0;
    };
    // The entries of a folder (without "." and ".."), in the order it lists them; false when
    // it cannot be read.
    static bool ListFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries);
    // ReadMovieInfo for a folder already listed (no trailing "/").
    static void ReadFolderInfo(const std::string& folder, const std::vector<FolderEntry>& entries, CMovieData& rec);
    // Whether path is a movie file by the catalogue's include and exclude types.
    bool IsMovieFile(const std::string& path) const;
    // Whether path is a disc image (not refused by the exclude types).
    bool IsDiscImage(const std::string& path) const;
    // Appends the stations of a station list file to rec's files.
    static void LoadStationList(const std::string& listFile, CMovieData& rec);

    // --- prompt and wait windows ------------------------------------------------------------
    // The popup message without waiting (buttons as the message box takes them: 0 OK,
    // 1 OK/Cancel, 4 Yes/No, 8 Cancel); the prompt result is kPromptOpen until a button (or
    // Escape) answers kPromptFirst or kPromptOther.
    void ShowPrompt(const std::string& text, int buttons, const char* button1 = nullptr,
                    const char* button2 = nullptr);
    // 1 while the prompt (or its message part) has the focus, else the prompt result.
    int GetPromptState();
    // Closes the prompt; an answer already given stays the prompt result.
    void ClosePrompt();
    void ShowWait(const std::string& text);
    void CloseWait();
    void ShowDiscWait(const std::string& text);
    void CloseDiscWait();

    // --- catalogue files (moviefiles.cpp) ---------------------------------------------------
    // The catalogue's list cache: the data folder's "DataCache/Movies/<name>.dat".
    static std::string CachePath(const std::string& dataFolder, const std::string& catName);
    // Writes the full list (replacing the file atomically); false when it cannot be written.
    bool SaveCache(const std::string& path);
    // Replaces the full list (the shown list is emptied); false when the file cannot be
    // opened. A file that ends early keeps the movies read so far.
    bool LoadCache(const std::string& path);
    // Writes the movie's information file from an online result (its chosen overview, its
    // cover copied beside it) and reads the movie's information back from it.
    void SaveOnlineInfo(CMovieData& movie, CMovieData& result);
    // The movie's disc list "diskids.dat" beside its information file (empty, and no list,
    // for a movie without one).
    static std::string DiskIdsPath(const CMovieData& movie);
    static void ReadDiskIds(const CMovieData& movie, std::vector<std::string>& ids);
    bool SaveDiskIds(const CMovieData& movie, const std::vector<std::string>& ids);
    // The first disc link whose information path occurs in the movie's information file
    // takes the movie's disc list.
    void UpdateDiskLinks(const CMovieData& movie);
    // The disc catalogue "catalog.xml" of folder: loading appends its links; saving writes
    // the links and empties the list in every case.
    void LoadCatalogXml(const std::string& folder);
    bool SaveCatalogXml(const std::string& folder);

    // --- state, in this order -------------------------------------------------------------
    int m_nListMode = kMovies;
    unsigned char m_bShowAll = 1;  // movies without files are listed (not DVD\OnlineOnly)
    int m_nCatIndex = -1;
    int m_nSavedTop = 0, m_nSavedCol = 0, m_nSavedRow = 0;  // the movie list's position
    unsigned char m_bQueueMode = 1;
    int m_nSortType = kSortTitle;
    unsigned char m_bSortAscending = 1;
    std::shared_ptr<CMoviesRemoteCtrl> m_pRemote;  // the music remote's movie codes
    std::vector<std::string> m_arFileSel;          // the play queue, or the files marked to play
    std::unique_ptr<CBitmapDrawList> m_pDrawList;  // the details over the player's video
    CMoviesGalleryThread m_galleryThread;
    std::unique_ptr<CDetails> m_pDetails;
    std::string m_sFilterId = "_movie_flt_genre_", m_sFilterCaption = "Genre", m_sFilterValue;
    int m_nInputKind = 0;                          // the keyboard input in progress
    std::string m_sInputTarget, m_sEditText;
    CMovieData* m_pEditMovie = nullptr;
    std::string m_sCatName, m_sScanRoot, m_sIncludeTypes, m_sExcludeTypes;
    int m_nCatFlags = 0;
    std::string m_sCatPassword;                    // the password entered for the catalogue
    std::vector<std::unique_ptr<CMovieLink>> m_arLinks;  // the disc catalogue's links
    std::unique_ptr<CGenWait> m_pWait;
    std::unique_ptr<CPopMessage> m_pPrompt;
    std::unique_ptr<CDVDWaitDlg> m_pDiscWait;
    std::string m_sInsertDiscText;
    int m_nPromptResult = 0;
    std::vector<CMovieData*> m_arShown;  // the movies the filter passes, into m_arMovies
    CMovieDataArray m_arMovies;          // every movie of the catalogue, in sort order
    int m_nCurMovie = 0;                 // index into m_arShown
    CMovieSearchDataArray m_arResults;

    // --- the frame's links -----------------------------------------------------------------
    int m_nLoads = 0;  // InitData runs so far
    // The catalogue reader; empty: the lists stay.
    std::function<void(CMoviesDataProvider&)> m_source;
    CMediaEventSink m_events;
    std::function<bool()> m_isRecordedView;

    // --- DVD copy, moves, imports (moviedvd.cpp) ---------------------------------------------
    // The copy library's exports (Components/Varnex.so of the install folder, loaded once by
    // the frame): one file's copy, reported to the window by message; the online search,
    // which appends its "DVD" answers to the document's root element.
    using CopyDVDFileFn = int (*)(const char* source, const char* destination, int32_t window, int32_t message);
    using GetVarnexFn = int (*)(const char* clientKey, const char* title, plat::xml::Document* document);
    // A movie's folder: its catalogue folder and title.
    static std::string MovieFolder(const CMovieData& movie);
    // Backs the disc of the profile's "DVD" "Drive" (a mount point; empty: the first optical
    // drive with a mounted disc) up into the current movie's VIDEO_TS folder through the
    // frame's DVD copy job, after the copyright question.
    void BackupDVD();
    // Points the region tool's settings at the current movie's VIDEO_TS.IFO and starts the
    // tool (Tools/IfoUpdate of the install folder) in its own folder without waiting.
    void RunIfoUpdate();
    // Offers the other folders of the movie's catalogue with their free space and moves the
    // movie's folder to the chosen one; the caller refreshes.
    void MoveMovie();
    // Copies files into the current movie's folder with its questions and progress, adds
    // their file records and writes the catalogue's cache (the file browser's import).
    void ImportFiles(const std::vector<std::string>& files) override;
    // The import's progress popup while an import runs with one (else null).
    std::shared_ptr<CGenProgress> m_pImportProgress;
    // Empties a folder; links go as links (movieops::DeleteFolderContents).
    static void DeleteFolderContents(const std::string& folder);
    // The disc id of the DVD at path (its folder, VIDEO_TS or image; empty: none given) as the
    // DVD graph's navigator reads it: 0 after a failure, which a message box tells.
    static uint64_t GetDiscId(const std::string& path);
    // True when the path (wildcards allowed in its last part) finds a file or folder.
    static bool FileExists(const std::string& path);

    // --- scan (moviescan.cpp)
    enum { kArtStyle = 0, kListStyle = 1 };  // the movie views' first and second list panels
    // The frame the provider works with (null: the application's) and the catalogues it
    // chooses from (null: the frame's).
    CMainFrame* m_pFrame = nullptr;
    const CCatModules* m_pCatalogs = nullptr;
    // Where the cache files are kept (empty: the data folder).
    std::string m_sDataFolder;
    // A folder of a catalogue and below it, into rec: its movie files and its sub-folders'
    // movies. owner holds rec until it is listed (the list then owns it). False when the
    // folder is no folder or was entered before during this scan.
    bool ScanFolder(const std::string& folder, CMovieData& rec, std::unique_ptr<CMovieData>& owner);
    // The same for a folder whose device and inode its parent's listing found already.
    bool ScanFolderAt(const std::string& folder, uint64_t dev, uint64_t ino, CMovieData& rec,
                      std::unique_ptr<CMovieData>& owner);
    // The list style the catalogue's flags and covers choose (kArtStyle or kListStyle), made
    // the current view's.
    int ChooseListStyle();
    std::string MoviesCacheFile() const;
    CMainFrame* MoviesFrame() const;
    const CCatModules* MovieCatalogs() const;
    int m_nListStyle = -1;     // the last chosen list style
    int m_nFoldersListed = 0;  // folders read by scans so far
    std::set<std::pair<uint64_t, uint64_t>> m_scanEntered;  // (device, inode) of this scan's folders
    // The listed movies by information file while InitData scans (m_nInfoIndexed is then
    // the list's size).
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, CMovieData*, TextHash, std::equal_to<>> m_infoIndex;
    size_t m_nInfoIndexed = std::string::npos;

    // --- filters, pick lists and keyboard (moviefilters.cpp, moviekeyboard.cpp)
    void LoadSettings();
    void SaveSettings();
    void ApplyFilter();
    void SetSortType(int type);
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    void OnSearch(std::string_view sText, int nMode) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    // The values of a movie a filter compares.
    static std::vector<std::string> FilterValues(CMovieData& movie, std::string_view filterId);
    // The caption of an entry of a pick list of the current view (by the list's command
    // word and the entry's id); none when the view has no such entry.
    static std::optional<std::string> PickListText(std::string_view listWord, std::string_view id);
    // The online look-up (the typed title into the result document); empty: the copy
    // library's. The client key it is given (two values joined by "#"; empty by default).
    std::function<void(const std::string& title, plat::xml::Document& result)> m_lookUpOnline;
    std::string m_sVarnexKey;

    // --- keys and commands (moviecommands.cpp)
    // The movie list's keys: a letter jumps to the next title starting with it (wrapping),
    // Enter opens a movie (list mode 0), plays or with queue mode marks a file (mode 1),
    // Ctrl+Shift+P plays, Backspace in mode 0 keeps the list's place and leaves the view.
    bool OnKey(uint32_t nKey, int nList) override;
    // The movie library's command words, compared ignoring case: true for the play and stop
    // words, for "_movie_catalog_" when no catalogue can be offered and as the online
    // information words answer; false otherwise, also after a command was carried out.
    bool OnCommand(std::string_view sCommand, int nParam) override;
    // The Movie Tools menu's ids.
    enum {
        kToolImport = 1, kToolAddTitle = 2, kToolEditTitle = 3, kToolGetInfo = 4, kToolFileTitle = 7,
        kToolDeleteFiles = 8, kToolLocation = 9, kToolOverview = 10, kToolRating = 11, kToolTime = 12,
        kToolDate = 13, kToolGenre = 15, kToolDeleteMovie = 20, kToolPassword = 24, kToolReviewFilm = 25,
        kToolReviewVideo = 26, kToolGetAllInfo = 30
    };
    // The Movie Tools menu's lines (id, text) for the list mode and the current movie.
    std::vector<std::pair<int, std::string>> ToolsMenuLines();
    // Carries out a Movie Tools choice; the command word it hands over to ("_movie_info_",
    // "_movie_info_all_"), else empty.
    std::string RunToolChoice(int id);
    // The keyboard for a text input of the tools menu (its id): the edit text from the
    // current movie, the pending input kind set.
    void StartTextInput(int id);
    // The on-screen keyboard over the frame's information window (the frame without one);
    // mode 1 types a password. Kept in m_pKeyboard. place: the design text its edit box is
    // placed over (PlaceKeyboardEdit); null: the edit box inside the keyboard.
    void OpenKeyboard(const char* title, const std::string& text, int mode, const char* place = nullptr);
    // Makes the keyboard's edit box in over (the information window) over the design text
    // that shows a value: "*" the whole view "moviedesc" (several lines), else the first text
    // of the view "moviedesc1" (or of its details panels) whose template holds place. False,
    // and nothing made, when the design has no such view or text or it was never laid out.
    bool PlaceKeyboardEdit(CGenSearch& keyboard, const char* place, plat::Window& over);
    // After the question: the movie at the list window's current item goes with its folder.
    // A folder that is or holds a catalogue folder is not emptied: only the movie's files and
    // its information file go. False when nothing was deleted.
    bool DeleteMovie();
    // After the question: the selected files of the current movie (none selected: the file
    // at the list window's current item) go from the disk and the movie.
    bool DeleteSelectedFiles();
    // Whether folder is one of the movie catalogues' folders or holds one.
    bool HoldsCatalogFolder(const std::string& folder) const;
    // The values of every movie of the full list for a filter (movies without files left
    // out unless all are shown), sorted and each once, ignoring case.
    std::vector<std::string> FilterMenuValues(std::string_view filterId);
    // The menus of "_movie_filter_val_", "_movie_genre_", "_movie_catalog_" (false when no
    // catalogue can be offered) and "_movie_dvd_tools_".
    void ChooseFilterValue();
    void ChooseGenre();
    bool ChooseCatalogMenu();
    void DVDToolsMenu();
    // "_movie_next_" (step 1) and "_movie_prev_" (-1).
    void StepMovie(int step);
    // The list window's current item; -1 without a list window.
    int ListCurrentItem() const;
    // A popup menu in the design's "popMenu" look over the list window: the chosen id, -1
    // when cancelled.
    int RunMovieMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& lines, int preselected);
    std::shared_ptr<CGenSearch> m_pKeyboard;  // the on-screen keyboard last opened

    // --- playback, disc prompts, events over the video (movieplay.cpp)
    // "_movie_play_": hands the current movie (its selected files, a queue, a DVD folder, a
    // disc image or a catalogued disc) to the player; always true.
    bool PlayMovie();
    // The video CD files of a drive (a folder): its MPEGAV folder's ".DAT", ".MPG" and
    // ".MPEG" files, else its MPEG2 folder's ".MPG" and ".MPEG" files, by name; folder and
    // types compared ignoring case.
    static std::vector<std::string> VideoCDFiles(const std::string& drive);
    // The details document's text for the player: the information text trimmed, else for a
    // stream "<Info><Title>" with the file's description escaped, else "<Info></Info>".
    static std::string PlayerInfoText(const std::string& infoText, const CDVDFileRec* file);
    // The folder holding the disc of a drive setting (a device, or the mount point of one;
    // empty: the first optical drive with a disc), with the drive it names; empty folder
    // without a mounted disc.
    static std::string DiscFolder(const std::string& setting, std::string* drive = nullptr);
    // A catalogued disc (a movie without files): asks for the disc unless the drive holds
    // an accepted one, then plays it from the drive.
    void PlayCatalogDisc(CMovieData& movie);
    // While the disc prompt is open: its answer, and a disc that arrived in the drive
    // (the prompt's timer and the frame's disc events).
    void OnDiscPromptTick();
    // Whether the disc prompt's watch runs.
    bool DiscPromptActive() const { return m_pDiscMovie != nullptr; }
    static constexpr int kDiscPromptTickMs = 500;
    // The disc prompt's state: the movie asked for (a copy), its accepted disc ids, the
    // drive, the prompt text, the id of the disc last tested, whether the drive held a disc
    // at the last look, and the prompt's buttons (kAcceptCancel or kCancelOnly).
    enum { kAcceptCancel = 1, kCancelOnly = 2 };
    std::unique_ptr<CMovieData> m_pDiscMovie;
    std::vector<std::string> m_arDiscIds;
    std::string m_sDiscDrive, m_sDiscPromptText, m_sDiscTested, m_sDiscCatalog;
    bool m_bDiscSeen = false;
    int m_nDiscPromptKind = 0;
    std::unique_ptr<plat::Window> m_pDiscWatch;  // the prompt's timer

    // --- the player's requests: events and the details over the video (moviedetails.cpp)
    // The player's information request (record: source width and height, destination x, y,
    // width and height, the video window): the movie's details (the playing TV item's while
    // a recording plays) in a window over the video. Kind 1 draws through the provider's
    // composer, whose picture the details panel hands to the player; other kinds make an
    // ordinary top-most window. Answers 1 (0 without a record or frame).
    int ShowInfoOverVideo(int kind, const int32_t* record);
    // Hides and destroys the details window (its picture leaves the video).
    void CloseInfoOverVideo();
    // The player's event: the number in the low word of wParam, the file in its high word,
    // the two values in lParam's words, for a movie made of the playing movie's information.
    // Answers 1.
    int OnPlayerEvent(uint32_t wParam, uint32_t lParam);
    // The details' font scale for a picture of that many lines: up to 319 13/10, up to 479
    // 125/100, up to 799 110/100, else 1/1.
    static void DetailsFontScale(int sourceHeight, int& num, int& den);
    // The details window's road through m_pDrawList, and the record it shows (its own).
    std::unique_ptr<COsdComposer> m_pDetailsRoad;
    std::unique_ptr<_CDataRec> m_pDetailsRec;

    // --- online information and gallery upload (movieinfo.cpp)
    // The online information command words; true when word is one of them, with the
    // command's answer in result.
    bool OnInfoCommand(std::string_view word, bool& result);
    // Where "_movie_info_save_" puts a result: a new movie (kMovies) or the edited movie
    // (kFiles), the shown movie m_nInfoMovie.
    int m_nInfoTarget = kMovies;
    int m_nInfoMovie = 0;
    // The online search of a title into a document (the provider's own look-up, else the
    // copy library's, loaded once); empty when there is none.
    std::function<void(const std::string& title, plat::xml::Document& result)> OnlineSearch();
    // A search result from the XML text of one "DVD" answer: its first cover downloaded (as
    // number) and its first overview chosen.
    static std::unique_ptr<CMovieData> MakeOnlineResult(std::string infoText, int number);
    // The information a result is stored with: its text without the "Overviews" list and
    // with one "Overview", the chosen one. False when the text does not parse.
    static bool OnlineInfoText(const CMovieData& result, std::string& xml);
    // The name a title gives its folder and files: without the characters names cannot
    // hold, trimmed; empty when nothing usable is left ("." and ".." name no folder).
    static std::string MovieFileTitle(std::string_view title);
    // The folder a new movie goes to: the only one of folders, else the one the user picks
    // from "@Save Base" (each with its free space); empty when none is picked.
    std::string ChooseSaveBase(const std::string& folders);
    // Lists a new movie (the full list takes it): every genre shown, movies without files
    // too, the new one current, the cache written. Answers its shown index.
    int ListNewMovie(std::unique_ptr<CMovieData> movie);
    bool StepOnlineResult(std::string_view word);
    bool SaveOnlineResult();
    void FetchMissingInfo();
    std::unique_ptr<CGenProgress> m_pInfoProgress;  // while "_movie_info_all_" runs
    // Closes the busy popup 2 s after a save.
    std::unique_ptr<plat::Window> m_pInfoPause;
    static constexpr int kInfoPauseMs = 2000;

private:
    // The disc prompt: tests the drive's disc (arrived: it came while the prompt was open),
    // and ends it (saving the disc ids and the catalogue), playing the disc when asked.
    void TestDisc(bool arrived);
    void EndDiscPrompt(bool play);
    void ChooseCatalog(std::string& folders);
    void SetFrameCatIndex(int index);
    CMovieData* FindListedInfoFile(std::string_view infoFile);
    void ListScanned(std::unique_ptr<CMovieData>& owner);
    void ResetListPlace();
    void RepaintList();
    void HandToFrame(const CMovieData& movie);
    void SearchTitle(const std::string& text);
    void LookUpOnline(const std::string& text);
    std::string CatalogFolders();
    bool AddMovie(const std::string& text);
    bool EditInfo(int kind, std::string text);
    bool RenameFile(const std::string& text);
    void ShowMessage(const std::string& text);
};
