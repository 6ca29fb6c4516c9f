// The loop's idle and exception hooks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "ui_test_app.h"

namespace {

// Drives the loop and windows with real messages and records what the idle, exception and thread
// hooks see. Each test installs its hooks, runs the loop through runUntil with a bounded wait,
// compares the recorded calls, and removes the hooks again. The keyboard and shell hooks are plain
// functions, so they share their call log and chain handles through globals.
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
        // True for counts 0 to 3 and false for 4, so one idle period gives exactly five calls.
        return more && count < 4;  // wants time until its fifth call
    });
    ASSERT_EQ(plat::runUntil([&] { return counts.size() >= 5; }, Within(20000)), plat::LoopResult::Done);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4}));
    // A message starts the count again.
    more = false;
    bool handled = false;
    plat::postMainTask([&] { handled = true; });
    // Drops the earlier 0 to 4, so the wait below needs a fresh idle call as well as the task.
    counts.clear();
    ASSERT_EQ(plat::runUntil([&] { return handled && !counts.empty(); }, Within(20000)), plat::LoopResult::Done);
    EXPECT_EQ(counts.back(), 0);
    // The hook refers to this test's locals and must be gone before they are.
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
    // The pointer is null when the thrown value is not a std::exception, as with 42, which is
    // recorded as "?". The returned 77 becomes the result of the sendMessage below.
    plat::setExceptionHook([&](const std::exception* e, const plat::Message& m) -> plat::LResult {
        seen.emplace_back(e ? e->what() : "?", m.message);
        return 77;
    });
    EXPECT_EQ(plat::sendMessage(w.handle(), plat::WM_USER + 1, 0, 0), 77);
    // A posted message has no waiting sender, so this throw surfaces while the loop dispatches it.
    ASSERT_TRUE(w.post(plat::WM_USER + 2));
    ASSERT_EQ(plat::runUntil([&] { return seen.size() == 2; }, Within(20000)), plat::LoopResult::Done);
    EXPECT_EQ(seen[0], std::make_pair(std::string("boom"), plat::MessageId(plat::WM_USER + 1)));
    EXPECT_EQ(seen[1], std::make_pair(std::string("?"), plat::MessageId(plat::WM_USER + 2)));
    plat::setExceptionHook({});
    // Without a hook the exception goes on to the sender.
    EXPECT_THROW(plat::sendMessage(w.handle(), plat::WM_USER + 1, 0, 0), std::runtime_error);
    w.destroy();
}

// ---- thread hooks ----

std::vector<std::string> g_calls;
// Each hook procedure passes its own handle to callNextHookEx, so these are set before any key is
// delivered.
plat::HookHandle g_newest = 0, g_older = 0;

// Returning 1 without calling the next hook ends the chain: for Enter, neither Older nor the
// window sees the key.
plat::LResult SwallowEnter(int code, plat::WParam w, plat::LParam l) {
    g_calls.push_back("enter:" + std::to_string(w));
    if (code == plat::HC_ACTION && w == plat::VK_RETURN) return 1;
    return plat::callNextHookEx(g_newest, code, w, l);
}
plat::LResult Older(int code, plat::WParam w, plat::LParam l) {
    g_calls.push_back("older:" + std::to_string(w));
    return plat::callNextHookEx(g_older, code, w, l);
}
plat::LResult Shell(int code, plat::WParam, plat::LParam l) {
    g_calls.push_back("shell:" + std::to_string(code) + ":" + std::to_string(plat::appCommandCode(l)));
    return 1;
}

// Records each key that gets past the hooks, then hands it to defaultProc, which lets a media key
// go on to become an app command.
class KeyWindow : public plat::Window {
public:
    KeyWindow() {
        plat::CreateParams p;
        p.className = "HookKeys";
        EXPECT_TRUE(create(p));
        onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam l) {
            keys.push_back(int(w));
            return defaultProc(plat::WM_KEYDOWN, w, l);
        });
    }
    std::vector<int> keys;
};

// Runs the loop for the full 50 ms, as the condition is never true, so messages that follow from
// the key are served too.
void Deliver(KeyWindow& w, uint32_t vk) {
    w.post(plat::WM_KEYDOWN, vk, 1);
    plat::runUntil([] { return false; }, Within(50));
}

TEST(ThreadHooks, KeyboardChainNewestFirstAndShellSeesUnhandledCommands) {
    KeyWindow w;
    g_calls.clear();
    g_older = plat::setWindowsHookEx(plat::WH_KEYBOARD, &Older);
    // Installed after Older, so it is called first.
    const plat::HookHandle newest = g_newest = plat::setWindowsHookEx(plat::WH_KEYBOARD, &SwallowEnter);
    const plat::HookHandle shell = plat::setWindowsHookEx(plat::WH_SHELL, &Shell);
    ASSERT_NE(newest, 0u);
    // An unknown hook type is refused with a zero handle.
    EXPECT_EQ(plat::setWindowsHookEx(99, &Shell), 0u);

    Deliver(w, plat::VK_RETURN);
    Deliver(w, 'A');
    EXPECT_EQ(w.keys, (std::vector<int>{'A'}));
    // The media key goes by both hooks: the keyboard ones pass it, and the window leaves
    // the command it becomes unhandled.
    Deliver(w, plat::VK_MEDIA_NEXT_TRACK);
    // Enter (13) stops at the first hook, 'A' (65) passes both, and the media key (176) passes
    // both and then reaches the shell hook with code 12.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"enter:13", "enter:65", "older:65", "enter:176", "older:176",
                                                 "shell:12:" + std::to_string(plat::APPCOMMAND_MEDIA_NEXTTRACK)}));

    EXPECT_TRUE(plat::unhookWindowsHookEx(newest));
    // A handle can be removed only once; the second try reports false.
    EXPECT_FALSE(plat::unhookWindowsHookEx(newest));
    EXPECT_TRUE(plat::unhookWindowsHookEx(g_older));
    EXPECT_TRUE(plat::unhookWindowsHookEx(shell));
    g_calls.clear();
    Deliver(w, plat::VK_RETURN);
    EXPECT_TRUE(g_calls.empty());
    // With the hooks gone, Enter reaches the window that was denied it before.
    EXPECT_EQ(w.keys.back(), int(plat::VK_RETURN));
}

} // namespace
