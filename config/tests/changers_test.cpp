// The channel changer settings dialogs: what each shows for a line-up and what OK and Cancel
// leave in it, and the serial ports listed from the machine's port map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/base/paths.h"
#include "plat/base/serial.h"
#include "plat/dialog/consts.h"
#include "plat/registry/registry.h"
#include "plat/registry/serialcomm.h"
#include "tv/TunerSettings.h"
#include "tvcards/ChangerDialogs.h"
#include "ui_env.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Answers each file dialog at once with the same path and keeps the request, so a test can check
// what the user would have been offered.
struct Files : AnswerSource {
    std::optional<std::vector<std::string>> fileDialog(const FileRequest& r) override {
        requests.push_back(r);
        return std::vector<std::string>{"/opt/box/change.exe"};
    }
    std::vector<FileRequest> requests;
};

class ChangerDialogTest : public ::testing::Test {
protected:
    void SetUp() override { setAnswerSource(&files); }
    void TearDown() override {
        setAnswerSource(nullptr);
        setSerialDeviceFolder("");
        for (int fd : masters) ::close(fd);
        // Tests that never call Ports have an empty dir and must not reach remove_all.
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Pseudo-terminals listed as the machine's serial ports under the given device names.
    void Ports(const std::vector<std::string>& names) {
        // The process number keeps test runs side by side out of each other's folder. A failed
        // assertion in this helper leaves only the helper, and the calling test goes on.
        dir = fs::path(::testing::TempDir()) / ("ports" + std::to_string(::getpid()));
        fs::create_directories(dir);
        for (const std::string& n : names) {
            // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test
            // process.
            int m = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(m, 0);
            ASSERT_EQ(::grantpt(m), 0);
            ASSERT_EQ(::unlockpt(m), 0);
            // The master side stays open for the whole test, as the device that the link points to
            // lasts only as long as it does.
            masters.push_back(m);
            fs::create_symlink(::ptsname(m), dir / n);
        }
        // The folder has to be set before publishing, which fills the registry's port map from it.
        setSerialDeviceFolder(dir.string());
        publishSerialPorts();
    }
    Files files;
    fs::path dir;
    std::vector<int> masters;
};

TEST_F(ChangerDialogTest, IrTransmitterCommandsBothForms) {
    for (bool girder : {false, true}) {
        SCOPED_TRACE(girder);
        CIRTRans dlg;
        // The order is change, next, previous, last: index 1 is the "up" found by OnBrowse(1), and
        // index 2 receives the previous field on OK.
        dlg.m_arCommands = {"prog [c]", "up", "down", "last"};
        dlg.m_bSendDigit = true;
        dlg.m_bGirder = girder;
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        EXPECT_EQ(dlg.getDlgItemText(CIRTRans::IDC_CHANGE), "prog [c]");
        EXPECT_EQ(dlg.getDlgItemText(CIRTRans::IDC_LAST), "last");
        EXPECT_EQ(dlg.isDlgButtonChecked(CIRTRans::IDC_SEND_DIGIT), BST_CHECKED);
        EXPECT_EQ(dlg.title(), girder ? "Girder Events" : "IR Transmitter Commands");
        EXPECT_EQ(dlg.getDlgItemText(CIRTRans::IDC_LABEL_NEXT), girder ? "Next channel event:" : "Next channel command:");
        // The style bit is read instead of the visible state, because the bit does not depend on
        // the dialog being on screen. The loop needs the browse buttons to have consecutive ids.
        for (int b = CIRTRans::IDC_BROWSE_CHANGE; b <= CIRTRans::IDC_BROWSE_LAST; ++b)
            EXPECT_EQ((dlg.control(b)->style() & WS_VISIBLE) != 0, !girder);
        if (!girder) {
            // Browsing starts from the command already in the field, here "up", and puts the
            // chosen path back into that same field.
            dlg.OnBrowse(1);
            ASSERT_EQ(files.requests.size(), 1u);
            EXPECT_EQ(files.requests[0].title, "Use Program");
            EXPECT_EQ(files.requests[0].fileName, "up");
            EXPECT_EQ(files.requests[0].filters.size(), 3u);
            EXPECT_EQ(dlg.getDlgItemText(CIRTRans::IDC_NEXT), "/opt/box/change.exe");
        }
        dlg.setDlgItemText(CIRTRans::IDC_PREV, " back ");
        dlg.checkDlgButton(CIRTRans::IDC_SEND_DIGIT, BST_UNCHECKED);
        dlg.OnOK();
        // The spaces at both ends survive, so a command is stored exactly as typed.
        EXPECT_EQ(dlg.m_arCommands[2], " back ");
        EXPECT_FALSE(dlg.m_bSendDigit);
    }
}

TEST_F(ChangerDialogTest, IrTunerSettingsForms) {
    CTuneProfile p;  // both paths empty: the library form
    {
        CIRSettings dlg(nullptr, p);
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        EXPECT_EQ(dlg.isDlgButtonChecked(CIRSettings::IDC_USE_TUNER), BST_CHECKED);
        EXPECT_TRUE(dlg.control(CIRSettings::IDC_TUNER_PATH)->isEnabled());
        EXPECT_FALSE(dlg.control(CIRSettings::IDC_PORT)->isEnabled());
        // List positions count from 0, so position 3 carries the name of port 4.
        EXPECT_EQ(dlg.controlAs<ComboBox>(CIRSettings::IDC_PORT)->getLBText(3), "Com4");
        EXPECT_EQ(dlg.controlAs<ComboBox>(CIRSettings::IDC_PORT)->getCurSel(), 0);
        EXPECT_EQ(dlg.getDlgItemText(CIRSettings::IDC_DELAY), "300");
    }
    // The driver form empties the library path; a port of 5 shows none and stores 0.
    p.m_sIRTunerPath = "/lib/irtuner.dll";
    // With both paths set the library form is still the one chosen, as the first check below
    // shows.
    p.m_sIRDriverPath = "/lib/driver.dll";
    p.m_nIRPort = 5;
    {
        CIRSettings dlg(nullptr, p);
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        EXPECT_EQ(dlg.isDlgButtonChecked(CIRSettings::IDC_USE_TUNER), BST_CHECKED);
        EXPECT_EQ(dlg.controlAs<ComboBox>(CIRSettings::IDC_PORT)->getCurSel(), -1);
        // A real click is needed: it runs the dialog's handler, which swaps the enabled fields.
        dlg.controlAs<Button>(CIRSettings::IDC_USE_DRIVER)->click();
        EXPECT_FALSE(dlg.control(CIRSettings::IDC_TUNER_PATH)->isEnabled());
        EXPECT_TRUE(dlg.control(CIRSettings::IDC_PORT)->isEnabled());
        // Text that does not begin with a number is stored as 0, not refused.
        dlg.setDlgItemText(CIRSettings::IDC_REPEAT, "lots");
        dlg.checkDlgButton(CIRSettings::IDC_ENTER, BST_CHECKED);
        dlg.OnOK();
    }
    EXPECT_EQ(p.m_sIRTunerPath, "");
    EXPECT_EQ(p.m_sIRDriverPath, "/lib/driver.dll");
    // The port list had no selection, position -1, and OK turned that into 0.
    EXPECT_EQ(p.m_nIRPort, 0);
    EXPECT_EQ(p.m_nIRRepeat, 0);
    EXPECT_TRUE(p.m_bIRUseEnter);
    // Opened again: only the driver path is set, so the driver form is chosen.
    CIRSettings again(nullptr, p);
    ASSERT_TRUE(again.createModeless(kNoWindow));
    EXPECT_EQ(again.isDlgButtonChecked(CIRSettings::IDC_USE_DRIVER), BST_CHECKED);
}

TEST_F(ChangerDialogTest, UsbUirtSettings) {
    CTuneProfile p;
    {
        CUSBUirtSettings dlg(p);
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        EXPECT_EQ(dlg.title(), "USB-UIRT Settings");
        EXPECT_EQ(dlg.getDlgItemText(CUSBUirtSettings::IDC_PAD), "0");
        EXPECT_EQ(dlg.getDlgItemText(CUSBUirtSettings::IDC_REPEAT), "3");
        EXPECT_EQ(dlg.getDlgItemText(CUSBUirtSettings::IDC_DELAY), "300");
        EXPECT_EQ(dlg.isDlgButtonChecked(CUSBUirtSettings::IDC_ENTER), BST_UNCHECKED);
        EXPECT_EQ(dlg.isDlgButtonChecked(CUSBUirtSettings::IDC_SEND_DIGIT), BST_CHECKED);
        // Cancel after changing every field leaves the line-up as it was.
        dlg.setDlgItemText(CUSBUirtSettings::IDC_PAD, "4");
        dlg.setDlgItemText(CUSBUirtSettings::IDC_REPEAT, "");
        dlg.setDlgItemText(CUSBUirtSettings::IDC_DELAY, "10");
        dlg.checkDlgButton(CUSBUirtSettings::IDC_ENTER, BST_CHECKED);
        dlg.checkDlgButton(CUSBUirtSettings::IDC_SEND_DIGIT, BST_UNCHECKED);
        dlg.OnCancel();
    }
    // The whole line-up is compared with a fresh one, so a change to any compared field would
    // show, not just to those edited above.
    EXPECT_EQ(p, CTuneProfile{});
    CUSBUirtSettings dlg(p);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.setDlgItemText(CUSBUirtSettings::IDC_PAD, "4");
    // An empty field and one that starts with a letter both give 0; the 10 in "x10" is not
    // searched for.
    dlg.setDlgItemText(CUSBUirtSettings::IDC_REPEAT, "");
    dlg.setDlgItemText(CUSBUirtSettings::IDC_DELAY, "x10");
    dlg.checkDlgButton(CUSBUirtSettings::IDC_ENTER, BST_CHECKED);
    dlg.checkDlgButton(CUSBUirtSettings::IDC_SEND_DIGIT, BST_UNCHECKED);
    dlg.OnOK();
    EXPECT_EQ(p.m_nIRPad, 4);
    EXPECT_EQ(p.m_nIRRepeat, 0);
    EXPECT_EQ(p.m_nIRDelay, 0);
    EXPECT_TRUE(p.m_bIRUseEnter);
    EXPECT_FALSE(p.m_bIRSendDigit);
}

// The port number is the position of the COM name, whatever the device is called.
TEST_F(ChangerDialogTest, SerialPortChoice) {
    struct Case {
        const char* name;
        // The number counts from 0 and upper and lower case are the same: "com12" gives 12 - 1 =
        // 11. A name without COM and digits gives 0, the same as COM1.
        int number;
    } names[] = {{"COM1", 0}, {"COM2", 1}, {"com12", 11}, {"Serial0", 0}, {"COM", 0}, {"COMx", 0}};
    for (const Case& c : names) EXPECT_EQ(SerialPortNumber(c.name), c.number) << c.name;

    // The ports are numbered by their place: ttyS0 becomes COM1 and ttyUSB0 becomes COM2, so entry
    // 1 reads "COM2".
    Ports({"ttyS0", "ttyUSB0"});
    std::string data, name;
    ASSERT_TRUE(ReadSerialCommValue(1, data, name));
    EXPECT_EQ(data, "COM2");
    // Entry 2 lies past the last port; false is how a caller that counts upwards learns to stop.
    EXPECT_FALSE(ReadSerialCommValue(2, data, name));
    {
        CDTPort dlg;
        dlg.m_nPort = 1;
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        auto* combo = dlg.controlAs<ComboBox>(CDTPort::IDC_PORT);
        ASSERT_EQ(combo->getCount(), 2);
        EXPECT_EQ(combo->getLBText(combo->getCurSel()), "COM2");
        dlg.OnOK();
        EXPECT_EQ(dlg.m_nPort, 1);  // ttyUSB0, not 0 as its device name's digits would say
        // The stored number counts from 0 and COM names from 1, so 1 + 1 asks for COM2.
        EXPECT_EQ(serialPortForCom(dlg.m_nPort + 1), (dir / "ttyUSB0").string());
    }
    {
        CDTPort dlg;
        dlg.m_nPort = 7;  // no such port: the first
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        dlg.OnOK();
        EXPECT_EQ(dlg.m_nPort, 0);
    }
    // A value that is not text ends the list there.
    auto key = RegKey::open(Hive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(key);
    // The first value is read only for its name, so the next line can overwrite that same entry
    // with a number.
    RegValue v = *key->enumValue(0);
    ASSERT_TRUE(key->setDword(v.name, 3));
    // Entry 0 fails although a good text value follows it, so a list read from the start would
    // stay empty.
    EXPECT_FALSE(ReadSerialCommValue(0, data, name));
    // Without the key there is no port and OK stores -1.
    ASSERT_TRUE(RegKey::open(Hive::LocalMachine, "HARDWARE\\DEVICEMAP")->deleteSubKeyTree("SERIALCOMM"));
    EXPECT_FALSE(ReadSerialCommValue(0, data, name));
    // With no serial port the list is empty and OK stores -1.
    for (int fd : masters) ::close(fd);
    // The list is emptied so that TearDown does not close the same descriptors again; by then
    // their numbers could belong to other files.
    masters.clear();
    fs::remove_all(dir);
    fs::create_directories(dir);
    CDTPort none;
    none.m_nPort = 0;
    ASSERT_TRUE(none.createModeless(kNoWindow));
    EXPECT_EQ(none.controlAs<ComboBox>(CDTPort::IDC_PORT)->getCount(), 0);
    none.OnOK();
    // An empty list has no selection, so the 0 set before is replaced by -1.
    EXPECT_EQ(none.m_nPort, -1);
}

} // namespace
