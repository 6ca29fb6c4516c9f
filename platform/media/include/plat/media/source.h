#pragma once
// Base classes for the suite's own filters written in C++, and what a filter library
// needs to offer them through the catalogue.
//
// A source filter has output pins with a type and allocator properties (buffer size and
// count); each pin has its own streaming thread that asks the filter for samples and
// hands them to GStreamer (appsrc). Times are stream times in 100 ns units.
//
// A filter library is a component library (plat_com). Its classes make FilterObject
// instances, and its registration writes the catalogue entries:
//
//     const plat::ModuleInfo& info();                                 // the classes
//     std::vector<plat::FilterRegistration> filters();                // their catalogue entries
//     NDX_FILTER_MODULE(info, filters)
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "plat/com/module.h"
#include "plat/com/registration.h"
#include "plat/media/filters.h"

namespace plat {

class SourceFilter : public Filter {
public:
    SourceFilter(const Guid& clsid, std::string friendlyName);
    ~SourceFilter() override;

    HResult prepareRun() override;

protected:
    // An output pin of the type; each sample holds up to bufferSize bytes, at most
    // bufferCount samples wait between the pin and its peer.
    Ref<Pin> addSourcePin(std::string name, const MediaType& mt, size_t bufferSize, int bufferCount = 4);
    // The same stream feeding elements inside the filter's bin instead of an output pin (a
    // filter that processes its own samples further): *pad gets the stream's source pad,
    // borrowed from the bin. The pin returned names the stream in fillBuffer only.
    Ref<Pin> addInternalSourcePin(std::string name, const MediaType& mt, size_t bufferSize, int bufferCount,
                                  GstPad** pad);
    // Produces the pin's next sample: up to capacity bytes into data, *size the bytes
    // written, *start/*stop its times (-1: none). S_OK for a sample, S_FALSE at the end of
    // the stream, a failure stops the graph with an error event.
    virtual HResult fillBuffer(Pin* pin, uint8_t* data, size_t capacity, size_t* size, RefTime* start,
                               RefTime* stop) = 0;
    // The stream starts over (the graph leaves the stopped state).
    virtual void onStreamStart(Pin* pin) { (void)pin; }
    // The graph is stopping the pin's stream: a fillBuffer that waits for data must return
    // soon. Called on the stopping thread before the streaming thread is joined.
    virtual void onStreamStop(Pin* pin) { (void)pin; }
    // From fillBuffer: the sample it is producing does not follow on from the one before
    // (data was lost or skipped); downstream resynchronises on it.
    void markDiscontinuity(Pin* pin);
    // From fillBuffer: the sample it is producing came from this tune of a tuner (a table
    // reader drops the samples of a tune the tuner has since moved on from).
    // clockMs: the instant on the suite's clock the sample's end stands for (a writer uses
    // it to tell how far behind the clock the stream it wrote is).
    void setSampleTune(Pin* pin, uint32_t source, uint64_t tune, int64_t clockMs = -1);
    // A new type and sample size for a pin's stream while the graph is stopped (the pin's
    // offered types are the caller's to set); false for a type without caps.
    bool setStreamType(Pin* pin, const MediaType& mt, size_t bufferSize);

public:
    struct Stream;
    void streamStopping(Pin* pin);  // for the pad activation hook

private:
    static void needData(GstElement* src, unsigned length, void* self);
    Ref<Pin> makeStream(std::string name, const MediaType& mt, size_t bufferSize, int bufferCount, bool exposed,
                        GstPad** pad);
    std::vector<std::unique_ptr<Stream>> streams_;
};

// A filter that changes each sample on its way: one input pin "Input", one output pin
// "Output". Samples reach transform() on the streaming thread (appsink) and what it makes
// goes out (appsrc) with the times it sets. Connect the input first: its type decides the
// output's. Seeking is not passed through a transform.
class TransformFilter : public Filter {
public:
    TransformFilter(const Guid& clsid, std::string friendlyName, std::vector<MediaType> inputTypes,
                    size_t maxQueuedBytes = 4u << 20);
    ~TransformFilter() override;

    void pinConnected(Pin* pin) override;
    HResult prepareRun() override;

protected:
    // The output type for the connected input type; a failure leaves the output without a
    // type (it cannot connect).
    virtual HResult outputTypeFor(const MediaType& input, MediaType* output) = 0;
    // One sample: *out starts empty; fill it (any size). *start/*stop come with the input's
    // times (-1: none) and may be changed. S_OK sends the output, S_FALSE drops the sample,
    // a failure stops the graph with an error event carrying it.
    virtual HResult transform(const uint8_t* in, size_t size, std::vector<uint8_t>* out, RefTime* start,
                              RefTime* stop) = 0;

public:
    struct State;

private:
    std::unique_ptr<State> state_;
};

// What a filter library's class object makes: a dispatch object carrying the filter.
class FilterObject final : public Dispatch {
public:
    explicit FilterObject(Ref<Filter> f) : filter_(std::move(f)) {}
    HResult invoke(DispId, InvokeKind, std::span<Variant>, Variant*) override { return DISP_E_MEMBERNOTFOUND; }
    const Ref<Filter>& filter() const { return filter_; }

private:
    Ref<Filter> filter_;
};

template <class F>
DispatchRef makeFilterObject() {
    return DispatchRef(new FilterObject(Ref<Filter>(makeObject<F>())));
}

// The component description of a filter library with one filter class: in process, any
// threading model, not programmable by name.
ModuleInfo filterModuleInfo(const char* clsid, const char* description, DispatchRef (*create)());

// The catalogue entry of a filter library's class: legacy filter category, the pins'
// media types, not picked by intelligent connection unless a merit says so.
FilterRegistration libraryFilter(const char* clsid, const char* friendlyName, std::vector<MediaType> inputTypes,
                                 std::vector<MediaType> outputTypes, uint32_t merit = MERIT_DO_NOT_USE);

namespace detail {
HResult registerFilters(const std::vector<FilterRegistration>& regs, bool doRegister);
}

} // namespace plat

// The registration exports of a filter library: they register the component (done by
// NDX_COM_MODULE under other names) and then write or remove the catalogue entries. Use:
//
//     #define DllRegisterServer NdxComRegisterServer
//     #define DllUnregisterServer NdxComUnregisterServer
//     NDX_COM_MODULE(info)
//     #undef DllRegisterServer
//     #undef DllUnregisterServer
//     NDX_FILTER_REGISTRATION(filters)
#define NDX_FILTER_REGISTRATION(filtersFn)                                                    \
    extern "C" __attribute__((visibility("default"))) ::plat::HResult DllRegisterServer() {   \
        ::plat::HResult hr = NdxComRegisterServer();                                          \
        return ::plat::failed(hr) ? hr : ::plat::detail::registerFilters(filtersFn(), true);  \
    }                                                                                         \
    extern "C" __attribute__((visibility("default"))) ::plat::HResult DllUnregisterServer() { \
        ::plat::detail::registerFilters(filtersFn(), false);                                  \
        return NdxComUnregisterServer();                                                      \
    }
