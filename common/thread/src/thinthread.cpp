/*
 * Runs a worker that repeats wait, stop check and step until the stop flag is up. Start prepares
 * the flags and events before the thread exists. Stop raises the flag, wakes the worker and waits
 * for the exit event, which Run sets last, after OnThreadEnd.
 */
#include "thread/thinthread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ndx {

CThinThread::CThinThread() = default;

CThinThread::~CThinThread() {
    if (m_bRunning.load()) Stop();
    if (m_Thread.joinable()) m_Thread.join();
}

bool CThinThread::Start(int waitMs, int niceness) {
    if (m_bRunning.load()) return false;
    // The last worker has finished its run; collect it before starting the next.
    if (m_Thread.joinable()) m_Thread.join();
    // Set before the thread exists, so a worker that ends at once can't have its "false"
    // overwritten.
    m_bRunning.store(true);
    ClearStop();
    m_nWaitMs.store(waitMs);
    m_ExitEvent.reset();
    try {
        m_Thread = std::thread(&CThinThread::Run, this, niceness);
    } catch (...) {
        m_bRunning.store(false);
        // No worker will ever set this event, so anyone waiting for the end is released here.
        m_ExitEvent.set();
        return false;
    }
    m_ThreadId = m_Thread.get_id();
    return true;
}

void CThinThread::RequestStop() {
    m_bStop.store(true);
    m_StopEvent.set();
}

void CThinThread::ClearStop() {
    m_StopEvent.reset();
    m_bStop.store(false);
}

bool CThinThread::PauseUnlessStopped(int ms) {
    if (!m_bStop.load()) m_StopEvent.wait(ms);
    return m_bStop.load();
}

void CThinThread::Stop() {
    RequestStop();
    m_WorkEvent.set();
    m_ExitEvent.wait();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

void CThinThread::Run(int niceness) {
    // Linux niceness is per thread: this lowers the worker only.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceness);
    try {
        OnThreadStart();
        while (!m_bStop.load()) {
            m_WorkEvent.wait(m_nWaitMs.load());
            // The wake may come from Stop, and then no further step may begin.
            if (m_bStop.load()) break;
            DoWork();
        }
    } catch (...) {
    }
    try {
        OnThreadEnd();
    } catch (...) {
    }
    m_bRunning.store(false);
    m_ExitEvent.set();
}

} // namespace ndx
