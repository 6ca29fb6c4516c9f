// The Plugins page with the real feed plug-ins: registration, folder names, removal,
// Apply, the services object and the plug-ins' own settings dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "confplugins/NDXServices.h"
#include "confplugins/Plugins.h"
#include "page_steps.h"
#include "plat/base/file.h"
#include "plat/registry/profile.h"
#include "plugin_test_host.h"
#include "ui_env.h"

using namespace plat;
using namespace conftest;
namespace fs = std::filesystem;

namespace {

DialogTemplate HostTemplate() { return conftest::hostTemplate("Host", 460, 300); }

class PluginsPage : public ::testing::Test {
protected:
    void SetUp() override {
        install = joinPath(ndx::test::home(), "inst");
        data = joinPath(ndx::test::home(), "data");
        // Each case starts with no plug-in recorded or installed: the cases of a suite may
        // share a process and its home.
        fs::remove_all(install);
        fs::remove_all(data);
        fs::create_directories(data);
        news = copyPlugin(install, "NDXNews", "NDXNews", "NDXNews.so");
        weather = copyPlugin(install, "NDXWeather", "NDXWeather", "NDXWeather.so");
        ASSERT_TRUE(host.createModeless(kNoWindow));
        page = std::make_unique<CPlugins>(host.handle());
        page->m_sInstallFolder = install;
        page->m_sDataFolder = data;
        ASSERT_TRUE(page->CreatePage());
        answers.question = IDYES;  // a page's questions, unless a test queues No
        setAnswerSource(&answers);
    }
    void TearDown() override {
        setAnswerSource(nullptr);
        page.reset();
    }
    ListView* list() { return page->controlAs<ListView>(CPlugins::IDC_LIST); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < list()->getItemCount(); ++r)
            out.push_back(list()->getItemText(r, 0) + "|" + list()->getItemText(r, 1) + "|" + list()->getItemText(r, 2));
        return out;
    }
    void select(int row) {
        list()->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        page->OnListClick();
    }
    static bool inspected(Dialog* d) { return !d->getDlgItemText(CPluginDef::IDC_NAME).empty(); }
    // Add... with the file dialog answering path; OK pressed once the library was inspected.
    void add(const std::string& path, bool expectDialogOk = true) {
        answers.files.push_back(path);
        if (expectDialogOk)
            runSteps({whenReady("Plugin Registration", inspected, [](Dialog* d) { click(d, IDOK); })});
        page->OnAdd();
    }
    bool enabled(int id) { return page->control(id)->isEnabled(); }

    Dialog host{HostTemplate()};
    std::unique_ptr<CPlugins> page;
    conftest::Answers answers;
    std::string install, data, news, weather;
};

TEST_F(PluginsPage, RegistersTheFeedPluginsAndRefusesWhatItMust) {
    EXPECT_FALSE(enabled(CPlugins::IDC_CONFIGURE));
    EXPECT_FALSE(enabled(CPlugins::IDC_UPDATE));
    EXPECT_FALSE(enabled(CPlugins::IDC_REMOVE));
    EXPECT_TRUE(enabled(CPlugins::IDC_ADD));
    EXPECT_TRUE(enabled(CPlugins::IDC_SELECT_FEEDS));

    add(news);
    add(weather);
    EXPECT_EQ(rows(), (std::vector<std::string>{"News|News Plugin|1", "Weather|Weather Plugin|7"}));
    ASSERT_EQ(page->m_plugins.size(), 2u);
    const CPluginRec& n = *page->m_plugins[0];
    EXPECT_EQ(n.m_sPath, news);
    EXPECT_EQ(n.m_sDirName, "News");
    EXPECT_EQ(n.m_sDesign, "main.xml");
    EXPECT_EQ(n.m_sImages, "images");
    EXPECT_EQ(n.m_sId.size(), 38u);
    EXPECT_NE(n.m_sId, page->m_plugins[1]->m_sId);
    EXPECT_TRUE(answers.texts.empty());

    // The same library in other letter case.
    std::string other = news;
    other.replace(other.find("/Plugins/NDXNews/"), 17, "/plugins/ndxnews/");
    add(other);
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"Sorry, this plugin is already registered."}));
    EXPECT_EQ(page->m_plugins.size(), 2u);

    // A second copy of News gets its own folder.
    add(copyPlugin(install, "News2", "NDXNews", "NDXNews.so"));
    ASSERT_EQ(page->m_plugins.size(), 3u);
    EXPECT_EQ(page->m_plugins[2]->m_sDirName, "News_1");

    // Outside the install folder's Plugins, or changeable by others: not a plug-in, and the
    // registration dialog closes.
    answers.texts.clear();
    const std::string outside = joinPath(ndx::test::home(), "elsewhere/NDXNews.so");
    fs::create_directories(parentPath(outside));
    fs::copy_file(news, outside);
    const std::string open = copyPlugin(install, "Open", "NDXNews", "NDXNews.so");
    ::chmod(open.c_str(), 0777);
    add(outside, false);
    add(open, false);
    add("", false);  // the file dialog cancelled
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"This is not a Valid NDX Plugin.", "This is not a Valid NDX Plugin."}));
    EXPECT_EQ(page->m_plugins.size(), 3u);
    EXPECT_FALSE(dialogTitled("Plugin Registration"));

    // Nothing is written before Apply; a removal and Apply drop the plug-in.
    const std::string file = joinPath(data, "Plugins.xml");
    EXPECT_FALSE(fileExists(file));
    select(2);
    EXPECT_TRUE(enabled(CPlugins::IDC_CONFIGURE));
    EXPECT_TRUE(enabled(CPlugins::IDC_REMOVE));
    answers.queue = {IDNO};
    page->OnRemove();  // answered No
    EXPECT_EQ(page->m_plugins.size(), 3u);
    page->OnRemove();
    EXPECT_EQ(answers.texts.back(), "Are you sure you want to remove the 'News' plugin ?");
    EXPECT_EQ(page->m_plugins.size(), 2u);
    EXPECT_FALSE(enabled(CPlugins::IDC_REMOVE));
    EXPECT_FALSE(fileExists(file));
    page->OnApply();
    CPluginRecs saved;
    saved.LoadPlugins(file);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->m_sName, "News");
    EXPECT_EQ(saved[1]->m_sDirName, "Weather");
    EXPECT_FLOAT_EQ(saved[1]->m_fVersion, 7.0f);
}

TEST_F(PluginsPage, UpdateRefusesFailedInspectionsAndRestoresARecordRegisteredElsewhere) {
    add(news);
    add(weather);
    const CPluginRec before = *page->m_plugins[1];

    // Weather pointed at News's library: refused, the record keeps its fields.
    select(1);
    answers.files.push_back(news);
    runSteps({whenReady("Plugin Registration", inspected,
                        [](Dialog* d) {
                            click(d, CPluginDef::IDC_BROWSE);
                            EXPECT_EQ(d->getDlgItemText(CPluginDef::IDC_NAME), "News");
                            click(d, IDOK);
                        })});
    page->OnUpdate();
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"Sorry, this plugin is already registered."}));
    const CPluginRec& w = *page->m_plugins[1];
    EXPECT_EQ(w.m_sName, before.m_sName);
    EXPECT_EQ(w.m_sPath, before.m_sPath);
    EXPECT_EQ(w.m_sId, before.m_sId);
    EXPECT_EQ(rows()[1], "Weather|Weather Plugin|7");

    // A record whose library no longer inspects: OK is refused until Cancel.
    answers.texts.clear();
    page->m_plugins[1]->m_sPath = joinPath(parentPath(weather), "main.xml");
    runSteps({whenReady("Plugin Registration", [](Dialog*) { return true; },
                        [](Dialog* d) {
                            EXPECT_EQ(d->getDlgItemText(CPluginDef::IDC_NAME), "");
                            click(d, IDOK);
                            EXPECT_TRUE(dialogTitled("Plugin Registration"));
                            click(d, IDCANCEL);
                        })});
    page->OnUpdate();
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"This is not a Valid NDX Plugin.", "This is not a Valid NDX Plugin."}));
    EXPECT_EQ(page->m_plugins[1]->m_sName, "Weather");
}

TEST(PluginDirNames, SafeNamesMadeUniqueIgnoringCase) {
    CPluginRecs list;
    auto add = [&](const std::string& name, const std::string& dir, const std::string& id = "{ID}") {
        auto r = std::make_unique<CPluginRec>();
        r->m_sName = name;
        r->m_sDirName = dir;
        r->m_sId = id;
        list.push_back(std::move(r));
        return list.back().get();
    };
    add("News", "News");
    struct Case {
        const char* name;
        const char* id;
        const char* dir;
    } cases[] = {
        {"news", "{X}", "news_1"},           {"  News ", "{X}", "News_1"},  {"?\?\?", "{X}", ""},
        {"   ", "{X}", "{X}"},               {"A.b:c", "{X}", "A b c"},     {"Weather", "{X}", "Weather"},
    };
    for (const Case& c : cases) {
        CPluginRec r;
        r.m_sName = c.name;
        r.m_sId = c.id;
        EXPECT_EQ(MakePluginDirName(r, list), c.dir) << c.name;
    }
    add("Other", "News_1");
    CPluginRec third;
    third.m_sName = "News";
    EXPECT_EQ(MakePluginDirName(third, list), "News_1_2");
    // A record is not compared with itself.
    EXPECT_EQ(MakePluginDirName(*list[0], list), "News");
}

TEST(ServicesObject, ValuesOfTheBoundRecordInItsVarsFile) {
    const std::string path = CPluginVars::PathFor(joinPath(ndx::test::home(), "svc"), "News");
    CPluginRec rec;
    rec.m_vars.Load(path);
    Ref<CNDXServices> s(new CNDXServices);
    s->Bind(&rec, path);
    Dispatch* d = s.get();
    auto call = [d](DispId id, auto&&... a) {
        return invokeHelper<Variant>(d, id, InvokeKind::Method, nullptr, std::forward<decltype(a)>(a)...);
    };
    std::string v = "unchanged";
    EXPECT_EQ(call(1, std::string("none"), &v), S_OK);
    EXPECT_EQ(v, "unchanged");
    EXPECT_EQ(call(2, std::string("a"), std::string("1")), S_OK);
    EXPECT_EQ(call(2, std::string("k"), std::string("first")), S_OK);
    EXPECT_EQ(*readFile(path), "<vars><var name=\"a\" value=\"1\"/><var name=\"k\" value=\"first\"/></vars>");
    EXPECT_EQ(call(2, std::string("a"), std::string("2")), S_OK);  // changed in place, at once
    EXPECT_EQ(*readFile(path), "<vars><var name=\"a\" value=\"2\"/><var name=\"k\" value=\"first\"/></vars>");
    // Two of a name (as a hand-edited file may hold): the later one goes.
    rec.m_vars.push_back({"k", "second"});
    ASSERT_TRUE(rec.m_vars.Save(path));
    EXPECT_EQ(call(16, std::string("k")), S_OK);
    EXPECT_EQ(call(1, std::string("k"), &v), S_OK);
    EXPECT_EQ(v, "first");
    EXPECT_EQ(call(16, std::string("nothing")), S_OK);
    EXPECT_EQ(rec.m_vars.size(), 2u);
    // Views, boxes and players do nothing here and leave their outs alone.
    int32_t ret = 77;
    std::string edit = "kept";
    EXPECT_EQ(call(4, std::string("t"), &edit, &ret), S_OK);
    EXPECT_EQ(call(5, std::string("t"), std::string("a|b"), &ret), S_OK);
    EXPECT_EQ(call(10, std::string("t"), std::string("m"), int32_t(0), &ret), S_OK);
    EXPECT_EQ(ret, 77);
    EXPECT_EQ(edit, "kept");
    EXPECT_EQ(call(17), S_OK);
    EXPECT_EQ(*readFile(path), "<vars/>");

    EXPECT_EQ(CNDXServices::CreateInstance(nullptr), E_POINTER);
    // Made through the class factory: values in memory only.
    Ref<CNDXServices> free(new CNDXServices);
    EXPECT_EQ(free->SetValue("x", "y"), S_OK);
    std::string got;
    free->GetValue("x", &got);
    EXPECT_EQ(got, "y");
}

TEST_F(PluginsPage, ConfigureRunsThePluginsDialogIntoVarsXml) {
    add(news);
    select(0);
    runSteps({whenOpen("Feed Sources", [](Dialog* d) {
        d->setDlgItemText(2005, "7");
        click(d, IDOK);
    })});
    page->OnConfigurePlugin();
    const std::string vars = joinPath(data, "Plugins/News/Vars.xml");
    CPluginVars saved;
    saved.Load(vars);
    ASSERT_TRUE(saved.Find("feedsnum"));
    EXPECT_EQ(*saved.Find("feedsnum"), "7");

    // The plug-in started again by the feed plug-ins' host reads its values back.
    auto services = makeObject<TestServices>(vars);
    PluginDriver again(news);
    ASSERT_TRUE(again);
    std::string shown;
    runSteps({whenOpen("Feed Sources", [&](Dialog* d) {
        shown = d->getDlgItemText(2005);
        click(d, IDCANCEL);
    })});
    EXPECT_EQ(again.ConfigPlugin(services), S_OK);
    EXPECT_EQ(shown, "7");

    // No selected row, or a library that is no longer trusted: nothing runs.
    list()->setItemState(0, 0, LVIS_SELECTED);
    page->OnConfigurePlugin();
    ::chmod(news.c_str(), 0775);
    select(0);
    page->OnConfigurePlugin();
    EXPECT_FALSE(dialogTitled("Feed Sources"));
}

TEST_F(PluginsPage, SelectFeedsWritesThePluginListFirst) {
    add(news);
    const std::string file = joinPath(data, "Plugins.xml");
    bool writtenBefore = false;
    answers.onBox = [&](const std::string&) {
        CPluginRecs saved;
        saved.LoadPlugins(file);
        writtenBefore = saved.size() == 1;
    };
    page->OnSelectFeeds();  // the install folder has no design: nothing to assign to
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"No feeds placeholders found in selected design."}));
    EXPECT_TRUE(writtenBefore);
}

}  // namespace
