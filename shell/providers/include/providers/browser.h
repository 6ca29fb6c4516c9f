#pragma once
// The shell's web browser: a full-screen frame with a thin toolbar strip on top and the
// browser view under it, driven by the remote or the keyboard. The view draws its own pointer,
// moved by the arrow keys; the link under it gets a coloured border and is followed with
// Enter; a skinned menu offers going, back and forward, refreshing, adding the page to the
// web places, typing a new address and closing.
//
// Pages are fetched over http and https only (the shell's own feed page aside) and shown
// without script; pictures of a page are fetched with limits on their count and size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/image.h"
#include "plat/ui/htmlview.h"
#include "plat/ui/window.h"
#include "providers/webplaces.h"
#include "skin/extoolbar.h"
#include "skin/zoomctrl.h"

class CNDXBrowserFrame;
class CPopMenu;

class CNDXBrowserView : public plat::Window {
public:
    CNDXBrowserView(CWebProvider& owner, CNDXBrowserFrame& frame);
    ~CNDXBrowserView() override;

    // Called once after creation: the pointer shown, the repeat interval, zoom values and
    // back/forward flags cleared.
    void Prepare();
    // A feed becomes the feed page; any other address is navigated to.
    void OpenAddress(const std::string& address, bool feed);
    // Downloads the feed (10 s at most), writes "ZTVRSS.htm" and shows it.
    void BuildFeedPage(const std::string& feedAddress);
    void ShowBrowserMenu();
    // The remote's application commands (lParam of WM_APPCOMMAND); always handled.
    bool OnAppCommand(plat::LParam lParam);

    // Navigation. Navigate is false (nothing changes) for an address that is refused or
    // could not be loaded.
    bool Navigate(const std::string& address);
    void GoBack();
    void GoForward();
    void Refresh();
    void CloseBrowser();

    // One pointer step for an arrow key (virtual key code).
    void Step(uint32_t vk);
    // The pointer (view coordinates) and the link drawn with the border (-1 none).
    plat::Point Pointer() const { return m_ptPointer; }
    void SetPointer(plat::Point pt) { m_ptPointer = pt; }
    int HighlightedLink() const { return m_nHighlight; }
    // The address shown now ("" before the first page).
    std::string CurrentAddress() const;
    // The feed page's address (a file of the data folder).
    static std::string FeedPageAddress();

    // Zoom operations of the zoom control: each changes the values, then the placement.
    void ZoomIn();
    void ZoomOut();
    void WidenH();
    void NarrowH();
    void WidenV();
    void NarrowV();
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();
    void IncEdges();
    void DecEdges();
    void ResetZoom();
    void SetZoom(int value);
    // The view's rectangle for the zoom values on a screen of w x h.
    plat::Rect ZoomPlacement(int w, int h) const;
    // Moves the view to the placement of its zoom values.
    void ApplyZoom();
    // The zoom control over the view (Z or the remote's zoom key); false when a popup is
    // open or it could not be made.
    bool OpenZoomControl();

    bool preTranslateMessage(plat::Message& msg) override;

    // --- state ---------------------------------------------------------------------------
    CWebProvider& m_owner;
    CNDXBrowserFrame& m_frame;
    plat::HtmlView m_html;
    int m_nHighlight = -1;           // the bordered link
    plat::Window* m_pPopup = nullptr;  // the menu or the zoom control while open
    bool m_bDocLoaded = false;
    bool m_bFeedPage = false;
    std::string m_sChannelTitle, m_sFeedUrl;
    uint32_t m_nHeldKey = 0;
    int m_nRepeat = 0;
    bool m_bCanBack = false, m_bCanForward = false;
    int m_nHZoom = 0, m_nHOffset = 0, m_nVZoom = 0, m_nVOffset = 0;
    int m_nCrop[4] = {0, 0, 0, 0};
    plat::Point m_ptPointer{0, 0};
    std::string m_sLastError;        // why the last navigation did not happen
    std::string m_sBusy;             // the note shown while a page or feed loads
    int m_nLoading = 0;              // fetches under way (commands wait for their end)

    // Limits on a page's pictures.
    static constexpr int kMaxImages = 32;
    static constexpr int64_t kMaxImageBytes = 2ll << 20;
    static constexpr int64_t kMaxPageBytes = 8ll << 20;
    // Pages remembered for going back and forward.
    static constexpr size_t kMaxHistory = 100;

private:
    struct Busy;
    struct Entry {
        std::string url;      // the address shown (the feed page's for a feed)
        bool feed = false;
        std::string feedUrl, channelTitle, html;  // a feed page keeps its text
    };
    std::vector<Entry> m_history;
    int m_nAt = -1;

    bool Show(const Entry& e);
    void Remember(Entry e);
    bool Load(const std::string& url, std::string& html, std::string& finalUrl);
    void LoadImages();
    void Refused(const std::string& text);
    void UpdateCommandState();
    // The element under the pointer, with the 4-pixel retries: -2 none, -1 no link, else the
    // link; pt receives the point that found it.
    int ElementAtPointer(plat::Point* pt = nullptr) const;
    void Highlight(int link);
    void Follow(int link);
    void KeepInFront();
    void ClearZoom();
    void Paint(plat::Canvas& dc);
    bool OnKeyDown(uint32_t vk);
    plat::Image m_page;
    std::unique_ptr<CZoomCtrl> m_pZoom;
};

// The frame is the zoom control's target: its operations are the view's, and its values
// follow the view's after each.
class CNDXBrowserFrame : public plat::Window, public CZoomBrowserTarget {
public:
    explicit CNDXBrowserFrame(CWebProvider& owner);
    ~CNDXBrowserFrame() override;

    // The frame over the shell (a popup owned by parent, id 1000) with its strip, view and
    // toolbar.
    bool Create(plat::WindowHandle parent, const plat::Rect& rc);
    void OnSize(int cx, int cy);
    CNDXBrowserView* GetView() { return m_pView.get(); }

    plat::Window* GetZoomWindow() override;
    void ZoomIn() override;
    void ZoomOut() override;
    void WidenH() override;
    void NarrowH() override;
    void WidenV() override;
    void NarrowV() override;
    void MoveLeft() override;
    void MoveRight() override;
    void MoveUp() override;
    void MoveDown() override;
    void IncEdges() override;
    void DecEdges() override;
    void ResetZoom() override;
    void SetZoom(int zoomX, int zoomY, int offsetX, int offsetY) override;
    // The target's values taken from the view.
    void SyncZoomValues();

    CWebProvider& m_owner;
    std::unique_ptr<CNDXBrowserView> m_pView;
    plat::Window m_wndStrip;
    CExToolBar m_wndToolBar;
    int m_nToolBarWidth = 0;
};

// The web places provider's browser: the frame made on the first address.
std::unique_ptr<CWebBrowserHost> MakeBrowserHost(CWebProvider& owner);
