// The web browser view on a loopback site: links under the pointer bordered and followed,
// back, the refused addresses, scrolling, the menu and its favourites, the feed page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <QtGui/QGuiApplication>

#include "app/app.h"
#include "app/mainframe.h"
#include "ndx_loopback_web.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/image.h"
#include "plat/ui/htmlview.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/browser.h"
#include "providers/feedpage.h"
#include "providers/webplaces.h"
#include "skin/popups.h"

namespace {

using ndx::test::WebServer;

constexpr plat::Color kBorder = plat::rgb(0xa0, 0xa0, 0x00);

// A frame that answers its popups from a list and records what they offered.
struct BrowserTestFrame : CMainFrame {
    int RunPopMenu(CPopMenu& menu) override {
        std::vector<int> ids;
        for (const CMenuLineSel& l : menu.m_wndList.m_aLines) ids.push_back(l.m_nId);
        menus.push_back(ids);
        if (answers.empty()) return -1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        (void)flags;
        return 1;
    }
    std::vector<std::vector<int>> menus;
    std::deque<int> answers;
    std::vector<std::string> messages;
};

// The pictures the tests look at are kept for review.
void Keep(const std::string& name, const plat::Image& shot) {
    const std::string folder = NDX_SCREENSHOT_DIR;
    plat::makeFolders(folder);
    shot.save(plat::joinPath(folder, name));
}

WebServer::Reply Html(const std::string& body) { return {200, "Content-Type: text/html\r\n", body}; }

struct BrowserFixture : ::testing::Test {
    CKetTVPVRApp app;
    BrowserTestFrame frame;
    WebServer web;
    CWebProvider* places = nullptr;  // the frame's

    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "pluginhost_tests";
        static char* argv[] = {arg0, nullptr};
        setenv("FONTCONFIG_FILE", (std::string(NDX_TEST_DATA) + "/fonts.conf").c_str(), 1);
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
        app.m_rcFrame = {0, 0, 800, 600};
        app.m_rcFullScreen = {0, 0, 800, 600};
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = app.m_rcFrame;
        frame.create(cp);
        plat::makeFolders(plat::dataFolder());
        plat::removeFile(plat::joinPath(plat::dataFolder(), "WebLinks.xml"));
        frame.m_pWebProvider = std::make_unique<CWebProvider>(&frame);
        places = frame.m_pWebProvider.get();
        web.Set("/a.html", Html("<html><head><title>Page A</title></head><body>"
                                "<p>Some plain text at the top of the page</p>"
                                "<p><a href=\"b.html\">The second page</a></p>"
                                "<p><a href=\"/c.html\">The third page</a></p>"
                                "<p><a href=\"javascript:alert(1)\">Script</a></p>"
                                "<p><a href=\"file:///etc/passwd\">Local file</a></p>"
                                "<p><a href=\"/new.html\" target=\"_blank\">A new window</a></p>"
                                "</body></html>"));
        web.Set("/b.html", Html("<html><head><title>Page B</title></head><body><p>Second</p></body></html>"));
        web.Set("/new.html", Html("<html><head><title>New</title></head><body><p>Opened in place</p></body></html>"));
        std::string longPage = "<html><head><title>Long</title></head><body>";
        for (int i = 0; i < 200; ++i) longPage += "<p>Line " + std::to_string(i) + "</p>";
        web.Set("/long.html", Html(longPage + "</body></html>"));
    }
    void TearDown() override {
        frame.m_pWebProvider.reset();
        frame.destroy();
    }

    CNDXBrowserView* Open(const std::string& path, bool rss = false) {
        places->OpenWebPlace(rss ? path : web.Url(path), rss);
        return dynamic_cast<CNDXBrowserView*>(places->GetBrowserWnd());
    }
    // The pointer onto a link's middle (its rectangle in view coordinates).
    static void PointAt(CNDXBrowserView* v, int link) {
        const plat::Rect r = v->m_html.linkRect(link);
        v->SetPointer({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // A key as the loop hands it over: posted to the view and run until done() holds.
    static bool Key(CNDXBrowserView* v, uint32_t vk, const std::function<bool()>& done) {
        v->post(plat::WM_KEYDOWN, vk, 0);
        v->post(plat::WM_KEYUP, vk, 0);
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 20;
        return plat::runUntil(done, o) == plat::LoopResult::Done;
    }
    static int IndexOf(const plat::HtmlView& h, const std::string& href) {
        for (size_t i = 0; i < h.links().size(); ++i)
            if (h.links()[i].href == href) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(BrowserFixture, PointerBordersLinksEnterFollowsBackReturns) {
    CNDXBrowserView* v = Open("/a.html");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_html.title(), "Page A");
    ASSERT_EQ(v->m_html.links().size(), 5u);
    EXPECT_FALSE(v->m_bCanBack);
    const int second = IndexOf(v->m_html, "b.html"), third = IndexOf(v->m_html, "/c.html");
    ASSERT_GE(second, 0);
    ASSERT_GE(third, 0);

    // The pointer walks right onto the second page's link: bordered in #a0a000.
    const plat::Rect r1 = v->m_html.linkRect(second);
    v->SetPointer({r1.left - 12, (r1.top + r1.bottom) / 2});
    for (int i = 0; i < 10 && v->HighlightedLink() != second; ++i) v->Step(plat::VK_RIGHT);
    ASSERT_EQ(v->HighlightedLink(), second);
    plat::Image shot = v->renderToImage();
    Keep("browser_link_bordered.png", shot);
    Keep("browser_frame.png", v->m_frame.renderToImage());
    const int midY = (r1.top + r1.bottom) / 2;
    EXPECT_EQ(shot.colorAt(r1.left - 2, midY), kBorder);
    EXPECT_EQ(shot.colorAt(r1.right + 1, midY), kBorder);
    EXPECT_EQ(shot.colorAt((r1.left + r1.right) / 2 + 30, r1.top - 3), kBorder);

    // Down onto the third link: the first gets its look back before the second is bordered.
    const plat::Rect r2 = v->m_html.linkRect(third);
    v->SetPointer({r2.left + 3, v->Pointer().y});
    for (int i = 0; i < 40 && v->HighlightedLink() != third; ++i) v->Step(plat::VK_DOWN);
    ASSERT_EQ(v->HighlightedLink(), third);
    shot = v->renderToImage();
    EXPECT_NE(shot.colorAt(r1.left - 2, midY), kBorder);
    EXPECT_EQ(shot.colorAt(r2.left - 2, (r2.top + r2.bottom) / 2), kBorder);

    // Enter over the second link follows it (resolved against the page's address).
    PointAt(v, second);
    ASSERT_TRUE(Key(v, plat::VK_RETURN, [&] { return v->m_html.title() == "Page B"; }));
    EXPECT_EQ(v->CurrentAddress(), web.Url("/b.html"));
    EXPECT_EQ(v->HighlightedLink(), -1);
    EXPECT_TRUE(v->m_bCanBack);
    // B goes back (the page is fetched again); F forward.
    ASSERT_TRUE(Key(v, 'B', [&] { return v->m_html.title() == "Page A"; }));
    EXPECT_EQ(web.Hits("/a.html"), 2);
    EXPECT_TRUE(v->m_bCanForward);
    ASSERT_TRUE(Key(v, 'F', [&] { return v->m_html.title() == "Page B"; }));
    // The remote's previous track goes back too.
    v->OnAppCommand(static_cast<plat::LParam>(12) << 16);
    EXPECT_EQ(v->m_html.title(), "Page A");

    // A link asking for a new window opens in the same browser.
    PointAt(v, IndexOf(v->m_html, "/new.html"));
    ASSERT_TRUE(Key(v, plat::VK_RETURN, [&] { return v->m_html.title() == "New"; }));
    EXPECT_EQ(places->GetBrowserWnd(), v);
}

TEST_F(BrowserFixture, ScriptAndFileAddressesAreRefused) {
    CNDXBrowserView* v = Open("/a.html");
    ASSERT_NE(v, nullptr);
    for (const char* href : {"javascript:alert(1)", "file:///etc/passwd"}) {
        SCOPED_TRACE(href);
        frame.messages.clear();
        PointAt(v, IndexOf(v->m_html, href));
        ASSERT_TRUE(Key(v, plat::VK_RETURN, [&] { return !frame.messages.empty(); }));
        EXPECT_NE(frame.messages[0].find("only web addresses"), std::string::npos) << frame.messages[0];
        EXPECT_EQ(v->m_html.title(), "Page A");
        EXPECT_FALSE(v->m_bCanBack);
    }
    // Typed or handed-in addresses of other schemes likewise; one without a scheme is a web one.
    for (const char* url : {"data:text/html,<p>x</p>", "about:blank", "ftp://127.0.0.1/x", "FILE:/etc/passwd"})
        EXPECT_FALSE(v->Navigate(url)) << url;
    EXPECT_TRUE(v->Navigate(web.Url("/b.html").substr(7)));
    EXPECT_EQ(v->m_html.title(), "Page B");
    // A page that redirects elsewhere than the web is not followed.
    web.Set("/moved.html", {302, "Location: file:///etc/passwd\r\n", ""});
    EXPECT_FALSE(v->Navigate(web.Url("/moved.html")));
    EXPECT_EQ(v->m_html.title(), "Page B");
}

TEST_F(BrowserFixture, HeldDownScrollsAtTheBottomAndChannelKeysScrollHalfAScreen) {
    CNDXBrowserView* v = Open("/long.html");
    ASSERT_NE(v, nullptr);
    const int h = v->clientRect().height();
    ASSERT_GT(v->m_html.contentHeight(), 3 * h);
    v->SetPointer({100, h - 11});
    v->Step(plat::VK_DOWN);  // y 589 - 2... past the bottom band
    const int first = v->m_html.scrollY();
    EXPECT_EQ(first, 10);
    EXPECT_EQ(v->Pointer().y, h - 10);
    v->Step(plat::VK_DOWN);
    EXPECT_EQ(v->m_html.scrollY(), 20);
    EXPECT_EQ(v->Pointer().y, h - 10);
    // Channel down and up: half the view.
    v->OnAppCommand(static_cast<plat::LParam>(52) << 16);
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    ASSERT_EQ(plat::runUntil([&] { return v->m_html.scrollY() == 20 + h / 2; }, o), plat::LoopResult::Done);
    v->OnAppCommand(static_cast<plat::LParam>(51) << 16);
    ASSERT_EQ(plat::runUntil([&] { return v->m_html.scrollY() == 20; }, o), plat::LoopResult::Done);
    // Up at the top edge scrolls up and puts the pointer at 0.
    v->SetPointer({100, 11});
    v->Step(plat::VK_UP);
    EXPECT_EQ(v->m_html.scrollY(), 10);
    EXPECT_EQ(v->Pointer().y, 0);
    // The wheel: 20 pixels a turn.
    v->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0);
    EXPECT_EQ(v->m_html.scrollY(), 30);
}

TEST_F(BrowserFixture, MenuOffersWhatAppliesAndAddsFavourites) {
    CNDXBrowserView* v = Open("/a.html");
    ASSERT_NE(v, nullptr);
    // Over plain text on the first page: neither "@Go" nor "@Back".
    v->SetPointer({v->clientRect().width() - 20, v->clientRect().height() - 20});
    frame.answers = {10};
    v->ShowBrowserMenu();
    ASSERT_EQ(frame.menus.size(), 1u);
    EXPECT_EQ(frame.menus[0], (std::vector<int>{7, 2, 3, 4, 10}));
    // Over a link: "@Go" first, and it follows the link.
    PointAt(v, IndexOf(v->m_html, "b.html"));
    frame.answers = {1};
    v->ShowBrowserMenu();
    EXPECT_EQ(frame.menus[1], (std::vector<int>{1, 7, 2, 3, 4, 10}));
    EXPECT_EQ(v->m_html.title(), "Page B");
    frame.answers = {10};
    v->ShowBrowserMenu();
    EXPECT_EQ(frame.menus[2], (std::vector<int>{5, 7, 2, 3, 4, 10}));

    // "@Add To Favorites" without categories: the page's title and address.
    frame.answers = {2};
    v->ShowBrowserMenu();
    std::vector<CWebRec> read;
    ASSERT_TRUE(ReadWebLinks(plat::joinPath(plat::dataFolder(), "WebLinks.xml"), read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].m_sName, "Page B");
    EXPECT_EQ(read[0].m_sUrl, web.Url("/b.html"));
    EXPECT_FALSE(read[0].m_bRss);
    // With categories: the choice cancelled adds nothing; a chosen one is stored.
    places->MergeCategory("News");
    v->Navigate(web.Url("/a.html"));
    frame.answers = {2, -1};
    v->ShowBrowserMenu();
    EXPECT_EQ(places->m_arRecords.size(), 1u);
    frame.answers = {2, 1};
    v->ShowBrowserMenu();
    ASSERT_EQ(places->m_arRecords.size(), 2u);
    EXPECT_EQ(places->m_arRecords[1]->m_sCat, "News");
    EXPECT_EQ(places->m_arRecords[1]->m_sName, "Page A");

    // "@Close Browser": the browser goes, the shell's window is there again.
    frame.answers = {4};
    v->ShowBrowserMenu();
    EXPECT_EQ(places->GetBrowserWnd(), nullptr);
    EXPECT_TRUE(frame.exists());
    EXPECT_TRUE(frame.isVisible());
    // The next place opens a new browser window.
    CNDXBrowserView* again = Open("/b.html");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_html.title(), "Page B");
    // Escape closes it as well.
    ASSERT_TRUE(Key(again, plat::VK_ESCAPE, [&] { return places->GetBrowserWnd() == nullptr; }));
}

TEST_F(BrowserFixture, FeedPageShowsTheFeedAndFollowsItsItems) {
    web.Set("/item1.html", Html("<html><head><title>Item one</title></head><body>One</body></html>"));
    web.Set("/feed.xml",
            {200, "Content-Type: application/rss+xml\r\n",
             "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel a</title>"
             "<link>" + web.Url("/") + "</link><description>The news</description>"
             "<item><title>a title 1</title><description>a text 1 &lt;script&gt;alert(1)&lt;/script&gt;"
             "&lt;a href=\"javascript:alert(2)\"&gt;x&lt;/a&gt;</description><link>" + web.Url("/item1.html") + "</link></item>"
             "<item><title>a title 2</title><description>a text 2</description></item>"
             "</channel></rss>"});
    CNDXBrowserView* v = Open(web.Url("/feed.xml"), true);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->m_bFeedPage);
    EXPECT_EQ(v->m_sChannelTitle, "Channel a");
    EXPECT_EQ(v->m_sFeedUrl, web.Url("/feed.xml"));
    EXPECT_EQ(v->CurrentAddress(), CNDXBrowserView::FeedPageAddress());
    EXPECT_TRUE(plat::fileExists(plat::joinPath(plat::dataFolder(), "ZTVRSS.htm")));
    const plat::Image page = v->renderToImage();
    Keep("browser_feed_page.png", page);
    // White title letters on the dark blue band.
    int white = 0, navy = 0;
    for (int y = 8; y < 30; ++y)
        for (int x = 8; x < 200; ++x) {
            white += page.colorAt(x, y) == plat::rgb(255, 255, 255);
            navy += page.colorAt(x, y) == plat::rgb(0, 0, 0x80);
        }
    EXPECT_GT(white, 30);
    EXPECT_GT(navy, 1000);
    // The channel's link and the item's "More Info..." are the page's links; no script one.
    std::vector<std::string> hrefs;
    for (const auto& l : v->m_html.links()) hrefs.push_back(l.href);
    EXPECT_EQ(hrefs, (std::vector<std::string>{web.Url("/"), web.Url("/item1.html")}));

    // "@Add To Favorites" on the feed page keeps the feed (title, address, feed flag).
    frame.answers = {2};
    v->ShowBrowserMenu();
    ASSERT_EQ(places->m_arRecords.size(), 1u);
    EXPECT_EQ(places->m_arRecords[0]->m_sName, "Channel a");
    EXPECT_EQ(places->m_arRecords[0]->m_sUrl, web.Url("/feed.xml"));
    EXPECT_TRUE(places->m_arRecords[0]->m_bRss);

    // The item's link followed, then back to the feed page (kept, not fetched again).
    PointAt(v, 1);
    ASSERT_TRUE(Key(v, plat::VK_RETURN, [&] { return v->m_html.title() == "Item one"; }));
    EXPECT_FALSE(v->m_bFeedPage);
    const int feedHits = web.Hits("/feed.xml");
    ASSERT_TRUE(Key(v, 'B', [&] { return v->m_bFeedPage; }));
    EXPECT_EQ(v->m_sChannelTitle, "Channel a");
    EXPECT_EQ(web.Hits("/feed.xml"), feedHits);
    EXPECT_EQ(v->m_html.links().size(), 2u);
    // A feed that does not come gives the page's frame only.
    web.Set("/broken.xml", {404, "", "no"});
    v->OpenAddress(web.Url("/broken.xml"), true);
    EXPECT_TRUE(v->m_html.links().empty());
    EXPECT_EQ(v->m_sChannelTitle, "");
}

// A timer window: it keeps ticking while the view waits for the network, and records what the
// view shows meanwhile.
struct Watcher : plat::Window {
    explicit Watcher(CNDXBrowserView* v) : view(v) {
        onMessage(plat::WM_TIMER, [this](plat::WParam, plat::LParam) -> plat::LResult {
            ++ticks;
            if (!view->m_sBusy.empty()) busy = view->m_sBusy;
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexTestWatcher";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 10, 10};
        create(cp);
        setTimer(1, 50);
    }
    ~Watcher() override { destroy(); }
    CNDXBrowserView* view;
    int ticks = 0;
    std::string busy;
};

TEST_F(BrowserFixture, SilentFeedGivesTheEmptyPageAfterTheLimitWhileTheShellRuns) {
    CNDXBrowserView* v = Open("/b.html");
    ASSERT_NE(v, nullptr);
    web.Set("/silent.xml", {200, "", "", true});
    Watcher w(v);
    v->OpenAddress(web.Url("/silent.xml"), true);
    EXPECT_GT(w.ticks, 20);
    EXPECT_EQ(w.busy, "Loading...");
    EXPECT_TRUE(v->m_sBusy.empty());
    EXPECT_TRUE(v->m_bFeedPage);
    EXPECT_TRUE(v->m_html.links().empty());
    EXPECT_EQ(plat::readFile(plat::joinPath(plat::dataFolder(), "ZTVRSS.htm")).value_or(""),
              BuildFeedPageHtml(""));
}

TEST_F(BrowserFixture, PicturesOfAPageAreFetchedWithinLimits) {
    plat::Image red(40, 30);
    red.fill(0xFFFF0000);
    const std::vector<uint8_t> png = red.encode("PNG");
    web.Set("/red.png", {200, "Content-Type: image/png\r\n", std::string(png.begin(), png.end())});
    web.Set("/huge.png", {200, "Content-Type: image/png\r\n", std::string(3 << 20, 'x')});
    web.Set("/pic.html", Html("<html><body><img src=\"red.png\"><img src=\"/huge.png\">"
                              "<img src=\"file:///etc/hosts\"></body></html>"));
    CNDXBrowserView* v = Open("/pic.html");
    ASSERT_NE(v, nullptr);
    const plat::Image shot = v->renderToImage();
    bool sawRed = false;
    for (int y = 0; y < 60 && !sawRed; ++y)
        for (int x = 0; x < 80 && !sawRed; ++x) sawRed = shot.colorAt(x, y) == plat::rgb(255, 0, 0);
    EXPECT_TRUE(sawRed);
    EXPECT_EQ(web.Hits("/red.png"), 1);
}

TEST_F(BrowserFixture, ZoomPlacesTheView) {
    CNDXBrowserView* v = Open("/b.html");
    ASSERT_NE(v, nullptr);
    v->ZoomOut();
    v->ZoomOut();
    v->MoveRight();
    EXPECT_EQ(v->ZoomPlacement(1000, 500), (plat::Rect{30, 10, 990, 490}));
    v->SetZoom(-5);
    EXPECT_EQ(v->ZoomPlacement(1000, 500), (plat::Rect{-40, 10, 1060, 490}));
    v->IncEdges();
    v->DecEdges();
    v->DecEdges();
    EXPECT_EQ(v->m_nCrop[0], 0);
    v->ResetZoom();
    EXPECT_EQ(v->ZoomPlacement(1000, 500), (plat::Rect{0, 0, 1000, 500}));

    // The zoom control (Z) drives the view through the frame; Escape puts the values back.
    EXPECT_EQ(frame.GetZoomBrowser(), &v->m_frame);
    v->send(plat::WM_KEYDOWN, 'Z', 0);
    ASSERT_NE(v->m_pPopup, nullptr);
    CZoomCtrl* zoom = dynamic_cast<CZoomCtrl*>(v->m_pPopup);
    ASSERT_NE(zoom, nullptr);
    zoom->m_nCurLine = 0;
    zoom->send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    EXPECT_EQ(v->m_nHZoom, -1);
    EXPECT_EQ(v->m_nVZoom, -1);
    EXPECT_EQ(v->m_frame.m_nZoomX, -1);
    const plat::Size screen = plat::screenSize();
    EXPECT_EQ(v->windowRect().width(), screen.cx + 2 * (screen.cx / 100));
    // While it is open the view leaves keys to it: no menu.
    const size_t menus = frame.menus.size();
    v->ShowBrowserMenu();
    EXPECT_EQ(frame.menus.size(), menus);
    zoom->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    ASSERT_EQ(plat::runUntil([&] { return v->m_pPopup == nullptr; }, o), plat::LoopResult::Done);
    EXPECT_EQ(v->m_nHZoom, 0);
    EXPECT_EQ(v->m_nVZoom, 0);
}

} // namespace
