#pragma once
// Video4Linux capture cards: the capture filter of a device node and the card's faces
// (crossbar, TV tuner, TV audio, proc-amp) over its ioctls.
//
// Device I/O goes through V4l2Io, one ioctl at a time, so the mapping from what a driver
// answers to what the faces report can run against recorded answers; openV4l2Io opens a
// real node through libv4l2.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/media/analog.h"
#include "plat/media/devicenode.h"
#include "plat/media/filters.h"

struct v4l2_input;
struct v4l2_audio;
struct v4l2_queryctrl;
struct v4l2_tuner;

namespace plat {

class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    // One ioctl: 0, or the errno value of the failure.
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // Waits for a tuner to settle after a frequency change (bounded; never long).
    virtual void settle(int milliseconds) = 0;
};

// Opens a device node through libv4l2; null with *result set when it cannot be used.
std::unique_ptr<V4l2Io> openV4l2Io(const std::string& path, HResult* result);

// ---- mappings from driver answers

// Connector type of a video input (tuner, S-Video by its name, else composite) and of an
// audio input (tuner by its name, else line).
int32_t crossbarVideoConnector(const v4l2_input& input);
int32_t crossbarAudioConnector(const v4l2_audio& audio);

// The crossbar of a card: video inputs first, then audio inputs, each with its connector
// type and related pin; outputs 0 (video decoder) and, with audio inputs, 1 (audio decoder).
struct CrossbarLayout {
    struct InputPin {
        bool audio = false;
        uint32_t deviceIndex = 0;  // the driver's input or audio index
        int32_t connector = 0;
        int32_t related = -1;      // crossbar input index of the related pin
    };
    std::vector<InputPin> inputs;
    int32_t outputs = 1;
};
CrossbarLayout crossbarLayout(const std::vector<v4l2_input>& inputs, const std::vector<v4l2_audio>& audios);

// V4L2 control id of a proc-amp property.
uint32_t procAmpControl(ProcAmpProperty p);

// Analogue video standards (the AnalogVideo_* bits) to V4L2 standard sets and back; 0 for
// none. The standard back is the first bit whose set the driver's set covers wholly.
uint64_t v4l2StandardOf(int32_t analogVideo);
int32_t analogVideoOf(uint64_t v4l2Standard);

// Tuner frequency units: 62.5 kHz, or 62.5 Hz for a tuner with the low-frequency capability.
uint32_t tunerUnitsOfHz(uint32_t hz, bool lowUnits);
uint32_t hzOfTunerUnits(uint32_t units, bool lowUnits);
// Signal of VIDIOC_G_TUNER (0..65535) as the tuner face reports it.
int32_t tunerSignalPresent(uint32_t signal);

// TV audio modes the received sub-channels allow, and a mode as the tuner's audio mode.
int32_t tvAudioModesOf(uint32_t rxsubchans);
int32_t tvAudioModeOf(uint32_t audmode);
uint32_t audmodeOf(int32_t tvAudioMode);  // ~0u for a mode without one

// Capture formats: what ENUM_FMT/ENUM_FRAMESIZES listed, as media types. Raw formats give
// one video type per discrete size (a stepwise range gives its largest and smallest);
// MPEG gives a program stream.
struct V4l2Format {
    uint32_t pixelFormat = 0;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // width, height
};
std::vector<MediaType> mediaTypesOf(const std::vector<V4l2Format>& formats);
// What the device offers (ENUM_FMT for video capture, with each format's sizes).
std::vector<V4l2Format> enumerateFormats(V4l2Io& io);

// Line-21 byte pairs (field 1) out of the sliced VBI records a read gave; records of other
// services or fields are skipped.
std::vector<std::pair<uint8_t, uint8_t>> captionPairsOfSliced(const uint8_t* data, size_t size);

// ---- the card's faces over its ioctls

class V4l2CardControls : public Crossbar, public AnalogTvTuner, public TvAudio, public VideoProcAmp {
public:
    // Reads the inputs, audio inputs and tuner of the card.
    explicit V4l2CardControls(std::unique_ptr<V4l2Io> io);
    ~V4l2CardControls() override;

    const CrossbarLayout& layout() const { return layout_; }
    bool hasTuner() const { return hasTuner_; }
    V4l2Io& io() { return *io_; }

    HResult getPinCounts(int32_t* outputs, int32_t* inputs) override;
    HResult getPinInfo(bool isInput, int32_t index, int32_t* relatedIndex, int32_t* physicalType) override;
    HResult canRoute(int32_t output, int32_t input) override;
    HResult route(int32_t output, int32_t input) override;
    HResult isRoutedTo(int32_t output, int32_t* input) override;

    HResult putChannel(int32_t channel) override;
    HResult getChannel(int32_t* channel) override;
    HResult channelMinMax(int32_t* min, int32_t* max) override;
    HResult putCountryCode(int32_t country) override;
    HResult getCountryCode(int32_t* country) override;
    HResult putTuningSpace(int32_t space) override;
    HResult getTuningSpace(int32_t* space) override;
    HResult putInputType(TunerInput type) override;
    HResult getInputType(TunerInput* type) override;
    HResult getVideoFrequency(int32_t* hz) override;
    HResult signalPresent(int32_t* strength) override;
    HResult putTvFormat(int32_t format) override;
    HResult getTvFormat(int32_t* format) override;
    HResult autoTune(int32_t channel, int32_t* found) override;
    HResult getAutoTuneTable(std::vector<uint32_t>* table) override;
    HResult setAutoTuneTable(const std::vector<uint32_t>& table) override;

    HResult getAvailableModes(int32_t* modes) override;
    HResult putTvAudioMode(int32_t mode) override;
    HResult getTvAudioMode(int32_t* mode) override;

    HResult getRange(ProcAmpProperty p, int32_t* min, int32_t* max, int32_t* step, int32_t* def) override;
    HResult set(ProcAmpProperty p, int32_t value) override;
    HResult get(ProcAmpProperty p, int32_t* value) override;

    // Milliseconds the tuner is given after a frequency change before its signal is read.
    static constexpr int kSettleMs = 60;

private:
    HResult tuneHz(uint32_t hz);
    bool readTuner(v4l2_tuner* t);
    bool query(ProcAmpProperty p, v4l2_queryctrl* q);

    std::mutex m_;
    std::unique_ptr<V4l2Io> io_;
    CrossbarLayout layout_;
    bool hasTuner_ = false;
    bool lowUnits_ = false;
    uint32_t tunerIndex_ = 0;
    int32_t channel_ = 0, country_ = 1, space_ = 0;
    TunerInput input_ = TunerInput::Cable;
    uint32_t frequency_ = 0;
    int32_t audioRoute_ = -1;
    std::vector<uint32_t> autoTune_;
};

// ---- the capture filter

// The pins a card offers, in order: "Capture" (raw picture, or the program stream of an
// MPEG card), "Preview" (a raw card's picture again; an MPEG card's raw node), "CC" when
// the card slices captions, "Video/Muxed" (input: the card's MPEG decoder output node),
// then "Audio Preview" (the card's sound device).
struct V4l2CardNodes {
    std::string capture;        // the node the catalogue lists
    bool mpeg = false;          // capture delivers a program stream
    std::string rawPreview;     // an MPEG card's raw picture node
    std::string slicedVbi;      // node with sliced VBI capture
    std::string decoder;        // MPEG decoder (video output) node
    std::string alsaDevice;     // "hw:N" of the card's sound device
};
std::vector<std::string> v4l2PinNames(const V4l2CardNodes& nodes);

// Capabilities of one node as VIDIOC_QUERYCAP gave them, for grouping a card's nodes.
struct V4l2NodeInfo {
    std::string path;
    std::string busInfo;
    uint32_t caps = 0;          // device caps
    bool mpeg = false;          // a capture node offering an MPEG stream
};
// The nodes of the capture node's card (same bus): the raw, sliced VBI and decoder nodes.
V4l2CardNodes groupCardNodes(const std::string& capture, const std::vector<V4l2NodeInfo>& nodes);

extern const Guid CLSID_V4l2Capture;

// The capture filter of a Video4Linux node (GStreamer's v4l2src; an encoder node is read as
// a byte stream) with the card's faces and, on an MPEG card, its encoder property set. Null
// with *result set when the node cannot be used.
Ref<Filter> createV4l2CaptureFilter(const std::string& path, const std::string& friendlyName, HResult* result);
// The same over an opened card whose nodes are known; the capture pin offers what the
// card's formats give (a program stream on an MPEG card).
Ref<Filter> createV4l2CaptureFilter(std::unique_ptr<V4l2Io> io, const V4l2CardNodes& nodes,
                                    const std::string& friendlyName, HResult* result);

} // namespace plat
