// The editable report list and its edit box, driven by keys and clicks as a user would.
#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "controls/ExtListCtrl.h"
#include "controls/ListEdit.h"
#include "ui_env.h"

using namespace plat;
using conftest::pump;

namespace {

constexpr int kList = 1000;
constexpr int kOther = 1001;
// Column indices, which have to match the order in which SetUp adds the columns and lists the
// texts of each row.
enum { cName, cOn, cMain, cType, cValue };

// A page's list: five columns of every kind, refusing the text "bad".
class TestList : public CExtListCtrl {
public:
    // A running total of the questions asked, refused texts included. The script compares it after
    // each step, so an extra or a lost question shows up at the step that caused it.
    int validations = 0;
    std::vector<std::tuple<int, int, bool>> endEdits;  // col, row, closed
    int selChanges = 0, colChanges = 0, f8 = 0;

    bool ValidateEdit(int col, int row, const std::string& text) override {
        (void)col, (void)row;
        ++validations;
        return text != "bad";
    }
    bool EndEdit(bool save) override {
        // The base class does the work first, because its result is part of the record. The cell
        // is read from m_nEditCol and m_nEditRow after that, so it is the one they name once the
        // call is done.
        const bool ok = CExtListCtrl::EndEdit(save);
        endEdits.emplace_back(m_nEditCol, m_nEditRow, ok);
        return ok;
    }
    void BeginEdit(bool load) override {
        // The choices have to be in the drop-down list before the base class opens it. They are
        // added only while it is empty, as the same list serves every row and would otherwise gain
        // three more entries at each opening.
        if (m_nEditCol == cType && GetDropList()->getCount() == 0)
            for (const char* s : {"Alpha", "Beta", "Gamma"}) GetDropList()->addString(s);
        CExtListCtrl::BeginEdit(load);
    }
    void OnSelChanged() override { ++selChanges; }
    void OnColumnChanged() override { ++colChanges; }
    void OnEditF8() override { ++f8; }
};

// Besides the list there is a plain edit box, whose only use is to take the keyboard focus away
// from an open editor.
DialogTemplate pageTemplate() {
    DialogTemplate t;
    t.cx = 320;
    t.cy = 200;
    t.controls = {
        ctl("SysListView32", kList, {}, 5, 5, 310, 150, LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | WS_BORDER | WS_TABSTOP),
        editText(kOther, 5, 170, 100, 14, WS_TABSTOP),
    };
    return t;
}

// Each test gets a new dialog with three rows, a to c, in a list attached to it. The helpers go
// through the real Qt widgets where they can, so that keys and clicks take the same way as a
// user's.
struct ExtListFixture : ::testing::Test {
    Dialog dlg{pageTemplate()};
    TestList* list = nullptr;

    void SetUp() override {
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        dlg.show(SW_SHOW);
        auto* l = new TestList;
        ASSERT_TRUE(l->Attach(kList, &dlg));
        list = l;
        list->DeleteAllColumns(true);
        // The last argument says whether the user may resize the column. Name is the only one with
        // false, and NonResizableColumnRefusesTheDrag relies on that.
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Name", 0, 60, false));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colCheck, sortNone, "On", 2, 40, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colRadio, sortNone, "Main", 2, 40, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colDropList, sortNone, "Type", 0, 80, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "Value", 0, 100, true));
        list->CreateEditors();
        // The check and radio columns keep their state as the texts "0" and "1". Row a starts with
        // the radio mark and row b with the check mark.
        const std::vector<std::vector<std::string>> rows = {
            {"a", "0", "1", "Beta", "x"}, {"b", "1", "0", "Gamma", "y"}, {"c", "0", "0", "Alpha", "z"}};
        for (size_t r = 0; r < rows.size(); ++r) {
            const int at = list->insertItem(static_cast<int>(r), rows[r][0]);
            for (int c = 1; c < 5; ++c) list->setItemText(at, c, rows[r][static_cast<size_t>(c)]);
            // The rows carry 10, 11 and 12, well away from -1, which CompareRows sorts behind
            // everything else.
            list->setItemData(at, 10 + static_cast<int64_t>(r));
        }
        // Lets the pending events run, so that the window is laid out before a test asks for cell
        // rectangles.
        pump();
    }

    QTreeWidget* tree() const { return qobject_cast<QTreeWidget*>(list->face()); }
    QLineEdit* editFace() const { return qobject_cast<QLineEdit*>(list->GetEditBox()->face()); }
    Point centre(int col, int row) const {
        Rect r;
        // This has to be EXPECT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(list->GetCellRect(col, row, &r));
        return {r.left + r.width() / 2, r.top + r.height() / 2};
    }
    // Cell rectangles are relative to the whole tree widget, while mouse events go to its
    // viewport, which starts below the header. Without the mapping a click would land too low.
    QPoint vp(Point p) const { return tree()->viewport()->mapFrom(tree(), QPoint(p.x, p.y)); }
    void click(Point p) {
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, vp(p));
        pump();
    }
    void dblClick(int col, int row) {
        // Calls the list's handler directly with list coordinates, so unlike click it needs no
        // mapping to the viewport.
        list->OnLButtonDblClk(centre(col, row));
        pump();
    }
    void editKey(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // The key goes to the edit box itself, where listKey sends it to the tree. Which widget
        // receives a key decides whose handler sees it, so the two are not interchangeable.
        QTest::keyClick(editFace(), k, m);
        pump();
    }
    void type(const char* text) {
        QTest::keyClicks(editFace(), text);
        pump();
    }
    void listKey(Qt::Key k) {
        QTest::keyClick(tree(), k);
        pump();
    }
    // The arguments are column first, like the list's own cell methods, while getItemText wants
    // the row first.
    std::string cell(int col, int row) const { return list->getItemText(row, col); }
};

// One step of a script: an action, then the state expected after it. When editing is false the
// cell numbers are not compared, and cells may be empty if no text matters.
struct Step {
    const char* what;
    std::function<void(ExtListFixture&)> act;
    bool editing;
    int editCol, editRow;  // when editing
    std::vector<std::tuple<int, int, const char*>> cells;
    int validations;       // total so far; -1: not checked
};

TEST_F(ExtListFixture, ScriptedKeysAndClicks) {
    // The steps run on one list and build on each other: every step starts with the editor, the
    // texts and the count the step before has left. A step that is added, removed or moved changes
    // the validation totals of those after it.
    const std::vector<Step> script = {
        {"double click opens the edit box with the cell text", [](ExtListFixture& f) { f.dblClick(cValue, 0); }, true, cValue, 0,
         {{cValue, 0, "x"}}, 0},
        {"Enter stores the typed text after asking", [](ExtListFixture& f) { f.type("Q"), f.editKey(Qt::Key_Return); }, false, 0, 0,
         {{cValue, 0, "Q"}}, 1},
        {"Esc keeps the cell but still asks",
         [](ExtListFixture& f) { f.dblClick(cValue, 0), f.type("W"), f.editKey(Qt::Key_Escape); }, false, 0, 0, {{cValue, 0, "Q"}},
         2},
        {"a refused text keeps the editor open on Enter",
         [](ExtListFixture& f) { f.dblClick(cValue, 1), f.type("bad"), f.editKey(Qt::Key_Return); }, true, cValue, 1,
         {{cValue, 1, "y"}}, 3},
        {"and on Esc", [](ExtListFixture& f) { f.editKey(Qt::Key_Escape); }, true, cValue, 1, {{cValue, 1, "y"}}, 4},
        {"Tab in the last column reopens the same cell",
         [](ExtListFixture& f) { f.editFace()->setText("y2"), f.editKey(Qt::Key_Tab); }, true, cValue, 1, {{cValue, 1, "y2"}}, 5},
        {"Shift+Tab moves to the drop-down column", [](ExtListFixture& f) { f.editKey(Qt::Key_Backtab, Qt::ShiftModifier); }, true,
         cType, 1, {}, 6},
        {"Tab from the drop-down list moves back to the edit column",
         [](ExtListFixture& f) {
             // The open editor is the drop-down list now, so the key has to go to its widget;
             // editKey would send it to the edit box.
             QTest::keyClick(f.list->GetDropList()->face(), Qt::Key_Tab);
             pump();
         },
         true, cValue, 1, {{cType, 1, "Gamma"}}, 7},
        {"Down on a middle row moves the editor one row down", [](ExtListFixture& f) { f.editKey(Qt::Key_Down); }, true, cValue, 2,
         {}, 8},
        {"Down on the last row keeps the editor where it is", [](ExtListFixture& f) { f.editKey(Qt::Key_Down); }, true, cValue, 2,
         {}, 8},
        {"Up moves back", [](ExtListFixture& f) { f.editKey(Qt::Key_Up); }, true, cValue, 1, {}, 9},
        {"focus on another control stores the text",
         [](ExtListFixture& f) {
             // The cell held "y2" and ends as "F", not "y2F": the old text is selected when the
             // editor opens, so the first typed character replaces it.
             f.type("F");
             f.dlg.control(kOther)->setFocus();
             pump();
         },
         false, 0, 0, {{cValue, 1, "F"}}, 10},
        {"a click beside the check strip only moves the cell cursor",
         [](ExtListFixture& f) {
             Rect r;
             f.list->GetCellRect(cOn, 1, &r);
             // Two pixels from the left border is inside the cell but outside the strip with the
             // check mark, so the value has to stay "1".
             f.click({r.left + 2, r.top + r.height() / 2});
         },
         false, 0, 0, {{cOn, 1, "1"}}, 10},
        {"a click inside the strip toggles", [](ExtListFixture& f) { f.click(f.centre(cOn, 1)); }, false, 0, 0, {{cOn, 1, "0"}}, 10},
        {"and toggles back", [](ExtListFixture& f) { f.click(f.centre(cOn, 1)); }, false, 0, 0, {{cOn, 1, "1"}}, 10},
        {"a radio click sets its row and clears the column", [](ExtListFixture& f) { f.click(f.centre(cMain, 2)); }, false, 0, 0,
         {{cMain, 0, "0"}, {cMain, 1, "0"}, {cMain, 2, "1"}}, 10},
        {"F2 on a read-only column opens nothing",
         [](ExtListFixture& f) {
             // The click makes this the current cell, and F2 then acts on the current cell.
             f.click(f.centre(cName, 0));
             f.listKey(Qt::Key_F2);
         },
         false, 0, 0, {}, 10},
        {"F2 on an edit column opens its editor",
         [](ExtListFixture& f) {
             f.click(f.centre(cValue, 0));
             f.listKey(Qt::Key_F2);
         },
         true, cValue, 0, {{cValue, 0, "Q"}}, 10},
        {"F8 in the edit box reaches the list", [](ExtListFixture& f) { f.editKey(Qt::Key_F8); }, true, cValue, 0, {}, 10},
        {"a header drag while typing discards the text and reopens with the old text",
         [](ExtListFixture& f) {
             f.type("typed");
             QHeaderView* h = f.tree()->header();
             // The right edge of the Type section is the border to the Value column, where a press
             // starts a resize and not a sort.
             const QPoint edge(h->sectionViewportPosition(cType) + h->sectionSize(cType), h->height() / 2);
             QTest::mousePress(h->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
             // Looked at between press and release on purpose: the editor is closed for the length
             // of the drag and opens again only afterwards.
             EXPECT_FALSE(f.list->m_bEditing);
             QTest::mouseRelease(h->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
             pump();
             EXPECT_EQ(f.editFace()->text().toStdString(), "Q");
         },
         true, cValue, 0, {{cValue, 0, "Q"}}, 11},
        {"Ctrl+X cuts the selected text of the edit box",
         [](ExtListFixture& f) {
             // The clipboard gets another text first, so finding "cut me" there later proves that
             // Ctrl+X put it there.
             QApplication::clipboard()->setText("before");
             f.editFace()->setText("cut me");
             f.editFace()->selectAll();
             f.editKey(Qt::Key_X, Qt::ControlModifier);
             EXPECT_EQ(f.editFace()->text().toStdString(), "");
             EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "cut me");
         },
         true, cValue, 0, {{cValue, 0, "Q"}}, 11},
        {"Ctrl+V pastes it back",
         [](ExtListFixture& f) {
             f.editKey(Qt::Key_V, Qt::ControlModifier);
             EXPECT_EQ(f.editFace()->text().toStdString(), "cut me");
         },
         true, cValue, 0, {}, 11},
        {"Ctrl+C copies and keeps the editor open",
         [](ExtListFixture& f) {
             f.editFace()->setSelection(0, 3);
             f.editKey(Qt::Key_C, Qt::ControlModifier);
             EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "cut");
             EXPECT_EQ(f.editFace()->text().toStdString(), "cut me");
         },
         true, cValue, 0, {{cValue, 0, "Q"}}, 11},
        {"scrolling stores the text and reopens the editor over the moved cell",
         [](ExtListFixture& f) {
             // Adds 57 rows to the three present. With 60 the list is taller than its window and
             // can scroll.
             for (int r = 3; r < 60; ++r) {
                 const int at = f.list->insertItem(r, "n" + std::to_string(r));
                 for (int c = 1; c < 5; ++c) f.list->setItemText(at, c, c == cType ? "Alpha" : "0");
             }
             // The scroll bar takes its new range only when the events are handled; its maximum is
             // read right after.
             pump();
             f.editFace()->setText("scrolled");
             QScrollBar* sb = f.tree()->verticalScrollBar();
             ASSERT_GT(sb->maximum(), 3);
             sb->setValue(3);
             pump();
             Rect r;
             ASSERT_TRUE(f.list->GetCellRect(cValue, 0, &r));
             EXPECT_EQ(sb->value(), 3);
             EXPECT_LT(r.top, 0);  // the first row went up out of sight
             // The box sits two pixels below the top of its cell. Both points are turned into
             // screen coordinates, because each is relative to a different widget.
             EXPECT_EQ(f.editFace()->mapToGlobal(QPoint(0, 0)).y(), f.tree()->mapToGlobal(QPoint(r.left, r.top + 2)).y());
             EXPECT_EQ(f.editFace()->text().toStdString(), "scrolled");
         },
         true, cValue, 0, {{cValue, 0, "scrolled"}}, 12},
        {"a refused text stops the reopening but the list still scrolls",
         [](ExtListFixture& f) {
             // The count still goes up by one, from 12 to 13: scrolling asks before it stores, the
             // refusal leaves the editor open on its cell, and the scroll bar moves all the same.
             f.editFace()->setText("bad");
             f.tree()->verticalScrollBar()->setValue(0);
             pump();
             EXPECT_EQ(f.tree()->verticalScrollBar()->value(), 0);
         },
         true, cValue, 0, {{cValue, 0, "scrolled"}}, 13},
    };
    for (const Step& s : script) {
        SCOPED_TRACE(s.what);
        s.act(*this);
        EXPECT_EQ(list->m_bEditing, s.editing);
        if (s.editing) {
            EXPECT_EQ(list->m_nEditCol, s.editCol);
            EXPECT_EQ(list->m_nEditRow, s.editRow);
        }
        for (const auto& [c, r, text] : s.cells) {
            EXPECT_EQ(cell(c, r), text) << "cell " << c << "," << r;
        }
        if (s.validations >= 0) {
            EXPECT_EQ(list->validations, s.validations);
        }
    }
    // One F8 key was sent, to the edit box, and it must reach the list exactly once.
    EXPECT_EQ(list->f8, 1);
    // The radio click told the subclass through EndEdit with that cell.
    bool sawRadio = false;
    // Every close of an editor in the whole script is in endEdits, so the search runs over all of
    // them, and |= keeps a hit once it is found.
    for (const auto& [c, r, ok] : list->endEdits) sawRadio |= c == cMain && r == 2 && ok;
    EXPECT_TRUE(sawRadio);
}

TEST_F(ExtListFixture, UpInTheEditBoxOnTheFirstRowIsClamped) {
    dblClick(cValue, 0);
    ASSERT_TRUE(list->m_bEditing);
    // Sent straight to the edit box, past the list.
    EXPECT_TRUE(list->GetEditBox()->OnKeyDown(VK_UP, false));
    pump();
    EXPECT_TRUE(list->m_bEditing);
    // There is no row above row 0. The number has to stay 0 and not become -1, which the list uses
    // for no row at all.
    EXPECT_EQ(list->m_nEditRow, 0);
}

TEST_F(ExtListFixture, NonResizableColumnRefusesTheDrag) {
    QHeaderView* h = tree()->header();
    const int before = h->sectionSize(cName);
    const QPoint edge(h->sectionViewportPosition(cName) + h->sectionSize(cName), h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    // A drag needs all three events: press on the right edge of the section, move by 30 pixels,
    // release at the new place.
    QTest::mouseMove(h->viewport(), edge + QPoint(30, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, Qt::NoModifier, edge + QPoint(30, 0));
    pump();
    EXPECT_EQ(h->sectionSize(cName), before);
}

TEST_F(ExtListFixture, HeaderClicksSortStablyWithNewRowsLast) {
    list->AddEmptyRow(-1);
    const int dup = list->insertItem(list->getItemCount(), "d");
    list->setItemText(dup, cValue, "y");   // equal to row b's value
    list->setItemData(dup, 13);
    // The empty row went in at index 3, behind the three rows of SetUp, and the row "d" follows at
    // 4.
    list->setItemText(3, cValue, "");       // the new row sorts first by text, yet stays last
    auto order = [&] {
        std::string s;
        // Each row adds its name to the string, and the new row, which has none, adds a dash. The
        // whole order can then be compared at once.
        for (int r = 0; r < list->getItemCount(); ++r) s += list->getItemText(r, cName).empty() ? "-" : list->getItemText(r, cName);
        return s;
    };
    QHeaderView* h = tree()->header();
    auto clickHeader = [&](int col) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
        pump();
    };
    clickHeader(cValue);
    EXPECT_EQ(order(), "abdc-");   // x, y, y (in their old order), z
    EXPECT_EQ(list->m_aColumns[cValue]->m_nSortState, sortAscending);
    clickHeader(cValue);
    // Row b still comes before d although both hold "y". Simply reversing the ascending order
    // would give "cdba", so the descending sort keeps equal rows in place too.
    EXPECT_EQ(order(), "cbda-");
    EXPECT_EQ(list->m_aColumns[cValue]->m_nSortState, sortDescending);
    clickHeader(cType);
    // Only one column at a time is sorted: a click on another header resets the state of the last
    // one.
    EXPECT_EQ(list->m_aColumns[cValue]->m_nSortState, sortNone);
    EXPECT_EQ(order(), "dcab-");   // d has no type, then Alpha, Beta, Gamma
    clickHeader(cName);            // column 0 never sorts
    EXPECT_EQ(list->m_aColumns[cName]->m_nSortState, sortNone);
    // The click on Name changed nothing, so the sort icon is still on Type, and it has gone from
    // Value.
    EXPECT_FALSE(tree()->headerItem()->icon(cType).isNull());
    EXPECT_TRUE(tree()->headerItem()->icon(cValue).isNull());
}

TEST(ExtListCompare, ThreeWayAndNewRowsLast) {
    // -1 rows after everything in both directions, equal texts equal.
    EXPECT_EQ(CExtListCtrl::CompareRows(-1, -1, 0), 0);
    // The text comparison passed in is 0 in these calls, so the results come from the -1 alone: 1
    // puts the first row behind the second, and -1 the other way round.
    EXPECT_EQ(CExtListCtrl::CompareRows(-1, 5, 0), 1);
    EXPECT_EQ(CExtListCtrl::CompareRows(5, -1, 0), -1);
}

TEST_F(ExtListFixture, DeleteAllItemsClosesTheEditorWithoutAsking) {
    dblClick(cValue, 0);
    ASSERT_TRUE(list->m_bEditing);
    // The count is noted after the editor has opened, so that only questions asked by
    // DeleteAllItems would change it. The rows are going away, so there is no cell left to store
    // the text in.
    const int asked = list->validations;
    list->DeleteAllItems();
    EXPECT_FALSE(list->m_bEditing);
    EXPECT_EQ(list->validations, asked);
    // Both the edit row and the current row go back to -1, since no row is left for them to name.
    EXPECT_EQ(list->m_nEditRow, -1);
    EXPECT_EQ(list->m_nCurRow, -1);
    EXPECT_EQ(list->getItemCount(), 0);
}

TEST_F(ExtListFixture, DestroyWindowRefusedWhileTheEditorRefuses) {
    dblClick(cValue, 0);
    type("bad");
    // Destroying the list first tries to close the editor. While the text is refused the call
    // returns false and the window stays, so a caller has to look at the result before it carries
    // on.
    EXPECT_FALSE(list->DestroyWindow());
    EXPECT_TRUE(list->exists());
    editFace()->setText("fine");
    EXPECT_TRUE(list->DestroyWindow());
    EXPECT_FALSE(list->exists());
}

}  // namespace
