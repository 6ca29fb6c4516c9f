// The player windows' picture settings: the values loaded from the profile, put into the
// renderer in use (overlay mixer, enhanced renderer or mixing renderer 9) and read back
// into the profile when the picture-control panel closes with its OK; the picture-control
// and zoom panels over the video.
#include <cstdlib>

#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "PlayerWindows.h"
#include "plat/media/picture.h"

namespace ketdvd {

using plat::HResult;

namespace {

// The mixing renderer's "not set" value: the renderer's own default is taken.
constexpr float kNotSet = -1000.0f;

// A mixing-renderer value as its stored text ("%f") gives it back.
float SixDecimals(float v) { return float(std::strtod(plat::strprintf("%f", double(v)).c_str(), nullptr)); }

} // namespace

plat::Profile& CPlayerWindow::PictureProfile() const { return App().m_profile; }

bool CPlayerWindow::PanelsAllowed() const { return (m_bFullScreen || App().m_bWindowMode) && m_bPlaying; }

// Fills the members only; nothing reaches a renderer until ApplyPictureSettings runs. All three
// renderers' values are loaded whichever one is in use, so a change of renderer needs no second
// load. The section name comes from the virtual PictureSection, and its string must outlive s,
// which points into it.
void CPlayerWindow::LoadPictureSettings() {
    plat::Profile& p = PictureProfile();
    const std::string section = PictureSection();
    const char* s = section.c_str();
    // A fresh record also drops the flags and other fields that an earlier SavePictureSettings
    // copied in from the renderer.
    m_ColorControl = DDColorControl{};
    m_ColorControl.brightness = p.getInt(s, "OVM_Brightness", 750);
    m_ColorControl.contrast = p.getInt(s, "OVM_Contrast", 10000);
    m_ColorControl.hue = p.getInt(s, "OVM_Hue", 0);
    m_ColorControl.saturation = p.getInt(s, "OVM_Saturation", 10000);
    m_ColorControl.sharpness = p.getInt(s, "OVM_Sharpness", 5);
    m_ColorControl.gamma = p.getInt(s, "OVM_Gamma", 1);
    // A text that is no number gives 0.
    auto number = [&](const char* name) { return float(std::strtod(p.getString(s, name, "-1000").c_str(), nullptr)); };
    // These values are floats kept as text. A missing key reads as "-1000", which equals kNotSet
    // exactly as a float, so ApplyPictureSettings can test for it with == and take the renderer's
    // default instead.
    m_ProcAmp9 = VMR9ProcAmpControl{};
    m_ProcAmp9.brightness = number("VMR_Brightness");
    m_ProcAmp9.contrast = number("VMR_Contrast");
    m_ProcAmp9.hue = number("VMR_Hue");
    m_ProcAmp9.saturation = number("VMR_Saturation");
    // The order brightness, contrast, hue, saturation is fixed: ApplyPictureSettings picks the
    // values by these indexes.
    m_EVPValues[0] = p.getInt(s, "EVP_Brightness", 0);
    m_EVPValues[1] = p.getInt(s, "EVP_Contrast", 0);
    m_EVPValues[2] = p.getInt(s, "EVP_Hue", 0);
    m_EVPValues[3] = p.getInt(s, "EVP_Saturation", 0);
}

// Asks the renderer in use for its picture interface, finds out which controls it announces and
// sends the members' values for those. A missing interface counts as nothing to do (0) for the
// overlay mixer and the mixing renderer 9, but gives E_NOINTERFACE for the enhanced renderer.
// Otherwise the result is that of the final set call.
HResult CPlayerWindow::ApplyPictureSettings() {
    const CPictureTarget t = PictureTarget();
    try {
        switch (t.kind) {
        case CPictureTarget::Overlay: {
            auto cc = t.filter ? plat::overlayColourControls(t.filter) : nullptr;
            if (!cc) return 0;
            DDColorControl c;
            // The current record is read first because its flags say which controls exist. Fields
            // without a flag go back just as they were read, instead of being overwritten with
            // profile values the mixer never announced.
            cc->getOverlaySurfaceColorControls(&c);
            if (c.flags & plat::DDCOLOR_BRIGHTNESS) c.brightness = m_ColorControl.brightness;
            if (c.flags & plat::DDCOLOR_CONTRAST) c.contrast = m_ColorControl.contrast;
            if (c.flags & plat::DDCOLOR_HUE) c.hue = m_ColorControl.hue;
            if (c.flags & plat::DDCOLOR_SATURATION) c.saturation = m_ColorControl.saturation;
            if (c.flags & plat::DDCOLOR_SHARPNESS) c.sharpness = m_ColorControl.sharpness;
            if (c.flags & plat::DDCOLOR_GAMMA) c.gamma = m_ColorControl.gamma;
            return cc->setOverlaySurfaceColorControls(&c);
        }
        case CPictureTarget::EVR: {
            auto vp = t.filter ? plat::videoProcessor(t.filter) : nullptr;
            if (!vp) return plat::E_NOINTERFACE;
            plat::Guid mode;
            plat::VideoProcessorCaps caps;
            if (vp->getVideoProcessorMode(&mode) < 0 || vp->getVideoProcessorCaps(&caps) < 0) return 0;
            // The low four bits are the brightness, contrast, hue and saturation flags. All four
            // values are filled in below, and flags tells the processor which of them to take.
            const uint32_t flags = caps.procAmpControlCaps & 0xF;
            plat::DXVA2ProcAmpValues v;
            v.brightness = m_EVPValues[0];
            v.contrast = m_EVPValues[1];
            v.hue = m_EVPValues[2];
            v.saturation = m_EVPValues[3];
            return vp->setProcAmpValues(flags, &v);
        }
        case CPictureTarget::VMR9: {
            auto pa = t.filter ? plat::vmrProcAmp9(t.filter) : nullptr;
            if (!pa) return 0;
            VMR9ProcAmpControl c;
            // All four controls are asked for before the call; afterwards the loop goes by the
            // flags the record then holds.
            c.flags = plat::ProcAmpControl9_Mask;
            pa->getProcAmpControl(0, &c);
            const std::pair<uint32_t, float VMR9ProcAmpControl::*> fields[] = {
                {plat::ProcAmpControl9_Brightness, &VMR9ProcAmpControl::brightness},
                {plat::ProcAmpControl9_Contrast, &VMR9ProcAmpControl::contrast},
                {plat::ProcAmpControl9_Hue, &VMR9ProcAmpControl::hue},
                {plat::ProcAmpControl9_Saturation, &VMR9ProcAmpControl::saturation}};
            // Each entry pairs a control's flag with a pointer to its field, so one loop body
            // reads the member and writes the same field of c.
            for (const auto& [flag, field] : fields) {
                if (!(c.flags & flag)) continue;
                // A value never set is the renderer's default, kept from now on.
                if (m_ProcAmp9.*field == kNotSet) {
                    plat::VMR9ProcAmpControlRange r;
                    r.property = flag;
                    if (pa->getProcAmpControlRange(0, &r) >= 0) m_ProcAmp9.*field = r.defaultValue;
                }
                // Rounded to what the profile text can hold, so the picture is the same now as
                // after a reload: 0.1234567 goes in as 0.123457, the value that "%f" stores and
                // LoadPictureSettings reads back.
                c.*field = SixDecimals(m_ProcAmp9.*field);
            }
            return pa->setProcAmpControl(0, &c);
        }
        case CPictureTarget::None: break;
        }
    } catch (...) {
    }
    // Reached without a target and after a C++ exception, so callers see 0 in both cases and no
    // exception leaves this method.
    return 0;
}

// Takes the values from the renderer itself, not from the panel or the members, so what is stored
// is what the renderer reports. A target with store off or without a filter leaves both members
// and profile untouched.
void CPlayerWindow::SavePictureSettings() {
    const CPictureTarget t = PictureTarget();
    if (!t.store || !t.filter) return;
    plat::Profile& p = PictureProfile();
    const std::string section = PictureSection();
    const char* s = section.c_str();
    switch (t.kind) {
    case CPictureTarget::Overlay: {
        auto cc = plat::overlayColourControls(t.filter);
        DDColorControl c;
        // A failed read returns before the assignment below, so the members and the profile keep
        // their earlier values.
        if (!cc || cc->getOverlaySurfaceColorControls(&c) < 0) return;
        m_ColorControl = c;
        const std::pair<uint32_t, std::pair<const char*, int32_t>> values[] = {
            {plat::DDCOLOR_BRIGHTNESS, {"OVM_Brightness", c.brightness}}, {plat::DDCOLOR_CONTRAST, {"OVM_Contrast", c.contrast}},
            {plat::DDCOLOR_HUE, {"OVM_Hue", c.hue}}, {plat::DDCOLOR_SATURATION, {"OVM_Saturation", c.saturation}},
            {plat::DDCOLOR_SHARPNESS, {"OVM_Sharpness", c.sharpness}}, {plat::DDCOLOR_GAMMA, {"OVM_Gamma", c.gamma}}};
        // Only announced controls are written; the keys of the others keep what the profile
        // already had.
        for (const auto& [flag, nv] : values)
            if (c.flags & flag) p.writeInt(s, nv.first, nv.second);
        return;
    }
    case CPictureTarget::EVR: {
        auto vp = plat::videoProcessor(t.filter);
        plat::Guid mode;
        plat::VideoProcessorCaps caps;
        if (!vp || vp->getVideoProcessorMode(&mode) < 0 || vp->getVideoProcessorCaps(&caps) < 0) return;
        // The same mask as in ApplyPictureSettings, used twice here: to ask for the values and to
        // choose which keys are written.
        const uint32_t flags = caps.procAmpControlCaps & 0xF;
        plat::DXVA2ProcAmpValues v;
        if (vp->getProcAmpValues(flags, &v) < 0) return;
        // The members keep what they had.
        const std::pair<uint32_t, std::pair<const char*, int32_t>> values[] = {
            {plat::DXVA2_ProcAmp_Brightness, {"EVP_Brightness", v.brightness}},
            {plat::DXVA2_ProcAmp_Contrast, {"EVP_Contrast", v.contrast}},
            {plat::DXVA2_ProcAmp_Hue, {"EVP_Hue", v.hue}},
            {plat::DXVA2_ProcAmp_Saturation, {"EVP_Saturation", v.saturation}}};
        for (const auto& [flag, nv] : values)
            if (flags & flag) p.writeInt(s, nv.first, nv.second);
        return;
    }
    case CPictureTarget::VMR9: {
        auto pa = plat::vmrProcAmp9(t.filter);
        if (!pa) return;
        VMR9ProcAmpControl c;
        c.flags = plat::ProcAmpControl9_Mask;
        if (pa->getProcAmpControl(0, &c) < 0) return;
        m_ProcAmp9 = c;
        const std::pair<uint32_t, std::pair<const char*, float>> values[] = {
            {plat::ProcAmpControl9_Brightness, {"VMR_Brightness", c.brightness}},
            {plat::ProcAmpControl9_Contrast, {"VMR_Contrast", c.contrast}},
            {plat::ProcAmpControl9_Hue, {"VMR_Hue", c.hue}},
            {plat::ProcAmpControl9_Saturation, {"VMR_Saturation", c.saturation}}};
        // Written as "%f" text, the form that LoadPictureSettings parses and SixDecimals imitates.
        for (const auto& [flag, nv] : values)
            if (c.flags & flag) p.writeString(s, nv.first, plat::strprintf("%f", double(nv.second)));
        return;
    }
    case CPictureTarget::None: return;
    }
}

// Opens a new panel each time, replacing one that is still open. The target is fetched once and
// decides both whether a panel may open and which filter it works on.
void CPlayerWindow::ShowProcAmp() {
    const CPictureTarget t = PictureTarget();
    if (t.kind == CPictureTarget::None || !PanelsAllowed()) return;
    if (m_pProcAmpWnd) {
        if (m_pProcAmpWnd->exists()) m_pProcAmpWnd->destroy();
        // The member is cleared before the delete runs, so code reached from the destructor finds
        // null and not a half-destroyed panel. The window itself is destroyed first, while its
        // object is still whole.
        delete std::exchange(m_pProcAmpWnd, nullptr);
    }
    m_pProcAmpWnd = new CProcAmp();
    if (!m_pProcAmpWnd->CreateOver(this, m_pProcAmpWnd->CalcSize(), plat::rgb(0, 0, 0))) {
        // A null m_pProcAmpWnd stands for "no panel", which OnProcAmpClose and DeletePicturePanels
        // rely on, so a panel without a window must not stay in the member.
        delete std::exchange(m_pProcAmpWnd, nullptr);
        return;
    }
    m_pProcAmpWnd->invalidate();
    // Setup takes the overlay mixer, the mixing renderer 9 and the enhanced renderer in that
    // order, and one of the three is passed. The default branch is the mixing renderer 9, since
    // None has already returned above.
    switch (t.kind) {
    case CPictureTarget::Overlay: m_pProcAmpWnd->Setup(t.filter, nullptr, nullptr); break;
    case CPictureTarget::EVR: m_pProcAmpWnd->Setup(nullptr, nullptr, t.filter); break;
    default: m_pProcAmpWnd->Setup(nullptr, t.filter, nullptr); break;
    }
    m_pProcAmpWnd->show(plat::SW_SHOW);
    m_pProcAmpWnd->invalidate();
    m_pProcAmpWnd->update();
    // Raises the panel above its siblings; the two flags make the zero position and size count for
    // nothing.
    m_pProcAmpWnd->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    m_pProcAmpWnd->setFocus();
}

// With 1 the renderer's present values become the stored ones. With anything else the members'
// values are put into the renderer again, which undoes what was tried out in the panel.
int64_t CPlayerWindow::OnProcAmpClose(plat::WParam keep) {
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

// Unlike ShowProcAmp this needs no picture target, because zoom, move and crop belong to the
// player window and not to the renderer's colour controls.
void CPlayerWindow::ShowZoomCtrl() {
    if (!PanelsAllowed()) return;
    if (m_pZoomCtrl) {
        if (m_pZoomCtrl->exists()) m_pZoomCtrl->destroy();
        delete std::exchange(m_pZoomCtrl, nullptr);
    }
    m_pZoomCtrl = new CZoomCtrl();
    if (!m_pZoomCtrl->CreateOver(this, m_pZoomCtrl->CalcSize(), plat::rgb(255, 255, 0))) {
        delete std::exchange(m_pZoomCtrl, nullptr);
        return;
    }
    // The opening values: zoom X and Y, move X and Y, the crop's four sides (put back when
    // the panel's changes are discarded).
    for (int i = 0; i < 8; ++i)
        if (const int32_t* v = GeometryValue(i)) m_pZoomCtrl->m_aGeometry[i] = *v;
    // Runs after the loop above, so the panel already holds the opening geometry. Where
    // GeometryValue gives null, as the base class does, that entry is left as the panel made it.
    m_pZoomCtrl->Setup();
    m_pZoomCtrl->show(plat::SW_SHOW);
    m_pZoomCtrl->invalidate();
    m_pZoomCtrl->update();
    m_pZoomCtrl->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    m_pZoomCtrl->setFocus();
}

// The meaning of 1 is the reverse of OnProcAmpClose: here it discards. If zoom X was 10 on opening
// and is 25 now, 1 writes the 10 back, while any other value leaves the 25 in place.
int64_t CPlayerWindow::OnZoomClose(plat::WParam wParam, plat::LParam) {
    if (!m_pZoomCtrl) return 0;
    if (wParam == 1)
        for (int i = 0; i < 8; ++i)
            if (int32_t* v = GeometryValue(i)) *v = m_pZoomCtrl->m_aGeometry[i];
    // Must follow the copy, so the video is laid out with the final geometry. The copy in turn
    // must come before the delete below, as the opening values live in the panel.
    ApplyZoom();
    if (m_pZoomCtrl->exists()) m_pZoomCtrl->destroy();
    delete std::exchange(m_pZoomCtrl, nullptr);
    invalidate();
    setFocus();
    return 0;
}

// Closes both panels without saving or restoring values and without taking the focus, unlike the
// two close handlers. Calling it again does nothing, since both members are null afterwards.
void CPlayerWindow::DeletePicturePanels() {
    if (m_pZoomCtrl) {
        if (m_pZoomCtrl->exists()) m_pZoomCtrl->destroy();
        delete std::exchange(m_pZoomCtrl, nullptr);
    }
    if (m_pProcAmpWnd) {
        if (m_pProcAmpWnd->exists()) m_pProcAmpWnd->destroy();
        delete std::exchange(m_pProcAmpWnd, nullptr);
    }
}

} // namespace ketdvd
