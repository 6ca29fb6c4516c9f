// Music files imported from the file browser: each file copied into the current catalogue's
// artist and album folders named by its tags, and recorded in the music database once its
// copy is complete and under the path it was copied to.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/importcopy.h"
#include "media/moviefileops.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"
#include "store/catalogs.h"
#include "store/filenames.h"

namespace {

// The last part of a path.
std::string FileName(const std::string& path) {
    // Both separators count, so "C:\Music\a.mp3" and "/music/a.mp3" each give "a.mp3". A path that
    // ends in a separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Builds base, artist folder, album folder and the source's own file name into one path; nothing
// is created on disk here. Without tags, "x.mp3" goes to Artists/Albums/x.mp3 below the base, and
// an artist without an album gets the folder "Albums" below the artist's name.
std::string CMusicDataProvider::ImportTarget(const std::string& base, const std::string& artist,
                                             const std::string& album, const std::string& source) {
    std::string artistFolder = MakeValidFileName(artist);
    if (artist.empty() && album.empty()) artistFolder = "Artists";
    const std::string albumFolder = album.empty() ? std::string("Albums") : MakeValidFileName(album);
    std::string target = base;
    // A folder name that came out empty is skipped, so the path has one level less instead of an
    // empty part.
    for (const std::string& part : {artistFolder, albumFolder})
        if (!part.empty()) target = plat::joinPath(target, part);
    return plat::joinPath(target, FileName(source));
}

// Gives the path text of the current catalogue as stored, which may name several folders divided
// by semicolons; ChooseBaseFolder takes it apart. The result is empty when no music module holds a
// catalogue.
std::string CMusicDataProvider::CatalogFolders() {
    const CCatModules* modules = MusicCatalogs();
    if (!modules) return {};
    for (const auto& module : *modules) {
        if (module->m_nModule != CCatModule::modMusic || module->m_arCatalogs.empty()) continue;
        const auto& cats = module->m_arCatalogs;
        // RememberCatalog writes 0 into m_nCatalog itself, which makes the index on the next line
        // valid; the check above has already ruled out an empty list.
        if (m_nCatalog < 0 || static_cast<size_t>(m_nCatalog) >= cats.size()) RememberCatalog(0);
        return cats[static_cast<size_t>(m_nCatalog)].m_sPath;
    }
    return {};
}

// Returns one folder to copy into, or an empty string when there is none or the user picks
// nothing, which ends the import. Text without a semicolon is taken without asking; "D:\Music;"
// still brings up the menu, with a single entry.
std::string CMusicDataProvider::ChooseBaseFolder(const std::string& folders) {
    std::vector<std::string> list;
    for (const std::string& part : plat::split(folders, ';', false))
        if (!plat::trim(part).empty()) list.push_back(plat::trim(part));
    if (list.empty()) return {};
    if (folders.find(';') == std::string::npos) return list.front();
    CMainFrame* f = MusicFrame();
    if (!f) return {};
    std::vector<std::pair<int, std::string>> items;
    for (size_t i = 0; i < list.size(); ++i) {
        std::string text = list[i];
        // The free space is optional: a folder whose space cannot be read is offered by its path
        // alone.
        if (const std::optional<uint64_t> free = movieops::FreeSpace(list[i]))
            text += "\n(" + movieops::FreeSpaceText(*free) + " free)";
        // The item's number is its index in list, so the menu's answer can be used directly to
        // look the folder up.
        items.emplace_back(static_cast<int>(i), text);
    }
    const plat::WindowHandle owner = f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle() : plat::kNoWindow;
    const int chosen = f->RunChoiceMenu("@Save Base", items, 0, owner, 450);
    if (chosen < 0 || static_cast<size_t>(chosen) >= list.size()) return {};
    return list[static_cast<size_t>(chosen)];
}

// Asks, picks the base folder, then handles the files one by one: tags, target path, copy,
// database rows. An exception ends the loop but still reaches the popup's clean-up at the bottom.
void CMusicDataProvider::ImportFiles(const std::vector<std::string>& files) {
    CMainFrame* f = MusicFrame();
    if (!f) return;
    try {
        const plat::WindowHandle owner =
            f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle() : plat::kNoWindow;
        // 1.
        if (f->PopMessage(plat::strprintf("Are you sure you want to import %d files?", static_cast<int>(files.size())),
                          4, owner) != 1)
            return;
        // 2-3.
        const std::string folders = CatalogFolders();
        if (plat::trim(folders).empty()) return;
        const std::string base = ChooseBaseFolder(folders);
        if (base.empty()) return;
        // 4. A popup only when the files hold more than 1 MiB.
        int64_t total = 0;
        for (const std::string& file : files) {
            // A negative size marks a file that cannot be read and counts as 0, or it would pull
            // the total down.
            total += std::max<int64_t>(plat::fileSize(file), 0);
            if (total > movieops::kImportBlock) break;
        }
        if (total > movieops::kImportBlock) {
            m_pImportProgress = std::make_shared<CGenProgress>("Importing Music Files...", true, false, false, nullptr);
            m_pImportProgress->m_nTotal = static_cast<int>(files.size());
            if (f->exists()) m_pImportProgress->Open(f->handle());
        }
        // A borrowed pointer, null for a small import; the member owns the popup and must keep it
        // until the loop is over.
        CGenProgress* progress = m_pImportProgress.get();
        // Opened just when the file is already there. Without a database the files are still
        // copied, and the rows are skipped further down.
        if (!m_db.IsOpen() && plat::fileExists(DatabaseFile())) m_db.Open(DatabaseFile().c_str());
        // 5.
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& source = files[i];
            const int64_t size = plat::fileSize(source);
            if (size < 0 || !plat::fileExists(source)) continue;
            if (progress) {
                progress->m_nCurrent = static_cast<int>(i) + 1;
                progress->m_nPartTotal = 100;
                progress->m_nPartDone = 0;
                if (progress->exists()) progress->Repaint();
            }
            CMusicFileRec rec;
            ReadTags(source, rec.m_sArtist, rec.m_sAlbum, rec.m_sGenre, rec.m_sTitle, rec.m_sYear);
            const std::string target = ImportTarget(base, rec.m_sArtist, rec.m_sAlbum, source);
            const std::string name = FileName(source);
            // Any answer but 1 skips this file and goes on with the next.
            if (plat::fileExists(target) &&
                f->PopMessage(plat::strprintf("'%s' already exists\r\nDo you want to copy anyway?", name.c_str()), 4,
                              owner) != 1)
                continue;
            if (!plat::makeFolders(plat::parentPath(target))) continue;
            const movieops::CopyEnd end = CopyWithProgress(*f, progress, source, target, size, owner, true);
            // A stop by the user ends the whole import; files copied before it stay, with their
            // rows.
            if (end == movieops::CopyEnd::Stopped) break;
            if (end == movieops::CopyEnd::WriteFailed) {
                // The disk is full (or will not take the file): nothing of it stays, and the
                // files after it would fail the same way. The user is told: an import that
                // just ended would look complete while files are missing from the library.
                f->PopMessage(plat::strprintf("'%s' could not be copied: the disk is full or cannot be written.",
                                              name.c_str()),
                              0, owner);
                break;
            }
            if (end != movieops::CopyEnd::Done) continue;
            // 6. The rows follow the complete copy and name it.
            if (!m_db.IsOpen()) continue;
            rec.m_sFile = target;
            // The time comes from the source, since the copy's own time may be that of the import.
            rec.m_tTime = plat::fileModified(source);
            rec.m_nSize = movieops::SizeKB(size);
            CMusicArtistData artist;
            artist.m_sTitle = rec.m_sArtist;
            CMusicAlbumData album;
            album.m_sTitle = rec.m_sAlbum;
            album.m_sArtist = rec.m_sArtist;
            // The album takes a copy of rec, so every field has to be filled in before this line;
            // the loop below saves that copy.
            album.m_aFiles.push_back(rec);
            // The order matters: the artist's id is read after SaveArtist and handed to the album
            // before SaveAlbum, and the files are saved last, against the saved album.
            SaveArtist(artist);
            album.m_nArtistId = artist.m_nId;
            SaveAlbum(artist, album);
            for (CMusicFileRec& file : album.m_aFiles) SaveFile(album, file);
        }
    } catch (const std::exception& e) {
        f->LogMessage(std::string("Music: import: ") + e.what());
    } catch (const CppSQLite3Exception& e) {
        f->LogMessage(std::string("Music: import: ") + e.ErrorMessage());
    }
    // 6.
    if (m_pImportProgress && m_pImportProgress->exists()) m_pImportProgress->DestroyWindow();
    // Must be cleared, because the next import reads this member even when it is too small to open
    // a popup of its own.
    m_pImportProgress.reset();
}
