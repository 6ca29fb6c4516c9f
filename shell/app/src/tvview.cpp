// The live TV view's life with its tuner: the settings loaded, the TV control borrowed from
// the recording service, initialised and started on the start channel, given back when the
// view closes or moves to another device; channel changes and the control's notifications.
#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "app/tvcon.h"
#include "app/tvdetails.h"
#include "link/link.h"
#include "media/seldata.h"
#include "plat/power/keepawake.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/com/binding.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "providers/dispatch.h"
#include "skin/chanlist.h"
#include "skin/transbar.h"
#include "tv/ChannelModel.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

namespace {

using plat::InvokeKind;

// Reads an integer property of the TV control. A missing control and a failed call both give def,
// so with the default a 0 can mean no answer as well as a real 0.
int32_t CtlInt(const plat::DispatchRef& ctrl, int32_t id, int32_t def = 0) {
    int32_t v = def;
    if (!ctrl || plat::failed(plat::invokeHelper(ctrl.get(), id, InvokeKind::PropertyGet, &v))) return def;
    return v;
}

std::string CtlText(const plat::DispatchRef& ctrl, int32_t id) {
    std::string v;
    if (!ctrl || plat::failed(plat::invokeHelper(ctrl.get(), id, InvokeKind::PropertyGet, &v))) return {};
    return v;
}

// A window over the video hidden and destroyed when it is open.
void CloseWindow(plat::Window* w) {
    if (!w || !w->exists()) return;
    w->show(plat::SW_HIDE);
    w->destroy();
}

// A channel record's `tvindo` document, served to the control for the length of a call.
struct ChannelDoc {
    explicit ChannelDoc(const CChannelData& channel) {
        channel.WriteXml(doc);
        // The server holds a pointer to doc, so a ChannelDoc has to stay in place and alive until
        // the control's call has returned.
        server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    }
    plat::xml::Document doc;
    plat::DispatchRef server;
};

// A control just opened for another device has not run its second stage (the control
// ignores channel changes before it): the channel it was opened for starts that stage, as
// the start channel does when the view opens.
void TuneOnNewDevice(const plat::DispatchRef& ctrl, const ChannelDoc& doc) {
    Ctl(ctrl, ztvctrl_id::kInitStage2, plat::VariantBool(false), doc.server.get());
}

}  // namespace

CTVView::CTVView() = default;
CTVView::~CTVView() = default;

// --- settings --------------------------------------------------------------------------

bool CTVView::LoadSettings(int capIndex) {
    m_nCapIndex = capIndex;
    const std::string data = m_pFrame && !m_pFrame->m_sDataFolder.empty() ? m_pFrame->m_sDataFolder : plat::dataFolder();
    std::string folder = plat::joinPath(data, "TV");
    plat::makeFolders(folder);
    folder = plat::joinPath(folder, "Tuners");
    plat::makeFolders(folder);
    std::string device;
    if (m_pFrame) {
        if (const CCaptureDevice* d = m_pFrame->m_capDevices.GetAt(capIndex)) device = d->m_sDeviceName;
        m_pFrame->m_sCurDevice = device;
    }
    folder = plat::joinPath(folder, MakeSafeFileNameCopy(device));
    plat::makeFolders(folder);
    m_sSettingsPath = plat::joinPath(folder, "Settings.xml");
    // With a frame the view borrows the frame's record, so both see the same settings; without one
    // it owns its own. A record already in place is loaded into as it stands, which is why the
    // code that changes device calls FreshSettings first.
    if (!m_pSettings) {
        if (m_pFrame) {
            if (!m_pFrame->m_pTunerSettings) m_pFrame->m_pTunerSettings = std::make_unique<CTunerSettings>();
            m_pSettings = m_pFrame->m_pTunerSettings.get();
        } else {
            m_pOwnSettings = std::make_unique<CTunerSettings>();
            m_pSettings = m_pOwnSettings.get();
        }
    }
    return plat::fileExists(m_sSettingsPath) && m_pSettings->Load(m_sSettingsPath);
}

namespace {

// A fresh, empty settings record in place of the view's (the frame's, when it lends one).
void FreshSettings(CTVView& tv) {
    // The old record is destroyed here and unsaved values in it are lost. Pointers to it or to a
    // CTuneProfile inside it are dead afterwards, so GetCurProfile has to be asked again.
    if (tv.m_pFrame && (!tv.m_pSettings || tv.m_pSettings == tv.m_pFrame->m_pTunerSettings.get())) {
        tv.m_pFrame->m_pTunerSettings = std::make_unique<CTunerSettings>();
        tv.m_pSettings = tv.m_pFrame->m_pTunerSettings.get();
    } else {
        tv.m_pOwnSettings = std::make_unique<CTunerSettings>();
        tv.m_pSettings = tv.m_pOwnSettings.get();
    }
}

}  // namespace

// --- opening and starting ---------------------------------------------------------------

bool CTVView::OpenTV(int capIndex, int channel, const char* channelId) {
    m_arCalls.push_back(plat::strprintf("OpenTV %d %d", capIndex, channel));
    m_bStarted = false;
    if (m_nOpenAnswer >= 0) {  // a frame test's scripted answer, without the service
        m_nCapIndex = capIndex;
        m_bHasTVControl = m_nOpenAnswer == 1;
        return m_bHasTVControl;
    }
    // 1.-2.
    m_nTimeshiftState = -1;
    m_nCapIndex = capIndex;
    m_bHasTVControl = false;
    auto popup = [this](const std::string& text) {
        if (m_pFrame) m_pFrame->PopMessage(text, 0);
    };
    if (!LoadSettings(capIndex)) {
        popup("@!This Device was not configured.!\r\n@!TV is not available.!");
        FreshSettings(*this);
        return false;
    }
    CTunerSettings& s = *m_pSettings;
    // 3.
    m_nOsdTrans = (s.m_bVMRRenderlessMode || s.m_bUseEVP) ? std::clamp(s.m_nInfoTrans, 0, 100) : 0;
    // 4.
    if (CTuneProfile* p = s.GetCurProfile()) {
        if (channel != -1) p->m_nDefaultChannel = channel;
        if (channelId) p->m_sDefaultChannelID = channelId;
    }
    // 6.-7.
    CRecDispatch rec(m_recorder);
    // A failed call to the service is answered by connecting again and taking the frame's new
    // reference. Later calls build their own CRecDispatch from m_recorder and so use the new
    // connection. Without a frame nothing is reconnected.
    auto reconnect = [this] {
        if (m_pFrame) {
            m_pFrame->ConnectRecorder();
            m_recorder = m_pFrame->m_recorder;
        }
    };
    if (!rec.SetTVParent(capIndex, int32_t(m_hWnd))) reconnect();
    auto getTV = [&]() -> plat::DispatchRef {
        plat::DispatchRef tv;
        if (!CRecDispatch(m_recorder).GetTV(capIndex, &tv)) reconnect();
        return tv;
    };
    auto noControl = [&] {
        FreshSettings(*this);
        popup("@Cannot Open the TV");
        return false;
    };
    m_pTVCtrl = getTV();
    if (!m_pTVCtrl) return noControl();
    // 8.
    const bool trace = GetApp() && GetApp()->m_bTraceTV;
    if (trace) Ctl(m_pTVCtrl, ztvctrl_id::kEnableTrace, plat::VariantBool(true));
    // 9.-11.
    if (!s.m_bUseVMR && !s.m_bUseEVP) m_nOsdTrans = 0;
    const CTuneProfile* profile = s.GetCurProfile();
    const int connectInput = profile ? profile->m_nTunerConnectInput : 0;
    const CCaptureDevice* device = m_pFrame ? m_pFrame->m_capDevices.GetAt(capIndex) : nullptr;
    const bool digital = device && device->m_bDigital;
    // A new, empty list for each opening. It is filled for digital devices; for others it stays
    // empty, and ApplyChannelPicture then finds nothing to apply.
    m_pTunedChannels = std::make_unique<CDTVChannelsArray>();
    if (digital) m_pTunedChannels->LoadTuned(device->m_sDeviceName, connectInput);
    if (m_pFrame && device) {
        CMainFrame& f = *m_pFrame;
        f.m_arLineups = LoadLineups(device->m_sDeviceName, device->m_nType, connectInput, f.m_arGuideChannels);
        // m_pCurChannels may still point into the line-ups that the assignment above has replaced,
        // so it is set to the guide's channels before it is read again. A chosen line-up with
        // channels in it then takes over; an empty one leaves the guide's channels.
        f.m_pCurChannels = &f.m_arGuideChannels;
        if (!f.m_arLineups.empty()) {
            CLineupData& chosen = f.m_arLineups[static_cast<size_t>(f.FindLineup(f.m_sCurLineup))];
            f.m_sCurLineup = chosen.m_sName;
            if (!chosen.m_pChannels->empty()) f.m_pCurChannels = chosen.m_pChannels.get();
        }
    }
    // 12. A control whose second Init fails too is no control: reporting it open would
    // leave the view on a broken tuner.
    if (!InitControl(s.m_bUseSBE)) {
        // The first Init failed. The ties to this view's window are undone while the reference is
        // still held, then it is dropped and the service is asked to free the tuner, before a
        // control is requested a second time.
        Ctl(m_pTVCtrl, ztvctrl_id::kRemoveFromMsgHost, int32_t(m_hWnd));
        Ctl(m_pTVCtrl, ztvctrl_id::kShowVideo, plat::VariantBool(false));
        Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowParent, int32_t(0));
        m_pTVCtrl = nullptr;
        if (!CRecDispatch(m_recorder).CheckFreeTV(capIndex)) reconnect();
        m_pTVCtrl = getTV();
        if (!m_pTVCtrl) return noControl();
        if (trace) Ctl(m_pTVCtrl, ztvctrl_id::kEnableTrace, plat::VariantBool(true));
        if (!InitControl(s.m_bUseSBE)) {
            LogFault("the tuner's control failed to start twice");
            Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowParent, int32_t(0));
            m_pTVCtrl = nullptr;
            if (!CRecDispatch(m_recorder).CheckFreeTV(capIndex)) reconnect();
            return noControl();
        }
    }
    // 13. The video window is the first child the control published into the view.
    m_hVideoWnd = plat::kNoWindow;
    if (plat::succeeded(Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowParent, int32_t(m_hWnd)))) {
        if (plat::Window* w = plat::Window::fromHandle(m_hWnd)) {
            const auto kids = w->remoteChildren();
            if (!kids.empty()) m_hVideoWnd = kids.front().child;
        }
    }
    // 14.
    Ctl(m_pTVCtrl, ztvctrl_id::kAddToMsgHost, int32_t(m_hWnd), int32_t(kTVNotifyMessage));
    // 15.
    m_nTimeshiftState = CanTimeshift() ? (s.m_bUseSBE ? 1 : 0) : -1;
    m_bTimeshift = s.m_bUseSBE;
    m_bHasTVControl = true;
    // 16.
    if (plat::Window* w = plat::Window::fromHandle(m_hWnd)) {
        w->invalidate();
        w->update();
    }
    // Sent last, so that whoever gets it finds the control, the timeshift state and
    // m_bHasTVControl ready. CloseTV sends 117 as its counterpart.
    FireTVEvent(116);
    return true;
}

// Applies the picture values stored with a tuned channel, found by digital id when the channel has
// one and by number otherwise. The first match counts, and no match leaves the control as it is. A
// stored -1 means not set.
void CTVView::ApplyChannelPicture(const CChannelData& channel) {
    if (!m_pTVCtrl || !m_pTunedChannels) return;
    const CDgChan* found = nullptr;
    for (const auto& c : *m_pTunedChannels) {
        if (!c) continue;
        if (!channel.m_sDigitalId.empty() ? c->m_sId == channel.m_sDigitalId : c->m_nNumber == channel.m_nNumber) {
            found = c.get();
            break;
        }
    }
    if (!found) return;
    // Stored: aspect, zoom x, zoom x-left, zoom y, zoom y-top; crop left, top, right, bottom.
    const int32_t* v = found->m_nExtra;
    int32_t zx = 0, zy = 0, zxl = 0, zyt = 0;
    // SetZoom takes four values at once, so the current ones are read first and those without a
    // stored value go back unchanged. With 120, -1, 110, -1 stored, x and y become 120 and 110 and
    // both offsets stay. The stored order is x, x-left, y, y-top, while the control's is x, y,
    // x-left, y-top.
    Ctl(m_pTVCtrl, ztvctrl_id::kGetZoom, &zx, &zy, &zxl, &zyt);
    // The control counts aspect ratios one higher than the stored value: stored 0 is sent as 1.
    if (v[0] != -1) Ctl(m_pTVCtrl, ztvctrl_id::kSetAspectRatio, int32_t(v[0] + 1));
    if (v[1] != -1) zx = v[1];
    if (v[2] != -1) zxl = v[2];
    if (v[3] != -1) zy = v[3];
    if (v[4] != -1) zyt = v[4];
    Ctl(m_pTVCtrl, ztvctrl_id::kSetZoom, zx, zy, zxl, zyt);
    const int32_t* rc = found->m_rc;
    if (rc[0] != -1 && rc[1] != -1) Ctl(m_pTVCtrl, ztvctrl_id::kSetCrop, rc[0], rc[1], rc[2], rc[3]);
}

namespace {

// The fallback record of a number not in the line-up.
CChannelData FallbackChannel(const CTVView& tv, int number) {
    // The record has a number but no id, and takes its connection and input from the tuner
    // profile. Storing it as the start channel leaves an empty id, which makes later lookups go by
    // number.
    CChannelData ch;
    ch.m_nNumber = number;
    if (const CTuneProfile* p = tv.m_pSettings ? tv.m_pSettings->GetCurProfile() : nullptr) {
        ch.m_nInputType = p->m_nTunerConnection;
        ch.m_nInputNumber = p->m_nTunerConnectInput;
    }
    ch.m_nVideoCap = tv.m_nCapIndex;
    return ch;
}

// Null stands for no frame, no list and an empty list alike. A caller that gets a list may
// therefore divide by its size, as Step does when it wraps.
const CChannelTransArray* Lineup(const CTVView& tv) {
    return tv.m_pFrame && tv.m_pFrame->m_pCurChannels && !tv.m_pFrame->m_pCurChannels->empty()
               ? tv.m_pFrame->m_pCurChannels
               : nullptr;
}

// Gives a reference so that callers can assign the mode: 1 while a file plays, 2 while recording,
// 0 otherwise. Without a frame a static shared by such views takes the writes.
int& TVMode(CTVView& tv) {
    static int none = 0;
    return tv.m_pFrame ? tv.m_pFrame->m_nTVPlayMode : none;
}

}  // namespace

// With first true the start channel is tuned, the video shown and the programme information
// brought up. SwitchDeviceForChannel passes false, because it tunes its own channel after this
// call. Mode, link, picture entry, position and timer are set up either way.
void CTVView::StartTV(bool first) {
    m_arCalls.push_back("StartTV");
    // 1.
    if (!m_pSettings) return;
    if (!m_pTVCtrl) {  // a scripted open: nothing to tune
        m_bStarted = true;
        return;
    }
    CTunerSettings& s = *m_pSettings;
    CTuneProfile* profile = s.GetCurProfile();
    // 2.-4.
    m_bExclusive = s.m_bVMRExclusiveMode && m_bFullScreen;
    const int32_t state = CtlInt(m_pTVCtrl, ztvctrl_id::kState);
    if (state == cstRecording) {
        m_bExclusive = false;
        TVMode(*this) = 2;
    } else {
        TVMode(*this) = state == cstPlaying ? 1 : 0;
    }
    m_bServerMode = s.m_bStartInServerMode;
    m_bClientMode = s.m_bStartInClientMode;
    // 5. A client connects to the server; it tunes nothing itself. A server listens.
    if (m_bClientMode && !LinkConnected()) ConnectToServer();
    if (m_bServerMode) StartLinkServer();
    // 6. (A client's view tunes nothing here; its link is made by the TV-link code.)
    bool tunedHere = false;
    if (!m_bClientMode && first) {
        if (state == cstRecording) {
            if (profile) {
                // The control is already on the channel it records, so the profile follows the
                // control and nothing is tuned.
                profile->m_nDefaultChannel = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
                profile->m_sDefaultChannelID = CtlText(m_pTVCtrl, ztvctrl_id::kChannelID);
            }
        } else {
            const CChannelTransArray* lineup = Lineup(*this);
            const int number = profile ? profile->m_nDefaultChannel : 0;
            const std::string id = profile ? profile->m_sDefaultChannelID : std::string();
            int at = -1;
            // An id decides alone: if it is not in the line-up, the number is not looked up in its
            // place, and the fallback record with that number is tuned.
            if (lineup) at = !id.empty() ? lineup->FindChannelByName(id, -1) : lineup->FindChannel(number);
            const CChannelData channel =
                at >= 0 ? (*lineup)[static_cast<size_t>(at)]->m_Channel : FallbackChannel(*this, number);
            ChannelDoc doc(channel);
            Ctl(m_pTVCtrl, ztvctrl_id::kInitStage2, plat::VariantBool(false), doc.server.get());
            if (at >= 0 && IsDigital(*this)) ApplyChannelPicture(channel);
            m_curChannel = channel;
            m_curProg.m_Channel = channel;
            m_nCurChannel = channel.m_nNumber;
            m_sCurChannelKey = channel.GuideKey();
            // Hidden until the profile's picture values below are applied, so that the video comes
            // up with its aspect, zoom and crop already set.
            Ctl(m_pTVCtrl, ztvctrl_id::kShowVideo, plat::VariantBool(false));
            tunedHere = true;
        }
    }
    // 7. The profile's picture entry comes after the channel's own values.
    if (const CChanSettings* entry = profile ? GetCurChanSettings() : nullptr) {
        const CChanSettings& e = *entry;
        Ctl(m_pTVCtrl, ztvctrl_id::kSetAspectRatio, int32_t(e.m_nAspectRatio + 1));
        Ctl(m_pTVCtrl, ztvctrl_id::kSetZoom, e.m_nZoomPresX, e.m_nZoomPresY, e.m_nZoomPresXLeft, e.m_nZoomPresYTop);
        Ctl(m_pTVCtrl, ztvctrl_id::kSetCrop, e.m_nCropPresLeft, e.m_nCropPresTop, e.m_nCropPresRight,
            e.m_nCropPresBottom);
    }
    plat::Window* w = plat::Window::fromHandle(m_hWnd);
    // 8.
    if (first) {
        Ctl(m_pTVCtrl, ztvctrl_id::kShowVideo, plat::VariantBool(true));
        if (w) {
            w->invalidate();
            w->update();
        }
    }
    // 10.
    if (!m_bClientMode && first) {
        ShowProgramInfo(0);
        if (tunedHere) {
            if (m_pFrame) {
                CChannelData ch;
                if (const CProgData* p = m_pFrame->GetCurrentProgram(this, ch)) {
                    m_curProg.m_Channel = ch;
                    m_curProg.m_Prog = *p;
                }
            }
            // The channel change is told with the frame's display record when it names a
            // channel.
            _CDataRec* shown = m_pFrame ? m_pFrame->m_pSelRecord.get() : nullptr;
            if (!m_pFrame) FireTVEvent(102);
            else if (shown && !shown->FormatText("[%chandesc%]", 0).empty())
                FireTVEvent(102, dynamic_cast<const CChanProgData*>(shown));
        }
    }
    // 11. The video placed now and once more a second later; the pointer starts afresh.
    if (w) {
        const plat::Rect rc = w->clientRect();
        Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowPosition, int32_t(0), int32_t(0), int32_t(rc.width()),
            int32_t(rc.height()));
    }
    Ctl(m_pTVCtrl, ztvctrl_id::kSizeVideo);
    if (w) w->setTimer(21, 1000);
    m_ptCursor = {-1, -1};
    m_bStarted = true;
}

void CTVView::ShowVideo(bool on) {
    m_arCalls.push_back(on ? "ShowVideo 1" : "ShowVideo 0");
    Ctl(m_pTVCtrl, ztvctrl_id::kShowVideo, plat::VariantBool(on));
}

namespace {

// The control let go: no notifications, no video in the view, the reference released.
void Detach(CTVView& tv) {
    // Does the view's half of letting go; telling the service with SetTVParent and CheckFreeTV is
    // up to the caller. The calls come before the reference is dropped, since they need it.
    // Without a control nothing happens, so a second call does no harm.
    if (!tv.m_pTVCtrl) return;
    Ctl(tv.m_pTVCtrl, ztvctrl_id::kRemoveFromMsgHost, int32_t(tv.m_hWnd));
    Ctl(tv.m_pTVCtrl, ztvctrl_id::kShowVideo, plat::VariantBool(false));
    Ctl(tv.m_pTVCtrl, ztvctrl_id::kSetWindowParent, int32_t(0));
    tv.m_pTVCtrl = nullptr;
    tv.m_hVideoWnd = plat::kNoWindow;
    tv.m_bHasTVControl = false;
    // Pictures waiting for that video window have nowhere to go.
    if (tv.m_pFrame && tv.m_pFrame->m_pTVView.get() == &tv) tv.m_pFrame->ForgetOSDBitmaps();
}

}  // namespace

// Stops what plays, decides whether a recording goes on, saves the start channel and gives the
// tuner back. Event 117 goes out first, while the control is still there. A scripted view, or one
// without settings, just drops its reference.
void CTVView::CloseTV() {
    // 1.
    FireTVEvent(117);
    if (m_nOpenAnswer >= 0 || !m_pSettings) {
        m_pTVCtrl = nullptr;
        return;
    }
    CRecDispatch rec(m_recorder);
    // 2.
    if (m_pTVCtrl) {
        if (TVMode(*this) == 1) {
            Ctl(m_pTVCtrl, ztvctrl_id::kStop);
        } else if (TVMode(*this) == 2 && m_pFrame) {
            // A scheduled recording on this channel goes on; one started from the view stops.
            const std::string id = CtlText(m_pTVCtrl, ztvctrl_id::kChannelID);
            bool scheduled = false;
            // One schedule entry on this channel with state 2 is enough to let the recording run.
            // Ids are compared first, so the service is not asked about entries on other channels.
            for (const auto& list : m_pFrame->m_arTunerSchedules)
                for (const CRecItem& r : list) {
                    int16_t st = 0;
                    if (r.m_sChannelID == id && rec.GetState(r.m_nCapIndex, r.m_sID, &st) && st == 2) scheduled = true;
                }
            if (!scheduled) rec.StopRecording(m_nCapIndex);
        }
        if (!m_bClientMode)
            if (CTuneProfile* p = m_pSettings->GetCurProfile()) p->m_nDefaultChannel = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
    }
    // 3.-4.
    m_pSettings->Save();
    const bool had = static_cast<bool>(m_pTVCtrl);
    if (had) {
        // The service is told that the parent window goes before the control is detached, and is
        // asked to free the tuner after the view's reference is gone.
        rec.SetTVParent(m_nCapIndex, 0);
        Detach(*this);
        rec.CheckFreeTV(m_nCapIndex);
    }
    // 5.
    FreshSettings(*this);
    LoadSettings(m_nCapIndex);
    // 6.
    if (m_pFrame && m_pFrame->m_nViewId == 1) m_pFrame->SetSelectedRecord(nullptr);
}

// Moves the view to another tuner; -1 keeps the device and opens it afresh, which ToggleTimeshift
// uses. An open view is reopened and started on the new device's start channel, while a closed one
// just loads that device's settings.
void CTVView::SelectDevice(int index) {
    m_arCalls.push_back("SelectDevice " + std::to_string(index));
    if (m_nOpenAnswer >= 0) {
        if (index >= 0) m_nCapIndex = index;
        return;
    }
    plat::WaitCursor wait;
    const bool wasOpen = static_cast<bool>(m_pTVCtrl);
    CTuneProfile* profile = m_pSettings ? m_pSettings->GetCurProfile() : nullptr;
    std::string newName;
    // 2.
    if (wasOpen) {
        if (index != -1) {
            Ctl(m_pTVCtrl, ztvctrl_id::kGetVideoCapRegister, int32_t(index), &newName);
        }
        if (TVMode(*this) == 1) Ctl(m_pTVCtrl, ztvctrl_id::kStop);
        if (profile) {
            profile->m_nDefaultChannel = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
            profile->m_sDefaultChannelID = CtlText(m_pTVCtrl, ztvctrl_id::kChannelID);
        }
    }
    // 3.-4.
    if (m_pSettings) m_pSettings->Save();
    CRecDispatch rec(m_recorder);
    if (!rec.SetTVParent(m_nCapIndex, 0) && m_pFrame) m_pFrame->ConnectRecorder();
    Detach(*this);
    if (!CRecDispatch(m_recorder).CheckFreeTV(m_nCapIndex) && m_pFrame) {
        m_pFrame->ConnectRecorder();
        m_recorder = m_pFrame->m_recorder;
    }
    // 5.
    m_bStarted = false;
    m_nLastNotify = 1;
    FreshSettings(*this);
    // 6.
    if (index != -1) {
        m_nCapIndex = index;
        if (m_pFrame)
            if (const CCaptureDevice* d = m_pFrame->m_capDevices.GetAt(index)) newName = d->m_sDeviceName;
        plat::appProfile().writeString("Settings", "CurVideoCapName", newName);
        plat::appProfile().writeInt("Settings", "ViewCapIndex", index);
    }
    // 7.
    if (wasOpen) {
        if (!OpenTV(m_nCapIndex, -1, nullptr)) {
            plat::showWindow(m_hWnd, plat::SW_HIDE);
            return;
        }
    } else {
        LoadSettings(m_nCapIndex);
    }
    // 8.
    if (m_pFrame) m_pFrame->m_nViewCapIndex = m_nCapIndex;
    // 9.
    if (wasOpen) {
        StartTV(true);
        plat::showWindow(m_hWnd, plat::SW_SHOWNOACTIVATE);
    }
}

// True means the view has moved to another device, even if OpenTV failed there. False means
// nothing changed: the channel names no device (-1), the present one, or an index past the list.
// With 2 devices and device 0 in use, index 1 switches and index 2 gives false. Without a frame
// the count is 0, so an index from 0 up stops here, and the code below can use the frame
// unchecked.
bool CTVView::SwitchDeviceForChannel(const CChannelData& channel) {
    const int devices = m_pFrame ? m_pFrame->m_capDevices.GetCount() : 0;
    if (channel.m_nVideoCap == -1 || channel.m_nVideoCap == m_nCapIndex || channel.m_nVideoCap >= devices)
        return false;
    // The service frees the tuner left unless it records: a control it kept would come back
    // to the next opening of that device with its second stage run, on the channel it was
    // left on whatever start channel the device's settings name.
    const int left = m_nCapIndex;
    // Read before Detach, which drops the control that is asked. A recording tuner is detached
    // from the view but not given back to the service.
    const bool recording = CtlInt(m_pTVCtrl, ztvctrl_id::kState) == cstRecording;
    Detach(*this);
    if (!recording) {
        CRecDispatch rec(m_recorder);
        const bool told = rec.SetTVParent(left, 0) && rec.CheckFreeTV(left);
        if (!told && m_pFrame) {
            m_pFrame->ConnectRecorder();
            m_recorder = m_pFrame->m_recorder;
        }
    }
    FreshSettings(*this);
    m_nCapIndex = channel.m_nVideoCap;
    if (const CCaptureDevice* d = m_pFrame->m_capDevices.GetAt(m_nCapIndex))
        plat::appProfile().writeString("Settings", "CurVideoCapName", d->m_sDeviceName);
    plat::appProfile().writeInt("Settings", "ViewCapIndex", m_nCapIndex);
    const bool open = OpenTV(m_nCapIndex, -1, nullptr);
    m_pFrame->m_nViewCapIndex = m_nCapIndex;
    if (open) {
        StartTV(false);
        // The new device's control has had no second stage and tunes nothing without one:
        // the channel asked for is its first.
        ChannelDoc doc(channel);
        Ctl(m_pTVCtrl, ztvctrl_id::kInitStage2, plat::VariantBool(false), doc.server.get());
    }
    plat::showWindow(m_hWnd, plat::SW_SHOWNOACTIVATE);
    return true;
}

void CTVView::ToggleTimeshift() {
    if (!CanTimeshift() || !m_pSettings) return;
    m_pSettings->m_bUseSBE = !m_pSettings->m_bUseSBE;
    // Saved first, because the reopening reads the settings from the file. The control takes
    // m_bUseSBE in InitControl, so a running one has to be opened again.
    m_pSettings->Save();
    SelectDevice(-1);
}

// --- channels ------------------------------------------------------------------------------

bool CTVView::ConfirmChannelChange() {
    // The viewer is asked while a recording runs and there is a window and a frame to ask with; an
    // answer of 1 goes on. In other cases the change is allowed without a question.
    if (HasWindow() && TVMode(*this) == 2 && m_pFrame)
        return m_pFrame->PopMessage("@!Recording is in process.!\n@!Are you sure you want to change the channel?!", 4) == 1;
    return true;
}

// Returns the index in the line-up, or -1. The id goes first and the number is then taken from the
// line-up, so an id that is not listed comes back with number 0 and -1. With an empty id the
// number is looked up instead. Without a control or a line-up both outputs stay cleared.
int CTVView::GetCurrentChannel(std::string& id, int& number) {
    id.clear();
    number = 0;
    const CChannelTransArray* lineup = Lineup(*this);
    if (!m_pTVCtrl || !lineup) return -1;
    if (m_bClientMode) {
        // A TV link client shows the server's channel: the start channel it asked for.
        const CTuneProfile* p = m_pSettings ? m_pSettings->GetCurProfile() : nullptr;
        if (!p) return -1;
        id = p->m_sDefaultChannelID;
        if (id.empty()) {
            number = p->m_nDefaultChannel;
            return lineup->FindChannel(number);
        }
        const int at = lineup->FindChannelByName(id, -1);
        number = at >= 0 ? (*lineup)[static_cast<size_t>(at)]->m_Channel.m_nNumber : 0;
        return at;
    }
    id = CtlText(m_pTVCtrl, ztvctrl_id::kChannelID);
    if (id.empty()) {
        number = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
        return lineup->FindChannel(number);
    }
    const int at = lineup->FindChannelByName(id, -1);
    number = at >= 0 ? (*lineup)[static_cast<size_t>(at)]->m_Channel.m_nNumber : 0;
    return at;
}

namespace {

// The four fields have to describe the same channel, so they change together here. The programme
// in m_curProg is still the old one until Announce.
void Remember(CTVView& tv, const CChannelData& channel) {
    tv.m_curChannel = channel;
    tv.m_curProg.m_Channel = channel;
    tv.m_nCurChannel = channel.m_nNumber;
    tv.m_sCurChannelKey = channel.GuideKey();
}

void StoreStart(CTVView& tv, int number, const std::string& id) {
    if (CTuneProfile* p = tv.m_pSettings ? tv.m_pSettings->GetCurProfile() : nullptr) {
        p->m_nDefaultChannel = number;
        p->m_sDefaultChannelID = id;
    }
}

// The programme information and event 102 after a change.
void Announce(CTVView& tv) {
    if (tv.m_pFrame) {
        CChannelData ch;
        if (const CProgData* p = tv.m_pFrame->GetCurrentProgram(&tv, ch)) {
            tv.m_curProg.m_Channel = ch;
            tv.m_curProg.m_Prog = *p;
        } else {
            // Without a programme on the new channel the old one is cleared, or its title would
            // stay with the wrong channel.
            tv.m_curProg.m_Prog = CProgData();
        }
    }
    tv.ShowProgramInfo(5000);
    tv.FireTVEvent(102);
}

}  // namespace

// Tunes and remembers, but neither asks nor announces; callers such as LastChannel do that around
// it. A record brings device, id and picture values with it. A null record tunes the bare number,
// and the empty id stored with it makes the next start go by number.
void CTVView::SetChannel(int number, const CChannelData* record) {
    // A client's channel changes are the server's: the tune request goes on the link.
    if (SendsToLink()) {
        if (m_pSettings && m_pSettings->m_bUseSBE) Ctl(m_pTVCtrl, ztvctrl_id::kLiveTV);
        SendLinkRequest(1, number);
        return;
    }
    bool moved = false;
    if (record) {
        StoreStart(*this, record->m_nNumber, record->m_sId);
        moved = SwitchDeviceForChannel(*record);
        // The other device's settings are new: the start channel goes there.
        if (moved) StoreStart(*this, record->m_nNumber, record->m_sId);
        ChannelDoc doc(*record);
        if (moved)
            TuneOnNewDevice(m_pTVCtrl, doc);
        else
            Ctl(m_pTVCtrl, ztvctrl_id::kSetChannel, int32_t(number), doc.server.get());
        Remember(*this, *record);
        if (IsDigital(*this)) ApplyChannelPicture(*record);
    } else {
        StoreStart(*this, number, {});
        Ctl(m_pTVCtrl, ztvctrl_id::kSetChannel, int32_t(number), static_cast<plat::Dispatch*>(nullptr));
        Remember(*this, FallbackChannel(*this, number));
    }
    // OpenTV and StartTV(false) do not turn the video on for a new device, so it is done here
    // after tuning.
    if (moved) ShowVideo(true);
}

namespace {

void Step(CTVView& tv, int step) {
    if (!tv.ConfirmChannelChange()) return;
    if (tv.SendsToLink()) {
        if (tv.m_pSettings && tv.m_pSettings->m_bUseSBE) Ctl(tv.m_pTVCtrl, ztvctrl_id::kLiveTV);
        tv.SendLinkRequest(step > 0 ? 2 : 3, 0);
        return;
    }
    std::string id;
    int number = 0;
    const int at = tv.GetCurrentChannel(id, number);
    if (!tv.m_pTVCtrl) return;
    // GetCurrentChannel leaves the number at 0 when there is no line-up, so the control is asked
    // directly.
    if (at < 0 && id.empty()) number = CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel);
    // Kept before tuning, so that LastChannel can go back.
    tv.m_nPrevChannel = number;
    tv.m_sPrevChannelID = id;
    const CChannelTransArray* lineup = Lineup(tv);
    const int32_t goId = step > 0 ? ztvctrl_id::kGoUpChannel : ztvctrl_id::kGoDownChannel;
    plat::DispatchRef back;
    bool moved = false;
    if (at < 0 || !lineup) {
        // Down from 1 would give 0, so the step is dropped and the present channel is announced
        // again. From 2 it still goes to 1.
        if (step < 0 && number < 2) {
            Announce(tv);
            return;
        }
        const CChannelData ch = FallbackChannel(tv, number + step);
        ChannelDoc doc(ch);
        Ctl(tv.m_pTVCtrl, goId, int32_t(ch.m_nNumber), plat::VariantBool(false), doc.server.get(), &back);
        StoreStart(tv, ch.m_nNumber, {});
        Remember(tv, ch);
    } else {
        const int n = static_cast<int>(lineup->size());
        // Wraps at both ends: of 40 channels, index 0 down gives (0 - 1 + 40) % 40 = 39, and 39 up
        // gives 0. The record is copied because a device switch replaces the line-ups it comes
        // from.
        const CChannelData ch = (*lineup)[static_cast<size_t>((at + step + n) % n)]->m_Channel;
        moved = tv.SwitchDeviceForChannel(ch);
        ChannelDoc doc(ch);
        if (moved)
            TuneOnNewDevice(tv.m_pTVCtrl, doc);
        else
            Ctl(tv.m_pTVCtrl, goId, int32_t(ch.m_nNumber), plat::VariantBool(false), doc.server.get(), &back);
        StoreStart(tv, ch.m_nNumber, ch.m_sId);
        Remember(tv, ch);
        if (IsDigital(tv)) tv.ApplyChannelPicture(ch);
    }
    back = nullptr;
    if (moved) tv.ShowVideo(true);
    Announce(tv);
}

}  // namespace

void CTVView::ChannelUp() { Step(*this, 1); }
void CTVView::ChannelDown() { Step(*this, -1); }

void CTVView::LastChannel() {
    if (!ConfirmChannelChange()) return;
    if (m_sPrevChannelID.empty() && m_nPrevChannel == 0) return;
    const int keptNumber = m_nPrevChannel;
    const std::string keptId = m_sPrevChannelID;
    // The present channel takes the place of the kept one before tuning, so calling this again
    // goes back: from 5 with 9 kept it tunes 9 and keeps 5.
    m_nPrevChannel = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
    m_sPrevChannelID = CtlText(m_pTVCtrl, ztvctrl_id::kChannelID);
    const CChannelTransArray* lineup = Lineup(*this);
    const int at = !lineup ? -1 : !keptId.empty() ? lineup->FindChannelByName(keptId, -1) : lineup->FindChannel(keptNumber);
    if (at >= 0) {
        const CChannelData ch = (*lineup)[static_cast<size_t>(at)]->m_Channel;
        SetChannel(keptNumber, &ch);
    } else {
        const CChannelData ch = FallbackChannel(*this, keptNumber);
        SetChannel(keptNumber, &ch);
    }
    Announce(*this);
}

void CTVView::SubChannelUp() {
    if (!ConfirmChannelChange()) return;
    Ctl(m_pTVCtrl, ztvctrl_id::kSubChannelsUp);
    Announce(*this);
}

void CTVView::SubChannelDown() {
    if (!ConfirmChannelChange()) return;
    Ctl(m_pTVCtrl, ztvctrl_id::kSubChannelsDown);
    Announce(*this);
}

void CTVView::TuneTypedNumber() {
    if (m_sTypedNumber.empty()) return;
    if (!ConfirmChannelChange()) return;  // the digits stay for the next one
    m_nPrevChannel = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
    m_sPrevChannelID = CtlText(m_pTVCtrl, ztvctrl_id::kChannelID);
    const int n = std::atoi(m_sTypedNumber.c_str());
    const CChannelTransArray* lineup = Lineup(*this);
    int at = -1;
    if (lineup) {
        // Entry numbers go before channel numbers: typing 12 takes entry 12 if there is one, and
        // looks for channel number 12 otherwise. With neither, 12 is tuned as a bare number.
        for (size_t i = 0; i < lineup->size() && at < 0; ++i)
            if ((*lineup)[i]->m_Channel.m_nEntry == n) at = static_cast<int>(i);
        if (at < 0) at = lineup->FindChannel(n);
    }
    int used = n;
    if (at >= 0) {
        const CChannelData ch = (*lineup)[static_cast<size_t>(at)]->m_Channel;
        used = ch.m_nEntry;
        SetChannel(used, &ch);
        StoreStart(*this, used, ch.m_sId);
    } else {
        const CChannelData ch = FallbackChannel(*this, n);
        SetChannel(n, &ch);
        StoreStart(*this, n, ch.m_sId);
    }
    Announce(*this);
    m_sTypedNumber.clear();
}

void CTVView::LogFault(const std::string& text) {
    const std::string data = m_pFrame && !m_pFrame->m_sDataFolder.empty() ? m_pFrame->m_sDataFolder : plat::dataFolder();
    plat::LogSink log(plat::joinPath(data, "Logs/NDX.log"));
    log.write("Live TV: " + text + "\r\n");
}

void CTVView::SizeVideo() {
    plat::Window* w = plat::Window::fromHandle(m_hWnd);
    if (!w || !m_pTVCtrl) return;
    const plat::Rect rc = w->clientRect();
    Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowPosition, int32_t(0), int32_t(0), int32_t(rc.width()), int32_t(rc.height()));
}

void CTVView::OnSize(int cx, int cy) {
    if (m_pTVCtrl) Ctl(m_pTVCtrl, ztvctrl_id::kSetWindowPosition, int32_t(0), int32_t(0), int32_t(cx), int32_t(cy));
    // A new size leaves the windows over the video where they no longer belong; the
    // channel caption stays while the picture fills the frame.
    const bool fills = (m_pFrame && m_pFrame->IsTVWindowMode()) || m_bFullFrame;
    // A filled frame without a control keeps its windows open; with a control the caption alone is
    // spared.
    if (fills && !m_pTVCtrl) return;
    if (!fills) CloseWindow(CaptionWindow());
    CloseWindow(TransportBarWindow());
    CloseProgramInfo();
}

// --- the control's notifications ------------------------------------------------------------

plat::LResult CTVView::OnTVNotify(plat::WParam wParam, plat::LParam lParam) {
    (void)lParam;
    const int value = static_cast<int>(wParam);
    m_nLastNotify = value;
    switch (value) {
    case 2:
    case 10: {
        // A stop notice can arrive after the next file started (the recording stopped just
        // before a play): the control's own state says whether a file plays now.
        const int32_t state = m_pTVCtrl ? CtlInt(m_pTVCtrl, ztvctrl_id::kState) : -1;
        TVMode(*this) = state == cstPlaying || state == cstPlayPaused ? 1 : 0;
        break;
    }
    case 6: TVMode(*this) = 0; break;
    case 3: TVMode(*this) = 1; break;
    case 7:
        m_bExclusive = false;
        TVMode(*this) = 2;
        break;
    default: return 0;
    }
    if (plat::Window* w = plat::Window::fromHandle(m_hWnd)) {
        const plat::Rect rc = w->clientRect();
        // The size is the one the window already has; the call places the video again and treats
        // the windows over it as after a real resize.
        OnSize(rc.width(), rc.height());
    }
    // The start channel follows the control, so a later start returns to what was last tuned.
    if (m_pTVCtrl && m_pSettings)
        if (CTuneProfile* p = m_pSettings->GetCurProfile()) p->m_nDefaultChannel = CtlInt(m_pTVCtrl, ztvctrl_id::kChannel);
    // 4. Playback over: the graph's interfaces go, and picture changes made while the
    // recording played are kept with it.
    if (value == 6) {
        m_pMediaSeeking = nullptr;
        m_nextPlayEvent = nullptr;
        if (!m_sFileName.empty() && m_pFrame && m_pFrame->m_playedRec.m_bVideoSetChanged)
            WriteVideoSettings(m_sFileName, m_pFrame->m_playedRec);
    }
    // 5.-6. The cursor as the window state wants it; the programme information shortly.
    ShowMouseCursor(m_bFullScreen ? false : plat::appProfile().getInt("Settings", "WinShowCursor", 1) != 0);
    if (plat::Window* w = plat::Window::fromHandle(m_hWnd)) w->setTimer(15, 200);
    return 0;
}
