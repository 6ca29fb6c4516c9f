/*
 * Runs a real CRunnerDlg against virtual input devices and a small program that takes the shell's
 * place. SetUp writes the registry value, the device list and the descriptors, opens the sockets
 * and only then creates the dialog. The tests send reports, pump the message loop and compare
 * Starts() with the lines the started program wrote to shell.log. The dialog's clock is a plain
 * number that tests move by hand, while the waits in Pump and Settle take real time.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Runner.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "virtual_input.h"
#include "ndx_ui.h"

namespace {

// Report descriptors of the virtual devices, one top-level collection each.
const std::vector<uint8_t> kConsumer = {  // (0x0C, 0x01), report id 1, one 16-bit usage
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x03,
    0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};
const std::vector<uint8_t> kSystem = {  // (0x01, 0x80), report id 2, three buttons
    0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x81, 0x29, 0x83, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};
const std::vector<uint8_t> kVendor = {  // (0xFFBC, 0x88), no report id, 4 bytes
    0x06, 0xBC, 0xFF, 0x09, 0x88, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xC0};
const std::vector<uint8_t> kKeyboard = {  // (0x01, 0x06), no report id
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
    0x25, 0x65, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// Runs the message loop until done returns true, and returns false if that takes longer than ms.
// The dialog's input and timer handlers run from this loop, so a plain sleep would never let them
// act.
bool Pump(const std::function<bool()>& done, int ms = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// The condition is never true, so the loop runs for the whole time. Used before checking that
// something did not happen, to give it the chance to happen.
void Settle(int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    plat::runUntil([] { return false; }, o);
}

class RunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void SetUp() override {
        // A shell window left from an earlier test would make the dialog ignore all input.
        CloseShells();
        inst = ndx::test::home() + "/runner-inst";
        plat::removeTree(inst);
        plat::makeFolders(inst);
        // The program logs beside itself, so shell.log lands in inst; removing that folder above
        // resets the counts for each test.
        ASSERT_TRUE(plat::copyFile(STANDIN_SHELL, inst + "/Nuvadex"));
        chmod((inst + "/Nuvadex").c_str(), 0755);
        plat::writeRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation", inst + "/Nuvadex");
        run = ndx::test::home() + "/runner-dev";
        plat::makeFolders(run);
        plat::makeFolders(plat::dataFolder());
        // One name serves three purposes: "cc" is the device's name, its descriptor file cc.rdesc
        // and its socket run/cc.
        const std::pair<const char*, const std::vector<uint8_t>*> descs[] = {
            {"cc", &kConsumer}, {"sys", &kSystem}, {"vendor", &kVendor}, {"kbd", &kKeyboard}};
        std::string xml = "<Devices system='0'>";
        for (const auto& [name, bytes] : descs) {
            plat::writeFileAtomic(plat::dataPath(std::string(name) + ".rdesc"),
                                  std::string(bytes->begin(), bytes->end()));
            xml += std::string("<Device category='hid' name='") + name + "' descriptor='" + name +
                   ".rdesc' socket='" + run + "/" + name + "'/>";
        }
        xml += "<Device category='rc' name='IR' socket='" + run + "/ir'/></Devices>";
        ASSERT_TRUE(plat::writeFileAtomic(plat::dataPath("Devices.xml"), xml));
        // The sockets must be listening before Create starts the reader that connects to them.
        ASSERT_TRUE(cc.listen(run + "/cc"));
        ASSERT_TRUE(sys.listen(run + "/sys"));
        ASSERT_TRUE(vendor.listen(run + "/vendor"));
        ASSERT_TRUE(kbd.listen(run + "/kbd"));
        ASSERT_TRUE(ir.listen(run + "/ir"));

        plat::RawInputOptions o = RunnerInputOptions();
        o.systemDevices = false;
        o.log = [](const std::string&) {};
        // Time stands still at 1000 until a test adds to it, so a grace period cannot end by
        // itself during a slow run.
        dlg.now = [this] { return clock; };
        ASSERT_TRUE(dlg.Create(o));
        // The keyboard is left out: RunnerInputOptions() does not name its collection, so waiting
        // for a reader there would fail every test.
        for (auto* s : {&cc, &sys, &vendor, &ir}) ASSERT_TRUE(s->waitForReaders(1));
    }
    void TearDown() override {
        // Stops the reader first, so that no further input arrives while the shells are being
        // closed.
        dlg.Stop();
        CloseShells();
    }
    static void CloseShells() {
        for (int i = 0; i < 20; ++i) {
            plat::WindowHandle h = plat::findWindow("NuvadexClass", "");
            if (!h) return;
            // Read while the window still exists, for the kill below. That needs a pid above 0,
            // because kill with 0 would signal the test's own process group.
            int pid = plat::windowProcessId(h);
            plat::postMessage(h, plat::WM_DESTROY, 0, 0);
            if (!Pump([&] { return !plat::isWindow(h); }, 5000) && pid > 0) kill(pid, SIGKILL);
        }
    }
    // Counts the log lines that begin with what, so "start" matches "start 4711". A log that does
    // not exist yet counts as 0.
    int Count(const char* what) {
        int n = 0;
        for (const auto& l : plat::split(plat::readFile(inst + "/shell.log").value_or(""), '\n'))
            n += l.starts_with(what);
        return n;
    }
    bool ShellUp() { return plat::findWindow("NuvadexClass", "") != 0; }

    std::string inst, run;
    int64_t clock = 1000;
    ndx::test::VirtualInputSocket cc, sys, vendor, kbd, ir;
    CRunnerDlg dlg;
};

TEST_F(RunnerTest, EachCollectionStartsTheShellOnceEvenForABurst) {
    struct Case {
        const char* what;
        std::function<bool()> send;
    } cases[] = {
        {"consumer", [&] { return cc.sendBytes({0x01, 0xCD, 0x00}); }},
        {"system", [&] { return sys.sendBytes({0x02, 0x01}); }},
        {"vendor", [&] { return vendor.sendBytes({0x11, 0x22, 0x33, 0x44}); }},
        {"kernel IR", [&] { return ir.sendScancode(0x800F041E); }},
    };
    int expected = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CloseShells();
        clock += 60000;  // long after any earlier start
        // The clock does not move during the burst. The first event starts the shell, and the
        // other four fall within its grace period or find its window, so Starts() grows by one and
        // not by five.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(c.send());
        ASSERT_TRUE(Pump([&] { return ShellUp(); }));
        ++expected;
        EXPECT_EQ(dlg.Starts(), expected);
        // Brought forward once its window is there.
        EXPECT_TRUE(Pump([&] { return Count("show") >= expected; })) << Count("show");
        // With the shell running, input does nothing.
        ASSERT_TRUE(c.send());
        Settle(300);
        EXPECT_EQ(dlg.Starts(), expected);
        // The started programs' own log must agree with the dialog's counter.
        EXPECT_EQ(Count("start"), expected);
    }
}

TEST_F(RunnerTest, KeyboardCollectionIsNotEvenOpened) {
    EXPECT_FALSE(kbd.waitForReaders(1, 500));
    Settle(200);
    EXPECT_EQ(dlg.Starts(), 0);
    EXPECT_FALSE(ShellUp());
}

// The script never opens a window, so only the clock can end the pending start. The second report
// comes at the same clock value as the start and is ignored.
TEST_F(RunnerTest, AStartThatNeverShowsAWindowIsRetriedAfterTheGrace) {
    // A program that does not create the shell's window.
    plat::writeFileAtomic(inst + "/Nuvadex", "#!/bin/sh\necho start >> \"$(dirname \"$0\")/shell.log\"\n", 0755);
    ASSERT_TRUE(cc.sendBytes({0x01, 0xCD, 0x00}));
    ASSERT_TRUE(Pump([&] { return dlg.Starts() == 1; }));
    ASSERT_TRUE(cc.sendBytes({0x01, 0xCD, 0x00}));
    Settle(300);
    EXPECT_EQ(dlg.Starts(), 1);
    // Moves the clock from 1000 to 31000, exactly startGraceMs after the start, the first value at
    // which input counts again. It makes no difference whether the timer or the next input notices
    // this first.
    clock += dlg.startGraceMs;
    ASSERT_TRUE(cc.sendBytes({0x01, 0xCD, 0x00}));
    EXPECT_TRUE(Pump([&] { return dlg.Starts() == 2; }));
}

TEST_F(RunnerTest, MissingInstallationStartsNothingAndAboutAnswersItsRange) {
    plat::deleteKey(plat::Hive::CurrentUser, "Software\\Nuvadex");
    ASSERT_TRUE(cc.sendBytes({0x01, 0xCD, 0x00}));
    Settle(300);
    EXPECT_EQ(dlg.Starts(), 0);

    int abouts = 0;
    dlg.onAbout = [&] { ++abouts; };
    // 16 and 31 are the ends of the About range; 15 and 32 lie just outside it and must reach the
    // default handling, which leaves the count at 2.
    for (plat::WParam cmd : {16, 31}) dlg.send(plat::WM_SYSCOMMAND, cmd, 0);
    for (plat::WParam cmd : {15, 32, 0xF020}) dlg.send(plat::WM_SYSCOMMAND, cmd, 0);
    EXPECT_EQ(abouts, 2);
}

} // namespace
