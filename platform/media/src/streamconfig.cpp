/*
 * Finds an output pin's stream configuration, tests a media type against one video capability, and
 * changes a pin's format. A connected pin in a graph is disconnected for the change, then
 * connected again with the new type. If either step fails, the old type is tried.
 */
#include "plat/media/streamconfig.h"

namespace plat {

Ref<StreamConfig> queryStreamConfig(const Pin* pin) {
    if (!pin || pin->direction() != PinDirection::Output || !pin->filter()) return nullptr;
    auto* pins = dynamic_cast<StreamConfigPins*>(pin->filter());
    return pins ? pins->streamConfig(pin) : nullptr;
}

bool capabilityCovers(const VideoStreamCaps& caps, const Guid& capsSubType, const MediaType& mt) {
    if (mt.majorType != MEDIATYPE_Video || mt.subType != capsSubType || mt.formatType != caps.formatType) return false;
    if (!mt.formatValid()) return false;
    const int32_t w = mt.width(), h = mt.height();
    if (w < caps.minOutputWidth || w > caps.maxOutputWidth || h < caps.minOutputHeight || h > caps.maxOutputHeight)
        return false;
    // Steps count from the minimum, not from zero: with minimum 50 and granularity 8, width 66
    // passes (16 % 8 is 0), 64 does not (14 % 8 is 6).
    if (caps.outputGranularityX > 0 && (w - caps.minOutputWidth) % caps.outputGranularityX != 0) return false;
    if (caps.outputGranularityY > 0 && (h - caps.minOutputHeight) % caps.outputGranularityY != 0) return false;
    return true;
}

HResult reconnectWithFormat(Pin* pin, const MediaType& mt, const MediaType& old,
                            const std::function<bool(const MediaType&)>& apply) {
    if (!pin) return E_POINTER;
    FilterGraph* graph = pin->filter() ? pin->filter()->graph() : nullptr;
    if (graph && graph->targetState() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
    Ref<Pin> peer = pin->connectedTo();
    if (peer && graph) graph->disconnect(pin);
    if (!apply(mt)) {
        if (peer && graph) graph->connectDirect(pin, peer.get(), &old);
        return VFW_E_INVALIDMEDIATYPE;
    }
    if (!peer || !graph) return S_OK;
    if (succeeded(graph->connectDirect(pin, peer.get(), &mt))) return S_OK;
    // apply has already taken the new format, so the old one goes back before its connection is
    // tried; the caller gets the failure either way.
    apply(old);
    graph->connectDirect(pin, peer.get(), &old);
    return VFW_E_TYPE_NOT_ACCEPTED;
}

} // namespace plat
