/*
 * Runs the TV settings page, a popup with one row per setting, each with its own "Apply". CreateEx
 * has BuildRows fill the rows from the TV control, the tuner settings and the frame's devices,
 * leaving out optional ones the control does not support, and only then opens the window. A key or
 * click on a row leads to the page's Apply, which reads the row's current entry, changes the
 * control and stores the choice. Row positions and item data carry the meaning from filling to
 * applying, so both sides must change together. While video is showing, the window itself is
 * transparent and Present hands the page's picture to the video.
 */
#include "shelltv/tvsettings.h"

#include <cstdio>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "shelltv/guiderecs.h"
#include "tv/Lineups.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

using plat::InvokeKind;

template <class T, class... A>
bool Get(plat::Dispatch* ctrl, int32_t id, T& v, A&&... a) {
    // Without a control the value is left untouched, so callers give it a default first and may
    // ignore the result.
    return ctrl && plat::succeeded(plat::invokeHelper(ctrl, id, InvokeKind::PropertyGet, &v, std::forward<A>(a)...));
}

template <class... A>
void Call(plat::Dispatch* ctrl, int32_t id, A&&... a) {
    // The result is dropped, so a failed call goes unnoticed by the caller. Values come back only
    // through pointers among the arguments, as FillResolutions does it.
    if (ctrl) plat::invokeHelper<plat::Variant>(ctrl, id, InvokeKind::Method, nullptr, std::forward<A>(a)...);
}

bool Can(plat::Dispatch* ctrl, int32_t id, int32_t kind) {
    plat::VariantBool v(false);
    // A variant true is -1, not 1, hence the test against zero. A failed query counts as "no".
    return Get(ctrl, id, v, kind) && v.value != 0;
}

// The rows span the page less this on each side.
constexpr int kRowMargin = 10;

// A person works in a property sheet for as long as it takes: the control's call waits.
constexpr int kSheetCallLimitMs = 60 * 60 * 1000;

void LogLine(const CMainFrame* f, const std::string& text) {
    // Without a frame, or while it has no data folder set, the platform's folder is used, so a
    // failure to open the page can still be logged.
    const std::string data = f && !f->m_sDataFolder.empty() ? f->m_sDataFolder : plat::dataFolder();
    plat::LogSink log(plat::joinPath(data, "Logs/NDX.log"));
    log.write("TV settings: " + text + "\r\n");
}

// The aspect stored where the picture values of what plays belong; null when the current
// tune profile has no entry at its current index (nothing is stored then).
int32_t* StoredAspect(CTVView& tv) {
    // The result points into the settings themselves. It holds only as long as the profile's
    // entries stay in place, so read it at once and do not keep it.
    if (!tv.m_pSettings) return nullptr;
    if (tv.IsPlayingRecording()) return &tv.m_pSettings->m_nFileAspectRatio;
    CTuneProfile* p = tv.m_pSettings->GetCurProfile();
    if (!p || p->m_nCurChanSetting < 0 || p->m_nCurChanSetting >= static_cast<int>(p->m_arChanSettings.size()))
        return nullptr;
    return &p->m_arChanSettings[static_cast<size_t>(p->m_nCurChanSetting)].m_nAspectRatio;
}

// The capture size keys of the settings' "TV" section: the capture pin's when the graph
// forces it, else the preview pin's.
const char* WidthKey(const CTunerSettings& s) { return s.m_bForceCapturePin ? "CaptureWidth" : "PreviewWidth"; }
// Must test the same flag as the width key; otherwise the width of one pin would be paired with
// the height of the other.
const char* HeightKey(const CTunerSettings& s) { return s.m_bForceCapturePin ? "CaptureHeight" : "PreviewHeight"; }

const char* CaptionOf(int id) {
    switch (id) {
    case CTVSettings::kDeviceRow: return "@Set Capture Device";
    case CTVSettings::kLineupRow: return "@Set Lineup";
    case CTVSettings::kTimeshiftRow: return "@Use Timeshifting";
    case CTVSettings::kInputRow: return "@Set Input";
    case CTVSettings::kAspectRow: return "@Set Aspect Ratio";
    case CTVSettings::kResolutionRow: return "Set Resolution";
    case CTVSettings::kSheetRow: return "@Run Property Sheet";
    case CTVSettings::kCaptionsRow: return "@Use Closed Captions";
    default: return "";
    }
}

}  // namespace

// --- a row ------------------------------------------------------------------------------------

CZTVList::CZTVList(int id) : m_nId(id) {
    m_nApplyWidth = kApplyWidth;
    // The value box ends a square and the "Apply" button before the row's right edge.
    m_nRightGap = kApplyWidth;
}

void CZTVList::OnKey(unsigned key) {
    if (key == plat::VK_RETURN) {
        // Enter applies only when the last part, the "Apply" button, has the focus. On the other
        // parts it is swallowed and does not reach the base class.
        if (m_nPart == PartCount() - 1 && m_pPage) m_pPage->Apply(*this);
        return;
    }
    CMSList::OnKey(key);
    // The page is painted again along with the row, because over video the rows become visible
    // only through the page's Present.
    if (m_pPage && m_pPage->exists()) m_pPage->invalidate();
}

void CZTVList::OnClick(plat::Point pt) {
    if (!m_pPage) return;
    // The button's rectangle counts only while the row has an apply width. It is tested before the
    // arrows, so one click never both applies and steps.
    if (m_nApplyWidth > 0 && m_rcApply.contains(pt)) {
        m_pPage->Apply(*this);
        return;
    }
    // The arrow's step is made here: the part with the focus need not be the spin square.
    for (size_t a = 0; a < 2; ++a)
        if (!m_rcArrows[a].isEmpty() && m_rcArrows[a].contains(pt) && Spin(1, a == 0)) {
            // The row draws itself first, then the page is invalidated so that its next picture
            // for the video includes the new value.
            Redraw();
            if (m_pPage->exists()) m_pPage->invalidate();
            return;
        }
}

// --- the page ---------------------------------------------------------------------------------

CTVSettings::CTVSettings(CMainFrame* frame) : m_pFrame(frame) {
    // The rows are members of the page and report back through this pointer; without it a row
    // ignores clicks and Enter applies nothing.
    for (CZTVList* r : {&m_device, &m_lineup, &m_resolution, &m_captions, &m_timeshift, &m_input, &m_aspect, &m_sheet})
        r->m_pPage = this;
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        CMainFrame* f = Frame();
        // No picture goes into the video any more, also from a paint served meanwhile.
        m_bClosing = true;
        if (InVideo()) f->m_pTVView->ClearOsd(kOsdName);
        // The focus goes to the video window if there is one, else to the window remembered in
        // m_hFocusBack, provided its handle still leads to a window.
        if (f && f->m_pTVView && f->m_pTVView->HasWindow()) {
            if (plat::Window* w = f->m_pTVView->GetWindow()) w->setFocus();
        } else if (m_hFocusBack != plat::kNoWindow) {
            if (plat::Window* w = plat::Window::fromHandle(m_hFocusBack)) w->setFocus();
        }
        return 0;
    });
}

CTVSettings::~CTVSettings() {
    // The rows go before the popup's own teardown.
    m_arControls.clear();
    for (CZTVList* r : {&m_device, &m_lineup, &m_resolution, &m_captions, &m_timeshift, &m_input, &m_aspect, &m_sheet})
        if (r->exists()) r->destroy();
    // The WM_DESTROY handler is bound to this object; clearing the map keeps the destroy below
    // from running it during destruction.
    clearMessageMap();
    if (exists()) destroy();
}

CMainFrame* CTVSettings::Frame() const {
    if (m_pFrame) return m_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

CTVView* CTVSettings::View() const {
    // The view given to CreateEx comes before the frame's. BuildRows and Apply both ask here, so
    // they work on the same one.
    if (m_pTVView) return m_pTVView;
    CMainFrame* f = Frame();
    return f ? f->m_pTVView.get() : nullptr;
}

CZTVList* CTVSettings::Row(int id) {
    // Searches only the rows now shown: a setting left out by BuildRows gives null even though its
    // row object exists.
    for (CZTVList* r : m_arShown)
        if (r->m_nId == id) return r;
    return nullptr;
}

bool CTVSettings::InVideo() const {
    CMainFrame* f = Frame();
    // Asked anew each time, since video can start or stop while the page is open. True implies a
    // frame with a TV view, which is why the closing handler and Present use both without a
    // further test.
    return f && f->m_pTVView && f->m_pTVView->ShowsVideo();
}

bool CTVSettings::BuildRows() {
    // Emptied before the checks, so a failed build leaves no rows from an earlier opening.
    m_arShown.clear();
    CTVView* tv = View();
    if (!tv || !tv->m_pTVCtrl || !tv->m_pSettings) {
        LogLine(Frame(), !tv ? "no TV view to set" : !tv->m_pTVCtrl ? "the TV view holds no control; no page opens"
                                                                      : "the TV view has no tuner settings; no page opens");
        return false;
    }
    plat::Dispatch* ctl = tv->m_pTVCtrl.get();
    CTunerSettings& s = *tv->m_pSettings;
    // Row 0 is "yes" and row 1 "no"; the captions and timeshift branches of Apply rely on this
    // order.
    auto yesNo = [](CZTVList& r, bool yes) {
        r.AddString("@Yes");
        r.AddString("@No");
        r.m_nCurRow = yes ? 0 : 1;
    };
    auto add = [this](CZTVList& r) {
        // The row objects are reused when the page opens again, so old entries are removed here.
        // Filling therefore has to follow add, and the order of the add calls is the order on the
        // page.
        r.ResetContent();
        r.m_nPart = 0;
        r.SetCaption(CaptionOf(r.m_nId));
        m_arShown.push_back(&r);
    };

    add(m_device);
    FillDevices(*tv);
    add(m_lineup);
    FillLineups(*tv);
    if (tv->CanTimeshift()) {
        add(m_timeshift);
        yesNo(m_timeshift, s.m_bUseSBE);
    }
    if (tv->ResolutionsCount() > 0) {
        add(m_resolution);
        FillResolutions(*tv);
    }
    // Starts as false, so a control that fails to answer gets no captions row.
    plat::VariantBool canCC(false);
    if (Get(ctl, ztvctrl_id::kCanCC, canCC) && canCC.value != 0) {
        add(m_captions);
        plat::VariantBool on(false);
        Get(ctl, ztvctrl_id::kIsCCOn, on);
        yesNo(m_captions, on.value != 0);
    }
    add(m_input);
    for (const char* t : {"@Tuner", "@Composite", "@SVideo"}) m_input.AddString(t);
    int32_t input = 0;
    Get(ctl, ztvctrl_id::kInputType, input);
    // The control counts inputs from one and the rows from zero: input 2 shows row 1,
    // "@Composite". A failed query leaves 0, which is out of range and shows the tuner.
    m_input.m_nCurRow = input >= citTuner && input <= citSVideo ? input - 1 : 0;
    add(m_aspect);
    FillAspect(*tv);
    add(m_sheet);
    FillSheets(*tv);
    return true;
}

void CTVSettings::FillDevices(CTVView& tv) {
    CMainFrame* f = Frame();
    if (!f) return;
    m_device.m_nCurRow = 0;
    for (int i = 0; i < f->m_capDevices.GetCount(); ++i) {
        const CCaptureDevice* d = f->m_capDevices.GetAt(i);
        if (!d || !d->m_bInUse) continue;
        const int row = m_device.AddString(CaptureDeviceName(*f, i));
        // Devices not in use are skipped, so a row's place is not the device index; the index
        // travels as item data. With device 1 unused, device 2 sits in row 1 with data 2, and
        // ApplyDevice reads that 2.
        m_device.SetItemData(row, i);
        if (i == tv.m_nCapIndex) m_device.m_nCurRow = row;
    }
}

void CTVSettings::FillLineups(CTVView& tv) {
    const CTunerSettings& s = *tv.m_pSettings;
    const CTuneProfile* cur = s.GetCurProfile();
    m_lineup.m_nCurRow = 0;
    // Every profile gets a row and none is skipped, because ApplyLineup uses the row's place as
    // the index into this same array.
    for (const CTuneProfile& p : s.m_arTuneProfiles) {
        const int row = m_lineup.AddString(p.m_sName);
        // Compares addresses, not names, so it relies on GetCurProfile returning an element of
        // this array.
        if (&p == cur) m_lineup.m_nCurRow = row;
    }
}

void CTVSettings::FillResolutions(CTVView& tv) {
    const CTunerSettings& s = *tv.m_pSettings;
    const int w = s.ReadInt(CTunerSettings::kSection, WidthKey(s), 320);
    const int h = s.ReadInt(CTunerSettings::kSection, HeightKey(s), 240);
    const int count = tv.ResolutionsCount();
    m_resolution.m_nCurRow = 0;
    for (int i = 0; i < count; ++i) {
        // Set to zero first, so an entry the control does not fill in shows as "0 x 0" rather than
        // as random numbers.
        int32_t x = 0, y = 0;
        Call(tv.m_pTVCtrl.get(), ztvctrl_id::kGetResolution, int32_t(i), &x, &y);
        // ApplyResolution parses this text back with the same pattern, so the two formats must
        // stay alike.
        const int row = m_resolution.AddString(plat::strprintf("%d x %d", x, y));
        if (x == w && y == h) m_resolution.m_nCurRow = row;
    }
}

void CTVSettings::FillAspect(CTVView& tv) {
    for (const char* t : {"@Original", "@Stretch", "@Force 4x3", "@Force 9x16", "@Auto"}) m_aspect.AddString(t);
    // A profile without an entry at its current index shows the original aspect.
    const int32_t* stored = StoredAspect(tv);
    // The stored value is one less than the row: a stored 0 selects row 1, "@Stretch". Values
    // outside the list fall back to the original aspect.
    const int row = stored ? *stored + 1 : carOriginal;
    m_aspect.m_nCurRow = row >= carOriginal && row <= carAuto ? row : carOriginal;
}

void CTVSettings::FillSheets(CTVView& tv) {
    plat::Dispatch* ctl = tv.m_pTVCtrl.get();
    auto filter = [&](const char* text, int kind) {
        // Only sheets the control says it can show get an entry, with the filter kind as item
        // data; ApplySheet passes that number on.
        if (Can(ctl, ztvctrl_id::kCanShowFilterPropertySheet, kind)) m_sheet.SetItemData(m_sheet.AddString(text), kind);
    };
    filter("@Capture", cftVideoCapture);
    filter("@Audio Capture", cftAudioCapture);
    if (Can(ctl, ztvctrl_id::kCanShowFilterPropertySheet, cftVideoCrossbar)) {
        // The two crossbars are named apart only when both have a sheet. With the video one alone,
        // the entry is simply "@Crossbar".
        if (Can(ctl, ztvctrl_id::kCanShowFilterPropertySheet, cftAudioCrossbar)) {
            m_sheet.SetItemData(m_sheet.AddString("@Video Crossbar"), cftVideoCrossbar);
            m_sheet.SetItemData(m_sheet.AddString("@Audio Crossbar"), cftAudioCrossbar);
        } else {
            m_sheet.SetItemData(m_sheet.AddString("@Crossbar"), cftVideoCrossbar);
        }
    }
    filter("@Video Out", cftVideoOutFilter);
    filter("@Audio Out", cftAudioOutFilter);
    filter("@Video Decoder", cftVideoDecoder);
    filter("@Audio Decoder", cftAudioDecoder);
    filter("@ffdShow", cftffdShow);
    filter("@TV Tuner", cftTVTuner);
    filter("@TV Audio", cftTVAudio);
    // Pin kinds are shifted by kPinSheet so that filters and pins can share one list; ApplySheet
    // compares with that value and subtracts it again.
    for (auto [text, pin] : {std::pair{"@Capture Pin", cptCapturePin}, std::pair{"@Preview Pin", cptPreviewPin}})
        if (Can(ctl, ztvctrl_id::kCanShowPinPropertySheet, pin)) m_sheet.SetItemData(m_sheet.AddString(text), kPinSheet + pin);
    // With no sheet on offer the row has no current entry, and the -1 makes ApplySheet return at
    // once.
    m_sheet.m_nCurRow = m_sheet.GetCount() > 0 ? 0 : -1;
}

// --- Apply ------------------------------------------------------------------------------------

void CTVSettings::Apply(CZTVList& row) {
    CTVView* tv = View();
    if (!tv || !tv->m_pSettings) return;
    // May be null once the control has gone; the helpers accept that and do nothing.
    plat::Dispatch* ctl = tv->m_pTVCtrl.get();
    const int cur = row.m_nCurRow;
    switch (row.m_nId) {
    case kDeviceRow: ApplyDevice(*tv); break;
    case kLineupRow: ApplyLineup(*tv); break;
    case kTimeshiftRow: ApplyTimeshift(*tv); break;
    case kResolutionRow: ApplyResolution(*tv); break;
    case kCaptionsRow: {
        plat::VariantBool on(false);
        Get(ctl, ztvctrl_id::kIsCCOn, on);
        Call(ctl, ztvctrl_id::kSetCC, plat::VariantBool(cur == 0));
        break;
    }
    case kInputRow: {
        int32_t input = 0;
        Get(ctl, ztvctrl_id::kInputType, input);
        // Only a real change is sent. With the tuner, input 1, row 0 sends nothing and row 2 sends
        // 3. After a failed query input is 0, no row matches it, and the choice is sent.
        if (cur >= 0 && input - 1 != cur) Call(ctl, ztvctrl_id::kSetInputType, int32_t(cur + 1));
        break;
    }
    case kAspectRow:
        // Stored where the picture values of what plays belong (nothing for a profile without
        // an entry at its current index), then the control.
        if (cur >= carOriginal && cur <= carAuto) tv->SetAspect(cur);
        break;
    case kSheetRow: ApplySheet(*tv); break;
    default: break;
    }
}

void CTVSettings::ApplyDevice(CTVView& tv) {
    if (m_device.m_nCurRow < 0) return;
    const int index = m_device.GetItemData(m_device.m_nCurRow);
    // Applying the device already in use changes nothing and leaves the page open.
    if (index == tv.m_nCapIndex) return;
    if (exists()) show(plat::SW_HIDE);
    tv.SelectDevice(index);
    // Closed once the key or click that applied the row is over.
    OnCancel();
}

void CTVSettings::ApplyLineup(CTVView& tv) {
    CMainFrame* f = Frame();
    CTunerSettings* s = tv.m_pSettings;
    // The rows show the translated names: the profile is the one at the row's place.
    const int at = m_lineup.m_nCurRow;
    // The row's place must still be a valid index, as the profiles may have changed since the rows
    // were filled.
    if (!f || !s || at < 0 || at >= static_cast<int>(s->m_arTuneProfiles.size())) return;
    // A copy, because the name is used long after SelectProfile has run on the settings that hold
    // it.
    const std::string profile = s->m_arTuneProfiles[static_cast<size_t>(at)].m_sName;
    const CTuneProfile* cur = s->GetCurProfile();
    // The profile in use is not applied again, which spares a restart of the control.
    if (cur && plat::iequals(cur->m_sName, profile)) return;

    // The profile current, the frame's line-up of that name (the first when none has it)
    // with its channels (the guide's when it has none).
    s->SelectProfile(profile);
    // FindLineup's result serves directly as an index, so it is asked only when there is a line-up
    // to find.
    if (!f->m_arLineups.empty()) {
        CLineupData& lineup = f->m_arLineups[static_cast<size_t>(f->FindLineup(profile))];
        f->m_pCurChannels = lineup.m_pChannels->empty() ? &f->m_arGuideChannels : lineup.m_pChannels.get();
        f->m_sCurLineup = lineup.m_sName;
    } else {
        f->m_pCurChannels = &f->m_arGuideChannels;
    }
    s->m_sCurrentTuneProfile = profile;
    s->WriteString(CTunerSettings::kSection, "CurrentTuneProfile", profile);
    // Replaces the name taken from the line-up above: the frame and the stored value both end up
    // with the profile's name, even when the first line-up stood in for it.
    f->m_sCurLineup = profile;
    plat::appProfile().writeString("Settings", "CurLineup", profile);

    // The control starts again with the profile, tuned to the profile's start channel: the
    // line-up's channel of that number, else that number on the profile's input.
    if (!tv.m_pTVCtrl) return;
    tv.InitControl(s->m_bUseSBE);
    const CTuneProfile* p = s->GetCurProfile();
    const CChannelTransArray& channels = *f->m_pCurChannels;
    if (channels.empty() || !p) return;
    const int number = p->m_nDefaultChannel;
    for (const auto& c : channels)
        if (c && c->m_Channel.m_nNumber == number) {
            // The channel from the shared list is itself passed on, so its own profile name is
            // kept aside and put back after the call.
            const std::string kept = c->m_Channel.m_sProfile;
            c->m_Channel.m_sProfile = profile;
            tv.SetChannel(c->m_Channel);
            c->m_Channel.m_sProfile = kept;
            return;
        }
    CChannelData ch;
    ch.m_nNumber = number;
    ch.m_nInputType = p->m_nTunerConnection;
    ch.m_nInputNumber = p->m_nTunerConnectInput;
    ch.m_nVideoCap = tv.m_nCapIndex;
    tv.SetChannel(ch);
}

void CTVSettings::ApplyTimeshift(CTVView& tv) {
    CTunerSettings& s = *tv.m_pSettings;
    const bool yes = m_timeshift.m_nCurRow == 0;
    if (m_timeshift.m_nCurRow < 0 || yes == s.m_bUseSBE) return;
    // The choice differs from the flag here, so flipping the flag stores the choice.
    s.m_bUseSBE = !s.m_bUseSBE;
    s.Save();
    tv.SelectDevice(-1);
    // The page may have been closed or covered while the device was selected again: it is raised
    // only if it still exists, and the focus returns to this row.
    if (exists()) {
        setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
        if (const int at = IndexOf(&m_timeshift); at >= 0) FocusIndex(at);
    }
}

void CTVSettings::ApplyResolution(CTVView& tv) {
    if (m_resolution.m_nCurRow < 0) return;
    int w = 0, h = 0;
    // "720 x 480" gives 720 and 480. Text that does not yield two numbers stops here, before the
    // control or the settings are touched.
    if (std::sscanf(m_resolution.GetText(m_resolution.m_nCurRow).c_str(), "%d x %d", &w, &h) != 2) return;
    Call(tv.m_pTVCtrl.get(), ztvctrl_id::kSetResolution, int32_t(w), int32_t(h));
    CTunerSettings& s = *tv.m_pSettings;
    // Written under the keys FillResolutions reads, so the size is preselected when the page is
    // next built.
    s.WriteInt(CTunerSettings::kSection, WidthKey(s), w);
    s.WriteInt(CTunerSettings::kSection, HeightKey(s), h);
}

void CTVSettings::ApplySheet(CTVView& tv) {
    if (m_sheet.m_nCurRow < 0 || m_sheet.m_nCurRow >= m_sheet.GetCount()) return;
    const int data = m_sheet.GetItemData(m_sheet.m_nCurRow);
    // Showing the cursor raises a count, and the pointer is visible only from 0 upwards. From -3
    // the loop makes three calls.
    while (plat::showCursor(true) < 0) {
    }
    {
        // Allows 3,600,000 ms, one hour. The limit lasts only for this block, so later calls to
        // the control have their usual one again.
        plat::CallTimeoutScope limit(kSheetCallLimitMs);
        const int32_t owner = int32_t(exists() ? handle() : plat::kNoWindow);
        if (data < kPinSheet) {
            Call(tv.m_pTVCtrl.get(), ztvctrl_id::kShowFilterPropertySheet, owner, int32_t(data));
            // The call returns when the sheet is done, so the picture values are saved after the
            // user's changes, and only for the video capture filter.
            if (data == cftVideoCapture) tv.SaveProcAmp();
        } else {
            Call(tv.m_pTVCtrl.get(), ztvctrl_id::kShowPinPropertySheet, owner, int32_t(data - kPinSheet));
            // After a pin sheet the current device is selected again; filter sheets do not do
            // this.
            tv.SelectDevice(tv.m_nCapIndex);
        }
    }
    const CKetTVPVRApp* app = GetApp();
    // The pointer stays visible only if the application follows the cursor; without an application
    // object it is hidden.
    plat::showCursor(app && app->m_bFollowCursor);
}

// --- the window -------------------------------------------------------------------------------

bool CTVSettings::CreateEx(CTVView* view) {
    // Stored before BuildRows, which reaches the view through View().
    m_pTVView = view;
    CMainFrame* f = Frame();
    // The rows are built before the window, so without a control or settings no empty popup
    // appears.
    if (!f || !f->exists() || !BuildRows()) return false;
    // The closing handler leaves this set; without the reset, a page opened a second time would
    // never be painted.
    m_bClosing = false;
    if (!CreatePopup(*f, "NuvadexTVSettings")) return false;
    for (CZTVList* r : m_arShown) AddRow(*r, r->m_nId, CaptionOf(r->m_nId), kRowMargin);
    // Comes after the last AddRow, since the layout has to know all the rows.
    FinishLayout(*f, {"Close"});
    if (InVideo()) {
        // The window keeps the keys but shows nothing: the page is seen inside the video.
        setExStyle(exStyle() | plat::WS_EX_LAYERED);
        // Alpha 0 makes the window fully transparent. It is set before the window is shown, so the
        // page does not flash up outside the video.
        setLayeredAttributes(0, 0, plat::LWA_ALPHA);
    }
    ShowOnTop();
    FocusIndex(0);
    return true;
}

void CTVSettings::OnEnter() {
    // Enter on a row is handled by the row itself; here it only closes the page, and only from the
    // button row.
    if (ButtonRowFocused()) OnCancel();
}

void CTVSettings::Present(const plat::Image& picture) {
    CMainFrame* f = Frame();
    if (m_bClosing) return;
    // The window gets its picture also over the video: where windows cannot be see-through
    // it then shows what the video shows under it.
    CMSPopup::Present(picture);
    if (!InVideo()) return;
    // The rows are windows of their own: they join the picture the video shows.
    plat::Image whole = picture;
    {
        plat::Canvas dc(whole);
        for (CMSList* r : m_arControls) {
            if (!r || !r->exists()) continue;
            const plat::Rect at = r->rectInParent();
            // Each row draws from its own origin into an image of its own size, which is then
            // placed at the row's position in the page.
            plat::Image row(at.width(), at.height());
            {
                plat::Canvas rc(row);
                r->Draw(rc);
            }
            dc.blit(at.left, at.top, at.width(), at.height(), row, 0, 0);
        }
    }
    f->m_pTVView->RenderOsdWindow(kOsdName, this, whole);
}

plat::LResult CTVSettings::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    if (msg == plat::WM_MOUSEMOVE)
        if (CMainFrame* f = Frame()) f->OnUserActivity();
    return CMSPopup::windowProc(msg, wParam, lParam);
}
