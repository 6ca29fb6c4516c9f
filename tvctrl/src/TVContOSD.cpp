// On-screen bitmaps over the picture, received by name (shared memory or a byte array) or
// by WM_COPYDATA, and the video window's message handling.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PlaybackGraph.h"
#include "plat/gfx/canvas.h"
#include "plat/media/renderers.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "TVCont.h"
#include "video/OsdBlock.h"

using plat::HResult;
using plat::Ref;

namespace {

constexpr size_t kHeaderSize = kOsdBlockHeaderSize;
constexpr size_t kCopyDataNameSize = 84;
constexpr size_t kCopyDataHeader = 104;
constexpr size_t kCopyDataPixels = 124;

constexpr plat::MessageId WM_APP_PLAYSEEK = 0x8064;
constexpr plat::MessageId WM_APP_PLAYPOSITIONS = 0x8065;
constexpr plat::MessageId WM_APP_SHIFTSEEK = 0x8066;
constexpr plat::MessageId WM_APP_SHIFTPOSITIONS = 0x8067;
constexpr uintptr_t kSignalTimer = 500;

int32_t ReadI32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

bool AllZero(int32_t x, int32_t y, int32_t w, int32_t h) { return !x && !y && !w && !h; }

// Where the mixer paths put a bitmap: the mixer, and what tells the picture's size and its
// size on screen (a windowless or enhanced display, else the renderer's basic video).
struct OsdTarget {
    plat::BitmapMixer* mixer = nullptr;
    plat::WindowlessControl* display = nullptr;
    plat::BasicVideo* video = nullptr;
    bool overlay = false;  // mixed into the stream: the picture's own size
    plat::OverlaySurface* surface = nullptr;  // the overlay mixer's surface
};

template <class I>
I* As(plat::Object* o) {
    return o ? dynamic_cast<I*>(o) : nullptr;
}

OsdTarget TargetOf(CTVCont& tv) {
    OsdTarget t;
    if (CPlaybackGraph* p = tv.PlayingGraph()) {
        // The played file's renderer takes the bitmap, whichever path it was built with.
        t.video = As<plat::BasicVideo>(p->m_pVideoRenderer.get());
        if (p->m_pOverlayMixer) {
            t.overlay = true;
            t.mixer = As<plat::BitmapMixer>(p->m_pOverlayMixer.get());
            t.surface = As<plat::OverlaySurface>(p->m_pOverlayMixer.get());
        } else if (p->m_pDisplayControl) {
            t.display = As<plat::WindowlessControl>(p->m_pDisplayControl.get());
            t.mixer = As<plat::BitmapMixer>(p->m_pMixerBitmap.get());
        } else {
            t.display = As<plat::WindowlessControl>(p->m_pWindowlessControl.get());
            t.mixer = As<plat::BitmapMixer>(p->m_bVMR9 ? p->m_pMixerBitmap9.get() : p->m_pMixerBitmap7.get());
        }
        return t;
    }
    t.video = As<plat::BasicVideo>(tv.m_pVideoFilter.get());
    if (!tv.m_bUseVMR && !tv.m_bUseEVP) {
        t.overlay = true;
        t.mixer = As<plat::BitmapMixer>(tv.m_pOverlayMixer.get());
        t.surface = As<plat::OverlaySurface>(tv.m_pOverlayMixer.get());
        return t;
    }
    t.display = As<plat::WindowlessControl>(tv.m_pEVPVideo ? tv.m_pEVPVideo.get() : tv.m_pWindowlessCtrl.get());
    if (tv.m_bUseEVP)
        t.mixer = As<plat::BitmapMixer>(tv.m_pEVPMixerBMP.get());
    else
        t.mixer = As<plat::BitmapMixer>(tv.m_bVMR9 ? tv.m_pMixerBMP9.get() : tv.m_pMixerBMP.get());
    return t;
}

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define NDX_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define NDX_PIXEL_LOOP
#endif

// One row of 32-bit pixels as the mixers take it: black (the key) fully clear, every other
// colour with the alpha byte `alpha` (shifted into place). Free of branches, so the
// compiler runs it several pixels at a time.
NDX_PIXEL_LOOP void MixerRow32(uint32_t* d, const uint8_t* s, int w, uint32_t alpha) {
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + size_t(x) * 4, 4);
        p &= 0xFFFFFFu;
        d[x] = p == 0 ? 0u : p | alpha;
    }
}

void MixerRow24(uint32_t* d, const uint8_t* s, int w, uint32_t alpha) {
    for (int x = 0; x < w; ++x) {
        const uint8_t* q = s + size_t(x) * 3;
        const uint32_t p = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
        d[x] = p == 0 ? 0u : p | alpha;
    }
}

// The part src of the bitmap (rows widthBytes apart from `rows`) as 32-bit B, G, R, A
// pixels: black, the key, all zero; the others with the alpha byte. Written into out's own
// buffer, which a bitmap of the same size shown again reuses.
bool ToMixerPixels(const COsdBitmapBits& b, const uint8_t* rows, const plat::Rect& src, uint8_t alpha,
                   plat::MixerBitmap* out) {
    const int bpp = b.bmBitsPixel * b.bmPlanes;
    if (bpp != 32 && bpp != 24) return false;
    const int w = src.width(), h = src.height();
    if (w <= 0 || h <= 0 || !rows) return false;
    out->pixels.resize(size_t(w) * size_t(h) * 4);
    auto* d = reinterpret_cast<uint32_t*>(out->pixels.data());
    const uint32_t a = uint32_t(alpha) << 24;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rows + size_t(src.top + y) * size_t(b.bmWidthBytes) + size_t(src.left) * size_t(bpp / 8);
        if (bpp == 32)
            MixerRow32(d + size_t(y) * size_t(w), row, w, a);
        else
            MixerRow24(d + size_t(y) * size_t(w), row, w, a);
    }
    out->width = w;
    out->height = h;
    return true;
}

// Per cent of opacity as an alpha byte, rounded to the nearest (halves up).
uint8_t AlphaOf(int32_t opacity) { return uint8_t((std::clamp(opacity, 0, 100) * 255 + 50) / 100); }

// The bitmaps blended into one: it covers their places together, at the finest scale of
// theirs. Each bitmap's pixels already carry its opacity, its keyed pixels are all zero and
// leave what lies below them; later bitmaps lie over earlier ones.
plat::MixerBitmap Blend(const std::vector<CTVCont::COsdMixed>& shown) {
    plat::MixerBitmap out;
    if (shown.empty()) return out;
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f, perX = 0, perY = 0;
    for (const CTVCont::COsdMixed& e : shown) {
        const plat::MixerBitmap& m = e.bitmap;
        l = std::min(l, m.left), t = std::min(t, m.top), r = std::max(r, m.right), b = std::max(b, m.bottom);
        perX = std::max(perX, float(m.width) / (m.right - m.left));
        perY = std::max(perY, float(m.height) / (m.bottom - m.top));
    }
    constexpr int32_t kMaxSide = 4096;
    out.width = std::clamp(int32_t(std::ceil((r - l) * perX)), 1, kMaxSide);
    out.height = std::clamp(int32_t(std::ceil((b - t) * perY)), 1, kMaxSide);
    out.left = l, out.top = t, out.right = r, out.bottom = b;
    out.alpha = 1;
    out.useColourKey = false;
    out.pixels.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    auto* o = reinterpret_cast<uint32_t*>(out.pixels.data());
    std::vector<int> cols;
    for (const CTVCont::COsdMixed& e : shown) {
        const plat::MixerBitmap& m = e.bitmap;
        const int x0 = int(std::floor((m.left - l) / (r - l) * float(out.width)));
        const int x1 = int(std::ceil((m.right - l) / (r - l) * float(out.width)));
        const int y0 = int(std::floor((m.top - t) / (b - t) * float(out.height)));
        const int y1 = int(std::ceil((m.bottom - t) / (b - t) * float(out.height)));
        const int xs = std::max(0, x0), xe = std::min(out.width, x1);
        if (xs >= xe) continue;
        // The source column of each column covered, worked out once for all rows.
        cols.resize(size_t(xe - xs));
        for (int x = xs; x < xe; ++x)
            cols[size_t(x - xs)] = std::clamp(int(int64_t(x - x0) * m.width / std::max(1, x1 - x0)), 0, m.width - 1);
        const auto* px = reinterpret_cast<const uint32_t*>(m.pixels.data());
        for (int y = std::max(0, y0); y < std::min(out.height, y1); ++y) {
            const int sy = std::clamp(int(int64_t(y - y0) * m.height / std::max(1, y1 - y0)), 0, m.height - 1);
            const uint32_t* srow = px + size_t(sy) * size_t(m.width);
            uint32_t* drow = o + size_t(y) * size_t(out.width) + size_t(xs);
            for (size_t i = 0; i < cols.size(); ++i)
                if (const uint32_t p = srow[cols[i]]) drow[i] = p;
        }
    }
    return out;
}

// The named bitmaps given to the mixer. Each is kept as the mixer takes it (black all clear,
// the other pixels carrying its opacity): one bitmap is its own blend and goes over as it is.
HResult ShowMixed(plat::BitmapMixer& mixer, const std::vector<CTVCont::COsdMixed>& shown) {
    if (shown.size() == 1) return mixer.setMixerBitmap(shown.front().bitmap);
    return mixer.setMixerBitmap(Blend(shown));
}

} // namespace

void CTVCont::ShowMixedBitmaps(plat::BitmapMixer* mixer) {
    if (mixer) ShowMixed(*mixer, m_aOsdMixed);
}

void CTVCont::ArmSignalWait() {
    if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->setTimer(kSignalTimer, 1000);
}

CPlaybackGraph* CTVCont::PlayingGraph() const {
    return m_bPlayerMode && m_pPlayback && m_pPlayback->m_pGraph ? m_pPlayback.get() : nullptr;
}

CAllocator* CTVCont::CurrentPresenter() const {
    if (m_bPlayerMode && m_pPlayback) return dynamic_cast<CAllocator*>(m_pPlayback->m_pPresenter.get());
    return dynamic_cast<CAllocator*>(m_pAllocator.get());
}

bool CTVCont::OpenSharedBitmap(const std::string& name, int32_t len, COsdBitmapBits* bitmap) {
    return ReadOsdBlock(name, len, bitmap);
}

bool CTVCont::CreateBitmapFromArray(const plat::Variant& block, int32_t len, COsdBitmapBits* bitmap) {
    if (!block.isArray()) return false;
    const std::vector<uint8_t>& bytes = block.rawBytes();
    size_t size = bytes.size();
    if (len > 0) size = std::min(size, size_t(len));
    return BitmapFromBlock(bytes.data(), size, 0, kHeaderSize, bitmap);
}

void CTVCont::RenderBitmap(const std::string& name, int32_t len, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t opacity, const plat::Variant* block) {
    if (CAllocator* a = CurrentPresenter()) {
        const bool clear = AllZero(x, y, width, height);
        if (clear || name.empty()) {
            a->RemoveBitmap(clear ? name : std::string("Info"));
            if (m_bPaused) a->Redraw(true);
            return;
        }
    }
    if (!name.empty() && !AllZero(x, y, width, height)) {
        COsdBitmapBits bmp;
        bool built = false;
        if (block) {
            built = CreateBitmapFromArray(*block, len, &bmp);
        } else {
            built = OpenSharedBitmap(name, len, &bmp);
        }
        if (built) DoRenderBitmap(name, bmp, x, y, width, height, opacity, nullptr);
        return;
    }
    ClearRenderedBitmap(name, x, y, width, height);
}

void CTVCont::ClearRenderedBitmap(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height) {
    const OsdTarget target = TargetOf(*this);
    if (target.surface) {
        // The overlay surface is cleared where asked; an empty rectangle asks for all of it
        // (a clear that cleared nothing would leave the bitmap for good).
        const plat::RectL r{x, y, x + width, y + height};
        target.surface->fillRect(AllZero(x, y, width, height) ? nullptr : &r);
        return;
    }
    if (!target.mixer) return;
    if (m_pOsdMixedOn != target.mixer) m_aOsdMixed.clear();
    m_pOsdMixedOn = target.mixer;
    const std::string gone = AllZero(x, y, width, height) ? name : std::string("Info");
    std::erase_if(m_aOsdMixed, [&](const COsdMixed& e) { return e.name == gone; });
    ShowMixedBitmaps(target.mixer);
}

void CTVCont::DoRenderBitmap(const std::string& name, const COsdBitmapBits& bmp, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t opacity, const uint8_t* pixels) {
    if (CAllocator* a = CurrentPresenter()) {
        plat::RectL rect{x, y, x + width, y + height};
        a->SetBitmap(name, rect, bmp, float(opacity) / 100.0f, 0, pixels);
        if (m_bPaused) a->Redraw(true);
        return;
    }
    if (IsTracing()) Trace("DoRenderBitmap 1 %d %d %d %d", x, y, width, height);

    const float alpha = std::clamp(float(opacity) / 100.0f, 0.0f, 1.0f);
    // The rows: the caller's (a record valid during its call) or the bitmap's own.
    const uint8_t* rows = pixels ? pixels : bmp.bits.data();
    if (!pixels && int64_t(bmp.bmWidthBytes) * bmp.bmHeight > int64_t(bmp.bits.size())) return;
    const OsdTarget target = TargetOf(*this);
    if (target.surface) {
        // Drawn onto the overlay surface at the bitmap's own size, black keyed, where it
        // stays beside other bitmaps until cleared.
        const plat::Rect src{0, 0, std::min(width, bmp.bmWidth), std::min(height, bmp.bmHeight)};
        plat::MixerBitmap mb;
        if (!ToMixerPixels(bmp, rows, src, 0xFF, &mb)) return;
        mb.useColourKey = true;
        mb.colourKey = 0;
        mb.alpha = alpha;
        target.surface->setSourceColourKey(0, 0);
        target.surface->blit(x, y, mb);
        return;
    }
    plat::BitmapMixer* mixer = target.mixer;
    // The picture's size (vw, vh) and its size on screen (dw, dh).
    int32_t vw = 0, vh = 0, dw = 0, dh = 0;
    if (target.overlay) {
        // The overlay mixer mixes into the stream itself: its size is the picture's.
        if (target.video) target.video->getVideoSize(&vw, &vh);
        dw = vw, dh = vh;
    } else {
        if (IsTracing()) Trace("DoRenderBitmap 2");
        if (IsTracing()) Trace("DoRenderBitmap 3");
        if (target.display) {
            plat::RectL src, dst;
            if (plat::succeeded(target.display->getVideoPosition(&src, &dst))) {
                vw = src.right - src.left, vh = src.bottom - src.top;
                dw = dst.right - dst.left, dh = dst.bottom - dst.top;
            }
        } else if (target.video) {
            target.video->getVideoSize(&vw, &vh);
            int32_t l = 0, t = 0;
            target.video->getDestinationPosition(&l, &t, &dw, &dh);
        }
    }
    if (!mixer || vw <= 0 || vh <= 0) return;
    if (dw <= 0 || dh <= 0) dw = vw, dh = vh;  // not placed yet: shown at the picture's size

    // The part of the bitmap shown: scaled by the picture's size on screen, made odd-sized
    // as the mixers want it, and never beyond the bitmap.
    plat::Rect src{0, 0, int(int64_t(dw) * width / vw), int(int64_t(dh) * height / vh)};
    if ((src.right - src.left + 1) % 2) src.right += 1;
    if ((src.bottom - src.top + 1) % 2) src.bottom += 1;
    src.right = std::clamp(src.right, 1, bmp.bmWidth);
    src.bottom = std::clamp(src.bottom, 1, bmp.bmHeight);

    const int bpp = bmp.bmBitsPixel * bmp.bmPlanes;
    if (bpp != 32 && bpp != 24) return;
    if (IsTracing()) Trace("DoRenderBitmap 4");
    const bool enhanced = !target.overlay && m_bUseEVP && m_pEVPVideo;
    if (IsTracing() && enhanced) Trace("DoRenderBitmap 5");
    // Kept by name beside the others shown on this mixer, and all of them given to it. The
    // pixels are written once, into the kept bitmap of that name, already in the form the
    // mixer takes (black clear, the rest at the opacity): a single bitmap goes to the mixer
    // as it is kept.
    if (m_pOsdMixedOn != mixer) m_aOsdMixed.clear();
    m_pOsdMixedOn = mixer;
    auto same = std::find_if(m_aOsdMixed.begin(), m_aOsdMixed.end(), [&](const COsdMixed& e) { return e.name == name; });
    if (same == m_aOsdMixed.end()) same = m_aOsdMixed.insert(m_aOsdMixed.end(), COsdMixed{name, {}});
    plat::MixerBitmap& mb = same->bitmap;
    ToMixerPixels(bmp, rows, src, AlphaOf(opacity), &mb);
    mb.useColourKey = false;
    mb.colourKey = 0;
    mb.alpha = 1;
    mb.left = float(x) / float(vw);
    mb.top = float(y) / float(vh);
    mb.right = float(x + width) / float(vw);
    mb.bottom = float(y + height) / float(vh);
    const HResult hr = ShowMixed(*mixer, m_aOsdMixed);
    if (IsTracing() && enhanced) {
        float l = 1, t = 1, r = 0, b = 0;  // the place of all of them
        for (const COsdMixed& e : m_aOsdMixed)
            l = std::min(l, e.bitmap.left), t = std::min(t, e.bitmap.top), r = std::max(r, e.bitmap.right),
            b = std::max(b, e.bitmap.bottom);
        Trace("DoRenderBitmap 6 %02x Alpha:%f Src:%d %d %d %d Dst:%f %f %f %f", unsigned(hr), double(alpha), src.left,
              src.top, src.right, src.bottom, double(l), double(t), double(r), double(b));
    }
}

plat::LResult CTVCont::OnVideoCopyData(plat::WParam, plat::LParam lParam) {
    const auto* cd = reinterpret_cast<const plat::CopyDataBlock*>(lParam);
    if (IsTracing()) Trace("WM_COPYDATA");
    if (!cd || !cd->lpData || cd->cbData < kCopyDataPixels) return 0;
    const auto* rec = static_cast<const uint8_t*>(cd->lpData);
    const size_t size = cd->cbData;
    const char* raw = reinterpret_cast<const char*>(rec);
    std::string name(raw, strnlen(raw, kCopyDataNameSize));
    const int32_t x = ReadI32(rec + 84), y = ReadI32(rec + 88), w = ReadI32(rec + 92), h = ReadI32(rec + 96);
    const int32_t opacity = ReadI32(rec + 100);
    if (CAllocator* a = CurrentPresenter()) {
        const bool clear = AllZero(x, y, w, h);
        if (clear || name.empty()) {
            a->RemoveBitmap(clear ? name : std::string("Info"));
            if (m_bPaused) a->Redraw(true);
            return 0;
        }
    }
    if (!name.empty() && !AllZero(x, y, w, h)) {
        COsdBitmapBits bmp;
        // The record is valid during the call, and the rows are read from it where they are:
        // whoever keeps the picture writes it once into its own form.
        if (const uint8_t* rows = BitmapRowsInBlock(rec, size, kCopyDataHeader, kCopyDataPixels, &bmp))
            DoRenderBitmap(name, bmp, x, y, w, h, opacity, rows);
        return 0;
    }
    if (IsTracing()) Trace("WM_COPYDATA Clear");
    ClearRenderedBitmap(name, x, y, w, h);
    return 0;
}

void CTVCont::InstallVideoWndProc() {
    plat::Window* w = plat::Window::fromHandle(m_hVideoWnd);
    if (!w) return;
    using plat::LParam;
    using plat::LResult;
    using plat::MessageId;
    using plat::WParam;
    // Every handler runs guarded: a fault falls back to the window's default processing.
    auto guarded = [w](MessageId m, WParam wp, LParam lp, auto&& fn) -> LResult {
        try {
            return fn();
        } catch (...) {
            return w->defaultProc(m, wp, lp);
        }
    };
    w->onMessage(plat::WM_COPYDATA, [this, guarded](WParam wp, LParam lp) {
        return guarded(plat::WM_COPYDATA, wp, lp, [&] { return OnVideoCopyData(wp, lp); });
    });
    w->onMessage(plat::WM_PAINT, [this, w](WParam, LParam) {
        CAllocator* a = CurrentPresenter();
        if (a && a->OutputWindow() == m_hVideoWnd && a->presented) {
            a->PaintOutput(*w);
        } else if (CPlaybackGraph* p = PlayingGraph(); p && p->m_pWindowlessControl) {
            // The windowless renderer's picture is a child of this window that paints itself
            // with this window (its own paint asks for it when a picture arrives). Asking it
            // to repaint from here would make every paint of this window ask for the next:
            // a remote child's frames would follow each other without end.
        } else if (dynamic_cast<plat::WindowlessControl*>(m_pWindowlessCtrl.get())) {
        } else if (plat::Canvas* c = w->paintCanvas()) {
            PaintVideoWindow(*c, w->clientRect());
        }
        return LResult(0);
    });
    w->onMessage(plat::WM_ERASEBKGND, [this, w](WParam wp, LParam) {
        auto* c = reinterpret_cast<plat::Canvas*>(wp);
        if (!c) return LResult(1);
        plat::Rect client = w->clientRect();
        if (auto* wl = dynamic_cast<plat::WindowlessControl*>(m_pWindowlessCtrl.get())) {
            plat::RectL dst;
            if (plat::succeeded(wl->getVideoPosition(nullptr, &dst))) {
                c->save();
                c->excludeClip(plat::Rect{dst.left, dst.top, dst.right, dst.bottom});
                c->fillRect(client, 0);
                c->restore();
            }
        }
        if (CAllocator* a = CurrentPresenter(); a && !a->presented) c->fillRect(client, 0);
        return LResult(1);
    });
    // The user's keys and clicks belong to the host: keys and moves are sent (before the
    // window's own processing), focus and buttons posted. Without a host they are dropped.
    w->onMessageRange(plat::WM_KEYDOWN, plat::WM_CHAR, [this, w](MessageId m, WParam wp, LParam lp) {
        if (m_hHostWnd != plat::kNoWindow) plat::sendMessage(m_hHostWnd, m, wp, lp);
        return w->defaultProc(m, wp, lp);
    });
    w->onMessage(plat::WM_MOUSEMOVE, [this](WParam wp, LParam lp) {
        if (m_hHostWnd != plat::kNoWindow) plat::sendMessage(m_hHostWnd, plat::WM_MOUSEMOVE, wp, lp);
        return LResult(0);
    });
    w->onMessageRange(plat::WM_LBUTTONDOWN, plat::WM_RBUTTONDOWN, [this](MessageId m, WParam wp, LParam lp) {
        if (m_hHostWnd != plat::kNoWindow) plat::postMessage(m_hHostWnd, m, wp, lp);
        return LResult(0);
    });
    w->onMessage(plat::WM_SETFOCUS, [this](WParam wp, LParam lp) {
        if (m_hHostWnd != plat::kNoWindow) plat::postMessage(m_hHostWnd, plat::WM_SETFOCUS, wp, lp);
        return LResult(0);
    });
    w->onMessage(plat::WM_TIMER, [this, w](WParam wp, LParam lp) {
        if (wp == kSignalTimer) {
            w->killTimer(kSignalTimer);
            // The wait after a digital tune is over: no signal, or a signal without
            // pictures, leaves a black window.
            if (m_BDAGraph.m_nSignal <= 0)
                PaintVideoBackground(false);
            else
                OnDigitalTuneTimer();
        }
        return w->defaultProc(plat::WM_TIMER, wp, lp);
    });
    w->onMessage(WM_APP_GRAPHNOTIFY, [this, w](WParam wp, LParam lp) {
        // Events are read and dropped here; whoever waits for one asks the graph itself.
        while (m_pMediaEvent) {
            int32_t code = 0;
            intptr_t p1 = 0, p2 = 0;
            if (plat::failed(m_pMediaEvent->getEvent(&code, &p1, &p2, 0))) break;
            m_pMediaEvent->freeEventParams(code, p1, p2);
            OnRecordingGraphEvent(code, p1, p2);
        }
        return w->defaultProc(WM_APP_GRAPHNOTIFY, wp, lp);
    });
    // The seek requests carry a pointer to a position record in lParam. The window is
    // reachable from the user's other processes, where that pointer means nothing: only
    // messages of this process are followed, others answer 0.
    w->onMessageRange(WM_APP_PLAYSEEK, WM_APP_SHIFTPOSITIONS, [this](MessageId m, WParam, LParam lp) -> LResult {
        if (plat::messageSenderPid() != int(::getpid()) || lp == 0) return 0;
        try {
            return OnSeekMessage(m, *reinterpret_cast<CSeekPositions*>(lp));
        } catch (...) {
            return 0;
        }
    });
}

plat::LResult CTVCont::OnSeekMessage(plat::MessageId msg, CSeekPositions& rec) {
    using plat::RefTime;
    switch (msg) {
    case WM_APP_PLAYSEEK: {
        CPlaybackGraph* p = PlayingGraph();
        return p && p->SetPosition(rec.current) == plat::S_OK ? 1 : 0;
    }
    case WM_APP_PLAYPOSITIONS: {
        CPlaybackGraph* p = PlayingGraph();
        if (!p) return 0;
        p->GetPositions(&rec.earliest, &rec.latest, &rec.current, &rec.stop);
        return 1;
    }
    case WM_APP_SHIFTSEEK:
        if (!m_pStreamBufferSink || !m_pStreamSeeking) return 0;
        return SeekBuffer(rec.current) ? 1 : 0;
    case WM_APP_SHIFTPOSITIONS: {
        if (!m_pStreamBufferSink || !m_pStreamSeeking) return 0;
        RefTime earliest = 0, latest = 0, current = 0;
        if (plat::failed(m_pStreamSeeking->getAvailable(&earliest, &latest))) return 0;
        if (m_pStreamSeeking->getCurrentPosition(&current) != plat::S_OK) return 0;
        // The buffer ends where it is written: that is its stop position.
        rec.earliest = earliest;
        rec.latest = latest;
        rec.current = current;
        rec.stop = latest;
        return 1;
    }
    default:
        return 0;
    }
}
