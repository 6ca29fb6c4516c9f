// The digital graph on the virtual tuners: scanning DVB-T frequencies and ATSC
// channels, sub-channel stepping with the picture, a new tune while a table read runs, and
// tuning between services of two multiplexes with the picture running.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "digital_fixture.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/ui/loop.h"

namespace {

using plat::Ref;

const std::string kDvbTable = std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf";
const std::string kAtscTable = std::string(NDX_TEST_DATA) + "/atsc-virtual.conf";
const std::string kAtscEdgeTable = std::string(NDX_TEST_DATA) + "/atsc-edge-channels.conf";

class DigitalLive : public ::testing::Test {
protected:
    // A control whose selected device is the virtual tuner, with the digital graph built
    // between a video renderer and a null audio output, and running.
    void Build(const std::string& table, const char* networks, const char* name) {
        ASSERT_NO_FATAL_FAILURE(tvtest::PrepareDigitalControl(ctrl, table, networks, name));
        CTVCont& tv = Ctl();
        tv.m_BDAGraph.BuildGraph(&tv, false);
        ASSERT_TRUE(tv.m_BDAGraph.m_bGraphBuilt);
        ASSERT_TRUE(tv.m_BDAGraph.m_pSections);
        ASSERT_TRUE(tv.m_BDAGraph.m_pTIF);
        ASSERT_GE(tv.m_BDAGraph.m_nVideoPin, 0);
        ASSERT_GE(tv.m_BDAGraph.m_nSECPin, 0);
        ASSERT_GE(tv.m_BDAGraph.m_nTIFPin, 0);
        ASSERT_GE(tv.m_pGraph->run(), 0);
    }
    void TearDown() override {
        if (ctrl && Ctl().m_pGraph) {
            Ctl().m_pGraph->stop();
            Ctl().m_BDAGraph.Reset(Ctl().m_pGraph.get());
        }
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    // Waits until the graph has finished starting.
    bool Running() {
        plat::FilterState st = plat::FilterState::Stopped;
        return Ctl().m_pGraph->getState(60000, &st) == plat::S_OK && st == plat::FilterState::Running;
    }
    CZTVCtrl& Z() { return *static_cast<CZTVCtrl*>(ctrl.get()); }

    // The renderer's picture once one has arrived that differs from `other`.
    std::vector<uint8_t> Picture(const std::vector<uint8_t>& other = {}) {
        auto* video = dynamic_cast<plat::BasicVideo*>(Ctl().m_pVideoFilter.get());
        std::vector<uint8_t> image;
        if (!video) return image;
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        plat::runUntil(
            [&] {
                int32_t size = 0;
                if (plat::failed(video->getCurrentImage(&size, nullptr)) || size <= 0) return false;
                image.assign(size_t(size), 0);
                if (plat::failed(video->getCurrentImage(&size, image.data()))) return false;
                return other.empty() || image != other;
            },
            o);
        return image;
    }

    // Frames keep reaching the renderer from now on.
    bool PictureRuns(uint64_t frames = 10) {
        CBDAGraph& g = Ctl().m_BDAGraph;
        g.ResetVideoSamples();
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        return plat::runUntil([&] { return g.VideoSamples() >= frames; }, o) == plat::LoopResult::Done;
    }

    plat::DispatchRef ctrl;
};

struct Scanned {
    std::string name;
    int32_t minor = 0;   // (ONID << 16) + SID
    int32_t tsid = 0;
};

TEST_F(DigitalLive, DvbScanReportsTheServicesOfEachFrequency) {
    ASSERT_NO_FATAL_FAILURE(Build(kDvbTable, "DVB-T", "Test DVB-T"));
    CTVCont& tv = Ctl();
    struct Want {
        int32_t frequency;
        int32_t band;
        std::vector<std::tuple<std::string, std::string, int32_t, int32_t, int32_t>> services;  // name, provider, sid, tsid, pmt
    };
    const Want wants[] = {
        {474000, 8, {{"News One", "Channel Group", 4164, 4100, 0x120}, {"Films Two", "Channel Group", 4165, 4100, 0x130}}},
        {522000, 7, {{"Sport Three", "Other Group", 4301, 4200, 0x140}, {"Music Four", "Other Group", 4302, 4200, 0x150}}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.frequency);
        int32_t signal = 0, onid = -1, sid = -1, tsid = -1, polar = 0, orbital = 0;
        std::string net;
        ASSERT_EQ(Z().TuneDigitalDVB(w.frequency, w.band, 0, 0, 0, 0, &signal, &onid, &sid, &tsid, &polar, &orbital, &net),
                  plat::S_OK);
        EXPECT_GT(signal, 0);
        int32_t major = 0, minor = 0, count = 0;
        std::string name;
        ASSERT_EQ(Z().GetTuneDigitalInfo(&major, &minor, &count, &name), plat::S_OK);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(major, w.frequency);
        for (int32_t n = 1; n <= 2; ++n) {
            const auto& [wantName, provider, wantSid, wantTsid, pmt] = w.services[size_t(n - 1)];
            minor = n;
            name.clear();
            ASSERT_EQ(Z().GetTuneDigitalInfo(&major, &minor, &count, &name), plat::S_OK);
            EXPECT_EQ(name, wantName);
            EXPECT_EQ(minor, 9018 * 65536 + wantSid);
            EXPECT_EQ(count, wantTsid);
            // What the scanner stores besides: provider, frequency, bandwidth, PMT PID.
            const _CPsiChannel& c = *tv.m_BDAGraph.m_pReader->m_aChannels[size_t(n - 1)];
            EXPECT_EQ(c.sProvider, provider);
            EXPECT_EQ(c.nFrequency, w.frequency);
            EXPECT_EQ(c.nBandwidth, w.band);
            EXPECT_EQ(c.nONID, 9018);
            EXPECT_EQ(tv.m_BDAGraph.m_pReader->PmtPidOf(c.nProgram), pmt);
        }
    }

    // A frequency without a multiplex: no signal, nothing reported.
    int32_t signal = 5, onid = -1, sid = -1, tsid = -1, polar = 0, orbital = 0;
    std::string net;
    ASSERT_EQ(Z().TuneDigitalDVB(600000, 8, 0, 0, 0, 0, &signal, &onid, &sid, &tsid, &polar, &orbital, &net), plat::S_OK);
    EXPECT_EQ(signal, 0);
    int32_t major = 0, minor = 1, count = 0;
    std::string name;
    plat::HResult hr = Z().GetTuneDigitalInfo(&major, &minor, &count, &name);
    EXPECT_TRUE(hr == plat::S_FALSE || (major == 0 && minor == 0 && count == 0)) << hr;
    EXPECT_TRUE(name.empty());
}

// The scanner's tune of one physical channel, as it walks 1-99 on either input: a channel
// the space lacks, or one the tuner refuses, is no signal, never the multiplex tuned last;
// a carrier slow to lock is waited for.
TEST_F(DigitalLive, AtscScanTuneFindsOnlyChannelsOfTheSpace) {
    ASSERT_NO_FATAL_FAILURE(Build(kAtscEdgeTable, "ATSC", "Test ATSC"));
    Ctl().m_BDAGraph.Tune(69, -1, -1);
    ASSERT_TRUE(Running());
    struct Case {
        int32_t physical, input, signal, major;
    };
    const Case cases[] = {
        {69, 3, 1, 803},  // the antenna space's highest channel
        {70, 3, 0, -1},   // past it: not channel 69 again
        {1, 3, 0, -1},    // below it
        {14, 3, 0, -1},   // 473 MHz: nothing there
        {20, 3, 1, 509},  // locks half a second after the tune
        {14, 5, 1, 123},  // cable channel 14
        {1, 5, 0, -1},    // no such cable channel: the tuner refuses it
        {99, 5, 0, -1},
        {14, 7, 1, 123},  // not a space's code: the cable space stays
        {159, 5, 0, -1},  // past the cable space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.physical << " input " << c.input);
        int32_t signal = 0, input = c.input, sub = 0;
        std::string net;
        ASSERT_EQ(Z().TuneDigitalATSC(c.physical, &signal, &input, &sub, &net), plat::S_OK);
        EXPECT_EQ(signal, c.signal);
        EXPECT_EQ(input, c.major);
        int32_t major = 0, minor = 1, count = 0;
        std::string name;
        const plat::HResult hr = Z().GetTuneDigitalInfo(&major, &minor, &count, &name);
        if (c.signal == 0) {
            EXPECT_EQ(sub, 0);
            EXPECT_TRUE(hr == plat::S_FALSE || (major == 0 && count == 0)) << hr;
        } else {
            EXPECT_GE(sub, 1);
            ASSERT_EQ(hr, plat::S_OK);
            EXPECT_EQ(major, c.major);
            EXPECT_GE(count, 1);
        }
    }
}

TEST_F(DigitalLive, AtscChannelTableAndSubChannelsWithThePicture) {
    ASSERT_NO_FATAL_FAILURE(Build(kAtscTable, "ATSC", "Test ATSC"));
    // The scanner works on a running graph: the first picture of the channel lets the
    // graph finish starting.
    Ctl().m_BDAGraph.Tune(14, -1, -1);
    ASSERT_TRUE(Running());
    int32_t signal = 0, type = 0, sub = 0;
    std::string net;
    ASSERT_EQ(Z().TuneDigitalATSC(14, &signal, &type, &sub, &net), plat::S_OK);
    ASSERT_EQ(signal, 1);
    EXPECT_EQ(type, 473);  // the major channel of the virtual multiplex
    EXPECT_EQ(sub, 2);
    const char* names[] = {"KNDX-HD", "KNDX-SD"};
    for (int32_t n = 1; n <= 2; ++n) {
        int32_t major = 0, minor = n, count = 0;
        std::string name;
        ASSERT_EQ(Z().GetTuneDigitalInfo(&major, &minor, &count, &name), plat::S_OK);
        EXPECT_EQ(major, 473);
        EXPECT_EQ(minor, n);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(name, names[n - 1]);
    }

    // Tune the first sub-channel: its picture; up shows the second, up again stays,
    // down comes back.
    ASSERT_EQ(Z().TuneDigitalChannel(14, 473, 1, 0), plat::S_OK);
    int32_t pid = 0, program = 0;
    Z().CurrentVideoPID(&pid);
    EXPECT_EQ(pid, 0x101);
    Z().DigitalProgramNumber(&program);
    EXPECT_EQ(program, 3);
    std::vector<uint8_t> first = Picture();
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(Z().SubChannelsUp(), plat::S_OK);
    int32_t p = 0, ma = 0, mi = 0;
    Z().GetCurrentDigitalChannels(&p, &ma, &mi);
    EXPECT_EQ(p, 14);
    EXPECT_EQ(ma, 473);
    EXPECT_EQ(mi, 2);
    Z().CurrentVideoPID(&pid);
    EXPECT_EQ(pid, 0x111);
    Z().DigitalProgramNumber(&program);
    EXPECT_EQ(program, 4);
    std::vector<uint8_t> second = Picture(first);
    EXPECT_NE(second, first);

    ASSERT_EQ(Z().SubChannelsUp(), plat::S_OK);
    Z().GetCurrentDigitalChannels(&p, &ma, &mi);
    EXPECT_EQ(mi, 2);

    ASSERT_EQ(Z().SubChannelsDown(), plat::S_OK);
    Z().GetCurrentDigitalChannels(&p, &ma, &mi);
    EXPECT_EQ(mi, 1);
    Z().CurrentVideoPID(&pid);
    EXPECT_EQ(pid, 0x101);
    std::vector<uint8_t> third = Picture(second);
    EXPECT_FALSE(third.empty());
    EXPECT_NE(third, second);

    ASSERT_EQ(Z().SubChannelsDown(), plat::S_OK);
    Z().GetCurrentDigitalChannels(&p, &ma, &mi);
    EXPECT_EQ(mi, 1);
}

// The service a digital tune asks for is the one shown: one missing from the scanned list
// (whose lookup goes by the id alone) by its own major and minor channel, and one tuned
// while the graph stands still (as the second stage tunes) once the graph runs.
TEST_F(DigitalLive, TheServiceAskedForIsShown) {
    ASSERT_NO_FATAL_FAILURE(Build(kAtscTable, "ATSC", "Test ATSC"));
    CTVCont& tv = Ctl();
    CBDAGraph& g = tv.m_BDAGraph;
    tv.m_nNetworkKind = 3;
    auto first = std::make_unique<CDgChan>();
    first->m_nNumber = 14;
    first->m_sId = "A1";
    first->m_nMajor = 473;
    first->m_nMinor = 1;
    tv.m_aDTVChannels.push_back(std::move(first));
    EXPECT_EQ(tv.FindDigitalChannel(14, "A2"), -1);
    EXPECT_EQ(tv.FindDigitalChannel(14, ""), 0);
    g.Tune(14, -1, -1);  // the first picture lets the graph finish starting
    ASSERT_TRUE(Running());
    tv.TuneDigitalChannel(14, 473, 2, "A2");
    EXPECT_EQ(g.m_nMinor, 2);
    EXPECT_EQ(g.m_nMappedProgram, 4);
    EXPECT_FALSE(tv.m_bProgramPending);

    ASSERT_GE(tv.m_pGraph->stop(), 0);
    tv.TuneDigitalChannel(14, 473, 1, "A1");
    ASSERT_TRUE(tv.m_bProgramPending);
    EXPECT_EQ(g.m_nMappedProgram, 4);
    ASSERT_GE(tv.m_pGraph->run(), 0);
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    ASSERT_EQ(plat::runUntil([&] { return g.m_pReader->IsDone(); }, o), plat::LoopResult::Done);
    tv.OnDigitalTuneTimer();
    EXPECT_FALSE(tv.m_bProgramPending);
    EXPECT_EQ(g.m_nMappedProgram, 3);
    int32_t pid = 0;
    Z().CurrentVideoPID(&pid);
    EXPECT_EQ(pid, 0x101);
    EXPECT_TRUE(PictureRuns());
}

// A read still running when the next tune comes is ended before the results are
// cleared; the next read reports only the new multiplex.
TEST_F(DigitalLive, NewTuneWhileATableReadRuns) {
    ASSERT_NO_FATAL_FAILURE(Build(kDvbTable, "DVB-T", "Test DVB-T"));
    CBDAGraph& g = Ctl().m_BDAGraph;
    // On a running graph: while it is still starting, the old multiplex's packets wait in
    // the graph and reach the section reader after the next tune.
    ASSERT_EQ(g.ChangeChannel(474000, 8, -1, -1, -1), plat::S_OK);
    ASSERT_TRUE(Running());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(g.ChangeChannel(474000, 8, -1, -1, -1), plat::S_OK);
        CPsiReader& r = *g.m_pReader;
        r.BeginRead();
        r.m_pSectionReader = plat::queryInterface<plat::Mpeg2Data>(g.m_pSections);
        r.m_nNetworkCode = g.m_nNetworkCode;
        r.Start();
        // Let the worker get into its requests (the first round right away).
        if (round > 0) r.WaitDone(100 * round);
        ASSERT_EQ(g.ChangeChannel(522000, 7, -1, -1, -1), plat::S_OK);
        EXPECT_TRUE(r.IsDone());
        EXPECT_TRUE(r.m_aChannels.empty());
        EXPECT_EQ(r.m_nPMTPid, 0);
        // As the tuning code's signal polls do, wait until the new multiplex arrives.
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 10;
        plat::runUntil(
            [&] {
                std::vector<plat::TransportService> s;
                return g.TransportServices(&s) && s.front().tsid == 4200;
            },
            o);
        ASSERT_TRUE(g.ReadTables(true));
        ASSERT_TRUE(r.IsDone());
        ASSERT_EQ(r.m_aChannels.size(), 2u);
        for (const auto& c : r.m_aChannels) EXPECT_EQ(c->nTSID, 4200);
        EXPECT_EQ(r.m_nPMTPid, 0x140);
    }
}

// A service of the other multiplex tuned while a picture runs: its tables and picture
// arrive, and so do the first multiplex's on the way back.
TEST_F(DigitalLive, DvbServiceOfAnotherMultiplexAndBack) {
    ASSERT_NO_FATAL_FAILURE(Build(kDvbTable, "DVB-T", "Test DVB-T"));
    CTVCont& tv = Ctl();
    CBDAGraph& g = tv.m_BDAGraph;
    struct Service {
        int32_t frequency, band, tsid, sid;
        uint32_t video;
    };
    // A still test card on the first multiplex, a moving picture on the second.
    const Service news{474000, 8, 4100, 4164, 0x121};
    const Service music{522000, 7, 4200, 4302, 0x151};
    auto tune = [&](const Service& s) {
        tv.TuneDVBChannel(s.frequency, s.band, 9018, s.tsid, s.sid);
        ASSERT_GT(g.m_nSignal, 0);
        ASSERT_TRUE(g.m_pReader->IsDone());
        ASSERT_EQ(g.m_pReader->m_aChannels.size(), 2u);
        for (const auto& c : g.m_pReader->m_aChannels) EXPECT_EQ(c->nTSID, s.tsid);
        EXPECT_EQ(g.m_nMappedProgram, s.sid);
        EXPECT_EQ(g.m_nMappedVideo, s.video);
    };

    ASSERT_NO_FATAL_FAILURE(tune(news));
    std::vector<uint8_t> first = Picture();
    ASSERT_FALSE(first.empty());
    // Past the end of the virtual multiplex's loop, so the clock and timestamps have
    // moved on from where the other multiplex starts.
    ASSERT_TRUE(PictureRuns(70));

    ASSERT_NO_FATAL_FAILURE(tune(music));
    std::vector<uint8_t> second = Picture(first);
    ASSERT_FALSE(second.empty());
    ASSERT_NE(second, first);
    ASSERT_TRUE(PictureRuns());

    ASSERT_NO_FATAL_FAILURE(tune(news));
    std::vector<uint8_t> third = Picture(second);
    EXPECT_FALSE(third.empty());
    EXPECT_NE(third, second);
    ASSERT_TRUE(PictureRuns());

    // Across once more: the way back left a graph that tunes on.
    ASSERT_NO_FATAL_FAILURE(tune(music));
    EXPECT_TRUE(PictureRuns());
}

// Zapping across multiplexes faster than a picture comes: after each change the graph
// waits for the new programme's first picture, and a tune away before it arrives must
// still read the next multiplex's tables (they are read whatever the renderers wait for).
TEST_F(DigitalLive, ZappingAcrossMultiplexesBeforeAPictureKeepsReadingTables) {
    ASSERT_NO_FATAL_FAILURE(Build(kDvbTable, "DVB-T", "Test DVB-T"));
    CTVCont& tv = Ctl();
    CBDAGraph& g = tv.m_BDAGraph;
    struct Service {
        int32_t frequency, band, tsid, sid;
    };
    const Service news{474000, 8, 4100, 4165};
    const Service music{522000, 7, 4200, 4302};
    for (const Service& s : {news, music, news, music, news}) {
        SCOPED_TRACE(s.sid);
        tv.TuneDVBChannel(s.frequency, s.band, 9018, s.tsid, s.sid);
        ASSERT_TRUE(g.m_pReader->IsDone());
        ASSERT_EQ(g.m_pReader->m_aChannels.size(), 2u);
        for (const auto& c : g.m_pReader->m_aChannels) EXPECT_EQ(c->nTSID, s.tsid);
        EXPECT_EQ(g.m_nMappedProgram, s.sid);
    }
    EXPECT_TRUE(PictureRuns());
}

} // namespace
