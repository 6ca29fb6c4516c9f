#pragma once
// The graph's control faces as automation objects, so another program can run, pause and
// stop a graph and read its state. Dispatch ids are those of the media control and media
// position automation interfaces (0x60020000 onwards, in interface order).
#include <string>
#include <vector>

#include "plat/com/binding.h"
#include "plat/media/graph.h"

namespace plat {

class MediaControlAuto : public Dispatch {
public:
    virtual HResult Run() = 0;
    virtual HResult Pause() = 0;
    virtual HResult Stop() = 0;
    // State: 0 stopped, 1 paused, 2 running.
    virtual HResult GetState(int32_t msTimeout, int32_t* state) = 0;
    virtual HResult RenderFile(std::string name) = 0;
    virtual HResult StopWhenReady() = 0;
    static const DispatchTable& dispatchTable();
};

class MediaPositionAuto : public Dispatch {
public:
    // Seconds, as the automation face counts.
    virtual HResult get_Duration(double* seconds) = 0;
    virtual HResult put_CurrentPosition(double seconds) = 0;
    virtual HResult get_CurrentPosition(double* seconds) = 0;
    virtual HResult put_Rate(double rate) = 0;
    virtual HResult get_Rate(double* rate) = 0;
    static const DispatchTable& dispatchTable();
};

class MediaEventAuto : public Dispatch {
public:
    virtual HResult GetEvent(int32_t* code, int32_t* param1, int32_t* param2, int32_t msTimeout) = 0;
    virtual HResult WaitForCompletion(int32_t msTimeout, int32_t* code) = 0;
    static const DispatchTable& dispatchTable();
};

// The capture devices' faces for other programs. Dispatch ids count from 1 in the order of
// the device interfaces' methods.
class CrossbarAuto : public Dispatch {
public:
    virtual HResult get_PinCounts(int32_t* outputs, int32_t* inputs) = 0;               // 1
    virtual HResult CanRoute(int32_t output, int32_t input) = 0;                         // 2: S_OK or S_FALSE
    virtual HResult Route(int32_t output, int32_t input) = 0;                            // 3
    virtual HResult get_IsRoutedTo(int32_t output, int32_t* input) = 0;                  // 4
    virtual HResult get_CrossbarPinInfo(bool isInput, int32_t index, int32_t* related,   // 5
                                        int32_t* physicalType) = 0;
    static const DispatchTable& dispatchTable();
};

class TvAudioAuto : public Dispatch {
public:
    virtual HResult GetHardwareSupportedTVAudioModes(int32_t* modes) = 0;  // 1
    virtual HResult GetAvailableTVAudioModes(int32_t* modes) = 0;          // 2
    virtual HResult get_TVAudioMode(int32_t* mode) = 0;                     // 3
    virtual HResult put_TVAudioMode(int32_t mode) = 0;                      // 4
    static const DispatchTable& dispatchTable();
};

class TvTunerAuto : public Dispatch {
public:
    virtual HResult put_Channel(int32_t channel, int32_t videoSubChannel, int32_t audioSubChannel) = 0;  // 1
    virtual HResult get_Channel(int32_t* channel, int32_t* videoSubChannel, int32_t* audioSubChannel) = 0;  // 2
    virtual HResult ChannelMinMax(int32_t* min, int32_t* max) = 0;  // 3
    virtual HResult put_CountryCode(int32_t country) = 0;           // 4
    virtual HResult get_CountryCode(int32_t* country) = 0;          // 5
    virtual HResult put_TuningSpace(int32_t space) = 0;             // 6
    virtual HResult get_TuningSpace(int32_t* space) = 0;            // 7
    virtual HResult SignalPresent(int32_t* strength) = 0;           // 8
    virtual HResult get_TVFormat(int32_t* format) = 0;              // 9
    virtual HResult AutoTune(int32_t channel, int32_t* found) = 0;  // 10
    virtual HResult put_InputType(int32_t index, int32_t type) = 0;  // 11: 0 cable, 1 antenna
    virtual HResult get_InputType(int32_t index, int32_t* type) = 0;  // 12
    virtual HResult get_VideoFrequency(int32_t* hz) = 0;            // 13
    static const DispatchTable& dispatchTable();
};

// Building a graph from another program: filters by friendly name and the graph's name
// for them, pins by their names. Dispatch ids count from 1 in this order.
class GraphBuilderAuto : public Dispatch {
public:
    virtual HResult AddFilterByName(std::string friendlyName, std::string name) = 0;           // 1
    virtual HResult AddSourceFilter(std::string path, std::string name) = 0;                   // 2
    virtual HResult RemoveFilter(std::string name) = 0;                                        // 3
    virtual HResult FindFilterByName(std::string name) = 0;                                    // 4: S_OK or VFW_E_NOT_FOUND
    virtual HResult get_FilterCount(int32_t* count) = 0;                                       // 5
    virtual HResult FilterName(int32_t index, std::string* name) = 0;                          // 6
    virtual HResult Connect(std::string fromFilter, std::string fromPin, std::string toFilter,  // 7: intelligent
                            std::string toPin) = 0;
    virtual HResult Render(std::string filter, std::string pin) = 0;                           // 8
    virtual HResult RenderFile(std::string path) = 0;                                          // 9
    virtual HResult Disconnect(std::string filter, std::string pin) = 0;                       // 10
    static const DispatchTable& dispatchTable();
};

// A video renderer's picture faces for other programs. Dispatch ids count from 1.
class VideoRendererAuto : public Dispatch {
public:
    virtual HResult get_VideoWidth(int32_t* width) = 0;                                         // 1
    virtual HResult get_VideoHeight(int32_t* height) = 0;                                       // 2
    virtual HResult get_AvgTimePerFrame(double* seconds) = 0;                                   // 3
    virtual HResult SetDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;  // 4
    virtual HResult GetDestinationPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) = 0;  // 5
    virtual HResult SetSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;  // 6
    virtual HResult GetSourcePosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) = 0;  // 7
    virtual HResult GetCurrentImage(std::vector<uint8_t>* image) = 0;  // 8: bitmap header and rows
    virtual HResult get_FramesRendered(int32_t* frames) = 0;                                    // 9
    virtual HResult SetPictureControl(std::string name, double value) = 0;                      // 10
    static const DispatchTable& dispatchTable();
};

DispatchRef makeGraphBuilderDispatch(const Ref<FilterGraph>& graph);
// Null when the filter is no video renderer. In this process the object stands for the
// filter: dispatchFace reaches the filter's other faces (its mixer bitmap, say) through it.
DispatchRef makeVideoRendererDispatch(const Ref<Filter>& filter);

// An automation object that stands for a filter, for callers in the same process.
class FilterDispatch {
public:
    virtual Ref<Filter> dispatchedFilter() const = 0;

protected:
    ~FilterDispatch() = default;
};

// The face I of an automation object in this process: the object's own, else that of the
// filter it stands for; null for neither (and always for an object of another process).
template <class I>
Ref<I> dispatchFace(Dispatch* d) {
    if (!d) return nullptr;
    if (auto* own = dynamic_cast<I*>(d)) return Ref<I>(own);
    if (auto* standIn = dynamic_cast<FilterDispatch*>(d)) {
        Ref<Filter> f = standIn->dispatchedFilter();
        return Ref<I>(dynamic_cast<I*>(f.get()));
    }
    return nullptr;
}

// A digital tune request for other programs, as the tuner answered it (read only; -1 where
// the request leaves a value open). Dispatch ids count from 1.
class TuneRequestAuto : public Dispatch {
public:
    virtual HResult get_NetworkType(int32_t* code) = 0;          // 1
    virtual HResult get_Channel(int32_t* major) = 0;             // 2: the ATSC major channel
    virtual HResult get_MinorChannel(int32_t* minor) = 0;        // 3
    virtual HResult get_PhysicalChannel(int32_t* physical) = 0;  // 4
    virtual HResult get_CarrierFrequency(int32_t* kHz) = 0;      // 5: the locator's
    virtual HResult get_ONID(int32_t* onid) = 0;                 // 6
    virtual HResult get_TSID(int32_t* tsid) = 0;                 // 7
    virtual HResult get_SID(int32_t* sid) = 0;                   // 8
    static const DispatchTable& dispatchTable();
};

struct TuneRequest;
DispatchRef makeTuneRequestDispatch(const TuneRequest& request);

// Null when the filter has no such face.
DispatchRef makeCrossbarDispatch(const Ref<Filter>& filter);
DispatchRef makeTvAudioDispatch(const Ref<Filter>& filter);
DispatchRef makeTvTunerDispatch(const Ref<Filter>& filter);

DispatchRef makeMediaControlDispatch(const Ref<FilterGraph>& graph);
DispatchRef makeMediaPositionDispatch(const Ref<FilterGraph>& graph);
DispatchRef makeMediaEventDispatch(const Ref<FilterGraph>& graph);

} // namespace plat
