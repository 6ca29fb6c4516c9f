/*
 * Creates and shows the frame, starts the first connection, then runs the message loop until the
 * frame is destroyed.
 */
#include "musctrlapp.h"

#include "mainframe.h"
#include "musctrldlg.h"
#include "musctrlsettings.h"
#include "plat/ui/loop.h"

CMusCtrlApp::CMusCtrlApp() = default;

CMusCtrlApp::~CMusCtrlApp() = default;

bool CMusCtrlApp::InitInstance() {
    musctrl::Profile().setRegistryKey(musctrl::kRegistryKey);
    m_pMainWnd = std::make_unique<musctrl::CMainFrame>();
    if (!m_pMainWnd->Create())
        return false;
    m_pMainWnd->show(plat::SW_SHOW);
    m_pMainWnd->GetDialog()->StartUp();
    return true;
}

int CMusCtrlApp::Run() {
    // When the window can't be created the loop never runs and the exit code is 1.
    if (!InitInstance())
        return 1;
    const int code = plat::runMessageLoop();
    // Ending the program closes the link without a goodbye.
    m_pMainWnd.reset();
    return code;
}
