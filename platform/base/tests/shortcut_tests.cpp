/*
 * Checks that resolveShortcut reads targets and descriptions from symbolic links and desktop
 * entries. The test first makes the files, then runs a table over them; what is no shortcut must
 * return false and leave both output strings untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/shortcut.h"

namespace {

TEST(Shortcut, LinksAndDesktopEntriesGiveTheirTargets) {
    const std::string dir = ndx::test::home() + "/shortcuts";
    plat::removeTree(dir);
    ASSERT_TRUE(plat::makeFolders(dir));
    ASSERT_EQ(symlink("/music/Song.wav", (dir + "/abs.lnk").c_str()), 0);
    // A relative target counts from the link's own folder. It is not created here, so the link has
    // to be read, not followed.
    ASSERT_EQ(symlink("Sub/Song.wav", (dir + "/rel.LNK").c_str()), 0);
    // The %20 in the URL must come back as a space.
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/entry.lnk",
        "# made by hand\n[Desktop Entry]\nType=Link\nName=Song\nComment=My song\nURL=file:///music/A%20B.wav\n"));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/web.lnk", "[Desktop Entry]\nType=Link\nURL=http://host/x\n"));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/app.lnk", "[Desktop Entry]\nType=Application\nURL=file:///x\n"));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/other.lnk", "[Other]\nType=Link\nURL=file:///x\n"));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/plain.lnk", "not a shortcut"));

    struct Case {
        const char* name;
        const char* target;  // nullptr: not a shortcut
        const char* description;
    } cases[] = {
        {"abs.lnk", "/music/Song.wav", ""},
        {"rel.LNK", nullptr, ""},  // filled below: relative to the link's folder
        {"entry.lnk", "/music/A B.wav", "My song"},
        {"web.lnk", nullptr, nullptr},
        {"app.lnk", nullptr, nullptr},
        {"other.lnk", nullptr, nullptr},
        {"plain.lnk", nullptr, nullptr},
        {"missing.lnk", nullptr, nullptr},
    };
    // The table holds bare pointers, so this string has to outlive the loop.
    const std::string relTarget = dir + "/Sub/Song.wav";
    cases[1].target = relTarget.c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These values show whether a failed call wrote to its outputs.
        std::string target = "kept", description = "kept";
        const bool ok = plat::resolveShortcut(dir + "/" + c.name, &target, &description);
        EXPECT_EQ(ok, c.target != nullptr);
        EXPECT_EQ(target, c.target ? c.target : "kept");
        EXPECT_EQ(description, c.target ? c.description : "kept");
    }
}

} // namespace
