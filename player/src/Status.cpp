// The DVD player's status bar: the twin of the progress bar over the disc's navigator.
#include <algorithm>

#include "Bars.h"
#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/media/dvd.h"

namespace ketdvd {

namespace {

constexpr uintptr_t kCountdownTimer = 10, kFadeTimer = 12;

// Whole seconds, with the frames dropped: 1:02:03 gives 3723.
int32_t Seconds(const plat::DvdTimecode& t) { return t.hours * 3600 + t.minutes * 60 + t.seconds; }

std::string Hms(const plat::DvdTimecode& t) { return plat::strprintf("%02d:%02d:%02d", t.hours, t.minutes, t.seconds); }

// One reading of the disc, used by both ReadDisc and Render. Without a navigator present stays
// false and the other fields keep their defaults.
struct DiscState {
    bool present = false;
    plat::DvdPlaybackLocation location;
    plat::DvdTimecode total;
    uint32_t chapters = 0;
    plat::FilterState state = plat::FilterState::Stopped;
    double rate = 1.0;
};

DiscState ReadState(CDVDPlayer* p) {
    DiscState s;
    if (!p || !p->pDvdInfo) return s;
    s.present = true;
    // The location has to be read first: its title number selects the title whose chapters are
    // counted below.
    p->pDvdInfo->getCurrentLocation(&s.location);
    uint32_t flags = 0;
    p->pDvdInfo->getTotalTitleTime(&s.total, &flags);
    p->pDvdInfo->getNumberOfChapters(s.location.titleNum, &s.chapters);
    // Without pMC the state stays at its default, Stopped.
    if (p->pMC) p->pMC->getState(0, &s.state);
    s.rate = p->m_dRate;
    return s;
}

} // namespace

// Maps a position on the track to a time in proportion to its width. With the track at left 100
// and 400 wide, x = 300 in a title of 7300 seconds gives 200 * 7300 / 400 = 3650, so 1:00:50. A
// position beyond the right end is held to the total, and a track without width gives the default
// timecode.
plat::DvdTimecode CStatus::JumpTime(int x, const plat::Rect& track, int64_t totalSeconds) {
    plat::DvdTimecode tc;
    if (track.width() <= 0) return tc;
    const int64_t target = std::min<int64_t>(int64_t(x - track.left) * totalSeconds / track.width(), totalSeconds);
    const int64_t hours = target / 3600;
    tc.hours = uint8_t(hours);
    tc.minutes = uint8_t((target - hours * 3600) / 60);
    tc.seconds = uint8_t(target % 60);
    tc.frames = 0;
    return tc;
}

// Stopped and paused win over the rate, which counts only while the disc runs. A rate of 2 reads
// "FF x 2", 0.5 reads "FF x 0.5" and -2 reads "BW x 2".
std::string DvdStateWord(plat::FilterState state, double rate) {
    if (state == plat::FilterState::Stopped) return "Stop";
    if (state == plat::FilterState::Paused) return "Pause";
    if (rate == 1.0) return "Play";
    return rate > 0 ? plat::strprintf("FF x %G", rate) : plat::strprintf("BW x %G", -rate);
}

// Gives the design its values as text. A zero title or chapter number gives an empty string
// instead of "0", the times are blank while the title is 0, and the speed is blank at normal rate.
// Unknown names give an empty string too.
std::string CDVDBarDataProvider::GetDataValue(const std::string& name) {
    if (name == "curtime") return m_nTitle != 0 ? m_sCurTime : std::string();
    if (name == "totaltime") return m_nTitle != 0 ? m_sTotalTime : std::string();
    if (name == "playstatus") return std::to_string(m_nPlayStatus);
    if (name == "chapter") return m_nChapter ? std::to_string(m_nChapter) : std::string();
    if (name == "chapters") return m_nChapters ? std::to_string(m_nChapters) : std::string();
    if (name == "title") return m_nTitle ? std::to_string(m_nTitle) : std::string();
    if (name == "playspeed") return m_dPlaySpeed != 1.0 ? plat::strprintf("x %G", m_dPlaySpeed) : std::string();
    if (name == "bartotal") return std::to_string(m_nBarTotal);
    if (name == "barcurrent") return std::to_string(m_nBarCurrent);
    return {};
}

void CDVDBarDataProvider::RunCommand(const std::string& command) {
    CDVDPlayer* dvd = SurfaceDVDPlayer();
    if (!dvd) return;
    // WM_APPCOMMAND carries its command in the high word of lParam, hence the shift. It is posted,
    // so the button's handler returns before the player acts.
    const auto appCommand = [dvd](int cmd) { dvd->post(plat::WM_APPCOMMAND, 0, plat::LParam(cmd) << 16); };
    if (command == "_play_") {
        // One button serves two purposes: at normal rate it sends the pause command, at any other
        // rate it first brings the rate back to 1.0.
        if (dvd->m_dRate == 1.0) appCommand(plat::APPCOMMAND_MEDIA_PAUSE);
        else dvd->SetPlayRate(1.0);
    } else if (command == "_stop_") {
        dvd->Stop(1);
    } else if (command == "_ptrack_") {
        appCommand(plat::APPCOMMAND_MEDIA_PREVIOUSTRACK);
    } else if (command == "_back_") {
        dvd->FastBackward();
    } else if (command == "_forward_") {
        dvd->FastForward();
    } else if (command == "_ntrack_") {
        appCommand(plat::APPCOMMAND_MEDIA_NEXTTRACK);
    } else if (command == "_goback_") {
        dvd->post(plat::WM_COMMAND, 376, 0);
    } else if (command == "_close_" && plat::isWindow(dvd->m_hStatusBar)) {
        // Posted rather than destroyed directly, because the command may come from the very bar
        // that is to close.
        plat::postMessage(dvd->m_hStatusBar, plat::WM_CLOSE, 0, 0);
    }
}

CStatus::CStatus() : CBarBase("progDVDPanel", 137) {}

CStatus::~CStatus() {
    if (exists()) destroy();
    clearMessageMap();
}

// Starts the one-second countdown from nTime. The fade begins at alpha 64 only when both the bar
// and the application want it; otherwise the bar is opaque at once and m_bFadeIn is cleared.
void CStatus::Show(int32_t nTime) {
    CreateImage();
    m_nTimeLeft = m_nShowTime = nTime;
    setTimer(kCountdownTimer, 1000);
    if (m_bFadeIn && App().m_bUseFade) {
        m_nAlpha = 64;
        setTimer(kFadeTimer, 60);
    } else {
        m_bFadeIn = false;
        m_nAlpha = 255;
    }
}

CDVDBarDataProvider CStatus::ReadDisc(CDVDPlayer* player) {
    CDVDBarDataProvider d;
    const DiscState s = ReadState(player);
    if (!s.present) return d;
    d.m_sCurTime = Hms(s.location.timeCode);
    d.m_sTotalTime = Hms(s.total);
    // Stays 1.0 when stopped or paused, whatever the player's rate, so "playspeed" is then blank.
    d.m_dPlaySpeed = 1.0;
    d.m_nTitle = int32_t(s.location.titleNum);
    d.m_nChapter = int32_t(s.location.chapterNum);
    d.m_nChapters = int32_t(s.chapters);
    // The status codes are 0 normal play, 1 stopped, 2 paused, 3 backward and 4 any other rate.
    // Direction lies in the code and the speed is kept positive: a rate of -2 gives status 3 and
    // speed 2.
    if (s.state == plat::FilterState::Stopped) d.m_nPlayStatus = 1;
    else if (s.state == plat::FilterState::Paused) d.m_nPlayStatus = 2;
    else if (s.rate == 1.0) d.m_nPlayStatus = 0;
    else if (s.rate < 0) d.m_nPlayStatus = 3, d.m_dPlaySpeed = -s.rate;
    else d.m_nPlayStatus = 4, d.m_dPlaySpeed = s.rate;
    d.m_nBarTotal = Seconds(s.total);
    d.m_nBarCurrent = Seconds(s.location.timeCode);
    return d;
}

void CStatus::Render(plat::Image& image) {
    using namespace plat;
    CDVDPlayer* dvd = SurfaceDVDPlayer();
    // The design comes first; the plain drawing below is used when there is no UI manager or
    // DrawDesign returns false.
    if (App().m_pUIMgr) {
        CDVDBarDataProvider data = ReadDisc(dvd);
        if (DrawDesign(image, data)) return;
    }
    const CDispParams& disp = App().m_disp;
    // The layout scales with F, on a base of 22: F = 22 gives W40 = 40 and x = 48, F = 44 gives 80
    // and 96.
    const int32_t F = ScaleUnit(), W40 = F * 40 / 22, x = W40 + F * 8 / 22;
    Canvas dc(image);
    dc.fillRect(image.rect(), disp.infoColor);
    dc.setBackTransparent(true);
    dc.setTextColor(disp.infoTextColor);
    dc.setFont(Font::cached(ArialSpec(-F, FW_BOLD)));
    const DiscState s = ReadState(dvd);
    if (s.present) {
        const DvdTimecode& c = s.location.timeCode;
        const std::string line =
            strprintf("Chapter : %d / %d  Title : %d   %d:%02d:%02d / %d:%02d:%02d", int(s.location.chapterNum),
                      int(s.chapters), int(s.location.titleNum), c.hours, c.minutes, c.seconds, s.total.hours,
                      s.total.minutes, s.total.seconds);
        dc.textOut(x, W40 + 2, line);
        const std::string word = DvdStateWord(s.state, s.rate);
        dc.setTextColor(rgb(225, 225, 0));
        // The state word follows the line at a gap of 50, measured while the same font is still
        // selected.
        dc.textOut(x + dc.textExtent(line).cx + 50, W40 + 2, word);
    }
    if (!m_sTitle.empty()) {
        // The zoom is a percentage added to F: 22 with a zoom of 50 gives 33.
        dc.setFont(Font::cached(ArialSpec(-(F + F * App().m_nFontZoom / 100), FW_BOLD)));
        dc.setTextColor(rgb(255, 240, 255));
        dc.textOut(x, 8, m_sTitle);
        if (!m_sChapterName.empty()) {
            dc.setTextColor(rgb(155, 155, 155));
            dc.textOut(x + dc.textExtent(m_sTitle).cx + 20, 4, m_sChapterName);
        }
    }
}

bool CStatus::OsdMode() const { return DvdExclusiveOsdMode(SurfaceDVDPlayer()); }

// A temporary provider is enough, since its RunCommand works on the surface's player and reads
// none of the provider's own fields.
void CStatus::RunCommand(const std::string& command) { CDVDBarDataProvider().RunCommand(command); }

void CStatus::PassNavigationKey(uint32_t key) {
    if (m_pPlayer && m_pPlayer->exists()) m_pPlayer->post(plat::WM_KEYDOWN, key, 0);
}

bool CStatus::CanSeek() const {
    CDVDPlayer* dvd = SurfaceDVDPlayer();
    return dvd && dvd->pDvdInfo && dvd->pDvdControl;
}

// Reads the title's length anew at each seek, so the jump fits the title now playing. The
// requested time and the navigator's result are kept in m_tcJump and m_hrJump.
void CStatus::SeekAt(int x) {
    CDVDPlayer* dvd = SurfaceDVDPlayer();
    if (!dvd || !dvd->pDvdInfo || !dvd->pDvdControl || m_rcTrack.width() <= 0) return;
    plat::DvdTimecode total;
    uint32_t flags = 0;
    plat::DvdPlaybackLocation here;
    dvd->pDvdInfo->getCurrentLocation(&here);
    dvd->pDvdInfo->getTotalTitleTime(&total, &flags);
    const plat::DvdTimecode tc = JumpTime(x, m_rcTrack, Seconds(total));
    m_tcJump = tc;
    m_hrJump = dvd->pDvdControl->playAtTime(tc, plat::DVD_CMD_FLAG_Flush);
}

void CStatus::OnCountdown() {
    // The picture is made once more even on the last tick.
    CountdownRanOut();
    CreateImage();
    invalidate();
    update();
    setFocus();
}

// In exclusive mode the bar is an overlay image, which has to be removed under the name "Status"
// that PaintOsd gave it. Otherwise the player repaints the area the bar covered.
void CStatus::OnDestroyBar() {
    killTimer(kCountdownTimer);
    killTimer(kFadeTimer);
    CDVDPlayer* dvd = SurfaceDVDPlayer();
    if (dvd && dvd->m_bVMR9Exclusive) {
        RemoveOsdImage(dvd, "Status");
    } else if (dvd) {
        dvd->invalidate();
    }
}

void CStatus::PaintOsd(CPlayerWindow* player) {
    ShowOsdImage(player, "Status", *this, m_bmpImage, InfoTransparency(player));
    setFocus();
}

// Sent, not posted as in the provider's RunCommand, so the player has handled the command when
// this returns.
void CStatus::OtherAppCommand(plat::WParam w, plat::LParam l) {
    if (CDVDPlayer* dvd = SurfaceDVDPlayer()) dvd->send(plat::WM_APPCOMMAND, w, l);
}

} // namespace ketdvd
