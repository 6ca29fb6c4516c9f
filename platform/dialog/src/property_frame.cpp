// The generic property frame.
#include <algorithm>

#include "plat/dialog/common.h"
#include "plat/dialog/dialog.h"
#include "plat/dialog/property_frame.h"

namespace plat {

namespace {
// Builds a dialog from whatever properties an object reports, either as a modal frame that holds
// edits until OK or Apply, or as a child view that writes changes while the user makes them. Both
// entry points ask the object for its list, lay out the rows through AddPropertyRows() and then
// move the same list into the dialog. Row i, control id kFirstId + i and props_[i] therefore stand
// for the same property, and that order must not change after the rows are built.
constexpr int kFirstId = 1000;
constexpr int kRowHeight = 18;

class PropertyFrame : public Dialog {
public:
    PropertyFrame(DialogTemplate t, PropertySource& obj, std::vector<PropertyInfo> props)
        : Dialog(std::move(t)), obj_(obj), props_(std::move(props)) {
        onCommand(ID_APPLY_NOW, [this] { write(); });
    }
    bool OnInitDialog() override {
        for (size_t i = 0; i < props_.size(); ++i) {
            const int id = kFirstId + static_cast<int>(i);
            const std::string v = obj_.getProperty(props_[i].name);
            original_.push_back(v);
            // The row's control decides the path: a combo box is filled and selected, anything
            // else just gets the text.
            if (auto* c = controlAs<ComboBox>(id)) {
                for (const std::string& ch : props_[i].choices) c->addString(ch);
                c->setCurSel(c->findStringExact(-1, v));
            } else if (Control* e = control(id)) {
                e->setText(v);
            }
        }
        return true;
    }
    void OnOK() override {
        if (write()) EndDialog(IDOK);
    }

private:
    // Sends changed, writable values in row order and stops at the first refusal with the focus on
    // that row. Rows accepted before it stay written: if row 0 passes and row 1 fails, the next OK
    // sends row 0 again only if it was edited once more.
    bool write() {
        for (size_t i = 0; i < props_.size(); ++i) {
            const int id = kFirstId + static_cast<int>(i);
            if (props_[i].readOnly) continue;
            const std::string v = getDlgItemText(id);
            if (v == original_[i]) continue;
            if (!obj_.setProperty(props_[i].name, v)) {
                messageBox(handle(), "The value of \"" + props_[i].name + "\" is not valid.", title(),
                           MB_OK | MB_ICONEXCLAMATION);
                gotoDlgCtrl(id);
                return false;
            }
            original_[i] = v;
        }
        return true;
    }
    // Held by reference, so the object must outlive the dialog.
    PropertySource& obj_;
    std::vector<PropertyInfo> props_;
    // The text last read from or accepted by the object, per row; write() compares against it.
    std::vector<std::string> original_;
};

// A row per property: its name and an edit, or a combo box of its choices.
void AddPropertyRows(DialogTemplate& t, const std::vector<PropertyInfo>& props) {
    const int rows = static_cast<int>(props.size());
    for (int i = 0; i < rows; ++i) {
        const PropertyInfo& p = props[static_cast<size_t>(i)];
        // Row 2 starts at 7 + 2 * 18 = 43; its label sits 2 units lower to line up with the text
        // in the field.
        const int y0 = 7 + i * kRowHeight;
        t.controls.push_back(ltext(IDC_STATIC, p.name + ":", 7, y0 + 2, 90, 8));
        // A combo box has no read-only style, so it is disabled instead. Its height of 100
        // includes the dropped list.
        if (!p.choices.empty())
            t.controls.push_back(comboBox(kFirstId + i, 100, y0, 153, 100, CBS_DROPDOWNLIST | (p.readOnly ? WS_DISABLED : 0)));
        else
            t.controls.push_back(editText(kFirstId + i, 100, y0, 153, 14, ES_AUTOHSCROLL | (p.readOnly ? ES_READONLY : 0)));
    }
}

// The rows as a child of another window: every change goes to the object at once.
class PropertyView : public Dialog {
public:
    PropertyView(DialogTemplate t, PropertySource& obj, std::vector<PropertyInfo> props)
        : Dialog(std::move(t)), obj_(obj), props_(std::move(props)) {
        onMessage(WM_COMMAND, [this](WParam wp, LParam lp) {
            // The low word is the control id and the high word the notification: 0x030003E9 is
            // EN_CHANGE from control 1001, row 1.
            const int id = int(wp & 0xFFFF), code = int(wp >> 16 & 0xFFFF);
            const size_t i = size_t(id - kFirstId);
            if (!filling_ && id >= kFirstId && i < props_.size() && !props_[i].readOnly &&
                (code == EN_CHANGE || code == CBN_SELCHANGE))
                obj_.setProperty(props_[i].name, getDlgItemText(id));
            return defaultProc(WM_COMMAND, wp, lp);
        });
    }
    bool OnInitDialog() override {
        // Setting the text can raise EN_CHANGE; without the flag, the handler would write the
        // values just read back to the object.
        filling_ = true;
        for (size_t i = 0; i < props_.size(); ++i) {
            const int id = kFirstId + static_cast<int>(i);
            const std::string v = obj_.getProperty(props_[i].name);
            if (auto* c = controlAs<ComboBox>(id)) {
                for (const std::string& ch : props_[i].choices) c->addString(ch);
                c->setCurSel(c->findStringExact(-1, v));
            } else if (Control* e = control(id)) {
                e->setText(v);
            }
        }
        filling_ = false;
        return true;
    }
    // The view lives inside another window, so Enter or Escape must not close it.
    void OnOK() override {}
    void OnCancel() override {}

private:
    PropertySource& obj_;
    std::vector<PropertyInfo> props_;
    bool filling_ = false;
};

} // namespace

std::unique_ptr<Window> createPropertyView(WindowHandle parent, PropertySource* object) {
    Window* host = Window::fromHandle(parent);
    if (!object || !host) return nullptr;
    std::vector<PropertyInfo> props = object->properties();
    if (props.empty()) return nullptr;
    DialogTemplate t;
    t.style = WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_CONTROL;
    t.cx = 260;
    t.cy = 7 + static_cast<int>(props.size()) * kRowHeight;
    AddPropertyRows(t, props);
    auto view = std::make_unique<PropertyView>(std::move(t), *object, std::move(props));
    if (!view->createModeless(parent, true)) return nullptr;
    view->move(host->clientRect());
    return view;
}

// The position is in the owner's client coordinates if the owner is a known window, otherwise in
// screen coordinates. S_OK says that the frame was shown, not that the user pressed OK.
HResult showPropertyFrame(WindowHandle owner, int x, int y, const std::string& caption, PropertySource* object) {
    if (!object) return E_POINTER;
    std::vector<PropertyInfo> props = object->properties();
    if (props.empty()) return E_NOTIMPL;
    DialogTemplate t;
    t.caption = caption.empty() ? object->propertyFrameName() : caption;
    t.cx = 260;
    const int rows = static_cast<int>(props.size());
    // Three rows give 7 + 54 + 4 + 14 + 7 = 86, which puts the buttons at 65, 4 units below the
    // rows.
    t.cy = 7 + rows * kRowHeight + 4 + 14 + 7;
    AddPropertyRows(t, props);
    const int by = t.cy - 7 - 14;
    t.controls.push_back(defPushButton(IDOK, "OK", 95, by, 50, 14));
    t.controls.push_back(pushButton(IDCANCEL, "Cancel", 149, by, 50, 14));
    t.controls.push_back(pushButton(ID_APPLY_NOW, "&Apply", 203, by, 50, 14));
    PropertyFrame frame(std::move(t), *object, std::move(props));
    Point at{x, y};
    if (Window* o = Window::fromHandle(owner)) at = o->clientToScreen(at);
    frame.setPosition(at);
    frame.DoModal(owner);
    return S_OK;
}

} // namespace plat
