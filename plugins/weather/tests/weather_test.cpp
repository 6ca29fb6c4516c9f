// NDXWeather loaded by path and driven by dispatch ids against a loopback fake of the
// weather data service: the value table, failed fetches, commands, feeds, registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "plat/base/sync.h"
#include "plat/net/http.h"
#include "plat/registry/registry.h"
#include "plugin_test_host.h"

using namespace feedtest;

namespace {

// Set during static initialisation, before any test runs, so requests to the loopback server do
// not go through a configured proxy.
const bool g_noProxy = [] {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    return true;
}();

// Gives each test a fake service, a settings store of its own and a freshly loaded, initialised
// plug-in. Tests steer the plug-in through settings and queued answers, then look at the values it
// returns, the calls logged by the services and the requests counted by the server.
class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        static int n = 0;
        // A new file name for each test keeps stored settings from carrying over.
        services = plat::makeObject<TestServices>(plat::joinPath(ndx::test::home(), "WVars" + std::to_string(++n) + ".xml"));
        services->set("ServiceHost", server.host());
        plugin = std::make_unique<PluginDriver>(WEATHER_LIBRARY);
        ASSERT_TRUE(*plugin);
        ASSERT_EQ(plugin->InitPlugin(3, services), S_OK);
    }
    void TearDown() override {
        // Ends the worker and drops the plug-in's hold on the services before the fixture's own
        // members are destroyed.
        if (plugin) plugin->TermPlugin();
        plugin.reset();
    }
    // Asks the fake server directly, past the plug-in; the tests use it to read how often a path
    // was hit and what the last request was.
    std::string get(const std::string& path) {
        plat::net::HttpOptions o;
        o.proxy = "-";
        return plat::net::httpGet(server.url(path), o).body;
    }
    // Fetches the forecast of id through InitData.
    void show(const std::string& id) {
        services->set("LastID", id);
        // Cleared after the setting is written, so the log holds only the calls made by InitData.
        services->clearLog();
        ASSERT_EQ(plugin->InitData(), S_OK);
    }
    std::string v(int32_t i, const std::string& name) { return plugin->GetDataValue(i, name); }

    FeedServer server{NDX_DATA("")};
    plat::Ref<TestServices> services;
    std::unique_ptr<PluginDriver> plugin;
};

// Walks through the reading rules on three forecasts observed around the seven o'clock switch:
// 6:59 AM still gives the day half, 7:00 AM and 7:00 PM the night half.
TEST_F(WeatherTest, ValueTable) {
    // Nothing before the first fetch.
    EXPECT_EQ(plugin->GetDataCount(), 0);
    // The marker comes back when the plug-in did not write the string at all, which tells "no
    // forecast" apart from an empty value.
    EXPECT_EQ(v(-1, "tmp"), "<untouched>");
    EXPECT_EQ(v(-1, "nextpart"), "<untouched>");

    show("early");  // observed 6:59 AM
    // The redraw has to come after the fetch and before the wait display closes.
    EXPECT_EQ(services->log(), (std::vector<std::string>{"OpenWait Loading...", "RefreshView 1", "CloseWait"}));
    EXPECT_EQ(plugin->GetDataCount(), 3);
    // Index -1 is the current conditions, 0 to 2 are days. The empty results cover a day past the
    // end (index 3), a missing attribute, a malformed path, and icon1 and tmp1, which have a
    // special meaning only at index -1.
    struct Case {
        int32_t index;
        const char* name;
        const char* value;
    } early[] = {
        {-1, "nextpart", "Day"},   {2, "nextpart", "Day"},
        {-1, "icon1", "12"},       {-1, "tmp1", "60"},        {-1, "t1", "Showers"},
        {-1, "tmp", "55"},         {-1, "bar/d", "rising"},   {-1, "/weather/loc/dnam", "New York, NY"},
        {-1, "/weather/loc/@id", "USNY0996"},                 {-1, "nothing", ""},
        {-1, "unt_ut", "F"},       {1, "unt_ud", "mi"},       {-1, "unt_", ""},
        {0, "hi", "60"},           {1, "low", "54"},          {2, "hi", "65"},        {3, "hi", ""},
        {1, "d_icon", "26"},       {2, "n_t", "Clear"},       {0, "n_icon", "11"},
        {2, "@t", "Sunday"},       {0, "@dt", "Oct 26"},      {0, "@none", ""},
        {0, "icon1", ""},          {0, "tmp1", ""},           {-1, "not a path[", ""},
    };
    for (const Case& c : early) EXPECT_EQ(v(c.index, c.name), c.value) << c.index << " " << c.name;
    // An arbitrary feed id gives the same value as index -1 in the table above.
    EXPECT_EQ(plugin->GetFeedValue("any", "t1"), "Showers");

    show("late");  // observed 7:00 AM
    Case late[] = {
        {-1, "nextpart", "Night"}, {-1, "icon1", "11"}, {-1, "tmp1", "50"}, {-1, "t1", "Rain"}, {-1, "tmp", "56"},
    };
    // The same names as before now resolve to the night: icon1 changes from 12 to 11 and tmp1 from
    // 60, the high, to 50, the low.
    for (const Case& c : late) EXPECT_EQ(v(c.index, c.name), c.value) << c.name;
    show("evening");  // 7:00 PM
    EXPECT_EQ(v(-1, "nextpart"), "Night");
    EXPECT_EQ(v(-1, "tmp1"), "50");
}

// The observation in this forecast holds no readable time, so the day or night choice falls back
// to the local hour.
TEST_F(WeatherTest, ObservationWithoutATimeUsesTheClock) {
    show("clock");
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const std::string part = v(-1, "nextpart");
    // If the test reads the clock at 6:59, the plug-in may read it a moment later at 7:00 and
    // rightly answer differently, so that minute is left out.
    if (tm.tm_min != 59 || tm.tm_hour != 6) {
        EXPECT_EQ(part, tm.tm_hour >= 7 ? "Night" : "Day");
    }
    EXPECT_EQ(v(-1, "tmp"), "57");
}

// Goes through the ways a fetch can fail and checks that the 55 degrees from the first one survive
// them all, then checks the exact request line.
TEST_F(WeatherTest, FailedFetchesKeepTheOldForecast) {
    show("early");
    ASSERT_EQ(v(-1, "tmp"), "55");
    // HTML, a missing forecast (404), a server error, no service, and an over-long URL.
    show("html");
    // The missing RefreshView shows that the fetch was treated as failed; the wait display is
    // still closed.
    EXPECT_EQ(services->log(), (std::vector<std::string>{"OpenWait Loading...", "CloseWait"}));
    show("absent");
    // The trailing question mark turns the path the plug-in appends into a query, so the request
    // lands on the server's error page.
    services->set("ServiceHost", server.host() + "/status/500?");
    show("early");
    // Proves that the request really reached the error page, so the old forecast was kept in spite
    // of a reply.
    EXPECT_EQ(get("/hits?p=/status/500"), "1");
    // With an empty host the fetch gives up before building a URL.
    services->set("ServiceHost", "");
    show("late");
    services->set("ServiceHost", server.host());
    show(std::string(300, 'x'));
    // The 300-character id alone exceeds the 255-byte URL limit, so no request may have left the
    // plug-in.
    EXPECT_EQ(get("/hits?p=/weather/local/" + std::string(300, 'x')), "0");
    EXPECT_EQ(v(-1, "tmp"), "55");
    EXPECT_EQ(plugin->GetDataCount(), 3);
    // XML that is no forecast still replaces it.
    show("other");
    EXPECT_EQ(plugin->GetDataCount(), 3);
    // Empty and not the untouched marker: there is a document, but it has no cc/tmp.
    EXPECT_EQ(v(-1, "tmp"), "");
    EXPECT_EQ(v(-1, "/error/err"), "Invalid location provided.");
    // The request as the service expects it, the id percent-encoded.
    show("a b");
    const std::string last = get("/last");
    // Compared only up to tm=, because the tick count after it differs from run to run.
    EXPECT_TRUE(last.starts_with("/weather/local/a%20b?cc=*&unit=s&prod=xoap&par=2093847265&dayf=4"
                                 "&key=a1f7093ec2b5d478&tm="))
        << last;
    services->set("Units", "m");
    services->set("ServiceKey", "k&1");
    show("early");
    // The & inside the key arrives as %26, so it stays part of the key and does not start a new
    // parameter.
    EXPECT_NE(get("/last").find("unit=m&prod=xoap&par=2093847265&dayf=4&key=k%261&tm="), std::string::npos);
}

// Checks the path through the worker: a queued update fetches LastID in the background and then
// asks for a refresh of the feed that was named.
TEST_F(WeatherTest, FeedsFetchTheLastLocation) {
    services->set("LastID", "late");
    plugin->UpdateFeedData("w1", 0);
    // The fetch runs on the worker, so the values may be read only after the refresh has been
    // reported.
    ASSERT_TRUE(services->waitRefreshes(1));
    EXPECT_EQ(plugin->GetFeedValue("w1", "tmp"), "56");
    EXPECT_EQ(plugin->GetFeedValue("other", "tmp"), "56");
    plugin->UpdateFeedData("w2", 1);
    ASSERT_TRUE(services->waitRefreshes(2));
    EXPECT_EQ(services->refreshed(), (std::vector<std::string>{"w1", "w2"}));
    // ClearFeedData and ClearData leave the forecast.
    plugin->ClearFeedData("w1");
    plugin->call(5);
    EXPECT_EQ(plugin->GetDataCount(), 3);
    // A failing fetch gives no refresh.
    services->set("LastID", "absent");
    plugin->UpdateFeedData("w3", 0);
    // Waits up to 500 times 10 ms, about 5 s, for the failing request to arrive. The worker reads
    // LastID when it runs, so changing the setting earlier could turn w3 into a successful fetch.
    for (int i = 0; i < 500 && get("/hits?p=/weather/local/absent") == "0"; ++i) plat::Event().wait(10);
    services->set("LastID", "early");
    plugin->UpdateFeedData("w4", 0);
    ASSERT_TRUE(services->waitRefreshes(3));
    EXPECT_EQ(services->refreshed().back(), "w4");
    // Three refreshes for four updates: w1, w2 and w4, with none for the failed w3.
    EXPECT_EQ(services->refreshed().size(), 3u);
}

TEST_F(WeatherTest, UnitsCommand) {
    // A value other than "s" counts as metric, so the list must open with row 1 selected.
    services->set("Units", "x");
    services->answerLists({0});
    EXPECT_TRUE(plugin->OnCommand("_sel_units_"));
    auto log = services->log();
    ASSERT_GE(log.size(), 2u);
    // Second from the end because storing the unit is the last entry; with no LastID set there is
    // no fetch after it.
    EXPECT_EQ(log[log.size() - 2], "ShowList Select Units|English;Metric|1");
    EXPECT_EQ(services->get("Units").value_or(""), "s");
    // With a location the forecast is fetched in the new units and the view redrawn.
    services->set("LastID", "early");
    services->clearLog();
    services->answerLists({1});
    EXPECT_TRUE(plugin->OnCommand("_sel_units_"));
    // The unit is stored before the fetch starts, which is why the request checked next already
    // carries unit=m.
    EXPECT_EQ(services->log(), (std::vector<std::string>{"ShowList Select Units|English;Metric|0",
                                                          "SetValue Units=m", "OpenWait Loading...",
                                                          "RefreshView 1", "CloseWait"}));
    EXPECT_NE(get("/last").find("unit=m"), std::string::npos);
    services->clearLog();
    EXPECT_TRUE(plugin->OnCommand("_sel_units_"));  // cancelled
    // Only the ShowList call is logged: a cancelled list neither stores a unit nor fetches.
    EXPECT_EQ(services->log().size(), 1u);
    // The refresh command does its work but reports itself as not handled. Command names are
    // case-sensitive, so the upper-case form below does nothing.
    EXPECT_FALSE(plugin->OnCommand("_refresh_"));
    EXPECT_FALSE(plugin->OnCommand("_REFRESH_"));
    EXPECT_FALSE(plugin->OnKey(13));
    std::string pick = "<untouched>";
    plugin->call(17, std::string("f"), &pick);
    // The call returns without writing to its out string.
    EXPECT_EQ(pick, "<untouched>");
}

// Follows the search command from prompt to stored location, with one, several and no matches, and
// with a match that has no forecast.
TEST_F(WeatherTest, LocationCommand) {
    // One match: fetched and stored.
    services->answerEdits({"one"});
    EXPECT_TRUE(plugin->OnCommand("_sel_location_"));
    EXPECT_EQ(services->get("LastID").value_or(""), "late");
    EXPECT_EQ(v(-1, "tmp"), "56");
    // The last search text is offered again; several matches are chosen from a list.
    services->clearLog();
    services->answerEdits({"several"});
    services->answerLists({2});
    EXPECT_TRUE(plugin->OnCommand("_sel_location_"));
    auto log = services->log();
    ASSERT_GE(log.size(), 2u);
    // The text after the bar is the prompt's initial value, here the previous search.
    EXPECT_EQ(log[0], "ShowEdit Search Zip-Code or City|one");
    // The final 0 is the preselected row; the names are joined with semicolons in the order the
    // service returned them.
    EXPECT_NE(std::find(log.begin(), log.end(), "ShowList Select Location|Springfield, IL;Springfield, MA;Springfield, MO|0"),
              log.end());
    EXPECT_EQ(services->get("LastID").value_or(""), "late");
    services->answerEdits({"several"});
    services->answerLists({1});
    plugin->OnCommand("_sel_location_");
    // A different row than before, so the change of LastID from "late" shows that the selected
    // index is really used.
    EXPECT_EQ(services->get("LastID").value_or(""), "evening");
    // No match, and a match without a forecast.
    services->clearLog();
    services->answerEdits({"none"});
    EXPECT_TRUE(plugin->OnCommand("_sel_location_"));
    log = services->log();
    EXPECT_NE(std::find(log.begin(), log.end(), "ShowMessage No results were found."), log.end());
    services->clearLog();
    services->answerEdits({"bad"});
    plugin->OnCommand("_sel_location_");
    log = services->log();
    EXPECT_NE(std::find(log.begin(), log.end(), "ShowMessage No weather info available for this location."), log.end());
    // Neither the empty search nor the match without a forecast may replace the location stored
    // before.
    EXPECT_EQ(services->get("LastID").value_or(""), "evening");
    // The wait display must not stay up after the message about the missing forecast.
    EXPECT_EQ(log.back(), "CloseWait");
    // A cancelled keyboard still counts as handled.
    EXPECT_TRUE(plugin->OnCommand("_sel_location_"));
    // The search text travels percent-encoded.
    services->answerEdits({"New York & caf\xC3\xA9"});
    plugin->OnCommand("_sel_location_");
    // A space becomes %20, & becomes %26 and the two UTF-8 bytes of the accented letter are
    // encoded one by one.
    EXPECT_EQ(get("/last"), "/search/search?where=New%20York%20%26%20caf%C3%A9");
}

// Checks the registry entries written and removed by the library's own exports, then loads the
// plug-in and uses it without a configured service.
TEST(WeatherLibrary, RegistrationAndPluginAnswers) {
    plat::Library lib(WEATHER_LIBRARY);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto reg = lib.function<plat::HResult (*)()>("DllRegisterServer");
    auto unreg = lib.function<plat::HResult (*)()>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    using plat::Hive;
    const std::string k = "CLSID\\{4C48C584-EA87-4D26-9FA7-123D71EDF4E9}";
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k, ""), "NDX3Weather Class");
    // ProgID holds the versioned name and VersionIndependentProgID the plain one; CurVer, checked
    // further down, leads from the plain name back to the versioned one.
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\ProgID", ""), "NDXWeather3.NDX3Weather.1");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\VersionIndependentProgID", ""), "NDXWeather3.NDX3Weather");
    EXPECT_TRUE(plat::keyExists(Hive::ClassesRoot, k + "\\Programmable"));
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\InprocServer32", ""), WEATHER_LIBRARY);
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k, "AppID"), "{7C06164D-9D2D-47E5-89C0-BC2579DB7E56}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, k + "\\TypeLib", ""), "{A783C9BA-5C92-40B0-B43B-32BB3FE45585}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "NDXWeather3.NDX3Weather.1\\CLSID", ""),
              "{4C48C584-EA87-4D26-9FA7-123D71EDF4E9}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "NDXWeather3.NDX3Weather", ""), "NDX3Weather Class");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "NDXWeather3.NDX3Weather\\CurVer", ""), "NDXWeather3.NDX3Weather.1");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "AppID\\{7C06164D-9D2D-47E5-89C0-BC2579DB7E56}", ""), "NDXWeather3");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "AppID\\NDXWeather3.DLL", "AppID"),
              "{7C06164D-9D2D-47E5-89C0-BC2579DB7E56}");
    EXPECT_EQ(plat::readRegString(Hive::ClassesRoot, "TypeLib\\{A783C9BA-5C92-40B0-B43B-32BB3FE45585}\\1.0", ""),
              "NDXWeather3 1.0 Type Library");
    ASSERT_EQ(unreg(), S_OK);
    // Unregistering has to take the class key away again, or later runs would find stale entries.
    EXPECT_FALSE(plat::keyExists(Hive::ClassesRoot, k));

    // Loads by path, so it works although the class has just been unregistered.
    PluginDriver p(WEATHER_LIBRARY);
    ASSERT_TRUE(p);
    std::string name, desc, design, images, copyright;
    float version = 0;
    // Fills all six out values in a single call through the dispatch id.
    ASSERT_EQ(p.call(1, &name, &desc, &design, &images, &copyright, &version), S_OK);
    EXPECT_EQ(name, "Weather");
    EXPECT_EQ(desc, "Weather Plugin");
    EXPECT_EQ(design, "main.xml");
    EXPECT_EQ(images, "images");
    // TermPlugin without InitPlugin does no harm; a second InitPlugin starts no second worker.
    EXPECT_EQ(p.TermPlugin(), S_OK);
    auto services = plat::makeObject<TestServices>(plat::joinPath(ndx::test::home(), "WVarsLib.xml"));
    EXPECT_EQ(p.InitPlugin(1, services), S_OK);
    EXPECT_EQ(p.InitPlugin(2, services), S_OK);
    // No service host configured: every fetch fails cleanly.
    services->set("LastID", "early");
    p.InitData();
    // InitData itself reports success, so the count of 0 is what shows that no forecast was
    // stored.
    EXPECT_EQ(p.GetDataCount(), 0);
    // services is declared after p and so goes out of scope first; ending the plug-in here stops
    // the worker and gives up its reference before that.
    p.TermPlugin();
}

} // namespace
