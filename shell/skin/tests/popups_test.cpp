// The popup menu and the popup message offscreen over the menu window's recording frame:
// the key table of a long list, clicks, the close line, message boxes and their answers,
// wrapping, the built-in look of a design without one, the TV view's display, and the
// pictures of the three looks against reviewed references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "designshot/shot.h"
#include "ndx_test.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "popup_fixture.h"

using plat::Rect;
using namespace poptest;

namespace {

// Drives the popup menu and the popup message through their modal loops and checks what they leave
// behind. A test builds a frame fixture and a popup, and hands RunModal a lambda that sends input
// to the popup's inner window, copies out rectangles or pictures and ends the popup. The checks
// after RunModal read its result code and the popup's members, which outlive the closed window.
// The text translator, the built-in look counter and the application record are shared between
// tests, so a test that changes one puts it back or compares with an earlier value.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_popup_tests"));

// CheckPicture creates this folder and leaves the renders and difference pictures there.
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_popups";

// Counts log lines, not occurrences: a line that holds the part twice adds one. An empty log gives
// 0.
int LogLines(const CMainFrame& f, const std::string& part) {
    int n = 0;
    for (const std::string& l : f.m_designLog)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// Pseudo keys of the table: the wheel and the right button.
constexpr uint32_t kWheelDown = 0x10001, kWheelUp = 0x10002, kRightClick = 0x10003;

// Turns one entry of a key table into a message to the list. The pseudo keys lie above 0xFFFF, so
// they cannot collide with a virtual key code, and whatever is not a pseudo key goes through Key.
// A wheel entry is one notch of 120, negative for down.
void Press(CGenMenu& list, uint32_t k) {
    switch (k) {
    case kWheelDown: list.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0); break;
    case kWheelUp: list.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0); break;
    case kRightClick: list.send(plat::WM_RBUTTONDOWN, 0, plat::makeLParam(10, 10)); break;
    default: Key(list, k); break;
    }
}

// The list at 300 x 280 with lines of 40 pixels: six lines and the arrows' band.
void SixLineWindow(CGenMenu& list) {
    // 240 pixels of list at 40 a line give the six lines, and the remaining 40 of the 280 are the
    // band. The table test reads m_nVisible as soon as this returns and expects 6.
    list.m_nLineHeight = 40;
    list.m_rcList = {0, 0, 300, 240};
    const Rect r = list.windowRect();
    // The top left corner stays where the menu opened; the size alone changes.
    list.move(Rect::fromSize(r.left, r.top, 300, 280), false);
    // Selection and scroll position go back to the first line, so the expected numbers count from
    // 0 whatever the menu selected on opening.
    list.m_nSel = 0;
    list.m_nFirst = 0;
    (void)list.renderToImage();
}

// --- the popup menu ----------------------------------------------------------------------

TEST(PopMenuKeys, TableOverTwentyLinesInASixLineWindow) {
    using namespace plat;
    // One run of the menu: the keys in order, then the expected modal result, selected index and
    // first shown index, both counted from 0.
    struct Row {
        const char* name;
        std::vector<uint32_t> keys;
        int result, sel, first;
    };
    // With 20 lines and 6 shown, the last full window starts at 14. Seven times Down selects 7 and
    // scrolls just enough to show it, 7 - 5 = 2. Six times Up from there selects 1, and the window
    // follows once the selection passes its top, so it starts at 1 too. Page down moves selection
    // and top together by 6: 6, 12, 18; a fourth would reach 24, past the last index 19, and is
    // ignored. That is why the top may be 18 here, although End stops at 14.
    const Row rows[] = {
        {"down three", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, IDOK, 3, 0},
        {"down past the window scrolls", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, IDOK, 7, 2},
        {"up on the first line stays", {VK_UP, VK_RETURN}, IDOK, 0, 0},
        {"up scrolls back by one", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_UP, VK_UP, VK_UP, VK_UP, VK_UP, VK_RETURN}, IDOK, 1, 1},
        {"end", {VK_END, VK_RETURN}, IDOK, 19, 14},
        {"down on the last line stays", {VK_END, VK_DOWN, VK_RETURN}, IDOK, 19, 14},
        {"page down", {VK_NEXT, VK_RETURN}, IDOK, 6, 6},
        {"page down on the last page does nothing", {VK_NEXT, VK_NEXT, VK_NEXT, VK_NEXT, VK_RETURN}, IDOK, 18, 18},
        {"page down and up", {VK_NEXT, VK_PRIOR, VK_RETURN}, IDOK, 0, 0},
        {"end then home", {VK_END, VK_HOME, VK_RETURN}, IDOK, 0, 0},
        {"wheel", {kWheelDown, kWheelDown, kWheelDown, kWheelUp, VK_RETURN}, IDOK, 2, 0},
        {"escape", {VK_DOWN, VK_ESCAPE}, IDCANCEL, 1, 0},
        {"backspace", {VK_BACK}, IDCANCEL, 0, 0},
        {"right click is escape", {VK_DOWN, kRightClick}, IDCANCEL, 1, 0},
    };
    PopFixture x;
    for (const Row& row : rows) {
        // A new menu for each row, so no selection or scroll position carries over.
        CPopMenu menu(x.f.handle(), nullptr);
        // Ids are ten times the line's number, so an index returned in place of an id would show:
        // index 7 has id 80.
        for (int i = 1; i <= 20; ++i) menu.AddItem(i * 10, plat::strprintf("Line %02d", i));
        // Starts at a value that no list of six lines gives, so the check below also fails if the
        // lambda did not run.
        int visible = -1;
        // The last key of each row is what ends the menu; nothing else in the lambda closes it.
        const int result = RunModal(menu, [&] {
            SixLineWindow(menu.m_wndList);
            visible = menu.m_wndList.m_nVisible;
            for (uint32_t k : row.keys) Press(menu.m_wndList, k);
        });
        EXPECT_EQ(visible, 6) << row.name;
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(menu.m_wndList.m_nSel, row.sel) << row.name;
        EXPECT_EQ(menu.m_wndList.m_nFirst, row.first) << row.name;
        // A cancelled menu still keeps its last selected index, as the escape row shows with 1, so
        // the id is compared for IDOK alone.
        if (row.result == IDOK) {
            EXPECT_EQ(menu.GetSelectedId(), (row.sel + 1) * 10) << row.name;
        }
        // The window is gone, but the menu object still holds the members read above.
        EXPECT_FALSE(menu.m_wndList.exists()) << row.name;
    }
}

// Records the selection after chosen keys and compares the whole sequence at the end, so one wrong
// step shows in its context.
TEST(PopMenuKeys, WrapSeparatorsAndLetters) {
    PopFixture x;
    // Every line shows: Up on the first wraps to the last, Down on the last to the first.
    CPopMenu menu(x.f.handle(), nullptr);
    // Separators take an index like other lines: Apple 0, Banana 1, the separators 2 and 3, Berry
    // 4, Cherry 5. The ids are all 0 because this test looks at indices alone.
    for (const char* t : {"Apple", "Banana", "-", "-", "Berry", "Cherry"})
        menu.AddItem(0, t, std::string(t) == "-" ? mlSeparator : mlPlain);
    std::vector<int> seen;
    RunModal(menu, [&] {
        CGenMenu& l = menu.m_wndList;
        l.m_nSel = 0;
        // With -1 the list counts as showing every line, which is the condition for wrapping. In
        // the table test above, with 6 of 20 lines shown, Up on the first line stays there.
        l.m_nVisible = -1;
        Key(l, plat::VK_UP);
        seen.push_back(l.m_nSel);  // wrapped to the last line
        Key(l, plat::VK_DOWN);
        seen.push_back(l.m_nSel);  // and back to the first
        // The first Down goes from 0 to Banana at 1. The second meets the separator at 2 and moves
        // on by one line without looking at what is there, so it ends on 3.
        Key(l, plat::VK_DOWN);
        Key(l, plat::VK_DOWN);
        seen.push_back(l.m_nSel);  // two separators in a row: stops on the second
        // The selection is on 3, yet the result is Banana at 1 and not Berry at 4: the letter
        // search takes the first match from the top, not the next one below the selection.
        Key(l, 'B');
        seen.push_back(l.m_nSel);  // the first of two matches
        Key(l, 'C');
        seen.push_back(l.m_nSel);
        Key(l, 'Z');
        seen.push_back(l.m_nSel);  // no match: nothing
        Key(l, plat::VK_ESCAPE);
    });
    EXPECT_EQ(seen, (std::vector<int>{5, 0, 3, 1, 5, 5}));
}

// Covers two ways to get IDOK: a click, which ends the menu without Enter, and Enter with nothing
// selected. The second means that IDOK alone does not tell a caller that a line was chosen;
// GetSelected must be looked at too.
TEST(PopMenu, ClickChoosesALineAndEnterWithoutSelectionIsOk) {
    PopFixture x;
    {
        CPopMenu menu(x.f.handle(), nullptr);
        for (int i = 1; i <= 5; ++i) menu.AddItem(i, "Line " + std::to_string(i));
        const int r = RunModal(menu, [&] {
            CGenMenu& l = menu.m_wndList;
            (void)l.renderToImage();
            // A point a third of the way into the third line. With lines of 40 pixels it is 2 * 40
            // + 13 = 93 below the list's top, which is index 2 and id 3.
            const int y = l.m_rcList.top + 2 * l.m_nLineHeight + l.m_nLineHeight / 3;
            l.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(20, y));
        });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(menu.GetSelected(), 2);
        EXPECT_EQ(menu.GetSelectedId(), 3);
    }
    {
        // A caller's style and no initial selection: Enter ends with IDOK and no line.
        CPopMenu menu(x.f.handle(), x.PopMenu(), true, "@Pick");
        // The id is not 0, so the 0 expected below can only mean that no line was chosen.
        menu.AddItem(7, "Only");
        const int r = RunModal(menu, [&] { Key(menu.m_wndList, plat::VK_RETURN); });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(menu.GetSelected(), -1);
        EXPECT_EQ(menu.GetSelectedId(), 0);
    }
}

// The close line is an item the menu adds itself, behind the caller's lines. It is reached by key
// or by click, and both must give IDCANCEL, even though the key is Enter.
TEST(PopMenu, CallersStyleGetsACloseLineThatCancels) {
    PopFixture x;
    // Translates the close line's key alone, so the text checked below is known; other texts pass
    // through unchanged.
    SetSkinTranslator([](const std::string& t) { return t == "@Close Menu" ? std::string("Close") : t; });
    for (bool click : {false, true}) {
        CPopMenu menu(x.f.handle(), x.PopMenu(), true, "@Pick");
        menu.AddItem(1, "One");
        menu.AddItem(2, "Two");
        Rect close;
        const int r = RunModal(menu, [&] {
            CGenMenu& l = menu.m_wndList;
            (void)l.renderToImage();
            // Copied out because the rectangle is checked after the menu has closed.
            close = l.m_rcClose;
            if (click) {
                l.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(close.left + 2, close.top + 2));
            } else {
                // End stops on index 1, the caller's last line, and not on the close line; one
                // more Down reaches the close line at index 2.
                Key(l, plat::VK_END);   // the last line with a row
                Key(l, plat::VK_DOWN);  // the close line
                Key(l, plat::VK_RETURN);
            }
        });
        // Two lines were added and the third is the close line. The count is asserted first
        // because the next check reads index 2.
        ASSERT_EQ(menu.GetCount(), 3);
        EXPECT_EQ(menu.GetItemText(2), "Close");
        EXPECT_TRUE(menu.m_bHasClose);
        EXPECT_FALSE(close.isEmpty()) << "the close line is a button at the bottom";
        EXPECT_EQ(r, IDCANCEL) << (click ? "click" : "enter");
    }
    // The translator is not part of the fixture, so it would otherwise stay set for the tests that
    // follow.
    SetSkinTranslator(nullptr);
}

// A caller's look whose normal text is large and whose selected text is small and bold: the
// title band holds a whole line of the title's text, and the close line is as wide as its text
// in the look it is painted with (normal or selected) with the text's inset on both sides.
TEST(PopMenu, TitleAndCloseLineTextAreWhole) {
    PopFixture x;
    SetSkinTranslator([](const std::string& t) { return t == "@Close Menu" ? std::string("Close Menu") : t; });
    auto style = MakePopStyle("bigText", plat::rgb(10, 30, 90), plat::rgb(30, 60, 140), plat::rgb(250, 250, 120));
    // Cell type 0 is the look of a normal line and type 1 that of the selected line.
    _CTextStyle& normal = style->m_cellTypes[0]->m_texts.front();
    _CTextStyle& selected = style->m_cellTypes[1]->m_texts.front();
    // The two looks are far apart in size, 36 against 14, so measuring a text in the wrong one
    // gives a clearly wrong width or height.
    normal.m_nSize = 36;
    normal.m_xOff.SetText("12");
    selected.m_nSize = 14;
    selected.m_bBold = 1;
    // Measures a line of text in a given look. DT_CALCRECT fills in the rectangle without
    // painting, so a canvas of one pixel is enough, and the 4000 pixels leave room for the line.
    // The height comes back through the reference.
    auto width = [](_CTextStyle& t, const std::string& text, int& height) {
        plat::Canvas dc(1, 1);
        Rect r{0, 0, 4000, 0};
        t.DrawText(dc, r, text, plat::DT_CALCRECT | plat::DT_SINGLELINE | plat::DT_NOPREFIX);
        height = r.height();
        return r.width();
    };
    for (bool closeSelected : {false, true}) {
        SCOPED_TRACE(closeSelected ? "close line selected" : "close line not selected");
        CPopMenu menu(x.f.handle(), style.get(), true, "Movie Tools");
        for (const char* t : {"Play", "Delete"}) menu.AddItem(1, t);
        Rect close, client;
        int listTop = 0;
        RunModal(menu, [&] {
            CGenMenu& l = menu.m_wndList;
            // Without these keys the close line is painted in the normal look; with them it is the
            // selected line. The render has to follow, so that the rectangles read next belong to
            // that state.
            if (closeSelected) {
                Key(l, plat::VK_END);
                Key(l, plat::VK_DOWN);
            }
            (void)l.renderToImage();
            close = l.m_rcClose;
            client = l.clientRect();
            listTop = l.m_rcList.top;
            Key(l, plat::VK_ESCAPE);
        });
        int titleHeight = 0;
        (void)width(normal, "Movie Tools", titleHeight);
        // The title is painted 2 pixels inside the band on each side.
        EXPECT_GE(listTop - 4, titleHeight) << "the title band cuts the title";
        // The list begins right where the title band ends.
        EXPECT_EQ(menu.TitleHeight(), listTop);
        _CTextStyle& painted = closeSelected ? selected : normal;
        int closeHeight = 0;
        const int textWidth = width(painted, "Close Menu", closeHeight);
        // 12 is the offset given to the normal text above. The selected text's offset was not
        // changed and counts as 2, so the close line needs its text width plus 24 or plus 4.
        const int inset = closeSelected ? 2 : 12;
        ASSERT_FALSE(close.isEmpty());
        EXPECT_GE(close.width(), textWidth + 2 * inset) << "the close line's text is cut";
        EXPECT_GE(close.height(), closeHeight);
        EXPECT_GE(close.left, client.left);
        EXPECT_LE(close.right, client.right);
        EXPECT_LE(close.bottom, client.bottom);
    }
    SetSkinTranslator(nullptr);
}

// A look with a border and a shadow: the selected line's box (with its own glow at the right)
// stays inside the border, as far from it at the right as at the left.
TEST(PopMenu, SelectedLineStaysInsideTheBorder) {
    PopFixture x;
    const plat::Color sel = plat::rgb(250, 250, 120);
    // The selected fill differs from the panel and cell fills, so the scan below can find the
    // selected line by its colour.
    auto style = MakePopStyle("framed", plat::rgb(10, 30, 90), plat::rgb(30, 60, 140), sel);
    style->m_nBorderSize = 2;
    style->m_nShadowSize = 10;
    style->m_cellTypes[1]->m_nShadowSize = 6;
    CPopMenu menu(x.f.handle(), style.get(), true, nullptr);
    for (const char* t : {"Play", "Movie Details", "Delete"}) menu.AddItem(1, t);
    plat::Image shot;
    RunModal(menu, [&] {
        CGenMenu& l = menu.m_wndList;
        // Home and then Down select index 1, "Movie Details", the longest of the three lines.
        Key(l, plat::VK_HOME);
        Key(l, plat::VK_DOWN);
        shot = l.renderToImage();
        Key(l, plat::VK_ESCAPE);
    });
    ASSERT_FALSE(shot.isNull());
    // Starting values for a minimum and a maximum search. If no pixel matches, right stays at -1
    // and the assertion after the loop stops the test.
    int left = shot.width(), right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x0 = 0; x0 < shot.width(); ++x0)
            if (shot.colorAt(x0, y) == sel) {
                left = std::min(left, x0);
                right = std::max(right, x0);
            }
    ASSERT_GE(right, 0) << "no selected line painted";
    // Takes off the shadow of 10 and the border of 2, which lie at the right, and 1 because
    // columns count from 0. A picture 300 wide gives 287.
    const int innerRight = shot.width() - 10 - 2 - 1;  // the last pixel inside the border
    EXPECT_GE(left, 2);
    EXPECT_LE(right, innerRight);
    // Compares the gap to the border at both sides; one pixel of difference is allowed.
    EXPECT_LE(std::abs((left - 2) - (innerRight - right)), 1);
}

// The strip needs two things: a panel style named "keyfast" in the frame, added before the menu
// opens, and the constructor's last argument set to true.
TEST(PopMenu, FastKeyStripAtTheRightEdgeTakesTheFocusOnRight) {
    PopFixture x;
    auto keyfast = std::make_unique<_CViewPanel>();
    keyfast->m_sName = "keyfast";
    keyfast->m_details.emplace_back();
    menutest::MakeLook(keyfast->m_details.front(), plat::rgb(0, 0, 90), plat::rgb(255, 255, 255));
    // The frame takes ownership of the style here, and keyfast is empty afterwards.
    x.f.m_arPanelStyles.push_back(std::move(keyfast));
    CPopMenu menu(x.f.handle(), nullptr, true, nullptr, true);
    for (int i = 1; i <= 8; ++i) menu.AddItem(i, "Line " + std::to_string(i));
    Rect strip, list;
    bool focused = false;
    RunModal(menu, [&] {
        ASSERT_TRUE(menu.m_wndKeyStrip);
        // The strip is destroyed with the list, so its rectangle and focus are read while the menu
        // is open.
        strip = menu.m_wndKeyStrip->rectInParent();
        list = menu.m_wndList.clientRect();
        Key(menu.m_wndList, plat::VK_RIGHT);
        focused = menu.m_wndKeyStrip->hasFocus();
        Key(menu.m_wndList, plat::VK_ESCAPE);
    });
    // The strip is 32 pixels wide and runs the full height of the list's client area: in a list
    // 300 wide it covers 268 to 300.
    EXPECT_EQ(strip, (Rect{list.right - 32, 0, list.right, list.bottom}));
    EXPECT_TRUE(focused);
    EXPECT_FALSE(menu.m_wndKeyStrip) << "the strip goes with the list";
}

// Runs the same two-line menu without a line break (k = 0) and with one (k = 1), and compares line
// and window heights.
TEST(PopMenu, LineBreakMakesTheWindowOneAndAHalfLinesPerLine) {
    PopFixture x;
    int lineH[2] = {0, 0}, windowH[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        CPopMenu menu(x.f.handle(), nullptr, true);
        menu.AddItem(1, "One");
        menu.AddItem(2, k == 1 ? "Two\nlines" : "Two");
        RunModal(menu, [&] {
            lineH[k] = menu.m_wndList.m_nLineHeight;
            windowH[k] = menu.m_wndList.windowRect().height();
            Key(menu.m_wndList, plat::VK_ESCAPE);
        });
    }
    // The window grows by half a line per line; the list measures its lines again from
    // the font, so the factor only sizes the window.
    EXPECT_EQ(lineH[0], lineH[1]);
    // One line with a break enlarges the room of both lines. At 40 pixels a line the window is 2 *
    // 60 = 120 high instead of 80.
    EXPECT_EQ(windowH[1], 2 * (lineH[0] * 3 / 2));
    EXPECT_EQ(windowH[0], 2 * lineH[0]);
}

// --- the popup message -------------------------------------------------------------------

TEST(PopMessage, AnswersFromKeysAndClicks) {
    // The result code tells how the box was closed, and m_nSel which button was selected at that
    // moment. Choosing "no" therefore ends with IDOK as well, and callers tell the answers apart
    // through Confirmed.
    PopFixture x;
    // What the lambda does in a row: send the row's keys, click the second button, or let the
    // pointer leave before Enter. The last two ignore the key list.
    enum Act { Keys, ClickSecond, LeaveThenEnter };
    struct Row {
        const char* name;
        int flags;
        Act act;
        std::vector<uint32_t> keys;
        int result, sel;
        size_t labels;
    };
    using namespace plat;
    // The flags choose the buttons: 0 gives one, 1 and 4 give two, 8 gives one, and 99 gives none.
    // With a single button Right has nowhere to go and the selection stays 0. Escape and Backspace
    // cancel without changing the selection.
    const Row rows[] = {
        {"information: Enter", 0, Keys, {VK_RETURN}, IDOK, 0, 1},
        {"yes/no: Right then Enter is no", 4, Keys, {VK_RIGHT, VK_RETURN}, IDOK, 1, 2},
        {"yes/no: Escape", 4, Keys, {VK_ESCAPE}, IDCANCEL, 0, 2},
        {"ok/cancel: Down, Up, Enter", 1, Keys, {VK_DOWN, VK_UP, VK_RETURN}, IDOK, 0, 2},
        {"ok/cancel: Backspace", 1, Keys, {VK_BACK}, IDCANCEL, 0, 2},
        {"cancel only: Right stays", 8, Keys, {VK_RIGHT, VK_RETURN}, IDOK, 0, 1},
        {"yes/no: click on no", 4, ClickSecond, {}, IDOK, 1, 2},
        {"yes/no: pointer left, Enter", 4, LeaveThenEnter, {}, IDOK, -1, 2},
        {"no buttons: Enter closes", 99, Keys, {VK_RETURN}, IDOK, 0, 0},
    };
    for (const Row& row : rows) {
        CPopMessage msg(x.f.handle(), "Sure?", row.flags);
        const int r = RunModal(msg, [&] {
            CGenMessage& m = msg.m_wndMessage;
            switch (row.act) {
            case Keys:
                for (uint32_t k : row.keys) Key(m, k);
                break;
            case ClickSecond: {
                // Index 0 of the rectangles is the text, so the buttons start at 1 and the second
                // button is 2.
                const Rect b = m.m_aRects.at(2);
                m.send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(b.left + 3, b.top + 3));
                break;
            }
            // The pointer leaving the window clears the selection to -1. Enter still closes with
            // IDOK, but the message is then not confirmed.
            case LeaveThenEnter:
                m.send(plat::WM_MOUSELEAVE, 0, 0);
                Key(m, plat::VK_RETURN);
                break;
            }
        });
        EXPECT_EQ(r, row.result) << row.name;
        EXPECT_EQ(msg.m_wndMessage.m_nSel, row.sel) << row.name;
        EXPECT_EQ(msg.m_wndMessage.m_aLabels.size(), row.labels) << row.name;
        // Confirmed needs both IDOK and selection 0. This holds for the rows with one button or
        // none too, where the selection starts at 0 and Enter leaves it there.
        EXPECT_EQ(msg.Confirmed(), row.result == IDOK && row.sel == 0) << row.name;
        EXPECT_FALSE(msg.m_rcWindow.isEmpty()) << row.name;
    }
}

TEST(PopMessage, TextIsAKeyAndLongTextWraps) {
    PopFixture x;
    // Drops one leading "@" from texts without a translation: the comparison gives 1 or 0, which
    // is the start position for substr.
    SetSkinTranslator([](const std::string& t) { return t == "@Sure?" ? std::string("Really?") : t.substr(t[0] == '@'); });
    {
        // The caller passes "Sure?" without "@", and the message looks it up as "@Sure?". The text
        // is ready after construction; the box need not open.
        CPopMessage msg(x.f.handle(), "Sure?", 4);
        EXPECT_EQ(msg.GetText(), "Really?");
    }
    std::string text;
    // Sixty words, 410 characters with their spaces, far too long for one line of the box.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    CPopMessage msg(x.f.handle(), text, 0);
    Rect box, textRect;
    int buttonHeight = 0;
    RunModal(msg, [&] {
        box = msg.m_wndMessage.windowRect();
        textRect = msg.m_wndMessage.m_aRects.at(0);
        buttonHeight = msg.m_wndMessage.m_nButtonHeight;
        Key(msg.m_wndMessage, plat::VK_RETURN);
    });
    SetSkinTranslator(nullptr);
    const Rect main = x.f.windowRect();
    // The margin grows with the screen: 12 pixels at 700 lines.
    const int m = 12;
    // Wrapped to the main window's width less four margins: several lines, inside the panel.
    EXPECT_LE(textRect.width(), main.width() - 4 * m);
    EXPECT_GT(textRect.height(), 3 * 16);
    EXPECT_LE(box.width(), main.width());
    // The text rectangle is relative to the message window, so the box is compared with its origin
    // moved to 0, 0.
    EXPECT_TRUE(Rect::fromSize(0, 0, box.width(), box.height()).contains(textRect.topLeft()));
    EXPECT_LE(textRect.bottom, box.height());
    // Without a height expression the buttons are twice the label height plus 16.
    EXPECT_GT(buttonHeight, 16);
    EXPECT_EQ(textRect.top, m);
    // The four margins are one above the text, two between text and buttons, and one below the
    // buttons: 48 pixels in all.
    EXPECT_EQ(box.height(), textRect.height() + 4 * m + buttonHeight);
}

// At 1080 lines the margins are 20 pixels, all round the text and the buttons on the look's
// face; the look's shadow lies outside it, at the right and the bottom.
TEST(PopMessage, MarginsScaleWithTheScreenAndKeepClearOfTheShadow) {
    PopFixture x;
    // The frame gets its new size before the message is built, since the margins are taken from
    // it.
    x.f.move({0, 0, 1920, 1080}, false);
    x.PopMenu()->m_nShadowSize = 10;
    CPopMessage msg(x.f.handle(), "Delete the selected recording?", 4);
    Rect box, text, yes, no;
    RunModal(msg, [&] {
        CGenMessage& w = msg.m_wndMessage;
        box = w.windowRect();
        text = w.m_aRects.at(0);
        yes = w.m_aRects.at(1);
        no = w.m_aRects.at(2);
        Key(w, plat::VK_ESCAPE);
    });
    // The face is the window without the shadow of 10 at the right and the bottom. Distances at
    // those two sides are measured from the face, not from the window's edge.
    const int face = box.width() - 10, faceHeight = box.height() - 10;
    EXPECT_EQ(text.top, 20);
    EXPECT_GE(text.left, 20);
    EXPECT_LE(text.right, face - 20);
    EXPECT_LE(std::abs(text.left - (face - text.right)), 1);  // centred on the face
    // The gap between text and buttons is two margins, while the buttons stand one margin apart.
    EXPECT_EQ(yes.top, text.bottom + 40);
    EXPECT_EQ(no.left - yes.right, 20);
    EXPECT_LE(std::abs(yes.left - (face - no.right)), 1);
    EXPECT_EQ(faceHeight - yes.bottom, 20);
}

// --- the built-in look ---------------------------------------------------------------------

TEST(PopupLook, DesignWithoutPopMenuOpensWithTheBuiltInLookAndOneLogLine) {
    // The argument false leaves the popup style out of the fixture's design.
    PopFixture x(false);
    ResetPopupLookNote();
    // The counter is not reset by the fixture, so the test compares with the value before its own
    // popups.
    const int before = PopupBuiltInLookUses();
    {
        CPopMenu menu(x.f.handle(), nullptr, true, "@Title");
        menu.AddItem(1, "One");
        menu.AddItem(2, "Two");
        plat::Image shot;
        const int r = RunModal(menu, [&] {
            shot = menu.m_wndList.renderToImage();
            // A menu opened without a caller's style starts on the first line, so a single Down
            // reaches id 2. With a caller's style, as in the click test above, nothing is selected
            // at first.
            Key(menu.m_wndList, plat::VK_DOWN);
            Key(menu.m_wndList, plat::VK_RETURN);
        });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(menu.GetSelectedId(), 2);
        ASSERT_FALSE(shot.isNull());
    }
    {
        CPopMessage msg(x.f.handle(), "Sure?", 4);
        EXPECT_EQ(RunModal(msg, [&] { Key(msg.m_wndMessage, plat::VK_RETURN); }), IDOK);
        EXPECT_TRUE(msg.Confirmed());
    }
    {
        // A caller's style with one cell type falls back too.
        auto half = MakePopStyle("half", kPanelFill, kCellFill, kCellSelFill);
        // Leaves the normal look without a selected one. A popup look needs both, so this style
        // cannot be used.
        half->m_cellTypes.pop_back();
        CPopMenu menu(x.f.handle(), half.get(), true);
        menu.AddItem(1, "One");
        EXPECT_EQ(RunModal(menu, [&] { Key(menu.m_wndList, plat::VK_ESCAPE); }), IDCANCEL);
    }
    EXPECT_GT(PopupBuiltInLookUses(), before);
    // Three popups fell back to the built-in look, but the frame's log holds a single line about
    // it.
    EXPECT_EQ(LogLines(x.f, "built-in look"), 1);
}

// --- over live TV ----------------------------------------------------------------------------

TEST(PopupOverTV, MenuHandsItsPictureToTheTVDisplay) {
    PopFixture x;
    plat::Window tv;
    plat::CreateParams cp;
    cp.className = "NuvadexPopTestTV";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = Rect::fromSize(0, 0, 800, 600);
    ASSERT_TRUE(tv.create(cp));
    RecordingSink sink;
    sink.window = &tv;
    // The frame keeps a plain pointer to a local object. It is cleared at the end because the sink
    // is destroyed before the frame.
    x.f.m_pTVOsdSink = &sink;
    CPopMenu menu(tv.handle(), x.PopMenu(), true);
    menu.m_bOverVideo = true;
    menu.AddItem(1, "Record");
    menu.AddItem(2, "Guide");
    const int r = RunModal(menu, [&] {
        (void)menu.m_wndList.renderToImage();
        Key(menu.m_wndList, plat::VK_ESCAPE);
    });
    EXPECT_EQ(r, IDCANCEL);
    // At least four calls: the menu is added, its picture rendered, the menu removed and the
    // picture cleared. The checks below fix "add" as the first and "clear Menu" as the last.
    ASSERT_GE(sink.calls.size(), 4u);
    EXPECT_EQ(sink.calls.front(), "add");  // the TV view owns the menu
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "render Menu") > 0, true);
    EXPECT_EQ(sink.lastPopup, &menu.m_wndList);
    EXPECT_FALSE(sink.lastPicture.isNull());
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "remove"), sink.calls.end());
    EXPECT_EQ(sink.calls.back(), "clear Menu");
    x.f.m_pTVOsdSink = nullptr;
}

TEST(PopupOverTV, SizesFollowTheUIScaleOfTheTVWindow) {
    PopFixture x;
    (void)x.f.GetFontState();  // the frame's application record exists
    CKetTVPVRApp* app = GetApp();
    ASSERT_TRUE(app);
    // The application record is shared, so the old mode is kept and written back after the run.
    const bool wasWindowed = app->m_bWindowMode;
    app->m_bWindowMode = true;  // the shell in a window: popups over the video scale
    plat::Window tv;
    plat::CreateParams cp;
    cp.className = "NuvadexPopTestTV";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = Rect::fromSize(0, 0, 960, 540);
    ASSERT_TRUE(tv.create(cp));
    RecordingSink sink;
    sink.window = &tv;
    sink.video = false;
    x.f.m_pTVOsdSink = &sink;
    CPopMenu menu(tv.handle(), x.PopMenu(), true);
    menu.m_bOverVideo = true;
    for (int i = 1; i <= 3; ++i) menu.AddItem(i, "Line " + std::to_string(i));
    int lineHeight = 0, width = 0;
    RunModal(menu, [&] {
        lineHeight = menu.m_wndList.m_nLineHeight;
        width = menu.m_wndList.windowRect().width();
        Key(menu.m_wndList, plat::VK_ESCAPE);
    });
    app->m_bWindowMode = wasWindowed;
    x.f.m_pTVOsdSink = nullptr;
    // The TV window's height over the screen's (540 / 1080): 40 becomes 20; the width, made
    // smaller for an owner under 600 pixels, halves as well.
    EXPECT_EQ(lineHeight, 20);
    // Two divisions, each cut to a whole number. If the template is at least 370 wide, the first
    // gives 370 * 540 / 600 = 333 and the second 333 * 540 / 1080 = 166. Joining them into one
    // step could give a different last pixel.
    const int base = std::min(PopupTemplateSize().cx, 370) * 540 / 600;
    EXPECT_EQ(width, base * 540 / 1080);
}

TEST(PopupOverTV, ComposerGetsEPGAtLevel82AndLosesItOnClose) {
    PopFixture x;
    // Records each call as name and level, with " picture" added when a bitmap came along. A
    // picture at level 82 reads "EPG 82 picture", and the removal, level 0 without a bitmap, reads
    // "EPG 0".
    struct Composer : CBitmapDrawList {
        void Render(std::string_view name, const plat::Image* bitmap, plat::Window*, int level) override {
            calls.push_back(std::string(name) + " " + std::to_string(level) + (bitmap ? " picture" : ""));
        }
        std::vector<std::string> calls;
    } composer;
    CPopMenu menu(x.f.handle(), x.PopMenu(), true);
    menu.m_wndList.m_pOsdList = &composer;
    menu.AddItem(1, "One");
    RunModal(menu, [&] {
        (void)menu.m_wndList.renderToImage();
        Key(menu.m_wndList, plat::VK_ESCAPE);
    });
    ASSERT_GE(composer.calls.size(), 2u);
    EXPECT_EQ(composer.calls.front(), "EPG 82 picture");
    EXPECT_EQ(composer.calls.back(), "EPG 0");
    // The menu drops its pointer to the composer on closing, so a caller that opens the same menu
    // again has to set it again.
    EXPECT_EQ(menu.m_wndList.m_pOsdList, nullptr);
}

// --- pictures --------------------------------------------------------------------------------

// The list's picture with the second line selected, against its reviewed reference.
void CheckPicture(PopFixture& x, _CBasicPanelStyle* style, const std::string& name) {
    CPopMenu menu(x.f.handle(), style, true, "@Choose");
    for (const char* t : {"First", "Second", "Third"}) menu.AddItem(1, t);
    plat::Image shot;
    RunModal(menu, [&] {
        // Home first, so that Down selects index 1 whether the menu opened with its first line
        // selected or with none.
        Key(menu.m_wndList, plat::VK_HOME);
        Key(menu.m_wndList, plat::VK_DOWN);
        shot = menu.m_wndList.renderToImage();
        Key(menu.m_wndList, plat::VK_ESCAPE);
    });
    ASSERT_FALSE(shot.isNull()) << name;
    std::filesystem::create_directories(kOut);
    // Saved before the reference is loaded, so the render is there to look at even when the
    // reference is missing.
    shot.save(kOut + "/" + name + ".png", "PNG");
    const plat::Image reference = plat::Image::load(std::string(NDX_TEST_DATA) + "/" + name + ".png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; the render is in " << kOut;
    const ShotDiff diff = CompareShots(shot, reference);
    // A difference picture is written only for a mismatch, and only if the comparison made one.
    if (!diff.matches() && !diff.picture.isNull()) diff.picture.save(kOut + "/" + name + "-diff.png", "PNG");
    EXPECT_TRUE(diff.matches()) << name << ": " << diff.differing << " pixels differ; see " << kOut;
}

TEST(PopupPicture, CallersStyleMatchesItsReference) {
    PopFixture x;
    // The style stays owned here; CheckPicture and its menu use a plain pointer that must not
    // outlive it.
    auto own = MakePopStyle("ownStyle", plat::rgb(10, 30, 90), plat::rgb(30, 60, 140), plat::rgb(250, 250, 120));
    CheckPicture(x, own.get(), "popup-caller");
}

TEST(PopupPicture, PopMenuMatchesItsReference) {
    PopFixture x;
    // A null style makes the menu take its look from the frame's design.
    CheckPicture(x, nullptr, "popup-popmenu");
}

TEST(PopupPicture, MainViewFallbackMatchesItsReference) {
    PopFixture x(false);
    // A design without a popup style but with a main view, whose line looks are the next choice.
    x.AddMainView();
    // The unchanged counter proves which fallback was used; the picture alone would not tell.
    const int before = PopupBuiltInLookUses();
    CheckPicture(x, nullptr, "popup-mainview");
    EXPECT_EQ(PopupBuiltInLookUses(), before) << "the main view's line looks stand in, not the built-in look";
}

}  // namespace
