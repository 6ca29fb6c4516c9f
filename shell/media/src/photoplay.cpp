#include "media/photoplay.h"

#include <algorithm>
#include <stdexcept>

#include "media/photoprovider.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"

CPhotoPlay::CPhotoPlay() {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnPaint();
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        OnTimer(id);
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key));
        return 0;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (m_bCursorHidden) plat::showCursor(true);
        m_bCursorHidden = false;
        return 0;
    });
}

CPhotoPlay::~CPhotoPlay() {
    if (exists()) destroy();
    ClearList();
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

CPhotoDataProvider* CPhotoPlay::Provider() const { return m_pProvider; }

void CPhotoPlay::StartShow(int start, bool autoAdvance, bool intoAlbums) {
    if (!m_bCursorHidden) {
        plat::showCursor(false);
        m_bCursorHidden = true;
    }
    m_bAutoAdvance = autoAdvance;
    m_bIntoAlbums = intoAlbums;
    m_nFade = plat::appProfile().getInt("Settings", "UseFade", 1);
    ClearList();
    if (CPhotoDataProvider* p = Provider()) {
        m_sShowFolder = p->m_sFolder;
        for (const auto& rec : p->m_arPhotos) {
            auto copy = std::make_unique<CPhotoFileRec>();
            copy->m_bAlbum = rec->m_bAlbum;
            copy->m_sPath = rec->m_sPath;
            copy->m_sTitle = rec->m_sTitle;
            m_arList.push_back(std::move(copy));
        }
    }
    if (start < 0 || static_cast<size_t>(start) >= m_arList.size()) throw std::invalid_argument("slide show start");
    m_nCurrent = start;
    if (exists()) {
        show(plat::SW_SHOW);
        invalidate();
    }
}

void CPhotoPlay::ShowNext() {
    m_pPicture.reset();
    if (!m_arList.empty()) m_nCurrent = (m_nCurrent + 1) % static_cast<int>(m_arList.size());
}

void CPhotoPlay::ShowPrevious() {
    m_pPicture.reset();
    if (!m_arList.empty()) m_nCurrent = m_nCurrent > 0 ? m_nCurrent - 1 : static_cast<int>(m_arList.size()) - 1;
}

void CPhotoPlay::ShowViewMenu() {}

void CPhotoPlay::ClearList() {
    m_arList.clear();
    m_pPicture.reset();
}

void CPhotoPlay::OnPaint() {
    plat::Canvas* dc = paintCanvas();
    if (!dc) return;
    const plat::Rect client = clientRect();
    dc->fillRect(client, m_crBack);
    if (!m_pPicture && m_nCurrent >= 0 && static_cast<size_t>(m_nCurrent) < m_arList.size()) {
        plat::Image img = plat::Image::load(m_arList[static_cast<size_t>(m_nCurrent)]->m_sPath);
        if (!img.isNull()) m_pPicture = std::make_shared<plat::Image>(std::move(img));
    }
    if (!m_pPicture || m_pPicture->width() <= 0 || m_pPicture->height() <= 0) return;
    const double s = std::min(static_cast<double>(client.width()) / m_pPicture->width(),
                              static_cast<double>(client.height()) / m_pPicture->height());
    const int w = static_cast<int>(m_pPicture->width() * s), h = static_cast<int>(m_pPicture->height() * s);
    const int x = (client.width() - w) / 2, y = (client.height() - h) / 2;
    dc->drawImage(*m_pPicture, {x, y, x + w, y + h});
}

void CPhotoPlay::OnKeyDown(uint32_t key) {
    killTimer(kTimerAdvance);
    switch (key) {
    case plat::VK_BACK:
    case plat::VK_ESCAPE: destroy(); break;
    case plat::VK_NEXT: ShowPrevious(); invalidate(); break;
    case plat::VK_PRIOR: ShowNext(); invalidate(); break;
    default: break;
    }
}

bool CPhotoPlay::OnAppCommand(plat::LParam) { return true; }

void CPhotoPlay::OnTimer(uintptr_t id) {
    if (id != kTimerAdvance) return;
    ShowNext();
    invalidate();
}

void CPhotoPlay::OnMouseWheel(int) {}
