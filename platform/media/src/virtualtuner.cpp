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
#include "plat/base/file.h"
#include "plat/base/paths.h"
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

std::vector<uint16_t> streamsOf(const VirtualService& v) {
    std::vector<uint16_t> out;
    if (v.videoPid) out.push_back(v.videoPid);
    out.insert(out.end(), v.audioPids.begin(), v.audioPids.end());
    return out;
}

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = uint8_t(s[i]);
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (!len || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string hexPid(unsigned pid) { return strprintf("0x%04X", pid); }

// Elementary streams of a multiplex: each PID once, its kind fixed by its first mention
// (a picture, or the first or second sound of a service), in order of first mention.
struct StreamPlan {
    enum Kind : uint8_t { Video, Mpeg1Audio, Ac3Audio };
    struct Stream {
        uint16_t pid;
        Kind kind;
        size_t program;  // the generator's program it is made in
    };
    std::vector<Stream> streams;
    size_t programs = 0;

    const Stream* byPid(uint16_t pid) const {
        for (const auto& s : streams)
            if (s.pid == pid) return &s;
        return nullptr;
    }
    // Whether the generator puts the clock reference on this PID: the picture of its
    // program, else the program's first stream.
    bool carriesClock(uint16_t pid) const {
        const Stream* s = byPid(pid);
        if (!s) return false;
        const Stream* first = nullptr;
        for (const auto& o : streams)
            if (o.program == s->program && (!first || (o.kind == Video && first->kind != Video))) first = &o;
        return first == s;
    }
};

StreamPlan planStreams(const std::vector<VirtualService>& services) {
    StreamPlan plan;
    for (const auto& v : services) {
        bool opened = false;
        auto add = [&](uint16_t pid, StreamPlan::Kind kind) {
            if (plan.byPid(pid)) return;
            if (!opened) {
                opened = true;
                ++plan.programs;
            }
            plan.streams.push_back({pid, kind, plan.programs - 1});
        };
        if (v.videoPid) add(v.videoPid, StreamPlan::Video);
        for (size_t a = 0; a < v.audioPids.size(); ++a) add(v.audioPids[a], a == 0 ? StreamPlan::Mpeg1Audio : StreamPlan::Ac3Audio);
    }
    return plan;
}

// Checks the PIDs of a multiplex's services and gives the services without a PMT PID a free
// one. Any PID the systems standard leaves to programs (0x0020-0x1FFE) will do; a PID is
// one stream, whichever services list it, and a program map table has a PID of its own.
// False with the reason when the multiplex cannot be made.
bool checkServicePids(VirtualMultiplex* mux, std::string* why) {
    auto& services = mux->services;
    auto fail = [&](const VirtualService& s, const std::string& text) {
        if (why) *why = "service " + std::to_string(s.serviceId) + " (\"" + s.name + "\"): " + text;
        return false;
    };
    std::vector<uint16_t> pmts, streams;
    for (const auto& s : services) {
        auto own = streamsOf(s);
        for (uint16_t pid : own)
            if (pid < 0x20 || pid > 0x1FFE) return fail(s, "PID " + hexPid(pid) + " is reserved (0x0000-0x001F, 0x1FFF)");
        if (s.pmtPid && (s.pmtPid < 0x20 || s.pmtPid > 0x1FFE))
            return fail(s, "program map PID " + hexPid(s.pmtPid) + " is reserved (0x0000-0x001F, 0x1FFF)");
        std::vector<uint16_t> sorted = own;
        std::sort(sorted.begin(), sorted.end());
        if (auto d = std::adjacent_find(sorted.begin(), sorted.end()); d != sorted.end())
            return fail(s, "PID " + hexPid(*d) + " is given to two of its streams");
        if (mux->isAtsc())
            for (uint16_t pid : own)
                if (pid == 0x1FFB) return fail(s, "PID 0x1FFB carries the ATSC program and system tables");
        if (s.pmtPid) pmts.push_back(s.pmtPid);
        streams.insert(streams.end(), own.begin(), own.end());
    }
    for (const auto& s : services)
        if (s.pmtPid && std::find(streams.begin(), streams.end(), s.pmtPid) != streams.end())
            return fail(s, "program map PID " + hexPid(s.pmtPid) + " also carries a stream");
    size_t n = 0;
    for (auto& s : services) {
        ++n;
        if (s.pmtPid) continue;
        uint16_t pid = uint16_t(0x100 * n);
        while (std::find(streams.begin(), streams.end(), pid) != streams.end() ||
               std::find(pmts.begin(), pmts.end(), pid) != pmts.end() || (mux->isAtsc() && pid == 0x1FFB))
            pid = uint16_t(pid + 0x10 > 0x1FFE ? 0x20 : pid + 0x10);
        s.pmtPid = pid;
        pmts.push_back(pid);
    }
    return true;
}

} // namespace

bool VirtualMultiplex::isAtsc() const {
    return deliverySystem.rfind("ATSC", 0) == 0 || deliverySystem == "DVBC/ANNEX_B";
}

bool VirtualMultiplex::isSatellite() const {
    return deliverySystem.rfind("DVBS", 0) == 0 || deliverySystem == "ISDBS";
}

std::vector<VirtualService> VirtualMultiplex::effectiveServices() const {
    if (!services.empty()) return services;
    std::vector<VirtualService> out;
    // Satellite tables give kHz, the others Hz: the name has MHz either way.
    const uint64_t mhz = isSatellite() ? frequency / 1000 : frequency / 1000000;
    for (uint16_t i = 1; i <= 2; ++i) {
        VirtualService s;
        s.serviceId = uint16_t(tsid * 16 + i);
        s.name = "Virtual " + std::to_string(mhz) + "-" + std::to_string(i);
        s.provider = "Nuvadex Test";
        s.pmtPid = uint16_t(0x100 * i);
        s.videoPid = uint16_t(0x100 * i + 1);
        s.audioPids = {uint16_t(0x100 * i + 2), uint16_t(0x100 * i + 3)};
        out.push_back(std::move(s));
    }
    return out;
}

uint64_t ScanTable::captureRangeOf(const VirtualMultiplex& m) const {
    if (captureRange) return captureRange;
    return m.isSatellite() ? 1000 : 1000000;  // 1 MHz in the table's unit
}

const VirtualMultiplex* ScanTable::find(uint64_t f, int32_t polarisation,
                                        const std::function<bool(const VirtualMultiplex&)>& accept) const {
    const VirtualMultiplex* best = nullptr;
    uint64_t bestDist = 0;
    for (const auto& m : multiplexes) {
        if (polarisation != kPolarisationNotSet && m.polarisation != kPolarisationNotSet && m.polarisation != polarisation)
            continue;
        if (accept && !accept(m)) continue;
        uint64_t d = m.frequency > f ? m.frequency - f : f - m.frequency;
        if (d <= captureRangeOf(m) && (!best || d < bestDist)) {
            best = &m;
            bestDist = d;
        }
    }
    return best;
}

bool readScanTable(const std::string& path, ScanTable* out, std::string* reason) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        mediaWarn("scan table %s refused: %s", path.c_str(), why.c_str());
        return false;
    };
    if (!out) return false;
    std::ifstream in(path);
    if (!in) return refuse("the file cannot be read");
    using Section = std::pair<std::string, std::map<std::string, std::string>>;
    std::vector<Section> sections;
    std::map<std::string, std::string> global;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            // Tables are UTF-8; older ones were written in ISO-8859-1.
            if (!validUtf8(name)) name = latin1ToUtf8(name);
            sections.push_back({std::move(name), {}});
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
    auto polarisationOf = [](const std::string& v) {
        const std::string p = toUpper(v);
        if (p.empty()) return kPolarisationNotSet;
        if (p[0] == 'H') return kPolarisationHorizontal;
        if (p[0] == 'V') return kPolarisationVertical;
        if (p[0] == 'L') return kPolarisationLeft;
        if (p[0] == 'R') return kPolarisationRight;
        return kPolarisationNotSet;
    };
    if (auto r = get(global, "CAPTURE_RANGE"); !r.empty()) t.captureRange = toU64(r, t.captureRange);
    // A transponder is its frequency and its polarisation: a satellite carries one of
    // each polarisation on many frequencies.
    auto muxAt = [&t](uint64_t f, int32_t pol) -> VirtualMultiplex* {
        for (auto& m : t.multiplexes)
            if (m.frequency == f && m.polarisation == pol) return &m;
        return nullptr;
    };
    for (const auto& [name, kv] : sections) {
        if (auto r = get(kv, "CAPTURE_RANGE"); !r.empty()) t.captureRange = toU64(r, t.captureRange);
        uint64_t f = toU64(get(kv, "FREQUENCY"));
        if (!f) continue;
        const int32_t pol = polarisationOf(get(kv, "POLARIZATION"));
        VirtualMultiplex* m = muxAt(f, pol);
        if (!m) {
            VirtualMultiplex nm;
            nm.frequency = f;
            nm.polarisation = pol;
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
            if (!validUtf8(s.provider)) s.provider = latin1ToUtf8(s.provider);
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
    for (auto& m : t.multiplexes) {
        std::string why;
        if (!checkServicePids(&m, &why))
            return refuse(strprintf("the multiplex at %llu: ", static_cast<unsigned long long>(m.frequency)) + why);
    }
    if (t.multiplexes.empty()) return refuse("it lists no multiplex (no section with a FREQUENCY)");
    *out = std::move(t);
    return true;
}

std::string scanTableProblem(const std::string& path) {
    ScanTable t;
    std::string why;
    return readScanTable(path, &t, &why) ? std::string() : why;
}

// ---- generation ----

namespace {

// The generator's multiplexer keeps PIDs below 0x40 for itself: every stream is made on a
// PID of its own from 0x100 on and moved to the table's PID afterwards.
constexpr uint16_t kMadePid0 = 0x100;

// The encoding branch of a plan's stream i, up to its encoded and parsed output. Programs
// are numbered by position: only the elementary packets are kept, so the same streams serve
// every multiplex whatever its service ids.
std::string encoderBranch(const StreamPlan& plan, size_t i) {
    const int pattern[] = {0, 18, 13, 1, 6, 22};
    const auto& st = plan.streams[i];
    const int n = int(st.program);
    if (st.kind == StreamPlan::Video)
        return "videotestsrc num-buffers=" + std::to_string(kSegmentFrames) + " pattern=" + std::to_string(pattern[n % 6]) +
               " ! video/x-raw,width=352,height=288,framerate=25/1,format=I420 ! mpeg2enc format=3 sequence-header-every-gop=true "
               "bitrate=1500 ! mpegvideoparse";
    const int freq = 440 * (n + 1) + (st.kind == StreamPlan::Ac3Audio ? 110 : 0);
    if (st.kind == StreamPlan::Mpeg1Audio)
        return "audiotestsrc num-buffers=100 samplesperbuffer=1152 freq=" + std::to_string(freq) +
               " ! audio/x-raw,rate=48000,channels=2 ! avenc_mp2 bitrate=192000 ! mpegaudioparse";
    return "audiotestsrc num-buffers=75 samplesperbuffer=1536 freq=" + std::to_string(freq) +
           " ! audio/x-raw,rate=48000,channels=2 ! avenc_ac3 bitrate=192000 ! ac3parse";
}

// The multiplexer over the plan's streams, each read from the file of its encoded buffers
// (see encodedStream): the buffers come back with the timestamps and caps the encoder gave
// them, so the output is the same as with the encoders in the pipeline.
std::string multiplexerDescription(const StreamPlan& plan, const std::vector<std::string>& streamFiles,
                                   const std::string& file) {
    std::string progMap = "program_map";
    std::string branches;
    for (size_t i = 0; i < plan.streams.size(); ++i) {
        const std::string pid = std::to_string(kMadePid0 + i);
        progMap += ",sink_" + pid + "=(int)" + std::to_string(plan.streams[i].program + 1);
        branches += " filesrc location=\"" + streamFiles[i] + "\" ! gdpdepay ! mux.sink_" + pid;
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

// Packets appended to a segment by plain memcpy: the address checker's memmove, which the
// vector's own insert goes through, copies byte by byte, and segments are megabytes.
void append(ts::Bytes& to, const uint8_t* from, size_t size) {
    const size_t at = to.size();
    to.resize(at + size);
    if (size) std::memcpy(to.data() + at, from, size);
}
void append(ts::Bytes& to, const ts::Bytes& from) { append(to, from.data(), from.size()); }

ts::Bytes readFile(const std::string& path) {
    std::optional<std::string> text = plat::readFile(path);
    if (!text || text->empty()) return {};
    ts::Bytes out(text->size());
    std::memcpy(out.data(), text->data(), text->size());
    return out;
}

// A file of the cache folder, made by make(temporary path) when missing. A lock beside the
// file lets one process make it while the others that want the same file wait and read it,
// instead of each making its own copy. Empty when it could not be made.
ts::Bytes cachedFile(const std::string& name, const std::function<bool(const std::string&)>& make) {
    const std::string path = plat::cacheFolder() + "/" + name;
    ts::Bytes raw = readFile(path);
    if (!raw.empty()) return raw;
    // Making takes seconds; a holder that died leaves the lock free.
    FileLock making;
    making.lock(path + ".lock", true, 300000);
    raw = readFile(path);
    if (!raw.empty()) return raw;
    const std::string tmp = path + ".part" + std::to_string(::getpid());
    if (!make(tmp)) {
        ::unlink(tmp.c_str());
        return {};
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
    return readFile(path);
}

// The encoded buffers of one stream branch (GStreamer's data protocol keeps each buffer's
// timestamps, flags and caps), made once per branch and kept in the cache folder: encoding
// is most of the cost of a multiplex, and the same picture or sound recurs in every shape
// of multiplex that has a program at that position.
std::string encodedStream(const std::string& branch) {
    char name[64];
    std::snprintf(name, sizeof name, "ndx-ves-v1-%016zx.gdp", std::hash<std::string>{}(branch));
    const ts::Bytes made = cachedFile(name, [&](const std::string& tmp) {
        return runToEnd(branch + " ! gdppay ! filesink location=\"" + tmp + "\"");
    });
    return made.empty() ? std::string() : plat::cacheFolder() + "/" + name;
}

// Elementary-stream packets of the muxer's output on the made PIDs, multiplexed once per
// shape of the plan (the kinds of each program's streams) and kept in the cache folder
// between processes.
std::shared_ptr<const ts::Bytes> elementaryPackets(const StreamPlan& plan) {
    std::string key;
    for (size_t i = 0; i < plan.streams.size(); ++i) {
        if (i && plan.streams[i].program != plan.streams[i - 1].program) key += ";";
        key += "vma"[plan.streams[i].kind];
    }
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const ts::Bytes>> memo;
    std::lock_guard<std::mutex> g(lock);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    char name[64];
    std::snprintf(name, sizeof name, "ndx-vmux-v4-%016zx.ts", std::hash<std::string>{}(key));
    const ts::Bytes raw = cachedFile(name, [&](const std::string& tmp) {
        std::vector<std::string> streamFiles;
        for (size_t i = 0; i < plan.streams.size(); ++i) {
            streamFiles.push_back(encodedStream(encoderBranch(plan, i)));
            if (streamFiles.back().empty()) return false;
        }
        return runToEnd(multiplexerDescription(plan, streamFiles, tmp));
    });
    auto es = std::make_shared<ts::Bytes>();
    for (size_t i = 0; i + ts::kPacketSize <= raw.size(); i += ts::kPacketSize) {
        const uint8_t* p = raw.data() + i;
        const uint16_t pid = ts::pidOf(p);
        if (p[0] == 0x47 && pid >= kMadePid0 && pid < kMadePid0 + plan.streams.size())
            append(*es, p, ts::kPacketSize);
    }
    if (es->empty()) return nullptr;
    memo[key] = es;
    return es;
}

// The made PIDs of count packets moved to the table's.
void onTablePids(uint8_t* packets, size_t count, const StreamPlan& plan) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = packets + i * ts::kPacketSize;
        const uint16_t pid = plan.streams[ts::pidOf(p) - kMadePid0].pid;
        p[1] = uint8_t((p[1] & 0xE0) | (pid >> 8));
        p[2] = uint8_t(pid);
    }
}

// An SDT or NIT text: plain ASCII as it stands, anything else as UTF-8 behind its
// character-table byte (0x15), cut to fit without splitting a character.
std::string dvbText(const std::string& s, size_t maxBytes) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) return s.substr(0, maxBytes);
    if (maxBytes < 1) return {};
    return "\x15" + truncateUtf8(s, maxBytes - 1);
}

// Seven UTF-16 units of ATSC short name, distinct within one channel table.
std::u16string shortNameFor(const std::string& name, uint16_t minor, const std::vector<std::u16string>& taken) {
    std::u16string full = utf8ToUtf16(name);
    std::u16string candidate = full.substr(0, 7);
    for (int k = 0; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++k) {
        const std::string suffix = "-" + std::to_string(minor + k);
        const std::u16string tail = utf8ToUtf16(suffix);
        candidate = full.substr(0, 7 - std::min<size_t>(7, tail.size())) + tail;
    }
    return candidate;
}

} // namespace

std::shared_ptr<const MultiplexSegment> multiplexSegment(const VirtualMultiplex& mux) {
    auto services = mux.effectiveServices();
    const StreamPlan plan = planStreams(services);
    const auto es = elementaryPackets(plan);
    if (!es) return nullptr;

    // Tables of the multiplex, sent every 100 ms (DVB service and network tables every
    // 500 ms, the time every second; the ATSC guide and channel tables every 100 ms, as
    // their 150 ms and 400 ms cycles ask).
    ts::Bytes psi, si, mgt, vct;
    std::vector<ts::ProgramEntry> programs;
    std::vector<ts::ServiceEntry> entries;
    std::vector<ts::VirtualChannelEntry> channels;
    std::vector<std::u16string> shortNames;
    for (const auto& s : services) {
        programs.push_back({s.serviceId, s.pmtPid});
        // A service descriptor holds both texts in 255 bytes.
        const std::string provider = dvbText(s.provider, 100);
        entries.push_back({s.serviceId, s.type, dvbText(s.name, 250 - provider.size()), provider});
        const uint16_t minor = uint16_t(channels.size() + 1);
        shortNames.push_back(shortNameFor(s.name, minor, shortNames));
        ts::VirtualChannelEntry c;
        c.shortName = shortNames.back();
        c.longName = s.name;
        c.major = uint16_t(mux.frequency / 1000000 % 1000);
        c.minor = minor;
        c.channelTsid = mux.tsid;
        c.program = s.serviceId;
        c.sourceId = s.serviceId;
        channels.push_back(std::move(c));
    }
    ts::Bytes pat = ts::packetize(0, ts::makePat(mux.tsid, programs));
    psi.insert(psi.end(), pat.begin(), pat.end());
    for (const auto& s : services) {
        std::vector<ts::StreamEntry> streams;
        for (uint16_t pid : streamsOf(s)) {
            const auto* st = plan.byPid(pid);
            if (st->kind == StreamPlan::Video) streams.push_back({0x02, pid, "", false});
            else if (st->kind == StreamPlan::Mpeg1Audio) streams.push_back({0x03, pid, "eng", false});
            else streams.push_back({0x06, pid, "eng", true});
        }
        // The clock is on the picture, else on the first sound, as the muxer made them;
        // a service whose streams another one made points at the one that carries it.
        uint16_t pcrPid = streams.empty() ? 0x1FFF : streams.front().pid;
        for (const auto& e : streams)
            if (plan.carriesClock(e.pid)) {
                pcrPid = e.pid;
                break;
            }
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
    seg->packets.reserve(groups * (psi.size() + si.size() + tdt.size()) + es->size());
    size_t nextEs = 0;
    for (size_t g = 0; g < groups; ++g) {
        append(seg->packets, psi);
        if (mux.isAtsc() || g % 5 == 0) append(seg->packets, si);
        if (g % 10 == 0 && !mux.isAtsc()) {
            append(seg->packets, tdt);
            ++seg->tdtSlots;
        }
        size_t upTo = (g + 1) * esCount / groups;
        const size_t at = seg->packets.size();
        append(seg->packets, es->data() + nextEs * ts::kPacketSize, (upTo - nextEs) * ts::kPacketSize);
        onTablePids(seg->packets.data() + at, upTo - nextEs, plan);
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
        if ((p[1] & 0x40) && (afc & 1) && pid >= 0x20 && off + 19 <= ts::kPacketSize &&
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
