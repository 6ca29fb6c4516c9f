/*
 * Finds the active player window and answers by its type: its presenter, whether images go through
 * that presenter, and how transparent they are. ShowOsdImage then scales a window's rectangle to
 * the screen and hands the image to the player under a name, which RemoveOsdImage later uses to
 * take it away. The player pointers are borrowed from the application object and may be null. The
 * remaining helpers for pointer tracking, fonts, text size and colours keep no state here; the
 * caller holds the tracking state.
 */
#include "PlayerSurface.h"

#include <algorithm>
#include <cstdlib>

#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "video/Presenter.h"

namespace ketdvd {

CDVDPlayer* SurfaceDVDPlayer() {
    CKetDVDPlayerApp& app = App();
    return app.m_pDVDPlayer && app.m_pDVDPlayer->exists() ? app.m_pDVDPlayer.get() : nullptr;
}

CFilePlayer* SurfaceFilePlayer() {
    CKetDVDPlayerApp& app = App();
    return app.m_pFilePlayer && app.m_pFilePlayer->exists() ? app.m_pFilePlayer.get() : nullptr;
}

CPlayerWindow* SurfacePlayer() {
    CFilePlayer* file = SurfaceFilePlayer();
    if (file && App().m_bFilePlayerActive) return file;
    if (CDVDPlayer* dvd = SurfaceDVDPlayer()) return dvd;
    // A file player that has a window but is not marked active still comes back when no DVD window
    // exists, so null means that neither player has a window.
    return file;
}

// The outer casts find the window type, as each player class has its own m_pPresenter. The inner
// cast gives null for an empty presenter or one of another class.
CAllocator* PlayerPresenter(CPlayerWindow* player) {
    if (auto* dvd = dynamic_cast<CDVDPlayer*>(player)) return dynamic_cast<CAllocator*>(dvd->m_pPresenter.get());
    if (auto* file = dynamic_cast<CFilePlayer*>(player)) return dynamic_cast<CAllocator*>(file->m_pPresenter.get());
    return nullptr;
}

bool FileVideoOsdMode(const CFilePlayer* p) {
    return p && (p->m_nRendererMode == 3 || (p->m_nRendererMode == 2 && p->m_nVideoTrans != 0)) && p->IsFullScreen();
}

bool DvdExclusiveOsdMode(const CDVDPlayer* p) { return p && p->m_bVMR9Exclusive && p->IsFullScreen(); }

// Differs from FileVideoOsdMode in the transparency it tests: with renderer mode 2 in full screen,
// info 0 and video 30, the bars use the presenter and the menus do not.
bool MenuOsdMode() {
    CPlayerWindow* active = SurfacePlayer();
    if (auto* file = dynamic_cast<CFilePlayer*>(active))
        return (file->m_nRendererMode == 3 || (file->m_nRendererMode == 2 && file->m_nInfoTrans != 0)) &&
               file->IsFullScreen();
    if (auto* dvd = dynamic_cast<CDVDPlayer*>(active)) return DvdExclusiveOsdMode(dvd);
    return false;
}

int32_t InfoTransparency(const CPlayerWindow* player) {
    if (auto* dvd = dynamic_cast<const CDVDPlayer*>(player)) return dvd->m_nInfoTrans;
    if (auto* file = dynamic_cast<const CFilePlayer*>(player)) return file->m_nInfoTrans;
    return 0;
}

// The DVD player has a single transparency, so its info value serves here too.
int32_t VideoTransparency(const CPlayerWindow* player) {
    if (auto* file = dynamic_cast<const CFilePlayer*>(player)) return file->m_nVideoTrans;
    return InfoTransparency(player);
}

plat::Rect ScaledToScreen(const plat::Rect& r, const CPlayerWindow& player) {
    const plat::Point tl = player.screenToClient({r.left, r.top});
    const plat::Point br = player.screenToClient({r.right, r.bottom});
    const plat::Size screen = plat::screenSize();
    const plat::Rect pr = player.windowRect();
    // At least 1, so a collapsed window cannot cause a division by zero. With a 960 x 540 player
    // on a 1920 x 1080 screen, client point (100, 50) becomes (200, 100).
    const int pw = std::max(1, pr.width()), ph = std::max(1, pr.height());
    return plat::Rect{int(int64_t(tl.x) * screen.cx / pw), int(int64_t(tl.y) * screen.cy / ph),
                      int(int64_t(br.x) * screen.cx / pw), int(int64_t(br.y) * screen.cy / ph)};
}

void ShowOsdImage(CPlayerWindow* player, const std::string& name, const plat::Window& window,
                  const plat::Image& image, int32_t transparency) {
    if (!player) return;
    const plat::Rect r = ScaledToScreen(window.windowRect(), *player);
    // Percent transparency becomes opacity: 30 gives 0.7. The value is not clamped here.
    player->ShowOSDBitmap(name, r, image, float(100 - transparency) / 100.0f, 0);
}

void RemoveOsdImage(CPlayerWindow* player, const std::string& name) {
    if (player) player->RemoveOSDBitmap(name);
}

void TrackPointerMove(plat::Window& window, plat::Point p, plat::Point& last, bool& tracking) {
    if (last.x == -1 && last.y == -1) {
        last = p;
    } else if (std::abs(p.x - last.x) > 10 || std::abs(p.y - last.y) > 10) {
        // Distance counts from the last recorded place, not the previous move, so slow drift adds
        // up: from x = 100, 110 does nothing and 111 arms the tracking.
        window.trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
        tracking = true;
        last = p;
    }
}

plat::FontSpec MenuFontSpec(const CDispParams& disp) {
    plat::FontSpec f;
    f.face = disp.font;
    f.height = -disp.fontSize;
    f.weight = (disp.fontShadow & 1) ? 800 : plat::FW_NORMAL;
    f.italic = (disp.fontShadow & 2) != 0;
    return f;
}

plat::FontSpec ArialSpec(int height, int weight) {
    plat::FontSpec f;
    f.face = "Arial";
    f.height = height;
    f.weight = weight;
    return f;
}

plat::Size TextSize(const plat::FontSpec& font, const std::string& text) {
    // The width limit of 1 << 20 keeps long lines from being constrained, and DT_NOPREFIX measures
    // an ampersand as a character.
    const plat::Rect r = plat::measureTextCached(plat::Font::cached(font), text,
                                                 plat::DT_SINGLELINE | plat::DT_NOPREFIX | plat::DT_CALCRECT, 1 << 20);
    return {r.width(), r.height()};
}

// Multiplies before dividing: 200 at 3/4 gives 150, whereas 3/4 alone would be 0 in integers. den
// must not be 0.
plat::Color DimColor(plat::Color c, int num, int den) {
    return plat::rgb(plat::redOf(c) * num / den, plat::greenOf(c) * num / den, plat::blueOf(c) * num / den);
}

} // namespace ketdvd
