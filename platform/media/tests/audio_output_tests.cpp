// Sound outputs of the device catalogue as audio renderers: listed by name, bound to a
// renderer on that output, and a virtual output keeping what it played.
#include "media_fixture.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "plat/media/dmo.h"
#include "plat/media/filters.h"

#include <gst/gst.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Runs one export of the tone filter's library and hands back its result; a library or export that
// cannot be found gives E_FAIL. The call has to finish before dlclose, since the export's code
// lives in the library. Tests register first, so that the tone source can be created by name, and
// unregister after their own references to it are gone.
HResult callToneExport(const char* name) {
    void* lib = ::dlopen(TONE_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return E_FAIL;
    auto fn = reinterpret_cast<HResult (*)()>(::dlsym(lib, name));
    HResult hr = fn ? fn() : E_FAIL;
    ::dlclose(lib);
    return hr;
}

// Builds one entry for the device list. A virtual output with a file keeps what it played, so
// output("Zone", {}, wav, true) plays into wav. An entry may also have neither path nor file, as
// Named Default does.
MediaDevice output(std::string name, std::string path = {}, std::string file = {}, bool isVirtual = false) {
    MediaDevice d;
    d.category = DeviceCategory::AudioRenderer;
    d.friendlyName = std::move(name);
    d.path = std::move(path);
    if (isVirtual) d.virtualKind = "null";
    if (!file.empty()) d.virtualOptions.push_back({"file", file});
    return d;
}

// Counts the entries of /proc/self/fd apart from those starting with a dot. The descriptor that
// opendir itself holds is counted too, so results are for comparing with each other. Gives 0 when
// the folder cannot be opened.
int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Stays zero and empty when a file was not usable, which the callers' checks of the rate show.
// Channel c of frame i is samples[i * channels + c].
struct Wave {
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// A recorded WAVE file as its header says; empty when it is not one.
Wave readWave(const std::string& path) {
    // A missing file reads as no bytes and falls out at the size check. The parser expects the
    // plain 44-byte header, with the data chunk at 36 straight after the format; a file with other
    // chunks between them counts as not a wave.
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    Wave w;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return w;
    uint32_t riff, bytes;
    uint16_t format, bits;
    std::memcpy(&riff, &b[4], 4);
    std::memcpy(&format, &b[20], 2);
    std::memcpy(&w.channels, &b[22], 2);
    std::memcpy(&w.rate, &b[24], 4);
    std::memcpy(&bits, &b[34], 2);
    std::memcpy(&bytes, &b[40], 4);
    // Takes 16-bit PCM alone and insists on sizes that agree, so a header whose lengths were not
    // filled in is refused. One second of stereo at 48000 has 192000 data bytes, a riff size of
    // 192036 and at least 192044 bytes of file. A fresh Wave is returned because w already holds
    // channels and rate.
    if (format != 1 || bits != 16 || riff != 36 + bytes || b.size() < 44 + size_t(bytes)) return Wave{};
    w.samples.resize(bytes / 2);
    std::memcpy(w.samples.data(), &b[44], w.samples.size() * 2);
    return w;
}

// Strength of a frequency in the first channel of frames [from, from + count).
double strength(const Wave& w, size_t from, size_t count, double frequency) {
    // The Goertzel algorithm: a recurrence tuned to one frequency, which gives its power without a
    // full Fourier transform. The result grows with count and loudness, so tests compare two
    // frequencies over the same stretch.
    const double k = 2 * std::cos(2 * M_PI * frequency / w.rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && (i + 1) * w.channels <= w.samples.size(); ++i) {
        const double s = w.samples[i * w.channels] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude from the last two states, so a ratio of 1000 between two results means
    // 30 dB.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

class AudioOutputs : public media_test::MediaFixture {
protected:
    void SetUp() override { ASSERT_TRUE(makeFolders(dataFolder())); }
    // Keeps the order of the enumeration, which the tests rely on when they index the result. The
    // prefix leaves out the default device, whose name starts differently.
    static std::vector<DeviceMoniker> outputs() {
        std::vector<DeviceMoniker> all = enumerateCategory(CLSID_AudioRendererCategory), out;
        for (DeviceMoniker& m : all)
            if (m.friendlyName.starts_with("DirectSound: ")) out.push_back(std::move(m));
        return out;
    }
};

} // namespace

TEST_F(AudioOutputs, ListedByNameAndBoundToTheirOutput) {
    const std::string wav = tmpPath("zone1.wav");
    ASSERT_TRUE(writeDeviceList(deviceListPath(),
                                {output("Zone 1", {}, wav, true), output("Zone 2", {}, {}, true),
                                 output("Card Out", "hw:7,0"), output("Named Default")},
                                false));
    // The default output comes first, then one renderer per output in catalogue order.
    const std::vector<DeviceMoniker> all = enumerateCategory(CLSID_AudioRendererCategory);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].friendlyName, "Default DirectSound Device");
    const std::vector<DeviceMoniker> listed = outputs();
    ASSERT_EQ(listed.size(), 4u);
    const char* names[] = {"DirectSound: Zone 1", "DirectSound: Zone 2", "DirectSound: Card Out",
                           "DirectSound: Named Default"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(listed[i].property("FriendlyName"), names[i]);
        EXPECT_EQ(listed[i].property("CLSID"), CLSID_DSoundRender.toString());
    }
    EXPECT_EQ(listed[2].property("DevicePath"), "hw:7,0");
    // Outputs are renderers only: the graph builder never picks one on its own.
    for (const FilterRegistration& r : FilterMapper::allFilters())
        EXPECT_FALSE(r.friendlyName.starts_with("DirectSound: ")) << r.friendlyName;

    // The look-up ignores case, yet the filter carries the catalogue's spelling, as the first name
    // shows.
    for (const char* name : {"directsound: ZONE 1", "DirectSound: Zone 2", "DirectSound: Named Default"}) {
        SCOPED_TRACE(name);
        Ref<Filter> f;
        ASSERT_EQ(createFilterByName(name, &f, CLSID_AudioRendererCategory), S_OK);
        ASSERT_TRUE(dynamic_cast<AudioRendererFilter*>(f.get()));
        EXPECT_TRUE(f->friendlyName().starts_with("DirectSound: Zone") || f->friendlyName() == "DirectSound: Named Default");
        EXPECT_EQ(f->classId(), CLSID_DSoundRender);
        ASSERT_EQ(f->pins().size(), 1u);
        EXPECT_EQ(f->pins()[0]->direction(), PinDirection::Input);
    }
    Ref<Filter> none;
    // Three ways to miss: a name not in the catalogue, a name without its prefix, and the right
    // name without the renderer category.
    EXPECT_EQ(createFilterByName("DirectSound: Zone 3", &none, CLSID_AudioRendererCategory), VFW_E_NOT_FOUND);
    EXPECT_EQ(createFilterByName("Zone 1", &none, CLSID_AudioRendererCategory), VFW_E_NOT_FOUND);
    EXPECT_EQ(createFilterByName("DirectSound: Zone 1", &none), VFW_E_NOT_FOUND);

    // An output gone from the catalogue no longer binds through a moniker taken before.
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {output("Zone 1", {}, wav, true)}, false));
    // listed[1] is Zone 2, which the new list lacks, and listed[0] is Zone 1, which it keeps.
    // Binding therefore has to consult the catalogue as it is now, not as it was when the moniker
    // was made.
    EXPECT_EQ(listed[1].bindToObject(&none), VFW_E_NOT_FOUND);
    EXPECT_EQ(listed[0].bindToObject(&none), S_OK);
    // Nothing played, nothing recorded.
    EXPECT_FALSE(std::ifstream(wav).good());
}

TEST_F(AudioOutputs, DeviceNamesReachTheSinkAsText) {
    gst_init(nullptr, nullptr);
    GstElementFactory* alsa = gst_element_factory_find("alsasink");
    if (!alsa) GTEST_SKIP() << "no alsasink";
    gst_object_unref(alsa);
    // In GStreamer's pipeline text, ! links to a further element and name= sets a property, so a
    // device name pasted into such a text would change the pipeline. The whole string has to
    // arrive as the value of one property instead. No graph runs here, so the device need not
    // exist.
    const std::string odd = "hw:7,0 ! fakesink name=\"x\" silent=false";
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {output("Odd", odd)}, false));
    Ref<Filter> f;
    ASSERT_EQ(createFilterByName("DirectSound: Odd", &f, CLSID_AudioRendererCategory), S_OK);
    // Returns a new reference, hence the unref at the end. The device string read below is a copy
    // too and goes back through g_free.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(f->element()), "sink");
    ASSERT_TRUE(sink);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(sink), "GstAlsaSink");
    gchar* device = nullptr;
    g_object_get(sink, "device", &device, nullptr);
    EXPECT_STREQ(device, odd.c_str());
    g_free(device);
    gst_object_unref(sink);
}

// Plays the same one-second tone twice through one graph, first at full volume, then silenced. The
// second run must add to the recording and not start it again, so the file holds both parts in
// order.
TEST_F(AudioOutputs, VirtualOutputRecordsWhatItPlays) {
    const std::string wav = tmpPath("zone.wav");
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {output("Zone", {}, wav, true)}, false));
    ASSERT_EQ(callToneExport("DllRegisterServer"), S_OK);
    Ref<Filter> tone, out;
    ASSERT_EQ(createFilterByName("Tone Source (test)", &tone), S_OK);
    ASSERT_EQ(createFilterByName("DirectSound: Zone", &out, CLSID_AudioRendererCategory), S_OK);
    Ref<FilterGraph> graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(tone, ""), S_OK);
    ASSERT_EQ(graph->addFilter(out, ""), S_OK);
    ASSERT_EQ(graph->connect(tone->findPin("Output").get(), out->pins()[0].get()), S_OK);
    graph->setSyncSource(false);

    // A second of the tone as it was played, then a second at silence volume after it.
    for (int32_t volume : {0, -10000}) {
        // Volume is in hundredths of a decibel, as in DirectShow: 0 is full and -10000 is silence.
        ASSERT_EQ(graph->putVolume(volume), S_OK);
        ASSERT_TRUE(succeeded(graph->run()));
        int32_t code = 0;
        ASSERT_EQ(graph->waitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(graph->stop(), S_OK);
    }
    const Wave w = readWave(wav);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 48000u);
    // Two runs of 48000 frames with two channels make 192000 samples.
    ASSERT_EQ(w.samples.size(), 2u * 96000);
    // Frames 0 to 47999 are the first run. Both frequencies fit a whole number of periods into
    // that second, so the 440 Hz tone hardly leaks into the 1000 Hz figure.
    EXPECT_GT(strength(w, 0, 48000, 440), 1000 * strength(w, 0, 48000, 1000));
    // Sample 96000 is the start of frame 48000, where the second run begins; the silence must be
    // exact zeros from there to the end.
    EXPECT_EQ(std::count(w.samples.begin() + 96000, w.samples.end(), 0), 96000);

    graph = nullptr;
    tone = nullptr;
    out = nullptr;
    ASSERT_EQ(callToneExport("DllUnregisterServer"), S_OK);
}

TEST_F(AudioOutputs, UnwritableRecordingStillPlays) {
    // The folder no/such is not there, so the recording cannot be opened, while playback has to
    // reach its normal end.
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {output("Zone", {}, tmpPath("no/such/folder.wav"), true)}, false));
    ASSERT_EQ(callToneExport("DllRegisterServer"), S_OK);
    Ref<Filter> tone, out;
    ASSERT_EQ(createFilterByName("Tone Source (test)", &tone), S_OK);
    ASSERT_EQ(createFilterByName("DirectSound: Zone", &out, CLSID_AudioRendererCategory), S_OK);
    Ref<FilterGraph> graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(tone, ""), S_OK);
    ASSERT_EQ(graph->addFilter(out, ""), S_OK);
    ASSERT_EQ(graph->connect(tone->findPin("Output").get(), out->pins()[0].get()), S_OK);
    graph->setSyncSource(false);
    ASSERT_TRUE(succeeded(graph->run()));
    int32_t code = 0;
    ASSERT_EQ(graph->waitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(graph->stop(), S_OK);
    // The count is in frames: one run of the tone gives 48000 here, where its stereo recording in
    // the test above holds 96000 values.
    EXPECT_EQ(dynamic_cast<RenderStats*>(out.get())->samplesRendered(), 48000u);
    graph = nullptr;
    tone = nullptr;
    out = nullptr;
    ASSERT_EQ(callToneExport("DllUnregisterServer"), S_OK);
}

// Every bus message used to stay referenced after a graph ran, keeping its pipeline (and
// the bus's descriptors) alive for good.
TEST_F(AudioOutputs, GraphsThatPlayedAreFreed) {
    ASSERT_TRUE(writeDeviceList(deviceListPath(), {output("Zone", {}, tmpPath("zone.wav"), true)}, false));
    ASSERT_EQ(callToneExport("DllRegisterServer"), S_OK);
    // Static because the weak-reference callback is a plain function pointer, so its lambda cannot
    // capture a local. The separate reset matters when the test runs again in the same process, as
    // a static keeps its value.
    static int freed;
    freed = 0;
    int descriptors = -1;
    for (int round = 0; round < 3; ++round) {
        {
            Ref<Filter> tone, out;
            ASSERT_EQ(createFilterByName("Tone Source (test)", &tone), S_OK);
            ASSERT_EQ(createFilterByName("DirectSound: Zone", &out, CLSID_AudioRendererCategory), S_OK);
            Ref<FilterGraph> graph = FilterGraph::create();
            ASSERT_EQ(graph->addFilter(tone, ""), S_OK);
            ASSERT_EQ(graph->addFilter(out, ""), S_OK);
            // The filter's element has the graph's pipeline as its parent once addFilter has run,
            // so this must come after it. A weak reference reports the pipeline's end without
            // keeping it alive.
            g_object_weak_ref(G_OBJECT(GST_OBJECT_PARENT(out->element())), [](gpointer, GObject*) { ++freed; }, nullptr);
            ASSERT_EQ(graph->connect(tone->findPin("Output").get(), out->pins()[0].get()), S_OK);
            graph->setSyncSource(false);
            ASSERT_TRUE(succeeded(graph->run()));
            int32_t code = 0;
            EXPECT_EQ(graph->waitForCompletion(30000, &code), S_OK);
            EXPECT_EQ(graph->stop(), S_OK);
        }
        EXPECT_EQ(freed, round + 1);
        // The first round leaves what the media layer keeps for the process.
        if (round == 0) descriptors = openDescriptors();
        // In round 0 this compares the first count with a fresh one; rounds 1 and 2 must end with
        // that same number.
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    ASSERT_EQ(callToneExport("DllUnregisterServer"), S_OK);
}

// Audio files render through the audio file decoder into the default output, which plays
// where the device file's output marked default="1" plays.
TEST_F(AudioOutputs, AudioFilesPlayOnTheMarkedDefaultOutput) {
    const std::string wav = tmpPath("main.wav");
    // Written as text to set the default mark, which output() has no argument for. Zone stands
    // first without the mark, so wrongly taking the first output would show up as a zone.wav.
    ASSERT_TRUE(writeFileAtomic(deviceListPath(),
        "<Devices system=\"0\">\n"
        "  <Device category=\"audio\" name=\"Zone\" virtual=\"null\" file=\"" + tmpPath("zone.wav") + "\" />\n"
        "  <Device category=\"audio\" name=\"Main\" virtual=\"null\" file=\"" + wav + "\" default=\"1\" />\n"
        "</Devices>\n"));
    for (const char* codec : {"pcm_s16le", "libmp3lame"}) {
        SCOPED_TRACE(codec);
        // Made once per run and linked into this test's folder; only played here.
        const bool wave = codec[0] == 'p';
        const std::string file = tmpPath(std::string(codec) + (wave ? ".wav" : ".mp3"));
        const std::string shared = ndx::test::sharedMedia(
            std::string(codec) + (wave ? ".wav" : ".mp3"),
            "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=660:sample_rate=44100 -t 1 -ac 2 -c:a " +
                std::string(codec) + (wave ? " -f wav" : " -f mp3") + " '{out}'");
        ASSERT_FALSE(shared.empty()) << codec;
        ASSERT_TRUE(renameFile(shared, file));
        Ref<FilterGraph> graph = FilterGraph::create();
        // The graph picks the filters itself here, so their names are checked afterwards to see
        // which way the sound goes.
        ASSERT_EQ(graph->renderFile(file), S_OK);
        std::vector<std::string> names;
        for (Ref<Filter>& f : graph->filters()) names.push_back(f->friendlyName());
        EXPECT_NE(std::find(names.begin(), names.end(), "Audio File Decoder"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "Default DirectSound Device"), names.end());
        graph->setSyncSource(false);
        ASSERT_TRUE(succeeded(graph->run()));
        int32_t code = 0;
        ASSERT_EQ(graph->waitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(graph->stop(), S_OK);
        graph = nullptr;
        const Wave w = readWave(wav);
        EXPECT_EQ(w.rate, 44100u);
        // Nine tenths of a second in stereo, 79380 samples, because MP3 coding pads the sound and
        // the decoded length need not match the source.
        ASSERT_GE(w.samples.size(), 2u * 44100 * 9 / 10);
        EXPECT_GT(strength(w, 1000, 20000, 660), 1000 * strength(w, 1000, 20000, 440));
        EXPECT_FALSE(std::ifstream(tmpPath("zone.wav")).good());
    }
}

// The DMO wrapper hosts the Windows Media audio decoder only once set up; it decodes
// compressed sound (six channels of AC-3 from a transport stream's demultiplexer here), and
// its property bag chooses whether the sound keeps its six channels or is folded into stereo.
TEST_F(AudioOutputs, DmoWrapperDecodesSoundInFullOrFolded) {
    const std::string wav = tmpPath("main.wav");
    ASSERT_TRUE(writeFileAtomic(deviceListPath(),
        "<Devices system=\"0\">\n"
        "  <Device category=\"audio\" name=\"Main\" virtual=\"null\" file=\"" + wav + "\" default=\"1\" />\n"
        "</Devices>\n"));
    // Made once per run and linked into this test's folder; only played here.
    const std::string file = tmpPath("six.ts");
    const std::string shared = ndx::test::sharedMedia(
        "six.ts", "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=660:sample_rate=48000 "
                  "-t 1 -ac 6 -c:a ac3 -streamid 0:0x101 -f mpegts '{out}'");
    ASSERT_FALSE(shared.empty());
    ASSERT_TRUE(renameFile(shared, file));
    for (const bool hires : {true, false}) {
        SCOPED_TRACE(hires ? "high resolution" : "folded");
        Ref<FilterGraph> graph = FilterGraph::create();
        Ref<Filter> source, demux, dmo, out;
        ASSERT_EQ(createFilterByName("File Source (Async.)", &source), S_OK);
        ASSERT_EQ(createFilterByName("MPEG-2 Demultiplexer", &demux), S_OK);
        ASSERT_EQ(createFilter(CLSID_DMOWrapperFilter, &dmo), S_OK);
        EXPECT_EQ(dmo->friendlyName(), "DMO Wrapper Filter");
        ASSERT_EQ(createFilterByName("Default DirectSound Device", &out, CLSID_AudioRendererCategory), S_OK);
        auto wrapper = queryInterface<DmoWrapperFilter>(dmo);
        auto bag = queryInterface<PropertyBag>(dmo);
        ASSERT_TRUE(wrapper && bag);
        EXPECT_TRUE(dmo->pins().empty());
        EXPECT_EQ(wrapper->hosted(), GUID_NULL);
        // A class that is not registered must fail without spoiling the wrapper, which is set up
        // with the real decoder straight after.
        const Guid other = *Guid::parse("{5B0E8E9A-2C41-4F7B-9E33-0A1D6C7F4E21}");
        EXPECT_EQ(wrapper->init(other, other), REGDB_E_CLASSNOTREG);
        ASSERT_EQ(wrapper->init(CLSID_WMADecoderDMO, CLSID_WMADecoderDMO), S_OK);
        EXPECT_EQ(wrapper->hosted(), CLSID_WMADecoderDMO);
        ASSERT_TRUE(dmo->findPin("in0") && dmo->findPin("out0"));
        Variant v;
        EXPECT_EQ(bag->read("_HIRESOUTPUT", &v), E_INVALIDARG);
        // Written before the pins are connected; this value is what differs between the two
        // rounds.
        ASSERT_EQ(bag->write("_HIRESOUTPUT", Variant(VariantBool(hires))), S_OK);
        ASSERT_EQ(bag->write("SpeakerConfig", Variant(int32_t(0))), S_OK);
        ASSERT_EQ(bag->read("SpeakerConfig", &v), S_OK);
        EXPECT_EQ(v.toInt32(-1), 0);
        ASSERT_EQ(queryInterface<FileSourceFilter>(source)->load(file, nullptr), S_OK);
        auto dmx = queryInterface<Mpeg2Demultiplexer>(demux);
        ASSERT_TRUE(dmx);
        Ref<Pin> apin;
        // The pin is created by hand with its media type, then fed from packet id 0x101, the one
        // ffmpeg was given with -streamid when it made the file.
        ASSERT_EQ(dmx->createOutputPin(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3), "Audio", &apin), S_OK);
        ASSERT_EQ(dmx->mapStream("Audio", 0x101), S_OK);
        ASSERT_EQ(graph->addFilter(source, "File Reader"), S_OK);
        ASSERT_EQ(graph->addFilter(demux, "Splitter"), S_OK);
        ASSERT_EQ(graph->addFilter(dmo, "Audio Decoder"), S_OK);
        ASSERT_EQ(graph->addFilter(out, "Audio Renderer"), S_OK);
        Ref<Pin> demuxIn;
        for (Ref<Pin>& p : demux->pins())
            if (p->direction() == PinDirection::Input) demuxIn = p;
        // connectDirect puts no filter in between, so the wrapper is the one that has to decode
        // the AC-3.
        ASSERT_EQ(graph->connectDirect(source->findPin("Output").get(), demuxIn.get()), S_OK);
        ASSERT_EQ(graph->connectDirect(apin.get(), dmo->findPin("in0").get()), S_OK);
        ASSERT_EQ(graph->connectDirect(dmo->findPin("out0").get(), out->findPin("Audio Input pin (rendered)").get()), S_OK);
        graph->setSyncSource(false);
        ASSERT_TRUE(succeeded(graph->run()));
        int32_t code = 0;
        ASSERT_EQ(graph->waitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // The channels the wrapper gave (the renderer itself plays stereo).
        GstElement* caps = gst_bin_get_by_name(GST_BIN(dmo->element()), "outcaps");
        ASSERT_TRUE(caps);
        // Has to be read before the stop, since GStreamer pads lose their caps when they are
        // deactivated. channels stays 0 if nothing was negotiated, which fails the comparison.
        // Element, pad and caps are references of our own and are given back.
        GstPad* src = gst_element_get_static_pad(caps, "src");
        GstCaps* now = gst_pad_get_current_caps(src);
        int channels = 0;
        if (now) {
            gst_structure_get_int(gst_caps_get_structure(now, 0), "channels", &channels);
            gst_caps_unref(now);
        }
        gst_object_unref(src);
        gst_object_unref(caps);
        EXPECT_EQ(channels, hires ? 6 : 2);
        ASSERT_EQ(graph->stop(), S_OK);
        graph = nullptr;
        const Wave w = readWave(wav);
        EXPECT_EQ(w.rate, 48000u);
        // Scaled by the recording's own channel count, so stereo needs 86400 samples. AC-3 codes
        // sound in blocks, so the length need not be exactly a second.
        ASSERT_GE(w.samples.size(), size_t(w.channels) * 48000 * 9 / 10);
        EXPECT_GT(strength(w, 1000, 20000, 660), 100 * strength(w, 1000, 20000, 440));
    }
}
