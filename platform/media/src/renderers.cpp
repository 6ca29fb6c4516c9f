// The video renderer family and the overlay mixer.
#include "builtin.h"
#include "plat/media/renderers.h"
#include "plat/media/faults.h"
#include "plat/media/deinterlace.h"

#include "gst_util.h"
#include "sinkstats.h"

#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/paintwait.h"
#include "plat/ui/window.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace plat {

// Shows decoded video and mixes further pictures over it. In RendererCore, GStreamer's sink
// callbacks keep the newest frame, then hand it to a presenter or ask for a repaint, and the paint
// on the main thread mixes a copy of that frame and draws it. The frame is kept under m_ and the
// window pointer under windowLock_, while the window has a lock of its own around its way back to
// the renderer. OverlayMixerFilter has no window: it alters buffers in a pad probe as they pass
// downstream. The registration at the end offers these classes as filters.
const Guid CLSID_VideoRendererDefault = guidOf("6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50");
const Guid CLSID_VideoMixingRenderer = guidOf("B87BEB7B-8D29-423F-AE4D-6582C10175AC");
const Guid CLSID_VideoMixingRenderer9 = guidOf("51B4ABF3-748F-4E3B-A276-C828330E926A");
const Guid CLSID_EnhancedVideoRenderer = guidOf("FA10746C-9B63-4B6C-BC49-FC300EA5F256");
const Guid CLSID_OverlayMixer = guidOf("CD8743A1-3736-11D0-9E69-00C04FD7C15B");

// Built on the first call and kept until the program ends, so applyDeinterlaceMode may hold a
// pointer to a method string. That string is given to the deinterlace element's "method" property
// and has to be a value the element knows. The order here is the order in which
// getDeinterlaceModes lists the modes.
const std::vector<DeinterlaceModeInfo>& deinterlaceModeTable() {
    static const std::vector<DeinterlaceModeInfo> table = {
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F01"), DeinterlaceTech_BOBLineReplicate, "scalerbob", 0, 0},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F02"), DeinterlaceTech_BOBVerticalStretch, "linear", 0, 0},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F03"), DeinterlaceTech_BOBVerticalStretch4Tap, "vfir", 0, 0},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F04"), DeinterlaceTech_MedianFiltering, "linearblend", 1, 0},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F05"), DeinterlaceTech_EdgeFiltering, "yadif", 1, 1},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F06"), DeinterlaceTech_FieldAdaptive, "greedyl", 1, 0},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F07"), DeinterlaceTech_PixelAdaptive, "greedyh", 1, 0},
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F08"), DeinterlaceTech_MotionVectorSteered, "tomsmocomp", 2, 1},
        // Weave keeps both fields as they are: no technique of the list.
        {guidOf("6F1B2C40-3E8A-4D15-9B27-0C4E5A7D1F09"), DeinterlaceTech_Unknown, "weave", 0, 0},
    };
    return table;
}

namespace {

// Empty pixels mean no bitmap and need no size, though alpha and the rectangle are checked all the
// same. Otherwise the byte count must match exactly, 200 for 10 x 5, which lets the blending loops
// index without checks of their own.
HResult checkBitmap(const MixerBitmap& b) {
    if (!b.pixels.empty() && (b.width <= 0 || b.height <= 0 || b.pixels.size() != size_t(b.width) * size_t(b.height) * 4))
        return E_INVALIDARG;
    // Written as negated conditions so that a NaN, which fails every ordered comparison, is
    // refused too. Edges outside 0..1 pass here and are clamped when the bitmap is blended.
    if (!(b.alpha >= 0 && b.alpha <= 1) || !(b.left < b.right) || !(b.top < b.bottom)) return E_INVALIDARG;
    return S_OK;
}

// v / 65535 rounded to the nearest, for v up to 255 x 65535, without a division.
inline uint32_t div65535(uint32_t v) {
    // For v = 32767, x is 65534 and the result 0; for 32768, x is 65535, the added 1 carries and
    // the result is 1. At the top, 255 x 65535 gives exactly 255.
    const uint32_t x = v + 32767;
    return (x + (x >> 16) + 1) >> 16;
}

}  // namespace

// Mixes the bitmap over 32-bit top-down rows (stride bytes apart), only where it lies. The
// weights are integers of 16 bits (the bitmap's alpha times each pixel's), so a pixel's
// result is its exact mix rounded to the nearest, with no floating point per pixel.
void blendMixerBitmap(uint8_t* frame, int32_t width, int32_t height, size_t stride, const MixerBitmap& b) {
    if (b.pixels.empty()) return;
    // Fractions of the frame become pixel edges, the right and bottom ones exclusive: 0.25 to 0.75
    // of 640 covers columns 160 to 479. Edges are rounded one by one, so bitmaps that share a
    // fraction meet without a gap.
    int x0 = int(std::lround(b.left * float(width))), x1 = int(std::lround(b.right * float(width)));
    int y0 = int(std::lround(b.top * float(height))), y1 = int(std::lround(b.bottom * float(height)));
    // Keeps the writes inside the frame for rectangles that reach past it.
    x0 = std::clamp(x0, 0, width); x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height); y1 = std::clamp(y1, 0, height);
    if (x0 >= x1 || y0 >= y1) return;
    // The bitmap's column of each column covered, worked out once for all rows.
    std::vector<int32_t> cols(size_t(x1 - x0));
    // Nearest-neighbour stretch: a bitmap 4 wide over 8 columns gives 0, 0, 1, 1, 2, 2, 3, 3. The
    // offset is below x1 - x0, so the index stays below the bitmap's width.
    for (int x = x0; x < x1; ++x) cols[size_t(x - x0)] = int32_t(int64_t(x - x0) * b.width / (x1 - x0));
    // alpha x 257 x pixel alpha is the 16-bit weight: 65535 for an opaque pixel at alpha 1.
    const uint32_t global = uint32_t(std::lround(double(std::clamp(b.alpha, 0.0f, 1.0f)) * 257.0 * 256.0));
    // The top byte is dropped because the pixel's value below is made of three colour bytes.
    const uint32_t key = b.colourKey & 0xFFFFFF;
    for (int y = y0; y < y1; ++y) {
        const int by = int(int64_t(y - y0) * b.height / (y1 - y0));
        const uint8_t* srow = b.pixels.data() + size_t(by) * size_t(b.width) * 4;
        uint8_t* drow = frame + size_t(y) * stride + size_t(x0) * 4;
        for (size_t i = 0; i < cols.size(); ++i) {
            const uint8_t* sp = srow + size_t(cols[i]) * 4;
            const uint32_t rgb = uint32_t(sp[2]) << 16 | uint32_t(sp[1]) << 8 | sp[0];
            if (b.useColourKey && rgb == key) continue;
            // At alpha 1, global is 65792 and an opaque pixel gets (65792 x 255 + 128) >> 8 =
            // 65535. At alpha 0.5 it is 32896 and the pixel gets 32768.
            const uint32_t a = (global * sp[3] + 128) >> 8;  // 0..65535
            if (a == 0) continue;
            uint8_t* dp = drow + i * 4;
            // The two weights add up to 65535, so the sum stays within the range of div65535. A
            // 200 over a 100 at weight 32768 gives 9830300 / 65535, which is 150. The frame's
            // fourth byte is left as it is.
            for (int c = 0; c < 3; ++c) dp[c] = uint8_t(div65535(sp[c] * a + dp[c] * (65535 - a)));
        }
    }
}

namespace {

// Mixes a B, G, R, A picture (straight alpha) stretched over the whole frame.
void blendOverlay(uint8_t* frame, int32_t width, int32_t height, const std::vector<uint8_t>& o, int32_t ow, int32_t oh) {
    // A stream that has not delivered a picture yet has no pixels and adds nothing.
    if (o.empty() || ow <= 0 || oh <= 0) return;
    for (int y = 0; y < height; ++y) {
        // Nearest row: with 240 rows stretched over 480, rows 0 and 1 both read row 0. The 64-bit
        // product keeps large sizes from overflowing.
        const uint8_t* srow = o.data() + size_t(int64_t(y) * oh / height) * size_t(ow) * 4;
        uint8_t* drow = frame + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const uint8_t* sp = srow + size_t(int64_t(x) * ow / width) * 4;
            unsigned a = sp[3];
            if (!a) continue;
            uint8_t* dp = drow + size_t(x) * 4;
            // Straight alpha, so the source is weighted here; the 127 rounds to the nearest. A 200
            // at alpha 128 over a 100 gives (25600 + 12700 + 127) / 255 = 150.
            for (int c = 0; c < 3; ++c) dp[c] = uint8_t((sp[c] * a + dp[c] * (255 - a) + 127) / 255);
        }
    }
}

// The largest rectangle of the picture's shape centred in the area.
Rect letterbox(const Rect& area, int32_t w, int32_t h) {
    // A picture without a size, or an empty area, has no shape to keep, so the area comes back
    // unchanged.
    if (w <= 0 || h <= 0 || area.isEmpty()) return area;
    int aw = area.width(), ah = area.height();
    // Full width is tried first: 1920 x 1080 in a 640 x 480 area gives a height of 360 and bars of
    // 60 above and below.
    int fw = aw, fh = int(int64_t(aw) * h / w);
    // Too tall, so the height decides instead: 640 x 480 in 1920 x 1080 would need 1440 rows, so
    // it becomes 1440 x 1080 with 240 columns free on either side.
    if (fh > ah) { fh = ah; fw = int(int64_t(ah) * w / h); }
    int x = area.left + (aw - fw) / 2, y = area.top + (ah - fh) / 2;
    return {x, y, x + fw, y + fh};
}

class RendererCore;

// The window a renderer shows its picture in. It lives on the main thread.
class VideoSurface final : public Window {
public:
    explicit VideoSurface(RendererCore* owner) : owner_(owner) {
        // Painting covers the whole client area, border included, so the erase message is answered
        // as done and the background is not cleared first.
        onMessage(WM_PAINT, [this](WParam, LParam) { paint(); return LResult{0}; });
        onMessage(WM_ERASEBKGND, [](WParam, LParam) { return LResult{1}; });
        // Input goes to the drain window as a posted copy and still gets its default handling
        // here.
        auto forward = [this](MessageId m, WParam w, LParam l) {
            if (drain_ != kNoWindow) postMessage(drain_, m, w, l);
            return defaultProc(m, w, l);
        };
        onMessageRange(WM_KEYFIRST, WM_KEYLAST, forward);
        onMessageRange(WM_MOUSEFIRST, WM_MOUSELAST, forward);
    }
    std::atomic<WindowHandle> drain_{kNoWindow};
    // Set by repaintLater when it posts a repaint and cleared by the posted task, so frames that
    // arrive between the two share one repaint.
    std::atomic<bool> repaintPending{false};
    // The renderer lets go before it dies; the window may outlive it on the main thread.
    void detach() {
        // paint holds the same lock while it works, so this waits for a paint under way. Once it
        // returns, no paint reaches the renderer.
        std::lock_guard lock(ownerLock_);
        owner_ = nullptr;
    }

private:
    // Defined after RendererCore, whose members it calls.
    void paint();
    std::mutex ownerLock_;
    // Null after detach; read and written under ownerLock_.
    RendererCore* owner_;
};

// One core behind every renderer face. The mode decides where the picture goes.
class RendererCore : public VideoRendererFilter, public VideoWindow, public BitmapMixer, public PictureControlReader {
public:
    // The chain ends in BGRx because the code below counts on four bytes a pixel. The sink keeps
    // to the clock and queues at most two buffers. If the elements cannot be made, the renderer is
    // left without an input pin.
    RendererCore(const Guid& clsid, std::string name, int32_t mode) : VideoRendererFilter(clsid, std::move(name)), mode_(mode) {
        if (!addElements("videoconvert name=first ! videobalance name=balance ! videoconvert ! "
                         "video/x-raw,format=BGRx ! appsink name=sink sync=true max-buffers=2 qos=true"))
            return;
        // Both callbacks lead to onSample on a streaming thread. They carry a bare pointer to this
        // object, which is why the destructor stops the bin before anything else.
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer d) { return static_cast<RendererCore*>(d)->onSample(s, false); };
        cb.new_preroll = [](GstAppSink* s, gpointer d) { return static_cast<RendererCore*>(d)->onSample(s, true); };
        gst_app_sink_set_callbacks(GST_APP_SINK(byName("sink")), &cb, this, nullptr);
        stats_.watch(byName("sink"));
        addInputPin("Input", {MediaType(MEDIATYPE_Video, GUID_NULL)}, staticPad(byName("first"), "sink"));
    }
    ~RendererCore() override {
        // No callback may reach a half-destroyed renderer, nor a paint a destroyed one.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        dropWindow();
    }
    bool isRenderer() const override { return true; }

    // ---- stats
    uint64_t samplesRendered() const override { return stats_.samples; }
    RefTime lastSampleTime() const override { return stats_.lastRunning; }
    RefTime lastStreamTime() const override { return stats_.lastStream; }
    RefTime firstSampleTime() const override { return stats_.firstRunning; }
    RefTime firstStreamTime() const override { return stats_.firstStream; }

    // The window is made when the graph is built on the main thread; from other threads
    // only the video window face makes it (waiting for the main thread).
    void pinConnected(Pin* pin) override {
        if (pin->direction() == PinDirection::Input && mode_ == VMRMode_Windowed && isMainThread()) ensureWindow();
    }
    HResult prepareRun() override {
        // The counters start again with every run, so the rendered count and the first and last
        // times belong to the current one.
        stats_.reset();
        // Showing the window here is limited to the main thread. A run started elsewhere goes on
        // without it, and a caller can still use putVisible.
        if (mode_ == VMRMode_Windowed && autoShow_ && isMainThread() && ensureWindow()) putVisible(true);
        if (mode_ == VMRMode_Renderless) {
            std::lock_guard lock(m_);
            if (presenter_) presenter_->startPresenting();
        }
        return S_OK;
    }
    void stopping() override {
        stats_.stopped();
        // The reference is copied under the lock and called after it is released, so a presenter
        // may call back into methods that take m_, and replacing it meanwhile does not destroy it.
        Ref<VideoPresenter> p;
        {
            std::lock_guard lock(m_);
            p = presenter_;
        }
        if (p) p->stopPresenting();
    }

    // ---- picture controls and mixer bitmap
    HResult setPictureControl(std::string_view name, double value) override {
        // The accepted names are the videobalance element's own property names, so a match is
        // passed straight to the element; anything else is refused.
        GstElement* b = byName("balance");
        static const char* const names[] = {"brightness", "contrast", "hue", "saturation"};
        for (const char* n : names)
            if (name == n) {
                g_object_set(b, n, value, nullptr);
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HResult getPictureControl(std::string_view name, double* value) override {
        if (!value) return E_POINTER;
        GstElement* b = byName("balance");
        static const char* const names[] = {"brightness", "contrast", "hue", "saturation"};
        for (const char* n : names)
            if (name == n) {
                gdouble v = 0;
                g_object_get(b, n, &v, nullptr);
                *value = v;
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HResult setMixerBitmap(const MixerBitmap& b) override {
        // The bitmap is stored and mixed at the next paint, not into the kept frame, so setting a
        // new one, or one without pixels, leaves no trace of the old. The repaint makes it show
        // even when no new frame comes.
        if (HResult hr = checkBitmap(b); failed(hr)) return hr;
        {
            std::lock_guard lock(m_);
            bitmap_ = b;
        }
        repaintLater();
        return S_OK;
    }
    HResult getShownImage(std::vector<uint8_t>* pixels, int32_t* width, int32_t* height) override {
        if (!pixels || !width || !height) return E_POINTER;
        std::lock_guard lock(m_);
        // There is nothing to return until the first frame has been kept.
        if (frame_.empty()) return E_UNEXPECTED;
        *pixels = frame_;
        *width = width_;
        *height = height_;
        // Mixed into the caller's copy, so frame_ stays free of overlays. The result has packed
        // rows from the top down.
        mixInto(pixels->data());
        return S_OK;
    }

    void watchPictures(PictureWatcher watcher) override {
        std::lock_guard lock(m_);
        // Held by shared pointer so that tellWatcher can keep its copy alive through a call while
        // another thread replaces it. An empty function ends the watching.
        watcher_ = watcher ? std::make_shared<PictureWatcher>(std::move(watcher)) : nullptr;
    }

    // ---- basic video
    HResult getVideoSize(int32_t* w, int32_t* h) override {
        if (!w || !h) return E_POINTER;
        std::lock_guard lock(m_);
        // The size comes from the first frame kept, not from the connection, so this also fails
        // while a connected renderer still waits for data.
        if (!width_) return VFW_E_NOT_CONNECTED;
        *w = width_;
        *h = height_;
        return S_OK;
    }
    // Reports zero until a frame arrives whose caps carry a frame rate above zero.
    HResult getAvgTimePerFrame(RefTime* t) override {
        if (!t) return E_POINTER;
        std::lock_guard lock(m_);
        *t = perFrame_;
        return S_OK;
    }
    HResult getCurrentImage(int32_t* size, uint8_t* image) override {
        if (!size) return E_POINTER;
        std::vector<uint8_t> dib;
        // The bitmap is built even when just the size is asked for. A 320 x 240 picture needs 40 +
        // 307200 = 307240 bytes.
        if (HResult hr = currentDib(&dib); failed(hr)) return hr;
        int32_t need = int32_t(dib.size());
        if (!image) { *size = need; return S_OK; }
        // The caller passes the room it has in *size; when that is too small, *size is left alone
        // and nothing is copied.
        if (*size < need) return E_OUTOFMEMORY;
        std::memcpy(image, dib.data(), dib.size());
        *size = need;
        return S_OK;
    }
    HResult setSourcePosition(int32_t l, int32_t t, int32_t w, int32_t h) override {
        // A pixel rectangle replaces one given in parts of the picture, which sourceRect would
        // otherwise prefer. An invalid size skips this, so the refused call changes nothing.
        if (w > 0 && h > 0) {
            std::lock_guard lock(m_);
            normSrc_.reset();
        }
        return setRect(src_, l, t, w, h);
    }
    HResult getSourcePosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) override {
        // Worked out into a local first: getRect takes m_ itself, and the mutex is not recursive.
        RectL src;
        {
            std::lock_guard lock(m_);
            src = sourceRect();
        }
        return getRect(src, false, l, t, w, h);
    }
    HResult setDestinationPosition(int32_t l, int32_t t, int32_t w, int32_t h) override { return setRect(dst_, l, t, w, h); }
    HResult getDestinationPosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) override { return getRect(dst_, true, l, t, w, h); }

    // ---- video window (windowed mode)
    HResult putCaption(const std::string& c) override {
        return onWindow([&](VideoSurface& w) { w.setTitle(c); });
    }
    HResult getCaption(std::string* c) override {
        if (!c) return E_POINTER;
        return onWindow([&](VideoSurface& w) { *c = w.title(); });
    }
    HResult putWindowStyle(int32_t s) override {
        // The visible bit stays as the window has it, whatever the caller passes; putVisible is
        // the way to change it.
        return onWindow([&](VideoSurface& w) { w.setStyle((uint32_t(s) & ~WS_VISIBLE) | (w.style() & WS_VISIBLE)); });
    }
    HResult getWindowStyle(int32_t* s) override {
        if (!s) return E_POINTER;
        return onWindow([&](VideoSurface& w) { *s = int32_t(w.style()); });
    }
    HResult putWindowStyleEx(int32_t s) override {
        return onWindow([&](VideoSurface& w) { w.setExStyle(uint32_t(s)); });
    }
    HResult getWindowStyleEx(int32_t* s) override {
        if (!s) return E_POINTER;
        return onWindow([&](VideoSurface& w) { *s = int32_t(w.exStyle()); });
    }
    HResult putAutoShow(bool on) override {
        if (mode_ != VMRMode_Windowed) return E_NOINTERFACE;
        // Looked at in prepareRun, so a change takes effect at the next run and does not show or
        // hide the window now.
        autoShow_ = on;
        return S_OK;
    }
    HResult getAutoShow(bool* on) override {
        if (!on) return E_POINTER;
        *on = autoShow_;
        return S_OK;
    }
    HResult putVisible(bool on) override {
        // The window is shown without being activated, so playback does not take the focus from
        // the user.
        return onWindow([&](VideoSurface& w) { w.show(on ? SW_SHOWNA : SW_HIDE); });
    }
    HResult getVisible(bool* on) override {
        if (!on) return E_POINTER;
        return onWindow([&](VideoSurface& w) { *on = (w.style() & WS_VISIBLE) != 0; });
    }
    HResult setWindowPosition(int32_t l, int32_t t, int32_t w, int32_t h) override {
        if (w < 0 || h < 0) return E_INVALIDARG;
        return onWindow([&](VideoSurface& win) { win.move(Rect::fromSize(l, t, w, h)); });
    }
    HResult getWindowPosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) override {
        if (!l || !t || !w || !h) return E_POINTER;
        return onWindow([&](VideoSurface& win) {
            // Measured in the parent's coordinates, as a child window's place is.
            Rect r = win.rectInParent();
            *l = r.left; *t = r.top; *w = r.width(); *h = r.height();
        });
    }
    HResult putOwner(int32_t owner) override {
        if (owner != kNoWindow && !isWindow(owner)) return E_INVALIDARG;
        HResult hr = onWindow([&](VideoSurface& w) {
            // Of the old style just the visible bit is kept. With an owner the window becomes a
            // child, without one an ordinary overlapped window, and earlier settings from
            // putWindowStyle are lost.
            uint32_t style = w.style() & WS_VISIBLE;
            if (owner != kNoWindow) style |= WS_CHILD | WS_CLIPSIBLINGS;
            else style |= WS_OVERLAPPEDWINDOW;
            w.setStyle(style);
            w.setParent(owner);
        });
        // Remembered after success, so getOwner goes on reporting the old owner when the window
        // could not be reached.
        if (succeeded(hr)) owner_ = owner;
        return hr;
    }
    HResult getOwner(int32_t* o) override {
        if (!o) return E_POINTER;
        if (mode_ != VMRMode_Windowed) return E_NOINTERFACE;
        *o = owner_;
        return S_OK;
    }
    HResult putMessageDrain(int32_t d) override {
        // kNoWindow ends the forwarding.
        return onWindow([&](VideoSurface& w) { w.drain_ = d; });
    }
    HResult getMessageDrain(int32_t* d) override {
        if (!d) return E_POINTER;
        return onWindow([&](VideoSurface& w) { *d = w.drain_; });
    }
    HResult putBorderColor(uint32_t c) override {
        // Three colour bytes are kept. The value is stored in any mode and does not need a window.
        border_ = c & 0xFFFFFF;
        repaintLater();
        return S_OK;
    }
    HResult getBorderColor(uint32_t* c) override {
        if (!c) return E_POINTER;
        *c = border_;
        return S_OK;
    }
    HResult notifyOwnerMessage(int32_t, uint32_t msg, intptr_t, intptr_t) override {
        // Colour and display changes need a repaint; nothing else concerns the picture.
        if (msg == 0x0015 /* WM_SYSCOLORCHANGE */ || msg == 0x007E /* WM_DISPLAYCHANGE */) repaintLater();
        return mode_ == VMRMode_Windowed ? S_OK : E_NOINTERFACE;
    }
    HResult setWindowForeground(bool focus) override {
        return onWindow([&](VideoSurface& w) {
            w.setForeground();
            if (focus) w.setFocus();
        });
    }
    HResult hideCursor(bool hide) override {
        cursorHidden_ = hide;
        return S_OK;
    }
    HResult isCursorHidden(bool* hidden) override {
        if (!hidden) return E_POINTER;
        *hidden = cursorHidden_;
        return S_OK;
    }
    int32_t videoWindowHandle() override {
        std::lock_guard lock(windowLock_);
        // Windowless mode has its window here too, once a clipping window has been set.
        return window_ ? window_->handle() : kNoWindow;
    }

    // Paints the picture into the surface (main thread, WM_PAINT).
    void paintInto(VideoSurface& w, Canvas& c) {
        Rect client = w.clientRect();
        // The frame is mixed straight into a picture kept between paints (the main thread's
        // only): a running picture allocates, clears and converts nothing a paint.
        Image& img = paintImage_;
        bool have = false;
        int32_t fw = 0, fh = 0;
        RectL src, dst;
        NormalizedRect out;
        bool fit;
        {
            std::lock_guard lock(m_);
            if (!frame_.empty()) {
                fw = width_;
                fh = height_;
                // Made anew just when the frame size changes; otherwise the previous paint's
                // pixels are overwritten in place.
                if (img.width() != fw || img.height() != fh) img = Image(fw, fh);
                // One row after another: a 32-bit picture's rows are packed.
                auto* bits = reinterpret_cast<uint8_t*>(img.premultipliedRow(0));
                // memcpy: the address checker's memmove, behind assign, copies byte by byte.
                std::memcpy(bits, frame_.data(), frame_.size());
                // Still under m_, because the streams' pictures and the bitmap are read here. The
                // kept frame itself is not touched.
                mixInto(bits);
                have = true;
            }
            // Copied under the same lock as the frame, so the rectangles and the picture belong
            // together even if a caller changes them during the paint.
            src = sourceRect();
            dst = dst_;
            out = output0_;
            fit = aspectMode_ == VMR_ARMODE_LETTER_BOX;
        }
        if (!have) {
            // Before the first frame the whole client area is border.
            c.fillRect(client, border_);
            return;
        }
        // Frames carry no alpha: drawn opaque, which their premultiplied form then is too.
        uint32_t* const words = reinterpret_cast<uint32_t*>(img.premultipliedRow(0));
        // Done after m_ is released: the image belongs to the main thread, and the streaming
        // thread can store its next frame meanwhile.
        for (size_t i = 0, n = size_t(fw) * size_t(fh); i < n; ++i) words[i] |= 0xFF000000u;
        // A source that was not set means the whole frame.
        Rect from = src.right > src.left ? Rect{src.left, src.top, src.right, src.bottom} : Rect{0, 0, fw, fh};
        // In windowed mode the destination lies inside the client area. In windowless mode the
        // window itself has been moved to it, so the picture fills the client.
        Rect to = mode_ == VMRMode_Windowed && dst.right > dst.left ? Rect{dst.left, dst.top, dst.right, dst.bottom} : client;
        if (!(out == NormalizedRect{})) {
            // The first stream's output rectangle: its part of the output area.
            const int w = to.width(), h = to.height();
            // In an area 640 wide, a rectangle from 0.5 to 1 covers columns 320 to 640. Both edges
            // are measured from the area's origin, so neighbours that share a fraction touch.
            to = Rect{to.left + int(std::lround(out.left * float(w))), to.top + int(std::lround(out.top * float(h))),
                      to.left + int(std::lround(out.right * float(w))), to.top + int(std::lround(out.bottom * float(h)))};
        }
        // The shape to keep is that of the source part being shown, not that of the whole frame.
        if (fit) to = letterbox(to, from.width(), from.height());
        // The border shows where the opaque picture does not: all of the client when the
        // source reaches past the frame (that part draws nothing).
        if (!from.isEmpty() && from.left >= 0 && from.top >= 0 && from.right <= fw && from.bottom <= fh && !to.isEmpty()) {
            // Above and below take the full width, and the sides take just the rows between. For a
            // client of 640 x 480 and a picture at rows 60 to 420, the first two are 60 rows each
            // and the side bands are empty.
            const Rect bands[4] = {
                {client.left, client.top, client.right, std::min(to.top, client.bottom)},
                {client.left, std::max(to.bottom, client.top), client.right, client.bottom},
                {client.left, std::max(to.top, client.top), std::min(to.left, client.right), std::min(to.bottom, client.bottom)},
                {std::max(to.right, client.left), std::max(to.top, client.top), client.right, std::min(to.bottom, client.bottom)},
            };
            for (const Rect& b : bands)
                if (!b.isEmpty()) c.fillRect(b, border_);
        } else {
            c.fillRect(client, border_);
        }
        c.drawImage(img, to, from);
    }

protected:
    // With m_ held: the source rectangle in pixels (a normalised one follows the frame size).
    RectL sourceRect() const {
        // Needs a known frame size, and is worked out anew at each use, so 0.25 to 0.75 is 160 to
        // 480 in a frame 640 wide and 320 to 960 after a change to 1280.
        if (normSrc_ && width_ > 0 && height_ > 0)
            return RectL{int32_t(std::lround(normSrc_->left * float(width_))), int32_t(std::lround(normSrc_->top * float(height_))),
                         int32_t(std::lround(normSrc_->right * float(width_))),
                         int32_t(std::lround(normSrc_->bottom * float(height_)))};
        // May be empty, with right not beyond left; the callers read that as the whole picture.
        return src_;
    }

    // With m_ held: the further streams and the mixer bitmap over a copy of the frame.
    void mixInto(uint8_t* px) {
        // Streams go on in the order they were added and the bitmap comes last, so it lies over
        // them.
        for (const Overlay& o : overlays_) blendOverlay(px, width_, height_, o.pixels, o.width, o.height);
        blendMixerBitmap(px, width_, height_, size_t(width_) * 4, bitmap_);
    }

    // A further input stream ("Input1", ...), mixed over the first with its alpha (the
    // caption decoder's picture).
    struct Overlay {
        // The struct serves two lists. Entries in overlayHolders_ use owner and index, as callback
        // data; entries in overlays_ use the pixels and the size.
        RendererCore* owner = nullptr;
        size_t index = 0;
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
    };
    bool addStream() {
        // The first further stream has index 0 and gets the names ovin1, ov1 and Input1.
        size_t index = overlays_.size();
        std::string n = std::to_string(index + 1);
        std::string d = "videoconvert name=ovin" + n + " ! video/x-raw,format=BGRA ! appsink name=ov" + n +
                        " sync=false async=false max-buffers=2 drop=true";
        if (!addElements(d.c_str())) return false;
        // Allocated by itself so that the address given to the callback stays put. The entry in
        // overlays_ may move when the vector grows, which is why the callback goes by index.
        auto holder = std::make_unique<Overlay>();
        holder->owner = this;
        holder->index = index;
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer d) {
            auto* o = static_cast<Overlay*>(d);
            return o->owner->onOverlay(s, o->index);
        };
        GstElement* sink = byName(("ov" + n).c_str());
        // A further stream only adds to the first one's picture: the pipeline's end, seeks
        // and preroll go by the first stream, so a spare input left unconnected holds none
        // of them up (it never sees an end of stream).
        GST_OBJECT_FLAG_UNSET(sink, GST_ELEMENT_FLAG_SINK);
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, holder.get(), nullptr);
        {
            // A paint or a watcher may be walking the list under this lock.
            std::lock_guard lock(m_);
            overlays_.push_back(Overlay{});
        }
        overlayHolders_.push_back(std::move(holder));
        return bool(addInputPin("Input" + n, {MediaType(MEDIATYPE_Video, GUID_NULL)},
                                staticPad(byName(("ovin" + n).c_str()), "sink")));
    }
    GstFlowReturn onOverlay(GstAppSink* s, size_t index) {
        GstSample* sample = gst_app_sink_pull_sample(s);
        if (!sample) return GST_FLOW_EOS;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buf = gst_sample_get_buffer(sample);
        int w = 0, h = 0;
        GstMapInfo map;
        if (caps && buf) {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(st, "width", &w);
            gst_structure_get_int(st, "height", &h);
        }
        // The size is tested first because the height divides below; it also stays zero when the
        // sample has no caps or no buffer.
        if (w > 0 && h > 0 && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            size_t stride = map.size / size_t(h), row = size_t(w) * 4;
            // Rows too short for the width are not copied, and the previous picture stays.
            if (stride >= row) {
                std::lock_guard lock(m_);
                Overlay& o = overlays_[index];
                o.pixels.resize(row * size_t(h));
                // Copied row by row to drop any padding, since blendOverlay expects packed rows.
                for (int y = 0; y < h; ++y) std::memcpy(o.pixels.data() + size_t(y) * row, map.data + size_t(y) * stride, row);
                o.width = w;
                o.height = h;
            }
            gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(sample);
        repaintLater();
        return GST_FLOW_OK;
    }

    // Runs f on the main thread, where the window lives, and waits, since the callers' functions
    // use their locals by reference. The window is made first if need be. windowLock_ is held
    // while f runs and is not recursive, so f must not call back into methods that take it, such
    // as videoWindowHandle or repaintLater.
    template <class F>
    HResult onWindow(F&& f) {
        if (mode_ != VMRMode_Windowed) return E_NOINTERFACE;
        if (!ensureWindow()) return VFW_E_NOT_CONNECTED;
        bool ok = invokeOnMain([&] {
            std::lock_guard lock(windowLock_);
            if (window_) f(*window_);
        });
        return ok ? S_OK : E_FAIL;
    }

    // Makes the picture's window on the main thread; parent for windowless mode.
    bool ensureWindow(WindowHandle parent = kNoWindow, const Rect* at = nullptr) {
        {
            // A first look that spares the trip to the main thread when the window is already
            // there.
            std::lock_guard lock(windowLock_);
            if (window_) return true;
        }
        if (!uiAvailable()) return false;
        bool made = false;
        invokeOnMain([&] {
            std::lock_guard lock(windowLock_);
            // Looked at again, because another thread may have made the window while this one
            // waited for the main thread.
            if (window_) { made = true; return; }
            auto w = std::make_unique<VideoSurface>(this);
            CreateParams p;
            p.className = "VideoRenderer";
            p.title = "ActiveMovie Window";
            // A child window is visible at once and covers the given place, or a single pixel
            // until setVideoPosition moves it. A window of its own starts hidden and waits for
            // putVisible or auto-show.
            if (parent != kNoWindow) {
                p.style = WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE;
                p.parent = parent;
                p.rect = at ? *at : Rect{0, 0, 1, 1};
            } else {
                p.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
                int32_t vw = 320, vh = 240;
                {
                    std::lock_guard g(m_);
                    // At least 320 by 240, taken side by side: a frame of 160 x 400 gives 320 x
                    // 400, and before the first frame it is 320 x 240.
                    vw = std::max(width_, vw);
                    vh = std::max(height_, vh);
                }
                p.rect = Rect::fromSize(0, 0, vw, vh);
            }
            // If creation fails, window_ stays empty and a later call tries again.
            if (w->create(p)) {
                window_ = std::move(w);
                made = true;
            }
        });
        return made;
    }
    void dropWindow() {
        std::unique_ptr<VideoSurface> w;
        {
            std::lock_guard lock(windowLock_);
            // Taken out under the lock, so other threads see no window from here on. The rest runs
            // without windowLock_, as detach may have to wait for a paint.
            w = std::move(window_);
        }
        if (!w) return;
        w->detach();
        if (isMainThread()) return;  // destroyed here
        // Windows die on their own thread; without one left it goes here.
        std::shared_ptr<VideoSurface> last(w.release());
        if (!postMainTask([last]() mutable { last.reset(); })) last.reset();
    }
    void repaintLater() {
        WindowHandle h = kNoWindow;
        VideoSurface* surface = nullptr;
        {
            std::lock_guard lock(windowLock_);
            if (!window_) return;
            surface = window_.get();
            h = window_->handle();
        }
        // On the window's thread at once: a change made there (a new position) and the
        // window's own repaint are one picture, not two.
        if (isMainThread()) {
            surface->invalidate();
            return;
        }
        // One pending repaint at a time, however fast frames come.
        if (surface->repaintPending.exchange(true)) return;
        // The task carries the handle and looks the window up again, because it may be gone by the
        // time the task runs.
        postPaintTask(h, [h] {
            if (auto* w = static_cast<VideoSurface*>(Window::fromHandle(h))) {
                // Cleared before the invalidation, so a frame that arrives from now on posts a
                // repaint of its own and is not missed.
                w->repaintPending = false;
                w->invalidate();
            }
        });
    }

    // Gives the frame as it came from the stream, without the further streams and the bitmap;
    // getShownImage is the one that mixes them in.
    HResult currentDib(std::vector<uint8_t>* dib) {
        std::lock_guard lock(m_);
        if (frame_.empty()) return E_UNEXPECTED;
        BitmapInfoHeader bmi;
        bmi.width = width_;
        bmi.height = height_;
        bmi.bitCount = 32;
        bmi.sizeImage = uint32_t(frame_.size());
        VideoInfo vi;
        vi.bmi = bmi;
        auto block = encodeVideoInfo(vi);
        dib->assign(40 + frame_.size(), 0);
        // The encoded video info has its bitmap header at offset 48. Those 40 bytes become the
        // start of the result and the pixels follow.
        std::memcpy(dib->data(), block.data() + 48, 40);
        // Bottom-up rows, as bitmaps store them.
        size_t stride = size_t(width_) * 4;
        // With 240 rows, frame row 0 goes to row 239 of the bitmap and row 239 to row 0.
        for (int32_t y = 0; y < height_; ++y)
            std::memcpy(dib->data() + 40 + size_t(height_ - 1 - y) * stride, frame_.data() + size_t(y) * stride, stride);
        return S_OK;
    }

    HResult setRect(RectL& r, int32_t l, int32_t t, int32_t w, int32_t h) {
        // Refused before the lock, so a bad size leaves the old rectangle in force.
        if (w <= 0 || h <= 0) return E_INVALIDARG;
        {
            std::lock_guard lock(m_);
            // The position and size become edges: 10, 20, 300, 200 is stored as 10, 20, 310, 220.
            // The reference is to a member, hence the write under m_.
            r = RectL{l, t, l + w, t + h};
        }
        repaintLater();
        return S_OK;
    }
    HResult getRect(const RectL& r, bool destination, int32_t* l, int32_t* t, int32_t* w, int32_t* h) {
        if (!l || !t || !w || !h) return E_POINTER;
        RectL x;
        {
            std::lock_guard lock(m_);
            x = r;
            // A rectangle that was not set is reported as the whole picture.
            if (x.right <= x.left) x = RectL{0, 0, width_, height_};
        }
        // For the destination, unset means the whole client area, which is where paintInto draws
        // then; without a window the picture's size stands. The two locks are taken one after the
        // other, not nested.
        if (destination && r.right <= r.left) {
            std::lock_guard lock(windowLock_);
            if (window_) {
                Rect c = window_->clientRect();
                x = RectL{0, 0, c.width(), c.height()};
            }
        }
        *l = x.left; *t = x.top; *w = x.right - x.left; *h = x.bottom - x.top;
        return S_OK;
    }

    // Keeps the frame; false when the sample holds none.
    bool keep(GstSample* sample, PresentedFrame* presented) {
        // Caps and buffer still belong to the sample, so neither is released here.
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buf = gst_sample_get_buffer(sample);
        if (!caps || !buf) return false;
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int w = 0, h = 0, fn = 0, fd = 1;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        gst_structure_get_fraction(s, "framerate", &fn, &fd);
        GstMapInfo map;
        // The size is checked before mapping because the height divides the mapped size below.
        if (w <= 0 || h <= 0 || !gst_buffer_map(buf, &map, GST_MAP_READ)) return false;
        // Rows may be padded; keep them packed.
        size_t stride = size_t(w) * 4, inStride = map.size / size_t(h);
        // A buffer whose rows are shorter than four bytes a pixel is refused and the previous
        // frame stays.
        bool sizeChanged = false, ok = inStride >= stride;
        if (ok) {
            std::lock_guard lock(m_);
            frame_.resize(stride * size_t(h));
            for (int y = 0; y < h; ++y)
                std::memcpy(frame_.data() + size_t(y) * stride, map.data + size_t(y) * inStride, stride);
            // True for the first frame as well, because the kept size starts at zero.
            sizeChanged = w != width_ || h != height_;
            width_ = w;
            height_ = h;
            // A rate of 25/1 gives a twenty-fifth of a second and 30000/1001 gives 1001/30000 of
            // one. A stream without a fixed rate reports 0 and leaves the earlier value.
            if (fn > 0) perFrame_ = RefTime(kUnitsPerSecond) * fd / fn;
        }
        if (ok && presented) {
            presented->width = w;
            presented->height = h;
            presented->stride = int32_t(stride);
            const GstSegment* seg = gst_sample_get_segment(sample);
            if (seg && GST_BUFFER_PTS_IS_VALID(buf)) {
                // Running time starts from the segment, so the start is comparable after a seek. A
                // timestamp outside the segment has none, and start then keeps its default.
                guint64 rt = gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(buf));
                if (rt != GST_CLOCK_TIME_NONE) {
                    // Nanoseconds to units of 100 ns: 40 ms is 40000000 and becomes 400000.
                    presented->start = RefTime(rt / 100);
                    if (GST_BUFFER_DURATION_IS_VALID(buf))
                        presented->stop = presented->start + RefTime(GST_BUFFER_DURATION(buf) / 100);
                }
            }
        }
        gst_buffer_unmap(buf, &map);
        // Sent after m_ is released, so whoever handles the event can ask for the new size. The
        // height is in the high half and the width in the low one: 640 x 480 is 0x01E00280.
        if (sizeChanged && graph()) graph()->notifyEvent(EC_VIDEO_SIZE_CHANGED, (h << 16) | (w & 0xFFFF), 0);
        return ok;
    }

    GstFlowReturn onSample(GstAppSink* s, bool preroll) {
        GstSample* sample = preroll ? gst_app_sink_pull_preroll(s) : gst_app_sink_pull_sample(s);
        // The sink returns nothing once it is stopped or at its end.
        if (!sample) return GST_FLOW_EOS;
        PresentedFrame frame;
        bool ok = keep(sample, &frame);
        // Prerolled frames are not counted, as the same picture comes again as a sample when the
        // pipeline plays.
        if (!preroll) stats_.note(s, sample, 1);
        gst_sample_unref(sample);
        // A sample that could not be kept is skipped without an error, so the stream goes on.
        if (!ok) return GST_FLOW_OK;
        if (!preroll) tellWatcher(frame.start);
        if (mode_ == VMRMode_Renderless) {
            Ref<VideoPresenter> p;
            // The streaming thread's copy, kept from frame to frame: a fresh block of a
            // picture's size would be mapped and faulted in anew every time.
            std::lock_guard handOff(handOffLock_);
            {
                std::lock_guard lock(m_);
                // The frame shown while prerolling comes again as the first sample.
                bool again = !preroll && frame.start >= 0 && frame.start == prerolled_;
                // Each played sample clears the mark, so at most the first one after a preroll is
                // left out. A preroll at 400000 followed by a sample at 400000 is presented once.
                prerolled_ = preroll ? frame.start : -1;
                if (!again) p = presenter_;
                // Copied while m_ is held and presented after it is released, so a slow presenter
                // does not block painting or the getters.
                if (p) handOff_.assign(frame_.begin(), frame_.end());
            }
            if (p) {
                // The pixels point into handOff_, which the next frame overwrites, so they are
                // good for the length of the call. handOffLock_ stays held until it returns.
                frame.pixels = handOff_.data();
                p->presentFrame(frame);
            }
        } else {
            repaintLater();
        }
        return GST_FLOW_OK;
    }

    // The watcher of pictures gets the one just kept, as shown.
    void tellWatcher(RefTime runningTime) {
        std::shared_ptr<PictureWatcher> watcher;
        // Held through the call, so that shown_ is not rewritten while the watcher reads it.
        std::lock_guard handOff(shownLock_);
        int32_t w = 0, h = 0;
        {
            std::lock_guard lock(m_);
            // Checked before copying, so that without a watcher a frame costs nothing here.
            if (!watcher_ || frame_.empty()) return;
            watcher = watcher_;
            shown_.assign(frame_.begin(), frame_.end());
            w = width_;
            h = height_;
            // m_ ends with this block and the watcher is called without it, so it may use methods
            // that take m_. The pixels it gets are good during the call.
            mixInto(shown_.data());
        }
        (*watcher)(runningTime, shown_.data(), w, h);
    }

    SinkStats stats_;
    std::shared_ptr<PictureWatcher> watcher_;  // under m_
    // Covers the frame, its size and the rectangles and overlay data that go with it; taken by
    // streaming threads, the paint and callers alike.
    std::mutex m_;
    // The latest frame as B, G, R, x in packed rows from the top down, with nothing mixed in.
    std::vector<uint8_t> frame_;
    // The copies handed to the presenter and to the watcher, each kept for the next frame.
    std::mutex handOffLock_, shownLock_;
    std::vector<uint8_t> handOff_, shown_;
    Image paintImage_;  // paintInto's, on the main thread only
    // Zero until the first frame has been kept, which the getters use as the sign that there is no
    // picture.
    int32_t width_ = 0, height_ = 0;
    RefTime perFrame_ = 0;
    // Left empty, they mean the whole picture and the whole client area.
    RectL src_, dst_;
    std::optional<NormalizedRect> normSrc_;  // a source given in parts of the picture
    NormalizedRect output0_;                 // the first stream's output rectangle
    MixerBitmap bitmap_;
    std::vector<Overlay> overlays_;                      // under m_
    std::vector<std::unique_ptr<Overlay>> overlayHolders_;  // callback data of the streams
    // Atomic because the streaming thread, the paint and callers read it, some of them without m_.
    std::atomic<int32_t> mode_;
    int32_t aspectMode_ = VMR_ARMODE_NONE;
    Ref<VideoPresenter> presenter_;
    RefTime prerolled_ = -1;  // start of the frame last presented while prerolling
    std::atomic<bool> autoShow_{true};
    std::atomic<bool> cursorHidden_{false};
    std::atomic<uint32_t> border_{0};
    // The window handle given to putOwner, not to be mixed up with the surface's pointer back to
    // its renderer.
    int32_t owner_ = kNoWindow;
    // Covers window_ itself. It is held while onWindow's function runs and while the window is
    // being made.
    std::mutex windowLock_;
    std::unique_ptr<VideoSurface> window_;
};

void VideoSurface::paint() {
    Canvas* c = paintCanvas();
    if (!c) return;
    // Held for the whole paint, which makes detach wait and keeps the renderer alive until the
    // drawing is done. A window that has lost its renderer paints itself black.
    std::lock_guard lock(ownerLock_);
    if (owner_) owner_->paintInto(*this, *c);
    else c->fillRect(clientRect(), 0);
}

// The mixing renderers (and the enhanced renderer): the classic faces plus the modes.
class MixingRenderer : public RendererCore,
                             public VmrFilterConfig,
                             public WindowlessControl,
                             public RenderlessControl,
                             public VmrMixerControl,
                             public VmrDeinterlaceControl,
                             public VmrDeinterlaceModes {
public:
    // Starts out windowed; setRenderingMode changes that before the input is connected.
    MixingRenderer(const Guid& clsid, std::string name) : RendererCore(clsid, std::move(name), VMRMode_Windowed) {}

    HResult setRenderingMode(int32_t mode) override {
        if (mode != VMRMode_Windowed && mode != VMRMode_Windowless && mode != VMRMode_Renderless) return E_INVALIDARG;
        // The mode decides whether connecting makes a window, so it cannot change while the first
        // input is connected.
        if (auto in = findPin("Input"); in && in->connectedTo()) return VFW_E_WRONG_STATE;
        // A window made for windowed mode has no place in the other two; windowless mode makes its
        // own child window later.
        if (mode != VMRMode_Windowed) dropWindow();
        mode_ = mode;
        return S_OK;
    }
    HResult getRenderingMode(int32_t* mode) override {
        if (!mode) return E_POINTER;
        *mode = mode_;
        return S_OK;
    }
    // Streams beyond the first get their own inputs ("Input1", ...); streams are only
    // added, before the first input is connected.
    HResult setNumberOfStreams(int32_t n) override {
        if (n < 1 || n > 16) return E_INVALIDARG;
        if (auto in = findPin("Input"); in && in->connectedTo()) return VFW_E_WRONG_STATE;
        // Asking for fewer streams than there are succeeds and removes none. With one stream, a
        // call with 4 adds Input1 to Input3. If one cannot be added, those already added stay and
        // are counted.
        while (streams_ < n) {
            if (!addStream()) return E_FAIL;
            ++streams_;
        }
        return S_OK;
    }
    HResult getNumberOfStreams(int32_t* n) override {
        if (!n) return E_POINTER;
        *n = streams_;
        return S_OK;
    }
    HResult setRenderingPrefs(uint32_t prefs) override {
        renderingPrefs_ = prefs;
        return S_OK;
    }
    HResult getRenderingPrefs(uint32_t* prefs) override {
        if (!prefs) return E_POINTER;
        *prefs = renderingPrefs_;
        return S_OK;
    }

    // ---- windowless
    HResult setVideoClippingWindow(int32_t window) override {
        if (mode_ != VMRMode_Windowless) return VFW_E_WRONG_STATE;
        if (!isWindow(window)) return E_INVALIDARG;
        // The old child window goes first, because ensureWindow keeps a window that exists and
        // would ignore the new parent.
        dropWindow();
        RectL d;
        {
            std::lock_guard lock(m_);
            d = dst_;
        }
        Rect at{d.left, d.top, d.right, d.bottom};
        clip_ = window;
        // A destination set earlier gives the window its place at once.
        return ensureWindow(window, d.right > d.left ? &at : nullptr) ? S_OK : E_FAIL;
    }
    HResult setVideoPosition(const RectL* src, const RectL* dst) override {
        if (mode_ != VMRMode_Windowless) return VFW_E_WRONG_STATE;
        // A source needs a real area, while a destination may be empty. Either pointer may be
        // null, which leaves that rectangle as it is.
        if ((src && (src->right <= src->left || src->bottom <= src->top)) ||
            (dst && (dst->right < dst->left || dst->bottom < dst->top)))
            return E_INVALIDARG;
        {
            std::lock_guard lock(m_);
            if (src) {
                src_ = *src;
                // sourceRect prefers the normalised source, so it has to go for the pixel one to
                // count.
                normSrc_.reset();
            }
            if (dst) dst_ = *dst;
        }
        // The window is the destination in windowless mode, so it is moved as well as the
        // rectangle kept. It is looked up by handle on the main thread, since it may have been
        // dropped meanwhile.
        if (WindowHandle h = videoWindowHandle(); dst && h != kNoWindow) {
            Rect r{dst->left, dst->top, dst->right, dst->bottom};
            invokeOnMain([h, r] {
                if (auto* w = Window::fromHandle(h)) w->move(r);
            });
        }
        repaintLater();
        return S_OK;
    }
    HResult getVideoPosition(RectL* src, RectL* dst) override {
        if (!src && !dst) return E_POINTER;
        std::lock_guard lock(m_);
        if (src) {
            // Uses the rectangle in pixels even if it was given in parts, and falls back to the
            // whole picture.
            const RectL s = sourceRect();
            *src = s.right > s.left ? s : RectL{0, 0, width_, height_};
        }
        if (dst) *dst = dst_;
        return S_OK;
    }
    HResult getNativeVideoSize(int32_t* w, int32_t* h, int32_t* arw, int32_t* arh) override {
        std::lock_guard lock(m_);
        if (!width_) return VFW_E_NOT_CONNECTED;
        // Any of the four pointers may be null. The aspect ratio reported is the picture's own
        // size, so pixels count as square.
        if (w) *w = width_;
        if (h) *h = height_;
        if (arw) *arw = width_;
        if (arh) *arh = height_;
        return S_OK;
    }
    HResult repaintVideo() override {
        if (mode_ != VMRMode_Windowless) return VFW_E_WRONG_STATE;
        WindowHandle h = videoWindowHandle();
        if (h == kNoWindow) return E_FAIL;
        // Both steps run on the window's thread in one go, so the update follows its own
        // invalidation.
        invokeOnMain([h] {
            if (auto* w = Window::fromHandle(h)) {
                w->invalidate();
                w->update();
            }
        });
        return S_OK;
    }
    HResult displayModeChanged() override {
        repaintLater();
        return S_OK;
    }
    HResult getCurrentImage(std::vector<uint8_t>* dib) override {
        if (!dib) return E_POINTER;
        return currentDib(dib);
    }
    using RendererCore::getCurrentImage;
    // The border has one value, shared with the video window face.
    HResult setBorderColor(uint32_t c) override { return putBorderColor(c); }
    HResult getBorderColor(uint32_t* c) override { return RendererCore::getBorderColor(c); }
    HResult setAspectRatioMode(int32_t mode) override {
        if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX) return E_INVALIDARG;
        {
            std::lock_guard lock(m_);
            // Read by paintInto under the same lock; the repaint lets a still picture take the new
            // shape.
            aspectMode_ = mode;
        }
        repaintLater();
        return S_OK;
    }
    HResult getAspectRatioMode(int32_t* mode) override {
        if (!mode) return E_POINTER;
        std::lock_guard lock(m_);
        *mode = aspectMode_;
        return S_OK;
    }

    // ---- renderless
    HResult setPresenter(Ref<VideoPresenter> p) override {
        // The presenter is used in renderless mode alone, so the mode has to be set first. A null
        // reference takes the presenter away, and frames are then kept without being presented.
        if (mode_ != VMRMode_Renderless) return E_FAIL;
        std::lock_guard lock(m_);
        presenter_ = std::move(p);
        return S_OK;
    }

    // ---- mixer and deinterlacer settings (kept; the picture is mixed in software)
    HResult setBackgroundColor(uint32_t c) override {
        background_ = c;
        return S_OK;
    }
    HResult getBackgroundColor(uint32_t* c) override {
        if (!c) return E_POINTER;
        *c = background_;
        return S_OK;
    }
    HResult setOutputRect(int32_t stream, const NormalizedRect& r) override {
        if (stream < 0 || stream >= streams_) return E_INVALIDARG;
        std::lock_guard lock(m_);
        // Sized on first use, since streams may still be added; new entries are default
        // rectangles.
        if (outputRects_.size() < size_t(streams_)) outputRects_.resize(size_t(streams_));
        outputRects_[size_t(stream)] = r;
        // paintInto reads this copy to place the picture.
        if (stream == 0) output0_ = r;
        repaintLater();
        return S_OK;
    }
    HResult getOutputRect(int32_t stream, NormalizedRect* r) override {
        if (!r) return E_POINTER;
        if (stream < 0 || stream >= streams_) return E_INVALIDARG;
        std::lock_guard lock(m_);
        *r = size_t(stream) < outputRects_.size() ? outputRects_[size_t(stream)] : NormalizedRect{};
        return S_OK;
    }
    HResult setMixingPrefs(uint32_t prefs) override {
        // One shared bit is enough to refuse: with 0x2 refused, 0x3 fails and 0x1 is taken.
        // Nothing is refused by default, and the old value stays after a refusal.
        if (prefs & refusedPrefs_) return E_INVALIDARG;
        mixingPrefs_ = prefs;
        return S_OK;
    }
    void refuseMixingPrefs(uint32_t bits) { refusedPrefs_ = bits; }
    HResult getMixingPrefs(uint32_t* prefs) override {
        if (!prefs) return E_POINTER;
        *prefs = mixingPrefs_;
        return S_OK;
    }
    // A mode takes effect when the stream's input is next connected (a renderer reconnects
    // its inputs for a new mode).
    HResult setDeinterlaceMode(int32_t stream, const Guid& mode) override {
        if (stream < 0 || stream >= streams_) return E_INVALIDARG;
        std::lock_guard lock(m_);
        if (deinterlaceModes_.size() < size_t(streams_)) deinterlaceModes_.resize(size_t(streams_));
        // Stored without a check against the table; an id that is not in it finds no method when
        // the input connects and works like no mode.
        deinterlaceModes_[size_t(stream)] = mode;
        return S_OK;
    }
    void pinConnected(Pin* pin) override {
        RendererCore::pinConnected(pin);
        // The base class comes first and may make the window. The further inputs are passed over,
        // since the deinterlacer sits in the first stream's chain.
        if (pin->direction() == PinDirection::Input && pin->name() == "Input") applyDeinterlaceMode();
    }
    HResult getDeinterlaceMode(int32_t stream, Guid* mode) override {
        if (!mode) return E_POINTER;
        if (stream < 0 || stream >= streams_) return E_INVALIDARG;
        std::lock_guard lock(m_);
        *mode = size_t(stream) < deinterlaceModes_.size() ? deinterlaceModes_[size_t(stream)] : GUID_NULL;
        return S_OK;
    }
    HResult setDeinterlacePrefs(uint32_t prefs) override {
        deinterlacePrefs_ = prefs;
        return S_OK;
    }
    HResult getDeinterlacePrefs(uint32_t* prefs) override {
        if (!prefs) return E_POINTER;
        *prefs = deinterlacePrefs_;
        return S_OK;
    }

    HResult getDeinterlaceModes(const DeinterlaceVideoDesc& desc, std::vector<Guid>* modes) override {
        if (!modes) return E_POINTER;
        modes->clear();
        // Progressive video, or a system without the deinterlace element, gets an empty list and
        // success. No other part of the description is looked at.
        if (desc.sampleFormat == DeinterlaceSample_ProgressiveFrame || !hasElement("deinterlace")) return S_OK;
        for (const DeinterlaceModeInfo& m : deinterlaceModeTable()) modes->push_back(m.id);
        return S_OK;
    }
    HResult getDeinterlaceModeCaps(const Guid& mode, const DeinterlaceVideoDesc& desc,
                                   DeinterlaceModeInfo* caps) override {
        if (!caps) return E_POINTER;
        std::vector<Guid> offered;
        // Goes through the list offered for this very description, so a mode from the table is
        // still refused when the video is progressive.
        getDeinterlaceModes(desc, &offered);
        if (std::find(offered.begin(), offered.end(), mode) == offered.end()) return E_INVALIDARG;
        for (const DeinterlaceModeInfo& m : deinterlaceModeTable())
            if (m.id == mode) *caps = m;
        return S_OK;
    }

private:
    // The first stream's mode: its method in a deinterlacer after the input's converter,
    // deinterlacing the pictures the stream marks as interlaced; the deinterlacer is put in
    // only once a mode is chosen and passes everything on while none is.
    void applyDeinterlaceMode() {
        // A default id matches no entry of the table, so without a chosen mode the method below
        // stays null.
        Guid mode;
        {
            std::lock_guard lock(m_);
            if (!deinterlaceModes_.empty()) mode = deinterlaceModes_[0];
        }
        const char* method = nullptr;
        for (const DeinterlaceModeInfo& m : deinterlaceModeTable())
            if (m.id == mode) method = m.method.c_str();
        GstElement* deint = byName("deint");
        // Nothing is put in until a mode asks for it. Once in, the element stays for later
        // connections and is just set anew.
        if (!deint) {
            if (!method) return;
            deint = gst_element_factory_make("deinterlace", "deint");
            // Made and added before the chain is opened, so a missing element leaves first and
            // balance linked as they were.
            if (!deint || !gst_bin_add(GST_BIN(bin_), deint)) return;
            GstElement* first = byName("first");
            GstElement* balance = byName("balance");
            gst_element_unlink(first, balance);
            // The chain becomes first, deint, balance. If either link fails, removing the element
            // also undoes its links, and the direct link is put back.
            if (!gst_element_link(first, deint) || !gst_element_link(deint, balance)) {
                mediaWarn("cannot put the deinterlacer in");
                gst_bin_remove(GST_BIN(bin_), deint);
                gst_element_link(first, balance);
                return;
            }
            // A new element starts in the null state and would not pass data inside a bin that is
            // already further on.
            gst_element_sync_state_with_parent(deint);
        }
        if (method) gst_util_set_object_arg(G_OBJECT(deint), "method", method);
        // Automatic mode goes by the stream's own interlacing marks. Disabled keeps the element in
        // the chain without any processing, which is how a mode set back to none takes effect.
        gst_util_set_object_arg(G_OBJECT(deint), "mode", method ? "auto" : "disabled");
    }

    // Counts the first input, so it is one more than the number of entries in overlays_.
    int32_t streams_ = 1;
    int32_t clip_ = kNoWindow;
    std::atomic<uint32_t> background_{0};
    std::atomic<uint32_t> mixingPrefs_{0};
    std::atomic<uint32_t> refusedPrefs_{0};  // a fault made for tests
    std::atomic<uint32_t> renderingPrefs_{0};
    std::atomic<uint32_t> deinterlacePrefs_{0};
    // May be shorter than streams_, so the getter checks the length.
    std::vector<NormalizedRect> outputRects_;  // under m_
    std::vector<Guid> deinterlaceModes_;       // under m_
};

// The enhanced renderer: the mixing renderer with its display control, whose source is
// given in parts of the picture.
class EnhancedRenderer final : public MixingRenderer, public EvrDisplayControl {
public:
    EnhancedRenderer() : MixingRenderer(CLSID_EnhancedVideoRenderer, "Enhanced Video Renderer") {}
    using MixingRenderer::getVideoPosition;
    using MixingRenderer::setVideoPosition;

    HResult setVideoPosition(const NormalizedRect* src, const RectL* dst) override {
        // Edges must lie within 0..1 and enclose an area. The negated form refuses a NaN as well.
        if (src && !(src->left >= 0 && src->top >= 0 && src->right <= 1 && src->bottom <= 1 && src->left < src->right &&
                     src->top < src->bottom))
            return E_INVALIDARG;
        if (dst && (dst->right < dst->left || dst->bottom < dst->top)) return E_INVALIDARG;
        if (src) {
            std::lock_guard lock(m_);
            normSrc_ = *src;
        }
        // The source is passed on as null because the base would clear the normalised one that was
        // just stored. The base still checks the mode, moves the window and asks for the repaint.
        return MixingRenderer::setVideoPosition(nullptr, dst);
    }
    HResult getVideoPosition(NormalizedRect* src, RectL* dst) override {
        if (!src && !dst) return E_POINTER;
        std::lock_guard lock(m_);
        if (src) {
            // A source given in parts comes back exactly as it was set. One given in pixels is
            // divided by the frame size: 160 to 480 of 640 is 0.25 to 0.75.
            if (normSrc_)
                *src = *normSrc_;
            else if (src_.right > src_.left && width_ > 0 && height_ > 0)
                *src = NormalizedRect{float(src_.left) / float(width_), float(src_.top) / float(height_),
                                      float(src_.right) / float(width_), float(src_.bottom) / float(height_)};
            else
                *src = NormalizedRect{};
        }
        if (dst) *dst = dst_;
        return S_OK;
    }
};

class ClassicRenderer final : public RendererCore {
public:
    ClassicRenderer() : RendererCore(CLSID_VideoRenderer, "Video Renderer", VMRMode_Windowed) {}
};

// Passes the picture on with a bitmap mixed in, black keyed unless told otherwise, and its
// overlay surface over that.
class OverlayMixerFilter final : public Filter, public BitmapMixer, public OverlaySurface, public MixerPinConfigPins {
public:
    Ref<MixerPinConfig> mixerPinConfig(const Pin* pin) override {
        // Only the picture's input has settings; the output pin and null get no face.
        if (!pin || pin->direction() != PinDirection::Input || pin->name() != "Input0") return nullptr;
        // Made on first demand and then kept, so repeated calls return the same object.
        if (!inputConfig_) inputConfig_ = makeObject<InputConfig>(this);
        return inputConfig_;
    }
    OverlayMixerFilter() : Filter(CLSID_OverlayMixer, "Overlay Mixer") {
        if (!addElements("videoconvert name=first ! video/x-raw,format=BGRx ! identity name=last")) return;
        addInputPin("Input0", {MediaType(MEDIATYPE_Video, GUID_NULL)}, staticPad(byName("first"), "sink"));
        addOutputPin("Output", {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)}, staticPad(byName("last"), "src"));
        // The probe sits after the format filter, so the buffers it sees have the four-byte pixels
        // the blending needs.
        GstPad* pad = staticPad(byName("last"), "sink");
        if (pad) gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &OverlayMixerFilter::mixProbe, this, nullptr);
    }
    ~OverlayMixerFilter() override {
        // Stops the stream first, as the probe was given a bare pointer to this filter.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    }
    HResult setMixerBitmap(const MixerBitmap& b) override {
        if (HResult hr = checkBitmap(b); failed(hr)) return hr;
        std::lock_guard lock(m_);
        // Shows from the next buffer on; nothing is repainted here because the picture is not
        // kept.
        bitmap_ = b;
        return S_OK;
    }

    // ---- overlay surface
    HResult getSurfaceSize(int32_t* width, int32_t* height) override {
        if (!width || !height) return E_POINTER;
        std::lock_guard lock(m_);
        // The surface has a size once the first buffer has passed the probe, so drawing before
        // that is refused.
        if (surfaceW_ <= 0) return VFW_E_NOT_CONNECTED;
        *width = surfaceW_;
        *height = surfaceH_;
        return S_OK;
    }
    HResult setSourceColourKey(uint32_t low, uint32_t high) override {
        std::lock_guard lock(m_);
        // Both ends belong to the keyed range, so low equal to high keys a single colour.
        keyLow_ = low & 0xFFFFFF;
        keyHigh_ = high & 0xFFFFFF;
        return S_OK;
    }
    HResult getSourceColourKey(uint32_t* low, uint32_t* high) override {
        if (!low || !high) return E_POINTER;
        std::lock_guard lock(m_);
        *low = keyLow_;
        *high = keyHigh_;
        return S_OK;
    }
    HResult blit(int32_t x, int32_t y, const MixerBitmap& b) override {
        // Nothing to draw counts as success, even before the surface exists.
        if (b.pixels.empty()) return S_OK;
        if (HResult hr = checkBitmap(b); failed(hr)) return hr;
        std::lock_guard lock(m_);
        if (surfaceW_ <= 0) return VFW_E_NOT_CONNECTED;
        const int x0 = std::max(0, x), y0 = std::max(0, y);
        // Summed in 64 bits so that a large position cannot overflow. A bitmap 100 wide at x = -10
        // covers columns 0 to 89 and is read from its column 10.
        const int x1 = int(std::min<int64_t>(surfaceW_, int64_t(x) + b.width));
        const int y1 = int(std::min<int64_t>(surfaceH_, int64_t(y) + b.height));
        if (x0 >= x1 || y0 >= y1) return S_OK;
        // The bitmap's alpha as a byte: 0.5 is 127.5 and becomes 128.
        const auto alpha = uint8_t(std::lround(b.alpha * 255.0f));
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) {
                const uint8_t* sp = b.pixels.data() + (size_t(py - y) * size_t(b.width) + size_t(px - x)) * 4;
                const uint32_t rgb = uint32_t(sp[2]) << 16 | uint32_t(sp[1]) << 8 | sp[0];
                // Keyed pixels are skipped, so whatever the surface held there stays.
                if (b.useColourKey && rgb == (b.colourKey & 0xFFFFFF)) continue;
                uint8_t* dp = surface_.data() + (size_t(py) * size_t(surfaceW_) + size_t(px)) * 4;
                dp[0] = sp[0], dp[1] = sp[1], dp[2] = sp[2];
                // The pixel replaces the old one and is not mixed with it; the mixing happens
                // later, against the video. Opacity 255 with alpha 128 stores 128.
                dp[3] = uint8_t((unsigned(sp[3]) * alpha + 127) / 255);
            }
        // Grows to enclose the new area as well, so it may take in gaps where nothing was drawn;
        // mixSurface skips those by their opacity.
        drawn_ = drawn_.isEmpty() ? Rect{x0, y0, x1, y1}
                                  : Rect{std::min(drawn_.left, x0), std::min(drawn_.top, y0), std::max(drawn_.right, x1),
                                         std::max(drawn_.bottom, y1)};
        return S_OK;
    }
    HResult fillRect(const RectL* r) override {
        std::lock_guard lock(m_);
        if (surfaceW_ <= 0) return VFW_E_NOT_CONNECTED;
        if (r && (r->right < r->left || r->bottom < r->top)) return E_INVALIDARG;
        // Clamped to the surface, so a rectangle wholly outside it fills nothing and still
        // succeeds.
        const int x0 = r ? std::clamp(r->left, 0, surfaceW_) : 0, x1 = r ? std::clamp(r->right, 0, surfaceW_) : surfaceW_;
        const int y0 = r ? std::clamp(r->top, 0, surfaceH_) : 0, y1 = r ? std::clamp(r->bottom, 0, surfaceH_) : surfaceH_;
        // Filled with the key: transparent whatever the key's range.
        for (int py = y0; py < y1; ++py)
            std::memset(surface_.data() + (size_t(py) * size_t(surfaceW_) + size_t(x0)) * 4, 0, size_t(x1 - x0) * 4);
        // Just a full clear can prove the surface empty. After a partial one the drawn area stays
        // as it was, which costs time but changes no pixel.
        if (!r) drawn_ = Rect{};
        return S_OK;
    }

private:
    // With m_ held: the surface follows the picture's size; a new size starts it empty.
    void fitSurface(int w, int h) {
        // The usual case, with the size unchanged, keeps what has been drawn.
        if (w == surfaceW_ && h == surfaceH_) return;
        surfaceW_ = w;
        surfaceH_ = h;
        surface_.assign(size_t(w) * size_t(h) * 4, 0);
        drawn_ = Rect{};
    }
    // With m_ held: the surface's drawn pixels over a frame.
    void mixSurface(uint8_t* frame, size_t stride) {
        // Rows outside the drawn area are passed over, so a small caption costs little on a large
        // picture.
        for (int y = drawn_.top; y < drawn_.bottom; ++y) {
            const uint8_t* srow = surface_.data() + size_t(y) * size_t(surfaceW_) * 4;
            uint8_t* drow = frame + size_t(y) * stride;
            for (int x = drawn_.left; x < drawn_.right; ++x) {
                const uint8_t* sp = srow + size_t(x) * 4;
                const unsigned a = sp[3];
                if (!a) continue;
                const uint32_t rgb = uint32_t(sp[2]) << 16 | uint32_t(sp[1]) << 8 | sp[0];
                // The colour is compared as one 24-bit number with red on top, not channel by
                // channel. With the starting range of 0 to 0, black is what lets the video
                // through.
                if (rgb >= keyLow_ && rgb <= keyHigh_) continue;
                uint8_t* dp = drow + size_t(x) * 4;
                for (int c = 0; c < 3; ++c) dp[c] = uint8_t((sp[c] * a + dp[c] * (255 - a) + 127) / 255);
            }
        }
    }
    static GstPadProbeReturn mixProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<OverlayMixerFilter*>(data);
        // Held for the whole probe, so blit, fillRect and the setters wait until this buffer is
        // done.
        std::lock_guard lock(self->m_);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // Without known caps there is no size to go by, so the buffer passes unchanged.
        if (!caps) return GST_PAD_PROBE_OK;
        int w = 0, h = 0;
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        gst_caps_unref(caps);
        if (w <= 0 || h <= 0) return GST_PAD_PROBE_OK;
        // Done even when there is nothing to mix, because getSurfaceSize and blit depend on the
        // size found here.
        self->fitSurface(w, h);
        // Leaves the buffer untouched, and so uncopied, while there is neither a bitmap nor
        // anything drawn.
        if (self->bitmap_.pixels.empty() && self->drawn_.isEmpty()) return GST_PAD_PROBE_OK;
        // Takes over the old reference and may return a copy if others share the buffer. The
        // result has to go back into the probe info, or the stream would go on with a buffer no
        // longer owned.
        GstBuffer* buf = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        GstMapInfo map;
        if (gst_buffer_map(buf, &map, GST_MAP_READWRITE)) {
            // Rows may be padded, so the distance between them comes from the mapped size;
            // anything shorter than the width needs is left alone.
            size_t stride = map.size / size_t(h);
            if (stride >= size_t(w) * 4) {
                // The bitmap goes on before the surface, so the surface covers it where the two
                // overlap.
                blendMixerBitmap(map.data, w, h, stride, self->bitmap_);
                self->mixSurface(map.data, stride);
            }
            gst_buffer_unmap(buf, &map);
        }
        return GST_PAD_PROBE_OK;
    }
    // The input pin's settings; the key is the surface's.
    class InputConfig final : public MixerPinConfig {
    public:
        explicit InputConfig(OverlayMixerFilter* mixer) : mixer_(mixer) {}
        // Stretched is the one mode there is; asking for it succeeds and asking for another fails.
        HResult setAspectRatioMode(int32_t mode) override { return mode == kMixerPinStretched ? S_OK : E_NOTIMPL; }
        HResult getAspectRatioMode(int32_t* mode) override {
            if (!mode) return E_POINTER;
            *mode = kMixerPinStretched;
            return S_OK;
        }
        HResult setColourKey(uint32_t low, uint32_t high) override { return mixer_->setSourceColourKey(low, high); }
        HResult getColourKey(uint32_t* low, uint32_t* high) override { return mixer_->getSourceColourKey(low, high); }

    private:
        // A bare pointer, since a counted reference back would keep the two alive for ever.
        OverlayMixerFilter* mixer_;  // owns this face
    };
    Ref<MixerPinConfig> inputConfig_;
    std::mutex m_;
    MixerBitmap bitmap_;
    std::vector<uint8_t> surface_;  // B, G, R, opacity; opacity 0: nothing drawn
    int surfaceW_ = 0, surfaceH_ = 0;
    // Edges in surface pixels, right and bottom exclusive; empty after a full clear or a change of
    // size.
    Rect drawn_;                     // where anything may have been drawn
    uint32_t keyLow_ = 0, keyHigh_ = 0;
};

} // namespace

void appendRendererFilters(std::vector<FilterRegistration>& out) {
    // Without the elements the renderers are built from, none is registered, the overlay mixer
    // included. The deinterlace element is optional and checked where it is used.
    if (!hasElement("videoconvert") || !hasElement("videobalance") || !hasElement("appsink")) return;
    const MediaType rawVideo(MEDIATYPE_Video, GUID_NULL);
    // The renderers share their category and input type and have no output types. The overlay
    // mixer has one, so it is filled in by hand below.
    auto add = [&](const Guid& clsid, const char* name, uint32_t merit, std::function<Ref<Filter>()> make) {
        FilterRegistration r;
        r.clsid = clsid;
        r.friendlyName = name;
        r.merit = merit;
        r.category = CLSID_LegacyAmFilterCategory;
        r.inputTypes = {rawVideo};
        r.create = std::move(make);
        out.push_back(std::move(r));
    };
    // Its merit lets automatic graph building choose it. The other entries are marked not to be
    // used that way and have to be asked for by class id.
    add(CLSID_VideoRenderer, "Video Renderer", MERIT_PREFERRED, [] { return Ref<Filter>(makeObject<ClassicRenderer>()); });
    // The default renderer is a mixing renderer 7 listed under the classic name, as the
    // system lists it; callers that want the classic one pass over it by its faces.
    add(CLSID_VideoRendererDefault, "Video Renderer", MERIT_DO_NOT_USE,
        [] { return Ref<Filter>(makeObject<MixingRenderer>(CLSID_VideoRendererDefault, "Video Renderer")); });
    add(CLSID_VideoMixingRenderer, "Video Mixing Renderer 7", MERIT_DO_NOT_USE,
        [] { return Ref<Filter>(makeObject<MixingRenderer>(CLSID_VideoMixingRenderer, "Video Mixing Renderer 7")); });
    add(CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", MERIT_DO_NOT_USE,
        [] { return Ref<Filter>(makeObject<MixingRenderer>(CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9")); });
    add(CLSID_EnhancedVideoRenderer, "Enhanced Video Renderer", MERIT_DO_NOT_USE,
        [] { return Ref<Filter>(makeObject<EnhancedRenderer>()); });
    FilterRegistration om;
    om.clsid = CLSID_OverlayMixer;
    om.friendlyName = "Overlay Mixer";
    om.merit = MERIT_DO_NOT_USE;
    om.category = CLSID_LegacyAmFilterCategory;
    om.inputTypes = {rawVideo};
    om.outputTypes = {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)};
    om.create = [] { return Ref<Filter>(makeObject<OverlayMixerFilter>()); };
    out.push_back(std::move(om));
}

bool refuseMixingPrefs(const Ref<Filter>& renderer, uint32_t bits) {
    // The cast also fits the enhanced renderer, which derives from the mixing one. The classic
    // renderer, the overlay mixer and a null reference give false.
    auto* r = dynamic_cast<MixingRenderer*>(renderer.get());
    if (!r) return false;
    // Replaces the bits refused so far, so passing zero ends the refusal.
    r->refuseMixingPrefs(bits);
    return true;
}

} // namespace plat
