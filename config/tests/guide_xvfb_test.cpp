// The TV/Guide page, the two guide source dialogs and every page of the setup wizard on a
// private X server, kept as screenshots for review.
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "confguide/EPGConfig.h"
#include "confguide/EPGManager.h"
#include "confguide/NDXGuide.h"
#include "confguide/XMLTV.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog/common.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "ui_env.h"
#include "wizard/Wizard.h"

using namespace plat;

namespace {

// The initialiser calls useXvfb along with the program's other static objects, ahead of either
// test body. Nothing below reads the pointer; the tests ask haveX() instead and skip themselves
// when it returns false.
const auto* const g_env = ndx::test::useXvfb("config_guide_xvfb_tests");
using conftest::keep;
using conftest::settle;

// Both tests call this before they build a window, so that the home and configuration variables
// already point below the test folder by then. The final 1 in each setenv call overwrites a value
// inherited from the shell.
void PrepareUser() {
    setenv("HOME", (ndx::test::home() + "/user").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (ndx::test::home() + "/user/.config").c_str(), 1);
    for (const char* f : {"Music/Rock", "Videos", "Pictures", "Documents"}) makeFolders(ndx::test::home() + "/user/" + f);
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
    appProfile().writeInt("Settings", "DoneWizard", 1);
    makeFolders(joinPath(dataFolder(), "Guide"));
}

} // namespace

TEST(GuideScreens, PageAndDialogs) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    conftest::Answers quiet;
    quiet.button = IDNO;
    setAnswerSource(&quiet);
    PrepareUser();
    appProfile().writeString("EPG", "NextRunDate", "20270305");
    CTavrenicApp app;
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    // The message is built as a real button click would build it, with the id in the low word and
    // the notification code in the high word. The same id then looks up the page, and the
    // dynamic_cast fails the test if another kind of page sits there.
    dlg.send(WM_COMMAND, makeWParam(1013, BN_CLICKED), 0);
    ASSERT_TRUE(dynamic_cast<CEPGManager*>(dlg.Page(1013)));
    settle();
    keep(dlg.widget(), "guide_page.png");
    dlg.destroy();

    CNDXGuide guide;
    ASSERT_TRUE(guide.createModeless(kNoWindow));
    guide.setDlgItemText(CNDXGuide::IDC_ZIP, "98765");
    // The handlers are called directly, in the order a user would press the buttons: zip code,
    // providers, channels. Row numbers start at 0, so the setCheck call clears the tick of the
    // second channel.
    guide.OnGetProviders();
    guide.OnGetChannels();
    guide.controlAs<ListView>(CNDXGuide::IDC_CHANNELS)->setCheck(1, false);
    guide.show(SW_SHOW);
    settle();
    keep(guide.widget(), "guide_lookup_dialog.png");

    CXMLTV xmltv;
    ASSERT_TRUE(xmltv.createModeless(kNoWindow));
    xmltv.setDlgItemText(CXMLTV::IDC_APP, "/usr/bin/tv_grab_uk");
    xmltv.show(SW_SHOW);
    settle();
    keep(xmltv.widget(), "guide_xmltv_dialog.png");
    setAnswerSource(nullptr);
}

TEST(GuideScreens, EveryWizardPage) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    conftest::Answers quiet;
    quiet.button = IDNO;
    setAnswerSource(&quiet);
    PrepareUser();
    MediaDevice analog;
    analog.category = DeviceCategory::VideoCapture;
    analog.friendlyName = "Test Card";
    analog.virtualKind = "analog";
    // Copying analog carries its capture category over, so only the name, the kind and the stream
    // flag differ. The DVB entry starts from a fresh MediaDevice because it belongs to the tuner
    // category.
    MediaDevice pvr = analog;
    pvr.friendlyName = "Test PVR";
    pvr.virtualKind = "encoder";
    pvr.transportStream = true;
    MediaDevice dvb;
    dvb.category = DeviceCategory::Tuner;
    dvb.friendlyName = "Test DVB-T";
    dvb.virtualKind = "digital";
    dvb.networks = kNetworkDvbT;
    makeFolders(parentPath(deviceListPath()));
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {analog, pvr, dvb}, false));

    CWizard wizard("NDX Wizard", kNoWindow);
    ASSERT_TRUE(wizard.createModeless(kNoWindow));
    wizard.show(SW_SHOW);
    // The loop picks out pages 1 and 5 by number, so adding or moving a wizard page means changing
    // those numbers as well as this count.
    ASSERT_EQ(wizard.pageCount(), 8);
    for (int i = 0; i < wizard.pageCount(); ++i) {
        // Pages are switched by index and Next is not pressed, so values that a later page needs
        // have to be put into the wizard by hand, as page 1 does below.
        wizard.SetActivePage(i);
        if (i == 1) {
            // The page loads the (still empty) guide configuration; the look-ups of the next
            // two pages use the zip code and provider that its Next would leave.
            wizard.getPage(i)->controlAs<Edit>(CEPGPage::IDC_ZIP)->setText("98765");
            wizard.m_EPGConfig.m_sZipCode = "98765";
            wizard.m_EPGConfig.m_sProviderID = "98765-cable";
        }
        if (i == 5) wizard.getPage(i)->controlAs<Button>(CMediaPage::IDC_ON_DISK)->click();
        settle();
        // The name joins the page index and the template id, so the second page is saved as
        // wizard_1_ followed by its id.
        keep(wizard.widget(), "wizard_" + std::to_string(i) + "_" + std::to_string(wizard.getPage(i)->dialogTemplate().id) + ".png");
    }
    setAnswerSource(nullptr);
}
