#pragma once
// Types and free operations of the graph half of the controller.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/com/object.h"
#include "plat/media/capture.h"
#include "plat/media/graph.h"

// A face of a filter or object, null when it has none.
template <class I>
I* Face(plat::Object* o) {
    return o ? dynamic_cast<I*>(o) : nullptr;
}
template <class I>
I* Face(const plat::Ref<plat::Filter>& f) {
    return f ? dynamic_cast<I*>(f.get()) : nullptr;
}

// One filter of a card definition: friendly name, device category code and kind
// (4 multiplexer, 6 video encoder, 7 audio encoder).
struct CCardDefItem {
    std::string sName;
    int32_t nCategory = 0;
    int32_t nKind = 0;
    bool operator==(const CCardDefItem&) const = default;
};
struct CCardDef {
    std::string sName;
    std::vector<CCardDefItem> aItems;
    bool operator==(const CCardDef&) const = default;
};

// The card definition list of Components/mpgcap.ggrf: which further filters a capture
// card (matched by name prefix) needs.
class CCardDefList {
public:
    // Reads installFolder/Components/mpgcap.ggrf; false (list unchanged) when it does not
    // open, false and an empty list when it is damaged.
    bool LoadGraphFile(const std::string& installFolder);
    bool LoadFile(const std::string& path);
    // The file layout, little-endian: int32 count; per card int32 length, name bytes,
    // int32 item count; per item int32 length, name bytes, int32 category, int32 kind.
    static bool ParseGraphFile(const std::vector<uint8_t>& bytes, std::vector<CCardDef>* cards);
    static std::vector<uint8_t> FormatGraphFile(const std::vector<CCardDef>& cards);
    // Card definitions as text: "[card name]" lines, then "filter name|category|kind"
    // lines; '#' starts a comment line. False on a malformed line.
    static bool ParseText(const std::string& text, std::vector<CCardDef>* cards);

    bool FindCard(const std::string& deviceName);
    CCardDefItem GetItem(int index) const;
    int FindKind(int kind) const;
    // The filter of the current card's first item of the kind: looked up by name in the
    // device category of its code, else among the DirectShow filters. Null when none.
    plat::Ref<plat::Filter> CreateFilter(int kind) const;
    // The device category of a code (the DirectShow filter category for unknown codes).
    static plat::Guid CategoryOfCode(int32_t code);
    // The category and friendly name of the current card's filter of the kind; the
    // all-zero GUID when there is none.
    void GetFilterCategory(plat::Guid* category, int kind, std::string* name) const {
        int index = FindKind(kind);
        CCardDefItem item = GetItem(index);
        if (category) *category = index < 0 ? plat::Guid{} : CategoryOfCode(item.nCategory);
        if (name) *name = index < 0 ? std::string() : item.sName;
    }
    // The same operations under the names the settings pages use.
    bool SelectDevice(const std::string& deviceName) { return FindCard(deviceName); }
    int FindRole(int kind) const { return FindKind(kind); }
    CCardDefItem GetFilterRef(int index) const { return GetItem(index); }

    std::vector<CCardDef> m_aCards;
    int m_nCurrent = -1;
};

using CDeviceGraphList = CCardDefList;

// Longest card or filter name the file may hold.
constexpr size_t kCardDefMaxName = 511;

// ---- free graph operations ----

// The crossbar pin of the connector type on the side, as the filter's pin at the same
// position (inputs come first); *index its index within its side.
plat::Ref<plat::Filter> BindCatalogueDevice(const std::string& name, int namesake);
plat::Ref<plat::Pin> FindCrossbarPin(plat::Filter* crossbar, bool input, int32_t physicalType, int* index);
// Takes out every filter downstream of the filter.
void RemoveDownstream(plat::Filter* filter, plat::FilterGraph* graph);
// The builder's render-stream; E_FAIL when it threw.
plat::HResult SafeRenderStream(plat::CaptureGraphBuilder* builder, const plat::Guid* category,
                               const plat::Guid* type, const plat::Ref<plat::Filter>& source,
                               const plat::Ref<plat::Filter>& intermediate, const plat::Ref<plat::Filter>& sink);
plat::HResult SafeRenderStream(plat::CaptureGraphBuilder* builder, const plat::Guid* category,
                               const plat::Guid* type, const plat::Ref<plat::Pin>& source,
                               const plat::Ref<plat::Filter>& intermediate, const plat::Ref<plat::Filter>& sink);
// The first device of the category whose friendly name equals name (whole) or begins
// with it, case ignored; the first device without a name. Null when none binds.
plat::Ref<plat::Filter> FindDeviceByName(const plat::Guid& category, const char* name, bool whole);
// Characters that cannot stand in a file name become blanks; outer blanks go.
std::string& MakeFileNameSafe(std::string& text);
std::string FormatNameIndex(const std::string& name, int number);

// ---- rules the connect operations apply ----

class CTVCont;

// A video source: an output pin in the capture graph, or a filter (the stream-buffer
// source) whose video output is meant.
struct CVideoSource {
    plat::Ref<plat::Pin> pin;
    plat::Ref<plat::Filter> filter;
};
// Renders the source to the video renderer through ffdshow, the deinterlacer or the post
// filter, by way of the overlay mixer on the overlay path. True when the picture got to
// the renderer.
bool RenderVideo(CTVCont& tv, plat::CaptureGraphBuilder* builder, const CVideoSource& source);
// Adds the deinterlacer and ffdshow to the graph when they are used.
void AddVideoOptionFilters(CTVCont& tv, plat::FilterGraph* graph);
// Renders the capture filter's VBI (through the caption decoder) or caption pin to the
// caption sink when captions are enabled.
void RenderCaptions(CTVCont& tv, const char* function, bool intoTimeshift);
// Makes the audio renderer's clock the rendering graph's clock.
void SetAudioClock(CTVCont& tv, const char* function);
// In server mode, adds the network renderer and feeds it from the tee's named output.
bool AddNetworkTap(CTVCont& tv, const char* teePinName);
// Moves the renderers, decoders and post filters out of the capture graph into the source
// graph (under their names there) and puts the stream-buffer sink into the capture graph
// and its source into the source graph. The caller routes the streams into the sink.
bool SplitForTimeshift(CTVCont& tv, const char* function);
// Plays the stream-buffer source in the source graph: its streams through the decoders to
// the renderers, then whatever of its outputs is still free. True when a stream reached
// its renderer.
bool RenderTimeshiftSource(CTVCont& tv, const char* function);
