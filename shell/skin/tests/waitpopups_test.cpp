// The progress popup, the busy popup, the DVD wait box and the animated picture, offscreen
// over a frame: counters, percentages and bars; the buttons and keys while a job pumps; the
// built-in look of a design without "popMenu"; the busy highlight stepping once a second and
// the DVD box blinking twice a second on the suite clock, both stopped by their event when
// closed; a three-frame GIF playing its frames in order at its delays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "animthread.h"
#include "popuplook.h"
#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "menu_fixture.h"
#include "ndx_test.h"
#include "plat/base/testclock.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"
#include "skin/genwait.h"
#include "skin/imageex.h"

using plat::Rect;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_wait_tests"));

// A frame with a language of its own: "@Reading" reads "Lesen"; the keys asked are kept.
class TestFrame : public CMainFrame {
public:
    std::string Translate(std::string_view text) override {
        asked.emplace_back(text);
        if (text == "@Reading") return "Lesen";
        if (text == "@Cancel") return "Abbruch";
        return std::string(text);
    }
    std::vector<std::string> asked;
};

bool Until(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 2;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// Runs what was posted so far, and what that posted in turn.
void Pump() {
    for (int round = 0; round < 3; ++round) {
        auto done = std::make_shared<bool>(false);
        plat::postMainTask([done] { *done = true; });
        Until([done] { return *done; });
    }
}

int CountLogged(const CMainFrame& f, const std::string& part) {
    int n = 0;
    for (const std::string& l : f.m_designLog) n += l.find(part) != std::string::npos;
    return n;
}

// A look whose panel, cell types and text are plain fills.
std::unique_ptr<_CBasicPanelStyle> Look(plat::Color fill) {
    auto p = std::make_unique<_CBasicPanelStyle>();
    p->m_nFillType = 0;
    p->m_clrStart = p->m_clrEnd = fill;
    _CTextStyle t;
    t.m_sFont = "DejaVu Sans";
    t.m_nSize = 14;
    t.m_clrText = plat::rgb(250, 250, 250);
    p->m_texts.push_back(std::move(t));
    return p;
}

struct Fixture {
    CKetTVPVRApp app;
    TestFrame f;
    std::vector<plat::WParam> frameKeys;

    explicit Fixture(bool withPopMenu = true) {
        app.m_bWindowMode = false;
        f.onMessage(plat::WM_CREATE, {});
        f.onMessage(plat::WM_DESTROY, {});
        plat::CreateParams cp;
        cp.className = "NuvadexWaitTestFrame";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = Rect::fromSize(0, 0, 960, 600);
        f.create(cp);
        f.onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) -> plat::LResult {
            frameKeys.push_back(w);
            return 0;
        });
        if (withPopMenu) {
            auto pop = std::make_unique<_CViewPanel>();
            pop->m_sName = "popMenu";
            pop->m_nFillType = 0;
            pop->m_clrStart = pop->m_clrEnd = plat::rgb(20, 20, 60);
            pop->m_nRoundRect = 1;
            pop->m_cellTypes.push_back(Look(plat::rgb(60, 60, 60)));
            pop->m_cellTypes.push_back(Look(plat::rgb(200, 30, 30)));
            f.m_arPanelStyles.push_back(std::move(pop));
        }
    }
};

// --- the progress popup ---------------------------------------------------------------------

TEST(ProgressPopup, CountersPercentagesAndBars) {
    Fixture x;
    struct Case {
        const char* name;
        const char* item;
        int total, current, partTotal, partDone;
        const char* counter;
        const char* percent;
        int bar1, bar2;  // filled share of the bar in per mille, -1 not drawn
    };
    const Case cases[] = {
        {"default item", nullptr, 10, 3, 100, 50, "File : 3 / 10", "50%", 300, 500},
        {"named items", "Track", 4, 4, 2000, 500, "Track : 4 / 4", "25%", 1000, 250},
        {"nothing done shows 1%", nullptr, 10, 0, 100, 0, "File : 0 / 10", "1%", 0, 0},
        {"zero totals draw no bars", nullptr, 0, 0, 0, 0, "File : 0 / 0", "", -1, -1},
        {"a part above its total fills the bar", nullptr, 5, 9, 100, 300, "File : 9 / 5", "300%", 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGenProgress p("Importing Music Files...", true, true, false, c.item);
        p.m_nTotal = c.total;
        p.m_nCurrent = c.current;
        p.m_nPartTotal = c.partTotal;
        p.m_nPartDone = c.partDone;
        ASSERT_TRUE(p.Open(x.f.handle()));
        EXPECT_EQ(p.windowRect(), Rect::fromSize(320, 225, 320, 150)) << "a third of 960, a quarter of 600";
        p.Repaint();
        Pump();
        EXPECT_EQ(p.m_sText, "Importing Music Files...");
        EXPECT_EQ(p.m_sLastCounter, c.counter);
        EXPECT_EQ(p.m_sLastPercent, c.percent);
        auto share = [](int filled, const Rect& bar) { return filled < 0 ? -1 : filled * 1000 / std::max(bar.width(), 1); };
        EXPECT_NEAR(share(p.m_nLastBar1, p.m_rcLastBar1), c.bar1, 5);
        EXPECT_NEAR(share(p.m_nLastBar2, p.m_rcLastBar2), c.bar2, 5);
        EXPECT_FALSE(p.m_bLastBuiltIn);
        EXPECT_TRUE(p.hasRegion()) << "the round \"popMenu\" shapes the window";
        // The two buttons side by side, 4 pixels apart, 8 above the bottom.
        ASSERT_EQ(p.m_aRects.size(), 2u);
        EXPECT_EQ(p.m_aRects[1].left, p.m_aRects[0].right + 4);
        EXPECT_EQ(p.m_aRects[0].bottom, 150 - 8);
        EXPECT_EQ(p.m_aLabels[0], "Abbruch");
        EXPECT_EQ(p.m_aLabels[1], "Back");
        p.DestroyWindow();
    }
    // The text is asked for as a key.
    EXPECT_NE(std::find(x.f.asked.begin(), x.f.asked.end(), "@Importing Music Files..."), x.f.asked.end());
}

TEST(ProgressPopup, CancelAndBackWhileTheJobPumps) {
    Fixture x;
    CGenProgress p("@Copying", true, true, true, nullptr);
    std::vector<int> reported;
    p.m_onCopyEvent = [&](int code) { reported.push_back(code); };
    p.m_nTotal = 5;
    ASSERT_TRUE(p.Open(x.f.handle()));
    EXPECT_EQ(p.m_nSel, 0) << "Cancel is selected at first";

    // The job: five steps; between them the popup serves its input. A key for the frame
    // waits until the job is done (nothing re-enters the job).
    int steps = 0;
    for (int i = 1; i <= 5; ++i) {
        p.m_nCurrent = i;
        if (i == 3) {
            x.f.post(plat::WM_KEYDOWN, plat::VK_F1, 0);
            p.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        }
        ++steps;
        if (p.Step()) break;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(p.m_bCancelled);
    EXPECT_TRUE(x.frameKeys.empty()) << "the frame's key waits for the job's end";
    Pump();
    EXPECT_EQ(x.frameKeys, std::vector<plat::WParam>{plat::VK_F1});
    EXPECT_EQ(reported, std::vector<int>{3}) << "Escape reports cancel to the copy job";

    // Right moves to Back; Enter presses it: Backspace reports back.
    p.m_bCancelled = false;
    p.post(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    p.post(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);  // stays on the last button
    p.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    p.Step();
    p.Step();  // the Backspace Enter posted
    Pump();
    EXPECT_EQ(p.m_nSel, 1);
    EXPECT_FALSE(p.m_bCancelled);
    EXPECT_EQ(reported, (std::vector<int>{3, 4}));
    // The wheel up moves back to Cancel; a click on Back presses it.
    p.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    EXPECT_EQ(p.m_nSel, 0);
    const Rect back = p.m_aRects.at(1);
    p.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(back.left + 2, back.top + 2));
    Pump();
    EXPECT_EQ(reported, (std::vector<int>{3, 4, 4}));
    // The browser-back command is Backspace.
    p.send(plat::WM_APPCOMMAND, 0, plat::makeLParam(0, plat::APPCOMMAND_BROWSER_BACKWARD));
    Pump();
    EXPECT_EQ(reported, (std::vector<int>{3, 4, 4, 4}));
    p.DestroyWindow();

    // Without the notify-copy flag Escape only sets the cancel request; with only the Back
    // flag there is a label but no button, and Enter posts Backspace (nothing selected).
    CGenProgress plain("Downloading Updates", false, true, false, nullptr);
    plain.m_onCopyEvent = [&](int code) { reported.push_back(code); };
    ASSERT_TRUE(plain.Open(x.f.handle()));
    plain.Step();
    EXPECT_EQ(plain.m_aLabels, std::vector<std::string>{"Back"});
    EXPECT_TRUE(plain.m_aRects.empty());
    EXPECT_EQ(plain.m_nSel, -1);
    plain.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    plat::Message posted;
    ASSERT_TRUE(plat::peekMessage(posted, plain.handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN, true));
    EXPECT_EQ(posted.wParam, plat::VK_BACK);
    plain.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    Pump();
    EXPECT_TRUE(plain.m_bCancelled);
    EXPECT_EQ(reported.size(), 4u) << "nothing reported without the notify-copy flag";
}

TEST(ProgressPopup, DesignWithoutPopMenuPaintsTheBuiltInLook) {
    Fixture x(false);
    const bool first = skin_popup::BuiltInLookUses() == 0;
    CGenProgress p("Importing Photos...", true, false, false, nullptr);
    p.m_nTotal = 2;
    p.m_nCurrent = 1;
    p.m_nPartTotal = 100;
    p.m_nPartDone = 40;
    ASSERT_TRUE(p.Open(x.f.handle()));
    p.Step();
    p.Step();
    EXPECT_TRUE(p.m_bLastBuiltIn);
    EXPECT_EQ(p.m_sLastPercent, "40%");
    EXPECT_EQ(CountLogged(x.f, "built-in look"), first ? 1 : 0) << "logged once in the run";
    const int uses = skin_popup::BuiltInLookUses();
    EXPECT_GE(uses, 2);
    CGenWait w;
    ASSERT_TRUE(w.ShowWait(x.f.handle(), "Loading...", x.f.windowRect()));
    w.show(plat::SW_SHOW);
    w.invalidate();
    w.update();
    Pump();
    EXPECT_EQ(CountLogged(x.f, "built-in look"), first ? 1 : 0);
    EXPECT_GT(skin_popup::BuiltInLookUses(), uses) << "the busy popup stands on it too";
    std::string face;
    int height = 0;
    plat::Color colour = 0;
    CDVDWaitDlg::DesignFont(face, height, colour);
    EXPECT_EQ(face, "Arial");
    EXPECT_EQ(height, 20);
    EXPECT_EQ(colour, 0xFFFFFFu);
}

// --- the busy popup and the DVD wait box ---------------------------------------------------

class Clocked : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 5'000'000)); }
};

TEST_F(Clocked, BusyHighlightStepsOncePerSecondAndStopsWhenClosed) {
    Fixture x;
    auto w = std::make_unique<CGenWait>();
    ASSERT_TRUE(w->ShowWait(x.f.handle(), "Reading...", x.f.windowRect()));
    w->show(plat::SW_SHOW);
    EXPECT_EQ(w->GetText(), "Lesen...") << "looked up as the word before the dots";
    EXPECT_EQ(std::string(w->m_szText), "Lesen...");
    EXPECT_EQ(w->windowRect(), Rect::fromSize((960 - 250) / 2, (600 - 64) / 2, 250, 64));
    EXPECT_TRUE(w->IsAnimating());
    // The first step at once, then one per second of the clock: along the eight characters
    // and round again.
    std::vector<int> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(i % 8);
        ASSERT_TRUE(Until([&] { return w->ShownSteps().size() > static_cast<size_t>(i); })) << i;
        EXPECT_LE(w->WorkerSteps(), i + 1) << "no step before its second";
        plat::advanceTestClock(1000);
    }
    EXPECT_EQ(std::vector<int>(w->ShownSteps().begin(), w->ShownSteps().begin() + 10), expected);
    EXPECT_EQ(w->m_nFontHeight, 18);
    // Closed: the stop event ends the worker's wait at once (the clock does not move).
    const int64_t before = plat::clockMilliseconds();
    w->DestroyWindow();
    EXPECT_FALSE(w->IsAnimating());
    EXPECT_TRUE(w->StoppedInTime());
    EXPECT_EQ(plat::clockMilliseconds(), before);
    EXPECT_FALSE(w->exists());
    w.reset();
    Pump();  // steps still queued find the popup gone

    // In window mode: a fifth of the main window's width, a twelfth of its height, the font
    // scaled to its height; destroying the window directly stops the worker too.
    x.app.m_bWindowMode = true;
    CGenWait small;
    ASSERT_TRUE(small.ShowWait(x.f.handle(), "@Checking", x.f.windowRect()));
    small.show(plat::SW_SHOW);
    EXPECT_EQ(small.windowRect().width(), 960 / 5);
    EXPECT_EQ(small.windowRect().height(), 600 / 12);
    small.invalidate();
    small.update();
    Pump();
    EXPECT_EQ(small.m_nFontHeight, 600 * 18 / 1080);
    small.destroy();
    EXPECT_FALSE(small.IsAnimating());
}

TEST_F(Clocked, DVDWaitBoxBlinksTwiceASecondAndStopsWhenClosed) {
    Fixture x;
    CDVDWaitDlg box;
    ASSERT_TRUE(box.Create(x.f.handle()));
    box.m_sText = "Reading the disc";
    box.SetTextFont("DejaVu Sans", 20, plat::rgb(255, 200, 0));
    const Rect r = box.windowRect();
    EXPECT_NEAR(r.left + r.width() / 2, 960, 1) << "centred on the screen";
    EXPECT_NEAR(r.top + r.height() / 2, 540, 1);
    EXPECT_TRUE(box.IsBlinking());
    EXPECT_EQ(box.CurrentColour(), plat::rgb(255, 200, 0));
    // One toggle every 500 ms of the clock, the first one period after opening.
    ASSERT_TRUE(Until([&] { return box.BlinkSteps() >= 1; }));
    EXPECT_TRUE(box.ShownStates().empty());
    for (int i = 0; i < 4; ++i) {
        plat::advanceTestClock(500);
        ASSERT_TRUE(Until([&] { return box.ShownStates().size() > static_cast<size_t>(i); })) << i;
    }
    EXPECT_EQ(box.ShownStates(), (std::vector<bool>{true, false, true, false}));
    plat::advanceTestClock(500);
    ASSERT_TRUE(Until([&] { return box.ShownStates().size() == 5; }));
    EXPECT_EQ(box.CurrentColour(), plat::rgb(0, 55, 255)) << "the inverse colour";
    const int64_t before = plat::clockMilliseconds();
    box.OnCancel();
    EXPECT_FALSE(box.IsBlinking());
    EXPECT_TRUE(box.StoppedInTime());
    EXPECT_EQ(plat::clockMilliseconds(), before);
    EXPECT_FALSE(box.exists());
}

// --- the animation worker ----------------------------------------------------------------------

TEST_F(Clocked, FailingStepIsSkippedAndLoggedOnce) {
    Fixture x;
    std::atomic<int> calls{0};
    skin_anim::CAnimThread t("test worker", [&]() -> int {
        if (++calls <= 3) throw std::runtime_error("no picture");
        return 100;
    });
    ASSERT_TRUE(t.Begin());
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(Until([&] { return t.Steps() >= i; })) << i;
        plat::advanceTestClock(1000);
    }
    EXPECT_TRUE(t.End());
    Pump();
    EXPECT_EQ(CountLogged(x.f, "test worker: an animation step failed (no picture)"), 1);
}

// --- the animated picture --------------------------------------------------------------------

// A GIF of solid 4 x 4 frames in the given palette colours with delays in hundredths of a
// second, written by this test (LZW with a clear code before every pixel: 3-bit codes).
std::string MakeGif(const std::vector<int>& colours, const std::vector<int>& delays) {
    std::string g = "GIF89a";
    auto u16 = [&](int v) {
        g += char(v & 0xFF);
        g += char((v >> 8) & 0xFF);
    };
    u16(4);
    u16(4);
    g += char(0xF1);  // global table of 4 colours
    g += char(0);
    g += char(0);
    const unsigned char pal[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    g.append(reinterpret_cast<const char*>(pal), 12);
    g += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    u16(0);
    g += char(0);
    for (size_t f = 0; f < colours.size(); ++f) {
        g += "\x21\xF9\x04";
        g += char(0);
        u16(delays[f]);
        g += char(0);
        g += char(0);
        g += char(0x2C);
        u16(0);
        u16(0);
        u16(4);
        u16(4);
        g += char(0);
        g += char(2);  // minimum code size
        std::string data;
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << bits;
            bits += 3;
            while (bits >= 8) {
                data += char(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int i = 0; i < 16; ++i) {
            put(4);
            put(colours[f]);
        }
        put(5);
        if (bits > 0) data += char(acc & 0xFF);
        g += char(data.size());
        g += data;
        g += char(0);
    }
    g += char(0x3B);
    return g;
}

std::string WriteGif(const std::string& name, const std::vector<int>& colours, const std::vector<int>& delays) {
    const std::string path = ndx::test::home() + "/" + name;
    std::ofstream(path, std::ios::binary) << MakeGif(colours, delays);
    return path;
}

class Target : public plat::Window {
public:
    ImageEx* picture = nullptr;
    std::vector<plat::ThreadId> painters;
    Target() {
        onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
            painters.push_back(plat::currentThreadId());
            if (plat::Canvas* c = paintCanvas(); c && picture) picture->Paint(*c);
            return 0;
        });
        plat::CreateParams cp;
        cp.className = "NuvadexAnimTarget";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = Rect::fromSize(0, 0, 100, 80);
        create(cp);
    }
};

TEST_F(Clocked, GifFramesAdvanceInOrderAtTheirDelays) {
    Fixture x;
    const std::string path = WriteGif("three.gif", {0, 1, 2}, {10, 20, 30});
    Target target;
    auto img = std::make_unique<ImageEx>(path);
    ASSERT_TRUE(img->IsLoaded());
    EXPECT_EQ(img->m_nFrames, 3u);
    EXPECT_EQ(img->m_pFrameDelays, (std::vector<uint32_t>{10, 20, 30}));
    target.picture = img.get();
    EXPECT_FALSE(img->StartAnimation(&target, 5, 6));
    EXPECT_TRUE(img->IsAnimating());
    // Frame 0 twice, then the file's order; each wait is the delay of the frame after the
    // one just selected.
    const std::vector<int> frames = {0, 0, 1, 2, 0, 1, 2};
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(Until([&] { return img->ShownFrames().size() > i && img->Waits().size() > i; })) << i;
        plat::advanceTestClock(img->Waits()[i]);
    }
    EXPECT_EQ(std::vector<int>(img->ShownFrames().begin(), img->ShownFrames().begin() + 7), frames);
    const std::vector<int> waits = img->Waits();
    EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 6),
              (std::vector<int>{200, 300, 100, 200, 300, 100}));
    EXPECT_EQ(img->GetActiveFrame(), img->ShownFrames().back());
    for (plat::ThreadId t : target.painters) EXPECT_EQ(t, plat::mainThreadId()) << "the worker never paints";

    // A second start hands the new place to the running worker: its next frames go there.
    const size_t shown = img->ShownFrames().size();
    EXPECT_FALSE(img->StartAnimation(&target, 40, 30));
    EXPECT_EQ(img->GetRect(), Rect::fromSize(40, 30, 4, 4));
    for (int i = 0; i < 3; ++i) {
        plat::advanceTestClock(300);
        ASSERT_TRUE(Until([&] { return img->ShownFrames().size() > shown + size_t(i); })) << i;
    }
    EXPECT_EQ(img->ShownPositions().back(), (plat::Point{40, 30}));

    // Paused, then resumed: the frames go on; a paused animation is resumed and stopped when
    // the picture is deleted.
    img->PauseAnimation(true);
    EXPECT_TRUE(img->m_bPaused);
    img->PauseAnimation(false);
    const size_t now = img->ShownFrames().size();
    plat::advanceTestClock(300);
    ASSERT_TRUE(Until([&] { return img->ShownFrames().size() > now; }));
    img->PauseAnimation(true);
    plat::advanceTestClock(300);
    const int64_t before = plat::clockMilliseconds();
    img.reset();
    target.picture = nullptr;
    EXPECT_EQ(plat::clockMilliseconds(), before);
    Pump();
}

TEST_F(Clocked, StillPicturesAndAWorkerThatCannotStart) {
    Fixture x;
    Target target;
    // A single frame and a picture made in code start no worker.
    ImageEx one(WriteGif("one.gif", {1}, {10}));
    ASSERT_TRUE(one.IsLoaded());
    EXPECT_FALSE(one.StartAnimation(&target, 0, 0));
    EXPECT_FALSE(one.IsAnimating());
    one.PauseAnimation(true);
    EXPECT_FALSE(one.m_bPaused) << "nothing to pause";
    plat::Image dot(8, 8);
    dot.fill(0xFF00FF00);
    ImageEx still(std::move(dot));
    EXPECT_FALSE(still.StartAnimation(&target, 10, 10));
    EXPECT_FALSE(still.IsAnimating());
    // A file that cannot be read has no frames and starts nothing.
    ImageEx none(ndx::test::home() + "/missing.gif");
    EXPECT_FALSE(none.IsLoaded());
    EXPECT_TRUE(none.m_bLoaded);
    EXPECT_FALSE(none.StartAnimation(&target, 0, 0));
    // Frames whose file gives no delay show for a tenth of a second each (no busy spin).
    {
        ImageEx nodelay(WriteGif("nodelay.gif", {0, 1}, {0, 0}));
        EXPECT_FALSE(nodelay.StartAnimation(&target, 0, 0));
        ASSERT_TRUE(Until([&] { return nodelay.Waits().size() >= 1; }));
        EXPECT_EQ(nodelay.Waits().front(), 100);
    }
    // No thread to be had: the first frame stays, still; StartAnimation says so.
    ImageEx anim(WriteGif("two.gif", {0, 2}, {10, 10}));
    skin_anim::CAnimThread::FailNextStart();
    EXPECT_TRUE(anim.StartAnimation(&target, 20, 20));
    EXPECT_FALSE(anim.IsAnimating());
    target.picture = &anim;
    target.invalidate();
    target.update();
    Pump();
    const plat::Image shot = target.renderToImage();
    EXPECT_EQ(shot.colorAt(21, 21), plat::rgb(255, 0, 0)) << "frame 0 is red";
    target.picture = nullptr;
    // The busy popup without a worker still paints its message.
    skin_anim::CAnimThread::FailNextStart();
    CGenWait w;
    ASSERT_TRUE(w.ShowWait(x.f.handle(), "Loading...", x.f.windowRect()));
    EXPECT_FALSE(w.IsAnimating());
    EXPECT_GE(CountLogged(x.f, "busy popup: no animation thread"), 1);
}

}  // namespace
