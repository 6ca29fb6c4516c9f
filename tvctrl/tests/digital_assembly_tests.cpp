// Assembly of the digital graph on the virtual tuners: the steps it traces, the first
// tune, the filters it finds by the device's base name, and what each missing filter
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "digital_fixture.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/transportinfo.h"

namespace {

using plat::Ref;

const std::string kAssemblyDvbTable = std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf";
const std::string kAssemblyAtscTable = std::string(NDX_TEST_DATA) + "/atsc-virtual.conf";

struct Lookup {
    plat::Guid category;
    std::string name;
    bool whole;
    int index;
};

class DigitalAssembly : public ::testing::Test {
protected:
    // A control whose selected device is a virtual tuner, with a video renderer and a null
    // audio output in its graph; the digital graph is not built yet.
    void Prepare(const std::string& table, const char* networks, const char* name,
                 std::vector<plat::MediaDevice> others = {}) {
        ASSERT_NO_FATAL_FAILURE(tvtest::PrepareDigitalControl(ctrl, table, networks, name, std::move(others)));
        CTVCont& tv = Ctl();
        plat::removeFile(tv.TraceLogPath());
        tv.EnableTrace(true);
        // Every look-up goes to the catalogue, recorded; a withheld filter is not found.
        tv.m_BDAGraph.m_pfnFindFilter = [this](const plat::Guid& category, const std::string& n, bool whole, int index) {
            lookups.push_back({category, n, whole, index});
            if (!withheld.empty() && (n == withheld || (withheld == "tuner" && category == plat::KSCATEGORY_BDA_NETWORK_TUNER)))
                return Ref<plat::Filter>();
            return Ctl().EnumerateAndBindFilter(category, n.c_str(), whole, index);
        };
    }
    void TearDown() override {
        if (ctrl && Ctl().m_pGraph) {
            Ctl().m_pGraph->stop();
            Ctl().m_BDAGraph.Reset(Ctl().m_pGraph.get());
        }
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }

    // The assembly's trace texts, in order.
    std::vector<std::string> Steps() {
        std::vector<std::string> out;
        for (std::string line : plat::split(plat::readFile(Ctl().TraceLogPath()).value_or(""), '\n')) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            for (const char* fn : {"BuildGraph : ", "ConnectDemux : "})
                if (line.rfind(fn, 0) == 0) out.push_back(line.substr(std::string(fn).size()));
        }
        return out;
    }
    // Back to the renderers alone, as the switch away from digital leaves the graph.
    void ClearGraph() {
        CTVCont& tv = Ctl();
        tv.m_BDAGraph.Reset(tv.m_pGraph.get());
        tv.m_pMpegDemuxFilter = nullptr;
        for (const Ref<plat::Filter>& f : tv.m_pGraph->filters())
            if (f != tv.m_pVideoFilter && f != tv.m_pAudioFilter) tv.m_pGraph->removeFilter(f);
    }
    Ref<plat::Pin> Peer(const char* filter, const char* pin) {
        Ref<plat::Filter> f = Ctl().m_pGraph->findFilterByName(filter);
        Ref<plat::Pin> p = f ? f->findPin(pin) : nullptr;
        return p ? p->connectedTo() : nullptr;
    }

    plat::DispatchRef ctrl;
    std::vector<Lookup> lookups;
    std::string withheld;
};

TEST_F(DigitalAssembly, DvbBuildTracesItsStepsAndWiresEveryStream) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kAssemblyDvbTable, "DVB-T", "Test DVB-T"));
    CBDAGraph& g = Ctl().m_BDAGraph;
    EXPECT_EQ(g.BuildGraph(&Ctl(), false), plat::S_OK);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Tuning Space For DVB_T", "Tune DVB_T"}));
    EXPECT_TRUE(g.m_bGraphBuilt);
    EXPECT_EQ(g.m_nNetworkCode, plat::kNetworkCodeDvbT);
    ASSERT_TRUE(g.m_pTuningSpace);
    EXPECT_EQ(g.m_pTuningSpace->nSystemType, 1);
    EXPECT_EQ(g.m_pTuningSpace->sNetworkType, "{216C62DF-6D7F-4E9A-8571-05F14EDB766A}");
    // The first request carries no value at all.
    plat::TuneRequest r;
    ASSERT_TRUE(g.m_pTuner);
    ASSERT_EQ(g.m_pTuner->currentRequest(&r), plat::S_OK);
    EXPECT_EQ(r.onid, -1);
    EXPECT_EQ(r.tsid, -1);
    EXPECT_EQ(r.sid, -1);

    plat::FilterGraph& graph = *Ctl().m_pGraph;
    EXPECT_EQ(graph.findFilterByName("Network Provider"), g.m_pNetworkProvider);
    EXPECT_EQ(g.m_pTunerFilter, g.m_pNetworkProvider);
    EXPECT_EQ(g.m_pCapture, g.m_pNetworkProvider);
    EXPECT_EQ(graph.findFilterByName("Demux"), Ctl().m_pMpegDemuxFilter);
    EXPECT_EQ(graph.findFilterByName("TIF"), g.m_pTIF);
    EXPECT_EQ(graph.findFilterByName("SEC"), g.m_pSections);
    // Every pin classified, each stream reaching its reader or renderer.
    for (int pin : {g.m_nTIFPin, g.m_nSECPin, g.m_nVideoPin, g.m_nAudioPin}) EXPECT_GE(pin, 0);
    std::vector<Ref<plat::Pin>> outputs;
    for (const Ref<plat::Pin>& p : Ctl().m_pMpegDemuxFilter->pins())
        if (p->direction() == plat::PinDirection::Output) outputs.push_back(p);
    ASSERT_GT(int(outputs.size()), std::max({g.m_nTIFPin, g.m_nSECPin, g.m_nVideoPin, g.m_nAudioPin}));
    auto peerFilter = [&](int ordinal) {
        Ref<plat::Pin> peer = outputs[size_t(ordinal)]->connectedTo();
        return peer ? peer->filter() : nullptr;
    };
    EXPECT_EQ(peerFilter(g.m_nTIFPin), g.m_pTIF.get());
    EXPECT_EQ(peerFilter(g.m_nSECPin), g.m_pSections.get());
    EXPECT_TRUE(peerFilter(g.m_nVideoPin));
    EXPECT_TRUE(peerFilter(g.m_nAudioPin));

    // The network tuner was looked for by the device's whole name (found: no look by its
    // first word), the transport information and section filters by their whole names.
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups.front().category, plat::KSCATEGORY_BDA_NETWORK_TUNER);
    EXPECT_EQ(lookups.front().name, "Test DVB-T");
    EXPECT_TRUE(lookups.front().whole);
    for (const Lookup& l : lookups) {
        if (l.category == plat::KSCATEGORY_BDA_NETWORK_TUNER) {
            EXPECT_EQ(l.name, "Test DVB-T");
        }
    }
    bool tif = false, sec = false;
    for (const Lookup& l : lookups) {
        if (l.name == "BDA MPEG2 Transport Information Filter") tif = l.whole;
        if (l.name == "MPEG-2 Sections and Tables") sec = l.whole;
    }
    EXPECT_TRUE(tif);
    EXPECT_TRUE(sec);

    // Built again after a switch away: the same steps, one tuner.
    ClearGraph();
    plat::removeFile(Ctl().TraceLogPath());
    EXPECT_EQ(g.BuildGraph(&Ctl(), false), plat::S_OK);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Tuning Space For DVB_T", "Tune DVB_T"}));
    int tuners = 0;
    for (const Ref<plat::Filter>& f : graph.filters())
        if (plat::queryInterface<plat::DigitalTuner>(f)) ++tuners;
    EXPECT_EQ(tuners, 1);
}

TEST_F(DigitalAssembly, AtscBuildTunesPhysicalChannelThirtyNineWithoutTraces) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kAssemblyAtscTable, "ATSC", "Test ATSC Tuner"));
    CBDAGraph& g = Ctl().m_BDAGraph;
    EXPECT_EQ(g.BuildGraph(&Ctl(), false), plat::S_OK);
    EXPECT_EQ(Steps(), std::vector<std::string>{});
    EXPECT_TRUE(g.m_bGraphBuilt);
    EXPECT_EQ(g.m_nNetworkCode, plat::kNetworkCodeAtscAntenna);
    plat::TuneRequest r;
    ASSERT_TRUE(g.m_pTuner);
    ASSERT_EQ(g.m_pTuner->currentRequest(&r), plat::S_OK);
    EXPECT_EQ(r.physicalChannel, 39);
    EXPECT_EQ(r.majorChannel, -1);
    EXPECT_EQ(r.minorChannel, -1);
    EXPECT_EQ(g.m_nPhysical, 39);
    EXPECT_EQ(g.m_nMajor, -1);
    EXPECT_EQ(g.m_nMinor, -1);
    EXPECT_TRUE(Ctl().m_pGraph->findFilterByName("TIF"));
    EXPECT_TRUE(Ctl().m_pGraph->findFilterByName("SEC"));
}

// Each required filter withheld in turn: what the build traces, whether it goes on, and
// what stays in the graph.
TEST_F(DigitalAssembly, EachMissingFilterGivesItsMessage) {
    struct Case {
        const char* withheld;
        bool failDemux;
        bool built;
        bool succeeds;
        std::vector<std::string> steps;
        std::vector<const char*> present, absent;
    };
    const std::vector<Case> cases = {
        {"tuner", false, false, false,
         {"Tuning Space For DVB_T", "Create Network Provider Failed", "LoadNetwork Failed"},
         {},
         {"Network Provider", "Demux", "TIF", "SEC"}},
        {"", true, true, false, {"Tuning Space For DVB_T", "Tune DVB_T"}, {"Network Provider"}, {"Demux", "TIF", "SEC"}},
        {"BDA MPEG2 Transport Information Filter", false, true, true,
         {"Tuning Space For DVB_T", "Tune DVB_T", "Cannot Connect Demux to TIF1"},
         {"Network Provider", "Demux", "SEC"},
         {"TIF"}},
        {"MPEG-2 Sections and Tables", false, true, true,
         {"Tuning Space For DVB_T", "Tune DVB_T"},
         {"Network Provider", "Demux", "TIF"},
         {"SEC"}},
    };
    ASSERT_NO_FATAL_FAILURE(Prepare(kAssemblyDvbTable, "DVB-T", "Test DVB-T"));
    CBDAGraph& g = Ctl().m_BDAGraph;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.withheld) + (c.failDemux ? " demultiplexer" : ""));
        withheld = c.withheld;
        g.m_pfnCreateFilter = nullptr;
        if (c.failDemux)
            g.m_pfnCreateFilter = [](const plat::Guid&, Ref<plat::Filter>*) { return plat::REGDB_E_CLASSNOTREG; };
        plat::removeFile(Ctl().TraceLogPath());
        const plat::HResult hr = g.BuildGraph(&Ctl(), false);
        // A build that goes on returns its last graph operation's result: only the
        // failures that end it are checked.
        if (!c.succeeds) {
            EXPECT_TRUE(plat::failed(hr));
        }
        EXPECT_EQ(g.m_bGraphBuilt, c.built);
        EXPECT_EQ(Steps(), c.steps);
        for (const char* name : c.present) EXPECT_TRUE(Ctl().m_pGraph->findFilterByName(name)) << name;
        for (const char* name : c.absent) EXPECT_FALSE(Ctl().m_pGraph->findFilterByName(name)) << name;
        if (c.built && c.succeeds) {
            // The rest of the graph is wired: the video stream reaches the renderer's side.
            ASSERT_GE(g.m_nVideoPin, 0);
            EXPECT_TRUE(Peer("Demux", "Video"));
        }
        ClearGraph();
    }
}

// Two tuners whose names begin with the same word: each device's graph gets its own tuner,
// which tunes its own network. Without a tuner of the device's whole name the first one of
// that word is taken.
TEST_F(DigitalAssembly, TunersSharingTheirFirstWordEachFindTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(
        Prepare(kAssemblyDvbTable, "DVB-T", "Test DVB-T", {tvtest::VirtualTuner(kAssemblyAtscTable, "ATSC", "Test ATSC")}));
    CTVCont& tv = Ctl();
    CBDAGraph& g = tv.m_BDAGraph;
    ASSERT_EQ(g.BuildGraph(&tv, false), plat::S_OK);
    ASSERT_TRUE(g.m_pNetworkProvider);
    EXPECT_EQ(g.m_pNetworkProvider->friendlyName(), "Test DVB-T");
    EXPECT_EQ(g.m_pCapture, g.m_pNetworkProvider);
    ASSERT_EQ(g.TuneDVB(474000, 8, 9018, 4100, 4164), plat::S_OK);
    EXPECT_GT(g.SignalStrength(), 0);

    ClearGraph();
    lookups.clear();
    withheld = "Test DVB-T";
    ASSERT_EQ(g.BuildGraph(&tv, false), plat::S_OK);
    ASSERT_TRUE(g.m_pNetworkProvider);
    EXPECT_EQ(g.m_pNetworkProvider->friendlyName(), "Test ATSC");
    ASSERT_GE(lookups.size(), 2u);
    EXPECT_EQ(lookups[0].name, "Test DVB-T");
    EXPECT_TRUE(lookups[0].whole);
    EXPECT_EQ(lookups[1].name, "Test");
    EXPECT_FALSE(lookups[1].whole);
}

// A device that was not found as a network tuner: without a provider of its own the build
// ends with the direct provider's failure.
TEST_F(DigitalAssembly, OtherDeviceWithoutProviderEndsWithTheDirectFailure) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kAssemblyDvbTable, "DVB-T", "Test DVB-T"));
    CTVCont& tv = Ctl();
    tv.m_aCaptureDevices.GetAt(tv.m_nCaptureIndex)->m_bDigital = false;
    withheld = "tuner";
    CBDAGraph& g = tv.m_BDAGraph;
    EXPECT_TRUE(plat::failed(g.BuildGraph(&tv, false)));
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Tuning Space For DVB_T", "Create Network Provider Failed",
                                                 "Direct LoadNetwork Failed"}));
    EXPECT_FALSE(g.m_bGraphBuilt);
    // The direct provider is the device's own capture filter, looked for by its whole name.
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups.back().category, plat::CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(lookups.back().name, "Test DVB-T");
}

TEST_F(DigitalAssembly, ConnectingFiltersAlreadyConnectedFails) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kAssemblyDvbTable, "DVB-T", "Test DVB-T"));
    CBDAGraph& g = Ctl().m_BDAGraph;
    ASSERT_EQ(g.BuildGraph(&Ctl(), false), plat::S_OK);
    EXPECT_EQ(g.ConnectFilters(Ctl().m_pMpegDemuxFilter.get(), g.m_pTIF.get(), true), plat::E_FAIL);
    EXPECT_EQ(g.ConnectFilters(g.m_pCapture.get(), Ctl().m_pMpegDemuxFilter.get(), false), plat::E_FAIL);
}

} // namespace
