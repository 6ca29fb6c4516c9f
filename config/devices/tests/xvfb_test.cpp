// The Events, Media Catalogs, Control Devices and IR Devices pages on a private X server,
// kept as screenshots for review: the Events page once per action kind, the IR Devices
// page while it learns.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include <cstdlib>

#include "catalogs/Catalogs.h"
#include "devices/CtrlDevices.h"
#include "devices/IRDevices.h"
#include "events/Events.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "ui_env.h"

using namespace plat;

namespace {

// Initialised at namespace scope, so the X server is arranged before main() runs the tests.
const auto* const g_env = ndx::test::useXvfb("config_devices_xvfb_tests");
using conftest::keep;
using conftest::settle;

DialogTemplate HostTemplate() { return conftest::hostTemplate("Nuvadex Configuration", 460, 316); }

// Each test takes its own folder names, so the Events.xml of one is not read by the other.
std::string Folder(const std::string& name) {
    const std::string dir = joinPath(ndx::test::home(), name);
    makeFolders(dir);
    return dir;
}

} // namespace

TEST(PageScreens, EventsPerActionKind) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string install = Folder("install"), data = Folder("events");
    ASSERT_TRUE(copyFile(std::string(NDX_RESOURCE_DIR) + "/DefEvents.xml", joinPath(install, "DefEvents.xml")));
    // The device action in Events.xml below refers to "Hall Lamp" by name, so the two files must
    // agree on it.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Controls.xml"),
        "<controls><interfaces><interface name='X10'/><interface name='Serial'/></interfaces>"
        "<devices><device interface='0' name='Hall Lamp'/></devices></controls>"));
    // One event with one action of each kind. Their order must match the names array below,
    // because the pictures are named by position.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Events.xml"),
        "<events><module name='Movies'><event id='202'>"
        "<girder params='movie;[%movieName%]' canceldefault='1'/>"
        "<program command='/usr/bin/notify-send' params='[%movieName%]' dir='/usr/bin' extfilter='avi;mkv' showtype='3'/>"
        "<dll command='/opt/lights/liblights.so' function='Dim' params='30'/>"
        "<internal extfilter='mpg'/><external extfilter='iso' showtype='6'/>"
        "<system function='_sys_screenoff_'/><device name='Hall Lamp' command='2' param1='40'/>"
        "<plugin pluginid='{P}' function='x' params='[%playFile%]'/>"
        "</event></module></events>"));
    Dialog host(HostTemplate());
    ASSERT_TRUE(host.createModeless(kNoWindow));
    host.show(SW_SHOW);
    CEvents page(host.handle());
    // Both folders have to be set before CreatePage(), which loads from them.
    page.m_sInstallFolder = install;
    page.m_sDataFolder = data;
    ASSERT_TRUE(page.CreatePage());
    page.show(SW_SHOW);
    auto* tree = page.controlAs<TreeView>(CEvents::IDC_TREE);
    TreeItem movies = tree->getChildItem(tree->getRootItem());
    while (movies && tree->getItemText(movies) != "Movies") movies = tree->getNextSiblingItem(movies);
    ASSERT_NE(movies, 0u);
    // Takes the second event under Movies. The count of eight actions checked next confirms that
    // it is the one filled above.
    tree->selectItem(tree->getNextSiblingItem(tree->getChildItem(movies)));
    auto* actions = page.controlAs<ComboBox>(CEvents::IDC_EVENT_ACTIONS);
    ASSERT_EQ(actions->getCount(), 8);
    const char* names[] = {"girder", "program", "dll", "internal", "external", "system", "device", "plugin"};
    for (int i = 0; i < 8; ++i) {
        // The selection is set from code and the editor switched by a direct call; settle() comes
        // before the picture so that it shows the new editor.
        actions->setCurSel(i);
        page.ShowActionEditor();
        settle();
        keep(page.widget(), std::string("events_") + names[i] + ".png");
    }
}

TEST(PageScreens, CatalogsControlDevicesAndIRLearning) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string data = Folder("pages");
    // The first catalog has two folders in one path, separated by a semicolon.
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Catalogs.xml"),
        "<catalogs>\r\n\t<catalog module=\"0\" name=\"Films\" path=\"/media/films;/media/more films\" ext=\"avi\" />\r\n"
        "\t<catalog module=\"0\" name=\"Kids\" path=\"/media/kids\" ext=\"avi\" />\r\n</catalogs>\r\n"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Controls.xml"),
        "<controls><interfaces/><devices>"
        "<device interface='0' name='Hall Lamp' desc='By the stairs' house='B' code='3' candim='1' type='1'/>"
        "<device interface='1' name='Amplifier' desc='Living room' type='4'/></devices></controls>"));
    ASSERT_TRUE(writeFileAtomic(joinPath(data, "Events.xml"),
        "<events><module name='Custom Events'><event id='801' name='lights' desc='Lights off'/></module></events>"));
    Dialog host(HostTemplate());
    ASSERT_TRUE(host.createModeless(kNoWindow));
    host.show(SW_SHOW);
    {
        // Each page lives in its own block and is destroyed before the next one is created on the
        // same host.
        CCatalogs page(host.handle());
        page.m_sDataFolder = data;
        ASSERT_TRUE(page.CreatePage());
        page.show(SW_SHOW);
        settle();
        keep(page.widget(), "catalogs_page.png");
    }
    {
        CCtrlDevices page(host.handle());
        page.m_sDataFolder = data;
        ASSERT_TRUE(page.CreatePage());
        page.show(SW_SHOW);
        settle();
        keep(page.widget(), "control_devices_page.png");
    }
    // The USB-UIRT device that never sends a code: learning runs until Alt+F12.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // The other end can be opened only after grantpt() and unlockpt(), so both come before its
    // name is handed on.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Set before the page exists, so the plug-in finds it when it is loaded. setenv() copies the
    // name, which ptsname() keeps in a buffer of its own.
    setenv("NDX_UUIRT_PORT", ptsname(master), 1);
    CIRDevices page(host.handle());
    page.m_sInstallFolder = NDX_STAGE_DIR;
    page.m_sDataFolder = data;
    ASSERT_TRUE(page.CreatePage());
    page.show(SW_SHOW);
    auto* devices = page.controlAs<ComboBox>(CIRDevices::IDC_DEVICE);
    devices->setCurSel(devices->findStringExact(-1, "USB-UIRT IR Receiver/Transmitter"));
    page.OnDeviceChanged();
    auto* list = page.controlAs<ListView>(CIRDevices::IDC_LIST);
    // 13 is a row position here, not a command id. OnLearn() works on the selected row.
    list->setItemState(13, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Must be set before OnLearn(), which returns only when learning has ended, so the picture has
    // to be taken from inside it.
    page.m_fnLearningStarted = [&] {
        settle();
        keep(page.widget(), "ir_devices_learning.png");
        // Posted, not sent, so the learning loop takes it from the queue after this callback
        // returns. The last argument holds repeat count 1, scan code 0x58 from bit 16 and the Alt
        // flag in bit 29, together 0x20580001.
        page.post(WM_SYSKEYDOWN, VK_F12, 1 | (0x58 << 16) | (1 << 29));
    };
    page.OnLearn();
    EXPECT_FALSE(page.m_bLearning);
    ::close(master);
}
