// The DVD player window's picture settings: the picture-control panel, the stored values put
// into the active renderer (overlay mixer, enhanced renderer or mixing renderer 9) and read
// back into the profile when the panel closes with its OK.
#include <cstdlib>

#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "PlayerWindows.h"
#include "plat/media/picture.h"

namespace ketdvd {

using plat::HResult;

namespace {

constexpr const char* kSection = "Player";

// A mixing-renderer value as its stored text ("%f") gives it back.
float SixDecimals(float v) { return float(std::strtod(plat::strprintf("%f", double(v)).c_str(), nullptr)); }

} // namespace

bool CDVDPlayer::HasPictureSettings() const { return !m_bUseVMR || m_bVMR9; }

void CDVDPlayer::ShowProcAmp() {
    if (!HasPictureSettings()) return;
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying) return;
    if (m_pProcAmpWnd) {
        if (m_pProcAmpWnd->exists()) m_pProcAmpWnd->destroy();
        delete std::exchange(m_pProcAmpWnd, nullptr);
    }
    m_pProcAmpWnd = new CProcAmp();
    if (!m_pProcAmpWnd->CreateOver(this, m_pProcAmpWnd->CalcSize(), plat::rgb(0, 0, 0))) {
        delete std::exchange(m_pProcAmpWnd, nullptr);
        return;
    }
    if (m_bUseVMR) m_pProcAmpWnd->Setup(nullptr, m_pVideo, nullptr);
    else if (m_bUseEVP) m_pProcAmpWnd->Setup(nullptr, nullptr, m_pVideo);
    else m_pProcAmpWnd->Setup(m_pMixer, nullptr, nullptr);
    m_pProcAmpWnd->show(plat::SW_SHOW);
    m_pProcAmpWnd->invalidate();
    m_pProcAmpWnd->update();
    m_pProcAmpWnd->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    m_pProcAmpWnd->setFocus();
}

int64_t CDVDPlayer::OnProcAmpClose(plat::WParam keep) {
    if (!m_pProcAmpWnd) return 0;
    try {
        if (keep == 1) SavePictureSettings();
        else ApplyPictureSettings();
        if (m_pProcAmpWnd->exists()) m_pProcAmpWnd->destroy();
        delete std::exchange(m_pProcAmpWnd, nullptr);
        invalidate();
        setFocus();
    } catch (...) {
    }
    return 0;
}

HResult CDVDPlayer::ApplyPictureSettings() {
    if (!HasPictureSettings()) return 0;
    try {
        if (m_pMixer) {
            auto cc = plat::overlayColourControls(m_pMixer);
            if (!cc) return 0;
            plat::DDColorControl c;
            cc->getOverlaySurfaceColorControls(&c);
            if (c.flags & plat::DDCOLOR_BRIGHTNESS) c.brightness = m_ColorControl.brightness;
            if (c.flags & plat::DDCOLOR_CONTRAST) c.contrast = m_ColorControl.contrast;
            if (c.flags & plat::DDCOLOR_HUE) c.hue = m_ColorControl.hue;
            if (c.flags & plat::DDCOLOR_SATURATION) c.saturation = m_ColorControl.saturation;
            if (c.flags & plat::DDCOLOR_SHARPNESS) c.sharpness = m_ColorControl.sharpness;
            if (c.flags & plat::DDCOLOR_GAMMA) c.gamma = m_ColorControl.gamma;
            return cc->setOverlaySurfaceColorControls(&c);
        }
        if (m_bUseEVP) {
            auto vp = m_pVideo ? plat::videoProcessor(m_pVideo) : nullptr;
            if (!vp) return plat::E_NOINTERFACE;
            plat::Guid mode;
            plat::VideoProcessorCaps caps;
            if (vp->getVideoProcessorMode(&mode) < 0 || vp->getVideoProcessorCaps(&caps) < 0) return 0;
            const uint32_t flags = caps.procAmpControlCaps & 0xF;
            plat::DXVA2ProcAmpValues v;
            v.brightness = m_EVPProcAmp[0];
            v.contrast = m_EVPProcAmp[1];
            v.hue = m_EVPProcAmp[2];
            v.saturation = m_EVPProcAmp[3];
            return vp->setProcAmpValues(flags, &v);
        }
        if (m_bVMR9) {
            auto pa = m_pVideo ? plat::vmrProcAmp9(m_pVideo) : nullptr;
            if (!pa) return 0;
            plat::VMR9ProcAmpControl c;
            c.flags = plat::ProcAmpControl9_Mask;
            pa->getProcAmpControl(0, &c);
            if (c.flags & plat::ProcAmpControl9_Brightness) c.brightness = SixDecimals(m_ProcAmp.brightness);
            if (c.flags & plat::ProcAmpControl9_Contrast) c.contrast = SixDecimals(m_ProcAmp.contrast);
            if (c.flags & plat::ProcAmpControl9_Hue) c.hue = SixDecimals(m_ProcAmp.hue);
            if (c.flags & plat::ProcAmpControl9_Saturation) c.saturation = SixDecimals(m_ProcAmp.saturation);
            return pa->setProcAmpControl(0, &c);
        }
    } catch (...) {
    }
    return 0;
}

void CDVDPlayer::SavePictureSettings() {
    if (!HasPictureSettings()) return;
    plat::Profile& p = Profile();
    if (m_pMixer) {
        auto cc = plat::overlayColourControls(m_pMixer);
        if (!cc) return;
        plat::DDColorControl c;
        if (cc->getOverlaySurfaceColorControls(&c) < 0) return;
        m_ColorControl = c;
        const std::pair<uint32_t, std::pair<const char*, int32_t>> values[] = {
            {plat::DDCOLOR_BRIGHTNESS, {"OVM_Brightness", c.brightness}}, {plat::DDCOLOR_CONTRAST, {"OVM_Contrast", c.contrast}},
            {plat::DDCOLOR_HUE, {"OVM_Hue", c.hue}}, {plat::DDCOLOR_SATURATION, {"OVM_Saturation", c.saturation}},
            {plat::DDCOLOR_SHARPNESS, {"OVM_Sharpness", c.sharpness}}, {plat::DDCOLOR_GAMMA, {"OVM_Gamma", c.gamma}}};
        for (const auto& [flag, nv] : values)
            if (c.flags & flag) p.writeInt(kSection, nv.first, nv.second);
        return;
    }
    if (m_pEVPVideo) {
        auto vp = m_pVideo ? plat::videoProcessor(m_pVideo) : nullptr;
        plat::Guid mode;
        plat::VideoProcessorCaps caps;
        if (!vp || vp->getVideoProcessorMode(&mode) < 0 || vp->getVideoProcessorCaps(&caps) < 0) return;
        const uint32_t flags = caps.procAmpControlCaps & 0xF;
        plat::DXVA2ProcAmpValues v;
        if (vp->getProcAmpValues(flags, &v) < 0) return;
        const std::pair<uint32_t, std::pair<const char*, int32_t>> values[] = {
            {plat::DXVA2_ProcAmp_Brightness, {"EVP_Brightness", v.brightness}},
            {plat::DXVA2_ProcAmp_Contrast, {"EVP_Contrast", v.contrast}},
            {plat::DXVA2_ProcAmp_Hue, {"EVP_Hue", v.hue}},
            {plat::DXVA2_ProcAmp_Saturation, {"EVP_Saturation", v.saturation}}};
        for (const auto& [flag, nv] : values)
            if (flags & flag) p.writeInt(kSection, nv.first, nv.second);
        return;
    }
    if (m_bVMR9) {
        auto pa = m_pVideo ? plat::vmrProcAmp9(m_pVideo) : nullptr;
        if (!pa) return;
        plat::VMR9ProcAmpControl c;
        c.flags = plat::ProcAmpControl9_Mask;
        if (pa->getProcAmpControl(0, &c) < 0) return;
        m_ProcAmp = c;
        const std::pair<uint32_t, std::pair<const char*, float>> values[] = {
            {plat::ProcAmpControl9_Brightness, {"VMR_Brightness", c.brightness}},
            {plat::ProcAmpControl9_Contrast, {"VMR_Contrast", c.contrast}},
            {plat::ProcAmpControl9_Hue, {"VMR_Hue", c.hue}},
            {plat::ProcAmpControl9_Saturation, {"VMR_Saturation", c.saturation}}};
        for (const auto& [flag, nv] : values)
            if (c.flags & flag) p.writeString(kSection, nv.first, plat::strprintf("%f", double(nv.second)));
    }
}

} // namespace ketdvd
