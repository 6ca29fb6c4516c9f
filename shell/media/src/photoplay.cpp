#include "media/photoplay.h"

#include <algorithm>

#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"

CPhotoPlay::CPhotoPlay(std::vector<std::string> photos) : m_arPhotos(std::move(photos)) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        plat::Canvas* dc = paintCanvas();
        if (!dc) return 0;
        const plat::Rect client = clientRect();
        dc->fillRect(client, plat::rgb(0, 0, 0));
        if (!m_picture.isNull() && m_picture.width() > 0 && m_picture.height() > 0) {
            // Fitted inside the screen, centred, the picture's proportions kept.
            const double sx = static_cast<double>(client.width()) / m_picture.width();
            const double sy = static_cast<double>(client.height()) / m_picture.height();
            const double s = std::min(sx, sy);
            const int w = static_cast<int>(m_picture.width() * s), h = static_cast<int>(m_picture.height() * s);
            const int x = (client.width() - w) / 2, y = (client.height() - h) / 2;
            dc->drawImage(m_picture, {x, y, x + w, y + h});
        }
        return 0;
    });
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        if (id == kTimerNext) Step(1);
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        switch (key) {
        case plat::VK_LEFT: Step(-1); break;
        case plat::VK_RIGHT: case plat::VK_SPACE: Step(1); break;
        case plat::VK_ESCAPE: case plat::VK_BACK: case plat::VK_RETURN: EndShow(); break;
        default: break;
        }
        return 0;
    });
    onMessage(plat::WM_LBUTTONDBLCLK, [this](plat::WParam, plat::LParam) -> plat::LResult {
        EndShow();
        return 0;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_bCursorHidden) plat::showCursor(true);
        m_bCursorHidden = false;
        return 0;
    });
}

bool CPhotoPlay::Create(plat::WindowHandle parent, const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexPhotoPlay";
    cp.style = plat::WS_POPUP;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    cp.background = plat::rgb(0, 0, 0);
    return create(cp);
}

void CPhotoPlay::StartShow(int start, bool random, bool withMusic) {
    if (!m_bCursorHidden) {
        plat::showCursor(false);
        m_bCursorHidden = true;
    }
    m_bFade = plat::appProfile().getInt("Settings", "UseFade", 1) == 1;
    m_bRandom = random;
    m_bWithMusic = withMusic;
    m_nCurrent = m_arPhotos.empty() ? 0 : std::clamp(start, 0, static_cast<int>(m_arPhotos.size()) - 1);
    LoadCurrent();
    if (exists()) {
        invalidate();
        setTimer(kTimerNext, m_nIntervalMs);
    }
}

void CPhotoPlay::Step(int delta) {
    const int next = m_nCurrent + delta;
    if (next >= static_cast<int>(m_arPhotos.size())) {
        EndShow();
        return;
    }
    m_nCurrent = std::max(next, 0);
    LoadCurrent();
    if (exists()) {
        invalidate();
        setTimer(kTimerNext, m_nIntervalMs);
    }
}

void CPhotoPlay::EndShow() {
    if (exists()) {
        killTimer(kTimerNext);
        destroy();
    }
}

void CPhotoPlay::LoadCurrent() {
    m_picture = m_nCurrent < static_cast<int>(m_arPhotos.size()) ? plat::Image::load(m_arPhotos[m_nCurrent])
                                                                   : plat::Image();
}
