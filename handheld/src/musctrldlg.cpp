/*
 * Runs the main dialog: it turns control, menu and tab events into document requests and shows one
 * of two pages. Most commands only send something; the result comes back later, when the document
 * applies the answer and refreshes the pages or calls FillZones. OnInitDialog must have made the
 * document and pages before StartUp or a command runs. m_nCurPage decides which page is placed and
 * whether the track commands act.
 */
#include "musctrldlg.h"

#include "mainframe.h"
#include "musctrldoc.h"
#include "musctrlsettings.h"
#include "nowplayingpage.h"
#include "pictures.h"
#include "selectmusicpage.h"
#include "settingsdlg.h"

using namespace plat;

namespace {

// The page area's distance from the dialog's edges, and the height of the row above it
// (the tabs with the zone row), in dialog units.
constexpr int kAreaMargin = 2;
// The settings button starts at 14 and is 14 high, so the row ends at 28 and leaves 4 units before
// the pages.
constexpr int kAreaTop = 32;

} // namespace

DialogTemplate CMusCtrlDlg::Template() {
    DialogTemplate t;
    t.id = IDD_MUSCTRL_DIALOG;
    t.caption = musctrl::kAppName;
    t.cx = 160;
    t.cy = 166;
    t.style = WS_CHILD | WS_VISIBLE | DS_SETFONT | WS_CLIPCHILDREN;
    // The page area works out at 156 by 132 units from (2, 32). It has no WS_VISIBLE: it only
    // holds the rectangle PageArea returns.
    t.controls = {
        // The tab control lies under everything, over the whole dialog.
        ctl("SysTabControl32", IDC_TAB, "", 0, 0, 160, 166, WS_CHILD | WS_VISIBLE | WS_TABSTOP),
        ltext(IDC_STATIC, "Zone:", 4, 17, 22, 8),
        comboBox(IDC_ZONE_COMBO, 26, 15, 70, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_SETTINGS_BUTTON, "Settings...", 100, 14, 44, 14, WS_TABSTOP),
        ctl("STATIC", IDC_LOGO, "", 146, 15, 12, 12, WS_CHILD | WS_VISIBLE | SS_BITMAP),
        ctl("BUTTON", IDC_PAGE_AREA, "", kAreaMargin, kAreaTop, 160 - 2 * kAreaMargin, 166 - kAreaTop - kAreaMargin,
            WS_CHILD | BS_GROUPBOX),
    };
    return t;
}

CMusCtrlDlg::CMusCtrlDlg(musctrl::CMainFrame* frame) : Dialog(Template()), m_pFrame(frame) {
    // A size message may come before the controls and pages exist; Layout and PlacePage check each
    // one for null.
    onMessage(WM_SIZE, [this](WParam, LParam) -> LResult {
        Layout();
        return 0;
    });
}

CMusCtrlDlg::~CMusCtrlDlg() {
    // The pages read the document: they go first.
    if (m_pSelectPage)
        m_pSelectPage->SetDocument(nullptr);
    if (m_pNowPlayingPage)
        m_pNowPlayingPage->SetDocument(nullptr);
    // The document's destructor may stop a worker and restore the title through this dialog, so it
    // runs while the dialog is still whole.
    m_pDoc.reset();
}

bool CMusCtrlDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    setIcon(HandheldPicture(IDR_MAINFRAME), true);
    setIcon(HandheldPicture(IDR_MAINFRAME, true), false);
    if (auto* logo = controlAs<StaticText>(IDC_LOGO))
        logo->setImage(HandheldPicture(IDC_LOGO));
    // The start-up request runs on the document's worker, before its connection.
    m_pDoc = std::make_unique<CMusCtrlDoc>(this);
    m_pSelectPage = std::make_unique<CSelectMusicPage>();
    m_pNowPlayingPage = std::make_unique<CNowPlayingPage>();
    // Both pages get their document before their windows are created, so creation can already read
    // it.
    m_pSelectPage->SetDocument(m_pDoc.get());
    m_pNowPlayingPage->SetDocument(m_pDoc.get());
    m_pSelectPage->CreatePage(handle());
    m_pNowPlayingPage->CreatePage(handle());
    if (auto* tab = controlAs<TabControl>(IDC_TAB)) {
        tab->insertItem(kSelectMusicTab, "Select Music");
        tab->insertItem(kNowPlayingTab, "Now Playing");
    }
    // No zones are known yet, so this puts the single entry "Default" into the combo.
    FillZones();
    Layout();
    return true;
}

void CMusCtrlDlg::StartUp() {
    ShowFirstPage();
    // Capturing this holds because the dialog owns the document, and a destroyed document no
    // longer runs its callback.
    m_pDoc->Connect(true, [this](bool ok) { OnConnected(ok); });
}

// Only asks the frame to close. Without a frame nothing happens.
void CMusCtrlDlg::OnOK() {
    if (m_pFrame)
        m_pFrame->Close();
}

void CMusCtrlDlg::OnCancel() { OnOK(); }

LResult CMusCtrlDlg::windowProc(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_COMMAND) {
        const int id = loWord(wParam);
        const int code = hiWord(wParam);
        // Every notification of the zone combo ends here, but only the closing of its list acts,
        // so moving through the open list sends nothing.
        if (id == IDC_ZONE_COMBO) {
            if (code == CBN_CLOSEUP)
                OnZoneCloseUp();
            return 0;
        }
        if (id == IDC_SETTINGS_BUTTON && code == BN_CLICKED) {
            OnSettings();
            return 0;
        }
    } else if (msg == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == static_cast<uintptr_t>(IDC_TAB) && hdr->code == TCN_SELCHANGE) {
            OnTabChange();
            return 0;
        }
    }
    return Dialog::windowProc(msg, wParam, lParam);
}

bool CMusCtrlDlg::OnCmdMsg(int id) {
    switch (id) {
    case ID_FILE_SETTINGS:
    case IDC_SETTINGS_BUTTON: OnSettings(); return true;
    case ID_FILE_CONNECT: OnConnect(); return true;
    case ID_TRACKS_SELECT_ALL: OnSelectAll(); return true;
    case ID_TRACKS_CLEAR: OnClearSelected(); return true;
    case ID_TRACKS_UP: OnUpSelected(); return true;
    case ID_TRACKS_DOWN: OnDownSelected(); return true;
    default: return false;
    }
}

void CMusCtrlDlg::OnSettings() {
    CSettingsDlg dlg;
    if (dlg.DoModal(m_pFrame ? m_pFrame->handle() : handle()) != IDOK)
        return;
    // Only a new address needs a new document; a new port serves the next start-up request.
    if (musctrl::Address(musctrl::kConnectDefaultHost) != m_pDoc->m_link.m_sAddress)
        ReplaceDoc();
}

// The pages are pointed at the new document first, so they never hold the old one while it goes.
// After the swap doc is the old document: it says goodbye and is destroyed. The new one starts
// empty and unconnected until Connect is called.
void CMusCtrlDlg::ReplaceDoc() {
    auto doc = std::make_unique<CMusCtrlDoc>(this);
    m_pSelectPage->SetDocument(doc.get());
    m_pNowPlayingPage->SetDocument(doc.get());
    std::swap(doc, m_pDoc);
    doc->SayGoodbye();
    doc.reset();
}

// Unlike StartUp, a failed attempt leaves the current tab as it is.
void CMusCtrlDlg::OnConnect() {
    m_pDoc->Connect(true, [this](bool ok) {
        if (ok)
            OnConnected(true);
    });
}

void CMusCtrlDlg::OnConnected(bool ok) {
    if (ok)
        m_pDoc->GetDevices();
    ShowFirstPage();
}

void CMusCtrlDlg::ShowFirstPage() {
    // Setting the tab from code sends no TCN_SELCHANGE, so the page has to be shown by hand.
    if (auto* tab = controlAs<TabControl>(IDC_TAB))
        tab->setCurSel(kSelectMusicTab);
    ShowPage(kSelectMusicTab);
}

void CMusCtrlDlg::OnZoneCloseUp() {
    auto* combo = controlAs<ComboBox>(IDC_ZONE_COMBO);
    const int sel = combo ? combo->getCurSel() : -1;
    // No choice (-1) or the zone already current sends nothing. Otherwise the zone is set first
    // and its track list asked for after.
    if (sel < 0 || sel == m_pDoc->m_nCurDevice)
        return;
    m_pDoc->m_nCurDevice = sel;
    m_pDoc->SetDevice(sel);
    m_pDoc->GetSelected(sel);
}

void CMusCtrlDlg::OnTabChange() {
    auto* tab = controlAs<TabControl>(IDC_TAB);
    if (tab && tab->getCurSel() >= 0)
        ShowPage(tab->getCurSel());
}

void CMusCtrlDlg::OnSelectAll() {
    m_pDoc->SelectAll(m_pDoc->m_nSelArtist, m_pDoc->m_nSelAlbum);
    // The list isn't changed here: the answer to GetSelected brings it back and rebuilds the Now
    // Playing page.
    m_pDoc->GetSelected(m_pDoc->m_nCurDevice);
}

void CMusCtrlDlg::OnClearSelected() {
    // The command does nothing on the other tab, yet OnCmdMsg still reports it as handled and
    // routing stops.
    if (m_nCurPage != kNowPlayingTab)
        return;
    m_pDoc->ClearSelected();
    m_pDoc->GetSelected(m_pDoc->m_nCurDevice);
    m_pNowPlayingPage->ForgetCurrent();
}

void CMusCtrlDlg::MoveSelected(bool up) {
    if (m_nCurPage != kNowPlayingTab)
        return;
    // A negative item means no row is chosen, and then no request goes out.
    const int item = m_pNowPlayingPage->GetSelectedItem();
    if (item < 0)
        return;
    if (up)
        m_pDoc->MoveUp(item);
    else
        m_pDoc->MoveDown(item);
    m_pDoc->GetSelected(m_pDoc->m_nCurDevice);
    m_pDoc->GetState();
}

void CMusCtrlDlg::OnUpSelected() { MoveSelected(true); }

void CMusCtrlDlg::OnDownSelected() { MoveSelected(false); }

Rect CMusCtrlDlg::PageArea() const {
    Control* area = control(IDC_PAGE_AREA);
    return area ? area->rectInParent() : clientRect();
}

void CMusCtrlDlg::Layout() {
    const Rect client = clientRect();
    // An empty client area, as when minimised, would give the page area a negative size.
    if (client.width() <= 0 || client.height() <= 0)
        return;
    if (Control* tab = control(IDC_TAB))
        tab->move(client);
    // These are four distances, not a rectangle: the left and right margins, the top and the
    // bottom. At 2 pixels a unit they become 4, 64, 4 and 4, so a 240 by 300 client gives an area
    // from (4, 64) to (236, 296).
    const Rect dlu = mapDialogRect(Rect{kAreaMargin, kAreaTop, kAreaMargin, kAreaMargin});
    if (Control* area = control(IDC_PAGE_AREA))
        area->move(Rect{client.left + dlu.left, client.top + dlu.top, client.right - dlu.right,
                        client.bottom - dlu.bottom});
    PlacePage();
}

void CMusCtrlDlg::PlacePage() {
    Dialog* page = m_nCurPage == kNowPlayingTab ? static_cast<Dialog*>(m_pNowPlayingPage.get())
                                                 : static_cast<Dialog*>(m_pSelectPage.get());
    if (!page || !page->exists())
        return;
    const Rect r = PageArea();
    // The tab control covers the whole dialog, so the page must be raised above it or it would lie
    // hidden. SWP_NOACTIVATE keeps a resize from taking the activation.
    page->setWindowPos(HWND_TOP, r.left, r.top, r.width(), r.height(), SWP_NOACTIVATE);
}

void CMusCtrlDlg::ShowPage(int tab) {
    if (!m_pSelectPage || !m_pNowPlayingPage)
        return;
    // Any value other than kNowPlayingTab falls back to the Select Music page.
    m_nCurPage = tab == kNowPlayingTab ? kNowPlayingTab : kSelectMusicTab;
    // Layout places only the current page, so the one coming up may have missed resizes and is
    // placed before it is shown.
    PlacePage();
    if (m_nCurPage == kNowPlayingTab) {
        m_pSelectPage->show(SW_HIDE);
        m_pNowPlayingPage->show(SW_SHOW);
        m_pNowPlayingPage->OnTabShown();
    } else {
        m_pNowPlayingPage->show(SW_HIDE);
        m_pSelectPage->show(SW_SHOW);
        m_pSelectPage->OnTabShown();
    }
}

void CMusCtrlDlg::FillZones() {
    auto* combo = controlAs<ComboBox>(IDC_ZONE_COMBO);
    if (!combo)
        return;
    combo->resetContent();
    for (const std::string& name : CMusCtrlDoc::ZoneNames(m_pDoc ? m_pDoc->m_arDevices : std::vector<CRemoteDevice>{}))
        combo->addString(name);
    // ZoneNames returns at least one name, so item 0 exists.
    combo->setCurSel(0);
}

std::string CMusCtrlDlg::GetTitle() const { return m_pFrame ? m_pFrame->title() : title(); }

void CMusCtrlDlg::SetTitle(const std::string& text) {
    if (m_pFrame)
        m_pFrame->setTitle(text);
    else
        setTitle(text);
}
