/*
 * Takes the program from its command line to its exit code. Run passes the line to InitInstance,
 * which picks one mode: stop the services, serve automation clients, register, unregister, or run
 * the main dialog. Only serving returns true and needs the message loop; the other modes are
 * finished when InitInstance returns. ExitInstance follows in every case, even when no class
 * object was registered.
 */
#include "app/Tavrenic.h"

#include <cctype>

#include "controls/SysColors.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

bool startsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && plat::iequals(text.substr(0, word.size()), word);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

CTavrenicApp* g_app = nullptr;

}  // namespace

// A switch starts at any '-' or '/', even inside a word, and is matched by its beginning without
// regard to case.
CTavrenicSwitches ParseTavrenicSwitches(std::string_view text) {
    CTavrenicSwitches s;
    size_t i = 0;
    while ((i = text.find_first_of("-/", i)) != std::string_view::npos) {
        ++i;
        const std::string_view word = text.substr(i);
        if (startsWithNoCase(word, "wizard")) {
            s.wizard = true;
        } else if (startsWithNoCase(word, "trace")) {
            // Skips the five letters of "trace", then blanks and one optional '='. "/trace = prog"
            // and "/traceprog" both set traceProg.
            size_t j = i + 5;
            while (j < text.size() && isBlank(text[j])) ++j;
            if (j < text.size() && text[j] == '=') {
                ++j;
                while (j < text.size() && isBlank(text[j])) ++j;
            }
            if (j >= text.size()) break;  // "trace" at the very end
            const std::string_view value = text.substr(j);
            if (startsWithNoCase(value, "prog")) s.traceProg = true;
            else if (startsWithNoCase(value, "tv")) s.traceTV = true;
        } else if (startsWithNoCase(word, "setup")) {
            s.setup = true;
            // Ends the scan: switches after "setup" are not read, and InitInstance ignores those
            // before it.
            break;
        }
    }
    return s;
}

CTavrenicApp::CTavrenicApp() { g_app = this; }

CTavrenicApp::~CTavrenicApp() {
    if (g_app == this) g_app = nullptr;
}

CTavrenicApp& TheApp() {
    static CTavrenicApp fallback;
    return g_app ? *g_app : fallback;
}

bool CTavrenicApp::InitInstance(std::string_view commandLine) {
    m_bWizardMode = m_bTraceProg = m_bTraceTV = false;
    const CTavrenicSwitches sw = ParseTavrenicSwitches(commandLine);
    if (sw.setup) {
        // Both services end at once; nothing else of the start-up runs.
        m_mode = Mode::Setup;
        for (const char* title : {"ZTVRec", "ZTVEpg"})
            if (plat::WindowHandle h = plat::findWindow("", title)) plat::postMessage(h, WM_NDX_QUIT_SERVICE, 0, 0);
        return false;
    }
    m_bWizardMode = sw.wizard;
    m_bTraceProg = sw.traceProg;
    m_bTraceTV = sw.traceTV;

    const plat::ServerSwitches server = plat::parseServerSwitches(commandLine);
    // Comes before the mode is chosen, so serving, registering and the dialog all run with the
    // class objects in place until ExitInstance.
    if (!m_module.RegisterClassObjects()) {
        m_mode = Mode::None;
        m_nExitCode = 1;
        return false;  // ends silently
    }
    // The order settles combined switches: serving wins over unregistering, unregistering over
    // registering, and each of them over the dialog.
    if (server.embedding || server.automation) {
        m_mode = Mode::Serve;
        m_bServing = true;
        return true;
    }
    if (server.unregServer) {
        m_mode = Mode::Unregister;
        m_module.UnregisterServer(plat::executablePath());
        return false;
    }
    if (server.regServer) {
        m_mode = Mode::Register;
        m_module.RegisterServer(plat::executablePath());
        return false;
    }
    m_mode = m_bWizardMode ? Mode::Wizard : Mode::Normal;
    m_pMessageFilter = std::make_unique<CMyMessageFilter>();
    plat::appProfile().setRegistryKey("Nuvadex");
    plat::appProfile().setProfileName("Nuvadex");

    const FlatColors flat = ComputeFlatColors(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_HIGHLIGHT));
    // Must precede the main dialog, whose page buttons read these colours when they are created.
    SetFlatColors(flat);
    m_clrFlatFace = flat.face;
    m_clrFlatHover = flat.hover;
    m_clrFlatPressed = flat.pressed;

    // The shell's program file; the configuration program never writes the value.
    m_sInstallFolder.clear();
    if (auto inst = plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation")) {
        // Cut to 260 bytes before the last slash is sought. "/opt/nuvadex/shell" gives
        // "/opt/nuvadex"; a value without a slash is kept whole.
        std::string v = inst->substr(0, 260);
        const size_t slash = v.find_last_of('/');
        m_sInstallFolder = slash == std::string::npos ? v : v.substr(0, slash);
    }

    m_sDataFolder = plat::dataFolder();
    for (const char* sub : {"", "Logs", "Guide", "Guide/Data", "Guide/Tuners"})
        plat::makeFolders(*sub ? plat::joinPath(m_sDataFolder, sub) : m_sDataFolder);

    // The dialog runs to its end inside this call, so false is returned afterwards and Run starts
    // no loop.
    if (m_fnRunMainDialog) m_fnRunMainDialog(*this);
    return false;
}

int CTavrenicApp::ExitInstance() {
    m_module.RevokeClassObjects();
    m_pMessageFilter.reset();
    return m_nExitCode;
}

int CTavrenicApp::Run(std::string_view commandLine) {
    if (InitInstance(commandLine) && m_bServing) {
        // Served objects keep the program alive; it ends with the last release.
        plat::exitWhenUnused();
        plat::runMessageLoop();
    }
    return ExitInstance();
}
