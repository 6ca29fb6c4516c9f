// libndxtsfile: the least stand-in for the transport-stream file source "NDX TS File". It
// reads the file with GStreamer's file source and answers the programme face from the
// file's programme association table; the demultiplexer behind it does the choosing.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ndxtsfile.h"
#include "plat/media/source.h"
#include "plat/media/streamselect.h"

#include <gst/gst.h>

namespace ndxtsfile {
namespace {

// Plays a transport-stream file through a GStreamer file source and lets the caller pick programme
// and sound track. load() reads the programme numbers out of the file itself, and callers then
// name a programme by its place in that list, counted from 1. The choice is carried out by the
// filter connected to the output pin, so the calls that select programmes or tracks fail until
// that pin is connected. One mutex guards the path, type, programme list and current place; it is
// let go before calls into the graph or the demultiplexer.
GstPad* staticPad(GstElement* e, const char* name) {
    GstPad* p = e ? gst_element_get_static_pad(e, name) : nullptr;
    if (p) gst_object_unref(p);
    return p;
}

// The programme numbers of the first complete programme association table in the file's
// first megabyte, in table order (the network entry, number 0, left out).
std::vector<uint16_t> ReadProgramTable(const std::string& path) {
    std::vector<uint16_t> out;
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b(1u << 20);
    f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    b.resize(size_t(f.gcount()));
    size_t stride = 188, first = 0;
    // Packets of 192 bytes carry 4 extra bytes in front, so the sync bytes sit at 4 and 196 (4 +
    // 192). Byte 0 must not be a sync byte, or a plain 188-byte file could be mistaken for this
    // form.
    if (b.size() >= 197 && b[4] == 0x47 && b[196] == 0x47 && b[0] != 0x47) stride = 192, first = 4;
    for (size_t i = first; i + 188 <= b.size(); i += stride) {
        const uint8_t* p = &b[i];
        if (p[0] != 0x47) continue;
        const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
        if (pid != 0 || !(p[1] & 0x40)) continue;  // the table starts in this packet
        size_t at = 4;
        if (p[3] & 0x20) at += 1 + size_t(p[4]);  // adaptation field
        if (at >= 188) continue;
        at += 1 + size_t(p[at]);                 // pointer field
        // The adaptation and pointer lengths come from the file, so the position is checked before
        // the 8-byte section header is read.
        if (at + 8 > 188 || p[at] != 0x00) continue;
        const size_t sectionLength = size_t(((p[at + 1] & 0x0F) << 8) | p[at + 2]);
        // sectionLength counts from behind its own field and includes the 4 CRC bytes. With at = 5
        // and a length of 17, end is 21, and the loop reads two entries, at 13 and 17.
        const size_t end = at + 3 + sectionLength - 4;  // CRC left out
        // Less than 9 leaves no room for the 5 remaining header bytes and the CRC. A section
        // running past this packet is skipped, not joined with the next one.
        if (sectionLength < 9 || end > 188) continue;
        for (size_t e = at + 8; e + 4 <= end; e += 4) {
            const uint16_t number = uint16_t((p[e] << 8) | p[e + 1]);
            if (number != 0) out.push_back(number);
        }
        // A table holding just the network entry leaves the list empty, so the search goes on.
        if (!out.empty()) break;
    }
    return out;
}

class CTsFileSource final : public plat::Filter, public plat::FileSourceFilter, public INdxTsProgram {
public:
    CTsFileSource() : Filter(*plat::Guid::parse(kClassId), kFilterName) {
        // When the elements cannot be made, out_ stays null, and load() and Choose() test for
        // that.
        if (!addElements("filesrc name=src")) return;
        out_ = addOutputPin("Output", {TsType()}, staticPad(byName("src"), "src"));
    }
    ~CTsFileSource() override {
        // GStreamer wants an element in the NULL state before its last reference goes; this also
        // ends its streaming.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }

    // ---- file source
    plat::HResult load(std::string_view path, const plat::MediaType* mt) override {
        if (!out_) return plat::E_FAIL;
        // The file source's location may be changed just while it is stopped, so the graph must be
        // stopped first.
        if (graph() && graph()->targetState() != plat::FilterState::Stopped) return plat::VFW_E_NOT_STOPPED;
        std::string p(path);
        struct stat st{};
        // A missing path, a directory or a device is turned away before anything is changed, so
        // the file loaded earlier stays in place.
        if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return plat::hresultOf(0x80070002);
        std::lock_guard l(m_);
        path_ = p;
        type_ = mt ? *mt : TsType();
        programs_ = ReadProgramTable(p);
        // The first programme is taken as current without telling the demultiplexer; 0 means the
        // table gave none.
        current_ = programs_.empty() ? 0 : 1;
        g_object_set(byName("src"), "location", p.c_str(), nullptr);
        out_->setMediaTypes({type_});
        return plat::S_OK;
    }
    plat::HResult getCurFile(std::string* path, plat::MediaType* mt) override {
        std::lock_guard l(m_);
        // An empty path means nothing has been loaded yet. Either out pointer may be null if the
        // caller does not want that value.
        if (path_.empty()) return plat::E_FAIL;
        if (path) *path = path_;
        if (mt) *mt = type_;
        return plat::S_OK;
    }

    // ---- programmes
    plat::HResult GetCurrentProgram(uint16_t* program) override {
        if (!program) return plat::E_POINTER;
        std::lock_guard l(m_);
        *program = current_;
        return plat::S_OK;
    }
    plat::HResult GetProgramCount(uint16_t* count) override {
        if (!count) return plat::E_POINTER;
        std::lock_guard l(m_);
        *count = uint16_t(programs_.size());
        return plat::S_OK;
    }
    plat::HResult SelectProgram(uint16_t program) override {
        uint16_t number = 0;
        {
            std::lock_guard l(m_);
            // Places run from 1, so with programmes 101 and 205 in the table, 2 gives number 205
            // and 3 is refused. An empty list refuses every value.
            if (program < 1 || program > programs_.size()) return plat::E_INVALIDARG;
            number = programs_[program - 1];
        }
        plat::FilterGraph* g = graph();
        // The state is noted before the stop, since afterwards the graph could no longer tell
        // whether it had been running or paused.
        const plat::FilterState was = g ? g->targetState() : plat::FilterState::Stopped;
        if (g && was != plat::FilterState::Stopped) g->stop();
        plat::HResult hr = Choose(number);
        if (plat::succeeded(hr)) {
            std::lock_guard l(m_);
            // Recorded only after the demultiplexer took the choice, so a failed switch leaves the
            // old place in force.
            current_ = program;
        }
        // The graph goes back to its former state even when the choice failed; hr still reports
        // the choice.
        if (g && was == plat::FilterState::Running) g->run();
        if (g && was == plat::FilterState::Paused) g->pause();
        return hr;
    }
    plat::HResult SetReadMode(int32_t mode) override {
        readMode_ = mode;
        return plat::S_OK;
    }
    plat::HResult SetPlayProgram(uint16_t program) override {
        uint16_t number = 0;
        {
            std::lock_guard l(m_);
            if (program < 1 || program > programs_.size()) return plat::E_INVALIDARG;
            number = programs_[program - 1];
        }
        plat::FilterGraph* g = graph();
        // Unlike SelectProgram(), this does not stop a graph that is running or paused but refuses
        // the call.
        if (g && g->targetState() != plat::FilterState::Stopped) return plat::VFW_E_NOT_STOPPED;
        plat::HResult hr = Choose(number);
        if (plat::succeeded(hr)) {
            std::lock_guard l(m_);
            current_ = program;
        }
        return hr;
    }

    // ---- the programme's sound tracks
    plat::HResult GetAudioTracks(uint16_t* count, uint16_t* current) override {
        if (!count || !current) return plat::E_POINTER;
        *count = 0;
        *current = 0;
        // Both results are already 0 here, so a caller that ignores the error reads no tracks. A
        // current of 0 can also mean that no track is marked as enabled.
        plat::StreamSelect* select = Selector();
        if (!select) return plat::VFW_E_NOT_CONNECTED;
        const std::vector<std::pair<int32_t, bool>> tracks = AudioTracks(select);
        *count = uint16_t(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].second) *current = uint16_t(i);
        return plat::S_OK;
    }
    plat::HResult SelectAudioTrack(uint16_t index) override {
        plat::StreamSelect* select = Selector();
        if (!select) return plat::VFW_E_NOT_CONNECTED;
        const std::vector<std::pair<int32_t, bool>> tracks = AudioTracks(select);
        if (index >= tracks.size()) return plat::E_INVALIDARG;
        if (tracks[index].second) return plat::S_FALSE;
        // The caller's index counts sound tracks, while enable() wants the demultiplexer's stream
        // index. With video at 0 and sound at 1 and 2, track 1 becomes stream 2.
        return select->enable(tracks[index].first, plat::AMSTREAMSELECTENABLE_ENABLE);
    }

private:
    // Gives null when the pin is missing or unconnected, or when the filter behind it offers no
    // stream choice. The pointer is borrowed for the current call and is not to be kept.
    plat::StreamSelect* Selector() {
        plat::Ref<plat::Pin> peer = out_ ? out_->connectedTo() : nullptr;
        return peer && peer->filter() ? dynamic_cast<plat::StreamSelect*>(peer->filter()) : nullptr;
    }
    // The demultiplexer's sound streams of the programme playing, in its order: the stream
    // index and whether it is the one the sound output carries.
    std::vector<std::pair<int32_t, bool>> AudioTracks(plat::StreamSelect* select) {
        uint16_t number = 0;
        {
            std::lock_guard l(m_);
            if (current_ >= 1 && current_ <= programs_.size()) number = programs_[current_ - 1];
        }
        // The colon ends the number, so "Programme 1:" does not also match a stream of programme
        // 10.
        const std::string prefix = "Programme " + std::to_string(number) + ":";
        std::vector<std::pair<int32_t, bool>> out;
        int32_t n = 0;
        select->count(&n);
        for (int32_t i = 0; i < n; ++i) {
            plat::StreamSelectInfo info;
            if (plat::failed(select->info(i, &info)) || info.mt.majorType != plat::MEDIATYPE_Audio) continue;
            // With no current programme the number is 0 and the sound streams of all programmes
            // are listed.
            if (number && info.name.rfind(prefix, 0) != 0) continue;
            out.emplace_back(i, (info.flags & plat::AMSTREAMSELECTINFO_ENABLED) != 0);
        }
        return out;
    }
    static plat::MediaType TsType() {
        return plat::MediaType(plat::MEDIATYPE_Stream, plat::MEDIASUBTYPE_MPEG2_TRANSPORT);
    }
    // Hands the programme to the demultiplexer behind the output: through its stream
    // choice (a programme's first stream brings the whole programme), else by number.
    plat::HResult Choose(uint16_t number) {
        plat::Ref<plat::Pin> peer = out_ ? out_->connectedTo() : nullptr;
        plat::Filter* demux = peer ? peer->filter() : nullptr;
        if (!demux) return plat::VFW_E_NOT_CONNECTED;
        if (auto* select = dynamic_cast<plat::StreamSelect*>(demux)) {
            const std::string prefix = "Programme " + std::to_string(number) + ":";
            int32_t n = 0;
            select->count(&n);
            for (int32_t i = 0; i < n; ++i) {
                plat::StreamSelectInfo info;
                if (plat::succeeded(select->info(i, &info)) && info.name.rfind(prefix, 0) == 0)
                    return select->enable(i, plat::AMSTREAMSELECTENABLE_ENABLE);
            }
        }
        if (auto* d = dynamic_cast<plat::Mpeg2Demultiplexer*>(demux)) return d->selectProgram(int32_t(number));
        return plat::E_NOINTERFACE;
    }

    plat::Ref<plat::Pin> out_;
    // Guards path_, type_, programs_ and current_. It is not recursive, so Choose(), Selector()
    // and AudioTracks() are called without it held.
    std::mutex m_;
    std::string path_;
    plat::MediaType type_;
    std::vector<uint16_t> programs_;
    // Place in programs_ counted from 1, not a programme number; 0 when there is none.
    uint16_t current_ = 0;
    int32_t readMode_ = 0;
};

plat::DispatchRef makeSource() { return plat::makeFilterObject<CTsFileSource>(); }

// Built on the first call and kept, so the reference stays valid for the callers.
const plat::ModuleInfo& info() {
    static const plat::ModuleInfo m = plat::filterModuleInfo(kClassId, kFilterName, &makeSource);
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    // The output type repeats TsType(), which the pin is made with; change the two together.
    return {plat::libraryFilter(kClassId, kFilterName, {},
                                {plat::MediaType(plat::MEDIATYPE_Stream, plat::MEDIASUBTYPE_MPEG2_TRANSPORT)})};
}

} // namespace
} // namespace ndxtsfile

using ndxtsfile::filters;
using ndxtsfile::info;

// Both names are replaced wherever they occur in the expansion of NDX_COM_MODULE. They are
// undefined again before NDX_FILTER_REGISTRATION, whose expansion therefore keeps them as written.
#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
