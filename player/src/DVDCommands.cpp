// The DVD player window's navigation and playback commands (navigator options, renderer
// attachment, menu keys, rates, DVD commands, selections, volume) and the video layout
// (aspect fit, zoom, offset and crop, handed to whichever renderer the graph uses).
#include <algorithm>
#include <cmath>

#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "PlayerWindows.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::HResult;

namespace {
// Flush drops what is already buffered and Block makes the call wait until the navigator has
// finished. A call using both therefore returns a final result, which OnDvdCommand needs before it
// resets the rate.
constexpr uint32_t kFlushBlock = plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block;
constexpr const char* kSizeVideo = "CDVDPlayer::SizeVideo";
} // namespace

// ---- navigator options and the renderer's window ----

HResult CDVDPlayer::SetDvdOptions() {
    if (pLine21Dec)
        if (HResult hr = pLine21Dec->putServiceState(0); hr < 0) return hr;
    if (!pDvdControl) return plat::S_OK;
    // With ResetOnStop off, an ordinary stop keeps the disc position. StopWithReset turns the
    // option on just around its own stop and relies on it being off otherwise.
    if (HResult hr = pDvdControl->setOption(plat::DvdOption::ResetOnStop, false); hr < 0) return hr;
    if (HResult hr = pDvdControl->setOption(plat::DvdOption::NotifyParentalLevelChange, false); hr < 0) return hr;
    return pDvdControl->setOption(plat::DvdOption::HMSF_TimeCodeEvents, true);
}

HResult CDVDPlayer::InitVideoWindow(int multiplier, int divider) {
    if (m_pEVPVideo) {
        // The renderer must not add bars of its own, because FitPicture already works out the
        // picture's shape. With its own aspect handling left on, the two corrections would add up.
        if (auto wc = plat::queryInterface<plat::WindowlessControl>(m_pEVPVideo)) {
            wc->setAspectRatioMode(plat::VMR_ARMODE_NONE);
            wc->setVideoClippingWindow(int32_t(handle()));
            wc->setBorderColor(0);
        }
    } else if (pWC) {
        pWC->setAspectRatioMode(plat::VMR_ARMODE_NONE);
        pWC->setVideoClippingWindow(int32_t(handle()));
        pWC->setBorderColor(0);
    }
    if (pBV && pVW) {
        int32_t w = 0, h = 0;
        if (pBV->getVideoSize(&w, &h) == plat::E_NOINTERFACE) return plat::S_OK;
        // A zero divider would crash the two integer divisions below. Multiplying first keeps the
        // precision: 720 x 480 with 3 and 2 gives 1080 x 720.
        if (divider == 0) divider = 1;
        w = w * multiplier / divider;
        h = h * multiplier / divider;
        if (m_bFullScreen) {
            const plat::Rect r = windowRect();
            setWindowPos(plat::kNoWindow, r.left, r.top, w + 2 * kDvdFrameX, h + 2 * kDvdFrameY,
                         plat::SWP_NOZORDER | plat::SWP_NOMOVE);
        }
    }
    return plat::S_OK;
}

// True only when a menu is active and the navigator answered exactly S_OK. Any other key, a
// missing navigator or a refused move gives false, so the caller can tell that the key had no
// effect here.
bool CDVDPlayer::MenuKey(uint32_t key) {
    if (!pDvdControl || !m_bMenuDomain) return false;
    HResult hr;
    switch (key) {
    case plat::VK_RETURN: hr = pDvdControl->activateButton(); break;
    case plat::VK_LEFT: hr = pDvdControl->selectRelativeButton(plat::DvdRelativeButton::Left); break;
    case plat::VK_UP: hr = pDvdControl->selectRelativeButton(plat::DvdRelativeButton::Upper); break;
    case plat::VK_RIGHT: hr = pDvdControl->selectRelativeButton(plat::DvdRelativeButton::Right); break;
    case plat::VK_DOWN: hr = pDvdControl->selectRelativeButton(plat::DvdRelativeButton::Lower); break;
    default: return false;
    }
    return hr == plat::S_OK;
}

// ---- rates ----

HResult CDVDPlayer::SetRate(double rate) {
    if (!pDvdControl) return plat::S_OK;
    // Rates beyond 16 in either direction are refused before the navigator is asked, and m_dRate
    // keeps its value.
    if (rate > 16 || rate < -16) return plat::E_UNEXPECTED;
    // The sign picks the direction and the navigator gets the bare speed, so -4 becomes
    // playBackwards(4). m_dRate follows only on success, because ChangeRate adds its delta to it.
    const HResult hr = rate > 0 ? pDvdControl->playForwards(rate, plat::DVD_CMD_FLAG_Flush)
                                : pDvdControl->playBackwards(std::fabs(rate), plat::DVD_CMD_FLAG_Flush);
    if (hr >= 0) m_dRate = rate;
    return hr;
}

HResult CDVDPlayer::ChangeRate(double delta) {
    if (delta == 0) return plat::S_OK;
    double rate = m_dRate + delta;
    // Coming up from reverse, a sum of zero is not a playing speed, so it becomes normal forward
    // play: -1 plus 1 gives 1, not 0.
    if (m_dRate < 0 && rate == 0) rate = 1;
    return SetRate(rate);
}

HResult CDVDPlayer::ResetRate() {
    // Set before the call, so m_dRate is 1 even when there is no navigator or it refuses the
    // command.
    m_dRate = 1;
    return SetRate(1);
}

void CDVDPlayer::SetPlayRate(double rate) {
    SetRate(rate);
    // The requested rate is recorded whatever SetRate answered.
    Record(plat::strprintf("SetPlayRate(%g)", rate));
}

// ---- DVD commands ----

HResult CDVDPlayer::OnDvdCommand(int id) {
    if (id == 40070) {
        if (!pLine21Dec) return plat::S_OK;
        int32_t on = 0;
        pLine21Dec->getServiceState(&on);
        return pLine21Dec->putServiceState(on ? 0 : 1);
    }
    if (!pDvdControl) return plat::S_OK;
    // Only an exact S_OK resets the rate. Other success codes and failures leave the current speed
    // alone, and the navigator's own answer is passed back in each case.
    auto resetOnOk = [this](HResult hr) {
        if (hr == plat::S_OK) ResetRate();
        return hr;
    };
    // When the menu opens, the cursor is made visible so that buttons can be clicked, and play
    // returns to normal speed. If the call fails, none of this state changes.
    auto menu = [this](plat::DvdMenuId m) {
        const HResult hr = pDvdControl->showMenu(m, kFlushBlock);
        if (hr == plat::S_OK) {
            m_bMenuShown = true;
            if (pVW) pVW->hideCursor(false);
            ResetRate();
        }
        return hr;
    };
    switch (id) {
    case 40040: return resetOnOk(pDvdControl->playNextChapter(kFlushBlock));
    case 40041: return resetOnOk(pDvdControl->playPrevChapter(kFlushBlock));
    case 40042: return resetOnOk(pDvdControl->replayChapter(kFlushBlock));
    case 40043: return resetOnOk(pDvdControl->playTitle(1, kFlushBlock));
    case 40050: return menu(plat::DvdMenuId::Title);
    case 40051:
        // Here the cursor is shown before the navigator is asked, so it appears even if the root
        // menu cannot be opened.
        if (pVW) pVW->hideCursor(false);
        return menu(plat::DvdMenuId::Root);
    case 40052: return menu(plat::DvdMenuId::Subpicture);
    case 40053: return menu(plat::DvdMenuId::Audio);
    case 40054: return menu(plat::DvdMenuId::Angle);
    case 40055: return menu(plat::DvdMenuId::Chapter);
    case 40056: {
        const HResult hr = pDvdControl->resume(kFlushBlock);
        ResetRate();
        return hr;
    }
    case 40071: return pDvdControl->setSubpictureState(false, plat::DVD_CMD_FLAG_None);
    default: return plat::S_OK;
    }
}

// Each block of ids carries its argument as the distance from the block's first id, so 41003
// selects subtitle stream 3 and 42012 plays chapter 12. An id between the blocks does nothing.
void CDVDPlayer::OnRangeCommand(int id) {
    if (id >= 41000 && id <= 41010) {
        // Command 40071 may have switched subtitles off, and choosing a stream alone would not
        // show them again, so the display is turned on first.
        if (pDvdControl) pDvdControl->setSubpictureState(true, plat::DVD_CMD_FLAG_None);
        SelectSubtitle(uint32_t(id - 41000));
    } else if (id >= 41020 && id <= 41030) {
        SelectAudio(uint32_t(id - 41020));
    } else if (id >= 41040 && id <= 41050) {
        SelectAngle(uint32_t(id - 41040));
    } else if (id >= 41100 && id <= 41150) {
        PlayTitle(uint32_t(id - 41100));
    } else if (id >= 42000 && id <= 42050) {
        PlayChapter(uint32_t(id - 42000));
    } else if (id >= 42100 && id <= 42150) {
        StopWithReset(id - 42100);
    } else if (id >= 41060 && id <= 41063) {
        SelectVideoMode(uint32_t(id - 41060));
    }
}

// This and the next four methods return S_OK without a navigator, so a caller cannot tell that
// case from success. They do not call ResetRate, unlike the chapter steps in OnDvdCommand.
HResult CDVDPlayer::PlayTitle(uint32_t title) {
    return pDvdControl ? pDvdControl->playTitle(title, plat::DVD_CMD_FLAG_Block) : plat::S_OK;
}
HResult CDVDPlayer::PlayChapter(uint32_t chapter) {
    return pDvdControl ? pDvdControl->playChapter(chapter, plat::DVD_CMD_FLAG_Block) : plat::S_OK;
}
HResult CDVDPlayer::SelectAngle(uint32_t angle) {
    return pDvdControl ? pDvdControl->selectAngle(angle, plat::DVD_CMD_FLAG_None) : plat::S_OK;
}
HResult CDVDPlayer::SelectVideoMode(uint32_t mode) {
    return pDvdControl ? pDvdControl->selectVideoModePreference(mode) : plat::S_OK;
}
HResult CDVDPlayer::SelectSubtitle(uint32_t stream) {
    return pDvdControl ? pDvdControl->selectSubpictureStream(stream, plat::DVD_CMD_FLAG_None) : plat::S_OK;
}

HResult CDVDPlayer::SelectAudio(uint32_t stream) {
    Record(plat::strprintf("SelectAudio(%u)", stream));
    if (!pDvdControl) return plat::S_OK;
    if (HResult hr = pDvdControl->selectAudioStream(stream, plat::DVD_CMD_FLAG_EndAfterRendered); hr < 0) return hr;
    if (!pDvdInfo) return plat::S_OK;
    plat::DvdAudioAttributes a;
    const HResult hr = pDvdInfo->getAudioAttributes(stream, &a);
    // Kept as "format;channels" in numbers. If the attributes cannot be read, the previous text
    // stays although the stream has already been switched.
    if (hr >= 0) m_sAudioFormat = plat::strprintf("%d;%d", int(a.format), int(a.channels));
    return hr;
}

void CDVDPlayer::StopWithReset(int index) {
    if (!pDvdControl) return;
    // The index names one of the disc's menu languages (as the submenu lists them): it
    // becomes the preferred one, and the disc starts again from its beginning in it.
    std::vector<uint32_t> langs;
    // An index outside the list, or a list that cannot be read, skips the language choice, but the
    // disc is still restarted below.
    if (pDvdInfo && pDvdInfo->getMenuLanguages(&langs) >= 0 && index >= 0 && size_t(index) < langs.size())
        pDvdControl->selectDefaultMenuLanguage(langs[size_t(index)]);
    pDvdControl->setOption(plat::DvdOption::ResetOnStop, true);
    pDvdControl->stop();
    pDvdControl->setOption(plat::DvdOption::ResetOnStop, false);
    // The disc's own start program runs, not the title the window started with.
    m_Pending.titleNum = m_Pending.chapterNum = 0;
    // The graph is restarted only if it was running. A paused or stopped player stays as it is.
    if (m_bPlaying && !m_bPaused && pMC) {
        pMC->stop();
        pMC->run();
    }
}

// ---- volume ----

namespace {
// Volume is in hundredths of a decibel, from -10000 (silent) to 0 (full), and is stepped here on a
// scale of 0 to 100. From -2500 a step of -10 gives 100 - 25 - 10 = 65, written back as -3500. The
// clamp keeps the result in range at both ends.
HResult StepVolume(plat::BasicAudio* ba, int step) {
    if (!ba) return plat::S_OK;
    int32_t volume = 0;
    if (ba->getVolume(&volume) != plat::S_OK) return plat::S_OK;
    const int q = std::clamp(100 + volume / 100 + step, 0, 100);
    return ba->putVolume((q - 100) * 100);
}
} // namespace

HResult CDVDPlayer::VolumeDown() { return StepVolume(pBA.get(), -10); }
HResult CDVDPlayer::VolumeUp() { return StepVolume(pBA.get(), 10); }

// ---- layout ----

namespace {
// Largest c:d rectangle that fits in W x H, centred. It fills the shorter side first and, if the
// other side overflows, fills that one instead: 16:9 in 1000 x 800 would be 1422 wide, so it
// becomes 1000 x 562 with y = 119. The 64-bit c and d keep the products from overflowing, and a
// ratio that is not positive gives the whole area.
CDVDPlayer::LayoutRect FitRatio(int32_t W, int32_t H, int64_t c, int64_t d) {
    CDVDPlayer::LayoutRect f;
    if (c <= 0 || d <= 0) return {0, 0, W, H};
    int64_t w, h;
    if (H < W) {
        h = H;
        w = H * c / d;
        if (w > W) {
            w = W;
            h = W * d / c;
        }
    } else {
        w = W;
        h = W * d / c;
        if (h > H) {
            h = H;
            w = H * c / d;
        }
    }
    f.width = int32_t(w);
    f.height = int32_t(h);
    f.x = (W - f.width) / 2;
    f.y = (H - f.height) / 2;
    return f;
}
} // namespace

CDVDPlayer::LayoutRect CDVDPlayer::FitPicture(int32_t mode, int32_t W, int32_t H, uint32_t ax, uint32_t ay) {
    switch (mode) {
    case 0: return {0, 0, W, H};
    case 1: return FitRatio(W, H, 4, 3);
    case 2: return FitRatio(W, H, 16, 9);
    case -1:
    case 4:
    case 5: {
        LayoutRect f{0, 0, W, H};
        // SizeVideo passes zeros when the disc's aspect is unknown. The whole window is used then,
        // which also avoids dividing by zero.
        if (ax == 0 || ay == 0) return f;
        f = FitRatio(W, H, ax, ay);
        if (mode == 4) {
            // Full height with the width the aspect asks for, even if that is wider than the
            // window: 16:9 in 1000 x 800 gives 1422 wide and x = -211, so both sides are cut
            // equally.
            f.width = int32_t(int64_t(H) * ax / ay);
            f.height = H;
        } else if (mode == 5) {
            // As mode 4, but both sides grow by 2.39 / 1.85, about 1.29. A 16:9 picture in 1920 x
            // 1080 becomes 2481 x 1396, so it also runs over the top and bottom.
            f.width = int32_t(std::ceil(double(H) * ax / ay * 2.39 / 1.85));
            f.height = int32_t(std::ceil(double(H) * 2.39 / 1.85));
        }
        if (mode != -1) {
            f.x = (W - f.width) / 2;
            f.y = (H - f.height) / 2;
        }
        return f;
    }
    default: {
        // Takes whichever of 4:3 and 16:9 leaves the thinner bars, with 16:9 winning a tie. In
        // 1024 x 768 the margins are 0 and 96, so 4:3 is chosen.
        const LayoutRect a = FitRatio(W, H, 4, 3), b = FitRatio(W, H, 16, 9);
        return std::max(a.x, a.y) < std::max(b.x, b.y) ? a : b;
    }
    }
}

// Zoom is a percentage of the fitted size taken off each side, so positive values shrink and
// negative ones enlarge; at 50 nothing is left. Offsets then shift the result without resizing it.
// For x = 0 and width 640, zoom 10 gives 64 to 576, and offset 5 moves that to 96 to 608.
plat::RectL CDVDPlayer::ZoomRect(const LayoutRect& f, int32_t zoomX, int32_t zoomY, int32_t offsetX,
                                 int32_t offsetY) {
    plat::RectL d{f.x, f.y, f.x + f.width, f.y + f.height};
    const int32_t zx = f.width * zoomX / 100, zy = f.height * zoomY / 100;
    d.left += zx;
    d.right -= zx;
    d.top += zy;
    d.bottom -= zy;
    const int32_t mx = f.width * offsetX / 100, my = f.height * offsetY / 100;
    d.left += mx;
    d.right += mx;
    d.top += my;
    d.bottom += my;
    return d;
}

plat::RectL CDVDPlayer::ZoomedDestination(const LayoutRect& f) const {
    return ZoomRect(f, m_nZoomX, m_nZoomY, m_nZoomXLeft, m_nZoomYTop);
}

// Crop values are percentages of the source cut from each edge. With w = 720, left 10 and right 5,
// the source runs from 72 to 72 + 720 - 108 = 684.
plat::RectL CDVDPlayer::CroppedSource(int32_t w, int32_t h) const {
    plat::RectL s;
    s.left = w * m_nCropLeft / 100;
    s.top = h * m_nCropTop / 100;
    s.right = s.left + w - w * (m_nCropLeft + m_nCropRight) / 100;
    s.bottom = s.top + h - h * (m_nCropTop + m_nCropBottom) / 100;
    return s;
}

// Recomputes the whole layout from the client size and the zoom, offset and crop fields, so
// callers change a field and then call this. It does nothing until playback has started, and
// exceptions end here rather than reaching the window's message handling.
void CDVDPlayer::SizeVideo() {
    try {
        if (!m_bPlaying) return;
        Trace(kSizeVideo, "Size1");
        if (!pVW) {
            Trace(kSizeVideo, "Size8");
            return;
        }
        Trace(kSizeVideo, "Size2");
        const plat::Rect c = clientRect();
        const int32_t W = c.width(), H = c.height();
        pVW->setWindowPosition(0, 0, W, H);
        plat::DvdVideoAttributes va;
        const bool known = pDvdInfo && pDvdInfo->getCurrentVideoAttributes(&va) >= 0;
        const LayoutRect f = FitPicture(m_nAspectMode, W, H, known ? va.aspectX : 0, known ? va.aspectY : 0);
        Trace(kSizeVideo, "Size3");
        const plat::RectL d = ZoomedDestination(f);
        if (m_bVMR9Exclusive) {
            if (CAllocator* p = dynamic_cast<CAllocator*>(m_pPresenter.get())) {
                // The scene is shared with the presenter, so its layout is changed only under the
                // presenter's lock. It receives the crop as raw percentages, not as a source
                // rectangle.
                std::lock_guard lock(p->Lock());
                const plat::RectL crop{m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom};
                p->scene.SetLayout(nullptr, d, &crop);
            }
            return;
        }
        if (m_pEVPVideo) {
            Trace(kSizeVideo, "Size4");
            const plat::RectL whole{0, 0, W, H};
            m_pEVPVideo->setVideoPosition(nullptr, &whole);
            if (auto mix = plat::queryInterface<plat::VmrMixerControl>(m_pVideo)) {
                Trace(kSizeVideo, "Size5");
                // The mixer wants fractions of the client area: in a window 1920 wide, 240 to 1680
                // becomes 0.125 to 0.875. The minimum of 1 prevents a division by zero when the
                // window has no area.
                const float w = float(std::max(1, W)), h = float(std::max(1, H));
                mix->setOutputRect(0, plat::NormalizedRect{float(d.left) / w, float(d.top) / h, float(d.right) / w,
                                                           float(d.bottom) / h});
                Trace(kSizeVideo, "Size6");
                pVW->setWindowPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
                Trace(kSizeVideo, "Size7");
            }
            invalidate();
        } else if (pWC) {
            int32_t w = 0, h = 0;
            pWC->getNativeVideoSize(&w, &h, nullptr, nullptr);
            const plat::RectL s = CroppedSource(w, h);
            pWC->setVideoPosition(&s, &d);
            pVW->setWindowPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
            invalidate();
        } else if (auto bv = plat::queryInterface<plat::BasicVideo>(pVW)) {
            int32_t w = 0, h = 0;
            bv->getVideoSize(&w, &h);
            const plat::RectL s = CroppedSource(w, h);
            // BasicVideo takes a position and a size instead of two corners, hence the
            // subtractions.
            bv->setSourcePosition(s.left, s.top, s.right - s.left, s.bottom - s.top);
            bv->setDestinationPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
        }
        Trace(kSizeVideo, "Size8");
    } catch (...) {
    }
}

// Zooming in lowers the values, because ZoomRect treats them as margins. Each of these steps
// changes its field by one percent before SizeVideo reads it.
void CDVDPlayer::ZoomIn() { --m_nZoomX, --m_nZoomY, SizeVideo(); }
void CDVDPlayer::ZoomOut() { ++m_nZoomX, ++m_nZoomY, SizeVideo(); }
void CDVDPlayer::ZoomXIn() { --m_nZoomX, SizeVideo(); }
void CDVDPlayer::ZoomXOut() { ++m_nZoomX, SizeVideo(); }
void CDVDPlayer::ZoomYIn() { --m_nZoomY, SizeVideo(); }
void CDVDPlayer::ZoomYOut() { ++m_nZoomY, SizeVideo(); }
void CDVDPlayer::MoveLeft() { --m_nZoomXLeft, SizeVideo(); }
void CDVDPlayer::MoveRight() { ++m_nZoomXLeft, SizeVideo(); }
void CDVDPlayer::MoveUp() { --m_nZoomYTop, SizeVideo(); }
void CDVDPlayer::MoveDown() { ++m_nZoomYTop, SizeVideo(); }

void CDVDPlayer::CropMore() {
    ++m_nCropLeft, ++m_nCropTop, ++m_nCropRight, ++m_nCropBottom;
    SizeVideo();
}

void CDVDPlayer::CropLess() {
    // Each edge stops at zero by itself, so uneven crops shrink until all are gone.
    for (int32_t* v : {&m_nCropLeft, &m_nCropTop, &m_nCropRight, &m_nCropBottom})
        if (*v > 0) --*v;
    SizeVideo();
}

void CDVDPlayer::ResetZoom() {
    for (int i = 0; i < 8; ++i) *GeometryValue(i) = 0;
    SizeVideo();
}

// Returns 1 for an id it takes, whatever the command itself answered, and 0 for an unknown id or
// when a handler throws.
int64_t CDVDPlayer::OnCommand(int id) {
    try {
        switch (id) {
        case 310: ZoomIn(); return 1;
        case 311: ZoomOut(); return 1;
        case 312: ZoomXIn(); return 1;
        case 313: ZoomXOut(); return 1;
        case 314: ZoomYIn(); return 1;
        case 315: ZoomYOut(); return 1;
        case 316: ResetZoom(); return 1;
        case 322: ShowZoomControls(); return 1;
        default: break;
        }
        if (id >= 40040 && id <= 40071) {
            OnDvdCommand(id);
            return 1;
        }
        // The span also covers the gaps between OnRangeCommand's blocks, so an id such as 41200
        // counts as handled though nothing happens.
        if (id >= 41000 && id <= 42150) {
            OnRangeCommand(id);
            return 1;
        }
    } catch (...) {
    }
    return 0;
}

void CDVDPlayer::OnSize() {
    CloseOSDPanels();
    SizeVideo();
    // SizeVideo can return without asking for a repaint, for example when nothing is playing, so
    // the window is always redrawn here at its new size.
    invalidate();
    update();
}

} // namespace ketdvd
