#pragma once
// Deinterlace modes of the mixing renderers: each mode is one method of the GStreamer
// deinterlacer under an id of this layer, with the technique bit that describes it. The
// ids are this layer's own and stay fixed, so settings that store a mode keep working.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/base/guid.h"
#include "plat/media/graph.h"

namespace plat {

// Technique bits of a mode.
constexpr uint32_t DeinterlaceTech_Unknown = 0x0;
constexpr uint32_t DeinterlaceTech_BOBLineReplicate = 0x1;
constexpr uint32_t DeinterlaceTech_BOBVerticalStretch = 0x2;
constexpr uint32_t DeinterlaceTech_MedianFiltering = 0x4;
constexpr uint32_t DeinterlaceTech_EdgeFiltering = 0x10;
constexpr uint32_t DeinterlaceTech_FieldAdaptive = 0x20;
constexpr uint32_t DeinterlaceTech_PixelAdaptive = 0x40;
constexpr uint32_t DeinterlaceTech_MotionVectorSteered = 0x80;
constexpr uint32_t DeinterlaceTech_BOBVerticalStretch4Tap = 0x100;

// Sample formats of a video description.
constexpr int32_t DeinterlaceSample_Unknown = 0;
constexpr int32_t DeinterlaceSample_ProgressiveFrame = 2;
constexpr int32_t DeinterlaceSample_InterleavedEvenFirst = 3;
constexpr int32_t DeinterlaceSample_InterleavedOddFirst = 4;
constexpr int32_t DeinterlaceSample_FieldSingleEven = 5;
constexpr int32_t DeinterlaceSample_FieldSingleOdd = 6;

// What a stream carries when its modes are asked for.
struct DeinterlaceVideoDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleFormat = DeinterlaceSample_Unknown;
    uint32_t fourcc = 0;
    int32_t inputRateNum = 30000, inputRateDen = 1001;
    int32_t outputRateNum = 30000, outputRateDen = 1001;
};

struct DeinterlaceModeInfo {
    Guid id;
    uint32_t technique = DeinterlaceTech_Unknown;
    std::string method;  // the deinterlacer's method
    int32_t backwardRefs = 0;
    int32_t forwardRefs = 0;
};

// Every mode this layer defines, whether or not the deinterlacer is installed.
const std::vector<DeinterlaceModeInfo>& deinterlaceModeTable();

// The renderers' list of modes for a description and each mode's capabilities. A
// progressive description has no modes; none are offered without the deinterlacer.
class VmrDeinterlaceModes : public virtual Object {
public:
    virtual HResult getDeinterlaceModes(const DeinterlaceVideoDesc& desc, std::vector<Guid>* modes) = 0;
    // E_INVALIDARG for a mode outside the list.
    virtual HResult getDeinterlaceModeCaps(const Guid& mode, const DeinterlaceVideoDesc& desc,
                                           DeinterlaceModeInfo* caps) = 0;
};

} // namespace plat
