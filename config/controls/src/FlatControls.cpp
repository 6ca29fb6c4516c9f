/*
 * Gives native Qt check boxes, edits and combo boxes a flat frame, and adds a combo box that has a
 * check mark on each row. Each control installs an event filter on its Qt widget in created() and
 * takes it off again in its destructor. For the flat controls the filter lets the widget paint
 * itself first, then calls the control's DrawFrame() on top, which reads the hot and pressed flags
 * the same filter keeps up to date. The check combo box paints its field and its rows through one
 * DrawItem() and keeps a list of flags in step with the rows of the Qt model.
 */
#include "controls/FlatControls.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStyledItemDelegate>

#include "controls/SysColors.h"

using namespace plat;

namespace {

// Unpacks a system colour into its channels, since the rest of the drawing here starts from Color
// but QPainter needs QColor.
QColor qc(Color c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }

void frame(QPainter& p, QRect r, Color c) {
    p.setPen(qc(c));
    p.setBrush(Qt::NoBrush);
    // QPainter draws a one pixel outline one pixel beyond the right and bottom of the rectangle.
    // Shrinking by one keeps the line inside r: a 14 by 14 rectangle is passed as 13 by 13 and
    // covers exactly 14 pixels each way.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// Paint, hover, press and focus of a flat control's face.
class FlatFilter : public QObject {
public:
    FlatFilter(Control* c, CFlatLook* look, bool swallowSysChars = false) : c_(c), look_(look), swallowSysChars_(swallowSysChars) {}
    // Returning true ends the event here, returning false hands it on to the widget. Apart from
    // Paint and swallowed characters, the events are only observed, so the widget's normal
    // behaviour stays intact.
    bool eventFilter(QObject* o, QEvent* e) override {
        QWidget* w = c_->face();
        if (!w) return false;
        if (swallowSysChars_ && o == w && e->type() == QEvent::KeyPress && IsSysChar(static_cast<QKeyEvent*>(e))) return true;
        if (o != w) {
            // A child of the face (the combo box's edit) moving the cursor over it.
            if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) look_->UpdateState(w, hasFocus(w));
            return false;
        }
        switch (e->type()) {
        case QEvent::Paint: {
            // The paint event is sent again below and comes back through this filter. The flag
            // lets that second pass reach the widget; without it the filter would call itself
            // without end.
            if (painting_) return false;
            painting_ = true;
            QCoreApplication::sendEvent(w, e);
            painting_ = false;
            // The painter is opened only after the widget has finished its own painting, because a
            // widget takes one active painter at a time and the frame has to lie on top.
            QPainter p(w);
            look_->DrawFrame(p, w);
            ++look_->m_nFrames;
            // The widget has already painted, so letting the event go on would paint it again over
            // the frame.
            return true;
        }
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // For FocusIn and FocusOut the event type itself decides the focus; only Enter and
            // Leave have to ask the widget for it.
            look_->UpdateState(w, e->type() == QEvent::FocusIn || (e->type() != QEvent::FocusOut && hasFocus(w)));
            return false;
        case QEvent::MouseButtonPress:
            look_->m_bPressed = true;
            w->update();
            return false;
        case QEvent::MouseButtonRelease:
            look_->m_bPressed = false;
            w->update();
            return false;
        default: return false;
        }
    }
    // A character typed with Alt (not AltGr, not Ctrl). Alt+Space stays for the system menu;
    // mnemonics are matched as shortcuts before the key ever reaches the control.
    static bool IsSysChar(const QKeyEvent* k) {
        if (!(k->modifiers() & Qt::AltModifier) || (k->modifiers() & Qt::ControlModifier)) return false;
        // Keys such as Alt+Left carry no text and so are never taken for a character.
        const QString t = k->text();
        return !t.isEmpty() && t.at(0).isPrint() && t.at(0) != QLatin1Char(' ');
    }
    // Counts focus in a child, such as a combo box's edit, as focus of the face. focusWidget()
    // only names the child that would get the focus, so that child's own hasFocus() is asked as
    // well.
    static bool hasFocus(QWidget* w) { return w->hasFocus() || (w->focusWidget() && w->isAncestorOf(w->focusWidget()) && w->focusWidget()->hasFocus()); }

private:
    Control* c_;
    CFlatLook* look_;
    bool swallowSysChars_;
    bool painting_ = false;
};

}  // namespace

// Hot means under the mouse or focused, so a focused control stays hot when the mouse leaves. The
// repaint is requested only on a change, which keeps repeated Enter and Leave events from causing
// needless painting.
void CFlatLook::UpdateState(QWidget* w, bool focus) {
    const bool inside = w->rect().contains(w->mapFromGlobal(QCursor::pos())) && w->underMouse();
    const bool hot = inside || focus;
    if (hot != m_bHot) {
        m_bHot = hot;
        w->update();
    }
}

// --- check box ----------------------------------------------------------------------------------------

CExCheckBox::~CExCheckBox() {
    // The widget does not own the filter, m_pFilter does. The filter is detached here while
    // m_pFilter still holds it, as members are released after the destructor body.
    if (face()) face()->removeEventFilter(m_pFilter.get());
}

void CExCheckBox::created() {
    Button::created();
    m_pFilter = std::make_unique<FlatFilter>(this, this, true);
    if (face()) face()->installEventFilter(m_pFilter.get());
}

// Push-like boxes show no check glyph and get no frame. For the others the frames are centred
// vertically: a height of 20 gives top = 3, and the frames measure 14, 12, 10 and 8 pixels, each
// one pixel further in than the last.
void CExCheckBox::DrawFrame(QPainter& p, QWidget* w) {
    if (style() & BS_PUSHLIKE) return;
    // Four nested frames around the glyph area, 14 pixels wide at the left.
    const int top = (w->height() - 14) / 2;
    const bool enabled = w->isEnabled();
    const Color outer = enabled ? GetSysColor(COLOR_HIGHLIGHT) : GetFlatColors().face;
    const Color window = GetSysColor(COLOR_WINDOW);
    // Listed from outside to inside. When enabled, only the outer ring stands out and the other
    // three take the window colour; when disabled, all but the second fall back to the face
    // colour.
    const Color rings[4] = {outer, window, enabled ? window : GetFlatColors().face, enabled ? window : GetFlatColors().face};
    (void)m_bHot;
    for (int i = 0; i < 4; ++i) frame(p, QRect(i, top + i, 14 - 2 * i, 14 - 2 * i), rings[i]);
}

// --- edit box -----------------------------------------------------------------------------------------

namespace {
// Tries the clipboard keys before the shared flat handling. A key that OnClipboardKey() has
// carried out is used up, otherwise the line edit would copy, cut or paste a second time.
class EditKeys : public FlatFilter {
public:
    EditKeys(CExEditBox* e) : FlatFilter(e, e, true), e_(e) {}
    bool eventFilter(QObject* o, QEvent* ev) override {
        if (ev->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(ev);
            if (e_->OnClipboardKey(k->key(), (k->modifiers() & Qt::ControlModifier) != 0, (k->modifiers() & Qt::ShiftModifier) != 0))
                return true;
        }
        return FlatFilter::eventFilter(o, ev);
    }
private:
    CExEditBox* e_;
};
}  // namespace

CExEditBox::~CExEditBox() {
    if (face()) face()->removeEventFilter(m_pFilter.get());
}

void CExEditBox::created() {
    Edit::created();
    // Qt's own border is switched off so that only the two rings from DrawFrame() show.
    if (auto* e = qobject_cast<QLineEdit*>(face())) e->setFrame(false);
    m_pFilter = std::make_unique<EditKeys>(this);
    if (face()) face()->installEventFilter(m_pFilter.get());
}

void CExEditBox::DrawFrame(QPainter& p, QWidget* w) {
    const bool enabled = w->isEnabled();
    // The highlight needs both an enabled and a hot edit. A disabled one keeps the plain face
    // colour even with the mouse over it.
    const Color outer = !enabled ? GetFlatColors().face : m_bHot ? GetSysColor(COLOR_HIGHLIGHT) : GetFlatColors().face;
    const Color window = GetSysColor(COLOR_WINDOW);
    frame(p, w->rect(), outer);
    frame(p, w->rect().adjusted(1, 1, -1, -1), window);
}

// Returns true only if the key was carried out. The Ctrl combinations are tested before the Shift
// ones, so Ctrl+Shift+Insert copies rather than pastes.
bool CExEditBox::OnClipboardKey(int key, bool ctrl, bool shift) {
    auto* e = qobject_cast<QLineEdit*>(face());
    if (!e) return false;
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) e->copy();
    else if (ctrl && key == Qt::Key_V) e->paste();
    else if (ctrl && key == Qt::Key_X) e->cut();
    else if (shift && key == Qt::Key_Insert) e->paste();
    else if (shift && key == Qt::Key_Delete) e->cut();
    else return false;
    return true;
}

// --- combo box ----------------------------------------------------------------------------------------

CExComboBox::~CExComboBox() {
    if (face()) face()->removeEventFilter(m_pFilter.get());
}

void CExComboBox::created() {
    ComboBox::created();
    auto* cb = qobject_cast<QComboBox*>(face());
    if (!cb) return;
    cb->setFrame(false);
    m_pFilter = std::make_unique<FlatFilter>(this, this);
    cb->installEventFilter(m_pFilter.get());
    if (QLineEdit* le = cb->lineEdit()) {
        // The edit covers part of the combo box, so it needs the filter too for mouse moves over
        // it to refresh the hot state.
        le->installEventFilter(m_pFilter.get());
        // Qt's built-in completer would work against the completion done in OnEditUpdate().
        le->setCompleter(nullptr);
        // textEdited is emitted for user input but not for setText(), so the text that
        // OnEditUpdate() writes back does not start another round.
        QObject::connect(le, &QLineEdit::textEdited, le, [this, le](const QString& t) { OnEditUpdate(t.toStdString(), le->cursorPosition()); });
    }
    // The combo box and its edit count as one focus area. Moving between the two makes both had
    // and has true, so neither branch runs and the parent hears of a focus gain only when it comes
    // from outside.
    QObject::connect(qApp, &QApplication::focusChanged, cb, [this, cb](QWidget* old, QWidget* now) {
        const bool had = old && (old == cb || cb->isAncestorOf(old));
        const bool has = now && (now == cb || cb->isAncestorOf(now));
        if (has && !had) {
            m_bHasFocus = true;
            UpdateState(cb, true);
            OnGainFocus();
        } else if (had && !has) {
            m_bHasFocus = false;
            UpdateState(cb, false);
        }
    });
}

// Reports the focus gain to the parent as a WM_COMMAND with the control's id and handle. A control
// without a parent has nobody to tell and does nothing.
void CExComboBox::OnGainFocus() {
    if (parent() != kNoWindow)
        sendMessage(parent(), WM_COMMAND, FocusCommand(controlId()), static_cast<LParam>(handle()));
}

// Completes the typed text with the first item that starts with it, ignoring case, and selects the
// added part so that the next key replaces it. Typing "ap" with "Apple" in the list shows "Apple"
// with three characters selected from position 2. The item's own spelling replaces the typed
// letters.
void CExComboBox::OnEditUpdate(const std::string& typed, int caret) {
    auto* cb = qobject_cast<QComboBox*>(face());
    QLineEdit* le = cb ? cb->lineEdit() : nullptr;
    if (!le) return;
    // Back in QString form the length is counted in UTF-16 units, as the caret is. The UTF-8
    // string would give 2 for a single "é" and never match the caret.
    const QString t = QString::fromStdString(typed);
    // Only a caret at the end of the typed text completes; otherwise the selection stays.
    if (caret != t.size() || t.isEmpty()) return;
    int found = -1;
    for (int i = 0; i < cb->count(); ++i)
        if (cb->itemText(i).startsWith(t, Qt::CaseInsensitive)) {
            found = i;
            break;
        }
    // Keeps the text changes below from being announced as further edits by the line edit.
    const QSignalBlocker b(le);
    if (found < 0) {
        le->setText(t);
        le->setCursorPosition(caret);
        return;
    }
    const QString item = cb->itemText(found);
    {
        // The row follows the completion silently; without the blocker, each typed letter could
        // announce a new selection. Moving the row also rewrites the edit's text, so the text and
        // selection are set after this block.
        const QSignalBlocker bc(cb);
        cb->setCurrentIndex(found);
    }
    le->setText(item);
    le->setSelection(static_cast<int>(t.size()), static_cast<int>(item.size() - t.size()));
}

// Works from the outside in: two rings, the strip and button, the arrow, then a third ring. With a
// width of 100 and a thumb of 17 the button covers x 81 to 97, leaving 98 and 99 to the rings, and
// the strip covers 78 to 80.
void CExComboBox::DrawFrame(QPainter& p, QWidget* w) {
    const bool enabled = w->isEnabled();
    const FlatColors& flat = GetFlatColors();
    const Color window = GetSysColor(COLOR_WINDOW);
    const int thumb = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
    const QRect r = w->rect();
    frame(p, r, flat.face);
    frame(p, r.adjusted(1, 1, -1, -1), window);
    // The strip left of the drop button, then the button with its glyph.
    const QRect button(r.right() - 1 - thumb, r.top() + 2, thumb, r.height() - 4);
    p.fillRect(QRect(button.left() - 3, button.top(), 3, button.height()), qc(enabled ? window : GetSysColor(COLOR_BTNFACE)));
    // Pressed wins over hot, and hot over the plain face, since a pressed button is normally hot
    // as well.
    const Color fill = m_bPressed ? flat.pressed : m_bHot ? flat.hover : flat.face;
    p.fillRect(button, qc(fill));
    const Color glyph = !enabled ? GetSysColor(COLOR_BTNSHADOW)
                        : (m_bHot || m_bPressed) ? GetSysColor(COLOR_BTNHIGHLIGHT)
                                                 : GetSysColor(COLOR_BTNTEXT);
    const QPoint c = button.center();
    const QPolygon tri({QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 3, c.y() - 1), QPoint(c.x(), c.y() + 2)});
    p.setPen(qc(glyph));
    p.setBrush(qc(glyph));
    p.drawPolygon(tri);
    // A further frame just inside the client area while hot or pressed.
    p.setBrush(Qt::NoBrush);
    p.setPen(m_bHot || m_bPressed ? QColor(Qt::black) : qc(window));
    // Drawn last because it runs over the outer edge of the button and would otherwise be covered
    // by the fill.
    p.drawRect(r.adjusted(2, 2, -3, -3));
}

// --- check combo box --------------------------------------------------------------------------------------

class CheckComboFilter : public QObject {
public:
    // Handles three sources of events: the closed combo box, the viewport of its list for the
    // mouse, and the list view for the keyboard. Each toggles through CCheckComboBox::Toggle(), so
    // every check change made by the user is reported the same way.
    explicit CheckComboFilter(CCheckComboBox* c) : c_(c) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* cb = qobject_cast<QComboBox*>(c_->face());
        if (!cb) return false;
        QAbstractItemView* view = cb->view();
        if (o == cb) {
            if (e->type() == QEvent::Paint) {
                QPainter p(cb);
                QStyleOptionComboBox opt;
                opt.initFrom(cb);
                opt.editable = false;
                // Draws only the frame and the arrow. The content of the field comes from
                // DrawItem() below, so the closed box looks like a row of the list.
                cb->style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, cb);
                const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
                if (cb->currentIndex() < 0 && cb->count() > 0) {
                    // A list with items always shows one, so the first row is chosen if none is.
                    // Signals are blocked because painting must not look like a choice by the
                    // user.
                    const QSignalBlocker b(cb);
                    cb->setCurrentIndex(0);
                }
                if (cb->currentIndex() >= 0) c_->DrawItem(p, field, cb->currentIndex(), cb->hasFocus(), cb->hasFocus());
                return true;
            }
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
                auto* m = static_cast<QMouseEvent*>(e);
                QStyleOptionComboBox opt;
                opt.initFrom(cb);
                const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
                // A left click on the check mark toggles and is used up, so the list does not
                // open. With the field starting at x = 3 and a check area of 22, that is x 3 to
                // 24; clicks elsewhere go on to Qt.
                if (m->button() == Qt::LeftButton && cb->currentIndex() >= 0 && m->position().x() >= field.left() &&
                    m->position().x() < field.left() + c_->CheckAreaWidth()) {
                    c_->Toggle(cb->currentIndex());
                    return true;
                }
                return false;
            }
            if (e->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(e);
                // Key repeats are left out, as holding the space bar would flip the check back and
                // forth.
                if (k->key() == Qt::Key_Space && !k->isAutoRepeat() && cb->currentIndex() >= 0) {
                    c_->Toggle(cb->currentIndex());
                    return true;
                }
            }
            return false;
        }
        if (view && o == view->viewport() && e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            const QModelIndex ix = view->indexAt(m->position().toPoint());
            if (!ix.isValid()) return false;
            {
                // Qt's signals are held back because the change is reported explicitly just below,
                // which also happens when the clicked row was already the current one.
                const QSignalBlocker b(cb);
                cb->setCurrentIndex(ix.row());
            }
            c_->notifyCommand(CBN_SELCHANGE);
            if (m->position().x() < view->visualRect(ix).left() + c_->CheckAreaWidth()) {
                c_->Toggle(ix.row());
                return true;  // the list stays open
            }
            return false;
        }
        // Space is used up even without a current row, so the view never applies its own meaning
        // to it.
        if (view && o == view && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
            if (view->currentIndex().isValid()) c_->Toggle(view->currentIndex().row());
            return true;
        }
        return false;
    }

private:
    CCheckComboBox* c_;
};

namespace {
// Draws the rows of the open list with the same DrawItem() as the closed field. The size hint is
// widened by the check area, which the base class knows nothing about.
class CheckItemDelegate : public QStyledItemDelegate {
public:
    CheckItemDelegate(CCheckComboBox* c, QObject* parent) : QStyledItemDelegate(parent), c_(c) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& ix) const override {
        c_->DrawItem(*p, o.rect, ix.row(), (o.state & QStyle::State_Selected) != 0, (o.state & QStyle::State_HasFocus) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& ix) const override {
        const QFontMetrics fm(o.font);
        return {QStyledItemDelegate::sizeHint(o, ix).width() + c_->CheckAreaWidth(), fm.height() + fm.leading() + 2};
    }
private:
    CCheckComboBox* c_;
};
}  // namespace

CCheckComboBox::~CCheckComboBox() {
    // The filter sits on three objects, the combo box, its view and the viewport, and is taken off
    // each of them.
    if (auto* cb = qobject_cast<QComboBox*>(face())) {
        cb->removeEventFilter(m_pFilter.get());
        if (cb->view()) {
            cb->view()->removeEventFilter(m_pFilter.get());
            cb->view()->viewport()->removeEventFilter(m_pFilter.get());
        }
    }
}

void CCheckComboBox::created() {
    ComboBox::created();
    auto* cb = qobject_cast<QComboBox*>(face());
    if (!cb) return;
    // m_aChecks holds one flag per row, 0 or 1, at the same index as the item. Rows that exist
    // already start unchecked.
    m_aChecks.assign(static_cast<size_t>(cb->count()), 0);
    // Every way an item comes or goes keeps the flags in step with the items.
    QAbstractItemModel* model = cb->model();
    // Both ends of the range are inclusive: rows 2 to 4 insert 3 zeros before index 2, and the
    // flags behind them move up with their items.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, cb, [this](const QModelIndex&, int first, int last) {
        m_aChecks.insert(m_aChecks.begin() + first, static_cast<size_t>(last - first + 1), 0);
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, cb, [this](const QModelIndex&, int first, int last) {
        // erase() excludes its end, hence last + 1 to include the last removed row.
        m_aChecks.erase(m_aChecks.begin() + first, m_aChecks.begin() + last + 1);
    });
    // A reset does not say which rows survived, so all flags start again at 0.
    QObject::connect(model, &QAbstractItemModel::modelReset, cb, [this, cb] { m_aChecks.assign(static_cast<size_t>(cb->count()), 0); });
    // The combo box is the delegate's parent and deletes it.
    cb->setItemDelegate(new CheckItemDelegate(this, cb));
    m_pFilter = std::make_unique<CheckComboFilter>(this);
    cb->installEventFilter(m_pFilter.get());
    cb->view()->installEventFilter(m_pFilter.get());
    cb->view()->viewport()->installEventFilter(m_pFilter.get());
}

// Returns 0 or 1, or -1 for an index outside the list. Toggle() uses the -1 as its range check.
int CCheckComboBox::GetCheck(int nIndex) const {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_aChecks.size())) return -1;
    return m_aChecks[static_cast<size_t>(nIndex)];
}

// Returns the previous flag, or -1 if the index is out of range and nothing changed. It sends no
// notification, so changes made by code stay silent; Toggle() adds the report for the user's
// clicks and keys. Both the closed field and the open list may show the row, so both are
// repainted.
int CCheckComboBox::SetCheck(int nIndex, bool bFlag) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_aChecks.size())) return -1;
    const int old = m_aChecks[static_cast<size_t>(nIndex)];
    m_aChecks[static_cast<size_t>(nIndex)] = bFlag ? 1 : 0;
    if (auto* cb = qobject_cast<QComboBox*>(face())) {
        cb->update();
        if (cb->view()) cb->view()->viewport()->update();
    }
    return old;
}

// The width follows the font, so painting, hit tests and size hints agree as long as they all ask
// here. A font height of 16 with no leading gives 22.
int CCheckComboBox::CheckAreaWidth() const {
    const QWidget* w = face();
    if (!w) return 0;
    const QFontMetrics fm(w->font());
    return fm.height() + fm.leading() + 6;
}

void CCheckComboBox::Toggle(int nIndex) {
    if (GetCheck(nIndex) < 0) return;
    SetCheck(nIndex, GetCheck(nIndex) == 0);
    notifyCommand(0);
}

// Used for the closed field and the list rows alike. Only the text part takes the selection
// colours; the check area keeps the window colour. Being disabled overrides being selected, and an
// invalid row draws nothing.
void CCheckComboBox::DrawItem(QPainter& p, const QRect& rc, int nIndex, bool bSelected, bool bFocus) {
    auto* cb = qobject_cast<QComboBox*>(face());
    if (!cb || nIndex < 0 || nIndex >= cb->count()) return;
    const bool enabled = cb->isEnabled();
    const int area = CheckAreaWidth();
    const QRect check(rc.left(), rc.top(), area, rc.height());
    p.fillRect(check, qc(GetSysColor(COLOR_WINDOW)));
    QStyleOptionButton box;
    box.state = (GetCheck(nIndex) == 1 ? QStyle::State_On : QStyle::State_Off) | (enabled ? QStyle::State_Enabled : QStyle::State_None);
    // The box is square and limited by the smaller direction. With an area of 22 and a row height
    // of 18 the side is min(18, 16) = 16, placed 3 pixels from the left and 1 from the top.
    const int side = std::min(area - 4, rc.height() - 2);
    box.rect = QRect(check.left() + (area - side) / 2, check.top() + (check.height() - side) / 2, side, side);
    cb->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, cb);
    const QRect textRect(rc.left() + area, rc.top(), rc.width() - area, rc.height());
    Color back = GetSysColor(COLOR_WINDOW), fore = GetSysColor(COLOR_WINDOWTEXT);
    if (!enabled) {
        back = GetSysColor(COLOR_BTNFACE);
        fore = GetSysColor(COLOR_GRAYTEXT);
    } else if (bSelected) {
        back = GetSysColor(COLOR_HIGHLIGHT);
        fore = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    p.fillRect(textRect, qc(back));
    p.setPen(qc(fore));
    const QString text = QStringLiteral(" ") + cb->itemText(nIndex);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    if (bSelected && bFocus && enabled) {
        QStyleOptionFocusRect f;
        f.rect = textRect;
        f.state = QStyle::State_Enabled;
        cb->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &p, cb);
    }
}
