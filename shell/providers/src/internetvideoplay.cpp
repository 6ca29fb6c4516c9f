// The internet video provider's playback through the frame's player component.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <span>
#include <stdexcept>

#include "app/mainframe.h"
#include "plat/com/variant.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "clipseek/ClipSeek.h"
#include "providers/internetvideo.h"
#include "providers/uiworker.h"
#include "skin/videoholder.h"

namespace {

// PlayCurrent hands one of these two ids to the player together with the frame's handle; the
// second is used when the frame is in window mode.
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY = 0x8172;
constexpr plat::MessageId WM_NDX_PLAYER_NOTIFY_WINDOWED = 0x8302;
constexpr plat::DispId kDispClose = 3, kDispPlayFile = 7, kDispClearFiles = 9, kDispStart = 26;

// Arguments are taken by value so the span covers writable storage that lives until invoke
// returns. An empty reference makes the call a no-op, and neither the result nor invoke's return
// value reaches the caller.
void Call(const plat::DispatchRef& disp, plat::DispId id, std::vector<plat::Variant> args) {
    if (!disp) return;
    plat::Variant result;
    disp->invoke(id, plat::InvokeKind::Method, std::span<plat::Variant>(args.data(), args.size()), &result);
}

}  // namespace

// Without a cursor callback row 0 is used, and a negative or too large row gives null. In result
// mode the pointer goes straight into m_arResults, so it dies as soon as that vector is cleared or
// refilled; do not keep it across a search.
CZOrozoRec* CZOrozoProvider::CurrentRecord() {
    const int i = m_cursor ? m_cursor() : 0;
    if (m_bBrowse) return i >= 0 && static_cast<size_t>(i) < m_arShownFavs.size() ? m_arShownFavs[static_cast<size_t>(i)] : nullptr;
    return i >= 0 && static_cast<size_t>(i) < m_arResults.size() ? &m_arResults[static_cast<size_t>(i)] : nullptr;
}

// True also covers the cases with nothing to play: no rows, no current record or no frame. False
// means that the address could not be obtained or no player could be connected.
bool CZOrozoProvider::PlayCurrent() {
    // 1.
    if (GetDataCount(-1) == 0) return true;
    CZOrozoRec* cur = CurrentRecord();
    CMainFrame* f = m_pFrame;
    if (!cur || !f) return true;
    // A copy, so the later steps do not depend on the list's storage staying as it is.
    const CZOrozoRec rec = *cur;
    f->ShowBusyAnimation(true, 0);
    // 2.
    std::string address;
    // The address is resolved before the current playback is stopped, so a clip without one
    // returns from here with StopNowPlaying never called. Each early return after
    // ShowBusyAnimation has to hide the animation itself.
    if (!GetPlayAddress(rec, address)) {
        f->HideBusyAnimation();
        return false;
    }
    // 3.-5.
    f->StopNowPlaying();
    f->PrepareTVForPlay(true);
    if (f->m_pVideoHolder && f->m_pVideoHolder->exists()) {
        // The flag is raised only around destroy(). If m_player is still set afterwards, the check
        // below reuses it; without a live holder the old player is closed and dropped instead,
        // which forces ConnectPlayer.
        f->m_pVideoHolder->m_bKeepPlayer = true;
        f->m_pVideoHolder->destroy();
        f->m_pVideoHolder->m_bKeepPlayer = false;
    } else if (f->m_player) {
        Call(f->m_player, kDispClose, {});
        f->m_player = nullptr;
    }
    if (!f->m_player && !f->ConnectPlayer()) {
        f->HideBusyAnimation();
        f->LogMessage("No player for " + address);
        return false;
    }
    // 6.-7.
    const std::string info = InfoDocument(rec);
    plat::Ref<plat::xml::DomDocumentServer> doc = plat::makeObject<plat::xml::DomDocumentServer>();
    // Info text that does not parse is replaced by an empty root element, so the player still
    // receives a document. The frame's m_sCurMovieInfo gets the text as built, whichever document
    // was loaded.
    if (!doc->document()->loadXml(info)) doc->document()->loadXml("<Info></Info>");
    f->m_sCurMovieInfo = info;
    f->m_nCurMovieView = f->m_nViewId;
    // 8.-9.
    f->SendPlayerDisplayParams();
    Call(f->m_player, kDispClearFiles, {});
    // The focus window is read before ShowPlayerWindow below can change it.
    f->m_hPlayerFocus = plat::getFocus();
    f->m_bPlayerActive = true;
    f->m_bPlayerOpen = true;
    f->HideBusyAnimation();
    // 10.-11.
    const bool windowMode = f->IsWindowMode();
    // The arguments are positional: address, info document, an empty string, the frame's handle
    // and the notification id. The old file list has been cleared by now, and Start follows only
    // after the file is set and, in window mode, the player window is shown.
    Call(f->m_player, kDispPlayFile,
         {plat::Variant(address), plat::Variant::unknown(plat::DispatchRef(doc)), plat::Variant(std::string()),
          plat::Variant(static_cast<int32_t>(f->handle())),
          plat::Variant(static_cast<int32_t>(windowMode ? WM_NDX_PLAYER_NOTIFY_WINDOWED : WM_NDX_PLAYER_NOTIFY))});
    if (windowMode) f->ShowPlayerWindow();
    Call(f->m_player, kDispStart, {});
    return true;
}

// ==== keys, commands and keyboard texts ==================================================

#include "plat/base/text.h"
#include "skin/htpcmenu.h"
#include "skin/srchkeyboard.h"

namespace {
// The words of a search text or title, upper case, as the guide's keyword search splits them.
std::vector<std::string> SplitSearchWords(const std::string& text) {
    // Query and title pass through the same split, so their words compare without regard to case:
    // "Hip-Hop live" becomes HIP, HOP and LIVE.
    return plat::splitAny(plat::toUpper(text), " \t_-,.:;", false);
}
}  // namespace

std::string CZOrozoProvider::DocumentsFolder() {
    // A variable that is set but empty counts as unset. With neither variable usable the result is
    // /tmp/Documents.
    if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/Documents";
}

bool CZOrozoProvider::OnKey(uint32_t nKey, int) {
    if (nKey == plat::VK_RETURN) {
        OnCommand("_zorozo_play_", 0);
        return true;
    }
    // Backspace is reported as handled only if there was a user search to leave; otherwise the key
    // stays available to the caller.
    if (nKey == plat::VK_BACK) return BackFromUserSearch();
    return false;
}

bool CZOrozoProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    // The command sits in the high word of lParam, and the mask drops the top four bits, which
    // carry the input device. 0xB0000 gives 11, the next track command.
    switch ((lParam >> 16) & 0xFFF) {
    case 11: ChangePickList("_page_action_next_", ""); return true;
    case 12: ChangePickList("_page_action_prev_", ""); return true;
    case 46: OnCommand("_zorozo_play_", 0); return true;
    default: return false;
    }
}

bool CZOrozoProvider::OnSelChanged(int nIndex, int) {
    _CDataRec* rec = GetDataRec(nIndex, -1);
    if (!rec) throw std::invalid_argument("no such row");
    // The frame gets its own heap copy, so the selection does not point into a list that the next
    // search clears. A row without a record throws here, where CurrentRecord would return null.
    if (m_pFrame) m_pFrame->SetSelectedRecord(new CZOrozoRec(*static_cast<CZOrozoRec*>(rec)));
    return true;
}

// The purpose tells OnSearch what the typed text means: 1 finds a row in the list, 2 is a search
// text, 3 a user name, 4 a login and 5 a download path. This method does not return the text;
// compare AskText, which does.
void CZOrozoProvider::OpenKeyboard(const std::string& title, const std::string& text, int mode, int purpose) {
    m_nKeyboardPurpose = purpose;
    if (!m_pFrame) return;
    // A keyboard still on screen is destroyed before its object is replaced, so a second request
    // does not leave two of them open.
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_unique<CGenSearch>(title.empty() ? nullptr : title.c_str(), text.empty() ? nullptr : text.c_str(), mode);
    plat::Window* over = m_pFrame->m_pMenuWnd && m_pFrame->m_pMenuWnd->exists()
                             ? static_cast<plat::Window*>(m_pFrame->m_pMenuWnd.get())
                             : static_cast<plat::Window*>(m_pFrame);
    if (!over->exists() || !m_pKeyboard->CreateEx(0, over->windowRect(), m_pFrame->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
}

// True means the command was recognised, not that it had an effect: play returns true even when
// PlayCurrent fails. Standard exceptions thrown by a handler end here and become false.
bool CZOrozoProvider::OnCommand(std::string_view sCommand, int) {
    try {
        const std::string cmd(sCommand);
        if (cmd == "_zorozo_source_") {
            SourceMenu();
            return true;
        }
        if (cmd == "_zorozo_search_type_" || cmd == "_zorozo_browse_type_") {
            SortTypeMenu(cmd == "_zorozo_search_type_" ? 1 : 2);
            return true;
        }
        if (cmd == "_zorozo_tools_") {
            ToolsMenu();
            return true;
        }
        if (cmd == "_zorozo_play_") {
            PlayCurrent();
            return true;
        }
        if (cmd == "_zorozo_delete_") {
            if (m_bBrowse && GetDataCount(-1) > 0) RemoveFavourite(m_cursor ? m_cursor() : 0);
            return true;
        }
        if (cmd == "_zorozo_stop_") {
            if (GetDataCount(-1) > 0 && m_pFrame && m_pFrame->m_pVideoHolder && m_pFrame->m_pVideoHolder->exists() &&
                m_pFrame->m_pVideoHolder->isVisible()) {
                // Uses the layout that OnAppCommand decodes: 0xD0000 shifted right by 16 is 13,
                // the media stop command. It is posted, so this handler returns without waiting
                // for the holder to act on it.
                m_pFrame->m_pVideoHolder->post(plat::WM_APPCOMMAND, 0, 0xD0000);
                m_bPlayMode = false;
            }
            return true;
        }
        if (cmd == "_zorozo_local_search_") {
            OpenKeyboard("", "", 0, 1);
            return true;
        }
        if (cmd == "_zorozo_search_") {
            OpenKeyboard("@Search " + GetSourceName(m_nSource) + " Videos", m_sSearchText, 0, 2);
            return true;
        }
        if (cmd == "_zorozo_search_user_") {
            std::string start;
            // With rows present the record's own source decides, because favourites can come from
            // different sources; an empty list falls back to m_nSource. Only sources 1 and 3,
            // YouTube and MySpace in SourceMenu, go on to the keyboard.
            if (GetDataCount(-1) > 0) {
                CZOrozoRec* r = CurrentRecord();
                if (!r || (r->m_nSource != 1 && r->m_nSource != 3)) return true;
                start = r->m_sUserId;
            } else if (m_nSource != 1 && m_nSource != 3) {
                return true;
            }
            OpenKeyboard("@Search User", start, 0, 3);
            return true;
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Handles the text according to the purpose set by OpenKeyboard or ShowSearchKeyboard. The search
// within the list reacts only to nMode -1, the other purposes only to 0.
void CZOrozoProvider::OnSearch(std::string_view sText, int nMode) {
    const std::string text(sText);
    if (m_nKeyboardPurpose == 1) {
        if (nMode != -1) return;
        const auto words = SplitSearchWords(text);
        if (words.empty()) return;
        for (int row = 0; row < GetDataCount(-1); ++row) {
            auto* r = static_cast<CZOrozoRec*>(GetDataRec(row, -1));
            // One query word at the start of one title word is enough, and the first such row
            // wins. "ro" finds "Hard Rock" because ROCK begins with RO, but not "Micro". If
            // nothing matches, the cursor stays where it is.
            for (const std::string& t : SplitSearchWords(r->m_sTitle))
                for (const std::string& w : words)
                    if (t.rfind(w, 0) == 0) {
                        if (m_setCursor) m_setCursor(row);
                        return;
                    }
        }
        return;
    }
    if (nMode != 0) return;
    switch (m_nKeyboardPurpose) {
    case 4:
        // Login and password, one line each.
        if (const size_t nl = text.find('\n'); nl != std::string::npos) {
            m_sLogin = text.substr(0, nl);
            m_sPassword = text.substr(nl + 1);
            SaveStations();
        }
        return;
    case 5: {
        CZOrozoRec* r = CurrentRecord();
        if (r) DownloadCurrent(*r, DownloadDestination(text, DocumentsFolder()));
        return;
    }
    case 3: m_bUserSearch = true, m_sUserName = text; break;
    default: m_bUserSearch = false, m_sSearchText = text; break;
    }
    m_nPage = m_nTotalPages = 0;
    if (m_bUserSearch) {
        if (m_bBrowse)
            if (CZOrozoRec* r = CurrentRecord()) m_nSource = r->m_nSource;
        m_bBrowse = 0;
        Search(m_nSource, m_sUserName, 5, 0, 0);
    } else {
        m_bBrowse = 0;
        Search(m_nSource, m_sSearchText, m_nSortType, 0, 0);
    }
    SaveViewState();
}

// ==== categories, the tools menu and pictures ==========================================

#include "skin/popups.h"

namespace {
bool IEqual(const std::string& a, const std::string& b) { return plat::toLower(a) == plat::toLower(b); }
}  // namespace

// Refuses blank names and names that differ from an existing one only in case. The new name goes
// before the first one that sorts after it, so "Jazz" lands between "Blues" and "Rock"; this
// relies on the list being in order.
bool CZOrozoProvider::AddCategory(const std::string& typed) {
    const std::string name = plat::trim(typed);
    if (name.empty()) return false;
    for (const std::string& c : m_arCategories)
        if (IEqual(c, name)) return false;
    auto at = std::find_if(m_arCategories.begin(), m_arCategories.end(),
                           [&](const std::string& c) { return plat::toLower(c) > plat::toLower(name); });
    m_arCategories.insert(at, name);
    SaveStations();
    return true;
}

// Index and name are checked before anything is changed, and the renamed entry keeps its index.
bool CZOrozoProvider::EditCategory(size_t index, const std::string& typed) {
    const std::string name = plat::trim(typed);
    if (index >= m_arCategories.size() || name.empty()) return false;
    // A name equal to any category, the edited one included (so a change of case only), is refused.
    for (const std::string& c : m_arCategories)
        if (IEqual(c, name)) return false;
    m_arCategories[index] = name;
    SaveStations();
    return true;
}

bool CZOrozoProvider::DeleteCategory(size_t index) {
    if (index >= m_arCategories.size()) return false;
    // Copied because the erase below destroys the string. Records are released from the category
    // first, and saving and rebuilding come last so that both see the finished change.
    const std::string name = m_arCategories[index];
    for (CZOrozoRec& r : m_arStored)
        if (r.m_sCategory == name) r.m_sCategory.clear();
    m_arCategories.erase(m_arCategories.begin() + static_cast<std::ptrdiff_t>(index));
    SaveStations();
    BuildShownList();
    return true;
}

bool CZOrozoProvider::AssignCategory(const std::string& category) {
    CZOrozoRec* r = CurrentRecord();
    if (!r) return false;
    // Written through the pointer into the current list. BuildShownList below redoes that list, so
    // r must not be used after it.
    r->m_sCategory = category;
    m_worker.Cancel();
    SaveStations();
    BuildShownList();
    return true;
}

// Returns an index into m_arCategories, -1 for no choice, or -2 for "None". With "None" offered it
// takes id 1 and categories start at 2, so choice 3 is index 1; without it they start at 1 and
// choice 3 is index 2.
int CZOrozoProvider::ChooseCategory(bool withNone) {
    if (!m_pFrame) return -1;
    CPopMenu menu(m_listWindow ? m_listWindow() : m_pFrame->handle(), m_pFrame->FindPanelStyle("popMenu"), true,
                  "@Select Category");
    const int first = withNone ? 2 : 1;
    if (withNone) menu.AddItem(1, "None");
    int current = withNone ? 1 : 0;
    for (size_t i = 0; i < m_arCategories.size(); ++i) {
        menu.AddItem(first + static_cast<int>(i), m_arCategories[i]);
        if (m_arCategories[i] == m_sCategory) current = first + static_cast<int>(i);
    }
    menu.SelectById(current);
    const int choice = m_pFrame->RunPopMenu(menu);
    if (choice < first) return choice == 1 && withNone ? -2 : -1;
    return choice - first;
}

// Hands the text straight back to the caller instead of going through OnSearch. An empty optional
// means no answer was given, which callers must keep apart from an empty text.
std::optional<std::string> CZOrozoProvider::AskText(const std::string& title, const std::string& text) {
    if (!m_pFrame) return std::nullopt;
    plat::Window* over = m_pFrame->m_pMenuWnd && m_pFrame->m_pMenuWnd->exists()
                             ? static_cast<plat::Window*>(m_pFrame->m_pMenuWnd.get())
                             : static_cast<plat::Window*>(m_pFrame);
    std::string out = text;
    if (!over->exists() || !ShowSearchEdit(title, over->windowRect(), m_pFrame->handle(), &out)) return std::nullopt;
    return out;
}

// The switch works on item ids, not positions, so entries can be reordered freely as long as ids
// stay unique. Assigning needs a row in the favourites view, downloading needs a row in either
// view.
void CZOrozoProvider::ToolsMenu() {
    if (!m_pFrame) return;
    const bool rows = GetDataCount(-1) > 0;
    CPopMenu menu(m_listWindow ? m_listWindow() : m_pFrame->handle(), m_pFrame->FindPanelStyle("popMenu"), true, "@Tools");
    if (rows && m_bBrowse) menu.AddItem(7, m_pFrame->Translate("@Assign To Category"));
    menu.AddItem(4, m_pFrame->Translate("@Add Category"));
    if (!m_arCategories.empty()) {
        menu.AddItem(5, m_pFrame->Translate("@Edit Category"));
        menu.AddItem(6, m_pFrame->Translate("@Delete Category"));
    }
    menu.AddItem(0, "", mlSeparator);
    menu.AddItem(1, m_pFrame->Translate("@Set YouTube Login"));
    menu.AddItem(2, m_pFrame->Translate("@Clear YouTube Login"));
    if (rows) {
        menu.AddItem(0, "", mlSeparator);
        menu.AddItem(3, m_pFrame->Translate("@Download Video"));
    }
    switch (m_pFrame->RunPopMenu(menu)) {
    case 1: OpenKeyboard("@Set YouTube Login", m_sLogin, 2, 4); break;
    case 2:
        m_sLogin.clear();
        m_sPassword.clear();
        SaveStations();
        break;
    case 3: {
        std::string file;
        CZOrozoRec* r = CurrentRecord();
        // The address is kept in m_sDownloadUrl and the suggested file name filled in before the
        // keyboard opens. The path the user confirms arrives later in OnSearch under purpose 5.
        if (!r || !GetDownloadURL(*r, m_sDownloadUrl, file)) {
            if (m_message) m_message("@Cannot download this clip!");
            break;
        }
        OpenKeyboard("@Download Video As:", "My Documents\\NDX Downloads\\" + file, 0, 5);
        break;
    }
    case 4:
        if (auto t = AskText("@New Category", "")) AddCategory(*t);
        break;
    case 5:
        if (const int i = ChooseCategory(false); i >= 0)
            if (auto t = AskText("@Edit Category", m_arCategories[static_cast<size_t>(i)])) EditCategory(static_cast<size_t>(i), *t);
        break;
    case 6:
        if (const int i = ChooseCategory(false); i >= 0) DeleteCategory(static_cast<size_t>(i));
        break;
    case 7:
        if (const int i = ChooseCategory(false); i >= 0) AssignCategory(m_arCategories[static_cast<size_t>(i)]);
        break;
    default: break;
    }
}

std::shared_ptr<const plat::Image> CZOrozoRec::GetImage(std::string_view name, std::string_view, int, bool& bKept) {
    if (name != "[%image%]" || m_sImage.empty() || !m_pOwner || !m_pOwner->m_pFrame) return nullptr;
    std::string path = m_sImage;
    // In the favourites view m_sImage is not used as a path directly but resolved first; if that
    // fails there is no picture and bKept stays untouched.
    if (m_pOwner->m_bBrowse) {
        auto fav = m_pOwner->FavouriteImagePath(m_sImage);
        if (!fav) return nullptr;
        path = *fav;
    }
    bKept = true;
    return m_pOwner->m_pFrame->GetSharedImage(path, false);
}

// ==== sources, sort menus and the search keyboard ======================================

bool CZOrozoProvider::FillDirectory(int kind) {
    // A filled directory is returned without looking at kind. Switching between categories and
    // countries therefore depends on SortTypeMenu emptying it first.
    if (!m_arDirectory.empty()) return true;
    if (!LoadLibrary()) return false;
    auto countries = m_lib.function<clipseek::DirectoryFn>("GetDovERCountries");
    auto categories = m_lib.function<clipseek::DirectoryFn>("GetDovERCategories");
    auto result = m_lib.function<clipseek::GetSearchResultFn>("GetSearchResult");
    if (!countries || !categories || !result) return false;
    std::vector<CZOrozoRec> rows;
    ndx::RunWhileServing([&] {
        std::unique_lock lock(ClipSeekLock(), std::defer_lock);
        // If the library stays busy for the whole wait, rows remains empty and the method returns
        // false. The next call then tries again, because only a non-empty directory counts as
        // loaded.
        if (!lock.try_lock_for(std::chrono::milliseconds(CClipSeekThread::kLockWaitMs))) return;
        const std::string key = ClientKey();
        const int count = kind == 1 ? categories(key.c_str()) : countries(key.c_str());
        for (int row = 0; row < count; ++row) {
            // Fresh zeroed buffers for each row keep text of an earlier row from showing through
            // in a field left unwritten.
            char b[8][256] = {};
            CZOrozoRec r;
            if (!result(row, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], &r.m_nViews, &r.m_dRating, &r.m_nNumRatings))
                continue;
            r.m_sTitle = b[0];
            r.m_sDesc = b[1];
            r.m_sUrl = b[2];
            r.m_sImage = b[3];
            r.m_sTime = b[4];
            r.m_sAddTimeText = plat::trim(b[5]);
            r.m_nSource = 4;
            rows.push_back(std::move(r));
        }
    });
    m_arDirectory = std::move(rows);
    return !m_arDirectory.empty();
}

// Ids are the sort type plus one, leaving 0 for a separator: "Top Rated" has id 9 and becomes sort
// type 8. Kind 1 gives only search entries, 2 only browse entries and 0 both; for type 4, kind 1
// means categories and other values countries.
std::vector<std::pair<int, std::string>> CZOrozoProvider::SortMenuItems(int type, bool favourites, int kind) {
    std::vector<std::pair<int, std::string>> items;
    if (favourites) return {{1, "@Title"}, {2, "@Date"}, {5, "@Rating"}, {11, "@Category"}};
    if (type == 4) {
        FillDirectory(kind);
        for (size_t i = 0; i < m_arDirectory.size(); ++i) items.emplace_back(static_cast<int>(i) + 1, m_arDirectory[i].m_sDesc);
        return items;
    }
    if (kind != 1) {
        if (type == 2) items.emplace_back(9, "@!Browse! - @!Top Rated!");
        if (type == 1 || type == 3) {
            items.emplace_back(7, "@!Browse! - @!Most Recent!");
            items.emplace_back(8, "@!Browse! - @!Most Viewed!");
            items.emplace_back(9, "@!Browse! - @!Top Rated!");
            items.emplace_back(10, "@!Browse! - @!Most Discussed!");
        }
    }
    if (kind != 2) {
        if (kind == 0) items.emplace_back(0, "");  // a separator
        if (type != 3) {
            items.emplace_back(3, "@!Search! - @!Sorted by Relevance!");
            items.emplace_back(2, "@!Search! - @!Sorted by Date!");
        }
        if (type == 1) {
            items.emplace_back(4, "@!Search! - @!Sorted by Views!");
            items.emplace_back(5, "@!Search! - @!Sorted by Rating!");
        }
        if (type == 3) items.emplace_back(3, "@!Search!");
        if (type == 2) items.emplace_back(5, "@!Search! - @!Sorted by Rating!");
    }
    return items;
}

// Takes and returns sort types, shifting by one to and from menu ids; -1 means nothing was chosen.
// Directory labels are shown as they came from the library, the other texts are translated.
int CZOrozoProvider::ShowSortMenu(int type, int current, bool favourites, int kind) {
    if (!m_pFrame) return -1;
    std::string title;
    if (type == 4) title = kind == 2 ? "@Select Country" : "@Select Category";
    else if (favourites) title = "@Sort by";
    else title = kind == 1 ? "@Search" : kind == 2 ? "@Browse" : "@Browse or Search";
    CPopMenu menu(m_listWindow ? m_listWindow() : m_pFrame->handle(), m_pFrame->FindPanelStyle("popMenu"), true, title.c_str());
    for (const auto& [id, text] : SortMenuItems(type, favourites, kind)) {
        if (id == 0) menu.AddItem(0, "", mlSeparator);
        else menu.AddItem(id, type == 4 ? text : m_pFrame->Translate(text));
    }
    menu.SelectById(current + 1);
    const int choice = m_pFrame->RunPopMenu(menu);
    return choice > 0 ? choice - 1 : -1;
}

void CZOrozoProvider::SaveViewState() {
    if (!m_stateRecord) return;
    CViewHistRec* rec = m_stateRecord();
    if (!rec) return;
    rec->m_nValue1 = m_nSource;
    rec->m_nValue2 = m_nSortType;
    rec->m_nValue3 = m_bBrowse;
    // Page and total share one field, as in "2:7"; BackFromUserSearch splits that form at the
    // colon.
    rec->m_sText3 = plat::strprintf("%d:%d", m_nPage, m_nTotalPages);
    rec->m_sText1 = m_sSearchText;
    rec->m_sText2 = m_bUserSearch ? m_sUserName : std::string();
}

// The worker is cancelled before the results it may be serving are cleared. The view state is
// saved last so that it describes the new search.
void CZOrozoProvider::NewSearch(int source, int sortType) {
    m_nSource = source;
    m_nSortType = sortType;
    m_nPage = m_nTotalPages = 0;
    m_worker.Cancel();
    m_arResults.clear();
    m_bBrowse = 0;
    m_bUserSearch = false;
    Search(m_nSource, m_sSearchText, m_nSortType, 0, 0);
    SaveViewState();
}

bool CZOrozoProvider::ShowSearchKeyboard(int source, int sortType) {
    auto text = AskText("Search " + GetSourceName(source) + " Videos", m_sSearchText);
    m_nKeyboardPurpose = 2;
    // Giving up here leaves the search text, source, sort type and results as they were.
    if (!text) return false;
    m_sSearchText = *text;
    NewSearch(source, sortType);
    return true;
}

// Ids 1 to 5 are the source plus one, so source 3 is id 4. Once categories exist, favourites move
// to 100 for all of them and 101 onwards for single categories.
void CZOrozoProvider::SourceMenu() {
    if (!m_pFrame) return;
    CPopMenu menu(m_listWindow ? m_listWindow() : m_pFrame->handle(), m_pFrame->FindPanelStyle("popMenu"), true, "@Source");
    const std::string fav = m_pFrame->Translate("@Favorites");
    int current = m_nSource + 1;
    if (!m_arCategories.empty()) {
        menu.AddItem(100, fav + " - All");
        if (m_bBrowse) current = 100;
        for (size_t i = 0; i < m_arCategories.size(); ++i) {
            menu.AddItem(101 + static_cast<int>(i), plat::strprintf("%s - %s", fav.c_str(), m_arCategories[i].c_str()));
            if (m_bBrowse && m_arCategories[i] == m_sCategory) current = 101 + static_cast<int>(i);
        }
    } else {
        menu.AddItem(1, GetSourceName(0));
        if (m_bBrowse) current = 1;
    }
    menu.AddItem(0, "", mlSeparator);
    menu.AddItem(2, "YouTube");
    menu.AddItem(3, "Google");
    menu.AddItem(4, "MySpace");
    menu.AddItem(0, "", mlSeparator);
    menu.AddItem(5, "Internet TV");
    menu.SelectById(current);
    const int id = m_pFrame->RunPopMenu(menu);
    if (id == 1 || id >= 100) {
        m_nSortType = 0;
        m_nSource = 0;
        // Id 102 selects the category at index 1, while 1 and 100 give an empty category. It must
        // be set before the list is rebuilt below.
        m_sCategory = id > 100 && static_cast<size_t>(id - 101) < m_arCategories.size() ? m_arCategories[static_cast<size_t>(id - 101)] : std::string();
        m_bBrowse = 1;
        m_worker.Cancel();
        SaveStations();
        BuildShownList();
        if (m_setCursor) m_setCursor(0);
    } else if (id >= 2 && id <= 5) {
        if (id == m_nSource + 1 && id != 5) return;
        // Chooses the preselected entry. Source 2 has only "Top Rated" to browse, sort type 8 and
        // id 9; sources 1 and 3 start on "Most Recent", type 6 and id 7. Internet TV keeps the
        // current sort type.
        const int value = id == 5 ? m_nSortType : id == 3 ? 8 : 6;
        const int g = ShowSortMenu(id - 1, value, false, id == 5 ? 1 : 0);
        if (g < 0) return;
        // Sort types above 5 browse and need no text, so "Most Viewed" (7) starts at once, while
        // "Sorted by Date" (1) asks for a text first. For Internet TV the number is a directory
        // row and also starts at once.
        if (g > 5 || id == 5) {
            NewSearch(id - 1, g);
            if (id == 5) m_nLocalSort = 10;
        } else {
            ShowSearchKeyboard(id - 1, g);
        }
    }
    if (m_pFrame->m_pMenuWnd && m_pFrame->m_pMenuWnd->exists()) m_pFrame->m_pMenuWnd->invalidate();
}

void CZOrozoProvider::SortTypeMenu(int kind) {
    // For source 4, m_nLocalSort notes which directory was used last: 10 for categories, 0 for
    // countries. Asking for the other one empties the cache so that FillDirectory loads it.
    if (m_nSource == 4 && ((kind == 1 && m_nLocalSort != 10) || (kind == 2 && m_nLocalSort != 0))) m_arDirectory.clear();
    const int c = ShowSortMenu(m_nSource, m_nSortType, m_bBrowse != 0, kind);
    if (c < 0) return;
    m_nSortType = c;
    if (m_bBrowse) {
        m_nFavSort = c;
        BuildShownList();
        if (m_setCursor) m_setCursor(0);
    } else if (c >= 1 && c <= 5 && m_nSource != 4) {
        OnCommand("_zorozo_search_", 0);
    } else {
        NewSearch(m_nSource, c);
        if (m_nSource == 4) m_nLocalSort = kind == 1 ? 10 : 0;
    }
    if (m_pFrame && m_pFrame->m_pMenuWnd && m_pFrame->m_pMenuWnd->exists()) m_pFrame->m_pMenuWnd->invalidate();
}

// Restores the search that preceded a user search from m_ownState and m_arPrevious, without
// querying again. It returns false if no user search is active or no saved page text with a colon
// exists.
bool CZOrozoProvider::BackFromUserSearch() {
    const size_t colon = m_ownState.m_sText3.find(':');
    if (!m_bUserSearch || colon == std::string::npos) return false;
    m_nPage = static_cast<int>(plat::leadingInt(m_ownState.m_sText3.substr(0, colon)));
    m_nTotalPages = static_cast<int>(plat::leadingInt(m_ownState.m_sText3.substr(colon + 1)));
    m_bBrowse = 0;
    m_nSource = m_ownState.m_nValue1;
    m_nSortType = m_ownState.m_nValue2;
    m_sSearchText = m_ownState.m_sText1;
    m_worker.Cancel();
    m_arResults.clear();
    m_bUserSearch = false;
    for (const CZOrozoRec& prev : m_arPrevious) {
        CZOrozoRec copy = prev;
        // The picture starts out as its remote address and is replaced by a local file only if the
        // download below succeeds, so a busy library or a failed download leaves the address in
        // place.
        copy.m_sImage = copy.m_sPhotoUrl;
        m_arResults.push_back(std::move(copy));
    }
    if (LoadLibrary()) {
        ndx::RunWhileServing([&] {
            std::unique_lock lock(ClipSeekLock(), std::defer_lock);
            if (!lock.try_lock_for(std::chrono::milliseconds(CClipSeekThread::kLockWaitMs))) return;
            for (size_t i = 0; i < m_arResults.size(); ++i) {
                std::string file;
                // Both lists were filled in the same order, so index i means the same clip in
                // each. Only clips that had a picture before are fetched again.
                if (!m_arPrevious[i].m_sImage.empty() && !m_arResults[i].m_sPhotoUrl.empty() &&
                    DownloadThumbnail(m_arResults[i].m_sPhotoUrl, static_cast<int>(i), file))
                    m_arResults[i].m_sImage = file;
            }
        });
    }
    // Comes last because the saved menu position refers to the rows that have just been put back.
    if (m_restorePlace) m_restorePlace(m_ownState.m_nMenuTop, m_ownState.m_nMenuSel, m_ownState.m_nValue4);
    return true;
}
