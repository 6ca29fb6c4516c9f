// The setup wizard driven page by page offscreen: with three virtual TV cards and with
// none; each value it leaves is read back by the code of the program that uses it.
#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include <deque>
#include <optional>

#include "EpgSchedule.h"
#include "GuideSource.h"
#include "confguide/EPGConfig.h"
#include "controls/ShellTreeCtrl.h"
#include "ndx_clockdriver.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "store/catalogs.h"
#include "tv/CaptureDevices.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"
#include "ui_env.h"
#include "wizard/Wizard.h"

using namespace plat;

namespace {

// Path of a staged service program, such as ZTVRec under Components.
std::string Program(const char* name) { return std::string(NDX_STAGE_DIR) + "/Components/" + name; }
// Turns a relative path into one under the test's own home, so nothing touches the real user's
// folders.
std::string Home(const std::string& rel) { return joinPath(ndx::test::home(), rel); }

// A catalogue filter of that name (the encoders lie outside the suite).
struct NamedFilter {
    // Registers the filter for as long as this object lives, so the block a test declares it in
    // decides which encoders the catalogue shows. The filter made is an infinite tee in each case;
    // only name and category matter to the detection code.
    NamedFilter(const char* name, const char* clsid, const Guid& category = CLSID_LegacyAmFilterCategory) {
        reg.clsid = *Guid::parse(clsid);
        reg.friendlyName = name;
        reg.category = category;
        reg.create = [] {
            Ref<Filter> f;
            createFilter(CLSID_InfTee, &f);
            return f;
        };
        FilterMapper::registerFilter(reg);
    }
    // Removal goes by clsid, which is why the registration is kept as a member. A copy of this
    // object would remove the same entry a second time, so it is not to be copied.
    ~NamedFilter() { FilterMapper::unregisterFilter(reg.clsid); }
    FilterRegistration reg;
};

// Gives each test a private home, scripted answers and helpers to press the wizard's buttons. A
// test first writes its device file and any stored settings, then calls Open, and from there
// checks the active page and the saved profile after each step.
class SetupWizard : public ::testing::Test {
protected:
    void SetUp() override {
        // A question with no queued answer is declined, so no test starts tuning or a download by
        // accident.
        answers.button = IDNO;
        setAnswerSource(&answers);
        // The user's folders: ~/Music, ~/Videos, ~/Pictures and ~/Documents of a home of
        // the test's own.
        setenv("HOME", Home("user").c_str(), 1);
        // XDG_CONFIG_HOME takes precedence over ~/.config, so a value from the real session would
        // otherwise lead the autostart entries out of the test's home.
        setenv("XDG_CONFIG_HOME", Home("user/.config").c_str(), 1);
        // The folders must exist on disk before the wizard opens, as its folder trees start on
        // them.
        for (const char* f : {"Music", "Videos", "Pictures", "Documents", ".config"}) makeFolders(Home(std::string("user/") + f));
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
        for (const char* sub : {"Guide/Data", "TV", "Logs"}) makeFolders(joinPath(dataFolder(), sub));
    }
    void TearDown() override {
        // The wizard goes first, while the answers are still installed for anything it asks as it
        // closes.
        wizard.reset();
        setAnswerSource(nullptr);
    }
    // Runs each service once with -regserver and waits for it to end. A failed ASSERT only leaves
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    static void Register() {
        for (const char* p : {"ZTVEpg", "ZTVRec"}) {
            Process reg;
            ASSERT_TRUE(reg.start(Program(p), {"-regserver"}));
            ASSERT_TRUE(reg.wait(30000));
        }
    }
    // The device file: the three virtual cards (or none) and a CD drive; no machine devices.
    static void Devices(bool cards) {
        std::vector<MediaDevice> list;
        if (cards) {
            MediaDevice analog;
            analog.category = DeviceCategory::VideoCapture;
            analog.friendlyName = "Test Card";
            analog.virtualKind = "analog";
            analog.virtualOptions = {{"channels", "2,5,7"}};
            // The copy takes over the capture category and the channel list 2, 5, 7.
            MediaDevice pvr = analog;
            pvr.friendlyName = "Test PVR";
            pvr.virtualKind = "encoder";
            pvr.transportStream = true;  // an encoder card delivers a transport stream
            MediaDevice dvb;
            dvb.category = DeviceCategory::Tuner;
            dvb.friendlyName = "Test DVB-T";
            dvb.virtualKind = "digital";
            dvb.networks = kNetworkDvbT;
            list = {analog, pvr, dvb};
        }
        makeFolders(parentPath(deviceListPath()));
        // The list is written without the machine's own devices, so the row numbers in the tests
        // hold on any computer.
        ASSERT_TRUE(writeDeviceList(deviceListPath(), list, false));
        std::string text = readFile(deviceListPath()).value();
        const std::string cd = "\t<Device category=\"cd\" name=\"Test CD\" path=\"/dev/cdtest\" />\r\n";
        // The CD drive is added to the written text by hand, just before the closing tag. If no
        // closing tag is found, as an empty list may be written, the whole text is replaced by a
        // root that holds the drive alone.
        const size_t end = text.rfind("</Devices>");
        if (end != std::string::npos) text.insert(end, cd);
        else text = "<Devices system=\"0\">\r\n" + cd + "</Devices>\r\n";
        ASSERT_TRUE(writeFileAtomic(deviceListPath(), text));
    }
    CWizard& Open() {
        wizard = std::make_unique<CWizard>("NDX Wizard", kNoWindow);
        // Set before the window is created, so it applies from the first page on.
        wizard->m_nSettleMs = 0;
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return a reference.
        EXPECT_TRUE(wizard->createModeless(kNoWindow));
        wizard->show(SW_SHOW);
        return *wizard;
    }
    // The page on display at this moment. It changes with each Next, Back or Skip, so tests ask
    // again instead of keeping the pointer.
    PropertyPage* Active() { return wizard->getActivePage(); }
    void Next() { wizard->pressButton(ID_WIZNEXT); }
    void Back() { wizard->pressButton(ID_WIZBACK); }
    // Skip is the wizard's own button, so it is driven by the click message a real button would
    // send rather than through pressButton.
    void Skip() { wizard->send(WM_COMMAND, makeWParam(CWizard::IDC_SKIP, BN_CLICKED), 0); }
    std::string Header() { return wizard->getDlgItemText(PropertySheet::IDC_HEADER_SUBTITLE); }
    Profile& P() { return appProfile(); }

    // Declared before the wizard and therefore destroyed after it, so the answers outlive the
    // window that asks them.
    conftest::Answers answers;
    std::unique_ptr<CWizard> wizard;
};

// --- with three cards: every page through, the built-in guide -------------------------------------------

TEST_F(SetupWizard, ThreeCardsEndToEnd) {
    ASSERT_NO_FATAL_FAILURE(Register());
    ASSERT_NO_FATAL_FAILURE(Devices(true));
    // Stored ahead of time to show later that the wizard keeps a value it finds, while it fills in
    // those that are absent.
    P().writeInt("Settings", "AutoStartTV", 1);
    P().writeInt("Settings", "ViewCapIndex", 7);  // beyond the list: the first card
    {
        Profile dvd = P().withProfileName("KetDVDPlayer");
        dvd.writeInt("Player", "ForceVMR7", 1);  // ForceVMR7 without UseVMR stays as it is
    }
    CWizard& w = Open();
    // The TV page comes on top of the seven that remain when there is no card.
    ASSERT_EQ(w.pageCount(), 8);
    EXPECT_TRUE(w.m_bTV);
    EXPECT_EQ(w.title(), "NDX Wizard");
    EXPECT_FALSE(w.control(IDCANCEL)->isVisible());
    EXPECT_TRUE(w.control(CWizard::IDC_SKIP)->isVisible());
    EXPECT_TRUE(w.control(ID_WIZFINISH)->isVisible());
    // Back, Skip and Next side by side.
    const Rect back = w.control(ID_WIZBACK)->rectInParent(), skip = w.control(CWizard::IDC_SKIP)->rectInParent(),
               next = w.control(ID_WIZNEXT)->rectInParent();
    // Strict comparisons: each button must end before the next one starts, with neither overlap
    // nor shared edge.
    EXPECT_LT(back.right, skip.left);
    EXPECT_LT(skip.right, next.left);
    EXPECT_EQ(w.getDlgItemText(PropertySheet::IDC_HEADER_TITLE), "TV");
    EXPECT_EQ(Header(), "Select Your TV Card (Optional)");

    // TV page: the list of the cards; the encoder card chosen, no tuning now.
    auto* cards = Active()->controlAs<ListBox>(CTVPage::IDC_CARDS);
    ASSERT_EQ(cards->getCount(), 3);
    // The stored index 7 points past the three cards, so the selection falls back to row 0.
    EXPECT_EQ(cards->getCurSel(), 0);
    EXPECT_EQ(cards->getText(1), "Test PVR");
    cards->setCurSel(1);
    answers.queue = {IDNO};
    Next();
    // Comparing the whole list also proves that no other box has been shown since the wizard
    // opened.
    EXPECT_EQ(answers.texts, std::vector<std::string>{CTVPage::kTuneQuestion});
    EXPECT_EQ(P().getInt("Settings", "ViewCapIndex", -1), 1);
    EXPECT_EQ(P().getInt("Settings", "AutoStartTV", -1), 1);  // stored: kept
    // Nothing was stored for these two, so the wizard's defaults appear: 0 here and 1 for UseFade.
    EXPECT_EQ(P().getInt("Settings", "StartTVFull", -1), 0);
    EXPECT_EQ(P().getInt("Settings", "UseFade", -1), 1);
    // The record's own folder (the settings file fills an empty one) becomes the default.
    EXPECT_EQ(P().getString("Settings", "DefRecordingPath"), joinPath(dataFolder(), "Recorded TV"));
    {
        // The shell's and the TV control's readers.
        CCaptureDeviceList read;
        ASSERT_TRUE(read.ReadCursor());
        ASSERT_GE(read.GetCount(), 2);
        EXPECT_TRUE(read.GetAt(1)->m_bInUse);
        EXPECT_EQ(read.GetAt(1)->m_sDeviceName, "Test PVR");
        CTunerSettings s;
        // Tuner settings are filed under the device name, so the file for the chosen card is the
        // one to load.
        ASSERT_TRUE(s.Load(TunerSettingsPath("Test PVR")));
        EXPECT_FALSE(s.m_bUseSBE);
        EXPECT_EQ(s.m_nRecordingType, 2);  // an encoder card records MPEG at once
        EXPECT_EQ(s.m_sRecordedPath, joinPath(dataFolder(), "Recorded TV"));
    }
    EXPECT_TRUE(fileExists(joinPath(autostartFolder(), "ZTVRec.desktop")));

    // Guide source: the built-in guide, an empty zip code keeps the page.
    EXPECT_EQ(Header(), "Select Program Guide Settings");
    EXPECT_EQ(Active()->dialogTemplate().id, CEPGPage::IDD);
    EXPECT_TRUE(Active()->isDlgButtonChecked(CEPGPage::IDC_BUILTIN) == BST_CHECKED);
    EXPECT_FALSE(Active()->control(CEPGPage::IDC_ACCOUNT_RADIO)->isVisible());
    // The program field belongs to the XMLTV choice and stays disabled while the built-in guide is
    // chosen.
    EXPECT_FALSE(Active()->control(CEPGPage::IDC_APP)->isEnabled());
    EXPECT_EQ(Active()->controlAs<ComboBox>(CEPGPage::IDC_COUNTRY)->getCount(), 11);
    // Cleared so that the next comparison sees only the boxes of the coming step.
    answers.texts.clear();
    Next();
    EXPECT_EQ(answers.texts, std::vector<std::string>{CEPGPage::kNoZip});
    EXPECT_EQ(Active()->dialogTemplate().id, CEPGPage::IDD);
    // The blanks around the number are deliberate: the guide service's reader below must find
    // 98765 without them.
    Active()->setDlgItemText(CEPGPage::IDC_ZIP, " 98765 ");
    Next();
    EXPECT_EQ(P().getInt("EPG", "Type", 0), 3);
    EXPECT_EQ(P().getInt("EPG", "DownloadDays", 0), 4);
    // Three run days are what the schedule check at the end of this test builds on.
    EXPECT_EQ(P().getInt("EPG", "RunDays", 0), 3);
    EXPECT_EQ(P().getInt("EPG", "Priority", -1), 3);
    EXPECT_EQ(P().getString("EPG", "EPGAppParams"), "[config] --days [days] > [EPG_file]");
    EXPECT_EQ(P().getString("EPG", "ConfigName"), "tv_grab_na_dd");
    EXPECT_TRUE(fileExists(joinPath(autostartFolder(), "ZTVEpg.desktop")));

    // Providers of the zip code, then the channels of the chosen one.
    EXPECT_EQ(Header(), "Select Your Provider");
    auto* providers = Active()->controlAs<ListBox>(CEPGPage1::IDC_PROVIDERS);
    ASSERT_EQ(providers->getCount(), 3);
    // Row 1 is the provider that is read back later as 98765-air.
    providers->setCurSel(1);
    Next();
    EXPECT_EQ(Header(), "Select Channels");
    auto* channels = Active()->controlAs<ListView>(CEPGPage2::IDC_CHANNELS);
    ASSERT_EQ(channels->getItemCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(channels->getCheck(i));
    // Three highlighted rows follow one; Unselect All clears every row.
    for (int i : {0, 1, 2}) channels->setItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    // Row 2 is one of the highlighted rows, so rows 0 and 1 lose their ticks with it, while row 3
    // is not highlighted and keeps its own.
    channels->setCheck(2, false);
    EXPECT_FALSE(channels->getCheck(0));
    EXPECT_TRUE(channels->getCheck(3));
    Active()->send(WM_COMMAND, makeWParam(CEPGPage2::IDC_UNSELECT_ALL, BN_CLICKED), 0);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(channels->getCheck(i));
    Active()->send(WM_COMMAND, makeWParam(CEPGPage2::IDC_SELECT_ALL, BN_CLICKED), 0);
    // The highlight is taken off first; otherwise unticking row 1 would clear rows 0 and 2 as
    // well.
    for (int i : {0, 1, 2}) channels->setItemState(i, 0, LVIS_SELECTED);
    // Leaves rows 0, 2 and 3 ticked, which are the three channels expected in the saved file.
    channels->setCheck(1, false);
    answers.texts.clear();
    answers.queue = {IDNO};
    Next();
    EXPECT_EQ(answers.texts, std::vector<std::string>{CEPGPage::kDownloadQuestion});
    {
        CGuideSourceConfig cfg;  // the guide service's reader
        ASSERT_TRUE(ReadGuideSourceConfig(CEPGConfig::DefaultPath(), cfg));
        EXPECT_EQ(cfg.sZip, "98765");
        EXPECT_EQ(cfg.sProvider, "98765-air");
        ASSERT_EQ(cfg.aSelChannels.size(), 3u);
        // Index 1 of the saved channels is row 2 of the list, because row 1 was left out.
        EXPECT_EQ(cfg.aSelChannels[1].sId, "98765-air.7");
    }

    // Music: the user's music folder is chosen; Back from here lands on the guide source.
    EXPECT_EQ(Header(), "Select CD Drive and Music files locations");
    // The cast goes to the base class that holds the folder tree, which the DVD page further down
    // has in common with this one.
    auto* music = dynamic_cast<CMediaPage*>(Active());
    ASSERT_TRUE(music);
    EXPECT_EQ(music->Tree()->GetSelectedPath(), Home("user/Music"));
    auto* drive = Active()->controlAs<ComboBox>(CMediaPage::IDC_DRIVE);
    // The single entry is the CD line that Devices added to the file, shown by its path and not by
    // its name.
    ASSERT_EQ(drive->getCount(), 1);
    EXPECT_EQ(drive->getLBText(0), "/dev/cdtest");
    Back();
    EXPECT_EQ(Active()->dialogTemplate().id, CEPGPage::IDD);
    // Skip on the guide source passes over the provider and channel pages and returns to the music
    // page.
    Skip();
    EXPECT_EQ(Active()->dialogTemplate().id, CMusicPage::IDD);
    // An index left from earlier use; saving the page must set it back to 0, as checked below.
    P().writeInt("Settings", "MusicCatIndex", 5);
    Next();
    EXPECT_EQ(P().getString("Music", "CDDrive"), "/dev/cdtest");
    EXPECT_EQ(P().getInt("Music", "PlayerType", 0), 1);
    EXPECT_EQ(P().getString("Music", "InitView"), "_music1_");
    EXPECT_EQ(P().getInt("Settings", "MusicCatIndex", -1), 0);

    // DVD: the tree only with the box ticked; the videos folder as "DVD".
    EXPECT_EQ(Header(), "Select Your DVD Drive and Hard Drive Location");
    EXPECT_FALSE(Active()->control(CMediaPage::IDC_TREE)->isEnabled());
    // A real click, so the page's own handler runs and enables the tree.
    Active()->controlAs<Button>(CMediaPage::IDC_ON_DISK)->click();
    EXPECT_TRUE(Active()->control(CMediaPage::IDC_TREE)->isEnabled());
    EXPECT_EQ(dynamic_cast<CMediaPage*>(Active())->Tree()->GetSelectedPath(), Home("user/Videos"));
    Next();
    EXPECT_EQ(P().getString("DVD", "Drive"), "/dev/cdtest");
    EXPECT_EQ(P().getString("DVD", "InitView"), "_movies1_");
    {
        Profile dvd = P().withProfileName("KetDVDPlayer");
        // Because ForceVMR7 was already stored, the page adds no UseVMR. The test without a card
        // shows the other case, where nothing is stored and UseVMR becomes 1.
        EXPECT_FALSE(dvd.hasEntry("Player", "UseVMR"));
        EXPECT_EQ(dvd.getInt("Player", "ForceVMR7", 0), 1);
    }
    // Videos: the same folder is known already.
    Next();
    {
        Profile file = P().withProfileName("KetFilePlayer");
        // This player had no stored values, so its defaults are written in full.
        EXPECT_EQ(file.getInt("Player", "UseVMR", 0), 1);
        EXPECT_EQ(file.getInt("Player", "ForceVMR7", -1), 0);
        EXPECT_EQ(file.getString("Player", "VMRDeinterlaceName"), "Pixel Adaptive");
    }
    // Photos: Next saves and finishes.
    EXPECT_EQ(Header(), "Select Your Photos Root Directory");
    Next();
    EXPECT_FALSE(w.isVisible());  // finished

    CCatModules mods;  // the shell's reader
    ASSERT_TRUE(mods.Load(dataFolder()));
    // One module each for music, films and photos; the DVD and video pages share the second.
    ASSERT_EQ(mods.size(), 3u);
    EXPECT_EQ(mods[0]->m_nModule, CCatModule::modMusic);
    ASSERT_EQ(mods[0]->m_arCatalogs.size(), 1u);
    EXPECT_EQ(mods[0]->m_arCatalogs[0].m_sName, "Music");
    EXPECT_EQ(mods[0]->m_arCatalogs[0].m_sPath, Home("user/Music"));
    EXPECT_EQ(mods[0]->m_arCatalogs[0].m_sExt, "mp3;wma;wav;cda;ape");
    // Both pages offered the same videos folder, yet it is stored once, under the name the DVD
    // page gave it.
    ASSERT_EQ(mods[1]->m_arCatalogs.size(), 1u);
    EXPECT_EQ(mods[1]->m_arCatalogs[0].m_sName, "DVD");
    EXPECT_EQ(mods[2]->m_arCatalogs[0].m_sPath, Home("user/Pictures"));
    EXPECT_EQ(mods[2]->m_arCatalogs[0].m_sExt, "jpg;bmp;gif;png");

    // The guide service's schedule: the next download at 04:00 of the stored date.
    CScheduleSettings s;
    s.sNextRunDate = P().getString("EPG", "NextRunDate");
    s.sRunTime = P().getString("EPG", "RunTime");
    s.nRunDays = P().getInt("EPG", "RunDays", 0);
    // Taken once, so the armed delay and the expected date are reckoned from the same moment.
    const Seconds t = now();
    const CScheduleResult r = ComputeScheduleSpan(s, t, false);
    ASSERT_TRUE(r.bArmed);
    // The delay may end up to 59 seconds short of the hour: 03:59:01 plus 59 seconds is 04:00:00.
    // A delay that ends exactly at 04:00:00 gives 04:00:59, which is still hour 4.
    const LocalTime at = toLocal(t + r.nDelaySeconds + 59);
    EXPECT_EQ(at.hour, 4);
    EXPECT_EQ(strprintf("%04d%02d%02d", at.year, at.month, at.day), s.sNextRunDate);
    // Three run days of 86400 seconds each, so the stored date must be today's plus three.
    const LocalTime want = toLocal(t + 3 * 86400);
    EXPECT_EQ(s.sNextRunDate, strprintf("%04d%02d%02d", want.year, want.month, want.day));
}

// --- with no card: seven pages, XMLTV, Skip ----------------------------------------------------------

TEST_F(SetupWizard, NoCardSevenPagesXmltvAndSkips) {
    ASSERT_NO_FATAL_FAILURE(Devices(false));
    // Type 2 opens the page with XMLTV checked, and saving it turns the stored value into 1.
    P().writeInt("EPG", "Type", 2);
    // Zero is a stored value like any other: this one and AutoStartEPG must still be 0 after
    // saving, not replaced by a default.
    P().writeInt("EPG", "Priority", 0);
    P().writeInt("Settings", "AutoStartEPG", 0);
    CWizard& w = Open();
    ASSERT_EQ(w.pageCount(), 7);
    EXPECT_FALSE(w.m_bTV);
    EXPECT_EQ(Active()->dialogTemplate().id, CEPGPage::IDD);
    // Skip on the guide source goes to the music page (index 3).
    Skip();
    // Without the TV page the guide source is 0, provider 1, channels 2 and music 3. Back then
    // returns straight to 0.
    EXPECT_EQ(w.getActiveIndex(), 3);
    Back();
    EXPECT_EQ(w.getActiveIndex(), 0);
    EXPECT_EQ(Active()->isDlgButtonChecked(CEPGPage::IDC_XMLTV), BST_CHECKED);
    EXPECT_TRUE(Active()->control(CEPGPage::IDC_APP)->isEnabled());
    EXPECT_FALSE(Active()->control(CEPGPage::IDC_ZIP)->isEnabled());
    // One round of the loop: the text typed for the days, and the DownloadDays and RunDays
    // expected in the profile afterwards.
    struct Days {
        const char* text;
        int stored, runDays;
    };
    // Days 15 or letters store 4; days 1 without RunDays stores 2; days 7 with 10 keeps 10.
    for (const Days& d : {Days{"15", 4, 3}, Days{"abc", 4, 3}, Days{"1", 1, 3}}) {
        // Adds the typed text to a failure message, since all rounds share the same checks.
        SCOPED_TRACE(d.text);
        Active()->setDlgItemText(CEPGPage::IDC_DAYS, d.text);
        Active()->setDlgItemText(CEPGPage::IDC_APP, "/opt/xmltv/tv_grab");
        Active()->controlAs<ComboBox>(CEPGPage::IDC_COUNTRY)->setCurSel(1);
        // Declines the download question that follows when the page is saved.
        answers.queue = {IDNO};
        Next();
        EXPECT_EQ(P().getInt("EPG", "DownloadDays", 0), d.stored);
        EXPECT_EQ(P().getInt("EPG", "RunDays", 0), d.runDays);
        // XMLTV skips the provider and channel pages.
        EXPECT_EQ(Active()->dialogTemplate().id, CMusicPage::IDD);
        // Returns to the guide source, where the next round and the steps after the loop expect to
        // start.
        Back();
    }
    // RunDays still holds 3 from the first round, which is why the last round expected 3 for a
    // single day. With the entry gone, one day gives 2.
    P().deleteEntry("EPG", "RunDays");
    Active()->setDlgItemText(CEPGPage::IDC_DAYS, "1");
    answers.queue = {IDNO};
    Next();
    EXPECT_EQ(P().getInt("EPG", "RunDays", 0), 2);
    Back();
    // A stored 10 exceeds the 7 days to be downloaded and is kept all the same.
    P().writeInt("EPG", "RunDays", 10);
    Active()->setDlgItemText(CEPGPage::IDC_DAYS, "7");
    answers.queue = {IDNO};
    Next();
    EXPECT_EQ(P().getInt("EPG", "RunDays", 0), 10);
    EXPECT_EQ(P().getInt("EPG", "Type", 0), 1);
    EXPECT_EQ(P().getInt("EPG", "Country", -1), 1);
    // Follows from the country chosen in the loop: index 1 gives tv_grab_uk.
    EXPECT_EQ(P().getString("EPG", "ConfigName"), "tv_grab_uk");
    EXPECT_EQ(P().getString("EPG", "EPGApp"), "/opt/xmltv/tv_grab");
    EXPECT_EQ(P().getInt("EPG", "Priority", -1), 0);
    EXPECT_EQ(P().getInt("Settings", "AutoStartEPG", -1), 0);
    EXPECT_EQ(P().getInt("Settings", "DontShowPast", -1), 1);
    EXPECT_EQ(P().getInt("EPG", "RunVisual", -1), 0);
    EXPECT_EQ(P().getString("EPG", "EPGXml"), joinPath(dataFolder(), "Guide/epg.xml"));
    EXPECT_EQ(P().getString("EPG", "EPGImport"), std::string(NDX_STAGE_DIR) + "/Plugins/epg/XMLTV2NDX.so");

    // Music: a choice inside a known folder adds nothing; a folder that is no file-system
    // folder saves nothing of the page.
    const std::string rock = Home("user/Music/Rock");
    makeFolders(rock);
    {
        CCatModules mods;
        auto m = std::make_unique<CCatModule>();
        m->m_nModule = CCatModule::modMusic;
        CCatRec c;
        c.m_sName = "Mine";
        // Upper case and outer blanks make the stored path differ from the one on disk in
        // everything but meaning, so the comparison has to trim it and disregard case.
        c.m_sPath = " " + toUpper(rock) + " ";
        m->m_arCatalogs.push_back(c);
        mods.push_back(std::move(m));
        // Saved before Next, because the music page checks its choice against the catalogues
        // already there.
        ASSERT_TRUE(SaveCatalogs(mods, dataFolder()));
    }
    Next();
    CCatModules mods;
    ASSERT_TRUE(mods.Load(dataFolder()));
    ASSERT_EQ(mods.size(), 1u);
    // The page's choice is left untouched and the stored folder is Rock, below the music folder.
    // The count stays 1, so no second catalogue was added.
    EXPECT_EQ(mods[0]->m_arCatalogs.size(), 1u);  // ~/Music lies in the stored ~/MUSIC/ROCK
    // Holds both when no drive was stored and when the stored one is /dev/cdtest.
    EXPECT_FALSE(P().hasEntry("Music", "CDDrive") && P().getString("Music", "CDDrive") != "/dev/cdtest");
    // DVD without the box: no catalogue, the drive and the player defaults all the same.
    Next();
    // Loading into the same object replaces what it held, so the sizes can be compared from one
    // step to the next.
    ASSERT_TRUE(mods.Load(dataFolder()));
    EXPECT_EQ(mods.size(), 1u);
    EXPECT_EQ(P().withProfileName("KetDVDPlayer").getInt("Player", "UseVMR", 0), 1);
    // Videos: a broken catalogue file is kept aside and reported.
    writeFileAtomic(joinPath(dataFolder(), "Catalogs.xml"), "<catalogs><catalog");
    answers.texts.clear();
    Next();
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("Catalogs.xml.bad-"), std::string::npos);
    std::vector<DirEntry> entries = listFolder(dataFolder());
    int aside = 0;
    // Only the start of the name is compared, as what follows the dash is not fixed. Exactly one
    // such file may exist.
    for (const DirEntry& e : entries) aside += e.name.rfind("Catalogs.xml.bad-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(aside, 1);
    ASSERT_TRUE(mods.Load(dataFolder()));
    ASSERT_EQ(mods.size(), 1u);
    // The new file holds only what the videos page added; the earlier music entry went with the
    // file that was replaced.
    EXPECT_EQ(mods[0]->m_arCatalogs[0].m_sName, "Videos");
    // Skip on the photos page finishes without saving the photos folder.
    EXPECT_EQ(Active()->dialogTemplate().id, CPhotosPage::IDD);
    Skip();
    ASSERT_TRUE(mods.Load(dataFolder()));
    // Still the one video module, so no photos module was written.
    EXPECT_EQ(mods.size(), 1u);
}

// Calls the wizard's detection and tree helpers directly, without opening the wizard. Filters are
// registered one after another to show which one changes each answer.
TEST_F(SetupWizard, EncodersCompressorsAndTheTreeWalk) {
    CCaptureDevice analog;
    analog.m_nType = kDeviceAnalog;
    analog.m_sFriendlyName = "Some Card";
    CCaptureDevice digital = analog;
    digital.m_nType = kDeviceDVBT;
    // A digital card counts as able to record MPEG although no encoder is registered, whereas the
    // analogue card below gets nothing without them.
    EXPECT_TRUE(DetectEncoders(digital).bMpeg);
    EXPECT_FALSE(DetectEncoders(analog).bTimeshift);
    EXPECT_EQ(FindVideoCompressor(), "");
    {
        NamedFilter v("InterVideo Video Encoder", "{6A1B2C3D-0001-4E5F-8A9B-0C1D2E3F4A01}");
        NamedFilter a("InterVideo Audio Encoder", "{6A1B2C3D-0002-4E5F-8A9B-0C1D2E3F4A02}", CLSID_AudioCompressorCategory);
        // A video and an audio encoder are enough for timeshifting, but MPEG recording needs a
        // multiplexer too, which the next filter supplies.
        const CEncoderCaps noMux = DetectEncoders(analog);
        EXPECT_TRUE(noMux.bTimeshift);
        EXPECT_FALSE(noMux.bMpeg);
        NamedFilter m("Moonlight MPEG2 MultiplEX", "{6A1B2C3D-0003-4E5F-8A9B-0C1D2E3F4A03}");
        EXPECT_TRUE(DetectEncoders(analog).bMpeg);
        // Registered in the video compressor category, unlike the encoder above, and found there
        // by its full name. All four entries leave the catalogue at the end of this block.
        NamedFilter x("XviD MPEG-4 Codec", "{6A1B2C3D-0004-4E5F-8A9B-0C1D2E3F4A04}", CLSID_VideoCompressorCategory);
        EXPECT_EQ(FindVideoCompressor(), "XviD MPEG-4 Codec");
    }
    // The tree opens the folders down to a wanted one, without regard to case.
    makeFolders(Home("user/Videos/Films/New"));
    Dialog host([] {
        DialogTemplate t;
        t.cx = 200;
        t.cy = 200;
        t.controls = {ctl("SysTreeView32", 1346, "", 0, 0, 200, 200, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS)};
        return t;
    }());
    ASSERT_TRUE(host.createModeless(kNoWindow));
    // Puts the shell tree in the place of the plain tree control that the template created under
    // id 1346.
    auto* tree = dynamic_cast<CShellTreeCtrl1*>(host.subclassDlgItem(1346, std::make_unique<CShellTreeCtrl1>()));
    ASSERT_TRUE(tree);
    tree->SetRoot(std::nullopt, false);
    // Given in a different case than the folders just made; the selected path must come back in
    // the spelling on disk.
    SelectTreeFolder(*tree, Home("user/videos/FILMS/new"));
    EXPECT_EQ(tree->GetSelectedPath(), Home("user/Videos/Films/New"));
    // A folder that cannot be found leaves the earlier selection as it was.
    SelectTreeFolder(*tree, "nofolder");
    EXPECT_EQ(tree->GetSelectedPath(), Home("user/Videos/Films/New"));
}

// "Yes" to tuning: a running recording service is closed and the real scanner runs for the
// chosen card until the user closes it.
TEST_F(SetupWizard, TuningRunsTheScanner) {
    ASSERT_NO_FATAL_FAILURE(Register());
    ASSERT_NO_FATAL_FAILURE(Devices(true));
    ASSERT_TRUE(startTestClock(joinPath(dataFolder(), "test.clock"), clockMilliseconds()));
    // Lives to the end of the test, so the test clock is driven for as long as the scanner runs.
    ndx::test::ClockDriver clock(20);
    CWizard& w = Open();
    Active()->controlAs<ListBox>(CTVPage::IDC_CARDS)->setCurSel(0);
    // Written by the step while Next is still running and read after it returns. Capturing them by
    // reference works because the test does not leave before then.
    bool sawScanner = false, pageDisabled = false;
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, step] {
        // Looks for the scanner by its caption and, while it is not there, tries again every 20
        // ms.
        WindowHandle h = findWindow("", "Tune Channels");
        if (!h) {
            QTimer::singleShot(20, [step] { (*step)(); });
            return;
        }
        sawScanner = true;
        // Read while the scanner's window is up; once it is closed the page is enabled again, as
        // checked after Next.
        pageDisabled = !w.getPage(0)->isEnabled();
        // Posted rather than sent, so the step returns at once and does not wait for the scanner
        // to close.
        postMessage(h, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        *step = nullptr;
    };
    // Queued before Next, because Next comes back only when the scanner has been closed, and this
    // step is what closes it.
    postMainTask(*step);
    answers.queue = {IDYES};
    Next();
    EXPECT_TRUE(sawScanner);
    EXPECT_TRUE(pageDisabled);
    EXPECT_TRUE(w.getPage(0)->isEnabled());
    // Closing the scanner by Cancel does not hold the wizard back: it moves on to the guide
    // source.
    EXPECT_EQ(Active()->dialogTemplate().id, CEPGPage::IDD);
    CTunerSettings s;
    ASSERT_TRUE(s.Load(TunerSettingsPath("Test Card")));
    EXPECT_EQ(s.m_nRecordingType, 0);  // an analogue card without encoders
    EXPECT_EQ(s.m_sVideoCodec, "");
    // With no compressor chosen, the quality stays at -1 next to the empty codec name.
    EXPECT_EQ(s.m_nVideoCodecQuality, -1);
}

} // namespace
