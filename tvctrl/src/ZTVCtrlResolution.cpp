// Automation methods of the capture resolution: the sizes the capture pin supports, and
// the change of size (written to the settings before the graph is built).
#include <algorithm>
#include <iterator>

#include "plat/media/streamconfig.h"
#include "TVCont.h"
#include "ZTVCtrl.h"

namespace {

struct ResolutionRow {
    int32_t width, height;
};
// A row's place here is also its place in m_aResolutionSupported, and GetResolution counts the
// marked rows in this order. The rows are not strictly sorted by size, and moving one changes the
// index callers see.
constexpr ResolutionRow kResolutions[23] = {
    {768, 576}, {720, 576}, {720, 480}, {704, 576}, {720, 240}, {640, 480}, {640, 360}, {640, 240},
    {480, 360}, {512, 384}, {384, 288}, {360, 288}, {352, 288}, {360, 240}, {352, 240}, {320, 240},
    {192, 144}, {176, 144}, {160, 144}, {180, 120}, {176, 120}, {160, 120}, {88, 72},
};
// Rows are compared with a size in bytes, so this matches one flag to each row only while a flag
// takes one byte.
static_assert(sizeof(kResolutions) / sizeof(kResolutions[0]) == sizeof(CTVCont::m_aResolutionSupported));

// The size must lie within the limits and be a whole multiple of the step, counted from 0 and not
// from the minimum. With a step of 16 by 8, 352x288 passes, while 360x240 fails because 360 % 16
// is 8. The tests for zero steps must stay before the divisions.
bool Supports(const plat::VideoStreamCaps& c, const ResolutionRow& r) {
    return c.minOutputWidth <= r.width && c.minOutputHeight <= r.height && c.maxOutputWidth >= r.width &&
           c.maxOutputHeight >= r.height && c.outputGranularityX != 0 && c.outputGranularityY != 0 &&
           r.width % c.outputGranularityX == 0 && r.height % c.outputGranularityY == 0;
}

} // namespace

plat::HResult CZTVCtrl::ResolutionsCount(int32_t* pVal) {
    if (!pVal) return plat::E_POINTER;
    *pVal = 0;
    try {
        CTVCont& tv = *m_pTVCont;
        // This and the other early returns report 0 but leave the flags of an earlier query
        // standing.
        if (tv.m_bDigitalMode || tv.m_bPlayerMode || tv.m_bRecording || !tv.m_pBuilder) return plat::S_OK;
        plat::Ref<plat::Pin> pin = tv.ResolutionPin();
        if (!pin) return plat::S_OK;
        bool yuy2 = false;
        for (const plat::MediaType& mt : pin->mediaTypes()) yuy2 = yuy2 || mt.subType == plat::MEDIASUBTYPE_YUY2;
        // Sizes are offered only for a pin that lists YUY2 among its media types.
        if (!yuy2) return plat::S_OK;
        plat::Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin.get());
        if (!config) return plat::S_OK;
        int32_t caps = 0;
        config->getNumberOfCapabilities(&caps);
        // The flags are cleared once, before the loop, because the capabilities add up: a size
        // counts when any one of them covers it, and only once when several do.
        std::fill(std::begin(tv.m_aResolutionSupported), std::end(tv.m_aResolutionSupported), false);
        for (int32_t i = 0; i < caps; ++i) {
            plat::MediaType mt;
            plat::VideoStreamCaps c;
            if (config->getStreamCaps(i, &mt, &c) != plat::S_OK) continue;
            for (size_t row = 0; row < std::size(kResolutions); ++row)
                if (Supports(c, kResolutions[row])) tv.m_aResolutionSupported[row] = true;
        }
        for (bool marked : tv.m_aResolutionSupported) *pVal += marked ? 1 : 0;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetResolution(int32_t lIndex, int32_t* lpX, int32_t* lpY) {
    if (!lpX || !lpY) return plat::E_POINTER;
    *lpX = 320;
    *lpY = 240;
    int32_t n = 0;
    // The index counts marked rows only, so ResolutionsCount has to fill the flags first. With
    // rows 1 and 5 marked, index 0 gives 720x576 and index 1 gives 640x480; index 2 finds nothing
    // and keeps the 320x240 set above.
    for (size_t row = 0; row < std::size(kResolutions); ++row) {
        if (!m_pTVCont->m_aResolutionSupported[row]) continue;
        if (n++ == lIndex) {
            *lpX = kResolutions[row].width;
            *lpY = kResolutions[row].height;
            break;
        }
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetResolution(int32_t lx, int32_t ly) {
    try {
        CTVCont& tv = *m_pTVCont;
        // Once stage 2 is done the size is changed on the controller directly. Before that it is
        // only written to the settings, under the capture or the preview keys depending on
        // m_bForceCapturePin.
        if (tv.m_bStage2Done) {
            tv.SetCaptureResolution(lx, ly);
        } else {
            const bool capture = tv.m_bForceCapturePin;
            tv.SetSettingInt("TV", capture ? "CaptureWidth" : "PreviewWidth", lx);
            tv.SetSettingInt("TV", capture ? "CaptureHeight" : "PreviewHeight", ly);
        }
    } catch (...) {
    }
    return plat::S_OK;
}
