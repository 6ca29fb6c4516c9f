// The file browser's navigation, keys, commands, pick lists, bookmarks and view state.
#include <algorithm>
#include <cctype>
#include <exception>

#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "providers/filebrowser.h"
#include "store/events.h"

namespace {

// "row;column;top" of a stack level.
std::string LevelPositions(const CFilesTrackRec& t) {
    // RestoreViewState reads the three numbers back by position, so their order must match there.
    return plat::strprintf("%d;%d;%d", t.m_nCursorRow, t.m_nCursorCol, t.m_nTopRow);
}

// A client 640 wide with cells of 150 holds 4 columns. The result is at least 1, also before the
// list has a cell size, because callers divide by it.
int Columns(const CListMetrics& m) {
    return m.nCellWidth > 0 ? std::max(1, m.nClientWidth / m.nCellWidth) : 1;
}

}  // namespace

// Does one of two things: with no entries it lists the root, otherwise it opens the entry under
// the cursor. OnKey relies on the second, RestoreViewState on the first.
void CFilesDataProvider::InitData() {
    if (m_arEntries.empty()) {
        // A new provider, or a folder that listed nothing: back to the root. The stack is
        // left as it is.
        m_arNames.assign(1, "*");
        m_pView->sCurFolder.clear();
        if (m_pHost) m_pHost->ShowWaitCursor(true);
        ScanFolder({});
        if (m_pHost) m_pHost->ShowWaitCursor(false);
        ApplyFilter();
        // The history record holds the browser's state from its first listing on, so that
        // coming back to a view left at the root finds its kind, filter and sort.
        SaveState();
        if (m_pHost) {
            m_pHost->ResetListView();
            if (m_pHost->HasMainView()) {
                // With nothing to show in the list, the focus goes to the main view so that the
                // keyboard still has a target.
                if (GetDataCount(-1) == 0) m_pHost->FocusMainView();
                m_pHost->RepaintMainView();
            }
        }
    } else {
        // The folder listing's entry under the cursor, also in bookmarks mode.
        CListPos pos;
        if (!m_pHost || !m_pHost->GetListPos(pos) || pos.nCurIndex < 0 ||
            pos.nCurIndex >= static_cast<int>(m_arShown.size()))
            return;
        // OpenFolder takes its path by value, which matters here: the record that owns this string
        // is destroyed during the scan.
        OpenFolder(m_arShown[static_cast<size_t>(pos.nCurIndex)]->m_sPath);
    }
    // Hands the host a blank record, so it does not go on showing details of an entry from the
    // previous listing.
    if (m_pHost) m_pHost->SetSelectedRecord(NewRecord());
}

// Goes one level down: the folder being left and its cursor are pushed on the stack for GoBack,
// then the new folder is listed with the cursor at the top. Needs a host; both callers have made
// sure of one.
void CFilesDataProvider::OpenFolder(std::string path) {
    CListPos pos;
    m_pHost->GetListPos(pos);
    CFilesTrackRec level;
    level.m_nTopRow = pos.nTopRow;
    level.m_nCursorCol = pos.nCursorCol;
    level.m_nCursorRow = pos.nCursorRow;
    level.m_sFolder = m_pView->sCurFolder;
    m_arTrack.push_back(std::move(level));
    m_pHost->SetListPos(CListPos{});
    m_pView->sCurFolder = path;
    // Saved only after the push and the change of folder, since GetViewState reads both.
    SaveState();
    m_pHost->ShowWaitCursor(true);
    ScanFolder(path);
    m_pHost->ShowWaitCursor(false);
    ApplyFilter();
    m_pHost->RepaintList();
    if (m_pHost->HasMainView()) {
        if (GetDataCount(-1) > 0) m_pHost->FocusList();
        else m_pHost->FocusMainView();
        m_pHost->RepaintMainView();
    }
}

// Returns true when the key was used. An exception from any of the actions is caught and reported
// as an unused key.
bool CFilesDataProvider::OnKey(uint32_t nKey, int) {
    try {
        // Letters with Ctrl or Shift held are let through, otherwise Ctrl+Shift+P would never
        // reach its own test further down.
        if (nKey >= 'A' && nKey <= 'Z' && !plat::isKeyDown(plat::VK_CONTROL) && !plat::isKeyDown(plat::VK_SHIFT)) {
            JumpToLetter(static_cast<char>(nKey));
            return true;
        }
        if (nKey == plat::VK_RETURN) {
            CFileDataRec* rec = CursorEntry();
            if (!rec) return false;
            // Enter depends on the entry: a markable one toggles its mark, a program starts, and a
            // folder or drive opens.
            if (IsMarkableKind(rec->m_nType)) {
                rec->m_bSelected = !rec->m_bSelected;
                m_pHost->RepaintList();
            } else if (rec->m_nType == kFileProgram) {
                // A program runs, as the play command starts it.
                RunProgram(*rec);
            } else if (IsFolderKind(rec->m_nType)) {
                if (m_pView->bBookmarks) {
                    // The bookmark itself opens, in the folder listing.
                    const std::string path = rec->m_sPath;
                    // Switched off before OpenFolder, whose ApplyFilter would otherwise rebuild
                    // the bookmark list instead of the folder listing.
                    m_pView->bBookmarks = false;
                    OpenFolder(path);
                    m_pHost->SetSelectedRecord(NewRecord());
                } else {
                    // An entry is under the cursor, so the listing is not empty and InitData takes
                    // its opening branch.
                    InitData();
                }
            }
            return true;
        }
        if (nKey == plat::VK_BACK) return GoBack();
        if (nKey == 'P' && plat::isKeyDown(plat::VK_CONTROL) && plat::isKeyDown(plat::VK_SHIFT)) {
            // Packs the command into bits 16 and up, where OnAppCommand looks for it, so the
            // shortcut and the media key share one path.
            OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(plat::APPCOMMAND_MEDIA_PLAY) << 16, -1);
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

// Moves the cursor to an entry whose title starts with the key and scrolls it into view; without a
// match nothing changes. Pressing the same letter again steps through the matches and wraps
// around.
void CFilesDataProvider::JumpToLetter(char key) {
    std::vector<CFileDataRec*>& list = CurList();
    CListPos pos;
    if (!m_pHost->GetListPos(pos)) return;
    const int count = static_cast<int>(list.size());
    const int cursor = pos.nCurIndex;
    if (cursor < 0 || cursor >= count) return;
    auto firstLetter = [&](int i) {
        const std::string title = list[static_cast<size_t>(i)]->FormatText("[%title%]", i);
        // An empty title gives the null character, which equals no letter key.
        return title.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    };
    int found = -1;
    // When the cursor's letter lies beyond the key, the search starts at the top: with A, B, B, C
    // and the cursor on C, the key B finds index 1.
    if (firstLetter(cursor) > key) {
        for (int i = 0; i < cursor && found < 0; ++i)
            if (firstLetter(i) == key) found = i;
    } else {
        // Otherwise it starts after the cursor: in the same list B moves from index 1 to 2, and
        // from 2 the second loop wraps back to 1.
        for (int i = cursor + 1; i < count && found < 0; ++i)
            if (firstLetter(i) == key) found = i;
        for (int i = 0; i <= cursor && found < 0; ++i)
            if (firstLetter(i) == key) found = i;
    }
    if (found < 0) return;
    const CListMetrics m = m_pHost->GetListMetrics();
    const int columns = Columns(m);
    const int rowsPerPage = m.nRowHeight > 0 ? std::max(1, m.nListHeight / m.nRowHeight) : 1;
    // Turns the index into a grid position: index 10 with 4 columns is row 2, column 2.
    const int row = found / columns;
    pos.nCurIndex = found;
    pos.nCursorCol = found % columns;
    // The cursor row counts from the top visible row, so both change together. With 5 rows per
    // page and the top at 0, row 7 sets the top to 3 and the cursor row to 4, the last visible
    // line.
    if (row < pos.nTopRow) {
        pos.nTopRow = row;
        pos.nCursorRow = 0;
    } else if (row >= pos.nTopRow + rowsPerPage) {
        pos.nTopRow = row - rowsPerPage + 1;
        pos.nCursorRow = rowsPerPage - 1;
    } else {
        pos.nCursorRow = row - pos.nTopRow;
    }
    m_pHost->SetListPos(pos);
    m_pHost->RepaintList();
}

// Returns to the level on top of the stack, with its folder and cursor. In bookmarks mode or with
// an empty stack it returns false and changes nothing.
bool CFilesDataProvider::GoBack() {
    if (m_pView->bBookmarks || m_arTrack.empty()) return false;
    const CFilesTrackRec level = m_arTrack.back();
    m_pView->sCurFolder = level.m_sFolder;
    CListPos pos;
    pos.nTopRow = level.m_nTopRow;
    pos.nCursorRow = level.m_nCursorRow;
    pos.nCursorCol = level.m_nCursorCol;
    // Rebuilds the list index from the grid position: top row 2, cursor row 1 and column 3 with 4
    // columns give (2 + 1) * 4 + 3 = 15. The column count is the current one, not the one from
    // when the level was stored.
    pos.nCurIndex = (level.m_nTopRow + level.m_nCursorRow) * Columns(m_pHost->GetListMetrics()) + level.m_nCursorCol;
    m_pHost->SetListPos(pos);
    ScanFolder(m_pView->sCurFolder);
    ApplyFilter();
    if (GetDataCount(-1) > 0) {
        m_pHost->RepaintList();
        m_pHost->FocusList();
    } else {
        m_pHost->FocusMainView();
    }
    // Popped before SaveState, so the saved stack no longer contains the level that is now the
    // current folder.
    m_arTrack.pop_back();
    SaveState();
    m_pHost->SetSelectedRecord(NewRecord());
    return true;
}

bool CFilesDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    // The command sits in the low 12 bits of the high word; the mask removes the 4 bits above it,
    // which tell the input device.
    const int code = static_cast<int>((static_cast<uint64_t>(lParam) >> 16) & 0xFFF);
    if (code != plat::APPCOMMAND_MEDIA_PLAY) return false;
    OnCommand("_files_play_", -1);
    return true;
}

bool CFilesDataProvider::OnCommand(std::string_view sCommand, int) {
    std::vector<CFileDataRec*>& list = CurList();
    if (sCommand == "_files_play_") return PlayCommand();
    if (sCommand == "_files_clear_selected_") {
        for (CFileDataRec* r : list) r->m_bSelected = false;
        if (m_pHost) m_pHost->RepaintList();
        return true;
    }
    if (sCommand == "_files_select_all_") {
        // The first video, music or photo entry in the list sets the kind, and only entries of
        // that kind are marked, so a mixed folder does not end up with mixed marks. Marks set
        // earlier on other kinds stay.
        int kind = -1;
        for (CFileDataRec* r : list)
            if (r->m_nType >= kFileVideo && r->m_nType <= kFilePhoto) {
                kind = r->m_nType;
                break;
            }
        for (CFileDataRec* r : list)
            if (r->m_nType == kind) r->m_bSelected = true;
        if (m_pHost) m_pHost->RepaintList();
        return true;
    }
    if (sCommand == "_files_import_") ImportCommand();
    return false;
}

// Goes through the host's external player call, with the program's path as the command and an
// empty second argument.
void CFilesDataProvider::RunProgram(const CFileDataRec& rec) {
    CEventActionRec action;
    action.m_sCommand = rec.m_sPath;
    m_pHost->RunExternalPlayer(action, {});
}

// Plays the marked entries in list order or, when none is marked, the one under the cursor if it
// is a media file. A program under the cursor is started instead.
bool CFilesDataProvider::PlayCommand() {
    std::vector<CFileDataRec*>& list = CurList();
    if (list.empty()) return true;
    std::vector<std::string> files;
    std::string playFile;
    for (CFileDataRec* r : list)
        if (r->m_bSelected) {
            files.push_back(r->m_sPath);
            // Overwritten on each round, so with a, b and c marked, playFile ends as c while files
            // holds all three.
            playFile = r->m_sPath;
        }
    if (files.empty()) {
        CFileDataRec* rec = CursorEntry();
        if (!rec) return false;
        if (rec->m_nType >= kFileVideo && rec->m_nType <= kFilePhoto) {
            files.push_back(rec->m_sPath);
            playFile = rec->m_sPath;
        } else if (rec->m_nType == kFileProgram) {
            RunProgram(*rec);
            return true;
        }
    }
    if (!files.empty()) {
        CModuleEventRec module;
        std::vector<CParamValue> params(1);
        params[0].m_sName = "playFile";
        params[0].m_sValue = playFile;
        m_pHost->PlayFiles(module, params, files);
    }
    return false;
}

void CFilesDataProvider::ImportCommand() {
    const int kind = ImportKind();
    // Only video, music and photo, kinds 0 to 2, can be imported; in other views the command does
    // nothing.
    if (kind < 0 || kind > 2) return;
    std::vector<std::string> files;
    for (CFileDataRec* r : CurList())
        if (r->m_bSelected) files.push_back(r->m_sPath);
    if (files.empty()) return;
    // A frame without a library of that kind takes nothing.
    if (m_pHost->ImportFiles(kind, files) && m_pHost->HasMainView()) m_pHost->FocusMainView();
}

// Translates the current state into the id of the matching pick-list entry; an unknown list or
// filter gives an empty id. ChangePickList uses the same ids in the other direction, so the two
// must be changed together.
std::string CFilesDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc == "_files_show_type_") {
        switch (m_nFilter) {
        case 0: return "_files_show_video_";
        case 1: return "_files_show_music_";
        case 2: return "_files_show_photo_";
        case 5: return "_files_show_programs_";
        case -1: return "_files_show_all_";
        default: return {};
        }
    }
    // Names the action on offer, not a state: delete while bookmarks are shown, add otherwise.
    if (sFunc == "_files_book_type_") return m_pView->bBookmarks ? "_files_book_del_" : "_files_book_add_";
    if (sFunc == "_files_browse_type_")
        return m_pView->bBookmarks ? "_files_browse_bookmarks_" : "_files_browse_files_";
    if (sFunc == "_files_sort_type_")
        return m_nSortKey == 0 ? "_files_sort_name_" : m_nSortKey == 1 ? "_files_sort_date_" : "_files_sort_size_";
    if (sFunc == "_files_sort_order_type_") return m_bAscending ? "_files_sort_acc_" : "_files_sort_dec_";
    return {};
}

void CFilesDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc == "_files_sort_type_") {
        m_nSortKey = sID == "_files_sort_name_" ? 0 : sID == "_files_sort_date_" ? 1 : 2;
        Refresh();
    } else if (sFunc == "_files_sort_order_type_") {
        // The order simply flips, whichever id was passed.
        m_bAscending = !m_bAscending;
        Refresh();
    } else if (sFunc == "_files_show_type_") {
        // The filter can be chosen only in the general browser, kind -1. In a view for one media
        // kind it stays as it is, though the list is still refreshed.
        if (ImportKind() == -1) {
            if (sID == "_files_show_video_") m_nFilter = 0;
            else if (sID == "_files_show_music_") m_nFilter = 1;
            else if (sID == "_files_show_photo_") m_nFilter = 2;
            else if (sID == "_files_show_programs_") m_nFilter = 5;
            else if (sID == "_files_show_all_") m_nFilter = -1;
        }
        Refresh();
    } else if (sFunc == "_files_browse_type_") {
        if (sID == "_files_browse_files_") m_pView->bBookmarks = false;
        else if (sID == "_files_browse_bookmarks_") m_pView->bBookmarks = true;
        // Refresh is not used here because the saved view state has no field for bookmarks mode,
        // so there is nothing new to store.
        ApplyFilter();
        if (m_pHost) m_pHost->ResetListView();
    } else if (sFunc == "_files_book_type_") {
        BookmarkCommand();
    }
}

// Applies a changed filter or sort to the records already scanned; the folder is not read again.
void CFilesDataProvider::Refresh() {
    ApplyFilter();
    if (m_pHost) m_pHost->ResetListView();
    SaveState();
}

// Adds the entry under the cursor in the folder listing, or removes the one under it in bookmarks
// mode. An added bookmark shows up once ChangePickList switches the mode and ApplyFilter runs.
void CFilesDataProvider::BookmarkCommand() {
    if (!m_pHost) return;
    CListPos pos;
    if (!m_pHost->GetListPos(pos)) return;
    if (!m_pView->bBookmarks) {
        if (pos.nCurIndex < 0 || pos.nCurIndex >= static_cast<int>(m_arShown.size())) return;
        const CFileDataRec& entry = *m_arShown[static_cast<size_t>(pos.nCurIndex)];
        if (entry.m_nType == kFileFolder) return;
        const bool known = std::any_of(m_arBookmarks.begin(), m_arBookmarks.end(),
                                       [&](const auto& b) { return plat::iequals(b->m_sPath, entry.m_sPath); });
        if (!known) {
            // The bookmark needs a record of its own, since the listed one is destroyed by the
            // next scan. The mark is cleared so that the bookmark does not start out selected.
            auto copy = std::make_unique<CFileDataRec>(entry);
            copy->m_bSelected = false;
            m_arBookmarks.push_back(std::move(copy));
        }
    } else {
        if (pos.nCurIndex < 0 || pos.nCurIndex >= static_cast<int>(m_arShownBookmarks.size())) return;
        CFileDataRec* gone = m_arShownBookmarks[static_cast<size_t>(pos.nCurIndex)];
        // The borrowed pointer leaves the shown list before the owning entry is erased, which
        // destroys the record. The search below finds it because ApplyFilter fills the shown list
        // from m_arBookmarks alone.
        m_arShownBookmarks.erase(m_arShownBookmarks.begin() + pos.nCurIndex);
        m_arBookmarks.erase(std::find_if(m_arBookmarks.begin(), m_arBookmarks.end(),
                                         [&](const auto& b) { return b.get() == gone; }));
        m_pHost->RepaintList();
    }
    SaveFileBookmarks(m_sBookmarksFile, m_arBookmarks);
}

CFilesViewState CFilesDataProvider::GetViewState() const {
    CFilesViewState state;
    for (const CFilesTrackRec& level : m_arTrack) {
        // The test uses the positions because they are never empty, while the root's path is. For
        // the root followed by /a the paths become "|/a" and the positions might be "0;0;0|2;1;0".
        if (!state.sPositions.empty()) {
            state.sPaths += '|';
            state.sPositions += '|';
        }
        state.sPaths += level.m_sFolder;
        state.sPositions += LevelPositions(level);
    }
    state.sCurFolder = m_pView->sCurFolder;
    state.nImportKind = m_pView->nImportKind;
    state.nFilter = m_nFilter;
    // Key and direction share one number: size ascending is 201, name descending is 0.
    state.nSortCode = m_nSortKey * 100 + (m_bAscending ? 1 : 0);
    return state;
}

void CFilesDataProvider::SaveState() {
    // Silent while RestoreViewState runs InitData, which would otherwise overwrite the history
    // record with the state of a fresh root.
    if (m_pHost && !m_bRestoring) m_pHost->SaveViewState(GetViewState());
}

void CFilesDataProvider::RestoreViewState(const CFilesViewState& state) {
    // The state comes from the history; nothing is written back while it is rebuilt.
    m_bRestoring = true;
    InitData();
    m_bRestoring = false;
    m_arTrack.clear();
    // A view left at the root kept no levels; any other kept the root's level first.
    if (!state.sPositions.empty() || !state.sPaths.empty()) {
        // The root's folder is the empty string, so its level is added by hand, and the paths
        // supply the deeper ones: "|/a" gives the root and then /a.
        m_arTrack.emplace_back();
        for (const std::string& folder : plat::split(state.sPaths, '|', false)) {
            CFilesTrackRec level;
            level.m_sFolder = folder;
            m_arTrack.push_back(std::move(level));
        }
        const std::vector<std::string> positions = plat::split(state.sPositions, '|', true);
        // Matched by index with the levels above. A level without a stored position keeps its
        // default, and surplus positions are ignored.
        for (size_t i = 0; i < positions.size() && i < m_arTrack.size(); ++i) {
            const std::vector<std::string> v = plat::split(positions[i], ';', true);
            CFilesTrackRec& level = m_arTrack[i];
            level.m_nCursorRow = v.size() > 0 ? static_cast<int>(plat::leadingInt(v[0])) : 0;
            level.m_nCursorCol = v.size() > 1 ? static_cast<int>(plat::leadingInt(v[1])) : 0;
            level.m_nTopRow = v.size() > 2 ? static_cast<int>(plat::leadingInt(v[2])) : 0;
        }
    }
    m_pView->nImportKind = state.nImportKind;
    m_nFilter = state.nFilter;
    // Undoes the packing of GetViewState: 201 gives key 2 and, with remainder 1, ascending order.
    m_nSortKey = state.nSortCode / 100;
    m_bAscending = state.nSortCode % 100 == 1;
    m_pView->sCurFolder = state.sCurFolder;
    // The kind is restored before this scan because it decides the types of the entries. For the
    // root, the listing made by InitData is kept and only filtered and sorted again.
    if (!state.sCurFolder.empty()) ScanFolder(state.sCurFolder);
    ApplyFilter();
}
