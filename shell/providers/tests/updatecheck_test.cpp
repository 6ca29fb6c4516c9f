// The update check's popups over the updater core, against its loopback update server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtGui/QGuiApplication>

#include <memory>

#include "frame_fixture.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/updatecheck.h"
#include "skin/genprogress.h"
#include "update_test_support.h"

namespace {

// The popups draw with the platform's fonts.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "updatecheck_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

using update_test::KeyPair;
using update_test::sha256Hex;
using update_test::UpdateServer;

// A frame whose messages are real popups: each is noted and answered with Enter (the first
// button, "yes") or, when told, with Escape.
class PopupFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        const uint32_t key = answerNo ? plat::VK_ESCAPE : plat::VK_RETURN;
        plat::postThreadTask(plat::currentThreadId(), [key] {
            if (plat::Window* w = plat::Window::fromHandle(plat::getFocus())) w->send(plat::WM_KEYDOWN, key, 0);
        });
        return CMainFrame::PopMessage(text, flags);
    }
    std::vector<std::string> messages;
    bool answerNo = false;
};

class UpdatePopups : public ::testing::Test {
protected:
    void SetUp() override {
        base = ndx::test::home() + "/updcheck";
        plat::removeTree(base);
        frame.m_sInstallFolder = base + "/inst";
        frame.m_sDataFolder = base + "/data";
        plat::makeFolders(frame.m_sInstallFolder + "/Components/UpdateKeys");
        plat::makeFolders(frame.m_sDataFolder);
        plat::writeFileAtomic(frame.m_sInstallFolder + "/Components/UpdateKeys/test.pub", key.publicBase64());
        // The updater stand-in notes its arguments.
        const std::string updater = frame.m_sInstallFolder + "/Components/NDXUpdates";
        plat::writeFileAtomic(updater, "#!/bin/sh\necho \"$@\" > \"" + base + "/updater-ran.tmp\"\nmv \"" + base +
                                           "/updater-ran.tmp\" \"" + base + "/updater-ran\"\n");
        ::chmod(updater.c_str(), 0755);
        ASSERT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect{0, 0, 960, 540}));
        server = std::make_unique<UpdateServer>(base + "/server");
        ASSERT_TRUE(server->ok());
    }
    void TearDown() override {
        if (frame.exists()) frame.destroy();
        // A started updater closed the frame and asked the loop to end: take the request.
        plat::Message m;
        while (plat::peekMessage(m, plat::kNoWindow, plat::WM_QUIT, plat::WM_QUIT)) {
        }
    }
    std::string comp(const std::string& name, const std::string& loc, const std::string& bytes) {
        server->putFile(name, bytes);
        return "<component name='" + name + "' desc='About " + name + "' url='" + server->fileUrl(name) +
               "' type='lib' location='" + loc + "' version='1.0' sha256='" + sha256Hex(bytes) + "'/>";
    }
    CUpdateCheck Check() {
        CUpdateCheck c(frame);
        c.m_sBaseUrl = server->base();
        return c;
    }
    std::string base;
    PopupFrame frame;
    KeyPair key;
    std::unique_ptr<UpdateServer> server;
};

TEST_F(UpdatePopups, NothingNewAndServerFailures) {
    // Every file already installed: the latest-version message.
    plat::writeFileAtomic(frame.m_sInstallFolder + "/Same.xml", "<n version='1.0'/>");
    server->putList("<u>" + comp("Same.xml", "", "x") + "</u>", &key);
    {
        CUpdateCheck c = Check();
        EXPECT_FALSE(c.Run());
        EXPECT_EQ(frame.messages, std::vector<std::string>{ndx::update::kUpdatesNone});
        EXPECT_EQ(frame.m_pWaitPopup, nullptr);  // "Checking..." is gone
    }
    // An unsigned list, a list that is not XML, and no server: the unreachable message,
    // never "the latest version".
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string url;
    } cases[] = {
        {"unsigned", [&] { server->putList("<u/>", nullptr); }, server->base()},
        {"not xml", [&] { server->putList("not xml", &key); }, server->base()},
        {"no server", [] {}, "http://127.0.0.1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.messages.clear();
        c.arrange();
        CUpdateCheck check(frame);
        check.m_sBaseUrl = c.url;
        EXPECT_FALSE(check.Run());
        EXPECT_FALSE(check.m_mgr.LastError().empty());
        EXPECT_EQ(frame.messages, std::vector<std::string>{ndx::update::kUpdateUnreachable});
    }
}

// The user says no to the offer: nothing is downloaded.
TEST_F(UpdatePopups, OfferDeclined) {
    server->putList("<u>" + comp("New.xml", "$Data\\", "<d version='1.0'/>") + "</u>", &key);
    frame.answerNo = true;
    CUpdateCheck c = Check();
    EXPECT_FALSE(c.Run());
    ASSERT_EQ(frame.messages.size(), 1u);
    EXPECT_EQ(frame.messages[0], "@!Updates are available!:\r\nAbout New.xml\r\n\r\n@!Click OK to continue.!");
    EXPECT_FALSE(plat::fileExists(frame.m_sDataFolder + "/New.xml"));
}

// Data-folder components only: replaced in place, "finished", no updater.
TEST_F(UpdatePopups, DataFolderComponentsFinishInPlace) {
    server->putList("<u>" + comp("A.xml", "$Data\\", "<d version='1.0'/>") +
                        comp("B.xml", "$Data\\Designs", "<d version='1.0'/>") + "</u>",
                    &key);
    CUpdateCheck c = Check();
    std::vector<int> files;
    int lastPercent = -1;
    c.m_onProgress = [&](CGenProgress& p, int index, int64_t, int64_t) {
        if (files.empty() || files.back() != index) files.push_back(index);
        EXPECT_TRUE(p.exists());
        EXPECT_EQ(p.m_nCurrent, index);
        lastPercent = p.m_nPartDone;
    };
    EXPECT_FALSE(c.Run());
    EXPECT_EQ(files, (std::vector<int>{1, 2}));
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(plat::readFile(frame.m_sDataFolder + "/Designs/B.xml").value_or(""), "<d version='1.0'/>");
    ASSERT_EQ(frame.messages.size(), 2u);
    EXPECT_EQ(frame.messages[1], ndx::update::kUpdatesFinished);
    EXPECT_FALSE(plat::fileExists(frame.m_sDataFolder + "/Updates/Updates.xml"));
    EXPECT_FALSE(plat::fileExists(base + "/updater-ran"));
    EXPECT_TRUE(frame.exists());
}

// Escape during the first file skips it, the second arrives; install-folder components go
// to Updates.xml, the updater starts with "-runapp" and the frame closes.
TEST_F(UpdatePopups, EscapeSkipsAFileThenTheUpdaterTakesOver) {
    server->putList("<u>" + comp("Big.so", "\\Plugins", std::string(3 << 20, 'b')) +
                        comp("Shell.xml", "", "<n version='1.0'/>") + "</u>",
                    &key);
    CUpdateCheck c = Check();
    bool escaped = false;
    c.m_onProgress = [&](CGenProgress& p, int index, int64_t, int64_t) {
        if (index == 1 && !escaped) {
            escaped = true;
            p.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);  // the user's key, served by the popup
        }
    };
    ASSERT_TRUE(c.Run());
    EXPECT_TRUE(escaped);
    EXPECT_NE(frame.messages[0].find("@!NDX will restart after the downloads.!"), std::string::npos);
    const auto listed = ndx::update::ReadUpdatesXml(frame.m_sDataFolder + "/Updates/Updates.xml");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "Shell.xml");
    EXPECT_FALSE(plat::fileExists(frame.m_sDataFolder + "/Updates/Big.so"));
    EXPECT_FALSE(plat::fileExists(frame.m_sDataFolder + "/Updates/Big.so_new"));
    // The frame was asked to close and the loop to end; the updater ran with "-runapp".
    plat::Message m;
    EXPECT_TRUE(plat::peekMessage(m, frame.handle(), plat::WM_CLOSE, plat::WM_CLOSE));
    EXPECT_TRUE(plat::peekMessage(m, plat::kNoWindow, plat::WM_QUIT, plat::WM_QUIT));
    EXPECT_EQ(plat::runUntil([&] { return plat::fileExists(base + "/updater-ran"); },
                             plat::LoopOptions{{}, 60000, 50}),
              plat::LoopResult::Done);
    EXPECT_EQ(plat::trim(plat::readFile(base + "/updater-ran").value_or("")), "-runapp");
}

}  // namespace
