// Two shells on loopback over the TV link, each with its own home, recording service and
// virtual DVB-T tuner, sharing the suite clock: this process is the server shell; it starts
// this same program again as the client shell (TVLinkClient, which runs only then). The
// client's connect is answered with the server's information, channel and devices in that
// order; the client's picture is the one the server's tuner gives; its channel up tunes the
// server (whose picture changes with it) and the client shows the server's channel; its
// booking lands in the server's schedule file and every client hears the new schedule; the
// server's service records it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/tvcon.h"
#include "ndx_clockdriver.h"
#include "ndx_probe.h"
#include "ndx_udp.h"
#include "recorder_stage.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "tv/Lineups.h"
#include "tv/TvPaths.h"
#include "tvview_fixture.h"

namespace tvlink_test {

const std::string kTunerTables = NDX_TVCTRL_TEST_DATA;

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    plat::runUntil(done, o);
    return done();
}

// The network stream's render and source filters, registered in this shell's home the way
// the installer registers them.
plat::HResult NetStreamExport(const char* name) {
    void* lib = ::dlopen(NETSTREAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    const plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

// Both shells: the virtual DVB-T tuner with "News One" (D1) and "Films Two" (D2) tuned, a
// line-up "Test" of the two, the tuner's settings with extra elements.
class LinkShell : public LiveTVView {
protected:
    static plat::MediaDevice Tuner() {
        return tvsetup::DigitalTuner("Test DVB-T", "DVB-T", kTunerTables + "/dvb-t-two-multiplexes.conf");
    }
    void Stage(const std::string& extra) {
        ASSERT_TRUE(tvsetup::WriteTunerSettings(SettingsFile(), 1, "D1", "<UseVMR>0</UseVMR>" + extra));
        ASSERT_TRUE(plat::writeFileAtomic(
            TunedChannelsPath(device_, 0),
            "<Channels><Channel number=\"1\" name=\"News One\" id=\"D1\" freq=\"474000\" band=\"8\" netid=\"9018\" "
            "transid=\"4100\" serviceid=\"4164\"/><Channel number=\"2\" name=\"Films Two\" id=\"D2\" freq=\"474000\" "
            "band=\"8\" netid=\"9018\" transid=\"4100\" serviceid=\"4165\"/></Channels>"));
        CLineupArray lineups(1);
        lineups[0].m_sName = "Test";
        for (int n : {1, 2}) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = n;
            c->m_Channel.m_nEntry = n;
            c->m_Channel.m_sId = "D" + std::to_string(n);
            c->m_Channel.m_sDigitalId = c->m_Channel.m_sId;
            c->m_Channel.m_sDesc = n == 1 ? "News One" : "Films Two";
            c->m_Channel.m_nDigitalNumber = 4100;
            c->m_Channel.m_nSubChannel = 4163 + n;
            c->m_Channel.m_nVideoCap = 0;
            lineups[0].m_pChannels->push_back(std::move(c));
        }
        ASSERT_TRUE(SaveLineups(device_, lineups));
        f_.m_sCurLineup = "Test";
        f_.m_arTunerOrder.fill(-1);
        f_.m_arTunerOrder[0] = 0;
    }
    // The view shows the virtual tuner's picture of a service: the client's is the server's.
    ::testing::AssertionResult Shows(CTVView& tv, tvsetup::Pattern p) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        if (watch.WaitUntil([&](const plat::Image& shot, const plat::Rect& r) { return tvsetup::ShowsPattern(shot, r, p); },
                            60000))
            return ::testing::AssertionSuccess();
        char last[16];
        std::snprintf(last, sizeof last, "%06X", watch.Last());
        return ::testing::AssertionFailure() << (p == tvsetup::Pattern::Bars ? "bars" : "ball") << " not shown ("
                                             << watch.Looks() << " frames looked at, the last " << last << ")";
    }
    // The guide: on D1 what airs before S, a minute's clip at S, what follows; on D2 a film.
    void Guide(GuideTime S) {
        f_.m_arGuideChannels.clear();
        using P = std::tuple<const char*, GuideTime, GuideTime>;
        for (const auto& [id, progs] :
             {std::pair<const char*, std::vector<P>>{"D1", {P{"Before", S - 600, S}, P{"Clip", S, S + 60},
                                                           P{"After", S + 60, S + 1800}}},
              {"D2", {P{"Film", S - 600, S + 1800}}}}) {
            auto g = std::make_unique<CChannelTrans>();
            g->m_Channel.m_sId = id;
            g->m_Channel.m_sDesc = std::string("Guide ") + id;
            for (const auto& [title, a, b] : progs) {
                auto p = std::make_unique<CProgData>();
                p->m_sProgName = title;
                p->m_start = a;
                p->m_end = b;
                g->m_arProgs.push_back(std::move(p));
            }
            f_.m_arGuideChannels.push_back(std::move(g));
        }
    }
};

// --- the client shell (runs only as the server's child) --------------------------------------

const char* ClientPort() { return std::getenv("NDX_TVLINK_PORT"); }

class TVLinkClient : public LinkShell {
protected:
    static void SetUpTestSuite() {
        if (!ClientPort()) return;
        StartSuite({Tuner()});
        ASSERT_EQ(NetStreamExport("DllRegisterServer"), plat::S_OK);
    }
    static void TearDownTestSuite() {
        if (!ClientPort()) return;
        EXPECT_EQ(NetStreamExport("DllUnregisterServer"), plat::S_OK);
        LiveTVView::TearDownTestSuite();
    }
    void SetUp() override {
        if (!ClientPort()) GTEST_SKIP() << "runs as the client shell of TVLinkServer only";
        LiveTVView::SetUp();
    }
    void TearDown() override {
        if (ClientPort()) LiveTVView::TearDown();
    }
};

TEST_F(TVLinkClient, ConnectsTunesAndBooks) {
    const GuideTime S = std::atoll(std::getenv("NDX_TVLINK_START"));
    plat::appProfile().writeInt("Settings", "TVLinkPort", std::atoi(ClientPort()));
    // The server's picture arrives on the loopback port it sends to.
    Stage("<StartInClientMode>1</StartInClientMode><ServerIPName>127.0.0.1</ServerIPName>"
          "<ServerUDPGrp>127.0.0.1</ServerUDPGrp><ServerUDPPort>" +
          std::string(std::getenv("NDX_TVLINK_STREAM")) + "</ServerUDPPort>");
    Guide(S);
    f_.answer = 0;  // a server not found is not asked for again
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_bClientMode);
    ASSERT_TRUE(tv.LinkConnected());
    CTVCon& link = tv.Link();
    // The connect request's answers, in order.
    ASSERT_TRUE(PumpUntil([&] { return link.m_arReceived.size() >= 3; }));
    EXPECT_EQ(std::vector<int32_t>(link.m_arReceived.begin(), link.m_arReceived.begin() + 3),
              (std::vector<int32_t>{121, 104, 114}));
    // The server's device replaced the client's own list.
    ASSERT_EQ(f_.m_capDevices.GetCount(), 1);
    EXPECT_EQ(tv.m_nCurChannel, 1);
    EXPECT_EQ(tv.m_curProg.m_Channel.m_sId, "D1");
    // The client's picture: its own control, in network-client mode, paints in the view what
    // the server shows, News One's colour bars.
    EXPECT_TRUE(Painted(tv));
    EXPECT_TRUE(Shows(tv, tvsetup::Pattern::Bars));

    // Channel up goes to the server; its answer is what the client shows.
    const size_t before = link.m_arReceived.size();
    tv.ChannelUp();
    ASSERT_TRUE(PumpUntil([&] { return link.m_arReceived.size() > before && tv.m_nCurChannel == 2; }))
        << "shown " << tv.m_nCurChannel;
    EXPECT_EQ(link.m_arReceived.back(), 104);
    EXPECT_EQ(tv.m_curProg.m_Channel.m_sId, "D2");
    EXPECT_EQ(tv.m_curProg.m_Prog.m_sProgName, "Film");
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nDefaultChannel, 2);
    // The client's live view as it shows now, kept for review.
    {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        ASSERT_TRUE(watch.WaitUntil([](const plat::Image& shot, const plat::Rect&) { return !shot.isNull(); }, 30000));
        plat::makeFolders(NDX_TVLINK_SHOTS);
        EXPECT_TRUE(watch.Shot().save(std::string(NDX_TVLINK_SHOTS) + "/client_live_view.png"));
    }

    // A second client that never asks for schedules.
    CTVCon other(nullptr);
    ASSERT_TRUE(other.ConnectToServer("127.0.0.1", 0));
    ASSERT_TRUE(PumpUntil([&] { return other.m_arReceived.size() >= 3; }));

    // The manual booking of the clip at S on D1 with the server's first tuner.
    EXPECT_TRUE(tv.SendBooking(0, "D1", S));
    ASSERT_TRUE(PumpUntil([&] {
        return !link.m_arReceived.empty() && link.m_arReceived.back() == 115 && !other.m_arReceived.empty() &&
               other.m_arReceived.back() == 115;
    }));
    // The client's list is the server's now.
    ASSERT_EQ(f_.m_arTunerSchedules[0].size(), 1u);
    const CRecItem& booked = f_.m_arTunerSchedules[0][0];
    EXPECT_EQ(booked.m_sChannelID, "D1");
    EXPECT_EQ(booked.m_start, S);
    EXPECT_EQ(booked.m_end, S + 60);
    EXPECT_EQ(booked.m_sProgName, "Clip");
    // The client's own schedule file is not written: the bookings are the server's.
    std::vector<CRecItem> own;
    CScheduleFiles(plat::joinPath(f_.m_sDataFolder, "Guide")).LoadSchedules(own);
    EXPECT_TRUE(own.empty());
    f_.StopLiveTV();
}

// --- the server shell ------------------------------------------------------------------------

class TVLinkServer : public LinkShell {
protected:
    static void SetUpTestSuite() {
        if (ClientPort()) return;
        StartSuite({Tuner()});
        ASSERT_EQ(NetStreamExport("DllRegisterServer"), plat::S_OK);
    }
    static void TearDownTestSuite() {
        if (ClientPort()) return;
        EXPECT_EQ(NetStreamExport("DllUnregisterServer"), plat::S_OK);
        LiveTVView::TearDownTestSuite();
    }
    void SetUp() override {
        if (ClientPort()) GTEST_SKIP() << "the client shell runs only its own case";
        start_ = (plat::now() / 60 + 3) * 60;
        // Four minutes before the booked clip: the server's start takes under a minute of the
        // clock (two on a busy machine), the client's work in real time some seconds of it.
        ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::dataFolder(), "link.clock"), (start_ - 240) * 1000));
        LiveTVView::SetUp();
    }
    void TearDown() override {
        if (!ClientPort()) LiveTVView::TearDown();
    }
    GuideTime start_ = 0;
};

TEST_F(TVLinkServer, ClientConnectsTunesBooksAndTheServerRecords) {
    const GuideTime S = start_;
    const std::string recorded = plat::joinPath(plat::dataFolder(), "Recorded");
    ASSERT_TRUE(plat::makeFolders(recorded));
    // Any free port for the link.
    plat::appProfile().writeInt("Settings", "TVLinkPort", 0);
    // The picture goes to a free loopback UDP port, the client's stream address.
    const int stream = ndx::test::FreeUdpPort();
    ASSERT_GT(stream, 0);
    Stage("<StartInServerMode>1</StartInServerMode><NETUDPGrp>127.0.0.1</NETUDPGrp><NETUDPPort>" +
          std::to_string(stream) + "</NETUDPPort><RecordedPath>" + recorded +
          "</RecordedPath><RecLeadIn>0</RecLeadIn><RecLeadOut>0</RecLeadOut>");
    CScheduleFiles files(plat::joinPath(f_.m_sDataFolder, "Guide"));
    plat::makeFolders(plat::joinPath(f_.m_sDataFolder, "Guide"));
    std::vector<CRecItem> empty;
    ASSERT_TRUE(files.SaveSchedules(empty).ok());

    // The server's live TV starts on a clock ten times faster than real time (its tuning
    // and the first pictures wait on the clock; the tuner's paced stream keeps the picture
    // whole); the clock runs in real time while the client works (the server's tuner, and
    // with it the client's picture, moves only with it), up to a hold before the clip.
    ndx::test::ClockDriver drive(1, 200);
    drive.runTo((S - 15) * 1000, 10);
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    drive.runTo((S - 15) * 1000, 1);
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(tv.m_bServerMode);
    ASSERT_TRUE(tv.m_pLink && tv.m_pLink->IsListening());
    Guide(S);
    const int port = tv.m_pLink->ListenPort();

    // The client shell: this program again, in a home of its own, on the same clock.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    plat::Process client;
    plat::ProcessOptions o;
    o.env = {"NDX_TVLINK_PORT=" + std::to_string(port), "NDX_TVLINK_START=" + std::to_string(S),
             "NDX_TVLINK_STREAM=" + std::to_string(stream)};
    ASSERT_TRUE(client.start(self, {"--gtest_filter=TVLinkClient.*"}, o));
    // The server serves while the client works.
    EXPECT_TRUE(PumpUntil([&] { return !client.running(); }, 300000));
    if (client.running()) client.terminate(5000);
    EXPECT_EQ(client.exitCode(), 0) << "the client shell's checks (its output above)";

    // The client's channel up tuned the server.
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 2);
    // Its booking is the server's, in the schedule file and pending in the service.
    std::vector<CRecItem> list;
    files.LoadSchedules(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_sChannelID, "D1");
    EXPECT_EQ(list[0].m_start, S);
    EXPECT_EQ(list[0].m_end, S + 60);
    EXPECT_EQ(list[0].m_nCapIndex, 0);

    // The server's own view shows what the client was sent (the clock still moving in real
    // time, so the picture does too).
    EXPECT_TRUE(Shows(tv, tvsetup::Pattern::Ball));
    // The clock runs past the end: the service's recording is a transport stream with pictures.
    // Up to the recording's preparation nothing is asked of the shells, so the clock goes as
    // fast as the tuner's paced stream lets it (the pace keeps the stream whole at any rate).
    drive.runTo((S - 10) * 1000, 60);
    ASSERT_TRUE(PumpUntil([&] { return plat::clockMilliseconds() >= (S - 10) * 1000; }, 240000));
    ASSERT_TRUE(ndx::test::RunPastRecording(drive, recorded, S, S + 60));
    EXPECT_TRUE(ndx::test::RecordedAsStream(recorded, 120000));
    f_.StopLiveTV();
}

}  // namespace tvlink_test
