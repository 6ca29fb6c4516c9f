#pragma once
// A frame with its window and the details design, the movies provider it makes itself, and a
// window standing for the player's video window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "frame_fixture.h"
#include "media/movieprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"

namespace movie_test {

// A frame with its window, the details design, the movies provider it makes itself, and the
// player's video window.
struct DetailsFrame {
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    CMoviesDataProvider* p = nullptr;
    std::string root = plat::joinPath(ndx::test::home(), "moviedetails");
    plat::Window video;

    DetailsFrame() {
        ndx::test::ensureUi();
        plat::removeTree(root);
        plat::makeFolders(plat::joinPath(root, "data/Logs"));
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 800, 600};
        plat::appProfile().writeInt("Settings", "UseFade", 0);
        plat::appProfile().writeInt("Settings", "SendMovieInfo", 0);
        plat::appProfile().writeString("DVD", "Drive", "/dev/sr0");
        frame.m_sDataFolder = plat::joinPath(root, "data");
        frame.m_sInstallFolder = NDX_STAGE_DIR;
        frame.m_sDesignFolder = NDX_MOVIE_DETAILS_DATA;
        frame.ReadDesignFile(plat::joinPath(NDX_MOVIE_DETAILS_DATA, "details.xml"), false);
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        plat::CreateParams cp;
        cp.className = "NDXTestVideo";
        cp.style = plat::WS_POPUP;
        cp.rect = {100, 60, 740, 540};  // 640 x 480
        cp.background = plat::rgb(0, 0, 0);
        EXPECT_TRUE(video.create(cp));
        video.show(plat::SW_SHOWNA);
        p = frame.MoviesProvider();
    }
    ~DetailsFrame() {
        plat::appProfile().writeInt("Settings", "SendMovieInfo", 0);
        frame.m_pMoviesProvider.reset();
        frame.m_pSelRecord.reset();
        frame.m_player = nullptr;
        video.destroy();
        frame_test::DestroyFrameWindows(frame);
    }
    // The data folder's Events.xml, loaded; the events log emptied.
    void Events(const std::string& xml) {
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(frame.m_sDataFolder, "Events.xml"), xml));
        ASSERT_TRUE(frame.m_events.Load(frame.m_sDataFolder));
        plat::removeFile(LogPath());
    }
    std::string LogPath() const { return plat::joinPath(frame.m_sDataFolder, "Logs/Events.log"); }
    // The information request of a picture of that size shown at dstW x dstH in the video window.
    std::array<int32_t, 7> Record(int srcW, int srcH, int dstW = 640, int dstH = 480) const {
        return {srcW, srcH, 0, 0, dstW, dstH, static_cast<int32_t>(video.handle())};
    }
    CTVBitmapDrawList& Composer() const { return static_cast<CTVBitmapDrawList&>(*p->m_pDrawList); }
};

}  // namespace movie_test
