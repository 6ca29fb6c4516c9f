#pragma once
// The fixture of the on-screen window tests: the application object with a DVD player
// window (800 x 600 at the screen's corner) and optionally a file player, the stand-in
// design manager, a presenter on the player window, and comparison against the reviewed
// reference pictures of tests/data (a picture that differs is written to the test's
// temporary folder for review).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/testclock.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "shell_frame.h"
#include "video/Presenter.h"
#include "ndx_ui.h"

namespace playertest {

// A 6-second file of picture and tone (MPEG-2 in a transport stream), made once per run
// (shared by the suite's processes) and linked into this process's home: the tests only play it.
inline const std::string& TestMediaFile() {
    static const std::string path = [] {
        const std::string p = ndx::test::home() + "/six-seconds.ts";
        const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 "
                                "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -ac 2 -c:v mpeg2video -g 12 "
                                "-bf 0 -b:v 200k -c:a mp2 -b:a 64k -f mpegts '{out}'";
        const std::string shared = ndx::test::sharedMedia("six-seconds.ts", cmd);
        EXPECT_FALSE(shared.empty()) << cmd;
        EXPECT_TRUE(!shared.empty() && plat::renameFile(shared, p)) << p;
        return p;
    }();
    return path;
}

inline void EnsureSurfaceUi() {
    ndx::test::ensureUi();
}

// The picture against tests/data/<name>: same size, and no more than 1 % of the pixels
// off by more than 48 in a channel (font smoothing may differ by a shade).
inline void ExpectReferencePicture(const plat::Image& image, const std::string& name) {
    const std::string ref = std::string(PLAYER_TEST_DATA) + "/" + name;
    const plat::Image expected = plat::Image::load(ref);
    const char* tmp = std::getenv("TMPDIR");
    const std::string out = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    if (expected.isNull() || expected.size() != image.size()) {
        image.save(out);
        ADD_FAILURE() << name << ": no reference of this size; the picture is in " << out;
        return;
    }
    int off = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const plat::Argb a = image.argbAt(x, y), b = expected.argbAt(x, y);
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 48) {
                    ++off;
                    break;
                }
        }
    if (off * 100 > image.width() * image.height()) {
        image.save(out);
        ADD_FAILURE() << name << ": " << off << " pixels differ; the picture is in " << out;
    }
}

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureSurfaceUi();
        ketdvd::CKetDVDPlayerApp& app = ketdvd::App();
        app.m_pUIMgr = nullptr;
        app.m_disp = ketdvd::CDispParams{};
        app.m_bUseFade = true;
        app.m_nFontZoom = 0;
        app.m_sTitle.clear();
        app.m_bFilePlayerActive = false;
        app.m_pFilePlayer.reset();
        app.m_pDVDPlayer = std::make_unique<ketdvd::CDVDPlayer>();
        // The on-screen windows need the player's window only: it is made without building
        // its DVD graph.
        app.m_pDVDPlayer->onMessage(plat::WM_CREATE, {});
        plat::CreateParams cp;
        cp.className = "KetDVDClass";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 800, 600};
        ASSERT_TRUE(app.m_pDVDPlayer->create(cp));
        app.m_pDVDPlayer->show(plat::SW_SHOWNA);
    }
    void TearDown() override {
        ketdvd::CKetDVDPlayerApp& app = ketdvd::App();
        if (presenter_) presenter_->AdviseNotify(nullptr);
        if (auto* r = dynamic_cast<plat::RenderlessControl*>(renderer_.get())) r->setPresenter(nullptr);
        app.m_pUIMgr = nullptr;
        app.m_pDVDPlayer.reset();
        app.m_pFilePlayer.reset();
        presenter_ = nullptr;
        renderer_ = nullptr;
    }

    ketdvd::CDVDPlayer* Dvd() { return ketdvd::App().m_pDVDPlayer.get(); }
    // A file player window over the same place, made the active player.
    ketdvd::CFilePlayer* UseFilePlayer() {
        ketdvd::CKetDVDPlayerApp& app = ketdvd::App();
        app.m_pFilePlayer = std::make_unique<ketdvd::CFilePlayer>();
        plat::CreateParams cp;
        cp.className = "KetFileClass";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 800, 600};
        EXPECT_TRUE(app.m_pFilePlayer->create(cp));
        app.m_pFilePlayer->show(plat::SW_SHOWNA);
        app.m_bFilePlayerActive = true;
        return app.m_pFilePlayer.get();
    }
    plat::Ref<UIMgr> UseDesign() {
        auto mgr = plat::makeObject<UIMgr>();
        ketdvd::App().m_pUIMgr = mgr;
        return mgr;
    }
    void SetFullScreen(bool on) {
        // Full screen places the video window: a plain renderer's stands in for the graph's.
        if (on && !Dvd()->pVW) {
            plat::Ref<plat::Filter> video;
            EXPECT_EQ(plat::createFilter(plat::CLSID_VideoRendererDefault, &video), plat::S_OK);
            Dvd()->pVW = plat::queryInterface<plat::VideoWindow>(video);
        }
        if (on) Dvd()->SetFullScreen();
        else Dvd()->DoSetWindowPos(Dvd()->windowRect());
    }
    // A presenter on the window of the player (the DVD player unless given) with one frame
    // presented, so named images can be placed.
    plat::Ref<CAllocator> UsePresenter(ketdvd::CPlayerWindow* player = nullptr) {
        if (!player) player = Dvd();
        EXPECT_EQ(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &renderer_), plat::S_OK);
        auto* config = dynamic_cast<plat::VmrFilterConfig*>(renderer_.get());
        EXPECT_EQ(config->setRenderingMode(plat::VMRMode_Renderless), plat::S_OK);
        plat::HResult hr = plat::E_FAIL;
        presenter_ = plat::makeObject<CAllocator>(&hr, player->handle(), false);
        EXPECT_EQ(hr, plat::S_OK);
        presenter_->AdviseNotify(dynamic_cast<plat::RenderlessControl*>(renderer_.get()));
        std::vector<uint8_t> frame(64 * 48 * 4, 0x40);
        plat::PresentedFrame f;
        f.pixels = frame.data();
        f.width = 64;
        f.height = 48;
        f.stride = 64 * 4;
        EXPECT_EQ(presenter_->presentFrame(f), plat::S_OK);
        if (auto* dvd = dynamic_cast<ketdvd::CDVDPlayer*>(player)) dvd->m_pPresenter = presenter_;
        if (auto* file = dynamic_cast<ketdvd::CFilePlayer*>(player)) file->m_pPresenter = presenter_;
        return presenter_;
    }
    // Runs the queued messages of this thread.
    static void Pump() {
        plat::LoopOptions o;
        o.timeoutMs = 0;
        plat::runUntil([] { return false; }, o);
    }

    static void ExpectReference(const plat::Image& image, const std::string& name) {
        ExpectReferencePicture(image, name);
    }

private:
    plat::Ref<plat::Filter> renderer_;
    plat::Ref<CAllocator> presenter_;
};

} // namespace playertest
