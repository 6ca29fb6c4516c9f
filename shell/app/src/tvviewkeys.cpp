// The live TV view's fixed key table and its pointer in full screen: a move of more than 8
// pixels shows the cursor again, which hides itself 2 s later.
#include <cstdlib>

#include "app/mainframe.h"
#include "plat/com/binding.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/tvtransport.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

using plat::VK_ADD;
using plat::VK_DIVIDE;
using plat::VK_OEM_2;
using plat::VK_OEM_MINUS;
using plat::VK_OEM_PLUS;
using plat::VK_SUBTRACT;

// Operations of the TV commands (play, skip, record, menus and popups) go to their handler.
void Hand(CTVView& tv, CTVView::KeyCommand c) { tv.RunKeyOperation(c); }

// One key combination and what it runs. The three modifier fields are compared for equality, so 0
// means the modifier must be up, not that it is ignored. That is how Ctrl+P pauses while
// Ctrl+Shift+P plays.
struct KeyRow {
    uint32_t key;
    int shift, control, alt;
    // A plain function pointer: the view comes in as the argument, so the one constant table
    // serves any view.
    void (*run)(CTVView&);
};

using K = CTVView::KeyCommand;

// The lambda captures nothing, which lets it convert to the pointer in KeyRow; a body can
// therefore reach the view only through tv.
#define OP(body) [](CTVView& tv) { body; }
// Searched from the top, so if two rows had the same key and modifiers only the first would run. A
// row whose body is (void)tv does nothing, yet its key still counts as handled. The row with key 0
// ends the table and must stay last, because both loops over it stop there and not at the array's
// size.
const KeyRow kRows[] = {
    {plat::VK_UP, 0, 1, 0, OP(tv.ChannelUp())},
    {VK_OEM_PLUS, 0, 0, 0, OP(tv.ChannelUp())},
    {VK_ADD, 0, 0, 0, OP(tv.ChannelUp())},
    {plat::VK_DOWN, 0, 1, 0, OP(tv.ChannelDown())},
    {VK_SUBTRACT, 0, 0, 0, OP(tv.ChannelDown())},
    {VK_OEM_MINUS, 0, 0, 0, OP(tv.ChannelDown())},
    {VK_DIVIDE, 0, 0, 0, OP(tv.LastChannel())},
    {VK_OEM_2, 0, 0, 0, OP(tv.LastChannel())},
    {VK_ADD, 0, 1, 0, OP(tv.SubChannelUp())},
    {VK_OEM_PLUS, 0, 1, 0, OP(tv.SubChannelUp())},
    {VK_SUBTRACT, 0, 1, 0, OP(tv.SubChannelDown())},
    {VK_OEM_MINUS, 0, 1, 0, OP(tv.SubChannelDown())},
    {'P', 1, 1, 0, OP(Hand(tv, K::Play))},
    {'P', 0, 1, 0, OP(Hand(tv, K::Pause))},
    {'F', 1, 1, 0, OP(Hand(tv, K::SkipForward))},
    {'F', 0, 1, 0, OP(Hand(tv, K::SkipForwardShort))},
    {'B', 1, 1, 0, OP(Hand(tv, K::SkipBack))},
    {'B', 0, 1, 0, OP(Hand(tv, K::SkipBackShort))},
    {'R', 0, 1, 0, OP(Hand(tv, K::Record))},
    {'D', 0, 1, 0, OP(Hand(tv, K::Info))},
    {'G', 0, 1, 0, OP(Hand(tv, K::Menu))},
    {'M', 1, 1, 0, OP(Hand(tv, K::Menu))},
    {'H', 0, 1, 0, OP(tv.ToggleTimeshift())},
    {'E', 0, 1, 0, OP(Hand(tv, K::Guide))},
    {'L', 0, 1, 0, OP(tv.GoLive())},
    {'C', 0, 1, 0, OP(tv.ShowChannelList())},
    {'K', 0, 1, 0, OP(tv.ShowPictureControl())},
    {'Z', 0, 0, 1, OP(tv.ShowZoomControl())},
    {'M', 0, 1, 0, OP(tv.ToggleMute())},
    {plat::VK_UP, 1, 0, 0, OP(tv.VolumeUp())},
    {plat::VK_DOWN, 1, 0, 0, OP(tv.VolumeDown())},
    {'T', 0, 1, 0, OP(tv.ToggleCaptions())},
    {'Q', 0, 1, 0, OP(tv.CaptureScreen())},
    {'1', 0, 1, 0, OP(tv.SetAspect(carStretch))},
    {'2', 0, 1, 0, OP(tv.SetAspect(carForce4x3))},
    {'3', 0, 1, 0, OP(tv.SetAspect(carForce16x9))},
    {'4', 0, 1, 0, OP(tv.SetAspect(carAuto))},
    {'5', 0, 1, 0, OP(tv.SetAspect(carOriginal))},
    {'0', 0, 1, 0, OP(tv.ToggleAspect())},
    {'7', 0, 1, 0, OP(tv.SelectInput(citTuner))},
    {'8', 0, 1, 0, OP(tv.SelectInput(citComposite))},
    {'9', 0, 1, 0, OP(tv.SelectInput(citSVideo))},
    {'7', 1, 1, 0, OP(tv.CycleInput())},
    {VK_ADD, 0, 0, 1, OP(tv.ZoomBothDown())},
    {VK_OEM_PLUS, 0, 0, 1, OP(tv.ZoomBothDown())},
    {VK_SUBTRACT, 0, 0, 1, OP(tv.ZoomBothUp())},
    {VK_OEM_MINUS, 0, 0, 1, OP(tv.ZoomBothUp())},
    {plat::VK_LEFT, 0, 0, 1, OP(tv.ZoomXDown())},
    {plat::VK_RIGHT, 0, 0, 1, OP(tv.ZoomXUp())},
    {plat::VK_UP, 0, 0, 1, OP(tv.ZoomYDown())},
    {plat::VK_DOWN, 0, 0, 1, OP(tv.ZoomYUp())},
    {VK_DIVIDE, 0, 0, 1, OP(tv.ResetZoom())},
    {VK_OEM_2, 0, 0, 1, OP(tv.ResetZoom())},
    {plat::VK_BACK, 0, 0, 0, OP((void)tv)},
    {plat::VK_DELETE, 0, 0, 1, OP((void)tv)},
    {plat::VK_INSERT, 0, 0, 1, OP((void)tv)},
    {'U', 0, 1, 0, OP((void)tv)},
    {0, 0, 0, 0, nullptr},
};
#undef OP

}  // namespace

// Counts up to the closing row, which is not included.
int CTVView::KeyTableRows() {
    int n = 0;
    while (kRows[n].key != 0) ++n;
    return n;
}

// Modifiers must be passed as exactly 0 or 1, since another non-zero value matches no row. True
// means a row was found, not that its operation had an effect: Ctrl+L returns true even when
// GoLive leaves at its first check.
bool CTVView::RunKeyCommand(int key, int shift, int control, int alt) {
    for (const KeyRow* r = kRows; r->key != 0; ++r) {
        if (static_cast<int>(r->key) == key && r->shift == shift && r->control == control && r->alt == alt) {
            r->run(*this);
            return true;
        }
    }
    return false;
}

void CTVView::GoLive() {
    // Going back to live needs the m_bUseSBE setting on as well as a control to call; otherwise
    // nothing happens and no progress bar is shown.
    if (!m_pSettings || !m_pSettings->m_bUseSBE || !m_pTVCtrl) return;
    plat::invokeHelper<plat::Variant>(m_pTVCtrl.get(), ztvctrl_id::kLiveTV, plat::InvokeKind::Method, nullptr);
    if (m_pFrame) m_pFrame->ShowProgBar(154);
}

void CTVView::ShowMouseCursor(bool show) { CMainFrame::ForceCursor(show); }

// Returns true only when this move brought the cursor up; outside full screen and full frame the
// position is not tracked at all.
bool CTVView::TrackMouseMove(int x, int y) {
    if (!m_bFullScreen && !m_bFullFrame) return false;
    // (-1, -1) stands for no position yet: the first move only sets the point to measure from and
    // shows nothing.
    if (m_ptCursor.x == -1 && m_ptCursor.y == -1) {
        m_ptCursor = {x, y};
        return false;
    }
    // Either axis is enough. The stored point stays put on small moves, so slow ones add up: from
    // x = 100, a move to 105 is ignored, and one to 109 then shows the cursor.
    if (std::abs(x - m_ptCursor.x) <= 8 && std::abs(y - m_ptCursor.y) <= 8) return false;
    ShowMouseCursor(true);
    m_bCursorShown = true;
    m_ptCursor = {x, y};
    if (plat::Window* w = GetWindow()) SkinSetTimer(*w, kHideCursorTimer, 2000);
    return true;
}

void CTVView::OnHideCursorTimer() {
    // Stopped first, so that the cursor is hidden once per showing and not every 2 s.
    if (plat::Window* w = GetWindow()) SkinKillTimer(*w, kHideCursorTimer);
    // The view may have left full screen while the timer ran; the cursor is then left visible.
    if (m_bFullScreen || m_bFullFrame) {
        ShowMouseCursor(false);
        m_bCursorShown = false;
    }
}
