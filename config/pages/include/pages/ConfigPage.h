#pragma once
// The pages of the configuration program's main dialog: modeless child dialogs created from
// their templates with the main dialog as parent. Pages whose content is not built yet
// are empty pages of the page area's size.
#include <functional>
#include <string>

#include "plat/dialog/dialog.h"

class CConfigPage : public plat::Dialog {
public:
    CConfigPage(int templateId, std::string name, plat::WindowHandle parent);
    ~CConfigPage() override;
    // Creates the page's window (hidden) inside the main dialog.
    bool CreatePage();
    int TemplateId() const { return m_nTemplate; }
    const std::string& Name() const { return m_sName; }
    plat::WindowHandle ParentWnd() const { return m_parent; }
    // Esc on a page is the main dialog's cancel command.
    void OnCancel() override;
    void OnOK() override {}

    // Told when a page object goes (diagnostics of the main dialog's order).
    static std::function<void(const CConfigPage&)> s_onDeleted;

protected:
    static plat::DialogTemplate PageTemplate(int id, int cx = 450, int cy = 284);

private:
    int m_nTemplate;
    std::string m_sName;
    plat::WindowHandle m_parent;
};

// The page still to be filled by its own work.
