#include "PlayerWindows.h"

#include "KetDVDPlayerApp.h"
#include "plat/base/text.h"

namespace ketdvd {

namespace {
std::string RectText(const plat::Rect& r) {
    return plat::strprintf("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
}
} // namespace

CPlayerWindow::CPlayerWindow() = default;
CPlayerWindow::~CPlayerWindow() = default;

void CPlayerWindow::RenderBitmap(const CBitmapHolder* holder) {
    if (holder && !holder->bitmap.isNull()) {
        m_osdImage = holder->bitmap;
        m_osdRect = holder->rect;
        Record("RenderBitmap(" + holder->name + ")");
    } else {
        m_osdImage = plat::Image();
        m_osdRect = {};
        Record("RenderBitmap()");
    }
}

void CPlayerWindow::CheckMouseMove(int32_t x, int32_t y) { Record(plat::strprintf("CheckMouseMove(%d,%d)", x, y)); }

void CFilePlayer::SetFullScreen() {
    m_bFullScreen = true;
    Record("SetFullScreen");
}
void CFilePlayer::SetWindowPos(const plat::Rect& rect) {
    m_bFullScreen = false;
    Record("SetWindowPos(" + RectText(rect) + ")");
}
void CFilePlayer::StartBackdrop() { Record("StartBackdrop"); }
void CFilePlayer::PlayFiles(const std::vector<std::string>& files) {
    m_bPlaying = !files.empty();
    std::string list;
    for (const std::string& f : files) list += (list.empty() ? "" : "|") + f;
    Record("PlayFiles(" + list + ")");
}
void CFilePlayer::UpdateVideoRect() { Record("UpdateVideoRect"); }
void CFilePlayer::CloseOverlays() { Record("CloseOverlays"); }

} // namespace ketdvd
