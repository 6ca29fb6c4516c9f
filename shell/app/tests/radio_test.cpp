// Internet radio through the frame on the shipped default design: a ShoutCast station from
// a real Icecast server played by StationSeek on a virtual output, shown in the now-playing
// window in radio mode until it is stopped; an MSN station's play list resolved and played
// by the recording music player.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "archive/archive.h"
#include "icecast_peer.h"
#include "media/musicprovider.h"
#include "media/radioprovider.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/hresult.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "shipped_frame.h"
#include "skin/srchkeyboard.h"
#include "stationseek_fixture.h"
#include "testplayers/use.h"

namespace {

plat::HResult CallReaderExport(const char* name) {
    void* lib = ::dlopen(SHOUTCAST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    const plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

// The loop runs until done holds (at most seconds); false when it never did.
bool RunUntil(const std::function<bool()>& done, int seconds = 60) {
    plat::LoopOptions o;
    o.timeoutMs = seconds * 1000;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

std::string Stations(const std::string& name, const std::string& url, const char* source) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stations>\r\n\t<station name=\"" + name +
           "\" title=\"\" url=\"" + url + "\" source=\"" + source + "\" bitrate=\"128\" />\r\n</stations>\r\n";
}

struct RadioFrame {
    bool ui = ndx::test::ensureUi();
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    bool open = false;

    RadioFrame() {
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 1024, 768};
        open = frame_test::OpenShippedFrame(frame, app.m_rcFrame, "radio");
    }
    ~RadioFrame() {
        if (frame.m_pMusicView) frame.m_pMusicView->DestroyWindow();
        frame.m_pCurProvider = nullptr;
        frame.m_pRadioProvider.reset();
        frame.m_pMusicView.reset();
        frame.m_musicPlayer = nullptr;
        frame_test::DestroyFrameWindows(frame);
    }
    CRadioProvider* Radio() { return dynamic_cast<CRadioProvider*>(frame.m_pRadioProvider.get()); }
    void WriteStations(const std::string& text) {
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(frame.m_sDataFolder, "ZidOraza.xml"), text));
    }
    // AudioDevDefs.dat with enabled outputs (device name, display name).
    void WriteOutputs(const std::vector<std::pair<std::string, std::string>>& outputs) {
        std::string out;
        ndx::CArchiveWriter ar(out);
        ar << static_cast<int32_t>(outputs.size());
        for (const auto& [device, display] : outputs) {
            ar.WriteString(device);
            ar.WriteString(display);
            ar << uint8_t(1);
        }
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(frame.m_sDataFolder, "AudioDevDefs.dat"), out));
    }
};

}  // namespace

// The station on the second output: the now-playing window shows the buffer's fill, then the
// time played and the station's stream title, until the stop closes it and ends the stream.
TEST(RadioPlay, IcecastStationOnAVirtualOutput) {
    RadioFrame w;
    ASSERT_TRUE(w.open);
    ASSERT_EQ(CallReaderExport("DllRegisterServer"), plat::S_OK);
    icy_test::IcecastOptions o;
    o.tones = {{"Tone A440", 440}};
    o.seconds = 40;
    o.burstBytes = 0;  // the buffer fills as the station plays
    icy_test::IcecastPeer peer(o);
    ASSERT_TRUE(peer.up()) << peer.why();
    const std::string zone1 = icy_test::icecast_peer::testPath("zone1.wav");
    const std::string zone2 = icy_test::icecast_peer::testPath("zone2.wav");
    std::vector<plat::MediaDevice> devices;
    for (const auto& [name, file] : {std::pair{"Zone 1", zone1}, std::pair{"Zone 2", zone2}}) {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::AudioRenderer;
        d.friendlyName = name;
        d.virtualKind = "null";
        d.virtualOptions = {{"file", file}};
        devices.push_back(d);
    }
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), devices, false));
    w.WriteOutputs({{"Zone 1", "Kitchen"}, {"Zone 2", "Garden"}});
    w.WriteStations(Stations("Loopback FM", peer.url(), "shoutcast"));

    w.frame.InitRadioView();
    CRadioProvider* radio = w.Radio();
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->GetDataCount(-1), 1);
    radio->SelectDevice(1);
    EXPECT_FALSE(radio->OnCommand("_radio_play_", 0));
    CMusicView* view = w.frame.m_pMusicView.get();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->HasWindow());
    EXPECT_TRUE(view->m_bRadio);
    EXPECT_EQ(view->m_nDevice, 1);
    EXPECT_TRUE(radio->m_bPlaying);
    EXPECT_EQ(radio->PlayingURL(), peer.url());
    EXPECT_EQ(radio->GetItemState(0), 2);
    EXPECT_EQ(view->m_rStation.m_sName, "Loopback FM");

    // The fill in per cent while the buffer fills, then the time.
    std::vector<std::string> shown;
    ASSERT_TRUE(RunUntil([&] {
        view->RefreshInfo();
        if (shown.empty() || shown.back() != view->m_rStation.m_sPosition) shown.push_back(view->m_rStation.m_sPosition);
        return view->m_rStation.m_sPosition.size() == 8 && view->m_rStation.m_sPosition[2] == ':';
    })) << plat::join(shown, " ");
    ASSERT_GE(shown.size(), 2u) << plat::join(shown, " ");
    EXPECT_EQ(shown.front().back(), '%') << plat::join(shown, " ");
    EXPECT_TRUE(RunUntil([&] {
        view->RefreshInfo();
        return view->m_rStation.m_nPosition >= 1;
    })) << view->m_rStation.m_sPosition;
    EXPECT_TRUE(RunUntil([&] { return view->m_rStation.FormatText("[%title%]", 0) == "Peer Test - Tone A440"; }));
    EXPECT_EQ(view->m_rStation.FormatText("[%artistonly%]|[%titleonly%]", 0), "Peer Test|Tone A440");
    EXPECT_EQ(view->m_rStation.m_sTotal, "");
    // The window paints the design's radio panel with its play and stop buttons (sized here:
    // the radio views of the default design have no TV area for it).
    view->setWindowPos(plat::HWND_TOP, 100, 100, 640, 360, plat::SWP_NOACTIVATE);
    view->OnPaint();
    EXPECT_TRUE(view->m_bPanelPainted);
    EXPECT_EQ(view->m_aButtonCmds, (std::vector<std::string>{"_play_", "_stop_"}));
    // The sound reaches the chosen output only.
    EXPECT_TRUE(RunUntil([&] { return plat::fileSize(zone2) > 44 + 44100 * 4; }));
    EXPECT_LE(plat::fileSize(zone1), 44);

    // Stop: the window goes, the stream ends.
    EXPECT_FALSE(radio->OnCommand("_radio_stop_", 0));
    EXPECT_FALSE(radio->m_bPlaying);
    EXPECT_FALSE(view->HasWindow());
    EXPECT_EQ(radio->PlayingURL(), "");
    EXPECT_EQ(radio->GetItemState(0), 0);
    EXPECT_EQ(radio->GetBufferState(), 0);
    EXPECT_TRUE(RunUntil([&] { return peer.listeners() == 0; }, 30)) << peer.listeners();
    w.frame.m_pRadioProvider.reset();
    EXPECT_EQ(CallReaderExport("DllUnregisterServer"), plat::S_OK);
}

// An MSN station: its ".pls" list's "File1=" entry goes to the music player's PlayURL on the
// current output; the music library gives way and the player kind is put back; the stop
// reaches the player.
TEST(RadioPlay, MsnStationPlaysItsPlayListThroughTheMusicPlayer) {
    RadioFrame w;
    ASSERT_TRUE(w.open);
    stationseek::FakeServer server;
    ASSERT_TRUE(server.ok());
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(player);
    w.frame.m_musicPlayer = player;
    w.frame.m_pMusicProvider = std::make_unique<CMusicDataProvider>();
    plat::appProfile().writeInt("Music", "PlayerType", 0);
    w.WriteStations(Stations("Talk &amp; News", server.base() + "/pl/station-4321.pls", "msn"));
    w.frame.InitRadioView();
    CRadioProvider* radio = w.Radio();
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->GetDataCount(-1), 1);
    radio->PlayCurrent();
    EXPECT_EQ(w.frame.m_pMusicProvider, nullptr);
    EXPECT_EQ(plat::appProfile().getInt("Music", "PlayerType", -1), 0);
    const std::string calls = testplayers::TypedCalls(player);
    EXPECT_NE(calls.find("30 1 VT_I4:0,VT_BSTR:http://127.0.0.1:4321/stream.mp3\n"), std::string::npos) << calls;
    ASSERT_NE(w.frame.m_pMusicView, nullptr);
    EXPECT_TRUE(w.frame.m_pMusicView->m_bRadio);
    EXPECT_EQ(w.frame.m_pMusicView->m_sCurStation, "Talk & News");
    EXPECT_TRUE(radio->PlaysMSN());
    // The playing MSN station's title is its name.
    EXPECT_EQ(radio->m_aSavedView[0]->FormatText("[%title%]", 0), "Talk & News");
    // The stop goes through the player.
    radio->StopPlaying();
    EXPECT_NE(testplayers::TypedCalls(player).find("9 1 VT_I4:0\n"), std::string::npos);
    EXPECT_FALSE(w.frame.m_pMusicView->HasWindow());
    EXPECT_FALSE(radio->m_bPlaying);
}

// A directory search typed in the saved list opens the result list with the rows; the page
// variables follow; a result saved there shows in the saved list again.
TEST(RadioViews, SearchFromTheSavedListOpensTheResults) {
    RadioFrame w;
    ASSERT_TRUE(w.open);
    stationseek::FakeServer server;
    ASSERT_TRUE(server.ok());
    plat::appProfile().writeString("Settings", "WebServiceBase", server.base());
    w.WriteStations(Stations("Kept", "http://127.0.0.1:1/kept", "shoutcast"));
    w.frame.InitRadioView();
    CRadioProvider* radio = w.Radio();
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(w.frame.m_nViewId, 29);
    EXPECT_TRUE(radio->OnCommand("_radio_search_", 0));
    ASSERT_TRUE(radio->m_pKeyboard);
    EXPECT_TRUE(radio->m_pKeyboard->exists());
    radio->OnSearch("blues", 0);
    EXPECT_EQ(w.frame.m_nViewId, 30);
    EXPECT_FALSE(radio->m_bSavedList);
    ASSERT_EQ(radio->GetDataCount(-1), 2);
    EXPECT_EQ(radio->FormatText("[%curpage%]/[%numpages%]", nullptr), "1/7");
    EXPECT_EQ(radio->m_aFoundView[0]->FormatText("{Page [%curpage%] of [%numpages%]}", 0), "Page 1 of 7");
    ASSERT_TRUE(w.frame.m_pViewList);
    w.frame.m_pViewList->m_nCurIndex = 1;
    radio->OnCommand("_radio_add_", 0);
    EXPECT_EQ(radio->GetItemState(1), 1);
    w.frame.InitRadioView();
    EXPECT_EQ(w.frame.m_nViewId, 29);
    EXPECT_EQ(radio->GetDataCount(-1), 2);
}
