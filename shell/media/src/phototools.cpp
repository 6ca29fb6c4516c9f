// The photo view's commands: the photo tools menu (import, new album, album and photo
// titles, delete, catalogue password), the catalogue menu, the play commands and the
// thumbnail reload, and the texts the on-screen keyboard hands back for the tools' edits.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/photoprovider.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/window.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"
#include "store/filenames.h"

namespace {

// Tools menu ids.
enum : int { kToolImport = 1, kToolNewAlbum = 2, kToolPhotoTitle = 3, kToolDelete = 4, kToolAlbumTitle = 5,
             kToolPassword = 24 };
// Pending keyboard edits.
enum : int { kEditPhotoTitle = 0, kEditNewAlbum = 1, kEditAlbumTitle = 2, kEditPassword = 3 };

constexpr int kImportPhotos = 2;
// Upper limit for the failure text RenamePhoto shows, which contains a whole path and could
// otherwise grow very long.
constexpr size_t kErrorTextMax = 255;

// A name given for an album: the nine characters a file name cannot hold removed, blanks
// trimmed. "." and ".." name no new folder and count as empty.
std::string AlbumName(std::string_view text) {
    // The forbidden characters go first and the blanks second, so a blank laid bare by a removal
    // is trimmed as well: "? Trip" becomes " Trip" and then "Trip". With the slash gone the result
    // is a single name and cannot lead into another folder: "../x" becomes "..x". strchr also
    // finds the terminating zero, so zero bytes in the text are dropped too.
    std::string name;
    for (const char c : text)
        if (std::strchr("\":\\/?*><|", c) == nullptr) name += c;
    name = plat::trim(name, " ");
    return name == "." || name == ".." ? std::string() : name;
}

// Whether anything (file, folder, link) has that name.
bool NameTaken(const std::string& path) {
    // lstat does not follow links, so a link whose target is missing still counts as taken. When
    // the call fails for another reason the name reads as free; the renames do not depend on this
    // answer, since RenameNoReplace refuses an existing target itself.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Renames without ever replacing: an existing target fails (EEXIST).
bool RenameNoReplace(const std::string& from, const std::string& to) {
    // The kernel looks for the target and renames in one step, so no file can appear in between,
    // as it could with NameTaken followed by a plain rename. On failure errno is set, and
    // RenamePhoto uses it for its message.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Cuts the last slash and what follows it: "/a/b" gives "/a", and a path without a slash gives an
// empty text. Callers that want a folder itself add a slash first.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// What the result means depends on the command: the tools menu returns false once it has been
// shown and true when the list is empty or there is no frame, reload returns whether a thumbnail
// was made, the catalogue command inverts CatalogMenu, and an unknown command returns false.
// Exceptions end here, as false.
bool CPhotoDataProvider::OnCommand(std::string_view sCommand, int) {
    try {
        CMainFrame* f = PhotoFrame();
        CViewListWnd* list = PhotoListWnd();
        // The tools menu and the delete question open over the photo list if its window exists,
        // else over the frame. Either pointer may be null, so both are tested before a handle is
        // asked for.
        const plat::WindowHandle over =
            list && list->exists() ? list->handle() : f && f->exists() ? f->handle() : plat::kNoWindow;

        if (plat::iequals(sCommand, "_photos_tools_")) {
            if (m_arPhotos.empty() || !f) return true;
            CPhotoFileRec* rec = RecordAt(CursorIndex());
            CPopMenu menu(over, f->FindPanelStyle("popMenu"), true, "@Photo Tools");
            menu.AddItem(kToolImport, "@Import Photos");
            menu.AddItem(kToolNewAlbum, "@Add Photo Album");
            menu.AddItem(kToolPassword, "@Set Catalog Password");
            // Which titles can be edited depends on the record under the cursor: an album gets its
            // rename, a photo gets rename and delete, and without a record neither group appears.
            if (rec && rec->m_bAlbum) menu.AddItem(kToolAlbumTitle, "@Edit Album Title");
            if (rec && !rec->m_bAlbum) {
                menu.AddItem(kToolPhotoTitle, "@Edit Photo Title");
                menu.AddItem(kToolDelete, "@Delete Photo");
            }
            menu.SelectById(kToolImport);
            const int chosen = f->RunPopMenu(menu);
            // An album's title is its folder's whole name; a photo's is offered without its
            // extension, which the new name keeps.
            auto initial = [&]() -> std::string {
                if (!rec) return {};
                if (rec->m_bAlbum) return rec->m_sTitle;
                // Only the last dot counts: "beach.day.jpg" is offered as "beach.day".
                const size_t dot = rec->m_sTitle.rfind('.');
                return dot == std::string::npos ? rec->m_sTitle : rec->m_sTitle.substr(0, dot);
            };
            switch (chosen) {
            case kToolImport: f->InitImportView(kImportPhotos, f->m_nViewId); break;
            case kToolNewAlbum:
                // The text arrives later through OnSearch, which chooses the edit by this member
                // alone, so it has to be set for each keyboard that is opened.
                m_nEditMode = kEditNewAlbum;
                OpenKeyboard("@Add Photo Album", {}, 0);
                break;
            case kToolPhotoTitle:
                if (!rec) break;
                m_nEditMode = kEditPhotoTitle;
                OpenKeyboard("@Edit Photo Title", initial(), 0);
                break;
            case kToolAlbumTitle:
                if (!rec) break;
                m_nEditMode = kEditAlbumTitle;
                OpenKeyboard("@Edit Album Title", initial(), 0);
                break;
            case kToolDelete:
                // Only the answer 1 deletes. DeletePhoto looks up the cursor again instead of
                // taking rec.
                if (f->PopMessage("@Are you sure you want to delete this file?", 4, over) == 1) DeletePhoto();
                break;
            case kToolPassword:
                m_nEditMode = kEditPassword;
                OpenKeyboard("@Set Catalog Password", {}, 1);
                break;
            default: break;
            }
            return false;
        }
        if (plat::iequals(sCommand, "_reload_images_")) return ReloadImage();
        if (plat::iequals(sCommand, "_photos_catalog_")) return !CatalogMenu();
        const bool all = plat::iequals(sCommand, "_photos_play_all_");
        if (all || plat::iequals(sCommand, "_photos_play_")) {
            const int current = CursorIndex();
            if (current < 0 || static_cast<size_t>(current) >= m_arPhotos.size()) return true;
            const CPhotoFileRec& rec = *m_arPhotos[static_cast<size_t>(current)];
            // When the event call returns true the command ends without a slide show. Otherwise
            // the show starts at index 0 for an album and at the cursor for a photo.
            if (FireEvent(all ? 404 : 403, rec.m_sPath)) return true;
            OpenSlideShow(rec.m_bAlbum ? 0 : current, true, all);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) f->LogMessage("Photos: command " + std::string(sCommand) + ": " + e.what());
        return false;
    } catch (...) {
        return false;
    }
}

// --- tools -----------------------------------------------------------------------------------

void CPhotoDataProvider::OpenKeyboard(const char* title, const std::string& text, int mode) {
    // At most one keyboard window is open: an earlier one is destroyed before its object is
    // replaced.
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_shared<CGenSearch>(title, text.empty() ? nullptr : text.c_str(), mode);
    CMainFrame* f = PhotoFrame();
    // Without a frame the new keyboard object stays but has no window, which is why the test above
    // asks for exists() as well as the pointer.
    if (!f || !f->exists()) return;
    if (!m_pKeyboard->CreateEx(0, f->windowRect(), f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    if (m_pKeyboard->m_edit.exists()) m_pKeyboard->m_edit.setFocus();
}

void CPhotoDataProvider::DeletePhoto() {
    const int current = CursorIndex();
    CPhotoFileRec* rec = RecordAt(current);
    if (!rec) return;
    // The path is copied because the erase below takes the record out of the list, and rec must
    // not be used after it.
    const std::string path = rec->m_sPath;
    m_arPhotos.erase(m_arPhotos.begin() + current);
    // A file that cannot be deleted is only gone from the list.
    plat::removeFile(path);
    int cursor = current;
    // The cursor stays on the same index, which now holds the next photo, unless the last one
    // went: with 5 records and index 4 deleted, size 4 moves it to 3. Deleting the only record
    // gives -1, which is written to the list window directly because there is nothing to move to.
    if (cursor >= static_cast<int>(m_arPhotos.size())) --cursor;
    if (cursor >= 0) {
        MoveCursor(cursor);
    } else if (CViewListWnd* list = PhotoListWnd()) {
        list->m_nCurIndex = -1;
    }
}

// Makes at most one thumbnail per call. True means one was made; false means no photo is left to
// try.
bool CPhotoDataProvider::ReloadImage() {
    // The first photo not tried yet; one that cannot be decoded is passed over, now and in
    // the commands after.
    for (const auto& rec : m_arPhotos) {
        if (rec->m_bAlbum || rec->m_sPath.empty() || rec->m_pPicture || rec->m_bPictureTried) continue;
        // Set before decoding, so a null result or an exception also counts as an attempt;
        // otherwise the same unreadable file would come first on each call. RenamePhoto clears the
        // flag again.
        rec->m_bPictureTried = 1;
        try {
            int32_t w = 0, h = 0;
            auto thumb = MakeThumbnail(rec->m_sPath, w, h);
            if (!thumb) continue;
            rec->m_pPicture = std::move(thumb);
            rec->m_nThumbWidth = w;
            rec->m_nThumbHeight = h;
            return true;
        } catch (const std::exception&) {
            // The next photo.
        }
    }
    return false;
}

// False means that no menu could be shown; a menu closed without a choice still gives true.
bool CPhotoDataProvider::CatalogMenu() {
    CMainFrame* f = PhotoFrame();
    const CCatModules* modules = PhotoCatalogs();
    if (!f || !modules) return false;
    const CCatModule* photos = nullptr;
    for (const auto& module : *modules)
        if (module->m_nModule == CCatModule::modPhotos) {
            photos = module.get();
            break;
        }
    if (!photos) return false;
    CViewListWnd* list = PhotoListWnd();
    CPopMenu menu(list && list->exists() ? list->handle() : f->handle(), f->FindPanelStyle("popMenu"), true, "@Catalog");
    // Ids are catalogue indexes plus one. Catalogues that do not open are left out without
    // renumbering: of three with the second closed, ids 1 and 3 remain. That is why the choice is
    // checked against the number of catalogues and not the number of items.
    for (size_t i = 0; i < photos->m_arCatalogs.size(); ++i)
        if (CatalogOpens(photos->m_arCatalogs[i])) menu.AddItem(static_cast<int>(i) + 1, photos->m_arCatalogs[i].m_sName);
    if (menu.GetCount() == 0) return false;
    menu.SelectById(m_nCatIndex + 1);
    const int chosen = f->RunPopMenu(menu);
    if (chosen < 1 || static_cast<size_t>(chosen) > photos->m_arCatalogs.size()) return true;
    RememberCatalog(chosen - 1);
    // The cache is saved before it is emptied, and InitData runs last, when no record, cache entry
    // or entered album of the former catalogue is left. Picking the catalogue already in use takes
    // the same path.
    m_Cache.Save();
    FreeRecords(m_arPhotos);
    m_Cache.DeleteAll();
    // The albums entered lie in the catalogue left.
    m_arHistory.clear();
    InitData();
    return true;
}

// --- keyboard texts --------------------------------------------------------------------------

void CPhotoDataProvider::OnSearch(std::string_view sText, int nMode) {
    if (nMode != 0) return;
    try {
        switch (m_nEditMode) {
        case kEditPassword:
            // An unchanged password keeps the list and the entered albums; a new one drops them
            // and the catalogue index before InitData starts over.
            if (sText == m_sPassword) return;
            m_nCatIndex = -1;
            m_sPassword = std::string(sText);
            FreeRecords(m_arPhotos);
            m_arHistory.clear();
            InitData();
            return;
        // AlbumName may return an empty text, which NewAlbum and RenameAlbum turn away.
        // RenamePhoto gets the raw text because it does its own cleaning.
        case kEditNewAlbum: NewAlbum(AlbumName(sText)); return;
        case kEditAlbumTitle: RenameAlbum(AlbumName(sText)); return;
        case kEditPhotoTitle: RenamePhoto(sText); return;
        default: return;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) f->LogMessage(std::string("Photos: edit: ") + e.what());
    }
}

void CPhotoDataProvider::PopPhotoMessage(const std::string& text) {
    CMainFrame* f = PhotoFrame();
    if (!f) return;
    CViewListWnd* list = PhotoListWnd();
    f->PopMessage(text, 0, list && list->exists() ? list->handle() : plat::kNoWindow);
}

void CPhotoDataProvider::NewAlbum(const std::string& name) {
    if (name.empty() || m_sFolder.empty()) return;
    // The added slash makes FolderOf return m_sFolder itself and not its parent: "/photos" becomes
    // "/photos/", then "/photos" again, and "Trip" gives "/photos/Trip".
    const std::string path = FolderOf(m_sFolder + "/") + "/" + name;
    // Without this test an existing folder could get a second record, since the lines below add
    // one whatever makeFolders reports.
    if (NameTaken(path)) {
        PopPhotoMessage("@This Album Already Exists!");
        return;
    }
    // A folder that cannot be made is still listed.
    plat::makeFolders(path);
    auto rec = std::make_unique<CPhotoFileRec>();
    rec->m_bAlbum = 1;
    rec->m_sPath = path;
    rec->m_sTitle = name;
    // InsertSorted takes over the record and returns the index it landed at, so the cursor follows
    // the new album.
    MoveCursor(InsertSorted(std::move(rec), m_arPhotos));
}

void CPhotoDataProvider::RenameAlbum(const std::string& name) {
    if (name.empty() || m_sFolder.empty()) return;
    const int current = CursorIndex();
    CPhotoFileRec* rec = RecordAt(current);
    if (!rec || !rec->m_bAlbum) return;
    const std::string path = FolderOf(m_sFolder + "/") + "/" + name;
    // Work goes on with a copy, because the erase below makes rec unusable. From there on both
    // ways out put one record back: the old one on failure, the renamed one on success.
    CPhotoFileRec values = *rec;
    values.m_pPicture.reset();
    m_arPhotos.erase(m_arPhotos.begin() + current);
    bool renamed = false;
    {
        // The inner block ends the wait cursor before a message can open.
        plat::WaitCursor wait;
        renamed = RenameNoReplace(values.m_sPath, path);
    }
    if (!renamed) {
        // The album stays under its old name at its old place.
        PopPhotoMessage("@Cannot Rename this Album");
        auto back = std::make_unique<CPhotoFileRec>(values);
        // The copy gave up its picture above, so it is built again although nothing changed on
        // disk.
        BuildAlbumPicture(back->m_sPath, *back);
        m_arPhotos.insert(m_arPhotos.begin() + current, std::move(back));
        MoveCursor(current);
        return;
    }
    auto moved = std::make_unique<CPhotoFileRec>(values);
    moved->m_sPath = path;
    moved->m_sTitle = name;
    BuildAlbumPicture(path, *moved);
    MoveCursor(InsertSorted(std::move(moved), m_arPhotos));
}

void CPhotoDataProvider::RenamePhoto(std::string_view text) {
    const int current = CursorIndex();
    CPhotoFileRec* rec = RecordAt(current);
    if (!rec || rec->m_bAlbum) return;
    // The folder and the extension of the file's own name.
    const size_t slash = rec->m_sPath.find_last_of('/');
    const size_t dot = rec->m_sPath.rfind('.');
    // A dot before the last slash belongs to a folder, as in "/my.album/photo"; such a file has no
    // extension to keep and is not renamed.
    if (slash == std::string::npos || dot == std::string::npos || dot < slash) return;
    const std::string folder = rec->m_sPath.substr(0, slash);
    const std::string ext = rec->m_sPath.substr(dot + 1);
    const std::string name = plat::trim(MakeValidFileName(text));
    if (name.empty() || name == "." || name == "..") return;
    // For "/photos/old.jpg" and the text "Beach" this gives "/photos/Beach.jpg".
    const std::string path = folder + "/" + name + "." + ext;
    // Gives the common case its own message. A file that appears after this test is still caught
    // by the rename, which then shows the system's error.
    if (NameTaken(path)) {
        PopPhotoMessage("@This Photo Already Exists!");
        return;
    }
    CPhotoFileRec values = *rec;
    values.m_pPicture.reset();
    // With the picture and this flag cleared, ReloadImage will try the photo again; both the
    // failed and the successful rename put back a record built from these values.
    values.m_bPictureTried = 0;
    values.m_nThumbWidth = values.m_nThumbHeight = 0;
    m_arPhotos.erase(m_arPhotos.begin() + current);
    if (!RenameNoReplace(values.m_sPath, path)) {
        // The system's own words for the failure; the photo stays at its old place.
        const std::string error = plat::truncateUtf8(values.m_sPath + ": " + std::strerror(errno), kErrorTextMax);
        PopPhotoMessage(error);
        // Nothing else changed the list since the erase, so this index is the photo's former
        // place.
        m_arPhotos.insert(m_arPhotos.begin() + current, std::make_unique<CPhotoFileRec>(values));
        MoveCursor(current);
        return;
    }
    auto moved = std::make_unique<CPhotoFileRec>(values);
    moved->m_sPath = path;
    moved->m_sTitle = GetFileTitle(path);
    MoveCursor(InsertSorted(std::move(moved), m_arPhotos));
}
