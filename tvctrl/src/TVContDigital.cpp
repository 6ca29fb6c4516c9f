// Digital channel tuning on the digital graph, sub-channel stepping, re-tuning of the
// current request and direct analogue tuner access.
#include <chrono>
#include <thread>

#include "TVCont.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"

namespace {

// Antenna and cable both count, because both are addressed by physical, major and minor number; a
// caller that gets false handles the code as DVB or leaves the ATSC fields alone.
bool IsAtscCode(int32_t code) {
    return code == plat::kNetworkCodeAtscAntenna || code == plat::kNetworkCodeAtscCable;
}

} // namespace

// The settle and signal-poll waits of tuning follow the suite's clock: a test that moves
// it on scans a band in moments; without a test clock it is a plain sleep.
void CTVCont::DigitalSleep(int32_t ms) {
    // An installed hook replaces the whole wait and goes before the test clock, so a hook that
    // returns at once makes the tuning loops run without delay.
    if (m_pfnDigitalSleep) m_pfnDigitalSleep(ms);
    else if (plat::testClockActive()) plat::waitForClock(plat::clockMilliseconds() + ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Either the digital flag or a type other than analogue is enough; a selection without a device
// entry gives false, which makes TuneATSCChannel leave right after submitting.
bool CTVCont::IsDigitalDevice() const {
    const CCaptureDevice* d = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    return d && (d->m_bDigital || d->m_nType != kDeviceAnalog);
}

// Submits the request, then polls until a signal and a major number have both shown up. Only a
// positive strength leads on to the tables, the program choice and the video size; otherwise the
// call ends with the signal stored as it was last read.
void CTVCont::TuneATSCChannel(int32_t physical, int32_t major, int32_t minor, int32_t networkType) {
    static const char* const kFn = "CTVCont::TuneATSCChannel";
    CBDAGraph& g = m_BDAGraph;
    // Ends the wait for the previous channel's program; AwaitTunedProgram sets the flag again once
    // this channel has a signal.
    m_bProgramPending = false;
    // Zero means not given and becomes -1, the unset value that the poll below tests for. A call
    // with 30, 0, 0 thus asks for physical channel 30 and leaves both other numbers open.
    if (major == 0) major = -1;
    if (minor == 0) minor = -1;
    // The scanner writes the input it found the channel on (3 antenna, 5 cable) as the
    // entry's type; anything else (older files, 0 for a missing value) keeps the space.
    if (!IsAtscCode(networkType)) networkType = -1;
    // The space is rebuilt only for a known code that differs from the current one. The new code
    // is stored before CreateTuningSpace runs, so it is already in place for the new space.
    if (networkType != -1 && networkType != g.m_nNetworkCode) {
        g.m_pTuningSpace.reset();
        g.m_nNetworkCode = networkType;
        g.CreateTuningSpace();
    }
    plat::TuneRequest req;
    if (g.CurrentRequest(&req) && req.physicalChannel == physical && IsAtscCode(req.networkCode)) {
        // Inside the tuned multiplex: the current request changed and submitted again.
        TraceStep(kFn, 0, plat::strprintf("bChange = false, %d, %d, %d", physical, major, minor).c_str());
        plat::TuneRequest r;
        g.m_pTuner->currentRequest(&r);
        r.physicalChannel = physical;
        if (r.majorChannel != major) r.majorChannel = major;
        // A minor of -1 leaves the sub-channel already in the request untouched.
        if (minor > 0) {
            r.minorChannel = minor;
            g.m_nMinor = minor;
        }
        g.SubmitRequest(r);
        g.m_nPhysical = physical;
        g.m_nMajor = major;
    } else {
        g.Tune(physical, major, minor);
    }
    g.m_nPhysical = physical;
    // For an analogue device the request has been submitted by now, but there is no signal to wait
    // for and there are no tables to read.
    if (!IsDigitalDevice()) return;

    DigitalSleep(100);
    int32_t strength = 0;
    bool seen = false;
    // At most five looks. The pause is 30 ms while nothing has shown up and 40 ms once either
    // strength or major number has, so together with the first 100 ms the waits come to between
    // 250 and 290 ms when no round succeeds.
    for (int round = 0; round < 5; ++round) {
        DigitalSleep(seen ? 40 : 30);
        strength = g.SignalStrength();
        plat::TuneRequest now;
        // The numbers in the tuner's own request replace those asked for; ShowTunedProgram later
        // matches on this minor number.
        if (g.CurrentRequest(&now)) {
            g.m_nMajor = now.majorChannel;
            g.m_nMinor = now.minorChannel;
        }
        seen = strength > 0 || g.m_nMajor != -1;
        if (strength > 0 && g.m_nMajor != -1) break;
    }
    g.m_nSignal = strength;
    if (strength > 0) {
        g.ReadTables(false);
        AwaitTunedProgram();
        SizeVideo();
    }
}

// Turns the tuned channel into a program number and shows it. False means the tables are not
// complete yet or ShowProgram refused, and AwaitTunedProgram then keeps the program pending.
// Without a match the number stays 0 and is still passed on.
bool CTVCont::ShowTunedProgram() {
    CBDAGraph& g = m_BDAGraph;
    if (!g.m_pReader->IsDone()) return false;
    int32_t program = 0;
    if (IsAtscCode(g.m_nNetworkCode)) {
        // With several entries of the same minor number the last one wins; a minor of 0 or -1
        // matches nothing.
        for (const auto& c : g.m_pReader->m_aChannels)
            if (c->nMinor == g.m_nMinor && g.m_nMinor > 0) program = c->nProgram;
    } else if (g.m_nSID > 0) {
        // For DVB the service id is itself the program number, so no list lookup is needed.
        program = g.m_nSID;
    }
    return g.ShowProgram(program);
}

void CTVCont::AwaitTunedProgram() {
    // The first look is made at once. Only if it fails is the signal wait armed, with a fresh
    // count of looks for this channel.
    m_bProgramPending = !ShowTunedProgram();
    m_nProgramLooks = kProgramLooks;
    if (!m_bProgramPending) return;
    TraceStep("CTVCont::AwaitTunedProgram", 0, "Tables Pending");
    ArmSignalWait();
}

// The DVB counterpart of TuneATSCChannel: the same submit, poll and show sequence, with the
// network, transport and service ids read back in place of major and minor.
void CTVCont::TuneDVBChannel(int32_t frequency, int32_t band, int32_t onid, int32_t tsid, int32_t sid) {
    CBDAGraph& g = m_BDAGraph;
    m_bProgramPending = false;
    if (frequency == 0) frequency = -1;
    if (band == 0) band = -1;
    g.TuneDVB(frequency, band, onid, tsid, sid);
    int32_t strength = 0;
    // Ten looks 50 ms apart, so at most about half a second; the loop ends early once there is
    // strength and a network id.
    for (int round = 0; round < 10; ++round) {
        DigitalSleep(50);
        strength = g.SignalStrength();
        plat::TuneRequest now;
        if (g.CurrentRequest(&now)) {
            g.m_nONID = now.onid;
            g.m_nSID = now.sid;
            g.m_nTSID = now.tsid;
        }
        if (strength > 0 && g.m_nONID != -1) break;
    }
    g.m_nSignal = strength;
    // When no strength is reported but the statistics call succeeds, the signal is taken as 1, so
    // the tables are still read.
    if (strength <= 0 && g.GetSignalStatistics()) g.m_nSignal = 1;
    if (g.m_nSignal > 0) {
        g.ReadTables(false);
        AwaitTunedProgram();
        SizeVideo();
    }
}

namespace {

// The entry after (step 1) or before (step -1) the one at, without wrapping; -1 when none.
int Neighbour(int at, int step, int count) {
    // An entry that was not found must stop here: -1 with step 1 would otherwise give 0 and jump
    // to the first entry. At 2 of 3 entries, step 1 gives 3, which is out of range and returns -1.
    if (at < 0) return -1;
    const int next = at + step;
    return next >= 0 && next < count ? next : -1;
}

} // namespace

// Finds the current channel in the table list, takes its neighbour, re-tunes inside the same
// multiplex and shows the neighbour's program. It does nothing at either end of the list or when
// the current channel is not listed.
static void StepSubChannel(CTVCont& tv, int step) {
    if (!tv.m_bDigitalMode) return;
    // During time shift, playback may lag behind the live signal and would go on showing the old
    // sub-channel. A running source is paused, moved to the latest available position and started
    // again; a recording in progress is left undisturbed.
    if (tv.m_bTimeshift && !tv.m_bRecordingInProgress && tv.m_pSourceMediaControl) {
        plat::FilterState state = plat::FilterState::Stopped;
        if (plat::succeeded(tv.m_pSourceMediaControl->getState(0, &state)) && state == plat::FilterState::Running) {
            tv.m_pSourceMediaControl->pause();
            if (tv.m_pStreamSeeking) {
                plat::RefTime earliest = 0, latest = 0;
                if (plat::succeeded(tv.m_pStreamSeeking->getAvailable(&earliest, &latest)))
                    tv.m_pStreamSeeking->setPosition(latest);
            }
            tv.m_pSourceMediaControl->run();
        }
    }
    CBDAGraph& g = tv.m_BDAGraph;
    CPsiReader& r = *g.m_pReader;
    // An incomplete list could give the wrong neighbour, so stepping waits until the reader is
    // done.
    if (!r.IsDone()) return;
    const int count = int(r.m_aChannels.size());
    if (tv.m_nNetworkKind == kDeviceATSC || IsAtscCode(g.m_nNetworkCode)) {
        if (g.m_nMajor == -1 || g.m_nMinor == -1) return;
        int at = -1;
        for (int i = 0; i < count; ++i)
            if (r.m_aChannels[size_t(i)]->nMinor == g.m_nMinor) at = i;
        const int next = Neighbour(at, step, count);
        if (next < 0) return;
        const _CPsiChannel& c = *r.m_aChannels[size_t(next)];
        // Physical and major number are passed on as they are, so only the minor changes.
        tv.ReTuneATSC(g.m_nPhysical, g.m_nMajor, c.nMinor);
        g.ShowProgram(c.nProgram);
    } else {
        // Both ids must be known, since a service id only identifies a service within its network
        // and transport stream.
        if (g.m_nONID == -1 || g.m_nTSID == -1) return;
        int at = -1;
        for (int i = 0; i < count; ++i)
            if (r.m_aChannels[size_t(i)]->nTSID == g.m_nTSID && r.m_aChannels[size_t(i)]->nChannelId == g.m_nSID) at = i;
        const int next = Neighbour(at, step, count);
        if (next < 0) return;
        const _CPsiChannel& c = *r.m_aChannels[size_t(next)];
        // The value kept in m_nSymbolRate is passed as the bandwidth; ReTuneDVBT stores it back in
        // the same field.
        tv.ReTuneDVBT(g.m_nFrequency, g.m_nSymbolRate, g.m_nONID, c.nTSID, c.nChannelId);
        g.ShowProgram(c.nProgram);
    }
}

void CTVCont::SubChannelUp() {
    StepSubChannel(*this, 1);
}

void CTVCont::SubChannelDown() {
    StepSubChannel(*this, -1);
}

// Edits the tuner's current request rather than building a new one. If there is no tuner or the
// request is not ATSC, nothing is submitted, but the wait and the signal reading still take place.
void CTVCont::ReTuneATSC(int32_t physical, int32_t major, int32_t minor) {
    CBDAGraph& g = m_BDAGraph;
    plat::TuneRequest r;
    if (g.m_pTuner && plat::succeeded(g.m_pTuner->currentRequest(&r)) && IsAtscCode(r.networkCode)) {
        r.physicalChannel = physical;
        if (r.majorChannel != major) r.majorChannel = major;
        if (minor > 0) {
            r.minorChannel = minor;
            g.m_nMinor = minor;
        }
        g.SubmitRequest(r);
        g.m_nPhysical = physical;
        g.m_nMajor = major;
    }
    DigitalSleep(200);
    g.m_nSignal = g.SignalStrength();
    // What the tuner now reports overrides the numbers stored above, so the next step starts from
    // the real position.
    if (g.CurrentRequest(&r) && IsAtscCode(r.networkCode)) {
        g.m_nMajor = r.majorChannel;
        g.m_nMinor = r.minorChannel;
    }
}

// Works like ReTuneATSC for DVB-T requests only. The bandwidth does not go into the request; it is
// just remembered in m_nSymbolRate.
void CTVCont::ReTuneDVBT(int32_t frequency, int32_t bandwidth, int32_t onid, int32_t tsid, int32_t sid) {
    CBDAGraph& g = m_BDAGraph;
    plat::TuneRequest r;
    if (g.m_pTuner && plat::succeeded(g.m_pTuner->currentRequest(&r)) && r.networkCode == plat::kNetworkCodeDvbT) {
        r.frequencyKHz = frequency;
        if (r.onid != onid || r.tsid != tsid) {
            r.onid = onid;
            r.tsid = tsid;
        }
        g.m_nONID = onid;
        g.m_nTSID = tsid;
        // A sid of 0 or below keeps the service already in the request.
        if (sid > 0) {
            r.sid = sid;
            g.m_nSID = sid;
        }
        g.SubmitRequest(r);
        g.m_nFrequency = frequency;
        g.m_nSymbolRate = bandwidth;
    }
    // One fixed wait instead of a polling loop.
    DigitalSleep(200);
    g.m_nSignal = g.SignalStrength();
    if (g.CurrentRequest(&r) && r.networkCode == plat::kNetworkCodeDvbT) {
        g.m_nONID = r.onid;
        g.m_nSID = r.sid;
        g.m_nTSID = r.tsid;
    }
}

// A standard of 0 means not given: the configured one is used, and if that is 0 too, the tuner is
// asked for its current format.
bool CTVCont::TuneFrequencyKs(int32_t frequency, int32_t standard) {
    if (standard == 0) {
        standard = m_nTunerVideoStandard;
        if (standard == 0 && m_pTvTunerControl) m_pTvTunerControl->getTvFormat(&standard);
    }
    return m_KsTuner.SetFrequency(frequency, CKsTuner::kModeTV, standard);
}

// True only when the tuner really feeds the video decoder and the channel lies within the limits,
// both ends included. Passing -1 asks about the routing alone.
bool CTVCont::IsChannelInRange(int32_t channel) {
    if (!m_pTvTunerControl) return false;
    plat::Crossbar* xbar = GetCrossbar();
    if (!xbar) return false;
    int32_t outputs = 0, inputs = 0, routed = -1;
    if (plat::failed(xbar->getPinCounts(&outputs, &inputs))) return false;
    // The tuner input is routed to the video decoder output.
    bool tunerRouted = false;
    // Ends at the first decoder output fed by the tuner. Outputs that cannot be queried, or that
    // have no input routed to them, are passed over rather than failing the call.
    for (int32_t o = 0; o < outputs && !tunerRouted; ++o) {
        int32_t related = 0, type = 0;
        if (plat::failed(xbar->getPinInfo(false, o, &related, &type)) || type != plat::PhysConn_Video_VideoDecoder) continue;
        if (plat::failed(xbar->isRoutedTo(o, &routed)) || routed < 0) continue;
        if (plat::succeeded(xbar->getPinInfo(true, routed, &related, &type)) && type == plat::PhysConn_Video_Tuner)
            tunerRouted = true;
    }
    if (!tunerRouted) return false;
    return channel == -1 || (channel >= m_nMinChannel && channel <= m_nMaxChannel);
}
