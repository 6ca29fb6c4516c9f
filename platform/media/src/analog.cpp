/*
 * Simulates analogue capture hardware in three forms: a plain card with raw picture, sound and
 * caption pins, a card that encodes to an MPEG-2 program stream, and a DV card. The create
 * functions at the end check the GStreamer elements needed, build one shared card class with the
 * wanted variant and return null when an essential pin could not be made. Crossbar, tuner, audio
 * and proc-amp calls only store settings under one mutex; fillBuffer reads them when it draws the
 * next frame, caption pair or sound block, so a change shows from the next buffer on. Buffers are
 * numbered from the stream start, and the number gives both the time they are due and their
 * content. Format changes go through a small face object per pin, which hands them back to the
 * card to relink or resize its stream.
 */
#include "plat/media/analog.h"
#include "plat/media/proppage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "gst_util.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/media/captions.h"
#include "plat/media/propset.h"
#include "plat/media/source.h"
#include "plat/media/streamconfig.h"

namespace plat {

// The card's constructor picks one of these by variant: both program stream variants share the
// encoder class id, and both DV variants share the DV one.
const Guid CLSID_VirtualAnalogCard = guidOf("8B3E7A51-3C9D-4F0E-A6B2-5D1C7E9F0A24");
const Guid CLSID_VirtualEncoderCard = guidOf("8B3E7A52-3C9D-4F0E-A6B2-5D1C7E9F0A25");
const Guid CLSID_VirtualDvCard = guidOf("8B3E7A53-3C9D-4F0E-A6B2-5D1C7E9F0A26");

// Gives the channel and frequency (Hz) pairs for a country and input, in the order of the file.
// The parsed file is kept in static tables behind their own lock, and the caller gets a copy. The
// card calls this with its own mutex held, so nothing in here may call back into a card.
std::vector<std::pair<int32_t, uint32_t>> analogChannelTable(int32_t country, TunerInput input) {
    static std::mutex lock;
    static std::map<std::string, std::vector<std::pair<int32_t, uint32_t>>> tables;
    static std::string loadedFrom;
    std::lock_guard<std::mutex> g(lock);
    const std::string path = installPath("TV/AnalogChannels.txt");
    // The file is parsed once per install path. The path is noted before the file is opened, so a
    // file that cannot be opened gives empty tables until the path changes.
    if (loadedFrom != path) {
        tables.clear();
        loadedFrom = path;
        std::ifstream in(path);
        std::string line, section;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                // The section name is the text between the brackets: for "[1 cable]" the closing
                // bracket is at 8, so 7 characters from position 1 give "1 cable", the same form
                // as the lookup key built below.
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
            std::istringstream s(line);
            int32_t ch = 0;
            uint32_t f = 0;
            // Lines that do not start with two numbers, and lines ahead of the first section, are
            // dropped.
            if (s >> ch >> f && !section.empty()) tables[section].push_back({ch, f});
        }
    }
    const char* inp = input == TunerInput::Cable ? " cable" : " antenna";
    auto it = tables.find(std::to_string(country) + inp);
    // A country without a section of its own falls back to country 1 with the same input; if that
    // is missing too the result is empty, and putChannel then refuses channels that have no
    // auto-tune entry.
    if (it == tables.end()) it = tables.find(std::string("1") + inp);
    return it == tables.end() ? std::vector<std::pair<int32_t, uint32_t>>{} : it->second;
}

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr RefTime kFrame = 400000;    // 40 ms
constexpr int kRate = 48000;
constexpr int kBlockSamples = 1920;   // 40 ms of audio

// Decides which pins the constructor makes. None gives the raw pins, the program stream variants
// hide picture and sound behind an encoder, and DvOrMpeg also tries to build the MPEG chains
// beside the DV ones.
enum class VirtualEncoder { None, ProgramStream, ProgramStreamAndPreview, Dv, DvOrMpeg };

// Segments a..g of the digits 0-9.
constexpr uint8_t kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// One class plays all the card variants. m_ guards the settings and the buffer counters and is not
// recursive: helpers marked as needing it held must not lock it again, and code holding it must
// not call putChannel, currentFormat, offeredTypes or the put and get templates.
class VirtualAnalogCard final : public SourceFilter,
                                public Crossbar,
                                public AnalogTvTuner,
                                public AnalogVideoDecoder,
                                public TvAudio,
                                public VideoProcAmp,
                                public KsPropertySet,
                                public StreamConfigPins,
                                public SpecifyPropertyPages {
public:
    std::vector<Ref<FilterPropertyPage>> propertyPages() override { return devicePropertyPages(Ref<Filter>(this)); }
    VirtualAnalogCard(std::vector<int32_t> carriers, std::string name, VirtualEncoder encoder,
                      std::vector<int32_t> fmStations = {})
        : SourceFilter(encoder == VirtualEncoder::None ? CLSID_VirtualAnalogCard
                       : encoder == VirtualEncoder::Dv || encoder == VirtualEncoder::DvOrMpeg ? CLSID_VirtualDvCard
                                                       : CLSID_VirtualEncoderCard,
                       std::move(name)),
          carriers_(std::move(carriers)), fmStations_(std::move(fmStations)),
          hasEncoder_(encoder == VirtualEncoder::ProgramStream || encoder == VirtualEncoder::ProgramStreamAndPreview) {
        const MediaType raw = videoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, kFrame);
        // Must be set before offeredTypes is called below, as that list starts with the format in
        // force.
        picture_ = raw;
        if (encoder == VirtualEncoder::None) {
            video_ = addSourcePin("Capture", raw, kWidth * kHeight * 4, 3);
            if (video_) video_->setMediaTypes(offeredTypes());
            // A block is 1920 stereo samples of 16 bits, so 7680 bytes; a caption buffer is a
            // single byte pair.
            audio_ = addSourcePin("Audio", pcmType(kRate, 2), kBlockSamples * 4, 4);
            cc_ = addSourcePin("CC", MediaType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair), 2, 8);
        } else if (encoder == VirtualEncoder::Dv || encoder == VirtualEncoder::DvOrMpeg) {
            addDv(raw, encoder == VirtualEncoder::DvOrMpeg);
        } else {
            addEncoder(raw, encoder == VirtualEncoder::ProgramStreamAndPreview);
        }
        // Starts on the first station, or on channel 2 without any. The result is not checked: a
        // channel unknown to the table leaves channel and frequency at 0, which reads as no
        // signal.
        putChannel(carriers_.empty() ? 2 : carriers_.front());
    }

    // The preview branch joins the picture's tee only while someone takes it.
    void pinConnected(Pin* pin) override {
        // A set previewQueue_ means the branch already exists, so a second call changes nothing.
        // The other pins need no work here.
        if (pin != preview_.get() || previewQueue_) return;
        GstElement* tee = gst_bin_get_by_name(GST_BIN(bin_), "vt");
        if (!tee) return;
        GstElement* q = gst_element_factory_make("queue", nullptr);
        // The bin takes over the queue once it is added. The requested tee pad comes with a
        // reference that is kept in previewRequest_, because pinDisconnected needs the same pad to
        // give it back to the tee.
        GstPad* req = q && gst_bin_add(GST_BIN(bin_), q) ? gst_element_request_pad_simple(tee, "src_%u") : nullptr;
        if (req) {
            GstPad* qs = gst_element_get_static_pad(q, "sink");
            GstPad* qsrc = gst_element_get_static_pad(q, "src");
            gst_pad_link(req, qs);
            setPinTarget(pin, qsrc);
            gst_object_unref(qs);
            gst_object_unref(qsrc);
            // A bin already past NULL does not raise elements added later by itself; without this
            // the queue would stay in NULL and pass no data.
            if (GST_STATE(bin_) > GST_STATE_NULL) gst_element_sync_state_with_parent(q);
            previewQueue_ = q;
            previewRequest_ = req;
        }
        gst_object_unref(tee);
    }
    void pinDisconnected(Pin* pin) override {
        // Undoes pinConnected in reverse. The pin lets go of the queue first, the queue goes to
        // NULL before it leaves the bin because GStreamer elements must be in NULL when they are
        // disposed of, and the tee pad is released before its reference is dropped.
        if (pin != preview_.get() || !previewQueue_) return;
        setPinTarget(pin, nullptr);
        gst_element_set_state(previewQueue_, GST_STATE_NULL);
        if (GstElement* tee = gst_bin_get_by_name(GST_BIN(bin_), "vt")) {
            gst_element_release_request_pad(tee, previewRequest_);
            gst_object_unref(tee);
        }
        gst_object_unref(previewRequest_);
        // The bin held the reference to the queue, so previewQueue_ must not be used after this
        // and is cleared at once.
        gst_bin_remove(GST_BIN(bin_), previewQueue_);
        previewQueue_ = nullptr;
        previewRequest_ = nullptr;
    }
    ~VirtualAnalogCard() override {
        // The flag is set before the waiters are woken, so that a fillBuffer waiting on the clock
        // sees it and gives up, rather than holding up the change to NULL below.
        stopping_ = true;
        wakeClockWaiters();
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        // Drops just the card's own reference to the tee pad; the queue belongs to the bin and
        // goes with it.
        if (previewRequest_) gst_object_unref(previewRequest_);
    }

    // ---- encoder settings: the encoder card keeps each property's block as it was set
    HResult set(const Guid& propSet, uint32_t id, const void*, uint32_t, const void* data, uint32_t size) override {
        // The property is checked before the data, so an unknown id is reported as such even when
        // the pointer is null. A block longer than the property is accepted and its excess
        // ignored; a shorter one is refused and the earlier value stays.
        HResult hr = checkProperty(propSet, id);
        if (failed(hr)) return hr;
        if (!data) return E_POINTER;
        if (size < encoderPropertySize(id)) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        const auto* p = static_cast<const uint8_t*>(data);
        encoderSettings_[id].assign(p, p + encoderPropertySize(id));
        return S_OK;
    }
    HResult get(const Guid& propSet, uint32_t id, const void*, uint32_t, void* data, uint32_t size,
                uint32_t* returned) override {
        HResult hr = checkProperty(propSet, id);
        if (failed(hr)) return hr;
        if (!data) return E_POINTER;
        const uint32_t need = encoderPropertySize(id);
        if (size < need) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        auto it = encoderSettings_.find(id);
        // A property that was never set reads as zeros of its full size.
        if (it == encoderSettings_.end()) std::memset(data, 0, need);
        else std::memcpy(data, it->second.data(), need);
        if (returned) *returned = need;
        return S_OK;
    }
    HResult querySupported(const Guid& propSet, uint32_t id, uint32_t* support) override {
        if (!support) return E_POINTER;
        HResult hr = checkProperty(propSet, id);
        if (succeeded(hr)) *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return hr;
    }
    // Shared gate of set, get and querySupported. Cards without the program stream encoder refuse
    // the whole set; on the encoder card a size of 0 from encoderPropertySize marks an id the set
    // does not have.
    HResult checkProperty(const Guid& propSet, uint32_t id) const {
        if (!hasEncoder_ || propSet != PROPSETID_EncoderSettings) return E_PROP_SET_UNSUPPORTED;
        return encoderPropertySize(id) ? S_OK : E_PROP_ID_UNSUPPORTED;
    }

    // ---- crossbar: inputs 0 tuner, 1 composite, 2 S-Video, 3 tuner audio, 4 line; outputs 0 video, 1 audio
    HResult getPinCounts(int32_t* outputs, int32_t* inputs) override {
        if (!outputs || !inputs) return E_POINTER;
        *outputs = 2;
        *inputs = 5;
        return S_OK;
    }
    HResult getPinInfo(bool isInput, int32_t index, int32_t* related, int32_t* type) override {
        if (!related || !type) return E_POINTER;
        static const int32_t inTypes[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo,
                                          PhysConn_Audio_Tuner, PhysConn_Audio_Line};
        static const int32_t inRelated[] = {3, 4, 4, 0, 1};
        if (isInput) {
            if (index < 0 || index > 4) return E_INVALIDARG;
            *type = inTypes[index];
            *related = inRelated[index];
        } else {
            // The two outputs are each other's partner, hence 1 - index for the related pin.
            if (index < 0 || index > 1) return E_INVALIDARG;
            *type = index == 0 ? PhysConn_Video_VideoDecoder : PhysConn_Audio_AudioDecoder;
            *related = 1 - index;
        }
        return S_OK;
    }
    HResult canRoute(int32_t out, int32_t in) override {
        // Input -1 leaves the output unrouted (silence, for an audio output).
        return (out == 0 && in >= 0 && in <= 2) || (out == 1 && (in == -1 || (in >= 3 && in <= 4))) ? S_OK : S_FALSE;
    }
    HResult route(int32_t out, int32_t in) override {
        // Anything but S_OK must be tested here, since canRoute answers S_FALSE for an impossible
        // route and that is not a failure code. The picture output has no unrouted state; only the
        // sound output takes -1.
        if (canRoute(out, in) != S_OK) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        (out == 0 ? videoIn_ : audioIn_) = in;
        return S_OK;
    }
    HResult isRoutedTo(int32_t out, int32_t* in) override {
        if (!in) return E_POINTER;
        if (out < 0 || out > 1) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        *in = out == 0 ? videoIn_ : audioIn_;
        return S_OK;
    }

    // ---- tuner
    HResult putChannel(int32_t channel) override {
        std::lock_guard<std::mutex> g(m_);
        // In radio mode the channel number is itself a frequency in Hz, and the channel table is
        // not used.
        if (mode_ == AMTUNER_MODE_FM_RADIO) return tuneFm(channel);
        auto table = analogChannelTable(country_, input_);
        uint32_t f = 0;
        for (auto& [c, hz] : table)
            if (c == channel) f = hz;
        // A non-zero auto-tune entry replaces the table's frequency. Entry 0 belongs to channel 1,
        // so channel 5 reads entry 4; a zero entry means none is stored.
        if (channel > 0 && size_t(channel) <= autoTune_.size() && autoTune_[size_t(channel) - 1])
            f = autoTune_[size_t(channel) - 1];
        // Returns before anything is stored, so an unknown channel leaves the present tuning as it
        // was.
        if (!f) return E_INVALIDARG;
        channel_ = channel;
        frequency_ = f;
        return S_OK;
    }
    HResult putFrequency(int32_t hz) override {
        std::lock_guard<std::mutex> g(m_);
        if (mode_ == AMTUNER_MODE_FM_RADIO) return tuneFm(hz);
        if (hz < kMinTvHz || hz > kMaxTvHz) return E_INVALIDARG;
        // The channel is the one whose table frequency is nearest; off its band, none.
        int32_t nearest = 0;
        // Channel 0 stands for none found, so best counts only once nearest is set.
        int64_t best = 0;
        for (auto& [c, f] : analogChannelTable(country_, input_)) {
            const int64_t d = std::llabs(int64_t(f) - hz);
            // A channel is a candidate up to 4 MHz from its table frequency, and on equal distance
            // the earlier entry stays. This is wider than the 1 MHz that carrying allows: tuned
            // 2.5 MHz off, the card names the channel but reports no signal.
            if (d <= kChannelHalfWidthHz && (!nearest || d < best)) {
                nearest = c;
                best = d;
            }
        }
        channel_ = nearest;
        frequency_ = uint32_t(hz);
        return S_OK;
    }
    HResult tunerModes(int32_t* modes) override {
        if (!modes) return E_POINTER;
        *modes = AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO;
        return S_OK;
    }
    HResult putTunerMode(int32_t mode) override {
        if (mode != AMTUNER_MODE_TV && mode != AMTUNER_MODE_FM_RADIO) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        // Choosing the mode already in force keeps the tuning; the lines below would clear it.
        if (mode == mode_) return S_OK;
        mode_ = mode;
        channel_ = 0;
        frequency_ = 0;
        // Radio starts at the bottom of the band. Going back to television leaves channel and
        // frequency at 0 until putChannel or putFrequency is called.
        if (mode == AMTUNER_MODE_FM_RADIO) tuneFm(kFmBandLow);
        return S_OK;
    }
    HResult getTunerMode(int32_t* mode) override { return get(mode, mode_); }
    HResult getChannel(int32_t* c) override { return get(c, channel_); }
    HResult channelMinMax(int32_t* min, int32_t* max) override {
        if (!min || !max) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        if (mode_ == AMTUNER_MODE_FM_RADIO) {
            *min = kFmBandLow;
            *max = kFmBandHigh;
            return S_OK;
        }
        auto table = analogChannelTable(country_, input_);
        // Min and max are the first and last entries, not a search, so the channel file has to
        // list each section in rising order.
        if (table.empty()) return E_FAIL;
        *min = table.front().first;
        *max = table.back().first;
        return S_OK;
    }
    // Stores the country without retuning. The frequency stays, but carrying compares it with the
    // new country's table from then on, so the signal can vanish until the channel is put again.
    // Changing the input type works the same way.
    HResult putCountryCode(int32_t c) override { return put(country_, c); }
    HResult getCountryCode(int32_t* c) override { return get(c, country_); }
    HResult putTuningSpace(int32_t s) override { return put(space_, s); }
    HResult getTuningSpace(int32_t* s) override { return get(s, space_); }
    HResult putInputType(TunerInput t) override {
        std::lock_guard<std::mutex> g(m_);
        input_ = t;
        return S_OK;
    }
    HResult getInputType(TunerInput* t) override {
        if (!t) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *t = input_;
        return S_OK;
    }
    HResult getVideoFrequency(int32_t* hz) override {
        if (!hz) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *hz = int32_t(frequency_);
        return S_OK;
    }
    HResult signalPresent(int32_t* strength) override {
        if (!strength) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *strength = carrying() ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
        return S_OK;
    }
    HResult putTvFormat(int32_t f) override { return put(format_, f); }
    HResult getTvFormat(int32_t* f) override { return get(f, format_); }
    // The decoder's standard is its own setting: the picture is drawn the same way.
    HResult availableTVFormats(int32_t* f) override {
        if (!f) return E_POINTER;
        *f = AnalogVideo_NTSC_M | AnalogVideo_PAL_B | AnalogVideo_PAL_I | AnalogVideo_SECAM_L;
        return S_OK;
    }
    HResult putTVFormat(int32_t f) override { return put(decoderFormat_, f); }
    HResult getTVFormat(int32_t* f) override { return get(f, decoderFormat_); }
    HResult autoTune(int32_t channel, int32_t* found) override {
        if (!found) return E_POINTER;
        {
            std::lock_guard<std::mutex> g(m_);
            // Clears the stored entry first, so that putChannel below tunes to the table's
            // frequency and not to an earlier result.
            if (channel > 0 && size_t(channel) <= autoTune_.size()) autoTune_[size_t(channel) - 1] = 0;
        }
        // putChannel takes m_ itself, which is why the lock above ends with its block and is taken
        // afresh afterwards.
        if (failed(putChannel(channel))) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        *found = carrying() ? 1 : 0;
        // Grows the table with zeros up to this channel: finding channel 5 in an empty table gives
        // five entries, the first four without a stored frequency.
        if (autoTune_.size() < size_t(channel)) autoTune_.resize(size_t(channel), 0);
        // Without a signal the entry is 0, and later putChannel calls go by the channel table
        // again.
        autoTune_[size_t(channel) - 1] = *found ? frequency_ : 0;
        return S_OK;
    }
    HResult getAutoTuneTable(std::vector<uint32_t>* t) override {
        if (!t) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *t = autoTune_;
        return S_OK;
    }
    HResult setAutoTuneTable(const std::vector<uint32_t>& t) override {
        std::lock_guard<std::mutex> g(m_);
        // Entries are not checked and the present tuning stays; they count from the next
        // putChannel.
        autoTune_ = t;
        return S_OK;
    }

    // ---- TV audio
    HResult getAvailableModes(int32_t* m) override {
        if (!m) return E_POINTER;
        *m = TVAUDIO_MODE_MONO | TVAUDIO_MODE_STEREO | TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B;
        return S_OK;
    }
    HResult putTvAudioMode(int32_t m) override {
        // Refuses unknown bits only, so a combination of modes, or 0, is stored as given. Of the
        // stored modes, exactly TVAUDIO_MODE_LANG_B alters the sound, in writeAudio.
        if (m & ~(TVAUDIO_MODE_MONO | TVAUDIO_MODE_STEREO | TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B)) return E_INVALIDARG;
        return put(audioMode_, m);
    }
    HResult getTvAudioMode(int32_t* m) override { return get(m, audioMode_); }

    // ---- proc-amp: -100..100 around 0 for brightness and hue, 0..200 around 100 otherwise
    HResult getRange(ProcAmpProperty p, int32_t* min, int32_t* max, int32_t* step, int32_t* def) override {
        if (!min || !max || !step || !def) return E_POINTER;
        bool centred = p == ProcAmpProperty::Brightness || p == ProcAmpProperty::Hue;
        *min = centred ? -100 : 0;
        *max = centred ? 100 : 200;
        *step = 1;
        *def = centred ? 0 : 100;
        return S_OK;
    }
    HResult set(ProcAmpProperty p, int32_t v) override {
        int32_t mn, mx, st, df;
        // getRange supplies the limits; values outside are refused, not clamped.
        if (getRange(p, &mn, &mx, &st, &df) != S_OK || v < mn || v > mx) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        // The mask keeps the index inside the four entries of procAmp_. drawFrame uses entries 0
        // and 1; the others are kept and read back without changing the picture.
        procAmp_[int(p) & 3] = v;
        return S_OK;
    }
    HResult get(ProcAmpProperty p, int32_t* v) override { return get(v, procAmp_[int(p) & 3]); }

    // ---- the picture's format: YUY2 or 32-bit RGB from 160 x 120 to 720 x 576 in steps of 8
    Ref<StreamConfig> streamConfig(const Pin* pin) override;
    static constexpr int32_t kCapabilities = 2;
    static const Guid& capabilitySubType(int32_t i) { return i == 0 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB32; }
    // One size range serves both sub-types. The two frame intervals are equal because the card
    // runs at a fixed 25 frames a second.
    static VideoStreamCaps capability() {
        VideoStreamCaps c;
        c.formatType = FORMAT_VideoInfo;
        c.minOutputWidth = 160;
        c.minOutputHeight = 120;
        c.maxOutputWidth = 720;
        c.maxOutputHeight = 576;
        c.outputGranularityX = c.outputGranularityY = 8;
        c.minFrameInterval = c.maxFrameInterval = kFrame;
        return c;
    }
    MediaType currentFormat() {
        std::lock_guard<std::mutex> g(m_);
        return picture_;
    }
    // Checks the request against both capabilities, then lets reconnectWithFormat carry out the
    // change. Only sub-type and size are taken from the request.
    HResult changeFormat(const MediaType& requested) {
        bool covered = false;
        for (int32_t i = 0; i < kCapabilities; ++i) covered = covered || capabilityCovers(capability(), capabilitySubType(i), requested);
        if (!covered || !video_) return VFW_E_INVALIDMEDIATYPE;
        // The card paces frames itself: the type carries its frame time and sample size.
        MediaType mt = videoType(requested.subType, requested.width(), requested.height(), kFrame);
        return reconnectWithFormat(video_.get(), mt, currentFormat(), [this](const MediaType& t) {
            // The stream's buffer size follows the format: 720 x 576 takes 1,658,880 bytes in
            // RGB32 and 829,440 in YUY2. If the stream refuses, picture_ stays as it was.
            if (!setStreamType(video_.get(), t, frameBytes(t))) return false;
            {
                std::lock_guard<std::mutex> g(m_);
                picture_ = t;
            }
            // Comes after the inner block because offeredTypes locks m_ again, and after picture_
            // is set because the new format has to head the list.
            video_->setMediaTypes(offeredTypes());
            return true;
        });
    }

    // ---- the DV card's formats: DV or MPEG-2 video (720 x 576 down to 352 x 240 in steps of
    // 8) on "DV Video", PCM or MPEG audio on "Audio"
    static VideoStreamCaps dvCapability(int32_t i) {
        VideoStreamCaps c;
        c.formatType = i == 0 ? FORMAT_VideoInfo : FORMAT_MPEG2Video;
        c.minOutputWidth = i == 0 ? 720 : 352;
        c.minOutputHeight = i == 0 ? 576 : 240;
        c.maxOutputWidth = 720;
        c.maxOutputHeight = 576;
        c.outputGranularityX = c.outputGranularityY = 8;
        c.minFrameInterval = c.maxFrameInterval = kFrame;
        return c;
    }
    static const Guid& dvSubType(int32_t i) { return i == 0 ? MEDIASUBTYPE_dvsd : MEDIASUBTYPE_MPEG2_VIDEO; }
    int32_t dvCapabilities() const { return dvMpeg_ ? 2 : 1; }
    MediaType dvFormat(bool sound) {
        std::lock_guard<std::mutex> g(m_);
        return sound ? dvSound_ : dvPicture_;
    }
    // Works out the full type for the DV card's picture or sound pin, then reconnects the pin with
    // it. Requests that cannot be met return before any link is touched.
    HResult changeDvFormat(bool sound, const MediaType& requested) {
        Pin* pin = sound ? dvAudioOut_.get() : dvOut_.get();
        if (!pin) return VFW_E_INVALIDMEDIATYPE;
        MediaType mt;
        if (sound) {
            // The format block's tag decides (a caller may change only the tag of a PCM block).
            const auto& f = requested.format;
            // The tag is the first 16-bit little-endian value of the block: bytes 01 00 give 1,
            // which is PCM. A block under two bytes gives -1, which matches neither tag and is
            // refused below.
            const int tag = f.size() >= 2 ? f[0] | f[1] << 8 : -1;
            if (requested.majorType != MEDIATYPE_Audio || requested.formatType != FORMAT_WaveFormatEx)
                return VFW_E_INVALIDMEDIATYPE;
            if (tag == WAVE_FORMAT_MPEG && dvMpeg_) {
                // What the card's encoder makes: layer II, 224 kbit/s, 48 kHz stereo.
                Mpeg1WaveFormat m;
                m.wfx.channels = 2;
                m.wfx.samplesPerSec = kRate;
                m.wfx.avgBytesPerSec = 224000 / 8;
                m.wfx.blockAlign = 1;
                m.headLayer = 2;
                m.headBitrate = 224000;
                m.headMode = 1;  // stereo
                mt = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
                mt.formatType = FORMAT_WaveFormatEx;
                mt.format = encodeMpeg1WaveFormat(m);
            } else if (tag == WAVE_FORMAT_PCM) {
                // Whatever rate or channel count the PCM request names, the result is 48 kHz
                // stereo, since writeAudio makes nothing else.
                mt = pcmType(kRate, 2);
            } else {
                return VFW_E_INVALIDMEDIATYPE;
            }
        } else {
            bool covered = false;
            for (int32_t i = 0; i < dvCapabilities(); ++i) covered = covered || capabilityCovers(dvCapability(i), dvSubType(i), requested);
            if (!covered) return VFW_E_INVALIDMEDIATYPE;
            // The card paces frames itself: the type carries its frame time.
            if (requested.subType == MEDIASUBTYPE_dvsd) {
                mt = videoType(MEDIASUBTYPE_dvsd, requested.width(), requested.height(), kFrame);
            } else {
                auto info = decodeMpeg2VideoInfo(requested.format);
                if (!info) return VFW_E_INVALIDMEDIATYPE;
                info->hdr.avgTimePerFrame = kFrame;
                // The caller's type is kept whole apart from the frame time in its format block,
                // so its other MPEG-2 fields reach the peer as given.
                mt = requested;
                mt.format = encodeMpeg2VideoInfo(*info);
            }
        }
        const MediaType old = dvFormat(sound);
        return reconnectWithFormat(pin, mt, old, [this, sound, pin](const MediaType& t) {
            // The input is linked to the new chain first, then the pin is pointed at that chain's
            // last element; the format is recorded only when both worked.
            const char* tail = routeDv(sound, t);
            if (!tail || !setPinTarget(pin, padOf(tail, "src").get())) return false;
            {
                std::lock_guard<std::mutex> g(m_);
                (sound ? dvSound_ : dvPicture_) = t;
            }
            // The pin now offers just the chosen type, as the chain behind it can deliver nothing
            // else until routeDv runs again.
            pin->setMediaTypes({t});
            return true;
        });
    }

    void stopping() override {
        stopping_ = true;
        wakeClockWaiters();
    }

protected:
    void onStreamStart(Pin* pin) override {
        // Must be cleared before the first fillBuffer, or its clock wait would give up at once
        // after an earlier stop.
        stopping_ = false;
        std::lock_guard<std::mutex> g(m_);
        if (pin == video_.get()) videoFrames_ = 0;
        else if (pin == cc_.get()) ccFrames_ = 0;
        else audioBlocks_ = 0;
        // All pins share this time base, so the pin started last sets it for the others as well.
        startMs_ = clockMilliseconds();
    }

    HResult fillBuffer(Pin* pin, uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop) override {
        const bool isVideo = pin == video_.get(), isCaption = pin == cc_.get();
        uint64_t k;
        int64_t base;
        {
            // Claims the buffer number and copies the base in a short lock, then lets go of m_ for
            // the wait; holding it would block tuner and crossbar calls for up to a frame time.
            std::lock_guard<std::mutex> g(m_);
            k = isVideo ? videoFrames_++ : isCaption ? ccFrames_++ : audioBlocks_++;
            base = startMs_;
        }
        // Buffer k is due k times 40 ms after the base, so buffer 25 comes one second in. When the
        // stream is stopping the wait fails and S_FALSE ends this call without data. The time
        // stamps come from k and not from the clock, so late delivery does not shift them.
        if (!waitForClock(base + int64_t(k) * (kFrame / 10000), &stopping_)) return S_FALSE;
        *start = RefTime(k) * kFrame;
        *stop = *start + kFrame;
        // Taken again because everything drawn below reads the settings; one buffer therefore
        // never mixes two tunings.
        std::lock_guard<std::mutex> g(m_);
        if (isCaption) {
            if (capacity < 2) return E_FAIL;
            captionPair(data, k);
            *size = 2;
        } else if (isVideo) {
            const size_t bytes = frameBytes(picture_);
            if (capacity < bytes) return E_FAIL;
            if (nativeFormat()) {
                drawFrame(data, k);
            } else {
                // Drawing is always done at 320 x 240 in RGB32, so any other format goes through a
                // scratch picture first.
                scratch_.resize(size_t(kWidth) * kHeight * 4);
                drawFrame(scratch_.data(), k);
                convertFrame(scratch_.data(), data);
            }
            *size = bytes;
        } else {
            if (capacity < size_t(kBlockSamples * 4)) return E_FAIL;
            writeAudio(reinterpret_cast<int16_t*>(data), k);
            *size = size_t(kBlockSamples * 4);
        }
        return S_OK;
    }

private:
    static size_t frameBytes(const MediaType& mt) {
        return size_t(mt.width()) * size_t(mt.height()) * (mt.subType == MEDIASUBTYPE_YUY2 ? 2 : 4);
    }
    // The format in force first, then the other capabilities' defaults.
    std::vector<MediaType> offeredTypes() {
        // currentFormat locks m_, so this must be called without it.
        MediaType current = currentFormat();
        std::vector<MediaType> out{current};
        for (int32_t i = 0; i < kCapabilities; ++i)
            if (capabilitySubType(i) != current.subType) out.push_back(videoType(capabilitySubType(i), kWidth, kHeight, kFrame));
        return out;
    }
    // With m_ held: the picture is drawn as it goes out.
    bool nativeFormat() const {
        return picture_.subType == MEDIASUBTYPE_RGB32 && picture_.width() == kWidth && picture_.height() == kHeight;
    }
    // With m_ held: the drawn 320 x 240 picture scaled to the format's size and coded in it.
    void convertFrame(const uint8_t* src, uint8_t* out) const {
        const int w = picture_.width(), h = picture_.height();
        const bool yuy2 = picture_.subType == MEDIASUBTYPE_YUY2;
        // Picks the nearest source pixel by integer division, which never leaves the picture: at
        // 720 wide, x 719 maps to 719 * 320 / 720 = 319, the last column.
        auto at = [&](int x, int y) { return src + (size_t(y * kHeight / h) * kWidth + size_t(x * kWidth / w)) * 4; };
        for (int y = 0; y < h; ++y) {
            if (!yuy2) {
                for (int x = 0; x < w; ++x) std::memcpy(out + (size_t(y) * w + size_t(x)) * 4, at(x, y), 4);
                continue;
            }
            uint8_t* row = out + size_t(y) * size_t(w) * 2;
            // YUY2 stores two pixels in four bytes as Y, U, Y, V, with colour shared by the pair.
            // The size steps of 8 keep the width even, so no last pixel is left over.
            for (int x = 0; x + 1 < w; x += 2) {
                const uint8_t* p[2] = {at(x, y), at(x + 1, y)};
                int u = 0, v = 0;
                for (int i = 0; i < 2; ++i) {
                    const int b = p[i][0], g = p[i][1], r = p[i][2];
                    // Integer RGB to video-range luma: white gives (220 * 255 + 128) >> 8 = 219,
                    // plus 16 is 235, and black gives 16.
                    row[x * 2 + i * 2] = uint8_t(std::clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, 0, 255));
                    u += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                    v += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
                }
                // u and v hold the sum of both pixels and are halved here; a grey pair adds up to
                // 256 and gives the neutral 128.
                row[x * 2 + 1] = uint8_t(std::clamp(u / 2, 0, 255));
                row[x * 2 + 3] = uint8_t(std::clamp(v / 2, 0, 255));
            }
        }
    }

    // A DV source: the picture becomes PAL DV frames on "DV Video", the sound stays PCM on
    // "Audio". With mpeg, the two pins can be set to MPEG-2 video and MPEG audio instead,
    // as cards of the DV family that encode do (their formats' faces).
    void addDv(const MediaType& raw, bool mpeg) {
        video_ = addInternalSourcePin("Video", raw, kWidth * kHeight * 4, 3, &dvVideoIn_);
        audio_ = addInternalSourcePin("Audio", pcmType(kRate, 2), kBlockSamples * 4, 4, &dvAudioIn_);
        // Returning early leaves the card without its output pins, which createVirtualDvCard takes
        // as failure.
        if (!video_ || !audio_ ||
            !addElements("videoconvert name=dvin ! videoscale ! "
                         "video/x-raw,format=I420,width=720,height=576,pixel-aspect-ratio=16/15 ! "
                         "avenc_dvvideo ! queue name=dvq  queue name=pcmq"))
            return;
        // The MPEG chains are optional. If they cannot be made, dvMpeg_ stays false, and the card
        // offers DV and PCM alone.
        dvMpeg_ = mpeg && addElements("videoconvert name=m2in ! videoscale ! capsfilter name=m2size ! "
                              "mpeg2enc format=3 disable-encode-retries=true sequence-header-every-gop=true "
                              "motion-search-radius=8 reduction-4x4=4 reduction-2x2=4 ! mpegvideoparse ! queue name=m2q  "
                              "audioconvert name=mpain ! audioresample ! avenc_mp2 bitrate=224000 ! mpegaudioparse ! "
                              "queue name=mpaq");
        dvPicture_ = videoType(MEDIASUBTYPE_dvsd, 720, 576, kFrame);
        dvSound_ = pcmType(kRate, 2);
        // Both links are tried before either output pin is added, so the card ends up with the two
        // outputs or with neither.
        const char* picture = routeDv(false, dvPicture_);
        const char* sound = routeDv(true, dvSound_);
        if (!picture || !sound) return;
        dvOut_ = addOutputPin("DV Video", {dvPicture_}, padOf(picture, "src").get());
        dvAudioOut_ = addOutputPin("Audio", {dvSound_}, padOf(sound, "src").get());
    }
    GstRef<GstPad> padOf(const char* element, const char* pad) const {
        GstElement* e = byName(element);
        return GstRef<GstPad>(e ? gst_element_get_static_pad(e, pad) : nullptr);
    }
    // Feeds the picture (or the sound) into the chain of its format, with the graph stopped;
    // the name of the chain's last element, null when it cannot.
    const char* routeDv(bool sound, const MediaType& mt) {
        // Moves the card's internal source pad to the head of the wanted chain. For MPEG sound it
        // is unlinked from pcmq and linked to mpain, and the caller gets "mpaq" to point its pin
        // at.
        GstPad* in = sound ? dvAudioIn_ : dvVideoIn_;
        // Any sub-type other than PCM or DV counts as MPEG here; the callers have already limited
        // the types to these.
        const bool mpeg = sound ? mt.subType != MEDIASUBTYPE_PCM : mt.subType != MEDIASUBTYPE_dvsd;
        if (mpeg && !dvMpeg_) return nullptr;
        const char* head = sound ? (mpeg ? "mpain" : "pcmq") : (mpeg ? "m2in" : "dvin");
        const char* tail = sound ? (mpeg ? "mpaq" : "pcmq") : (mpeg ? "m2q" : "dvq");
        if (mpeg && !sound) {
            GstCaps* size = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                                int(mt.width()), "height", G_TYPE_INT, int(mt.height()), nullptr);
            // The size filter is set before linking, so that the scaler produces the requested
            // size from the first frame. The element keeps its own reference to the caps, hence
            // the unref.
            g_object_set(byName("m2size"), "caps", size, nullptr);
            gst_caps_unref(size);
        }
        GstRef<GstPad> sink(padOf(head, "sink"));
        if (!in || !sink.get()) return nullptr;
        // A GStreamer pad has one peer at a time, so the chain used so far must be unlinked first.
        // On the first call there is none.
        if (GstPad* peer = gst_pad_get_peer(in)) {
            gst_pad_unlink(in, peer);
            gst_object_unref(peer);
        }
        return gst_pad_link(in, sink.get()) == GST_PAD_LINK_OK ? tail : nullptr;
    }

    // The card's own encoder: picture and sound become one MPEG-2 program stream on
    // "Capture"; with preview the raw picture is also offered on "Preview".
    void addEncoder(const MediaType& raw, bool preview) {
        GstPad* vpad = nullptr;
        GstPad* apad = nullptr;
        // These two pins stay inside the card: their pads come back in vpad and apad and are
        // linked to the encoder chain below.
        video_ = addInternalSourcePin("Video", raw, kWidth * kHeight * 4, 3, &vpad);
        audio_ = addInternalSourcePin("Audio", pcmType(kRate, 2), kBlockSamples * 4, 4, &apad);
        if (!video_ || !audio_ ||
            !addElements("tee name=vt allow-not-linked=true ! queue ! videoconvert ! video/x-raw,format=I420 ! "
                         "mpeg2enc format=3 disable-encode-retries=true sequence-header-every-gop=true motion-search-radius=8 "
                         "reduction-4x4=4 reduction-2x2=4 ! "
                         "mpegvideoparse ! mpegpsmux name=mux  "
                         "audioconvert name=ain ! audioresample ! avenc_mp2 bitrate=224000 ! mpegaudioparse ! mux."))
            return;
        GstElement* vt = gst_bin_get_by_name(GST_BIN(bin_), "vt");
        GstElement* ain = gst_bin_get_by_name(GST_BIN(bin_), "ain");
        GstElement* mux = gst_bin_get_by_name(GST_BIN(bin_), "mux");
        if (vt && ain && mux) {
            GstPad* vs = gst_element_get_static_pad(vt, "sink");
            GstPad* as = gst_element_get_static_pad(ain, "sink");
            GstPad* ms = gst_element_get_static_pad(mux, "src");
            // "Capture" is added only when picture and sound are both linked.
            // createVirtualEncoderCard looks for that pin to tell whether the encoder was built.
            if (gst_pad_link(vpad, vs) == GST_PAD_LINK_OK && gst_pad_link(apad, as) == GST_PAD_LINK_OK)
                addOutputPin("Capture", {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM)}, ms);
            gst_object_unref(vs);
            gst_object_unref(as);
            gst_object_unref(ms);
            // Made without a target; pinConnected gives it one when a peer arrives.
            if (preview) preview_ = addOutputPin("Preview", {raw}, nullptr);
        }
        for (GstElement* e : {vt, ain, mux})
            if (e) gst_object_unref(e);
    }

    // Sets or reads one field under m_. Both templates lock for themselves, so they cannot be used
    // from code that already holds the mutex.
    template <class T>
    HResult put(T& field, T v) {
        std::lock_guard<std::mutex> g(m_);
        field = v;
        return S_OK;
    }
    template <class T>
    HResult get(T* out, const T& field) {
        if (!out) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *out = field;
        return S_OK;
    }

    // With m_ held: an FM frequency, its "channel" the frequency itself.
    HResult tuneFm(int32_t hz) {
        // A frequency outside the FM band is refused and the old one stays.
        if (hz < kFmBandLow || hz > kFmBandHigh) return E_INVALIDARG;
        channel_ = hz;
        frequency_ = uint32_t(hz);
        return S_OK;
    }

    // With m_ held: the tuned channel carries a station.
    bool carrying() const {
        // A station is heard up to 50 kHz either side: one at 98,000,000 Hz is still received at
        // 98,050,000.
        if (mode_ == AMTUNER_MODE_FM_RADIO)
            return std::any_of(fmStations_.begin(), fmStations_.end(),
                               [this](int32_t f) { return std::llabs(int64_t(f) - int64_t(frequency_)) <= kFmCaptureHz; });
        // Television needs two things: the channel is one of the card's carriers, and the tuned
        // frequency is within 1 MHz of that channel's table entry.
        if (std::find(carriers_.begin(), carriers_.end(), channel_) == carriers_.end()) return false;
        // The frequencies are unsigned, so the smaller is taken from the larger; a plain
        // difference would wrap round when tuned above the channel.
        for (auto& [c, hz] : analogChannelTable(country_, input_))
            if (c == channel_) return (hz > frequency_ ? hz - frequency_ : frequency_ - hz) <= 1000000;
        return false;
    }

    // The rectangle's first row is drawn pixel by pixel, the others copied from it.
    void fill(uint8_t* px, int x0, int y0, int w, int h, uint32_t bgr) const {
        // Clips the rectangle to the picture, so callers may pass one that lies partly or wholly
        // outside; nothing is written when no part is left.
        const int left = std::max(0, x0), right = std::min(kWidth, x0 + w);
        const int top = std::max(0, y0), bottom = std::min(kHeight, y0 + h);
        if (left >= right || top >= bottom) return;
        const size_t rowBytes = size_t(right - left) * 4;
        uint8_t* first = px + (size_t(top) * kWidth + size_t(left)) * 4;
        for (int x = left; x < right; ++x) {
            uint8_t* p = first + size_t(x - left) * 4;
            // The lowest byte of the value goes to blue, so a constant reads as red, green, blue:
            // 0xFF0000 is red.
            p[0] = uint8_t(bgr);
            p[1] = uint8_t(bgr >> 8);
            p[2] = uint8_t(bgr >> 16);
            p[3] = 0xFF;
        }
        for (int y = top + 1; y < bottom; ++y) std::memcpy(first + size_t(y - top) * kWidth * 4, first, rowBytes);
    }

    // Draws a seven-segment digit 40 wide and 80 high with strokes of 8. Digit 1 is 0x06, which
    // lights b and c, the two right-hand uprights.
    void digit(uint8_t* px, int x, int y, int d) const {
        const int w = 40, h = 80, t = 8;
        const uint8_t s = kDigits[d % 10];
        const uint32_t white = 0xFFFFFF;
        if (s & 0x01) fill(px, x, y, w, t, white);                  // a
        if (s & 0x02) fill(px, x + w - t, y, t, h / 2, white);      // b
        if (s & 0x04) fill(px, x + w - t, y + h / 2, t, h / 2, white);  // c
        if (s & 0x08) fill(px, x, y + h - t, w, t, white);          // d
        if (s & 0x10) fill(px, x, y + h / 2, t, h / 2, white);      // e
        if (s & 0x20) fill(px, x, y, t, h / 2, white);              // f
        if (s & 0x40) fill(px, x, y + h / 2 - t / 2, w, t, white);  // g
    }

    // Draws frame k in RGB32 at 320 x 240. The caller holds m_, and the result depends only on k
    // and the settings, so the same frame under the same settings comes out alike each time.
    void drawFrame(uint8_t* px, uint64_t k) const {
        if (videoIn_ == 1) {  // composite: colour bars
            static const uint32_t bars[8] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
            for (int i = 0; i < 8; ++i) fill(px, i * kWidth / 8, 0, kWidth / 8, kHeight, bars[i]);
        } else if (videoIn_ == 2) {  // S-Video: checkerboard
            for (int y = 0; y < kHeight; y += 20)
                for (int x = 0; x < kWidth; x += 20) fill(px, x, y, 20, 20, ((x + y) / 20) % 2 ? 0xC0C0C0 : 0x202020);
        } else if (carrying()) {
            // A colour of the channel's own and its number.
            uint32_t hue = uint32_t(channel_) * 2654435761u;
            // The mask limits each colour component to 127, so the white digits stand out on any
            // channel.
            fill(px, 0, 0, kWidth, kHeight, (hue >> 8) & 0x7F7F7F);
            std::string n = std::to_string(channel_);
            // Each digit takes 56 pixels, 40 plus a gap of 16, so "12" starts at (320 - 112) / 2 =
            // 104. An eight-digit radio frequency starts at -64, and fill cuts off what lies
            // outside.
            int x = (kWidth - int(n.size()) * 56) / 2;
            for (char c : n) {
                digit(px, x, (kHeight - 80) / 2, c - '0');
                x += 56;
            }
        } else {  // snow
            // Each pixel written as one word (grey B, G, R and an opaque X byte).
            static_assert(std::endian::native == std::endian::little);
            // The seed changes with the frame, so the snow moves. The added 1 keeps frame 0 from
            // starting at zero, from which the shifts below would give nothing but zeros.
            uint32_t r = uint32_t(k * 2654435761u + 1);
            uint32_t* words = reinterpret_cast<uint32_t*>(px);
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
                r ^= r << 13;
                r ^= r >> 17;
                r ^= r << 5;
                words[i] = 0xFF000000u | (r & 0xFFu) * 0x010101u;
            }
        }
        // Proc-amp: brightness and contrast on every component.
        const int b = procAmp_[0], c = procAmp_[1];
        // Skipped at the default values, where the sum would leave each byte as it is.
        if (b != 0 || c != 100)
            for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i) {
                if (i % 4 == 3) continue;
                // Contrast stretches around mid-grey 128 and brightness is a percentage of 128: a
                // value of 160 at contrast 200 gives 32 * 2 + 128 = 192, and 128 at brightness 50
                // gives 192 as well. The clamp catches what runs over.
                int v = (int(px[i]) - 128) * c / 100 + 128 + b * 128 / 100;
                px[i] = uint8_t(std::clamp(v, 0, 255));
            }
    }

    // Caption data of frame k: a station on the tuner input sends the pop-on caption
    // "CH <n>" every two seconds; otherwise only padding.
    void captionPair(uint8_t* out, uint64_t k) const {
        std::vector<std::pair<uint8_t, uint8_t>> seq;
        if (videoIn_ == 0 && carrying()) {
            // Control codes go out twice in a row, as line-21 captions do, so that one lost pair
            // does no harm; text pairs are sent once.
            auto twice = [&](uint8_t a, uint8_t b) { seq.push_back({a, b}); seq.push_back({a, b}); };
            twice(0x14, 0x20);  // resume caption loading
            twice(0x14, 0x2E);  // erase what was loaded
            twice(0x14, 0x70);  // row 15, column 0
            std::string text = "CH " + std::to_string(channel_);
            // Text travels two characters at a time, so an odd length gets a space: "CH 12"
            // becomes three pairs.
            if (text.size() % 2) text += ' ';
            for (size_t i = 0; i < text.size(); i += 2) seq.push_back({uint8_t(text[i]), uint8_t(text[i + 1])});
            twice(0x14, 0x2F);  // end of caption: show it
        }
        // A cycle is 50 frames of 40 ms. With "CH 12" the first 11 carry the caption, 8 control
        // pairs and 3 of text, and the other 39 are padding.
        size_t i = size_t(k % 50);
        auto [a, b] = i < seq.size() ? seq[i] : std::pair<uint8_t, uint8_t>{0, 0};
        out[0] = Cea608Decoder::withParity(a);
        out[1] = Cea608Decoder::withParity(b);
    }

    void writeAudio(int16_t* out, uint64_t k) const {
        double freq = 0;
        // The line input gives 1000 Hz. The tuner's sound is 100 Hz times the channel number, 500
        // Hz on channel 5, and is heard only while the picture also comes from the tuner. Any
        // other state is silence.
        if (audioIn_ == 4) freq = 1000;
        else if (audioIn_ == 3 && videoIn_ == 0 && carrying()) freq = 100.0 * channel_;
        for (int i = 0; i < kBlockSamples; ++i) {
            // Time counts from the start of the stream and not of the block, so the wave runs on
            // without a break: block 1 begins at sample 1920, or 0.04 s.
            double t = double(k * kBlockSamples + uint64_t(i)) / kRate;
            int16_t v = freq > 0 ? int16_t(12000 * std::sin(2 * M_PI * freq * t)) : 0;
            out[2 * i] = v;
            // The second language leaves the right channel silent, which makes the chosen mode
            // detectable in the output.
            out[2 * i + 1] = audioMode_ == TVAUDIO_MODE_LANG_B ? int16_t(0) : v;
        }
    }

    static constexpr int32_t kMinTvHz = 44000000, kMaxTvHz = 958000000;
    static constexpr int64_t kChannelHalfWidthHz = 4000000;
    static constexpr int64_t kFmCaptureHz = 50000;
    // Channel numbers that carry a station; fmStations_ holds frequencies in Hz instead.
    std::vector<int32_t> carriers_;
    std::vector<int32_t> fmStations_;
    int32_t mode_ = AMTUNER_MODE_TV;
    bool hasEncoder_ = false;
    std::map<uint32_t, std::vector<uint8_t>> encoderSettings_;
    // On the encoder and DV cards video_ and audio_ are the internal sources that feed the chains,
    // and cc_ stays null.
    Ref<Pin> video_, audio_, cc_;
    std::mutex m_;
    MediaType picture_;            // the picture's format
    std::vector<uint8_t> scratch_;  // the picture as drawn, before scaling
    Ref<StreamConfig> config_;
    // The DV card's outputs and their formats.
    GstPad* dvVideoIn_ = nullptr;
    GstPad* dvAudioIn_ = nullptr;
    bool dvMpeg_ = false;  // the MPEG chains could be made
    Ref<Pin> dvOut_, dvAudioOut_;
    MediaType dvPicture_, dvSound_;
    Ref<StreamConfig> dvConfig_, dvSoundConfig_;
    // In television mode a channel number, 0 when the frequency belongs to none; in radio mode the
    // frequency in Hz, equal to frequency_.
    int32_t channel_ = 0;
    uint32_t frequency_ = 0;
    int32_t country_ = 1;
    int32_t space_ = 0;
    int32_t format_ = AnalogVideo_NTSC_M;
    int32_t decoderFormat_ = AnalogVideo_NTSC_M;
    TunerInput input_ = TunerInput::Cable;
    // Crossbar inputs as numbered in getPinInfo, starting with the tuner's picture and sound;
    // audioIn_ may be -1 for silence.
    int32_t videoIn_ = 0;
    int32_t audioIn_ = 3;
    int32_t audioMode_ = TVAUDIO_MODE_STEREO;
    // Indexed by the property's value; the defaults match those getRange reports.
    int32_t procAmp_[4] = {0, 100, 0, 100};
    std::vector<uint32_t> autoTune_;
    // The number of the next buffer of each stream, set back to 0 when its pin starts.
    uint64_t videoFrames_ = 0, audioBlocks_ = 0, ccFrames_ = 0;
    int64_t startMs_ = 0;
    // Atomic because the clock wait reads it without m_.
    std::atomic<bool> stopping_{false};
    Ref<Pin> preview_;
    // Set together with previewRequest_ and cleared together: both null means the preview branch
    // is not built.
    GstElement* previewQueue_ = nullptr;
    GstPad* previewRequest_ = nullptr;
};

// A pin's format face over the card: the analogue card's picture, or the DV card's picture
// or sound.
enum class Face { Picture, DvPicture, DvSound };

// Passes each call to the card by face and keeps no format of its own. The card holds a Ref to its
// faces, so the way back is a plain pointer; a Ref there would keep both alive for good. Whoever
// uses a face must therefore keep the card.
class CardStreamConfig final : public StreamConfig {
public:
    CardStreamConfig(VirtualAnalogCard* card, Face face) : card_(card), face_(face) {}
    HResult getNumberOfCapabilities(int32_t* count) override {
        // The sound face lists no capabilities, although setFormat accepts PCM and, with the MPEG
        // chains, MPEG audio.
        if (!count) return E_POINTER;
        *count = face_ == Face::Picture ? VirtualAnalogCard::kCapabilities
                 : face_ == Face::DvPicture ? card_->dvCapabilities()
                                            : 0;
        return S_OK;
    }
    HResult getStreamCaps(int32_t index, MediaType* mt, VideoStreamCaps* caps) override {
        if (!mt || !caps) return E_POINTER;
        if (index < 0) return E_INVALIDARG;
        int32_t count = 0;
        getNumberOfCapabilities(&count);
        // Running past the end is the normal way to finish a listing, so it gives S_FALSE and
        // leaves both outputs untouched.
        if (index >= count) return S_FALSE;
        // The picture's default type is the size the card draws at, 320 x 240, while the DV card's
        // is the largest size of the capability, which is why caps is filled first there.
        if (face_ == Face::Picture) {
            *mt = videoType(VirtualAnalogCard::capabilitySubType(index), 320, 240, kFrame);
            *caps = VirtualAnalogCard::capability();
        } else {
            *caps = VirtualAnalogCard::dvCapability(index);
            *mt = videoType(VirtualAnalogCard::dvSubType(index), caps->maxOutputWidth, caps->maxOutputHeight, kFrame);
        }
        return S_OK;
    }
    HResult getFormat(MediaType* mt) override {
        if (!mt) return E_POINTER;
        *mt = face_ == Face::Picture ? card_->currentFormat() : card_->dvFormat(face_ == Face::DvSound);
        return S_OK;
    }
    HResult setFormat(const MediaType& mt) override {
        return face_ == Face::Picture ? card_->changeFormat(mt) : card_->changeDvFormat(face_ == Face::DvSound, mt);
    }

private:
    VirtualAnalogCard* card_;  // owns this face
    Face face_;
};

// Makes each face on first request and keeps it, so later calls for the same pin return the same
// object.
Ref<StreamConfig> VirtualAnalogCard::streamConfig(const Pin* pin) {
    if (pin && dvOut_ && pin == dvOut_.get()) {
        if (!dvConfig_) dvConfig_ = makeObject<CardStreamConfig>(this, Face::DvPicture);
        return dvConfig_;
    }
    if (pin && dvAudioOut_ && pin == dvAudioOut_.get()) {
        if (!dvSoundConfig_) dvSoundConfig_ = makeObject<CardStreamConfig>(this, Face::DvSound);
        return dvSoundConfig_;
    }
    // On the encoder card video_ feeds the encoder at a fixed format, so no face is given for it.
    if (hasEncoder_ || !pin || pin != video_.get()) return nullptr;
    if (!config_) config_ = makeObject<CardStreamConfig>(this, Face::Picture);
    return config_;
}

} // namespace

Ref<Filter> createVirtualAnalogCard(std::vector<int32_t> carriers, std::string friendlyName,
                                    std::vector<int32_t> fmStations) {
    if (friendlyName.empty()) friendlyName = "Virtual Analogue Card";
    return Ref<Filter>(makeObject<VirtualAnalogCard>(std::move(carriers), std::move(friendlyName), VirtualEncoder::None,
                                                     std::move(fmStations)));
}

Ref<Filter> createVirtualEncoderCard(std::vector<int32_t> carriers, std::string friendlyName, bool preview) {
    // Checked before anything is built: one missing element and the caller gets null instead of a
    // card.
    for (const char* e : {"tee", "queue", "videoconvert", "mpeg2enc", "mpegvideoparse", "mpegpsmux", "audioconvert",
                          "audioresample", "avenc_mp2", "mpegaudioparse"})
        if (!hasElement(e)) return nullptr;
    if (friendlyName.empty()) friendlyName = kVirtualEncoderCardName;
    Ref<Filter> card = makeObject<VirtualAnalogCard>(
        std::move(carriers), std::move(friendlyName),
        preview ? VirtualEncoder::ProgramStreamAndPreview : VirtualEncoder::ProgramStream);
    // The elements may exist and still fail to link, in which case the pin is missing and the card
    // is dropped.
    return card->findPin("Capture") ? card : nullptr;
}

Ref<Filter> createVirtualDvCard(std::vector<int32_t> carriers, std::string friendlyName, bool mpegFormats) {
    // Lists just what the DV chain needs. Missing MPEG elements do not prevent the card even when
    // mpegFormats is set; it then has the DV and PCM formats alone.
    for (const char* e : {"videoconvert", "videoscale", "avenc_dvvideo", "queue"})
        if (!hasElement(e)) return nullptr;
    if (friendlyName.empty()) friendlyName = "Virtual DV Card";
    Ref<Filter> card = makeObject<VirtualAnalogCard>(std::move(carriers), std::move(friendlyName),
                                                     mpegFormats ? VirtualEncoder::DvOrMpeg : VirtualEncoder::Dv);
    return card->findPin("DV Video") && card->findPin("Audio") ? card : nullptr;
}

} // namespace plat
