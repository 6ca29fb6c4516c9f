#pragma once
// The service's hidden window: every request for a new guide becomes a run of the guide
// job; the download schedule, the external grabber run and the store object live here.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "EPGJob.h"
#include "thread/timerthreads.h"
#include "guide/epgstore.h"
#include "guidestore/guidemodel.h"
#include "plat/base/process.h"
#include "plat/power/waketimer.h"
#include "plat/ui/window.h"

class CZTVEpgDlg : public plat::Window {
public:
    explicit CZTVEpgDlg(plat::TimerClock* pClock = nullptr);
    ~CZTVEpgDlg() override;

    // Creates the hidden window titled "ZTVEpg" and runs the dialog's initialisation.
    bool Create(bool bRunStartupCheck = true);

    // --- requests ----------------------------------------------------------------------
    int16_t DownloadNow(plat::WindowHandle hNotifyWnd, uint32_t nMsg, bool bVisual);
    int16_t GenDataEx(plat::WindowHandle hNotifyWnd, uint32_t nMsg, const std::string& sXMLFile,
                      const std::string& sResFile);
    int16_t CheckEPG(plat::WindowHandle hNotifyWnd, uint32_t nMsg);
    void ScheduleNextDownload(bool bReset);
    void StopSchedule();
    bool ScheduleRunning() const { return m_schedule.IsRunning(); }
    void CancelCurrent();  // the tray's "Cancel Current Download"

    // --- what the automation object forwards ---------------------------------------------
    CEpgStore& Store() { return m_store; }
    CStoredGuide& LoadedGuide() { return m_guide; }
    void ReloadGuide();

    // --- message handlers ----------------------------------------------------------------
    plat::LResult OnDownloadFinished(plat::WParam, plat::LParam);
    plat::LResult OnScheduledDownload(plat::WParam, plat::LParam);
    plat::LResult OnEpgCommand(plat::WParam, plat::LParam);
    plat::LResult OnGrabberDone(plat::WParam, plat::LParam);
    plat::LResult OnQuitService(plat::WParam, plat::LParam);

    // Paths and the notify target (public for the automation object and tests).
    std::string m_sChannelsFile, m_sGuideFile, m_sStoreFile;
    plat::WindowHandle m_hNotifyWnd = 0;
    uint32_t m_nNotifyMsg = 0;
    CEPGJob m_job;
    CScheduleTimerThread m_schedule;
    CWakeTimerThread m_waitTimer;
    plat::TimerClock* m_pClock;

    // How the service ends (WM_NDX_QUIT_SERVICE, tray "Close"); the program sets it.
    std::function<void()> m_fnQuit;
    // The import plug-in's call; the program binds it to the service's own object.
    std::function<int(const std::string& sPlugin, const std::string& sFile)> m_fnImport;

private:
    void StartupCheck();
    void SettleGuideFile();
    void StartJob(int nStatus, plat::WindowHandle hNotify, uint32_t nMsg, int nStep, int nKind,
                  const std::string& sSource, const std::string& sOutput, int nDays,
                  const std::string& sUser, const std::string& sPassword);
    int16_t DownloadXMLTVData(int nDays, const std::string& sApp, const std::string& sConfig,
                              const std::string& sScript, const std::string& sGuideFile,
                              const std::string& sStoreFile, bool bVisual);
    void StartReader(plat::WParam wParam);
    void StopGrabberReader();
    void StopGrabber();
    void GrabberFailed(const std::string& sWhy);
    void CleanGrabFiles();

    CEpgStore m_store;
    CStoredGuide m_guide;

    // The grabber run.
    std::string m_sGrabTarget, m_sGrabTempDir, m_sGrabTempFile, m_sScriptInput;
    std::string m_sGrabberApp, m_sGrabStore, m_sScript;
    bool m_bVisual = false;
    std::unique_ptr<plat::Process> m_pGrabProcess;
    std::thread m_reader;
    std::atomic<bool> m_bReaderRunning{false};
};
