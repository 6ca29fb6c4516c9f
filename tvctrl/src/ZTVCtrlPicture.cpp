// IZTVCtrl: sound volume and mute, aspect, zoom and crop, closed captions, property pages
// of filters and pins, the capture-device list, the known decoders and the renderer's
// deinterlace modes.
#include <iterator>

#include "PlaybackGraph.h"
#include "TVCont.h"
#include "ZTVCtrl.h"

using plat::HResult;
using plat::VariantBool;

namespace {

// Runs fn; a failure inside is swallowed, as every method of the surface does.
template <class F>
HResult Quietly(F fn) {
    try {
        fn();
    } catch (...) {
    }
    // The result is S_OK on the failure path too, so a caller learns of a failure only from
    // outputs that keep the values they had before the call.
    return plat::S_OK;
}

// N is deduced from the table, so the bound follows when rows are added. The negative test comes
// before the cast to size_t, which would turn -1 into a huge number. An index outside the table
// leaves both outputs as they were, and either pointer may be null.
template <size_t N>
void DecoderRow(const CDecoderRow (&table)[N], int32_t lIndex, std::string* bsName, VariantBool* pUsed) {
    if (lIndex < 0 || size_t(lIndex) >= N) return;
    if (bsName) *bsName = table[lIndex].filter;
    // The in-use mark is never set.
    if (pUsed) *pUsed = VariantBool(false);
}

} // namespace

// ---- sound

HResult CZTVCtrl::IsMute(VariantBool* pVal) {
    return Quietly([&] {
        CTVCont& c = *m_pTVCont;
        // During file playback the playback graph holds the mute state that counts, otherwise the
        // controller does. Mute, VolumeUp and VolumeDown make the same choice by m_bPlayerMode.
        const bool muted = c.m_bPlayerMode ? c.Playback().IsMuted() : c.IsMute();
        if (pVal) *pVal = VariantBool(muted);
    });
}

HResult CZTVCtrl::Mute(VariantBool bMute) {
    return Quietly([&] {
        CTVCont& c = *m_pTVCont;
        // The two paths read the flag differently: playback mutes on any nonzero value, while the
        // live path mutes only on -1, the automation value for true. A plain 1 therefore mutes a
        // playing file but counts as false for live sound.
        if (c.m_bPlayerMode) c.Playback().SetMute((uint16_t(bMute.value) & 0xFFFF) != 0 ? 1 : 0);
        else c.SmartMute(bMute.value == -1);
    });
}

HResult CZTVCtrl::GetVolume(int32_t* lpMin, int32_t* lpMax, int32_t* lpCurrent) {
    return Quietly([&] {
        // The controller fills locals first, which lets the caller pass null for values it does
        // not want and leaves its variables untouched when the query returns false.
        int32_t lo = 0, hi = 0, now = 0;
        if (!m_pTVCont->GetVolume(&lo, &hi, &now)) return;
        if (lpMin) *lpMin = lo;
        if (lpMax) *lpMax = hi;
        if (lpCurrent) *lpCurrent = now;
    });
}

HResult CZTVCtrl::SetVolume(int32_t lNewVal) {
    return Quietly([&] { m_pTVCont->SetVolume(lNewVal); });
}

HResult CZTVCtrl::VolumeUp() {
    return Quietly([&] {
        CTVCont& c = *m_pTVCont;
        if (c.m_bPlayerMode) c.Playback().VolumeUp();
        else c.VolumeUp();
    });
}

HResult CZTVCtrl::VolumeDown() {
    return Quietly([&] {
        CTVCont& c = *m_pTVCont;
        if (c.m_bPlayerMode) c.Playback().VolumeDown();
        else c.VolumeDown();
    });
}

// ---- aspect, zoom and crop

HResult CZTVCtrl::AspectRatio(int32_t* pVal) {
    return Quietly([&] {
        // Callers count aspect modes from 1 and the controller from 0, so its mode 0 is reported
        // as 1. SetAspectRatio takes the same 1 off again, and the two offsets have to change
        // together.
        if (pVal) *pVal = m_pTVCont->AspectRatio() + 1;
    });
}

HResult CZTVCtrl::SetAspectRatio(int32_t nType) {
    // A caller's 1 becomes mode 0, and a caller's 0 reaches the controller as -1.
    return Quietly([&] { m_pTVCont->SetAspectRatio(nType - 1); });
}

HResult CZTVCtrl::ToggleAspectRatio() {
    return Quietly([&] { m_pTVCont->ToggleAspectRatio(); });
}

HResult CZTVCtrl::ChangeZoom(int32_t ldZoomX, int32_t ldZoomY, int32_t ldOffX, int32_t ldOffY) {
    return Quietly([&] { m_pTVCont->ChangeZoom(ldZoomX, ldZoomY, ldOffX, ldOffY); });
}

HResult CZTVCtrl::SetZoom(int32_t lZoomX, int32_t lZoomY, int32_t lOffX, int32_t lOffY) {
    return Quietly([&] { m_pTVCont->SetZoom(lZoomX, lZoomY, lOffX, lOffY); });
}

HResult CZTVCtrl::GetZoom(int32_t* plZoomX, int32_t* plZoomY, int32_t* plOffX, int32_t* plOffY) {
    return Quietly([&] { m_pTVCont->GetZoom(plZoomX, plZoomY, plOffX, plOffY); });
}

HResult CZTVCtrl::SetCrop(int32_t lX1, int32_t lY1, int32_t lX2, int32_t lY2) {
    return Quietly([&] {
        int32_t* crop = m_pTVCont->m_nCrop;
        // The corners are kept in the order x1, y1, x2, y2, which GetCrop relies on. The values
        // are not checked here. SizeVideo follows once all four are stored, so it never works with
        // a half-written crop.
        crop[0] = lX1, crop[1] = lY1, crop[2] = lX2, crop[3] = lY2;
        m_pTVCont->SizeVideo();
    });
}

HResult CZTVCtrl::GetCrop(int32_t* plX1, int32_t* plY1, int32_t* plX2, int32_t* plY2) {
    return Quietly([&] {
        const int32_t* crop = m_pTVCont->m_nCrop;
        if (plX1) *plX1 = crop[0];
        if (plY1) *plY1 = crop[1];
        if (plX2) *plX2 = crop[2];
        if (plY2) *plY2 = crop[3];
    });
}

// ---- captions

HResult CZTVCtrl::IsCCOn(VariantBool* pVal) {
    // Both flags are needed: m_bCaptionsOn alone does not count while captions are disabled for
    // the control.
    if (pVal) *pVal = VariantBool(m_pTVCont->m_bEnableCC && m_pTVCont->m_bCaptionsOn);
    return plat::S_OK;
}

HResult CZTVCtrl::SetCC(VariantBool bDo) {
    // This test stands outside Quietly, which can only return S_OK. It is how the caller learns
    // that captions are not available.
    if (!m_pTVCont->m_bEnableCC) return plat::E_FAIL;
    // Only -1 turns captions on; every other value, 1 included, turns them off.
    return Quietly([&] { m_pTVCont->SetCC(bDo.value == -1 ? 1 : 0); });
}

HResult CZTVCtrl::CanCC(VariantBool* pVal) {
    if (pVal) *pVal = VariantBool(m_pTVCont->m_bEnableCC);
    return plat::S_OK;
}

// ---- property pages

HResult CZTVCtrl::ShowFilterPropertySheet(int32_t hWnd, int32_t nFilterType) {
    return Quietly([&] { m_pTVCont->ShowFilterPages(plat::WindowHandle(hWnd), nFilterType); });
}

HResult CZTVCtrl::ShowPinPropertySheet(int32_t hWnd, int32_t nPinType) {
    return Quietly([&] { m_pTVCont->ShowPinPages(plat::WindowHandle(hWnd), nPinType); });
}

HResult CZTVCtrl::CanShowFilterPropertySheet(int32_t nFilterType, VariantBool* pVal) {
    // A kind outside the range, or a null pVal, leaves the output alone and still returns S_OK, so
    // the caller should set its variable beforehand. The range test needs the filter kinds to stay
    // numbered without gaps between cftVideoCapture and cftffdShow.
    return Quietly([&] {
        // Every kind the sheet can show answers, the network renderer, encoders and
        // multiplexer too.
        if (nFilterType < cftVideoCapture || nFilterType > cftffdShow || !pVal) return;
        *pVal = VariantBool(m_pTVCont->FilterOfKind(nFilterType) != nullptr);
    });
}

// Capture and preview pin get the same answer, namely whether there is a capture filter at all;
// the pin itself is not looked up. Other pin types leave pVal unchanged.
HResult CZTVCtrl::CanShowPinPropertySheet(int32_t nPinType, VariantBool* pVal) {
    if ((nPinType == cptCapturePin || nPinType == cptPreviewPin) && pVal)
        *pVal = VariantBool(m_pTVCont->m_pCaptureFilter != nullptr);
    return plat::S_OK;
}

// ---- capture devices

HResult CZTVCtrl::VideoCapCount(int32_t* pVal) {
    return Quietly([&] {
        const CCaptureDeviceList& list = m_pTVCont->m_aCaptureDevices;
        // Counting stops at 20, at the end of the list or at the first device without a name,
        // whichever comes first. With five devices of which the third has no name, the count is 2,
        // and the later ones are not offered. The size test must stay ahead of GetAt.
        int32_t n = 0;
        while (n < 20 && n < list.GetCount() && !CTVCont::CaptureDeviceName(*list.GetAt(n)).empty()) ++n;
        if (pVal) *pVal = n;
    });
}

HResult CZTVCtrl::GetVideoCapName(int32_t lIndex, std::string* bsName) {
    return Quietly([&] {
        int32_t count = 0;
        // The index is held to the same limit that callers get from VideoCapCount. If counting
        // fails, the count stays 0 and every index is refused, with bsName untouched.
        VideoCapCount(&count);
        if (lIndex < 0 || lIndex >= count || !bsName) return;
        *bsName = CTVCont::CaptureDeviceName(*m_pTVCont->m_aCaptureDevices.GetAt(lIndex));
    });
}

HResult CZTVCtrl::GetVideoCapRegister(int32_t lIndex, std::string* bsName) {
    return Quietly([&] {
        int32_t count = 0;
        VideoCapCount(&count);
        // The bound is the same as in GetVideoCapName, so one index names the same device in both.
        // This call gives the stored m_sDeviceName instead of the name made by CaptureDeviceName.
        if (lIndex < 0 || lIndex >= count || !bsName) return;
        *bsName = m_pTVCont->m_aCaptureDevices.GetAt(lIndex)->m_sDeviceName;
    });
}

HResult CZTVCtrl::VideoCapIndex(int32_t* pVal) {
    // The index is passed on unchecked. It is -1 after the controller has been reset, so it must
    // be tested before it is used with GetVideoCapName.
    if (pVal) *pVal = m_pTVCont->m_nCaptureIndex;
    return plat::S_OK;
}

HResult CZTVCtrl::LoadVideoCaps() {
    return Quietly([&] { m_pTVCont->LoadCaptureDevices(); });
}

// ---- known decoders

HResult CZTVCtrl::VideoDecCount(int32_t* pVal) {
    // The count is the size of the table, so the rows 0 to count - 1 are exactly those DecoderRow
    // accepts.
    if (pVal) *pVal = int32_t(std::size(kVideoDecoders));
    return plat::S_OK;
}

HResult CZTVCtrl::GetVideoDecData(int32_t lIndex, std::string* bsName, VariantBool* pUsed) {
    DecoderRow(kVideoDecoders, lIndex, bsName, pUsed);
    return plat::S_OK;
}

HResult CZTVCtrl::AudioDecCount(int32_t* pVal) {
    if (pVal) *pVal = int32_t(std::size(kAudioDecoders));
    return plat::S_OK;
}

HResult CZTVCtrl::GetAudioDecData(int32_t lIndex, std::string* bsName, VariantBool* pUsed) {
    DecoderRow(kAudioDecoders, lIndex, bsName, pUsed);
    return plat::S_OK;
}

// ---- deinterlace modes

HResult CZTVCtrl::GetDeinterlaceModes(plat::Variant* pArray) {
    return Quietly([&] {
        // The mode block is asked for only when there is somewhere to put it; it travels to the
        // caller as bytes inside a variant.
        if (pArray) *pArray = plat::Variant::bytes(m_pTVCont->DeinterlaceModeBlock(), true);
    });
}
