/*
 * Runs the video renderers, the overlay mixer and the caption decoder on a virtual analog card and
 * checks the pixels that come out. Frames of channel 5, a plain background with a digit, go
 * through a filter graph to the renderer; a test then reads the frame back from it, or draws the
 * host window to an image, and compares colours at chosen points. The rendering mode and the
 * stream count are set before the graph is connected, as the renderers refuse them later. The
 * graph runs on during the checks, so tests wait for frame counts. The Cea608 test needs no graph
 * and feeds byte pairs straight to a decoder.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "media_fixture.h"
#include "plat/base/paths.h"
#include "plat/base/time.h"
#include "plat/gfx/image.h"
#include "plat/media/analog.h"
#include "plat/media/captions.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

// Pure blue, far from the channel's background of about (23, 21, 96), so a pixel of bare window
// cannot pass for picture.
constexpr Color kHostColour = rgb(0, 0, 255);

// A top-level window standing in for the program that shows the video.
class Host : public Window {
public:
    Host() {
        CreateParams p;
        p.className = "MediaTestHost";
        p.style = WS_OVERLAPPED | WS_VISIBLE;
        p.rect = Rect::fromSize(0, 0, 400, 300);
        p.background = kHostColour;
        create(p);
        // Returning 0 ends the handling of a key message here; the message and its key code are
        // kept for the test to compare.
        onMessageRange(WM_KEYFIRST, WM_KEYLAST, [this](MessageId m, WParam w, LParam) {
            keys.push_back({m, w});
            return LResult{0};
        });
    }
    std::vector<std::pair<MessageId, WParam>> keys;
};

// Colour of a 32-bit frame pixel (B, G, R, X) as 0x00BBGGRR.
Color frameColour(const std::vector<uint8_t>& px, int width, int x, int y) {
    // Rows are taken as packed without padding, top row first. At width 320 the pixel (10, 10)
    // starts at byte (10 * 320 + 10) * 4 = 12840.
    const uint8_t* p = px.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return rgb(p[2], p[1], p[0]);
}

// Compares the three colour bytes one by one and ignores the top byte. With the default tolerance
// 23 matches 25 but not 26.
bool near(Color a, Color b, int tolerance = 2) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

// Holds the graph and its card as members, so that they outlive the body of a test and can be
// taken down even when an ASSERT ends it early.
class Renderers : public MediaFixture {
protected:
    void SetUp() override { setInstallFolder(NDX_RESOURCES_DIR); }
    void TearDown() override {
        // A test that never built a graph leaves this null. Streaming is stopped first, so no
        // filter is taken out of a running graph.
        if (graph_) {
            graph_->stop();
            for (auto& f : graph_->filters()) graph_->removeFilter(f);
        }
    }

    // Card (channel 5) -> [between] -> renderer, running until the renderer has frames.
    void play(const Ref<Filter>& renderer, const Ref<Filter>& between = nullptr) {
        // The ASSERT macros need a function that returns void, and a failure leaves this function
        // alone: the calling test carries on with its own checks.
        graph_ = FilterGraph::create();
        card_ = createVirtualAnalogCard({5});
        ASSERT_EQ(graph_->addFilter(card_, "Capture"), S_OK);
        ASSERT_EQ(graph_->addFilter(renderer, "Video Out"), S_OK);
        // The pin to be joined to the renderer: the card's own, or the Output pin of the filter in
        // between once that is connected.
        Pin* out = card_->findPin("Capture").get();
        if (between) {
            ASSERT_EQ(graph_->addFilter(between, ""), S_OK);
            // The input is found by position, so a filter used here must list its input pin first.
            ASSERT_EQ(graph_->connect(out, between->pins().front().get()), S_OK);
            out = between->findPin("Output").get();
        }
        ASSERT_EQ(graph_->connect(out, renderer->findPin("Input").get()), S_OK);
        // Any success code will do here, not S_OK alone.
        ASSERT_FALSE(failed(graph_->run()));
        waitFrames(renderer, 5);
    }
    // The count is a total since the renderer began, not a number of further frames; a caller that
    // wants fresh frames adds to the present count.
    void waitFrames(const Ref<Filter>& renderer, uint64_t n) {
        auto stats = queryInterface<RenderStats>(renderer);
        const int64_t limit = monotonicMilliseconds() + 20000;
        // A renderer without statistics ends the wait at once. The result of the wait is not used:
        // the check after it tells success from a timeout.
        runUntil([&] { return !stats || stats->samplesRendered() >= n || monotonicMilliseconds() > limit; },
                 LoopOptions{nullptr, 20000, 20});
        ASSERT_TRUE(stats && stats->samplesRendered() >= n);
    }
    // The frame's own colour around the digit.
    Color background(const Ref<Filter>& renderer) {
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        EXPECT_EQ(queryInterface<BasicVideo>(renderer)->getCurrentImage(&w, nullptr), S_OK);
        EXPECT_EQ(queryInterface<VideoRendererFilter>(renderer)->getShownImage(&px, &w, &h), S_OK);
        // The point (10, 10) lies in the corner, clear of the digit. Without a frame the result is
        // 0, which is also the value of black.
        return px.empty() ? 0 : frameColour(px, w, 10, 10);
    }
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // caller still gets whatever reference createFilter left.
    static Ref<Filter> make(const Guid& clsid) {
        Ref<Filter> f;
        EXPECT_EQ(createFilter(clsid, &f), S_OK);
        return f;
    }

    Ref<FilterGraph> graph_;
    Ref<Filter> card_;
};

TEST_F(Renderers, FamilyIsListedWithTheFacesCallersTellThemApartBy) {
    std::vector<DeviceMoniker> named;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
    // "Video Mixing Renderer 7" is not counted.
    for (const DeviceMoniker& m : enumerateCategory(CLSID_LegacyAmFilterCategory))
        if (m.friendlyName.rfind("Video Renderer", 0) == 0) named.push_back(m);
    // Must stop the test on failure, because the next lines index both entries. Their order counts
    // too: the classic renderer is expected first.
    ASSERT_EQ(named.size(), 2u);
    Ref<Filter> classic, vmr;
    ASSERT_EQ(named[0].bindToObject(&classic), S_OK);
    ASSERT_EQ(named[1].bindToObject(&vmr), S_OK);
    EXPECT_FALSE(queryInterface<VmrFilterConfig>(classic));
    EXPECT_TRUE(queryInterface<VideoWindow>(classic));
    EXPECT_TRUE(queryInterface<VmrFilterConfig>(vmr));
    for (const char* n : {"Video Mixing Renderer 7", "Video Mixing Renderer 9", "Enhanced Video Renderer", "Overlay Mixer"}) {
        Ref<Filter> f;
        EXPECT_EQ(createFilterByName(n, &f), S_OK) << n;
    }
    for (const Guid* c : {&CLSID_VideoMixingRenderer, &CLSID_VideoMixingRenderer9, &CLSID_EnhancedVideoRenderer}) {
        Ref<Filter> f = make(*c);
        ASSERT_TRUE(f);
        EXPECT_TRUE(queryInterface<WindowlessControl>(f));
        EXPECT_TRUE(queryInterface<RenderlessControl>(f));
        EXPECT_TRUE(queryInterface<BitmapMixer>(f));
    }
}

// Windowed: the renderer's window becomes a child of the owner at the position given and
// shows the picture in its destination rectangle; input goes to the drain.
TEST_F(Renderers, WindowedPictureInTheOwnersWindow) {
    Host host;
    Host drain;
    ASSERT_TRUE(host.exists());
    Ref<Filter> vmr = make(CLSID_VideoMixingRenderer9);
    auto vw = queryInterface<VideoWindow>(vmr);
    ASSERT_TRUE(vw);
    play(vmr);
    ASSERT_NE(vw->videoWindowHandle(), kNoWindow);
    ASSERT_EQ(vw->putOwner(host.handle()), S_OK);
    // Covers x 40 to 200 and y 30 to 150 of the host. The points sampled below lie 5 pixels inside
    // two opposite corners and 5 pixels beyond the last one.
    ASSERT_EQ(vw->setWindowPosition(40, 30, 160, 120), S_OK);
    int32_t owner = 0, l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(vw->getOwner(&owner), S_OK);
    EXPECT_EQ(owner, host.handle());
    ASSERT_EQ(vw->getWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(Rect::fromSize(l, t, w, h), Rect::fromSize(40, 30, 160, 120));
    // Starts as false so that the check passes only if the call writes true; nothing in this test
    // has asked for the window to be shown.
    bool visible = false;
    ASSERT_EQ(vw->getVisible(&visible), S_OK);
    EXPECT_TRUE(visible) << "shown by itself when the graph ran";

    const Color bg = background(vmr);
    Image img = host.renderToImage();
    EXPECT_EQ(img.colorAt(5, 5), kHostColour);
    EXPECT_TRUE(near(img.colorAt(45, 35), bg)) << std::hex << img.colorAt(45, 35) << " " << bg;
    EXPECT_TRUE(near(img.colorAt(195, 145), bg));
    EXPECT_EQ(img.colorAt(205, 155), kHostColour);

    // The destination rectangle inside the window: the rest shows the border colour.
    ASSERT_EQ(vw->putBorderColor(rgb(0, 255, 0)), S_OK);
    // Given in the renderer window's own coordinates, so the picture now fills x 40 to 120 and y
    // 30 to 90 of the host. The point (150, 120) is outside that but still inside the window,
    // where the border colour shows.
    ASSERT_EQ(queryInterface<BasicVideo>(vmr)->setDestinationPosition(0, 0, 80, 60), S_OK);
    img = host.renderToImage();
    EXPECT_TRUE(near(img.colorAt(45, 35), bg));
    EXPECT_EQ(img.colorAt(150, 120), rgb(0, 255, 0));

    ASSERT_EQ(vw->putMessageDrain(drain.handle()), S_OK);
    sendMessage(vw->videoWindowHandle(), WM_KEYDOWN, 0x41, 0);
    // Leaves time for the key to reach the drain through the message loop. Exactly one entry
    // afterwards also shows that it was not passed on twice.
    runUntil([&] { return !drain.keys.empty(); }, LoopOptions{nullptr, 5000, 10});
    ASSERT_EQ(drain.keys.size(), 1u);
    EXPECT_EQ(drain.keys[0], (std::pair<MessageId, WParam>{WM_KEYDOWN, 0x41}));

    ASSERT_EQ(vw->putVisible(false), S_OK);
    img = host.renderToImage();
    // With the renderer's window hidden, the host's own background is back where the picture was.
    EXPECT_EQ(img.colorAt(45, 35), kHostColour);
    EXPECT_EQ(vw->putOwner(-5), E_INVALIDARG);
}

// Windowless: the picture appears in the caller's window at the destination rectangle,
// letterboxed on request, with the enhanced renderer's mixer bitmap over it.
TEST_F(Renderers, WindowlessPictureWithMixerBitmap) {
    Host host;
    Ref<Filter> evr = make(CLSID_EnhancedVideoRenderer);
    auto config = queryInterface<VmrFilterConfig>(evr);
    auto wl = queryInterface<WindowlessControl>(evr);
    ASSERT_TRUE(config && wl);
    EXPECT_EQ(wl->setVideoClippingWindow(host.handle()), VFW_E_WRONG_STATE) << "windowed until told otherwise";
    ASSERT_EQ(config->setRenderingMode(VMRMode_Windowless), S_OK);
    ASSERT_EQ(wl->setVideoClippingWindow(host.handle()), S_OK);
    // Left, top, right, bottom, not a size: the picture is 160 x 120 at (200, 150).
    RectL dst{200, 150, 360, 270};
    ASSERT_EQ(wl->setVideoPosition(nullptr, &dst), S_OK);
    RectL bad{10, 10, 5, 20};
    EXPECT_EQ(wl->setVideoPosition(&bad, nullptr), E_INVALIDARG);
    // Left half of the picture: a black (keyed) pixel and a white one, half opaque.
    MixerBitmap bm;
    bm.pixels = {0, 0, 0, 255, 255, 255, 255, 255};
    bm.width = 2;
    bm.height = 1;
    // A fraction of the picture's width: 0.5 of 160 is 80 pixels. The black pixel is stretched
    // over x 200 to 240 and the white one over 240 to 280, so the samples at 205, 255 and 355 hit
    // the key, the blend and the bare picture.
    bm.right = 0.5f;
    bm.alpha = 0.5f;
    ASSERT_EQ(queryInterface<BitmapMixer>(evr)->setMixerBitmap(bm), S_OK);
    play(evr);
    EXPECT_EQ(config->setRenderingMode(VMRMode_Windowed), VFW_E_WRONG_STATE);

    const Color bg = background(evr);
    Image img = host.renderToImage();
    EXPECT_EQ(img.colorAt(100, 100), kHostColour);
    // Expected result of white at half opacity, rounded up: a channel of 23 gives (23 + 256) / 2 =
    // 139 and one of 96 gives 176.
    auto half = [](Color c) {
        auto mix = [](int v) { return (v + 255 + 1) / 2; };
        return rgb(mix(c & 0xFF), mix((c >> 8) & 0xFF), mix((c >> 16) & 0xFF));
    };
    EXPECT_TRUE(near(img.colorAt(205, 155), bg)) << "black is transparent";
    EXPECT_TRUE(near(img.colorAt(255, 155), half(bg))) << std::hex << img.colorAt(255, 155);
    EXPECT_TRUE(near(img.colorAt(355, 265), bg));

    int32_t w = 0, h = 0;
    ASSERT_EQ(wl->getNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    std::vector<uint8_t> dib;
    ASSERT_EQ(wl->getCurrentImage(&dib), S_OK);
    // A 40-byte bitmap header followed by 32-bit rows: 40 + 307200 bytes.
    ASSERT_EQ(dib.size(), 40u + 320 * 240 * 4);
    // Bottom-up rows: the last row holds the picture's top (the frame alone, no bitmap).
    const uint8_t* top = dib.data() + 40 + size_t(239) * 320 * 4;
    EXPECT_EQ(rgb(top[2], top[1], top[0]), bg);

    // Letterboxed into a tall rectangle: bands of the border colour above and below.
    ASSERT_EQ(wl->setBorderColor(rgb(255, 0, 0)), S_OK);
    ASSERT_EQ(wl->setAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
    // A 320 x 240 picture fitted to a width of 160 is 120 high, which leaves bands of 60 rows
    // above and below. Row 10 is in the upper band; (150, 120) is in the picture, right of the
    // half that the bitmap covers.
    RectL tall{0, 0, 160, 240};
    ASSERT_EQ(wl->setVideoPosition(nullptr, &tall), S_OK);
    ASSERT_EQ(wl->repaintVideo(), S_OK);
    img = host.renderToImage();
    EXPECT_EQ(img.colorAt(80, 10), rgb(255, 0, 0));
    EXPECT_TRUE(near(img.colorAt(150, 120), bg));
}

// Renderless: every frame goes to the caller's presenter with its times.
TEST_F(Renderers, RenderlessFramesReachThePresenter) {
    struct Presenter : VideoPresenter {
        HResult presentFrame(const PresentedFrame& f) override {
            std::lock_guard g(m);
            // The pixels are copied during the call, and for the first frame alone; the stored
            // pointer is cleared below so that nobody reads through it later.
            if (frames.empty()) first.assign(f.pixels, f.pixels + size_t(f.stride) * size_t(f.height));
            frames.push_back(f);
            frames.back().pixels = nullptr;
            return S_OK;
        }
        HResult startPresenting() override { ++starts; return S_OK; }
        // Guards the frames and the first picture, which are filled while the graph streams and
        // read by the test.
        std::mutex m;
        std::vector<PresentedFrame> frames;
        std::vector<uint8_t> first;
        int starts = 0;
    };
    auto presenter = makeObject<Presenter>();
    Ref<Filter> vmr = make(CLSID_VideoMixingRenderer9);
    auto rc = queryInterface<RenderlessControl>(vmr);
    EXPECT_EQ(rc->setPresenter(presenter), E_FAIL) << "only a renderless renderer takes a presenter";
    ASSERT_EQ(queryInterface<VmrFilterConfig>(vmr)->setRenderingMode(VMRMode_Renderless), S_OK);
    ASSERT_EQ(rc->setPresenter(presenter), S_OK);
    play(vmr);
    EXPECT_EQ(queryInterface<VideoWindow>(vmr)->videoWindowHandle(), kNoWindow);
    const Color bg = background(vmr);
    // The graph is still running, so the lock keeps the list from growing during the loop. It is
    // released when the test body ends, before TearDown stops the graph, so a waiting presentFrame
    // can finish.
    std::lock_guard g(presenter->m);
    EXPECT_EQ(presenter->starts, 1);
    ASSERT_GE(presenter->frames.size(), 5u);
    const PresentedFrame& f = presenter->frames.front();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_EQ(f.stride, 320 * 4);
    EXPECT_EQ(frameColour(presenter->first, 320, 10, 10), bg);
    for (size_t i = 1; i < presenter->frames.size(); ++i) {
        // Frames with a negative start are left out of both checks.
        if (presenter->frames[i].start < 0) continue;
        EXPECT_GT(presenter->frames[i].start, presenter->frames[i - 1].start);
        // Times are in units of 100 ns: 400000 is 40 ms, one frame at 25 a second.
        EXPECT_EQ(presenter->frames[i].stop - presenter->frames[i].start, 400000);
    }
}

// The overlay mixer puts its bitmap into the stream: black stays transparent, the rest
// is blended at the given opacity, and the renderer behind it gets the mixed picture.
TEST_F(Renderers, OverlayMixerBlendsItsBitmapIntoTheStream) {
    Ref<Filter> mixer = make(CLSID_OverlayMixer);
    Ref<Filter> renderer = make(CLSID_VideoRenderer);
    MixerBitmap bm;
    bm.pixels = {0, 0, 0, 255, 255, 255, 255, 255};
    bm.width = 2;
    bm.height = 1;
    bm.alpha = 0.5f;
    auto bmx = queryInterface<BitmapMixer>(mixer);
    ASSERT_TRUE(bmx);
    MixerBitmap wrong = bm;
    // Three pixels would need 12 bytes and the copy holds 8, so the size does not fit the data.
    // The good bitmap is left as it was.
    wrong.width = 3;
    EXPECT_EQ(bmx->setMixerBitmap(wrong), E_INVALIDARG);
    ASSERT_EQ(bmx->setMixerBitmap(bm), S_OK);
    play(renderer, mixer);
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    // Background colour of the channel, from the card's own formula.
    ASSERT_EQ(queryInterface<VideoRendererFilter>(renderer)->getShownImage(&px, &w, &h), S_OK);
    ASSERT_EQ(w, 320);
    // The product wraps at 32 bits to 0x17156075; shifted and masked it is 0x171560, so red is 23,
    // green 21 and blue 96. The mask keeps each channel below 128.
    uint32_t hue = 5u * 2654435761u;
    Color raw = (hue >> 8) & 0x7F7F7F;  // 0x00RRGGBB as the card fills it
    Color bg = rgb((raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF);
    EXPECT_EQ(frameColour(px, w, 10, 10), bg);
    // Column 300 is in the white half of the stretched bitmap. The expected channels are 139, 138
    // and 175, with 1 allowed for rounding either way.
    Color right = frameColour(px, w, 300, 10);
    for (int s = 0; s < 24; s += 8)
        EXPECT_NEAR(int((right >> s) & 0xFF), (int((bg >> s) & 0xFF) + 255) / 2, 1);
}

// The overlay mixer's surface keeps what is drawn on it: two bitmaps at two places both
// show, keyed pixels and pixels within the surface's key do not, filling a rectangle
// clears only that place and filling all clears everything.
TEST_F(Renderers, OverlaySurfaceKeepsBitmapsSideBySideUntilFilled) {
    Ref<Filter> mixer = make(CLSID_OverlayMixer);
    Ref<Filter> renderer = make(CLSID_VideoRenderer);
    auto surface = queryInterface<OverlaySurface>(mixer);
    ASSERT_TRUE(surface);
    int32_t sw = 0, sh = 0;
    EXPECT_EQ(surface->getSurfaceSize(&sw, &sh), VFW_E_NOT_CONNECTED) << "no picture yet";
    play(renderer, mixer);
    ASSERT_EQ(surface->getSurfaceSize(&sw, &sh), S_OK);
    EXPECT_EQ(sw, 320);
    EXPECT_EQ(sh, 240);
    const Color bg = background(renderer);

    // 4 x 2: white, black (keyed), red, dark grey (inside the surface key set below).
    MixerBitmap bm;
    bm.width = 4;
    bm.height = 2;
    // The low byte of each value goes first, as blue, so 0xFF0000 is stored as 0, 0, 255 and shows
    // as red. Both rows are the same.
    for (int y = 0; y < 2; ++y)
        for (uint32_t c : {0xFFFFFFu, 0x000000u, 0xFF0000u, 0x101010u})
            bm.pixels.insert(bm.pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255});
    bm.useColourKey = true;
    bm.colourKey = 0;
    // The dark grey has 16 in each channel, between the bounds 8 and 32, so the picture shows in
    // its place although the bitmap's own key does not match it.
    ASSERT_EQ(surface->setSourceColourKey(0x080808, 0x202020), S_OK);
    uint32_t lo = 0, hi = 0;
    ASSERT_EQ(surface->getSourceColourKey(&lo, &hi), S_OK);
    EXPECT_EQ(std::pair(lo, hi), std::pair(0x080808u, 0x202020u));
    ASSERT_EQ(surface->blit(40, 40, bm), S_OK);
    ASSERT_EQ(surface->blit(200, 100, bm), S_OK);
    // Of the 4 x 2 bitmap only columns 318 and 319 of row 239 fit in 320 x 240: a white pixel and
    // a keyed one. The white one is looked for below.
    EXPECT_EQ(surface->blit(318, 239, bm), S_OK) << "clipped at the edge";
    MixerBitmap bad = bm;
    bad.alpha = 2;
    EXPECT_EQ(surface->blit(0, 0, bad), E_INVALIDARG);

    auto shown = [&](int x, int y) {
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        queryInterface<VideoRendererFilter>(renderer)->getShownImage(&px, &w, &h);
        // No colour made by rgb has its top byte set, so a missing frame fails each comparison
        // instead of passing as black or white.
        return px.empty() ? Color(0xFFFFFFFF) : frameColour(px, w, x, y);
    };
    // Frames already on their way may have been mixed before the last change to the surface, so
    // three more are awaited before looking.
    auto settle = [&] {
        auto stats = queryInterface<RenderStats>(renderer);
        waitFrames(renderer, stats->samplesRendered() + 3);
    };
    settle();
    for (int x : {40, 200}) {
        const int y = x == 40 ? 40 : 100;
        EXPECT_EQ(shown(x, y), rgb(255, 255, 255)) << x;
        EXPECT_EQ(shown(x + 1, y + 1), bg) << "the bitmap's key";
        EXPECT_EQ(shown(x + 2, y), rgb(255, 0, 0)) << x;
        EXPECT_EQ(shown(x + 3, y + 1), bg) << "within the surface's key";
    }
    EXPECT_EQ(shown(318, 239), rgb(255, 255, 255));

    // Exactly the 4 x 2 pixels of the first bitmap, with right and bottom exclusive.
    const RectL first{40, 40, 44, 42};
    ASSERT_EQ(surface->fillRect(&first), S_OK);
    settle();
    EXPECT_EQ(shown(40, 40), bg);
    EXPECT_EQ(shown(202, 100), rgb(255, 0, 0)) << "the other bitmap stays";
    const RectL inverted{10, 10, 5, 5};
    EXPECT_EQ(surface->fillRect(&inverted), E_INVALIDARG);
    ASSERT_EQ(surface->fillRect(nullptr), S_OK);
    settle();
    EXPECT_EQ(shown(202, 100), bg);
    EXPECT_EQ(shown(318, 239), bg);
}

// Caption byte pairs: pop-on captions appear at the end of the caption, roll-up ones as
// they come; repeated control codes count once and bytes with bad parity are dropped.
TEST(Cea608, PopOnRollUpRepeatsAndParity) {
    Cea608Decoder d;
    auto feed = [&](uint8_t a, uint8_t b) { return d.feed(Cea608Decoder::withParity(a), Cea608Decoder::withParity(b)); };
    // Two characters go in a pair and an odd last one is padded with 0: "HELLO" is sent as HE, LL
    // and O with 0.
    auto text = [&](std::string t) {
        for (size_t i = 0; i < t.size(); i += 2) feed(uint8_t(t[i]), i + 1 < t.size() ? uint8_t(t[i + 1]) : 0);
    };
    // Selects pop-on loading. It is sent twice, as control codes are in broadcasts, and the second
    // must change nothing.
    feed(0x14, 0x20);
    feed(0x14, 0x20);
    feed(0x14, 0x70);  // row 15
    text("HELLO");
    EXPECT_EQ(d.text(), "") << "loaded, not yet shown";
    EXPECT_TRUE(feed(0x14, 0x2F));
    // Had the repeat counted, the two caption memories would have been swapped again and the text
    // hidden.
    EXPECT_FALSE(feed(0x14, 0x2F)) << "the repeat of a control code is the same command";
    EXPECT_EQ(d.text(), "HELLO");
    // Rows are indexed from 0, so row 15 is entry 14.
    EXPECT_EQ(d.shown()[14].substr(0, 5), "HELLO");
    // A byte with a wrong parity bit is dropped with its pair.
    EXPECT_FALSE(d.feed(0x14, 0x2C));
    // Sent raw, 0x14 has two bits set and fails odd parity, while 0x2C has three and passes. One
    // bad byte is enough to lose the pair, so the erase does not happen.
    EXPECT_EQ(d.text(), "HELLO");
    feed(0x14, 0x2C);  // erase displayed memory
    EXPECT_EQ(d.text(), "");

    feed(0x14, 0x25);  // roll-up, two rows
    text("A");
    EXPECT_EQ(d.text(), "A");
    feed(0x14, 0x2D);
    text("B");
    EXPECT_EQ(d.text(), "A\nB");
    // The same code as before, but text came between, so it counts as a new command. With two rows
    // in use the "A" rolls off.
    feed(0x14, 0x2D);
    text("C");
    EXPECT_EQ(d.text(), "B\nC");
    feed(0x14, 0x21);  // backspace
    // The backspace empties the lower row, and an empty row adds no line break to the text.
    EXPECT_EQ(d.text(), "B");
}

// The card's caption data through the caption decoder into the mixing renderer's second
// stream: the caption shows over the picture and goes when the decoder is switched off.
TEST_F(Renderers, CaptionsShowAndHideThroughTheSecondStream) {
    Ref<Filter> vmr = make(CLSID_VideoMixingRenderer9);
    auto config = queryInterface<VmrFilterConfig>(vmr);
    // Must come before the connections: it provides the pin Input1, and a change is refused once
    // the pins are connected.
    ASSERT_EQ(config->setNumberOfStreams(2), S_OK);
    ASSERT_TRUE(vmr->findPin("Input1"));
    Ref<Filter> l21;
    ASSERT_EQ(createFilterByName("Line 21 Decoder", &l21), S_OK);
    auto dec = queryInterface<Line21Decoder>(l21);
    ASSERT_TRUE(dec);
    // Built here because play() makes a single path, but kept in the fixture's members so that
    // TearDown clears it.
    graph_ = FilterGraph::create();
    card_ = createVirtualAnalogCard({5});
    ASSERT_EQ(graph_->addFilter(card_, "Capture"), S_OK);
    ASSERT_EQ(graph_->addFilter(vmr, "Video Out"), S_OK);
    ASSERT_EQ(graph_->addFilter(l21, "CC Decoder"), S_OK);
    ASSERT_EQ(graph_->connect(card_->findPin("Capture").get(), vmr->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph_->connect(card_->findPin("CC").get(), l21->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph_->connect(l21->findPin("Output").get(), vmr->findPin("Input1").get()), S_OK);
    EXPECT_EQ(config->setNumberOfStreams(3), VFW_E_WRONG_STATE);
    ASSERT_FALSE(failed(graph_->run()));

    // White caption pixels in the bottom caption row.
    auto captionPixels = [&] {
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        if (failed(queryInterface<VideoRendererFilter>(vmr)->getShownImage(&px, &w, &h))) return 0;
        int n = 0;
        // The picture is divided into 15 caption rows; at a height of 240 the last one is the
        // pixel rows 224 to 239.
        for (int y = h - h / 15; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                // The card's background stays below 128 in each channel, so it is not counted as
                // white.
                n += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return n;
    };
    std::string text;
    // Waits for both, as the decoder can have the text before a frame with it is shown. The checks
    // after the loop fail if the time ran out.
    runUntil([&] { return succeeded(dec->getCaptionText(&text)) && text == "CH 5" && captionPixels() > 20; },
             LoopOptions{nullptr, 15000, 20});
    EXPECT_EQ(text, "CH 5");
    EXPECT_GT(captionPixels(), 20);
    ASSERT_EQ(dec->putServiceState(AM_L21_CCSTATE_Off), S_OK);
    int32_t state = -1;
    ASSERT_EQ(dec->getServiceState(&state), S_OK);
    EXPECT_EQ(state, AM_L21_CCSTATE_Off);
    EXPECT_EQ(dec->putServiceState(7), E_INVALIDARG);
    // Frames with the caption may still be shown just after the switch, so the pixels are given
    // time to go.
    runUntil([&] { return captionPixels() == 0; }, LoopOptions{nullptr, 10000, 20});
    EXPECT_EQ(captionPixels(), 0);
}

} // namespace
