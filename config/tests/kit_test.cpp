// The flat colours, flat buttons, link text, flat input controls, check combo box and
// folder tree of the configuration program.
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QPalette>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>

#include <fstream>

#include "controls/ButtonST.h"
#include "controls/FlatControls.h"
#include "controls/ShellTreeCtrl.h"
#include "controls/SysColors.h"
#include "ui_env.h"

using namespace plat;
using conftest::pump;

namespace {

// The desktop colours of the classic example: window white, button face (236,233,216),
// highlight (49,106,197).
void useClassicPalette() {
    // Starts from the current palette and changes three roles, leaving the text colours as they
    // are. The palette has to be set before the last statement, because the GetSysColor calls
    // there must already return the new window, face and highlight colours.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    pal.setColor(QPalette::Button, QColor(236, 233, 216));
    pal.setColor(QPalette::Highlight, QColor(49, 106, 197));
    QApplication::setPalette(pal);
    SetFlatColors(ComputeFlatColors(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_HIGHLIGHT)));
}

TEST(FlatColors, FromTheThreeSystemColours) {
    struct Case {
        Color window, face, highlight, flatFace, hover, pressed;
    };
    // The hover column agrees with 30 percent highlight plus 70 percent window, fraction dropped.
    // In the first row red is 49 * 0.3 + 255 * 0.7 = 193.2, giving 193; green is 210.3, giving
    // 210; blue is 237.6, giving 237.
    const Case cases[] = {
        {rgb(255, 255, 255), rgb(236, 233, 216), rgb(49, 106, 197), rgb(232, 230, 218), rgb(193, 210, 237), rgb(173, 196, 232)},
        {rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0)},
        // The pressed sum wraps past 255: 36 + 219 + ... stays within a byte by the modulo.
        {rgb(255, 255, 255), rgb(255, 255, 255), rgb(255, 255, 255), rgb(247, 247, 247), rgb(255, 255, 255), rgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const FlatColors f = ComputeFlatColors(c.window, c.face, c.highlight);
        EXPECT_EQ(f.face, c.flatFace);
        EXPECT_EQ(f.hover, c.hover);
        EXPECT_EQ(f.pressed, c.pressed);
    }
    // From here the shared colours are tested, not the bare calculation. The expected values are
    // those of the first row, so they match only if GetSysColor follows the application palette
    // and SetFlatColors stores the result for GetFlatColors.
    useClassicPalette();
    EXPECT_EQ(GetFlatColors().face, rgb(232, 230, 218));
    EXPECT_EQ(GetFlatColors().hover, rgb(193, 210, 237));
    EXPECT_EQ(GetFlatColors().pressed, rgb(173, 196, 232));
}

// The ids have to stay distinct, since the tests tell recorded commands apart by id and code
// alone. The value of kCombo also enters a worked check of its low byte further down.
constexpr int kButton = 1100, kLink = 1101, kEdit = 1102, kCombo = 1103, kCheckCombo = 1104, kCheck = 1105, kTree = 1106;

// The styles matter to the tests. CBS_DROPDOWN gives kCombo a line edit to type into, while the
// check combo is a pure drop-down list. The link starts with empty text, which its test uses as
// the case with nothing to open.
DialogTemplate kitTemplate() {
    DialogTemplate t;
    t.cx = 300;
    t.cy = 220;
    t.controls = {
        pushButton(kButton, "Refresh", 5, 5, 60, 16, WS_TABSTOP),
        ltext(kLink, "", 80, 5, 100, 10, SS_NOTIFY),
        editText(kEdit, 5, 30, 100, 14, WS_TABSTOP),
        comboBox(kCombo, 5, 50, 100, 80, CBS_DROPDOWN | WS_TABSTOP),
        comboBox(kCheckCombo, 5, 70, 100, 80, CBS_DROPDOWNLIST | WS_TABSTOP),
        checkBox(kCheck, "Enabled", 5, 90, 80, 12, WS_TABSTOP),
        ctl("SysTreeView32", kTree, {}, 120, 30, 170, 180, TVS_HASBUTTONS | TVS_LINESATROOT | WS_TABSTOP | WS_BORDER),
    };
    return t;
}

// Each test gets a fresh dialog whose plain controls have been swapped for the flat classes. The
// pointers are borrowed: ownership of each new control goes into subclassDlgItem as a unique_ptr,
// so a test must not delete them.
struct ConfKitFixture : ::testing::Test {
    Dialog dlg{kitTemplate()};
    std::vector<std::pair<int, int>> commands;  // id, code
    CWinXPButtonST* button = nullptr;
    CStaticLink* link = nullptr;
    CExEditBox* edit = nullptr;
    CExComboBox* combo = nullptr;
    CCheckComboBox* checks = nullptr;
    CExCheckBox* check = nullptr;

    void SetUp() override {
        useClassicPalette();
        dlg.onMessage(WM_COMMAND, [this](WParam w, LParam) -> LResult {
            // The low word holds the control id and the high word the notification code, so a
            // click on the flat button is recorded as the pair of kButton and BN_CLICKED.
            commands.emplace_back(loWord(w), hiWord(w));
            return 0;
        });
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        dlg.show(SW_SHOW);
        // The dialog must exist by now, because subclassDlgItem takes over a control that is found
        // by its id. The static_cast relies on getting back the very type passed in, so both have
        // to be changed together.
        button = static_cast<CWinXPButtonST*>(dlg.subclassDlgItem(kButton, std::make_unique<CWinXPButtonST>()));
        link = static_cast<CStaticLink*>(dlg.subclassDlgItem(kLink, std::make_unique<CStaticLink>()));
        edit = static_cast<CExEditBox*>(dlg.subclassDlgItem(kEdit, std::make_unique<CExEditBox>()));
        combo = static_cast<CExComboBox*>(dlg.subclassDlgItem(kCombo, std::make_unique<CExComboBox>()));
        checks = static_cast<CCheckComboBox*>(dlg.subclassDlgItem(kCheckCombo, std::make_unique<CCheckComboBox>()));
        check = static_cast<CExCheckBox*>(dlg.subclassDlgItem(kCheck, std::make_unique<CExCheckBox>()));
        // A fatal failure inside SetUp makes GoogleTest leave out the test body, so the tests can
        // use these pointers without checking them again.
        ASSERT_TRUE(button && link && edit && combo && checks && check);
        pump();
        // Commands that arrived while the dialog was shown and its controls replaced are dropped,
        // so a test counts only what it causes itself.
        commands.clear();
    }
};

Color pixelOf(const Image& img, int x, int y) {
    // The canvas works on an image it may change, so the const argument is copied first. Each call
    // copies the whole picture, which is bearable for the small controls scanned here.
    Image copy = img;
    Canvas c(copy);
    return c.pixel(x, y);
}

TEST_F(ConfKitFixture, FlatButtonHoverRepaintsTwiceAndTellsThePageNothing) {
    // The counter is compared as a difference, because showing and taking over the button may
    // already have painted it. The expected 3 is one paint for entering, one for the snapshot and
    // one for leaving.
    const int before = button->m_nPaints;
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    // sendEvent delivers at once, so the hover flag can be tested on the next line without
    // pumping. The command list is looked at only after pump(), so that a queued notification
    // would be seen too.
    QApplication::sendEvent(button->face(), &enter);
    EXPECT_TRUE(button->m_bMouseOnButton);
    // Hovered: the hover colour inside a frame in the highlight colour.
    const Image hovered = button->snapshot();
    EXPECT_EQ(pixelOf(hovered, 0, 0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pixelOf(hovered, 2, hovered.height() / 2), GetFlatColors().hover);
    QApplication::sendEvent(button->face(), &leave);
    EXPECT_FALSE(button->m_bMouseOnButton);
    // Two repaints for the hover (the snapshot drew once more).
    EXPECT_EQ(button->m_nPaints - before, 3);
    pump();
    EXPECT_TRUE(commands.empty());
    // The normal face colour without hover.
    EXPECT_EQ(pixelOf(button->snapshot(), 2, 2), GetFlatColors().face);
    // A click still reaches the page as a plain button click.
    QTest::mouseClick(button->face(), Qt::LeftButton);
    pump();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(kButton, BN_CLICKED));
}

TEST_F(ConfKitFixture, DisabledFlatButtonDrawsAGreyFrameAndGreyText) {
    button->enable(false);
    pump();
    const Image img = button->snapshot();
    // Two opposite corners are enough to show that the frame runs around the whole button and is
    // not just a line along one side.
    EXPECT_EQ(pixelOf(img, 0, 0), rgb(128, 128, 128));
    EXPECT_EQ(pixelOf(img, img.width() - 1, img.height() - 1), rgb(128, 128, 128));
    // Some pixel of the text is the grey text colour; none is the normal text colour.
    bool grey = false, normal = false;
    // The scan starts one pixel in and ends one pixel early on each side, so the grey frame cannot
    // be mistaken for grey text.
    for (int y = 1; y < img.height() - 1; ++y)
        for (int x = 1; x < img.width() - 1; ++x) {
            grey |= pixelOf(img, x, y) == GetSysColor(COLOR_GRAYTEXT);
            // The second comparison covers a palette in which normal and disabled text share one
            // colour. Without it, correct grey text would count as normal text and fail the test.
            normal |= pixelOf(img, x, y) == GetSysColor(COLOR_BTNTEXT) && GetSysColor(COLOR_BTNTEXT) != GetSysColor(COLOR_GRAYTEXT);
        }
    EXPECT_TRUE(grey);
    EXPECT_FALSE(normal);
}

TEST_F(ConfKitFixture, FlatButtonMadeTheDefaultAfterItWasTakenOver) {
    EXPECT_FALSE(button->isDefault());
    // The default is set by message here and by setDefID further down, so both routes have to
    // update the state of the flat button.
    sendMessage(dlg.handle(), DM_SETDEFID, kButton, 0);
    EXPECT_TRUE(button->IsDefaultButton());
    // The reply to DM_GETDEFID carries the id in its low word and a flag in its high word, so the
    // whole value must not be compared with the id.
    EXPECT_EQ(loWord(static_cast<WParam>(sendMessage(dlg.handle(), DM_GETDEFID, 0, 0))), kButton);
    // Enter in the edit box presses the new default.
    edit->setFocus();
    QTest::keyClick(edit->face(), Qt::Key_Return);
    pump();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(kButton, BN_CLICKED));
    // Another default takes the state away; focused, Enter still presses it as a push button.
    dlg.setDefID(IDOK);
    EXPECT_FALSE(button->IsDefaultButton());
    // The list still holds the click from the first Enter. Without this clear the count below
    // would be 2.
    commands.clear();
    button->setFocus();
    QTest::keyClick(button->face(), Qt::Key_Return);
    pump();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(kButton, BN_CLICKED));
}

// Here the control is already the default when the flat class replaces it, so the state has to be
// carried over. It then moves from Scan to Cancel and back, and after each move the button that
// lost it must no longer report it.
TEST(FlatButton, TakingOverTheDefaultButtonKeepsItUntilAnotherIsMadeDefault) {
    DialogTemplate t;
    t.cx = 120;
    t.cy = 40;
    t.controls = {defPushButton(kButton, "Scan", 5, 5, 50, 14), pushButton(IDCANCEL, "Cancel", 60, 5, 50, 14)};
    Dialog dlg{t};
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    auto* flat = static_cast<CWinXPButtonST*>(dlg.subclassDlgItem(kButton, std::make_unique<CWinXPButtonST>()));
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->isDefault());
    EXPECT_EQ(dlg.getDefID(), kButton);
    dlg.setDefID(IDCANCEL);
    EXPECT_FALSE(flat->isDefault());
    EXPECT_TRUE(static_cast<Button*>(dlg.control(IDCANCEL))->isDefault());
    dlg.setDefID(kButton);
    EXPECT_TRUE(flat->isDefault());
    EXPECT_FALSE(static_cast<Button*>(dlg.control(IDCANCEL))->isDefault());
}

TEST_F(ConfKitFixture, LinkThatCannotOpenKeepsItsBlueColour) {
    // Empty target and empty text: nothing happens.
    EXPECT_FALSE(link->OnClicked());
    EXPECT_EQ(link->GetColor(), CStaticLink::kUnvisited);
    // No program can open anything with an empty search path.
    link->setText("http://127.0.0.1:9/unreachable");
    // PATH belongs to the whole process, so it is saved, pointed at an empty folder for the one
    // click and put back before the results are checked. Later tests in the same run then find
    // their programs again.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    const bool opened = link->OnClicked();
    qputenv("PATH", path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(link->GetColor(), CStaticLink::kUnvisited);
    EXPECT_TRUE(link->face()->font().underline());
}

TEST_F(ConfKitFixture, ComboCompletesTypedTextRegardlessOfCase) {
    // Both Abc and abd begin with ab. The earlier entry wins, its own capital replaces the typed
    // letter, and the added c stays selected so that the next key would overwrite it.
    for (const char* s : {"xyz", "Abc", "abd"}) combo->addString(s);
    auto* cb = qobject_cast<QComboBox*>(combo->face());
    QLineEdit* le = cb->lineEdit();
    // QComboBox returns a null line edit when it is not editable, so this also guards the
    // drop-down style chosen in the template.
    ASSERT_NE(le, nullptr);
    le->setFocus();
    QTest::keyClicks(le, "ab");
    pump();
    EXPECT_EQ(le->text().toStdString(), "Abc");
    EXPECT_EQ(le->selectedText().toStdString(), "c");
    // Nothing begins with the text: it stays as typed.
    le->clear();
    QTest::keyClicks(le, "q");
    EXPECT_EQ(le->text().toStdString(), "q");
    EXPECT_FALSE(le->hasSelectedText());
    // A caret before the end leaves the text alone.
    combo->OnEditUpdate("a", 0);
    // The call above passes a caret of 0 behind a one-letter text. Had it completed the a, the
    // field would now read Abc.
    EXPECT_EQ(le->text().toStdString(), "q");
}

TEST_F(ConfKitFixture, FlatFramesFollowHotAndEnabledStates) {
    // Edit box: the face colour at rest, the highlight colour when hot.
    EXPECT_EQ(pixelOf(edit->snapshot(), 0, 0), GetFlatColors().face);
    // The hot flag is set by hand, with no mouse event. That is enough because snapshot() draws
    // the control again from its current state.
    edit->m_bHot = true;
    EXPECT_EQ(pixelOf(edit->snapshot(), 0, 0), GetSysColor(COLOR_HIGHLIGHT));
    // Check box: the outer ring of the glyph in the highlight colour, face colour disabled.
    Image img = check->snapshot();
    // The glyph is 14 pixels high and centred: in an image 24 pixels high, top is (24 - 14) / 2 =
    // 5. The points (0, top), (1, top + 1) and (2, top + 2) then step diagonally through the outer
    // ring, the inner ring and the filling.
    const int top = (img.height() - 14) / 2;
    EXPECT_EQ(pixelOf(img, 0, top), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pixelOf(img, 1, top + 1), GetSysColor(COLOR_WINDOW));
    check->enable(false);
    pump();
    img = check->snapshot();
    EXPECT_EQ(pixelOf(img, 0, top), GetFlatColors().face);
    EXPECT_EQ(pixelOf(img, 1, top + 1), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pixelOf(img, 2, top + 2), GetFlatColors().face);
    // Combo box: the drop button in the face colour, the hover colour when hot.
    Image c = combo->snapshot();
    const int thumb = combo->face()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo->face());
    // bx is the middle of the drop button, inside a border of 2 pixels. With a width of 100 and a
    // thumb of 16 it is 100 - 2 - 8 = 90, and the sample at 90 - 8 + 1 = 83 lies just inside the
    // button's left edge, clear of the arrow in the middle.
    const int bx = c.width() - 2 - thumb / 2, by = 3;
    EXPECT_EQ(pixelOf(c, bx - thumb / 2 + 1, by), GetFlatColors().face);
    combo->m_bHot = true;
    c = combo->snapshot();
    EXPECT_EQ(pixelOf(c, bx - thumb / 2 + 1, by), GetFlatColors().hover);
}

TEST_F(ConfKitFixture, EditBoxClipboardKeys) {
    QApplication::clipboard()->setText("pasted");
    auto* le = qobject_cast<QLineEdit*>(edit->face());
    // Shift with Insert and Shift with Delete are the older keys for paste and cut. The cut
    // removes the text from the box and puts it on the clipboard, so the clipboard reads the same
    // at the end.
    QTest::keyClick(le, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "pasted");
    le->selectAll();
    QTest::keyClick(le, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "pasted");
}

TEST_F(ConfKitFixture, ComboGainingTheFocusSendsItsFocusCommand) {
    std::vector<std::pair<WParam, LParam>> raw;
    // The fixture's record keeps only id and code. This handler stores both parameters whole,
    // because the focus command has its own layout and carries the handle of the combo box in the
    // second one.
    dlg.onMessage(WM_COMMAND, [&](WParam w, LParam l) -> LResult {
        raw.emplace_back(w, l);
        return 0;
    });
    edit->setFocus();
    pump();
    // Moving the focus to the edit box only sets the starting point, so whatever it sent is
    // dropped before the combo box gets the focus.
    raw.clear();
    combo->setFocus();
    pump();
    ASSERT_EQ(raw.size(), 1u);
    // Only the low byte of the id survives here. 1103 is 0x44F, its low byte is 0x4F, and with
    // 0x300 the parameter becomes 0x34F. Splitting it into id and code in the usual way would give
    // 847 and 0.
    EXPECT_EQ(raw[0].first, WParam((kCombo & 0xFF) | 0x300));
    EXPECT_EQ(raw[0].second, LParam(combo->handle()));
    EXPECT_TRUE(combo->m_bHot);
    // Moving inside the control (to its own edit) is no new focus.
    qobject_cast<QComboBox*>(combo->face())->lineEdit()->setFocus();
    pump();
    EXPECT_EQ(raw.size(), 1u);
    edit->setFocus();
    pump();
    EXPECT_FALSE(combo->m_bHasFocus);
    // Losing the focus clears the flag but sends nothing, so the count stays at the single command
    // from gaining it.
    EXPECT_EQ(raw.size(), 1u);
}

TEST_F(ConfKitFixture, AltCharactersAreSwallowedButMnemonicsStillWork) {
    // Qt matches keyboard shortcuts only in the active window, so without this the mnemonic at the
    // end might not be found.
    QApplication::setActiveWindow(dlg.widget());
    auto* le = qobject_cast<QLineEdit*>(edit->face());
    le->setFocus();
    QTest::keyClicks(le, "ab");
    // No label in the template has a mnemonic, so Alt+Z reaches the edit box itself and must not
    // add a letter.
    QTest::keyClick(le, Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(edit->text(), "ab");
    // The check box ignores them too; a plain space still ticks it.
    check->face()->setFocus();
    QTest::keyClick(check->face(), Qt::Key_Z, Qt::AltModifier);
    pump();
    EXPECT_EQ(check->getCheck(), BST_UNCHECKED);
    // A mnemonic of another control is matched before the edit box sees the key.
    check->setText("&Enabled");
    le->setFocus();
    QTest::keyClick(le, Qt::Key_E, Qt::AltModifier);
    pump();
    EXPECT_EQ(edit->text(), "ab");
    // Either effect of the mnemonic is accepted, focus or a tick. The focus was put in the edit
    // box just before, so finding it on the check box shows that the key arrived there.
    EXPECT_TRUE(check->face()->hasFocus() || check->getCheck() == BST_CHECKED);
}

TEST_F(ConfKitFixture, ClicksInTheOpenCheckList) {
    for (const char* s : {"One", "Two", "Three"}) checks->addString(s);
    // Starting on the first item makes the click on the second a real change of selection.
    // Otherwise the expected CBN_SELCHANGE would have no cause.
    checks->setCurSel(0);
    auto* cb = qobject_cast<QComboBox*>(checks->face());
    cb->showPopup();
    pump();
    QAbstractItemView* view = cb->view();
    ASSERT_TRUE(view->isVisible());
    commands.clear();
    // A click inside the second item's check box: selection change, then the toggle; the list stays open.
    const QRect second = view->visualRect(cb->model()->index(1, 0));
    // The point is the middle of the check area across and the middle of the row down, so it still
    // hits if the row height or the check size changes.
    const QPoint box(second.left() + checks->CheckAreaWidth() / 2, second.center().y());
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    pump();
    EXPECT_EQ(checks->GetCheck(1), 1);
    EXPECT_EQ(checks->getCurSel(), 1);
    // Code 0 is the control's own notice that a flag was toggled. The order counts: the parent
    // hears of the new selection first and of the changed flag second.
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{kCheckCombo, CBN_SELCHANGE}, {kCheckCombo, 0}}));
    EXPECT_TRUE(view->isVisible());
    // The space bar toggles the list's current item.
    commands.clear();
    // This moves only the highlight in the open list, not the selection of the combo box, so the
    // space bar is expected to report a toggle and no selection change.
    view->setCurrentIndex(cb->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Space);
    pump();
    EXPECT_EQ(checks->GetCheck(2), 1);
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{kCheckCombo, 0}}));
    // A click on the text of the first item selects it and closes the list; no flag changes.
    commands.clear();
    const QRect first = view->visualRect(cb->model()->index(0, 0));
    // Four pixels from the right edge lies well past the check area on the left, so this click
    // counts as one on the text.
    const QPoint text(first.right() - 4, first.center().y());
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, text);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, text);
    pump();
    EXPECT_EQ(checks->getCurSel(), 0);
    // The first flag is untouched, the second was set by the click in its box and the third by the
    // space bar.
    EXPECT_EQ(checks->Flags(), (std::vector<uint8_t>{0, 1, 1}));
    EXPECT_FALSE(view->isVisible());
    ASSERT_FALSE(commands.empty());
    // Only the first command is fixed, so closing the list may send further codes after it. The
    // loop below requires that none of them is the toggle notice 0.
    EXPECT_EQ(commands.front(), std::make_pair(kCheckCombo, int(CBN_SELCHANGE)));
    for (const auto& c : commands) EXPECT_NE(c.second, 0);
}

TEST_F(ConfKitFixture, CheckComboKeepsFlagsWithTheirItems) {
    for (const char* s : {"One", "Two", "Three"}) checks->addString(s);
    // SetCheck returns the flag the item had before, not the new one. That is why setting item 2
    // twice gives 0 and then 1, and why -1 is free to mean a refused index.
    EXPECT_EQ(checks->SetCheck(0, true), 0);
    EXPECT_EQ(checks->SetCheck(2, true), 0);
    EXPECT_EQ(checks->SetCheck(2, true), 1);
    EXPECT_EQ(checks->SetCheck(3, true), -1);   // outside the items: refused
    // Flags have to move with their items. Removing the unticked middle item turns 1, 0, 1 into 1,
    // 1, and the item inserted at 1 starts unticked and pushes the old last flag back to position
    // 2.
    checks->deleteString(1);
    EXPECT_EQ(checks->Flags(), (std::vector<uint8_t>{1, 1}));
    checks->insertString(1, "New");
    EXPECT_EQ(checks->Flags(), (std::vector<uint8_t>{1, 0, 1}));
    // The space bar on the closed control toggles the current item and tells the parent.
    checks->setCurSel(1);
    QTest::keyClick(checks->face(), Qt::Key_Space);
    pump();
    EXPECT_EQ(checks->GetCheck(1), 1);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), std::make_pair(kCheckCombo, 0));
    checks->resetContent();
    EXPECT_TRUE(checks->Flags().empty());
}

TEST_F(ConfKitFixture, DisabledCheckComboDrawsGreyTextOnButtonFace) {
    for (const char* s : {"One", "Two"}) checks->addString(s);
    checks->setCurSel(0);
    checks->enable(false);
    pump();
    const Image img = checks->snapshot();
    // Right of the check area, in the text field: button face.
    auto* cb = qobject_cast<QComboBox*>(checks->face());
    QStyleOptionComboBox opt;
    opt.initFrom(cb);
    // The style works out where the text field lies, so the sample point does not depend on a
    // fixed button width. The short text One ends well before the right edge, which leaves plain
    // background to measure.
    const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
    EXPECT_EQ(pixelOf(img, field.right() - 2, field.top() + 1), GetSysColor(COLOR_BTNFACE));
}

// --- folder tree ---------------------------------------------------------------------------------------

struct ConfTreeFixture : ConfKitFixture {
    CShellTreeCtrl1* tree = nullptr;
    QTemporaryDir dir;
    void SetUp() override {
        // The base version has to run first, because it creates the dialog from which the tree
        // control is then taken over.
        ConfKitFixture::SetUp();
        tree = static_cast<CShellTreeCtrl1*>(dlg.subclassDlgItem(kTree, std::make_unique<CShellTreeCtrl1>()));
        ASSERT_NE(tree, nullptr);
        // The folder holds one entry of each kind: an empty folder, a folder with a subfolder, and
        // a file. The counts in the tests below follow from this set. QTemporaryDir removes it all
        // when the fixture is destroyed.
        QDir d(dir.path());
        d.mkpath("empty");
        d.mkpath("full/sub");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before a test reads the folder.
        std::ofstream(dir.filePath("a.txt").toStdString()) << "x";
    }
    QTreeWidget* face() const { return qobject_cast<QTreeWidget*>(tree->face()); }
    // Searches the top level only and returns the Qt item, or null if no entry has that name.
    // handle() below makes the same search through the control's own interface and returns 0 if it
    // finds nothing.
    QTreeWidgetItem* top(const char* name) const {
        for (int i = 0; i < face()->topLevelItemCount(); ++i)
            if (face()->topLevelItem(i)->text(0) == name) return face()->topLevelItem(i);
        return nullptr;
    }
    TreeItem handle(const char* name) const {
        for (TreeItem it = tree->getRootItem(); it; it = tree->getNextSiblingItem(it))
            if (tree->getItemText(it) == name) return it;
        return 0;
    }
};

TEST_F(ConfTreeFixture, EmptyFolderLosesItsButtonOnceOpened) {
    tree->SetRoot(dir.path().toStdString(), true);
    ASSERT_EQ(face()->topLevelItemCount(), 3);
    EXPECT_EQ(face()->topLevelItem(0)->text(0), "empty");  // folders first
    EXPECT_EQ(face()->topLevelItem(2)->text(0), "a.txt");
    QTreeWidgetItem* empty = top("empty");
    // Before it is opened, the empty folder still shows a button: with files included, the tree
    // finds out that nothing is inside only when the folder is expanded.
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    tree->expand(handle("empty"), TVE_EXPAND);
    pump();
    EXPECT_EQ(empty->childCount(), 0);  // the placeholder went
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    tree->expand(handle("full"), TVE_EXPAND);
    pump();
    const TreeItem sub = tree->getChildItem(handle("full"));
    ASSERT_NE(sub, 0u);
    EXPECT_EQ(tree->getItemText(sub), "sub");
    EXPECT_EQ(tree->GetItemPath(sub), QDir(dir.path()).filePath("full/sub").toStdString());
    // A folder made later shows after a refresh.
    QDir(dir.path()).mkpath("full/later");
    // The folder was read when it was expanded above, so the new subfolder appears only after this
    // call. The count of 2 also shows that sub was not listed a second time.
    tree->Refresh(handle("full"));
    int children = 0;
    for (TreeItem c = tree->getChildItem(handle("full")); c; c = tree->getNextSiblingItem(c)) ++children;
    EXPECT_EQ(children, 2);
}

TEST_F(ConfTreeFixture, FoldersOnlyShowButtonsWhereSubfoldersAre) {
    tree->SetRoot(dir.path().toStdString(), false);
    ASSERT_EQ(face()->topLevelItemCount(), 2);
    // With folders only, the button depends on subfolders from the start. The folder empty has
    // none and gets no forced button, while full has one because of sub. The file a.txt is left
    // out, so the top level holds two items.
    EXPECT_NE(top("empty")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(top("full")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST_F(ConfTreeFixture, DeletingFreesEveryPathOnce) {
    tree->SetRoot(dir.path().toStdString(), true);
    tree->expand(handle("full"), TVE_EXPAND);
    pump();
    // The four items are empty, full, a.txt and the child sub. Deleting full must free two paths,
    // its own and that of sub. Clearing the rest adds the other two, so a total above 4 would mean
    // that a path was freed twice.
    EXPECT_EQ(tree->getCount(), 4);
    EXPECT_TRUE(tree->DeleteItem(handle("full")));
    EXPECT_EQ(tree->m_nFreed, 2);
    tree->DeleteAllItems();
    EXPECT_EQ(tree->m_nFreed, 4);
    // The tree is empty now, so handle() returns 0, and asking for the path of item 0 must give an
    // empty string.
    EXPECT_EQ(tree->GetItemPath(handle("empty")), "");
}

class RemovableTree : public CShellTreeCtrl1 {
public:
    // Replaces the real places with a single one whose path does not exist, so the result does not
    // depend on the drives of the machine.
    std::vector<CShellRoot> GetRoots() const override { return {{"Stick", "/nonexistent-ndx-removable", true}}; }
};

TEST_F(ConfTreeFixture, RemovableVolumeShowsItsButtonUnread) {
    // The same control id is taken over a second time, after the fixture has already done so. The
    // test therefore works through r alone and leaves the fixture's tree, top() and handle()
    // aside.
    auto* r = static_cast<RemovableTree*>(dlg.subclassDlgItem(kTree, std::make_unique<RemovableTree>()));
    ASSERT_NE(r, nullptr);
    // Without a folder to start from, the tree fills its top level from GetRoots(), here the
    // overridden one.
    r->SetRoot(std::nullopt, false);
    auto* f = qobject_cast<QTreeWidget*>(r->face());
    ASSERT_EQ(f->topLevelItemCount(), 1);
    EXPECT_EQ(f->topLevelItem(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // The button has to appear without a single folder being read, so listing the places does not
    // have to wait for a removable drive.
    EXPECT_EQ(r->m_nReads, 0);
}

TEST_F(ConfTreeFixture, TopLevelPlacesHaveHomeAndRoot) {
    const std::vector<CShellRoot> roots = tree->GetRoots();
    bool home = false, slash = false;
    for (const CShellRoot& r : roots) {
        // The flags collect over the whole list, so neither the order of the places nor additional
        // ones affect the result.
        home |= r.path == QDir::homePath().toStdString();
        slash |= r.path == "/";
    }
    EXPECT_TRUE(home);
    EXPECT_TRUE(slash);
}

}  // namespace
