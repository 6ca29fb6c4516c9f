#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/datascroller.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/testclock.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "frame_fixture.h"
#include "ndx_ui.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

void Pump() {
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
}

// Serves the queue (moving the suite clock on by stepMs each turn) until done.
bool PumpUntil(const std::function<bool()>& done, int64_t stepMs = 0, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Pump();
        if (stepMs) plat::advanceTestClock(stepMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void StartClock() {
    const std::string path =
        plat::joinPath(plat::tempFolder(), "ndx-scroller-clock-" + std::to_string(getpid()));
    ASSERT_TRUE(plat::startTestClock(path, 1'700'000'000'000));
}

// A window that keeps the scroller's notifications and paints its scroller.
class Target : public plat::Window {
public:
    Target() {
        plat::CreateParams cp;
        cp.className = "NuvadexScrollTarget";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 300, 100};
        create(cp);
        show(plat::SW_SHOWNOACTIVATE);
        onMessage(WM_NDX_SCROLLER_DONE, [this](plat::WParam w, plat::LParam l) {
            done.push_back({w, l});
            return plat::LResult(0);
        });
        onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) {
            if (scroller && paintCanvas()) scroller->Paint(*paintCanvas());
            return plat::LResult(0);
        });
    }
    std::vector<std::pair<plat::WParam, plat::LParam>> done;
    CDataScroller* scroller = nullptr;
};

// Content whose column c has red c % 256, green 100, blue 50.
void Columns(CDataScroller& s, int width, int height) {
    plat::Canvas* c = s.ContentCanvas();
    for (int x = 0; x < width; ++x) c->fillRect(plat::Rect::fromSize(x, 0, 1, height), plat::rgb(x % 256, 100, 50));
}

TEST(Scroller, ANarrowTextEndsItsPassAtTheFirstStep) {
    StartClock();
    Target wnd;
    CDataScroller s(77);
    wnd.scroller = &s;
    s.CreateContent(50, 20, 1, 0, plat::rgb(0, 0, 0), false);
    s.Init(wnd.handle(), WM_NDX_SCROLLER_DONE, {10, 10, 110, 30}, plat::Image(300, 100), {10, 10});
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return !wnd.done.empty(); }, 20));
    EXPECT_EQ(wnd.done[0].first, 0u);
    EXPECT_EQ(wnd.done[0].second, 77);
    EXPECT_TRUE(PumpUntil([&] { return !s.IsRunning(); }));
    EXPECT_EQ(s.GetPosition().x, 0);  // back at the start
    EXPECT_EQ(s.GetState(), 1);
    // Paint draws the frame at the target rectangle.
    plat::Image shot(300, 100);
    shot.fill(plat::argb(255, 9, 9, 9));
    plat::Canvas c(shot);
    s.ContentCanvas()->fillRect({0, 0, 50, 20}, plat::rgb(200, 0, 0));
    EXPECT_TRUE(s.Paint(c));
    EXPECT_EQ(shot.colorAt(30, 15), plat::rgb(200, 0, 0));
    EXPECT_EQ(shot.colorAt(80, 15), plat::rgb(0, 0, 0));  // the background beyond the text
    EXPECT_EQ(shot.colorAt(30, 35), plat::rgb(9, 9, 9));  // outside the target
    // Until it is set up again Start does nothing.
    s.Start();
    PumpUntil([] { return false; }, 50, 200);
    EXPECT_EQ(wnd.done.size(), 1u);
    // A target without width ends at once.
    CDataScroller empty(5);
    empty.CreateContent(50, 20, 1, 0, 0, false);
    empty.Init(wnd.handle(), WM_NDX_SCROLLER_DONE, {10, 10, 10, 30}, plat::Image(300, 100), {0, 0});
    empty.Start();
    ASSERT_TRUE(PumpUntil([&] { return wnd.done.size() == 2; }, 20));
    EXPECT_EQ(wnd.done[1].second, 5);
}

TEST(Scroller, WrapJoinsEndToStartWithoutAGap) {
    CDataScroller s;
    s.CreateContent(300, 10, 1, 0, plat::rgb(0, 0, 0), true);
    Columns(s, 300, 10);
    s.Init(plat::kNoWindow, 0, {0, 0, 100, 10}, plat::Image(100, 10), {0, 0});
    for (int i = 0; i < 250; ++i) s.Advance(1, 0);
    ASSERT_EQ(s.GetPosition().x, 250);
    plat::Image frame;
    ASSERT_TRUE(s.Compose(frame));
    ASSERT_EQ(frame.width(), 100);
    // Inside the faded edges (8 columns each): content 250..299, then 0.. at once.
    for (int col = 8; col < 92; ++col)
        EXPECT_EQ(plat::redOf(frame.colorAt(col, 5)), (250 + col) % 300 % 256) << col;
    // Past its end the position starts again at 0.
    for (int i = 0; i < 50; ++i) s.Advance(1, 0);
    EXPECT_EQ(s.GetPosition().x, 0);
}

TEST(Scroller, EdgesFadeIntoTheBackground) {
    // White text on black, 200 wide: the ramp is 10 columns; the left edge only past x = 6.
    struct Case {
        int depth, posX, col, expected;
    } cases[] = {
        {32, 0, 0, 255},   {32, 6, 0, 255},   {32, 7, 0, 0},     {32, 7, 5, 127},
        {32, 7, 10, 255},  {32, 0, 199, 0},   {32, 0, 194, 127}, {32, 0, 190, 229},
        {32, 0, 189, 255}, {16, 7, 5, 123},   {16, 0, 195, 99},  {16, 0, 100, 255},
    };
    for (const Case& c : cases) {
        CDataScroller s;
        s.CreateContent(1000, 4, 1, 0, plat::rgb(0, 0, 0), false, c.depth);
        s.ContentCanvas()->fillRect({0, 0, 1000, 4}, plat::rgb(255, 255, 255));
        s.Init(plat::kNoWindow, 0, {0, 0, 200, 4}, plat::Image(200, 4), {0, 0});
        for (int i = 0; i < c.posX; ++i) s.Advance(1, 0);
        plat::Image frame;
        ASSERT_TRUE(s.Compose(frame));
        EXPECT_EQ(plat::redOf(frame.colorAt(c.col, 1)), c.expected)
            << "depth " << c.depth << " x " << c.posX << " column " << c.col;
    }
    // Transparent content fades into the picture under it; the key colour shows it.
    CDataScroller t;
    t.CreateContent(1000, 4, 1, 0, -1, false);
    t.ContentCanvas()->fillRect({0, 0, 500, 4}, plat::rgb(255, 255, 255));
    plat::Image under(200, 4);
    under.fill(plat::argb(255, 0, 0, 200));
    t.Init(plat::kNoWindow, 0, {0, 0, 200, 4}, under, {0, 0});
    for (int i = 0; i < 400; ++i) t.Advance(1, 0);
    plat::Image frame;
    ASSERT_TRUE(t.Compose(frame));
    EXPECT_EQ(frame.colorAt(50, 1), plat::rgb(255, 255, 255));
    EXPECT_EQ(frame.colorAt(150, 1), plat::rgb(0, 0, 200));  // past the text's end
    EXPECT_EQ(frame.colorAt(5, 1), plat::rgb(127, 127, 227));
}

TEST(Scroller, PassesOfReverseAndVerticalSteps) {
    struct Case {
        int stepX, stepY, startX, startY, steps;
    } cases[] = {
        {1, 0, 0, 0, 200},    // 300 wide in 100: until x = 200
        {-1, 0, 200, 0, 200}, // from the end back to the start
        {0, 1, 0, 0, 30},     // 50 high in 20: judged downwards
        {0, -1, 0, 30, 30},
    };
    for (const Case& c : cases) {
        CDataScroller s;
        s.CreateContent(300, 50, c.stepX, c.stepY, 0, false);
        s.Init(plat::kNoWindow, 0, {0, 0, 100, 20}, plat::Image(100, 20), {0, 0});
        EXPECT_EQ(s.GetPosition().x, c.startX);
        EXPECT_EQ(s.GetPosition().y, c.startY);
        int n = 1;
        while (s.Advance(c.stepX, c.stepY) && n < 1000) ++n;
        EXPECT_EQ(n, c.steps) << c.stepX << "," << c.stepY;
    }
}

TEST(Scroller, ReleaseDuringAPassReturnsPromptly) {
    StartClock();
    Target wnd;
    CDataScroller s(1);
    wnd.scroller = &s;
    s.CreateContent(100000, 20, 1, 0, 0, false);
    s.Init(wnd.handle(), WM_NDX_SCROLLER_DONE, {0, 0, 100, 20}, plat::Image(300, 100), {0, 0}, 0, 0);
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return s.GetPosition().x > 3; }, 5));
    ASSERT_TRUE(s.IsRunning());
    const auto t0 = std::chrono::steady_clock::now();
    s.Release();  // the clock stands still: only the stop can end the pause
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(s.IsRunning());
    Pump();
    EXPECT_TRUE(wnd.done.empty());
}

// --- screen captures -------------------------------------------------------------------

struct CaptureFrame {
    CKetTVPVRApp app;
    CMainFrame frame;
    std::unique_ptr<_CViewPanel> view = std::make_unique<_CViewPanel>();

    CaptureFrame() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect(0, 0, 640, 480)));
        frame.show(plat::SW_SHOW);
        frame.m_sDataFolder = plat::joinPath(plat::tempFolder(), "ndx-capture-" + std::to_string(getpid()));
        plat::removeTree(frame.m_sDataFolder);
        plat::makeFolders(frame.m_sDataFolder);
        frame.m_pCurrentView = view.get();
        // The view: red left half, blue right half, a green band at the bottom.
        frame.m_screen = plat::Image(640, 480);
        plat::Canvas c(frame.m_screen);
        c.fillRect({0, 0, 320, 480}, plat::rgb(255, 0, 0));
        c.fillRect({320, 0, 640, 480}, plat::rgb(0, 0, 255));
        c.fillRect({0, 472, 640, 480}, plat::rgb(0, 255, 0));
    }
    ~CaptureFrame() {
        frame.m_pCurrentView = nullptr;
        plat::removeTree(frame.m_sDataFolder);
    }
    std::string Cap(const std::string& file) const {
        return plat::joinPath(plat::joinPath(frame.m_sDataFolder, "Screencaps"), file);
    }
};

bool Near(plat::Color a, plat::Color b, int tolerance = 24) {
    return std::abs(plat::redOf(a) - plat::redOf(b)) <= tolerance &&
           std::abs(plat::greenOf(a) - plat::greenOf(b)) <= tolerance &&
           std::abs(plat::blueOf(a) - plat::blueOf(b)) <= tolerance;
}

TEST(Capture, NamesStayInsideScreencaps) {
    CaptureFrame f;
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"@guidecap", "guidecap.jpg"}, {"shot.png", "shot.png"}, {"@a.jpg", "a.jpg"},
        {"ab", "ab.jpg"},              {"@../../etc/x", "x.jpg"}, {"..\\..\\y.bmp", "y.bmp"},
        {"@", ""},                     {"a/..", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.frame.CapturePath(c.name), *c.file ? f.Cap(c.file) : std::string()) << c.name;
    EXPECT_FALSE(f.frame.CaptureScreen("@"));
    EXPECT_GE(CMainFrame::GetEncoderClsid("image/jpeg", nullptr), 0);
    EXPECT_EQ(CMainFrame::GetEncoderClsid("image/x-none", nullptr), -1);
}

// A capture that cannot be written is no success: the failure is logged.
TEST(Capture, AFailedWriteIsLogged) {
    CaptureFrame f;
    // "Screencaps" is a file here: no capture can be written inside it.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(f.frame.m_sDataFolder, "Screencaps"), "x"));
    EXPECT_FALSE(f.frame.CaptureScreen("@guidecap"));
    EXPECT_NE(f.frame.m_sCaptureError.find("cannot be written"), std::string::npos) << f.frame.m_sCaptureError;
}

TEST(Capture, TheViewLessItsBottomOrTheDesignsArea) {
    CaptureFrame f;
    ASSERT_TRUE(f.frame.CaptureScreen("@guidecap")) << f.frame.m_sCaptureError;
    plat::Image pic = plat::Image::load(f.Cap("guidecap.jpg"));
    ASSERT_FALSE(pic.isNull());
    EXPECT_EQ(pic.width(), 640);
    EXPECT_EQ(pic.height(), 472);  // the green band is left out
    EXPECT_TRUE(Near(pic.colorAt(100, 470), plat::rgb(255, 0, 0)));
    EXPECT_TRUE(Near(pic.colorAt(500, 100), plat::rgb(0, 0, 255)));
    // No temporaries stay beside it.
    EXPECT_EQ(plat::listFolder(plat::joinPath(f.frame.m_sDataFolder, "Screencaps"), "*", false).size(), 1u);

    // The design's area is clipped to the client rectangle.
    const char* area[] = {"-10", "20", "50%", "1000"};
    for (int k = 0; k < 4; ++k) f.view->m_captureArea[k].SetText(area[k]);
    ASSERT_TRUE(f.frame.CaptureScreen("shot.png"));  // the name keeps its extension
    pic = plat::Image::load(f.Cap("shot.png"));
    ASSERT_FALSE(pic.isNull());
    EXPECT_EQ(pic.width(), 320);
    EXPECT_EQ(pic.height(), 460);
    EXPECT_TRUE(Near(pic.colorAt(300, 10), plat::rgb(255, 0, 0)));
    EXPECT_TRUE(Near(pic.colorAt(100, 455), plat::rgb(0, 255, 0)));

    // A folder in the way: not written, and said so.
    f.view->m_captureArea[0].SetText("");
    plat::makeFolders(f.Cap("busy.jpg"));
    EXPECT_FALSE(f.frame.CaptureScreen("busy"));
    EXPECT_NE(f.frame.m_sCaptureError.find("busy.jpg cannot be written"), std::string::npos);
}

TEST(Capture, BackSavesTheViewsCaptureWhenTheDesignShowsIt) {
    CaptureFrame f;
    plat::Window list;
    plat::CreateParams cp;
    cp.className = "NuvadexTestList";
    cp.style = plat::WS_CHILD;
    cp.parent = f.frame.handle();
    cp.rect = {0, 0, 10, 10};
    ASSERT_TRUE(list.create(cp));
    // Bare design views for the media views' set-ups, which look theirs up.
    for (const char* id : {"_photos_", "_internet_radio_", "_movies_"}) {
        auto v = std::make_unique<_CViewPanel>();
        v->m_sModule = id;
        f.frame.m_arViews.push_back(std::move(v));
    }
    f.frame.InitMainView();
    f.frame.m_pCurrentView = f.view.get();
    // The web places view's set-up wants its design view (with a list panel).
    auto web = std::make_unique<_CViewPanel>();
    web->m_sModule = "_web_places_";
    web->m_mainPanels.emplace_back();
    f.frame.m_arViews.push_back(std::move(web));
    struct Case {
        int command;
        const char* file;
        bool listWnd;
        bool known;
        bool written;
    } cases[] = {
        {166, "photoscap.jpg", true, true, true},   // photos
        {166, "photoscap.jpg", false, true, false}, // without its list window
        {166, "photoscap.jpg", true, false, false}, // the design shows none
        {176, "webcap.jpg", true, true, true},
        {172, "radiocap.jpg", true, true, true},
        {133, "moviescap.jpg", true, true, true},
        {173, "", true, true, false},               // the main view has none
    };
    for (const Case& c : cases) {
        f.frame.m_arImageFiles.clear();
        if (c.known && *c.file)
            f.frame.AddKnownImage(std::string("@") + plat::toUpper(std::string(c.file, std::strlen(c.file) - 4)));
        plat::removeTree(plat::joinPath(f.frame.m_sDataFolder, "Screencaps"));
        f.frame.send(plat::WM_COMMAND, static_cast<plat::WParam>(c.command), 0);
        f.frame.m_pListWnd = c.listWnd ? &list : nullptr;
        f.frame.m_pCurrentView = f.view.get();
        f.frame.send(plat::WM_COMMAND, 112, 0);
        f.frame.m_pCurrentView = f.view.get();
        EXPECT_EQ(*c.file && plat::fileExists(f.Cap(c.file)), c.written) << c.command << " " << c.file;
        EXPECT_EQ(f.frame.m_nViewId, 0);
    }
    f.frame.m_pListWnd = nullptr;
    // A plug-in view saves the capture named after its plug-in (the design has its view).
    auto weather = std::make_unique<_CViewPanel>();
    weather->m_sModule = "weather";
    f.frame.m_arViews.push_back(std::move(weather));
    f.frame.AddKnownImage("weather");
    f.frame.InitPluginView("weather");
    f.frame.m_pCurrentView = f.view.get();
    f.frame.send(plat::WM_COMMAND, 112, 0);
    EXPECT_TRUE(plat::fileExists(f.Cap("weather.jpg")));
}

}  // namespace
