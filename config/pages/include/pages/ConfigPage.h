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

// The pages still to be filled by their own work.
class CCatalogs : public CConfigPage {
public:
    explicit CCatalogs(plat::WindowHandle parent) : CConfigPage(1267, "Media Catalogs", parent) {}
};
class CMovies : public CConfigPage {
public:
    explicit CMovies(plat::WindowHandle parent) : CConfigPage(1256, "Media Settings", parent) {}
};
class CEvents : public CConfigPage {
public:
    explicit CEvents(plat::WindowHandle parent) : CConfigPage(1264, "Events", parent) {}
};
class CCtrlDevices : public CConfigPage {
public:
    explicit CCtrlDevices(plat::WindowHandle parent) : CConfigPage(1265, "Control Devices", parent) {}
};
class CIRDevices : public CConfigPage {
public:
    explicit CIRDevices(plat::WindowHandle parent) : CConfigPage(1269, "IR Devices", parent) {}
    // Lists the IR plug-ins again (each later visit of the page).
    virtual void Reload() { ++m_nReloads; }
    int m_nReloads = 0;
};
