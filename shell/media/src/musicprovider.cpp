// The music library provider: the catalogue and its database, the scan through DiscMeta,
// the loading of each list, the rows, their records and states, and the selection handed
// to the frame.
#include "media/musicprovider.h"

#include <algorithm>
#include <optional>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "design/frame.h"
#include "discmeta/discmeta.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "skin/genwait.h"
#include "skin/htpcmenu.h"
#include "store/catalogs.h"
#include "store/filenames.h"

namespace {

// The message DiscMeta's scan sends the frame after each step.
constexpr uint32_t kScanStepMessage = 0x828E;
// The types a catalogue without its own list takes.
constexpr const char* kDefaultMusicTypes = "mp3;wma;wav;cda;ape";
constexpr const char* kArtistsCounter = "[%current%] @!out of! [%total%] @!Artists!";
constexpr const char* kAlbumsCounter = "[%current%] @!out of! [%total%] @!Albums!";
// The picture test of a root load looks at this many rows at most.
constexpr int kPictureRows = 10;

// Rows of a result table; 0 for a table that holds no result (freed, never read).
int Rows(const CppSQLite3Table& table) {
    try {
        return table.NumRows();
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// The pick list of the current view (its menu, menu bars and their sub-menus) whose command
// word is word; null when the view has none.
const _CLineIdList* FindPickList(const _CMenuStyle& menu, std::string_view word) {
    for (const auto& line : menu.m_lines) {
        if (line->m_pPickList && line->m_pPickList->m_sFunction == word) return line->m_pPickList.get();
        for (const _CMenuStyle* sub : {line->m_pSubMenu.get(), line->m_pLeftMenu.get()})
            if (const _CLineIdList* found = sub ? FindPickList(*sub, word) : nullptr) return found;
    }
    return nullptr;
}

const _CLineIdList* FindPickList(std::string_view word) {
    CDesignFrame* frame = GetDesignFrame();
    const _CViewPanel* view = frame ? frame->GetCurrentView() : nullptr;
    if (!view) return nullptr;
    if (const _CLineIdList* list = FindPickList(view->m_menu, word)) return list;
    for (const auto& bar : view->m_menuBars)
        if (const _CLineIdList* list = bar ? FindPickList(*bar, word) : nullptr) return list;
    return nullptr;
}

// The text of line id of a pick list; none when the list has no such line.
std::optional<std::string> LineText(const _CLineIdList* list, std::string_view id) {
    if (!list) return std::nullopt;
    for (const _CLineId& line : list->m_ids)
        if (line.m_sId == id) return line.m_sText;
    return std::nullopt;
}

}  // namespace

// --- construction ----------------------------------------------------------------------------

CMusicDataProvider::CMusicDataProvider() {
    m_sFilterKind = "_music_flt_genre_";
    m_sFilterDesc = "Genre";
    m_sFilterValue.clear();
    LoadBrowseSettings();
    LoadDevices();
    SelectDevice(0);
    // The remote music requests (the port and the web server's window message) are served by
    // the frame's one handler, which finds the library through the frame: it keeps no state,
    // so it outlives the providers the views make and remake.
}

CMusicDataProvider::~CMusicDataProvider() {
    try {
        SaveBrowseSettings();
    } catch (const std::exception&) {
        // The settings stay as they were.
    }
    CloseWait();
    m_hDiscMeta.unload();
    m_pDevice = nullptr;
    m_aDevices.clear();
    FreeWindows();
    // The disc album is held by the disc artist; one no list owns goes with it.
    CMusicAlbumData* album = m_pDiscAlbum && !m_pDiscAlbum->m_bListOwned ? m_pDiscAlbum : nullptr;
    delete m_pDiscArtist;
    delete album;
    m_pDiscArtist = nullptr;
    m_pDiscAlbum = nullptr;
    m_pDiscImage.reset();
}

CMainFrame* CMusicDataProvider::MusicFrame() const {
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

std::string CMusicDataProvider::DataFolder() const {
    if (!m_sDataFolder.empty()) return m_sDataFolder;
    CMainFrame* f = MusicFrame();
    return f ? f->GetDataFolder() : std::string();
}

bool CMusicDataProvider::LoadDiscMeta() {
    if (m_hDiscMeta.loaded()) return true;
    std::string folder = m_sComponents;
    if (folder.empty()) {
        CMainFrame* f = MusicFrame();
        folder = f ? plat::joinPath(f->m_sInstallFolder, "Components") : plat::installPath("Components");
    }
    return m_hDiscMeta.load(plat::resolveCaseInsensitive(plat::joinPath(folder, DISCMETA_LIBRARY_NAME)));
}

CMusicView* CMusicDataProvider::NowPlaying() const {
    CMainFrame* f = MusicFrame();
    return f && f->m_pMusicView && f->m_pMusicView->HasWindow() ? f->m_pMusicView.get() : nullptr;
}

int CMusicDataProvider::ListType(int nList) const {
    if (nList != -1) return nList;
    CMainFrame* f = MusicFrame();
    return f ? f->m_nViewId : kTypeRoot;
}

bool CMusicDataProvider::IsCurrentProvider() const {
    CMainFrame* f = MusicFrame();
    return f && f->m_pCurProvider == this;
}

CViewListWnd* CMusicDataProvider::MusicList() const {
    CMainFrame* f = MusicFrame();
    CViewListWnd* list = f && f->m_pCurProvider == this ? f->m_pViewList.get() : nullptr;
    return list && list->exists() ? list : nullptr;
}

// --- rows ------------------------------------------------------------------------------------

bool CMusicDataProvider::DiscArtistIsCurrent() const {
    return m_pDiscAlbum && m_pDiscArtist && m_nArtistId == m_pDiscArtist->m_nId;
}

int CMusicDataProvider::GetDataCount(int nList) {
    try {
        const int type = ListType(nList);
        const bool strip = type == kTypeAlbums && type != ListType(-1);
        switch (type) {
        case kTypeRoot:
            if (m_bArtistView) return Rows(m_tblArtists) + (m_pDiscArtist ? 1 : 0);
            return Rows(m_tblAlbums) + (m_pDiscAlbum ? 1 : 0);
        case kTypeAlbums:
            if (strip) return Rows(m_tblAlbums) + (m_pDiscAlbum && !m_bArtistView ? 1 : 0);
            return DiscArtistIsCurrent() ? 1 : Rows(m_tblAlbums);
        case kTypeSelFiles: return m_pDevice ? m_pDevice->GetFileCount() : 0;
        case kTypeArtRes: return 1;
        case kTypeDetails: return 0;
        default: return static_cast<int>(m_aFiles.size());
        }
    } catch (const std::exception&) {
        return 0;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

_CDataRec* CMusicDataProvider::GetDataRec(int nIndex, int nList) {
    try {
        const int type = ListType(nList);
        const bool strip = type == kTypeAlbums && type != ListType(-1);
        switch (type) {
        case kTypeRoot:
            if (m_bArtistView) return GetArtistAt(nIndex);
            return GetAlbumAt(nIndex);
        case kTypeAlbums:
            if (!strip && DiscArtistIsCurrent()) return m_pDiscAlbum;
            return GetAlbumAt(nIndex);
        case kTypeSelFiles: {
            CMusicFileRec* rec = m_pDevice ? m_pDevice->GetFileAt(nIndex) : nullptr;
            if (!rec) LogRowOutside("selected file", nIndex);
            return rec;
        }
        case kTypeArtRes: return &m_coverRec;
        case kTypeDetails: return nullptr;
        default:
            if (nIndex >= 0 && static_cast<size_t>(nIndex) < m_aFiles.size()) return &m_aFiles[static_cast<size_t>(nIndex)];
            LogRowOutside("file", nIndex);
            return nullptr;
        }
    } catch (const std::exception&) {
        return nullptr;
    } catch (const CppSQLite3Exception&) {
        return nullptr;
    }
}

std::string CMusicDataProvider::NowPlayingPath() const {
    CMainFrame* f = MusicFrame();
    return f && f->m_pMusicView ? f->m_pMusicView->m_sCurFile : std::string();
}

int CMusicDataProvider::GetItemState(int nIndex) {
    try {
        std::string path;
        if (m_nListMode == kFiles) {
            if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_aFiles.size()) {
                LogRowOutside("file", nIndex);
                return 0;
            }
            path = m_aFiles[static_cast<size_t>(nIndex)].m_sFile;
            if (!IsInSelection(path)) return 0;
        } else if (m_nListMode == kSelFiles) {
            const CMusicFileRec* rec = m_pDevice ? m_pDevice->GetFileAt(nIndex) : nullptr;
            if (!rec) return 0;
            path = rec->m_sFile;
        } else {
            return 0;
        }
        const std::string playing = NowPlayingPath();
        return !playing.empty() && path == playing ? 2 : 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// --- loading ---------------------------------------------------------------------------------

void CMusicDataProvider::SetCounterText(bool artists) {
    _CBasicPanelStyle* panel = IsCurrentProvider() ? GetViewPanel() : nullptr;
    if (!panel) return;
    const char* text = artists ? kArtistsCounter : kAlbumsCounter;
    CMainFrame* f = MusicFrame();
    panel->m_sDataName = f ? f->Translate(text) : text;
}

const CCatModules* CMusicDataProvider::MusicCatalogs() const {
    if (m_pCatalogs) return m_pCatalogs;
    CMainFrame* f = MusicFrame();
    return f ? &f->m_catalogs : nullptr;
}

void CMusicDataProvider::RememberCatalog(int index) {
    m_nCatalog = index;
    if (CMainFrame* f = MusicFrame()) f->m_nMusicCatIndex = index;
}

std::string CMusicDataProvider::ChooseCatalog() {
    const CCatModules* modules = MusicCatalogs();
    if (!modules) return {};
    std::string path;
    // A protected catalogue opens only to its password typed in this run: a remembered
    // index or the last resort below never opens it without.
    auto open = [&](const CCatRec& cat) { return !cat.m_bProtected || cat.m_sPassword == m_sPassword; };
    auto take = [&](const CCatRec& cat) {
        m_sCatalog = cat.m_sName;
        m_sIncludeExt = cat.m_sExt;
        m_sExcludeExt = cat.m_sExcludeExt;
        m_nCatalogFlags = cat.m_nFlags;
        path = cat.m_sPath;
    };
    for (const auto& module : *modules) {
        if (module->m_nModule != CCatModule::modMusic) continue;
        const std::vector<CCatRec>& cats = module->m_arCatalogs;
        const bool known = m_nCatalog >= 0 && static_cast<size_t>(m_nCatalog) < cats.size();
        if (known && open(cats[static_cast<size_t>(m_nCatalog)])) {
            take(cats[static_cast<size_t>(m_nCatalog)]);
        } else if (m_nCatalog == -1 || known) {
            // The first catalogue the user may open.
            for (size_t i = 0; i < cats.size(); ++i)
                if (open(cats[i])) {
                    take(cats[i]);
                    RememberCatalog(static_cast<int>(i));
                    break;
                }
        }
        break;
    }
    if (!m_sCatalog.empty()) return path;
    for (const auto& module : *modules) {
        if (module->m_nModule != CCatModule::modMusic || module->m_arCatalogs.empty()) continue;
        if (!open(module->m_arCatalogs.front())) {
            if (CMainFrame* f = MusicFrame())
                f->LogMessage("Music: no catalogue opens without its password; none is chosen");
            break;
        }
        take(module->m_arCatalogs.front());
        RememberCatalog(0);
        break;
    }
    return path;
}

std::string CMusicDataProvider::DatabaseFile() const {
    return plat::joinPath(plat::joinPath(DataFolder(), "DataCache/Music"), MakeValidFileName(m_sCatalog) + ".db3");
}

bool CMusicDataProvider::LibraryPresent() {
    const std::string file = DatabaseFile();
    if (!plat::fileExists(file)) return false;
    bool present = false;
    try {
        m_db.Open(file.c_str());
        present = !m_db.Query("select id from music_artists").AtEnd();
    } catch (const CppSQLite3Exception&) {
        present = false;
    }
    m_db.Close();
    return present;
}

void CMusicDataProvider::ScanLibrary(const std::string& folders) {
    CMainFrame* f = MusicFrame();
    if (!m_hDiscMeta.loaded() && !LoadDiscMeta()) {
        if (f) f->LogMessage("Music: DiscMeta cannot be loaded (" + m_hDiscMeta.error() + "); no scan");
        return;
    }
    const auto start = m_hDiscMeta.function<StartMusicScanFn>("StartMusicScan");
    const auto end = m_hDiscMeta.function<EndMusicScanFn>("EndMusicScan");
    const auto scan = m_hDiscMeta.function<DoMusicScanFn>("DoMusicScan");
    if (!start || !end || !scan) {
        if (f) f->LogMessage("Music: DiscMeta has no music scan; no scan");
        m_hDiscMeta.unload();
        return;
    }
    std::optional<plat::WaitCursor> wait;
    if (f) wait.emplace();
    ShowWait("Reading...");
    const int32_t notify = f && f->exists() ? static_cast<int32_t>(f->handle()) : 0;
    start(DataFolder().c_str(), m_sCatalog.c_str(), notify, kScanStepMessage);
    for (const std::string& folder : plat::split(folders, ';', false))
        if (!folder.empty()) scan(folder.c_str(), m_sIncludeExt.c_str(), m_sExcludeExt.c_str());
    if (const int error = end(); error != 0 && f)
        f->LogMessage(plat::strprintf("Music: the scan of \"%s\" failed (SQLite %d); the old database stays",
                                      m_sCatalog.c_str(), error));
    CloseWait();
    wait.reset();
    // A disc copy that runs meanwhile goes on inside DiscMeta and is stopped through it.
    if (m_nCopyTrack == -1) m_hDiscMeta.unload();
}

void CMusicDataProvider::FreeWindows() {
    // The disc records at the windows' ends are the provider's own, never the windows'.
    for (CMusicArtistData* artist : m_aArtists)
        if (artist != m_pDiscArtist) delete artist;
    m_aArtists.clear();
    for (CMusicAlbumData* album : m_aAlbums)
        if (album != m_pDiscAlbum) delete album;
    m_aAlbums.clear();
}

void CMusicDataProvider::ResetRootWindows() {
    m_tblArtists.FreeTable();
    m_tblAlbums.FreeTable();
    FreeWindows();
    m_nArtistId = 0;
    m_nArtistFirst = m_nArtistEnd = 0;
    m_nAlbumFirst = m_nAlbumEnd = 0;
}

bool CMusicDataProvider::AlbumsHavePictures() {
    const int rows = std::min(kPictureRows, Rows(m_tblAlbums));
    for (int i = 0; i < rows; ++i)
        if (CMusicAlbumData* album = GetAlbumAt(i); album && !album->m_sImage.empty()) return true;
    return false;
}

void CMusicDataProvider::ChooseStyle(bool anyPicture) {
    int style = anyPicture ? 0 : 1;
    if (m_nCatalogFlags & CCatRec::flgDisplay2) style = 0;
    else if (m_nCatalogFlags & CCatRec::flgDisplay3) style = 1;
    CMainFrame* f = MusicFrame();
    if (!f) return;
    // The music view of this list: the frame's current view while the provider is the
    // current one; otherwise the view the frame opens for the list (the albums view, or the
    // root view the profile names), which then shows with the chosen style.
    _CViewPanel* view = nullptr;
    if (f->m_pCurProvider == this) {
        view = f->m_pCurrentView;
    } else {
        std::string id = "_music_albums_";
        if (m_nListMode != kAlbums) {
            id = plat::appProfile().getString("Music", "InitView", "_music1_");
            if (id.empty()) id = "_music_";
        }
        view = f->FindView(id);
        if (!view) view = f->FindView("_music_");
    }
    if (!view || view->m_nMainPanel == style || static_cast<size_t>(style) >= view->m_mainPanels.size()) return;
    // The layout's cells that showed the current style follow the chosen one.
    view->m_nMainPanel = style;
    view->RelinkLayout();
    if (view != f->m_pCurrentView || !f->exists()) return;
    f->LayoutView();
    if (CViewListWnd* list = MusicList()) list->move(view->m_mainPanels[static_cast<size_t>(style)].m_rcItem, true);
}

void CMusicDataProvider::RepaintList() {
    if (CViewListWnd* list = MusicList()) {
        list->invalidate();
        list->update();
    }
}

void CMusicDataProvider::InitRoot() {
    CMainFrame* f = MusicFrame();
    // 1-2. The counter and the place the user left the root list at.
    SetCounterText(m_bArtistView);
    if (CViewListWnd* list = MusicList()) list->SetPositions(m_nRowIndex, m_nDataRow, m_nDataCol);
    // 3.
    if (m_sFilterDesc.empty())
        if (const _CLineIdList* filters = FindPickList("_music_filter_"))
            m_sFilterDesc = LineText(filters, m_sFilterKind).value_or(m_sFilterKind);
    // 4-5.
    m_nArtistId = 0;
    m_nAlbumId = 0;
    if (const _CLineIdList* types = FindPickList("_music_data_type_"))
        if (auto text = LineText(types, GetPickListId("_music_data_type_"))) m_sDataType = *text;
    // 6.
    m_sIncludeExt.clear();
    m_sExcludeExt.clear();
    const std::string folders = ChooseCatalog();
    if (plat::trim(folders).empty()) return;
    // 7.
    std::optional<plat::WaitCursor> wait;
    if (f) wait.emplace();
    m_sIncludeExt = plat::toLower(plat::trim(m_sIncludeExt));
    if (m_sIncludeExt.empty()) m_sIncludeExt = kDefaultMusicTypes;
    if (m_sIncludeExt.find("cda") == std::string::npos) m_sIncludeExt += ";cda";
    m_sExcludeExt = plat::toLower(plat::trim(m_sExcludeExt));
    // 8-10.
    m_db.Close();
    // A rescan scans over the existing database, which the scan replaces only when it succeeds.
    if (m_bRescan || !LibraryPresent()) ScanLibrary(folders);
    m_bRescan = false;
    // 11. A library the scan could not make shows nothing; one that cannot be opened
    // leaves the lists as they were.
    const std::string file = DatabaseFile();
    if (!plat::fileExists(file)) {
        ResetRootWindows();
    } else {
        try {
            m_db.Open(file.c_str());
        } catch (const CppSQLite3Exception& e) {
            if (f) f->LogMessage(std::string("Music: the library cannot be opened: ") + e.ErrorMessage());
            return;
        }
        ResetRootWindows();
        // 12.
        bool anyPicture = false;
        if (m_bArtistView) {
            LoadArtistWindow(0);
            const int rows = std::min(kPictureRows, Rows(m_tblArtists));
            for (int i = 0; i < rows && !anyPicture; ++i)
                if (CMusicArtistData* artist = GetArtistAt(i); artist && !artist->m_sImage.empty()) anyPicture = true;
        } else {
            LoadAlbumWindow(0, 0);
            anyPicture = AlbumsHavePictures();
        }
        m_bDataLoaded = true;
        // 13.
        ChooseStyle(anyPicture);
    }
    // 14.
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists() && f->m_pMenuWnd->isVisible()) {
        f->m_pMenuWnd->invalidate();
        f->m_pMenuWnd->update();
    }
    RepaintList();
}

void CMusicDataProvider::InitData() {
    try {
        switch (m_nListMode) {
        case kRoot: InitRoot(); break;
        case kAlbums:
            m_tblAlbums.FreeTable();
            LoadAlbumWindow(m_nArtistId, 0);
            ChooseStyle(AlbumsHavePictures());
            RepaintList();
            break;
        case kFiles:
            if (m_nArtistId != 0) LoadAlbumFiles(m_nAlbumId);
            SelectAlbumRow();
            break;
        case kArtRes: OnSelChanged(0, -1); break;
        default: break;  // the selected files are the device's; details and "music only" read nothing
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: loading the list failed: ") + e.what());
    } catch (const CppSQLite3Exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: loading the list failed: ") + e.ErrorMessage());
    }
}

// --- selection -------------------------------------------------------------------------------

bool CMusicDataProvider::OnSelChanged(int nIndex, int nList) {
    try {
        CMainFrame* f = MusicFrame();
        if (!f) return false;
        const int type = ListType(nList);
        if (type == kTypeRoot && m_bArtistView) {
            if (CMusicArtistData* artist = GetArtistAt(nIndex)) {
                auto rec = std::make_unique<CMusicArtistData>();
                rec->m_sData = artist->m_sData;
                rec->m_sImage = artist->m_sImage;
                rec->m_sTitle = artist->m_sTitle;
                f->SetSelectedRecord(rec.release());
            }
            return true;
        }
        if (type == kTypeRoot || type == kTypeAlbums) {
            if (auto* album = dynamic_cast<CMusicAlbumData*>(GetDataRec(nIndex, nList))) {
                auto rec = std::make_unique<CMusicAlbumData>();
                rec->m_sData = album->m_sData;
                rec->m_sImage = album->m_sImage;
                rec->m_sArtist = album->m_sArtist;
                rec->m_sTitle = album->m_sTitle;
                f->SetSelectedRecord(rec.release());
            }
            return true;
        }
        const CMusicFileRec* file = nullptr;
        if (type == kTypeFiles) {
            file = nIndex >= 0 && static_cast<size_t>(nIndex) < m_aFiles.size() ? &m_aFiles[static_cast<size_t>(nIndex)]
                                                                                  : nullptr;
        } else if (type == kTypeSelFiles) {
            file = m_pDevice ? m_pDevice->GetFileAt(nIndex) : nullptr;
        } else if (type == kTypeArtRes) {
            if (CMusicView* view = NowPlaying()) view->m_rFile.m_sImage = m_coverRec.m_sImage;
            file = &m_coverRec;
        } else {
            return false;
        }
        if (file) f->SetSelectedRecord(new CMusicFileRec(*file));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// --- pick lists ------------------------------------------------------------------------------

void CMusicDataProvider::ResetRootPosition() {
    m_nDataRow = m_nDataCol = m_nRowIndex = 0;
    if (CViewListWnd* list = MusicList()) {
        list->m_nCurIndex = 0;
        list->m_nCursorRow = 0;
        list->m_nCursorCol = 0;
        list->m_nTopRow = 0;
        list->invalidate();
    }
}

void CMusicDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    try {
        // Pick-list and line ids are the design's, compared exactly. The play-mode, repeat,
        // shuffle and selection-type lines are the commands' own: the repeat and shuffle lines
        // end with their effect; the selection-type and play-mode lines are known here too, so
        // they leave the root position alone.
        const bool playLine = ChangePlayPickList(sFunc, sID);
        if (playLine && (sFunc == "_music_repeat_" || sFunc == "_music_shuffle_")) return;
        // The disc-copy lines; the root position is reset below.
        if (sFunc == "_music_cddrivefuncs_") DiscCopyLine(sID);
        if (sFunc == "_music_flt_type_") {
            m_sFilterKind = std::string(sID);
            m_sFilterDesc = LineText(FindPickList(sFunc), sID).value_or(m_sFilterKind);
            m_sFilterValue.clear();
            m_nDataRow = m_nDataCol = m_nRowIndex = 0;
            ResetRootPosition();
            InitData();
            CMainFrame* f = MusicFrame();
            if (CViewListWnd* list = MusicList();
                list && f->m_pCurrentView && f->m_pCurrentView->GetAttr("focuslist") == "1")
                list->setFocus();
            return;
        }
        if (sFunc == "_music_data_type_")
            if (auto text = LineText(FindPickList(sFunc), sID)) m_sDataType = *text;
        const bool artists = sID == "_music_data_artists_";
        const bool byArtist = sID == "_music_data_albums_artists_";
        if (artists || byArtist || sID == "_music_data_albums_all_") {
            SetCounterText(artists);
            m_bArtistView = artists;
            if (!artists) m_bSortByArtist = byArtist;
            if (m_pDiscArtist) m_pDiscArtist->m_nFoundIndex = -1;
            if (m_pDiscAlbum) m_pDiscAlbum->m_nFoundIndex = -1;
            m_nDataRow = m_nDataCol = m_nRowIndex = 0;
            InitData();
        } else if (playLine) {
            return;
        }
        // The data-type lines and every pair not known here: the root list starts at its top.
        if (MusicList()) ResetRootPosition();
    } catch (const std::exception&) {
        // The lists stay as they were.
    }
}

void CMusicDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("MusicDataRec"); }

// --- busy popup ------------------------------------------------------------------------------

void CMusicDataProvider::ShowWait(const std::string& text) {
    CloseWait();
    CMainFrame* f = MusicFrame();
    if (!f || !f->exists()) return;
    m_pWait = std::make_unique<CGenWait>();
    m_pWait->ShowWait(f->handle(), text, f->windowRect());
    if (m_pWait->exists()) {
        m_pWait->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
        m_pWait->show(plat::SW_SHOW);
        m_pWait->update();
    }
}

void CMusicDataProvider::CloseWait() {
    if (m_pWait && m_pWait->exists()) m_pWait->DestroyWindow();
    m_pWait.reset();
}
