#pragma once
// NDXRunner: a hidden window that starts the shell when remote-control or media-key input
// arrives and no shell runs, then brings the shell forward.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plat/input/raw_input.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

constexpr plat::MessageId WM_NDX_SHOW_INSTANCE = 0x8070;
constexpr int IDM_ABOUTBOX = 16;

// The collections that count as remote input: vendor remotes, consumer control (media
// keys), system control (power and sleep buttons).
plat::RawInputOptions RunnerInputOptions();

class CRunnerDlg : public plat::Window {
public:
    CRunnerDlg();
    ~CRunnerDlg() override;

    // Creates the hidden window and starts reading input (options: RunnerInputOptions()).
    bool Create(const plat::RawInputOptions& options);
    void Stop();

    // How many times the shell was started.
    int Starts() const { return starts_; }

    // Milliseconds of a monotonic clock; the tests set their own.
    std::function<int64_t()> now;
    // The About box (system commands 16-31).
    std::function<void()> onAbout;
    // After a start, input is ignored until the shell's window appears or this passes.
    int startGraceMs = 30000;

private:
    plat::LResult OnRawInput(plat::WParam, plat::LParam);
    plat::LResult OnTimer(plat::WParam, plat::LParam);
    plat::LResult OnSysCommand(plat::WParam, plat::LParam);
    void StartShell();

    plat::RawInputReader reader_;
    int starts_ = 0;
    int64_t startedAt_ = -1;  // >= 0 while a started shell has not shown its window
};
