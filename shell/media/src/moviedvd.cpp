// The movie library's file operations on a movie: the DVD backup, the region tool, moving
// the movie's folder, importing files, emptying folders, disc ids and shell links.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/mainframe.h"
#include "media/importcopy.h"
#include "media/movieprovider.h"
#include "media/moviefileops.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/media/devices.h"
#include "plat/media/dvd.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"
#include "store/catalogs.h"

namespace {

constexpr const char* kCopyrightText =
    "This feature is designed to assist you in reproducing only\nthe material for which you own the copyright or for which you\n"
    "have obtained permission to copy from the copyright owner.\nUnless you own the copyright or hold permission to copy from\n"
    "the copyright owner, you may be violating copyright law\nand be subject to payment of damages and other remedies.";
constexpr const char* kBackupQuestion = "\n\nDo you want to backup this DVD ?";

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The disc to back up: the folder holding it and the drive device to spin up (empty when
// the folder belongs to no optical drive). The setting names a mount point; empty: the first
// optical drive with a mounted disc.
std::pair<std::string, std::string> BackupSource(const std::string& setting) {
    const std::string wanted = WithoutTrailingSlash(plat::trim(setting));
    for (const std::string& drive : plat::opticalDrives()) {
        const std::string folder = plat::opticalDriveFolder(drive);
        if (folder.empty()) continue;
        if (wanted.empty() || WithoutTrailingSlash(folder) == wanted) return {folder, drive};
    }
    return {wanted, {}};
}

CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(GetDesignFrame()); }

}  // namespace


std::string CMoviesDataProvider::MovieFolder(const CMovieData& movie) {
    return plat::joinPath(movie.CatFolder(), movie.Title());
}

// --- the DVD backup ------------------------------------------------------------------------------

void CMoviesDataProvider::BackupDVD() {
    CMainFrame* frame = Frame();
    CMovieData* movie = CurrentMovie();
    if (!frame || !movie) return;
    // The copyright question first.
    if (frame->PopMessage(std::string(kCopyrightText) + kBackupQuestion, 4) != 1) return;
    // A job before this one is forgotten.
    if (frame->m_pDVDProgress && frame->m_pDVDProgress->exists()) frame->m_pDVDProgress->DestroyWindow();
    frame->m_pDVDProgress.reset();
    frame->m_arDVDFiles.clear();
    frame->m_nDVDIndex = -1;
    // The drive spins up before its files are listed.
    const auto [folder, device] = BackupSource(plat::appProfile().getString("DVD", "Drive", ""));
    if (!device.empty()) frame->PrepareDiscDrive(device);
    // The disc's VIDEO_TS files, as the file system lists them.
    if (!folder.empty()) frame->m_arDVDFiles = movieops::DiscFiles(folder);
    frame->LogMessage(plat::strprintf("DVD backup of %s (%zu files) into %s", folder.c_str(), frame->m_arDVDFiles.size(),
                                      MovieFolder(*movie).c_str()));
    frame->m_pDVDProgress = std::make_unique<CGenProgress>("Copying DVD...", true, true, true, nullptr);
    frame->m_pDVDProgress->m_nTotal = static_cast<int>(frame->m_arDVDFiles.size());
    frame->m_pDVDProgress->Open(frame->handle());
    frame->m_sDVDDest = MovieFolder(*movie);
    // The library is loaded once and told nothing yet.
    if (frame->LoadComponent(frame->m_varnex, "Varnex.so"))
        if (auto copy = frame->m_varnex.function<CopyDVDFileFn>("CopyDVDFile")) copy(nullptr, nullptr, 0, 0);
    // The first file.
    frame->OnDVDCopyProgress(0, 2);
}

// --- the region tool -----------------------------------------------------------------------------

void CMoviesDataProvider::RunIfoUpdate() {
    CMainFrame* frame = Frame();
    CMovieData* movie = CurrentMovie();
    if (!frame || !movie) return;
    const std::string ifo = plat::joinPath(MovieFolder(*movie), "VIDEO_TS/VIDEO_TS.IFO");
    const std::string tools = plat::joinPath(frame->m_sInstallFolder, "Tools");
    const std::string ini = plat::joinPath(tools, "IfoUpdate.ini");
    if (!movieops::WriteIniValue(ini, "Paths", "Original", ifo) || !movieops::WriteIniValue(ini, "Paths", "New", ifo)) {
        frame->LogMessage("The region tool's settings cannot be written: " + ini);
        return;
    }
    // The tool runs in its own folder; the shell's current folder stays as it is, and the
    // tool gets the standard handles only.
    plat::ProcessOptions opt;
    opt.workingFolder = tools;
    const std::string program = plat::resolveCaseInsensitive(plat::joinPath(tools, "IfoUpdate"));
    if (!plat::startDetached(program, {}, opt)) frame->LogMessage("The region tool cannot be started: " + program);
}

// --- moving a movie ------------------------------------------------------------------------------

void CMoviesDataProvider::MoveMovie() {
    CMainFrame* frame = Frame();
    CMovieData* movie = CurrentMovie();
    if (!frame || !movie) return;
    // The catalogue's folders; the last movies module with catalogues wins.
    std::string folders;
    for (const std::unique_ptr<CCatModule>& module : frame->m_catalogs) {
        if (!module || module->m_nModule != CCatModule::modVideos || module->m_arCatalogs.empty()) continue;
        const size_t index = m_nCatIndex >= 0 && static_cast<size_t>(m_nCatIndex) < module->m_arCatalogs.size()
                                 ? static_cast<size_t>(m_nCatIndex) : 0;
        folders = module->m_arCatalogs[index].m_sPath;
    }
    // A single folder offers no move.
    if (folders.empty() || folders.find(';') == std::string::npos) return;
    // The other folders, with their free space where it can be read.
    std::vector<std::string> targets;
    std::vector<std::pair<int, std::string>> items;
    const std::string own = WithoutTrailingSlash(std::string(movie->CatFolder()));
    for (const std::string& piece : plat::split(folders, ';', false)) {
        const std::string folder = plat::trim(piece);
        if (folder.empty() || WithoutTrailingSlash(folder) == own) continue;
        std::string text = folder;
        if (const std::optional<uint64_t> free = movieops::FreeSpace(folder))
            text += "\n(" + movieops::FreeSpaceText(*free) + " free)";
        targets.push_back(folder);
        items.emplace_back(static_cast<int>(targets.size()), text);
    }
    if (items.empty()) return;
    const int chosen = frame->RunChoiceMenu("@Move to:", items, 0, plat::kNoWindow, 450);
    if (chosen < 1 || static_cast<size_t>(chosen) > targets.size()) return;
    // The movie's folder goes to the chosen one.
    const std::string from = MovieFolder(*movie);
    const std::string to = plat::joinPath(targets[static_cast<size_t>(chosen) - 1], movie->Title());
    std::string why;
    if (movieops::MoveFolder(from, to, &why)) frame->LogMessage("Movie moved: " + from + " to " + to);
    else frame->LogMessage("Movie not moved: " + why);
}

// --- imports -------------------------------------------------------------------------------------

void CMoviesDataProvider::ImportFiles(const std::vector<std::string>& files) {
    CMainFrame* frame = Frame();
    if (!frame) return;
    if (frame->PopMessage(plat::strprintf("Are you sure you want to import %d files?", static_cast<int>(files.size())), 4) != 1)
        return;
    // A DVD title is asked about first.
    CMovieData* movie = CurrentMovie();
    if (!movie) return;
    if (!movie->Files().empty() && plat::ifind(movie->Files().front().m_sPath, "VIDEO_TS.IFO") != std::string::npos &&
        frame->PopMessage("This is a DVD Title\r\nDo you want to copy video files anyway?", 4) != 1)
        return;
    // A progress popup only for more than 1 MB.
    int64_t total = 0;
    for (const std::string& f : files) total += std::max<int64_t>(plat::fileSize(f), 0);
    if (total > movieops::kImportBlock) {
        m_pImportProgress = std::make_shared<CGenProgress>("Importing Movie Files...", true, false, false, nullptr);
        m_pImportProgress->m_nTotal = static_cast<int>(files.size());
        m_pImportProgress->Open(frame->handle());
    }
    CGenProgress* progress = m_pImportProgress.get();
    const size_t slash = movie->InfoFile().rfind('/');
    bool stopped = false;
    for (size_t i = 0; i < files.size() && !stopped; ++i) {
        const std::string& source = files[i];
        // A file that is gone is passed over.
        const int64_t size = plat::fileSize(source);
        if (size < 0) continue;
        if (progress) {
            progress->m_nCurrent = static_cast<int>(i) + 1;
            progress->m_nPartTotal = 100;
            progress->m_nPartDone = 0;
            progress->Repaint();
            progress->m_bCancelled = false;
        }
        // The target folder is the information file's.
        if (slash == std::string::npos) continue;
        const std::string name = BaseName(source);
        const std::string target = plat::joinPath(movie->InfoFile().substr(0, slash), name);
        if (plat::fileExists(target) &&
            frame->PopMessage(plat::strprintf("'%s' already exists\r\nDo you want to copy anyway?", name.c_str()), 4) != 1)
            continue;
        const movieops::CopyEnd end = CopyWithProgress(*frame, progress, source, target, size);
        if (end == movieops::CopyEnd::Stopped) {
            stopped = true;
            continue;
        }
        if (end == movieops::CopyEnd::WriteFailed) {
            // The disk is full (or will not take the file): the rest would fail too.
            frame->PopMessage(plat::strprintf("'%s' could not be copied: the disk is full or cannot be written.", name.c_str()), 0);
            break;
        }
        if (end != movieops::CopyEnd::Done) continue;
        // A file copied over one the movie lists keeps its one record.
        CDVDFileRec rec;
        rec.m_sPath = target;
        rec.m_nSize = movieops::SizeKB(size);
        rec.m_nTime = plat::fileModified(target);
        auto same = std::find_if(movie->Files().begin(), movie->Files().end(),
                                 [&](const CDVDFileRec& f) { return f.m_sPath == target; });
        if (same != movie->Files().end()) {
            same->m_nSize = rec.m_nSize;
            same->m_nTime = rec.m_nTime;
        } else {
            movie->Files().push_back(std::move(rec));
        }
    }
    if (m_pImportProgress && m_pImportProgress->exists()) m_pImportProgress->DestroyWindow();
    m_pImportProgress.reset();
    if (!m_sCatName.empty() && !SaveCache(CachePath(frame->m_sDataFolder, m_sCatName)))
        frame->LogMessage("The movie cache cannot be written for " + m_sCatName);
}

// --- folders, disc ids, files --------------------------------------------------------------------

void CMoviesDataProvider::DeleteFolderContents(const std::string& folder) { movieops::DeleteFolderContents(folder); }

uint64_t CMoviesDataProvider::GetDiscId(const std::string& path) {
    const auto fail = [](const char* text) {
        plat::messageBox(plat::kNoWindow, text, kNuvadexTitle, plat::MB_OK);
        return uint64_t(0);
    };
    plat::Ref<plat::DvdGraphBuilder> builder;
    if (plat::createDvdGraphBuilder(&builder) < 0 || !builder) return fail("Error in DvdGraphBuilder");
    plat::DvdRenderStatus status;
    if (builder->renderDvdVideoVolume(path.empty() ? nullptr : &path, plat::AM_DVD_HWDEC_PREFER, &status) < 0)
        return fail("Error in RenderDvdVideoVolume");
    plat::Ref<plat::DvdInfo> info;
    if (builder->getDvdInfo(&info) < 0 || !info) return fail("Error in GetDvdInterface");
    uint64_t id = 0;
    return info->getDiscID({}, &id) < 0 ? 0 : id;
}

bool CMoviesDataProvider::FileExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.find_first_of("*?") == std::string::npos) {
        struct stat st {};
        return !path.empty() && ::lstat(path.c_str(), &st) == 0;
    }
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return !plat::listFolder(folder, last, false).empty();
}
