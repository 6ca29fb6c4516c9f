#pragma once
// The renderers' picture faces in the system's terms, all over the renderer core's video
// balance: the mixing renderer 9's ProcAmp record with its flags and ranges, the overlay
// mixer's 40-byte colour controls, and the enhanced renderer's video processor with its
// capabilities, ranges and 16.16 fixed-point values. The range tables are the units each
// face speaks and how they map onto the video balance (brightness -1..1, contrast 0..2,
// hue -1..1, saturation 0..2).
#include <cstdint>

#include "plat/media/filters.h"

namespace plat {

// Properties by index: 0 brightness, 1 contrast, 2 hue, 3 saturation (the overlay adds
// 4 sharpness and 5 gamma, which the video balance does not have).
struct ProcAmpUnits {
    const char* name;  // the video balance property; null when it has none
    double min, max, step, def;
    double toBalance;  // a value in these units x toBalance = the video balance value
};
// The renderers' own units: brightness -100..100, contrast 0..2, hue -180..180,
// saturation 0..2.
extern const ProcAmpUnits kRendererProcAmpUnits[4];
// The overlay surface's colour controls: brightness and contrast in 1/100 percent of the
// surface's scale, hue in degrees, saturation like contrast, sharpness 0..10, gamma 0..500.
extern const ProcAmpUnits kOverlayColourUnits[6];

// ---- the mixing renderer 9: ProcAmp record and ranges (24 bytes each)
constexpr uint32_t ProcAmpControl9_Brightness = 0x1;
constexpr uint32_t ProcAmpControl9_Contrast = 0x2;
constexpr uint32_t ProcAmpControl9_Hue = 0x4;
constexpr uint32_t ProcAmpControl9_Saturation = 0x8;
constexpr uint32_t ProcAmpControl9_Mask = 0xF;
struct VMR9ProcAmpControl {
    uint32_t size = 24;
    uint32_t flags = 0;
    float brightness = 0;
    float contrast = 0;
    float hue = 0;
    float saturation = 0;
    bool operator==(const VMR9ProcAmpControl&) const = default;
};
static_assert(sizeof(VMR9ProcAmpControl) == 24);
struct VMR9ProcAmpControlRange {
    uint32_t size = 24;
    uint32_t property = 0;  // one ProcAmpControl9_ flag
    float minValue = 0;
    float maxValue = 0;
    float defaultValue = 0;
    float stepSize = 0;
};
static_assert(sizeof(VMR9ProcAmpControlRange) == 24);
class VmrProcAmp9 : public virtual Object {
public:
    // Stream 0 only; the record's flags say which values are given or wanted.
    virtual HResult getProcAmpControl(uint32_t stream, VMR9ProcAmpControl* control) = 0;
    virtual HResult setProcAmpControl(uint32_t stream, const VMR9ProcAmpControl* control) = 0;
    // property of the range record names the property asked.
    virtual HResult getProcAmpControlRange(uint32_t stream, VMR9ProcAmpControlRange* range) = 0;
};

// ---- the overlay mixer: colour controls (40 bytes)
constexpr uint32_t DDCOLOR_BRIGHTNESS = 0x1;
constexpr uint32_t DDCOLOR_CONTRAST = 0x2;
constexpr uint32_t DDCOLOR_HUE = 0x4;
constexpr uint32_t DDCOLOR_SATURATION = 0x8;
constexpr uint32_t DDCOLOR_SHARPNESS = 0x10;
constexpr uint32_t DDCOLOR_GAMMA = 0x20;
constexpr uint32_t DDCOLOR_COLORENABLE = 0x40;
struct DDColorControl {
    uint32_t size = 40;
    uint32_t flags = 0;
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t hue = 0;
    int32_t saturation = 0;
    int32_t sharpness = 0;
    int32_t gamma = 0;
    int32_t colorEnable = 0;
    uint32_t reserved = 0;
    bool operator==(const DDColorControl&) const = default;
};
static_assert(sizeof(DDColorControl) == 40);
class OverlayColourControls : public virtual Object {
public:
    // Every control the surface has (flags 0x3F) with its value.
    virtual HResult getOverlaySurfaceColorControls(DDColorControl* controls) = 0;
    // The controls whose flags are set.
    virtual HResult setOverlaySurfaceColorControls(const DDColorControl* controls) = 0;
};

// ---- the enhanced renderer's video processor (16.16 fixed point)
constexpr uint32_t DXVA2_ProcAmp_Brightness = 0x1;
constexpr uint32_t DXVA2_ProcAmp_Contrast = 0x2;
constexpr uint32_t DXVA2_ProcAmp_Hue = 0x4;
constexpr uint32_t DXVA2_ProcAmp_Saturation = 0x8;
struct DXVA2ValueRange {
    int32_t minValue = 0;
    int32_t maxValue = 0;
    int32_t defaultValue = 0;
    int32_t stepSize = 0;
};
struct DXVA2ProcAmpValues {
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t hue = 0;
    int32_t saturation = 0;
};
struct VideoProcessorCaps {
    uint32_t procAmpControlCaps = 0;  // DXVA2_ProcAmp_ flags
};
constexpr int32_t toFixed16(double v) { return int32_t(v * 65536.0 + (v >= 0 ? 0.5 : -0.5)); }
constexpr double fromFixed16(int32_t v) { return double(v) / 65536.0; }
class VideoProcessorControl : public virtual Object {
public:
    virtual HResult getVideoProcessorMode(Guid* mode) = 0;
    virtual HResult getVideoProcessorCaps(VideoProcessorCaps* caps) = 0;
    // property: one DXVA2_ProcAmp_ flag.
    virtual HResult getProcAmpRange(uint32_t property, DXVA2ValueRange* range) = 0;
    virtual HResult getProcAmpValues(uint32_t flags, DXVA2ProcAmpValues* values) = 0;
    virtual HResult setProcAmpValues(uint32_t flags, const DXVA2ProcAmpValues* values) = 0;
};

// The faces of a renderer (any of the video renderer family) and of an overlay mixer
// (its colour controls drive the renderer downstream of it); null when the filter is not
// of that kind. Values set through one face show through the others.
Ref<VmrProcAmp9> vmrProcAmp9(const Ref<Filter>& renderer);
Ref<VideoProcessorControl> videoProcessor(const Ref<Filter>& renderer);
Ref<OverlayColourControls> overlayColourControls(const Ref<Filter>& mixer);

} // namespace plat
