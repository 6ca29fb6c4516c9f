/*
 * Starts the shell, keeps it to one running instance and shuts it down again. Run installs the
 * crash handler, hooks and signal handlers, then InitInstance decides: false means the process is
 * finished with m_nExitCode as its answer, true enters the message loop. InitInstance builds state
 * in a fixed order: stored settings, the command line over them, the rectangles derived from both,
 * the instance lock, and last the frame window that uses it all. Resource loading, colour
 * derivation and error handling serve that path. GetApp gives other code, such as the button bar,
 * the one application object.
 */
#include "app/app.h"

#include <algorithm>
#include <iterator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QSocketNotifier>

#include "app/mainframe.h"
#include "app/module.h"
#include "crash/crash.h"
#include "crash/errordump.h"
#include "update/update.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "skin/transbar.h"

namespace {

// Set by the constructor and cleared by the destructor, so it is null outside the application
// object's lifetime and users of GetApp have to test it.
CKetTVPVRApp* g_app = nullptr;
// Read end first, write end second. The -1 is what tells InstallSignalHandlers that the pipe is
// still to be made.
int g_signalPipe[2] = {-1, -1};

// Packs red into the lowest byte and blue into bits 16 to 23, the reverse of 0xRRGGBB: Rgb(0, 120,
// 215) gives 0xD77800. Channels are masked, not clamped, so 256 becomes 0.
constexpr uint32_t Rgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

constexpr const char* kSupportAddress = "the Nuvadex support team";

// How long a second shell waits for the first one's window.
constexpr int kHandOverWaitMs = 20000;

// Runs in signal context, where only async-signal-safe calls are allowed, so it writes one byte
// and leaves the work to the notifier in the event loop. The write end does not block; if the pipe
// is full the byte is dropped, which loses nothing because the unread ones already wake the
// reader.
void OnTerminate(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

CKetTVPVRApp* GetApp() { return g_app; }

CKetTVPVRApp::CKetTVPVRApp() {
    g_app = this;
    // The skinned windows take the program's own pictures (the transport bar's state icons
    // and bar picture) from its resources.
    CProgramResources res;
    res.icon = &CKetTVPVRApp::LoadIconResource;
    res.bitmap = &CKetTVPVRApp::LoadBitmapResource;
    SetProgramResources(res);
}

CKetTVPVRApp::~CKetTVPVRApp() {
    // Only the object still published clears the pointer and the loaders, so destroying an older
    // one does not cut off its successor.
    if (g_app == this) {
        g_app = nullptr;
        SetProgramResources({});
    }
}

// The loop's own result is returned when it is non-zero, otherwise the one from ExitInstance. A UI
// that cannot start gives -1 and skips ExitInstance, as nothing has been made yet.
int CKetTVPVRApp::Run(int argc, char** argv) {
    // A fault ends the shell with its record, dump and the crash-report program.
    ndx::CrashOptions crash;
    crash.form = ndx::CrashReportForm::ExceptionRecord;
    crash.appName = kNuvadexTitle;
    crash.logFolder = plat::joinPath(plat::dataFolder(), "Logs");
    crash.location = "ExceptionAttacher.cpp - AfxWinMain";
    crash.writeDump = true;
    crash.reportProgram = plat::joinPath(plat::parentPath(plat::executablePath()), "NDXCrashReport");
    // Comes ahead of initUi so that faults during UI start-up are recorded too.
    ndx::InstallCrashHandler(crash);

    if (!plat::initUi(argc, argv))
        return -1;
    // Both hooks go in before InitInstance, because creating the frame already sends messages
    // whose exceptions have to reach ProcessWndProcException. They capture this, so the object has
    // to outlive the loop.
    plat::setIdleHook([this](int count) { return OnIdle(count); });
    plat::setExceptionHook([this](const std::exception* e, const plat::Message& m) {
        return ProcessWndProcException(e, m);
    });
    // Leaves out the program name; with argc 0 the range is empty instead of starting past its
    // end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Before the frame is made: a termination asked for while it is being created closes it
    // in order once the loop runs, instead of killing the half-started shell.
    InstallSignalHandlers();
    if (InitInstance(args)) {
        // In place only while the loop runs: it is taken out again before ExitInstance destroys
        // the frame that PreTranslateMessage calls.
        plat::setMessageHook([this](plat::Message& m) { return PreTranslateMessage(m); });
        const int rc = plat::runMessageLoop();
        plat::setMessageHook({});
        const int exitRc = ExitInstance();
        return rc != 0 ? rc : exitRc;
    }
    ExitInstance();
    return m_nExitCode;
}

// False means there is nothing left to run: a registration was done, another shell took over, or a
// step failed. m_nExitCode is set before each of those returns. A start for automation returns
// true early, with no frame, no instance lock and no settings read.
bool CKetTVPVRApp::InitInstance(const std::vector<std::string>& args) {
    m_bWaitOpen = false;
    plat::Profile& profile = plat::appProfile();
    profile.setRegistryKey("Nuvadex");
    ReadVersionInfo();
    profile.setProfileName("Nuvadex");
    // Outgoing calls keep the program's rule; one made before goes first.
    m_pMessageFilter.reset();
    m_pMessageFilter = std::make_unique<CMyMessageFilter>();

    std::vector<const char*> argv{kNuvadexTitle};  // the switches start after the program
    // The pointers refer into the strings of args, which must stay unchanged while argv is in use.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    const plat::ServerSwitches sw = plat::parseServerSwitches(static_cast<int>(argv.size()), argv.data());
    const plat::ModuleInfo& module = CKetTVPVRModule::Info();
    // Unregistering is tested first, so it wins when both switches are given. Either one ends the
    // process after its work, with exit code 0 for S_OK and 1 for anything else.
    if (sw.unregServer) {
        m_nExitCode = plat::unregisterModule(module, plat::executablePath()) == plat::S_OK ? 0 : 1;
        return false;
    }
    if (sw.regServer) {
        m_nExitCode = plat::registerModule(module, plat::executablePath()) == plat::S_OK ? 0 : 1;
        return false;
    }
    if (sw.embedding || sw.automation) {
        // Only the automation objects, until the last client lets go.
        m_bEmbedding = true;
        // The cookies are kept for ExitInstance, which needs them to revoke the class objects.
        if (plat::registerClassObjects(module, plat::ClassUse::Multiple, &m_classCookies) != plat::S_OK) {
            m_nExitCode = 1;
            return false;
        }
        plat::exitWhenUnused();
        // The loop runs without a frame here, so a termination signal ends it through
        // postQuitMessage instead of WM_CLOSE.
        return true;
    }

    const plat::Size screen = plat::screenSize();
    // A stored extent below 1 counts back from the screen: 0 means the full extent, and -40 on a
    // height of 1080 gives 1040. Values of 1 and more are used as they are.
    auto extent = [](int v, int screenExtent) { return v < 1 ? v + screenExtent : v; };
    m_rcOverscan = {profile.getInt("Settings", "OverScanLeft", 0), profile.getInt("Settings", "OverScanTop", 0),
                    profile.getInt("Settings", "OverScanRight", 0), profile.getInt("Settings", "OverScanBottom", 0)};
    m_nFontZoom = profile.getInt("Settings", "FontZoom", 0);
    int appLeft = profile.getInt("Settings", "AppLeft", 0);
    int appTop = profile.getInt("Settings", "AppTop", 0);
    int appWidth = extent(profile.getInt("Settings", "AppWidth", 0), screen.cx);
    int appHeight = extent(profile.getInt("Settings", "AppHeight", 0), screen.cy);
    const int fullLeft = profile.getInt("Settings", "FullLeft", 0);
    const int fullTop = profile.getInt("Settings", "FullTop", 0);
    const int fullWidth = extent(profile.getInt("Settings", "FullWidth", 0), screen.cx);
    const int fullHeight = extent(profile.getInt("Settings", "FullHeight", 0), screen.cy);
    m_rcDesignMargins = {profile.getInt("Settings", "DesLeft", 0), profile.getInt("Settings", "DesTop", 0),
                         profile.getInt("Settings", "DesRight", 0), profile.getInt("Settings", "DesBottom", 0)};
    m_nInfoTrans = profile.withProfileName("KetDVDPlayer").getInt("Player", "InfoTrans", 20);

    m_bPopupMenuOpen = false;
    m_cmd = ParseCommandLine(args);
    m_nStartMode = m_cmd.m_nStartMode;
    m_bStartMinimized = m_cmd.m_bStartMinimized;
    m_bTraceProg = m_cmd.m_bTraceProg;
    m_bTraceTV = m_cmd.m_bTraceTV;
    m_bTraceRec = m_cmd.m_bTraceRec;
    m_bTraceEpg = m_cmd.m_bTraceEpg;
    m_bTraceMovies = m_cmd.m_bTraceMovies;
    m_sSettingsFile = m_cmd.m_sSettingsFile;
    // Numbers on the command line are used as they are.
    if (m_cmd.m_x) appLeft = *m_cmd.m_x;
    if (m_cmd.m_y) appTop = *m_cmd.m_y;
    if (m_cmd.m_w) appWidth = *m_cmd.m_w;
    if (m_cmd.m_h) appHeight = *m_cmd.m_h;
    // The switch can only turn window mode on; without it the stored value decides, and only 1
    // counts as on. The result is written back below, so starting with the switch also changes the
    // stored mode.
    m_bWindowMode = m_cmd.m_bWindow || profile.getInt("Settings", "WindowMode", 1) == 1;

    m_rcApp = plat::Rect::fromSize(appLeft, appTop, appWidth, appHeight);
    // The overscan is added to each edge, so right and bottom need negative values to shrink the
    // frame. An app rectangle of 0, 0, 1920, 1080 with overscan 10, 10, -10, -10 gives 10, 10,
    // 1910, 1070.
    m_rcFrame = {m_rcApp.left + m_rcOverscan.left, m_rcApp.top + m_rcOverscan.top,
                 m_rcApp.right + m_rcOverscan.right, m_rcApp.bottom + m_rcOverscan.bottom};
    m_rcFullScreen = plat::Rect::fromSize(fullLeft, fullTop, fullWidth, fullHeight);
    // Needs m_rcFrame, from which the fallback rectangle is derived.
    LoadLastWindowRect(profile);
    // Start values; ReadChromeColors may replace them further down.
    m_clrWindowBack = Rgb(240, 240, 250);
    m_clrWindowBorder = Rgb(214, 234, 255);
    LoadBitmaps();
    m_barButtons.CreateDefault();

    // The settings are written and the frame is made only once the lock is held. m_cmd and
    // m_rcFrame have to be ready by now, because a hand-over may send that rectangle to the
    // running shell.
    if (!TakeInstanceOrHandOver())
        return false;
    if (plat::registerClassObjects(module, plat::ClassUse::Multiple, &m_classCookies) != plat::S_OK) {
        m_nExitCode = 1;
        return false;
    }

    DeriveToolColorsFromDesktop();
    // m_bWindowMode must be final here, as it picks the set of keys. The returned copy of the
    // stored options is not needed; the members hold the ones that apply.
    ReadWindowOptions(profile);
    profile.writeInt("Settings", "WindowMode", m_bWindowMode ? 1 : 0);

    // Where the shell is installed, for the other programs.
    {
        const auto key = plat::RegKey::open(plat::Hive::CurrentUser, "Software\\Nuvadex");
        // A value that is already there and not empty is left as it is.
        const std::string installation = key ? key->getString("Installation").value_or("") : std::string();
        if (installation.empty())
            if (auto created = plat::RegKey::create(plat::Hive::CurrentUser, "Software\\Nuvadex"))
                created->setString("Installation", plat::executablePath());
    }
    // The button bar's logo (its buttons come with the bar) and the chrome's colours.
    m_pBarLogo = LoadPngResource(201);
    // Without the resource the colours set earlier stay in force.
    if (const auto skin = LoadXmlResource(209))
        ReadChromeColors(*skin);

    m_pMainWnd = std::make_unique<CMainFrame>();
    // Handed over before create, since the whole creation sequence runs within that call.
    m_pMainWnd->m_sSettingsFile = m_sSettingsFile;
    plat::CreateParams cp;
    cp.className = kNuvadexClass;
    cp.title = kNuvadexTitle;
    cp.style = plat::WS_POPUP;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = m_bWindowMode ? m_rcLastWindow : m_rcFrame;
    m_pMainWnd->create(cp);  // the creation sequence runs inside; its result is not used

    // The catalogues belong to the frame, so the extension lists can be built, and the command
    // line's files chosen, only after it has been created.
    if (m_pMainWnd->exists() && !m_pMainWnd->m_bDesignFailed) {
        const std::vector<std::string> files = CollectFilesToPlay(m_cmd, BuildExtensionLists(m_pMainWnd->m_catalogs));
        if (!files.empty())
            m_pMainWnd->PlayFiles(files);
    }
    return true;
}

// True when this process holds the instance lock and goes on, false when it has to end with
// m_nExitCode set. The other shell is asked for its visibility and rectangle, which it answers as
// five integers in text; that answer decides which message is posted to it.
bool CKetTVPVRApp::TakeInstanceOrHandOver() {
    const std::string lockPath = plat::joinPath(plat::runtimeFolder(), "Nuvadex.lock");
    if (m_instanceLock.lock(lockPath, true, 0))
        return true;
    // Another shell holds the lock: it is running or still starting. Its window may take
    // a while to appear (and to be findable), so look again until the wait ends; should
    // the other shell end meanwhile, this one takes its place.
    const int64_t deadline = plat::monotonicMilliseconds() + kHandOverWaitMs;
    bool sawWindow = false;
    while (plat::monotonicMilliseconds() < deadline) {
        if (const plat::WindowHandle h = plat::findWindow(kNuvadexClass, "")) {
            sawWindow = true;
            std::string reply;
            plat::LResult result = 0;
            // Five seconds for each query, so a window that does not answer uses up part of the
            // wait and the loop tries again. A query begun just before the deadline can carry the
            // total past kHandOverWaitMs by that much.
            plat::SendOptions so;
            so.timeoutMs = 5000;
            if (plat::sendCopyData(h, plat::kNoWindow, kInstanceQuery, nullptr, 0, &result, &reply, so) &&
                result == 1) {
                int visible = 0;
                plat::Rect rc;
                // All five numbers must be read; a short or malformed reply counts as no answer
                // and the loop goes on.
                if (std::sscanf(reply.c_str(), "%d %d %d %d %d", &visible, &rc.left, &rc.top, &rc.right,
                                &rc.bottom) == 5) {
                    if (visible) {
                        // A position given on the command line replaces the running shell's own
                        // rectangle with the one worked out for this start.
                        if (m_cmd.PositionGiven())
                            rc = m_rcFrame;
                        // Two values share 32 bits, the first in the low half. Negative
                        // coordinates stay as 16-bit two's complement: left -8 and top 20 give
                        // 0x0014FFF8, so the receiver has to sign-extend each half.
                        const auto pack = [](int lo, int hi) {
                            return (static_cast<uint32_t>(hi) & 0xFFFF) << 16 | (static_cast<uint32_t>(lo) & 0xFFFF);
                        };
                        plat::postMessage(h, WM_NDX_SHOW_INSTANCE, pack(rc.left, rc.top),
                                          static_cast<plat::LParam>(pack(rc.width(), rc.height())));
                    } else {
                        // A hidden shell is sent what a double click on its tray icon would send,
                        // and no rectangle goes with it.
                        plat::postMessage(h, WM_NDX_TRAY_NOTIFY, 0, plat::WM_LBUTTONDBLCLK);
                    }
                    m_nExitCode = 0;
                    return false;
                }
            }
        }
        if (m_instanceLock.lock(lockPath, true, 0))
            return true;
        plat::LoopOptions wait;
        wait.timeoutMs = 50;
        // The condition is never met, so the timeout ends this pause after 50 ms.
        plat::runUntil([] { return false; }, wait);
    }
    // Which of the two it was tells a slow start (a window that never answered) from one
    // that never made its window.
    std::fprintf(stderr, "Nuvadex: another shell holds %s but %s\n", lockPath.c_str(),
                 sawWindow ? "its window did not answer" : "shows no window");
    m_nExitCode = 1;
    return false;
}

// Carries signals into the event loop: OnTerminate writes a byte, the notifier sees it, and the
// lambda closes the frame where ordinary code may run. If the pipe cannot be made, the signals
// keep the handling they had.
void CKetTVPVRApp::InstallSignalHandlers() {
    // The end of the session and a polite kill close the frame as its close command does.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] {
        char buf[16];
        // Emptying the pipe turns signals that came close together into one close request. Bytes
        // left behind would make the notifier fire again at once.
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        // The close is posted, so it runs as a message of its own after this callback. With no
        // frame there is nothing to close, and the loop is told to quit.
        if (m_pMainWnd && m_pMainWnd->exists())
            m_pMainWnd->post(plat::WM_CLOSE);
        else
            plat::postQuitMessage(0);
    });
    // The handlers are set last, when the pipe and its reader exist, so an early signal is never
    // written to descriptor -1.
    struct sigaction sa{};
    sa.sa_handler = &OnTerminate;
    sigemptyset(&sa.sa_mask);
    // System calls that a signal interrupts are restarted where possible, so code elsewhere does
    // not see EINTR for them.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

// Also runs after InitInstance returned false, so each step has to work with nothing created. The
// class objects are revoked first, so that no new client arrives while the frame is being
// destroyed.
int CKetTVPVRApp::ExitInstance() {
    for (uint32_t cookie : m_classCookies)
        plat::revokeClassObject(cookie);
    m_classCookies.clear();
    m_pMainWnd.reset();
    m_pMessageFilter.reset();
    return m_nExitCode;
}

// Counts key presses, left clicks and application commands as user activity, without consuming
// them. Mouse movement does not count.
bool CKetTVPVRApp::PreTranslateMessage(plat::Message& msg) {
    if ((msg.message == plat::WM_KEYDOWN || msg.message == plat::WM_LBUTTONDOWN ||
         msg.message == plat::WM_APPCOMMAND) &&
        m_pMainWnd && m_pMainWnd->exists())
        m_pMainWnd->OnUserActivity();
    return false;  // the standard translation follows
}

// The result is m_bWaitOpen alone, which InitInstance starts as false; the pass count plays no
// part. Caption commands are refreshed only in window mode.
bool CKetTVPVRApp::OnIdle(int count) {
    (void)count;
    if (m_bWindowMode && m_pMainWnd && m_pMainWnd->exists())
        m_pMainWnd->UpdateCaptionCommands();
    return m_bWaitOpen;
}

// Does not return, and ProcessWndProcException relies on that. std::_Exit runs neither destructors
// nor exit handlers.
void CKetTVPVRApp::ReportCriticalError(const ndx::CSeException& e) {
    const std::string text = ndx::CriticalErrorText(e, kNuvadexTitle, kSupportAddress, m_sProductVersion);
    if (ndx::DesktopShowsDialogs()) {
        ndx::CErrorDump dlg(text);
        dlg.DoModal();
    }
    // Printed whether or not a dialog was shown, so a session without a desktop still gets the
    // text. The dialog's CRLF line ends become plain newlines here.
    std::fprintf(stderr, "%s\n", plat::replaceAll(text, "\r\n", "\n").c_str());
    // Nothing is saved on this road: the close steps do not run.
    std::_Exit(ndx::kCrashExitCode);
}

// Turns an exception from a window procedure into a message box and a result for the message, so
// the loop can go on; a CSeException ends the process instead. e may be null, in which case the
// casts give null and the general wording is used.
plat::LResult CKetTVPVRApp::ProcessWndProcException(const std::exception* e, const plat::Message& msg) {
    if (const auto* se = dynamic_cast<const ndx::CSeException*>(e))
        ReportCriticalError(*se);
    // A window whose creation failed is not made; a paint is not repeated.
    if (msg.message == plat::WM_CREATE || msg.message == plat::WM_PAINT) {
        plat::messageBox(plat::kNoWindow, e && e->what()[0] ? e->what() : "An unsupported operation was attempted.",
                         kNuvadexTitle, plat::MB_OK | plat::MB_ICONSTOP);
        return msg.message == plat::WM_CREATE ? -1 : 0;
    }
    const bool command = msg.message == plat::WM_COMMAND;
    // The exception's own text wins when it has one. A WM_COMMAND with lParam 0 comes from a menu
    // or an accelerator, not a control, and has its own wording.
    const std::string text = e && e->what()[0] ? std::string(e->what())
                             : command && msg.lParam == 0
                                 ? std::string("Command failed.")
                                 : std::string("An unsupported operation was attempted.");
    // Running out of memory gets fixed wording in place of what(), and a system-modal box.
    if (dynamic_cast<const std::bad_alloc*>(e))
        plat::messageBox(plat::kNoWindow, "Out of memory.", kNuvadexTitle,
                         plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_SYSTEMMODAL);
    else
        plat::messageBox(plat::kNoWindow, text, kNuvadexTitle, plat::MB_OK | plat::MB_ICONSTOP);
    return command ? 1 : 0;
}

// The stored rectangle counts only if it is at least 10 wide and 10 high. Otherwise, as on a first
// start where all four keys default to 0, the frame is drawn in by 36 on each side: 0, 0, 1920,
// 1080 gives 36, 36, 1884, 1044.
void CKetTVPVRApp::LoadLastWindowRect(const plat::Profile& profile) {
    const plat::Rect rc{profile.getInt("Settings", "LastWinLeft", 0), profile.getInt("Settings", "LastWinTop", 0),
                        profile.getInt("Settings", "LastWinRight", 0), profile.getInt("Settings", "LastWinBottom", 0)};
    const bool any = rc.left || rc.top || rc.right || rc.bottom;
    m_rcLastWindow = any && rc.width() > 9 && rc.height() > 9 ? rc : m_rcFrame.inflate(-36, -36);
}

// Has to run while the window still exists; afterwards it leaves the stored values alone. The four
// keys are those that LoadLastWindowRect reads.
void CKetTVPVRApp::SaveLastWindowRect() {
    if (!m_pMainWnd || !m_pMainWnd->exists())
        return;
    const plat::Rect rc = m_pMainWnd->windowRect();
    plat::Profile& profile = plat::appProfile();
    profile.writeInt("Settings", "LastWinLeft", rc.left);
    profile.writeInt("Settings", "LastWinTop", rc.top);
    profile.writeInt("Settings", "LastWinRight", rc.right);
    profile.writeInt("Settings", "LastWinBottom", rc.bottom);
}

// Without version notes the members stay as they were. A part that is missing or not numeric
// counts as 0: "7.2.1" gives major 7 and minor 2, while "7" gives minor 0.
bool CKetTVPVRApp::ReadVersionInfo() {
    const auto v = ndx::update::ReadVersionNotes(plat::executablePath());
    if (!v)
        return false;
    m_sProductVersion = v->version;
    m_sPrivateBuild = v->build;
    const std::vector<std::string> parts = plat::split(m_sProductVersion, '.');
    m_nVersionMajor = parts.size() > 0 ? static_cast<uint16_t>(std::atoi(parts[0].c_str())) : 0;
    m_nVersionMinor = parts.size() > 1 ? static_cast<uint16_t>(std::atoi(parts[1].c_str())) : 0;
    return true;
}

// Fills the option members from the keys of the current mode, where exactly 1 means on. The
// returned copy is taken before the cursor rule, so it shows what was stored while the members
// show what applies.
CSysDisplayOptions CKetTVPVRApp::ReadWindowOptions(const plat::Profile& profile) {
    // Each option's key and default in window mode and in full screen.
    struct Option {
        bool CKetTVPVRApp::*member;
        const char *winKey, *fullKey;
        int winDefault, fullDefault;
    };
    // The defaults differ between the modes only for m_bMenuFollowCursor: on in a window, off in
    // full screen.
    static constexpr Option kOptions[] = {
        {&CKetTVPVRApp::m_bOneClick, "WinOneClick", "FullOneClick", 0, 0},
        {&CKetTVPVRApp::m_bShowCursor, "WinShowCursor", "FullShowCursor", 1, 1},
        {&CKetTVPVRApp::m_bFollowCursor, "WinFollowCursor", "FullFollowCursor", 0, 0},
        {&CKetTVPVRApp::m_bMenuFollowCursor, "WinMenuFollowCursor", "FullMenuFollowCursor", 1, 0},
        {&CKetTVPVRApp::m_bHideTaskbar, "WinHideTaskbar", "FullHideTaskbar", 0, 0},
        {&CKetTVPVRApp::m_bShowSysMenu, "WinShowSysMenu", "FullShowSysMenu", 1, 1},
    };
    for (const Option& o : kOptions)
        this->*o.member = profile.getInt("Settings", m_bWindowMode ? o.winKey : o.fullKey,
                                         m_bWindowMode ? o.winDefault : o.fullDefault) == 1;
    // Filled by position, so the order has to match the struct's fields; two swapped flags would
    // still compile.
    const CSysDisplayOptions read{m_bShowCursor, m_bShowSysMenu, m_bOneClick,
                                  m_bFollowCursor, m_bMenuFollowCursor, m_bHideTaskbar};
    // Options that need a visible cursor are forced off with it. Only the members change, so the
    // stored choices come back once the cursor is shown again.
    if (!m_bShowCursor)
        m_bFollowCursor = m_bOneClick = m_bMenuFollowCursor = false;
    return read;
}

void CKetTVPVRApp::DeriveToolColorsFromDesktop() {
    // The desktop's window, button-face and highlight colours; the default look's without
    // a desktop.
    uint32_t window = Rgb(255, 255, 255), face = Rgb(240, 240, 240), highlight = Rgb(0, 120, 215);
    // A palette needs a QGuiApplication; with a plain QCoreApplication, or none, the fixed colours
    // stay.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette pal = QGuiApplication::palette();
        const auto colour = [&](QPalette::ColorRole role) {
            const QColor c = pal.color(QPalette::Active, role);
            return Rgb(c.red(), c.green(), c.blue());
        };
        window = colour(QPalette::Base);
        face = colour(QPalette::Button);
        highlight = colour(QPalette::Highlight);
    }
    DeriveToolColors(window, face, highlight);
}

// Mixes each channel by itself in integer arithmetic. The bar is one part window to three parts
// face, darkened to 97 percent; the selection is 30 percent highlight over window; its border is
// 14 percent highlight over the selection.
void CKetTVPVRApp::DeriveToolColors(uint32_t window, uint32_t face, uint32_t highlight) {
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    uint32_t back = 0, sel = 0, border = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int w = channel(window, shift), f = channel(face, shift), h = channel(highlight, shift);
        // For window 255, face 240 and highlight 120, base is 975 * 250 / 1000 = 243, b is 235, s
        // is 214 and e is 17 + 184 = 201.
        const int base = (w + 3 * f) * 250 / 1000;
        const int b = base * 970 / 1000;
        const int s = (h * 300 + w * 700) / 1000;
        // Each share is rounded by itself. The largest shares are 36 and 219, together 255, so the
        // mask never cuts anything off.
        const int e = ((h * 14 + 50) / 100 + (s * 86 + 50) / 100) & 0xFF;
        back |= uint32_t(b & 0xFF) << shift;
        sel |= uint32_t(s & 0xFF) << shift;
        border |= uint32_t(e) << shift;
    }
    m_clrToolBack = back;
    m_clrToolSel = sel;
    m_clrToolSelBorder = border;
}

namespace {

// Builds a path inside the Qt resources, which the ":/" prefix selects. Kind "png" with 201 ends
// in png/201.png and "xml" with 209 in xml/209.xml; every other kind, "bitmaps" included, takes
// the png ending.
std::string ResourcePath(const char* kind, int number) {
    return plat::strprintf(":/nuvadex/%s/%d.%s", kind, number, std::strcmp(kind, "xml") == 0 ? "xml" : "png");
}

} // namespace

plat::Image CKetTVPVRApp::LoadPngResource(int number) { return plat::Image::load(ResourcePath("png", number)); }

plat::Image CKetTVPVRApp::LoadBitmapResource(int number) {
    return plat::Image::load(ResourcePath("bitmaps", number));
}

// A size of 0 or less asks for the picture's own size. A missing icon is returned as the null
// image, so callers have to test for it.
plat::Image CKetTVPVRApp::LoadIconResource(int number, int size) {
    plat::Image icon = plat::Image::load(ResourcePath("icons", number));
    if (icon.isNull() || size <= 0 || (icon.width() == size && icon.height() == size)) return icon;
    return icon.scaled(size, size, true);
}

// Null when the resource is missing or does not parse. QFile is used because the path lies in the
// Qt resources, not on disk.
std::unique_ptr<plat::xml::Document> CKetTVPVRApp::LoadXmlResource(int number) {
    QFile f(QString::fromStdString(ResourcePath("xml", number)));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = f.readAll();
    auto doc = std::make_unique<plat::xml::Document>();
    if (!doc->loadMemory(bytes.constData(), static_cast<size_t>(bytes.size())))
        return nullptr;
    return doc;
}

// Slots follow the order of kBitmapNumbers, and other code relies on it: the button bar takes its
// strip from m_bitmaps[1]. m_bitmaps must have room for every number.
void CKetTVPVRApp::LoadBitmaps() {
    for (size_t i = 0; i < std::size(kBitmapNumbers); ++i)
        m_bitmaps[i] = LoadBitmapResource(kBitmapNumbers[i]);
}

// Text that does not parse leaves both colours unchanged.
void CKetTVPVRApp::ReadChromeColors(const std::string& xml) {
    plat::xml::Document doc;
    if (doc.loadXml(xml))
        ReadChromeColors(doc);
}

void CKetTVPVRApp::ReadChromeColors(const plat::xml::Document& doc) {
    const plat::xml::Node colors = doc.documentElement().selectSingleNode("colors");
    if (!colors)
        return;
    // A value is taken only when it has exactly two commas; an absent or differently shaped one
    // leaves out as it was, so each colour can be missing by itself.
    auto read = [&](const char* name, uint32_t& out) {
        const std::string v = colors.attributeOr(name);
        if (std::count(v.begin(), v.end(), ',') != 2)
            return;
        const std::vector<std::string> p = plat::split(v, ',');
        out = Rgb(LeadingInt(p[0]), LeadingInt(p[1]), LeadingInt(p[2]));
    };
    read("background", m_clrWindowBack);
    read("border", m_clrWindowBorder);
}
