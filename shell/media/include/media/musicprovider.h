#pragma once
// The music library provider behind every list of the music views: the catalogue's SQLite
// database (built by DiscMeta's scan when missing), windows of artist and album records
// read from it on demand, the files of the current album, the output devices with their
// selections, the records of an audio disc, the cover candidates and the gallery upload.
// Each part of the provider keeps its own section of the class; the sections' sources are
// named there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/CppSQLite3.h"
#include "media/mediagallery.h"
#include "media/movieprovider.h"
#include "media/musicdata.h"
#include "plat/base/process.h"
#include "providers/dataprovider.h"
#include "providers/filebrowser.h"

class CGenWait;
class CGenProgress;
class CGenDataWnd;
class CGenSearch;
class CMusicDispatch;
class CMainFrame;
class CMusicView;
class CCatModules;
class CViewListWnd;

class CMusicDataProvider : public CDataProvider, public CFilesImportTarget {
public:
    // List modes (m_nListMode), set by the frame from the view it opens.
    enum { kRoot = 0, kAlbums = 1, kFiles = 2, kSelFiles = 3, kArtRes = 4, kDetails = 6, kOnly = 7 };
    // The frame's view types of the music views (the list numbers the frame passes).
    enum { kTypeRoot = 13, kTypeAlbums = 14, kTypeFiles = 15, kTypeSelFiles = 16, kTypeArtRes = 17,
           kTypeDetails = 18, kTypeOnly = 19 };
    // The list number of the music view's second list window (the album strip).
    enum { kSecondList = 14 };

    CMusicDataProvider();
    ~CMusicDataProvider() override;

    // --- members -------------------------------------------------------------------------
    plat::Library m_hDiscMeta;  // DiscMeta while a scan or a disc operation uses it
    int m_nListMode = kRoot;
    CMusicArtistData* m_pDiscArtist = nullptr;  // owned
    CMusicAlbumData* m_pDiscAlbum = nullptr;    // held by m_pDiscArtist
    int64_t m_nArtistId = 0;
    int64_t m_nAlbumId = 0;
    int64_t m_nDiscArtistDbId = 0, m_nDiscAlbumDbId = 0;
    CMusicAlbumArray m_aAlbums;  // the loaded window of albums (at most five)
    CMusicArray m_aArtists;      // the loaded window of artists (at most five)
    std::vector<CMusicFileRec> m_aFiles;  // the files of the current album
    std::string m_sFilterKind = "_music_flt_genre_";
    std::string m_sFilterDesc = "Genre";
    std::string m_sFilterValue;
    CppSQLite3DB m_db;
    CppSQLite3Table m_tblArtists;
    CppSQLite3Table m_tblAlbums;
    int m_nArtistFirst = 0, m_nArtistEnd = 0;
    int m_nAlbumFirst = 0, m_nAlbumEnd = 0;
    int m_nEditKind = 0;
    CMusicGalleryThread m_galleryThread;
    bool m_bArtistView = false;
    bool m_bSortByArtist = true;
    int m_nCopyTrack = -1;
    std::string m_sDataType;
    std::shared_ptr<plat::Image> m_pDiscImage;  // owned
    int m_nDetailIndex = 0;
    bool m_bDetailFromSelection = false;
    int m_nCatalog = -1;
    std::string m_sCatalog;
    std::string m_sIncludeExt;
    std::string m_sExcludeExt;
    int m_nCatalogFlags = 0;
    int m_nDataRow = 0, m_nDataCol = 0, m_nRowIndex = 0;
    std::string m_sPassword;
    int m_nDevice = 0;
    CDeviceRec* m_pDevice = nullptr;
    std::vector<std::unique_ptr<CDeviceRec>> m_aDevices;  // never empty
    bool m_bQueueMode = false;
    std::unique_ptr<CGenWait> m_pWait;
    std::vector<std::string> m_aCoverUrls;
    int m_nCoverIndex = 0, m_nCoverCount = 0;
    std::string m_sCoverFile;
    CMusicFileRec m_coverRec;
    std::vector<CMusicFileRec> m_aDiscTracks;

    // What the provider works with: the frame (null: the application's), the catalogues (null:
    // the frame's), where the data folder and DiscMeta are (empty: the frame's data folder and
    // the install's Components folder).
    CMainFrame* m_pFrame = nullptr;
    const CCatModules* m_pCatalogs = nullptr;
    std::string m_sDataFolder;
    std::string m_sComponents;
    // Played files and drives (musicfiles.cpp): the tags and length of a file that is not
    // in the library, and the discs that come and go. m_bFilesMode: the provider serves
    // files handed to the frame to play rather than a catalogue.
    void ReadFileDetails(const std::string& path, CMusicFileRec& rec);
    void OnDiscArrival(const std::string& drive);
    void OnDiscRemoval(const std::string& drive);
    std::string m_sCDDrive;
    bool m_bCDPresent = false;
    std::function<void()> m_stopPlaying;
    bool m_bFilesMode = false;
    // A root list has been read from a catalogue's database.
    bool m_bDataLoaded = false;
    // The frame's event runner for the music module's events.
    CMediaEventSink m_events;
    CMainFrame* MusicFrame() const;
    std::string DataFolder() const;
    // DiscMeta, loaded into m_hDiscMeta on first use; false when it cannot be.
    bool LoadDiscMeta();
    // The now-playing view when its window exists, else null.
    CMusicView* NowPlaying() const;

    // --- records and display (musicrecords.cpp) ------------------------------------------
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    std::string GetPickListId(std::string_view sFunc) override;
    void LoadBrowseSettings();
    void SaveBrowseSettings();

    // --- output devices and player connection (musicdevices.cpp) -------------------------
    void LoadDevices();
    void SelectDevice(int index);
    int FindPlayingIndex() override { return FindPlayingIndex(m_nDevice); }
    int FindPlayingIndex(int device);
    bool IsInSelection(const std::string& path);
    void AddToSelection(const std::string& path);
    void RemoveFromSelection(const std::string& path);
    void ListPlayLists(std::vector<std::string>& list);
    void LoadPlayList(const std::string& path);

    // --- database access (musicdb.cpp) ----------------------------------------------------
    int LoadArtistWindow(int first);
    int LoadAlbumWindow(int64_t artistId, int first);
    CMusicArtistData* GetArtistAt(int row);
    CMusicAlbumData* GetAlbumAt(int row);
    void SelectAlbumRow();
    void LoadAlbumFiles(int64_t albumId);
    void FillDuration(CMusicFileRec& rec);
    // The saves return the row's id (its low 32 bits), which the record also keeps.
    int SaveArtist(CMusicArtistData& artist);
    int SaveAlbum(CMusicArtistData& artist, CMusicAlbumData& album);
    int SaveFile(CMusicAlbumData& album, CMusicFileRec& file);
    // The tags of a file (each out text overwritten only when the file has that tag).
    void ReadTags(const std::string& path, std::string& artist, std::string& album, std::string& genre,
                  std::string& title, std::string& year);
    // Writes the given (non-null) tags that differ from the file's.
    void WriteTags(const std::string& path, const std::string* artist, const std::string* album,
                   const std::string* genre, const std::string* title, const std::string* year);
    void RenameArtist(const std::string& name);
    void SetTrackTitle(const std::string& text);
    void SetTrackYear(const std::string& text);
    void SetTrackGenre(const std::string& text);
    // The shared step of the three track edits: the record's field and the statement that
    // stores it (text, then the file's id).
    void EditTrack(const std::string& text, std::string CMusicFileRec::*field, const char* update);
    // A row outside a list asked for: logged the first time only.
    void LogRowOutside(const char* list, int row);
    bool m_bRowOutsideLogged = false;

    // --- cover art (musiccovers.cpp) ------------------------------------------------------
    bool FindCoverArtURLs(const std::string& artist, const std::string& album, std::vector<std::string>& urls,
                          bool firstOnly);
    bool DownloadCover(const std::string& url, std::string& path);
    // The default disc picture's path (the design's images/dvd.png).
    std::string DefaultDiscPicture();
    // m_pDiscImage: the default disc picture with the disc artist's cover drawn on it.
    void ComposeDiscImage();

    // --- provider (musicprovider.cpp) -----------------------------------------------------
    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    int GetItemState(int nIndex) override;
    void InitData() override;
    bool OnSelChanged(int nIndex, int nList) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    // The busy popup over the frame with text; CloseWait destroys it.
    void ShowWait(const std::string& text);
    void CloseWait();
    // The music database file of the current catalogue.
    std::string DatabaseFile() const;
    // The list number a call means (-1: the frame's current view type).
    int ListType(int nList) const;
    // The catalogues (m_pCatalogs, else the frame's).
    const CCatModules* MusicCatalogs() const;
    // Takes the current catalogue (m_nCatalog, or the first the user may open, or catalogue 0
    // of the first music module) into the catalogue members; its ";"-separated folders, empty
    // when none was taken.
    std::string ChooseCatalog();
    // m_nCatalog and the frame's remembered catalogue index become index.
    void RememberCatalog(int index);
    // Whether the catalogue's database file exists and has an artist (m_db closed after).
    bool LibraryPresent();
    // Builds the catalogue's database from its folders through DiscMeta under the busy popup.
    void ScanLibrary(const std::string& folders);
    // The root list's load (list mode 0).
    void InitRoot();
    // The result tables and record windows freed, no current artist.
    void ResetRootWindows();
    // The records of the artist and album windows deleted (the disc records kept).
    void FreeWindows();
    // Whether one of the first rows of the album query has a picture.
    bool AlbumsHavePictures();
    // The list style: 0 with pictures, 1 without (the catalogue's flags 2 and 4 decide first);
    // the current view switches to it when it has that style.
    void ChooseStyle(bool anyPicture);
    // The list counter of the current view style: artists or albums.
    void SetCounterText(bool artists);
    // The saved root position and the list window's cursor and first row back to 0.
    void ResetRootPosition();
    // The list window repainted when the provider is the frame's current one.
    void RepaintList();
    // Whether the provider is the frame's current one; its list window when it exists.
    bool IsCurrentProvider() const;
    CViewListWnd* MusicList() const;
    // The disc artist is the current artist (its albums list is the disc album alone).
    bool DiscArtistIsCurrent() const;
    // The frame's now-playing path, empty when nothing plays.
    std::string NowPlayingPath() const;

    // --- file import and library tools (musicimport.cpp, musictools.cpp) --------------------
    // Copies files into the current catalogue's artist and album folders (asked first, the
    // progress shown for more than 1 MiB) and records each copied file under its target.
    void ImportFiles(const std::vector<std::string>& files) override;
    // The import's target of a file below base by its tags: base/artist/album/name, "Artists"
    // and "Albums" standing in for missing tags (an album alone has no artist level).
    static std::string ImportTarget(const std::string& base, const std::string& artist, const std::string& album,
                                    const std::string& source);
    // The folders of the current music catalogue (";" separated); an index out of range
    // takes the first catalogue and is remembered as 0.
    std::string CatalogFolders();
    // One of the ";" separated folders, chosen in the "@Save Base" menu when there are
    // several (each with its free space); empty when cancelled or none.
    std::string ChooseBaseFolder(const std::string& folders);
    // The import's progress popup (null when the import is small or none runs).
    std::shared_ptr<CGenProgress> m_pImportProgress;
    // The tools' command words; false when sCommand is none of them (result in *result).
    bool OnToolsCommand(const std::string& cmd, bool* result);
    // A confirmed keyboard text for the edit kinds 1-6; false for other kinds.
    bool OnToolsEdit(std::string_view text, int nMode);
    void RenameAlbum(const std::string& text);
    bool ToolsMenu();
    void OpenEditKeyboard(int id);
    void FilterValueMenu();
    bool CatalogMenu();
    bool DeviceMenu();
    void Rescan();
    bool SearchCovers();
    void StepCover(int dir);
    void SaveCover();
    // A pop-up menu of the tools over the list window: the chosen id, -1 when cancelled.
    int RunToolsMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int preselect,
                     bool titleArea, bool keyStrip, int minWidth = 0);
    // The keyboard of the tools: title, initial text, masked entry, the edit field placed
    // over the details' text of variable (null: none).
    void OpenToolsKeyboard(const std::string& title, const std::string& text, bool masked, const char* variable);
    // Set by the rescan: the next root load scans the catalogue over its existing database.
    bool m_bRescan = false;

    // --- commands, keys, play modes and events (musiccommands.cpp, musickeys.cpp,
    //     musicevents.cpp) --------------------------------------------------------------
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    void OnSearch(std::string_view sText, int nMode) override;
    // The music module's event with the record's values (rec may be null) and the player's
    // length and position. True when an action replaces the caller's own handling.
    bool FireEvent(int event, _CDataRec* rec, int64_t length = 0, int64_t position = 0);
    // The play-mode, repeat, shuffle and selection-type lines of ChangePickList; false when
    // sFunc is none of "_music_repeat_", "_music_shuffle_", "_music_sel_type_" and
    // "_music_play_mode_".
    bool ChangePlayPickList(std::string_view sFunc, std::string_view sID);
    // The steps the commands, keys and play modes share.
    // Audio starts (a running radio closed first); withView: the now-playing view shown
    // without activation when the design asks for it and the frame is visible.
    void AudioStart(bool withView);
    // The list window's cursor on row i (current item, first visible row, cursor cell).
    static void MoveListCursor(CGenDataWnd* list, int i);
    // album becomes the frame's selected record and its files the file list.
    void OpenAlbum(CMusicAlbumData& album);
    // The row of m_tblAlbums holding m_nAlbumId of m_nArtistId, -1 when none does.
    int CurrentAlbumRow();
    // The row of m_tblArtists holding m_nArtistId, -1 when none does.
    int CurrentArtistRow();
    // The root list's cursor, cursor column and first visible row kept for going back.
    void SaveRootPosition();
    // The main list window's current item (-1 without a list window).
    int ListCursor() const;
    // The main list window repainted when the music provider is the frame's current one.
    void RepaintMusicList();
    // The now-playing view's device (the provider's device without a view).
    int ViewDevice() const;
    // The now-playing view's player driver, null without the view object.
    CMusicDispatch* MusicPlayer() const;
    // Plays rec on the view device through the now-playing view, the keyboard focus kept.
    void PlayOnView(const CMusicFileRec& rec);
    // The player's PlayFile of path on the view device, the keyboard focus kept.
    void PlayFileOnView(const std::string& path);
    // The play-mode line ("_music_paused_" or another).
    void PlayModeLine(std::string_view sID);
    // The steps of the command words.
    void SelectAlbumFiles();
    void ClearTracks();
    bool StepTrack(bool next);
    bool RestartTrack();
    bool PlayAtCursor();
    bool StepAlbum(int dir);
    bool StepArtist(int dir);
    void MoveTrack(int dir);
    std::shared_ptr<CGenSearch> m_pKeyboard;  // the on-screen keyboard of the searches

    // --- audio disc (musiccd.cpp) ---------------------------------------------------------
    // A drive is its device path as DiscMeta names it ("/dev/sr0" or a virtual "cd" entry);
    // a track's path is "CD:" + drive + "/Track" + two digits.
    // Builds the disc records of the disc in drive (the disc artist, its album and tracks).
    void OpenDisc(const std::string& drive);
    // The disc left drive: the now-playing disc track stopped, then ForgetDrive.
    void OnDriveRemoved(const std::string& drive);
    // Everything of drive dropped: its tracks from the selection and the player's queue, the
    // disc records, a running copy's track.
    void ForgetDrive(const std::string& drive);
    // Starts the copy of the next disc track whose target file does not exist yet.
    void CopyNextTrack();
    // The disc copy's progress message (lParam 0: done in the low, total in the high 16 bits
    // of wParam; lParam 1: the track ended).
    void OnCopyProgress(int progress, int value);
    // "_music_cddrive_": the disc shown (opened first when there are no disc records).
    bool OpenDiscCommand();
    // The "_music_cddrivefuncs_" lines: "_music_cdcopystop_" starts copying, "_music_cdcopy_"
    // stops it.
    void DiscCopyLine(std::string_view sID);
    // The copy running inside DiscMeta stopped (its file is not delivered), the copy state
    // cleared. False when DiscMeta cannot be asked.
    bool StopDiscCopy();
    // The drive of the "CDDrive" setting; when that is empty, the first optical drive.
    static std::string CDDriveSetting();
    // A disc track's path and the track number its path ends in (-1 when none).
    static std::string DiscTrackPath(const std::string& drive, int track);
    // Whether path lies on drive: the drive itself, below it, or one of its disc tracks.
    // Drives compare as whole paths ("/dev/vcd1" is not on "/dev/vcd10").
    static bool PathOnDrive(const std::string& path, const std::string& drive);
    // Whether the current device's selection holds a track of drive.
    bool SelectionOnDrive(const std::string& drive) const;
    static int DiscTrackNumber(const std::string& path);
    // The frame's disc-copy messages handed to the frame's music provider from now on.
    void ListenToCopies();
    // The disc artist deleted together with its album, both taken out of the record windows.
    void DeleteDiscRecords();
    // The file the running copy writes and the album folder it lies in.
    std::string m_sCopyTarget;

    // --- play lists (musicplaylists.cpp) --------------------------------------------------
    // The play-list folder ("Play Lists/Music" in the data folder).
    std::string PlayListFolder() const;
    // "_music_save_list_": the keyboard for the name; "_music_load_list_": the menu of lists.
    bool SavePlayListCommand();
    bool LoadPlayListCommand();
    // A confirmed keyboard text: in the selected-files list, the selection saved as a play
    // list of that name (replaced whole or not at all). False when nothing was written.
    bool SavePlayList(std::string_view name);
};

// The shuffle orders' process-wide generator: seeded once per run on its first draw unless a
// seed was given (tests give one to repeat an order).
void SeedMusicShuffle(uint32_t seed);
// One 15-bit draw (0-32767) of that generator.
int DrawMusicShuffle();
