// The command bar: menus and buttons send their command ids to the frame.
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include "dialog_test_util.h"

using namespace plat;
using namespace dlgtest;

namespace {

MenuTemplate TestMenu() {
    return {128,
            {{"File", {{1023, "Settings..."}, {0, ""}, {1024, "Connect"}}},
             {"Tracks", {{32786, "&Down Selected"}, {32785, "&Up Selected"}}}}};
}

ToolBarTemplate TestTools() {
    ToolBarTemplate t;
    t.id = 136;
    t.button = {16, 15};
    t.commands = {1004, 0, 1006};
    t.tips = {"Play", "", "Stop"};
    return t;
}

// The frame's commands as they arrive, after the bar posted them.
std::vector<Note> WaitForCommands(RecordingDialog& frame, size_t count) {
    runUntil([&] { return frame.of(WM_COMMAND, 0).size() >= count; }, LoopOptions{{}, 5000, 0});
    return frame.of(WM_COMMAND, 0);
}

}  // namespace

TEST(CommandBarTest, MenusAndButtonsSendTheirCommandsToTheFrame) {
    DialogTemplate t;
    t.caption = "Frame";
    t.cx = 160;
    t.cy = 200;
    RecordingDialog frame(t);
    ASSERT_TRUE(frame.createModeless(kNoWindow));
    frame.show(SW_SHOW);
    ImageList images(16, 15);
    for (Argb c : {0xFF00FF00u, 0xFFFF0000u}) {
        Image img(16, 15);
        img.fill(c);
        images.add(img);
    }
    CommandBar bar;
    ASSERT_TRUE(bar.create(frame, TestMenu(), TestTools(), &images));
    EXPECT_FALSE(bar.create(frame, TestMenu(), TestTools(), &images)) << "created once";

    EXPECT_EQ(bar.menuCommands(), (std::vector<int>{1023, 1024, 32786, 32785}));
    EXPECT_EQ(bar.buttonCommands(), (std::vector<int>{1004, 1006}));
    EXPECT_EQ(bar.popupTexts(), (std::vector<std::string>{"File", "Tracks"}));
    EXPECT_EQ(bar.menuText(32786), "&Down Selected");
    EXPECT_EQ(bar.menuText(1004), "") << "a button is no menu item";
    // Across the top of the frame.
    EXPECT_GT(bar.height(), 14);
    EXPECT_EQ(bar.rectInParent(), (Rect{0, 0, frame.clientRect().right, bar.height()}));
    EXPECT_TRUE(bar.isVisible());

    // A menu item chosen: its id, no handle.
    ASSERT_TRUE(bar.invoke(1024));
    auto cmds = WaitForCommands(frame, 1);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].id, 1024);
    EXPECT_EQ(cmds[0].from, 0);

    // A button pressed with the mouse: its id and the bar's handle.
    auto* tools = bar.face()->findChild<QToolBar*>();
    ASSERT_NE(tools, nullptr);
    QAction* stop = nullptr;
    for (QAction* a : tools->actions())
        if (a->toolTip() == "Stop") stop = a;
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->icon().isNull()) << "the button shows its picture";
    QWidget* button = tools->widgetForAction(stop);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    cmds = WaitForCommands(frame, 2);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[1].id, 1006);
    EXPECT_EQ(cmds[1].from, static_cast<LParam>(bar.handle()));

    // Disabled and unknown commands are not sent.
    bar.enableCommand(1006, false);
    EXPECT_FALSE(bar.isCommandEnabled(1006));
    EXPECT_FALSE(bar.invoke(1006));
    EXPECT_FALSE(bar.invoke(4242));
    bar.enableCommand(1006, true);
    EXPECT_TRUE(bar.invoke(1006));
    cmds = WaitForCommands(frame, 3);
    EXPECT_EQ(cmds.size(), 3u);

    // The bar follows the frame's width.
    frame.move(Rect::fromSize(0, 0, 300, 200));
    bar.fitToFrame();
    EXPECT_EQ(bar.rectInParent().right, frame.clientRect().right);
}
