// The built-in filters.
#include "builtin.h"
#include "plat/media/tuner.h"
#include "plat/media/transportinfo.h"
#include "plat/media/mpegts.h"
#include "plat/media/streamselect.h"
#include "plat/media/dvd.h"

#include "gst_util.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/gfx/image.h"
#include "sinkstats.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace plat {

void mediaWarn(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

const Guid CLSID_AsyncReader = guidOf("E436EBB5-524F-11CE-9F53-0020AF0BA770");
const Guid CLSID_URLReader = guidOf("E436EBB6-524F-11CE-9F53-0020AF0BA770");
const Guid CLSID_InfTee = guidOf("F8388A40-D5BB-11D0-BE5A-0080C706568E");
const Guid CLSID_SmartTee = guidOf("CC58E280-8AA1-11D1-B3F1-00AA003761C5");
const Guid CLSID_MPEG2Demultiplexer = guidOf("AFB6C280-2C41-11D3-8A60-0000F81E0E4A");
const Guid CLSID_CMpegVideoCodec = guidOf("FEB50740-7BEF-11CE-9BD9-0000E202599C");
const Guid CLSID_CMpegAudioCodec = guidOf("4A2286E0-7BEF-11CE-9BD9-0000E202599C");
const Guid CLSID_AudioFileDecoder = guidOf("6D0F3B52-8E1A-4C7D-A2B9-5E4F1C3D7A15");
const Guid CLSID_H264Decoder = guidOf("7B1A3B51-0D2D-4C8A-9A6B-6D3B8E0F3A11");
const Guid CLSID_AC3Decoder = guidOf("2C1A0E41-5B3D-4E7B-8F0D-3C2A6B9E5D12");
const Guid CLSID_DvdAudioDecoder = guidOf("5E0B2A63-1C4D-4F8E-9B27-6A3D8C1E4F20");
const Guid CLSID_Colour = guidOf("1643E180-90F5-11CE-97D5-00AA0042B92E");
const Guid CLSID_Deinterlace = guidOf("4E1C8A3F-7D2B-4A6E-9C5F-1B3D7E9A2C13");
const Guid CLSID_FileWriter = guidOf("8596E5F0-0DA5-11D0-BD21-00A0C911CE86");
const Guid CLSID_VideoRenderer = guidOf("70E102B0-5556-11CE-97C0-00AA0055595A");
const Guid CLSID_DSoundRender = guidOf("79376820-07D0-11CF-A24D-0020AFD79767");
const Guid CLSID_NullAudioRenderer = guidOf("5A9D2B6E-3C4F-4B1A-8E7D-9F0C1B2A3D14");

namespace {

// A demultiplexer output's queue: the usual limits, and what it may grow to while the
// graph starts (about a minute of a broadcast).
constexpr unsigned kQueueBuffers = 200;
constexpr uint64_t kQueueTime = 1000000000;  // 1 s
constexpr unsigned kQueueBytes = 10u << 20;
constexpr unsigned kOutputQueueBytes = 32u << 20;
// How far ahead of the running clock a live stream taken up afresh is timed: a transport
// stream delivers its pictures unevenly (a large picture takes longer to come in than it
// lasts), and the first picture has to be decoded before it is due.
constexpr GstClockTime kFreshStreamLead = 250 * GST_MSECOND;

// ---- file source ----

class FileSource final : public Filter, public FileSourceFilter {
public:
    FileSource() : Filter(CLSID_AsyncReader, "File Source (Async.)") {
        src_ = gst_element_factory_make("filesrc", "src");
        if (src_ && gst_bin_add(GST_BIN(bin_), src_)) out_ = addOutputPin("Output", {}, staticPad(src_, "src"));
    }
    HResult load(std::string_view path, const MediaType* mt) override {
        if (!src_ || !out_) return E_FAIL;
        if (graph() && graph()->targetState() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
        std::string p(path);
        if (p.rfind("file://", 0) == 0) p = p.substr(7);
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return hresultOf(0x80070002);  // file not found
        path_ = p;
        type_ = mt ? *mt : sniff(p);
        g_object_set(src_, "location", p.c_str(), nullptr);
        out_->setMediaTypes({type_});
        // Connected before the file was named (no kind yet): connected again, so that the
        // connection carries the file's kind.
        Ref<Pin> peer = out_->connectedTo();
        MediaType now;
        if (peer && graph() && out_->connectionMediaType(&now) >= 0 && now.majorType.isNull() &&
            succeeded(graph()->disconnect(out_.get())) && failed(graph()->connectDirect(out_.get(), peer.get())))
            graph()->connectDirect(out_.get(), peer.get(), &now);
        return S_OK;
    }
    HResult getCurFile(std::string* path, MediaType* mt) override {
        if (path_.empty()) return E_FAIL;
        if (path) *path = path_;
        if (mt) *mt = type_;
        return S_OK;
    }

private:
    static MediaType sniff(const std::string& path) {
        unsigned char b[400] = {};
        std::ifstream f(path, std::ios::binary);
        f.read(reinterpret_cast<char*>(b), sizeof b);
        size_t n = size_t(f.gcount());
        if (n >= 377 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47)
            return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
        if (n >= 192 * 2 + 5 && b[4] == 0x47 && b[196] == 0x47)  // time-stamped transport packets
            return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
        if (n >= 14 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA)
            return MediaType(MEDIATYPE_Stream, (b[4] & 0xC0) == 0x40 ? MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG1System);
        if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0)
            return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
        static const unsigned char asf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
        if (n >= 16 && std::memcmp(b, asf, 16) == 0) return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Asf);
        if (n >= 4 && std::memcmp(b, ".RMF", 4) == 0) return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_RealMedia);
        if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0)
            return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
        return MediaType(MEDIATYPE_Stream, GUID_NULL);
    }

    GstElement* src_ = nullptr;
    Ref<Pin> out_;
    std::string path_;
    MediaType type_;
};

// ---- URL source ----

// Reads an http or https URL as a byte stream. The stream's kind comes from the caller's
// type or the URL's extension; failures to reach the server arrive as graph events.
class UrlSource final : public Filter, public FileSourceFilter {
public:
    UrlSource() : Filter(CLSID_URLReader, "File Source (URL)") {
        src_ = gst_element_factory_make("souphttpsrc", "src");
        if (src_ && gst_bin_add(GST_BIN(bin_), src_)) out_ = addOutputPin("Output", {}, staticPad(src_, "src"));
    }
    HResult load(std::string_view url, const MediaType* mt) override {
        if (!src_ || !out_) return E_FAIL;
        if (graph() && graph()->targetState() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
        std::string u(url);
        if (!(istartsWith(u, "http://") || istartsWith(u, "https://")) || u.find_first_of(" \r\n") != std::string::npos)
            return E_INVALIDARG;
        url_ = u;
        type_ = mt ? *mt : typeOfName(u);
        g_object_set(src_, "location", u.c_str(), nullptr);
        out_->setMediaTypes({type_});
        return S_OK;
    }
    HResult getCurFile(std::string* path, MediaType* mt) override {
        if (url_.empty()) return E_FAIL;
        if (path) *path = url_;
        if (mt) *mt = type_;
        return S_OK;
    }

private:
    static MediaType typeOfName(std::string u) {
        u = u.substr(0, u.find_first_of("?#"));
        const Guid* sub = &GUID_NULL;
        if (iendsWith(u, ".ts") || iendsWith(u, ".m2ts") || iendsWith(u, ".tp")) sub = &MEDIASUBTYPE_MPEG2_TRANSPORT;
        else if (iendsWith(u, ".mpg") || iendsWith(u, ".mpeg") || iendsWith(u, ".vob")) sub = &MEDIASUBTYPE_MPEG2_PROGRAM;
        else if (iendsWith(u, ".avi")) sub = &MEDIASUBTYPE_Avi;
        else if (iendsWith(u, ".asf") || iendsWith(u, ".wmv") || iendsWith(u, ".wma")) sub = &MEDIASUBTYPE_Asf;
        return MediaType(MEDIATYPE_Stream, *sub);
    }

    GstElement* src_ = nullptr;
    Ref<Pin> out_;
    std::string url_;
    MediaType type_;
};

// ---- tees ----

// Each connected output gets its own branch (tee request pad and queue), so one slow
// consumer does not stall the others.
class TeeFilter final : public Filter {
public:
    TeeFilter(const Guid& clsid, std::string name, bool infinite) : Filter(clsid, std::move(name)), infinite_(infinite) {
        tee_ = gst_element_factory_make("tee", "tee");
        if (!tee_ || !gst_bin_add(GST_BIN(bin_), tee_)) return;
        g_object_set(tee_, "allow-not-linked", TRUE, nullptr);
        addInputPin(infinite ? "Input" : "Input", {}, staticPad(tee_, "sink"));
        if (infinite) {
            addOutputPin("Output1", {}, nullptr);
        } else {
            addOutputPin("Capture", {}, nullptr);
            addOutputPin("Preview", {}, nullptr);
        }
    }
    void pinConnected(Pin* pin) override {
        if (pin->direction() == PinDirection::Input) {
            MediaType mt;
            pin->connectionMediaType(&mt);
            for (Ref<Pin>& p : pins())
                if (p->direction() == PinDirection::Output) p->setMediaTypes({mt});
            return;
        }
        GstElement* q = gst_element_factory_make("queue", nullptr);
        if (!q || !gst_bin_add(GST_BIN(bin_), q)) return;
        GstPad* req = gst_element_request_pad_simple(tee_, "src_%u");
        if (!req) return;
        GstRef<GstPad> qsink(gst_element_get_static_pad(q, "sink"));
        gst_pad_link(req, qsink.get());
        branches_[pin] = {q, req};
        setPinTarget(pin, staticPad(q, "src"));
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_element_sync_state_with_parent(q);
        if (infinite_) {
            bool spare = false;
            for (Ref<Pin>& p : pins())
                if (p->direction() == PinDirection::Output && !p->connectedTo()) spare = true;
            if (!spare) {
                MediaType mt;
                std::vector<MediaType> types;
                for (Ref<Pin>& p : pins())
                    if (p->direction() == PinDirection::Input && succeeded(p->connectionMediaType(&mt))) types = {mt};
                addOutputPin("Output" + std::to_string(++outputs_ + 1), types, nullptr);
            }
        }
    }
    void pinDisconnected(Pin* pin) override {
        auto it = branches_.find(pin);
        if (it == branches_.end()) return;
        setPinTarget(pin, nullptr);
        gst_element_set_state(it->second.queue, GST_STATE_NULL);
        gst_element_release_request_pad(tee_, it->second.request);
        gst_object_unref(it->second.request);
        gst_bin_remove(GST_BIN(bin_), it->second.queue);
        branches_.erase(it);
    }
    ~TeeFilter() override {
        for (auto& [pin, b] : branches_) gst_object_unref(b.request);
    }

private:
    struct Branch { GstElement* queue; GstPad* request; };
    GstElement* tee_ = nullptr;
    bool infinite_;
    int outputs_ = 0;
    std::map<Pin*, Branch> branches_;
};

// ---- demultiplexer ----

class Demultiplexer final : public Filter, public Mpeg2Demultiplexer, public StreamSelect {
public:
    Demultiplexer() : Filter(CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer") {
        // The input takes its parser when it connects and knows the stream kind.
        ident_ = gst_element_factory_make("identity", "in");
        // The split hands the whole stream to the demuxer and to each table pin.
        split_ = gst_element_factory_make("tee", "split");
        if (split_ && gst_bin_add(GST_BIN(bin_), split_)) g_object_set(split_, "allow-not-linked", TRUE, nullptr);
        if (ident_ && gst_bin_add(GST_BIN(bin_), ident_) && split_)
            in_ = addInputPin("MPEG-2 Stream",
                              {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT),
                               MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM)},
                              staticPad(ident_, "sink"));
    }
    ~Demultiplexer() override {
        if (demux_) {
            g_signal_handlers_disconnect_by_data(demux_, this);
        }
        for (auto& [pin, b] : tableBranches_) gst_object_unref(b.request);
    }

    HResult createOutputPin(const MediaType& mt, std::string_view name, Ref<Pin>* pin) override {
        if (name.empty()) return E_INVALIDARG;
        if (findPin(name)) return hresultOf(0x800700B7);  // already exists
        if (!capsForMediaType(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        Ref<Pin> p = addOutputPin(std::string(name), {mt}, nullptr);
        if (!p) return E_FAIL;
        if (pin) *pin = p;
        return S_OK;
    }
    HResult deleteOutputPin(std::string_view name) override {
        Ref<Pin> p = findPin(name);
        if (!p || p->direction() != PinDirection::Output) return VFW_E_NOT_FOUND;
        {
            std::lock_guard lock(mapLock_);
            for (auto it = map_.begin(); it != map_.end();)
                it = it->second == p->name() ? map_.erase(it) : std::next(it);
        }
        removePin(p.get());
        return S_OK;
    }
    // S_FALSE: the stream is mapped but reaches the pin only when the stream starts again
    // (the running demuxer offers no such stream, as for another program).
    HResult mapStream(std::string_view pinName, uint32_t id) override {
        Ref<Pin> p = findPin(pinName);
        if (!p || p->direction() != PinDirection::Output) return VFW_E_NOT_FOUND;
        std::lock_guard lock(mapLock_);
        map_[id] = std::string(pinName);
        const bool running = graph() && graph()->targetState() != FilterState::Stopped;
        if (!running || !demux_ || !p->connectedTo()) return S_OK;
        return feedNow(p, id) ? S_OK : S_FALSE;
    }
    HResult unmapStream(std::string_view pinName, uint32_t id) override {
        std::lock_guard lock(mapLock_);
        auto it = map_.find(id);
        if (it == map_.end() || it->second != pinName) return VFW_E_NOT_FOUND;
        map_.erase(it);
        return S_OK;
    }

    HResult selectProgram(int32_t program) override {
        program_ = program < 0 ? -1 : program;
        if (demux_ && transport_) g_object_set(demux_, "program-number", gint(program_), nullptr);
        return S_OK;
    }

    void pinConnected(Pin* pin) override {
        if (pin->direction() == PinDirection::Output) {
            MediaType mt;
            if (succeeded(pin->connectionMediaType(&mt)) && mt.majorType == MEDIATYPE_MPEG2_SECTIONS) connectTableBranch(pin);
            return;
        }
        if (pin != in_.get() || demux_) return;
        MediaType mt;
        pin->connectionMediaType(&mt);
        transport_ = mt.subType != MEDIASUBTYPE_MPEG2_PROGRAM;
        demux_ = gst_element_factory_make(transport_ ? "tsdemux" : "mpegpsdemux", "demux");
        if (!demux_ || !gst_bin_add(GST_BIN(bin_), demux_)) return;
        if (transport_ && program_ >= 0) g_object_set(demux_, "program-number", gint(program_), nullptr);
        // Files go straight to the demuxer (seeks and errors as before); live streams
        // pass the split that feeds the table pins.
        Ref<Pin> upstream = in_->connectedTo();
        live_ = upstream && !queryInterface<FileSourceFilter>(Ref<Filter>(upstream->filter()));
        if (live_) {
            gst_element_link(ident_, split_);
            gst_element_link(split_, demux_);
        } else {
            gst_element_link(ident_, demux_);
        }
        g_signal_connect(demux_, "pad-added", G_CALLBACK(&Demultiplexer::padAdded), this);
        g_signal_connect(demux_, "no-more-pads", G_CALLBACK(&Demultiplexer::noMorePads), this);
        g_signal_connect(demux_, "pad-removed", G_CALLBACK(&Demultiplexer::padRemoved), this);
        bool anyOutput = false;
        for (Ref<Pin>& p : pins()) anyOutput |= p->direction() == PinDirection::Output;
        if (!anyOutput) discoverOutputs();
        // A live transport stream (a tuner, not a file) offers its tables: one pin for the
        // section reader, one for the transport information filter.
        if (transport_ && live_) {
            if (!findPin("PSI"))
                addOutputPin("PSI", {MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA)}, nullptr);
            if (!findPin("TIF"))
                addOutputPin("TIF", {MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI),
                                     MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_ATSC_SI)}, nullptr);
        }
    }
    void pinDisconnected(Pin* pin) override {
        auto it = tableBranches_.find(pin);
        if (it == tableBranches_.end()) return;
        setPinTarget(pin, nullptr);
        gst_element_set_state(it->second.queue, GST_STATE_NULL);
        gst_element_release_request_pad(split_, it->second.request);
        gst_object_unref(it->second.request);
        gst_bin_remove(GST_BIN(bin_), it->second.queue);
        tableBranches_.erase(it);
    }
    HResult prepareRun() override {
        std::lock_guard lock(mapLock_);
        feeds_.clear();
        // Each run starts from the usual limits; only a start that needs more grows them.
        std::lock_guard queues(queuesLock_);
        for (OutputQueue& o : outputQueues_) {
            g_object_set(o.queue, "max-size-buffers", guint(kQueueBuffers), "max-size-time", guint64(kQueueTime),
                         "max-size-bytes", guint(kQueueBytes), nullptr);
        }
        return S_OK;
    }

    // ---- stream selection (transport stream files) ----
    HResult count(int32_t* streams) override {
        if (!streams) return E_POINTER;
        *streams = int32_t(selection_.size());
        return S_OK;
    }
    HResult info(int32_t index, StreamSelectInfo* out) override {
        if (!out) return E_POINTER;
        if (index < 0 || size_t(index) >= selection_.size()) return E_INVALIDARG;
        const Selectable& st = selection_[size_t(index)];
        bool video = st.mt.majorType == MEDIATYPE_Video;
        out->mt = st.mt;
        out->group = video ? 0 : 1;
        out->language = st.language;
        out->lcid = 0;
        out->name = strprintfName(st);
        std::lock_guard lock(mapLock_);
        auto it = map_.find(st.pid);
        out->flags = AMSTREAMSELECTINFO_EXCLUSIVE |
                     (st.programme == programme_ && it != map_.end() && it->second == (video ? "Video" : "Audio")
                          ? AMSTREAMSELECTINFO_ENABLED : 0);
        return S_OK;
    }
    HResult enable(int32_t index, uint32_t flags) override {
        if (index < 0 || size_t(index) >= selection_.size()) return E_INVALIDARG;
        if (flags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
        const Selectable& st = selection_[size_t(index)];
        const bool running = graph() && graph()->targetState() != FilterState::Stopped;
        // What each kind's output carries afterwards.
        std::vector<std::pair<Ref<Pin>, const Selectable*>> plan;
        for (const Guid* major : {&MEDIATYPE_Video, &MEDIATYPE_Audio}) {
            const Selectable* pick = nullptr;
            if (st.mt.majorType == *major) pick = &st;
            else if (st.programme != programme_)
                for (const Selectable& o : selection_)
                    if (o.programme == st.programme && o.mt.majorType == *major) { pick = &o; break; }
            Ref<Pin> pin = findPin(*major == MEDIATYPE_Video ? "Video" : "Audio");
            if (!pin) {
                if (pick == &st) return VFW_E_NOT_FOUND;
                continue;
            }
            if (pick || st.programme != programme_) plan.emplace_back(pin, pick);
        }
        if (st.programme != programme_ && running) return VFW_E_NOT_STOPPED;
        for (auto& [pin, pick] : plan) {
            Ref<Pin> peer = pin->connectedTo();
            if (pick && peer && !peer->accepts(pick->mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        std::lock_guard lock(mapLock_);
        for (auto& [pin, pick] : plan) {
            uint32_t old = 0;
            bool hadOld = false;
            for (auto it = map_.begin(); it != map_.end();) {
                if (it->second == pin->name()) {
                    old = it->first;
                    hadOld = true;
                    it = map_.erase(it);
                } else {
                    ++it;
                }
            }
            if (!pick) continue;
            map_[pick->pid] = pin->name();
            if (!pin->connectedTo()) pin->setMediaTypes({pick->mt});
            if (running && hadOld && old != pick->pid) switchLive(pin->name(), old, pick->pid);
        }
        if (st.programme != programme_) {
            programme_ = st.programme;
            if (demux_) g_object_set(demux_, "program-number", int(programme_), nullptr);
        }
        return S_OK;
    }

private:
    struct Selectable {
        uint16_t programme = 0;
        uint16_t pid = 0;
        MediaType mt;
        std::string language;
    };

    static std::string strprintfName(const Selectable& st) {
        std::string name = "Programme " + std::to_string(st.programme) + ": " +
                           (st.mt.majorType == MEDIATYPE_Video ? "Video" : "Audio");
        char pid[16];
        std::snprintf(pid, sizeof pid, " 0x%X", unsigned(st.pid));
        name += pid;
        if (!st.language.empty()) name += " [" + st.language + "]";
        return name;
    }

    // The running stream of an output moves from one demuxer pad to another (called with
    // mapLock_ held); the pad left behind ends in a sink of its own.
    void switchLive(const std::string& pinName, uint32_t from, uint32_t to) {
        auto q = pinQueues_.find(pinName);
        auto a = pads_.find(from);
        auto b = pads_.find(to);
        if (q == pinQueues_.end() || a == pads_.end() || b == pads_.end()) return;
        GstPad* qsink = staticPad(q->second, "sink");
        GstPad* cur = gst_pad_get_peer(qsink);
        const bool fromOld = cur == a->second;
        if (cur) gst_object_unref(cur);
        if (!fromOld) return;  // the output was not fed from there
        auto probe = discards_.find(b->second);
        if (probe != discards_.end()) {
            gst_pad_remove_probe(b->second, probe->second);
            discards_.erase(probe);
        }
        gst_pad_unlink(a->second, qsink);
        if (gst_pad_link(b->second, qsink) != GST_PAD_LINK_OK) mediaWarn("media: demultiplexer: stream switch failed");
        toDiscard(a->second);
        if (auto fed = feeds_.find(pinName); fed != feeds_.end()) {
            fed->second.pad = b->second;
            fed->second.id = to;
        }
    }

    // The programmes of a transport stream file and their picture and sound streams, from
    // its programme association and programme map tables (the first 8 MB at most).
    static std::vector<Selectable> scanProgrammes(const std::string& path) {
        std::vector<Selectable> out;
        std::ifstream f(path, std::ios::binary);
        if (!f) return out;
        ts::SectionCollector collector;
        std::vector<std::pair<uint16_t, uint16_t>> programmes;  // number, PMT PID
        bool havePat = false;
        std::map<uint16_t, ts::Bytes> pmts;
        collector.onSection = [&](uint16_t pid, const ts::Bytes& sec) {
            if (sec.size() < 12) return;
            size_t end = std::min(sec.size(), size_t(3 + (((sec[1] & 0x0F) << 8) | sec[2]))) - 4;
            if (pid == 0 && sec[0] == 0x00 && !havePat) {
                havePat = true;
                for (size_t i = 8; i + 4 <= end; i += 4) {
                    uint16_t number = uint16_t(sec[i] << 8 | sec[i + 1]);
                    if (number) programmes.emplace_back(number, uint16_t((sec[i + 2] & 0x1F) << 8 | sec[i + 3]));
                }
            } else if (sec[0] == 0x02) {
                pmts.emplace(pid, sec);
            }
        };
        std::vector<char> buf(188 * 256);
        size_t total = 0;
        auto complete = [&] {
            if (!havePat) return false;
            for (auto& [n, pid] : programmes)
                if (!pmts.count(pid)) return false;
            return true;
        };
        while (total < 8u * 1024 * 1024 && !complete() && f.read(buf.data(), std::streamsize(buf.size())).gcount() > 0) {
            collector.feed(reinterpret_cast<const uint8_t*>(buf.data()), size_t(f.gcount()));
            total += size_t(f.gcount());
        }
        for (auto& [number, pmtPid] : programmes) {
            auto it = pmts.find(pmtPid);
            if (it == pmts.end()) continue;
            const ts::Bytes& sec = it->second;
            size_t end = std::min(sec.size(), size_t(3 + (((sec[1] & 0x0F) << 8) | sec[2]))) - 4;
            size_t i = 12 + size_t((sec[10] & 0x0F) << 8 | sec[11]);
            while (i + 5 <= end) {
                uint8_t type = sec[i];
                uint16_t pid = uint16_t((sec[i + 1] & 0x1F) << 8 | sec[i + 2]);
                size_t infoLen = size_t((sec[i + 3] & 0x0F) << 8 | sec[i + 4]);
                size_t d = i + 5, dEnd = std::min(end, d + infoLen);
                std::string language;
                bool ac3 = false;
                for (; d + 2 <= dEnd && d + 2 + sec[d + 1] <= dEnd; d += 2 + sec[d + 1]) {
                    if (sec[d] == 0x0A && sec[d + 1] >= 3) language.assign(reinterpret_cast<const char*>(&sec[d + 2]), 3);
                    if (sec[d] == 0x6A) ac3 = true;
                }
                i += 5 + infoLen;
                Guid major, sub;
                switch (type) {
                case 0x01: case 0x02: major = MEDIATYPE_Video; sub = MEDIASUBTYPE_MPEG2_VIDEO; break;
                case 0x1B: major = MEDIATYPE_Video; sub = MEDIASUBTYPE_H264; break;
                case 0x03: major = MEDIATYPE_Audio; sub = MEDIASUBTYPE_MPEG1AudioPayload; break;
                case 0x04: major = MEDIATYPE_Audio; sub = MEDIASUBTYPE_MPEG2_AUDIO; break;
                case 0x81: major = MEDIATYPE_Audio; sub = MEDIASUBTYPE_DOLBY_AC3; break;
                case 0x06: if (ac3) { major = MEDIATYPE_Audio; sub = MEDIASUBTYPE_DOLBY_AC3; } break;
                default: break;
                }
                if (major.isNull()) continue;
                // Language codes are letters; anything else is not shown.
                if (!std::all_of(language.begin(), language.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
                    language.clear();
                out.push_back({number, pid, MediaType(major, sub), language});
            }
        }
        return out;
    }

    // A table pin carries the transport packets as they come; its reader picks the PIDs.
    // The branch drops rather than blocks, so a slow reader never holds back the picture.
    void connectTableBranch(Pin* pin) {
        if (!split_ || !live_ || tableBranches_.count(pin)) return;
        GstElement* q = gst_element_factory_make("queue", nullptr);
        if (!q || !gst_bin_add(GST_BIN(bin_), q)) return;
        g_object_set(q, "leaky", 2, "max-size-buffers", 400u, "max-size-time", guint64(0), "max-size-bytes", 0u, nullptr);
        GstPad* req = gst_element_request_pad_simple(split_, "src_%u");
        if (!req) {
            gst_bin_remove(GST_BIN(bin_), q);
            return;
        }
        GstRef<GstPad> qsink(gst_element_get_static_pad(q, "sink"));
        gst_pad_link(req, qsink.get());
        tableBranches_[pin] = {q, req};
        setPinTarget(pin, staticPad(q, "src"));
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_element_sync_state_with_parent(q);
    }

    // The stream id a demuxer pad carries: the PID (transport) or stream id (program),
    // the last hexadecimal field of the pad's name ("video_0_0100", "audio_c0").
    static bool idOfPad(const char* name, uint32_t* id) {
        const char* us = std::strrchr(name, '_');
        if (!us || !us[1]) return false;
        char* end = nullptr;
        unsigned long v = std::strtoul(us + 1, &end, 16);
        if (*end) return false;
        *id = uint32_t(v);
        return true;
    }
    // Which taking-up of its program a transport stream pad belongs to: the field before
    // the PID ("video_1_0101"); -1 for pads without one (program streams).
    static int generationOfPad(const char* name) {
        const char* last = std::strrchr(name, '_');
        const char* first = std::strchr(name, '_');
        if (!last || !first || first == last) return -1;
        char* end = nullptr;
        unsigned long v = std::strtoul(first + 1, &end, 16);
        return end == last ? int(v) : -1;
    }

    // The pad feeding an output pin in this run.
    struct Feed {
        GstPad* pad = nullptr;
        uint32_t id = 0;
        int generation = -1;
    };
    // A pad of a later taking-up of the program replaces the one feeding a pin: the
    // demuxer ends the earlier pads once it has added the new ones.
    static bool replaces(const Feed& f, int generation) {
        return generation >= 0 && f.generation >= 0 && generation != f.generation;
    }

    // Links a demuxer pad to the queue of an output pin (called with mapLock_ held). The
    // pin keeps one queue, and with it its thread, for every run; a pad feeding it before
    // is unlinked and what it still sends is dropped.
    void feed(const Ref<Pin>& pin, GstPad* pad, uint32_t id, int generation) {
        GstElement*& q = pinQueues_[pin->name()];
        if (!q) {
            q = gst_element_factory_make("queue", nullptr);
            if (!q) return;
            g_signal_connect(q, "overrun", G_CALLBACK(&Demultiplexer::queueOverrun), this);
            {
                std::lock_guard queues(queuesLock_);
                outputQueues_.push_back({q, pin});
            }
            gst_bin_add(GST_BIN(bin_), q);
            gst_element_sync_state_with_parent(q);
        }
        GstPad* qsrc = staticPad(q, "src");
        GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pin->pad()));
        if (target != qsrc) setPinTarget(pin.get(), qsrc);
        if (target) gst_object_unref(target);
        GstPad* qsink = staticPad(q, "sink");
        if (GstPad* before = gst_pad_get_peer(qsink)) {
            gst_pad_unlink(before, qsink);
            if (!discards_.count(before)) toDiscard(before);
            gst_object_unref(before);
        }
        if (auto probe = discards_.find(pad); probe != discards_.end()) {
            gst_pad_remove_probe(pad, probe->second);
            discards_.erase(probe);
        }
        if (gst_pad_link(pad, qsink) != GST_PAD_LINK_OK) mediaWarn("media: demultiplexer: a stream could not be linked");
        auto fed = feeds_.find(pin->name());
        if (live_ && fed != feeds_.end() && replaces(fed->second, generation))
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Demultiplexer::timeByArrival, this, nullptr);
        feeds_[pin->name()] = {pad, id, generation};
    }

    // A live stream's pads hand on their frames untimed, and the parsers and decoders behind
    // them time each frame by the ones before it, from the start of the stream's segment.
    // When the demuxer takes the program up afresh (a tune of the multiplex playing starts
    // its stream again) the new stream's frames would be timed from that start again, or
    // on from the old stream's last frame, as if the clock had not gone on meanwhile: every
    // new picture would come late and the decoder would drop them all. The first frame of
    // the new stream is timed by its arrival instead (the running time now, with the lead
    // a fresh stream needs); the frames after it follow on from there.
    static GstPadProbeReturn timeByArrival(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Demultiplexer*>(data);
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf) return GST_PAD_PROBE_OK;
        if (GST_BUFFER_PTS_IS_VALID(buf) || GST_BUFFER_DTS_IS_VALID(buf)) return GST_PAD_PROBE_REMOVE;  // timed already
        GstClock* clock = gst_element_get_clock(self->demux_);
        GstEvent* ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        GstClockTime at = GST_CLOCK_TIME_NONE;
        if (clock && ev && GST_STATE(self->demux_) == GST_STATE_PLAYING) {
            const GstSegment* seg = nullptr;
            gst_event_parse_segment(ev, &seg);
            const GstClockTime now = gst_clock_get_time(clock), base = gst_element_get_base_time(self->demux_);
            if (seg->format == GST_FORMAT_TIME && now >= base)
                at = gst_segment_position_from_running_time(seg, GST_FORMAT_TIME, now - base + kFreshStreamLead);
        }
        if (ev) gst_event_unref(ev);
        if (clock) gst_object_unref(clock);
        if (!GST_CLOCK_TIME_IS_VALID(at)) return GST_PAD_PROBE_REMOVE;
        buf = gst_buffer_make_writable(buf);
        GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) = at;
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        return GST_PAD_PROBE_REMOVE;
    }

    // A stream mapped while the demuxer runs goes to its pin at once when the demuxer offers
    // it (called with mapLock_ held): nothing upstream starts again, so what else takes the
    // stream (a recording of the whole multiplex beside the picture) goes on untouched.
    bool feedNow(const Ref<Pin>& pin, uint32_t id) {
        auto pad = pads_.find(id);
        if (pad == pads_.end()) return false;
        if (auto q = pinQueues_.find(pin->name()); q != pinQueues_.end()) {
            GstPad* peer = gst_pad_get_peer(staticPad(q->second, "sink"));
            if (peer) gst_object_unref(peer);
            if (peer == pad->second) return true;  // feeding it already
        }
        gchar* name = gst_pad_get_name(pad->second);
        const int generation = generationOfPad(name);
        g_free(name);
        feed(pin, pad->second, id, generation);
        return true;
    }

    // An output's queue is full. While the graph starts, its sink may be holding its first
    // sample until every other sink has one: when another connected output holds nothing, the full
    // one grows (to a bound) so the demuxer goes on to the other stream instead of waiting
    // for a start that waits for it. Once the graph runs the usual limits hold: a full queue
    // then only means a slow consumer, and growing it would only add delay.
    static void queueOverrun(GstElement* q, Demultiplexer* self) {
        // The graph as a whole: started once it runs with nothing pending.
        GstElement* top = q;
        while (GstElement* up = GST_ELEMENT_PARENT(top)) top = up;
        if (GST_STATE(top) == GST_STATE_PLAYING && GST_STATE_PENDING(top) == GST_STATE_VOID_PENDING) return;
        std::lock_guard queues(self->queuesLock_);
        bool otherWaits = false;
        for (const OutputQueue& other : self->outputQueues_) {
            // Only a stream some filter takes can hold the start up.
            if (other.queue == q || !other.pin->connectedTo()) continue;
            guint level = 1;
            g_object_get(other.queue, "current-level-buffers", &level, nullptr);
            otherWaits |= level == 0;
        }
        if (!otherWaits) return;
        guint bytes = 0;
        g_object_get(q, "max-size-bytes", &bytes, nullptr);
        if (bytes >= kOutputQueueBytes) return;
        // Bounded by size alone from now on.
        g_object_set(q, "max-size-buffers", guint(0), "max-size-time", guint64(0), "max-size-bytes",
                     std::min<guint>(bytes * 2, kOutputQueueBytes), nullptr);
    }

    static void padAdded(GstElement*, GstPad* pad, Demultiplexer* self) {
        gchar* name = gst_pad_get_name(pad);
        uint32_t id = 0;
        const bool known = idOfPad(name, &id);
        const int generation = generationOfPad(name);
        g_free(name);
        // Held while linking, so a stream switch never sees a half-linked pad.
        std::lock_guard lock(self->mapLock_);
        Ref<Pin> pin;
        if (known) {
            self->pads_[id] = pad;
            auto it = self->map_.find(id);
            if (it != self->map_.end()) {
                // The first mapped stream of a pin feeds it, until the demuxer takes the
                // program up afresh (a new multiplex loop, a new map table, the program
                // chosen since): its new pads replace the ones it is about to end.
                pin = self->findPin(it->second);
                auto fed = self->feeds_.find(it->second);
                if (pin && fed != self->feeds_.end() && !replaces(fed->second, generation)) pin = nullptr;
            } else if (self->live_) {
                pin = self->unmappedPinFor(pad, id, generation);
            }
        }
        if (pin && pin->connectedTo()) {
            // Each stream gets its own thread: one renderer waiting for preroll must not
            // hold back the demuxer feeding the others.
            self->feed(pin, pad, id, generation);
            return;
        }
        self->toDiscard(pad);
    }

    // What streams nobody asked for carry is dropped at the demuxer's pad, so the demuxer
    // keeps flowing: no sink that would wait for preroll in a paused graph, or that a
    // stream switched away from would leave without an end of stream.
    void toDiscard(GstPad* pad) {
        discards_[pad] = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM,
                                           [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; },
                                           nullptr, nullptr);
    }

    static void padRemoved(GstElement*, GstPad* pad, Demultiplexer* self) {
        std::lock_guard lock(self->mapLock_);
        for (auto it = self->pads_.begin(); it != self->pads_.end();)
            it = it->second == pad ? self->pads_.erase(it) : std::next(it);
        self->discards_.erase(pad);
    }

    // A live stream's connected video or audio pin that nothing is mapped to takes the
    // first stream of its kind (called with mapLock_ held), so its renderer gets a
    // picture or sound before the caller has read the tables and mapped the streams.
    // When the demuxer takes the program up afresh, the pin its stream fed before (the
    // same stream first, else one whose stream is about to end) takes the new pad.
    Ref<Pin> unmappedPinFor(GstPad* pad, uint32_t id, int generation) {
        gchar* padName = gst_pad_get_name(pad);
        const bool video = g_str_has_prefix(padName, "video");
        const bool audio = g_str_has_prefix(padName, "audio");
        g_free(padName);
        if (!video && !audio) return nullptr;
        Ref<Pin> same, ending, free;
        for (Ref<Pin>& p : pins()) {
            if (p->direction() != PinDirection::Output || !p->connectedTo()) continue;
            MediaType mt;
            if (failed(p->connectionMediaType(&mt)) || mt.majorType != (video ? MEDIATYPE_Video : MEDIATYPE_Audio)) continue;
            bool mapped = false;
            for (auto& [stream, name] : map_) mapped |= name == p->name();
            if (mapped) continue;
            auto fed = feeds_.find(p->name());
            if (fed == feeds_.end()) {
                if (!free) free = p;
            } else if (replaces(fed->second, generation)) {
                if (fed->second.id == id && !same) same = p;
                if (!ending) ending = p;
            }
        }
        return same ? same : ending ? ending : free;
    }

    static void noMorePads(GstElement*, Demultiplexer* self) {
        // A mapped stream that never came ends at once, so its branch does not wait.
        for (Ref<Pin>& p : self->pins()) {
            if (p->direction() != PinDirection::Output || !p->connectedTo()) continue;
            GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(p->pad()));
            if (target) { gst_object_unref(target); continue; }
            gst_pad_push_event(p->pad(), gst_event_new_stream_start("unmapped"));
            GstSegment seg;
            gst_segment_init(&seg, GST_FORMAT_TIME);
            gst_pad_push_event(p->pad(), gst_event_new_segment(&seg));
            gst_pad_push_event(p->pad(), gst_event_new_eos());
        }
    }

    // Without caller-made pins, the streams of a file upstream become pins (for intelligent
    // connection): a private pipeline reads the start of the file until the demuxer has
    // announced its streams.
    void discoverOutputs() {
        Ref<Pin> up = in_->connectedTo();
        if (!up) return;
        auto src = queryInterface<FileSourceFilter>(Ref<Filter>(up->filter()));
        std::string path;
        if (!src || failed(src->getCurFile(&path, nullptr))) return;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // a URL: streams are not known ahead
        if (transport_) {
            selection_ = scanProgrammes(path);
            if (!selection_.empty()) {
                programme_ = selection_.front().programme;
                if (demux_) g_object_set(demux_, "program-number", int(programme_), nullptr);
            }
        }
        GstElement* pipe = gst_pipeline_new(nullptr);
        GstElement* fs = gst_element_factory_make("filesrc", nullptr);
        GstElement* dx = gst_element_factory_make(transport_ ? "tsdemux" : "mpegpsdemux", nullptr);
        if (!pipe || !fs || !dx) {
            if (pipe) gst_object_unref(pipe);
            return;
        }
        if (programme_) g_object_set(dx, "program-number", int(programme_), nullptr);
        g_object_set(fs, "location", path.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipe), fs, dx, nullptr);
        gst_element_link(fs, dx);
        struct Found { std::mutex m; std::vector<std::pair<uint32_t, std::string>> streams; bool done = false; std::condition_variable cv; GstElement* pipe; };
        Found found;
        found.pipe = pipe;
        g_signal_connect(dx, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, Found* f) {
            gchar* name = gst_pad_get_name(pad);
            uint32_t id = 0;
            bool ok = idOfPad(name, &id);
            g_free(name);
            GstCaps* caps = gst_pad_get_current_caps(pad);
            if (!caps) caps = gst_pad_query_caps(pad, nullptr);
            gchar* text = caps ? gst_caps_to_string(caps) : nullptr;
            if (caps) gst_caps_unref(caps);
            {
                std::lock_guard lock(f->m);
                if (ok && text) f->streams.emplace_back(id, text);
            }
            g_free(text);
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(GST_BIN(f->pipe), sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* sp = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, sp);
            gst_object_unref(sp);
        }), &found);
        g_signal_connect(dx, "no-more-pads", G_CALLBACK(+[](GstElement*, Found* f) {
            std::lock_guard lock(f->m);
            f->done = true;
            f->cv.notify_all();
        }), &found);
        gst_element_set_state(pipe, GST_STATE_PAUSED);
        {
            std::unique_lock lock(found.m);
            found.cv.wait_for(lock, std::chrono::seconds(3), [&] { return found.done; });
        }
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(pipe);
        if (!selection_.empty()) {
            // One output per kind carries the programme's first stream of that kind; stream
            // selection moves it to the others.
            for (const Guid* major : {&MEDIATYPE_Video, &MEDIATYPE_Audio}) {
                for (const Selectable& st : selection_) {
                    if (st.programme != programme_ || st.mt.majorType != *major) continue;
                    MediaType mt = st.mt;
                    for (auto& [id, caps] : found.streams)
                        if (id == st.pid)
                            if (auto m = mediaTypeForCaps(caps); m && m->majorType == *major) mt = *m;
                    const char* name = *major == MEDIATYPE_Video ? "Video" : "Audio";
                    if (succeeded(createOutputPin(mt, name, nullptr))) mapStream(name, st.pid);
                    break;
                }
            }
            return;
        }
        int video = 0, audio = 0;
        for (auto& [id, caps] : found.streams) {
            auto mt = mediaTypeForCaps(caps);
            if (!mt) continue;
            std::string name = mt->majorType == MEDIATYPE_Video ? "Video" + (video++ ? std::to_string(video) : "")
                             : mt->majorType == MEDIATYPE_Audio ? "Audio" + (audio++ ? std::to_string(audio) : "")
                                                                 : "Stream " + std::to_string(id);
            if (succeeded(createOutputPin(*mt, name, nullptr))) mapStream(name, id);
        }
    }

    struct Branch { GstElement* queue; GstPad* request; };
    GstElement* ident_ = nullptr;
    GstElement* split_ = nullptr;
    bool live_ = false;
    GstElement* demux_ = nullptr;
    std::map<Pin*, Branch> tableBranches_;
    Ref<Pin> in_;
    bool transport_ = true;
    int32_t program_ = -1;
    std::mutex mapLock_;
    std::map<uint32_t, std::string> map_;
    std::map<std::string, Feed> feeds_;                // by output pin, this run's
    std::map<uint32_t, GstPad*> pads_;                 // the demuxer's pads by stream id
    std::map<GstPad*, gulong> discards_;               // dropping probes on unwanted streams' pads
    std::map<std::string, GstElement*> pinQueues_;     // the queue feeding each output pin
    struct OutputQueue {
        GstElement* queue = nullptr;
        Ref<Pin> pin;  // the output it feeds
    };
    std::mutex queuesLock_;                            // guards outputQueues_ only
    std::vector<OutputQueue> outputQueues_;            // the same queues, for their overrun
    std::vector<Selectable> selection_;                // a transport stream file's streams
    uint16_t programme_ = 0;                           // programme demultiplexed (0: the first)
};

// ---- transforms described as element chains ----

// The chain is made when the input connects: graphs bind filters they may not use, and
// parsing and linking a chain costs more than the rest of the filter.
class ChainFilter final : public Filter {
public:
    ChainFilter(const Guid& clsid, std::string name, const char* description, std::vector<MediaType> in,
                std::vector<MediaType> out)
        : Filter(clsid, std::move(name)), description_(description) {
        if (!addElements("identity name=chainin")) return;
        addInputPin("Input", std::move(in), staticPad(byName("chainin"), "sink"));
        output_ = addOutputPin("Output", std::move(out), nullptr);
    }
    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || built_ || !output_) return;
        built_ = true;
        if (!addElements(description_.c_str()) || !gst_element_link(byName("chainin"), byName("first"))) return;
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_bin_sync_children_states(GST_BIN(bin_));
        setPinTarget(output_.get(), staticPad(byName("last"), "src"));
    }

private:
    std::string description_;
    Ref<Pin> output_;
    bool built_ = false;
};

// ---- audio files ----

// Any audio file GStreamer can read (WAVE, MPEG audio, Ogg, FLAC ...) decoded to PCM: the
// file's first audio stream reaches the output; the decoder finds the file's type itself.
class AudioFileDecoder final : public Filter {
public:
    AudioFileDecoder() : Filter(CLSID_AudioFileDecoder, "Audio File Decoder") {
        GstElement* dec = gst_element_factory_make("decodebin", "decode");
        if (!dec || !gst_bin_add(GST_BIN(bin_), dec)) return;
        if (!addElements("audioconvert name=conv ! audio/x-raw,format=S16LE ! identity name=last")) return;
        linkSoundPadsTo(dec, byName("conv"));
        addInputPin("Input", {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE), MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio)},
                    staticPad(dec, "sink"));
        addOutputPin("Output", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, staticPad(byName("last"), "src"));
    }
};

// ---- container files ----

const Guid CLSID_MediaFileSplitter = guidOf("3B8E2D71-6C4A-4F1E-9D53-7A2C8B1E0F64");  // "Media File Splitter"

// Any container file GStreamer can read (AVI, Matroska, MP4, QuickTime, Flash video, ASF,
// Ogg ...) split and decoded: a video stream reaches "Video" as raw pictures, a sound stream
// "Audio" as PCM. Only streams whose pin is connected are taken; a connected pin whose
// stream the file lacks ends at once when the file's streams are known, so its renderer
// does not wait for it. A file with several streams of a kind lists them through stream
// selection and plays the chosen one (the first at the start); text subtitles are drawn
// over the pictures, so the "Subtitle" output counts as in use whenever pictures are.
class MediaFileSplitter final : public Filter, public StreamSelect, public SubtitleOverlay {
public:
    MediaFileSplitter() : Filter(CLSID_MediaFileSplitter, "Media File Splitter") {
        dec_ = gst_element_factory_make("decodebin", "decode");
        if (!dec_ || !gst_bin_add(GST_BIN(bin_), dec_)) return;
        decodeIntoOwnFrames(dec_);
        if (!addElements("input-selector name=vsel ! videoconvert name=vconv ! identity name=vlast")) return;
        if (!addElements("input-selector name=asel ! audioconvert name=aconv ! audio/x-raw,format=S16LE ! identity name=alast"))
            return;
        g_signal_connect(dec_, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
            static_cast<MediaFileSplitter*>(self)->padAdded(pad);
        }), this);
        g_signal_connect(dec_, "pad-removed", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
            static_cast<MediaFileSplitter*>(self)->padRemoved(pad);
        }), this);
        g_signal_connect(dec_, "no-more-pads", G_CALLBACK(+[](GstElement*, gpointer self) {
            static_cast<MediaFileSplitter*>(self)->noMorePads();
        }), this);
        // Files the source names (AVI, ASF, RealMedia) and those it cannot name (Matroska, MP4 ...).
        addInputPin("Input", {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi), MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Asf),
                              MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_RealMedia)},
                    staticPad(dec_, "sink"));
        video_ = addOutputPin("Video", {MediaType(MEDIATYPE_Video, GUID_NULL)}, staticPad(byName("vlast"), "src"));
        audio_ = addOutputPin("Audio", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, staticPad(byName("alast"), "src"));
        subtitle_ = addOutputPin("Subtitle", {MediaType(MEDIATYPE_Text, GUID_NULL)}, nullptr);
        gst_pad_add_probe(staticPad(byName("vlast"), "src"), GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad* pad, GstPadProbeInfo* info, gpointer self) {
                              static_cast<MediaFileSplitter*>(self)->drawSubtitle(pad, info);
                              return GST_PAD_PROBE_OK;
                          }, this, nullptr);
    }
    ~MediaFileSplitter() override {
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        if (dec_) g_signal_handlers_disconnect_by_data(dec_, this);
        std::lock_guard lock(m_);
        for (Stream& s : streams_) dropStream(s);
        streams_.clear();
    }
    void pinConnected(Pin* pin) override { wanted(pin, true); }
    void pinDisconnected(Pin* pin) override { wanted(pin, false); }
    bool drawsSubtitles(const Pin* output) const override { return output == subtitle_.get() && videoWanted_; }

    // ---- stream selection
    HResult count(int32_t* n) override {
        if (!n) return E_POINTER;
        std::lock_guard lock(m_);
        *n = int32_t(streams_.size());
        return S_OK;
    }
    HResult info(int32_t index, StreamSelectInfo* out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(m_);
        if (index < 0 || size_t(index) >= streams_.size()) return E_INVALIDARG;
        const Stream& s = streams_[size_t(index)];
        static const Guid* const majors[3] = {&MEDIATYPE_Video, &MEDIATYPE_Audio, &MEDIATYPE_Text};
        static const char* const kinds[3] = {"Video", "Audio", "Subtitle"};
        out->mt = MediaType(*majors[s.kind], GUID_NULL);
        out->group = uint32_t(s.kind);
        out->lcid = 0;
        out->flags = AMSTREAMSELECTINFO_EXCLUSIVE | (s.ordinal == chosen_[s.kind] && s.linked ? AMSTREAMSELECTINFO_ENABLED : 0);
        std::string title, language;
        tagsOf(s.pad, &title, &language);
        if (language == "und") language.clear();  // undetermined
        out->language = language;
        std::string spoken =
            language.size() == 2 ? dvdLanguageName(uint32_t(uint8_t(language[0])) << 8 | uint8_t(language[1])) : "";
        if (spoken.empty()) spoken = language;
        std::string label = !title.empty() ? title : !spoken.empty() ? spoken : "Track " + std::to_string(s.ordinal + 1);
        out->name = std::string(kinds[s.kind]) + " " + std::to_string(s.ordinal + 1) + ": " + label;
        if (!language.empty() && label != language) out->name += " [" + language + "]";
        return S_OK;
    }
    // The stream becomes the one its kind's output carries, at once, also while running.
    HResult enable(int32_t index, uint32_t flags) override {
        if (flags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
        std::lock_guard lock(m_);
        if (index < 0 || size_t(index) >= streams_.size()) return E_INVALIDARG;
        Stream& s = streams_[size_t(index)];
        if (!s.linked) return VFW_E_NOT_CONNECTED;
        chosen_[s.kind] = s.ordinal;
        if (s.kind == 2) {
            std::lock_guard cues(cuesLock_);
            shownText_.clear();
        } else {
            g_object_set(byName(s.kind == 0 ? "vsel" : "asel"), "active-pad", s.selectorPad, nullptr);
        }
        return S_OK;
    }

private:
    struct Cue {
        GstClockTime start = 0, end = 0;
        std::string text;
    };
    struct Stream {
        GstPad* pad = nullptr;          // decodebin's pad (referenced)
        int kind = 0;                   // 0 video, 1 sound, 2 text
        int ordinal = 0;                // among the streams of its kind
        bool linked = false;
        GstPad* selectorPad = nullptr;  // request pad of the kind's selector (referenced)
        GstElement* textSink = nullptr; // text: where its cues are read
        std::shared_ptr<std::vector<Cue>> cues;
    };

    void wanted(Pin* pin, bool on) {
        if (pin == video_.get()) videoWanted_ = on;
        if (pin == audio_.get()) audioWanted_ = on;
    }
    // The stream's title and language from its stream object or the tags that passed.
    static void tagsOf(GstPad* pad, std::string* title, std::string* language) {
        if (!pad) return;
        auto read = [&](const GstTagList* tags) {
            gchar* v = nullptr;
            if (title->empty() && gst_tag_list_get_string(tags, GST_TAG_TITLE, &v)) *title = v;
            g_free(v);
            v = nullptr;
            if (language->empty() && gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &v)) *language = v;
            g_free(v);
        };
        if (GstStream* stream = gst_pad_get_stream(pad)) {
            if (GstTagList* tags = gst_stream_get_tags(stream)) {
                read(tags);
                gst_tag_list_unref(tags);
            }
            gst_object_unref(stream);
        }
        for (guint i = 0; i < 4; ++i) {
            GstEvent* ev = gst_pad_get_sticky_event(pad, GST_EVENT_TAG, i);
            if (!ev) break;
            GstTagList* tags = nullptr;
            gst_event_parse_tag(ev, &tags);
            if (tags) read(tags);
            gst_event_unref(ev);
        }
    }
    void padAdded(GstPad* pad) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const char* name = caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        const int kind = g_str_has_prefix(name, "video/") ? 0
                         : g_str_has_prefix(name, "audio/") ? 1
                         : g_str_has_prefix(name, "text/") ? 2 : -1;
        if (caps) gst_caps_unref(caps);
        if (kind < 0) return;
        std::lock_guard lock(m_);
        Stream s;
        s.pad = GST_PAD(gst_object_ref(pad));
        s.kind = kind;
        for (const Stream& o : streams_) s.ordinal += o.kind == kind;
        const bool want = kind == 1 ? audioWanted_.load() : videoWanted_.load();
        if (want && kind < 2) {
            GstElement* sel = byName(kind == 0 ? "vsel" : "asel");
            s.selectorPad = gst_element_request_pad_simple(sel, "sink_%u");
            s.linked = s.selectorPad && gst_pad_link(pad, s.selectorPad) == GST_PAD_LINK_OK;
            if (s.linked && s.ordinal == chosen_[kind]) g_object_set(sel, "active-pad", s.selectorPad, nullptr);
        } else if (want) {
            // Text: every stream's cues are kept, so a switch shows the new one's at once.
            s.textSink = gst_element_factory_make("fakesink", nullptr);
            if (s.textSink) {
                g_object_set(s.textSink, "sync", FALSE, "async", FALSE, nullptr);
                gst_bin_add(GST_BIN(bin_), s.textSink);
                s.cues = std::make_shared<std::vector<Cue>>();
                GstPad* sink = gst_element_get_static_pad(s.textSink, "sink");
                struct Ctx { std::shared_ptr<std::vector<Cue>> cues; std::mutex* lock; };
                gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer d) {
                    auto* ctx = static_cast<Ctx*>(d);
                    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
                    GstMapInfo map;
                    if (b && GST_BUFFER_PTS_IS_VALID(b) && gst_buffer_map(b, &map, GST_MAP_READ)) {
                        Cue c;
                        c.start = GST_BUFFER_PTS(b);
                        c.end = GST_BUFFER_DURATION_IS_VALID(b) ? c.start + GST_BUFFER_DURATION(b) : c.start + 2 * GST_SECOND;
                        c.text = plainText(std::string(reinterpret_cast<const char*>(map.data), map.size));
                        gst_buffer_unmap(b, &map);
                        std::lock_guard l(*ctx->lock);
                        ctx->cues->push_back(std::move(c));
                    }
                    return GST_PAD_PROBE_OK;
                }, new Ctx{s.cues, &cuesLock_}, [](gpointer d) { delete static_cast<Ctx*>(d); });
                s.linked = gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
                gst_object_unref(sink);
                gst_element_sync_state_with_parent(s.textSink);
            }
        }
        streams_.push_back(std::move(s));
    }
    void padRemoved(GstPad* pad) {
        std::lock_guard lock(m_);
        for (auto it = streams_.begin(); it != streams_.end(); ++it) {
            if (it->pad != pad) continue;
            dropStream(*it);
            streams_.erase(it);
            break;
        }
        // The ordinals count again from the streams left.
        int seen[3] = {0, 0, 0};
        for (Stream& s : streams_) s.ordinal = seen[s.kind]++;
    }
    // With m_ held.
    void dropStream(Stream& s) {
        if (s.selectorPad) {
            GstElement* sel = GST_ELEMENT(gst_pad_get_parent(s.selectorPad));
            if (sel) {
                gst_element_release_request_pad(sel, s.selectorPad);
                gst_object_unref(sel);
            }
            gst_object_unref(s.selectorPad);
            s.selectorPad = nullptr;
        }
        if (s.textSink) {
            gst_element_set_state(s.textSink, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_), s.textSink);
            s.textSink = nullptr;
        }
        if (s.pad) gst_object_unref(s.pad);
        s.pad = nullptr;
    }
    // A wanted stream the file lacks: its branch starts and ends at once.
    void noMorePads() {
        for (const char* name : {"vsel", "asel"}) {
            const bool want = name[0] == 'v' ? videoWanted_.load() : audioWanted_.load();
            GstElement* sel = byName(name);
            if (!want || sel->numsinkpads > 0) continue;
            GstPad* src = gst_element_get_static_pad(sel, "src");
            gst_pad_push_event(src, gst_event_new_stream_start(name));
            GstSegment seg;
            gst_segment_init(&seg, GST_FORMAT_TIME);
            gst_pad_push_event(src, gst_event_new_segment(&seg));
            gst_pad_push_event(src, gst_event_new_eos());
            gst_object_unref(src);
        }
    }
    // Subtitle text without its markup (<i>, <b>, <font ...>).
    static std::string plainText(const std::string& in) {
        std::string out;
        bool tag = false;
        for (char c : in) {
            if (c == '<') tag = true;
            else if (c == '>' && tag) tag = false;
            else if (!tag && c != '\r' && c != '\0') out += c;
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // Draws the chosen subtitle stream's cue for the picture's time over its lower part: white
    // on a black box, into the 8-bit luma plane of planar pictures or the pixels of 32-bit ones.
    void drawSubtitle(GstPad* pad, GstPadProbeInfo* info) {
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf || !GST_BUFFER_PTS_IS_VALID(buf) || !videoWanted_) return;
        std::string text;
        {
            std::lock_guard lock(m_);
            const int want = chosen_[2];
            for (const Stream& s : streams_) {
                if (s.kind != 2 || s.ordinal != want || !s.cues) continue;
                std::lock_guard cues(cuesLock_);
                const GstClockTime t = GST_BUFFER_PTS(buf);
                for (const Cue& c : *s.cues)
                    if (c.start <= t && t < c.end) text = c.text;
            }
        }
        if (text.empty()) return;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) return;
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        int w = 0, h = 0;
        gst_structure_get_int(st, "width", &w);
        gst_structure_get_int(st, "height", &h);
        const std::string format = gst_structure_get_string(st, "format") ? gst_structure_get_string(st, "format") : "";
        gst_caps_unref(caps);
        const bool planar = format == "I420" || format == "YV12" || format == "NV12" || format == "NV21" ||
                            format == "Y42B" || format == "Y444" || format == "GRAY8";
        const bool packed = format == "BGRx" || format == "BGRA" || format == "RGBx" || format == "RGBA" ||
                            format == "xRGB" || format == "ARGB" || format == "xBGR" || format == "ABGR";
        if (w <= 0 || h <= 0 || (!planar && !packed)) return;
        {
            std::lock_guard cues(cuesLock_);
            if (text != shownText_ || shownWidth_ != w || shownHeight_ != h) {
                shownText_ = text;
                shownWidth_ = w;
                shownHeight_ = h;
                shownPicture_ = Image(w, std::max(12, h / 6), true);
                Canvas c(shownPicture_);
                FontSpec spec;
                spec.height = -std::max(8, h / 16);
                c.setFont(Font(spec));
                c.setTextColor(rgb(255, 255, 255));
                c.setBackTransparent(true);
                Rect box{0, 0, w, shownPicture_.height()};
                c.fillRectArgb(Rect{w / 8, 0, w - w / 8, shownPicture_.height()}, 0xFF000000u);
                c.drawText(text, box, DT_CENTER | DT_VCENTER | DT_NOCLIP);
                shownBits_ = shownPicture_.toBits(32);
            }
        }
        buf = gst_buffer_make_writable(buf);
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_WRITE)) return;
        std::lock_guard cues(cuesLock_);
        const int ph = shownPicture_.height(), top = h - ph - h / 20;
        const size_t stride = planar ? size_t((w + 3) & ~3) : size_t(w) * 4;
        const size_t bitsStride = size_t(Image::strideFor(w, 32));
        for (int y = 0; y < ph; ++y) {
            const int row = top + y;
            if (row < 0 || row >= h) continue;
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = &shownBits_[size_t(y) * bitsStride + size_t(x) * 4];  // B G R A
                if (s[3] == 0) continue;
                const size_t at = size_t(row) * stride + (planar ? size_t(x) : size_t(x) * 4);
                if (at + (planar ? 1 : 4) > map.size) continue;
                if (planar) {
                    map.data[at] = uint8_t(16 + (66 * s[2] + 129 * s[1] + 25 * s[0]) / 256);
                } else {
                    uint8_t* d = map.data + at;
                    const bool alphaFirst = format[0] == 'x' || format[0] == 'A';
                    const bool rgbOrder = format.find("RGB") != std::string::npos;
                    uint8_t* px = alphaFirst ? d + 1 : d;
                    px[0] = rgbOrder ? s[2] : s[0];
                    px[1] = s[1];
                    px[2] = rgbOrder ? s[0] : s[2];
                }
            }
        }
        gst_buffer_unmap(buf, &map);
    }

    GstElement* dec_ = nullptr;
    Ref<Pin> video_, audio_, subtitle_;
    std::atomic<bool> videoWanted_{false}, audioWanted_{false};
    std::mutex m_;
    std::vector<Stream> streams_;
    int chosen_[3] = {0, 0, 0};  // the chosen stream of each kind, among its kind
    std::mutex cuesLock_;
    std::string shownText_;
    int shownWidth_ = 0, shownHeight_ = 0;
    Image shownPicture_;
    std::vector<uint8_t> shownBits_;
};

// ---- file writer ----

class FileWriter final : public Filter, public FileSinkFilter {
public:
    FileWriter() : Filter(CLSID_FileWriter, "File writer") {
        sink_ = gst_element_factory_make("filesink", "sink");
        if (!sink_ || !gst_bin_add(GST_BIN(bin_), sink_)) return;
        g_object_set(sink_, "sync", FALSE, "async", FALSE, nullptr);
        addInputPin("in", {}, staticPad(sink_, "sink"));
        // Where the stream reaching the file has come to on the clock.
        gst_pad_add_probe(
            staticPad(sink_, "sink"), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
                auto* self = static_cast<FileWriter*>(d);
                auto note = [self](GstBuffer* b) {
                    const int64_t at = sampleTuneOf(b).clockMs;
                    if (at > self->written_.load()) self->written_ = at;
                };
                if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
                    note(GST_PAD_PROBE_INFO_BUFFER(info));
                } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
                    for (guint i = 0, n = gst_buffer_list_length(list); i < n; ++i) note(gst_buffer_list_get(list, i));
                }
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
    }
    int64_t writtenUntil() const override { return written_; }
    HResult setFileName(std::string_view path, const MediaType* mt) override {
        if (!sink_) return E_FAIL;
        std::lock_guard lock(m_);
        path_ = std::string(path);
        if (mt) mt_ = *mt;
        if (GST_STATE(sink_) <= GST_STATE_READY) {
            // The sink holds its file open from READY on; closed, it opens the new one
            // when the graph next starts.
            if (GST_STATE(sink_) == GST_STATE_READY) gst_element_set_state(sink_, GST_STATE_NULL);
            g_object_set(sink_, "location", path_.c_str(), nullptr);
            return S_OK;
        }
        // Running: switch files between two buffers. The probe holds the stream while the
        // sink closes the old file and opens the new one.
        GstPad* pad = staticPad(sink_, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
            auto* self = static_cast<FileWriter*>(d);
            std::lock_guard lock(self->m_);
            gst_element_set_state(self->sink_, GST_STATE_NULL);
            g_object_set(self->sink_, "location", self->path_.c_str(), nullptr);
            gst_element_sync_state_with_parent(self->sink_);
            return GST_PAD_PROBE_REMOVE;
        }, this, nullptr);
        return S_OK;
    }
    HResult getCurFile(std::string* path, MediaType* mt) override {
        std::lock_guard lock(m_);
        if (path_.empty()) return E_FAIL;
        if (path) *path = path_;
        if (mt) *mt = mt_;
        return S_OK;
    }
    HResult prepareRun() override {
        written_ = -1;
        std::lock_guard lock(m_);
        return path_.empty() ? E_FAIL : S_OK;
    }
    bool isRenderer() const override { return true; }

private:
    GstElement* sink_ = nullptr;
    std::atomic<int64_t> written_{-1};  // only the streaming thread raises it
    std::mutex m_;
    std::string path_;
    MediaType mt_;
};

// ---- renderers ----


bool pulseRunning() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    const char* server = std::getenv("PULSE_SERVER");
    if (server && *server) return true;
    struct stat st{};
    return rt && ::stat((std::string(rt) + "/pulse/native").c_str(), &st) == 0;
}

bool alsaPlaybackPresent() {
    struct stat st{};
    return ::stat("/dev/snd/pcmC0D0p", &st) == 0;
}

class AudioRendererImpl final : public AudioRendererFilter {
public:
    AudioRendererImpl(const Guid& clsid, std::string name, AudioOutput out, const std::string& device = {},
                      std::unique_ptr<WaveRecorder> recorder = {})
        : AudioRendererFilter(clsid, std::move(name)), recorder_(std::move(recorder)) {
        if (out == AudioOutput::Auto)
            out = pulseRunning() && hasElement("pulsesink") ? AudioOutput::Pulse
                : alsaPlaybackPresent() && hasElement("alsasink") ? AudioOutput::Alsa : AudioOutput::Null;
        std::string tail;
        if (out == AudioOutput::Pulse) tail = "pulsesink name=sink";
        else if (out == AudioOutput::Alsa) tail = "alsasink name=sink";
        // The null output still keeps time, so players see real-time playback.
        else tail = "audio/x-raw,format=S16LE,layout=interleaved ! appsink name=sink sync=true";
        std::string desc = "audioconvert name=first ! audioresample ! volume name=vol ! audiopanorama name=pan ! audioconvert ! " + tail;
        if (!addElements(desc.c_str())) return;
        // Set as a property, never spliced into the description: a device name is text.
        if (out != AudioOutput::Null && !device.empty()) g_object_set(byName("sink"), "device", device.c_str(), nullptr);
        if (out == AudioOutput::Null) {
            GstAppSinkCallbacks cb{};
            cb.new_sample = [](GstAppSink* s, gpointer d) {
                auto* self = static_cast<AudioRendererImpl*>(d);
                GstSample* sample = gst_app_sink_pull_sample(s);
                if (!sample) return GST_FLOW_EOS;
                uint64_t frames = 0;
                if (GstBuffer* b = gst_sample_get_buffer(sample)) {
                    const GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
                    int ch = 1, rate = 0;
                    gst_structure_get_int(st, "channels", &ch);
                    gst_structure_get_int(st, "rate", &rate);
                    frames = gst_buffer_get_size(b) / size_t(2 * std::max(ch, 1));
                    GstMapInfo map;
                    if (self->recorder_ && gst_buffer_map(b, &map, GST_MAP_READ)) {
                        self->recorder_->write(rate, ch, map.data, map.size);
                        gst_buffer_unmap(b, &map);
                    }
                }
                self->stats_.note(s, sample, frames);
                gst_sample_unref(sample);
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks(GST_APP_SINK(byName("sink")), &cb, this, nullptr);
            stats_.watch(byName("sink"));
        }
        addInputPin("Audio Input pin (rendered)", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)},
                    staticPad(byName("first"), "sink"));
    }
    ~AudioRendererImpl() override {
        // The streaming thread writes into the recorder until the bin stops.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }
    bool isRenderer() const override { return true; }
    uint64_t samplesRendered() const override { return stats_.samples; }
    RefTime lastSampleTime() const override { return stats_.lastRunning; }
    RefTime lastStreamTime() const override { return stats_.lastStream; }
    RefTime firstSampleTime() const override { return stats_.firstRunning; }
    RefTime firstStreamTime() const override { return stats_.firstStream; }
    HResult prepareRun() override { stats_.reset(); return S_OK; }
    void stopping() override { stats_.stopped(); }

    HResult putVolume(int32_t v) override {
        if (v < -10000 || v > 0) return E_INVALIDARG;
        volume_ = v;
        g_object_set(byName("vol"), "volume", v <= -10000 ? 0.0 : std::pow(10.0, v / 2000.0), nullptr);
        return S_OK;
    }
    HResult getVolume(int32_t* v) override { if (!v) return E_POINTER; *v = volume_; return S_OK; }
    HResult putBalance(int32_t b) override {
        if (b < -10000 || b > 10000) return E_INVALIDARG;
        balance_ = b;
        if (GstElement* pan = byName("pan")) g_object_set(pan, "panorama", float(b) / 10000.0f, nullptr);
        return S_OK;
    }
    HResult getBalance(int32_t* b) override { if (!b) return E_POINTER; *b = balance_; return S_OK; }

private:
    SinkStats stats_;
    int32_t volume_ = 0;
    int32_t balance_ = 0;
    std::unique_ptr<WaveRecorder> recorder_;
};

} // namespace

Ref<Filter> makeAudioRenderer(const Guid& clsid, std::string name, AudioOutput output, const std::string& device,
                              std::unique_ptr<WaveRecorder> recorder) {
    return Ref<Filter>(makeObject<AudioRendererImpl>(clsid, std::move(name), output, device, std::move(recorder)));
}

// ---- the built-in table ----

std::vector<FilterRegistration> builtinFilters() {
    std::vector<FilterRegistration> out;
    auto add = [&](const Guid& clsid, const char* name, uint32_t merit, std::vector<MediaType> in,
                   std::vector<MediaType> outTypes, std::function<Ref<Filter>()> make,
                   std::initializer_list<const char*> elements, const Guid& cat = CLSID_LegacyAmFilterCategory) {
        // A missing element leaves its filter unregistered.
        for (const char* e : elements)
            if (!hasElement(e)) return;
        FilterRegistration r;
        r.clsid = clsid;
        r.friendlyName = name;
        r.merit = merit;
        r.category = cat;
        r.inputTypes = std::move(in);
        r.outputTypes = std::move(outTypes);
        r.create = std::move(make);
        out.push_back(std::move(r));
    };
    const MediaType any;
    const MediaType ts(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), ps(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
    const MediaType rawVideo(MEDIATYPE_Video, GUID_NULL), pcm(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    const MediaType mpeg2(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), h264(MEDIATYPE_Video, MEDIASUBTYPE_H264);
    const MediaType mpa(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), mpa2(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO);
    const MediaType mp3(MEDIATYPE_Audio, MEDIASUBTYPE_MP3), ac3(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3);

    add(CLSID_AsyncReader, "File Source (Async.)", MERIT_UNLIKELY, {}, {MediaType(MEDIATYPE_Stream, GUID_NULL)},
        [] { return Ref<Filter>(makeObject<FileSource>()); }, {"filesrc"});
    add(CLSID_URLReader, "File Source (URL)", MERIT_UNLIKELY, {}, {MediaType(MEDIATYPE_Stream, GUID_NULL)},
        [] { return Ref<Filter>(makeObject<UrlSource>()); }, {"souphttpsrc"});
    add(CLSID_InfTee, "Infinite Pin Tee Filter", MERIT_DO_NOT_USE, {any}, {any},
        [] { return Ref<Filter>(makeObject<TeeFilter>(CLSID_InfTee, "Infinite Pin Tee Filter", true)); }, {"tee", "queue"});
    add(CLSID_SmartTee, "Smart Tee", MERIT_DO_NOT_USE, {any}, {any},
        [] { return Ref<Filter>(makeObject<TeeFilter>(CLSID_SmartTee, "Smart Tee", false)); }, {"tee", "queue"});
    add(CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer", MERIT_NORMAL, {ts, ps}, {},
        [] { return Ref<Filter>(makeObject<Demultiplexer>()); }, {"tsdemux", "mpegpsdemux", "identity"});
    add(CLSID_CMpegVideoCodec, "Microsoft MPEG-2 Video Decoder", MERIT_NORMAL, {mpeg2}, {rawVideo},
        [] { return makeMpeg2VideoDecoder(); }, {"mpegvideoparse", "avdec_mpeg2video", "dvdspu"});
    add(CLSID_H264Decoder, "Microsoft H.264 Video Decoder", MERIT_NORMAL, {h264}, {rawVideo}, [] {
        return Ref<Filter>(makeObject<ChainFilter>(CLSID_H264Decoder, "Microsoft H.264 Video Decoder",
            "h264parse name=first ! avdec_h264 direct-rendering=false ! identity name=last",  // see decodeIntoOwnFrames
            std::vector<MediaType>{MediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264)},
            std::vector<MediaType>{MediaType(MEDIATYPE_Video, GUID_NULL)}));
    }, {"h264parse", "avdec_h264"});
    add(CLSID_CMpegAudioCodec, "MPEG Audio Decoder", MERIT_NORMAL, {mpa, mpa2, mp3}, {pcm}, [] {
        return Ref<Filter>(makeObject<ChainFilter>(CLSID_CMpegAudioCodec, "MPEG Audio Decoder",
            "mpegaudioparse name=first ! mpg123audiodec ! audioconvert ! audio/x-raw,format=S16LE ! identity name=last",
            std::vector<MediaType>{MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload),
                                   MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO),
                                   MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MP3)},
            std::vector<MediaType>{MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}));
    }, {"mpegaudioparse", "mpg123audiodec", "audioconvert"});
    add(CLSID_MediaFileSplitter, "Media File Splitter", MERIT_UNLIKELY,
        {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi), MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Asf),
         MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_RealMedia)},
        {rawVideo, pcm}, [] { return Ref<Filter>(makeObject<MediaFileSplitter>()); },
        {"decodebin", "videoconvert", "audioconvert"});
    add(CLSID_AudioFileDecoder, "Audio File Decoder", MERIT_NORMAL,
        {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE), MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio)}, {pcm},
        [] { return Ref<Filter>(makeObject<AudioFileDecoder>()); }, {"decodebin", "audioconvert", "identity"});
    // The sound decoder of discs; it follows a change of format while it plays (a sound track
    // chosen anew), and answers under the name players look for too.
    const MediaType dts(MEDIATYPE_Audio, MEDIASUBTYPE_DTS), lpcm(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO);
    add(CLSID_AC3Decoder, "AC-3 Audio Decoder", MERIT_NORMAL, {ac3, dts, lpcm}, {pcm},
        [=] { return makeDvdAudioDecoder(CLSID_AC3Decoder, "AC-3 Audio Decoder", {ac3, dts, lpcm, mpa2, mpa}); },
        {"ac3parse", "avdec_ac3", "audioconvert"});
    add(CLSID_DvdAudioDecoder, "Microsoft MPEG-1/DD Audio Decoder", MERIT_NORMAL - 1, {ac3, dts, lpcm, mpa2, mpa}, {pcm},
        [=] { return makeDvdAudioDecoder(CLSID_DvdAudioDecoder, "Microsoft MPEG-1/DD Audio Decoder", {ac3, dts, lpcm, mpa2, mpa}); },
        {"ac3parse", "avdec_ac3", "audioconvert"});
    add(CLSID_DVDNavigator, "DVD Navigator", MERIT_DO_NOT_USE, {},
        {mpeg2, MediaType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE), ac3, dts, lpcm, mpa2},
        [] { return makeDvdNavigator(); }, {"appsrc"});
    add(CLSID_Colour, "Color Converter", MERIT_UNLIKELY, {rawVideo}, {rawVideo}, [] {
        return Ref<Filter>(makeObject<ChainFilter>(CLSID_Colour, "Color Converter", "videoconvert name=first ! identity name=last",
            std::vector<MediaType>{MediaType(MEDIATYPE_Video, GUID_NULL)}, std::vector<MediaType>{MediaType(MEDIATYPE_Video, GUID_NULL)}));
    }, {"videoconvert"});
    add(CLSID_Deinterlace, "Deinterlace Filter", MERIT_DO_NOT_USE, {rawVideo}, {rawVideo}, [] {
        return Ref<Filter>(makeObject<ChainFilter>(CLSID_Deinterlace, "Deinterlace Filter",
            "videoconvert name=first ! deinterlace ! identity name=last",
            std::vector<MediaType>{MediaType(MEDIATYPE_Video, GUID_NULL)}, std::vector<MediaType>{MediaType(MEDIATYPE_Video, GUID_NULL)}));
    }, {"videoconvert", "deinterlace"});
    add(CLSID_FileWriter, "File writer", MERIT_DO_NOT_USE, {any}, {}, [] { return Ref<Filter>(makeObject<FileWriter>()); },
        {"filesink"});
    const MediaType psi(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA);
    add(CLSID_Mpeg2Sections, "MPEG-2 Sections and Tables", MERIT_DO_NOT_USE, {ts, psi}, {}, [] { return createSectionsFilter(); },
        {"appsink"}, KSCATEGORY_BDA_TRANSPORT_INFORMATION);
    add(CLSID_TransportInformation, "BDA MPEG2 Transport Information Filter", MERIT_DO_NOT_USE,
        {MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI), MediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_ATSC_SI)}, {},
        [] { return createTransportInformationFilter(); }, {"appsink"}, KSCATEGORY_BDA_TRANSPORT_INFORMATION);
    for (const Guid* cat : {&CLSID_LegacyAmFilterCategory, &CLSID_AudioRendererCategory}) {
        add(CLSID_DSoundRender, "Default DirectSound Device", MERIT_PREFERRED, {pcm}, {},
            [] { return makeDefaultAudioRenderer(); },
            {"audioconvert", "audioresample", "volume", "audiopanorama", "appsink"}, *cat);
        add(CLSID_NullAudioRenderer, "Null Audio Renderer", MERIT_UNLIKELY, {pcm}, {},
            [] { return Ref<Filter>(makeObject<AudioRendererImpl>(CLSID_NullAudioRenderer, "Null Audio Renderer", AudioOutput::Null)); },
            {"audioconvert", "audioresample", "volume", "audiopanorama", "appsink"}, *cat);
    }
    appendEncoderFilters(out);
    appendRendererFilters(out);
    appendCaptionFilters(out);
    appendAsfWriterFilters(out);
    appendDmoWrapperFilters(out);
    appendStreamBufferFilters(out);
    return out;
}

} // namespace plat
