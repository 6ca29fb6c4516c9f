// Dialogs: templates in dialog units, the dialog manager's keys, modal loops, data exchange
// and the basic controls' notifications.
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <climits>

#include "dialog_test_util.h"

using namespace plat;
using namespace dlgtest;

namespace {

// The two ids carry the behaviour: IDOK belongs to the default push button, so Enter reaches it,
// and IDCANCEL to the button that Escape stands for. The numbers are dialog units, and the tests
// below repeat them as left, top, right and bottom, so 221, 7, 50, 14 becomes {221, 7, 271, 21}.
DialogTemplate selectColorTemplate() {
    DialogTemplate t;
    t.id = 191;
    t.caption = "Select Color";
    t.cx = 278;
    t.cy = 250;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    t.controls = {defPushButton(IDOK, "Apply", 221, 7, 50, 14), pushButton(IDCANCEL, "Close", 221, 24, 50, 14)};
    return t;
}

// Apply keeps the dialog open; Close ends it.
class SelColor : public RecordingDialog {
public:
    SelColor() : RecordingDialog(selectColorTemplate()) {}
    // Counts the press without calling the base class, so nothing here ends the dialog and a test
    // can press Enter several times in one modal run.
    void OnOK() override { ++applied; }
    int applied = 0;
};

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
    struct Case {
        Rect dlu;
        BaseUnits units;
        Rect px;
    } cases[] = {
        {{221, 7, 271, 21}, {6, 13}, {332, 11, 407, 34}},   // x*6/4 and y*13/8, rounded half up
        {{0, 0, 278, 250}, {6, 13}, {0, 0, 417, 406}},
        {{221, 24, 271, 38}, {7, 16}, {387, 48, 474, 76}},
        {{1, 1, 3, 3}, {5, 12}, {1, 2, 4, 5}},
    };
    // Edges are converted one by one rather than as position plus size. In the first case the
    // right edge is 271*6/4 = 406.5, which becomes 407, and the bottom is 21*13/8 = 34.125, which
    // becomes 34.
    for (const Case& c : cases) EXPECT_EQ(dialogUnitsToPixels(c.dlu, c.units), c.px);
}

TEST(DialogTemplate191, ControlsSitAtTheirDialogUnitRectangles) {
    SelColor dlg;
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    // The base units depend on the font found on the machine, so they are only held to a plausible
    // range here. The expected rectangles are then computed from the dialog's own units instead of
    // fixed pixels.
    const BaseUnits u = dlg.baseUnits();
    EXPECT_GE(u.cx, 4);
    EXPECT_LE(u.cx, 10);
    EXPECT_GE(u.cy, 10);
    EXPECT_LE(u.cy, 20);
    EXPECT_EQ(dlg.title(), "Select Color");
    EXPECT_EQ(dlg.clientRect(), dialogUnitsToPixels({0, 0, 278, 250}, u));
    Control* apply = dlg.control(IDOK);
    Control* close = dlg.control(IDCANCEL);
    ASSERT_TRUE(apply && close);
    EXPECT_EQ(apply->rectInParent(), dialogUnitsToPixels({221, 7, 271, 21}, u));
    EXPECT_EQ(close->rectInParent(), dialogUnitsToPixels({221, 24, 271, 38}, u));
    EXPECT_EQ(apply->text(), "Apply");
    EXPECT_EQ(dlg.getDefID(), IDOK);
    EXPECT_TRUE(dynamic_cast<Button*>(apply)->isDefault());
}

TEST(DialogTemplate191, EnterPressesTheDefaultButtonAndEscapeCancels) {
    SelColor dlg;
    // Starts at -1 so that a last step that did not run cannot be mistaken for one that counted no
    // presses.
    int appliedBeforeEscape = -1;
    // Enter is sent once to the dialog itself and once to the focused-looking face of the default
    // button, and both must end in OnOK, giving 2. The count is read just before Escape, since
    // Escape ends the loop.
    runSteps({
        [&] { QTest::keyClick(dlg.widget(), Qt::Key_Return); },
        [&] { QTest::keyClick(dlg.control(IDOK)->face(), Qt::Key_Return); },
        [&] {
            appliedBeforeEscape = dlg.applied;
            QTest::keyClick(dlg.widget(), Qt::Key_Escape);
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(appliedBeforeEscape, 2);
    EXPECT_FALSE(dlg.exists());
}

TEST(Dialog, EnterInAnEditPressesTheDefaultButton) {
    DialogTemplate t;
    t.cx = 200;
    t.cy = 80;
    // The edit comes first and the default button second, so Enter typed into the edit has to
    // travel from the control to the dialog's default button to end the loop with IDOK.
    t.controls = {editText(100, 7, 7, 100, 14), defPushButton(IDOK, "OK", 140, 60, 50, 14),
                  pushButton(IDCANCEL, "Cancel", 80, 60, 50, 14)};
    RecordingDialog dlg(t);
    runSteps({[&] {
        QTest::keyClicks(dlg.control(100)->face(), "typed");
        QTest::keyClick(dlg.control(100)->face(), Qt::Key_Return);
    }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // One change notice for each of the five typed letters. Creating the dialog and pressing Enter
    // must add none.
    EXPECT_EQ(dlg.of(WM_COMMAND, EN_CHANGE).size(), 5u);
}

TEST(Dialog, ModalDialogEndsWithCancelWhenItsOwnerGoesAway) {
    Window owner;
    CreateParams p;
    p.title = "owner";
    p.style = WS_OVERLAPPEDWINDOW;
    p.rect = {0, 0, 300, 200};
    ASSERT_TRUE(owner.create(p));
    SelColor dlg;
    bool ownerDisabled = false;
    // Runs inside the modal loop. The enabled state has to be read before destroy(), because
    // afterwards there is no owner window left to ask.
    runSteps({[&] {
        ownerDisabled = !owner.isEnabled();
        owner.destroy();
    }});
    // The loop has no button press to end it here. Losing the owner must do that and give the same
    // result as Escape, with the dialog's own window gone as well.
    EXPECT_EQ(dlg.DoModal(owner.handle()), IDCANCEL);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_FALSE(dlg.exists());
}

TEST(Dialog, OwnerIsEnabledAgainAfterTheModalLoop) {
    Window owner;
    CreateParams p;
    p.style = WS_OVERLAPPEDWINDOW;
    p.rect = {0, 0, 300, 200};
    ASSERT_TRUE(owner.create(p));
    SelColor dlg;
    // Focus and click are separate steps, so the click is posted after the focus change has run.
    // The click goes through the Button wrapper, not through a simulated mouse event.
    runSteps({[&] { dlg.control(IDCANCEL)->face()->setFocus(); }, [&] { dynamic_cast<Button*>(dlg.control(IDCANCEL))->click(); }});
    EXPECT_EQ(dlg.DoModal(owner.handle()), IDCANCEL);
    EXPECT_TRUE(owner.isEnabled());
}

TEST(Dialog, TabMovesThroughTabStopsInTemplateOrder) {
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    // Template order is the tab order. The label comes first but is no tab stop, so the initial
    // focus lands on 101, the first edit.
    t.controls = {ltext(IDC_STATIC, "Name:", 7, 7, 40, 8), editText(101, 50, 7, 100, 14), editText(102, 50, 25, 100, 14),
                  checkBox(103, "Check", 50, 43, 100, 10), defPushButton(IDOK, "OK", 140, 80, 50, 14)};
    RecordingDialog dlg(t);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    EXPECT_EQ(getFocus(), dlg.control(101)->handle());  // the first tab stop
    std::vector<int> order;
    // The key message is built by hand and given straight to isDialogMessage, so no event loop is
    // needed. It must report the key as handled, and the target is asked anew each round because
    // the last Tab moved the focus. Four steps from 101 visit 102, 103 and IDOK and then wrap
    // round to 101.
    for (int i = 0; i < 4; ++i) {
        Message m;
        m.window = getFocus();
        m.message = WM_KEYDOWN;
        m.wParam = VK_TAB;
        ASSERT_TRUE(dlg.isDialogMessage(m));
        order.push_back(Window::fromHandle(getFocus())->controlId());
    }
    EXPECT_EQ(order, (std::vector<int>{102, 103, IDOK, 101}));
}

// --- data exchange ----------------------------------------------------------------------------------------

class Form : public RecordingDialog {
public:
    // Static because the template is passed to the base class constructor, before any member of
    // Form exists. The radio buttons must stay next to each other with WS_GROUP on 204: the
    // exchange is given just that first id and counts the others from it.
    static DialogTemplate tmpl() {
        DialogTemplate t;
        t.cx = 240;
        t.cy = 160;
        t.controls = {
            editText(201, 7, 7, 120, 14),
            editText(202, 7, 25, 60, 14),
            checkBox(203, "Enabled", 7, 43, 80, 10),
            radioButton(204, "One", 7, 57, 50, 10, WS_GROUP | WS_TABSTOP),
            radioButton(205, "Two", 7, 69, 50, 10),
            radioButton(206, "Three", 7, 81, 50, 10),
            comboBox(207, 7, 95, 100, 60),
            ctl("msctls_trackbar32", 208, {}, 7, 115, 100, 15, WS_TABSTOP | WS_GROUP),
            defPushButton(IDOK, "OK", 180, 140, 50, 14),
        };
        return t;
    }
    Form() : RecordingDialog(tmpl()) {}
    // The combo's strings and the slider's range go in before the base class is called. Right
    // after creation the controls are expected to show the members' values, and format 1 needs an
    // entry at index 1, just as level 17 needs a range that contains it.
    bool OnInitDialog() override {
        auto* c = controlAs<ComboBox>(207);
        for (const char* s : {"PAL", "NTSC", "SECAM"}) c->addString(s);
        controlAs<Slider>(208)->setRange(0, 50);
        return RecordingDialog::OnInitDialog();
    }
    // One routine serves both directions, and dx decides which way the values go. The order is
    // part of the behaviour: the range check must follow the line that reads its number, and a
    // refused number stops the exchange, so the fields listed below it keep their old values.
    void DoDataExchange(DataExchange& dx) override {
        DDX_Text(dx, 201, name);
        DDX_Text(dx, 202, number);
        DDV_MinMaxInt(dx, number, 1, 10);
        DDX_Check(dx, 203, enabled);
        DDX_Radio(dx, 204, radio);
        DDX_CBIndex(dx, 207, format);
        DDX_Slider(dx, 208, level);
    }
    // These starting values are what the tests expect to see in the controls after creation. The
    // name begins with a letter outside ASCII to show that such text survives the trip.
    std::string name = "Über Kanal";
    int number = 3;
    int enabled = 1;
    // A zero-based index within the group that starts at 204, so 2 means button 206 and 0 means
    // 204.
    int radio = 2;
    int format = 1;
    int level = 17;
};

TEST(DataExchange, RoundTripsTextIntegersChecksRadiosCombosAndSliders) {
    // The source is declared before its scope, so it is still alive when the scope's destructor
    // uninstalls it. An unexpected message box would be recorded in boxTexts instead of waiting
    // for a user.
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    Form f;
    ASSERT_TRUE(f.createModeless(kNoWindow));
    EXPECT_EQ(f.getDlgItemText(201), "Über Kanal");
    EXPECT_EQ(f.getDlgItemText(202), "3");
    EXPECT_EQ(f.isDlgButtonChecked(203), BST_CHECKED);
    EXPECT_EQ(f.isDlgButtonChecked(206), BST_CHECKED);
    EXPECT_EQ(f.isDlgButtonChecked(204), BST_UNCHECKED);
    EXPECT_EQ(f.controlAs<ComboBox>(207)->getCurSel(), 1);
    EXPECT_EQ(f.controlAs<Slider>(208)->getPos(), 17);

    f.setDlgItemText(201, "Zweites Programm");
    // Blanks around a number are accepted, so this reads back as 7, inside the range of 1 to 10.
    f.setDlgItemText(202, " 7 ");
    f.controlAs<Button>(203)->click();
    f.controlAs<Button>(204)->click();  // automatic radio: clears the rest of its group
    f.controlAs<ComboBox>(207)->setCurSel(2);
    f.controlAs<Slider>(208)->setPos(40);
    // The members change here, when the controls are read back, not while the controls are being
    // edited. The check box started at 1, so its single click above gives 0.
    ASSERT_TRUE(f.UpdateData(true));
    EXPECT_EQ(f.name, "Zweites Programm");
    EXPECT_EQ(f.number, 7);
    EXPECT_EQ(f.enabled, 0);
    EXPECT_EQ(f.radio, 0);
    EXPECT_EQ(f.format, 2);
    EXPECT_EQ(f.level, 40);
    EXPECT_TRUE(answers.boxTexts.empty());
}

TEST(DataExchange, RefusedIntegersShowAMessageAndKeepTheFocus) {
    // The value column shows when a refusal happens. With 42 the text converts, the member is
    // written and the range check then objects, so 42 stays. With "abc" or an empty field nothing
    // converts and the member keeps its starting 3.
    struct Case {
        const char* text;
        const char* message;
        int value;  // the member afterwards
    } cases[] = {
        {"42", "Please enter an integer between 1 and 10.", 42},
        {"0", "Please enter an integer between 1 and 10.", 0},
        {"abc", "Please enter an integer.", 3},
        {"99999999999", "Please enter an integer.", INT_MAX},   // saturates, never wraps
        {"-99999999999", "Please enter an integer.", INT_MIN},
        {"", "Please enter an integer.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CannedAnswers answers;
        ScopedAnswers scope(&answers);
        // A new form for each case, so number starts at 3 again and no earlier refusal carries
        // over.
        Form f;
        ASSERT_TRUE(f.createModeless(kNoWindow));
        f.setDlgItemText(202, c.text);
        // Unticks the box that is exchanged after the number. If the exchange went on past the
        // refused field, enabled would turn 0, which the last check would catch.
        f.controlAs<Button>(203)->click();
        EXPECT_FALSE(f.UpdateData(true));
        ASSERT_EQ(answers.boxTexts.size(), 1u);
        EXPECT_EQ(answers.boxTexts[0], c.message);
        EXPECT_EQ(getFocus(), f.control(202)->handle());
        EXPECT_EQ(f.number, c.value);
        EXPECT_EQ(f.enabled, 1) << "exchange stops at the refused field";
    }
}

TEST(DataExchange, OkWithARefusedValueKeepsTheDialogOpen) {
    CannedAnswers answers;
    ScopedAnswers scope(&answers);
    Form f;
    // The second step can run within the same modal loop because the first OK was refused: 11 is
    // above the limit and the dialog stays open. The limit itself is allowed, so 10 ends the loop,
    // and the single recorded text belongs to the first attempt.
    runSteps({
        [&] {
            f.setDlgItemText(202, "11");
            f.controlAs<Button>(IDOK)->click();
        },
        [&] {
            EXPECT_TRUE(f.isModal());
            f.setDlgItemText(202, "10");
            f.controlAs<Button>(IDOK)->click();
        },
    });
    EXPECT_EQ(f.DoModal(), IDOK);
    EXPECT_EQ(f.number, 10);
    EXPECT_EQ(answers.boxTexts.size(), 1u);
}

TEST(Controls, TextComesBackWholeAndNeverCutInsideACharacter) {
    Form f;
    ASSERT_TRUE(f.createModeless(kNoWindow));
    std::string longText;
    // Each repeat is 8 bytes in UTF-8, as "ö" and "ß" take two each, so the text is 960 bytes long
    // and must come back without being cut at some fixed buffer size.
    for (int i = 0; i < 120; ++i) longText += "Größe ";
    f.setDlgItemText(201, longText);
    EXPECT_EQ(f.getDlgItemText(201), longText);
    EXPECT_GT(longText.size(), 260u);
    char small[8];
    // The size counts the terminating zero. Of 4 bytes, 3 are left for text: "Gr" takes two and
    // "ö" would need two more, so the result stops at 2 bytes. With 6 bytes, "Grö" and its zero
    // take 5 and "ß" no longer fits.
    LResult n = f.control(201)->send(WM_GETTEXT, 4, reinterpret_cast<LParam>(small));
    EXPECT_EQ(std::string(small, static_cast<size_t>(n)), "Gr");  // "ö" would not fit whole
    n = f.control(201)->send(WM_GETTEXT, 6, reinterpret_cast<LParam>(small));
    EXPECT_EQ(std::string(small), "Grö");
}

TEST(Controls, PasswordEditsKeepTheirTextOutOfTheWindowText) {
    DialogTemplate t;
    t.cx = 100;
    t.cy = 40;
    t.controls = {editText(300, 5, 5, 80, 14, ES_PASSWORD)};
    RecordingDialog d(t);
    ASSERT_TRUE(d.createModeless(kNoWindow));
    d.setDlgItemText(300, "s3cret");
    // The dialog's own accessor gives the real text, while the general window text query gives an
    // empty one. Code that needs the entry has to use the first way.
    EXPECT_EQ(d.getDlgItemText(300), "s3cret");
    EXPECT_EQ(getWindowText(d.control(300)->handle()), "");
    EXPECT_EQ(static_cast<QLineEdit*>(d.control(300)->face())->echoMode(), QLineEdit::Password);
}

// --- notifications -----------------------------------------------------------------------------------------

DialogTemplate controlsTemplate() {
    DialogTemplate t;
    t.cx = 260;
    t.cy = 160;
    // The edit 403 must stay directly before the up-down control 404, because UDS_AUTOBUDDY picks
    // the preceding control as its buddy. A control put between them would receive the numbers
    // instead.
    t.controls = {
        comboBox(401, 7, 7, 100, 80),
        ctl("msctls_trackbar32", 402, {}, 7, 30, 120, 15, WS_TABSTOP),
        editText(403, 7, 50, 40, 14, ES_NUMBER),
        ctl("msctls_updown32", 404, {}, 47, 50, 10, 14, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT),
        checkBox(405, "Mute", 7, 70, 60, 10),
        ctl("LISTBOX", 406, {}, 130, 7, 100, 60, LBS_NOTIFY | WS_TABSTOP),
        ltext(407, "Status", 7, 90, 100, 10),
        ctl("BUTTON", 408, "Maybe", 7, 104, 60, 10, BS_AUTO3STATE | WS_TABSTOP),
    };
    return t;
}

TEST(Controls, ComboSendsSelectionDropDownAndCloseUp) {
    RecordingDialog d(controlsTemplate());
    ASSERT_TRUE(d.createModeless(kNoWindow));
    d.show(SW_SHOW);
    auto* c = d.controlAs<ComboBox>(401);
    for (const char* s : {"Antenna", "Cable", "Satellite"}) c->addString(s);
    // Data is attached to the third entry, so the later look-up through the current selection
    // shows that entry and data stay together.
    c->setItemData(2, 77);
    EXPECT_EQ(c->getCurSel(), CB_ERR) << "adding never selects";
    c->setCurSel(0);
    EXPECT_TRUE(d.of(WM_COMMAND, CBN_SELCHANGE).empty()) << "set-calls do not notify";
    static_cast<QComboBox*>(c->face())->setCurrentIndex(2);  // what a user's choice does
    const auto sel = d.of(WM_COMMAND, CBN_SELCHANGE);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].id, 401);
    EXPECT_EQ(sel[0].from, c->handle());
    EXPECT_EQ(c->getItemData(c->getCurSel()), 77);
    c->showDropDown(true);
    c->showDropDown(false);
    EXPECT_EQ(d.of(WM_COMMAND, CBN_DROPDOWN).size(), 1u);
    EXPECT_EQ(d.of(WM_COMMAND, CBN_CLOSEUP).size(), 1u);
    // Starting at -1 searches from the first entry, and the match covers the whole string but
    // ignores case, so "cable" finds "Cable" at index 1.
    EXPECT_EQ(c->findStringExact(-1, "cable"), 1);
}

TEST(Controls, SliderSendsScrollCodesWithPositions) {
    RecordingDialog d(controlsTemplate());
    ASSERT_TRUE(d.createModeless(kNoWindow));
    d.show(SW_SHOW);
    auto* s = d.controlAs<Slider>(402);
    s->setRange(0, 10);
    s->setPos(4);
    QTest::keyClick(s->face(), Qt::Key_Right);
    QTest::keyClick(s->face(), Qt::Key_End);
    std::vector<std::pair<int, int>> got;
    // The full list is compared, so it also shows that setRange and setPos sent nothing. Each key
    // gives a movement code with the new position, followed by TB_ENDTRACK with the same one:
    // Right goes from 4 to 5, End goes to 10.
    for (const Note& n : d.notes)
        if (n.msg == WM_HSCROLL) got.emplace_back(n.code, n.pos);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{TB_LINEDOWN, 5}, {TB_ENDTRACK, 5}, {TB_BOTTOM, 10}, {TB_ENDTRACK, 10}}));
    EXPECT_EQ(d.notes.back().from, s->handle());
}

TEST(Controls, SpinAsksBeforeMovingAndUpdatesItsBuddy) {
    RecordingDialog d(controlsTemplate());
    ASSERT_TRUE(d.createModeless(kNoWindow));
    d.show(SW_SHOW);
    auto* spin = d.controlAs<Spin>(404);
    ASSERT_EQ(spin->getBuddy(), d.control(403)->handle()) << "the control before is the buddy";
    spin->setRange(0, 20);
    spin->setPos(5);
    EXPECT_EQ(d.getDlgItemText(403), "5");
    // Presses the real arrow button, found by its object name. The parent is first asked with the
    // old position 5 and the step 1, and the scroll message with the new position 6 follows once
    // the step is accepted.
    spin->face()->findChild<QToolButton*>("up")->click();
    auto deltas = d.of(WM_NOTIFY, UDN_DELTAPOS);
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].ud.iPos, 5);
    EXPECT_EQ(deltas[0].ud.iDelta, 1);
    auto scroll = d.of(WM_VSCROLL, SB_THUMBPOSITION);
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0].pos, 6);
    EXPECT_EQ(d.getDlgItemText(403), "6");
    // The parent refuses the next step; a typed buddy value is where steps start from.
    d.onNotify = [](NMHDR* h) -> LResult { return h->code == UDN_DELTAPOS ? 1 : 0; };
    spin->step(1);
    EXPECT_EQ(spin->getPos(), 6);
    // Without the hook the recorder answers 0 again, which lets steps through. The position is
    // still 6, but the buddy now reads 19, so the first step gives 20 and the second has nowhere
    // to go.
    d.onNotify = nullptr;
    d.setDlgItemText(403, "19");
    spin->step(1);
    spin->step(1);
    EXPECT_EQ(spin->getPos(), 20) << "stops at the upper end without wrapping";
}

TEST(Controls, ButtonsListBoxesAndStaticColours) {
    RecordingDialog d(controlsTemplate());
    // Registered before the dialog exists, so the control is looked up at each call rather than
    // once here. Other controls get 0 and keep their normal colours. For the label, setText marks
    // the text colour as filled in and the result 1 says that the answer counts.
    d.onMessage(WM_CTLCOLORSTATIC, [&](WParam w, LParam l) -> LResult {
        if (l != d.control(407)->handle()) return 0;
        auto* c = reinterpret_cast<CtlColor*>(w);
        c->setText = true;
        c->text = rgb(200, 0, 0);
        return 1;
    });
    ASSERT_TRUE(d.createModeless(kNoWindow));
    d.show(SW_SHOW);
    auto* mute = d.controlAs<Button>(405);
    QTest::mouseClick(mute->face(), Qt::LeftButton);
    EXPECT_EQ(mute->getCheck(), BST_CHECKED);
    // Checked before the three-state button is clicked, since its clicks could add notes of the
    // same code.
    ASSERT_EQ(d.of(WM_COMMAND, BN_CLICKED).size(), 1u);
    EXPECT_EQ(d.of(WM_COMMAND, BN_CLICKED)[0].id, 405);
    auto* maybe = d.controlAs<Button>(408);
    std::vector<int> states;
    // The button starts unchecked, and each click moves it one state on. The third click brings it
    // back to unchecked.
    for (int i = 0; i < 3; ++i) {
        maybe->click();
        states.push_back(maybe->getCheck());
    }
    EXPECT_EQ(states, (std::vector<int>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));

    auto* list = d.controlAs<ListBox>(406);
    for (const char* s : {"one", "two", "three"}) list->addString(s);
    list->setCurSel(1);
    EXPECT_TRUE(d.of(WM_COMMAND, LBN_SELCHANGE).empty());
    // A key press counts as the user's choice and moves from row 1 to row 2 with one notice,
    // whereas setCurSel above stayed silent.
    QTest::keyClick(list->face(), Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), 2);
    EXPECT_EQ(d.of(WM_COMMAND, LBN_SELCHANGE).size(), 1u);

    d.control(407)->face()->grab();  // painting asks the parent for colours
    EXPECT_EQ(d.control(407)->face()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
}

} // namespace

namespace {

TEST(Controls, DateTimePickerAndProgress) {
    DialogTemplate t;
    t.cx = 200;
    t.cy = 60;
    t.controls = {ctl("SysDateTimePick32", 700, {}, 5, 5, 100, 14, WS_TABSTOP | DTS_TIMEFORMAT),
                  ctl("msctls_progress32", 701, {}, 5, 25, 150, 10, 0)};
    RecordingDialog d(t);
    ASSERT_TRUE(d.createModeless(kNoWindow));
    auto* when = d.controlAs<DateTimePicker>(700);
    EXPECT_TRUE(when->setTime(makeTime(2026, 12, 24, 20, 15, 0)));
    // A day the month does not have is refused as a whole, and the time set before it stays, as
    // the following reads show.
    EXPECT_FALSE(when->setTime(makeTime(2026, 2, 30)));
    const LocalTime got = when->getTime();
    EXPECT_EQ(got.hour, 20);
    EXPECT_EQ(got.minute, 15);
    EXPECT_EQ(got.day, 24);
    EXPECT_TRUE(d.of(WM_NOTIFY, DTN_DATETIMECHANGE).empty());
    QTest::keyClick(when->face(), Qt::Key_Up);  // the user steps the hour
    const auto changes = d.of(WM_NOTIFY, DTN_DATETIMECHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(when->getTime().hour, 21);

    auto* bar = d.controlAs<Progress>(701);
    bar->setRange(0, 100);
    bar->setStep(40);
    bar->stepIt();
    bar->stepIt();
    EXPECT_EQ(bar->getPos(), 80);
    // The overshoot is carried over: 80 + 40 is 120, and taking off the range of 100 leaves 20.
    // setPos behaves differently: it returns the previous position and holds 500 at the upper end,
    // 100.
    bar->stepIt();
    EXPECT_EQ(bar->getPos(), 20) << "stepping past the end starts again";
    EXPECT_EQ(bar->setPos(500), 20);
    EXPECT_EQ(bar->getPos(), 100);
}

} // namespace

namespace {

TEST(Controls, EditLimitSelectionNumbersAndMultipleLines) {
    DialogTemplate t;
    t.cx = 200;
    t.cy = 90;
    t.controls = {editText(800, 5, 5, 100, 14, ES_NUMBER), editText(801, 5, 25, 150, 40, ES_MULTILINE | ES_WANTRETURN)};
    RecordingDialog d(t);
    ASSERT_TRUE(d.createModeless(kNoWindow));
    d.show(SW_SHOW);
    auto* num = d.controlAs<Edit>(800);
    num->setLimitText(4);
    // The letter is dropped without using up room, so 1, 2, 3 and 4 get in and 5 meets the limit.
    QTest::keyClicks(num->face(), "12a345");
    EXPECT_EQ(num->text(), "1234") << "digits only, at most four";
    // The end of a selection is exclusive: 1 to 3 covers "23" in "1234", and replacing it with "9"
    // gives "194".
    num->setSel(1, 3);
    EXPECT_EQ(num->getSel(), (std::pair<int, int>{1, 3}));
    num->replaceSel("9");
    EXPECT_EQ(num->text(), "194");
    auto* memo = d.controlAs<Edit>(801);
    memo->setText("line one\r\nline two");
    EXPECT_EQ(memo->text(), "line one\r\nline two");
    // Moves the caret to the very end first, so the line break from Return is appended there and
    // reads back as a carriage return and line feed pair.
    QTest::keyClick(memo->face(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo->face(), Qt::Key_Return);  // kept by the edit, not the dialog
    EXPECT_EQ(memo->text(), "line one\r\nline two\r\n");
    EXPECT_TRUE(d.of(WM_COMMAND, BN_CLICKED).empty());
}

} // namespace
