#pragma once
// The handheld's main dialog (102): the tab control over the whole dialog with the pages
// "Select Music" (0) and "Now Playing" (1), the zone combo box, the "Settings..." button and
// the picture. It owns the document, which it creates and replaces, and the two pages,
// created hidden when the dialog is initialised; it keeps which page is current.
#include <memory>
#include <string>
#include <vector>

#include "plat/dialog/dialog.h"

namespace musctrl {
class CMainFrame;
}
class CMusCtrlDoc;
class CSelectMusicPage;
class CNowPlayingPage;

// Control and command ids of the main dialog, its menu and the settings dialog.
enum : int {
    IDD_MUSCTRL_DIALOG = 102,
    IDD_SETTINGS = 131,
    IDR_MAINFRAME = 128,  // the icon, the menu and the application's title
    IDR_TOOLBAR = 136,
    IDC_ZONE_COMBO = 1026,
    IDC_PAGE_AREA = 1017,
    IDC_LOGO = 1010,
    IDC_SETTINGS_BUTTON = 1012,
    IDC_TAB = 1014,
    IDC_SERVER_NAME = 1013,
    IDC_SERVER_PORT = 1014,
    ID_FILE_SETTINGS = 1023,
    ID_FILE_CONNECT = 1024,
    ID_TRACKS_DOWN = 32786,
    ID_TRACKS_UP = 32785,
    ID_TRACKS_CLEAR = 32784,
    ID_TRACKS_SELECT_ALL = 1011,
};

// Tabs of the tab control.
enum : int { kSelectMusicTab = 0, kNowPlayingTab = 1 };

class CMusCtrlDlg : public plat::Dialog {
public:
    // frame: the main window whose title the document changes while connecting (may be
    // null for a dialog on its own).
    explicit CMusCtrlDlg(musctrl::CMainFrame* frame = nullptr);
    ~CMusCtrlDlg() override;

    static plat::DialogTemplate Template();

    // Icons, the start-up request with the connection (on the document's worker), the
    // document, the pages and the tabs.
    bool OnInitDialog() override;
    // After the frame shows: the first tab's page, then the connection (the start-up request
    // first) on the document's worker; once connected, the zones and the first page again.
    void StartUp();
    // Closing the dialog ends the program (through the frame).
    void OnOK() override;
    void OnCancel() override;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

    // A command by id, from the dialog's controls, the menu or the tool bar; true when the
    // dialog handled it (the frame then stops routing).
    bool OnCmdMsg(int id);

    // The commands.
    void OnSettings();        // 1023, 1012
    void OnConnect();         // 1024: start-up request, connect, zones, first tab
    void OnZoneCloseUp();     // 1026, drop-down closed
    void OnTabChange();       // 1014, selection changed
    void OnSelectAll();       // 1011
    void OnClearSelected();   // 32784
    void OnUpSelected();      // 32785
    void OnDownSelected();    // 32786

    // Shows the page of a tab over the page area and hides the other.
    void ShowPage(int tab);
    int CurrentPage() const { return m_nCurPage; }
    // The zone combo: emptied and filled from the document's zone list, first item chosen.
    void FillZones();
    // After a connection: ask for the zones, choose the first tab and refresh its page.
    void OnConnected(bool ok);

    // The document; replaced (the old one says goodbye) when the server address changes.
    CMusCtrlDoc* GetDoc() const { return m_pDoc.get(); }
    void ReplaceDoc();
    CSelectMusicPage* GetSelectMusicPage() const { return m_pSelectPage.get(); }
    CNowPlayingPage* GetNowPlayingPage() const { return m_pNowPlayingPage.get(); }
    musctrl::CMainFrame* GetFrame() const { return m_pFrame; }

    // Where the pages go: the hidden group box's rectangle (dialog client pixels).
    plat::Rect PageArea() const;

    // The frame's title while connecting and after.
    std::string GetTitle() const;
    void SetTitle(const std::string& title);

private:
    void ShowFirstPage();
    void MoveSelected(bool up);
    void Layout();
    void PlacePage();

    musctrl::CMainFrame* m_pFrame;
    std::unique_ptr<CMusCtrlDoc> m_pDoc;
    std::unique_ptr<CSelectMusicPage> m_pSelectPage;
    std::unique_ptr<CNowPlayingPage> m_pNowPlayingPage;
    int m_nCurPage = kSelectMusicTab;
};
