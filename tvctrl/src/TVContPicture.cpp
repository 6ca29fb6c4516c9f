// The controller's side of the picture, sound, device and property-page methods: the
// capture-device list, the speaker volume, the picture record in use, filters by kind,
// property frames of filters and pins, and the renderer's deinterlace modes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "PlaybackGraph.h"
#include "TVCont.h"
#include "TVContMixer.h"
#include "plat/dialog/property_frame.h"
#include "plat/media/deinterlace.h"
#include "plat/media/mediatype.h"
#include "plat/media/renderers.h"

using plat::Filter;
using plat::Pin;
using plat::Ref;

// Serves the host's requests about sound, filters and deinterlacing by asking the live graph at
// the moment of the call. Both volume methods bind the mixer and refresh its details before they
// touch the channel values. FilterOfKind turns a number into a filter, which ShowFilterPages opens
// on the running graph, while ShowPinPages first stops the graph and removes what hangs below the
// capture filter. DeinterlaceModeBlock packs into bytes what RendererDeinterlaceModes lists, and
// that list depends on the input format DescribeInput finds.
void CTVCont::LoadCaptureDevices() {
    if (m_aCaptureDevices.GetCount() != 0) return;
    m_aCaptureDevices.ReadCursor();
    if (m_aCaptureDevices.GetCount() == 0) m_aCaptureDevices.Enumerate();
}

std::string CTVCont::CaptureDeviceName(const CCaptureDevice& d) {
    return d.m_sFriendlyName.empty() ? d.m_sTunerName : d.m_sFriendlyName;
}

bool CTVCont::GetVolume(int32_t* min, int32_t* max, int32_t* current) {
    // The order matters: binding comes before m_pVolumeMixer is dereferenced, and the empty check
    // protects v[0] below. On false the three outputs are left untouched.
    if (!BindVolumeMixer() || !m_pVolumeMixer->GetControlDetails() || m_pVolumeMixer->m_aValues.empty()) return false;
    const CMixerBase& m = *m_pVolumeMixer;
    // With several channels the louder of the first two is reported: 20000 and 45000 give 45000.
    const std::vector<uint32_t>& v = m.m_aValues;
    *min = m.m_Control.lMinimum;
    *max = m.m_Control.lMaximum;
    *current = int32_t(v.size() > 1 ? std::max(v[0], v[1]) : v[0]);
    return true;
}

void CTVCont::SetVolume(int32_t value) {
    if (!BindVolumeMixer() || !m_pVolumeMixer->GetControlDetails() || m_pVolumeMixer->m_aValues.empty()) {
        TraceStep("CTVCont::SetVolume", 0, "<< No Mixer >>");
        return;
    }
    CMixerBase& m = *m_pVolumeMixer;
    std::vector<uint32_t>& v = m.m_aValues;
    if (v.size() > 1) {
        SetBalancedLevel(v, value);
    } else {
        const uint32_t top = uint32_t(m.m_Control.lMaximum);
        // A request above the control's maximum is cut to it: with a maximum of 65535, 70000 is
        // written as 65535.
        v[0] = std::min(uint32_t(value), top);
    }
    // v refers to the mixer object's own array, so the new levels reach the device only with this
    // call.
    m.SetControlDetails();
}

// The numbers are a contract with the callers, so existing ones must keep their meaning. The
// result is null for an unknown number and also for a known kind whose filter is not present, so
// callers have to test it.
Ref<Filter> CTVCont::FilterOfKind(int32_t kind) {
    switch (kind) {
    case 1: return m_pCaptureFilter;
    case 2: return m_pAudioCaptureFilter;
    case 3: return m_pCrossbarFilter;
    case 4: return m_pCrossbarFilter2;
    case 5: return m_pVideoFilter;
    case 6: return m_pAudioFilter;
    case 7: return m_pVideoDecFilter;
    case 8: return m_pAudioDecFilter;
    case 9: return m_pTunerFilter;
    case 10: return m_pTvAudioFilter;
    case 11: return m_pNetRender;
    case 12: return m_pVideoCodec;
    case 13: return m_pAudioCodec;
    case 14: return m_pMPEGMuxer;
    case 15: return FindFFDShow();
    default: return nullptr;
    }
}

void CTVCont::ShowFilterPages(plat::WindowHandle owner, int32_t kind) {
    Ref<Filter> f = FilterOfKind(kind);
    if (!f) return;
    // The pages work on the running graph: what is applied shows at once.
    ShowPropertyPages(owner, f.get(), false);
    // Only the capture filter's pages can change values that the control keeps its own copy of, so
    // these are read back afterwards. A filter without a tuner interface, or a failing query,
    // leaves the stored format as it was.
    if (kind != 1) return;
    int32_t format = 0;
    if (auto* tuner = dynamic_cast<plat::AnalogTvTuner*>(f.get()); tuner && plat::succeeded(tuner->getTvFormat(&format))) {
        m_nCaptureTVFormat = format;
        SetSettingInt("TV", "CaptureTVFormat", format);
    }
    if (m_bMPEG2Card) ReadEncoderSettings();
}

namespace {

// Every filter fed, directly or further down, by the filter's outputs.
void CollectDownstream(Filter* from, std::set<Filter*>& seen, std::vector<Ref<Filter>>& out) {
    for (const Ref<Pin>& p : from->pins()) {
        if (p->direction() != plat::PinDirection::Output) continue;
        Ref<Pin> peer = p->connectedTo();
        Filter* next = peer ? peer->filter() : nullptr;
        // A filter already seen ends the descent, which stops endless recursion on a loop and
        // lists a filter reached by two paths once: if A feeds B and C and both feed D, D appears
        // a single time.
        if (!next || !seen.insert(next).second) continue;
        out.emplace_back(next);
        CollectDownstream(next, seen, out);
    }
}

} // namespace

void CTVCont::ShowPinPages(plat::WindowHandle owner, int32_t pinType) {
    if ((pinType != 1 && pinType != 2) || !m_pCaptureFilter) return;
    // A pin's pages are those of its stream configuration; the pins of this platform offer
    // them as a property source. Without pages the graph is left as it is.
    Ref<Pin> pin = FindPinByName(m_pCaptureFilter.get(), pinType == 1 ? "Capture" : "Preview", nullptr);
    // This is a plain pointer into the pin, so the pin reference has to live until the property
    // frame is done. A pin that was not found gives null here and is caught by the next check.
    auto* pages = dynamic_cast<plat::PropertySource*>(pin.get());
    if (!pages || pages->properties().empty()) return;
    stopMedia();
    if (plat::FilterGraph* graph = m_pCaptureFilter->graph()) {
        // The capture filter counts as seen from the start, so a path leading back to it cannot
        // put it on the list of filters to remove.
        std::set<Filter*> seen{m_pCaptureFilter.get()};
        std::vector<Ref<Filter>> downstream;
        // The whole list is gathered before anything is disconnected, because the walk follows the
        // very connections that the loop below breaks.
        CollectDownstream(m_pCaptureFilter.get(), seen, downstream);
        for (const Ref<Filter>& f : downstream) {
            DisconnectAllPins(f.get());
            graph->removeFilter(f);
        }
        DisconnectAllPins(m_pCaptureFilter.get());
    }
    plat::showPropertyFrame(owner, 30, 30, "", pages);
    runMedia();
}

// Bit 0x1 decides first: without it the result is progressive whatever the other bits say, so 0x6
// is progressive. Then 0x2 selects single fields over interleaved ones, and 0x4 selects even over
// odd: 0x5 gives InterleavedEvenFirst and 0x3 gives FieldSingleOdd.
int32_t DeinterlaceCapsToMode(uint32_t flags) {
    if (!(flags & 0x1)) return plat::DeinterlaceSample_ProgressiveFrame;
    if (flags & 0x2) return (flags & 0x4) ? plat::DeinterlaceSample_FieldSingleEven : plat::DeinterlaceSample_FieldSingleOdd;
    return (flags & 0x4) ? plat::DeinterlaceSample_InterleavedEvenFirst : plat::DeinterlaceSample_InterleavedOddFirst;
}

namespace {

// The characters Y, U, Y, 2 with the first one in the lowest byte.
constexpr uint32_t kFourccYUY2 = 0x32595559;
// Each record is 256 bytes of identifier text followed by a 4-byte technique number.
constexpr size_t kModeRecordSize = 260;
constexpr size_t kModeIdSize = 256;

void PutInt32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    // Writes the low byte first on every host: 260 becomes 04 01 00 00. The caller must have four
    // bytes available at this position.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// The description of what the renderer's first input receives; 640 x 480 without a
// usable video format.
plat::DeinterlaceVideoDesc DescribeInput(Filter* renderer, bool vmr7) {
    plat::DeinterlaceVideoDesc d;
    d.width = 640;
    d.height = 480;
    d.fourcc = kFourccYUY2;
    if (!renderer) return d;
    for (const Ref<Pin>& p : renderer->pins()) {
        if (p->direction() != plat::PinDirection::Input) continue;
        plat::MediaType mt;
        // An unconnected first input ends the search with the defaults still in place; later
        // inputs are not tried.
        if (plat::failed(p->connectionMediaType(&mt))) break;
        if (mt.formatType == plat::FORMAT_VideoInfo) {
            if (auto vi = plat::decodeVideoInfo(mt.format)) {
                d.width = vi->bmi.width;
                // A bitmap height is negative when the rows run top-down, so -480 has to count as
                // 480.
                d.height = std::abs(vi->bmi.height);
            }
        } else if (mt.formatType == plat::FORMAT_VideoInfo2) {
            if (auto vi = plat::decodeVideoInfo2(mt.format)) {
                d.width = vi->bmi.width;
                d.height = std::abs(vi->bmi.height);
                d.sampleFormat = vmr7 ? 0 : DeinterlaceCapsToMode(vi->interlaceFlags);
                // 60000/1001 is about 59.94 pictures a second, one for each field of 29.97
                // interlaced frames.
                if (vi->interlaceFlags & 0x1) {
                    d.outputRateNum = 60000;
                    d.outputRateDen = 1001;
                }
            }
        }
        break;
    }
    return d;
}

} // namespace

// Null does more than mark a missing name: RendererDeinterlaceModes drops every mode whose
// technique has none.
const char* DeinterlaceTechniqueName(uint32_t technique) {
    switch (technique) {
    case plat::DeinterlaceTech_BOBLineReplicate: return "BOB Line Replicate";
    case plat::DeinterlaceTech_BOBVerticalStretch: return "BOB Vertical Stretch";
    case plat::DeinterlaceTech_MedianFiltering: return "Median Filtering";
    case plat::DeinterlaceTech_EdgeFiltering: return "Edge Filtering";
    case plat::DeinterlaceTech_FieldAdaptive: return "Field Adaptive";
    case plat::DeinterlaceTech_PixelAdaptive: return "Pixel Adaptive";
    case plat::DeinterlaceTech_MotionVectorSteered: return "Motion Vector Steered";
    default: return nullptr;
    }
}

bool CTVCont::RendererDeinterlaceModes(plat::Filter* renderer, std::vector<std::pair<plat::Guid, uint32_t>>* listed,
                                       int32_t* current) {
    // The outputs are reset before any test, so a renderer without both interfaces yields an empty
    // list and -1.
    listed->clear();
    *current = -1;
    auto* control = dynamic_cast<plat::VmrDeinterlaceControl*>(renderer);
    auto* modes = dynamic_cast<plat::VmrDeinterlaceModes*>(renderer);
    if (!control || !modes) return false;
    // Passing null makes DescribeInput return its defaults, which is what a renderer that is not
    // part of the graph is asked with.
    const plat::DeinterlaceVideoDesc desc = DescribeInput(m_bUseVMR ? renderer : nullptr, m_bUseVMR && m_bForceVMR7);
    plat::Guid now{};
    control->getDeinterlaceMode(0, &now);
    std::vector<plat::Guid> ids;
    modes->getDeinterlaceModes(desc, &ids);
    for (const plat::Guid& id : ids) {
        plat::DeinterlaceModeInfo caps;
        if (plat::failed(modes->getDeinterlaceModeCaps(id, desc, &caps)) || !DeinterlaceTechniqueName(caps.technique))
            continue;
        // The index counts listed modes only and is taken just before the mode is appended: if the
        // first of three modes is skipped and the third is current, the result is 1.
        if (id == now) *current = int32_t(listed->size());
        listed->emplace_back(id, caps.technique);
    }
    return true;
}

// The block starts with the current index at 0 and the count at 4, and the records follow from 8.
// Two modes make 528 bytes, with the second record at 268 and its technique at 524.
std::vector<uint8_t> CTVCont::DeinterlaceModeBlock() {
    Ref<Filter> renderer;
    if (m_bUseVMR) renderer = m_pVideoFilter;
    else plat::createFilter(plat::CLSID_VideoMixingRenderer9, &renderer);  // only asked, never added
    int32_t current = 0;
    std::vector<std::pair<plat::Guid, uint32_t>> listed;
    RendererDeinterlaceModes(renderer.get(), &listed, &current);
    // No current mode is sent as index 0. If there is no usable renderer, the block is just eight
    // zero bytes.
    current = std::max(current, 0);
    std::vector<uint8_t> block(8 + kModeRecordSize * listed.size(), 0);
    PutInt32(block, 0, current);
    PutInt32(block, 4, int32_t(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i) {
        const size_t at = 8 + kModeRecordSize * i;
        const std::string text = listed[i].first.toString();
        // At most 255 bytes are copied into the zero-filled record, so the text always keeps a
        // terminating zero.
        std::memcpy(&block[at], text.data(), std::min(text.size(), kModeIdSize - 1));
        PutInt32(block, at + kModeIdSize, int32_t(listed[i].second));
    }
    return block;
}
