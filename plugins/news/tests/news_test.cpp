// NDXNews loaded by path and driven by dispatch ids: the site list, the commands, the
// feed updates against a loopback server, and the registration keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/net/http.h"
#include "plat/registry/registry.h"
#include "plugin_test_host.h"

using namespace feedtest;

namespace {

// Runs during static initialisation, before a test can start a plugin worker, so the environment
// is not changed while another thread reads it. Requests to the loopback server then bypass a
// configured proxy.
const bool g_newsNoProxy = [] {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    return true;
}();

// path is relative to the test server; start() turns it into the full address, since the server's
// address is known only at run time.
struct SiteRow {
    std::string name, category, path;
};

// A test calls start() with its own catalogue, picks sites with choose() and then drives updates.
// Results come back through two channels: the refreshes noted by services and the request counts
// kept by the server. The helpers wait on these instead of on fixed delays, because downloads run
// on the plugin's worker.
class NewsTest : public ::testing::Test {
protected:
    // Called by the test rather than from SetUp because each test needs its own catalogue. The
    // values are written into the XML unescaped, so names, categories and paths must not contain
    // quotes, "<" or a bare "&".
    void start(const std::vector<SiteRow>& sites) {
        static int n = 0;
        const std::string lib = pluginCopy(NEWS_LIBRARY, "news" + std::to_string(++n));
        std::ofstream out(plat::joinPath(plat::parentPath(lib), "sites.xml"));
        out << "<?xml version=\"1.0\"?>\n<sites>\n";
        for (const SiteRow& s : sites)
            out << "<site name=\"" << s.name << "\" category=\"" << s.category << "\" url=\""
                << server.url(s.path) << "\"/>\n";
        out << "</sites>\n";
        // Closed explicitly so that the whole catalogue is on disk before the plugin is loaded and
        // initialised.
        out.close();
        services = plat::makeObject<TestServices>(plat::joinPath(ndx::test::home(), "Vars" + std::to_string(n) + ".xml"));
        plugin = std::make_unique<PluginDriver>(lib);
        ASSERT_TRUE(*plugin);
        ASSERT_EQ(plugin->InitPlugin(7, services), S_OK);
    }
    void TearDown() override {
        // The pointer is null when a test has already released the plugin or never got as far as
        // loading it.
        if (plugin) plugin->TermPlugin();
        plugin.reset();
    }
    // One update of id, waiting for its refresh.
    void update(const std::string& id) {
        // Counted before the request, so a refresh that arrives before the wait begins is still
        // seen.
        const size_t before = services->refreshed().size();
        ASSERT_EQ(plugin->UpdateFeedData(id, 1), S_OK);
        ASSERT_TRUE(services->waitRefreshes(before + 1)) << id;
    }
    // Asks the server how often path has been requested; the number at the start of the answer is
    // the count.
    int hits(const std::string& path) {
        plat::net::HttpOptions o;
        o.proxy = "-";
        return static_cast<int>(plat::leadingInt(plat::net::httpGet(server.url("/hits?p=" + path), o).body));
    }
    // Runs an update that is expected to fail: waits until its download was asked (its
    // settings are read by then), chooses a good site again and lets an update behind it
    // show that the failed one has ended.
    void failingUpdate(const std::string& id, const std::string& path, const std::string& goodId,
                       const std::string& goodSite) {
        const int before = hits(path);
        const size_t refreshes = services->refreshed().size();
        ASSERT_EQ(plugin->UpdateFeedData(id, 1), S_OK);
        // A failed update sends no refresh to wait for, so the request count is polled instead,
        // 6000 times 10 ms or about a minute at most.
        for (int i = 0; i < 6000 && hits(path) == before; ++i) plat::Event().wait(10);
        ASSERT_GT(hits(path), before);
        // Must come after the request was seen: changed earlier, the setting could send the update
        // under test to the good site.
        choose({goodSite});
        update(goodId);
        // Exactly one more refresh, and it belongs to goodId, proves that the failed update sent
        // none.
        EXPECT_EQ(services->refreshed().size(), refreshes + 1);
        EXPECT_EQ(services->refreshed().back(), goodId);
    }
    // Entries above the new count stay in the settings; recsnum is what keeps them out of the
    // rotation.
    void choose(const std::vector<std::string>& sites) {
        services->set("recsnum", std::to_string(sites.size()));
        for (size_t i = 0; i < sites.size(); ++i) services->set("site" + std::to_string(i), sites[i]);
    }

    // Members are destroyed in reverse order, so the plugin goes first, while the services and the
    // server its worker may be using still exist.
    FeedServer server{NDX_DATA("")};
    plat::Ref<TestServices> services;
    std::unique_ptr<PluginDriver> plugin;
};

// B stands between the two News sites, so a filtered list must skip a row and its indexes differ
// from those of the catalogue.
const std::vector<SiteRow> kSites = {
    {"A", "News", "/f/news/a.xml"},
    {"B", "Sports", "/f/news/b.xml"},
    {"C", "News", "/f/news/c.xml"},
};

TEST_F(NewsTest, CategoriesAndTheSiteList) {
    start(kSites);
    // Without a stored category the first category's sites are listed.
    ASSERT_EQ(plugin->InitData(), S_OK);
    ASSERT_EQ(plugin->GetDataCount(), 2);
    EXPECT_EQ(plugin->GetDataValue(0, "name"), "A");
    EXPECT_EQ(plugin->GetDataValue(1, "name"), "C");
    EXPECT_EQ(plugin->GetDataValue(1, "url"), server.url("/f/news/c.xml"));
    EXPECT_EQ(plugin->GetDataValue(0, "category"), "News");
    EXPECT_EQ(plugin->GetDataValue(0, "title"), "title");
    EXPECT_EQ(plugin->GetDataValue(-1, "feed_category"), "All");
    // The marker comes back unchanged when the plugin writes no value, which tells "not answered"
    // apart from an empty answer.
    EXPECT_EQ(plugin->GetDataValue(-1, "name"), "<untouched>");
    EXPECT_EQ(plugin->GetDataValue(5, "name"), "<untouched>");
    // Any negative row serves for values of the whole list, not just -1.
    EXPECT_EQ(plugin->GetDataValue(-7, "feed_category"), "All");
    EXPECT_EQ(plugin->ask<int32_t>(8, 2), 2);  // GetDataRealIndex
    EXPECT_FALSE(plugin->ask<int16_t>(13, 0));  // IsSelected
    std::string pick = "<untouched>";
    EXPECT_EQ(plugin->call(17, std::string("f"), &pick), S_OK);  // GetPickListId
    EXPECT_EQ(pick, "<untouched>");

    // _category_ offers All and the categories; the choice is stored and filters the list.
    services->clearLog();
    // Index 2 counts "All" as 0, so it picks Sports.
    services->answerLists({2});
    EXPECT_TRUE(plugin->OnCommand("_category_"));
    EXPECT_EQ(services->get("category").value_or(""), "Sports");
    ASSERT_EQ(plugin->GetDataCount(), 1);
    EXPECT_EQ(plugin->GetDataValue(0, "name"), "B");
    EXPECT_EQ(plugin->GetDataValue(-1, "feed_category"), "Sports");
    auto log = services->log();
    ASSERT_FALSE(log.empty());
    // The last field is the preselected index; with no category stored it is 0, the "All" entry,
    // although the list itself shows the first category.
    EXPECT_EQ(log.front(), "ShowList Select Category|All;News;Sports|0");
    EXPECT_EQ(log.back(), "RefreshView 1");

    // The stored category is preselected; a cancelled list changes nothing but is handled.
    services->clearLog();
    // The one queued answer was used up by the first call, so this list ends without a choice.
    EXPECT_TRUE(plugin->OnCommand("_category_"));
    EXPECT_EQ(services->log().front(), "ShowList Select Category|All;News;Sports|2");
    EXPECT_EQ(services->get("category").value_or(""), "Sports");

    // Written straight to the settings, so the list follows only after InitData has read it again.
    services->set("category", "All");
    ASSERT_EQ(plugin->InitData(), S_OK);
    ASSERT_EQ(plugin->GetDataCount(), 3);
    EXPECT_EQ(plugin->GetDataValue(2, "name"), "C");
    // Command names are compared with case, and an unknown one is reported as not handled.
    EXPECT_FALSE(plugin->OnCommand("_CATEGORY_"));
}

TEST_F(NewsTest, AnEmptyCategoryIsACategoryOfItsOwn) {
    // D has the empty category and stands second, so the offered list is All, News, "", Sports and
    // the empty one has index 2.
    start({{"A", "News", "/f/news/a.xml"}, {"D", "", "/f/news/d.xml"}, {"B", "Sports", "/f/news/b.xml"}});
    services->answerLists({2});
    EXPECT_TRUE(plugin->OnCommand("_category_"));
    // A missing value compares as the empty text: the empty category is preselected.
    EXPECT_EQ(services->log().front(), "ShowList Select Category|All;News;;Sports|2");
    // Compared as an optional, because value_or("") could not tell a stored empty text from a
    // missing value.
    EXPECT_EQ(services->get("category"), std::optional<std::string>(""));
    ASSERT_EQ(plugin->GetDataCount(), 1);
    EXPECT_EQ(plugin->GetDataValue(0, "name"), "D");
    // Stored empty, it is still the category shown when the list is built again.
    ASSERT_EQ(plugin->InitData(), S_OK);
    ASSERT_EQ(plugin->GetDataCount(), 1);
    EXPECT_EQ(plugin->GetDataValue(0, "name"), "D");
    // The label falls back to "All" for an empty category, while the rows are still filtered to D.
    EXPECT_EQ(plugin->GetDataValue(-1, "feed_category"), "All");
}

TEST_F(NewsTest, EnterOpensTheSelectedSite) {
    start(kSites);
    services->set("category", "All");
    plugin->InitData();
    services->clearLog();
    EXPECT_FALSE(plugin->OnKey(13));  // no row selected
    EXPECT_TRUE(services->log().empty());
    // Selects B, the second row of the unfiltered list. The return value is false although the
    // selection is taken over, as the Enter key below shows.
    EXPECT_FALSE(plugin->OnSelChanged(1));
    // 27 is Escape, which the plugin leaves to its host; 13 is Enter.
    EXPECT_FALSE(plugin->OnKey(27));
    EXPECT_TRUE(plugin->OnKey(13));
    // The order matters: the wait notice has to be up before the browser is started and closed
    // afterwards.
    EXPECT_EQ(services->log(), (std::vector<std::string>{"OpenWait @Reading...",
                                                          "RunWebBrowser " + server.url("/f/news/b.xml"),
                                                          "CloseWait"}));
    // A negative row drops the selection, so the command finds no site to open and reports itself
    // as not handled.
    plugin->OnSelChanged(-2);
    EXPECT_FALSE(plugin->OnCommand("_play_"));
}

TEST_F(NewsTest, UpdatesRotateOverTheChosenSites) {
    ASSERT_TRUE(server.ok());
    start({{"A", "News", "/f/news/a.xml"}, {"B", "News", "/f/news/b.xml"}, {"C", "Tech", "/f/news/c.xml"},
           {"D", "Tech", "/f/news/d.xml"}});
    // B is in the catalogue but not chosen, so it must not turn up in the rotation.
    choose({"A;News", "C;Tech", "D;Tech"});
    std::vector<std::string> seen;
    // Four updates over three sites: the fourth wraps round and gives A again.
    for (int i = 0; i < 4; ++i) {
        update("x");
        seen.push_back(plugin->GetFeedValue("x", "feed_site"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "C", "D", "A"}));
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_title"), "a title 1");
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_text"), "a text 1");
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_source"), "Channel a");
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_category"), "News");
    EXPECT_EQ(plugin->GetFeedValue("x", "title"), "");
    // An id that was never updated answers with an empty text instead of failing.
    EXPECT_EQ(plugin->GetFeedValue("never", "feed_text"), "");
    // A second id starts again at the first site.
    update("y");
    EXPECT_EQ(plugin->GetFeedValue("y", "feed_site"), "A");
    // x is at position 1 (C); after D, the list shrinks to two: position 2 wraps to the first.
    update("x");
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_site"), "C");
    update("x");
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_site"), "D");
    choose({"B;News", "A;News"});
    update("x");
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_site"), "B");
    // Clearing one id restarts it; the other keeps its record.
    ASSERT_EQ(plugin->ClearFeedData("x"), S_OK);
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_site"), "");
    EXPECT_EQ(plugin->GetFeedValue("y", "feed_site"), "A");
    update("x");
    // B is again the first chosen site. Had x kept its old position, this update would have given
    // A.
    EXPECT_EQ(plugin->GetFeedValue("x", "feed_site"), "B");
    // Clearing without an id removes every record.
    ASSERT_EQ(plugin->ClearFeedData(""), S_OK);
    EXPECT_EQ(plugin->GetFeedValue("y", "feed_site"), "");
}

// Covers the fallback when no chosen entry is usable, then the choice of the message by feedsnum.
TEST_F(NewsTest, MessagesPerSourceAndTheDefaultSites) {
    start(kSites);
    // No chosen sites: the catalogue's sites serve in turn; unknown entries are skipped.
    services->set("recsnum", "2");
    services->set("site0", "A");        // no ";"
    services->set("site1", "Z;News");   // not in the catalogue
    update("f");
    // Both stored entries are unusable, so the rotation runs over the whole catalogue, A and then
    // B, across categories.
    EXPECT_EQ(plugin->GetFeedValue("f", "feed_site"), "A");
    update("f");
    EXPECT_EQ(plugin->GetFeedValue("f", "feed_site"), "B");
    choose({"A;News"});
    services->set("feedsnum", "2");
    update("m");
    EXPECT_EQ(plugin->GetFeedValue("m", "feed_title"), "a title 2");
    EXPECT_EQ(plugin->GetFeedValue("m", "feed_text"), "a text 2");
    services->set("feedsnum", "5");
    update("m");
    // The feed has three messages, so asking for the fifth gives the last one.
    EXPECT_EQ(plugin->GetFeedValue("m", "feed_title"), "a title 3");
    services->set("feedsnum", "junk");
    update("m");
    // A count without a number reads as 1.
    EXPECT_EQ(plugin->GetFeedValue("m", "feed_title"), "a title 1");
}

TEST_F(NewsTest, FailedUpdatesKeepEarlierValues) {
    start({{"A", "News", "/f/news/a.xml"},
           {"Atom", "Other", "/f/news/atom.xml"},
           {"Broken", "Other", "/f/news/broken.xml"},
           {"Error", "Other", "/status/500"},
           {"Big", "Other", "/big"}});
    choose({"A;News"});
    // "ok" is the id whose refresh shows that a failed update of "f" has ended, so it is kept
    // apart from the record being checked.
    update("ok");
    update("f");
    ASSERT_EQ(plugin->GetFeedValue("f", "feed_text"), "a text 1");
    // site is the entry put into the settings, path is the request the server counts; both must
    // name the same catalogue row.
    struct Case {
        const char* site;
        const char* path;
    } cases[] = {
        {"Atom;Other", "/f/news/atom.xml"},
        {"Broken;Other", "/f/news/broken.xml"},
        {"Error;Other", "/status/500"},
        {"Big;Other", "/big"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        choose({c.site});
        failingUpdate("f", c.path, "ok", "A;News");
        // A failed update empties only the text; title and source still come from the last good
        // one.
        EXPECT_EQ(plugin->GetFeedValue("f", "feed_text"), "");
        EXPECT_EQ(plugin->GetFeedValue("f", "feed_title"), "a title 1");
        EXPECT_EQ(plugin->GetFeedValue("f", "feed_source"), "Channel a");
        // failingUpdate leaves site A chosen, so this fills the text again. Without it the next
        // case would find it already empty and prove nothing.
        update("f");
    }
}

TEST_F(NewsTest, LongAddressesAreOpenedWithTheirFirst255Characters) {
    const std::string prefix = server.url("");
    // The fixed part has 18 characters and the padding is 300 less the prefix, so the full address
    // has 318 whatever the length of the server's address.
    const std::string path = "/f/news/a.xml?pad=" + std::string(300 - prefix.size(), 'p');
    start({{"L", "News", path}});
    choose({"L;News"});
    update("l");
    // The cut falls inside the padding, so the shortened address still reaches the feed and the
    // update succeeds.
    EXPECT_EQ(plugin->GetFeedValue("l", "feed_site"), "L");
    plat::net::HttpOptions o;
    o.proxy = "-";
    const std::string last = plat::net::httpGet(server.url("/last"), o).body;
    // The server reports the last request without its own prefix; the two lengths together give
    // the address the plugin really opened.
    EXPECT_EQ(prefix.size() + last.size(), 255u) << last;
}

// The gate holds back the answer to the first request. While the worker is stuck there, further
// updates pile up and their order can be seen.
TEST_F(NewsTest, NewestFirstAndPendingDuplicatesMerged) {
    start({{"G", "News", "/gate/g1/news/a.xml"}});
    choose({"G;News"});
    ASSERT_EQ(plugin->UpdateFeedData("busy", 0), S_OK);
    // The worker's first request: up to a minute on a busy machine.
    for (int i = 0; i < 6000 && hits("/gate/g1/news/a.xml") == 0; ++i) plat::Event().wait(10);
    ASSERT_EQ(hits("/gate/g1/news/a.xml"), 1);
    // Three calls leave two pending entries. The second A joins the waiting one without moving
    // ahead of B, so the order is B and then A.
    plugin->UpdateFeedData("A", 0);
    plugin->UpdateFeedData("B", 1);
    plugin->UpdateFeedData("A", 1);
    plat::net::HttpOptions o;
    o.proxy = "-";
    // Opening the gate lets the held request finish, and the worker goes on to the pending ones.
    plat::net::httpGet(server.url("/open/g1"), o);
    ASSERT_TRUE(services->waitRefreshes(3));
    EXPECT_EQ(services->refreshed(), (std::vector<std::string>{"busy", "B", "A"}));
    // One request each for busy, B and A; without merging there would be four.
    EXPECT_EQ(hits("/gate/g1/news/a.xml"), 3);
}

TEST_F(NewsTest, TermPluginEndsWhileAServerNeverAnswers) {
    start({{"H", "News", "/hang"}});
    choose({"H;News"});
    plugin->UpdateFeedData("h", 0);
    // The download must really be under way, otherwise stopping the plugin would only be tried on
    // an idle worker.
    for (int i = 0; i < 6000 && hits("/hang") == 0; ++i) plat::Event().wait(10);
    ASSERT_EQ(hits("/hang"), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin->TermPlugin(), S_OK);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // The server never answers, so TermPlugin has to break off the download itself. The limit
    // leaves room for a slow machine.
    EXPECT_LT(ms.count(), 8000);
    EXPECT_TRUE(services->refreshed().empty());
    // Released here so that TearDown does not call TermPlugin a second time.
    plugin.reset();
}

// Here the release itself has to end a download in progress, without TermPlugin being called
// first. The test passes by getting past the reset without a hang or crash.
TEST_F(NewsTest, ReleasedWithoutTermPluginStopsItsWorker) {
    start({{"H", "News", "/hang"}});
    choose({"H;News"});
    plugin->UpdateFeedData("h", 0);
    for (int i = 0; i < 6000 && hits("/hang") == 0; ++i) plat::Event().wait(10);
    plugin.reset();  // the worker must not outlive the object
    SUCCEED();
}

// Uses the built library itself, not a copy, so the path in the registry can be compared with
// NEWS_LIBRARY and the catalogue beside it is the one that ships.
TEST(NewsLibrary, RegistrationAndPluginAnswers) {
    plat::Library lib(NEWS_LIBRARY);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto reg = lib.function<plat::HResult (*)()>("DllRegisterServer");
    auto unreg = lib.function<plat::HResult (*)()>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    using plat::Hive;
    const std::string k = "CLSID\\{F3F72CC6-7A36-46D4-84C8-130219EAD9BB}";
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k, ""), "NDXNews Class");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\ProgID", ""), "NDXNews2.NDXNews.1");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\VersionIndependentProgID", ""), "NDXNews2.NDXNews");
    EXPECT_TRUE(plat::keyExists(Hive::ClassesRoot, k + "\\Programmable"));
    // The server path must be the file that was loaded, since COM starts the class from this
    // entry.
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\InprocServer32", ""), NEWS_LIBRARY);
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k, "AppID"), "{EFB533B0-8B02-4D4F-87CC-BDBD445E0DCE}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\TypeLib", ""), "{019C59DE-5F24-4FEC-AFEA-7DBF37E79100}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "NDXNews2.NDXNews.1", ""), "NDXNews Class");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "NDXNews2.NDXNews.1\\CLSID", ""),
              "{F3F72CC6-7A36-46D4-84C8-130219EAD9BB}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "NDXNews2.NDXNews\\CurVer", ""), "NDXNews2.NDXNews.1");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "AppID\\{EFB533B0-8B02-4D4F-87CC-BDBD445E0DCE}", ""), "NDXNews2");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "AppID\\NDXNews2.DLL", "AppID"),
              "{EFB533B0-8B02-4D4F-87CC-BDBD445E0DCE}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "TypeLib\\{019C59DE-5F24-4FEC-AFEA-7DBF37E79100}\\1.0", ""),
              "NDXNews2 1.0 Type Library");
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(plat::keyExists(Hive::ClassesRoot, k));
    // Checked besides the class key because the program ids are keys of their own, outside the
    // CLSID branch.
    EXPECT_FALSE(plat::keyExists(Hive::ClassesRoot, "NDXNews2.NDXNews"));

    // Created after the keys were removed, so it also shows that loading by path needs no
    // registration.
    PluginDriver p(NEWS_LIBRARY);
    ASSERT_TRUE(p);
    std::string name, desc, design, images, copyright;
    float version = 0;
    // The outputs are passed by address and filled in this order; the types have to match what the
    // plugin writes for id 1.
    ASSERT_EQ(p.call(1, &name, &desc, &design, &images, &copyright, &version), S_OK);
    EXPECT_EQ(name, "News");
    EXPECT_EQ(desc, "News Plugin");
    EXPECT_EQ(design, "main.xml");
    EXPECT_EQ(images, "images");
    EXPECT_EQ(version, 1.0f);
    // The staged catalogue lists sites in three categories.
    auto services = plat::makeObject<TestServices>(plat::joinPath(ndx::test::home(), "VarsStage.xml"));
    ASSERT_EQ(p.InitPlugin(1, services), S_OK);
    services->set("category", "All");
    p.InitData();
    // A lower bound, so sites can be added to the catalogue without touching the test; the
    // categories and their order below are fixed.
    EXPECT_GE(p.GetDataCount(), 6);
    services->clearLog();
    p.OnCommand("_category_");
    EXPECT_EQ(services->log().front(), "ShowList Select Category|All;News;Sports;Technology|0");
    // No fixture cleans up here, so the plugin is ended by hand while services still exists.
    p.TermPlugin();
}

} // namespace
