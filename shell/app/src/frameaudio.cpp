// Audio mode (the now-playing view at the TV area with the output devices handed to the
// player library) and the player window (the player's video full size in the frame).
#include <chrono>
#include <thread>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "framehelpers.h"
#include "media/mediaproviders.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "skin/htpcmenu.h"
#include "skin/videoholder.h"

namespace {

constexpr plat::DispId kDispPlayerSetWindowPos = 18, kDispPlayerCurWindow = 19, kDispPlayerWindowMode = 21;

}  // namespace

// --- the frame ------------------------------------------------------------------------------

plat::WindowHandle CMainFrame::GetPlayerWindow() const {
    if (m_player) {
        plat::Variant v;
        if (plat::succeeded(m_player->invoke(kDispPlayerCurWindow, plat::InvokeKind::PropertyGet, {}, &v)))
            if (const plat::WindowHandle h = v.toInt32(); h != plat::kNoWindow && plat::isWindow(h)) return h;
    }
    // The window the player reported last (its notifications), while it is still a window.
    return m_hPlayerWnd != plat::kNoWindow && plat::isWindow(m_hPlayerWnd) ? m_hPlayerWnd : plat::kNoWindow;
}

bool CMainFrame::ConnectMusicPlayer() {
    return ConnectComponent("KetMusicPlayer.Ctrl", m_musicPlayer, m_bMusicPlayerFailLogged);
}

void CMainFrame::PrepareTVForPlay(bool wait) {
    if (!m_pTVView || !m_pTVView->HasWindow()) return;
    if (m_bTVInBackground) {
        // The tuner stays with the TV control; only its picture goes.
        m_pTVView->ShowVideo(false);
        plat::showWindow(m_pTVView->m_hWnd, plat::SW_HIDE);
        // The picture is gone once the window is hidden (at most 200 ms); input waits.
        if (wait) {
            const plat::WindowHandle tv = m_pTVView->m_hWnd;
            plat::LoopOptions o;
            o.timeoutMs = 200;
            o.pollMs = 5;
            o.filter = [](const plat::Message& m) {
                const bool input = (m.message >= plat::WM_KEYFIRST && m.message <= plat::WM_KEYLAST) ||
                                   (m.message >= plat::WM_MOUSEFIRST && m.message <= plat::WM_MOUSELAST);
                return input ? plat::FilterAction::Defer : plat::FilterAction::Dispatch;
            };
            plat::runUntil([tv] { return !plat::isWindowVisible(tv); }, o);
        }
        return;
    }
    m_pTVView->DestroyWnd();
    if (!CRecDispatch(m_recorder).CheckFreeTV(m_nViewCapIndex)) ConnectRecorder();
}

void CMainFrame::StartAudioMode(bool bShow, bool bRadio) {
    // 1-3.
    m_bRadioMode = bRadio;
    if (bShow) PrepareTVForPlay(false);
    if (m_pVideoHolder && m_pVideoHolder->exists()) m_pVideoHolder->destroy();
    // 4.
    if (!m_pMusicView) m_pMusicView = std::make_unique<CMusicView>();
    if (m_pMusicView->HasWindow() && plat::isWindow(m_pMusicView->m_hWnd)) return;
    // 5. At the current view's TV area (stored form: moved by the frame's window corner).
    const plat::Rect area = m_pCurrentView ? m_pCurrentView->m_tvPanel.m_rcItem : plat::Rect{};
    plat::Rect screen = area;
    if (exists()) {
        const plat::Point client = clientToScreen({0, 0});
        const plat::Point corner = windowRect().topLeft();
        screen = area.offset(client.x - corner.x, client.y - corner.y);
    }
    if (!m_pMusicView->CreateWnd(handle(), screen)) {
        LogMessage("The now-playing view's window could not be made");
        return;
    }
    m_pMusicView->m_bRadio = bRadio;
    // 6. The output devices, in order, to the player the view drives (the frame's music
    // player when the view has not attached one of its own).
    if (!bRadio) {
        CMusicDispatch& player = m_pMusicView->m_Player;
        if (!player.IsAttached()) {
            if (!m_musicPlayer) ConnectMusicPlayer();
            player.AttachDispatch(m_musicPlayer);
        }
        if (auto* music = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get())) {
            for (const auto& device : music->m_aDevices) {
                if (!player.IsAttached()) break;
                player.AddDevice(device->m_sName);
            }
            m_pMusicView->m_nDevice = music->m_nDevice;
        } else {
            LogMessage("Audio mode without a music provider: no output devices");
        }
    } else if (auto* radio = dynamic_cast<CRadioProvider*>(m_pRadioProvider.get())) {
        // Output i becomes the library's player i.
        for (const CRadioDeviceRec& device : radio->m_aDevices) radio->AddDevice(device.m_sDevice);
        m_pMusicView->m_nDevice = radio->m_nDevice;
    }
    // 7.
    m_pMusicView->Reposition(area, true);
    if (exists() && isVisible())
        plat::showWindow(m_pMusicView->m_hWnd, bShow ? plat::SW_SHOWNOACTIVATE : plat::SW_HIDE);
}

void CMainFrame::ShowPlayerWindow() {
    // 1. The menus and the list give way; the holder keeps them to show them again.
    std::vector<plat::WindowHandle> hidden;
    for (plat::Window* w : {static_cast<plat::Window*>(m_pMenuWnd.get()), m_pListWnd})
        if (w && w->exists() && w->isVisible()) {
            hidden.push_back(w->handle());
            w->show(plat::SW_HIDE);
        }
    // 2.
    m_bPlayerWindowed = true;
    const plat::Rect client = exists() ? clientRect() : m_rcClient;
    if (!m_pVideoHolder || !m_pVideoHolder->exists()) {
        if (!m_pVideoHolder) {
            m_pOwnVideoHolder = std::make_unique<CVideoHolder>(this);
            m_pVideoHolder = m_pOwnVideoHolder.get();
        }
        m_pVideoHolder->m_pHost = this;
        if (!m_pVideoHolder->Create(handle(), client, plat::WS_CHILD | plat::WS_DISABLED | plat::WS_CLIPSIBLINGS)) {
            LogMessage("The video holder could not be made");
            return;
        }
    }
    m_pVideoHolder->m_bFullPlayer = true;
    m_pVideoHolder->m_aHidden = hidden;
    m_arHiddenForPlayer = hidden;
    // 3.
    if (m_player) {
        plat::Variant on(true);
        m_player->invoke(kDispPlayerWindowMode, plat::InvokeKind::PropertyPut, std::span<plat::Variant>(&on, 1), nullptr);
    }
    m_pVideoHolder->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    m_pVideoHolder->setFocus();
    // 4.
    if (const plat::WindowHandle player = GetPlayerWindow()) {
        m_hPlayerWnd = player;
        const plat::Rect rc = GetVideoRect(false);
        if (m_player) {
            plat::Variant args[] = {plat::Variant(int32_t(rc.left)), plat::Variant(int32_t(rc.top)),
                                    plat::Variant(int32_t(rc.width())), plat::Variant(int32_t(rc.height()))};
            plat::Variant result;
            m_player->invoke(kDispPlayerSetWindowPos, plat::InvokeKind::Method, args, &result);
        }
        m_bPlayerWentFullScreen = false;
        if (plat::Window* pw = plat::Window::fromHandle(player))
            pw->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
    }
    // 5. Over the client area (the stored form: moved by the frame's window corner).
    m_pVideoHolder->enable(true);
    m_pVideoHolder->show(plat::SW_SHOWNA);
    plat::Rect stored = client;
    if (exists()) stored = client.offset(windowRect().left, windowRect().top);
    m_pVideoHolder->SetPosition(stored);
}
