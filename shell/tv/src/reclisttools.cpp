// The recorded-TV list's commands and tools: the catalogue, filter value and genre menus, the
// title search and password keyboards, the "@Recorded TV Tools" menu with deleting a
// recording, editing its title, copying it into a movie catalogue, the catalogue password and
// the folder the current tuner records into.
//
// Menus, questions and the copy run modally on the user-interface thread; the keyboards are
// modeless and hand their text to the provider's OnSearch.
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "shelltv/guidefilter.h"
#include "shelltv/reclist.h"
#include "shelltv/reclisttools.h"
#include "skin/genprogress.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"
#include "tv/TunerSettings.h"

namespace reclist {

namespace {

// One line of a menu: id and text (translated by the menu when it begins with "@").
using MenuLines = std::vector<std::pair<int, std::string>>;

// A popup menu in the design's "popMenu" look over the list window (the frame without one),
// modal: the chosen line's id, -1 when cancelled or empty. preselected: the line's index.
int RunMenu(CMainFrame& f, const char* title, const MenuLines& lines, int preselected, bool fitHeight,
            bool keyStrip, int minWidth = 0) {
    // An empty list returns before a window is made. The clamp below also needs at least one line,
    // because with none its upper bound would be -1, under its lower bound of 0.
    if (lines.empty()) return -1;
    const plat::WindowHandle owner = f.m_pListWnd && f.m_pListWnd->exists() ? f.m_pListWnd->handle() : f.handle();
    CPopMenu menu(owner, f.FindPanelStyle("popMenu"), fitHeight, title, keyStrip);
    menu.m_nMinWidth = minWidth;
    for (const auto& [id, text] : lines) menu.AddItem(id, text);
    menu.SetSelected(std::clamp(preselected, 0, static_cast<int>(lines.size()) - 1));
    return f.RunPopMenu(menu);
}

// The folder chosen in "@Save Base" among the ";"-separated folders of path; empty when
// cancelled.
std::string ChooseSaveBase(CMainFrame& f, const std::vector<std::string>& folders) {
    // The ids are positions in folders, so the answer indexes the list directly: the second of two
    // folders has id 1 and returns folders[1]. The menu shows the text FreeSpaceText makes, but
    // the plain folder is returned. A cancelled menu gives -1, which fails the range test below.
    MenuLines lines;
    for (size_t i = 0; i < folders.size(); ++i) lines.emplace_back(static_cast<int>(i), FreeSpaceText(folders[i]));
    const int chosen = RunMenu(f, "@Save Base", lines, 0, true, false, 450);
    return chosen >= 0 && static_cast<size_t>(chosen) < folders.size() ? folders[static_cast<size_t>(chosen)]
                                                                        : std::string();
}

// The progress popup of a big copy, or the frame's wait popup for a small one.
class CopyPopup {
public:
    // m_pProgress also records which popup was opened. While it is null the frame's wait popup is
    // up, and BeginFile and BeforeChunk do nothing.
    CopyPopup(CMainFrame& f, bool big, int files) : m_frame(f) {
        if (big) {
            m_pProgress = std::make_unique<CGenProgress>("Copying to Movies...");
            m_pProgress->m_nTotal = files;
            m_pProgress->Open(f.handle());
        } else {
            f.OpenWait("Moving Files...", false);
        }
    }
    // Closes the same popup the constructor opened, so the popup lasts exactly as long as the
    // scope that holds this object.
    ~CopyPopup() {
        if (m_pProgress) m_pProgress->DestroyWindow();
        else m_frame.CloseWait();
    }
    CopyPopup(const CopyPopup&) = delete;
    CopyPopup& operator=(const CopyPopup&) = delete;

    // File k + 1 begins.
    void BeginFile(int k) {
        if (!m_pProgress) return;
        m_pProgress->m_nCurrent = k + 1;
        m_pProgress->m_nPartTotal = 100;
        m_pProgress->m_nPartDone = 0;
        m_pProgress->Repaint();
    }
    // Before every hundredth chunk: the popup's input served, the stop question when the user
    // asked for it, the bar moved. False: the user stopped the copy.
    bool BeforeChunk(int64_t chunk, int64_t mib) {
        // The wait popup offers no way to stop, so a small copy always goes on.
        if (!m_pProgress) return true;
        // Above 65000 chunks both the total and the position are divided by 1000, which keeps
        // their ratio: chunk 35000 of 70000 becomes 35 of 70.
        const int64_t div = mib > 65000 ? 1000 : 1;
        m_pProgress->Step();
        if (m_pProgress->m_bCancelled) {
            // Key presses still waiting in the queue are dropped first, so that one meant for the
            // progress popup cannot answer the question.
            plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
            if (m_frame.PopMessage("@Do you want stop copying ?", 4) == 1) return false;
            // The user chose to go on. Without this reset the question would come back at the next
            // call.
            m_pProgress->m_bCancelled = false;
        }
        m_pProgress->m_nPartTotal = static_cast<int>(mib / div);
        // The position is at least 1: chunk 0 shows as 1, and so does chunk 500 when the divisor
        // is 1000.
        m_pProgress->m_nPartDone = static_cast<int>(std::max<int64_t>(1, chunk / div));
        m_pProgress->Repaint();
        if (m_pProgress->exists()) m_pProgress->setFocus();
        return true;
    }

private:
    CMainFrame& m_frame;
    std::unique_ptr<CGenProgress> m_pProgress;
};

}  // namespace

// Asks for the target, makes the movie folder, copies the files and then writes the information
// file. A return before the folder exists gives a report with an empty target and no copies. Once
// target is set, the function runs to its end, so callers must look at stopped and failed as well
// as target.
CopyReport CopyRecordingToMovies(CMainFrame& f, const std::string& path, const CProgData& prog,
                                 const std::string& recordingFolder) {
    CopyReport report;
    // 1. The target catalogue among every movie catalogue, then its folder.
    std::vector<const CCatRec*> catalogs;
    // The ids count through all movie modules as positions in catalogs. If the first module has
    // two catalogues, the first one of the next module gets id 2. catalogs holds pointers into the
    // frame's modules, so the chosen path is copied out below instead of being kept by reference.
    MenuLines lines;
    for (const auto& module : f.m_catalogs)
        if (module && module->m_nModule == CCatModule::modVideos)
            for (const CCatRec& c : module->m_arCatalogs) {
                lines.emplace_back(static_cast<int>(catalogs.size()), c.m_sName);
                catalogs.push_back(&c);
            }
    const int chosen = RunMenu(f, "@Copy To Catalog", lines, 0, true, false);
    if (chosen < 0 || static_cast<size_t>(chosen) >= catalogs.size()) return report;
    std::string root = catalogs[static_cast<size_t>(chosen)]->m_sPath;
    // A catalogue with several folders needs a second question; a single folder is used without
    // asking. Cancelling the question ends the copy before anything is created.
    if (root.find(';') != std::string::npos) {
        root = ChooseSaveBase(f, PathFolders(root));
        if (root.empty()) return report;
    }

    // 2, 3. The movie folder (the root itself when the name cleans away) and the target.
    const std::string name = MovieFolderName(path, recordingFolder, prog.m_sProgName);
    const std::string movieFolder = name.empty() ? root : plat::joinPath(root, name);
    // A failed creation is accepted when the folder is already there, so a recording can be copied
    // into a movie folder that exists.
    if (!plat::makeFolders(movieFolder) && !plat::folderExists(movieFolder)) {
        f.PopMessage("@Failed to Create the Directory", 0);
        return report;
    }
    report.target = plat::joinPath(movieFolder, plat::fileName(path));

    // 4. The recording and its capture picture.
    plat::WaitCursor wait;
    // The recording must stay first, since the copy loop takes a write failure at index 0 as the
    // loss of the movie itself.
    std::vector<std::string> sources = {path};
    const std::string picture = RecordingBase(path) + ".bmp";
    if (plat::fileExists(picture)) {
        // The frame lets go of its cached image of the picture before the file is copied.
        f.ReleaseCachedImage(picture);
        sources.push_back(picture);
    }
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (const std::string& s : sources) {
        // A negative size counts as 0, so it cannot lower the total that decides between the two
        // popups.
        sizes.push_back(std::max<int64_t>(0, plat::fileSize(s)));
        total += sizes.back();
    }

    // 5-7. The copy under its popup.
    report.bigCopy = total > kCopyChunk;
    // Set only when writing the recording itself failed. A failure on the picture sets
    // report.failed but still lets the movie information file be written.
    bool targetLost = false;
    {
        // The popup belongs to this block, so it is closed before the failure message further down
        // appears.
        CopyPopup popup(f, report.bigCopy, static_cast<int>(sources.size()));
        // A stop or a write failure ends the loop, and files copied before it stay listed in
        // report.copied. If the recording is stopped, its picture is not tried.
        for (size_t k = 0; k < sources.size() && !report.stopped && !report.failed; ++k) {
            const std::string& source = sources[k];
            if (!plat::fileExists(source)) continue;
            popup.BeginFile(static_cast<int>(k));
            const std::string target = plat::joinPath(movieFolder, plat::fileName(source));
            // Declining skips this one file only, and the loop goes on with the next. The question
            // is asked for the recording and the picture separately.
            if (plat::fileExists(target) &&
                f.PopMessage(plat::strprintf("'%s' already exists\r\nDo you want to copy anyway?",
                                             plat::fileName(target).c_str()),
                             4) != 1)
                continue;
            // The number of whole chunks, used as the total of the bar. A file of two and a half
            // chunks gives 2, and one smaller than a chunk gives 1, so the total is never 0.
            const int64_t mib = std::max<int64_t>(1, sizes[k] / kCopyChunk);
            switch (CopyInChunks(source, target, [&](int64_t chunk) { return popup.BeforeChunk(chunk, mib); })) {
            case CopyEnd::Copied:
            case CopyEnd::SameFile: report.copied.push_back(target); break;
            case CopyEnd::Stopped: report.stopped = true; break;
            case CopyEnd::NotOpened: break;
            case CopyEnd::WriteFailed:
                report.failed = true;
                targetLost = k == 0;
                break;
            }
        }
    }

    // 8. The movie information file; a recording whose copy failed gets none (nor keeps one
    // of an earlier copy).
    const std::string infoPath = DvdInfoPathFor(report.target);
    // The path may be empty, in which case nothing is removed or written. infoFile is filled only
    // after WriteDvdInfo succeeded, so a path in the report stands for a file that was written.
    if (targetLost) {
        if (!infoPath.empty()) plat::removeFile(infoPath);
    } else if (!infoPath.empty() && WriteDvdInfo(infoPath, MovieInfo(prog))) {
        report.infoFile = infoPath;
    }
    if (report.failed) {
        f.LogMessage("Copy to movies: writing into " + movieFolder + " failed");
        f.PopMessage("@Failed to Copy the Recording", 0);
    }
    return report;
}

}  // namespace reclist

// --- the provider's commands -------------------------------------------------------------------

namespace {

// Named once because GatherFilterValues compares with it and ChooseGenre both gathers by it and
// switches the filter type to it.
constexpr std::string_view kGenreFilter = "_reclist_flt_genre_";

// The tools menu's lines.
enum : int { kDelete = 1, kEditTitle = 2, kCopyToMovies = 3, kSetPassword = 24, kSetRecordingPath = 25 };

// The frame's recorded-TV catalogue module; null when it has none.
const CCatModule* RecordedTVModule(const CMainFrame& f) {
    // The first matching module wins, and null entries in the list are passed over.
    for (const auto& m : f.m_catalogs)
        if (m && m->m_nModule == CCatModule::modRecordedTV) return m.get();
    return nullptr;
}

}  // namespace

// Commands are compared in lower case, so their spelling in a design may vary. An exception from
// any of them, such as the one AccessibleCategories throws, ends here: it is logged with the
// command as it was given, and the result is false.
bool CRecListDataProvider::OnCommand(std::string_view sCommand, int) {
    try {
        const std::string cmd = plat::toLower(sCommand);
        if (cmd == "_reclist_catalog_") return ChooseCatalog();
        if (cmd == "_reclist_tools_") return ShowTools();
        if (cmd == "_reclist_filter_val_") {
            ChooseFilterValue();
            return false;
        }
        if (cmd == "_reclist_genre_") {
            ChooseGenre();
            return false;
        }
        if (cmd == "_reclist_search_") {
            m_bSearchMode = true;
            // A password entry may have left its mode on, and the text typed now has to be taken
            // as a search.
            m_bPasswordMode = false;
            OpenKeyboard(nullptr, {}, 0, false);
            return false;
        }
        if (cmd == "_reclist_delete_") {
            // The question is asked here, since the second argument is false. The result is
            // dropped: the command returns true even when the user declines.
            DeleteRecording(CursorIndex(), false);
            return true;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = Frame()) f->LogMessage(std::string("Recorded TV command ") + std::string(sCommand) + ": " + e.what());
    }
    return false;
}

// The row the commands act on. A row or column of -1 means there is no cursor, and then the stored
// index is not used.
int CRecListDataProvider::CursorIndex() const {
    CMainFrame* f = Frame();
    const CViewListWnd* w = f ? f->m_pViewList.get() : nullptr;
    if (!w || w->m_nCursorRow == -1 || w->m_nCursorCol == -1) return -1;
    return w->m_nCurIndex;
}

// Pairs each category with its catalogue in the recorded-TV module and leaves out protected
// catalogues whose password differs from the one held in m_sPassword. The id is the catalogue
// index plus one, so catalogue 0 has id 1 and callers can treat any answer of 0 or less as no
// choice.
std::vector<std::pair<int, std::string>> CRecListDataProvider::AccessibleCategories() const {
    CMainFrame* f = Frame();
    std::vector<std::pair<int, std::string>> lines;
    if (!f) return lines;
    for (const CTVCat& c : m_arCategories)
        for (const auto& module : f->m_catalogs) {
            if (!module || module->m_nModule != CCatModule::modRecordedTV) continue;
            // A negative index would turn into a huge number in the cast below. The exception
            // passes through the calling menu method, which therefore opens no menu, and is logged
            // by OnCommand.
            if (c.m_nCatalog < 0) throw std::invalid_argument("the category " + c.m_sName + " names no catalogue");
            // With three catalogues the valid indices are 0 to 2, so a category that names 3 is
            // left out without an error.
            if (static_cast<size_t>(c.m_nCatalog) >= module->m_arCatalogs.size()) continue;
            const CCatRec& cat = module->m_arCatalogs[static_cast<size_t>(c.m_nCatalog)];
            if (cat.m_bProtected && cat.m_sPassword != m_sPassword) continue;
            lines.emplace_back(c.m_nCatalog + 1, c.m_sName);
        }
    return lines;
}

// Returns true when there is nothing to choose from, and false once the menu has been shown,
// whether or not a line was picked.
bool CRecListDataProvider::ChooseCatalog() {
    CMainFrame* f = Frame();
    if (!f || m_arCategories.empty()) return true;
    const auto lines = AccessibleCategories();
    if (lines.empty()) return true;
    int pre = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].first == m_nCatalog + 1) pre = static_cast<int>(i);
    const int chosen = reclist::RunMenu(*f, "@Catalog", lines, pre, true, false);
    if (chosen <= 0) return false;
    // The id is turned back into a catalogue index, and m_nCatalog has to change before InitData
    // loads the list.
    m_nCatalog = chosen - 1;
    InitData();
    return false;
}

// The cursor is read once, before the menu runs, so the chosen tool works on the row the menu was
// opened for. Without a row there is no menu and the result is true.
bool CRecListDataProvider::ShowTools() {
    CMainFrame* f = Frame();
    const int cursor = CursorIndex();
    if (!f || cursor < 0 || m_arShown.empty()) return true;
    std::vector<std::pair<int, std::string>> lines = {
        {kDelete, "@Delete Recording"}, {kEditTitle, "@Edit Recording Title"}, {kCopyToMovies, "@Copy To Movies Catalog"}};
    // The password and path lines need categories, and the path line also needs a TV view with a
    // window, because the path is kept in that view's tuner settings.
    if (!m_arCategories.empty()) {
        lines.emplace_back(kSetPassword, "@Set Catalog Password");
        if (f->m_pTVView && f->m_pTVView->HasWindow()) lines.emplace_back(kSetRecordingPath, "@Set Recording Path");
    }
    switch (reclist::RunMenu(*f, "@Recorded TV Tools", lines, 0, true, false)) {
    case kDelete: DeleteRecording(cursor, false); break;
    case kEditTitle:
        if (const CSelData* rec = ShownAt(cursor)) {
            // With both modes off, the text coming back from the keyboard is neither a search nor
            // a password, which leaves the title edit.
            m_bSearchMode = false;
            m_bPasswordMode = false;
            OpenKeyboard("@Edit Recording Title", rec->m_Prog.m_sProgName, 0, true);
        }
        break;
    case kCopyToMovies: CopyToMovies(cursor); break;
    case kSetPassword:
        // A title search before leaves its mode on: the password must not be taken for a search.
        m_bSearchMode = false;
        m_bPasswordMode = true;
        // The keyboard starts empty instead of showing a password already set. This is the one
        // call that passes mode 1.
        OpenKeyboard("@Set Catalog Password", {}, 1, true);
        break;
    case kSetRecordingPath: ChooseRecordingPath(); break;
    default: break;
    }
    return false;
}

// At most one keyboard is open at a time: an earlier one is destroyed before its replacement is
// made. The new one is held in m_pKeyboard because it is modeless and has to live on after this
// method returns.
void CRecListDataProvider::OpenKeyboard(const char* title, const std::string& text, int mode, bool focusEdit) {
    CMainFrame* f = Frame();
    if (!f) return;
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_shared<CGenSearch>(title, text.empty() ? nullptr : text.c_str(), mode);
    // The keyboard takes its place from the menu window when there is one, otherwise from the
    // frame. Its owner is the frame in both cases.
    plat::Window* over = f->m_pMenuWnd && f->m_pMenuWnd->exists() ? static_cast<plat::Window*>(f->m_pMenuWnd.get())
                                                                   : static_cast<plat::Window*>(f);
    if (!over->exists() || !m_pKeyboard->CreateEx(0, over->windowRect(), f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    // Raises the keyboard to the top while the flags keep its size and position, so the zeros are
    // ignored.
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    if (focusEdit && m_pKeyboard->m_edit.exists()) m_pKeyboard->m_edit.setFocus();
}

// Offers the same categories as the catalogue menu, so a protected catalogue has to be unlocked
// before it can receive recordings. A cancel in either menu leaves the settings as they were,
// because the assignment and Save come last.
void CRecListDataProvider::ChooseRecordingPath() {
    CMainFrame* f = Frame();
    CTunerSettings* settings = f && f->m_pTVView ? f->m_pTVView->m_pSettings : nullptr;
    if (!settings) return;
    const auto lines = AccessibleCategories();
    const std::string& current = settings->m_sRecordedPath;
    int pre = 0;
    // Preselects the line whose category path contains the current recording folder; if several
    // do, the last one wins. An empty current folder is ruled out because an empty string is found
    // in every path and would match them all.
    for (size_t i = 0; i < lines.size(); ++i) {
        const int catalog = lines[i].first - 1;
        for (const CTVCat& c : m_arCategories)
            if (c.m_nCatalog == catalog && !current.empty() && c.m_sPath.find(current) != std::string::npos)
                pre = static_cast<int>(i);
    }
    const int chosen = reclist::RunMenu(*f, "@Recording Path", lines, pre, false, true);
    if (chosen <= 0) return;
    const CTVCat* cat = nullptr;
    // Leads from the id back to the category: id 3 means catalogue 2. The first category with that
    // catalogue is taken.
    for (const CTVCat& c : m_arCategories)
        if (c.m_nCatalog == chosen - 1) {
            cat = &c;
            break;
        }
    if (!cat) return;
    std::string folder = cat->m_sPath;
    if (folder.find(';') != std::string::npos) {
        folder = reclist::ChooseSaveBase(*f, reclist::PathFolders(folder));
        if (folder.empty()) return;
    }
    // The setting holds the folder whole, however long.
    settings->m_sRecordedPath = folder;
    settings->Save();
}

// Reads m_arAll and not the shown rows, so the menu offers every value even while a filter hides
// some recordings. InsertSortedUnique merges them: genres News and Drama from one recording and
// Drama from another give Drama, News. A type not listed here gives an empty result.
std::vector<std::string> CRecListDataProvider::GatherFilterValues(std::string_view type) const {
    std::vector<std::string> values, one;
    for (const CSelData& rec : m_arAll) {
        one.clear();
        if (type == kGenreFilter) one = rec.m_Prog.m_arCategories;
        else if (type == "_reclist_flt_rate_") CollectRatings(rec, one);
        else if (type == "_reclist_flt_actor_") CollectActors(rec, one);
        else if (type == "_reclist_flt_director_") CollectDirectors(rec, one);
        else if (type == "_reclist_flt_prodyear_") CollectYears(rec, one);
        for (const std::string& v : one) InsertSortedUnique(values, v);
    }
    return values;
}

void CRecListDataProvider::ChooseFilterValue() {
    CMainFrame* f = Frame();
    if (!f) return;
    const std::vector<std::string> values = GatherFilterValues(m_sFilterType);
    std::vector<std::pair<int, std::string>> lines = {{0, "@All"}};
    int pre = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        lines.emplace_back(static_cast<int>(i) + 1, values[i]);
        // The first match is kept. If the current value no longer occurs in any recording, pre
        // stays 0 and "@All" is selected.
        if (pre == 0 && values[i] == m_sFilterValue) pre = static_cast<int>(i) + 1;
    }
    const int chosen = reclist::RunMenu(*f, m_sFilterName.c_str(), lines, pre, false, true);
    // The comparison is > and not >=, because the ids reach values.size(): with three values, 3 is
    // the last valid answer.
    if (chosen < 0 || static_cast<size_t>(chosen) > values.size()) return;
    m_sFilterValue = chosen == 0 ? std::string() : values[static_cast<size_t>(chosen) - 1];
    ApplyFilter();
    if (CViewListWnd* w = f->m_pViewList.get()) {
        // The filtered list may be shorter than before, so the cursor and the scroll position go
        // back to the top instead of pointing past its end.
        w->m_nCurIndex = w->m_nCursorRow = w->m_nCursorCol = w->m_nTopRow = 0;
        if (w->exists()) w->invalidate();
    }
    if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
}

void CRecListDataProvider::ChooseGenre() {
    CMainFrame* f = Frame();
    if (!f) return;
    // The type is given explicitly, since m_sFilterType may currently hold another filter.
    const std::vector<std::string> genres = GatherFilterValues(kGenreFilter);
    std::vector<std::pair<int, std::string>> lines = {{0, "@All"}};
    for (size_t i = 0; i < genres.size(); ++i) lines.emplace_back(static_cast<int>(i) + 1, genres[i]);
    const int chosen = reclist::RunMenu(*f, "@Genre", lines, 0, false, false);
    if (chosen < 0 || static_cast<size_t>(chosen) > genres.size()) return;
    // The chosen genre becomes the genre filter's value ("@All": none), as the filter value
    // menu does for the genre filter.
    if (m_sFilterType != kGenreFilter) ChangePickList("_reclist_flt_type_", kGenreFilter);
    // Assigned after the type switch, so the chosen genre stands whatever ChangePickList does to
    // the value.
    m_sFilterValue = chosen == 0 ? std::string() : genres[static_cast<size_t>(chosen) - 1];
    ApplyFilter();
    if (f->m_pViewList) f->m_pViewList->ResetView();
    if (f->m_pMenuWnd && f->m_pMenuWnd->exists()) f->m_pMenuWnd->invalidate();
}

// Returns the folders of the chosen catalogue, which DeleteRecording hands to RemoveEmptiedFolder.
// When the catalogue has no name, its index is out of range or its path is empty, the single
// recording folder is used instead, and without that the result is empty.
std::vector<std::string> CRecListDataProvider::ScannedRoots() const {
    CMainFrame* f = Frame();
    if (f && !m_sCatalogName.empty() && m_nCatalog >= 0)
        if (const CCatModule* m = RecordedTVModule(*f); m && static_cast<size_t>(m_nCatalog) < m->m_arCatalogs.size()) {
            const std::string& path = m->m_arCatalogs[static_cast<size_t>(m_nCatalog)].m_sPath;
            if (!path.empty()) return reclist::PathFolders(path);
        }
    if (!m_sRecordingFolder.empty()) return {m_sRecordingFolder};
    return {};
}

// nIndex counts the shown rows. The result is true once the deletion has been carried out, and
// false when there is no such row, the user declines or an action takes the event over.
// bNoQuestion skips the question but not the event.
bool CRecListDataProvider::DeleteRecording(int nIndex, bool bNoQuestion) {
    CMainFrame* f = Frame();
    if (!f || nIndex == -1 || m_arShown.empty()) return false;
    const CSelData* shown = ShownAt(nIndex);
    if (!shown) return false;
    if (!bNoQuestion && f->PopMessage("@Are you sure you want to delete this recording ?", 4) != 1) return false;
    // A copy is needed because the lists change below while the path is still in use, and the
    // pointer into them would not survive that.
    const CSelData rec = *shown;
    // Event 105 with the recording; an action that takes it over keeps the recording.
    CTVView& tv = f->TVView();
    const int length = tv.m_nEventPlayLength, position = tv.m_nEventPlayPosition;
    tv.m_nEventPlayLength = tv.m_nEventPlayPosition = 0;
    const bool takenOver = tv.FireTVEvent(105, &rec);
    // Both play values are put back before the result is tested, so they are restored on either
    // outcome.
    tv.m_nEventPlayLength = length;
    tv.m_nEventPlayPosition = position;
    if (takenOver) return false;

    reclist::DeleteRecordingFiles(rec.m_sPath, [f](const std::string& picture) { f->ReleaseCachedImage(picture); });
    // Comes after the files are deleted, since the folder cannot be empty before that.
    reclist::RemoveEmptiedFolder(rec.m_sPath, ScannedRoots());
    // The index of a shown row does not fit the unfiltered list, so the recording is found there
    // by its path. ApplyFilter then renews the shown rows.
    const auto it = std::find_if(m_arAll.begin(), m_arAll.end(), [&](const CSelData& r) { return r.m_sPath == rec.m_sPath; });
    if (it != m_arAll.end()) m_arAll.erase(it);
    ApplyFilter();

    if (CViewListWnd* w = f->m_pViewList.get()) {
        // Needed only when the last row went. With five rows and the cursor on index 4, four
        // remain and the index becomes 3. The cursor steps one column left if it can, otherwise
        // the view scrolls back a row, otherwise the cursor moves up a row.
        if (w->m_nCurIndex > static_cast<int>(m_arShown.size()) - 1) {
            --w->m_nCurIndex;
            if (w->m_nCursorCol >= 1) --w->m_nCursorCol;
            else if (w->m_nTopRow > 0) --w->m_nTopRow;
            else if (w->m_nCursorRow > 0) --w->m_nCursorRow;
            // Deleting the only row would take the index from 0 to -1; it is held at 0.
            w->m_nCurIndex = std::max(0, w->m_nCurIndex);
        }
        if (w->exists()) {
            w->invalidate();
            w->update();
        }
    }
    return true;
}

// Works on a copy of the recording, because the menus and the copy run for a while and the rows
// may be renewed meanwhile. The report is not used, since the copy function shows its own failure
// messages.
void CRecListDataProvider::CopyToMovies(int nIndex) {
    CMainFrame* f = Frame();
    const CSelData* shown = ShownAt(nIndex);
    if (!f || !shown) return;
    const CSelData rec = *shown;
    reclist::CopyRecordingToMovies(*f, rec.m_sPath, rec.m_Prog, m_sRecordingFolder);
}
