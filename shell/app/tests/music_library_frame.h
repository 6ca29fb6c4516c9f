#pragma once
// The music library as a user reaches it on a frame with the shipped default design: a small
// catalogue of tagged files that the real DiscMeta scans, its album list, and a track played
// from an album's track list with the keys the list window takes.
#include <string>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "media/musicprovider.h"
#include "musicfixture.h"
#include "ndx_test.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace music_frame {

// Writes the small catalogue below the test's home, names it in the frame's data folder and
// opens the music start view on its albums (scanned on the way). False with *error set when a
// step failed.
inline bool OpenAlbumList(CMainFrame& f, std::string* error) {
    const std::string lib = plat::joinPath(ndx::test::home(), "music");
    if (!music_test::WriteTracks(lib, music_test::SmallLibrary(), error)) return false;
    music_test::WriteCatalogs(f.m_sDataFolder, {music_test::Cat("Home", lib)});
    f.m_catalogs.Load(f.m_sDataFolder);
    plat::appProfile().writeInt("Settings", "MusicArtistView", 0);
    f.InitMusicView();
    auto* music = dynamic_cast<CMusicDataProvider*>(f.m_pMusicProvider.get());
    if (!music || music->GetDataCount(-1) != 4 || !f.m_pViewList || !f.m_pViewList->exists()) {
        if (error) *error = "the album list did not open on the catalogue's four albums";
        return false;
    }
    return true;
}

// From the album list: Enter opens the first album's tracks, Enter on the first track plays it
// (the player's start notice handled). False with *error set when a step did not come about.
inline bool PlayFirstTrack(CMainFrame& f, std::string* error) {
    f.m_pViewList->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    if (f.m_nViewId != 15 || !f.m_pViewList || !f.m_pViewList->exists()) {
        if (error) *error = "Enter on an album did not open its tracks";
        return false;
    }
    f.m_pViewList->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    if (!f.m_pMusicView || !f.m_pMusicView->HasWindow()) {
        if (error) *error = "Enter on a track made no now-playing window";
        return false;
    }
    const CMusicView& view = *f.m_pMusicView;
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 5;
    if (plat::runUntil([&] { return view.m_rFile.m_nPlayStatus == 1; }, o) != plat::LoopResult::Done) {
        if (error) *error = "the player's start notice did not come";
        return false;
    }
    return true;
}

// The current view's TV area on the screen (the frame keeps it moved by its window's corner).
inline plat::Rect TVAreaOnScreen(CMainFrame& f) {
    const plat::Rect area = f.m_pCurrentView ? f.m_pCurrentView->m_tvPanel.m_rcItem : plat::Rect{};
    const plat::Point client = f.clientToScreen({0, 0});
    const plat::Point corner = f.windowRect().topLeft();
    return area.offset(client.x - corner.x, client.y - corner.y);
}

}  // namespace music_frame
