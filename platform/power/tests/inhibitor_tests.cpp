// The sleep lock against a stand-in session manager on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "plat/base/paths.h"
#include "plat/power/inhibitor.h"
#include "privatebus.h"

namespace {

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter gives each test its own folder, inhibitor-bus-1, then inhibitor-bus-2. Start
        // must come before the variable is set, because Address() stays empty until the daemon has
        // printed its address. A failure here skips the test body.
        ASSERT_TRUE(bus_.Start(plat::joinPath(plat::tempFolder(), "inhibitor-bus-" + std::to_string(++n_))));
        ::setenv(plat::SleepInhibitor::kBusVariable, bus_.Address().c_str(), 1);
    }
    void TearDown() override { ::unsetenv(plat::SleepInhibitor::kBusVariable); }
    PrivateBus bus_;
    static inline int n_ = 0;
};

TEST_F(SleepInhibitorTest, OneLockHeldUntilReleased) {
    ASSERT_TRUE(bus_.StartLogind());
    EXPECT_EQ(bus_.Inhibitors(), 0);
    {
        plat::SleepInhibitor lock;
        std::string why;
        ASSERT_TRUE(lock.acquire("ZTVRec", "Recording TV", &why)) << why;
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(bus_.Inhibitors(), 1);
        // Taking it again keeps the one lock.
        EXPECT_TRUE(lock.acquire("ZTVRec", "Recording TV"));
        EXPECT_EQ(bus_.Inhibitors(), 1);
        lock.release();
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(bus_.Inhibitors(), 0);
        ASSERT_TRUE(lock.acquire("ZTVRec", "Recording TV"));
        EXPECT_EQ(bus_.Inhibitors(), 1);
    }
    // Destroyed: released.
    EXPECT_EQ(bus_.Inhibitors(), 0);
}

TEST_F(SleepInhibitorTest, WithoutASessionManagerNothingIsHeld) {
    plat::SleepInhibitor lock;
    std::string why;
    // The bus is running, but StartLogind was not called, so nobody owns the login1 name.
    EXPECT_FALSE(lock.acquire("ZTVRec", "Recording TV", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(lock.held());
    lock.release();  // harmless

    // No bus at all at the address.
    ::setenv(plat::SleepInhibitor::kBusVariable, "unix:path=/nonexistent/ndx-bus", 1);
    // Emptied so that the reason from the first failure cannot satisfy the check on the second.
    why.clear();
    EXPECT_FALSE(lock.acquire("ZTVRec", "Recording TV", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(lock.held());
}

} // namespace
