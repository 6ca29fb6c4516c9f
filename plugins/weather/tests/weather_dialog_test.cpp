// The weather "Settings" and "Select Location" dialogs, offscreen, run by ConfigPlugin
// through the dispatch id against the loopback service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialog_steps.h"
#include "plugin_test_host.h"

using namespace feedtest;
using namespace plat;

namespace {

// Registered during static initialisation, so it is in place before the tests start. GoogleTest
// takes ownership of the environment, so nothing here deletes it.
const auto* const g_ui = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        ASSERT_TRUE(server.ok());
        static int n = 0;
        // The counter gives each test its own settings file, so values stored by one test cannot
        // show up in the next.
        services = makeObject<TestServices>(joinPath(ndx::test::home(), "SVars" + std::to_string(++n) + ".xml"));
        services->set("ServiceHost", server.host());
        plugin = std::make_unique<PluginDriver>(WEATHER_LIBRARY);
        ASSERT_TRUE(*plugin);
    }
    // Types text, picks the unit row and presses OK; then the steps given act on what is
    // open (the settings dialog, or the location chooser when it is up).
    void run(const std::string& text, int unitRow, std::vector<std::function<void()>> after) {
        // Captures text and unitRow by value, because the step runs later, inside the modal loop.
        std::vector<std::function<void()>> steps = {[=, this] {
            Dialog* d = dialogTitled("Settings");
            ASSERT_TRUE(d);
            // Read before the step changes the selection, so it records what the dialog
            // preselected from the stored units.
            unitsShown = d->controlAs<ComboBox>(202)->getLBText(d->controlAs<ComboBox>(202)->getCurSel());
            d->setDlgItemText(201, text);
            // A negative row leaves the preselected units alone.
            if (unitRow >= 0) d->controlAs<ComboBox>(202)->setCurSel(unitRow);
            click(d, IDOK);
        }};
        for (auto& a : after) steps.push_back(a);
        // Must come before ConfigPlugin, which does not return until the steps have closed the
        // dialog.
        runSteps(steps);
        EXPECT_EQ(plugin->ConfigPlugin(services), S_OK);
        EXPECT_FALSE(dialogTitled("Settings"));
    }
    static std::function<void()> press(const char* caption, int id) {
        return whenOpen(caption, [id](Dialog* d) { click(d, id); });
    }

    FeedServer server{NDX_DATA("")};
    plat::Ref<TestServices> services;
    std::unique_ptr<PluginDriver> plugin;
    BoxAnswers boxes;
    // Holds the address of boxes, so it is declared after it and therefore destroyed first.
    ScopedAnswers scoped{&boxes};
    std::string unitsShown;
};

// Starts from stored metric units and picks row 0, so both the preselection and the change to "s"
// are visible.
TEST_F(SettingsTest, OneMatchIsFetchedAndStored) {
    services->set("Units", "m");
    run("one", 0, {});
    EXPECT_EQ(unitsShown, "Metric");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Weather information saved."});
    EXPECT_EQ(services->get("LastID").value_or(""), "late");
    EXPECT_EQ(services->get("Units").value_or(""), "s");
    // The fetched forecast became the object's.
    EXPECT_EQ(plugin->GetDataCount(), 3);
    EXPECT_EQ(plugin->GetDataValue(-1, "tmp"), "56");
}

TEST_F(SettingsTest, SeveralMatchesChooseTheThirdRow) {
    std::vector<std::string> names;
    // The step fills names by reference; that works because run returns only after the dialogs are
    // closed.
    run("several", 1,
        {whenOpen("Select Location", [&](Dialog* d) {
            auto* lb = d->controlAs<ListBox>(203);
            for (int i = 0; i < lb->getCount(); ++i) names.push_back(lb->getText(i));
            // The chooser preselects the first row, so OK alone would take the first match.
            EXPECT_EQ(lb->getCurSel(), 0);
            lb->setCurSel(2);
            click(d, IDOK);
        })});
    EXPECT_EQ(unitsShown, "English");
    EXPECT_EQ(names, (std::vector<std::string>{"Springfield, IL", "Springfield, MA", "Springfield, MO"}));
    EXPECT_EQ(services->get("LastID").value_or(""), "late");
    EXPECT_EQ(services->get("Units").value_or(""), "m");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Weather information saved."});
}

// Cancelling the chooser is no error: the settings dialog still closes, stores the units and keeps
// the earlier location without showing a message.
TEST_F(SettingsTest, CancelledChoiceStoresTheUnitsOnly) {
    services->set("LastID", "early");
    run("several", 1, {press("Select Location", IDCANCEL)});
    EXPECT_EQ(services->get("LastID").value_or(""), "early");
    EXPECT_EQ(services->get("Units").value_or(""), "m");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SettingsTest, RefusalsKeepTheDialogOpenAndStoreNothing) {
    // No match (an empty text included), a match without a forecast, a chosen location
    // without one: each shows the message and stores nothing; Cancel then closes.
    struct Case {
        const char* text;
        bool chooser;
    } cases[] = {{"", false}, {"none", false}, {"bad", false}, {"several-bad", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorded messages pile up over the loop, so each case starts from an empty list to
        // check for exactly one.
        boxes.texts.clear();
        std::vector<std::function<void()>> after;
        if (c.chooser)
            after.push_back(whenOpen("Select Location", [](Dialog* d) {
                // Row 1 is a match whose forecast cannot be fetched, so the refusal comes after
                // the choice and not from the search.
                d->controlAs<ListBox>(203)->setCurSel(1);
                click(d, IDOK);
            }));
        // The refused OK leaves the settings dialog open, so without this press ConfigPlugin would
        // not return.
        after.push_back(press("Settings", IDCANCEL));
        run(c.text, 1, after);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"No weather info available for this location."});
        // Checks that the setting is absent altogether, which an empty string would not satisfy.
        EXPECT_FALSE(services->get("LastID"));
        EXPECT_FALSE(services->get("Units"));
    }
}

} // namespace
