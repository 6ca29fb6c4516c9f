// The live TV view's picture and sound: mute, volume, captions, the input, the aspect, zoom,
// offset and crop steps, each stored where the picture values of what plays belong (the
// file values while a recording plays, else the channel's entry and a digital channel's
// tuned-list record), and the digital audio streams.
#include <algorithm>

#include "app/mainframe.h"
#include "app/tvdetails.h"
#include "plat/base/text.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "tv/ChannelModel.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "tvviewhelpers.h"

namespace {

using plat::InvokeKind;

template <class T>
bool Get(const plat::DispatchRef& ctrl, int32_t id, T& v) {
    return ctrl && plat::succeeded(plat::invokeHelper(ctrl.get(), id, InvokeKind::PropertyGet, &v));
}

bool PlaysFile(const CTVView& tv) { return tv.m_pFrame && tv.m_pFrame->m_nTVPlayMode == 1; }

// The tuned-list record of the current channel (appended when missing); null when the
// channel is not in the frame's line-up or the device is not digital.
CDgChan* TunedEntry(CTVView& tv) {
    if (!IsDigital(tv) || !tv.m_pTunedChannels) return nullptr;
    std::string id;
    int number = 0;
    const int at = tv.GetCurrentChannel(id, number);
    if (at < 0) return nullptr;
    const CChannelData& ch = (*tv.m_pFrame->m_pCurChannels)[static_cast<size_t>(at)]->m_Channel;
    for (auto& c : *tv.m_pTunedChannels)
        if (c && (!ch.m_sDesc.empty() ? c->m_sName == ch.m_sDesc : c->m_nNumber == ch.m_nNumber)) return c.get();
    auto added = std::make_unique<CDgChan>();
    added->m_sName = ch.m_sDesc;
    added->m_nNumber = ch.m_nNumber;
    tv.m_pTunedChannels->push_back(std::move(added));
    return tv.m_pTunedChannels->back().get();
}

enum ZoomPart { kZoomX = 1, kZoomY = 2, kOffX = 4, kOffY = 8 };

// Stores the changed zoom and offset values (parts) where they belong.
void StoreZoom(CTVView& tv, int parts, int zx, int zy, int ox, int oy) {
    if (!tv.m_pSettings) return;
    CTunerSettings& s = *tv.m_pSettings;
    if (PlaysFile(tv)) {
        CSelData& rec = tv.m_pFrame->m_playedRec;
        if (parts & kZoomX) s.m_nFileZoomPresX = rec.m_nDspPresX = zx;
        if (parts & kZoomY) s.m_nFileZoomPresY = rec.m_nDspPresY = zy;
        if (parts & kOffX) s.m_nFileZoomPresXLeft = rec.m_nDspPresXLeft = ox;
        if (parts & kOffY) s.m_nFileZoomPresYTop = rec.m_nDspPresYTop = oy;
        rec.m_bVideoSetChanged = true;
        return;
    }
    if (CChanSettings* e = tv.GetCurChanSettings()) {
        if (parts & kZoomX) e->m_nZoomPresX = zx;
        if (parts & kZoomY) e->m_nZoomPresY = zy;
        if (parts & kOffX) e->m_nZoomPresXLeft = ox;
        if (parts & kOffY) e->m_nZoomPresYTop = oy;
    }
    // Stored: aspect, zoom x, offset x, zoom y, offset y (as the start reads them back).
    if (CDgChan* d = TunedEntry(tv)) {
        if (parts & kZoomX) d->m_nExtra[1] = zx;
        if (parts & kOffX) d->m_nExtra[2] = ox;
        if (parts & kZoomY) d->m_nExtra[3] = zy;
        if (parts & kOffY) d->m_nExtra[4] = oy;
    }
}

// One step of the zoom family.
void StepZoom(CTVView& tv, int dzx, int dzy, int dox, int doy) {
    int32_t zx = 0, zy = 0, ox = 0, oy = 0;
    Ctl(tv.m_pTVCtrl, ztvctrl_id::kGetZoom, &zx, &zy, &ox, &oy);
    zx += dzx;
    zy += dzy;
    ox += dox;
    oy += doy;
    Ctl(tv.m_pTVCtrl, ztvctrl_id::kSetZoom, zx, zy, ox, oy);
    const int parts = (dzx ? kZoomX : 0) | (dzy ? kZoomY : 0) | (dox ? kOffX : 0) | (doy ? kOffY : 0);
    StoreZoom(tv, parts, zx, zy, ox, oy);
}

void StoreAspect(CTVView& tv, int stored) {
    if (!tv.m_pSettings) return;
    if (PlaysFile(tv)) {
        tv.m_pSettings->m_nFileAspectRatio = stored;
    } else if (CChanSettings* e = tv.GetCurChanSettings()) {
        e->m_nAspectRatio = stored;
    }
}

void CropStep(CTVView& tv, int step) {
    CChanSettings* e = tv.GetCurChanSettings();
    if (!e) return;
    int32_t* v[4] = {&e->m_nCropPresLeft, &e->m_nCropPresTop, &e->m_nCropPresRight, &e->m_nCropPresBottom};
    for (int32_t* p : v)
        if (step > 0 || *p > 0) *p += step;
    Ctl(tv.m_pTVCtrl, ztvctrl_id::kSetCrop, *v[0], *v[1], *v[2], *v[3]);
    if (PlaysFile(tv)) {
        // The played recording keeps the channel entry's crop as its own.
        CSelData& rec = tv.m_pFrame->m_playedRec;
        rec.m_rcDspCrop = plat::Rect(*v[0], *v[1], *v[2], *v[3]);
        rec.m_bVideoSetChanged = true;
    } else if (CDgChan* d = TunedEntry(tv)) {
        for (int i = 0; i < 4; ++i) d->m_rc[i] = *v[i];
    }
}

// The playback rate's name on the menu's speed line (empty for a rate it has no name for).
std::string RateName(double rate) {
    struct R {
        double rate;
        const char* name;
    };
    static const R names[] = {{1, "1"}, {0.5, "1/2"}, {0.25, "1/4"}, {0.125, "1/8"}, {2, "2"}, {4, "4"}, {8, "8"}};
    for (const R& r : names)
        if (rate == r.rate) return r.name;
    return {};
}

// The media position face's rate (automation ids of its Rate property).
constexpr int32_t kPutRate = 0x6002000A, kGetRate = 0x6002000B;

}  // namespace

CChanSettings* CTVView::GetCurChanSettings() {
    CTuneProfile* p = m_pSettings ? m_pSettings->GetCurProfile() : nullptr;
    if (!p) return nullptr;
    if (p->m_nCurChanSetting >= 0 && p->m_nCurChanSetting < static_cast<int>(p->m_arChanSettings.size()))
        return &p->m_arChanSettings[static_cast<size_t>(p->m_nCurChanSetting)];
    // A profile without an entry for its current index: the value reaches the control only.
    if (!m_bChanIndexLogged) {
        m_bChanIndexLogged = true;
        LogFault(plat::strprintf("tune profile \"%s\" has no picture entry %d; picture values are not stored",
                                 p->m_sName.c_str(), p->m_nCurChanSetting));
    }
    return nullptr;
}

void CTVView::ToggleMute() {
    plat::VariantBool mute(false);
    Get(m_pTVCtrl, ztvctrl_id::kIsMute, mute);
    Ctl(m_pTVCtrl, ztvctrl_id::kMute, plat::VariantBool(mute.value == 0));
}

void CTVView::VolumeUp() { Ctl(m_pTVCtrl, ztvctrl_id::kVolumeUp); }
void CTVView::VolumeDown() { Ctl(m_pTVCtrl, ztvctrl_id::kVolumeDown); }

void CTVView::ToggleCaptions() {
    plat::VariantBool can(false), on(false);
    Get(m_pTVCtrl, ztvctrl_id::kCanCC, can);
    if (can.value == 0) return;
    Get(m_pTVCtrl, ztvctrl_id::kIsCCOn, on);
    Ctl(m_pTVCtrl, ztvctrl_id::kSetCC, plat::VariantBool(on.value == 0));
}

// The keys name the inputs as the control does (tuner 1, composite 2, S-Video 3); the tune
// profile stores the connection as the control and the tuner settings read it back (tuner 0,
// composite 1, S-Video 2). The control keeps the input it routes now in the settings
// (`DefaultPin`), the one its next start routes: the record takes it over so that saving
// the record keeps it.
static void StoreInput(CTunerSettings* settings, int input) {
    if (!settings) return;
    if (CTuneProfile* p = settings->GetCurProfile()) p->m_nTunerConnection = input - 1;
    settings->m_nDefaultPin = settings->ReadInt(CTunerSettings::kSection, "DefaultPin", settings->m_nDefaultPin);
}

void CTVView::SelectInput(int input) {
    Ctl(m_pTVCtrl, ztvctrl_id::kSetInputType, int32_t(input));
    StoreInput(m_pSettings, input);
}

void CTVView::CycleInput() {
    int32_t n = 0;
    Get(m_pTVCtrl, ztvctrl_id::kInputType, n);
    if (++n > 3) n = 1;
    Ctl(m_pTVCtrl, ztvctrl_id::kSetInputType, n);
    StoreInput(m_pSettings, n);
}

void CTVView::SetAspect(int aspect) {
    Ctl(m_pTVCtrl, ztvctrl_id::kSetAspectRatio, int32_t(aspect));
    StoreAspect(*this, aspect - 1);
}

void CTVView::ToggleAspect() {
    Ctl(m_pTVCtrl, ztvctrl_id::kToggleAspectRatio);
    int32_t now = 0;
    if (Get(m_pTVCtrl, ztvctrl_id::kAspectRatio, now)) StoreAspect(*this, now - 1);
}

void CTVView::SetZoom(int zoomX, int zoomY, int offsetX, int offsetY) {
    Ctl(m_pTVCtrl, ztvctrl_id::kSetZoom, int32_t(zoomX), int32_t(zoomY), int32_t(offsetX), int32_t(offsetY));
}

void CTVView::ZoomBothDown() { StepZoom(*this, -1, -1, 0, 0); }
void CTVView::ZoomBothUp() { StepZoom(*this, 1, 1, 0, 0); }
void CTVView::ZoomXDown() { StepZoom(*this, -1, 0, 0, 0); }
void CTVView::ZoomXUp() { StepZoom(*this, 1, 0, 0, 0); }
void CTVView::ZoomYDown() { StepZoom(*this, 0, -1, 0, 0); }
void CTVView::ZoomYUp() { StepZoom(*this, 0, 1, 0, 0); }
void CTVView::OffsetXDown() { StepZoom(*this, 0, 0, -1, 0); }
void CTVView::OffsetXUp() { StepZoom(*this, 0, 0, 1, 0); }
void CTVView::OffsetYDown() { StepZoom(*this, 0, 0, 0, -1); }
void CTVView::OffsetYUp() { StepZoom(*this, 0, 0, 0, 1); }
void CTVView::CropMore() { CropStep(*this, 1); }
void CTVView::CropLess() { CropStep(*this, -1); }

void CTVView::ResetZoom() {
    Ctl(m_pTVCtrl, ztvctrl_id::kSetZoom, int32_t(0), int32_t(0), int32_t(0), int32_t(0));
    StoreZoom(*this, kZoomX | kZoomY | kOffX | kOffY, 0, 0, 0, 0);
    if (PlaysFile(*this)) m_pFrame->m_playedRec.m_rcDspCrop = plat::Rect();
}

bool CTVView::OnTVMenuKey(int key, int line, std::string& lineText) {
    auto tr = [this](const char* t) { return m_pFrame ? m_pFrame->Translate(t) : std::string(t); };
    if (line == 22) {
        // The programme of a multi-programme file.
        if (!m_pMediaSeeking || (key != plat::VK_LEFT && key != plat::VK_RIGHT)) return false;
        int32_t count = 0, current = 0;
        Get(m_pTVCtrl, ztvctrl_id::kFilePrograms, count);
        Get(m_pTVCtrl, ztvctrl_id::kFileProgram, current);
        if (key == plat::VK_LEFT ? current < 2 : current >= count) return true;
        current += key == plat::VK_LEFT ? -1 : 1;
        Ctl(m_pTVCtrl, ztvctrl_id::kSetFileProgram, current);
        lineText = plat::strprintf("< %s: %d/%d >", tr("@Program").c_str(), current, count);
        return true;
    }
    if (line == 9) {
        // The playback speed, halved or doubled between 1/8 and 8.
        if (!m_pMediaSeeking || (key != plat::VK_LEFT && key != plat::VK_RIGHT)) return false;
        double rate = 1;
        plat::invokeHelper<plat::Variant>(m_pMediaSeeking.get(), kGetRate, InvokeKind::Method, nullptr, &rate);
        if (key == plat::VK_LEFT) {
            if (!(rate > 0.125)) return false;
            rate *= 0.5;
        } else {
            if (!(rate < 8)) return false;
            rate *= 2;
        }
        plat::invokeHelper<plat::Variant>(m_pMediaSeeking.get(), kPutRate, InvokeKind::Method, nullptr, rate);
        plat::invokeHelper<plat::Variant>(m_pMediaSeeking.get(), kGetRate, InvokeKind::Method, nullptr, &rate);
        lineText = "< " + tr("@Speed") + " X " + RateName(rate) + " >";
        return true;
    }
    if (line != 8 || key != 13 || !m_pSettings) return false;
    int m = -1;
    if (PlaysFile(*this)) {
        m = m_pSettings->m_nFileAspectRatio;
    } else if (const CChanSettings* e = GetCurChanSettings()) {
        m = e->m_nAspectRatio;
    }
    if (++m > 3) m = -1;
    Ctl(m_pTVCtrl, ztvctrl_id::kSetAspectRatio, int32_t(m + 1));
    StoreAspect(*this, m);
    if (PlaysFile(*this)) {
        // The played recording keeps the chosen aspect, so the write-back on stop stores it.
        m_pFrame->m_playedRec.m_nDspRatio = m;
        m_pFrame->m_playedRec.m_bVideoSetChanged = true;
    }
    std::string name;
    switch (m) {
    case -1: name = tr("@Original"); break;
    case 0: name = tr("@Stretch"); break;
    case 1: name = "4 X 3"; break;
    case 2: name = "16 X 9"; break;
    default: name = tr("@Auto"); break;
    }
    lineText = tr("@Aspect") + " [^" + name + "^]";
    return true;
}

void CTVView::ChooseAudioTrack() {
    if (PlaysFile(*this) || !m_pTVCtrl || !m_pFrame) return;
    int32_t n = 0, current = 0;
    Get(m_pTVCtrl, ztvctrl_id::kDigitalAudioCount, n);
    Get(m_pTVCtrl, ztvctrl_id::kCurrentAudioPID, current);
    std::vector<int32_t> pids;
    std::vector<std::pair<int, std::string>> items;
    int pre = -1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t pid = 0;
        std::string name;
        Ctl(m_pTVCtrl, ztvctrl_id::kGetDigitalAudioInfo, i, &pid, &name);
        pids.push_back(pid);
        items.emplace_back(i + 1, name.empty() ? plat::strprintf("Audio #%d", i + 1)
                                               : plat::strprintf("Audio #%d %s", i + 1, name.c_str()));
        if (pid == current) pre = i;
    }
    // Over the picture (full screen, the frame's TV window, the view filling the frame) the
    // view owns the menu; else the frame.
    const bool overPicture = m_bFullScreen || m_pFrame->IsTVWindowMode() || m_bFullFrame;
    const int chosen = m_pFrame->RunChoiceMenu({}, items, pre, overPicture ? m_hWnd : plat::kNoWindow);
    if (chosen >= 1 && chosen <= static_cast<int>(pids.size()))
        Ctl(m_pTVCtrl, ztvctrl_id::kSetCurrentAudioPID, pids[static_cast<size_t>(chosen - 1)]);
}

std::string CTVView::ScreenCapName(const std::string& file) {
    // Only the file name's own extension goes: a full stop in a folder's name stays.
    return file.substr(0, file.size() - plat::fileExtension(file).size()) + ".bmp";
}

void CTVView::CaptureScreen() {
    if (!PlaysFile(*this) || !m_pTVCtrl || m_sFileName.empty()) return;
    if (m_pDetailsWnd && m_pDetailsWnd->exists()) {
        if (m_pDetails && m_pDetailsWnd == m_pDetails.get())
            m_pDetails->DestroyWindow();  // its picture leaves the composer too
        else
            m_pDetailsWnd->destroy();
        // Let the video show again without the window before its picture is taken.
        plat::LoopOptions o;
        o.timeoutMs = m_nCaptureWaitMs;
        plat::runUntil([] { return false; }, o);
    }
    m_pFrame->ReleaseCachedImage(ScreenCapName(m_sFileName));
    Ctl(m_pTVCtrl, ztvctrl_id::kSaveScreenCap, m_sFileName);
}
