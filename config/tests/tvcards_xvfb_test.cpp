// The TV Cards page and the tuner settings sheet on a private X server, kept as screenshots
// for review: the page in the main dialog with three virtual devices and a client tuner,
// and the sheet with each of the pages built for it.
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/dialog/common.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "tv/TunerSettings.h"
#include "plat/media/dispatch.h"
#include "tvcards/ChangerDialogs.h"
#include "tvcards/Codecs.h"
#include "tvcards/FiltersDlg.h"
#include "tvcards/WMProfile.h"
#include "tvcards/LineupFiles.h"
#include "tvcards/SettingsSet.h"
#include "tvcards/TuneDef.h"
#include "tvcards/TVSettings.h"
#include "ui_env.h"

using namespace plat;

namespace {

// Set during static initialisation, so it is in place before any test body runs. ui_env.h leaves
// out its own environment when NDX_SCREENSHOT_DIR is defined, and this one takes its place.
const auto* const g_env = ndx::test::useXvfb("config_tvcards_xvfb_tests");
using conftest::keep;
using conftest::settle;

// Puts a name into the filter catalogue for the pages to list. Whatever the name, creating the
// filter yields an infinite tee. The clsid text must be a well-formed GUID, as the parse result is
// dereferenced at once.
void AddFilter(const char* name, const char* clsid) {
    FilterRegistration r;
    r.clsid = *Guid::parse(clsid);
    r.friendlyName = name;
    r.category = CLSID_LegacyAmFilterCategory;
    r.create = [] {
        Ref<plat::Filter> f;
        createFilter(CLSID_InfTee, &f);
        return f;
    };
    FilterMapper::registerFilter(r);
}

// Shoots every page of the sheet of that caption once it shows, then closes it.
void ShootSheet(const std::string& caption, const std::string& prefix, int* shots) {
    // Shared ownership lets the step outlive this function, which returns before the sheet exists.
    // The closure holds a copy of the pointer as well, and clearing the function after the last
    // shot ends that cycle.
    auto step = std::make_shared<std::function<void()>>();
    *step = [=] {
        // The cast turns away a window of another class with the same caption, and the active page
        // shows that the sheet has been built. Until both hold, the step comes back every 20 ms.
        auto* s = dynamic_cast<CSettingsSet*>(Window::fromHandle(findWindow("", caption)));
        if (!s || !s->getActivePage()) {
            QTimer::singleShot(20, [step] { (*step)(); });
            return;
        }
        for (int i = 0; i < s->pageCount(); ++i) {
            s->SetActivePage(i);
            // Without this wait the grab could catch the previous page or a half-painted one, and
            // keep() fails an image with four colours or fewer.
            settle();
            // The page's caption completes the file name: prefix tvcards_sheet and a page
            // captioned Video give tvcards_sheet_Video.png.
            keep(s->widget(), prefix + "_" + s->getPage(i)->dialogTemplate().caption + ".png");
            ++*shots;
        }
        // Closing the sheet is what lets the caller's OnConfigure return, so it must come after
        // the last page.
        s->pressButton(IDCANCEL);
        *step = nullptr;
    };
    QTimer::singleShot(20, [step] { (*step)(); });
}

} // namespace

TEST(TVCardsScreens, PageAndSheet) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // Message boxes are answered from here instead of waiting for a user. The object is local, so
    // the source is reset at the end of the test before it goes away.
    conftest::Answers quiet;
    setAnswerSource(&quiet);
    // Settings and the device list are written before the application object is built, so the
    // program finds them from its start.
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
    appProfile().writeInt("Settings", "DoneWizard", 1);
    MediaDevice analog;
    analog.category = DeviceCategory::VideoCapture;
    analog.friendlyName = "Test Card";
    analog.virtualKind = "analog";
    // The copy keeps the video capture category; only the name and the virtual kind differ.
    MediaDevice pvr = analog;
    pvr.friendlyName = "Test PVR";
    pvr.virtualKind = "encoder";
    MediaDevice dvb;
    dvb.category = DeviceCategory::Tuner;
    dvb.friendlyName = "Test DVB-T";
    dvb.virtualKind = "digital";
    dvb.networks = kNetworkDvbT;
    makeFolders(parentPath(deviceListPath()));
    // The order here gives the rows used below: 0 Test Card, 1 Test PVR, 2 Test DVB-T. The last
    // argument keeps the machine's own devices out, so the rows are the same everywhere.
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {analog, pvr, dvb}, false));
    // The recording service lends the page the card's control: the Properties page lists
    // the running graph's filters.
    Process reg;
    ASSERT_TRUE(reg.start(std::string(NDX_STAGE_DIR) + "/Components/ZTVRec", {"-regserver"}));
    ASSERT_TRUE(reg.wait(30000));
    AddFilter("Moonlight NetSource", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B31}");
    AddFilter("Moonlight NetRender", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B32}");

    CTavrenicApp app;
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    // The same id, 1020, serves as the button to click and as the key under which the dialog hands
    // out the page.
    dlg.send(WM_COMMAND, makeWParam(1020, BN_CLICKED), 0);
    auto* page = static_cast<CTVSettings*>(dlg.Page(1020));
    ASSERT_TRUE(page && page->List());
    // The client is appended after the three devices and so becomes row 3, captioned Client 1.
    page->OnAddClient();
    page->List()->SelectItem(1, true);
    settle();
    keep(dlg.widget(), "tvcards_page.png");

    int shots = 0;
    page->List()->SelectItem(0, true);
    // Armed before OnConfigure, which does not return until the sheet is closed; the timer then
    // fires while the sheet is up.
    ShootSheet("Test Card Settings", "tvcards_sheet", &shots);
    page->OnConfigure();
    page->List()->SelectItem(3, true);
    ShootSheet("Client 1 Settings", "tvcards_client_sheet", &shots);
    page->OnConfigure();
    // Seven pages for the card and five for the client make 12, so a sheet that never opened or
    // lost a page shows up here.
    EXPECT_EQ(shots, 12);  // Channels, Video, Audio, Recording, Timeshifting, Server, Properties; the four and Client
    dlg.destroy();
    // The service is a process of its own and may still be running. The test asks it to quit and
    // waits up to 30 seconds for its window to go, so that it does not linger into the next test.
    if (WindowHandle h = findWindow("", "ZTVRec")) {
        postMessage(h, 0x4A0, 0, 0);  // the service's quit message
        runUntil([] { return findWindow("", "ZTVRec") == 0; }, LoopOptions{{}, 30000, 20});
    }
    setAnswerSource(nullptr);
}

// The Lineup dialog with guide channels, line-up rows and a cell editor open, and each of the
// channel changer dialogs (the Girder form of the commands dialog too).
TEST(TVCardsScreens, LineupAndChangerDialogs) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    conftest::Answers quiet;
    setAnswerSource(&quiet);
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
    std::string text = "<channels>\r\n";
    // Twelve channels: i = 3 gives id I103, name Channel 3 and number 3.
    for (int i = 1; i <= 12; ++i)
        text += "\t<channel id=\"I" + std::to_string(100 + i) + "\" name=\"Channel " + std::to_string(i) +
                "\" othername=\"\" affiliate=\"\" fccnum=\"0\" number=\"" + std::to_string(i) + "\" minornumber=\"0\" />\r\n";
    text += "</channels>\r\n";
    makeFolders(parentPath(GuideChannelsPath()));
    ASSERT_TRUE(writeFileAtomic(GuideChannelsPath(), text));
    // The dialogs below get pointers or references to record and profile, so both are declared
    // outside their blocks and outlive them.
    CTunerSettings record;
    record.m_sDeviceName = "Screen Card";
    CTuneProfile profile;
    profile.m_sName = "Evening";
    {
        CTuneDef d(kNoWindow, 0);
        d.m_bNew = true;
        d.m_pSettings = &record;
        d.m_pProfile = &profile;
        // Modeless, so the test goes on while the dialog is up and can drive and shoot it.
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        d.GuideList()->SelectItem(3, true);
        // Fills the line-up from the guide channels; without it there would be no row 2 to edit.
        d.OnAddAllEpg();
        CChannelDef& list = *d.LineupList();
        list.SelectItem(2, true);
        // Row and column name the cell, so they are set before BeginEdit opens the editor on it.
        list.m_nEditRow = 2;
        list.m_nEditCol = CChannelDef::colName;
        list.BeginEdit(true);
        settle();
        keep(d.widget(), "lineup_dialog.png");
        // The editor is closed before the dialog that holds it is destroyed.
        list.EndEdit(false);
        d.destroy();
    }
    // The same four commands are shown in both forms, so the two pictures differ only by the flag.
    for (bool girder : {false, true}) {
        CIRTRans d;
        d.m_arCommands = {"C:\\Box\\change.exe [c]", "up", "down", "last"};
        d.m_bGirder = girder;
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), girder ? "changer_girder.png" : "changer_program.png");
        d.destroy();
    }
    {
        CIRSettings d(&record, profile);
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "changer_irtuner.png");
        d.destroy();
    }
    {
        CUSBUirtSettings d(profile);
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "changer_usbuirt.png");
        d.destroy();
    }
    {
        CDTPort d;
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "changer_serial.png");
        d.destroy();
    }
    setAnswerSource(nullptr);
}

// The filter chooser, the two compressor choosers and the Windows Media profile chooser.
TEST(TVCardsScreens, Choosers) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    conftest::Answers quiet;
    setAnswerSource(&quiet);
    AddFilter("Sharpen Post Filter", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B41}");
    {
        CFiltersDlg d("Audio Decoder Filter");
        // Only the first candidate is in the catalogue through this test; the second is just a
        // name in the list. The choice in m_sFilter matches the first.
        d.m_arFilters = {"Sharpen Post Filter", "Other Candidate"};
        d.m_sFilter = "Sharpen Post Filter";
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "chooser_filters.png");
        d.destroy();
    }
    {
        CVideoCodecs d;
        d.m_sName = "Microsoft MPEG-2 Video Encoder";
        d.m_nQuality = 7;
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "chooser_video_compression.png");
        d.destroy();
    }
    {
        CAudioCodecs d;
        // The audio chooser is given a graph builder, here over a new graph with nothing added to
        // it.
        d.m_pBuilder = makeGraphBuilderDispatch(FilterGraph::create());
        d.m_sName = "Microsoft MPEG-2 Audio Encoder";
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "chooser_audio_compression.png");
        d.destroy();
    }
    {
        CWMProfile d;
        d.FromSetting("");
        ASSERT_TRUE(d.createModeless(kNoWindow));
        d.show(SW_SHOW);
        settle();
        keep(d.widget(), "chooser_wm_profile.png");
        d.destroy();
    }
    // The catalogue is shared by the whole process, so the entry is taken out by its clsid to keep
    // it from later tests.
    FilterMapper::unregisterFilter(*Guid::parse("{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B41}"));
    setAnswerSource(nullptr);
}
