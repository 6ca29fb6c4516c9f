/*
 * Base behaviour shared by the player windows: it logs calls, keeps the latest on-screen image and
 * measures pointer travel.
 */
#include "PlayerWindows.h"

#include <cstdlib>

#include "KetDVDPlayerApp.h"
#include "plat/base/text.h"

namespace ketdvd {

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

plat::Size CPlayerWindow::CheckMouseMove(int32_t x, int32_t y) {
    Record(plat::strprintf("CheckMouseMove(%d,%d)", x, y));
    if (m_ptChecked.x < 0 && m_ptChecked.y < 0) {
        m_ptChecked = {x, y};
        return {};
    }
    const int dx = std::abs(x - m_ptChecked.x), dy = std::abs(y - m_ptChecked.y);
    // Small moves leave m_ptChecked alone, so drift adds up: from (100, 100), (108, 100) gives (0,
    // 0) and (109, 100) then gives (9, 0).
    if (dx <= 8 && dy <= 8) return {};
    m_ptChecked = {x, y};
    return {dx, dy};
}

void CFilePlayer::CloseOverlays() { Record("CloseOverlays"); }

} // namespace ketdvd
