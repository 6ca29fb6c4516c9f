// Digital tuning: the virtual tuner filter and the section reader filter.
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>

#include "gst_util.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/source.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

namespace plat {

const Guid CLSID_Mpeg2Sections = guidOf("C666E115-BB62-4027-A113-82D643FE2D99");
const Guid CLSID_VirtualTuner = guidOf("6E1B2B53-0F3C-4C57-9B0C-8D2A5C41E7A1");
const Guid KSCATEGORY_BDA_TRANSPORT_INFORMATION = guidOf("A2E3074F-6C3D-11D3-B653-00C04F79498E");

int64_t atscChannelFrequencyKHz(int32_t ch, bool cable) {
    if (!cable) {
        if (ch >= 2 && ch <= 4) return 57000 + (ch - 2) * 6000;
        if (ch >= 5 && ch <= 6) return 79000 + (ch - 5) * 6000;
        if (ch >= 7 && ch <= 13) return 177000 + (ch - 7) * 6000;
        if (ch >= 14 && ch <= 69) return 473000 + (ch - 14) * 6000;
        return -1;
    }
    if (ch >= 2 && ch <= 13) return atscChannelFrequencyKHz(ch, false);
    if (ch >= 14 && ch <= 22) return 123000 + (ch - 14) * 6000;
    if (ch >= 23 && ch <= 94) return 219000 + (ch - 23) * 6000;
    if (ch >= 95 && ch <= 99) return 93000 + (ch - 95) * 6000;
    if (ch >= 100 && ch <= 158) return 651000 + (ch - 100) * 6000;
    return -1;
}

int64_t satelliteIntermediateKHz(const TuneRequest& r, bool* highBand) {
    const int64_t low = r.lnbLowKHz > 0 ? r.lnbLowKHz : kUniversalLnbLowKHz;
    const int64_t high = r.lnbHighKHz > 0 ? r.lnbHighKHz : kUniversalLnbHighKHz;
    const int64_t sw = r.lnbSwitchKHz > 0 ? r.lnbSwitchKHz : kUniversalLnbSwitchKHz;
    const bool upper = r.frequencyKHz >= sw;
    if (highBand) *highBand = upper;
    const int64_t f = r.frequencyKHz - (upper ? high : low);
    // A C-band LNB's oscillator lies above the carrier.
    const int64_t ifKHz = f < 0 ? -f : f;
    return ifKHz >= kSatelliteIfLowKHz && ifKHz <= kSatelliteIfHighKHz ? ifKHz : -1;
}

namespace {

const MediaType& transportType() {
    static const MediaType mt(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    return mt;
}

// ---- virtual tuner ----

constexpr size_t kChunkPackets = 348;  // about 64 KiB per sample

class VirtualTunerFilter final : public SourceFilter, public DigitalTuner {
public:
    VirtualTunerFilter(ScanTable table, uint64_t bitrate, std::string name, std::vector<std::string> systems)
        : SourceFilter(CLSID_VirtualTuner, std::move(name)), table_(std::move(table)), bitrate_(bitrate),
          systems_(std::move(systems)), tuneSource_(openTuneSource()) {
        out_ = addSourcePin("MPEG2 Transport", transportType(), kChunkPackets * ts::kPacketSize, 8);
    }
    ~VirtualTunerFilter() override {
        stopping_ = true;
        wakeClockWaiters();
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        closeTuneSource(tuneSource_);
    }

    HResult tune(const TuneRequest& r) override {
        int64_t khz = r.frequencyKHz;
        if (khz <= 0 && r.physicalChannel > 0)
            khz = atscChannelFrequencyKHz(r.physicalChannel, r.networkCode == kNetworkCodeAtscCable);
        if (khz <= 0) return E_INVALIDARG;
        const bool satellite = r.networkCode == kNetworkCodeDvbS;
        uint64_t f = uint64_t(khz) * 1000;
        if (satellite) {
            // The request's LNB values take the frequency to the tuner's band; the dish's
            // own (universal) LNB took the transponders there.
            bool high = false;
            const int64_t ifKHz = satelliteIntermediateKHz(r, &high);
            if (ifKHz < 0) f = 0;
            else f = uint64_t(ifKHz + (high ? kUniversalLnbHighKHz : kUniversalLnbLowKHz));
        }
        const VirtualMultiplex* mux = nullptr;
        if (f) {
            mux = table_.find(f, satellite ? r.polarisation : kPolarisationNotSet, [&](const VirtualMultiplex& m) {
                // A multiplex of a system the front end does not demodulate is no signal to it.
                if (!systems_.empty() && std::find(systems_.begin(), systems_.end(), m.deliverySystem) == systems_.end())
                    return false;
                // A symbol rate (kSymbols/s) is part of the locator; below 1000 the value is
                // no symbol rate (a scan's bandwidth in MHz) and any rate will do.
                if ((satellite || r.networkCode == kNetworkCodeDvbC) && r.symbolRate >= 1000 && m.symbolRate) {
                    const int64_t want = int64_t(r.symbolRate) * 1000, have = int64_t(m.symbolRate);
                    if (std::llabs(want - have) > have / 100) return false;
                }
                return true;
            });
        }
        std::shared_ptr<const MultiplexSegment> seg;
        if (mux && mux->lock) {
            // Made once per multiplex: a channel change only starts its loop again.
            std::lock_guard<std::mutex> g(segmentsLock_);
            std::shared_ptr<const MultiplexSegment>& made = segments_[mux];
            if (!made) made = multiplexSegment(*mux);
            seg = made;
        }
        std::lock_guard<std::mutex> g(m_);
        pace_.idle();  // the new multiplex owes nothing until it locks
        request_ = r;
        mux_ = mux;
        tune_ = nextTune(tuneSource_);
        loop_.reset();
        lockAtMs_ = clockMilliseconds() + (mux ? mux->lockTimeMs : 0);
        if (seg) loop_ = std::make_unique<MultiplexLoop>(seg, bitrate_, lockAtMs_);
        // The stream starts again: the demultiplexer takes up the new clock references afresh
        // (a same-multiplex tune restarts its loop) rather than carrying the old offset on.
        if (out_) markDiscontinuity(out_.get());
        baseMs_ = lockAtMs_;
        baseIndex_ = 0;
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
        std::lock_guard<std::mutex> g(m_);
        *s = {};
        if (!mux_) return S_OK;
        s->present = true;
        s->locked = mux_->lock && loop_ && clockMilliseconds() >= lockAtMs_;
        s->strength = mux_->strength;
        s->quality = s->locked ? mux_->quality : 0;
        return S_OK;
    }

    void stopping() override {
        stopping_ = true;
        wakeClockWaiters();
        pace_.idle();
    }

protected:
    void onStreamStart(Pin*) override {
        stopping_ = false;
        std::lock_guard<std::mutex> g(m_);
        baseMs_ = std::max(clockMilliseconds(), lockAtMs_);
        baseIndex_ = loop_ ? loop_->packetsWritten() : 0;
    }

    HResult fillBuffer(Pin*, uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop) override {
        *start = *stop = -1;
        const size_t count = std::min(kChunkPackets, capacity / ts::kPacketSize);
        for (;;) {
            if (stopping_) return S_FALSE;
            int64_t due;
            {
                std::lock_guard<std::mutex> g(m_);
                if (loop_) {
                    uint64_t k = loop_->packetsWritten() + count - baseIndex_;
                    due = baseMs_ + loop_->packetTimeUs(k) / 1000;
                    if (clockMilliseconds() >= due) {
                        loop_->read(data, count);
                        setSampleTune(out_.get(), tuneSource_, tune_, due);
                        pace_.reached(due);
                        *size = count * ts::kPacketSize;
                        return S_OK;
                    }
                    // Waiting for the clock alone: the stream owes nothing before the next
                    // chunk's time, so a paced clock goes on to it. (Held at the chunk
                    // delivered last, a clock may lead by less than a chunk lasts and would
                    // never reach the next one.)
                    pace_.reached(due);
                } else {
                    pace_.idle();
                    due = clockMilliseconds() + 50;  // no signal: nothing to deliver
                }
            }
            waitForClock(std::min(due, clockMilliseconds() + 50), &stopping_);
        }
    }

private:
    ScanTable table_;
    uint64_t bitrate_;
    std::vector<std::string> systems_;
    Ref<Pin> out_;
    std::mutex segmentsLock_;
    std::map<const VirtualMultiplex*, std::shared_ptr<const MultiplexSegment>> segments_;
    std::mutex m_;
    TuneRequest request_;
    const VirtualMultiplex* mux_ = nullptr;
    std::unique_ptr<MultiplexLoop> loop_;
    const uint32_t tuneSource_;
    uint64_t tune_ = 0;  // the samples' tune, moved on by every tune request
    int64_t baseMs_ = 0;
    int64_t lockAtMs_ = 0;  // until then the tuner is still locking: no lock, no data
    uint64_t baseIndex_ = 0;
    std::atomic<bool> stopping_{false};
    ClockPace pace_;  // a test's fast clock waits for the stream delivered
};

// ---- sections and tables ----

class SectionsFilter final : public Filter, public Mpeg2Data {
public:
    SectionsFilter() : Filter(CLSID_Mpeg2Sections, "MPEG-2 Sections and Tables") {
        sink_ = gst_element_factory_make("appsink", "sink");
        if (!sink_ || !gst_bin_add(GST_BIN(bin_), sink_)) return;
        g_object_set(sink_, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
        readAheadOfSink(sink_, [this](const uint8_t* d, size_t n, const SampleTune& t) {
            std::lock_guard<std::mutex> g(m_);
            // Checked under the lock a new tune's cancelRequests takes: what passes is
            // either of the current tune or collected before the cancel clears it.
            if (!tuneSuperseded(t)) collector_.feed(d, n);
        });
        GstPad* pad = gst_element_get_static_pad(sink_, "sink");
        addInputPin("In", {transportType(), MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA)}, pad);
        gst_object_unref(pad);
        collector_.pids = basePids();
        collector_.onSection = [this](uint16_t pid, const ts::Bytes& s) { store(pid, s); };
    }
    ~SectionsFilter() override {
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }
    bool isRenderer() const override { return true; }

    HResult getTable(uint16_t pid, uint8_t tableId, int32_t timeoutMs, std::vector<ts::Bytes>* out) override {
        if (!out || pid > 0x1FFF) return E_INVALIDARG;
        std::unique_lock<std::mutex> g(m_);
        const uint64_t generation = generation_;
        if (std::find(collector_.pids.begin(), collector_.pids.end(), pid) == collector_.pids.end())
            collector_.pids.push_back(pid);
        const int64_t deadline = clockMilliseconds() + std::max(0, timeoutMs);
        // Asleep until a section comes in or a cancel (both notify), or the time is up.
        std::vector<ts::Bytes> found;
        waitForEventOrClock(cv_, g, deadline, [&] { return generation != generation_ || wholeTable(pid, tableId, &found); });
        if (generation != generation_) return E_ABORT;
        if (!wholeTable(pid, tableId, out)) return VFW_E_TIMEOUT;
        return S_OK;
    }

    void cancelRequests() override {
        std::lock_guard<std::mutex> g(m_);
        ++generation_;
        tables_.clear();
        collector_.reset();
        collector_.pids = basePids();
        patTsid_ = -1;
        cv_.notify_all();
    }

private:
    struct Table {
        int version = -1;
        std::vector<ts::Bytes> sections;  // by section number; empty until seen
    };

    static std::vector<uint16_t> basePids() { return {0x00, 0x10, 0x11, 0x14, 0x1FFB}; }

    // Called by the collector with m_ held.
    void store(uint16_t pid, const ts::Bytes& s) {
        const bool longForm = (s[1] & 0x80) != 0;
        const uint16_t ext = longForm ? uint16_t(s[3] << 8 | s[4]) : 0;
        const int version = longForm ? (s[5] >> 1) & 0x1F : 0;
        const size_t number = longForm ? s[6] : 0, last = longForm ? s[7] : 0;
        if (number > last) return;
        if (pid == 0x00 && s[0] == 0x00 && longForm) {
            // A new multiplex (or the first association table since a cancel): what was
            // collected before it may be the tables of the multiplex tuned before, whose
            // packets were still on their way.
            if (patTsid_ != ext) tables_.clear();
            patTsid_ = ext;
            // Every program's map table is collected from now on, in the same pass.
            for (size_t i = 8; i + 4 + 4 <= s.size(); i += 4) {
                const uint16_t pmt = uint16_t((s[i + 2] & 0x1F) << 8 | s[i + 3]);
                if (std::find(collector_.pids.begin(), collector_.pids.end(), pmt) == collector_.pids.end())
                    collector_.pids.push_back(pmt);
            }
        }
        Table& t = tables_[key(pid, s[0], ext)];
        if (t.version != version || t.sections.size() != last + 1) {
            t.version = version;
            t.sections.assign(last + 1, {});
        }
        t.sections[number] = s;
        cv_.notify_all();
    }

    static uint64_t key(uint16_t pid, uint8_t tid, uint16_t ext) { return uint64_t(pid) << 24 | uint64_t(tid) << 16 | ext; }

    bool wholeTable(uint16_t pid, uint8_t tid, std::vector<ts::Bytes>* out) const {
        auto it = tables_.lower_bound(key(pid, tid, 0));
        for (; it != tables_.end() && (it->first >> 16) == (uint64_t(pid) << 8 | tid); ++it) {
            const auto& secs = it->second.sections;
            if (std::all_of(secs.begin(), secs.end(), [](const ts::Bytes& b) { return !b.empty(); })) {
                *out = secs;
                return true;
            }
        }
        return false;
    }

    GstElement* sink_ = nullptr;
    std::mutex m_;
    std::condition_variable cv_;
    ts::SectionCollector collector_;
    std::map<uint64_t, Table> tables_;
    uint64_t generation_ = 0;
    int32_t patTsid_ = -1;  // transport stream id of the last association table
};

} // namespace

Ref<Filter> createSectionsFilter() { return Ref<Filter>(makeObject<SectionsFilter>()); }

Ref<Filter> createVirtualTuner(const std::string& scanTablePath, uint64_t bitrate, std::string friendlyName,
                               std::vector<std::string> systems) {
    ScanTable table;
    if (!readScanTable(scanTablePath, &table)) return nullptr;
    if (friendlyName.empty()) friendlyName = "Virtual Digital Tuner";
    return Ref<Filter>(
        makeObject<VirtualTunerFilter>(std::move(table), bitrate, std::move(friendlyName), std::move(systems)));
}

std::string deviceProblem(const MediaDevice& device) {
    if (device.virtualKind != "digital") return {};
    for (const auto& [k, v] : device.virtualOptions)
        if (k == "scantable") {
            const std::string why = scanTableProblem(v);
            return why.empty() ? why : "the scan table " + v + " cannot be used: " + why;
        }
    return "no scan table is named";
}

HResult createDeviceFilter(const MediaDevice& device, Ref<Filter>* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto option = [&device](const char* key) {
        for (const auto& [k, v] : device.virtualOptions)
            if (k == key) return v;
        return std::string();
    };
    auto numbers = [](const std::string& list) {
        std::vector<int32_t> out;
        for (size_t pos = 0; pos < list.size();) {
            size_t comma = list.find(',', pos);
            int32_t c = std::atoi(list.substr(pos, comma - pos).c_str());
            if (c > 0) out.push_back(c);
            pos = comma == std::string::npos ? list.size() : comma + 1;
        }
        return out;
    };
    if ((device.virtualKind == "analog" || device.virtualKind == "encoder") && device.category == DeviceCategory::VideoCapture) {
        std::string list = option("channels");
        std::vector<int32_t> carriers = numbers(list.empty() ? "2,5,7" : list);
        if (device.virtualKind == "encoder")
            *out = createVirtualEncoderCard(std::move(carriers), device.friendlyName, option("preview") == "1");
        else
            *out = createVirtualAnalogCard(std::move(carriers), device.friendlyName, numbers(option("fm")));
    } else if (device.virtualKind == "dv" && device.category == DeviceCategory::VideoCapture) {
        std::string list = option("channels");
        *out = createVirtualDvCard(numbers(list.empty() ? "2,5,7" : list), device.friendlyName, option("mpeg") == "1");
    } else if (device.virtualKind == "digital" && device.category == DeviceCategory::Tuner) {
        std::string rate = option("rate");
        uint64_t bitrate = rate.empty() ? kDefaultMultiplexRate : std::strtoull(rate.c_str(), nullptr, 10);
        std::vector<std::string> systems;
        for (const std::string& sys : split(option("systems"), ',', false))
            if (std::string t = trim(sys); !t.empty()) systems.push_back(t);
        *out = createVirtualTuner(option("scantable"), bitrate, device.friendlyName, std::move(systems));
    } else if (device.virtualKind.empty()) {
        return createHardwareDeviceFilter(device, out);
    } else {
        return E_NOTIMPL;
    }
    return *out ? S_OK : E_INVALIDARG;
}

} // namespace plat
