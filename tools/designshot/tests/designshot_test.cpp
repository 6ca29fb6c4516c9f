/*
 * Renders a fixture view with RenderDesignShot and compares the picture with a stored reference,
 * then checks the sample records, the refusal of bad options and the comparison itself. The global
 * environment runs before the tests: it points fontconfig at the fixture's fonts, creates the GUI
 * application and makes the folder for the pictures. Both tests start from FixtureShot(), so an
 * error case changes only the option it is about.
 */
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "designshot/shot.h"

namespace {

const std::string kData = NDX_TEST_DATA;
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/designshot_out";

// Pinned fonts before the first font is made: one GUI application per process.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", (kData + "/fonts.conf").c_str(), 1);
        // QGuiApplication keeps using argc and argv after its constructor returns, so they are
        // static and outlive this call.
        static int argc = 1;
        static char arg0[] = "designshot_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
        mkdir(kOut.c_str(), 0755);
    }
};
// Registered while globals are initialised, before the tests run; googletest owns the object and
// deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

ShotOptions FixtureShot() {
    ShotOptions o;
    o.install = kData + "/install";
    o.view = "_shot_";
    o.width = 640;
    o.height = 360;
    o.records = kData + "/records.txt";
    return o;
}

TEST(DesignShot, FixtureViewMatchesItsReference) {
    plat::Image actual;
    std::string error;
    ASSERT_TRUE(RenderDesignShot(FixtureShot(), actual, error)) << error;
    ASSERT_TRUE(actual.save(kOut + "/shot-actual.png", "PNG"));  // kept for people to look at
    const plat::Image reference = plat::Image::load(kData + "/reference/shot.png");
    ASSERT_FALSE(reference.isNull());
    const ShotDiff diff = CompareShots(actual, reference);
    ASSERT_TRUE(diff.sameSize);
    if (!diff.matches()) {
        reference.save(kOut + "/shot-reference.png", "PNG");
        diff.picture.save(kOut + "/shot-diff.png", "PNG");
    }
    EXPECT_LE(diff.differing, diff.allowed) << "pictures in " << kOut;
}

TEST(DesignShot, RecordsAndErrors) {
    const auto recs = ReadSampleRecords(kData + "/records.txt");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].at("title"), "The Long Voyage");
    EXPECT_EQ(recs[0].at("genre"), "");
    EXPECT_EQ(recs[1].at("title"), "Second");

    plat::Image img;
    std::string error;
    // Each bad option must make the render fail. For the view, the colors and the base color, the
    // error must also name the rejected value.
    ShotOptions o = FixtureShot();
    o.view = "_nothere_";
    EXPECT_FALSE(RenderDesignShot(o, img, error));
    EXPECT_NE(error.find("_nothere_"), std::string::npos);
    o = FixtureShot();
    o.width = 0;
    EXPECT_FALSE(RenderDesignShot(o, img, error));
    o = FixtureShot();
    o.colors = "Nope";
    EXPECT_FALSE(RenderDesignShot(o, img, error));
    EXPECT_NE(error.find("Nope"), std::string::npos);
    o = FixtureShot();
    o.baseColor = "blue";
    EXPECT_FALSE(RenderDesignShot(o, img, error));
    EXPECT_NE(error.find("blue"), std::string::npos);

    // A render differs from another size, and from a picture with many changed pixels.
    ASSERT_TRUE(RenderDesignShot(FixtureShot(), img, error)) << error;
    EXPECT_TRUE(CompareShots(img, img).matches());
    EXPECT_FALSE(CompareShots(img, plat::Image(10, 10)).matches());
    plat::Image changed = img;
    // Flips the top bit of red, green and blue and leaves alpha alone: 0x20 becomes 0xA0, a step
    // of 128. The square has 40 * 40 = 1600 pixels, which must be more than the comparison allows.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) changed.setArgb(x, y, changed.argbAt(x, y) ^ 0x00808080);
    const ShotDiff diff = CompareShots(img, changed);
    EXPECT_EQ(diff.differing, 1600);
    EXPECT_FALSE(diff.matches());
}

}  // namespace
