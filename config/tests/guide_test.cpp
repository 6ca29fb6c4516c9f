// The built-in guide's configuration and look-ups against the guide plug-in's stand-in,
// the XMLTV source dialog and the TV/Guide page without the services (the page's service
// calls are in guide_service_test.cpp).
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "GuideSource.h"
#include "confguide/EPGConfig.h"
#include "confguide/EPGManager.h"
#include "confguide/GuideSetup.h"
#include "confguide/NDXGuide.h"
#include "confguide/TVCatalogs.h"
#include "confguide/XMLTV.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom.h"
#include "ui_env.h"

using namespace plat;

namespace {

std::string Stage() { return NDX_STAGE_DIR; }

// Base of the fixtures below. It sends dialog answers and message texts through answers, points
// the install folder at the stage and clears stored settings. A derived fixture with its own SetUp
// calls this one first, and its own TearDown calls this one last.
class GuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The canned reply for file dialogs. The XMLTV test expects to see this very path after
        // Browse.
        answers.fileAnswer = std::vector<std::string>{"/opt/xmltv/grab"};
        setAnswerSource(&answers);
        Install(Stage());
        // Each case starts from no guide or shell settings, no start-up shortcuts and an
        // empty guide folder: the cases of a suite share a process, its settings and its
        // data folder.
        P().deleteSection("EPG");
        P().deleteSection("Settings");
        removeTree(autostartFolder());
        removeTree(joinPath(dataFolder(), "Guide"));
        makeFolders(joinPath(dataFolder(), "Guide"));
    }
    // answers is a member, so the pointer to it has to be withdrawn before the fixture is
    // destroyed.
    void TearDown() override { setAnswerSource(nullptr); }
    // The suite's program file in dir (its folder is the install folder).
    static void Install(const std::string& dir) {
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", joinPath(dir, "Nuvadex"));
    }
    // Moves the install folder to a directory without plug-ins or tables and returns its path. The
    // change lasts until the next SetUp calls Install(Stage()), so a test may leave it in place.
    static std::string EmptyInstall() {
        const std::string dir = joinPath(ndx::test::home(), "empty-install");
        makeFolders(dir);
        Install(dir);
        return dir;
    }
    Profile& P() { return appProfile(); }
    conftest::Answers answers;
};

// --- the model and its file ------------------------------------------------------------------------

TEST_F(GuideTest, ConfigFileRoundTripAndTheServiceReadsIt) {
    const std::string path = CEPGConfig::DefaultPath();
    CEPGConfig empty;
    // An ampersand must be escaped inside an XML attribute. Reading p&1 back through the parser
    // below shows that Save does so.
    empty.m_sProviderID = "p&1";
    ASSERT_TRUE(empty.Save(path));
    xml::Document doc;
    ASSERT_TRUE(doc.load(path));
    // Both container elements are written even when the model has no entries, and the chosen
    // provider is kept as an attribute of channels, not of providers.
    EXPECT_TRUE(doc.documentElement().firstChildElement("providers"));
    EXPECT_EQ(doc.documentElement().firstChildElement("channels").attributeOr("provider"), "p&1");

    CEPGConfig cfg;
    // The blanks belong to the value: neither Save, Load nor the service's reader may trim them.
    cfg.m_sZipCode = " 12345 ";
    cfg.m_sProviderID = "12345-cable";
    cfg.m_arProviders = {{"12345-cable", "Cable <one>"}, {"12345-air", "Air \"two\""}};
    // The entries strain the format on purpose: a UTF-8 letter, an ampersand and a negative
    // channel number here, angle brackets and quotes in the provider names above.
    cfg.m_arChannels = {{"a", "Ch\xC3\xA9 A", 2, true}, {"b", "B & b", -7, false}, {"c", "C", 11, true}};
    ASSERT_TRUE(cfg.Save(path));
    CEPGConfig back;
    back.m_arChannels.push_back({});  // Load empties first
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.m_sZipCode, cfg.m_sZipCode);
    EXPECT_EQ(back.m_sProviderID, cfg.m_sProviderID);
    EXPECT_EQ(back.m_arProviders, cfg.m_arProviders);
    EXPECT_EQ(back.m_arChannels, cfg.m_arChannels);

    // The guide service takes exactly the selected channels.
    CGuideSourceConfig service;
    ASSERT_TRUE(ReadGuideSourceConfig(path, service));
    EXPECT_EQ(service.sZip, " 12345 ");
    EXPECT_EQ(service.sProvider, "12345-cable");
    // Of the three channels a and c are selected and b is dropped, so index 1 is c with number 11.
    ASSERT_EQ(service.aSelChannels.size(), 2u);
    EXPECT_EQ(service.aSelChannels[0].sId, "a");
    EXPECT_EQ(service.aSelChannels[1].nChannel, 11);

    // Missing attributes; selected only for 1; an unparsable file loads empty.
    writeFileAtomic(path, "<epgconfig><providers><provider/></providers><channels><channel id=\"x\" selected=\"2\"/>"
                          "</channels></epgconfig>");
    ASSERT_TRUE(back.Load(path));
    ASSERT_EQ(back.m_arChannels.size(), 1u);
    EXPECT_EQ(back.m_arChannels[0], (CNDXTVChannel{"x", "", 0, false}));
    // A provider element without attributes still makes an entry, with both texts empty, instead
    // of being skipped.
    EXPECT_EQ(back.m_arProviders[0], (CNDXTVProvider{"", ""}));
    writeFileAtomic(path, "<epgconfig><providers");
    EXPECT_FALSE(back.Load(path));
    // The model held a provider and a channel from the load before. A failed Load must not leave
    // them behind, or a caller could go on with stale data.
    EXPECT_TRUE(back.m_arProviders.empty() && back.m_arChannels.empty() && back.m_sZipCode.empty());
}

TEST_F(GuideTest, PluginLookupsCountProtocolAndPlaces) {
    CEPGPluginLib lib;
    ASSERT_TRUE(lib.IsLoaded());
    // The entry put in beforehand makes the appending visible: 1 kept plus 3 found gives 4, with
    // the plug-in's providers at positions 1 to 3.
    std::vector<CNDXTVProvider> providers = {{"kept", "kept"}};
    lib.GetProviders("98765", providers);  // appends
    ASSERT_EQ(providers.size(), 4u);
    EXPECT_EQ(providers[1], (CNDXTVProvider{"98765-cable", "Cable (98765)"}));
    EXPECT_EQ(providers[3].m_sID, "98765-none");
    std::vector<CNDXTVProvider> none;
    lib.GetProviders("01234", none);
    EXPECT_TRUE(none.empty());
    std::vector<CNDXTVChannel> channels;
    lib.GetChannels("98765-air", channels);
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0], (CNDXTVChannel{"98765-air.2", "Channel 2 \xC3\xA9", 2, false}));
    // A name longer than the record is cut on a character boundary.
    EXPECT_EQ(channels[3].m_sName.size(), 253u);
    // The euro sign takes three bytes in UTF-8. The last whole one fills bytes 250 to 252, so the
    // name ends at 253 bytes and not with part of a character.
    EXPECT_EQ(channels[3].m_sName.substr(250), "\xE2\x82\xAC");
    channels.clear();
    lib.GetChannels("98765-none", channels);
    EXPECT_TRUE(channels.empty());

    // The data folder's copy comes first; with none in either folder nothing is found.
    const std::string own = joinPath(dataFolder(), "Plugins/epg/NDXEPG.so");
    // The plug-in is copied into the data folder and the install folder is then switched to an
    // empty one, so the copy is the one place left from which the next object can load it.
    makeFolders(parentPath(own));
    ASSERT_TRUE(copyFile(joinPath(Stage(), "Plugins/epg/NDXEPG.so"), own));
    EmptyInstall();
    {
        CEPGPluginLib fromData;
        EXPECT_TRUE(fromData.IsLoaded());
    }
    // The inner object has gone with its block and lib is released here, before the copied file is
    // removed. After that neither folder holds a plug-in.
    lib.Free();
    removeFile(own);
    CEPGPluginLib missing;
    EXPECT_FALSE(missing.IsLoaded());
    // A look-up without a loaded plug-in is allowed and leaves the vector as it was, so callers
    // need not test IsLoaded first.
    missing.GetProviders("98765", none);
    EXPECT_TRUE(none.empty());
}

// --- the guide dialog -------------------------------------------------------------------------------

class GuideDialog : public GuideTest {
protected:
    // A second call opens a new dialog from the stored settings, which is how the tests check what
    // OK has saved. The new object is constructed before the old one is destroyed, because the
    // assignment comes last.
    void Open() {
        dlg = std::make_unique<CNDXGuide>();
        ASSERT_TRUE(dlg->createModeless(kNoWindow));
    }
    // Looks the control up in the current dialog at each call. Open must have run before, and a
    // reference kept from an earlier dialog would dangle after the next Open.
    ListView& L() { return *dlg->controlAs<ListView>(CNDXGuide::IDC_CHANNELS); }
    ComboBox& Providers() { return *dlg->controlAs<ComboBox>(CNDXGuide::IDC_PROVIDERS); }
    std::unique_ptr<CNDXGuide> dlg;
};

TEST_F(GuideDialog, LookupsSelectionAndOk) {
    Open();
    // These are the values of an empty profile: 4 days in a box that cannot be edited, and no
    // channel look-up until a provider is there to ask for.
    EXPECT_EQ(dlg->getDlgItemText(CNDXGuide::IDC_DAYS), "4");
    EXPECT_FALSE(dlg->control(CNDXGuide::IDC_DAYS)->isEnabled());
    EXPECT_FALSE(dlg->control(CNDXGuide::IDC_GET_CHANNELS)->isEnabled());
    EXPECT_EQ(L().columnCount(), 2);
    dlg->OnGetProviders();
    EXPECT_EQ(answers.texts.back(), CNDXGuide::kNoZip);

    // The look-up trims what was typed, so the model gets 98765. OK works differently and stores
    // the text with its blanks, as checked further down.
    dlg->setDlgItemText(CNDXGuide::IDC_ZIP, "  98765 ");
    dlg->OnGetProviders();
    ASSERT_EQ(Providers().getCount(), 3);
    EXPECT_EQ(Providers().getCurSel(), 0);
    EXPECT_EQ(dlg->m_config.m_sZipCode, "98765");
    EXPECT_TRUE(dlg->control(CNDXGuide::IDC_GET_CHANNELS)->isEnabled());
    Providers().setCurSel(2);  // a provider without channels: nothing changes
    answers.texts.clear();
    dlg->OnGetChannels();
    EXPECT_EQ(answers.texts, std::vector<std::string>{CNDXGuide::kNoChannels});
    // Position 1 is 98765-air with its four channels. The look-up test above gets its first
    // channel unselected, yet each row here must start ticked, so the ticks come from the dialog.
    // Column 0 shows the number, column 1 the name.
    Providers().setCurSel(1);
    dlg->OnGetChannels();
    ASSERT_EQ(L().getItemCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(L().getCheck(i));
    EXPECT_EQ(L().getItemText(2, 0), "7");
    EXPECT_EQ(dlg->m_config.m_sProviderID, "98765-air");

    // A second zip code: new providers, the channel rows stay.
    dlg->setDlgItemText(CNDXGuide::IDC_ZIP, "55555");
    dlg->OnGetProviders();
    EXPECT_EQ(Providers().getLBText(0), "Cable (55555)");
    EXPECT_EQ(L().getItemCount(), 4);
    EXPECT_EQ(L().getItemText(0, 1), "Channel 2 \xC3\xA9");

    // Three highlighted rows follow the check of one of them.
    for (int i : {0, 1, 3}) L().setItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    // Rows 0, 1 and 3 are highlighted, so clearing row 1 clears 0 and 3 with it. Row 2 is not
    // highlighted and keeps its tick.
    L().setCheck(1, false);
    EXPECT_FALSE(L().getCheck(0));
    EXPECT_FALSE(L().getCheck(3));
    EXPECT_TRUE(L().getCheck(2));

    // All cleared: OK keeps the dialog open.
    dlg->SetAll(false);
    answers.texts.clear();
    dlg->OnOK();
    EXPECT_EQ(answers.texts, std::vector<std::string>{CNDXGuide::kNoneSelected});
    // The refusal must come before anything is saved, so no configuration file may exist yet.
    EXPECT_FALSE(fileExists(CEPGConfig::DefaultPath()));
    dlg->SetAll(true);
    // With the highlights gone, a changed tick stays with its own row, and the next line clears
    // row 2 alone.
    for (int i : {0, 1, 3}) L().setItemState(i, 0, LVIS_SELECTED);
    L().setCheck(2, false);
    // The box now lists the providers of 55555, so position 1 is 55555-air, while the channel rows
    // still stem from 98765-air. OK saves the two together as they stand.
    Providers().setCurSel(1);
    dlg->setDlgItemText(CNDXGuide::IDC_ZIP, "  55555 ");
    // A differing number is planted so that the 4 found after OK can come from nowhere but the
    // dialog.
    P().writeInt("EPG", "DownloadDays", 9);
    answers.texts.clear();
    dlg->OnOK();
    EXPECT_EQ(answers.texts, std::vector<std::string>{});
    CEPGConfig saved;
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.m_sZipCode, "  55555 ");  // as typed
    EXPECT_EQ(saved.m_sProviderID, "55555-air");
    ASSERT_EQ(saved.m_arChannels.size(), 4u);
    EXPECT_FALSE(saved.m_arChannels[2].m_bSelected);
    EXPECT_TRUE(saved.m_arChannels[3].m_bSelected);
    EXPECT_EQ(P().getInt("EPG", "DownloadDays", 0), 4);

    // Opened again: the saved model, its provider selected.
    Open();
    // The blanks survive the round trip through the file, and provider 55555-air is found again at
    // position 1 without a new look-up.
    EXPECT_EQ(dlg->getDlgItemText(CNDXGuide::IDC_ZIP), "  55555 ");
    EXPECT_EQ(Providers().getCurSel(), 1);
    EXPECT_FALSE(L().getCheck(2));
    EXPECT_TRUE(dlg->control(CNDXGuide::IDC_GET_CHANNELS)->isEnabled());
}

TEST_F(GuideDialog, NoPluginAndNoProvider) {
    EmptyInstall();
    Open();
    dlg->setDlgItemText(CNDXGuide::IDC_ZIP, "98765");
    dlg->OnGetProviders();
    // A missing plug-in has no message of its own: the user sees the same text as for a zip code
    // without providers.
    EXPECT_EQ(answers.texts, std::vector<std::string>{CNDXGuide::kNoProviders});
    EXPECT_EQ(Providers().getCount(), 0);
    // A model with channels but no provider to choose.
    CEPGConfig cfg;
    // One selected channel rules out the message about an empty selection, so the refusal below
    // must be due to the missing provider.
    cfg.m_arChannels = {{"a", "A", 1, true}};
    ASSERT_TRUE(cfg.Save());
    Open();
    answers.texts.clear();
    dlg->OnOK();
    EXPECT_EQ(answers.texts, std::vector<std::string>{CNDXGuide::kNoProvider});
}

// --- the XMLTV dialog -------------------------------------------------------------------------------

TEST_F(GuideTest, XmltvDefaultsWithoutTheGrabberFile) {
    // The empty folder has no country table to read, so the 11 entries expected below are the
    // dialog's own.
    const std::string inst = EmptyInstall();
    CXMLTV dlg;
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    auto* country = dlg.controlAs<ComboBox>(CXMLTV::IDC_COUNTRY);
    EXPECT_EQ(country->getCount(), 11);
    EXPECT_EQ(country->getLBText(country->getCurSel()), "US & Canada");
    EXPECT_EQ(country->getLBText(10), "Spain");
    EXPECT_EQ(dlg.getDlgItemText(CXMLTV::IDC_DAYS), "4");
    EXPECT_EQ(dlg.getDlgItemText(CXMLTV::IDC_PARAMS), "[config] --days [days] > [EPG_file]");
    auto* prio = dlg.controlAs<ComboBox>(CXMLTV::IDC_PRIORITY);
    EXPECT_EQ(prio->getLBText(prio->getCurSel()), "Below Normal");
    EXPECT_EQ(prio->getLBText(1), "Above High");
    EXPECT_EQ(dlg.isDlgButtonChecked(CXMLTV::IDC_RUN_SCRIPT), BST_UNCHECKED);
    EXPECT_FALSE(dlg.control(CXMLTV::IDC_SCRIPT)->isEnabled());
    EXPECT_EQ(dlg.getDlgItemText(CXMLTV::IDC_IMPORT), joinPath(inst, "Plugins/epg/XMLTV2NDX.so"));

    // The placeholder menu inserts at the caret; dismissing it inserts nothing.
    auto* params = dlg.controlAs<Edit>(CXMLTV::IDC_PARAMS);
    params->setText("[config] --days ");
    // The text is 16 characters long: 8 for [config], a blank, 6 for --days and a blank. Position
    // 16 is therefore its end, and the placeholder lands behind the last blank.
    params->setSel(16, 16);
    answers.menuChoice = CXMLTV::ID_DAYS;
    dlg.OnParamsMenu();
    EXPECT_EQ(params->text(), "[config] --days [days]");
    ASSERT_EQ(answers.menuRequests.size(), 1u);
    EXPECT_EQ(answers.menuRequests[0].items.size(), 3u);
    EXPECT_EQ(answers.menuRequests[0].items[2].text, "EPG File");
    // A choice of 0 stands for a menu closed without picking an item.
    answers.menuChoice = 0;
    dlg.OnParamsMenu();
    EXPECT_EQ(params->text(), "[config] --days [days]");

    // Script unticked: OK stores no script although the edit shows one.
    dlg.controlAs<Button>(CXMLTV::IDC_RUN_SCRIPT)->click();
    EXPECT_TRUE(dlg.control(CXMLTV::IDC_SCRIPT)->isEnabled());
    // The edit is emptied first, so that what the menu inserts is the whole text. The script menu
    // uses a placeholder form of its own, [%2%], unlike the bracketed words of the parameters.
    dlg.setDlgItemText(CXMLTV::IDC_SCRIPT, "");
    dlg.controlAs<Edit>(CXMLTV::IDC_SCRIPT)->setSel(0, 0);
    answers.menuChoice = CXMLTV::ID_DEST_FILE;
    dlg.OnScriptMenu();
    EXPECT_EQ(dlg.getDlgItemText(CXMLTV::IDC_SCRIPT), "[%2%]");
    // The second click unticks the box again while the edit still shows [%2%], which sets up the
    // empty ScriptPath expected after OK.
    dlg.controlAs<Button>(CXMLTV::IDC_RUN_SCRIPT)->click();
    dlg.OnBrowse(CXMLTV::IDC_BROWSE_APP);
    ASSERT_EQ(answers.fileRequests.size(), 1u);
    EXPECT_EQ(answers.fileRequests[0].title, "EPG Download Program");
    EXPECT_EQ(dlg.getDlgItemText(CXMLTV::IDC_APP), "/opt/xmltv/grab");
    // Position 3 is stored as Country and also decides the grabber name, tv_grab_fi, that goes
    // into ConfigName.
    country->setCurSel(3);
    // Text that is not a number does not stop OK: it is stored as 0 days.
    dlg.setDlgItemText(CXMLTV::IDC_DAYS, "many");
    dlg.OnOK();
    EXPECT_EQ(P().getInt("EPG", "Country", -1), 3);
    EXPECT_EQ(P().getString("EPG", "ConfigName"), "tv_grab_fi");
    // The priority was not touched, so 3 is what the preset Below Normal is stored as.
    EXPECT_EQ(P().getInt("EPG", "Priority", -1), 3);
    EXPECT_EQ(P().getInt("EPG", "DownloadDays", -1), 0);
    EXPECT_EQ(P().getString("EPG", "EPGApp"), "/opt/xmltv/grab");
    EXPECT_EQ(P().getInt("EPG", "RunScript", -1), 0);
    EXPECT_TRUE(P().hasEntry("EPG", "ScriptPath"));
    // hasEntry and the default x together tell an entry stored as empty from one that was not
    // written.
    EXPECT_EQ(P().getString("EPG", "ScriptPath", "x"), "");
    EXPECT_EQ(P().getString("EPG", "EPGAppParams"), "[config] --days [days]");
}

TEST_F(GuideTest, XmltvCountryFromTheParametersAndTheShippedTable) {
    // The country is found from the grabber name at the start of the parameters. The second text
    // shows that leading blanks and upper case do not matter.
    for (const char* params : {"tv_grab_uk --days 3", "  TV_GRAB_UK  --x"}) {
        SCOPED_TRACE(params);
        P().writeString("EPG", "EPGAppParams", params);
        CXMLTV dlg;
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        auto* country = dlg.controlAs<ComboBox>(CXMLTV::IDC_COUNTRY);
        EXPECT_EQ(country->getCount(), 11);  // the shipped xmltvconfig.xml
        EXPECT_EQ(country->getLBText(country->getCurSel()), "United Kingdom");
        // The name stays part of the parameters: apart from the outer blanks, the text is shown as
        // stored, in its own case.
        EXPECT_EQ(dlg.getDlgItemText(CXMLTV::IDC_PARAMS), trim(params));
    }
    // A stored country beyond the list selects none, and OK leaves it as stored.
    P().writeInt("EPG", "Country", 40);
    P().writeString("EPG", "ConfigName", "mine");
    CXMLTV dlg;
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    // The parameters still name the United Kingdom's grabber from the loop above. Getting -1 here
    // shows that a stored Country takes precedence over them, even when it fits no row.
    EXPECT_EQ(dlg.controlAs<ComboBox>(CXMLTV::IDC_COUNTRY)->getCurSel(), -1);
    dlg.OnOK();
    EXPECT_EQ(P().getInt("EPG", "Country", -1), 40);
    EXPECT_EQ(P().getString("EPG", "ConfigName"), "mine");
}

// --- the Recorded TV catalogue chooser --------------------------------------------------------------

TEST_F(GuideTest, RecordedTVCatalogChooser) {
    // Three of the four catalogues have module 3 and become rows in file order: News, Films, Kids.
    // Music has module 1 and is left out.
    writeFileAtomic(joinPath(dataFolder(), "Catalogs.xml"),
                    "<catalogs><catalog module=\"3\" name=\"News\" path=\"/n\"/><catalog module=\"1\" name=\"Music\"/>"
                    "<catalog module=\"3\" name=\"Films\" path=\"/f\"/><catalog module=\"3\" name=\"Kids\"/></catalogs>");
    CTVCatalogs dlg;
    // The names are given in another order than the rows, and ticks are set by name: Kids is row
    // 2, News row 0.
    dlg.m_sText = "Kids;News";
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    auto* list = dlg.controlAs<ListView>(CTVCatalogs::IDC_LIST);
    ASSERT_EQ(list->getItemCount(), 3);
    EXPECT_TRUE(list->getCheck(0));
    EXPECT_FALSE(list->getCheck(1));
    EXPECT_TRUE(list->getCheck(2));
    list->setCheck(1, true);
    list->setCheck(2, false);
    dlg.OnOK();
    // The text is rebuilt from the ticked rows from top to bottom, so News comes before Films
    // whatever order the old text had.
    EXPECT_EQ(dlg.m_sText, "News;Films");

    std::vector<std::pair<std::string, std::string>> cats;
    LoadTVCatalogList(cats);
    EXPECT_EQ(cats.size(), 3u);
    // Without this value the loader reports the missing settings and adds nothing, although
    // Catalogs.xml is still there. The key itself exists because SetUp has written to it.
    RegKey::open(Hive::CurrentUser, "Software\\Nuvadex")->deleteValue("Installation");
    cats.clear();
    LoadTVCatalogList(cats);
    EXPECT_TRUE(cats.empty());
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Cannot find Nuvadex settings."});
}

// --- the TV/Guide page --------------------------------------------------------------------------------

class GuidePage : public GuideTest {
protected:
    // The base runs first, because a page opened later reads the settings that it clears.
    void SetUp() override {
        GuideTest::SetUp();
        host = std::make_unique<Dialog>([] {
            DialogTemplate t;
            t.caption = "Nuvadex Configuration";
            t.cx = 525;
            t.cy = 333;
            return t;
        }());
        ASSERT_TRUE(host->createModeless(kNoWindow));
    }
    // Undone in reverse: the page before the host whose handle it was given, and the base last, so
    // answers stays in place while both windows close.
    void TearDown() override {
        page.reset();
        host.reset();
        GuideTest::TearDown();
    }
    // Each call builds a new page on the same host. Settings written to the profile before the
    // call therefore show up in its controls, which is how the tests look at stored values.
    CEPGManager& Open() {
        page = std::make_unique<CEPGManager>(host->handle());
        EXPECT_TRUE(page->CreatePage());
        page->m_nSettleMs = 0;
        return *page;
    }
    std::string Text(int id) { return page->getDlgItemText(id); }
    bool Checked(int id) { return page->isDlgButtonChecked(id) == BST_CHECKED; }
    // The date as yyyymmdd, the given number of days from today. A day past the end of the month
    // is carried over by the two conversions: 30 January plus 4 is passed as day 34 and comes back
    // as 3 February. Noon is used so that an hour gained or lost at a clock change cannot move the
    // date.
    static std::string DatePlus(int days) {
        const LocalTime t = toLocal(now());
        const LocalTime d = toLocal(fromLocal(makeTime(t.year, t.month, t.day + days, 12)));
        return strprintf("%04d%02d%02d", d.year, d.month, d.day);
    }
    std::unique_ptr<Dialog> host;
    std::unique_ptr<CEPGManager> page;
};

TEST_F(GuidePage, EmptyProfileShowsDefaultsAndApplyStoresToday) {
    Open();
    auto* source = page->controlAs<ComboBox>(CEPGManager::IDC_SOURCE);
    EXPECT_EQ(source->getLBText(source->getCurSel()), "Built-In for USA/Canada");
    EXPECT_EQ(Text(CEPGManager::IDC_XML), joinPath(dataFolder(), "Guide/epg.xml"));
    EXPECT_EQ(Text(CEPGManager::IDC_PATH), joinPath(dataFolder(), "Recorded TV"));
    // The default recording folder must exist on disk once the page is open, not just appear as
    // text.
    EXPECT_TRUE(folderExists(joinPath(dataFolder(), "Recorded TV")));
    EXPECT_TRUE(Checked(CEPGManager::IDC_USE_PATH));
    EXPECT_FALSE(page->control(CEPGManager::IDC_CATS)->isEnabled());
    EXPECT_EQ(Text(CEPGManager::IDC_RUN_DAYS), "4");
    const LocalTime at = page->controlAs<DateTimePicker>(CEPGManager::IDC_RUN_TIME)->getTime();
    EXPECT_EQ(at.hour, 4);
    EXPECT_EQ(at.minute, 0);
    EXPECT_TRUE(Checked(CEPGManager::IDC_WAKE));
    EXPECT_FALSE(Checked(CEPGManager::IDC_CONVERT_ONLY));
    EXPECT_TRUE(Checked(CEPGManager::IDC_SCHEDULE));
    EXPECT_TRUE(Checked(CEPGManager::IDC_AUTOSTART_REC));
    EXPECT_TRUE(Checked(CEPGManager::IDC_DONT_SHOW_PAST));
    EXPECT_FALSE(Checked(CEPGManager::IDC_AUTOSTART_TV));
    // The schedule box is ticked by default, but no run date is stored yet, and the status goes by
    // the date.
    EXPECT_EQ(Text(CEPGManager::IDC_STATUS), "Not Active");

    page->OnApply();
    // With no date stored, the first Apply takes today, whatever the time of day.
    EXPECT_EQ(P().getString("EPG", "NextRunDate"), DatePlus(0));
    EXPECT_EQ(P().getInt("EPG", "Type", 0), 3);
    EXPECT_EQ(P().getString("EPG", "RunTime"), "04:00");
    EXPECT_EQ(P().getInt("EPG", "RunDays", 0), 4);
    EXPECT_EQ(P().getInt("Settings", "AutoStartEPG", -1), 1);
    EXPECT_EQ(P().getInt("Settings", "TVInBackground", -1), 0);
    EXPECT_EQ(P().getString("Settings", "DefRecordingCats", "x"), "");
    // No ZTVEpg window: the service is not running.
    EXPECT_EQ(Text(CEPGManager::IDC_STATUS),
              "Next download at " + DatePlus(0).substr(4, 2) + "/" + DatePlus(0).substr(6, 2) + "/" + DatePlus(0).substr(0, 4) +
                  " 04:00 (Not Running)");
    // A second Apply moves the stored date on by the run-every days.
    page->OnApply();
    EXPECT_EQ(P().getString("EPG", "NextRunDate"), DatePlus(4));
}

TEST_F(GuidePage, RunEveryRulesAndTheDaysTheSourceDownloads) {
    struct Case {
        const char* text;
        int stored;
    };
    // The limits 1 and 14 are stored as typed, while their neighbours 0 and 15 and the text abc
    // turn into 4. No DownloadDays is stored during this loop, so the second limit, tested below,
    // does not come into play.
    for (const Case& c : {Case{"0", 4}, Case{"15", 4}, Case{"abc", 4}, Case{"14", 14}, Case{"1", 1}}) {
        SCOPED_TRACE(c.text);
        Open();
        page->setDlgItemText(CEPGManager::IDC_RUN_DAYS, c.text);
        page->OnApply();
        EXPECT_EQ(P().getInt("EPG", "RunDays", 0), c.stored);
    }
    // DownloadDays 3: 5 is refused with the message, Type and EPGXml are stored all the same.
    P().writeInt("EPG", "DownloadDays", 3);
    // The 2 is a marker: if it is still stored after the refused 5, Apply has left RunDays alone.
    P().writeInt("EPG", "RunDays", 2);
    P().writeInt("EPG", "Type", 2);  // shows XMLTV
    Open();
    auto* source = page->controlAs<ComboBox>(CEPGManager::IDC_SOURCE);
    EXPECT_EQ(source->getLBText(source->getCurSel()), "XMLTV");
    page->setDlgItemText(CEPGManager::IDC_RUN_DAYS, "5");
    page->setDlgItemText(CEPGManager::IDC_XML, "  /srv/guide/g.xml ");
    answers.texts.clear();
    page->OnApply();
    EXPECT_EQ(answers.texts,
              std::vector<std::string>{"'Run every days' needs to be less or equal to number of days to download (3)."});
    // Type 2 went in and 1 comes out. The page shows either as XMLTV but writes 1.
    EXPECT_EQ(P().getInt("EPG", "Type", 0), 1);
    EXPECT_EQ(P().getString("EPG", "EPGXml"), "/srv/guide/g.xml");
    EXPECT_EQ(P().getInt("EPG", "RunDays", 0), 2);
    // The page opens with the smaller of the two; Configure brings it down too.
    P().writeInt("EPG", "RunDays", 9);
    // RunDays is 9 and DownloadDays 3, so the page opens with 3.
    Open();
    EXPECT_EQ(Text(CEPGManager::IDC_RUN_DAYS), "3");
    page->setDlgItemText(CEPGManager::IDC_RUN_DAYS, "8");
    int opened = 0;
    // Takes the place of the source's own dialog and changes DownloadDays from 3 to 6, as a user
    // could there. The page passes the type it would store, 1 for XMLTV.
    page->m_fnConfigureDialog = [&](int type) {
        EXPECT_EQ(type, 1);
        ++opened;
        P().writeInt("EPG", "DownloadDays", 6);
    };
    page->OnConfigure();
    EXPECT_EQ(opened, 1);
    // The box held 8 and the new limit is 6, so it comes down to 6. A smaller number of days would
    // have been within the limit.
    EXPECT_EQ(Text(CEPGManager::IDC_RUN_DAYS), "6");
}

TEST_F(GuidePage, ScheduleBoxStatusAndRunTime) {
    P().writeString("EPG", "NextRunDate", "20270305");
    P().writeString("EPG", "RunTime", "25:10");  // no such hour: the picker shows 04:00
    Open();
    EXPECT_TRUE(Checked(CEPGManager::IDC_SCHEDULE));
    const LocalTime at = page->controlAs<DateTimePicker>(CEPGManager::IDC_RUN_TIME)->getTime();
    EXPECT_EQ(at.hour, 4);
    EXPECT_EQ(at.minute, 0);
    // The stored 20270305 is shown as month, day and year. The time is the stored text, 25:10,
    // even though the picker beside it has fallen back to 04:00.
    EXPECT_EQ(Text(CEPGManager::IDC_STATUS), "Next download at 03/05/2027 25:10 (Not Running)");
    // A window titled ZTVEpg tells that the service runs.
    {
        // A bare window is enough, since its title is what the page looks for. It goes away with
        // the block, so the later checks run without a service again.
        Window svc;
        CreateParams cp;
        cp.title = "ZTVEpg";
        ASSERT_TRUE(svc.create(cp));
        page->RefreshStatus(false);
        EXPECT_EQ(Text(CEPGManager::IDC_STATUS), "Next download at 03/05/2027 25:10");
    }
    // Clearing the box disables the schedule's controls and Download, and Apply stores "".
    page->controlAs<Button>(CEPGManager::IDC_SCHEDULE)->click();
    EXPECT_FALSE(page->control(CEPGManager::IDC_DOWNLOAD)->isEnabled());
    EXPECT_FALSE(page->control(CEPGManager::IDC_RUN_DAYS)->isEnabled());
    EXPECT_EQ(Text(CEPGManager::IDC_STATUS), "Not Active");
    page->OnApply();
    EXPECT_TRUE(P().hasEntry("EPG", "NextRunDate"));
    EXPECT_EQ(P().getString("EPG", "NextRunDate", "x"), "");
    // Apply writes the picker's time even with the schedule off, which replaces the unusable
    // 25:10.
    EXPECT_EQ(P().getString("EPG", "RunTime"), "04:00");
    EXPECT_EQ(Text(CEPGManager::IDC_STATUS), "Not Active");
    Open();
    // Three states of NextRunDate are told apart: an absent entry ticks the box, as in the empty
    // profile; an empty one, stored by the Apply above, leaves it clear; and 0, tried next, ticks
    // it without counting as a date.
    EXPECT_FALSE(Checked(CEPGManager::IDC_SCHEDULE));
    EXPECT_FALSE(page->control(CEPGManager::IDC_DOWNLOAD)->isEnabled());
    // A stored "0" is no date.
    P().writeString("EPG", "NextRunDate", "0");
    Open();
    EXPECT_TRUE(Checked(CEPGManager::IDC_SCHEDULE));
    EXPECT_EQ(Text(CEPGManager::IDC_STATUS), "Not Active");
}

TEST_F(GuidePage, DownloadChecksAndTheGuideFileBackup) {
    Open();
    // The checks come one at a time: the guide file's name first, then what the chosen source
    // needs. Each step below mends one cause to reach the next message.
    page->setDlgItemText(CEPGManager::IDC_XML, "  ");
    page->OnDownloadNow();
    EXPECT_EQ(answers.texts.back(), CEPGManager::kNoXmlFile);
    const std::string guide = joinPath(dataFolder(), "Guide/epg.xml");
    page->setDlgItemText(CEPGManager::IDC_XML, guide);
    page->OnDownloadNow();  // built-in guide without configuration
    EXPECT_EQ(answers.texts.back(), CEPGManager::kNotConfigured);
    // Position 1 is XMLTV. It needs no built-in configuration but asks for a download program, and
    // none is stored yet.
    page->controlAs<ComboBox>(CEPGManager::IDC_SOURCE)->setCurSel(1);
    page->OnDownloadNow();
    EXPECT_EQ(answers.texts.back(), CEPGManager::kNoXmltvApp);

    // The backup: epg.xml becomes epg.bak (an older one replaced); no service here, so
    // no message follows.
    writeFileAtomic(guide, "new guide");
    writeFileAtomic(joinPath(dataFolder(), "Guide/epg.bak"), "old backup");
    // Any program path gets past the check that failed above, so this call goes on to the backup.
    P().writeString("EPG", "EPGApp", "/bin/true");
    answers.texts.clear();
    page->OnDownloadNow();
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_FALSE(fileExists(guide));
    EXPECT_EQ(readFile(joinPath(dataFolder(), "Guide/epg.bak")).value_or(""), "new guide");
    // A file name without "." is neither copied nor deleted, in a folder with one in its
    // name too (nothing is written beside that folder).
    for (const char* folder : {"Guide", "Guide/My.Guides"}) {
        SCOPED_TRACE(folder);
        makeFolders(joinPath(dataFolder(), folder));
        const std::string bare = joinPath(joinPath(dataFolder(), folder), "guide");
        writeFileAtomic(bare, "x");
        guidesetup::BackupGuideFile(bare);
        EXPECT_TRUE(fileExists(bare));
        // In Guide/My.Guides/guide the last dot belongs to the folder. Cutting the whole path at
        // that dot would produce Guide/My.bak, so the search for an extension must stay within the
        // file name.
        EXPECT_FALSE(fileExists(joinPath(dataFolder(), "Guide/My.bak")));
    }
    // A backup that cannot be written keeps the guide file.
    writeFileAtomic(guide, "kept");
    removeFile(joinPath(dataFolder(), "Guide/epg.bak"));
    // A folder with the backup's name makes the write fail. The guide file must then stay, since
    // removing it would lose the one copy there is.
    makeFolders(joinPath(dataFolder(), "Guide/epg.bak"));
    guidesetup::BackupGuideFile(guide);
    EXPECT_EQ(readFile(guide).value_or(""), "kept");
}

TEST_F(GuidePage, RecordingFolderCatalogsAndBrowsers) {
    P().writeString("Settings", "DefRecordingCats", "News");
    P().writeInt("Settings", "AutoStartTV", 1);
    P().writeInt("Settings", "DontShowPast", 2);  // only 1 ticks the box
    Open();
    // A non-empty DefRecordingCats switches the page to catalogues. Folder and catalogues exclude
    // each other, so the path box is disabled.
    EXPECT_TRUE(Checked(CEPGManager::IDC_USE_CATS));
    EXPECT_TRUE(page->control(CEPGManager::IDC_CATS)->isEnabled());
    EXPECT_FALSE(page->control(CEPGManager::IDC_PATH)->isEnabled());
    EXPECT_TRUE(Checked(CEPGManager::IDC_AUTOSTART_TV));
    EXPECT_FALSE(Checked(CEPGManager::IDC_DONT_SHOW_PAST));
    answers.folderAnswer = "/srv/recordings";
    page->OnBrowseFolder();
    EXPECT_EQ(Text(CEPGManager::IDC_PATH), "/srv/recordings");
    // The leading blank shows that a picked path is trimmed. It is also stored at once, without
    // waiting for Apply.
    answers.fileAnswer = std::vector<std::string>{" /srv/guide.xml"};
    page->OnBrowseXml();
    EXPECT_EQ(answers.fileRequests.back().title, "EPG XML File");
    EXPECT_EQ(P().getString("EPG", "EPGXml"), "/srv/guide.xml");
    page->controlAs<Button>(CEPGManager::IDC_USE_PATH)->click();
    EXPECT_TRUE(page->control(CEPGManager::IDC_PATH)->isEnabled());
    page->OnApply();
    EXPECT_EQ(P().getString("Settings", "DefRecordingPath"), "/srv/recordings");
    // News was stored at the start. With the folder chosen, Apply empties the entry, because a
    // text left there would switch the page back to catalogues when it is next opened.
    EXPECT_EQ(P().getString("Settings", "DefRecordingCats", "x"), "");
    // The stored 2 left the box clear, and Apply writes the state of the box, so the entry becomes
    // 0.
    EXPECT_EQ(P().getInt("Settings", "DontShowPast", -1), 0);
}

} // namespace
