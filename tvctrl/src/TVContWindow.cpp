// The video window: its parent, its background, the picture's placement in it (aspect,
// zoom, offset, crop) for whichever renderer runs, and screen captures of the picture.
#include <algorithm>
#include <vector>

#include "PlaybackGraph.h"
#include "TVCont.h"
#include "plat/base/paths.h"
#include "plat/gfx/bitmapfile.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/media/renderers.h"
#include "plat/ui/window.h"

using plat::Rect;

namespace {

constexpr int kPictureWidth = 269;
constexpr int kPictureHeight = 245;

// The control's own picture shown while there is no video: a screen on a stand.
// The shipped picture (bitmap 2062 in the suite's Components folder); a drawn one of the
// same size when the file is missing.
const plat::Image& BuiltInPicture(const std::string& suiteFolder) {
    // Built once, on the first call, and kept for the life of the process. A different suiteFolder
    // on a later call has no effect.
    static const plat::Image img = [&] {
        plat::Image shipped = LoadBuiltinPicture(suiteFolder);
        if (!shipped.isNull()) return shipped;
        plat::Image p(kPictureWidth, kPictureHeight);
        plat::Canvas c(p);
        // The fills overlap, so their order matters: black ground, grey frame, blue screen inside
        // it, then the green band over the screen's lowest 28 rows, and last the stand below the
        // frame.
        c.fillRect({0, 0, kPictureWidth, kPictureHeight}, plat::rgb(0, 0, 0));
        c.fillRect({20, 20, 249, 190}, plat::rgb(70, 70, 80));
        c.fillRect({32, 32, 237, 178}, plat::rgb(20, 60, 140));
        c.fillRect({32, 150, 237, 178}, plat::rgb(30, 110, 60));
        c.fillRect({120, 190, 149, 215}, plat::rgb(70, 70, 80));
        c.fillRect({80, 215, 189, 225}, plat::rgb(70, 70, 80));
        return p;
    }();
    return img;
}

// With a stream buffer sink and a source graph both present, the picture comes from the source
// graph, so size and position calls must go there. The result is a borrowed pointer and may be
// null, which callers test.
plat::FilterGraph* RenderingGraph(CTVCont& tv) {
    return tv.m_pStreamBufferSink && tv.m_pSourceGraph ? tv.m_pSourceGraph.get() : tv.m_pGraph.get();
}

} // namespace

// Gives the video window a new parent, or makes it a top-level popup when hWnd is kNoWindow, and
// returns the parent it had. The position reference is dropped first, even if there turns out to
// be no video window.
plat::WindowHandle CTVCont::SetVideoParent(plat::WindowHandle hWnd) {
    m_hPositionRef = plat::kNoWindow;
    plat::Window* w = plat::Window::fromHandle(m_hVideoWnd);
    if (!w) return plat::kNoWindow;
    // Read before setParent, which would otherwise leave only the new parent to report.
    const plat::WindowHandle previous = w->parent();
    if (hWnd != plat::kNoWindow) {
        // The child and popup bits exclude each other, so one is cleared and the other set in a
        // single write; the remaining style bits are kept.
        w->setStyle((w->style() & ~plat::WS_POPUP) | plat::WS_CHILD);
        w->setParent(hWnd);
    } else {
        w->setStyle((w->style() & ~plat::WS_CHILD) | plat::WS_POPUP);
        w->setParent(plat::kNoWindow);
    }
    return previous;
}

// Stores whether the built-in picture is wanted and asks for a repaint. PaintVideoWindow reads the
// flag later, so it has to be set before the window is invalidated.
void CTVCont::PaintVideoBackground(bool bShowPicture) {
    if (auto* wl = dynamic_cast<plat::WindowlessControl*>(m_pWindowlessCtrl.get())) wl->displayModeChanged();
    m_bShowPicture = bShowPicture;
    if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->invalidate();
}

void CTVCont::RepaintVideoWindow(bool logo) { PaintVideoBackground(logo); }

// Black goes over the whole client area first, so it shows around the picture, and alone when the
// picture is turned off.
void CTVCont::PaintVideoWindow(plat::Canvas& c, const Rect& client) {
    c.fillRect(client, plat::rgb(0, 0, 0));
    if (!m_bShowPicture) return;
    const Rect r = PictureRect(client, kPictureWidth, kPictureHeight);
    // A very narrow client rounds the picture down to nothing: at width 4 the height is 4 * 245 /
    // 1000 = 0, and drawing is skipped.
    if (r.width() > 0 && r.height() > 0) c.drawImage(BuiltInPicture(m_sInstallFolder), r);
}

// Scales both sides by the client width, which keeps the picture's proportions, and caps them at
// natural size from a width of 1000. The client height serves only to centre it. In 800 x 600 the
// 269 x 245 picture becomes 215 x 196 at (292, 202).
Rect CTVCont::PictureRect(const Rect& client, int pw, int ph) {
    const int W = client.width(), H = client.height();
    const int w = std::min(pw, W * pw / 1000);
    const int h = std::min(ph, W * ph / 1000);
    return Rect::fromSize(client.left + (W - w) / 2, client.top + (H - h) / 2, w, h);
}

// Fits 16:9 (mode 2) or 4:3 (other modes) into the area. The result holds x, y, width and height
// in the Rect's four fields, not edges, and x and y count from the area's own corner. For 600 x
// 500 in 4:3 the width would be 666, so it falls back to 600 x 450 at (0, 25).
void CTVCont::CalcAspectRect(const Rect& area, int mode, Rect* out) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    const int a = mode == 2 ? 16 : 4, b = mode == 2 ? 9 : 3;
    int width, height;
    if (h < w) {
        width = h * a / b;
        height = h;
        if (w < width) {
            height = w * b / a;
            width = w;
        }
    } else {
        height = w * b / a;
        width = w;
        if (h < height) {
            height = h;
            width = h * a / b;
        }
    }
    *out = {(w - width) / 2, (h - height) / 2, width, height};
}

// Each amount comes off both sides, so the width shrinks by twice dx. Negative amounts grow the
// rectangle, and nothing stops the edges from crossing when the amounts are too large.
void CTVCont::DeflateRect(Rect* r, int dx, int dy) {
    r->left += dx;
    r->right -= dx;
    r->top += dy;
    r->bottom -= dy;
}

namespace {

// The largest rectangle of aspect a:b in W x H, centred, as (x, y, w, h).
Rect FitAspect(int W, int H, int64_t a, int64_t b) {
    // The ratio terms are 64-bit, so the products below are too and large native aspect numbers do
    // not overflow an int. Both terms must be above zero because each can be a divisor.
    int64_t w, h;
    // A wide area starts from full height and falls back to full width if that is too wide. For
    // 16:9 in 1280 x 1024 the first try is 1820 wide, so the result is 1280 x 720 at (0, 152).
    if (H < W) {
        h = H;
        w = H * a / b;
        if (w > W) {
            w = W;
            h = W * b / a;
        }
    } else {
        w = W;
        h = W * b / a;
        // Needed for upright pictures: 9:16 in 600 x 800 would be 1066 high, so the height becomes
        // 800 and the width 450.
        if (h > H) {
            h = H;
            w = H * a / b;
        }
    }
    return {int((W - w) / 2), int((H - h) / 2), int(w), int(h)};
}

} // namespace

// Works out the picture's target rectangle in a W x H window: the aspect mode picks a base
// rectangle, zoom then grows it about its centre, and the offset moves it last. The result has
// true edges and may reach outside the window.
Rect CTVCont::PlaceVideo(int W, int H, const CVideoPlacement& v, const plat::Size* nativeAspect) {
    Rect r{0, 0, W, H};  // x, y, w, h
    switch (v.nAspectMode) {
    case 0:
        break;
    case 1:
        r = FitAspect(W, H, 4, 3);
        break;
    case 2:
        r = FitAspect(W, H, 16, 9);
        break;
    case -1:
        // Without a usable native aspect the picture keeps the whole window, as in mode 0. The
        // test also keeps zero out of FitAspect's divisions.
        if (nativeAspect && nativeAspect->cx > 0 && nativeAspect->cy > 0)
            r = FitAspect(W, H, nativeAspect->cx, nativeAspect->cy);
        break;
    default: {
        const Rect r43 = FitAspect(W, H, 4, 3), r169 = FitAspect(W, H, 16, 9);
        // Picks the shape whose larger margin is smaller, with a tie going to 16:9. In 1280 x
        // 1024, 4:3 leaves 32 rows above and 16:9 leaves 152, so 4:3 wins; in 1920 x 1080, 16:9
        // leaves none and wins.
        r = std::max(r43.left, r43.top) < std::max(r169.left, r169.top) ? r43 : r169;
        break;
    }
    }
    const int x = r.left, y = r.top, w = r.right, h = r.bottom;
    Rect d{x, y, x + w, y + h};
    // Zoom is a percentage added on each side, so 0 changes nothing and 10 makes the picture 20
    // percent larger. A picture 1440 wide at x 240 gains 144 either side and spans 96 to 1824. The
    // offset is a share of the width before zoom: 5 then moves it 72 to the right.
    const int zx = w * v.nZoomX / 100, zy = h * v.nZoomY / 100;
    d = {d.left - zx, d.top - zy, d.right + zx, d.bottom + zy};
    return d.offset(w * v.nOffX / 100, h * v.nOffY / 100);
}

// The crop holds percentages to cut from the left, top, right and bottom, in that order. With 5,
// 10, 5, 10 a 720 x 576 picture gives 648 x 461 at (36, 57). Nothing is clamped, so opposite sides
// adding up to 100 leave an empty rectangle.
Rect CTVCont::CropSource(int vw, int vh, const int32_t crop[4]) {
    const int left = vw * crop[0] / 100, top = vh * crop[1] / 100;
    const int width = vw - vw * (crop[0] + crop[2]) / 100;
    const int height = vh - vh * (crop[1] + crop[3]) / 100;
    return Rect::fromSize(left, top, width, height);
}

void CTVCont::LayoutPresenter(CAllocator& a, int W, int H, const CVideoPlacement& place, const plat::RectL* crop) {
    // Held from reading the aspect to writing the scene, so that other holders of the presenter's
    // lock do not see a new viewport with an old target.
    std::lock_guard l(a.Lock());
    std::optional<plat::Size> aspect;
    if (place.nAspectMode == -1 && a.aspect.cx > 0 && a.aspect.cy > 0) aspect = plat::Size{a.aspect.cx, a.aspect.cy};
    const Rect d = PlaceVideo(W, H, place, aspect ? &*aspect : nullptr);
    a.scene.viewportSize[0] = W;
    a.scene.viewportSize[1] = H;
    const plat::RectL dest{d.left, d.top, d.right, d.bottom};
    a.scene.SetLayout(nullptr, dest, crop);
}

// Places the picture for whichever renderer is active, trying them in a fixed order: player, own
// presenter, enhanced renderer, windowless control, then plain video window. The first that
// applies finishes the job, so a change to the order changes which one is positioned.
void CTVCont::SizeVideo() {
    try {
        if (m_bPlayerMode && m_pPlayback) {
            SizePlayerVideo();
            return;
        }
        auto* wl = dynamic_cast<plat::WindowlessControl*>(m_pWindowlessCtrl.get());
        auto* vw = dynamic_cast<plat::VideoWindow*>(m_pVidWin.get());
        plat::FilterGraph* graph = RenderingGraph(*this);
        int W = m_rcVideo[2] - m_rcVideo[0], H = m_rcVideo[3] - m_rcVideo[1];
        if (CAllocator* a = CurrentPresenter()) {
            // The own presenter draws the whole video window: the scene's viewport is its
            // client area, the picture placed and cropped in it.
            // In exclusive mode the viewport is the full-screen surface.
            if (plat::Window* w = plat::Window::fromHandle(a->IsExclusive() ? a->OutputWindow() : m_hVideoWnd)) {
                // Replaces the size taken from m_rcVideo, which stays in use only when the window
                // handle cannot be resolved.
                const plat::Rect c = w->clientRect();
                W = c.width();
                H = c.height();
            }
            if (W <= 0 || H <= 0) return;
            // These are the raw crop percentages carried in a rectangle type, not pixel edges;
            // CropSource is not used on this path.
            const plat::RectL crop{m_nCrop[0], m_nCrop[1], m_nCrop[2], m_nCrop[3]};
            LayoutPresenter(*a, W, H, m_live, &crop);
            return;
        }
        if (auto* evr = m_bUseEVP ? dynamic_cast<plat::EvrDisplayControl*>(m_pEVPVideo.get()) : nullptr) {
            // The enhanced renderer shows the whole picture over the whole window; the
            // first stream's output rectangle places it there (crop is not applied).
            if (W <= 0 || H <= 0) return;
            if (vw) vw->setWindowPosition(0, 0, W, H);
            std::optional<plat::Size> aspect;
            int32_t nw = 0, nh = 0, aw = 0, ah = 0;
            auto* display = dynamic_cast<plat::WindowlessControl*>(m_pEVPVideo.get());
            if (display && plat::succeeded(display->getNativeVideoSize(&nw, &nh, &aw, &ah)) && m_live.nAspectMode == -1 &&
                aw > 0 && ah > 0)
                aspect = plat::Size{aw, ah};
            const Rect d = PlaceVideo(W, H, m_live, aspect ? &*aspect : nullptr);
            const plat::RectL whole{0, 0, W, H};
            evr->setVideoPosition(nullptr, &whole);
            // The output rectangle is in fractions of the window, and the size check above keeps
            // the divisions valid. A 4:3 picture in 1280 x 1024 spans rows 32 to 992, so top is
            // 0.03125 and bottom 0.96875; zoom can push the values below 0 or above 1.
            if (auto* mixer = dynamic_cast<plat::VmrMixerControl*>(m_pEVPVideo.get()))
                mixer->setOutputRect(0, plat::NormalizedRect{float(d.left) / float(W), float(d.top) / float(H),
                                                             float(d.right) / float(W), float(d.bottom) / float(H)});
            if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->invalidate();
            return;
        }
        if (!wl) {
            if (!vw) return;
            // The renderer's window fills the video window; the picture is placed inside it.
            int32_t l = 0, t = 0, w = 0, h = 0;
            if (W > 0 && H > 0) vw->setWindowPosition(0, 0, W, H);
            // The size is read back because the renderer's window may not have taken the one
            // requested. A failed or empty answer keeps the earlier size.
            if (plat::succeeded(vw->getWindowPosition(&l, &t, &w, &h)) && w >= 1 && h >= 1) {
                W = w;
                H = h;
            }
        }
        if (W <= 0 || H <= 0) return;
        std::optional<plat::Size> aspect;
        if (m_live.nAspectMode == -1) {
            int32_t nw = 0, nh = 0, aw = 0, ah = 0;
            // The windowless control reports a real aspect ratio and is asked first. The graph
            // gives only pixel dimensions, which then serve as the ratio. If neither answers,
            // PlaceVideo fills the window.
            if (wl && plat::succeeded(wl->getNativeVideoSize(&nw, &nh, &aw, &ah)) && aw > 0 && ah > 0)
                aspect = plat::Size{aw, ah};
            else if (graph && plat::succeeded(graph->getVideoSize(&nw, &nh)) && nw > 0 && nh > 0)
                aspect = plat::Size{nw, nh};
        }
        const Rect d = PlaceVideo(W, H, m_live, aspect ? &*aspect : nullptr);
        if (wl) {
            int32_t nw = 0, nh = 0, aw = 0, ah = 0;
            // The result is not tested: sizes left at zero make the source empty, and a null
            // source is passed in its place.
            wl->getNativeVideoSize(&nw, &nh, &aw, &ah);
            const Rect s = CropSource(nw, nh, m_nCrop);
            const plat::RectL src{s.left, s.top, s.right, s.bottom}, dst{d.left, d.top, d.right, d.bottom};
            const std::optional<plat::RectL> source = nw > 0 && nh > 0 ? std::optional(src) : std::nullopt;
            // Called even for an unchanged layout; only the repaint below is saved. The window
            // handle is part of the comparison because a new window needs painting even at the
            // same coordinates.
            wl->setVideoPosition(source ? &*source : nullptr, &dst);
            // A layout that places the picture as it stands changes nothing on screen: a host
            // that sets the same position again (after a move, and once more when its own
            // layout settles) costs no repaint. The next picture is painted as ever.
            if (source == m_placedSource && m_placedTarget == dst && m_hPlacedIn == m_hVideoWnd) return;
            m_placedSource = source;
            m_placedTarget = dst;
            m_hPlacedIn = m_hVideoWnd;
            if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->invalidate();
            return;
        }
        if (!graph) return;
        int32_t nw = 0, nh = 0;
        // Without the picture's size the crop percentages cannot become pixels, so both positions
        // are left as they were.
        if (plat::failed(graph->getVideoSize(&nw, &nh))) return;
        const Rect s = CropSource(nw, nh, m_nCrop);
        graph->setSourcePosition(s.left, s.top, s.width(), s.height());
        graph->setDestinationPosition(d.left, d.top, d.width(), d.height());
    } catch (...) {
        TraceStep("CTVCont::SizeVideo", 0, "SizeVideo() Failed");
    }
}

// Whatever extension the caller gives, the result ends in .bmp, because SaveScreenCap writes
// bitmap data.
std::string CTVCont::ScreenCapName(const std::string& name) {
    // Only the file name's own extension goes: a full stop in a folder's name stays.
    return name.substr(0, name.size() - plat::fileExtension(name).size()) + ".bmp";
}

// Writes the picture now shown to a bitmap file, for the VMR and EVP renderers only. The caller
// gets no report: a missing renderer, a failed grab or an exception ends the call quietly.
void CTVCont::SaveScreenCap(const std::string& name) {
    try {
        if (!m_bUseVMR && !m_bUseEVP) return;
        // The own presenter (the player's while a file plays) writes the frame it shows.
        if (m_bVMRRenderlessMode) {
            // Nothing is written until the presenter has shown a frame. Renderless mode does not
            // fall through to the grabs below, even with no presenter.
            if (CAllocator* a = CurrentPresenter(); a && a->presented) a->SaveSnapshot(ScreenCapName(name));
            return;
        }
        // Otherwise the picture of the renderer that shows it: the player's while a file plays.
        const bool playing = m_bPlayerMode && m_pPlayback;
        plat::Object* windowless = playing ? m_pPlayback->m_pWindowlessControl.get() : m_pWindowlessCtrl.get();
        plat::FilterGraph* graph = playing ? m_pPlayback->m_pGraph.get() : RenderingGraph(*this);
        const bool videoWindow = playing ? bool(m_pPlayback->m_pVideoWindow) : bool(m_pVidWin);
        std::vector<uint8_t> dib;
        if (auto* wl = dynamic_cast<plat::WindowlessControl*>(windowless)) {
            if (plat::failed(wl->getCurrentImage(&dib))) return;
        } else if (graph && videoWindow) {
            // Two calls are needed: the first passes no buffer and learns the size, the second
            // fills the buffer. The size is applied again afterwards in case the second call
            // reports a different one.
            int32_t size = 0;
            if (plat::failed(graph->getCurrentImage(&size, nullptr)) || size <= 0) return;
            dib.resize(size_t(size));
            if (plat::failed(graph->getCurrentImage(&size, dib.data()))) return;
            dib.resize(size_t(std::max(0, size)));
        } else {
            return;
        }
        plat::writeBitmapFile(ScreenCapName(name), dib.data(), dib.size());
    } catch (...) {
    }
}

// Reports the picture's own size and its place in the window, asking the renderers in much the
// same order as SizeVideo. The outputs are zeroed at once, so all six pointers must be valid.
bool CTVCont::GetVideoSizes(int32_t* orgW, int32_t* orgH, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    *orgW = *orgH = *x = *y = *w = *h = 0;
    const bool player = m_bPlayerMode && m_pPlayback;
    if (CAllocator* a = CurrentPresenter()) {
        {
            // The lock covers only the presenter's size; m_rcVideo is read after it is released.
            // On this path x and y stay 0 and w and h are those of the whole video window, not of
            // the picture placed in it.
            std::lock_guard l(a->Lock());
            *orgW = a->videoSize.cx;
            *orgH = a->videoSize.cy;
        }
        *w = m_rcVideo[2] - m_rcVideo[0];
        *h = m_rcVideo[3] - m_rcVideo[1];
        return true;
    }
    // The enhanced renderer's display control: the player's while a file plays.
    plat::Object* display = player ? m_pPlayback->m_pDisplayControl.get() : m_pEVPVideo.get();
    if (auto* evr = dynamic_cast<plat::EvrDisplayControl*>(display)) {
        plat::NormalizedRect src;
        plat::RectL dst{};
        if (plat::failed(evr->getVideoPosition(&src, &dst))) return false;
        *x = dst.left;
        *y = dst.top;
        *w = dst.right - dst.left;
        *h = dst.bottom - dst.top;
        // The native size is the shown part of the picture, in the picture's own pixels.
        int32_t nw = 0, nh = 0, aw = 0, ah = 0;
        // The source rectangle is in fractions, so 0.25 to 0.75 of a 720 wide picture reports 360.
        // If the size query fails, the original size stays 0 but the call still succeeds.
        if (auto* wl = dynamic_cast<plat::WindowlessControl*>(display);
            wl && plat::succeeded(wl->getNativeVideoSize(&nw, &nh, &aw, &ah))) {
            *orgW = int32_t((src.right - src.left) * float(nw));
            *orgH = int32_t((src.bottom - src.top) * float(nh));
        }
        return true;
    }
    if (auto* wl = dynamic_cast<plat::WindowlessControl*>(player ? m_pPlayback->m_pWindowlessControl.get()
                                                                   : m_pWindowlessCtrl.get())) {
        // Here the source rectangle is already in pixels, so the size reported is that of the
        // cropped part, not the full picture.
        plat::RectL src{}, dst{};
        if (plat::failed(wl->getVideoPosition(&src, &dst))) return false;
        *orgW = src.right - src.left;
        *orgH = src.bottom - src.top;
        *x = dst.left;
        *y = dst.top;
        *w = dst.right - dst.left;
        *h = dst.bottom - dst.top;
        return true;
    }
    plat::FilterGraph* graph = player ? m_pPlayback->m_pGraph.get() : RenderingGraph(*this);
    if (!graph) return false;
    if (plat::failed(graph->getDestinationPosition(x, y, w, h))) return false;
    // Its result is ignored: once the position is known the call returns true, with or without the
    // picture's size.
    graph->getVideoSize(orgW, orgH);
    return true;
}
