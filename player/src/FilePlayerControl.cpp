// The file player window from the sofa: the play list and the offer to resume, the marks,
// play-list and main on-screen menus, the key map and the wheel, the window timers, the graph
// events, the remote's application commands, the window's commands, stopping, the idle
// screen and the teardown.
#include <algorithm>
#include <cctype>
#include <thread>

#include "Bars.h"
#include "KetDVDPlayerApp.h"
#include "QuickSel.h"
#include "TitleBar.h"
#include "ffdshow.h"
#include "ndxtsfile.h"
#include "plat/base/text.h"
#include "plat/media/streamselect.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::LParam;
using plat::WParam;

namespace {

// Turns keys, the wheel, timers and commands into a small set of actions: playing an entry,
// opening a menu, changing speed, stopping. The play list and m_nCurFile say what plays; flags
// such as m_bPlaying, m_bFullScreen and m_bMenuOpen decide what is allowed. Menus run inside
// RunMenu while window messages keep arriving, so ShowMenu must check afterwards that its menu is
// still the current one. Changing entries through SwitchToEntry means Stop(0), a short pause and
// PlayFile, whereas Stop(1) ends in the idle screen or a posted close. OnDestroy must stop
// playback before it releases the graph.
constexpr plat::RefTime kUnitsPerSecond = 10000000;

std::string UpperCase(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Accepts null, so callers can pass a panel pointer without testing it first.
bool Shown(const plat::Window* w) { return w && w->exists() && w->isVisible(); }

// Searches by window class alone, with an empty title. Callers compare the result with kNoWindow
// before sending anything.
plat::WindowHandle ShellFrame() { return plat::findWindow("NuvadexClass", {}); }

// The name shown for a play-list entry: without folder and extension.
std::string EntryTitle(const std::string& file) {
    // Both kinds of slash end the folder part. The dot is looked for only after the folder is
    // gone, so a dotted folder name does no harm: "a.b\clip" gives "clip", and "film.part1.avi"
    // gives "film.part1".
    const size_t slash = file.find_last_of("\\/");
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// The speed row's name of a rate: "1", "1/2", "1/4", "1/8", "2", "4", "8", else empty.
std::string RateName(double rate) {
    // Comparing doubles for equality works here because these are powers of two, which a double
    // holds exactly, and ChangeRate reaches them from 1 by doubling or halving.
    static const std::pair<double, const char*> kNames[] = {{1, "1"},     {0.5, "1/2"}, {0.25, "1/4"}, {0.125, "1/8"},
                                                            {2, "2"},     {4, "4"},     {8, "8"}};
    for (const auto& [r, n] : kNames)
        if (rate == r) return n;
    return {};
}

// Sleeps while the window's messages keep running (the pause between stopping one entry
// and starting another).
void Pause200() {
    plat::LoopOptions o;
    o.timeoutMs = 200;
    o.pollMs = 10;
    // The condition is never true, so the wait ends by its timeout of 200 ms. Handlers can run
    // during that time and change the player's state.
    plat::runUntil([] { return false; }, o);
}

} // namespace

// Without a seek interface the rate stays 1 and the row reads "< Speed X 1 >". A rate missing from
// RateName's table, such as 3, leaves the number out.
std::string CFilePlayer::SpeedRowText() const {
    double rate = 1;
    if (m_pMediaSeek) m_pMediaSeek->getRate(&rate);
    return "< Speed X " + RateName(rate) + " >";
}

// Covers -1 to 4, the same values NextAspect steps through; anything else gives an empty name. The
// plain ratios are not translated.
std::string CFilePlayer::AspectName(int32_t mode) {
    CKetDVDPlayerApp& app = App();
    switch (mode) {
    case -1: return app.Translate("@Original");
    case 0: return app.Translate("@Stretch");
    case 1: return "4 X 3";
    case 2: return "16 X 9";
    case 3: return app.Translate("@Auto");
    case 4: return app.Translate("@Pan & Scan");
    default: return {};
    }
}

// ---- the play list ----

int32_t CFilePlayer::AddPlayListFile(const std::string& name) { return AddToPlayList(name, 0); }

// With no start path the record is left untouched. Otherwise it is filled even when the result is
// false, and its name is then empty.
bool CFilePlayer::LoadResumeData(CVideoBook* record) {
    if (m_sStartPath.empty()) return false;
    LoadVideoBookmarks();
    if (record) *record = m_ResumeMark;
    return !m_ResumeMark.name.empty();
}

void CFilePlayer::SaveResumeData() {
    if (!m_sStartPath.empty()) SaveVideoBookmarks();
}

// Replaces the play list, then starts either the entry of the resume mark or the first one.
// Exceptions from PlayFile are swallowed, so a failing file leaves the window shown and no other
// entry is tried.
void CFilePlayer::PlayFiles(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& f : files) list += (list.empty() ? "" : "|") + f;
    Record("PlayFiles(" + list + ")");
    m_aFilesToPlay.clear();
    m_nCurFile = 0;
    // Must come before LoadResumeData, which gives up when the start path is empty.
    if (m_sStartPath.empty()) m_sStartPath = DataPath();
    for (const std::string& name : files) {
        const std::string upper = UpperCase(name);
        // These are substring tests on the whole name, so ".RM" also matches ".RMVB". A match here
        // wins over the next test: a web address ending in .rm stays one entry and is not handed
        // to AddPlayListFile.
        const bool single = Contains(upper, ".SWF") || Contains(upper, ".RM") || Contains(upper, ".RAM") ||
                            Contains(upper, ".SMIL");
        if (!single && (Contains(upper, ".ASX") || Contains(upper, "HTTP://"))) {
            AddPlayListFile(name);
        } else {
            CPlayListRec r;
            r.file = name;
            m_aFilesToPlay.push_back(std::move(r));
        }
    }
    CKetDVDPlayerApp& app = App();
    // Nothing playable was found. The close is posted and not sent, so this method can return
    // before the window goes away.
    if (m_aFilesToPlay.empty()) {
        plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 5, 0);
        ShowMessage("Sorry, Cannot play this file.", 0);
        m_nReadyState = 2;
        post(plat::WM_CLOSE, 0, 0);
        return;
    }
    CVideoBook resume;
    if (LoadResumeData(&resume)) {
        const std::string wanted = UpperCase(resume.name);
        for (size_t i = 0; i < m_aFilesToPlay.size(); ++i) {
            if (UpperCase(m_aFilesToPlay[i].file) != wanted) continue;
            // 1 resumes without asking, 2 (the default) asks first, and any other value starts
            // from the beginning.
            const int32_t how = app.m_profile.getInt("Player", "AutoRestorePlace", 2);
            bool restore = how == 1;
            if (how == 2) restore = ShowMessage(App().Translate("@Restore from last position ?"), 4) == 1;
            if (restore) {
                m_nCurFile = int32_t(i);
                show(plat::SW_SHOW);
                try {
                    PlayFile(m_aFilesToPlay[i].file, resume.position);
                } catch (...) {
                }
                return;
            }
            // Only the first matching entry is offered. With three files and the mark on the
            // third, a refusal leaves m_nCurFile alone and play begins there at position 0.
            break;
        }
    }
    show(plat::SW_SHOW);
    try {
        PlayFile(m_aFilesToPlay[size_t(m_nCurFile)].file, 0);
    } catch (...) {
    }
}

// Does not stop what is playing; SwitchToEntry does that. An index outside the list is ignored,
// and m_nCurFile keeps the new value even if PlayFile throws.
void CFilePlayer::PlayEntry(int32_t entry, int64_t start) {
    if (entry < 0 || entry >= int32_t(m_aFilesToPlay.size())) return;
    m_nCurFile = entry;
    try {
        PlayFile(m_aFilesToPlay[size_t(entry)].file, start);
    } catch (...) {
    }
}

void CFilePlayer::SwitchToEntry(int32_t entry, int64_t start) {
    // Checked before Stop, so a bad index does not interrupt the current entry. PlayEntry tests
    // again because the pause lets other handlers run.
    if (entry < 0 || entry >= int32_t(m_aFilesToPlay.size())) return;
    Stop(0);
    Pause200();
    PlayEntry(entry, start);
}

// ---- the menus ----

bool CFilePlayer::MenusAllowed() const {
    // ShowMenu makes the same test without asking for the focus.
    return plat::getFocus() == handle() && (m_bFullScreen || App().m_bWindowMode) && m_bPlaying;
}

// Runs the menu and returns the chosen row's id, not its line number, or -1 when nothing valid was
// chosen. The dialog stays the caller's; m_pQuickSel points to it only while it runs. m_bMenuOpen
// keeps the focus timers and the delayed info panel away meanwhile.
int32_t CFilePlayer::RunMenu(CQucikSel& dlg) {
    if (m_pAllocator) m_pAllocator->RemoveBitmap("Menu");
    m_bMenuOpen = true;
    m_pQuickSel = &dlg;
    const int32_t line = dlg.Run();
    m_pQuickSel = nullptr;
    // Key messages still queued from the menu would otherwise reach the player window, where a
    // leftover Enter could open the menu again.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    plat::purgeMessages(plat::WM_KEYUP, plat::WM_KEYUP);
    m_bMenuOpen = false;
    if (line < 0 || size_t(line) >= dlg.m_menu.m_aItems.size()) return -1;
    return dlg.m_menu.m_aItems[size_t(line)].nId;
}

// Falls back to 0 without a seek interface or when the query fails, so callers need no error
// handling.
plat::RefTime CFilePlayer::CurrentPosition() const {
    plat::RefTime now = 0, stop = 0;
    if (m_pMediaSeek && Positions(m_pMediaSeek, &now, &stop) < 0) now = 0;
    return now;
}

// Lists the marks of all entries in one menu, numbered from 1 straight through the play list. The
// number is stored in mark.key each time the menu opens and is what leads from the chosen row back
// to its mark.
void CFilePlayer::ShowMarks() {
    if (!MenusAllowed()) return;
    const plat::RefTime now = CurrentPosition();
    CQucikSel dlg(this, 400);
    int32_t number = 0, preselect = -1;
    for (size_t e = 0; e < m_aFilesToPlay.size(); ++e) {
        CPlayListRec& rec = m_aFilesToPlay[e];
        // An entry without marks stays empty and is therefore asked for again each time the menu
        // opens.
        if (rec.marks.empty()) LoadMarks(int32_t(e));
        for (size_t m = 0; m < rec.marks.size(); ++m) {
            CFileMark& mark = rec.marks[m];
            mark.key = ++number;
            const std::string text = mark.name.empty() ? plat::strprintf("Mark # %d", mark.key) : mark.name;
            dlg.m_menu.m_aItems.push_back(CMenuSel{mark.key, text, 0});
            // Picks the mark whose stretch contains the current position: at or before now, with
            // the next mark in the list still ahead. With marks at 10, 60 and 90 s and playback at
            // 70 s, that is the second. Before the first mark nothing matches and row 0 is
            // selected.
            if (int32_t(e) == m_nCurFile && int64_t(mark.position) <= now &&
                (m + 1 == rec.marks.size() || int64_t(rec.marks[m + 1].position) > now))
                preselect = int32_t(dlg.m_menu.m_aItems.size()) - 1;
        }
    }
    dlg.AddItem(500, "@Add New +", 0);
    dlg.m_nInitSel = preselect < 0 ? 0 : preselect;
    dlg.m_menu.m_pfnKeyHook = &CFilePlayer::MarksMenuKey;
    dlg.m_menu.m_pKeyHookData = this;
    const int32_t id = RunMenu(dlg);
    if (id < 0) return;
    if (id == 500) {
        if (m_nCurFile < 0 || m_nCurFile >= int32_t(m_aFilesToPlay.size())) return;
        // The position is read again here, since playback may have moved on while the menu was
        // open. The empty name makes the row show as "Mark # n" next time.
        m_aFilesToPlay[size_t(m_nCurFile)].marks.push_back(CFileMark{std::string(), uint64_t(CurrentPosition()), 0});
        SaveMarks(m_nCurFile);
        return;
    }
    for (size_t e = 0; e < m_aFilesToPlay.size(); ++e)
        for (const CFileMark& mark : m_aFilesToPlay[e].marks) {
            if (mark.key != id) continue;
            const plat::RefTime at = plat::RefTime(mark.position);
            if (int32_t(e) == m_nCurFile) {
                if (!m_pMediaSeek) return;
                plat::FilterState st = plat::FilterState::Stopped;
                // Playback is paused around the seek only if it was running, so a paused film
                // stays paused at the new place.
                const bool ran = m_pFileMediaControl && m_pFileMediaControl->getState(0, &st) >= 0 &&
                                 st == plat::FilterState::Running;
                if (ran) m_pFileMediaControl->pause();
                // A copy, because setPositions takes the address of a variable and the mark itself
                // is const. The stop position is left as it is.
                plat::RefTime pos = at;
                m_pMediaSeek->setPositions(&pos, plat::AM_SEEKING_AbsolutePositioning, nullptr,
                                           plat::AM_SEEKING_NoPositioning);
                if (ran) m_pFileMediaControl->run();
            } else {
                // Hidden by hand because dlg lives until this method returns, and SwitchToEntry
                // takes at least its 200 ms pause before the new entry starts.
                dlg.show(plat::SW_HIDE);
                SwitchToEntry(int32_t(e), at);
            }
            return;
        }
}

// Row ids are the entry index plus one, which keeps them apart from RunMenu's -1: the third file
// has id 3 and becomes entry 2.
void CFilePlayer::ShowPlayList() {
    if (!MenusAllowed()) return;
    CQucikSel dlg(this, 400);
    for (size_t i = 0; i < m_aFilesToPlay.size(); ++i)
        dlg.m_menu.m_aItems.push_back(CMenuSel{int32_t(i + 1), EntryTitle(m_aFilesToPlay[i].file), 0});
    dlg.m_nInitSel = m_nCurFile;
    const int32_t id = RunMenu(dlg);
    if (id < 1 || id > int32_t(m_aFilesToPlay.size())) return;
    m_nCurFile = id - 1;
    SwitchToEntry(id - 1, 0);
}

// Builds the main menu from the state of the moment, runs it and carries out the chosen row. Rows
// that show a value in [^ ^] have 2 as their last field, the others 0.
void CFilePlayer::ShowMenu() {
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying) return;
    CKetDVDPlayerApp& app = App();
    CloseDialogs();
    HideShellOSD();
    // An older menu is told to end, but its ShowMenu is still on the stack. It notices the change
    // through m_pOpenMenu once its own RunMenu returns.
    if (m_pOpenMenu) {
        m_pOpenMenu->EndDialog(plat::IDCANCEL);
        m_pOpenMenu->show(plat::SW_HIDE);
        invalidate();
    }
    CQucikSel dlg(this, 320);
    m_pOpenMenu = &dlg;
    const std::string upper = UpperCase(m_sPlayingFile);
    if (!m_wndFlash.GetSafeHwnd()) dlg.AddItem(12, "@Movie Details", 0);
    dlg.AddItem(33, "@Play List", 0);
    if (m_pFddShow) {
        // Stays "None" unless both interfaces are there and the queried parameter is non-zero.
        std::string preset = "None";
        auto base = plat::queryInterface<ffdshow::IffdshowBase>(m_pFddShow);
        auto dec = plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow);
        int32_t used = 0;
        if (base && dec && base->getParam(ffdshow::kParam1009, &used) >= 0 && used) dec->getActivePresetName(&preset);
        dlg.m_menu.m_aItems.push_back(CMenuSel{38, plat::strprintf("FFDShow [^%s^]", preset.c_str()), 2});
    }
    // The same condition guards Ctrl+Q in OnKeyDown, so menu and key offer the snapshot in the
    // same cases.
    if (m_MediaInfo.isRecording && m_MediaInfo.hasInfo && m_nRendererType != 4) dlg.AddItem(10, "@Take Snapshot", 0);
    if (!m_wndFlash.GetSafeHwnd()) dlg.m_menu.m_aItems.push_back(CMenuSel{5, app.Translate("@") + SpeedRowText(), 0});
    if (m_aFilesToPlay.size() > 1)
        dlg.m_menu.m_aItems.push_back(CMenuSel{
            23, plat::strprintf(app.Translate("@Select Track (%d/%d)").c_str(), m_nCurFile + 1, int(m_aFilesToPlay.size())), 0});
    if (Contains(upper, ".TP") || Contains(upper, ".TS")) {
        if (auto ts = plat::queryInterface<ndxtsfile::INdxTsProgram>(m_pFileReader)) {
            uint16_t current = 0, count = 0;
            // The row is worth showing only with more than one program and a non-zero current one.
            if (ts->GetCurrentProgram(&current) >= 0 && ts->GetProgramCount(&count) >= 0 && current && count > 1)
                dlg.m_menu.m_aItems.push_back(
                    CMenuSel{22, plat::strprintf(app.Translate("@< Program: %d/%d >").c_str(), int(current), int(count)), 0});
            uint16_t tracks = 0, track = 0;
            if (ts->GetAudioTracks(&tracks, &track) >= 0 && tracks > 1)
                dlg.m_menu.m_aItems.push_back(
                    CMenuSel{26, plat::strprintf(app.Translate("@< Audio: %d/%d >").c_str(), int(track) + 1, int(tracks)), 0});
        }
    }
    // The splitter's streams and ffdshow's subtitle files.
    m_VideoStreams.clear();
    m_AudioStreams.clear();
    m_SubStreams.clear();
    m_FFDSubStreams.clear();
    if (plat::Ref<plat::Filter> splitter = FindStreamSelector()) {
        FillStreamList(splitter, 0, m_VideoStreams);
        FillStreamList(splitter, 1, m_AudioStreams);
        FillStreamList(splitter, 2, m_SubStreams);
    }
    FillSubtitleFileList(m_FFDSubStreams);
    // Adds a row naming the selected stream, unless the list is shorter than least. A nameless
    // second stream of three reads "Unknown (2/3)"; with none selected it reads "Unknown (0/3)".
    auto streamRow = [&](int32_t id, const char* label, const std::vector<CStreamRec>& list, size_t least) {
        if (list.size() < least) return;
        const std::string title = app.Translate(label);
        std::string text;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].selected) continue;
            text = list[i].name.empty()
                       ? plat::strprintf("%s [^Unknown (%d/%d)^]", title.c_str(), int(i + 1), int(list.size()))
                       : plat::strprintf("%s [^%s^]", title.c_str(), list[i].name.c_str());
            break;
        }
        if (text.empty()) text = plat::strprintf("%s [^Unknown (%d/%d)^]", title.c_str(), 0, int(list.size()));
        dlg.m_menu.m_aItems.push_back(CMenuSel{id, text, 2});
    };
    streamRow(150, "@Video", m_VideoStreams, 2);
    streamRow(151, "@Audio", m_AudioStreams, 2);
    streamRow(152, "@Subtitles", m_SubStreams, 2);
    // A single subtitle file is enough for a row, whereas the splitter's own streams need at least
    // two to give a choice.
    streamRow(155, "@Subtitles", m_FFDSubStreams, 1);
    dlg.m_menu.m_aItems.push_back(
        CMenuSel{8, app.Translate("@Aspect") + " [^" + AspectName(m_nAspectMode) + "^]", 2});
    dlg.AddItem(4, "@Zoom Controls", 0);
    // Renderer types 2 to 5 get the row without a query. For type 0 the filter itself is asked
    // whether it can report its picture controls.
    bool video = m_nRendererType >= 2 && m_nRendererType <= 5;
    if (m_nRendererType == 0 && m_pFileVideoFilter)
        if (auto pa = plat::vmrProcAmp9(m_pFileVideoFilter)) {
            plat::VMR9ProcAmpControl c;
            video = pa->getProcAmpControl(0, &c) == plat::S_OK;
        }
    if (video) dlg.AddItem(3, "@Video Controls", 0);
    const plat::WindowHandle shell = ShellFrame();
    // Sent and not posted, because the answer decides whether the row appears.
    if (shell != plat::kNoWindow && plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 0, 0) != 0)
        dlg.AddItem(25, "@Light Controls", 0);
    dlg.AddItem(99, "@Close Menu", 0);

    if (m_bPlaying) {
        dlg.m_menu.m_pfnKeyHook = &CFilePlayer::QuickMenuKey;
        dlg.m_menu.m_pKeyHookData = this;
    }
    const int32_t id = RunMenu(dlg);
    m_bMenuOpen = true;  // RunMenu cleared it; the menu is still ours until the action ran
    // True when OnDestroy cleared the pointer or a newer ShowMenu put its own menu there. The
    // chosen row must not run then, nor may the newer pointer be cleared below.
    if (m_pOpenMenu != &dlg) {
        m_bMenuOpen = false;
        return;  // taken away while it ran
    }
    m_nLastMenuRow = id;
    m_bMenuOpen = false;
    bool restore = true;
    // Ids without a case here, such as 5, 8 or 150, only end the menu when chosen.
    switch (id) {
    case 2: Stop(1); break;
    case 3: ShowVideoControls(); break;
    case 4: ShowZoomControls(); break;
    case 10:
        dlg.show(plat::SW_HIDE);
        // The snapshot waits 100 ms for timer 145, after the menu has been hidden.
        setTimer(145, 100);
        break;
    case 12:
        ShowDetails();
        restore = false;
        break;
    case 23: ShowPlayList(); break;
    case 25: ShowLightControls(); break;
    case 33: ShowMarks(); break;
    default: break;
    }
    // Must happen before dlg goes out of scope, as the pointer refers to this local object.
    m_pOpenMenu = nullptr;
    if (restore) RestoreFocus();
}

void CFilePlayer::ShowVideoControls() { ShowProcAmp(); }
void CFilePlayer::ShowZoomControls() { ShowZoomCtrl(); }

void CFilePlayer::ShowLightControls() { ShowHomeControlMenu(); }

// ---- panels ----

void CFilePlayer::ShowInfo() { ShowInfoText(); }

void CFilePlayer::HideShellOSD() { HideInfoPicture(); }

void CFilePlayer::CloseProgressBar() { CloseProgBar(); }

void CFilePlayer::HideStreamAnimation() { HidePicture(); }

// Tells whether anything was there to close. The back key relies on this: the first press only
// removes the panels, and the next one leaves.
bool CFilePlayer::ClosePopups() {
    bool closed = false;
    for (plat::Window** panel : {&m_pProgBar, &m_pTitleBar}) {
        if (*panel && (*panel)->exists()) {
            (*panel)->destroy();
            closed = true;
        }
        *panel = nullptr;
    }
    if (m_pZoomCtrl || m_pProcAmpWnd) {
        DeletePicturePanels();
        closed = true;
    }
    return closed;
}

// ---- rate ----

void CFilePlayer::ChangeRate(double factor) {
    // A factor of 0 means normal speed; any other value multiplies the current rate. Doubling from
    // 1 goes 2, 4, 8 and then stops, halving ends at 1/8. At a limit the opposite direction still
    // works, and a failed query changes nothing.
    if (!m_pMediaSeek) return;
    double rate = 1;
    if (factor == 0) {
        m_pMediaSeek->setRate(1.0);
        return;
    }
    if (m_pMediaSeek->getRate(&rate) < 0) return;
    if (factor > 1 && rate >= 8) return;
    if (factor < 1 && rate <= 0.125) return;
    m_pMediaSeek->setRate(rate * factor);
}

void CFilePlayer::SetAspect(int32_t mode) {
    m_nAspectMode = mode;
    // Zoom belongs to the previous shape and is dropped; SizeVideo then applies the new mode.
    m_nZoomX = m_nZoomXLeft = m_nZoomY = m_nZoomYTop = 0;
    m_bGeometryChanged = true;
    SizeVideo(false);
}

int32_t CFilePlayer::NextAspect(int32_t mode) {
    // 0, 1, 2, 3, 4, -1, 0 ...
    if (mode == -1) return 0;
    // A value above 4 also returns to -1, which brings an unknown large mode back into the cycle.
    if (mode >= 4) return -1;
    return mode + 1;
}

// ---- keys and the wheel ----

void CFilePlayer::OnKeyDown(uint32_t key) {
    const bool ctrl = plat::isKeyDown(plat::VK_CONTROL);
    const bool shift = plat::isKeyDown(plat::VK_SHIFT);
    const bool alt = plat::isKeyDown(plat::VK_MENU);
    CKetDVDPlayerApp& app = App();
    // A key that ends the idle screen is not swallowed; it goes on to its normal action below. The
    // minute counter starts afresh first.
    if (m_bPlaying && m_bPaused && m_bIdleScreen) {
        StopIdleScreen();
        if (app.m_nScrSvrMinutes > 0) {
            m_nScrSvrCount = app.m_nScrSvrMinutes;
            setTimer(600, 60000);
        }
    }
    const bool onScreen = m_bFullScreen || app.m_bWindowMode;
    auto toShell = [&] { plat::postMessage(app.m_hNotify, plat::WM_KEYDOWN, key, 0); };
    auto command = [&](int id) { post(plat::WM_COMMAND, WParam(id), 0); };
    auto openMenu = [&] {
        // The 1 ms timer lets ShowMenu run outside the key handler, as the menu keeps its caller
        // waiting until it closes.
        if (!m_pOpenMenu) setTimer(123, 1);
    };
    const bool pad = key >= plat::VK_NUMPAD0 && key <= plat::VK_NUMPAD0 + 9;
    const int digit = key >= '0' && key <= '9' ? int(key - '0') : pad ? int(key - plat::VK_NUMPAD0) : -1;
    // Ctrl+1 to Ctrl+4 select modes 0 to 3, so Ctrl+3 gives mode 2, "16 X 9". Ctrl+0 steps to the
    // next mode, Ctrl+5 selects -1 and Ctrl+6 selects 4. Both digit rows work.
    if (ctrl && digit >= 0 && digit <= 6) {
        switch (digit) {
        case 0: SetAspect(NextAspect(m_nAspectMode)); break;
        case 5: SetAspect(-1); break;
        case 6: SetAspect(4); break;
        default: SetAspect(digit - 1); break;
        }
        return;
    }
    if (ctrl && key == plat::VK_NUMPAD0 + 7) {
        openMenu();
        return;
    }
    switch (key) {
    case plat::VK_BACK:
    case 'X':
        // Open panels take the key first. After that a windowed player passes it to the host; a
        // full-screen one closes if it has no windowed mode or plays nothing, and otherwise
        // notifies the host.
        if (ClosePopups()) return;
        if (!m_bFullScreen) toShell();
        else if (app.m_profile.getInt("Player", "FullOnly", 0) == 1 || !m_bPlaying) post(plat::WM_CLOSE, 0, 0);
        else plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 2, 0);
        return;
    case plat::VK_RETURN:
        // Enter goes to the progress bar only while the bar has something selected. Otherwise it
        // first makes the window full screen and, once it is, opens the menu.
        if (!m_bMenuOpen && m_ProgBar && m_ProgBar->exists() && m_ProgBar->m_nSel >= 0) {
            plat::sendMessage(m_ProgBar->handle(), plat::WM_KEYDOWN, key, 0);
        } else if (!m_bFullScreen) {
            SetFullScreen();
        } else {
            openMenu();
        }
        return;
    case plat::VK_ESCAPE: CloseDialogs(); return;
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
        if (!onScreen) toShell();
        else if (!m_bMenuOpen && m_ProgBar && m_ProgBar->exists()) plat::sendMessage(m_ProgBar->handle(), plat::WM_KEYDOWN, key, 0);
        else ShowInfo();
        return;
    case plat::VK_UP:
    case plat::VK_DOWN:
        if (!onScreen) {
            toShell();
        } else if (shift) {
            if (key == plat::VK_UP) VolumeUp();
            else VolumeDown();
        } else if ((m_ProgBar && m_ProgBar->exists()) || (m_pTitleBar && m_pTitleBar->exists())) {
            CloseProgressBar();
            HideShellOSD();
        } else {
            ShowInfo();
        }
        return;
    case '1':
        if (!ctrl) ChangeRate(0);
        return;
    case 'B':
        if (ctrl && shift) command(329);
        else toShell();
        return;
    case 'F':
        if (ctrl && shift) command(328);
        else toShell();
        return;
    case 'D':
        if (ctrl) ShowInfo();
        else toShell();
        return;
    case plat::VK_SPACE: openMenu(); return;
    case 'G':
        if (ctrl) openMenu();
        else toShell();
        return;
    case 'K':
        if (ctrl) ShowVideoControls();
        else toShell();
        return;
    case 'L':
        if (ctrl) command(40003);
        else toShell();
        return;
    case plat::VK_SEPARATOR:
        if (ctrl) command(40003);
        else toShell();
        return;
    case 'M':
        if (ctrl && shift) {
            const plat::Rect r = windowRect();
            ShowContextMenu(plat::Point{r.right - 200, r.top + 200});
        } else if (ctrl) {
            command(40007);
        } else {
            toShell();
        }
        return;
    case 'P':
    // With Ctrl+Shift the key always asks for play; otherwise it toggles between play and pause.
    case plat::VK_F1: command(ctrl && shift ? 40003 : 40004); return;
    case 'Q':
        if (ctrl && m_bPlaying && m_MediaInfo.isRecording && m_MediaInfo.hasInfo && m_nRendererType != 4) {
            // Dialogs and panels are closed before the 100 ms wait, like the menu in ShowMenu's
            // snapshot row.
            CloseDialogs();
            ClosePopups();
            setTimer(145, 100);
        } else if (!ctrl) {
            toShell();
        }
        return;
    case 'S':
    case plat::VK_F1 + 3:
        if (!(ctrl && shift)) command(40005);
        return;
    case 'Z':
        if (ctrl) ShowZoomControls();
        else toShell();
        return;
    case plat::VK_ADD:
    case plat::VK_OEM_PLUS:
        if (alt) command(310);
        else ChangeRate(2);
        return;
    case plat::VK_SUBTRACT:
    case plat::VK_OEM_MINUS:
        if (alt) command(311);
        else ChangeRate(0.5);
        return;
    case plat::VK_DIVIDE:
    case plat::VK_OEM_2:
        if (ctrl) command(316);
        else toShell();
        return;
    default: toShell(); return;
    }
}

// Works as the up and down keys, so turning the wheel with Shift held changes the volume. A delta
// of 0 counts as down.
void CFilePlayer::OnMouseWheel(int32_t delta) { OnKeyDown(delta <= 0 ? plat::VK_DOWN : plat::VK_UP); }

// ---- timers ----

void CFilePlayer::OnTimer(uintptr_t id) {
    CKetDVDPlayerApp& app = App();
    const bool onScreen = m_bFullScreen || app.m_bWindowMode;
    try {
        switch (id) {
        case 123:
            killTimer(123);
            ShowMenu();
            break;
        case 145:
            killTimer(145);
            SaveSnapshot(m_sPlayingFile);
            break;
        case 200:
            killTimer(200);
            if (!m_bMenuOpen && onScreen && m_bPlaying) ShowInfo();
            break;
        case 250:
            killTimer(250);
            HideShellOSD();
            break;
        case 500:
            // Steps the logo through five places while a full-screen window is idle or paused. As
            // soon as that no longer holds, the timer ends itself.
            if (m_bFullScreen && (!m_bPlaying || m_bPaused)) {
                m_nLogoPos = (m_nLogoPos + 1) % 5;
                invalidate();
            } else {
                killTimer(500);
            }
            break;
        case 550:
            // The logo's plasma moves on.
            if (!m_bmpLogo.isNull()) {
                const int w = m_bmpLogo.width(), h = m_bmpLogo.height();
                m_pWorkBits = m_bmpLogo.toBits(32);
                // A negative size becomes 0. Rendering then needs four bytes per pixel, so a 64 by
                // 32 logo takes 8192 bytes; a smaller buffer skips the frame and does not get
                // written past its end. The product is computed in 64 bits to avoid overflow.
                m_pWorkBits.resize(size_t(std::max(m_cbWorkBits, 0)));
                if (int64_t(m_pWorkBits.size()) >= int64_t(w) * h * 4) {
                    m_Plasma.Render(m_pWorkBits.data(), w, h, w, 32);
                    m_bmpWork = plat::Image::fromBits(w, h, 32, m_pWorkBits.data());
                }
            }
            invalidate();
            break;
        case 600:
            if (m_bFullScreen && (!m_bPlaying || m_bPaused) && app.m_nScrSvrMinutes > 0) {
                // Each tick is one minute when the timer is set to 60000 ms, so a count of 10
                // starts the idle screen on the tenth tick.
                if (--m_nScrSvrCount <= 0) {
                    m_nScrSvrCount = app.m_nScrSvrMinutes;
                    StartIdleScreen();
                }
            }
            break;
        case 1233:
            killTimer(1233);
            // The focus is taken back only when no menu, title bar or picture panel could be using
            // it. The video is resized in either case.
            if (m_bFullScreen && !m_bMenuOpen && !m_bContextMenuOpen && !Shown(m_pTitleBar) && !m_pZoomCtrl &&
                !m_pProcAmpWnd) {
                setForeground();
                setFocus();
            }
            SizeVideo(false);
            break;
        case 1234:
            // Unlike 1233 this timer keeps running, and it acts only when the focus has really
            // gone elsewhere.
            if (onScreen && !m_bMenuOpen && !m_bContextMenuOpen && !Shown(m_pTitleBar) && !m_pZoomCtrl &&
                !m_pProcAmpWnd && plat::getFocus() != handle()) {
                setForeground();
                setFocus();
            }
            break;
        case 2045:
            killTimer(2045);
            if (onScreen) SetCursorVisible(false);
            break;
        case 2665:
            killTimer(2665);
            if (m_wndFlash.GetSafeHwnd()) m_wndFlash.SetVariable("doPlay", "1");
            break;
        default: break;
        }
    } catch (...) {
    }
}

// ---- graph events ----

void CFilePlayer::OnGraphNotify() {
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    // Takes all waiting events, since one notification can stand for several. The pointer is
    // tested on each round because the actions below may release it.
    while (m_pMediaEvent && m_pMediaEvent->getEvent(&code, &p1, &p2, 0) == plat::S_OK) {
        // The first event marks the file as ready; a network stream has to wait for EC_PAUSED. The
        // host is told once, and the info panel follows after 2.5 seconds.
        if (m_nReadyState != 1 && (code == plat::EC_PAUSED || !m_bNetStream)) {
            setTimer(200, 2500);
            plat::postMessage(App().m_hNotify, App().m_uNotifyMsg, 5, 0);
            HideStreamAnimation();
            m_nReadyState = 1;
        }
        // Freed before the completion is acted on, because afterwards m_pMediaEvent may no longer
        // be the object that delivered the event.
        if (m_pMediaEvent) m_pMediaEvent->freeEventParams(code, p1, p2);
        if (code == plat::EC_COMPLETE) {
            // The last entry ends with a full stop. The loop is left in both cases, as the
            // remaining events belong to a finished graph.
            if (m_nCurFile + 1 < int32_t(m_aFilesToPlay.size())) PlayEntry(m_nCurFile + 1, 0);
            else Stop(1);
            break;
        }
    }
}

// ---- application commands and window commands ----

bool CFilePlayer::OnAppCommand(LParam l) {
    // Every command is reported as handled, even one without a case here. Next and previous do
    // nothing at the ends of the list and do not wrap around.
    switch (plat::appCommandCode(l)) {
    case 1: OnKeyDown(plat::VK_BACK); break;
    case 11:
        if (m_nCurFile + 1 < int32_t(m_aFilesToPlay.size())) PlayEntry(m_nCurFile + 1, 0);
        break;
    case 12:
        if (m_nCurFile > 0) SwitchToEntry(m_nCurFile - 1, 0);
        break;
    case 49: OnCommand(328); break;
    case 50: OnCommand(329); break;
    case 203:
        if (!m_pOpenMenu) ShowMenu();
        break;
    case 206: ShowDetails(); break;
    case 8: SetMute(-1); break;
    case 13: Stop(1); break;
    case 46: OnCommand(40003); break;
    case 47: OnCommand(40004); break;
    default: break;
    }
    return true;
}

// Carries out commands from keys, the remote and menus. What is not known here goes to
// OnContextCommand.
void CFilePlayer::OnCommand(int32_t id) {
    switch (id) {
    case 99: DeletePicturePanels(); return;
    case 310: ZoomIn(); return;
    case 311: ZoomOut(); return;
    case 312: ZoomXIn(); return;
    case 313: ZoomXOut(); return;
    case 314: ZoomYIn(); return;
    case 315: ZoomYOut(); return;
    case 316:
        ResetZoom();
        SizeVideo(false);
        return;
    case 322: ShowZoomControls(); return;
    case 328: SkipForward(); return;
    case 329: SkipBackward(); return;
    case 376: OnBack(); return;
    case 40003:
        // Stop destroys the Flash window, so playing such a file again means loading the entry
        // anew. The command then goes to the first player present: RealPlayer, Flash or the filter
        // graph.
        if (m_bFlash && !m_wndFlash.GetSafeHwnd()) PlayEntry(m_nCurFile, 0);
        if (m_wndRealPlayer.GetSafeHwnd()) m_wndRealPlayer.Site().call<plat::Variant>(257, nullptr);
        else if (m_wndFlash.GetSafeHwnd()) m_wndFlash.Site().call<plat::Variant>(147, nullptr, std::string("/"));
        else if (m_pFileMediaControl) m_pFileMediaControl->run();
        if (m_bPlaying) m_bPaused = false;
        return;
    case 40004: PlayPause(2); return;
    case 40005: Stop(1); return;
    case 40007: SetMute(-1); return;
    default: break;
    }
    // Ids from 1600 up stand for play-list entries: 1602 is entry 2. The upper bound follows the
    // list's length.
    if (id >= 1600 && id < 1600 + int32_t(m_aFilesToPlay.size())) {
        SwitchToEntry(id - 1600, 0);
        return;
    }
    OnContextCommand(id);
}

// ---- stop and the idle screen ----

void CFilePlayer::Stop(int32_t how) {
    static const char* const kStop = "CFilePlayer::Stop";
    const bool close = how != 0;
    Record(plat::strprintf("Stop(%d)", how));
    m_bPaused = false;
    if (!m_bPlaying) return;
    Trace(kStop, "Stop1");
    // Done while the graph still runs, because the positions are gone once it has stopped.
    if (close) SaveResumeData();
    if (m_wndRealPlayer.GetSafeHwnd()) m_wndRealPlayer.Site().call<plat::Variant>(202, nullptr);
    if (m_wndFlash.GetSafeHwnd()) {
        m_wndFlash.Site().call<plat::Variant>(126, nullptr);
        m_wndFlash.Site().call<plat::Variant>(148, nullptr, std::string("/"));
        // Destroyed only after the stop calls, which need the control to be alive.
        m_wndFlash.Destroy();
    }
    Trace(kStop, "Stop2");
    if (m_pFileGraph && m_pFileMediaControl) {
        // The positions as playback left them (a stopped graph reports none).
        plat::RefTime now = 0, stop = 0;
        if (m_pMediaSeek) Positions(m_pMediaSeek, &now, &stop);
        try {
            m_pFileMediaControl->stop();
        } catch (...) {
        }
        // Stopping may take time, so the state is polled up to 100 times with a 100 ms limit each,
        // about ten seconds at most. After that the teardown goes on regardless.
        for (int i = 0; i < 100; ++i) {
            plat::FilterState st = plat::FilterState::Running;
            if (m_pFileMediaControl->getState(100, &st) >= 0 && st == plat::FilterState::Stopped) break;
        }
        const plat::WindowHandle shell = ShellFrame();
        if (shell != plat::kNoWindow)
            plat::postMessage(shell, ndx::ui::WM_NDX_PLAYER_EVENT, WParam((uint32_t(m_nCurFile) << 16) | 204),
                              LParam(((now / kUnitsPerSecond) << 16) | ((stop / kUnitsPerSecond) & 0xFFFF)));
    }
    Trace(kStop, "Stop3");
    // From here on the graph must not post further events to this window.
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
    HideShellOSD();
    CloseProgressBar();
    DeletePicturePanels();
    // The pointer is left set, since the ShowMenu that owns the menu clears it on its way out.
    if (m_pOpenMenu) {
        m_pOpenMenu->EndDialog(plat::IDCANCEL);
        m_pOpenMenu->show(plat::SW_HIDE);
    }
    if (!close) {
        // Painted at once by update, so that the window is black during the pause before the next
        // entry.
        m_bFillBlack = true;
        invalidate();
        update();
    }
    m_bPlaying = false;
    m_bPaused = false;
    SizeVideo(false);
    m_nLogoPos = 0;
    Trace(kStop, "Stop4");
    if (!close) return;
    // A full-screen window falls back to the idle screen, except after a single recording, which
    // closes it. Without a positive m_nScrSvrMinutes StartIdleScreen does nothing and the window
    // simply stays.
    if (m_bFullScreen && !(m_MediaInfo.isRecording && m_MediaInfo.hasInfo && m_aFilesToPlay.size() <= 1))
        StartIdleScreen();
    else
        post(plat::WM_CLOSE, 0, 0);
}

void CFilePlayer::StartIdleScreen() {
    if (m_bIdleScreen || App().m_nScrSvrMinutes <= 0) return;
    m_bIdleScreen = true;
    // Shrinks the video to an empty rectangle, using the first interface present, so it does not
    // cover the logo. SizeVideo gives it its place back in StopIdleScreen.
    if (m_pEVPVideo) {
        plat::RectL none{};
        m_pEVPVideo->setVideoPosition(nullptr, &none);
    } else if (m_pFileWindowlessCtrl) {
        plat::RectL none{};
        m_pFileWindowlessCtrl->setVideoPosition(nullptr, &none);
    } else if (m_pFileVidWin) {
        m_pFileVidWin->setWindowPosition(0, 0, 0, 0);
    }
    if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator)
        m_pAllocator->ResetDevice(m_pAllocator->IsExclusive(), true);
    // Has to be set up before timer 550 starts, whose handler draws with it.
    if (!m_bmpWork.isNull()) m_Plasma.Create(m_bmpWork.width(), m_bmpWork.height());
    m_nLogoPos = 0;
    setTimer(500, 5000);
    // Called directly to avoid waiting five seconds for the first step, which takes m_nLogoPos
    // from 0 to 1. If the window is not idle in full screen, this call also ends timer 500 again.
    OnTimer(500);
    setTimer(550, 30);
    invalidate();
}

void CFilePlayer::StopIdleScreen() {
    if (!m_bIdleScreen) return;
    // The timers go first, so no further logo step is drawn over the returning video.
    killTimer(550);
    killTimer(500);
    m_bIdleScreen = false;
    SizeVideo(false);
    invalidate();
}

// ---- teardown ----

void CFilePlayer::OnDestroy() {
    // Stopped before anything is taken down, since their handlers use the panels, the menu and the
    // video.
    for (uintptr_t id : {500, 1233, 1234, 2665, 2045, 600, 200, 250, 123, 550}) killTimer(id);
    m_PlasmaThread.Stop();
    ClosePopups();
    CloseDialogs();
    m_pPicture.reset();
    if (m_pOpenMenu) {
        m_pOpenMenu->EndDialog(plat::IDCANCEL);
        m_pOpenMenu->show(plat::SW_HIDE);
        // Tells a ShowMenu still on the stack that its menu is gone; it then returns without
        // running the chosen row.
        m_pOpenMenu = nullptr;
    }
    m_pKeepAwake.reset();  // the previous execution state again
    // Needs the graph for the position and the final event, so it must come before ReleaseAll.
    // Being non-zero, the argument also saves the resume data.
    if (m_bPlaying) Stop(1);
    // Also before ReleaseAll, while the allocator can still be reached.
    if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator) m_pAllocator->SwitchMode(false);
    if (g_hKeyHook) plat::unhookWindowsHookEx(g_hKeyHook);
    if (g_hMouseHook) plat::unhookWindowsHookEx(g_hMouseHook);
    // The hooks are global, so the handles are zeroed to keep them from being removed twice.
    g_hKeyHook = g_hMouseHook = 0;
    SaveSettings();
    ReleaseAll();
    // Cleared only if it still names this window; another player window may have registered itself
    // since.
    if (g_hFilePlayer == handle()) g_hFilePlayer = plat::kNoWindow;
    CKetDVDPlayerApp& app = App();
    // Comes last, so that the host hears of the end only after settings are saved and everything
    // is released.
    if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 0, 0);
}

} // namespace ketdvd
