#pragma once
// The built-in filters' own faces, and the catalogue of filters: registration with merit,
// categories and pin types (built-in filters at first use, filter libraries in HKCR),
// creation by class id or friendly name, and the system device enumerator's monikers.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plat/media/graph.h"

namespace plat {

// ---- merit and categories ----

constexpr uint32_t MERIT_PREFERRED = 0x800000;
constexpr uint32_t MERIT_NORMAL = 0x600000;
constexpr uint32_t MERIT_UNLIKELY = 0x400000;
constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;
constexpr uint32_t MERIT_SW_COMPRESSOR = 0x100000;
constexpr uint32_t MERIT_HW_COMPRESSOR = 0x100050;

extern const Guid CLSID_LegacyAmFilterCategory;
extern const Guid CLSID_AudioRendererCategory;
extern const Guid CLSID_VideoInputDeviceCategory;
extern const Guid CLSID_VideoCompressorCategory;
extern const Guid CLSID_AudioCompressorCategory;
extern const Guid KSCATEGORY_BDA_NETWORK_TUNER;

extern const Guid CLSID_AsyncReader;          // "File Source (Async.)"
extern const Guid CLSID_URLReader;            // "File Source (URL)": http and https
extern const Guid CLSID_InfTee;               // "Infinite Pin Tee Filter"
extern const Guid CLSID_SmartTee;             // "Smart Tee"
extern const Guid CLSID_MPEG2Demultiplexer;   // "MPEG-2 Demultiplexer"
extern const Guid CLSID_CMpegVideoCodec;      // "Microsoft MPEG-2 Video Decoder"
extern const Guid CLSID_CMpegAudioCodec;      // "MPEG Audio Decoder"
extern const Guid CLSID_H264Decoder;          // "Microsoft H.264 Video Decoder"
extern const Guid CLSID_AC3Decoder;           // "AC-3 Audio Decoder"
extern const Guid CLSID_Colour;               // "Color Converter"
extern const Guid CLSID_Deinterlace;          // "Deinterlace Filter"
extern const Guid CLSID_FileWriter;           // "File writer"
extern const Guid CLSID_VideoRenderer;        // "Video Renderer"
extern const Guid CLSID_DSoundRender;         // "Default DirectSound Device"
extern const Guid CLSID_NullAudioRenderer;    // "Null Audio Renderer"

// ---- faces of built-in filters ----

class FileSourceFilter : public virtual Object {
public:
    // Opens the file; the output pin's type is mt or, without one, what the file's first
    // bytes show (transport or program stream, AVI, ASF; a general byte stream otherwise).
    virtual HResult load(std::string_view path, const MediaType* mt) = 0;
    virtual HResult getCurFile(std::string* path, MediaType* mt) = 0;
};

class FileSinkFilter : public virtual Object {
public:
    // Sets the file written; while the graph runs the filter closes the current file on a
    // buffer boundary and goes on in the new one.
    virtual HResult setFileName(std::string_view path, const MediaType* mt) = 0;
    virtual HResult getCurFile(std::string* path, MediaType* mt) = 0;
    // How far the stream written so far has come, as the suite clock's instant (ms) its
    // last sample stands for; -1 while its source has not told (only tuners tell).
    virtual int64_t writtenUntil() const { return -1; }
};

// The demultiplexer's output pins: the caller creates them with a type and maps transport
// stream PIDs (or program stream ids) to them. Unmapped streams are dropped.
class Mpeg2Demultiplexer : public virtual Object {
public:
    virtual HResult createOutputPin(const MediaType& mt, std::string_view name, Ref<Pin>* pin) = 0;
    virtual HResult deleteOutputPin(std::string_view name) = 0;
    // PIDs of transport streams, stream ids (0xE0, 0xC0, 0xBD...) of program streams.
    virtual HResult mapStream(std::string_view pinName, uint32_t id) = 0;
    virtual HResult unmapStream(std::string_view pinName, uint32_t id) = 0;
    // Transport streams: the program whose streams are demultiplexed (-1: the first the
    // PAT lists). Takes effect when the stream next starts.
    virtual HResult selectProgram(int32_t program) { (void)program; return E_NOTIMPL; }
};

// A renderer that keeps what it rendered (video: the last picture; both: counts and the
// running time of the last sample).
class RenderStats : public virtual Object {
public:
    virtual uint64_t samplesRendered() const = 0;  // frames (video) or sample frames (audio)
    virtual RefTime lastSampleTime() const = 0;    // running time of the last sample, -1 none
    virtual RefTime lastStreamTime() const = 0;    // stream time of the last sample, -1 none
    virtual RefTime firstSampleTime() const = 0;   // the same for the first sample since the
    virtual RefTime firstStreamTime() const = 0;   // graph last left the stopped state
};

// A bitmap mixed over the video (the enhanced renderer's mixer bitmap, the overlay
// mixer's colour key): 32-bit B, G, R, A pixels, rows top-down, stretched over dest (in
// parts of the picture, 0..1); pixels equal to the colour key (0x00RRGGBB, black for the
// overlay mixer) stay transparent; the rest is blended with alpha (0..1).
struct MixerBitmap {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    float left = 0, top = 0, right = 1, bottom = 1;
    float alpha = 1;
    bool useColourKey = true;
    uint32_t colourKey = 0;
};

// Mixes the bitmap over a picture of 32-bit B, G, R, X rows, top-down, stride bytes apart, as
// the video renderers mix their mixer bitmap over each frame.
void blendMixerBitmap(uint8_t* frame, int32_t width, int32_t height, size_t stride, const MixerBitmap& bitmap);

class VideoRendererFilter : public Filter, public RenderStats, public BasicVideo {
public:
    using Filter::Filter;
    // Picture controls (videobalance ranges: brightness -1..1, contrast 0..2, hue -1..1,
    // saturation 0..2).
    virtual HResult setPictureControl(std::string_view name, double value) = 0;
    // The mixer bitmap; an empty bitmap removes it. E_INVALIDARG for a bitmap whose pixels
    // do not match its size or an alpha outside 0..1.
    virtual HResult setMixerBitmap(const MixerBitmap& bitmap) = 0;
    // The picture as shown: the current frame with the mixer bitmap over it, 32-bit rows
    // top-down. (The current image of BasicVideo is the frame alone.)
    virtual HResult getShownImage(std::vector<uint8_t>* pixels, int32_t* width, int32_t* height) = 0;
    // Called for every picture rendered (the paused graph's first picture once, when it
    // plays), on the streaming thread, with its running time and the picture as
    // getShownImage gives it: for a watcher that must see each picture, where a look at the
    // picture shown may come after the next one replaced it. An empty function ends it.
    using PictureWatcher = std::function<void(RefTime runningTime, const uint8_t* pixels, int32_t width, int32_t height)>;
    virtual void watchPictures(PictureWatcher watcher) = 0;
};

class AudioRendererFilter : public Filter, public RenderStats, public BasicAudio {
public:
    using Filter::Filter;
};

// ---- the catalogue ----

struct FilterRegistration {
    Guid clsid;
    std::string friendlyName;
    uint32_t merit = MERIT_DO_NOT_USE;
    Guid category;                      // CLSID_LegacyAmFilterCategory unless a device category
    std::vector<MediaType> inputTypes;  // types the input pins take (empty: no input)
    std::vector<MediaType> outputTypes;
    std::function<Ref<Filter>()> create;  // built-in filters; empty for library classes
    std::string devicePath;             // device monikers
};

class FilterMapper {
public:
    // Registers a filter (replacing one of the same class id and category).
    static void registerFilter(FilterRegistration reg);
    static void unregisterFilter(const Guid& clsid);
    // Filters with at least minMerit that take input (when given) and produce output
    // (when given), best merit first; library filters from HKCR included.
    static std::vector<FilterRegistration> enumMatchingFilters(uint32_t minMerit, const MediaType* input,
                                                               const MediaType* output);
    // Every registered filter (built-in, then libraries).
    static std::vector<FilterRegistration> allFilters();
};

// Writes a library filter's catalogue entry in HKCR (CLSID\{category}\Instance\{clsid} with
// FriendlyName, CLSID, Merit and the pin types), as its DllRegisterServer does.
HResult registerLibraryFilter(const FilterRegistration& reg);
HResult unregisterLibraryFilter(const Guid& clsid, const Guid& category);

// Creates a filter of a class: built-in, else the registered library's class. A library
// class must make an object derived from Filter.
HResult createFilter(const Guid& clsid, Ref<Filter>* out);
// The first filter of the category with that friendly name (case does not matter).
HResult createFilterByName(std::string_view friendlyName, Ref<Filter>* out,
                           const Guid& category = CLSID_LegacyAmFilterCategory);

// A moniker of the system device enumerator: its property bag and how to make the filter.
struct DeviceMoniker {
    std::string friendlyName;
    Guid clsid;
    std::string devicePath;
    // The property bag's text properties: "FriendlyName", "CLSID", "DevicePath".
    std::string property(std::string_view name) const;
    HResult bindToObject(Ref<Filter>* out) const;
};
// The monikers of a category, in catalogue order.
std::vector<DeviceMoniker> enumerateCategory(const Guid& category);

} // namespace plat
