// The photo library provider: the catalogue choice, the folder scans with their album
// pictures, the records' texts and thumbnails, walking into albums and back, the letter
// jump, the photo events and the opening of the slide show.
#include "media/photoprovider.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/designloader.h"
#include "design/frame.h"
#include "media/seldata.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"
#include "store/events.h"

namespace {

constexpr int kPhotosView = 20;
constexpr int kPhotosModule = 5;  // the events file's photo module
// The album picture is 200 by 200 with up to four thumbnails of 50 by 50 drawn on it.
// BuildAlbumPicture's offsets of 40 and 100 are fitted to these two sides, so change them
// together.
constexpr int kAlbumSide = 200;
constexpr int kAlbumThumbSide = 50;
constexpr double kAlbumThumbAlpha = 0.75;
constexpr int kAlbumCandidates = 4;
// OnAppCommand reads its command from above the low 16 bits, so the number is shifted there: 46 <<
// 16 is 3014656, and shifting back and masking gives 46 again.
constexpr plat::LParam kMediaPlay = plat::LParam(46) << 16;
constexpr const char* kLoading = "Loading...";

// The extension of a name as the library sees it: the text after its last "." (the whole
// name when it has none).
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Case does not count, so "A.JPG" passes. A file named plain "png" passes too, since Extension
// gives back the whole name when there is no dot.
bool IsPhotoName(const std::string& name) {
    const std::string ext = Extension(name);
    for (const char* e : {"jpg", "bmp", "gif", "png"})
        if (plat::iequals(ext, e)) return true;
    return false;
}

// A folder's path joined with one of its names.
std::string Child(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// One entry of a folder listing, links followed.
struct Listed {
    std::string name;
    bool isFolder = false;
    int64_t size = 0;
    uint64_t time = 0;  // last write, 100-ns units since 1601
};

// Reads a folder in the order the file system gives its entries; names beginning with "."
// and entries that are neither folders nor regular files are left out. visit returns false
// to stop. False when the folder cannot be listed.
template <typename Visit>
bool ListFolder(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* d = ::readdir(dir)) {
        // This also drops the "." and ".." entries; without it a folder would list itself and its
        // parent as folders.
        if (d->d_name[0] == '.') continue;
        Listed e;
        e.name = d->d_name;
        struct stat st {};
        // The stat call follows links, so a link to a folder counts as a folder. An entry it fails
        // on, such as a link whose target is gone, is skipped and the listing goes on.
        if (::stat(Child(folder, e.name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) e.isFolder = true;
        else if (!S_ISREG(st.st_mode)) continue;
        e.size = st.st_size;
        e.time = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        // A visitor that stops early still passes through closedir, and the result stays true:
        // false means only that the folder could not be opened.
        if (!visit(e)) break;
    }
    ::closedir(dir);
    return true;
}

// The cast matters because toupper is undefined for negative char values, which bytes above 127
// can be. An empty text gives '\0', which equals none of the letters A to Z that OnKey looks for.
char Initial(const std::string& text) {
    return text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

}  // namespace

// --- records ---------------------------------------------------------------------------------

std::string CPhotoFileRec::FormatText(std::string_view templ, int index) {
    // The record's own keys are filled in first, and what is left goes to the base class with the
    // index. The folder is worked out only when the template asks for it.
    std::string s(templ);
    for (const char* key : {"[%title%]", "[%Title%]"})
        if (s.find(key) != std::string::npos) s = plat::replaceAll(s, key, m_sTitle);
    if (s.find("[%RelDir%]") != std::string::npos) {
        // The record's folder, relative to the catalogue folder it lies in.
        size_t cut = m_sPath.find_last_of('\\');
        // The forward slash is sought only when the path has no backslash. Paths built by Child
        // are joined with "/", so "/pics/2019/a.jpg" gives the folder "/pics/2019".
        if (cut == std::string::npos) cut = m_sPath.find_last_of('/');
        std::string folder = cut == std::string::npos ? m_sPath : m_sPath.substr(0, cut);
        CPhotoDataProvider* owner = m_pProvider;
        // Records made by the scans carry their provider. One without it borrows the frame's photo
        // provider; if there is none either, no root matches and the folder goes into the text
        // whole.
        if (!owner)
            if (CMainFrame* f = dynamic_cast<CMainFrame*>(GetDesignFrame()))
                owner = dynamic_cast<CPhotoDataProvider*>(f->m_pPhotoProvider.get());
        // A catalogue of several folders: the one the record lies in.
        for (const std::string& root : plat::split(owner ? owner->m_sRoot : std::string(), ';', false)) {
            if (root.empty() || folder.find(root) == std::string::npos) continue;
            // The extra one skips the slash after the root: with root "/pics", the folder
            // "/pics/2019/may" becomes "2019/may". A photo lying directly in the root gives an
            // empty text, and the size test keeps substr from being asked for a position past the
            // end, which would throw.
            folder = folder.size() <= root.size() + 1 ? std::string() : folder.substr(root.size() + 1);
            break;
        }
        s = plat::replaceAll(s, "[%RelDir%]", folder);
    }
    return _CDataRec::FormatText(s, index);
}

std::shared_ptr<const plat::Image> CPhotoFileRec::GetImage(std::string_view name, std::string_view, int,
                                                           bool& bKept) {
    bKept = true;
    if (name != "[%image%]") return nullptr;
    // A photo's thumbnail is made once, at the first call; an album's picture is the one
    // its scan drew.
    if (!m_bPictureTried && !m_sPath.empty()) {
        // The flag is set before decoding, so a file that cannot be decoded is tried once and not
        // again at each later call.
        m_bPictureTried = 1;
        if (!m_bAlbum) {
            int32_t w = 0, h = 0;
            if (auto thumb = CPhotoDataProvider::MakeThumbnail(m_sPath, w, h)) {
                m_pPicture = std::move(thumb);
                m_nThumbWidth = w;
                m_nThumbHeight = h;
            }
        }
    }
    if (!m_pPicture || m_pPicture->width() == 0) return nullptr;
    return m_pPicture;
}

// --- provider --------------------------------------------------------------------------------

CPhotoDataProvider::CPhotoDataProvider(int catIndex) : m_nCatIndex(catIndex) { m_SlideShow.m_pProvider = this; }

// The cache is saved before DeleteAll, while its entries are still there. A standard exception
// from saving is caught because one that leaves a destructor ends the program. The keyboard's
// window is destroyed before the object behind it is released.
CPhotoDataProvider::~CPhotoDataProvider() {
    try {
        m_Cache.Save();
    } catch (const std::exception&) {
        // The file stays as it was.
    }
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard.reset();
    FreeRecords(m_arPhotos);
    m_Cache.DeleteAll();
    m_arHistory.clear();
    if (m_SlideShow.exists()) m_SlideShow.destroy();
    m_SlideShow.ClearList();
}

// A frame set on the provider goes before the global design frame. The result is null when neither
// is a main frame, so callers have to test it.
CMainFrame* CPhotoDataProvider::PhotoFrame() const {
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

CViewListWnd* CPhotoDataProvider::PhotoListWnd() const {
    CMainFrame* f = PhotoFrame();
    // While the frame shows another provider's data, the list window is not this provider's to
    // touch. Returning null here keeps the cursor moves and resets below from changing someone
    // else's list.
    if (!f || f->m_pCurProvider != this) return nullptr;
    return f->m_pViewList.get();
}

int CPhotoDataProvider::CursorIndex() const {
    const CViewListWnd* list = PhotoListWnd();
    return list ? list->m_nCurIndex : -1;
}

void CPhotoDataProvider::MoveCursor(int index) {
    CViewListWnd* list = PhotoListWnd();
    if (!list) return;
    // A negative index is stored as it is and nothing else changes, since no row or column can be
    // derived from it.
    list->m_nCurIndex = index;
    if (index < 0) return;
    int columns = 1, rows = 0;
    CGenDataWnd::CGridLayout g;
    if (list->exists() && list->CalcLayout(g)) {
        columns = std::max(1, g.nColumns);
        rows = g.nVisibleRows;
    } else if (list->exists() && list->m_nCellWidth > 0) {
        // Without a layout the columns are estimated from the window's width. The row count stays
        // 0, so the list is then left at its top whatever the row. The lower bound of 1 here and
        // above keeps the division below from dividing by zero.
        columns = std::max(1, list->clientRect().width() / list->m_nCellWidth);
    }
    const int row = index / columns;
    // From the top of the list; a row past the first page becomes the top row, so the
    // cursor always shows.
    list->m_nTopRow = rows > 0 && row >= rows ? row : 0;
    list->m_nCursorRow = row - list->m_nTopRow;
    list->m_nCursorCol = index % columns;
    if (list->exists()) {
        list->invalidate();
        list->update();
    }
}

// The pointer is borrowed: it is valid until the list is freed, which each rescan does. An index
// outside the list gives null, and only the first such miss is logged, so that a repeated request
// does not fill the log.
CPhotoFileRec* CPhotoDataProvider::RecordAt(int index) {
    if (index >= 0 && static_cast<size_t>(index) < m_arPhotos.size()) return m_arPhotos[static_cast<size_t>(index)].get();
    if (!m_bRowMissLogged) {
        m_bRowMissLogged = true;
        if (CMainFrame* f = PhotoFrame())
            f->LogMessage(plat::strprintf("Photos: row %d asked of a list of %zu", index, m_arPhotos.size()));
    }
    return nullptr;
}

int CPhotoDataProvider::GetDataCount(int) { return static_cast<int>(m_arPhotos.size()); }

_CDataRec* CPhotoDataProvider::GetDataRec(int nIndex, int) { return RecordAt(nIndex); }

// --- catalogue -------------------------------------------------------------------------------

const CCatModules* CPhotoDataProvider::PhotoCatalogs() const {
    // A catalogue set given to the provider itself goes before the frame's; null means there is
    // neither, and InitData then chooses no catalogue.
    if (m_pCatalogs) return m_pCatalogs;
    CMainFrame* f = PhotoFrame();
    return f ? &f->m_catalogs : nullptr;
}

bool CPhotoDataProvider::CatalogOpens(const CCatRec& cat) const {
    return !cat.m_bProtected || cat.m_sPassword == m_sPassword;
}

// The choice is kept in the provider and in the frame, so the two indexes have to be changed
// together.
void CPhotoDataProvider::RememberCatalog(int index) {
    m_nCatIndex = index;
    if (CMainFrame* f = PhotoFrame()) f->m_nPhotosCatIndex = index;
}

void CPhotoDataProvider::InitData() {
    try {
        // With records already loaded, the call means "open the row under the cursor" and not
        // "load again". EnterAlbum does nothing when that row is a photo. Loading the catalogue
        // afresh therefore needs an empty list.
        if (!m_arPhotos.empty()) {
            EnterAlbum();
            return;
        }
        CMainFrame* f = PhotoFrame();
        // 1-3. The catalogue. A protected one opens only to its password typed in this run:
        // neither the remembered index nor the last resort opens it without.
        m_sFolder.clear();
        m_sCatName.clear();
        bool taken = false;
        auto take = [&](const CCatRec& cat) {
            m_sCatName = cat.m_sName;
            m_sFolder = cat.m_sPath;
            taken = true;
        };
        if (const CCatModules* modules = PhotoCatalogs()) {
            for (const auto& module : *modules) {
                if (module->m_nModule != CCatModule::modPhotos) continue;
                const std::vector<CCatRec>& cats = module->m_arCatalogs;
                const bool known = m_nCatIndex >= 0 && static_cast<size_t>(m_nCatIndex) < cats.size();
                // With three catalogues, index 2 is taken if it opens. If it is locked, or the
                // index is -1, the first one that opens is taken and remembered. An index of 7
                // matches neither branch and is left to the last resort below.
                if (known && CatalogOpens(cats[static_cast<size_t>(m_nCatIndex)])) {
                    take(cats[static_cast<size_t>(m_nCatIndex)]);
                } else if (m_nCatIndex == -1 || known) {
                    for (size_t i = 0; i < cats.size(); ++i)
                        if (CatalogOpens(cats[i])) {
                            take(cats[i]);
                            RememberCatalog(static_cast<int>(i));
                            break;
                        }
                }
                if (taken) break;
            }
            if (!taken)
                for (const auto& module : *modules) {
                    if (module->m_nModule != CCatModule::modPhotos || module->m_arCatalogs.empty()) continue;
                    if (CatalogOpens(module->m_arCatalogs.front())) {
                        take(module->m_arCatalogs.front());
                        RememberCatalog(0);
                    } else if (!m_bFallbackLogged && f) {
                        m_bFallbackLogged = true;
                        f->LogMessage("Photos: no catalogue opens without its password; none is chosen");
                    }
                    // This break stands outside the test, so only the first photo module that has
                    // catalogues is asked, and only for its first catalogue, whether that opens or
                    // not.
                    break;
                }
        }
        // The root keeps the whole list of folders, parted by ";", because m_sFolder is
        // overwritten with one piece at a time below. ChangePickList and the records' "[%RelDir%]"
        // text both go back to it.
        m_sRoot = m_sFolder;
        // 4.
        CViewListWnd* list = PhotoListWnd();
        if (m_sFolder.empty()) {
            if (list && list->exists()) list->ResetView();
            return;
        }
        // 5.
        if (list) {
            // The cursor goes to the first row and the list is repainted while there are still no
            // records, so no old position is in force during the scan.
            list->m_nCursorRow = list->m_nCursorCol = list->m_nTopRow = list->m_nCurIndex = 0;
            if (list->exists()) {
                list->invalidate();
                list->update();
            }
        }
        m_sTitleTrail.clear();
        std::optional<plat::WaitCursor> wait;
        wait.emplace();
        if (f) f->OpenWait(kLoading, false);
        // The cache is filled from its file only while it is empty. Entries gathered earlier in
        // this run stay and are not read over.
        if (m_Cache.empty()) m_Cache.Load(m_sCatName, f ? f->GetDataFolder() : std::string());
        // 6. Each folder of the catalogue in turn; one that fails leaves the others.
        FreeRecords(m_arPhotos);
        for (const std::string& piece : plat::split(m_sRoot, ';', false)) {
            if (piece.empty()) continue;
            m_sFolder = piece;
            try {
                AppendFolder(piece, m_arPhotos);
            } catch (const std::exception& e) {
                if (f) f->LogMessage("Photos: scanning " + piece + ": " + e.what());
            }
        }
        // 7.
        if (list && list->exists()) list->ResetView();
        if (f) f->CloseWait();
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) {
            // The exception may have come after OpenWait, so the wait display has to be closed on
            // this path as well.
            f->CloseWait();
            f->LogMessage(std::string("Photos: loading the list failed: ") + e.what());
        }
    }
}

// --- albums ----------------------------------------------------------------------------------

bool CPhotoDataProvider::EnterAlbum() {
    CViewListWnd* list = PhotoListWnd();
    if (m_sFolder.empty() || !list) return false;
    CPhotoFileRec* rec = RecordAt(list->m_nCurIndex);
    if (!rec || !rec->m_bAlbum) return false;
    // The place is saved before anything changes: cursor, scroll, folder and title trail together
    // are what LeaveAlbum needs to restore the outer list.
    CPhotoTrackRec track;
    track.m_nCursorRow = list->m_nCursorRow;
    track.m_nCursorCol = list->m_nCursorCol;
    track.m_nScroll = list->m_nTopRow;
    track.m_sFolder = m_sFolder;
    track.m_sTrail = m_sTitleTrail;
    m_arHistory.push_back(track);
    // The trail grows by one title per level: entering "Trips" gives "Trips", and entering "May"
    // from there gives "Trips / May". Going back restores the saved text and does not cut this
    // one.
    m_sTitleTrail = m_sTitleTrail.empty() ? rec->m_sTitle : m_sTitleTrail + " / " + rec->m_sTitle;
    list->m_nCursorRow = list->m_nCursorCol = list->m_nTopRow = list->m_nCurIndex = 0;
    m_sFolder = rec->m_sPath;  // rec goes with the scan below
    CMainFrame* f = PhotoFrame();
    {
        plat::WaitCursor wait;
        if (f) f->OpenWait(kLoading, false);
        ScanFolder(m_sFolder, m_arPhotos);
    }
    if (list->exists()) list->ResetView();
    if (f) f->CloseWait();
    return true;
}

bool CPhotoDataProvider::LeaveAlbum() {
    // At the outermost level there is nothing to go back to. OnKey passes this false on, so the
    // Back key then counts as not handled.
    if (m_arHistory.empty()) return false;
    // This has to be a copy, because pop_back destroys the element that a reference would point
    // to.
    const CPhotoTrackRec track = m_arHistory.back();
    m_arHistory.pop_back();
    m_sFolder = track.m_sFolder;
    m_sTitleTrail = track.m_sTrail;
    CViewListWnd* list = PhotoListWnd();
    CMainFrame* f = PhotoFrame();
    {
        plat::WaitCursor wait;
        if (f) f->OpenWait(kLoading, false);
        ScanFolder(m_sFolder, m_arPhotos);
    }
    if (list) {
        list->SetPositions(track.m_nScroll, track.m_nCursorRow, track.m_nCursorCol);
        // The folder may hold fewer entries than when the album was entered, so the cursor is held
        // to the last row. With no records at all it becomes -1. This works only after the scan,
        // when the new count is known.
        if (list->m_nCurIndex >= static_cast<int>(m_arPhotos.size()))
            list->m_nCurIndex = static_cast<int>(m_arPhotos.size()) - 1;
        if (list->exists()) {
            list->invalidate();
            list->update();
        }
    }
    if (f) f->CloseWait();
    return true;
}

// --- keys ------------------------------------------------------------------------------------

bool CPhotoDataProvider::OnKey(uint32_t nKey, int nList) {
    try {
        const bool ctrl = plat::isKeyDown(plat::VK_CONTROL), shift = plat::isKeyDown(plat::VK_SHIFT);
        // A plain letter counts as handled even when no title matches. Letters with Ctrl or Shift
        // held fall through to the tests below.
        if (nKey >= 'A' && nKey <= 'Z' && !ctrl && !shift) {
            // The next title with that initial after the cursor, round to the cursor again.
            const int n = static_cast<int>(m_arPhotos.size());
            const int current = CursorIndex();
            const char letter = static_cast<char>(nKey);
            if (current >= 0 && current < n)
                for (int k = 1; k < n; ++k) {
                    // With 5 records and the cursor on 3, the rows tried are 4, 0, 1 and 2. The
                    // loop ends before it reaches the cursor's own row, so a lone match under the
                    // cursor stays put.
                    const int i = (current + k) % n;
                    if (Initial(m_arPhotos[static_cast<size_t>(i)]->m_sTitle) == letter) {
                        MoveCursor(i);
                        break;
                    }
                }
            return true;
        }
        if (nKey == plat::VK_RETURN) {
            if (m_arPhotos.empty()) return true;
            const int current = CursorIndex();
            CPhotoFileRec* rec = RecordAt(current);
            if (!rec) return true;
            if (rec->m_bAlbum) {
                EnterAlbum();
                return true;
            }
            // The photo module's event comes first: if it answers true, the slide show is not
            // opened. FireEvent gives false when there is no frame or the event throws, so the
            // show opens in those cases.
            if (FireEvent(402, rec->m_sPath)) return false;
            OpenSlideShow(current, false, true);
            return false;
        }
        if (nKey == plat::VK_BACK) return LeaveAlbum();
        if (nKey == 'P' && ctrl && shift) {
            OnAppCommand(plat::kNoWindow, kMediaPlay, nList);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) f->LogMessage(std::string("Photos: key: ") + e.what());
        return false;
    } catch (...) {
        return false;
    }
}

bool CPhotoDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    // The mask drops the top four bits of the high word, so a high word of 0x802E matches as well
    // as 0x002E; both carry 46.
    if (((lParam >> 16) & 0xFFF) != 46) return false;
    OnCommand("_photos_play_all_", -1);
    return true;
}

bool CPhotoDataProvider::OnSelChanged(int nIndex, int) {
    CPhotoFileRec* rec = RecordAt(nIndex);
    if (!rec) return false;
    // The frame gets a record of its own, because those in the list are freed at the next scan.
    // Without a frame the copy is freed here. It carries no thumbnail; GetImage makes one if
    // asked.
    auto sel = std::make_unique<CPhotoFileRec>();
    sel->m_sPath = rec->m_sPath;
    sel->m_sTitle = rec->m_sTitle;
    sel->m_pProvider = this;
    if (CMainFrame* f = PhotoFrame()) f->SetSelectedRecord(sel.release());
    return true;
}

// --- pick list, texts ------------------------------------------------------------------------

void CPhotoDataProvider::ChangePickList(std::string_view, std::string_view sID) {
    try {
        // Any id other than "_date_" selects the order by title. The order is applied while a
        // folder is scanned, which is why a change of it reads the folders again.
        m_bSortByDate = sID == "_date_" ? 1 : 0;
        plat::WaitCursor wait;
        if (m_arHistory.empty() && !m_sRoot.empty()) {
            // At the catalogue's top: all its folders again, not only the last.
            FreeRecords(m_arPhotos);
            for (const std::string& piece : plat::split(m_sRoot, ';', false))
                if (!piece.empty()) AppendFolder(piece, m_arPhotos);
        } else {
            ScanFolder(m_sFolder, m_arPhotos);
        }
        if (CViewListWnd* list = PhotoListWnd(); list && list->exists()) list->ResetView();
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) f->LogMessage(std::string("Photos: sorting: ") + e.what());
    }
}

std::string CPhotoDataProvider::GetPickListId(std::string_view) { return m_bSortByDate ? "_date_" : "_title_"; }

std::string CPhotoDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    return plat::replaceAll(std::string(sText), "[%catalog_name%]", m_sCatName);
}

void CPhotoDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("PhotoDataRec"); }

bool CPhotoDataProvider::IsSlideShowOn() { return m_SlideShow.exists() && m_SlideShow.isVisible(); }

// --- scans -----------------------------------------------------------------------------------

bool CPhotoDataProvider::ScanGoesOn() const {
    CMainFrame* f = PhotoFrame();
    if (!f) return true;
    // AppendFolder asks this after each entry. Once the frame shows another view or the list
    // window is gone, the scan stops, and the rows read so far stay and are sorted. Without a
    // frame nothing stops it.
    return f->m_nViewId == kPhotosView && f->m_pViewList && f->m_pViewList->exists();
}

// The folder comes by reference and the old records are freed before it is read, so it must not
// refer to a path inside one of them. EnterAlbum copies the path into m_sFolder for that reason.
void CPhotoDataProvider::ScanFolder(const std::string& folder, PhotoList& list) {
    FreeRecords(list);
    AppendFolder(folder, list);
}

void CPhotoDataProvider::AppendFolder(const std::string& folder, PhotoList& list) {
    // The sort below starts here, so rows already in the list keep their places. In a catalogue of
    // two folders each is sorted by itself, and the second one's rows follow the first's.
    const size_t first = list.size();
    ListFolder(folder, [&](const Listed& e) {
        if (e.isFolder) {
            auto rec = std::make_unique<CPhotoFileRec>();
            rec->m_sPath = Child(folder, e.name);
            // Only a folder holding a photo itself is an album.
            if (BuildAlbumPicture(rec->m_sPath, *rec)) {
                rec->m_bAlbum = 1;
                rec->m_sTitle = e.name;
                // The size is in whole units of 1024 bytes, rounded down: 1500 bytes give 1 and
                // 1000 give 0. For an album it is the size of the folder entry itself, not of its
                // photos.
                rec->m_nSize = static_cast<int32_t>(e.size >> 10);
                rec->m_nTime = e.time;
                rec->m_bPictureTried = 1;
                rec->m_pProvider = this;
                list.push_back(std::move(rec));
            }
        } else if (IsPhotoName(e.name)) {
            auto rec = std::make_unique<CPhotoFileRec>();
            rec->m_sPath = Child(folder, e.name);
            rec->m_sTitle = e.name;
            rec->m_nSize = static_cast<int32_t>(e.size >> 10);
            rec->m_nTime = e.time;
            rec->m_pProvider = this;
            list.push_back(std::move(rec));
        }
        return ScanGoesOn();
    });
    // The folder's rows in the chosen order, as InsertSorted would place them one by one.
    const bool byDate = m_bSortByDate != 0;
    // A stable sort keeps equal titles or times in the order they were read. InsertSorted does the
    // same by placing a record after its equals. By date, the oldest comes first.
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                     [byDate](const std::unique_ptr<CPhotoFileRec>& a, const std::unique_ptr<CPhotoFileRec>& b) {
                         return byDate ? a->m_nTime < b->m_nTime : plat::icompare(a->m_sTitle, b->m_sTitle) < 0;
                     });
}

// The width and height are those of the image as loaded, not of the file's original. Both are 0
// whenever the result is null, so a caller cannot pick up old values.
std::shared_ptr<plat::Image> CPhotoDataProvider::MakeThumbnail(const std::string& path, int32_t& w, int32_t& h,
                                                               int maxSide) {
    w = h = 0;
    plat::Image img = plat::Image::loadScaled(path, maxSide);
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) return nullptr;
    w = img.width();
    h = img.height();
    return std::make_shared<plat::Image>(std::move(img));
}

std::shared_ptr<const plat::Image> CPhotoDataProvider::FolderPicture() {
    CMainFrame* f = PhotoFrame();
    if (!f) return nullptr;
    std::string path;
    // The current design's folder is tried before the fallback, and the first one with the picture
    // as a regular file wins.
    for (const bool fallback : {false, true}) {
        const std::string folder = f->GetDesignFolder(fallback);
        if (folder.empty()) continue;
        const std::string p = DesignPath(folder, "images/folder.png");
        if (IsRegularFile(p)) {
            path = p;
            break;
        }
    }
    if (path.empty()) return nullptr;
    // Read and scaled once for all the albums of the provider.
    if (path != m_sFolderPicture || !m_pFolderPicture) {
        m_sFolderPicture = path;
        // The old picture is dropped before loading, so a failed load leaves none instead of the
        // previous design's. The null pointer also makes the next call try again.
        m_pFolderPicture.reset();
        if (auto img = LoadImageBitmap(path))
            m_pFolderPicture = std::make_shared<const plat::Image>(img->scaled(kAlbumSide, kAlbumSide));
    }
    return m_pFolderPicture;
}

bool CPhotoDataProvider::BuildAlbumPicture(const std::string& folder, CPhotoFileRec& rec) {
    // 1-2.
    auto picture = std::make_shared<plat::Image>(kAlbumSide, kAlbumSide, true);
    // The record and the canvas share one image, so what is drawn below shows in the record. When
    // the folder turns out to hold no photo, AppendFolder discards the record and the picture with
    // it.
    rec.m_pPicture = picture;
    plat::Canvas canvas(*picture);
    if (auto folderPic = FolderPicture()) canvas.drawImage(*folderPic, plat::Rect::fromSize(0, 0, kAlbumSide, kAlbumSide));
    // 3. The first four photos of the folder, each from the cache or decoded.
    struct Candidate {
        std::string path;
        std::shared_ptr<const plat::Image> thumb;
    };
    std::vector<Candidate> candidates;
    ListFolder(folder, [&](const Listed& e) {
        if (e.isFolder || !IsPhotoName(e.name)) return true;
        auto cached = std::make_unique<CPhotoFileRec>();
        cached->m_sPath = Child(folder, e.name);
        cached->m_nTime = e.time;
        // Path and write time are set beforehand, since they are all the lookup has to go by. Only
        // a miss costs a decode.
        if (!m_Cache.FindThumbnail(*cached)) {
            int32_t w = 0, h = 0;
            if (auto thumb = MakeThumbnail(cached->m_sPath, w, h)) {
                cached->m_pPicture = std::move(thumb);
                cached->m_nThumbWidth = w;
                cached->m_nThumbHeight = h;
            }
        }
        // The thumbnail is shared out before the record is moved into the cache, as the pointer is
        // null afterwards. A photo that cannot be decoded still takes one of the four places and
        // is enough to make the folder an album.
        candidates.push_back({cached->m_sPath, cached->m_pPicture});
        if (cached->m_pPicture) m_Cache.Add(std::move(cached));
        return candidates.size() < static_cast<size_t>(kAlbumCandidates);
    });
    // 4.
    CMainFrame* f = PhotoFrame();
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].thumb) continue;
        // The places run (40,40), (100,40), (40,100), (100,100), which leaves 10 pixels between
        // thumbnails of 50. A photo without a thumbnail leaves its place empty; the others do not
        // move up.
        const int x = i % 2 == 0 ? 40 : 100, y = i < 2 ? 40 : 100;
        canvas.drawImage(*candidates[i].thumb, plat::Rect::fromSize(x, y, kAlbumThumbSide, kAlbumThumbSide), {},
                         kAlbumThumbAlpha);
        if (f) f->ReleaseCachedImage(candidates[i].path);
    }
    // 5.
    return !candidates.empty();
}

// The record goes before the first one that is strictly greater: "c" put into a, c, c, d lands at
// 3. The position and provider are set before the insert because the move leaves rec null.
int CPhotoDataProvider::InsertSorted(std::unique_ptr<CPhotoFileRec> rec, PhotoList& list) {
    size_t at = 0;
    for (; at < list.size(); ++at) {
        const CPhotoFileRec& other = *list[at];
        if (m_bSortByDate ? other.m_nTime > rec->m_nTime : plat::icompare(other.m_sTitle, rec->m_sTitle) > 0) break;
    }
    rec->m_nPosition = static_cast<int32_t>(at);
    if (!rec->m_pProvider) rec->m_pProvider = this;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(rec));
    return static_cast<int>(at);
}

// --- events, slide show ----------------------------------------------------------------------

bool CPhotoDataProvider::FireEvent(int event, const std::string& path) {
    try {
        CMainFrame* f = PhotoFrame();
        if (!f) return false;
        // The photo module passes the path as "playFile" and "playDir", nothing else.
        std::vector<CParamValue> values;
        if (!path.empty())
            for (const char* name : {"playFile", "playDir"}) values.push_back({name, path, ptString});
        // The answer of the frame decides what the caller does next. An empty path sends the event
        // without any values.
        return f->FireModuleEvent(kPhotosModule, event, values);
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) f->LogMessage(std::string("Photos: event: ") + e.what());
        return false;
    }
}

// The folder is cut off first, so a dot in a folder's name does no harm. Only the last extension
// goes: "/pics/a.b.jpg" gives "a.b".
std::string CPhotoDataProvider::GetFileTitle(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The list owns its records, so raw pointers from RecordAt are invalid after this. Pictures are
// shared and live on where something else still holds them.
void CPhotoDataProvider::FreeRecords(PhotoList& list) { list.clear(); }

bool CPhotoDataProvider::OpenSlideShow(int start, bool autoAdvance, bool intoAlbums) {
    try {
        CMainFrame* f = PhotoFrame();
        plat::Rect full;
        if (const CKetTVPVRApp* app = GetApp()) full = app->m_rcFullScreen;
        // Before the application has set its full-screen area, or without an application, the
        // whole screen is used.
        if (full.width() <= 0 || full.height() <= 0) {
            const plat::Size screen = plat::screenSize();
            full = plat::Rect::fromSize(0, 0, screen.cx, screen.cy);
        }
        // The window is made once and then reused for later shows. It is owned by the frame only
        // when the frame's own window exists.
        if (!m_SlideShow.exists() &&
            !m_SlideShow.Create(f && f->exists() ? f->handle() : plat::kNoWindow, full)) {
            if (f) f->LogMessage("Photos: the slide show's window could not be made");
            return false;
        }
        m_SlideShow.m_pProvider = this;
        m_SlideShow.move(full, true);
        // The two flags make the zero position and size ignored, so this changes only the stacking
        // order and keeps the area set by the move above.
        m_SlideShow.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
        m_SlideShow.show(plat::SW_SHOW);
        m_SlideShow.setForeground();
        m_SlideShow.setFocus();
        m_SlideShow.StartShow(start, autoAdvance, intoAlbums);
        return true;
    } catch (const std::exception& e) {
        if (CMainFrame* f = PhotoFrame()) f->LogMessage(std::string("Photos: slide show: ") + e.what());
        return false;
    }
}
