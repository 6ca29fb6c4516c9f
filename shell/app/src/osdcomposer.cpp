// The composer of windows over the video: the listed windows' pictures in one bitmap the
// size of their union, scaled to the video's own pixels and handed to the TV control's video
// window (or to the player component), cleared under the same name when the last one goes.
#include "app/osdcomposer.h"

#include <algorithm>

#include "app/mainframe.h"
#include "design/records.h"
#include "plat/com/binding.h"
#include "plat/gfx/canvas.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

constexpr const char* kTVName = "Global\\KetTVPVR_Image";
constexpr const char* kPlayerName = "Global\\KetTVPVR_Image2";
constexpr int32_t kComposerRenderBitmap = 10;

plat::Rect InClient(plat::WindowHandle target, const plat::Window& wnd) {
    const plat::Rect r = wnd.windowRect();
    plat::Window* t = plat::Window::fromHandle(target);
    if (!t) return r;
    const plat::Point tl = t->screenToClient(r.topLeft());
    return plat::Rect(tl.x, tl.y, tl.x + r.width(), tl.y + r.height());
}

}  // namespace

// Taking a window off clears or resends the picture through the TV control or the player,
// and those calls serve this thread's messages while they wait: a paint the window still had
// queued would list it again, and the window, destroyed right after, would stay listed.
// While its removal runs, the window is not listed again.
class CTVBitmapDrawList::Leaving {
public:
    Leaving(CTVBitmapDrawList& list, plat::Window* wnd) : list_(list), old_(list.m_pLeaving) { list.m_pLeaving = wnd; }
    ~Leaving() { list_.m_pLeaving = old_; }
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;

private:
    CTVBitmapDrawList& list_;
    plat::Window* old_;
};

bool CTVBitmapDrawList::OwnerVisible() const {
    return m_pOwner && m_pOwner->HasWindow() && plat::isWindowVisible(m_pOwner->m_hWnd);
}

int CTVBitmapDrawList::OwnerTrans() const {
    return m_pOwner && m_pOwner->m_pSettings ? m_pOwner->m_pSettings->m_nInfoTrans : 0;
}

bool CTVBitmapDrawList::Update(plat::Window* wnd, int level) {
    const auto it = std::find_if(m_arList.begin(), m_arList.end(),
                                 [wnd](const CBitmapDrawData& d) { return d.m_pWnd == wnd; });
    if (it != m_arList.end()) {
        if (level != 0) return false;
        m_arList.erase(it);
        return true;
    }
    if (level == 0) return false;
    m_arList.push_back({wnd, level});
    return true;
}

plat::Rect CTVBitmapDrawList::Union() const {
    plat::Rect u;
    bool first = true;
    for (const CBitmapDrawData& d : m_arList) {
        if (!d.m_pWnd || !d.m_pWnd->exists()) continue;
        const plat::Rect r = InClient(m_hTarget, *d.m_pWnd);
        u = first ? r : u.unite(r);
        first = false;
    }
    return u;
}

void CTVBitmapDrawList::Blit(const plat::Image* picture, plat::Window* wnd) {
    if (m_bmpCompose.isNull() || !picture || picture->isNull() || !wnd || !wnd->exists()) return;
    const plat::Rect r = InClient(m_hTarget, *wnd);
    plat::Canvas dc(m_bmpCompose);
    const int x = r.left - m_rcComposed.left, y = r.top - m_rcComposed.top;
    dc.blit(x, y, picture->width(), picture->height(), *picture, 0, 0);
}

void CTVBitmapDrawList::Clear(const std::string& tvName, const std::string& playerName) {
    // The picture is cleared where it was shown: a TV-mode composer whose view was hidden
    // showed it through the player, and clearing only the control's name would leave it there.
    // A picture of the name still waiting for the video window is not wanted any more.
    if (m_pFrame) m_pFrame->ForgetOSDBitmap(tvName);
    if (m_nMode == 1 && m_bShownOnTV) {
        if (m_pOwner && m_pOwner->m_pTVCtrl)
            plat::invokeHelper<plat::Variant>(m_pOwner->m_pTVCtrl.get(), ztvctrl_id::kRenderBitmap,
                                              plat::InvokeKind::Method, nullptr, tvName, int32_t(0), int32_t(0),
                                              int32_t(0), int32_t(0), int32_t(0), int32_t(0));
        m_sLastName = tvName;
    } else if (m_toPlayer) {
        m_toPlayer(nullptr, {});
        m_sLastName = m_sToPlayerName;
    } else {
        if (m_pFrame && m_pFrame->m_player)
            plat::invokeHelper<plat::Variant>(m_pFrame->m_player.get(), kComposerRenderBitmap, plat::InvokeKind::Method,
                                              nullptr, playerName, int32_t(0), int32_t(0), int32_t(0), int32_t(0),
                                              int32_t(0), int32_t(0));
        m_sLastName = playerName;
    }
    m_rcLastSent = {};
    m_bmpCompose = plat::Image();
    m_rcComposed = {};
}

void CTVBitmapDrawList::Render(std::string_view suffix, const plat::Image* bitmap, plat::Window* wnd, int level) {
    // 1.-2.
    if (m_hTarget == plat::kNoWindow) return;
    if (level != 0 && wnd && wnd == m_pLeaving) return;
    Leaving leaving(*this, level == 0 ? wnd : m_pLeaving);
    const bool changed = Update(wnd, level);
    const std::string tvName = kTVName + std::string(suffix), playerName = kPlayerName + std::string(suffix);
    // 3.
    if (m_arList.empty()) {
        Clear(tvName, playerName);
        return;
    }
    // 4.-5.
    const plat::Rect u = Union();
    const bool tvShows = m_nMode == 1 && OwnerVisible();
    // A single listed window whose picture fills the whole union is the composition itself:
    // its picture is taken as it is (its pixels shared, not copied over a fill they cover).
    const bool sole = bitmap && !bitmap->isNull() && wnd && wnd->exists() && m_arList.size() == 1 &&
                      m_arList.front().m_pWnd == wnd && bitmap->width() == u.width() &&
                      bitmap->height() == u.height();
    if (sole) {
        m_rcComposed = u;
        m_bmpCompose = *bitmap;
    } else if (changed && (u.width() != m_rcComposed.width() || u.height() != m_rcComposed.height() || m_bmpCompose.isNull())) {
        m_rcComposed = u;
        m_bmpCompose = plat::Image(std::max(u.width(), 1), std::max(u.height(), 1));
        m_bmpCompose.fill(tvShows ? 0xFF000000u : 0xFF0C0D0Eu);
    } else if (changed) {
        m_rcComposed = u;
    }
    // 6.-7. The TV control's picture gives the video's own size when no opener set it (a
    // panel rendered before any did would otherwise be scaled to nothing).
    if (tvShows && (m_nNativeWidth <= 0 || m_nNativeHeight <= 0)) {
        const plat::Size native = m_pOwner->NativeVideoSize();
        m_nNativeWidth = native.cx;
        m_nNativeHeight = native.cy;
    }
    const plat::Window* owner = m_pOwner ? plat::Window::fromHandle(m_pOwner->m_hWnd) : nullptr;
    const plat::Rect ref = tvShows && owner ? owner->clientRect() : m_rcVideo;
    plat::Rect d = u;
    if (ref.width() != 0 && ref.height() != 0) {
        d.left = m_nNativeWidth * u.left / ref.width();
        d.top = m_nNativeHeight * u.top / ref.height();
        d.right = m_nNativeWidth * u.width() / ref.width() + d.left;
        d.bottom = m_nNativeHeight * u.height() / ref.height() + d.top;
    }
    // 8.
    if (!sole) Blit(bitmap, wnd);
    // 9.
    if (m_bmpCompose.isNull() || !m_pFrame) return;
    m_rcLastSent = d;
    m_bShownOnTV = tvShows;
    if (tvShows) {
        m_sLastName = tvName;
        m_nLastOpacity = 100 - OwnerTrans();
        m_pFrame->SendOSDBitmap(tvName, m_pOwner->m_pTVCtrl, m_bmpCompose, d.left, d.top, d.width(), d.height(),
                                m_nLastOpacity);
    } else if (m_toPlayer) {
        m_sLastName = m_sToPlayerName;
        m_nLastOpacity = 100;
        m_toPlayer(&m_bmpCompose, d);
    } else {
        m_sLastName = playerName;
        m_nLastOpacity = 100;
        m_pFrame->RenderOSDBitmap(playerName, nullptr, m_bmpCompose, d.left, d.top, d.width(), d.height(), 100);
    }
}

void CTVBitmapDrawList::RenderShared(const plat::Image* bitmap, plat::Window* wnd, int level) {
    if (m_hTarget == plat::kNoWindow) return;
    if (level != 0 && wnd && wnd == m_pLeaving) return;
    Leaving leaving(*this, level == 0 ? wnd : m_pLeaving);
    const bool changed = Update(wnd, level);
    if (m_arList.empty()) {
        // Cleared under the name it was shown with (an empty name would leave it shown).
        Clear(kTVName, kPlayerName);
        return;
    }
    const plat::Rect u = Union();
    if (changed && (u.width() > m_rcComposed.width() || u.height() > m_rcComposed.height() || m_bmpCompose.isNull())) {
        m_rcComposed = u;
        m_bmpCompose = plat::Image(std::max(u.width(), 1), std::max(u.height(), 1));
        m_bmpCompose.fill(0xFF000000u);
    }
    Blit(bitmap, wnd);
    if (m_bmpCompose.isNull() || !m_pFrame) return;
    m_rcLastSent = u;
    m_nLastOpacity = 100 - OwnerTrans();
    m_bShownOnTV = m_nMode == 1;
    if (m_nMode == 1) {
        m_sLastName = kTVName;
        m_pFrame->RenderOSDBitmap(kTVName, m_pOwner ? m_pOwner->m_pTVCtrl : nullptr, m_bmpCompose, u.left, u.top,
                                  u.width(), u.height(), m_nLastOpacity);
    } else {
        m_sLastName = kPlayerName;
        m_pFrame->RenderOSDBitmap(kPlayerName, nullptr, m_bmpCompose, u.left, u.top, u.width(), u.height(),
                                  m_nLastOpacity);
    }
}

namespace {

template <class F>
void EachText(_CBasicPanelStyle& style, F&& f) {
    for (_CTextStyle& t : style.m_texts) f(t);
    for (auto& child : style.m_cellTypes)
        if (child)
            for (_CTextStyle& t : child->m_texts) f(t);
}

}  // namespace

void CTVBitmapDrawList::ScaleStyleFonts(_CBasicPanelStyle& style, std::vector<int>& saved) const {
    ScaleStyleFonts(style, m_nFontNum, m_nFontDen, saved);
}

void CTVBitmapDrawList::ScaleStyleFonts(_CBasicPanelStyle& style, int num, int den, std::vector<int>& saved) {
    EachText(style, [&](_CTextStyle& t) {
        saved.push_back(t.m_nSize);
        const int size = (num * t.m_nSize + den - 1) / std::max(den, 1);
        t.m_nSize = size <= 12 ? 13 : size;
    });
}

void CTVBitmapDrawList::RestoreStyleFonts(_CBasicPanelStyle& style, const std::vector<int>& saved) {
    size_t i = 0;
    EachText(style, [&](_CTextStyle& t) {
        if (i < saved.size()) t.m_nSize = saved[i++];
    });
}

void CDrawListRoad::ScaleStyleFonts(_CBasicPanelStyle& panel, int num, int den) {
    m_list.m_nFontNum = num;
    m_list.m_nFontDen = den;
    m_saved.clear();
    m_list.ScaleStyleFonts(panel, m_saved);
}

void CDrawListRoad::RestoreStyleFonts(_CBasicPanelStyle& panel) { CTVBitmapDrawList::RestoreStyleFonts(panel, m_saved); }

void CDrawListRoad::ShowPicture(CDetails& wnd, const plat::Image& picture) {
    m_list.Render(m_sSuffix, &picture, &wnd, m_nLevel);
}

void CDrawListRoad::RemoveWindow(CDetails& wnd) { m_list.Render(m_sSuffix, nullptr, &wnd, 0); }
