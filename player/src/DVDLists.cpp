// The DVD player window's small on-screen lists (the DVD menus, the bookmarks with preview
// and delete, the home-control lights), the title bar and the chapter-name dialog.
#include <cstring>

#include "Dialogs.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "QuickSel.h"
#include "TitleBar.h"
#include "plat/ui/loop.h"
#include "video/Presenter.h"

namespace ketdvd {

namespace {

// Runs modal lists over the picture and acts on the row chosen. Each list is a CQucikSel on its
// caller's stack, with rows numbered from 1, so 0 and -1 never name a row. RunQuickList turns the
// chosen line into that number for the DVD menus and bookmarks, while key hooks act on a row with
// the list still open. For bookmarks, g_preview carries the place and run state from the first
// preview to the end of ShowBookmarks, which clears it before and after.
constexpr uint32_t kBlock = plat::DVD_CMD_FLAG_Block;

// Lists and title bar need a playing disc as well as full screen or window mode.
bool OnScreen(const CDVDPlayer& w) { return (w.IsFullScreen() || App().m_bWindowMode) && w.IsPlaying(); }

plat::WindowHandle ShellFrame() { return plat::findWindow("NuvadexClass", {}); }

// The bookmark list's preview: the graph state and location before the first preview (one
// list at a time for every DVD window of the component).
struct BookmarkPreview {
    // The two values below mean something only once this is true.
    bool previewed = false;
    plat::FilterState state = plat::FilterState::Running;
    plat::DvdPlaybackLocation location;
};
BookmarkPreview g_preview;

// The jump waits until the navigator reads on from the new place, which it does only while
// the graph runs (paused, its outputs are full): a paused graph runs for the jump, or the
// jump would hold the window for the whole of the command's limit, and is paused again
// after it unless the caller goes on playing.
void PlayLocation(CDVDPlayer& w, const plat::DvdPlaybackLocation& loc, bool play = false) {
    if (!w.pDvdControl) return;
    // Running is assumed when the state cannot be read, so the graph is then not paused after the
    // jump.
    plat::FilterState state = plat::FilterState::Running;
    const bool paused = w.pMC && w.pMC->getState(0, &state) >= 0 && state == plat::FilterState::Paused;
    if (paused || (play && w.pMC)) w.pMC->run();
    w.pDvdControl->playAtTimeInTitle(loc.titleNum, loc.timeCode, kBlock);
    if (paused && !play) w.pMC->pause();
}

void RestoreRunState(CDVDPlayer& w) {
    if (!w.pMC) return;
    // Reads the state saved by the first preview, so call it only when previewed is set.
    if (g_preview.state == plat::FilterState::Paused) w.pMC->pause();
    else w.pMC->run();
}

// The lights list: Left switches the row's device on (3), Right off (4).
bool LightsKey(uint32_t key, CHTPCMenu* menu, void*) {
    if (key != plat::VK_LEFT && key != plat::VK_RIGHT) return false;
    // The sign is tested before the cast, since -1 (no selection) would become a huge index.
    if (!menu || menu->m_nSel < 0 || size_t(menu->m_nSel) >= menu->m_aItems.size()) return false;
    // The row number is the device number plus one, so one is taken off again. The key counts as
    // handled even when there is no shell window.
    const plat::WindowHandle shell = ShellFrame();
    if (shell != plat::kNoWindow)
        plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, key == plat::VK_LEFT ? 3 : 4,
                          plat::LParam(menu->m_aItems[size_t(menu->m_nSel)].nId - 1));
    return true;
}

} // namespace

int32_t CDVDPlayer::RunQuickList(CQucikSel& dlg) {
    // The pointer is good only while Run is on the stack, so it is cleared at once.
    m_pQuickSel = &dlg;
    const int32_t line = dlg.Run();
    m_pQuickSel = nullptr;
    // Key presses left over from the list must not act on the player window once the list is gone.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    plat::purgeMessages(plat::WM_KEYUP, plat::WM_KEYUP);
    // The size is checked after Run because a key hook may have removed rows meanwhile.
    if (line < 0 || size_t(line) >= dlg.m_menu.m_aItems.size()) return -1;
    return dlg.m_menu.m_aItems[size_t(line)].nId;
}

// ---- the DVD menu list ----

void CDVDPlayer::ShowDvdMenuList() {
    if (!OnScreen(*this)) return;
    CQucikSel dlg(this, 320);
    const char* const rows[] = {"@Title", "@Root", "@Chapters", "@Audio", "@Angles"};
    for (int i = 0; i < 5; ++i) dlg.AddItem(i + 1, rows[i], 0);
    // Indexed by row number, so entry 0 only fills the gap. Row 3, the chapters, gives 40055, and
    // row 4, the audio, gives 40053.
    static const int kCommands[] = {0, 40050, 40051, 40055, 40053, 40054};
    const int32_t id = RunQuickList(dlg);
    if (id >= 1 && id <= 5) OnDvdCommand(kCommands[id]);
}

// ---- bookmarks ----

std::string CDVDPlayer::BookmarkText(const plat::DvdPlaybackLocation& loc) {
    // Seconds are left out: title 2, chapter 5 at 1:07:42 reads "@< Title 2 Chap. 5 at 01:07 >".
    return plat::strprintf("@< Title %d Chap. %d at %02d:%02d >", int(loc.titleNum), int(loc.chapterNum),
                           int(loc.timeCode.hours), int(loc.timeCode.minutes));
}

void CDVDPlayer::ShowBookmarks() {
    if (!OnScreen(*this)) return;
    g_preview = BookmarkPreview{};
    CQucikSel dlg(this, 320);
    for (size_t i = 0; i < m_aBookmarks.size(); ++i) dlg.AddItem(int32_t(i + 1), BookmarkText(m_aBookmarks[i]), 0);
    dlg.m_menu.m_pfnKeyHook = &CDVDPlayer::BookmarkKey;
    dlg.m_menu.m_pKeyHookData = this;
    const int32_t id = RunQuickList(dlg);
    try {
        if (id >= 1 && size_t(id) <= m_aBookmarks.size()) {
            // A preview leaves the graph paused and PlayLocation keeps it so; the saved state then
            // decides. A film that was running before the preview runs on from the bookmark.
            PlayLocation(*this, m_aBookmarks[size_t(id - 1)]);
            if (g_preview.previewed) RestoreRunState(*this);
        } else if (g_preview.previewed) {
            // Closing the list without a choice, or by a deletion, undoes the preview: back to the
            // old place and the old run state.
            PlayLocation(*this, g_preview.location);
            RestoreRunState(*this);
        }
    } catch (...) {
    }
    g_preview = BookmarkPreview{};
}

bool CDVDPlayer::BookmarkKey(uint32_t key, CHTPCMenu* menu, void* data) {
    auto* w = static_cast<CDVDPlayer*>(data);
    if (!menu || menu->m_nSel < 0 || size_t(menu->m_nSel) >= menu->m_aItems.size()) return false;
    const size_t index = size_t(menu->m_aItems[size_t(menu->m_nSel)].nId - 1);
    if (index >= w->m_aBookmarks.size()) return false;
    if (key == plat::VK_RIGHT) {
        try {
            // Only the first preview saves the place; a later one would save the previewed spot
            // instead of where the viewer was.
            if (!g_preview.previewed) {
                g_preview.previewed = true;
                if (w->pMC) w->pMC->getState(0, &g_preview.state);
                if (w->pDvdInfo) w->pDvdInfo->getCurrentLocation(&g_preview.location);
            }
            // The graph is kept running through the ten waits so that the new picture can arrive,
            // then it is paused on it.
            PlayLocation(*w, w->m_aBookmarks[index], true);
            for (int i = 0; i < 10; ++i) w->Settle(100);
            if (w->pMC) w->pMC->pause();
        } catch (...) {
        }
        menu->setFocus();
        return true;
    }
    if (key == plat::VK_LEFT) {
        // Only answer 1 deletes; otherwise both lists stay as they are.
        if (w->ShowMessage("Do you want to delete this bookmark ?", 4) != 1) return false;
        menu->m_aItems.erase(menu->m_aItems.begin() + menu->m_nSel);
        // Later bookmarks move down one place while their rows keep the old numbers, so this list
        // must not be used for another choice.
        w->m_aBookmarks.erase(w->m_aBookmarks.begin() + std::ptrdiff_t(index));
        // The list closes without a choice.
        menu->m_nSel = -1;
        menu->setFocus();
        if (menu->parent() != plat::kNoWindow) plat::postMessage(menu->parent(), plat::WM_COMMAND, plat::IDCANCEL, 0);
        return true;
    }
    return false;
}

// ---- the lights ----

void CDVDPlayer::ShowLightControls() {
    if (plat::getFocus() != handle()) return;
    const plat::WindowHandle shell = ShellFrame();
    CQucikSel dlg(this, 320);
    // Without a shell the count is 0 and the list opens empty.
    const int32_t count = shell == plat::kNoWindow ? 0 : int32_t(plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 0, 0));
    for (int32_t i = 0; i < count; ++i) {
        char name[256] = {};
        // The shell writes the name into the local buffer, which works because sendMessage returns
        // only after the message is handled. The return value is the device number, kept plus one
        // as the row number.
        const int32_t number = int32_t(
            plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, plat::WParam(100 + i), reinterpret_cast<plat::LParam>(name)));
        name[255] = 0;
        dlg.m_menu.m_aItems.push_back(CMenuSel{number + 1, plat::strprintf("< %s >", name), 0});
    }
    dlg.m_menu.m_pfnKeyHook = &LightsKey;
    // Message 1 goes out before the list and message 2 after it; both ends must stay paired.
    if (shell != plat::kNoWindow) plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 1, 0);
    m_pQuickSel = &dlg;
    // The chosen line is ignored, since the switching is done in LightsKey.
    dlg.Run();
    m_pQuickSel = nullptr;
    if (auto* p = dynamic_cast<CAllocator*>(m_pPresenter.get())) p->RemoveBitmap("Menu");
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    plat::purgeMessages(plat::WM_KEYUP, plat::WM_KEYUP);
    if (shell != plat::kNoWindow) plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 2, 0);
}

// ---- the title bar and the chapter names ----

int32_t CDVDPlayer::ShowTitleBar() {
    if (!OnScreen(*this)) return 0;
    // The old bar goes before the title is tested, so an empty title also clears it.
    if (m_TitleBar && m_TitleBar->exists()) m_TitleBar->destroy();
    if (App().m_sTitle.empty()) return 1;
    if (!m_TitleBar) m_TitleBar = std::make_unique<CTitleBar>();
    if (!m_TitleBar->Create(this)) return 0;
    m_TitleBar->ShowTitle(this, std::string(), 8000, -1, 5);
    const plat::Rect wr = windowRect(), cr = clientRect();
    const int32_t w = m_TitleBar->m_nWidth, h = m_TitleBar->m_nHeight;
    // Half the height difference between window and client area: 620 and 600 give 10, so the bar
    // starts 10 lower and is 20 shorter.
    const int32_t inset = (wr.height() - cr.height()) / 2;
    m_TitleBar->setWindowPos(plat::kNoWindow, wr.left + (wr.width() - w) / 2, wr.top + inset, w, h - 2 * inset,
                             plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
    m_TitleBar->show(plat::SW_SHOWNA);
    m_TitleBar->invalidate();
    m_TitleBar->update();
    return plat::setForegroundWindow(m_TitleBar->handle()) ? 1 : 0;
}

void CDVDPlayer::ShowChapters() {
    // The old value is put back afterwards, so a dialog opened inside another does not clear the
    // flag early.
    const bool wasOpen = std::exchange(m_bModalOpen, true);
    CChapters dlg(this);
    dlg.DoModal(handle());
    m_bModalOpen = wasOpen;
}

CDVDChapter* CDVDPlayer::FindChapter(int32_t title, int32_t chapter) {
    // Chapter -1 accepts the first entry of the title. The result points into m_aChapters and is
    // good only until that list changes.
    for (CDVDChapter& c : m_aChapters)
        if (c.title == title && (chapter == -1 || c.chapter == chapter)) return &c;
    return nullptr;
}

} // namespace ketdvd
