// The live TV view's recording actions: the record menu and its bookings (each one change of
// one entry of Schedules.xml under the file's lock, then the recording service told), the
// simple recording of the channel shown, stopping; playing a recording through the player
// component or inside the view.
#include <algorithm>
#include <optional>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/com/binding.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "providers/dispatch.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "skin/transbar.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

namespace {
namespace tvrec {

constexpr GuideTime kHalfHour = 30 * 60;
constexpr int kMenuNone = -1;
// The record menu and its questions are at least this wide.
constexpr int kRecordMenuMinWidth = 300;
// The player's notices of a recording played in the TV view's window.
constexpr int32_t kPlayEventMessage = 0x816D;
// The player component's notices to the frame, windowed or full screen.
constexpr int32_t kPlayerNotifyWindowed = 0x8302, kPlayerNotify = 0x8172;

// The recording service's link of the view: the frame's, connected when it has none yet.
CRecDispatch Recorder(CTVView& tv) {
    if (tv.m_pFrame) {
        if (!tv.m_pFrame->m_recorder) tv.m_pFrame->ConnectRecorder();
        tv.m_recorder = tv.m_pFrame->m_recorder;
    }
    return CRecDispatch(tv.m_recorder);
}

// After a failed call: the frame connects to the service again and the view takes the link.
void Reconnect(CTVView& tv) {
    if (!tv.m_pFrame) return;
    tv.m_pFrame->ConnectRecorder();
    tv.m_recorder = tv.m_pFrame->m_recorder;
}

// A short wait on the suite's clock, the messages flowing meanwhile.
void WaitOnClock(int ms) {
    const int64_t due = plat::clockMilliseconds() + ms;
    plat::LoopOptions o;
    o.pollMs = 5;
    plat::runUntil([due] { return plat::clockMilliseconds() >= due; }, o);
}

// The shell's popup flag while a menu or question of the view is up.
class PopupMark {
public:
    PopupMark() : app_(GetApp()), was_(app_ && app_->m_bPopupMenuOpen) {
        if (app_) app_->m_bPopupMenuOpen = true;
    }
    ~PopupMark() {
        if (app_) app_->m_bPopupMenuOpen = was_;
    }
    PopupMark(const PopupMark&) = delete;
    PopupMark& operator=(const PopupMark&) = delete;

private:
    CKetTVPVRApp* app_;
    bool was_;
};

}  // namespace tvrec
}  // namespace

// --- the record menu --------------------------------------------------------------------------

const CRecItem* CTVView::FindRunningEntry(const std::string& channelId) {
    if (!m_pFrame || channelId.empty()) return nullptr;
    for (const auto& tuner : m_pFrame->m_arTunerSchedules)
        for (const CRecItem& s : tuner) {
            if (s.m_sChannelID != channelId) continue;
            int16_t state = 0;
            if (!tvrec::Recorder(*this).GetState(s.m_nCapIndex, s.m_sID, &state)) tvrec::Reconnect(*this);
            if (state == 2) return &s;
        }
    return nullptr;
}

std::vector<std::pair<int, std::string>> CTVView::RecordMenuItems(const CChanProgData& cur, const CRecItem* running) {
    std::vector<std::pair<int, std::string>> items;
    const CProgData& p = cur.m_Prog;
    if (p.m_start > 0 && p.m_end > 0 && (!running || running->m_end < p.m_end))
        items.emplace_back(3, "@Record To End of Program");
    if (!running) {
        items.emplace_back(4, "@Add 30 Minutes to Recording");
    } else {
        // The booking's length in minutes below one day.
        const GuideTime length = running->m_end - running->m_start;
        const int minutes = static_cast<int>(((length % 86400) + 86400) % 86400 / 60);
        items.emplace_back(4, plat::strprintf("@Add 30 Minutes to (%d) Recording ", minutes));
    }
    items.emplace_back(5, "@Stop Recording");
    return items;
}

void CTVView::ShowRecordMenu() {
    if (!m_pFrame) return;
    CMainFrame& f = *m_pFrame;
    // The control knows before its notice arrives that a recording started, ended or a file
    // plays.
    if (m_pTVCtrl) {
        const int32_t state = CtlGet(m_pTVCtrl, ztvctrl_id::kState);
        f.m_nTVPlayMode = state == cstRecording ? 2 : state == cstPlaying || state == cstPlayPaused ? 1 : 0;
    }
    if (f.m_nTVPlayMode == 1 || m_bRecordMenuOpen) return;
    ClosePopups(false);
    tvrec::PopupMark mark;
    const plat::WindowHandle owner = InFullView() ? m_hWnd : plat::kNoWindow;
    CChannelData channel;
    const CProgData* prog = f.GetCurrentProgram(this, channel);
    CChanProgData cur;
    if (prog) {
        cur.m_Channel = channel;
        cur.m_Prog = *prog;
    } else if (auto shown = GetCurrentProgram()) {
        cur.m_Channel = shown->m_Channel;
    }
    std::vector<std::pair<int, std::string>> items;
    std::optional<CRecItem> running;
    if (f.m_nTVPlayMode == 2) {
        if (const CRecItem* r = FindRunningEntry(cur.m_Channel.m_sId)) running = *r;
        items = RecordMenuItems(cur, running ? &*running : nullptr);
    } else if (!prog) {
        if (f.PopMessage("@!Do you want to start a simple recording?!", 4, owner) == 1) StartSimpleRecording();
        return;
    } else {
        items = {{2, "@Record This Program"}, {1, "@Start Simple Recording"}};
    }
    m_bRecordMenuOpen = true;
    const int chosen = f.RunChoiceMenu({}, items, 0, owner, tvrec::kRecordMenuMinWidth);
    m_bRecordMenuOpen = false;
    if (chosen != tvrec::kMenuNone) RunRecordChoice(chosen, cur, running ? &*running : nullptr);
}

CRecItem CTVView::MakeViewBooking(const CChanProgData& cur, GuideTime start, GuideTime end, bool programmeTimes) {
    CChanProgData p = cur;
    if (!programmeTimes) {
        p.m_Prog.m_start = start;
        p.m_Prog.m_end = end;
    }
    CRecItem item = m_pFrame->MakeBooking(p, m_nCapIndex);
    item.m_start = start;
    item.m_end = end;
    item.m_sProgName = cur.m_Prog.m_sProgName;
    if (m_pSettings) {
        item.m_nBeforeGap = m_pSettings->m_nRecLeadIn;
        item.m_nAfterGap = m_pSettings->m_nRecLeadOut;
    }
    if (m_bClientMode) item.m_nBeforeGap = item.m_nAfterGap = 0;
    item.MakeId();
    return item;
}

void CTVView::RunRecordChoice(int id, const CChanProgData& cur, const CRecItem* running) {
    if (!m_pFrame) return;
    switch (id) {
    case 1: StartSimpleRecording(); break;
    case 5: Stop(false); break;
    case 4:
        if (running) {
            CommitChange(*running, running->m_end + tvrec::kHalfHour);
        } else {
            const GuideTime now = GuideNow();
            CommitNew(MakeViewBooking(cur, now, now + tvrec::kHalfHour, false), cur);
        }
        break;
    case 2:
    case 3:
        if (running) {
            CommitChange(*running, cur.m_Prog.m_end);
        } else {
            // Raised on the frame's own TV view (a preview books for its own tuner).
            CTVView* main = m_pFrame->m_pTVView ? m_pFrame->m_pTVView.get() : this;
            main->FireTVEvent(106, &cur);
            CommitNew(MakeViewBooking(cur, cur.m_Prog.m_start, cur.m_Prog.m_end, true), cur);
        }
        break;
    default: break;
    }
}

void CTVView::CommitChange(const CRecItem& entry, GuideTime newEnd) {
    CMainFrame& f = *m_pFrame;
    if (m_bClientMode) {
        // A client's bookings live on the server; its own list only shows them.
        for (auto& tuner : f.m_arTunerSchedules)
            for (CRecItem& s : tuner)
                if (s.m_sID == entry.m_sID) s.m_end = newEnd;
        ++f.m_nScheduleChanges;
        return;
    }
    plat::WaitCursor wait;
    f.MoveBookingEnd(entry, newEnd);
    if (!tvrec::Recorder(*this).UpdateSchedule(entry.m_nCapIndex, entry.m_sID)) tvrec::Reconnect(*this);
    if (m_bServerMode) NotifyAll();
}

void CTVView::CommitNew(const CRecItem& entry, const CChanProgData& cur) {
    CMainFrame& f = *m_pFrame;
    if (m_bClientMode) {
        SendBooking(entry.m_nCapIndex, cur.m_Channel.m_sId, cur.m_Prog.m_start);
        return;
    }
    plat::WaitCursor wait;
    // The service is started when it does not run, so that it hears of the booking now.
    tvrec::Recorder(*this);
    f.BookProgrammes({entry});
    m_recorder = f.m_recorder;
    if (m_bServerMode) NotifyAll();
}

bool CMainFrame::MoveBookingEnd(const CRecItem& booking, GuideTime newEnd) {
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    std::vector<CRecItem> now;
    const ScheduleFileResult res = files.UpdateSchedules(
        [&](std::vector<CRecItem>& list) {
            const auto it = std::find_if(list.begin(), list.end(), [&](const CRecItem& r) {
                return r.m_nCapIndex == booking.m_nCapIndex &&
                       (r.m_sID == booking.m_sID ||
                        CRecItem::MakeId(r.m_start, r.m_sChannelID, r.m_nCapIndex) == booking.m_sID);
            });
            if (it == list.end()) {
                // Gone from the file meanwhile: the user's booking goes back with its new end.
                CRecItem item = booking;
                item.m_end = newEnd;
                item.MakeId();
                InsertByStart(list, item);
                return true;
            }
            if (it->m_end == newEnd) return false;
            it->m_end = newEnd;
            it->MakeId();
            return true;
        },
        &now);
    if (!res.ok()) {
        LogMessage("Schedules.xml could not be written: " + res.sError);
        for (auto& tuner : m_arTunerSchedules)
            for (CRecItem& s : tuner)
                if (s.m_sID == booking.m_sID) s.m_end = newEnd;
        ++m_nScheduleChanges;
        return false;
    }
    SetSchedules(std::move(now), true);
    return true;
}

// --- simple recording and stop ------------------------------------------------------------------

void CTVView::StartSimpleRecording() {
    if (!m_pFrame) return;
    std::string id;
    int number = 0;
    GetCurrentChannel(id, number);
    if (number == 0) number = CtlGet(m_pTVCtrl, ztvctrl_id::kChannel);
    CChannelData channel;
    const CProgData* prog = m_pFrame->GetCurrentProgram(this, channel);
    if (!prog) {
        channel = CChannelData();
        channel.m_nNumber = number;
        channel.m_sId = id;
    }
    plat::xml::Document doc;
    channel.WriteXml(doc);
    if (prog) prog->WriteXml(doc);
    const plat::DispatchRef server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    std::string file;
    if (!tvrec::Recorder(*this).StartRecording(m_nCapIndex, server, plat::OleDate{0}, &file)) tvrec::Reconnect(*this);
    if (!file.empty()) m_sFileName = file;
    if (m_pFrame->HasEventActions(2, 103)) {
        CChanProgData data;
        data.m_Channel = channel;
        if (prog) data.m_Prog = *prog;
        FireTVEvent(103, &data);
    }
}

void CTVView::Stop(bool ask) {
    const int32_t state = CtlGet(m_pTVCtrl, ztvctrl_id::kState);
    if (state == cstRecording) {
        if (ask) {
            tvrec::PopupMark mark;
            const plat::WindowHandle owner = InFullView() ? m_hWnd : plat::kNoWindow;
            if (!m_pFrame || m_pFrame->PopMessage("@Do you want to stop the current recording?", 4, owner) != 1) return;
        }
        if (!tvrec::Recorder(*this).StopRecording(m_nCapIndex)) tvrec::Reconnect(*this);
        if (m_pFrame) {
            m_pFrame->LoadSchedules();
            if (m_pFrame->m_pCurProvider && m_pFrame->m_pCurProvider == m_pFrame->m_pShedListProvider.get() &&
                m_pFrame->m_pListWnd && m_pFrame->m_pListWnd->exists())
                m_pFrame->m_pListWnd->invalidate();
        }
        FireTVEvent(104);
    } else if (state == cstPlaying) {
        Ctl(m_pTVCtrl, ztvctrl_id::kStop);
        FireTVEvent(111);
    } else if (m_pSettings && m_pSettings->m_bUseSBE) {
        Ctl(m_pTVCtrl, ztvctrl_id::kLiveTV);
        ShowTransportBar(kIconPlay);
    }
}

// --- playing recordings ----------------------------------------------------------------------

void CTVView::PlayRecording(const std::string& file, const CSelData& rec) {
    if (!m_pFrame) return;
    CMainFrame& f = *m_pFrame;
    // 1.
    f.StopNowPlaying();
    f.m_playedRec = rec;
    // 2.
    bool hideAfter = false;
    if (IsVisible()) {
        if (m_bExclusive) {
            Ctl(m_pTVCtrl, ztvctrl_id::kGoFullScreen, plat::VariantBool(false));
            m_bExclusive = false;
        }
        ShowVideo(false);
        hideAfter = true;
    }
    // 3. A player of its own for the recording: an earlier one is closed first.
    if (f.m_player) {
        CPlayerDispatch(f.m_player).Close();
        f.m_player = nullptr;
    }
    f.ConnectPlayer();
    CPlayerDispatch player(f.m_player);
    // 4.
    f.SendPlayerDisplayParams();
    player.ClearFiles();
    // 5.
    if (!FireTVEvent(108, &f.m_playedRec)) {
        f.m_hPlayerFocus = plat::getFocus();
        const bool windowed = f.IsWindowMode();
        player.PlayFile(file, {}, {}, static_cast<int32_t>(f.handle()), windowed ? tvrec::kPlayerNotifyWindowed : tvrec::kPlayerNotify);
        f.m_bPlayerActive = true;
        f.m_bPlayerOpen = true;
        if (windowed) f.ShowPlayerWindow();
        player.Start();
    }
    // 6.
    if (hideAfter) {
        if (plat::Window* w = GetWindow()) w->show(plat::SW_HIDE);
    }
    m_sFileName = file;
    f.SyncDetailsWithVideo();
}

bool CTVView::PlayFileInView(const std::string& file) {
    if (!m_pFrame || !m_pTVCtrl) return false;
    CMainFrame& f = *m_pFrame;
    // 1.
    if (m_pSettings && !m_sSettingsPath.empty()) m_pSettings->Save(m_sSettingsPath);
    const int kept = f.m_nTVPlayMode;
    f.m_nTVPlayMode = 1;
    // 2. Full screen, exclusive again as the settings ask.
    if (!m_bFullScreen) SetFullScreen(true, true);
    // 3.
    const plat::HResult hr = Ctl(m_pTVCtrl, ztvctrl_id::kPlayFileEx, file, static_cast<int32_t>(m_hWnd),
                                        tvrec::kPlayEventMessage,
                                        int32_t(f.m_playedRec.m_Channel.m_nProgramNumber), plat::DispatchRef());
    if (plat::failed(hr)) {
        f.m_nTVPlayMode = kept;
        return false;
    }
    // 4.
    if (!m_bFullScreen) SetFullScreen(true, true);
    m_sFileName = file;
    FireTVEvent(108, &f.m_playedRec);
    // 5. The player graph's control, events and seeking take the place of the live ones.
    plat::DispatchRef control, events, seeking;
    Ctl(m_pTVCtrl, ztvctrl_id::kGetGraphControls, int32_t(2), &control, &events, &seeking);
    m_pMediaSeeking = seeking;
    // 6.
    f.m_nTVPlayMode = 1;
    ShowVideo(true);
    tvrec::WaitOnClock(m_nLayoutWaitMs);
    if (plat::Window* w = GetWindow()) {
        const plat::Rect c = w->clientRect();
        OnSize(c.width(), c.height());
    }
    tvrec::WaitOnClock(m_nSizeWaitMs);
    SizeVideo();
    ApplyPlayedPresets();
    return true;
}
