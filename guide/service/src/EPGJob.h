#pragma once
// The guide job: one pass of a download or a conversion on a worker thread of its own,
// then the end step that tells the service window, the shell, the web server and the
// recording service what happened.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "GuideSource.h"
#include "guidestore/guidemodel.h"
#include "plat/power/waketimer.h"
#include "plat/ui/window.h"

class CEpgStore;
namespace plat {
class Dispatch;
}

// Result of an xtvd read: whether the document's end was reached, and its period.
struct CXtvdResult {
    bool bParsed = false;  // false: missing, unreadable or malformed document
    bool bEnded = false;
    int64_t tStart = 0, tEnd = 0;
};
using XtvdReaderFn = std::function<CXtvdResult(const std::string& sFile, CChannelDataArray& arr)>;

class CEPGJob {
public:
    CEPGJob();
    ~CEPGJob();
    CEPGJob(const CEPGJob&) = delete;
    CEPGJob& operator=(const CEPGJob&) = delete;

    void Init(plat::WindowHandle hDlgWnd, plat::WindowHandle hNotifyWnd, uint32_t nNotifyMsg,
              int nStep, int nKind, const std::string& sSource, const std::string& sOutput,
              int nDays, const std::string& sUser, const std::string& sPassword);
    // One pass on a new thread.
    bool Start();
    // Sets the stop flag and waits until the pass (with its end step) has ended.
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    void SetStopFlag() {
        m_bStop = true;
        m_bCancel = true;
    }
    bool StopRequested() const { return m_bStop; }

    // --- what the dialog hands in ------------------------------------------------------
    CEpgStore* m_pStore = nullptr;              // the store object the import writes through
    std::function<int(const std::string& sPlugin, const std::string& sFile)> m_fnImport;
    XtvdReaderFn m_fnReadXtvd;
    plat::TimerClock* m_pClock = &plat::systemClock();

    // --- the job (public for the dialog's hand-over) --------------------------------------
    CChannelDataArray m_aChannels;
    int64_t m_tStart = 0, m_tEnd = 0;
    std::array<uint8_t, 80> m_abBlock{};
    plat::WindowHandle m_hDlgWnd = 0;
    plat::WindowHandle m_hNotifyWnd = 0;
    uint32_t m_nNotifyMsg = 0;
    int m_nKind = 0;
    int m_nStep = 0;
    int m_nDays = 0;
    std::string m_sSource, m_sOutput;
    std::string m_sUser, m_sPassword;
    bool m_bSuccess = false;
    bool m_bDownloadFailed = false;
    CGuideSourceConfig m_guideSource;

    // The pass itself, on the calling thread (the worker runs it; tests may too).
    void DoWork();
    void OnThreadEnd();

private:
    void ImportXMLTVToNDX();
    void ConvertXtvd();
    void DownloadZap2ItGuide();
    void DownloadNDXGuide();

    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCancel{false};  // the pass was asked to end (the logo step stops)
};

// The import plug-in's path: the EPGImport setting, else the one in the install folder.
std::string ImportPluginPath();
// The guide-source plug-in's path (install folder only).
std::string GuideSourcePluginPath();
// The import plug-in's export: imports the guide file through the service's own object,
// which answers IZTVEpg by dispatch id and is an IEpgWriter in this process.
extern "C" {
typedef int (*ImportToNDXFn)(const char* sXMLFile, plat::Dispatch* pEpg);
// Optional export: why the calling thread's last import failed ("" or null when it did not).
typedef const char* (*ImportToNDXErrorFn)();
}
// The reason the plug-in gave for the calling thread's last RunImportPlugin ("" when none).
const std::string& LastImportError();
// Runs ImportToNDX of the plug-in at sPlugin on sFile, writing through pEpg. -1 when the
// plug-in cannot be loaded or has no such export.
int RunImportPlugin(const std::string& sPlugin, const std::string& sFile, plat::Dispatch* pEpg);
