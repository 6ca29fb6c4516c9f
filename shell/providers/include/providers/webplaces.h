#pragma once
// The web places view's provider: the user's saved web places and feeds of "WebLinks.xml"
// with categories to filter them, the feed test of an address and the opening of a place
// in the shell's web browser.
//
// "WebLinks.xml" is shared with the configuration program: it is written under its lock and
// replaced whole (ISO-8859-1, characters beyond it as character references); a file that
// does not parse is kept aside and never overwritten.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"
#include "plat/ui/window.h"
#include "providers/dataprovider.h"

class CMainFrame;
class CZoomBrowserTarget;

class CWebRec : public _CDataRec {
public:
    std::string FormatText(std::string_view templ, int index) override;
    std::string GetRecType() override { return "WebDataRec"; }
    std::string m_sName, m_sTitle, m_sUrl, m_sCat;
    bool m_bRss = false;
    std::string m_sFilter;  // the provider's filter text when the record was handed out
};

// The places file: read (false when missing or unparsable; an unparsable one is kept aside
// as "WebLinks.xml.bad-<time>") and written.
bool ReadWebLinks(const std::string& path, std::vector<CWebRec>& out, std::string* pAside = nullptr);
bool WriteWebLinks(const std::string& path, const std::vector<std::unique_ptr<CWebRec>>& places);

// Whether address answers with an RSS or RDF feed: the first 1024 bytes of its answer hold
// "<rss" or "<rdf:RDF". An address without "http://" or "https://" is tried with "http://"
// in front. Runs on a worker with a limit of limitMs while the caller's loop keeps running.
bool IsRssFeedAddress(const std::string& address, int limitMs = 10000);

// The browser the provider opens places in (the web browser view); null until one is made.
class CWebBrowserHost {
public:
    virtual ~CWebBrowserHost() = default;
    virtual plat::Window* Window() = 0;
    // Opens an address: a feed as the feed page, anything else navigated to.
    virtual void OpenAddress(const std::string& url, bool rss) = 0;
    virtual void ShowMenu() = 0;
    virtual bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam) = 0;
    // What the zoom control drives while the browser is open (null: nothing).
    virtual CZoomBrowserTarget* ZoomTarget() { return nullptr; }
};

class CWebProvider : public CDataProvider {
public:
    explicit CWebProvider(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    ~CWebProvider() override;

    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void OnSearch(std::string_view sText, int nMode) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    virtual bool IsRssFeed(const std::string& url);
    virtual void OpenWebPlace(const std::string& url, bool rss);
    // -1 when a place of exactly that address exists, else the new place's position.
    int AddWebPlace(const std::string& name, const std::string& url, const std::string& cat, bool rss);
    // The chosen category, "All" for "@All", empty when cancelled.
    std::string PickCategory(const std::string& title, bool withAll);
    // The browser view while its window exists, else null.
    virtual plat::Window* GetBrowserWnd();
    virtual void ShowBrowserMenu();
    // The open browser as the zoom control's target, else null.
    CZoomBrowserTarget* GetZoomTarget() { return GetBrowserWnd() ? m_pBrowser->ZoomTarget() : nullptr; }

    // Inserts a category in order (nothing when one equal but for case is there).
    void MergeCategory(const std::string& cat);
    void RebuildShown();
    void SaveLinks();
    std::string LinksPath() const;
    int CursorIndex() const;
    CMainFrame* Frame() const;

    std::vector<std::unique_ptr<CWebRec>> m_arRecords;
    std::vector<CWebRec*> m_arShown;
    std::vector<std::string> m_arCategories;
    std::string m_sFilter;
    std::string m_sEditCategory;
    int m_nKeyboardPurpose = 0;  // 0 new place, 1 new category, 2 category rename, 3 place rename
    std::unique_ptr<CWebBrowserHost> m_pBrowser;
    CMainFrame* m_pFrame = nullptr;
    // How the provider makes its browser (the web browser view); tests may set their own.
    static inline std::unique_ptr<CWebBrowserHost> (*s_makeBrowser)(CWebProvider& owner) = nullptr;
    // The on-screen keyboard the tools open (title, text): the confirmed text, or nothing.
    // Tests may set their own.
    static inline bool (*s_keyboard)(CWebProvider& owner, const std::string& title, std::string& text) = nullptr;
};
