// The loop's idle and exception hooks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "ui_test_app.h"

namespace {

plat::LoopOptions Within(int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;  // the condition changes in idle work, which no message follows
    return o;
}

TEST(LoopHooks, IdleWorkRunsWhenTheQueueIsEmptyAndAsksForMore) {
    std::vector<int> counts;
    bool more = true;
    plat::setIdleHook([&](int count) {
        counts.push_back(count);
        return more && count < 4;  // wants time until its fifth call
    });
    ASSERT_EQ(plat::runUntil([&] { return counts.size() >= 5; }, Within(20000)), plat::LoopResult::Done);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4}));
    // A message starts the count again.
    more = false;
    bool handled = false;
    plat::postMainTask([&] { handled = true; });
    counts.clear();
    ASSERT_EQ(plat::runUntil([&] { return handled && !counts.empty(); }, Within(20000)), plat::LoopResult::Done);
    EXPECT_EQ(counts.back(), 0);
    plat::setIdleHook({});
}

TEST(LoopHooks, AnExceptionLeavingAWindowProcedureGoesToTheHook) {
    plat::Window w;
    plat::CreateParams cp;
    cp.className = "ThrowingWindow";
    ASSERT_TRUE(w.create(cp));
    w.onMessage(plat::WM_USER + 1, [](plat::WParam, plat::LParam) -> plat::LResult { throw std::runtime_error("boom"); });
    w.onMessage(plat::WM_USER + 2, [](plat::WParam, plat::LParam) -> plat::LResult { throw 42; });
    std::vector<std::pair<std::string, plat::MessageId>> seen;
    plat::setExceptionHook([&](const std::exception* e, const plat::Message& m) -> plat::LResult {
        seen.emplace_back(e ? e->what() : "?", m.message);
        return 77;
    });
    EXPECT_EQ(plat::sendMessage(w.handle(), plat::WM_USER + 1, 0, 0), 77);
    ASSERT_TRUE(w.post(plat::WM_USER + 2));
    ASSERT_EQ(plat::runUntil([&] { return seen.size() == 2; }, Within(20000)), plat::LoopResult::Done);
    EXPECT_EQ(seen[0], std::make_pair(std::string("boom"), plat::MessageId(plat::WM_USER + 1)));
    EXPECT_EQ(seen[1], std::make_pair(std::string("?"), plat::MessageId(plat::WM_USER + 2)));
    plat::setExceptionHook({});
    // Without a hook the exception goes on to the sender.
    EXPECT_THROW(plat::sendMessage(w.handle(), plat::WM_USER + 1, 0, 0), std::runtime_error);
    w.destroy();
}

} // namespace
