#pragma once
// The worker that paces the animations of the skinned windows (the busy popup's highlight,
// the DVD wait box's blinking, an animated picture's frames). It never paints: each step
// hands what the window shows next to the window's thread (plat::postTask) and the worker
// then waits on the suite clock for the step's delay or for its stop event. Private to the
// skin library.
#include <atomic>
#include <functional>
#include <string>

#include "plat/base/sync.h"
#include "thread/thinthread.h"

namespace skin_anim {

// How long closing a window waits for its worker's end before it logs the delay.
constexpr int kStopLimitMs = 200;

class CAnimThread : public ndx::CThinThread {
public:
    // One step, run on the worker: hands the next picture to the window's thread and
    // returns the wait in milliseconds before the next step (< 0 ends the worker). A step
    // that throws is skipped (logged once) and the last wait is kept.
    using StepFn = std::function<int()>;
    CAnimThread(std::string name, StepFn step);
    ~CAnimThread() override;

    // Starts the worker; false when the thread could not be created.
    bool Begin();
    // Holds the worker before its next step (the run event reset) or lets it go on.
    void Pause(bool bPause);
    bool IsPaused() const { return !m_hRunEvent.isSet(); }
    // Sets the stop event and waits for the worker's end: true when it ended within
    // kStopLimitMs. A worker still running then is waited for to its end (it only waits on
    // the clock, which the stop event cuts short) and the delay is logged.
    bool End();
    // Steps made so far (tests).
    int Steps() const { return m_nSteps.load(); }
    // Whether the last End saw the worker end within the limit.
    bool EndedInTime() const { return m_bEndedInTime; }

    // Makes the next Begin of any worker fail, as when the system has no thread to give
    // (tests of the still fallback).
    static void FailNextStart();

protected:
    void DoWork() override;

private:
    std::string m_sName;
    StepFn m_step;
    plat::Event m_hRunEvent{true, true};    // set: the worker may step
    plat::Event m_hStopEvent{true, false};  // set: the worker ends
    std::atomic<bool> m_bStopFlag{false};
    std::atomic<int> m_nSteps{0};
    int m_nLastWait = 1000;
    bool m_bFailLogged = false;
    bool m_bEndedInTime = true;
};

// One line of the skinned windows' log (the frame's log when a frame exists).
void LogLine(const std::string& line);

}  // namespace skin_anim
