// Filter and pin utilities shared by the graph builders of the controller.
#include <algorithm>
#include <cstring>

#include "plat/base/text.h"
#include "TVCont.h"

using plat::Filter;
using plat::FilterGraph;
using plat::HResult;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

// A null crossbar and a failed count both give false, so callers may hand over the result of a
// dynamic_cast untested. An output whose info cannot be read is passed over and does not end the
// search.
bool crossbarHasOutput(plat::Crossbar* xbar, int32_t type) {
    int32_t outs = 0, ins = 0;
    if (!xbar || plat::failed(xbar->getPinCounts(&outs, &ins))) return false;
    for (int32_t i = 0; i < outs; ++i) {
        int32_t related = 0, t = 0;
        if (plat::succeeded(xbar->getPinInfo(false, i, &related, &t)) && t == type) return true;
    }
    return false;
}

// The graph that holds the filter, else the controller's live graph.
FilterGraph* graphOf(Filter* f, FilterGraph* fallback) { return f && f->graph() ? f->graph() : fallback; }

} // namespace

// Walks the routing table of one side and maps the first usable entry of the type to a pin of the
// filter. A null filter, or one without the crossbar face, gives null. *index is written on
// success only, so the caller must set it beforehand if it reads it after a null result.
Ref<Pin> FindCrossbarPin(Filter* crossbar, bool input, int32_t physicalType, int* index) {
    auto* xbar = dynamic_cast<plat::Crossbar*>(crossbar);
    if (!xbar) return nullptr;
    int32_t outs = 0, ins = 0;
    if (plat::failed(xbar->getPinCounts(&outs, &ins))) return nullptr;
    const std::vector<Ref<Pin>> pins = crossbar->pins();
    for (int32_t i = 0; i < (input ? ins : outs); ++i) {
        int32_t related = 0, type = 0;
        if (plat::failed(xbar->getPinInfo(input, i, &related, &type)) || type != physicalType) continue;
        // The table counts inputs and outputs separately, while pins() holds the inputs first and
        // then the outputs. With 3 inputs, output 1 is at position 1 + 3 = 4, and input 1 is at
        // position 1.
        size_t position = size_t(input ? i : i + ins);
        // A crossbar whose routing table lists more pins than the filter has goes on
        // with its next pin of the type.
        if (position >= pins.size()) continue;
        if (index) *index = i;
        return pins[position];
    }
    return nullptr;
}

// Fills two slots: the first for the crossbar that routes video, the second for a separate one
// that routes audio. True means that a crossbar was found, not that a slot was filled; the two
// control pointers tell which slots are in use. When one crossbar routes both, the second control
// stays null and audio goes through the first.
bool CTVCont::FindCrossbars() {
    m_pCrossbarControl = nullptr;
    m_pCrossbarControl2 = nullptr;
    if (!m_pCaptureFilter) return false;
    Ref<plat::CaptureGraphBuilder> builder = m_pBuilder ? m_pBuilder : plat::CaptureGraphBuilder::create();
    // Capture filters of this platform route their own inputs: the capture filter counts as
    // the first crossbar when it offers the crossbar face.
    Ref<Filter> first = dynamic_cast<plat::Crossbar*>(m_pCaptureFilter.get())
                            ? m_pCaptureFilter
                            : builder->findFilterWith<plat::Crossbar>(&plat::LOOK_UPSTREAM_ONLY, m_pCaptureFilter);
    if (!first) return false;
    auto* firstBar = dynamic_cast<plat::Crossbar*>(first.get());
    bool firstIsVideo = false;
    if (crossbarHasOutput(firstBar, plat::PhysConn_Video_VideoDecoder)) {
        m_pCrossbarFilter = first;
        m_pCrossbarControl = Ref<plat::Crossbar>(firstBar);
        firstIsVideo = true;
    }
    // Reached with the video result already known. A crossbar with only the audio output goes into
    // the second slot, which leaves the first one for a video crossbar further upstream.
    if (crossbarHasOutput(firstBar, plat::PhysConn_Audio_AudioDecoder)) {
        if (firstIsVideo) return true;  // one crossbar routes both
        m_pCrossbarFilter2 = first;
        m_pCrossbarControl2 = Ref<plat::Crossbar>(firstBar);
    }
    // The search starts again from the first crossbar, so it looks at what feeds that filter and
    // not at the capture filter once more.
    Ref<Filter> second = builder->findFilterWith<plat::Crossbar>(&plat::LOOK_UPSTREAM_ONLY, first);
    auto* secondBar = dynamic_cast<plat::Crossbar*>(second.get());
    if (secondBar) {
        // The second crossbar is asked only for the part still open: audio when the first routes
        // video, otherwise video.
        if (firstIsVideo) {
            if (crossbarHasOutput(secondBar, plat::PhysConn_Audio_AudioDecoder)) {
                m_pCrossbarFilter2 = second;
                m_pCrossbarControl2 = Ref<plat::Crossbar>(secondBar);
            }
        } else if (crossbarHasOutput(secondBar, plat::PhysConn_Video_VideoDecoder)) {
            m_pCrossbarFilter = second;
            m_pCrossbarControl = Ref<plat::Crossbar>(secondBar);
        }
    }
    return true;
}

// Matches when name occurs anywhere in the pin's name, and the first such pin wins. The index
// counts the pins of both directions, so it is a position in pins(), not a number within the
// inputs or outputs. It is set to -1 before the arguments are tested, so it is defined on each
// path.
Ref<Pin> CTVCont::FindPinByName(Filter* filter, const char* name, int* index) {
    if (index) *index = -1;
    if (!filter || !name) return nullptr;
    int position = 0;
    for (const Ref<Pin>& p : filter->pins()) {
        if (plat::ifind(p->name(), name) != std::string::npos) {
            if (index) *index = position;
            return p;
        }
        ++position;
    }
    return nullptr;
}

// Offers the output to the filter's input pins in their order and stops at the first direct
// connection. Inputs already in use are not skipped here; connectDirect has to turn them down.
HResult CTVCont::ConnectPinToFilter(Pin* out, Filter* filter) {
    if (!out || !filter) return plat::E_INVALIDARG;
    if (out->direction() != PinDirection::Output || !m_pGraph) return plat::E_FAIL;
    for (const Ref<Pin>& in : filter->pins()) {
        if (in->direction() != PinDirection::Input) continue;
        if (plat::succeeded(m_pGraph->connectDirect(out, in.get()))) return plat::S_OK;
    }
    return plat::E_FAIL;
}

// Makes one connection at most, trying each free output of up against each free input of down. The
// error tells the cases apart: E_POINTER for a missing filter, E_UNEXPECTED without a graph,
// VFW_E_CANNOT_CONNECT when no pair agreed.
HResult CTVCont::ConnectFilterPair(Filter* up, Filter* down) {
    if (!up || !down) return plat::E_POINTER;
    if (!m_pGraph) return plat::E_UNEXPECTED;
    for (const Ref<Pin>& out : up->pins()) {
        if (out->direction() != PinDirection::Output || out->connectedTo()) continue;
        for (const Ref<Pin>& in : down->pins()) {
            if (in->direction() != PinDirection::Input || in->connectedTo()) continue;
            if (plat::succeeded(m_pGraph->connectDirect(out.get(), in.get()))) return plat::S_OK;
        }
    }
    return plat::VFW_E_CANNOT_CONNECT;
}

// Works on the graph that the filter belongs to, which may be the source graph, and takes m_pGraph
// only when the filter is in none. An exception ends the loop quietly, so the pins after it keep
// their connections.
void CTVCont::DisconnectAllPins(Filter* filter) {
    FilterGraph* graph = graphOf(filter, m_pGraph.get());
    if (!filter || !graph) return;
    try {
        for (const Ref<Pin>& p : filter->pins()) {
            // A connection has two ends and each is disconnected by its own call. The peer is
            // fetched first because the pin no longer names it once its own end is released.
            if (Ref<Pin> peer = p->connectedTo()) graph->disconnect(peer.get());
            graph->disconnect(p.get());
        }
    } catch (...) {
    }
}

// Only the outcome for b is returned; a failed result for a goes unreported. An exception from
// either call gives false.
bool CTVCont::DisconnectPair(Pin* a, Pin* b) {
    if (!m_pGraph || !a || !b) return false;
    try {
        m_pGraph->disconnect(a);
        return plat::succeeded(m_pGraph->disconnect(b));
    } catch (...) {
        return false;
    }
}

// Works depth first and leaves the starting filter in the graph. In a chain A, B, C, a call on A
// goes down to C, removes C while handling B, and then removes B.
void RemoveDownstream(Filter* filter, FilterGraph* graph) {
    if (!filter || !graph) return;
    for (const Ref<Pin>& p : filter->pins()) {
        Ref<Pin> peer = p->connectedTo();
        // Only a peer that is an input lies downstream. Without this test the recursion would
        // follow the input pin of the next filter back to where it came from and never end.
        if (!peer || peer->direction() != PinDirection::Input) continue;
        Ref<Filter> next(peer->filter());
        if (!next) break;
        // Goes first, while the next filter still has the output connections that lead to the
        // filters behind it.
        RemoveDownstream(next.get(), graph);
        graph->disconnect(peer.get());
        graph->disconnect(p.get());
        graph->removeFilter(next);
    }
}

// Only the builder is tested here; the category, type and filters go on as given, null ones
// included. The overload below differs just in starting from a pin.
HResult SafeRenderStream(plat::CaptureGraphBuilder* builder, const plat::Guid* category, const plat::Guid* type,
                         const Ref<Filter>& source, const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    if (!builder) return plat::E_POINTER;
    try {
        return builder->renderStream(category, type, source, intermediate, sink);
    } catch (...) {
        return plat::E_FAIL;
    }
}

HResult SafeRenderStream(plat::CaptureGraphBuilder* builder, const plat::Guid* category, const plat::Guid* type,
                         const Ref<Pin>& source, const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    if (!builder) return plat::E_POINTER;
    try {
        return builder->renderStream(category, type, source, intermediate, sink);
    } catch (...) {
        return plat::E_FAIL;
    }
}

// Tries the devices in the order of enumeration and keeps the first whose filter accepts the
// output. A device that does not bind is skipped.
Ref<Filter> CTVCont::AddCategoryFilterAndConnect(Pin* out, const plat::Guid& category) {
    if (!out || !m_pGraph) return nullptr;
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(category)) {
        Ref<Filter> f;
        if (plat::failed(m.bindToObject(&f)) || !f) continue;
        std::string name = m.property("FriendlyName");
        // A device whose filter is already in the graph is passed over: its second
        // instance stays out, so the connection below fails.
        bool added = !m_pGraph->findFilterByName(name) && plat::succeeded(m_pGraph->addFilter(f, name));
        if (plat::succeeded(ConnectPinToFilter(out, f.get()))) return f;
        // Takes back only what this call has added, so a failed try leaves no loose filter in the
        // graph.
        if (added) m_pGraph->removeFilter(f);
    }
    return nullptr;
}

Ref<Filter> FindDeviceByName(const plat::Guid& category, const char* name, bool whole) {
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(category)) {
        std::string fn = m.property("FriendlyName");
        if (name && !(whole ? plat::iequals(fn, name) : plat::istartsWith(fn, name))) continue;
        Ref<Filter> f;
        // The first matching device decides: when it does not bind, later devices with a matching
        // name are not tried.
        if (plat::failed(m.bindToObject(&f))) return nullptr;
        return f;
    }
    return nullptr;
}

int CTVCont::ListAudioRenderers() {
    // Every output is listed: the table has no fixed size.
    m_aAudioRenderers.clear();
    // Devices without a friendly name are left out, so the returned count can be lower than the
    // number of devices in the category.
    for (plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_AudioRendererCategory))
        if (!m.property("FriendlyName").empty()) m_aAudioRenderers.push_back(std::move(m));
    return static_cast<int>(m_aAudioRenderers.size());
}

// Gives the filter only while it is in use, that is when m_pFFDShow is set and the filter's first
// output pin is connected. The first of the two names found in the graph settles the result; if
// that filter is unconnected, the other name is not tried.
Ref<Filter> CTVCont::FindFFDShow() {
    if (!m_pFFDShow) return nullptr;
    FilterGraph* graph = m_bSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    if (!graph) return nullptr;
    for (const char* name : {"ffdshow MPEG-4 Video Decoder", "ffdshow Video Decoder"}) {
        Ref<Filter> f = graph->findFilterByName(name);
        if (!f) continue;
        for (const Ref<Pin>& p : f->pins())
            if (p->direction() == PinDirection::Output) return p->connectedTo() ? f : nullptr;
        return nullptr;
    }
    return nullptr;
}

// Changes the caller's string in place and returns it for chaining. The dot is replaced too, so
// "show.mpg" becomes "show mpg" and an extension has to be added afterwards. The test for '\0' is
// needed because strchr also finds the end of its own list.
std::string& MakeFileNameSafe(std::string& text) {
    for (char& c : text)
        if (std::strchr(".\"':;\\/?*><|", c) && c != '\0') c = ' ';
    // Trimming comes last because the replacement can leave new blanks at the ends: "?Who?" turns
    // into " Who " and then "Who".
    text = plat::trim(text, " \t\r\n\v\f");
    return text;
}

// For example, "Tuner" and 2 give "Tuner - 2".
std::string FormatNameIndex(const std::string& name, int number) {
    return plat::strprintf("%s - %d", name.c_str(), number);
}
