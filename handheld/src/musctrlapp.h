#pragma once
// The handheld's application object: its registry key, the main window and the loop.
#include <memory>

namespace musctrl {
class CMainFrame;
}

class CMusCtrlApp {
public:
    CMusCtrlApp();
    ~CMusCtrlApp();

    // Sets the registry key "NDX Music Ctrl", creates the main window and shows it, starts
    // the connection and runs the loop until the window closes. Returns the exit code.
    int Run();
    // The main window's creation and start-up without the loop (tests).
    bool InitInstance();

    std::unique_ptr<musctrl::CMainFrame> m_pMainWnd;
};
