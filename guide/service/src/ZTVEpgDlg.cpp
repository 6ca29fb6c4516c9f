/*
 * Fetches a TV guide and has it converted into the guide store, driven by messages to a hidden
 * window. DownloadNow stops whatever is running and then, by the configured type, starts the guide
 * job or an external grabber program. The grabber and an optional script write into a private temp
 * folder; OnGrabberDone, reached through a reader thread or a poll timer, copies the result to the
 * guide file and hands it to the job. The job, the process, the reader and the notify target are
 * shared by these paths, so a new run begins by stopping the old one, the reader before its
 * process.
 */
#include "ZTVEpgDlg.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

#include "EpgApp.h"
#include "EpgDefs.h"
#include "EpgSchedule.h"
#include "Grabber.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"

namespace {

plat::Profile& Prof() {
    return plat::appProfile();
}

void TraceLine(const char* text) {
    theApp().TraceEntry("CZTVEpgDlg", 0, text);
}

// EPGXml read straight from the registry; nullopt when the value is missing.
std::optional<std::string> RegGuideFile() {
    return plat::readRegString(plat::Hive::CurrentUser, kEpgRegKey, "EPGXml");
}

// Covers the case where the error output stays open after the program has ended, for example
// because a child process inherited it; the reader then sees no end, and the poll finds the result
// within a minute.
constexpr int kGrabberPollSeconds = 60;

} // namespace

CZTVEpgDlg::CZTVEpgDlg(plat::TimerClock* pClock)
    : m_schedule(pClock), m_waitTimer(pClock), m_pClock(pClock ? pClock : &plat::systemClock()) {
    // The job borrows the store and the clock from this object, so the destructor has to stop it
    // before the members go away.
    m_job.m_pStore = &m_store;
    m_store.SetDeferLogos(true);
    m_job.m_pClock = m_pClock;
    // m_fnImport is looked up at the time of the call, so the program may bind it after
    // construction; until then an import yields -1.
    m_job.m_fnImport = [this](const std::string& plugin, const std::string& file) {
        return m_fnImport ? m_fnImport(plugin, file) : -1;
    };
    theApp().m_fnScheduleRunning = [this] { return m_schedule.IsRunning(); };
}

CZTVEpgDlg::~CZTVEpgDlg() {
    // This callback reads m_schedule through this object and the application outlives the call, so
    // it is withdrawn before anything is taken down. The temp folder goes last, when neither
    // grabber nor script is left to write into it.
    theApp().m_fnScheduleRunning = nullptr;
    StopGrabberReader();
    StopGrabber();
    m_waitTimer.Stop();
    m_schedule.Stop();
    m_job.Stop();
    CleanGrabFiles();
}

bool CZTVEpgDlg::Create(bool bRunStartupCheck) {
    plat::CreateParams p;
    p.className = "ZTVEpgDlg";
    p.title = kEpgWindowTitle;
    p.style = plat::WS_POPUP;  // never shown: the service shows itself as a tray icon only
    if (!create(p))
        return false;
    // The handlers are in place before StartupCheck and the posts below, so a message from a job
    // started there already finds its handler.
    onMessage(WM_NDX_WAIT_DONE, &CZTVEpgDlg::OnGrabberDone);
    onMessage(WM_NDX_DOWNLOAD_FINISHED, &CZTVEpgDlg::OnDownloadFinished);
    onMessage(WM_NDX_SCHEDULED_DOWNLOAD, &CZTVEpgDlg::OnScheduledDownload);
    onMessage(WM_NDX_QUIT_SERVICE, &CZTVEpgDlg::OnQuitService);
    onMessage(WM_NDX_EPG_COMMAND, &CZTVEpgDlg::OnEpgCommand);
    // Closing only hides: the service ends through WM_NDX_QUIT_SERVICE or the tray.
    onMessage(plat::WM_CLOSE, [this](plat::WParam, plat::LParam) {
        show(plat::SW_HIDE);
        return plat::LResult(0);
    });
    // The window handle exists only after create() has succeeded, so the constructor could not
    // give it to the job.
    m_job.m_hDlgWnd = handle();
    if (bRunStartupCheck)
        StartupCheck();
    CZTVEpgApp& app = theApp();
    // The switches are posted rather than carried out here, so Create returns first and the
    // commands run from the message loop.
    if (app.m_bDownload)
        post(WM_NDX_EPG_COMMAND, eecDownload, 0);
    if (app.m_bShow)
        post(WM_NDX_EPG_COMMAND, eecShow, 0);
    if (app.m_bHide)
        post(WM_NDX_EPG_COMMAND, eecHide, 0);
    return true;
}

void CZTVEpgDlg::ReloadGuide() {
    // The old guide is dropped even when no store path is set, so LoadedGuide() then gives an
    // empty guide and not a stale one.
    m_guide.clear();
    if (!m_sStoreFile.empty())
        m_guide.Load(m_sStoreFile, plat::joinPath(ndx::GuideStoreFolder(m_sStoreFile), "channels.xml"));
}

// Works out the three paths, then loads the guide, arms the schedule and converts the guide file
// if the store is out of date. Without the registry key the store path stays empty and nothing
// further happens. With the download switch it stops there too, because Create posts a download
// that would end a conversion begun here.
void CZTVEpgDlg::StartupCheck() {
    m_sChannelsFile.clear();
    m_sGuideFile.clear();
    m_sStoreFile.clear();
    m_sGuideFile = RegGuideFile().value_or("");
    if (m_sGuideFile.empty())
        m_sGuideFile = plat::joinPath(plat::dataFolder(), "Guide/epg.xml");
    if (plat::keyExists(plat::Hive::CurrentUser, kNuvadexRegKey)) {
        plat::makeFolders(plat::joinPath(plat::dataFolder(), "Guide/Data"));
        m_sChannelsFile = plat::joinPath(plat::dataFolder(), "Guide/Data/channels.xml");
        m_sStoreFile = plat::joinPath(plat::dataFolder(), "Guide/Data/EpgData.db");
    }
    if (m_sStoreFile.empty() || theApp().m_bDownload)
        return;
    ReloadGuide();
    ScheduleNextDownload(false);
    if (ndx::IsGuideStoreCurrent(m_sStoreFile, m_sGuideFile))
        return;
    int kind = Prof().getInt(kEpgSection, "Type", ejkXMLTV);
    if (kind == ejkXtvd)
        kind = ejkXMLTV;
    m_hNotifyWnd = plat::findWindow(kShellClass, "");
    // Without a shell window both target and message are 0, and OnDownloadFinished looks for the
    // window again when the job is done.
    m_nNotifyMsg = m_hNotifyWnd ? WM_NDX_GUIDE_UPDATED : 0;
    StartJob(essConverting, m_hNotifyWnd, m_nNotifyMsg, ejsConvert, kind, m_sGuideFile,
             m_sStoreFile, 0, "", "");
}

// A missing registry value keeps the path already held, while an empty value clears it and so
// leads to the default Guide/epg.xml in the data folder.
void CZTVEpgDlg::SettleGuideFile() {
    if (auto v = RegGuideFile())
        m_sGuideFile = *v;
    if (m_sGuideFile.empty())
        m_sGuideFile = plat::joinPath(plat::dataFolder(), "Guide/epg.xml");
}

void CZTVEpgDlg::StartJob(int nStatus, plat::WindowHandle hNotify, uint32_t nMsg, int nStep,
                          int nKind, const std::string& sSource, const std::string& sOutput,
                          int nDays, const std::string& sUser, const std::string& sPassword) {
    // The running job is stopped before Init replaces its parameters. The strings may be
    // references to m_job's own members, as in the call from OnDownloadFinished, so they must
    // still be intact when Init reads them.
    m_job.Stop();
    theApp().SetStatus(nStatus);
    m_job.Init(handle(), hNotify, nMsg, nStep, nKind, sSource, sOutput, nDays, sUser, sPassword);
    m_job.Start();
}

// ---- schedule -------------------------------------------------------------------------

void CZTVEpgDlg::StopSchedule() {
    if (m_schedule.IsRunning())
        m_schedule.Stop();
    // essRefresh redraws the tip for the changed schedule and leaves the stored status alone; it
    // is skipped when there is no tray icon to update.
    if (theApp().TrayShown())
        theApp().SetStatus(essRefresh);
}

// Rebuilds the timer from the profile, so it can be called after any change of the settings. An
// empty NextRunDate means no scheduling, and the timer then stays stopped. With bReset the newly
// computed date is written back, so the tip and the next start work from that date.
void CZTVEpgDlg::ScheduleNextDownload(bool bReset) {
    StopSchedule();
    CScheduleSettings s;
    s.sNextRunDate = Prof().getString(kEpgSection, "NextRunDate");
    if (s.sNextRunDate.empty())
        return;
    s.sRunTime = Prof().getString(kEpgSection, "RunTime", "04:00");
    s.bWake = Prof().getInt(kEpgSection, "Wake", 1) == 1;
    s.nRunDays = Prof().getInt(kEpgSection, "RunDays", 5);
    // The clock counts milliseconds and the computation takes seconds. Using m_pClock keeps the
    // date arithmetic on the same clock a test passes to the constructor.
    const CScheduleResult r = ComputeScheduleSpan(s, m_pClock->nowMs() / 1000, bReset);
    if (bReset)
        Prof().writeString(kEpgSection, "NextRunDate", r.sNewNextRunDate);
    m_schedule.SetUpAndStart(handle(), r.nDays, r.nHours, r.nMinutes, s.bWake);
    if (s.bWake)
        TraceLine(m_schedule.UsesAlarmClock()
                      ? "Scheduled download wakes the computer (alarm clock)"
                      : "Scheduled download uses an ordinary timer (no wake from suspend)");
    if (theApp().TrayShown())
        theApp().SetStatus(essRefresh);
}

plat::LResult CZTVEpgDlg::OnScheduledDownload(plat::WParam wParam, plat::LParam) {
    // A wParam of 1 means a new guide is in place: it is loaded and the schedule moves on to the
    // next date. Any other value is the timer falling due, which starts a download without a
    // requester of its own.
    if (wParam == 1) {
        ReloadGuide();
        ScheduleNextDownload(true);
    } else {
        DownloadNow(0, 0, false);
    }
    return 0;
}

// ---- requests -------------------------------------------------------------------------

int16_t CZTVEpgDlg::DownloadNow(plat::WindowHandle hNotifyWnd, uint32_t nMsg, bool bVisual) {
    // The target is kept in members because a grabber run ends in a later message, when these
    // arguments are long gone.
    m_hNotifyWnd = hNotifyWnd;
    m_nNotifyMsg = nMsg;
    if (auto v = RegGuideFile())
        m_sGuideFile = *v;
    // The paths are set again here because the registry key may have appeared since the start.
    // Without the key m_sStoreFile keeps its earlier value, which may be empty.
    if (!m_sGuideFile.empty() && plat::keyExists(plat::Hive::CurrentUser, kNuvadexRegKey)) {
        m_sChannelsFile = plat::joinPath(plat::dataFolder(), "Guide/Data/channels.xml");
        m_sStoreFile = plat::joinPath(plat::dataFolder(), "Guide/Data/EpgData.db");
    }
    // Everything that could still write the guide or report an end is stopped before the settings
    // are read. This also happens when no guide path is known, so such a request only ends what
    // was running.
    m_job.Stop();
    m_waitTimer.Stop();
    StopGrabberReader();
    StopGrabber();
    StopSchedule();
    if (m_sGuideFile.empty())
        return 0;
    const int days = Prof().getInt(kEpgSection, "DownloadDays", 5);
    // Shared by type 1 and by type 2 without a user. A ScriptPath left in the profile has no
    // effect while RunScript is 0, since an empty script is passed on.
    auto runGrabber = [&] {
        DownloadXMLTVData(days, Prof().getString(kEpgSection, "EPGApp"),
                          Prof().getString(kEpgSection, "ConfigName"),
                          Prof().getInt(kEpgSection, "RunScript", 0) != 0
                              ? Prof().getString(kEpgSection, "ScriptPath")
                              : std::string(),
                          m_sGuideFile, m_sStoreFile, bVisual);
    };
    // A missing Type counts as 1. For a value outside 1 to 3 nothing is started, though the
    // earlier run has already been stopped.
    switch (Prof().getInt(kEpgSection, "Type", 1)) {
    case 1:
        runGrabber();
        break;
    case 2: {
        // The Schedules Direct account of the configuration program's guide page; without
        // one the external grabber runs as for type 1.
        const std::string user = Prof().getString(kEpgSection, "User");
        if (user.empty())
            runGrabber();
        else
            StartJob(essDownloading, m_hNotifyWnd, m_nNotifyMsg, ejsDownload, ejkXtvd,
                     m_sGuideFile, m_sStoreFile, days, user,
                     Prof().getString(kEpgSection, "Password"));
        break;
    }
    case 3:
        StartJob(essDownloading, m_hNotifyWnd, m_nNotifyMsg, ejsDownload, ejkGuidePlugin,
                 m_sGuideFile, m_sStoreFile, days, "", "");
        break;
    default:
        break;
    }
    return 0;
}

int16_t CZTVEpgDlg::GenDataEx(plat::WindowHandle hNotifyWnd, uint32_t nMsg,
                              const std::string& sXMLFile, const std::string& sResFile) {
    // Refused before anything is opened: a FIFO would block this thread in open(), and a
    // device or the guide file itself must never be replaced by a store.
    std::string why;
    // The requester is told of a refusal by the same message, with wParam 1, that other endings
    // use. The return value is 0 for a refusal and for a started job alike, so callers must go by
    // the status or the message.
    if (!ndx::CheckConversionPaths(sXMLFile, sResFile, why)) {
        TraceLine(why.c_str());
        theApp().SetStatus(essConvertFailed, why.c_str());
        if (hNotifyWnd)
            plat::postMessage(hNotifyWnd, nMsg, 1, 0);
        return 0;
    }
    int kind = ejkXMLTV;
    // Only the start decides; guide files run to hundreds of megabytes. Opened without
    // blocking in case the path was swapped for a FIFO after the check.
    const int fd = ::open(sXMLFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st{};
        // The check is made on the open descriptor, so it describes the very file that is read
        // next, whatever the path names by then.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // The five characters of "<xtvd" must lie wholly within these 255 bytes, so the tag
            // may start at offset 250 at the latest. A later tag, or a file that cannot be read,
            // leaves the kind at XMLTV.
            char head[255];
            const ssize_t n = ::read(fd, head, sizeof head);
            if (n > 0 && std::string_view(head, static_cast<size_t>(n)).find("<xtvd") != std::string_view::npos)
                kind = ejkXtvd;
        }
        ::close(fd);
    }
    m_job.Stop();
    StopSchedule();
    StartJob(essConverting, hNotifyWnd, nMsg, ejsConvert, kind, sXMLFile, sResFile, 0, "", "");
    return 0;
}

// Returns 1 when the store was out of date and a conversion was asked for, even if GenDataEx then
// refuses the paths; otherwise 0. A busy service is left alone, but the notify target is replaced
// in either case.
int16_t CZTVEpgDlg::CheckEPG(plat::WindowHandle hNotifyWnd, uint32_t nMsg) {
    m_hNotifyWnd = hNotifyWnd;
    m_nNotifyMsg = nMsg;
    SettleGuideFile();
    if (IsIdleStatus(theApp().GetStatus()) && !m_sStoreFile.empty() && !m_sGuideFile.empty() &&
        !ndx::IsGuideStoreCurrent(m_sStoreFile, m_sGuideFile)) {
        GenDataEx(hNotifyWnd, nMsg, m_sGuideFile, m_sStoreFile);
        return 1;
    }
    return 0;
}

plat::LResult CZTVEpgDlg::OnDownloadFinished(plat::WParam, plat::LParam) {
    // Stopped first, so that the job's fields are read below while no run is using them.
    m_job.Stop();
    // With an output path the download is followed by a second run over the same source, now as
    // the convert step. Without one there is no store to build, so the requester is told at once
    // and the status goes idle.
    if (!m_job.m_sOutput.empty()) {
        StartJob(essConverting, m_job.m_hNotifyWnd, m_job.m_nNotifyMsg, ejsConvert, m_job.m_nKind,
                 m_job.m_sSource, m_job.m_sOutput, m_job.m_nDays, m_job.m_sUser, m_job.m_sPassword);
        return 0;
    }
    plat::WindowHandle h = m_job.m_hNotifyWnd;
    uint32_t msg = m_job.m_nNotifyMsg;
    // With no requester the shell window is told instead, and the message number changes with it,
    // because m_nNotifyMsg has a meaning only for the requester.
    if (!h) {
        h = plat::findWindow(kShellClass, "");
        msg = WM_NDX_GUIDE_UPDATED;
    }
    if (h)
        plat::postMessage(h, msg, 1, 0);
    theApp().SetStatus(essIdle);
    return 0;
}

plat::LResult CZTVEpgDlg::OnEpgCommand(plat::WParam wParam, plat::LParam) {
    switch (wParam) {
    case eecDownload:
        DownloadNow(0, 0, false);
        break;
    case eecShow:
        theApp().SetStatus(essRefresh);
        break;
    case eecHide:
        theApp().HideTray();
        break;
    case eecConvert:
        CheckEPG(0, 0);
        break;
    default:
        break;
    }
    return 0;
}

plat::LResult CZTVEpgDlg::OnQuitService(plat::WParam, plat::LParam) {
    // m_fnQuit is set by the program after construction, so a quit message before that has no
    // effect.
    if (m_fnQuit)
        m_fnQuit();
    return 0;
}

void CZTVEpgDlg::CancelCurrent() {
    // The status is taken once, because the SetStatus calls below must not influence which parts
    // are stopped. A download may be a grabber or a job, so the job is stopped in both cases.
    const int status = theApp().GetStatus();
    if (status == essDownloading)
        theApp().SetStatus(essDownloading, "Stopping Download...");
    else if (status == essConverting)
        theApp().SetStatus(essConverting, "Stopping Converting...");
    if (status == essDownloading) {
        // The reader goes first: it reads through the grabber's process object, which
        // ending the grabber destroys.
        StopGrabberReader();
        StopGrabber();
        m_waitTimer.Stop();
        CleanGrabFiles();
    }
    m_job.Stop();
    // Idle replaces a status that would otherwise remain in the tip; the refresh after it shows
    // the schedule again.
    theApp().SetStatus(essIdle);
    theApp().SetStatus(essRefresh);
}

// ---- the external grabber -----------------------------------------------------------------

int16_t CZTVEpgDlg::DownloadXMLTVData(int nDays, const std::string& sApp,
                                      const std::string& sConfig, const std::string& sScript,
                                      const std::string& sGuideFile, const std::string& sStoreFile,
                                      bool bVisual) {
    m_bVisual = bVisual;
    // ConvertOnly skips the grabber and passes the guide file already on disk to the job.
    if (Prof().getInt(kEpgSection, "ConvertOnly", 0) == 1) {
        m_job.Stop();
        TraceLine("Converting to NDX format");
        m_sGrabTarget = sGuideFile;
        m_sGrabStore = sStoreFile;
        StartJob(essConverting, m_hNotifyWnd, m_nNotifyMsg, ejsDownload, ejkXMLTV, m_sGrabTarget,
                 m_sGrabStore, 0, "", "");
        return 0;
    }
    theApp().TraceText("\n===========================================\n");
    TraceLine("Starting EPG download");
    m_sGrabberApp = GrabberProgram(sApp);
    m_sGrabTarget = sGuideFile;
    m_sGrabStore = sStoreFile;
    m_sScript = plat::trim(sScript);

    // The result files live in a folder of our own (mode 0700), so no other user can put
    // a file or a link where the grabber or the script writes.
    CleanGrabFiles();
    std::string tmpl = plat::joinPath(plat::tempFolder(), "ndx-epg-XXXXXX");
    // mkdtemp replaces the six X characters in the string itself, which is why the template is a
    // writable string and serves as the folder's name afterwards.
    if (!mkdtemp(tmpl.data())) {
        theApp().TraceText("Failed to get temp file for EPG\n");
        return 0;
    }
    m_sGrabTempDir = tmpl;
    m_sGrabTempFile = plat::joinPath(m_sGrabTempDir, "EPG.xml");
    // EPG.xml is the final result in both cases. Without a script the grabber writes it directly;
    // with one the grabber writes SCR.xml and the script turns that into EPG.xml.
    std::string output = m_sGrabTempFile;
    m_sScriptInput.clear();
    if (!m_sScript.empty()) {
        m_sScriptInput = plat::joinPath(m_sGrabTempDir, "SCR.xml");
        output = m_sScriptInput;
    }
    const auto args = GrabberArguments(Prof().getString(kEpgSection, "EPGAppParams"), output,
                                       nDays, sConfig);
    theApp().TraceText("Calling Download Program\n");
    StopGrabberReader();
    StopGrabber();

    plat::ProcessOptions opt;
    opt.workingFolder = GrabberWorkingFolder(m_sGrabberApp, plat::joinPath(plat::dataFolder(), "Guide"));
    opt.hidden = !m_bVisual;
    opt.priority = GrabberNice(Prof().getInt(kEpgSection, "Priority", 3));
    opt.captureStderr = true;
    m_pGrabProcess = std::make_unique<plat::Process>();
    // An empty program name is treated like a failed start. The process object is dropped before
    // the failure is reported, so a late wait message finds no run.
    if (m_sGrabberApp.empty() || !m_pGrabProcess->start(m_sGrabberApp, args, opt)) {
        m_pGrabProcess.reset();
        GrabberFailed(plat::strprintf("Cannot start %s\n", m_sGrabberApp.c_str()));
        return 0;
    }
    m_waitTimer.Stop();
    theApp().SetStatus(essDownloading);
    m_waitTimer.SetUpAndStart(handle(), 0, kGrabberPollSeconds);
    // The grabber's error output goes to the trace log; when it closes the program has
    // ended (or is ending), so the result is taken at once instead of at the next poll.
    StartReader(0);
    return 0;
}

// The thread uses the process through a plain pointer, so StopGrabberReader must have joined it
// before m_pGrabProcess is reset or replaced. The previous reader must be joined as well:
// assigning to a std::thread that is still joinable ends the program.
void CZTVEpgDlg::StartReader(plat::WParam wParam) {
    m_bReaderRunning = true;
    plat::Process* proc = m_pGrabProcess.get();
    const plat::WindowHandle self = handle();
    m_reader = std::thread([this, proc, self, wParam] {
        bool eof = false;
        while (m_bReaderRunning && !eof) {
            std::string chunk = proc->readStderr(200, &eof);
            if (!chunk.empty())
                theApp().TraceText(chunk);
        }
        // The flag is tested again so that a reader being stopped does not announce an end. A
        // message posted just before the stop can still arrive, and OnGrabberDone copes with that.
        if (eof && m_bReaderRunning)
            plat::postMessage(self, WM_NDX_WAIT_DONE, wParam, 0);
    });
}

void CZTVEpgDlg::StopGrabberReader() {
    // The flag has to fall before the join, or the loop would go on until the error output closes.
    // Calls without a running reader do nothing.
    m_bReaderRunning = false;
    if (m_reader.joinable())
        m_reader.join();
}

void CZTVEpgDlg::StopGrabber() {
    if (m_pGrabProcess) {
        m_pGrabProcess->terminate(2000);
        m_pGrabProcess.reset();
    }
}

void CZTVEpgDlg::CleanGrabFiles() {
    // An empty name means there is no folder, so removeTree is not called with an empty path, and
    // clearing the name makes a second call harmless.
    if (!m_sGrabTempDir.empty())
        plat::removeTree(m_sGrabTempDir);
    m_sGrabTempDir.clear();
}

// Callers have already dropped the process when they come here; this only reports the failure and
// removes the temp files.
void CZTVEpgDlg::GrabberFailed(const std::string& sWhy) {
    theApp().TraceText(sWhy);
    theApp().SetStatus(essDownloadFailed);
    CleanGrabFiles();
    // The requester hears that no new guide came.
    plat::WindowHandle h = m_hNotifyWnd;
    uint32_t msg = m_nNotifyMsg;
    if (!h) {
        h = plat::findWindow(kShellClass, "");
        msg = WM_NDX_GUIDE_UPDATED;
    }
    if (h)
        plat::postMessage(h, msg, 1, 0);
}

// Runs once for the grabber and, if a script is set, once more for the script. Either may also be
// polled several times before it has ended.
plat::LResult CZTVEpgDlg::OnGrabberDone(plat::WParam wParam, plat::LParam) {
    m_waitTimer.Stop();
    if (!m_pGrabProcess)
        return 0;  // a poll that arrived after the run was taken or cancelled
    // Error output closed shortly before the process ends: give it a moment.
    if (m_pGrabProcess->running() && !m_pGrabProcess->wait(2000)) {
        m_waitTimer.SetUpAndStart(handle(), wParam, kGrabberPollSeconds);
        return 0;
    }
    // The reader still holds a pointer to the process, so it is joined before the object is reset
    // below.
    StopGrabberReader();
    const int code = m_pGrabProcess->exitCode();
    theApp().Trace("Process finished with code %d\n", code);
    m_pGrabProcess.reset();
    m_sScriptInput = plat::trim(m_sScriptInput);
    if (code != 0) {
        GrabberFailed("Download failed: the program ended with an error\n");
        return 0;
    }
    if (!m_sScript.empty() && !m_sScriptInput.empty()) {
        const std::string cmd = ScriptCommand(m_sScript, m_sScriptInput, m_sGrabTempFile);
        theApp().Trace("Running %s script\n", m_sScript.c_str());
        plat::ProcessOptions opt;
        opt.workingFolder = GrabberWorkingFolder(m_sGrabberApp, plat::joinPath(plat::dataFolder(), "Guide"));
        opt.hidden = !m_bVisual;
        opt.priority = GrabberNice(Prof().getInt(kEpgSection, "Priority", 3));
        opt.captureStderr = true;
        // The emptied input path marks the script as started: when it ends, this handler skips the
        // block and goes on to copy EPG.xml. The command was built above because it needs the
        // path.
        m_sScriptInput.clear();
        m_pGrabProcess = std::make_unique<plat::Process>();
        if (!m_pGrabProcess->start("/bin/sh", {"-c", cmd}, opt)) {
            m_pGrabProcess.reset();
            GrabberFailed("Cannot start the script\n");
            return 0;
        }
        m_waitTimer.SetUpAndStart(handle(), wParam, kGrabberPollSeconds);
        StartReader(wParam);
        return 0;
    }
    auto result = plat::readFile(m_sGrabTempFile);
    // The guide file is touched only after the grabber, and the script if any, ended with code 0
    // and the result could be read, so a failed run leaves the previous guide in place.
    if (!result || !plat::writeFileAtomic(m_sGrabTarget, *result)) {
        GrabberFailed(plat::strprintf("Cannot copy %s to %s\n", m_sGrabTempFile.c_str(),
                                      m_sGrabTarget.c_str()));
        return 0;
    }
    // The folder holds EPG.xml, so it may go only after the copy; the job then reads the guide
    // file, not the temp file.
    CleanGrabFiles();
    if (m_sGrabStore.empty()) {
        theApp().TraceText("Result file is empty\n");
        return 0;
    }
    m_job.Stop();
    theApp().TraceText("Converting to NDX format\n");
    StartJob(essConverting, m_hNotifyWnd, m_nNotifyMsg, ejsDownload, ejkXMLTV, m_sGrabTarget,
             m_sGrabStore, 0, "", "");
    return 0;
}
