// The "Feed Sources" dialog, offscreen, run by ConfigPlugin through the dispatch id.
#include <gtest/gtest.h>

#include <fstream>

#include "dialog_steps.h"
#include "plugin_test_host.h"

using namespace feedtest;
using namespace plat;

namespace {

// Registered during static initialisation, so it is in place before the tests run; the framework
// owns the object and deletes it.
const auto* const g_ui = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

class FeedSourcesTest : public ::testing::Test {
protected:
    // The counter gives each test its own library copy and settings file, so what one test stores
    // cannot show up in the next.
    void SetUp() override {
        static int n = 0;
        const std::string lib = pluginCopy(NEWS_LIBRARY, "newsdlg" + std::to_string(++n));
        // The temporary stream closes at the end of this statement, so the catalogue is complete
        // on disk before the plugin is loaded.
        std::ofstream(plat::joinPath(plat::parentPath(lib), "sites.xml"))
            << "<sites><site name='A' category='News' url='u1'/><site name='S' category='Sports' url='u2'/>"
               "<site name='B' category='News' url='u3'/></sites>";
        services = makeObject<TestServices>(joinPath(ndx::test::home(), "DVars" + std::to_string(n) + ".xml"));
        plugin = std::make_unique<PluginDriver>(lib);
        ASSERT_TRUE(*plugin);
    }
    // Runs the dialog with steps acting on it; the last step ends it.
    void run(std::vector<std::function<void(Dialog*)>> steps) {
        std::vector<std::function<void()>> wrapped;
        // Each step looks the dialog up by title when it runs, because the dialog does not exist
        // yet while the steps are being wrapped. Every step has to be handed to runSteps before
        // ConfigPlugin is called, as that call returns only once the dialog has ended.
        for (auto& s : steps) wrapped.push_back([s] { s(dialogTitled("Feed Sources")); });
        runSteps(wrapped);
        EXPECT_EQ(plugin->ConfigPlugin(services), S_OK);
        EXPECT_FALSE(dialogTitled("Feed Sources"));
    }
    static TreeView* tree(Dialog* d) { return d->controlAs<TreeView>(2000); }
    static ListView* list(Dialog* d) { return d->controlAs<ListView>(2001); }
    // Gives each row as "name;category", the same form as the siteN settings, so rows and stored
    // values can be compared directly.
    static std::vector<std::string> rows(Dialog* d) {
        std::vector<std::string> out;
        for (int r = 0; r < list(d)->getItemCount(); ++r)
            out.push_back(list(d)->getItemText(r, 0) + ";" + list(d)->getItemText(r, 1));
        return out;
    }
    static void select(Dialog* d, int row) {
        list(d)->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Matches the category first and then the site below it; 0 means that no such pair is in the
    // tree.
    static TreeItem child(Dialog* d, const std::string& category, const std::string& name) {
        for (TreeItem c = tree(d)->getRootItem(); c; c = tree(d)->getNextSiblingItem(c)) {
            if (tree(d)->getItemText(c) != category) continue;
            for (TreeItem s = tree(d)->getChildItem(c); s; s = tree(d)->getNextSiblingItem(s))
                if (tree(d)->getItemText(s) == name) return s;
        }
        return 0;
    }

    plat::Ref<TestServices> services;
    std::unique_ptr<PluginDriver> plugin;
};

// With recsnum 3 and site1 missing, the gap is skipped and two rows remain. The stored feedsnum of
// 0 is shown as 1, the lowest count.
TEST_F(FeedSourcesTest, InitialStateFromCatalogueAndSettings) {
    services->set("recsnum", "3");
    services->set("site0", "B;News");
    services->set("site2", "Gone;Old");  // not in the catalogue: shown anyway
    services->set("feedsnum", "0");
    // Filled inside the step and checked after the dialog has closed. A failed ASSERT in the
    // lambda leaves only that step, not the whole test.
    std::vector<std::string> cats, shown;
    std::string feeds, caption, selected;
    bool expanded = false;
    run({[&](Dialog* d) {
        ASSERT_TRUE(d);
        caption = d->title();
        for (TreeItem c = tree(d)->getRootItem(); c; c = tree(d)->getNextSiblingItem(c)) {
            std::string line = tree(d)->getItemText(c) + ":";
            for (TreeItem s = tree(d)->getChildItem(c); s; s = tree(d)->getNextSiblingItem(s))
                line += tree(d)->getItemText(s) + ",";
            cats.push_back(line);
            expanded = tree(d)->isExpanded(c);
        }
        selected = tree(d)->getItemText(tree(d)->getSelectedItem());
        shown = rows(d);
        feeds = d->getDlgItemText(2005);
        click(d, IDCANCEL);
    }});
    EXPECT_EQ(caption, "Feed Sources");
    EXPECT_EQ(cats, (std::vector<std::string>{"News:A,B,", "Sports:S,"}));
    EXPECT_TRUE(expanded);
    EXPECT_EQ(selected, "News");
    EXPECT_EQ(shown, (std::vector<std::string>{"B;News", "Gone;Old"}));
    EXPECT_EQ(feeds, "1");
    // Cancel wrote nothing.
    EXPECT_EQ(services->get("recsnum").value_or(""), "3");
    EXPECT_FALSE(services->get("site1"));
}

// Starts from three listed sites and records the rows after each group of clicks, so that refused
// clicks show up as unchanged snapshots.
TEST_F(FeedSourcesTest, AddRemoveUpDownAndOk) {
    services->set("recsnum", "3");
    services->set("site0", "A;News");
    services->set("site1", "S;Sports");
    services->set("site2", "B;News");
    services->set("site3", "Kept;X");  // above the old count: left alone
    services->set("feedsnum", "250");
    std::vector<std::vector<std::string>> seen;
    run({[&](Dialog* d) {
             ASSERT_TRUE(d);
             click(d, 3);  // a category is selected: nothing added
             seen.push_back(rows(d));
             tree(d)->selectItem(child(d, "News", "B"));
             click(d, 3);  // already listed
             seen.push_back(rows(d));
             click(d, 2004);  // no row selected
             select(d, 0);
             click(d, 2003);  // first row: no move
             seen.push_back(rows(d));
             // Row 0 is still selected after the refused move up, so this moves A below S without
             // selecting again.
             click(d, 2004);
             seen.push_back(rows(d));
             select(d, 2);
             click(d, 2004);  // last row: no move
             select(d, 1);
             // The rows are S, A, B here, so removing row 1 takes out A.
             click(d, 4);  // remove the middle row
             seen.push_back(rows(d));
             // The dialog shows the stored 250 as it is; the limit of 100 is applied only when OK
             // saves it.
             EXPECT_EQ(d->getDlgItemText(2005), "250");
         },
         [&](Dialog* d) { click(d, IDOK); }});
    EXPECT_EQ(seen[0], (std::vector<std::string>{"A;News", "S;Sports", "B;News"}));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    EXPECT_EQ(seen[3], (std::vector<std::string>{"S;Sports", "A;News", "B;News"}));
    EXPECT_EQ(seen[4], (std::vector<std::string>{"S;Sports", "B;News"}));
    EXPECT_EQ(services->get("site0").value_or(""), "S;Sports");
    EXPECT_EQ(services->get("site1").value_or(""), "B;News");
    // Two rows are saved over an old count of three, so the left-over site2 is deleted. site3 lay
    // outside the old count and stays.
    EXPECT_FALSE(services->get("site2"));
    EXPECT_EQ(services->get("site3").value_or(""), "Kept;X");
    EXPECT_EQ(services->get("recsnum").value_or(""), "2");
    EXPECT_EQ(services->get("feedsnum").value_or(""), "100");
}

// The first pass empties the list and the later ones save it empty again, each with another typed
// message count.
TEST_F(FeedSourcesTest, EmptyListAndMessageCounts) {
    services->set("recsnum", "2");
    services->set("site0", "A;News");
    // An entry without ";" names no category, yet saving the empty list must delete it too because
    // it lies within the old count.
    services->set("site1", "noseparator");
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"7 items", "7 items"}, {"abc", "1"}, {"-3", "1"}, {"100", "100"}};
    for (const Case& c : cases) {
        run({[&](Dialog* d) {
                 ASSERT_TRUE(d);
                 // Row 0 is removed until none is left, so the loop does not depend on how many
                 // rows the dialog chose to show.
                 while (list(d)->getItemCount() > 0) {
                     select(d, 0);
                     click(d, 4);
                 }
                 d->setDlgItemText(2005, c.typed);
             },
             [&](Dialog* d) { click(d, IDOK); }});
        EXPECT_EQ(services->get("feedsnum").value_or(""), c.stored) << c.typed;
        EXPECT_EQ(services->get("recsnum").value_or(""), "0");
        EXPECT_FALSE(services->get("site0"));
        EXPECT_FALSE(services->get("site1"));
    }
    // Adding a site by its tree item.
    run({[&](Dialog* d) {
             ASSERT_TRUE(d);
             tree(d)->selectItem(child(d, "Sports", "S"));
             click(d, 3);
             // The second click finds S already listed and adds nothing, which is why recsnum ends
             // at 1.
             click(d, 3);
         },
         [&](Dialog* d) { click(d, IDOK); }});
    EXPECT_EQ(services->get("site0").value_or(""), "S;Sports");
    EXPECT_EQ(services->get("recsnum").value_or(""), "1");
}

} // namespace
