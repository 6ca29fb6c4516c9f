/*
 * Answers the commands, pick lists and text variables of two views on behalf of the application:
 * the live TV view and the general settings view. Both providers find the main frame first, given
 * or through the app, and work on state that the frame and its TV view own, so a choice made here
 * is seen wherever that state is read. A selection runs a choice menu, maps the 1-based result
 * back to an index, loads or tunes, and then writes the choice to a profile or the tuner settings.
 * Loading or tuning comes before the views are built again, because these show the new values.
 */
#include "shelltv/tvproviders.h"

#include <exception>
#include <utility>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/htpcmenu.h"
#include "tv/TunerSettings.h"

namespace {

// A given frame wins over the application's. The result may still be null, when there is no app or
// no main window yet, so callers test it.
CMainFrame* MainFrame(CMainFrame* given) {
    if (given) return given;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

void RedrawMainMenu(CMainFrame& f) {
    if (f.m_pMenuWnd && f.m_pMenuWnd->exists()) {
        // Invalidating only marks the menu as stale; the update paints it at once, so the choice
        // menu's remains do not stay on screen during a slow device or line-up change.
        f.m_pMenuWnd->invalidate();
        f.m_pMenuWnd->update();
    }
}

// The busy animation while a TV control is attached (it restarts the picture).
class BusyWhileTV {
public:
    // The flag is fixed at construction, so a hide always pairs with a show even if the TV control
    // comes or goes in between.
    BusyWhileTV(CMainFrame& f, bool on) : m_f(f), m_bOn(on) {
        if (m_bOn) m_f.ShowBusyAnimation(false, 0);
    }
    ~BusyWhileTV() {
        if (m_bOn) m_f.HideBusyAnimation();
    }

private:
    CMainFrame& m_f;
    bool m_bOn;
};

// True also requires a TV view, so code behind a true result may use the view without testing it
// again.
bool HasControl(const CMainFrame& f) { return f.m_pTVView && f.m_pTVView->m_bHasTVControl; }

std::string DeviceName(const CCaptureDevice& d) {
    return d.m_sDisplayName.empty() ? d.m_sDeviceName : d.m_sDisplayName;
}

}  // namespace

// --- the live TV view's provider --------------------------------------------------------------------

CMainFrame* CTVDataProvider::Frame() const { return MainFrame(m_pFrame); }

bool CTVDataProvider::OnCommand(std::string_view sCommand, int nParam) {
    (void)nParam;
    CMainFrame* f = Frame();
    // With no capture device neither command is handled, and false tells the caller so. Once a
    // select command is taken the answer is true, even if the user picks nothing.
    if (!f || f->m_capDevices.GetCount() == 0) return false;
    if (sCommand == "_tv_sel_device_") return SelectDevice(*f);
    if (sCommand == "_tv_sel_lineup_") return SelectLineup(*f);
    return false;
}

bool CTVDataProvider::SelectDevice(CMainFrame& f) {
    CTVView& tv = f.TVView();
    // A negative index means the TV view has no device of its own, and the frame's remembered one
    // is used for the preselection.
    const int current = tv.m_nCapIndex >= 0 ? tv.m_nCapIndex : f.m_nViewCapIndex;
    std::vector<std::pair<int, std::string>> items;
    int pre = -1;
    for (int i = 0; i < f.m_capDevices.GetCount(); ++i) {
        const CCaptureDevice* d = f.m_capDevices.GetAt(i);
        if (!d || !d->m_bInUse) continue;
        // The preselection is a position in the menu while the entry's id is the device index plus
        // one. With devices 0 and 2 in use and 1 not, device 2 has position 1 and id 3, and
        // choosing it selects index 2.
        if (i == current) pre = static_cast<int>(items.size());
        items.emplace_back(i + 1, DeviceName(*d));
    }
    const int chosen = f.RunChoiceMenu("@Select TV Device", items, pre);
    RedrawMainMenu(f);
    // A result below 1 names no entry. Choosing the current device also stops here, so the picture
    // is not restarted for nothing.
    if (chosen < 1 || chosen - 1 == current) return true;
    BusyWhileTV busy(f, HasControl(f));
    tv.SelectDevice(chosen - 1);
    return true;
}

bool CTVDataProvider::SelectLineup(CMainFrame& f) {
    CTVView& tv = f.TVView();
    std::vector<std::pair<int, std::string>> items;
    int pre = -1;
    for (size_t i = 0; i < f.m_arLineups.size(); ++i) {
        if (f.m_arLineups[i].m_sName == f.m_sCurLineup) pre = static_cast<int>(i);
        items.emplace_back(static_cast<int>(i) + 1, f.m_arLineups[i].m_sName);
    }
    const int chosen = f.RunChoiceMenu("@Select Lineup", items, pre);
    RedrawMainMenu(f);
    if (chosen < 1 || chosen > static_cast<int>(f.m_arLineups.size())) return true;
    const CLineupData& entry = f.m_arLineups[static_cast<size_t>(chosen - 1)];
    // The menu's preselection compares names exactly, but this test ignores case: a line-up that
    // differs only in case counts as the current one.
    if (plat::iequals(entry.m_sName, f.m_sCurLineup)) return true;

    const bool control = HasControl(f);
    BusyWhileTV busy(f, control);
    plat::WaitCursor wait;
    // FindLineup's result is used directly as an index. The range check above has already shown
    // that the array is not empty.
    CLineupData& lineup = f.m_arLineups[static_cast<size_t>(f.FindLineup(entry.m_sName))];
    // The frame only points at the channel list and does not own it. A line-up without channels of
    // its own borrows the guide's, so the pointer is never null after this.
    f.m_pCurChannels = lineup.m_pChannels->empty() ? &f.m_arGuideChannels : lineup.m_pChannels.get();
    f.m_sCurLineup = lineup.m_sName;
    CTunerSettings* settings = tv.m_pSettings;
    if (entry.m_nKind == 2 && settings) {
        if (const CTuneProfile* p = settings->m_arTuneProfiles.FindProfile(entry.m_sName)) {
            // The name is copied first, so the two calls and the assignment below do not depend on
            // the profile entry staying unchanged while another profile is selected.
            const std::string name = p->m_sName;
            settings->SelectProfile(name);
            settings->WriteString(CTunerSettings::kSection, "CurrentTuneProfile", name);
            f.m_sCurLineup = name;
        }
    }
    // Written after the profile step, which may have replaced the line-up's name with the
    // profile's own spelling.
    plat::appProfile().writeString("Settings", "CurLineup", f.m_sCurLineup);

    // Without a control the new line-up is only remembered. With one, the control starts again and
    // is tuned to the profile's default channel.
    if (control) {
        tv.InitControl(settings && settings->m_bUseSBE);
        const CChannelTransArray& channels = *f.m_pCurChannels;
        const CTuneProfile* profile = settings ? settings->GetCurProfile() : nullptr;
        if (!channels.empty() && profile) {
            const int number = profile->m_nDefaultChannel;
            const CChannelTrans* match = nullptr;
            // Only the line-up's own channels are searched, not the borrowed guide list. For a
            // line-up without channels the loop finds nothing, and the channel is built from the
            // profile below.
            for (const auto& c : *lineup.m_pChannels)
                if (c && c->m_Channel.m_nNumber == number) {
                    match = c.get();
                    break;
                }
            if (match) {
                // The channel carries the line-up's name as its profile for this call only.
                CChannelData ch = match->m_Channel;
                ch.m_sProfile = lineup.m_sName;
                tv.SetChannel(ch);
            } else {
                CChannelData ch;
                // No channel has the default number, so one is put together from the profile: its
                // number, id and input, on the device the view uses now.
                ch.m_nNumber = number;
                ch.m_sId = profile->m_sDefaultChannelID;
                ch.m_nInputType = profile->m_nTunerConnection;
                ch.m_nInputNumber = profile->m_nTunerConnectInput;
                ch.m_nVideoCap = tv.m_nCapIndex;
                ch.m_sProfile = profile->m_sName;
                tv.SetChannel(ch);
            }
        }
        auto selected = std::make_unique<CChanProgData>();
        // Taken after the tuning above, as a copy, so the selected record does not change along
        // with the view's current programme.
        selected->Assign(tv.m_curProg);
        f.m_pSelectedRecord = std::move(selected);
    }
    return true;
}

std::string CTVDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc != "_tv_tms_type_") return {};
    CMainFrame* f = Frame();
    if (!f || !f->m_pTVView) return "_tv_tms_na_";
    CTVView& tv = *f->m_pTVView;
    if (tv.m_bHasTVControl) {
        // With a control the running state decides: -1 is not available, 0 is off and other values
        // are on. Without one, the stored setting is shown instead.
        if (tv.m_nTimeshiftState == -1) return "_tv_tms_na_";
        return tv.m_nTimeshiftState != 0 ? "_tv_tms_yes_" : "_tv_tms_no_";
    }
    if (!tv.m_pSettings) return "_tv_tms_na_";
    return tv.m_pSettings->m_bUseSBE ? "_tv_tms_yes_" : "_tv_tms_no_";
}

void CTVDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc != "_tv_tms_type_") return;
    CMainFrame* f = Frame();
    if (!f || !f->m_pTVView) return;
    CTVView& tv = *f->m_pTVView;
    // Any id other than the "no" entry switches timeshifting on, whatever its text.
    const bool on = !plat::iequals(sID, "_tv_tms_no_");
    if (tv.m_bHasTVControl) {
        // A running control that cannot timeshift keeps its setting untouched. Otherwise the
        // setting is saved first and live TV restarted after it; without a control, saving is all
        // there is to do.
        if (!tv.CanTimeshift() || !tv.m_pSettings) return;
        tv.m_pSettings->m_bUseSBE = on;
        tv.m_pSettings->Save();
        f->RestartLiveTV();
    } else if (tv.m_pSettings) {
        tv.m_pSettings->m_bUseSBE = on;
        tv.m_pSettings->Save();
    }
}

std::string CTVDataProvider::FormatText(std::string_view sText, CFeedInfo* pContext) {
    (void)pContext;
    std::string out(sText);
    CMainFrame* f = Frame();
    if (!f) return out;
    try {
        if (out.find("[%_tv_device_%]") != std::string::npos) {
            std::string name;
            if (f->m_pTVView) {
                const int i = f->m_pTVView->m_nCapIndex >= 0 ? f->m_pTVView->m_nCapIndex : f->m_nViewCapIndex;
                // A null device leaves the name empty, so the variable disappears from the text
                // instead of being shown raw.
                if (const CCaptureDevice* d = f->m_capDevices.GetAt(i)) name = DeviceName(*d);
            }
            out = plat::replaceAll(out, "[%_tv_device_%]", name);
        }
        out = plat::replaceAll(out, "[%_tv_lineup_%]", f->m_sCurLineup);
        if (out.find("[%_tv_res_%]") != std::string::npos) {
            CTVView* tv = f->m_pTVView.get();
            if (tv && tv->m_bHasTVControl && tv->m_pSettings) {
                // A control that offers no capture sizes leaves the variable as it stands.
                if (tv->ResolutionsCount() != 0) {
                    const CTunerSettings& s = *tv->m_pSettings;
                    const bool capture = s.m_bForceCapturePin;
                    // The same flag picks the width and the height key, so both numbers belong to
                    // one pin. Unset keys read as 320 and 240, giving "320 x 240".
                    const int w = s.ReadInt(CTunerSettings::kSection, capture ? "CaptureWidth" : "PreviewWidth", 320);
                    const int h = s.ReadInt(CTunerSettings::kSection, capture ? "CaptureHeight" : "PreviewHeight", 240);
                    out = plat::replaceAll(out, "[%_tv_res_%]", plat::strprintf("%d x %d", w, h));
                }
            } else {
                out = plat::replaceAll(out, "[%_tv_res_%]", "");
            }
        }
    } catch (const std::exception&) {
        // What was formatted so far.
    }
    return out;
}

// --- the general settings view's provider -----------------------------------------------------------

CMainFrame* CSetsDataProvider::Frame() const { return MainFrame(m_pFrame); }

bool CSetsDataProvider::OnCommand(std::string_view sCommand, int nParam) {
    (void)nParam;
    CMainFrame* f = Frame();
    if (!f) return false;
    if (sCommand == "_refresh_design_") {
        // The key is F5, posted rather than sent: the command returns before the frame handles it.
        // Without a window nothing is posted, yet the command still counts as handled.
        if (f->exists()) f->post(plat::WM_KEYDOWN, plat::VK_F1 + 4, 0);
        return true;
    }
    if (sCommand == "_check_updates_") {
        f->CheckUpdates();
        return true;
    }
    if (sCommand == "_overscan_menu_") {
        f->AdjustScreen();
        return true;
    }
    if (sCommand == "_select_design_color_") {
        SelectColors(*f);
        return true;
    }
    if (sCommand == "_select_design_") {
        SelectDesign(*f);
        return true;
    }
    return false;
}

void CSetsDataProvider::ReloadMenus(CMainFrame& f) {
    f.LoadCommandsXml();
    // The design's menu is merged into the command menu, so that has to be loaded first and must
    // have lines.
    if (!f.m_CmdMenu.m_lines.empty()) f.MergeDesignMenu();
}

void CSetsDataProvider::SelectColors(CMainFrame& f) {
    std::vector<std::pair<int, std::string>> items;
    int pre = 0;
    for (size_t i = 0; i < f.m_arColorTables.size(); ++i) {
        if (f.m_arColorTables[i].m_sName == f.m_sDesignColor) pre = static_cast<int>(i);
        items.emplace_back(static_cast<int>(i) + 1, f.m_arColorTables[i].m_sName);
    }
    const int chosen = f.RunChoiceMenu("@Select Color", items, pre);
    if (chosen < 1 || chosen > static_cast<int>(f.m_arColorTables.size())) return;
    // A copy, because loading may change the table the entry comes from, and the name is still
    // needed afterwards.
    const _CDesignHeader set = f.m_arColorTables[static_cast<size_t>(chosen - 1)];
    bool ok = false;
    try {
        // The design files are loaded again only if the colour table was read. On failure the old
        // colour name stays, and it is that name which is written to the profile below.
        ok = f.LoadColorTable(set.m_sPath) && f.LoadDesignFiles(f.m_sDesignFile);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) f.m_sDesignColor = set.m_sName;
    else f.PopMessage("Error Loading the Selected Design Colors", 0);
    ReloadMenus(f);
    plat::appProfile().writeString("Settings", "DesignColor", f.m_sDesignColor);
    if (f.FindView("_gensettings_")) f.InitSettingsView();
    else f.InitMainView();
}

void CSetsDataProvider::SelectDesign(CMainFrame& f) {
    std::vector<std::pair<int, std::string>> items;
    std::vector<std::string> values;
    for (const _CDesignHeader& h : f.m_arDesigns) {
        // The values run parallel to the menu entries: a header gives its name, a design record
        // its path. With two headers and one disabled record before an enabled one, the enabled
        // record gets id 3 and is found at values[2].
        values.push_back(h.m_sName);
        items.emplace_back(static_cast<int>(values.size()), h.m_sName);
    }
    for (const auto& r : f.m_designRecs) {
        if (!r || !r->m_bEnabled) continue;
        values.push_back(r->m_sPath);
        items.emplace_back(static_cast<int>(values.size()), r->GetDisplayName());
    }
    int pre = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == f.m_sDesign) {
            pre = static_cast<int>(i);
            break;
        }
    const int chosen = f.RunChoiceMenu("@Select Design", items, pre);
    if (chosen < 1 || chosen > static_cast<int>(values.size())) return;
    const std::string value = values[static_cast<size_t>(chosen - 1)];
    bool ok = false;
    {
        // The inner block ends the wait cursor before an error message can appear.
        plat::WaitCursor wait;
        // The information windows let the old design go: scrollers, feeds, stored views.
        for (auto& d : f.m_arDetails) {
            if (!d) continue;
            d->PauseScrollers();
            // The feed subscription is keyed by the window handle, so it can be removed only while
            // the window exists.
            if (d->exists()) f.RemoveFeedSub(d->handle());
            d->m_pView = nullptr;
        }
        try {
            ok = f.LoadDesign(value, {});
        } catch (const std::exception&) {
            ok = false;
        }
    }
    // On failure the former design stays the current one. The steps after this run either way, so
    // logo, menus and view are set up again after a failed load too.
    if (ok) f.m_sDesign = value;
    else f.PopMessage("Error Loading the Selected Design", 0);
    f.AddMainScreenLogo();
    ReloadMenus(f);
    if (f.m_pMenuWnd) f.m_pMenuWnd->m_pStyle = nullptr;
    plat::appProfile().writeString("Settings", "Design", f.m_sDesign);
    if (f.FindView("_gensettings_")) f.InitSettingsView();
    else f.InitMainView();
}

std::string CSetsDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc != "_tv_tms_type_") return {};
    CMainFrame* f = Frame();
    CTVView* tv = f ? f->m_pTVView.get() : nullptr;
    // Unlike the live view's provider, this one does not fall back on the stored setting: without
    // a control able to timeshift the answer is "not available".
    if (tv && tv->m_bHasTVControl && tv->CanTimeshift() && tv->m_pSettings)
        return tv->m_pSettings->m_bUseSBE ? "_tv_tms_yes_" : "_tv_tms_no_";
    return "_tv_tms_na_";
}

void CSetsDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc != "_tv_tms_type_") return;
    CMainFrame* f = Frame();
    CTVView* tv = f ? f->m_pTVView.get() : nullptr;
    // All conditions are tested before the busy animation starts, so leaving early never leaves it
    // running.
    if (!tv || !tv->m_bHasTVControl || !tv->CanTimeshift() || !tv->m_pSettings) return;
    f->ShowBusyAnimation(false, 0);
    tv->m_pSettings->m_bUseSBE = !plat::iequals(sID, "_tv_tms_no_");
    tv->m_pSettings->Save();
    tv->SelectDevice(-1);
    f->HideBusyAnimation();
}

std::string CSetsDataProvider::FormatText(std::string_view sText, CFeedInfo* pContext) {
    (void)pContext;
    std::string out(sText);
    CMainFrame* f = Frame();
    if (!f) return out;
    if (out.find("[%design_name%]") != std::string::npos) {
        std::string name = f->m_sDesign;
        const std::string upper = plat::toUpper(name);
        // A design chosen from the records is held as its path, one from the headers as its name;
        // the ending tells them apart in any case. For "blue.xml" the compare starts at 8 - 4 = 4,
        // and the size test keeps that subtraction from wrapping on short names.
        if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".XML") == 0)
            if (const CDesignRec* r = f->m_designRecs.FindByPath(f->m_sDesign)) name = r->GetDisplayName();
        out = plat::replaceAll(out, "[%design_name%]", name);
    }
    return plat::replaceAll(out, "[%design_color%]", f->m_sDesignColor);
}

