// Dialogs from templates, the dialog manager's keys, modal loops and data exchange.
#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "internal.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/dialog.h"
#include "plat/gfx/font.h"
#include "plat/gfx/qt.h"

namespace plat {

using namespace dlg;

// --- template rows -------------------------------------------------------------------------------------

ControlTemplate ctl(std::string className, int id, std::string text, int x, int y, int cx, int cy, uint32_t style,
                    uint32_t exStyle) {
    ControlTemplate c;
    c.className = std::move(className);
    c.id = id;
    c.text = std::move(text);
    // Rows take a position and a size but store edges in dialog units, so x 10 with cx 50 gives a
    // right edge of 60. Pixels come later, in addControl.
    c.rect = {x, y, x + cx, y + cy};
    // WS_VISIBLE is added whatever the caller passes, so a style argument cannot produce a hidden
    // row.
    c.style = style | WS_CHILD | WS_VISIBLE;
    c.exStyle = exStyle;
    return c;
}
ControlTemplate pushButton(int id, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    return ctl("BUTTON", id, std::move(text), x, y, cx, cy, BS_PUSHBUTTON | WS_TABSTOP | style);
}
ControlTemplate defPushButton(int id, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    return ctl("BUTTON", id, std::move(text), x, y, cx, cy, BS_DEFPUSHBUTTON | WS_TABSTOP | style);
}
ControlTemplate ltext(int id, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    // WS_GROUP makes a label end the radio group before it: DDX_Radio stops at the first later
    // control carrying that style.
    return ctl("STATIC", id, std::move(text), x, y, cx, cy, SS_LEFT | WS_GROUP | style);
}
ControlTemplate editText(int id, int x, int y, int cx, int cy, uint32_t style) {
    return ctl("EDIT", id, {}, x, y, cx, cy, ES_LEFT | WS_BORDER | WS_TABSTOP | style);
}
ControlTemplate checkBox(int id, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    return ctl("BUTTON", id, std::move(text), x, y, cx, cy, BS_AUTOCHECKBOX | WS_TABSTOP | style);
}
ControlTemplate radioButton(int id, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    // Neither WS_GROUP nor WS_TABSTOP is added here. The caller passes WS_GROUP on the first
    // button of a set so that DDX_Radio can tell where the previous set ends.
    return ctl("BUTTON", id, std::move(text), x, y, cx, cy, BS_AUTORADIOBUTTON | style);
}
ControlTemplate groupBox(int id, std::string text, int x, int y, int cx, int cy, uint32_t style) {
    return ctl("BUTTON", id, std::move(text), x, y, cx, cy, BS_GROUPBOX | style);
}
ControlTemplate comboBox(int id, int x, int y, int cx, int cy, uint32_t style) {
    return ctl("COMBOBOX", id, {}, x, y, cx, cy, WS_TABSTOP | WS_VSCROLL | style);
}

// --- dialog units --------------------------------------------------------------------------------------

int muldiv(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    const int64_t half = (c > 0 ? c : -c) / 2;
    const int64_t q = ((p >= 0) == (c > 0) ? p + half * (c > 0 ? 1 : -1) : p - half * (c > 0 ? 1 : -1)) / c;
    return static_cast<int>(q);
}

namespace {
std::string dialogFace(const std::string& face) {
    // The shell's dialog faces are aliases of the system's user-interface face.
    if (iequals(face, "MS Shell Dlg") || iequals(face, "MS Shell Dlg 2")) return "Tahoma";
    return face;
}
FontSpec dialogFontSpec(const std::string& face, int points) {
    FontSpec s;
    s.face = dialogFace(face);
    // A negative height asks for character height rather than cell height. Points are converted at
    // a fixed 96 dots per inch, so 8 points give -11.
    s.height = -muldiv(points, 96, 72);
    return s;
}
} // namespace

BaseUnits dialogBaseUnits(const std::string& face, int points) {
    // Font metrics need a running GUI application; without one, fixed units keep template geometry
    // computable.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {6, 13};
    const Font f(dialogFontSpec(face, points));
    const QFontMetrics m(toQFont(f));
    // The average width of the letters, rounded as the system computes it.
    const int w = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The sample holds 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds it. A width of 312 gives (12 + 1) / 2 = 6.
    return {(w / 26 + 1) / 2, m.height()};
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. With units {6, 13}, x 50 becomes 75 and y 14 becomes 23. Edges are converted rather than
// sizes, so controls that share an edge in the template still share it in pixels, while equal
// widths may differ by a pixel.
Rect dialogUnitsToPixels(const Rect& r, BaseUnits u) {
    return {muldiv(r.left, u.cx, 4), muldiv(r.top, u.cy, 8), muldiv(r.right, u.cx, 4), muldiv(r.bottom, u.cy, 8)};
}

// --- dialogs -------------------------------------------------------------------------------------------

Dialog::Dialog(DialogTemplate tmpl) : tmpl_(std::move(tmpl)) {
    units_ = dialogBaseUnits(tmpl_.fontFace, tmpl_.fontPoints);
    onCommand(IDOK, [this] { OnOK(); });
    onCommand(IDCANCEL, [this] { OnCancel(); });
    // Closing the window goes through the IDCANCEL command, so it follows the same path as the
    // Cancel button and Escape.
    onMessage(WM_CLOSE, [this](WParam, LParam) -> LResult {
        sendMessage(handle(), WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        return 0;
    });
}

Dialog::~Dialog() {
    // loop_ is set only while DoModal is running its loop, which lives on that call's stack.
    if (loop_) loop_->exit(IDCANCEL);
    // The constructor's handlers capture this, and any derived part is already gone here, so the
    // map is emptied before destroy() can cause more messages.
    clearMessageMap();
    // Controls go before the window so none outlives its parent's handlers.
    destroy();
    controls_.clear();
}

// Builds the window and its controls without showing them; DoModal and createModeless decide on
// that. It fails if the window already exists. The state of an earlier run is reset before
// WM_INITDIALOG is sent, because OnInitDialog may itself call EndDialog.
bool Dialog::createWindow(WindowHandle parent, bool asChild) {
    if (exists()) return false;
    controls_.clear();
    ended_ = false;
    result_ = 0;
    const bool child = asChild || (tmpl_.style & WS_CHILD);
    const Rect client = mapDialogRect({0, 0, tmpl_.cx, tmpl_.cy});
    CreateParams p;
    p.className = "#32770";
    p.title = tmpl_.caption;
    // Visibility is held back so the controls are in place and filled before anything appears.
    p.style = tmpl_.style & ~WS_VISIBLE;
    // An embedded dialog loses its popup, caption and sizing-frame styles even if the template
    // asks for them, and it stays at the parent's origin because the placement below is skipped.
    if (child) p.style = (p.style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD;
    p.parent = parent;
    p.background = dialogFaceColor();
    Rect r = client;
    if (!child) {
        if (position_) {
            r = r.offset(position_->x, position_->y);
        } else {
            // Centred over the owner, else on the screen.
            Rect over = workArea();
            if (Window* o = Window::fromHandle(parent)) over = o->windowRect();
            if (over.isEmpty()) over = {0, 0, 1024, 768};
            // A dialog 300 wide over an area 1024 wide starts (1024 - 300) / 2 = 362 from its left
            // edge. One larger than the area gets a negative offset and overhangs on both sides.
            r = r.offset(over.left + (over.width() - client.width()) / 2, over.top + (over.height() - client.height()) / 2);
        }
    }
    p.rect = r;
    if (!Window::create(p)) return false;
    defId_ = 0;
    // A row whose control cannot be created is left out and the dialog still opens, so later
    // lookups by id must allow for null.
    for (const ControlTemplate& row : tmpl_.controls) addControl(row);
    // With several default buttons in the template, the first one in row order becomes the Enter
    // target.
    for (auto& c : controls_)
        if (auto* b = dynamic_cast<Button*>(c.get()); b && b->isDefault() && !defId_) defId_ = b->controlId();
    if (!defId_) defId_ = IDOK;
    // The first tab stop gets the focus unless OnInitDialog placed it.
    if (send(WM_INITDIALOG, 0, 0) != 0 && exists()) {
        for (auto& c : controls_)
            if ((c->style() & WS_TABSTOP) && c->isEnabled() && (c->style() & WS_VISIBLE)) {
                c->setFocus();
                break;
            }
    }
    return exists();
}

// Returns a pointer owned by controls_, valid until that list is cleared, or null when creation
// fails. Template order is kept, and Tab order, radio groups and duplicate ids all depend on it.
Control* Dialog::addControl(const ControlTemplate& row) {
    bool known = false;
    const ControlKind kind = controlKindFromClass(row.className, row.style, &known);
    std::unique_ptr<Control> c = makeControl(kind);
    if (!c) return nullptr;
    if (!c->create(*this, row.id, row.text, mapDialogRect(row.rect), row.style, row.exStyle)) return nullptr;
    // The same face and size produced the base units, so text drawn in this font matches the
    // rectangles computed from them.
    c->setControlFont(dialogFace(tmpl_.fontFace), tmpl_.fontPoints);
    if (auto* combo = dynamic_cast<ComboBox*>(c.get())) combo->fitHeight();
    controls_.push_back(std::move(c));
    return controls_.back().get();
}

// Finds the first control with this id in template order, skipping those whose window is gone.
// Where several rows share an id, the later ones cannot be reached this way.
Control* Dialog::control(int id) const {
    for (auto& c : controls_)
        if (c->controlId() == id && c->exists()) return c.get();
    return nullptr;
}

// Runs the dialog until it ends and returns its result, or -1 if it could not be created. Window
// and controls are gone on return, so values must be copied out before that, as OnOK does through
// UpdateData.
int Dialog::DoModal(WindowHandle owner) {
    if (!createWindow(owner, false)) return -1;
    owner_ = owner;
    Window* o = Window::fromHandle(owner);
    // Only an owner that was enabled is enabled again afterwards; one already disabled, for
    // example by another modal dialog, keeps that state.
    const bool reenable = o && o->isEnabled();
    if (reenable) {
        o->enable(false);
        // Qt would disable the dialog with its owner's widget; window modality keeps the
        // owner from input instead.
        if (QWidget* ow = o->widget()) ow->setEnabled(true);
    }
    if (QWidget* w = widget(); w && o) w->setWindowModality(Qt::WindowModal);
    // If OnInitDialog called EndDialog, the loop is skipped and the recorded result is returned
    // without the dialog being shown.
    if (!ended_ && exists()) {
        show(SW_SHOW);
        NestedLoop loop;
        loop_ = &loop;
        const int r = loop.run();
        // The loop is a local object, so the pointer is cleared before EndDialog or WM_DESTROY can
        // use it again.
        loop_ = nullptr;
        // The loop can stop without EndDialog having run. Its exit code then becomes the result,
        // with -1 turned into IDCANCEL so it cannot be taken for a creation failure.
        if (!ended_) {
            ended_ = true;
            result_ = r == -1 ? IDCANCEL : r;
        }
    }
    if (reenable) {
        // The owner is looked up again by handle because it may have been destroyed during the
        // loop, leaving o dangling. It is enabled before the dialog's window goes, so that
        // activation can return to it.
        if (Window* again = Window::fromHandle(owner)) again->enable(true);
    }
    destroy();
    controls_.clear();
    return result_;
}

// Records the result and lets the current handler finish. A modal dialog is torn down by DoModal
// once its loop exits. A modeless one is just hidden: its window still exists, so it must be
// destroyed before it can be created again. For a child dialog outside a loop, only the result is
// stored.
void Dialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (loop_)
        loop_->exit(result);
    else if (exists() && !(style() & WS_CHILD))
        show(SW_HIDE);
}

bool Dialog::createModeless(WindowHandle parent, bool asChild) {
    if (!createWindow(parent, asChild)) return false;
    // An embedded dialog is shown without activation, so it does not take it from the window
    // around it.
    if (tmpl_.style & WS_VISIBLE) show(asChild ? SW_SHOWNA : SW_SHOW);
    return true;
}

// Copies the variables into the controls. Returning true lets createWindow focus the first tab
// stop; an override that sets the focus itself returns false.
bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // When validation fails the dialog stays open, with the message already shown and the focus on
    // the offending control.
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// Runs DoDataExchange in either direction: true copies controls to variables, false the reverse.
// Exchanges made before a failure keep their effect, so a false result can leave the variables
// partly updated.
bool Dialog::UpdateData(bool save) {
    DataExchange dx(*this, save);
    DoDataExchange(dx);
    return !dx.failed();
}

LResult Dialog::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog() ? 1 : 0;
    // The id goes in the low word and DC_HASDEFID in the high word, which lets a caller tell an
    // answer from the plain 0 for none.
    case DM_GETDEFID: return defId_ ? static_cast<LResult>(makeWParam(defId_, static_cast<int>(DC_HASDEFID))) : 0;
    case DM_SETDEFID: setDefID(static_cast<int>(wParam)); return 1;
    case WM_DESTROY:
        // A modal dialog whose owner went away ends as cancelled instead of looping on.
        if (loop_ && !ended_) {
            ended_ = true;
            result_ = IDCANCEL;
            loop_->exit(IDCANCEL);
        }
        break;
    default: break;
    }
    return Window::windowProc(msg, wParam, lParam);
}

bool Dialog::preTranslateMessage(Message& msg) {
    // Alt+Space opens the dialog's own system menu when it has items. It is tested first because
    // isDialogMessage handles only WM_KEYDOWN.
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_SPACE && sysMenu_.itemCount() > 0 &&
        (msg.window == handle() || isChild(handle(), msg.window))) {
        const Rect r = windowRect();
        trackSystemMenu({r.left, r.top});
        return true;
    }
    if (isDialogMessage(msg)) return true;
    return Window::preTranslateMessage(msg);
}

// --- icons and system menu ---------------------------------------------------------------------

void Dialog::setIcon(const Image& icon, bool big) {
    (big ? bigIcon_ : smallIcon_) = icon;
    // Before the window is created there is no widget and this call does nothing visible; the
    // stored image is applied by a later widgetChanged.
    widgetChanged(widget());
}

void Dialog::widgetChanged(QWidget* widget) {
    Window::widgetChanged(widget);
    if (!widget || (bigIcon_.isNull() && smallIcon_.isNull())) return;
    QIcon icon;
    for (const Image* i : {&smallIcon_, &bigIcon_})
        if (!i->isNull()) icon.addPixmap(QPixmap::fromImage(toQImage(*i)));
    widget->setWindowIcon(icon);
}

int Dialog::trackSystemMenu(Point screen) {
    if (sysMenu_.itemCount() == 0) return 0;
    // TPM_RETURNCMD hands the choice back as the return value, so the command is sent explicitly
    // below. Zero means nothing was chosen.
    const int id = sysMenu_.trackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, handle());
    if (id > 0) sendMessage(handle(), WM_SYSCOMMAND, WParam(id), 0);
    return id;
}

int Dialog::getDefID() const { return defId_; }

void Dialog::setDefID(int id) {
    for (auto& c : controls_)
        if (auto* b = dynamic_cast<Button*>(c.get())) {
            // Clearing comes before setting, so passing the current default's id again leaves that
            // button marked as default.
            if (b->controlId() == defId_ && b->isDefault()) b->setDefault(false);
            if (b->controlId() == id) b->setDefault(true);
        }
    // The id is kept even if no button has it; Enter then sends it as a bare command.
    defId_ = id;
}

void Dialog::gotoDlgCtrl(int id) {
    if (Control* c = control(id)) {
        c->setFocus();
        if (auto* e = dynamic_cast<Edit*>(c)) e->setSel(0, -1);
    }
}

// Moves the focus among visible, enabled tab stops in template order, wrapping at both ends. With
// 4 stops, going back from index 0 gives (0 + 3) % 4 = 3. If the focus is on no stop, it starts at
// the first, or at the last when going backwards.
void Dialog::nextDlgCtrl(bool previous) {
    std::vector<Control*> stops;
    for (auto& c : controls_)
        if ((c->style() & WS_TABSTOP) && c->isEnabled() && (c->style() & WS_VISIBLE)) stops.push_back(c.get());
    if (stops.empty()) return;
    const WindowHandle f = getFocus();
    int at = -1;
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i]->handle() == f || isChild(stops[i]->handle(), f)) at = static_cast<int>(i);
    const int n = static_cast<int>(stops.size());
    const int next = at < 0 ? (previous ? n - 1 : 0) : (at + (previous ? n - 1 : 1)) % n;
    stops[static_cast<size_t>(next)]->setFocus();
    if (auto* e = dynamic_cast<Edit*>(stops[static_cast<size_t>(next)])) e->setSel(0, -1);
}

// Handles Tab, Enter and Escape; true means the key is used up and must not be dispatched. A child
// dialog handles Tab itself but leaves Enter and Escape alone.
bool Dialog::isDialogMessage(Message& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    const bool child = (style() & WS_CHILD) != 0;
    switch (msg.wParam) {
    case VK_TAB:
        nextDlgCtrl(isKeyDown(VK_SHIFT));
        return true;
    case VK_RETURN: {
        if (child) return false;  // the dialog around a child dialog owns Enter
        Window* target = Window::fromHandle(msg.window);
        // A multi-line edit that wants Enter receives it as text instead of triggering the default
        // button.
        if (auto* e = dynamic_cast<Edit*>(target); e && (e->style() & ES_WANTRETURN)) return false;
        // A focused push button is pressed itself; otherwise the default button.
        if (auto* b = dynamic_cast<Button*>(target); b && b->isPushButton()) {
            b->click();
            return true;
        }
        const int id = defId_ ? defId_ : IDOK;
        if (Control* c = control(id)) {
            if (auto* b = dynamic_cast<Button*>(c)) {
                // A disabled default button still swallows Enter, so the dialog cannot be
                // confirmed behind its back.
                if (b->isEnabled()) b->click();
                return true;
            }
        }
        sendMessage(handle(), WM_COMMAND, makeWParam(id, BN_CLICKED), 0);
        return true;
    }
    case VK_ESCAPE: {
        if (child) return false;
        Control* c = control(IDCANCEL);
        // Disabling the Cancel button also turns Escape off. With no such control, the command is
        // sent with a zero control handle.
        if (c && !c->isEnabled()) return true;
        sendMessage(handle(), WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), c ? static_cast<LParam>(c->handle()) : 0);
        return true;
    }
    default: return false;
    }
}

std::string Dialog::getDlgItemText(int id) const {
    Control* c = control(id);
    // A missing control and an empty one give the same result.
    return c ? c->text() : std::string();
}

bool Dialog::setDlgItemText(int id, std::string_view text) {
    Control* c = control(id);
    if (!c) return false;
    c->setText(text);
    return true;
}

namespace {
// Parses a whole integer; false for anything else. Out-of-range values saturate.
bool parseInt(const std::string& text, bool isSigned, int64_t lo, int64_t hi, int64_t& out, bool& overflow) {
    overflow = false;
    const std::string t = trim(text);
    if (t.empty()) return false;
    // strtoll would accept a minus sign, so it is refused here for unsigned fields.
    if (!isSigned && t[0] == '-') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // misread.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (!end || *end != 0 || end == t.c_str()) return false;
    if (errno == ERANGE || v < lo || v > hi) {
        overflow = true;
        // The result is still false, but out holds the nearest limit: "5000000000" read as a
        // signed int gives 2147483647 with overflow set. Malformed text such as "12a" leaves out
        // untouched and overflow false.
        out = (errno == ERANGE ? (t[0] == '-' ? lo : hi) : std::clamp<int64_t>(v, lo, hi));
        return false;
    }
    out = v;
    return true;
}
} // namespace

int Dialog::getDlgItemInt(int id, bool* ok, bool isSigned) const {
    int64_t v = 0;
    bool overflow = false;
    const bool good = parseInt(getDlgItemText(id), isSigned, isSigned ? INT_MIN : 0, isSigned ? INT_MAX : UINT_MAX, v, overflow);
    if (ok) *ok = good;
    // Malformed text gives 0, an out-of-range number its saturated value; ok is false for both.
    // Unsigned values above INT_MAX come back as negative ints with the same bits, so callers cast
    // to unsigned.
    if (!good && !overflow) return 0;
    return static_cast<int>(v);
}

bool Dialog::setDlgItemInt(int id, int value, bool isSigned) {
    return setDlgItemText(id, isSigned ? std::to_string(value) : std::to_string(static_cast<unsigned>(value)));
}

int Dialog::isDlgButtonChecked(int id) const {
    auto* b = controlAs<Button>(id);
    return b ? b->getCheck() : 0;
}

bool Dialog::checkDlgButton(int id, int state) {
    auto* b = controlAs<Button>(id);
    if (!b) return false;
    b->setCheck(state);
    return true;
}

// Both ends of the id range are included, and ids without a button are skipped. A check value
// outside the range clears the whole set.
bool Dialog::checkRadioButton(int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        if (auto* b = controlAs<Button>(id)) b->setCheck(id == check ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

// --- data exchange -------------------------------------------------------------------------------------

void DataExchange::fail(const std::string& message) {
    // Set before the message box, so the remaining exchange calls return at once and one
    // UpdateData reports a single error.
    failed_ = true;
    messageBox(dlg_.handle(), message, dlg_.title(), MB_OK | MB_ICONEXCLAMATION);
    dlg_.gotoDlgCtrl(lastId_);
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    if (dx.saving())
        value = dx.dialog().getDlgItemText(id);
    else
        dx.dialog().setDlgItemText(id, value);
}

void DDX_Text(DataExchange& dx, int id, int& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    if (!dx.saving()) {
        dx.dialog().setDlgItemText(id, std::to_string(value));
        return;
    }
    int64_t v = 0;
    bool overflow = false;
    if (parseInt(dx.dialog().getDlgItemText(id), true, INT_MIN, INT_MAX, v, overflow)) {
        value = static_cast<int>(v);
        return;
    }
    // The variable receives the saturated limit although the exchange fails; malformed text leaves
    // it unchanged.
    if (overflow) value = static_cast<int>(v);
    dx.fail("Please enter an integer.");
}

void DDX_Text(DataExchange& dx, int id, unsigned& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    if (!dx.saving()) {
        dx.dialog().setDlgItemText(id, std::to_string(value));
        return;
    }
    int64_t v = 0;
    bool overflow = false;
    if (parseInt(dx.dialog().getDlgItemText(id), false, 0, UINT_MAX, v, overflow)) {
        value = static_cast<unsigned>(v);
        return;
    }
    if (overflow) value = static_cast<unsigned>(v);
    dx.fail("Please enter a positive integer.");
}

// Must come right after the DDX call for the same control, since it works on the last prepared id.
// Loading sets the edit's typing limit; saving checks the length.
void DDV_MaxChars(DataExchange& dx, const std::string& value, int maxChars) {
    if (dx.failed()) return;
    if (!dx.saving()) {
        if (auto* e = dx.dialog().controlAs<Edit>(dx.lastId())) e->setLimitText(maxChars);
        return;
    }
    // Counts UTF-16 units, not UTF-8 bytes: an accented letter stored in two bytes counts as one,
    // an emoji outside the basic plane as two.
    if (QString::fromStdString(value).size() > maxChars)
        dx.fail(strprintf("Please enter no more than %d characters.", maxChars));
}

void DDV_MinMaxInt(DataExchange& dx, int value, int minimum, int maximum) {
    if (dx.failed() || !dx.saving()) return;
    // Both limits are allowed. The variable already holds the rejected value by the time this
    // runs.
    if (value < minimum || value > maximum)
        dx.fail(strprintf("Please enter an integer between %d and %d.", minimum, maximum));
}

void DDX_Check(DataExchange& dx, int id, int& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    if (dx.saving())
        value = dx.dialog().isDlgButtonChecked(id);
    else
        dx.dialog().checkDlgButton(id, value);
}

// Maps a radio group to a zero-based index, with id naming its first button. Other controls
// between the buttons are skipped without being counted, so checking the third radio gives 2 even
// with an edit in between. Saving gives -1 when none is checked, and loading -1 clears them all.
void DDX_Radio(DataExchange& dx, int id, int& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    const auto& cs = dx.dialog().controls();
    size_t at = 0;
    while (at < cs.size() && cs[at]->controlId() != id) ++at;
    if (at == cs.size()) return;
    if (dx.saving()) value = -1;
    int index = 0;
    for (size_t i = at; i < cs.size(); ++i) {
        // The first button normally carries WS_GROUP itself, so only a later one marks the next
        // group.
        if (i != at && (cs[i]->style() & WS_GROUP)) break;
        auto* b = dynamic_cast<Button*>(cs[i].get());
        if (!b || (b->buttonType() != BS_RADIOBUTTON && b->buttonType() != BS_AUTORADIOBUTTON)) continue;
        if (dx.saving()) {
            if (b->getCheck() == BST_CHECKED && value < 0) value = index;
        } else {
            b->setCheck(index == value ? BST_CHECKED : BST_UNCHECKED);
        }
        ++index;
    }
}

void DDX_CBIndex(DataExchange& dx, int id, int& index) {
    if (dx.failed()) return;
    dx.prepare(id);
    auto* c = dx.dialog().controlAs<ComboBox>(id);
    // When the control is missing or of another kind, the variable keeps its value and the
    // exchange does not fail; the list box and slider versions do the same.
    if (!c) return;
    if (dx.saving())
        index = c->getCurSel();
    else
        c->setCurSel(index);
}

void DDX_CBString(DataExchange& dx, int id, std::string& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    auto* c = dx.dialog().controlAs<ComboBox>(id);
    if (!c) return;
    if (dx.saving()) {
        // Saves the text rather than an index, so an entry typed into an editable combo is kept
        // even if it is not in the list.
        value = c->text();
        return;
    }
    // The first item that starts with the text, else (editable combos) the text itself.
    if (c->selectString(-1, value) == CB_ERR) c->setText(value);
}

void DDX_LBIndex(DataExchange& dx, int id, int& index) {
    if (dx.failed()) return;
    dx.prepare(id);
    auto* l = dx.dialog().controlAs<ListBox>(id);
    if (!l) return;
    if (dx.saving())
        index = l->getCurSel();
    else
        l->setCurSel(index);
}

void DDX_Slider(DataExchange& dx, int id, int& value) {
    if (dx.failed()) return;
    dx.prepare(id);
    auto* s = dx.dialog().controlAs<Slider>(id);
    if (!s) return;
    if (dx.saving())
        value = s->getPos();
    else
        s->setPos(value);
}

} // namespace plat
