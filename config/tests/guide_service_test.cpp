// The TV/Guide page against the real guide service: a download of the built-in guide
// through the plug-in's stand-in, an import of a guide file, Apply re-arming the running
// service's schedule, and the services' autostart entries.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "app/NDXServices.h"
#include "confguide/EPGConfig.h"
#include "confguide/EPGManager.h"
#include "confguide/GuideSetup.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/shortcut.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/object.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "ui_env.h"

using namespace plat;

namespace {

// Records the guide service's trace lines.
class TestLogger final : public AutoObject<TestLogger, INDXLogger> {
public:
    HResult Log(const std::string& s) override {
        lines.push_back(s);
        return S_OK;
    }
    std::vector<std::string> lines;
};

// Keeps the message loop turning until done() holds, testing it every 20 ms, and returns false
// when the time limit runs out first, 60 seconds unless the caller gives another.
bool Pump(const std::function<bool()>& done, int ms = 60000) {
    LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    return runUntil(done, o) == LoopResult::Done;
}

std::string Program(const char* name) { return std::string(NDX_STAGE_DIR) + "/Components/" + name; }
WindowHandle EpgWindow() { return findWindow("", "ZTVEpg"); }
std::string Home(const std::string& rel) { return joinPath(dataFolder(), rel); }

// The guide channels the service wrote at the end of its last job.
std::vector<std::string> GuideChannelIds() {
    // A file that is missing or does not parse gives an empty list, so a test can poll this while
    // the service is still at work.
    std::vector<std::string> ids;
    xml::Document doc;
    if (doc.load(Home("Guide/Data/channels.xml")))
        for (const auto& c : doc.documentElement().childElements("channel")) ids.push_back(c.attributeOr("id"));
    return ids;
}

// Registers both service programs before each test and hosts the page in a modeless dialog. A
// service that a test has started is shut down again afterwards, so that the next test begins
// without one.
class GuideService : public ::testing::Test {
protected:
    void SetUp() override {
        setAnswerSource(&answers);
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
        for (const char* sub : {"Guide/Data", "Logs"}) makeFolders(Home(sub));
        // Registration has to be finished before a test looks a service up by a name such as
        // ZTVEpg.Ctrl, hence the wait of up to 30 seconds for each program. A failed assertion
        // here skips the test body, but TearDown still runs and must cope with a null page and
        // host.
        for (const char* p : {"ZTVEpg", "ZTVRec"}) {
            Process reg;
            ASSERT_TRUE(reg.start(Program(p), {"-regserver"}));
            ASSERT_TRUE(reg.wait(30000));
        }
        DialogTemplate t;
        t.caption = "Nuvadex Configuration";
        t.cx = 525;
        t.cy = 333;
        host = std::make_unique<Dialog>(t);
        ASSERT_TRUE(host->createModeless(kNoWindow));
    }
    void TearDown() override {
        // The page was built on the host's window handle, so it goes first.
        page.reset();
        host.reset();
        // Posting returns at once. Without the wait, the next test could still find the window of
        // a service that is on its way out.
        if (WindowHandle h = EpgWindow()) {
            postMessage(h, 0x4A0, 0, 0);
            Pump([] { return EpgWindow() == 0; });
        }
        setAnswerSource(nullptr);
    }
    CEPGManager& Open() {
        // EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a
        // value.
        page = std::make_unique<CEPGManager>(host->handle());
        EXPECT_TRUE(page->CreatePage());
        page->m_nSettleMs = 0;
        return *page;
    }
    conftest::Answers answers;
    std::unique_ptr<Dialog> host;
    std::unique_ptr<CEPGManager> page;
};

TEST_F(GuideService, DownloadNowFillsTheStoreWithTheSelectedChannels) {
    CEPGConfig cfg;
    cfg.m_sZipCode = "98765";
    cfg.m_sProviderID = "98765-cable";
    cfg.m_arProviders = {{"98765-cable", "Cable (98765)"}};
    // Channel 4 is the one left unselected, so the service's list must come out as .2 and .7.
    cfg.m_arChannels = {{"98765-cable.2", "Two", 2, true}, {"98765-cable.4", "Four", 4, false}, {"98765-cable.7", "Seven", 7, true}};
    ASSERT_TRUE(cfg.Save());
    appProfile().writeInt("EPG", "DownloadDays", 2);
    writeFileAtomic(Home("Guide/epg.xml"), "<tv/>");
    Open();
    page->OnDownloadNow();
    // The whole list is compared, so an error text or a second message fails here, before the long
    // wait below.
    ASSERT_EQ(answers.texts, std::vector<std::string>{CEPGManager::kDownloadStarted});
    EXPECT_EQ(readFile(Home("Guide/epg.bak")).value_or(""), "<tv/>");
    // The service goes on working after OnDownloadNow has returned, so the test waits for both
    // files before it reads one.
    ASSERT_TRUE(Pump([] { return fileExists(Home("Guide/Data/EpgData.db")) && fileExists(Home("Guide/Data/channels.xml")); }));
    EXPECT_EQ(GuideChannelIds(), (std::vector<std::string>{"98765-cable.2", "98765-cable.7"}));
    // 3 is the number stored for the built-in guide. A missing entry would read as 0 and fail.
    EXPECT_EQ(appProfile().getInt("EPG", "Type", 0), 3);
}

TEST_F(GuideService, ImportNowConvertsTheGuideFile) {
    const std::string guide = Home("Guide/mine.xml");
    writeFileAtomic(guide,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv><channel id=\"c1\"><display-name>One</display-name>"
                    "<display-name>5</display-name></channel><programme start=\"20260101000000 +0000\" "
                    "stop=\"20260101010000 +0000\" channel=\"c1\"><title>News</title></programme></tv>\n");
    Open();
    // The blanks around the path are deliberate: the page has to store it without them.
    page->setDlgItemText(CEPGManager::IDC_XML, " " + guide + " ");
    page->OnImportNow();
    EXPECT_EQ(answers.texts, std::vector<std::string>{CEPGManager::kImportStarted});
    EXPECT_EQ(appProfile().getString("EPG", "EPGXml"), guide);
    // EpgData.db may appear before the channel list can be read, so the wait also asks for at
    // least one id.
    ASSERT_TRUE(Pump([] { return fileExists(Home("Guide/Data/EpgData.db")) && !GuideChannelIds().empty(); }));
    EXPECT_EQ(GuideChannelIds(), std::vector<std::string>{"c1"});
}

TEST_F(GuideService, ApplyReArmsTheRunningServiceAndPlacesTheShortcuts) {
    // Apply starts a service that is not running, but does not call it.
    Open();
    page->OnApply();
    ASSERT_TRUE(Pump([] { return EpgWindow() != 0; }));
    const std::string folder = autostartFolder();
    const std::string rec = joinPath(folder, "ZTVRec.desktop"), epg = joinPath(folder, "ZTVEpg.desktop");
    std::string target;
    ASSERT_TRUE(fileExists(rec));
    ASSERT_TRUE(fileExists(epg));
    const std::string text = readFile(rec).value_or("");
    EXPECT_NE(text.find("Type=Application"), std::string::npos);
    // The expected target comes from the service's registration, so shortcut and registration must
    // name the same program. The quotes keep a path with blanks in one piece.
    EXPECT_NE(text.find("Exec=\"" + guidesetup::GetServerPath("ZTVRec.Ctrl") + "\""), std::string::npos);
    EXPECT_FALSE(guidesetup::GetServerPath("ZTVEpg.Ctrl").empty());

    // The running service hears of the new schedule.
    DispatchRef svc;
    // This takes the instance that is already running, so the logger reaches the very service that
    // Apply started.
    ASSERT_EQ(getActiveObject("ZTVEpg.Ctrl", &svc), S_OK);
    auto logger = makeObject<TestLogger>();
    int16_t r = 0;
    // The logger is handed over before the second Apply, so the line awaited below cannot be
    // missed.
    ASSERT_EQ(invokeHelper(svc.get(), 26, InvokeKind::Method, &r, DispatchRef(logger)), S_OK);
    ASSERT_EQ(invokeHelper(svc.get(), 25, InvokeKind::Method, &r, VariantBool(true)), S_OK);
    // With the test's own reference gone, the page has to reach the service by itself.
    svc = nullptr;
    EXPECT_EQ(page->getDlgItemText(CEPGManager::IDC_STATUS).find("(Not Running)"), std::string::npos);
    // An existing entry is kept as it is; a cleared box removes it.
    writeFileAtomic(epg, "[Desktop Entry]\nType=Application\nExec=mine\n");
    page->checkDlgButton(CEPGManager::IDC_AUTOSTART_REC, BST_UNCHECKED);
    page->OnApply();
    // A part of the line is enough for a match, so the wording around it may change freely.
    ASSERT_TRUE(Pump([&] {
        for (const std::string& l : logger->lines)
            if (l.find("Scheduled download") != std::string::npos) return true;
        return false;
    }));
    EXPECT_FALSE(fileExists(rec));
    EXPECT_EQ(readFile(epg).value_or(""), "[Desktop Entry]\nType=Application\nExec=mine\n");
    // The default of -1 tells a stored 0 from an entry that was not written.
    EXPECT_EQ(appProfile().getInt("Settings", "AutoStartRec", -1), 0);
    DispatchRef again;
    ASSERT_EQ(getActiveObject("ZTVEpg.Ctrl", &again), S_OK);
    // The same member now gets an empty reference in place of the logger, which belongs to a test
    // that is about to end.
    invokeHelper(again.get(), 26, InvokeKind::Method, &r, DispatchRef());
}

} // namespace
