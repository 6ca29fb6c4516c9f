// The recording the TV view plays: the picture presets kept in its information file are put on
// the picture once it plays, and become the tuner's file values, so that the picture steps
// start from them; they go back into the file when playback stops (notification 6).
#include "app/mainframe.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

void CTVView::ApplyPlayedPresets() {
    if (!m_pFrame || m_pFrame->m_nTVPlayMode != 1 || !m_pTVCtrl) return;
    const CSelData& rec = m_pFrame->m_playedRec;
    if (rec.m_nDspRatio != -1) {
        Ctl(m_pTVCtrl, ztvctrl_id::kSetAspectRatio, int32_t(rec.m_nDspRatio + 1));
        if (m_pSettings) m_pSettings->m_nFileAspectRatio = rec.m_nDspRatio;
    }
    const int32_t presets[4] = {rec.m_nDspPresX, rec.m_nDspPresY, rec.m_nDspPresXLeft, rec.m_nDspPresYTop};
    if (presets[0] != -1 || presets[1] != -1 || presets[2] != -1 || presets[3] != -1) {
        int32_t zoom[4] = {0, 0, 0, 0};  // zoom x, zoom y, offset x, offset y
        Ctl(m_pTVCtrl, ztvctrl_id::kGetZoom, &zoom[0], &zoom[1], &zoom[2], &zoom[3]);
        for (int i = 0; i < 4; ++i)
            if (presets[i] != -1) zoom[i] = presets[i];
        Ctl(m_pTVCtrl, ztvctrl_id::kSetZoom, zoom[0], zoom[1], zoom[2], zoom[3]);
        if (m_pSettings) {
            m_pSettings->m_nFileZoomPresX = zoom[0];
            m_pSettings->m_nFileZoomPresY = zoom[1];
            m_pSettings->m_nFileZoomPresXLeft = zoom[2];
            m_pSettings->m_nFileZoomPresYTop = zoom[3];
        }
    }
    const plat::Rect& crop = rec.m_rcDspCrop;
    if (crop.left != -1 && crop.top != -1)
        Ctl(m_pTVCtrl, ztvctrl_id::kSetCrop, int32_t(crop.left), int32_t(crop.top), int32_t(crop.right),
            int32_t(crop.bottom));
}
