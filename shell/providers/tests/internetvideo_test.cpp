// The internet video provider: its station file, its lists and texts, and the information
// worker against the internet video library and its loopback fake services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "app/app.h"
#include "frame_fixture.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/net/http.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "providers/internetvideo.h"

namespace {

// Builds a record with a title, an address and a source number, leaving the remaining fields at
// their defaults. The worker test depends on that: such a record lacks description, user name,
// time and added text, so BuildShownList counts it as pending, while a record filled in by the
// caller is not.
CZOrozoRec Rec(const std::string& title, const std::string& url, int source = 1) {
    CZOrozoRec r;
    r.m_sTitle = title;
    r.m_sUrl = url;
    r.m_nSource = source;
    return r;
}

// Empties and makes a folder under the test home and returns its path. A second provider that has
// to read what the first one saved must reuse the returned path, because calling this again with
// the same name would delete the station file in between.
std::string Folder(const char* name) {
    const std::string f = plat::joinPath(ndx::test::home(), name);
    plat::removeTree(f);
    plat::makeFolders(f);
    return f;
}

// One provider writes and a second one on the same folder reads, so the values compared at the end
// can have travelled only through the file. The text in between is checked as well, which pins the
// format as well as the round trip.
TEST(ZOrozoStations, RoundTrip) {
    const std::string data = Folder("iv-round");
    CZOrozoProvider p("", data);
    p.m_sLogin = "me & you";
    p.m_sPassword = "s3cr\xc3\xa9t";
    p.m_arCategories = {"Cats & Dogs", "news"};
    CZOrozoRec a = Rec("Tom & Jerry <\"1\">", "/watch?v=a&b=1");
    a.m_sDesc = "Caf\xc3\xa9 \xe2\x82\xac";  // beyond ISO-8859-1: a character reference
    a.m_sCategory = "Cats & Dogs";
    a.m_sImage = "ZOrozoImage1.jpg";
    a.m_sTime = "4:33";
    a.m_nAdded = plat::fromLocal(plat::makeTime(2026, 3, 9, 0, 0, 0));  // midnight
    a.m_dRating = 4.5;
    a.m_nNumRatings = 12;
    a.m_nViews = 300;
    CZOrozoRec b = Rec("Channel", "mms://tv/1", 4);
    // The seconds are zero here and in the first record because the file's time text stops at the
    // minute, as in 20260309 00:00. A value with seconds would come back smaller and fail the
    // comparison.
    b.m_nAdded = plat::fromLocal(plat::makeTime(2025, 12, 31, 23, 59, 0));
    p.m_arStored = {a, b};
    ASSERT_TRUE(p.SaveStations());
    struct stat st {};
    ASSERT_EQ(::stat(p.StationsPath().c_str(), &st), 0);
    // The mask drops the file type bits that stat reports along with the permissions. What remains
    // must be read and write for the owner alone, since the file holds the login and the scrambled
    // password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = plat::readFile(p.StationsPath()).value_or("");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It stops at the opening quote of pass because the scrambled text after it is not
    // pinned here.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stations>\r\n\t<youtube login=\"me &amp; you\" pass=\"", 0), 0u);
    EXPECT_NE(text.find("title=\"Tom &amp; Jerry &lt;&quot;1&quot;&gt;\""), std::string::npos);
    // The file is written in ISO-8859-1: the two UTF-8 bytes of the accented e become the single
    // byte E9, while the euro sign, U+20AC, has no byte there and is written as its decimal number
    // 8364.
    EXPECT_NE(text.find("desc=\"Caf\xe9 &#8364;\""), std::string::npos);
    EXPECT_NE(text.find("addtime=\"20260309 00:00\""), std::string::npos);
    // This is the end of the second station: source 4 is written under the name dover, and the
    // numbers the test left alone are written as 0 instead of being dropped. The closing tag and
    // its line end must follow directly.
    EXPECT_NE(text.find("source=\"dover\" rating=\"0\" totalrating=\"0\" views=\"0\"/>\r\n</stations>\r\n"), std::string::npos);
    EXPECT_EQ(text.find("s3cr"), std::string::npos);  // the password only scrambled

    CZOrozoProvider q("", data);
    ASSERT_TRUE(q.LoadStations());
    EXPECT_EQ(q.m_sLogin, "me & you");
    EXPECT_EQ(q.m_sPassword, "s3cr\xc3\xa9t");
    EXPECT_EQ(q.m_arCategories, (std::vector<std::string>{"Cats & Dogs", "news"}));
    ASSERT_EQ(q.m_arStored.size(), 2u);
    const CZOrozoRec& r = q.m_arStored[0];
    EXPECT_EQ(r.m_sTitle, a.m_sTitle);
    EXPECT_EQ(r.m_sUrl, a.m_sUrl);
    EXPECT_EQ(r.m_sDesc, a.m_sDesc);
    EXPECT_EQ(r.m_sCategory, a.m_sCategory);
    EXPECT_EQ(r.m_sImage, "ZOrozoImage1.jpg");
    EXPECT_EQ(r.m_nAdded, a.m_nAdded);
    // An exact comparison of doubles is fine here because 4.5 has an exact binary form and its
    // decimal text reads back to the same value.
    EXPECT_EQ(r.m_dRating, 4.5);
    EXPECT_EQ(r.m_nNumRatings, 12);
    EXPECT_EQ(r.m_nViews, 300);
    EXPECT_EQ(r.m_nSource, 1);
    EXPECT_EQ(q.m_arStored[1].m_nSource, 4);
    EXPECT_EQ(q.m_arStored[1].m_nAdded, b.m_nAdded);

    // Without a login no password is written.
    q.m_sLogin.clear();
    // The password is still set in this provider. Clearing the login alone must drop the whole
    // youtube element, password included.
    ASSERT_TRUE(q.SaveStations());
    EXPECT_EQ(plat::readFile(q.StationsPath()).value_or("").find("<youtube"), std::string::npos);
}

TEST(ZOrozoStations, MissingAttributesAndABrokenFile) {
    const std::string data = Folder("iv-broken");
    CZOrozoProvider p("", data);
    // The categories are out of order on purpose, as loading sorts them. The first station has no
    // source attribute and a date in year 0, the second has a source name that is not known and no
    // date, so each fallback is met once.
    plat::writeFileAtomic(p.StationsPath(),
                          "<stations><categories><category name='b'/><category name='A'/><category name='c'/>"
                          "</categories><station title='plain' addtime='00000101 10:00'/>"
                          "<station title='other' source='whatever'/></stations>");
    // Taken before loading, so that a station dated with the time of loading cannot be earlier
    // than this value.
    const int64_t before = plat::now();
    ASSERT_TRUE(p.LoadStations());
    EXPECT_EQ(p.m_arCategories, (std::vector<std::string>{"A", "b", "c"}));
    ASSERT_EQ(p.m_arStored.size(), 2u);
    // A station without a source attribute becomes source 1, whereas a source name that is not
    // recognised becomes source 3, as the second station shows below.
    EXPECT_EQ(p.m_arStored[0].m_nSource, 1);
    EXPECT_GE(p.m_arStored[0].m_nAdded, before);  // year 0: the time of loading
    EXPECT_EQ(p.m_arStored[1].m_nSource, 3);

    // A file that does not parse is kept aside and changes nothing.
    plat::writeFileAtomic(p.StationsPath(), "<stations><station title='x'");
    // The two stations from the earlier load must survive, so a failed parse may not clear the
    // list first. The bad file is moved away from its path, which keeps a later save from
    // overwriting it.
    EXPECT_FALSE(p.LoadStations());
    EXPECT_EQ(p.m_arStored.size(), 2u);
    EXPECT_FALSE(plat::fileExists(p.StationsPath()));
    int aside = 0;
    // The text after the prefix is not fixed, so the folder is searched for names starting with
    // it. The count must be exactly one, and the content must be the broken text unchanged.
    for (const auto& e : std::filesystem::directory_iterator(data))
        if (e.path().filename().string().rfind("IRovOdivi.xml.bad-", 0) == 0) {
            ++aside;
            EXPECT_EQ(plat::readFile(e.path().string()).value_or(""), "<stations><station title='x'");
        }
    EXPECT_EQ(aside, 1);
}

TEST(ZOrozoTexts, DecodingAddedTimesAndNames) {
    // Entities are decoded a single time: &amp;amp; gives &amp; and not a bare ampersand. With the
    // description flag set, the carriage return and the line feed each become a space, the blank
    // at the end goes, and a text of just a dot and blanks becomes empty. A malformed number
    // reference stays as it is.
    struct Case {
        const char* in;
        bool desc;
        const char* out;
    } cases[] = {
        {"Tom &amp;amp; Jerry", false, "Tom &amp; Jerry"},
        {"&quot;A&quot; &lt;b&gt; it&apos;s", false, "\"A\" <b> it's"},
        {"Caf&#233; &#233;t&#233;", false, "Caf\xc3\xa9 \xc3\xa9t\xc3\xa9"},
        {"line\r\nnext ", true, "line  next"},
        {" . ", true, ""},
        {"&#bad;", false, "&#bad;"},
    };
    for (const Case& c : cases) EXPECT_EQ(CZOrozoProvider::DecodeLibraryText(c.in, c.desc), c.out) << c.in;

    const int64_t now = 1'800'000'000;
    // Ages are counted back from the given time with a month of 30 days and a year of 365, so 5
    // months is 150 days and 2 years is 730. For source 1 a text without an age, the empty one
    // included, gives the given time itself. The fixed time keeps the table independent of the
    // clock.
    const std::pair<const char*, int64_t> ages[] = {
        {"3 hours ago", now - 3 * 3600}, {"2 days", now - 2 * 86400}, {"1 week", now - 7 * 86400},
        {"5 months", now - 150 * 86400}, {"2 years", now - 730 * 86400}, {"just now", now}, {"", now}};
    for (const auto& [text, want] : ages) EXPECT_EQ(CZOrozoProvider::ResultAddedTime(1, text, now), want) << text;
    // The fallback depends on the source: an empty text gives 0 for source 2, though it gave the
    // current time for source 1 in the table above. Source 2 also takes a plain date, read as
    // local time.
    EXPECT_EQ(CZOrozoProvider::ResultAddedTime(2, "", now), 0);
    EXPECT_EQ(CZOrozoProvider::ResultAddedTime(3, "gibberish", now), now);
    EXPECT_EQ(CZOrozoProvider::ResultAddedTime(2, "2026-12-01", now), plat::fromLocal(plat::makeTime(2026, 12, 1)));

    // A sort number has a name only where the source offers that sort: number 3 is Views for
    // source 1 and has no name for source 2. Callers get an empty text in that case, not an error.
    EXPECT_EQ(CZOrozoProvider::GetSortName(3, 1), "Views");
    EXPECT_EQ(CZOrozoProvider::GetSortName(3, 2), "");
    EXPECT_EQ(CZOrozoProvider::GetSortName(9, 0), "Most Discussed");
    EXPECT_EQ(CZOrozoProvider::GetSortName(5, 0), "");
    CZOrozoProvider p;
    EXPECT_EQ(p.GetSourceName(0), "@Favorites (All)");
    p.m_sCategory = "News";
    EXPECT_EQ(p.GetSourceName(0), "@Favorites (News)");
    EXPECT_EQ(p.GetSourceName(4), "Internet TV");
    EXPECT_EQ(p.GetSourceName(7), "");
}

TEST(ZOrozoLists, ShownFavouritesFollowFilterAndSort) {
    const std::string data = Folder("iv-lists");
    CZOrozoProvider p("", data);
    auto make = [](const char* t, const char* cat, int64_t added, double rating) {
        CZOrozoRec r = Rec(t, std::string("/watch?v=") + t);
        r.m_sCategory = cat;
        r.m_nAdded = added;
        r.m_dRating = rating;
        // These four texts together with a rating make a record complete in the worker test too.
        // Filling them keeps BuildShownList from queuing lookups, so the check at the end that no
        // worker runs has a meaning.
        r.m_sDesc = r.m_sUserName = r.m_sTime = r.m_sAddTimeText = "x";  // complete
        return r;
    };
    p.m_arStored = {make("beta", "B", 30, 2), make("Alpha", "A", 10, 5), make("gamma", "A", 20, 1),
                    make("delta", "", 40, 5)};
    // Collects the titles through GetDataCount and GetDataRec, the access by shown row. The result
    // therefore reflects the filter and the sort, while m_arStored itself keeps its file order.
    auto shown = [&] {
        std::vector<std::string> v;
        for (int i = 0; i < p.GetDataCount(-1); ++i) v.push_back(static_cast<CZOrozoRec*>(p.GetDataRec(i, -1))->m_sTitle);
        return v;
    };
    // Sort 0 goes by title and 1 by added time, newest first: 40, 30, 20, 10. Sort 4 goes by
    // rating, highest first, so Alpha and delta with 5 each lead. Sort 10 goes by category with
    // the empty one first, then A, A, B, and 7 leaves the file order.
    const std::pair<int, std::vector<std::string>> sorts[] = {
        {0, {"Alpha", "beta", "delta", "gamma"}},
        {1, {"delta", "beta", "gamma", "Alpha"}},
        {4, {"Alpha", "delta", "beta", "gamma"}},  // equal ratings keep file order
        {10, {"delta", "Alpha", "gamma", "beta"}},
        {7, {"beta", "Alpha", "gamma", "delta"}},
    };
    for (const auto& [sort, want] : sorts) {
        p.m_nFavSort = sort;
        p.BuildShownList();
        EXPECT_EQ(shown(), want) << "sort " << sort;
    }
    p.m_nFavSort = 0;
    p.m_sCategory = "A";
    p.BuildShownList();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha", "gamma"}));
    // FindStation answers with the place in m_arStored, not the shown row: gamma is row 1 of the
    // filtered list but number 2 in the store. Addresses are compared with their case, so the
    // capitals find nothing.
    EXPECT_EQ(p.FindStation("/watch?v=gamma"), 2);
    EXPECT_EQ(p.FindStation("/watch?v=GAMMA"), -1);
    EXPECT_FALSE(p.m_worker.IsRunning());  // nothing lacks information
}

// The worker against the library and its fake services: the shown favourites that lack
// information, at most ten a run, each lookup merged under the library lock.
TEST(ZOrozoWorker, LooksUpPendingFavourites) {
    // Requests to the loopback server must not go through a proxy set in the environment. Both
    // spellings are set because HTTP clients differ in which one they read.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    plat::ProcessOptions o;
    o.captureStdout = true;
    plat::Process server;
    ASSERT_TRUE(server.start(CLIPSEEK_PYTHON, {CLIPSEEK_FAKE_SERVER}, o));
    std::string out;
    bool eof = false;
    // The server announces its port in one line once it is up. The loop gathers output until a
    // line end arrives and gives up when the output closes or after 200 reads of up to 100 ms
    // each, about 20 seconds, so a server that does not start cannot hang the test.
    for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i) out += server.readStdout(100, &eof);
    ASSERT_TRUE(out.starts_with("PORT "));
    // Skips the five characters of the announcement before the number, and leadingInt stops at the
    // line end that follows it.
    const std::string base = "http://127.0.0.1:" + std::to_string(plat::leadingInt(out.substr(5)));
    plat::appProfile().writeString("Settings", "WebServiceBase", base);

    const std::string data = Folder("iv-worker");
    {
        // The provider lives in its own block so that it ends, worker thread included, while the
        // server is still running.
        CZOrozoProvider p(NDX_STAGE_DIR, data);
        // Twelve records exceed the limit of ten a run, so the worker needs at least two runs to
        // finish them.
        for (int i = 0; i < 12; ++i) p.m_arStored.push_back(Rec(plat::strprintf("clip %02d", i), plat::strprintf("v%d", i)));
        CZOrozoRec done = Rec("complete", "v-done");
        done.m_sDesc = done.m_sUserName = done.m_sTime = done.m_sAddTimeText = "x";
        done.m_dRating = 3;
        p.m_arStored.push_back(done);
        p.BuildShownList();
        ASSERT_TRUE(p.m_worker.IsRunning());
        {
            std::lock_guard lock(ClipSeekLock());
            EXPECT_EQ(p.m_worker.m_arPending.size(), 12u);  // the complete one is not pending
        }
        // Checks the records under the library lock because the worker merges its answers into
        // them under the same lock. The lock is released after each check, which lets the worker
        // go on. The complete record is excluded by its address, since it is not looked up and its
        // done flag stays unset.
        auto allDone = [&] {
            std::lock_guard lock(ClipSeekLock());
            return std::all_of(p.m_arStored.begin(), p.m_arStored.end(), [](const CZOrozoRec& r) { return r.m_bInfoDone || r.m_sUrl == "v-done"; });
        };
        EXPECT_EQ(plat::runUntil(allDone, plat::LoopOptions{{}, 120000, 50}), plat::LoopResult::Done);
        // Twelve lookups in total means that no record was asked for twice. The largest run is
        // exactly ten, and the number of runs is only bounded from below because a run may take
        // fewer.
        EXPECT_EQ(p.m_worker.m_nLookups.load(), 12);
        EXPECT_EQ(p.m_worker.m_nMostInARun.load(), 10);
        EXPECT_GE(p.m_worker.m_nRuns.load(), 2);
        {
            std::lock_guard lock(ClipSeekLock());
            EXPECT_EQ(p.m_arStored[3].m_sDesc, "About v3");
            EXPECT_EQ(p.m_arStored[3].m_sUserName, "maker");
            EXPECT_EQ(p.m_arStored[3].m_sUserId, "maker");
            EXPECT_EQ(p.m_arStored[3].m_dRating, 1.5);
            EXPECT_EQ(p.m_arStored[3].m_nAdded, plat::fromLocal(plat::makeTime(2026, 12, 1)));
        }
        // Cancel stops it within its limit and empties the list.
        const auto t0 = std::chrono::steady_clock::now();
        p.m_worker.Cancel();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_FALSE(p.m_worker.IsRunning());
        // Read without the lock, unlike above: the worker thread has ended by now, so nothing else
        // can touch the list.
        EXPECT_TRUE(p.m_worker.m_arPending.empty());
    }
    server.terminate(500);
}


// The fake services for the library, started once per test that needs them.
struct FakeServices {
    plat::Process server;
    std::string base;
    // Starts the server, waits for its port line and points the profile entries at it. A
    // constructor cannot use the fatal assertions of the test library, so a failure just leaves
    // base empty, and the tests check that before going on.
    FakeServices() {
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!server.start(CLIPSEEK_PYTHON, {CLIPSEEK_FAKE_SERVER}, o)) return;
        std::string out;
        bool eof = false;
        for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i) out += server.readStdout(100, &eof);
        if (out.starts_with("PORT ")) base = "http://127.0.0.1:" + std::to_string(plat::leadingInt(out.substr(5)));
        plat::appProfile().writeString("Settings", "WebServiceBase", base);
        plat::appProfile().writeString("Videos", "VideoSiteBase", base + "/site");
        plat::appProfile().writeString("Videos", "VideoDownloadBase", base + "/dl");
        // The example domain is reserved and has no servers behind it. These bases serve to
        // compose addresses that are compared as text, whereas the video site and download bases
        // above lead to the fake server.
        plat::appProfile().writeString("Videos", "GoogleVideoBase", "http://gv.example");
        plat::appProfile().writeString("Videos", "MySpaceBase", "http://ms.example");
        plat::appProfile().writeString("Videos", "MySpaceContentBase", "http://msc.example");
    }
    // The tests declare this object before their provider, so it is destroyed after it and the
    // server outlives the provider's worker. Keep that order in new tests.
    ~FakeServices() { server.terminate(500); }
};

TEST(ZOrozoSearch, PagesOfResultsAndASilentServer) {
    FakeServices fake;
    ASSERT_FALSE(fake.base.empty());
    const std::string data = Folder("iv-search");
    CZOrozoProvider p(NDX_STAGE_DIR, data);
    std::vector<std::string> popups;
    p.m_openWait = [&](const std::string& t) { popups.push_back(t); };
    p.m_closeWait = [&] { popups.push_back("closed"); };
    p.m_bBrowse = 0;
    p.Search(1, "cats", 2, 1, 0);
    // The list must hold exactly one opening and one closing in this order, so a popup opened
    // twice or left open would fail here.
    EXPECT_EQ(popups, (std::vector<std::string>{"Reading...", "closed"}));
    EXPECT_EQ(p.m_nPage, 2);
    EXPECT_EQ(p.m_nTotalPages, 12);
    ASSERT_EQ(p.GetDataCount(-1), 2);
    const auto* r = static_cast<CZOrozoRec*>(p.GetDataRec(0, -1));
    EXPECT_EQ(r->m_sTitle, "Caf\xc3\xa9 & <Cats> cats");
    EXPECT_EQ(r->m_nSource, 1);
    EXPECT_EQ(r->m_sPhotoUrl, "http://img.example/1.jpg");
    EXPECT_EQ(r->m_sUserName, "user1");
    // The second row lacked its details: looked up during the search.
    const auto* second = static_cast<CZOrozoRec*>(p.GetDataRec(1, -1));
    EXPECT_TRUE(second->m_bInfoDone);
    EXPECT_EQ(second->m_sUserName, "maker");
    // A result that is a favourite is marked.
    EXPECT_EQ(p.GetItemState(0), kItemPlain);
    // Only the store changes here, with no rebuild of the list in between. The next call must
    // already report the row as marked, so the state is worked out from the current favourites on
    // demand.
    p.m_arStored.push_back(*r);
    EXPECT_EQ(p.GetItemState(0), kItemMarked);
    p.m_arStored.clear();

    // No rows: both lists empty, the popup closed.
    popups.clear();
    p.Search(1, "empty", 2, 0, 0);
    EXPECT_EQ(p.GetDataCount(-1), 0);
    EXPECT_EQ(popups.back(), "closed");

    // A silent server: the user-interface thread keeps serving (a timer keeps firing).
    plat::appProfile().writeString("Settings", "WebServiceBase", fake.base + "/silent");
    // Shortens the wait for an answer to 1500 ms, so the search on the silent server ends soon.
    setenv("NDX_CLIPSEEK_WAIT_MS", "1500", 1);
    plat::Window timerWindow;
    plat::CreateParams cp;
    cp.className = "ZOrozoTimerTest";
    ASSERT_TRUE(timerWindow.create(cp));
    int ticks = 0;
    timerWindow.onMessage(plat::WM_TIMER, [&](plat::WParam, plat::LParam) {
        ++ticks;
        return plat::LResult(0);
    });
    // A timer message is delivered only when this thread runs its message loop. With a tick each
    // 20 ms, a wait of 1500 ms has room for about 75, so asking for at least 3 leaves a wide
    // margin on a slow machine, while a search that blocked the thread would leave the count at 0.
    timerWindow.setTimer(1, 20);
    p.Search(1, "cats", 2, 0, 0);
    timerWindow.killTimer(1);
    unsetenv("NDX_CLIPSEEK_WAIT_MS");
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(p.GetDataCount(-1), 0);
}

TEST(ZOrozoFavourites, AddedAndRemovedWithTheirImage) {
    const std::string data = Folder("iv-favs");
    CZOrozoProvider p("", data);
    const std::string thumb = data + "/ImageCache/ZOrozoImage1.jpg";
    plat::makeFolders(data + "/ImageCache");
    plat::writeFileAtomic(thumb, "jpeg bytes");
    CZOrozoRec r = Rec("Clip", "/watch?v=ab/../../c:d");
    r.m_sImage = thumb;
    p.m_nSource = 1;
    p.m_arResults = {r};
    // The row is not yet a favourite, so the call adds it with the given category and returns
    // true. The thumbnail is copied out of the image cache into the favourites' own folder, and
    // the station file is saved, all within this call.
    EXPECT_TRUE(p.ToggleFavourite(0, "News"));
    ASSERT_EQ(p.m_arStored.size(), 1u);
    // The name comes from the address after v=, with the slashes and the colon replaced by
    // underscores: ab/../../c:d gives ab_.._.._c_d. Without the slashes the dots are ordinary
    // characters and cannot lead to another folder.
    EXPECT_EQ(p.m_arStored[0].m_sImage, "ab_.._.._c_d.jpg");  // a valid file name
    EXPECT_EQ(p.m_arStored[0].m_sCategory, "News");
    EXPECT_EQ(plat::readFile(data + "/DataCache/ZOrozos/ab_.._.._c_d.jpg").value_or(""), "jpeg bytes");
    EXPECT_NE(plat::readFile(p.StationsPath()).value_or("").find("photourl=\"ab_.._.._c_d.jpg\""), std::string::npos);
    // The same row is found among the favourites this time, so the call removes it and returns
    // false. Its copied image goes with it.
    EXPECT_FALSE(p.ToggleFavourite(0, ""));
    EXPECT_TRUE(p.m_arStored.empty());
    EXPECT_FALSE(plat::fileExists(data + "/DataCache/ZOrozos/ab_.._.._c_d.jpg"));

    // A crafted station file cannot make the removal delete a file elsewhere.
    plat::writeFileAtomic(data + "/victim", "keep me");
    // Seen from DataCache/ZOrozos, two steps up is the data folder, so the first name would reach
    // the victim file written above. The second name is a folder, not a file. Both stations must
    // still be removable.
    plat::writeFileAtomic(p.StationsPath(), "<stations><station title='x' url='u1' photourl='../../victim'/>"
                                            "<station title='y' url='u2' photourl='..'/></stations>");
    ASSERT_TRUE(p.LoadStations());
    // RemoveFavourite takes a shown row, so the list has to be built after loading. Removing row 0
    // twice takes out both stations, since the second one moves up after the first call.
    p.BuildShownList();
    EXPECT_TRUE(p.RemoveFavourite(0));
    EXPECT_TRUE(p.RemoveFavourite(0));
    EXPECT_EQ(plat::readFile(data + "/victim").value_or(""), "keep me");
    EXPECT_TRUE(p.m_arStored.empty());
    // A name with a slash or the parent folder name yields no path at all, and a plain name yields
    // one inside the favourites' image folder. Code that deletes or copies must treat the missing
    // path as nothing to do.
    EXPECT_FALSE(p.FavouriteImagePath("a/b.jpg"));
    EXPECT_FALSE(p.FavouriteImagePath(".."));
    EXPECT_EQ(p.FavouriteImagePath("ok.jpg").value_or(""), data + "/DataCache/ZOrozos/ok.jpg");
}

TEST(ZOrozoAddresses, PlaybackAndDownloadTable) {
    FakeServices fake;
    ASSERT_FALSE(fake.base.empty());
    const std::string data = Folder("iv-addr");
    CZOrozoProvider p(NDX_STAGE_DIR, data);
    std::vector<std::string> messages;
    p.m_message = [&](const std::string& m) { messages.push_back(m); };
    // Source 4 plays its address unchanged, and source 1 gets a media address from the fake site.
    // A source 2 address that is an encoded YouTube link is decoded and handled like source 1.
    // Otherwise everything after docid= is carried over, so &hl=en ends up in the file name too.
    struct Case {
        int source;
        const char* url;
        bool play;
        std::string playAddress;
        bool download;
        std::string downloadAddress, file;
    } cases[] = {
        {4, "mms://tv.example/1", true, "mms://tv.example/1", false, "", ""},
        {1, "/watch?v=abc", true, "http://media.example/play?v=/watch?v=abc&fmt=18", false, "", ""},
        {2, "http://www.youtube.com%2Fwatch%3Fv%3Dxyz", true,
         "http://media.example/play?v=/watch?v=xyz&fmt=18", false, "", ""},
        {2, "http://video.google.example/videoplay?docid=-42&hl=en", true,
         "http://gv.example/googleplayer.swf?docid=-42&hl=en", true, "http://gv.example/videogvp/sss.gvp?docid=-42&hl=en",
         "-42&hl=en.avi"},
        {2, "http://video.google.example/none", false, "", false, "", ""},
        {3, "http://myspace.example/index.cfm?VideoID=1234567", true, "http://ms.example/videos/vplayer.swf?m=1234567&a=1",
         true, "http://msc.example/0000012/76/54/1234567.flv", "1234567.flv"},
        {3, "http://myspace.example/index.cfm?videoid=42&x=1", true, "http://ms.example/videos/vplayer.swf?m=42&x=1&a=1",
         true, "http://msc.example/0000000/24/00/42&x=1.flv", "42&x=1.flv"},
        {3, "http://myspace.example/index.cfm?id=5", false, "", false, "", ""},
    };
    // The folders in source 3 downloads come from the video number: 1234567 divided by 100000 is
    // 12, padded to 0000012, and its last four digits backwards give 76 and 54. For 42 this gives
    // 0000000, 24 and 00. The number is read up to the first other character, while the name keeps
    // the rest, as in 42&x=1.flv. The parameter is found in either case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CZOrozoRec r = Rec("t", c.url, c.source);
        std::string address, file;
        messages.clear();
        EXPECT_EQ(p.GetPlayAddress(r, address), c.play);
        if (c.play) {
            EXPECT_EQ(address, c.playAddress);
        } else {
            // The messages were cleared for this row, so the comparison asks for exactly one
            // message from the failed play request.
            EXPECT_EQ(messages, std::vector<std::string>{"@Cannot play this clip!"});
        }
        EXPECT_EQ(p.GetDownloadURL(r, address, file), c.download);
        if (c.download) {
            EXPECT_EQ(address, c.downloadAddress);
            EXPECT_EQ(file, c.file);
        }
    }
    EXPECT_EQ(CZOrozoProvider::InfoDocument(Rec("A & \"B\"", "")), "<Info><Title>A &amp; &quot;B&quot;</Title><Overview></Overview></Info>");

    // A download lands in the documents folder, its folder made; a failure is shown.
    const std::string docs = data + "/Documents";
    // The leading My Documents is replaced by the given folder and the backslashes become slashes.
    // The colon is not kept in the file name, so a:b.flv becomes a_b.flv.
    const std::string dest = CZOrozoProvider::DownloadDestination("My Documents\\NDX Downloads\\a:b.flv", docs);
    EXPECT_EQ(dest, docs + "/NDX Downloads/a_b.flv");
    CZOrozoRec clip = Rec("t", "http://myspace.example/?videoid=7", 3);
    // DownloadCurrent fetches from this address and not from the one in the record, as the size of
    // 1000 bytes below shows.
    p.m_sDownloadUrl = fake.base + "/video/1000";
    messages.clear();
    // The library reports the transfer to the frame's window.
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect{0, 0, 320, 240}));
    int reports = 0;
    frame.onMessage(0x8192, [&](plat::WParam, plat::LParam) {
        ++reports;
        return plat::LResult(1);
    });
    p.m_pFrame = &frame;
    EXPECT_TRUE(p.DownloadCurrent(clip, dest));
    // The provider was declared before the frame and so outlives it. The pointer is taken back
    // here, before the frame is destroyed at the end of the test.
    p.m_pFrame = nullptr;
    EXPECT_GT(reports, 0);
    EXPECT_EQ(plat::fileSize(dest), 1000);
    EXPECT_TRUE(messages.empty());
    p.m_sDownloadUrl = fake.base + "/missing";
    setenv("NDX_CLIPSEEK_WAIT_MS", "20", 1);  // the library's back-off between tries
    EXPECT_FALSE(p.DownloadCurrent(clip, docs + "/NDX Downloads/missing.flv"));
    EXPECT_EQ(messages, std::vector<std::string>{"@Cannot download this clip!"});
    // The environment belongs to the whole process, so a value left behind would change the waits
    // of the tests that run later.
    unsetenv("NDX_CLIPSEEK_WAIT_MS");
}

TEST(ZOrozoTexts, RecordAndViewVariables) {
    CZOrozoProvider p;
    p.m_bBrowse = 0;
    p.m_nSource = 1;
    p.m_nSortType = 2;
    p.m_sSearchText = "a very long search text indeed";
    CZOrozoRec r = Rec("Artist  -  Song", "/watch?v=1");
    // Page numbers, source name and sort name are not stored in the record. FormatText takes them
    // from the owner, so the record needs this pointer for those variables.
    r.m_pOwner = &p;
    r.m_sCategory = "News";
    struct Case {
        const char* templ;
        const char* want;
    } cases[] = {
        {"[%artistonly%]|[%titleonly%]|[%filename%]", "Artist|Song|Song"},
        {"[%rating%]", "N/A"},
        {"[%curpage%]/[%numpages%]", "1/1"},  // 0 pages show as 1
        {"[%category%]", ""},                 // results mode
        {"[%_zorozo_info_sort_name_%]", "@Relevance (a very long search t...)"},
        {"[%_zorozo_search_sort_type_%]", "@Search Sorted by"},
        {"[%_zorozo_info_source_name_%]", "YouTube"},
    };
    // The title is split at the dash and the blanks around it are trimmed. A rating of 0 shows as
    // N/A for this source, and the search text is cut after 20 characters, giving "a very long
    // search t" and three dots.
    for (const Case& c : cases) EXPECT_EQ(r.FormatText(c.templ, 0), c.want) << c.templ;
    r.m_sTitle = "NoDash";
    r.m_nSource = 4;
    // Without a dash the artist is empty and the whole title counts as the song title. For source
    // 4 the rating is left empty instead of showing N/A.
    EXPECT_EQ(r.FormatText("[%artistonly%]|[%titleonly%]|[%rating%]", 0), "|NoDash|");
    // Asked without a record, the provider gives the page numbers as they are, 0/0 where the
    // record showed 1/1, and a different label for the search sort.
    EXPECT_EQ(p.FormatText("[%curpage%]/[%numpages%] [%_zorozo_search_sort_type_%]", nullptr), "0/0 @Search by");

    // Pick lists.
    const std::pair<const char*, const char*> ids[] = {
        {"_zorozo_source_", "_youtube_"}, {"_zorozo_items_view_", "_zorozo_mode_results_"},
        {"_zorozo_search_sort_", "_relevance_"}, {"_zorozo_selection_", "_zorozo_sel_mode_"},
        {"_page_action_prev_", "_page_no_prev_"}, {"_page_action_next_", "_page_no_next_"},
        {"_zorozo_play_mode_", "_zorozo_playing_"}, {"_zorozo_items_sort_type_", "_title_"}, {"_other_", ""}};
    for (const auto& [f, want] : ids) EXPECT_EQ(p.GetPickListId(f), want) << f;
    // Page 2 of 3 has a neighbour on both sides, so both actions change to their available form.
    // With no pages set, as in the table above, neither was available.
    p.m_nPage = 2;
    p.m_nTotalPages = 3;
    EXPECT_EQ(p.GetPickListId("_page_action_prev_"), "_page_prev_");
    EXPECT_EQ(p.GetPickListId("_page_action_next_"), "_page_next_");
    p.ChangePickList("_zorozo_play_mode_", "_zorozo_stopped_");
    EXPECT_EQ(p.GetPickListId("_zorozo_play_mode_"), "_zorozo_stopped_");
    // An id that is not known does not leave the sort as it was, title in this case, but selects
    // the rating sort.
    p.ChangePickList("_zorozo_items_sort_type_", "_whatever_");
    EXPECT_EQ(p.GetPickListId("_zorozo_items_sort_type_"), "_rate_");
}

TEST(ZOrozoCategories, AddEditDeleteAssign) {
    const std::string data = Folder("iv-cats");
    CZOrozoProvider p("", data);
    // Names are trimmed before they are stored, the list is kept sorted, and the duplicate check
    // ignores case. That is why NEWS is refused next to news, and why Cats comes first although it
    // was added second.
    EXPECT_TRUE(p.AddCategory("  news "));
    EXPECT_TRUE(p.AddCategory("Cats"));
    EXPECT_FALSE(p.AddCategory("NEWS"));
    EXPECT_FALSE(p.AddCategory("   "));
    EXPECT_EQ(p.m_arCategories, (std::vector<std::string>{"Cats", "news"}));
    // A rename differing only in case is refused; stations keep the old text.
    EXPECT_FALSE(p.EditCategory(1, "News"));
    CZOrozoRec a = Rec("a", "u1");
    a.m_sCategory = "news";
    p.m_arStored = {a, Rec("b", "u2")};
    EXPECT_TRUE(p.EditCategory(1, "World"));
    EXPECT_EQ(p.m_arCategories[1], "World");
    EXPECT_EQ(p.m_arStored[0].m_sCategory, "news");
    // Assign to the record under the cursor, then delete: stations lose it.
    p.m_sCategory.clear();
    p.BuildShownList();
    p.m_cursor = [] { return 1; };  // "b"
    EXPECT_TRUE(p.AssignCategory("Cats"));
    EXPECT_EQ(p.m_arStored[1].m_sCategory, "Cats");
    EXPECT_TRUE(p.DeleteCategory(0));
    EXPECT_EQ(p.m_arStored[1].m_sCategory, "");
    EXPECT_EQ(p.m_arCategories, std::vector<std::string>{"World"});
    // The test never calls SaveStations itself. That a new provider finds just the one category
    // shows that the category changes were saved as they were made.
    CZOrozoProvider q("", data);
    ASSERT_TRUE(q.LoadStations());
    EXPECT_EQ(q.m_arCategories, std::vector<std::string>{"World"});
}

TEST(ZOrozoSearch, SortMenusAndInternetTV) {
    FakeServices fake;
    ASSERT_FALSE(fake.base.empty());
    CZOrozoProvider p(NDX_STAGE_DIR, Folder("iv-tv"));
    // Reduces a sort menu to its ids in their order, as the order is part of what is checked. For
    // source 1 the last argument 2 narrows the full list to the four sorts 7 to 10.
    auto ids = [&](int type, bool favs, int kind) {
        std::vector<int> v;
        for (const auto& [id, text] : p.SortMenuItems(type, favs, kind)) v.push_back(id);
        return v;
    };
    EXPECT_EQ(ids(1, true, 0), (std::vector<int>{1, 2, 5, 11}));
    EXPECT_EQ(ids(1, false, 0), (std::vector<int>{7, 8, 9, 10, 0, 3, 2, 4, 5}));
    EXPECT_EQ(ids(2, false, 0), (std::vector<int>{9, 0, 3, 2, 5}));
    EXPECT_EQ(ids(3, false, 1), (std::vector<int>{3}));
    EXPECT_EQ(ids(1, false, 2), (std::vector<int>{7, 8, 9, 10}));
    // Internet TV: the countries, then the channels of the chosen one.
    EXPECT_EQ(ids(4, false, 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(p.m_arDirectory[0].m_sDesc, "Germany");
    p.m_nLocalSort = 0;
    // Here 1 is a place counted from 0 in the directory, where Germany is number 0, so France is
    // chosen. The menu ids count from 1, which is why SortName is asked for 2 below.
    p.NewSearch(4, 1);
    ASSERT_EQ(p.GetDataCount(-1), 2);
    EXPECT_EQ(static_cast<CZOrozoRec*>(p.GetDataRec(0, -1))->m_sTitle, "Channel 1 of /tv/fr");
    EXPECT_EQ(static_cast<CZOrozoRec*>(p.GetDataRec(0, -1))->m_nSource, 4);
    EXPECT_EQ(p.SortName(2), "France");
    EXPECT_EQ(p.FormatText("[%_zorozo_browse_sort_type_%]/[%_zorozo_search_sort_type_%]", nullptr), "@Country/@Category");
}

TEST(ZOrozoSearch, BackspaceReturnsFromAUserSearch) {
    FakeServices fake;
    ASSERT_FALSE(fake.base.empty());
    CZOrozoProvider p(NDX_STAGE_DIR, Folder("iv-back"));
    p.m_bBrowse = 0;
    p.m_nSource = 1;
    p.m_nSortType = 2;
    EXPECT_FALSE(p.OnKey(plat::VK_BACK, -1));  // no user search yet
    p.m_nKeyboardPurpose = 2;
    // Keyboard purpose 2 makes this an ordinary text search, and 3 makes the next one a search for
    // a user. The purpose has to be set before each OnSearch, since the text alone does not tell
    // them apart.
    p.OnSearch("cats", 0);
    ASSERT_EQ(p.GetDataCount(-1), 2);
    EXPECT_EQ(static_cast<CZOrozoRec*>(p.GetDataRec(0, -1))->m_sTitle, "Caf\xc3\xa9 & <Cats> cats");
    p.m_nKeyboardPurpose = 3;
    p.OnSearch("someone", 0);
    EXPECT_TRUE(p.m_bUserSearch);
    EXPECT_EQ(static_cast<CZOrozoRec*>(p.GetDataRec(0, -1))->m_sTitle, "Caf\xc3\xa9 & <Cats> someone");
    // The user search leaves the earlier search text in place. Backspace depends on it to come
    // back to the list for cats with its sort, and a second press finds nothing to return to.
    EXPECT_EQ(p.m_sSearchText, "cats");
    EXPECT_TRUE(p.OnKey(plat::VK_BACK, -1));
    EXPECT_FALSE(p.m_bUserSearch);
    ASSERT_EQ(p.GetDataCount(-1), 2);
    EXPECT_EQ(static_cast<CZOrozoRec*>(p.GetDataRec(0, -1))->m_sTitle, "Caf\xc3\xa9 & <Cats> cats");
    EXPECT_EQ(p.m_nSortType, 2);
    EXPECT_FALSE(p.OnKey(plat::VK_BACK, -1));
}

// Opening the results view again with a browse list whose results are gone fetches it
// again; a search list (it needs its query) and a list with rows stay as they are.
TEST(ZOrozoSearch, InitDataReloadsAnEmptyBrowseList) {
    FakeServices fake;
    ASSERT_FALSE(fake.base.empty());
    CZOrozoProvider p(NDX_STAGE_DIR, Folder("iv-init"));
    int resets = 0;
    p.m_setCursor = [&](int row) { resets += row == 0; };
    p.m_bBrowse = 0;
    p.m_nSource = 1;
    p.m_nSortType = 6;
    p.m_nPage = 3;
    // The saved state speaks of page 3 of 9, yet the results are gone. The fetch below must start
    // again at page 0 and not trust the old page.
    p.m_ownState.m_sText3 = "3:9";
    p.m_ownState.m_nValue1 = 2;
    p.InitData();
    // m_arSearches holds one entry for each search made, so its size shows whether InitData
    // fetched anything. It must stay at 1 through the two later calls.
    ASSERT_EQ(p.m_arSearches.size(), 1u);
    EXPECT_EQ(p.m_arSearches[0].nKind, 1);
    EXPECT_EQ(p.m_arSearches[0].nSort, 6);
    EXPECT_EQ(p.m_arSearches[0].nPage, 0);
    EXPECT_GT(p.GetDataCount(-1), 0);
    EXPECT_GE(resets, 1);
    // The browse search wrote the own view state again.
    EXPECT_EQ(p.m_ownState.m_nValue2, 6);
    // Rows there: nothing fetched.
    p.InitData();
    EXPECT_EQ(p.m_arSearches.size(), 1u);
    // A search sort without rows: nothing fetched, the own view state emptied.
    p.m_arResults.clear();
    // Sort 2 needs a query, unlike the browse sort 6 used before. The rows are removed as well, so
    // it is the sort alone that keeps InitData from fetching.
    p.m_nSortType = 2;
    p.m_ownState.m_sText1 = "cats";
    p.m_ownState.m_sText3 = "1:2";
    p.m_ownState.m_nValue1 = p.m_ownState.m_nValue2 = 2;
    p.InitData();
    EXPECT_EQ(p.m_arSearches.size(), 1u);
    EXPECT_EQ(p.GetDataCount(-1), 0);
    EXPECT_EQ(p.m_ownState.m_sText1, "");
    EXPECT_EQ(p.m_ownState.m_sText3, "");
    EXPECT_EQ(p.m_ownState.m_nValue1, 0);
    EXPECT_EQ(p.m_ownState.m_nValue2, 0);
}

// The provider's end waits a bounded time for a worker caught in a lookup on a silent
// server, then cancels and joins it, and says so in the log.
TEST(ZOrozoWorker, TheEndNeverHangsOnABusyWorker) {
    FakeServices fake;
    ASSERT_FALSE(fake.base.empty());
    plat::appProfile().writeString("Settings", "WebServiceBase", fake.base + "/silent");
    // The long wait keeps the lookup on the silent server blocked beyond the time the provider is
    // willing to wait at its end.
    setenv("NDX_CLIPSEEK_WAIT_MS", "6000", 1);
    // Declared before the provider, because the destructor still writes to it through the log
    // hook.
    std::vector<std::string> log;
    auto p = std::make_unique<CZOrozoProvider>(NDX_STAGE_DIR, Folder("iv-end"));
    p->m_onLog = [&](const std::string& line) { log.push_back(line); };
    p->m_arStored.push_back(Rec("clip", "v1"));
    p->BuildShownList();
    ASSERT_TRUE(p->m_worker.IsRunning());
    // The provider may be ended only once the worker is inside a lookup. An idle worker would stop
    // in time, and the log line expected below would be missing.
    EXPECT_EQ(plat::runUntil([&] { return p->m_worker.m_bBusy.load(); }, plat::LoopOptions{{}, 60000, 10}),
              plat::LoopResult::Done);
    p.reset();
    unsetenv("NDX_CLIPSEEK_WAIT_MS");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("did not stop in time"), std::string::npos);
}

// Removing the last shown favourite moves the cursor to the new last row, stepping the
// list's place back; removing another row leaves the cursor.
TEST(ZOrozoFavourites, RemovingTheLastRowMovesTheCursorBack) {
    CZOrozoProvider p("", Folder("iv-remove"));
    for (const char* t : {"a", "b", "c"}) p.m_arStored.push_back(Rec(t, std::string("u-") + t));
    p.BuildShownList();
    int cursor = 2, top = 0, row = 0, col = 2;
    p.m_cursor = [&] { return cursor; };
    p.m_setCursor = [&](int r) { cursor = r; };
    // The two hooks read and set the list's place as a top, a row and a column. The variables
    // behind them let the test see that the place moves along with the cursor.
    p.m_listPlace = [&](int& t, int& r, int& c) { t = top, r = row, c = col; };
    p.m_restorePlace = [&](int t, int r, int c) { top = t, row = r, col = c; };
    // Row 2 of three is removed, which leaves rows 0 and 1. The cursor would point past the end,
    // so it goes to 1 and the column steps back from 2 to 1.
    ASSERT_TRUE(p.OnCommand("_zorozo_delete_", 0));
    EXPECT_EQ(p.GetDataCount(-1), 2);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(col, 1);
    // The first row: the cursor stays.
    cursor = 0, col = 0;
    ASSERT_TRUE(p.OnCommand("_zorozo_delete_", 0));
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(static_cast<CZOrozoRec*>(p.GetDataRec(0, -1))->m_sTitle, "b");
    // The only row: the cursor stays at 0.
    ASSERT_TRUE(p.OnCommand("_zorozo_delete_", 0));
    // With no rows left the cursor must not step back to -1.
    EXPECT_EQ(p.GetDataCount(-1), 0);
    EXPECT_EQ(cursor, 0);
}

// A confirmed search and the page actions write the view-history record.
TEST(ZOrozoSearch, SearchesWriteTheViewHistory) {
    CZOrozoProvider p("", Folder("iv-history"));
    CViewHistRec hist;
    p.m_stateRecord = [&] { return &hist; };
    // Supplies one row in place of a library call, as the provider was given no library folder. It
    // sets no page numbers, so the totals used further down are set by hand.
    p.m_searchSource = [](const CZOrozoProvider::CSearchCall&) { return std::vector<CZOrozoRec>{Rec("r", "u")}; };
    p.m_nSource = 2;
    p.m_nSortType = 3;
    p.m_nKeyboardPurpose = 2;
    p.OnSearch("dogs", 0);
    // The record takes the source in its first value, the sort in the second, the query in the
    // first text, and the page and the number of pages in the third, joined by a colon.
    EXPECT_EQ(hist.m_nValue1, 2);
    EXPECT_EQ(hist.m_nValue2, 3);
    EXPECT_EQ(hist.m_nValue3, 0);
    EXPECT_EQ(hist.m_sText1, "dogs");
    EXPECT_EQ(hist.m_sText3, "0:0");
    p.m_nTotalPages = 4;
    p.m_nPage = 1;
    // The page action moves from page 1 to 2 and writes the record again, which gives 2:4.
    p.ChangePickList("_page_action_next_", "");
    EXPECT_EQ(hist.m_sText3, "2:4");
    p.m_nKeyboardPurpose = 3;
    p.OnSearch("maker", 0);
    EXPECT_EQ(hist.m_sText2, "maker");
}

// Without the library a search fetches nothing and leaves the results (they become the
// previous results); the wait cursor goes away again.
TEST(ZOrozoSearch, WithoutTheLibraryTheResultsStay) {
    CZOrozoProvider p("", Folder("iv-nolib"));
    std::vector<bool> cursor;
    p.m_waitCursor = [&](bool on) { cursor.push_back(on); };
    p.m_bBrowse = 0;
    p.m_arResults = {Rec("kept", "u")};
    // The kept row is in both lists afterwards, since the results are copied to the previous ones
    // and nothing replaces them. The own view state takes the new query even though nothing was
    // fetched.
    p.Search(1, "cats", 2, 0, 0);
    EXPECT_EQ(p.GetDataCount(-1), 1);
    EXPECT_EQ(p.m_arPrevious.size(), 1u);
    EXPECT_EQ(p.m_ownState.m_sText1, "cats");
    // The wait cursor is switched on once and off once, so the early way out of the search also
    // passes the switching off.
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
}

}  // namespace
