/*
 * Implements a control bar along the bottom of a player window, and the progress bar built on it.
 * CBarBase handles the window's messages and passes the specific parts, such as Render, SeekAt,
 * RunCommand and OnCountdown, to the derived class. The picture is first rendered into m_bmpImage;
 * painting only copies it or shows it over the video, so a change of state has to render before it
 * repaints. CalcBarSize supplies the track and button rectangles that mouse and keys rely on. A
 * countdown timer closes the bar when its time is used up.
 */
#include "Bars.h"

#include <algorithm>

#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "ndxui/uimgr.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "video/Presenter.h"

namespace ketdvd {

namespace {

constexpr uintptr_t kCountdownTimer = 10, kFadeTimer = 12;
constexpr const char* kModule = "moviePanels";

// The words are read as signed because the pointer can be left of or above the bar while the mouse
// is captured, which gives negative coordinates.
plat::Point PointOf(plat::LParam l) { return {plat::loWordSigned(uint64_t(l)), plat::hiWordSigned(uint64_t(l))}; }

} // namespace

// Draws a white icon of s by s pixels: 300 is a triangle pointing right, 301 a square, 302 two
// upright bars, 303 two triangles pointing left and 304 two pointing right. Other ids, and sizes
// of zero or less, give a null image.
plat::Image StateIcon(int32_t id, int s) {
    if (id < 300 || id > 304 || s <= 0) return {};
    plat::Image img(s, s, true);
    plat::Canvas c(img);
    c.setAntialias(true);
    c.setPen(plat::Pen::none());
    c.setBrush(plat::Brush::solid(plat::rgb(255, 255, 255)));
    // The margin is a sixth of the size. For s = 32, m is 5 and e is 27, and the two bars of 302
    // span 5 to 13 and 18 to 27.
    const int m = s / 6, e = s - m;
    switch (id) {
    case 300: c.polygon({{m, m}, {e, s / 2}, {m, e}}); break;
    case 301: c.rectangle(plat::Rect{m, m, e, e}); break;
    case 302:
        c.rectangle(plat::Rect{m, m, s * 5 / 12, e});
        c.rectangle(plat::Rect{s * 7 / 12, m, e, e});
        break;
    case 303:
        c.polygon({{s / 2, m}, {m, s / 2}, {s / 2, e}});
        c.polygon({{e, m}, {s / 2, s / 2}, {e, e}});
        break;
    case 304:
        c.polygon({{m, m}, {s / 2, s / 2}, {m, e}});
        c.polygon({{s / 2, m}, {e, s / 2}, {s / 2, e}});
        break;
    }
    return img;
}

// ---- the shared bar

CBarBase::CBarBase(const char* panel, int heightFactor) : m_sPanel(panel), m_nHeightFactor(heightFactor) {
    using namespace plat;
    onMessage(WM_PAINT, [this](WParam, LParam) {
        // In OSD mode the picture is shown over the video instead, so nothing is drawn on the
        // window's own canvas.
        CPlayerWindow* player = SurfacePlayer();
        if (OsdMode() && player) {
            PaintOsd(player);
            return LResult(0);
        }
        Canvas* dc = paintCanvas();
        if (!dc || m_bmpImage.isNull()) return LResult(0);
        // m_nAlpha is below 255 in this branch, so the cast loses nothing. Once the fade is over
        // the picture is copied as it is.
        if (m_bFadeIn && m_nAlpha < 255) dc->alphaBlend(m_bmpImage.rect(), m_bmpImage, m_bmpImage.rect(), uint8_t(m_nAlpha));
        else dc->blit(0, 0, m_bmpImage.width(), m_bmpImage.height(), m_bmpImage, 0, 0);
        return LResult(0);
    });
    // Reporting the background as erased avoids a flash of background before WM_PAINT covers it.
    onMessage(WM_ERASEBKGND, [](WParam, LParam) { return LResult(1); });
    onMessage(WM_TIMER, [this](WParam w, LParam) {
        if (w == kFadeTimer) {
            // Paints with the current alpha before raising it. From the 64 set in CProgBar::Show,
            // 24 steps of 8 reach 256 and end the fade, about 1.4 seconds at 60 ms a step.
            invalidate();
            update();
            m_nAlpha += 8;
            if (m_nAlpha >= 255) {
                killTimer(kFadeTimer);
                m_bFadeIn = false;
            }
            OnFadeStep();
        } else if (w == kCountdownTimer) {
            OnCountdown();
        }
        return LResult(0);
    });
    onMessage(WM_KEYDOWN, [this](WParam w, LParam) {
        const uint32_t key = uint32_t(w);
        // These four keys are taken out first, so they behave the same whether the bar has buttons
        // or not.
        if (key == VK_BACK || key == VK_ESCAPE || key == VK_UP || key == VK_DOWN) {
            PassNavigationKey(key);
            return LResult(0);
        }
        const int32_t n = int32_t(m_aButtonRects.size());
        // Button keys work only with two or more buttons. m_nSel runs from -1, no button, to n -
        // 1. Keys that are not used here, such as Enter with nothing selected, go on to the
        // player.
        if (n > 1) {
            if (key == VK_RETURN && m_nSel >= 0) {
                if (size_t(m_nSel) < m_aButtonFuncs.size()) RunCommand(m_aButtonFuncs[size_t(m_nSel)]);
                return LResult(0);
            }
            if (key == VK_RIGHT) {
                if (m_nSel < n - 1) {
                    ++m_nSel;
                    RestartDisplay();
                }
                return LResult(0);
            }
            if (key == VK_LEFT) {
                // Moving left from button 0 gives -1, which takes the highlight off.
                if (m_nSel >= 0) {
                    --m_nSel;
                    RestartDisplay();
                }
                return LResult(0);
            }
        }
        if (m_pPlayer && m_pPlayer->exists()) m_pPlayer->send(WM_KEYDOWN, key, 0);
        return LResult(0);
    });
    onMessage(WM_MOUSEWHEEL, [this](WParam w, LParam) {
        // The wheel is sent to this same window as an arrow key, so it takes the path through
        // PassNavigationKey.
        send(WM_KEYDOWN, hiWordSigned(uint64_t(w)) > 0 ? VK_UP : VK_DOWN, 0);
        return LResult(1);
    });
    onMessage(WM_APPCOMMAND, [this](WParam w, LParam l) {
        if (appCommandCode(l) == APPCOMMAND_BROWSER_BACKWARD) post(WM_KEYDOWN, VK_BACK, 0);
        else OtherAppCommand(w, l);
        return LResult(1);
    });
    onMessage(WM_LBUTTONDOWN, [this](WParam w, LParam l) {
        const Point p = PointOf(l);
        // CanSeek gates the buttons as well as the track: without it a click gets the default
        // handling.
        if (!CanSeek() || !clientRect().contains(p)) return defaultProc(WM_LBUTTONDOWN, w, l);
        // The track is tested before the buttons, so it wins where they overlap. Capture keeps the
        // moves of a drag coming to this window.
        if (m_rcTrack.contains(p)) {
            m_nSel = -1;
            SeekAt(p.x);
            RestartDisplay();
            setCapture();
            return LResult(0);
        }
        for (size_t i = 0; i < m_aButtonRects.size(); ++i)
            if (m_aButtonRects[i].contains(p)) {
                m_nSel = int32_t(i);
                // The highlight is drawn before the command runs, as the command may lead to the
                // bar being closed.
                RestartDisplay();
                if (i < m_aButtonFuncs.size()) RunCommand(m_aButtonFuncs[i]);
                return LResult(0);
            }
        return defaultProc(WM_LBUTTONDOWN, w, l);
    });
    onMessage(WM_LBUTTONUP, [this](WParam w, LParam l) {
        releaseCapture();
        return defaultProc(WM_LBUTTONUP, w, l);
    });
    onMessage(WM_MOUSEMOVE, [this](WParam w, LParam l) {
        const Point p = PointOf(l);
        if (!clientRect().contains(p)) return LResult(0);
        const Point s = clientToScreen(p);
        Size moved;
        CPlayerWindow* checker = App().m_bFilePlayerActive ? static_cast<CPlayerWindow*>(SurfaceFilePlayer())
                                                           : static_cast<CPlayerWindow*>(SurfaceDVDPlayer());
        if (checker) {
            moved = checker->CheckMouseMove(s.x, s.y);
            // For a CDVDPlayer the movement becomes 1 or 0, which cannot exceed the threshold of 8
            // below, so plain movement does not prolong the display there.
            if (dynamic_cast<CDVDPlayer*>(checker)) moved = Size{moved.cx || moved.cy ? 1 : 0, 0};
        }
        // During a drag, positions outside the track are ignored but the capture stays, so seeking
        // resumes when the pointer comes back.
        if (getCapture() == handle()) {
            if (CanSeek() && m_rcTrack.contains(p)) {
                SeekAt(p.x);
                RestartDisplay();
            }
        } else if (moved.cx > 8 || moved.cy > 8) {
            RestartDisplay();
        }
        return defaultProc(WM_MOUSEMOVE, w, l);
    });
    onMessage(WM_DESTROY, [this](WParam, LParam) {
        OnDestroyBar();
        return LResult(0);
    });
}

CBarBase::~CBarBase() {
    // The window is destroyed first; the message map is cleared afterwards because its handlers
    // hold a pointer to this object.
    if (exists()) destroy();
    clearMessageMap();
}

// A thirtieth of the player's height, at most 22: 600 pixels give 20, while 1080 would give 36 and
// is cut to 22. Layout lengths are stated for a unit of 22 and scaled as length * unit / 22.
int32_t CBarBase::ScaleUnit() const {
    const int h = m_pPlayer ? m_pPlayer->clientRect().height() : clientRect().height();
    return std::min(h / 30, 22);
}

// Returns the bar's size for this owner and, with a UI manager, also refills the track and button
// rectangles and clears the selection. Without one it only scales the height factor: with
// CProgBar's 92 and an owner 600 high, 20 * 92 / 22 gives 83.
plat::Size CBarBase::CalcBarSize(plat::Window* owner) {
    CKetDVDPlayerApp& app = App();
    if (!owner) return {};
    if (!app.m_pUIMgr) {
        const plat::Rect w = owner->windowRect();
        return {w.width(), std::min(w.height() / 30, 22) * m_nHeightFactor / 22};
    }
    INDXUIMgr* mgr = app.m_pUIMgr.get();
    const plat::Rect oc = owner->clientRect();
    // The scale rectangle is state kept in the shared manager. It has to be set before the queries
    // below and is cleared again after the last one.
    mgr->SetUIScaleRect(oc.left, oc.top, oc.width(), oc.height());
    mgr->CalcUIRects(kModule, m_sPanel, oc.left, oc.top, oc.width(), oc.height());
    int32_t x = 0, y = 0, w = 0, h = 0;
    mgr->GetUIElementPos(kModule, m_sPanel, 0, 0, &x, &y, &w, &h);
    const plat::Size size{w, h};
    // Zeroed again so that the previous element's values cannot be mistaken for the track if the
    // call fills nothing in.
    x = y = w = h = 0;
    mgr->GetUIBarSelPos(kModule, m_sPanel, &x, &y, &w, &h);
    m_rcTrack = plat::Rect{x, y, x + w, y + h};
    int32_t n = 0;
    mgr->GetUIElementsCount(kModule, m_sPanel, uiButton, &n);
    m_aButtonRects.clear();
    m_aButtonFuncs.clear();
    for (int32_t i = 0; i < n; ++i) {
        x = y = w = h = 0;
        mgr->GetUIElementPos(kModule, m_sPanel, uiButton, i, &x, &y, &w, &h);
        // A negative width or height is turned round so that the edges are in order: x = 100 with
        // w = -20 becomes 80 to 100.
        m_aButtonRects.push_back(plat::Rect{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)});
        std::string text, func, data;
        mgr->GetUIElementParams(kModule, m_sPanel, uiButton, i, &text, &func, &data);
        // Added in step with m_aButtonRects, so one index serves both lists.
        m_aButtonFuncs.push_back(func);
    }
    m_nSel = -1;
    mgr->SetUIButtonSel(kModule, m_sPanel, -1);
    mgr->ClearUIScaleRect();
    return size;
}

// Creates the bar as a popup whose lower left corner is that of the player's window. The player
// learns the handle only if creation succeeds; the "_close_" command later finds the bar through
// it.
bool CBarBase::CreateAtBottom(CPlayerWindow* player, const plat::Size& size, const char* className) {
    m_pPlayer = player;
    const plat::Rect p = player->windowRect();
    plat::CreateParams cp;
    cp.className = className;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP;
    cp.parent = player->handle();
    cp.rect = plat::Rect{p.left, p.bottom - size.cy, p.left + size.cx, p.bottom};
    cp.background = 0;
    if (!create(cp)) return false;
    player->m_hStatusBar = handle();
    return true;
}

// Gives the bar its full show time again after input. The new picture is rendered before the
// repaint that shows it.
void CBarBase::RestartDisplay() {
    m_nTimeLeft = m_nShowTime;
    setTimer(kCountdownTimer, 1000);
    CreateImage();
    invalidate();
    update();
}

// The image is at least one pixel each way, even when the client area is empty. Render works on a
// separate image, which replaces the old one when it is finished.
void CBarBase::CreateImage() {
    const plat::Rect c = clientRect();
    plat::Image image(std::max(1, c.width()), std::max(1, c.height()));
    Render(image);
    m_bmpImage = std::move(image);
}

bool CBarBase::DrawDesign(plat::Image& image, CDataProvider& provider) {
    CKetDVDPlayerApp& app = App();
    if (!app.m_pUIMgr || !m_pPlayer) return false;
    INDXUIMgr* mgr = app.m_pUIMgr.get();
    const plat::Rect oc = m_pPlayer->clientRect();
    // The shared data provider points at the caller's object, a local variable in
    // CProgBar::Render, just for the drawing. It is reset before the result is examined, so no
    // pointer to that object outlives the call.
    app.m_pDataProvider->SetSource(&provider);
    mgr->SetUIScaleRect(oc.left, oc.top, oc.width(), oc.height());
    mgr->SetUIButtonSel(kModule, m_sPanel, m_nSel);
    mgr->CalcUIRects(kModule, m_sPanel, oc.left, oc.top, oc.width(), oc.height());
    plat::DispatchRef pict;
    mgr->DrawUI(kModule, m_sPanel, -1, app.m_pDataProvider, &pict);
    mgr->ClearUIScaleRect();
    app.m_pDataProvider->SetSource(nullptr);
    // The cast gives null both for a missing picture and for one of another class; false then
    // tells the caller to draw its own simple version.
    auto* p = dynamic_cast<CNDXPicture*>(pict.get());
    if (!p || !p->HasImage()) return false;
    image = p->Take();  // the bar keeps its size; the picture is taken over
    return true;
}

// ---- the progress bar's data source

std::string CBarDataProvider::GetDataValue(const std::string& name) {
    // Numbers are handed over as text, and a name that is not listed gives an empty string.
    if (name == "curtime") return m_sCurTime;
    if (name == "totaltime") return m_sTotalTime;
    if (name == "playstatus") return std::to_string(m_nPlayStatus);
    if (name == "bartotal") return std::to_string(m_nBarTotal);
    if (name == "barcurrent") return std::to_string(m_nBarCurrent);
    return {};
}

// Acts on the current file player and does nothing without one or for an unknown command. The
// track commands are posted as WM_APPCOMMAND with the code in the high word of lParam, as a media
// key would send it. Closing is posted too, because the command can come from the bar's own click
// handler.
void CBarDataProvider::RunCommand(const std::string& command) {
    CFilePlayer* file = SurfaceFilePlayer();
    if (!file) return;
    if (command == "_play_") file->Pause(-1);
    else if (command == "_stop_") file->Stop(1);
    else if (command == "_ptrack_") file->post(plat::WM_APPCOMMAND, 0, plat::LParam(plat::APPCOMMAND_MEDIA_PREVIOUSTRACK) << 16);
    else if (command == "_back_") file->SkipBack();
    else if (command == "_forward_") file->SkipForward();
    else if (command == "_ntrack_") file->post(plat::WM_APPCOMMAND, 0, plat::LParam(plat::APPCOMMAND_MEDIA_NEXTTRACK) << 16);
    else if (command == "_goback_") file->post(plat::WM_COMMAND, 376, 0);
    else if (command == "_close_" && plat::isWindow(file->m_hStatusBar)) plat::postMessage(file->m_hStatusBar, plat::WM_CLOSE, 0, 0);
}

// ---- the progress bar

CProgBar::CProgBar() : CBarBase("progPanel", 92) {}

CProgBar::~CProgBar() {
    // Repeated from the base destructor because virtual calls made there no longer reach this
    // class, and OnDestroyBar has to run when the window goes.
    if (exists()) destroy();
    clearMessageMap();
}

// Renders the bar and starts its countdown; nTime is in milliseconds, and 0 sets no limit. An
// nStateIcon of 0 clears the icon's image but leaves m_nStateIcon as it was, and Render still
// derives the play status from that.
void CProgBar::Show(int32_t nTime, int32_t nStateIcon) {
    if (m_bTimerOn) killTimer(kCountdownTimer);
    m_hStateIcon = plat::Image();
    if (nStateIcon != 0) {
        m_hStateIcon = StateIcon(nStateIcon, ScaleUnit() * 32 / 22);
        m_nStateIcon = nStateIcon;
    }
    CreateImage();
    m_nShowTime = m_nTimeLeft = nTime;
    m_bTimerOn = true;
    setTimer(kCountdownTimer, 1000);
    // The fade needs both the bar's own flag and the application setting; otherwise the bar is
    // opaque at once.
    if (m_bFadeIn && App().m_bUseFade) {
        m_nAlpha = 64;
        setTimer(kFadeTimer, 60);
    } else {
        m_bFadeIn = false;
        m_nAlpha = 255;
    }
}

void CProgBar::Render(plat::Image& image) {
    using namespace plat;
    // This fill is what remains when Render returns early, for example without a seeking
    // interface.
    image.fill(toArgb(rgb(14, 56, 33)));
    CFilePlayer* file = SurfaceFilePlayer();
    const bool flash = file && file->m_bFlash;
    RefTime current = 0, total = 0, earliest = 0;
    if (flash) {
        current = file->m_llEmbedPos;
        total = file->m_llEmbedTotal;
    } else {
        if (!m_pSeeking) return;
        // A failing call leaves the values read so far.
        RefTime latest = 0;
        if (failed(m_pSeeking->getAvailable(&earliest, &latest))) earliest = latest = 0;
        m_pSeeking->getCurrentPosition(&current);
        // The total starts as the end of the available range, is replaced by the duration if that
        // is 0, and then by the stop position whenever that call succeeds.
        total = latest;
        RefTime duration = 0;
        if (total == 0 && succeeded(m_pSeeking->getDuration(&duration))) total = duration;
        RefTime stop = 0;
        if (succeeded(m_pSeeking->getStopPosition(&stop))) total = stop;
    }
    if (clientRect().width() == 0) return;
    // A source without a stop position (a live stream) shows the elapsed time and a total of 0.
    const int64_t elapsed = flash ? current : (current - earliest) / kUnitsPerSecond;
    // A total of 0 is tested first, since subtracting earliest from it could give a negative time.
    const int64_t totalSec = flash ? total : total == 0 ? 0 : (total - earliest) / kUnitsPerSecond;
    const auto hms = [](int64_t s) {
        // For example, 3725 seconds give "01:02:05".
        return strprintf("%02d:%02d:%02d", int(s / 3600), int(s % 3600 / 60), int(s % 60));
    };
    CBarDataProvider data;
    data.m_sCurTime = flash ? strprintf("%02d", int(current)) : hms(elapsed);
    data.m_sTotalTime = flash ? strprintf("%02d", int(total)) : hms(totalSec);
    const int32_t icon = m_nStateIcon ? m_nStateIcon : 300;
    // The status is the icon id less 300, so 300 to 304 give 0 to 4. A paused file whose icon is
    // still 300 reports 2, the same value as the two bars of 302.
    data.m_nPlayStatus = (!flash && icon == 300 && file && file->IsPaused()) ? 2 : icon - 300;
    data.m_nBarTotal = int32_t(totalSec);
    data.m_nBarCurrent = int32_t(elapsed);
    // What follows is the plain version, text and a small icon, for when no design could be drawn.
    if (DrawDesign(image, data)) return;
    const CDispParams& disp = App().m_disp;
    const int32_t F = ScaleUnit(), W40 = F * 40 / 22;
    Canvas dc(image);
    dc.fillRect(image.rect(), disp.infoColor);
    dc.setFont(Font::cached(ArialSpec(-F, FW_BOLD)));
    dc.setBackTransparent(true);
    dc.setTextColor(disp.infoTextColor);
    const std::string text = flash ? strprintf("%02d / %02d", int(current), int(total))
                                   : hms(elapsed) + " / " + hms(totalSec);
    dc.textOut(W40 + F * 8 / 22, F * 10 / 22 + 2, text);
    if (!m_hStateIcon.isNull()) {
        const plat::Image icon24 = m_hStateIcon.scaled(24, 24, true);
        const int x0 = dc.textExtent(text).cx + 2 * W40, y0 = F * 10 / 22 + 4;
        // The icon serves as a mask: pixels that are at least half opaque are set in the text
        // colour, whatever colour the icon has.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (alphaOf(icon24.argbAt(x, y)) >= 128) dc.setPixel(x0 + x, y0 + y, disp.infoTextColor);
    }
}

bool CProgBar::OsdMode() const { return FileVideoOsdMode(SurfaceFilePlayer()); }

// A temporary provider will do, because its RunCommand reads none of its fields.
void CProgBar::RunCommand(const std::string& command) { CBarDataProvider().RunCommand(command); }

void CProgBar::PassNavigationKey(uint32_t key) {
    if (m_pPlayer && m_pPlayer->exists()) m_pPlayer->send(plat::WM_KEYDOWN, key, 0);
}

bool CProgBar::CanSeek() const {
    CFilePlayer* file = SurfaceFilePlayer();
    return m_pSeeking || (file && (file->m_bReal || file->m_bFlash));
}

void CProgBar::SeekAt(int x) {
    using namespace plat;
    CFilePlayer* file = SurfaceFilePlayer();
    const bool embedded = file && (file->m_bReal || file->m_bFlash);
    RefTime length = 0, position = 0;
    if (embedded) {
        length = file->m_llEmbedTotal;
        position = file->m_llEmbedPos;
    } else if (!m_pSeeking || failed(m_pSeeking->getCurrentPosition(&position)) ||
               failed(m_pSeeking->getStopPosition(&length))) {
        return;
    }
    // A source without a length (a live stream) does not seek.
    if (length <= 0) return;
    RefTime target = position;
    // Maps x linearly onto the length: on a track from 100 to 300, x = 150 gives 50 * length /
    // 200, a quarter. Dividing first would round 50 / 200 down to 0. A track without width leaves
    // the target at the current position.
    if (m_rcTrack.width() != 0) target = RefTime(x - m_rcTrack.left) * length / RefTime(m_rcTrack.width());
    target = std::min(target, length);
    const int s = 32;  // the system's standard icon size
    // The icon shows the direction of the jump, and there is none when the target equals the
    // current position.
    m_hStateIcon = target > position ? StateIcon(304, s) : target < position ? StateIcon(303, s) : plat::Image();
    if (embedded) {
        file->m_llEmbedPos = target;
        file->RecordCall(strprintf("%s(%lld)", file->m_bReal ? "SetPosition" : "SetFrameNum", (long long)target));
    } else {
        // Only the current position is set. The stop position is left alone, since it serves as
        // the length in the calculation above.
        m_pSeeking->setPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
}

bool CBarBase::CountdownRanOut() {
    m_bFadeIn = false;
    // A time of 0 means no limit, so the bar stays. Otherwise the result is true just on the tick
    // that uses up the time: 3000 runs out on the third.
    if (m_nTimeLeft == 0) return false;
    m_nTimeLeft -= 1000;
    if (m_nTimeLeft > 0) return false;
    killTimer(kCountdownTimer);
    show(plat::SW_HIDE);
    // The close is posted, so the timer handler finishes before the window handles it.
    post(plat::WM_CLOSE);
    return true;
}

void CProgBar::OnCountdown() {
    if (CountdownRanOut()) {
        m_bTimerOn = false;
        return;
    }
    // State icons are short-lived: the next tick puts 300 back, except for 302, which stays.
    if (m_nStateIcon != 302) m_nStateIcon = 300;
    m_hStateIcon = StateIcon(m_nStateIcon, ScaleUnit() * 32 / 22);
    CreateImage();
    invalidate();
    update();
}

void CProgBar::OnDestroyBar() {
    killTimer(kCountdownTimer);
    killTimer(kFadeTimer);
    m_hStateIcon = plat::Image();
    CFilePlayer* file = SurfaceFilePlayer();
    // In OSD mode the picture lies over the video and has to be taken off there; otherwise the
    // player repaints the area the bar covered.
    if (OsdMode()) {
        RemoveOsdImage(file, "Status");
    } else if (file) {
        file->invalidate();
        file->update();
    }
}

void CProgBar::PaintOsd(CPlayerWindow* player) {
    ShowOsdImage(player, "Status", *this, m_bmpImage, VideoTransparency(player));
    plat::Region empty;
    // With an empty region the window itself shows nothing, leaving only the picture placed over
    // the video.
    setRegion(&empty);
    // While seeking, marked by icons 303 and 304 or by a captured mouse, the presenter is told to
    // redraw so that the new picture appears without delay.
    if (m_nStateIcon == 303 || m_nStateIcon == 304 || plat::getCapture() == handle())
        if (CAllocator* p = PlayerPresenter(player)) p->Redraw();
}

} // namespace ketdvd
