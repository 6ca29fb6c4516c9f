#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <algorithm>
#include <string>

#include "app/mainframe.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "store/sysvars.h"

namespace {

// Fonts and pictures need a GUI application object; one per test process.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "design_load_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

const std::string kData = NDX_TEST_DATA;

// A frame with a tuner in use: the designs' live TV lines stay in their menus.
void AddTuner(CMainFrame& f) {
    auto d = std::make_unique<CCaptureDevice>();
    d->m_sDeviceName = "Tuner";
    d->m_bInUse = true;
    f.m_capDevices.Add(std::move(d));
}

// A frame on the fixture install and data folders with its design list read.
struct FixtureFrame : CMainFrame {
    FixtureFrame() {
        AddTuner(*this);
        m_sInstallFolder = kData + "/install";
        m_sDataFolder = kData + "/userdata";
        m_sMainSettingsPath = m_sInstallFolder + "/Nuvadex.xml";
        LoadDesignList();
    }
    std::string Value(std::string_view name) {
        const CAttrVal* nv = FindNamedValue(name);
        return nv ? nv->m_sValue : "<none>";
    }
    size_t LogLines(std::string_view part) const {
        return static_cast<size_t>(std::count_if(m_designLog.begin(), m_designLog.end(),
            [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

TEST(DesignCatalogue, ListsDesignsAndTheDefault) {
    FixtureFrame f;
    ASSERT_EQ(f.m_arDesigns.size(), 3u);
    EXPECT_EQ(f.m_arDesigns[0].m_sName, "Basic");
    EXPECT_EQ(f.m_arDesigns[1].m_sName, "Blue");
    EXPECT_EQ(f.m_arDesigns[2].m_sName, "Broken");
    EXPECT_EQ(f.m_sDefaultDesign, "Basic");
    EXPECT_NE(f.m_arDesigns[0].m_sColors.find("basic/colors/1-normal.xml"), std::string::npos);

    // Without a settings file or designs: the single built-in entry.
    CMainFrame empty;
    empty.m_sInstallFolder = std::string(NDX_TEST_DATA) + "/userdata/nowhere";
    empty.LoadDesignList();
    ASSERT_EQ(empty.m_arDesigns.size(), 1u);
    EXPECT_EQ(empty.m_arDesigns[0].m_sName, "Default");
    EXPECT_TRUE(plat::iendsWith(empty.m_arDesigns[0].m_sPath, "Designs/default.xml"));
    EXPECT_EQ(empty.m_sDefaultDesign, "Default");

    CDesignRecs recs;
    ASSERT_TRUE(recs.LoadDesignsXml(kData + "/userdata/Designs.xml"));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->m_nNumber, 1);
    EXPECT_EQ(recs[0]->m_sPath, "extra.xml");
    EXPECT_FLOAT_EQ(recs[0]->m_fVersion, 2.5f);
    EXPECT_EQ(recs[0]->m_bEnabled, 1);
    EXPECT_EQ(recs[1]->m_bEnabled, 0);
    EXPECT_FALSE(recs.LoadDesignsXml(kData + "/userdata/none.xml"));
    EXPECT_TRUE(recs.empty());
}

TEST(DesignLoading, DefaultDesignInLayers) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("basic", "normal"));
    EXPECT_EQ(f.m_sDesign, "Basic");
    EXPECT_EQ(f.m_sDesignColor, "Normal");
    // The default design chosen itself is registered once; the missing include is left
    // out with a log line.
    EXPECT_EQ(f.m_arDesignFiles.size(), 3u);
    EXPECT_GE(f.LogLines("not-there.xml"), 1u);
    EXPECT_TRUE(plat::iendsWith(f.m_sDesignFolder, "Designs/basic"));
    EXPECT_TRUE(plat::iendsWith(f.m_sDefDesignFolder, "Designs/basic"));

    // A colour of an included colour file does not replace the colour table's.
    EXPECT_EQ(f.Value("textColor"), "255,255,255");
    EXPECT_EQ(f.Value("common"), "1,2,3");
    EXPECT_EQ(f.Value("shade"), "200,100,0");
    EXPECT_EQ(f.Value("early"), "200,100,0");
    EXPECT_EQ(f.Value("late"), "@blueish");  // defined by no file read before
    EXPECT_EQ(f.Value("skipped"), "<none>");  // the "blue" sheet does not apply
    EXPECT_EQ(f.m_sStyleSet, "Default");
    ASSERT_GE(f.m_styleSheets.size(), 2u);
    EXPECT_EQ(f.m_styleSheets[0].first, "Default");
    EXPECT_EQ(f.m_styleSheets[0].second, "The basic look");

    const CSysVar* logo = f.m_SysVars.Find("logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->m_nType, 2);
    const CSysVar* rows = f.m_SysVars.Find("rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->m_nType, 1);

    // Text styles are read after every colour and constant is known.
    _CTextStyle* title = f.FindTextStyle("TITLE");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_pPendingNode, nullptr);
    EXPECT_EQ(title->m_sFont, "Verdana");
    EXPECT_EQ(title->m_nSize, 24);
    EXPECT_EQ(title->m_clrText, plat::rgb(255, 255, 255));
    EXPECT_EQ(title->m_sDesign, "Default");
    ASSERT_EQ(title->m_arrColors.size(), 2u);
    EXPECT_EQ(title->m_arrColors[0], plat::rgb(200, 100, 0));
    _CTextStyle* body = f.FindTextStyle("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_nSize, 16);
    EXPECT_EQ(body->m_bBold, 0);
    EXPECT_EQ(body->m_nAlign, 1);
    EXPECT_EQ(body->m_sFont, "Verdana");  // inherited from "title"

    // A template defined again in a later file replaces the earlier one.
    _CViewPanel* list = f.FindPanelStyle("liststyle");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_sTitle, "basic list again");
    EXPECT_EQ(f.FindPanelStyle("popMenu")->m_sTitle, "basic pop");

    // The views file is read once: each view is listed once.
    EXPECT_EQ(f.m_arViews.size(), 2u);
    _CViewPanel* main = f.FindView("_MAINVIEW_");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->m_sTitle, "Home");
    EXPECT_EQ(main->m_nViewType, 1);
    EXPECT_EQ(main->GetAttr("COLUMNS"), "3");
    EXPECT_EQ(main->m_title.m_nIndex, 2);  // the view's back panel took number 1
    ASSERT_EQ(main->m_title.m_texts.size(), 1u);
    EXPECT_EQ(main->m_title.m_texts[0].m_nSize, 24);  // from the named style
    EXPECT_EQ(main->m_title.m_texts[0].m_sText, "Home");
    // "details3" alone makes four entries; the panel of the same id reads over it.
    ASSERT_EQ(main->m_details.size(), 6u);
    EXPECT_EQ(main->m_details[3].m_sId, "info");
    EXPECT_EQ(main->m_details[3].m_sTitle, "merged");
    EXPECT_EQ(main->m_details[4].m_sId, "side");
    _CViewPanel* music = f.FindView("_music_");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_sTitle, "Music");  // its own attribute over the template's
    ASSERT_EQ(music->m_texts.size(), 1u);
    EXPECT_EQ(music->m_texts[0].m_nSize, 24);  // the template's text
}

TEST(DesignLoading, MainViewPartsMenuAndLayout) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("Basic", "Normal"));
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    // Menu: looks from its button children, lines in order, empty lines dropped.
    const _CMenuStyle& m = main->m_menu;
    EXPECT_EQ(m.m_sMenuTitle, "Main menu");
    EXPECT_EQ(m.m_bHorizontal, 1);
    EXPECT_EQ(m.m_nFillType, 2);
    ASSERT_EQ(m.m_lines.size(), 3u);
    EXPECT_EQ(m.m_lines[0]->m_sFunction, "_music_");
    EXPECT_EQ(m.m_lines[0]->m_nGroup, 1);
    EXPECT_EQ(m.m_lines[0]->m_sOnSet, "run(_home_)");
    ASSERT_EQ(m.m_lines[0]->m_button.m_texts.size(), 1u);
    EXPECT_EQ(m.m_lines[0]->m_button.m_texts[0].m_nSize, 20);
    EXPECT_EQ(m.m_lines[0]->m_selButton.m_texts[0].m_clrText, plat::rgb(200, 100, 0));
    EXPECT_EQ(m.m_lines[1]->m_nGroup, 9);
    auto* sub = std::get_if<std::unique_ptr<_CMenuStyle>>(&m.m_lines[1]->m_pTarget);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ((*sub)->m_sMenuTitle, "More things");
    ASSERT_EQ((*sub)->m_lines.size(), 1u);
    EXPECT_NE(m.m_lines[0]->m_nLineId, m.m_lines[2]->m_nLineId);
    EXPECT_EQ(m.FindLine("tv"), m.m_lines[2].get());

    // Layout cells point at the view's parts; a free element at its button.
    ASSERT_EQ(main->m_design.m_rows.size(), 2u);
    EXPECT_EQ(main->m_design.m_xOff.m_nValue, 4);
    EXPECT_EQ(main->m_design.m_rows[0]->m_cols[0].m_pElement, &main->m_title);
    EXPECT_EQ(main->m_design.m_rows[1]->m_cols[0].m_pElement, &main->m_menu);
    EXPECT_EQ(main->m_design.m_rows[1]->m_cols[1].m_pElement, &main->m_details[5]);
    EXPECT_EQ(main->m_design.m_rows[1]->m_nSpaceType, 4);
    ASSERT_EQ(main->m_viewButtons.size(), 1u);
    ASSERT_EQ(main->m_design.m_elements.size(), 1u);
    EXPECT_EQ(main->m_design.m_elements[0]->m_pElement, &main->m_viewButtons[0]);
    EXPECT_EQ(main->m_viewButtons[0].m_sFunction, "_ok_");
    // The back panel with its fill from a named colour.
    ASSERT_EQ(main->m_backPanels.size(), 1u);
    EXPECT_EQ(main->m_backPanels[0]->m_width.m_sText, "100%");
    EXPECT_EQ(main->m_backPanels[0]->m_nFillType, 0);
    EXPECT_EQ(main->m_backPanels[0]->m_clrStart, plat::rgb(0, 0, 64));
    EXPECT_EQ(main->m_backPanels[0]->m_pWnd, static_cast<plat::Window*>(&f));
}

TEST(DesignLoading, MainScreenLogoAddedOnceWithTheLatestPicture) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("Basic", ""));
    EXPECT_FALSE(f.AddMainScreenLogo());  // no logo picture
    f.m_pLogoImage = std::make_unique<plat::Image>(40, 20);
    ASSERT_TRUE(f.AddMainScreenLogo());
    _CViewPanel* main = f.FindView("_mainview_");
    CBackPanel* logo = nullptr;
    for (auto& b : main->m_backPanels)
        if (b->m_sName == "mainscreenlogo") logo = b.get();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->m_top.m_sText, "3%");
    ASSERT_EQ(logo->m_design.m_rows.size(), 1u);
    logo->m_top.SetText("7%");  // a position given since stays
    const size_t panels = main->m_backPanels.size();
    f.m_pLogoImage = std::make_unique<plat::Image>(60, 20);
    ASSERT_TRUE(f.AddMainScreenLogo());
    EXPECT_EQ(main->m_backPanels.size(), panels);
    EXPECT_EQ(logo->m_top.m_sText, "7%");
    ASSERT_NE(logo->m_images[0].m_pImage.get(), nullptr);
    EXPECT_EQ(logo->m_images[0].m_pImage.get()->width(), 60);
}

TEST(DesignLoading, SecondDesignOverDefault) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("Blue", ""));
    EXPECT_EQ(f.m_sDesign, "Blue");
    EXPECT_EQ(f.m_sDesignColor, "Blue");  // the first set of its folder
    ASSERT_EQ(f.m_arColorTables.size(), 2u);
    EXPECT_EQ(f.Value("textColor"), "0,0,255");
    // Named panel styles: the design's own replaces the default's.
    EXPECT_EQ(f.FindPanelStyle("popmenu")->m_sTitle, "blue pop");
    // Text styles and views: the default design's, read first, are found.
    EXPECT_EQ(f.FindTextStyle("title")->m_nSize, 24);
    EXPECT_EQ(f.FindView("_mainview_")->m_sTitle, "Home");
    ASSERT_NE(f.FindView("_blue_"), nullptr);
    // Its constant refers to a colour only the later file defines: it keeps the text.
    EXPECT_EQ(f.Value("late"), "@blueish");
    EXPECT_EQ(f.Value("blueish"), "0,0,180");
    // A style sheet's colour replaces the one read before; what refers to it keeps the
    // value it took when it was read.
    EXPECT_EQ(f.Value("accent"), "0,90,200");
    EXPECT_EQ(f.Value("shade"), "200,100,0");
    EXPECT_TRUE(plat::iendsWith(f.m_sDesignFolder, "Designs/blue"));
    EXPECT_TRUE(plat::iendsWith(f.m_sDefDesignFolder, "Designs/basic"));

    ASSERT_TRUE(f.LoadDesign("blue", "DYNAMIC"));
    EXPECT_EQ(f.m_sDesignColor, "Dynamic");
    EXPECT_EQ(f.Value("baseColor"), "0,0,200");
}

TEST(DesignLoading, DesignFileOfTheDataFolder) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("EXTRA.XML", ""));
    EXPECT_EQ(f.m_sDesign, "EXTRA.XML");
    EXPECT_NE(f.FindView("_extra_"), nullptr);
    EXPECT_NE(f.FindView("_mainview_"), nullptr);  // the default design's layer
    EXPECT_EQ(f.Value("textColor"), "7,7,7");
}

TEST(DesignLoading, UnknownDesignFallsBackToTheFirst) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("No such design", "Night"));
    EXPECT_EQ(f.m_sDesign, "Basic");
    EXPECT_EQ(f.m_sDesignColor, "Normal");  // the first colour set of the first design
    EXPECT_EQ(f.LogLines("could not be loaded"), 1u);
    EXPECT_NE(f.FindView("_mainview_"), nullptr);
}

TEST(DesignLoading, BrokenDesignLoadsWhatItCanWithOneLinePerFault) {
    FixtureFrame f;
    ASSERT_TRUE(f.LoadDesign("Broken", ""));
    EXPECT_EQ(f.m_sDesign, "Broken");
    EXPECT_EQ(f.LogLines("include cycle"), 1u);
    EXPECT_EQ(f.LogLines("truncated.xml: cannot read"), 1u);
    EXPECT_EQ(f.LogLines("\"12,x\" is not a colour"), 1u);
    EXPECT_EQ(f.LogLines("template \"noSuchTemplate\" not found"), 1u);
    EXPECT_EQ(f.LogLines("names unknown view \"_nosuchview_\""), 1u);
    // Every file of the cycle was read once.
    EXPECT_EQ(f.Value("fromB"), "2,2,2");
    EXPECT_EQ(f.Value("fromC"), "3,3,3");
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->m_sTitle, "Home");  // the default design's, read first
    EXPECT_EQ(f.FindView("_cut_"), nullptr);
    // A layout cell whose panel does not exist shows nothing; the rest of the view stays.
    EXPECT_EQ(f.LogLines("cell \"details9\" has nothing to show"), 1u);
    _CViewPanel* grid = f.FindView("_grid_");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->m_design.m_rows.size(), 1u);
    ASSERT_EQ(grid->m_design.m_rows[0]->m_cols.size(), 2u);
    EXPECT_EQ(grid->m_design.m_rows[0]->m_cols[0].m_pElement, nullptr);
    EXPECT_EQ(grid->m_design.m_rows[0]->m_cols[1].m_pElement, &grid->m_title);

    EXPECT_EQ(f.GetCachedImage("images/missing.png"), nullptr);
    EXPECT_EQ(f.GetCachedImage("images/missing.png"), nullptr);
    EXPECT_EQ(f.LogLines("\"images/missing.png\" not found"), 1u);
    auto dot = f.GetCachedImage("images\\DOT.png");  // the default design's folder
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->width(), 20);
}

TEST(DesignLoading, DeepIncludesStopAtTheLimit) {
    const std::string dir = ndx::test::home() + "/deep-includes";
    ASSERT_TRUE(plat::makeFolders(dir));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(plat::writeFileAtomic(
            dir + plat::strprintf("/f%d.xml", i),
            plat::strprintf("<colors><include file=\"f%d.xml\"/><color name=\"c%d\" value=\"%d,0,0\"/></colors>",
                            i + 1, i, i)));
    CMainFrame f;
    f.ReadDesignFile(dir + "/f0.xml", false);
    EXPECT_NE(f.FindNamedValue("c15"), nullptr);
    EXPECT_EQ(f.FindNamedValue("c16"), nullptr);
    EXPECT_EQ(std::count_if(f.m_designLog.begin(), f.m_designLog.end(),
                            [](const std::string& l) { return l.find("deeper than 16") != std::string::npos; }),
              1);
}

// A data folder of the test's own, with the fixture's installed designs.
std::string FreshDataFolder(const std::string& name) {
    const std::string dir = ndx::test::home() + "/" + name;
    EXPECT_TRUE(plat::makeFolders(dir + "/Designs"));
    for (const char* f : {"Designs.xml", "Designs/extra.xml", "Designs/extra-colors.xml",
                          "Designs/extra-views.xml"})
        EXPECT_TRUE(plat::copyFile(kData + "/userdata/" + f, dir + "/" + f));
    return dir;
}

TEST(CommandMenu, WrittenWhenMissingMergedAndKeptInStep) {
    FixtureFrame f;
    f.m_sDataFolder = FreshDataFolder("commands");
    const std::string path = f.m_sDataFolder + "/Commands.xml";
    ASSERT_TRUE(f.LoadDesign("Basic", ""));
    f.LoadCommandsXml();  // none yet: written from the main view's menu
    ASSERT_TRUE(plat::fileExists(path));
    ASSERT_EQ(f.m_CmdMenu.m_lines.size(), 3u);
    EXPECT_EQ(f.m_CmdMenu.m_lines[0]->m_sText, "Music");

    // The user's own file: one line the design also has, one of its own.
    ASSERT_TRUE(plat::writeFileAtomic(path,
        "<commands><menu><menuline text='Old music' function='_music_' module='Music'/>"
        "<menuline text='Mine' function='_mine_' module='System'/></menu></commands>"));
    f.LoadCommandsXml();
    ASSERT_EQ(f.m_CmdMenu.m_lines.size(), 2u);
    const int musicNumber = f.m_CmdMenu.m_lines[0]->m_nLineId;
    f.MergeDesignMenu();
    ASSERT_EQ(f.m_CmdMenu.m_lines.size(), 4u);
    EXPECT_EQ(f.m_CmdMenu.m_lines[0]->m_sText, "Music");  // the design's look and text
    EXPECT_EQ(f.m_CmdMenu.m_lines[0]->m_nLineId, musicNumber);
    EXPECT_EQ(f.m_CmdMenu.m_lines[1]->m_sText, "Mine");
    EXPECT_EQ(f.m_CmdMenu.m_lines[2]->m_nLineId, 100);   // only the design has them
    EXPECT_EQ(f.m_CmdMenu.m_lines[3]->m_nLineId, 101);
    EXPECT_EQ(f.m_CmdMenu.m_lines[3]->m_sFunction, "_maintvview_");
    const std::string first = *plat::readFile(path);

    // The design and colour switches read the file again and merge: the same file.
    plat::Profile profile("NuvadexTestCommandMenu", "Nuvadex");
    ASSERT_TRUE(f.SelectDesign("Blue", &profile));
    EXPECT_EQ(*plat::readFile(path), first);
    ASSERT_TRUE(f.SelectDesignColor("Blue", &profile));
    EXPECT_EQ(*plat::readFile(path), first);

    // An unreadable file is kept aside, and a new one written from the design.
    ASSERT_TRUE(plat::writeFileAtomic(path, "<commands><menu>"));
    f.LoadCommandsXml();
    size_t kept = 0;
    for (const plat::DirEntry& e : plat::listFolder(f.m_sDataFolder, "Commands.xml.bad-*")) {
        ++kept;
        EXPECT_EQ(*plat::readFile(f.m_sDataFolder + "/" + e.name), "<commands><menu>");
    }
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(f.m_CmdMenu.m_lines.size(), 3u);

    // Without a main view nothing is merged or written.
    CMainFrame bare;
    bare.m_sDataFolder = f.m_sDataFolder;
    plat::removeFile(path);
    bare.MergeDesignMenu();
    bare.LoadCommandsXml();
    EXPECT_FALSE(plat::fileExists(path));
}

TEST(DesignLoading, TheShippedDefaultDesignLoadsCleanly) {
    CMainFrame f;
    AddTuner(f);
    f.m_sInstallFolder = NDX_RESOURCE_DIR;
    f.LoadDesignList();
    ASSERT_EQ(f.m_arDesigns.size(), 1u);
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    EXPECT_TRUE(f.m_designLog.empty()) << f.m_designLog.front();
    EXPECT_EQ(f.m_arColorTables.size(), 4u);
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->m_menu.m_lines.size(), 8u);
    EXPECT_NE(f.FindPanelStyle("popMenu"), nullptr);
    ASSERT_TRUE(f.LoadDesign("Default", "dynamic"));
    EXPECT_TRUE(f.m_designLog.empty());
}

TEST(DesignSwitching, StartUpAndSwitchesStoreTheProfile) {
    plat::Profile profile("NuvadexTestDesignSwitch", "Nuvadex");
    profile.writeString("Settings", "Design", "blue");
    profile.writeString("Settings", "DesignColor", "dynamic");
    FixtureFrame f;
    f.m_sDataFolder = FreshDataFolder("switching");
    ASSERT_TRUE(f.LoadStartupDesign(profile));
    EXPECT_EQ(f.m_sDesign, "Blue");
    EXPECT_EQ(f.m_sDesignColor, "Dynamic");
    EXPECT_EQ(f.m_designRecs.size(), 2u);
    EXPECT_EQ(f.DesignChoices(),
              (std::vector<std::string>{"Basic", "Blue", "Broken", "extra.xml"}));
    ASSERT_TRUE(f.SelectDesign(f.DesignChoices()[3], nullptr));
    EXPECT_EQ(f.m_sDesign, "extra.xml");
    ASSERT_TRUE(f.SelectDesign("Blue", nullptr));

    // Colour set: applied over the named values, stored; an unknown one keeps the set.
    ASSERT_TRUE(f.SelectDesignColor("blue", &profile));
    EXPECT_EQ(f.m_sDesignColor, "Blue");
    EXPECT_EQ(profile.getString("Settings", "DesignColor"), "Blue");
    EXPECT_FALSE(f.SelectDesignColor("Nope", &profile));
    EXPECT_EQ(f.m_sLastMessage, "Error Loading the Selected Design Colors");
    EXPECT_EQ(f.m_sDesignColor, "Blue");
    EXPECT_EQ(profile.getString("Settings", "DesignColor"), "Blue");

    // Refresh: the same set again, nothing stored.
    f.m_arNamedValues.clear();
    ASSERT_TRUE(f.RefreshDesign());
    EXPECT_EQ(f.Value("textColor"), "0,0,255");

    // Design: its first colour set, also when it is the current design again; a failed
    // pick falls back and says so.
    ASSERT_TRUE(f.SelectDesignColor("Dynamic", &profile));
    ASSERT_TRUE(f.SelectDesign("Blue", &profile));
    EXPECT_EQ(f.m_sDesignColor, "Blue");
    ASSERT_TRUE(f.SelectDesign("Basic", &profile));
    EXPECT_EQ(f.m_sDesign, "Basic");
    EXPECT_EQ(f.m_sDesignColor, "Normal");
    EXPECT_EQ(profile.getString("Settings", "Design"), "Basic");
    ASSERT_TRUE(f.SelectDesign("blue", &profile));
    EXPECT_EQ(profile.getString("Settings", "Design"), "Blue");
    f.m_sLastMessage.clear();
    EXPECT_TRUE(f.SelectDesign("gone", &profile));  // the fallback loaded the first design
    EXPECT_EQ(f.m_sDesign, "Basic");

    // Start-up with nothing loadable ends with the message.
    CMainFrame none;
    none.m_sInstallFolder = kData + "/userdata/nowhere";
    none.m_sDataFolder = kData + "/userdata/nowhere";
    plat::Profile empty("NuvadexTestDesignNone", "Nuvadex");
    EXPECT_FALSE(none.LoadStartupDesign(empty));
    EXPECT_EQ(none.m_sLastMessage, "Error Loading Design.\r\nProgram Will Close.");
}

}  // namespace
