#pragma once
// Property sheets (tabs with OK, Cancel and Apply) and wizards (Back, Next, Finish) whose
// pages are child dialogs.
#include <memory>
#include <string>
#include <vector>

#include "plat/dialog/dialog.h"
#include "plat/gfx/image.h"

namespace plat {

constexpr uint32_t PSWIZB_BACK = 0x1;
constexpr uint32_t PSWIZB_NEXT = 0x2;
constexpr uint32_t PSWIZB_FINISH = 0x4;
constexpr uint32_t PSWIZB_DISABLEDFINISH = 0x8;

class PropertySheet;

class PropertyPage : public Dialog {
public:
    explicit PropertyPage(DialogTemplate tmpl);
    // The page became the current one; false keeps the previous page.
    virtual bool OnSetActive();
    // The page is about to be left (or applied); default UpdateData(true). False stays.
    virtual bool OnKillActive();
    // Apply or OK on a modified page; default true (clears the modified flag).
    virtual bool OnApply();
    // Cancel: the page's changes are thrown away.
    virtual void OnReset() {}
    // Wizard buttons: 0 moves on, -1 stays, another value is the template id to go to.
    virtual int OnWizardNext() { return 0; }
    virtual int OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }
    // The wizard header's title and subtitle of this page.
    void setHeader(std::string title, std::string subTitle) {
        headerTitle_ = std::move(title);
        headerSubTitle_ = std::move(subTitle);
    }
    const std::string& headerTitle() const { return headerTitle_; }
    const std::string& headerSubTitle() const { return headerSubTitle_; }
    void SetModified(bool changed = true);
    bool isModified() const { return modified_; }
    PropertySheet* sheet() const { return sheet_; }
    LResult windowProc(MessageId msg, WParam wParam, LParam lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
    bool modified_ = false;
    std::string headerTitle_, headerSubTitle_;
};

class PropertySheet : public Dialog {
public:
    explicit PropertySheet(std::string caption, bool wizard = false);
    ~PropertySheet() override;
    void addPage(PropertyPage* page);   // not owned
    int pageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* getPage(int i) const;
    PropertyPage* getActivePage() const;
    int getActiveIndex() const { return active_; }
    bool SetActivePage(int index);
    void SetWizardButtons(uint32_t flags);
    uint32_t wizardButtons() const { return wizButtons_; }
    bool isWizard() const { return wizard_; }
    // A wizard with a header area above its pages (the active page's title and subtitle and
    // the header picture) and a watermark picture; set before the sheet is created.
    void setWizardHeader(Image header, Image watermark);
    bool hasWizardHeader() const { return header_; }
    // A wizard whose Finish button stands beside Next on every page (Next stays enabled on
    // the last page too); set before the sheet is created.
    void setFinishAlwaysShown(bool on) { finishAlways_ = on; }
    const Image& watermark() const { return watermark_; }
    // The header's controls.
    enum { IDC_HEADER_TITLE = 0x3030, IDC_HEADER_SUBTITLE, IDC_HEADER_PICTURE, IDC_HEADER_LINE };
    // Presses a sheet button (IDOK, IDCANCEL, ID_APPLY_NOW, ID_WIZBACK, ID_WIZNEXT,
    // ID_WIZFINISH) as a click does.
    void pressButton(int id);
    // Applies every modified page; false when a page refused.
    bool apply();

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LResult windowProc(MessageId msg, WParam wParam, LParam lParam) override;
    void pageChanged();

private:
    std::vector<PropertyPage*> pages_;
    std::vector<bool> created_;
    int active_ = -1;
    bool wizard_;
    uint32_t wizButtons_ = PSWIZB_NEXT;
    TabControl* tabs_ = nullptr;
    bool header_ = false;
    bool finishAlways_ = false;
    Image headerImage_, watermark_;
    void showHeader();
    Rect pageArea() const;
    bool activate(int index, bool kill);
    bool applyPages(bool onlyModified);
    bool createWindow(WindowHandle parent, bool asChild) override;
    int indexOfTemplate(int id) const;
};

} // namespace plat
