#pragma once
// Filter, pin and renderer utilities shared by the player windows and the automation
// object: finding a registered filter by friendly name in a category, counting and
// finding pins, finding a filter of a graph by the type of its first input, emptying a
// graph and converting interlace flags.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/media/filters.h"
#include "plat/media/graph.h"

namespace ketdvd {

// Whether a registered friendly name matches the wanted name: the wanted name begins with
// it, without regard to case ("ffdshow" serves "ffdshow Video Decoder", not the reverse).
bool FriendlyNameMatches(const std::string& wanted, const std::string& friendly);

// A filter of the category. With a name: the first device whose friendly name matches it
// and binds. Without a name: the first device bound; with monikers given, every device's
// moniker is appended to it in enumeration order (at most maxMonikers). Null when none.
plat::Ref<plat::Filter> FindFilterInCategory(const plat::Guid& category, const char* name,
                                             std::vector<plat::DeviceMoniker>* monikers = nullptr,
                                             size_t maxMonikers = 30);

plat::HResult CountPins(plat::Filter* filter, int32_t* inputs, int32_t* outputs);
// The n-th pin (from 0) of that direction; E_FAIL (out cleared) when there is none.
plat::HResult GetPin(plat::Filter* filter, plat::PinDirection dir, int32_t n, plat::Ref<plat::Pin>* out);
// The n-th input pin, borrowed (the filter keeps it alive).
plat::Pin* GetInputPin(plat::Filter* filter, int32_t n);
// The first pin of that direction offering a type of the sub-type; index gets its position
// among all pins.
plat::Ref<plat::Pin> FindPinBySubtype(plat::Filter* filter, plat::PinDirection dir, const plat::Guid& subtype,
                                      int32_t* index);
// The first filter of the graph whose first input is connected with that major and sub-type.
// Stops with the error at the first filter whose first input cannot tell its type.
plat::HResult FindFilterByMediaType(plat::FilterGraph* graph, const plat::Guid* major, const plat::Guid& subtype,
                                    plat::Ref<plat::Filter>* out);
void RemoveAllFilters(plat::FilterGraph* graph);

// Moves ffdshow's video decoder to its next preset and saves its own settings: the first
// preset while presets are off, else the one after the active one; after the last, presets
// go off. The preset now in use (empty: none); nullopt when the filter is not ffdshow's
// decoder or a call failed.
std::optional<std::string> CycleFFDShowPreset(const plat::Ref<plat::Filter>& ffdshow);

// Interlace flags of a video header to the mixing renderer's sample format.
using plat::AMINTERLACE_1FieldPerSample;
using plat::AMINTERLACE_Field1First;
using plat::AMINTERLACE_IsInterlaced;
enum VMR9SampleFormat : int32_t {
    VMR9_SampleReserved = 1,
    VMR9_SampleProgressiveFrame = 2,
    VMR9_SampleFieldInterleavedEvenFirst = 3,
    VMR9_SampleFieldInterleavedOddFirst = 4,
    VMR9_SampleFieldSingleEven = 5,
    VMR9_SampleFieldSingleOdd = 6,
};
int32_t ConvertInterlaceFlags(uint32_t flags);

} // namespace ketdvd
