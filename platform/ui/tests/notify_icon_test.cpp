// Notification icons: their state without a notification area (offscreen) and the mouse
// messages their owner receives.
#include <gtest/gtest.h>

#include <vector>

#include "plat/ui/notify_icon.h"
#include "plat/ui/window.h"
#include "ui_test_app.h"

namespace {

TEST(NotifyIcon, KeepsItsIconsAndReportsClicksToItsOwner) {
    plat::Window owner;
    plat::CreateParams cp;
    cp.className = "NotifyIconOwner";
    ASSERT_TRUE(owner.create(cp));
    std::vector<std::pair<plat::WParam, plat::LParam>> got;
    owner.onMessage(0x4EA, [&](plat::WParam w, plat::LParam l) -> plat::LResult {
        got.emplace_back(w, l);
        return 1;
    });

    plat::NotifyIcon tray;
    EXPECT_FALSE(tray.notify(128, plat::WM_LBUTTONDBLCLK));  // no owner yet
    tray.setOwner(owner.handle(), 0x4EA);
    // Offscreen there is no notification area: the icon is kept but not shown.
    EXPECT_FALSE(plat::NotifyIcon::available());
    EXPECT_FALSE(tray.add(128, std::string(200, 'x')));
    EXPECT_TRUE(tray.has(128));
    EXPECT_FALSE(tray.visible(128));
    EXPECT_EQ(tray.tip(128), std::string(127, 'x'));
    // A cut never splits a character.
    std::string wide;
    for (int i = 0; i < 130; ++i)
        wide += "\xC3\xA9";
    EXPECT_TRUE(tray.setTip(128, wide));
    EXPECT_EQ(tray.tip(128).size(), 254u);

    EXPECT_TRUE(tray.notify(128, plat::WM_RBUTTONDOWN));
    EXPECT_TRUE(tray.notify(128, plat::WM_LBUTTONDBLCLK));
    plat::runUntil([&] { return got.size() == 2; }, [] {
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        return o;
    }());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(plat::WParam(128), plat::LParam(plat::WM_RBUTTONDOWN)));
    EXPECT_EQ(got[1], std::make_pair(plat::WParam(128), plat::LParam(plat::WM_LBUTTONDBLCLK)));

    EXPECT_TRUE(tray.remove(128));
    EXPECT_FALSE(tray.has(128));
    EXPECT_FALSE(tray.remove(128));
    EXPECT_FALSE(tray.setTip(128, "gone"));
    owner.destroy();
}

} // namespace
