#pragma once
// The shell's application object: start-up (settings, command line, automation switches,
// one shell per user), the message hooks and idle work of the loop, and the exit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/barbuttons.h"
#include "app/cmdline.h"
#include "ndxcom/MessageFilter.h"
#include "plat/base/file.h"
#include "plat/gfx/image.h"
#include "plat/gfx/geometry.h"
#include "plat/ui/loop.h"
#include "store/sysvars.h"

namespace plat {
class Profile;
namespace xml {
class Document;
}
}
namespace ndx {
class CSeException;
}
class CMainFrame;

// Messages a second shell posts to the running one.
constexpr plat::MessageId WM_NDX_SHOW_INSTANCE = 0x8070;
constexpr plat::MessageId WM_NDX_TRAY_NOTIFY = 0x4EA;
inline constexpr const char* kNuvadexClass = "NuvadexClass";
inline constexpr const char* kNuvadexTitle = "Nuvadex";

class CKetTVPVRApp {
public:
    CKetTVPVRApp();
    ~CKetTVPVRApp();
    CKetTVPVRApp(const CKetTVPVRApp&) = delete;
    CKetTVPVRApp& operator=(const CKetTVPVRApp&) = delete;

    // The program: start-up, the loop when it succeeded, the exit. The process's exit code.
    int Run(int argc, char** argv);
    // Start-up; true to enter the message loop. m_nExitCode holds the code when false.
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance();
    const CMyMessageFilter* MessageFilter() const { return m_pMessageFilter.get(); }

    // Hooks of the loop.
    bool PreTranslateMessage(plat::Message& msg);
    // Idle work; true while more idle time is wanted.
    bool OnIdle(int count);
    // An exception that left a window procedure: the result the message gets.
    plat::LResult ProcessWndProcException(const std::exception* e, const plat::Message& msg);
    // Shows the critical-error report of e and ends the process with exit code 3.
    [[noreturn]] void ReportCriticalError(const ndx::CSeException& e);

    // The window-mode rectangle of the last run (LastWin* of Settings), else the frame
    // rectangle shrunk by 36 pixels on every side.
    void LoadLastWindowRect(const plat::Profile& profile);
    void SaveLastWindowRect();
    // The program's own version (its version note); false without one.
    bool ReadVersionInfo();
    // Window options of the current mode (Win* or Full* of Settings); returns them as read,
    // before show cursor off turns the three that follow the pointer off.
    CSysDisplayOptions ReadWindowOptions(const plat::Profile& profile);
    // Toolbar colours from the desktop's window, face and highlight colours.
    void DeriveToolColors(uint32_t window, uint32_t face, uint32_t highlight);
    // The same from the desktop's palette (base, button and highlight).
    void DeriveToolColorsFromDesktop();
    // The chrome colours of resource 209 ("skin"/"colors" background and border).
    void ReadChromeColors(const std::string& xml);
    void ReadChromeColors(const plat::xml::Document& doc);

    // What the program carries with it (Qt resources): PNG pictures, bitmaps, icons and XML
    // documents by number; a null picture or no document when the number is not there.
    // An icon comes at size x size pixels (its own size when size is not positive).
    static plat::Image LoadPngResource(int number);
    static plat::Image LoadBitmapResource(int number);
    static plat::Image LoadIconResource(int number, int size);
    static std::unique_ptr<plat::xml::Document> LoadXmlResource(int number);
    // The bitmaps of start-up (199, 200, 201, 208) into their slots.
    void LoadBitmaps();

    // --- state read by the frame ---------------------------------------------------------
    int m_nStartMode = 0;
    bool m_bStartMinimized = false;
    plat::Rect m_rcFrame, m_rcFullScreen, m_rcOverscan, m_rcApp, m_rcLastWindow, m_rcDesignMargins;
    int m_nFontZoom = 0;
    bool m_bWindowMode = false;
    bool m_bPopupMenuOpen = false;
    bool m_bShowCursor = true, m_bFollowCursor = false, m_bOneClick = false, m_bMenuFollowCursor = false,
         m_bHideTaskbar = false, m_bShowSysMenu = true;
    bool m_bWaitOpen = false;
    uint16_t m_nVersionMajor = 0, m_nVersionMinor = 0;
    uint32_t m_clrToolBack = 0, m_clrToolSel = 0, m_clrToolSelBorder = 0;
    std::string m_sPrivateBuild, m_sProductVersion, m_sFileFormat;
    // The web services' client key texts: none is built in.
    std::string m_sClientKeyName, m_sClientKeyCode;
    int m_nInfoTrans = 20;
    bool m_bTraceProg = false, m_bTraceTV = false, m_bTraceRec = false, m_bTraceEpg = false, m_bTraceMovies = false;
    uint32_t m_clrWindowBack = 0, m_clrWindowBorder = 0;
    CBarButtons m_barButtons;  // the window-mode frame's buttons
    // Eight bitmap slots; start-up fills the first four (200 is the button bar's strip).
    static constexpr int kBitmapNumbers[4] = {199, 200, 201, 208};
    plat::Image m_bitmaps[8];
    plat::Image m_pBarLogo;  // the button bar's logo (PNG 201)
    std::string m_sSettingsFile;  // -settings
    CCommandLine m_cmd;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    int m_nExitCode = 0;
    bool m_bEmbedding = false;

private:
    // One shell per user: the lock is held for the process's life. Without it, hands the
    // request to the running shell (bounded wait for its window) and returns false.
    bool TakeInstanceOrHandOver();
    void InstallSignalHandlers();

    // The rule of this thread's outgoing calls, from start-up to the exit.
    std::unique_ptr<CMyMessageFilter> m_pMessageFilter;
    plat::FileLock m_instanceLock;
    std::vector<uint32_t> m_classCookies;
};

// The application object of the process (null outside the shell program).
CKetTVPVRApp* GetApp();
