// Automation methods of the digital part: graph switching, tuning, scanning one channel
// or frequency, what the scan's tables hold, raw sections and the demultiplexer's streams.
#include <algorithm>

#include "TVCont.h"
#include "plat/media/dispatch.h"
#include "ZTVCtrl.h"
#include "plat/base/text.h"
#include "plat/media/filters.h"
#include "plat/media/transportinfo.h"

using plat::HResult;
using plat::S_FALSE;
using plat::S_OK;

namespace {

// Picks the numbering used below: for the two ATSC codes a program goes by major and minor
// channel, for any other code by network, stream and service IDs.
bool IsAtscCode(int32_t code) {
    return code == plat::kNetworkCodeAtscAntenna || code == plat::kNetworkCodeAtscCable;
}

// Programs of the tuned multiplex that share the major channel (the tuned one included).
int32_t CountSubChannels(const CBDAGraph& g, int32_t major) {
    std::vector<plat::TransportService> services;
    // Without a service list the tuned program still counts, so the answer is 1 and not 0. The
    // floor in the return does the same for a list that lacks the major: majors 7, 7, 9 give 2 for
    // major 7 and 1 for major 5.
    if (!g.TransportServices(&services)) return 1;
    int32_t n = 0;
    for (const auto& s : services) n += s.major == major ? 1 : 0;
    return std::max(n, int32_t(1));
}

// PIDs mapped to a demultiplexer output pin, as the pin's mapping reports them.
plat::Mpeg2Demultiplexer* Demux(CTVCont& tv) {
    // Null when no filter is held or the one held is of another type. The PID methods below use
    // the result only as a test that a demultiplexer is there.
    return dynamic_cast<plat::Mpeg2Demultiplexer*>(tv.m_pMpegDemuxFilter.get());
}

} // namespace

// The major number doubles as a command: -4 goes to digital, -5 to analog, -3 does nothing. Any
// other value, -1 included, is tuned as a channel. The result of the tune is dropped, so the host
// gets S_OK either way.
HResult CZTVCtrl::ChangeDigitalChannel(int32_t lPhysicalChannel, int32_t lMajorChannel, int32_t lMinorChannel, int32_t) {
    CTVCont& tv = *m_pTVCont;
    if (!tv.IsDigitalDevice()) return S_OK;
    switch (lMajorChannel) {
    case -4:
        // A digital-only card starts in digital mode before its digital graph exists.
        if (!tv.m_bDigitalMode || !tv.m_BDAGraph.m_bGraphBuilt) tv.GoDigital();
        break;
    case -5:
        if (tv.m_bDigitalMode) tv.GoAnalog();
        break;
    case -3:
        break;
    default:
        tv.m_BDAGraph.Tune(lPhysicalChannel, lMajorChannel, lMinorChannel);
        break;
    }
    return S_OK;
}

HResult CZTVCtrl::GetDigitalTuneRequest(plat::DispatchRef* pUnk) {
    // The tuner's current request, as an object of its own for the caller.
    plat::TuneRequest r;
    // With no current request the caller's reference is left as it was, still with S_OK.
    if (pUnk && m_pTVCont->m_BDAGraph.CurrentRequest(&r)) *pUnk = plat::makeTuneRequestDispatch(r);
    return S_OK;
}

HResult CZTVCtrl::GetCurrentDigitalChannels(int32_t* lpPhysical, int32_t* lpMajor, int32_t* lpMinor) {
    CTVCont& tv = *m_pTVCont;
    const CBDAGraph& g = tv.m_BDAGraph;
    // Three different answers: zeros outside digital mode, -1 in all three when digital mode has
    // no major channel yet, and the real numbers otherwise.
    int32_t p = 0, ma = 0, mi = 0;
    if (tv.m_bDigitalMode) {
        if (g.m_nMajor == -1) p = ma = mi = -1;
        else p = g.m_nPhysical, ma = g.m_nMajor, mi = g.m_nMinor;
    }
    if (lpPhysical) *lpPhysical = p;
    if (lpMajor) *lpMajor = ma;
    if (lpMinor) *lpMinor = mi;
    return S_OK;
}

HResult CZTVCtrl::TuneDigitalChannel(int32_t lPhChann, int32_t lMjChann, int32_t lMnChann, int32_t) {
    m_pTVCont->TuneATSCChannel(lPhChann, lMjChann, lMnChann, -1);
    return S_OK;
}

HResult CZTVCtrl::SubChannelsUp() {
    m_pTVCont->SubChannelUp();
    return S_OK;
}

HResult CZTVCtrl::SubChannelsDown() {
    m_pTVCont->SubChannelDown();
    return S_OK;
}

HResult CZTVCtrl::GetDigitalMajorAndMinor(int32_t* lpMajor, int32_t* lpMinor) {
    plat::TuneRequest r;
    // Outputs are written only for an ATSC request. In the other cases they keep what the caller
    // put in, and S_OK doesn't tell the difference.
    if (m_pTVCont->m_BDAGraph.CurrentRequest(&r) && IsAtscCode(r.networkCode)) {
        if (lpMajor) *lpMajor = r.majorChannel;
        if (lpMinor) *lpMinor = r.minorChannel;
    }
    return S_OK;
}

HResult CZTVCtrl::CheckDigitalSubChannel(plat::VariantBool* bRet) {
    plat::TuneRequest r;
    // True means there is no request, or one whose frequency is still -1; a request with a
    // frequency gives false.
    const bool open = !m_pTVCont->m_BDAGraph.CurrentRequest(&r) || r.frequencyKHz == -1;
    if (bRet) *bRet = plat::VariantBool(open);
    return S_OK;
}

HResult CZTVCtrl::GetDigitalSignal(int32_t* lpVal) {
    if (!lpVal) return S_OK;
    *lpVal = 0;
    if (m_pTVCont->m_BDAGraph.m_pTuner) *lpVal = m_pTVCont->m_BDAGraph.SignalStrength();
    return S_OK;
}

HResult CZTVCtrl::SetDigitalInputType(int32_t lType) {
    m_pTVCont->m_BDAGraph.SetATSCInputType(lType);
    return S_OK;
}

HResult CZTVCtrl::TuneDigital(int32_t lPhChannel, int32_t* lSignal, int32_t* lDgChannel, int32_t* lSubChannels) {
    CTVCont& tv = *m_pTVCont;
    CBDAGraph& g = tv.m_BDAGraph;
    int32_t signal = 0, channel = -1, sub = 0;
    // Each exit goes through this lambda, so the outputs are filled on the early return too: 0,
    // -1, 0 for a channel without signal.
    auto done = [&] {
        if (lSignal) *lSignal = signal;
        if (lDgChannel) *lDgChannel = channel;
        if (lSubChannels) *lSubChannels = sub;
        return S_OK;
    };
    // When the digital graph has no tuner of its own, the TV tuner control is set to the channel
    // first. If it sees no signal, the digital tune and its waiting are skipped.
    if (!g.HasOwnTuner() && tv.m_pTvTunerControl) {
        tv.m_pTvTunerControl->putChannel(lPhChannel);
        int32_t present = 0;
        tv.m_pTvTunerControl->signalPresent(&present);
        if (present <= 0) return done();
    }
    // Major and minor stay open at -1; the loop below learns the major from the tuner's current
    // request.
    g.Tune(lPhChannel, -1, -1);
    // Ten short rounds find an empty channel quickly; a locked carrier's channel table
    // (repeated every 400 ms) is given up to 2.5 s, which a busy machine passing the stream
    // on slowly still keeps.
    constexpr int32_t kCarrierWaitMs = 2500;
    int32_t wait = 20, waited = 0;
    // An empty channel ends after ten rounds of 20 ms, 200 ms in all. With a signal but no channel
    // number the step grows to 50 ms after the first round, so the limit is met at 20 + 50 * 50 =
    // 2520 ms.
    for (int round = 0;; ++round) {
        tv.DigitalSleep(wait);
        waited += wait;
        signal = g.SignalStrength();
        plat::TuneRequest r;
        channel = g.CurrentRequest(&r) ? r.majorChannel : -1;
        if (signal >= 1 && channel != -1) break;
        // Either sign of life, a signal or a channel number, lengthens the step, and it stays long
        // for the remaining rounds.
        if (!(signal < 1 && channel == -1)) wait = 50;
        if (round >= 9 && (signal < 1 || waited >= kCarrierWaitMs)) break;
    }
    // A carrier that never gave a channel number is reported as no signal, so a caller can take a
    // positive signal to mean that the channel is valid.
    if (signal > 0 && channel == -1) signal = 0;
    if (signal > 0 && channel != -1) sub = CountSubChannels(g, channel);
    return done();
}

HResult CZTVCtrl::TuneDigitalATSC(int32_t lPhChannel, int32_t* lSignal, int32_t* lDgChannel, int32_t* lSubChannels,
                                  std::string*) {
    CTVCont& tv = *m_pTVCont;
    CBDAGraph& g = tv.m_BDAGraph;
    // The three pointers carry input as well as output: the major in lSignal, the network code in
    // lDgChannel and the minor in lSubChannels. They must be read here, before report() overwrites
    // them.
    const int32_t inMajor = lSignal ? *lSignal : 0;
    const int32_t inType = lDgChannel ? *lDgChannel : 0;
    const int32_t inMinor = lSubChannels ? *lSubChannels : 0;
    // Both numbers are needed to ask for one program. Major 7 with minor 0 is tuned with both left
    // open, as in a scan.
    const bool exact = inMajor >= 1 && inMinor >= 1;
    // Only the two ATSC spaces: another value (older channel files) keeps the space.
    if (IsAtscCode(inType) && inType != g.m_nNetworkCode) {
        // The old space is released and the new code stored before CreateTuningSpace runs, so that
        // call finds no space of the former network. The range check below then uses the new
        // space's limits.
        g.m_pTuningSpace.reset();
        g.m_nNetworkCode = inType;
        g.CreateTuningSpace();
    }
    int32_t signal = 0, channel = -1, sub = 0;
    auto report = [&] {
        if (lSignal) *lSignal = signal;
        if (lDgChannel) *lDgChannel = channel;
        if (lSubChannels) *lSubChannels = sub;
        return S_OK;
    };
    // The scan walks channels 1-99 on either space: a channel the space lacks would be
    // tuned as its highest one (and found there once per such channel), and a refused
    // tune leaves the tuner and its tables on the multiplex tuned before.
    const CTuningSpace* space = g.m_pTuningSpace.get();
    if (space && space->IsATSC() && (lPhChannel < space->nMinPhysical || lPhChannel > space->nMaxPhysical)) {
        // A scan signal of 0 makes GetTuneDigitalInfo answer zeros, not the programs of the
        // channel found before.
        tv.m_nScanSignal = 0;
        return report();
    }
    if (plat::failed(g.Tune(lPhChannel, exact ? inMajor : -1, exact ? inMinor : -1))) {
        tv.m_nScanSignal = 0;
        return report();
    }
    // An empty channel is left after a short wait; a carrier is given time to lock. A locked
    // multiplex carries its channel table (repeated every 400 ms): it is waited for as it
    // comes in, within a limit a busy machine passing the stream on slowly still keeps.
    constexpr int32_t kEmptyWaitMs = 150, kCarrierWaitMs = 2500, kTableWaitMs = 60000;
    int32_t wait = 30, waited = 0;
    bool tableWaited = false;
    // Without a carrier this ends after five rounds of 30 ms. With a carrier that isn't locked the
    // step becomes 60 ms after the first round, and the limit is met at 30 + 42 * 60 = 2550 ms.
    for (;;) {
        tv.DigitalSleep(wait);
        waited += wait;
        plat::SignalStatistics st;
        const bool stats = g.m_pTuner && plat::succeeded(g.m_pTuner->signalStatistics(&st));
        // Lock or presence in the tuner's statistics counts as signal 1. Only when they show
        // neither, or can't be read, does the graph's own strength value decide, so the result is
        // best used as a test for above zero.
        signal = stats && (st.locked || st.present) ? 1 : g.SignalStrength();
        plat::TuneRequest r;
        channel = -1;
        if (g.CurrentRequest(&r)) {
            channel = r.majorChannel;
            // The graph's current numbers follow the request on each pass; GetTuneDigitalInfo and
            // DigitalProgramNumber later use the minor to find the program.
            g.m_nMajor = r.majorChannel;
            g.m_nMinor = r.minorChannel;
        }
        if (signal >= 1 && channel != -1) break;
        const bool carrier = signal >= 1;
        // The long wait happens once per call. Its time isn't added to waited, and the continue
        // skips the limit check, so the request is read again after the table had its chance to
        // arrive. Without the transport information interface the normal carrier limit applies.
        if (carrier && stats && st.locked && !tableWaited) {
            tableWaited = true;
            if (auto tif = plat::queryInterface<plat::TransportInformation>(g.m_pTIF)) {
                tif->waitForServices(kTableWaitMs);
                continue;
            }
        }
        // The limit is chosen anew on each pass: a carrier that drops out after 150 ms ends the
        // loop at once.
        if (waited >= (carrier ? kCarrierWaitMs : kEmptyWaitMs)) break;
        if (carrier) wait = 60;
    }
    if (signal > 0 && channel == -1) signal = 0;
    if (signal > 0 && channel != -1) {
        tv.m_nScanSignal = signal;
        sub = CountSubChannels(g, channel);
        // Starts from a tuned, identified multiplex only. GetTuneDigitalInfo returns S_FALSE until
        // the tables are read and the reader is done.
        g.ReadTables(true);
    }
    return report();
}

HResult CZTVCtrl::TuneDigitalDVB(int32_t lFreq, int32_t lBand, int32_t lData1, int32_t, int32_t, int32_t, int32_t* lSignal,
                                 int32_t* lONID, int32_t* lSID, int32_t* lTSID, int32_t* polar, int32_t*, std::string*) {
    CTVCont& tv = *m_pTVCont;
    CBDAGraph& g = tv.m_BDAGraph;
    // The IDs are both request and answer: a value passed in narrows the tune, a null pointer
    // leaves that ID at -1, and the loop below overwrites them with what the tuner reports.
    const int32_t onid = lONID ? *lONID : -1, sid = lSID ? *lSID : -1, tsid = lTSID ? *lTSID : -1;
    int32_t signal = 0;
    if (lSignal) *lSignal = 0;
    // A satellite scan names the polarisation it looks for in the first data value (1
    // horizontal, 2 vertical, 3 left, 4 right); the answer tells the one tuned.
    if (g.m_nNetworkCode == plat::kNetworkCodeDvbS) {
        // A value outside 1 to 4, such as 0 or 5, clears the polarisation, so none is carried over
        // from the previous tune.
        g.m_nPolarisation = lData1 >= plat::kPolarisationHorizontal && lData1 <= plat::kPolarisationRight
                                ? lData1
                                : plat::kPolarisationNotSet;
        if (polar) *polar = g.m_nPolarisation;
    }
    g.TuneDVB(lFreq, lBand, onid, tsid, sid);
    // At most ten rounds of 50 ms, half a second; it ends earlier once there is both a signal and
    // a network ID.
    for (int round = 0; round < 10; ++round) {
        tv.DigitalSleep(50);
        signal = g.SignalStrength();
        plat::TuneRequest r;
        if (g.CurrentRequest(&r)) {
            if (lONID) *lONID = r.onid;
            if (lSID) *lSID = r.sid;
            if (lTSID) *lTSID = r.tsid;
        }
        if (signal > 0 && r.onid != -1) break;
    }
    if (signal <= 0) {
        // Last chance for a tuner whose strength reads zero: if the statistics report a signal, it
        // counts as 1 and the tables are still read.
        signal = g.GetSignalStatistics() ? 1 : 0;
        if (lSignal) *lSignal = signal;
        if (signal == 0) {
            tv.m_nScanSignal = 0;
            return S_OK;
        }
    }
    if (lSignal) *lSignal = signal;
    tv.m_nScanSignal = signal;
    // Unlike the ATSC scan, a signal is enough here: the tables are read even if no network ID
    // came in.
    g.ReadTables(true);
    return S_OK;
}

HResult CZTVCtrl::GetTuneDigitalInfo(int32_t* lpMajor, int32_t* lpMinor, int32_t* lpMinorChannels, std::string* bsNetName) {
    CTVCont& tv = *m_pTVCont;
    CBDAGraph& g = tv.m_BDAGraph;
    CPsiReader& r = *g.m_pReader;
    // S_FALSE means there is no answer yet, and no output is touched. A host can call again until
    // it gets S_OK.
    if (!tv.m_bDigitalMode || !tv.IsDigitalDevice() || !g.m_bTablesRead || !r.IsDone()) return S_FALSE;
    int32_t dummyMajor = 0, dummyMinor = 0, dummyCount = 0;
    int32_t& major = lpMajor ? *lpMajor : dummyMajor;
    int32_t& minor = lpMinor ? *lpMinor : dummyMinor;
    int32_t& count = lpMinorChannels ? *lpMinorChannels : dummyCount;
    // The scan found nothing: zeros with S_OK end the host's asking, and the name is left alone.
    if (tv.m_nScanSignal <= 0) {
        major = minor = count = 0;
        return S_OK;
    }
    const auto& list = r.m_aChannels;
    // minor is input and output in one. Its incoming value, a record number from 1, is saved
    // before it's overwritten; 0 or less, or a null pointer, asks for the current program.
    const int32_t n = minor;
    auto setName = [&](const _CPsiChannel& c) {
        if (!bsNetName) return;
        // The long name wins; one that is blank after trimming gives way to the short name.
        std::string name = plat::trim(c.sLongName);
        *bsNetName = name.empty() ? plat::trim(c.sShortName) : name;
    };
    count = int32_t(list.size());
    if (IsAtscCode(g.m_nNetworkCode)) {
        major = list.empty() ? 0 : list.front()->nMajor;
        if (n >= 1) {
            // Past the end of the list, minor and the name stay as passed in. The host knows where
            // to stop from the count.
            if (n <= int32_t(list.size())) {
                minor = list[size_t(n - 1)]->nMinor;
                setName(*list[size_t(n - 1)]);
            }
        } else {
            if (g.m_nMinor > 0)
                for (const auto& c : list)
                    if (c->nMinor == g.m_nMinor) {
                        setName(*c);
                        break;
                    }
            minor = g.m_nMinor;
        }
    } else {
        // The DVB records report their frequency (kHz) as the scan's major number.
        major = list.empty() ? 0 : list.front()->nFrequency;
        if (n >= 1) {
            if (n <= int32_t(list.size())) {
                const _CPsiChannel& c = *list[size_t(n - 1)];
                // For a single DVB record the count output carries the transport stream ID
                // instead. The number of records comes from a call with 0 in minor.
                count = c.nTSID;
                // Network and service ID share one number: network 1 with service 1000 gives 65536
                // + 1000 = 66536. An unknown network counts as 0, which leaves the plain service
                // ID.
                minor = (c.nONID == -1 ? 0 : c.nONID) * 65536 + c.nChannelId;
                setName(c);
            }
        } else {
            if (g.m_nSID > 0)
                for (const auto& c : list)
                    if (c->nChannelId == g.m_nSID && c->nTSID == g.m_nTSID) {
                        setName(*c);
                        break;
                    }
            minor = g.m_nSID;
        }
    }
    return S_OK;
}

HResult CZTVCtrl::GetMpeg2DataInterface(plat::DispatchRef*) {
    return plat::queryInterface<plat::Mpeg2Data>(m_pTVCont->m_BDAGraph.m_pSections) ? S_OK : S_FALSE;
}

HResult CZTVCtrl::GetMpeg2Data(int32_t lTimeout, int32_t pid, int32_t tid, int32_t* lSize, plat::Variant* pData) {
    auto data = plat::queryInterface<plat::Mpeg2Data>(m_pTVCont->m_BDAGraph.m_pSections);
    // A PID has 13 bits and a table ID 8. The check must come before the casts below, which would
    // otherwise cut 0x10011 down to the valid PID 0x11.
    if (!data || pid < 0 || pid > 0x1FFF || tid < 0 || tid > 0xFF) return S_FALSE;
    std::vector<plat::ts::Bytes> sections;
    if (data->getTable(uint16_t(pid), uint8_t(tid), lTimeout, &sections) != S_OK) return S_FALSE;
    for (const plat::ts::Bytes& s : sections) {
        // Empty sections are passed over; the first one with data fills the outputs, and the rest
        // are dropped.
        if (s.empty()) continue;
        if (lSize) *lSize = int32_t(s.size());
        if (pData) *pData = plat::Variant::bytes(s, true);
        break;
    }
    return S_FALSE;
}

HResult CZTVCtrl::DigitalProgramNumber(int32_t* pVal) {
    if (!pVal) return S_OK;
    *pVal = 0;
    const CBDAGraph& g = m_pTVCont->m_BDAGraph;
    const CPsiReader& r = *g.m_pReader;
    if (!r.IsDone()) return S_OK;
    for (const auto& c : r.m_aChannels) {
        // ATSC matches on the minor number alone, DVB on service and stream ID together. A current
        // number of 0 or less matches nothing, so the answer stays 0.
        if (IsAtscCode(g.m_nNetworkCode) ? g.m_nMinor > 0 && c->nMinor == g.m_nMinor
                                         : g.m_nSID > 0 && c->nChannelId == g.m_nSID && c->nTSID == g.m_nTSID) {
            *pVal = c->nProgram;
            break;
        }
    }
    return S_OK;
}

HResult CZTVCtrl::CurrentVideoPID(int32_t* pVal) {
    if (!pVal) return S_OK;
    *pVal = 0;
    // The graph remembers the mapped PID itself; without a demultiplexer the answer is 0 whatever
    // it remembers.
    if (Demux(*m_pTVCont)) *pVal = int32_t(m_pTVCont->m_BDAGraph.m_nMappedVideo);
    return S_OK;
}

HResult CZTVCtrl::CurrentAudioPID(int32_t* pVal) {
    if (!pVal) return S_OK;
    *pVal = 0;
    if (Demux(*m_pTVCont)) *pVal = int32_t(m_pTVCont->m_BDAGraph.m_nMappedAudio);
    return S_OK;
}

HResult CZTVCtrl::DigitalAudioCount(int32_t* pVal) {
    if (!pVal) return S_OK;
    // Until the reader is done the count is 0, so a half-read list is never shown.
    // GetDigitalAudioInfo applies the same test.
    const CPsiReader& r = *m_pTVCont->m_BDAGraph.m_pReader;
    *pVal = r.IsDone() ? int32_t(r.m_aAudio.size()) : 0;
    return S_OK;
}

HResult CZTVCtrl::GetDigitalAudioInfo(int32_t cNum, int32_t* pVal, std::string* bsName) {
    if (pVal) *pVal = 0;
    const CPsiReader& r = *m_pTVCont->m_BDAGraph.m_pReader;
    // Numbers run from 0 to DigitalAudioCount minus 1. Outside that range the PID is 0 and the
    // name keeps its old content.
    if (r.IsDone() && cNum >= 0 && cNum < int32_t(r.m_aAudio.size())) {
        if (pVal) *pVal = r.m_aAudio[size_t(cNum)].nPID;
        if (bsName) *bsName = r.m_aAudio[size_t(cNum)].sName;
    }
    return S_OK;
}

HResult CZTVCtrl::SetCurrentVideoPID(int32_t lVal) {
    CBDAGraph& g = m_pTVCont->m_BDAGraph;
    // The program already mapped is passed again with the new video PID, and 0 stands in the audio
    // place; SetCurrentAudioPID does the reverse. Without a demultiplexer the call has no effect
    // and still returns S_OK.
    if (Demux(*m_pTVCont)) g.MapProgramStreams(g.m_nMappedProgram, lVal, 0);
    return S_OK;
}

HResult CZTVCtrl::SetCurrentAudioPID(int32_t lVal) {
    CBDAGraph& g = m_pTVCont->m_BDAGraph;
    if (Demux(*m_pTVCont)) g.MapProgramStreams(g.m_nMappedProgram, 0, lVal);
    return S_OK;
}
