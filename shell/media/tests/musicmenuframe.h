/*
 * Builds a frame window and hands it a music provider that is also its current provider, so a
 * derived fixture can drive the provider directly and see what reaches the frame. Teardown takes
 * the pieces apart in dependency order, the window last.
 */
#pragma once
// A music provider owned by a frame with its window (its menus answered, its messages kept),
// the provider's data folder a fresh one of the test's own, nothing played on adding.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/musicview.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "media/musicprovider.h"
#include "movie_frame.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "skin/srchkeyboard.h"

namespace music_test {

class MusicMenuFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        // The running test's name picks the folder, so tests in one fixture don't see each other's
        // files.
        dir = plat::joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        plat::removeTree(dir);
        ASSERT_TRUE(plat::makeFolders(dir));
        ASSERT_TRUE(frame_test::CreateFrameWindow(frame, {0, 0, 640, 480}));
        frame.m_sDataFolder = dir;
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 0));
        auto provider = std::make_unique<CMusicDataProvider>();
        // Taken before the move below, which leaves the local pointer null.
        p = provider.get();
        p->m_pFrame = &frame;
        p->m_sDataFolder = dir;
        frame.m_pMusicProvider = std::move(provider);
        frame.m_pCurProvider = p;
    }
    void TearDown() override {
        if (frame.m_pMusicView && frame.m_pMusicView->HasWindow()) frame.StopNowPlaying();
        // The list, current-provider pointer and keyboard go while the provider still exists; the
        // keyboard is reached through it.
        frame.m_pViewList.reset();
        frame.m_pCurProvider = nullptr;
        frame.m_pSelRecord.reset();
        if (p->m_pKeyboard && p->m_pKeyboard->exists()) p->m_pKeyboard->DestroyWindow();
        frame.m_pMusicProvider.reset();
        frame_test::DestroyFrameWindows(frame);
    }

    std::string dir;
    movie_test::MenuFrame frame;
    // Not owning: the frame holds the provider, and this dangles once TearDown resets it.
    CMusicDataProvider* p = nullptr;
};

}  // namespace music_test
