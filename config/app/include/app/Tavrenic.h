#pragma once
// NuvadexConf: the configuration program's application object, its command line, the
// automation server it also is, and the values every page takes from it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ndxcom/MessageFilter.h"
#include "plat/com/registration.h"
#include "plat/gfx/color.h"

// Ends the guide and recording services (posted to their windows, both parameters 0).
constexpr uint32_t WM_NDX_QUIT_SERVICE = 0x4A0;

// The program's own switches on its command line.
struct CTavrenicSwitches {
    bool wizard = false;
    bool traceProg = false;
    bool traceTV = false;
    bool setup = false;
};
// A switch is the word after a "-" or "/" anywhere in the text, compared without regard to
// case over the switch name's length; "setup" ends the scan.
CTavrenicSwitches ParseTavrenicSwitches(std::string_view commandLine);

// The module's application id, classes and registration.
extern const char* const kTavrenicAppId;       // {9F16AFF1-97EF-4C88-8EEA-06499482A279}
extern const char* const kNDXLoggerClsid;      // {7718CCA7-A079-484A-8947-3C57C521E5B9}
extern const char* const kNDXServicesClsid;    // {7808A492-73FA-4EFD-B505-CFA5B22D37ED}

// The program's automation-server module: the logger class, then the services class.
class CTavrenicModule {
public:
    static const plat::ModuleInfo& Info();
    // Class objects of both classes, served by this thread for multiple use.
    bool RegisterClassObjects();
    void RevokeClassObjects();
    // The registration scripts with the program's path (register) or in removal mode.
    plat::HResult RegisterServer(const std::string& modulePath);
    plat::HResult UnregisterServer(const std::string& modulePath);

private:
    std::vector<uint32_t> m_cookies;
};

class CTavrenicApp {
public:
    CTavrenicApp();
    ~CTavrenicApp();

    // Start-up in its order; false ends the program (exit code in m_nExitCode).
    bool InitInstance(std::string_view commandLine);
    int ExitInstance();
    // The whole life of the process: start-up, and the automation lifetime when started
    // for automation; the exit code.
    int Run(std::string_view commandLine);

    bool m_bWizardMode = false;
    bool m_bTraceProg = false;
    bool m_bTraceTV = false;
    std::string m_sInstallFolder;
    std::string m_sDataFolder;
    plat::Color m_clrFlatFace = 0, m_clrFlatHover = 0, m_clrFlatPressed = 0;

    // What ran: the mode chosen by the command line.
    enum class Mode { None, Setup, Serve, Unregister, Register, Normal, Wizard };
    Mode m_mode = Mode::None;
    int m_nExitCode = 0;

    // Runs the main dialog modally (set by the program; tests put their own).
    std::function<void(CTavrenicApp&)> m_fnRunMainDialog;

private:
    std::unique_ptr<CMyMessageFilter> m_pMessageFilter;
    CTavrenicModule m_module;
    bool m_bServing = false;
};

// The one application object of the process.
CTavrenicApp& TheApp();
