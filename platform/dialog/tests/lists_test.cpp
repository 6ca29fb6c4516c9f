// Report lists and trees.
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

#include "dialog_test_util.h"

using namespace plat;
using namespace dlgtest;

namespace {

constexpr int kList = 500;
constexpr int kTree = 501;

DialogTemplate listTemplate() {
    DialogTemplate t;
    t.cx = 300;
    t.cy = 220;
    t.controls = {
        ctl("SysListView32", kList, {}, 5, 5, 290, 140, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP),
        ctl("SysTreeView32", kTree, {}, 5, 150, 290, 65, TVS_HASBUTTONS | TVS_LINESATROOT | WS_TABSTOP),
    };
    return t;
}

// Each test gets a fresh dialog with 1000 rows. A row's data equals its starting index, so tests
// can tell which row they are looking at after sorting, inserting or deleting has moved it.
struct ListFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dlg.createModeless(kNoWindow));
        dlg.show(SW_SHOW);
        list = dlg.controlAs<ListView>(kList);
        list->setExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        list->insertColumn(0, "Channel", LVCFMT_LEFT, 150);
        list->insertColumn(1, "Number", LVCFMT_RIGHT, 80);
        for (int i = 0; i < 1000; ++i) {
            const int at = list->insertItem(i, "Channel " + std::to_string(i));
            list->setItemText(at, 1, std::to_string(i));
            list->setItemData(at, i);
        }
        // Drops whatever the set-up produced, so the counts in the tests start from zero.
        dlg.notes.clear();
    }
    // The Qt widget behind the list, used to send real mouse and key events and to watch its
    // model. The cast relies on the list's face being a QTreeWidget.
    QTreeWidget* view() const { return static_cast<QTreeWidget*>(list->face()); }
    RecordingDialog dlg{listTemplate()};
    ListView* list = nullptr;
};

TEST_F(ListFixture, CheckBoxByClickAndBySpaceSendsItemChangedWithStateBits) {
    ASSERT_EQ(list->getItemCount(), 1000);
    const Rect r = list->getItemRect(5);
    uint32_t flags = 0;
    // Ten pixels in from the row's left edge. The hit test confirms that this is on the check box
    // before the click relies on it.
    const Point box{r.left + 10, (r.top + r.bottom) / 2};
    EXPECT_EQ(list->hitTest(box, &flags), 5);
    EXPECT_EQ(flags, LVHT_ONITEMSTATEICON);
    // Item rectangles are relative to the whole list, header included, while the click is sent to
    // the viewport below the header, so the point has to be mapped.
    const QPoint vp = view()->viewport()->mapFrom(view(), QPoint(box.x, box.y));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, vp);
    EXPECT_TRUE(list->getCheck(5));
    // A click may also select the row, which sends the same notice. Keeping notes whose old state
    // has check box bits leaves just the box changes. State image 1 is unchecked and 2 is checked,
    // so ticking goes from 1 to 2.
    auto changed = [&] {
        std::vector<NMLISTVIEW> out;
        for (const Note& n : dlg.of(WM_NOTIFY, LVN_ITEMCHANGED))
            if (n.lv.uOldState & LVIS_STATEIMAGEMASK) out.push_back(n.lv);
        return out;
    };
    auto c = changed();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].iItem, 5);
    EXPECT_EQ(c[0].uChanged, LVIF_STATE);
    EXPECT_EQ(c[0].uOldState, indexToStateImageMask(1));
    EXPECT_EQ(c[0].uNewState, indexToStateImageMask(2));
    EXPECT_EQ(c[0].lParam, 5);
    EXPECT_EQ(dlg.of(WM_NOTIFY, NM_CLICK).size(), 1u);

    // Space acts on the focused row, so row 7 needs the focus as well as the selection.
    list->setItemState(7, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    QTest::keyClick(view(), Qt::Key_Space);
    EXPECT_TRUE(list->getCheck(7));
    c = changed();
    // The list of notes was not cleared in between, so the change of row 5 is still first and that
    // of row 7 is second.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].iItem, 7);
    EXPECT_EQ(c[1].uNewState, indexToStateImageMask(2));
    const auto keys = dlg.of(WM_NOTIFY, LVN_KEYDOWN);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(list->getItemState(7, LVIS_STATEIMAGEMASK | LVIS_SELECTED), indexToStateImageMask(2) | LVIS_SELECTED);
}

TEST_F(ListFixture, HeaderClickSortsThroughTheCallback) {
    dlg.onNotify = [&](NMHDR* h) -> LResult {
        if (h->code == LVN_COLUMNCLICK) {
            const int col = reinterpret_cast<NMLISTVIEW*>(h)->iSubItem;
            // The callback gets the data of two rows and the direction given to sortItems. For
            // column 1 the direction is -1: comparing 0 with 999 gives -1, turned into 1, so 0
            // goes after 999 and the order is descending.
            list->sortItems([](int64_t a, int64_t b, int64_t dir) { return static_cast<int>(dir * (a < b ? -1 : a > b ? 1 : 0)); },
                            col == 1 ? -1 : 1);
        }
        return 0;
    };
    QHeaderView* header = view()->header();
    // The middle of the second column's header, far from the edges where a press could start
    // resizing it.
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    const auto clicks = dlg.of(WM_NOTIFY, LVN_COLUMNCLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].lv.iSubItem, 1);
    // A header click concerns a column and no row, hence -1.
    EXPECT_EQ(clicks[0].lv.iItem, -1);
    EXPECT_EQ(list->getItemData(0), 999);
    EXPECT_EQ(list->getItemText(0, 1), "999");
    EXPECT_EQ(list->getItemData(999), 0);
}

TEST_F(ListFixture, PerItemColoursPaint) {
    // Replaces the styles from the set-up, so this list is drawn without check boxes and grid
    // lines.
    list->setExtendedStyle(LVS_EX_FULLROWSELECT);
    list->setItemColors(3, rgb(0, 0, 0), rgb(255, 255, 0));
    // Two ways of colouring are compared: row 3 has fixed colours, while row 4 is coloured during
    // painting. The reply to the first stage asks for a notice per row; without it the second
    // stage would not come. Rows are recognised by their data, which here equals the row number.
    dlg.onNotify = [](NMHDR* h) -> LResult {
        if (h->code != NM_CUSTOMDRAW) return 0;
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
        if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->lItemlParam == 4) cd->clrTextBk = rgb(0, 0, 255);
        return CDRF_DODEFAULT;
    };
    const QImage shot = view()->grab().toImage();
    auto backAt = [&](int item) {
        const Rect r = list->getSubItemRect(item, 1);
        // Next to the text, inside the cell; styles may shade the fill slightly.
        const QColor c(shot.pixel(r.right - 4, (r.top + r.bottom) / 2));
        // Dividing by 16 sorts each channel into 16 steps, so a full 255 gives 15 and anything
        // from 240 up counts the same. That leaves room for slight shading.
        return std::array<int, 3>{c.red() / 16, c.green() / 16, c.blue() / 16};
    };
    EXPECT_EQ(backAt(3), (std::array<int, 3>{15, 15, 0}));
    EXPECT_EQ(backAt(4), (std::array<int, 3>{0, 0, 15}));
    // The row after the coloured one must not inherit its blue background.
    EXPECT_NE(backAt(5), (std::array<int, 3>{0, 0, 15}));
}

TEST_F(ListFixture, SelectionChangesReportTheirStateAndHitTestFindsRows) {
    list->setItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    const auto sel = dlg.of(WM_NOTIFY, LVN_ITEMCHANGED);
    ASSERT_FALSE(sel.empty());
    EXPECT_EQ(sel.back().lv.iItem, 2);
    EXPECT_EQ(sel.back().lv.uNewState & LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->getNextItem(-1, LVNI_SELECTED), 2);
    const Rect r = list->getItemRect(2);
    EXPECT_EQ(list->hitTest({r.left + 60, r.top + 1}), 2);
    uint32_t flags = 0;
    // Coordinates count from the top of the list, so a point two pixels down is on the header and
    // belongs to no row.
    EXPECT_EQ(list->hitTest({5, 2}, &flags), -1) << "on the header";
    EXPECT_EQ(flags, LVHT_NOWHERE);
    EXPECT_TRUE(list->deleteItem(2));
    EXPECT_EQ(list->getItemCount(), 999);
    // The rows below move up by one, so index 2 now holds the row whose data is 3.
    EXPECT_EQ(list->getItemData(2), 3);
}

TEST_F(ListFixture, ManyRowsGoInAsOneChangeWithTheirCellsDataAndBoxes) {
    int inserted = 0, changed = 0;
    // Counts the model's own signals. Three rows must arrive as one insertion with no later edits,
    // which means the cells are filled before the rows join the model.
    QObject::connect(view()->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(view()->model(), &QAbstractItemModel::dataChanged, [&] { ++changed; });
    std::vector<ListView::Row> rows = {{{"A", "1", "past the last column"}, -1, 100},
                                       {{"B"}, -1, 101},
                                       {{}, -1, 102}};
    // Returns the index of the first new row. The list has two columns, so the third text of the
    // first row is dropped, and cells that a row does not supply read as empty. The former row 10
    // moves to 13.
    EXPECT_EQ(list->insertItems(10, rows), 10);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(list->getItemCount(), 1003);
    EXPECT_EQ(list->getItemText(9, 0), "Channel 9");
    EXPECT_EQ(list->getItemText(10, 0), "A");
    EXPECT_EQ(list->getItemText(10, 1), "1");
    EXPECT_EQ(list->getItemText(11, 1), "");
    EXPECT_EQ(list->getItemText(12, 0), "");
    EXPECT_EQ(list->getItemText(13, 0), "Channel 10");
    EXPECT_EQ(list->getItemData(11), 101);
    EXPECT_TRUE(dlg.of(WM_NOTIFY, LVN_ITEMCHANGED).empty());
    // The new rows carry the list's check boxes, which report their change as any other.
    EXPECT_FALSE(list->getCheck(12));
    list->setCheck(12, true);
    const auto notes = dlg.of(WM_NOTIFY, LVN_ITEMCHANGED);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].lv.iItem, 12);
    EXPECT_EQ(notes[0].lv.lParam, 102);
    // -1 or past the end appends; nothing to insert changes nothing.
    EXPECT_EQ(list->insertItems(-1, {{{"Z"}, -1, 7}}), 1003);
    EXPECT_EQ(list->insertItems(5000, {{{"Y"}, -1, 8}}), 1004);
    EXPECT_EQ(list->getItemText(1004, 0), "Y");
    // An empty set has no first row, so the result is -1 and the count stays at 1000 + 3 + 1 + 1 =
    // 1005.
    EXPECT_EQ(list->insertItems(0, {}), -1);
    EXPECT_EQ(list->getItemCount(), 1005);
}

TEST_F(ListFixture, TreeFillsChildrenWhenExpanded) {
    auto* tree = dlg.controlAs<TreeView>(kTree);
    // The last argument gives the item an expand button although it has no children yet, which is
    // what makes filling it on demand possible.
    const TreeItem lazy = tree->insertItem("Satellites", TVI_ROOT, TVI_LAST, -1, -1, 10, 1);
    const TreeItem refused = tree->insertItem("Locked", TVI_ROOT, TVI_LAST, -1, -1, 20, 1);
    dlg.onNotify = [&](NMHDR* h) -> LResult {
        if (h->code != TVN_ITEMEXPANDING) return 0;
        auto* t = reinterpret_cast<NMTREEVIEW*>(h);
        if (t->itemNew.lParam == 20) return 1;  // refuse
        // Children are added just on the first expansion. Without the check for an existing child,
        // opening the item again would add the three a second time.
        if (t->action == TVE_EXPAND && !tree->getChildItem(t->itemNew.hItem))
            for (int i = 0; i < 3; ++i) tree->insertItem("Transponder " + std::to_string(i), t->itemNew.hItem, TVI_LAST, -1, -1, 100 + i);
        return 0;
    };
    EXPECT_EQ(tree->getChildItem(lazy), 0u);
    // The handle is the address of the Qt item, so it can be cast back and expanded through the
    // widget. The expanding notice is sent before the item opens, which gives the hook time to
    // fill it.
    static_cast<QTreeWidget*>(tree->face())->expandItem(reinterpret_cast<QTreeWidgetItem*>(lazy));  // as a click does
    EXPECT_TRUE(tree->isExpanded(lazy));
    const TreeItem first = tree->getChildItem(lazy);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(tree->getItemText(first), "Transponder 0");
    EXPECT_EQ(tree->getItemData(tree->getNextSiblingItem(first)), 101);
    EXPECT_EQ(tree->getParentItem(first), lazy);
    EXPECT_EQ(tree->getCount(), 5);
    EXPECT_FALSE(tree->expand(refused, TVE_EXPAND));
    EXPECT_FALSE(tree->isExpanded(refused));

    ASSERT_TRUE(tree->selectItem(first));
    // Unlike setCurSel on the combo and list boxes, selecting a tree item from code does send a
    // notice, with an action that marks the cause as unknown.
    const auto sel = dlg.of(WM_NOTIFY, TVN_SELCHANGED);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].tvNew, first);
    EXPECT_EQ(sel[0].tvNewData, 100);
    EXPECT_EQ(sel[0].tvAction, TVC_UNKNOWN);
    // Deleting an item takes its three children with it, so five items become one and the handle
    // in first is no longer valid.
    EXPECT_TRUE(tree->deleteItem(lazy));
    EXPECT_EQ(tree->getCount(), 1);
    EXPECT_EQ(tree->getItemText(first), "") << "handles of deleted items are refused";
}

TEST_F(ListFixture, TreeTakesManyItemsAtOnceQuietly) {
    auto* tree = dlg.controlAs<TreeView>(kTree);
    // Handles come back in the order of the input. The second value of each entry is its data, and
    // the third asks for an expand button.
    const auto roots = tree->insertItems(TVI_ROOT, {{"Ann", 0, 1}, {"Bo", 1, 1}, {"Cleo", 2}});
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(tree->getRootItem(), roots[0]);
    EXPECT_EQ(tree->getNextSiblingItem(roots[1]), roots[2]);
    EXPECT_EQ(tree->getItemText(roots[1]), "Bo");
    EXPECT_EQ(tree->getItemData(roots[2]), 2);
    // Under an item, after its children; an expand button before any child.
    const auto albums = tree->insertItems(roots[1], {{"Road", 0}, {"Night Bus", 1}});
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(tree->getParentItem(albums[1]), roots[1]);
    EXPECT_EQ(tree->getChildItem(roots[1]), albums[0]);
    EXPECT_TRUE(tree->expand(roots[0], TVE_EXPAND)) << "expandable before it has children";
    EXPECT_EQ(tree->getCount(), 5);
    EXPECT_TRUE(dlg.of(WM_NOTIFY, TVN_SELCHANGED).empty()) << "inserting says nothing";
    // A handle that matches no item is refused with an empty result instead of being used as a
    // pointer.
    EXPECT_TRUE(tree->insertItems(albums[0] + 1, {{"x"}}).empty()) << "no such parent";
    EXPECT_TRUE(tree->insertItems(TVI_ROOT, {}).empty());
}

TEST(ImageListTest, CutsAStripIntoEqualImages) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/strip_test.png";
    // Three 16-pixel squares side by side, with just the middle one green, so a wrong cutting
    // offset would show as red.
    QImage strip(48, 16, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) strip.setPixel(x, y, qRgb(0, 255, 0));
    ASSERT_TRUE(strip.save(QString::fromStdString(path)));
    ImageList images;
    ASSERT_TRUE(images.loadStrip(path, 16));
    EXPECT_EQ(images.count(), 3);
    EXPECT_EQ(images.imageSize(), (Size{16, 16}));
    // Point 3, 3 of the second image is column 16 + 3 = 19 of the strip, inside the green square.
    EXPECT_EQ(images.image(1)->argbAt(3, 3), argb(255, 0, 255, 0));
    EXPECT_FALSE(ImageList().loadStrip(path + ".missing", 16));
    std::remove(path.c_str());
}

} // namespace
