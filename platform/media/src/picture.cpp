// The renderers' picture faces over the renderer core's video balance.
#include "plat/media/picture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "plat/media/renderers.h"

namespace plat {

const ProcAmpUnits kRendererProcAmpUnits[4] = {
    {"brightness", -100, 100, 1, 0, 0.01},
    {"contrast", 0, 2, 0.01, 1, 1},
    {"hue", -180, 180, 1, 0, 1.0 / 180},
    {"saturation", 0, 2, 0.01, 1, 1},
};

// The same row order on the overlay scale, where contrast 10000 means a balance of 1. The last two
// rows, sharpness and gamma, have no name, so ReadUnits returns their default and WriteUnits does
// nothing.
const ProcAmpUnits kOverlayColourUnits[6] = {
    {"brightness", -10000, 10000, 100, 750, 1.0 / 10000},
    {"contrast", 0, 20000, 100, 10000, 1.0 / 10000},
    {"hue", -180, 180, 1, 0, 1.0 / 180},
    {"saturation", 0, 20000, 100, 10000, 1.0 / 10000},
    {nullptr, 0, 10, 1, 5, 0},
    {nullptr, 0, 500, 1, 1, 0},
};

namespace {

// Accepts exactly one bit; a combination such as 0x3 gives -1. The range queries also refuse 4 and
// 5, because the renderer table has just four rows.
int PropertyOfFlag(uint32_t flag) {
    switch (flag) {
    case 0x1: return 0;
    case 0x2: return 1;
    case 0x4: return 2;
    case 0x8: return 3;
    case 0x10: return 4;
    case 0x20: return 5;
    default: return -1;
    }
}

// A value in the units' terms from the renderer's balance (the default when unreadable).
double ReadUnits(VideoRendererFilter* r, const ProcAmpUnits& u) {
    double balance = 0;
    auto* reader = dynamic_cast<PictureControlReader*>(r);
    // The zero test protects the division below. A null renderer also ends here, since the cast of
    // a null pointer is null.
    if (!u.name || !reader || failed(reader->getPictureControl(u.name, &balance)) || u.toBalance == 0) return u.def;
    return balance / u.toBalance;
}

void WriteUnits(VideoRendererFilter* r, const ProcAmpUnits& u, double v) {
    // Clamps in the caller's units before scaling, so an overlay brightness of 20000 becomes 10000
    // and then a balance of 1.
    if (u.name && r) r->setPictureControl(u.name, std::clamp(v, u.min, u.max) * u.toBalance);
}

class ProcAmp9Face final : public VmrProcAmp9 {
public:
    explicit ProcAmp9Face(Ref<Filter> r) : keep_(std::move(r)), r_(dynamic_cast<VideoRendererFilter*>(keep_.get())) {}
    HResult getProcAmpControl(uint32_t stream, VMR9ProcAmpControl* c) override {
        if (!c) return E_POINTER;
        if (stream != 0 || c->size != sizeof(VMR9ProcAmpControl)) return E_INVALIDARG;
        // Reports all four values whatever flags the caller passed in, whereas setProcAmpControl
        // changes just the flagged ones.
        c->flags = ProcAmpControl9_Mask;
        float* values[4] = {&c->brightness, &c->contrast, &c->hue, &c->saturation};
        for (int p = 0; p < 4; ++p) *values[p] = float(ReadUnits(r_, kRendererProcAmpUnits[p]));
        return S_OK;
    }
    HResult setProcAmpControl(uint32_t stream, const VMR9ProcAmpControl* c) override {
        if (!c) return E_POINTER;
        if (stream != 0 || c->size != sizeof(VMR9ProcAmpControl)) return E_INVALIDARG;
        const float values[4] = {c->brightness, c->contrast, c->hue, c->saturation};
        for (int p = 0; p < 4; ++p)
            if (c->flags & (1u << p)) WriteUnits(r_, kRendererProcAmpUnits[p], values[p]);
        return S_OK;
    }
    // Describes one property per call, taken from the units table without asking the renderer.
    HResult getProcAmpControlRange(uint32_t stream, VMR9ProcAmpControlRange* range) override {
        if (!range) return E_POINTER;
        const int p = PropertyOfFlag(range->property);
        if (stream != 0 || p < 0 || p > 3 || range->size != sizeof(VMR9ProcAmpControlRange)) return E_INVALIDARG;
        const ProcAmpUnits& u = kRendererProcAmpUnits[p];
        range->minValue = float(u.min), range->maxValue = float(u.max);
        range->defaultValue = float(u.def), range->stepSize = float(u.step);
        return S_OK;
    }

private:
    // Holds the reference that keeps the renderer alive for r_, which is a plain pointer to the
    // same object. It must stay declared first, because the constructor derives r_ from it.
    Ref<Filter> keep_;
    VideoRendererFilter* r_;
};

// Offers the same four properties as ProcAmp9Face, from the same table, but exchanges them as
// 16.16 fixed-point numbers, so 1.0 is 0x10000.
class ProcessorFace final : public VideoProcessorControl {
public:
    explicit ProcessorFace(Ref<Filter> r) : keep_(std::move(r)), r_(dynamic_cast<VideoRendererFilter*>(keep_.get())) {}
    HResult getVideoProcessorMode(Guid* mode) override {
        if (!mode) return E_POINTER;
        *mode = guidOf("5A54A0C9-C7EC-4BD9-8EDE-F3C75DC4393B");  // the progressive processor
        return S_OK;
    }
    HResult getVideoProcessorCaps(VideoProcessorCaps* caps) override {
        if (!caps) return E_POINTER;
        caps->procAmpControlCaps = 0xF;
        return S_OK;
    }
    HResult getProcAmpRange(uint32_t property, DXVA2ValueRange* range) override {
        if (!range) return E_POINTER;
        const int p = PropertyOfFlag(property);
        if (p < 0 || p > 3) return E_INVALIDARG;
        const ProcAmpUnits& u = kRendererProcAmpUnits[p];
        *range = {toFixed16(u.min), toFixed16(u.max), toFixed16(u.def), toFixed16(u.step)};
        return S_OK;
    }
    // Fills in the flagged fields alone; the others keep what the caller had in them.
    HResult getProcAmpValues(uint32_t flags, DXVA2ProcAmpValues* v) override {
        if (!v) return E_POINTER;
        int32_t* out[4] = {&v->brightness, &v->contrast, &v->hue, &v->saturation};
        for (int p = 0; p < 4; ++p)
            if (flags & (1u << p)) *out[p] = toFixed16(ReadUnits(r_, kRendererProcAmpUnits[p]));
        return S_OK;
    }
    HResult setProcAmpValues(uint32_t flags, const DXVA2ProcAmpValues* v) override {
        if (!v) return E_POINTER;
        const int32_t in[4] = {v->brightness, v->contrast, v->hue, v->saturation};
        for (int p = 0; p < 4; ++p)
            if (flags & (1u << p)) WriteUnits(r_, kRendererProcAmpUnits[p], fromFixed16(in[p]));
        return S_OK;
    }

private:
    Ref<Filter> keep_;
    VideoRendererFilter* r_;
};

// The renderer that a filter's output reaches, following the first output pin down.
VideoRendererFilter* RendererDownstream(Filter* f) {
    // The depth limit ends the walk if the filters are connected in a circle.
    for (int depth = 0; f && depth < 16; ++depth) {
        if (auto* r = dynamic_cast<VideoRendererFilter*>(f)) return r;
        Filter* next = nullptr;
        // Unconnected output pins are passed over, and the first connected one decides the path;
        // other branches are not tried.
        for (const Ref<Pin>& pin : f->pins())
            if (pin->direction() == PinDirection::Output)
                if (Ref<Pin> peer = pin->connectedTo()) {
                    next = peer->filter();
                    break;
                }
        f = next;
    }
    return nullptr;
}

// Sharpness and gamma have no video balance property: the surface keeps them per mixer.
std::mutex& SurfaceLock() {
    static std::mutex m;
    return m;
}
// Holds sharpness first and gamma second, keyed by the mixer's address. Callers must hold
// SurfaceLock while they use the map or an entry in it.
std::map<const Filter*, std::pair<int32_t, int32_t>>& SurfaceExtras() {
    static std::map<const Filter*, std::pair<int32_t, int32_t>> m;
    return m;
}

class OverlayFace final : public OverlayColourControls {
public:
    explicit OverlayFace(Ref<Filter> mixer) : mixer_(std::move(mixer)) {}
    ~OverlayFace() override = default;
    HResult getOverlaySurfaceColorControls(DDColorControl* c) override {
        if (!c) return E_POINTER;
        // Looked up on each call, so a renderer connected or replaced after this face was made is
        // found. With none downstream, the first four values read as their defaults and writes to
        // them have no effect.
        VideoRendererFilter* r = RendererDownstream(mixer_.get());
        c->flags = 0x3F;
        int32_t* values[4] = {&c->brightness, &c->contrast, &c->hue, &c->saturation};
        // Rounds to the nearest integer, because dividing by a factor such as 1.0 / 10000 can land
        // just below a whole number and a plain cast would lose one.
        for (int p = 0; p < 4; ++p) *values[p] = int32_t(std::lround(ReadUnits(r, kOverlayColourUnits[p])));
        std::lock_guard l(SurfaceLock());
        auto it = SurfaceExtras().find(mixer_.get());
        c->sharpness = it == SurfaceExtras().end() ? int32_t(kOverlayColourUnits[4].def) : it->second.first;
        c->gamma = it == SurfaceExtras().end() ? int32_t(kOverlayColourUnits[5].def) : it->second.second;
        return S_OK;
    }
    HResult setOverlaySurfaceColorControls(const DDColorControl* c) override {
        if (!c) return E_POINTER;
        VideoRendererFilter* r = RendererDownstream(mixer_.get());
        const int32_t values[4] = {c->brightness, c->contrast, c->hue, c->saturation};
        for (int p = 0; p < 4; ++p)
            if (c->flags & (1u << p)) WriteUnits(r, kOverlayColourUnits[p], values[p]);
        std::lock_guard l(SurfaceLock());
        auto& extra = SurfaceExtras()[mixer_.get()];
        if (extra == std::pair<int32_t, int32_t>{0, 0}) extra = {5, 1};
        // The limits repeat the ranges in rows 4 and 5 of kOverlayColourUnits and must change
        // together with them.
        if (c->flags & DDCOLOR_SHARPNESS) extra.first = std::clamp(c->sharpness, 0, 10);
        if (c->flags & DDCOLOR_GAMMA) extra.second = std::clamp(c->gamma, 0, 500);
        return S_OK;
    }

private:
    Ref<Filter> mixer_;
};

} // namespace

// Returns null for a null filter or one that is not a video renderer, so a face that is handed out
// has a usable r_.
Ref<VmrProcAmp9> vmrProcAmp9(const Ref<Filter>& renderer) {
    if (!dynamic_cast<VideoRendererFilter*>(renderer.get())) return nullptr;
    return makeObject<ProcAmp9Face>(renderer);
}

Ref<VideoProcessorControl> videoProcessor(const Ref<Filter>& renderer) {
    if (!dynamic_cast<VideoRendererFilter*>(renderer.get())) return nullptr;
    return makeObject<ProcessorFace>(renderer);
}

// Goes by class id, as the face sits on the mixer and finds the renderer later; the mixer need not
// be connected yet.
Ref<OverlayColourControls> overlayColourControls(const Ref<Filter>& mixer) {
    if (!mixer || mixer->classId() != CLSID_OverlayMixer) return nullptr;
    return makeObject<OverlayFace>(mixer);
}

} // namespace plat
