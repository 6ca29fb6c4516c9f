// The editable report list. The rows live in the list view; the control paints every cell
// itself and sees the keys of its two editors before they do.
#include "controls/ExtListCtrl.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "controls/ListEdit.h"
#include "controls/SysColors.h"
#include "plat/base/text.h"
#include "plat/gfx/qt.h"

using namespace plat;

// Carries the editing state from OnBeginTrack to OnEndTrack. It is shared by all lists, which
// works because one header drag runs at a time.
bool CExtListCtrl::s_bTrackEditing = false;

CColumnData::CColumnData(int nKind, int nSortState, std::string sTitle, int nFormat, int nWidth, bool bResizable,
                         int bReserved, int nImage0, int nImage1)
    : m_nKind(nKind), m_nSortState(nSortState), m_sTitle(std::move(sTitle)), m_nFormat(nFormat), m_nWidth(nWidth),
      m_bResizable(bResizable), m_nImage0(nImage0), m_nImage1(nImage1) {
    (void)bReserved;
}

namespace {

// Null until the widget exists, or when it is not a QTreeWidget, so callers test the result.
QTreeWidget* tree(const CExtListCtrl* l) { return qobject_cast<QTreeWidget*>(l->face()); }

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Keys, clicks, header drags and resizes of the control and its editors, handed to the
// control's own handlers before the widgets see them.
class ExtListFilter : public QObject {
public:
    explicit ExtListFilter(CExtListCtrl* l) : l_(l) {}

    bool eventFilter(QObject* o, QEvent* e) override {
        // Events resent by runDefault pass through this same filter again; this lets them reach
        // the widget instead of recursing.
        if (bypass_) return false;
        QTreeWidget* t = tree(l_);
        if (!t) return false;
        switch (e->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            if (o == t) return key(k, Source::List);
            if (l_->m_pEdit && o == l_->m_pEdit->face()) return key(k, Source::Edit);
            if (l_->m_pCombo && o == l_->m_pCombo->face()) return key(k, Source::Combo);
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() != Qt::LeftButton) return false;
            if (o == t->viewport()) {
                // Qt reports the position relative to the viewport, while HitTest and GetCellRect
                // work in the coordinates of the whole tree widget, header included.
                const QPoint p = t->viewport()->mapTo(t, m->position().toPoint());
                if (e->type() == QEvent::MouseButtonPress) {
                    // The widget handles the press first, so that the list's own selection and
                    // current column, set in OnLButtonDown, are the last word.
                    runDefault(o, e);
                    l_->setFocus();
                    l_->OnLButtonDown({p.x(), p.y()});
                } else {
                    last_ = {p.x(), p.y()};
                    // The editor opens before the widget sees the double click. A false result
                    // means the pending edit was refused, and then the widget does not get the
                    // event at all.
                    if (l_->OnLButtonDblClkBegin(last_)) runDefault(o, e);
                }
                return true;
            }
            if (o == t->header()->viewport() && e->type() == QEvent::MouseButtonPress) {
                // A press away from a section's edge is left to Qt as an ordinary header click,
                // which can come back as a column click.
                const int col = handleAt(t->header(), static_cast<int>(m->position().x()));
                if (col < 0) return false;
                tracking_ = col;
                // A refused drag swallows the press, so Qt never starts resizing the section.
                if (!l_->OnBeginTrack(col)) {
                    tracking_ = -1;
                    return true;
                }
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (o == t->header()->viewport() && tracking_ >= 0) {
                const int col = tracking_;
                tracking_ = -1;
                // The header finishes the resize before OnEndTrack runs, so an editor reopened
                // there is measured against the final column width.
                runDefault(o, e);
                l_->OnEndTrack(col);
                return true;
            }
            return false;
        case QEvent::Resize:
            if (o == t) l_->OnSize();
            return false;
        default:
            return false;
        }
    }

    // The widget's own handling of an event, now.
    void runDefault(QObject* o, QEvent* e) {
        // Saving the old value rather than just clearing it keeps the bypass on for an outer call
        // when calls nest.
        const bool old = bypass_;
        bypass_ = true;
        QCoreApplication::sendEvent(o, e);
        bypass_ = old;
    }

    // Where a header drag starts: the right edge of a section, within the style's grip.
    static int handleAt(QHeaderView* h, int x) {
        const int grip = h->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, h);
        // Goes from the last section to the first so that the later of two coinciding edges wins.
        // If column 0 ends at 100 and column 1 has shrunk to zero width, both edges are at 100,
        // and a press there picks column 1, which can then be pulled open again.
        for (int i = h->count() - 1; i >= 0; --i) {
            if (h->isSectionHidden(i)) continue;
            const int edge = h->sectionViewportPosition(i) + h->sectionSize(i);
            if (std::abs(x - edge) <= grip) return i;
        }
        return -1;
    }

    Point last_;
    // Column whose edge is being dragged, or -1 between drags.
    int tracking_ = -1;
    bool bypass_ = false;

private:
    enum class Source { List, Edit, Combo };
    // Splits one Qt key press into the key-down and character messages Windows would send.
    // PreTranslateMessage sees the key-down first, and the character only if that was not taken.
    // What neither takes goes on according to the widget the key came from.
    bool key(QKeyEvent* k, Source src) {
        // The message carries no modifiers, so PreTranslateMessage reads them from this field; it
        // must be set before either call.
        l_->m_nKeyMods = static_cast<uint32_t>(k->modifiers());
        const uint32_t vk = vkOf(k);
        const uint32_t ch = charOf(k);
        Message m;
        m.window = l_->handle();
        if (vk) {
            m.message = WM_KEYDOWN;
            m.wParam = vk;
            if (l_->PreTranslateMessage(m)) return true;
        }
        if (ch) {
            m.message = WM_CHAR;
            m.wParam = ch;
            if (l_->PreTranslateMessage(m)) return true;
        }
        switch (src) {
        case Source::List:
            // The dialog's own keys go on to the dialog.
            if (vk == VK_TAB || vk == VK_ESCAPE || vk == VK_RETURN || vk == VK_CANCEL) return false;
            if (isNavigation(vk)) {
                // OnKeyDown sends the widget a key event of its own, so the original is not
                // delivered as well; otherwise the selection would move twice.
                l_->OnKeyDown(vk);
            } else {
                runDefault(tree(l_), k);
                // Zero stands for no navigation key: the call merely picks up a selection change
                // that the widget made while handling the key.
                l_->OnKeyDown(0);
            }
            return true;
        case Source::Edit:
            if (vk && l_->m_pEdit->OnKeyDown(vk, (k->modifiers() & Qt::ShiftModifier) != 0)) return true;
            if (ch && l_->m_pEdit->OnEditChar(ch)) return true;
            return false;
        case Source::Combo:
            return false;
        }
        return false;
    }

public:
    // Must agree with the switch in OnKeyDown. A key listed here but not mapped there would be
    // consumed without moving anything.
    static bool isNavigation(uint32_t vk) {
        return vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END ||
               vk == VK_LEFT || vk == VK_RIGHT;
    }
    // Returns 0 for keys without a mapping, and key() then sends no key-down message for them.
    static uint32_t vkOf(const QKeyEvent* k) {
        switch (k->key()) {
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Pause: return (k->modifiers() & Qt::ControlModifier) ? VK_CANCEL : VK_PAUSE;
        case Qt::Key_Cancel: return VK_CANCEL;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab; the direction is recovered from the shift modifier in
        // PreTranslateMessage.
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_End: return VK_END;
        case Qt::Key_F2: return VK_F2;
        case Qt::Key_F8: return VK_F8;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Delete: return VK_DELETE;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Space: return VK_SPACE;
        default:
            // Qt's letter codes equal the upper-case ASCII codes, which are also the Windows key
            // codes, so a cast is enough and 'C' can be compared directly.
            if (k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z) return static_cast<uint32_t>(k->key());
            return 0;
        }
    }
    static uint32_t charOf(const QKeyEvent* k) {
        const bool ctrl = (k->modifiers() & Qt::ControlModifier) != 0;
        switch (k->key()) {
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 0x0D;
        default: break;
        }
        // Ctrl with a letter gives the classic control code: Ctrl+C is 'C' - 'A' + 1 = 3, which
        // PreTranslateMessage treats as a cancel if the key-down was not taken.
        if (ctrl && k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z) return static_cast<uint32_t>(k->key() - Qt::Key_A + 1);
        const QString t = k->text();
        if (t.isEmpty() || ctrl) return 0;
        // Works on whole code points, so a character outside the 16-bit range is not split.
        // Control characters below 0x20, such as Backspace, count as no character.
        const char32_t c = t.toUcs4().value(0);
        return c >= 0x20 ? c : 0;
    }

private:
    CExtListCtrl* l_;
};

namespace {

// Hands every cell to DrawCell and never calls the base class, so none of Qt's own selection or
// text drawing appears.
class ExtListDelegate : public QStyledItemDelegate {
public:
    ExtListDelegate(CExtListCtrl* l, QObject* parent) : QStyledItemDelegate(parent), l_(l) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        l_->DrawCell(*p, option.rect, index.row(), index.column(), (option.state & QStyle::State_Selected) != 0);
    }

private:
    CExtListCtrl* l_;
};

// Lives on the stack of SortItems and reaches CompareRows as a pointer packed into an integer. The
// texts are gathered beforehand because the comparison is given item data, not row numbers.
struct SortParams {
    CExtListCtrl* list = nullptr;
    int column = 0;
    bool ascending = true;
    std::unordered_map<int64_t, std::string> texts;  // text of the first row with each item data
};

}  // namespace

// --- construction ---------------------------------------------------------------------------------

CExtListCtrl::CExtListCtrl() {
    onMessage(WM_KILLFOCUS, [this](WParam w, LParam) -> LResult {
        OnKillFocus(static_cast<WindowHandle>(w));
        return 0;
    });
    onMessage(WM_COMMAND, [this](WParam w, LParam) -> LResult {
        const int id = loWord(w), code = hiWord(w);
        // 111 is the id CreateEditors gives the drop-down list. Closing the list commits the
        // choice without a further key.
        if (id == 111 && code == CBN_CLOSEUP) {
            if (IsValidRow(m_nEditRow)) EndEdit(true);
            return 0;
        }
        if (id == ID_EDIT_CUT || id == ID_EDIT_COPY || id == ID_EDIT_PASTE || id == ID_EDIT_CLEAR) OnEditCommand(id);
        return 0;
    });
}

CExtListCtrl::~CExtListCtrl() {
    m_bDestroying = true;
    // The editors were created as children of this list, so they go while its widget still exists.
    m_pEdit.reset();
    m_pCombo.reset();
    if (QTreeWidget* t = tree(this)) {
        t->removeEventFilter(m_pFilter.get());
        t->viewport()->removeEventFilter(m_pFilter.get());
        t->header()->viewport()->removeEventFilter(m_pFilter.get());
    }
}

void CExtListCtrl::created() {
    ListView::created();
    QTreeWidget* t = tree(this);
    if (!t) return;
    // setItemDelegate does not take ownership; the tree as parent is what deletes the delegate.
    t->setItemDelegate(new ExtListDelegate(this, t));
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on the header must not take the focus from an open editor; a click on a row
    // focuses the list itself (OnLButtonDown).
    t->setFocusPolicy(Qt::TabFocus);
    t->header()->setFocusPolicy(Qt::NoFocus);
    KeepFocusOnHeaderClick(nullptr);
    // Has to exist before CreateEditors runs, which installs this same filter on both editors.
    m_pFilter = std::make_unique<ExtListFilter>(this);
    t->installEventFilter(m_pFilter.get());
    t->viewport()->installEventFilter(m_pFilter.get());
    t->header()->viewport()->installEventFilter(m_pFilter.get());
    // Scrolling moves the cells away from under an open editor, so both directions report to
    // OnScrolled.
    for (QScrollBar* sb : {t->verticalScrollBar(), t->horizontalScrollBar()})
        QObject::connect(sb, &QScrollBar::valueChanged, t, [this](int) { OnScrolled(); });
}

bool CExtListCtrl::OnChildNotify(NMHDR& hdr, LResult* result) {
    if (hdr.code != LVN_COLUMNCLICK) return false;
    // The cast holds because a list-view notification begins with the NMHDR that was passed in.
    OnColumnClick(reinterpret_cast<NMLISTVIEW&>(hdr).iSubItem);
    *result = 0;
    return true;
}

// Turns an existing dialog item into this control and hands the object to the dialog, so it must
// have been allocated with new and the caller must not delete it after success. Fill m_aColumns
// first: CreateEditors builds the visible columns from it.
bool CExtListCtrl::Attach(int nID, Dialog* pParent) {
    if (!pParent) return false;
    std::unique_ptr<Control> self(this);
    if (!pParent->subclassDlgItem(nID, std::move(self))) {
        (void)self.release();
        return false;
    }
    setStyle(style() | LVS_OWNERDRAWFIXED);
    CreateEditors();
    return true;
}

// Pictures and editors are made once, but the column loop appends to the view on every call. Since
// the handlers use a view column's number as index into m_aColumns, the view must have no columns
// beforehand.
void CExtListCtrl::CreateEditors() {
    if (m_bmpAscending.isNull()) m_bmpAscending = LoadResourceImage(":/config/controls/1001.png");
    if (m_bmpDescending.isNull()) m_bmpDescending = LoadResourceImage(":/config/controls/1002.png");
    if (!m_pEdit) {
        m_pEdit = std::make_unique<CListEdit>();
        // Created empty and without WS_VISIBLE; BeginEdit gives the editor its place and shows it.
        m_pEdit->create(*this, 110, "", {0, 0, 0, 0}, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL);
    }
    if (!m_pCombo) {
        m_pCombo = std::make_unique<ComboBox>();
        m_pCombo->create(*this, 111, "", {0, 0, 0, 0}, WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST);
        if (m_pCombo->face()) m_pCombo->face()->installEventFilter(m_pFilter.get());
    }
    if (m_pEdit->face()) m_pEdit->face()->installEventFilter(m_pFilter.get());
    for (const auto& c : m_aColumns) {
        const uint32_t fmt = c->m_nFormat == 1 ? LVCFMT_RIGHT : c->m_nFormat == 2 ? LVCFMT_CENTER : LVCFMT_LEFT;
        insertColumn(columnCount(), c->m_sTitle, fmt, c->m_nWidth);
    }
    if (QTreeWidget* t = tree(this))
        for (int i = 0; i < static_cast<int>(m_aColumns.size()) && i < t->columnCount(); ++i)
            t->header()->setSectionResizeMode(i, m_aColumns[static_cast<size_t>(i)]->m_bResizable ? QHeaderView::Interactive
                                                                                               : QHeaderView::Fixed);
}

void CExtListCtrl::DeleteAllColumns(bool bHeaderToo) {
    m_aColumns.clear();
    // Runs backwards because removing a column shifts the numbers of those after it.
    if (bHeaderToo)
        for (int i = columnCount() - 1; i >= 0; --i) deleteColumn(i);
}

int CExtListCtrl::AddEmptyRow(int nImage) {
    const int row = insertItem(getItemCount(), "", nImage);
    for (int c = 1; c < columnCount(); ++c) setItemText(row, c, "");
    // Item data of -1 marks an empty row, which CompareRows keeps at the bottom in either sort
    // direction.
    setItemData(row, -1);
    return row;
}

// Moves the selection to one row and leaves the current column alone. m_nCurRow is updated before
// OnSelChanged, so a handler already sees the new row; selecting the same row again notifies
// nobody.
void CExtListCtrl::SelectItem(int nRow, bool bEnsureVisible) {
    if (!IsValidRow(nRow)) return;
    setItemState(-1, 0, LVIS_SELECTED);
    setItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const int old = m_nCurRow;
    m_nCurRow = nRow;
    if (old != nRow) OnSelChanged();
    if (bEnsureVisible) ensureVisible(nRow);
}

int CExtListCtrl::GetSelectedItem() const { return getNextItem(-1, LVNI_SELECTED); }

void CExtListCtrl::DeleteAllItems() {
    // An open edit is dropped without validation or saving, since its row is about to vanish.
    // Clearing m_bEditing before the deletion keeps scroll and focus events raised meanwhile from
    // trying to end that edit.
    if (m_bEditing) {
        if (m_pEdit) m_pEdit->move(Rect::fromSize(-100, -100, 10, 10), false);
        if (m_pCombo) m_pCombo->move(Rect::fromSize(-100, -100, 10, 10), false);
        m_bEditing = false;
        KeepFocusOnHeaderClick(nullptr);
    }
    deleteAllItems();
    m_nCurRow = m_nCurCol = m_nEditRow = m_nEditCol = m_nHitRow = m_nHitCol = -1;
}

void CExtListCtrl::SetItemImage(int nRow, int nImage) { setImage(nRow, nImage); }

bool CExtListCtrl::IsValidRow(int nRow) const { return nRow >= 0 && nRow < getItemCount(); }

int CExtListCtrl::GetColumnCount() const { return columnCount(); }

void CExtListCtrl::SetSmallImageList(const ImageList* pImages) {
    // Just the pointer is kept and later used for drawing, so the image list must outlive its use
    // here.
    m_pImages = pImages;
    setImageList(pImages);
}

int CExtListCtrl::ImageWidth() const { return m_pImages ? m_pImages->imageSize().cx : 0; }

// --- geometry --------------------------------------------------------------------------------------

bool CExtListCtrl::GetCellRect(int nCol, int nRow, Rect* pRect) const {
    QTreeWidget* t = tree(this);
    if (!t || !pRect || nCol < 0 || nCol >= t->columnCount() || !IsValidRow(nRow)) return false;
    const Rect item = getItemRect(nRow);
    // Offset of the viewport inside the tree widget. The section position already allows for
    // horizontal scrolling: with an offset of 1, a position of 100 and a width of 80 the cell
    // spans 101 to 181.
    const int x0 = t->viewport()->mapTo(t, QPoint(0, 0)).x();
    const int left = x0 + t->header()->sectionViewportPosition(nCol);
    *pRect = {left, item.top, left + t->columnWidth(nCol), item.bottom};
    return true;
}

// Takes a point in tree coordinates and fails on the header, the scroll bars and the empty area.
// The outputs may be null and are written only on a hit.
bool CExtListCtrl::HitTest(Point pt, int* pCol, int* pRow) const {
    QTreeWidget* t = tree(this);
    if (!t) return false;
    const QPoint vp = t->viewport()->mapFrom(t, QPoint(pt.x, pt.y));
    if (!t->viewport()->rect().contains(vp)) return false;
    const QModelIndex ix = t->indexAt(vp);
    const int col = t->header()->logicalIndexAt(vp.x());
    if (!ix.isValid() || col < 0) return false;
    if (pCol) *pCol = col;
    if (pRow) *pRow = ix.row();
    return true;
}

// --- editing ----------------------------------------------------------------------------------------

bool CExtListCtrl::ValidateEdit(int nCol, int nRow, const std::string& sText) {
    (void)nCol, (void)nRow, (void)sText;
    // EndEdit asks here before closing the editor; a false answer leaves it open with its text.
    return true;
}

// Opens the editor on the cell in m_nEditRow and m_nEditCol, which the caller sets first. It gives
// up silently on an invalid cell or on a column kind without an editor. With bLoad false the
// editor keeps whatever it held.
void CExtListCtrl::BeginEdit(bool bLoad) {
    if (!m_bEditable || m_nEditRow < 0 || !m_pEdit || !m_pCombo) return;
    if (m_nEditCol < 0 || m_nEditCol >= static_cast<int>(m_aColumns.size()) || !IsValidRow(m_nEditRow)) return;
    SelectItem(m_nEditRow, false);  // the view stays where it is (a scroll reopens the editor in place)
    Rect rc;
    if (!GetCellRect(m_nEditCol, m_nEditRow, &rc)) return;
    // Leaves the first 16 pixels of column 0 free, so the row's picture stays visible beside the
    // editor.
    if (m_nEditCol == 0) rc.left += 16;
    m_rcEdit = rc;
    const int kind = m_aColumns[static_cast<size_t>(m_nEditCol)]->m_nKind;
    Control* editor = nullptr;
    if (kind == colEdit) {
        m_pEdit->SetMode(0);
        m_pEdit->move(Rect::fromSize(rc.left, rc.top + 2, rc.width(), rc.height()), true);
        editor = m_pEdit.get();
    } else if (kind == colDropList) {
        m_pCombo->move(Rect::fromSize(rc.left, rc.top - 1, rc.width(), 200), true);
        m_pCombo->fitHeight();
        editor = m_pCombo.get();
    } else {
        return;
    }
    m_bEditing = true;
    const std::string text = getItemText(m_nEditRow, m_nEditCol);
    if (bLoad) {
        if (kind == colEdit) {
            m_pEdit->SetText(text);
            m_pEdit->setSel(0, -1);
        } else {
            // Without a match, ignoring case, the first entry is chosen, so committing then
            // replaces the cell's text with that entry.
            int found = 0;
            for (int i = 0; i < m_pCombo->getCount(); ++i)
                if (plat::iequals(m_pCombo->getLBText(i), text)) {
                    found = i;
                    break;
                }
            m_pCombo->setCurSel(found);
        }
    }
    editor->show(SW_SHOW);
    if (QWidget* w = editor->widget()) w->raise();
    // This takes the focus from the list, but OnKillFocus recognises the editor's handle and does
    // not end the edit.
    editor->setFocus();
    KeepFocusOnHeaderClick(editor->face());
}

// A click on the header leaves the keyboard focus where it is (on the open editor, else on
// the list), as the header never takes the focus.
void CExtListCtrl::KeepFocusOnHeaderClick(QWidget* holder) {
    if (QTreeWidget* t = tree(this)) t->header()->viewport()->setFocusProxy(holder ? holder : t);
}

// True means no edit is open any more, including when none was. False means the list is not
// editable, the cell is invalid or ValidateEdit refused; in the last case the editor stays open.
// The check also runs when bSave is false, so a cancel can be refused too.
bool CExtListCtrl::EndEdit(bool bSave) {
    if (!m_bEditable) return false;
    if (!m_bEditing) return true;
    if (!IsValidRow(m_nEditRow) || m_nEditCol < 0 || m_nEditCol >= static_cast<int>(m_aColumns.size())) return false;
    const int kind = m_aColumns[static_cast<size_t>(m_nEditCol)]->m_nKind;
    std::string text;
    if (kind == colEdit) {
        m_pEdit->GetText(text);
    } else if (kind == colDropList) {
        const int sel = m_pCombo->getCurSel();
        if (sel >= 0) text = m_pCombo->getLBText(sel);
    }
    if (!ValidateEdit(m_nEditCol, m_nEditRow, text)) return false;
    // The editor only moves away: hiding it would hand the focus on before the list wants.
    Control* editor = kind == colDropList ? static_cast<Control*>(m_pCombo.get()) : m_pEdit.get();
    editor->move(Rect::fromSize(-100, -100, 10, 10), false);
    if (bSave) setItemText(m_nEditRow, m_nEditCol, text);
    m_bEditing = false;
    KeepFocusOnHeaderClick(nullptr);
    if (QTreeWidget* t = tree(this)) {
        // m_rcEdit is in tree coordinates, so its top is mapped to the viewport before the strip
        // the editor covered is repainted.
        const QPoint o = t->viewport()->mapFrom(t, QPoint(0, m_rcEdit.top));
        t->viewport()->update(QRect(0, o.y(), m_rcEdit.right + 1, m_rcEdit.height()));
    }
    return true;
}

// Commits the open edit and reopens it on a neighbouring cell. Steps are clamped at the borders:
// with five columns, Tab in column 4 asks for 5 and gets 4 again. A refused commit leaves
// everything where it was.
bool CExtListCtrl::MoveCell(int nColStep, int nRowStep) {
    if (!m_bEditable) return false;
    if (!m_bEditing) return true;
    if (!EndEdit(true)) return false;
    int row;
    // 0xFFFF is not a distance: it means the row now selected, used after a page key has moved the
    // selection by an amount not known here.
    if (nRowStep == 0xFFFF) {
        row = GetSelectedItem();
        if (row < 0) return false;
    } else {
        row = m_nEditRow + nRowStep;
    }
    int col = m_nEditCol + nColStep;
    col = std::clamp(col, 0, std::max(0, GetColumnCount() - 1));
    row = std::clamp(row, 0, std::max(0, getItemCount() - 1));
    m_nEditCol = col;
    m_nEditRow = row;
    BeginEdit(true);
    return true;
}

// --- keys ---------------------------------------------------------------------------------------------

bool CExtListCtrl::PreTranslateMessage(Message& msg) {
    const bool ctrl = (m_nKeyMods & Qt::ControlModifier) != 0;
    const bool shift = (m_nKeyMods & Qt::ShiftModifier) != 0;
    // True only while the open editor is the text box, since the clipboard keys make no sense for
    // the drop-down list.
    const bool editBox = m_bEditing && m_nEditCol >= 0 && m_nEditCol < static_cast<int>(m_aColumns.size()) &&
                         m_aColumns[static_cast<size_t>(m_nEditCol)]->m_nKind == colEdit;
    if (msg.message == WM_KEYDOWN) {
        const uint32_t vk = static_cast<uint32_t>(msg.wParam);
        if (vk == VK_ESCAPE || vk == VK_CANCEL) {
            // Outside an edit the key is left alone, so Escape can still reach the dialog.
            if (!m_bEditing) return false;
            EndEdit(false);
            return true;
        }
        if (ctrl && (vk == 'C' || vk == 'V' || vk == 'X')) {
            if (!editBox) return false;
            OnEditCommand(vk == 'C' ? ID_EDIT_COPY : vk == 'V' ? ID_EDIT_PASTE : ID_EDIT_CUT);
            return true;
        }
        if (vk == VK_F2 && !m_bEditing) {
            // F2 edits the cell last made current. The key counts as used even if BeginEdit
            // declines that cell.
            m_nEditRow = m_nCurRow;
            m_nEditCol = m_nCurCol;
            BeginEdit(true);
            return true;
        }
        if (vk == VK_TAB) {
            if (!m_bEditing) return false;
            MoveCell(shift ? -1 : 1, 0);
            return true;
        }
        if (vk == VK_PRIOR || vk == VK_NEXT) {
            ListProcessKey(vk);
            // The edit row has not followed the selection yet, so MoveCell first saves the text to
            // the old row and then opens the newly selected one.
            if (m_bEditing) MoveCell(0, 0xFFFF);
            return true;
        }
        if (vk == VK_UP || vk == VK_DOWN) {
            if (m_bEditing) {
                if ((vk == VK_DOWN && m_nEditRow >= getItemCount() - 1) || (vk == VK_UP && m_nEditRow <= 0)) return true;
                // While the drop-down list is showing, the arrow belongs to its popup and must not
                // move the edit to another row.
                if (m_pCombo && m_pCombo->isVisible()) {
                    if (auto* cb = qobject_cast<QComboBox*>(m_pCombo->face()); cb && cb->view() && cb->view()->isVisible())
                        return false;
                }
            }
            ListProcessKey(vk);
            if (m_bEditing) MoveCell(0, vk == VK_UP ? -1 : 1);
            return true;
        }
        return false;
    }
    // Enter is handled here and not above: its key-down falls through and the character 0x0D
    // commits. The key counts as used even when validation keeps the editor open. Outside an edit
    // it falls through to the dialog.
    if (msg.message == WM_CHAR && m_bEditing) {
        const uint32_t ch = static_cast<uint32_t>(msg.wParam);
        if (ch == 0x1B || ch == 0x03) {
            EndEdit(false);
            return true;
        }
        if (ch == 0x0D) {
            EndEdit(true);
            return true;
        }
    }
    return false;
}

void CExtListCtrl::ListProcessKey(uint32_t vk) { OnKeyDown(vk); }

// Lets the widget perform the move and then compares its selection with m_nCurRow to find out
// whether anything changed. The event it sends has no modifiers, so Shift+Down acts like Down.
void CExtListCtrl::OnKeyDown(uint32_t vk) {
    QTreeWidget* t = tree(this);
    if (!t) return;
    int key = 0;
    switch (vk) {
    case VK_UP: key = Qt::Key_Up; break;
    case VK_DOWN: key = Qt::Key_Down; break;
    case VK_PRIOR: key = Qt::Key_PageUp; break;
    case VK_NEXT: key = Qt::Key_PageDown; break;
    case VK_HOME: key = Qt::Key_Home; break;
    case VK_END: key = Qt::Key_End; break;
    case VK_LEFT: key = Qt::Key_Left; break;
    case VK_RIGHT: key = Qt::Key_Right; break;
    default: break;
    }
    if (key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent with the bypass on; otherwise the filter would hand the key straight back to this
        // method.
        static_cast<ExtListFilter*>(m_pFilter.get())->runDefault(t, &e);
    }
    const int sel = GetSelectedItem();
    if (sel >= 0 && sel != m_nCurRow) {
        m_nCurRow = sel;
        OnSelChanged();
    }
}

// --- mouse and focus --------------------------------------------------------------------------------

void CExtListCtrl::SetCurrent(int nRow, int nCol) {
    const int oldRow = m_nCurRow, oldCol = m_nCurCol;
    m_nCurRow = nRow;
    m_nCurCol = nCol;
    setItemState(-1, 0, LVIS_SELECTED);
    setItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    RedrawRow(nRow);
    if (oldRow >= 0) RedrawRow(oldRow);
    if (oldCol != nCol) OnColumnChanged();
    if (oldRow != nRow) OnSelChanged();
}

void CExtListCtrl::RedrawRow(int nRow) {
    QTreeWidget* t = tree(this);
    if (!t || !IsValidRow(nRow)) return;
    QRect r = t->visualItemRect(t->topLevelItem(nRow));
    // Widened to the full viewport, so that the image strip, all cells and the frame DrawCell
    // spreads across them are repainted together.
    r.setLeft(0);
    r.setRight(t->viewport()->width());
    t->viewport()->update(r);
}

void CExtListCtrl::OnLButtonDown(Point pt) {
    // The click first commits an open edit; if that is refused, the click does nothing more and
    // the editor stays.
    if (m_bEditing && IsValidRow(m_nEditRow) && !EndEdit(true)) return;
    int col = -1, row = -1;
    if (!HitTest(pt, &col, &row)) return;
    m_nHitRow = row;
    m_nHitCol = col;
    SetCurrent(row, col);
    if (col >= static_cast<int>(m_aColumns.size())) return;
    const int kind = m_aColumns[static_cast<size_t>(col)]->m_nKind;
    if (kind != colCheck && kind != colRadio) return;
    Rect rc;
    if (!GetCellRect(col, row, &rc)) return;
    // Just the 16 pixels around the middle react, matching the picture DrawCell centres there. A
    // cell from 100 to 160 has its middle at 130 and accepts x from 122 to 145; elsewhere the
    // click merely selects.
    const int mid = rc.left + rc.width() / 2;
    if (pt.x < mid - 8 || pt.x >= mid + 8) return;
    if (kind == colCheck) {
        // Any text other than "1" counts as unchecked and becomes "1".
        setItemText(row, col, getItemText(row, col) == "1" ? "0" : "1");
    } else {
        // A radio column allows one choice over the whole list, so every other row is reset.
        for (int r = 0; r < getItemCount(); ++r) setItemText(r, col, r == row ? "1" : "0");
        m_nEditRow = row;
        m_nEditCol = col;
        EndEdit(true);
    }
    if (QTreeWidget* t = tree(this)) t->viewport()->update();
}

// True tells the caller to let the widget handle the double click as well, which includes a click
// that hit no cell.
bool CExtListCtrl::OnLButtonDblClkBegin(Point pt) {
    int col = -1, row = -1;
    if (!HitTest(pt, &col, &row)) return true;
    if (!EndEdit(true) && m_nEditRow >= 0) return false;
    m_nEditRow = row;
    m_nEditCol = col;
    BeginEdit(true);
    m_nHitRow = m_nHitCol = -1;
    return true;
}

void CExtListCtrl::OnLButtonDblClk(Point pt) {
    if (OnLButtonDblClkBegin(pt)) {
        if (QTreeWidget* t = tree(this)) {
            QMouseEvent e(QEvent::MouseButtonDblClick, t->viewport()->mapFrom(t, QPointF(pt.x, pt.y)),
                          t->viewport()->mapToGlobal(t->viewport()->mapFrom(t, QPointF(pt.x, pt.y))), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
            // The bypass keeps the filter from treating this made-up event as a second double
            // click.
            static_cast<ExtListFilter*>(m_pFilter.get())->runDefault(t->viewport(), &e);
        }
    }
}

void CExtListCtrl::OnKillFocus(WindowHandle newFocus) {
    // DrawCell shows the highlight only while the list has the focus, so the row has to be painted
    // again.
    if (IsValidRow(m_nEditRow)) RedrawRow(m_nEditRow);
    // Focus moving to an editor, to the list itself or to its parent does not count as leaving;
    // anywhere else commits the edit.
    if ((m_pEdit && newFocus == m_pEdit->handle()) || (m_pCombo && newFocus == m_pCombo->handle()) ||
        newFocus == handle() || newFocus == parent())
        return;
    if (m_bEditing && IsValidRow(m_nEditRow)) EndEdit(true);
}

void CExtListCtrl::OnScrolled() {
    if (!m_bEditing || !IsValidRow(m_nEditRow)) return;
    // Commits and opens again at the cell's new position. If the value is refused, the editor
    // stays where it was.
    if (EndEdit(true) && IsValidRow(m_nEditRow)) BeginEdit(true);
}

void CExtListCtrl::OnSize() {
    if (m_bEditing && IsValidRow(m_nEditRow)) EndEdit(true);
}

bool CExtListCtrl::OnBeginTrack(int nCol) {
    // Has to be recorded before EndEdit clears m_bEditing. The unsaved text is discarded, and
    // OnEndTrack loads the cell's stored text anew.
    s_bTrackEditing = m_bEditing;
    if (m_bEditing) EndEdit(false);
    return nCol < 0 || nCol >= static_cast<int>(m_aColumns.size()) || m_aColumns[static_cast<size_t>(nCol)]->m_bResizable;
}

void CExtListCtrl::OnEndTrack(int nCol) {
    (void)nCol;
    if (s_bTrackEditing) BeginEdit(true);
}

// A value that fails validation stops the destruction, so false means the window is still there.
bool CExtListCtrl::DestroyWindow() {
    if (m_bEditing && IsValidRow(m_nEditRow) && !EndEdit(true)) return false;
    m_bmpAscending = Image();
    m_bmpDescending = Image();
    return destroy();
}

// --- edit commands -------------------------------------------------------------------------------

void CExtListCtrl::OnEditCommand(int id) {
    auto* e = m_pEdit ? qobject_cast<QLineEdit*>(m_pEdit->face()) : nullptr;
    if (!e) return;
    switch (id) {
    case ID_EDIT_CUT: e->cut(); break;
    case ID_EDIT_COPY: e->copy(); break;
    case ID_EDIT_PASTE: e->paste(); break;
    case ID_EDIT_CLEAR: e->del(); break;
    default: break;
    }
}

bool CExtListCtrl::IsEditCommandEnabled(int id) const {
    auto* e = m_pEdit ? qobject_cast<QLineEdit*>(m_pEdit->face()) : nullptr;
    if (!e) return false;
    // Pasting depends on the clipboard; the other commands need selected text in the editor.
    if (id == ID_EDIT_PASTE) return ClipboardHasText();
    return e->hasSelectedText();
}

// --- sorting ----------------------------------------------------------------------------------------

int CExtListCtrl::CompareRows(int64_t lParam1, int64_t lParam2, int64_t lParamSort) {
    // Decided before the direction is applied, so empty rows end up last in descending order too.
    if (lParam1 == -1 && lParam2 == -1) return 0;
    if (lParam1 == -1) return 1;
    if (lParam2 == -1) return -1;
    const auto* sp = reinterpret_cast<const SortParams*>(lParamSort);
    auto text = [sp](int64_t d) -> const std::string& {
        // Static, so the reference returned for unknown item data stays valid after the lambda
        // returns.
        static const std::string none;
        auto it = sp->texts.find(d);
        return it == sp->texts.end() ? none : it->second;
    };
    // Compares bytes, not numbers or locale order: "10" sorts before "9", and "Z" before "a".
    const int c = text(lParam1).compare(text(lParam2));
    const int three = c < 0 ? -1 : c > 0 ? 1 : 0;
    return sp->ascending ? three : -three;
}

// Sorts by the first column that has a sort state and does nothing if there is none.
void CExtListCtrl::SortItems() {
    int col = -1;
    for (size_t i = 0; i < m_aColumns.size(); ++i)
        if (m_aColumns[i]->m_nSortState != sortNone) {
            col = static_cast<int>(i);
            break;
        }
    if (col < 0) return;
    SortParams sp;
    sp.list = this;
    sp.column = col;
    sp.ascending = m_aColumns[static_cast<size_t>(col)]->m_nSortState == sortAscending;
    const int n = getItemCount();
    sp.texts.reserve(static_cast<size_t>(n));
    // try_emplace keeps the first text per item data, so rows sharing the same data compare as
    // equal.
    for (int r = 0; r < n; ++r) sp.texts.try_emplace(getItemData(r), getItemText(r, col));
    sortItems(&CExtListCtrl::CompareRows, reinterpret_cast<int64_t>(&sp));
    // Sorting may have moved the selected row to another index; it is the same row, so
    // OnSelChanged is not called.
    m_nCurRow = GetSelectedItem();
}

void CExtListCtrl::OnColumnClick(int nCol) {
    // Column 0 never sorts.
    if (!m_bSortable || nCol <= 0 || nCol >= static_cast<int>(m_aColumns.size())) return;
    CColumnData& c = *m_aColumns[static_cast<size_t>(nCol)];
    c.m_nSortState = c.m_nSortState == sortAscending ? sortDescending : sortAscending;
    // The edit is addressed by row number, so it has to be committed before sorting gives that
    // number to another row.
    if (m_bEditing && IsValidRow(m_nEditRow)) EndEdit(true);
    for (size_t i = 0; i < m_aColumns.size(); ++i)
        if (static_cast<int>(i) != nCol) m_aColumns[i]->m_nSortState = sortNone;
    SortItems();
    UpdateHeader();
}

void CExtListCtrl::UpdateHeader() {
    QTreeWidget* t = tree(this);
    if (!t) return;
    QTreeWidgetItem* h = t->headerItem();
    for (size_t i = 0; i < m_aColumns.size() && static_cast<int>(i) < t->columnCount(); ++i) {
        const int s = m_aColumns[i]->m_nSortState;
        const Image& bmp = s == sortAscending ? m_bmpAscending : m_bmpDescending;
        h->setText(static_cast<int>(i), qs(m_aColumns[i]->m_sTitle));
        // An empty icon is set on purpose for unsorted columns: it removes the arrow left from an
        // earlier sort.
        h->setIcon(static_cast<int>(i), s == sortNone || bmp.isNull() ? QIcon() : QIcon(QPixmap::fromImage(toQImage(bmp))));
    }
}

// --- drawing ----------------------------------------------------------------------------------------

void CExtListCtrl::DrawCell(QPainter& p, const QRect& cell, int nRow, int nCol, bool bSelected) {
    QTreeWidget* t = tree(this);
    if (!t) return;
    const bool focused = hasFocus();
    const QColor hiBack = QColor::fromRgb(SysColorRgb(COLOR_HIGHLIGHT));
    const QColor hiText = QColor::fromRgb(SysColorRgb(COLOR_HIGHLIGHTTEXT));
    const QColor winBack = QColor::fromRgb(SysColorRgb(COLOR_WINDOW));
    const QColor winText = QColor::fromRgb(SysColorRgb(COLOR_WINDOWTEXT));
    QRect rc = cell;
    const int imageWidth = ImageWidth();
    if (nCol == 0) {
        if (m_pImages) {
            p.fillRect(QRect(cell.left(), cell.top(), imageWidth, cell.height()), winBack);
            QTreeWidgetItem* it = t->topLevelItem(nRow);
            if (it && !it->icon(0).isNull())
                it->icon(0).paint(&p, QRect(cell.left(), cell.top(), imageWidth, cell.height()), Qt::AlignLeft | Qt::AlignTop);
        }
        // From here on the cell starts after the picture, so highlight, text and frame leave it
        // uncovered. With 16 pixel images a cell from 0 starts at 16.
        rc.setLeft(cell.left() + imageWidth);
    }
    bool highlight = false;
    // Style 1 highlights the whole selected row; any other style highlights just the current
    // column's cell and frames the row further down.
    if (bSelected) highlight = m_nSelStyle == 1 || nCol == m_nCurCol;
    const QColor back = highlight && focused ? hiBack : winBack;
    const QColor fore = highlight && focused ? hiText : winText;
    const std::string text = getItemText(nRow, nCol);
    // View columns without an entry in m_aColumns are drawn as plain text.
    const int kind = nCol < static_cast<int>(m_aColumns.size()) ? m_aColumns[static_cast<size_t>(nCol)]->m_nKind : colReadOnly;
    p.save();
    p.setClipRect(rc);
    if (kind == colCheck || kind == colRadio) {
        p.fillRect(rc, Qt::white);
        const CColumnData& c = *m_aColumns[static_cast<size_t>(nCol)];
        // The second picture is used for "1" if the column has one; otherwise the first. A
        // negative number draws nothing.
        const int image = text == "1" && c.m_nImage1 >= 0 ? c.m_nImage1 : c.m_nImage0;
        if (image >= 0 && m_pImages)
            if (const Image* img = m_pImages->image(image))
                p.drawImage(QPoint(rc.left() + (rc.width() - 16) / 2, rc.top()), toQImage(*img));
    } else {
        p.fillRect(rc, back);
        p.setPen(fore);
        p.setFont(t->font());
        p.drawText(QRect(rc.left() + 2, rc.top() + 1, rc.width() - 2, rc.height() - 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   qs(text));
    }
    // Ends the clipping and restores pen and font before the grid lines and the frame are drawn.
    p.restore();
    // Style 2 draws the vertical lines, style 3 the horizontal ones as well. QRect's right and
    // bottom are the last pixels inside, so the lines stay within the cell.
    if (m_nGridStyle == 2 || m_nGridStyle == 3) {
        p.setPen(QColor(192, 192, 192));
        p.drawLine(rc.right(), rc.top(), rc.right(), rc.bottom());
        if (m_nGridStyle == 3) p.drawLine(nCol == 0 ? cell.left() : rc.left(), rc.bottom(), rc.right() - 1, rc.bottom());
    }
    if (m_nSelStyle != 1 && bSelected) {
        // A black frame around the whole row, drawn cell by cell.
        p.setPen(Qt::black);
        p.drawLine(rc.left(), rc.top(), rc.right(), rc.top());
        p.drawLine(rc.left(), rc.bottom(), rc.right(), rc.bottom());
        // The sides are drawn by the first and last columns alone, so no black lines appear
        // between the cells.
        if (nCol == 0) p.drawLine(rc.left(), rc.top(), rc.left(), rc.bottom());
        if (nCol == t->columnCount() - 1) p.drawLine(rc.right(), rc.top(), rc.right(), rc.bottom());
    }
}
