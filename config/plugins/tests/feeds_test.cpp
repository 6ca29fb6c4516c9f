// The Feeds Assignment dialog on a fixture design whose placeholders sit in two include
// files, with the real feed plug-ins and a plug-in design of the fixture.
#include <gtest/gtest.h>

#include <filesystem>

#include "confplugins/FeedsDef.h"
#include "design/records.h"
#include "page_steps.h"
#include "plat/base/file.h"
#include "plat/registry/profile.h"
#include "ui_env.h"

using namespace plat;
using namespace conftest;
namespace fs = std::filesystem;

namespace {

// Each case gets an install folder, a data folder with Plugins.xml and Feeds.xml, and a design
// chosen in the profile. The static helpers act on the open dialog, so they belong inside a step
// that runs in its modal loop.
class FeedsAssignment : public ::testing::Test {
protected:
    void SetUp() override {
        install = joinPath(ndx::test::home(), "inst");
        data = joinPath(ndx::test::home(), "data");
        fs::create_directories(data);
        // The cases may share a home folder, so the target can already hold an earlier copy;
        // without overwrite_existing the copy would fail on the first file present.
        fs::copy(NDX_DATA("feeds/install"), install, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        CPluginRecs recs;
        auto add = [&](const std::string& id, const std::string& desc, const std::string& path, const std::string& design) {
            auto r = std::make_unique<CPluginRec>();
            r->m_sId = id;
            r->m_sName = desc;
            r->m_sDesc = desc;
            r->m_sPath = path;
            r->m_sDesign = design;
            recs.push_back(std::move(r));
        };
        add("{N}", "News Plugin", copyPlugin(install, "NDXNews", "NDXNews", "NDXNews.so"), "main.xml");
        // The design name is in capitals here, unlike the News record's, and Weather's feed must
        // still turn up in the lists.
        add("{W}", "Weather Plugin", copyPlugin(install, "NDXWeather", "NDXWeather", "NDXWeather.so"), "MAIN.XML");
        add("{B}", "Bare Plugin", joinPath(install, "Plugins/Bare/bare.so"), "bare.xml");
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs on half-written
        // data.
        ASSERT_TRUE(recs.SavePlugins(joinPath(data, "Plugins.xml")));
        // Four maps, one for each situation: a live feed beside one whose plug-in has no record, a
        // map the design has no placeholder for, a map whose only feed belongs to an unrecorded
        // plug-in, and an empty map.
        ASSERT_TRUE(writeFileAtomic(feedsPath(),
            "<feeds><map feedid='ticker'><feed pluginid='{N}' pluginfeedid='news' timer='5' times='2'/>"
            "<feed pluginid='{GONE}' pluginfeedid='x' timer='1' times='1'/></map>"
            "<map feedid='orphan'><feed pluginid='{W}' pluginfeedid='weather' timer='9' times='0'/></map>"
            "<map feedid='gonemap'><feed pluginid='{GONE}' pluginfeedid='y' timer='1' times='1'/></map>"
            "<map feedid='side'/></feeds>"));
        // The dialog's constructor takes only the two folders; the design comes from this setting,
        // so a case that wants another one must write it before running the dialog.
        appProfile().writeString("Settings", "Design", "Fx");
        answers.question = IDYES;  // a page's questions, unless a test queues No
        setAnswerSource(&answers);
    }
    // The answer source points at a member of this fixture, so it is unset before the fixture is
    // destroyed.
    void TearDown() override { setAnswerSource(nullptr); }
    std::string feedsPath() const { return joinPath(data, "Feeds.xml"); }

    // Each row becomes "plug-in|feed" from columns 0 and 1, in display order, so comparing two
    // results checks the order as well.
    static std::vector<std::string> rows(Dialog* d, int id) {
        auto* l = d->controlAs<ListView>(id);
        std::vector<std::string> out;
        for (int r = 0; r < l->getItemCount(); ++r) out.push_back(l->getItemText(r, 0) + "|" + l->getItemText(r, 1));
        return out;
    }
    // Clears the state of every row first so that exactly one stays selected, then calls the click
    // handler itself, which brings the buttons and edit fields in line with that row.
    static void pick(Dialog* d, int id, int row) {
        auto* l = d->controlAs<ListView>(id);
        for (int r = 0; r < l->getItemCount(); ++r) l->setItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
        l->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        static_cast<CFeedsDef*>(d)->OnSelectedClick();
    }
    // Looks at top-level items only; an id that isn't there leaves the selection as it was.
    static void placeholder(Dialog* d, const std::string& id) {
        auto* tree = d->controlAs<TreeView>(CFeedsDef::IDC_TREE);
        for (TreeItem i = tree->getRootItem(); i; i = tree->getNextSiblingItem(i))
            if (tree->getItemText(i) == id) tree->selectItem(i);
    }
    static bool on(Dialog* d, int id) { return d->control(id)->isEnabled(); }

    conftest::Answers answers;
    std::string install, data;
};

TEST_F(FeedsAssignment, AssignsOrdersAndWritesTheEnginesFeedMaps) {
    CFeedsDef dlg(install, data);
    std::vector<std::string> tree;
    // Steps are queued before DoModal because they run inside its loop; queued afterwards, they
    // would come too late for the modal dialog.
    runSteps({whenOpen("Feeds Assignment", [&](Dialog* d) {
        auto* t = d->controlAs<TreeView>(CFeedsDef::IDC_TREE);
        for (TreeItem i = t->getRootItem(); i; i = t->getNextSiblingItem(i)) tree.push_back(t->getItemText(i));
        // The feed of a removed plug-in is gone; a feed selected here is not offered here.
        placeholder(d, "ticker");
        EXPECT_EQ(rows(d, CFeedsDef::IDC_SELECTED), (std::vector<std::string>{"News Plugin|news"}));
        EXPECT_EQ(rows(d, CFeedsDef::IDC_AVAILABLE),
                  (std::vector<std::string>{"Weather Plugin|weather", "Bare Plugin|quotes", "Bare Plugin|Rates"}));
        EXPECT_FALSE(on(d, CFeedsDef::IDC_DOWN));
        EXPECT_FALSE(on(d, CFeedsDef::IDC_REMOVE));
        // ... but it is for the other placeholder.
        placeholder(d, "side");
        EXPECT_TRUE(rows(d, CFeedsDef::IDC_SELECTED).empty());
        EXPECT_EQ(rows(d, CFeedsDef::IDC_AVAILABLE).size(), 4u);
        auto* dd = static_cast<CFeedsDef*>(d);
        // Going from the highest row down keeps the numbers valid: taking out row 2 leaves rows 1
        // and 0 in place, whereas starting at 0 would shift the others.
        for (int row : {2, 1, 0}) {  // quotes, weather, then news: each added at the end
            d->controlAs<ListView>(CFeedsDef::IDC_AVAILABLE)->setItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            dd->UpdateButtons();
            EXPECT_TRUE(on(d, CFeedsDef::IDC_ADD));
            click(d, CFeedsDef::IDC_ADD);
        }
        EXPECT_EQ(rows(d, CFeedsDef::IDC_SELECTED),
                  (std::vector<std::string>{"Bare Plugin|quotes", "Weather Plugin|weather", "News Plugin|news"}));
        // A new assignment starts at its update rate and 0 updates.
        pick(d, CFeedsDef::IDC_SELECTED, 0);
        EXPECT_EQ(d->getDlgItemText(CFeedsDef::IDC_RATE), "60000");
        EXPECT_EQ(d->getDlgItemText(CFeedsDef::IDC_UPDATES), "0");
        EXPECT_FALSE(on(d, CFeedsDef::IDC_UP));
        EXPECT_TRUE(on(d, CFeedsDef::IDC_DOWN));
        // Both fields hold text that is not purely a number. The saved map shows the outcome:
        // "1500ms" gives 1500 and "x3" gives 0.
        d->setDlgItemText(CFeedsDef::IDC_RATE, "1500ms");
        d->setDlgItemText(CFeedsDef::IDC_UPDATES, "x3");
        click(d, CFeedsDef::IDC_DOWN);
        EXPECT_EQ(rows(d, CFeedsDef::IDC_SELECTED)[1], "Bare Plugin|quotes");
        // After the first move the order is weather, quotes, news. Moving row 2 up gives weather,
        // news, quotes, so the edited feed ends at index 2, where the saved timer is checked.
        pick(d, CFeedsDef::IDC_SELECTED, 2);
        EXPECT_TRUE(on(d, CFeedsDef::IDC_UP));
        EXPECT_FALSE(on(d, CFeedsDef::IDC_DOWN));
        click(d, CFeedsDef::IDC_UP);
        EXPECT_EQ(rows(d, CFeedsDef::IDC_SELECTED),
                  (std::vector<std::string>{"Weather Plugin|weather", "News Plugin|news", "Bare Plugin|quotes"}));
        // Removing the last feed of a placeholder removes its map.
        placeholder(d, "ticker");
        pick(d, CFeedsDef::IDC_SELECTED, 0);
        click(d, CFeedsDef::IDC_REMOVE);
        EXPECT_TRUE(rows(d, CFeedsDef::IDC_SELECTED).empty());
        click(d, IDOK);
    })});
    EXPECT_EQ(dlg.DoModal(kNoWindow), IDOK);
    // The tree follows the design, not Feeds.xml: "orphan" and "gonemap" have maps but no entry
    // here.
    EXPECT_EQ(tree, (std::vector<std::string>{"ticker", "side"}));

    CFeedMaps maps;
    maps.Load(feedsPath());
    // Of the four maps, "ticker" was emptied above and "gonemap" held nothing but a feed of an
    // unrecorded plug-in, which leaves two. The check is fatal because the lines below index into
    // the result.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0]->m_sFeedId, "orphan");  // its placeholder is not in this design: kept
    ASSERT_EQ(maps[1]->m_sFeedId, "side");
    ASSERT_EQ(maps[1]->m_items.size(), 3u);
    EXPECT_EQ(maps[1]->m_items[2].m_sPluginId, "{B}");
    EXPECT_EQ(maps[1]->m_items[2].m_nTimer, 1500);
    EXPECT_EQ(maps[1]->m_items[2].m_nTimes, 0);

    // The engine's feed cycling reads the same maps.
    CFeedInfo info;
    // The map stays owned by maps, which is declared first and so outlives info.
    info.m_pFeedMap = maps[1].get();
    // The index counts from 0, so 1 is the second feed of weather, news, quotes.
    info.m_nCurItem = 1;
    EXPECT_EQ(info.GetCurItemPlugin(), "{N}");
    EXPECT_EQ(info.GetCurItemData(), "news");
}

// Cancel is checked on the whole text of the file, which still holds feeds of an unrecorded
// plug-in that the dialog does not show.
TEST_F(FeedsAssignment, CancelKeepsTheFileAndADesignWithoutPlaceholdersEndsAtOnce) {
    const std::string before = *readFile(feedsPath());
    {
        CFeedsDef dlg(install, data);
        runSteps({whenOpen("Feeds Assignment", [](Dialog* d) { click(d, IDCANCEL); })});
        EXPECT_EQ(dlg.DoModal(kNoWindow), IDCANCEL);
    }
    EXPECT_EQ(*readFile(feedsPath()), before);

    // One plain design name and one in the folder\file form, neither of which can be found. No
    // step is queued, since DoModal must return without opening the dialog.
    for (const char* design : {"Unknown", "none\\design.xml"}) {
        appProfile().writeString("Settings", "Design", design);
        // The texts pile up across runs; clearing them lets the comparison below prove exactly one
        // message for each design.
        answers.texts.clear();
        CFeedsDef dlg(install, data);
        EXPECT_EQ(dlg.DoModal(kNoWindow), IDCANCEL) << design;
        EXPECT_EQ(answers.texts, (std::vector<std::string>{"No feeds placeholders found in selected design."})) << design;
    }
    // "Other" includes only the views, whose placeholder is "side".
    appProfile().writeString("Settings", "Design", "Other");
    answers.texts.clear();
    CFeedsDef other(install, data);
    runSteps({whenOpen("Feeds Assignment", [](Dialog* d) { click(d, IDCANCEL); })});
    other.DoModal(kNoWindow);
    EXPECT_EQ(other.m_placeholders, std::vector<std::string>{"side"});

    // A design installed into the data folder: its includes are searched there.
    fs::create_directories(joinPath(data, "Designs/mine/fx"));
    // copy_file without options fails if the target exists, so this needs a data folder without
    // this design.
    fs::copy_file(joinPath(install, "Designs/fx.xml"), joinPath(data, "Designs/mine/design.xml"));
    // The include keeps its relative "fx" folder beside the design. Just this one include file is
    // copied, and both placeholders must still be found.
    fs::copy_file(joinPath(install, "Designs/fx/styles.xml"), joinPath(data, "Designs/mine/fx/styles.xml"));
    appProfile().writeString("Settings", "Design", "mine\\design.xml");
    CFeedsDef mine(install, data);
    runSteps({whenOpen("Feeds Assignment", [](Dialog* d) { click(d, IDCANCEL); })});
    mine.DoModal(kNoWindow);
    EXPECT_EQ(mine.m_placeholders, (std::vector<std::string>{"ticker", "side"}));
}

// A hit is the plug-in's index times 1000 plus the feed's index within it, and -1 means no match:
// 2001 is plug-in 2, feed 1.
TEST(PluginFeedKeys, FirstPluginOfferingTheFeed) {
    CPluginFeedsRecs recs;
    // The id "{A}" appears twice on purpose, so a search that stopped at the first matching id
    // would miss feeds of the second.
    for (const char* id : {"{A}", "{B}", "{A}"}) {
        auto pf = std::make_unique<CPluginFeeds>();
        pf->m_pRec = std::make_unique<CPluginRec>();
        pf->m_pRec->m_sId = id;
        recs.push_back(std::move(pf));
    }
    recs[0]->m_feeds = {{"one", "", 0}};
    recs[1]->m_feeds = {{"one", "", 0}, {"two", "", 0}};
    recs[2]->m_feeds = {{"x", "", 0}, {"two", "", 0}};
    EXPECT_EQ(recs.FindFeed("{A}", "one"), 0);
    EXPECT_EQ(recs.FindFeed("{B}", "two"), 1001);
    EXPECT_EQ(recs.FindFeed("{A}", "two"), 2001);  // the first {A} lacks it
    // Ids are compared with letter case.
    EXPECT_EQ(recs.FindFeed("{a}", "one"), -1);
    EXPECT_EQ(recs.FindFeed("{C}", "one"), -1);
}

}  // namespace
