// The home-control provider against the Hollin stand-in's call log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "providers/ctrldata.h"
#include "store/controls.h"

namespace {

struct CtrlFixture {
    CMainFrame frame;  // no window
    CCtrlDataProvider provider{&frame};
    std::string log;
    explicit CtrlFixture(const std::string& installFolder = NDX_STAGE_DIR) {
        frame.m_sInstallFolder = installFolder;
        log = plat::joinPath(ndx::test::home(), "hollin.log");
        // A log left by an earlier fixture would otherwise turn up in the first Calls().
        plat::removeFile(log);
        ::setenv("NDX_HOLLIN_LOG", log.c_str(), 1);
        const std::string data = plat::joinPath(ndx::test::home(), "controls");
        plat::makeFolders(data);
        // A device's interface attribute is a position in the interfaces list: 0 is the CM11A on
        // port 3, 1 the Serial one. Amp comes first in the file but is not listed, so Lamp is row
        // 0 and Fan row 1.
        EXPECT_TRUE(plat::writeFileAtomic(
            plat::joinPath(data, "Controls.xml"),
            "<controls><interfaces><interface name='CM11A' port='3'/><interface name='Serial' port='5'/>"
            "</interfaces><devices>"
            "<device interface='1' name='Amp' desc='Amplifier'/>"
            "<device interface='0' name='Lamp' desc='Living room lamp' house='A' code='3' candim='1' type='1'/>"
            "<device interface='0' name='Fan' desc='Ceiling' house='B' code='7' type='3'/>"
            "</devices></controls>"));
        EXPECT_TRUE(LoadControls(frame.m_arHomeInterfaces, frame.m_arHomeDevices, data));
        frame.m_pViewList = std::make_unique<CViewListWnd>(&provider, &frame);
    }
    ~CtrlFixture() {
        // The window holds the provider's address, and members are destroyed in reverse order,
        // provider before frame. Left to the frame, the window would outlive its provider.
        frame.m_pViewList.reset();
        ::unsetenv("NDX_HOLLIN_LOG");
    }
    std::string Calls() {
        // Reading also clears, so each call returns only what was logged since the last one; no
        // file reads as "".
        std::string s = plat::readFile(log).value_or("");
        plat::removeFile(log);
        return s;
    }
};

}  // namespace

// Only the CM11A devices are listed, once per provider; records expand their variables.
TEST(HomeControl, ListsTheControllerDevicesOnce) {
    CtrlFixture t;
    t.provider.InitData();
    ASSERT_EQ(t.provider.GetDataCount(-1), 2);
    EXPECT_EQ(t.provider.GetDataRec(0, -1)->FormatText("[%name%]|[%desc%]|[%type%]", 0), "Lamp|Living room lamp|1");
    EXPECT_EQ(t.provider.GetDataRec(1, -1)->FormatText("[%name%] ([%type%])", 1), "Fan (3)");
    EXPECT_EQ(t.provider.GetDataRec(0, -1)->GetRecType(), "");
    EXPECT_THROW(t.provider.GetDataRec(2, -1), std::invalid_argument);
    EXPECT_EQ(t.provider.FormatText("[%name%]", nullptr), "[%name%]");
    // A second opening keeps the first list, even when the frame's list changed.
    t.frame.m_arHomeDevices.push_back({0, "New", "", "C", "1", false, 0});
    // The added device is on interface 0 too, so a rebuilt list would count 3.
    t.provider.InitData();
    EXPECT_EQ(t.provider.GetDataCount(-1), 2);
    // Enter is taken and sends nothing.
    EXPECT_TRUE(t.provider.OnKey(plat::VK_RETURN, -1));
    EXPECT_FALSE(t.provider.OnKey('A', -1));
    EXPECT_EQ(t.Calls(), "");
}

TEST(HomeControl, CommandsReachHollinInOrder) {
    CtrlFixture t;
    t.provider.InitData();
    // Open carries the interface's port, 3 in both rows. Send carries the command number, then 10
    // for dim and bright or 0 otherwise, then the row's house and code: A 3 for Lamp, B 7 for Fan.
    struct Case {
        const char* command;
        int row;
        bool result;
        const char* calls;
    } cases[] = {
        {"_ctrl_on_", 0, true, "OpenCM11ADevice 3\nSendCM11ACommand 0 0 A 3\nCloseCM11ADevice\n"},
        {"_ctrl_off_", 0, true, "OpenCM11ADevice 3\nSendCM11ACommand 1 0 A 3\nCloseCM11ADevice\n"},
        {"_ctrl_dim_", 0, true, "OpenCM11ADevice 3\nSendCM11ACommand 2 10 A 3\nCloseCM11ADevice\n"},
        {"_ctrl_bright_", 1, true, "OpenCM11ADevice 3\nSendCM11ACommand 3 10 B 7\nCloseCM11ADevice\n"},
        {"_ctrl_all_on_", 1, true, "OpenCM11ADevice 3\nSendCM11ACommand 4 0 B 7\nCloseCM11ADevice\n"},
        {"_ctrl_all_off_", 1, true, "OpenCM11ADevice 3\nSendCM11ACommand 5 0 B 7\nCloseCM11ADevice\n"},
        // Compared exactly: another text opens and closes, sends nothing, and fails.
        {"_CTRL_ON_", 0, false, "OpenCM11ADevice 3\nCloseCM11ADevice\n"},
        {"_ctrl_toggle_", 0, false, "OpenCM11ADevice 3\nCloseCM11ADevice\n"},
        // Past the end of the list nothing is called.
        {"_ctrl_on_", 2, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + std::string(" row ") + std::to_string(c.row));
        // The row reaches OnCommand through the list window alone; its second argument is -1 in
        // every case.
        t.frame.m_pViewList->m_nCurIndex = c.row;
        EXPECT_EQ(t.provider.OnCommand(c.command, -1), c.result);
        EXPECT_EQ(t.Calls(), c.calls);
    }
}

// A device whose interface has no entry is refused and logged; nothing reaches Hollin.
TEST(HomeControl, DeviceOfAnUnknownInterfaceIsRefused) {
    CtrlFixture t;
    // The devices stay and still name interface 0, which is now past the end of an empty list.
    t.frame.m_arHomeInterfaces.clear();
    t.provider.InitData();
    t.frame.m_pViewList->m_nCurIndex = 0;
    EXPECT_FALSE(t.provider.OnCommand("_ctrl_on_", -1));
    EXPECT_EQ(t.Calls(), "");
}

// Without the library, or without devices, every command fails quietly.
TEST(HomeControl, NoLibraryOrNoDevices) {
    CtrlFixture t(plat::joinPath(ndx::test::home(), "no-install"));
    t.provider.InitData();
    EXPECT_FALSE(t.provider.OnCommand("_ctrl_on_", -1));
    EXPECT_FALSE(t.provider.OnCommand("_ctrl_on_", -1));  // not loaded again, still false
    EXPECT_EQ(t.Calls(), "");

    // Both fixtures use the same log path, so t's calls are read before this one is built.
    CtrlFixture empty;
    empty.frame.m_arHomeDevices.clear();
    empty.provider.InitData();
    EXPECT_EQ(empty.provider.GetDataCount(-1), 0);
    EXPECT_FALSE(empty.provider.OnCommand("_ctrl_on_", -1));
    EXPECT_EQ(empty.Calls(), "");
}
