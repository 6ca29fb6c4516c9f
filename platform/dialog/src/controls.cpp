// The basic controls: statics, buttons, edits, combo and list boxes, sliders, spins,
// progress bars, date-time pickers and tabs.
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <unordered_set>
#include <cstring>

#include "internal.h"
#include "plat/base/text.h"
#include "plat/dialog/control.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/dialog/facekeys.h"
#include "plat/ui/keyinput.h"
#include "plat/ui/loop.h"

namespace plat {

using namespace dlg;

namespace dlg {

// A widget may be touched only on the thread that owns its window, so a handle from another thread
// gives nullptr, just as an unknown handle does. Callers must therefore expect null even for a
// live window.
QWidget* widgetOf(WindowHandle h) {
    Window* w = Window::fromHandle(h);
    return w && w->threadId() == currentThreadId() ? w->widget() : nullptr;
}

QWidget* topWidgetOf(WindowHandle h) {
    QWidget* w = widgetOf(h);
    return w ? w->window() : nullptr;
}

// Letter and digit key codes equal their ASCII capitals, so an offset is enough: Qt::Key_C gives
// 'A' + 2, which is 'C'. Function keys are mapped by offset in the same way. The result 0 means
// the key has no mapping here, and ControlFaceFilter then falls back on the text the key produced.
uint32_t vkOfQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint32_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
    }
}

// QApplication::palette() belongs to a widget application, so the cast first checks that the
// running instance is one. With no instance, or a plain core application, a fixed light grey is
// returned.
Color dialogFaceColor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return fromQColor(QApplication::palette().color(QPalette::Window));
    return rgb(240, 240, 240);
}

} // namespace dlg

// --- the control base ----------------------------------------------------------------------------

namespace {
// The set is allocated once and not freed, so a control destroyed during static teardown can still
// remove itself from it.
std::unordered_set<const Control*>& faceKeyControls() {
    static auto* s = new std::unordered_set<const Control*>;
    return *s;
}
}  // namespace

// The switch is kept by the control's address, which is why the destructor turns it off: a later
// control built at the same address would otherwise inherit it.
void setFaceKeysAsMessages(Control& control, bool on) {
    if (on) faceKeyControls().insert(&control);
    else faceKeyControls().erase(&control);
}

bool faceKeysAsMessages(const Control& control) { return faceKeyControls().count(&control) != 0; }

// Keeps the face inside the control's own widget and reports focus and painting.
class ControlFaceFilter : public QObject {
public:
    explicit ControlFaceFilter(Control* c) : QObject(nullptr), c_(c) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!c_->face_) return false;
        if (o == c_->face_) {
            // In this mode the face gets no keys of its own: each press or release is posted to
            // the control's window as a message, and returning true stops Qt from handling the
            // event as well.
            if (faceKeysAsMessages(*c_) && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
                auto* k = static_cast<QKeyEvent*>(e);
                const bool down = e->type() == QEvent::KeyPress;
                uint32_t vk = dlg::vkOfQtKey(k->key());
                const QString text = k->text();
                char32_t ch = 0;
                // The text is read as UCS-4 so that a surrogate pair comes out as one character.
                // On release ch stays 0, so a key-up carries no character.
                if (down && !text.isEmpty()) ch = text.toUcs4().value(0);
                // A key with neither a code nor text, such as Shift on its own, is swallowed and
                // posts nothing.
                if (vk == 0 && ch == 0) return true;
                // A key that yields text but has no mapped code, such as ';', is posted straight
                // as WM_CHAR. Characters from 0x10000 up are replaced by '?' there.
                if (vk == 0) {
                    if (down) postMessage(c_->handle(), WM_CHAR, ch < 0x10000 ? ch : '?', 1);
                    return true;
                }
                // The low word is a repeat count of 1. A key-up also sets bit 30 (the key was down
                // before) and bit 31 (the key is being released), as WM_KEYUP defines them.
                const LParam l = down ? 1 : (1 | (1LL << 30) | (1LL << 31));
                postKeyMessage(c_->handle(), down ? WM_KEYDOWN : WM_KEYUP, vk, l, ch);
                return true;
            }
            // When Qt gives the face the focus, for example on a click, the window focus is
            // brought into line. The comparison stops the two from calling each other in circles
            // once they agree.
            if (e->type() == QEvent::FocusIn) {
                if (getFocus() != c_->handle()) c_->setFocus();
            } else if (e->type() == QEvent::Paint || e->type() == QEvent::Show) {
                // Colours are asked for just before the face is drawn, so a parent that changes
                // its answer is picked up at the next paint. The event itself still goes on to the
                // face.
                c_->askColors();
            }
        } else if (e->type() == QEvent::Resize) {
            // The face fills its host, so each resize of the host is copied to it. The face's own
            // resize events do not come here, because they are taken by the branch above.
            auto* w = static_cast<QWidget*>(o);
            c_->face_->setGeometry(0, 0, w->width(), w->height());
        }
        return false;
    }
private:
    Control* c_;
};

namespace {
// This map owns the filters, one for each control that has been created. Like the key set, it is
// not freed, so controls that die late can still erase their entry.
std::unordered_map<const Control*, std::unique_ptr<ControlFaceFilter>>& filters() {
    static auto* m = new std::unordered_map<const Control*, std::unique_ptr<ControlFaceFilter>>;
    return *m;
}

// Sets a control's quiet flag for the length of a scope, so that changes made by the program are
// not reported to the parent as if the user had made them. The old value is put back, not false,
// so scopes nest: create() is quiet around setText(), ComboBox::setText() opens a second scope,
// and when that one ends the flag is still true.
struct Quiet {
    explicit Quiet(bool& f) : f_(f), old_(f) { f_ = true; }
    ~Quiet() { f_ = old_; }
    bool& f_;
    bool old_;
};

// Goes the other way from controlKindFromClass(), but loses detail: Picture shares a name with
// Static, and GroupBox with Button. Only the style bits tell those pairs apart on the way back.
const char* classNameOf(ControlKind k) {
    switch (k) {
    case ControlKind::Static:
    case ControlKind::Picture: return "Static";
    case ControlKind::GroupBox:
    case ControlKind::Button: return "Button";
    case ControlKind::Edit: return "Edit";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::ListView: return "SysListView32";
    case ControlKind::TreeView: return "SysTreeView32";
    case ControlKind::Slider: return "msctls_trackbar32";
    case ControlKind::Spin: return "msctls_updown32";
    case ControlKind::Progress: return "msctls_progress32";
    case ControlKind::DateTime: return "SysDateTimePick32";
    case ControlKind::Tab: return "SysTabControl32";
    }
    return "Static";
}
} // namespace

// Names are compared without regard to case. For Button and Static the type bits in the style
// choose between two kinds. An unknown class yields Static with *known set to false, so a caller
// that must tell the difference has to pass known.
ControlKind controlKindFromClass(std::string_view cls, uint32_t style, bool* known) {
    if (known) *known = true;
    if (iequals(cls, "Button"))
        return (style & BS_TYPEMASK) == BS_GROUPBOX ? ControlKind::GroupBox : ControlKind::Button;
    if (iequals(cls, "Static")) {
        const uint32_t t = style & SS_TYPEMASK;
        return t == SS_BITMAP || t == SS_ICON ? ControlKind::Picture : ControlKind::Static;
    }
    if (iequals(cls, "Edit")) return ControlKind::Edit;
    if (iequals(cls, "ComboBox")) return ControlKind::ComboBox;
    if (iequals(cls, "ListBox")) return ControlKind::ListBox;
    if (iequals(cls, "SysListView32")) return ControlKind::ListView;
    if (iequals(cls, "SysTreeView32")) return ControlKind::TreeView;
    if (iequals(cls, "msctls_trackbar32")) return ControlKind::Slider;
    if (iequals(cls, "msctls_updown32")) return ControlKind::Spin;
    if (iequals(cls, "msctls_progress32")) return ControlKind::Progress;
    if (iequals(cls, "SysDateTimePick32")) return ControlKind::DateTime;
    if (iequals(cls, "SysTabControl32")) return ControlKind::Tab;
    if (known) *known = false;
    return ControlKind::Static;
}

Control::~Control() {
    // The face goes with this object; the window must not hand it to a widget afterwards,
    // and nothing it does while going is news to the parent.
    quiet_ = true;
    // The address must leave the set before the memory can be reused for another control.
    setFaceKeysAsMessages(*this, false);
    clearMessageMap();
    destroy();
    // The filter goes before the face. While the face is being deleted face_ is still set, so a
    // filter left in place would react to the events of a widget that is half gone.
    filters().erase(this);
    delete face_;
    face_ = nullptr;
}

// Builds the window first, then the face, then the text, and shows the result last. It returns
// false if this control already has a window, if the parent has none, or if the window cannot be
// made. The face comes second because the makeFace() methods read style(), which is set by the
// window's creation.
bool Control::create(Window& parent, int id, std::string_view text, const Rect& r, uint32_t style, uint32_t exStyle) {
    if (exists() || !parent.exists()) return false;
    CreateParams p;
    p.className = classNameOf(kind());
    // Visibility is held back, since there is no face to show yet. The caller's WS_VISIBLE is
    // honoured at the end through show().
    p.style = (style | WS_CHILD) & ~WS_VISIBLE;
    p.exStyle = exStyle;
    p.rect = r;
    p.parent = parent.handle();
    p.controlId = id;
    if (!Window::create(p)) return false;
    face_ = makeFace();
    auto& f = filters()[this];
    // The filter is stored before it is installed, so the map owns it from the start and
    // widgetChanged() can find it when a host widget arrives.
    f = std::make_unique<ControlFaceFilter>(this);
    face_->installEventFilter(f.get());
    face_->setAutoFillBackground(true);
    face_->hide();
    {
        // Putting the first text into an edit or combo would raise its change signals, and the
        // parent should not get notifications for a control that is still being built.
        Quiet q(quiet_);
        setText(text);
    }
    // The hook runs once the window, face and text are all in place. Spin uses it to look for its
    // buddy among the parent's children.
    created();
    if (style & WS_DISABLED) face_->setEnabled(false);
    // SW_SHOWNA shows the control without activating it, so building a dialog does not move the
    // activation from one child to the next.
    if (style & WS_VISIBLE) show(SW_SHOWNA);
    return true;
}

// Moves the face between host widgets. The face belongs to the control, not to the host, and can
// outlive several hosts. A call that comes before create() has made the face does nothing.
void Control::widgetChanged(QWidget* w) {
    if (!face_) return;
    auto it = filters().find(this);
    if (!w) {
        // A Qt parent deletes its children, so the face has to be detached before the host goes.
        // It is hidden first because a widget without a parent would be a top-level window.
        face_->hide();
        face_->setParent(nullptr);
        return;
    }
    face_->setParent(w);
    face_->setGeometry(0, 0, w->width(), w->height());
    // A new host knows nothing of earlier state, so size, enabled state and visibility are applied
    // again here.
    face_->setEnabled(isEnabled());
    face_->show();
    // Focus given to the host is passed on to the face, which is the widget that takes keys.
    w->setFocusProxy(face_);
    // The host needs the filter too, because its resizes are what keep the face at full size.
    if (it != filters().end()) w->installEventFilter(it->second.get());
}

std::string Control::text() const { return title(); }

void Control::setText(std::string_view text) { setTitle(text); }

void Control::setToolTip(std::string_view tip) {
    if (face_) face_->setToolTip(qs(tip));
}

// Converts points, 72 to the inch, into pixels at 96 to the inch and passes them as a negative
// height. For 9 points: (9 * 96 + 36) / 72 = 12, so the height is -12.
void Control::setControlFont(const std::string& faceName, int pointSize) {
    if (!face_) return;
    FontSpec spec;
    spec.face = faceName;
    spec.height = -muldivRound(pointSize, 96, 72);
    face_->setFont(toQFont(Font(spec)));
}

void Control::setControlFont(const Font& font) {
    if (face_) face_->setFont(toQFont(font));
}

// Computes a * b / c rounded to the nearest whole number, with halves going away from zero for a
// positive c. The product is formed in 64 bits so it cannot overflow. A zero divisor gives -1.
// Example: 10 * 96 / 72 is 13.33, and (960 + 36) / 72 gives 13.
int Control::muldivRound(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// Answers the text messages from the control's own text and setText, so callers that use messages
// and callers that use methods see the same contents. WM_ENABLE updates the face and then still
// goes on to the base class.
LResult Control::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
    case WM_SETTEXT:
        setText(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return 1;
    case WM_GETTEXT: {
        // wParam is the buffer size including the closing zero. A size of 0 must be turned away
        // here, because subtracting 1 from it below would wrap to a huge count.
        if (!lParam || !wParam) return 0;
        const std::string t = text();
        size_t n = std::min(t.size(), static_cast<size_t>(wParam) - 1);
        // Never end inside a character.
        while (n > 0 && n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
        // Text is UTF-8 and may have been cut short. With the three bytes of "aé" and a buffer of
        // 3, n starts at 2, the byte at 2 is a continuation byte, so n drops to 1 and just "a" is
        // copied. The returned count leaves out the closing zero.
        std::memcpy(reinterpret_cast<char*>(lParam), t.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LResult>(n);
    }
    case WM_ENABLE:
        if (face_) face_->setEnabled(wParam != 0);
        break;
    default:
        break;
    }
    return Window::windowProc(msg, wParam, lParam);
}

// Sends WM_COMMAND and waits for the parent to handle it. Nothing is sent in a quiet scope or
// without a window, so the faces can connect their signals here without checks of their own.
void Control::notifyCommand(int code) {
    if (quiet_ || !exists()) return;
    sendMessage(parent(), WM_COMMAND, makeWParam(controlId(), code), static_cast<LParam>(handle()));
}

// Callers fill in the code and any fields after the header; the sender's handle and id are set
// here. The control's own OnChildNotify() is asked first, and if it handles the notification the
// parent does not see it. The result matters to callers: Spin::step() and TabFace take a nonzero
// value as a refusal.
LResult Control::notify(NMHDR& hdr) {
    if (quiet_ || !exists()) return 0;
    hdr.hwndFrom = handle();
    hdr.idFrom = static_cast<uintptr_t>(controlId());
    if (LResult r = 0; OnChildNotify(hdr, &r)) return r;
    return sendMessage(parent(), WM_NOTIFY, static_cast<WParam>(controlId()), reinterpret_cast<LParam>(&hdr));
}

// Renders the face into an image, which also works for a face that is not on screen. Without a
// face, or when the image cannot be made, the result is a null image.
Image Control::snapshot() const {
    if (!face_) return {};
    const QImage drawn = face_->grab().toImage();
    Image img(drawn.width(), drawn.height());
    if (img.isNull()) return img;
    QPainter p(&toQImage(img));
    p.drawImage(0, 0, drawn);
    return img;
}

// Asks the parent for this control's colours and applies them to the face. The parent writes into
// the CtlColor passed by pointer, and a colour counts only if the reply is nonzero and its set
// flag is on; otherwise it is CLR_DEFAULT.
void Control::askColors() {
    if (asking_ || quiet_ || !face_ || !exists() || !parent()) return;
    // The question can cause painting or a change of text, which would lead back here through the
    // event filter. The flag breaks that circle.
    asking_ = true;
    CtlColor c;
    const LResult r = sendMessage(parent(), colorMessage(), reinterpret_cast<WParam>(&c), static_cast<LParam>(handle()));
    const Color text = r && c.setText ? c.text : CLR_DEFAULT;
    const Color back = r && c.setBack ? c.back : CLR_DEFAULT;
    // The palette is set only when an answer differs from the last one. Setting it schedules a
    // repaint, and since a paint is what calls this method, doing so each time would repaint
    // without end.
    if (text != lastText_ || back != lastBack_) {
        // Starts from the host's palette rather than the face's present one, so a colour that has
        // gone back to CLR_DEFAULT loses its earlier override.
        QPalette pal = face_->parentWidget() ? face_->parentWidget()->palette() : QApplication::palette();
        if (text != CLR_DEFAULT)
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, qcolor(text));
        if (back != CLR_DEFAULT)
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, qcolor(back));
        lastText_ = text;
        lastBack_ = back;
        face_->setPalette(pal);
    }
    asking_ = false;
}

// --- statics ------------------------------------------------------------------------------------------

QWidget* StaticText::makeFace() {
    auto* l = new QLabel;
    const uint32_t t = style() & SS_TYPEMASK;
    l->setAlignment(t == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop
                    : t == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                    : Qt::AlignLeft | Qt::AlignTop);
    if (t == SS_LEFT || t == SS_CENTER || t == SS_RIGHT) l->setWordWrap(true);
    if (style() & SS_SUNKEN) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

// The window keeps the text as given, with its '&' marks, while the label shows it without them.
// "Save && &Exit" is shown as "Save & Exit": the doubled mark yields one '&' and the index skips
// its partner, and the single mark is dropped.
void StaticText::setText(std::string_view text) {
    Control::setText(text);
    if (auto* l = static_cast<QLabel*>(face())) {
        // '&' marks a mnemonic in templates; "&&" is a literal ampersand.
        if ((style() & SS_TYPEMASK) <= SS_RIGHT) {
            // Plain text is forced because a label would otherwise guess the format and might read
            // a caption containing tags as rich text.
            l->setTextFormat(Qt::PlainText);
            std::string shown;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '&') {
                    if (i + 1 < text.size() && text[i + 1] == '&') shown += '&', ++i;
                    continue;
                }
                shown += text[i];
            }
            l->setText(qs(shown));
        }
    }
}

std::string StaticText::text() const { return Control::text(); }

// A label shows either text or a pixmap, so the image replaces what was there. For the bitmap and
// icon types setText() leaves the label alone, so a later change of text does not wipe the image.
void StaticText::setImage(const Image& image) {
    if (auto* l = static_cast<QLabel*>(face())) l->setPixmap(QPixmap::fromImage(toQImage(image)));
}

namespace {
// A frame with a caption and nothing inside, as the system's group box is: the controls
// in it sit on the dialog's own background.
class GroupFace : public QWidget {
public:
    QString title;
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics m(font());
        // The top line runs through the middle of the caption: with a font 16 pixels high the
        // frame starts at y = 8.
        const int top = m.height() / 2;
        p.setPen(palette().color(QPalette::Mid));
        // drawRect() draws its right and bottom edges one pixel beyond the given size, hence the 1
        // taken from width and height to keep them inside the widget.
        p.drawRect(QRect(0, top, width() - 1, height() - top - 1));
        if (title.isEmpty()) return;
        QString shown = title;
        // Removes each '&' that is not followed by another one. "&Name" becomes "Name"; in "A &&
        // B" the first mark stays and the second goes, leaving "A & B".
        shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        const QRect tr(8, 0, m.horizontalAdvance(shown) + 4, m.height());
        // The frame is already drawn, so the strip behind the caption is filled with the window
        // colour to break the line before the text goes on top.
        p.fillRect(tr, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(tr, Qt::AlignCenter, shown);
    }
};
} // namespace

QWidget* GroupBox::makeFace() { return new GroupFace; }
// GroupFace paints its own caption, so the new title has to be followed by update() to appear.
void GroupBox::setText(std::string_view text) {
    Control::setText(text);
    if (auto* g = static_cast<GroupFace*>(face())) {
        g->title = qs(text);
        g->update();
    }
}
std::string GroupBox::text() const { return Control::text(); }

// --- buttons -------------------------------------------------------------------------------------------

namespace {
// Check and radio buttons whose state only the program changes (non-auto kinds).
class ManualCheck : public QCheckBox {
public:
    bool manual = false;
protected:
    // Qt calls this on a click to pick the next state. For a manual box it does nothing, so the
    // click is still reported while the mark waits for the program to call setCheck().
    void nextCheckState() override {
        if (manual) return;
        if (isTristate()) {
            // The system cycles unchecked -> checked -> indeterminate.
            setCheckState(checkState() == Qt::Unchecked ? Qt::Checked
                          : checkState() == Qt::Checked ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
        } else {
            QCheckBox::nextCheckState();
        }
    }
};
class ManualRadio : public QRadioButton {
public:
    bool manual = false;
protected:
    // A click can switch a radio button on but not off. Clearing the others in the group is left
    // to Button::clicked().
    void nextCheckState() override {
        if (!manual) setChecked(true);
    }
};
} // namespace

// Lets the program paint the button while QPushButton keeps handling mouse, keys and clicks. Until
// a paint function is set it looks like a normal push button.
class OwnerDrawFace : public QPushButton {
public:
    explicit OwnerDrawFace(Button* b) : b_(b) {}
protected:
    void paintEvent(QPaintEvent* e) override {
        if (!b_->ownerDraw_) {
            QPushButton::paintEvent(e);
            return;
        }
        Image img(width(), height());
        {
            // The callback draws into an off-screen image through a Canvas. The inner scope ends
            // the canvas before the image is copied to the widget, so its drawing is finished by
            // then. The last argument tells the callback whether the button is held down.
            Canvas c(img);
            b_->ownerDraw_(c, Rect{0, 0, width(), height()}, isDown());
        }
        QPainter p(this);
        p.drawImage(0, 0, toQImage(img));
    }
private:
    Button* b_;
};

// Chooses the widget by button type and routes its clicked signal to clicked(). The manual types
// use the same widgets as the automatic ones with the manual flag set.
QWidget* Button::makeFace() {
    QAbstractButton* b = nullptr;
    switch (buttonType()) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
        auto* c = new ManualCheck;
        c->manual = buttonType() == BS_CHECKBOX || buttonType() == BS_3STATE;
        c->setTristate(buttonType() == BS_3STATE || buttonType() == BS_AUTO3STATE);
        b = c;
        break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        auto* r = new ManualRadio;
        r->manual = buttonType() == BS_RADIOBUTTON;
        // Qt groups radio buttons by their common parent widget, but each face here sits alone in
        // its own host, so Qt's grouping could not work. Button::clicked() does it from the window
        // styles.
        r->setAutoExclusive(false);
        b = r;
        break;
    }
    case BS_OWNERDRAW: b = new OwnerDrawFace(this); break;
    default: {
        auto* p = new QPushButton;
        // Default handling is turned over to the button's style, so Qt must not make a button the
        // default merely because it has the focus.
        p->setAutoDefault(false);
        p->setDefault(isDefault());
        b = p;
        break;
    }
    }
    QObject::connect(b, &QAbstractButton::clicked, b, [this] { clicked(); });
    return b;
}

// Runs after Qt has updated the button's state, so getCheck() already gives the new value. The
// group is cleared before BN_CLICKED goes out, so the parent sees exactly the new choice when it
// handles the message.
void Button::clicked() {
    if (buttonType() == BS_AUTORADIOBUTTON && getCheck() == BST_CHECKED) {
        // Clear the other automatic radio buttons of the group (WS_GROUP starts a group).
        Window* p = Window::fromHandle(parent());
        if (p) {
            std::vector<WindowHandle> sib = p->children();
            auto me = std::find(sib.begin(), sib.end(), handle());
            if (me != sib.end()) {
                // Walks back from this button to the nearest sibling with WS_GROUP, or to the
                // first child if there is none. The walk starts at the button itself, which may be
                // the one that opens the group.
                auto first = me;
                while (first != sib.begin()) {
                    Window* w = Window::fromHandle(*first);
                    if (w && (w->style() & WS_GROUP)) break;
                    --first;
                }
                // Goes forward until the next WS_GROUP. The first entry is exempt from that test,
                // since it opens this group. Example: with A (group), B, C, D (group) and a click
                // on C, the walk covers A, B and C, unchecks A and B, and stops at D.
                for (auto it = first; it != sib.end(); ++it) {
                    Window* w = Window::fromHandle(*it);
                    if (it != first && w && (w->style() & WS_GROUP)) break;
                    auto* b = dynamic_cast<Button*>(w);
                    // setCheck() does not raise Qt's clicked signal, so clearing a sibling does
                    // not bring the call back here. Manual radio buttons in the group are left as
                    // they are.
                    if (b && b != this && b->buttonType() == BS_AUTORADIOBUTTON) b->setCheck(BST_UNCHECKED);
                }
            }
        }
    }
    notifyCommand(BN_CLICKED);
}

void Button::setText(std::string_view text) {
    Control::setText(text);
    if (auto* b = static_cast<QAbstractButton*>(face())) b->setText(qs(text));
}

std::string Button::text() const { return Control::text(); }

// The casts cover a missing face and the push buttons too; both report BST_UNCHECKED.
int Button::getCheck() const {
    if (auto* c = dynamic_cast<QCheckBox*>(face()))
        return c->checkState() == Qt::Checked ? BST_CHECKED : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
    if (auto* r = dynamic_cast<QRadioButton*>(face())) return r->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

// Changes the mark without telling the parent. BST_INDETERMINATE counts only for a box with three
// states; on a two-state box it clears the mark.
void Button::setCheck(int state) {
    Quiet q(quiet_);
    if (auto* c = dynamic_cast<QCheckBox*>(face()))
        c->setCheckState(state == BST_CHECKED ? Qt::Checked
                         : state == BST_INDETERMINATE && c->isTristate() ? Qt::PartiallyChecked
                                                                         : Qt::Unchecked);
    else if (auto* r = dynamic_cast<QRadioButton*>(face()))
        r->setChecked(state == BST_CHECKED);
}

// Takes the same path as a user's click, so the state moves on and BN_CLICKED is sent. A disabled
// button ignores it.
void Button::click() {
    if (!isEnabled()) return;
    if (auto* b = static_cast<QAbstractButton*>(face())) b->click();
}

// Only the two push button types can be the default. The type bits are replaced as a whole, so the
// style and the face agree and buttonType() reports the new type.
void Button::setDefault(bool on) {
    const uint32_t t = buttonType();
    if (t != BS_PUSHBUTTON && t != BS_DEFPUSHBUTTON) return;
    setStyle((style() & ~BS_TYPEMASK) | (on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
    if (auto* p = dynamic_cast<QPushButton*>(face())) p->setDefault(on);
}

// The function is used by OwnerDrawFace, which makeFace() builds for BS_OWNERDRAW; a button of
// another type stores it without drawing through it. Passing an empty function brings back the
// normal look.
void Button::setOwnerDraw(std::function<void(Canvas&, const Rect&, bool)> paint) {
    ownerDraw_ = std::move(paint);
    if (face()) face()->update();
}

// --- edits ---------------------------------------------------------------------------------------------

QWidget* Edit::makeFace() {
    if (style() & ES_MULTILINE) {
        auto* e = new QPlainTextEdit;
        e->setReadOnly(style() & ES_READONLY);
        // Tab moves to the next control, as in a dialog, instead of being typed into the text.
        e->setTabChangesFocus(true);
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] { notifyCommand(EN_CHANGE); });
        return e;
    }
    auto* e = new QLineEdit;
    e->setReadOnly(style() & ES_READONLY);
    if (style() & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    // The validator turns away typed characters other than digits. The text may be empty, since
    // the pattern accepts zero digits.
    if (style() & ES_NUMBER)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    e->setAlignment((style() & ES_CENTER) ? Qt::AlignHCenter : (style() & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
    QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString& t) {
        // The window text mirrors the contents, except for passwords, which only the edit keeps.
        if (!isPassword()) Control::setText(us(t));
        notifyCommand(EN_CHANGE);
    });
    return e;
}

// Reads the widget rather than the stored window text, so it is right for passwords as well, which
// are not stored there.
std::string Edit::text() const {
    if (auto* e = dynamic_cast<QLineEdit*>(face())) return us(e->text());
    if (auto* e = dynamic_cast<QPlainTextEdit*>(face())) {
        // Multi-line edits hold "\r\n" line ends.
        QString t = e->toPlainText();
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return us(t);
    }
    return {};
}

// A password is put in the widget but kept out of the window text. Line ends go the opposite way
// from text(): "\r\n" becomes "\n", the form the widget holds.
void Edit::setText(std::string_view text) {
    if (!isPassword()) Control::setText(text);
    if (auto* e = dynamic_cast<QLineEdit*>(face())) {
        // Setting equal text again would move the caret to the end, so it is skipped.
        if (e->text() == qs(text)) return;
        e->setText(qs(text));
    } else if (auto* e = dynamic_cast<QPlainTextEdit*>(face())) {
        QString t = qs(text);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        e->setPlainText(t);
    }
}

// Zero or a negative limit brings back 32767, the default maximum of a QLineEdit. Multi-line edits
// are not limited.
void Edit::setLimitText(int maxChars) {
    if (auto* e = dynamic_cast<QLineEdit*>(face())) e->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

// A negative end means the end of the text, so (0, -1) selects everything. In a single-line edit a
// negative start removes the selection. Example: with "hello", (2, 99) cuts the end to 5 and
// selects "llo".
void Edit::setSel(int start, int end) {
    if (auto* e = dynamic_cast<QLineEdit*>(face())) {
        const int len = static_cast<int>(e->text().size());
        if (start < 0) {
            e->deselect();
            return;
        }
        if (end < 0 || end > len) end = len;
        start = std::min(start, len);
        e->setSelection(start, end - start);
    } else if (auto* e = dynamic_cast<QPlainTextEdit*>(face())) {
        QTextCursor c = e->textCursor();
        const int len = static_cast<int>(e->toPlainText().size());
        if (end < 0 || end > len) end = len;
        // The first call places the anchor, and the second moves the caret while keeping that
        // anchor, which forms the selection. Only setTextCursor() applies it, because textCursor()
        // returns a copy.
        c.setPosition(std::clamp(start, 0, len));
        c.setPosition(end, QTextCursor::KeepAnchor);
        e->setTextCursor(c);
    }
}

// Returns start and end, with the two equal to the caret position when nothing is selected.
// QLineEdit gives -1 as the selection start in that case, hence the separate branch.
std::pair<int, int> Edit::getSel() const {
    if (auto* e = dynamic_cast<QLineEdit*>(face())) {
        if (!e->hasSelectedText()) return {e->cursorPosition(), e->cursorPosition()};
        return {e->selectionStart(), e->selectionEnd()};
    }
    if (auto* e = dynamic_cast<QPlainTextEdit*>(face())) {
        QTextCursor c = e->textCursor();
        return {c.selectionStart(), c.selectionEnd()};
    }
    return {0, 0};
}

// Both calls replace the selected text, or insert at the caret if there is none. This is not a
// quiet change, so EN_CHANGE follows.
void Edit::replaceSel(std::string_view text) {
    if (auto* e = dynamic_cast<QLineEdit*>(face())) e->insert(qs(text));
    else if (auto* e = dynamic_cast<QPlainTextEdit*>(face())) e->insertPlainText(qs(text));
}

void Edit::setReadOnly(bool on) {
    setStyle(on ? style() | ES_READONLY : style() & ~ES_READONLY);
    if (auto* e = dynamic_cast<QLineEdit*>(face())) e->setReadOnly(on);
    else if (auto* e = dynamic_cast<QPlainTextEdit*>(face())) e->setReadOnly(on);
}

// --- combo boxes ---------------------------------------------------------------------------------------

class ComboFace : public QComboBox {
public:
    explicit ComboFace(ComboBox* c) : c_(c) {}
    void showPopup() override {
        c_->notifyCommand(CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        c_->notifyCommand(CBN_CLOSEUP);
    }
private:
    ComboBox* c_;
};

namespace {
QComboBox* combo(const Control* c) { return static_cast<QComboBox*>(c->face()); }
}

QWidget* ComboBox::makeFace() {
    auto* c = new ComboFace(this);
    // The low two bits of the style hold the combo type as a value. All types except the drop-down
    // list get a text field.
    c->setEditable((style() & 0x3) != CBS_DROPDOWNLIST);
    // Without this Qt would add typed text to the list when Enter is pressed.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMaxVisibleItems(30);
    // currentIndexChanged also fires when the program changes the index, so the methods below use
    // Quiet to keep CBN_SELCHANGE for the user's choices.
    QObject::connect(c, &QComboBox::currentIndexChanged, c, [this](int) { notifyCommand(CBN_SELCHANGE); });
    // A drop-down list has no line edit, so there is nothing to connect. textEdited fires for
    // typing but not for text set by the program.
    if (c->lineEdit())
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [this](const QString&) { notifyCommand(CBN_EDITCHANGE); });
    return c;
}

std::string ComboBox::text() const { return us(combo(this)->currentText()); }

// A drop-down list shows its selected item, so there just the window text changes and the
// selection stays.
void ComboBox::setText(std::string_view text) {
    Control::setText(text);
    if (QComboBox* c = combo(this); c && c->isEditable()) {
        Quiet q(quiet_);
        c->setEditText(qs(text));
    }
}

int ComboBox::addString(std::string_view s) {
    QComboBox* c = combo(this);
    int at = c->count();
    // A sorted combo puts the string after all entries that compare less or equal, so equal ones
    // keep their order of arrival. With "Apple" and "Pear" present, "banana" passes "Apple", stops
    // at "Pear" and goes in at 1. This relies on the list being sorted already.
    if (style() & CBS_SORT) {
        at = 0;
        while (at < c->count() && QString::compare(c->itemText(at), qs(s), Qt::CaseInsensitive) <= 0) ++at;
    }
    return insertString(at, s);
}

// An index outside the list appends, so -1 means the end. Returns the place actually used.
int ComboBox::insertString(int index, std::string_view s) {
    QComboBox* c = combo(this);
    if (index < 0 || index > c->count()) index = c->count();
    Quiet q(quiet_);
    // The first item put into an empty QComboBox gets selected and can change the text field. The
    // index and the text are saved beforehand to undo that.
    const int cur = c->currentIndex();
    const QString edit = c->isEditable() ? c->currentText() : QString();
    // The item data starts as 0, so getItemData() is defined for an item that was not given any.
    c->insertItem(index, qs(s), QVariant::fromValue<qlonglong>(0));
    // Adding never selects: the system's combo keeps "no selection".
    if (cur < 0) c->setCurrentIndex(-1);
    if (c->isEditable()) c->setEditText(edit);
    return index;
}

int ComboBox::deleteString(int index) {
    QComboBox* c = combo(this);
    if (index < 0 || index >= c->count()) return CB_ERR;
    Quiet q(quiet_);
    c->removeItem(index);
    return c->count();
}

void ComboBox::resetContent() {
    Quiet q(quiet_);
    combo(this)->clear();
}

int ComboBox::getCount() const { return combo(this)->count(); }

int ComboBox::getCurSel() const {
    QComboBox* c = combo(this);
    // An edited drop-down whose text matches no item has no selection.
    if (c->isEditable() && c->currentIndex() >= 0 && c->itemText(c->currentIndex()) != c->currentText()) return CB_ERR;
    return c->currentIndex();
}

// An invalid index, -1 included, clears both selection and text field and returns CB_ERR. The
// change is quiet, so a program that needs CBN_SELCHANGE handling must run it itself.
int ComboBox::setCurSel(int index) {
    QComboBox* c = combo(this);
    Quiet q(quiet_);
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(QString());
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

std::string ComboBox::getLBText(int index) const {
    QComboBox* c = combo(this);
    if (index < 0 || index >= c->count()) return {};
    return us(c->itemText(index));
}

// Compares whole strings without regard to case, starting after start and wrapping round. With
// three items and start 1 the order is 2, 0, 1, so the start item comes last. A negative start
// begins at 0. In an empty list the loop does not run, so the remainder is not taken by zero.
int ComboBox::findStringExact(int start, std::string_view s) const {
    QComboBox* c = combo(this);
    const int n = c->count();
    for (int k = 0; k < n; ++k) {
        const int idx = start < 0 ? k : (start + 1 + k) % n;
        if (QString::compare(c->itemText(idx), qs(s), Qt::CaseInsensitive) == 0) return idx;
    }
    return CB_ERR;
}

// Searches in the same order as findStringExact(), but a matching beginning is enough. The first
// hit is selected quietly; without a hit the selection stays as it was.
int ComboBox::selectString(int start, std::string_view prefix) {
    QComboBox* c = combo(this);
    const int n = c->count();
    for (int k = 0; k < n; ++k) {
        const int idx = start < 0 ? k : (start + 1 + k) % n;
        if (c->itemText(idx).startsWith(qs(prefix), Qt::CaseInsensitive)) return setCurSel(idx);
    }
    return CB_ERR;
}

// CB_ERR is also a value that stored data could have, so check the index first if that matters.
int64_t ComboBox::getItemData(int index) const {
    QComboBox* c = combo(this);
    if (index < 0 || index >= c->count()) return CB_ERR;
    return c->itemData(index).toLongLong();
}

int ComboBox::setItemData(int index, int64_t data) {
    QComboBox* c = combo(this);
    if (index < 0 || index >= c->count()) return CB_ERR;
    c->setItemData(index, QVariant::fromValue<qlonglong>(data));
    return 0;
}

// Dialog templates give a combo the height of its opened list. This cuts the window down to the
// closed height and keeps the top left corner; a combo that is already low enough is left alone.
void ComboBox::fitHeight() {
    const Rect r = rectInParent();
    const int h = combo(this)->sizeHint().height();
    if (h > 0 && r.height() > h) move({r.left, r.top, r.right, r.top + h});
}

void ComboBox::showDropDown(bool show) {
    if (show)
        combo(this)->showPopup();
    else
        combo(this)->hidePopup();
}

// --- list boxes ----------------------------------------------------------------------------------------

namespace {
QListWidget* listw(const Control* c) { return static_cast<QListWidget*>(c->face()); }
}

QWidget* ListBox::makeFace() {
    auto* l = new QListWidget;
    // Extended selection is tested first, so it wins if both multiple-selection styles are set.
    l->setSelectionMode((style() & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                        : (style() & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                      : QAbstractItemView::SingleSelection);
    l->setUniformItemSizes(true);
    // The signal also fires for selections made by the program; the Quiet scopes in the methods
    // below hold that back.
    QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this] { notifyCommand(LBN_SELCHANGE); });
    QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this](QListWidgetItem*) { notifyCommand(LBN_DBLCLK); });
    return l;
}

// Works like ComboBox::addString(): with LBS_SORT the string goes after entries that compare less
// or equal, ignoring case, and otherwise at the end.
int ListBox::addString(std::string_view s) {
    QListWidget* l = listw(this);
    int at = l->count();
    if (style() & LBS_SORT) {
        at = 0;
        while (at < l->count() && QString::compare(l->item(at)->text(), qs(s), Qt::CaseInsensitive) <= 0) ++at;
    }
    return insertString(at, s);
}

int ListBox::insertString(int index, std::string_view s) {
    QListWidget* l = listw(this);
    if (index < 0 || index > l->count()) index = l->count();
    Quiet q(quiet_);
    auto* it = new QListWidgetItem(qs(s));
    it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(0));
    // The list takes ownership of the item here.
    l->insertItem(index, it);
    return index;
}

int ListBox::deleteString(int index) {
    QListWidget* l = listw(this);
    if (index < 0 || index >= l->count()) return LB_ERR;
    Quiet q(quiet_);
    // takeItem() hands ownership back to the caller, so the item must be deleted here. The return
    // value is the number of items left.
    delete l->takeItem(index);
    return l->count();
}

void ListBox::resetContent() {
    Quiet q(quiet_);
    listw(this)->clear();
}

int ListBox::getCount() const { return listw(this)->count(); }

int ListBox::getCurSel() const {
    QListWidget* l = listw(this);
    if (l->selectionMode() == QAbstractItemView::SingleSelection) {
        // The selection is read rather than the current row, because the two can differ:
        // setCurSel(-1) clears the selection but leaves the current row where it was.
        auto sel = l->selectedItems();
        return sel.isEmpty() ? LB_ERR : l->row(sel.first());
    }
    return l->currentRow();  // the caret in multiple-selection lists
}

// An invalid index clears the selection and returns LB_ERR. A valid one replaces the selection,
// moves the current row and scrolls the item into view, all without LBN_SELCHANGE.
int ListBox::setCurSel(int index) {
    QListWidget* l = listw(this);
    Quiet q(quiet_);
    if (index < 0 || index >= l->count()) {
        l->clearSelection();
        return LB_ERR;
    }
    l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    l->scrollToItem(l->item(index));
    return index;
}

int ListBox::getSel(int index) const {
    QListWidget* l = listw(this);
    if (index < 0 || index >= l->count()) return LB_ERR;
    return l->item(index)->isSelected() ? 1 : 0;
}

int ListBox::setSel(int index, bool select) {
    QListWidget* l = listw(this);
    Quiet q(quiet_);
    // Index -1 stands for all items here, unlike in the other methods, so it is handled before the
    // range check.
    if (index == -1) {
        for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(select);
        return 0;
    }
    if (index < 0 || index >= l->count()) return LB_ERR;
    l->item(index)->setSelected(select);
    return 0;
}

int ListBox::getSelCount() const { return static_cast<int>(listw(this)->selectedItems().size()); }

std::vector<int> ListBox::getSelItems() const {
    std::vector<int> out;
    QListWidget* l = listw(this);
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->isSelected()) out.push_back(i);
    return out;
}

std::string ListBox::getText(int index) const {
    QListWidget* l = listw(this);
    if (index < 0 || index >= l->count()) return {};
    return us(l->item(index)->text());
}

int64_t ListBox::getItemData(int index) const {
    QListWidget* l = listw(this);
    if (index < 0 || index >= l->count()) return LB_ERR;
    return l->item(index)->data(Qt::UserRole).toLongLong();
}

int ListBox::setItemData(int index, int64_t data) {
    QListWidget* l = listw(this);
    if (index < 0 || index >= l->count()) return LB_ERR;
    l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    return 0;
}

// Same search as in ComboBox: it starts after start, wraps round, and looks at the start item
// last.
int ListBox::findStringExact(int start, std::string_view s) const {
    QListWidget* l = listw(this);
    const int n = l->count();
    for (int k = 0; k < n; ++k) {
        const int idx = start < 0 ? k : (start + 1 + k) % n;
        if (QString::compare(l->item(idx)->text(), qs(s), Qt::CaseInsensitive) == 0) return idx;
    }
    return LB_ERR;
}

// --- sliders -------------------------------------------------------------------------------------------

class SliderFace : public QSlider {
public:
    explicit SliderFace(Slider* s, Qt::Orientation o) : QSlider(o), s_(s) {
        connect(this, &QSlider::actionTriggered, this, [this](int a) { action_ = a; });
        connect(this, &QSlider::valueChanged, this, [this](int v) {
            if (s_->quiet_) return;
            // A change with no listed action, such as dragging, counts as tracking.
            int code = TB_THUMBTRACK;
            switch (action_) {
            case SliderSingleStepAdd: code = TB_LINEDOWN; break;
            case SliderSingleStepSub: code = TB_LINEUP; break;
            case SliderPageStepAdd: code = TB_PAGEDOWN; break;
            case SliderPageStepSub: code = TB_PAGEUP; break;
            case SliderToMinimum: code = TB_TOP; break;
            case SliderToMaximum: code = TB_BOTTOM; break;
            default: break;
            }
            // The action is used up by one change, so it cannot colour the next one.
            action_ = SliderNoAction;
            s_->scrolled(code, v);
            // A key or page step is complete at once, so the end message follows directly. Going
            // from 40 one step up sends TB_LINEDOWN and then TB_ENDTRACK, both with 41. A drag
            // gets its end from sliderReleased instead.
            if (code != TB_THUMBTRACK) s_->scrolled(TB_ENDTRACK, v);
        });
        connect(this, &QSlider::sliderReleased, this, [this] {
            s_->scrolled(TB_THUMBPOSITION, value());
            s_->scrolled(TB_ENDTRACK, value());
        });
    }
private:
    Slider* s_;
    int action_ = SliderNoAction;
};

QWidget* Slider::makeFace() {
    auto* s = new SliderFace(this, (style() & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
    s->setRange(0, 100);
    s->setPageStep(20);  // the system's default page: a fifth of the default range
    s->setSingleStep(1);
    s->setTracking(true);
    if (style() & TBS_VERT) {
        // The system's vertical slider has its minimum at the top.
        s->setInvertedAppearance(true);
        // The inverted appearance puts the minimum at the top; the inverted controls make the keys
        // and the wheel agree with it.
        s->setInvertedControls(true);
    }
    s->setTickPosition((style() & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
    return s;
}

// The direction of the slider decides between WM_VSCROLL and WM_HSCROLL, and the handle in lParam
// tells the parent which control it came from.
void Slider::scrolled(int code, int pos) {
    if (quiet_ || !exists()) return;
    sendMessage(parent(), (style() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, makeWParam(code, pos), static_cast<LParam>(handle()));
}

namespace {
QSlider* sliderw(const Control* c) { return static_cast<QSlider*>(c->face()); }
}
// A narrower range can move the value, so the change is made quietly.
void Slider::setRange(int minimum, int maximum, bool) {
    Quiet q(quiet_);
    sliderw(this)->setRange(minimum, maximum);
}
int Slider::getRangeMin() const { return sliderw(this)->minimum(); }
int Slider::getRangeMax() const { return sliderw(this)->maximum(); }
int Slider::getPos() const { return sliderw(this)->value(); }
void Slider::setPos(int pos) {
    Quiet q(quiet_);
    sliderw(this)->setValue(pos);
}
void Slider::setPageSize(int size) { sliderw(this)->setPageStep(size); }
void Slider::setLineSize(int size) { sliderw(this)->setSingleStep(size); }
void Slider::setTicFreq(int freq) { sliderw(this)->setTickInterval(freq); }

// --- spin controls -------------------------------------------------------------------------------------

QWidget* Spin::makeFace() {
    auto* w = new QWidget;
    const bool horz = (style() & UDS_HORZ) != 0;
    auto* lay = horz ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* up = new QToolButton(w);
    auto* down = new QToolButton(w);
    up->setArrowType(horz ? Qt::RightArrow : Qt::UpArrow);
    down->setArrowType(horz ? Qt::LeftArrow : Qt::DownArrow);
    up->setAutoRepeat(true);
    down->setAutoRepeat(true);
    up->setObjectName(QStringLiteral("up"));
    down->setObjectName(QStringLiteral("down"));
    for (auto* b : {up, down}) b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (horz) {
        lay->addWidget(down);
        lay->addWidget(up);
    } else {
        lay->addWidget(up);
        lay->addWidget(down);
    }
    // The up button moves towards upper_, whichever end is larger. After setRange(100, 0) it steps
    // by -1, towards 0, and the down button by +1.
    QObject::connect(up, &QToolButton::clicked, w, [this] { step(lower_ <= upper_ ? 1 : -1); });
    QObject::connect(down, &QToolButton::clicked, w, [this] { step(lower_ <= upper_ ? -1 : 1); });
    return w;
}

void Spin::created() {
    if (!(style() & UDS_AUTOBUDDY)) return;
    // The buddy is the control made just before the spin.
    Window* p = Window::fromHandle(parent());
    if (!p) return;
    std::vector<WindowHandle> sib = p->children();
    auto me = std::find(sib.begin(), sib.end(), handle());
    if (me != sib.end() && me != sib.begin()) setBuddy(*(me - 1));
}

// lower may be greater than upper, which reverses the buttons. The position is therefore clamped
// between the smaller and the larger of the two.
void Spin::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    pos_ = std::clamp(pos_, std::min(lower, upper), std::max(lower, upper));
}

// Clamps the position, writes it to the buddy and returns the position from before, as the other
// setPos() calls that return a value do.
int Spin::setPos(int pos) {
    const int old = pos_;
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    updateBuddy();
    return old;
}

void Spin::setBuddy(WindowHandle buddy) {
    buddy_ = buddy;
    updateBuddy();
}

// Needs both UDS_SETBUDDYINT and a buddy that is a Control. The buddy is kept as a handle and
// looked up each time, so one that has been destroyed is simply passed over.
void Spin::updateBuddy() {
    if (!(style() & UDS_SETBUDDYINT) || !buddy_) return;
    if (auto* c = dynamic_cast<Control*>(Window::fromHandle(buddy_))) c->setText(std::to_string(pos_));
}

// Handles one press of an arrow: take over what the buddy shows, ask the parent, move, then
// report. Nothing is reported if the position ends up where it was.
void Spin::step(int delta) {
    if (quiet_ || !isEnabled()) return;
    // A buddy the user typed into tells the position first.
    if ((style() & UDS_SETBUDDYINT) && buddy_) {
        if (auto* c = dynamic_cast<Control*>(Window::fromHandle(buddy_))) {
            const std::string t = c->text();
            char* end = nullptr;
            const long v = std::strtol(t.c_str(), &end, 10);
            // end stays at the start if no number was read, and then pos_ is kept; "12 mm" reads
            // as 12. The value is limited to 32 bits before the cast because long may be wider,
            // and then to the range.
            if (end && end != t.c_str()) pos_ = std::clamp(static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX)),
                                                           std::min(lower_, upper_), std::max(lower_, upper_));
        }
    }
    NMUPDOWN nm;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = pos_;
    nm.iDelta = delta;
    // The parent may also change nm.iDelta in its handler. The step below is taken from the
    // structure rather than from delta so that such a change has effect.
    if (notify(nm.hdr) != 0) return;  // the parent refused the change
    const int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
    int next = pos_ + nm.iDelta;
    // With a range of 0 to 10 at 10, a step of +1 gives 11. With UDS_WRAP that becomes 0; without
    // it the value is held at 10, so the method ends below without a message.
    if (next < lo) next = (style() & UDS_WRAP) ? hi : lo;
    if (next > hi) next = (style() & UDS_WRAP) ? lo : hi;
    if (next == pos_) return;
    pos_ = next;
    updateBuddy();
    const MessageId m = (style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // Position first, end of scroll second, so a parent that waits for SB_ENDSCROLL already has
    // the final value. The buddy was updated before both and shows it too.
    sendMessage(parent(), m, makeWParam(SB_THUMBPOSITION, pos_), static_cast<LParam>(handle()));
    sendMessage(parent(), m, makeWParam(SB_ENDSCROLL, pos_), static_cast<LParam>(handle()));
}

// --- progress bars -------------------------------------------------------------------------------------

namespace {
QProgressBar* progw(const Control* c) { return static_cast<QProgressBar*>(c->face()); }
}
QWidget* Progress::makeFace() {
    auto* p = new QProgressBar;
    p->setRange(0, 100);
    // A new QProgressBar has no progress yet and its value lies below the minimum; setting it
    // makes getPos() start at 0.
    p->setValue(0);
    p->setTextVisible(false);
    if (style() & PBS_VERTICAL) p->setOrientation(Qt::Vertical);
    return p;
}
// An upper limit below the lower one is raised to it, giving an empty range rather than a reversed
// one.
void Progress::setRange(int lower, int upper) { progw(this)->setRange(lower, std::max(lower, upper)); }
// QProgressBar ignores a value outside its range, so the value is clamped to make an overshoot
// land on the nearest end. Returns the position from before the call.
int Progress::setPos(int pos) {
    const int old = progw(this)->value();
    progw(this)->setValue(std::clamp(pos, progw(this)->minimum(), progw(this)->maximum()));
    return old;
}
int Progress::getPos() const { return progw(this)->value(); }
int Progress::offsetPos(int delta) { return setPos(getPos() + delta); }
int Progress::setStep(int step) {
    const int old = step_;
    step_ = step;
    return old;
}
int Progress::stepIt() {
    // Stepping past the end starts again at the beginning, as the system's bar does.
    int next = getPos() + step_;
    // The overshoot is carried over: in a range of 0 to 100, at 95 with a step of 10, next is 105
    // and becomes 0 + 5.
    if (next > progw(this)->maximum()) next = progw(this)->minimum() + (next - progw(this)->maximum());
    return setPos(next);
}

// --- date-time pickers ---------------------------------------------------------------------------------

QWidget* DateTimePicker::makeFace() {
    auto* e = new QDateTimeEdit(QDateTime::currentDateTime());
    // DTS_TIMEFORMAT is made of more than one bit and shares one with DTS_UPDOWN, so it has to be
    // compared as a whole; a plain bit test would take an up-down date picker for a time picker.
    if ((style() & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    else if (style() & DTS_LONGDATEFORMAT)
        e->setDisplayFormat(QStringLiteral("dddd, d MMMM yyyy"));
    else
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The calendar is offered for dates alone, and not when the style asks for up-down arrows.
    e->setCalendarPopup(!(style() & DTS_UPDOWN) && (style() & DTS_TIMEFORMAT) != DTS_TIMEFORMAT);
    QObject::connect(e, &QDateTimeEdit::dateTimeChanged, e, [this](const QDateTime&) {
        if (quiet_) return;
        NMDATETIMECHANGE nm;
        nm.hdr.code = DTN_DATETIMECHANGE;
        nm.st = getTime();
        notify(nm.hdr);
    });
    return e;
}

// Qt numbers weekdays from Monday = 1 to Sunday = 7, and the remainder by 7 turns Sunday into 0
// and keeps the others. The day of the year is shifted to start at 0, so 1 January gives 0.
LocalTime DateTimePicker::getTime() const {
    const QDateTime d = static_cast<QDateTimeEdit*>(face())->dateTime();
    LocalTime t;
    t.year = d.date().year();
    t.month = d.date().month();
    t.day = d.date().day();
    t.hour = d.time().hour();
    t.minute = d.time().minute();
    t.second = d.time().second();
    t.dayOfWeek = d.date().dayOfWeek() % 7;
    t.dayOfYear = d.date().dayOfYear() - 1;
    return t;
}

// Refuses a date or time that does not exist, such as 31 April or 24:00, and leaves the picker
// unchanged. A valid time is set without DTN_DATETIMECHANGE. The weekday and day of the year in t
// are not read.
bool DateTimePicker::setTime(const LocalTime& t) {
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second);
    if (!date.isValid() || !time.isValid()) return false;
    Quiet q(quiet_);
    static_cast<QDateTimeEdit*>(face())->setDateTime(QDateTime(date, time));
    return true;
}

// The format string is passed on as it is, so it has to use Qt's date-time letters.
void DateTimePicker::setFormat(std::string_view fmt) { static_cast<QDateTimeEdit*>(face())->setDisplayFormat(qs(fmt)); }

// --- tabs ----------------------------------------------------------------------------------------------

class TabFace : public QWidget {
public:
    explicit TabFace(TabControl* t) : t_(t) {
        bar = new QTabBar(this);
        bar->setDrawBase(false);
        bar->setExpanding(false);
        frame = new QFrame(this);
        frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        connect(bar, &QTabBar::currentChanged, this, [this](int index) {
            if (t_->quiet_ || reverting_) return;
            // The owner hears of the change before it counts, and may refuse it.
            changing_ = true;
            NMHDR h;
            h.code = TCN_SELCHANGING;
            const LResult refuse = t_->notify(h);
            changing_ = false;
            if (refuse) {
                // Moving back raises currentChanged again. The flag keeps that from being taken
                // for another change and asked about.
                reverting_ = true;
                bar->setCurrentIndex(prev_);
                reverting_ = false;
                return;
            }
            // The change is accepted before TCN_SELCHANGE goes out, so the handler finds the new
            // tab in getCurSel().
            prev_ = index;
            NMHDR c;
            c.code = TCN_SELCHANGE;
            t_->notify(c);
        });
    }
    void resizeEvent(QResizeEvent*) override {
        const int h = bar->sizeHint().height();
        bar->setGeometry(0, 0, width(), h);
        // The frame starts one pixel higher than the bar ends, so the two overlap with no gap.
        frame->setGeometry(0, h - 1, width(), height() - h + 1);
    }
    int barHeight() const { return bar->sizeHint().height(); }
    QTabBar* bar;
    QFrame* frame;
    int prev_ = -1;
    bool changing_ = false;
    bool reverting_ = false;
private:
    TabControl* t_;
};

namespace {
TabFace* tabw(const Control* c) { return static_cast<TabFace*>(c->face()); }
}

QWidget* TabControl::makeFace() { return new TabFace(this); }

// A negative index appends. The first tab added becomes current, and one inserted before the
// current tab shifts its index, so prev_ is read again from the bar.
int TabControl::insertItem(int index, std::string_view text) {
    Quiet q(quiet_);
    TabFace* t = tabw(this);
    const int at = t->bar->insertTab(index < 0 ? t->bar->count() : index, qs(text));
    t->prev_ = t->bar->currentIndex();
    return at;
}

bool TabControl::deleteItem(int index) {
    TabFace* t = tabw(this);
    if (index < 0 || index >= t->bar->count()) return false;
    Quiet q(quiet_);
    t->bar->removeTab(index);
    // Removing a tab can change which one is current or shift its index; a stale prev_ would send
    // a later refusal back to the wrong tab.
    t->prev_ = t->bar->currentIndex();
    return true;
}

int TabControl::getItemCount() const { return tabw(this)->bar->count(); }

int TabControl::getCurSel() const {
    TabFace* t = tabw(this);
    return t->changing_ ? t->prev_ : t->bar->currentIndex();
}

// Switches without asking or telling the parent, and records the tab as accepted. Returns the tab
// that was current before, or -1 for an invalid index.
int TabControl::setCurSel(int index) {
    TabFace* t = tabw(this);
    if (index < 0 || index >= t->bar->count()) return -1;
    Quiet q(quiet_);
    const int old = t->bar->currentIndex();
    t->bar->setCurrentIndex(index);
    t->prev_ = index;
    return old;
}

// The area for page contents: the client area below the tabs, with a margin of 4. For a client
// area of 200 by 100 and a bar 24 high this is left 4, top 28, right 196, bottom 96. The max()
// calls keep a very small control from giving a negative size.
Rect TabControl::displayRect() const {
    const Rect c = clientRect();
    const int top = tabw(this)->barHeight();
    return {c.left + 4, top + 4, std::max(c.left + 4, c.right - 4), std::max(top + 4, c.bottom - 4)};
}

// Acts as the user would: no quiet scope is opened, so the parent is asked and can refuse. A click
// on the current tab does nothing.
void TabControl::clickTab(int index) {
    TabFace* t = tabw(this);
    if (index < 0 || index >= t->bar->count() || index == t->bar->currentIndex()) return;
    t->bar->setCurrentIndex(index);
}

// --- image lists ---------------------------------------------------------------------------------------

bool ImageList::loadStrip(const std::string& path, int cx) {
    QImage strip(qs(path));
    if (strip.isNull() || cx <= 0) return false;
    strip = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cx_ = cx;
    cy_ = strip.height();
    for (int x = 0; x + cx <= strip.width(); x += cx) images_.push_back(fromQImage(strip.copy(x, 0, cx, cy_)));
    return true;
}

// The first image sets the size of the list if no strip has done so. Later images are added
// without a size check, so callers should keep them equal. Returns the index of the new image.
int ImageList::add(const Image& image) {
    if (cx_ == 0) {
        cx_ = image.width();
        cy_ = image.height();
    }
    images_.push_back(image);
    return static_cast<int>(images_.size()) - 1;
}

// The pointer refers to the list's own element, so it must not be used after the list is gone. An
// index out of range gives nullptr.
const Image* ImageList::image(int i) const {
    return i >= 0 && i < static_cast<int>(images_.size()) ? &images_[static_cast<size_t>(i)] : nullptr;
}

// Makes the object only; the caller owns it and must still call create() to get a window and a
// face. Static and Picture share StaticText, which tells them apart by style. A value outside the
// enumeration gives nullptr.
std::unique_ptr<Control> makeControl(ControlKind kind) {
    switch (kind) {
    case ControlKind::Static:
    case ControlKind::Picture: return std::make_unique<StaticText>();
    case ControlKind::GroupBox: return std::make_unique<GroupBox>();
    case ControlKind::Button: return std::make_unique<Button>();
    case ControlKind::Edit: return std::make_unique<Edit>();
    case ControlKind::ComboBox: return std::make_unique<ComboBox>();
    case ControlKind::ListBox: return std::make_unique<ListBox>();
    case ControlKind::ListView: return std::make_unique<ListView>();
    case ControlKind::TreeView: return std::make_unique<TreeView>();
    case ControlKind::Slider: return std::make_unique<Slider>();
    case ControlKind::Spin: return std::make_unique<Spin>();
    case ControlKind::Progress: return std::make_unique<Progress>();
    case ControlKind::DateTime: return std::make_unique<DateTimePicker>();
    case ControlKind::Tab: return std::make_unique<TabControl>();
    }
    return nullptr;
}

} // namespace plat
