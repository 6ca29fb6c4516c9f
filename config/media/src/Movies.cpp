/*
 * Runs the Media Settings page and its Photos tab. The page creates four child dialogs over the
 * tab control's area when it opens, then shows one and hides the others as the selection changes.
 * Each tab loads its own settings on creation and writes them back in SaveSettings, which Apply
 * calls on the four in turn. Changes therefore stay in the controls and members until Apply. The
 * Photos tab keeps its colour in m_color, which the swatch button shows and the colour dialog
 * changes.
 */
#include "media/Movies.h"

#include <cstdlib>

#include "app/WaitDlg.h"
#include "controls/ButtonST.h"
#include "media/DesignViews.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/registry/profile.h"

using namespace plat;

Color ParseBackColor(const std::string& text) {
    int c[3] = {0, 0, 0};
    int n = 0;
    for (const std::string& piece : split(text, ',', false)) {
        if (n == 3) break;
        // The second modulo brings negative remainders into 0..255: -1 gives 255, and 300 gives
        // 44. Text that is not a number gives 0.
        c[n++] = static_cast<int>(((std::strtol(piece.c_str(), nullptr, 10) % 256) + 256) % 256);
    }
    return rgb(c[0], c[1], c[2]);
}

// ---- Photos tab ----------------------------------------------------------------------------

DialogTemplate CPhotosSet::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.cx = 436;
    t.cy = 252;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    const uint32_t tab = WS_TABSTOP;
    t.controls = {
        ltext(-1, "Slide Show Delay:", 7, 9, 70, 8),
        editText(IDC_DELAY, 80, 7, 30, 12, ES_AUTOHSCROLL | ES_NUMBER | tab),
        ltext(-1, "seconds", 114, 9, 40, 8),
        checkBox(IDC_RANDOM, "Display Photos in Random Positions", 7, 25, 200, 10, BS_AUTOCHECKBOX | tab),
        ltext(-1, "Background color:", 7, 43, 70, 8),
        pushButton(IDC_COLOR, "", 80, 40, 30, 14, BS_OWNERDRAW | tab),
        ltext(-1, "Use Design View:", 7, 62, 70, 8),
        comboBox(IDC_VIEW, 80, 60, 160, 100, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
    };
    return t;
}

CPhotosSet::CPhotosSet() : Dialog(Template()) { onCommand(IDC_COLOR, [this] { OnColor(); }); }

bool CPhotosSet::OnInitDialog() {
    Dialog::OnInitDialog();
    const Profile& p = appProfile();
    setDlgItemInt(IDC_DELAY, p.getInt("Photos", "ShowDelay", 5));
    checkDlgButton(IDC_RANDOM, p.getInt("Photos", "RundomPos", 0) ? BST_CHECKED : BST_UNCHECKED);
    m_sInitView = p.getString("Photos", "InitView", "");
    m_color = ParseBackColor(p.getString("Photos", "BackColor", "0,0,0"));
    // The plain button is replaced by a CButtonST so that it can be filled with a colour.
    // PaintSwatch does nothing if this yields null.
    m_pSwatch = dynamic_cast<CButtonST*>(subclassDlgItem(IDC_COLOR, std::make_unique<CButtonST>()));
    PaintSwatch();
    FillDesignViewList(controlAs<ComboBox>(IDC_VIEW), ListDesignViews("photos.xml", m_sInstallFolder, handle()),
                       m_sInitView, m_viewModules);
    return true;
}

void CPhotosSet::PaintSwatch() {
    if (!m_pSwatch) return;
    // The same colour goes to the hover, normal and focus states, so the swatch does not change
    // under the mouse or with the focus.
    for (int i : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT, CButtonST::BTNST_COLOR_BK_FOCUS})
        m_pSwatch->SetColor(i, m_color);
    m_pSwatch->invalidate();
}

void CPhotosSet::OnColor() {
    ColorDialog dlg(m_color, CC_FULLOPEN | CC_RGBINIT, handle());
    // A cancelled dialog leaves colour and swatch as they were; an accepted colour is stored only
    // by SaveSettings.
    if (dlg.DoModal() != IDOK) return;
    m_color = dlg.getColor();
    PaintSwatch();
}

void CPhotosSet::SaveSettings() {
    Profile& p = appProfile();
    p.writeInt("Photos", "ShowDelay", static_cast<int>(std::strtol(getDlgItemText(IDC_DELAY).c_str(), nullptr, 10)));
    p.writeInt("Photos", "RundomPos", isDlgButtonChecked(IDC_RANDOM) == BST_CHECKED ? 1 : 0);
    // Red is the lowest byte, so 0x0000FF is written as "255,0,0", the order in which
    // ParseBackColor reads the pieces back.
    p.writeString("Photos", "BackColor",
                  strprintf("%d,%d,%d", int(m_color & 0xFF), int((m_color >> 8) & 0xFF), int((m_color >> 16) & 0xFF)));
    p.writeString("Photos", "InitView", SelectedDesignView(controlAs<ComboBox>(IDC_VIEW), m_viewModules));
}

// ---- the page ------------------------------------------------------------------------------

DialogTemplate CMovies::Template() {
    DialogTemplate t = PageTemplate(IDD);
    t.controls = {
        ctl("SysTabControl32", IDC_TABS, "", 4, 4, 442, 256, WS_TABSTOP | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_APPLY, "Apply", 396, 264, 50, 14, WS_TABSTOP),
    };
    return t;
}

CMovies::CMovies(WindowHandle parent) : CConfigPage(IDD, "Media Settings", parent) {
    // Replaces the template set up by the base class and has to happen before the dialog is
    // created from it.
    tmpl_ = Template();
    onCommand(IDC_APPLY, [this] { Apply(); });
}

CMovies::~CMovies() = default;

Dialog* CMovies::Tab(int index) {
    switch (index) {
    case 0: return &m_dvd;
    case 1: return &m_videos;
    case 2: return &m_music;
    case 3: return &m_photos;
    default: return nullptr;
    }
}

LResult CMovies::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == IDC_TABS && hdr->code == TCN_SELCHANGE) {
            OnTabChanged();
            return 0;
        }
    }
    return CConfigPage::windowProc(msg, wParam, lParam);
}

bool CMovies::OnInitDialog() {
    CConfigPage::OnInitDialog();
    CWaitDlg wait(ParentWnd());
    wait.Show("Please Wait...");
    auto* tabs = controlAs<TabControl>(IDC_TABS);
    int i = 0;
    for (const char* name : {"DVD", "Videos", "Music", "Photos"}) tabs->insertItem(i++, name);
    // The tab area: the control's rectangle less 5 pixels each side and 24 more at the top.
    const Rect screen = tabs->windowRect();
    // Child dialogs are placed in the page's client coordinates, while windowRect gives screen
    // coordinates.
    const Point tl = screenToClient(Point{screen.left, screen.top});
    const Point br = screenToClient(Point{screen.right, screen.bottom});
    Rect area{tl.x, tl.y, br.x, br.y};
    area.left += 5;
    area.right -= 5;
    area.top += 5 + 24;
    area.bottom -= 5;
    for (int t = 0; t < 4; ++t) {
        Dialog* d = Tab(t);
        // The four dialogs are created up front and stay alive while hidden, so Apply can read the
        // controls of a tab that was not opened.
        d->createModeless(handle(), true);
        d->setWindowPos(HWND_TOP, area.left, area.top, area.width(), area.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    tabs->setCurSel(0);
    // Setting the selection from code sends no TCN_SELCHANGE, so the first tab has to be shown by
    // hand.
    OnTabChanged();
    return true;
}

void CMovies::OnTabChanged() {
    // Hiding comes first so that two tabs are not visible at once. With no selection Tab returns
    // null and none is shown.
    for (int t = 0; t < 4; ++t) Tab(t)->show(SW_HIDE);
    const int sel = controlAs<TabControl>(IDC_TABS)->getCurSel();
    if (Dialog* d = Tab(sel)) d->show(SW_SHOW);
}

// Reads the tabs' controls, so the page must have been initialised. OnOK comes here too.
void CMovies::Apply() {
    m_dvd.SaveSettings();
    m_videos.SaveSettings();
    m_music.SaveSettings();
    m_photos.SaveSettings();
}
