// The IR Devices page over the staged IR plug-ins: the device list, the command list with
// the custom events, learning with NDXUUIRT on a pseudo-terminal device (its driver is the
// staged stand-in), Alt+F12, clearing and the device files the one reader reads back.
#include <atomic>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QtWidgets/QApplication>

#include "devices/IRDevices.h"
#include "irtest/ptydevice.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog.h"
#include "plat/ui/keynames.h"
#include "plat/ui/loop.h"
#include "ui_env.h"
#include "virtual_input.h"

using namespace plat;

namespace {

constexpr int kLimitMs = 30000;  // bounds failures only

using irtest::PtyDevice;

DialogTemplate HostTemplate() { return conftest::hostTemplate("IR test host", 460, 300); }

std::string HexOf(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += strprintf("%02X", c);
    return out;
}

struct IRPage : ::testing::Test {
    conftest::Answers answers;
    Dialog host{HostTemplate()};
    std::unique_ptr<CIRDevices> page;
    std::string data;
    PtyDevice dev;

    void SetUp() override {
        setAnswerSource(&answers);
        data = joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        makeFolders(data);
        ASSERT_TRUE(writeFileAtomic(joinPath(data, "Events.xml"),
            "<events><module name='TV'><event id='850' name='mine' desc='My TV event'/></module>"
            "<module name='Custom Events'><event id='801' name='lights' desc='Lights'/><event id='1' name='no'/></module></events>"));
        ASSERT_TRUE(dev.open());
        setenv("NDX_UUIRT_PORT", dev.port().c_str(), 1);
        setenv("NDX_UUIRT_ACK_MS", std::to_string(kLimitMs).c_str(), 1);
        ASSERT_TRUE(host.createModeless(kNoWindow));
    }
    void TearDown() override {
        page.reset();
        setAnswerSource(nullptr);
    }
    void Open() {
        page = std::make_unique<CIRDevices>(host.handle());
        page->m_sInstallFolder = NDX_STAGE_DIR;
        page->m_sDataFolder = data;
        ASSERT_TRUE(page->CreatePage());
    }
    ComboBox& Devices() { return *page->controlAs<ComboBox>(CIRDevices::IDC_DEVICE); }
    ListView& List() { return *page->controlAs<ListView>(CIRDevices::IDC_LIST); }
    void ChooseDevice(const std::string& desc) {
        Devices().setCurSel(Devices().findStringExact(-1, desc));
        page->send(WM_COMMAND, makeWParam(CIRDevices::IDC_DEVICE, CBN_SELCHANGE), LParam(Devices().handle()));
    }
    int RowOf(int id) {
        for (int r = 0; r < List().getItemCount(); ++r)
            if (List().getItemData(r) == id) return r;
        return -1;
    }
    void SelectCommand(int id) {
        List().setItemState(-1, 0, LVIS_SELECTED);
        List().setItemState(RowOf(id), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    std::string DeviceFile(const std::string& stem) {
        return readFile(joinPath(data, "Plugins/IR/" + stem + ".xml")).value_or("");
    }
};

const std::string kCode = "0000 006D 0000 0022 00AC 0015A";

} // namespace

TEST(IRCodeText, KeysByNameWithTheirModifier) {
    EXPECT_EQ(IRCodeText({1, 1, "", std::to_string(0x1E << 16), 18}), "Alt A");
    EXPECT_EQ(IRCodeText({1, 1, "", std::to_string(0x58 << 16), 17}), "Ctrl F12");
    EXPECT_EQ(IRCodeText({1, 1, "", std::to_string(0x49 << 16 | 1 << 24), 16}), "Shift Page Up");
    EXPECT_EQ(IRCodeText({1, 1, "", std::to_string(0x49 << 16), 0}), "Num 9");
    EXPECT_EQ(IRCodeText({1, 0, "AA", "3132", 18}), "3132");
    EXPECT_EQ(keyNameText(0x7F << 16), "");
}

TEST_F(IRPage, DevicesCommandsAndTheBuiltInEntry) {
    Open();
    ASSERT_EQ(Devices().getCount(), 3);
    EXPECT_EQ(Devices().getLBText(0), "General HID Remotes");
    EXPECT_EQ(Devices().getLBText(1), "USB-UIRT IR Receiver/Transmitter");
    EXPECT_EQ(Devices().getLBText(2), "MCE Remote (Internal)");
    EXPECT_EQ(page->m_nCurDevice, 0);
    EXPECT_FALSE(page->control(CIRDevices::IDC_LEARNING)->style() & WS_VISIBLE);
    // The 78 commands, then the custom events of any module as "Call " + desc.
    ASSERT_EQ(List().getItemCount(), 80);
    EXPECT_EQ(List().getItemText(0, 0), "Up");
    EXPECT_EQ(List().getItemText(77, 0), "Toggle Window Mode");
    EXPECT_EQ(List().getItemText(78, 0), "Call My TV event");
    EXPECT_EQ(List().getItemData(78), 1000);
    EXPECT_EQ(List().getItemData(79), 1001);
    EXPECT_EQ(page->getDlgItemText(CIRDevices::IDC_DELAY), "100");
    // Switching writes the shown values into the first device's file.
    page->setDlgItemText(CIRDevices::IDC_DELAY, "250");
    page->checkDlgButton(CIRDevices::IDC_NODOUBLE, BST_CHECKED);
    ChooseDevice("MCE Remote (Internal)");
    EXPECT_NE(DeviceFile("NDXHID").find("delay=\"250\" nodouble=\"1\">"), std::string::npos);
    EXPECT_EQ(page->getDlgItemText(CIRDevices::IDC_DELAY), "100");
    EXPECT_EQ(page->isDlgButtonChecked(CIRDevices::IDC_NODOUBLE), BST_UNCHECKED);
    // The built-in entry: custom events only; no library to learn or configure with.
    ASSERT_EQ(List().getItemCount(), 2);
    SelectCommand(1000);
    page->OnLearn();
    page->OnConfig();
    EXPECT_FALSE(page->m_bLearning);
    EXPECT_TRUE(answers.texts.empty());
    page->setDlgItemText(CIRDevices::IDC_DELAY, "soon");
    page->OnApply();
    EXPECT_NE(DeviceFile("").find("<irdevice name=\"MCE\" desc=\"MCE Remote (Internal)\""), std::string::npos);
    EXPECT_NE(DeviceFile("").find("delay=\"0\""), std::string::npos);
    // Opened again, the values of the file.
    page.reset();
    Open();
    EXPECT_EQ(page->getDlgItemText(CIRDevices::IDC_DELAY), "250");
}

TEST_F(IRPage, LearningWithTheUsbUirtSendsTheCodeBackAndAltF12KeepsTheOld) {
    makeFolders(joinPath(data, "Plugins/IR"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Plugins/IR/NDXUUIRT.xml"),
        "<irdevice delay='300'><code id='13' type='0' data='AA' ir='old'/><code id='14' type='0' data='BB' ir='keep'/>"
        "<code id='205' type='1' data='' ir='" + std::to_string(0x02 << 16) + "' exdata='16'/></irdevice>"));
    Open();
    ChooseDevice("USB-UIRT IR Receiver/Transmitter");
    EXPECT_EQ(List().getItemText(RowOf(13), 1), "old");
    EXPECT_EQ(List().getItemText(RowOf(205), 1), "Shift 1");
    // The device: learns, receives the button, then takes the test send.
    std::vector<std::string> seen;
    // The button comes once the page is in its learning loop (a device answering at once
    // could end the learning before the loop has looked at the page).
    std::atomic<bool> started{false};
    std::thread device([&] {
        std::string line;
        if (!dev.readLine(line)) return;
        seen.push_back(line);
        for (int i = 0; i < 60000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dev.writeLine("LEARNED " + kCode);
        dev.writeLine("RX " + kCode);
        if (!dev.readLine(line)) return;
        seen.push_back(line);
        dev.writeLine("ACK 1");
    });
    bool labelShown = false;
    page->m_fnLearningStarted = [&] {
        labelShown = (page->control(CIRDevices::IDC_LEARNING)->style() & WS_VISIBLE) != 0;
        started = true;
    };
    SelectCommand(13);
    page->OnLearn();
    device.join();
    EXPECT_TRUE(labelShown);
    EXPECT_FALSE(page->control(CIRDevices::IDC_LEARNING)->style() & WS_VISIBLE);
    EXPECT_TRUE(page->control(CIRDevices::IDC_DEVICE)->isEnabled());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "LEARN 0");
    EXPECT_EQ(seen[1], "TX 1 0 10 0 " + kCode);  // sent back ten times
    // Replaced in place: the code lines keep their order.
    ASSERT_EQ(page->m_arCodes.size(), 3u);
    EXPECT_EQ(page->m_arCodes[0].m_nId, 13);
    const std::string data = HexOf(std::string(4, '\0') + kCode + '\0');
    const std::string ir = HexOf(kCode + '\0');
    EXPECT_EQ(page->m_arCodes[0].m_sData, data);
    EXPECT_EQ(page->m_arCodes[0].m_sIR, ir);
    EXPECT_EQ(List().getItemText(RowOf(13), 1), ir);

    // Alt+F12: the old code stays, learning still stops.
    std::thread aborting([&] {
        std::string line;
        if (dev.readLine(line)) seen.push_back(line);
        if (dev.readLine(line)) seen.push_back(line);
    });
    SelectCommand(14);
    page->m_fnLearningStarted = [&] {
        // A click on the page or its list is dropped while learning.
        page->post(WM_COMMAND, makeWParam(CIRDevices::IDC_CLEAR_ALL, BN_CLICKED), 0);
        page->post(WM_SYSKEYDOWN, VK_F12, 1 | (0x58 << 16) | (1 << 29));
    };
    page->OnLearn();
    aborting.join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], "LEARN 0");
    EXPECT_EQ(seen[3], "ABORT");
    EXPECT_EQ(page->m_arCodes[1].m_sIR, "keep");
    EXPECT_EQ(List().getItemText(RowOf(14), 1), "keep");
    EXPECT_FALSE(page->m_bLearning);

    // Clear: an empty cell for a command without code; a learned one keeps its line.
    SelectCommand(200);
    page->OnClear();
    SelectCommand(14);
    page->OnClear();
    EXPECT_EQ(List().getItemText(RowOf(14), 1), "");
    page->OnApply();
    const std::string file = DeviceFile("NDXUUIRT");
    EXPECT_NE(file.find("\t<code id=\"13\" type=\"0\" data=\"" + data + "\" ir=\"" + ir + "\" exdata=\"0\"/>\r\n"
                        "\t<code id=\"14\" type=\"0\" data=\"\" ir=\"\" exdata=\"0\"/>\r\n"),
              std::string::npos)
        << file;
    // Read back through the one reader the TV control uses.
    CIRDevice back;
    std::vector<CIRCommand> codes;
    ASSERT_TRUE(LoadIRDevice(IRDeviceFilePath(this->data, "/x/NDXUUIRT.so"), back, codes));
    EXPECT_EQ(codes, page->m_arCodes);
    EXPECT_EQ(back.m_nDelay, 300);
}

// NDXHID learns the first code of a virtual HID remote; it cannot send, which is no error.
TEST_F(IRPage, LearningWithAVirtualHidRemote) {
    const std::string run = joinPath(ndx::test::home(), "hid-run");
    ASSERT_TRUE(makeFolders(run));
    ASSERT_TRUE(makeFolders(dataFolder()));
    ASSERT_TRUE(copyFile(std::string(INPUT_TEST_DATA) + "/tinyusb-mit-consumer-control-id1.rdesc", dataPath("cc.rdesc")));
    ASSERT_TRUE(writeFileAtomic(dataPath("Devices.xml"),
        "<Devices><Device category='hid' name='Remote' descriptor='cc.rdesc' socket='" + run + "/cc'/></Devices>"));
    ndx::test::VirtualInputSocket remote;
    ASSERT_TRUE(remote.listen(run + "/cc"));
    Open();
    ChooseDevice("General HID Remotes");
    SelectCommand(8);  // "Play"
    bool sent = false;
    page->m_fnLearningStarted = [&] {
        sent = remote.waitForReaders(1) && remote.sendBytes({0x01, 0xCD, 0x00});
    };
    page->OnLearn();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(answers.texts.empty());
    const std::string ir = HexOf(std::string("01CD00") + '\0');
    ASSERT_EQ(page->m_arCodes.size(), 1u);
    EXPECT_EQ(page->m_arCodes[0].m_nId, 8);
    EXPECT_EQ(page->m_arCodes[0].m_sIR, ir);
    EXPECT_EQ(List().getItemText(RowOf(8), 1), ir);
    // The library stays initialised for the device: a second learning needs no Init.
    SelectCommand(9);
    page->m_fnLearningStarted = [&] { sent = remote.sendBytes({0x01, 0xE9, 0x00}); };
    page->OnLearn();
    EXPECT_TRUE(sent);
    ASSERT_EQ(page->m_arCodes.size(), 2u);
    EXPECT_EQ(page->m_arCodes[1].m_sIR, HexOf(std::string("01E900") + '\0'));
    // Configure, with the library loaded: the plug-in's buffers hold 2047 bytes, so a
    // longer string is cut, on a character boundary.
    CIRDevice& hid = page->m_arDevices[size_t(page->m_nCurDevice)];
    hid.m_sData[0] = std::string(2046, 'a') + "\xC3\xA9";
    hid.m_sData[1] = "short";
    page->OnConfig();
    EXPECT_EQ(hid.m_sData[0], std::string(2046, 'a'));
    EXPECT_EQ(hid.m_sData[1], "short");
    page->OnApply();
    CIRDevice back;
    std::vector<CIRCommand> codes;
    ASSERT_TRUE(LoadIRDevice(IRDeviceFilePath(data, "NDXHID.so"), back, codes));
    EXPECT_EQ(codes, page->m_arCodes);
    EXPECT_EQ(back.m_sData[1], "short");
}
