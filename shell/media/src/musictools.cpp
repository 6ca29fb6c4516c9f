// The music library's tools: the tools menu of each list, the keyboards that rename an
// artist or an album and edit a track's title, year and genre, the catalogue password, the
// filter value, catalogue and output device menus, the rescan of the catalogue, and the
// album covers searched on the web, stepped through and saved beside the album's files.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/frame.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"

namespace {

using MenuItems = std::vector<std::pair<int, std::string>>;

// The tools menu's item ids.
enum {
    // These ids are what RunToolsMenu hands back for the chosen entry, and ToolsMenu switches on
    // them. The five edit ids also select a row of kEditKeyboards, so an id changed here applies
    // to both.
    kToolImport = 1,
    kToolArtistName = 2,
    kToolAlbumTitle = 3,
    kToolTrackTitle = 6,
    kToolCover = 8,
    kToolTrackYear = 9,
    kToolTrackGenre = 10,
    kToolPassword = 24,
    kToolCopyCD = 30,
    kToolStopCD = 31,
};

// The edit kinds of the keyboards (m_nEditKind).
enum { kEditArtist = 1, kEditAlbum = 2, kEditTitle = 3, kEditYear = 4, kEditGenre = 5, kEditPassword = 6 };

// Ties a tools menu id to the keyboard it opens: the caption, the kind OnToolsEdit later
// dispatches on, and where the starting text comes from.
struct EditKeyboard {
    int id;
    const char* title;
    int kind;
    const char* variable;  // the details' text it edits, null for the list's names
};
// The password has no row here: ToolsMenu opens that keyboard itself, masked and with no starting
// text.
constexpr EditKeyboard kEditKeyboards[] = {
    {kToolArtistName, "@Edit Artist Name", kEditArtist, nullptr},
    {kToolAlbumTitle, "@Edit Album Title", kEditAlbum, nullptr},
    {kToolTrackTitle, "@Edit Track Title", kEditTitle, "[%filename%]"},
    {kToolTrackYear, "@Edit Track Year", kEditYear, "[%year%]"},
    {kToolTrackGenre, "@Edit Track Genre", kEditGenre, "[%genre%]"},
};

// The filter value statements by filter kind.
const char* FilterValueStatement(const std::string& kind) {
    // FilterValueMenu reads the second column, so each statement must keep the text to show there.
    // In music_tags, TagType 1 holds the genres and 2 the years.
    if (kind == "_music_flt_genre_") return "select TagType,TagText from music_tags where TagType=1 order by TagText";
    if (kind == "_music_flt_artist_") return "select id,ArtistTitle from music_artists order by ArtistTitle";
    if (kind == "_music_flt_year_") return "select TagType,TagText from music_tags where TagType=2 order by TagText";
    // An unknown kind runs no query, which leaves "@All" as the menu's one entry.
    return nullptr;
}

// A picture's extension (from its last "." on), ".jpg" without one.
std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder name: in "/a.b/cover" the dot is at 2 and
    // the slash at 4, so the result is ".jpg".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ".jpg";
    return path.substr(dot);
}

// Whether path lies in folder (or below it).
bool Inside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size()) return false;
    // The closing slash keeps a sibling with the same beginning out: "/data/ImageCache2/a.jpg"
    // does not lie in "/data/ImageCache". The comparison is purely textual, so case counts and
    // ".." is not resolved.
    const std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, f.size(), f) == 0;
}

// A disc title's "CD : " put before the disc's texts.
std::string WithoutDiscMark(const std::string& text) {
    constexpr std::string_view kMark = "CD : ";
    return text.starts_with(kMark) ? text.substr(kMark.size()) : text;
}

}  // namespace

// --- command words -----------------------------------------------------------------------------

bool CMusicDataProvider::OnToolsCommand(const std::string& cmd, bool* result) {
    // The return value says whether the word belongs to the tools, while *result carries the
    // command's own outcome. Commands that return nothing report false, except saving a cover,
    // which reports true. For a foreign word *result stays untouched.
    bool r = false;
    if (cmd == "_music_tools_") r = ToolsMenu();
    else if (cmd == "_music_filter_val_") FilterValueMenu();
    else if (cmd == "_music_art_save_") SaveCover(), r = true;
    else if (cmd == "_music_img_next_") StepCover(1);
    else if (cmd == "_music_img_prev_") StepCover(-1);
    else if (cmd == "_music_search_art_") r = SearchCovers();
    else if (cmd == "_music_refresh_") Rescan();
    else if (cmd == "_music_device_") r = DeviceMenu();
    else if (cmd == "_music_catalog_") r = CatalogMenu();
    else return false;
    if (result) *result = r;
    return true;
}

// Shows a popup menu and returns the id of the chosen item; without a main frame it returns -1,
// and the callers take a negative value as no choice. preselect is a row position, not an item id,
// and the title reaches the menu only when titleArea is set.
int CMusicDataProvider::RunToolsMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items,
                                     int preselect, bool titleArea, bool keyStrip, int minWidth) {
    CMainFrame* f = MusicFrame();
    if (!f) return -1;
    // The list window owns the menu while it exists; otherwise the frame does.
    const plat::WindowHandle owner = f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle() : f->handle();
    CPopMenu menu(owner, f->FindPanelStyle("popMenu"), true, titleArea ? title.c_str() : nullptr, keyStrip);
    menu.m_nMinWidth = minWidth;
    for (const auto& [id, text] : items) menu.AddItem(id, text);
    // A negative preselect, such as a device index of -1, falls back to the first row.
    menu.SetSelected(std::max(preselect, 0));
    return f->RunPopMenu(menu);
}

// --- the tools menu ----------------------------------------------------------------------------

bool CMusicDataProvider::ToolsMenu() {
    // Builds the entries that suit the current list mode, runs the menu and carries out the
    // choice. The result is false except when the cover search finds no album to work on.
    MenuItems items;
    switch (m_nListMode) {
    case kRoot:
        items = {{kToolImport, "@Import Music Files"}, {kToolPassword, "@Set Catalog Password"}};
        // The root list shows either artists or albums, and the rename offered is the one for the
        // rows on view.
        if (m_bArtistView) items.emplace_back(kToolArtistName, "@Edit Artist Name");
        else items.emplace_back(kToolAlbumTitle, "@Edit Album Title");
        break;
    case kFiles: {
        // Editing a title needs a track to edit; the cover search works on the album, so it is
        // offered for an empty list too.
        if (!m_aFiles.empty()) items.emplace_back(kToolTrackTitle, "@Edit Track Title");
        items.emplace_back(kToolCover, "@Get Album Cover");
        // Loaded disc tracks are not enough to offer the copy: the list on view must also hold a
        // record with a drive. An album from the catalogue opened while a disc is loaded therefore
        // gets no copy entry.
        const bool discShown = std::any_of(m_aFiles.begin(), m_aFiles.end(),
                                           [](const CMusicFileRec& r) { return !r.m_sDrive.empty(); });
        if (!m_aDiscTracks.empty() && discShown) {
            // -1 means that no disc copy is running; Rescan relies on the same value.
            if (m_nCopyTrack == -1) items.emplace_back(kToolCopyCD, "@Copy CD");
            else items.emplace_back(kToolStopCD, "@Stop CD Copy");
        }
        break;
    }
    case kDetails:
        items = {{kToolTrackTitle, "@Edit Track Title"}, {kToolTrackYear, "@Edit Track Year"},
                 {kToolTrackGenre, "@Edit Track Genre"}};
        break;
    default: break;  // no item; the menu still shows
    }
    const int chosen = RunToolsMenu("@Music Tools", items, 0, true, false);
    CMainFrame* f = MusicFrame();
    switch (chosen) {
    case kToolImport:
        if (f) f->InitImportView(1, f->m_nViewId);
        return false;
    case kToolArtistName:
    case kToolAlbumTitle:
    case kToolTrackTitle:
    case kToolTrackYear:
    case kToolTrackGenre: OpenEditKeyboard(chosen); return false;
    case kToolCover: return SearchCovers();
    case kToolPassword:
        // The kind has to be set by hand, as this keyboard bypasses OpenEditKeyboard. Without it
        // OnToolsEdit would treat the password as whatever was edited last.
        m_nEditKind = kEditPassword;
        OpenToolsKeyboard("@Set Catalog Password", {}, true, nullptr);
        return false;
    case kToolCopyCD: ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_"); return false;
    case kToolStopCD: ChangePickList("_music_cddrivefuncs_", "_music_cdcopy_"); return false;
    default: return false;
    }
}

// --- keyboards ---------------------------------------------------------------------------------

void CMusicDataProvider::OpenEditKeyboard(int id) {
    // An id without a row opens nothing and leaves m_nEditKind as it was.
    const auto* k = std::find_if(std::begin(kEditKeyboards), std::end(kEditKeyboards),
                                 [&](const EditKeyboard& e) { return e.id == id; });
    if (k == std::end(kEditKeyboards)) return;
    CMainFrame* f = MusicFrame();
    const int cursor = ListCursor();
    std::string text;
    if (id == kToolArtistName) {
        // With no artist under the cursor the keyboard still opens, just empty; the same holds for
        // albums and tracks.
        if (const CMusicArtistData* artist = GetArtistAt(cursor)) text = artist->m_sTitle;
    } else if (id == kToolAlbumTitle) {
        if (const CMusicAlbumData* album = GetAlbumAt(cursor)) text = album->m_sTitle;
    } else if (id == kToolTrackTitle && m_nListMode != kDetails) {
        // The sign is checked before the cast, since a cursor of -1 would turn into a huge
        // unsigned index.
        if (cursor >= 0 && static_cast<size_t>(cursor) < m_aFiles.size())
            text = m_aFiles[static_cast<size_t>(cursor)].FormatText(k->variable, cursor);
    } else if (f && f->m_pSelRecord) {
        // Year, genre and a title edited in the details come from the selected record instead of
        // the row under the cursor.
        text = f->m_pSelRecord->FormatText(k->variable, 0);
    }
    m_nEditKind = k->kind;
    // The variable is passed on only in the details, where it locates the text to edit in place.
    // From a list it is null and no edit field is made over the panel.
    OpenToolsKeyboard(k->title, text, false, m_nListMode == kDetails ? k->variable : nullptr);
}

// Replaces any open keyboard with a new one, optionally with an edit field laid over the details
// text that shows the variable. The field is created first, as a child of the frame; then the
// keyboard window is created, shown and raised, and the focus is set last.
void CMusicDataProvider::OpenToolsKeyboard(const std::string& title, const std::string& text, bool masked,
                                           const char* variable) {
    // The old window is destroyed before its object is replaced, so two keyboards are not on
    // screen together.
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_shared<CGenSearch>(title.c_str(), text.empty() ? nullptr : text.c_str(), masked ? 1 : 0);
    CMainFrame* f = MusicFrame();
    if (!f || !f->exists()) return;
    // In the details the value is edited where the details view shows it.
    if (variable && f->m_pCurrentView)
        if (_CBasicPanelStyle* panel = f->m_pCurrentView->FindPanel("musicdesc1"))
            for (const _CTextStyle& t : panel->m_texts) {
                // A text counts when either its data or its display string contains the variable;
                // the first match decides and ends the loop.
                if (t.m_sData.find(variable) == std::string::npos && t.m_sText.find(variable) == std::string::npos)
                    continue;
                // The text's place in the window that shows the panel, in the frame's terms.
                plat::Rect rc = t.m_rcItem;
                for (const auto& d : f->m_arDetails)
                    if (d && d->exists() && d->Panel() == panel) {
                        // The item's corner goes through screen coordinates into the frame's
                        // client area, with its size kept. With the details window at (100,50) in
                        // the frame, an item at (10,20) lands at (110,70).
                        const plat::Point at = f->screenToClient(d->clientToScreen({rc.left, rc.top}));
                        rc = plat::Rect::fromSize(at.x, at.y, rc.width(), rc.height());
                        break;
                    }
                // A text without an area gets no edit field, and the keyboard opens without one.
                if (rc.width() > 0 && rc.height() > 0 &&
                    m_pKeyboard->m_edit.create(*f, 110, "", rc,
                                               plat::WS_CHILD | plat::WS_BORDER | plat::WS_VISIBLE | plat::ES_AUTOHSCROLL)) {
                    m_pKeyboard->m_edit.setText(m_pKeyboard->m_sText);
                    m_pKeyboard->m_edit.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
                }
                break;
            }
    // The keyboard takes the menu window's place on the screen, or the frame's when there is no
    // menu window.
    const plat::Rect rc = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? f->m_pMenuWnd->windowRect() : f->windowRect();
    if (!m_pKeyboard->CreateEx(0, rc, f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    // The focus comes after showing and raising the keyboard, so that typing goes to the field
    // over the details text.
    if (m_pKeyboard->m_edit.exists()) m_pKeyboard->m_edit.setFocus();
}

// Takes the keyboard's text and hands it to the edit chosen by m_nEditKind. False means no tools
// edit is pending; true means the report was dealt with here, even when it was ignored or the edit
// failed with a logged exception.
bool CMusicDataProvider::OnToolsEdit(std::string_view sText, int nMode) {
    if (m_nEditKind < kEditArtist || m_nEditKind > kEditPassword) return false;
    // The texts reported while the user types are not the edit's.
    if (nMode != 0) return true;
    try {
        const std::string text(sText);
        switch (m_nEditKind) {
        case kEditArtist: RenameArtist(text); break;
        case kEditAlbum: RenameAlbum(text); break;
        case kEditTitle: SetTrackTitle(text); break;
        case kEditYear: SetTrackYear(text); break;
        case kEditGenre: SetTrackGenre(text); break;
        case kEditPassword:
            // Confirming the same password changes nothing and spares the reload.
            if (text == m_sPassword) break;
            // A new password changes which protected catalogues CatalogMenu offers, so the current
            // catalogue's index and name are both dropped before InitData runs.
            m_nCatalog = -1;
            m_sPassword = text;
            m_sCatalog.clear();
            InitData();
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: edit: ") + e.what());
    }
    return true;
}

// Renames the album under the cursor in memory, in its file rows, in the tags of its files and in
// its own row, then repaints the list. A title that is empty after trimming spaces leaves
// everything as it is.
void CMusicDataProvider::RenameAlbum(const std::string& newTitle) {
    try {
        const std::string title = plat::trim(newTitle, " ");
        CMusicAlbumData* album = title.empty() ? nullptr : GetAlbumAt(ListCursor());
        if (!album) return;
        album->m_sTitle = title;
        const auto id = static_cast<long long>(album->m_nId);
        m_db.Execute("update music_files SET FileAlbum=? where AlbumId=?", {title, id});
        // The paths are gathered first, so the query has ended before WriteTags starts on the
        // files.
        std::vector<std::string> files;
        for (auto q = m_db.Query("select id,FileFile from music_files where AlbumId=?", {id}); !q.AtEnd(); q.NextRow())
            files.emplace_back(q.GetText(1));
        for (const std::string& file : files) WriteTags(file, nullptr, &title, nullptr, nullptr, nullptr);
        m_db.Execute("update music_albums SET AlbumTitle=? where id=?", {title, id});
        RepaintMusicList();
    } catch (const CppSQLite3Exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: album rename: ") + e.ErrorMessage());
    } catch (const std::exception&) {
    }
}

// --- menus -------------------------------------------------------------------------------------

void CMusicDataProvider::FilterValueMenu() {
    // Offers the values of the current filter kind and reloads the list with the chosen one. Id 0
    // is "@All" and value i has id i + 1: with Blues, Jazz and Rock, Jazz has id 2 and is read
    // back as values[1].
    CMainFrame* f = MusicFrame();
    std::vector<std::string> values;
    try {
        if (const char* sql = FilterValueStatement(m_sFilterKind); sql && m_db.IsOpen())
            for (auto q = m_db.Query(sql, {}); !q.AtEnd(); q.NextRow()) values.emplace_back(q.GetText(1));
    } catch (const CppSQLite3Exception&) {
        // The values read so far are offered.
    }
    MenuItems items = {{0, "@All"}};
    int preselect = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        items.emplace_back(static_cast<int>(i) + 1, values[i]);
        if (values[i] == m_sFilterValue) preselect = static_cast<int>(i) + 1;
    }
    const int chosen = RunToolsMenu(m_sFilterDesc, items, preselect, false, true);
    // A dismissed menu keeps the present filter and skips the reload; choosing "@All" clears the
    // value instead.
    if (chosen < 0) return;
    if (chosen == 0) m_sFilterValue.clear();
    else if (static_cast<size_t>(chosen) <= values.size()) m_sFilterValue = values[static_cast<size_t>(chosen) - 1];
    else return;
    InitData();
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr) {
        // The new filter gives a different set of rows, so the old cursor and scroll position no
        // longer apply.
        list->m_nCurIndex = list->m_nCursorRow = list->m_nCursorCol = list->m_nTopRow = 0;
        if (list->exists()) list->invalidate();
    }
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
}

// Lets the user switch the music catalogue. True is returned when there is nothing to offer; once
// a menu has been shown the result is false, whether or not something was chosen.
bool CMusicDataProvider::CatalogMenu() {
    CMainFrame* f = MusicFrame();
    const CCatModules* modules = MusicCatalogs();
    MenuItems items;
    int preselect = 0;
    if (modules)
        for (const auto& module : *modules) {
            if (module->m_nModule != CCatModule::modMusic) continue;
            const auto& cats = module->m_arCatalogs;
            for (size_t i = 0; i < cats.size(); ++i) {
                // A protected catalogue stays hidden until the password set from the tools menu
                // matches its own. Ids keep the position in the full list, while preselect counts
                // shown rows: with the second of three hidden, the third has id 3 but row 1, and
                // choosing it passes index 2 to RememberCatalog.
                if (cats[i].m_bProtected && cats[i].m_sPassword != m_sPassword) continue;
                if (static_cast<int>(i) == m_nCatalog) preselect = static_cast<int>(items.size());
                items.emplace_back(static_cast<int>(i) + 1, cats[i].m_sName);
            }
            break;
        }
    if (items.empty()) return true;
    const int chosen = RunToolsMenu("@Catalog", items, preselect, true, false);
    if (chosen < 1) return false;
    // The choice is stored and the old positions are cleared before InitData loads the new
    // catalogue.
    RememberCatalog(chosen - 1);
    m_sCatalog.clear();
    ResetRootPosition();
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr)
        list->m_nCurIndex = list->m_nCursorRow = list->m_nCursorCol = list->m_nTopRow = 0;
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists() && f->m_pMenuWnd->isVisible()) f->m_pMenuWnd->invalidate();
    InitData();
    // An empty catalogue has no row to land on, so the focus goes to the menu window if that is
    // visible.
    if (CViewListWnd* list = MusicList(); list && GetDataCount(-1) > 0) list->setFocus();
    else if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists() && f->m_pMenuWnd->isVisible()) f->m_pMenuWnd->setFocus();
    return false;
}

bool CMusicDataProvider::DeviceMenu() {
    // Output devices are offered for player type 0 alone; with another type no menu appears and
    // the result is true.
    if (plat::appProfile().getInt("Music", "PlayerType", 0) != 0) return true;
    MenuItems items;
    // Ids here are the device indices themselves, so 0 is a valid choice, unlike in the catalogue
    // menu. The range check below turns away the -1 of a dismissed menu.
    for (size_t i = 0; i < m_aDevices.size(); ++i) items.emplace_back(static_cast<int>(i), m_aDevices[i]->m_sDisplayName);
    const int chosen = RunToolsMenu("@Device", items, m_nDevice, true, false);
    if (chosen >= 0 && static_cast<size_t>(chosen) < m_aDevices.size()) SelectDevice(chosen);
    CMainFrame* f = MusicFrame();
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->setFocus();
    return false;
}

// --- rescan ------------------------------------------------------------------------------------

void CMusicDataProvider::Rescan() {
    // Drops the loaded library, closes its database and has InitData build everything again with
    // m_bRescan set.
    CMainFrame* f = MusicFrame();
    // 1. A running disc copy keeps the disc artist.
    if (!m_aDiscTracks.empty() && m_nCopyTrack != -1) {
        // Walking backwards keeps the indices still to visit valid after an erase. With artists A,
        // B and the disc's, B and then A are deleted and the disc's entry, which has a drive,
        // stays.
        for (size_t i = m_aArtists.size(); i-- > 0;) {
            CMusicArtistData* artist = m_aArtists[i];
            if (!artist || !artist->m_sDrive.empty()) continue;
            // m_pDiscArtist still points to this object, so it may leave the list but must not be
            // deleted.
            if (artist != m_pDiscArtist) delete artist;
            m_aArtists.erase(m_aArtists.begin() + static_cast<std::ptrdiff_t>(i));
        }
    } else if (!(f && f->m_bGoingBack)) {
        FreeWindows();
    }
    // 2.
    m_tblArtists.FreeTable();
    // The result tables are released before the connection they were read from is closed.
    m_tblAlbums.FreeTable();
    m_db.Close();
    // 3. The catalogue is scanned over its database, which the scan replaces only once the
    // new one is complete: a failed scan leaves the library as it was.
    m_bRescan = true;
    // 4.
    m_nDataRow = m_nDataCol = m_nRowIndex = 0;
    // This has to come last, with the database closed, the flag set and the positions at zero.
    InitData();
}

// --- covers ------------------------------------------------------------------------------------

namespace {

// The album the cover commands work on: the current album row, or the disc album when it is
// the current one; null when there is none.
CMusicAlbumData* ToolsAlbum(CMusicDataProvider& p) {
    // The disc album is not looked up by row; it is taken when the disc artist is current and its
    // id equals m_nAlbumId.
    if (p.DiscArtistIsCurrent() && p.m_pDiscAlbum && p.m_pDiscAlbum->m_nId == p.m_nAlbumId) return p.m_pDiscAlbum;
    const int row = p.CurrentAlbumRow();
    return row < 0 ? nullptr : p.GetAlbumAt(row);
}

}  // namespace

// Searches covers for the current album, downloads the first hit and switches to the cover view.
// Finding no covers returns false and leaves the view alone; true means there was no album.
bool CMusicDataProvider::SearchCovers() {
    CMusicAlbumData* album = ToolsAlbum(*this);
    if (!album) return true;
    CMainFrame* f = MusicFrame();
    const std::string artist = album->m_sArtist, title = album->m_sTitle;
    std::optional<plat::WaitCursor> wait;
    if (f) {
        wait.emplace();
        if (f->exists()) f->OpenWait("Searching Covers...", false);
    }
    // Both ways out below take down the wait window and the wait cursor through this, and on
    // success that happens before the view changes.
    auto close = [&] {
        if (f && f->exists()) f->CloseWait();
        wait.reset();
    };
    m_aCoverUrls.clear();
    // The disc mark is removed for the search only; m_coverRec keeps the album's texts as they
    // are.
    FindCoverArtURLs(WithoutDiscMark(artist), WithoutDiscMark(title), m_aCoverUrls, false);
    if (m_aCoverUrls.empty()) {
        close();
        return false;
    }
    m_coverRec.m_sArtist = artist;
    m_coverRec.m_sAlbum = title;
    m_nCoverIndex = 0;
    m_nCoverCount = static_cast<int>(m_aCoverUrls.size());
    if (std::string file; DownloadCover(m_aCoverUrls.front(), file)) {
        m_sCoverFile = file;
        m_coverRec.m_sImage = file;
    }
    close();
    m_nListMode = kArtRes;
    if (f) f->InitMusicView("_music_art_res_");
    return false;
}

void CMusicDataProvider::StepCover(int dir) {
    const int to = m_nCoverIndex + dir;
    // Stepping stops at both ends instead of wrapping: with 5 covers, index 4 refuses a step
    // forward and index 0 a step back.
    if (dir > 0 ? m_nCoverIndex >= m_nCoverCount - 1 : m_nCoverIndex <= 0) return;
    // The list itself is checked as well, because a search without hits empties it and returns
    // before m_nCoverCount is updated.
    if (to < 0 || static_cast<size_t>(to) >= m_aCoverUrls.size()) return;
    std::optional<plat::WaitCursor> wait;
    if (MusicFrame()) wait.emplace();
    std::string file;
    // The index and file change only after a successful download, so a failed one leaves the shown
    // cover and its position in step.
    if (!DownloadCover(m_aCoverUrls[static_cast<size_t>(to)], file)) return;
    m_nCoverIndex = to;
    m_sCoverFile = file;
    m_coverRec.m_sImage = file;
    OnSelChanged(0, -1);
}

void CMusicDataProvider::SaveCover() {
    try {
        // 1.
        CMusicAlbumData* album = ToolsAlbum(*this);
        // Without an album, or with a candidate that is no longer on disk, nothing is touched.
        if (!album || m_sCoverFile.empty() || !plat::fileExists(m_sCoverFile)) return;
        const bool disc = album == m_pDiscAlbum;
        // 2-3.
        const std::string folders = CatalogFolders();
        if (plat::trim(folders).empty()) return;
        // Several catalogue folders are separated by ";" and call for a choice; an empty answer
        // cancels the save.
        if (folders.find(';') != std::string::npos && ChooseBaseFolder(folders).empty()) return;
        // 4. The old picture goes unless it is the design's or the candidate itself.
        CMainFrame* f = MusicFrame();
        std::optional<plat::WaitCursor> wait;
        if (f) wait.emplace();
        const std::string folder = album->m_sDataDir;
        const std::string old = album->m_sImage;
        if (f && !old.empty()) f->ReleaseCachedImage(old);
        const std::string cache = plat::joinPath(DataFolder(), "ImageCache");
        // A disc's cover cache file goes now; a picture in the album's folder goes once the new
        // one is in place (below).
        if (disc && !old.empty() && old != m_sCoverFile && old != DefaultDiscPicture() && Inside(old, cache))
            plat::removeFile(old);
        const std::string ext = Extension(m_sCoverFile);
        ShowWait("Saving the Information...");
        if (disc) {
            // 5. The disc's records show the candidate; nothing is written.
            album->m_sImage = m_sCoverFile;
            // Both lists hold records of their own, so each has to be given the new picture.
            for (CMusicFileRec& r : m_aFiles) r.m_sImage = m_sCoverFile;
            for (CMusicFileRec& r : m_aDiscTracks) r.m_sImage = m_sCoverFile;
        } else if (!folder.empty()) {
            // 6. The new picture is in place before the album's other pictures go.
            const std::string target = plat::joinPath(folder, "AlbumArt" + ext);
            // Only a complete read and write lets the clean-up below run. If either fails, the
            // album keeps its old pictures and records, and the log names the target.
            const std::optional<std::string> picture = plat::readFile(m_sCoverFile);
            if (picture && plat::writeFileAtomic(target, *picture)) {
                for (const plat::DirEntry& e : plat::listFolder(folder, "*", false)) {
                    const std::string path = plat::joinPath(folder, e.name);
                    const std::string upper = plat::toUpper(path);
                    // The new picture must survive this loop, and so must the candidate, which may
                    // lie in the same folder and is still the file m_sCoverFile names.
                    if (e.isFolder || path == target || path == m_sCoverFile || upper.size() <= 4) continue;
                    // The upper-case copy makes the match ignore case, so "Folder.jpg" and
                    // "FOLDER.JPG" both go; other types, such as PNG, stay.
                    if (upper.ends_with(".JPG") || upper.ends_with(".BMP") || upper.ends_with(".GIF")) {
                        if (f) f->ReleaseCachedImage(path);
                        plat::removeFile(path);
                    }
                }
                // From here the album, its database rows and the listed tracks all name the new
                // file, as the pictures they named before may just have been removed.
                album->m_sImage = target;
                const auto id = static_cast<long long>(album->m_nId);
                m_db.Execute("update music_files SET FileImage=? where AlbumId=?", {target, id});
                m_db.Execute("update music_albums SET AlbumImage=? where id=?", {target, id});
                for (CMusicFileRec& r : m_aFiles) r.m_sImage = target;
            } else if (f) {
                f->LogMessage("Music: the cover cannot be written to " + target);
            }
        }
        // 7.
        if (m_pWait) plat::waitForClock(plat::clockMilliseconds() + 2000);
        // The early returns above come before ShowWait, so they have no wait window to close; the
        // handlers below close it when an exception cuts the save short.
        CloseWait();
    } catch (const CppSQLite3Exception& e) {
        CloseWait();
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: cover save: ") + e.ErrorMessage());
    } catch (const std::exception&) {
        CloseWait();
    }
}
