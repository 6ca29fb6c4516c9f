// The live TV view's picture values: applied from the tuner's settings to its TV control and
// saved back from it (the picture controls' "Apply" and "Cancel").
#include "app/mainframe.h"
#include "skin/pictctrl.h"
#include "tv/TunerSettings.h"

namespace {

std::string KeyOf(const CTunerSettings& s, int prop) {
    return ProcAmpKey(prop, s.m_bUseVideoProcAmp, s.m_bUseVMR, s.m_bUseEVP);
}

}  // namespace

void CTVView::ApplyProcAmp() {
    if (!m_pTVCtrl || !m_pSettings) return;
    for (int p = 0; p <= 9; ++p) {
        CProcAmpRange r;
        if (!TVGetProcAmp(m_pTVCtrl.get(), p, r)) continue;
        TVSetProcAmp(m_pTVCtrl.get(), p, m_pSettings->ReadInt(CTunerSettings::kSection, KeyOf(*m_pSettings, p), r.m_nDefault));
    }
}

void CTVView::SaveProcAmp() {
    if (!m_pTVCtrl || !m_pSettings) return;
    for (int p = 0; p <= 9; ++p) {
        CProcAmpRange r;
        if (!TVGetProcAmp(m_pTVCtrl.get(), p, r)) continue;
        m_pSettings->WriteInt(CTunerSettings::kSection, KeyOf(*m_pSettings, p), r.m_nValue);
    }
}
