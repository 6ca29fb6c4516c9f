#pragma once
// Building capture graphs: pin categories, the capture graph builder (render a stream by
// pin category through an optional intermediate filter, find faces up- or downstream,
// find pins by category), the mapper query for decoders of several input types, and the
// binding of catalogue devices to their filters.
//
// Pin categories come from pin names, the way capture filters name them: an output
// "Preview..." is a preview pin, one whose name holds "VBI" or is "CC" carries captions
// data, any other output of a filter is a capture pin; an input whose name holds
// "Video In" or begins with "Analog Video" is the analogue video input.
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "plat/media/filters.h"

namespace plat {

extern const Guid PIN_CATEGORY_CAPTURE;
extern const Guid PIN_CATEGORY_PREVIEW;
extern const Guid PIN_CATEGORY_ANALOGVIDEOIN;
extern const Guid PIN_CATEGORY_VBI;
extern const Guid PIN_CATEGORY_CC;
// Where findInterface looks (null: the filter itself, then downstream, then upstream).
extern const Guid LOOK_UPSTREAM_ONLY;
extern const Guid LOOK_DOWNSTREAM_ONLY;

// Major types of MPEG-2 streams as decoders register their inputs.
extern const Guid MEDIATYPE_DVD_ENCRYPTED_PACK;
extern const Guid MEDIATYPE_MPEG2_PACK;
extern const Guid MEDIATYPE_MPEG2_PES;

// The pin's category (GUID_NULL for an input that is not an analogue video input).
Guid pinCategory(const Pin& pin);

// Registered filters of the DirectShow category with at least minMerit whose inputs take
// one of the types and, when needOutput, that have an output: best merit first, each
// filter once.
std::vector<FilterRegistration> matchingFilters(uint32_t minMerit, const std::vector<MediaType>& inputTypes,
                                                bool needOutput);

// The filter of a catalogue device (a capture card or tuner listed by the device
// catalogue): found by path and friendly name, made by createDeviceFilter.
HResult bindDeviceFilter(const DeviceMoniker& moniker, Ref<Filter>* out);

class CaptureGraphBuilder final : public Object {
public:
    static Ref<CaptureGraphBuilder> create() { return makeObject<CaptureGraphBuilder>(); }

    HResult setFiltergraph(const Ref<FilterGraph>& graph);
    HResult getFiltergraph(Ref<FilterGraph>* graph) const;

    // Connects the source's output pin of the category and major type (either may be
    // null) through intermediate (may be null) to sink, or renders it when sink is null.
    // A preview asked of a filter without preview pin splits its capture pin with a Smart
    // Tee. On failure the connections and filters it made are taken out again.
    HResult renderStream(const Guid* category, const Guid* type, const Ref<Filter>& source,
                         const Ref<Filter>& intermediate, const Ref<Filter>& sink);
    HResult renderStream(const Guid* category, const Guid* type, const Ref<Pin>& source,
                         const Ref<Filter>& intermediate, const Ref<Filter>& sink);

    // The first filter offering the face I, searched breadth-first through connections.
    template <class I>
    HResult findInterface(const Guid* lookWhere, const Ref<Filter>& filter, Ref<I>* out) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!filter) return E_POINTER;
        for (const Ref<Filter>& f : searchOrder(lookWhere, filter))
            if (auto* face = dynamic_cast<I*>(f.get())) {
                *out = Ref<I>(face);
                return S_OK;
            }
        return E_NOINTERFACE;
    }
    // The filter that offers I found as findInterface does (for callers that need both).
    template <class I>
    Ref<Filter> findFilterWith(const Guid* lookWhere, const Ref<Filter>& filter) const {
        if (!filter) return nullptr;
        for (const Ref<Filter>& f : searchOrder(lookWhere, filter))
            if (dynamic_cast<I*>(f.get())) return f;
        return nullptr;
    }

    // The index-th pin of the direction, category and major type (null: any), unconnected
    // ones only when asked.
    HResult findPin(const Ref<Filter>& filter, PinDirection dir, const Guid* category, const Guid* type,
                    bool unconnected, int index, Ref<Pin>* out) const;

private:
    std::vector<Ref<Filter>> searchOrder(const Guid* lookWhere, const Ref<Filter>& filter) const;
    HResult renderFrom(Pin* out, const Ref<Filter>& intermediate, const Ref<Filter>& sink);

    Ref<FilterGraph> graph_;
};

} // namespace plat
