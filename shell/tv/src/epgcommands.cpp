// The guide grid's commands: the programme menu of the selected cell (watch, record on a
// device, cancel a recording, details, search, other airings, stepping through airings or
// search results, filters, tools, closing the grid over TV), the filter kind and value, and
// the guide download or import.
//
// A booking or a cancellation is one locked change of Schedules.xml (what the recording
// service or the web server wrote meanwhile stays), the service is told, and the frame's
// lists are then what the file holds.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "shelltv/epgprovider.h"
#include "shelltv/epgview.h"
#include "shelltv/guidefilter.h"
#include "shelltv/guiderecs.h"
#include "skin/popups.h"

namespace {

// Programme menu entries (0 to 9 record on the device of the entry).
enum : int {
    kWatch = 150,
    kCancel = 100,
    kSearch = 210,
    kAirings = 220,
    kPrevAiring = 221,
    kNextAiring = 222,
    kPrevResult = 223,
    kNextResult = 224,
    kDetails = 200,
    kByGenre = 230,
    kByRating = 240,
    kByActor = 250,
    kByDirector = 260,
    kTools = 280,
    kClose = 300,
};

struct FilterKind {
    int menuId;
    std::string_view type;
    const char* entry;
    const char* name;
};
constexpr FilterKind kFilterKinds[] = {
    {kByGenre, kGuideFilterGenre, "@Select by Genre", "Genre"},
    {kByRating, kGuideFilterRating, "@Select by Rating", "Rating"},
    {kByActor, kGuideFilterActor, "@Select by Actor", "Actor"},
    {kByDirector, kGuideFilterDirector, "@Select by Director", "Director"},
};

// The shown name of a filter kind (the kind itself when unknown).
std::string FilterName(std::string_view type) {
    for (const FilterKind& k : kFilterKinds)
        if (k.type == type) return k.name;
    return std::string(type);
}

std::string DeviceName(const CMainFrame& f, int device) {
    const CCaptureDevice* d =
        device >= 0 && device < f.m_capDevices.GetCount() ? f.m_capDevices.GetAt(device) : nullptr;
    return d ? d->m_sDeviceName : std::string();
}

// The "popMenu" style's width for the time a menu is open; the old expression comes back
// when the holder goes, whatever the menu did.
class PopWidth {
public:
    PopWidth(_CViewPanel* style, const char* width) : m_pStyle(style) {
        if (!m_pStyle) return;
        m_sOld = m_pStyle->m_design.m_width.m_sText;
        m_pStyle->m_design.m_width.SetText(width);
    }
    ~PopWidth() {
        if (m_pStyle) m_pStyle->m_design.m_width.SetText(m_sOld);
    }
    PopWidth(const PopWidth&) = delete;
    PopWidth& operator=(const PopWidth&) = delete;

private:
    _CViewPanel* m_pStyle;
    std::string m_sOld;
};

constexpr int kWatchShowMs = 200;

// The details windows show the booking state anew; the grid keeps the focus.
void ShowScheduleChange(CMainFrame& f) {
    for (auto& d : f.m_arDetails)
        if (d && d->exists()) d->invalidate();
}

// The frame's guide data provider; made when missing and create is set, else null.
CEPGDataProvider* GuideProvider(CMainFrame& f, bool create) {
    if (!f.m_pEPGProvider && create) f.m_pEPGProvider = std::make_unique<CEPGDataProvider>(&f);
    return dynamic_cast<CEPGDataProvider*>(f.m_pEPGProvider.get());
}

}  // namespace

// --- the programme menu ------------------------------------------------------------------------

void CEPGView::ShowProgramMenu(bool autoSelect) {
    CMainFrame* f = Frame();
    if (!f || f->m_arGuideChannels.empty()) return;
    const CRowColData* cur = GetCurCell();
    if (!cur) return;
    const CRowColData cell = *cur;  // the rows are laid out again while the menu runs
    const bool filtered = !m_sFilterValue.empty();
    const CChannelTransArray& source = filtered ? m_arFiltered : f->m_arGuideChannels;
    if (cell.m_nGuideChannel < 0 || cell.m_nGuideChannel >= static_cast<int>(source.size())) return;
    const CChannelTrans& guide = *source[static_cast<size_t>(cell.m_nGuideChannel)];
    if (cell.m_nGuideProg < 0 || cell.m_nGuideProg >= static_cast<int>(guide.m_arProgs.size())) return;

    // The programme with the channel it is booked and watched on: the line-up channel of the
    // row, or the filtered channel (a line-up channel itself).
    CChanProgData programme;
    programme.m_Prog = *guide.m_arProgs[static_cast<size_t>(cell.m_nGuideProg)];
    if (filtered) {
        programme.m_Channel = guide.m_Channel;
    } else {
        const CChannelTransArray* lineup = f->m_pCurChannels;
        if (!lineup || cell.m_nListIndex < 0 || cell.m_nListIndex >= static_cast<int>(lineup->size())) return;
        programme.m_Channel = (*lineup)[static_cast<size_t>(cell.m_nListIndex)]->m_Channel;
    }

    const bool inFrame = ParentIsFrame();
    const bool tvWindow = f->m_pTVView && f->m_pTVView->HasWindow();
    // TV-link clients book on the server's devices through the link; the link does not hand
    // its device list over yet, so the local list stands for it.
    const std::vector<int> devices = RecordingPriority(*f);
    const bool canBook = f->m_capDevices.GetCount() > 0 && cell.m_nFlags != rcfPast;

    _CViewPanel* pop = f->FindPanelStyle("popMenu");
    std::vector<int> recordDevices;  // the device of each record entry
    int choice = -1;
    {
        PopWidth width(pop, inFrame ? "33%" : "40%");
        CPopMenu menu(handle(), !inFrame && tvWindow ? nullptr : pop, true);
        menu.m_wndList.m_pOsdList = m_pOsdList;
        m_pMenu = &menu;
        int defaultId = -1;
        auto add = [&](int id, const std::string& text, bool canDefault = false) {
            if (canDefault && defaultId < 0) defaultId = id;
            menu.AddItem(id, text);
        };
        if (canBook && (cell.m_nFlags & rcfNow)) add(kWatch, "@Watch this Program", true);
        if (canBook && (cell.m_nFlags & rcfBooked)) add(kCancel, "@Cancel Recording", true);
        if (canBook && !(cell.m_nFlags & rcfBooked))
            for (int device : devices) {
                if (recordDevices.size() >= 10) break;
                if (!f->IsRecordingSlotFree(programme.m_Prog.m_start, programme.m_Prog.m_end, device)) continue;
                const int id = static_cast<int>(recordDevices.size());
                recordDevices.push_back(device);
                add(id, devices.size() == 1 ? std::string("Record this Program")
                                            : "Record with " + DeviceName(*f, device),
                    true);
            }
        if (inFrame) {
            add(kSearch, "@Search for Program");
            add(kAirings, "@Additional Airings");
        }
        // Stepping through the provider's list of airings or search results from the row
        // Enter was pressed on.
        if (const CEPGDataProvider* p = GuideProvider(*f, false); p && p->m_nEnterRow != -1) {
            const int last = static_cast<int>(p->m_arRows.size()) - 1;
            if (p->m_nMode == CEPGDataProvider::kModeAirings) {
                if (p->m_nEnterRow > 0) add(kPrevAiring, "@Prev Airing");
                if (p->m_nEnterRow < last) add(kNextAiring, "@Next Airing");
            } else if (p->m_nMode == CEPGDataProvider::kModeSearch) {
                if (p->m_nEnterRow > 0) add(kPrevResult, "@Prev Result");
                if (p->m_nEnterRow < last) add(kNextResult, "@Next Result");
            }
        }
        if (inFrame) {
            add(kDetails, "@Program Details");
            for (const FilterKind& k : kFilterKinds) add(k.menuId, k.entry);
            add(kTools, "@Tools");
        } else {
            add(kClose, "@Close Guide");
        }
        if (defaultId < 0 && inFrame) defaultId = kDetails;
        menu.SetSelected(0);
        if (menu.GetCount() == 0) {
            m_pMenu = nullptr;
            return;
        }
        // Without an entry to take at once the menu is shown.
        choice = autoSelect && defaultId >= 0 ? defaultId : f->RunPopMenu(menu);
        if (menu.exists()) {
            menu.show(plat::SW_HIDE);
            menu.destroy();
        }
        m_pMenu = nullptr;
    }

    const std::string_view word = choice == kDetails  ? "_guide_details_"
                                  : choice == kSearch ? "_guide_search_"
                                                      : "_guide_airings_";
    switch (choice) {
    case -1:
        if (exists()) setFocus();
        break;
    case kWatch: WatchProgramme(programme); break;
    case kCancel: CancelRecording(programme); break;
    case kDetails:
    case kSearch:
    case kAirings:
        f->InitGuideView(nullptr, nullptr, word, cell.m_nFlags);
        break;
    case kPrevAiring:
    case kNextAiring:
    case kPrevResult:
    case kNextResult: {
        CEPGDataProvider* p = GuideProvider(*f, false);
        if (!p) break;
        const int at = p->m_nEnterRow + (choice == kPrevAiring || choice == kPrevResult ? -1 : 1);
        if (at < 0 || at >= static_cast<int>(p->m_arRows.size())) {
            f->LogMessage("Guide grid: no airing at row " + std::to_string(at));
            break;
        }
        p->m_nEnterRow = at;
        const CChanProgData& row = *p->m_arRows[static_cast<size_t>(at)];
        MoveTo(row.m_Channel.m_sId, row.m_Prog.m_start);
        Repaint();
        break;
    }
    case kTools: OnCommand("_guide_tools_"); break;
    case kClose: post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); break;
    default:
        if (choice >= 0 && choice < static_cast<int>(recordDevices.size()))
            RecordOnDevice(programme, recordDevices[static_cast<size_t>(choice)]);
        for (const FilterKind& k : kFilterKinds)
            if (k.menuId == choice) ChooseFilter(std::string(k.type));
        break;
    }
}

// --- record, cancel, watch ---------------------------------------------------------------------

void CEPGView::RecordOnDevice(const CChanProgData& programme, int device) {
    CMainFrame* f = Frame();
    if (!f || device < 0 || device >= static_cast<int>(f->m_arTunerSchedules.size())) return;
    const bool client = f->m_pTVView && f->m_pTVView->m_bClientMode;
    // The booking with the device's lead-in and lead-out (none without its settings).
    const CRecItem item = f->MakeBooking(programme, device);
    if (f->HasEventActions(2, 106)) f->FireTVEvent(106, programme);
    if (!ParentIsFrame()) post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    {
        plat::WaitCursor wait;
        if (client) {
            // The link server books it; the list shows it meanwhile.
            InsertByStart(f->m_arTunerSchedules[static_cast<size_t>(device)], item);
            ++f->m_nScheduleChanges;
            f->m_pTVView->SendBooking(device, item.m_sChannelID, item.m_start);
        } else {
            // One locked change of the file (with or without the recording service, which
            // reads it when it starts), the service told, the lists taken from the file.
            f->BookProgrammes({item});
            if (f->m_pTVView && f->m_pTVView->HasWindow() && f->m_pTVView->m_bServerMode) f->m_pTVView->NotifyAll();
        }
    }
    ShowScheduleChange(*f);
    Repaint();
}

void CEPGView::CancelRecording(const CChanProgData& programme) {
    CMainFrame* f = Frame();
    if (!f) return;
    if (!ParentIsFrame()) post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    const CRecItem* found = f->ScheduleAt(
        f->FindSchedule(programme.m_Channel.m_sId, programme.m_Prog.m_start, programme.m_Prog.m_end, false));
    if (!found) return;
    const CRecItem schedule = *found;  // the frame's lists change below
    if (!schedule.m_sSeries.empty() &&
        f->PopMessage("@!This show is part of a series!\n@!Are you sure you want to cancel the recording ?!", 4) != 1)
        return;
    if (f->HasEventActions(2, 107)) f->FireTVEvent(107, programme);
    {
        plat::WaitCursor wait;
        // The service first, then one locked change of the file; the lists then hold what
        // the file holds. A TV-link client drops it from its lists.
        f->CancelBooking(schedule, true);
        if (f->m_pTVView && f->m_pTVView->HasWindow() && f->m_pTVView->m_bServerMode && !f->m_pTVView->m_bClientMode)
            f->m_pTVView->NotifyAll();
    }
    ShowScheduleChange(*f);
    Repaint();
}

void CEPGView::WatchProgramme(const CChanProgData& programme) {
    CMainFrame* f = Frame();
    if (!f) return;
    const bool inFrame = ParentIsFrame();
    if (!inFrame) post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    const CChannelData& channel = programme.m_Channel;
    f->StopNowPlaying();
    if (!f->m_pTVView) return;
    CTVView& tv = *f->m_pTVView;
    if (tv.HasWindow()) {
        // A running recording's channel is kept when the user says so.
        if (!tv.ConfirmChannelChange()) return;
        std::string id;
        int number = 0;
        tv.GetCurrentChannel(id, number);
        tv.m_nPrevChannel = number;
        tv.m_sPrevChannelID = id;
        tv.SetChannel(channel);
        tv.m_nCurChannel = channel.m_nNumber;
        tv.m_sCurChannelKey = channel.GuideKey();
    } else {
        plat::WaitCursor wait;
        f->ShowBusyAnimation(false, 0);
        if (f->exists() && tv.CreateWnd(f->handle(), f->TVAreaOnScreen())) {
            if (!tv.m_bHasTVControl) {
                if (!tv.OpenTV(f->m_nViewCapIndex, channel.m_nNumber, channel.m_sId.c_str())) tv.DestroyWnd();
                else tv.StartTV(true);
            } else {
                tv.StartTV(false);
            }
        }
        f->HideBusyAnimation();
        if (tv.HasWindow()) {
            // The window shows once the control has had its 200 ms to start.
            m_pWatchTimer = std::make_unique<plat::Window>();
            plat::CreateParams cp;
            cp.className = "NuvadexGuideWatchTimer";
            cp.style = plat::WS_POPUP;
            if (m_pWatchTimer->create(cp)) {
                m_pWatchTimer->onMessage(plat::WM_TIMER, [this, f](plat::WParam, plat::LParam) -> plat::LResult {
                    m_pWatchTimer->killTimer(1);
                    if (f->m_pTVView && f->m_pTVView->HasWindow())
                        plat::showWindow(f->m_pTVView->m_hWnd, plat::SW_SHOW);
                    return 0;
                });
                m_pWatchTimer->setTimer(1, kWatchShowMs);
            }
        }
    }
    if (tv.HasWindow() && inFrame) plat::postMessage(tv.m_hWnd, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
}

// --- filters -------------------------------------------------------------------------------------

bool CEPGView::ApplyFilter(const std::string& oldType, const std::string& oldValue, const std::string& oldName,
                           GuideTime oldStart) {
    CMainFrame* f = Frame();
    m_tStart = GuideNow();
    BuildFilteredChannels(m_tStart);
    // An empty value shows the whole line-up.
    const bool shows = m_sFilterValue.empty() || !m_arFiltered.empty();
    if (shows) {
        m_nTopRow = m_nCurRow = m_nCurCol = 0;
    } else {
        if (f) f->PopMessage("@No Programs Found !", 0);
        m_sFilterType = oldType;
        m_sFilterValue = oldValue;
        m_sFilterName = oldName;
        m_tStart = oldStart;
        BuildFilteredChannels(m_tStart);
        // The provider's filter stays the grid's.
        if (CEPGDataProvider* p = f ? GuideProvider(*f, false) : nullptr) {
            p->m_sFilterType = m_sFilterType;
            p->m_sFilterValue = m_sFilterValue;
            p->m_sFilterName = m_sFilterName;
        }
    }
    Repaint();
    return shows;
}

void CEPGView::ChooseFilter(const std::string& filterType) {
    CMainFrame* f = Frame();
    if (!f) return;
    CEPGDataProvider* provider = GuideProvider(*f, true);
    if (!provider) return;
    CEPGDataProvider& p = *provider;
    p.m_tOrigin = GuideNow();
    p.m_sFilterType = filterType;
    p.m_sFilterName = FilterName(filterType);
    if (!p.ChooseFilterValue()) return;
    const std::string oldType = m_sFilterType, oldValue = m_sFilterValue, oldName = m_sFilterName;
    const GuideTime oldStart = m_tStart;
    m_sFilterType = p.m_sFilterType;
    m_sFilterValue = p.m_sFilterValue;
    m_sFilterName = p.m_sFilterName;
    ApplyFilter(oldType, oldValue, oldName, oldStart);
}

void CEPGView::SetFilter(std::string_view function, std::string_view option) {
    if (function != "_guide_flt_type_") return;
    CMainFrame* f = Frame();
    m_sFilterType = std::string(option);
    m_sFilterValue.clear();
    m_sFilterName = FilterName(option);
    if (f) {
        if (CEPGDataProvider* p = GuideProvider(*f, true)) {
            p->m_sFilterType = m_sFilterType;
            p->m_sFilterValue.clear();
            p->m_sFilterName = m_sFilterName;
        }
    }
    // With the empty value the whole line-up shows from now.
    ApplyFilter(m_sFilterType, m_sFilterValue, m_sFilterName, m_tStart);
}

// --- command words ------------------------------------------------------------------------------

bool CEPGView::OnCommand(std::string_view command) {
    try {
        if (command == "_guide_filter_val_") {
            ChooseFilter(m_sFilterType);
            return true;
        }
        if (command == "_guide_tools_") GuideTools();
    } catch (const std::exception& e) {
        if (CMainFrame* f = Frame()) f->LogMessage(std::string("Guide grid: command failed: ") + e.what());
    }
    return false;
}

void CEPGView::GuideTools() {
    CMainFrame* f = Frame();
    if (!f) return;
    int choice = -1;
    {
        CPopMenu menu(handle(), f->FindPanelStyle("popMenu"), true, f->Translate("@Guide Tools").c_str());
        menu.AddItem(1, "@Download Guide");
        menu.AddItem(2, "@Import Guide");
        menu.SetSelected(0);
        choice = f->RunPopMenu(menu);
        if (menu.exists()) menu.destroy();
    }
    if (choice != 1 && choice != 2) return;
    bool called = false;
    if (choice == 1) {
        plat::WaitCursor wait;
        // Connecting attaches the running service or starts it and waits for its object.
        plat::DispatchRef guide;
        if (f->ConnectGuide(guide) && guide) {
            CEpgDispatch(guide).DownloadNow(0, 0, false);
            called = true;
        }
    } else {
        const std::string dataDir = plat::joinPath(f->m_sDataFolder, "Guide/Data");
        plat::makeFolders(dataDir);
        const std::string store = plat::joinPath(dataDir, "EpgData.db");
        std::string xml = plat::appProfile().getString("EPG", "EPGXml", "");
        if (xml.empty()) {
            xml = plat::joinPath(f->m_sDataFolder, "Guide/epg.xml");
            plat::appProfile().writeString("EPG", "EPGXml", xml);
        }
        plat::WaitCursor wait;
        plat::DispatchRef guide;
        if (f->ConnectGuide(guide) && guide) {
            CEpgDispatch(guide).GenDataEx(0, 0, xml, store);
            called = true;
        }
    }
    if (called)
        f->PopMessage(choice == 1 ? "@Guide download service started the download."
                                  : "@Guide download service started the import.",
                      0);
}
