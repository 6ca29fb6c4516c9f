// Property pages of filters.
#include "plat/media/proppage.h"

#include <algorithm>
#include <map>
#include <memory>

namespace plat {

namespace {

// Lets a user edit a filter's settings as named string values. A FieldPage binds to the first
// filter it accepts, reads values through the field getters, parks edits in pending_ and sends
// them to the filter in apply. PageFields offers one page to the dialog kit's view, while
// PagesSource joins the pages of a filter for one frame and applies a change at once. A page has
// to be given its filter before it can be activated, and has to be active before it takes edits.
class FieldPage;

// The page's fields for the dialog kit's view: a change is an edit of the page, applied
// with the page.
class PageFields final : public PropertySource {
public:
    explicit PageFields(FilterPropertyPage& page) : page_(page) {}
    std::string propertyFrameName() const override { return page_.title(); }
    std::vector<PropertyInfo> properties() const override { return page_.fields(); }
    std::string getProperty(const std::string& name) const override {
        // Stays empty when the page has no field of that name, since the result of getField is not
        // looked at.
        std::string v;
        page_.getField(name, &v);
        return v;
    }
    bool setProperty(const std::string& name, const std::string& value) override {
        return succeeded(page_.setField(name, value));
    }

private:
    FilterPropertyPage& page_;
};

class FieldPage final : public FilterPropertyPage {
public:
    FieldPage(std::string title, std::function<bool(const Ref<Filter>&)> accepts,
              std::function<std::vector<PageField>(const Ref<Filter>&)> fieldsOf)
        : title_(std::move(title)), accepts_(std::move(accepts)), fieldsOf_(std::move(fieldsOf)) {}

    std::string title() const override { return title_; }
    HResult setPageSite(const Ref<PropertyPageSite>& site) override {
        site_ = site;
        return S_OK;
    }
    HResult setObjects(const std::vector<Ref<Filter>>& objects) override {
        // The view goes first because it reads this page's fields through source_. Unapplied edits
        // are dropped with the old filter, and the page has to be activated again before setField
        // works.
        view_.reset();
        filter_ = nullptr;
        fields_.clear();
        pending_.clear();
        active_ = false;
        // The first accepted filter wins and later ones are ignored. An empty list is the way to
        // let go of the filter, so it succeeds; a list with no acceptable filter does not.
        for (const Ref<Filter>& f : objects)
            if (f && accepts_(f)) {
                filter_ = f;
                fields_ = fieldsOf_(f);
                return S_OK;
            }
        return objects.empty() ? S_OK : E_NOINTERFACE;
    }
    HResult activate(WindowHandle parent) override {
        if (!filter_) return E_UNEXPECTED;
        active_ = true;
        view_.reset();
        // Without a parent the page is active but shows nothing, which is how
        // showFilterPropertyPages uses it to edit through another view.
        if (parent != kNoWindow) {
            view_ = createPropertyView(parent, &source_);
            if (!view_) {
                active_ = false;
                return E_FAIL;
            }
        }
        return S_OK;
    }
    HResult deactivate() override {
        // Pending edits survive this, and apply asks for a filter rather than for an active page,
        // so they can still be applied afterwards.
        view_.reset();
        active_ = false;
        return S_OK;
    }
    std::vector<PropertyInfo> fields() const override {
        std::vector<PropertyInfo> out;
        for (const PageField& f : fields_) out.push_back(f.info);
        return out;
    }
    HResult getField(const std::string& name, std::string* value) const override {
        if (!value) return E_POINTER;
        const PageField* f = find(name);
        if (!f) return E_INVALIDARG;
        auto it = pending_.find(name);
        *value = it != pending_.end() ? it->second : f->get();
        return S_OK;
    }
    HResult setField(const std::string& name, const std::string& value) override {
        if (!active_) return E_UNEXPECTED;
        const PageField* f = find(name);
        // A field without a setter counts as read-only even if its info does not say so.
        if (!f || f->info.readOnly || !f->set) return E_INVALIDARG;
        if (!f->info.choices.empty() &&
            std::find(f->info.choices.begin(), f->info.choices.end(), value) == f->info.choices.end())
            return E_INVALIDARG;
        // The site hears about the change from clean to dirty, not about further edits while the
        // page is already dirty.
        const bool wasDirty = !pending_.empty();
        pending_[name] = value;
        if (!wasDirty && site_) site_->onStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
        return S_OK;
    }
    HResult isPageDirty() const override { return pending_.empty() ? S_FALSE : S_OK; }
    HResult apply() override {
        if (!filter_) return E_UNEXPECTED;
        // In the page's field order, so fields that depend on others apply after them.
        for (const PageField& f : fields_) {
            auto it = pending_.find(f.info.name);
            if (it == pending_.end()) continue;
            // A failure stops here with this edit and the later ones still pending. With edits to
            // A, B and C and a failing B, A is set and forgotten, and the next apply starts again
            // at B.
            HResult hr = f.set(it->second);
            if (failed(hr)) return hr;
            pending_.erase(it);
        }
        return S_OK;
    }

private:
    // The pointer goes into fields_, so it is good until setObjects replaces them.
    const PageField* find(const std::string& name) const {
        for (const PageField& f : fields_)
            if (f.info.name == name) return &f;
        return nullptr;
    }

    std::string title_;
    std::function<bool(const Ref<Filter>&)> accepts_;
    std::function<std::vector<PageField>(const Ref<Filter>&)> fieldsOf_;
    Ref<PropertyPageSite> site_;
    Ref<Filter> filter_;
    std::vector<PageField> fields_;
    std::map<std::string, std::string> pending_;
    bool active_ = false;
    // Merely stores the reference, so it may be made while the page is still under construction.
    PageFields source_{*this};
    // Declared after source_ and so destroyed before it, as the view holds a pointer to source_.
    std::unique_ptr<Window> view_;  // shown inside the parent given to activate
};

// The frame's view of a filter's pages: every page's fields, applied page by page.
class PagesSource final : public PropertySource {
public:
    PagesSource(std::string name, std::vector<Ref<FilterPropertyPage>> pages) : name_(std::move(name)), pages_(std::move(pages)) {}
    std::string propertyFrameName() const override { return name_; }
    std::vector<PropertyInfo> properties() const override {
        std::vector<PropertyInfo> out;
        for (const auto& p : pages_)
            for (PropertyInfo i : p->fields()) out.push_back(std::move(i));
        return out;
    }
    std::string getProperty(const std::string& name) const override {
        std::string v;
        // The first page that knows the name answers; a field of the same name on a later page is
        // hidden.
        for (const auto& p : pages_)
            if (succeeded(p->getField(name, &v))) return v;
        return {};
    }
    bool setProperty(const std::string& name, const std::string& value) override {
        for (const auto& p : pages_) {
            std::string cur;
            // A successful read is the test for whether the page owns the name. The first owner
            // decides the result, and later pages are not tried if it refuses.
            if (failed(p->getField(name, &cur))) continue;
            return succeeded(p->setField(name, value)) && succeeded(p->apply());
        }
        return false;
    }

private:
    std::string name_;
    std::vector<Ref<FilterPropertyPage>> pages_;
};

} // namespace

Ref<FilterPropertyPage> makeFieldPage(std::string title, const Guid& filterClass,
                                      std::function<std::vector<PageField>(const Ref<Filter>&)> fieldsOf) {
    // The class id is captured by value because the page outlives the caller's reference.
    // setObjects checks for null before it calls this test.
    return makeFieldPage(
        std::move(title), [filterClass](const Ref<Filter>& f) { return f->classId() == filterClass; }, std::move(fieldsOf));
}

Ref<FilterPropertyPage> makeFieldPage(std::string title, std::function<bool(const Ref<Filter>&)> accepts,
                                      std::function<std::vector<PageField>(const Ref<Filter>&)> fieldsOf) {
    return Ref<FilterPropertyPage>(makeObject<FieldPage>(std::move(title), std::move(accepts), std::move(fieldsOf)));
}

HResult showFilterPropertyPages(WindowHandle owner, int x, int y, const std::string& caption, const Ref<Filter>& filter) {
    if (!filter) return E_POINTER;
    auto lister = queryInterface<SpecifyPropertyPages>(filter);
    if (!lister) return E_NOTIMPL;
    std::vector<Ref<FilterPropertyPage>> pages = lister->propertyPages();
    for (auto& p : pages) {
        // Pages refuse setField until they are active, so each is bound and activated without a
        // window before the frame can change anything.
        p->setObjects({filter});
        p->activate(kNoWindow);  // the frame shows the fields
    }
    PagesSource source(filter->name().empty() ? filter->friendlyName() : filter->name(), pages);
    HResult hr = showPropertyFrame(owner, x, y, caption, &source);
    // The frame has returned, so nothing reads source any more; clearing the objects drops the
    // pages' references to the filter.
    for (auto& p : pages) {
        p->deactivate();
        p->setObjects({});
    }
    return hr;
}

} // namespace plat
