// Keep-awake, idle hint and monitor power against the stand-in session manager and
// screen-saver service on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plat/base/paths.h"
#include "plat/power/inhibitor.h"
#include "plat/power/keepawake.h"
#include "privatebus.h"

namespace {

class KeepAwakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Start(plat::joinPath(plat::tempFolder(), "keepawake-bus-" + std::to_string(++n_))));
        ::setenv(plat::SleepInhibitor::kBusVariable, bus_.Address().c_str(), 1);
        ::unsetenv("DISPLAY");  // the X server's saver and DPMS are another test's
    }
    void TearDown() override { ::unsetenv(plat::SleepInhibitor::kBusVariable); }
    PrivateBus bus_;
    static inline int n_ = 0;
};

TEST_F(KeepAwakeTest, IdleLockAndSaverInhibitHeldUntilReleased) {
    ASSERT_TRUE(bus_.StartLogind());
    EXPECT_EQ(bus_.State(), "sleep=0 idle=0 hint=0 saver=0");
    {
        plat::KeepAwake awake;
        std::string why;
        ASSERT_TRUE(awake.acquire("Nuvadex", "Full screen", &why)) << why;
        EXPECT_TRUE(why.empty()) << why;
        EXPECT_EQ(bus_.State(), "sleep=0 idle=1 hint=0 saver=1");
        EXPECT_TRUE(awake.acquire("Nuvadex", "Full screen"));  // still the one
        EXPECT_EQ(bus_.State(), "sleep=0 idle=1 hint=0 saver=1");
        awake.release();
        EXPECT_FALSE(awake.held());
        EXPECT_EQ(bus_.State(), "sleep=0 idle=0 hint=0 saver=0");
        ASSERT_TRUE(awake.acquire("Nuvadex", "Full screen"));
    }
    EXPECT_EQ(bus_.State(), "sleep=0 idle=0 hint=0 saver=0");  // destroyed: released

    // The idle hint follows the saver.
    EXPECT_TRUE(plat::setIdleHint(true));
    EXPECT_EQ(bus_.State(), "sleep=0 idle=0 hint=1 saver=0");
    EXPECT_TRUE(plat::setIdleHint(false));
    EXPECT_EQ(bus_.State(), "sleep=0 idle=0 hint=0 saver=0");
}

TEST_F(KeepAwakeTest, WithoutServicesNothingIsHeldAndMonitorOffSaysWhy) {
    plat::KeepAwake awake;
    std::string why;
    EXPECT_FALSE(awake.acquire("Nuvadex", "Full screen", &why));
    EXPECT_NE(why.find("idle lock"), std::string::npos) << why;
    EXPECT_FALSE(awake.held());
    EXPECT_FALSE(plat::setIdleHint(true, &why));
    why.clear();
    EXPECT_FALSE(plat::monitorOff(&why));  // no X display
    EXPECT_FALSE(why.empty());
}

} // namespace
