/*
 * Lets tests call the built module through its exported functions, and gives them folders, files
 * and a Python runner to work with. The first call of dm() loads the module and binds its
 * functions; later calls share that instance, so what the module remembers, such as the last
 * cover-art list, carries over between tests in one process. If loading fails, the function
 * pointers stay null, so a test should assert on them or on lib.loaded() before calling. A typical
 * test makes a folder with scratch(), fills it with copyData(), calls the module and checks the
 * outcome with python().
 */
#pragma once
// Shared by the library's tests: the module loaded by name, scratch folders, the test
// files and python3-mutagen as an independent reader and writer of tags.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "discmeta/discmeta.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace dmtest {

// The module as the shell sees it: loaded from the stage's Components/ by name, each
// export bound by name.
struct Module {
    // Owns the loaded library. The pointers below lead into it and are valid only while it stays
    // loaded.
    plat::Library lib;
    SetFileDetailsFn SetFileDetails = nullptr;
    GetFileDetailsFn GetFileDetails = nullptr;
    GetFileDurationFn GetFileDuration = nullptr;
    StartMusicScanFn StartMusicScan = nullptr;
    DoMusicScanFn DoMusicScan = nullptr;
    EndMusicScanFn EndMusicScan = nullptr;
    FindCoverArtsFn FindCoverArts = nullptr;
    GetCoverArtURLFn GetCoverArtURL = nullptr;
    GetCDTracksFn GetCDTracks = nullptr;
    GetDiscMetaFn GetDiscMeta = nullptr;
    CopyCDTrackFn CopyCDTrack = nullptr;
    StopEncodingFn StopEncoding = nullptr;
    CheckIfStopTheGraphFn CheckIfStopTheGraph = nullptr;

    Module() {
        // The stage folder may be spelled Components or components, and the lookup without regard
        // to case finds either.
        lib.load(plat::resolveCaseInsensitive(std::string(NDX_STAGE_DIR) + "/components/" DISCMETA_LIBRARY_NAME));
        // No failure is reported here; lib keeps its error text for a test to print.
        if (!lib.loaded()) return;
        // The type given here is the only statement of the signature, as a lookup by name cannot
        // check it. It must agree with the module, or the call passes its arguments wrongly.
        SetFileDetails = lib.function<SetFileDetailsFn>("SetFileDetails");
        GetFileDetails = lib.function<GetFileDetailsFn>("GetFileDetails");
        GetFileDuration = lib.function<GetFileDurationFn>("GetFileDuration");
        StartMusicScan = lib.function<StartMusicScanFn>("StartMusicScan");
        DoMusicScan = lib.function<DoMusicScanFn>("DoMusicScan");
        EndMusicScan = lib.function<EndMusicScanFn>("EndMusicScan");
        FindCoverArts = lib.function<FindCoverArtsFn>("FindCoverArts");
        GetCoverArtURL = lib.function<GetCoverArtURLFn>("GetCoverArtURL");
        GetCDTracks = lib.function<GetCDTracksFn>("GetCDTracks");
        GetDiscMeta = lib.function<GetDiscMetaFn>("GetDiscMeta");
        CopyCDTrack = lib.function<CopyCDTrackFn>("CopyCDTrack");
        StopEncoding = lib.function<StopEncodingFn>("StopEncoding");
        CheckIfStopTheGraph = lib.function<CheckIfStopTheGraphFn>("CheckIfStopTheGraph");
    }
};

inline Module& dm() {
    static Module m;
    return m;
}

inline std::string dataFile(const std::string& name) { return std::string(NDX_TEST_DATA) + "/" + name; }

// A fresh folder below the test's home.
inline std::string scratch(const std::string& label) {
    // Numbers the folders so that two with the same label stay apart within a process, as in
    // t1-gone and t2-gone. It is atomic so that threads cannot draw the same number.
    static std::atomic<int> n{0};
    std::string dir = plat::joinPath(ndx::test::home(), "t" + std::to_string(++n) + "-" + label);
    plat::makeFolders(dir);
    return dir;
}

inline std::string copyData(const std::string& name, const std::string& dir, std::string as = {}) {
    // The new name may contain subfolders, which is why the parent folder is made first. The path
    // is returned even if the copy fails; the test is then already marked as failed.
    std::string to = plat::joinPath(dir, as.empty() ? name : as);
    plat::makeFolders(plat::parentPath(to));
    EXPECT_TRUE(plat::copyFile(dataFile(name), to)) << name;
    return to;
}

// Runs a python3 snippet with args; stdout as lines. The exit code goes to *rc.
inline std::vector<std::string> python(const std::string& code, const std::vector<std::string>& args,
                                       int* rc = nullptr) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    // Fixes the output encoding whatever the locale, so that tag text outside ASCII can be
    // compared byte for byte.
    o.env = {"PYTHONIOENCODING=utf-8", "PYTHONDONTWRITEBYTECODE=1"};
    // With -c, the caller's arguments start at sys.argv[1].
    std::vector<std::string> argv = {"-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (!p.start(NDX_PYTHON3, argv, o)) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    // Output is drained to its end before the wait, because a child that fills the pipe would
    // block and never exit.
    bool eof = false;
    while (!eof) out += p.readStdout(60000, &eof);
    p.wait(60000);
    // A caller that passes rc judges the exit code itself; otherwise anything but 0 fails the test
    // and shows the output.
    if (rc) *rc = p.exitCode();
    else EXPECT_EQ(p.exitCode(), 0) << out;
    std::vector<std::string> lines = plat::split(out, '\n');
    // The last newline leaves an empty piece after the split: "a\nb\n" becomes two lines, not
    // three.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

} // namespace dmtest
