/*
 * Keeps the user's web places: loads them from an XML file, shows them filtered by category, opens
 * the chosen one in a browser host and writes the file again when a place changes. m_arRecords
 * owns the records, and m_arShown holds raw pointers into it for the current filter, so a change
 * to the records or the filter must be followed by RebuildShown or an equal repair of m_arShown.
 * Row numbers coming from the view index m_arShown. Commands enter through OnCommand, and text
 * typed for a tools menu choice goes on to OnSearch, where m_nKeyboardPurpose says what it is for.
 */
#include "providers/webplaces.h"
#include "providers/browser.h"

#include <algorithm>
#include <stdexcept>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/templates.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "providers/webwork.h"
#include "skin/popups.h"
#include "skin/srchkeyboard.h"
#include "store/storefile.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) { return plat::toLower(a) == plat::toLower(b); }


} // namespace

// ==== the record ================================================================================

std::string CWebRec::FormatText(std::string_view templ, int index) {
    // The base class fills its own variables first, then the name and filter are put in. Optional
    // blocks are resolved last, once those values stand in the text.
    std::string s(templ);
    MarkTemplateVariables(s);
    s = _CDataRec::FormatText(s, index);
    s = plat::replaceAll(s, "[%name%]", m_sName);
    s = plat::replaceAll(s, "[%filter_value%]", m_sFilter);
    ResolveOptionalBlocks(s);
    return s;
}

// ==== the file ==================================================================================

bool ReadWebLinks(const std::string& path, std::vector<CWebRec>& out, std::string* pAside) {
    // A missing file gives false without setting pAside, so a caller can tell it from a file that
    // was there but unreadable.
    if (!plat::fileExists(path)) return false;
    plat::FileLock lock(path + ".lock", false);
    plat::xml::Document doc;
    if (!doc.load(path) || doc.empty()) {
        const std::string aside = KeepFileAside(path);
        if (pAside) *pAside = aside;
        return false;
    }
    // Cleared only after a good parse, so on failure the caller's list is left as it was.
    out.clear();
    for (const plat::xml::Node& e : doc.documentElement().childElements("link")) {
        CWebRec r;
        r.m_sName = e.attributeOr("name");
        r.m_sTitle = e.attributeOr("title");
        r.m_sUrl = e.attributeOr("url");
        r.m_sCat = plat::trim(e.attributeOr("cat"));
        // Only the exact text "1" marks a feed, which is what WriteWebLinks writes; any other
        // value reads as an ordinary page.
        r.m_bRss = e.attributeOr("rss") == "1";
        out.push_back(std::move(r));
    }
    return true;
}

bool WriteWebLinks(const std::string& path, const std::vector<std::unique_ptr<CWebRec>>& places) {
    // The declared encoding has to match the conversion to Latin-1 at the end of this function, or
    // readers would misread accented letters.
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<links>\r\n";
    for (const auto& p : places)
        text += plat::strprintf("\t<link name=\"%s\" cat=\"%s\" rss=\"%d\" title=\"%s\" url=\"%s\" />\r\n",
                                plat::xml::escape(p->m_sName).c_str(), plat::xml::escape(p->m_sCat).c_str(), p->m_bRss ? 1 : 0,
                                plat::xml::escape(p->m_sTitle).c_str(), plat::xml::escape(p->m_sUrl).c_str());
    text += "</links>\r\n";
    // The folder is made before the lock is taken, because the lock file lies beside the links
    // file.
    plat::makeFolders(plat::parentPath(path));
    plat::FileLock lock(path + ".lock");
    // A file there that does not parse is somebody's: it is kept aside, not overwritten.
    if (plat::fileExists(path)) {
        plat::xml::Document doc;
        if (!doc.load(path) || doc.empty()) KeepFileAside(path);
    }
    return plat::writeFileAtomic(path, plat::utf8ToLatin1(text, true));
}

// ==== the feed test =============================================================================

bool IsRssFeedAddress(const std::string& address, int limitMs) {
    // 2. https stays https.
    std::string url = plat::toLower(plat::trim(address));
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) url = "http://" + url;
    std::string head;
    // 3.-4.
    const bool ok = RunWebWork(
        [&](const std::function<bool()>& stop) {
            plat::net::HttpOptions o;
            o.userAgent = "Nuvadex RSS Check";
            // One limit serves for connecting, for silence and for the whole transfer, so a server
            // that trickles data cannot stretch the test beyond it.
            o.connectTimeoutMs = limitMs;
            o.noDataTimeoutMs = limitMs;
            o.totalTimeoutMs = limitMs;
            o.stopRequested = stop;
            plat::net::HttpStream s;
            if (!s.open(url, o)) return false;
            char buf[1025];
            size_t got = 0;
            // A read may return less than asked: after 600 bytes the next call asks for the
            // remaining 424. The end of the data or a read error ends the loop, and whatever has
            // arrived is still examined.
            while (got < 1024) {
                const long n = s.read(buf + got, 1024 - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            head.assign(buf, got);
            return true;
        },
        limitMs);
    if (!ok) return false;
    // These are the root elements of RSS 2.0 and of the RDF-based RSS 1.0. The match is
    // case-sensitive and sees only the first 1024 bytes.
    return head.find("<rss") != std::string::npos || head.find("<rdf:RDF") != std::string::npos;
}

// ==== the provider ==============================================================================

CWebProvider::~CWebProvider() { m_pBrowser.reset(); }

// A frame set on the provider wins over the application's main window. The result can be null, so
// callers test it.
CMainFrame* CWebProvider::Frame() const {
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

std::string CWebProvider::LinksPath() const { return plat::joinPath(plat::dataFolder(), "WebLinks.xml"); }

int CWebProvider::GetDataCount(int nList) {
    (void)nList;
    return static_cast<int>(m_arShown.size());
}

_CDataRec* CWebProvider::GetDataRec(int nIndex, int nList) {
    (void)nList;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arShown.size()) throw std::invalid_argument("web place index");
    CWebRec* r = m_arShown[static_cast<size_t>(nIndex)];
    // The record is stamped with the filter on each request, so CWebRec::FormatText can show it
    // without knowing the provider. The returned pointer stays owned by m_arRecords.
    r->m_sFilter = m_sFilter.empty() ? (Frame() ? Frame()->Translate("@All") : std::string("All")) : m_sFilter;
    return r;
}

// Inserts in case-insensitive order and skips a name already met in another case. With Music and
// Sport in the list, "news" goes before Sport, while "MUSIC" changes nothing. The search stops at
// the first larger name, so it counts on the list being sorted.
void CWebProvider::MergeCategory(const std::string& cat) {
    if (cat.empty()) return;
    const std::string key = plat::toLower(cat);
    for (auto it = m_arCategories.begin(); it != m_arCategories.end(); ++it) {
        const std::string k = plat::toLower(*it);
        if (k == key) return;
        if (k > key) {
            m_arCategories.insert(it, cat);
            return;
        }
    }
    m_arCategories.push_back(cat);
}

// Refills the pointers from the owning list in file order; an empty filter lets every record
// through. The records sit behind unique_ptr, so growth of m_arRecords does not move them and the
// pointers stay good until a record is removed.
void CWebProvider::RebuildShown() {
    m_arShown.clear();
    for (const auto& r : m_arRecords)
        if (m_sFilter.empty() || EqualNoCase(r->m_sCat, m_sFilter)) m_arShown.push_back(r.get());
    if (CMainFrame* f = Frame(); f && f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->ResetView();
}

void CWebProvider::SaveLinks() { WriteWebLinks(LinksPath(), m_arRecords); }

void CWebProvider::InitData() {
    CMainFrame* f = Frame();
    const bool shown = f && f->exists();
    if (shown) f->setCursorShape(plat::CursorShape::Wait);
    std::vector<CWebRec> read;
    // If the file cannot be read, the places already in memory are kept and only the view is
    // rebuilt.
    if (ReadWebLinks(LinksPath(), read)) {
        // The raw pointers go before the records they point to.
        m_arShown.clear();
        m_arRecords.clear();
        for (CWebRec& r : read) {
            // The category must be merged before the record is moved from on the next line.
            MergeCategory(r.m_sCat);
            m_arRecords.push_back(std::make_unique<CWebRec>(std::move(r)));
        }
    }
    RebuildShown();
    if (shown) f->setCursorShape(plat::CursorShape::Arrow);
}

// Falls back to 0 without a view list, which need not be a valid row: the list may be empty, so
// callers check the range.
int CWebProvider::CursorIndex() const {
    CMainFrame* f = Frame();
    if (f && f->m_pViewList) return f->m_pViewList->m_nCurIndex;
    return 0;
}

bool CWebProvider::OnKey(uint32_t nKey, int nList) {
    (void)nList;
    // Only Enter is handled. It counts as handled even when no row is there to open, but an
    // exception while opening is turned into false.
    if (nKey != plat::VK_RETURN) return false;
    try {
        const int at = CursorIndex();
        if (!m_arShown.empty() && at >= 0 && static_cast<size_t>(at) < m_arShown.size())
            OpenWebPlace(m_arShown[static_cast<size_t>(at)]->m_sUrl, m_arShown[static_cast<size_t>(at)]->m_bRss);
        return true;
    } catch (...) {
        return false;
    }
}

bool CWebProvider::OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) {
    (void)nList;
    // A window from GetBrowserWnd also proves that m_pBrowser is set, so it can be used below
    // without another test.
    if (!GetBrowserWnd()) return false;
    m_pBrowser->OnAppCommand(wnd, lParam);
    return true;
}

bool CWebProvider::OnSelChanged(int nIndex, int nList) {
    (void)nList;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_arShown.size()) throw std::invalid_argument("web place index");
    // The frame is given a fresh copy, so deleting or reloading places here cannot pull the record
    // away from under it.
    if (CMainFrame* f = Frame()) f->SetSelectedRecord(new CWebRec(*m_arShown[static_cast<size_t>(nIndex)]));
    return true;
}

std::string CWebProvider::FormatText(std::string_view sText, CFeedInfo* pContext) {
    (void)pContext;
    CMainFrame* f = Frame();
    const std::string value = m_sFilter.empty() ? (f ? f->Translate("@All") : std::string("All")) : m_sFilter;
    return plat::replaceAll(std::string(sText), "[%filter_value%]", value);
}

void CWebProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.emplace_back("WebDataRec"); }

// The host can outlive its window, so this gives null both when there is no host and when its
// window is gone.
plat::Window* CWebProvider::GetBrowserWnd() {
    if (!m_pBrowser) return nullptr;
    plat::Window* w = m_pBrowser->Window();
    return w && w->exists() ? w : nullptr;
}

void CWebProvider::ShowBrowserMenu() {
    if (GetBrowserWnd()) m_pBrowser->ShowMenu();
}

// Goes out to the network and takes 10000 ms as its limit.
bool CWebProvider::IsRssFeed(const std::string& url) { return IsRssFeedAddress(url, 10000); }

void CWebProvider::OpenWebPlace(const std::string& url, bool rss) {
    // The host is made on the first open and reused afterwards; s_makeBrowser, when set, replaces
    // the standard one.
    if (!m_pBrowser) m_pBrowser = s_makeBrowser ? s_makeBrowser(*this) : MakeBrowserHost(*this);
    if (m_pBrowser) m_pBrowser->OpenAddress(url, rss);
}

// Returns -1 when a place with exactly this address exists. Otherwise the result is the position
// in m_arRecords, which can differ from the row shown while a filter is on.
int CWebProvider::AddWebPlace(const std::string& name, const std::string& url, const std::string& cat, bool rss) {
    for (const auto& r : m_arRecords)
        if (r->m_sUrl == url) return -1;
    auto r = std::make_unique<CWebRec>();
    r->m_sName = name;
    r->m_sUrl = url;
    r->m_sCat = cat;
    r->m_bRss = rss;
    m_arRecords.push_back(std::move(r));
    SaveLinks();
    RebuildShown();
    return static_cast<int>(m_arRecords.size()) - 1;
}

std::string CWebProvider::PickCategory(const std::string& title, bool withAll) {
    CMainFrame* f = Frame();
    if (!f) return {};
    plat::Window* browser = GetBrowserWnd();
    const plat::WindowHandle owner =
        browser ? browser->handle() : (f->m_pListWnd ? f->m_pListWnd->handle() : f->handle());
    CPopMenu menu(owner, f->FindPanelStyle("popMenu"), true, title.c_str());
    // Item ids start at 1, leaving 0 and below to mean that nothing was chosen.
    int id = 1;
    if (withAll) menu.AddItem(id++, "@All");
    for (const std::string& c : m_arCategories) menu.AddItem(id++, c);
    // The browser's timer 10 is held while the menu is open. Its window is tested again before the
    // timer is restarted, because it may have closed meanwhile.
    if (browser) browser->killTimer(10);
    const int choice = menu.GetCount() > 0 ? f->RunPopMenu(menu) : -1;
    if (menu.exists()) menu.show(plat::SW_HIDE);
    if (browser && browser->exists()) browser->setTimer(10, 500);
    if (choice < 1) return {};
    // The plain word is returned, not its translation, because OnCommand compares against it.
    if (withAll && choice == 1) return "All";
    // Turns the id back into a list position. With the All entry, ids 2, 3 and 4 stand for
    // positions 0, 1 and 2; without it, id 1 is position 0.
    const size_t at = static_cast<size_t>(choice - (withAll ? 2 : 1));
    return at < m_arCategories.size() ? m_arCategories[at] : std::string();
}

namespace {

// The text passed in is what the keyboard starts with, and it is replaced only on OK. s_keyboard,
// when set, takes the place of the popup.
bool RunKeyboard(CWebProvider& owner, const std::string& title, std::string& text) {
    if (CWebProvider::s_keyboard) return CWebProvider::s_keyboard(owner, title, text);
    CMainFrame* f = owner.Frame();
    if (!f || !f->exists()) return false;
    plat::Window* browser = owner.GetBrowserWnd();
    CPopSearch search(browser ? browser->handle() : f->handle(), nullptr, title.c_str(), text.c_str(), 0);
    if (search.DoModal() != IDOK) return false;
    text = search.m_sText;
    return true;
}

} // namespace

bool CWebProvider::OnCommand(std::string_view sCommand, int nParam) {
    (void)nParam;
    if (sCommand == "_web_filter_val_") {
        const std::string cat = PickCategory("Select Category", true);
        if (!cat.empty()) {
            // An empty filter is how "show everything" is stored, so the word All is not kept as a
            // category.
            m_sFilter = cat == "All" ? std::string() : cat;
            RebuildShown();
        }
        return true;
    }
    if (sCommand == "_web_tools_") {
        CMainFrame* f = Frame();
        if (!f) return false;
        CPopMenu menu(f->m_pListWnd ? f->m_pListWnd->handle() : f->handle(), f->FindPanelStyle("popMenu"), true,
                      "@Web Tools");
        const bool places = !m_arShown.empty(), cats = !m_arCategories.empty();
        // The ids, not the order of the items, select the case below. Items that need a place or a
        // category are left out when there is none.
        if (places) menu.AddItem(5, "@Edit Title");
        if (cats && places) menu.AddItem(1, "@Assign Category");
        menu.AddItem(2, "@Add Category");
        if (cats) {
            menu.AddItem(3, "@Edit Category");
            menu.AddItem(4, "@Delete Category");
        }
        const int choice = f->RunPopMenu(menu);
        if (menu.exists()) menu.show(plat::SW_HIDE);
        const int at = CursorIndex();
        // Null when the cursor is on no shown row; the cases that change a place test it.
        CWebRec* cur = at >= 0 && static_cast<size_t>(at) < m_arShown.size() ? m_arShown[static_cast<size_t>(at)] : nullptr;
        std::string text;
        switch (choice) {
        case 1:
            if (const std::string cat = PickCategory("Assign Category", false); !cat.empty() && cur) {
                cur->m_sCat = cat;
                SaveLinks();
                // The new category may no longer match the filter, so the place may have to leave
                // the view.
                RebuildShown();
            }
            break;
        case 2:
            // Set before the keyboard opens, because OnSearch decides by it: 1 adds a category, 2
            // renames one, 3 changes a place's name, 0 opens an address.
            m_nKeyboardPurpose = 1;
            if (RunKeyboard(*this, "@Add Category", text)) OnSearch(text, 0);
            break;
        case 3:
            if (const std::string cat = PickCategory("Edit Category", false); !cat.empty()) {
                // The old name is kept so that OnSearch can find the entry to rename.
                m_sEditCategory = cat;
                m_nKeyboardPurpose = 2;
                text = cat;
                if (RunKeyboard(*this, "@Edit Category", text)) OnSearch(text, 0);
            }
            break;
        case 4:
            if (const std::string cat = PickCategory("Delete Category", false); !cat.empty()) {
                auto it = std::find(m_arCategories.begin(), m_arCategories.end(), cat);
                if (it != m_arCategories.end()) m_arCategories.erase(it);
                RebuildShown();
            }
            break;
        case 5:
            if (cur) {
                m_nKeyboardPurpose = 3;
                text = cur->m_sName;
                if (RunKeyboard(*this, "@Edit Title", text)) OnSearch(text, 0);
            }
            break;
        default: break;
        }
        return false;
    }
    if (sCommand == "_web_play_") {
        const int at = CursorIndex();
        if (!m_arShown.empty() && at >= 0 && static_cast<size_t>(at) < m_arShown.size())
            OpenWebPlace(m_arShown[static_cast<size_t>(at)]->m_sUrl, m_arShown[static_cast<size_t>(at)]->m_bRss);
        return false;
    }
    if (sCommand == "_web_delete_") {
        if (m_arShown.empty()) return true;
        CMainFrame* f = Frame();
        CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
        // The view's index may lie outside the list, so it is brought into range; the test for an
        // empty list above keeps the upper bound from being negative.
        int at = std::clamp(CursorIndex(), 0, static_cast<int>(m_arShown.size()) - 1);
        // 1.
        const std::string url = m_arShown[static_cast<size_t>(at)]->m_sUrl;
        m_arShown.erase(m_arShown.begin() + at);
        for (auto it = m_arRecords.begin(); it != m_arRecords.end(); ++it)
            if ((*it)->m_sUrl == url) {
                // Shown rows of the same address lose their record with it.
                CWebRec* gone = it->get();
                // Runs before the record is destroyed, so no dangling pointer stays in m_arShown.
                m_arShown.erase(std::remove(m_arShown.begin(), m_arShown.end(), gone), m_arShown.end());
                m_arRecords.erase(it);
                break;
            }
        // 2.
        if (list) {
            // Only deleting the last row moves the cursor. With 5 rows and row 4 deleted, 4 remain
            // and the cursor goes to 3, stepping back by column, else by scroll position, else by
            // row. Elsewhere the next place slides into the same index.
            if (at >= static_cast<int>(m_arShown.size())) {
                --at;
                if (list->m_nCursorCol > 0) --list->m_nCursorCol;
                else if (list->m_nTopRow > 0) --list->m_nTopRow;
                else if (list->m_nCursorRow > 0) --list->m_nCursorRow;
            }
            // Deleting the only place leaves -1 here, which is stored as 0.
            list->m_nCurIndex = std::max(at, 0);
            // 3.
            if (list->exists()) list->invalidate();
        }
        SaveLinks();
        return true;
    }
    if (sCommand == "_web_new_link_") {
        m_nKeyboardPurpose = 0;
        std::string text;
        if (RunKeyboard(*this, "@New Web Place", text)) OpenWebPlace(text, IsRssFeed(text));
        return true;
    }
    return false;
}

void CWebProvider::OnSearch(std::string_view sText, int nMode) {
    // Only mode 0 is acted on; text arriving in any other mode is ignored.
    if (nMode != 0) return;
    const std::string text(sText);
    switch (m_nKeyboardPurpose) {
    case 0: OpenWebPlace(text, IsRssFeed(text)); break;
    case 1: MergeCategory(text); break;
    case 2:
        for (std::string& c : m_arCategories)
            if (c == m_sEditCategory) {
                c = text;
                break;
            }
        RebuildShown();
        break;
    case 3: {
        const int at = CursorIndex();
        if (at >= 0 && static_cast<size_t>(at) < m_arShown.size()) {
            m_arShown[static_cast<size_t>(at)]->m_sName = text;
            // A new name changes neither which places are shown nor their order, so a repaint is
            // enough and the cursor stays put.
            if (CMainFrame* f = Frame(); f && f->m_pViewList && f->m_pViewList->exists()) f->m_pViewList->invalidate();
            SaveLinks();
        }
        break;
    }
    default: break;
    }
}
