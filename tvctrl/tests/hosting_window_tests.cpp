// The control's video window in a host window of another process: the picture reaches
// the host's image inside the rectangle, input comes back, hiding and unparenting take it
// away, a replaced host gets it again, and a dead host makes the control not legal.
// Screen captures, video sizes and the state record on the same live graph.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "hosting_host.h"
#include "plat/base.h"
#include "plat/gfx/image.h"
#include "plat/media/devices.h"
#include "plat/media/graph.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using hosttest::Host;
using hosttest::Snapshot;

constexpr uint32_t kGrey = 0x808080;

// The renderers make their windows only where a user interface runs.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// The mean colour and the spread of the grey levels of a picture's area: scaling keeps
// the first and a real picture (not a plain fill) has some of the second.
struct Look {
    double r = 0, g = 0, b = 0, spread = 0;
};
template <class At>
Look LookOf(int x0, int y0, int w, int h, At at) {
    Look l;
    double sum2 = 0;
    const double n = double(w) * h;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint32_t v = at(x, y);  // 0x00RRGGBB
            l.r += (v >> 16) & 0xFF;
            l.g += (v >> 8) & 0xFF;
            l.b += v & 0xFF;
            const double grey = (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3.0;
            sum2 += grey * grey;
        }
    l.r /= n;
    l.g /= n;
    l.b /= n;
    const double mean = (l.r + l.g + l.b) / 3;
    l.spread = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    return l;
}
Look LookOf(const plat::Image& img) {
    return LookOf(0, 0, img.width(), img.height(), [&](int x, int y) {
        const uint32_t c = img.colorAt(x, y);  // 0x00BBGGRR
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    });
}
bool Near(const Look& a, const Look& b) {
    return std::abs(a.r - b.r) < 24 && std::abs(a.g - b.g) < 24 && std::abs(a.b - b.b) < 24 && a.spread > 8;
}

class Hosting : public ::testing::Test {
protected:
    void Build(const char* settingsXml) {
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Ctl().m_bInitialized);
    }
    void TearDown() override {
        plat::setMessageHook(nullptr);
        if (ctrl && Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    CZTVCtrl& Api() { return *static_cast<CZTVCtrl*>(ctrl.get()); }

    // The renderer's current picture (32-bit bottom-up rows after a 40-byte header).
    plat::Image Frame() {
        plat::FilterGraph* g = Ctl().m_pGraph.get();
        std::vector<uint8_t> dib;
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        plat::runUntil(
            [&] {
                int32_t size = 0;
                if (plat::failed(g->getCurrentImage(&size, nullptr)) || size <= 40) return false;
                dib.assign(size_t(size), 0);
                return plat::succeeded(g->getCurrentImage(&size, dib.data()));
            },
            o);
        if (dib.size() <= 40) return {};
        int32_t w, h;
        std::memcpy(&w, dib.data() + 4, 4);
        std::memcpy(&h, dib.data() + 8, 4);
        return plat::Image::fromBits(w, h, 32, dib.data() + 40, w * 4, true);
    }
    // Attaches the video window to host at (x, y, w, h) and shows it.
    void ShowIn(const Host& host, int x, int y, int w, int h) {
        const plat::HResult hr = Api().SetWindowParent(host.handle);
        EXPECT_EQ(hr, plat::HResult(Ctl().m_hVideoWnd));
        EXPECT_GT(hr, 0);
        plat::Window* vw = plat::Window::fromHandle(Ctl().m_hVideoWnd);
        ASSERT_TRUE(vw);
        EXPECT_TRUE(vw->isRemoteChild());
        Api().SetWindowPosition(x, y, w, h);
        Api().ShowVideo(plat::VariantBool(true));
    }
    // The host shows the picture inside (x, y, w, h) and itself outside.
    // Waits until the host shows the picture at (x, y, w, h); tells what it showed if not.
    static ::testing::AssertionResult HostShows(const Host& host, const Look& picture, int x, int y, int w, int h) {
        if (host.waitFor([&](const Snapshot& s) { return ShowsPicture(s, picture, x, y, w, h); }))
            return ::testing::AssertionSuccess();
        const Snapshot s = host.snapshot();
        if (s.width == 0) return ::testing::AssertionFailure() << "no snapshot";
        const Look in = LookOf(x, y, w, h, [&](int px, int py) { return s.at(px, py); });
        plat::LResult frames = 0;
        plat::sendMessageTimeout(host.handle, hosttest::kFrames, 0, 0, &frames);
        return ::testing::AssertionFailure() << "inside " << in.r << "/" << in.g << "/" << in.b << " spread " << in.spread
                                             << ", picture " << picture.r << "/" << picture.g << "/" << picture.b
                                             << " spread " << picture.spread << ", outside " << std::hex
                                             << s.at(x - 1, y) << " " << s.at(x + w, y + h) << std::dec << ", frames "
                                             << frames;
    }
    static bool ShowsPicture(const Snapshot& s, const Look& picture, int x, int y, int w, int h) {
        const Look inside = LookOf(x, y, w, h, [&](int px, int py) { return s.at(px, py); });
        return Near(inside, picture) && s.at(x - 1, y) == kGrey && s.at(x + w, y + h) == kGrey;
    }

    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(Hosting, HostOfAnotherProcessShowsThePictureAndGetsTheKeys) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    Host host;
    ASSERT_NE(host.handle, plat::kNoWindow);
    ShowIn(host, 40, 30, 160, 120);
    const plat::Image frame = Frame();
    ASSERT_FALSE(frame.isNull()) << "no frame reached the renderer";
    const Look look = LookOf(frame);
    ASSERT_TRUE(HostShows(host, look, 40, 30, 160, 120));

    // Input over the picture reaches the video window as ordinary messages.
    std::vector<plat::Message> seen;
    const plat::WindowHandle video = Ctl().m_hVideoWnd;
    plat::setMessageHook([&](plat::Message& m) {
        if (m.window == video && (m.message == plat::WM_KEYDOWN || m.message == plat::WM_LBUTTONDOWN)) seen.push_back(m);
        return false;
    });
    plat::LResult r = 0;
    ASSERT_TRUE(plat::sendMessageTimeout(host.handle, hosttest::kClick, 100, 80, &r));
    ASSERT_TRUE(plat::sendMessageTimeout(host.handle, hosttest::kKey, 0x20 /* Qt::Key_Space */, 0, &r));
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    ASSERT_EQ(plat::runUntil([&] { return seen.size() >= 2; }, o), plat::LoopResult::Done);
    EXPECT_EQ(seen[0].message, plat::WM_LBUTTONDOWN);
    EXPECT_EQ(seen[0].lParam, plat::makeLParam(60, 50));
    EXPECT_EQ(seen[1].message, plat::WM_KEYDOWN);
    EXPECT_EQ(seen[1].wParam, plat::WParam(plat::VK_SPACE));
    plat::setMessageHook(nullptr);

    // Hidden, the host shows itself; shown again, the picture is back; without a parent
    // it is gone, and the video window is still the one handed out.
    Api().ShowVideo(plat::VariantBool(false));
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(120, 90) == kGrey; }));
    Api().ShowVideo(plat::VariantBool(true));
    ASSERT_TRUE(HostShows(host, look, 40, 30, 160, 120));
    EXPECT_EQ(Api().SetWindowParent(0), plat::HResult(video));
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(120, 90) == kGrey; }));
    EXPECT_FALSE(plat::isWindowVisible(video));
}

TEST_F(Hosting, ReplacedHostKeepsThePictureAndADeadHostIsNotLegal) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    Look look;
    {
        Host first("first");
        ASSERT_NE(first.handle, plat::kNoWindow);
        ShowIn(first, 10, 10, 160, 120);
        const plat::Image frame = Frame();
        ASSERT_FALSE(frame.isNull());
        look = LookOf(frame);
        ASSERT_TRUE(HostShows(first, look, 10, 10, 160, 120));
        ::kill(first.proc.pid(), SIGKILL);
        first.proc.wait(5000);
        first.handle = plat::kNoWindow;
    }
    Host second("second");
    ASSERT_NE(second.handle, plat::kNoWindow);
    ShowIn(second, 100, 50, 160, 120);
    ASSERT_TRUE(HostShows(second, look, 100, 50, 160, 120));
    plat::VariantBool legal;
    Api().CheckIfLegal(plat::VariantBool(true), &legal);
    EXPECT_TRUE(bool(legal));

    ::kill(second.proc.pid(), SIGKILL);
    second.proc.wait(5000);
    second.handle = plat::kNoWindow;
    Api().CheckIfLegal(plat::VariantBool(false), &legal);
    EXPECT_FALSE(bool(legal));
    EXPECT_TRUE(Ctl().m_bInitialized);
    Api().CheckIfLegal(plat::VariantBool(true), &legal);
    EXPECT_FALSE(bool(legal));
    EXPECT_FALSE(Ctl().m_bInitialized);
    EXPECT_FALSE(Ctl().m_pGraph);
    // Clean, the control is legal again.
    Api().CheckIfLegal(plat::VariantBool(true), &legal);
    EXPECT_TRUE(bool(legal));
}

TEST_F(Hosting, ScreenCapVideoSizesAndStateRecord) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    Host host;
    ASSERT_NE(host.handle, plat::kNoWindow);
    ShowIn(host, 10, 20, 200, 150);
    const plat::Image frame = Frame();
    ASSERT_FALSE(frame.isNull());

    int32_t ow = -1, oh = -1, x = -1, y = -1, w = -1, h = -1;
    Api().GetVideoSizes(&ow, &oh, &x, &y, &w, &h);
    EXPECT_EQ(ow, frame.width());
    EXPECT_EQ(oh, frame.height());
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 200, 150}));
    // 16:9 inside 200 x 150 and a crop of a tenth on the left.
    Ctl().m_live.nAspectMode = 2;
    Ctl().m_nCrop[0] = 10;
    Api().SizeVideo();
    Api().GetVideoSizes(&ow, &oh, &x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 19, 200, 112}));
    int32_t sl = 0, st = 0, sw = 0, sh = 0;
    ASSERT_EQ(Ctl().m_pGraph->getSourcePosition(&sl, &st, &sw, &sh), plat::S_OK);
    EXPECT_EQ(sl, frame.width() / 10);
    EXPECT_EQ(sw, frame.width() - frame.width() / 10);

    // The picture stands still while the graph pauses, so the capture can be compared.
    ASSERT_GE(Ctl().m_pMediaControl->pause(), 0);
    plat::FilterState state = plat::FilterState::Stopped;
    Ctl().m_pMediaControl->getState(5000, &state);
    ASSERT_EQ(state, plat::FilterState::Paused);
    const std::string dir = plat::joinPath(testing::TempDir(), "caps");
    plat::makeFolders(dir);
    const std::string shot = plat::joinPath(dir, "shot.jpg");
    // A live source's frames already on their way still reach the renderer after the pause:
    // the capture is taken again until no frame came during it.
    plat::Image now;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const plat::Image before = Frame();
        std::remove(plat::joinPath(dir, "shot.bmp").c_str());
        Api().SaveScreenCap(shot);
        now = Frame();
        if (before.toBits(32) == now.toBits(32)) break;
    }
    const plat::Image saved = plat::Image::load(plat::joinPath(dir, "shot.bmp"));
    ASSERT_FALSE(saved.isNull());
    ASSERT_EQ(saved.width(), now.width());
    ASSERT_EQ(saved.height(), now.height());
    int differing = 0;
    for (int yy = 0; yy < now.height(); yy += 7)
        for (int xx = 0; xx < now.width(); xx += 7)
            if (saved.colorAt(xx, yy) != now.colorAt(xx, yy)) ++differing;
    EXPECT_EQ(differing, 0);
    auto raw = plat::readFile(plat::joinPath(dir, "shot.bmp"));
    ASSERT_TRUE(raw);
    uint32_t offset = 0;
    std::memcpy(&offset, raw->data() + 10, 4);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(raw->size(), 54u + size_t(now.width()) * now.height() * 4);

    // Without a mixing or enhanced renderer nothing is written.
    Ctl().m_bUseVMR = false;
    Api().SaveScreenCap(plat::joinPath(dir, "none"));
    EXPECT_FALSE(plat::fileExists(plat::joinPath(dir, "none.bmp")));
    Ctl().m_bUseVMR = true;

    _CTvStateConf conf;
    ASSERT_EQ(Api().GetCurrentStateConfNative(&conf), plat::S_OK);
    EXPECT_EQ(conf.m_bVideoFilter, 1);
    EXPECT_EQ(conf.m_bDigitalMode, 0);
    EXPECT_TRUE(conf.m_pBuilder);
    EXPECT_TRUE(conf.m_pVideoBar);
    std::vector<plat::Variant> values;
    ASSERT_EQ(Api().GetCurrentStateConf(&values), plat::S_OK);
    ASSERT_EQ(values.size(), size_t(kStateConfFields));
    EXPECT_EQ(values[7].toInt32(), 1);

    int32_t ev = -1;
    Api().CheckGraphEvent(plat::VariantBool(true), &ev);
    EXPECT_EQ(ev, 1);
    plat::DispatchRef a, b, c;
    Api().GetGraphControls(0, &a, &b, &c);
    Api().GetGraphControls(4, &a, &b, &c);
    EXPECT_FALSE(a || b || c);
}

} // namespace
