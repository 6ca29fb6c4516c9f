// NDXHID as its hosts use it: listing, receiving from virtual receivers, learning, and a
// second process learning while this one receives.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/uhid.h>
#include <linux/uinput.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "irtest/irhost.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/ui.h"
#include "virtual_input.h"
#include "ndx_ui.h"

using namespace plat;

namespace {

using irtest::HostWindow;
using irtest::kLimitMs;
using irtest::Plugin;
using irtest::Record;
using irtest::WM_NDX_IR_SIGNAL;

// NDX_STAGE_DIR is the staged tree, so the tests load the plug-ins from the folder layout they
// have there and not from a build folder.
std::string pluginPath(const char* name) { return std::string(NDX_STAGE_DIR) + "/Plugins/IR/" + name; }

// Each test gets a fresh device list, three listening virtual receivers and a loaded plug-in on
// which Init has not been called yet. Leaving Init to the test matters: the tests with kernel
// devices must create theirs first, and the listing by Init comes after that.
class NdxHid : public ::testing::Test {
protected:
    void SetUp() override {
        ndx::test::ensureUi();
        ASSERT_TRUE(makeFolders(dataFolder()));
        run_ = joinPath(ndx::test::home(), "dev");
        ASSERT_TRUE(makeFolders(run_));
        ASSERT_TRUE(copyFile(std::string(INPUT_TEST_DATA) + "/tinyusb-mit-consumer-control-id1.rdesc", dataPath("cc.rdesc")));
        ASSERT_TRUE(copyFile(std::string(INPUT_TEST_DATA) + "/vendor-remote-40-noid.rdesc", dataPath("vendor.rdesc")));
        // The socket paths here must match the ones listened on below, and the descriptor names
        // must match the two files just copied beside this list. The entry of category rc has no
        // descriptor, as it delivers scancodes and not HID reports.
        ASSERT_TRUE(writeFileAtomic(dataPath("Devices.xml"),
            "<Devices>"
            "<Device category='hid' name='Remote' descriptor='cc.rdesc' socket='" + run_ + "/cc'/>"
            "<Device category='hid' name='Vendor' descriptor='vendor.rdesc' socket='" + run_ + "/vendor'/>"
            "<Device category='rc' name='IR' socket='" + run_ + "/ir'/>"
            "</Devices>"));
        // The sockets listen before any test calls Init, so its readers find something to connect
        // to.
        ASSERT_TRUE(cc_.listen(run_ + "/cc"));
        ASSERT_TRUE(vendor_.listen(run_ + "/vendor"));
        ASSERT_TRUE(ir_.listen(run_ + "/ir"));
        ASSERT_TRUE(p_.load(pluginPath("NDXHID.so")));
        // Plugin::load does not ask for this export, so its presence is checked separately.
        ASSERT_TRUE(p_.lib.symbol("WndProc"));
    }
    // This also runs when an assertion in SetUp fails, and then term may still be null. A test may
    // have called Term itself, so the plug-in has to accept a second call.
    void TearDown() override {
        if (p_.term) p_.term();
    }
    // Waits until all three receivers have their readers, because a report sent earlier might find
    // nobody listening. A test that calls Init twice passes 2 the second time, since the
    // connection of the first Init counts too.
    void initAndConnect(size_t readers = 1) {
        ASSERT_TRUE(p_.init("", "", "", "", "", ""));
        ASSERT_TRUE(cc_.waitForReaders(readers));
        ASSERT_TRUE(vendor_.waitForReaders(readers));
        ASSERT_TRUE(ir_.waitForReaders(readers));
    }
    std::string run_;
    ndx::test::VirtualInputSocket cc_, vendor_, ir_;
    // Members are destroyed in reverse order, so the plug-in goes before the sockets its readers
    // are connected to.
    Plugin p_;
};

} // namespace

// Lists the stage folder as a host would and reads each plug-in's information without calling
// Init, then checks the limits of the text buffers and that Config leaves its texts unchanged.
TEST(IrPluginListing, BothPluginsFromTheStage) {
    std::map<std::string, std::string> found;
    for (const DirEntry& e : listFolder(std::string(NDX_STAGE_DIR) + "/Plugins/IR", "*.so")) {
        Library lib(pluginPath(e.name.c_str()));
        ASSERT_TRUE(lib.loaded()) << lib.error();
        auto info = lib.function<PFN_GetIRPluginInfo>("GetIRPluginInfo");
        ASSERT_NE(info, nullptr);
        char id[256], desc[256];
        // The limit does not count the terminator, hence 255 for buffers of 256.
        ASSERT_EQ(info(id, 255, desc, 255), 1);
        found[e.name] = std::string(id) + "|" + desc;
    }
    // A plug-in that was not in the folder gives an empty string here, so it fails the comparison
    // instead of crashing the test.
    EXPECT_EQ(found["NDXHID.so"], "GENHID|General HID Remotes");
    EXPECT_EQ(found["NDXUUIRT.so"], "USB-UIRT|USB-UIRT IR Receiver/Transmitter");

    for (const char* name : {"NDXHID.so", "NDXUUIRT.so"}) {
        Library lib(pluginPath(name));
        auto info = lib.function<PFN_GetIRPluginInfo>("GetIRPluginInfo");
        auto config = lib.function<PFN_Config>("Config");
        char id[8], desc[8];
        // The markers make every byte the call writes visible. With a limit of 3, "GENHID" must
        // leave G, E, N and a terminator in bytes 0 to 3, and byte 4 must still be '#'.
        std::memset(id, '#', sizeof id);
        std::memset(desc, '#', sizeof desc);
        ASSERT_EQ(info(id, 3, desc, 3), 1);
        // The fourth character of the file name tells the two apart: H in NDXHID.so, U in
        // NDXUUIRT.so. Four bytes are compared, so the terminator is part of the check.
        EXPECT_EQ(std::string(id, 4), std::string(name[3] == 'H' ? "GEN" : "USB", 3) + '\0') << name;
        EXPECT_EQ(desc[3], '\0');
        EXPECT_EQ(id[4], '#');  // nothing past the limit's terminator
        // A null buffer and a negative limit are both accepted and the call still reports success.
        EXPECT_EQ(info(nullptr, 3, desc, -1), 1);

        std::vector<std::vector<char>> texts(6, std::vector<char>(2048, 0));
        for (int i = 0; i < 6; ++i) std::snprintf(texts[i].data(), 2048, "value %d", i);
        EXPECT_EQ(config(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(), texts[4].data(),
                         texts[5].data()), 1);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(std::string(texts[i].data()), "value " + std::to_string(i));
    }
}

TEST_F(NdxHid, ReceivedReportsBecomeCodeTexts) {
    initAndConnect();
    HostWindow host;
    Record r;
    // The shell's value is its user-interface thread's identifier.
    const WParam value = currentThreadId();
    // Record starts with lengths of -1 and a text of 'x', so the zeros checked next show that this
    // call itself emptied the record.
    ASSERT_EQ(p_.receive(host.handle(), value, WM_NDX_IR_SIGNAL, &r.rec), 1);
    EXPECT_EQ(r.rec.iTextLen, 0);
    EXPECT_EQ(r.rec.iDataLen, 0);
    EXPECT_EQ(r.text[0], '\0');

    HostWindow::Got g;
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xCD, 0x00}));
    ASSERT_TRUE(host.next(g));
    // Each byte becomes two upper-case hex digits, report id first. Three bytes give six
    // characters, and the length of 7 includes the terminator.
    EXPECT_EQ(g.text, "01CD00");
    EXPECT_EQ(g.textLen, 7);
    EXPECT_EQ(g.value, value);
    EXPECT_EQ(g.record, reinterpret_cast<LParam>(&r.rec));
    EXPECT_EQ(r.rec.iDataLen, 0);  // NDXHID never fills the data

    // Release, one byte, all zero, an id the device does not have: nothing. Inputs are
    // handled in order, so the next text proves none of them gave one.
    ASSERT_TRUE(cc_.sendBytes({0x01, 0x00, 0x00}));
    ASSERT_TRUE(cc_.sendBytes({0x01}));
    ASSERT_TRUE(cc_.sendBytes({0x00, 0x00, 0x00}));
    ASSERT_TRUE(cc_.sendBytes({0x05, 0x11, 0x22}));
    // Two reports in one input: the released first is passed over...
    ASSERT_TRUE(cc_.sendBytes({0x01, 0x00, 0x00, 0x01, 0xE9, 0x00}));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01E900");
    // ... and two pressed ones are joined.
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xB5, 0x00, 0x01, 0xB6, 0x00}));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01B50001B600");
    EXPECT_EQ(g.textLen, 13);

    // Without report ids: a leading 00 and the whole 40-byte report.
    std::string forty;
    std::string want = "00";
    for (int i = 0; i < 40; ++i) {
        // The bytes run from A0 to C7, none of them zero, so the report cannot pass for a release.
        // The text has 2 + 80 characters, which with the terminator makes the 83 expected below.
        forty.push_back(static_cast<char>(0xA0 + i));
        want += strprintf("%02X", 0xA0 + i);
    }
    ASSERT_TRUE(vendor_.send(forty));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, want);
    EXPECT_EQ(g.textLen, 83);

    // Longer than the record holds: cut at a whole byte, terminator in the last byte.
    std::string many;
    // Fifteen reports of 40 bytes would give 15 * 82 = 1230 characters. The values stay between 1
    // and 200, so no report is all zero and dropped from the joined text.
    for (int i = 0; i < 40 * 15; ++i) many.push_back(static_cast<char>(1 + i % 200));
    ASSERT_TRUE(vendor_.send(many));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.textLen, 1023);
    std::string joined;
    for (size_t i = 0; i < many.size(); i += 40) {
        joined += "00";
        for (size_t k = i; k < i + 40; ++k) joined += strprintf("%02X", static_cast<unsigned char>(many[k]));
    }
    // 1022 characters are 511 whole bytes, so no hex pair is split.
    EXPECT_EQ(g.text, joined.substr(0, 1022));
    EXPECT_EQ(r.text[1022], '\0');

    // Scancodes of kernel IR receivers.
    ASSERT_TRUE(ir_.sendScancode(0x800F0419));
    ASSERT_TRUE(host.next(g));
    // A scancode is written as "RC" and eight hex digits: ten characters and the terminator.
    EXPECT_EQ(g.text, "RC800F0419");
    EXPECT_EQ(g.textLen, 11);

    // Stopping learning that never started leaves the host's window and message alone.
    EXPECT_EQ(p_.stop(), 1);
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xCD, 0x00}));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.value, value);
    // Stopping has taken the record away, so the message carries 0 in its place. HostWindow then
    // reads no text, which is why only the value and the record are checked.
    EXPECT_EQ(g.record, 0);
    EXPECT_EQ(p_.send(&r.rec, 10), 0);
}

TEST_F(NdxHid, SecondInitReplacesTheFirst) {
    initAndConnect();
    ASSERT_NE(findWindow("NDXGenHIDClass", ""), kNoWindow);
    initAndConnect(2);
    HostWindow host;
    Record r;
    // Reception is requested after the second Init, so the host is registered with the instance
    // that stays.
    ASSERT_EQ(p_.receive(host.handle(), 1, WM_NDX_IR_SIGNAL, &r.rec), 1);
    // The host reads the record when it handles a message, and every code overwrites
    // the record: one code at a time.
    HostWindow::Got g;
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xCD, 0x00}));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01CD00");
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xE2, 0x00}));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01E200");
    // The condition is never true, so this pumps for the full 20 ms and gives a duplicate message
    // time to arrive before the count is checked.
    runUntil([] { return false; }, LoopOptions{{}, 20, 0});
    EXPECT_EQ(host.got.size(), 2u);  // once each: the first Init's reader is gone
    EXPECT_EQ(host.got.size(), 2u);
    EXPECT_EQ(p_.term(), 1);
    // The hidden window found after the first Init must be gone after a single Term, although Init
    // ran twice.
    EXPECT_EQ(findWindow("NDXGenHIDClass", ""), kNoWindow);
}

TEST_F(NdxHid, LearningEndsWithTheFirstCode) {
    initAndConnect();
    HostWindow host;
    Record r;
    // A host window and a message are passed on purpose, so that the check for an empty host.got
    // further down means something.
    ASSERT_EQ(p_.learn(host.handle(), 5, 0x81F9, &r.rec), 1);
    EXPECT_EQ(r.rec.iTextLen, 0);
    EXPECT_EQ(p_.isLearning(), 1);
    ASSERT_TRUE(cc_.sendBytes({0x01, 0x00, 0x00}));  // gives no code
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xCD, 0x00}));
    bool learned = false;
    // Messages are pumped between the polls, as ir_learner does. The 100 rounds of 10 ms bound the
    // wait if no code is ever learned.
    for (int i = 0; i < 100 && !learned; ++i) {
        runUntil([] { return false; }, LoopOptions{{}, 10, 0});
        learned = p_.isLearning() == 0;
    }
    ASSERT_TRUE(learned);
    // The text is read up to its terminator; without one, the 'x' markers behind it would show up
    // in the comparison.
    EXPECT_EQ(std::string(r.text.data()), "01CD00");
    EXPECT_EQ(r.rec.iTextLen, 7);
    EXPECT_EQ(p_.send(&r.rec, 10), 0);  // the page's test send: NDXHID cannot send
    EXPECT_EQ(p_.stop(), 1);
    EXPECT_EQ(p_.isLearning(), 0);
    // Learning posts nothing to the host.
    runUntil([] { return false; }, LoopOptions{{}, 10, 0});
    EXPECT_TRUE(host.got.empty());

    // The record is the host's again: later codes do not touch it.
    r.rec.iTextLen = 0;
    // The length was just set to 0, so any later write to the record would show as a nonzero
    // length. Waiting for the socket to be read and then pumping gives such a write its chance.
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xE9, 0x00}));
    ASSERT_TRUE(cc_.waitConsumed());
    runUntil([] { return false; }, LoopOptions{{}, 10, 0});
    EXPECT_EQ(r.rec.iTextLen, 0);
}

TEST_F(NdxHid, NothingIsPostedWhileAnotherProcessLearns) {
    initAndConnect();
    HostWindow host;
    Record r;
    ASSERT_EQ(p_.receive(host.handle(), 9, WM_NDX_IR_SIGNAL, &r.rec), 1);

    const std::string fifo = joinPath(ndx::test::home(), "learner.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Process learner;
    ProcessOptions po;
    po.captureStdout = true;
    ASSERT_TRUE(learner.start(IR_LEARNER, {pluginPath("NDXHID.so"), fifo}, po));
    std::string out;
    // Collects the learner's output until a whole line is there and keeps the rest in out for the
    // next call. The host's messages are not pumped meanwhile, so a code wrongly posted during
    // learning would stay queued and be the first one host.next returns.
    auto readLine = [&](std::string& line) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) out += learner.readStdout(100);
        size_t nl = out.find('\n');
        if (nl == std::string::npos) return false;
        line = out.substr(0, nl);
        out.erase(0, nl + 1);
        return true;
    };
    std::string line;
    ASSERT_TRUE(readLine(line));
    // The learner prints this only after LearnSignal has succeeded, so the press below cannot come
    // before learning has begun.
    ASSERT_EQ(line, "learning");
    ASSERT_TRUE(cc_.waitForReaders(2));

    // Both processes read the press; only the learner takes it. A release behind it shows,
    // once taken off the socket, that the press has been handled.
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xCD, 0x00}));
    ASSERT_TRUE(cc_.sendBytes({0x01, 0x00, 0x00}));
    ASSERT_TRUE(readLine(line));
    EXPECT_EQ(line, "learned 01CD00");
    ASSERT_TRUE(cc_.waitConsumed());

    // Opening for writing blocks until the learner opens its end, which it does only after
    // printing the learned text. The descriptor stays open until "quit" is sent, because closing
    // it would end the learner's input.
    int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, "stop\n", 5), 5);
    ASSERT_TRUE(readLine(line));
    EXPECT_EQ(line, "stopped");

    ASSERT_TRUE(cc_.sendBytes({0x01, 0xE9, 0x00}));
    HostWindow::Got g;
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01E900");  // the press during learning never came
    EXPECT_EQ(g.value, 9u);

    ASSERT_EQ(::write(w, "quit\n", 5), 5);
    ::close(w);
    ASSERT_TRUE(learner.wait(kLimitMs));
    EXPECT_EQ(learner.exitCode(), 0);

    // A learner killed while it learns does not silence the receiver either.
    Process killed;
    ASSERT_TRUE(killed.start(IR_LEARNER, {pluginPath("NDXHID.so"), fifo}, po));
    // Output left over from the first learner must not be taken for a line of the second.
    out.clear();
    auto readKilled = [&](std::string& l) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) out += killed.readStdout(100);
        size_t nl = out.find('\n');
        if (nl == std::string::npos) return false;
        l = out.substr(0, nl);
        out.erase(0, nl + 1);
        return true;
    };
    ASSERT_TRUE(readKilled(line));
    ASSERT_EQ(line, "learning");
    killed.terminate(0);
    // The process must have ended before the next press, since a learner still alive would take
    // that press for itself.
    ASSERT_TRUE(killed.wait(kLimitMs));
    ASSERT_TRUE(cc_.sendBytes({0x01, 0xEA, 0x00}));
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01EA00");
}

// Real kernel devices, where this machine lets a test make them.
TEST_F(NdxHid, UhidDevice) {
    // Opening fails where the device is missing or the user has no permission; the test is then
    // skipped, not failed.
    int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no usable /dev/uhid";
    auto desc = readFile(std::string(INPUT_TEST_DATA) + "/tinyusb-mit-consumer-control-id1.rdesc");
    ASSERT_TRUE(desc);
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "ndx test remote");
    // The kernel reads rd_size bytes of rd_data as the report descriptor, so the size must be that
    // of the file copied in below.
    ev.u.create2.rd_size = static_cast<uint16_t>(desc->size());
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = 0x1209;
    ev.u.create2.product = 0x0001;
    std::memcpy(ev.u.create2.rd_data, desc->data(), desc->size());
    ASSERT_EQ(::write(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
    // The hidraw node comes with the kernel's own time; wait for it before Init looks.
    bool found = false;
    // The number of the new hidraw node is not known, so it is recognised by its report
    // descriptor. The node in /dev is checked as well, since it can appear later than the sysfs
    // entry. The wait is about 5 seconds at most.
    for (int i = 0; i < 500 && !found; ++i) {
        for (const DirEntry& e : listFolder("/sys/class/hidraw")) {
            auto rd = readFile("/sys/class/hidraw/" + e.name + "/device/report_descriptor");
            if (rd && *rd == *desc && fileExists("/dev/" + e.name)) found = true;
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(found);
    initAndConnect();
    HostWindow host;
    Record r;
    ASSERT_EQ(p_.receive(host.handle(), 3, WM_NDX_IR_SIGNAL, &r.rec), 1);
    uhid_event in{};
    in.type = UHID_INPUT2;
    // Only two bytes are set; the third is zero from the initialisation, so the report is 01 CD 00
    // and must give the same text as from the virtual receiver.
    in.u.input2.size = 3;
    in.u.input2.data[0] = 0x01;
    in.u.input2.data[1] = 0xCD;
    ASSERT_EQ(::write(fd, &in, sizeof in), static_cast<ssize_t>(sizeof in));
    HostWindow::Got g;
    ASSERT_TRUE(host.next(g));
    EXPECT_EQ(g.text, "01CD00");
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    EXPECT_EQ(::write(fd, &destroy, sizeof destroy), static_cast<ssize_t>(sizeof destroy));
    ::close(fd);
}

TEST_F(NdxHid, UinputLircDevice) {
    int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no usable /dev/uinput";
    // Event types and codes have to be declared before UI_DEV_CREATE, as the kernel refuses them
    // afterwards.
    ASSERT_EQ(ioctl(fd, UI_SET_EVBIT, EV_MSC), 0);
    ASSERT_EQ(ioctl(fd, UI_SET_MSCBIT, MSC_SCAN), 0);
    ASSERT_EQ(ioctl(fd, UI_SET_EVBIT, EV_KEY), 0);
    ASSERT_EQ(ioctl(fd, UI_SET_KEYBIT, KEY_OK), 0);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "lircd-uinput");
    ASSERT_EQ(ioctl(fd, UI_DEV_SETUP, &setup), 0);
    ASSERT_EQ(ioctl(fd, UI_DEV_CREATE), 0);
    char sys[64] = {};
    // Gives the device's sysfs name, under which the loop below finds its event node.
    ASSERT_GE(ioctl(fd, UI_GET_SYSNAME(sizeof sys), sys), 0);
    bool found = false;
    for (int i = 0; i < 500 && !found; ++i) {
        for (const DirEntry& e : listFolder(std::string("/sys/devices/virtual/input/") + sys, "event*"))
            found = fileExists("/dev/input/" + e.name);
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(found);
    initAndConnect();
    HostWindow host;
    Record r;
    ASSERT_EQ(p_.receive(host.handle(), 4, WM_NDX_IR_SIGNAL, &r.rec), 1);
    input_event ev[2]{};
    ev[0].type = EV_MSC;
    ev[0].code = MSC_SCAN;
    ev[0].value = 0x45;
    // Readers of an event device get a packet only once SYN_REPORT closes it; without this event
    // the scancode would not arrive.
    ev[1].type = EV_SYN;
    ev[1].code = SYN_REPORT;
    ASSERT_EQ(::write(fd, ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
    HostWindow::Got g;
    ASSERT_TRUE(host.next(g));
    // The value 0x45 is padded with zeros to eight digits.
    EXPECT_EQ(g.text, "RC00000045");
    ioctl(fd, UI_DEV_DESTROY);
    ::close(fd);
}
