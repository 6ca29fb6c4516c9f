// The internet radio library loaded from the stage and bound by name, against loopback
// stand-ins of the maker's station service, the radio directory and play lists
// (fake_services.py); the play-list, page and player-list helpers also directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Player.h"
#include "Playlist.h"
#include "Store.h"
#include "plat/base/process.h"
#include "plat/media/filters.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/registry/profile.h"
#include "stationseek/StationSeek.h"
#include "stationseek_fixture.h"

namespace {

using namespace stationseek;

// Shared by the whole suite: the library stays loaded from the first test to the last, so rows,
// stored query, genres and players carry over from one test to the next.
plat::Library* g_lib = nullptr;
Exports g_x;
FakeServer* g_server = nullptr;

class StationSeekTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loopback only, whatever proxy the environment names.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        g_lib = new plat::Library(STATIONSEEK_MODULE);
        g_server = new FakeServer;
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
        delete g_lib;
        g_lib = nullptr;
    }

    // A fatal failure in here keeps the test body from running, so the tests call through g_x
    // without checking its pointers.
    void SetUp() override {
        ASSERT_TRUE(g_lib->loaded()) << g_lib->error();
        ASSERT_TRUE(g_x.Bind(*g_lib));
        ASSERT_TRUE(g_server->ok());
        base_ = g_server->base();
        // Tests leave these settings changed, for example at "/fault" or empty, so both are
        // written anew each time.
        UseService("");
        plat::appProfile().writeString("Music", "RadioDirectoryBase", base_);
        plat::net::httpGet(base_ + "/_clear");
    }

    // The mode is a path put behind the server's address: "/fault" makes the library ask below
    // that path, "" asks the plain service.
    void UseService(const std::string& mode) {
        plat::appProfile().writeString("Settings", "WebServiceBase", base_ + mode);
    }
    // The last request as the server received it, with request line, headers and body, so a test
    // can check what was really sent.
    std::string Last() const { return plat::net::httpGet(base_ + "/_last").body; }
    // Without a line end, find gives npos and the whole text comes back.
    static std::string RequestLine(const std::string& req) { return req.substr(0, req.find("\r\n")); }

    struct Row {
        std::string name, title, url;
        // Starts at -1, so a rate of 0 can only have been written by the call.
        int32_t bitrate = -1;
    };
    // The three texts are copied into r only when the row exists; the bit rate goes straight into
    // r.
    static bool RowAt(int32_t i, Row& r) {
        char n[256], t[256], u[256];
        if (!g_x.GetSearchResult(i, n, t, u, &r.bitrate)) return false;
        r.name = n;
        r.title = t;
        r.url = u;
        return true;
    }

    std::string base_;
};

// ---- station service ----

TEST_F(StationSeekTest, NewSearchStoresQueryAndFurtherPageSendsIt) {
    int32_t page = 0, total = 0;
    // Page 0 asks for a new search. The page and total that come back are the reply's, not the
    // values passed in.
    ASSERT_EQ(g_x.SearchRadio("KEY-1", "jazz & <blues>", 1, 3, &page, &total), 2);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(total, 7);
    const std::string req = Last();
    EXPECT_EQ(RequestLine(req), "POST /Infosrvcs/ZidOraza.asmx HTTP/1.0");
    EXPECT_NE(req.find("SOAPAction: \"" + base_ + "/ZidOraza/SearchZidOraza\""), std::string::npos) << req;
    EXPECT_NE(req.find("Content-Type: text/xml; charset=utf-8"), std::string::npos);
    // Compared as one piece, so the order of the elements counts as well as their values. The
    // query's & and angle brackets must be escaped exactly once, and a new search sends 0 for both
    // page numbers.
    EXPECT_NE(req.find("<SearchZidOraza xmlns=\"" + base_ + "/ZidOraza/\"><sProdKey>KEY-1</sProdKey>"
                       "<sSrch>jazz &amp; &lt;blues&gt;</sSrch><bGenre>true</bGenre><nSearchSortType>3"
                       "</nSearchSortType><iPage>0</iPage><iTotalPages>0</iTotalPages></SearchZidOraza>"),
              std::string::npos)
        << req;

    // Both records, whatever their element names, in order.
    Row r;
    ASSERT_TRUE(RowAt(0, r));
    EXPECT_EQ(r.name, "Station 1 jazz & <blues>");
    EXPECT_EQ(r.title, "Title 1");
    EXPECT_EQ(r.url, "http://radio.example/1");
    EXPECT_EQ(r.bitrate, 128);
    ASSERT_TRUE(RowAt(1, r));
    EXPECT_EQ(r.url, "http://radio.example/2");
    // Two rows make 0 and 1 the valid indexes; the count itself and a negative index are refused.
    EXPECT_FALSE(RowAt(2, r));
    EXPECT_FALSE(RowAt(-1, r));

    // A further page: the stored query and flag, not the ones given.
    page = 2;
    // "rock" and flag 0 differ from the first search on purpose: if either were sent, the checks
    // below would fail. The total still holds 7 from the first call and goes out with the request.
    ASSERT_EQ(g_x.SearchRadio("KEY-1", "rock", 0, 3, &page, &total), 2);
    EXPECT_EQ(page, 2);
    const std::string req2 = Last();
    EXPECT_NE(req2.find("<sSrch>jazz &amp; &lt;blues&gt;</sSrch><bGenre>true</bGenre>"), std::string::npos) << req2;
    EXPECT_NE(req2.find("<iPage>2</iPage><iTotalPages>7</iTotalPages>"), std::string::npos);
    ASSERT_TRUE(RowAt(0, r));
    // The row's name carries the query, so it also shows which query the service answered.
    EXPECT_EQ(r.name, "Station 1 jazz & <blues>");
}

TEST_F(StationSeekTest, FailedSearchEmptiesStoreAndLeavesPageValues) {
    struct Case {
        const char* mode;
        const char* query;
    } cases[] = {{"/fault", "jazz"}, {"/garbage", "jazz"}, {"", "badrate"}, {"/nowhere", "jazz"}};
    // Three cases fail by their address; "badrate" goes to the working service and fails by its
    // reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.query);
        // A good search comes first so that there are two rows to lose; otherwise the empty store
        // at the end would prove nothing.
        UseService("");
        int32_t page = 0, total = 0;
        ASSERT_EQ(g_x.SearchRadio("k", "jazz", 0, 0, &page, &total), 2);
        UseService(c.mode);
        // Back to 0, because the good search wrote its page here and a nonzero page would send the
        // stored query instead of c.query.
        page = 0;
        total = 0;
        EXPECT_EQ(g_x.SearchRadio("k", c.query, 0, 0, &page, &total), 0);
        EXPECT_EQ(page, 0);
        EXPECT_EQ(total, 0);
        Row r;
        EXPECT_FALSE(RowAt(0, r));
    }
    // No service set: nothing is asked, nothing found.
    plat::appProfile().writeString("Settings", "WebServiceBase", "");
    // Nonzero, so that a page left alone can be told from one set to 0.
    int32_t page = 4, total = 9;
    EXPECT_EQ(g_x.SearchRadio("k", "jazz", 0, 0, &page, &total), 0);
    EXPECT_EQ(page, 4);
    EXPECT_EQ(g_x.GetGenresNum("k"), 0);
}

TEST_F(StationSeekTest, EmptyResultAndLongNames) {
    int32_t page = 0, total = 0;
    EXPECT_EQ(g_x.SearchRadio("k", "empty", 0, 0, &page, &total), 0);
    // No rows is not a failure: the total from the reply is still stored, unlike in the failed
    // searches above.
    EXPECT_EQ(total, 7);
    // The values are both input and output; without this reset the next call could count as a
    // further page of "empty".
    page = total = 0;
    ASSERT_EQ(g_x.SearchRadio("k", "long", 0, 0, &page, &total), 2);
    char name[256], title[256], url[256];
    // With the buffer full of 'x', the length below is right only if the library writes the
    // terminator itself.
    std::memset(name, 'x', sizeof name);
    int32_t rate = 0;
    ASSERT_TRUE(g_x.GetSearchResult(0, name, title, url, &rate));
    // 150 two-byte characters: 127 whole ones fit in 255 bytes.
    EXPECT_EQ(std::strlen(name), 254u);
    std::string expected;
    // 127 times two bytes is 254; byte 255 would be half a character, so it is left out.
    for (int i = 0; i < 127; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(std::string(name), expected);
}

TEST_F(StationSeekTest, GenresAndTheirBounds) {
    // GetGenresNum fetches the list and keeps it; GetGenre only reads from what the last call
    // stored.
    ASSERT_EQ(g_x.GetGenresNum("KEY-2"), 3);
    const std::string req = Last();
    EXPECT_NE(req.find("SOAPAction: \"" + base_ + "/ZidOraza/GetZidOrazaGenres\""), std::string::npos);
    EXPECT_NE(req.find("<sProdKey>KEY-2</sProdKey>"), std::string::npos);
    char g[256] = "untouched";
    // With three genres, 3 is the first index past the end. A refused index must leave the
    // caller's buffer as it was.
    EXPECT_FALSE(g_x.GetGenre(3, g));
    EXPECT_FALSE(g_x.GetGenre(-1, g));
    EXPECT_STREQ(g, "untouched");
    ASSERT_TRUE(g_x.GetGenre(2, g));
    EXPECT_STREQ(g, "Rock & Roll");
    ASSERT_TRUE(g_x.GetGenre(0, g));
    EXPECT_STREQ(g, "Blues");
    UseService("/fault");
    // A failed fetch drops the earlier list, so index 0, which worked a moment ago, is refused
    // next.
    EXPECT_EQ(g_x.GetGenresNum("KEY-2"), 0);
    EXPECT_FALSE(g_x.GetGenre(0, g));
}

// ---- radio directory ----

TEST_F(StationSeekTest, DirectoryRowsAndPageNumbers) {
    int32_t page = 0, total = 0;
    ASSERT_EQ(g_x.SearchMSNRadio("rock & roll blues", 0, &page, &total), 3);
    const std::string req = Last();
    // The & has to go out as %26, or it would end the ss parameter in the middle of the query.
    EXPECT_EQ(RequestLine(req), "GET /radio/search/?ss=rock%20%26%20roll%20blues HTTP/1.1");
    EXPECT_NE(req.find("User-Agent: Nuvadex Radio"), std::string::npos) << req;
    // "Results 81 - 160 of 250" before the Next link.
    EXPECT_EQ(page, 2);
    // The numbers fit 80 results a page, in whole numbers: 81 / 80 + 1 = 2 for the page and 250 /
    // 80 + 1 = 4 for the total.
    EXPECT_EQ(total, 4);
    for (int32_t i = 0; i < 3; ++i) {
        Row r;
        ASSERT_TRUE(RowAt(i, r));
        EXPECT_EQ(r.url, "http://radio.example/s" + std::to_string(i));
        // A directory row is expected to carry its address as title too.
        EXPECT_EQ(r.title, r.url);
        EXPECT_EQ(r.name, "Station " + std::to_string(i));
        // Each row has its own rate, so a rate taken from a neighbouring row would show.
        EXPECT_EQ(r.bitrate, 64 + i);
    }

    // A further page pages through the stored query.
    page = 3;
    // "other" must not be sent. mpc is the number of the page's first result: (3 - 1) * 80 + 1 =
    // 161.
    ASSERT_EQ(g_x.SearchMSNRadio("other", 0, &page, &total), 3);
    EXPECT_EQ(RequestLine(Last()), "GET /radio/search/?ss=rock%20%26%20roll%20blues&mpc=161 HTTP/1.1");
    EXPECT_EQ(page, 3);
    EXPECT_EQ(total, 4);
}

TEST_F(StationSeekTest, DirectoryPagesWithoutCounterOrNavigation) {
    struct Case {
        const char* query;
        int32_t rows, page, total;
    } cases[] = {
        {"nonav", 3, 0, 0},      // no navigation link: untouched
        {"nocounter", 3, 0, 0},  // a link without a counter: untouched
        {"last", 3, 1, 2},       // "Results 1 - 80 of 80" before Previous
        {"open", 2, 0, 0},       // the row without a bit rate ends the scan
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Zero makes each case a new search with its own query, and is also the value that
        // "untouched" is measured by.
        int32_t page = 0, total = 0;
        EXPECT_EQ(g_x.SearchMSNRadio(c.query, 1, &page, &total), c.rows);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(total, c.total);
    }
    // These checks read the rows of "open" and therefore need it to stay the last case. Its second
    // row is kept with rate 0, and nothing follows it.
    Row r;
    ASSERT_TRUE(RowAt(1, r));
    EXPECT_EQ(r.bitrate, 0);
    EXPECT_FALSE(RowAt(2, r));
}

TEST_F(StationSeekTest, SearchesShareTheStoredQuery) {
    int32_t page = 0, total = 0;
    ASSERT_EQ(g_x.SearchRadio("k", "jazz", 0, 0, &page, &total), 2);
    // A nonzero page makes the directory search take the stored query, here the one left by
    // SearchRadio: (2 - 1) * 80 + 1 = 81.
    page = 2;
    total = 4;
    ASSERT_EQ(g_x.SearchMSNRadio("ignored", 0, &page, &total), 3);
    EXPECT_EQ(RequestLine(Last()), "GET /radio/search/?ss=jazz&mpc=81 HTTP/1.1");

    // An unreachable or unset directory empties the store and keeps the page values.
    plat::appProfile().writeString("Music", "RadioDirectoryBase", "http://127.0.0.1:1");
    page = 5;
    total = 6;
    // The connection is refused at once on this loopback port; the rows of the search before must
    // be gone all the same.
    EXPECT_EQ(g_x.SearchMSNRadio("x", 0, &page, &total), 0);
    EXPECT_EQ(page, 5);
    EXPECT_EQ(total, 6);
    Row r;
    EXPECT_FALSE(RowAt(0, r));
    plat::appProfile().writeString("Music", "RadioDirectoryBase", "");
    EXPECT_EQ(g_x.SearchMSNRadio("x", 0, &page, &total), 0);
}

TEST(DirectoryPage, CounterOnlyCountsBeforeTheLinkAfterTheRows) {
    std::vector<CSrchRes> rows;
    // Neither text below leads to 9, so a 9 afterwards means the value was not written.
    int32_t page = 9, total = 9;
    // A counter behind the link is not the link's.
    ParseDirectoryPage("<a>Next</a> Results 81 - 160 of 250", rows, page, total);
    EXPECT_EQ(page, 9);
    EXPECT_EQ(total, 9);
    // Extra spaces before the numbers are accepted. 161 / 80 + 1 = 3 and 1000 / 80 + 1 = 13.
    ParseDirectoryPage("Results  161 - 240 of   1000 <a>Next</a>", rows, page, total);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(total, 13);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(DirectoryUrl("http://d", "a b", 0), "http://d/radio/search/?ss=a%20b");
    // Only page 0 leaves mpc out; page 1 already counts as a further page and starts at result 1.
    EXPECT_EQ(DirectoryUrl("http://d", "a b", 1), "http://d/radio/search/?ss=a%20b&mpc=1");
}

// ---- play lists ----

TEST_F(StationSeekTest, PlayListsGiveTheirFirstEntry) {
    struct Case {
        const char* path;
        bool ok;
        std::string station;
    } cases[] = {
        {"/pl/BassDrive.pls", true, "http://shouthostdirect16.streams.bassdrive.com:8200"},
        {"/pl/missing-items.pls", false, ""},  // "file1=" in lower case
        {"/pl/none.pls", false, ""},
        {"/pl/ref.asx", true, "http://radio.example/asx-one"},
        {"/pl/nothere.pls", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_EQ(ResolveStation(base_ + c.path, out), c.ok);
        // The output is compared only on success; what it holds after a refusal is not fixed here.
        if (c.ok) {
            EXPECT_EQ(out, c.station);
        }
    }
    // The request looked at is the one for nothere.pls, the last case. Play lists are fetched
    // under a different agent name than directory searches.
    EXPECT_NE(Last().find("User-Agent: NDX Radio"), std::string::npos);
    // An .asx without an entry is handed on as it is.
    std::string out;
    // Resolving succeeds here, so a player refuses such an address only later, when PlayURL tries
    // to play it.
    ASSERT_TRUE(ResolveStation(base_ + "/pl/empty-asx.asx", out));
    EXPECT_EQ(out, base_ + "/pl/empty-asx.asx");
    // Nothing listens there.
    EXPECT_FALSE(ResolveStation("http://127.0.0.1:1/x.pls", out));
    // Longer addresses than the limit are refused.
    EXPECT_FALSE(ResolveStation(base_ + "/pl/" + std::string(300, 'a') + ".pls", out));
}

TEST(PlayList, KindsAndEntries) {
    // The kind comes from the ending of the address alone, in any letter case: a query behind it
    // hides the ending, and "pls" without a dot is not one.
    EXPECT_EQ(KindOf("http://a/b.PLS"), PlaylistKind::Pls);
    EXPECT_EQ(KindOf("http://a/b.Asx"), PlaylistKind::Asx);
    EXPECT_EQ(KindOf("http://a/b.pls?id=1"), PlaylistKind::None);
    EXPECT_EQ(KindOf("pls"), PlaylistKind::None);
    std::string out;
    // The entry ends before the carriage return, which must not become part of the address.
    ASSERT_TRUE(FirstEntry(PlaylistKind::Pls, "File1=http://s/1\r\nFile2=http://s/2\r\n", "u", out));
    EXPECT_EQ(out, "http://s/1");
    // No line end follows the entry, so the end of the text closes it.
    ASSERT_TRUE(FirstEntry(PlaylistKind::Pls, "[playlist]\nFile1=http://s/end", "u", out));
    EXPECT_EQ(out, "http://s/end");
    // The closing quote is missing; the rest of the text is taken as the address.
    ASSERT_TRUE(FirstEntry(PlaylistKind::Asx, "<REF HREF=\"http://s/open", "u", out));
    EXPECT_EQ(out, "http://s/open");
}

// ---- players ----

TEST(PlayerList, AddDeviceOrders) {
    {
        // A lone unnamed player takes over the name added next, so two calls leave one player and
        // its number stays 0.
        PlayerList l;
        l.Add("");
        l.Add("Speakers");
        ASSERT_EQ(l.Size(), 1u);
        EXPECT_EQ(l.At(0)->Name(), "Speakers");
        EXPECT_EQ(l.At(0)->Number(), 0);
    }
    {
        // Once a named player exists, "" makes a player of its own. The second "Speakers" adds
        // none, while "speakers" does, as names are compared by case: four calls, three players.
        PlayerList l;
        l.Add("Speakers");
        l.Add("");
        l.Add("Speakers");
        l.Add("speakers");
        ASSERT_EQ(l.Size(), 3u);
        EXPECT_EQ(l.At(0)->Name(), "Speakers");
        EXPECT_EQ(l.At(1)->Name(), "");
        EXPECT_EQ(l.At(1)->Number(), 1);
        EXPECT_EQ(l.At(2)->Name(), "speakers");
        // Callers can pass an unchecked number: outside the list they get a null pointer.
        EXPECT_EQ(l.At(3), nullptr);
        EXPECT_EQ(l.At(-1), nullptr);
    }
}

TEST(PlayerVolume, TableAndClamp) {
    struct Case {
        int32_t volume, graph;
    } cases[] = {{100, 0}, {50, -5000}, {0, -10000}, {150, 0}, {-20, -10000}, {75, -2500}};
    // Each percent below 100 is 100 graph units, or one decibel: 75 gives (75 - 100) * 100 =
    // -2500. Volumes outside 0 to 100 are clamped first.
    for (const Case& c : cases) EXPECT_EQ(GraphVolumeFor(c.volume), c.graph) << c.volume;
    // The half step is dropped toward zero: -2550 / 100 = -25, so 75 and not 74.
    EXPECT_EQ(VolumeForGraph(-2550), 75);
    EXPECT_EQ(VolumeForGraph(0), 100);
    EXPECT_EQ(VolumeForGraph(-10000), 0);
}

// The graph's audio face of a real graph with the null audio output.
TEST(PlayerVolume, MuteRestoresTheVolume) {
    plat::Ref<plat::FilterGraph> graph = plat::FilterGraph::create();
    plat::Ref<plat::Filter> out;
    ASSERT_TRUE(plat::succeeded(plat::createFilter(plat::CLSID_NullAudioRenderer, &out)));
    ASSERT_TRUE(plat::succeeded(graph->addFilter(out, "Sound Out")));
    // A plain pointer into the graph, valid only while the reference above holds it.
    plat::BasicAudio* audio = graph.get();
    // 1 lies above the range the volumes map to, so a read that writes nothing would be noticed.
    int32_t graphVolume = 1;
    SetVolumeOn(audio, 100);
    ASSERT_TRUE(plat::succeeded(audio->getVolume(&graphVolume)));
    EXPECT_EQ(graphVolume, 0);
    EXPECT_EQ(VolumeOf(audio), 100);
    SetVolumeOn(audio, 0);
    ASSERT_TRUE(plat::succeeded(audio->getVolume(&graphVolume)));
    EXPECT_EQ(graphVolume, -10000);
    SetVolumeOn(audio, 150);
    ASSERT_TRUE(plat::succeeded(audio->getVolume(&graphVolume)));
    EXPECT_EQ(graphVolume, 0);

    SetVolumeOn(audio, 75);
    // The caller keeps the volume during the mute, in graph units. Muting sets the graph to its
    // lowest volume, so without this value there would be nothing to go back to.
    int32_t saved = 0;
    EXPECT_FALSE(IsMuteOn(audio));
    SetMuteOn(audio, true, saved);
    EXPECT_TRUE(IsMuteOn(audio));
    EXPECT_EQ(VolumeOf(audio), 0);
    EXPECT_EQ(saved, -2500);
    SetMuteOn(audio, false, saved);
    EXPECT_FALSE(IsMuteOn(audio));
    EXPECT_EQ(VolumeOf(audio), 75);

    // Without an audio face nothing happens.
    SetMuteOn(nullptr, true, saved);
    EXPECT_EQ(saved, -2500);
    // With no audio face the volume reads as 0 but does not count as mute.
    EXPECT_EQ(VolumeOf(nullptr), 0);
    EXPECT_FALSE(IsMuteOn(nullptr));
}

TEST_F(StationSeekTest, PlayersWithoutGraph) {
    // The return value is the player's number. Both calls give 0 because the second one names the
    // unnamed player; this needs the library to have no players from earlier tests.
    EXPECT_EQ(g_x.AddDevice(""), 0);
    EXPECT_EQ(g_x.AddDevice("Speakers"), 0);
    // Stop succeeds for a player that exists even if it has nothing to stop, and fails only for an
    // unknown number.
    EXPECT_TRUE(g_x.Stop(0));
    EXPECT_FALSE(g_x.Stop(1));
    EXPECT_FALSE(g_x.Stop(-1));
    // 0 is a player without a graph and the others are no players at all; the calls in this loop
    // must answer alike for both.
    for (int32_t n : {0, 1, -1, 1000}) {
        SCOPED_TRACE(n);
        // The 7s show that a failed call still sets its numbers to 0, whereas the title buffer
        // further down is left alone.
        int64_t stop = 7, cur = 7;
        EXPECT_FALSE(g_x.GetLocation(n, &stop, &cur));
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(cur, 0);
        int32_t pct = 7;
        EXPECT_FALSE(g_x.GetBufferState(n, &pct));
        EXPECT_EQ(pct, 0);
        // Without a graph there is nothing to hold a volume, so the 50 is dropped and reads back
        // as 0.
        g_x.SetVolume(n, 50);
        EXPECT_EQ(g_x.GetVolume(n), 0);
        g_x.SetMute(n, 1);
        EXPECT_EQ(g_x.IsMute(n), 0);
        char title[256] = "untouched";
        EXPECT_FALSE(g_x.GetCurTitle(n, title));
        EXPECT_STREQ(title, "untouched");
    }
    // No station reader filter is registered here: nothing plays, cleanly.
    EXPECT_FALSE(g_x.PlayURL(0, "http://127.0.0.1:1/stream"));
    // This list does resolve to a station, so the refusal comes after the list step.
    EXPECT_FALSE(g_x.PlayURL(0, (base_ + "/pl/BassDrive.pls").c_str()));
    EXPECT_FALSE(g_x.PlayURL(5, "http://127.0.0.1:1/stream"));
    EXPECT_FALSE(g_x.PlayURL(0, nullptr));
    // The failed plays leave the player in place and still able to take calls.
    EXPECT_TRUE(g_x.Stop(0));
}

} // namespace
