// What the on-screen windows call on the player windows. Named images go to the player's
// presenter; the transport, geometry and mark operations are recorded (their least forms
// until the players' own windows carry them out), keeping the state the windows read.
#include <algorithm>

#include "KetDVDPlayerApp.h"
#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "plat/base/text.h"
#include "video/Presenter.h"

namespace ketdvd {

void CPlayerWindow::ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image,
                                  float alpha, uint32_t colorKey) {
    Record("ShowOSDBitmap(" + name + ")");
    if (CAllocator* p = PlayerPresenter(this))
        p->SetBitmap(name, plat::RectL{rect.left, rect.top, rect.right, rect.bottom}, image, alpha, colorKey);
}

void CPlayerWindow::RemoveOSDBitmap(const std::string& name) {
    Record("RemoveBitmap(" + name + ")");
    if (CAllocator* p = PlayerPresenter(this)) p->RemoveBitmap(name);
}

void CPlayerWindow::ApplyGeometry() {
    std::string values;
    for (int i = 0; i < 8; ++i)
        if (const int32_t* v = GeometryValue(i)) values += (i ? "," : "") + std::to_string(*v);
    Record("ApplyGeometry(" + values + ")");
}

// ---- the DVD player

int32_t* CDVDPlayer::GeometryValue(int index) {
    int32_t* const values[8] = {&m_nZoomX, &m_nZoomY, &m_nZoomXLeft, &m_nZoomYTop,
                                &m_nCropLeft, &m_nCropTop, &m_nCropRight, &m_nCropBottom};
    return index >= 0 && index < 8 ? values[index] : nullptr;
}

void CDVDPlayer::FastForward() { Record("FastForward"); }
void CDVDPlayer::FastBackward() { Record("FastBackward"); }


// ---- the file player

int32_t* CFilePlayer::GeometryValue(int index) {
    int32_t* const values[8] = {&m_nZoomX, &m_nZoomY, &m_nZoomXLeft, &m_nZoomYTop,
                                &m_rcCrop.left, &m_rcCrop.top, &m_rcCrop.right, &m_rcCrop.bottom};
    return index >= 0 && index < 8 ? values[index] : nullptr;
}

void CFilePlayer::Pause(int32_t how) {
    Record(plat::strprintf("Pause(%d)", how));
    // With a graph or a hosted control the transport does it; else only the state flags.
    if (m_pFileMediaControl || m_wndRealPlayer.GetSafeHwnd() || m_wndFlash.GetSafeHwnd()) {
        PlayPause(how == -1 ? 2 : how);
        return;
    }
    if (how == -1) m_bPaused = !m_bPaused;
    else m_bPaused = how != 0;
}

void CFilePlayer::LoadMarks(int32_t entry) {
    Record(plat::strprintf("LoadMarks(%d)", entry));
    if (entry >= 0 && entry < int32_t(m_aFiles.size())) LoadPlayItems(m_aFiles[size_t(entry)]);
}
void CFilePlayer::SaveMarks(int32_t entry) {
    Record(plat::strprintf("SaveMarks(%d)", entry));
    if (entry >= 0 && entry < int32_t(m_aFiles.size())) SavePlayItems(m_aFiles[size_t(entry)]);
}

} // namespace ketdvd
