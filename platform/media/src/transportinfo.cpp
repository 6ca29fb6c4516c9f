// The transport information filter and the table parsing behind it.
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "gst_util.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/media/transportinfo.h"

namespace plat {

const Guid CLSID_TransportInformation = guidOf("FC772AB0-0C7F-11D3-8FF2-00A0C9224CF4");

namespace {

bool isControl(uint32_t c) { return c < 0x20 || (c >= 0x80 && c < 0xA0); }

// Valid UTF-8 is kept (control characters dropped); any other byte becomes U+FFFD.
std::string cleanUtf8(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n;) {
        uint8_t b = p[i];
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = len && i + len <= n;
        uint32_t c = ok ? (len == 1 ? b : b & (0x7F >> len)) : 0;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            c = c << 6 | (p[i + k] & 0x3F);
        }
        if (ok && len > 1 && (c < (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u) || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)))
            ok = false;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (!isControl(c)) out.append(reinterpret_cast<const char*>(p + i), len);
        i += len;
    }
    return out;
}

} // namespace

std::string dvbTextToUtf8(const uint8_t* data, size_t size) {
    if (!size) return {};
    size_t start = 0;
    uint8_t table = 0;  // 0: the default table
    if (data[0] < 0x20) {
        table = data[0];
        start = table == 0x10 ? 3 : table == 0x1F ? 2 : 1;
        if (start > size) return {};
    }
    const uint8_t* p = data + start;
    const size_t n = size - start;
    std::string out;
    if (table == 0x15) return cleanUtf8(p, n);
    if (table == 0x11 || table == 0x14) {  // 16-bit big-endian characters
        for (size_t i = 0; i + 1 < n; i += 2) {
            uint32_t c = uint32_t(p[i]) << 8 | p[i + 1];
            if (!isControl(c) && (c < 0xD800 || c >= 0xE000) && c != 0xE08A) appendUtf8(out, c);
        }
        return out;
    }
    for (size_t i = 0; i < n; ++i)
        if (!isControl(p[i])) appendUtf8(out, p[i]);
    return out;
}

void TransportTables::clear() {
    byProgram_.clear();
    havePat_ = haveNames_ = atsc_ = false;
}

TransportService& TransportTables::entry(uint16_t program) {
    TransportService& s = byProgram_[program];
    s.programNumber = program;
    return s;
}

void TransportTables::add(const ts::Bytes& section) {
    if (section.size() < 12 || !(section[1] & 0x80) || ts::crc32(section.data(), section.size()) != 0) return;
    const size_t total = 3 + (size_t(section[1] & 0x0F) << 8 | section[2]);
    if (total > section.size() || total < 12) return;
    const size_t end = total - 4;  // the CRC is not content
    switch (section[0]) {
    case 0x00: parsePat(section.data(), end); break;
    case 0x42: parseSdt(section.data(), end); break;
    case 0xC8: parseVct(section.data(), end, true); break;
    case 0xC9: parseVct(section.data(), end, false); break;
    default: break;
    }
}

void TransportTables::parsePat(const uint8_t* s, size_t end) {
    const int32_t tsid = s[3] << 8 | s[4];
    for (size_t pos = 8; pos + 4 <= end; pos += 4) {
        const uint16_t program = uint16_t(s[pos] << 8 | s[pos + 1]);
        if (program == 0) continue;  // the network PID
        TransportService& e = entry(program);
        e.pmtPid = uint16_t((s[pos + 2] & 0x1F) << 8 | s[pos + 3]);
        e.tsid = tsid;
    }
    havePat_ = true;
}

void TransportTables::parseSdt(const uint8_t* s, size_t end) {
    const int32_t tsid = s[3] << 8 | s[4];
    const int32_t onid = s[8] << 8 | s[9];
    haveNames_ = true;
    for (size_t pos = 11; pos + 5 <= end;) {
        const uint16_t sid = uint16_t(s[pos] << 8 | s[pos + 1]);
        const size_t loop = size_t(s[pos + 3] & 0x0F) << 8 | s[pos + 4];
        const size_t dstart = pos + 5, dend = dstart + loop;
        if (dend > end) return;
        TransportService& e = entry(sid);
        e.tsid = tsid;
        e.onid = onid;
        for (size_t d = dstart; d + 2 <= dend;) {
            const uint8_t tag = s[d];
            const size_t len = s[d + 1];
            if (d + 2 + len > dend) break;
            if (tag == 0x48 && len >= 3) {
                const uint8_t* q = s + d + 2;
                const size_t plen = q[1];
                if (2 + plen + 1 <= len) {
                    const size_t nlen = q[2 + plen];
                    if (3 + plen + nlen <= len) {
                        e.serviceType = q[0];
                        e.provider = dvbTextToUtf8(q + 2, plen);
                        e.name = dvbTextToUtf8(q + 3 + plen, nlen);
                    }
                }
            }
            d += 2 + len;
        }
        pos = dend;
    }
}

void TransportTables::parseVct(const uint8_t* s, size_t end, bool terrestrial) {
    const int32_t tsid = s[3] << 8 | s[4];
    const size_t count = s[9];
    size_t pos = 10;
    haveNames_ = true;
    atsc_ = true;
    for (size_t i = 0; i < count; ++i) {
        if (pos + 32 > end) return;
        const uint8_t* c = s + pos;
        const size_t dlen = size_t(c[30] & 0x03) << 8 | c[31];
        if (pos + 32 + dlen > end) return;
        const uint16_t program = uint16_t(c[24] << 8 | c[25]);
        // Inactive programs (0) and analogue channels (0xFFFF) have no service in this stream.
        if (program != 0 && program != 0xFFFF) {
            TransportService& e = entry(program);
            e.major = (c[14] & 0x0F) << 6 | c[15] >> 2;
            e.minor = (c[15] & 0x03) << 8 | c[16];
            e.sourceId = c[28] << 8 | c[29];
            e.tsid = terrestrial ? (c[22] << 8 | c[23]) : tsid;
            std::string shortName;
            for (size_t k = 0; k < 14; k += 2) {
                uint32_t u = uint32_t(c[k]) << 8 | c[k + 1];
                if (u && !isControl(u) && (u < 0xD800 || u >= 0xE000)) appendUtf8(shortName, u);
            }
            std::string longName;
            // Extended channel name: a multiple string structure; the first uncompressed
            // segment in the Latin or the UTF-16 mode wins.
            for (size_t d = pos + 32; d + 2 <= pos + 32 + dlen && longName.empty();) {
                const uint8_t tag = s[d];
                const size_t len = s[d + 1];
                const size_t dend = d + 2 + len;
                if (dend > pos + 32 + dlen) break;
                if (tag == 0xA0 && len >= 1) {
                    size_t q = d + 3;
                    for (size_t str = 0, strings = s[d + 2]; str < strings && q + 4 <= dend && longName.empty(); ++str) {
                        size_t segments = s[q + 3];
                        q += 4;
                        for (size_t g = 0; g < segments && q + 3 <= dend; ++g) {
                            const uint8_t compression = s[q], mode = s[q + 1];
                            const size_t bytes = s[q + 2];
                            if (q + 3 + bytes > dend) break;
                            if (compression == 0 && mode == 0 && longName.empty())
                                for (size_t b = 0; b < bytes; ++b)
                                    if (!isControl(s[q + 3 + b])) appendUtf8(longName, s[q + 3 + b]);
                            if (compression == 0 && mode == 0x3F && longName.empty())  // UTF-16
                                for (size_t b = 0; b + 1 < bytes; b += 2) {
                                    const uint32_t u = uint32_t(s[q + 3 + b]) << 8 | s[q + 4 + b];
                                    if (!isControl(u) && (u < 0xD800 || u >= 0xE000)) appendUtf8(longName, u);
                                }
                            q += 3 + bytes;
                        }
                    }
                }
                d = dend;
            }
            e.name = longName.empty() ? shortName : longName;
        }
        pos += 32 + dlen;
    }
}

std::vector<TransportService> TransportTables::services() const {
    std::vector<TransportService> out;
    for (const auto& [program, s] : byProgram_) out.push_back(s);
    if (atsc_)
        std::stable_sort(out.begin(), out.end(), [](const TransportService& a, const TransportService& b) {
            return std::pair(a.major, a.minor) < std::pair(b.major, b.minor);
        });
    return out;
}

namespace {

class TransportInformationFilter final : public Filter, public TransportInformation {
public:
    TransportInformationFilter() : Filter(CLSID_TransportInformation, "BDA MPEG2 Transport Information Filter") {
        sink_ = gst_element_factory_make("appsink", "sink");
        if (!sink_ || !gst_bin_add(GST_BIN(bin_), sink_)) return;
        g_object_set(sink_, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
        readAheadOfSink(sink_, [this](const uint8_t* d, size_t n, const SampleTune& t) {
            std::lock_guard<std::mutex> g(m_);
            // Checked under the lock a new tune's reset takes: what passes is
            // either of the current tune or collected before the cancel clears it.
            if (!tuneSuperseded(t)) collector_.feed(d, n);
        });
        GstPad* pad = gst_element_get_static_pad(sink_, "sink");
        addInputPin("Input",
                    {MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI), MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_ATSC_SI),
                     MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT)},
                    pad);
        gst_object_unref(pad);
        collector_.pids = {0x00, 0x11, 0x1FFB};
        collector_.onSection = [this](uint16_t, const ts::Bytes& s) {
            tables_.add(s);
            cv_.notify_all();
        };
    }
    ~TransportInformationFilter() override {
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }
    bool isRenderer() const override { return true; }

    HResult services(std::vector<TransportService>* out) override {
        if (!out) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *out = tables_.services();
        return tables_.complete() ? S_OK : S_FALSE;
    }
    HResult waitForServices(int32_t timeoutMs) override {
        std::unique_lock<std::mutex> g(m_);
        const int64_t deadline = clockMilliseconds() + std::max(0, timeoutMs);
        // Asleep until a section comes in (it notifies) or the time is up.
        return waitForEventOrClock(cv_, g, deadline, [&] { return tables_.complete(); }) ? S_OK : VFW_E_TIMEOUT;
    }
    void reset() override {
        std::lock_guard<std::mutex> g(m_);
        tables_.clear();
        collector_.reset();
    }

private:
    GstElement* sink_ = nullptr;
    std::mutex m_;
    std::condition_variable cv_;
    ts::SectionCollector collector_;
    TransportTables tables_;
};

} // namespace

Ref<Filter> createTransportInformationFilter() { return Ref<Filter>(makeObject<TransportInformationFilter>()); }

} // namespace plat
