// The internet radio provider's commands, keys and searches: directory and genre searches
// with their pages, the search within the list, saving and deleting stations, the check
// of the saved stations against the directory, the output menu, and playing and stopping
// a station (see radioprovider.h).
#include <algorithm>
#include <cstring>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "media/radioprovider.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/net/http.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "providers/datawnd.h"
#include "providers/dispatch.h"
#include "shelltv/guidefilter.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "stationseek/StationSeek.h"

namespace {

// The refresh binds this name; the library exports no such function today.
using SearchShoutcastFn = int32_t (*)(const char*, int32_t, int32_t*, int32_t*);

// The library's calls get buffers of this size and no length argument, so the size is a fixed
// agreement with the library and must not be reduced here alone.
constexpr size_t kTextBuffer = 256;
// Play lists: read in pieces of 1,024 bytes while they fit the 65,536-byte buffer.
constexpr size_t kListPiece = 1024;
constexpr size_t kListBuffer = 65536;
// Used alike for connecting, for a silent connection and for the whole transfer in
// ResolvePlaylist.
constexpr int kListTimeoutMs = 10000;

// Needs a buffer of at least kTextBuffer bytes. strnlen stops at that limit, so a text that fills
// the buffer without a terminating zero is still read within bounds.
std::string Buf(const char* b) { return std::string(b, strnlen(b, kTextBuffer)); }

// A row of the library's result store; false when it has none.
bool ReadResult(stationseek::GetSearchResultFn result, int row, CRadioRec& r) {
    // The buffers start zeroed, so a text the library leaves untouched reads as empty. The record
    // is written only after the call succeeded, and its m_nSource is left to the caller, because a
    // row does not tell which directory it came from.
    char name[kTextBuffer] = {}, title[kTextBuffer] = {}, url[kTextBuffer] = {};
    int32_t rate = 0;
    if (!result(row, name, title, url, &rate)) return false;
    r.m_sName = plat::trimLeft(Buf(name), " \t");
    r.m_sTitle = plat::trimLeft(Buf(title), " \t");
    r.m_sURL = Buf(url);
    r.m_iBitrate = rate;
    return true;
}

bool IsKeyDown(uint32_t key) { return plat::isKeyDown(key); }

}  // namespace

// --- the worker and the busy popup ------------------------------------------------------------

void CRadioProvider::RunBusy(const std::string& text, const std::function<void()>& work) {
    CMainFrame* f = Frame();
    if (f && !text.empty()) f->OpenWait(text, false);
    m_worker.Run(work);
    if (f && !text.empty()) f->CloseWait();
}

// --- keys and application commands ------------------------------------------------------------

bool CRadioProvider::OnKey(uint32_t nKey, int) {
    const bool ctrl = IsKeyDown(plat::VK_CONTROL), shift = IsKeyDown(plat::VK_SHIFT);
    if (nKey == plat::VK_RETURN) {
        if (!CursorRecord()) return false;
        if (m_bSavedList) {
            OnCommand("_radio_play_", 0);
        } else {
            ToggleSaved();
        }
        return true;
    }
    if (ctrl && !shift && (nKey == 'S' || nKey == 's')) {
        StopPlaying();
        return true;
    }
    if (ctrl && shift && (nKey == 'P' || nKey == 'p')) {
        OnCommand("_radio_play_", 0);
        return true;
    }
    return false;
}

bool CRadioProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    // The command sits in the upper word of lParam, whose top four bits tell the input device and
    // are masked off: 0x802E0000 gives 0x802E, then 0x02E, which is 46.
    const int command = static_cast<int>((static_cast<uint64_t>(lParam) >> 16) & 0x0FFF);
    // With nothing playing only the play command is taken, so the volume and stop commands stay
    // free for others.
    if (!NowPlaying()) {
        if (command != 46) return false;
        // Without the library nothing is played, but the command still counts as handled.
        if (m_hStationLib.loaded()) OnCommand("_radio_play_", 0);
        return true;
    }
    switch (command) {
    case 8: ToggleMute(); return true;
    case 9: VolumeDown(); return true;
    case 10: VolumeUp(); return true;
    case 13:
    case 47: StopPlaying(); return true;
    case 46:
        if (m_hStationLib.loaded()) OnCommand("_radio_play_", 0);
        return true;
    case 49:
    // Reported as handled although nothing is done for them here.
    case 50: return true;
    default: return false;
    }
}

// --- commands ---------------------------------------------------------------------------------

bool CRadioProvider::OnCommand(std::string_view sCommand, int) {
    CMainFrame* f = Frame();
    // Refers to the list on display, saved or found; stop and play do nothing when it is empty.
    const bool empty = CurrentList().empty();
    if (sCommand == "_radio_device_") {
        DeviceMenu();
        return false;
    }
    if (sCommand == "_radio_stop_") {
        if (empty) return true;
        StopPlaying();
        // StopPlaying returns at once when the library is not loaded, so the flag and the
        // now-playing view are dealt with here as well.
        m_bPlaying = false;
        if (f && NowPlaying()) f->StopNowPlaying();
        return false;
    }
    if (sCommand == "_radio_play_") {
        // Playing needs one of the two radio views, because the station is taken from the cursor
        // of the list shown there.
        if (empty || !f || (f->m_nViewId != kSavedView && f->m_nViewId != kFoundView)) return true;
        PlayStation();
        return false;
    }
    if (sCommand == "_radio_add_") {
        // Works in the found list only. ToggleSaved removes a station that is already saved, so
        // giving this command twice undoes it.
        if (!m_bSavedList && CursorRecord()) ToggleSaved();
        return false;
    }
    if (sCommand == "_radio_delete_") {
        DeleteStation();
        return true;
    }
    if (sCommand == "_radio_refresh_") {
        RefreshStations();
        return false;
    }
    if (sCommand == "_radio_local_search_") {
        OpenKeyboard(nullptr, {});
        // Both kinds of search use the same keyboard and come back through OnSearch; this flag
        // decides there whether the text searches the list or the directory.
        m_bLocalSearch = true;
        return true;
    }
    if (sCommand == "_radio_search_" || sCommand == "_radio_search_msn_") {
        const bool msn = sCommand == "_radio_search_msn_";
        // 1 is MSN and 0 is ShoutCast. The number is later stored with each station found and
        // decides how PlayStation plays it.
        m_nSearchSource = msn ? 1 : 0;
        OpenKeyboard(msn ? "@Search MSN" : "@Search ShoutCast", m_sSearch);
        m_bLocalSearch = false;
        return true;
    }
    if (sCommand == "_radio_search_genre_") {
        GenreSearch();
        return true;
    }
    return false;
}

void CRadioProvider::OpenKeyboard(const char* title, const std::string& text) {
    CMainFrame* f = Frame();
    if (!f) return;
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_unique<CGenSearch>(title, text.empty() ? nullptr : text.c_str(), 0);
    // The keyboard takes its rectangle from the menu window if there is one, else from the frame,
    // while the handle passed along is the frame's in both cases.
    plat::Window* over = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? static_cast<plat::Window*>(f->m_pMenuWnd.get())
                                                                    : static_cast<plat::Window*>(f);
    if (!over->exists() || !m_pKeyboard->CreateEx(0, over->windowRect(), f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
}

// Stations are told apart by URL. True means the station was added; false means it was removed, or
// that there was no record or the saved list is on display.
bool CRadioProvider::ToggleSaved() {
    CRadioRec* r = CursorRecord();
    if (!r || m_bSavedList) return false;
    const int at = FindSaved(r->m_sURL);
    if (at >= 0) {
        m_aSaved.erase(m_aSaved.begin() + at);
    } else {
        CRadioRec copy = *r;
        // The saved copy starts without the position and length of what was playing; the found
        // record keeps them.
        copy.m_sPosition.clear();
        copy.m_sTotal.clear();
        copy.m_nTotal = copy.m_nPosition = 0;
        m_aSaved.push_back(std::move(copy));
    }
    // The saved list's order holds pointers into the array.
    SortStations();
    SaveStations();
    RepaintList();
    return at < 0;
}

void CRadioProvider::DeleteStation() {
    if (CurrentList().empty()) return;
    const int cursor = ListCursor();
    // The index is checked against the saved view, since that is where the station is read from.
    if (cursor < 0 || static_cast<size_t>(cursor) >= m_aSavedView.size()) return;
    // Copied, because the view points into the array and the erase below shifts what lies there.
    const std::string url = m_aSavedView[static_cast<size_t>(cursor)]->m_sURL;
    if (url == PlayingURL() && m_bPlaying) {
        StopPlaying();
        // Repeats what StopPlaying does, for the case that it returned early and left the
        // station's URL in place.
        if (m_pDevice) m_pDevice->m_rStation.m_sURL.clear();
    }
    if (const int at = FindSaved(url); at >= 0) m_aSaved.erase(m_aSaved.begin() + at);
    // Has to come before the view is used again: its pointers went stale with the erase, and the
    // size compared below must be the new one.
    SortStations();
    if (CGenDataWnd* l = ListWindow(); l && l->m_nCurIndex >= static_cast<int>(m_aSavedView.size())) {
        // Columns that fit the window: 800 pixels with cells of 200 give 4. Without a window or a
        // cell width it is 1, which also avoids a division by zero.
        const int cols = l->exists() && l->m_nCellWidth > 0 ? std::max(1, l->clientRect().width() / l->m_nCellWidth) : 1;
        // Reached only when the cursor lies past the end: of 5 stations with the last deleted,
        // index 4 becomes 3. An emptied list leaves 0.
        l->m_nCurIndex = std::max(0, static_cast<int>(m_aSavedView.size()) - 1);
        if (l->m_nCursorRow > 0) --l->m_nCursorRow;
        else if (l->m_nTopRow > 0) --l->m_nTopRow;
        l->m_nCursorCol = l->m_nCurIndex % cols;
    }
    RepaintList();
    SaveStations();
}

void CRadioProvider::RefreshStations() {
    LoadLibrary();
    auto search = Export<SearchShoutcastFn>("SearchShoutcast");
    auto result = Export<stationseek::GetSearchResultFn>("GetSearchResult");
    bool changed = false;
    std::vector<size_t> gone;
    // The worker fills copies; the saved list changes here, on the interface thread.
    std::vector<CRadioRec> updated = m_aSaved;
    // Runs parallel to the copies and to m_aSaved; the indexes stay valid because nothing is added
    // or removed until the worker is done.
    std::vector<bool> found(updated.size(), false);
    RunBusy("Updating...", [&] {
        // If either function is missing the worker does nothing, both result lists stay empty, and
        // the saved stations are neither changed nor asked about.
        if (!search || !result) return;
        for (size_t i = 0; i < updated.size(); ++i) {
            // Only stations from source 0 are looked up; others are neither updated nor counted as
            // gone.
            if (updated[i].m_nSource != 0) continue;
            int32_t page = 0, pages = 0;
            // The station is searched by name and the first row is taken as its present entry. No
            // hit, or a row that cannot be read, puts the index on the list of those gone.
            if (search(updated[i].m_sName.c_str(), 0, &page, &pages) >= 1) {
                CRadioRec row;
                if (ReadResult(result, 0, row)) {
                    updated[i].m_sName = row.m_sName;
                    updated[i].m_sTitle = row.m_sTitle;
                    updated[i].m_sURL = row.m_sURL;
                    updated[i].m_iBitrate = row.m_iBitrate;
                    found[i] = true;
                    continue;
                }
            }
            gone.push_back(i);
        }
    });
    for (size_t i = 0; i < updated.size(); ++i)
        if (found[i]) {
            m_aSaved[i] = updated[i];
            changed = true;
        }
    CMainFrame* f = Frame();
    if (!gone.empty() && f) {
        ++m_nRefreshAsked;
        if (f->PopMessage("@!Some of the stations no longer exist.!\n@!Do you like to remove them?!", 4) == 1) {
            // Erased from the back, so the smaller indexes still fit: for 1 and 3, removing 1
            // first would move the station at 3 to 2. The loop above collected them in rising
            // order.
            for (auto it = gone.rbegin(); it != gone.rend(); ++it) m_aSaved.erase(m_aSaved.begin() + static_cast<long>(*it));
            changed = true;
        }
    }
    if (changed) {
        SaveStations();
        SortStations();
        ResetList();
    }
}

// --- searching --------------------------------------------------------------------------------

void CRadioProvider::SearchStations(int source, const std::string& text, bool byGenre) {
    plat::WaitCursor wait;
    m_aFound.clear();
    // The view points into m_aFound, so both are emptied together and the view never outlives its
    // records.
    m_aFoundView.clear();
    CMainFrame* f = Frame();
    if (f) f->OpenWait("Reading...", false);
    LoadLibrary();
    auto radio = Export<stationseek::SearchRadioFn>("SearchRadio");
    auto msn = Export<stationseek::SearchMSNRadioFn>("SearchMSNRadio");
    auto result = Export<stationseek::GetSearchResultFn>("GetSearchResult");
    // Only the function for the chosen source has to be there, plus the one that reads rows.
    // Leaving here must close the popup opened above, and the list is shown empty.
    if (!result || (source == 1 ? !msn : !radio)) {
        if (f) f->CloseWait();
        SortStations();
        ResetList();
        return;
    }
    // The library reads and writes these through pointers on the worker; the members take the new
    // values once it has finished.
    int32_t page = m_nPage, pages = m_nPages;
    std::vector<CRadioRec> rows;
    const std::string key = ClientKey();
    m_worker.Run([&] {
        const int32_t n = source == 1 ? msn(text.c_str(), 0, &page, &pages)
                                      : radio(key.c_str(), text.c_str(), byGenre ? 1 : 0, 0, &page, &pages);
        // A count of zero or less skips the loop and leaves an empty result. A row that cannot be
        // read is passed over without ending the search.
        for (int32_t row = 0; row < n; ++row) {
            CRadioRec r;
            if (!ReadResult(result, row, r)) continue;
            r.m_nSource = source;
            rows.push_back(std::move(r));
        }
    });
    m_nPage = page;
    m_nPages = pages;
    m_aFound = std::move(rows);
    // The records have to be in their final place before sorting, which works with pointers to
    // them; only then is the list reset.
    SortStations();
    ResetList();
    if (f) f->CloseWait();
}

void CRadioProvider::OnSearch(std::string_view sText, int nMode) {
    if (m_bLocalSearch) {
        // A search in the list acts on mode -1 only, a directory search on mode 0 only, so each
        // ignores the calls meant for the other.
        if (nMode == -1) LocalSearch(sText);
        return;
    }
    if (nMode != 0) return;
    m_sSearch = std::string(sText);
    // A new text starts again without the page numbers of the previous search.
    m_nPage = m_nPages = 0;
    m_aFound.clear();
    m_aFoundView.clear();
    CMainFrame* f = Frame();
    // The results go to the found list, so from the saved list the search view is entered first;
    // otherwise the list already on display just gets the focus.
    if (m_bSavedList) {
        if (f) f->InitRadioView("_internet_radio_search_");
    } else if (CGenDataWnd* l = ListWindow(); l && l->exists()) {
        l->setFocus();
    }
    SearchStations(m_nSearchSource, m_sSearch, false);
}

// Moves the cursor to the first station where a word of the name begins with a word of the text,
// ignoring case: "ja" matches "Jazz", "azz" does not. The scan starts at the top each time, so the
// same text finds the same station again. Without a match the cursor stays.
void CRadioProvider::LocalSearch(std::string_view text) {
    const std::vector<std::string> words = SplitSearchWords(text);
    if (words.empty()) return;
    std::vector<CRadioRec*>& list = CurrentList();
    for (size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::string> names = SplitSearchWords(list[i]->m_sName);
        const bool match = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return plat::istartsWith(n, w); });
        });
        if (!match) continue;
        if (CGenDataWnd* l = ListWindow()) {
            const int cols = l->exists() && l->m_nCellWidth > 0 ? std::max(1, l->clientRect().width() / l->m_nCellWidth) : 1;
            const int index = static_cast<int>(i);
            l->m_nCurIndex = index;
            // The match is scrolled to the top row: index 7 in 3 columns gives top row 2, cursor
            // row 0 and column 1.
            l->m_nTopRow = index / cols;
            l->m_nCursorRow = 0;
            l->m_nCursorCol = index % cols;
        }
        RepaintList();
        return;
    }
}

void CRadioProvider::GenreSearch() {
    CMainFrame* f = Frame();
    if (!f) return;
    LoadLibrary();
    auto count = Export<stationseek::GetGenresNumFn>("GetGenresNum");
    auto genre = Export<stationseek::GetGenreFn>("GetGenre");
    if (!count || !genre) return;
    // (shown text, searched text) per menu id - 1.
    std::vector<std::pair<std::string, std::string>> genres;
    const std::string key = ClientKey();
    {
        plat::WaitCursor wait;
        m_worker.Run([&] {
            const int32_t n = count(key.c_str());
            std::string mainGenre;
            for (int32_t i = 0; i < n; ++i) {
                char b[kTextBuffer] = {};
                // A genre that cannot be read is left out, so menu ids follow this vector and not
                // the library's numbering.
                if (!genre(i, b)) continue;
                const std::string g = Buf(b);
                if (!g.starts_with('-')) {
                    mainGenre = g;
                    genres.emplace_back(g, g);
                } else {
                    // A leading dash marks a genre below the last one without a dash. "Rock"
                    // followed by "-Indie" is shown as "Rock -Indie" but searched as "Indie".
                    genres.emplace_back(mainGenre + " " + g, plat::trim(g.substr(1), " \t"));
                }
            }
        });
    }
    CPopMenu menu(f->handle(), f->FindPanelStyle("popMenu"), false, "@Search ShoutCast Genre");
    for (size_t i = 0; i < genres.size(); ++i) menu.AddItem(static_cast<int>(i) + 1, genres[i].first);
    menu.SelectById(m_nGenre + 1);
    const int choice = f->RunPopMenu(menu);
    // Closing the menu without a choice leaves the last genre, the pages and the found stations
    // untouched.
    if (choice < 1 || static_cast<size_t>(choice) > genres.size()) return;
    m_nGenre = choice - 1;
    m_nPage = m_nPages = 0;
    m_aFound.clear();
    m_aFoundView.clear();
    if (m_bSavedList) {
        f->InitRadioView("_internet_radio_search_");
    } else if (CGenDataWnd* l = ListWindow(); l && l->exists()) {
        l->setFocus();
    }
    m_nSearchSource = 0;
    SearchStations(0, genres[static_cast<size_t>(choice - 1)].second, true);
}

void CRadioProvider::DeviceMenu() {
    CMainFrame* f = Frame();
    // Outputs can be chosen only while PlayerType is 0; PlayStation writes 1 there for a short
    // time when it starts a station of source 1.
    if (!f || plat::appProfile().getInt("Music", "PlayerType", 0) != 0) return;
    CPopMenu menu(f->handle(), f->FindPanelStyle("popMenu"), false, "@Device");
    for (size_t i = 0; i < m_aDevices.size(); ++i) menu.AddItem(static_cast<int>(i) + 1, m_aDevices[i].m_sDisplay);
    menu.SelectById(m_nDevice + 1);
    const int choice = f->RunPopMenu(menu);
    if (choice >= 1 && static_cast<size_t>(choice) <= m_aDevices.size()) SelectDevice(choice - 1);
    if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->setFocus();
}

// --- play lists -------------------------------------------------------------------------------

std::string CRadioProvider::ResolvePlaylist(const std::string& url) {
    if (!plat::iendsWith(url, ".pls")) return url;
    std::string text;
    bool opened = false;
    m_worker.Run([&] {
        plat::net::HttpOptions o;
        o.userAgent = "Nuvadex Radio";
        o.connectTimeoutMs = o.noDataTimeoutMs = o.totalTimeoutMs = kListTimeoutMs;
        o.maxBytes = kListBuffer - 1;
        o.acceptEncoding = false;
        plat::net::HttpStream stream;
        if (!stream.open(url, o) || stream.httpStatus() >= 400) return;
        opened = true;
        char piece[kListPiece];
        // Goes on only while a whole further piece fits. With full pieces it stops after 63, at
        // 64,512 bytes, since one more would make 65,536 and pass the limit of 65,535.
        while (text.size() + kListPiece <= kListBuffer - 1) {
            const long n = stream.read(piece, sizeof piece);
            // Ends at the end of the data and on an error alike; what has arrived by then is still
            // searched.
            if (n <= 0) break;
            text.append(piece, static_cast<size_t>(n));
        }
        stream.close();
    });
    if (!opened) return url;
    const size_t at = text.find("File1=");
    if (at == std::string::npos) return url;
    // Six is the length of "File1=". In "[playlist]\nFile1=abc\r\n" the key is at 11, the value
    // starts at 17 and ends before the line break, giving "abc". Without a line break it runs to
    // the end of the text.
    const size_t start = at + 6;
    const size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// --- outputs, playing and stopping ------------------------------------------------------------

void CRadioProvider::SelectDevice(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_aDevices.size()) return;
    m_nDevice = index;
    // Points into m_aDevices, so that vector must not grow or shrink while the pointer is in use.
    m_pDevice = &m_aDevices[static_cast<size_t>(index)];
    CMainFrame* f = Frame();
    if (CMusicView* v = NowPlaying()) {
        v->m_nDevice = index;
        // Each output keeps its own station, so the now-playing view switches to the one of the
        // output chosen, and is hidden if that has none.
        v->m_rStation = m_pDevice->m_rStation;
        if (v->exists() && v->isVisible()) {
            if (!m_pDevice->m_rStation.m_sURL.empty()) {
                if (f) f->UpdateNowPlaying();
            } else {
                v->show(plat::SW_HIDE);
            }
        }
    }
    ResetList();
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
}

void CRadioProvider::StopPlaying() {
    // The flag makes a nested call return at once while a stop is under way, so the stop calls
    // below run only once. It has to be reset at the end, or no later stop would work.
    if (!m_hStationLib.loaded() || m_bInStop) return;
    m_bInStop = true;
    CMainFrame* f = Frame();
    if (PlaysMSN()) {
        if (CMusicDispatch* player = NowPlayingPlayer()) player->Stop(f->m_pMusicView->m_nDevice);
    } else if (auto stop = Export<stationseek::StopFn>("Stop")) {
        stop(m_nDevice);
    }
    m_bPlaying = false;
    // An empty URL marks the output as playing nothing; it is cleared before the view is stopped
    // and the list repainted.
    if (m_pDevice) m_pDevice->m_rStation.m_sURL.clear();
    if (f && NowPlaying()) f->StopNowPlaying();
    RepaintList();
    m_bInStop = false;
}

void CRadioProvider::PlayStation() {
    CMainFrame* f = Frame();
    CRadioRec* at = CursorRecord();
    if (!f || !at) return;
    // A copy, because stopping and switching views below may rebuild the lists that the cursor's
    // pointer leads into.
    const CRadioRec rec = *at;
    // 1.
    if (m_bPlaying) StopPlaying();
    m_bPlaying = true;
    auto playUrl = Export<stationseek::PlayURLFn>("PlayURL");
    // Remembered before windows are opened or closed, so the focus can be given back further down.
    const plat::WindowHandle focus = plat::getFocus();
    // 2.
    if (f->m_pMusicView && f->m_pMusicView->HasWindow() && !f->m_pMusicView->m_bRadio) f->StopNowPlaying();
    if (f->m_pMusicView) f->m_pMusicView->m_bRadio = true;
    // 4.
    plat::Profile& profile = plat::appProfile();
    const int playerType = profile.getInt("Music", "PlayerType", 0);
    // The setting holds the type for this station only while the audio view starts; the user's own
    // value, read just above, is written back afterwards.
    profile.writeInt("Music", "PlayerType", rec.m_nSource == 1 ? 1 : 0);
    // 5. The music library gives way.
    if (f->m_pMusicProvider) {
        f->StopNowPlaying();
        // The current provider is cleared first, since it would otherwise point to an object freed
        // by the next line.
        if (f->m_pCurProvider == f->m_pMusicProvider.get()) f->m_pCurProvider = nullptr;
        f->m_pMusicProvider.reset();
    }
    // A window closed on the way stopped what played; this station starts all the same.
    m_bPlaying = true;
    // 6.
    if (!NowPlaying()) f->StartAudioMode(true, true);
    else f->UpdateNowPlaying();
    // 7.
    CMusicView* v = f->m_pMusicView.get();
    if (v) {
        v->m_bRadio = true;
        v->m_rStation = rec;
        v->m_sCurStation = rec.m_sName;
        v->m_nDevice = m_nDevice;
    }
    profile.writeInt("Music", "PlayerType", playerType);
    // 8.
    if (v && v->HasWindow() && f->exists() && f->isVisible()) {
        v->show(plat::SW_SHOWNOACTIVATE);
        v->StartTimer();
        // The focus goes back only if it moved, and only if its former window still exists.
        if (focus != plat::kNoWindow && focus != plat::getFocus())
            if (plat::Window* w = plat::Window::fromHandle(focus)) w->setFocus();
    } else if (v && v->HasWindow()) {
        v->StartTimer();
    }
    // 9.
    if (rec.m_nSource == 1) {
        // A play list is resolved first, so the player is handed the stream's own address. The
        // station is then noted for the output without a check of the result.
        const std::string url = ResolvePlaylist(rec.m_sURL);
        if (CMusicDispatch* player = NowPlayingPlayer()) player->PlayURL(m_nDevice, url);
        if (m_pDevice) m_pDevice->m_rStation = rec;
    } else {
        plat::WaitCursor wait;
        // Here the library's answer decides: on success the output remembers the station, on
        // failure its URL is emptied so that it does not show as playing.
        if (playUrl && playUrl(m_nDevice, rec.m_sURL.c_str())) {
            if (m_pDevice) m_pDevice->m_rStation = rec;
        } else if (m_pDevice) {
            m_pDevice->m_rStation.m_sURL.clear();
            f->LogMessage("The radio station could not be played: " + rec.m_sURL);
        }
    }
    // 10.
    RepaintList();
}
