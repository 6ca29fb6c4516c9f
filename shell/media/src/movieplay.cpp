// Playing movies: files, queues, DVD folders, disc images and catalogued discs.
#include <algorithm>
#include <cinttypes>
#include <span>

#include "app/details.h"
#include "app/mainframe.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "plat/xml/writer.h"
#include "skin/videoholder.h"

namespace {

// The frame's player notifications (the second while the shell runs in a window).
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY = 0x8172;
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY_WINDOWED = 0x8302;

constexpr plat::DispId kDispPlayDrive = 1, kDispPlayDirectory = 2, kDispClose = 3, kDispPlayFile = 7, kDispAddFile = 8,
                       kDispClearFiles = 9, kDispStart = 26;

constexpr uintptr_t kDiscWatchTimer = 1;

void Call(const plat::DispatchRef& player, plat::DispId id, std::vector<plat::Variant> args = {}) {
    if (!player) return;
    plat::Variant result;
    player->invoke(id, plat::InvokeKind::Method, std::span<plat::Variant>(args.data(), args.size()), &result);
}

// A play call of the player: what it plays, the details document, the data path, the frame
// and its notification message.
struct CPlayCall {
    plat::DispatchRef player;
    plat::Variant details;
    std::string dataPath;
    int32_t window = 0;
    int32_t message = 0;
    void operator()(plat::DispId id, const std::string& what) const {
        Call(player, id, {plat::Variant(what), details, plat::Variant(dataPath), plat::Variant(window), plat::Variant(message)});
    }
};

// Before a new play: the player window closed by the shell (the player's link kept), else
// the player closed and its link dropped; then connected when there is no link. False
// without a player.
bool FreshPlayer(CMainFrame& f) {
    if (f.m_pVideoHolder && f.m_pVideoHolder->exists()) {
        f.m_pVideoHolder->m_bKeepPlayer = true;
        f.m_pVideoHolder->destroy();
        f.m_pVideoHolder->m_bKeepPlayer = false;
    } else if (f.m_player) {
        Call(f.m_player, kDispClose);
        f.m_player = nullptr;
    }
    return f.m_player || f.ConnectPlayer();
}

// Whether two disc keys name the same disc: the key's trailing "l" (as the disc lists write
// it) is not part of the number.
bool SameDiscKey(std::string_view a, std::string_view b) {
    auto number = [](std::string_view k) {
        std::string n = plat::trim(k);
        if (!n.empty() && (n.back() == 'l' || n.back() == 'L')) n.pop_back();
        return n;
    };
    return !number(a).empty() && number(a) == number(b);
}

// Whether the folder holds a DVD (VIDEO_TS/VIDEO_TS.IFO, ignoring case).
bool HoldsDVD(const std::string& folder) {
    if (folder.empty()) return false;
    return plat::fileExists(plat::resolveCaseInsensitive(plat::joinPath(folder, "VIDEO_TS/VIDEO_TS.IFO")));
}

// The files of a folder (ignoring the folder name's case) whose upper-cased path holds one
// of the types, by name.
std::vector<std::string> FilesOfTypes(const std::string& drive, const char* folderName, std::initializer_list<const char*> types) {
    const std::string folder = plat::resolveCaseInsensitive(plat::joinPath(drive, folderName));
    std::vector<std::string> names;
    for (const plat::DirEntry& e : plat::listFolder(folder, "*", false)) {
        if (e.isFolder || e.name == "." || e.name == "..") continue;
        const std::string upper = plat::toUpper(e.name);
        if (std::any_of(types.begin(), types.end(), [&](const char* t) { return upper.find(t) != std::string::npos; }))
            names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> files;
    for (const std::string& n : names) files.push_back(plat::joinPath(folder, n));
    return files;
}

}  // namespace

std::vector<std::string> CMoviesDataProvider::VideoCDFiles(const std::string& drive) {
    std::vector<std::string> files = FilesOfTypes(drive, "MPEGAV", {".DAT", ".MPG", ".MPEG"});
    if (files.empty()) files = FilesOfTypes(drive, "MPEG2", {".MPG", ".MPEG"});
    return files;
}

std::string CMoviesDataProvider::PlayerInfoText(const std::string& infoText, const CDVDFileRec* file) {
    std::string text = plat::trim(infoText);
    if (!text.empty()) return text;
    if (file && file->IsStream()) return "<Info><Title>" + plat::xml::escape(file->m_sDesc) + "</Title></Info>";
    return "<Info></Info>";
}

std::string CMoviesDataProvider::DiscFolder(const std::string& setting, std::string* drive) {
    // Several drives may be named: the first with a disc.
    std::vector<std::string> names;
    for (const std::string& piece : plat::split(setting, ',', false))
        if (!plat::trim(piece).empty()) names.push_back(plat::trim(piece));
    if (names.empty()) names = plat::opticalDrives();
    for (const std::string& name : names) {
        const std::string folder = CMainFrame::DiscDriveFolder(name);
        if (folder.empty()) continue;
        if (drive) *drive = name;
        return folder;
    }
    if (drive) *drive = names.empty() ? std::string() : names.front();
    return {};
}

bool CMoviesDataProvider::PlayMovie() {
    CMainFrame* f = MoviesFrame();
    CMovieData* movie = CurrentMovie();
    if (!f || !movie) return true;
    // 1.
    if (movie->Files().empty()) {
        PlayCatalogDisc(*movie);
        return true;
    }
    // 2.
    CDVDFileRec* file = m_nListMode == kMovies ? &movie->Files().front() : CurrentFile(ListCurrentItem());
    if (!file) return true;
    std::string path = file->m_sPath;
    // 3. A redirect file names the file to play, beside it.
    if (path.find(".RED") != std::string::npos) {
        if (const std::optional<std::string> text = plat::readFile(path)) {
            std::string target;
            for (char c : *text)
                if (c != '\r' && c != '\n') target += c;
            const size_t slash = path.find_last_of("/\\");
            if (!target.empty() && slash != std::string::npos)
                path = plat::resolveCaseInsensitive(path.substr(0, slash + 1) + plat::toUpper(target));
        } else {
            f->LogMessage("Movies: the redirect file cannot be read: " + path);
        }
    }
    // 4.
    const bool dvd = plat::toUpper(path).find("VIDEO_TS.IFO") != std::string::npos;
    if (dvd) {
        const size_t slash = path.find_last_of('\\') != std::string::npos ? path.find_last_of('\\') : path.find_last_of('/');
        if (slash != std::string::npos) path.resize(slash);
    }
    // What the player is told of the movie, taken before other windows come and go.
    const std::string infoText(movie->InfoText()), infoFile(movie->InfoFile());
    const std::string details = PlayerInfoText(infoText, file);
    // 5.-6.
    f->StopNowPlaying();
    f->PrepareTVForPlay(false);
    if (!FreshPlayer(*f)) f->LogMessage("Movies: no player for " + path);
    // 7.
    f->m_sCurMovieInfo = infoText;
    f->m_nCurMovieView = f->m_nViewId;
    // 8.
    plat::Ref<plat::xml::DomDocumentServer> doc = plat::makeObject<plat::xml::DomDocumentServer>();
    if (!doc->document()->loadXml(details)) {
        f->LogMessage("Movies: the movie's information does not parse: " + infoFile);
        doc->document()->loadXml("<Info></Info>");
    }
    const bool windowMode = f->IsWindowMode();
    const CPlayCall play{f->m_player, plat::Variant::unknown(plat::DispatchRef(doc)), infoFile,
                         static_cast<int32_t>(f->handle()),
                         static_cast<int32_t>(windowMode ? WM_NDX_PLAYER_NOTIFY_WINDOWED : WM_NDX_PLAYER_NOTIFY)};
    // 9.-10.
    f->SendPlayerDisplayParams();
    Call(f->m_player, kDispClearFiles);
    f->m_hPlayerFocus = plat::getFocus();
    // 11.
    if (IsDiscImage(path)) {
        if (!FireEvent(210, movie)) {
            f->UnmountImage();
            std::string drive;
            if (!f->MountImage(path, drive)) {
                // Nothing to play: the player is not started on an empty list.
                f->LogMessage("Movies: the disc image could not be mounted, nothing plays: " + path);
                return true;
            }
            f->m_bImageMounted = true;
            const std::vector<std::string> tracks = HoldsDVD(drive) ? std::vector<std::string>() : VideoCDFiles(drive);
            if (!HoldsDVD(drive) && tracks.empty()) {
                // Neither a DVD nor a video CD: nothing starts either.
                f->LogMessage("Movies: the disc image holds no DVD or video CD, nothing plays: " + path);
                return true;
            }
            f->m_bPlayerActive = f->m_bPlayerOpen = true;
            if (tracks.empty()) {
                play(kDispPlayDrive, drive);
            } else {
                for (const std::string& track : tracks) play(kDispAddFile, track);
                play(kDispAddFile, std::string());
            }
        }
    } else if (dvd) {
        if (!FireEvent(210, movie)) {
            f->m_bPlayerActive = f->m_bPlayerOpen = true;
            play(kDispPlayDirectory, "\"" + path + "\"");
        }
    } else {
        if (!m_bQueueMode) m_arFileSel = {path};
        else if (m_arFileSel.empty()) m_arFileSel.push_back(path);
        if (!FireEvent(202, movie, ListCurrentItem())) {
            f->m_bPlayerActive = f->m_bPlayerOpen = true;
            if (m_bQueueMode) {
                for (const std::string& queued : m_arFileSel) play(kDispAddFile, queued);
                play(kDispAddFile, std::string());
            } else {
                play(kDispPlayFile, path);
            }
        }
        if (!m_bQueueMode) m_arFileSel.clear();
    }
    // 12.
    if (windowMode) f->ShowPlayerWindow();
    Call(f->m_player, kDispStart);
    f->SyncDetailsWithVideo();
    return true;
}

// --- catalogued discs ------------------------------------------------------------------------------

void CMoviesDataProvider::PlayCatalogDisc(CMovieData& movie) {
    // A prompt still open for another disc ends unanswered.
    if (DiscPromptActive()) EndDiscPrompt(false);
    // 1.
    const plat::Profile& profile = plat::appProfile();
    m_sDiscDrive = plat::trim(profile.getString("DVD", "Drive", ""));
    m_sDiscCatalog = profile.getString("DVD", "Path", "");
    LoadCatalogXml(m_sDiscCatalog);
    // The prompt works on a copy: the lists may be read again while it is open.
    m_pDiscMovie = std::make_unique<CMovieData>();
    m_pDiscMovie->SetTitle(std::string(movie.Title()));
    m_pDiscMovie->SetInfoFile(std::string(movie.InfoFile()));
    m_pDiscMovie->SetInfoText(std::string(movie.InfoText()));
    m_pDiscMovie->SetCatFolder(std::string(movie.CatFolder()));
    m_pDiscMovie->SetImage(std::string(movie.Image()));
    m_pDiscMovie->MakeGenreTag(movie.InfoText());
    // 2. The title goes in as it stands (a "%" in it is no format).
    std::string pattern = "Please Insert '%s' Disk";
    if (const std::string location = movie.GetValue("Location"); !location.empty()) pattern += " Located at " + location;
    const std::string title = movie.FormatText("[%Title%]", 0);
    m_sDiscPromptText = pattern.replace(pattern.find("%s"), 2, title);
    ReadDiskIds(movie, m_arDiscIds);
    m_sDiscTested.clear();
    // 3.
    TestDisc(false);
}

void CMoviesDataProvider::TestDisc(bool arrived) {
    CMainFrame* f = MoviesFrame();
    const std::string folder = DiscFolder(m_sDiscDrive);
    m_bDiscSeen = HoldsDVD(folder);
    const std::string accept = f ? f->Translate("@Accept") : "Accept";
    const std::string cancel = f ? f->Translate("@Cancel") : "Cancel";
    auto ask = [&](const std::string& text, int kind) {
        m_nDiscPromptKind = kind;
        if (kind == kAcceptCancel) ShowPrompt(text, 1, accept.c_str(), cancel.c_str());
        else ShowPrompt(text, 8, cancel.c_str());
        if (!m_pDiscWatch) {
            auto watch = std::make_unique<plat::Window>();
            plat::CreateParams cp;
            cp.className = "NuvadexDiscPrompt";
            cp.style = plat::WS_POPUP;
            if (!watch->create(cp)) return;
            watch->onMessage(plat::WM_TIMER, [this](plat::WParam, plat::LParam) -> plat::LResult {
                OnDiscPromptTick();
                return 0;
            });
            m_pDiscWatch = std::move(watch);
        }
        m_pDiscWatch->setTimer(kDiscWatchTimer, kDiscPromptTickMs);
    };
    if (!m_bDiscSeen) {
        // No disc: only Cancel (a disc taken out under the prompt changes nothing shown).
        if (!arrived) ask(m_sDiscPromptText, kCancelOnly);
        return;
    }
    ShowDiscWait("Checking...");
    const uint64_t id = GetDiscId(folder);
    CloseDiscWait();
    m_sDiscTested = id ? plat::strprintf("%" PRIu64 "l", id) : std::string();
    // A disc whose id cannot be read plays; the accepted ids stay for the next time.
    const bool accepted = std::any_of(m_arDiscIds.begin(), m_arDiscIds.end(),
                                      [&](const std::string& key) { return SameDiscKey(key, m_sDiscTested); });
    if (id == 0 || accepted) {
        if (id == 0 && f) f->LogMessage("Movies: the disc's id cannot be read; it plays");
        EndDiscPrompt(true);
        return;
    }
    if (!m_arDiscIds.empty()) ask("Wrong Disk, " + m_sDiscPromptText, kAcceptCancel);
    else ask(arrived ? std::string() : m_sDiscPromptText, kAcceptCancel);
}

void CMoviesDataProvider::OnDiscPromptTick() {
    if (!m_pDiscMovie) {
        if (m_pDiscWatch) m_pDiscWatch->killTimer(kDiscWatchTimer);
        return;
    }
    // 5. The answer: Accept stores the disc last tested and plays it.
    const int state = GetPromptState();
    if (state == kPromptFirst && m_nDiscPromptKind == kAcceptCancel) {
        if (!m_sDiscTested.empty() &&
            std::none_of(m_arDiscIds.begin(), m_arDiscIds.end(), [&](const std::string& k) { return SameDiscKey(k, m_sDiscTested); }))
            m_arDiscIds.push_back(m_sDiscTested);
        EndDiscPrompt(true);
        return;
    }
    // Cancel, or the prompt is no longer active.
    if (state != 1) {
        EndDiscPrompt(false);
        return;
    }
    // 4. A disc arriving after the drive was seen empty is tested; one taken out re-arms.
    const bool present = HoldsDVD(DiscFolder(m_sDiscDrive));
    if (present && !m_bDiscSeen) {
        ClosePrompt();
        TestDisc(true);
    } else if (!present) {
        m_bDiscSeen = false;
    }
}

void CMoviesDataProvider::EndDiscPrompt(bool play) {
    const std::unique_ptr<CMovieData> movie = std::move(m_pDiscMovie);
    if (m_pDiscWatch) m_pDiscWatch->killTimer(kDiscWatchTimer);
    m_nDiscPromptKind = 0;
    // 6.
    ClosePrompt();
    CloseDiscWait();
    CMainFrame* f = MoviesFrame();
    if (movie) {
        if (!movie->InfoFile().empty() && !SaveDiskIds(*movie, m_arDiscIds) && f)
            f->LogMessage("Movies: the disc list cannot be written: " + DiskIdsPath(*movie));
        UpdateDiskLinks(*movie);
    }
    if (!m_sDiscCatalog.empty() && !SaveCatalogXml(m_sDiscCatalog) && f)
        f->LogMessage("Movies: the disc catalogue cannot be written in " + m_sDiscCatalog);
    m_arLinks.clear();
    // 7.
    if (play && movie && f) {
        plat::Ref<plat::xml::DomDocumentServer> doc = plat::makeObject<plat::xml::DomDocumentServer>();
        if (!doc->document()->loadXml(plat::trim(movie->InfoText()))) doc->document()->loadXml("<Info></Info>");
        if (!FireEvent(211, movie.get())) {
            std::string drive;
            DiscFolder(m_sDiscDrive, &drive);
            f->PlayDiscDrive(plat::DispatchRef(doc), movie->InfoFile(), drive);
        }
        return;
    }
    // Nothing plays: the information window has the focus.
    if (f)
        for (const auto& details : f->m_arDetails)
            if (details && details->exists()) {
                details->setFocus();
                break;
            }
}
