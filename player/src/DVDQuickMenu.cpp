// The DVD player window's on-screen main menu: the rows by what the disc, the graph and the
// shell offer, the value rows changed in place (audio, subtitles, speed, aspect, ffdshow
// preset) and the actions of the chosen row; the stream descriptions the rows show.
#include <algorithm>

#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "QuickSel.h"
#include "ffdshow.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::HResult;

namespace {

// Flush drops the data already buffered, so the change shows at once, and Block makes the call
// wait until the navigator has carried it out. The subtitle row needs both, as it switches the
// display and the stream one after the other.
constexpr uint32_t kFlushBlock = plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block;

// A language name cut before its first "(" and trimmed.
std::string ShortLanguage(const std::string& name) {
    // Without a "(" find gives npos and the whole name is kept. "English (United States)" is cut
    // to "English " here, and the trim below leaves "English".
    std::string s = name.substr(0, name.find('('));
    const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // A name of blanks alone has no first character to keep and gives an empty string, which the
    // callers take as "no name".
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The shared form of a value row, for the opening menu and for changes in place: "Audio" and
// "English (5.1)" give "Audio [^English (5.1)^]".
std::string ValueRow(const std::string& label, const std::string& value) { return label + " [^" + value + "^]"; }

// The pointer leads into the menu's own item list, so it holds only until that list grows or
// shrinks. No menu, no selection or an index past the end gives null.
CMenuSel* SelectedRow(CHTPCMenu* menu) {
    if (!menu || menu->m_nSel < 0 || size_t(menu->m_nSel) >= menu->m_aItems.size()) return nullptr;
    return &menu->m_aItems[size_t(menu->m_nSel)];
}

} // namespace

// ---- stream descriptions ----

std::string CDVDPlayer::GetAudioStreamName(uint32_t stream, bool shortForm) {
    if (!pDvdInfo) return {};
    uint32_t lcid = 0;
    if (pDvdInfo->getAudioLanguage(stream, &lcid) != plat::S_OK) return {};
    // Language 0 is named English here, while GetSubpictureName treats 0 as no stream to show. A
    // language code without a name gives an empty string, and the menu then skips the stream.
    std::string language = lcid == 0 ? std::string("English") : plat::dvdLanguageName(lcid);
    if (language.empty()) return {};
    plat::DvdAudioAttributes attr;
    if (pDvdInfo->getAudioAttributes(stream, &attr) != plat::S_OK) return {};
    std::string format = "Stereo";
    // AC3 counts as "5.1" only with six channels: AC3 with two channels stays "Stereo", as does
    // any format other than DTS.
    if (attr.format == plat::DvdAudioFormat::DTS) format = "DTS";
    else if (attr.format == plat::DvdAudioFormat::AC3 && attr.channels == 6) format = "5.1";
    // Shortened before the format is added, because the cut at the first "(" would take "(5.1)"
    // away as well.
    if (shortForm) language = ShortLanguage(language);
    return plat::strprintf("%s (%s)", language.c_str(), format.c_str());
}

std::string CDVDPlayer::GetSubpictureName(uint32_t stream, bool shortForm) {
    if (!pDvdInfo) return {};
    uint32_t lcid = 0;
    // An unset language means the stream cannot be described; the empty result makes the subtitle
    // row step over it.
    if (pDvdInfo->getSubpictureLanguage(stream, &lcid) != plat::S_OK || lcid == 0) return {};
    const std::string language = plat::dvdLanguageName(lcid);
    return shortForm ? ShortLanguage(language) : language;
}

// The names cover -1 to 5, the range the aspect row steps through. Another value, such as one read
// from a store file, gives an empty name.
std::string CDVDPlayer::AspectModeName(int32_t mode) {
    switch (mode) {
    case -1: return App().Translate("@Original");
    case 0: return App().Translate("@Stretch");
    case 1: return "4 X 3";
    case 2: return "16 X 9";
    case 3: return App().Translate("@Auto");
    case 4: return App().Translate("@Pan & Scan 1.85");
    case 5: return App().Translate("@Pan & Scan 2.35");
    default: return {};
    }
}

// ---- the ffdshow preset cycle ----

std::string CDVDPlayer::CycleFFDPreset() {
    // No value means the preset could not be stepped, and member, file and row stay as they were.
    // An empty string is a real answer, shown as "None".
    const std::optional<std::string> preset = CycleFFDShowPreset(m_pFddShow);
    if (!preset) return {};
    m_sFFDPreset = *preset;
    // The file gets the name the decoder reports as active, not the member set above, so the step
    // in the decoder has to come first.
    SaveFFDPreset();
    return ValueRow("FFDShow", preset->empty() ? "None" : *preset);
}

// ---- the menu ----

bool CDVDPlayer::QuickRowKey(int32_t id, uint32_t key, std::string* text) {
    CKetDVDPlayerApp& app = App();
    switch (id) {
    case 11: {  // audio
        if (key != plat::VK_RETURN) return false;
        uint32_t count = 0, current = 0;
        if (!pDvdInfo || pDvdInfo->getCurrentAudio(&count, &current) != plat::S_OK) return true;
        // Starts after the current stream and wraps, without coming back to it: with 3 streams and
        // current 2 it tries 0, then 1. With one stream or none the loop does not run.
        for (uint32_t i = 1; i < count; ++i) {
            const uint32_t s = (current + i) % count;
            const std::string name = GetAudioStreamName(s, true);
            if (name.empty()) continue;
            // A refused selection keeps the old text, yet the key counts as used and no further
            // stream is tried.
            if (SelectAudio(s) >= 0) *text = ValueRow("Audio", name);
            return true;
        }
        return false;
    }
    case 38:  // ffdshow
        if (key != plat::VK_RETURN) return false;
        // An empty row means the preset did not change, so the shown text stays.
        if (std::string row = CycleFFDPreset(); !row.empty()) *text = std::move(row);
        return true;
    case 14: {  // subtitles
        if (key != plat::VK_RETURN) return false;
        uint32_t count = 0, current = 0;
        bool off = false;
        if (!pDvdInfo || !pDvdControl || pDvdInfo->getCurrentSubpicture(&count, &current, &off) != plat::S_OK) return true;
        // Unlike audio, the cycle has "None" as a stop of its own. With 3 streams and current 1
        // the first press gives 2, the next turns subtitles off, and the one after starts again at
        // 0.
        for (uint32_t s = off ? 0 : current + 1;; ++s) {
            if (s >= count) {
                // Past the last stream the display is switched off. This also ends the loop when
                // there are no streams or none of the rest can be named or selected.
                pDvdControl->setSubpictureState(false, kFlushBlock);
                *text = ValueRow("Subtitles", "None");
                return true;
            }
            const std::string name = GetSubpictureName(s, true);
            if (name.empty()) continue;
            // The display is switched on before the stream is selected. If the selection is
            // refused the loop goes on, and running out of streams switches the display off again.
            pDvdControl->setSubpictureState(true, kFlushBlock);
            if (SelectSubtitle(s) >= 0) {
                *text = ValueRow("Subtitles", name);
                return true;
            }
        }
    }
    case 8:  // aspect
        if (key != plat::VK_RETURN) return false;
        // Runs -1, 0, 1 up to 5 and back: 5 + 1 is above 5, so the next mode is -1.
        m_nAspectMode = m_nAspectMode + 1 > 5 ? -1 : m_nAspectMode + 1;
        // Cleared before SizeVideo runs, so a zoom made by hand in one mode is not carried into
        // the next.
        m_nZoomX = m_nZoomXLeft = m_nZoomY = m_nZoomYTop = 0;
        SizeVideo();
        *text = ValueRow(app.Translate("@Aspect"), AspectModeName(m_nAspectMode));
        return true;
    case 6:  // speed
        // Left and right change the rate by half a step. The text is then built from m_dRate, so
        // it tells the rate in force after ChangeRate, even if that did not take the step.
        if (key == plat::VK_RIGHT) ChangeRate(0.5);
        else if (key == plat::VK_LEFT) ChangeRate(-0.5);
        *text = plat::strprintf("<- Speed %1.1f +>", m_dRate);
        // The arrows are reported as not used even when they changed the rate; QuickMenuKey
        // redraws this row itself.
        return false;
    default: return false;
    }
}

// The menu's key hook. ShowQuickMenu passes its own window as data, so the cast holds for as long
// as the menu is run from there.
bool CDVDPlayer::QuickMenuKey(uint32_t key, CHTPCMenu* menu, void* data) {
    auto* w = static_cast<CDVDPlayer*>(data);
    CMenuSel* row = SelectedRow(menu);
    if (!row) return true;
    try {
        // The row's text is handed over directly, so a new value lands in the open menu without
        // building the list again.
        const bool used = w->QuickRowKey(row->nId, key, &row->sText);
        // The aspect and speed rows are drawn anew at once (the speed row keeps the focus).
        if (row->nId == 6 || (row->nId == 8 && key == plat::VK_RETURN)) menu->invalidate();
        if (row->nId == 6) menu->setFocus();
        return used;
    } catch (...) {
        // An exception ends here and does not pass into the menu's code; the key then counts as
        // used.
        return true;
    }
}

// Lets a caller outside work the same rows while no menu is open. Value rows answer with their new
// text in rec, action rows just run. 1 means handled and 0 means nothing was done or there is no
// text to show.
int64_t CDVDPlayer::OnQuickSelect(CQuickSelectRec* rec) {
    // As the menu itself: only over the picture that plays, and never beside the open menu
    // (its rows would no longer tell the values).
    if (!rec || (!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying || m_bQuickMenuOpen) return 0;
    // Emptied first, so that text left from an earlier request cannot pass for this one's answer.
    rec->sText.clear();
    switch (rec->nId) {
    case 6:
    case 8:
    case 11:
    case 14:
    case 38:
        try {
            std::string text;
            // The key result is not needed here: success is judged by the text. An audio request
            // with no other stream leaves it empty and gives 0, while a speed request gives 1 for
            // any key.
            QuickRowKey(rec->nId, rec->nKey, &text);
            rec->sText = std::move(text);
        } catch (...) {
        }
        return rec->sText.empty() ? 0 : 1;
    case 1:
    case 7:
    case 9:
    case 10:
    case 12:
    case 15:
    case 25:
    case 35:
        QuickMenuAction(rec->nId);
        return 1;
    default: return 0;
    }
}

void CDVDPlayer::ShowQuickMenu() {
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying) return;
    CKetDVDPlayerApp& app = App();
    CloseOSDPanels();
    // Rows are added in display order, and one is left out when the disc, the graph or the shell
    // has nothing behind it. The ids are those QuickRowKey and QuickMenuAction switch on.
    CQucikSel dlg(this, 320);
    if (app.m_pDetails) dlg.AddItem(12, "@Movie Details", 0);
    dlg.AddItem(35, "@Chapters", 0);
    if (m_pFddShow) dlg.AddItem(38, ValueRow("FFDShow", m_sFFDPreset.empty() ? "None" : m_sFFDPreset), 2);
    uint32_t count = 0, current = 0;
    if (pDvdInfo && pDvdInfo->getCurrentAudio(&count, &current) == plat::S_OK)
        if (const std::string name = GetAudioStreamName(current, true); !name.empty())
            dlg.AddItem(11, ValueRow("@Audio", name), 2);
    bool off = false;
    if (pDvdInfo && pDvdInfo->getCurrentSubpicture(&count, &current, &off) >= 0) {
        // Switched-off subtitles still get a row, with "None", so they can be switched on from it.
        // A current stream that cannot be named gets no row.
        const std::string name = off ? std::string("None") : GetSubpictureName(current, true);
        if (!name.empty()) dlg.AddItem(14, ValueRow("@Subtitles", name), 2);
    }
    dlg.AddItem(6, plat::strprintf("@<- Speed %1.1f +>", m_dRate), 0);
    dlg.AddItem(9, "@Add Bookmark", 0);
    if (!m_aBookmarks.empty()) dlg.AddItem(10, "@Bookmarks", 0);
    // Added as it stands: the label is translated here, the value never.
    dlg.m_menu.m_aItems.push_back(CMenuSel{8, ValueRow(app.Translate("@Aspect"), AspectModeName(m_nAspectMode)), 2});
    dlg.AddItem(7, "@Zoom Controls", 0);
    // Without VMR, or with EVP in use, the row is offered unasked. With VMR it takes a VMR9 that
    // answers for its picture controls, so a VMR that is not VMR9 gets no row.
    bool video = !m_bUseVMR || m_bUseEVP;
    if (!video && m_bVMR9 && m_pVideo)
        if (auto pa = plat::vmrProcAmp9(m_pVideo)) {
            plat::VMR9ProcAmpControl c;
            video = pa->getProcAmpControl(0, &c) == plat::S_OK;
        }
    if (video) dlg.AddItem(15, "@Video Controls", 0);
    // The lights row needs a running shell window that answers the question with something other
    // than 0. The call waits for that answer before the menu opens.
    const plat::WindowHandle shell = plat::findWindow("NuvadexClass", {});
    if (shell != plat::kNoWindow && plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 0, 0) != 0)
        dlg.AddItem(25, "@Light Controls", 0);
    dlg.AddItem(1, "@DVD Menu", 0);
    dlg.AddItem(99, "@Close Menu", 0);

    // Set for the whole time the list runs, so that OnQuickSelect turns requests away meanwhile.
    m_bQuickMenuOpen = true;
    dlg.m_menu.m_pfnKeyHook = &CDVDPlayer::QuickMenuKey;
    dlg.m_menu.m_pKeyHookData = this;
    dlg.m_nInitSel = 0;
    const int32_t id = RunQuickList(dlg);
    if (auto* p = dynamic_cast<CAllocator*>(m_pPresenter.get())) p->RemoveBitmap("Menu");
    // Cleared before the action, which may open a panel of its own; OnQuickSelect is open to
    // requests again from here.
    m_bQuickMenuOpen = false;
    QuickMenuAction(id);
}

// Shared by the menu and OnQuickSelect. Ids without an action, such as 99 for closing or a value
// row, do nothing.
void CDVDPlayer::QuickMenuAction(int32_t id) {
    switch (id) {
    case 1: ShowDvdMenuList(); break;
    case 7: ShowZoomControls(); break;
    case 9:
        if (pDvdInfo) {
            plat::DvdPlaybackLocation loc;
            // A place the navigator cannot tell is not added. The bookmark lives in memory until
            // SaveDiscStore writes it.
            if (pDvdInfo->getCurrentLocation(&loc) >= 0) m_aBookmarks.push_back(loc);
        }
        break;
    case 10: ShowBookmarks(); break;
    case 12: ShowDetails(); break;
    case 15: ShowProcAmp(); break;
    case 25: ShowLightControls(); break;
    case 35: ShowChapterList(); break;
    default: break;
    }
}

} // namespace ketdvd
