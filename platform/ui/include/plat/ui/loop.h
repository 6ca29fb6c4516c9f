#pragma once
// Threads' message queues and loops: the application object, the main loop, nested loops
// with a filter, thread messages, timers' delivery and functions run on another thread.
//
// Every thread that owns windows (or asks for one) has a message queue. Posted messages
// wait in it in order; a message sent from another thread or process is handled by the
// owning thread whenever it retrieves messages or waits in a send of its own, so two
// threads sending to each other never deadlock. Input that Qt delivers to a window's
// widget becomes posted messages in the same queue, so filters and purges see it.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "plat/gfx/geometry.h"
#include "plat/ui/messages.h"

namespace plat {

using WindowHandle = int32_t;  // positive, unique among the user's processes; 0 = none
constexpr WindowHandle kNoWindow = 0;
using ThreadId = uint32_t;     // 0 = none

// Creates the application object (a QApplication) when none exists and makes the calling
// thread the user-interface thread. Call once from main before creating windows. Runs
// with a desktop session or headless (QT_QPA_PLATFORM=offscreen).
bool initUi(int& argc, char** argv);
// True once an application object exists.
bool uiAvailable();

ThreadId currentThreadId();
ThreadId mainThreadId();  // the thread that called initUi, else the process's first thread
bool isMainThread();
// Gives the calling thread a message queue (a thread gets one on its first window too).
void ensureMessageQueue();

struct Message {
    WindowHandle window = kNoWindow;  // 0 for a thread message
    MessageId message = WM_NULL;
    WParam wParam = 0;
    LParam lParam = 0;
    bool sent = false;       // sent (synchronous) rather than posted
    bool remote = false;     // came from another process
    int senderPid = 0;       // remote: the sending process (from the socket's credentials)
    uint32_t time = 0;       // milliseconds of the monotonic clock when queued
    Point pt;                // cursor position in screen coordinates when queued
    char32_t ch = 0;         // key messages: the character the key produced (translateMessage)
};

// The loop of a thread until WM_QUIT; returns the quit code. On the main thread this runs
// the Qt loop as well.
int runMessageLoop();
// Ends the innermost loop of the calling thread and every loop around it.
void postQuitMessage(int exitCode);
// Queues a message for the thread itself (window 0). False when the thread has no queue.
bool postThreadMessage(ThreadId thread, MessageId msg, WParam wParam, LParam lParam);

// Manual retrieval for threads that run their own loop. getMessage waits (timeoutMs < 0:
// without limit) and returns false for WM_QUIT (message filled) or on time-out (message
// WM_NULL). Sent messages are handled inside, never returned.
bool getMessage(Message& msg, int timeoutMs = -1);
// Looks for a posted message of window (0: any) with an id in [first, last] (both 0: any)
// and removes it when remove is set.
bool peekMessage(Message& msg, WindowHandle window = kNoWindow, MessageId first = 0,
                 MessageId last = 0, bool remove = true);
// For a key-down message that produced a character, posts WM_CHAR (WM_SYSCHAR with Alt)
// with it, as UTF-16 units. The loops do this themselves for the messages they dispatch.
bool translateMessage(const Message& msg);
// Gives a retrieved message to its window (or runs a task); thread messages go to the
// thread's hook. Returns the window's result.
LResult dispatchMessage(const Message& msg);
// The process that sent or posted the message the calling thread is handling now: the
// peer's process id for a message from another process, this process's own id otherwise
// (also outside any message). Parameters that are pointers mean something only when this
// is the caller's own process.
int messageSenderPid();
// Removes the calling thread's queued messages with an id in [first, last] (for window,
// or all windows when 0). Returns how many were removed.
int purgeMessages(MessageId first, MessageId last, WindowHandle window = kNoWindow);

// The hook of the calling thread for every posted message before it is dispatched (the
// application's message pre-translation): return true when it used the message. Thread
// messages (window 0) that no hook takes are dropped.
using MessageHook = std::function<bool(Message&)>;
void setMessageHook(MessageHook hook);

// Idle work of the calling thread: called with a count (0 after each message) whenever its
// loops find no message; true asks for another call once pending events have run.
using IdleHook = std::function<bool(int count)>;
void setIdleHook(IdleHook hook);
// What the calling thread does with an exception that leaves a window procedure (e is
// null for one that is no std::exception): the hook's result is the message's result.
// Without a hook the exception goes on to the caller.
using ExceptionHook = std::function<LResult(const std::exception* e, const Message& msg)>;
void setExceptionHook(ExceptionHook hook);

// Thread hooks, a chain per thread and kind, the newest link first. Keyboard hooks see each
// posted key message (WM_KEYDOWN, WM_KEYUP and their system forms) of the thread before it
// is dispatched: code HC_ACTION, wParam the virtual key, lParam the key data; a non-zero
// result drops the message. Shell hooks see an application command that reached a
// top-level window of the thread unhandled: code HSHELL_APPCOMMAND, wParam the window,
// lParam that of WM_APPCOMMAND. A procedure passes a call on with callNextHookEx (0 at the
// end of the chain).
constexpr int WH_KEYBOARD = 2;
constexpr int WH_SHELL = 10;
constexpr int HC_ACTION = 0;
constexpr int HSHELL_APPCOMMAND = 12;
using HookProc = LResult (*)(int code, WParam wParam, LParam lParam);
using HookHandle = uintptr_t;  // 0 = none
// Installs proc for thread (0: the calling thread; another thread's hooks are installed
// from that thread only). 0 for an unknown kind or another thread.
HookHandle setWindowsHookEx(int kind, HookProc proc, ThreadId thread = 0);
bool unhookWindowsHookEx(HookHandle hook);
LResult callNextHookEx(HookHandle hook, int code, WParam wParam, LParam lParam);
// Runs the calling thread's chain of a kind from its newest link (0 without links).
LResult callHookChain(int kind, int code, WParam wParam, LParam lParam);

// Nested loops. The filter decides for each retrieved message (posted or sent): dispatch
// it, drop it, or defer it to after the loop (it is queued again, in order, at the front).
// A dropped sent message returns 0 to its sender; no filter dispatches everything.
enum class FilterAction { Dispatch, Drop, Defer };
using MessageFilter = std::function<FilterAction(const Message&)>;
struct LoopOptions {
    MessageFilter filter;
    int timeoutMs = -1;  // < 0: without limit
    int pollMs = 0;      // > 0: re-check the condition at least this often
};
enum class LoopResult { Done, Timeout, Quit };
// Runs the calling thread's loop until done() is true (checked before the loop starts,
// after each message and on each poll), the time-out passes or WM_QUIT arrives (which stays
// posted for the outer loop).
LoopResult runUntil(const std::function<bool()>& done, const LoopOptions& options = {});

// A nested loop left explicitly (a modal dialog's loop): run() returns the code given to
// exit(), or -1 on WM_QUIT / time-out.
class NestedLoop {
public:
    int run(const LoopOptions& options = {});
    void exit(int code);
    bool running() const { return running_; }
private:
    bool running_ = false;
    bool exited_ = false;
    int code_ = 0;
};

// Functions run on another thread's loop, queued in order with its posted messages as a
// WM_PLAT_TASK message (filters see them; the window field names the window when given).
// The post forms return false when the target has no queue (or the window is gone).
bool postTask(WindowHandle window, std::function<void()> fn);
bool postThreadTask(ThreadId thread, std::function<void()> fn);
bool postMainTask(std::function<void()> fn);
// Synchronous forms: run fn on the target thread (directly when it is the calling thread)
// and wait for it, serving messages sent to the calling thread meanwhile. False when the
// target has no queue, went away, or the time-out passed.
bool invokeOnThread(ThreadId thread, const std::function<void()>& fn, int timeoutMs = -1);
bool invokeOnMain(const std::function<void()>& fn, int timeoutMs = -1);

// Wakes the calling thread's (or the given thread's) loop so a runUntil condition changed
// by something outside the queue is checked again.
void wakeThread(ThreadId thread);

} // namespace plat
