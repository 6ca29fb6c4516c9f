#pragma once
// Property pages of filters: a filter lists its pages; a page works on the filters it is
// given, holds edited field values until it is applied, and tells its site when it
// becomes dirty. A page can be activated invisibly (no window: fields are set and applied
// by code) or shown, with the filter's other pages, in the property frame of the dialog kit.
#include <functional>
#include <string>
#include <vector>

#include "plat/dialog/property_frame.h"
#include "plat/media/graph.h"

namespace plat {

constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;
constexpr uint32_t PROPPAGESTATUS_VALIDATE = 0x2;

class PropertyPageSite : public virtual Object {
public:
    virtual void onStatusChange(uint32_t flags) = 0;
};

class FilterPropertyPage : public virtual Object {
public:
    virtual std::string title() const = 0;
    virtual HResult setPageSite(const Ref<PropertyPageSite>& site) = 0;
    // The filters the page edits; E_NOINTERFACE when none is of the page's kind. An empty
    // list releases them.
    virtual HResult setObjects(const std::vector<Ref<Filter>>& objects) = 0;
    // Shows the page's fields in a child window filling parent's client area (edits made
    // there are the page's, applied with it); kNoWindow activates the page invisibly.
    // E_UNEXPECTED without objects.
    virtual HResult activate(WindowHandle parent) = 0;
    virtual HResult deactivate() = 0;
    virtual std::vector<PropertyInfo> fields() const = 0;
    // The edited value when there is one, else the filter's. E_INVALIDARG: no such field.
    virtual HResult getField(const std::string& name, std::string* value) const = 0;
    // E_INVALIDARG for an unknown or read-only field or a value outside its choices;
    // E_UNEXPECTED when the page is not active.
    virtual HResult setField(const std::string& name, const std::string& value) = 0;
    // S_OK when edits wait to be applied, S_FALSE otherwise.
    virtual HResult isPageDirty() const = 0;
    // Hands the edits to the filters; the first refusal stops and is returned (the
    // refused and later edits stay pending).
    virtual HResult apply() = 0;
};

class SpecifyPropertyPages : public virtual Object {
public:
    virtual std::vector<Ref<FilterPropertyPage>> propertyPages() = 0;
};

// A page of named fields read and written through functions (the built-in filters' pages).
struct PageField {
    PropertyInfo info;
    std::function<std::string()> get;
    std::function<HResult(const std::string&)> set;
};
Ref<FilterPropertyPage> makeFieldPage(std::string title, const Guid& filterClass,
                                      std::function<std::vector<PageField>(const Ref<Filter>&)> fieldsOf);

// The same for the filters accepts takes (filters of several classes with one face).
Ref<FilterPropertyPage> makeFieldPage(std::string title, std::function<bool(const Ref<Filter>&)> accepts,
                                      std::function<std::vector<PageField>(const Ref<Filter>&)> fieldsOf);

// The pages of a capture device's faces, each only when the filter has that face:
// "Video Proc Amp" (the picture controls the device reports a range for), "Crossbar" (the
// input routed to each output), "TV Tuner" (input type, country, video standard, channel;
// frequency and signal shown) and "TV Audio" (the sound mode). Field names are unique
// across the pages. Changes are made on the device as the page applies them.
std::vector<Ref<FilterPropertyPage>> devicePropertyPages(const Ref<Filter>& filter);

// The filter's pages in the property frame, owned by owner at (x, y); OK and Apply apply
// every page. E_NOTIMPL when the filter has no pages.
HResult showFilterPropertyPages(WindowHandle owner, int x, int y, const std::string& caption, const Ref<Filter>& filter);

} // namespace plat
