// The Nuvadex program in its own processes: registration, automation-only runs, the first
// run in a fresh data folder, the close paths, a second start and the hand-over.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QWidget>

#include "app/app.h"
#include "app/mainframe.h"
#include "link/link.h"
#include "plat/net/socket.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/window.h"
#include "services.h"
#include "ndx_ui.h"

namespace {

const std::string kStage = NDX_STAGE_DIR;

std::string Program() { return kStage + "/Nuvadex"; }
std::string Data(const std::string& rel) { return plat::joinPath(plat::dataFolder(), rel); }
std::string Log() { return plat::readFile(Data("Logs/NDX.log")).value_or(""); }

bool Pump(const std::function<bool()>& done, int ms = 60000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 10;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

plat::WindowHandle Frame() { return plat::findWindow(kNuvadexClass, ""); }

// The running frame's answer to a second shell: visible and its rectangle.
struct FrameState {
    bool ok = false;
    bool visible = false;
    plat::Rect rect;
};
FrameState Query(plat::WindowHandle h) {
    FrameState s;
    std::string reply;
    plat::LResult result = 0;
    if (!plat::sendCopyData(h, plat::kNoWindow, kInstanceQuery, nullptr, 0, &result, &reply) || result != 1)
        return s;
    int visible = 0;
    s.ok = std::sscanf(reply.c_str(), "%d %d %d %d %d", &visible, &s.rect.left, &s.rect.top, &s.rect.right,
                       &s.rect.bottom) == 5;
    s.visible = visible != 0;
    return s;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ShellProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        // The real services the frame attaches to.
        for (const char* service : {"Components/ZTVRec", "Components/ZTVEpg"})
            ASSERT_TRUE(ndx::test::RegisterService(service)) << service;
    }
    static void TearDownTestSuite() {
        for (const char* title : {"ZTVRec", "ZTVEpg"}) (void)ndx::test::QuitService(title);
    }
    void TearDown() override {
        for (auto* p : {&shell_, &second_}) {
            if (*p && (*p)->running())
                (*p)->terminate(20000);
        }
    }
    // Starts a shell (a new process each time) with args.
    static bool Start(std::unique_ptr<plat::Process>& p, const std::vector<std::string>& args,
                      const plat::ProcessOptions& options = {}) {
        p = std::make_unique<plat::Process>();
        return p->start(Program(), args, options);
    }
    // Starts the shell with args and waits for its frame.
    void StartShell(const std::vector<std::string>& args) {
        ASSERT_TRUE(Start(shell_, args));
        ASSERT_TRUE(Pump([] { return Frame() != 0; })) << "no frame";
    }
    static int WaitExit(plat::Process& p) {
        EXPECT_TRUE(p.wait(60000));
        return p.exitCode();
    }
    std::unique_ptr<plat::Process> shell_, second_;
};

std::string RegistryText(const std::string& hive) {
    std::string text = plat::readFile(plat::joinPath(ndx::test::home(), "registry/" + hive)).value_or("");
    return plat::replaceAll(plat::replaceAll(text, Program(), "%MODULE%"), kStage, "%MODULEDIR%");
}

// Only the shell's own keys of HKCR (the services registered for the suite stay out).
std::string ShellKeys(const std::string& text) {
    std::string out;
    bool keep = false;
    for (const std::string& line : plat::split(text, '\n')) {
        if (!line.empty() && line[0] == '[')
            keep = line.find("NDX.") != std::string::npos || line.find("KetTVPVR") != std::string::npos ||
                   line.find("0E684297") != std::string::npos || line.find("84DB820F") != std::string::npos;
        for (const char* clsid : {"A008DD1B", "489FD295", "48345287", "ECED17D1", "E02CD48A", "A41574B9"})
            if (!line.empty() && line[0] == '[' && line.find(clsid) != std::string::npos)
                keep = true;
        if (keep)
            out += line + "\n";
    }
    return out;
}

TEST_F(ShellProcess, RegserverWritesTheClassesAndUnregserverRemovesThem) {
    std::unique_ptr<plat::Process> p;
    ASSERT_TRUE(Start(p, {"-RegServer"}));
    EXPECT_EQ(WaitExit(*p), 0);
    const std::string golden = plat::readFile(NDX_DATA("regserver.golden")).value_or("?");
    EXPECT_EQ(ShellKeys(RegistryText("HKCR.reg")), golden);
    EXPECT_EQ(Frame(), 0);  // no frame for a registration run

    ASSERT_TRUE(Start(p, {"/unregserver"}));
    EXPECT_EQ(WaitExit(*p), 0);
    const std::string after = ShellKeys(RegistryText("HKCR.reg"));
    EXPECT_EQ(after.find("NDX."), std::string::npos) << after;
    EXPECT_EQ(after.find("A41574B9"), std::string::npos) << after;
    EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, "AppID\\{0E684297-58A8-4668-BA83-219E81487CAD}"));
    EXPECT_TRUE(plat::keyExists(plat::Hive::ClassesRoot, "CLSID"));  // never removed as a whole
}

TEST_F(ShellProcess, EmbeddingServesWithoutAFrameAndEndsOnTheLastRelease) {
    std::unique_ptr<plat::Process> reg;
    ASSERT_TRUE(Start(reg, {"-regserver"}));
    ASSERT_EQ(WaitExit(*reg), 0);
    {
        // Creating a class starts the shell with -Embedding.
        plat::DispatchRef uimgr;
        ASSERT_EQ(plat::createInstance("NDX.UIMgr", &uimgr, plat::ClassContext::LocalServer), plat::S_OK);
        ASSERT_TRUE(uimgr);
        EXPECT_TRUE(plat::isRemoteObject(uimgr.get()));
        EXPECT_EQ(Frame(), 0);
        plat::Variant v;
        // The UI manager answers by dispatch id; CalcUIRects wants its six arguments.
        EXPECT_EQ(uimgr->invoke(1, plat::InvokeKind::Method, {}, &v), plat::DISP_E_BADPARAMCOUNT);
    }
    // The last release ends the server: its class objects go away.
    EXPECT_TRUE(Pump([] {
        return plat::listFolder(plat::joinPath(plat::runtimeFolder(), "com"), "class-{A41574B9*", false).empty();
    }));
}

TEST_F(ShellProcess, FirstRunBuildsTheDataFolderAndClosesInOrder) {
    plat::removeTree(plat::dataFolder());
    plat::deleteKey(plat::Hive::CurrentUser, "Software\\Nuvadex");
    StartShell({"-trace", "prog", "-window", "-x", "40", "-y", "30", "-w", "640", "-h", "480"});
    const plat::WindowHandle h = Frame();
    ASSERT_TRUE(Pump([] { return Log().find("Created\r\n") != std::string::npos; }));
    for (const char* folder : {"Logs", "Language", "Plugins/epg", "Guide/Data", "Guide/Tuners"})
        EXPECT_TRUE(plat::folderExists(Data(folder))) << folder;
    // The install folder's language file copied (or the least one made), then grown by the
    // texts the frame asked for.
    EXPECT_NE(plat::readFile(Data("Language/English.xml")).value_or("").find("<strings name=\"English\""),
              std::string::npos);
    EXPECT_EQ(plat::fileSize(Data("Plugins/epg/NDXEPG.so")), plat::fileSize(kStage + "/Plugins/epg/NDXEPG.so"));
    EXPECT_EQ(plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation").value_or(""),
              Program());
    // The steps in their order; the real guide service answered.
    const std::string log = Log();
    size_t at = 0;
    for (const char* step : {"Creating", "Data folder", "Install folder", "Language", "Settings", "System variables",
                             "Capture devices 0", "Catalogues", "Design Default", "Recorder attached",
                             "System event 1", "CheckEPG answered", "Main view", "Created"}) {
        const size_t found = log.find(std::string(step) + "\r\n", at);
        EXPECT_NE(found, std::string::npos) << step << "\n" << log;
        if (found != std::string::npos)
            at = found;
    }
    const FrameState s = Query(h);
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.rect, (plat::Rect{76, 66, 644, 474}));  // the window rectangle: 36 inside

    plat::postMessage(h, plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitExit(*shell_), 0);
    plat::Profile profile;
    EXPECT_EQ(profile.getInt("Settings", "LastWinLeft", 0), 76);
    EXPECT_EQ(profile.getInt("Settings", "LastWinBottom", 0), 474);
    EXPECT_EQ(profile.getInt("Settings", "WindowMode", -5), 1);
}

TEST_F(ShellProcess, EveryClosePathSavesReleasesAndFiresTheExitEvent) {
    struct Case {
        const char* name;
        std::function<void(plat::WindowHandle, int pid)> close;
        int exitCode;
    };
    const Case cases[] = {
        {"_close_", [](plat::WindowHandle h, int) { plat::postMessage(h, plat::WM_COMMAND, ID_CLOSE, 0); }, 0},
        {"WM_CLOSE", [](plat::WindowHandle h, int) { plat::postMessage(h, plat::WM_CLOSE, 0, 0); }, 0},
        {"WM_DESTROY", [](plat::WindowHandle h, int) { plat::postMessage(h, plat::WM_DESTROY, 0, 0); }, 0},
        {"SIGTERM", [](plat::WindowHandle, int pid) { ::kill(pid, SIGTERM); }, 0},
        {"caption", [](plat::WindowHandle h, int) { plat::postMessage(h, plat::WM_COMMAND, ID_CAPTION_CLOSE, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::removeFile(Data("Logs/NDX.log"));
        plat::Profile profile;
        profile.deleteEntry("Settings", "VideosCatIndex");
        profile.writeInt("Settings", "MusicCatIndex", 3);
        profile.deleteEntry("Settings", "LastWinLeft");
        StartShell({"-trace", "prog", "-window"});
        ASSERT_TRUE(Pump([] { return Log().find("Created\r\n") != std::string::npos; }));
        c.close(Frame(), shell_->pid());
        EXPECT_EQ(WaitExit(*shell_), c.exitCode);
        const std::string log = Log();
        EXPECT_EQ(Count(log, "System event 2\r\n"), 1u) << log;
        for (int i = 0; i < 10; ++i)
            EXPECT_NE(log.find(plat::strprintf("CheckFreeTV %d\r\n", i)), std::string::npos) << i;
        EXPECT_EQ(log.find("failed"), std::string::npos) << log;
        profile = plat::Profile();
        EXPECT_EQ(profile.getInt("Settings", "VideosCatIndex", 7), -1);
        EXPECT_EQ(profile.getInt("Settings", "MusicCatIndex", 7), 3);
        EXPECT_TRUE(profile.hasEntry("Settings", "LastWinLeft"));
        EXPECT_EQ(Frame(), 0);
    }
}

TEST_F(ShellProcess, ADesignThatFailsEndsWithAFailure) {
    // An installation without any design.
    const std::string install = Data("EmptyInstall");
    plat::makeFolders(install);
    auto key = plat::RegKey::create(plat::Hive::CurrentUser, "Software\\Nuvadex");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->setString("Installation", install + "/Nuvadex"));
    plat::removeFile(Data("Logs/NDX.log"));
    plat::ProcessOptions captured;
    captured.captureStderr = true;
    ASSERT_TRUE(Start(shell_, {"-trace", "prog"}, captured));
    EXPECT_EQ(WaitExit(*shell_), 1);
    EXPECT_NE(shell_->readStderr(1000).find("Error Loading Design. Program Will Close."), std::string::npos);
    const std::string log = Log();
    EXPECT_NE(log.find("Error Loading Design. Program Will Close."), std::string::npos);
    // The close ran on a frame without design, links or views.
    EXPECT_EQ(Count(log, "System event 2\r\n"), 1u) << log;
    EXPECT_EQ(Frame(), 0);
    // The shells of later tests in this process find their own installation again.
    key->deleteValue("Installation");
}

TEST_F(ShellProcess, ASecondStartMovesOrRestoresTheRunningShell) {
    StartShell({"-trace", "prog", "-window"});
    ASSERT_TRUE(Pump([] { return Log().find("Created\r\n") != std::string::npos; }));
    const plat::WindowHandle h = Frame();
    const size_t views = Count(Log(), "Main view\r\n");

    // With a rectangle: the running frame moves there and rebuilds its main view.
    ASSERT_TRUE(Start(second_, {"-x", "-300", "-y", "20", "-w", "320", "-h", "240", "-start", "music"}));
    EXPECT_EQ(WaitExit(*second_), 0);
    EXPECT_TRUE(Pump([&] { return Query(h).rect == plat::Rect{-300, 20, 20, 260}; }));
    // The running shell still serves its classes: the second one withdrew none of them.
    const auto classes = plat::listFolder(plat::joinPath(plat::runtimeFolder(), "com"), "class-{A41574B9*", false);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_NE(classes[0].name.find("-" + std::to_string(shell_->pid()) + "-"), std::string::npos);
    EXPECT_TRUE(Pump([&] { return Count(Log(), "Main view\r\n") == views + 1; }));
    // Without: the rectangle stays, only the main view is rebuilt.
    ASSERT_TRUE(Start(second_, {}));
    EXPECT_EQ(WaitExit(*second_), 0);
    EXPECT_TRUE(Pump([&] { return Count(Log(), "Main view\r\n") == views + 2; }));
    EXPECT_EQ(Query(h).rect, (plat::Rect{-300, 20, 20, 260}));

    // Hidden in the notification area: a second start restores it.
    plat::postMessage(h, plat::WM_COMMAND, ID_HIDE, 0);
    ASSERT_TRUE(Pump([&] { return !Query(h).visible; }));
    EXPECT_NE(Log().find("Hidden; no notification area shows an icon"), std::string::npos);
    ASSERT_TRUE(Start(second_, {}));
    EXPECT_EQ(WaitExit(*second_), 0);
    EXPECT_TRUE(Pump([&] { return Query(h).visible; }));
    EXPECT_EQ(Frame(), h);
    plat::postMessage(h, plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitExit(*shell_), 0);
}

// Rounds of the racing starts: 3 in the suite (each round starts two shells, seconds of
// processor time under the sanitizers); NDX_SOAK_ROUNDS asks for more (a soak run).
int SoakRounds(int usual) {
    const char* v = std::getenv("NDX_SOAK_ROUNDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : usual;
}

// Two shells started together leave one frame: the second hands over and ends.
TEST_F(ShellProcess, RacingStartsLeaveOneFrame) {
    const int rounds = SoakRounds(3);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Start(shell_, {}));
        ASSERT_TRUE(Start(second_, {}));
        ASSERT_TRUE(Pump([&] { return !shell_->running() || !second_->running(); }));
        plat::Process& ended = shell_->running() ? *second_ : *shell_;
        plat::Process& runs = shell_->running() ? *shell_ : *second_;
        EXPECT_EQ(WaitExit(ended), 0);
        ASSERT_TRUE(Pump([] { return Frame() != 0; }));
        EXPECT_EQ(plat::windowProcessId(Frame()), runs.pid());
        plat::postMessage(Frame(), plat::WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitExit(runs), 0);
    }
}

} // namespace

namespace {

// Picks a menu item by its text, and presses a key while the menu is open.
class TrayMenuChoice : public plat::AnswerSource {
public:
    std::string pick;
    plat::WindowHandle keyTo = plat::kNoWindow;
    std::vector<std::string> items;
    std::optional<int> menu(const plat::MenuRequest& r) override {
        items.clear();
        int id = 0;
        for (const auto& i : r.items) {
            items.push_back(i.flags & plat::MF_SEPARATOR ? "-" : i.text);
            if (i.text == pick)
                id = i.id;
        }
        if (keyTo)
            plat::postMessage(keyTo, plat::WM_KEYDOWN, 'A', 0);
        return id;
    }
};

// The frame in this process, hidden to the notification area and back by script.
TEST(ShellTray, HideShowCloseAndDoubleClick) {
    ndx::test::ensureUi();
    auto key = plat::RegKey::create(plat::Hive::CurrentUser, "Software\\Nuvadex");
    ASSERT_TRUE(key && key->setString("Installation", Program()));

    CMainFrame f;
    int keys = 0;
    f.onMessage(plat::WM_KEYDOWN, [&](plat::WParam, plat::LParam) -> plat::LResult {
        ++keys;
        return 0;
    });
    plat::CreateParams cp;
    cp.className = kNuvadexClass;
    cp.title = kNuvadexTitle;
    cp.style = plat::WS_POPUP;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = {0, 0, 640, 480};
    ASSERT_TRUE(f.create(cp));
    ASSERT_TRUE(f.isVisible());
    {
        // The text styles' font rules read the program's settings through the frame.
        CKetTVPVRApp app;
        app.m_nFontZoom = 25;
        app.m_bWindowMode = true;
        f.m_fontState.rcUIScale = {0, 0, 200, 300};  // the frame's own (the UI scale's)
        const CFontState st = f.GetFontState();
        EXPECT_EQ(st.nFontZoom, 25);
        EXPECT_TRUE(st.bWindowMode);
        EXPECT_EQ(st.rcUIScale.height(), 300);
        EXPECT_EQ(st.rcWindow.height(), 480);
    }
    // The program's icon on its window.
    ASSERT_TRUE(f.widget());
    EXPECT_FALSE(f.widget()->windowIcon().isNull());
    {
        // The toolbar colours follow the desktop's palette.
        const QPalette saved = QGuiApplication::palette();
        QPalette pal = saved;
        pal.setColor(QPalette::Base, QColor(255, 255, 255));
        pal.setColor(QPalette::Button, QColor(236, 233, 216));
        pal.setColor(QPalette::Highlight, QColor(49, 106, 197));
        QGuiApplication::setPalette(pal);
        CKetTVPVRApp fromDesktop, fromNumbers;
        fromDesktop.DeriveToolColorsFromDesktop();
        fromNumbers.DeriveToolColors(0xFFFFFF, 0xD8E9EC, 0xC56A31);
        QGuiApplication::setPalette(saved);
        EXPECT_EQ(fromDesktop.m_clrToolBack, fromNumbers.m_clrToolBack);
        EXPECT_EQ(fromDesktop.m_clrToolSel, fromNumbers.m_clrToolSel);
        EXPECT_EQ(fromDesktop.m_clrToolSelBorder, fromNumbers.m_clrToolSelBorder);
        EXPECT_NE(fromDesktop.m_clrToolSel, 0u);
    }

    f.send(plat::WM_COMMAND, ID_HIDE, 0);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.m_tray.has(kTrayIconId));
    EXPECT_EQ(f.m_tray.tip(kTrayIconId), "Nuvadex");
    // A double click on the icon brings the frame back; showing it removes the icon.
    ASSERT_TRUE(f.m_tray.notify(kTrayIconId, plat::WM_LBUTTONDBLCLK));
    ASSERT_TRUE(Pump([&] { return f.isVisible(); }));
    EXPECT_FALSE(f.m_tray.has(kTrayIconId));

    TrayMenuChoice choice;
    plat::setAnswerSource(&choice);
    choice.pick = "Show";
    choice.keyTo = f.handle();
    f.send(plat::WM_COMMAND, ID_HIDE, 0);
    ASSERT_TRUE(f.m_tray.notify(kTrayIconId, plat::WM_RBUTTONDOWN));
    ASSERT_TRUE(Pump([&] { return f.isVisible(); }));
    EXPECT_EQ(choice.items, (std::vector<std::string>{"Show", "-", "Close"}));
    EXPECT_EQ(keys, 0);  // the key pressed while the menu was open was dropped
    // Dismissing the menu does nothing.
    f.send(plat::WM_COMMAND, ID_HIDE, 0);
    choice.pick.clear();
    choice.keyTo = plat::kNoWindow;
    f.send(WM_NDX_TRAY_NOTIFY, kTrayIconId, plat::WM_RBUTTONDOWN);
    bool settled = false;
    plat::postTask(f.handle(), [&] { settled = true; });
    ASSERT_TRUE(Pump([&] { return settled; }));
    EXPECT_FALSE(f.isVisible());

    // "Close" ends the frame through "_close_".
    choice.pick = "Close";
    ASSERT_TRUE(f.m_tray.notify(kTrayIconId, plat::WM_RBUTTONDOWN));
    ASSERT_TRUE(Pump([&] { return !f.exists(); }));
    plat::setAnswerSource(nullptr);
    EXPECT_EQ(plat::appProfile().getInt("Settings", "VideosCatIndex", 9), -1);  // the close saved
}

// "_guide_" without guide channels asks the real guide service: not configured; then,
// configured and idle, the download question; yes starts the download.
TEST_F(ShellProcess, GuideCommandAsksTheGuideService) {
    struct Frame : CMainFrame {
        int PopMessage(const std::string& text, int, plat::WindowHandle = plat::kNoWindow) override {
            messages.push_back(text);
            return answer;
        }
        std::vector<std::string> messages;
        int answer = 0;
    } f;
    f.m_nGuideDownloadDelayMs = 0;
    plat::Profile& profile = plat::appProfile();
    profile.writeInt("EPG", "Type", 100);
    f.OnCommand(110, 0);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0], "@!Guide was not configured.!\n@!Please use the configuration application to configure it.!");
    profile.writeInt("EPG", "Type", 3);
    profile.writeInt("EPG", "DownloadDays", 3);
    ASSERT_TRUE(plat::writeFileAtomic(Data("Guide/epgconfig.xml"), "<epgconfig/>"));
    f.messages.clear();
    f.OnCommand(110, 0);
    const std::string question = "@!Guide has not downloaded yet.!\n\n@!Would you like to download the Guide now?!";
    EXPECT_EQ(f.messages, std::vector<std::string>{question});
    // A grabber that runs until the test lets it end keeps the service busy.
    const std::string grabber = Data("bin/held-grab.sh");
    const std::string release = Data("bin/held-grab.go");
    const std::string ended = Data("bin/held-grab.end");
    plat::makeFolders(plat::parentPath(grabber));
    plat::removeFile(release);
    plat::removeFile(ended);
    ASSERT_TRUE(plat::writeFileAtomic(grabber,
                                      "#!/bin/sh\ni=0\nwhile [ ! -e '" + release +
                                          "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n: > '" + ended + "'\n",
                                      0755));
    profile.writeInt("EPG", "Type", 1);
    profile.writeString("EPG", "EPGApp", grabber);
    profile.writeString("EPG", "EPGAppParams", "> [XML_file]");
    f.messages.clear();
    f.answer = 1;
    f.OnCommand(110, 0);
    EXPECT_EQ(f.messages, (std::vector<std::string>{
                              question, "@!Guide download service started the download.!\n@!It may take several minutes.!"}));
    EXPECT_EQ(f.m_nViewId, 0);  // no guide view without channels
    // While the download runs the guide is unavailable.
    f.messages.clear();
    f.OnCommand(110, 0);
    EXPECT_EQ(f.messages,
              std::vector<std::string>{"@!Guide is currently unavailable.!\n@!Please wait for it to finish the download.!"});
    ASSERT_TRUE(plat::writeFileAtomic(release, ""));
    // The grabber the service started ends before the test does (nothing a test starts
    // outlives it).
    EXPECT_TRUE(Pump([&] { return plat::fileExists(ended); }, 120000)) << "the grabber never ended";
}

} // namespace

// The music-remote port comes with the frame's start-up, as the profile sets it, and serves
// a remote program until it says goodbye.
TEST_F(ShellProcess, StartUpOpensTheMusicRemotePort) {
    plat::Profile profile;
    profile.writeInt("Settings", "MusicLinkPort", 0);
    profile.writeString("Settings", "MusicLinkAddress", "127.0.0.1");
    plat::removeFile(Data("Logs/NDX.log"));
    StartShell({"-trace", "prog", "-window", "-x", "40", "-y", "30", "-w", "640", "-h", "480"});
    ASSERT_TRUE(Pump([] { return Log().find("Created\r\n") != std::string::npos; }));
    const std::string log = Log();
    const size_t at = log.find("MusicLink: listening on port ");
    ASSERT_NE(at, std::string::npos) << log;
    const int port = std::atoi(log.c_str() + at + 29);
    ASSERT_GT(port, 0);

    plat::net::Socket c;
    ASSERT_TRUE(c.connect("127.0.0.1", port, 20000));
    const ndx::_CRemoteMsgHdr bye(ndx::kMusicLinkTag, ndx::NMS_BYE);
    ASSERT_TRUE(c.sendAll(bye.Bytes().data(), bye.Bytes().size(), 20000));
    char b[16];
    EXPECT_EQ(c.receive(b, sizeof b, 60000), 0);  // closed by the shell

    plat::postMessage(Frame(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitExit(*shell_), 0);
    profile.deleteEntry("Settings", "MusicLinkPort");
    profile.deleteEntry("Settings", "MusicLinkAddress");
}
