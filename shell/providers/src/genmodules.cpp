/*
 * Puts a loadable module library behind a list provider: the library holds, filters and describes
 * the items, and this code keeps records for its rows and connects them to the frame. InitData
 * picks a catalog and Reload passes its settings to the library, filters, and rebuilds m_arItems.
 * m_nMode selects what the list shows, 0 for the items and 1 for the files of the item at
 * m_nCurItem. Keys and commands move through that list or end in FireEvent, which turns a record
 * into named parameters and runs the actions configured for the event. Records store the library's
 * real index, not the row, because filtering changes the rows.
 */
#include "providers/genmodules.h"

#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/osdcomposer.h"
#include "design/records.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/messages.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"
#include "store/events.h"

namespace {

const char* C(const std::string& s) { return s.c_str(); }
// The library hands out C strings; a null one becomes empty here, since a std::string must not be
// built from a null pointer.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

bool IEquals(std::string_view a, std::string_view b) {
    // The casts matter: tolower is undefined for negative values, and a plain char above 127 can
    // be negative.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

bool IStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

std::string CutExtension(std::string s) {
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.erase(dot);
    return s;
}

void RepaintNow(plat::Window* w) {
    // Null windows and ones not yet created are skipped, so callers can pass a window pointer
    // without testing it.
    if (w && w->exists()) {
        w->invalidate();
        w->update();
    }
}

// The provider of the frame's gen module records (the frame holds one).
CGenModuleProvider* FrameGenProvider() {
    CKetTVPVRApp* app = GetApp();
    CMainFrame* f = app ? app->m_pMainWnd.get() : nullptr;
    // The cast gives null when the frame currently holds another kind of provider, so callers must
    // test the result.
    return f ? dynamic_cast<CGenModuleProvider*>(f->m_pGenProvider.get()) : nullptr;
}

}  // namespace

// Runs of separators give no empty words: "The_Big.. Sleep" becomes "The", "Big", "Sleep".
// OnSearch splits both the typed text and the titles this way, so punctuation cannot keep them
// from matching.
std::vector<std::string> SplitTitleWords(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (std::string_view("_-,.:; ").find(c) != std::string_view::npos) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// --- records -----------------------------------------------------------------------------

std::string CGenDataRec::FormatText(std::string_view templ, int index) {
    // A record without an owner falls back to the frame's provider. If there is none, or its
    // library is not loaded, the base class formats the text.
    CGenModuleProvider* p = m_pOwner ? m_pOwner : FrameGenProvider();
    if (!p || !p->LibraryLoaded()) return _CDataRec::FormatText(templ, index);
    std::string s = p->ItemText(m_nNumber, templ);
    // The extension is cut only when the template is exactly the title placeholder and the catalog
    // is scanned with type 2. A title inside a longer template keeps its extension.
    if (IEquals(templ, "[%Title%]") && (p->m_nCatFlags & CCatRec::flgHideExt) && p->m_nScanType == 2)
        s = CutExtension(s);
    return s;
}

std::shared_ptr<const plat::Image> CGenDataRec::GetImage(std::string_view name, std::string_view arg, int value,
                                                         bool& bKept) {
    CGenModuleProvider* p = m_pOwner ? m_pOwner : FrameGenProvider();
    if (!p || !p->LibraryLoaded()) return _CDataRec::GetImage(name, arg, value, bKept);
    const std::string path = p->ItemImage(m_nNumber, name);
    if (path.empty()) return nullptr;
    CMainFrame* f = p->Frame();
    if (!f) return nullptr;
    // Set only on the path that returns the frame's shared image; the earlier exits for a missing
    // path or frame leave the flag as the caller passed it.
    bKept = true;
    return f->GetSharedImage(path, false);
}

std::string CGenDataFileRec::FormatText(std::string_view templ, int) {
    // Unlike the item record, a file record has no fallback: without an owner its text is empty.
    // The owner looks the text up by the item's real index and the file's index within that item.
    if (!m_pOwner) return {};
    std::string s = m_pOwner->FileText(m_nRealIndex, m_nFileIndex, templ);
    if (IEquals(templ, "[%filename%]") && (m_pOwner->m_nCatFlags & CCatRec::flgHideExt)) s = CutExtension(s);
    return s;
}

// --- binding -----------------------------------------------------------------------------

CGenModuleProvider::CGenModuleProvider(CMainFrame* frame, std::string libraryPath) : m_pFrame(frame) {
    CMainFrame* f = Frame();
    // The default library is searched for only when the caller gave no path and there is a frame
    // to supply the install folder.
    if (libraryPath.empty() && f)
        libraryPath = plat::resolveCaseInsensitive(plat::joinPath(f->m_sInstallFolder, "Components/Omnilist.so"));
    // A failed load is logged and leaves the object usable but without bound functions. This is
    // why calls through m_x test their pointer first and why InitData stops early.
    if (libraryPath.empty() || !m_lib.load(libraryPath)) {
        if (f) f->LogMessage("General module: cannot load " + libraryPath + ": " + m_lib.error());
        return;
    }
// The macro builds the member, the function type and the exported name from one word, so the three
// must be spelled alike. A new function needs a member in m_x and a matching type ending in Fn.
#define NDX_BIND(name) m_x.name = m_lib.function<omnilist::name##Fn>(#name)
    NDX_BIND(InitData); NDX_BIND(ClearData); NDX_BIND(GetGenres); NDX_BIND(Filter); NDX_BIND(GetDataCount);
    NDX_BIND(GetDataText); NDX_BIND(GetDataImage); NDX_BIND(GetDataInfo); NDX_BIND(GetDataRealIndex);
    NDX_BIND(OnKey); NDX_BIND(OnCommand); NDX_BIND(OnSelChanged); NDX_BIND(ClearSelected);
    NDX_BIND(IsFileSelected); NDX_BIND(AddToSelected); NDX_BIND(RemoveFromSelected); NDX_BIND(OnSearchReq);
    NDX_BIND(ChangePickList); NDX_BIND(GetPickListId); NDX_BIND(GetFilesCount); NDX_BIND(GetDataFile);
    NDX_BIND(GetDataFileText); NDX_BIND(SetQueueMode);
#undef NDX_BIND
}

CGenModuleProvider::~CGenModuleProvider() {
    // The order matters. The windows go first, since they use this provider's records and
    // callbacks, then the records. ClearData must run before the unload, because afterwards the
    // pointers in m_x lead into code that is no longer there.
    CloseDetails();
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard.reset();
    m_arItems.clear();
    if (m_lib.loaded()) {
        if (m_x.ClearData) m_x.ClearData();
        m_lib.unload();
    }
}

CMainFrame* CGenModuleProvider::Frame() const {
    // The frame given at construction wins; otherwise the application's main window is looked up
    // on each call. Either may be missing, so the result can be null.
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

std::string CGenModuleProvider::ItemText(int realIndex, std::string_view templ) {
    // The view need not end in a null character, so it is copied for the library. Text copies the
    // answer before the temporary argument is destroyed at the end of the expression.
    return m_x.GetDataText ? Text(m_x.GetDataText(realIndex, std::string(templ).c_str())) : std::string();
}
std::string CGenModuleProvider::ItemImage(int realIndex, std::string_view templ) {
    return m_x.GetDataImage ? Text(m_x.GetDataImage(realIndex, std::string(templ).c_str())) : std::string();
}
std::string CGenModuleProvider::ItemInfo(int realIndex) {
    return m_x.GetDataInfo ? Text(m_x.GetDataInfo(realIndex)) : std::string();
}
int CGenModuleProvider::FilesCount(int realIndex) { return m_x.GetFilesCount ? m_x.GetFilesCount(realIndex) : 0; }
std::string CGenModuleProvider::ItemFile(int realIndex, int fileIndex) {
    // Indexes outside the item's file count never reach the library and give an empty string,
    // which callers treat as having no file.
    if (!m_x.GetDataFile || fileIndex < 0 || fileIndex >= FilesCount(realIndex)) return {};
    return Text(m_x.GetDataFile(realIndex, fileIndex));
}
std::string CGenModuleProvider::FileText(int realIndex, int fileIndex, std::string_view templ) {
    if (!m_x.GetDataFileText || fileIndex < 0 || fileIndex >= FilesCount(realIndex)) return {};
    return Text(m_x.GetDataFileText(realIndex, fileIndex, std::string(templ).c_str()));
}

// --- the list ------------------------------------------------------------------------------

int CGenModuleProvider::GetDataCount(int) {
    // The count comes from the library while GetDataRec reads m_arItems. The two agree only if
    // RebuildItems follows every Filter or InitData call, so a new caller of either must do the
    // same.
    if (m_nMode == 0) return m_x.GetDataCount ? m_x.GetDataCount() : 0;
    if (m_nMode == 1) {
        CGenItem* item = CurrentItem();
        return item ? FilesCount(item->rec->m_nNumber) : 0;
    }
    return 0;
}

_CDataRec* CGenModuleProvider::GetDataRec(int nIndex, int) {
    if (m_nMode == 0) {
        CGenItem* item = ItemAtRow(nIndex);
        return item ? item->rec.get() : nullptr;
    }
    if (m_nMode == 1) {
        CGenItem* item = CurrentItem();
        // The file records were made by RebuildItems, so the index is checked against them and not
        // against a fresh count from the library.
        if (!item || nIndex < 0 || static_cast<size_t>(nIndex) >= item->files.size()) return nullptr;
        return item->files[static_cast<size_t>(nIndex)].get();
    }
    return nullptr;
}

// The pointer leads into the vector and is good only until m_arItems is cleared or rebuilt.
// Callers that reload must copy what they need beforehand.
CGenItem* CGenModuleProvider::ItemAtRow(int row) {
    if (row < 0 || static_cast<size_t>(row) >= m_arItems.size()) return nullptr;
    return &m_arItems[static_cast<size_t>(row)];
}

CGenItem* CGenModuleProvider::CurrentItem() { return ItemAtRow(m_nCurItem); }

int CGenModuleProvider::ListIndex() const {
    CMainFrame* f = Frame();
    // With no list window the index is 0, so commands then act on the first row.
    return f && f->m_pViewList ? f->m_pViewList->m_nCurIndex : 0;
}

// The list window's place for an index: top row index / columns, cursor row 0, column the
// remainder.
void CGenModuleProvider::SetListPlace(int index) {
    CMainFrame* f = Frame();
    if (!f || !f->m_pViewList) return;
    CViewListWnd& l = *f->m_pViewList;
    int columns = 1;
    // The lower limit of 1 keeps the divisions below valid when a cell is wider than the window.
    // With a width of 800 and cells of 200 there are 4 columns, so index 10 gives top row 2 and
    // column 2.
    if (l.exists() && l.m_nCellWidth > 0) columns = std::max(1, l.clientRect().width() / l.m_nCellWidth);
    l.m_nCurIndex = index;
    l.m_nTopRow = index / columns;
    l.m_nCursorRow = 0;
    l.m_nCursorCol = index % columns;
}

void CGenModuleProvider::ResetListPlace() {
    CMainFrame* f = Frame();
    if (!f || !f->m_pViewList) return;
    CViewListWnd& l = *f->m_pViewList;
    l.m_nTopRow = l.m_nCurIndex = l.m_nCursorRow = l.m_nCursorCol = 0;
}

void CGenModuleProvider::RepaintList() {
    if (CMainFrame* f = Frame()) RepaintNow(f->m_pViewList.get());
}

// Empties the library's data and the records together, so no record outlives the row it stands
// for. It is also what makes a following InitData load again, since InitData keeps data that is
// already there.
void CGenModuleProvider::ClearModule() {
    if (m_x.ClearData) m_x.ClearData();
    m_arItems.clear();
}

// Clears the marked files, then returns without loading if a files view is open or the library
// already has rows. To switch catalogs, call ClearModule first. If the module or a usable catalog
// is missing, or the catalog has no folders, nothing is loaded.
void CGenModuleProvider::InitData() {
    // 1.
    if (!m_lib.loaded()) return;
    if (m_x.ClearSelected) m_x.ClearSelected();
    // 2.
    if (m_nMode == 1 || (m_x.GetDataCount && m_x.GetDataCount() > 0)) return;
    // 3.
    m_sCatName.clear();
    m_sIncludeExt.clear();
    m_sExcludeExt.clear();
    m_sSkipDirs.clear();
    m_sFolders.clear();
    CMainFrame* f = Frame();
    if (!f) return;
    const CCatModule* module = f->m_catalogs.Find(CCatModule::modGeneral, m_sModuleId);
    if (!module) return;
    const CCatRec* cat = nullptr;
    // An index of -1 asks for the first catalog that is unprotected or whose password equals the
    // one entered. The index found is stored here and in the frame, so later calls go straight to
    // it. If none qualifies, it stays -1.
    if (m_nCatIndex == -1) {
        for (size_t i = 0; i < module->m_arCatalogs.size(); ++i) {
            const CCatRec& c = module->m_arCatalogs[i];
            if (!c.m_bProtected || c.m_sPassword == m_sCatPassword) {
                cat = &c;
                m_nCatIndex = static_cast<int>(i);
                f->m_nGenCatIndex = m_nCatIndex;
                break;
            }
        }
    } else if (m_nCatIndex >= 0 && static_cast<size_t>(m_nCatIndex) < module->m_arCatalogs.size()) {
        cat = &module->m_arCatalogs[static_cast<size_t>(m_nCatIndex)];
    }
    if (!cat) return;
    m_sCatName = cat->m_sName;
    m_sFolders = cat->m_sPath;
    m_sIncludeExt = cat->m_sExt;
    m_sExcludeExt = cat->m_sExcludeExt;
    m_nCatFlags = cat->m_nFlags;
    // A scan type of 0 in the catalog counts as 1. Type 2 is the one that lets the user enter
    // folders and go back.
    m_nScanType = cat->m_nScanType == 0 ? 1 : cat->m_nScanType;
    m_bShowDirImage = cat->m_bShowDirImage;
    m_sInfoExt = cat->m_sInfoExt;
    m_sSkipDirs = cat->m_sSkipDirs;
    // 4.
    if (m_sFolders.empty()) return;
    m_sIncludeExt = plat::toLower(plat::trim(m_sIncludeExt));
    m_sExcludeExt = plat::toLower(plat::trim(m_sExcludeExt));
    // The catalog's flag sets the starting queue mode, and the library is told at once so that
    // both sides agree before the data is loaded.
    m_bQueueMode = (m_nCatFlags & CCatRec::flgQueueMode) ? 1 : 0;
    if (m_x.SetQueueMode) m_x.SetQueueMode(m_bQueueMode);
    // m_sFolders stays at the catalog's own folders, while m_sCurFolders follows the user as
    // EnterFolder and Backspace change the level.
    m_sCurFolders = m_sFolders;
    Reload(m_sCurFolders);
    RepaintList();
}

// The four steps depend on one another: the library loads, the filter narrows its rows,
// RebuildItems reads the narrowed rows and sets m_bHasImages, and ChooseMainPanel uses that flag.
// The genre and show-all settings outlive a reload, so they are applied again here.
void CGenModuleProvider::Reload(const std::string& folders) {
    plat::WaitCursor wait;
    if (m_x.InitData)
        m_x.InitData(C(folders), C(m_sIncludeExt), C(m_sExcludeExt), m_bQueueMode, m_nScanType,
                     m_bShowDirImage ? 1 : 0, C(m_sInfoExt), C(m_sSkipDirs));
    if (m_x.Filter) m_x.Filter("Genre", C(m_sGenre), m_bShowAll);
    RebuildItems();
    ChooseMainPanel();
}

void CGenModuleProvider::RebuildItems() {
    m_arItems.clear();
    const int count = m_x.GetDataCount ? m_x.GetDataCount() : 0;
    for (int row = 0; row < count; ++row) {
        CGenItem item;
        item.rec = std::make_unique<CGenDataRec>();
        item.rec->m_pOwner = this;
        // The row is a place in the filtered list; the real index is what the library's per-item
        // functions take. Without GetDataRealIndex the two are taken to be the same.
        item.rec->m_nNumber = m_x.GetDataRealIndex ? m_x.GetDataRealIndex(row) : row;
        const int files = FilesCount(item.rec->m_nNumber);
        // The file records hold only the two indexes; their text is fetched through FileText when
        // it is drawn.
        for (int i = 0; i < files; ++i)
            item.files.push_back(std::make_unique<CGenDataFileRec>(this, item.rec->m_nNumber, i));
        m_arItems.push_back(std::move(item));
    }
    // Whether the items have pictures: the last row with one decides.
    m_bHasImages = false;
    // The test runs before the decrement, so an unsigned index can count down safely: three rows
    // are visited as 2, 1, 0, and an empty list skips the loop. It stops at the first picture
    // found, which saves library calls.
    for (size_t i = m_arItems.size(); i-- > 0;)
        if (!ItemImage(m_arItems[i].rec->m_nNumber, "[%image%]").empty()) {
            m_bHasImages = true;
            break;
        }
}

void CGenModuleProvider::ChooseMainPanel() {
    CMainFrame* f = Frame();
    _CViewPanel* view = f ? f->GetCurrentView() : nullptr;
    if (!view || view->m_mainPanels.empty()) return;
    int choice = 0;
    // This flag wins over the rest: it keeps panel 0 even when no item has a picture. Otherwise
    // panel 1 is used for items without pictures or when the catalog asks for it.
    if (m_nCatFlags & CCatRec::flgDisplay2) choice = 0;
    else if (!m_bHasImages || (m_nCatFlags & CCatRec::flgDisplay3)) choice = 1;
    // A view with a single panel cannot follow choice 1 and stays as it is. An unchanged choice
    // also ends here, which avoids a needless new layout on each reload.
    if (static_cast<size_t>(choice) >= view->m_mainPanels.size()) return;
    if (choice == view->m_nMainPanel) return;
    // The view's cells follow the chosen panel; the view is laid out again and the list
    // window moves to the panel.
    view->m_nMainPanel = choice;
    view->RelinkLayout();
    // Before the frame's window exists only the choice is stored; there is nothing to lay out or
    // move yet.
    if (!f->exists()) return;
    f->LayoutView();
    plat::Window* list = f->m_pListWnd;
    if (list && list->exists()) {
        list->move(view->m_mainPanels[static_cast<size_t>(choice)].m_rcItem, true);
        list->invalidate();
    }
    f->invalidate();
}

// --- keys ----------------------------------------------------------------------------------

bool CGenModuleProvider::OnKey(uint32_t nKey, int) {
    // Returning true means the key was used. Keys with no branch here go to the library's own
    // handler, and so does a key whose handling threw an exception.
    try {
        CMainFrame* f = Frame();
        const bool ctrl = plat::isKeyDown(plat::VK_CONTROL), shift = plat::isKeyDown(plat::VK_SHIFT);
        // The player's request to close its details reaches the list window as Escape.
        if (nKey == plat::VK_ESCAPE && DetailsOpen()) {
            CloseDetails();
            return true;
        }
        // A plain letter in the item list jumps to the next title starting with it. It counts as
        // used even if no title matches, so it does not reach the library.
        if (nKey >= 'A' && nKey <= 'Z' && m_nMode == 0 && !ctrl && !shift) {
            const int count = static_cast<int>(m_arItems.size());
            if (count == 0) return true;
            const int from = ListIndex();
            // The search starts after the current row and wraps, trying the current row last. With
            // 5 rows and the cursor on 3, the order is 4, 0, 1, 2, 3, so repeated presses step
            // through the matching titles.
            for (int step = 1; step <= count; ++step) {
                const int row = (from + step) % count;
                const std::string title = ItemText(m_arItems[static_cast<size_t>(row)].rec->m_nNumber, "[%Title%]");
                if (!title.empty() && std::toupper((unsigned char)title[0]) == static_cast<int>(nKey)) {
                    m_nCurItem = row;
                    SetListPlace(row);
                    RepaintList();
                    break;
                }
            }
            return true;
        }
        if (nKey == plat::VK_RETURN && m_nMode == 1) {
            // Outside queue mode, Enter in the files view plays the file. In queue mode it only
            // switches the file's mark on or off, and the marked files are played by a later play
            // command.
            if (!m_bQueueMode) return OnCommand("_mdl_play_", 0);
            CGenItem* item = CurrentItem();
            if (item && !item->files.empty()) {
                const std::string file = ItemFile(item->rec->m_nNumber, ListIndex());
                if (m_x.IsFileSelected && m_x.IsFileSelected(C(file))) {
                    if (m_x.RemoveFromSelected) m_x.RemoveFromSelected(C(file));
                } else if (m_x.AddToSelected) {
                    m_x.AddToSelected(C(file));
                }
                RepaintList();
            }
            return true;
        }
        if (nKey == plat::VK_RETURN && m_nMode == 0) {
            // The list window moves its own index, so the provider's current item is brought up to
            // date before it is used.
            m_nCurItem = ListIndex();
            CGenItem* item = CurrentItem();
            if (!item) return true;
            // Event 209 gets the first chance: if one of its actions reports success, the built-in
            // handling below is skipped. Otherwise Enter opens a folder, plays a single file, or
            // switches to the files view.
            if (FireEvent(209, item->rec.get(), 0, 0, 0)) return true;
            if (m_nScanType == 2) {
                EnterFolder(*item);
            } else if ((m_nCatFlags & CCatRec::flgPlaySingle) && item->files.size() == 1) {
                // FireEvent reads m_sText2 as the value of the xmlInfo parameter, so it must be
                // filled before the event is fired.
                item->rec->m_sText2 = ItemInfo(item->rec->m_nNumber);
                FireEvent(202, item->rec.get(), 0, 0, 0);
            } else {
                // From here GetDataCount and GetDataRec serve the files of the current item. Marks
                // left from another item are cleared so that they are not queued with this one.
                m_nMode = 1;
                if (m_x.ClearSelected) m_x.ClearSelected();
                if (f) f->InitModuleView(false);
            }
            return true;
        }
        if (nKey == plat::VK_RETURN) return true;
        if (nKey == plat::VK_BACK && m_nScanType == 2) {
            // At the top level there is nothing to go back to, so the key is reported as unused.
            if (m_arTrack.empty()) return false;
            // Undoes one EnterFolder: the folders, the breadcrumb and the list's place come from
            // the newest entry. That entry leaves the track only after the level has been loaded
            // again.
            const CGenTrackRec t = m_arTrack.back();
            m_sCurFolders = t.m_sFolders;
            m_sBreadcrumb = t.m_sBreadcrumb;
            if (f && f->m_pViewList) {
                f->m_pViewList->m_nCursorRow = t.m_nCursorRow;
                f->m_pViewList->m_nCursorCol = t.m_nCursorCol;
                f->m_pViewList->m_nTopRow = t.m_nTopRow;
            }
            ClearModule();
            Reload(m_sCurFolders);
            RepaintList();
            m_arTrack.pop_back();
            return true;
        }
        return m_x.OnKey ? m_x.OnKey(static_cast<int32_t>(nKey)) : false;
    } catch (const std::exception&) {
        return m_x.OnKey ? m_x.OnKey(static_cast<int32_t>(nKey)) : false;
    }
}

// The reference to the item dies at the first ClearModule, which destroys the records. The title,
// the path and the real index are therefore copied before it, and only the copies are used
// afterwards.
void CGenModuleProvider::EnterFolder(CGenItem& item) {
    CMainFrame* f = Frame();
    const int real = item.rec->m_nNumber;
    const std::string first = ItemFile(real, 0);
    // An entry whose first file is not an existing folder is something to play, so it fires event
    // 202 and the level does not change.
    if (!plat::folderExists(first)) {
        item.rec->m_sText2 = ItemInfo(real);
        FireEvent(202, item.rec.get(), 0, 0, 0);
        return;
    }
    const std::string title = item.rec->FormatText("[%Title%]", 0);
    const std::string previous = m_sCurFolders;
    ClearModule();
    Reload(first);
    // A folder holding just one playable entry is not shown when the catalog has the play-single
    // flag. It is loaded to learn its file, then the previous level is loaded back and the file is
    // played from there.
    if ((m_nCatFlags & CCatRec::flgPlaySingle) && m_arItems.size() == 1 &&
        !plat::folderExists(ItemFile(m_arItems[0].rec->m_nNumber, 0))) {
        const std::string file = ItemFile(m_arItems[0].rec->m_nNumber, 0);
        ClearModule();
        Reload(previous);
        // The records were rebuilt, so the folder's row is looked up afresh through m_nCurItem.
        CGenItem* cur = CurrentItem();
        if (!cur) return;
        // FireEvent prefers m_sText1 to the item's own first file, so the file inside the folder
        // is played and not the folder path.
        cur->rec->m_sText1 = file;
        cur->rec->m_sText2 = ItemInfo(m_arItems.empty() ? 0 : m_arItems[0].rec->m_nNumber);
        FireEvent(202, cur->rec.get(), 0, 0, 0);
        return;
    }
    // The track grows only here, once the level is really entered. The list's place must be saved
    // before ResetListPlace sets it to zero, or Backspace could not return to it.
    CGenTrackRec t;
    if (f && f->m_pViewList) {
        t.m_nTopRow = f->m_pViewList->m_nTopRow;
        t.m_nCursorRow = f->m_pViewList->m_nCursorRow;
        t.m_nCursorCol = f->m_pViewList->m_nCursorCol;
    }
    t.m_sFolders = previous;
    t.m_sBreadcrumb = m_sBreadcrumb;
    m_arTrack.push_back(std::move(t));
    // Levels are joined in order: "Films" at first, then "Films / Noir" after entering Noir. The
    // track holds the text from before the change, so going back needs no cutting.
    m_sBreadcrumb = m_sBreadcrumb.empty() ? title : m_sBreadcrumb + " / " + title;
    m_sCurFolders = first;
    ResetListPlace();
    RepaintList();
    if (f && f->m_pMenuWnd) RepaintNow(f->m_pMenuWnd.get());
}

bool CGenModuleProvider::OnSelChanged(int nIndex, int) {
    if (m_nMode != 0) return false;
    // In a folder scan the change counts as handled, but the frame's selected record is left
    // alone.
    if (m_nScanType == 2) return true;
    CGenItem* item = ItemAtRow(nIndex);
    CMainFrame* f = Frame();
    if (!item || !f) return true;
    // The frame gets a separate record because it deletes its selection when it replaces it; the
    // list's own record belongs to m_arItems.
    auto* rec = new CGenDataRec();
    rec->m_pOwner = this;
    rec->m_nNumber = item->rec->m_nNumber;
    rec->m_sText1 = item->rec->m_sText1;
    rec->m_sText2 = item->rec->m_sText2;
    f->SetSelectedRecord(rec);
    return true;
}

// --- search and password ------------------------------------------------------------------

void CGenModuleProvider::OpenKeyboard(const char* title, int mode) {
    CMainFrame* f = Frame();
    if (!f) return;
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    // The mode is remembered because both uses of the keyboard report to OnSearch: 1 is a title
    // search, 2 a catalog password.
    m_nKeyboardMode = mode;
    m_pKeyboard = std::make_unique<CGenSearch>(title, nullptr, 0);
    // The keyboard is placed over the menu window if there is one, otherwise over the frame.
    plat::Window* over = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? static_cast<plat::Window*>(f->m_pMenuWnd.get())
                                                                   : static_cast<plat::Window*>(f);
    // On failure m_pKeyboard still holds an object without a window, which is why users of it also
    // test exists().
    if (!over->exists() || !m_pKeyboard->CreateEx(0, over->windowRect(), f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
}

void CGenModuleProvider::OnSearch(std::string_view sText, int nMode) {
    if (m_nKeyboardMode == 2) {
        // A password counts only when nMode is 0, and repeating the current one does nothing,
        // which spares a reload.
        if (nMode != 0 || sText == m_sCatPassword) return;
        m_sCatPassword = std::string(sText);
        // With -1, InitData picks the first catalog the new password opens. ClearModule has to
        // come before it, or InitData would find the old rows and keep them.
        m_nCatIndex = -1;
        ClearModule();
        InitData();
        return;
    }
    if (nMode != -1) return;
    const std::vector<std::string> words = SplitTitleWords(sText);
    if (words.empty()) return;
    // The first row wins in which any typed word begins any title word, ignoring case: "sta" finds
    // "A Star Is Born". One matching word is enough; the others need not occur.
    for (size_t row = 0; row < m_arItems.size(); ++row) {
        const auto titleWords = SplitTitleWords(ItemText(m_arItems[row].rec->m_nNumber, "[%Title%]"));
        for (const std::string& w : words)
            for (const std::string& t : titleWords)
                if (IStartsWith(t, w)) {
                    m_nCurItem = static_cast<int>(row);
                    SetListPlace(m_nCurItem);
                    if (CMainFrame* f = Frame(); f && f->m_pViewList && f->m_pViewList->exists())
                        f->m_pViewList->invalidate();
                    return;
                }
    }
}

// --- pick lists ---------------------------------------------------------------------------

void CGenModuleProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc == "_mdl_sel_type_") {
        // An unknown id leaves the mode as it was. The library is told in either case, and leaving
        // queue mode drops the marks so that they cannot affect a later play.
        if (sID == "_mdl_sel_queue_") m_bQueueMode = 1;
        else if (sID == "_mdl_sel_play_") m_bQueueMode = 0;
        if (m_x.SetQueueMode) m_x.SetQueueMode(m_bQueueMode);
        if (!m_bQueueMode && m_x.ClearSelected) m_x.ClearSelected();
        return;
    }
    if (sID == "_mdl_all_") m_bShowAll = 1;
    else if (sID == "_mdl_online_") m_bShowAll = 0;
    // The filter changes which rows exist, so the records are rebuilt and the list goes back to
    // the top, where its old index cannot point past the new end.
    if (m_x.Filter) m_x.Filter("Genre", C(m_sGenre), m_bShowAll);
    RebuildItems();
    ResetListPlace();
    RepaintList();
}

std::string CGenModuleProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc == "_mdl_sel_type_") {
        CGenItem* item = CurrentItem();
        // This query can change state: with fewer than two files there is nothing to queue, so
        // queue mode is switched off here and in the library before the answer is given.
        if (!item || item->files.size() < 2) {
            m_bQueueMode = 0;
            if (m_x.SetQueueMode) m_x.SetQueueMode(0);
            return "_mdl_sel_play_";
        }
        return m_bQueueMode ? "_mdl_sel_queue_" : "_mdl_sel_play_";
    }
    return m_bShowAll ? "_mdl_all_" : "_mdl_online_";
}

std::string CGenModuleProvider::FormatText(std::string_view sText, CFeedInfo*) {
    std::string s(sText);
    if (s.find("[%genre_name%]") != std::string::npos) {
        std::string genre = m_sGenre;
        // An empty genre means no filter and is shown as the translated word for all, or plain
        // "All" when there is no frame to translate it.
        if (genre.empty()) {
            CMainFrame* f = Frame();
            genre = f ? f->Translate("@All") : std::string("All");
        }
        s = plat::replaceAll(s, "[%genre_name%]", genre);
    }
    return plat::replaceAll(s, "[%catalog_name%]", m_sCatName);
}

// --- commands -----------------------------------------------------------------------------

bool CGenModuleProvider::OnCommand(std::string_view sCommand, int nParam) {
    const std::string cmd(sCommand);
    // Passes the command on to the library. It serves commands unknown here, select-all once the
    // marks are set, next and previous at the ends of the list, and a command that threw.
    auto module = [&] { return m_x.OnCommand ? m_x.OnCommand(cmd.c_str()) : false; };
    try {
        CMainFrame* f = Frame();
        // Menus belong to the list window if it exists, otherwise to the frame.
        auto owner = [f] {
            return f && f->m_pViewList && f->m_pViewList->exists() ? f->m_pViewList->handle()
                                                                  : (f ? f->handle() : plat::kNoWindow);
        };
        if (IEquals(cmd, "_mdl_tools_")) {
            if (!f) return true;
            CPopMenu menu(owner(), f->FindPanelStyle("popMenu"), true, "@Tools");
            menu.AddItem(24, f->Translate("@Set Catalog Password"));
            // The menu returns the id of the entry chosen. Keyboard mode 2 makes OnSearch take the
            // typed text as the password.
            if (f->RunPopMenu(menu) == 24) OpenKeyboard("@Set Catalog Password", 2);
            return true;
        }
        if (IEquals(cmd, "_mdl_select_all_")) {
            CGenItem* item = CurrentItem();
            // Selecting everything implies queue mode, since marks are read by FireEvent only in
            // that mode. An item without files does not switch it on.
            if (item && !item->files.empty()) {
                m_bQueueMode = 1;
                if (m_x.SetQueueMode) m_x.SetQueueMode(1);
            }
            if (m_bQueueMode && item) {
                // Old marks go first, so that afterwards exactly the files of the current item are
                // marked.
                if (m_x.ClearSelected) m_x.ClearSelected();
                for (size_t i = 0; i < item->files.size(); ++i)
                    if (m_x.AddToSelected) m_x.AddToSelected(C(ItemFile(item->rec->m_nNumber, static_cast<int>(i))));
            }
            RepaintList();
            return module();
        }
        if (IEquals(cmd, "_mdl_catalog_")) {
            if (!f) return true;
            const CCatModule* mod = f->m_catalogs.Find(CCatModule::modGeneral, m_sModuleId);
            CPopMenu menu(owner(), f->FindPanelStyle("popMenu"), true, "@Catalog");
            int offered = 0;
            if (mod)
                for (size_t i = 0; i < mod->m_arCatalogs.size(); ++i) {
                    const CCatRec& c = mod->m_arCatalogs[i];
                    // A protected catalog is left out of the menu until its password has been
                    // entered. Skipped entries do not shift the ids, because an id is the
                    // catalog's index plus one.
                    if (c.m_bProtected && c.m_sPassword != m_sCatPassword) continue;
                    menu.AddItem(static_cast<int>(i) + 1, c.m_sName);
                    ++offered;
                }
            if (offered == 0) return true;
            // Ids start at 1 so that 0 can mean no choice: index 2 has id 3, and choosing it gives
            // 3 - 1 = 2 below.
            menu.SelectById(m_nCatIndex + 1);
            const int choice = f->RunPopMenu(menu);
            if (choice > 0) {
                m_nCatIndex = choice - 1;
                f->m_nGenCatIndex = m_nCatIndex;
                ResetListPlace();
                // Without this, InitData would see the old catalog's rows and return before
                // loading the new ones.
                ClearModule();
                InitData();
            }
            return true;
        }
        if (IEquals(cmd, "_mdl_search_")) {
            OpenKeyboard("@Search", 1);
            return true;
        }
        if (IEquals(cmd, "_mdl_play_")) {
            if (CGenItem* item = CurrentItem()) {
                item->rec->m_sText2 = ItemInfo(item->rec->m_nNumber);
                FireEvent(202, item->rec.get(), ListIndex(), 0, 0);
            }
            return true;
        }
        if (IEquals(cmd, "_mdl_play_all_")) {
            // The order matters: the first command marks the files and switches to queue mode, and
            // the second then fires the event that collects the marked files.
            OnCommand("_mdl_select_all_", nParam);
            OnCommand("_mdl_play_", nParam);
            return true;
        }
        if (IEquals(cmd, "_mdl_details_")) {
            m_nCurItem = ListIndex();
            CGenItem* item = CurrentItem();
            // As with Enter, event 209 may take over; the files view opens only when none of its
            // actions succeeded.
            if (item && !FireEvent(209, item->rec.get(), 0, 0, 0) && f) {
                m_nMode = 1;
                f->InitModuleView(false);
            }
            return true;
        }
        if (IEquals(cmd, "_mdl_genre_")) {
            if (!f) return true;
            CPopMenu menu(owner(), f->FindPanelStyle("popMenu"), true, "@Genre");
            // Id 0 stands for all genres, so here, unlike in the catalog menu, 0 is a real choice
            // and only a result outside the list is ignored.
            menu.AddItem(0, f->Translate("@All"));
            std::vector<std::string> genres;
            if (m_x.GetGenres)
                for (const std::string& g : plat::split(Text(m_x.GetGenres()), ';', false))
                    if (!g.empty()) genres.push_back(g);
            // If the stored genre is not among those offered, the entry for all genres stays
            // selected.
            int current = 0;
            for (size_t i = 0; i < genres.size(); ++i) {
                menu.AddItem(static_cast<int>(i) + 1, genres[i]);
                if (genres[i] == m_sGenre) current = static_cast<int>(i) + 1;
            }
            menu.SelectById(current);
            const int choice = f->RunPopMenu(menu);
            if (choice >= 0 && choice <= static_cast<int>(genres.size())) {
                m_sGenre = choice == 0 ? std::string() : genres[static_cast<size_t>(choice - 1)];
                if (m_x.Filter) m_x.Filter("Genre", C(m_sGenre), m_bShowAll);
                RebuildItems();
                ResetListPlace();
                RepaintList();
                if (f->m_pMenuWnd) RepaintNow(f->m_pMenuWnd.get());
            }
            return true;
        }
        if (IEquals(cmd, "_mdl_next_") || IEquals(cmd, "_mdl_prev_")) {
            // At either end of the list no row is found; the current item then stays put and the
            // library receives the command.
            const int next = m_nCurItem + (IEquals(cmd, "_mdl_next_") ? 1 : -1);
            CGenItem* item = ItemAtRow(next);
            if (!item) return module();
            m_nCurItem = next;
            // Marks belong to the item being left and must not be queued with the next one.
            if (m_x.ClearSelected) m_x.ClearSelected();
            if (f) {
                auto* rec = new CGenDataRec();
                rec->m_pOwner = this;
                rec->m_nNumber = item->rec->m_nNumber;
                f->SetSelectedRecord(rec);
                // The list window follows the item: it is created if needed and moved into the
                // view's main panel when there are files to show, and removed when there are none.
                if (!item->files.empty()) {
                    if (!f->m_pViewList || !f->m_pViewList->exists()) f->NewListWindow(this, f->m_nViewId, nullptr);
                    if (_CViewPanel* view = f->GetCurrentView())
                        if (_CBasicPanelStyle* lp = ItemAt(view->m_mainPanels, view->m_nMainPanel);
                            lp && f->m_pViewList && f->m_pViewList->exists()) {
                            f->m_pViewList->move(lp->m_rcItem, false);
                            f->m_pViewList->show(plat::SW_SHOW);
                        }
                    ResetListPlace();
                    RepaintList();
                } else {
                    f->DeleteListWindow();
                }
            }
            return true;
        }
        return module();
    } catch (const std::exception&) {
        return module();
    }
}

// --- events -------------------------------------------------------------------------------

void CGenModuleProvider::FireEvent(int event, _CDataRec* rec) {
    // The caller's mode is replaced by the one m_bFileMode stands for before the event runs. For
    // event 206 the given record is also filled from the current item, so the parameters below
    // describe that item.
    m_nMode = m_bFileMode ? 1 : 0;
    if (auto* item = dynamic_cast<CGenDataRec*>(rec); item && event == 206)
        if (CGenItem* cur = CurrentItem()) {
            item->m_pOwner = this;
            item->m_nNumber = cur->rec->m_nNumber;
            item->m_sText1 = cur->rec->m_sText1;
            item->m_sText2 = cur->rec->m_sText2;
        }
    FireEvent(event, rec, 0, 0, 0);
}

// True means that at least one action reported success, which OnKey and OnCommand use to skip
// their own handling. An event that is not configured for this module gives false.
bool CGenModuleProvider::FireEvent(int event, _CDataRec* rec, int fileIndex, int64_t length, int64_t position) {
    CMainFrame* f = Frame();
    if (!f) return false;
    // 1.
    CModuleEventRec* module = f->m_events.FindModule(CCatModule::modGeneral, m_sModuleId);
    CModuleEvent* e = module ? module->FindEvent(event) : nullptr;
    if (!e) return false;
    auto* item = dynamic_cast<CGenDataRec*>(rec);
    const int real = item ? item->m_nNumber : (CurrentItem() ? CurrentItem()->rec->m_nNumber : -1);
    // 2.
    std::vector<std::string> files;
    // Marks count only in queue mode. If none is found, the list falls back to the single file to
    // play, so the internal player still gets it.
    if (m_bQueueMode && real >= 0 && m_x.IsFileSelected)
        for (int i = 0; i < FilesCount(real); ++i) {
            const std::string file = ItemFile(real, i);
            if (m_x.IsFileSelected(C(file))) files.push_back(file);
        }
    const std::string playFile = item && !item->m_sText1.empty() ? item->m_sText1 : ItemFile(real, fileIndex);
    if (files.empty() && !playFile.empty()) files.push_back(playFile);
    // 3.
    auto text = [&](const char* templ) {
        if (!item) return std::string();
        return item->FormatText(templ, 0);
    };
    const std::string info = item ? item->m_sText2 : std::string();
    std::vector<CParamValue> params;
    // Each configured parameter name selects a value, and empty values are not passed on. A name
    // starting with "tag:" reaches any field of the library: "tag:Director" is looked up as
    // "[%Director%]".
    for (const auto& p : module->m_arParams) {
        const std::string& n = p->m_sName;
        std::string v;
        if (n == "movieName") v = text("[%Title%]");
        else if (n == "movieDesc") v = text("[%Overview%]");
        else if (n == "movieYear") v = text("[%ProductionYear%]");
        else if (n == "movieYear2") v = text("[%Released%]");
        else if (n == "movieLength") v = text("[%RunningTime%]");
        else if (n == "movieRating") v = text("[%Rating%]");
        else if (n == "movieGenre") v = text("[%Genre%]");
        else if (n == "moviePart") v = plat::strprintf("%d", fileIndex);
        else if (n.rfind("tag:", 0) == 0) v = text(("[%" + n.substr(4) + "%]").c_str());
        else if (n == "xmlInfo") v = info;
        else if (n == "playFile") v = playFile;
        else if (n == "playLength") v = plat::strprintf("%lld", static_cast<long long>(length));
        else if (n == "playPosition") v = plat::strprintf("%lld", static_cast<long long>(position));
        else {
            // These names count from 1, the indexes from 0: playFile1 is the item's file 0 and
            // selFile2 the second entry of the queued files. moviePart, in contrast, passes the
            // index from 0 unchanged.
            for (int i = 1; i <= 10; ++i) {
                if (n == plat::strprintf("playFile%d", i)) v = ItemFile(real, i - 1);
                if (n == plat::strprintf("selFile%d", i) && static_cast<size_t>(i) <= files.size())
                    v = files[static_cast<size_t>(i - 1)];
            }
        }
        if (!v.empty()) params.push_back({n, v, p->m_nType});
    }
    // 4.
    const bool hasInfo = std::any_of(module->m_arParams.begin(), module->m_arParams.end(),
                                     [](const auto& p) { return p->m_sName == "xmlInfo"; });
    // The information is passed even when the module did not ask for it. The parameter is added to
    // the module's own list, so this happens once; later events find it in the loop above. It is
    // added after that loop because growing the vector would break the iteration.
    if (!hasInfo) {
        auto p = std::make_unique<CModuleParam>();
        p->m_sName = "xmlInfo";
        p->m_nType = ptString;
        module->m_arParams.push_back(std::move(p));
        if (!info.empty()) params.push_back({"xmlInfo", info, ptString});
    }
    // 5.
    LogEvent(f->m_sDataFolder, *e, params);
    bool ran = false;
    // Actions and their types are parallel lists; the loop ends with the shorter one, so an action
    // without a type is not run.
    for (size_t i = 0; i < e->m_arActions.size() && i < e->m_arActionTypes.size(); ++i) {
        const CEventActionType kind = e->m_arActionTypes[i];
        const CEventAction& action = *e->m_arActions[i];
        const bool done = m_runAction ? m_runAction(kind, action, params, files)
                                      : RunDefaultAction(e->m_sName, kind, action, params, files);
        // The action has already run by this point, so an earlier success does not stop the later
        // ones; the results are only combined.
        ran = ran || done;
    }
    return ran;
}

bool CGenModuleProvider::RunDefaultAction(const std::string& eventName, CEventActionType kind,
                                          const CEventAction& a, const std::vector<CParamValue>& params,
                                          const std::vector<std::string>& files) {
    CMainFrame* f = Frame();
    if (!f) return false;
    // The type and the record are stored separately, so each case checks by cast that they fit,
    // and a mismatch counts as not run. The internal player alone receives the list of queued
    // files; the others work from the parameters.
    switch (kind) {
    case ActionGirder:
        if (auto* r = dynamic_cast<const CGirderActionRec*>(&a)) return f->SendGirderEvent(eventName, *r, params);
        return false;
    case ActionProgram:
        if (auto* p = dynamic_cast<const CEventActionRec*>(&a)) return f->RunExternalPlayer(*p, params);
        return false;
    case ActionDll:
        if (auto* r = dynamic_cast<const CDllActionRec*>(&a)) return f->RunModuleAction(*r, params);
        return false;
    case ActionInternalPlayer:
        if (auto* p = dynamic_cast<const CPlayerActionRec*>(&a)) return f->PlayFiles(*p, params, files);
        return false;
    case ActionAssociatedPlayer:
        if (auto* r = dynamic_cast<const CExternalActionRec*>(&a)) return f->OpenWithShell(*r, params);
        return false;
    case ActionControlDevice:
        if (auto* d = dynamic_cast<const CDeviceActionRec*>(&a)) return f->SendDeviceCommand(*d, params);
        return false;
    case ActionPluginEvent:
        if (auto* r = dynamic_cast<const CPluginActionRec*>(&a)) return f->CallModuleEvent(*r, params);
        return false;
    default:
        // System commands are not run for a module's events.
        return false;
    }
}

// The plain result is the client area less a twelfth at each side and an eighth at top and bottom:
// 1200 by 800 gives 100, 100, 1100, 700. For type 1 with a valid video size, the same margins are
// carried over to the video's own pixels, and the scale may differ from 1/1.
plat::Rect CGenModuleProvider::DetailsRect(const plat::Rect& client, int type, const CVideoInfo& v, int& scaleNum,
                                           int& scaleDen) {
    scaleNum = scaleDen = 1;
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    const int W = R - L, H = B - T;
    plat::Rect rc{L + W / 12, T + H / 8, R - W / 12, B - H / 8};
    if (type != 1 || W <= 0 || H <= 0 || v.dstW <= 0 || v.dstH <= 0) return rc;
    // The margin is first cut to a whole percentage, then applied to the picture. With a client
    // height and dstH of 800, 100 * 100 / 800 gives 12, so top is 96 and not 100; bottom becomes
    // 800 - 96 = 704.
    int top = (rc.top - T) * 100 / H * v.dstH / 100;
    int bottom = v.dstH + (rc.bottom - B) * 100 / H * v.dstH / 100;
    // A negative position means the picture sticks out of the window. Twice that amount is taken
    // off, for both edges of a centred picture: a height of 900 at -50 loses 100, which leaves the
    // visible 800.
    if (v.dstY < 0) bottom += 2 * v.dstY;
    int right = v.dstW + v.dstW * ((rc.right - R) * 100 / W) / 100;
    if (v.dstX < 0) right += 2 * v.dstX;
    int left = v.dstW * ((rc.left - L) * 100 / W) / 100;
    // If the source is narrower than its display, the rectangle shrinks with it. For 96 to 1104
    // shown at 1200 from a source of 600, left becomes 48 and right 48 + 1008 * 600 / 1200 = 552.
    if (v.srcW < v.dstW) {
        const int l2 = left * v.srcW / v.dstW;
        right = l2 + (right - left) * v.srcW / v.dstW;
        left = l2;
    }
    if (v.srcH < v.dstH) {
        const int t2 = top * v.srcH / v.dstH;
        bottom = t2 + (bottom - top) * v.srcH / v.dstH;
        top = t2;
    } else {
        // For a source at least as tall as its display, the rectangle stays at display size and
        // the ratio is handed to the window: 800 shown from 1600 gives 800/1600. srcH is at least
        // dstH here, so the divisor cannot be zero.
        scaleNum = v.dstH;
        scaleDen = v.srcH;
    }
    return plat::Rect{left, top, right, bottom};
}

// --- the details window over the player ---------------------------------------------------

namespace {

// The provider's composer: the details window's picture goes over the video through the
// player component, scaled from the player window to the video's own pixels.
class CGenOsdComposer : public CDrawListRoad {
public:
    // Bases are built before members, so CDrawListRoad receives m_list before that is constructed;
    // its constructor may keep hold of the list but not use it.
    explicit CGenOsdComposer(CMainFrame* frame) : CDrawListRoad(m_list, "", 1), m_list(frame) {}
    CTVBitmapDrawList m_list;
};

}  // namespace

void CGenModuleProvider::CloseDetails() {
    if (!m_pDetails) return;
    // The window goes before the record, because it was given a plain pointer to m_pDetailsRec and
    // does not own it.
    CDetails::Close(m_pDetails);
    m_pDetailsRec.reset();
}

// Takes at least seven integers: six describe the video and the seventh is the player window's
// handle. It returns 1 once the window is up and 0 otherwise. An open details window is closed
// before the arguments are checked, so a failed call leaves none open.
int CGenModuleProvider::ShowDetails(int type, const int32_t* info) {
    // 1.
    CloseDetails();
    CMainFrame* f = Frame();
    if (!info || !f) return 0;
    const CVideoInfo v{info[0], info[1], info[2], info[3], info[4], info[5]};
    const plat::WindowHandle playerHandle = static_cast<plat::WindowHandle>(info[6]);
    // 2.-3. The player window's client area (the frame's when the window is not ours).
    plat::Window* player = plat::Window::fromHandle(playerHandle);
    if (!player || !player->exists()) player = f->exists() ? static_cast<plat::Window*>(f) : nullptr;
    if (!player) return 0;
    const plat::Rect client = player->clientRect();
    int scaleNum = 1, scaleDen = 1;
    const plat::Rect rc = DetailsRect(client, type, v, scaleNum, scaleDen);
    // 4.
    // The module's files view (its own name when the menu entry gives one).
    _CViewPanel* view = m_sSecDesignView.empty() ? nullptr : f->FindView(m_sSecDesignView);
    if (!view) view = f->FindView("_mdl_files_");
    if (!view) {
        f->LogMessage("Module details: the design has no view \"_mdl_files_\"");
        return 0;
    }
    // The view laid out at the window's size; its details panel fills the window when the
    // view's layout does not place it.
    view->m_rcItem = {0, 0, rc.width(), rc.height()};
    f->LayoutView(view);
    if (_CBasicPanelStyle* panel = ItemAt(view->m_details, 0); panel && !panel->IsVisible()) {
        panel->m_bVisible = 1;
        panel->m_rcCell = panel->m_rcItem = view->m_rcItem;
    }
    auto wnd = std::make_unique<CDetails>(f, 0, view);
    if (type == 1) {
        // The composer is made once and kept for later calls, but its target and video sizes are
        // set anew each time, since the player or the picture may have changed.
        if (!m_pOsd) m_pOsd = std::make_unique<CGenOsdComposer>(f);
        // The cast is unchecked and relies on m_pOsd holding nothing but the class created on the
        // line before.
        auto& list = static_cast<CGenOsdComposer&>(*m_pOsd).m_list;
        list.m_hTarget = player->handle();
        list.m_nMode = 0;
        list.m_nNativeWidth = v.srcW;
        list.m_nNativeHeight = v.srcH;
        // The rectangle wants edges, so the sizes are added to the position.
        list.m_rcVideo = {v.dstX, v.dstY, v.dstX + v.dstW, v.dstY + v.dstH};
        wnd->m_pComposer = m_pOsd.get();
        wnd->m_nScaleNum = scaleNum;
        wnd->m_nScaleDen = scaleDen;
    }
    const plat::Point origin = player->clientToScreen({0, 0});
    // The rectangle so far is relative to the player's client area, while a popup window is placed
    // in screen coordinates.
    const plat::Rect screen = rc.offset(origin.x, origin.y);
    const uint32_t ex = plat::WS_EX_TOPMOST | (type == 1 ? plat::WS_EX_LAYERED : 0u);
    if (!wnd->CreateEx(ex, "NDXModuleDetails", {}, plat::WS_POPUP, screen, player, 0, std::nullopt)) return 0;
    // Black is the transparent colour of the layered window, so black areas let what lies behind
    // show through.
    if (type == 1) wnd->setLayeredAttributes(plat::rgb(0, 0, 0), 255, plat::LWA_COLORKEY);
    wnd->move(screen, false);
    // The member takes over the window only after it was created; on failure above, the local
    // pointer destroys it and m_pDetails stays empty.
    m_pDetails = std::move(wnd);
    // The window keeps its own copy of the selection: the frame replaces and deletes its
    // selection while the window may still be open.
    m_pDetailsRec.reset();
    // If the frame's selection is missing or of another kind, no copy is made and the window is
    // given a null record.
    if (auto* sel = dynamic_cast<CGenDataRec*>(f->m_pSelRecord.get())) m_pDetailsRec = std::make_unique<CGenDataRec>(*sel);
    m_pDetails->SetRecord(m_pDetailsRec.get(), false);
    m_pDetails->ShowOnTop();
    return 1;
}
