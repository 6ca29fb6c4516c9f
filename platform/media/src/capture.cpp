// The capture graph builder, pin categories, the decoder query and device binding.
#include "plat/media/capture.h"

#include <algorithm>

#include "plat/base/text.h"
#include "plat/media/devices.h"
#include "plat/media/tuner.h"

namespace plat {

// Builds and searches capture graphs, and finds filters for devices and for media types. A pin's
// category is worked out from its direction and name, and findPin selects by it. Rendering from a
// filter first looks for a free output pin, or puts in a Smart Tee when a preview is wanted and
// there is no pin for it; rendering from a pin checks that pin. Both end in renderFrom, which
// makes the connections and takes them out again if a later one fails. setFiltergraph has to come
// before any rendering.
const Guid PIN_CATEGORY_CAPTURE = guidOf("FB6C4281-0353-11D1-905F-0000C0CC16BA");
const Guid PIN_CATEGORY_PREVIEW = guidOf("FB6C4282-0353-11D1-905F-0000C0CC16BA");
const Guid PIN_CATEGORY_ANALOGVIDEOIN = guidOf("FB6C4283-0353-11D1-905F-0000C0CC16BA");
const Guid PIN_CATEGORY_VBI = guidOf("FB6C4284-0353-11D1-905F-0000C0CC16BA");
const Guid PIN_CATEGORY_CC = guidOf("FB6C4289-0353-11D1-905F-0000C0CC16BA");
const Guid LOOK_UPSTREAM_ONLY = guidOf("AC798BE0-98E3-11D1-B3F1-00AA003761C5");
const Guid LOOK_DOWNSTREAM_ONLY = guidOf("AC798BE1-98E3-11D1-B3F1-00AA003761C5");
const Guid MEDIATYPE_DVD_ENCRYPTED_PACK = guidOf("ED0B916A-044D-11D1-AA78-00C04FC31D60");
const Guid MEDIATYPE_MPEG2_PACK = guidOf("36523B13-8EE5-11D1-8CA3-0060B057664A");
const Guid MEDIATYPE_MPEG2_PES = guidOf("E06D8020-DB46-11CF-B4D1-00805F6CBBEA");

// The tests run in order and the first hit decides, so an output called "Preview VBI" is a preview
// pin. An output whose name gives no other hint counts as a capture pin; an input is either analog
// video or GUID_NULL.
Guid pinCategory(const Pin& pin) {
    const std::string& n = pin.name();
    if (pin.direction() == PinDirection::Input)
        return ifind(n, "Video In") != std::string::npos || istartsWith(n, "Analog Video") ? PIN_CATEGORY_ANALOGVIDEOIN
                                                                                         : GUID_NULL;
    if (istartsWith(n, "Preview")) return PIN_CATEGORY_PREVIEW;
    if (ifind(n, "VBI") != std::string::npos) return PIN_CATEGORY_VBI;
    if (iequals(n, "CC") || ifind(n, "Closed Caption") != std::string::npos) return PIN_CATEGORY_CC;
    return PIN_CATEGORY_CAPTURE;
}

// Lists the filters that take at least one of the input types, highest merit first. With no input
// types the list is empty, since nothing can match. An entry is moved out of the allFilters copy
// only after the last check, as the checks still read it.
std::vector<FilterRegistration> matchingFilters(uint32_t minMerit, const std::vector<MediaType>& inputTypes,
                                                bool needOutput) {
    std::vector<FilterRegistration> out;
    for (FilterRegistration& r : FilterMapper::allFilters()) {
        if (r.category != CLSID_LegacyAmFilterCategory || r.merit < minMerit) continue;
        if (needOutput && r.outputTypes.empty()) continue;
        // Exact matching: a registration with wildcard inputs (tees, writers) is not a
        // decoder of these types.
        bool takes = std::any_of(r.inputTypes.begin(), r.inputTypes.end(), [&](const MediaType& in) {
            return !in.partial() && std::any_of(inputTypes.begin(), inputTypes.end(),
                                                [&](const MediaType& t) { return in.matches(t); });
        });
        if (!takes) continue;
        // One entry per class. allFilters puts the catalogue's entries before those of the
        // registry, so where both pass the checks above, the catalogue's entry is the one kept.
        if (std::any_of(out.begin(), out.end(), [&](const FilterRegistration& o) { return o.clsid == r.clsid; }))
            continue;
        out.push_back(std::move(r));
    }
    // The sort is stable, so filters of equal merit keep the order in which allFilters gave them.
    std::stable_sort(out.begin(), out.end(),
                     [](const FilterRegistration& a, const FilterRegistration& b) { return a.merit > b.merit; });
    return out;
}

// Searches the devices as they are listed now, by path and name together. A device that has gone
// since the moniker was made gives VFW_E_NOT_FOUND, with *out null.
HResult bindDeviceFilter(const DeviceMoniker& moniker, Ref<Filter>* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (DeviceCategory cat : {DeviceCategory::VideoCapture, DeviceCategory::Tuner})
        for (const MediaDevice& d : enumerateDevices(cat))
            if (d.path == moniker.devicePath && d.friendlyName == moniker.friendlyName) return createDeviceFilter(d, out);
    return VFW_E_NOT_FOUND;
}

// ---- capture graph builder ----

HResult CaptureGraphBuilder::setFiltergraph(const Ref<FilterGraph>& graph) {
    if (!graph) return E_POINTER;
    // The graph can be set once; a second call is refused, even with the same graph.
    if (graph_) return E_UNEXPECTED;
    graph_ = graph;
    return S_OK;
}

HResult CaptureGraphBuilder::getFiltergraph(Ref<FilterGraph>* graph) const {
    if (!graph) return E_POINTER;
    *graph = graph_;
    // Without a graph the caller gets both a null *graph and E_UNEXPECTED.
    return graph_ ? S_OK : E_UNEXPECTED;
}

namespace {

// A pin that reports a connection type is judged by that type alone, not by what else it could
// offer; otherwise one fitting entry in its list is enough. A null type fits any pin.
bool offersMajor(const Pin& pin, const Guid* type) {
    if (!type) return true;
    MediaType mt;
    if (succeeded(pin.connectionMediaType(&mt))) return mt.majorType == *type;
    for (const MediaType& t : pin.mediaTypes())
        if (t.majorType == *type) return true;
    return false;
}

Ref<Filter> filterOf(const Ref<Pin>& pin) { return pin ? Ref<Filter>(pin->filter()) : nullptr; }

} // namespace

HResult CaptureGraphBuilder::findPin(const Ref<Filter>& filter, PinDirection dir, const Guid* category,
                                     const Guid* type, bool unconnected, int index, Ref<Pin>* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!filter) return E_POINTER;
    for (const Ref<Pin>& p : filter->pins()) {
        if (p->direction() != dir) continue;
        if (category && pinCategory(*p) != *category) continue;
        if (!offersMajor(*p, type)) continue;
        if (unconnected && p->connectedTo()) continue;
        // index counts from 0 and goes down only on pins that passed every test above. With index
        // 1, the capture category and outputs "Capture", "Preview" and "Capture 2", the first pin
        // brings it to 0, the second is skipped and the third is returned.
        if (index-- == 0) {
            *out = p;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Walks the graph breadth first, so nearer filters come before farther ones. In a chain A, B, C
// asked at B, the default order is B, C, A; looking upstream only gives A, and downstream only
// gives C, both without B itself.
std::vector<Ref<Filter>> CaptureGraphBuilder::searchOrder(const Guid* lookWhere, const Ref<Filter>& filter) const {
    std::vector<Ref<Filter>> order;
    auto walk = [&](PinDirection towards) {
        // The start filter counts as seen, so a walk does not list it, and a filter reached over
        // two paths is listed once in that walk.
        std::set<Filter*> seen{filter.get()};
        std::deque<Ref<Filter>> queue{filter};
        while (!queue.empty()) {
            Ref<Filter> f = queue.front();
            queue.pop_front();
            for (const Ref<Pin>& p : f->pins()) {
                if (p->direction() != towards) continue;
                Ref<Filter> next = filterOf(p->connectedTo());
                if (!next || !seen.insert(next.get()).second) continue;
                order.push_back(next);
                queue.push_back(next);
            }
        }
    };
    if (lookWhere && *lookWhere == LOOK_UPSTREAM_ONLY) {
        walk(PinDirection::Input);
    } else if (lookWhere && *lookWhere == LOOK_DOWNSTREAM_ONLY) {
        walk(PinDirection::Output);
    } else {
        order.push_back(filter);
        walk(PinDirection::Output);
        walk(PinDirection::Input);
    }
    return order;
}

HResult CaptureGraphBuilder::renderStream(const Guid* category, const Guid* type, const Ref<Filter>& source,
                                          const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    if (!graph_) return E_UNEXPECTED;
    if (!source) return E_POINTER;
    Ref<Pin> pin;
    // The pin found has already passed the category and type tests, so the pin overload is given
    // neither.
    if (succeeded(findPin(source, PinDirection::Output, category, type, true, 0, &pin)))
        return renderStream(nullptr, nullptr, pin, intermediate, sink);
    if (!category || *category != PIN_CATEGORY_PREVIEW) return E_FAIL;

    // No preview pin: the capture pin feeds a Smart Tee whose preview output is rendered.
    Ref<Pin> capture;
    // A connected capture pin is accepted too, because it may already feed a Smart Tee whose
    // preview output can be used.
    if (failed(findPin(source, PinDirection::Output, &PIN_CATEGORY_CAPTURE, type, false, 0, &capture)))
        return E_FAIL;
    Ref<Filter> tee;
    bool teeAdded = false;
    // Three cases: a Smart Tee already on the pin is used again, a free pin gets a new one, and a
    // pin connected to anything else is left alone and the call fails.
    if (Ref<Pin> peer = capture->connectedTo(); peer && peer->filter()->classId() == CLSID_SmartTee) {
        tee = filterOf(peer);
    } else if (!peer) {
        if (failed(createFilter(CLSID_SmartTee, &tee))) return E_FAIL;
        HResult hr = graph_->addFilter(tee, "Smart Tee");
        if (failed(hr)) return hr;
        teeAdded = true;
        Ref<Pin> teeIn;
        if (failed(findPin(tee, PinDirection::Input, nullptr, nullptr, true, 0, &teeIn)) ||
            failed(graph_->connectDirect(capture.get(), teeIn.get()))) {
            graph_->removeFilter(tee);
            return E_FAIL;
        }
    } else {
        return E_FAIL;
    }
    Ref<Pin> preview = tee->findPin("Preview");
    HResult hr = preview && !preview->connectedTo() ? renderFrom(preview.get(), intermediate, sink) : E_FAIL;
    // Only a tee this call added is taken out. One that was already there may be carrying the
    // capture stream, so it keeps its links.
    if (failed(hr) && teeAdded) {
        graph_->disconnect(capture.get());
        for (const Ref<Pin>& p : tee->pins())
            if (p->connectedTo()) graph_->disconnect(p.get());
        graph_->removeFilter(tee);
    }
    return hr;
}

HResult CaptureGraphBuilder::renderStream(const Guid* category, const Guid* type, const Ref<Pin>& source,
                                          const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    if (!graph_) return E_UNEXPECTED;
    if (!source) return E_POINTER;
    if (source->direction() != PinDirection::Output) return VFW_E_INVALID_DIRECTION;
    if (source->connectedTo()) return VFW_E_ALREADY_CONNECTED;
    if (category && pinCategory(*source) != *category) return E_FAIL;
    if (!offersMajor(*source, type)) return E_FAIL;
    return renderFrom(source.get(), intermediate, sink);
}

// Leads the output through the intermediate filter, if given, into the sink, or lets the graph
// render it when there is no sink. Filters passed in must already be in a graph; those the
// connections bring in are found by comparing with the list taken beforehand.
HResult CaptureGraphBuilder::renderFrom(Pin* out, const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    for (const Ref<Filter>& f : {intermediate, sink})
        if (f && !f->graph()) return VFW_E_NOT_IN_GRAPH;
    std::vector<Ref<Filter>> before = graph_->filters();
    std::vector<Ref<Pin>> made;  // output pins whose connection this call made

    // Connects an output to the first free input of a filter that takes it.
    auto connectInto = [&](Pin* from, const Ref<Filter>& to) -> HResult {
        // This stays the result when the filter has no free input; otherwise the error of the last
        // attempt is returned.
        HResult last = VFW_E_CANNOT_CONNECT;
        for (const Ref<Pin>& in : to->pins()) {
            if (in->direction() != PinDirection::Input || in->connectedTo()) continue;
            last = graph_->connect(from, in.get());
            if (succeeded(last)) {
                made.push_back(Ref<Pin>(from));
                return last;
            }
        }
        return last;
    };

    HResult hr = S_OK;
    Pin* from = out;
    Ref<Pin> next;
    if (intermediate) {
        hr = connectInto(from, intermediate);
        if (succeeded(hr)) {
            // The stream goes on from the first free output of the intermediate filter. If it has
            // none, from becomes null, but hr has failed as well, so the block below does not use
            // it.
            hr = findPin(intermediate, PinDirection::Output, nullptr, nullptr, true, 0, &next);
            from = next.get();
        }
    }
    if (succeeded(hr)) {
        if (sink) {
            hr = connectInto(from, sink);
        } else {
            hr = graph_->render(from);
            if (succeeded(hr)) made.push_back(Ref<Pin>(from));
        }
    }
    if (succeeded(hr)) return hr;

    // Take out what this call built: filters the connections brought in, then the links.
    for (const Ref<Filter>& f : graph_->filters()) {
        // A filter that was in the graph before the call stays, and so do its links to other such
        // filters.
        if (std::find(before.begin(), before.end(), f) != before.end()) continue;
        for (const Ref<Pin>& p : f->pins())
            if (Ref<Pin> peer = p->connectedTo()) {
                graph_->disconnect(peer.get());
                graph_->disconnect(p.get());
            }
        graph_->removeFilter(f);
    }
    // Links that ran through a removed filter are already cut, so connectedTo is asked afresh.
    // What remains is a direct link, for instance from the output to the intermediate filter when
    // the sink refused the stream.
    for (const Ref<Pin>& p : made)
        if (Ref<Pin> peer = p->connectedTo()) {
            graph_->disconnect(peer.get());
            graph_->disconnect(p.get());
        }
    return hr;
}

} // namespace plat
