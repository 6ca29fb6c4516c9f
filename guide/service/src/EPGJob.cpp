/*
 * Carries out one guide pass, either fetching a guide to a file or turning such a file into the
 * guide store, and then reports the outcome. Init sets the job's fields, Start runs DoWork and
 * OnThreadEnd on a worker thread, and DoWork picks the step from m_nKind and m_nStep. The steps
 * leave their result in m_bSuccess or m_bDownloadFailed, which the end step turns into window
 * messages. A download and the conversion of its file are separate passes.
 */
#include "EPGJob.h"

#include "EpgApp.h"
#include "EpgDefs.h"
#include "SchedulesDirect.h"
#include "guide/epgstore.h"
#include "guide/xtvdreader.h"
#include "ndxepg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"

namespace {

// TraceEntry puts the time in front and adds the line end, so texts passed here carry none.
// kLine43 has its own line end and goes through TraceText instead.
void TraceLine(const char* text) {
    theApp().TraceEntry("CEPGJob", 0, text);
}

constexpr int kJobNiceIncrement = 5;

constexpr const char* kLine43 = "===========================================\n";

} // namespace

std::string ImportPluginPath() {
    std::string path = plat::appProfile().getString(kEpgSection, "EPGImport");
    if (path.empty())
        path = plat::joinPath(plat::installFolder(), "Plugins/epg/XMLTV2NDX.so");
    return path;
}

std::string GuideSourcePluginPath() {
    // Only the installation's copy: a library in the user-writable data folder would run
    // inside the service just by being there.
    return plat::joinPath(plat::installFolder(), "Plugins/epg/NDXEPG.so");
}

namespace {
// One text per thread, so LastImportError has to be asked on the thread that ran RunImportPlugin.
// ImportXMLTVToNDX calls m_fnImport and then reads the reason on the same thread; an m_fnImport
// that passed the work to another thread would leave the reason empty.
thread_local std::string t_sImportError;
}

const std::string& LastImportError() {
    return t_sImportError;
}

int RunImportPlugin(const std::string& sPlugin, const std::string& sFile, plat::Dispatch* pEpg) {
    // Cleared before anything can fail, so a plug-in that does not load is not reported with the
    // reason of an earlier run.
    t_sImportError.clear();
    plat::Library lib;
    if (!lib.load(sPlugin))
        return -1;
    auto fn = lib.function<ImportToNDXFn>("ImportToNDX");
    if (!fn)
        return -1;
    const int r = fn(sFile.c_str(), pEpg);
    // Copied before the library goes: the text lives in it.
    if (auto why = lib.function<ImportToNDXErrorFn>("ImportToNDXError"))
        if (const char* text = why())
            t_sImportError = text;
    return r;
}

CEPGJob::CEPGJob() {
    // The default reader, which the owner may replace. It maps the library's result to
    // CXtvdResult, so the header does not have to include the xtvd reader.
    m_fnReadXtvd = [](const std::string& sFile, CChannelDataArray& arr) {
        const CXtvdReadResult r = ReadXtvdFile(sFile, arr);
        return CXtvdResult{r.bParsed, r.bEnded, r.tStart, r.tEnd};
    };
}

CEPGJob::~CEPGJob() {
    // Destroying a std::thread that is still joinable ends the process, so the pass is joined
    // first.
    Stop();
}

// Writes plain fields that the worker reads without a lock, and does not stop a running pass
// itself. Call it only while no pass runs, that is, before Start or after Stop.
void CEPGJob::Init(plat::WindowHandle hDlgWnd, plat::WindowHandle hNotifyWnd, uint32_t nNotifyMsg,
                   int nStep, int nKind, const std::string& sSource, const std::string& sOutput,
                   int nDays, const std::string& sUser, const std::string& sPassword) {
    m_hDlgWnd = hDlgWnd;
    m_hNotifyWnd = hNotifyWnd;
    m_nNotifyMsg = nNotifyMsg;
    m_nStep = nStep;
    m_nKind = nKind;
    m_sSource = sSource;
    m_sOutput = sOutput;
    m_nDays = nDays;
    m_sUser = sUser;
    m_sPassword = sPassword;
    // The results of the previous pass are wiped here, because the same object can serve one pass
    // after another.
    m_bSuccess = false;
    m_bDownloadFailed = false;
    m_tStart = m_tEnd = 0;
    m_abBlock.fill(0);
    if (nKind == ejkGuidePlugin && nStep == ejsDownload) {
        ReadGuideSourceConfig(plat::joinPath(plat::dataFolder(), "Guide/epgconfig.xml"),
                              m_guideSource);
    }
}

bool CEPGJob::Start() {
    // Has to come before the flags are reset, since Stop sets both of them. It also joins a pass
    // that has already finished: assigning a new thread to a joinable m_thread would end the
    // process.
    Stop();
    if (m_pStore)
        m_pStore->SetJob(m_sSource, m_sOutput, m_nKind);
    m_bStop = false;
    m_bCancel = false;
    // Set before the thread exists. Set afterwards, it could overwrite the false that a very short
    // pass has already stored.
    m_bRunning = true;
    m_thread = std::thread([this] {
        // Below normal, like the grabber's default: the service's own thread stays quick
        // to answer while a large guide converts.
        plat::adjustThreadPriority(kJobNiceIncrement);
        // DoWork swallows exceptions, so the end step runs after a fault as well. m_bRunning drops
        // only after that step, so IsRunning stays true while messages are posted and logos are
        // fetched.
        DoWork();
        OnThreadEnd();
        m_bRunning = false;
    });
    return true;
}

void CEPGJob::Stop() {
    m_bStop = true;
    // Two flags, because DoWork raises m_bStop itself when a pass ends normally. The logo step
    // comes after that and therefore polls m_bCancel, which only a request from outside sets.
    m_bCancel = true;
    // Blocks until the end step is through, and must not run on the worker, which cannot join
    // itself. A second call finds nothing to join and returns at once.
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = false;
}

void CEPGJob::DoWork() {
    m_bSuccess = false;
    m_aChannels.clear();
    // An exception must not leave the thread function, as that would end the process. An import
    // that throws before noting success leaves m_bSuccess false, and the end step reports a
    // failure.
    try {
        switch (m_nKind) {
        case ejkXMLTV:
            ImportXMLTVToNDX();
            break;
        case ejkXtvd:
            if (m_nStep == ejsDownload)
                DownloadZap2ItGuide();
            else
                ConvertXtvd();
            break;
        case ejkGuidePlugin:
            if (m_nStep == ejsDownload)
                DownloadNDXGuide();
            else
                ImportXMLTVToNDX();
            break;
        default:
            break;
        }
    } catch (...) {
    }
    m_bStop = true;
}

void CEPGJob::ImportXMLTVToNDX() {
    const std::string plugin = ImportPluginPath();
    // Without an import function the result is -1, the same value RunImportPlugin gives when the
    // library or its export is not found.
    const int r = m_fnImport ? m_fnImport(plugin, m_sSource) : -1;
    if (r < 0) {
        TraceLine(plugin.c_str());
        TraceLine("Cannot find or load the Import plugin");
        theApp().SetStatus(essConvertFailed);
        return;
    }
    // The plug-in's own codes start at 0 for success. Code 1 can bring a reason from the plug-in,
    // while for code 4 the reason is asked of the store object, through which the import writes.
    switch (r) {
    case 0:
        m_bSuccess = true;
        break;
    case 1:
        TraceLine("Source file is missing");
        if (!LastImportError().empty())
            TraceLine(LastImportError().c_str());
        theApp().SetStatus(essConvertFailed, "Cannot load/find the EPG xml file");
        break;
    case 2:
        TraceLine("Finished with error");
        theApp().SetStatus(essConvertFailed);
        break;
    case 3:
        TraceLine("Missing MSXML4 !");
        theApp().SetStatus(essConvertFailed);
        break;
    case 4:
        TraceLine("Cannot write the guide store");
        if (m_pStore && !m_pStore->LastError().empty())
            TraceLine(m_pStore->LastError().c_str());
        theApp().SetStatus(essConvertFailed, "Cannot write the guide store");
        break;
    default:
        break;
    }
    TraceLine(m_bSuccess ? "Import Plugin Finished OK" : "Import Plugin Failed");
}

void CEPGJob::ConvertXtvd() {
    TraceLine("Converting to NDX format");
    if (!m_fnReadXtvd) {
        TraceLine("Missing MSXML4 !");
        theApp().SetStatus(essConvertFailed, "MSXML4 Not Installed");
        return;
    }
    // If the reader throws, r keeps its defaults and the period is not taken over: m_tStart and
    // m_tEnd stay at the 0 that Init gave them.
    CXtvdResult r;
    try {
        r = m_fnReadXtvd(m_sSource, m_aChannels);
    } catch (...) {
        // What was read up to the fault is written by the end step.
        m_bSuccess = true;
        return;
    }
    if (!r.bParsed) {
        TraceLine("Source file is missing");
        theApp().SetStatus(essConvertFailed, "Cannot load/find the EPG xml file");
        return;
    }
    // A document can parse and still break off before its end. That counts as a failure, and the
    // channels read so far are not written, because the end step writes only when m_bSuccess is
    // set.
    m_bSuccess = r.bEnded;
    if (m_bSuccess) {
        m_tStart = r.tStart;
        m_tEnd = r.tEnd;
        TraceLine("Finished");
    } else {
        TraceLine("Finished with error");
        theApp().SetStatus(essConvertFailed);
    }
}

void CEPGJob::DownloadZap2ItGuide() {
    CSDRequest req;
    req.sURL = plat::appProfile().getString(kEpgSection, "SDServiceURL", kSDDefaultURL);
    req.sUser = m_sUser;
    req.sPassword = m_sPassword;
    // The clock gives milliseconds and the period starts from seconds: 1700000000500 ms becomes
    // 1700000000 s.
    req.period = SDPeriod(m_pClock->nowMs() / 1000, m_nDays);
    theApp().TraceText(kLine43);
    TraceLine("Starting SchedulesDirect download");
    theApp().SetStatus(essDownloading);

    std::string error;
    // The callback lets Stop cut a long transfer short instead of waiting for the whole answer.
    const std::string body = SDPost(req, [this] { return m_bStop.load(); }, &error);
    // Checked before the answer is examined, so a cancelled transfer is not shown as a login
    // problem. m_bDownloadFailed keeps the end step from announcing a finished download.
    if (m_bStop) {
        m_bDownloadFailed = true;
        return;
    }
    const CSDAnswer a = SDExamineAnswer(body);
    if (a.kind == CSDAnswer::Fault) {
        TraceLine(("Ket SchedulesDirect error: " + a.sText).c_str());
        theApp().SetStatus(essDownloadFailed, a.sText.c_str());
        m_bStop = true;
        m_bDownloadFailed = true;
        return;
    }
    if (a.kind == CSDAnswer::Empty) {
        if (!error.empty())
            TraceLine(error.c_str());
        TraceLine("Nothing Downloaded - Verify Username/Password");
        theApp().SetStatus(essDownloadFailed, "Verify Username/Password");
        m_bStop = true;
        m_bDownloadFailed = true;
        return;
    }
    // A document that does not load leaves an empty guide file, whose conversion fails.
    if (!SDSaveGuide(a.sText, m_sSource))
        plat::writeFileAtomic(m_sSource, "");
    // m_bDownloadFailed is still false here, so the end step posts WM_NDX_DOWNLOAD_FINISHED, also
    // when only the empty file was written.
    m_bStop = true;
}

void CEPGJob::DownloadNDXGuide() {
    // Declared before run, and so destroyed after it: getPrograms keeps a bare function pointer
    // into this library.
    plat::Library lib;
    lib.load(GuideSourcePluginPath());
    theApp().TraceText(kLine43);
    TraceLine("Starting Guide download");
    // A library that did not load and one without the export both give null. getPrograms then
    // stays empty and RunGuideSourceDownload is still called.
    auto fn = lib.loaded() ? lib.function<NdxEpgGetProgramsFn>(NDXEPG_GETPROGRAMS) : nullptr;

    CGuideSourceRun run;
    run.pConfig = &m_guideSource;
    run.nDays = m_nDays;
    // The time is taken once, so the bias belongs to the same moment as tNow, even next to a clock
    // change.
    run.tNow = m_pClock->nowMs() / 1000;
    run.nBiasMinutes = plat::biasAtMinutes(run.tNow);
    run.sGuideFile = m_sSource;
    if (fn) {
        run.getPrograms = [fn](const std::string& provider, const std::string& id, int64_t start,
                               int64_t end, int32_t tz) -> std::string {
            try {
                NdxEpgNode* node = fn(provider.c_str(), id.c_str(), start, end, tz);
                if (!node)
                    return {};
                // The text is copied into a string before release gives the node back to the
                // plug-in. Both callbacks may be null: without xml the text is empty, without
                // release nothing is called.
                std::string text = node->xml ? node->xml(node) : "";
                if (node->release)
                    node->release(node);
                return text;
            } catch (...) {
                return {};
            }
        };
    }
    run.cancelled = [this] { return m_bStop.load(); };
    run.trace = [](const std::string& s) { theApp().TraceText(s); };
    if (!RunGuideSourceDownload(run)) {
        m_bDownloadFailed = true;
        return;
    }
    m_bStop = true;
}

void CEPGJob::OnThreadEnd() {
    // A download ends with a message to the service window alone; the shell, web server and
    // recorder hear nothing until a conversion pass. A failed download posts no message at all.
    if ((m_nKind == ejkXtvd || m_nKind == ejkGuidePlugin) && m_nStep == ejsDownload) {
        if (!m_bDownloadFailed)
            plat::postMessage(m_hDlgWnd, WM_NDX_DOWNLOAD_FINISHED, 0, 0);
        return;
    }
    // Only the xtvd path still holds its guide in memory at this point. The import plug-in writes
    // through the store object while it runs.
    if (m_bSuccess && m_nKind == ejkXtvd) {
        if (!m_aChannels.WriteStore(m_sOutput, m_sSource, ejkXtvd, m_tStart, m_tEnd, m_abBlock)) {
            // The old store stays; the requester hears of a failure, not of a new guide.
            TraceLine("Cannot write the guide store");
            theApp().SetStatus(essConvertFailed, "Cannot write the guide store");
            // Turns the result below into 1 and skips both the idle status and the recorder's
            // message.
            m_bSuccess = false;
        } else {
            const std::string folder = ndx::GuideStoreFolder(m_sOutput);
            if (!folder.empty())
                m_aChannels.WriteChannelList(plat::joinPath(folder, "channels.xml"));
        }
    }
    // With no requester the shell window takes its place, if one is found. The choice is kept in
    // the members until the next Init.
    if (!m_hNotifyWnd) {
        if (plat::WindowHandle shell = plat::findWindow(kShellClass, "")) {
            m_hNotifyWnd = shell;
            m_nNotifyMsg = WM_NDX_GUIDE_UPDATED;
        }
    }
    const plat::WParam result = m_bSuccess ? 0 : 1;
    // Idle before anyone hears of the new guide, so a client that asks at once is not told
    // that a conversion still runs.
    if (m_bSuccess)
        theApp().SetStatus(essIdle);
    if (m_hNotifyWnd)
        plat::postMessage(m_hNotifyWnd, m_nNotifyMsg, result, 0);
    // The web server is told of failures too, with the result in the message; the recorder is told
    // only of a new guide.
    if (plat::WindowHandle web = plat::findWindow("", kWebServerTitle))
        plat::postMessage(web, WM_NDX_GUIDE_UPDATED, result, 0);
    if (m_bSuccess) {
        if (plat::WindowHandle rec = plat::findWindow("", kRecorderTitle))
            plat::postMessage(rec, WM_NDX_GUIDE_CHANGED, 0, 0);
    }
    plat::postMessage(m_hDlgWnd, WM_NDX_SCHEDULED_DOWNLOAD, 1, 0);
    // Logos last: the new guide is in place and announced whatever the logo servers do.
    if (m_pStore && m_pStore->HasPendingLogos())
        m_pStore->RunLogoStep([this] { return m_bCancel.load(); });
}
