// The plug-in host with the real feed plug-ins (NDXNews, NDXWeather) of the staged install
// folder and the test plug-in beside the test programs: loading only from "Plugins", the
// settings file, the services in and outside a plug-in view, feed refreshes and page texts.
#include <gtest/gtest.h>
#include <QtGui/QGuiApplication>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/sync.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/pluginhandler.h"
#include "providers/hostobjects.h"
#include "providers/pluginservices.h"
#include "providers/uimanager.h"
#include "ndxui/messages.h"
#include "design/colorref.h"
#include "skin/popups.h"
#include "store/pluginvars.h"

namespace {

namespace fs = std::filesystem;
using plat::joinPath;

// These constants are built when the program starts. kNews and kWeather join onto kStage, so
// kStage has to stay above them: within one source file, globals are initialised in the order they
// are written.
const std::string kStage = NDX_STAGE_DIR;
const std::string kNews = joinPath(kStage, "Plugins/NDXNews/NDXNews.so");
const std::string kWeather = joinPath(kStage, "Plugins/NDXWeather/NDXWeather.so");
const std::string kQuiet = NDX_TEST_QUIET_PLUGIN;  // below the test programs' "Plugins"

// The install folder is the stage for the feed plug-ins and the test programs' folder for
// the test plug-in.
struct InstallAt {
    // The member initialiser reads the old folder before the body sets the new one. Tests declare
    // this object first, so it is destroyed last and the handlers are gone before the old folder
    // comes back.
    explicit InstallAt(const std::string& dir) : before(plat::installFolder()) { plat::setInstallFolder(dir); }
    ~InstallAt() { plat::setInstallFolder(before); }
    std::string before;
};

// Fills in the fields by hand, without a Plugins.xml, and loads nothing; the test calls LoadPlugin
// itself. A test that needs the frame also has to set m_pFrame, which is left alone here.
std::unique_ptr<CPluginHandler> Handler(const std::string& id, const std::string& lib, const std::string& dir,
                                        const std::string& design = {}) {
    auto h = std::make_unique<CPluginHandler>();
    h->m_sId = id;
    h->m_sLibPath = lib;
    h->m_sDirName = dir;
    h->m_sDesignFile = design;
    h->m_sImages = "images";
    h->m_nNumber = 1;
    return h;
}

// Reads the table from disk on each call, so a comparison sees what was really written and not
// what a handler holds in memory. The result is a list of pairs because order and repeated names
// matter to the tests.
std::vector<std::pair<std::string, std::string>> VarsOf(const std::string& dir) {
    CPluginVars v;
    v.Load(CPluginVars::PathFor(dir));
    std::vector<std::pair<std::string, std::string>> out;
    for (const CPluginVar& x : v) out.emplace_back(x.m_sName, x.m_sValue);
    return out;
}

// A frame that records the popups it would show.
struct RecordingFrame : CMainFrame {
    // Shows nothing: it notes how many items the menu has and returns the preset answer as the
    // chosen id. The default of -1 plays the part of a cancelled menu.
    int RunPopMenu(CPopMenu& menu) override {
        menus.push_back(menu.GetCount());
        return answer;
    }
    // Notes text and flags as one string, such as "Sure?|4", and answers 1 at once, so a test
    // never waits for a user.
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text + "|" + std::to_string(flags));
        return 1;
    }
    std::vector<int> menus;
    std::vector<std::string> messages;
    int answer = -1;
};

// The app is declared before the frame, so it exists before the frame is constructed and outlives
// it.
struct FrameFixture {
    CKetTVPVRApp app;
    RecordingFrame frame;
    FrameFixture() {
        app.m_rcFrame = {0, 0, 1280, 720};
        // Empty handlers take the place of the shell's own work at creation and destruction. They
        // have to be set before create(), which sends WM_CREATE.
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = app.m_rcFrame;
        frame.create(cp);
    }
    ~FrameFixture() {
        // The handlers keep a plain pointer to the frame, so they are released while the frame and
        // its window still exist.
        frame.m_arPlugins.clear();
        frame.destroy();
    }
};

// A window that counts the feed refreshes it receives.
struct FeedWindow : plat::Window {
    FeedWindow() {
        // The handler captures this, so the object must stay where it was constructed. The
        // destructor destroys the window while the counter still exists.
        onMessage(WM_NDX_FEED_REFRESH, [this](plat::WParam, plat::LParam) -> plat::LResult {
            ++refreshes;
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexTestFeed";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 10, 10};
        create(cp);
    }
    ~FeedWindow() override { destroy(); }
    int refreshes = 0;
};

// Empties the message queue and returns without waiting for more. Feed refreshes arrive through
// this queue, so the counters are checked only after a call to it.
void Pump() {
    plat::Message m;
    while (plat::peekMessage(m)) plat::dispatchMessage(m);
}

// ---- the list and the loading ------------------------------------------------------------------

TEST(PluginHost, PluginsXmlNumbersInDocumentOrder) {
    // The ids run z, a, m so that numbering by document order (1, 2, 3) can't be confused with
    // numbering by sorted id.
    const std::string path = joinPath(ndx::test::home(), "Plugins.xml");
    ASSERT_TRUE(plat::writeFileAtomic(path, "<plugins>"
                                      "<plugin id='z' name='Zed' dirname='Z' path='/x/z.so' design='main.xml' version='2.5'/>"
                                      "<plugin id='a' images='img' copyright='c' desc='d'/>"
                                      "<plugin id='m'/></plugins>"));
    const auto list = ReadPluginList(path);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->m_sId, "z");
    EXPECT_EQ(list[0]->m_nNumber, 1);
    EXPECT_EQ(list[1]->m_nNumber, 2);
    EXPECT_EQ(list[2]->m_nNumber, 3);
    EXPECT_EQ(list[0]->m_sDirName, "Z");
    EXPECT_EQ(list[0]->m_sDesignFile, "main.xml");
    EXPECT_DOUBLE_EQ(list[0]->m_dVersion, 2.5);
    // The second entry has no version attribute, and 1.0 stands in for it.
    EXPECT_DOUBLE_EQ(list[1]->m_dVersion, 1.0);
    EXPECT_EQ(list[1]->m_sImages, "img");
    EXPECT_FALSE(list[0]->IsLoaded());
    EXPECT_TRUE(ReadPluginList(joinPath(ndx::test::home(), "none.xml")).empty());
    // The text breaks off inside a tag. The whole list is then empty, just as for a file that
    // doesn't exist, and no half-read entry is returned.
    ASSERT_TRUE(plat::writeFileAtomic(path, "<plugins><plugin id='a'"));
    EXPECT_TRUE(ReadPluginList(path).empty());
}

TEST(PluginHost, LoadsOnlyFromTheInstallFoldersPlugins) {
    InstallAt install(kStage);
    // A copy of the real plug-in dropped in the data folder, one under Plugins that group
    // members may write, and a link under Plugins to the data folder's copy.
    const std::string outside = joinPath(ndx::test::home(), "drop/NDXNews.so");
    // copy_file doesn't create folders, so the target's parent has to be there first.
    plat::makeFolders(plat::parentPath(outside));
    fs::copy_file(kNews, outside, fs::copy_options::overwrite_existing);
    // This copy and the link below are put into the stage itself, which other tests use too, so
    // both are removed again after the loop.
    const std::string loose = joinPath(kStage, "Plugins/NDXNews/loose-test.so");
    fs::copy_file(kNews, loose, fs::copy_options::overwrite_existing);
    ::chmod(loose.c_str(), 0775);
    const std::string link = joinPath(kStage, "Plugins/NDXNews/link-test.so");
    // create_symlink fails if the name is taken, so a link left by an interrupted run is removed
    // first. remove does nothing when there is none.
    fs::remove(link);
    fs::create_symlink(outside, link);
    // Each path is tried twice, through the check alone and through a real load, and both must
    // agree. A path with ".." that ends up inside Plugins is accepted, while a link inside Plugins
    // is judged by its target outside and refused.
    const struct {
        std::string path;
        bool loads;
    } cases[] = {
        {kNews, true},
        {kWeather, true},
        {joinPath(kStage, "Plugins/../Plugins/NDXNews/NDXNews.so"), true},
        {outside, false},
        {loose, false},
        {link, false},
        {joinPath(kStage, "Plugins/NDXNews/missing.so"), false},
        {joinPath(kStage, "Plugins/NDXNews"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(IsAllowedPluginPath(c.path, &why), c.loads) << c.path << ": " << why;
        // A new handler for each case, destroyed at the end of the pass, so one case's loaded
        // library can't influence the next result.
        auto h = Handler("news", c.path, "News");
        EXPECT_EQ(h->LoadPlugin(), c.loads) << c.path;
        EXPECT_EQ(h->IsLoaded(), c.loads);
    }
    fs::remove(loose);
    fs::remove(link);
    // The refusals are in the shell's log.
    const std::string log = plat::readFile(joinPath(plat::dataFolder(), "Logs/NDX.log")).value_or("");
    EXPECT_NE(log.find("refused (library outside the install folder's Plugins)"), std::string::npos) << log;
    EXPECT_NE(log.find("refused (library writable by group or others)"), std::string::npos) << log;
}

TEST(PluginHost, OpeningTwiceLoadsOnceAndUnloadWritesVars) {
    InstallAt install(kStage);
    const std::string vars = CPluginVars::PathFor("NewsOnce");
    {
        // The handler is destroyed without LoadPlugin having been called. The check after the
        // block shows that destruction alone creates no settings file.
        auto never = Handler("news", kNews, "NewsOnce");
    }
    EXPECT_FALSE(plat::fileExists(vars));  // never loaded: nothing written
    auto h = Handler("news", kNews, "NewsOnce");
    ASSERT_TRUE(h->LoadPlugin());
    // This extra reference keeps the services object alive past UnloadPlugin, so that the checks
    // below still have an object to look at.
    const plat::Ref<CNDXServices> first = h->m_pServices;
    // False here means "already loaded", not a failed load: the services object stays the same one
    // and the plug-in still answers.
    EXPECT_FALSE(h->LoadPlugin());  // the second opening changes nothing
    EXPECT_EQ(h->m_pServices.get(), first.get());
    EXPECT_GT(h->GetDataCount(-1), -1);
    h->UnloadPlugin();
    EXPECT_FALSE(h->IsLoaded());
    EXPECT_TRUE(plat::fileExists(vars));  // written although nothing changed
    EXPECT_EQ(first->m_pHandler, nullptr);  // a services object kept too long reaches nothing
    // The late call reports success but has no handler to write through, which the empty table on
    // the next line confirms.
    EXPECT_EQ(first->SetValue("late", "1"), plat::S_OK);
    EXPECT_TRUE(VarsOf("NewsOnce").empty());
    EXPECT_TRUE(h->LoadPlugin());  // loads again after an unload
}

// ---- the settings table through the services -----------------------------------------------------

TEST(PluginServices, ValuesStartFromTheFile) {
    InstallAt install(kStage);
    {
        // The block ends this handler's life before the second one is made, so the value "m" can
        // only reach the second handler through the file.
        auto h = Handler("weather", kWeather, "WeatherVars");
        ASSERT_TRUE(h->LoadPlugin());
        EXPECT_EQ(h->m_pServices->SetValue("Units", "m"), plat::S_OK);
    }
    // A fresh shell reads it back.
    auto h = Handler("weather", kWeather, "WeatherVars");
    ASSERT_TRUE(h->LoadPlugin());
    CNDXServices& s = *h->m_pServices;
    // The string is given a value beforehand so that a name that isn't found shows up as an
    // untouched output.
    std::string v = "as passed";
    s.GetValue("Units", &v);
    EXPECT_EQ(v, "m");
    v = "as passed";
    s.GetValue("units", &v);  // names compare with their case
    EXPECT_EQ(v, "as passed");

    // Namesakes written by hand: the first is read and changed, the last deleted.
    const std::string path = CPluginVars::PathFor("WeatherVars");
    ASSERT_TRUE(plat::writeFileAtomic(path, "<vars><var name='k' value='1'/><var name='K' value='x'/>"
                                      "<var name='k' value='2'/><var name='k' value='3'/></vars>"));
    // The file was replaced while the plug-in was loaded, yet the new value is returned, so
    // reading goes back to the file as well.
    s.GetValue("k", &v);
    EXPECT_EQ(v, "1");
    // Of the entries k=1, K=x, k=2, k=3, setting turns the first k into "one" and deleting takes
    // away k=3. K differs in case and is touched by neither, which leaves one, x, 2.
    s.SetValue("k", "one");
    s.DeleteValue("k");
    using Vars = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(VarsOf("WeatherVars"), (Vars{{"k", "one"}, {"K", "x"}, {"k", "2"}}));
    // Another writer between two calls is not undone: every change starts from the file.
    ASSERT_TRUE(plat::writeFileAtomic(path, "<vars><var name='other' value='o'/></vars>"));
    // The entry "other" was written behind the services' back. A table kept in memory since the
    // last call would have lost it here.
    s.SetValue("mine", "m");
    EXPECT_EQ(VarsOf("WeatherVars"), (Vars{{"other", "o"}, {"mine", "m"}}));
    s.ClearAllValues();
    EXPECT_TRUE(VarsOf("WeatherVars").empty());
    EXPECT_TRUE(plat::fileExists(path));

    // An unparsable file is kept aside, and the new value starts a new table.
    ASSERT_TRUE(plat::writeFileAtomic(path, "<vars><var name='broken'"));
    s.SetValue("fresh", "1");
    EXPECT_EQ(VarsOf("WeatherVars"), (Vars{{"fresh", "1"}}));
    bool kept = false;
    // The suffix after "bad-" isn't known in advance, so the folder is searched. rfind with
    // position 0 tests whether the name starts with the prefix, and the content must equal the
    // broken text unchanged.
    for (const auto& e : fs::directory_iterator(plat::parentPath(path)))
        if (e.path().filename().string().rfind("Vars.xml.bad-", 0) == 0)
            kept = plat::readFile(e.path().string()).value_or("") == "<vars><var name='broken'";
    EXPECT_TRUE(kept);
}

// ---- the services in and outside the plug-in view -------------------------------------------------

TEST(PluginServices, PopupsOnlyInThePluginView) {
    // Going up three times strips the library's name, its own folder and "Plugins", which leaves
    // the folder that has to act as the install folder.
    InstallAt install(plat::parentPath(plat::parentPath(plat::parentPath(kQuiet))));
    FrameFixture fx;
    auto h = Handler("quiet", kQuiet, "Quiet");
    h->m_pFrame = &fx.frame;
    ASSERT_TRUE(h->LoadPlugin());
    CNDXServices& s = *h->m_pServices;

    fx.frame.m_nViewId = 2;  // another view
    // Each output starts with a value other than the expected one (1 before -1, then 0 before 1),
    // so a call that writes nothing would fail the check.
    int32_t ret = 1;
    s.ShowList("Pick", "a;b", &ret);
    EXPECT_EQ(ret, -1);
    ret = 0;
    s.ShowMessage("T", "text", 3, &ret);
    EXPECT_EQ(ret, 1);
    s.OpenWait("busy");
    s.CloseWait();
    s.RefreshMenu();
    EXPECT_TRUE(fx.frame.menus.empty());
    EXPECT_TRUE(fx.frame.messages.empty());

    // The same calls now reach the frame, since the view id is that of the plug-in view.
    fx.frame.m_nViewId = 33;
    // Menu ids count from 1 and the returned rows from 0. For "a;;b" the menu gets two items, and
    // the chosen id 2 gives row 1, which is "b". Strings without a non-empty piece open no menu
    // and give -1, whatever answer is preset.
    const struct {
        const char* strings;
        int answer;       // the menu's chosen id
        int expectItems;  // -1: no menu shown
        int expectRet;
    } lists[] = {
        {"a;;b", 2, 2, 1},  // empty pieces skipped; rows count from 0
        {"a;b;c", 1, 3, 0},
        {"a;b", -1, 2, -1},  // cancelled
        {"", 1, -1, -1},     // nothing to show
        {";;", 1, -1, -1},
    };
    for (const auto& c : lists) {
        // The record is emptied for each case, because the comparison below expects exactly one
        // menu, the one this case opened.
        fx.frame.menus.clear();
        fx.frame.answer = c.answer;
        ret = 0;
        s.ShowList("Pick", c.strings, &ret);
        EXPECT_EQ(ret, c.expectRet) << c.strings;
        if (c.expectItems < 0) {
            EXPECT_TRUE(fx.frame.menus.empty()) << c.strings;
        } else {
            EXPECT_EQ(fx.frame.menus, std::vector<int>{c.expectItems}) << c.strings;
        }
    }
    ret = 0;
    s.ShowMessage("Title", "Sure?", 4, &ret);
    EXPECT_EQ(ret, 1);
    // The frame receives the text and the flags as they were passed; the title is not part of the
    // text.
    EXPECT_EQ(fx.frame.messages, std::vector<std::string>{"Sure?|4"});
}

TEST(PluginServices, RefreshViewAndFeeds) {
    InstallAt install(plat::parentPath(plat::parentPath(plat::parentPath(kQuiet))));
    FrameFixture fx;
    auto owned = Handler("quiet", kQuiet, "Quiet");
    // Ownership moves into the frame's list two lines below, so the test goes on with a plain
    // pointer. It is valid until the fixture clears that list.
    CPluginHandler* h = owned.get();
    h->m_pFrame = &fx.frame;
    fx.frame.m_arPlugins.push_back(std::move(owned));
    ASSERT_TRUE(h->LoadPlugin());
    CNDXServices& s = *h->m_pServices;
    // The window "none" subscribes to nothing and is there to show that a refresh doesn't go to
    // every window.
    FeedWindow news, weather, none;
    h->AddFeedSub(news.handle(), "news");
    h->AddFeedSub(news.handle(), "weather");  // a window subscribes once: its first feed stays
    h->AddFeedSub(weather.handle(), "weather");

    // Outside the plug-in view: the rows are rebuilt and every feed window is told.
    fx.frame.m_nViewId = 2;
    // The rows are rebuilt within the call, so they can be checked before Pump; the windows get
    // their messages only when the queue is emptied.
    s.RefreshView(plat::VARIANT_TRUE);
    ASSERT_EQ(h->m_arRecords.size(), 3u);
    // A record carries the plug-in's own index: the third row has 20, not its position 2.
    EXPECT_EQ(h->m_arRecords[2]->m_nIndex, 20);
    Pump();
    EXPECT_EQ(news.refreshes, 1);
    EXPECT_EQ(weather.refreshes, 1);
    // RefreshFeed: the windows of that feed only.
    s.RefreshFeed("weather");
    s.RefreshFeed("Weather");
    Pump();
    EXPECT_EQ(news.refreshes, 1);
    EXPECT_EQ(weather.refreshes, 2);
    EXPECT_EQ(none.refreshes, 0);

    // In the plug-in view the page record becomes the selection and no feed window is told.
    fx.frame.m_nViewId = 33;
    fx.frame.m_pCurProvider = h;
    s.RefreshView(plat::VARIANT_FALSE);
    Pump();
    EXPECT_EQ(news.refreshes, 1);
    // The cast gives null for an empty selection or another kind of record, and the assertion
    // stops the test before the pointer is used. Index -1 marks the page record.
    auto* sel = dynamic_cast<CPluginDataRec*>(fx.frame.m_pSelRecord.get());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->m_nIndex, -1);
    s.PublishData(7);
    // PublishData replaces the selected record, so the pointer has to be fetched again; the old
    // one may no longer be valid.
    sel = dynamic_cast<CPluginDataRec*>(fx.frame.m_pSelRecord.get());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->m_nIndex, 7);
    // The frame must let go of the provider and of the record made by it before the fixture
    // destroys the handler.
    fx.frame.m_pCurProvider = nullptr;
    fx.frame.SetSelectedRecord(nullptr);
}

// ---- page texts, pictures and feeds --------------------------------------------------------------

TEST(PluginHost, TextsAndPictures) {
    InstallAt install(plat::parentPath(plat::parentPath(plat::parentPath(kQuiet))));
    auto h = Handler("quiet", kQuiet, "Quiet");
    ASSERT_TRUE(h->LoadPlugin());
    // Page values; a name holding a variable is asked whole.
    EXPECT_EQ(h->FormatText("[%a%] and [%b[%c%]d%]", nullptr), "page:a and page:b[%c%]d");
    // A feed panel's text: the feed value fails, the page value stands in.
    CFeedInfo feed;
    CFeedMap map;
    map.m_items.push_back({"quiet", "news", 1000, 1});
    feed.m_pFeedMap = &map;
    EXPECT_EQ(h->FormatText("<[%feed_title%]>", &feed), "<page:feed_title>");
    // A row's record: its real index; a feed record stops at the failing value.
    CPluginDataRec row(h.get(), 10);
    // The index passed to FormatText is 0, but the values are asked for row 10: the index stored
    // in the record decides.
    EXPECT_EQ(row.FormatText("[%name%]/[%url%]", 0), "row10:name/row10:url");
    CPluginDataRec feedRec(h.get(), -1);
    feedRec.m_sFeedId = "news";
    // Unlike the panel text above, a feed record does not fall back to the page value. The failing
    // value removes the whole braced part, with its literal x, and only the y after it remains.
    EXPECT_EQ(feedRec.FormatText("{x[%feed_title%]}y", 0), "y");
}

TEST(PluginHost, FeedPicturesAndStyleOfTheNewsPlugin) {
    InstallAt install(kStage);
    FrameFixture fx;
    auto h = Handler("news", kNews, "NewsPics", "main.xml");
    h->m_pFrame = &fx.frame;
    ASSERT_TRUE(h->LoadPlugin());
    // The flag starts as false so that true can only come from the call. The picture name mixes a
    // variable with a backslash separator and must still lead to the file.
    bool cached = false;
    auto img = h->GetImage("[%images%]\\site.png", nullptr, false, cached);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(cached);
    EXPECT_FALSE(img->isNull());
    cached = false;
    // An empty name gives no picture and leaves the flag as it was reset above.
    EXPECT_EQ(h->GetImage("", nullptr, false, cached), nullptr);
    EXPECT_FALSE(cached);
    std::unique_ptr<_CBasicPanelStyle> style = h->FeedViewStyle("news");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->m_sId, "news");
    // The style is looked up by feed id, and a feed this design has no panel for gives null.
    EXPECT_EQ(h->FeedViewStyle("weather"), nullptr);
}

TEST(PluginHost, FeedUpdateWaitsForItsTurnAtMostTheLimit) {
    InstallAt install(kStage);
    auto h = Handler("news", kNews, "NewsTurn");
    // The wait limit is static and so shared by all handlers. It is cut to 300 ms to keep the test
    // short and put back at the end for the tests that follow.
    const int before = CPluginHandler::s_nFeedWaitMs;
    CPluginHandler::s_nFeedWaitMs = 300;
    {
        // Another holder of the turn (any process may hold it): the update is skipped.
        plat::NamedMutex other(CPluginHandler::kFeedMutexName);
        ASSERT_TRUE(other.lock(1000));
        // The update runs on a second thread so that it competes with this one for the mutex.
        // join() returns once it has given up, and only then is the mutex released.
        std::thread t([&] { h->UpdateFeedData("news", 0); });
        t.join();
        // The update also loads the plug-in when needed, but only after getting its turn, so a
        // skipped update leaves the handler unloaded.
        EXPECT_FALSE(h->IsLoaded());
        other.unlock();
    }
    h->UpdateFeedData("news", 0);
    EXPECT_TRUE(h->IsLoaded());
    CPluginHandler::s_nFeedWaitMs = before;
    const std::string log = plat::readFile(joinPath(plat::dataFolder(), "Logs/NDX.log")).value_or("");
    EXPECT_NE(log.find("feed news not updated"), std::string::npos) << log;
}

}  // namespace

// ---- the player component's configuration link -------------------------------------------------

namespace {

TEST(HostObjects, ConfigColoursStylesAndMessages) {
    FrameFixture fx;
    // The configuration object finds the frame through this static pointer. The fixture is local,
    // so the pointer is cleared again at the end of the test.
    CNDXConfig::s_pFrame = &fx.frame;
    auto named = std::make_unique<CAttrVal>();
    named->m_sName = "Highlight";
    named->m_sValue = "1,2,3";
    fx.frame.m_arNamedValues.push_back(std::move(named));
    auto style = std::make_unique<_CTextStyle>();
    style->m_sName = "Caption";
    style->m_sFont = "Tahoma";
    style->m_sColor = "255,255,0";
    style->m_nSize = 22;
    style->m_bBold = 1;
    style->m_bMultiline = 1;
    style->m_nAlign = 2;
    style->m_nVAlign = 1;
    fx.frame.m_arTextStyles.push_back(std::move(style));
    std::string lastText;
    int lastButtons = 0;
    // The message carries a pointer to the sender's request, so the text is copied out while the
    // call lasts. The returned 1 is what ShowPopMessage hands back in its last argument.
    fx.frame.onMessage(ndx::ui::WM_NDX_SHOW_MESSAGE, [&](plat::WParam, plat::LParam l) -> plat::LResult {
        const auto* req = reinterpret_cast<const ndx::ui::CShowMessageRequest*>(l);
        lastText = req->text;
        lastButtons = req->buttons;
        return 1;
    });
    plat::Ref<CNDXConfig> config = plat::makeObject<CNDXConfig>();

    int32_t color = 0;
    config->GetColor("@highlight", &color);
    // The name after "@" is found regardless of case. Red goes into the lowest byte: "1,2,3"
    // becomes 1 + 2 * 256 + 3 * 65536, which is 0x030201.
    EXPECT_EQ(color, 0x030201);
    config->GetColor("missing", &color);
    EXPECT_EQ(color, -1);

    std::string font = "-", col = "-";
    int32_t size = -7, flags = -7, h = -7, v = -7;
    config->GetTextStyle("nothing", &font, &col, &size, &flags, &h, &v);
    EXPECT_EQ(font + col, "--");
    // Four untouched values of -7 add up to -28: an unknown style name leaves the outputs alone.
    EXPECT_EQ(size + flags + h + v, -28);
    config->GetTextStyle("caption", &font, &col, &size, &flags, &h, &v);
    EXPECT_EQ(font, "Tahoma");
    EXPECT_EQ(col, "255,255,0");
    EXPECT_EQ(size, 22);
    // The flags are single bits added together, here 1 and 8.
    EXPECT_EQ(flags, 9);  // bold and multiline
    EXPECT_EQ(h, 2);
    EXPECT_EQ(v, 1);

    int32_t ret = 0;
    config->ShowPopMessage(std::string(200, 'x'), 3, 0, &ret);
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(lastText, std::string(127, 'x'));  // the record holds 127 characters
    EXPECT_EQ(lastButtons, 3);
    CNDXConfig::s_pFrame = nullptr;
}

}  // namespace

// ---- the UI manager --------------------------------------------------------------------------------

namespace {

TEST(UIManager, PanelElementsAndPictures) {
    // QGuiApplication keeps references to argc and argv for its whole life, so they must outlast
    // this function.
    static int argc = 1;
    static char arg0[] = "pluginhost_tests";
    static char* argv[] = {arg0, nullptr};
    // Set before the application object is made, so that the font setup finds the test's own
    // configuration when it first runs.
    setenv("FONTCONFIG_FILE", (std::string(NDX_TEST_DATA) + "/fonts.conf").c_str(), 1);
    // Qt allows one application object per process, so an existing one is kept. The new one is
    // deliberately not deleted and serves until the process ends.
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    FrameFixture fx;
    CNDXUIMgr::s_pFrame = &fx.frame;
    auto view = std::make_unique<_CViewPanel>();
    view->m_sModule = "testPanels";
    view->m_sSourceFile = "/designs/Blue/movie.xml";
    view->m_mainPanels.emplace_back();
    // This reference points into the view's panel list, so no further panel may be added while it
    // is in use. Moving the view's unique_ptr later doesn't move the panel.
    _CBasicPanelStyle& prog = view->m_mainPanels.back();
    prog.m_sId = "progPanel";
    prog.m_texts.resize(2);
    prog.m_texts[0].m_sText = "[%title%]";
    prog.m_texts[0].m_sName = "caption";
    prog.m_texts[0].m_sData = "d0";
    prog.m_texts[1].m_rcItem = {5, 6, 25, 16};
    prog.m_images.resize(1);
    prog.m_images[0].m_sImageName = "bar.png";
    prog.m_buttons.resize(3);
    prog.m_buttons[1].m_sText = "Stop";
    prog.m_buttons[1].m_sFunction = "_stop_";
    prog.m_buttons.m_nCurrent = 1;
    prog.m_rcItem = {0, 0, 40, 20};
    view->m_nMainPanel = static_cast<int>(view->m_mainPanels.size()) - 1;  // after the view's own
    fx.frame.m_arViews.push_back(std::move(view));
    plat::Ref<CNDXUIMgr> ui = plat::makeObject<CNDXUIMgr>();

    // An empty panel name means the view's main panel, and uiNone counts all kinds: 2 texts, 1
    // picture and 3 buttons make 6. Module names ignore case, but panel ids do not, so "ProgPanel"
    // finds nothing.
    const struct {
        const char* module;
        const char* panel;
        int type;
        int count;
    } counts[] = {
        {"TESTPANELS", "", uiNone, 6}, {"testPanels", "progPanel", uiText, 2}, {"testPanels", "", uiImage, 1},
        {"testPanels", "", uiCustom, 0}, {"testPanels", "", uiButton, 3}, {"testPanels", "ProgPanel", uiNone, 0},
        {"nothing", "", uiNone, 0},
    };
    for (const auto& c : counts) {
        int32_t n = -5;
        ui->GetUIElementsCount(c.module, c.panel, c.type, &n);
        EXPECT_EQ(n, c.count) << c.module << "/" << c.panel << " " << c.type;
    }
    // One running index covers the texts, then the pictures, then the buttons. Index 6 is one past
    // the last element and gives uiNone.
    const int types[] = {uiText, uiText, uiImage, uiButton, uiButton, uiButton, uiNone};
    for (int i = 0; i < 7; ++i) {
        int32_t t = -5;
        ui->GetUIElementType("testPanels", "", i, &t);
        EXPECT_EQ(t, types[i]) << i;
    }
    int32_t x = -1, y = -1, w = -1, h = -1;
    ui->GetUIElementPos("testPanels", "", uiText, 1, &x, &y, &w, &h);
    // The item's rectangle 5, 6, 25, 16 holds edges, while the call returns a size: 25 - 5 = 20
    // wide and 16 - 6 = 10 high.
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({5, 6, 20, 10}));
    ui->GetUIElementPos("testPanels", "", uiText, 2, &x, &y, &w, &h);
    // There are only two texts, so index 2 is out of range, and the outputs are set to zero
    // instead of keeping the last position.
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({0, 0, 0, 0}));
    std::string text = "-", func = "-", data = "-";
    ui->GetUIElementParams("testPanels", "", uiButton, 1, &text, &func, &data);
    // A button fills in text and function but leaves the data string as passed, hence the "-".
    EXPECT_EQ(text + "|" + func + "|" + data, "Stop|_stop_|-");
    ui->GetUIElementParams("testPanels", "", uiImage, 0, &text, &func, &data);
    // A picture returns its file name in the function string and its empty data. It leaves the
    // text alone, so "Stop" is still there from the button call.
    EXPECT_EQ(text + "|" + func + "|" + data, "Stop|bar.png|");
    int32_t sel = 0;
    ui->GetUIButtonSel("testPanels", "", &sel);
    EXPECT_EQ(sel, 1);
    ui->SetUIButtonSel("testPanels", "", 2);
    ui->GetUIButtonSel("testPanels", "", &sel);
    EXPECT_EQ(sel, 2);
    ui->GetUIButtonSel("nothing", "", &sel);
    EXPECT_EQ(sel, -1);
    std::string base;
    ui->GetUIModuleBase("testpanels", &base);
    // The base is the folder of the view's source file, found here with the module name in another
    // case.
    EXPECT_EQ(base, "/designs/Blue");

    // The scroll arrows: the background everywhere, the arrow in the scroll colour.
    plat::DispatchRef pict;
    // Pure green reads the same whether red or blue comes first, so the colour can be compared
    // without converting the byte order.
    ui->DrawUIScroller(uiScrollDown, 0x00FF00, 30, 20, &pict);
    auto* pic = dynamic_cast<CNDXPicture*>(pict.get());
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->Image().width(), 30);
    EXPECT_EQ(pic->Image().colorAt(10, 3), 0u);          // inside the arrow (black: no scroll colour)
    EXPECT_EQ(pic->Image().colorAt(10, 15), 0x00FF00u);  // below it
    // This point has the same height as the one inside the arrow but lies further right: the arrow
    // takes its size from the height of 20 and doesn't stretch to the width of 30.
    EXPECT_EQ(pic->Image().colorAt(25, 3), 0x00FF00u);   // the arrow depends on the height only
    // No menu style in this design: no picture; no view: no picture.
    ui->DrawMenuLine("a", "b", 100, 20, mnNormal, plat::VARIANT_FALSE, &pict);
    EXPECT_EQ(pict, nullptr);
    ui->DrawUI("nothing", "", -1, nullptr, &pict);
    EXPECT_EQ(pict, nullptr);
    CNDXUIMgr::s_pFrame = nullptr;
}

}  // namespace
