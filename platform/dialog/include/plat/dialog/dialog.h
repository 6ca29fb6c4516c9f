#pragma once
// Dialogs from templates in dialog units, modal and modeless, with the framework's data
// exchange. A template is a C++ table mirroring a resource script's DIALOG statement.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/dialog/common.h"
#include "plat/dialog/control.h"

namespace plat {

struct ControlTemplate {
    std::string className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX", "SysListView32",
                            // "SysTreeView32", "msctls_trackbar32", "msctls_updown32",
                            // "msctls_progress32", "SysDateTimePick32", "SysTabControl32"
    int id = IDC_STATIC;
    std::string text;
    Rect rect;              // dialog units: left, top, right, bottom
    uint32_t style = WS_CHILD | WS_VISIBLE;
    uint32_t exStyle = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0;     // dialog units
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    std::string fontFace = "MS Shell Dlg";
    int fontPoints = 8;
    std::vector<ControlTemplate> controls;
};

// Convenience rows in the resource script's argument order (x, y, cx, cy).
ControlTemplate ctl(std::string className, int id, std::string text, int x, int y, int cx, int cy,
                    uint32_t style, uint32_t exStyle = 0);
ControlTemplate pushButton(int id, std::string text, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate defPushButton(int id, std::string text, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate ltext(int id, std::string text, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate editText(int id, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate checkBox(int id, std::string text, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate radioButton(int id, std::string text, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate groupBox(int id, std::string text, int x, int y, int cx, int cy, uint32_t style = 0);
ControlTemplate comboBox(int id, int x, int y, int cx, int cy, uint32_t style = CBS_DROPDOWNLIST);

// Dialog base units of a font: the average width of the letters and the cell height.
struct BaseUnits {
    int cx = 0;
    int cy = 0;
};
BaseUnits dialogBaseUnits(const std::string& face, int points);
// Dialog units to pixels: x * cx / 4, y * cy / 8, rounded as the system does.
Rect dialogUnitsToPixels(const Rect& r, BaseUnits units);
int muldiv(int a, int b, int c);

class Dialog : public Window {
public:
    explicit Dialog(DialogTemplate tmpl);
    ~Dialog() override;

    // Runs the dialog modally over owner (its owner is disabled meanwhile) until EndDialog;
    // returns the code given to EndDialog, IDCANCEL when the owner goes away, or -1 when the
    // dialog could not be created.
    int DoModal(WindowHandle owner = kNoWindow);
    void EndDialog(int result);
    bool isModal() const { return loop_ != nullptr; }
    // A modeless dialog: a popup owned by parent, or a child dialog inside it (style
    // WS_CHILD in the template or asChild).
    bool createModeless(WindowHandle parent, bool asChild = false);
    // Where a top-level dialog appears (screen pixels); centred over its owner otherwise.
    void setPosition(Point screen) { position_ = screen; }

    // --- the framework's overridables -------------------------------------------------------
    virtual bool OnInitDialog();     // after the controls exist; default UpdateData(false)
    virtual void OnOK();             // default: UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel();         // default: EndDialog(IDCANCEL)
    virtual void DoDataExchange(class DataExchange& dx) { (void)dx; }
    // Moves values between members and controls; false (with a message shown and the focus
    // on the failing control) when a value is refused.
    bool UpdateData(bool save = true);

    const DialogTemplate& dialogTemplate() const { return tmpl_; }
    BaseUnits baseUnits() const { return units_; }
    Rect mapDialogRect(const Rect& dlu) const { return dialogUnitsToPixels(dlu, units_); }

    Control* control(int id) const;
    template <class T>
    T* controlAs(int id) const {
        return dynamic_cast<T*>(control(id));
    }
    // Adds a control that no template row describes.
    Control* addControl(const ControlTemplate& row);
    // Puts a control of the program's own class in place of the control with that id, at its
    // place, with its text, style, font and tab position (the old one goes). Null (and the
    // old control kept) when there is none or the new one cannot be created.
    Control* subclassDlgItem(int id, std::unique_ptr<Control> control);
    // In tab order (template order).
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

    std::string getDlgItemText(int id) const;
    bool setDlgItemText(int id, std::string_view text);
    int getDlgItemInt(int id, bool* ok = nullptr, bool isSigned = true) const;
    bool setDlgItemInt(int id, int value, bool isSigned = true);
    int isDlgButtonChecked(int id) const;
    bool checkDlgButton(int id, int state);
    bool checkRadioButton(int first, int last, int check);
    int getDefID() const;
    void setDefID(int id);
    void gotoDlgCtrl(int id);
    // Moves the focus to the next (or previous) tab stop after the focused control.
    void nextDlgCtrl(bool previous = false);
    // What the system's dialog manager does with keys: Enter, Escape, Tab.
    bool isDialogMessage(Message& msg);

    LResult windowProc(MessageId msg, WParam wParam, LParam lParam) override;
    bool preTranslateMessage(Message& msg) override;

    // --- the window's icons and system menu --------------------------------------------------
    // The big (title bar, task switcher) and small icon; kept while the window is hidden.
    void setIcon(const Image& icon, bool big);
    const Image& icon(bool big) const { return big ? bigIcon_ : smallIcon_; }
    // Entries the program adds to the window's system menu.
    PopupMenu& systemMenu() { return sysMenu_; }
    // Shows the system menu at a screen point (Alt+Space shows it at the window's corner);
    // a chosen entry arrives as WM_SYSCOMMAND with its id. Returns the id, 0 for none.
    int trackSystemMenu(Point screen);
    void widgetChanged(QWidget* widget) override;

protected:
    // Creates the window and the controls and sends WM_INITDIALOG (hidden).
    virtual bool createWindow(WindowHandle parent, bool asChild);
    DialogTemplate tmpl_;
    BaseUnits units_;

private:
    Image bigIcon_, smallIcon_;
    PopupMenu sysMenu_;

    std::vector<std::unique_ptr<Control>> controls_;
    NestedLoop* loop_ = nullptr;
    int result_ = 0;
    bool ended_ = false;
    int defId_ = 0;
    WindowHandle owner_ = kNoWindow;
    std::optional<Point> position_;
};

// --- data exchange -----------------------------------------------------------------------------

class DataExchange {
public:
    DataExchange(Dialog& dlg, bool save) : dlg_(dlg), save_(save) {}
    bool saving() const { return save_; }
    Dialog& dialog() { return dlg_; }
    // The control the next check refers to (the last one exchanged).
    void prepare(int id) { lastId_ = id; }
    int lastId() const { return lastId_; }
    // Shows the message, puts the focus on the last control and stops the exchange.
    void fail(const std::string& message);
    bool failed() const { return failed_; }
private:
    Dialog& dlg_;
    bool save_;
    int lastId_ = 0;
    bool failed_ = false;
};

void DDX_Text(DataExchange& dx, int id, std::string& value);
void DDX_Text(DataExchange& dx, int id, int& value);
void DDX_Text(DataExchange& dx, int id, unsigned& value);
void DDV_MaxChars(DataExchange& dx, const std::string& value, int maxChars);
void DDV_MinMaxInt(DataExchange& dx, int value, int minimum, int maximum);
void DDX_Check(DataExchange& dx, int id, int& value);
// The index of the checked button in the group that starts at id (-1: none).
void DDX_Radio(DataExchange& dx, int id, int& value);
void DDX_CBIndex(DataExchange& dx, int id, int& index);
void DDX_CBString(DataExchange& dx, int id, std::string& value);
void DDX_LBIndex(DataExchange& dx, int id, int& index);
void DDX_Slider(DataExchange& dx, int id, int& value);
// Binds a member to the control with that id.
template <class T>
void DDX_Control(DataExchange& dx, int id, T*& control) {
    if (!control) control = dx.dialog().template controlAs<T>(id);
}

} // namespace plat
