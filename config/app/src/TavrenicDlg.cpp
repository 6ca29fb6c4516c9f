/*
 * Runs the configuration window: a click on a page button reaches ShowPage, which hides the
 * current page, creates or refreshes the chosen one by its policy in kPages, and fits it into the
 * page area. OnInitDialog makes the page objects, opens General and, in wizard mode or after a yes
 * to the first-run question, goes on to RunWizard. m_pCurrent points into the page objects without
 * owning them, so DestroyPages clears it before deleting any. The About box at the end is
 * independent of the pages.
 */
#include "app/TavrenicDlg.h"

#include <QtWidgets/QWidget>

#include "app/PageButton.h"
#include "app/Tavrenic.h"
#include "app/WaitDlg.h"
#include "controls/SysColors.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "wizard/Wizard.h"

using namespace plat;

// The position in this table is also the index into kButtonY and m_nCreates, so the three must
// keep the same order and length. Recreate builds a new window at each change to the page, Keep
// builds it once, and Reload builds it once and refreshes its data later.
const CTavrenicDlg::PageInfo CTavrenicDlg::kPages[13] = {
    {1014, "General", PageInfo::Recreate},       {1013, "TV/Gude Settings", PageInfo::Keep},
    {1020, "TV Cards", PageInfo::Reload},        {1018, "Media Catalogs", PageInfo::Recreate},
    {1015, "Media Settings", PageInfo::Recreate}, {1016, "Menus", PageInfo::Recreate},
    {1468, "Designs", PageInfo::Recreate},       {1467, "Plugins", PageInfo::Keep},
    {1017, "Events", PageInfo::Recreate},        {1021, "Control Devices", PageInfo::Keep},
    {1023, "IR Devices", PageInfo::Reload},      {1024, "Logs", PageInfo::Keep},
    {1022, "About", PageInfo::Keep},
};

namespace {
// Top edges in dialog units, one per kPages entry. The wider steps, 98 to 125 and 237 to 265, set
// Menus and Logs apart from the button above.
constexpr int kButtonY[13] = {10, 32, 54, 76, 98, 125, 147, 169, 192, 215, 237, 265, 288};
}  // namespace

DialogTemplate CTavrenicDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Nuvadex Configuration";
    t.cx = 525;
    t.cy = 333;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_BORDER | DS_MODALFRAME | DS_SETFONT;
    t.controls.push_back(ctl("STATIC", IDC_STRIP, "", 6, 6, 56, 305, WS_CHILD | WS_VISIBLE));
    for (int i = 0; i < 13; ++i) {
        const PageInfo& p = kPages[i];
        uint32_t style = BS_AUTORADIOBUTTON | BS_PUSHLIKE | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        // CPageButton splits a wide caption only on buttons with this style.
        if (p.button != 1014 && p.button != 1016 && p.button != 1017) style |= BS_MULTILINE;
        // Only the first button opens a group, so the radio buttons that follow belong to it and
        // exclude one another.
        if (i == 0) style |= WS_GROUP;
        t.controls.push_back(ctl("BUTTON", p.button, p.caption, 10, kButtonY[i], 48, 20, style));
    }
    t.controls.push_back(groupBox(IDC_PAGE_AREA, "", 69, 3, 449, 309));
    t.controls.push_back(pushButton(IDCANCEL, "Close", 456, 315, 50, 16, WS_TABSTOP));
    return t;
}

CTavrenicDlg::CTavrenicDlg(CTavrenicApp& app) : Dialog(Template()), m_app(app) {
    m_hIcon = LoadResourceImage(":/config/app/128.png");
    m_fnRunWizard = [this] {
        CWizard wizard("NDX Wizard", handle());
        wizard.DoModal(handle());
    };

    for (const PageInfo& p : kPages) {
        const int id = p.button;
        onCommand(id, [this, id] { ShowPage(id); });
    }
    // The strip behind the page buttons in its own colour.
    onMessage(WM_CTLCOLORSTATIC, [this](WParam w, LParam l) -> LResult {
        Window* c = Window::fromHandle(static_cast<WindowHandle>(l));
        // The nonzero result tells the sender that the colour was set; other static controls keep
        // the default handling.
        if (c && c->controlId() == IDC_STRIP) {
            auto* cc = reinterpret_cast<CtlColor*>(w);
            cc->setBack = true;
            cc->back = rgb(32, 32, 96);
            return 1;
        }
        return defaultProc(WM_CTLCOLORSTATIC, w, l);
    });
    onMessage(WM_SYSCOMMAND, [this](WParam w, LParam l) -> LResult {
        // The system uses the low four bits of this command for itself, so they are masked off.
        // IDM_ABOUTBOX is 16, which the mask leaves unchanged.
        if ((w & 0xFFF0) == IDM_ABOUTBOX) {
            CAboutDlg about;
            about.DoModal(handle());
            return 0;
        }
        return defaultProc(WM_SYSCOMMAND, w, l);
    });
    onMessage(WM_SIZE, [this](WParam, LParam) -> LResult {
        OnSize();
        return 0;
    });
    onMessage(WM_PAINT, [this](WParam, LParam) -> LResult {
        if (Canvas* c = paintCanvas()) OnPaint(*c, widget() && widget()->isMinimized());
        return 0;
    });
    // The pages go while their parent window is being destroyed. The destructor calls DestroyPages
    // again, which then finds m_bPagesMade false and does nothing.
    onMessage(WM_DESTROY, [this](WParam, LParam) -> LResult {
        DestroyPages();
        return 0;
    });
}

CTavrenicDlg::~CTavrenicDlg() { DestroyPages(); }

bool CTavrenicDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The page buttons are drawn flat and push-like.
    for (const PageInfo& p : kPages) subclassDlgItem(p.button, std::make_unique<CPageButton>());
    if (m_app.m_bWizardMode) {
        // Never seen: the wizard is all the user gets.
        show(SW_HIDE);
        // Also shrinks the window to zero size, as SWP_NOSIZE is not given.
        setWindowPos(HWND_TOP, -100, -100, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        setStyle(style() & ~WS_VISIBLE);
    }
    const std::string about = "&About Nuvadex Configuration...";
    if (!about.empty()) {
        systemMenu().appendMenu(MF_SEPARATOR);
        systemMenu().appendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    if (!m_hIcon.isNull()) {
        setIcon(m_hIcon, true);
        setIcon(m_hIcon, false);
    }
    {
        CWaitDlg wait(handle());
        wait.Show("Please Wait...");
        if (!m_bPagesMade) {
            m_bPagesMade = true;
            m_pMovies = std::make_unique<CMovies>(handle());
            m_pCatalogs = std::make_unique<CCatalogs>(handle());
            m_pGeneral = std::make_unique<CGeneral>(handle());
            // Routes the page's wizard command to the dialog, which has to hide itself and rebuild
            // that very page.
            m_pGeneral->m_fnRunWizard = [this] { RunWizard(); };
            m_pTVSettings = std::make_unique<CTVSettings>(handle(), m_app.m_bTraceTV);
            m_pEPG = std::make_unique<CEPGManager>(handle());
            m_pMenus = std::make_unique<CMenus>(handle());
            m_pEvents = std::make_unique<CEvents>(handle());
            m_pCtrlDevices = std::make_unique<CCtrlDevices>(handle());
            m_pIRDevices = std::make_unique<CIRDevices>(handle());
            m_pPlugins = std::make_unique<CPlugins>(handle());
            m_pDesigns = std::make_unique<CDesigns>(handle());
            m_pAbout = std::make_unique<CAbout>(handle());
            m_pLogs = std::make_unique<CLogs>(handle());
        }
        // Hidden but not removed: OnSize still reads the pages' position from its rectangle.
        if (Control* area = control(IDC_PAGE_AREA)) area->show(SW_HIDE);
        checkDlgButton(1014, BST_CHECKED);
        // Checking a button sends no command, so the click is sent by hand and General opens
        // through the same handler as a user's click.
        send(WM_COMMAND, makeWParam(1014, BN_CLICKED), 0);
    }
    if (!m_app.m_bWizardMode) {
        Profile& profile = appProfile();
        if (profile.getInt("Settings", "DoneWizard", 0) != 0) return true;
        // Written before the question is asked, so a "no" counts as well and the question does not
        // return at the next start.
        profile.writeInt("Settings", "DoneWizard", 1);
        if (messageBox(handle(), "Would you like to run the Configuration Wizard now ?", "Nuvadex Configuration",
                       MB_ICONQUESTION | MB_YESNO) != IDYES)
            return true;
    }
    RunWizard();
    return true;
}

void CTavrenicDlg::RunWizard() {
    show(SW_HIDE);
    if (m_fnRunWizard) m_fnRunWizard();
    if (m_app.m_bWizardMode) {
        EndDialog(IDCANCEL);
        return;
    }
    {
        CWaitDlg wait(handle());
        wait.Show("Please Wait...");
        // Without this ShowPage would take General for the page already showing and return at
        // once. When another page is current, ShowPage hides it instead.
        if (m_pCurrent == m_pGeneral.get()) m_pCurrent = nullptr;
        if (m_pGeneral && m_pGeneral->exists()) m_pGeneral->destroy();
        ShowPage(1014);
    }
    show(SW_SHOW);
}

void CTavrenicDlg::OnCancel() { EndDialog(IDCANCEL); }

int CTavrenicDlg::IndexOf(int buttonId) const {
    for (int i = 0; i < 13; ++i)
        if (kPages[i].button == buttonId) return i;
    return -1;
}

// Gives null for an unknown button, and for every button before OnInitDialog has made the pages or
// after DestroyPages.
CConfigPage* CTavrenicDlg::Page(int buttonId) const {
    switch (buttonId) {
    case 1014: return m_pGeneral.get();
    case 1013: return m_pEPG.get();
    case 1020: return m_pTVSettings.get();
    case 1018: return m_pCatalogs.get();
    case 1015: return m_pMovies.get();
    case 1016: return m_pMenus.get();
    case 1468: return m_pDesigns.get();
    case 1467: return m_pPlugins.get();
    case 1017: return m_pEvents.get();
    case 1021: return m_pCtrlDevices.get();
    case 1023: return m_pIRDevices.get();
    case 1024: return m_pLogs.get();
    case 1022: return m_pAbout.get();
    default: return nullptr;
    }
}

void CTavrenicDlg::ShowPage(int buttonId) {
    CConfigPage* page = Page(buttonId);
    const int index = IndexOf(buttonId);
    // A click on the button of the current page does nothing, so even a Recreate page keeps its
    // window until another page has been chosen.
    if (!page || index < 0 || page == m_pCurrent) return;
    // The old page is only hidden; a Recreate page loses its window when it is next chosen, not
    // when it is left.
    if (m_pCurrent && m_pCurrent->exists()) m_pCurrent->show(SW_HIDE);
    switch (kPages[index].policy) {
    case PageInfo::Recreate:
        if (page->exists()) page->destroy();
        if (page->CreatePage()) ++m_nCreates[index];
        break;
    case PageInfo::Keep:
        if (!page->exists() && page->CreatePage()) ++m_nCreates[index];
        break;
    case PageInfo::Reload:
        if (!page->exists()) {
            if (page->CreatePage()) ++m_nCreates[index];
        } else if (buttonId == 1020) {
            m_pTVSettings->ReloadDefinitions();
        } else {
            m_pIRDevices->Reload();
        }
        break;
    }
    // Set before OnSize, which moves m_pCurrent, so the page is in place before it is shown. A
    // page whose creation failed becomes current too, hence the exists() tests.
    m_pCurrent = page;
    OnSize();
    if (page->exists()) page->show(SW_SHOW);
}

void CTavrenicDlg::OnSize() {
    if (!m_pCurrent || !m_pCurrent->exists()) return;
    if (Control* area = control(IDC_PAGE_AREA)) m_pCurrent->move(area->rectInParent(), true);
}

void CTavrenicDlg::OnPaint(Canvas& dc, bool minimized) {
    if (minimized && !m_hIcon.isNull()) {
        const Rect rc = clientRect();
        // Adding 1 puts an odd spare pixel on the left: in a width of 45 an icon of 32 starts at
        // (45 - 32 + 1) / 2 = 7, with 6 left over on the right.
        const int x = (rc.width() - m_hIcon.width() + 1) / 2;
        const int y = (rc.height() - m_hIcon.height() + 1) / 2;
        dc.drawImage(m_hIcon, Rect::fromSize(x, y, m_hIcon.width(), m_hIcon.height()));
        return;
    }
    defaultProc(WM_PAINT, 0, 0);
}

void CTavrenicDlg::DestroyPages() {
    if (!m_bPagesMade) return;
    // Cleared first, so a nested or later call returns at once.
    m_bPagesMade = false;
    m_pCurrent = nullptr;
    // The TV settings and guide windows are destroyed before any page object is deleted.
    if (m_pTVSettings && m_pTVSettings->exists()) m_pTVSettings->destroy();
    if (m_pEPG && m_pEPG->exists()) m_pEPG->destroy();
    m_pMovies.reset();
    m_pCatalogs.reset();
    m_pGeneral.reset();
    m_pTVSettings.reset();
    m_pEPG.reset();
    try {
        m_pMenus.reset();
    } catch (...) {
        // The menus page may throw while it goes; nothing of it is needed any more.
    }
    m_pEvents.reset();
    m_pCtrlDevices.reset();
    m_pIRDevices.reset();
    m_pAbout.reset();
    m_pLogs.reset();
    m_pPlugins.reset();
    m_pDesigns.reset();
}

// --- About box ----------------------------------------------------------------------------------------

DialogTemplate CAboutDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "About Tavrenic";
    t.cx = 235;
    t.cy = 55;
    t.controls = {
        ctl("STATIC", IDC_STATIC, "", 11, 17, 20, 20, SS_ICON | WS_CHILD | WS_VISIBLE),
        ltext(IDC_STATIC, "Tavrenic Version 1.0", 40, 10, 119, 8),
        defPushButton(IDOK, "OK", 178, 7, 50, 16, WS_GROUP),
    };
    return t;
}

CAboutDlg::CAboutDlg() : Dialog(Template()) {}

// Finds the icon by its style type, because both statics share IDC_STATIC and a lookup by id could
// not tell them apart.
bool CAboutDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The program icon in the icon control (an unnamed static, like the text).
    for (plat::WindowHandle h : children())
        if (auto* icon = dynamic_cast<plat::StaticText*>(plat::Window::fromHandle(h)); icon && (icon->style() & SS_TYPEMASK) == SS_ICON)
            icon->setImage(LoadResourceImage(":/config/app/128.png"));
    return true;
}
