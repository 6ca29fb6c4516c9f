// Controls of a program's own class in place of a template's control.
#include <QtWidgets/QWidget>

#include <algorithm>

#include "plat/dialog/dialog.h"

namespace plat {

// Replaces an existing control with one of the caller's own class, taking over its id, place,
// text, styles and font. If there is nothing to replace or creation fails, null is returned, the
// old control stays and the passed one is destroyed.
Control* Dialog::subclassDlgItem(int id, std::unique_ptr<Control> control) {
    if (!control) return nullptr;
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [id](const std::unique_ptr<Control>& c) { return c->controlId() == id && c->exists(); });
    if (it == controls_.end()) return nullptr;
    Control& old = **it;
    const Rect r = old.rectInParent();
    const std::string text = old.text();
    const uint32_t style = old.style(), exStyle = old.exStyle();
    // Created hidden, so the two do not show on top of each other before the old one is gone.
    if (!control->create(*this, id, text, r, style & ~WS_VISIBLE, exStyle)) return nullptr;
    if (old.face() && control->face()) control->face()->setFont(old.face()->font());
    old.quiet_ = true;
    old.destroy();
    *it = std::move(control);
    Control* c = it->get();
    if (style & WS_VISIBLE) c->show(SW_SHOWNA);
    return c;
}

} // namespace plat
