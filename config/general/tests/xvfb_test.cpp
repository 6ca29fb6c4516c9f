// The General, Plugins and Designs pages in the configuration program's main dialog, the
// language editor and the Feeds Assignment dialog on a private X server: kept as
// screenshots and compared with their reviewed references.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include <filesystem>

#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "confplugins/FeedsDef.h"
#include "designshot/shot.h"
#include "general/LangDef.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "page_steps.h"
#include "plat/base/file.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "ui_env.h"
#include "zip_fixture.h"

using namespace plat;
using namespace conftest;
namespace fs = std::filesystem;

namespace {

// Initialised before main, so the request for an X server is made before any test body runs. The
// test itself asks haveX() and skips when there is no server.
const auto* const g_env = ndx::test::useXvfb("config_general_xvfb_tests");
const std::string kShot = NDX_SHOT_DATA;

// Kept for review, and compared with the reviewed reference of the same name.
void keepReviewed(QWidget* w, const std::string& name) {
    // The screenshot is written before anything is checked, so it is there to look at even when
    // the reference is missing or differs. A failed ASSERT below leaves only this helper; the
    // calling test goes on to its next page.
    keep(w, name);
    const std::string path = shotPath(name);
    ASSERT_TRUE(fileExists(path)) << name;
    const Image reference = Image::load(std::string(NDX_TEST_DATA) + "/shots/" + name);
    ASSERT_FALSE(reference.isNull()) << "no reviewed reference for " << name;
    const ShotDiff diff = CompareShots(Image::load(path), reference);
    EXPECT_TRUE(diff.matches()) << name << ": " << diff.differing << " pixels differ";
}

// An install folder with the render tool's design and the feed plug-ins, and a data folder
// with registered plug-ins, an installed design, a feed map and two languages.
void MakeFixture(const std::string& install) {
    // Runs first because copyPlugin below takes the plug-ins from this install folder. Without an
    // error_code argument a failed copy throws and so ends the test.
    fs::copy(kShot + "/install", install, fs::copy_options::recursive);
    const std::string data = dataFolder();
    fs::create_directories(joinPath(data, "Language"));
    CPluginRecs recs;
    for (const char* p : {"NDXNews", "NDXWeather"}) {
        auto r = std::make_unique<CPluginRec>();
        r->m_sPath = copyPlugin(install, p, p, std::string(p) + ".so");
        // Skips the three letters "NDX": "NDXNews" gives the name and folder "News", the
        // description "News Plugin" and the id "{NDXNews}". The feed map further down refers to
        // these ids, braces included.
        r->m_sName = p + 3;
        r->m_sDesc = r->m_sName + " Plugin";
        r->m_sId = std::string("{") + p + "}";
        r->m_sDirName = r->m_sName;
        r->m_sDesign = "main.xml";
        r->m_fVersion = 1.5f;
        recs.push_back(std::move(r));
    }
    recs.SavePlugins(joinPath(data, "Plugins.xml"));
    // A design with two feed placeholders, installed from a package.
    const std::string pkg = joinPath(ndx::test::home(), "feeds.nds");
    // One style with two panels, each holding one feed placeholder, "ticker" and "weather panel".
    // Only "ticker" is mapped in Feeds.xml below, so the fixture has one assigned and one
    // unassigned placeholder.
    writeZip(pkg, {{"design.xml", "<design name='Feeds' desc='Feed panels' copyright='(c) Nuvadex' version='1.2'>"
                                  "<include file='styles.xml'/></design>"},
                   {"styles.xml", "<design><style name='a'><panel><feed id='ticker'/></panel>"
                                  "<panel><feed id='weather panel'/></panel></style></design>"}});
    CDesignRecs designs;
    std::string error;
    auto rec = InstallDesignPackage(pkg, designs, data, error);
    // The record has to be in the list before the Design setting is written, since that takes its
    // path from designs[0].
    designs.push_back(std::move(rec));
    designs.SaveDesignsXml(joinPath(data, "Designs.xml"));
    appProfile().writeString("Settings", "Design", designs[0]->m_sPath);
    // Both plug-ins feed the one placeholder "ticker", with different timer and times values, so
    // its list of selected feeds has more than one row to show.
    writeFileAtomic(joinPath(data, "Feeds.xml"),
                    "<feeds><map feedid='ticker'><feed pluginid='{NDXNews}' pluginfeedid='news' timer='60000' "
                    "times='2'/><feed pluginid='{NDXWeather}' pluginfeedid='weather' timer='300000' times='1'/></map></feeds>");
    fs::copy_file(std::string(NDX_RESOURCE_DIR) + "/Language/English.xml", joinPath(data, "Language/English.xml"));
    // "Accept" has a translation of its own while "Back" is translated as itself, which gives the
    // editor both kinds of entry.
    writeFileAtomic(joinPath(data, "Language/Deutsch.xml"),
                    "<strings name='Deutsch'><string text='Accept' trans='Annehmen'/><string text='Back' trans='Back'/></strings>");
    appProfile().writeString("Settings", "Language", "Deutsch.xml");
}

// One dialog is taken through all the pages in turn, so each shot also depends on the selections
// left by the steps before it. Settings and fixture are written before the application and dialog
// objects exist, so that anything these read on creation is already in place.
TEST(ConfSetupScreens, GeneralPluginsDesignsLanguageAndFeeds) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string install = joinPath(ndx::test::home(), "inst");
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", install + "/Nuvadex");
    appProfile().writeInt("Settings", "DoneWizard", 1);
    MakeFixture(install);
    CTavrenicApp app;
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    settle();
    keepReviewed(dlg.widget(), "general_page.png");

    // The language editor on the selected language.
    auto* general = static_cast<CGeneral*>(dlg.Page(1014));
    // The step is set up before the call that opens the dialog, because it has to act while that
    // dialog is open. Its click on Cancel closes the editor and lets OnEditLanguage return.
    runSteps({whenOpen("Edit Language Strings", [](Dialog* d) {
        settle();
        keepReviewed(d->widget(), "language_editor.png");
        click(d, IDCANCEL);
    })});
    general->OnEditLanguage();

    // The number 1467 serves both as the button whose click is sent and as the key of the page
    // fetched next; 1468 does the same for the designs page.
    dlg.send(WM_COMMAND, makeWParam(1467, BN_CLICKED), 0);
    auto* plugins = static_cast<CPlugins*>(dlg.Page(1467));
    // Selects the second row, as indexes start at 0. The click handler is then called directly,
    // because setting an item's state is not a mouse click.
    plugins->controlAs<ListView>(CPlugins::IDC_LIST)->setItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    plugins->OnListClick();
    settle();
    keepReviewed(dlg.widget(), "plugins_page.png");

    runSteps({whenOpen("Feeds Assignment", [](Dialog* d) {
        auto* tree = d->controlAs<TreeView>(CFeedsDef::IDC_TREE);
        // The tree selection comes first, as the list of selected feeds is then used for the
        // chosen node. Row 0 is highlighted and its click handler called by hand before the shot
        // is taken.
        tree->selectItem(tree->getRootItem());
        auto* sel = d->controlAs<ListView>(CFeedsDef::IDC_SELECTED);
        sel->setItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        static_cast<CFeedsDef*>(d)->OnSelectedClick();
        settle();
        keepReviewed(d->widget(), "feeds_assignment.png");
        click(d, IDCANCEL);
    })});
    plugins->OnSelectFeeds();

    dlg.send(WM_COMMAND, makeWParam(1468, BN_CLICKED), 0);
    settle();
    keepReviewed(dlg.widget(), "designs_page.png");
}

}  // namespace
