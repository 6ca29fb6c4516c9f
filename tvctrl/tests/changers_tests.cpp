// The external channel changers: the set-top box's serial packets on a pseudo-terminal,
// the IR blaster stand-in, the IR plug-in and remote-control library fixtures, Girder
// events and channel programs, and which changer a channel change or step picks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChannelChangers.h"
#include "irplugin.h"
#include "TVChannelInfo.h"
#include "TVCont.h"
#include "plat/base.h"
#include "plat/base/serial.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "store/irdevice.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty list when the file can't be opened, so a log that was never written reads as no
// calls.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Writes two lowercase digits per byte, so lengths in this text are twice the byte count: 33 bytes
// become 66 characters. The four-byte buffer holds two digits and the terminating zero.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// A test folder of its own, the recorded pauses, and a clock that stands still.
class Changers : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders. Whatever an earlier run left under the same name is removed before the
        // folder is made again.
        dir = fs::path(plat::tempFolder()) / ("changers-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        plat::setInstallFolder(NDX_STAGE_DIR);
        // Pauses are recorded in milliseconds instead of being waited out, so tests can compare
        // the exact list of pauses and still run quickly.
        ChangerTiming::SetSleeper([this](uint32_t ms) { sleeps.push_back(ms); });
        // Under this fixed clock the box tests expect no pauses beyond the ones they ask for. The
        // pacing test installs a ticking clock of its own.
        ChangerTiming::SetClock([] { return uint64_t(1000); });
    }
    void TearDown() override {
        // The sleeper holds a pointer to this fixture, and a test's clock may refer to that test's
        // local variables. Both are process-wide, so they must be reset before the next test runs.
        ChangerTiming::SetSleeper({});
        ChangerTiming::SetClock({});
        plat::setSerialDeviceFolder("");
        // Environment variables outlive the test within the process. Unsetting them here keeps one
        // test's log path or forced failure from reaching the next one.
        for (const char* v : {"NDX_HCWIRBLAST_LOG", "NDX_HCWIRBLAST_KEYS", "NDX_TEST_IR_LOG", "NDX_TEST_IR_THROW",
                              "NDX_TEST_CHANGER_LOG", "NDX_TEST_OPEN_FAILS", "NDX_GIRDER_LOG"})
            ::unsetenv(v);
        if (master >= 0) ::close(master);
        fs::remove_all(dir);
    }

    // A pseudo-terminal standing in for the box, listed as the first serial port.
    void MakeBox(const std::vector<std::string>& extra = {}) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // grantpt and unlockpt must both succeed before the other end can be opened through its
        // ptsname path.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        fs::create_directories(dir / "dev");
        fs::create_symlink(::ptsname(master), dir / "dev" / "ttyS0");
        // The extra names link to the same terminal. They only lengthen the port list, so that a
        // higher port number still reaches this one box.
        for (const std::string& e : extra) fs::create_symlink(::ptsname(master), dir / "dev" / e);
        plat::setSerialDeviceFolder((dir / "dev").string());
    }
public:
    // The expected bytes come from the same KeyPacket the controller uses, so tests that compare
    // against this check which keys are sent and in what order. The bytes themselves are pinned
    // down in FixedMessagesAndKeyMessageCarryTheirKermitChecks. It is public because that test
    // does not derive from the fixture.
    static std::string Packet(int key) {
        auto p = CDCTSerialCtrl::KeyPacket(key);
        return Hex(p.data(), p.size());
    }

protected:
    // What the box received within a second.
    std::string BoxBytes(size_t want) {
        // The wanted size is in bytes while the text holds two characters for each, hence the
        // doubling. Reading stops once enough has arrived, or after 100 polls of at most 10 ms. On
        // a timeout the shorter text is returned, and the comparison in the caller fails. Bytes
        // read here are consumed, so the next call sees only later packets.
        std::string got;
        uint8_t buf[256];
        for (int i = 0; i < 100 && got.size() < want * 2; ++i) {
            pollfd pf{master, POLLIN, 0};
            if (::poll(&pf, 1, 10) <= 0) continue;
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) got += Hex(buf, size_t(n));
        }
        return got;
    }
    // A controller without a graph, with one profile.
    CTVCont& Control(const std::function<void(CTVTuneProfile&)>& set) {
        // A second call in one test builds the new controller first, and the assignment then
        // destroys the old one. That happens before the new changers are opened, so two
        // controllers made here never have their changers open together.
        tv = std::make_unique<CTVCont>();
        auto p = std::make_unique<CTVTuneProfile>();
        p->m_nDelayChannelChange = 0;
        set(*p);
        tv->m_aTuneProfiles.clear();
        tv->m_aTuneProfiles.push_back(std::move(p));
        // This is a plain pointer into the list, which owns the profile. It stays valid only as
        // long as that entry is not removed.
        tv->m_pCurProfile = tv->m_aTuneProfiles.front().get();
        tv->m_sInstallFolder = (dir / "install").string();
        tv->m_sDataFolder = (dir / "data").string();
        tv->OpenChannelChangers();
        return *tv;
    }
    std::string Log(const char* name) { return (dir / name).string(); }

    fs::path dir;
    // The requested pauses in milliseconds, in call order. Tests clear it between steps to look at
    // one step alone.
    std::vector<uint32_t> sleeps;
    // The box's end of the pseudo-terminal, or -1 in tests that never call MakeBox.
    int master = -1;
    // Declared last, so it is destroyed first, while the other members still exist.
    std::unique_ptr<CTVCont> tv;
};

// ---- the set-top box ----

TEST(ChangerPackets, FixedMessagesAndKeyMessageCarryTheirKermitChecks) {
    const std::string p = Changers::Packet(10);
    // The 33 bytes are three messages: 10 bytes, then 11, then 12. In hex text they start at 0, 20
    // and 42. Only the last one carries the key, here 10 as 0a.
    EXPECT_EQ(p.substr(0, 20), "1070000203" "40c8271003");
    EXPECT_EQ(p.substr(20, 22), "107800030340006896" "1003");
    EXPECT_EQ(p.substr(42), "10780004104022" "0a" "98be" "1003");
    // The check covers the message from 78 up to and including the key, without the leading 10 and
    // the closing 1003. It is sent high byte first, which is why %04x gives the expected text.
    const uint8_t body5[] = {0x78, 0x00, 0x04, 0x10, 0x40, 0x22, 0x05};
    const uint16_t crc = CDCTSerialCtrl::Crc16Kermit(body5, sizeof body5);
    char tail[8];
    std::snprintf(tail, sizeof tail, "%04x", crc);
    EXPECT_EQ(Changers::Packet(5).substr(42), std::string("10780004104022" "05") + tail + "1003");
    EXPECT_EQ(CDCTSerialCtrl::KeyPacket(0).size(), 33u);
}

TEST_F(Changers, SerialListOrdersEachGroupByNumberAndFillsTheSystemMap) {
    fs::create_directories(dir / "list");
    for (const char* n : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM0", "ttyS", "ttySx", "null"})
        std::ofstream(dir / "list" / n) << "";
    plat::setSerialDeviceFolder((dir / "list").string());
    const std::string d = (dir / "list").string() + "/";
    // Numbers are compared as numbers, so ttyS2 comes before ttyS10. The groups follow in the
    // order ttyS, ttyUSB, ttyACM. Names without a number, such as ttyS and ttySx, and unrelated
    // ones such as null are left out.
    EXPECT_EQ(plat::serialPorts(), (std::vector<std::string>{d + "ttyS2", d + "ttyS10", d + "ttyUSB0", d + "ttyACM0"}));
    // COM numbers count from one, so COM3 is the third entry in the list. With four ports, COM5
    // gives an empty path. CSerialPort::Open and the box's Open count from zero instead.
    EXPECT_EQ(plat::serialPortForCom(3), d + "ttyUSB0");
    EXPECT_EQ(plat::serialPortForCom(5), "");
    // Looking a box port up also writes the map other programs read; a file that is no
    // terminal does not open.
    EXPECT_EQ(CSerialPort::Open(0, 9600, 8, 0, 0), nullptr);
    EXPECT_EQ(plat::readRegString(plat::Hive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", d + "ttyACM0"),
              std::optional<std::string>("COM4"));
}

TEST_F(Changers, BoxReceivesOnePacketPerDigitWithThePauseAfterEach) {
    MakeBox();
    CDCTSerialCtrl box;
    EXPECT_FALSE(box.SendKey(1, 0));  // closed
    EXPECT_FALSE(box.Open(3));        // COM4 is not there
    ASSERT_TRUE(box.Open(0));
    ASSERT_TRUE(box.SendChannel(123, 350));
    // Channel 123 goes out as three packets of 33 bytes, 99 in all, one for each digit.
    EXPECT_EQ(BoxBytes(99), Packet(1) + Packet(2) + Packet(3));
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{350, 350, 350}));
    // What the box answers is read and dropped before the pause.
    ASSERT_EQ(::write(master, "\x06\x06", 2), 2);
    sleeps.clear();
    // Stepping up is key 11 and going to the last channel is key 19. A pause of zero makes no call
    // to the sleeper, so the list stays empty.
    ASSERT_TRUE(box.ChannelUp(0));
    EXPECT_EQ(BoxBytes(33), Packet(11));
    EXPECT_TRUE(sleeps.empty());
    ASSERT_TRUE(box.ChannelLast(0));
    EXPECT_EQ(BoxBytes(33), Packet(19));
}

TEST_F(Changers, BoxWritesArePacedToTheLineSpeed) {
    MakeBox();
    uint64_t now = 1000;
    // Each reading is one millisecond later than the one before, which is where the single elapsed
    // millisecond in the expected pause comes from: 34 - 1 = 33.
    ChangerTiming::SetClock([&] { return now++; });
    CDCTSerialCtrl box;
    ASSERT_TRUE(box.Open(0));
    ASSERT_TRUE(box.SendKey(4, 0));
    // 33 characters at 960 characters a second take 34 ms; 1 ms had passed.
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{33}));
    EXPECT_EQ(BoxBytes(33), Packet(4));
}

TEST_F(Changers, ControlSendsTheChannelToTheBoxAndStepsWithoutPause) {
    // Three more names make the list four long, so index 3 in the profile exists and leads to the
    // box.
    MakeBox({"ttyS1", "ttyS2", "ttyS3"});
    CTVCont& c = Control([](CTVTuneProfile& p) {
        p.m_nDCTSerialCtrl = 3;  // COM4
        // A channel program is configured too, but the open box takes the change. The bytes and
        // the 350 ms pauses below come from the box's path.
        p.m_sChannelProg = "/bin/false";
    });
    ASSERT_TRUE(c.Changers().serial.IsOpen());
    c.SetTunerFrequency(27, nullptr);
    EXPECT_EQ(BoxBytes(66), Packet(2) + Packet(7));
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{350, 350}));
    EXPECT_EQ(c.m_pCurProfile->m_nDefaultChannel, 27);
    sleeps.clear();
    // A step sends the single up key and not the digits of 28. The channel passed in is only
    // stored as the profile's current one.
    EXPECT_TRUE(c.GoUpChannel(28, 0, nullptr));
    EXPECT_EQ(BoxBytes(33), Packet(11));
    EXPECT_EQ(c.m_pCurProfile->m_nDefaultChannel, 28);
    EXPECT_TRUE(c.GoLastChannel(27, 0, nullptr));
    EXPECT_EQ(BoxBytes(33), Packet(19));
    EXPECT_EQ(c.m_pCurProfile->m_nDefaultChannel, 28);  // last does not store
    EXPECT_TRUE(sleeps.empty());
    c.CloseChannelChangers();
    EXPECT_FALSE(c.Changers().serial.IsOpen());
}

TEST_F(Changers, BoxPortThatDidNotOpenLeavesTheChangeToTheNextChanger) {
    MakeBox();
    const std::string flag = (dir / "ran_").string();
    CTVCont& c = Control([&](CTVTuneProfile& p) {
        // Only one port is listed, so index 5 opens nothing and the channel programs get their
        // turn.
        p.m_nDCTSerialCtrl = 5;
        p.m_sChannelProg = "/usr/bin/touch " + flag + "[c]";
        p.m_bChannelSendDigit = false;
        p.m_sChannelUpProg = "/usr/bin/touch " + flag + "up[c]";
    });
    EXPECT_FALSE(c.Changers().serial.IsOpen());
    c.SetTunerFrequency(27, nullptr);
    c.GoUpChannel(28, 0, nullptr);
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    // The programs run on their own after the call returns, so the test waits for the files they
    // create, for up to a minute.
    EXPECT_EQ(plat::LoopResult::Done, plat::runUntil([&] { return fs::exists(flag + "27") && fs::exists(flag + "up28"); }, o));
    // Waits out the polls to show that nothing was written to the box.
    EXPECT_EQ(BoxBytes(1), "");
}

// ---- Hauppauge blaster ----

TEST_F(Changers, BlasterStandInTunesAndStepsWithKeysItHas) {
    ::setenv("NDX_HCWIRBLAST_LOG", Log("hcw.log").c_str(), 1);
    ::setenv("NDX_HCWIRBLAST_KEYS", "16,19", 1);
    CTVCont& c = Control([](CTVTuneProfile& p) { p.m_nUseHCWIR = 1; });
    ASSERT_TRUE(c.Changers().hcw.IsLoaded());
    c.SetTunerFrequency(42, nullptr);
    EXPECT_TRUE(c.GoUpChannel(43, 0, nullptr));
    c.GoDownChannel(41, 0, nullptr);
    c.GoLastChannel(40, 0, nullptr);
    c.CloseChannelChangers();
    EXPECT_EQ(Lines(Log("hcw.log")), (std::vector<std::string>{"open", "goto 42", "available 15", "goto 43",
                                                               "available 16", "key 16", "available 19", "key 19",
                                                               "close"}));
}

// ---- IR plug-in blaster ----

class IrBlaster : public Changers {
protected:
    void SetUp() override {
        // The base set-up must run first, because it empties and creates the folder that the
        // plug-in and device folders go into.
        Changers::SetUp();
        fs::create_directories(dir / "install" / "Plugins" / "IR");
        fs::create_directories(dir / "data" / "Plugins" / "IR");
        // The plug-in's file name matters: the device file written by DeviceFile has the same base
        // name, but lies under the data folder.
        fs::create_symlink(NDX_IR_FIXTURE, dir / "install" / "Plugins" / "IR" / "NDXUUIRT.so");
        ::setenv("NDX_TEST_IR_LOG", Log("ir.log").c_str(), 1);
    }
    // A device file with the given code ids; each code's data is its id as one byte.
    void DeviceFile(const std::vector<int>& ids) {
        // Opening truncates the file, so a test can replace the code set. Write it before calling
        // Blaster, which loads the plug-in and passes it the device data. The attributes data3 to
        // data5 are left out and arrive as empty fields in "init a|b||||f".
        std::ofstream f(dir / "data" / "Plugins" / "IR" / "NDXUUIRT.xml");
        f << "<irdevice data1=\"a\" data2=\"b\" data6=\"f\">";
        char b[4];
        for (int id : ids) {
            // The id's low byte makes every send recognisable in the log: 204 is logged as cc, 214
            // as d6 and 26 as 1a.
            std::snprintf(b, sizeof b, "%02x", id & 0xFF);
            f << "<code id=\"" << id << "\" type=\"1\" data=\"" << b << "\" exdata=\"0\"/>";
        }
        f << "</irdevice>";
    }
    CTVCont& Blaster(int pad, bool enter, int repeat = 3, int delay = 300) {
        return Control([&](CTVTuneProfile& p) {
            p.m_nUseUSBUIRT = 1;
            p.m_nIRPad = pad;
            p.m_bIRUseEnter = enter;
            p.m_nIRRepeat = repeat;
            p.m_nIRDelay = delay;
        });
    }
    // Keeps only the send lines and cuts off the five characters of "send ", leaving the code byte
    // and the repeat count, as in "cc 4". Lines for init and term are dropped.
    std::vector<std::string> Sends() {
        std::vector<std::string> out;
        for (const std::string& l : Lines(Log("ir.log")))
            if (l.rfind("send ", 0) == 0) out.push_back(l.substr(5));
        return out;
    }
};

std::vector<int> AllCodes() {
    // Codes 13, 14 and 26 are up, down and last, and 214 is enter. Digits 0 to 9 are 204 to 213,
    // so digit 5 is 209, or d1.
    std::vector<int> ids = {13, 14, 26, 214};
    for (int id = 204; id <= 213; ++id) ids.push_back(id);
    return ids;
}

TEST_F(IrBlaster, LeadingZerosDigitsAndEnterWithTheirPauses) {
    DeviceFile(AllCodes());
    CTVCont& c = Blaster(3, true, 4, 120);
    ASSERT_TRUE(c.Changers().uirt.IsLoaded());
    EXPECT_EQ(Lines(Log("ir.log")).front(), "init a|b||||f");
    c.SetTunerFrequency(5, nullptr);
    // Channel 5 padded to three places is 0, 0, 5, followed by enter. Each zero and digit is
    // followed by a pause, but enter adds none: four sends, three pauses.
    EXPECT_EQ(Sends(), (std::vector<std::string>{"cc 4", "cc 4", "d1 4", "d6 4"}));
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{120, 120, 120}));
}

TEST_F(IrBlaster, PadRules) {
    struct Case {
        std::vector<int> codes;
        int pad;
        bool enter;
        int channel;
        std::vector<std::string> sends;
        std::vector<uint32_t> sleeps;
    };
    std::vector<int> noZero = AllCodes();
    noZero.erase(std::find(noZero.begin(), noZero.end(), 204));
    std::vector<int> noTwo = AllCodes();
    noTwo.erase(std::find(noTwo.begin(), noTwo.end(), 206));
    // With a pad of 0 there is one extra pause before the digits, so channel 12 gives three
    // pauses. A digit without a code still takes its pause but sends nothing.
    const Case cases[] = {
        {AllCodes(), 3, false, 1234, {"cd 3", "ce 3", "cf 3", "d0 3"}, {300, 300, 300, 300}},  // no leading zeros
        {AllCodes(), 0, false, 12, {"cd 3", "ce 3"}, {300, 300, 300}},                          // one pause first
        {noZero, 3, false, 5, {"d1 3"}, {300}},                                                  // no 204: no zeros
        {noTwo, 0, false, 22, {}, {300, 300, 300}},                                              // missing digit: pause only
        {noTwo, 0, true, 12, {"cd 3", "d6 3"}, {300, 300, 300}},
    };
    for (const Case& k : cases) {
        // The log is removed so that each case reads only its own sends. The controller of the
        // previous case is still alive here and is replaced in Blaster.
        fs::remove(Log("ir.log"));
        sleeps.clear();
        DeviceFile(k.codes);
        CTVCont& c = Blaster(k.pad, k.enter);
        c.SetTunerFrequency(k.channel, nullptr);
        EXPECT_EQ(Sends(), k.sends) << k.channel;
        EXPECT_EQ(sleeps, k.sleeps) << k.channel;
    }
}

TEST_F(IrBlaster, StepsSendTheirCodeOrSucceedWithoutOne) {
    DeviceFile({14, 26});
    CTVCont& c = Blaster(0, false);
    EXPECT_TRUE(c.GoUpChannel(6, 0, nullptr));  // no code 13: success without sending
    EXPECT_TRUE(c.GoDownChannel(4, 0, nullptr));
    EXPECT_TRUE(c.GoLastChannel(9, 0, nullptr));
    EXPECT_EQ(Sends(), (std::vector<std::string>{"0e 3", "1a 3"}));
    EXPECT_TRUE(sleeps.empty());
    ::setenv("NDX_TEST_IR_THROW", "send", 1);
    // An exception thrown by the plug-in's send must come back as a failed step. The plug-in is
    // still shut down properly afterwards, as the closing "term" shows.
    EXPECT_FALSE(c.GoDownChannel(4, 0, nullptr));
    c.CloseChannelChangers();
    EXPECT_EQ(Lines(Log("ir.log")).back(), "term");
}

// The device file as the configuration program's IR Devices page writes it.
TEST_F(IrBlaster, TheConfigurationProgramsDeviceFileDrivesChannelChanges) {
    CIRDevice device;
    device.m_sId = "USB-UIRT";
    device.m_sData = {"a", "b", "", "", "", "f"};
    std::vector<CIRCommand> codes;
    // The codes are written in uppercase hex here, while DeviceFile uses lowercase. Both must
    // decode to the same bytes.
    for (int id : AllCodes()) codes.push_back({id, 0, plat::strprintf("%02X", id & 0xFF), "", 0});
    // Only the plug-in's file name decides the device file's name. The /x folder does not exist
    // and plays no part, and the file lands in the data folder where the blaster looks.
    ASSERT_TRUE(SaveIRDevice(IRDeviceFilePath((dir / "data").string(), "/x/NDXUUIRT.so"), device, codes, 100, false));
    CTVCont& c = Blaster(0, true, 2, 50);
    ASSERT_TRUE(c.Changers().uirt.IsLoaded());
    EXPECT_EQ(Lines(Log("ir.log")).front(), "init a|b||||f");
    c.SetTunerFrequency(27, nullptr);
    EXPECT_EQ(Sends(), (std::vector<std::string>{"ce 2", "d3 2", "d6 2"}));
}

TEST_F(IrBlaster, WithoutDeviceFileChannelsOnlyPause) {
    CTVCont& c = Blaster(0, true);
    ASSERT_TRUE(c.Changers().uirt.IsLoaded());
    c.SetTunerFrequency(42, nullptr);
    EXPECT_TRUE(Sends().empty());
    // One pause comes first and one follows for each digit of 42, although no code is known. Enter
    // is configured but sends nothing and adds no pause.
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{300, 300, 300}));
}

TEST(IrCodes, HexTextDecodesIntoTheBoundedBuffer) {
    struct Case {
        std::string text;
        std::string hex;
    };
    // Text is decoded in pairs. A single digit left at the end counts as a byte of its own, so the
    // last 4 of "41424" becomes 04. Decoding stops at the first pair that isn't hex, and keeps
    // what came before: "41zz42" gives 41, and "4g" gives nothing.
    const Case cases[] = {{"414243", "414243"}, {"41424", "414204"}, {"41zz42", "4142"}, {"", ""}, {"4g", ""}};
    for (const Case& k : cases) {
        CUirtBlaster::Code code;
        code.data = k.text;
        CUirtBlaster::DecodeSignal(code);
        ASSERT_TRUE(code.signal);
        EXPECT_EQ(Hex(code.signal->pData, size_t(code.signal->iDataLen)), k.hex) << k.text;
    }
    CUirtBlaster::Code big;
    // 5000 digits would be 2500 bytes, so the result must be cut to the buffer's size.
    big.data = std::string(5000, 'a');
    CUirtBlaster::DecodeSignal(big);
    EXPECT_EQ(big.signal->iDataLen, CUirtBlaster::kSignalBuffer);
}

// ---- remote-control and tuner libraries ----

TEST_F(Changers, RemoteLibraryPlaysZerosDigitsAndEnter) {
    ::setenv("NDX_TEST_CHANGER_LOG", Log("lib.log").c_str(), 1);
    ::setenv("NDX_TEST_OPEN_FAILS", "2", 1);
    CTVCont& c = Control([](CTVTuneProfile& p) {
        p.m_nUseIRTuner = 1;
        p.m_sIRDriverPath = NDX_CHANGER_FIXTURE;
        p.m_sIRRemotePath = "/remotes/box.rem";
        p.m_nIRPort = 2;
        p.m_nIRPad = 3;
        p.m_bIRUseEnter = true;
        p.m_nIRRepeat = 5;
        p.m_nIRDelay = 200;
    });
    ASSERT_TRUE(c.Changers().remote.IsLoaded());
    c.SetTunerFrequency(5, nullptr);
    // Switches enter off and sets a pad of 3, a repeat of 1 and a pause of 10 ms without loading
    // again. Channel 1234 is already longer than the pad, so it gets no zeros.
    c.Changers().remote.SetParams(false, 3, 1, 10);
    c.Changers().remote.SendChannel(1234);
    c.CloseChannelChangers();
    // The first two opens are made to fail, so the third one counts. The 2 after "open" is the
    // port, not the attempt. The handle 77 is used in every play and must be freed before the
    // library is closed.
    EXPECT_EQ(Lines(Log("lib.log")),
              (std::vector<std::string>{"open 2", "open 2", "open 2", "remotes /remotes/box.rem", "init",
                                        "play 77 CHANNEL0 5", "play 77 CHANNEL0 5", "play 77 CHANNEL5 5",
                                        "play 77 CHANNELENTER 5", "play 77 CHANNEL1 1", "play 77 CHANNEL2 1",
                                        "play 77 CHANNEL3 1", "play 77 CHANNEL4 1", "free 77", "close"}));
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{200, 200, 200, 10, 10, 10, 10}));
}

TEST_F(Changers, RemoteLibraryThatNeverOpensStaysUnloaded) {
    ::setenv("NDX_TEST_CHANGER_LOG", Log("lib.log").c_str(), 1);
    ::setenv("NDX_TEST_OPEN_FAILS", "3", 1);
    CIRRemoteLib lib;
    EXPECT_FALSE(lib.Load(nullptr, NDX_CHANGER_FIXTURE, "r", 1));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_FALSE(lib.SendChannel(4));
    // Loading gives up after three failed opens. It still calls close, and never goes on to load
    // the remote file.
    EXPECT_EQ(Lines(Log("lib.log")), (std::vector<std::string>{"open 1", "open 1", "open 1", "close"}));
    EXPECT_FALSE(lib.Load(nullptr, (dir / "missing.so").string(), "r", 1));
}

TEST_F(Changers, TunerLibraryRunsInItsFolderAndRestoresTheDirectory) {
    ::setenv("NDX_TEST_CHANGER_LOG", Log("lib.log").c_str(), 1);
    const std::string before = fs::current_path().string();
    CTVCont& c = Control([](CTVTuneProfile& p) {
        p.m_nUseIRTuner = 1;
        p.m_sIRTunerPath = NDX_CHANGER_FIXTURE;
        // Both paths are set on purpose: the tuner library takes precedence, and the
        // remote-control library is not loaded.
        p.m_sIRDriverPath = NDX_CHANGER_FIXTURE;
    });
    EXPECT_FALSE(c.Changers().remote.IsLoaded());
    c.SetTunerFrequency(31, nullptr);
    EXPECT_EQ(fs::current_path().string(), before);
    // The folder at the end of the line is the working directory the library saw during the call,
    // which must be its own.
    EXPECT_EQ(Lines(Log("lib.log")),
              (std::vector<std::string>{"tune 31 0 0 " + fs::path(NDX_CHANGER_FIXTURE).parent_path().string()}));
}

// ---- channel commands ----

TEST(ChannelCommands, GirderEventForms) {
    struct Case {
        std::string text;
        int channel;
        std::string event;
        int device;
        std::string p1, p2, p3;
    };
    // The text up to the first "[c]" becomes the event, and without "[c]" the event is empty. The
    // next word is the device: one that isn't a number, such as "Up", gives 0, and no word at all
    // gives 18. Up to three payload words follow, with repeated spaces skipped and further words
    // dropped.
    const Case cases[] = {
        {"TV.Channel[c] 18 a", 7, "TV.Channel7", 18, "a", "", ""},
        {"Up 5", 7, "", 0, "5", "", ""},
        {"[c]", 12, "12", 18, "", "", ""},
        {"Ch[c]x[c]  3   p q r s", 4, "Ch4", 0, "3", "p", "q"},  // only the first "[c]" ends the event
    };
    for (const Case& k : cases) {
        CGirderEvent ev = ParseGirderCommand(k.text, k.channel);
        EXPECT_EQ(ev.event, k.event) << k.text;
        EXPECT_EQ(ev.device, k.device) << k.text;
        EXPECT_EQ(ev.payload[0], k.p1) << k.text;
        EXPECT_EQ(ev.payload[1], k.p2) << k.text;
        EXPECT_EQ(ev.payload[2], k.p3) << k.text;
    }
}

TEST(ChannelCommands, ProgramAndParametersSplitAtTheFirstSpaceOutsideQuotes) {
    struct Case {
        std::string text;
        std::string program, parameters, folder;
    };
    // The program keeps its quotes, and the folder is cut at the last backslash, so it keeps the
    // opening quote too. A quote that is never closed makes the whole text the program. "[c]" is
    // replaced in either part.
    const Case cases[] = {
        {"D:\\Tools\\tune.exe /ch [c]", "D:\\Tools\\tune.exe", "/ch 42", "D:\\Tools"},
        {"\"C:\\My Tools\\t.exe\" -c [c]", "\"C:\\My Tools\\t.exe\"", "-c 42", "\"C:\\My Tools"},
        {"  tune.exe  ", "tune.exe", "", ""},
        {"\"open quote [c]", "\"open quote 42", "", ""},
    };
    for (const Case& k : cases) {
        CProgramCommand cmd = ParseProgramCommand(k.text, 42);
        EXPECT_EQ(cmd.program, k.program) << k.text;
        EXPECT_EQ(cmd.parameters, k.parameters) << k.text;
        EXPECT_EQ(cmd.folder, k.folder) << k.text;
    }
    // Unlike the program field above, split arguments lose their quotes, and repeated spaces don't
    // produce empty arguments.
    EXPECT_EQ(SplitArguments("a \"b c\"  d"), (std::vector<std::string>{"a", "b c", "d"}));
}

TEST_F(Changers, GirderReceivesTheEvent) {
    ::setenv("NDX_GIRDER_LOG", Log("girder.log").c_str(), 1);
    CTVCont& c = Control([](CTVTuneProfile& p) {
        p.m_bSendToGirder = true;
        p.m_sChannelProg = "TV.Channel[c] 18 a";
        p.m_bChannelSendDigit = false;
        p.m_sChannelUpProg = "Up 5";
    });
    // Set after the changers were opened, which works because the library path is used when a
    // command runs.
    c.m_sGirderLib = std::string(NDX_STAGE_DIR) + "/lib/gireventlib.dll";
    c.SetTunerFrequency(7, nullptr);
    EXPECT_TRUE(c.GoUpChannel(8, 0, nullptr));
    EXPECT_EQ(c.m_pCurProfile->m_nDefaultChannel, 8);
    // The fields are event, device and three payloads. Unused payloads reach the library as null
    // pointers and not as empty strings.
    EXPECT_EQ(Lines(Log("girder.log")),
              (std::vector<std::string>{"TV.Channel7|18|a|(null)|(null)", "|0|5|(null)|(null)"}));
    // Without the library the command still counts as done.
    c.m_sGirderLib = (dir / "nowhere" / "gireventlib.dll").string();
    EXPECT_TRUE(c.RunChannelCommand("X[c]", 3));
}

TEST_F(Changers, ProgramRunsOncePerDigitOrOnceForTheChannel) {
    const std::string flag = (dir / "ran_").string();
    CTVCont& c = Control([&](CTVTuneProfile& p) { p.m_sChannelProg = "/usr/bin/touch " + flag + "[c]"; });
    c.SetTunerFrequency(105, nullptr);
    // One 750 ms pause for each digit of 105. This is checked before the profile is switched to
    // sending the whole channel at once.
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{750, 750, 750}));
    c.m_pCurProfile->m_bChannelSendDigit = false;
    c.SetTunerFrequency(42, nullptr);
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    EXPECT_EQ(plat::LoopResult::Done, plat::runUntil(
        [&] { return fs::exists(flag + "1") && fs::exists(flag + "0") && fs::exists(flag + "5") && fs::exists(flag + "42"); },
        o));
    // The whole number must not have been passed to the program while digits were being sent one
    // at a time.
    EXPECT_FALSE(fs::exists(flag + "105"));
    // A command without the channel in it makes the channel the profile's current one.
    c.RunChannelCommand("/bin/true", 77);
    EXPECT_EQ(c.m_pCurProfile->m_nDefaultChannel, 77);
    // The command's words go to the program as they stand, never through a shell.
    c.RunChannelCommand("/usr/bin/touch " + flag + "$HOME;x", 0);
    EXPECT_EQ(plat::LoopResult::Done, plat::runUntil([&] { return fs::exists(flag + "$HOME;x"); }, o));
}

} // namespace
