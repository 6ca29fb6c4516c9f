// A screen capture of the frame on a private X server: "@guidecap" writes
// Screencaps/guidecap.jpg, and the picture matches what X shows of the frame (its view and
// a details window with a scrolling text) within JPEG's tolerance. The screenshot and the
// capture stay in the test's output folder for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "design/datarec.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "frame_fixture.h"
#include "xshot.h"

namespace {

const auto* const g_env = ndx::test::useXvfb("frame_capture_xvfb_tests");
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/frame_capture_xvfb";

struct Rec : _CDataRec {
    std::string FormatText(std::string_view, int) override {
        return "A long programme title that scrolls through its place in the details window";
    }
};

TEST(CaptureOnX, GuidecapMatchesTheScreenWithinJpegTolerance) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 640, 480};
    CMainFrame frame;
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect(0, 0, 640, 480)));
    frame.m_sDataFolder = plat::joinPath(plat::dataFolder(), "capture");
    plat::makeFolders(frame.m_sDataFolder);
    auto view = std::make_unique<_CViewPanel>();
    frame.m_pCurrentView = view.get();
    // The view: four coloured blocks; a details panel with a scrolling title.
    frame.m_screen = plat::Image(640, 480);
    {
        plat::Canvas c(frame.m_screen);
        c.fillRect({0, 0, 320, 240}, plat::rgb(200, 40, 40));
        c.fillRect({320, 0, 640, 240}, plat::rgb(40, 40, 200));
        c.fillRect({0, 240, 320, 480}, plat::rgb(40, 160, 40));
        c.fillRect({320, 240, 640, 480}, plat::rgb(220, 220, 220));
    }
    frame.m_background = frame.m_screen;
    view->m_details.resize(1);
    _CBasicPanelStyle& p = view->m_details[0];
    p.m_nFillType = 0;
    p.m_clrStart = plat::rgb(20, 20, 60);
    _CTextStyle t;
    t.m_sFont = "DejaVu Sans";
    t.m_nSize = 24;
    t.m_clrText = plat::rgb(255, 255, 255);
    t.m_nScrollType = 1;
    t.m_nScrollDelay1 = 600000;  // it stays at its start while the test looks
    t.m_rcItem = {10, 10, 390, 50};
    p.m_texts.push_back(std::move(t));
    frame.show(plat::SW_SHOW);
    auto d = std::make_unique<CDetails>(&frame, 0);
    ASSERT_TRUE(d->Create());
    d->move({120, 300, 520, 360}, false);
    d->show(plat::SW_SHOWNA);
    Rec rec;
    d->SetRecord(&rec, true);
    frame.m_arDetails.push_back(std::move(d));

    // What X shows once the frame and the window have painted.
    const std::string shotFile = ndx::test::shotPath(kOut, "screen.png");
    plat::Image screen;
    plat::LoopOptions wait;
    wait.timeoutMs = 30000;
    wait.pollMs = 100;
    plat::runUntil([&] {
        screen = ndx::test::XShot(shotFile);
        return !screen.isNull() && screen.colorAt(20, 20) == plat::rgb(200, 40, 40) &&
               screen.colorAt(130, 355) == plat::rgb(20, 20, 60);
    }, wait);
    ASSERT_FALSE(screen.isNull());
    ASSERT_EQ(screen.colorAt(130, 355), plat::rgb(20, 20, 60)) << "see " << kOut;

    ASSERT_TRUE(frame.CaptureScreen("@guidecap")) << frame.m_sCaptureError;
    const std::string file = plat::joinPath(frame.m_sDataFolder, "Screencaps/guidecap.jpg");
    ASSERT_TRUE(plat::fileExists(file));
    const plat::Image cap = plat::Image::load(file);
    ASSERT_EQ(cap.width(), 640);
    ASSERT_EQ(cap.height(), 472);
    cap.save(kOut + "/guidecap.png", "PNG");
    // JPEG at quality 50: channels within 40 nearly everywhere, edges allowed more.
    long total = 0;
    int far = 0;
    for (int y = 0; y < cap.height(); ++y)
        for (int x = 0; x < cap.width(); ++x) {
            const plat::Color a = cap.colorAt(x, y), b = screen.colorAt(x, y);
            const int diff = std::max({std::abs(plat::redOf(a) - plat::redOf(b)),
                                       std::abs(plat::greenOf(a) - plat::greenOf(b)),
                                       std::abs(plat::blueOf(a) - plat::blueOf(b))});
            total += diff;
            far += diff > 40;
        }
    const double mean = static_cast<double>(total) / (cap.width() * cap.height());
    EXPECT_LT(mean, 6.0);
    EXPECT_LT(far, cap.width() * cap.height() / 50) << "see " << kOut;
    // The details window and its text are in the capture.
    int light = 0;
    for (int x = 130; x < 510; ++x) light += plat::redOf(cap.colorAt(x, 330)) > 150;
    EXPECT_GT(light, 10);
    for (auto& w : frame.m_arDetails) w->DestroyWindow();
    frame.m_arDetails.clear();
    frame.m_pCurrentView = nullptr;
}

}  // namespace
