// Stored values applied to the running graph: the picture controls (on the renderer or
// the capture card) and the analogue tuner's country, tuning space and input; and the
// user's own mute of the sound card line.
#include "TVCont.h"
#include "plat/base/text.h"
#include "plat/media/analog.h"

namespace {

// The picture controls the capture card's face names (brightness to saturation); the
// renderer path takes the ten proc-amp properties and skips those without a range.
constexpr int32_t kCaptureProperties = 4;
constexpr int32_t kRendererProperties = 10;

} // namespace

void CTVCont::ApplyProcAmp() {
    const char* section = m_sSection.c_str();
    try {
        if (m_bUseVideoProcAmp) {
            const bool rendererKeys = !m_pOverlayMixer || m_bUseVMR || m_bUseEVP;
            for (int32_t p = 0; p < kRendererProperties; ++p) {
                int32_t min = 0, max = 0, step = 0, def = 0, value = 0;
                if (plat::failed(GetRendererProcAmp(p, &min, &max, &step, &def, &value))) continue;
                const std::string key = plat::strprintf(rendererKeys ? "ProcAmp_VMR_%d" : "ProcAmp_OVM_%d", p);
                SetRendererProcAmp(p, GetSettingInt(section, key.c_str(), def));
            }
            return;
        }
        plat::Ref<plat::VideoProcAmp> amp = plat::queryInterface<plat::VideoProcAmp>(m_pCaptureFilter);
        if (!amp) return;
        for (int32_t p = 0; p < kCaptureProperties; ++p) {
            const auto prop = plat::ProcAmpProperty(p);
            int32_t min = 0, max = 0, step = 0, def = 0;
            if (plat::failed(amp->getRange(prop, &min, &max, &step, &def))) continue;
            const std::string key = plat::strprintf("ProcAmp_%d", p);
            amp->set(prop, GetSettingInt(section, key.c_str(), def));
        }
    } catch (...) {
    }
}

void CTVCont::ApplyTunerSettings() {
    if (!m_pTvTunerControl || !m_pCurProfile) return;
    const CTVTuneProfile& p = *m_pCurProfile;
    if (p.m_nTunerConnectInput == -1) return;
    plat::AnalogTvTuner* tuner = m_pTvTunerControl.get();
    const char* section = m_sSection.c_str();
    try {
        int32_t standard = GetSettingInt(section, "TunerVideoStandard", 0);
        if (standard == 0) tuner->getTvFormat(&standard);
        m_nTunerVideoStandard = standard;
        int32_t country = GetSettingInt(section, "TunerCountryCode", 0);
        if (country == 0) tuner->getCountryCode(&country);
        m_nTunerMode = p.m_nTunerMode;
        tuner->putCountryCode(country);
        int32_t space = 0;
        tuner->getTuningSpace(&space);
        tuner->putTuningSpace(GetSettingInt(section, "TunerTuningSpace", space));
        // The tuner face has one input: its type is the connect input's type.
        m_nInputType = p.m_nTunerInputType;
        tuner->putInputType(m_nInputType == 1 ? plat::TunerInput::Antenna : plat::TunerInput::Cable);
        m_nConnectInput = p.m_nTunerConnectInput;
    } catch (...) {
    }
}

bool CTVCont::IsUserMuted() const {
    // The line's state before the control first changed it is the user's own choice; the
    // control's own mutes around switches are not.
    return m_nSavedMute == 1;
}
