// DVB and ATSC front ends through libdvbv5, and the tuner filter that reads the adapter's
// DVR device.
#include "plat/media/dvbtuner.h"

#include <fcntl.h>
#include <libdvbv5/dvb-demux.h>
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/dvb-sat.h>
#include <libdvbv5/dvb-v5-std.h>
#include <linux/dvb/dmx.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "gst_util.h"
#include "plat/base/testclock.h"
#include "plat/media/graph.h"
#include "plat/media/source.h"

namespace plat {

const Guid CLSID_DvbTuner = guidOf("3C8E51A2-6B0F-4D7E-9A14-E25F7C0B8D36");

namespace {

bool offers(const std::vector<uint32_t>& systems, uint32_t sys) {
    return std::find(systems.begin(), systems.end(), sys) != systems.end();
}

// The system to use: the preferred one, else the alternative, when the front end offers it.
bool pick(const std::vector<uint32_t>& systems, uint32_t preferred, uint32_t alternative, uint32_t* out) {
    // An empty list means the front end reported nothing, so the preferred system is taken
    // unchecked. A front end listing only SYS_DVBT2 gets that for a DVB-T request. SYS_UNDEFINED
    // as the alternative means there is none, and on failure out is not written.
    if (systems.empty() || offers(systems, preferred)) *out = preferred;
    else if (alternative != SYS_UNDEFINED && offers(systems, alternative)) *out = alternative;
    else return false;
    return true;
}

// Values without a counterpart here, including an unset one, give the caller's fallback, which
// differs by network: QAM_AUTO for DVB-T and DVB-C, QPSK for satellite.
uint32_t feModulation(int32_t bda, uint32_t fallback) {
    switch (bda) {
    case BDA_MOD_16QAM: return QAM_16;
    case BDA_MOD_32QAM: return QAM_32;
    case BDA_MOD_64QAM: return QAM_64;
    case BDA_MOD_128QAM: return QAM_128;
    case BDA_MOD_256QAM: return QAM_256;
    case BDA_MOD_QPSK:
    case BDA_MOD_NBC_QPSK: return QPSK;
    case BDA_MOD_8VSB: return VSB_8;
    case BDA_MOD_16VSB: return VSB_16;
    case BDA_MOD_8PSK:
    case BDA_MOD_NBC_8PSK: return PSK_8;
    case BDA_MOD_16APSK: return APSK_16;
    case BDA_MOD_32APSK: return APSK_32;
    default: return fallback;
    }
}

bool secondGenerationSatellite(int32_t bda) {
    // Plain QPSK is absent because DVB-S uses it too, so it does not prove a second generation
    // signal.
    return bda == BDA_MOD_8PSK || bda == BDA_MOD_16APSK || bda == BDA_MOD_32APSK || bda == BDA_MOD_NBC_QPSK ||
           bda == BDA_MOD_NBC_8PSK;
}

uint32_t polarisationOf(char p) {
    switch (p) {
    case 'V': case 'v': return POLARIZATION_V;
    case 'L': case 'l': return POLARIZATION_L;
    case 'R': case 'r': return POLARIZATION_R;
    default: return POLARIZATION_H;
    }
}

// Maps lo..hi to 0..100 and clamps outside it; lo must be below hi. With -60000 in -85000..-35000
// the result is 25000 * 100 / 50000 = 50. Fractions are dropped.
int32_t scaled(int64_t v, int64_t lo, int64_t hi) {
    if (v <= lo) return 0;
    if (v >= hi) return 100;
    return int32_t((v - lo) * 100 / (hi - lo));
}

} // namespace

// Only translates the request and touches no device. The list is emptied before any check and
// filled after the last one, so an error always leaves it empty.
HResult dvbPropertiesFor(const TuneRequest& r, const DvbSatellite& sat, const std::vector<uint32_t>& systems,
                         std::vector<DvbProperty>* out) {
    if (!out) return E_POINTER;
    out->clear();
    int64_t khz = r.frequencyKHz;
    const bool atsc = r.networkCode == kNetworkCodeAtscAntenna || r.networkCode == kNetworkCodeAtscCable;
    // A channel number counts only when no frequency is given: antenna channel 14 becomes 473000
    // kHz. An unknown channel gives -1, which the next check rejects.
    if (khz <= 0 && atsc && r.physicalChannel > 0)
        khz = atscChannelFrequencyKHz(r.physicalChannel, r.networkCode == kNetworkCodeAtscCable);
    if (khz <= 0) return E_INVALIDARG;
    // Hz must fit the property (satellite frequencies stay in kHz).
    if (r.networkCode != kNetworkCodeDvbS && khz > 0xFFFFFFFFll / 1000) return E_INVALIDARG;
    uint32_t sys = SYS_UNDEFINED;
    auto& p = *out;
    switch (r.networkCode) {
    case kNetworkCodeDvbT: {
        if (!pick(systems, SYS_DVBT, SYS_DVBT2, &sys)) return E_INVALIDARG;
        // 8 MHz is assumed when the request names no bandwidth; 7 becomes 7000000 Hz.
        const uint32_t bw = r.bandwidthMHz > 0 ? uint32_t(r.bandwidthMHz) * 1000000u : 8000000u;
        p = {{DTV_DELIVERY_SYSTEM, sys},          {DTV_FREQUENCY, uint32_t(khz * 1000)},
             {DTV_BANDWIDTH_HZ, bw},              {DTV_MODULATION, feModulation(r.modulation, QAM_AUTO)},
             {DTV_INVERSION, INVERSION_AUTO},     {DTV_CODE_RATE_HP, FEC_AUTO},
             {DTV_CODE_RATE_LP, FEC_AUTO},        {DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_AUTO},
             {DTV_GUARD_INTERVAL, GUARD_INTERVAL_AUTO}, {DTV_HIERARCHY, HIERARCHY_AUTO}};
        break;
    }
    case kNetworkCodeDvbS: {
        const bool s2 = secondGenerationSatellite(r.modulation);
        // 8PSK, for example, demands DVB-S2 with no alternative. Plain QPSK asks for DVB-S and
        // settles for DVB-S2 if that is all the front end lists.
        if (!pick(systems, s2 ? SYS_DVBS2 : SYS_DVBS, s2 ? SYS_UNDEFINED : SYS_DVBS2, &sys)) return E_INVALIDARG;
        // Unlike cable below, satellite has no default symbol rate. The request counts in
        // thousands, so 27500 becomes 27500000 symbols per second.
        if (r.symbolRate <= 0) return E_INVALIDARG;
        // Satellite frequencies stay in kHz: libdvbv5 turns them into the LNB's IF.
        p = {{DTV_DELIVERY_SYSTEM, sys},
             {DTV_FREQUENCY, uint32_t(khz)},
             {DTV_SYMBOL_RATE, uint32_t(r.symbolRate) * 1000u},
             {DTV_MODULATION, feModulation(r.modulation, QPSK)},
             {DTV_INNER_FEC, FEC_AUTO},
             {DTV_INVERSION, INVERSION_AUTO},
             // The request's own polarisation, else the satellite setting's.
             {DTV_POLARIZATION, polarisationOf(r.polarisation == kPolarisationVertical   ? 'V'
                                               : r.polarisation == kPolarisationLeft     ? 'L'
                                               : r.polarisation == kPolarisationRight    ? 'R'
                                               : r.polarisation == kPolarisationHorizontal ? 'H'
                                                                                           : sat.polarisation)}};
        // Tests the system chosen, not the modulation, so a QPSK request that fell back to DVB-S2
        // gets a roll-off as well.
        if (sys == SYS_DVBS2) p.push_back({DTV_ROLLOFF, ROLLOFF_AUTO});
        break;
    }
    case kNetworkCodeDvbC: {
        if (!pick(systems, SYS_DVBC_ANNEX_A, SYS_DVBC_ANNEX_C, &sys)) return E_INVALIDARG;
        // Without a symbol rate in the request, 6900 kSymbols/s is used.
        const uint32_t sr = r.symbolRate > 0 ? uint32_t(r.symbolRate) * 1000u : 6900000u;
        p = {{DTV_DELIVERY_SYSTEM, sys},
             {DTV_FREQUENCY, uint32_t(khz * 1000)},
             {DTV_SYMBOL_RATE, sr},
             {DTV_MODULATION, feModulation(r.modulation, QAM_AUTO)},
             {DTV_INNER_FEC, FEC_AUTO},
             {DTV_INVERSION, INVERSION_AUTO}};
        break;
    }
    case kNetworkCodeAtscAntenna:
    case kNetworkCodeAtscCable: {
        const bool cable = r.networkCode == kNetworkCodeAtscCable;
        // Cable and antenna use different systems, and neither can stand in for the other, so no
        // alternative is offered. The default modulation below differs in the same way.
        if (!pick(systems, cable ? SYS_DVBC_ANNEX_B : SYS_ATSC, SYS_UNDEFINED, &sys)) return E_INVALIDARG;
        p = {{DTV_DELIVERY_SYSTEM, sys},
             {DTV_FREQUENCY, uint32_t(khz * 1000)},
             {DTV_MODULATION, feModulation(r.modulation, cable ? QAM_256 : VSB_8)},
             {DTV_INVERSION, INVERSION_AUTO}};
        break;
    }
    default:
        return E_INVALIDARG;
    }
    return S_OK;
}

// Turns driver readings into percentages. Decibel readings come in thousandths, so strength runs
// from -85 to -35 dBm and quality from 0 to 25 dB: a carrier-to-noise value of 15000 gives 60.
SignalStatistics scaleStatistics(const DvbRawStatistics& raw) {
    SignalStatistics s;
    s.present = (raw.status & (FE_HAS_SIGNAL | FE_HAS_CARRIER)) != 0;
    s.locked = (raw.status & FE_HAS_LOCK) != 0;
    if (raw.strength.scale == FE_SCALE_RELATIVE) s.strength = scaled(raw.strength.value, 0, 65535);
    else if (raw.strength.scale == FE_SCALE_DECIBEL) s.strength = scaled(raw.strength.value, -85000, -35000);
    if (raw.cnr.scale == FE_SCALE_RELATIVE) s.quality = scaled(raw.cnr.value, 0, 65535);
    else if (raw.cnr.scale == FE_SCALE_DECIBEL) s.quality = scaled(raw.cnr.value, 0, 25000);
    else s.quality = s.locked ? 100 : 0;
    // These two override the readings above: a driver may still report noise figures without a
    // lock, or a level without a signal, and the caller should see zero then.
    if (!s.locked) s.quality = 0;
    if (!s.present) s.strength = 0;
    return s;
}

bool parseFrontendPath(const std::string& path, int* adapter, int* frontend) {
    // %n records how many characters were read and is not counted in sscanf's result, so 2 means
    // both numbers were found. Comparing it with the length rejects trailing text such as
    // "/dev/dvb/adapter0/frontend0x". Since %d accepts a minus sign, negative numbers are refused
    // separately. The outputs may be null and are untouched on failure.
    int a = -1, f = -1, used = 0;
    if (std::sscanf(path.c_str(), "/dev/dvb/adapter%d/frontend%d%n", &a, &f, &used) != 2 || size_t(used) != path.size() ||
        a < 0 || f < 0)
        return false;
    if (adapter) *adapter = a;
    if (frontend) *frontend = f;
    return true;
}

namespace {

// Owns parms_ and both stream descriptors. The mutex covers tune and statistics, which both work
// on the shared parms_ structure; opening and closing the stream do not take it. Methods returning
// int give 0 or a positive errno value.
class LibDvbv5Frontend final : public DvbFrontendIo {
public:
    LibDvbv5Frontend(dvb_v5_fe_parms* parms, int adapter, int frontend)
        : parms_(parms), adapter_(adapter), frontend_(frontend) {}
    ~LibDvbv5Frontend() override {
        closeTransportStream();
        dvb_fe_close(parms_);
    }

    int openTransportStream(int* fd) override {
        // Once open, later calls return the same descriptor. It stays owned by this object, and
        // callers must not close it.
        if (dvrFd_ < 0) {
            const std::string base = "/dev/dvb/adapter" + std::to_string(adapter_);
            // The demux and DVR devices are taken to have the same number as the front end.
            const std::string demux = base + "/demux" + std::to_string(frontend_);
            const std::string dvr = base + "/dvr" + std::to_string(frontend_);
            if (failed(checkDeviceNode(demux)) || failed(checkDeviceNode(dvr))) return ENOENT;
            demuxFd_ = ::open(demux.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (demuxFd_ < 0) return errno;
            // PID 0x2000: the whole transport stream to the DVR device.
            if (dvb_set_pesfilter(demuxFd_, 0x2000, DMX_PES_OTHER, DMX_OUT_TS_TAP, 4 * 1024 * 1024) != 0) {
                closeTransportStream();
                return EIO;
            }
            dvrFd_ = ::open(dvr.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (dvrFd_ < 0) {
                // Saved first, because the close calls that follow may change errno.
                const int e = errno;
                closeTransportStream();
                return e;
            }
        }
        *fd = dvrFd_;
        return 0;
    }
    void closeTransportStream() override {
        if (dvrFd_ >= 0) ::close(dvrFd_);
        // dvb_dmx_close also stops the filter before closing the descriptor. Resetting both to -1
        // lets this run again without effect, as happens when the filter's destructor is followed
        // by this object's own.
        if (demuxFd_ >= 0) dvb_dmx_close(demuxFd_);
        dvrFd_ = demuxFd_ = -1;
    }

    std::vector<uint32_t> deliverySystems() override {
        std::vector<uint32_t> out;
        for (int i = 0; i < parms_->num_systems && i < MAX_DELIVERY_SYSTEMS; ++i) out.push_back(parms_->systems[i]);
        return out;
    }
    int tune(const std::vector<DvbProperty>& props, const DvbSatellite& sat) override {
        std::lock_guard<std::mutex> g(m_);
        uint32_t sys = SYS_UNDEFINED;
        for (const DvbProperty& p : props)
            if (p.cmd == DTV_DELIVERY_SYSTEM) sys = p.value;
        // Must come before the other properties: it sets up the parameter list for the system, and
        // dvb_fe_store_parm rejects a parameter that is not in that list. The library returns
        // negative errno values, turned positive here.
        if (int r = dvb_set_sys(parms_, fe_delivery_system_t(sys))) return r < 0 ? -r : r;
        const bool satellite = sys == SYS_DVBS || sys == SYS_DVBS2 || sys == SYS_TURBO || sys == SYS_ISDBS;
        // Cleared on every tune so that an LNB from an earlier satellite tune does not alter the
        // frequency of a terrestrial or cable one.
        parms_->lnb = nullptr;
        parms_->sat_number = -1;
        if (satellite) {
            const int lnb = dvb_sat_search_lnb(sat.lnb.c_str());
            if (lnb < 0) return EINVAL;
            parms_->lnb = dvb_sat_get_lnb(lnb);
            parms_->sat_number = sat.satNumber;
        }
        for (const DvbProperty& p : props)
            if (p.cmd != DTV_DELIVERY_SYSTEM && dvb_fe_store_parm(parms_, p.cmd, p.value) != 0) return EINVAL;
        int r = dvb_fe_set_parms(parms_);
        return r < 0 ? -r : r;
    }
    int statistics(DvbRawStatistics* raw) override {
        std::lock_guard<std::mutex> g(m_);
        *raw = {};
        // Fetches fresh values from the driver; the retrieve calls below only read what this
        // stored.
        if (int r = dvb_fe_get_stats(parms_)) return r < 0 ? -r : r;
        uint32_t status = 0;
        dvb_fe_retrieve_stats(parms_, DTV_STATUS, &status);
        raw->status = status;
        // Decibel values can be negative and must be read from the signed field; the other scales
        // use the unsigned one. Layer 0 is the figure for the whole signal.
        auto take = [this](unsigned cmd, DvbStat* out) {
            if (dtv_stats* st = dvb_fe_retrieve_stats_layer(parms_, cmd, 0)) {
                out->scale = st->scale;
                out->value = st->scale == FE_SCALE_DECIBEL ? st->svalue : int64_t(st->uvalue);
            }
        };
        take(DTV_STAT_SIGNAL_STRENGTH, &raw->strength);
        take(DTV_STAT_CNR, &raw->cnr);
        return 0;
    }

private:
    std::mutex m_;
    dvb_v5_fe_parms* parms_;
    int adapter_, frontend_;
    int demuxFd_ = -1, dvrFd_ = -1;
};

// 65424 bytes, the most whole 188-byte packets that fit in 64 KiB.
constexpr size_t kChunkBytes = 348 * 188;

// Joins control calls to the streaming thread. m_ guards request_, tune_ and satellite_, while
// stopping_ is atomic so that fillBuffer can check it without the lock. fillBuffer also reads
// dvrFd_, which prepareRun sets before streaming.
class DvbTunerFilter final : public SourceFilter, public DigitalTuner, public SatelliteTuning {
public:
    DvbTunerFilter(std::unique_ptr<DvbFrontendIo> fe, std::string name)
        : SourceFilter(CLSID_DvbTuner, std::move(name)), fe_(std::move(fe)), systems_(fe_->deliverySystems()),
          tuneSource_(openTuneSource()) {
        out_ = addSourcePin("MPEG2 Transport", MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), kChunkBytes, 8);
    }
    ~DvbTunerFilter() override {
        // The order matters: the flag ends fillBuffer's loop, the state change waits for streaming
        // to finish, and only then is the descriptor it polls closed.
        stopping_ = true;
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        fe_->closeTransportStream();
        closeTuneSource(tuneSource_);
    }

    HResult tune(const TuneRequest& r) override {
        DvbSatellite sat;
        {
            // Copies the setting and releases the lock, so that a slow front end does not hold up
            // fillBuffer or the other calls that need m_.
            std::lock_guard<std::mutex> g(m_);
            sat = satellite_;
        }
        std::vector<DvbProperty> props;
        HResult hr = dvbPropertiesFor(r, sat, systems_, &props);
        if (failed(hr)) return hr;
        if (fe_->tune(props, sat) != 0) return E_FAIL;
        // Reached only when the front end accepted the properties, so after a failed tune
        // currentRequest still gives the last accepted request. Samples carry the new tune number
        // from here on.
        std::lock_guard<std::mutex> g(m_);
        request_ = r;
        tune_ = nextTune(tuneSource_);
        return S_OK;
    }
    HResult currentRequest(TuneRequest* r) override {
        if (!r) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *r = request_;
        return S_OK;
    }
    HResult signalStatistics(SignalStatistics* s) override {
        if (!s) return E_POINTER;
        DvbRawStatistics raw;
        if (fe_->statistics(&raw) != 0) return E_FAIL;
        *s = scaleStatistics(raw);
        return S_OK;
    }
    HResult putSatellite(const DvbSatellite& s) override {
        // Accepts -1 for no switch position, or 0 to 3. The setting is only stored; it takes
        // effect at the next tune.
        if (s.satNumber < -1 || s.satNumber > 3) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        satellite_ = s;
        return S_OK;
    }
    HResult getSatellite(DvbSatellite* s) override {
        if (!s) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *s = satellite_;
        return S_OK;
    }

    // Opens the stream before running so that a missing device or denied access is returned to the
    // caller as its own error, not met later on the streaming thread.
    HResult prepareRun() override {
        HResult hr = SourceFilter::prepareRun();
        if (failed(hr)) return hr;
        int fd = -1;
        const int e = fe_->openTransportStream(&fd);
        if (e == ENOENT || e == ENODEV || e == ENXIO) return E_DEVICE_NOT_CONNECTED;
        if (e == EACCES || e == EPERM) return E_ACCESSDENIED;
        if (e || fd < 0) return E_FAIL;
        dvrFd_ = fd;
        return S_OK;
    }
    void stopping() override { stopping_ = true; }

protected:
    // Undoes an earlier stop; without this, a restarted stream would end at its first buffer.
    void onStreamStart(Pin*) override { stopping_ = false; }

    HResult fillBuffer(Pin*, uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop) override {
        *start = *stop = -1;
        // Rounds down to whole packets: a capacity of 1000 gives 940. Below 188 nothing fits, and
        // the call fails.
        const size_t want = std::min(capacity, kChunkBytes) / 188 * 188;
        if (dvrFd_ < 0 || want == 0) return E_FAIL;
        for (;;) {
            if (stopping_) return S_FALSE;
            pollfd p{dvrFd_, POLLIN, 0};
            int r = ::poll(&p, 1, 100);  // bounded so a stop is seen
            if (r < 0 && errno != EINTR) return lost();
            // A timeout or an interrupting signal brings the loop back to the stop check.
            if (r <= 0) continue;
            if (p.revents & POLLNVAL) return lost();
            ssize_t n = ::read(dvrFd_, data, want);
            if (n > 0) {
                *size = size_t(n);
                // tune can change tune_ from another thread, so the sample is marked under the
                // lock.
                std::lock_guard<std::mutex> g(m_);
                setSampleTune(out_.get(), tuneSource_, tune_, clockMilliseconds());
                return S_OK;
            }
            if (n == 0) return lost();  // the stream's end: the device went away
            if (errno == EOVERFLOW) {
                markDiscontinuity(out_.get());  // the driver's buffer ran over: data lost
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) return lost();
            // Checked only after a read found nothing, so data still buffered when the device hung
            // up is delivered first.
            if (p.revents & POLLHUP) return lost();
        }
    }

private:
    // Tells the application through the graph, if the filter is in one, and returns the failure
    // that ends the stream.
    HResult lost() {
        if (FilterGraph* g = graph()) g->notifyEvent(EC_DEVICE_LOST, 0, 0);
        return E_FAIL;
    }
    // Must stay declared before systems_: members are initialised in declaration order, and
    // systems_ is filled by calling fe_.
    std::unique_ptr<DvbFrontendIo> fe_;
    Ref<Pin> out_;
    std::vector<uint32_t> systems_;
    std::mutex m_;
    TuneRequest request_;
    const uint32_t tuneSource_;
    uint64_t tune_ = 0;  // the samples' tune, moved on by every tune request
    DvbSatellite satellite_;
    int dvrFd_ = -1;  // owned by the front end
    std::atomic<bool> stopping_{false};
};

} // namespace

// Runs its checks in order and stops at the first failure, so result names the earliest cause. A
// null return means failure; result itself may be null.
std::unique_ptr<DvbFrontendIo> openDvbFrontend(const std::string& path, HResult* result) {
    HResult hr = checkDeviceNode(path);
    int adapter = 0, frontend = 0;
    if (succeeded(hr) && !parseFrontendPath(path, &adapter, &frontend)) hr = E_NOT_A_DEVICE;
    if (succeeded(hr)) {
        // Tested separately because a failed open below is reported as E_NOT_A_DEVICE, which would
        // hide a permission problem.
        if (::access(path.c_str(), R_OK | W_OK) != 0) {
            hr = E_ACCESSDENIED;
        } else if (dvb_v5_fe_parms* parms = dvb_fe_open_flags(adapter, frontend, 0, 0, nullptr, O_RDWR | O_NONBLOCK)) {
            if (result) *result = S_OK;
            return std::make_unique<LibDvbv5Frontend>(parms, adapter, frontend);
        } else {
            hr = E_NOT_A_DEVICE;
        }
    }
    if (result) *result = hr;
    return nullptr;
}

// Takes over the front end, which then lives as long as the filter. A null front end gives a null
// filter.
Ref<Filter> createDvbTunerFilter(std::unique_ptr<DvbFrontendIo> frontend, std::string friendlyName) {
    if (!frontend) return nullptr;
    if (friendlyName.empty()) friendlyName = "DVB Tuner";
    return Ref<Filter>(makeObject<DvbTunerFilter>(std::move(frontend), std::move(friendlyName)));
}

Ref<Filter> createDvbTuner(const std::string& frontendPath, const std::string& friendlyName, HResult* result) {
    // On failure, result already holds the reason from openDvbFrontend.
    std::unique_ptr<DvbFrontendIo> fe = openDvbFrontend(frontendPath, result);
    if (!fe) return nullptr;
    return createDvbTunerFilter(std::move(fe), friendlyName);
}

} // namespace plat
