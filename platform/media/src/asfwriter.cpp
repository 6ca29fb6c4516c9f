// Windows Media profiles and the ASF writer.
#include "builtin.h"
#include "plat/media/asfwriter.h"

#include "gst_util.h"
#include "streamfinisher.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/media/proppage.h"
#include "plat/xml/dom.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <numeric>

namespace plat {

// Builds Windows Media profiles, reads and writes them as XML text, and runs a filter that encodes
// picture and sound into one ASF file. A profile comes from the built-in table or from parsed
// text, and the filter turns each of its streams into an input pin. Connecting a pin builds that
// input's encoder chain and requests a muxer pad; disconnecting it undoes both. Profile and file
// name can change only while the graph is stopped, and a run needs a file name and at least one
// input with a working chain. On stop, the streams are ended first so that the muxer can complete
// the file.
const Guid CLSID_WMAsfWriter = guidOf("7C23220E-55BB-11D3-8B16-00C04FB6BD3D");
const Guid WMProfile_Default = guidOf("0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC");

bool WmProfile::hasVideo() const {
    return std::any_of(streams.begin(), streams.end(), [](const WmStream& s) { return s.video; });
}
bool WmProfile::hasAudio() const {
    return std::any_of(streams.begin(), streams.end(), [](const WmStream& s) { return !s.video; });
}

namespace {

// Bitrate is in bits per second. The sample size is fixed at 16 because writable accepts no other.
WmStream audioStream(uint16_t number, uint32_t bitrate, uint32_t rate, uint16_t channels) {
    WmStream s;
    s.number = number;
    s.name = "Audio Stream";
    s.bitrate = bitrate;
    s.formatTag = WAVE_FORMAT_WMAUDIO2;
    s.channels = channels;
    s.samplesPerSec = rate;
    s.bitsPerSample = 16;
    return s;
}

// perFrame is the duration of one picture in 100 ns units: 400000 gives 25 pictures per second,
// 666667 about 15. Key frames are at most 8 seconds apart, which buildChain turns into a count of
// pictures.
WmStream videoStream(uint16_t number, uint32_t bitrate, int32_t w, int32_t h, RefTime perFrame) {
    WmStream s;
    s.video = true;
    s.number = number;
    s.name = "Video Stream";
    s.bitrate = bitrate;
    s.fourcc = fourccOf("WMV2");
    s.width = w;
    s.height = h;
    s.avgTimePerFrame = perFrame;
    s.maxKeyFrameSpacing = 8 * kUnitsPerSecond;
    return s;
}

// The id must be readable by guidOf. The streams keep the order given, and that order later
// becomes the input numbering of the filter.
WmProfile profile(const char* id, const char* name, const char* description, std::vector<WmStream> streams) {
    WmProfile p;
    p.id = guidOf(id);
    p.name = name;
    p.description = description;
    p.streams = std::move(streams);
    return p;
}

// A stream the encoders here can write.
bool writable(const WmStream& s) {
    // A zero bitrate marks an unusable stream, and the upper bound keeps the value well inside the
    // signed types it is cast to for the encoder.
    if (s.bitrate == 0 || s.bitrate > 100'000'000) return false;
    // Width and height must be even because the encoder is fed I420, whose colour planes are half
    // size in both directions. The time per picture must lie between 1/120 second and 1 second; as
    // that excludes zero, buildChain can divide by it.
    if (s.video)
        return (s.fourcc == fourccOf("WMV1") || s.fourcc == fourccOf("WMV2") || s.fourcc == fourccOf("WMV3")) &&
               s.width >= 16 && s.width <= 4096 && s.height >= 16 && s.height <= 4096 && s.width % 2 == 0 &&
               s.height % 2 == 0 && s.avgTimePerFrame >= kUnitsPerSecond / 120 && s.avgTimePerFrame <= kUnitsPerSecond &&
               s.maxKeyFrameSpacing >= 0;
    // One or two channels, 8 to 48 kHz and 16 bits. The caps that buildChain makes repeat the rate
    // and channel count as they stand, so they have to be checked here.
    return (s.formatTag == WAVE_FORMAT_WMAUDIO1 || s.formatTag == WAVE_FORMAT_WMAUDIO2) && s.channels >= 1 &&
           s.channels <= 2 && s.samplesPerSec >= 8000 && s.samplesPerSec <= 48000 && s.bitsPerSample == 16;
}

// The explicit test for an empty list is needed because all_of is true when there are no streams.
// One unwritable stream rejects the whole profile.
bool valid(const WmProfile& p) {
    return !p.streams.empty() && std::all_of(p.streams.begin(), p.streams.end(), writable);
}

// ---- profile files ----

std::string escape(std::string_view s) {
    // Each source character is looked at once, so the ampersands this adds are not escaped again.
    // Bytes of multi-byte UTF-8 characters fall to the default case and pass unchanged.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Unpacks the lowest byte first, the reverse of how readStream packs the four characters:
// 0x32564D57 gives W, M, V, 2.
std::string fourccText(uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((f >> (8 * i)) & 0xFF);
    return s;
}

// Attribute names are written in the files' usual spelling; readers accept any case.
std::optional<std::string> attr(const xml::Node& n, std::string_view name) {
    // An empty node counts as one without attributes, so readStream can ask for values below an
    // absent element and simply get nothing.
    if (!n) return std::nullopt;
    // The exact spelling is tried first; only if that misses are the attributes walked and
    // compared without regard to case.
    if (auto v = n.attribute(name)) return v;
    for (const xml::Node& a : n.selectNodes("@*"))
        if (iequals(a.name(), name)) return a.text();
    return std::nullopt;
}

// Succeeds only if the whole text is one decimal number. Empty text, trailing characters as in
// "12a", and values too large for long long return false and leave *out as it was, so a caller's
// default survives.
bool number(const xml::Node& n, std::string_view name, int64_t* out) {
    auto v = attr(n, name);
    if (!v || v->empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so a value left from an
    // earlier call would look like a failure here.
    errno = 0;
    long long x = std::strtoll(v->c_str(), &end, 10);
    if (errno || *end) return false;
    *out = x;
    return true;
}

// Returns the first child element with that name in any case, or an empty node if there is none.
xml::Node child(const xml::Node& n, std::string_view name) {
    for (const xml::Node& c : n.selectNodes("*"))
        if (iequals(c.name(), name)) return c;
    return {};
}

// Turns one streamconfig element into a stream, or returns nothing if a required value is absent
// or out of range. The checks here only make sure that the values fit their fields; whether the
// encoders can handle them is decided afterwards by writable. The codec is taken from
// bicompression or wFormatTag, and the subtype attribute is not consulted.
std::optional<WmStream> readStream(const xml::Node& sc) {
    WmStream s;
    int64_t v = 0;
    // An absent majortype becomes an empty string, which is left for Guid::parse to judge. Stream
    // types other than video and audio are refused, not skipped, so they fail the whole profile.
    auto major = Guid::parse(attr(sc, "majortype").value_or(""));
    if (!major || (*major != MEDIATYPE_Video && *major != MEDIATYPE_Audio)) return std::nullopt;
    s.video = *major == MEDIATYPE_Video;
    // ASF keeps a stream number in seven bits and reserves zero, hence 1 to 127.
    if (!number(sc, "streamnumber", &v) || v < 1 || v > 127) return std::nullopt;
    s.number = uint16_t(v);
    s.name = attr(sc, "streamname").value_or("");
    if (!number(sc, "bitrate", &v) || v <= 0 || v > UINT32_MAX) return std::nullopt;
    s.bitrate = uint32_t(v);
    xml::Node mt = child(sc, "wmmediatype");
    if (s.video) {
        xml::Node vih = child(mt, "videoinfoheader");
        xml::Node bih = child(vih, "bitmapinfoheader");
        int64_t w = 0, h = 0, t = 0;
        if (!number(bih, "biwidth", &w) || !number(bih, "biheight", &h) || !number(vih, "avgtimeperframe", &t))
            return std::nullopt;
        // A bitmap height may be negative, which marks rows stored top-down. Only the size matters
        // to the encoder, so -480 is stored as 480, and the bounds make the negation and the casts
        // harmless.
        if (w < 0 || w > 65535 || h < -65535 || h > 65535) return std::nullopt;
        s.width = int32_t(w);
        s.height = int32_t(h < 0 ? -h : h);
        s.avgTimePerFrame = t;
        std::string fcc = attr(bih, "bicompression").value_or("");
        if (fcc.size() != 4) return std::nullopt;
        // Codes are compared in upper case later, so "wmv2" has to become "WMV2" before it is
        // packed.
        for (char& c : fcc) c = char(std::toupper(static_cast<unsigned char>(c)));
        // The first character goes into the lowest byte. The casts through uint8_t stop characters
        // above 0x7F from being sign-extended into the higher bytes.
        s.fourcc = uint32_t(uint8_t(fcc[0])) | uint32_t(uint8_t(fcc[1])) << 8 | uint32_t(uint8_t(fcc[2])) << 16 |
                   uint32_t(uint8_t(fcc[3])) << 24;
        // The spacing is optional: when it is absent, malformed or negative, the stream keeps the
        // default that WmStream gives it.
        if (number(child(sc, "videomediaprops"), "maxkeyframespacing", &v) && v >= 0) s.maxKeyFrameSpacing = v;
    } else {
        xml::Node wfx = child(mt, "waveformatex");
        int64_t tag = 0, ch = 0, rate = 0, bits = 0;
        if (!number(wfx, "wFormatTag", &tag) || !number(wfx, "nChannels", &ch) ||
            !number(wfx, "nSamplesPerSec", &rate) || !number(wfx, "wBitsPerSample", &bits))
            return std::nullopt;
        // Each value is checked against the width of its field before the narrowing casts below,
        // since a tag of 65537 would otherwise wrap round to 1.
        if (tag < 0 || tag > 0xFFFF || ch < 0 || ch > 0xFFFF || rate < 0 || rate > UINT32_MAX || bits < 0 || bits > 0xFFFF)
            return std::nullopt;
        s.formatTag = uint16_t(tag);
        s.channels = uint16_t(ch);
        s.samplesPerSec = uint32_t(rate);
        s.bitsPerSample = uint16_t(bits);
    }
    return s;
}

} // namespace

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. The first entry's id has to equal WMProfile_Default, because the filter's
// constructor looks that id up. The property page finds a profile by its name, so names must stay
// distinct. Bitrates are per stream: 64000 for sound and 636000 for picture make the 700 Kbps in
// the first name.
const std::vector<WmProfile>& systemProfiles() {
    static const std::vector<WmProfile> table = {
        profile("0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC", "Video for broadband (640x480, 700 Kbps)",
                "Picture at 640x480 and 25 frames per second with stereo sound, for broadband connections.",
                {audioStream(1, 64000, 44100, 2), videoStream(2, 636000, 640, 480, 400000)}),
        profile("6E2A6955-81DF-4943-BA50-68A986A708F6", "Video for local area network (720x576, 1.5 Mbps)",
                "Full PAL picture at 25 frames per second with 48 kHz stereo sound.",
                {audioStream(1, 128000, 48000, 2), videoStream(2, 1372000, 720, 576, 400000)}),
        profile("B0F7B1D9-4D3C-4A0B-8E84-7C0D3A1F2E61", "Video for dial-up modems (176x144, 56 Kbps)",
                "Small picture at 15 frames per second with mono sound.",
                {audioStream(1, 16000, 22050, 1), videoStream(2, 32000, 176, 144, 666667)}),
        profile("3C5E9A2B-7F14-4D86-9B3A-2E1C0F5D8A72", "Video for broadband, no sound (320x240, 300 Kbps)",
                "Picture only, 320x240 at 25 frames per second.", {videoStream(1, 300000, 320, 240, 400000)}),
        profile("8D2F4C6E-1A3B-4E5D-9F70-6B8C2D4E1F83", "Audio for CD quality (128 Kbps)",
                "Stereo sound at 44.1 kHz, no picture.", {audioStream(1, 128000, 44100, 2)}),
    };
    return table;
}

HResult loadSystemProfile(const Guid& id, WmProfile* out) {
    if (!out) return E_POINTER;
    for (const WmProfile& p : systemProfiles())
        if (p.id == id) {
            *out = p;
            return S_OK;
        }
    return NS_E_PROFILE_NOT_FOUND;
}

// Parses profile text held in memory. *out is written only after every check has passed, so a
// failed load leaves the caller's profile as it was.
HResult loadProfileFromData(const void* data, size_t size, WmProfile* out) {
    if (!out) return E_POINTER;
    if (!data && size) return E_POINTER;
    // Writers end the text with a zero character; the parser stops at the text's end.
    const auto* b = static_cast<const uint8_t*>(data);
    while (size >= 2 && b[size - 1] == 0 && b[size - 2] == 0) size -= 2;
    // Zeros are trimmed in pairs to keep UTF-16 text whole: the bytes 3E 00 00 00, a closing
    // bracket and a terminator, become 3E 00. Empty input, or input of nothing but zero pairs,
    // ends here.
    if (size == 0) return NS_E_INVALID_PROFILE;
    xml::Document doc;
    if (!doc.loadMemory(data, size)) return NS_E_INVALID_PROFILE;
    xml::Node root = doc.documentElement();
    if (!root || !iequals(root.name(), "profile")) return NS_E_INVALID_PROFILE;
    // The id is not read from the text, so a profile loaded this way keeps the default one.
    WmProfile p;
    p.name = attr(root, "name").value_or("");
    p.description = attr(root, "description").value_or("");
    for (const xml::Node& sc : root.selectNodes("*")) {
        // Other elements below the root are ignored, whereas a streamconfig that cannot be read
        // rejects the whole profile.
        if (!iequals(sc.name(), "streamconfig")) continue;
        auto s = readStream(sc);
        if (!s) return NS_E_INVALID_PROFILE;
        // Stream numbers identify the streams within a file, so a repeated number is refused.
        for (const WmStream& other : p.streams)
            if (other.number == s->number) return NS_E_INVALID_PROFILE;
        p.streams.push_back(std::move(*s));
    }
    if (!valid(p)) return NS_E_INVALID_PROFILE;
    *out = std::move(p);
    return S_OK;
}

HResult loadProfileFile(const std::string& path, WmProfile* out) {
    auto data = readFile(path);
    if (!data) return hresultOf(0x80070002);  // file not found
    return loadProfileFromData(data->data(), data->size(), out);
}

// Writes the values readStream needs, under names it looks for, so a valid profile can be loaded
// again; the id is not written and is lost on the way. Names and descriptions are escaped because
// they are free text inside quoted attributes.
std::string profileXml(const WmProfile& p) {
    std::string x = strprintf("<profile version=\"589824\" storageformat=\"1\" name=\"%s\" description=\"%s\">\n",
                              escape(p.name).c_str(), escape(p.description).c_str());
    for (const WmStream& s : p.streams) {
        const char* major = s.video ? "{73646976-0000-0010-8000-00AA00389B71}" : "{73647561-0000-0010-8000-00AA00389B71}";
        x += strprintf("  <streamconfig majortype=\"%s\" streamnumber=\"%u\" streamname=\"%s\" bitrate=\"%u\">\n", major,
                       unsigned(s.number), escape(s.name).c_str(), unsigned(s.bitrate));
        if (s.video) {
            x += strprintf("    <videomediaprops maxkeyframespacing=\"%lld\"/>\n", (long long)s.maxKeyFrameSpacing);
            // The subtype is the code as eight hex digits followed by the common media GUID tail:
            // WMV2 gives 32564D57, its characters in reverse because the first one is the lowest
            // byte.
            x += strprintf("    <wmmediatype subtype=\"{%08X-0000-0010-8000-00AA00389B71}\">\n", unsigned(s.fourcc));
            x += strprintf("      <videoinfoheader dwbitrate=\"%u\" dwbiterrorrate=\"0\" avgtimeperframe=\"%lld\">\n",
                           unsigned(s.bitrate), (long long)s.avgTimePerFrame);
            x += strprintf("        <rcsource left=\"0\" top=\"0\" right=\"%d\" bottom=\"%d\"/>\n", s.width, s.height);
            x += strprintf("        <rctarget left=\"0\" top=\"0\" right=\"%d\" bottom=\"%d\"/>\n", s.width, s.height);
            x += strprintf("        <bitmapinfoheader biwidth=\"%d\" biheight=\"%d\" biplanes=\"1\" bibitcount=\"24\" "
                           "bicompression=\"%s\" bisizeimage=\"0\"/>\n",
                           s.width, s.height, escape(fourccText(s.fourcc)).c_str());
            x += "      </videoinfoheader>\n    </wmmediatype>\n";
        } else {
            x += strprintf("    <wmmediatype subtype=\"{%08X-0000-0010-8000-00AA00389B71}\">\n", unsigned(s.formatTag));
            // The average byte rate is derived from the bitrate, for example 64000 / 8 = 8000.
            x += strprintf("      <waveformatex wFormatTag=\"%u\" nChannels=\"%u\" nSamplesPerSec=\"%u\" "
                           "nAvgBytesPerSec=\"%u\" nBlockAlign=\"0\" wBitsPerSample=\"%u\"/>\n",
                           unsigned(s.formatTag), unsigned(s.channels), unsigned(s.samplesPerSec),
                           unsigned(s.bitrate / 8), unsigned(s.bitsPerSample));
            x += "    </wmmediatype>\n";
        }
        x += "  </streamconfig>\n";
    }
    x += "</profile>\n";
    return x;
}

// The file is UTF-16 with the low byte first. The leading FF FE tells a reader so, which matters
// because the text has no XML declaration. A "<" is stored as 3C 00.
HResult saveProfileFile(const std::string& path, const WmProfile& p) {
    std::u16string text = utf8ToUtf16(profileXml(p));
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return writeFileAtomic(path, bytes) ? S_OK : E_FAIL;
}

namespace {

// Picture and sound in, one ASF file out. Each profile stream is an input; an input gets
// its encoder chain and muxer pad when it connects, so an input nobody feeds never holds
// the muxer back.
class AsfWriter final : public Filter, public FileSinkFilter, public ConfigAsfWriter, public SpecifyPropertyPages {
public:
    AsfWriter() : Filter(CLSID_WMAsfWriter, "WM ASF Writer") {
        // If the elements cannot be made, mux_ and sink_ stay null and there are no inputs;
        // setFileName and configure test for that and return E_FAIL.
        if (!addElements("asfmux name=mux ! filesink name=sink")) return;
        mux_ = byName("mux");
        sink_ = byName("sink");
        // Writing a file need not keep pace with the clock, so sync is off. With async off, the
        // sink's change to PAUSED does not wait for a first buffer, which the muxer may hold back
        // until its inputs have data.
        g_object_set(sink_, "sync", FALSE, "async", FALSE, nullptr);
        finisher_.watch(staticPad(sink_, "sink"));
        WmProfile p;
        if (succeeded(loadSystemProfile(WMProfile_Default, &p))) configure(p);
    }
    ~AsfWriter() override {
        // The pad requested from the muxer comes with a reference of its own, which has to be
        // returned here for inputs that are still connected.
        for (Input& in : inputs_)
            if (in.request) gst_object_unref(in.request);
    }

    // ---- file sink ----
    HResult setFileName(std::string_view path, const MediaType* mt) override {
        if (!sink_) return E_FAIL;
        if (path.empty()) return E_INVALIDARG;
        // The file's header and index are written when it ends, so a file is changed
        // only between runs.
        if (graph() && graph()->targetState() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
        path_ = std::string(path);
        // The media type is optional; without one, the type from an earlier call stays in place.
        if (mt) mt_ = *mt;
        // The sink holds its file open from READY on; closed, it opens the new one when
        // the graph next starts.
        if (GST_STATE(sink_) == GST_STATE_READY) gst_element_set_state(sink_, GST_STATE_NULL);
        g_object_set(sink_, "location", path_.c_str(), nullptr);
        return S_OK;
    }
    HResult getCurFile(std::string* path, MediaType* mt) override {
        // Fails until a file name has been set. Either output may be null if the caller does not
        // want it.
        if (path_.empty()) return E_FAIL;
        if (path) *path = path_;
        if (mt) *mt = mt_;
        return S_OK;
    }

    // ---- configuration ----
    HResult configureFilterUsingProfileId(const Guid& id) override {
        WmProfile p;
        HResult hr = loadSystemProfile(id, &p);
        return failed(hr) ? hr : configure(p);
    }
    HResult configureFilterUsingProfile(const WmProfile& p) override {
        // Profiles built by a caller have not been through the loader's checks, so they are
        // checked here. buildChain relies on this, for instance when it divides by the time per
        // picture.
        if (!valid(p)) return NS_E_INVALID_PROFILE;
        return configure(p);
    }
    HResult getCurrentProfileId(Guid* id) override {
        if (!id) return E_POINTER;
        *id = profile_.id;
        return S_OK;
    }
    HResult getCurrentProfile(WmProfile* p) override {
        if (!p) return E_POINTER;
        *p = profile_;
        return S_OK;
    }
    HResult setIndexMode(bool index) override {
        // Only stored here; prepareRun hands it to the muxer at the start of the next run.
        index_ = index;
        return S_OK;
    }
    HResult getIndexMode(bool* index) override {
        if (!index) return E_POINTER;
        *index = index_;
        return S_OK;
    }
    HResult setInputSetting(uint32_t input, std::string_view name, uint32_t value) override {
        // Inputs are numbered from zero in the order of the profile's streams. A setting is stored
        // under whatever name is given, and buildChain reads it when the pin connects, so a later
        // change waits for the next connection. Choosing another profile discards the settings.
        if (input >= inputs_.size() || name.empty()) return E_INVALIDARG;
        inputs_[input].settings[std::string(name)] = value;
        return S_OK;
    }
    HResult getInputSetting(uint32_t input, std::string_view name, uint32_t* value) override {
        if (!value) return E_POINTER;
        if (input >= inputs_.size()) return E_INVALIDARG;
        // A setting that was never made reads as 0 and still succeeds. Using find instead of the
        // index operator avoids creating an entry.
        auto it = inputs_[input].settings.find(std::string(name));
        *value = it == inputs_[input].settings.end() ? 0 : it->second;
        return S_OK;
    }

    // ---- property pages ----
    std::vector<Ref<FilterPropertyPage>> propertyPages() override {
        // Describes the page as three fields, each with its own get and set function. These work
        // through the ConfigAsfWriter interface, so changes made on the page meet the same checks
        // as calls from a program.
        return {makeFieldPage("Profile", CLSID_WMAsfWriter, [](const Ref<Filter>& f) {
            Ref<ConfigAsfWriter> c = queryInterface<ConfigAsfWriter>(f);
            PageField profile;
            profile.info.name = "Profile";
            for (const WmProfile& p : systemProfiles()) profile.info.choices.push_back(p.name);
            // Returns the name of the current profile even if it was loaded from a file and is not
            // among the choices.
            profile.get = [c] {
                WmProfile p;
                c->getCurrentProfile(&p);
                return p.name;
            };
            profile.set = [c](const std::string& name) {
                for (const WmProfile& p : systemProfiles())
                    if (p.name == name) return c->configureFilterUsingProfileId(p.id);
                return E_INVALIDARG;
            };
            PageField index;
            index.info.name = "Index";
            index.info.choices = {"Yes", "No"};
            index.get = [c] {
                bool on = true;
                c->getIndexMode(&on);
                return std::string(on ? "Yes" : "No");
            };
            // Any value other than "Yes" switches the index off.
            index.set = [c](const std::string& v) { return c->setIndexMode(v == "Yes"); };
            // The picture input's deinterlacing (the first video stream of the profile).
            auto videoInput = [c]() -> int {
                WmProfile p;
                c->getCurrentProfile(&p);
                // The position in the profile serves directly as the input number, because
                // configure creates the inputs in stream order. With no video stream the result is
                // -1: the field then reads "0" and refuses to be set.
                for (size_t i = 0; i < p.streams.size(); ++i)
                    if (p.streams[i].video) return int(i);
                return -1;
            };
            PageField deinterlace;
            deinterlace.info.name = "Deinterlace";
            deinterlace.info.choices = {"0", "1"};
            deinterlace.get = [c, videoInput] {
                uint32_t v = 0;
                int i = videoInput();
                if (i >= 0) c->getInputSetting(uint32_t(i), "DeinterlaceMode", &v);
                return std::to_string(v);
            };
            deinterlace.set = [c, videoInput](const std::string& v) {
                int i = videoInput();
                return i < 0 ? E_INVALIDARG : c->setInputSetting(uint32_t(i), "DeinterlaceMode", v == "1" ? 1 : 0);
            };
            return std::vector<PageField>{profile, index, deinterlace};
        })};
    }

    // ---- graph hooks ----
    void pinConnected(Pin* pin) override {
        Input* in = inputOf(pin);
        // A request pad means the chain already exists, and building a second one would take
        // another muxer pad.
        if (!in || in->request) return;
        if (!buildChain(*in)) {
            mediaWarn("media: WM ASF Writer: cannot encode input %s", pin->name().c_str());
            // buildChain may stop halfway, so what it did make is cleared again. The input then
            // has no request pad, and prepareRun does not count it as connected.
            dropChain(*in);
        }
    }
    void pinDisconnected(Pin* pin) override {
        if (Input* in = inputOf(pin)) dropChain(*in);
    }
    HResult prepareRun() override {
        // Waits for the finishing work of the previous run before its state is reset and the
        // elements are used again.
        finisher_.join();
        if (path_.empty()) return E_FAIL;
        bool any = false;
        // Having a request pad is the sign of a complete or at least muxer-bound chain. A
        // connected pin whose encoder could not be built has none, and does not suffice for a run.
        for (const Input& in : inputs_) any |= in.request != nullptr;
        if (!any) return VFW_E_NOT_CONNECTED;
        // In streamable mode asfmux writes no index, so the property is the opposite of index_. It
        // has to be set before data flows, as the header depends on it.
        g_object_set(mux_, "streamable", index_ ? FALSE : TRUE, nullptr);
        finisher_.reset();
        return S_OK;
    }
    // The muxer writes the file's header sizes and its index when its streams end: a stop
    // ends them first (bounded, the stop goes on regardless).
    void stopping() override {
        // begin comes last in the test so that the finisher starts only if the bin is really
        // playing.
        if (!bin_ || GST_STATE(bin_) != GST_STATE_PLAYING || !finisher_.begin()) return;
        std::vector<GstPad*> heads;
        // Ending a stream at its head lets the end pass through the encoder, which can then give
        // out the pictures or sound it still holds before the muxer closes the stream. Each pad
        // gets a reference of its own for the finisher.
        for (const Input& in : inputs_)
            if (in.request) heads.push_back(GST_PAD(gst_object_ref(staticPad(in.head, "sink"))));
        finisher_.send(std::move(heads));
    }
    bool isRenderer() const override { return true; }

private:
    struct Input {
        WmStream stream;
        Ref<Pin> pin;
        // An identity element that gives the pin a fixed pad to sit on before any encoder exists.
        // It belongs to the bin and stays through reconnections until the next configure.
        GstElement* head = nullptr;
        // The elements after the head, in the order they were made. The bin owns them, and
        // dropChain empties the list.
        std::vector<GstElement*> chain;
        // The muxer's pad for this input, held with a reference; null while no chain is attached.
        GstPad* request = nullptr;
        std::map<std::string, uint32_t> settings;
    };

    // Replaces all inputs with those of the given profile. Both refusals, for a running graph and
    // for a connected pin, come before anything is torn down, so a refused call leaves the old
    // profile in use.
    HResult configure(const WmProfile& p) {
        if (!mux_) return E_FAIL;
        if (graph() && graph()->targetState() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
        for (const Input& in : inputs_)
            if (in.pin && in.pin->connectedTo()) return VFW_E_ALREADY_CONNECTED;
        for (Input& in : inputs_) {
            // The pin goes before the head whose pad it uses. The head must reach NULL before it
            // leaves the bin, since GStreamer does not allow an element to be freed in a higher
            // state.
            if (in.pin) removePin(in.pin.get());
            gst_element_set_state(in.head, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_), in.head);
        }
        inputs_.clear();
        profile_ = p;
        int video = 0, audio = 0;
        inputs_.reserve(p.streams.size());
        for (const WmStream& s : p.streams) {
            Input in;
            in.stream = s;
            in.head = gst_element_factory_make("identity", nullptr);
            if (!in.head || !gst_bin_add(GST_BIN(bin_), in.head)) return E_FAIL;
            char name[32];
            // Picture and sound are counted separately, so the default profile gives "Audio Input
            // 01" and "Video Input 01".
            std::snprintf(name, sizeof name, "%s Input %02d", s.video ? "Video" : "Audio", s.video ? ++video : ++audio);
            std::vector<MediaType> types{s.video ? MediaType(MEDIATYPE_Video, GUID_NULL)
                                                 : MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)};
            in.pin = addInputPin(name, std::move(types), staticPad(in.head, "sink"));
            inputs_.push_back(std::move(in));
        }
        return S_OK;
    }

    // The pointer refers into inputs_ and is valid only until configure rebuilds that list. Null
    // means the pin is not one of the current inputs.
    Input* inputOf(Pin* pin) {
        for (Input& in : inputs_)
            if (in.pin.get() == pin) return &in;
        return nullptr;
    }

    // Creates an element, gives it to the bin and records it in the chain before it is linked, so
    // that dropChain finds it even if a later step fails.
    GstElement* make(Input& in, const char* factory) {
        GstElement* e = gst_element_factory_make(factory, nullptr);
        if (e && !gst_bin_add(GST_BIN(bin_), e)) e = nullptr;
        if (e) in.chain.push_back(e);
        return e;
    }

    // Lays the encoder chain from the input's head to a new muxer pad. On failure it returns false
    // with whatever it has made so far still in place; the caller has to call dropChain.
    bool buildChain(Input& in) {
        const WmStream& s = in.stream;
        GstElement* prev = in.head;
        auto append = [&](GstElement* e) {
            // Accepts null, so a failed make can be passed straight in. prev moves on only after a
            // successful link and therefore always names the chain's last element.
            if (!e || !gst_element_link(prev, e)) return false;
            prev = e;
            return true;
        };
        auto capsfilter = [&](const std::string& text) {
            GstElement* cf = make(in, "capsfilter");
            if (!cf) return cf;
            GstCaps* caps = gst_caps_from_string(text.c_str());
            g_object_set(cf, "caps", caps, nullptr);
            // The capsfilter keeps its own reference to the caps, so the one from parsing is
            // released here.
            gst_caps_unref(caps);
            return cf;
        };
        if (s.video) {
            auto it = in.settings.find("DeinterlaceMode");
            // Deinterlacing is optional: it needs a nonzero setting and an installed element, and
            // is otherwise left out without failing. It comes before scaling, which would blend
            // the lines of the two fields.
            if (it != in.settings.end() && it->second != 0 && hasElement("deinterlace")) {
                if (!append(make(in, "videoconvert")) || !append(make(in, "deinterlace"))) return false;
            }
            // The frame rate is the inverse of the time per picture, reduced by the common
            // divisor: 10000000 / 400000 becomes 25/1, while 666667 has no common divisor and
            // stays 10000000/666667.
            int64_t num = kUnitsPerSecond, den = s.avgTimePerFrame;
            int64_t g = std::gcd(num, den);
            std::string caps = strprintf("video/x-raw,format=I420,width=%d,height=%d,pixel-aspect-ratio=1/1,framerate=%lld/%lld",
                                         s.width, s.height, (long long)(num / g), (long long)(den / g));
            if (!append(make(in, "videoconvert")) || !append(make(in, "videoscale")) || !append(make(in, "videorate")) ||
                !append(capsfilter(caps)))
                return false;
            // WMV1 has its own encoder; the other codes that writable accepts, WMV3 among them, go
            // to avenc_wmv2.
            GstElement* enc = make(in, s.fourcc == fourccOf("WMV1") ? "avenc_wmv1" : "avenc_wmv2");
            if (!enc) return false;
            g_object_set(enc, "bitrate", glong(s.bitrate), nullptr);
            // Converts the spacing from time to pictures: 8 seconds at 25 per second is 80000000 /
            // 400000 = 200, held between 1 and 600. Zero leaves the encoder's own default.
            if (s.maxKeyFrameSpacing > 0)
                g_object_set(enc, "gop-size", gint(std::clamp<int64_t>(s.maxKeyFrameSpacing / s.avgTimePerFrame, 1, 600)), nullptr);
            if (!append(enc)) return false;
            // The picture encoder stamps its output 1000 hours on (its segment says so);
            // the muxer writes stamps as they come, so they become running times like the
            // sound's.
            gst_pad_add_probe(staticPad(enc, "src"),
                              GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              &AsfWriter::toRunningTime, gst_segment_new(), GDestroyNotify(gst_segment_free));
        } else {
            std::string caps = strprintf("audio/x-raw,rate=%u,channels=%u", unsigned(s.samplesPerSec), unsigned(s.channels));
            if (!append(make(in, "audioconvert")) || !append(make(in, "audioresample")) || !append(capsfilter(caps)))
                return false;
            GstElement* enc = make(in, s.formatTag == WAVE_FORMAT_WMAUDIO1 ? "avenc_wmav1" : "avenc_wmav2");
            if (!enc) return false;
            g_object_set(enc, "bitrate", glong(s.bitrate), nullptr);
            if (!append(enc)) return false;
        }
        // The muxer pad is requested last, when the rest of the chain is linked, because the muxer
        // waits for data on every pad it has.
        in.request = gst_element_request_pad_simple(mux_, s.video ? "video_%u" : "audio_%u");
        if (!in.request) return false;
        if (gst_pad_link(staticPad(prev, "src"), in.request) != GST_PAD_LINK_OK) return false;
        // New elements start in NULL. If the bin is already beyond that, they have to be brought
        // to its state or they would refuse data.
        if (GST_STATE(bin_) > GST_STATE_NULL)
            for (GstElement* e : in.chain) gst_element_sync_state_with_parent(e);
        return true;
    }

    // Undoes buildChain at whatever point it stopped, and does nothing for an input without a
    // chain. The head stays, so the pin can be connected again.
    void dropChain(Input& in) {
        if (in.request) {
            // gst_pad_get_peer returns a new reference, which is given back after unlinking.
            if (GstPad* peer = gst_pad_get_peer(in.request)) {
                gst_pad_unlink(peer, in.request);
                gst_object_unref(peer);
            }
            // Releasing removes the pad from the muxer, so it no longer waits for this input; the
            // separate reference held since the request is dropped after that.
            gst_element_release_request_pad(mux_, in.request);
            gst_object_unref(in.request);
            in.request = nullptr;
        }
        for (GstElement* e : in.chain) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_), e);
        }
        in.chain.clear();
    }

    // Rewrites the encoder's stamps as running times. data is a segment that belongs to the probe
    // and is freed with it; it remembers the latest segment event, against which the following
    // buffers are converted.
    static GstPadProbeReturn toRunningTime(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* segment = static_cast<GstSegment*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
            // A new segment has no time format, so buffers that come before the first time segment
            // pass unchanged.
            if (segment->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
            // Making the buffer writable may yield a copy, so the pointer is put back into the
            // probe info below. With a segment starting at 1000 hours and no base, a stamp of 1000
            // hours and 2 seconds becomes 2 seconds.
            GstBuffer* b = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            if (GST_BUFFER_PTS_IS_VALID(b))
                GST_BUFFER_PTS(b) = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(b));
            if (GST_BUFFER_DTS_IS_VALID(b))
                GST_BUFFER_DTS(b) = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_DTS(b));
            GST_PAD_PROBE_INFO_DATA(info) = b;
            return GST_PAD_PROBE_OK;
        }
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(e) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        // The original segment is saved before the event is replaced, as its start is needed to
        // convert the buffers. Downstream gets a plain segment because the stamps are already
        // running times and must not be shifted twice.
        gst_event_copy_segment(e, segment);
        if (segment->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
        replaceWithPlainSegment(info);
        return GST_PAD_PROBE_OK;
    }

    GstElement* mux_ = nullptr;
    GstElement* sink_ = nullptr;
    std::vector<Input> inputs_;
    WmProfile profile_;
    bool index_ = true;
    std::string path_;
    MediaType mt_;
    // Declared last, so it is destroyed first, while the other members still exist.
    StreamFinisher finisher_;
};

} // namespace

// Registers the filter only if all the listed elements are installed. The version 1 encoders and
// the deinterlacer are not required, since only some profiles or settings use them.
void appendAsfWriterFilters(std::vector<FilterRegistration>& out) {
    for (const char* e : {"asfmux", "filesink", "identity", "avenc_wmv2", "avenc_wmav2", "videoconvert", "videoscale",
                          "videorate", "audioconvert", "audioresample", "capsfilter"})
        if (!hasElement(e)) return;
    FilterRegistration r;
    r.clsid = CLSID_WMAsfWriter;
    r.friendlyName = "WM ASF Writer";
    // This merit keeps the filter out of automatic graph building, so an application has to add it
    // by choice.
    r.merit = MERIT_DO_NOT_USE;
    r.category = CLSID_LegacyAmFilterCategory;
    r.inputTypes = {MediaType(MEDIATYPE_Video, GUID_NULL), MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)};
    r.create = [] { return Ref<Filter>(makeObject<AsfWriter>()); };
    out.push_back(std::move(r));
}

} // namespace plat
