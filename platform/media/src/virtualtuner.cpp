#include "plat/media/virtualtuner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "gst_util.h"
#include "plat/base/text.h"

namespace plat {
namespace {

constexpr int kSegmentFrames = 60;  // 2.4 s at 25 frames/s: whole audio frames of both codecs too
constexpr int64_t kSegment90k = 216000;
constexpr int64_t kPtsShift90k = 45000;  // keeps every DTS ahead of the rewritten PCR

std::string trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

uint64_t toU64(const std::string& s, uint64_t def = 0) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    return end && end != s.c_str() ? uint64_t(v) : def;
}

std::string cacheFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

std::vector<uint16_t> streamsOf(const VirtualService& v) {
    std::vector<uint16_t> out;
    if (v.videoPid) out.push_back(v.videoPid);
    out.insert(out.end(), v.audioPids.begin(), v.audioPids.end());
    return out;
}

// Services whose streams are those of an earlier one (a channel under two service ids, as
// broadcasters list them) share them; otherwise the generator's multiplexer keeps the PIDs
// below 0x40 and cannot share one PID between streams, so such a table would never make its
// multiplex. Services without a PMT PID get a free one.
bool checkServicePids(std::vector<VirtualService>* services) {
    std::vector<uint16_t> used;
    std::vector<std::vector<uint16_t>> tuples;
    for (const auto& s : *services) {
        if (s.pmtPid) used.push_back(s.pmtPid);
        auto streams = streamsOf(s);
        if (std::find(tuples.begin(), tuples.end(), streams) != tuples.end()) continue;
        tuples.push_back(streams);
        used.insert(used.end(), streams.begin(), streams.end());
    }
    size_t n = 0;
    for (auto& s : *services) {
        ++n;
        if (s.pmtPid) continue;
        uint16_t pid = uint16_t(0x100 * n);
        while (std::find(used.begin(), used.end(), pid) != used.end()) pid = uint16_t(pid + 0x10);
        s.pmtPid = pid;
        used.push_back(pid);
    }
    std::vector<uint16_t> sorted = used;
    std::sort(sorted.begin(), sorted.end());
    return std::all_of(used.begin(), used.end(), [](uint16_t p) { return p >= 0x40 && p <= 0x1FFE; }) &&
           std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// The services whose streams the generator makes: one of each set of shared streams.
std::vector<VirtualService> distinctStreams(const std::vector<VirtualService>& services) {
    std::vector<VirtualService> out;
    for (const auto& s : services)
        if (std::none_of(out.begin(), out.end(), [&](const VirtualService& o) { return streamsOf(o) == streamsOf(s); }))
            out.push_back(s);
    return out;
}

} // namespace

bool VirtualMultiplex::isAtsc() const {
    return deliverySystem.rfind("ATSC", 0) == 0 || deliverySystem == "DVBC/ANNEX_B";
}

std::vector<VirtualService> VirtualMultiplex::effectiveServices() const {
    if (!services.empty()) return services;
    std::vector<VirtualService> out;
    for (uint16_t i = 1; i <= 2; ++i) {
        VirtualService s;
        s.serviceId = uint16_t(tsid * 16 + i);
        s.name = "Virtual " + std::to_string(frequency / 1000000) + "-" + std::to_string(i);
        s.provider = "Nuvadex Test";
        s.pmtPid = uint16_t(0x100 * i);
        s.videoPid = uint16_t(0x100 * i + 1);
        s.audioPids = {uint16_t(0x100 * i + 2), uint16_t(0x100 * i + 3)};
        out.push_back(std::move(s));
    }
    return out;
}

const VirtualMultiplex* ScanTable::find(uint64_t f) const {
    const VirtualMultiplex* best = nullptr;
    uint64_t bestDist = 0;
    for (const auto& m : multiplexes) {
        uint64_t d = m.frequency > f ? m.frequency - f : f - m.frequency;
        if (d <= captureRange && (!best || d < bestDist)) {
            best = &m;
            bestDist = d;
        }
    }
    return best;
}

bool readScanTable(const std::string& path, ScanTable* out) {
    std::ifstream in(path);
    if (!in || !out) return false;
    using Section = std::pair<std::string, std::map<std::string, std::string>>;
    std::vector<Section> sections;
    std::map<std::string, std::string> global;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        (sections.empty() ? global : sections.back().second)[key] = value;
    }
    ScanTable t;
    auto get = [](const std::map<std::string, std::string>& m, const char* k) {
        auto it = m.find(k);
        return it == m.end() ? std::string() : it->second;
    };
    if (auto r = get(global, "CAPTURE_RANGE"); !r.empty()) t.captureRange = toU64(r, t.captureRange);
    auto muxAt = [&t](uint64_t f) -> VirtualMultiplex* {
        for (auto& m : t.multiplexes)
            if (m.frequency == f) return &m;
        return nullptr;
    };
    for (const auto& [name, kv] : sections) {
        if (auto r = get(kv, "CAPTURE_RANGE"); !r.empty()) t.captureRange = toU64(r, t.captureRange);
        uint64_t f = toU64(get(kv, "FREQUENCY"));
        if (!f) continue;
        VirtualMultiplex* m = muxAt(f);
        if (!m) {
            VirtualMultiplex nm;
            nm.frequency = f;
            if (auto v = get(kv, "DELIVERY_SYSTEM"); !v.empty()) nm.deliverySystem = v;
            nm.bandwidth = uint32_t(toU64(get(kv, "BANDWIDTH_HZ"), nm.bandwidth));
            nm.symbolRate = uint32_t(toU64(get(kv, "SYMBOL_RATE")));
            nm.modulation = get(kv, "MODULATION");
            nm.tsid = uint16_t(toU64(get(kv, "TRANSPORT_ID"), t.multiplexes.size() + 1));
            nm.onid = uint16_t(toU64(get(kv, "ORIGINAL_NETWORK_ID"), 1));
            nm.networkId = uint16_t(toU64(get(kv, "NETWORK_ID"), nm.onid));
            nm.strength = int(toU64(get(kv, "SIGNAL_STRENGTH"), 80));
            nm.quality = int(toU64(get(kv, "SIGNAL_QUALITY"), 90));
            nm.lock = toU64(get(kv, "LOCK"), 1) != 0;
            nm.lockTimeMs = int64_t(std::min<uint64_t>(toU64(get(kv, "LOCK_TIME"), 0), 600000));
            t.multiplexes.push_back(std::move(nm));
            m = &t.multiplexes.back();
        }
        if (auto sid = get(kv, "SERVICE_ID"); !sid.empty()) {
            VirtualService s;
            s.serviceId = uint16_t(toU64(sid));
            s.name = name;
            s.provider = get(kv, "PROVIDER");
            size_t n = m->services.size() + 1;
            s.pmtPid = uint16_t(toU64(get(kv, "PMT_PID")));  // 0: given one below
            std::istringstream audio(get(kv, "AUDIO_PID"));
            for (std::string a; audio >> a && s.audioPids.size() < 2;) s.audioPids.push_back(uint16_t(toU64(a)));
            // Audio without a picture is a radio service.
            const std::string video = get(kv, "VIDEO_PID");
            const bool radio = s.audioPids.size() > 0 && (video.empty() || toU64(video) == 0);
            s.videoPid = radio ? 0 : uint16_t(toU64(video, 0x100 * n + 1));
            s.type = uint8_t(toU64(get(kv, "SERVICE_TYPE"), radio ? 2 : 1));
            m->services.push_back(std::move(s));
        }
    }
    for (auto& m : t.multiplexes)
        if (!checkServicePids(&m.services)) {
            mediaWarn("scan table %s: a service of %llu has a PID outside 0x40-0x1FFE or one used twice", path.c_str(),
                      static_cast<unsigned long long>(m.frequency));
            return false;
        }
    if (t.multiplexes.empty()) return false;
    *out = std::move(t);
    return true;
}

// ---- generation ----

namespace {

std::string generatorDescription(const std::vector<VirtualService>& services, const std::string& file) {
    std::string progMap = "program_map";
    std::string branches;
    int n = 0;
    for (const auto& s : services) {
        // Programs are numbered by position: only the elementary packets are kept, so the
        // same streams serve every multiplex whatever its service ids.
        const std::string program = std::to_string(n + 1);
        const int pattern[] = {0, 18, 13, 1, 6, 22};
        if (s.videoPid) {
            progMap += ",sink_" + std::to_string(s.videoPid) + "=(int)" + program;
            branches += " videotestsrc num-buffers=" + std::to_string(kSegmentFrames) + " pattern=" +
                        std::to_string(pattern[n % 6]) +
                        " ! video/x-raw,width=352,height=288,framerate=25/1,format=I420 ! mpeg2enc format=3 sequence-header-every-gop=true "
                        "bitrate=1500 ! mpegvideoparse ! mux.sink_" + std::to_string(s.videoPid);
        }
        for (size_t a = 0; a < s.audioPids.size(); ++a) {
            progMap += ",sink_" + std::to_string(s.audioPids[a]) + "=(int)" + program;
            int freq = 440 * (n + 1) + int(a) * 110;
            if (a == 0) {
                branches += " audiotestsrc num-buffers=100 samplesperbuffer=1152 freq=" + std::to_string(freq) +
                            " ! audio/x-raw,rate=48000,channels=2 ! avenc_mp2 bitrate=192000 ! mpegaudioparse ! mux.sink_" +
                            std::to_string(s.audioPids[a]);
            } else {
                branches += " audiotestsrc num-buffers=75 samplesperbuffer=1536 freq=" + std::to_string(freq) +
                            " ! audio/x-raw,rate=48000,channels=2 ! avenc_ac3 bitrate=192000 ! ac3parse ! mux.sink_" +
                            std::to_string(s.audioPids[a]);
            }
        }
        ++n;
    }
    return "mpegtsmux name=mux prog-map=\"" + progMap + "\" ! filesink location=\"" + file + "\"" + branches;
}

bool runToEnd(const std::string& description) {
    if (!ensureGstreamer()) return false;
    GError* err = nullptr;
    GstElement* p = gst_parse_launch(description.c_str(), &err);
    if (err) {
        mediaWarn("multiplex generator: %s", err->message);
        g_error_free(err);
        if (p) gst_object_unref(p);
        return false;
    }
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return ok;
}

ts::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ts::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Elementary-stream packets of the muxer's output, generated once per set of services and
// kept in the cache folder between processes.
std::shared_ptr<const ts::Bytes> elementaryPackets(const std::vector<VirtualService>& services) {
    std::string key;
    for (const auto& s : services) {
        key += std::to_string(s.videoPid);
        for (auto a : s.audioPids) key += "," + std::to_string(a);
        key += ";";
    }
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const ts::Bytes>> memo;
    std::lock_guard<std::mutex> g(lock);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    char name[64];
    std::snprintf(name, sizeof name, "ndx-vmux-v3-%016zx.ts", std::hash<std::string>{}(key));
    std::string path = cacheFolder() + "/" + name;
    ts::Bytes raw = readFile(path);
    if (raw.empty()) {
        std::string tmp = path + ".part" + std::to_string(::getpid());
        if (!runToEnd(generatorDescription(services, tmp))) {
            ::unlink(tmp.c_str());
            return nullptr;
        }
        if (::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
        raw = readFile(path);
    }
    std::vector<uint16_t> pids;
    for (const auto& s : services) {
        if (s.videoPid) pids.push_back(s.videoPid);
        pids.insert(pids.end(), s.audioPids.begin(), s.audioPids.end());
    }
    auto es = std::make_shared<ts::Bytes>();
    for (size_t i = 0; i + ts::kPacketSize <= raw.size(); i += ts::kPacketSize) {
        const uint8_t* p = raw.data() + i;
        if (p[0] == 0x47 && std::find(pids.begin(), pids.end(), ts::pidOf(p)) != pids.end())
            es->insert(es->end(), p, p + ts::kPacketSize);
    }
    if (es->empty()) return nullptr;
    memo[key] = es;
    return es;
}

} // namespace

std::shared_ptr<const MultiplexSegment> multiplexSegment(const VirtualMultiplex& mux) {
    auto services = mux.effectiveServices();
    auto es = elementaryPackets(distinctStreams(services));
    if (!es) return nullptr;

    // Tables of the multiplex, sent every 100 ms (DVB service and network tables every
    // 500 ms, the time every second; the ATSC guide and channel tables every 100 ms, as
    // their 150 ms and 400 ms cycles ask).
    ts::Bytes psi, si, mgt, vct;
    std::vector<ts::ProgramEntry> programs;
    std::vector<ts::ServiceEntry> entries;
    std::vector<ts::VirtualChannelEntry> channels;
    for (const auto& s : services) {
        programs.push_back({s.serviceId, s.pmtPid});
        entries.push_back({s.serviceId, s.type, s.name, s.provider});
        channels.push_back({s.name.substr(0, 7), uint16_t(mux.frequency / 1000000 % 1000),
                            uint16_t(channels.size() + 1), mux.tsid, s.serviceId, s.serviceId});
    }
    ts::Bytes pat = ts::packetize(0, ts::makePat(mux.tsid, programs));
    psi.insert(psi.end(), pat.begin(), pat.end());
    for (const auto& s : services) {
        std::vector<ts::StreamEntry> streams;
        if (s.videoPid) streams.push_back({0x02, s.videoPid, "", false});
        if (s.audioPids.size() > 0) streams.push_back({0x03, s.audioPids[0], "eng", false});
        if (s.audioPids.size() > 1) streams.push_back({0x06, s.audioPids[1], "eng", true});
        // The muxer puts the clock on the picture, else on the first sound.
        const uint16_t pcrPid = s.videoPid ? s.videoPid : streams.empty() ? 0x1FFF : streams.front().pid;
        ts::Bytes pmt = ts::packetize(s.pmtPid, ts::makePmt(s.serviceId, pcrPid, streams));
        psi.insert(psi.end(), pmt.begin(), pmt.end());
    }
    if (mux.isAtsc()) {
        uint8_t tid = mux.deliverySystem == "DVBC/ANNEX_B" ? 0xC9 : 0xC8;
        ts::Bytes v = ts::makeVct(tid, mux.tsid, channels);
        ts::Bytes m = ts::packetize(0x1FFB, ts::makeMgt(tid, uint32_t(v.size())));
        ts::Bytes vp = ts::packetize(0x1FFB, v);
        si.insert(si.end(), m.begin(), m.end());
        si.insert(si.end(), vp.begin(), vp.end());
    } else {
        ts::Bytes sdt = ts::packetize(0x11, ts::makeSdt(mux.tsid, mux.onid, entries));
        ts::Bytes nit = ts::packetize(0x10, ts::makeNit(mux.networkId, "Nuvadex Virtual", mux.tsid, mux.onid,
                                                        uint32_t(mux.frequency), mux.bandwidth, entries));
        si.insert(si.end(), sdt.begin(), sdt.end());
        si.insert(si.end(), nit.begin(), nit.end());
    }
    ts::Bytes tdt = ts::packetize(0x14, ts::makeTdt(0));

    auto seg = std::make_shared<MultiplexSegment>();
    seg->duration90k = kSegment90k;
    const size_t esCount = es->size() / ts::kPacketSize;
    const size_t groups = 24;
    size_t nextEs = 0;
    for (size_t g = 0; g < groups; ++g) {
        seg->packets.insert(seg->packets.end(), psi.begin(), psi.end());
        if (mux.isAtsc() || g % 5 == 0) seg->packets.insert(seg->packets.end(), si.begin(), si.end());
        if (g % 10 == 0 && !mux.isAtsc()) {
            seg->packets.insert(seg->packets.end(), tdt.begin(), tdt.end());
            ++seg->tdtSlots;
        }
        size_t upTo = (g + 1) * esCount / groups;
        seg->packets.insert(seg->packets.end(), es->begin() + long(nextEs * ts::kPacketSize),
                            es->begin() + long(upTo * ts::kPacketSize));
        nextEs = upTo;
    }
    return seg;
}

// ---- playing ----

namespace {

constexpr int64_t kPtsWrap = int64_t(1) << 33;

int64_t readTimestamp(const uint8_t* p) {
    return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
           int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
}

void writeTimestamp(uint8_t* p, int64_t v) {
    v &= kPtsWrap - 1;
    p[0] = uint8_t((p[0] & 0xF1) | ((v >> 29) & 0x0E));
    p[1] = uint8_t(v >> 22);
    p[2] = uint8_t(((v >> 14) & 0xFE) | 1);
    p[3] = uint8_t(v >> 7);
    p[4] = uint8_t(((v << 1) & 0xFE) | 1);
}

} // namespace

MultiplexLoop::MultiplexLoop(std::shared_ptr<const MultiplexSegment> segment, uint64_t bitrate, int64_t startUtcMs)
    : seg_(std::move(segment)), startUtcMs_(startUtcMs) {
    const size_t count = seg_ ? seg_->packets.size() / ts::kPacketSize : 0;
    if (!count) return;
    slots_ = count;
    if (bitrate) {
        uint64_t wanted = bitrate * uint64_t(seg_->duration90k) / (90000ull * 8 * ts::kPacketSize);
        slots_ = std::max<uint64_t>(count, wanted);
    }
    slotOf_.resize(count);
    for (size_t j = 0; j < count; ++j) slotOf_[j] = uint32_t(uint64_t(j) * slots_ / count);
    // The loop's clock starts at the first PCR the muxer wrote.
    for (size_t j = 0; j < count; ++j) {
        const uint8_t* p = seg_->packets.data() + j * ts::kPacketSize;
        if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
            int64_t base = int64_t(p[6]) << 25 | int64_t(p[7]) << 17 | int64_t(p[8]) << 9 | int64_t(p[9]) << 1 | (p[10] >> 7);
            pcrBase_ = base * 300 + ((p[10] & 1) << 8 | p[11]);
            break;
        }
    }
}

uint64_t MultiplexLoop::bitrate() const {
    if (!seg_ || !slots_) return 0;
    return slots_ * 8 * ts::kPacketSize * 90000 / uint64_t(seg_->duration90k);
}

int64_t MultiplexLoop::packetTimeUs(uint64_t k) const {
    if (!slots_) return 0;
    // k / slots loops of duration90k each, without overflowing for long runs.
    uint64_t loops = k / slots_, rest = k % slots_;
    int64_t d = seg_->duration90k;
    return int64_t(loops) * d * 100 / 9 + int64_t(rest * uint64_t(d) * 100 / 9 / slots_);
}

size_t MultiplexLoop::read(uint8_t* out, size_t count) {
    static const ts::Bytes null = ts::nullPacket();
    for (size_t i = 0; i < count; ++i, ++index_) {
        uint8_t* p = out + i * ts::kPacketSize;
        if (!slots_) {
            std::memcpy(p, null.data(), ts::kPacketSize);
            continue;
        }
        const uint64_t loop = index_ / slots_;
        const uint64_t slot = index_ % slots_;
        if (slot == 0) next_ = 0;
        if (next_ >= slotOf_.size() || slotOf_[next_] != slot) {
            std::memcpy(p, null.data(), ts::kPacketSize);
            continue;
        }
        std::memcpy(p, seg_->packets.data() + next_ * ts::kPacketSize, ts::kPacketSize);
        ++next_;
        const uint16_t pid = ts::pidOf(p);
        const int64_t t27 = pcrBase_ + int64_t(loop) * seg_->duration90k * 300 +
                            int64_t(slot * uint64_t(seg_->duration90k) * 300 / slots_);
        if (pid == 0x14) {
            ts::Bytes t = ts::packetize(0x14, ts::makeTdt((startUtcMs_ + packetTimeUs(index_) / 1000) / 1000));
            std::memcpy(p, t.data(), ts::kPacketSize);
        }
        const unsigned afc = (p[3] >> 4) & 3;
        if (afc & 1) {
            cc_[pid] = uint8_t((cc_[pid] + 1) & 0x0F);
            p[3] = uint8_t((p[3] & 0xF0) | cc_[pid]);
        }
        size_t off = 4;
        if (afc & 2) {
            if (p[4] >= 7 && (p[5] & 0x10)) {
                int64_t base = (t27 / 300) & (kPtsWrap - 1);
                int64_t ext = t27 % 300;
                p[6] = uint8_t(base >> 25);
                p[7] = uint8_t(base >> 17);
                p[8] = uint8_t(base >> 9);
                p[9] = uint8_t(base >> 1);
                p[10] = uint8_t(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
                p[11] = uint8_t(ext);
            }
            off += 1 + size_t(p[4]);
        }
        // PES header: shift PTS/DTS by whole loops.
        if ((p[1] & 0x40) && (afc & 1) && pid >= 0x20 && pid != 0x1FFB && off + 19 <= ts::kPacketSize &&
            p[off] == 0 && p[off + 1] == 0 && p[off + 2] == 1 && (p[off + 3] >= 0xBD)) {
            const unsigned flags = p[off + 7] >> 6;
            const int64_t shift = int64_t(loop) * seg_->duration90k + kPtsShift90k;
            if (flags & 2) writeTimestamp(p + off + 9, readTimestamp(p + off + 9) + shift);
            if (flags == 3) writeTimestamp(p + off + 14, readTimestamp(p + off + 14) + shift);
        }
    }
    return count;
}

} // namespace plat
