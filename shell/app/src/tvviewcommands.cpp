// The live TV view's commands: its keys, system keys, remote and media commands and wheel;
// the typed channel digits; the TV menu; play, pause, stop and the skips in the timeshift
// buffer or a played file; the information key.
#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "skin/popups.h"
#include "skin/transbar.h"
#include "skin/tvtransport.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

namespace {
namespace cmd {

// A window object can be there without a native window behind it, so existence is tested before
// visibility. A null pointer counts as not shown, which lets callers pass members that were never
// created.
bool Shown(plat::Window* w) { return w && w->exists() && w->isVisible(); }

// Pause has two states, one for the live buffer and one for a played file. Both must be tested, or
// the transport bar would show the play icon while one of them stands still.
bool Paused(int32_t state) { return state == cstTimeshiftPaused || state == cstPlayPaused; }

// The four skips, each with its busy flag.
enum SkipKind { kSkipForward = 0, kSkipBackward = 1, kJumpForward = 2, kJumpBackward = 3 };

// Stream positions count in units of 100 nanoseconds, so a 30 second step is 300,000,000 units.
// The 64-bit type matters: 215 seconds would already overflow 32 bits.
constexpr int64_t kUnitsPerSecond = 10'000'000;

}  // namespace cmd
}  // namespace

// --- the window's messages -----------------------------------------------------------------

void CTVView::HookCommands() {
    // The handlers capture this view, and one also captures the raw window pointer, so neither may
    // go away while the window can still deliver messages.
    plat::Window* w = m_pWnd.get();
    if (!w) return;
    w->onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(key));
        return 0;
    });
    // The default procedure runs after every system key, even one that carried out a command, so
    // that Windows keeps its own handling of Alt combinations.
    w->onMessage(plat::WM_SYSKEYDOWN, [this, w](plat::WParam key, plat::LParam l) -> plat::LResult {
        OnSysKeyDown(static_cast<uint32_t>(key));
        return w->defaultProc(plat::WM_SYSKEYDOWN, key, l);
    });
    // The high word of the parameter holds the command in its low 12 bits and the sending device
    // in the top four, which the mask removes: 0x802E becomes 0x02E, or 46, which is Play.
    // Returning 1 tells Windows the command was handled, also for numbers that OnAppCommand
    // ignores.
    w->onMessage(plat::WM_APPCOMMAND, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnAppCommand(static_cast<int>((l >> 16) & 0x0FFF));
        return 1;
    });
    // The wheel distance is the signed high word of the first parameter. The 16-bit cast keeps the
    // sign: 0xFF88 must read as -120, not as 65416, or turning down would act as turning up.
    w->onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam wp, plat::LParam) -> plat::LResult {
        OnMouseWheel(static_cast<int16_t>(plat::hiWord(static_cast<plat::LParam>(wp))));
        return 0;
    });
}

// True for each of the three ways the picture can stand apart from the frame's panels. The arrow
// keys rely on it: when it is false they move the frame's focus instead of acting on the video.
bool CTVView::InFullView() const {
    return m_bFullScreen || m_bFullFrame || (m_pFrame && m_pFrame->IsTVWindowMode());
}

// The order decides who gets a key. Back, Enter, Space and Escape are handled here without asking
// the key table, the arrows ask it under conditions, then comes Ctrl+S, then the table for the
// rest, and digits last. The wheel and the remote's back command also arrive here as keys.
void CTVView::OnKeyDown(uint32_t key) {
    const int shift = plat::isKeyDown(plat::VK_SHIFT) ? 1 : 0;
    const int control = plat::isKeyDown(plat::VK_CONTROL) ? 1 : 0;
    plat::Window* me = GetWindow();
    CProgBar* bar = TransportBarWindow();
    const bool barOpen = cmd::Shown(bar);
    switch (key) {
    case plat::VK_BACK: {
        // What shows over the video goes first, one press for all of it.
        bool closed = false;
        if (barOpen) {
            bar->show(plat::SW_HIDE);
            bar->destroy();
            closed = true;
        }
        if (m_pProgDetails && m_pProgDetails->exists()) {
            m_pProgDetails->show(plat::SW_HIDE);
            m_pProgDetails->DestroyWindow();
            closed = true;
        }
        // The existence test is repeated after CloseProgramInfo, because that call may already
        // have taken the details window down.
        if (cmd::Shown(m_pDetailsWnd) || (m_pDetails && m_pDetails->exists())) {
            CloseProgramInfo();
            if (m_pDetails && m_pDetails->exists()) m_pDetails->DestroyWindow();
            closed = true;
        }
        while (!m_arOsdWnds.empty()) {
            // The handle leaves the list before it is tested, so the loop ends even when windows
            // are already gone. A dead handle is dropped without setting the closed flag, and then
            // does not use up the key press.
            const plat::WindowHandle h = m_arOsdWnds.back();
            m_arOsdWnds.pop_back();
            if (!plat::isWindow(h)) continue;
            plat::postMessage(h, plat::WM_KEYDOWN, plat::VK_BACK, 0);
            plat::showWindow(h, plat::SW_HIDE);
            closed = true;
        }
        // If anything was closed, the press is spent. Key presses still queued are thrown away
        // too, so a held Back key does not run on and leave the full picture as well.
        if (closed) {
            plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
            return;
        }
        // Each press below undoes one level. With the frame in window mode and the picture full
        // screen, the first press goes to the full frame, the second puts the picture back in its
        // area, and the third posts the frame command if the view id is not 0. TV window mode is
        // tested first because it has its own two steps.
        if (!m_pFrame) return;
        // One level back.
        if (m_pFrame->IsTVWindowMode()) {
            if (m_bFullScreen) SetFullScreen(false);
            else m_pFrame->SetTVWindowMode(false);
            m_pFrame->setForeground();
        } else if (m_bFullScreen) {
            SetFullScreen(false);
            if (m_pFrame->IsWindowMode()) {
                // Setting this flag keeps the picture filling the frame after full screen ends, so
                // the next Back finds one more level to undo.
                m_bFullFrame = true;
                if (me) me->setFocus();
            }
            m_pFrame->setForeground();
        } else if (m_bFullFrame) {
            m_bFullFrame = false;
            m_pFrame->PlaceTVInArea();
            if (me) me->setTimer(20, 100);
            m_pFrame->setForeground();
            // The focus goes to the picture only if the current view shows TV. Otherwise the frame
            // takes it, so keys don't go to a picture that this view does not show.
            _CViewPanel* view = m_pFrame->GetCurrentView();
            if (view && view->m_bShowsTV && me) me->setFocus();
            else m_pFrame->setFocus();
        } else if (m_pFrame->m_nViewId != 0) {
            m_pFrame->post(plat::WM_COMMAND, 112, 0);
        }
        m_pFrame->SyncDetailsWithVideo();
        return;
    }
    case plat::VK_RETURN:
        // A negative selection means no button on the bar is chosen. Only a chosen button gets
        // Enter; otherwise the key falls through to the menu or the next larger picture size.
        if (!m_bRecordMenuOpen && barOpen && bar->m_nSel >= 0) {
            bar->send(plat::WM_KEYDOWN, key, 0);
            return;
        }
        if (m_bFullScreen) {
            ShowTVMenu();
        } else if (m_pFrame && m_pFrame->IsWindowMode() && !m_bFullFrame && !m_pFrame->IsTVWindowMode()) {
            m_bFullFrame = true;
            if (m_pFrame->exists()) {
                // Only a flag has changed, not the frame's size, so no size message would follow.
                // Calling the handler with the present client size makes the frame lay itself out
                // again.
                const plat::Rect c = m_pFrame->clientRect();
                m_pFrame->OnSize(0, c.width(), c.height());
            }
        } else {
            SetFullScreen(true, true);
        }
        return;
    case plat::VK_SPACE: ShowTVMenu(); return;
    case plat::VK_ESCAPE:
        ClosePopups(true);
        CloseDetailsWindows();
        return;
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
        // The key table goes first here, so a command bound to Left or Right wins over moving the
        // focus and over the transport bar.
        if (RunKeyCommand(static_cast<int>(key), shift, control, 0)) return;
        if (!InFullView()) {
            if (m_pFrame) {
                m_pFrame->setForeground();
                m_pFrame->MoveFocus(key == plat::VK_LEFT ? -1 : 1, 0);
            }
            return;
        }
        if (!m_bRecordMenuOpen && barOpen && bar->m_nSel >= 0) {
            bar->send(plat::WM_KEYDOWN, key, 0);
            return;
        }
        // TV window mode alone also counts as full view, but does not open the bar: that takes
        // full screen or full frame, and the timeshift setting switched on.
        if (m_pSettings && m_pSettings->m_bUseSBE && (m_bFullScreen || m_bFullFrame))
            ShowTransportBar(cmd::Paused(CtlGet(m_pTVCtrl, ztvctrl_id::kState)) ? kIconPaused : kIconPlay);
        return;
    case plat::VK_UP:
    case plat::VK_DOWN:
        // The table is asked only with Shift or Ctrl held, so plain Up and Down keep their fixed
        // meaning. Since the wheel ends up here too, turning it with Ctrl held can run a bound
        // command.
        if ((shift || control) && RunKeyCommand(static_cast<int>(key), shift, control, 0)) return;
        if (!InFullView()) {
            if (m_pFrame) {
                m_pFrame->setForeground();
                m_pFrame->MoveFocus(0, key == plat::VK_UP ? -1 : 1);
            }
            return;
        }
        if (barOpen) {
            bar->show(plat::SW_HIDE);
            bar->destroy();
        } else {
            ShowProgramInfo(10000);
        }
        return;
    default: break;
    }
    // This stands before the table lookup, so a table entry for Ctrl+S is not reached from here.
    // With Shift also held, the key goes on to the table.
    if (key == 'S' && control && !shift) {
        Stop(true);
        return;
    }
    if (RunKeyCommand(static_cast<int>(key), shift, control, 0)) return;
    // Digits count as channel input only when the table did not claim the key. Both key ranges are
    // reduced to 0 to 9: VK_NUMPAD0 + 7 gives 7, just as '7' does.
    if (key >= '0' && key <= '9') TypeDigit(static_cast<int>(key - '0'));
    else if (key >= plat::VK_NUMPAD0 && key <= plat::VK_NUMPAD0 + 9) TypeDigit(static_cast<int>(key - plat::VK_NUMPAD0));
}

// The number is kept as text, so leading zeros survive: 0, 0, 7 gives "007". The same timer is set
// again on each digit, and without a window only the caption is asked for.
void CTVView::TypeDigit(int digit) {
    m_sTypedNumber += static_cast<char>('0' + digit);
    ShowCaption(m_sTypedNumber, m_hWnd, 60);
    if (plat::Window* w = GetWindow()) SkinSetTimer(*w, kTypedTimer, kTypedWaitMs);
}

void CTVView::OnSysKeyDown(uint32_t key) {
    const int shift = plat::isKeyDown(plat::VK_SHIFT) ? 1 : 0;
    const int control = plat::isKeyDown(plat::VK_CONTROL) ? 1 : 0;
    // The last argument is 1 here and 0 in OnKeyDown, which lets the table tell a system key from
    // a plain one. A bound command also wins over the built-in N.
    if (RunKeyCommand(static_cast<int>(key), shift, control, 1)) return;
    if (key == 'N') {
        ShowRecordMenu();
        return;
    }
    if (!m_pFrame) return;
    // Over the picture only the window-mode switch and the screen saver reach the frame.
    const bool over = m_bFullScreen || m_pFrame->IsTVWindowMode();
    // Full frame does not count as being over the picture, so there, as with the picture in its
    // area, every key not used above goes to the frame.
    if (!over || key == 'K' || key == plat::VK_F10) m_pFrame->OnSysKeyDown(key, 1, 0);
}

// Only the sign matters: -120 and -360 both give one Down, and a delta of 0 counts as Down too.
void CTVView::OnMouseWheel(int delta) { OnKeyDown(delta <= 0 ? plat::VK_DOWN : plat::VK_UP); }

// Numbers 1 to 52 are the standard Windows application commands; those from 202 up lie outside
// that set. Next and previous track (11, 12) make the fixed 30 second jumps, while fast forward
// and rewind (49, 50) use the step from the settings.
void CTVView::OnAppCommand(int command) {
    switch (command) {
    case 1:
        // Back is posted as a key press rather than called, so it runs from the message queue
        // through OnKeyDown, after this command has returned.
        if (m_hWnd != plat::kNoWindow) plat::postMessage(m_hWnd, plat::WM_KEYDOWN, plat::VK_BACK, 0);
        break;
    case 8: ToggleMute(); break;
    case 9: VolumeDown(); break;
    case 10: VolumeUp(); break;
    case 11: JumpForward(); break;
    case 12: JumpBackward(); break;
    case 13: Stop(true); break;
    case 46: Play(); break;
    case 47: PlayPause(); break;
    case 48: ShowRecordMenu(); break;
    case 49: SkipForward(); break;
    case 50: SkipBackward(); break;
    case 51: ChannelUp(); break;
    case 52: ChannelDown(); break;
    case 202: GoLive(); break;
    case 203:
    case 204: ShowTVMenu(); break;
    case 205: ShowChannelList(); break;
    case 206: ShowInfo(); break;
    case 207: ShowPictureControl(); break;
    case 208: ToggleTimeshift(); break;
    case 209: ToggleCaptions(); break;
    case 211: LastChannel(); break;
    // The aspect modes in the key table's order, then the toggle.
    case 220: SetAspect(carStretch); break;
    case 221: SetAspect(carForce4x3); break;
    case 222: SetAspect(carForce16x9); break;
    case 223: SetAspect(carAuto); break;
    case 224: SetAspect(carOriginal); break;
    case 225: ToggleAspect(); break;
    case 230: SelectInput(citTuner); break;
    case 231: SelectInput(citComposite); break;
    case 232: SelectInput(citSVideo); break;
    case 233: CycleInput(); break;
    // Zoom and offset steps in the key table's order, then back to none.
    case 240: ZoomBothDown(); break;
    case 241: ZoomBothUp(); break;
    case 242: ZoomXDown(); break;
    case 243: ZoomXUp(); break;
    case 244: ZoomYDown(); break;
    case 245: ZoomYUp(); break;
    case 246: ResetZoom(); break;
    case 247: ShowZoomControl(); break;
    case 270:
    case 271:
    case 272:
    case 273:
        // The four codes map to speed indexes 0 to 3, so 272 sends 2. They must stay consecutive
        // for the subtraction to hold.
        Ctl(m_pTVCtrl, ztvctrl_id::kSetForwardSpeed, int32_t(command - 270));
        break;
    default: break;
    }
}

void CTVView::RunKeyOperation(KeyCommand c) {
    // A callback, when set, replaces the whole switch: nothing below runs, whatever the callback
    // does with the command.
    if (m_onKeyCommand) {
        m_onKeyCommand(c);
        return;
    }
    switch (c) {
    case KeyCommand::Play: Play(); break;
    case KeyCommand::Pause: PlayPause(); break;
    // The names cross over here: the table's SkipForward is the 30 second JumpForward, and
    // SkipForwardShort is the view's SkipForward with the step from the settings. The backward
    // pair follows the same pattern.
    case KeyCommand::SkipForward: JumpForward(); break;
    case KeyCommand::SkipForwardShort: SkipForward(); break;
    case KeyCommand::SkipBack: JumpBackward(); break;
    case KeyCommand::SkipBackShort: SkipBackward(); break;
    case KeyCommand::Record: ShowRecordMenu(); break;
    case KeyCommand::Info: ShowInfo(); break;
    case KeyCommand::Menu: ShowTVMenu(); break;
    case KeyCommand::Guide: ShowGuide(); break;
    case KeyCommand::ChannelList: ShowChannelList(); break;
    case KeyCommand::PictureControl: ShowPictureControl(); break;
    case KeyCommand::ZoomControl: ShowZoomControl(); break;
    case KeyCommand::CaptureScreen: CaptureScreen(); break;
    }
}

// --- the TV menu -----------------------------------------------------------------------------

namespace {
namespace cmd {

// Any other number reads as "Original", including the -1 that TVMenuItems passes when it has no
// settings to read.
std::string AspectName(int mode) {
    switch (mode) {
    case 0: return "Stretch";
    case 1: return "4 X 3";
    case 2: return "16 X 9";
    case 3: return "Auto";
    default: return "Original";
    }
}

// Rates are compared with a small tolerance because they are floating point values. A rate outside
// the table, such as 1.5, gives an empty string, and the speed line then shows no number.
std::string RateText(double rate) {
    struct R {
        double rate;
        const char* text;
    };
    static constexpr R kRates[] = {{1, "1"}, {0.5, "1/2"}, {0.25, "1/4"}, {0.125, "1/8"}, {2, "2"}, {4, "4"}, {8, "8"}};
    for (const R& r : kRates)
        if (rate > r.rate - 1e-6 && rate < r.rate + 1e-6) return r.text;
    return {};
}

// The media position face's rate (automation id of its Rate property).
constexpr int32_t kGetRate = 0x6002000B;

// The menu's key hook: Left and Right on the aspect, speed and programme lines.
bool TVMenuKey(unsigned key, CGenMenu* list, void* data) {
    // The pointer is the view that ShowTVMenu stored with the hook, so the cast holds only for
    // menus set up there.
    auto* tv = static_cast<CTVView*>(data);
    if (!tv || !list || list->m_nSel < 0 || list->m_nSel >= static_cast<int>(list->m_aLines.size())) return false;
    CMenuLineSel& line = list->m_aLines[static_cast<size_t>(list->m_nSel)];
    // Returning false leaves the key to the list's own handling. That covers all lines but these
    // three, and also keys that the view declines.
    if (line.m_nId != 8 && line.m_nId != 9 && line.m_nId != 22) return false;
    // The aspect line steps on Left and Right as on Enter.
    const unsigned asked = line.m_nId == 8 && (key == plat::VK_LEFT || key == plat::VK_RIGHT) ? 13u : key;
    std::string text;
    if (!tv->OnTVMenuKey(static_cast<int>(asked), line.m_nId, text)) return false;
    // An empty text means the key was taken but the label stays. Otherwise the line is rewritten
    // in place and redrawn while the menu remains open.
    if (!text.empty()) line.m_sText = text;
    list->invalidate();
    list->update();
    return true;
}

}  // namespace cmd
}  // namespace

// The ids tie three places together: RunTVMenuChoice switches on them, TVMenuKey tests 8, 9 and
// 22, and ShowTVMenu gives those three the left-right style. Change an id in all of them at once.
std::vector<std::pair<int, std::string>> CTVView::TVMenuItems() {
    std::vector<std::pair<int, std::string>> items;
    if (!m_pFrame) return items;
    CMainFrame& f = *m_pFrame;
    const bool playing = f.m_nTVPlayMode == 1;
    const bool guide = !f.m_arGuideChannels.empty();
    const bool exclusive = m_pSettings && m_pSettings->m_bVMRExclusiveMode && m_bExclusive;
    if (!playing && guide) items.emplace_back(10, "@TV Guide");
    if (!playing && (m_nPrevChannel != 0 || !m_sPrevChannelID.empty())) items.emplace_back(25, "@Last Channel");
    if (!playing && f.m_pCurChannels && !f.m_pCurChannels->empty()) items.emplace_back(3, "@Channels");
    if (guide) items.emplace_back(4, "@Program Details");
    if (IsDigital(*this) && m_pTVCtrl) {
        const int32_t count = CtlGet(m_pTVCtrl, ztvctrl_id::kDigitalAudioCount);
        const int32_t current = CtlGet(m_pTVCtrl, ztvctrl_id::kCurrentAudioPID);
        // The line appears only when there is a choice to make and a current track is known. The
        // loop then looks for the track with the current PID to get its number and name; found at
        // index 1 it reads "#2". If no track matches, no line is added.
        if (count > 1 && current != 0) {
            for (int32_t i = 0; i < count; ++i) {
                int32_t pid = 0;
                std::string name;
                Ctl(m_pTVCtrl, ztvctrl_id::kGetDigitalAudioInfo, i, &pid, &name);
                if (pid != current) continue;
                items.emplace_back(26, name.empty() ? plat::strprintf("Select Audio (#%d)", i + 1)
                                                    : plat::strprintf("Select Audio (#%d %s)", i + 1, name.c_str()));
                break;
            }
        }
    }
    if (!playing) items.emplace_back(44, "@Recording");
    // A played file uses the one aspect setting for files, while live TV uses that of the current
    // channel. -1 remains when neither can be read.
    int aspect = -1;
    if (playing) {
        if (m_pSettings) aspect = m_pSettings->m_nFileAspectRatio;
    } else if (const CChanSettings* e = m_pSettings ? GetCurChanSettings() : nullptr) {
        aspect = e->m_nAspectRatio;
    }
    items.emplace_back(8, std::string("@Aspect") + " [^" + cmd::AspectName(aspect) + "^]");
    items.emplace_back(1, "@Zoom Controls");
    items.emplace_back(2, "@Video Controls");
    if (f.HasLightsDevices()) items.emplace_back(22, "@Light Controls");
    if (playing && m_pMediaSeeking) {
        // Starting at 1 makes the line show normal speed if the call leaves the value unset.
        double rate = 1;
        plat::invokeHelper<plat::Variant>(m_pMediaSeeking.get(), cmd::kGetRate, plat::InvokeKind::Method, nullptr, &rate);
        items.emplace_back(9, "< Speed X " + cmd::RateText(rate) + " >");
    }
    if (playing) {
        std::string upper = m_sFileName;
        // The upper-case copy makes the match ignore case, so "show.ts" is found too. The unsigned
        // char parameter is needed because toupper is undefined for negative values.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        const int32_t program = CtlGet(m_pTVCtrl, ztvctrl_id::kFileProgram);
        const int32_t programs = CtlGet(m_pTVCtrl, ztvctrl_id::kFilePrograms);
        if ((upper.find(".TP") != std::string::npos || upper.find(".TS") != std::string::npos) && program != 0 &&
            programs > 1)
            items.emplace_back(22, plat::strprintf("< Program: %d/%d >", program, programs));
    }
    if (playing) items.emplace_back(12, "@Capture Screen");
    if (!exclusive) items.emplace_back(5, "@Settings");
    if (f.IsTVWindowMode()) {
        items.emplace_back(6, "@Back to PVR");
        items.emplace_back(7, "@Exit");
    } else {
        items.emplace_back(98, "@Close TV");
        items.emplace_back(99, "@Close Menu");
    }
    return items;
}

void CTVView::ShowTVMenu() {
    plat::Window* me = GetWindow();
    if (!me || !m_pFrame || !InFullView() || m_bTVMenuOpen) return;
    // The focus is checked before ClosePopups and setFocus, since afterwards the view would hold
    // it anyway. A request that comes while another window has the focus is thus ignored.
    if (!me->hasFocus()) return;
    ClosePopups(false);
    me->setFocus();
    CKetTVPVRApp* app = GetApp();
    // The application's flag is saved and put back rather than cleared, so an outer popup that had
    // already set it stays marked as open.
    const bool popupWas = app && app->m_bPopupMenuOpen;
    if (app) app->m_bPopupMenuOpen = true;
    const auto items = TVMenuItems();
    CPopMenu menu(m_hWnd, m_pFrame->FindPanelStyle("popMenu"), true);
    menu.m_nMinWidth = 300;
    for (const auto& [id, text] : items)
        menu.AddItem(id, text, id == 8 || id == 9 || id == 22 ? mlLeftRight : mlPlain);
    menu.SetSelected(0);
    menu.m_wndList.m_pfnKeyHook = &cmd::TVMenuKey;
    menu.m_wndList.m_pKeyHookData = this;
    m_pFrame->setForeground();
    m_bTVMenuOpen = true;
    // Messages go on being handled while the menu runs, so m_bTVMenuOpen is set around the call to
    // stop a second menu from opening on top. The menu lives on this stack frame and its hook
    // points at the view; both must last until the call returns.
    const int chosen = m_pFrame->RunPopMenu(menu);
    m_bTVMenuOpen = false;
    if (app) app->m_bPopupMenuOpen = popupWas;
    if (menu.exists()) menu.show(plat::SW_HIDE);
    if (m_bExclusive) ClearOsd("Menu");
    // The choice runs only after the flags are restored and the menu is hidden, because it may
    // open another menu or capture the picture. A negative result means nothing was chosen.
    if (chosen >= 0) RunTVMenuChoice(chosen);
}

// Ids without a case do nothing here: 99 only closes the menu, and the aspect and speed lines do
// their work through the key hook.
void CTVView::RunTVMenuChoice(int id) {
    if (!m_pFrame) return;
    switch (id) {
    case 1: ShowZoomControl(); break;
    case 2: ShowPictureControl(); break;
    case 3: ShowChannelList(); break;
    case 10: ShowGuide(); break;
    case 4: ShowProgramDetails(); break;
    case 5: m_pFrame->ShowTVSettings(); break;
    case 6:
        if (m_bFullScreen) SetFullScreen(false);
        if (m_pFrame->IsTVWindowMode()) m_pFrame->SetTVWindowMode(false);
        break;
    // Closing is posted, not sent, so the menu and its callers have returned before the frame
    // begins to shut down.
    case 7: m_pFrame->post(plat::WM_CLOSE); break;
    case 12:
        if (m_bExclusive) {
            // The menu's picture leaves the video before the capture.
            plat::LoopOptions o;
            // The condition is never true, so the loop handles messages for the full 100 ms, which
            // gives the screen time to redraw without the menu.
            o.timeoutMs = 100;
            plat::runUntil([] { return false; }, o);
        }
        CaptureScreen();
        break;
    case 22: m_pFrame->ShowLightsMenu(); break;
    case 25: LastChannel(); break;
    case 26: ChooseAudioTrack(); break;
    case 44: ShowRecordMenu(); break;
    case 98: m_pFrame->post(plat::WM_COMMAND, 207, 0); break;
    default: break;
    }
}

// --- play, pause, skips, information ------------------------------------------------------------

void CTVView::PlayPause() {
    if (m_pSettings && m_pSettings->m_bUseSBE && m_pTVCtrl) {
        Ctl(m_pTVCtrl, ztvctrl_id::kPause);
        // The state is read back after the pause command, so the icon shows what the control
        // really did, not what was asked for.
        ShowTransportBar(cmd::Paused(CtlGet(m_pTVCtrl, ztvctrl_id::kState)) ? kIconPaused : kIconPlay);
    }
    FireTVEvent(109);
}

void CTVView::Play() {
    if (m_pSettings && m_pSettings->m_bUseSBE && (m_nLastNotify == 4 || m_nLastNotify == 12)) {
        // This branch sends the same pause command as PlayPause, but shows the play icon without
        // reading the state back.
        Ctl(m_pTVCtrl, ztvctrl_id::kPause);
        ShowTransportBar(kIconPlay);
        return;
    }
    const int32_t state = CtlGet(m_pTVCtrl, ztvctrl_id::kState);
    // The result is stored in the frame, where Skip and TVMenuItems read 1 as "a file is playing".
    // Only mode 0 with a file name goes on to start that file again; recording or playing ends
    // here.
    const int mode = state == cstRecording ? 2 : state == cstPlaying ? 1 : 0;
    if (m_pFrame) m_pFrame->m_nTVPlayMode = mode;
    if (mode != 0 || m_sFileName.empty() || !m_pFrame) return;
    // The played recording's record from its information file, when it has one.
    CSelData& played = m_pFrame->m_playedRec;
    // The record is emptied first, so nothing from the recording played before survives if the
    // information file is missing or incomplete.
    played = CSelData();
    ReadRecordingInfo(m_sFileName, played);
    // Copies are passed because PlayRecording may change the file name or the frame's record while
    // it still uses its arguments.
    const std::string file = m_sFileName;
    const CSelData rec = m_pFrame->m_playedRec;
    PlayRecording(file, rec);
}

// Repeated skips in one direction grow while the bar stays open. With the counter at 0 and the bar
// closed, four forward jumps of 30 get extras of 0, 0, 2 and 4, so they move 30, 30, 32 and 34
// seconds. A skip the other way resets the counter and adds nothing; a closed bar adds nothing and
// leaves the counter alone.
int CTVView::NextSkipExtra(bool barOpen, int barMode, int mode) {
    int extra = 0;
    if (barOpen && barMode == mode) {
        extra = m_nSkipCounter;
        m_nSkipCounter += 2;
    } else if (barOpen) {
        m_nSkipCounter = 0;
    }
    return extra;
}

// The target is held inside what can be played: 0 to stop for a file, earliest to latest for the
// buffer. In seconds, a file at 590 of 600 skipping 30 forward lands on 600; a buffer that starts
// at 100, with the position at 110, skips 30 back to 100. All values must share one unit.
int64_t CTVView::SkipTarget(bool file, bool forward, int64_t step, int64_t earliest, int64_t latest, int64_t current,
                            int64_t stop) {
    if (file) {
        if (forward) return current + step > stop ? stop : current + step;
        return current < step ? 0 : current - step;
    }
    if (forward) return latest - current > step ? current + step : latest;
    return current - earliest > step ? current - step : earliest;
}

void CTVView::Skip(int which, bool forward, int baseStep) {
    if (!m_pSettings || !m_pSettings->m_bUseSBE) return;
    // The flag is a reference into the array, one for each kind of skip. If a call below lets
    // messages through and the same key comes again, that second skip is dropped. Any new early
    // return after this point must clear the flag, or that skip stays dead.
    bool& busy = m_arSkipBusy[static_cast<size_t>(which)];
    if (busy) return;
    busy = true;
    const int mode = forward ? kIconForward : kIconBack;
    CProgBar* bar = TransportBarWindow();
    // The bar's icon still shows the previous skip here, and that is how NextSkipExtra sees a
    // repeat. This must therefore come before ShowTransportBar sets the new icon.
    const int64_t step = static_cast<int64_t>(baseStep + NextSkipExtra(cmd::Shown(bar), bar ? bar->m_nIcon : 0, mode)) *
                         cmd::kUnitsPerSecond;
    const bool file = m_pFrame && m_pFrame->m_nTVPlayMode == 1;
    int64_t earliest = 0, latest = 0, current = 0, stop = 0;
    const plat::HResult got = ReadTVPositions(m_pTVCtrl, file, earliest, latest, current, stop);
    // If the positions can't be read, the target stays at the current value and no move is sent,
    // but the event and the bar still follow.
    int64_t target = current;
    if (plat::succeeded(got)) {
        target = SkipTarget(file, forward, step, earliest, latest, current, stop);
        Ctl(m_pTVCtrl, file ? ztvctrl_id::kSetFilePosition : ztvctrl_id::kSetTimeshiftPosition, target);
    }
    if (m_pFrame && m_pFrame->HasEventActions(2, 115)) {
        // The event gets whole seconds through these two members. They hold values only during
        // FireTVEvent and go back to -1 afterwards, so its handlers must read them before it
        // returns.
        m_nEventPlayLength = stop / cmd::kUnitsPerSecond;
        m_nEventPlayPosition = target / cmd::kUnitsPerSecond;
        FireTVEvent(115);
        m_nEventPlayLength = m_nEventPlayPosition = -1;
    }
    ShowTransportBar(mode);
    busy = false;
}

void CTVView::SkipForward() {
    const int gap = m_pSettings ? (m_pFrame && m_pFrame->m_nTVPlayMode == 1 ? m_pSettings->m_nGapPlay : m_pSettings->m_nGapSBE) : 1;
    // A gap of 0 becomes 1 second, since a step of 0 would not move at all. Files and the
    // timeshift buffer have separate gap settings.
    Skip(cmd::kSkipForward, true, gap == 0 ? 1 : gap);
}

void CTVView::SkipBackward() {
    const int gap = m_pSettings ? (m_pFrame && m_pFrame->m_nTVPlayMode == 1 ? m_pSettings->m_nGapPlay : m_pSettings->m_nGapSBE) : 1;
    Skip(cmd::kSkipBackward, false, gap == 0 ? 1 : gap);
}

// The jumps start from a fixed 30 seconds whatever the settings say, and have their own busy
// flags, so a short skip in progress does not block them.
void CTVView::JumpForward() { Skip(cmd::kJumpForward, true, 30); }
void CTVView::JumpBackward() { Skip(cmd::kJumpBackward, false, 30); }

void CTVView::ShowInfo() {
    if (!InFullView()) return;
    // With the details window already open, the key switches the larger programme details on and
    // off, and closing them returns the focus to the details window. The popups are left alone in
    // this case.
    if (m_pDetails && m_pDetails->exists()) {
        if (m_pProgDetails && m_pProgDetails->exists()) {
            m_pProgDetails->show(plat::SW_HIDE);
            m_pProgDetails->DestroyWindow();
            m_pDetails->setFocus();
        } else {
            ShowProgramDetails();
        }
        return;
    }
    ClosePopups(false);
    plat::LoopOptions o;
    o.timeoutMs = 0;
    // The condition is true from the start and the timeout is 0, so this does not wait; it only
    // gives messages left by the closed popups a chance to run before the new window opens.
    plat::runUntil([] { return true; }, o);
    ShowProgramInfo(10000);
    // The information always appears, but the transport bar joins it only when the timeshift
    // setting is on.
    if (m_pSettings && m_pSettings->m_bUseSBE)
        ShowTransportBar(cmd::Paused(CtlGet(m_pTVCtrl, ztvctrl_id::kState)) ? kIconPaused : kIconPlay);
}
