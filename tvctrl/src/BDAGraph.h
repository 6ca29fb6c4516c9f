#pragma once
// The digital half of a tuner's control: the tuning space of the network, the tuner and
// its receiver, the demultiplexer's wiring and rendering, tune requests, signal
// statistics and the broadcast-table reader.
//
// The media layer's digital tuner filter is network provider, tuner and receiver in one:
// its DigitalTuner face takes the tune requests and reports the signal.
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "plat/media/graph.h"
#include "plat/media/transportinfo.h"
#include "plat/media/tuner.h"

#include "PsiReader.h"

class CTVCont;
struct CCaptureDevice;

// What a network's tuning space tells: its code, network type and the range of its
// physical channels (ATSC).
struct CTuningSpace {
    int32_t nNetworkCode = plat::kNetworkCodeAtscAntenna;
    std::string sNetworkType;  // GUID text
    int32_t nSystemType = -1;  // DVB: 0 cable, 1 terrestrial, 2 satellite
    int32_t nMinPhysical = 2;
    int32_t nMaxPhysical = 69;
    // Satellite: the LNB's oscillators and switch frequency (kHz), a universal LNB's.
    int64_t nLnbLowKHz = plat::kUniversalLnbLowKHz;
    int64_t nLnbHighKHz = plat::kUniversalLnbHighKHz;
    int64_t nLnbSwitchKHz = plat::kUniversalLnbSwitchKHz;
    bool IsATSC() const { return nNetworkCode == plat::kNetworkCodeAtscAntenna || nNetworkCode == plat::kNetworkCodeAtscCable; }
};

class CBDAGraph {
public:
    CBDAGraph();
    ~CBDAGraph();
    CBDAGraph(const CBDAGraph&) = delete;
    CBDAGraph& operator=(const CBDAGraph&) = delete;

    // ---- assembly and teardown ----
    plat::HResult BuildGraph(CTVCont* owner, bool timeShift);
    int Reset(plat::FilterGraph* graph);
    plat::HResult CreateNetworkProvider();
    plat::HResult CreateTuningSpace();
    plat::HResult CreateDVBTTuneRequest(int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid, int32_t sid,
                                        plat::TuneRequest* out);
    plat::HResult CreateDVBCTuneRequest(int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid, int32_t sid,
                                        plat::TuneRequest* out);
    plat::HResult CreateDVBSTuneRequest(int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid, int32_t sid,
                                        plat::TuneRequest* out);
    plat::HResult CreateATSCTuneRequest(int32_t physical, int32_t major, int32_t minor, plat::TuneRequest* out);
    plat::HResult ConnectDemux();
    // Server mode: the tuned service, as a program stream of its own, out through the
    // owner's network renderer. The tee carries the whole multiplex; a demultiplexer of
    // its own picks the service's picture and sound (mapped with the live one) and a
    // program-stream multiplexer joins them for the renderer. False when it could not be
    // wired (nothing to do outside server mode is success).
    bool ConnectNetworkTap();
    plat::HResult ConnectFilters(plat::Filter* up, plat::Filter* down, bool direct);

    // ---- tuning ----
    plat::HResult Tune(int32_t physical, int32_t major, int32_t minor);
    plat::HResult TunePhysicalChannel(int32_t physical);
    plat::HResult ChangeChannel(int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid, int32_t sid);
    // The channel-change code's name for a DVB tune.
    plat::HResult TuneDVB(int32_t frequency, int32_t band, int32_t onid, int32_t tsid, int32_t sid) {
        return ChangeChannel(frequency, band, onid, tsid, sid);
    }
    int32_t ChangePhysicalChannel(int32_t) { return 0; }
    void SetATSCInputType(int32_t kind);
    void SetInputType(int32_t kind) { SetATSCInputType(kind); }
    bool GetSignalStatistics();
    bool ReadTables(bool scan);

    // The request the tuner holds, its unknown channel numbers (-1) completed from the
    // tables of the multiplex as a network provider does; false without a tuner.
    bool CurrentRequest(plat::TuneRequest* out) const;
    // Resubmits a request (the fast path of a change inside one multiplex).
    plat::HResult SubmitRequest(const plat::TuneRequest& request);
    // Signal strength the tuner reports now; 0 without a tuner.
    int32_t SignalStrength() const;
    // Maps the demultiplexer's video and audio pins to the given streams of a program and
    // restarts the stream so the picture follows.
    bool MapProgramStreams(int32_t program, int32_t videoPid, int32_t audioPid);
    // Video pictures rendered since the last reset of the count.
    uint64_t VideoSamples() const;
    void ResetVideoSamples();
    bool HasOwnTuner() const { return bool(m_pTunerFilter); }

    // ---- members ----
    CTVCont* m_pOwner = nullptr;
    bool m_bTimeShift = false;
    std::unique_ptr<CTuningSpace> m_pTuningSpace;
    plat::Ref<plat::DigitalTuner> m_pTuner;
    plat::Ref<plat::Filter> m_pNetworkProvider;
    plat::Ref<plat::Filter> m_pCapture;
    plat::Ref<plat::Filter> m_pTIF;
    plat::Ref<plat::Filter> m_pSections;
    plat::Ref<plat::Filter> m_pTunerFilter;
    plat::Ref<plat::Filter> m_pNetDemux;  // server mode: the service for the network renderer
    plat::Ref<plat::Filter> m_pNetMux;
    int32_t m_nSignal = 0;
    plat::FilterGraph* m_pGraph = nullptr;
    int32_t m_nATSCInput = 1;
    int32_t m_nPhysical = 39;
    int32_t m_nMajor = 39;
    int32_t m_nMinor = 2;
    int32_t m_nFrequency = 0;
    int32_t m_nSymbolRate = 0;
    int32_t m_nPolarisation = plat::kPolarisationNotSet;  // of the satellite requests made from now on
    int32_t m_nONID = -1;
    int32_t m_nTSID = -1;
    int32_t m_nSID = -1;
    bool m_bGraphBuilt = false;
    int32_t m_nNetworkCode = plat::kNetworkCodeAtscAntenna;
    std::unique_ptr<CPsiReader> m_pReader;
    int32_t m_nTIFPin = -1, m_nSECPin = -1, m_nVideoPin = -1, m_nAudioPin = -1;
    bool m_bTablesRead = false;  // a table read began since the last tune
    uint32_t m_nMappedVideo = 0, m_nMappedAudio = 0;  // PIDs on the demultiplexer's pins
    int32_t m_nMappedProgram = -1;
    uint32_t m_nTapVideo = 0, m_nTapAudio = 0;  // PIDs on the network tap's demultiplexer
    uint64_t m_nTapLeftOut = 0;                  // the streams the tap last left out (traced)

    // Shows a program of the tuned multiplex (0: the one the table reader found first):
    // reads its map table and points the demultiplexer's video and audio at its streams.
    bool ShowProgram(int32_t program);
    // The services the transport information filter has seen of the tuned multiplex.
    bool TransportServices(std::vector<plat::TransportService>* out) const;

    // Filter look-up and creation of the assembly; tests put in their own to withhold a
    // filter. Unset: the owner's catalogue look-up and the media layer's creation.
    std::function<plat::Ref<plat::Filter>(const plat::Guid& category, const std::string& name, bool whole, int index)>
        m_pfnFindFilter;
    std::function<plat::HResult(const plat::Guid& clsid, plat::Ref<plat::Filter>* out)> m_pfnCreateFilter;

private:
    const CCaptureDevice* CurrentDevice() const;
    // The current capture device record is a network tuner found as such.
    bool IsNetworkTunerDevice() const;
    // The device's tuner name (friendly name without one).
    std::string DeviceName() const;
    plat::Ref<plat::Filter> FindFilter(const plat::Guid& category, const std::string& name, bool whole, int index);
    // The current device's own filter of a category: the one named as the device is, else
    // the n-th whose name begins with the device name's first word.
    plat::Ref<plat::Filter> FindDeviceFilter(const plat::Guid& category, int index);
    plat::HResult CreateDVBTuneRequest(int32_t code, int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid,
                                       int32_t sid, plat::TuneRequest* out);
    void Trace(const char* text);
    // Points the network tap's demultiplexer at the service shown: only a service of MPEG-2
    // picture and MPEG sound, the streams its multiplexer carries. Any other is left out
    // (traced): the multiplexer would wait for the stream it cannot take, the tee's branch
    // would fill and the live picture stall. True when the tap's mapping changed.
    bool MapNetworkTap();
    uint64_t m_nVideoBase = 0;
    // Video and audio PID of each program of the multiplexes read before, by transport
    // stream id: a tune to one of them switches the streams at once.
    struct KnownStreams {
        int32_t nVideo = 0, nAudio = 0;
        uint8_t nVideoType = 0, nAudioType = 0;
    };
    std::map<int32_t, std::map<int32_t, KnownStreams>> m_mapKnownStreams;
    // The stream types (as the map tables give them) of the multiplex shown, by PID.
    std::map<uint32_t, uint8_t> m_mapStreamTypes;
    // Transport stream id of the last finished read and the channel (ATSC) or frequency
    // (DVB) it was tuned to; the locator of the read now running.
    int32_t m_nReadTSID = -1;
    int32_t m_nReadTSIDLocator = INT32_MIN;
    int32_t m_nReadLocator = INT32_MIN;
};
