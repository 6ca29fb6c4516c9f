// The DVD player window's picture renderer: the overlay mixer, the enhanced renderer or the
// mixing renderer 9 of its graph (the values and panels are the window base's).
#include "PlayerWindows.h"

namespace ketdvd {

bool CDVDPlayer::HasPictureSettings() const { return !m_bUseVMR || m_bVMR9; }

CPlayerWindow::CPictureTarget CDVDPlayer::PictureTarget() const {
    CPictureTarget t;
    if (!HasPictureSettings()) return t;
    if (m_pMixer) {
        t.kind = CPictureTarget::Overlay;
        t.filter = m_pMixer;
    } else if (m_bUseEVP) {
        t.kind = CPictureTarget::EVR;
        t.filter = m_pVideo;
        t.store = m_pEVPVideo != nullptr;
    } else if (m_bVMR9) {
        t.kind = CPictureTarget::VMR9;
        t.filter = m_pVideo;
    }
    return t;
}

} // namespace ketdvd
