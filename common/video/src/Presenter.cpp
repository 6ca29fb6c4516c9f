#include "video/Presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <cstdio>
#include <thread>
#include <utility>

#include "plat/base/file.h"
#include "plat/base/testclock.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/window.h"

using plat::HResult;
using plat::Image;
using plat::RectL;

// The picture last presented; the exclusive window paints it and may outlive the presenter.
struct CPresentedFront {
    std::mutex m;
    Image image;
};

// The pixel loops get a second build for processors with AVX2, chosen when the program
// loads: wider, and free of the slowdown that SSE code suffers while library code (the
// picture fills) has left the upper halves of the vector registers in use.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define NDX_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define NDX_PIXEL_LOOP
#endif

namespace {

void PaintFront(CPresentedFront& front, plat::Window& w) {
    plat::Canvas* c = w.paintCanvas();
    if (!c) return;
    plat::Rect client = w.clientRect();
    Image img;
    {
        std::lock_guard l(front.m);
        img = front.image;
    }
    if (img.isNull()) {
        c->fillRect(client, 0);
        return;
    }
    if (img.width() == client.width() && img.height() == client.height())
        c->blit(0, 0, img.width(), img.height(), img, 0, 0);
    else
        c->stretchBlit(client, img, img.rect(), true);
}

// Exclusive mode's output: a top-level window covering the screen.
class CFullScreenSurface final : public plat::Window {
public:
    explicit CFullScreenSurface(std::shared_ptr<CPresentedFront> front) : m_pFront(std::move(front)) {
        onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) {
            PaintFront(*m_pFront, *this);
            return plat::LResult(0);
        });
        onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) { return plat::LResult(1); });
    }
    void onFinalMessage() override { delete this; }

private:
    std::shared_ptr<CPresentedFront> m_pFront;
};

// The screen the window is on; the platform knows one screen (index 0).
plat::Rect ScreenNearest(plat::WindowHandle) {
    plat::Size s = plat::screenSize();
    return {0, 0, std::max(1, s.cx), std::max(1, s.cy)};
}

int Round(float v) { return int(std::lround(v)); }

// A frame's row: the video is opaque, and an opaque pixel is stored as its colour.
NDX_PIXEL_LOOP void OpaqueRow(plat::Argb* d, const uint8_t* s, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + size_t(x) * 4, 4);
        d[x] = p | 0xFF000000u;
    }
}

} // namespace

// ---- scene ----

struct CPlaneScene::Target {
    explicit Target(Image& img) : canvas(img) {}
    plat::Canvas canvas;
};

CPlaneScene::CPlaneScene() {
    vertices[0] = {-1, 1, 0, 0xFFFFFFFF, 0, 0};
    vertices[1] = {-1, -1, 0, 0xFFFFFFFF, 0, 1};
    vertices[2] = {1, 1, 0, 0xFFFFFFFF, 1, 0};
    vertices[3] = {1, -1, 0, 0xFFFFFFFF, 1, 1};
}

CPlaneScene::~CPlaneScene() { bitmaps.clear(); }

HResult CPlaneScene::Init(Image* device) {
    if (!device) return plat::E_POINTER;
    // Blending, the alpha test at 16 and linear filtering are how DrawQuad draws; what is
    // set up here is the quad's store.
    m_bVertexBuffer = true;
    return device->isNull() ? plat::E_FAIL : plat::S_OK;
}

void CPlaneScene::SetSrcFraction(float uMax, float vMax) {
    texFraction[0] = uMax;
    texFraction[1] = vMax;
    vertices[0].u = 0, vertices[0].v = 0;
    vertices[1].u = 0, vertices[1].v = vMax;
    vertices[2].u = uMax, vertices[2].v = 0;
    vertices[3].u = uMax, vertices[3].v = vMax;
}

void CPlaneScene::SetLayout(Image*, const RectL& dest, const RectL* crop) {
    destRect = dest;
    if (crop) cropRect = *crop;
    const float w = float(std::max(1, viewportSize[0])), h = float(std::max(1, viewportSize[1]));
    corners[0] = 2.0f * float(dest.left) / w - 1.0f;
    corners[1] = 1.0f - 2.0f * float(dest.top) / h;
    corners[2] = 2.0f * float(dest.right) / w - 1.0f;
    corners[3] = 1.0f - 2.0f * float(dest.bottom) / h;
    vertices[0].x = corners[0], vertices[0].y = corners[1];
    vertices[1].x = corners[0], vertices[1].y = corners[3];
    vertices[2].x = corners[2], vertices[2].y = corners[1];
    vertices[3].x = corners[2], vertices[3].y = corners[3];
    for (CSceneVertex& v : vertices) v.z = 0;
    if (crop) {
        const float cl = float(crop->left) / 100.0f, ct = float(crop->top) / 100.0f;
        const float cr = float(crop->right) / 100.0f, cb = float(crop->bottom) / 100.0f;
        vertices[0].u = cl, vertices[0].v = ct;
        vertices[1].u = cl, vertices[1].v = texFraction[1] - cb;
        vertices[2].u = texFraction[0] - cr, vertices[2].v = ct;
        vertices[3].u = texFraction[0] - cr, vertices[3].v = texFraction[1] - cb;
    }
}

HResult CPlaneScene::BeginScene(Image* device) {
    if (m_bInScene) return D3DERR_INVALIDCALL;
    m_pTarget = std::make_unique<Target>(*device);
    m_bInScene = true;
    return plat::S_OK;
}

void CPlaneScene::EndScene() {
    m_pTarget.reset();
    m_bInScene = false;
}

// The quad's corners in normalised device coordinates become pixels of the target; its
// texture coordinates pick the part of the texture.
HResult CPlaneScene::DrawQuad(const Image& texture, const CSceneVertex* q, bool blend) {
    if (!m_pTarget || texture.isNull()) return D3DERR_INVALIDCALL;
    plat::Canvas& c = m_pTarget->canvas;
    const float w = float(c.width()), h = float(c.height());
    plat::Rect dst{Round((q[0].x + 1.0f) / 2.0f * w), Round((1.0f - q[0].y) / 2.0f * h), Round((q[3].x + 1.0f) / 2.0f * w),
                   Round((1.0f - q[3].y) / 2.0f * h)};
    const float tw = float(texture.width()), th = float(texture.height());
    plat::Rect src{Round(q[0].u * tw), Round(q[0].v * th), Round(q[3].u * tw), Round(q[3].v * th)};
    src.left = std::clamp(src.left, 0, texture.width());
    src.right = std::clamp(src.right, 0, texture.width());
    src.top = std::clamp(src.top, 0, texture.height());
    src.bottom = std::clamp(src.bottom, 0, texture.height());
    if (dst.right <= dst.left || dst.bottom <= dst.top || src.right <= src.left || src.bottom <= src.top)
        return plat::S_OK;  // nothing of it is visible
    if (!blend)
        c.stretchBlit(dst, texture, src, true);
    else
        c.drawImage(texture, dst, src, 1.0, false);  // nearest pixel keeps the black key crisp
    return plat::S_OK;
}

// The alpha test: texels whose alpha is 16 or less are not drawn. A texture is tested once;
// its serial tells when it was replaced.
static void AlphaTest(COsdBitmap& b) {
    if (b.alphaTested == b.texture.serial()) return;
    for (int y = 0; y < b.texture.height(); ++y)
        for (int x = 0; x < b.texture.width(); ++x) {
            const plat::Argb p = b.texture.argbAt(x, y);
            if ((p >> 24) <= 16 && (p >> 24) != 0) b.texture.setArgb(x, y, p & 0xFFFFFF);
        }
    b.alphaTested = b.texture.serial();
}

HResult CPlaneScene::DrawBitmapList() {
    for (COsdBitmap* b : bitmaps) {
        if (!b || b->texture.isNull() || !b->hasVertices) continue;
        AlphaTest(*b);
        if (HResult hr = DrawQuad(b->texture, b->vertices, true); plat::failed(hr)) return hr;
    }
    return plat::S_OK;
}

HResult CPlaneScene::DrawScene(Image* device, const Image* texture) {
    if (!device) return plat::E_POINTER;
    if (!m_bVertexBuffer) return D3DERR_INVALIDCALL;
    device->fill(0xFF000000);
    if (!texture) return plat::E_POINTER;  // the target stays cleared
    if (HResult hr = BeginScene(device); plat::failed(hr)) return hr;
    // A failed draw still closes the scene, so the next frame can open one.
    HResult hr = DrawQuad(*texture, vertices, false);
    if (plat::succeeded(hr)) hr = DrawBitmapList();
    EndScene();
    return hr;
}

HResult CPlaneScene::DrawBitmaps(Image* device) {
    if (!device) return plat::E_POINTER;
    if (HResult hr = BeginScene(device); plat::failed(hr)) return hr;
    HResult hr = DrawBitmapList();
    EndScene();
    return hr;
}

// ---- presenter ----

CAllocator::CAllocator(HResult* result, plat::WindowHandle wnd, bool excl, void*, Image* device)
    : m_ownerThread(plat::currentThreadId()), m_pFront(std::make_shared<CPresentedFront>()) {
    std::lock_guard l(lock);
    HResult hr = plat::E_FAIL;
    window = wnd;
    if (!plat::isWindow(wnd)) {
        hr = plat::E_INVALIDARG;
    } else {
        aspect = {4, 3};
        videoSize = {720, 480};
        adapter = 0;
        if (device) {
            m_backBuffer = *device;
            m_hOutput = wnd;
            m_bDevice = !device->isNull();
            exclusive = excl;
            hr = m_bDevice ? plat::S_OK : plat::E_FAIL;
        } else {
            hr = CreateDevice(excl);
        }
    }
    if (result) *result = hr;
}

CAllocator::~CAllocator() {
    std::lock_guard l(lock);
    DeleteSurfaces();
    ReleaseDevice();
}

void CAllocator::ReleaseDevice() {
    if (m_hFullScreen != plat::kNoWindow) {
        plat::WindowHandle h = std::exchange(m_hFullScreen, plat::kNoWindow);
        if (plat::currentThreadId() == m_ownerThread)
            plat::destroyWindow(h);
        else
            plat::postThreadTask(m_ownerThread, [h] { plat::destroyWindow(h); });
    }
    m_bDevice = false;
    m_hOutput = plat::kNoWindow;
}

HResult CAllocator::CreateDevice(bool exclusiveMode) {
    ReleaseDevice();
    plat::Rect area;
    if (exclusiveMode) {
        // Windows are made on the control's thread only.
        if (plat::currentThreadId() != m_ownerThread) return plat::E_FAIL;
        auto* w = new CFullScreenSurface(m_pFront);
        plat::CreateParams cp;
        cp.className = "NDXTVFullScreen";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.exStyle = plat::WS_EX_TOPMOST | plat::WS_EX_NOACTIVATE;
        cp.rect = ScreenNearest(window);
        if (!w->create(cp)) {
            delete w;
            return plat::E_FAIL;
        }
        m_hFullScreen = w->handle();
        m_hOutput = w->handle();
        area = w->clientRect();
    } else {
        plat::Window* w = plat::Window::fromHandle(window);
        if (!w) return plat::E_FAIL;
        m_hOutput = window;
        area = w->clientRect();
    }
    exclusive = exclusiveMode;
    m_backBuffer = Image(std::max(1, area.width()), std::max(1, area.height()));
    m_bDevice = true;
    m_bNeedInit = true;
    return plat::S_OK;
}

bool CAllocator::DeviceLost() const { return m_hOutput == plat::kNoWindow || !plat::Window::fromHandle(m_hOutput); }

HResult CAllocator::InitializeDevice(int32_t width, int32_t height, int32_t arWidth, int32_t arHeight) {
    std::lock_guard l(lock);
    if (width <= 0 || height <= 0) return plat::E_POINTER;
    if (!notify) return plat::E_FAIL;
    aspect = {arWidth, arHeight};
    videoSize = {width, height};
    scene.viewportSize[0] = width;
    scene.viewportSize[1] = height;
    DeleteSurfaces();
    m_bNeedInit = false;
    if (!m_bDevice) return plat::E_FAIL;
    m_backBuffer.fill(0xFF000000);
    return scene.Init(&m_backBuffer);
}

HResult CAllocator::TerminateDevice() {
    std::lock_guard l(lock);
    DeleteSurfaces();
    return plat::S_OK;
}

HResult CAllocator::AdviseNotify(plat::RenderlessControl* n) {
    std::lock_guard l(lock);
    notify = n;
    return n ? n->setPresenter(plat::Ref<plat::VideoPresenter>(this)) : plat::S_OK;
}

HResult CAllocator::StartPresenting() {
    std::lock_guard l(lock);
    return m_bDevice ? plat::S_OK : plat::E_FAIL;
}

HResult CAllocator::StopPresenting() { return plat::S_OK; }

void CAllocator::RecreateLater() {
    if (m_bRecreating.exchange(true)) return;
    plat::Ref<CAllocator> self(this);
    bool posted = plat::postThreadTask(m_ownerThread, [self] {
        {
            std::lock_guard l(self->lock);
            if (self->DeviceLost()) {
                self->DeleteSurfaces();
                if (plat::failed(self->CreateDevice(self->exclusive)) && self->exclusive) self->CreateDevice(false);
            }
        }
        self->m_bRecreating = false;
    });
    if (!posted) m_bRecreating = false;
}

HResult CAllocator::PresentImage(const plat::PresentedFrame& frame) {
    std::lock_guard l(lock);
    if (!m_bDevice || hold) return plat::S_OK;
    lastPresent = plat::clockMilliseconds();
    if (m_bNeedInit || frame.width != videoSize.cx || frame.height != videoSize.cy) {
        int32_t g = std::gcd(std::max(1, frame.width), std::max(1, frame.height));
        if (HResult hr = InitializeDevice(frame.width, frame.height, frame.width / g, frame.height / g); plat::failed(hr))
            return hr;
    }
    HResult hr = PresentFrame(frame);
    if (hr == D3DERR_DEVICELOST) {
        // The output surface went away: windows are remade on the control's thread; the
        // renderer goes on delivering and presentation resumes with a later frame.
        if (DeviceLost()) {
            if (exclusive) {
                RecreateLater();
            } else {
                DeleteSurfaces();
                if (HResult c = CreateDevice(false); plat::failed(c)) return c;
            }
        }
        return plat::S_OK;
    }
    return hr;
}

HResult CAllocator::PresentFrame(const plat::PresentedFrame& frame) {
    if (!m_bDevice) return plat::S_OK;
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4) return plat::E_POINTER;
    std::lock_guard l(lock);
    FitBackBuffer();
    presented = true;
    // Frames carry no alpha: the video is drawn opaque (an opaque pixel is stored as its
    // colour). A frame of the last one's size is written into its buffer.
    if (m_lastFrame.width() != frame.width || m_lastFrame.height() != frame.height)
        m_lastFrame = Image(frame.width, frame.height);
    for (int32_t y = 0; y < frame.height; ++y)
        OpaqueRow(m_lastFrame.premultipliedRow(y), frame.pixels + size_t(y) * size_t(frame.stride), frame.width);
    if (HResult hr = scene.DrawScene(&m_backBuffer, &m_lastFrame); plat::failed(hr)) return hr;
    return Present();
}

void CAllocator::FitBackBuffer() {
    try {
        if (plat::Window* w = plat::Window::fromHandle(m_hOutput)) {
            plat::Rect c = w->clientRect();
            scene.viewportSize[0] = std::max(1, c.width());
            scene.viewportSize[1] = std::max(1, c.height());
            // Scaling happens here, so the output gets one copy of a window-size picture.
            if (m_backBuffer.width() != scene.viewportSize[0] || m_backBuffer.height() != scene.viewportSize[1])
                m_backBuffer = Image(scene.viewportSize[0], scene.viewportSize[1]);
        }
        scene.SetLayout(&m_backBuffer, scene.destRect, nullptr);
    } catch (...) {
    }
}

HResult CAllocator::Present() {
    if (DeviceLost()) return D3DERR_DEVICELOST;
    {
        // Copied into the front picture's buffer when the size holds (a paint holding the
        // earlier picture keeps it: writing detaches the front from it).
        std::lock_guard l(m_pFront->m);
        Image& front = m_pFront->image;
        if (front.width() != m_backBuffer.width() || front.height() != m_backBuffer.height()) {
            front = m_backBuffer.copy(m_backBuffer.rect());
        } else {
            for (int y = 0; y < front.height(); ++y)
                std::memcpy(front.premultipliedRow(y), std::as_const(m_backBuffer).premultipliedRow(y),
                            size_t(front.width()) * 4);
        }
    }
    plat::WindowHandle h = m_hOutput;
    plat::postTask(h, [h] {
        if (plat::Window* w = plat::Window::fromHandle(h)) w->invalidate();
    });
    return plat::S_OK;
}

void CAllocator::DeleteSurfaces() {
    std::lock_guard l(lock);
    for (COsdBitmap* b : scene.bitmaps) delete b;
    scene.bitmaps.clear();
}

HResult CAllocator::Redraw(bool restore) {
    (void)restore;  // each redraw starts from the last frame, never from an earlier redraw
    std::lock_guard l(lock);
    if (!m_bDevice) return plat::S_OK;
    hold = true;
    // The output may have been resized since the last frame (a paused picture): the
    // redraw fills it as a new frame would.
    FitBackBuffer();
    HResult hr = m_lastFrame.isNull() ? scene.DrawBitmaps(&m_backBuffer) : scene.DrawScene(&m_backBuffer, &m_lastFrame);
    if (plat::succeeded(hr)) hr = Present();
    // Released on failure too, so presentation and device recovery resume.
    hold = false;
    return hr;
}

namespace {

// A texel of an on-screen bitmap from a straight colour: the key colour is fully
// transparent, the others take the bitmap's alpha. The scene's alpha test (alpha 16 or
// less is not drawn) is applied here at once, so a texture written this way needs no pass
// of its own.
struct CKeyedAlpha {
    uint32_t key;    // 0x00RRGGBB
    uint32_t alpha;  // 0..255
    plat::Argb operator()(uint32_t colour) const {
        colour &= 0xFFFFFF;
        return colour == key || alpha <= 16 ? 0 : plat::premultiply(colour | alpha << 24);
    }
};

// The key and alpha of a bitmap from a picture: the key arrives as 0x00BBGGRR.
CKeyedAlpha PictureKey(uint32_t colorKey, float alpha) {
    return {(colorKey & 0xFF) << 16 | (colorKey & 0xFF00) | (colorKey >> 16 & 0xFF),
            uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)};
}

// Writes w texels from the straight 0x??RRGGBB colours colour(x) gives. The loops are
// kept free of branches, so the compiler runs them several pixels at a time.
template <class Colour>
void KeyedRun(plat::Argb* d, int32_t w, const CKeyedAlpha& k, Colour colour) {
    if (k.alpha <= 16) {
        std::memset(d, 0, size_t(w) * 4);
        return;
    }
    const uint32_t key = k.key, alpha = k.alpha << 24;
    if (k.alpha == 255) {
        // Opaque: premultiplying leaves the colour as it is.
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = colour(x) & 0xFFFFFF;
            d[x] = p == key ? 0u : p | alpha;
        }
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = colour(x) & 0xFFFFFF;
        const plat::Argb t = plat::premultiply(p | alpha);
        d[x] = p == key ? 0u : t;
    }
}

// Row y of a picture as texels into d. The stored pixels are premultiplied: an opaque row
// is its own colours, other rows are read back pixel by pixel to their straight colours.
NDX_PIXEL_LOOP void PictureRow(plat::Argb* d, const Image& picture, int y, const CKeyedAlpha& k) {
    const plat::Argb* s = picture.premultipliedRow(y);
    const int w = picture.width();
    plat::Argb all = 0xFFFFFFFFu;
    for (int x = 0; x < w; ++x) all &= s[x];
    if ((all >> 24) != 0xFF) {
        for (int x = 0; x < w; ++x) d[x] = k(picture.argbAt(x, y));
        return;
    }
    KeyedRun(d, w, k, [s](int32_t x) { return s[x]; });
}

// A row of a bitmap block: 32-bit pixels, their fourth byte unused.
NDX_PIXEL_LOOP void BlockRow(plat::Argb* d, const uint8_t* s, int32_t w, const CKeyedAlpha& k) {
    KeyedRun(d, w, k, [s](int32_t x) {
        uint32_t p;
        std::memcpy(&p, s + size_t(x) * 4, 4);
        return p;
    });
}

} // namespace

void CAllocator::SetBitmap(const std::string& name, const RectL& rect, const COsdBitmapBits& bmp, float alpha,
                           uint32_t key, const uint8_t* pixels) {
    std::lock_guard l(lock);
    const int32_t w = bmp.bmWidth, h = bmp.bmHeight;
    if (w <= 0 || h <= 0) return;
    const int64_t stride = ((int64_t(bmp.bmBitsPixel) * bmp.bmPlanes * w + 31) & ~int64_t(31)) / 8;
    // The rows are read as 32-bit pixels: they must hold them and lie within the bits, or
    // within the caller's rows when given (widthBytes x height bytes, e.g. still in the
    // record they came in).
    if (stride < int64_t(w) * 4) return;
    if (pixels ? stride > bmp.bmWidthBytes : stride * h > int64_t(bmp.bits.size())) return;
    const uint8_t* src = pixels ? pixels : bmp.bits.data();
    const CKeyedAlpha k{key & 0xFFFFFF, uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)};
    COsdBitmap& entry = PlaceBitmap(name, rect, w, h, videoSize.cx, videoSize.cy);
    for (int32_t y = 0; y < h; ++y) {
        BlockRow(entry.texture.premultipliedRow(y), src + size_t(y) * size_t(stride), w, k);
        if (y % 50 == 0) std::this_thread::yield();
    }
    entry.alphaTested = entry.texture.serial();
}

void CAllocator::SetBitmap(const std::string& name, const RectL& rect, const Image& picture, float alpha,
                           uint32_t colorKey) {
    std::lock_guard l(lock);
    if (!m_bDevice || picture.isNull()) return;
    const CKeyedAlpha k = PictureKey(colorKey, alpha);
    COsdBitmap& entry = PlaceBitmap(name, rect, picture.width(), picture.height(), m_backBuffer.width(),
                                    m_backBuffer.height());
    for (int y = 0; y < picture.height(); ++y) PictureRow(entry.texture.premultipliedRow(y), picture, y, k);
    entry.alphaTested = entry.texture.serial();
}

COsdBitmap& CAllocator::PlaceBitmap(const std::string& name, const RectL& rect, int32_t width, int32_t height,
                                    int32_t refWidth, int32_t refHeight) {
    COsdBitmap* entry = nullptr;
    for (COsdBitmap* b : scene.bitmaps)
        if (b->name == name) {
            entry = b;
            break;
        }
    bool place = true;
    if (entry) {
        if (entry->rect == rect && entry->hasVertices) place = false;
        else entry->rect = rect;
    } else {
        entry = new COsdBitmap;
        entry->name = name;
        entry->rect = rect;
        scene.bitmaps.push_back(entry);
    }
    if (place) {
        const float vw = float(std::max(1, refWidth)), vh = float(std::max(1, refHeight));
        const float x0 = 2.0f * float(rect.left) / vw - 1.0f, y0 = 1.0f - 2.0f * float(rect.top) / vh;
        const float x1 = 2.0f * float(rect.right) / vw - 1.0f, y1 = 1.0f - 2.0f * float(rect.bottom) / vh;
        entry->vertices[0] = {x0, y0, 0, 0xFFFFFFFF, 0, 0};
        entry->vertices[1] = {x0, y1, 0, 0xFFFFFFFF, 0, 1};
        entry->vertices[2] = {x1, y0, 0, 0xFFFFFFFF, 1, 0};
        entry->vertices[3] = {x1, y1, 0, 0xFFFFFFFF, 1, 1};
        entry->hasVertices = true;
    }
    // A texture of the same size is written over where it is.
    if (entry->texture.width() != width || entry->texture.height() != height)
        entry->texture = Image(width, height, true);
    return *entry;
}

void CAllocator::RedrawIfStill() {
    if (uint64_t(plat::clockMilliseconds() - lastPresent.load()) > 50) Redraw(false);
}

void CAllocator::RemoveBitmap(const std::string& name) {
    std::lock_guard l(lock);
    bool removed = false;
    for (auto it = scene.bitmaps.begin(); it != scene.bitmaps.end();)
        if ((*it)->name == name) {
            delete *it;
            it = scene.bitmaps.erase(it);
            removed = true;
        } else {
            ++it;
        }
    if (removed) RedrawIfStill();
}

bool CAllocator::RemoveAllBitmaps(bool noRedraw) {
    std::lock_guard l(lock);
    bool removed = false;
    for (COsdBitmap* b : scene.bitmaps) {
        removed = removed || !b->texture.isNull() || b->hasVertices;
        delete b;
    }
    scene.bitmaps.clear();
    if (removed && !noRedraw) RedrawIfStill();
    return removed;
}

HResult CAllocator::GetNativeVideoSize(int32_t* width, int32_t* height, int32_t* arWidth, int32_t* arHeight) const {
    std::lock_guard l(lock);
    if (width) *width = videoSize.cx;
    if (height) *height = videoSize.cy;
    if (arWidth) *arWidth = aspect.cx;
    if (arHeight) *arHeight = aspect.cy;
    return plat::S_OK;
}

HResult CAllocator::GetVideoPosition(RectL* source, RectL* destination) const {
    std::lock_guard l(lock);
    if (source) *source = RectL{0, 0, videoSize.cx, videoSize.cy};
    if (destination) {
        plat::Rect w;
        if (plat::Window* win = plat::Window::fromHandle(window)) w = win->windowRect();
        *destination = RectL{scene.destRect.left + w.left, scene.destRect.top + w.top, scene.destRect.right + w.left,
                             scene.destRect.bottom + w.top};
    }
    return plat::S_OK;
}

HResult CAllocator::GetAspectRatioMode(int32_t* mode) const {
    if (mode) *mode = 0;
    return plat::S_OK;
}

size_t CAllocator::BitmapCount() {
    std::lock_guard l(lock);
    return scene.bitmaps.size();
}

HResult CAllocator::SwitchMode(bool excl) {
    std::lock_guard l(lock);
    if (!m_bDevice) return plat::E_FAIL;
    DeleteSurfaces();
    HResult hr = CreateDevice(excl);
    if (plat::succeeded(hr) && !m_lastFrame.isNull() && plat::succeeded(scene.DrawScene(&m_backBuffer, &m_lastFrame)))
        Present();
    return hr;
}

HResult CAllocator::ResetDevice(bool excl, const RectL*, bool) {
    std::lock_guard l(lock);
    if (!m_bDevice) return plat::E_FAIL;
    DeleteSurfaces();
    TerminateDevice();
    HResult hr = CreateDevice(excl);
    if ((plat::failed(hr) || !m_bDevice) && excl) hr = CreateDevice(false);
    if (plat::failed(hr) || !m_bDevice) return plat::E_FAIL;
    // The picture stays: the last frame is drawn on the new surface at once, so a paused
    // picture does not go black until the next frame.
    if (!m_lastFrame.isNull() && scene.HasVertexBuffer()) {
        FitBackBuffer();
        if (plat::succeeded(scene.DrawScene(&m_backBuffer, &m_lastFrame))) Present();
    }
    return plat::S_OK;
}

HResult CAllocator::SaveSnapshot(const std::string& file) {
    std::lock_guard l(lock);
    if (!m_bDevice) return plat::E_FAIL;
    const std::string tmp = file + ".tmp";
    if (!m_backBuffer.save(tmp, "BMP")) {
        std::remove(tmp.c_str());
        return plat::E_FAIL;
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        std::remove(tmp.c_str());
        return plat::E_FAIL;
    }
    return plat::S_OK;
}

Image CAllocator::PresentedImage() const {
    std::lock_guard l(m_pFront->m);
    return m_pFront->image;
}

void CAllocator::PaintOutput(plat::Window& w) { PaintFront(*m_pFront, w); }

plat::WindowHandle CAllocator::OutputWindow() const {
    std::lock_guard l(lock);
    return m_hOutput;
}
