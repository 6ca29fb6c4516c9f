#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "designshot/shot.h"
#include "plat/gfx/color.h"

namespace {

const std::string kData = NDX_TEST_DATA;
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/designshot_out";

// Pinned fonts before the first font is made: one GUI application per process.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", (kData + "/fonts.conf").c_str(), 1);
        static int argc = 1;
        static char arg0[] = "designshot_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
        mkdir(kOut.c_str(), 0755);
    }
};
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

int channelDiff(plat::Argb a, plat::Argb b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
    return d;
}

TEST(DesignShot, FixtureViewMatchesItsReference) {
    plat::Image actual;
    std::string error;
    ASSERT_TRUE(RenderDesignShot(FixtureShot(), actual, error)) << error;
    ASSERT_TRUE(actual.save(kOut + "/shot-actual.png", "PNG"));  // kept for people to look at
    const plat::Image reference = plat::Image::load(kData + "/reference/shot.png");
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(actual.size(), reference.size());
    plat::Image diff(actual.width(), actual.height());
    long differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const int d = channelDiff(actual.argbAt(x, y), reference.argbAt(x, y));
            if (d > 8) ++differing;
            diff.setArgb(x, y, d > 8 ? plat::argb(255, 255, 0, 0) : plat::argb(255, d * 16, d * 16, d * 16));
        }
    const long allowed = static_cast<long>(actual.width()) * actual.height() / 200;  // 0.5 %
    if (differing > allowed) {
        reference.save(kOut + "/shot-reference.png", "PNG");
        diff.save(kOut + "/shot-diff.png", "PNG");
    }
    EXPECT_LE(differing, allowed) << "pictures in " << kOut;
}

TEST(DesignShot, RecordsAndErrors) {
    const auto recs = ReadSampleRecords(kData + "/records.txt");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].at("title"), "The Long Voyage");
    EXPECT_EQ(recs[0].at("genre"), "");
    EXPECT_EQ(recs[1].at("title"), "Second");

    plat::Image img;
    std::string error;
    ShotOptions o = FixtureShot();
    o.view = "_nothere_";
    EXPECT_FALSE(RenderDesignShot(o, img, error));
    EXPECT_NE(error.find("_nothere_"), std::string::npos);
    o = FixtureShot();
    o.width = 0;
    EXPECT_FALSE(RenderDesignShot(o, img, error));
}

}  // namespace
