// The video holder: the player window kept over the video rectangle, keys and the wheel
// passed on, the design's video border, the black full-size holder and the player closed
// with the holder unless kept.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "design/records.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/videoholder.h"

namespace {

void HolderPump() {
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
}

// A window that keeps the messages it gets.
class Recorder : public plat::Window {
public:
    Recorder(plat::WindowHandle owner, const plat::Rect& rc) {
        plat::CreateParams cp;
        cp.className = "NuvadexTestPlayerWindow";
        cp.style = plat::WS_POPUP;
        cp.rect = rc;
        cp.parent = owner;
        create(cp);
        for (plat::MessageId m : {plat::WM_KEYDOWN, plat::WM_MOUSEWHEEL, plat::WM_CLOSE, plat::WM_COMMAND})
            onMessage(m, [this, m](plat::WParam w, plat::LParam l) {
                got.push_back({m, w, l});
                return plat::LResult(0);
            });
    }
    struct Got {
        plat::MessageId msg;
        plat::WParam w;
        plat::LParam l;
    };
    std::vector<Got> got;
    int Count(plat::MessageId msg) const {
        int n = 0;
        for (const Got& g : got) n += g.msg == msg;
        return n;
    }
};

struct Host : CVideoHolderHost {
    plat::WindowHandle player = plat::kNoWindow;
    plat::Rect video{10, 20, 110, 80};
    bool windowMode = false;
    int shown = 0, synced = 0;
    plat::WindowHandle keyWindow = plat::kNoWindow;
    _CViewPanel tvview;

    Host() {
        tvview.m_sModule = "_tvview_";
        tvview.m_mainPanels.emplace_back();
        for (int border : {10, 6}) {
            auto cell = std::make_unique<_CBasicPanelStyle>();
            cell->m_nBorderSize = border;
            cell->m_nFillType = 0;
            cell->m_clrStart = plat::rgb(0, 0, 200);
            tvview.m_mainPanels[0].m_cellTypes.push_back(std::move(cell));
        }
    }
    plat::WindowHandle GetPlayerWindow() const override { return player; }
    plat::Rect GetVideoRect(bool) override { return video; }
    void ShowPlayerWindow() override { ++shown; }
    void SyncDetailsWithVideo() override { ++synced; }
    void SetPlayerKeyWindow(plat::WindowHandle w) override { keyWindow = w; }
    bool IsWindowMode() override { return windowMode; }
    _CViewPanel* FindView(std::string_view id) override { return id == "_tvview_" ? &tvview : nullptr; }
    void OnSysKeyDown(uint32_t, uint32_t, uint32_t) override {}
    const plat::Image* GetBackgroundImage() override { return nullptr; }
};

struct Stage {
    Host host;
    Recorder frame{plat::kNoWindow, {100, 50, 500, 350}};
    Recorder player{frame.handle(), {0, 0, 10, 10}};
    std::unique_ptr<CVideoHolder> holder = std::make_unique<CVideoHolder>(&host);
    Stage() {
        host.player = player.handle();
        frame.show(plat::SW_SHOW);
        EXPECT_TRUE(holder->Create(frame.handle(), {0, 0, 10, 10}));
        holder->show(plat::SW_SHOWNA);
    }
    // Where the player window must be: the video rectangle on the screen, one pixel wider and
    // higher (the second move).
    plat::Rect Expected() const {
        const plat::Point o = frame.clientToScreen({0, 0});
        const plat::Rect r = host.video.offset(o.x, o.y);
        return {r.left, r.top, r.right + 1, r.bottom + 1};
    }
};

TEST(VideoHolder, KeepsThePlayerOverTheVideoAfterMovesAndResizes) {
    Stage s;
    // The stored form: frame client coordinates moved by the frame window's corner.
    s.holder->SetPosition({150, 100, 250, 180});
    EXPECT_EQ(s.holder->rectInParent(), plat::Rect(50, 50, 150, 130));
    EXPECT_EQ(s.player.windowRect(), s.Expected());
    // Another video rectangle, then a resize and a move of the holder itself.
    s.host.video = {30, 40, 230, 190};
    s.holder->move({0, 0, 300, 200}, true);
    HolderPump();
    EXPECT_EQ(s.player.windowRect(), s.Expected());
    s.host.video = {5, 5, 105, 65};
    s.holder->move({20, 10, 320, 210}, true);
    HolderPump();
    EXPECT_EQ(s.player.windowRect(), s.Expected());
    // A disabled holder leaves the player where it is.
    const plat::Rect before = s.player.windowRect();
    s.holder->enable(false);
    s.host.video = {0, 0, 50, 50};
    s.holder->move({0, 0, 310, 220}, true);
    HolderPump();
    EXPECT_EQ(s.player.windowRect(), before);
}

TEST(VideoHolder, PassesKeysAndTheWheelToThePlayer) {
    Stage s;
    // Any key goes to the player as it is; the details follow the video.
    s.holder->send(plat::WM_KEYDOWN, 'P', 0x1234);
    // Enter in full screen: the player takes the keys.
    s.holder->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_TRUE(s.holder->m_bPlayerActive);
    EXPECT_EQ(s.host.keyWindow, s.holder->handle());
    EXPECT_EQ(s.host.shown, 0);
    // Enter in window mode while not full size: the player goes full size instead.
    s.host.windowMode = true;
    s.holder->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_FALSE(s.holder->m_bPlayerActive);
    EXPECT_EQ(s.host.shown, 1);
    // Backspace is the frame's Back command.
    s.holder->send(plat::WM_KEYDOWN, plat::VK_BACK, 0);
    EXPECT_EQ(s.holder->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), plat::makeLParam(7, 9)), 1);
    HolderPump();
    EXPECT_EQ(s.host.synced, 4);
    ASSERT_EQ(s.player.Count(plat::WM_KEYDOWN), 2);
    EXPECT_EQ(s.player.got[0].w, plat::WParam('P'));
    EXPECT_EQ(s.player.got[0].l, 0);  // no repeat count or flags
    EXPECT_EQ(s.player.got[1].w, plat::WParam(plat::VK_RETURN));
    ASSERT_EQ(s.player.Count(plat::WM_MOUSEWHEEL), 1);
    EXPECT_EQ(s.player.got[2].w, plat::makeWParam(0, 120));
    EXPECT_EQ(s.player.got[2].l, plat::makeLParam(7, 9));
    ASSERT_EQ(s.frame.Count(plat::WM_COMMAND), 1);
    EXPECT_EQ(s.frame.got[0].w, plat::WParam(kVideoHolderBackCommand));
    // Without a player window keys and the wheel are the holder's own.
    s.host.player = plat::kNoWindow;
    s.holder->send(plat::WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(s.holder->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0), 0);
    HolderPump();
    EXPECT_EQ(s.player.Count(plat::WM_KEYDOWN), 2);
    EXPECT_EQ(s.host.synced, 4);
}

TEST(VideoHolder, BorderOfTheDesignsVideoFrame) {
    struct Case {
        int border;
        bool windowMode;
        int frameHeight;
        bool full;
        int expected;
    };
    const Case cases[] = {
        {10, false, 300, false, 5},  // halved
        {10, true, 300, false, 2},   // 10 x 300 / 600 = 5, halved
        {1, false, 300, false, 1},   // 1 stays 1
        {0, true, 300, false, 1},    // at least 1 in window mode
        {10, false, 300, true, 0},   // nothing while the player is full size
    };
    for (const Case& c : cases) {
        Stage s;
        s.frame.move({100, 50, 500, 50 + c.frameHeight}, true);
        s.host.windowMode = c.windowMode;
        s.host.tvview.m_mainPanels[0].m_cellTypes[0]->m_nBorderSize = c.border;
        s.holder->m_bFullPlayer = c.full;
        s.holder->SetPosition({150, 100, 250, 180});
        EXPECT_EQ(s.holder->m_nBorder, c.expected) << c.border << " " << c.windowMode << " " << c.full;
    }
    // The selected style applies while the holder has the focus.
    Stage s;
    s.holder->m_bFocused = true;
    EXPECT_EQ(s.holder->VideoStyle(), s.host.tvview.m_mainPanels[0].m_cellTypes[1].get());
    EXPECT_EQ(s.holder->ComputeBorder(), 3);
}

TEST(VideoHolder, FullSizeIsBlackAndTheFrameIsTheDesigns) {
    Stage s;
    s.holder->move({0, 0, 40, 30}, true);
    // Not full size: the design's video style fills the holder.
    plat::Image framed = s.holder->renderToImage();
    EXPECT_EQ(framed.argbAt(20, 15) & 0xFFFFFF, 0x0000C8u);
    // Full size in window mode: black, no frame.
    s.host.windowMode = true;
    s.holder->m_bFullPlayer = true;
    plat::Image full = s.holder->renderToImage();
    EXPECT_EQ(full.argbAt(20, 15) & 0xFFFFFF, 0u);
}

TEST(VideoHolder, ClosesThePlayerUnlessKept) {
    for (const bool keep : {false, true}) {
        Stage s;
        s.holder->m_bKeepPlayer = keep;
        s.holder->destroy();
        EXPECT_EQ(s.player.Count(plat::WM_CLOSE), keep ? 0 : 1) << keep;
    }
    // A holder made again starts without the keep flag.
    Stage s;
    s.holder->m_bKeepPlayer = true;
    s.holder->destroy();
    ASSERT_TRUE(s.holder->Create(s.frame.handle(), {0, 0, 10, 10}));
    EXPECT_FALSE(s.holder->m_bKeepPlayer);
    s.holder->destroy();
    EXPECT_EQ(s.player.Count(plat::WM_CLOSE), 1);
}

}  // namespace
