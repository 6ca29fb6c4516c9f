#pragma once
// Shared state of the windows layer: thread queues, the window table, the transport.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/ui/loop.h"
#include "plat/ui/window.h"

class QEventLoop;

namespace plat::detail {

// Completion of a sent message or a synchronous task.
struct Completion {
    enum State { Pending, Running, Done, Abandoned };
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
    bool ok = false;
    LResult result = 0;
    std::string reply;       // copy-data reply block
    std::string data;        // copy-data block owned for the receiver (remote sends)
    CopyDataBlock block;     // lParam of a remote WM_COPYDATA
    struct ThreadQueue* waiter = nullptr;  // queue to wake besides cv (kept alive by waiterRef)
    std::shared_ptr<struct ThreadQueue> waiterRef;

    // Pending -> Running; false when the sender gave up.
    bool start();
    void finish(bool ok, LResult result);
    // Pending -> Abandoned; false when the receiver already started.
    bool abandon();
    bool done();
};

struct QueuedMsg {
    Message msg;
    std::shared_ptr<Completion> completion;  // sent messages
    bool timer = false;  // a WM_TIMER made from a due timer, not one posted
};

struct Timer {
    int ms = 0;
    int64_t due = 0;
};

class QueueWaker;

struct LoopFrame {
    enum Kind { Auto, Manual };
    Kind kind = Auto;
    MessageFilter filter;
    std::function<bool()> done;
    std::deque<QueuedMsg> deferred;
    LoopResult result = LoopResult::Done;
    bool finished = false;
    int64_t deadline = -1;  // monotonic ms when a loop with a time-out ends, however busy
    size_t owed = 0;        // messages queued when the loop began that it has not taken yet
    bool baseLoop = false;  // runMessageLoop: consumes WM_QUIT
    int quitCode = 0;
    QEventLoop* ev = nullptr;
    NestedLoop* nested = nullptr;
};

struct ThreadQueue {
    ThreadId tid = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<QueuedMsg> sent;
    std::deque<QueuedMsg> posted;
    std::map<std::pair<WindowHandle, uintptr_t>, Timer> timers;
    std::unordered_map<int64_t, std::function<void()>> tasks;  // WM_PLAT_TASK by lParam
    int64_t nextTask = 1;
    uint64_t wakeSeq = 0;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    std::atomic<int> eventFd{-1};  // signalled when a sent message arrives (for waits on sockets)
    // Owned by the thread itself:
    std::vector<LoopFrame*> frames;
    MessageHook hook;
    struct ThreadHook {
        HookHandle handle;
        int kind;
        HookProc proc;
    };
    std::vector<ThreadHook> threadHooks;  // newest first
    IdleHook idle;
    int idleCount = 0;            // idle calls since the last message
    ExceptionHook onException;
    std::atomic<QueueWaker*> waker{nullptr};  // the GUI thread's Qt binding
    std::atomic<bool> wakePosted{false};

    ~ThreadQueue();
    // Wakes every kind of wait of the owner (lock must not be held).
    void wake(bool sentArrived = false);
    int ensureEventFd();
};

// The calling thread's queue (created when create is set).
std::shared_ptr<ThreadQueue> currentQueue(bool create);
std::shared_ptr<ThreadQueue> queueOf(ThreadId tid);

struct WinRec {
    Window* win = nullptr;
    std::shared_ptr<ThreadQueue> queue;
};

// Window table.
std::mutex& tableMutex();
std::unordered_map<WindowHandle, WinRec>& table();
bool lookup(WindowHandle h, WinRec& out);
Window* localWindow(WindowHandle h);  // only for use on the window's thread

// Queue operations.
bool enqueuePosted(const std::shared_ptr<ThreadQueue>& q, QueuedMsg qm);
bool enqueueSent(const std::shared_ptr<ThreadQueue>& q, QueuedMsg qm);
// Waits for a completion; serves messages sent to the calling thread when serve is set.
bool waitCompletion(const std::shared_ptr<Completion>& c, int timeoutMs, bool serve);
// Handles one sent message on its thread (filter decision already taken).
void runSent(QueuedMsg& qm);
// Serves sent messages queued for the calling thread; returns how many.
int serveSent(ThreadQueue& q);
// Calls the window procedure; sender is the sending process for messageSenderPid (0: this one).
LResult callWindow(WindowHandle h, MessageId msg, WParam w, LParam l, int sender = 0);
void removeWindowMessages(ThreadQueue& q, WindowHandle h);
void rearmWaker(ThreadQueue& q);
bool isGuiThread();
Point lastCursor();
void setLastCursor(Point p);
uint32_t tickNow();

// Handles and the cross-process transport.
WindowHandle allocateHandle();
void ensureServer();
void publishTopLevel(WindowHandle h, const std::string& cls, const std::string& title);
void unpublishTopLevel(WindowHandle h);
int ownerPid(WindowHandle h);  // from the handle blocks; 0 unknown
bool remotePost(int pid, WindowHandle h, MessageId msg, WParam w, LParam l);
bool remoteSend(int pid, WindowHandle h, MessageId msg, WParam w, LParam l, const CopyDataBlock* cd,
                LResult* result, std::string* reply, const SendOptions& opt);
bool remoteIsWindow(int pid, WindowHandle h);
bool remoteThreadPost(int pid, ThreadId tid, MessageId msg, WParam w, LParam l);

void setMainThread(ThreadId t);

} // namespace plat::detail
