#pragma once
// A frame without a window whose music provider the music records reach (its devices, disc
// records, cover list and now-playing view), its picture cache, and a folder of the test's
// own for fixture files.
#include <memory>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "media/musicprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/image.h"

namespace musicrec_test {

struct MusicFrame {
    CKetTVPVRApp app;
    CMainFrame frame;  // no window
    CMusicDataProvider* music = nullptr;
    std::string dir;  // empty at the start of each test
    MusicFrame() {
        ndx::test::ensureUi();
        frame.m_sDataFolder = plat::joinPath(ndx::test::home(), "data");
        plat::makeFolders(frame.m_sDataFolder);
        auto p = std::make_unique<CMusicDataProvider>();
        music = p.get();
        frame.m_pMusicProvider = std::move(p);
        frame.m_pCurProvider = music;
        dir = plat::joinPath(ndx::test::home(), "music");
        plat::removeTree(dir);
        plat::makeFolders(dir);
    }
    ~MusicFrame() {
        frame.m_pCurProvider = nullptr;
        frame.m_pMusicView.reset();
        frame.m_pMusicProvider.reset();
    }
    CMusicDataProvider* operator->() const { return music; }
    std::string Path(const std::string& rel) const { return plat::joinPath(dir, rel); }
    // A picture file of one colour below dir.
    std::string Picture(const std::string& rel, int w, int h, plat::Argb color = 0xFF102030) const {
        plat::Image img(w, h);
        img.fill(color);
        const std::string p = Path(rel);
        plat::makeFolders(plat::parentPath(p));
        return img.save(p, "PNG") ? p : std::string();
    }
    // The now-playing view with its window, playing path.
    CMusicView& NowPlaying(const std::string& path) {
        if (!frame.m_pMusicView) frame.m_pMusicView = std::make_unique<CMusicView>();
        frame.m_pMusicView->CreateWnd(plat::kNoWindow, plat::Rect::fromSize(0, 0, 64, 48));
        frame.m_pMusicView->m_rFile.m_sFile = path;
        return *frame.m_pMusicView;
    }
};

// A track of the library.
inline CMusicFileRec Track(const std::string& file, const std::string& title = {}) {
    CMusicFileRec r;
    r.m_sFile = file;
    r.m_sTitle = title;
    return r;
}

}  // namespace musicrec_test
