#pragma once
// The handheld's main window "NDX Music Control": the command bar (menu 128 and tool bar
// 136) along its top and the main dialog filling the rest. Commands from the bar go first to
// the main dialog, then to the Now Playing page (whichever page is shown), then to the frame.
// Closing it (or the main dialog) destroys it and ends the program.
#include <memory>

#include "plat/dialog/commandbar.h"
#include "plat/ui/window.h"

class CMusCtrlDlg;

// In a namespace of its own: the shell's frame has the same name, and the tests link both.
namespace musctrl {

class CMainFrame : public plat::Window {
public:
    CMainFrame();
    ~CMainFrame() override;

    static plat::MenuTemplate Menu();
    static plat::ToolBarTemplate ToolBar();

    // The window at 240 by 320 pixels titled "NDX Music Control", the main dialog as its
    // child and the command bar. Hidden until shown.
    bool Create();
    // Destroys the window; the program's loop ends.
    void Close();
    // A command by id, routed as above; true when someone handled it.
    bool OnCmdMsg(int id);

    CMusCtrlDlg* GetDialog() const { return m_pDlg.get(); }
    plat::CommandBar* GetCommandBar() const { return m_pBar.get(); }

    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;

private:
    void Layout();

    std::unique_ptr<plat::CommandBar> m_pBar;
    std::unique_ptr<CMusCtrlDlg> m_pDlg;
    plat::ImageList m_toolImages{16, 15};
};

} // namespace musctrl
