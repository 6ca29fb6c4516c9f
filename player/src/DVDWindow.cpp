// The DVD player window's life: creation (backdrop, graph), the start of playback, the
// navigator's events, the window timers, the idle logo, stop with its report to the shell,
// and the teardown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Bars.h"
#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "Resources.h"
#include "TitleBar.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/media/capture.h"
#include "plat/ui/loop.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::HResult;

namespace {

constexpr const char* kSection = "Player";
// These names head the trace lines, so a log shows which step of creation, start or teardown was
// reached last.
constexpr const char* kOnCreate = "CDVDPlayer::OnCreate";
constexpr const char* kOnDvdEvent = "CDVDPlayer::OnDvdEvent";
constexpr const char* kOnDestroy = "CDVDPlayer::OnDestroy";
constexpr const char* kInit = "CDVDPlayer::Init";
constexpr const char* kOnTimer = "CDVDPlayer::OnTimer";
// The navigator's disc-ejected event: the queue is drained no further.
constexpr int32_t EC_DVD_DISC_EJECTED = 0x118;

// Null when there is no presenter or it is of another class, so callers test the result before
// using it.
CAllocator* Presenter(const CDVDPlayer& w) { return dynamic_cast<CAllocator*>(w.m_pPresenter.get()); }

// Frames are left out: 1:02:03 gives (60 + 2) * 60 + 3 = 3723.
int32_t Seconds(const plat::DvdTimecode& t) { return (t.hours * 60 + t.minutes) * 60 + t.seconds; }

} // namespace

plat::VideoWindow* VideoWindowOf(CDVDPlayer& w);

// The window's message map (set up once, before the window is made).
void RegisterDVDMessages(CDVDPlayer& w);

// Reports success whatever Init met; whether the disc plays is told by m_bPlaying.
HResult CDVDPlayer::InitPlayback() {
    Init();
    return plat::S_OK;
}

// ---- creation ----

int64_t OnCreateDVD(CDVDPlayer& w) {
    CKetDVDPlayerApp& app = App();
    // The frame loses its sizing border; children are clipped.
    w.setStyle((w.style() & ~plat::WS_THICKFRAME) | plat::WS_CLIPCHILDREN);
    // Keep the computer and the display awake while the window lives.
    w.m_bExecStateHeld = w.m_keepAwake.acquire("Nuvadex", "DVD playback");
    w.m_bVMR9 = w.m_bVMRActive = false;
    w.m_hAccel = 128;
    w.LoadSettings();
    w.LoadPictureSettings();
    w.Trace(kOnCreate, "Here01");

    // Built once: a later creation with the same object finds the backdrop in place and skips this
    // block.
    if (w.m_bmpBackdrop.isNull()) {
        plat::Image logo = LoadLogoBitmap(app.m_sInstallFolder);
        if (!logo.isNull()) {
            w.Trace(kOnCreate, "Here01-1");
            w.m_bmpBackdrop = std::move(logo);
            w.Trace(kOnCreate, "Here01-2");
        } else {
            w.Trace(kOnCreate, "Here01-3");
            // Without a logo a small plain picture takes its place, so the sizes and buffers below
            // are not zero.
            w.m_bmpBackdrop = plat::Image(30, 30);
            w.m_bmpBackdrop.fill(0xFF0000FF);
            w.Trace(kOnCreate, "Here01-4");
        }
        w.m_nBackdropWidth = w.m_bmpBackdrop.width();
        w.m_nBackdropHeight = w.m_bmpBackdrop.height();
        w.m_Plasma.Create(w.m_nBackdropWidth, w.m_nBackdropHeight);
        w.m_Plasma.m_nAlpha = 40;
        w.Trace(kOnCreate, "Here01-5");
        w.m_bmpWork = w.m_bmpBackdrop.copy(w.m_bmpBackdrop.rect());
        // Bytes of a 32-bit picture whose rows are padded to 4 bytes. For 30 by 30 it is 960 bits
        // a row, already a multiple of 32, so 120 bytes times 30 rows gives 3600.
        w.m_cbBackdropBits = ((32 * w.m_nBackdropWidth + 31) & ~31) / 8 * w.m_nBackdropHeight;
        w.m_pBackdropBits.assign(size_t(w.m_cbBackdropBits), 0);
        w.Trace(kOnCreate, "Here01-6");
        const std::vector<uint8_t> b = w.m_bmpBackdrop.toBits(32);
        w.Trace(kOnCreate, "Here01-7");
        // Copies the shorter of the two lengths, so neither buffer is overrun should the picture's
        // rows be laid out differently.
        std::copy_n(b.begin(), std::min(b.size(), w.m_pBackdropBits.size()), w.m_pBackdropBits.begin());
        w.Trace(kOnCreate, "Here01-8");
        w.m_bmpWork.setBits(w.m_nBackdropWidth, w.m_nBackdropHeight, 32, w.m_pBackdropBits.data());
        w.Trace(kOnCreate, "Here01-9");
        w.m_nLogoPos = 0;
    }
    w.Trace(kOnCreate, "Here02");
    w.setStyle(w.style() & ~(plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_THICKFRAME | plat::WS_MINIMIZEBOX |
                             plat::WS_MAXIMIZEBOX));
    if (w.IsFullScreen()) {
        // The window reaches past the screen by its frame on each side, so the client area covers
        // the screen. With a frame of 4, a screen 1920 wide at 0 gives left -4 and width 1928.
        const plat::Rect f = app.m_rcFullScreen;
        w.setWindowPos(plat::kNoWindow, f.left - kDvdFrameX, f.top - kDvdFrameY, f.width() + 2 * kDvdFrameX,
                       f.height() + 2 * kDvdFrameY, plat::SWP_NOZORDER);
    }
    w.show(plat::SW_SHOW);
    // The plasma backdrop runs while the graph is built.
    const plat::Rect full = app.m_rcFullScreen;
    // From here on every way out must stop this thread, as the early returns below do; it draws on
    // this window.
    w.m_PlasmaThread.Start(w.m_bmpBackdrop, &w, 10, 0, w.IsFullScreen() ? &full : nullptr);

    HResult hr = plat::createDvdGraphBuilder(&w.pDvdGB);
    if (hr < 0) {
        w.m_PlasmaThread.Stop();
        return hr;
    }
    hr = w.pDvdGB->getFiltergraph(&w.pGB);
    if (hr < 0 || !w.pGB) {
        w.m_PlasmaThread.Stop();
        // A call that succeeds but hands over no graph is turned into a failure, so the caller
        // does not go on without one.
        return hr < 0 ? hr : plat::E_FAIL;
    }
    w.pME = plat::queryInterface<plat::MediaEvent>(w.pGB);
    if (!w.pME) {
        w.m_PlasmaThread.Stop();
        return plat::E_NOINTERFACE;
    }
    w.Trace(kOnCreate, "Here03");
    // Exclusive mode draws through our own presenter, made before the renderer is set up.
    if (w.m_bVMR9Exclusive && !w.m_pPresenter) {
        HResult made = plat::E_FAIL;
        // The result comes back through made, apart from the object. A presenter that failed to
        // set itself up is not kept, and m_pPresenter stays empty.
        auto presenter = plat::makeObject<CAllocator>(&made, w.handle(), w.IsFullScreen());
        if (made >= 0) w.m_pPresenter = presenter;
    }
    // The graph is first built filter by filter with the chosen parts. If that fails, the DVD
    // graph builder gets its turn below.
    hr = w.RenderDVDManually();
    // Presenter and renderer must know each other before frames are shown. This is the presenter's
    // half of the link, and teardown undoes it first.
    if (CAllocator* p = Presenter(w); p && w.m_pAllocNotify) p->AdviseNotify(w.m_pAllocNotify.get());
    if (hr < 0) {
        // What the failed try put into the graph is taken out, so the builder does not meet
        // leftover decoders or a second navigator.
        for (plat::Ref<plat::Filter>* f : {&w.m_pVideoDecFilter, &w.m_pAudioDecFilter, &w.m_pDVDNav})
            if (*f) w.pGB->removeFilter(*f);
        // The members are cleared as well. Init and the logo code choose their way by testing pWC
        // and m_pEVPVideo, so a stale one would send them to a renderer that is no longer in use.
        w.m_pVideoDecFilter = nullptr;
        w.m_pAudioDecFilter = nullptr;
        w.m_pLine21DecFilter = nullptr;
        w.m_pDVDNav = nullptr;
        w.m_pFddShow = nullptr;
        w.pWC = nullptr;
        w.m_pEVPVideo = nullptr;
        hr = w.RenderDVDWithBuilder();
        plat::Ref<plat::Filter> f;
        // The builder picks its own decoders, so they are found afterwards by the media type they
        // take, for the code that works with these members.
        if (FindFilterByMediaType(w.pGB.get(), &plat::MEDIATYPE_DVD_ENCRYPTED_PACK, plat::MEDIASUBTYPE_MPEG2_VIDEO,
                                  &f) >= 0)
            w.m_pVideoDecFilter = f;
        // Let go of the video decoder first, so the test of f below speaks for the audio search
        // alone.
        f = nullptr;
        if (FindFilterByMediaType(w.pGB.get(), &plat::MEDIATYPE_DVD_ENCRYPTED_PACK, plat::MEDIASUBTYPE_DOLBY_AC3, &f) >=
                0 &&
            f)
            w.m_pAudioDecFilter = f;
        else if (FindFilterByMediaType(w.pGB.get(), &plat::MEDIATYPE_DVD_ENCRYPTED_PACK,
                                       plat::MEDIASUBTYPE_DVD_LPCM_AUDIO, &f) >= 0)
            w.m_pAudioDecFilter = f;
    }
    // The backdrop ends here whether or not a graph came about; the video or the idle window takes
    // over the surface.
    w.m_PlasmaThread.Stop();
    // Without a playable graph the window stays, and the shell hears nothing.
    if (hr < 0) return 0;

    w.SetDvdOptions();
    w.pMC = plat::queryInterface<plat::MediaControl>(w.pGB);
    if (!w.pMC) return plat::E_NOINTERFACE;
    w.pMS = plat::queryInterface<plat::MediaSeeking>(w.pGB);
    if (!w.pMS) return plat::E_NOINTERFACE;
    w.pMP = w.pGB;  // the graph answers position questions itself
    // The graph has no video window face of its own: its renderer's stands for it.
    w.pVW = plat::queryInterface<plat::VideoWindow>(w.m_pVideo);
    // If the renderer has no such face, the first filter that has one is used. None may be found,
    // so later code tests pVW before each use.
    if (!w.pVW)
        for (const plat::Ref<plat::Filter>& f : w.pGB->filters())
            if (auto vw = plat::queryInterface<plat::VideoWindow>(f)) {
                w.pVW = vw;
                break;
            }
    w.pBV = plat::queryInterface<plat::BasicVideo>(w.pGB);
    if (!w.pBV) return plat::E_NOINTERFACE;
    w.pBA = plat::queryInterface<plat::BasicAudio>(w.pGB);
    if (!w.pBA) return plat::E_NOINTERFACE;
    // Posted at the very end, once the interfaces required above are there; the early returns skip
    // it.
    if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 5, 0);
    return 0;
}

// ---- start ----

void CDVDPlayer::Init() {
    Record("Init");
    ApplyPictureSettings();
    if (!pME) return;
    // Set before the graph runs, so the first navigator events are announced too; OnGraphNotify
    // then takes them from the queue.
    if (pME->setNotifyWindow(int32_t(handle()), WM_GRAPHNOTIFY, 0) < 0) return;
    if (pVW) {
        // The renderer's window becomes a hidden child that passes its messages on to this one.
        // Auto-show is turned off first, otherwise it would appear by itself when the graph runs.
        pVW->putAutoShow(false);
        pVW->putMessageDrain(int32_t(handle()));
        pVW->putOwner(int32_t(handle()));
        pVW->putWindowStyle(int32_t(plat::WS_CHILD | plat::WS_CLIPSIBLINGS));
        pVW->putVisible(false);
        pVW->putCaption("");
    }
    // A failure here leaves m_bPlaying unset: no timers start and no title is asked for.
    if (InitVideoWindow(1, 1) < 0) return;
    // Shown only if no windowless or EVP control draws the picture; with one of those the child
    // window stays hidden.
    if (!pWC && !m_pEVPVideo && pVW) {
        pVW->setWindowForeground(true);
        pVW->putVisible(true);
    }
    // Title 0 stands for "no place". Both are cleared before the store is read, so a place from
    // the previous disc is not resumed on this one.
    m_Restore.titleNum = 0;
    m_Pending.titleNum = m_Pending.chapterNum = 0;
    // Must come before the three loads, because StorePath builds the file names from this id.
    if (pDvdInfo) pDvdInfo->getDiscID("", &m_ullDiscID);
    LoadFFDPreset();
    LoadDiscStore();
    LoadChapterNames();
    // Applied a second time because LoadDiscStore may just have brought this disc's own colours.
    ApplyPictureSettings();
    if (m_bVMRActive && m_pVideo) {
        const plat::Guid before = m_guidDeinterlace;
        ListDeinterlaceModes(m_sDeinterlaceName);
        // Acts only when listing the modes settled on a different, real one. The choice is then
        // saved and the renderer set up and connected anew, so the mode takes effect before the
        // graph runs.
        if (!m_guidDeinterlace.isNull() && m_guidDeinterlace != before) {
            SaveSettings();
            ConfigVMR(m_pVideo, m_bVMR9);
            ReconnectRendererInputs();
        }
    }
    bool restore = false;
    if (m_Restore.titleNum != 0) {
        // 2, the default, asks the user, 1 resumes without asking, and any other value starts
        // afresh.
        const int mode = Profile().getInt(kSection, "AutoRestorePlace", 2);
        if (mode == 2) restore = ShowMessage("Restore from last position ?", 4) == 1;
        else if (mode == 1) restore = true;
    }
    if (m_bVMR9Exclusive && m_pPresenter && m_bFullScreen) {
        // An exclusive device needs its window in front, so this comes before the reset. The focus
        // is set again afterwards, as the reset may take it away.
        setForeground();
        setFocus();
        if (CAllocator* p = Presenter(*this)) p->ResetDevice(true, false);
        setFocus();
    }
    // Set before run, so events and timers that follow already find the playing state. If run
    // fails they are taken back below.
    m_bPlaying = true;
    m_bPaused = false;
    m_bIdleLogo = false;
    m_bRestored = restore;
    Trace(kInit, "TEST1");
    if (!pMC || pMC->run() < 0) {
        // The disc does not play: the window says so to whoever asks its state.
        m_bPlaying = m_bPaused = false;
        m_bRestored = false;
        return;
    }
    Trace(kInit, "TEST2");
    setForeground();
    setFocus();
    // Both fire once, as OnTimer ends them. They apply the picture settings again after 0.4 and 4
    // seconds, when the video is under way, and the later one also sizes it.
    setTimer(10, 4000);
    setTimer(12, 400);
    if (restore) {
        // The whole place is pending: title, chapter and time. playTitle below covers the title,
        // and OnDvdEvent works toward the rest as the disc reports its position.
        m_Pending = m_Restore;
    } else if (Profile().getInt(kSection, "AutoStartTitle", 1) == 1 && pDvdInfo) {
        // Takes the title with the most audio streams as the main film. The test is strict, so the
        // first of equals wins: streams of 2, 8 and 8 give title 2. If no title answers, it stays
        // 1.
        uint32_t titles = 0, best = 1, most = 0;
        pDvdInfo->getNumberOfTitles(&titles);
        for (uint32_t t = 1; t <= titles; ++t) {
            plat::DvdTitleAttributes a;
            if (pDvdInfo->getTitleAttributes(t, &a) >= 0 && a.audioStreams > most) {
                most = a.audioStreams;
                best = t;
            }
        }
        // The chapter stays 0, which keeps OnDvdEvent from treating this as a place to resume.
        m_Pending.titleNum = best;
    }
    // Stays false if the command is refused, and the first suitable domain change then asks for
    // the title again.
    m_bStartTitleAsked = false;
    if (m_Pending.titleNum != 0 && pDvdControl)
        m_bStartTitleAsked =
            pDvdControl->playTitle(m_Pending.titleNum, plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block) >= 0;
    if (m_bFullScreen || App().m_bWindowMode) {
        SetCursorVisible(false);
        if (pVW) pVW->hideCursor(true);
    }
}

// ---- graph and navigator events ----

void CDVDPlayer::OnGraphNotify() {
    if (!pME) return;
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    // One message can stand for several events, so the queue is emptied without waiting. pME is
    // tested on each turn, and the loop ends if handling an event has released it.
    while (pME && pME->getEvent(&code, &p1, &p2, 0) == plat::S_OK) {
        if (code == EC_DVD_DISC_EJECTED) {
            // Parameters are freed on this way out too; each event taken from the queue owes one
            // such call.
            pME->freeEventParams(code, p1, p2);
            break;
        }
        OnDvdEvent(code, p1, p2);
        if (pME) pME->freeEventParams(code, p1, p2);
    }
}

void CDVDPlayer::OnDvdEvent(int32_t code, intptr_t param1, intptr_t param2) {
    // A place to resume has both title and chapter. A plain start title has chapter 0 and is left
    // out of the steps below.
    const bool pendingSet = m_Pending.titleNum != 0 && m_Pending.chapterNum != 0;
    plat::DvdPlaybackLocation here;
    // The position is asked only while a place is pending, which spares a navigator call on
    // ordinary events.
    const bool located = pendingSet && pDvdInfo && pDvdInfo->getCurrentLocation(&here) >= 0;
    switch (code) {
    case plat::EC_DVD_DOMAIN_CHANGE: {
        const auto domain = plat::DvdDomain(param1);
        // A navigator still reading its first block refuses commands, and a first-play
        // program without pictures goes on to a menu unannounced: the start title that was
        // refused is asked for at the first domain the disc reports.
        if (!m_bStartTitleAsked && m_Pending.titleNum != 0 && pDvdControl && domain != plat::DvdDomain::Title &&
            domain != plat::DvdDomain::Stop)
            m_bStartTitleAsked = pDvdControl->playTitle(m_Pending.titleNum, plat::DVD_CMD_FLAG_Flush) >= 0;
        if (domain == plat::DvdDomain::FirstPlay) {
            plat::DvdPlaybackLocation cur;
            // If the first-play part runs in a title other than the pending one, that title is
            // asked for again. Without Block, so event handling does not wait for the navigator.
            if (m_Pending.titleNum != 0 && pDvdControl && pDvdInfo && pDvdInfo->getCurrentLocation(&cur) >= 0 &&
                cur.titleNum != m_Pending.titleNum)
                pDvdControl->playTitle(m_Pending.titleNum, plat::DVD_CMD_FLAG_Flush);
            m_bMenuDomain = true;
        } else if (domain == plat::DvdDomain::VideoManagerMenu || domain == plat::DvdDomain::VideoTitleSetMenu) {
            m_bMenuDomain = true;
            if (pVW) pVW->hideCursor(false);
            Trace(kOnDvdEvent, "DVD_DOMAIN_VideoTitleSetMenu");
            SizeVideo();
        } else if (domain == plat::DvdDomain::Title) {
            m_bMenuDomain = false;
            m_bMenuShown = false;
            Trace(kOnDvdEvent, "DVD_DOMAIN_Title");
            SizeVideo();
            if (m_bFullScreen && pVW) pVW->hideCursor(true);
            const plat::Point p = plat::cursorPos();
            // Moving the pointer a pixel and back produces a mouse move, so the cursor is worked
            // out anew for the title without the user touching anything.
            plat::setCursorPos({p.x + 1, p.y + 1});
            plat::setCursorPos(p);
            setFocus();
            // The choice is made when the title domain is entered, since the streams searched
            // belong to the title that plays.
            SelectPreferredAudio();
        }
        m_ulDomain = uint32_t(param1);
        ResetRate();
        break;
    }
    case plat::EC_DVD_TITLE_CHANGE:
        m_ulTitle = uint32_t(param1);
        ResetRate();
        ShowStatusPanel(false);
        ShowTitleBar();
        Trace(kOnDvdEvent, "EC_DVD_TITLE_CHANGE");
        SizeVideo();
        // Resuming goes step by step. With title 3, chapter 5 pending, a change to title 1 asks
        // for title 3; the next change finds title 3 and asks for chapter 5.
        if (located && pDvdControl) {
            if (here.titleNum == m_Pending.titleNum) {
                if (here.chapterNum != m_Pending.chapterNum)
                    pDvdControl->playChapter(m_Pending.chapterNum, plat::DVD_CMD_FLAG_Flush);
            } else {
                pDvdControl->playTitle(m_Pending.titleNum, plat::DVD_CMD_FLAG_Flush);
            }
        }
        break;
    case plat::EC_DVD_CHAPTER_START:
        m_ulChapter = uint32_t(param1);
        if (located && here.titleNum == m_Pending.titleNum) {
            // Reaching the chapter ends the resume: title 0 makes pendingSet false for the events
            // that follow.
            if (m_ulChapter == m_Pending.chapterNum) m_Pending.titleNum = 0;
            else if (pDvdControl) pDvdControl->playChapter(m_Pending.chapterNum, plat::DVD_CMD_FLAG_Flush);
        }
        break;
    case plat::EC_DVD_CURRENT_HMSF_TIME: {
        const uint32_t v = uint32_t(param1);
        // The time comes packed with hours in the lowest byte, then minutes, seconds and frames:
        // 0x00030201 is 1 hour, 2 minutes and 3 seconds.
        m_CurTime = plat::DvdTimecode{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        // A time event while the place is still pending jumps to the stored time, unless playback
        // is there already. Clearing the title makes it happen once; otherwise each later time
        // event would jump back.
        if (located) {
            if (!(m_CurTime == m_Pending.timeCode) && pDvdControl)
                pDvdControl->playAtTime(m_Pending.timeCode, plat::DVD_CMD_FLAG_Flush);
            m_Pending.titleNum = 0;
        }
        if (v == 0) ResetRate();
        // Hidden only in full screen and outside menus, where the user needs to point at buttons.
        if (pVW) pVW->hideCursor(m_bFullScreen && !m_bMenuShown && !m_bMenuDomain);
        break;
    }
    case plat::EC_DVD_AUDIO_STREAM_CHANGE: m_ulAudio = uint32_t(param1); break;
    case plat::EC_DVD_SUBPICTURE_STREAM_CHANGE: m_ulSubpicture = uint32_t(param1); break;
    // The angle in use comes in the second parameter; the first holds the number of angles.
    case plat::EC_DVD_ANGLE_CHANGE: m_ulAngle = uint32_t(param2); break;
    case plat::EC_DVD_VALID_UOPS_CHANGE: m_ulUOPs = uint32_t(param1); break;
    case plat::EC_DVD_STILL_ON:
        ResetRate();
        // Only a still with a nonzero parameter raises the flag, while the end of any still clears
        // it.
        if (param1) m_bStillOn = true;
        break;
    case plat::EC_DVD_STILL_OFF:
        ResetRate();
        m_bStillOn = false;
        break;
    case 0x111:  // no first-play program chain
        ResetRate();
        break;
    case plat::EC_DVD_PLAYBACK_STOPPED:
        // Stop clears m_bPlaying before it stops the graph, so the event that follows from it does
        // not touch the rate.
        if (m_bPlaying) ResetRate();
        break;
    default: break;
    }
}

void CDVDPlayer::SelectPreferredAudio() {
    if (!pDvdInfo) return;
    // The setting reads "format;channels", both as numbers: "0;6" asks for format 0 with 6
    // channels. Without a semicolon the channel count is 0 and any number will do.
    const size_t semi = m_sAudioFormat.find(';');
    const int format = std::atoi(m_sAudioFormat.substr(0, semi).c_str());
    const int channels = semi == std::string::npos ? 0 : std::atoi(m_sAudioFormat.c_str() + semi + 1);
    uint32_t streams = 0, current = 0;
    pDvdInfo->getCurrentAudio(&streams, &current);
    // A DVD title has at most eight audio streams, so the search ends there whatever count is
    // reported.
    for (uint32_t s = 0; s < streams && s < 8; ++s) {
        plat::DvdTitleAttributes ta;
        uint32_t language = 0;
        if (pDvdInfo->getAudioLanguage(s, &language) < 0) continue;
        // A stream with a language code that has no name is passed over, but one with no language
        // set is accepted.
        if (language != 0 && plat::dvdLanguageName(language).empty()) continue;
        plat::DvdAudioAttributes a;
        if (pDvdInfo->getAudioAttributes(s, &a) < 0) continue;
        if (int(a.format) != format) continue;
        if (channels != 0 && a.channels != channels) continue;
        // The first match wins, in stream order; the user's language plays no part in the choice.
        SelectAudio(s);
        return;
    }
    // Without a match stream 15 is asked for, a number outside the 0 to 7 just searched.
    SelectAudio(15);
}

// ---- idle logo ----

bool CDVDPlayer::LogoPosition(int32_t pos, int32_t cw, int32_t ch, int32_t w, int32_t h, plat::Point* at) {
    // Five places: centre, then the middle of the left, top, right and bottom edges. In a client
    // area 800 wide a logo 200 wide gets x = 300 at the centre and 600 at the right. Another
    // number leaves *at unchanged and gives false.
    switch (pos) {
    case 0: *at = {(cw - w) / 2, (ch - h) / 2}; return true;
    case 1: *at = {0, (ch - h) / 2}; return true;
    case 2: *at = {(cw - w) / 2, 0}; return true;
    case 3: *at = {cw - w, (ch - h) / 2}; return true;
    case 4: *at = {(cw - w) / 2, ch - h}; return true;
    default: return false;
    }
}

void CDVDPlayer::ShowIdleLogo() {
    // A setting of 0 minutes turns the logo off altogether, also for the direct call from Stop.
    if (m_bIdleLogo || App().m_nScrSvrMinutes == 0) return;
    m_bIdleLogo = true;
    // The picture is given an empty rectangle through whichever control draws it, so it does not
    // cover the logo.
    const plat::RectL none{0, 0, 0, 0};
    if (m_pEVPVideo) m_pEVPVideo->setVideoPosition(nullptr, &none);
    else if (pWC) pWC->setVideoPosition(nullptr, &none);
    else if (pVW) pVW->setWindowPosition(0, 0, 0, 0);
    if (m_bVMR9Exclusive && m_pPresenter)
        if (CAllocator* p = Presenter(*this)) p->ResetDevice(p->IsExclusive(), true);
    // The direct call to OnTimer steps -1 to 0, so the logo stands at the centre at once and not
    // after the first 5 seconds.
    m_nLogoPos = -1;
    setTimer(500, 5000);
    OnTimer(500);
    // The faster timer moves the plasma over the logo, while timer 500 moves the logo itself.
    setTimer(550, 30);
    invalidate();
}

void CDVDPlayer::HideIdleLogo() {
    // While nothing plays there is no picture to go back to, so the logo stays.
    if (!m_bIdleLogo || !m_bPlaying) return;
    killTimer(550);
    killTimer(500);
    m_bIdleLogo = false;
    if (m_bVMR9Exclusive && m_pPresenter)
        if (CAllocator* p = Presenter(*this)) p->ResetDevice(p->IsExclusive(), true);
    // Gives the picture back the rectangle that ShowIdleLogo emptied.
    SizeVideo();
}

void CDVDPlayer::ArmIdleCountdown() {
    // Counted in ticks of a minute: with 10 set, the logo comes at the tenth tick if the player is
    // idle at each one. With 0 set, the first tick ends the timer.
    m_nScrSvrCount = App().m_nScrSvrMinutes;
    setTimer(600, 60000);
}

// ---- timers ----

void CDVDPlayer::OnTimer(uintptr_t id) {
    Trace(kOnTimer, "Timer");
    // Idle means stopped in full screen, or paused in any mode. A stopped window that is not full
    // screen does not count.
    const bool idle = (m_bFullScreen && !m_bPlaying) || m_bPaused;
    switch (id) {
    case 10:
        Trace(kOnTimer, "TEST3");
        SizeVideo();
        killTimer(10);
        ApplyPictureSettings();
        Trace(kOnTimer, "TEST4");
        break;
    case 12:
        Trace(kOnTimer, "TEST5");
        ApplyPictureSettings();
        killTimer(12);
        Trace(kOnTimer, "TEST6");
        break;
    case 500:
        // The logo timers end themselves once playback goes on, so whoever resumes need not stop
        // them for that.
        if (!idle) {
            killTimer(500);
            break;
        }
        // Steps 0 to 4 and starts over; the -1 set by ShowIdleLogo becomes 0.
        m_nLogoPos = m_nLogoPos >= 4 ? 0 : m_nLogoPos + 1;
        LogoPosition(m_nLogoPos, clientRect().width(), clientRect().height(), m_nBackdropWidth, m_nBackdropHeight,
                     &m_ptLogo);
        invalidate();
        break;
    case 550: {
        if (!idle) {
            killTimer(550);
            break;
        }
        // Each frame starts from a fresh copy of the backdrop. Rendering over the last result
        // would pile the effect up until the logo was lost.
        const std::vector<uint8_t> b = m_bmpBackdrop.toBits(32);
        std::copy_n(b.begin(), std::min(b.size(), m_pBackdropBits.size()), m_pBackdropBits.begin());
        m_Plasma.Render(m_pBackdropBits.data(), m_nBackdropWidth, m_nBackdropHeight, m_nBackdropWidth, 32);
        m_bmpWork.setBits(m_nBackdropWidth, m_nBackdropHeight, 32, m_pBackdropBits.data());
        // Only the logo's own rectangle is drawn again, which matters at about 33 frames a second.
        invalidate(plat::Rect{m_ptLogo.x, m_ptLogo.y, m_ptLogo.x + m_nBackdropWidth, m_ptLogo.y + m_nBackdropHeight});
        break;
    }
    case 600:
        if (idle && App().m_nScrSvrMinutes != 0) {
            // The count is reloaded before the logo is shown, and the timer then ends, so the logo
            // is started once per countdown.
            if (--m_nScrSvrCount <= 0) {
                m_nScrSvrCount = App().m_nScrSvrMinutes;
                ShowIdleLogo();
                killTimer(600);
            }
        } else {
            // One tick that finds the player busy ends the countdown; ArmIdleCountdown has to
            // start it again.
            killTimer(600);
        }
        break;
    case 1234:
        // Runs once and brings the window forward only in window mode; in full screen the timer
        // just ends.
        if (App().m_bWindowMode && !m_bFullScreen) {
            setForeground();
            setFocus();
            UpdateCursor();
        }
        killTimer(1234);
        break;
    case 2045:
        // Also runs once: it hides the cursor after a delay, over this window and over the
        // renderer's.
        if (m_bFullScreen || App().m_bWindowMode) {
            SetCursorVisible(false);
            if (pVW) pVW->hideCursor(true);
        }
        killTimer(2045);
        break;
    default: break;
    }
}

// ---- stop ----

void CDVDPlayer::Stop(bool close) {
    if (m_Status && m_Status->exists()) m_Status->destroy();
    if (m_TitleBar && m_TitleBar->exists()) m_TitleBar->destroy();
    DeletePicturePanels();
    // Cleared before the graph stops, so the stop event finds the player not playing. With
    // m_bIdleLogo off, ShowIdleLogo below can start anew.
    m_bPlaying = m_bPaused = m_bIdleLogo = false;
    if (pDvdControl && pMC) {
        // Without this the navigator would go back to the start of the disc on stop, and the
        // position read below for the shell would be lost.
        pDvdControl->setOption(plat::DvdOption::ResetOnStop, false);
        try {
            pMC->stop();
        } catch (...) {
        }
        pDvdControl->setOption(plat::DvdOption::ResetOnStop, false);
    }
    if (pDvdInfo) {
        plat::DvdPlaybackLocation loc;
        plat::DvdTimecode total;
        uint32_t flags = 0;
        pDvdInfo->getCurrentLocation(&loc);
        pDvdInfo->getTotalTitleTime(&total, &flags);
        const plat::WindowHandle shell = plat::findWindow("NuvadexClass", {});
        if (shell != plat::kNoWindow) {
            // Posted, not sent, so stopping does not wait for the shell.
            plat::postMessage(shell, ndx::ui::WM_NDX_PLAYER_EVENT, 204, StopEventParam(loc.timeCode, total));
        }
    }
    m_nLogoPos = 0;
    // The window closes only if asked to and not in full screen; otherwise it stays and shows the
    // logo.
    if (close && !m_bFullScreen) post(plat::WM_CLOSE, 0, 0);
    else ShowIdleLogo();
}

// Position in the upper 16 bits, length in the lower, both in seconds. One hour into a two-hour
// title gives 3600 * 65536 + 7200 = 235936800. Sixteen bits hold up to 65535 seconds, a little
// over 18 hours.
plat::LParam CDVDPlayer::StopEventParam(const plat::DvdTimecode& position, const plat::DvdTimecode& length) {
    const uint32_t pos = uint16_t(Seconds(position)), len = uint16_t(Seconds(length));
    return plat::LParam(pos << 16 | len);
}

// ---- teardown ----

namespace {

template <class T>
void ReleaseTraced(CDVDPlayer& w, plat::Ref<T>& member, const char* name) {
    try {
        // Taken before the release: the number of other holders that remain. Anything above 0 in
        // the log shows who still keeps the object alive.
        const int count = member ? int(member->refCount()) - 1 : 0;
        member = nullptr;
        w.TraceLog("%s ic=%d", name, count);
    } catch (...) {
        w.TraceLog("Failed %s release", name);
        member.reset();
    }
}

// Runs one group of the teardown by itself. An exception ends that group alone, and the groups
// after it still run and let go of their parts.
template <class F>
void Step(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

} // namespace

// The order runs from the outside in: save and hide, stop the graph, take the video off the
// window, silence events, remove the filters, then release the interfaces. Each group relies on
// objects that later ones let go.
void OnDestroyDVD(CDVDPlayer& w) {
    CKetDVDPlayerApp& app = App();
    Step([&] {
        w.killTimer(500);
        w.m_PlasmaThread.Stop();
        w.CloseOSDPanels();
        // Saved while the navigator still runs and can tell its position, which becomes the resume
        // point.
        w.SaveDiscStore();
        w.show(plat::SW_HIDE);
        w.m_keepAwake.release();
        w.m_bExecStateHeld = false;
    });
    Step([&] {
        w.Trace(kOnDestroy, "Stopping");
        if (w.pDvdControl && w.pMC) {
            w.pDvdControl->setOption(plat::DvdOption::ResetOnStop, false);
            // Stopping may take a while, so it is asked up to five times with 100 ms between,
            // about half a second at most. The loop ends as soon as the graph reports that it has
            // stopped.
            for (int i = 0; i < 5; ++i) {
                plat::FilterState st = plat::FilterState::Running;
                if (w.pMC->getState(0, &st) == plat::S_OK && st == plat::FilterState::Stopped) break;
                w.pMC->stop();
                w.Settle(100);
            }
        }
    });
    Step([&] {
        w.Trace(kOnDestroy, "Done Stopping");
        // The display leaves exclusive mode while both window and presenter still exist.
        if (w.m_bVMR9Exclusive && w.m_pPresenter)
            if (CAllocator* p = Presenter(w)) p->ResetMode(false);
    });
    Step([&] {
        w.Trace(kOnDestroy, "Videos");
        if (w.m_pEVPVideo) {
            // An empty rectangle and no clipping window cut the renderer's tie to a window that is
            // about to go.
            const plat::RectL none{0, 0, 0, 0};
            w.m_pEVPVideo->setVideoPosition(nullptr, &none);
            if (auto wc = plat::queryInterface<plat::WindowlessControl>(w.m_pEVPVideo))
                wc->setVideoClippingWindow(int32_t(plat::kNoWindow));
        }
        if (w.pWC) {
            const plat::RectL none{0, 0, 0, 0};
            w.pWC->setVideoPosition(nullptr, &none);
            w.pWC->setVideoClippingWindow(int32_t(plat::kNoWindow));
        }
        if (w.pVW) {
            // Hidden before it loses its owner; otherwise it would show up for a moment as a
            // window of its own on the desktop.
            w.pVW->putVisible(false);
            w.pVW->putOwner(int32_t(plat::kNoWindow));
            w.pVW->putMessageDrain(int32_t(plat::kNoWindow));
        }
    });
    Step([&] {
        w.Trace(kOnDestroy, "Events");
        // No graph message may reach the window from here on, as its interfaces are released next.
        if (w.pME) w.pME->setNotifyWindow(int32_t(plat::kNoWindow), 0, 0);
    });
    Step([&] {
        w.Trace(kOnDestroy, "Remove Filters");
        // Filters are taken out while the graph is still held; after that the members below hold
        // the remaining references.
        if (w.pGB) RemoveAllFilters(w.pGB.get());
        w.m_pMixerBitmap = nullptr;
        w.m_pMixerBitmap9 = nullptr;
        w.m_pEVPBitmap = nullptr;
    });
    Step([&] {
        w.Trace(kOnDestroy, "Release Filters");
        // The faces of the graph go first and the graph itself further down, so the logged counts
        // show which of them still hold it.
        ReleaseTraced(w, w.pMC, "pMC");
        ReleaseTraced(w, w.pME, "pME");
        ReleaseTraced(w, w.pVW, "pVW");
        ReleaseTraced(w, w.pBA, "pBA");
        ReleaseTraced(w, w.pBV, "pBV");
        ReleaseTraced(w, w.pMS, "pMS");
        ReleaseTraced(w, w.pMP, "pMP");
        ReleaseTraced(w, w.pFS, "pFS");
        w.Trace(kOnDestroy, "Release Filters1");
        w.Trace(kOnDestroy, "Release Filters1_1");
        ReleaseTraced(w, w.m_pEVPVideo, "m_pEVPVideo");
        w.Trace(kOnDestroy, "Release Filters1_2");
        w.Trace(kOnDestroy, "Release Filters1_4");
        w.Trace(kOnDestroy, "Release Filters1_5");
        ReleaseTraced(w, w.pLine21Dec, "pLine21Dec");
        w.Trace(kOnDestroy, "Release Filters1_6");
        ReleaseTraced(w, w.m_pBuilder, "m_pBuilder");
        w.Trace(kOnDestroy, "Release Filters1_7");
        ReleaseTraced(w, w.m_pDVDNav, "m_pDVDNav");
        w.Trace(kOnDestroy, "Release Filters1_8");
        // The navigator's control and information faces go after the navigator filter's own
        // member; the object lives until the last of the three is gone.
        ReleaseTraced(w, w.pDvdControl, "pDvdControl");
        ReleaseTraced(w, w.pDvdInfo, "pDvdInfo");
        ReleaseTraced(w, w.pGB, "pGB");
        w.Trace(kOnDestroy, "Release Filters1_3");
        w.Trace(kOnDestroy, "Release Filters2");
        ReleaseTraced(w, w.m_pMixer, "m_pMixer");
        ReleaseTraced(w, w.m_pAudio, "m_pAudio");
        w.Trace(kOnDestroy, "Done Release Filters");
    });
    Step([&] {
        ReleaseTraced(w, w.m_pFddShow, "m_pFddShow");
        w.Trace(kOnDestroy, "Done Release Filters1");
        if (w.m_bVMR9Exclusive) {
            // The renderer and the presenter let go of each other first.
            if (CAllocator* p = Presenter(w)) p->AdviseNotify(nullptr);
            // The renderer's half of the link is cut as well. Two objects that hold each other
            // would otherwise both stay alive after their members are cleared.
            if (w.m_pAllocNotify) w.m_pAllocNotify->setPresenter(nullptr);
            w.m_pSurfaceAllocator = nullptr;
            w.m_pAllocNotify = nullptr;
            w.m_pPresenter = nullptr;
        }
    });
    Step([&] {
        // Each counted reference is let go once: other holders keep theirs.
        ReleaseTraced(w, w.pWC, "pWC");
        ReleaseTraced(w, w.m_pVideo, "m_pVideo");
        w.Trace(kOnDestroy, "Release Filters3");
        ReleaseTraced(w, w.m_pLine21DecFilter, "m_pLine21DecFilter");
        ReleaseTraced(w, w.m_pAudioDecFilter, "m_pAudioDecFilter");
        ReleaseTraced(w, w.m_pVideoDecFilter, "m_pVideoDecFilter");
        ReleaseTraced(w, w.pDvdGB, "pDvdGB");
    });
    w.Trace(kOnDestroy, "Done All Release");
    // Posted last, after the releases, so whoever is told finds the graph already let go by this
    // window.
    if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 0, 0);
}

void CDVDPlayer::Settle(int ms) {
    // A wait set from outside replaces the real one, so a caller can decide how time passes here.
    if (m_settle) {
        m_settle(ms);
        return;
    }
    // The window's own messages keep flowing while the device settles; bounded by ms.
    plat::LoopOptions o;
    // The condition below is never met, so the time limit alone ends the loop.
    o.timeoutMs = ms;
    plat::runUntil([] { return false; }, o);
}

} // namespace ketdvd
