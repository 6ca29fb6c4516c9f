// Report lists and trees over Qt's tree widget.
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "internal.h"
#include "plat/dialog/control.h"
#include "plat/gfx/qt.h"

namespace plat {

using namespace dlg;

namespace {
// Backs the ListView and TreeView controls with Qt tree widgets, turning Qt events and signals
// into notifications the owner receives through notify. makeFace builds and wires the widget, and
// the other methods reach it again through lv or tv. List rows are addressed by index, trees by
// handles that are item pointers checked against the widget's live set. Owner data, the last
// reported check state and row colours are stored on the items under the roles below. Changes made
// by code are kept from the owner in two ways: a QSignalBlocker on the widget, or quiet_, which
// the connected handlers test.
constexpr int kDataRole = Qt::UserRole;        // the item's data (lParam)
// Compared with the real check state in the itemChanged handler, so that a text or data change is
// not taken for a toggle.
constexpr int kCheckRole = Qt::UserRole + 1;   // the check state last reported
// The two colour roles stay unset until setItemColors is called, and paintedColors reads an unset
// role as CLR_DEFAULT.
constexpr int kTextColorRole = Qt::UserRole + 2;
constexpr int kBackColorRole = Qt::UserRole + 3;

// A null list, a negative index or an index with no image gives an empty icon, which leaves the
// item without a picture.
QIcon iconOf(const ImageList* list, int image) {
    if (!list || image < 0) return {};
    const Image* img = list->image(image);
    return img ? QIcon(QPixmap::fromImage(toQImage(*img))) : QIcon();
}
} // namespace

// --- report lists --------------------------------------------------------------------------------------

class ListFace : public QTreeWidget {
public:
    explicit ListFace(ListView* l) : l_(l) {}
    ListView* l_;
    bool askItems = false;  // the owner asked for per-item custom draw in this paint

protected:
    // The owner is asked before the base class paints, because the delegate calls paintedColors
    // during that painting and the answer decides whether it sends a request for the item.
    void paintEvent(QPaintEvent* e) override {
        NMLVCUSTOMDRAW cd;
        cd.hdr.code = NM_CUSTOMDRAW;
        cd.dwDrawStage = CDDS_PREPAINT;
        askItems = (l_->notify(cd.hdr) & CDRF_NOTIFYITEMDRAW) != 0;
        QTreeWidget::paintEvent(e);
    }
    // The owner hears of the key before Qt acts on it, so the selection it sees is still the old
    // one. A key without a virtual-key code is not reported, yet Qt still handles it.
    void keyPressEvent(QKeyEvent* e) override {
        NMLVKEYDOWN k;
        k.hdr.code = LVN_KEYDOWN;
        k.wVKey = static_cast<uint16_t>(vkOfQtKey(e->key()));
        if (k.wVKey) l_->notify(k.hdr);
        QTreeWidget::keyPressEvent(e);
    }
    // Qt handles the release first, so selection and check box changes it causes are in place, and
    // reported, before the click notification goes out.
    void mouseReleaseEvent(QMouseEvent* e) override {
        QTreeWidget::mouseReleaseEvent(e);
        click(e, e->button() == Qt::RightButton ? NM_RCLICK : NM_CLICK);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QTreeWidget::mouseDoubleClickEvent(e);
        click(e, e->button() == Qt::RightButton ? NM_RDBLCLK : NM_DBLCLK);
    }

private:
    // Qt delivers mouse positions relative to the viewport, which starts below the header. indexAt
    // needs that form, while ptAction is given relative to the whole widget, the form hitTest
    // takes. With a 24 pixel header and a 1 pixel frame, viewport point (10, 5) is reported as
    // (11, 30).
    void click(QMouseEvent* e, int code) {
        NMITEMACTIVATE a;
        a.hdr.code = code;
        const QPoint vp = e->position().toPoint();
        const QPoint p = viewport()->mapTo(this, vp);
        a.ptAction = {p.x(), p.y()};
        const QModelIndex ix = indexAt(vp);
        // Empty space is reported as item -1, column 0, with lParam left at its initial value.
        a.iItem = ix.isValid() ? ix.row() : -1;
        a.iSubItem = ix.isValid() ? ix.column() : 0;
        if (ix.isValid()) a.lParam = topLevelItem(ix.row())->data(0, kDataRole).toLongLong();
        l_->notify(a.hdr);
    }
};

// Paints list cells with the row's own colours and adds the grid lines. Colours are fetched while
// the style option is prepared, so the base class does the drawing with them.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(ListView* l, QObject* parent) : QStyledItemDelegate(parent), l_(l) {}
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(opt, index);
        const auto [text, back] = l_->paintedColors(index.row());
        // CLR_DEFAULT means no override, so Qt's palette and selection colours stay in force.
        if (back != CLR_DEFAULT) opt->backgroundBrush = QBrush(qcolor(back));
        if (text != CLR_DEFAULT) {
            opt->palette.setColor(QPalette::Text, qcolor(text));
            // Selected rows are drawn with the highlighted text colour, so it must be set as well
            // or the row's text colour would vanish on selection.
            opt->palette.setColor(QPalette::HighlightedText, qcolor(text));
        }
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell is painted first, since its background would otherwise cover the lines.
        QStyledItemDelegate::paint(p, option, index);
        if (l_->getExtendedStyle() & LVS_EX_GRIDLINES) {
            p->save();
            p->setPen(QColor(0xD0, 0xD0, 0xD0));
            // A cell draws its bottom and right edges and leaves the other two to its neighbours,
            // so that adjoining cells share one line instead of two.
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            p->drawLine(option.rect.topRight(), option.rect.bottomRight());
            p->restore();
        }
    }
private:
    ListView* l_;
};

namespace {
// The cast holds because makeFace creates a ListFace; these helpers need the face to exist
// already.
ListFace* lv(const ListView* l) { return static_cast<ListFace*>(l->face()); }
// Gives null for an index outside 0 to count - 1, which is how the methods taking an item index
// detect a missing row.
QTreeWidgetItem* row(const ListView* l, int item) {
    ListFace* f = lv(l);
    return item >= 0 && item < f->topLevelItemCount() ? f->topLevelItem(item) : nullptr;
}
} // namespace

// The style bits are read once, here, to set selection mode and header behaviour. The connections
// use the widget as their context, so Qt drops them when the widget is destroyed.
QWidget* ListView::makeFace() {
    auto* f = new ListFace(this);
    f->setRootIsDecorated(false);
    f->setUniformRowHeights(true);
    f->setItemsExpandable(false);
    // Qt must not reorder rows on its own: a header click is passed on as LVN_COLUMNCLICK, and the
    // order changes through sortItems.
    f->setSortingEnabled(false);
    f->setAllColumnsShowFocus(true);
    f->setSelectionBehavior(QAbstractItemView::SelectRows);
    f->setSelectionMode((style() & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    f->setColumnCount(0);
    f->setHeaderHidden((style() & LVS_NOCOLUMNHEADER) != 0);
    f->header()->setSectionsClickable(!(style() & LVS_NOSORTHEADER));
    f->header()->setStretchLastSection(false);
    // The widget is the delegate's QObject parent and so deletes it; setItemDelegate alone takes
    // no ownership.
    f->setItemDelegate(new ListDelegate(this, f));
    QObject::connect(f->header(), &QHeaderView::sectionClicked, f, [this](int col) {
        NMLISTVIEW n;
        n.hdr.code = LVN_COLUMNCLICK;
        n.iItem = -1;
        n.iSubItem = col;
        notify(n.hdr);
    });
    // Qt emits itemChanged for text, icon and data changes too, so a toggle is recognised by
    // comparing the box with kCheckRole.
    QObject::connect(f, &QTreeWidget::itemChanged, f, [this, f](QTreeWidgetItem* it, int col) {
        if (col != 0 || !(extended_ & LVS_EX_CHECKBOXES)) return;
        const bool now = it->checkState(0) == Qt::Checked;
        const bool was = it->data(0, kCheckRole).toBool();
        if (now == was) return;
        // Storing the new state emits itemChanged again. The nested call finds both states equal
        // and returns, so the store must come before the owner is told, and one toggle gives one
        // report.
        it->setData(0, kCheckRole, now);
        itemCheckChanged(f->indexOfTopLevelItem(it), now, was);
    });
    // These signals come from the selection model, a separate object that a QSignalBlocker on the
    // widget does not silence. Code that must hide selection changes therefore sets quiet_.
    QObject::connect(f->selectionModel(), &QItemSelectionModel::selectionChanged, f,
                     [this, f](const QItemSelection& sel, const QItemSelection& desel) {
                         auto report = [&](const QItemSelection& s, bool on) {
                             // The selection holds an index per cell, so column 0 stands for the
                             // row and a row with four columns is reported once. The rows are
                             // gathered before the first notification goes out.
                             std::vector<int> rows;
                             for (const QModelIndex& ix : s.indexes())
                                 if (ix.column() == 0) rows.push_back(ix.row());
                             for (int r : rows) {
                                 NMLISTVIEW n;
                                 n.hdr.code = LVN_ITEMCHANGED;
                                 n.iItem = r;
                                 n.uChanged = LVIF_STATE;
                                 n.uOldState = on ? 0 : LVIS_SELECTED;
                                 n.uNewState = on ? LVIS_SELECTED : 0;
                                 // The owner can change the list while handling an earlier report,
                                 // so the row may be gone by now.
                                 if (QTreeWidgetItem* it = f->topLevelItem(r)) n.lParam = it->data(0, kDataRole).toLongLong();
                                 notify(n.hdr);
                             }
                         };
                         if (quiet_) return;
                         // Rows losing the selection come first. Moving from row 2 to row 5
                         // reports row 2 with LVIS_SELECTED as the old state, then row 5 with it
                         // as the new one.
                         report(desel, false);
                         report(sel, true);
                     });
    return f;
}

// Check states travel as state image indexes, 1 for unchecked and 2 for checked. Ticking a box
// thus sends index 1 as the old state and index 2 as the new one. In quiet mode nothing is sent,
// though the caller has already stored the new state.
void ListView::itemCheckChanged(int r, bool checked, bool wasChecked) {
    if (quiet_) return;
    NMLISTVIEW n;
    n.hdr.code = LVN_ITEMCHANGED;
    n.iItem = r;
    n.uChanged = LVIF_STATE;
    n.uOldState = indexToStateImageMask(wasChecked ? 2 : 1);
    n.uNewState = indexToStateImageMask(checked ? 2 : 1);
    if (QTreeWidgetItem* it = row(this, r)) n.lParam = it->data(0, kDataRole).toLongLong();
    notify(n.hdr);
}

// Boxes are added or removed just when the check box bit differs from the old style. Setting the
// same style again therefore keeps the ticks, while switching the bit on starts the rows
// unchecked.
void ListView::setExtendedStyle(uint32_t ex) {
    const uint32_t old = extended_;
    extended_ = ex;
    ListFace* f = lv(this);
    if ((old ^ ex) & LVS_EX_CHECKBOXES) {
        // Resetting the boxes would otherwise run the itemChanged handler for row after row.
        const QSignalBlocker b(f);
        for (int i = 0; i < f->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = f->topLevelItem(i);
            if (ex & LVS_EX_CHECKBOXES) {
                it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
                it->setData(0, kCheckRole, false);
                it->setCheckState(0, Qt::Unchecked);
            } else {
                it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
                // Qt draws a box wherever the check state role holds a value, so clearing the flag
                // alone would leave the box visible.
                it->setData(0, Qt::CheckStateRole, QVariant());
            }
        }
    }
    f->viewport()->update();
}

// An index below 0 or past the end appends, and the index really used is returned. Qt adds the
// column at the right end, so headings, widths and cell texts are then shifted to open the gap.
// With three columns and index 1, column 2 moves to 3, then 1 to 2, and 1 is filled in. Going from
// right to left keeps a text from being overwritten before it is copied.
int ListView::insertColumn(int index, std::string_view heading, uint32_t format, int width) {
    ListFace* f = lv(this);
    const int n = f->columnCount();
    if (index < 0 || index > n) index = n;
    const QSignalBlocker b(f);
    f->setColumnCount(n + 1);
    QTreeWidgetItem* h = f->headerItem();
    // Move the later columns one to the right.
    for (int c = n; c > index; --c) {
        h->setText(c, h->text(c - 1));
        h->setTextAlignment(c, Qt::Alignment(h->textAlignment(c - 1)));
        f->setColumnWidth(c, f->columnWidth(c - 1));
        for (int i = 0; i < f->topLevelItemCount(); ++i) f->topLevelItem(i)->setText(c, f->topLevelItem(i)->text(c - 1));
    }
    h->setText(index, qs(heading));
    const Qt::Alignment al = format & LVCFMT_RIGHT ? Qt::AlignRight : format & LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
    h->setTextAlignment(index, al | Qt::AlignVCenter);
    f->setColumnWidth(index, width);
    for (int i = 0; i < f->topLevelItemCount(); ++i) {
        // After the shift this column still holds the text that moved right, so it is emptied for
        // the new column.
        f->topLevelItem(i)->setText(index, QString());
        f->topLevelItem(i)->setTextAlignment(index, al | Qt::AlignVCenter);
    }
    return index;
}

// Later columns are copied one to the left, then the last is dropped. With four columns and index
// 1, column 2 moves to 1 and 3 to 2 before the count becomes 3. The order runs from left to right
// so that a source is read before it is overwritten.
bool ListView::deleteColumn(int index) {
    ListFace* f = lv(this);
    const int n = f->columnCount();
    if (index < 0 || index >= n) return false;
    const QSignalBlocker b(f);
    QTreeWidgetItem* h = f->headerItem();
    for (int c = index; c + 1 < n; ++c) {
        h->setText(c, h->text(c + 1));
        f->setColumnWidth(c, f->columnWidth(c + 1));
        for (int i = 0; i < f->topLevelItemCount(); ++i) f->topLevelItem(i)->setText(c, f->topLevelItem(i)->text(c + 1));
    }
    f->setColumnCount(n - 1);
    return true;
}

int ListView::columnCount() const { return lv(this)->columnCount(); }
int ListView::getColumnWidth(int index) const { return lv(this)->columnWidth(index); }
bool ListView::setColumnWidth(int index, int width) {
    if (index < 0 || index >= columnCount()) return false;
    lv(this)->setColumnWidth(index, width);
    return true;
}

// An index out of range appends, and the row's actual index is returned. Its data is 0 until
// setItemData is called, and a negative image means no icon.
int ListView::insertItem(int index, std::string_view text, int image) {
    ListFace* f = lv(this);
    if (index < 0 || index > f->topLevelItemCount()) index = f->topLevelItemCount();
    auto* it = new QTreeWidgetItem;
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    it->setText(0, qs(text));
    if (image >= 0) it->setIcon(0, iconOf(images_, image));
    {
        const QSignalBlocker b(f);
        // The check state and its reported copy start out equal, so the first real toggle is seen
        // as a change.
        if (extended_ & LVS_EX_CHECKBOXES) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setData(0, kCheckRole, false);
            it->setCheckState(0, Qt::Unchecked);
        }
        f->insertTopLevelItem(index, it);
    }
    return index;
}

// Returns the index of the first new row, or -1 when there are no rows to add. The later rows
// follow it without gaps, so three rows inserted at 5 become 5, 6 and 7.
int ListView::insertItems(int index, const std::vector<Row>& rows) {
    if (rows.empty()) return -1;
    ListFace* f = lv(this);
    if (index < 0 || index > f->topLevelItemCount()) index = f->topLevelItemCount();
    // At least one column is assumed, so a list without columns yet still keeps the first text.
    // Texts beyond the column count are dropped.
    const int columns = std::max(1, f->columnCount());
    // The items are complete before the list holds them: no change is reported per cell.
    std::unordered_map<int, QIcon> icons;  // one icon per image, shared by its rows
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& r : rows) {
        auto* it = new QTreeWidgetItem;
        it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(r.data));
        const int cells = std::min(columns, static_cast<int>(r.texts.size()));
        for (int c = 0; c < cells; ++c)  // an empty cell needs no value: it reads as empty
            if (!r.texts[static_cast<size_t>(c)].empty()) it->setText(c, qs(r.texts[static_cast<size_t>(c)]));
        if (r.image >= 0) {
            // try_emplace tells whether this image is new here, so a thousand rows with the same
            // image cost one conversion.
            auto [icon, fresh] = icons.try_emplace(r.image);
            if (fresh) icon->second = iconOf(images_, r.image);
            it->setIcon(0, icon->second);
        }
        if (extended_ & LVS_EX_CHECKBOXES) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setData(0, kCheckRole, false);
            it->setCheckState(0, Qt::Unchecked);
        }
        items.append(it);
    }
    {
        const QSignalBlocker b(f);
        f->insertTopLevelItems(index, items);
    }
    f->viewport()->update();
    return index;
}

// Column 0 is accepted even before a column exists, matching insertItems. False means the row or
// column is out of range.
bool ListView::setItemText(int item, int sub, std::string_view text) {
    QTreeWidgetItem* it = row(this, item);
    if (!it || sub < 0 || sub >= std::max(1, columnCount())) return false;
    const QSignalBlocker b(lv(this));
    it->setText(sub, qs(text));
    lv(this)->viewport()->update();
    return true;
}

std::string ListView::getItemText(int item, int sub) const {
    QTreeWidgetItem* it = row(this, item);
    return it ? us(it->text(sub)) : std::string();
}

// Removing a selected row changes the selection, which quiet_ hides from the owner. The previous
// value is put back rather than false, so that a caller already in quiet mode stays in it.
bool ListView::deleteItem(int item) {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return false;
    bool old = quiet_;
    quiet_ = true;
    // takeTopLevelItem hands ownership to the caller, so the row must be deleted here.
    delete lv(this)->takeTopLevelItem(item);
    quiet_ = old;
    return true;
}

bool ListView::deleteAllItems() {
    bool old = quiet_;
    quiet_ = true;
    lv(this)->clear();
    quiet_ = old;
    return true;
}

int ListView::getItemCount() const { return lv(this)->topLevelItemCount(); }

// The blocker keeps this store from running the itemChanged handler. The value is the lParam of
// later notifications and the key sortItems compares.
bool ListView::setItemData(int item, int64_t data) {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return false;
    const QSignalBlocker b(lv(this));
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return true;
}

int64_t ListView::getItemData(int item) const {
    QTreeWidgetItem* it = row(this, item);
    return it ? it->data(0, kDataRole).toLongLong() : 0;
}

bool ListView::setImage(int item, int image) {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return false;
    const QSignalBlocker b(lv(this));
    it->setIcon(0, iconOf(images_, image));
    return true;
}

// The pointer is kept, not a copy, so the list must outlive its use here. Icons are made when a
// row is given its image, so rows already present keep theirs; set the list before adding rows.
// Passing null leaves the icon size as it was.
void ListView::setImageList(const ImageList* images) {
    images_ = images;
    if (images) lv(this)->setIconSize(QSize(images->imageSize().cx, images->imageSize().cy));
}

// Builds the full state from selection, current row and check box, then cuts it down to the bits
// in mask. The check image is present just while the check box style is on, and a missing row
// gives 0.
uint32_t ListView::getItemState(int item, uint32_t mask) const {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return 0;
    uint32_t s = 0;
    if (it->isSelected()) s |= LVIS_SELECTED;
    if (lv(this)->currentItem() == it) s |= LVIS_FOCUSED;
    if (extended_ & LVS_EX_CHECKBOXES) s |= indexToStateImageMask(it->checkState(0) == Qt::Checked ? 2 : 1);
    return s & mask;
}

// The mask selects which bits of state count; item -1 addresses the whole list, and another index
// without a row returns false. No signals are blocked, so selection and check changes made here
// reach the owner as if the user had made them.
bool ListView::setItemState(int item, uint32_t state, uint32_t mask) {
    ListFace* f = lv(this);
    if (item == -1 && (mask & LVIS_SELECTED) && !(state & LVIS_SELECTED)) {
        // Every row at once: one change of the selection, whose rows are reported as ever.
        f->selectionModel()->clearSelection();
        // Selection is now dealt with. The row loop is still needed if check images are to be set
        // or the focus moved.
        mask &= ~uint32_t(LVIS_SELECTED);
        if (!(mask & LVIS_STATEIMAGEMASK) && !((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))) return true;
    }
    std::vector<QTreeWidgetItem*> items;
    if (item == -1) {
        for (int i = 0; i < f->topLevelItemCount(); ++i) items.push_back(f->topLevelItem(i));
    } else if (QTreeWidgetItem* it = row(this, item)) {
        items.push_back(it);
    } else {
        return false;
    }
    for (QTreeWidgetItem* it : items) {
        if (mask & LVIS_SELECTED) it->setSelected((state & LVIS_SELECTED) != 0);
        // Focus can be given but not taken away here. NoUpdate moves the current row without
        // touching the selection.
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            f->selectionModel()->setCurrentIndex(f->indexFromItem(it), QItemSelectionModel::NoUpdate);
        // State image 2 ticks the box and a different image clears it. Without the check box style
        // the bits are ignored.
        if ((mask & LVIS_STATEIMAGEMASK) && (extended_ & LVS_EX_CHECKBOXES))
            it->setCheckState(0, (state & LVIS_STATEIMAGEMASK) == indexToStateImageMask(2) ? Qt::Checked : Qt::Unchecked);
    }
    return true;
}

bool ListView::getCheck(int item) const {
    QTreeWidgetItem* it = row(this, item);
    return it && it->checkState(0) == Qt::Checked;
}

// Goes through setItemState, so a changed tick is reported to the owner, and item -1 sets the
// boxes of the whole list.
bool ListView::setCheck(int item, bool checked) {
    return setItemState(item, indexToStateImageMask(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// The search begins after start, so -1 begins at row 0, and feeding the result back in walks the
// list. With rows 1 and 4 selected, starts of -1, 1 and 4 give 1, 4 and -1.
int ListView::getNextItem(int start, uint32_t flags) const {
    ListFace* f = lv(this);
    for (int i = std::max(start + 1, 0); i < f->topLevelItemCount(); ++i) {
        if (!(flags & LVNI_SELECTED) || f->topLevelItem(i)->isSelected()) return i;
    }
    return -1;
}

int ListView::getSelectedCount() const {
    int n = 0;
    ListFace* f = lv(this);
    for (int i = 0; i < f->topLevelItemCount(); ++i) n += f->topLevelItem(i)->isSelected() ? 1 : 0;
    return n;
}

bool ListView::ensureVisible(int item) {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return false;
    lv(this)->scrollToItem(it);
    return true;
}

// Takes a point relative to the whole widget, header included, and returns the row or -1. On a
// miss, subItem is left unwritten.
int ListView::hitTest(Point p, uint32_t* flags, int* subItem) const {
    ListFace* f = lv(this);
    const QPoint vp = f->viewport()->mapFrom(f, QPoint(p.x, p.y));
    const QModelIndex ix = f->indexAt(vp);
    if (!ix.isValid()) {
        if (flags) *flags = LVHT_NOWHERE;
        return -1;
    }
    if (subItem) *subItem = ix.column();
    if (flags) {
        *flags = LVHT_ONITEMLABEL;
        const QRect r = f->visualRect(ix);
        // The box is taken to be a square as high as the row, plus 2 pixels. In a row 20 high
        // starting at x = 0, x below 22 hits the box, and with 16 pixel images x below 40 hits the
        // icon. The box is tested first because its zone lies inside the icon's.
        if (ix.column() == 0 && (extended_ & LVS_EX_CHECKBOXES) && vp.x() < r.left() + r.height() + 2)
            *flags = LVHT_ONITEMSTATEICON;
        else if (ix.column() == 0 && images_ && vp.x() < r.left() + r.height() + images_->imageSize().cx + 4)
            *flags = LVHT_ONITEMICON;
    }
    return ix.row();
}

// Column 0, or a column that does not exist, gives the rectangle of the whole row. The result is
// relative to the widget, like the points hitTest takes, and a missing row gives an empty one.
Rect ListView::getSubItemRect(int item, int sub) const {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return {};
    ListFace* f = lv(this);
    QRect r = f->visualItemRect(it);
    if (sub > 0 && sub < f->columnCount()) {
        // setLeft moves the left edge and keeps the right one, so the width must be set after it.
        r.setLeft(f->header()->sectionViewportPosition(sub));
        r.setWidth(f->columnWidth(sub));
    }
    const QPoint tl = f->viewport()->mapTo(f, r.topLeft());
    return Rect::fromSize(tl.x(), tl.y(), r.width(), r.height());
}

Rect ListView::getItemRect(int item) const { return getSubItemRect(item, 0); }

// The section position already takes horizontal scrolling into account. A section at 100 that is
// 80 wide has its centre at x = 140, before mapping to the widget.
Point ListView::headerCenter(int column) const {
    ListFace* f = lv(this);
    QHeaderView* h = f->header();
    const QPoint p = h->mapTo(f, QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    return {p.x(), p.y()};
}

// Orders the rows by their data values: a negative result from compare puts the first before the
// second. The callback must be a consistent ordering, as std::stable_sort requires. Selection and
// current row are restored afterwards without reports, and a missing callback returns false.
bool ListView::sortItems(const CompareFn& compare, int64_t sortData) {
    if (!compare) return false;
    ListFace* f = lv(this);
    const QSignalBlocker b(f);
    // Both guards are needed: the blocker silences the widget, quiet_ the handler on the selection
    // model.
    bool old = quiet_;
    quiet_ = true;
    // Taking the rows out loses their selection and the current row, so both are noted first. The
    // item pointers stay valid because the same items are put back.
    QTreeWidgetItem* current = f->currentItem();
    std::vector<QTreeWidgetItem*> selected;
    for (int i = 0; i < f->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* it = f->topLevelItem(i); it->isSelected()) selected.push_back(it);
    // All rows leave and come back in one step each: one by one costs a model change per row.
    const QList<QTreeWidgetItem*> taken = f->invisibleRootItem()->takeChildren();
    // Pairs a row with its data, so the value is read from the item once rather than at each
    // comparison.
    struct Keyed {
        int64_t data;
        QTreeWidgetItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(taken.size()));
    for (QTreeWidgetItem* it : taken) keyed.push_back({it->data(0, kDataRole).toLongLong(), it});
    // A stable sort leaves rows that compare equal in their former order, so sorting by a second
    // column keeps the order of the first within ties.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b2) { return compare(a.data, b2.data, sortData) < 0; });
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(static_cast<qsizetype>(keyed.size()));
    for (const Keyed& k : keyed) sorted.push_back(k.item);
    f->addTopLevelItems(sorted);
    for (QTreeWidgetItem* it : selected) it->setSelected(true);
    if (current) f->selectionModel()->setCurrentIndex(f->indexFromItem(current), QItemSelectionModel::NoUpdate);
    quiet_ = old;
    f->viewport()->update();
    return true;
}

// CLR_DEFAULT for either colour leaves that one to the palette. The blocker keeps the two stores
// from running the itemChanged handler.
void ListView::setItemColors(int item, Color text, Color back) {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return;
    const QSignalBlocker b(lv(this));
    it->setData(0, kTextColorRole, QVariant::fromValue<qlonglong>(text));
    it->setData(0, kBackColorRole, QVariant::fromValue<qlonglong>(back));
    lv(this)->viewport()->update();
}

// Called by the delegate for a cell about to be drawn. The stored colours are offered to the owner
// when it asked for per-item drawing, and whatever it leaves in the structure is used. The owner's
// answer is not stored, so it is asked again at the next painting.
std::pair<Color, Color> ListView::paintedColors(int item) {
    QTreeWidgetItem* it = row(this, item);
    if (!it) return {CLR_DEFAULT, CLR_DEFAULT};
    const QVariant t = it->data(0, kTextColorRole), bk = it->data(0, kBackColorRole);
    Color text = t.isValid() ? static_cast<Color>(t.toLongLong()) : CLR_DEFAULT;
    Color back = bk.isValid() ? static_cast<Color>(bk.toLongLong()) : CLR_DEFAULT;
    if (lv(this)->askItems) {
        NMLVCUSTOMDRAW cd;
        cd.hdr.code = NM_CUSTOMDRAW;
        cd.dwDrawStage = CDDS_ITEMPREPAINT;
        cd.dwItemSpec = static_cast<uintptr_t>(item);
        cd.lItemlParam = it->data(0, kDataRole).toLongLong();
        cd.clrText = text;
        cd.clrTextBk = back;
        notify(cd.hdr);
        text = cd.clrText;
        back = cd.clrTextBk;
    }
    return {text, back};
}

// --- trees ---------------------------------------------------------------------------------------------

class TreeFace : public QTreeWidget {
public:
    explicit TreeFace(TreeView* t) : t_(t) {}
    // Items whose handles are valid. Insertion adds to it and deletion takes away, so a handle can
    // be checked without touching the memory it points to.
    std::unordered_set<QTreeWidgetItem*> live;
    TreeView* t_;
    // Cause reported with a selection change. It is set just while Qt handles a press or key,
    // since currentItemChanged is emitted inside that call; a selectItem call made outside one is
    // reported as TVC_UNKNOWN.
    int selAction = TVC_UNKNOWN;
protected:
    void mousePressEvent(QMouseEvent* e) override {
        selAction = TVC_BYMOUSE;
        QTreeWidget::mousePressEvent(e);
        selAction = TVC_UNKNOWN;
    }
    void keyPressEvent(QKeyEvent* e) override {
        selAction = TVC_BYKEYBOARD;
        QTreeWidget::keyPressEvent(e);
        selAction = TVC_UNKNOWN;
    }
};

namespace {
TreeFace* tv(const TreeView* t) { return static_cast<TreeFace*>(t->face()); }
// Turns a handle back into an item, or null when it is 0 or not in the live set. The pointer must
// not be followed before this check.
QTreeWidgetItem* titem(const TreeView* t, TreeItem h) {
    auto* it = reinterpret_cast<QTreeWidgetItem*>(h);
    return h && tv(t)->live.count(it) ? it : nullptr;
}
TreeItem handleOf(QTreeWidgetItem* it) { return reinterpret_cast<TreeItem>(it); }
// Removes an item and its descendants from the live set. It has to run before the item is deleted,
// because it walks the children.
void forget(TreeFace* f, QTreeWidgetItem* it) {
    f->live.erase(it);
    for (int i = 0; i < it->childCount(); ++i) forget(f, it->child(i));
}
// A null item gives a default TVITEM, used when there is no old or new selection.
TVITEM describe(QTreeWidgetItem* it) {
    TVITEM v;
    if (!it) return v;
    v.hItem = handleOf(it);
    v.text = us(it->text(0));
    v.lParam = it->data(0, kDataRole).toLongLong();
    return v;
}
} // namespace

QWidget* TreeView::makeFace() {
    auto* f = new TreeFace(this);
    f->setHeaderHidden(true);
    f->setColumnCount(1);
    f->setRootIsDecorated((style() & TVS_LINESATROOT) != 0);
    f->setUniformRowHeights(true);
    f->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt signals after the item has opened, so a refusal by the owner is carried out by closing it
    // again. quiet_ keeps that from being reported as a collapse.
    QObject::connect(f, &QTreeWidget::itemExpanded, f, [this, f](QTreeWidgetItem* it) {
        if (quiet_) return;
        if (!onExpanding(handleOf(it), TVE_EXPAND)) {
            bool old = quiet_;
            quiet_ = true;
            f->collapseItem(it);
            quiet_ = old;
        }
    });
    QObject::connect(f, &QTreeWidget::itemCollapsed, f, [this](QTreeWidgetItem* it) {
        if (!quiet_) onExpanding(handleOf(it), TVE_COLLAPSE);
    });
    QObject::connect(f, &QTreeWidget::currentItemChanged, f, [this, f](QTreeWidgetItem* cur, QTreeWidgetItem* prev) {
        if (quiet_) return;
        NMTREEVIEW n;
        n.hdr.code = TVN_SELCHANGED;
        n.action = f->selAction;
        // prev is looked up in the live set before it is read, as it may be null or already
        // forgotten.
        n.itemOld = describe(f->live.count(prev) ? prev : nullptr);
        n.itemNew = describe(cur);
        notify(n.hdr);
    });
    return f;
}

// Sends TVN_ITEMEXPANDING, in which the owner may insert the children, then TVN_ITEMEXPANDED. A
// nonzero answer to the first stops the sequence and returns false.
bool TreeView::onExpanding(TreeItem item, int action) {
    QTreeWidgetItem* it = titem(this, item);
    NMTREEVIEW n;
    n.hdr.code = TVN_ITEMEXPANDING;
    n.action = action;
    n.itemNew = describe(it);
    if (notify(n.hdr) != 0) return false;
    // Children filled on demand: once asked, the button follows the real children.
    if (it && action == TVE_EXPAND) it->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    NMTREEVIEW done = n;
    // The second notification starts with a fresh header, so nothing from the first one's header
    // carries over.
    done.hdr = NMHDR{};
    done.hdr.code = TVN_ITEMEXPANDED;
    notify(done.hdr);
    return true;
}

// Parent 0 or TVI_ROOT means the top level; an unknown parent handle returns 0 and inserts
// nothing. With children set to 1, the item shows an expand button before it has children.
TreeItem TreeView::insertItem(std::string_view text, TreeItem parent, TreeItem after, int image, int selectedImage,
                              int64_t data, int children) {
    (void)selectedImage;
    TreeFace* f = tv(this);
    QTreeWidgetItem* p = (parent == 0 || parent == TVI_ROOT) ? nullptr : titem(this, parent);
    if (parent != 0 && parent != TVI_ROOT && !p) return 0;
    auto* it = new QTreeWidgetItem;
    it->setText(0, qs(text));
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    if (image >= 0) it->setIcon(0, iconOf(images_, image));
    if (children == 1) it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (style() & TVS_CHECKBOXES) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, Qt::Unchecked);
    }
    const int count = p ? p->childCount() : f->topLevelItemCount();
    // The end is the default place, kept for TVI_LAST, 0, an unknown handle or an item that is not
    // a child of this parent. Among siblings A, B and C, inserting after A finds index 0 and so
    // uses 1.
    int at = count;
    if (after == TVI_FIRST) {
        at = 0;
    } else if (after != TVI_LAST && after != 0) {
        if (QTreeWidgetItem* a = titem(this, after)) {
            const int i = p ? p->indexOfChild(a) : f->indexOfTopLevelItem(a);
            if (i >= 0) at = i + 1;
        }
    }
    bool old = quiet_;
    quiet_ = true;
    if (p)
        p->insertChild(at, it);
    else
        f->insertTopLevelItem(at, it);
    quiet_ = old;
    // Until this line the handle would be rejected by titem, so it must happen before the handle
    // is returned.
    f->live.insert(it);
    return handleOf(it);
}

// Appends the rows under one parent and returns their handles in the same order. An unknown parent
// or an empty list gives an empty result.
std::vector<TreeItem> TreeView::insertItems(TreeItem parent, const std::vector<Row>& rows) {
    TreeFace* f = tv(this);
    QTreeWidgetItem* p = (parent == 0 || parent == TVI_ROOT) ? nullptr : titem(this, parent);
    std::vector<TreeItem> out;
    if ((parent != 0 && parent != TVI_ROOT && !p) || rows.empty()) return out;
    // The items are complete before the tree holds them: one insertion for all.
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    out.reserve(rows.size());
    for (const Row& r : rows) {
        auto* it = new QTreeWidgetItem;
        it->setText(0, qs(r.text));
        it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(r.data));
        if (r.children == 1) it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        if (style() & TVS_CHECKBOXES) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(0, Qt::Unchecked);
        }
        items.append(it);
        out.push_back(handleOf(it));
    }
    bool old = quiet_;
    quiet_ = true;
    if (p)
        p->addChildren(items);
    else
        f->addTopLevelItems(items);
    quiet_ = old;
    for (QTreeWidgetItem* it : items) f->live.insert(it);
    return out;
}

// TVI_ROOT clears the whole tree. Otherwise the item goes with its descendants: deleting a
// QTreeWidgetItem detaches it from its tree and frees its children.
bool TreeView::deleteItem(TreeItem item) {
    if (item == TVI_ROOT) return deleteAllItems();
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return false;
    forget(tv(this), it);
    bool old = quiet_;
    quiet_ = true;
    delete it;
    quiet_ = old;
    return true;
}

bool TreeView::deleteAllItems() {
    bool old = quiet_;
    quiet_ = true;
    tv(this)->clear();
    // The items are gone after clear, so their handles must be dropped as well.
    tv(this)->live.clear();
    quiet_ = old;
    return true;
}

std::string TreeView::getItemText(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    return it ? us(it->text(0)) : std::string();
}
bool TreeView::setItemText(TreeItem item, std::string_view text) {
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return false;
    // No blocker is used, because makeFace connects no itemChanged handler for trees.
    it->setText(0, qs(text));
    return true;
}
int64_t TreeView::getItemData(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    return it ? it->data(0, kDataRole).toLongLong() : 0;
}
bool TreeView::setItemData(TreeItem item, int64_t data) {
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return false;
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return true;
}
TreeItem TreeView::getRootItem() const {
    return tv(this)->topLevelItemCount() ? handleOf(tv(this)->topLevelItem(0)) : 0;
}
// 0 and TVI_ROOT ask for the first top-level item, so a walk over the tree can start from either.
TreeItem TreeView::getChildItem(TreeItem item) const {
    if (item == 0 || item == TVI_ROOT) return getRootItem();
    QTreeWidgetItem* it = titem(this, item);
    return it && it->childCount() ? handleOf(it->child(0)) : 0;
}
// A top-level item has no parent item, so its position and the sibling count come from the widget.
// Of three siblings, index 1 leads to index 2, and index 2 gives 0.
TreeItem TreeView::getNextSiblingItem(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return 0;
    QTreeWidgetItem* p = it->parent();
    const int i = p ? p->indexOfChild(it) : tv(this)->indexOfTopLevelItem(it);
    const int n = p ? p->childCount() : tv(this)->topLevelItemCount();
    if (i + 1 >= n) return 0;
    return handleOf(p ? p->child(i + 1) : tv(this)->topLevelItem(i + 1));
}
TreeItem TreeView::getParentItem(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    return it && it->parent() ? handleOf(it->parent()) : 0;
}
// Reads Qt's current item, the same one that selectItem sets and TVN_SELCHANGED reports.
TreeItem TreeView::getSelectedItem() const {
    QTreeWidgetItem* it = tv(this)->currentItem();
    return it ? handleOf(it) : 0;
}
// Handle 0 clears the current item, while an unknown handle returns false. A change is reported to
// the owner, as quiet_ is not set here.
bool TreeView::selectItem(TreeItem item) {
    TreeFace* f = tv(this);
    if (item == 0) {
        f->setCurrentItem(nullptr);
        return true;
    }
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return false;
    f->setCurrentItem(it);
    return true;
}
bool TreeView::expand(TreeItem item, int code) {
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return false;
    if (code == TVE_EXPAND) {
        // An item already open returns at once, without asking the owner again.
        if (it->isExpanded()) return true;
        it->setExpanded(true);  // asks the owner through the expansion signal
        // The signal handler has run by now, so a refusal shows up as a closed item and false is
        // returned.
        return it->isExpanded();
    }
    if (code == TVE_COLLAPSE) it->setExpanded(false);
    return true;
}
bool TreeView::isExpanded(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    return it && it->isExpanded();
}
bool TreeView::getCheck(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    return it && it->checkState(0) == Qt::Checked;
}
bool TreeView::setCheck(TreeItem item, bool checked) {
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return false;
    it->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return true;
}
void TreeView::setImageList(const ImageList* images) {
    images_ = images;
    if (images) tv(this)->setIconSize(QSize(images->imageSize().cx, images->imageSize().cy));
}
// Counts items on every level, inside closed branches too, because the live set holds them
// regardless of depth.
int TreeView::getCount() const { return static_cast<int>(tv(this)->live.size()); }
// Qt gives the rectangle relative to the viewport, so it is mapped to the widget as in the list.
// An unknown handle gives an empty rectangle.
Rect TreeView::getItemRect(TreeItem item) const {
    QTreeWidgetItem* it = titem(this, item);
    if (!it) return {};
    TreeFace* f = tv(this);
    const QRect r = f->visualItemRect(it);
    const QPoint tl = f->viewport()->mapTo(f, r.topLeft());
    return Rect::fromSize(tl.x(), tl.y(), r.width(), r.height());
}

} // namespace plat
