// The picture-adjustment window on the real renderer for each mixer kind (rows, thumb,
// limits, Reset, the picture's brightness, closing), the zoom window's step table, and
// both windows' OSD images.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PictureWindows.h"
#include "plat/media/picture.h"
#include "plat/media/renderers.h"
#include "surface_fixture.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

class PictureWindow : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Dvd()->onMessage(WM_APP_PROCAMPCLOSE, [this](plat::WParam w, plat::LParam) {
            closes.push_back(int(w));
            return plat::LResult(0);
        });
        Dvd()->onMessage(WM_APP_ZOOMCLOSE, [this](plat::WParam w, plat::LParam) {
            closes.push_back(100 + int(w));
            return plat::LResult(0);
        });
    }
    void TearDown() override {
        if (graph) graph->stop();
        graph = nullptr;
        SurfaceTest::TearDown();
    }
    template <class W>
    void Open(W& w) {
        const plat::Size size = w.CalcSize();
        ASSERT_TRUE(w.CreateOver(Dvd(), size, 0));
        w.show(plat::SW_SHOWNA);
    }
    void Key(plat::Window& w, uint32_t key) { w.send(plat::WM_KEYDOWN, key, 0); }
    // The played file's renderer, paused on a frame.
    plat::Ref<plat::Filter> PlayedRenderer() {
        graph = plat::FilterGraph::create();
        EXPECT_EQ(graph->renderFile(playertest::TestMediaFile()), plat::S_OK);
        EXPECT_TRUE(plat::succeeded(graph->pause()));
        plat::FilterState st{};
        EXPECT_EQ(graph->getState(10000, &st), plat::S_OK);
        return graph->findFilterByName("Video Renderer");
    }
    // The mean of the shown picture's channels after the frame is shown again.
    double MeanBrightness(const plat::Ref<plat::Filter>& renderer) {
        plat::RefTime t = plat::kUnitsPerSecond / 2;
        graph->setPositions(&t, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
        plat::FilterState st{};
        graph->getState(10000, &st);
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        auto* r = dynamic_cast<plat::VideoRendererFilter*>(renderer.get());
        EXPECT_EQ(r->getShownImage(&px, &w, &h), plat::S_OK);
        double sum = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) sum += px[i] + px[i + 1] + px[i + 2];
        return px.empty() ? 0 : sum / double(px.size() / 4 * 3);
    }
    plat::Ref<plat::FilterGraph> graph;
    std::vector<int> closes;
};

TEST_F(PictureWindow, MixingRendererRowsThumbLimitsResetAndThePicture) {
    plat::Ref<plat::Filter> renderer = PlayedRenderer();
    ASSERT_TRUE(renderer);
    CProcAmp w;
    Open(w);
    w.Setup(nullptr, renderer, nullptr);
    ASSERT_EQ(w.m_aRows.size(), 7u) << "four sliders and the buttons";
    EXPECT_EQ(w.windowRect().height(), 7 * 40);
    EXPECT_EQ(w.m_aRows[0].fMin, -100.0f);
    EXPECT_EQ(w.m_aRows[0].fMax, 100.0f);
    EXPECT_EQ(w.m_aRows[3].sLabel, "Saturation");
    EXPECT_EQ(w.m_aRows[4].nProperty, -1);

    // The thumb at the edges and in the middle.
    const int W = w.clientRect().width();
    struct Thumb {
        float value;
        int x;
    };
    for (const Thumb& t : {Thumb{-100, 0}, Thumb{100, W - 1}, Thumb{0, W / 2}}) {
        w.m_aRows[0].fValue = t.value;
        w.Draw(nullptr);
        EXPECT_EQ(w.LastImage().colorAt(t.x, 10), plat::rgb(255, 255, 255)) << t.value;
    }
    // Left at the minimum and Right at the maximum hold.
    w.m_nRow = 0;
    w.m_aRows[0].fValue = -100;
    Key(w, plat::VK_LEFT);
    EXPECT_EQ(w.m_aRows[0].fValue, -100.0f);
    w.m_aRows[0].fValue = 100;
    Key(w, plat::VK_RIGHT);
    EXPECT_EQ(w.m_aRows[0].fValue, 100.0f);
    // Reset gives the defaults.
    w.m_nRow = w.ButtonLine();
    w.m_nCol = 0;
    Key(w, plat::VK_RETURN);
    EXPECT_EQ(w.m_aRows[0].fValue, 0.0f);
    EXPECT_EQ(w.m_aRows[1].fValue, 1.0f);
    EXPECT_TRUE(closes.empty()) << "Reset keeps the window open";

    // Brightness steps raise the picture's mean brightness.
    const double before = MeanBrightness(renderer);
    w.m_nRow = 0;
    for (int i = 0; i < 20; ++i) Key(w, plat::VK_RIGHT);
    EXPECT_EQ(w.m_aRows[0].fValue, 20.0f);
    EXPECT_GT(MeanBrightness(renderer), before + 10);
    // A click at three quarters of a line sets three quarters of the range.
    w.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(W * 3 / 4, 40 + 10));
    EXPECT_NEAR(w.m_aRows[1].fValue, 1.5f, 0.02f);

    // Up from line 0 selects the button line; Right from column 2 wraps to 0.
    w.m_nRow = 0;
    Key(w, plat::VK_UP);
    EXPECT_EQ(w.m_nRow, w.ButtonLine());
    EXPECT_EQ(w.m_nCol, 0);
    Key(w, plat::VK_RIGHT);
    Key(w, plat::VK_RIGHT);
    Key(w, plat::VK_RIGHT);
    EXPECT_EQ(w.m_nCol, 0);
    // After the pointer leaves, Down selects line 0.
    w.send(plat::WM_MOUSELEAVE, 0, 0);
    Key(w, plat::VK_DOWN);
    EXPECT_EQ(w.m_nRow, 0);
    // Apply and Cancel post their wParam; Escape gives up.
    w.m_nRow = w.ButtonLine();
    w.m_nCol = 1;
    Key(w, plat::VK_RETURN);
    w.m_nCol = 2;
    Key(w, plat::VK_RETURN);
    Key(w, plat::VK_ESCAPE);
    Pump();
    EXPECT_EQ(closes, (std::vector<int>{1, 0, 0}));
}

TEST_F(PictureWindow, EnhancedRendererAndOverlayMixerRows) {
    plat::Ref<plat::Filter> evr, renderer, mixer;
    ASSERT_EQ(plat::createFilter(plat::CLSID_EnhancedVideoRenderer, &evr), plat::S_OK);
    {
        CProcAmp w;
        Open(w);
        w.Setup(nullptr, nullptr, evr);
        ASSERT_EQ(w.m_aRows.size(), 7u);
        EXPECT_EQ(w.m_aRows[0].fMin, float(plat::toFixed16(-100)));
        EXPECT_EQ(w.m_aRows[1].fDefault, 65536.0f);
        EXPECT_EQ(w.m_aRows[2].fStep, 65536.0f);
        // A step reaches the renderer's picture at once.
        w.m_nRow = 2;
        for (int i = 0; i < 18; ++i) Key(w, plat::VK_RIGHT);
        double hue = 0;
        ASSERT_EQ(dynamic_cast<plat::PictureControlReader*>(evr.get())->getPictureControl("hue", &hue), plat::S_OK);
        EXPECT_NEAR(hue, 0.1, 0.001);
    }
    // The overlay mixer in front of a renderer: six sliders.
    graph = plat::FilterGraph::create();
    ASSERT_EQ(plat::createFilter(plat::CLSID_OverlayMixer, &mixer), plat::S_OK);
    ASSERT_EQ(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &renderer), plat::S_OK);
    ASSERT_EQ(graph->addFilter(mixer, "Overlay Mixer"), plat::S_OK);
    ASSERT_EQ(graph->addFilter(renderer, "Renderer"), plat::S_OK);
    plat::Ref<plat::Pin> out, in;
    for (const auto& p : mixer->pins())
        if (p->direction() == plat::PinDirection::Output) out = p;
    for (const auto& p : renderer->pins())
        if (p->direction() == plat::PinDirection::Input) in = p;
    ASSERT_TRUE(out && in);
    ASSERT_TRUE(plat::succeeded(graph->connectDirect(out.get(), in.get())));
    CProcAmp w;
    Open(w);
    w.Setup(mixer, nullptr, nullptr);
    ASSERT_EQ(w.m_aRows.size(), 9u) << "six sliders and the buttons";
    EXPECT_EQ(w.m_aRows[4].sLabel, "Sharpness");
    EXPECT_EQ(w.m_aRows[0].fMin, -10000.0f);
    EXPECT_EQ(w.m_aRows[5].fMax, 500.0f);
    w.m_nRow = 0;
    Key(w, plat::VK_LEFT);
    double brightness = 1;
    dynamic_cast<plat::PictureControlReader*>(renderer.get())->getPictureControl("brightness", &brightness);
    EXPECT_NEAR(brightness, (w.m_aRows[0].fValue) / 10000.0, 1e-6);
    w.m_nRow = w.ButtonLine();
    w.m_nCol = 0;
    Key(w, plat::VK_RETURN);
    EXPECT_EQ(w.m_ColorControl.brightness, 750);
    EXPECT_EQ(w.m_ColorControl.sharpness, 5);
    EXPECT_EQ(w.m_aRows[5].fValue, 1.0f);
    // Without a mixer: the button line only.
    CProcAmp none;
    Open(none);
    none.Setup(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.m_aRows.size(), 3u);
}

TEST_F(PictureWindow, ZoomStepTable) {
    CZoomCtrl z;
    Open(z);
    z.Setup();
    ASSERT_EQ(z.m_aRows.size(), 9u);
    CDVDPlayer& p = *Dvd();
    struct Step {
        int line;
        uint32_t key;
        std::vector<int> after;  // zoom X, zoom Y, move X, move Y, crops
    };
    const Step steps[] = {
        {0, plat::VK_RIGHT, {-1, -1, 0, 0, 0, 0, 0, 0}},
        {0, plat::VK_LEFT, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, plat::VK_ADD, {-1, 0, 0, 0, 0, 0, 0, 0}},
        {2, plat::VK_RIGHT, {-1, 0, 1, 0, 0, 0, 0, 0}},
        {3, plat::VK_OEM_MINUS, {-1, 1, 1, 0, 0, 0, 0, 0}},
        {4, plat::VK_SUBTRACT, {-1, 1, 1, -1, 0, 0, 0, 0}},
        {5, plat::VK_LEFT, {-1, 1, 1, -1, 0, 0, 0, 0}},  // crop at 0 stays 0
        {5, plat::VK_OEM_PLUS, {-1, 1, 1, -1, 1, 1, 1, 1}},
        {6, plat::VK_ADD, {0, 0, 0, 0, 0, 0, 0, 0}},  // the button line: everything back to 0
    };
    for (const Step& s : steps) {
        z.m_nRow = s.line;
        Key(z, s.key);
        std::vector<int> v;
        for (int i = 0; i < 8; ++i) v.push_back(*p.GeometryValue(i));
        EXPECT_EQ(v, s.after) << "line " << s.line << " key " << s.key;
    }
    EXPECT_EQ(p.Calls().back(), "ApplyGeometry(0,0,0,0,0,0,0,0)");
    // The selected line shows the player's values.
    p.m_nZoomX = -2;
    p.m_nZoomY = 3;
    auto mgr = UseDesign();
    z.m_nRow = 0;
    z.Draw(nullptr);
    EXPECT_NE(std::find(mgr->calls.begin(), mgr->calls.end(), "DrawMenuLine(Zoom   -2,+3,," + std::to_string(mnLeftRight) + ",1)"),
              mgr->calls.end());
    // Clicks near the ends step; Enter on Reset zeroes; Apply and Cancel close.
    z.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(10, 2 * 40 + 10));
    EXPECT_EQ(p.m_nZoomXLeft, -1);
    z.m_nRow = z.ButtonLine();
    z.m_nCol = 0;
    Key(z, plat::VK_RETURN);
    EXPECT_EQ(p.m_nZoomX, 0);
    EXPECT_EQ(p.m_nZoomXLeft, 0);
    z.m_nCol = 1;
    Key(z, plat::VK_RETURN);
    Key(z, plat::VK_BACK);
    Pump();
    // The zoom window's wParam is the other way round: Apply keeps with 0, Backspace and
    // Escape discard with 1, Enter on a value line keeps.
    z.m_nCol = 2;
    Key(z, plat::VK_RETURN);
    Key(z, plat::VK_ESCAPE);
    z.m_nRow = 0;
    Key(z, plat::VK_RETURN);
    Pump();
    EXPECT_EQ(closes, (std::vector<int>{100, 101, 101, 101, 100}));
}

TEST_F(PictureWindow, OsdImagesWithAnEmptyRegion) {
    plat::Ref<CAllocator> presenter = UsePresenter();
    Dvd()->m_bVMR9Exclusive = true;
    SetFullScreen(true);
    auto mgr = UseDesign();
    {
        CZoomCtrl z;
        Open(z);
        z.Setup();
        EXPECT_TRUE(z.m_bOsd);
        z.send(plat::WM_PAINT, 0, 0);
        ASSERT_EQ(presenter->BitmapCount(), 1u);
        EXPECT_EQ(presenter->scene.bitmaps[0]->name, "ZoomMenu");
        EXPECT_TRUE(z.hasRegion());
        CProcAmp w;
        Open(w);
        w.Setup(nullptr, nullptr, nullptr);
        w.send(plat::WM_PAINT, 0, 0);
        EXPECT_EQ(presenter->BitmapCount(), 2u);
        w.destroy();
        ASSERT_EQ(presenter->BitmapCount(), 1u);
        EXPECT_EQ(presenter->scene.bitmaps[0]->name, "ZoomMenu");
    }
    EXPECT_EQ(presenter->BitmapCount(), 0u);
    Dvd()->m_bVMR9Exclusive = false;
}

} // namespace
