// The service and its client against bad paths, a killed service and broken guide files,
// across processes as a user meets them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AutoProxy.h"
#include "EPGJob.h"
#include "EpgApp.h"
#include "EpgDefs.h"
#include "ZTVEpgDlg.h"
#include "guidestore/guidestore.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "ndx_ui.h"

namespace {

constexpr plat::MessageId kRobustNotifyMsg = 0x9100;
constexpr int kLimitMs = 20000;

class Notified : public plat::Window {
public:
    Notified() {
        plat::CreateParams p;
        p.className = "RobustNotify";
        create(p);
        onMessage(kRobustNotifyMsg, [this](plat::WParam w, plat::LParam) {
            got.push_back(static_cast<int>(w));
            return plat::LResult(0);
        });
    }
    std::vector<int> got;
};

bool RobustPump(const std::function<bool()>& done, int ms = kLimitMs) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

std::string RobustHome(const std::string& rel) {
    return plat::joinPath(plat::dataFolder(), rel);
}
std::string RobustProgram() {
    return std::string(NDX_STAGE_DIR) + "/Components/ZTVEpg";
}
std::string Client() {
    return std::string(NDX_STAGE_DIR) + "/ndx-epg-convert";
}
std::string Log() {
    return plat::readFile(RobustHome("Logs/NDXEpg.log")).value_or("");
}

// An XMLTV guide of channels x programmes.
std::string MakeGuide(int channels, int perChannel) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (int c = 0; c < channels; ++c)
        s += plat::strprintf("<channel id=\"c%d\"><display-name>Channel %d</display-name></channel>\n", c, c);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < perChannel; ++i) {
            const int h = i % 24, d = 1 + (i / 24) % 28;
            s += plat::strprintf("<programme start=\"202405%02d%02d0000 +0000\" stop=\"202405%02d%02d3000 +0000\" "
                                 "channel=\"c%d\"><title>Programme %d</title><desc>About programme %d of channel "
                                 "%d, told at some length.</desc><category>News</category></programme>\n",
                                 d, h, d, h, c, i, i, c);
        }
    return s + "</tv>\n";
}

struct ClientRun {
    int code = -1;
    std::string err;
    int64_t ms = 0;
};

ClientRun RunClient(const std::vector<std::string>& args) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStderr = true;
    ClientRun r;
    const int64_t start = plat::monotonicMilliseconds();
    if (!p.start(Client(), args, o))
        return r;
    bool eof = false;
    while (!eof && plat::monotonicMilliseconds() - start < 60000)
        r.err += p.readStderr(500, &eof);
    p.wait(10000);
    r.code = p.exitCode();
    r.ms = plat::monotonicMilliseconds() - start;
    return r;
}

class RobustnessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        plat::setInstallFolder(NDX_STAGE_DIR);
        plat::writeRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation",
                             std::string(NDX_STAGE_DIR) + "/Nuvadex");
        plat::makeFolders(RobustHome("Logs"));
        plat::makeFolders(RobustHome("Guide/Data"));
    }
    void StartService() {
        plat::Process reg;
        ASSERT_TRUE(reg.start(RobustProgram(), {"-regserver"}));
        ASSERT_TRUE(reg.wait(kLimitMs));
        ASSERT_EQ(plat::createInstance(kZTVEpgProgId, &m_epg), plat::S_OK);
        ASSERT_TRUE(RobustPump([] { return plat::findWindow("", kEpgWindowTitle) != 0; }));
    }
    void StopService() {
        m_epg = nullptr;
        plat::postMessage(plat::findWindow("", kEpgWindowTitle), WM_NDX_QUIT_SERVICE, 0, 0);
        EXPECT_TRUE(RobustPump([] { return plat::findWindow("", kEpgWindowTitle) == 0; }));
    }
    // The service still answers its clients.
    void ExpectAnswering() {
        plat::DispatchRef epg;
        ASSERT_EQ(plat::getActiveObject(kZTVEpgProgId, &epg), plat::S_OK);
        int16_t r = -1;
        int32_t status = -1;
        EXPECT_EQ(plat::invokeHelper(epg.get(), 28, plat::InvokeKind::Method, &r, &status), plat::S_OK);
    }
    plat::DispatchRef m_epg;
};

} // namespace

TEST_F(RobustnessTest, BadPathsAreRefusedAndNothingIsReplaced) {
    StartService();
    const std::string dir = RobustHome("Bad");
    ASSERT_TRUE(plat::makeFolders(dir + "/folder"));
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const std::string guide = dir + "/guide.xml";
    const std::string text = MakeGuide(2, 3);
    ASSERT_TRUE(plat::writeFileAtomic(guide, text));
    const std::string store = dir + "/EpgData.db";

    struct Case {
        std::string guide, store, message;
    };
    const Case cases[] = {
        {guide, "/dev/null", "/dev/null is a device"},
        {guide, dir + "/fifo", "fifo is a FIFO"},
        {guide, dir + "/folder", "folder is a folder"},
        {guide, guide, "is the guide file itself"},
        {dir + "/missing.xml", store, "missing.xml is missing"},
        {dir + "/fifo", store, "fifo is not a regular file"},
        {dir + "/folder", store, "folder is not a regular file"},
        {"/dev/null", store, "/dev/null is not a regular file"},
    };
    Notified notify;
    for (const Case& c : cases) {
        const ClientRun r = RunClient({c.guide, c.store});
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_LT(r.ms, kLimitMs);

        // The service refuses the same request by itself, at once, and answers afterwards.
        notify.got.clear();
        int16_t ret = -1;
        ASSERT_EQ(plat::invokeHelper(m_epg.get(), 2, plat::InvokeKind::Method, &ret, int32_t(notify.handle()),
                                     int32_t(kRobustNotifyMsg), c.guide, c.store),
                  plat::S_OK);
        ASSERT_TRUE(RobustPump([&] { return !notify.got.empty(); })) << c.message;
        EXPECT_EQ(notify.got.back(), 1) << c.message;
        EXPECT_NE(Log().find(c.message), std::string::npos) << c.message;
        ExpectAnswering();
    }

    // ZTVEpg -convert with the configured guide file, and the store where the service keeps it.
    const std::string liveStore = RobustHome("Guide/Data/EpgData.db");
    auto convert = [&](const std::string& guideSetting) {
        plat::writeRegString(plat::Hive::CurrentUser, kEpgRegKey, "EPGXml", guideSetting);
        plat::Process second;
        ASSERT_TRUE(second.start(RobustProgram(), {"-convert"}));
        ASSERT_TRUE(second.wait(kLimitMs));
        EXPECT_EQ(second.exitCode(), 0);
    };
    const std::pair<std::string, std::string> serviceCases[] = {
        {dir + "/fifo", "fifo is not a regular file"},
        {dir + "/folder", "folder is not a regular file"},
        {liveStore, "is the guide file itself"},
    };
    ASSERT_TRUE(plat::writeFileAtomic(liveStore, "not a store"));
    for (const auto& [setting, message] : serviceCases) {
        convert(setting);
        EXPECT_TRUE(RobustPump([&] { return Log().find(message) != std::string::npos; })) << message;
        ExpectAnswering();
    }
    plat::removeFile(liveStore);
    for (const std::string kind : {"FIFO", "folder", "device"}) {
        if (kind == "FIFO") {
            ASSERT_EQ(::mkfifo(liveStore.c_str(), 0600), 0);
        } else if (kind == "folder") {
            ASSERT_TRUE(plat::makeFolders(liveStore));
        } else {
            ASSERT_EQ(::symlink("/dev/null", liveStore.c_str()), 0);
        }
        convert(guide);
        const std::string message = "EpgData.db is a " + kind;
        EXPECT_TRUE(RobustPump([&] { return Log().find(message) != std::string::npos; })) << message;
        ExpectAnswering();
        struct stat st{};
        ASSERT_EQ(::stat(liveStore.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << kind;
        if (kind == "folder") ::rmdir(liveStore.c_str());
        else ::unlink(liveStore.c_str());
    }

    // Nothing was replaced.
    struct stat st{};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(::stat((dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(plat::folderExists(dir + "/folder"));
    EXPECT_EQ(plat::readFile(guide).value_or(""), text);
    EXPECT_FALSE(plat::fileExists(store));

    // And a sound request still converts.
    const ClientRun ok = RunClient({guide, store});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(store, guide));
    StopService();
}

TEST_F(RobustnessTest, KilledServiceFailsItsClientAndLeavesNoTemporaries) {
    const std::string guide = RobustHome("Guide/big.xml");
    ASSERT_TRUE(plat::writeFileAtomic(guide, MakeGuide(40, 1500)));
    const std::string store = RobustHome("Guide/Data/Killed.db");
    // No guide of its own to convert at start: the conversion seen running below must be
    // the client's (an earlier test may have left the service's own store out of date).
    plat::writeRegString(plat::Hive::CurrentUser, kEpgRegKey, "EPGXml", RobustHome("Guide/none.xml"));
    plat::Process reg;
    ASSERT_TRUE(reg.start(RobustProgram(), {"-regserver"}));
    ASSERT_TRUE(reg.wait(kLimitMs));

    plat::Process client;
    plat::ProcessOptions o;
    o.captureStderr = true;
    ASSERT_TRUE(client.start(Client(), {guide, store}, o));
    // Killed while it converts.
    ASSERT_TRUE(RobustPump([] { return plat::findWindow("", kEpgWindowTitle) != 0; }));
    const int pid = plat::windowProcessId(plat::findWindow("", kEpgWindowTitle));
    ASSERT_GT(pid, 0);
    // Until the service reports the conversion running (calls made between loop turns).
    int32_t status = -1;
    for (int i = 0; i < 400 && status != essConverting; ++i) {
        plat::DispatchRef epg;
        if (plat::getActiveObject(kZTVEpgProgId, &epg) == plat::S_OK && epg) {
            int16_t r = 0;
            plat::invokeHelper(epg.get(), 28, plat::InvokeKind::Method, &r, &status);
        }
        if (status != essConverting)
            RobustPump([] { return false; }, 50);
    }
    ASSERT_EQ(status, essConverting);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const int64_t killed = plat::monotonicMilliseconds();
    std::string err;
    bool eof = false;
    while (!eof && plat::monotonicMilliseconds() - killed < kLimitMs)
        err += client.readStderr(500, &eof);
    ASSERT_TRUE(client.wait(kLimitMs));
    EXPECT_LT(plat::monotonicMilliseconds() - killed, 10000);
    EXPECT_EQ(client.exitCode(), 1);
    EXPECT_NE(err.find("ended before it answered"), std::string::npos) << err;

    // A partial store of a writer that is gone, as a killed conversion leaves it.
    plat::Process gone;
    ASSERT_TRUE(gone.start("/bin/true", {}));
    ASSERT_TRUE(gone.wait(kLimitMs));
    const std::string partial = plat::temporaryPrefix(store) + std::to_string(gone.pid()) + "-Ab12Cd";
    ASSERT_TRUE(plat::writeFileAtomic(partial, std::string(4096, 'x')));

    const std::string small = RobustHome("Guide/small.xml");
    ASSERT_TRUE(plat::writeFileAtomic(small, MakeGuide(2, 5)));
    const ClientRun next = RunClient({"--quit", small, store});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(store, small));
    EXPECT_TRUE(plat::listFolder(RobustHome("Guide/Data"), "*.tmp*").empty());
    EXPECT_TRUE(RobustPump([] { return plat::findWindow("", kEpgWindowTitle) == 0; }));
}

TEST_F(RobustnessTest, MalformedGuideLogsTheParsersLineAndReason) {
    CZTVEpgDlg dlg;
    ASSERT_TRUE(dlg.Create(false));
    plat::Ref<CZTVEpgDlgAutoProxy> own(new CZTVEpgDlgAutoProxy(&dlg));
    dlg.m_fnImport = [&](const std::string&, const std::string& file) {
        return RunImportPlugin(std::string(NDX_STAGE_DIR) + "/Plugins/epg/XMLTV2NDX.so", file,
                               static_cast<plat::Dispatch*>(own.get()));
    };
    const std::string broken = RobustHome("Guide/broken.xml");
    ASSERT_TRUE(plat::writeFileAtomic(broken, "<?xml version=\"1.0\"?>\n<tv>\n<channel id=\"a\">\n"
                                              "<display-name>A</display-name>\n</chanel>\n</tv>\n"));
    Notified notify;
    dlg.GenDataEx(notify.handle(), kRobustNotifyMsg, broken, RobustHome("Guide/Data/Broken.db"));
    ASSERT_TRUE(RobustPump([&] { return !notify.got.empty(); }));
    EXPECT_EQ(notify.got.back(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("Source file is missing"), std::string::npos) << log;
    EXPECT_NE(log.find("broken.xml: line 5"), std::string::npos) << log;
    EXPECT_NE(log.find("chanel"), std::string::npos) << log;
}
