#pragma once
// The generic property frame: an object's named properties shown as edits and combo boxes
// in a modal dialog with OK, Cancel and Apply. Media-layer objects offer their settings
// through this interface.
#include <memory>
#include <string>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/ui/window.h"

namespace plat {

struct PropertyInfo {
    std::string name;
    std::vector<std::string> choices;  // non-empty: a combo box of these values
    bool readOnly = false;
};

class PropertySource {
public:
    virtual ~PropertySource() = default;
    // The caption of the frame (a filter's name).
    virtual std::string propertyFrameName() const = 0;
    // Empty: the object has no property pages.
    virtual std::vector<PropertyInfo> properties() const = 0;
    virtual std::string getProperty(const std::string& name) const = 0;
    // False when the value is refused (the frame says so and stays open).
    virtual bool setProperty(const std::string& name, const std::string& value) = 0;
};

// Opens the frame at (x, y) over owner, captioned with caption (empty: the object's name).
// E_POINTER without an object, E_NOTIMPL (nothing shown) for an object without properties,
// else S_OK after the frame closed.
HResult showPropertyFrame(WindowHandle owner, int x, int y, const std::string& caption, PropertySource* object);

// The object's properties as a child window filling parent's client area, without buttons:
// every value the user changes goes to the object at once (a refused one stays shown). The
// object must outlive the view. Null for an object without properties or no parent.
std::unique_ptr<Window> createPropertyView(WindowHandle parent, PropertySource* object);

} // namespace plat
