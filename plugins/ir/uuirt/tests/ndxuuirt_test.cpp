// NDXUUIRT over the stand-in driver, with the test playing the device on the master end
// of a pseudo-terminal.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "irtest/irhost.h"
#include "irtest/ptydevice.h"
#include "plat/base/process.h"
#include "plat/ui.h"
#include "ndx_ui.h"

using namespace plat;

namespace {

using irtest::HostWindow;
using irtest::kLimitMs;
using irtest::Plugin;
using irtest::PtyDevice;
using irtest::Record;
using irtest::WM_NDX_IR_SIGNAL;

// RTLD_NOLOAD yields a handle only when the library is already in the process and loads nothing
// itself. A successful probe still adds a reference, so it is given back at once; kept, it would
// hold the driver in memory and spoil the checks that it was unloaded.
bool loadedNow(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Format word 0, then the code text and its terminator, as the IR device file keeps it.
void putCode(Record& r, const std::string& code) {
    // The length counts the format word, the text and the terminator: "0000 0071" has 9
    // characters, so iDataLen becomes 4 + 9 + 1 = 14. The code must fit the buffer, as no size is
    // checked here.
    std::memset(r.data.data(), 0, 4);
    std::memcpy(r.data.data() + 4, code.c_str(), code.size() + 1);
    r.rec.iDataLen = static_cast<int32_t>(4 + code.size() + 1);
}

// The environment belongs to the whole process, so SetUp puts the driver, time limit and port back
// before each test. Init is left to the tests, because one of them changes these variables between
// attempts.
class NdxUuirt : public ::testing::Test {
protected:
    void SetUp() override {
        ndx::test::ensureUi();
        unsetenv("NDX_UUIRT_DRIVER");
        setenv("NDX_UUIRT_ACK_MS", std::to_string(kLimitMs).c_str(), 1);  // no slow-machine failures
        ASSERT_TRUE(dev_.open());
        setenv("NDX_UUIRT_PORT", dev_.port().c_str(), 1);
        ASSERT_TRUE(p_.load(std::string(NDX_STAGE_DIR) + "/Plugins/IR/NDXUUIRT.so"));
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT in SetUp failed, and then the library may not have
        // been loaded and term may be null. In the init test this is a second call, after the
        // test's own.
        if (p_.term) p_.term();
    }
    PtyDevice dev_;
    Plugin p_;
};

// Thirty characters, as the last group has five digits; the lengths 35 and 31 in the learning test
// rest on this.
const std::string kCode30 = "0000 006D 0000 0022 00AC 0015A";

} // namespace

// One plug-in object goes through three failing starts and then a good one, so a failed init must
// neither leave the driver loaded nor block a later try.
TEST_F(NdxUuirt, InitNeedsTheWholeDriverAndADevice) {
    // If the driver were already loaded here, the later checks that it is gone would fail for a
    // reason outside init.
    ASSERT_FALSE(loadedNow(UUIRT_DRIVER));
    setenv("NDX_UUIRT_DRIVER", "libuuirtdrv-missing.so", 1);
    EXPECT_EQ(p_.init("", "", "", "", "", ""), 0);

    // This library opens but lacks one function, so init has to give it up again after loading it.
    setenv("NDX_UUIRT_DRIVER", UUIRT_PARTIAL, 1);
    EXPECT_EQ(p_.init("", "", "", "", "", ""), 0);
    EXPECT_FALSE(loadedNow(UUIRT_PARTIAL));

    unsetenv("NDX_UUIRT_DRIVER");
    // Now the driver itself is complete and the port is what fails; the driver must still be
    // unloaded.
    setenv("NDX_UUIRT_PORT", "/nonexistent/ttyUSB9", 1);
    EXPECT_EQ(p_.init("", "", "", "", "", ""), 0);
    EXPECT_FALSE(loadedNow(UUIRT_DRIVER));

    // By name, from the stage's lib folder.
    setenv("NDX_UUIRT_PORT", dev_.port().c_str(), 1);
    EXPECT_EQ(p_.init("", "", "", "", "", ""), 1);
    EXPECT_TRUE(loadedNow(UUIRT_DRIVER));
    EXPECT_EQ(p_.term(), 1);
    EXPECT_FALSE(loadedNow(UUIRT_DRIVER));
}

TEST_F(NdxUuirt, ReceivedCodesArePosted) {
    ASSERT_TRUE(p_.initNow());
    HostWindow host;
    Record r;
    r.rec.iTextLen = 0;
    ASSERT_EQ(p_.receive(host.handle(), 0x55, WM_NDX_IR_SIGNAL, &r.rec), 1);
    // The host reads the record when it handles the message; every code overwrites it.
    ASSERT_TRUE(dev_.writeLine("RX " + kCode30));
    ASSERT_TRUE(host.waitFor(1));
    EXPECT_EQ(host.got[0].text, kCode30);
    // A line that is not a code must post nothing: if it did, it would take the place of got[1],
    // which is checked below.
    ASSERT_TRUE(dev_.writeLine("NOISE"));
    // The carriage return must not reach the text. "0000 0072" is 9 characters, which with the
    // terminator gives the iTextLen of 10 checked at the end.
    ASSERT_TRUE(dev_.writeLine("RX 0000 0072\r"));
    ASSERT_TRUE(host.waitFor(2));
    EXPECT_EQ(host.got[1].text, "0000 0072");
    EXPECT_EQ(host.got[0].value, 0x55u);
    EXPECT_EQ(host.got[0].record, reinterpret_cast<LParam>(&r.rec));
    EXPECT_EQ(r.rec.iTextLen, 10);
}

TEST_F(NdxUuirt, LearnedCodeGoesIntoTheData) {
    ASSERT_TRUE(p_.initNow());
    Record r;
    ASSERT_EQ(p_.learn(0, 0, 0, &r.rec), 1);
    // Learn zeroes both lengths at the start, which lets the wait below take a nonzero iDataLen as
    // the sign that the code has arrived.
    EXPECT_EQ(r.rec.iDataLen, 0);
    EXPECT_EQ(r.rec.iTextLen, 0);
    std::string line;
    ASSERT_TRUE(dev_.readLine(line));
    EXPECT_EQ(line, "LEARN 0");
    ASSERT_TRUE(dev_.writeLine("PROGRESS 50 80 38000"));
    ASSERT_TRUE(dev_.writeLine("LEARNED " + kCode30));
    // Learning goes on until the button has also been received as a text.
    ASSERT_TRUE(runUntil([&] { return r.rec.iDataLen != 0; }, LoopOptions{{}, kLimitMs, 5}) == LoopResult::Done);
    EXPECT_EQ(p_.isLearning(), 1);
    ASSERT_TRUE(dev_.writeLine("RX " + kCode30));
    bool done = false;
    // Runs the message loop in up to 100 rounds of 10 ms, about a second, and asks for the
    // learning state after each round.
    for (int i = 0; i < 100 && !done; ++i) {
        runUntil([] { return false; }, LoopOptions{{}, 10, 0});
        done = p_.isLearning() == 0;
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(kCode30.size(), 30u);
    // 4 bytes of format word, 30 of code and 1 terminator make 35, so the terminator is at index
    // 34. The text has no format word: 30 + 1 = 31.
    EXPECT_EQ(r.rec.iDataLen, 35);
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data.data()) + 4), kCode30);
    EXPECT_EQ(r.data[34], 0);
    EXPECT_EQ(r.rec.iTextLen, 31);

    // The page's test send of what it learned, then the end of learning.
    std::string seen;
    // Send blocks until the device answers, so the answer has to come from a second thread. The
    // main thread reads seen only after join, which keeps the two from touching it together.
    std::thread device([&] {
        std::string line;
        if (dev_.readLine(line)) {
            seen = line;
            dev_.writeLine("ACK 1");
        }
    });
    EXPECT_EQ(p_.send(&r.rec, 10), 1);
    device.join();
    // The first number counts transmissions and is the one the ACK names; the 10 is the second
    // argument of send.
    EXPECT_EQ(seen, "TX 1 0 10 0 " + kCode30);
    EXPECT_EQ(p_.stop(), 1);
}

TEST_F(NdxUuirt, StopDuringLearningEndsTheThreadFirst) {
    ASSERT_TRUE(p_.initNow());
    // Held by pointer so that the test can free the record right after stop, while the plug-in is
    // still initialised.
    auto r = std::make_unique<Record>();
    ASSERT_EQ(p_.learn(0, 0, 0, &r->rec), 1);
    std::string line;
    ASSERT_TRUE(dev_.readLine(line));
    EXPECT_EQ(line, "LEARN 0");
    EXPECT_EQ(p_.isLearning(), 1);
    EXPECT_EQ(p_.stop(), 1);
    EXPECT_EQ(p_.isLearning(), 0);
    EXPECT_EQ(r->rec.iDataLen, 0);
    r.reset();  // the host frees the record at once
    ASSERT_TRUE(dev_.readLine(line));
    EXPECT_EQ(line, "ABORT");
    // A code that comes too late lands nowhere.
    ASSERT_TRUE(dev_.writeLine("LEARNED " + kCode30));
    ASSERT_TRUE(dev_.writeLine("RX " + kCode30));
    // The condition is never true, so the loop runs its full 20 ms and gives a late write to the
    // freed record time to happen within this test.
    runUntil([] { return false; }, LoopOptions{{}, 20, 0});
}

TEST_F(NdxUuirt, SendWaitsForTheAcknowledgement) {
    ASSERT_TRUE(p_.initNow());
    Record r;
    putCode(r, kCode30);

    std::string seen;
    std::thread device([&] {
        std::string line;
        if (dev_.readLine(line)) {
            seen = line;
            // Answers with the number found in the line itself: in "TX 1 0 10 0 ..." the number
            // starts at index 3 and the next space is at 4, so one character, "1", is taken.
            dev_.writeLine("ACK " + line.substr(3, line.find(' ', 3) - 3));
        }
    });
    EXPECT_EQ(p_.send(&r.rec, 10), 1);
    device.join();
    EXPECT_EQ(seen, "TX 1 0 10 0 " + kCode30);

    // No answer: false once the (shortened) limit passes; its late answer does not count
    // for the next transmission.
    setenv("NDX_UUIRT_ACK_MS", "200", 1);
    // No thread plays the device here; the sent line waits in the terminal until it is read below.
    EXPECT_EQ(p_.send(&r.rec, 1), 0);
    std::string line;
    ASSERT_TRUE(dev_.readLine(line));
    EXPECT_EQ(line, "TX 2 0 1 0 " + kCode30);
    // Both answers are queued before the third transmission because send will block this thread.
    // If the late ACK 2 were taken for number 3, send would return 1.
    ASSERT_TRUE(dev_.writeLine("ACK 2"));
    ASSERT_TRUE(dev_.writeLine("NAK 3"));
    EXPECT_EQ(p_.send(&r.rec, 1), 0);  // refused by the device
    ASSERT_TRUE(dev_.readLine(line));
    EXPECT_EQ(line, "TX 3 0 1 0 " + kCode30);
}

TEST_F(NdxUuirt, MalformedDataIsRefused) {
    ASSERT_TRUE(p_.initNow());
    setenv("NDX_UUIRT_ACK_MS", "200", 1);
    Record r;
    putCode(r, "0000 0071");
    // Each case spoils one thing in a good record of length 14. Length 4 leaves no room for a
    // terminator, length 8 stops before the one at index 13, and a line break would split the
    // command sent to the device.
    struct Case {
        const char* what;
        std::function<void(Record&)> damage;
    } cases[] = {
        {"shorter than a format word and a terminator", [](Record& x) { x.rec.iDataLen = 4; }},
        {"negative length", [](Record& x) { x.rec.iDataLen = -1; }},
        {"longer than the buffer", [](Record& x) { x.rec.iDataLen = kIRDataSize + 1; }},
        {"no terminator within the length", [](Record& x) { x.rec.iDataLen = 8; }},
        {"a line break in the code", [](Record& x) { x.data[6] = '\n'; }},
        {"no data buffer", [](Record& x) { x.rec.pData = nullptr; }},
    };
    for (const Case& c : cases) {
        Record bad = r;
        // The copy must point at its own buffers, or the line-break case would change bytes that
        // send does not read. This comes before the damage, which in the last case sets pData to
        // null.
        bad.rec.pData = bad.data.data();
        bad.rec.pText = bad.text.data();
        c.damage(bad);
        EXPECT_EQ(p_.send(&bad.rec, 10), 0) << c.what;
    }
    EXPECT_EQ(p_.send(nullptr, 10), 0);
    // Nothing reached the device: the next line is the next good transmission.
    r.rec.pData = r.data.data();
    // Nobody acknowledges, so 0 is expected here too; what counts is the line that arrives. Its
    // number 1 shows that the refused calls used up no transmission number.
    EXPECT_EQ(p_.send(&r.rec, 2), 0);
    std::string line;
    ASSERT_TRUE(dev_.readLine(line));
    EXPECT_EQ(line, "TX 1 0 2 0 0000 0071");
}
