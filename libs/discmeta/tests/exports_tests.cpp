// The module as the shell binds it: by name, from the stage's Components/ folder.
#include <algorithm>

#include "discmeta_test.h"

using namespace dmtest;

// Compares the module's dynamic symbol table with the full list, so a missing export and an extra
// one both fail. Imported symbols are left out by --defined-only.
TEST(DiscMetaExports, OnlyTheShellsFunctionsAreVisible) {
    ASSERT_TRUE(dm().lib.loaded()) << dm().lib.error();
    plat::Process nm;
    plat::ProcessOptions o;
    o.captureStdout = true;
    ASSERT_TRUE(nm.start("nm", {"-D", "--defined-only", "--format=just-symbols", dm().lib.path()}, o));
    std::string out;
    bool eof = false;
    while (!eof) out += nm.readStdout(20000, &eof);
    ASSERT_TRUE(nm.wait(20000));
    // Trimming removes the final newline, which would otherwise add an empty name. Sorting makes
    // the comparison independent of the order in which nm prints.
    std::vector<std::string> names = plat::split(plat::trim(out), '\n');
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CheckIfStopTheGraph", "CopyCDTrack", "DoMusicScan", "EndMusicScan",
                                               "FindCoverArts", "GetCDTracks", "GetCoverArtURL", "GetDiscMeta",
                                               "GetFileDetails", "GetFileDuration", "SetFileDetails",
                                               "StartMusicScan", "StopEncoding"}));
}

TEST(DiscMetaExports, NullArgumentsAreHarmless) {
    // One buffer stands in for all five outputs, so a write to any of them would replace "kept",
    // which is checked after the last call.
    char buf[256] = "kept";
    dm().GetFileDetails(nullptr, buf, buf, buf, buf, buf);
    dm().SetFileDetails(nullptr, "a", "b", "c", "d", "e");
    EXPECT_EQ(dm().GetFileDuration(nullptr), 0);
    dm().GetCoverArtURL(0, nullptr);
    EXPECT_FALSE(dm().GetCDTracks(nullptr, nullptr));
    EXPECT_FALSE(dm().GetDiscMeta(nullptr, nullptr));
    EXPECT_STREQ(buf, "kept");
}
