#pragma once
// Filter graphs: filters with named pins, connected by media types, run as one GStreamer
// pipeline. A filter holds a GStreamer bin (or our own streaming code feeding one); its
// pins are ghost pads of that bin. The graph object offers the control faces the players
// and the TV control use: building, media control, media events, seeking, the basic
// audio and video faces of its renderers and the reference clock. Ask for a face with
// queryInterface<MediaControl>(graph) and so on.
//
// Threads: build and control a graph from one thread. Events arrive from streaming
// threads and are queued; the notify window gets its message posted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/com/object.h"
#include "plat/media/mediatype.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstCaps GstCaps;

namespace plat {

// Results of the media layer (the numbers callers compare with).
constexpr HResult VFW_S_STATE_INTERMEDIATE = hresultOf(0x00040237);
constexpr HResult VFW_E_INVALIDMEDIATYPE = hresultOf(0x80040200);
constexpr HResult VFW_E_ALREADY_CONNECTED = hresultOf(0x80040204);
constexpr HResult VFW_E_NO_ACCEPTABLE_TYPES = hresultOf(0x80040207);
constexpr HResult VFW_E_INVALID_DIRECTION = hresultOf(0x80040208);
constexpr HResult VFW_E_NOT_CONNECTED = hresultOf(0x80040209);
constexpr HResult VFW_E_NOT_FOUND = hresultOf(0x80040216);
constexpr HResult VFW_E_CANNOT_CONNECT = hresultOf(0x80040217);
constexpr HResult VFW_E_CANNOT_RENDER = hresultOf(0x80040218);
constexpr HResult VFW_E_NOT_STOPPED = hresultOf(0x80040224);
constexpr HResult VFW_E_WRONG_STATE = hresultOf(0x80040227);
constexpr HResult VFW_E_TYPE_NOT_ACCEPTED = hresultOf(0x8004022A);
constexpr HResult VFW_E_TIMEOUT = hresultOf(0x8004022E);
constexpr HResult VFW_E_UNKNOWN_FILE_TYPE = hresultOf(0x80040240);
constexpr HResult VFW_E_NOT_IN_GRAPH = hresultOf(0x8004025F);
constexpr HResult VFW_E_UNSUPPORTED_STREAM = hresultOf(0x80040265);

// Graph events (parameter meanings as the event codes define them).
constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_USERABORT = 0x02;
constexpr int32_t EC_ERRORABORT = 0x03;       // param1: the failure's result
constexpr int32_t EC_VIDEO_SIZE_CHANGED = 0x0A;
constexpr int32_t EC_PAUSED = 0x0E;
constexpr int32_t EC_STREAM_ERROR_STOPPED = 0x06;

enum class PinDirection { Input, Output };
enum class FilterState : int32_t { Stopped = 0, Paused = 1, Running = 2 };

class Filter;
class FilterGraph;

class Pin : public Object {
public:
    Pin(Filter* owner, std::string name, PinDirection dir, std::vector<MediaType> types);
    ~Pin() override;

    const std::string& name() const { return name_; }
    PinDirection direction() const { return dir_; }
    // The owning filter; valid while the filter lives (the filter outlives its pins' use
    // through the graph).
    Filter* filter() const { return owner_; }
    Ref<Pin> connectedTo() const;
    // VFW_E_NOT_CONNECTED when not connected. A connection of raw pictures made without a
    // format block gets the stream's (a VideoInfo2 block with its size and interlacing) once
    // the pictures' format is known, as a decoder would give it when the stream starts.
    HResult connectionMediaType(MediaType* out) const;
    // Types offered (output) or preferred (input), best first; empty for an input means
    // anything with a caps mapping.
    std::vector<MediaType> mediaTypes() const;
    void setMediaTypes(std::vector<MediaType> types);
    // Inputs: whether the pin would take the type.
    bool accepts(const MediaType& mt) const;
    // The ghost pad on the filter's bin.
    GstPad* pad() const { return pad_; }

private:
    friend class Filter;
    friend class FilterGraph;
    Filter* owner_;
    std::string name_;
    PinDirection dir_;
    std::vector<MediaType> types_;
    GstPad* pad_ = nullptr;             // ghost pad, owned by the bin
    GstElement* capsFilter_ = nullptr;  // inputs: fixes the connection's caps
    Pin* peer_ = nullptr;               // connection (both sides cleared together)
    MediaType mt_;
    // Inputs: the raw pictures' format the connection's stream carries (streaming threads
    // write it), cleared with every new connection.
    mutable std::mutex streamLock_;
    std::optional<VideoInfo2> streamFormat_;
    void noteStreamCaps(const GstCaps* caps);
    void clearStreamFormat();
};

// A filter. Derived filters build their bin in the constructor and add pins; the graph
// calls the hooks as pins connect and the graph changes state.
class Filter : public virtual Object {
public:
    Filter(const Guid& clsid, std::string friendlyName);
    ~Filter() override;

    const Guid& classId() const { return clsid_; }
    const std::string& friendlyName() const { return friendlyName_; }
    // The name in the graph (given to addFilter).
    const std::string& name() const { return name_; }
    std::vector<Ref<Pin>> pins() const;
    Ref<Pin> findPin(std::string_view name) const;
    FilterGraph* graph() const { return graph_; }
    GstElement* element() const { return bin_; }

    // Called when a pin got connected (output or input); the filter may add pins.
    virtual void pinConnected(Pin* pin) { (void)pin; }
    virtual void pinDisconnected(Pin* pin) { (void)pin; }
    // Before the graph leaves the stopped state: a filter that cannot run says why.
    virtual HResult prepareRun() { return S_OK; }
    // Before the graph stops: a filter whose streaming thread waits (for a clock, a
    // device) ends the wait so the stop does not hang.
    virtual void stopping() {}
    // Whether the filter renders (ends a stream): end of stream counts only for these.
    virtual bool isRenderer() const { return false; }
    // Whether the filter gets its pins only when set up after it was made (a filter without
    // pins otherwise counts as one that could not be made).
    virtual bool pinsOnSetUp() const { return false; }

protected:
    // An input pin whose data goes to target (a sink pad inside the bin). A capsfilter in
    // front of target holds the connection's caps.
    Ref<Pin> addInputPin(std::string name, std::vector<MediaType> types, GstPad* target);
    // An output pin ghosting target (may be null: set later with setPinTarget).
    Ref<Pin> addOutputPin(std::string name, std::vector<MediaType> types, GstPad* target);
    bool setPinTarget(Pin* pin, GstPad* target);
    void removePin(Pin* pin);
    // Adds elements described in GStreamer's launch syntax to the bin; false when an
    // element is missing or a link cannot be made. Links between single pads are made
    // without caps checks (formats settle when the stream starts). Elements are found by
    // name afterwards (byName).
    bool addElements(const char* description);
    GstElement* byName(const char* name) const;  // borrowed

    GstElement* bin_ = nullptr;

private:
    friend class FilterGraph;
    friend class Pin;
    Guid clsid_;
    std::string friendlyName_;
    std::string name_;
    FilterGraph* graph_ = nullptr;
    std::vector<Ref<Pin>> pins_;
    mutable std::recursive_mutex pinsLock_;
};

// ---- faces of the graph ----

class GraphBuilder : public virtual Object {
public:
    // Adds the filter under a name (the friendly name when empty; made unique with " 0001").
    virtual HResult addFilter(const Ref<Filter>& filter, std::string_view name) = 0;
    virtual HResult removeFilter(const Ref<Filter>& filter) = 0;
    virtual Ref<Filter> findFilterByName(std::string_view name) const = 0;
    virtual std::vector<Ref<Filter>> filters() const = 0;
    // Connects two pins directly, with the type given or the first both sides agree on.
    virtual HResult connectDirect(Pin* out, Pin* in, const MediaType* mt = nullptr) = 0;
    // Connects directly, else through filters from the catalogue in merit order.
    virtual HResult connect(Pin* out, Pin* in) = 0;
    virtual HResult disconnect(Pin* pin) = 0;
    // Completes the graph downstream of an output pin down to renderers.
    virtual HResult render(Pin* out) = 0;
    // Adds a source for the file or URL and renders its outputs.
    virtual HResult renderFile(std::string_view path) = 0;
    // Adds a source filter for the file or URL; *out gets it.
    virtual HResult addSourceFilter(std::string_view path, std::string_view name, Ref<Filter>* out) = 0;
};

class MediaControl : public virtual Object {
public:
    virtual HResult run() = 0;
    virtual HResult pause() = 0;
    // Bounded: a filter stuck in a state change is flushed and the call fails with
    // VFW_E_TIMEOUT after the graph's stop limit.
    virtual HResult stop() = 0;
    // S_OK, VFW_S_STATE_INTERMEDIATE when a change is still under way after timeoutMs.
    virtual HResult getState(int32_t timeoutMs, FilterState* state) = 0;
    // Stops when running or paused, then pauses (shows the first frame).
    virtual HResult stopWhenReady() = 0;
};

class MediaEvent : public virtual Object {
public:
    // Takes the next event; E_ABORT when none arrived within timeoutMs.
    virtual HResult getEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) = 0;
    // Releases what an event's parameters hold (nothing in this layer; kept for callers).
    virtual HResult freeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
    // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT; E_ABORT on time-out.
    virtual HResult waitForCompletion(int32_t timeoutMs, int32_t* code) = 0;
    // Posts msg (wParam/lParam: instanceData) to the window whenever an event is queued;
    // window 0 stops notification.
    virtual HResult setNotifyWindow(int32_t window, uint32_t msg, intptr_t instanceData) = 0;
    // A manual-reset state: set while events wait in the queue.
    virtual bool eventPending() const = 0;
};

constexpr uint32_t AM_SEEKING_NoPositioning = 0;
constexpr uint32_t AM_SEEKING_AbsolutePositioning = 1;
constexpr uint32_t AM_SEEKING_RelativePositioning = 2;
constexpr uint32_t AM_SEEKING_PositioningBitsMask = 3;
constexpr uint32_t AM_SEEKING_SeekToKeyFrame = 4;

class MediaSeeking : public virtual Object {
public:
    virtual HResult getDuration(RefTime* duration) = 0;
    virtual HResult getCurrentPosition(RefTime* position) = 0;
    virtual HResult getStopPosition(RefTime* stop) = 0;
    virtual HResult setPositions(RefTime* current, uint32_t currentFlags, RefTime* stop, uint32_t stopFlags) = 0;
    virtual HResult getAvailable(RefTime* earliest, RefTime* latest) = 0;
    virtual HResult setRate(double rate) = 0;
    virtual HResult getRate(double* rate) = 0;
};

// The graph's clock: the audio renderer's when it has one, else the system clock.
class ReferenceClock : public virtual Object {
public:
    virtual HResult getTime(RefTime* time) = 0;
    // false: no clock at all, renderers show samples as soon as they arrive.
    virtual HResult setSyncSource(bool useClock) = 0;
};

class BasicAudio : public virtual Object {
public:
    // Hundredths of a decibel, -10000 (silence) to 0.
    virtual HResult putVolume(int32_t volume) = 0;
    virtual HResult getVolume(int32_t* volume) = 0;
    // -10000 (left only) to 10000 (right only).
    virtual HResult putBalance(int32_t balance) = 0;
    virtual HResult getBalance(int32_t* balance) = 0;
};

class BasicVideo : public virtual Object {
public:
    virtual HResult getVideoSize(int32_t* width, int32_t* height) = 0;
    virtual HResult getAvgTimePerFrame(RefTime* perFrame) = 0;
    // The picture shown last: a 40-byte bitmap header and 32-bit bottom-up rows. With
    // image null, *size gets the needed size.
    virtual HResult getCurrentImage(int32_t* size, uint8_t* image) = 0;
    virtual HResult setSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    virtual HResult getSourcePosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) = 0;
    virtual HResult setDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    virtual HResult getDestinationPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) = 0;
};

// A media event in the queue.
struct GraphEvent {
    int32_t code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
};

class FilterGraph final : public GraphBuilder,
                          public MediaControl,
                          public MediaEvent,
                          public MediaSeeking,
                          public ReferenceClock,
                          public BasicAudio,
                          public BasicVideo {
public:
    FilterGraph();
    ~FilterGraph() override;
    static Ref<FilterGraph> create();

    // GraphBuilder
    HResult addFilter(const Ref<Filter>& filter, std::string_view name) override;
    HResult removeFilter(const Ref<Filter>& filter) override;
    Ref<Filter> findFilterByName(std::string_view name) const override;
    std::vector<Ref<Filter>> filters() const override;
    HResult connectDirect(Pin* out, Pin* in, const MediaType* mt = nullptr) override;
    HResult connect(Pin* out, Pin* in) override;
    HResult disconnect(Pin* pin) override;
    HResult render(Pin* out) override;
    HResult renderFile(std::string_view path) override;
    HResult addSourceFilter(std::string_view path, std::string_view name, Ref<Filter>* out) override;

    // MediaControl
    HResult run() override;
    HResult pause() override;
    HResult stop() override;
    HResult getState(int32_t timeoutMs, FilterState* state) override;
    HResult stopWhenReady() override;

    // MediaEvent
    HResult getEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) override;
    HResult freeEventParams(int32_t, intptr_t, intptr_t) override { return S_OK; }
    HResult waitForCompletion(int32_t timeoutMs, int32_t* code) override;
    HResult setNotifyWindow(int32_t window, uint32_t msg, intptr_t instanceData) override;
    bool eventPending() const override;
    // Queues an event from a filter (any thread).
    void notifyEvent(int32_t code, intptr_t param1, intptr_t param2);

    // MediaSeeking
    HResult getDuration(RefTime* duration) override;
    HResult getCurrentPosition(RefTime* position) override;
    HResult getStopPosition(RefTime* stop) override;
    HResult setPositions(RefTime* current, uint32_t currentFlags, RefTime* stop, uint32_t stopFlags) override;
    HResult getAvailable(RefTime* earliest, RefTime* latest) override;
    HResult setRate(double rate) override;
    HResult getRate(double* rate) override;

    // ReferenceClock
    HResult getTime(RefTime* time) override;
    HResult setSyncSource(bool useClock) override;

    // BasicAudio (the first audio renderer of the graph)
    HResult putVolume(int32_t volume) override;
    HResult getVolume(int32_t* volume) override;
    HResult putBalance(int32_t balance) override;
    HResult getBalance(int32_t* balance) override;

    // BasicVideo (the first video renderer of the graph)
    HResult getVideoSize(int32_t* width, int32_t* height) override;
    HResult getAvgTimePerFrame(RefTime* perFrame) override;
    HResult getCurrentImage(int32_t* size, uint8_t* image) override;
    HResult setSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
    HResult getSourcePosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) override;
    HResult setDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
    HResult getDestinationPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) override;

    // How long stop waits for filters before it flushes and gives up.
    void setStopLimit(int32_t ms) { stopLimitMs_ = ms; }
    GstElement* pipeline() const { return pipeline_; }
    // The state last asked for; safe to read from any thread.
    FilterState targetState() const { return target_.load(); }

private:
    struct Impl;
    HResult setState(FilterState s);
    HResult renderPin(Pin* out, int depth, std::vector<Ref<Filter>>& added);
    HResult connectVia(Pin* out, Pin* in, int depth, std::vector<Ref<Filter>>& added);
    template <class F> Ref<F> firstOf() const;

    GstElement* pipeline_ = nullptr;
    std::unique_ptr<Impl> impl_;
    std::vector<Ref<Filter>> filters_;
    // Run, pause and stop may come from several threads: they take turns, and the state
    // asked for is read without waiting for them.
    std::recursive_mutex controlLock_;
    std::atomic<FilterState> target_{FilterState::Stopped};
    int32_t stopLimitMs_ = 5000;
    double rate_ = 1.0;
    RefTime stopPos_ = -1;
    RefTime seekTarget_ = -1;  // the last seek's position, told while the pipeline cannot say yet
    std::atomic<bool> seekSettling_{false};  // a flushing seek sent, the pipeline not yet prerolled again
    std::atomic<bool> seekAwaitsLoss_{false};  // that seek's flush has not yet taken the pipeline's state
    bool pendingSeek_ = false;
    int64_t pendingStart_ = 0;  // ns
    int pendingFlags_ = 0;
};

} // namespace plat
