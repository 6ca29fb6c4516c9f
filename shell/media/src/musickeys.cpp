// The music views' keys, media keys and the keyboard search: the letter jump, Enter per
// list, the play, pause, stop, track, volume and mute keys, and the search while typing.
#include <algorithm>
#include <cctype>
#include <exception>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/musicprovider.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "shelltv/guidefilter.h"

namespace {

// The play command in the form OnAppCommand expects, with the code in the upper half: 0x2E0000
// shifted right by 16 is 0x2E, or 46.
constexpr plat::LParam kMediaPlay = 0x2E0000;

// Forward and rewind run once at a time, whichever view asks.
bool g_bForwarding = false;
bool g_bRewinding = false;

// Holds a flag at true for the length of a scope and clears it on the way out, also when the
// player call throws; otherwise the key would stay dead from then on. It does not test the flag,
// so the caller checks it first. Copying is barred because a copy's end would clear the flag too
// early.
class Guard {
public:
    explicit Guard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Guard() { m_flag = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& m_flag;
};

// An empty text gives '\0', which sorts before the letters and never equals one. The cast to
// unsigned char is needed because toupper is undefined for negative values.
char Initial(const std::string& text) {
    return text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

}  // namespace

// --- keys ----------------------------------------------------------------------------------

bool CMusicDataProvider::OnKey(uint32_t nKey, int nList) {
    // True means the key was used up here, false leaves it to the caller. The order of the blocks
    // counts: letters first, then Enter by kind of list, then the shortcuts.
    try {
        CMainFrame* f = MusicFrame();
        if (!f) return false;
        const int type = ListType(nList);
        // A list number of -1 stands for the frame's own view, so any other number that differs
        // from that view means the second list, the album strip.
        const bool strip = nList != -1 && nList != f->m_nViewId;
        CViewListWnd* list = strip ? f->m_pViewList2.get() : f->m_pViewList.get();
        const int current = list ? list->m_nCurIndex : -1;
        // The album strip lists albums whatever the frame's view.
        if (current < 0 || current >= GetDataCount(strip ? kSecondList : nList)) return true;
        const bool ctrl = plat::isKeyDown(plat::VK_CONTROL), shift = plat::isKeyDown(plat::VK_SHIFT);

        // Ctrl and Shift must both be up, which lets Ctrl+Shift+P get through to the play shortcut
        // below.
        if (f->m_pCurProvider == this && f->m_pViewList && f->m_pViewList->exists() && !ctrl && !shift && nKey >= 'A' &&
            nKey <= 'Z') {
            // Gives the text a row is found by; a row without a record gives an empty text and so
            // never matches a letter.
            auto text = [&](int row) -> std::string {
                switch (type) {
                case kTypeRoot:
                    if (m_bArtistView) {
                        CMusicArtistData* artist = GetArtistAt(row);
                        return artist ? artist->GetInfoValue("Title") : std::string();
                    } else {
                        CMusicAlbumData* album = GetAlbumAt(row);
                        // Sorted by artist, the albums are searched by the artist's name, so that
                        // the letters follow the order of the rows.
                        return !album ? std::string() : m_bSortByArtist ? album->m_sArtist : album->GetInfoValue("Title");
                    }
                case kTypeAlbums: {
                    CMusicAlbumData* album = GetAlbumAt(row);
                    return album ? album->GetInfoValue("Title") : std::string();
                }
                case kTypeFiles:
                    return row < static_cast<int>(m_aFiles.size()) ? m_aFiles[static_cast<size_t>(row)].FormatText("[%filename%]", row)
                                                                    : std::string();
                case kTypeSelFiles: {
                    CMusicFileRec* rec = m_pDevice ? m_pDevice->GetFileAt(row) : nullptr;
                    return rec ? rec->FormatText("[%filename%]", row) : std::string();
                }
                default: return {};
                }
            };
            const int n = GetDataCount(nList);
            const char letter = static_cast<char>(nKey);
            int hit = -1;
            // The search direction assumes sorted rows. A letter before the current row's initial
            // is looked for from the top down to the cursor: on a row with M, the key C finds the
            // first C above it.
            if (letter < Initial(text(current))) {
                for (int i = 0; i < current && hit < 0; ++i)
                    if (Initial(text(i)) == letter) hit = i;
            } else {
                // Otherwise the search starts below the cursor and wraps round, so pressing a
                // letter again steps through its rows. With 5 rows and the cursor on 3, it tries
                // 4, 0, 1 and 2; the current row itself is not tried.
                for (int k = 1; k < n && hit < 0; ++k) {
                    const int i = (current + k) % n;
                    if (Initial(text(i)) == letter) hit = i;
                }
            }
            // Without a hit the cursor stays where it is, and the letter still counts as used.
            if (hit >= 0) {
                MoveListCursor(list, hit);
                if (list && list->exists()) list->update();
            }
            return true;
        }

        if (nKey == plat::VK_RETURN) {
            if (strip) {
                if (CMusicAlbumData* album = GetAlbumAt(current)) {
                    m_nArtistId = album->m_nArtistId;
                    m_nAlbumId = album->m_nId;
                    OpenAlbum(*album);
                }
                return true;
            }
            switch (type) {
            case kTypeFiles: {
                if (m_aFiles.empty()) return true;
                // Outside queue mode Enter plays the file; in queue mode it switches the file in
                // or out of the selection.
                if (!m_bQueueMode) return OnCommand("_music_play_", 0);
                // The index is in range because GetDataCount, checked above, returns the size of
                // m_aFiles for this list.
                const std::string path = m_aFiles[static_cast<size_t>(current)].m_sFile;
                if (IsInSelection(path)) RemoveFromSelection(path);
                else AddToSelection(path);
                RepaintMusicList();
                return true;
            }
            case kTypeSelFiles:
                if (NowPlaying()) {
                    AudioStart(true);
                    if (const CMusicFileRec* rec = m_pDevice ? m_pDevice->GetFileAt(current) : nullptr) {
                        // PlayOnView gets a copy, so the record it works with does not depend on
                        // the device's list staying unchanged during the call.
                        const CMusicFileRec copy = *rec;
                        PlayOnView(copy);
                    }
                    if (list->exists()) list->invalidate();
                }
                return true;
            case kTypeRoot: {
                // Must come before the view changes, while the list still shows the root rows;
                // InitRoot puts the list back to the kept position later.
                SaveRootPosition();
                if (m_bArtistView) {
                    CMusicArtistData* artist = GetArtistAt(current);
                    if (!artist) return true;
                    m_nArtistId = artist->m_nId;
                    // For an artist in file mode the album id stays 0, and InitData then loads
                    // with LoadAlbumFiles(0).
                    m_nAlbumId = 0;
                    // A disc has no album step: the files of its first album open directly.
                    const bool disc = artist == m_pDiscArtist || !artist->m_sDrive.empty();
                    if (disc) {
                        if (!artist->m_aAlbums.empty()) m_nAlbumId = artist->m_aAlbums.front()->m_nId;
                    } else if (!artist->m_bFileMode) {
                        // One album with files of its own goes straight to its files: the
                        // chosen artist's albums are looked at.
                        const int64_t artistId = artist->m_nId;
                        // The old table and records go first, so that the row count below speaks
                        // for this artist's albums alone.
                        m_tblAlbums.FreeTable();
                        m_aAlbums.DeleteAll();
                        LoadAlbumWindow(artistId, 0);
                        CMusicAlbumData* only = m_tblAlbums.NumRows() == 1 ? GetAlbumAt(0) : nullptr;
                        // No album, several albums, or a single one not in file mode all lead to
                        // the albums list; just the remaining case goes on to the files.
                        if (!only || !only->m_bFileMode) {
                            m_nListMode = kAlbums;
                            f->InitMusicView("_music_albums_");
                            return true;
                        }
                        m_nAlbumId = only->m_nId;
                    }
                } else {
                    CMusicAlbumData* album = GetAlbumAt(current);
                    if (!album) return true;
                    m_nAlbumId = album->m_nId;
                    m_nArtistId = album->m_nArtistId;
                }
                // The mode is set before the view is opened because InitData decides by
                // m_nListMode what to load.
                m_nListMode = kFiles;
                f->InitMusicView("_music_files_");
                return true;
            }
            default: {
                // The albums list's row: the disc album while the disc artist is current.
                CMusicAlbumData* album = type == kTypeAlbums ? dynamic_cast<CMusicAlbumData*>(GetDataRec(current, nList))
                                                             : GetAlbumAt(current);
                // Both ids change together, since InitData loads files by the album id and skips
                // loading when the artist id is 0.
                if (album) {
                    m_nAlbumId = album->m_nId;
                    m_nArtistId = album->m_nArtistId;
                }
                m_nListMode = kFiles;
                f->InitMusicView("_music_files_");
                return true;
            }
            }
        }
        if (nKey == 'P' && ctrl && shift) {
            // Goes through the media key path, where kMediaPlay is read as code 46; the window and
            // the last argument are not used there.
            OnAppCommand(plat::kNoWindow, kMediaPlay, -1);
            return true;
        }
        // Leaving the root list just saves its position and settings here; false passes the key
        // on, so that the caller can still act on it.
        if (nKey == plat::VK_BACK && type == kTypeRoot) {
            SaveRootPosition();
            SaveBrowseSettings();
            return false;
        }
        return false;
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: key: ") + e.what());
        return false;
    } catch (...) {
        // Also takes CppSQLite3Exception, which is not a std::exception; such an error ends the
        // key quietly, without a log line.
        return false;
    }
}

// --- media keys ----------------------------------------------------------------------------

bool CMusicDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    try {
        CMainFrame* f = MusicFrame();
        if (!f) return false;
        // Bits 16 to 27 hold the command, and the mask drops the four device bits above them:
        // 0x2E0000 gives 46.
        const int c = static_cast<int>((lParam >> 16) & 0xFFF);
        const int mode = m_nListMode;
        // Play on a list starts what the list shows, and every path in this block returns. In the
        // artist view of the root list, play goes on to the switch below and acts on the player
        // instead.
        if (c == 46 && ((mode == kRoot && !m_bArtistView) || mode == kAlbums || mode == kFiles || mode == kSelFiles ||
                        mode == kDetails)) {
            // A playing video takes the key itself.
            const plat::WindowHandle video = f->GetPlayerWindow();
            if (f->m_bPlayerActive && video != plat::kNoWindow && plat::isWindowVisible(video)) {
                plat::postMessage(video, plat::WM_APPCOMMAND, 0, lParam);
                if (plat::Window* w = plat::Window::fromHandle(video)) w->setFocus();
                return true;
            }
            const int cursor = ListCursor();
            if (mode == kRoot || mode == kAlbums) {
                if (CMusicAlbumData* album = GetAlbumAt(cursor)) {
                    // In the albums list the artist is already chosen, so just the root list has
                    // to set it.
                    if (mode == kRoot) m_nArtistId = album->m_nArtistId;
                    m_nAlbumId = album->m_nId;
                }
                ClearTracks();
                // The player takes a moment to let the cleared queue go.
                plat::waitForClock(plat::clockMilliseconds() + 100);
                ClearTracks();
                // The order counts: the album's files are loaded, then selected for the device,
                // and only then is the play mode line run on that selection.
                LoadAlbumFiles(m_nAlbumId);
                SelectAlbumFiles();
                PlayModeLine("_music_paused_");
                return true;
            }
            if (mode == kFiles) {
                if (m_aFiles.empty()) return true;
                if (!m_bQueueMode) {
                    OnCommand("_music_play_", 0);
                    return true;
                }
                // The cursor comes from the list window and not from m_aFiles, so it is checked
                // before it is used as an index.
                if (cursor < 0 || static_cast<size_t>(cursor) >= m_aFiles.size()) return true;
                const CMusicFileRec rec = m_aFiles[static_cast<size_t>(cursor)];
                // Added just when it is not selected yet, so playing the same file again does not
                // put it in the selection twice.
                if (!IsInSelection(rec.m_sFile)) AddToSelection(rec.m_sFile);
                AudioStart(true);
                if (f->m_pMusicView) {
                    f->m_pMusicView->m_rFile = rec;
                    // NowPlayingPath returns this text, and GetItemState compares rows with it to
                    // mark the playing one with state 2.
                    f->m_pMusicView->m_sCurFile = rec.m_sFile;
                    PlayFileOnView(rec.m_sFile);
                }
                return true;
            }
            PlayModeLine("_music_paused_");
            return true;
        }
        CMusicView* view = NowPlaying();
        // The codes below act on a running player; without its window or a device the key is left
        // to the caller.
        if (!view || !m_pDevice) return false;
        CMusicDispatch& player = view->m_Player;
        const int device = view->m_nDevice;
        const int i = FindPlayingIndex(m_nDevice);
        // In these cases m_nState is set to 1 on playing, 2 on pausing and 3 on stopping, and the
        // conditions read it the same way.
        switch (c) {
        case 8: {
            bool muted = false;
            player.IsMute(m_nDevice, &muted);
            player.SetMute(m_nDevice, !muted);
            return true;
        }
        case 9:
        case 10: {
            int32_t volume = 0;
            player.GetVolume(device, &volume);
            // Steps of 5, held within 0 to 100: 98 goes up to 100, not 103, and 3 goes down to 0.
            player.SetVolume(device, std::clamp(volume + (c == 10 ? 5 : -5), 0, 100));
            return true;
        }
        case 11:
        case 51: OnCommand("_music_track_next_", 0); return true;
        case 12:
        case 52: OnCommand("_music_track_prev_", 0); return true;
        case 13:
            if (m_pDevice->m_nState == 1) {
                player.Stop(device);
                m_pDevice->m_nState = 3;
            }
            return true;
        case 46:
            if (m_pDevice->m_nState == 1) return true;
            if (m_pDevice->m_nState == 2) {
                // A true result from FireEvent means the player and the state are left alone here;
                // the same holds for the other events below.
                if (!FireEvent(302, &view->m_rFile)) {
                    // Playback resumes through the same Pause call that pauses it, so the state
                    // has to be set back to 1 by hand.
                    player.Pause(device);
                    m_pDevice->m_nState = 1;
                }
                return true;
            }
            if (!FireEvent(303, &view->m_rFile)) {
                // Starts with the index found for the playing file, else with the device's first
                // one. If both are negative there is nothing to play and the state stays.
                const int index = i >= 0 ? i : m_pDevice->GetFirstIndex();
                if (index >= 0) {
                    player.PlayIndex(device, index);
                    m_pDevice->m_nState = 1;
                }
            }
            return true;
        case 47:
            if (!FireEvent(303, &view->m_rFile)) {
                player.Pause(device);
                m_pDevice->m_nState = 2;
            }
            return true;
        case 49:
            // The flag is tested before Guard sets it: a further press that arrives while Forward
            // is still running is used up without effect.
            if (m_pDevice->m_nState == 1 && !g_bForwarding) {
                Guard guard(g_bForwarding);
                player.Forward(device, 0);
            }
            return true;
        case 50:
            if (m_pDevice->m_nState == 1 && !g_bRewinding) {
                Guard guard(g_bRewinding);
                player.Backward(device, 0);
            }
            return true;
        case 206:
            if (m_pDevice->m_nState == 1) OnCommand("_music_visualize_", 0);
            return true;
        default: return false;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: media key: ") + e.what());
        return false;
    } catch (...) {
        return false;
    }
}

// --- search --------------------------------------------------------------------------------

void CMusicDataProvider::OnSearch(std::string_view sText, int nMode) {
    // The tools' keyboards (renames, track details, the password) take their own texts.
    if (OnToolsEdit(sText, nMode)) return;
    try {
        // SavePlayList checks for itself that the selected files are on show and a device is set,
        // so a text confirmed elsewhere writes nothing.
        if (nMode == 0 && m_nEditKind == 0) SavePlayList(sText);
        // Just mode -1 with no edit of another kind goes on to the search.
        if (nMode != -1 || m_nEditKind != 0) return;
        CMainFrame* f = MusicFrame();
        CGenDataWnd* list = f ? f->m_pViewList.get() : nullptr;
        // The typed text and the row texts are both put in upper case, so the search ignores case.
        const std::string text = plat::toUpper(sText);
        if (m_nListMode == kAlbums) {
            const int n = GetDataCount(kTypeAlbums);
            for (int row = 0; row < n; ++row) {
                CMusicAlbumData* album = GetAlbumAt(row);
                // Here the whole typed text must begin the title, spaces included. An empty text
                // begins every title, so it leads to the first album.
                if (!album || !plat::toUpper(album->GetInfoValue("Title")).starts_with(text)) continue;
                m_nAlbumId = album->m_nId;
                MoveListCursor(list, row);
                return;
            }
            return;
        }
        if (m_nListMode != kRoot) return;
        const std::vector<std::string> words = SplitSearchWords(text);
        // Unlike in the albums list, a text without words leaves the cursor alone.
        if (words.empty()) return;
        const int n = GetDataCount(kTypeRoot);
        for (int row = 0; row < n; ++row) {
            std::string rowText;
            CMusicAlbumData* album = nullptr;
            CMusicArtistData* artist = nullptr;
            if (m_bArtistView) {
                // One of artist and album is set from here on, according to the view; the code
                // after the match tells by artist which ids to store.
                if (!(artist = GetArtistAt(row))) continue;
                rowText = artist->GetInfoValue("Title");
            } else {
                if (!(album = GetAlbumAt(row))) continue;
                rowText = album->GetInfoValue("Title") + " " + album->m_sArtist;
            }
            const std::vector<std::string> rowWords = SplitSearchWords(plat::toUpper(rowText));
            // One typed word that begins one word of the row is enough, in any position. "PINK
            // FLO" therefore stops at a row "PINK MARTINI" if that comes first, since PINK already
            // matches.
            const bool match = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                return std::any_of(rowWords.begin(), rowWords.end(), [&](const std::string& r) { return r.starts_with(w); });
            });
            if (!match) continue;
            if (artist) {
                m_nArtistId = artist->m_nId;
            } else {
                m_nArtistId = album->m_nArtistId;
                m_nAlbumId = album->m_nId;
            }
            // The ids are stored before the cursor moves, and the first matching row ends the
            // search.
            MoveListCursor(list, row);
            return;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: search: ") + e.what());
    } catch (...) {
    }
}
