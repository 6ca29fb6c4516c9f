// The music library's audio disc: the disc records built from DiscMeta's table of contents
// and its disc lookup, the cover of the disc, a disc that leaves its drive, and the copy of
// the disc's tracks into the catalogue one after the other.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "app/musicview.h"
#include "discmeta/discmeta.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "store/catalogs.h"
#include "store/filenames.h"

namespace {

constexpr int kDiscEntries = 50;
constexpr size_t kTrackBuffer = 512;
constexpr uint32_t kCopyProgressMessage = 0x8186;  // the frame's disc-copy progress message
constexpr int kCopyBitRate = 128;
constexpr const char* kUnknownDisc = "CD : Unknown";

// A disc information record as DiscMeta fills it: the record and its 100 text buffers (50
// track titles, 50 extended track texts), all texts empty, no play order, no tracks.
struct DiscInfo {
    _CDiscInfoRec rec;
    std::array<std::array<char, kTrackBuffer>, kDiscEntries> titles{}, ext{};
    DiscInfo() {
        std::memset(&rec, 0, sizeof rec);
        for (int i = 0; i < kDiscEntries; ++i) {
            rec.pszTrackTitles[i] = titles[static_cast<size_t>(i)].data();
            rec.pszTrackExtData[i] = ext[static_cast<size_t>(i)].data();
        }
        std::memset(rec.nPlayOrder, 0xFF, sizeof rec.nPlayOrder);
    }
    int Tracks() const { return std::clamp(rec.nTracks, 0, kDiscEntries - 1); }
    // "m:ss" of track i, empty when the next start is not known.
    std::string Duration(int i) const {
        const int next = rec.nTrackStarts[i + 1];
        if (next == 0) return {};
        const int seconds = std::max(0, next - rec.nTrackStarts[i]);
        return plat::strprintf("%d:%02d", seconds / 60, seconds % 60);
    }
    // A text of DiscMeta's, cut at its buffer's end.
    static std::string Text(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }
    std::string Title(int i) const { return Text(rec.pszTrackTitles[i], kTrackBuffer); }
};

// One more than the largest id of the table's rows (1 without rows or database).
int64_t NextId(CppSQLite3DB& db, const char* sql) {
    try {
        if (!db.IsOpen()) return 1;
        CppSQLite3Query q = db.Query(sql, {});
        const int64_t id = q.AtEnd() ? 0 : q.GetInt64(0);
        q.Finalize();
        return id + 1;
    } catch (const CppSQLite3Exception&) {
        return 1;
    }
}

// Whether a record belongs to the disc in drive (drives compare as whole paths).
bool OnDrive(const CMusicFileRec& rec, const std::string& drive) {
    return !drive.empty() &&
           (rec.m_sDrive == drive || (rec.m_sDrive.empty() && CMusicDataProvider::PathOnDrive(rec.m_sFile, drive)));
}

// Whether the device's selection holds a file that is not on drive.
bool OthersSelected(CDeviceRec* device, const std::string& drive) {
    if (!device) return false;
    for (int i = 0; i < device->GetFileCount(); ++i)
        if (const CMusicFileRec* file = device->GetFileAt(i); file && !OnDrive(*file, drive)) return true;
    return false;
}

// The now-playing view playing a track of drive: stopped, its record's path and picture
// cleared. Its queue is emptied when it holds nothing but that drive's tracks; files of
// other drives stay queued (the drive's own entries leave one by one with the selection).
void StopDiscOnView(CMusicView* view, const std::string& drive, bool othersQueued) {
    if (!view || !OnDrive(view->m_rFile, drive)) return;
    if (view->m_Player.IsAttached()) {
        view->m_Player.Stop(view->m_nDevice);
        if (!othersQueued) view->m_Player.ClearQueue(view->m_nDevice);
    }
    view->m_rFile.m_sFile.clear();
    view->m_rFile.m_sImage.clear();
    view->invalidate();
}

// A target path's folders joined, empty names left out.
std::string JoinNonEmpty(std::string path, std::initializer_list<std::string> parts) {
    for (const std::string& p : parts)
        if (!p.empty()) path = plat::joinPath(path, p);
    return path;
}

}  // namespace

// --- paths and records ------------------------------------------------------------------------

std::string CMusicDataProvider::DiscTrackPath(const std::string& drive, int track) {
    return plat::strprintf("CD:%s/Track%02d", drive.c_str(), track);
}

bool CMusicDataProvider::PathOnDrive(const std::string& path, const std::string& drive) {
    if (drive.empty() || path.empty()) return false;
    return path == drive || path.starts_with(drive + "/") || path.starts_with("CD:" + drive + "/");
}

bool CMusicDataProvider::SelectionOnDrive(const std::string& drive) const {
    if (!m_pDevice) return false;
    for (int i = 0; i < m_pDevice->GetFileCount(); ++i)
        if (const CMusicFileRec* file = m_pDevice->GetFileAt(i); file && OnDrive(*file, drive)) return true;
    return false;
}

int CMusicDataProvider::DiscTrackNumber(const std::string& path) {
    const size_t at = path.rfind("Track");
    if (at == std::string::npos) return -1;
    const std::string digits = path.substr(at + 5, 2);
    if (digits.size() != 2 || !std::isdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isdigit(static_cast<unsigned char>(digits[1])))
        return -1;
    return std::stoi(digits);
}

std::string CMusicDataProvider::CDDriveSetting() {
    std::string drive = plat::trim(plat::appProfile().getString("Music", "CDDrive", ""));
    if (drive.empty()) {
        const std::vector<std::string> drives = plat::opticalDrives();
        if (!drives.empty()) drive = drives.front();
    }
    return drive;
}

void CMusicDataProvider::ListenToCopies() {
    // The frame hands the copy's messages to its music provider (the one it has then).
    if (CMainFrame* f = MusicFrame(); f && !f->m_onCDCopyProgress)
        f->m_onCDCopyProgress = [f](int progress, int value) {
            if (auto* music = dynamic_cast<CMusicDataProvider*>(f->m_pMusicProvider.get()))
                music->OnCopyProgress(progress, value);
        };
}

void CMusicDataProvider::DeleteDiscRecords() {
    // The windows of records hold the disc records too; no list deletes them.
    std::erase(m_aArtists, m_pDiscArtist);
    if (m_pDiscAlbum) std::erase(m_aAlbums, m_pDiscAlbum);
    if (m_pDiscArtist && m_pDiscAlbum) std::erase(m_pDiscArtist->m_aAlbums, m_pDiscAlbum);
    // The disc artist owns its album, which no list deletes.
    delete m_pDiscAlbum;
    delete m_pDiscArtist;
    m_pDiscAlbum = nullptr;
    m_pDiscArtist = nullptr;
}

// --- opening a disc ---------------------------------------------------------------------------

void CMusicDataProvider::OpenDisc(const std::string& driveText) {
    CMainFrame* f = MusicFrame();
    std::optional<plat::WaitCursor> wait;
    try {
        // 1.
        const std::string drive = plat::trim(driveText);
        if (drive.empty()) return;
        // 2.
        m_aDiscTracks.clear();
        DeleteDiscRecords();
        // 3.
        GetCDTracksFn getTracks = nullptr;
        GetDiscMetaFn getMeta = nullptr;
        if (LoadDiscMeta()) {
            getTracks = m_hDiscMeta.function<GetCDTracksFn>("GetCDTracks");
            getMeta = m_hDiscMeta.function<GetDiscMetaFn>("GetDiscMeta");
        }
        if (getTracks) {
            // 4.
            auto info = std::make_unique<DiscInfo>();
            if (!getTracks(drive.c_str(), &info->rec)) {
                if (f) {
                    const plat::WindowHandle owner =
                        f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle() : plat::kNoWindow;
                    f->PopMessage("@!Cannot open the CD Drive.!\n@!Drive may be busy.!", 0, owner);
                }
            } else {
                // 5.
                auto artist = std::make_unique<CMusicArtistData>();
                artist->m_nId = NextId(m_db, "select id from music_artists order by id DESC LIMIT 1");
                artist->m_sDrive = drive;
                artist->m_bListOwned = false;
                auto album = std::make_unique<CMusicAlbumData>();
                album->m_nId = NextId(m_db, "select id from music_albums order by id DESC LIMIT 1");
                album->m_nArtistId = artist->m_nId;
                album->m_bFileMode = true;
                album->m_bListOwned = false;
                artist->m_sTitle = album->m_sTitle = album->m_sArtist = kUnknownDisc;
                // 6. Audio tracks keep their number on the disc.
                for (int i = 0; i < info->Tracks(); ++i) {
                    if (info->rec.nAudioTrack[i] != 1) continue;
                    CMusicFileRec track;
                    track.m_sFile = DiscTrackPath(drive, i + 1);
                    track.m_sDrive = drive;
                    track.m_sArtist = drive;
                    track.m_sDuration = info->Duration(i);
                    album->m_aFiles.push_back(track);
                    m_aDiscTracks.push_back(track);
                }
                m_pDiscAlbum = album.release();
                m_pDiscArtist = artist.release();
                m_pDiscArtist->m_aAlbums.push_back(m_pDiscAlbum);
            }
        }
        // 7.
        if (!m_pDiscArtist) return;
        ListenToCopies();
        // 8.
        const std::string discPicture = DefaultDiscPicture();
        // 9.
        if (getMeta && plat::appProfile().getInt("Music", "AutoDiscMeta", 1) == 1) {
            if (f) wait.emplace();
            ShowWait("CD Info...");
            auto info = std::make_unique<DiscInfo>();
            // The drive spins up before the look-up: its first track played for a moment.
            if (CMusicView* view = NowPlaying(); view && view->m_Player.IsAttached() && !m_pDiscAlbum->m_aFiles.empty()) {
                const std::string first = m_pDiscAlbum->m_aFiles.front().m_sFile;
                PlayFileOnView(first);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                view->m_Player.Stop(view->m_nDevice);
                view->m_Player.RemoveFromQueue(view->m_nDevice, first);
            }
            if (getMeta(drive.c_str(), &info->rec)) {
                const std::string discArtist = DiscInfo::Text(info->rec.szArtist, sizeof info->rec.szArtist);
                const std::string discTitle = DiscInfo::Text(info->rec.szTitle, sizeof info->rec.szTitle);
                const std::string genre = DiscInfo::Text(info->rec.szGenre, sizeof info->rec.szGenre);
                // An entry without a year has none (not the year 0).
                const std::string year = info->rec.nYear > 0 ? plat::strprintf("%d", info->rec.nYear) : std::string();
                auto setTitles = [&] {
                    m_pDiscAlbum->m_bFileMode = true;
                    m_pDiscArtist->m_sTitle = "CD : " + discArtist;
                    m_pDiscAlbum->m_sTitle = "CD : " + discTitle;
                    m_pDiscAlbum->m_sArtist = "CD : " + discArtist;
                };
                setTitles();
                // Each disc track takes the texts of its own number on the disc.
                for (size_t i = 0; i < m_pDiscAlbum->m_aFiles.size(); ++i) {
                    CMusicFileRec& track = m_pDiscAlbum->m_aFiles[i];
                    const int at = DiscTrackNumber(track.m_sFile) - 1;
                    if (at < 0 || at >= kDiscEntries - 1) continue;
                    track.m_sArtist = discArtist;
                    track.m_sAlbum = discTitle;
                    track.m_sTitle = info->Title(at);
                    track.m_sGenre = genre;
                    track.m_sYear = year;
                    if (const std::string d = info->Duration(at); !d.empty()) track.m_sDuration = d;
                    if (i < m_aDiscTracks.size()) m_aDiscTracks[i] = track;
                }
                std::vector<std::string> urls;
                std::string cover;
                if (plat::appProfile().getInt("Music", "AutoCDArt", 0) == 1 &&
                    FindCoverArtURLs(discArtist, discTitle, urls, true) && !urls.empty() &&
                    DownloadCover(urls.front(), cover)) {
                    m_pDiscArtist->m_sImage = m_pDiscAlbum->m_sImage = cover;
                    for (CMusicFileRec& t : m_pDiscAlbum->m_aFiles) t.m_sImage = cover;
                    for (CMusicFileRec& t : m_aDiscTracks) t.m_sImage = cover;
                    setTitles();
                    if (f && f->m_pMusicView) f->m_pMusicView->m_rFile.m_sImage = cover;
                }
            }
            info.reset();
            CloseWait();
            wait.reset();
        }
        // 10.
        m_pDiscImage.reset();
        if (m_pDiscArtist->m_sImage.empty()) {
            m_pDiscArtist->m_sImage = m_pDiscAlbum->m_sImage = discPicture;
            for (CMusicFileRec& t : m_pDiscAlbum->m_aFiles) t.m_sImage = discPicture;
            for (CMusicFileRec& t : m_aDiscTracks) t.m_sImage = discPicture;
            if (f && f->m_pMusicView) f->m_pMusicView->m_rFile.m_sImage = discPicture;
        }
        ComposeDiscImage();
        // 11. The disc records come last: the list goes to its end when it shows them.
        CViewListWnd* list = MusicList();
        if (!list) return;
        for (int row = GetDataCount(-1) - 1; row >= 0; --row) {
            bool match = false;
            if (m_bArtistView) {
                const CMusicArtistData* a = GetArtistAt(row);
                match = a && a->m_nId == m_pDiscArtist->m_nId;
            } else if (m_pDiscAlbum) {
                const CMusicAlbumData* a = GetAlbumAt(row);
                match = a && a->m_nId == m_pDiscAlbum->m_nId;
            }
            if (!match) continue;
            plat::postMessage(list->handle(), plat::WM_KEYDOWN, plat::VK_END, 0);
            list->setFocus();
            break;
        }
    } catch (const std::exception& e) {
        CloseWait();
        if (f) f->LogMessage(std::string("Music: opening the disc: ") + e.what());
    }
}

bool CMusicDataProvider::OpenDiscCommand() {
    CMainFrame* f = MusicFrame();
    try {
        // 1. A running copy: its tracks are shown.
        if (!m_aDiscTracks.empty() && m_nCopyTrack != -1) {
            m_nListMode = kFiles;
            if (f) f->InitMusicView("_music_files_");
            return true;
        }
        // 2. The disc records exist: the disc album is opened.
        if (m_pDiscArtist && m_pDiscAlbum) {
            m_nArtistId = m_pDiscArtist->m_nId;
            m_nAlbumId = m_pDiscAlbum->m_nId;
            m_nListMode = kFiles;
            LoadAlbumFiles(m_nAlbumId);
            if (f) f->InitMusicView("_music_files_");
            return true;
        }
        // 3. The disc of the configured drive is read.
        if (f) f->StopNowPlaying();
        if (m_pDevice) m_pDevice->RemoveAllFiles();
        RepaintList();
        m_nDiscArtistDbId = m_nDiscAlbumDbId = 0;
        OpenDisc(CDDriveSetting());
    } catch (const std::exception& e) {
        if (f) f->LogMessage(std::string("Music: the disc: ") + e.what());
    }
    return true;
}

// --- a disc that left its drive ----------------------------------------------------------------

void CMusicDataProvider::OnDriveRemoved(const std::string& drive) {
    try {
        // The disc records may be another disc's by now (or gone): the selection's tracks of
        // this drive still leave.
        if (!m_pDiscArtist && !SelectionOnDrive(drive)) return;
        StopDiscOnView(NowPlaying(), drive, OthersSelected(m_pDevice, drive));
        ForgetDrive(drive);
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: the disc left its drive: ") + e.what());
    }
}

void CMusicDataProvider::ForgetDrive(const std::string& drive) {
    CMainFrame* f = MusicFrame();
    CMusicView* view = NowPlaying();
    bool reset = false, removed = false;
    // 1.
    if (m_pDevice)
        for (int i = m_pDevice->GetFileCount() - 1; i >= 0; --i) {
            const CMusicFileRec* file = m_pDevice->GetFileAt(i);
            if (!file || file->m_sDrive.empty() || !OnDrive(*file, drive)) continue;
            const std::string path = file->m_sFile;
            m_pDevice->RemoveFileAt(i);
            removed = true;
            if (view) view->m_Player.RemoveFromQueue(view->m_nDevice, path);
        }
    // 2.
    if (m_pDevice && m_pDevice->GetFileCount() == 0) {
        if (view && view->m_Player.IsAttached()) view->m_Player.ClearQueue(view->m_nDevice);
        reset = true;
    }
    // 3. The disc-copy list of that drive's disc (another drive's disc keeps its own). A
    // copy from the disc stops inside DiscMeta too: its file would get no row, and a later
    // copy of the disc would take it as done.
    if (!m_aDiscTracks.empty() && OnDrive(m_aDiscTracks.front(), drive)) {
        if (m_nCopyTrack != -1) StopDiscCopy();
        m_aDiscTracks.clear();
        m_nCopyTrack = -1;
        m_sCopyTarget.clear();
    }
    // 4.
    if (m_pDiscArtist && m_pDiscAlbum && m_pDiscArtist->m_sDrive == drive) {
        const int type = ListType(-1);
        if (type != kTypeRoot && type != kTypeSelFiles && m_pDiscAlbum->m_nId == m_nAlbumId) reset = true;
        DeleteDiscRecords();
        removed = true;
    }
    // 5.
    StopDiscOnView(view, drive, OthersSelected(m_pDevice, drive));
    // 6.
    if (removed && !reset)
        if (CViewListWnd* list = MusicList()) {
            const int cursor = list->m_nCurIndex;
            if (cursor >= GetDataCount(-1)) plat::postMessage(list->handle(), plat::WM_KEYDOWN, plat::VK_END, 0);
            else if (cursor < 0) plat::postMessage(list->handle(), plat::WM_KEYDOWN, plat::VK_HOME, 0);
            else list->invalidate();
        }
    // 7.
    m_nDiscArtistDbId = m_nDiscAlbumDbId = 0;
    if (reset && f) f->InitMusicView();
}

// --- copying the disc ------------------------------------------------------------------------

void CMusicDataProvider::CopyNextTrack() {
    CMainFrame* f = MusicFrame();
    try {
        // 1.
        const int format = plat::appProfile().getInt("Music", "CDEncoding", 1);
        // 2. The base folder: the current music catalogue's, one of several chosen.
        std::string folders;
        if (const CCatModules* modules = MusicCatalogs())
            for (const auto& module : *modules) {
                if (module->m_nModule != CCatModule::modMusic || module->m_arCatalogs.empty()) continue;
                const auto& cats = module->m_arCatalogs;
                const size_t at = m_nCatalog >= 0 && static_cast<size_t>(m_nCatalog) < cats.size() ? m_nCatalog : 0;
                folders = cats[at].m_sPath;
                break;
            }
        std::string base = plat::trim(folders);
        if (base.empty()) return;
        if (base.find(';') != std::string::npos) {
            std::vector<std::pair<int, std::string>> items;
            const std::vector<std::string> parts = plat::split(base, ';', false);
            for (size_t i = 0; i < parts.size(); ++i) items.emplace_back(static_cast<int>(i), parts[i]);
            if (!f) return;
            const plat::WindowHandle owner =
                f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle() : plat::kNoWindow;
            const int chosen = f->RunChoiceMenu("@Save Base", items, 0, owner);
            if (chosen < 0 || static_cast<size_t>(chosen) >= parts.size()) return;
            base = parts[static_cast<size_t>(chosen)];
        }
        // 3. The first track whose file is not there yet.
        const char* ext = format == 0 ? ".wav" : format == 1 ? ".wma" : format == 2 ? ".mp3" : "";
        m_nCopyTrack = -1;
        m_sCopyTarget.clear();
        std::string albumFolder;
        for (size_t i = 0; i < m_aDiscTracks.size(); ++i) {
            CMusicFileRec& track = m_aDiscTracks[i];
            track.m_sCopyPerc.clear();
            std::string name = track.m_sTitle;
            if (name.empty()) {
                // The track's path without an extension of its last part.
                name = track.m_sFile;
                const size_t dot = name.rfind('.');
                if (dot != std::string::npos && dot > name.rfind('/')) name.erase(dot);
            }
            const std::string folder =
                JoinNonEmpty(base, {MakeValidFileName(track.m_sArtist), MakeValidFileName(track.m_sAlbum)});
            const std::string target = plat::joinPath(folder, MakeValidFileName(name) + ext);
            if (m_nCopyTrack == -1 && !plat::fileExists(target)) {
                m_nCopyTrack = static_cast<int>(i);
                m_sCopyTarget = target;
                albumFolder = folder;
            }
        }
        // 4.
        const auto copy = m_hDiscMeta.loaded() || LoadDiscMeta() ? m_hDiscMeta.function<CopyCDTrackFn>("CopyCDTrack")
                                                                  : nullptr;
        if (m_nCopyTrack != -1 && copy) {
            const CMusicFileRec& track = m_aDiscTracks[static_cast<size_t>(m_nCopyTrack)];
            plat::makeFolders(albumFolder);
            const std::string art = plat::joinPath(albumFolder, "AlbumArt.jpg");
            if (!track.m_sImage.empty() && !plat::fileExists(art)) plat::copyFile(track.m_sImage, art);
            ListenToCopies();
            const int32_t notify = f && f->exists() ? static_cast<int32_t>(f->handle()) : 0;
            if (!copy(0, track.m_sDrive.c_str(), DiscTrackNumber(track.m_sFile), m_sCopyTarget.c_str(), format,
                      kCopyBitRate, track.m_sArtist.c_str(), track.m_sAlbum.c_str(), track.m_sTitle.c_str(),
                      track.m_sGenre.c_str(), track.m_sYear.c_str(), notify, kCopyProgressMessage)) {
                // Another copy still runs in the library: this one does not start.
                if (f) f->LogMessage("Music: the disc copy could not start " + m_sCopyTarget);
                m_nCopyTrack = -1;
                m_sCopyTarget.clear();
            }
        } else {
            m_nCopyTrack = -1;
            m_sCopyTarget.clear();
        }
        // 5. The track's row is written when its file is in place (OnCopyProgress).
        // 6.
        RepaintList();
    } catch (const std::exception& e) {
        if (f) f->LogMessage(std::string("Music: copying the disc: ") + e.what());
    }
}

void CMusicDataProvider::OnCopyProgress(int progress, int value) {
    try {
        if (m_aDiscTracks.empty() || m_nCopyTrack < 0 || static_cast<size_t>(m_nCopyTrack) >= m_aDiscTracks.size())
            return;
        CMusicFileRec& track = m_aDiscTracks[static_cast<size_t>(m_nCopyTrack)];
        if (value == 0) {
            const int total = (static_cast<uint32_t>(progress) >> 16) & 0xFFFF;
            const int done = static_cast<uint32_t>(progress) & 0xFFFF;
            if (total == 0) return;
            track.m_sCopyPerc = plat::strprintf("%d%%", done * 100 / total + 1);
            RepaintList();
            return;
        }
        if (value != 1) return;
        // The track ended: its row names the file once the file is in place.
        const std::string target = m_sCopyTarget;
        track.m_sCopyPerc.clear();
        if (target.empty() || !plat::fileExists(target)) {
            // Copying it again would fail the same way: the copy ends here.
            if (CMainFrame* f = MusicFrame()) f->LogMessage("Music: the disc copy did not deliver " + target);
            m_nCopyTrack = -1;
            m_sCopyTarget.clear();
            RepaintList();
            return;
        }
        if (!m_db.IsOpen() && plat::fileExists(DatabaseFile())) m_db.Open(DatabaseFile().c_str());
        if (m_db.IsOpen() && m_pDiscArtist && m_pDiscAlbum) {
            // The disc records keep their list ids; their rows get ids of their own.
            const int64_t artistId = m_pDiscArtist->m_nId, albumId = m_pDiscAlbum->m_nId,
                          albumArtist = m_pDiscAlbum->m_nArtistId;
            if (m_nDiscArtistDbId == 0) {
                m_pDiscArtist->m_nId = 0;
                m_pDiscAlbum->m_nId = 0;
                SaveArtist(*m_pDiscArtist);
                m_pDiscAlbum->m_nId = 0;
                m_pDiscAlbum->m_nArtistId = m_pDiscArtist->m_nId;
                SaveAlbum(*m_pDiscArtist, *m_pDiscAlbum);
                m_nDiscArtistDbId = m_pDiscArtist->m_nId;
                m_nDiscAlbumDbId = m_pDiscAlbum->m_nId;
                m_pDiscArtist->m_nId = artistId;
                m_pDiscAlbum->m_nId = albumId;
                m_pDiscAlbum->m_nArtistId = albumArtist;
            }
            if (m_nDiscAlbumDbId != 0) {
                CMusicAlbumData stored;
                stored.m_nId = m_nDiscAlbumDbId;
                stored.m_nArtistId = m_nDiscArtistDbId;
                CMusicFileRec row = track;
                row.m_nId = 0;
                row.m_sFile = target;
                row.m_sDrive.clear();
                row.m_sCopyPerc.clear();
                row.m_nSize = static_cast<int32_t>(std::min<int64_t>(plat::fileSize(target), INT32_MAX));
                row.m_tTime = plat::fileModified(target);
                SaveFile(stored, row);
            }
        }
        CopyNextTrack();
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: the disc copy: ") + e.what());
    }
}

void CMusicDataProvider::DiscCopyLine(std::string_view sID) {
    try {
        if (sID == "_music_cdcopystop_") {
            CopyNextTrack();
        } else if (sID == "_music_cdcopy_") {
            if (StopDiscCopy()) RepaintList();
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MusicFrame()) f->LogMessage(std::string("Music: the disc copy: ") + e.what());
    }
}

bool CMusicDataProvider::StopDiscCopy() {
    const auto stop = m_hDiscMeta.loaded() ? m_hDiscMeta.function<StopEncodingFn>("StopEncoding") : nullptr;
    if (!stop) return false;
    {
        std::optional<plat::WaitCursor> wait;
        if (MusicFrame()) wait.emplace();
        stop();
    }
    for (CMusicFileRec& t : m_aDiscTracks) t.m_sCopyPerc.clear();
    m_nCopyTrack = -1;
    m_sCopyTarget.clear();
    return true;
}
