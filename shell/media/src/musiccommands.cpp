// The music views' command words: navigation through artists and albums, the selection of
// files on the current output device, playback and the play-mode, repeat, shuffle and
// selection-type lines, with the steps they share (audio start, the list cursor, opening an
// album).
#include <algorithm>
#include <exception>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/musicprovider.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/htpcmenu.h"
#include "skin/srchkeyboard.h"

namespace {

constexpr const char* kMusic = "Music";
constexpr const char* kAutoPlay = "AutoPlay";

// The keyboard focus goes back where it was when the scope ends (the player's calls may take it).
class KeepFocus {
public:
    // The focus is read here, so the object must be declared before the call that may move it.
    KeepFocus() : m_hFocus(plat::getFocus()) {}
    // Nothing is done when no window had the focus or it never moved. The handle is turned into a
    // window again at this point, so one that can no longer be found is skipped.
    ~KeepFocus() {
        if (m_hFocus == plat::kNoWindow || plat::getFocus() == m_hFocus) return;
        if (plat::Window* w = plat::Window::fromHandle(m_hFocus)) w->setFocus();
    }
    KeepFocus(const KeepFocus&) = delete;
    KeepFocus& operator=(const KeepFocus&) = delete;

private:
    plat::WindowHandle m_hFocus;
};

// The profile's AutoPlay set to a value for the scope, then written back as it was.
class AutoPlayFor {
public:
    // The initializer reads the old flag before the body overwrites it. A missing value reads as
    // 0, and nothing but 1 counts as on.
    explicit AutoPlayFor(int value) : m_bWas(plat::appProfile().getInt(kMusic, kAutoPlay, 0) == 1) {
        plat::appProfile().writeInt(kMusic, kAutoPlay, value);
    }
    // Being in the destructor, the write-back also happens when an exception leaves the scope on
    // its way to the handlers in OnCommand.
    ~AutoPlayFor() { plat::appProfile().writeInt(kMusic, kAutoPlay, m_bWas ? 1 : 0); }
    AutoPlayFor(const AutoPlayFor&) = delete;
    AutoPlayFor& operator=(const AutoPlayFor&) = delete;
    // While the scope lasts the profile holds the temporary value, so code that needs the earlier
    // setting has to ask here.
    bool Was() const { return m_bWas; }

private:
    bool m_bWas;
};

// An id column of a result table's current row (64-bit; NULL and text read as 0).
int64_t IdField(const CppSQLite3Table& t, int col) {
    // A column past the end of the table is treated like NULL, so a query with fewer columns gives
    // id 0 instead of an invalid read.
    const char* v = col < t.NumFields() ? t.FieldValue(col) : nullptr;
    return v ? std::strtoll(v, nullptr, 10) : 0;
}

}  // namespace

// --- shared steps --------------------------------------------------------------------------

int CMusicDataProvider::ListCursor() const {
    // -1 stands for no frame or no list. Callers pass the result on as a row, so they must cope
    // with a negative index.
    CMainFrame* f = MusicFrame();
    return f && f->m_pViewList ? f->m_pViewList->m_nCurIndex : -1;
}

// The list window belongs to the frame and is shared between providers, so it is left alone while
// another provider is current.
void CMusicDataProvider::RepaintMusicList() {
    CMainFrame* f = MusicFrame();
    if (!f || f->m_pCurProvider != this) return;
    if (f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->invalidate();
}

// The device of the music view wins over the provider's own number. Player calls use this one, so
// they address the device that the view is showing.
int CMusicDataProvider::ViewDevice() const {
    CMainFrame* f = MusicFrame();
    return f && f->m_pMusicView ? f->m_pMusicView->m_nDevice : m_nDevice;
}

// The pointer leads into the view object and is null without a view. It should not be kept across
// AudioStart: PlayAtCursor asks for it again afterwards.
CMusicDispatch* CMusicDataProvider::MusicPlayer() const {
    CMainFrame* f = MusicFrame();
    return f && f->m_pMusicView ? &f->m_pMusicView->m_Player : nullptr;
}

// The record comes in by reference, and callers hand in a local copy rather than an element of the
// selection, so it stays valid if the list changes during the call.
void CMusicDataProvider::PlayOnView(const CMusicFileRec& rec) {
    CMainFrame* f = MusicFrame();
    if (!f || !f->m_pMusicView) return;
    KeepFocus focus;
    f->m_pMusicView->PlayRecord(f->m_pMusicView->m_nDevice, rec);
}

void CMusicDataProvider::PlayFileOnView(const std::string& path) {
    CMainFrame* f = MusicFrame();
    if (!f || !f->m_pMusicView) return;
    KeepFocus focus;
    f->m_pMusicView->m_Player.PlayFile(f->m_pMusicView->m_nDevice, path);
}

// Radio and music do not run side by side: a radio provider is stopped and destroyed before audio
// mode starts. Callers should fetch the player and the view after this step, not before it.
void CMusicDataProvider::AudioStart(bool withView) {
    CMainFrame* f = MusicFrame();
    if (!f) return;
    if (f->m_pRadioProvider) {
        f->StopNowPlaying();
        // m_pCurProvider is a plain pointer to the object that the next line destroys, so it is
        // cleared first; otherwise the frame would keep a dangling provider.
        if (f->m_pCurProvider == f->m_pRadioProvider.get()) f->m_pCurProvider = nullptr;
        f->m_pRadioProvider.reset();
    }
    f->StartAudioMode(true, false);
    // The design shows the now-playing view where its view has a TV area.
    if (withView && f->m_pCurrentView && f->m_pCurrentView->m_bShowsTV && f->exists() && f->isVisible())
        if (CMusicView* view = NowPlaying()) plat::showWindow(view->m_hWnd, plat::SW_SHOWNOACTIVATE);
}

// Puts item i in the top visible row. With a client width of 600 and cells 200 wide there are 3
// columns, so item 7 gives top row 2, cursor row 0 and column 1. A negative i leaves the list as
// it was.
void CMusicDataProvider::MoveListCursor(CGenDataWnd* list, int i) {
    if (!list || i < 0) return;
    int columns = 1;
    // A list without a window or cell width counts as one column. The lower bound of 1 also covers
    // a client area narrower than one cell, which would otherwise cause a division by zero below.
    if (list->exists() && list->m_nCellWidth > 0) columns = std::max(1, list->clientRect().width() / list->m_nCellWidth);
    list->m_nCurIndex = i;
    list->m_nTopRow = i / columns;
    list->m_nCursorRow = 0;
    list->m_nCursorCol = i % columns;
    if (list->exists()) list->invalidate();
}

// Both ids must match, so the same album id under another artist is not taken. The search moves
// the table's current row and leaves it on the match, or on the last row when it returns -1; set
// the row again before reading other fields.
int CMusicDataProvider::CurrentAlbumRow() {
    for (int row = 0; row < m_tblAlbums.NumRows(); ++row) {
        m_tblAlbums.SetRow(row);
        if (IdField(m_tblAlbums, 0) == m_nAlbumId && IdField(m_tblAlbums, 1) == m_nArtistId) return row;
    }
    return -1;
}

// Like the album search, this moves the table's current row, which is why StepArtist calls SetRow
// before it reads the new id.
int CMusicDataProvider::CurrentArtistRow() {
    for (int row = 0; row < m_tblArtists.NumRows(); ++row) {
        m_tblArtists.SetRow(row);
        if (IdField(m_tblArtists, 0) == m_nArtistId) return row;
    }
    return -1;
}

// Keeps the cursor and scroll position in the provider's own fields, because the frame's list is
// reused and reset for other contents.
void CMusicDataProvider::SaveRootPosition() {
    CMainFrame* f = MusicFrame();
    const CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
    if (!list) return;
    m_nDataRow = list->m_nCursorRow;
    m_nDataCol = list->m_nCursorCol;
    m_nRowIndex = list->m_nTopRow;
}

// The frame gets a separate copy of the album, since the one passed in stays with its caller's
// list and StepArtist deletes that list's contents. The load comes before the window steps, which
// depend on whether m_aFiles is empty.
void CMusicDataProvider::OpenAlbum(CMusicAlbumData& from) {
    auto album = std::make_unique<CMusicAlbumData>();
    album->m_nId = from.m_nId;
    album->m_nArtistId = from.m_nArtistId;
    album->m_sTitle = from.m_sTitle;
    album->m_sArtist = from.m_sArtist;
    album->m_sGenre = from.m_sGenre;
    album->m_sYear = from.m_sYear;
    album->m_sData = from.m_sData;
    album->m_sImage = from.m_sImage;
    album->m_aFiles = from.m_aFiles;
    album->m_bFileMode = from.m_bFileMode;
    LoadAlbumFiles(album->m_nId);
    CMainFrame* f = MusicFrame();
    // Without a frame the copy is still held by the unique_ptr and is freed on return.
    if (!f) return;
    // release() gives up ownership, so from here on the frame is responsible for the record.
    f->SetSelectedRecord(album.release());
    CViewListWnd* list = f->m_pViewList.get();
    // The list window is touched only when this provider is current and the album has files. It
    // may have been destroyed by StepArtist for an artist without albums, so it is created again
    // if needed. The focus then goes to the menu window.
    if (f->m_pCurProvider == this && list && !m_aFiles.empty()) {
        if (!list->exists() && f->m_pCurrentView && f->exists()) f->ShowListWindow(f->m_pCurrentView);
        if (list->exists()) list->show(plat::SW_SHOW);
        if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->setFocus();
    }
    // Durations that are already known are kept, so the work is done just for files that lack one.
    for (CMusicFileRec& file : m_aFiles)
        if (file.m_sDuration.empty()) FillDuration(file);
    if (list) list->ResetView();
    SelectAlbumRow();
}

// --- command words -------------------------------------------------------------------------

bool CMusicDataProvider::OnCommand(std::string_view sCommand, int) {
    try {
        // The branches below compare with lower-case words, so a command is recognised in whatever
        // case it arrives.
        const std::string cmd = plat::toLower(sCommand);
        // The tools commands get the first look. A true return means the word was theirs, and
        // result then holds the answer for the caller.
        if (bool result = false; OnToolsCommand(cmd, &result)) return result;
        CMainFrame* f = MusicFrame();
        CMusicDispatch* player = MusicPlayer();
        if (cmd == "_music_save_list_") return SavePlayListCommand();
        if (cmd == "_music_load_list_") return LoadPlayListCommand();
        if (cmd == "_music_cddrive_") return OpenDiscCommand();
        if (cmd == "_music_play_all_") {
            // SelectAlbumFiles reads this 1 as the earlier setting through its own AutoPlayFor,
            // sets 0 while it works and puts 1 back. Then this outer object restores the stored
            // setting, so the two scopes must stay nested in this order.
            const AutoPlayFor autoPlay(1);
            SelectAlbumFiles();
            return true;
        }
        if (cmd == "_music_details_") {
            if (!m_aFiles.empty()) {
                // The index and the flag belong together: the flag tells whether the index counts
                // in the device's selection or in m_aFiles. Both are taken before the view
                // changes, and StepTrack, RestartTrack and PlayModeLine rely on them.
                m_nDetailIndex = ListCursor();
                m_bDetailFromSelection = m_nListMode == kSelFiles;
                if (f) f->InitMusicView("_music_details_");
            }
            return true;
        }
        if (cmd == "_music_genre_") return false;
        if (cmd == "_music_visualize_") {
            if (player) player->FullScreen();
            return false;
        }
        if (cmd == "_music_stop_") {
            if (player) player->Stop(ViewDevice());
            // PlayModeLine treats 1 and 2 as the states to toggle between; with 3 its next call
            // starts a track instead.
            if (m_pDevice) m_pDevice->m_nState = 3;
            return false;
        }
        if (cmd == "_music_track_up_" || cmd == "_music_track_down_") {
            MoveTrack(cmd == "_music_track_up_" ? -1 : 1);
            return false;
        }
        if (cmd == "_music_album_all_") {
            SelectAlbumFiles();
            return false;
        }
        if (cmd == "_music_tracks_clear_") {
            ClearTracks();
            return false;
        }
        if (cmd == "_music_track_remove_") {
            if (const CMusicFileRec* rec = m_pDevice ? m_pDevice->GetFileAt(ListCursor()) : nullptr) {
                // The record lives in the list that is about to lose it, so the path is copied out
                // before the removal.
                const std::string path = rec->m_sFile;
                RemoveFromSelection(path);
            }
            if (f && f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->invalidate();
            return false;
        }
        if (cmd == "_music_track_next_" || cmd == "_music_track_prev_") return StepTrack(cmd == "_music_track_next_");
        if (cmd == "_music_track_restart_") return RestartTrack();
        if (cmd == "_music_selfiles_") {
            if (f) f->InitMusicView("_music_selfiles_");
            return false;
        }
        if (cmd == "_music_jukebox_") {
            // Zero means that no artist or album is chosen. PlayAtCursor returns early on artist 0
            // unless the selected files are shown.
            m_nArtistId = 0;
            m_nAlbumId = 0;
            if (f) f->InitMusicView("_music_files_");
            return false;
        }
        if (cmd == "_music_artist_search_" || cmd == "_music_album_search_") {
            m_nEditKind = 0;
            // An earlier keyboard window is closed before its object is replaced. The new one is
            // held in a member, so it outlives this command.
            if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
            m_pKeyboard = std::make_shared<CGenSearch>("", nullptr, 0);
            if (f && f->exists()) {
                const plat::Rect rc = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? f->m_pMenuWnd->windowRect() : f->windowRect();
                if (m_pKeyboard->CreateEx(0, rc, f->handle())) {
                    m_pKeyboard->show(plat::SW_SHOW);
                    // With these two flags the zero position and size are ignored and just the
                    // stacking order changes.
                    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
                }
            }
            return false;
        }
        if (cmd == "_music_play_") return PlayAtCursor();
        if (cmd == "_music_album_next_" || cmd == "_music_album_prev_") return StepAlbum(cmd == "_music_album_next_" ? 1 : -1);
        if (cmd == "_music_artist_next_" || cmd == "_music_artist_prev_") return StepArtist(cmd == "_music_artist_next_" ? 1 : -1);
        if (cmd == "_music_selected_") {
            // The mode is set before the view is built, and PlayAtCursor later uses it to decide
            // which list the cursor refers to.
            m_nListMode = kSelFiles;
            if (f) f->InitMusicView("_music_selected_");
            return false;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage("Music: command " + std::string(sCommand) + ": " + e.what());
    } catch (...) {
    }
    return false;
}

// Adds the album's files that are not yet selected, and starts at most the first one added. With
// files A, B and C and A already selected, B is added and may start, then C is merely added.
// Nothing starts if AutoPlay was off or the device is in state 1.
void CMusicDataProvider::SelectAlbumFiles() {
    CMainFrame* f = MusicFrame();
    if (!m_aFiles.empty()) {
        m_bQueueMode = true;
        if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
    }
    // AddToSelection starts nothing while this runs: the first file is started here.
    const AutoPlayFor quiet(0);
    const bool autoPlay = quiet.Was();
    bool first = true;
    // The loop runs over copied paths, so it does not depend on m_aFiles staying unchanged while
    // files are added and playback starts.
    std::vector<std::string> paths;
    for (const CMusicFileRec& file : m_aFiles) paths.push_back(file.m_sFile);
    for (const std::string& path : paths) {
        if (IsInSelection(path)) continue;
        AddToSelection(path);
        if (!first) continue;
        first = false;
        if (!autoPlay) continue;
        AudioStart(false);
        if (!m_pDevice || m_pDevice->m_nState == 1) continue;
        // The entry is looked up by path from the end backwards, so with equal paths the last one
        // is played.
        for (int i = m_pDevice->GetFileCount() - 1; i >= 0; --i)
            if (const CMusicFileRec* rec = m_pDevice->GetFileAt(i); rec && rec->m_sFile == path) {
                const CMusicFileRec copy = *rec;
                PlayOnView(copy);
                break;
            }
    }
    RepaintMusicList();
}

// Playback and the player's queue are ended first, then the device's list. The now-playing window
// is just hidden when another device still has a playing file; otherwise the frame stops
// now-playing altogether.
void CMusicDataProvider::ClearTracks() {
    CMainFrame* f = MusicFrame();
    if (CMusicDispatch* player = MusicPlayer()) {
        player->Stop(ViewDevice());
        player->ClearQueue(ViewDevice());
    }
    if (m_pDevice) {
        m_pDevice->m_nState = 3;
        m_pDevice->RemoveAllFiles();
        m_pDevice->m_sPlaying.clear();
    }
    if (CMusicView* view = NowPlaying()) {
        // StepTrack takes an empty file name here as nothing playing, so clearing it sends the
        // next step to the details branch.
        view->m_rFile.m_sFile.clear();
        view->m_sCurFile.clear();
        const bool otherPlays = std::any_of(m_aDevices.begin(), m_aDevices.end(),
                                            [&](const auto& d) { return d.get() != m_pDevice && !d->m_sPlaying.empty(); });
        if (otherPlays) plat::showWindow(view->m_hWnd, plat::SW_HIDE);
        else if (f) f->StopNowPlaying();
    }
    RepaintMusicList();
}

// Moves the entry at the cursor by one place and lets the cursor follow it. A move past either end
// is ignored.
void CMusicDataProvider::MoveTrack(int dir) {
    CMainFrame* f = MusicFrame();
    CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
    if (!list || !m_pDevice) return;
    const int from = list->m_nCurIndex, to = from + dir;
    if (from < 0 || to < 0 || to >= m_pDevice->GetFileCount()) return;
    const CMusicFileRec* rec = m_pDevice->GetFileAt(from);
    if (!rec) return;
    // The entry is removed before it is inserted again, so it has to be copied first. The target
    // index needs no correction: in A, B, C with B moving down, removal leaves A, C and insertion
    // at 2 gives A, C, B.
    const CMusicFileRec copy = *rec;
    m_pDevice->RemoveFileAt(from);
    m_pDevice->InsertFile(to, copy);
    // The player keeps its own queue, which has to learn the new position or its order would
    // differ from the list.
    if (CMusicDispatch* player = MusicPlayer()) player->SetFileIndex(ViewDevice(), copy.m_sFile, to);
    list->m_nCurIndex = to;
    if (dir < 0) {
        // The cursor moves within the visible rows first; the list scrolls when it is already in
        // the top one.
        if (list->m_nCursorRow > 0) --list->m_nCursorRow;
        else if (list->m_nTopRow > 0) --list->m_nTopRow;
    } else {
        // A height of 300 with rows of 50 gives 6 visible rows: from cursor row 4 the cursor moves
        // to 5, and from 5 the list scrolls instead. Without a window rows is 0 and the cursor row
        // simply advances.
        const int rows = list->m_nRowHeight > 0 && list->exists() ? list->clientRect().height() / list->m_nRowHeight : 0;
        if (list->m_nCursorRow + 1 >= rows && rows > 0) ++list->m_nTopRow;
        else ++list->m_nCursorRow;
    }
    if (list->exists()) list->invalidate();
}

// With a file in the now-playing view this changes the track being played, and the details follow
// it. Otherwise it just turns the pages of the details and plays nothing. It returns true when
// there is no track in that direction.
bool CMusicDataProvider::StepTrack(bool next) {
    CMainFrame* f = MusicFrame();
    CMusicView* view = NowPlaying();
    if (view && !view->m_rFile.m_sFile.empty() && m_pDevice) {
        const int playing = FindPlayingIndex(m_nDevice);
        const int i = next ? m_pDevice->GetNextIndex(playing) : m_pDevice->GetPrevIndex(playing);
        if (i < 0) return true;
        const CMusicFileRec* rec = m_pDevice->GetFileAt(i);
        if (!rec) return false;  // the selection changed meanwhile: nothing plays
        const CMusicFileRec copy = *rec;
        PlayOnView(copy);
        if (m_nListMode == kDetails) {
            m_nDetailIndex = i;
            // The frame receives its own heap copy, read from the view after PlayOnView has run.
            if (f) f->SetSelectedRecord(new CMusicFileRec(view->m_rFile));
        }
        RepaintMusicList();
        return false;
    }
    if (m_nListMode != kDetails) return false;
    // A missing device counts as 0 files, so the range check returns before m_pDevice is used
    // below. With 5 files and index 4, next gives 5 and is refused.
    const int count = m_bDetailFromSelection ? (m_pDevice ? m_pDevice->GetFileCount() : 0) : static_cast<int>(m_aFiles.size());
    const int to = m_nDetailIndex + (next ? 1 : -1);
    if (to < 0 || to >= count) return true;
    m_nDetailIndex = to;
    const CMusicFileRec* rec = m_bDetailFromSelection ? m_pDevice->GetFileAt(to) : &m_aFiles[static_cast<size_t>(to)];
    if (f && rec) f->SetSelectedRecord(new CMusicFileRec(*rec));
    return false;
}

// Goes back to the first track in the device's order, not to the beginning of the current one.
// Without a now-playing view it just shows the first row of the details.
bool CMusicDataProvider::RestartTrack() {
    CMainFrame* f = MusicFrame();
    // Reads from the list the details were opened from, and gives null for a missing device or a
    // row outside m_aFiles.
    auto detailRow = [&](int row) -> const CMusicFileRec* {
        if (m_bDetailFromSelection) return m_pDevice ? m_pDevice->GetFileAt(row) : nullptr;
        return row >= 0 && static_cast<size_t>(row) < m_aFiles.size() ? &m_aFiles[static_cast<size_t>(row)] : nullptr;
    };
    if (CMusicView* view = NowPlaying()) {
        const int i = m_pDevice ? m_pDevice->GetFirstIndex() : -1;
        // A missing device also ends here, because i is then -1; the lines below may use m_pDevice
        // without a check.
        if (i < 0) return true;
        const CMusicFileRec* rec = m_pDevice->GetFileAt(i);
        if (!rec) return false;
        const CMusicFileRec copy = *rec;
        if (m_nListMode == kDetails) {
            m_nDetailIndex = i;
            const CMusicFileRec* shown = !view->m_rFile.m_sFile.empty() ? &view->m_rFile : detailRow(i);
            if (f && shown) f->SetSelectedRecord(new CMusicFileRec(*shown));
        }
        PlayOnView(copy);
        RepaintMusicList();
        return false;
    }
    if (m_nListMode != kDetails) return false;
    const CMusicFileRec* first = detailRow(0);
    if (!first) return true;
    m_nDetailIndex = 0;
    if (f) f->SetSelectedRecord(new CMusicFileRec(*first));
    return false;
}

bool CMusicDataProvider::PlayAtCursor() {
    CMainFrame* f = MusicFrame();
    CMusicDispatch* player = MusicPlayer();
    const int cursor = ListCursor();
    // The selected files' list plays the file at the cursor and keeps the selection.
    if (m_nListMode == kSelFiles) {
        const CMusicFileRec* rec = m_pDevice ? m_pDevice->GetFileAt(cursor) : nullptr;
        if (!rec) return true;
        // The copy is taken before audio starts and the player stops, so it does not depend on the
        // list entry during those steps.
        const CMusicFileRec copy = *rec;
        AudioStart(true);
        // The pointer from the top of the method was taken before AudioStart, so it is fetched
        // again.
        if ((player = MusicPlayer())) player->Stop(ViewDevice());
        m_pDevice->m_nState = 3;
        PlayOnView(copy);
        RepaintMusicList();
        return true;
    }
    if (m_nArtistId == 0 || m_aFiles.empty()) return true;
    const CMusicFileRec* atCursor =
        cursor >= 0 && static_cast<size_t>(cursor) < m_aFiles.size() ? &m_aFiles[static_cast<size_t>(cursor)] : nullptr;
    // In queue mode the command works as a switch: a file that is already selected is taken out,
    // another one is added. Playback is not started from here directly.
    if (m_bQueueMode) {
        if (!atCursor) return true;
        const std::string path = atCursor->m_sFile;
        if (IsInSelection(path)) RemoveFromSelection(path);
        else AddToSelection(path);
        return true;
    }
    // Outside queue mode the chosen file replaces the whole selection, so the player's queue and
    // the device's list are both emptied first.
    if (player) player->ClearQueue(ViewDevice());
    if (m_pDevice) m_pDevice->RemoveAllFiles();
    if (m_nListMode != kFiles || !atCursor || !m_pDevice) return true;
    const CMusicFileRec taken = *atCursor;
    if (player) player->AddToQueue(ViewDevice(), taken.m_sFile);
    if (f && f->m_pMusicView) f->m_pMusicView->m_rFile = taken;
    m_pDevice->AddFile(taken);
    AudioStart(true);
    if ((player = MusicPlayer())) {
        player->Stop(ViewDevice());
        player->ClearQueue(ViewDevice());
    }
    m_pDevice->m_nState = 3;
    PlayOnView(taken);
    RepaintMusicList();
    return true;
}

// Past the first or last album, or when the current one is not in the table, the step goes on to
// the neighbouring artist. With 3 albums and row 2, next gives 3 and calls StepArtist(1).
bool CMusicDataProvider::StepAlbum(int dir) {
    const int row = CurrentAlbumRow();
    const int to = row + dir;
    if (row < 0 || to < 0 || to >= m_tblAlbums.NumRows()) return StepArtist(dir);
    CMusicAlbumData* album = GetAlbumAt(to);
    if (!album) return false;
    // CurrentAlbumRow searches by these two ids, so both must name the new album or the next step
    // would start from the old one.
    m_nAlbumId = album->m_nId;
    m_nArtistId = album->m_nArtistId;
    OpenAlbum(*album);
    return false;
}

// There is no wrap-around: at either end it returns true and changes nothing. In both directions
// the new artist is opened at the first album.
bool CMusicDataProvider::StepArtist(int dir) {
    const int row = CurrentArtistRow();
    const int to = row + dir;
    if (row < 0 || to < 0 || to >= m_tblArtists.NumRows()) return true;
    m_tblArtists.SetRow(to);
    m_nArtistId = IdField(m_tblArtists, 0);
    m_nAlbumId = 0;
    // The table and the album objects describe the same rows, so they are dropped together before
    // the new artist's albums are loaded. Album pointers taken earlier must not be used after
    // this.
    m_tblAlbums.FreeTable();
    m_aAlbums.DeleteAll();
    LoadAlbumWindow(m_nArtistId, 0);
    if (CMusicAlbumData* album = m_tblAlbums.NumRows() > 0 ? GetAlbumAt(0) : nullptr) {
        m_nAlbumId = album->m_nId;
        OpenAlbum(*album);
        return false;
    }
    CMainFrame* f = MusicFrame();
    CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
    if (list) {
        // For an artist without albums the window goes but the list object stays, so it can still
        // be reset. OpenAlbum creates the window again when an album has files.
        if (f->m_pCurProvider == this && list->exists()) list->destroy();
        list->ResetView();
    }
    SelectAlbumRow();
    return false;
}

// --- play modes ----------------------------------------------------------------------------

bool CMusicDataProvider::ChangePlayPickList(std::string_view sFunc, std::string_view sID) {
    try {
        if (sFunc == "_music_repeat_") {
            if (m_pDevice) m_pDevice->SetRepeat(sID == "_music_repeat_yes_");
            return true;
        }
        if (sFunc == "_music_shuffle_") {
            if (m_pDevice) m_pDevice->SetShuffle(sID == "_music_shuffle_yes_");
            return true;
        }
        if (sFunc == "_music_sel_type_") {
            if (sID == "_music_sel_queue_") m_bQueueMode = true;
            else if (sID == "_music_sel_play_") m_bQueueMode = false;
            // Play mode does not build up a selection, so the device's list and the player's queue
            // are emptied when it applies. An id other than the two above leaves the mode
            // unchanged.
            if (!m_bQueueMode && m_pDevice) {
                m_pDevice->RemoveAllFiles();
                CMainFrame* f = MusicFrame();
                if (f && f->m_pMusicView) {
                    f->m_pMusicView->m_Player.ClearQueue(ViewDevice());
                    m_pDevice->m_sPlaying.clear();
                }
            }
            return true;
        }
        if (sFunc == "_music_play_mode_") {
            PlayModeLine(sID);
            return true;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage("Music: pick list " + std::string(sFunc) + ": " + e.what());
        return true;
    } catch (...) {
        return true;
    }
    return false;
}

void CMusicDataProvider::PlayModeLine(std::string_view sID) {
    const bool paused = sID == "_music_paused_";
    // The "_music_paused_" line in the details of an album's file: that file joins the
    // selection first, whether the now-playing view exists or not.
    if (paused && m_nListMode == kDetails && !m_bDetailFromSelection && m_nDetailIndex >= 0 &&
        static_cast<size_t>(m_nDetailIndex) < m_aFiles.size()) {
        const std::string path = m_aFiles[static_cast<size_t>(m_nDetailIndex)].m_sFile;
        AddToSelection(path);
    }
    if (!m_pDevice) return;
    // This is tested before AudioStart, which could change the answer. Without a view the whole
    // selection is put in the player's queue, in list order, and the device's first index is
    // played.
    if (!NowPlaying() && paused) {
        AudioStart(false);
        if (CMusicDispatch* player = MusicPlayer()) {
            const int device = ViewDevice();
            for (int i = 0; i < m_pDevice->GetFileCount(); ++i) player->AddToQueue(device, m_pDevice->GetFileAt(i)->m_sFile);
            if (m_pDevice->GetFileCount() > 0)
                if (const int first = m_pDevice->GetFirstIndex(); first >= 0) player->PlayIndex(device, first);
        }
        RepaintMusicList();
        return;
    }
    AudioStart(false);
    if (CMusicView* view = NowPlaying()) {
        // Playback resumes at the track known as playing, or else at the device's first one. With
        // no usable index i stays negative and PlayIndex is skipped.
        int i = FindPlayingIndex(m_nDevice);
        if (i < 0) i = m_pDevice->GetFirstIndex();
        CMusicDispatch& player = view->m_Player;
        const int device = view->m_nDevice;
        // State 1 goes to 2 and state 2 back to 1, both through Pause; another state starts track
        // i and becomes 1. When FireEvent returns true the player call is left out, but the state
        // still changes.
        switch (m_pDevice->m_nState) {
        case 1:
            if (!FireEvent(303, &view->m_rFile)) player.Pause(device);
            m_pDevice->m_nState = 2;
            break;
        case 2:
            if (!FireEvent(302, &view->m_rFile)) player.Pause(device);
            m_pDevice->m_nState = 1;
            break;
        default:
            if (!FireEvent(302, &view->m_rFile) && i >= 0) player.PlayIndex(device, i);
            m_pDevice->m_nState = 1;
            break;
        }
    }
    RepaintMusicList();
}
