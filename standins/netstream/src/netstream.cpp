// libnetstream: the least stand-ins for the network render and source filters. The render
// filter sends what it gets over UDP (RTP packets cut to fit a datagram, multicast with
// TTL 1), its group, port and rate set through its property page; the source loads a
// "moonlight://group:port:s=server/udp" address and delivers the program stream.
#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include "plat/dialog/consts.h"
#include "plat/dialog/dialog.h"
#include "plat/media/proppage.h"
#include "plat/media/source.h"

#include <gst/gst.h>

#include <QtWidgets/QApplication>

namespace netstream {
namespace {

// Carries a program stream over UDP between two filters, each a small GStreamer chain. On the
// sending side, pad probes in front of the RTP payloader replace non-time segments, repeat the
// stream map and strip timestamps. On the receiving side, probes behind the depayloader put this
// side's own caps on the stream and hold back data until a pack header arrives. The property page
// gathers edits as text and hands them to the sender on apply(). Settings are guarded by a mutex
// in each filter, as control calls and streaming run on different threads.
constexpr const char* kRenderClassId = "{8A4D2E61-3F7B-4C19-B5E0-6D1A9C2F7E41}";
constexpr const char* kRenderName = "Moonlight NetRender";
constexpr const char* kSourceClassId = "{8A4D2E62-3F7B-4C19-B5E0-6D1A9C2F7E42}";
constexpr const char* kSourceName = "Moonlight NetSource";
// A UDP source delivers bare datagrams without a format, so the depayloader must be told what they
// hold. These values have to agree with what rtpgstpay sends.
constexpr const char* kRtpCaps = "application/x-rtp,media=(string)application,clock-rate=(int)90000,"
                                 "encoding-name=(string)X-GST";

// Edit fields of the render filter's page.
constexpr int kGroupField = 1002;
constexpr int kPortField = 1006;
constexpr int kRateField = 1008;

// The reference is dropped before returning, so the pad is borrowed: it stays valid as long as its
// element keeps it, and callers must not unref it. Null for a missing element or pad.
GstPad* staticPad(GstElement* e, const char* name) {
    GstPad* p = e ? gst_element_get_static_pad(e, name) : nullptr;
    if (p) gst_object_unref(p);
    return p;
}

// Takes dotted IPv4 only; host names and IPv6 fail. It does not ask for a multicast group, so a
// single host's address passes too.
bool validAddress(const std::string& a) {
    in_addr v4{};
    return ::inet_pton(AF_INET, a.c_str(), &v4) == 1;
}
bool parseNumber(const std::string& s, long lo, long hi, int32_t* out) {
    // Ten characters at most keep the value well inside a 64-bit long, so strtol cannot overflow
    // there.
    if (s.empty() || s.size() > 10) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Any character left over fails the whole text, so "80x" is refused, not read as 80. On
    // failure *out is left as it was.
    if (*end || v < lo || v > hi) return false;
    *out = int32_t(v);
    return true;
}

// ---- render filter ----

class CNetRender final : public plat::Filter, public plat::SpecifyPropertyPages {
public:
    CNetRender() : Filter(*plat::Guid::parse(kRenderClassId), kRenderName) {
        // The queue gives the sending part a thread of its own. config-interval=1 repeats the caps
        // every second for receivers that join late, and mtu=1400 leaves room for headers in a
        // 1500-byte Ethernet frame. With sync=false packets leave as they come, and async=false
        // keeps the sink from holding up a state change while it waits for data.
        if (!addElements("queue name=first ! rtpgstpay name=pay config-interval=1 mtu=1400 "
                         "! udpsink name=sink sync=false async=false ttl-mc=1"))
            return;
        addInputPin("Input", {plat::MediaType(plat::GUID_NULL, plat::GUID_NULL)}, staticPad(byName("first"), "sink"));
        // The payloader times its packets in running time: a byte stream's segment is
        // replaced by an open time segment.
        if (GstPad* pay = staticPad(byName("pay"), "sink")) {
            gst_pad_add_probe(pay, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &CNetRender::timeSegment, nullptr, nullptr);
            // The probe gets a bare pointer to this filter, which is why the destructor has to
            // stop streaming first.
            gst_pad_add_probe(pay, GST_PAD_PROBE_TYPE_BUFFER, &CNetRender::repeatStreamMap, this, nullptr);
        }
        // Called without the lock, as no other thread can know the object yet.
        applyToSink();
    }
    ~CNetRender() override {
        // Going to NULL ends the streaming thread. That must happen while the members still exist,
        // since repeatStreamMap() uses them.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }
    bool isRenderer() const override { return true; }
    std::vector<plat::Ref<plat::FilterPropertyPage>> propertyPages() override;

    std::string group() const {
        std::lock_guard l(m_);
        return group_;
    }
    int32_t port() const {
        std::lock_guard l(m_);
        return port_;
    }
    int32_t rate() const {
        std::lock_guard l(m_);
        return rate_;
    }
    // A bad address leaves the old group in force. A good one goes to the sink at once, even while
    // the graph runs.
    plat::HResult setGroup(const std::string& g) {
        if (!validAddress(g)) return plat::E_INVALIDARG;
        std::lock_guard l(m_);
        group_ = g;
        // The lock is still held because applyToSink() reads group_ and port_. The mutex is not
        // recursive, so that method must not take it itself.
        applyToSink();
        return plat::S_OK;
    }
    plat::HResult setPort(int32_t p) {
        if (p < 1 || p > 65535) return plat::E_INVALIDARG;
        std::lock_guard l(m_);
        port_ = p;
        applyToSink();
        return plat::S_OK;
    }
    plat::HResult setRate(int32_t r) {
        // Zero is allowed and there is no upper bound here; the page sets its own limit of
        // 1000000.
        if (r < 0) return plat::E_INVALIDARG;
        std::lock_guard l(m_);
        rate_ = r;
        applyToSink();
        return plat::S_OK;
    }

private:
    static GstPadProbeReturn timeSegment(GstPad*, GstPadProbeInfo* info, gpointer) {
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (!e || GST_EVENT_TYPE(e) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        const GstSegment* seg = nullptr;
        gst_event_parse_segment(e, &seg);
        // seg points into the event, so it has to be read before the event is released. A segment
        // already in time format passes unchanged.
        if (!seg || seg->format == GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
        GstSegment time;
        gst_segment_init(&time, GST_FORMAT_TIME);
        // The probe holds the event's reference: the old one is released and the new one takes its
        // place in info.
        gst_event_unref(e);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&time);
        return GST_PAD_PROBE_OK;
    }
    // A receiver that joins later never saw the stream's map, which says what the video
    // and sound streams are: the map is sent again after every pack header.
    static GstPadProbeReturn repeatStreamMap(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* me = static_cast<CNetRender*>(self);
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf) return GST_PAD_PROBE_OK;
        GstMapInfo m;
        // A buffer that cannot be read goes on untouched, with its timestamps.
        if (!gst_buffer_map(buf, &m, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        const uint8_t* b = m.data;
        const size_t n = m.size;
        GstBuffer* out = nullptr;
        // Until a map is known, each buffer is searched for one. The first complete map is kept
        // for as long as the filter lives.
        if (me->streamMap_.empty()) {
            for (size_t i = 0; i + 6 <= n; ++i)
                if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xBC) {
                    // The two length bytes count what follows them, and 6 covers the start code
                    // and the length itself: a length of 14 makes a map of 20 bytes.
                    const size_t len = 6 + ((size_t(b[i + 4]) << 8) | b[i + 5]);
                    // A map cut off by the end of the buffer is not kept, and the search is tried
                    // again on the next buffer.
                    if (i + len <= n) me->streamMap_.assign(b + i, b + i + len);
                    break;
                }
        } else if (++me->buffers_ > 1 && n >= 14 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA &&
                   (b[4] & 0xC0) == 0x40) {
            // An MPEG-2 pack header has 14 bytes plus up to 7 stuffing bytes, counted by the low
            // three bits of byte 13. With no stuffing and a system header of length 12, the map
            // goes in at 14 + 6 + 12 = 32.
            size_t pack = 14 + (b[13] & 7);
            // A system header belongs right behind the pack header.
            if (pack + 6 <= n && b[pack] == 0 && b[pack + 1] == 0 && b[pack + 2] == 1 && b[pack + 3] == 0xBB)
                pack += 6 + ((size_t(b[pack + 4]) << 8) | b[pack + 5]);
            // Lengths read from the stream may point past the buffer; such a buffer is sent on
            // without the map.
            if (pack <= n) {
                const std::vector<uint8_t>& map = me->streamMap_;
                out = gst_buffer_new_allocate(nullptr, n + map.size(), nullptr);
                // The old content is split at pack and the map put between. 2048 bytes with a
                // 20-byte map make 2068.
                gst_buffer_fill(out, 0, b, pack);
                gst_buffer_fill(out, pack, map.data(), map.size());
                gst_buffer_fill(out, pack + map.size(), b + pack, n - pack);
                // Brings over flags and timestamps only; the bytes have been filled in above.
                gst_buffer_copy_into(out, buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
            }
        }
        // The bytes behind b may be read only while the buffer is mapped, so this comes after the
        // fills.
        gst_buffer_unmap(buf, &m);
        // The incoming buffer may be shared with others, so its timestamps are cleared on a copy.
        // The copy normally shares the memory and costs little.
        if (!out) out = gst_buffer_copy(buf);
        // The receiver times the stream by its own clock references, not the sender's
        // running time.
        GST_BUFFER_PTS(out) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
        // The probe owns the incoming reference, so it is released here and the new buffer is
        // handed on in its place.
        gst_buffer_unref(buf);
        GST_PAD_PROBE_INFO_DATA(info) = out;
        return GST_PAD_PROBE_OK;
    }
    // The caller holds m_, except in the constructor. The rate is not passed on.
    void applyToSink() {
        if (GstElement* sink = byName("sink"))
            g_object_set(sink, "host", group_.c_str(), "port", gint(port_), nullptr);
    }
    std::vector<uint8_t> streamMap_;  // streaming thread only
    // Buffers seen since the map was stored, used to skip the first of them.
    uint64_t buffers_ = 0;
    // Guards group_, port_ and rate_; mutable so that the const getters can lock it.
    mutable std::mutex m_;
    std::string group_ = "239.255.0.1";
    int32_t port_ = 10201;
    int32_t rate_ = 10000;  // kbit/s; kept for the page, the stream is sent as it comes
};

// The page: three edit fields in a dialog-kit page when it is given a window, page fields
// when it is activated without one.
class CNetRenderPage final : public plat::FilterPropertyPage {
public:
    std::string title() const override { return "Network"; }
    plat::HResult setPageSite(const plat::Ref<plat::PropertyPageSite>& site) override {
        site_ = site;
        return plat::S_OK;
    }
    plat::HResult setObjects(const std::vector<plat::Ref<plat::Filter>>& objects) override {
        // Edits belong to the filter they were made for, so they are dropped together with it,
        // even if no new one is found.
        filter_ = nullptr;
        pending_.clear();
        for (const plat::Ref<plat::Filter>& f : objects)
            if (auto* r = dynamic_cast<CNetRender*>(f.get())) {
                filter_ = plat::Ref<CNetRender>(r);
                return plat::S_OK;
            }
        // An empty list is the normal way to let go of the filter and succeeds; a list without a
        // CNetRender is an error and leaves the page without a filter.
        return objects.empty() ? plat::S_OK : plat::E_NOINTERFACE;
    }
    plat::HResult activate(plat::WindowHandle parent) override {
        if (!filter_) return plat::E_UNEXPECTED;
        // Set before the window is considered, since setField() needs it in both ways of working.
        active_ = true;
        // Without a widget application (a service) the page works through its fields only.
        if (parent == plat::kNoWindow || !qobject_cast<QApplication*>(QCoreApplication::instance())) return plat::S_OK;
        plat::DialogTemplate t;
        t.cx = 180;
        t.cy = 60;
        t.style = plat::WS_CHILD | plat::DS_SETFONT;
        t.controls = {plat::ltext(plat::IDC_STATIC, "Group:", 7, 9, 50, 8),
                      plat::editText(kGroupField, 60, 7, 110, 12, plat::ES_AUTOHSCROLL | plat::WS_TABSTOP),
                      plat::ltext(plat::IDC_STATIC, "Port:", 7, 25, 50, 8),
                      plat::editText(kPortField, 60, 23, 50, 12, plat::ES_AUTOHSCROLL | plat::WS_TABSTOP),
                      plat::ltext(plat::IDC_STATIC, "Rate:", 7, 41, 50, 8),
                      plat::editText(kRateField, 60, 39, 50, 12, plat::ES_AUTOHSCROLL | plat::WS_TABSTOP)};
        dialog_ = std::make_unique<plat::Dialog>(t);
        if (!dialog_->createModeless(parent, true)) {
            // The other methods take a non-null dialog_ as an open dialog, so one that failed to
            // open must not stay.
            dialog_.reset();
            return plat::E_FAIL;
        }
        // The fields show the filter's values, not edits waiting in pending_. apply() will then
        // overwrite such edits with the dialog's text.
        dialog_->setDlgItemText(kGroupField, filter_->group());
        dialog_->setDlgItemInt(kPortField, filter_->port());
        dialog_->setDlgItemInt(kRateField, filter_->rate());
        return plat::S_OK;
    }
    // Text typed into the dialog but not applied is lost here, while values already in pending_
    // stay.
    plat::HResult deactivate() override {
        if (dialog_) {
            dialog_->destroy();
            dialog_.reset();
        }
        active_ = false;
        return plat::S_OK;
    }
    std::vector<plat::PropertyInfo> fields() const override {
        std::vector<plat::PropertyInfo> out(3);
        // getField(), setField() and apply() compare against these same names, so a change has to
        // be made in all of them.
        out[0].name = "Group", out[1].name = "Port", out[2].name = "Rate";
        return out;
    }
    plat::HResult getField(const std::string& name, std::string* value) const override {
        if (!value) return plat::E_POINTER;
        if (!filter_) return plat::E_UNEXPECTED;
        // A waiting edit comes before the filter's value, so a caller reads back what it has just
        // set, even if apply() would later refuse it.
        if (auto it = pending_.find(name); it != pending_.end()) {
            *value = it->second;
            return plat::S_OK;
        }
        if (name == "Group") *value = filter_->group();
        else if (name == "Port") *value = std::to_string(filter_->port());
        else if (name == "Rate") *value = std::to_string(filter_->rate());
        else return plat::E_INVALIDARG;
        return plat::S_OK;
    }
    plat::HResult setField(const std::string& name, const std::string& value) override {
        if (!active_) return plat::E_UNEXPECTED;
        if (name != "Group" && name != "Port" && name != "Rate") return plat::E_INVALIDARG;
        // The site is told only at the step from no edits to the first one; further edits before
        // apply() are silent. The text itself is not checked here.
        const bool wasDirty = !pending_.empty();
        pending_[name] = value;
        if (!wasDirty && site_) site_->onStatusChange(plat::PROPPAGESTATUS_DIRTY | plat::PROPPAGESTATUS_VALIDATE);
        return plat::S_OK;
    }
    // Typing in the dialog is not tracked, so an open dialog always counts as changed.
    plat::HResult isPageDirty() const override { return pending_.empty() && !dialog_ ? plat::S_FALSE : plat::S_OK; }
    plat::HResult apply() override {
        if (!filter_) return plat::E_UNEXPECTED;
        if (dialog_) {
            // With a dialog open, its text is what counts and replaces anything set through
            // setField().
            pending_["Group"] = dialog_->getDlgItemText(kGroupField);
            pending_["Port"] = dialog_->getDlgItemText(kPortField);
            pending_["Rate"] = dialog_->getDlgItemText(kRateField);
        }
        for (const char* name : {"Group", "Port", "Rate"}) {
            auto it = pending_.find(name);
            if (it == pending_.end()) continue;
            int32_t n = 0;
            plat::HResult hr = plat::E_INVALIDARG;
            if (it->first == "Group") hr = filter_->setGroup(it->second);
            else if (it->first == "Port" && parseNumber(it->second, 1, 65535, &n)) hr = filter_->setPort(n);
            else if (it->first == "Rate" && parseNumber(it->second, 0, 1000000, &n)) hr = filter_->setRate(n);
            // Fields are taken in order up to the first failure. With a good group and port
            // "70000", the group is already in force, while port and rate stay in pending_ for
            // another try.
            if (plat::failed(hr)) return hr;
            pending_.erase(it);
        }
        return plat::S_OK;
    }

private:
    plat::Ref<plat::PropertyPageSite> site_;
    plat::Ref<CNetRender> filter_;
    // Text by field name, unchecked until apply(); an entry is removed once the filter has taken
    // it.
    std::map<std::string, std::string> pending_;
    std::unique_ptr<plat::Dialog> dialog_;
    bool active_ = false;
};

// Defined down here because the page class must be complete to be made. Each call makes a new page
// with no filter set.
std::vector<plat::Ref<plat::FilterPropertyPage>> CNetRender::propertyPages() {
    return {plat::Ref<plat::FilterPropertyPage>(plat::makeObject<CNetRenderPage>())};
}

// ---- source filter ----

class CNetSource final : public plat::Filter, public plat::FileSourceFilter {
public:
    CNetSource() : Filter(*plat::Guid::parse(kSourceClassId), kSourceName) {
        // The 4 MiB socket buffer takes up bursts while the receiving thread is busy, and the
        // queue gives everything behind it a thread of its own.
        if (!addElements("udpsrc name=src buffer-size=4194304 ! rtpgstdepay name=depay ! queue name=last")) return;
        if (GstCaps* caps = gst_caps_from_string(kRtpCaps)) {
            g_object_set(byName("src"), "caps", caps, nullptr);
            // The element keeps its own reference to the caps, so the one made here must be
            // released.
            gst_caps_unref(caps);
        }
        out_ = addOutputPin("Output", {programStream()}, staticPad(byName("last"), "src"));
        // The stream is the program stream whatever the sender called it.
        if (GstPad* in = staticPad(byName("last"), "sink")) {
            // Both probes sit in front of the queue, so wrong caps and leading fragments never
            // enter it.
            gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &CNetSource::ownCaps, this, nullptr);
            gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &CNetSource::fromPackStart, this, nullptr);
        }
    }
    ~CNetSource() override {
        // Streaming must end before the members go, as both probes hold a bare pointer to this
        // filter.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }
    plat::HResult prepareRun() override {
        // Each run joins the stream at some random point, so it has to wait for a pack header
        // anew.
        synced_ = false;
        return plat::S_OK;
    }

    plat::HResult load(std::string_view address, const plat::MediaType* mt) override {
        if (!out_) return plat::E_FAIL;
        if (graph() && graph()->targetState() != plat::FilterState::Stopped) return plat::VFW_E_NOT_STOPPED;
        // The text between "s=" and the slash is accepted but not used. The patterns check only
        // the shape: port 99999 matches and is refused by the range check below.
        static const std::regex moonlight(R"(^moonlight://([0-9.]+):([0-9]{1,5}):s=[^/]*/udp$)", std::regex::icase);
        static const std::regex udp(R"(^udp://([0-9.]+):([0-9]{1,5})/?$)", std::regex::icase);
        // The match results point into this string, so it must outlive m.
        const std::string a(address);
        std::smatch m;
        if (!std::regex_match(a, m, moonlight) && !std::regex_match(a, m, udp)) return plat::E_INVALIDARG;
        int32_t port = 0;
        if (!validAddress(m[1].str()) || !parseNumber(m[2].str(), 1, 65535, &port)) return plat::E_INVALIDARG;
        // Everything has been checked by now, so a refused address leaves the earlier one in
        // place.
        std::lock_guard l(m_);
        address_ = a;
        type_ = mt ? *mt : programStream();
        g_object_set(byName("src"), "address", m[1].str().c_str(), "port", gint(port), nullptr);
        out_->setMediaTypes({type_});
        return plat::S_OK;
    }
    plat::HResult getCurFile(std::string* path, plat::MediaType* mt) override {
        std::lock_guard l(m_);
        if (address_.empty()) return plat::E_FAIL;
        if (path) *path = address_;
        if (mt) *mt = type_;
        return plat::S_OK;
    }

private:
    static GstPadProbeReturn ownCaps(GstPad*, GstPadProbeInfo* info, gpointer self) {
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (!e || GST_EVENT_TYPE(e) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        plat::MediaType mt;
        {
            auto* me = static_cast<CNetSource*>(self);
            std::lock_guard l(me->m_);
            // Copied under the lock, so that making the caps does not hold up other callers.
            mt = me->type_;
        }
        std::optional<std::string> caps = plat::capsForMediaType(mt);
        GstCaps* c = caps ? gst_caps_from_string(caps->c_str()) : nullptr;
        // If the type has no caps form, the sender's own caps pass through; the old event is
        // released only once its replacement is certain.
        if (!c) return GST_PAD_PROBE_OK;
        gst_event_unref(e);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(c);
        // The new event holds its own reference to the caps.
        gst_caps_unref(c);
        return GST_PAD_PROBE_OK;
    }
    static plat::MediaType programStream() {
        return plat::MediaType(plat::MEDIATYPE_Stream, plat::MEDIASUBTYPE_MPEG2_PROGRAM);
    }
    // Joining a running stream: what arrives before the first pack header is dropped, so
    // the demultiplexer learns the stream's kind from a pack before any of its packets.
    static GstPadProbeReturn fromPackStart(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* me = static_cast<CNetSource*>(self);
        if (me->synced_) return GST_PAD_PROBE_OK;
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo m;
        // Without readable data no pack header can be found, so the buffer is dropped like the
        // rest of the lead-in.
        if (!buf || !gst_buffer_map(buf, &m, GST_MAP_READ)) return GST_PAD_PROBE_DROP;
        // The size stands for "not found", since a match lies at least 4 bytes before the end. An
        // empty buffer ends up dropped as well. A start code split over two buffers is not seen,
        // and the wait goes on to the next pack.
        size_t at = m.size;
        for (size_t i = 0; i + 4 <= m.size; ++i)
            if (m.data[i] == 0 && m.data[i + 1] == 0 && m.data[i + 2] == 1 && m.data[i + 3] == 0xBA) {
                at = i;
                break;
            }
        const size_t size = m.size;
        gst_buffer_unmap(buf, &m);
        if (at == size) return GST_PAD_PROBE_DROP;
        me->synced_ = true;
        if (at > 0) {
            // Cuts off what lies before the pack header: with 1000 bytes and the header at 300,
            // the last 700 go on.
            GstBuffer* rest = gst_buffer_copy_region(buf, GST_BUFFER_COPY_ALL, at, size - at);
            gst_buffer_unref(buf);
            GST_PAD_PROBE_INFO_DATA(info) = rest;
        }
        return GST_PAD_PROBE_OK;
    }
    // Atomic because prepareRun() clears it from the control side while the streaming thread reads
    // and sets it.
    std::atomic<bool> synced_{false};
    plat::Ref<plat::Pin> out_;
    std::mutex m_;
    std::string address_;
    // Has a value from the start, so ownCaps() has a type to work with even before load().
    plat::MediaType type_ = programStream();
};

// ---- library ----

plat::DispatchRef makeRender() { return plat::makeFilterObject<CNetRender>(); }
plat::DispatchRef makeSource() { return plat::makeFilterObject<CNetSource>(); }

const plat::ModuleInfo& info() {
    static const plat::ModuleInfo m = [] {
        plat::ModuleInfo i = plat::filterModuleInfo(kRenderClassId, kRenderName, &makeRender);
        plat::ModuleInfo s = plat::filterModuleInfo(kSourceClassId, kSourceName, &makeSource);
        // The module hands out a single description, so the source's class is added to the render
        // filter's. Nothing else is taken over from s.
        for (auto& c : s.classes) i.classes.push_back(c);
        return i;
    }();
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    // The types repeat those the constructors give their pins; a change there has to be made here
    // too.
    return {plat::libraryFilter(kRenderClassId, kRenderName, {plat::MediaType(plat::GUID_NULL, plat::GUID_NULL)}, {}),
            plat::libraryFilter(kSourceClassId, kSourceName, {},
                                {plat::MediaType(plat::MEDIATYPE_Stream, plat::MEDIASUBTYPE_MPEG2_PROGRAM)})};
}

} // namespace
} // namespace netstream

using netstream::filters;
using netstream::info;

// Renames both entry points within the expansion of NDX_COM_MODULE only; they are undefined before
// the filter registration macro is expanded.
#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
