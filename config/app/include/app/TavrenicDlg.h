#pragma once
// The configuration program's main dialog: a column of page buttons and the page area in
// which one page shows at a time.
#include <functional>
#include <memory>

#include "catalogs/Catalogs.h"
#include "confguide/EPGManager.h"
#include "confplugins/Designs.h"
#include "confplugins/Plugins.h"
#include "devices/CtrlDevices.h"
#include "devices/IRDevices.h"
#include "events/Events.h"
#include "general/General.h"
#include "media/Movies.h"
#include "menus/Menus.h"
#include "pages/AboutLogs.h"
#include "pages/ConfigPage.h"
#include "plat/dialog/dialog.h"
#include "plat/gfx/image.h"
#include "tvcards/TVSettings.h"

class CTavrenicApp;
class CWaitDlg;

class CTavrenicDlg : public plat::Dialog {
public:
    static constexpr int IDD = 102;
    static constexpr int IDC_STRIP = 1010;
    static constexpr int IDC_PAGE_AREA = 1011;
    static constexpr int IDM_ABOUTBOX = 16;
    static plat::DialogTemplate Template();

    explicit CTavrenicDlg(CTavrenicApp& app);
    ~CTavrenicDlg() override;

    bool OnInitDialog() override;
    void OnOK() override {}           // Enter keeps the dialog
    void OnCancel() override;         // Esc and "Close" end it
    // Shows the page of a page button (one handler for all).
    void ShowPage(int buttonId);
    void OnSize();
    // Paints the client area; minimised, the program icon centred.
    void OnPaint(plat::Canvas& dc, bool minimized);
    // The icon shown while the minimised dialog is dragged: the program icon.
    const plat::Image& OnQueryDragIcon() const { return m_hIcon; }
    // The General page's wizard command: hides the main window, runs the setup wizard and
    // then ends the program (wizard mode) or rebuilds the General page and shows the window.
    void RunWizard();
    // Destroys the pages' windows and deletes the pages in their order.
    void DestroyPages();

    CConfigPage* CurrentPage() const { return m_pCurrent; }
    CConfigPage* Page(int buttonId) const;
    // The setup wizard (filled by the wizard's own work); null runs nothing.
    std::function<void()> m_fnRunWizard;
    // Windows created for a page (diagnostics of the page policy).
    int m_nCreates[13] = {};

    struct PageInfo {
        int button;
        const char* caption;
        enum Policy { Recreate, Keep, Reload } policy;
    };
    static const PageInfo kPages[13];

private:
    CTavrenicApp& m_app;
    plat::Image m_hIcon;
    CConfigPage* m_pCurrent = nullptr;
    std::unique_ptr<CGeneral> m_pGeneral;
    std::unique_ptr<CEPGManager> m_pEPG;
    std::unique_ptr<CTVSettings> m_pTVSettings;
    std::unique_ptr<CCatalogs> m_pCatalogs;
    std::unique_ptr<CMovies> m_pMovies;
    std::unique_ptr<CMenus> m_pMenus;
    std::unique_ptr<CDesigns> m_pDesigns;
    std::unique_ptr<CPlugins> m_pPlugins;
    std::unique_ptr<CEvents> m_pEvents;
    std::unique_ptr<CCtrlDevices> m_pCtrlDevices;
    std::unique_ptr<CIRDevices> m_pIRDevices;
    std::unique_ptr<CAbout> m_pAbout;
    std::unique_ptr<CLogs> m_pLogs;
    bool m_bPagesMade = false;
    int IndexOf(int buttonId) const;
};

// The About box of the system menu.
class CAboutDlg : public plat::Dialog {
public:
    static constexpr int IDD = 100;
    static plat::DialogTemplate Template();
    CAboutDlg();
    bool OnInitDialog() override;
};
