// The pick lists of menu lines: sorting, list panels, live TV, watching, booking and
// cancelling recordings and series.
#include <algorithm>

#include "app/details.h"
#include "app/mainframe.h"
#include "providers/dispatch.h"
#include "plat/base/paths.h"
#include "skin/videoholder.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "skin/popups.h"
#include "plat/base/text.h"
#include "store/events.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"

namespace {

constexpr int kCancelId = 100;

bool Overlaps(const CRecItem& s, GuideTime start, GuideTime end) { return s.m_start < end && start < s.m_end; }

bool SameProgramme(const CRecItem& s, const CChanProgData& p) {
    return s.m_sChannelID == p.m_Channel.m_sId && s.m_start == p.m_Prog.m_start && s.m_end == p.m_Prog.m_end;
}

std::string GuideTimeText(GuideTime t) {
    const GuideFields f = GuideTimeFields(t);
    if (!f.valid) return {};
    return plat::strprintf("%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour < 0 ? 0 : f.hour,
                           f.minute < 0 ? 0 : f.minute);
}

// The value of a TV event parameter for a channel and programme; empty for another name.
std::string TVEventParam(const std::string& name, const CChanProgData& d, int curCap) {
    const CProgData& p = d.m_Prog;
    if (name == "chanName") return std::to_string(d.m_Channel.m_nNumber);
    if (name == "progName") return p.m_sProgName;
    if (name == "progDesc") return p.m_sProgDesc;
    if (name == "progStartTime") return GuideTimeText(p.m_start);
    if (name == "progEndTime") return GuideTimeText(p.m_end);
    if (name == "progYear") return p.m_sProgYear;
    if (name == "progLength") return std::to_string(p.m_end > p.m_start ? (p.m_end - p.m_start) / 60 : 0);
    if (name == "progRating") return p.m_sProgRating;
    if (name == "progGenre") return p.m_arCategories.empty() ? std::string() : p.m_arCategories.front();
    if (name == "capDevice") return std::to_string(d.m_Channel.m_nVideoCap);
    if (name == "curCapDevice") return std::to_string(curCap);
    return {};
}

}  // namespace

bool CMainFrame::HasEventActions(int type, int id) const {
    const CModuleEventRec* module = m_events.FindModule(type);
    const CModuleEvent* event = module ? module->FindEvent(id) : nullptr;
    return event && event->HasActions();
}

bool CMainFrame::FireTVEvent(int id, const CChanProgData& data) {
    const CModuleEventRec* module = FindEvent(2, {});
    const CModuleEvent* event = module ? module->FindEvent(id) : nullptr;
    if (!event) return false;
    // Each declared parameter that has a value, in the module's order.
    std::vector<CParamValue> values;
    for (const auto& param : module->m_arParams) {
        std::string value = TVEventParam(param->m_sName, data, m_nViewCapIndex);
        if (m_pTVView) {
            const std::string& name = param->m_sName;
            if (name == "playFile" || name == "recFile") value = m_pTVView->m_sFileName;
            else if (name == "isWindow") value = m_pTVView->m_bFullScreen ? "0" : "1";
            else if (name == "state") value = std::to_string(m_nTVPlayMode);
            else if (name == "playLength" && m_pTVView->m_nEventPlayLength >= 0)
                value = std::to_string(m_pTVView->m_nEventPlayLength);
            else if (name == "playPosition" && m_pTVView->m_nEventPlayPosition >= 0)
                value = std::to_string(m_pTVView->m_nEventPlayPosition);
        }
        if (!value.empty()) values.push_back({param->m_sName, std::move(value), param->m_nType});
    }
    LogEvent(m_sDataFolder, *event, values);
    // The TV engine runs no system commands; the program, library, desktop-open and
    // plug-in actions may take over the default handling.
    constexpr unsigned kKinds = kAllActionKinds & ~(1u << eatSystem);
    constexpr unsigned kCancelKinds = (1u << eatProgram) | (1u << eatDll) | (1u << eatExternal) | (1u << eatPlugin);
    return RunEventActions(*event, values, kKinds, kCancelKinds);
}

void CMainFrame::DispatchCommand(const std::string& function, const std::string& option) {
    if (m_nViewId == 2) {
        if (m_pEPGView) m_pEPGView->SetFilter(function, option);
        return;
    }
    auto initView = [](const char* section, const char* fallback) {
        std::string v = plat::appProfile().getString(section, "InitView", fallback);
        return v.empty() ? std::string(fallback) : v;
    };
    if (function == "_reclist_sort_type_") {
        static constexpr std::string_view kKeys[] = {"_title_", "_date_", "_size_", "_channel_"};
        for (int i = 0; i < 4; ++i)
            if (option == kKeys[i] && m_pRecListProvider) {
                m_nRecListSort = i;
                m_pRecListProvider->SortBy(i);
            }
    } else if (function == "_movies_view_type_") {
        SwitchListPanel(initView("DVD", "_movies_"), option);
    } else if (function == "_mdl_view_type_") {
        m_pictureCache.StopLoading();
        SwitchListPanel("_mdl_main_", option);
    } else if (function == "_musicartist_view_type_") {
        SwitchListPanel(initView("Music", "_music_"), option);
    } else if (function == "_musicalbum_view_type_") {
        SwitchListPanel("_music_albums_", option);
    } else if (function == "_reclist_view_type_") {
        SwitchListPanel("_recordedtv_", option);
    } else if (function == "_tv_openclose_") {
        if (option == "_tv_close_") OpenLiveTV();
        else if (option == "_tv_open_") CloseLiveTV();
    } else if (function == "_guide_watchfuncs_") {
        if (option == "_guide_watch_") WatchSelectedProgramme();
    } else if (function == "_guide_recfuncs_") {
        if (option.empty() || option == "_guide_stoprecord_" || option == "_guide_record_") RecordMenu();
    } else if (function == "_guide_recseriesfuncs_") {
        if (option == "_guide_stopseries_") ShowSeriesWindow();
        else CancelSelectedSeries();
    } else if (m_pCurProvider) {
        m_pCurProvider->ChangePickList(function, option);
    }
}

void CMainFrame::SwitchListPanel(const std::string& viewText, const std::string& panel) {
    _CViewPanel* view = FindView(viewText);
    if (!view) return;
    const auto it = std::find_if(view->m_mainPanels.begin(), view->m_mainPanels.end(),
                                 [&](const _CBasicPanelStyle& p) { return p.m_sName == panel; });
    if (it == view->m_mainPanels.end()) return;
    view->m_nMainPanel = static_cast<int>(it - view->m_mainPanels.begin());
    // The layout's cells that pointed at the old list panel follow (they point at the
    // view's current list panel).
    view->RelinkLayout();
    if (exists()) {
        LayoutView(view == m_pCurrentView ? nullptr : view);
        RepaintAll();
    }
    if (viewText == "_movies_" && m_pListWnd && m_pListWnd->exists() && view->GetAttr("focuslist") == "1")
        m_pListWnd->setFocus();
}

const CChanProgData* CMainFrame::ProgrammeConcerned(bool selected) {
    if (selected || m_nViewId == 3) return m_pSelectedRecord.get();
    if (!m_pCurProvider || m_pCurProvider->GetDataCount(-1) == 0) return nullptr;
    return m_pCurProvider->GetProgramRec(-1);
}

void CMainFrame::WatchSelectedProgramme() {
    const CChanProgData* p = ProgrammeConcerned(true);
    if (!p) return;
    if (m_pTVView && m_pTVView->m_bHasTVControl && IsRecordingNow() &&
        PopMessage("@!Recording is in process.!\n@!Are you sure you want to change the channel?!", 4) != 1)
        return;
    if (m_pVideoHolder && m_pVideoHolder->exists()) m_pVideoHolder->destroy();
    StopNowPlaying();
    if (!(m_pTVView && m_pTVView->HasWindow())) {
        if (m_capDevices.GetCount() == 0) {
            PopMessage("@No TV device is found.", 0);
            return;
        }
        OpenLiveTV();
    }
    if (!m_pTVView) return;
    m_pTVView->m_nCurChannel = p->m_Channel.m_nNumber;
    if (m_pTVView->HasWindow()) plat::postMessage(m_pTVView->m_hWnd, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

int CMainFrame::RunPopMenu(CPopMenu& menu) {
    if (menu.DoModal() != IDOK) return -1;
    return menu.GetSelectedId();
}

void CMainFrame::RecordMenu() {
    const CChanProgData* p = ProgrammeConcerned(false);
    if (!p) return;
    const GuideTime start = p->m_Prog.m_start, end = p->m_Prog.m_end;
    const CRecItem* schedule = nullptr;
    for (const auto& list : m_arTunerSchedules)
        for (const CRecItem& s : list)
            if (!schedule && SameProgramme(s, *p) && !s.m_bCanceled) schedule = &s;
    const bool ended = end < GuideNow();
    // The devices of the tuner slots (in slot order) whose schedules leave the programme's
    // time free. A booking names the device that records it, as the recording service does.
    std::vector<int> free;
    for (int slot = 0; slot < 10 && m_arTunerOrder[static_cast<size_t>(slot)] != -1; ++slot) {
        const int device = m_arTunerOrder[static_cast<size_t>(slot)];
        if (device < 0 || device >= static_cast<int>(m_arTunerSchedules.size())) continue;
        const auto& list = m_arTunerSchedules[static_cast<size_t>(device)];
        if (std::none_of(list.begin(), list.end(),
                         [&](const CRecItem& s) { return !s.m_bCanceled && Overlaps(s, start, end); }))
            free.push_back(device);
    }
    if (free.empty() && !schedule) return;

    // The booking menu is half the screen wide; the style's width comes back afterwards.
    _CViewPanel* pop = FindPanelStyle("popMenu");
    const std::string popWidth = pop ? pop->m_design.m_width.m_sText : std::string();
    if (pop) pop->m_design.m_width.SetText("50%");
    CPopMenu menu(m_pListWnd ? m_pListWnd->handle() : handle(), pop, true);
    menu.SetSelected(0);
    if (schedule) menu.AddItem(kCancelId, Translate("Cancel Recording"));
    if (!ended)
        for (size_t i = 0; i < free.size(); ++i) {
            const int device = free[i];
            const CCaptureDevice* d = device < m_capDevices.GetCount() ? m_capDevices.GetAt(device) : nullptr;
            menu.AddItem(static_cast<int>(i), Translate("Record with ") + (d ? d->m_sDeviceName : std::string()));
        }
    int choice;
    if (menu.GetCount() < 2) choice = schedule ? kCancelId : (menu.GetCount() == 1 ? 0 : -1);
    else choice = RunPopMenu(menu);
    if (menu.exists()) menu.show(plat::SW_HIDE);
    if (choice == kCancelId) CancelSchedule(*schedule);
    else if (choice >= 0 && static_cast<size_t>(choice) < free.size()) BookProgramme(*p, free[static_cast<size_t>(choice)]);
    if (pop) pop->m_design.m_width.SetText(popWidth);
    if (m_pListWnd && m_pListWnd->exists()) m_pListWnd->invalidate();
}

void CMainFrame::AfterScheduleChange() {
    for (auto& d : m_arDetails)
        if (d && d->exists()) d->invalidate();
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
}

void CMainFrame::CancelSchedule(const CRecItem& found) {
    const CRecItem s = found;  // the frame's list changes below
    if (!s.m_sSeries.empty() &&
        PopMessage("@!This show is part of a series!\n@!Are you sure you want to cancel the recording ?!", 4) != 1)
        return;
    if (HasEventActions(2, 107)) {
        CChanProgData d;
        d.m_Channel = s.m_Channel;
        d.m_Prog = s.m_Prog;
        FireTVEvent(107, d);
    }
    CancelBooking(s, false);
    AfterScheduleChange();
}

void CMainFrame::CancelBooking(const CRecItem& found, bool refresh) {
    const CRecItem s = found;  // the frame's list changes below
    if (m_pTVView && m_pTVView->m_bClientMode) {
        RemoveSchedule(s);
        return;
    }
    // The service removes it from the file itself; the file's own change below also holds
    // when the service does not run or the call fails, so the recording cannot still happen.
    if (m_recorder && !CRecDispatch(m_recorder).Cancel(s.m_nCapIndex, s.m_sID)) ConnectRecorder();
    // One locked change of the file: a plain booking goes, a series booking stays marked
    // cancelled so that its rule does not book it again. What others wrote meanwhile stays.
    std::vector<CRecItem> now;
    bool changed = false;
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    const ScheduleFileResult res = files.UpdateSchedules(
        [&](std::vector<CRecItem>& list) {
            // By its id, also when the file still carries an id made before (the lists
            // renew ids when they load).
            const auto it = std::find_if(list.begin(), list.end(), [&](const CRecItem& r) {
                return r.m_nCapIndex == s.m_nCapIndex &&
                       (r.m_sID == s.m_sID || CRecItem::MakeId(r.m_start, r.m_sChannelID, r.m_nCapIndex) == s.m_sID);
            });
            if (it == list.end() || it->m_bCanceled) return false;
            if (it->m_sSeries.empty()) list.erase(it);
            else it->m_bCanceled = true;
            changed = true;
            return true;
        },
        &now);
    if (!res.ok()) LogMessage("Schedules.xml could not be written: " + res.sError);
    // The service had not taken it off (it knew it by another id): it reads the file again.
    else if (changed && m_recorder && !CRecDispatch(m_recorder).Update(s.m_nCapIndex)) ConnectRecorder();
    if (!res.ok() || !refresh) {
        RemoveSchedule(s);
        return;
    }
    // The frame's lists are the file's now, with the states the frame knew of its bookings.
    SetSchedules(std::move(now), true);
}

void CMainFrame::RemoveSchedule(const CRecItem& s) {
    if (s.m_nCapIndex < 0 || s.m_nCapIndex >= 10) return;
    auto& list = m_arTunerSchedules[static_cast<size_t>(s.m_nCapIndex)];
    std::erase_if(list, [&](const CRecItem& r) { return r.m_sID == s.m_sID; });
    ++m_nScheduleChanges;
}

std::string CMainFrame::TunerSettingsFile(const std::string& deviceName) const {
    return plat::joinPath(m_sDataFolder, "TV/Tuners/" + MakeSafeFileNameCopy(deviceName) + "/Settings.xml");
}

CRecItem CMainFrame::MakeBooking(const CChanProgData& p, int device) const {
    CRecItem item;
    item.m_Channel = p.m_Channel;
    item.m_Prog = p.m_Prog;
    item.m_sChannelID = p.m_Channel.m_sId;
    item.m_sChannelMapID = p.m_Channel.m_sMapId;
    item.m_sChannelName = p.m_Channel.m_sDesc;
    item.m_nChannelNumber = p.m_Channel.m_nNumber;
    item.m_sProfile = m_sCurLineup;
    item.m_sProgName = p.m_Prog.m_sProgName;
    item.m_start = p.m_Prog.m_start;
    item.m_end = p.m_Prog.m_end;
    item.m_nCapIndex = device;
    item.m_nStatus = CRecItem::stPending;
    // The device's lead-in and lead-out (none without its settings).
    if (const CCaptureDevice* d = device < m_capDevices.GetCount() ? m_capDevices.GetAt(device) : nullptr) {
        CTunerSettings settings;
        if (settings.Load(TunerSettingsFile(d->m_sDeviceName))) {
            item.m_nBeforeGap = settings.m_nRecLeadIn;
            item.m_nAfterGap = settings.m_nRecLeadOut;
        }
    }
    item.MakeId();
    return item;
}

namespace {
// Adds the bookings whose ids the list does not hold yet; true when one was added.
bool AddBookings(std::vector<CRecItem>& list, const std::vector<CRecItem>& bookings) {
    bool any = false;
    for (const CRecItem& item : bookings) {
        if (std::any_of(list.begin(), list.end(), [&](const CRecItem& r) { return r.m_sID == item.m_sID; }))
            continue;
        InsertByStart(list, item);
        any = true;
    }
    return any;
}
}  // namespace

void CMainFrame::BookProgramme(const CChanProgData& p, int device) {
    const CRecItem item = MakeBooking(p, device);
    if (HasEventActions(2, 106)) FireTVEvent(106, p);
    if (m_pTVView && m_pTVView->m_bClientMode) return;
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    files.UpdateSchedules([&](std::vector<CRecItem>& list) { return AddBookings(list, {item}); });
    InsertByStart(m_arTunerSchedules[static_cast<size_t>(device)], item);
    ++m_nScheduleChanges;
    if (m_recorder && !CRecDispatch(m_recorder).Update(device)) ConnectRecorder();
    AfterScheduleChange();
}

bool CMainFrame::BookProgrammes(const std::vector<CRecItem>& bookings) {
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    std::vector<CRecItem> now;
    const ScheduleFileResult res =
        files.UpdateSchedules([&](std::vector<CRecItem>& list) { return AddBookings(list, bookings); }, &now);
    if (!res.ok()) {
        // Nothing was written: the lists show what the file holds, without these bookings.
        LogMessage("Schedules.xml could not be written: " + res.sError);
        LoadSchedules();
        return false;
    }
    SetSchedules(std::move(now), true);
    if (m_recorder) {
        std::array<bool, 10> told{};
        for (const CRecItem& item : bookings) {
            if (item.m_nCapIndex < 0 || item.m_nCapIndex >= static_cast<int>(told.size())) continue;
            bool& done = told[static_cast<size_t>(item.m_nCapIndex)];
            if (done) continue;
            done = true;
            // A failing call attaches again; the next device is told on the new link.
            if (!CRecDispatch(m_recorder).Update(item.m_nCapIndex)) ConnectRecorder();
        }
    }
    return true;
}

void CMainFrame::CancelSelectedSeries() {
    if (PopMessage("@Are you sure you want to cancel this series ?", 4) != 1) {
        if (m_pEPGView && m_pEPGView->exists()) m_pEPGView->setFocus();
        return;
    }
    const CChanProgData* p = ProgrammeConcerned(true);
    if (!p) return;
    // The rule of the programme, as the file holds it now.
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    std::vector<CSerItem> series;
    files.LoadSeries(series);
    const auto it = std::find_if(series.begin(), series.end(), [&](const CSerItem& r) {
        return r.m_sChannelID == p->m_Channel.m_sId &&
               (p->m_Prog.m_sProgSeriesID.empty() ? r.m_sProgName == p->m_Prog.m_sProgName
                                                  : r.m_sProgSeriesID == p->m_Prog.m_sProgSeriesID);
    });
    if (it == series.end()) return;
    CancelSeriesRule(*it);
    AfterScheduleChange();
}

void CMainFrame::CancelSeriesRule(const CSerItem& found) {
    const CSerItem rule = found;  // the frame's list changes below
    if (m_recorder && !CRecDispatch(m_recorder).CancelSeries(rule.m_nCapIndex, rule.m_sID)) ConnectRecorder();
    // The rule and its bookings go in one locked step over both files (a no-op when the
    // service did it already); the frame's lists are then what the files hold.
    std::vector<CRecItem> schedules;
    std::vector<CSerItem> series;
    bool read = false;
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    const ScheduleFileResult res = files.Update([&](std::vector<CRecItem>& sl, std::vector<CSerItem>& rl) {
        bool any = std::erase_if(rl, [&](const CSerItem& r) {
                       return r.m_sID == rule.m_sID && r.m_nCapIndex == rule.m_nCapIndex;
                   }) > 0;
        any |= std::erase_if(sl, [&](const CRecItem& s) { return s.m_sSeries == rule.m_sID; }) > 0;
        schedules = sl;
        series = rl;
        read = true;
        return any;
    });
    if (!res.ok() || !read) {
        LogMessage("Schedules.xml and Series.xml could not be written: " + res.sError);
        for (auto& list : m_arTunerSchedules)
            std::erase_if(list, [&](const CRecItem& s) { return s.m_sSeries == rule.m_sID; });
        std::erase_if(m_arSeries, [&](const CSerItem& r) { return r.m_sID == rule.m_sID; });
        ++m_nScheduleChanges;
        return;
    }
    SetSchedules(std::move(schedules), true);
    m_arSeries = series;
    m_arSeriesFile = std::move(series);
}

void CMainFrame::ShowSeriesWindow() {
    if (m_pEPGProvider) m_pEPGProvider->OnCommand("_guide_series_window_", -1);
}
