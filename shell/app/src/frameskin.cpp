// What the skinned windows ask of the frame: pick-list states, the providers' commands and
// texts, the frame's pictures and its display state.
#include <algorithm>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "media/movieprovider.h"
#include "plat/com/binding.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "providers/uiscale.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "skin/videoholder.h"

namespace {

// The id word of a view's current main panel; empty without the view or the panel.
std::string CurrentPanelId(CMainFrame& f, std::string_view viewText) {
    _CViewPanel* view = f.FindView(viewText);
    if (!view) return {};
    _CBasicPanelStyle* p = ItemAt(view->m_mainPanels, view->m_nMainPanel);
    return p ? p->m_sId : std::string();
}

std::string InitView(const char* section, const char* fallback) {
    std::string v = plat::appProfile().getString(section, "InitView", fallback);
    return v.empty() ? std::string(fallback) : v;
}

}  // namespace

std::string CMainFrame::GetStateCommand(std::string_view word) {
    // The guide grid answers every word while it is the view.
    if (m_nViewId == 2) return m_pEPGView ? m_pEPGView->GetStateValue(word) : std::string();
    if (word == "_reclist_sort_type_") {
        static constexpr const char* kSorts[] = {"_title_", "_date_", "_size_", "_channel_"};
        return m_nRecListSort >= 0 && m_nRecListSort < 4 ? kSorts[m_nRecListSort] : "";
    }
    if (word == "_guide_recfuncs_" || word == "_guide_recseriesfuncs_" || word == "_guide_watchfuncs_")
        return GuideStateCommand(word);
    if (word == "_movies_view_type_") return CurrentPanelId(*this, InitView("DVD", "_movies_"));
    if (word == "_mdl_view_type_") return CurrentPanelId(*this, "_mdl_main_");
    if (word == "_musicartist_view_type_") return CurrentPanelId(*this, InitView("Music", "_music_"));
    if (word == "_musicalbum_view_type_") return CurrentPanelId(*this, "_music_albums_");
    if (word == "_reclist_view_type_") return CurrentPanelId(*this, "_recordedtv_");
    if (word == "_tv_openclose_") return m_pTVView && m_pTVView->IsVisible() ? "_tv_close_" : "_tv_open_";
    if (word == "_tv_sel_device_") return "Vesk";
    return m_pCurProvider ? m_pCurProvider->GetPickListId(word) : std::string();
}

bool CMainFrame::OfferProviderCommand(std::string_view word) {
    return m_pCurProvider && m_pCurProvider->OnCommand(word, -1);
}

std::optional<std::string> CMainFrame::FormatProviderText(std::string_view text, const _CMenuLine* line) {
    CDataProvider* p = m_nViewId == 2 && m_pEPGProvider ? m_pEPGProvider.get() : m_pCurProvider;
    if (!p) return std::nullopt;
    // The provider's context is the feed block of a feed panel; only the plug-in handler
    // reads it, to tell a feed panel from anything else, so a menu line passes none.
    (void)line;
    return p->FormatText(text, nullptr);
}

bool CMainFrame::IsPlayerOverShell() {
    return m_pVideoHolder && m_pVideoHolder->exists() && (m_bPlayerWindowed || m_bPlayerWentFullScreen);
}

bool CMainFrame::IsTVFullScreen() { return m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bFullScreen; }

void CMainFrame::FadeView(plat::Window& wnd, const plat::Image& picture, plat::Canvas& dest) {
    (void)wnd;
    FadeView(dest, picture, picture.rect());
}

plat::Window* CMainFrame::GetMainMenuWindow() { return m_pMenuWnd && m_pMenuWnd->exists() ? m_pMenuWnd.get() : nullptr; }
plat::Window* CMainFrame::GetListWindow() { return m_pListWnd && m_pListWnd->exists() ? m_pListWnd : nullptr; }

bool CMainFrame::IsWindowMode() {
    const CKetTVPVRApp* app = GetApp();
    return app && app->m_bWindowMode;
}

void CMainFrame::SetUIScaleRect(const plat::Rect* rc) {
    if (rc) SetGlobalScaleRect(rc->left, rc->top, rc->width(), rc->height());
    else ClearGlobalScaleRect();
}

void CMainFrame::GetUIScale(int& num, int& den) { CalcUIScale(num, den); }

void CMainFrame::LayoutStyle(_CViewPanel* style) {
    if (style) LayoutView(style);
}

std::unique_ptr<plat::Window> CMainFrame::CreateKeyStrip(_CViewPanel* keyfast, plat::WindowHandle parent,
                                                         const plat::Rect& rc) {
    if (!keyfast) return nullptr;
    plat::Window* owner = plat::Window::fromHandle(parent);
    if (!owner) return nullptr;
    auto strip = std::make_unique<CDetails>(this, 0, keyfast);
    if (!strip->CreateEx(0, "NuvadexDetails", {}, plat::WS_CHILD | plat::WS_CLIPSIBLINGS, rc, owner, 0, std::nullopt))
        return nullptr;
    // The keys the strip does not use itself (Enter on a key, Escape, arrows that leave it)
    // go to the window it sits in.
    if (strip->m_hOwner == plat::kNoWindow) strip->m_hOwner = parent;
    return strip;
}

int CMainFrame::GetKeyStripItem(plat::Window* strip) {
    auto* d = dynamic_cast<CDetails*>(strip);
    return d ? d->m_nFocusItem : -1;
}

void CMainFrame::SetKeyStripItem(plat::Window* strip, int item) {
    auto* d = dynamic_cast<CDetails*>(strip);
    if (!d) return;
    d->m_nFocusItem = item;
    d->invalidate();
}

void CMainFrame::OnSearch(const std::string& text, int mode) {
    if (m_pCurProvider) m_pCurProvider->OnSearch(text, mode);
}

void CMainFrame::SetMessageAnswer(int answer) {
    auto* movies = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get());
    if (!movies) return;
    movies->m_nPromptResult = answer;
    // A disc prompt takes its answer at once, after the prompt's own handling is done.
    if (movies->DiscPromptActive() && exists())
        plat::postTask(handle(), [this] {
            if (auto* m = dynamic_cast<CMoviesDataProvider*>(m_pMoviesProvider.get()); m && m->DiscPromptActive())
                m->OnDiscPromptTick();
        });
}

void CMainFrame::PlayerMouseMove(int x, int y) {
    // IKetDVDCtrl::CheckMouseMove: the pointer and the player's controls show again.
    constexpr plat::DispId kDispCheckMouseMove = 27;
    if (!m_player) return;
    int16_t shown = 0;
    plat::invokeHelper(m_player.get(), kDispCheckMouseMove, plat::InvokeKind::Method, &shown, int32_t{x}, int32_t{y});
}
