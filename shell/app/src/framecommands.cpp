// The command interpreter of menu lines and buttons, the frame's command numbers and the
// remote commands.
#include <span>
#include <thread>

#include "app/app.h"
#include "providers/genmodules.h"
#include "app/mainframe.h"
#include "providers/dispatch.h"
#include "design/commands.h"
#include "design/progparams.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/variant.h"
#include "plat/dialog/common.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "skin/videoholder.h"

namespace {

// Kinds of menu lines.
enum { kKindTV = 3, kKindSubMenu = 9, kKindProgram = 10, kKindModule = 11, kKindPlugin = 12, kKindButton = 13 };

// Method numbers of the guide service, passed to invokeHelper as they are; they have to match the
// service's interface.
constexpr plat::DispId kDispEpgDownloadNow = 6, kDispEpgGetStatus = 28, kDispEpgCheckIfConfigured = 29;
constexpr plat::DispId kDispPlayerWindowMode = 21;

// WM_APPCOMMAND carries its command in the upper word of lParam, so code 46 becomes 46 * 65536 =
// 3014656.
plat::LParam AppCommand(int code) { return static_cast<plat::LParam>(code) << 16; }

bool visible(plat::WindowHandle h) { return h != plat::kNoWindow && plat::isWindowVisible(h); }

// The argument of a wrapper "name(argument)": the text behind the name without its last
// character.
std::string Argument(const std::string& command, size_t nameLength) {
    // With "module(12)" and a name length of 7, the size is 10 and two characters from position 7
    // remain: "12". The size check also keeps the unsigned subtraction below from wrapping when
    // nothing follows the name.
    if (command.size() <= nameLength) return {};
    return command.substr(nameLength, command.size() - nameLength - 1);
}

}  // namespace

// Remote commands hand their result back to the sender, since some codes are queries. Menu
// commands answer 0, and OnCommand itself passes those that need it on to the base class.
plat::LResult CMainFrame::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    switch (msg) {
    case plat::WM_COMMAND:
        OnCommand(wParam, lParam);
        return 0;
    case WM_NDX_REMOTE_COMMAND:
        return OnRemoteCommand(wParam, lParam);
    default:
        return plat::Window::windowProc(msg, wParam, lParam);
    }
}

// --- the interpreter ------------------------------------------------------------------------

void CMainFrame::ExecuteCommand(_CMenuLine* line) {
    // The line's group is looked at first, and submenus, modules and plugins end there. Everything
    // else is decided by the command text: first the wrappers such as "module(...)", then the
    // plain words, and last the command numbers.
    if (!line) return;
    std::string command = line->m_sFunction;
    _CMenuStyle* target = nullptr;
    _CProgParams* program = nullptr;
    // The target is a variant, so at most one of the two pointers is set; both stay null for a
    // line without a target. The line keeps ownership.
    if (auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&line->m_pTarget)) target = m->get();
    if (auto* p = std::get_if<std::unique_ptr<_CProgParams>>(&line->m_pTarget)) program = p->get();
    switch (line->m_nGroup) {
    case kKindModule: {
        const std::string title = target && !target->m_sMenuTitle.empty() ? target->m_sMenuTitle : line->m_sText;
        // The provider is created once and reused for later module lines. Its module id and design
        // fields have to be set before InitModuleView opens the view.
        if (!m_pGenProvider) {
            auto gen = std::make_unique<CGenModuleProvider>(this);
            gen->m_nCatIndex = m_nGenCatIndex;
            m_pGenProvider = std::move(gen);
        }
        if (auto* gen = dynamic_cast<CGenDataProvider*>(m_pGenProvider.get())) {
            gen->m_sModuleId = line->m_sModuleId;
            if (target) {
                gen->m_sDesignFile = target->m_sDesignFile;
                gen->m_sDesignView = target->m_sDesignView;
                gen->m_sSecDesignView = target->m_sSecDesignView;
            }
        }
        InitModuleView(true, title);
        return;
    }
    case kKindPlugin:
        InitPluginView(line->m_sModuleId);
        return;
    case kKindSubMenu:
        if (target) {
            // The title is stored in the submenu itself, so it is still there when GoBack reopens
            // the view from the history.
            if (target->m_sMenuTitle.empty()) target->m_sMenuTitle = line->m_sText;
            InitUserView(target);
        }
        return;
    case kKindProgram:
        if (program) {
            // A program with steps starts again from step 0 each time its line is chosen; one
            // without steps is run as a system action. A program line that has no parameters
            // leaves the switch and is treated by its command text.
            if (command == "_sys_run_prog_" || !program->m_commands.empty()) {
                program->m_nStep = 0;
                RunProgramStep(program, command);
            } else {
                RunSystemAction(command);
            }
            return;
        }
        break;
    default:
        break;
    }

    // While the guide view is open it gets the command first, and true means that it has dealt
    // with it.
    if (m_nViewId == 2 && m_pEPGView && m_pEPGView->OnCommand(command)) return;
    if (command.compare(0, 7, "module(") == 0) {
        // Number 0 means that the name is unknown, and the text then goes on through the checks
        // below. A known number is posted, so it runs after this method has returned.
        if (const int id = LookupCommandId(Argument(command, 7))) {
            post(plat::WM_COMMAND, static_cast<plat::WParam>(id), 0);
            return;
        }
    }
    if (command.compare(0, 7, "plugin(") == 0) {
        InitPluginView(Argument(command, 7));
        return;
    }
    if (command.compare(0, 7, "system(") == 0) {
        RunSystemAction(Argument(command, 7));
        return;
    }
    // Only the wrapper is taken off: "call(_tv_open_)" goes on as "_tv_open_" and is treated like
    // the bare word.
    if (command.compare(0, 5, "call(") == 0) command = Argument(command, 5);

    // These checks do not return, so each word also reaches the lookup at the end. A word handled
    // here that had a command number as well would be carried out twice.
    if (command == "_check_updates_") CheckUpdates();
    if (command == "_overscan_menu_") AdjustScreen();
    if (command == "_lights_menu_") ShowLightsMenu();
    if (command == "_window_mode_" || command == "_fullscreen_mode_") ToggleWindowMode();
    if (command == "_window_video_") {
        plat::WindowHandle to = plat::kNoWindow;
        // The first window that exists gets the Return key, in the order TV, video, music.
        if (m_pTVView && m_pTVView->HasWindow()) to = m_pTVView->m_hWnd;
        else if (m_pVideoHolder && m_pVideoHolder->exists()) to = m_pVideoHolder->handle();
        else if (m_pMusicView && m_pMusicView->HasWindow()) to = m_pMusicView->m_hWnd;
        if (to != plat::kNoWindow) plat::postMessage(to, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    }
    // The second value is the kind handed to InitImportView; -1 makes the same call as command
    // number 175.
    static constexpr std::pair<std::string_view, int> kImports[] = {
        {"_import_video_", 0}, {"_import_music_", 1}, {"_import_photos_", 2}, {"_browse_media_", -1}};
    for (const auto& [word, kind] : kImports)
        if (command == word) InitImportView(kind, -1);

    if (command == "_tv_open_") {
        OpenLiveTV();
    } else if (command == "_tv_close_") {
        CloseLiveTV();
    } else if (command == "_sys_turnoff_" || command == "_sys_restart_" || command == "_sys_logoff_" ||
               command == "_sys_screenoff_" || command == "_sys_standby_" || command == "_sys_hibernate_") {
        // The TV words and these system words are settled before the number lookup, so a number
        // for one of them would have no effect here. A word that nothing knows is ignored.
        RunSystemAction(command);
    } else if (const int id = LookupCommandId(command)) {
        post(plat::WM_COMMAND, static_cast<plat::WParam>(id), 0);
    }
}

void CMainFrame::OpenLiveTV() { StartLiveTV(false); }

void CMainFrame::CloseLiveTV() {
    // Callers may ask for this at any time: without a TV window nothing happens.
    if (!m_pTVView || !m_pTVView->HasWindow()) return;
    StopLiveTV(0);
}

// --- command numbers --------------------------------------------------------------------------

void CMainFrame::OnCommand(plat::WParam wParam, plat::LParam lParam) {
    // Only the lower 16 bits name the command: 0x10072 gives 0x72, which is 114. Cases that return
    // skip the caption repaint and the base class's routing at the end, while cases that break get
    // both.
    const int id = static_cast<int>(wParam & 0xFFFF);
    switch (id) {
    case 110:
        OpenGuide();
        return;
    case 111: InitRecordedTVView(); break;
    case 112:
        GoBack();
        return;
    case 113: InitScheduledView(); break;
    case 114: InitTVView(); break;
    case 115: PlayDiscDrive(); break;
    case 120: OnRemoteCommand(0, 46); break;
    case 126: case 127: OnHideCommand(); break;
    case 128:
        for (auto& menu : m_viewMenus)
            if (menu && menu->exists()) menu->show(plat::SW_HIDE);
        // Both messages are posted, so the frame is not closed from inside its own handler.
        post(plat::WM_CLOSE);
        plat::postQuitMessage(0);
        return;
    case 129:
        if (m_pEPGView) m_pEPGView->WatchNow();
        break;
    case 133: InitMoviesView(); break;
    case 136: ShowTVSettings(); break;
    case 164: InitMusicView(); break;
    case 166: InitPhotosView(); break;
    case 167: InitGuideView("_guide_airings_"); break;
    case 168: InitGuideView("_guide_search_"); break;
    case 169: SetTVWindowMode(true); break;
    case 170: InitTVGalleryView(); break;
    case 172: InitRadioView(); break;
    case 173: InitMainView(); break;
    case 174:
        // The provider is checked again because InitMusicView may have left it unset.
        if (!m_pMusicProvider) InitMusicView();
        if (m_pMusicProvider) m_pMusicProvider->OnCommand("_music_cddrive_", -1);
        break;
    case 175: InitImportView(-1, -1); break;
    case 176: InitWebPlacesView(); break;
    case 177: InitControlsView(); break;
    case 192: InitSettingsView(); break;
    case 193: InitInterrovOdiviView(); break;
    case 183: case 184: case 185: case 186: case 187: case 188: case 189: {
        // The table is indexed by id - 183, so its order has to follow the case labels: 187 takes
        // entry 4, which is code 49.
        static constexpr int kRemote[] = {47, 13, 48, 50, 49, 12, 11};
        OnRemoteCommand(0, kRemote[id - 183]);
        break;
    }
    case 190: ToggleWindowMode(); break;
    case 207:
        CloseLiveTV();
        if (m_nViewId == 1) m_pSelectedRecord = nullptr;
        RepaintAll();
        break;
    case 210: OpenMediaFiles(); break;
    case 211: OnRemoteCommand(0, 204); break;
    default: break;
    }
    // The command may have closed the frame, so it has to be asked again whether the window
    // exists.
    if (exists()) OnNcPaint(0, 0);
    // The framework's routing: the caption's commands of the message map.
    plat::Window::windowProc(plat::WM_COMMAND, wParam, lParam);
}

// With channels loaded, or with the TV in client mode, the guide opens at once. Otherwise the
// guide service is asked whether it is configured and free, and only then is the user offered a
// download.
void CMainFrame::OpenGuide() {
    if (m_nGuideChannels > 0 || (m_pTVView && m_pTVView->m_bClientMode)) {
        InitGuideView();
        return;
    }
    plat::DispatchRef guide;
    if (!ConnectGuide(guide)) return;
    int16_t r = 0;
    plat::VariantBool configured(true);
    // A failed call counts as configured. The flag is set again because the call may have changed
    // it before failing.
    if (plat::invokeHelper(guide.get(), kDispEpgCheckIfConfigured, plat::InvokeKind::Method, &r, &configured) !=
        plat::S_OK)
        configured = plat::VariantBool(true);
    if (!bool(configured)) {
        PopMessage("@!Guide was not configured.!\n@!Please use the configuration application to configure it.!", 0);
        return;
    }
    int32_t status = 0;
    plat::invokeHelper(guide.get(), kDispEpgGetStatus, plat::InvokeKind::Method, &r, &status);
    if (status != 0) {
        PopMessage("@!Guide is currently unavailable.!\n@!Please wait for it to finish the download.!", 0);
        return;
    }
    if (PopMessage("@!Guide has not downloaded yet.!\n\n@!Would you like to download the Guide now?!", 4) != 1) return;
    bool called = false;
    {
        // This block ends before the closing message appears, so the wait cursor and the link to
        // the service are gone while the user reads it.
        plat::WaitCursor wait;
        if (guide || ConnectGuide(guide)) {
            // The service is given a moment before the download starts, as a fresh link needs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nGuideDownloadDelayMs);
            while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            called = plat::invokeHelper(guide.get(), kDispEpgDownloadNow, plat::InvokeKind::Method, &r, int32_t(0),
                                        int32_t(0), plat::VariantBool(false)) == plat::S_OK;
        }
        guide = nullptr;
    }
    if (called) PopMessage("@!Guide download service started the download.!\n@!It may take several minutes.!", 0);
}

// Clears the full-size flag, switches the player's window mode off and brings back the windows
// hidden for it. Focus and the video window itself are left to the caller, as in GoBack.
void CMainFrame::LeavePlayerFullSize() {
    if (m_pVideoHolder) m_pVideoHolder->m_bFullPlayer = false;
    if (m_player) {
        plat::Variant off(false);
        m_player->invoke(kDispPlayerWindowMode, plat::InvokeKind::PropertyPut, std::span<plat::Variant>(&off, 1),
                         nullptr);
    }
    // Handles are stored instead of pointers, so a window destroyed in the meantime is simply
    // passed over. The others are shown without being activated, which leaves the focus alone.
    for (plat::WindowHandle h : m_arHiddenForPlayer)
        if (plat::Window* w = plat::Window::fromHandle(h)) w->show(plat::SW_SHOWNOACTIVATE);
    m_arHiddenForPlayer.clear();
}

// Each layer gets its chance in turn: full-size player, full TV view, focused popup, the view's
// provider, and last the view history. The player, the TV and a provider that takes the key end
// the step; closing a popup does not.
void CMainFrame::GoBack() {
    // 1. A full-size player goes back into its window; the view stays.
    if (m_pVideoHolder && m_pVideoHolder->exists() && m_pVideoHolder->m_bFullPlayer) {
        LeavePlayerFullSize();
        m_pVideoHolder->show(plat::SW_SHOWNOACTIVATE);
        if (exists()) {
            move(windowRect(), true);
            RepaintAll();
        }
        // The focus goes back to the window remembered in m_hPlayerFocus if that can still be
        // seen. Otherwise the video window gets it, or the frame when the video window has no
        // width. The handle serves once and is then cleared.
        plat::Window* focus = plat::Window::fromHandle(m_hPlayerFocus);
        if (focus && focus->isVisible() && focus->windowRect().width() > 0) focus->setFocus();
        else if (m_pVideoHolder->windowRect().width() == 0) setFocus();
        else m_pVideoHolder->setFocus();
        m_hPlayerFocus = plat::kNoWindow;
        return;
    }
    // 2.
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bFullView) {
        plat::postMessage(m_pTVView->m_hWnd, plat::WM_KEYDOWN, plat::VK_BACK, 0);
        return;
    }
    // 3. A popup that holds the focus closes first.
    if (plat::Window* f = plat::Window::fromHandle(plat::getFocus())) {
        if (auto* list = dynamic_cast<CGenMenu*>(f)) list->OnKey(plat::VK_ESCAPE);
        else if (auto* box = dynamic_cast<CGenMessage*>(f)) box->OnKey(plat::VK_ESCAPE);
        else if (auto* pop = dynamic_cast<CPopMenu*>(f)) pop->OnKey(plat::VK_ESCAPE);
        else if (auto* msg = dynamic_cast<CPopMessage*>(f)) msg->OnKey(plat::VK_ESCAPE);
    }
    // View 0 is the end of the way back, so there is nothing to leave.
    if (m_nViewId == 0) return;
    CDataProvider* first = nullptr;
    switch (m_nViewId) {
    case 20: first = m_pPhotoProvider.get(); break;
    case 23: first = m_pFilesProvider.get(); break;
    case 27: case 28: first = m_pGenProvider.get(); break;
    case 31:
        if (m_pListWnd && m_pListWnd->exists()) first = m_pVideoProvider.get();
        break;
    default: break;
    }
    // A provider that answers true has used the key itself, and the view stays open.
    if (first && first->OnKey(plat::VK_BACK, -1)) return;
    // The capture has to come before m_nViewId is reset below, because the picture's name is
    // chosen by the view that is still open.
    CaptureLeavingView();

    m_bGoingBack = true;
    const size_t n = m_arViewHistory.size();
    // The last record is the current view, so the one before it is wanted: with 10, 13, 20 the
    // entry at index 1 gives 13 and the music view opens. It is a copy, so it stays valid whatever
    // happens to the vector during the Init call.
    const CViewHistRec previous = n >= 2 ? m_arViewHistory[n - 2] : CViewHistRec{};
    int prev = previous.m_nViewId;
    // Going back into the same view number would lead nowhere, so it becomes the main view. User
    // views all share number 22 and differ by their submenu, so they are exempt.
    if (prev == m_nViewId && prev != 22) prev = 0;
    m_nViewId = 0;
    switch (prev) {
    case 1: InitTVView(); break;
    case 2: case 3: InitGuideView(); break;
    case 8: InitRecordedTVView(); break;
    case 9: InitScheduledView(); break;
    case 10: InitMoviesView(); break;
    case 11: InitMoviesView("_movie_files_"); break;
    case 13: InitMusicView(); break;
    case 14: InitMusicView("_music_albums_"); break;
    case 15: InitMusicView("_music_files_"); break;
    case 16: InitMusicView("_music_selfiles_"); break;
    case 17: InitMusicView("_music_art_res_"); break;
    case 20: InitPhotosView(); break;
    case 21: InitTVGalleryView(); break;
    case 22: InitUserView(previous.m_pSubMenu); break;
    case 23: InitImportView(-1, -1); break;
    case 24: InitWebPlacesView(); break;
    case 27: case 28: InitModuleView(prev == 27); break;
    case 29: InitRadioView(); break;
    case 30: InitRadioView("_internet_radio_search_"); break;
    case 31: InitInterrovOdiviView(); break;
    case 32: InitInterrovOdiviView("_internet_video_search_"); break;
    // The plugin comes from m_sCurPluginId and not from the history record.
    case 33: InitPluginView(m_sCurPluginId); break;
    default: InitMainView(); break;
    }
    m_bGoingBack = false;
    if (m_arViewHistory.size() >= 2) m_arViewHistory.pop_back();
    // If the view number is still 0 after the Init call, there is no further step back and the
    // history starts afresh.
    if (m_nViewId == 0) m_arViewHistory.clear();
}

// Gives the picture name for the view being left, or an empty text when the view has none or its
// window is gone. A plugin view uses the plugin's id as the name.
std::string CMainFrame::LeavingViewCapture() const {
    const bool list = m_pListWnd && m_pListWnd->exists();
    switch (m_nViewId) {
    case 2: return m_pEPGView && m_pEPGView->exists() ? "@guidecap" : "";
    case 10: return list ? "@moviescap" : "";
    case 13: return list ? "@musiccap" : "";
    case 20: return list ? "@photoscap" : "";
    case 23: return list ? "@mediacap" : "";
    case 24: return list ? "@webcap" : "";
    case 29: return list ? "@radiocap" : "";
    case 31: return list ? "@zorozoscap" : "";
    case 33: return m_sCurPluginId;
    default: return {};
    }
}

void CMainFrame::CaptureLeavingView() {
    const std::string name = LeavingViewCapture();
    // Only names registered through AddKnownImage are captured, which spares the rendering and the
    // file for pictures that are not listed. The "@" belongs to the listed name, and CapturePath
    // takes it off for the file.
    if (!name.empty() && IsKnownImage(name)) CaptureScreen(name);
}

// --- remote commands ---------------------------------------------------------------------------

int CMainFrame::OnRemoteCommand(plat::WParam, plat::LParam lParam) {
    const int code = static_cast<int>(lParam);
    const bool holder = m_pVideoHolder && m_pVideoHolder->exists();
    // 1. A player component playing over the shell takes every code.
    if (m_bPlayerActive && !holder) {
        // Without a player window the code goes through the normal routing below. Code 1 is turned
        // into the key X and posted, while the other codes are sent and so wait for the player.
        if (const plat::WindowHandle player = GetPlayerWindow()) {
            if (code == 1) plat::postMessage(player, plat::WM_KEYDOWN, 'X', 0);
            else plat::sendMessage(player, plat::WM_APPCOMMAND, 0, AppCommand(code));
            return 1;
        }
    }
    const bool tvVisible = m_pTVView && m_pTVView->IsVisible();
    // An existing video window may be hidden. Some codes below reach it even then, others only
    // while it can be seen, so the two flags must not be mixed up.
    const bool holderVisible = holder && m_pVideoHolder->isVisible();
    // Uses m_pTVView unchecked, so it may be called only when tvVisible holds; toPlayer needs
    // holder in the same way.
    auto toTV = [&] { plat::postMessage(m_pTVView->m_hWnd, plat::WM_APPCOMMAND, 0, AppCommand(code)); };
    auto toPlayer = [&](bool focus) {
        m_pVideoHolder->post(plat::WM_APPCOMMAND, 0, AppCommand(code));
        if (focus) m_pVideoHolder->setFocus();
    };
    // False means only that there is no current provider. What the provider did with the code is
    // not reported, so the fallback to toPlaying runs only without one.
    auto toProvider = [&] {
        if (!m_pCurProvider) return false;
        m_pCurProvider->OnAppCommand(plat::kNoWindow, AppCommand(code), -1);
        return true;
    };
    auto toPlaying = [&] {
        // A radio station comes before a music file. If neither has both its entry and its
        // provider, the code is not taken.
        if (!m_pMusicView || !visible(m_pMusicView->m_hWnd)) return false;
        if (!m_pMusicView->m_sCurStation.empty() && m_pRadioProvider)
            m_pRadioProvider->OnAppCommand(plat::kNoWindow, AppCommand(code), -1);
        else if (!m_pMusicView->m_sCurFile.empty() && m_pMusicProvider)
            m_pMusicProvider->OnAppCommand(plat::kNoWindow, AppCommand(code), -1);
        else
            return false;
        return true;
    };
    auto browserMenu = [&] {
        if (!m_pWebProvider || !m_pWebProvider->GetBrowserWnd()) return false;
        m_pWebProvider->ShowBrowserMenu();
        return true;
    };

    switch (code) {
    case 1:
        if (const plat::WindowHandle f = plat::getFocus()) plat::postMessage(f, plat::WM_APPCOMMAND, 0, AppCommand(code));
        break;
    case 8:
        if (tvVisible) toTV();
        else if (!toProvider()) toPlaying();
        break;
    case 9: case 10: case 211:
        if (tvVisible) toTV();
        else toProvider();
        break;
    case 11: case 12:
        // Unlike the next group, these two codes also go to a video window that is hidden.
        if (tvVisible) toTV();
        else if (holder) toPlayer(true);
        else if (!toProvider()) toPlaying();
        break;
    case 13: case 47: case 49: case 50:
        if (tvVisible) toTV();
        else if (holderVisible) toPlayer(true);
        else if (!toProvider()) toPlaying();
        break;
    case 46:
        // With no TV, no visible video and no current provider, the file named in the visible
        // music view is played from here.
        if (tvVisible) toTV();
        else if (holderVisible) toPlayer(true);
        else if (!toProvider() && m_pMusicView && visible(m_pMusicView->m_hWnd) && m_pMusicProvider &&
                 !m_pMusicView->m_sCurFile.empty() && m_musicPlayer)
            PlayMusicFile(m_pMusicView->m_sCurFile);
        break;
    case 48:
        if (tvVisible) toTV();
        else toProvider();
        break;
    case 51: case 52: {
        // An open browser or a running slide show keeps these two codes from a visible TV. With
        // slides on and no video window, they reach the photo provider if it is the current one.
        const bool browser = m_nViewId == 24 && m_pWebProvider && m_pWebProvider->GetBrowserWnd();
        const bool slides = m_nViewId == 20 && m_pPhotoProvider && m_pPhotoProvider->IsSlideShowOn();
        if (tvVisible && !browser && !slides) toTV();
        else if (holder) toPlayer(false);
        else toProvider();
        break;
    }
    case 202: case 205: case 207: case 208: case 209:
        if (tvVisible) toTV();
        break;
    case 203:
        // An open browser shows its own menu before the TV or the video is considered.
        if (browserMenu()) break;
        if (tvVisible) toTV();
        else if (holder) toPlayer(false);
        break;
    case 204:
        if (browserMenu()) break;
        if (m_nViewId == 2 && m_pEPGView && m_pEPGView->exists()) {
            m_pEPGView->ShowProgramMenu();
        } else if (holder) {
            // The video window gets code 203 here in place of 204, and the focus with it.
            m_pVideoHolder->post(plat::WM_APPCOMMAND, 0, AppCommand(203));
            m_pVideoHolder->setFocus();
        } else if (tvVisible) {
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) tv->setFocus();
            toTV();
        }
        break;
    case 206:
        if (tvVisible) toTV();
        else if (holder) toPlayer(false);
        else toProvider();
        break;
    case 210: OnRemoteButton(0x8D); break;
    case 212: OnRemoteButton(0x25); break;
    case 213:
        // Full screen is left before the open or close command is dispatched.
        if (tvVisible && m_pTVView->m_bFullScreen) m_pTVView->SetFullScreen(false);
        DispatchCommand("_tv_openclose_", "_tv_open_");
        break;
    case 300: return m_nLastTVState;
    case 302: return tvVisible ? m_pTVView->m_nCurChannel : 0;
    case 320: InitMainView(); break;
    case 321: InitMusicView(); break;
    case 322: InitMoviesView(); break;
    case 323: InitPhotosView(); break;
    case 324: InitTVView(); break;
    case 325: PlayDiscDrive(); break;
    case 326:
        // Opens the music view unless it is already showing, whereas command number 174 opens it
        // only when the provider is missing.
        if (m_nViewId != 13) InitMusicView();
        if (m_pMusicProvider) m_pMusicProvider->OnCommand("_music_cddrive_", -1);
        break;
    case 327: SetTVWindowMode(true); break;
    // Posted, so the sender has its answer before OpenGuide puts its questions to the user.
    case 328: post(plat::WM_COMMAND, 110, 0); break;
    case 329: InitRecordedTVView(); break;
    case 330: InitScheduledView(); break;
    case 331:
        if (tvVisible) m_pTVView->ShowRecordMenu();
        break;
    case 332: ToggleWindowMode(); break;
    case 333: InitRadioView(); break;
    case 334: InitInterrovOdiviView(); break;
    default:
        // Codes in these ranges are passed on unchanged: 223 reaches the TV or the video window,
        // while 226 is ignored and answers 0.
        if ((code >= 220 && code <= 225) || (code >= 240 && code <= 247) || (code >= 270 && code <= 273)) {
            if (tvVisible) toTV();
            else if (holder) toPlayer(false);
        }
        break;
    }
    return 0;
}
