/*
 * Checks that confinedPath joins a name to a root folder, or refuses it when the result could lie
 * elsewhere. The fixture builds the root afresh for each test, with links in it that lead out, and
 * the tests compare the returned path or its absence.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ndx_test.h"
#include "plat/base/confine.h"
#include "plat/base/file.h"

namespace {

struct Case {
    const char* rel;
    const char* expect;  // nullptr: refused
};

class ConfineTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = ndx::test::home() + "/confine/root";
        outside = ndx::test::home() + "/confine/outside";
        plat::removeTree(ndx::test::home() + "/confine");
        ASSERT_TRUE(plat::makeFolders(root + "/Sub"));
        ASSERT_TRUE(plat::makeFolders(outside));
        ASSERT_EQ(symlink(outside.c_str(), (root + "/Link").c_str()), 0);
        // The file behind this link is never made: a link that leads out is refused even while its
        // target is missing.
        ASSERT_EQ(symlink((outside + "/f").c_str(), (root + "/Sub/filelink").c_str()), 0);
    }
    std::string root, outside;
};

TEST_F(ConfineTest, JoinsOrRefuses) {
    // Folders need not exist yet, and dots that are merely part of a name, as in "..a", are
    // allowed.
    const Case cases[] = {
        {"a.txt", "/a.txt"},
        {"Sub\\a.txt", "/Sub/a.txt"},
        {"Sub//./a.txt", "/Sub/a.txt"},
        {"New\\Deeper\\x", "/New/Deeper/x"},
        {"..\\..\\x", nullptr},
        {"Sub\\..\\..\\x", nullptr},
        {"Sub/..", nullptr},
        {"/etc/passwd", nullptr},
        {"\\x", nullptr},
        {"C:\\Windows\\x", nullptr},
        {"c:x", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"Link\\x", nullptr},
        {"Link", nullptr},
        {"Sub\\filelink", nullptr},
        {"..a\\b..", "/..a/b.."},
    };
    for (const auto& c : cases) {
        auto got = plat::confinedPath(root, c.rel);
        if (c.expect) {
            ASSERT_TRUE(got.has_value()) << c.rel;
            EXPECT_EQ(*got, root + c.expect) << c.rel;
        } else {
            EXPECT_FALSE(got.has_value()) << c.rel << " -> " << got.value_or("");
        }
    }
}

TEST_F(ConfineTest, EmbeddedNulAndTrailingSeparatorOfRoot) {
    // The length is given because a C string would end at the NUL and pass as plain "a".
    EXPECT_FALSE(plat::confinedPath(root, std::string_view("a\0/../b", 7)));
    EXPECT_EQ(plat::confinedPath(root + "/", "a"), root + "/a");
    EXPECT_FALSE(plat::confinedPath("", "a"));
}

} // namespace
