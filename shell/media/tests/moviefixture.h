#pragma once
// A frame without a window whose movies provider the movie records reach, and a folder of
// the test's own for fixture files.
#include <memory>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "media/movieprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace movietest {

struct MovieFrame {
    CKetTVPVRApp app;  // tracing on: the frame's log is written
    CMainFrame frame;  // no window
    CMoviesDataProvider* movies = nullptr;
    std::string dir;  // empty at the start of each test
    MovieFrame() {
        ndx::test::ensureUi();
        app.m_bTraceProg = true;
        auto p = std::make_unique<CMoviesDataProvider>();
        movies = p.get();
        frame.m_pMoviesProvider = std::move(p);
        frame.m_pCurProvider = movies;
        frame.m_sDataFolder = plat::joinPath(ndx::test::home(), "data");
        plat::makeFolders(frame.m_sDataFolder);
        dir = plat::joinPath(ndx::test::home(), "movies");
        plat::removeTree(dir);
        plat::makeFolders(dir);
    }
    ~MovieFrame() {
        frame.m_pCurProvider = nullptr;
        frame.m_pSelRecord.reset();
        frame.m_pMoviesProvider.reset();
    }
    std::string Path(const std::string& rel) const { return plat::joinPath(dir, rel); }
    // Writes a file below dir, making its folders.
    std::string Write(const std::string& rel, const std::string& text) const {
        const std::string p = Path(rel);
        plat::makeFolders(plat::parentPath(p));
        plat::writeFileAtomic(p, text);
        return p;
    }
};

// A movie with a title and an information text.
inline std::unique_ptr<CMovieData> Movie(const std::string& title, const std::string& info = {}) {
    auto m = std::make_unique<CMovieData>();
    m->SetTitle(title);
    m->SetInfoText(info);
    return m;
}

}  // namespace movietest
