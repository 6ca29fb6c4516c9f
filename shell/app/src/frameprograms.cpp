// The system words of menu lines, the program lists of menu lines and plug-in calls.
#include <cstring>
#include <memory>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/progparams.h"
#include "plat/base/paths.h"
#include "plat/base/args.h"
#include "plat/base/text.h"
#include "plat/power/session.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"

namespace {

// Carries out the words behind menu lines, runs program lists one step at a time and calls
// functions in plug-ins. RunProgramStep does the step that the record's m_nStep points at, through
// a plug-in, a program or RunSystemAction, and then arms a timer for what follows. It does not
// advance m_nStep itself, so whoever handles the timer has to do that before calling it again. A
// program that must finish first is kept in m_pStepProcess while a second timer is used.
constexpr plat::LParam kLeftDoubleClick = 0x203;  // WM_LBUTTONDBLCLK
// The period, in milliseconds, of the timer set while a step waits for its program to end.
constexpr int kStepPollMs = 100;

// The power words and what they ask of the session manager.
struct PowerWord {
    std::string_view word;
    plat::PowerAction action;
};
// Words are compared exactly, case included. A new power word needs only a row here, since
// RunSystemAction walks the table.
constexpr PowerWord kPowerWords[] = {
    {"_sys_turnoff_", plat::PowerAction::PowerOff}, {"_sys_restart_", plat::PowerAction::Reboot},
    {"_sys_logoff_", plat::PowerAction::EndSession}, {"_sys_standby_", plat::PowerAction::Suspend},
    {"_sys_hibernate_", plat::PowerAction::Hibernate}};

}  // namespace

// Closing, going back and hiding are posted, not done on the spot, so the caller finishes before
// the frame reacts. A word that matches nothing is ignored.
void CMainFrame::RunSystemAction(std::string_view word) {
    if (!exists() || word.empty()) return;
    if (word == "_close_") {
        post(plat::WM_COMMAND, ID_CLOSE, 0);
    } else if (word == "_back_") {
        post(plat::WM_COMMAND, 112, 0);
    } else if (word == "_hide_") {
        post(plat::WM_COMMAND, ID_HIDE, 0);
    } else if (word == "_show_") {
        // Takes the same path as a double click on the tray icon, and only when the frame is
        // hidden.
        if (!isVisible()) post(WM_NDX_TRAY_NOTIFY, 0, kLeftDoubleClick);
    } else if (word == "_tv_close_") {
        CloseLiveTV();
    } else if (word == "_music_close_") {
        if (m_pMusicView && m_pMusicView->HasWindow()) {
            // The handle may no longer belong to a window. The view's handle, file and station are
            // cleared either way, so HasWindow does not go on reporting the old one.
            if (plat::Window* w = plat::Window::fromHandle(m_pMusicView->m_hWnd)) w->destroy();
            m_pMusicView->m_hWnd = plat::kNoWindow;
            m_pMusicView->m_sCurFile.clear();
            m_pMusicView->m_sCurStation.clear();
        }
    } else if (word == "_sys_screenoff_") {
        // Waits half a second before the timer acts, instead of switching the screen off within
        // this call.
        setTimer(kTimerMonitorOff, 500);
    } else {
        for (const PowerWord& p : kPowerWords) {
            if (word != p.word) continue;
            // The computer is switched off or put to sleep only where the user allows it.
            if (plat::appProfile().getInt("Settings", "SystemPowerActions", 1) == 0) {
                LogMessage("Power action " + std::string(word) + " not allowed (SystemPowerActions 0)");
                return;
            }
            bool done;
            std::string error;
            // When set, m_powerAction replaces the session manager. It gives no error text, so a
            // failure is then logged without a reason.
            if (m_powerAction) done = m_powerAction(word);
            else done = plat::requestPowerAction(p.action, &error);
            if (!done) LogMessage("Power action " + std::string(word) + " failed: " + error);
            return;
        }
    }
}

// Gives null for an empty command or a failed start. Otherwise the caller owns the process and
// decides whether to keep it for waiting.
std::unique_ptr<plat::Process> CMainFrame::StartStepProgram(const _CCmdParams& step) {
    if (step.m_sCommand.empty()) return nullptr;
    plat::ProcessOptions opt;
    // A step without a folder runs in the shell's own.
    opt.workingFolder = step.m_sDir.empty() ? plat::parentPath(plat::executablePath()) : step.m_sDir;
    auto process = std::make_unique<plat::Process>();
    if (!process->start(step.m_sCommand, plat::splitArguments(step.m_sParams), opt)) {
        LogMessage("Program " + step.m_sCommand + " not started");
        return nullptr;
    }
    return process;
}

void CMainFrame::RunProgramStep(_CProgParams* record, std::string_view word) {
    // Stored before the null check, so passing null also clears the current program.
    m_pRunProgram = record;
    if (!record) return;
    const int count = static_cast<int>(record->m_commands.size());
    // With m_nStep outside the list there is no step: the word passed in is run instead and no
    // timer is armed.
    const bool inList = record->m_nStep >= 0 && record->m_nStep < count;
    const _CCmdParams* step = inList ? &record->m_commands[static_cast<size_t>(record->m_nStep)] : nullptr;
    const std::string stepWord = step ? step->m_sFunction : std::string(word);
    bool waiting = false;
    // The plug-in id is checked first, so a step that has one goes to the plug-in even if its
    // function reads "_sys_run_prog_".
    if (step && !step->m_sPluginId.empty()) {
        CallPluginFunction(step->m_sPluginId, step->m_sFunction, step->m_sParams);
    } else if (step && stepWord == "_sys_run_prog_") {
        std::unique_ptr<plat::Process> process = StartStepProgram(*step);
        // A step that waits for its program keeps the shell running meanwhile: the next
        // step is armed once the program has ended.
        if (process && step->m_bWaitToEnd) {
            m_pStepProcess = std::move(process);
            waiting = true;
        }
    } else if (!stepWord.empty()) {
        RunSystemAction(stepWord);
    }
    if (!step) return;
    // m_nWaitTime is in seconds: 3 gives 3000 ms. Zero becomes 10 ms, so the next step still comes
    // through the timer and not by a nested call.
    m_nStepDelay = step->m_nWaitTime != 0 ? step->m_nWaitTime * 1000 : 10;
    // The step just run may have closed the frame, and then there is no window to own a timer.
    if (!exists()) return;
    if (waiting) setTimer(kTimerProgramWait, kStepPollMs);
    else setTimer(kTimerProgramStep, m_nStepDelay);
}

// Both id and flag must match; the same id under another flag is a different handler. The pointer
// belongs to m_arPlugins and is lost when LoadPlugins refills that list.
CPluginHandler* CMainFrame::FindPluginHandler(std::string_view id, unsigned char flag) {
    for (auto& h : m_arPlugins)
        if (h && h->m_sId == id && h->m_bFlag == flag) return h.get();
    return nullptr;
}

void CMainFrame::CallPluginFunction(const std::string& pluginId, const std::string& function,
                                    const std::string& params) {
    CPluginHandler* handler = FindPluginHandler(pluginId, 0);
    if (!handler) return;
    // Remembered so that a plug-in loaded just for this call is unloaded afterwards, while one
    // already in use stays.
    const bool wasLoaded = handler->IsLoaded();
    if (!wasLoaded) handler->LoadPlugin();
    if (handler->IsLoaded()) {
        using CallFunc = void (*)(const char*, char**, int32_t);
        if (auto call = reinterpret_cast<CallFunc>(handler->GetExport("CallFunc"))) {
            // Separators that follow each other count as one; pieces keep their blanks.
            std::vector<std::string> args = plat::split(params, ';', false);
            // The pointers lead into the strings of args, which must not be changed or resized
            // before the call returns. For "a;;b" the plug-in gets two arguments.
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            call(function.c_str(), argv.empty() ? nullptr : argv.data(), static_cast<int32_t>(argv.size()));
        }
    }
    if (!wasLoaded) handler->UnloadPlugin();
}
