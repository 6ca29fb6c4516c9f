/*
 * Searches and browses internet video sites through the ClipSeek library, keeps the user's
 * favourites in an XML file, and works out play and download addresses. A search fills
 * m_arResults; favourites live in m_arStored, and m_arShownFavs holds pointers to those that pass
 * the category filter, in sorted order. A worker thread fills in missing details through pointers
 * into the same stored records, so it must be cancelled and the shown list cleared before
 * m_arStored changes. ClipSeekLock guards the library calls that search, look up or download, and
 * also the worker's pending list.
 */
#include "providers/internetvideo.h"

#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/srchkeyboard.h"

// The base class replaces its own variables first, then this method adds the ones that need the
// provider's state. A record without an owner gets just its title and address filled in.
std::string CZOrozoRec::FormatText(std::string_view templ, int index) {
    std::string s = _CDataRec::FormatText(templ, index);
    CZOrozoProvider* p = m_pOwner;
    if (!p) return plat::replaceAll(plat::replaceAll(s, "[%title%]", m_sTitle), "[%url%]", m_sUrl);
    auto tr = [p](const std::string& t) { return p->m_translate ? p->m_translate(t) : t; };
    // The first dash splits the title: "Artist - Song" gives "Artist" and "Song", while "Lo-Fi -
    // Rain" gives "Lo" and "Fi - Rain". Without a dash the artist is empty and the whole title
    // counts as the song.
    const size_t dash = m_sTitle.find('-');
    std::string artist, titleOnly = m_sTitle;
    if (dash != std::string::npos) {
        artist = m_sTitle.substr(0, dash);
        while (!artist.empty() && std::isspace(static_cast<unsigned char>(artist.back()))) artist.pop_back();
        titleOnly = m_sTitle.substr(dash + 1);
        titleOnly.erase(0, titleOnly.find_first_not_of(" \t\r\n"));
        if (titleOnly.find_first_not_of(" \t\r\n") == std::string::npos) titleOnly.clear();
    }
    // Zero means no rating. It shows as "N/A", except for Internet TV (source 4), where it stays
    // blank. %g drops trailing zeros, so 4.50 shows as 4.5.
    const std::string rating = m_dRating != 0 ? plat::strprintf("%g", m_dRating) : (m_nSource == 4 ? "" : "N/A");
    const bool favs = p->m_bBrowse != 0;
    // A page number of 0 means not known yet and is shown as 1. The category is filled in for
    // favourites and is empty for search results.
    const std::pair<const char*, std::string> vars[] = {
        {"[%name%]", m_sTitle}, {"[%desc%]", m_sDesc}, {"[%length%]", m_sTime}, {"[%added%]", m_sAddTimeText},
        {"[%rating%]", rating}, {"[%artistonly%]", artist}, {"[%titleonly%]", titleOnly}, {"[%title%]", m_sTitle},
        {"[%filename%]", titleOnly}, {"[%position%]", m_sPosition}, {"[%total%]", m_sTotal},
        {"[%user%]", m_sUserName}, {"[%bitrate%]", ""},
        {"[%curpage%]", plat::strprintf("%d", p->m_nPage ? p->m_nPage : 1)},
        {"[%numpages%]", plat::strprintf("%d", p->m_nTotalPages ? p->m_nTotalPages : 1)},
        {"[%category%]", favs ? m_sCategory : std::string()}};
    for (const auto& [k, v] : vars)
        if (s.find(k) != std::string::npos) s = plat::replaceAll(s, k, v);
    // Page 2 of 7 becomes "2/7". For favourites, or while the total is unknown, the variable stays
    // in the text.
    if (!favs && p->m_nTotalPages != 0)
        s = plat::replaceAll(s, "[%curpage_numpages%]", plat::strprintf("%d/%d", p->m_nPage, p->m_nTotalPages));
    // The caption depends on the list: favourites with their category, a user's clips, an Internet
    // TV directory entry, or the sort name with the search text. It is built just when the design
    // asks for it.
    if (s.find("[%_zorozo_info_sort_name_%]") != std::string::npos) {
        // Names longer than 20 bytes are cut to 20 and get three dots, so the caption stays short.
        auto cut = [](std::string t) { return t.size() > 20 ? t.substr(0, 20) + "..." : t; };
        std::string name;
        if (favs && !p->m_arCategories.empty())
            name = plat::strprintf("%s (%s)", tr("@Favorites").c_str(), p->m_sCategory.empty() ? tr("@All").c_str() : cut(p->m_sCategory).c_str());
        else if (favs)
            name = tr("@Favorites");
        else if (p->m_bUserSearch)
            name = plat::strprintf("%s (%s)", tr("@User").c_str(), cut(p->m_sUserName).c_str());
        else if (p->m_nSource == 4)
            name = tr(p->m_nLocalSort == 10 ? "@Category" : "@Country") + " (" + p->SortName(p->m_nLocalSort == 10 ? 1 : 2) + ")";
        else {
            // Sort types 1 to 5 come from a typed query, so the text is added in brackets; browse
            // lists (6 and up) have no query to show.
            name = p->SortName(0);
            if (p->m_nSortType >= 1 && p->m_nSortType <= 5) name += " (" + cut(p->m_sSearchText) + ")";
        }
        s = plat::replaceAll(s, "[%_zorozo_info_sort_name_%]", name);
    }
    if (s.find("[%_zorozo_search_sort_type_%]") != std::string::npos)
        s = plat::replaceAll(s, "[%_zorozo_search_sort_type_%]",
                             tr(favs ? "@Sort by" : p->m_nSortType < 6 ? "@Search Sorted by" : "@Browse"));
    s = plat::replaceAll(s, "[%_zorozo_info_source_name_%]", favs ? std::string() : p->GetSourceName(p->m_nSource));
    // The painter resolves the optional blocks around this call (FormatTemplate).
    return plat::replaceAll(s, "[%url%]", m_sUrl);
}

CZOrozoProvider::~CZOrozoProvider() {
    // The worker ends before the lists it points into: asked to stop, given a second, then
    // up to fifty more short waits, then another second. A worker still inside a lookup is
    // cancelled and joined (its library call ends with the library's own time limit).
    m_worker.RequestStop();
    if (m_worker.IsRunning()) {
        m_worker.WaitForExit(1000);
        for (int i = 0; i < 50 && m_worker.IsRunning(); ++i) {
            m_worker.RequestStop();
            m_worker.WaitForExit(50);
        }
        if (m_worker.IsRunning()) m_worker.WaitForExit(1000);
        if (m_worker.IsRunning()) Log("Internet video: the information worker did not stop in time; cancelled and joined");
    }
    m_worker.Cancel();
    // A list that was never read must not be written, or an empty one would replace the user's
    // file.
    if (m_bStationsRead) SaveStations();
    // The flag is set by the constructor that read this setting, so a provider built without
    // folders does not overwrite it.
    if (m_bKeepsLocalSort) plat::appProfile().writeInt("Settings", "ZOrozoLocalSort", m_nLocalSort);
    // Must come after the worker has been joined, because the worker calls functions inside the
    // library.
    if (m_lib.loaded()) m_lib.unload();
}

void CZOrozoProvider::Log(const std::string& text) {
    if (m_onLog) m_onLog(text);
    if (m_pFrame) m_pFrame->LogMessage(text);
}

// Keeps the window alive while waiting for a condition. Returns true if done became true, and
// false when limitMs ran out first or the loop ended otherwise.
bool CZOrozoProvider::WaitServing(const std::function<bool()>& done, int limitMs) {
    plat::LoopOptions o;
    o.timeoutMs = limitMs;
    o.pollMs = 1;
    // Keyboard and mouse messages are deferred, so the user cannot start another action in the
    // middle of this one; other messages, such as painting, go through at once.
    o.filter = [](const plat::Message& m) {
        const bool isInput = (m.message >= plat::WM_KEYFIRST && m.message <= plat::WM_KEYLAST) ||
                             (m.message >= plat::WM_MOUSEFIRST && m.message <= plat::WM_MOUSELAST);
        return isInput ? plat::FilterAction::Defer : plat::FilterAction::Dispatch;
    };
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// Switches the view to another of its list panels and moves the list window to that panel's place.
// It does nothing unless this provider is the one the frame currently shows.
void CZOrozoProvider::UseListPanel(int index) {
    CMainFrame* f = m_pFrame;
    _CViewPanel* view = f && f->m_pCurProvider == this ? f->m_pCurrentView : nullptr;
    if (!view) return;
    // A design may have fewer panels than asked for; then the first one is used.
    if (index < 0 || static_cast<size_t>(index) >= view->m_mainPanels.size()) index = 0;
    if (view->m_nMainPanel == index) return;
    view->m_nMainPanel = index;
    view->RelinkLayout();
    // Without a frame window the panel choice and the links are already updated, and there is
    // nothing to move or repaint.
    if (!f->exists()) return;
    f->LayoutView();
    plat::Window* list = m_listWindow ? plat::Window::fromHandle(m_listWindow()) : nullptr;
    if (const _CBasicPanelStyle* panel = ItemAt(view->m_mainPanels, index); list && list->exists() && panel)
        list->move(panel->m_rcItem, true);
    f->invalidate();
    if (list && list->exists()) list->invalidate();
}

int CZOrozoProvider::GetDataCount(int) {
    return static_cast<int>(m_bBrowse ? m_arShownFavs.size() : m_arResults.size());
}

// Returns null for an index outside the current list. The pointer refers to a record inside the
// provider's own lists, so it must not be kept across a search or a change to the favourites.
_CDataRec* CZOrozoProvider::GetDataRec(int nIndex, int) {
    if (m_bBrowse) {
        if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arShownFavs.size()) return nullptr;
        // The owner is set on each access because records are created and copied without it, and
        // FormatText needs it for most variables.
        m_arShownFavs[static_cast<size_t>(nIndex)]->m_pOwner = this;
        return m_arShownFavs[static_cast<size_t>(nIndex)];
    }
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arResults.size()) return nullptr;
    m_arResults[static_cast<size_t>(nIndex)].m_pOwner = this;
    return &m_arResults[static_cast<size_t>(nIndex)];
}

// Prepares the list when the view opens or switches between results and favourites. Results are
// fetched again just for browse lists that are empty; favourites are read and rebuilt each time.
void CZOrozoProvider::InitData() {
    // 1.
    m_ownState.m_sText1.clear();
    m_ownState.m_sText2.clear();
    m_ownState.m_sText3.clear();
    m_ownState.m_nValue1 = m_ownState.m_nValue2 = 0;
    // 2.-3.
    const bool loaded = LoadLibrary();
    UseListPanel(0);
    // 4.
    if (!m_bBrowse) {
        // A browse list comes back when its results are gone (a search needs its query).
        if (loaded && m_nSortType > 5 && m_arResults.empty()) {
            // Zero pages marks a fresh request, so the library reports the total anew.
            m_nPage = m_nTotalPages = 0;
            Search(m_nSource, m_sSearchText, m_nSortType, 0, 0);
            SaveViewState();
        }
    } else {
        if (m_waitCursor) m_waitCursor(true);
        ++m_nListLoads;
        if (m_storedSource) {
            // A supplied source may replace the stored records, so the worker and the shown
            // pointers that refer to them have to go first. LoadStations does the same for itself.
            m_worker.Cancel();
            m_arShownFavs.clear();
            m_storedSource(*this);
        } else {
            LoadStations();
            m_bStationsRead = true;
        }
        BuildShownList();
        if (m_waitCursor) m_waitCursor(false);
    }
    if (m_setCursor) m_setCursor(0);
}

void CZOrozoProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("ZOrozoDataRec"); }

// Runs one search and brings the list, the saved view state and the busy cursor in line with it.
// It does not set m_nSortType: the caller must do that first, because the captions and SaveState
// read it. Sort type 5 means the clips of one user, with the user's name passed as the text.
void CZOrozoProvider::Search(int kind, const std::string& text, int sortType, int page, int totalPages) {
    if (m_waitCursor) m_waitCursor(true);
    CSearchCall call{kind, text, sortType, page, totalPages};
    m_arSearches.push_back(call);
    m_nSearchKind = kind;
    // A user search leaves the earlier query alone, so that query is still there when the user
    // goes back.
    if (sortType != 5) m_sSearchText = text;
    // These are set before the library runs because SearchLibrary passes them in as the starting
    // page and total, then replaces them with what the library reports.
    m_nPage = page;
    m_nTotalPages = totalPages;
    m_nSource = kind;
    // A user search keeps the list's place for Backspace.
    if ((m_bUserSearch || sortType == 5) && m_listPlace) m_listPlace(m_ownState.m_nMenuTop, m_ownState.m_nMenuSel, m_ownState.m_nValue4);
    if (m_searchSource) m_arResults = m_searchSource(call);
    else SearchLibrary(kind, text, sortType);  // without the library or an export the results stay
    // 8. Internet TV uses the view's second list panel when the design has one.
    UseListPanel(kind == 4 ? 1 : 0);
    // 9. The list from its start, focused when it has rows; painted once the busy popup's
    // window has gone (at most 200 ms).
    if (m_setCursor) m_setCursor(0);
    plat::Window* list = m_listWindow ? plat::Window::fromHandle(m_listWindow()) : nullptr;
    if (list && list->exists()) {
        // An empty list does not take the focus, so the keyboard stays where the user had it.
        if (!m_arResults.empty()) list->setFocus();
        WaitServing([this] { return !m_pFrame || !m_pFrame->m_pWaitPopup; }, 200);
        list->invalidate();
        list->update();
    }
    if (!m_bUserSearch && sortType != 5) {
        // The own view state and the results Backspace returns to after a user search.
        m_ownState.m_nValue1 = kind;
        m_ownState.m_nValue2 = sortType;
        m_ownState.m_nValue3 = m_bBrowse;
        m_ownState.m_sText3 = plat::strprintf("%d:%d", m_nPage, m_nTotalPages);
        m_ownState.m_sText1 = text.empty() ? m_sSearchText : text;
        // A user search skips this block, so the state and m_arPrevious keep describing the last
        // ordinary search.
        m_ownState.m_sText2.clear();
        m_arPrevious = m_arResults;
    }
    if (m_stateRecord)
        if (CViewHistRec* rec = m_stateRecord()) SaveState(*rec);
    // 11.
    if (m_waitCursor) m_waitCursor(false);
}

// Text 3 holds page and total as one string, for example "2:7". The category is stored just in
// category mode; otherwise the field is emptied, so that an old value does not remain.
void CZOrozoProvider::SaveState(CViewHistRec& rec) const {
    rec.m_nValue1 = m_nSearchKind;
    rec.m_nValue2 = m_nSortType;
    rec.m_nValue3 = m_bBrowse;
    rec.m_sText1 = m_sSearchText;
    rec.m_sText2 = m_bCategoryMode ? m_sCategory : std::string();
    rec.m_sText3 = plat::strprintf("%d:%d", m_nPage, m_nTotalPages);
}

// ==== the station file, the lists and the information worker ==========================

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>

#include "clipseek/ClipSeek.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/time.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "store/scramble.h"
#include "store/storefile.h"

namespace {

constexpr const char* kStationsFile = "IRovOdivi.xml";

// These words are written to the station file and LoadStations compares against them, so changing
// one here needs the same change there. Source 3 and unknown numbers share "myspace".
const char* SourceWord(int source) {
    switch (source) {
    case 1: return "youtube";
    case 2: return "google";
    case 4: return "dover";
    default: return "myspace";
    }
}

// Reads digits from the start and stops at the first other character: "12 days" gives 12, while an
// empty text, a leading space or a minus sign gives 0. Callers trim first where blanks can occur.
int LeadingInt(std::string_view s) {
    int v = 0;
    size_t i = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
    return v;
}

// Turns a 256-byte library buffer into a string. The length limit keeps the read inside the buffer
// even when the library left no terminator, so it must not be used on smaller arrays.
std::string Buf(const char* b) { return std::string(b, strnlen(b, 256)); }

// The date and time of a text in the forms the sites use; nothing when none fits.
std::optional<int64_t> ParseDateText(const std::string& text) {
    // The forms are tried in order and the first that fits the whole text wins. "03/04/2008" is
    // therefore read as month first, 4 March.
    static const char* const kForms[] = {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d",
                                         "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %H:%M", "%m/%d/%Y", "%B %d, %Y",
                                         "%b %d, %Y", "%d %B %Y", "%d %b %Y"};
    for (const char* form : kForms) {
        // Zeroed for each form, so that fields a form does not mention, such as the time in a
        // plain date, count as midnight and nothing is left from a failed attempt.
        std::tm tm{};
        const char* end = strptime(text.c_str(), form, &tm);
        // strptime accepts a matching beginning; the second test rejects a text with anything left
        // over, so a date followed by a time does not match the date-only form.
        if (!end || *end) continue;
        plat::LocalTime lt = plat::makeTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        return plat::fromLocal(lt);
    }
    return std::nullopt;
}

}  // namespace

// One lock for the whole process, shared by the providers and their workers and created at first
// use. It is timed so that a caller can give up when a library call takes long. It is not
// recursive: code that holds it must not call FillInfo or another method that takes it again.
std::timed_mutex& ClipSeekLock() {
    static std::timed_mutex lock;
    return lock;
}

CZOrozoProvider::CZOrozoProvider() = default;

// An empty data folder turns loading and saving of favourites off, and an empty install folder
// makes LoadLibrary fail.
CZOrozoProvider::CZOrozoProvider(std::string installFolder, std::string dataFolder)
    : m_sDataFolder(std::move(dataFolder)), m_sInstallFolder(std::move(installFolder)) {
    m_nLocalSort = plat::appProfile().getInt("Settings", "ZOrozoLocalSort", 0);
    // Tells the destructor to write the sort order back.
    m_bKeepsLocalSort = true;
}

std::string CZOrozoProvider::StationsPath() const { return plat::joinPath(m_sDataFolder, kStationsFile); }

// Builds the whole station file as text: the login, the categories, then one element per
// favourite. The attribute names here are the ones LoadStations looks up, so both have to change
// together.
std::string CZOrozoProvider::StationsText() const {
    std::string t = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stations>\r\n";
    if (!m_sLogin.empty() && !m_sPassword.empty())
        t += "\t<youtube login=\"" + plat::xml::escape(m_sLogin) + "\" pass=\"" + TextToHex(ScrambleText(m_sPassword)) + "\" />\r\n";
    if (!m_arCategories.empty()) {
        t += "<categories>\r\n";
        for (const std::string& c : m_arCategories) t += "\t<category name=\"" + plat::xml::escape(c) + "\" />\r\n";
        t += "</categories>\r\n";
    }
    for (const CZOrozoRec& r : m_arStored) {
        // Added times are written in local time to the minute: 5 March 2024, 09:07 becomes
        // "20240305 09:07". LoadStations takes this text apart by position, so the width of each
        // part is fixed.
        const plat::LocalTime lt = plat::toLocal(r.m_nAdded);
        t += plat::strprintf(
            "\t<station desc=\"%s\" title=\"%s\" url=\"%s\" photourl=\"%s\" category=\"%s\" time=\"%s\" addtime=\"%s\" "
            "addtimestring=\"%s\" user=\"%s\" userid=\"%s\" source=\"%s\" rating=\"%g\" totalrating=\"%d\" views=\"%d\"/>\r\n",
            plat::xml::escape(r.m_sDesc).c_str(), plat::xml::escape(r.m_sTitle).c_str(), plat::xml::escape(r.m_sUrl).c_str(), plat::xml::escape(r.m_sImage).c_str(),
            plat::xml::escape(r.m_sCategory).c_str(), plat::xml::escape(r.m_sTime).c_str(),
            plat::strprintf("%04d%02d%02d %02d:%02d", lt.year, lt.month, lt.day, lt.hour, lt.minute).c_str(),
            plat::xml::escape(r.m_sAddTimeText).c_str(), plat::xml::escape(r.m_sUserName).c_str(), plat::xml::escape(r.m_sUserId).c_str(),
            SourceWord(r.m_nSource), r.m_dRating, r.m_nNumRatings, r.m_nViews);
    }
    t += "</stations>\r\n";
    // Stored as ISO-8859-1; characters beyond it as character references.
    return plat::utf8ToLatin1(t, true);
}

bool CZOrozoProvider::SaveStations() {
    if (m_sDataFolder.empty()) return false;
    // Mode 0600 lets just the file's owner read it, as it carries the login. The atomic write
    // keeps the old file whole if writing fails halfway.
    return plat::writeFileAtomic(StationsPath(), StationsText(), 0600);
}

// Replaces the login, the categories and the favourites with the file's contents. It returns
// false, with the lists in memory unchanged, when there is no data folder, no file or no readable
// XML.
bool CZOrozoProvider::LoadStations() {
    const std::string path = StationsPath();
    if (m_sDataFolder.empty() || !plat::fileExists(path)) return false;
    plat::xml::Document doc;
    if (!doc.load(path) || !doc.documentElement()) {
        // Kept aside, so that the next save does not destroy what the user had.
        KeepFileAside(path);
        return false;
    }
    // The worker and the shown list point into m_arStored, so both let go before it is emptied.
    // The caller rebuilds the shown list afterwards with BuildShownList.
    m_worker.Cancel();
    m_arShownFavs.clear();
    m_arStored.clear();
    m_arCategories.clear();
    const plat::xml::Node root = doc.documentElement();
    if (plat::xml::Node yt = root.selectSingleNode("youtube")) {
        m_sLogin = yt.attributeOr("login");
        // Saving and loading call the same ScrambleText, so it has to be its own inverse for a
        // password to survive the round trip.
        if (auto pass = yt.attribute("pass")) m_sPassword = ScrambleText(HexToText(*pass));
        else m_sPassword.clear();
    } else {
        m_sLogin.clear();
        m_sPassword.clear();
    }
    for (const plat::xml::Node& c : root.selectNodes("categories/category")) {
        const std::string name = c.attributeOr("name");
        // Inserts before the first name that sorts after this one, ignoring case. The categories
        // end up in alphabetical order whatever their order in the file, and equal names keep the
        // file's order.
        auto at = std::find_if(m_arCategories.begin(), m_arCategories.end(),
                               [&](const std::string& e) { return plat::toLower(e) > plat::toLower(name); });
        m_arCategories.insert(at, name);
    }
    const int64_t now = plat::now();
    for (const plat::xml::Node& n : root.selectNodes("station")) {
        CZOrozoRec r;
        // A station without a source attribute counts as source 1; an unknown word below becomes
        // 3, which matches the default in SourceWord.
        r.m_nSource = 1;
        r.m_sDesc = n.attributeOr("desc");
        r.m_sTitle = n.attributeOr("title");
        r.m_sUrl = n.attributeOr("url");
        r.m_sImage = n.attributeOr("photourl");
        r.m_sUserName = n.attributeOr("user");
        r.m_sUserId = n.attributeOr("userid");
        r.m_sCategory = n.attributeOr("category");
        r.m_sTime = plat::trim(n.attributeOr("time"));
        // The current time stands in when the stored time is missing, too short or out of range.
        r.m_nAdded = now;
        // Fourteen characters is the full length of "20240305 09:07", so the fixed positions below
        // are all present: year at 0, month at 4, day at 6, hour at 9 and minute at 12.
        if (auto at = n.attribute("addtime"); at && at->size() >= 14) {
            const std::string& a = *at;
            const int y = LeadingInt(a.substr(0, 4)), mo = LeadingInt(a.substr(4, 2)), d = LeadingInt(a.substr(6, 2));
            const int h = LeadingInt(a.substr(9, 2)), mi = LeadingInt(a.substr(12, 2));
            // LeadingInt gives 0 for text that is not a number, so the tests for zero also catch
            // damaged dates.
            if (y != 0 && mo != 0 && d != 0 && mo <= 12 && d <= 31 && h < 24 && mi < 60)
                r.m_nAdded = plat::fromLocal(plat::makeTime(y, mo, d, h, mi, 0));
        }
        r.m_sAddTimeText = n.attributeOr("addtimestring");
        if (auto src = n.attribute("source")) {
            if (*src == "dover") r.m_nSource = 4;
            else if (*src == "youtube") r.m_nSource = 1;
            else if (*src == "google") r.m_nSource = 2;
            else r.m_nSource = 3;
        }
        if (auto v = n.attribute("rating")) r.m_dRating = std::strtod(v->c_str(), nullptr);
        if (auto v = n.attribute("totalrating")) r.m_nNumRatings = LeadingInt(*v);
        if (auto v = n.attribute("views")) r.m_nViews = LeadingInt(*v);
        m_arStored.push_back(std::move(r));
    }
    return true;
}

// The address identifies a favourite. Returns the position of the first exact match, or -1; the
// position is valid until m_arStored changes.
int CZOrozoProvider::FindStation(const std::string& url) const {
    for (size_t i = 0; i < m_arStored.size(); ++i)
        if (m_arStored[i].m_sUrl == url) return static_cast<int>(i);
    return -1;
}

// Marks search results that are already among the favourites. Rows of the favourites list itself
// stay plain, since the mark would say nothing there.
int CZOrozoProvider::GetItemState(int nIndex) {
    if (m_bBrowse || nIndex < 0 || static_cast<size_t>(nIndex) >= m_arResults.size()) return kItemPlain;
    return FindStation(m_arResults[static_cast<size_t>(nIndex)].m_sUrl) >= 0 ? kItemMarked : kItemPlain;
}

std::string CZOrozoProvider::GetSourceName(int source) {
    switch (source) {
    // Source 0 stands for the favourites and names the selected category, or "(All)" when none is
    // selected.
    case 0: {
        const std::string fav = m_translate ? m_translate("@Favorites") : std::string("@Favorites");
        if (m_sCategory.empty()) return fav + " (All)";
        return plat::strprintf("%s (%s)", fav.c_str(), m_sCategory.c_str());
    }
    case 1: return "YouTube";
    case 2: return "Google";
    case 3: return "MySpace";
    case 4: return "Internet TV";
    default: return {};
    }
}

// The parameter which narrows the answer: 1 accepts the search orders 1 to 4, 2 accepts the browse
// lists 6 to 9, and another value accepts all. Sort type 7 gives "Most Viewed" for 2 and an empty
// text for 1. Type 5, the user search, has no name.
std::string CZOrozoProvider::GetSortName(int sortType, int which) {
    static const char* const kNames[] = {"Title", "Date", "Relevance", "Views", "Rating", "",
                                         "Most Recent", "Most Viewed", "Top Rated", "Most Discussed", "Category"};
    if (sortType < 0 || sortType > 10) return {};
    const bool search = sortType >= 1 && sortType <= 4, browse = sortType >= 6 && sortType <= 9;
    if (which == 1 && !search) return {};
    if (which == 2 && !browse) return {};
    return kNames[sortType];
}

// Turns the character references in a library text into UTF-8, and for a description also flattens
// it to a single line.
std::string CZOrozoProvider::DecodeLibraryText(std::string s, bool description) {
    // "&amp;" is handled first, so a doubly escaped "&amp;#233;" becomes "&#233;" here and is
    // decoded by the loop below.
    for (auto [from, to] : {std::pair<const char*, const char*>{"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"},
                            {"&lt;", "<"}, {"&gt;", ">"}})
        s = plat::replaceAll(s, from, to);
    for (size_t at = s.find("&#"); at != std::string::npos; at = s.find("&#", at + 1)) {
        const size_t semi = s.find(';', at);
        if (semi == std::string::npos) break;
        const std::string ref = s.substr(at, semi - at + 1);
        const long code = std::strtol(ref.c_str() + 2, nullptr, 10);
        // strtol reads decimal digits, so a hexadecimal form such as "&#x41;" yields 0 and stays
        // as it is. Numbers beyond the Unicode range are left alone too.
        if (code <= 0 || code > 0x10FFFF) continue;
        std::string ch;
        const auto c = static_cast<char32_t>(code);
        // Encodes the number as one to four UTF-8 bytes. For example 233 (0xE9) falls in the
        // two-byte range: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
        if (c < 0x80) ch = static_cast<char>(c);
        else if (c < 0x800) ch = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            ch = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))};
        else
            ch = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                  static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        s = plat::replaceAll(s, ref, ch);
        at = at > 0 ? at - 1 : 0;
        if (s.find("&#", at) == std::string::npos) break;
    }
    if (description) {
        for (char& c : s)
            if (c == '\r' || c == '\n') c = ' ';
        s = plat::trim(s);
        // A lone full stop carries no text and is treated as no description.
        if (s == ".") s.clear();
    }
    return s;
}

// Turns a result's added text into a time. Source 1 gives an age such as "3 days ago", which
// becomes now - 3 * 86400; the others give a date. A month counts as 30 days and a year as 365, so
// older ages are approximate.
int64_t CZOrozoProvider::ResultAddedTime(int source, const std::string& addTimeText, int64_t now) {
    if (source == 1) {
        const int64_t n = LeadingInt(plat::trim(addTimeText));
        static const std::pair<const char*, int64_t> kUnits[] = {{"minute", 60}, {"hour", 3600}, {"day", 86400},
                                                                 {"week", 7 * 86400}, {"month", 30 * 86400},
                                                                 {"year", 365 * 86400}};
        // The singular word also matches its plural, so "day" finds "days". A text with no known
        // unit falls through to the current time.
        for (const auto& [word, seconds] : kUnits)
            if (addTimeText.find(word) != std::string::npos) return now - n * seconds;
        return now;
    }
    // An empty date gives 0, meaning unknown, while a date that cannot be read gives the current
    // time.
    if (addTimeText.empty()) return 0;
    return ParseDateText(plat::trim(addTimeText)).value_or(now);
}

// Rebuilds the sorted, filtered list of favourites and sets the worker on those that lack details.
// It must run after each change to m_arStored, because the pointers it hands out go stale with
// such a change.
void CZOrozoProvider::BuildShownList() {
    m_worker.Cancel();
    m_arShownFavs.clear();
    const int sort = m_nFavSort;
    // Titles and categories sort upwards without regard to case; dates and ratings sort downwards,
    // so the newest or best comes first. Another sort value compares nothing and leaves the stored
    // order.
    auto precedes = [sort](const CZOrozoRec& a, const CZOrozoRec& b) {
        switch (sort) {
        case 0: return plat::toLower(a.m_sTitle) < plat::toLower(b.m_sTitle);
        case 1: return a.m_nAdded > b.m_nAdded;
        case 4: return a.m_dRating > b.m_dRating;
        case 10: return plat::toLower(a.m_sCategory) < plat::toLower(b.m_sCategory);
        default: return false;
        }
    };
    std::vector<CZOrozoRec*> lacking;
    for (CZOrozoRec& r : m_arStored) {
        if (!m_sCategory.empty() && r.m_sCategory != m_sCategory) continue;
        // Each record goes before the first one it precedes, so equal records keep their stored
        // order: ratings 3, 5, 3 become 5, then the first 3, then the second.
        auto at = std::find_if(m_arShownFavs.begin(), m_arShownFavs.end(),
                               [&](const CZOrozoRec* e) { return precedes(r, *e); });
        m_arShownFavs.insert(at, &r);
        if (r.LacksInfo() && !r.m_bInfoDone) lacking.push_back(&r);
    }
    // Without missing details, or without the library, no worker is needed and the list is
    // complete as it stands.
    if (lacking.empty() || !LoadLibrary()) return;
    // The worker completes the shown favourites that lack information, in shown order.
    std::vector<CZOrozoRec*> pending;
    // Walks the shown list again to put the pending records in display order, so the rows at the
    // top are completed first.
    for (CZOrozoRec* r : m_arShownFavs)
        if (std::find(lacking.begin(), lacking.end(), r) != lacking.end()) pending.push_back(r);
    {
        std::unique_lock lock(ClipSeekLock(), std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(5000))) return;
        m_worker.m_arPending = std::move(pending);
    }
    // The worker gets its window and library before it starts, as its thread reads both without
    // taking a lock.
    m_worker.Prepare(m_listWindow ? m_listWindow() : plat::kNoWindow, &m_lib);
    m_worker.Start(100);
}

// Starts the worker again after playback or a download. It does not refill the pending list, so
// the worker goes on with the entries still in it.
void CZOrozoProvider::RestartInfoThread() {
    if (m_worker.IsRunning()) return;
    m_worker.Start(100);
    if (m_listWindow)
        if (plat::Window* w = plat::Window::fromHandle(m_listWindow())) w->invalidate();
}

bool CZOrozoProvider::LoadLibrary() {
    if (m_lib.loaded()) return true;
    if (m_bLibTried || m_sInstallFolder.empty()) return false;
    // Loading is tried once per provider; after a failure later calls return false at once instead
    // of searching the disk again.
    m_bLibTried = true;
    return m_lib.load(plat::resolveCaseInsensitive(plat::joinPath(m_sInstallFolder, "Components/ClipSeek.so")));
}

// Asks the library for a record's details and fills in what is missing. It takes no lock itself,
// so the caller must hold ClipSeekLock. It returns false when the source has no look-up or the
// library lacks the function.
bool CZOrozoProvider::LookUp(CZOrozoRec& r, plat::Library& lib) {
    // The buffers start zeroed, so one the library leaves untouched reads as empty. Their size
    // matches the limit in Buf.
    char desc[256] = {}, user[256] = {}, add[256] = {}, time[256] = {}, userId[256] = {};
    int32_t views = 0, numRatings = 0;
    double rating = 0;
    // A date that cannot be read becomes the current time, so a looked-up record has some added
    // time to sort by.
    auto addedFromText = [&r] {
        r.m_sAddTimeText = plat::trim(r.m_sAddTimeText);
        r.m_nAdded = ParseDateText(r.m_sAddTimeText).value_or(plat::now());
    };
    switch (r.m_nSource) {
    case 1: {
        auto fn = lib.function<clipseek::FillYouTubeInfoFn>("FillYouTubeInfo");
        if (!fn) return false;
        fn(r.m_sUrl.c_str(), desc, user, add, &rating, &numRatings);
        if (r.m_sDesc.empty()) r.m_sDesc = Buf(desc);
        if (r.m_sAddTimeText.empty()) r.m_sAddTimeText = Buf(add);
        addedFromText();
        // This source supplies a single user name, which also serves as the user's id.
        if (r.m_sUserName.empty()) r.m_sUserName = r.m_sUserId = plat::trim(Buf(user));
        if (r.m_dRating == 0) r.m_dRating = rating;
        if (r.m_nNumRatings == 0) r.m_nNumRatings = numRatings;
        return true;
    }
    case 2: {
        auto fn = lib.function<clipseek::FillGoogleInfoFn>("FillGoogleInfo");
        if (!fn) return false;
        fn(r.m_sUrl.c_str(), desc, add, &views, &rating, &numRatings);
        if (r.m_sDesc.empty()) r.m_sDesc = Buf(desc);
        if (r.m_sAddTimeText.empty()) r.m_sAddTimeText = Buf(add);
        addedFromText();
        if (r.m_nViews == 0) r.m_nViews = views;
        if (r.m_dRating == 0) r.m_dRating = rating;
        if (r.m_nNumRatings == 0) r.m_nNumRatings = numRatings;
        return true;
    }
    case 3: {
        auto fn = lib.function<clipseek::FillMySpaceInfoFn>("FillMySpaceInfo");
        if (!fn) return false;
        fn(r.m_sUrl.c_str(), desc, time, user, userId, add, &views, &rating);
        if (r.m_sDesc.empty()) r.m_sDesc = Buf(desc);
        // Unlike the description and the user fields, the length and the added text are replaced
        // here even when the record already had them.
        r.m_sTime = plat::trim(Buf(time));
        r.m_sAddTimeText = Buf(add);
        addedFromText();
        if (r.m_sUserName.empty()) r.m_sUserName = plat::trim(Buf(user));
        if (r.m_sUserId.empty()) r.m_sUserId = plat::trim(Buf(userId));
        if (r.m_nViews == 0) r.m_nViews = views;
        if (r.m_dRating == 0) r.m_dRating = rating;
        return true;
    }
    default: return false;
    }
}

// Completes one record on the caller's thread. Nothing happens if it was done before or lacks
// nothing.
void CZOrozoProvider::FillInfo(CZOrozoRec& rec) {
    if (rec.m_bInfoDone || !rec.LacksInfo()) return;
    if (!LoadLibrary()) {
        // Marked as done although nothing was found, since without the library another attempt
        // could not do better.
        rec.m_bInfoDone = true;
        return;
    }
    std::unique_lock lock(ClipSeekLock(), std::defer_lock);
    // Never a library call without the lock: a record whose wait fails is tried later.
    if (!lock.try_lock_for(std::chrono::milliseconds(CClipSeekThread::kLockWaitMs))) return;
    LookUp(rec, m_lib);
    // The record counts as done whatever the look-up returned, so a clip without details is not
    // asked for again on each display.
    rec.m_bInfoDone = true;
}

// --- the worker ------------------------------------------------------------------------

CClipSeekThread::~CClipSeekThread() { Stop(); }

// Must be called while the thread is stopped, since the thread uses these fields without a lock.
void CClipSeekThread::Prepare(plat::WindowHandle window, plat::Library* library) {
    m_hWnd = window;
    m_sDataFolder = m_owner.m_sDataFolder;
    m_pLib = library;
    m_bBusy = false;
}

// Stops the thread and empties its list; on return nothing uses the records it pointed to. Callers
// rely on this before they change m_arStored. It can block: up to 50 waits of 100 ms come first,
// then Stop joins the thread.
void CClipSeekThread::Cancel() {
    RequestStop();
    if (IsRunning()) {
        for (int i = 0; i < 50 && IsRunning(); ++i) WaitForExit(100);
    }
    Stop();
    std::unique_lock lock(ClipSeekLock(), std::defer_lock);
    if (lock.try_lock_for(std::chrono::milliseconds(5000))) {
        m_arPending.clear();
    } else {
        // The worker has ended (joined above), so nobody else uses the list now.
        m_arPending.clear();
    }
}

void CClipSeekThread::OnThreadStart() {
    // Clears the stop request left by an earlier Cancel; otherwise a restarted worker would end at
    // once.
    ClearStop();
    m_bBusy = false;
}

// Looks up one pending record under the lock and returns true if it was changed and needs
// repainting.
bool CClipSeekThread::FillInfo(size_t index) {
    if (!m_pLib || !m_pLib->loaded()) return false;
    std::unique_lock lock(ClipSeekLock(), std::defer_lock);
    // Without the lock the lookup waits for a later run instead of racing the provider.
    if (!lock.try_lock_for(std::chrono::milliseconds(kLockWaitMs))) return false;
    // Checked again under the lock, because the caller released it after its own test.
    if (index >= m_arPending.size()) return false;
    CZOrozoRec* rec = m_arPending[index];
    if (!rec || rec->m_bInfoDone) return false;
    ++m_nLookups;
    m_owner.LookUp(*rec, *m_pLib);
    rec->m_bInfoDone = true;
    return true;
}

// One run of the worker: it drops finished entries, then looks up at most kPerRun records with a
// pause after each. It ends early on a stop request, or when the lock cannot be had in time.
void CClipSeekThread::DoWork() {
    // A short delay first, so that a worker cancelled right after its start does no work.
    if (PauseUnlessStopped(100)) return;
    {
        std::unique_lock lock(ClipSeekLock(), std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(kLockWaitMs))) return;
        // Entries done before (by the user-interface thread or an earlier run) leave the list.
        std::erase_if(m_arPending, [](CZOrozoRec* r) { return !r || r->m_bInfoDone; });
        if (m_arPending.empty()) return;
    }
    ++m_nRuns;
    size_t done = 0;
    // Entries are not removed during the loop, so i keeps its meaning; finished ones go at the
    // start of the next run.
    for (size_t i = 0; done < kPerRun && !StopRequested(); ++i) {
        {
            // The lock is released at the end of this block because FillInfo takes it again, and
            // it is not recursive.
            std::unique_lock lock(ClipSeekLock(), std::defer_lock);
            if (!lock.try_lock_for(std::chrono::milliseconds(kLockWaitMs))) return;
            if (i >= m_arPending.size()) break;
        }
        bool changed = false;
        try {
            m_bBusy = true;
            changed = FillInfo(i);
            m_bBusy = false;
        } catch (...) {
            m_bBusy = false;
            // An exception from one record must not end the thread. The loop moves to the next
            // index without counting this one.
            continue;
        }
        ++done;
        if (static_cast<int>(done) > m_nMostInARun) m_nMostInARun = static_cast<int>(done);
        if (StopRequested()) return;
        // Half a second between look-ups leaves the lock free for the user's own searches and
        // spares the remote sites.
        if (PauseUnlessStopped(500)) return;
        if (changed && m_hWnd != plat::kNoWindow) {
            // The handle is copied, so the posted task does not touch the worker, which may be
            // gone by then. The task finds the window again by its handle, as that may have closed
            // too.
            const plat::WindowHandle w = m_hWnd;
            plat::postTask(w, [w] {
                if (plat::Window* win = plat::Window::fromHandle(w)) {
                    win->invalidate();
                    win->update();
                }
            });
        }
    }
}

void CClipSeekThread::OnThreadEnd() {
    const plat::WindowHandle w = m_hWnd;
    // One last repaint, so the list shows whatever this run completed.
    if (w != plat::kNoWindow)
        plat::postTask(w, [w] {
            if (plat::Window* win = plat::Window::fromHandle(w)) win->invalidate();
        });
}

// ==== searches, favourites, addresses and downloads ====================================

#include "providers/uiworker.h"

std::string CZOrozoProvider::ClientKey() { return plat::appProfile().getString("Settings", "ZOrozoClientKey"); }

// Returns the base address of a service from the settings. Callers append a path that begins with
// a slash, so the stored value should not end in one.
std::string CZOrozoProvider::Host(const char* entry) { return plat::appProfile().getString("Videos", entry); }

// Makes the frame drop its cached pictures n + 1 to n + 19, so that replaced or deleted files are
// not shown from memory.
void CZOrozoProvider::ReleaseThumbnails(int n) {
    CMainFrame* f = m_pFrame;
    if (!f || m_sDataFolder.empty()) return;
    const std::string folder = plat::joinPath(m_sDataFolder, "ImageCache");
    auto release = [f, folder, n] {
        for (int k = 1; k <= 19; ++k)
            f->ReleaseCachedImage(plat::joinPath(folder, plat::strprintf("ZOrozoImage%d.jpg", n + k)));
    };
    // The frame's cache belongs to the user-interface thread. On that thread, or without a window
    // to post to, the release runs directly; from elsewhere it is posted and waited for.
    if (plat::currentThreadId() == m_uiThread || !f->exists()) {
        release();
        return;
    }
    // The event is shared with the posted task, so it still exists if the task runs after the
    // two-second wait has ended. The limit matters because SearchLibrary holds ClipSeekLock at
    // this point.
    auto done = std::make_shared<plat::Event>(true, false);
    if (plat::postTask(f->handle(), [release, done] {
            release();
            done->set();
        }))
        done->wait(2000);
}

void CZOrozoProvider::ClearThumbnails() {
    if (m_sDataFolder.empty()) return;
    // The cached pictures are released before their files are deleted; 0 covers the same numbers 1
    // to 19 as the loop below.
    ReleaseThumbnails(0);
    for (int i = 1; i <= 19; ++i)
        plat::removeFile(plat::joinPath(m_sDataFolder, plat::strprintf("ImageCache/ZOrozoImage%d.jpg", i)));
}

// Fetches one picture into the data folder and returns its file path. The caller must hold
// ClipSeekLock, and path is left unchanged on failure.
bool CZOrozoProvider::DownloadThumbnail(const std::string& address, int n, std::string& path) {
    auto fn = m_lib.function<clipseek::DownloadVideoImageFn>("DownloadVideoImage");
    if (!fn) return false;
    ReleaseThumbnails(n);
    char buffer[260] = {};
    if (!fn(address.c_str(), n, m_sDataFolder.c_str(), buffer)) return false;
    path = std::string(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

// Runs a search in the library and replaces m_arResults with the rows it returns. It returns false
// when the library or one of its functions is missing, with the old results intact, and also when
// the lock was not free in time, with the results emptied.
bool CZOrozoProvider::SearchLibrary(int source, const std::string& query, int sortType) {
    if (!LoadLibrary()) return false;
    auto youTube = m_lib.function<clipseek::SearchFn>("SearchYouTube");
    auto google = m_lib.function<clipseek::SearchFn>("SearchGoogle");
    auto mySpace = m_lib.function<clipseek::SearchFn>("SearchMySpace");
    auto result = m_lib.function<clipseek::GetSearchResultFn>("GetSearchResult");
    auto channels = m_lib.function<clipseek::ChannelsFn>("GetDovERChannels");
    // All five functions are required, whichever source is asked for, and the test comes before
    // anything is cleared.
    if (!youTube || !google || !mySpace || !result || !channels) return false;
    m_worker.Cancel();
    if (m_openWait) m_openWait("Reading...");
    m_arResults.clear();
    SaveStations();
    ClearThumbnails();
    std::string directoryUrl;
    // For Internet TV the sort type is a position in m_arDirectory. An invalid position leaves the
    // address empty, and the search then returns no rows.
    if (source == 4 && sortType >= 0 && static_cast<size_t>(sortType) < m_arDirectory.size())
        directoryUrl = m_arDirectory[static_cast<size_t>(sortType)].m_sUrl;
    // Copies for the library to update; the members are set after the work has ended.
    int32_t page = m_nPage, total = m_nTotalPages;
    // Rows are collected apart from m_arResults, so a repaint during the search sees an empty list
    // rather than a half-filled one.
    std::vector<CZOrozoRec> rows;
    bool locked = false;
    // The lock is held from the search to the last row, because GetSearchResult takes just a row
    // number and so depends on the search made before it.
    ndx::RunWhileServing([&] {
        std::unique_lock lock(ClipSeekLock(), std::defer_lock);
        // Never a library call without the lock.
        if (!lock.try_lock_for(std::chrono::milliseconds(CClipSeekThread::kLockWaitMs))) return;
        locked = true;
        const std::string key = ClientKey();
        int count = 0;
        if (source == 4) count = directoryUrl.empty() ? 0 : channels(key.c_str(), directoryUrl.c_str());
        else count = (source == 1 ? youTube : source == 2 ? google : mySpace)(key.c_str(), query.c_str(), sortType, &page, &total);
        const int64_t now = plat::now();
        for (int row = 0; row < count; ++row) {
            // Fresh zeroed buffers for each row, so no text of the row before shows up in a field
            // the library leaves empty.
            char b[8][256] = {};
            CZOrozoRec r;
            if (!result(row, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], &r.m_nViews, &r.m_dRating, &r.m_nNumRatings))
                continue;
            r.m_sTitle = DecodeLibraryText(Buf(b[0]), false);
            r.m_sDesc = DecodeLibraryText(Buf(b[1]), true);
            r.m_sUrl = Buf(b[2]);
            r.m_sImage = Buf(b[3]);
            r.m_sTime = Buf(b[4]);
            r.m_sAddTimeText = plat::trim(Buf(b[5]));
            r.m_sUserName = plat::trim(Buf(b[6]));
            r.m_sUserId = plat::trim(Buf(b[7]));
            r.m_nSource = source;
            r.m_nAdded = ResultAddedTime(source, r.m_sAddTimeText, now);
            rows.push_back(std::move(r));
        }
        // Internet TV channels get neither thumbnails nor look-ups.
        if (source == 4) return;
        for (size_t i = 0; i < rows.size(); ++i) {
            CZOrozoRec& r = rows[i];
            // The web address is kept in m_sPhotoUrl because m_sImage becomes the local file. If
            // the download fails, m_sImage still holds the address.
            r.m_sPhotoUrl = r.m_sImage;
            std::string file;
            if (!r.m_sImage.empty() && DownloadThumbnail(r.m_sPhotoUrl, static_cast<int>(i), file)) {
                // The picture is used once its file is there (at most 4 ms).
                plat::Event settle(false, false);
                for (int k = 0; k < 4 && !plat::fileExists(file); ++k) settle.wait(1);
                r.m_sImage = file;
            }
            if (r.LacksInfo() && !r.m_bInfoDone) {
                // Calls LookUp directly: FillInfo would try to take the lock that is already held
                // here, and would give up after its wait.
                LookUp(r, m_lib);
                r.m_bInfoDone = true;
            }
        }
    });
    m_nPage = page;
    m_nTotalPages = total;
    if (locked) m_arResults = std::move(rows);
    if (m_closeWait) m_closeWait();
    SaveStations();
    return locked;
}

// Accepts a bare file name and places it in the favourites' picture folder. A name with a path
// separator, a zero byte, "." or ".." gives nothing, so a picture entry in the station file cannot
// lead to a file outside that folder.
std::optional<std::string> CZOrozoProvider::FavouriteImagePath(const std::string& image) const {
    if (image.empty() || image == "." || image == ".." || image.find('/') != std::string::npos ||
        image.find('\\') != std::string::npos || image.find('\0') != std::string::npos || m_sDataFolder.empty())
        return std::nullopt;
    return plat::joinPath(m_sDataFolder, "DataCache/ZOrozos/" + image);
}

// Replaces control characters and those not allowed in Windows file names with underscores: "a:b?"
// becomes "a_b_". An empty, "." or ".." name becomes "_", so the result can be appended to a
// folder.
std::string CZOrozoProvider::MakeValidFileName(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    name = plat::trim(name);
    if (name.empty() || name == "." || name == "..") name = "_";
    return name;
}

// Takes the clip's id from its page address, to name the saved picture. An address without the
// expected key is returned whole, which the caller then turns into a valid file name.
std::string CZOrozoProvider::VideoId(const std::string& url, int source) {
    if (source == 1) {
        const size_t at = url.find("v=");
        return at == std::string::npos ? url : url.substr(at + 2);
    }
    const size_t at = url.find("videoid=");
    if (at == std::string::npos) return url;
    std::string id = url.substr(at + 8);
    return id.substr(0, id.find('&'));
}

// Adds the result to the favourites, or removes it if its address is already there. Returns true
// when it was added. An index outside the results throws std::invalid_argument, so callers check
// it first.
bool CZOrozoProvider::ToggleFavourite(int index, const std::string& category) {
    if (index < 0 || static_cast<size_t>(index) >= m_arResults.size()) throw std::invalid_argument("no such result");
    const CZOrozoRec result = m_arResults[static_cast<size_t>(index)];
    // The worker holds pointers into m_arStored, which is about to grow or shrink.
    m_worker.Cancel();
    if (const int found = FindStation(result.m_sUrl); found >= 0) {
        if (auto path = FavouriteImagePath(m_arStored[static_cast<size_t>(found)].m_sImage)) plat::removeFile(*path);
        // Cleared before the erase, because erasing shifts the records behind it and the pointers
        // would then refer to the wrong ones.
        m_arShownFavs.clear();
        m_arStored.erase(m_arStored.begin() + found);
        SaveStations();
        return false;
    }
    CZOrozoRec fav = result;
    fav.m_sCategory = category;
    plat::makeFolders(plat::joinPath(m_sDataFolder, "DataCache/ZOrozos"));
    const std::string name = MakeValidFileName(VideoId(result.m_sUrl, m_nSource)) + ".jpg";
    fav.m_sImage.clear();
    if (auto dest = FavouriteImagePath(name)) {
        // The thumbnail is copied because the image cache is emptied at the next search. Just the
        // bare name is stored; if reading or writing fails, the favourite simply has no picture.
        if (auto bytes = plat::readFile(result.m_sImage); bytes && plat::writeFileAtomic(*dest, *bytes)) fav.m_sImage = name;
    }
    m_arShownFavs.clear();
    m_arStored.push_back(std::move(fav));
    SaveStations();
    return true;
}

// Removes the favourite shown at this index together with its picture. The index refers to the
// sorted, filtered list, so the record is found again in m_arStored by its address.
bool CZOrozoProvider::RemoveFavourite(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_arShownFavs.size()) return false;
    // A copy, since the record it comes from is erased below.
    const std::string url = m_arShownFavs[static_cast<size_t>(index)]->m_sUrl;
    m_worker.Cancel();
    const int found = FindStation(url);
    if (found < 0) return false;
    if (auto path = FavouriteImagePath(m_arStored[static_cast<size_t>(found)].m_sImage)) plat::removeFile(*path);
    m_arShownFavs.clear();
    m_arStored.erase(m_arStored.begin() + found);
    BuildShownList();
    // The cursor past the new last row steps back one place.
    const int cursor = m_cursor ? m_cursor() : index;
    // With five rows and the cursor on index 4, four rows remain and the cursor moves to 3. The
    // on-screen place steps back by column first, then by row, then by scroll position, and the
    // cursor never goes below 0.
    if (cursor >= static_cast<int>(m_arShownFavs.size())) {
        int top = 0, row = 0, col = 0;
        if (m_listPlace) m_listPlace(top, row, col);
        if (col > 0) --col;
        else if (row > 0) --row;
        else if (top > 0) --top;
        if (m_setCursor) m_setCursor(std::max(cursor - 1, 0));
        if (m_restorePlace) m_restorePlace(top, row, col);
    }
    SaveStations();
    return true;
}

// Google results can point to clips hosted by YouTube; those are played and downloaded the YouTube
// way.
bool CZOrozoProvider::IsYouTubeOnGoogle(const CZOrozoRec& rec) {
    return rec.m_nSource == 2 && rec.m_sUrl.find("youtube.com") != std::string::npos;
}

// For a Google result the YouTube address is embedded in percent-encoded form:
// "...%2Fwatch%3Fv%3Dabc" becomes "/watch?v=abc". A text without "/watch" is returned decoded but
// uncut.
std::string CZOrozoProvider::YouTubePagePath(const CZOrozoRec& rec) {
    if (rec.m_nSource == 1) return rec.m_sUrl;
    std::string u = rec.m_sUrl;
    for (auto [from, to] : {std::pair<const char*, const char*>{"%3A", ":"}, {"%2F", "/"}, {"%3F", "?"}, {"%3D", "="}})
        u = plat::replaceAll(u, from, to);
    if (const size_t at = u.find("/watch"); at != std::string::npos) u = u.substr(at);
    return u;
}

// Asks the library for the playback address of a page. On failure, including a lock that is not
// free in time, it returns false and leaves address as it was.
bool CZOrozoProvider::GetPlaybackURL(const std::string& page, std::string& address) {
    if (!LoadLibrary()) return false;
    auto fn = m_lib.function<clipseek::PlaybackUrlFn>("GetYouTubeVideoPlaybackURL");
    if (!fn) return false;
    bool ok = false;
    ndx::RunWhileServing([&] {
        std::unique_lock lock(ClipSeekLock(), std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(CClipSeekThread::kLockWaitMs))) return;
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            char buffer[256] = {};
            ok = fn(page.c_str(), buffer, m_sLogin.c_str(), m_sPassword.c_str());
            if (ok) address = Buf(buffer);
            // A failed look-up is tried once more only with a stored login.
            if (ok || m_sLogin.empty() || m_sPassword.empty()) break;
            plat::Event pause(false, false);
            pause.wait(100);
        }
    });
    return ok;
}

namespace {
// Returns what follows the first key found, trying the keys in the order given, or an empty text
// when none occurs.
std::string AfterKey(const std::string& url, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (const size_t at = url.find(k); at != std::string::npos) return url.substr(at + std::strlen(k));
    return {};
}
}  // namespace

// Works out the address to hand to the player; each source has its own form. The user gets a
// message when none can be made.
bool CZOrozoProvider::GetPlayAddress(const CZOrozoRec& rec, std::string& address) {
    if (rec.m_nSource == 4) {
        address = rec.m_sUrl;
        return true;
    }
    bool ok = false;
    if (rec.m_nSource == 1 || IsYouTubeOnGoogle(rec)) {
        ok = GetPlaybackURL(YouTubePagePath(rec), address);
        // Run after success and failure alike, so the worker carries on with its remaining
        // entries.
        RestartInfoThread();
    } else if (rec.m_nSource == 2) {
        if (const size_t at = rec.m_sUrl.find("docid="); at != std::string::npos) {
            // The cut begins at the key itself, so "...?docid=42" gives
            // "/googleplayer.swf?docid=42" after the base address.
            address = Host("GoogleVideoBase") + "/googleplayer.swf?" + rec.m_sUrl.substr(at);
            ok = true;
        }
    } else {
        const std::string id = AfterKey(rec.m_sUrl, {"videoid=", "videoID=", "VideoID="});
        if (!id.empty()) {
            address = Host("MySpaceBase") + "/videos/vplayer.swf?m=" + id + "&a=1";
            ok = true;
        }
    }
    if (!ok && m_message) m_message("@Cannot play this clip!");
    return ok;
}

// Works out the download address and a suggested file name. Both are empty on entry to the
// look-up, and the busy popup is closed whether or not it succeeds.
bool CZOrozoProvider::GetDownloadURL(const CZOrozoRec& rec, std::string& address, std::string& fileName) {
    address.clear();
    fileName.clear();
    if (m_openWait) m_openWait("Checking...");
    bool ok = false;
    if (rec.m_nSource == 1 || IsYouTubeOnGoogle(rec)) {
        std::string resolved;
        if (GetPlaybackURL(YouTubePagePath(rec), resolved)) {
            if (const size_t at = resolved.find("video_id="); at != std::string::npos) {
                // The rest of the address goes along while the file name stops at the next
                // parameter: "video_id=abc&t=9" asks for "abc&t=9" and suggests "abc.flv".
                const std::string id = resolved.substr(at + 9);
                address = Host("VideoDownloadBase") + "/get_video?video_id=" + id;
                fileName = id.substr(0, id.find('&')) + ".flv";
                ok = true;
            }
        }
        RestartInfoThread();
    } else if (rec.m_nSource == 2) {
        if (const size_t at = rec.m_sUrl.find("docid="); at != std::string::npos) {
            const std::string id = rec.m_sUrl.substr(at + 6);
            address = Host("GoogleVideoBase") + "/videogvp/sss.gvp?docid=" + id;
            fileName = id + ".avi";
            ok = true;
        }
    } else {
        const std::string id = AfterKey(rec.m_sUrl, {"videoid=", "videoID=", "VideoID="});
        if (!id.empty()) {
            // The folders come from the digits of the id. For 1234567 the last five are "34567",
            // so a is "76" and b is "54", and the path is "/0000012/76/54/1234567.flv".
            const long long n = LeadingInt(id);
            const std::string d = plat::strprintf("%05lld", n % 100000);
            const std::string a{d[4], d[3]}, b{d[2], d[1]};
            address = Host("MySpaceContentBase") + plat::strprintf("/%07lld/", n / 100000) + a + "/" + b + "/" + id + ".flv";
            fileName = id + ".flv";
            ok = true;
        }
    }
    if (m_closeWait) m_closeWait();
    // The suggested name comes from the remote address: only a valid file name is offered.
    if (ok) fileName = MakeValidFileName(fileName);
    return ok;
}

// Turns a typed path into a local one. With "/home/u" as the documents folder, "My
// Documents\clips\what?.flv" becomes "/home/u/clips/what_.flv". Just the last part is cleaned; a
// path ending in a slash gets the file name "_".
std::string CZOrozoProvider::DownloadDestination(const std::string& typed, const std::string& documents) {
    std::string t = plat::replaceAll(typed, "\\", "/");
    t = plat::replaceAll(t, "My Documents", documents.empty() ? std::string("/tmp") : documents);
    const size_t cut = t.rfind('/');
    if (cut == std::string::npos) return MakeValidFileName(t);
    return t.substr(0, cut + 1) + MakeValidFileName(t.substr(cut + 1));
}

// Downloads the clip at m_sDownloadUrl, which must be set beforehand. Missing folders on the way
// to dest are created first.
bool CZOrozoProvider::DownloadCurrent(const CZOrozoRec& rec, const std::string& dest) {
    auto fn = LoadLibrary() ? m_lib.function<clipseek::DownloadVideoFn>("DownloadVideo") : nullptr;
    bool ok = false;
    if (fn && !m_sDownloadUrl.empty()) {
        if (m_openWait) m_openWait("Downloading...");
        m_worker.Cancel();
        plat::makeFolders(plat::parentPath(dest));
        const int type = IsYouTubeOnGoogle(rec) ? 1 : rec.m_nSource;
        // A copy, because messages are served during the download and the member could change
        // meanwhile.
        const std::string url = m_sDownloadUrl;
        ndx::RunWhileServing([&] { ok = DownloadVideoFile(url, dest, type); });
        if (m_closeWait) m_closeWait();
        RestartInfoThread();
    }
    // A failed download is shown, not passed over as a success.
    if (!ok && m_message) m_message("@Cannot download this clip!");
    return ok;
}

// Does the transfer itself and holds ClipSeekLock throughout, so look-ups and searches cannot run
// until it ends. Without a frame window it passes 0 as the window.
bool CZOrozoProvider::DownloadVideoFile(const std::string& url, const std::string& dest, int sourceType) {
    auto fn = m_lib.function<clipseek::DownloadVideoFn>("DownloadVideo");
    if (!fn) return false;
    std::unique_lock lock(ClipSeekLock(), std::defer_lock);
    // Never a library call without the lock.
    if (!lock.try_lock_for(std::chrono::milliseconds(CClipSeekThread::kLockWaitMs))) return false;
    // The library reports the transfer to the frame's window (WM_NDX_VIDEO_DOWNLOAD).
    const int32_t window = m_pFrame && m_pFrame->exists() ? static_cast<int32_t>(m_pFrame->handle()) : 0;
    return fn(url.c_str(), dest.c_str(), sourceType, window, 0x8192);
}

// Both texts are escaped, since titles and descriptions from the sites may contain markup
// characters.
std::string CZOrozoProvider::InfoDocument(const CZOrozoRec& rec) {
    return "<Info><Title>" + plat::xml::escape(rec.m_sTitle) + "</Title><Overview>" + plat::xml::escape(rec.m_sDesc) + "</Overview></Info>";
}

// ==== page variables and pick lists =====================================================

std::string CZOrozoProvider::SortName(int which) {
    auto tr = [this](const std::string& t) { return m_translate ? m_translate(t) : t; };
    // For Internet TV the sort type selects a directory entry, whose description is the name. It
    // is shown under the caption that fits the current grouping: 1 for category, 2 for country.
    if (m_nSource == 4) {
        if (((m_nLocalSort == 10 && which == 1) || (m_nLocalSort == 0 && which == 2)) && m_nSortType >= 0 &&
            static_cast<size_t>(m_nSortType) < m_arDirectory.size())
            return m_arDirectory[static_cast<size_t>(m_nSortType)].m_sDesc;
        return {};
    }
    std::string name;
    switch (m_nSortType) {
    // As in GetSortName, 1 asks for a search order and 2 for a browse list, so a page that shows
    // both captions fills one and leaves the other blank. Category fits either.
    case 0: if (which != 2) name = "Title"; break;
    case 6: case 7: case 8: case 9: if (which != 1) name = GetSortName(m_nSortType, 0); break;
    case 1: case 2: case 3: case 4: if (which != 2) name = GetSortName(m_nSortType, 0); break;
    case 10: name = "Category"; break;
    default: break;
    }
    return name.empty() ? std::string() : tr("@" + name);
}

std::string CZOrozoProvider::FormatText(std::string_view sText, CFeedInfo*) {
    auto tr = [this](const std::string& t) { return m_translate ? m_translate(t) : t; };
    std::string s(sText);
    // Page numbers appear here as stored, so 0 is possible, unlike in the record's own FormatText,
    // which shows 1.
    s = plat::replaceAll(s, "[%curpage%]", plat::strprintf("%d", m_nPage));
    s = plat::replaceAll(s, "[%numpages%]", plat::strprintf("%d", m_nTotalPages));
    if (s.find("[%_zorozo_search_sort_name_%]") != std::string::npos)
        s = plat::replaceAll(s, "[%_zorozo_search_sort_name_%]", SortName(1));
    if (s.find("[%_zorozo_browse_sort_name_%]") != std::string::npos)
        s = plat::replaceAll(s, "[%_zorozo_browse_sort_name_%]", SortName(2));
    // Favourites have a single caption, and the browse caption stays empty for them. Each caption
    // is translated from its "@" key.
    std::string search, browse;
    if (m_bBrowse) search = tr("@Sort by");
    else if (m_nSource == 4) browse = tr("@Country"), search = tr("@Category");
    else search = tr("@Search by"), browse = tr("@Browse");
    s = plat::replaceAll(s, "[%_zorozo_search_sort_type_%]", search);
    s = plat::replaceAll(s, "[%_zorozo_browse_sort_type_%]", browse);
    if (s.find("[%_zorozo_search_source_name_%]") != std::string::npos)
        s = plat::replaceAll(s, "[%_zorozo_search_source_name_%]", GetSourceName(m_nSource));
    return s;
}

// Tells the design which choice of a pick list matches the current state. An unknown list, or a
// sort type without an entry, gives an empty text.
std::string CZOrozoProvider::GetPickListId(std::string_view f) {
    if (f == "_zorozo_source_")
        return m_nSource == 0 ? "_favs_" : m_nSource == 1 ? "_youtube_" : m_nSource == 2 ? "_google_" : "_myspace_";
    if (f == "_zorozo_search_user_") {
        int source = m_nSource;
        // Favourites mix sources, so the one under the cursor decides. Without a valid row the
        // source is -1, which leads to the entry without a user search.
        if (m_bBrowse) {
            const int i = m_cursor ? m_cursor() : 0;
            source = i >= 0 && static_cast<size_t>(i) < m_arShownFavs.size() ? m_arShownFavs[static_cast<size_t>(i)]->m_nSource : -1;
        }
        return source == 1 || source == 3 ? "_zorozo_user_" : "_zorozo_no_user_";
    }
    if (f == "_zorozo_items_view_") return m_bBrowse ? "_zorozo_mode_selected_" : "_zorozo_mode_results_";
    if (f == "_zorozo_play_mode_") return m_bPlayMode ? "_zorozo_stopped_" : "_zorozo_playing_";
    if (f == "_zorozo_items_sort_type_") return m_nLocalSort == 0 ? "_title_" : m_nLocalSort == 1 ? "_date_" : "_rate_";
    if (f == "_zorozo_search_sort_") {
        switch (m_nSortType) {
        case 1: return "_date_";
        case 2: return "_relevance_";
        case 3: return "_views_";
        case 4: return "_rate_";
        case 6: return "_recent_";
        case 7: return "_viewed_";
        case 8: return "_top_";
        case 9: return "_disc_";
        default: return "";
        }
    }
    if (f == "_zorozo_selection_") return m_bBrowse ? "_zorozo_pick_mode_" : "_zorozo_sel_mode_";
    // Favourites are not paged, and page 0 or 1 has nothing before it.
    if (f == "_page_action_prev_") return m_bBrowse || m_nPage < 2 ? "_page_no_prev_" : "_page_prev_";
    // Needs a known page and total: 2 of 7 has a next page, while 7 of 7 or an unknown total has
    // none.
    if (f == "_page_action_next_")
        return !m_bBrowse && m_nPage != 0 && m_nTotalPages != 0 && m_nPage < m_nTotalPages ? "_page_next_" : "_page_no_next_";
    return "";
}

// Carries out a choice made in a pick list: it updates the matching state, then rebuilds the list
// or searches again as needed. Names it does not know are ignored.
void CZOrozoProvider::ChangePickList(std::string_view f, std::string_view v) {
    if (f == "_zorozo_play_mode_") {
        if (v != "_zorozo_playing_") m_bPlayMode = true;
    } else if (f == "_zorozo_items_sort_type_") {
        m_nLocalSort = v == "_title_" ? 0 : v == "_date_" ? 1 : 4;
        BuildShownList();
        if (m_setCursor) m_setCursor(0);
    } else if (f == "_zorozo_items_view_") {
        m_bBrowse = m_bBrowse ? 0 : 1;
        InitData();
    } else if (f == "_zorozo_source_") {
        m_nSource = v == "_youtube_" ? 1 : v == "_google_" ? 2 : 3;
        // Both starting types are above 5, that is, browse lists that need no query. With the
        // results cleared below, InitData then fetches the new source's list if results are being
        // shown.
        m_nSortType = m_nSource == 2 ? 8 : 6;
        m_worker.Cancel();
        m_arResults.clear();
        InitData();
    } else if (f == "_zorozo_search_sort_") {
        static const std::pair<const char*, int> kSorts[] = {{"_relevance_", 2}, {"_date_", 1}, {"_views_", 3}, {"_rate_", 4},
                                                            {"_recent_", 6},    {"_viewed_", 7}, {"_top_", 8}, {"_disc_", 9}};
        for (const auto& [id, sort] : kSorts)
            if (v == id) m_nSortType = sort;
        m_sSearchText = plat::trim(m_sSearchText);
        // A search order without a query is just remembered; a browse list runs even with an empty
        // text.
        if (!m_sSearchText.empty() || m_nSortType > 5) {
            m_nPage = m_nTotalPages = 0;
            m_worker.Cancel();
            m_arResults.clear();
            m_bBrowse = 0;
            m_bUserSearch = false;
            Search(m_nSource, m_sSearchText, m_nSortType, 0, 0);
            SaveViewState();
        }
    } else if (f == "_page_action_prev_" || f == "_page_action_next_") {
        const bool next = f == "_page_action_next_";
        // Stops at the first and last page. A user search is repeated with the user's name and
        // sort type 5, so paging stays within that user's clips.
        if (next ? m_nPage < m_nTotalPages : m_nPage > 1) {
            Search(m_nSource, m_bUserSearch ? m_sUserName : m_sSearchText, m_bUserSearch ? 5 : m_nSortType,
                   m_nPage + (next ? 1 : -1), m_nTotalPages);
            SaveViewState();
        }
    } else if (f == "_zorozo_search_user_") {
        OnCommand("_zorozo_search_user_", 0);
    } else if (f == "_zorozo_selection_") {
        const int i = m_cursor ? m_cursor() : 0;
        if (m_bBrowse) RemoveFavourite(i);
        else if (i >= 0 && static_cast<size_t>(i) < m_arResults.size()) {
            std::string category;
            // The category is asked for just when the clip is about to be added and there are
            // categories to choose from. A cancelled choice adds it without one.
            if (FindStation(m_arResults[static_cast<size_t>(i)].m_sUrl) < 0 && !m_arCategories.empty())
                if (const int c = ChooseCategory(true); c >= 0) category = m_arCategories[static_cast<size_t>(c)];
            ToggleFavourite(i, category);
        }
    }
}
