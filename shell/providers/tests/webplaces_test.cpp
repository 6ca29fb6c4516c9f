// Web places (the places file, categories, adding and deleting), the feed test of an address
// and the browser's feed page, against a loopback web server.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "ndx_loopback_web.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/feedpage.h"
#include "providers/webplaces.h"

namespace {

using plat::joinPath;
using ndx::test::WebServer;

// The data folder is made first, so a test can write the places file before a provider has run.
// The tests share this one path, so those that read the file start by overwriting it.
std::string LinksPath() {
    plat::makeFolders(plat::dataFolder());
    return joinPath(plat::dataFolder(), "WebLinks.xml");
}

// A window whose timer ticks while the user-interface thread waits for the network.
struct Ticker : plat::Window {
    // The handler is registered before the window exists and the timer set after, since the timer
    // belongs to the created window. At 50 ms a wait of one second leaves room for about 20 ticks.
    Ticker() {
        onMessage(plat::WM_TIMER, [this](plat::WParam, plat::LParam) -> plat::LResult {
            ++ticks;
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexTestTicker";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 10, 10};
        create(cp);
        setTimer(1, 50);
    }
    // Destroyed here, while ticks still exists, because the timer handler holds this object's
    // pointer.
    ~Ticker() override { destroy(); }
    int ticks = 0;
};

// ---- the places file ---------------------------------------------------------------------------

TEST(WebPlaces, FileRoundTripInLatin1WithReferences) {
    // One place has every field set and needs escaping, the other leaves category, title and feed
    // flag at their defaults, so both the escaping and the defaults go through the file.
    std::vector<std::unique_ptr<CWebRec>> places;
    auto a = std::make_unique<CWebRec>();
    a->m_sName = "Tom & \"Jerry\" <'s>";
    a->m_sUrl = "http://x/?a=1&b=2";
    a->m_sCat = "Caf\xC3\xA9";           // é: a Latin-1 byte in the file
    a->m_sTitle = "\xE2\x82\xAC uro";    // €: beyond Latin-1, a character reference
    a->m_bRss = true;
    places.push_back(std::move(a));
    auto b = std::make_unique<CWebRec>();
    b->m_sName = "Plain";
    b->m_sUrl = "https://y/";
    places.push_back(std::move(b));
    ASSERT_TRUE(WriteWebLinks(LinksPath(), places));
    const std::string bytes = plat::readFile(LinksPath()).value_or("");
    // rfind with position 0 is a prefix test. It fixes the header, the CRLF line ends, the
    // attribute order and the five escaped characters; the two UTF-8 bytes of é become the single
    // byte E9, and €, U+20AC, becomes its decimal reference 8364.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<links>\r\n\t<link name=\"Tom &amp; &quot;Jerry&quot; &lt;&apos;s&gt;\" cat=\"Caf\xE9\" rss=\"1\" title=\"&#8364; uro\"", 0), 0u)
        << bytes;
    // Unset fields are written as empty attributes or "0", not left out.
    EXPECT_NE(bytes.find("\t<link name=\"Plain\" cat=\"\" rss=\"0\" title=\"\" url=\"https://y/\" />\r\n</links>\r\n"),
              std::string::npos);
    std::vector<CWebRec> read;
    ASSERT_TRUE(ReadWebLinks(LinksPath(), read));
    ASSERT_EQ(read.size(), 2u);
    // Reading must undo both the escapes and the Latin-1 encoding: the strings compare equal in
    // UTF-8 again.
    EXPECT_EQ(read[0].m_sName, places[0]->m_sName);
    EXPECT_EQ(read[0].m_sUrl, places[0]->m_sUrl);
    EXPECT_EQ(read[0].m_sCat, places[0]->m_sCat);
    EXPECT_EQ(read[0].m_sTitle, places[0]->m_sTitle);
    EXPECT_TRUE(read[0].m_bRss);
    EXPECT_FALSE(read[1].m_bRss);
}

TEST(WebPlaces, UnparsableFileIsKeptAsideNotLost) {
    // The tag is never closed, so the parse fails as it would on a file cut short while being
    // written.
    const std::string broken = "<links><link name='a' url='http://a/'";
    ASSERT_TRUE(plat::writeFileAtomic(LinksPath(), broken));
    CWebProvider p;
    p.InitData();
    EXPECT_EQ(p.GetDataCount(-1), 0);
    // InitData has already moved the file away. The add that follows therefore writes a new file
    // with one place, index 0, and cannot overwrite the user's unread list.
    EXPECT_FALSE(plat::fileExists(LinksPath()));
    EXPECT_EQ(p.AddWebPlace("b", "http://b/", "", false), 0);
    bool kept = false;
    // The end of the set-aside name varies, so the folder is searched by prefix, and the content
    // must be byte for byte what was there.
    for (const auto& e : std::filesystem::directory_iterator(plat::dataFolder()))
        if (e.path().filename().string().rfind("WebLinks.xml.bad-", 0) == 0)
            kept = plat::readFile(e.path().string()).value_or("") == broken;
    EXPECT_TRUE(kept);
    std::vector<CWebRec> read;
    ASSERT_TRUE(ReadWebLinks(LinksPath(), read));
    ASSERT_EQ(read.size(), 1u);
}

TEST(WebPlaces, CategoriesFilterAndAdding) {
    // " Music " and "music" differ in blanks and case only, the last place has no category at all,
    // and its rss value is a word where the file format writes "1".
    ASSERT_TRUE(plat::writeFileAtomic(LinksPath(),
                                      "<links><link name='1' cat=' Music ' url='http://1/'/>"
                                      "<link name='2' cat='music' url='http://2/'/>"
                                      "<link name='3' cat='art' url='http://3/' rss='1'/>"
                                      "<link name='4' url='http://4/' rss='yes'/></links>"));
    CWebProvider p;
    p.InitData();
    // The two spellings fold into one entry, trimmed and in the first one's case. The order
    // ignores case too: by bytes "Music" would come before "art".
    EXPECT_EQ(p.m_arCategories, (std::vector<std::string>{"art", "Music"}));
    EXPECT_EQ(p.GetDataCount(-1), 4);
    EXPECT_TRUE(p.m_arRecords[2]->m_bRss);
    EXPECT_FALSE(p.m_arRecords[3]->m_bRss);
    // Setting the filter changes nothing shown until RebuildShown runs. It then matches places 1
    // and 2, whatever the case and blanks of their category.
    p.m_sFilter = "Music";
    p.RebuildShown();
    ASSERT_EQ(p.GetDataCount(-1), 2);
    // The index counts shown rows, not loaded records: row 2 is out of range although four records
    // are loaded.
    EXPECT_EQ(static_cast<CWebRec*>(p.GetDataRec(1, -1))->m_sName, "2");
    EXPECT_THROW(p.GetDataRec(2, -1), std::invalid_argument);
    EXPECT_EQ(p.FormatText("[%filter_value%]", nullptr), "Music");
    // A record answers its own fields and still resolves the provider's filter value, so one
    // format text can mix both.
    EXPECT_EQ(p.GetDataRec(0, -1)->FormatText("[%name%] in [%filter_value%]", 0), "1 in Music");
    // Adding: an exact address again is refused, one differing in case is another place.
    EXPECT_EQ(p.AddWebPlace("dup", "http://1/", "", false), -1);
    // The result is the index among all records, here the fifth, even while the filter shows only
    // two rows.
    EXPECT_EQ(p.AddWebPlace("case", "HTTP://1/", "new", false), 4);
    EXPECT_EQ(p.m_arCategories.size(), 2u);  // the new place's category is not listed
    // "MUSIC" is already listed when case is ignored and adds nothing; "Beta" goes in at its
    // sorted position.
    p.MergeCategory("MUSIC");
    p.MergeCategory("Beta");
    EXPECT_EQ(p.m_arCategories, (std::vector<std::string>{"art", "Beta", "Music"}));
    // Deleting the place under the cursor (the first row without a list window).
    p.m_sFilter.clear();
    // With the filter gone all five places are rows again, and row 0 is place "1". Deleting it
    // also rewrites the file, which is read back below.
    p.RebuildShown();
    EXPECT_TRUE(p.OnCommand("_web_delete_", 0));
    EXPECT_EQ(p.GetDataCount(-1), 4);
    std::vector<CWebRec> read;
    ASSERT_TRUE(ReadWebLinks(LinksPath(), read));
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].m_sName, "2");
    EXPECT_EQ(read[3].m_sName, "case");
}

// ---- the feed test -----------------------------------------------------------------------------

TEST(WebPlaces, IsRssFeedReadsTheFirstKilobyte) {
    WebServer web;
    web.Set("/rss", {200, "", "<?xml version='1.0'?><rss version='2.0'><channel/></rss>"});
    web.Set("/rdf", {200, "", "<?xml version='1.0'?><rdf:RDF xmlns:rdf='x'/>"});
    // 1100 blanks put the tag past byte 1024.
    web.Set("/late", {200, "", std::string(1100, ' ') + "<rss>"});
    // 1019 blanks and the five characters of the tag end exactly at byte 1024, the last position
    // that counts.
    web.Set("/edge", {200, "", std::string(1019, ' ') + "<rss>"});
    web.Set("/page", {200, "", "<html><body>rss</body></html>"});
    web.Set("/gone", {404, "", "<rss>"});
    const struct {
        std::string address;
        bool feed;
    } cases[] = {
        {web.Url("/rss"), true},
        {web.Url("/rdf"), true},
        {web.Url("/late"), false},
        {web.Url("/edge"), true},
        {web.Url("/page"), false},
        {"  " + web.Url("/rss").substr(7) + " ", true},  // no scheme: tried with http://
        {"HTTP://" + web.Url("/rss").substr(7), true},
        {"http://127.0.0.1:1/rss", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRssFeedAddress(c.address), c.feed) << c.address;
}

TEST(WebPlaces, IsRssFeedKeepsHttpsAndAbandonsASilentServer) {
    WebServer web;
    web.Set("/quiet", {200, "", "", true});
    // https is tried as https: the plain server gets a connection (the handshake fails).
    const int before = web.Connections();
    EXPECT_FALSE(IsRssFeedAddress("https://127.0.0.1:" + web.Url("/x").substr(17), 3000));
    // The false result alone would not show that a connection was tried; the server's count does.
    EXPECT_GT(web.Connections(), before);
    // A server that never answers: false at the limit, and the shell's timers kept running.
    Ticker ticker;
    EXPECT_FALSE(IsRssFeedAddress(web.Url("/quiet"), 1000));
    // A wait that blocked the thread would leave the count at 0. The low bound allows for a slow
    // machine.
    EXPECT_GT(ticker.ticks, 3);
}

// ---- the feed page -----------------------------------------------------------------------------

TEST(FeedPage, LayoutOfTheChannel) {
    const struct {
        const char* channel;
        const char* expect;
    } cases[] = {
        {"<title>T</title><image><url>http://i/x.png</url></image><description>D</description>", "<tr><td colspan=2>"},
        {"<image><url>http://i/x.png</url></image><description>D</description>", "<tr><td colspan=1>"},
        {"<description>D</description>", "<tr><td colspan=0>"},
    };
    // The description's cell spans one column for a title and one for an image: 2 with both, 1
    // with the image alone, 0 with neither.
    for (const auto& c : cases) {
        const std::string page = BuildFeedPageHtml(std::string("<rss><channel>") + c.channel + "</channel></rss>");
        EXPECT_NE(page.find(c.expect), std::string::npos) << page;
    }
    std::string title;
    const std::string page = BuildFeedPageHtml(
        "<rss><channel><title>News &amp; more</title><link>http://n/</link>"
        "<item><title>A</title><description>&lt;p&gt;one&lt;/p&gt;</description><link>http://n/a</link></item>"
        "<item/></channel></rss>",
        &title);
    EXPECT_EQ(title, "News & more");
    // The title is decoded for the caller but escaped again in the page, while the description's
    // decoded markup stays markup. The empty item adds only a line break.
    EXPECT_EQ(page,
              "<HTML><BODY style='font-size:15pt; font-family:Tahoma'>"
              "<table border=0 width=100% bgcolor=#000080><tr><td><b><span style=\"color:#ffffff\">News &amp; more"
              "</span></b></td></tr></table>Source: <a href=\"http://n/\">http://n/</a><hr/><p/>"
              "<b>A</b><br/><p>one</p><br/><a href=\"http://n/a\">More Info...</a><p/><br/><br/></BODY></HTML>");
    // Text that cannot be parsed gives the page's frame with an empty body, not an empty string.
    EXPECT_EQ(BuildFeedPageHtml("not xml"), "<HTML><BODY style='font-size:15pt; font-family:Tahoma'></BODY></HTML>");
}

TEST(FeedPage, ItemsOfRss10BesideTheChannel) {
    // In RSS 1.0 the items are siblings of the channel, not its children, and the elements stand
    // in a default namespace.
    const std::string page = BuildFeedPageHtml(
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/'>"
        "<channel><title>R</title></channel><item><title>first</title></item><item><title>second</title></item>"
        "</rdf:RDF>");
    EXPECT_NE(page.find("<b>first</b><br/><br/><b>second</b>"), std::string::npos) << page;
}

TEST(FeedPage, FeedMarkupRunsNothing) {
    // The description is decoded twice, as XML and then as HTML: "&amp;#115;" becomes "&#115;" and
    // then "s", so that address reads " JaVascript:" only after the second step.
    const std::string page = BuildFeedPageHtml(
        "<rss><channel><title>&lt;script&gt;alert(1)&lt;/script&gt;</title><link>javascript:alert(2)</link>"
        "<image><url>javascript:alert(3)</url></image>"
        "<item><title>&lt;img src=x onerror=alert(4)&gt;</title>"
        "<description>&lt;script&gt;alert(5)&lt;/script&gt;&lt;img src=\"http://i/p.png\" onerror=\"alert(6)\" "
        "style=\"x\"&gt;&lt;a href=\"javascript:alert(7)\"&gt;x&lt;/a&gt;&lt;a href=\" JaVa&amp;#115;cript:alert(8)\"&gt;y&lt;/a&gt;"
        "&lt;iframe src=\"http://evil/\"&gt;&lt;/iframe&gt;&lt;style&gt;body{}&lt;/style&gt;&lt;form action=\"http://f/\"&gt;"
        "&lt;input&gt;&lt;/form&gt;&lt;object data=\"http://o/\"&gt;&lt;/object&gt;&lt;a href=\"https://ok/\" onclick=\"alert(9)\"&gt;ok&lt;/a&gt;"
        "&lt;b&gt;bold&lt;/b&gt;</description>"
        "<link>javascript:alert(10)</link></item></channel></rss>");
    // What the feed said may show as text; no markup of the page carries it.
    std::string markup;
    // Only what stands between "<" and ">" is gathered, so escaped text does not count, and lower
    // case lets one spelling of each word match all.
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1))
        markup += plat::toLower(page.substr(at, page.find('>', at) - at + 1));
    for (const char* bad : {"<script", "onerror", "javascript", "<iframe", "<style", "<form", "<object", "onclick",
                            "<input", "style=\"x\"", "alert"})
        EXPECT_EQ(markup.find(bad), std::string::npos) << bad << " in " << markup;
    EXPECT_EQ(page.find("alert(5)"), std::string::npos);  // a script's content goes with it
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);  // shown as text
    // Plain markup must survive, or a page that dropped everything would pass the checks above.
    // The image keeps its src but loses onerror and style.
    EXPECT_NE(page.find("<img src=\"http://i/p.png\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"https://ok/\">ok</a>"), std::string::npos) << page;
    EXPECT_NE(page.find("<b>bold</b>"), std::string::npos);
    EXPECT_EQ(page.find("More Info..."), std::string::npos);  // a javascript: link gets none
}

TEST(FeedPage, DownloadKeepsTheAddressAndBoundsTheBody) {
    WebServer web;
    const std::string longPath = "/" + std::string(300, 'a');
    web.Set(longPath, {200, "", "<rss/>"});
    // 1000 bytes over the limit: the download still succeeds, with the text cut at exactly
    // kFeedBodyLimit.
    web.Set("/big", {200, "", std::string(static_cast<size_t>(kFeedBodyLimit) + 1000, 'x')});
    web.Set("/quiet", {200, "", "", true});
    std::string text = "untouched";
    ASSERT_TRUE(DownloadText(web.Url(longPath), text, 10000));
    EXPECT_EQ(text, "<rss/>");  // the whole address was asked for
    ASSERT_TRUE(DownloadText(web.Url("/big"), text, 20000));
    EXPECT_EQ(static_cast<int64_t>(text.size()), kFeedBodyLimit);
    Ticker ticker;
    // Set again because text still holds the big body; a failed download must leave the caller's
    // string as it was.
    text = "untouched";
    EXPECT_FALSE(DownloadText(web.Url("/quiet"), text, 1000));
    EXPECT_EQ(text, "untouched");
    EXPECT_GT(ticker.ticks, 3);
    // The page of nothing, written whole in the data folder.
    const std::string path = WriteFeedPage(BuildFeedPageHtml(""));
    EXPECT_EQ(path, joinPath(plat::dataFolder(), "ZTVRSS.htm"));
    EXPECT_EQ(plat::readFile(path).value_or(""), "<HTML><BODY style='font-size:15pt; font-family:Tahoma'></BODY></HTML>");
}

}  // namespace
