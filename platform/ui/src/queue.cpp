// Thread queues and loops.
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "internal.h"
#include "plat/ui/getmessagehook.h"
#include "plat/ui/mousehook.h"
#include "plat/ui/paintwait.h"
#include "remote_child.h"
#include "plat/base/time.h"

namespace plat {
namespace detail {

namespace {

// A private event type above QEvent::User. The event carries no data; it only asks the QueueWaker
// to look at its queue.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x3A1);

// Finds a queue by thread id. The pointers are weak, so the registry does not keep the queue of an
// ended thread alive; the owning reference is the thread's own TlsQueue.
struct QueueRegistry {
    std::mutex m;
    std::unordered_map<ThreadId, std::weak_ptr<ThreadQueue>> queues;
};
QueueRegistry& registry() {
    static auto* r = new QueueRegistry;  // outlives threads that end after main
    return *r;
}

// Its destructor runs when the thread ends and shuts the queue down, so other threads that still
// hold a reference find it no longer alive.
struct TlsQueue {
    std::shared_ptr<ThreadQueue> q;
    ~TlsQueue();
};
thread_local TlsQueue tlsQueue;

std::atomic<ThreadId> g_mainThread{0};
// Holds x in the upper and y in the lower 32 bits, so one atomic load never mixes the x of one
// position with the y of another.
std::atomic<int64_t> g_cursor{0};

int64_t nowMs() { return monotonicMilliseconds(); }

} // namespace

// --- completions -------------------------------------------------------------------------------

bool Completion::start() {
    // start() and abandon() compete for the Pending state under the same lock, so exactly one can
    // win. Either the receiver runs the message and the sender has to wait for it, or the sender
    // has left and the receiver must not run it.
    std::lock_guard lk(m);
    if (state != Pending) return false;
    state = Running;
    return true;
}

void Completion::finish(bool okIn, LResult r) {
    {
        std::lock_guard lk(m);
        ok = okIn;
        result = r;
        state = Done;
    }
    cv.notify_all();
    // The waiter is woken after m is released. waitCompletion locks the queue first and then m
    // through done(); wake() locks the queue, so calling it with m held would take the locks in
    // the opposite order and could deadlock.
    if (waiter) waiter->wake();
}

bool Completion::abandon() {
    std::lock_guard lk(m);
    if (state != Pending) return false;
    state = Abandoned;
    return true;
}

bool Completion::done() {
    std::lock_guard lk(m);
    return state == Done;
}

// --- queues ------------------------------------------------------------------------------------

class QueueWaker : public QObject {
public:
    // Binds a queue to Qt's event loop on the GUI thread. There are two ways into drain(): the
    // posted wake event, for messages and wakes, and the single-shot timer, for the next due timer
    // of the queue.
    explicit QueueWaker(ThreadQueue* q) : q_(q) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { drain(); });
    }
    bool event(QEvent* e) override {
        if (e->type() != kWakeEvent) return QObject::event(e);
        if (!q_) return true;
        // Cleared before draining: a wake during the drain then posts a new event. Cleared
        // afterwards, that wake would have found the flag set, posted nothing, and its message
        // could stay in the queue.
        q_->wakePosted = false;
        drain();
        return true;
    }
    // The queue is going away with its thread.
    void detach() {
        // Wake events already posted may still arrive before the object is deleted; with a null
        // queue event() swallows them.
        q_ = nullptr;
        timer_.stop();
    }
    void drain();
    void rearm(int64_t due) {
        if (due < 0) {
            timer_.stop();
            return;
        }
        // A time already past becomes 0, so the drain comes with Qt's next turn. The upper bound
        // of 2^30 ms, about 12 days, keeps the value within int; a timer due later merely causes
        // an early drain that finds nothing and arms again.
        timer_.start(static_cast<int>(std::clamp<int64_t>(due - nowMs(), 0, 1 << 30)));
    }

private:
    ThreadQueue* q_;
    QTimer timer_;
};

ThreadQueue::~ThreadQueue() {
    if (eventFd >= 0) ::close(eventFd);
}

// The empty lock at the start matters. A waiter checks its conditions with m held and then sleeps;
// passing through m makes sure it is either asleep, and gets the notification, or has not checked
// yet. Without it the notification could fall between check and sleep and be lost.
void ThreadQueue::wake(bool sentArrived) {
    { std::lock_guard lk(m); }
    cv.notify_all();
    if (sentArrived) {
        int fd = eventFd.load();
        if (fd >= 0) {
            uint64_t one = 1;
            // The result can be ignored: the descriptor does not block, and a write refused
            // because the counter is full leaves it readable, which is all a waiting poll needs.
            [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
        }
    }
    QueueWaker* w = waker.load();
    // The exchange merges wakes: ten of them before the GUI thread gets its turn post a single
    // event.
    if (w && !wakePosted.exchange(true)) QCoreApplication::postEvent(w, new QEvent(kWakeEvent));
}

int ThreadQueue::ensureEventFd() {
    int fd = eventFd.load();
    if (fd >= 0) return fd;
    fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Two threads may get here together. The one whose exchange fails closes its own descriptor
    // and returns the winner's, which compare_exchange_strong has put into expected. If eventfd
    // fails, -1 stays stored and the next call tries again.
    int expected = -1;
    if (!eventFd.compare_exchange_strong(expected, fd)) {
        ::close(fd);
        return expected;
    }
    return fd;
}

namespace {

// Ends a queue with its thread. Clearing alive under the lock comes first, so nothing can be
// queued after the containers are emptied. Senders still waiting are then answered with ok = false
// rather than left waiting, outside the lock because finish() may lock another queue.
void shutdownQueue(const std::shared_ptr<ThreadQueue>& q) {
    std::deque<QueuedMsg> sent;
    {
        std::lock_guard lk(q->m);
        q->alive = false;
        sent.swap(q->sent);
        q->posted.clear();
        q->tasks.clear();
        q->timers.clear();
    }
    for (QueuedMsg& qm : sent)
        if (qm.completion && qm.completion->start()) qm.completion->finish(false, 0);
    {
        std::lock_guard lk(registry().m);
        registry().queues.erase(q->tid);
    }
    // Taking the pointer out of the queue first means that later wakes find no waker. Deletion is
    // left to Qt's event loop, and so happens only while an application object exists.
    if (QueueWaker* w = q->waker.exchange(nullptr)) {
        w->detach();
        if (QCoreApplication::instance()) w->deleteLater();
    }
}

} // namespace

TlsQueue::~TlsQueue() {
    if (q) shutdownQueue(q);
}

// Returns null for a thread without a queue unless create is set. The Qt binding is checked on
// every call and not just at creation, because a queue may be made before the application object;
// it then gets its waker on the first call after that.
std::shared_ptr<ThreadQueue> currentQueue(bool create) {
    if (!tlsQueue.q && create) {
        auto q = std::make_shared<ThreadQueue>();
        q->tid = currentThreadId();
        {
            std::lock_guard lk(registry().m);
            registry().queues[q->tid] = q;
        }
        tlsQueue.q = q;
    }
    auto& q = tlsQueue.q;
    if (q && !q->waker.load() && isGuiThread()) q->waker = new QueueWaker(q.get());
    return q;
}

// The reference returned keeps the queue object valid but not its thread, which may end at any
// time; callers must still check alive under the queue's lock.
std::shared_ptr<ThreadQueue> queueOf(ThreadId tid) {
    std::lock_guard lk(registry().m);
    auto it = registry().queues.find(tid);
    return it == registry().queues.end() ? nullptr : it->second.lock();
}

bool isGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

Point lastCursor() {
    int64_t v = g_cursor.load();
    return {static_cast<int>(static_cast<int32_t>(v >> 32)), static_cast<int>(static_cast<int32_t>(v & 0xFFFFFFFF))};
}
void setLastCursor(Point p) {
    // y goes through uint32_t so that a negative value does not spread its sign over x. For (3,
    // -1) the halves are 3 and 0xFFFFFFFF, and lastCursor() reads the lower one back as -1.
    g_cursor = (static_cast<int64_t>(p.x) << 32) | static_cast<uint32_t>(p.y);
}
// The 32-bit value wraps round after about 49.7 days, so times should be compared by unsigned
// difference.
uint32_t tickNow() { return static_cast<uint32_t>(nowMs()); }

bool enqueuePosted(const std::shared_ptr<ThreadQueue>& q, QueuedMsg qm) {
    if (!q) return false;
    if (!qm.msg.time) qm.msg.time = tickNow();
    if (qm.msg.pt == Point{}) qm.msg.pt = lastCursor();
    {
        std::lock_guard lk(q->m);
        if (!q->alive) return false;
        if (qm.msg.message == WM_QUIT && qm.msg.window == kNoWindow) {
            // A quit posted to the thread ends its loop as its own quit request does.
            q->quit = true;
            // The quit is a flag and not an entry in posted, so takeNext still delivers what is
            // posted before it, and a second quit arriving earlier only replaces the code.
            q->quitCode = static_cast<int>(qm.msg.wParam);
        } else if (qm.msg.message == WM_MOUSEMOVE && !q->posted.empty() &&
                   q->posted.back().msg.message == WM_MOUSEMOVE && q->posted.back().msg.window == qm.msg.window) {
            // Pointer moves are merged as the system merges them: the newest position wins.
            q->posted.back() = std::move(qm);
        } else {
            q->posted.push_back(std::move(qm));
        }
    }
    q->wake();
    return true;
}

bool enqueueSent(const std::shared_ptr<ThreadQueue>& q, QueuedMsg qm) {
    if (!q) return false;
    qm.msg.sent = true;
    if (!qm.msg.time) qm.msg.time = tickNow();
    {
        std::lock_guard lk(q->m);
        if (!q->alive) return false;
        q->sent.push_back(std::move(qm));
    }
    // Unlike a posted message, a sent one also signals the event descriptor, so an owner blocked
    // in a wait on sockets can serve it.
    q->wake(true);
    return true;
}

// Clears all that is queued for one window: messages, the functions of its tasks, and its timers.
// Messages with a sender waiting are collected and failed only after the lock is released, because
// finish() locks the waiter's queue in turn.
void removeWindowMessages(ThreadQueue& q, WindowHandle h) {
    std::deque<QueuedMsg> failed;
    {
        std::lock_guard lk(q.m);
        auto drop = [&](std::deque<QueuedMsg>& d) {
            for (auto it = d.begin(); it != d.end();) {
                if (it->msg.window == h) {
                    if (it->msg.message == WM_PLAT_TASK) q.tasks.erase(it->msg.lParam);
                    if (it->completion) failed.push_back(std::move(*it));
                    it = d.erase(it);
                } else {
                    ++it;
                }
            }
        };
        drop(q.posted);
        drop(q.sent);
        for (auto it = q.timers.begin(); it != q.timers.end();)
            it = it->first.first == h ? q.timers.erase(it) : std::next(it);
    }
    for (QueuedMsg& qm : failed)
        if (qm.completion->start()) qm.completion->finish(false, 0);
}

namespace {
// The sender of the message being handled on this thread; 0 stands for this process.
thread_local int tCurrentSender = 0;
} // namespace

// Calls the window procedure for posted, sent and dispatched messages alike. A handle without a
// window on this side gives 0, and WM_PLAT_CHILD_FRAME is handled here without reaching the
// procedure.
LResult callWindow(WindowHandle h, MessageId msg, WParam w, LParam l, int sender) {
    Window* win = localWindow(h);
    if (!win) return 0;
    if (msg == WM_PLAT_CHILD_FRAME) {
        remoteParentNotice(*win, static_cast<WindowHandle>(w), static_cast<uint32_t>(l));
        return 0;
    }
    // Nested calls (a send from within a handler) name their own sender; the outer one is
    // back when they return.
    struct Scope {
        int saved;
        // This process's own id is stored as 0, the same as a local call, and messageSenderPid()
        // turns 0 back into getpid(). With an outer sender of 500, a local send from its handler
        // sets 0, and 500 is back afterwards.
        explicit Scope(int s) : saved(tCurrentSender) { tCurrentSender = s == getpid() ? 0 : s; }
        ~Scope() { tCurrentSender = saved; }
    } scope(sender);
    auto q = currentQueue(false);
    // Without an exception hook no try block is entered, and an exception passes on to the caller
    // of the loop.
    if (!q || !q->onException)
        return win->windowProc(msg, w, l);
    try {
        return win->windowProc(msg, w, l);
    } catch (const std::exception& e) {
        Message m;
        m.window = h;
        m.message = msg;
        m.wParam = w;
        m.lParam = l;
        return q->onException(&e, m);
    } catch (...) {
        Message m;
        m.window = h;
        m.message = msg;
        m.wParam = w;
        m.lParam = l;
        // The hook gets null for anything not derived from std::exception; what it returns becomes
        // the message's result.
        return q->onException(nullptr, m);
    }
}

namespace {

// Removes the function under the lock and hands it back to be run without it, so a task may itself
// post tasks. A second call with the same id gets an empty function, hence no task runs twice.
std::function<void()> takeTask(ThreadQueue& q, int64_t id) {
    std::lock_guard lk(q.m);
    auto it = q.tasks.find(id);
    if (it == q.tasks.end()) return {};
    std::function<void()> fn = std::move(it->second);
    q.tasks.erase(it);
    return fn;
}

} // namespace

// Runs a sent message or a synchronous task and answers its sender through the completion, which
// must be set. It expects to be called on the receiving thread with no queue lock held.
void runSent(QueuedMsg& qm) {
    auto& c = qm.completion;
    auto q = currentQueue(false);
    if (!c->start()) {
        // The sender gave up, but the task's function is still in the map; it is taken out and
        // discarded, or it would stay there until the queue ends.
        if (qm.msg.message == WM_PLAT_TASK && q) takeTask(*q, qm.msg.lParam);
        return;
    }
    if (qm.msg.message == WM_PLAT_TASK) {
        std::function<void()> fn = q ? takeTask(*q, qm.msg.lParam) : nullptr;
        if (fn) fn();
        c->finish(static_cast<bool>(fn), 0);
        return;
    }
    if (!localWindow(qm.msg.window)) {
        // The window was destroyed after the message was queued; the sender learns this from ok =
        // false and not from a result of 0.
        c->finish(false, 0);
        return;
    }
    LParam l = qm.msg.lParam;
    // For a message from another process the data block belongs to the completion, which lives as
    // long as the handler needs it.
    if (qm.msg.remote && qm.msg.message == WM_COPYDATA) l = reinterpret_cast<LParam>(&c->block);
    LResult r = callWindow(qm.msg.window, qm.msg.message, qm.msg.wParam, l, qm.msg.remote ? qm.msg.senderPid : 0);
    c->finish(true, r);
}

// The lock is held only to take one message, not while it runs, so handlers can send and post.
// Messages that arrive meanwhile are served by the same call.
int serveSent(ThreadQueue& q) {
    int n = 0;
    for (;;) {
        QueuedMsg qm;
        {
            std::lock_guard lk(q.m);
            if (q.sent.empty()) break;
            qm = std::move(q.sent.front());
            q.sent.pop_front();
        }
        runSent(qm);
        ++n;
    }
    return n;
}

// Waits for the receiver in one of two ways. With serve set and a queue of its own, the caller
// keeps handling messages sent to it, so two threads sending to each other do not block for good.
// Otherwise it sleeps on the completion itself. A negative time means no limit.
bool waitCompletion(const std::shared_ptr<Completion>& c, int timeoutMs, bool serve) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::shared_ptr<ThreadQueue> q = serve ? c->waiterRef : nullptr;
    bool limited = timeoutMs >= 0;
    if (q) {
        for (;;) {
            serveSent(*q);
            std::unique_lock lk(q->m);
            if (!q->sent.empty()) continue;
            // Checked with the queue's lock held: finish() must pass through that lock in wake(),
            // so a completion between this check and the wait below still wakes it.
            if (c->done()) return c->ok;
            if (!limited) {
                q->cv.wait(lk);
                continue;
            }
            if (q->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
                lk.unlock();
                if (c->done()) return c->ok;
                // Giving up is possible only while the message has not started. With a limit of
                // 100 ms and a handler that is running by then and needs 300 ms, the call returns
                // after the handler, not at 100 ms.
                if (c->abandon()) return false;
                limited = false;  // the receiver runs it: its parameters must stay valid
            }
        }
    }
    std::unique_lock lk(c->m);
    if (limited && !c->cv.wait_until(lk, deadline, [&] { return c->state == Completion::Done; })) {
        if (c->state == Completion::Pending) {
            // The same as abandon(), written out because m is already held here and must not be
            // locked twice.
            c->state = Completion::Abandoned;
            return false;
        }
    }
    c->cv.wait(lk, [&] { return c->state == Completion::Done; });
    return c->ok;
}

// --- retrieval ---------------------------------------------------------------------------------

namespace {

enum class Take { None, Message, Quit };

// Next message in the system's order: sent, posted, quit, then due timers.
Take takeNext(ThreadQueue& q, QueuedMsg& out) {
    std::lock_guard lk(q.m);
    if (!q.sent.empty()) {
        out = std::move(q.sent.front());
        q.sent.pop_front();
        return Take::Message;
    }
    if (!q.posted.empty()) {
        out = std::move(q.posted.front());
        q.posted.pop_front();
        return Take::Message;
    }
    // The flag is only reported, not cleared: handleQuit decides whether the loop consumes it or
    // leaves it for an outer one.
    if (q.quit) return Take::Quit;
    const int64_t now = nowMs();
    auto best = q.timers.end();
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
        if (it->second.due <= now && (best == q.timers.end() || it->second.due < best->second.due)) best = it;
    if (best != q.timers.end()) {
        // The next tick counts from now, not from the time missed. A 10 ms timer due at 100 but
        // served at 135 gives one message and is due again at 145, so ticks do not pile up behind
        // a slow handler.
        best->second.due = now + best->second.ms;
        out = QueuedMsg{};
        out.timer = true;
        out.msg.window = best->first.first;
        out.msg.message = WM_TIMER;
        out.msg.wParam = best->first.second;
        out.msg.time = static_cast<uint32_t>(now);
        out.msg.pt = lastCursor();
        return Take::Message;
    }
    return Take::None;
}

// The earliest due time, or -1 without timers. The caller must hold the queue's lock.
int64_t nextTimerDue(ThreadQueue& q) {
    int64_t due = -1;
    for (auto& [k, t] : q.timers)
        if (due < 0 || t.due < due) due = t.due;
    return due;
}

// Due timers do not count here; they are looked after by rearmWaker and by the time limit in
// waitNext.
bool pending(ThreadQueue& q) {
    std::lock_guard lk(q.m);
    return !q.sent.empty() || !q.posted.empty() || q.quit;
}

// Takes a posted message through its stations: tasks and child-frame notices go straight to their
// work, and other messages pass the get-message hooks, the thread's message hook, the keyboard or
// mouse hooks, and the window's preTranslateMessage. Each of these but the get-message hooks can
// end the handling.
void dispatchPosted(ThreadQueue& q, QueuedMsg& qm) {
    Message& m = qm.msg;
    if (m.message == WM_PLAT_TASK) {
        if (auto fn = takeTask(q, m.lParam)) fn();
        return;
    }
    if (m.message == WM_PLAT_CHILD_FRAME) {
        callWindow(m.window, m.message, m.wParam, m.lParam);
        return;
    }
    // The hooks receive the address of the message itself, so a change they make is what the later
    // stations see.
    if (!q.threadHooks.empty()) callHookChain(WH_GETMESSAGE, HC_ACTION, 1, reinterpret_cast<LParam>(&m));
    if (q.hook && q.hook(m)) return;
    if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP) &&
        !q.threadHooks.empty() && callHookChain(WH_KEYBOARD, HC_ACTION, m.wParam, m.lParam) != 0)
        return;
    if (m.window == kNoWindow) return;
    Window* w = localWindow(m.window);
    if (!w) return;
    if (m.message >= WM_MOUSEMOVE && m.message <= 0x020E && !q.threadHooks.empty() && !m.remote) {
        MouseHookInfo info;
        info.window = m.window;
        // Each 16-bit half is sign-extended, as positions left of or above the origin are
        // negative: 0x0014FFF6 gives x = -10 and y = 20.
        const Point at{static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>((m.lParam >> 16) & 0xFFFF)};
        info.pt = m.message == WM_MOUSEWHEEL || m.message == 0x020E ? at : w->clientToScreen(at);
        if (callHookChain(WH_MOUSE, HC_ACTION, m.message, reinterpret_cast<LParam>(&info)) != 0) return;
    }
    if (w->preTranslateMessage(m)) return;
    // Queues the characters before the key's own handler runs, so a handler that reads messages
    // itself finds them already there.
    translateMessage(m);
    callWindow(m.window, m.message, m.wParam, m.lParam, m.remote ? m.senderPid : 0);
}

// One retrieved message under the frame's filter.
void process(ThreadQueue& q, LoopFrame* f, QueuedMsg& qm) {
    FilterAction act = FilterAction::Dispatch;
    if (f && f->filter) act = f->filter(qm.msg);
    // A deferred sent message keeps its sender waiting until requeueDeferred has put it back and
    // it is served.
    if (act == FilterAction::Defer) {
        // A timer's tick is kept once, however often it came round: it ticks after the loop.
        const bool waiting = qm.timer && std::any_of(f->deferred.begin(), f->deferred.end(), [&](const QueuedMsg& d) {
                                 return d.timer && d.msg.window == qm.msg.window && d.msg.wParam == qm.msg.wParam;
                             });
        if (!waiting) f->deferred.push_back(std::move(qm));
        return;
    }
    if (act == FilterAction::Drop) {
        if (qm.msg.message == WM_PLAT_TASK) takeTask(q, qm.msg.lParam);
        // A dropped message must still be answered, or a sender without a time limit would wait
        // for ever.
        if (qm.completion && qm.completion->start()) qm.completion->finish(false, 0);
        return;
    }
    if (qm.msg.sent && qm.completion)
        runSent(qm);
    else
        dispatchPosted(q, qm);
}

void finishFrame(LoopFrame* f, LoopResult r) {
    // The first reason to finish stands; a later time-out or quit does not replace the result.
    if (f->finished) return;
    f->finished = true;
    f->result = r;
    if (f->ev) f->ev->quit();
}

bool frameDone(LoopFrame* f) {
    if (f->finished) return true;
    if (f->done && f->done()) {
        finishFrame(f, LoopResult::Done);
        return true;
    }
    // Checked between messages too: a stream of them (frames painted as they come) must not
    // hold a loop past its time. What was queued when the loop began is served first: a
    // thread that got no processor for the loop's whole time still serves it.
    if (f->deadline >= 0 && f->owed == 0 && nowMs() >= f->deadline) {
        finishFrame(f, LoopResult::Timeout);
        return true;
    }
    return false;
}

// Only the base loop clears the quit. An inner loop ends but leaves the flag set, so each loop
// around it ends in turn until the base loop takes the code. Without a frame the flag simply
// stays.
void handleQuit(ThreadQueue& q, LoopFrame* f) {
    if (!f) return;
    if (f->baseLoop) {
        std::lock_guard lk(q.m);
        q.quit = false;
        f->quitCode = q.quitCode;
    }
    finishFrame(f, LoopResult::Quit);
}

// How long one round of the queue's messages may keep Qt from its own events.
constexpr int64_t kDrainSliceMs = 50;

// Runs the queue's messages for the innermost automatic loop until it is empty or the
// loop is finished. A queue that never runs dry (frames arriving back to back) is served in
// rounds: after a round's time Qt gets its turn (the window system's events: exposures,
// paints, input, and the X requests sent out) and the next round follows at once. Every
// round serves at least one message: the loop's own check between messages may take longer
// than a round (a device polled, another process asked), and a round that only checked
// would hand over again and again without the queue moving.
void drainAuto(ThreadQueue& q) {
    const int64_t roundEnd = monotonicMilliseconds() + kDrainSliceMs;
    for (bool served = false;; served = true) {
        LoopFrame* f = q.frames.empty() ? nullptr : q.frames.back();
        // Under a manual frame getMessage is doing the retrieving; taking messages here would take
        // them away from its caller.
        if (f && (f->kind == LoopFrame::Manual || frameDone(f))) return;
        if (served && monotonicMilliseconds() >= roundEnd && pending(q)) {
            q.wake();
            return;
        }
        QueuedMsg qm;
        Take t = takeNext(q, qm);
        if (t == Take::None) {
            // Idle: the loop's idle work, again after the events waiting now when it asks.
            if (q.idle && q.idle(q.idleCount++)) q.wake();
            return;
        }
        q.idleCount = 0;
        if (t == Take::Quit) {
            handleQuit(q, f);
            return;
        }
        if (f && f->owed > 0) --f->owed;
        // A handler may run a nested loop: make sure that loop sees the rest.
        if (pending(q)) q.wake();
        process(q, f, qm);
    }
}

void requeueDeferred(ThreadQueue& q, LoopFrame& f) {
    if (f.deferred.empty()) return;
    // Works from the last entry to the first and pushes each to the front, which keeps the order:
    // A, B, C go back as C, B, A and stand as A, B, C ahead of anything newer.
    std::lock_guard lk(q.m);
    while (!f.deferred.empty()) {
        QueuedMsg qm = std::move(f.deferred.back());
        f.deferred.pop_back();
        if (qm.timer) {
            // Not a message in the queue: the timer (when it still runs) is due at once,
            // after the posted messages as timers always are.
            auto it = q.timers.find({qm.msg.window, qm.msg.wParam});
            if (it != q.timers.end()) it->second.due = std::min<int64_t>(it->second.due, nowMs());
            continue;
        }
        if (qm.msg.sent)
            q.sent.push_front(std::move(qm));
        else
            q.posted.push_front(std::move(qm));
    }
}

// Without Qt: waits for the next message, a wake, the deadline or a timer.
Take waitNext(ThreadQueue& q, QueuedMsg& out, int64_t deadline, uint64_t& seenWake) {
    for (;;) {
        Take t = takeNext(q, out);
        if (t != Take::None) return t;
        std::unique_lock lk(q.m);
        // takeNext has released the lock, so something may have arrived since. From this check to
        // the wait the lock is held without a break.
        if (!q.sent.empty() || !q.posted.empty() || q.quit) continue;
        // An explicit wakeThread() ends the wait without a message, so the caller can test its
        // condition. If seenWake is 3 and the counter has reached 5, that is reported once and 5
        // remembered.
        if (q.wakeSeq != seenWake) {
            seenWake = q.wakeSeq;
            return Take::None;
        }
        int64_t until = deadline;
        int64_t due = nextTimerDue(q);
        if (due >= 0 && (until < 0 || due < until)) until = due;
        if (until < 0) {
            q.cv.wait(lk);
        } else {
            int64_t left = until - nowMs();
            if (left > 0) q.cv.wait_for(lk, std::chrono::milliseconds(left));
        }
        if (deadline >= 0 && nowMs() >= deadline) {
            lk.unlock();
            // One last look when the time is up, so a message that came in with the deadline is
            // still returned.
            t = takeNext(q, out);
            return t;
        }
    }
}

} // namespace

void QueueWaker::drain() {
    if (!q_) return;
    drainAuto(*q_);
    // Serving or setting timers has changed which is due next, so the Qt timer is set anew after
    // every drain.
    rearmWaker(*q_);
}

void rearmWaker(ThreadQueue& q) {
    QueueWaker* w = q.waker.load();
    // A QTimer may be started only from its own thread, so a call from elsewhere does nothing.
    if (!w || !isGuiThread()) return;
    int64_t due;
    {
        std::lock_guard lk(q.m);
        due = nextTimerDue(q);
    }
    w->rearm(due);
}

} // namespace detail

using namespace detail;

// --- public: threads -----------------------------------------------------------------------------

ThreadId currentThreadId() {
    thread_local ThreadId tid = static_cast<ThreadId>(::syscall(SYS_gettid));
    return tid;
}

// Without initUi the main thread is the process's first thread.
ThreadId mainThreadId() {
    const ThreadId t = g_mainThread.load();
    // On Linux the id of a process's first thread equals the process id.
    return t ? t : static_cast<ThreadId>(getpid());
}
bool isMainThread() { return currentThreadId() == mainThreadId(); }
void ensureMessageQueue() { currentQueue(true); }

namespace detail {
void setMainThread(ThreadId t) { g_mainThread = t; }
}

// --- public: loops -------------------------------------------------------------------------------

namespace {

// Runs one loop level. The frame lives on the caller's stack and is on q.frames only for this
// call. With a waker the messages are served from Qt's event loop by drainAuto; without one this
// function retrieves and processes them itself. Both ways end through finishFrame.
LoopResult runFrame(ThreadQueue& q, LoopFrame& f, const LoopOptions& opt) {
    q.frames.push_back(&f);
    const int64_t deadline = opt.timeoutMs >= 0 ? nowMs() + opt.timeoutMs : -1;
    // A filtered wait with a time (a call's wait, a pause serving paints) stops between
    // messages once its time is up, so a stream of frames cannot hold it. Any other loop
    // serves what is queued before its time ends, as the callers that pump for a while to let
    // posted work settle expect.
    f.deadline = opt.timeoutMs > 0 && opt.filter ? deadline : -1;
    {
        std::lock_guard lk(q.m);
        // Counts what is already waiting, so that even a loop whose time is over by the first
        // check serves it.
        f.owed = q.sent.size() + q.posted.size();
    }
    if (q.waker.load()) {
        QEventLoop ev;
        f.ev = &ev;
        QTimer timeout, poll;
        if (opt.timeoutMs >= 0) {
            timeout.setSingleShot(true);
            QObject::connect(&timeout, &QTimer::timeout, [&] {
                // The queue is served in rounds with Qt's turn between them, and the time may
                // run out between two rounds: a loop without a time of its own between
                // messages still serves what is queued before it ends, and any loop what was
                // queued when it began.
                if ((f.deadline < 0 || f.owed > 0) && !q.frames.empty() && q.frames.back() == &f && !f.finished &&
                    pending(q)) {
                    q.wake();
                    // Tries again with Qt's next turn, after the wake event has had its chance to
                    // serve more messages.
                    timeout.start(0);
                    return;
                }
                finishFrame(&f, LoopResult::Timeout);
            });
            timeout.start(opt.timeoutMs);
        }
        if (opt.pollMs > 0) {
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (q.frames.back() == &f) frameDone(&f);
            });
            poll.start(opt.pollMs);
        }
        // Makes sure that a drain runs inside the new loop: messages queued earlier get served,
        // and the condition is tested at least once.
        q.wake();
        if (!f.finished) ev.exec();
        f.ev = nullptr;
    } else {
        uint64_t seen;
        {
            std::lock_guard lk(q.m);
            // Read before the condition is tested for the first time, so a wakeThread() that comes
            // after the test is noticed by waitNext.
            seen = q.wakeSeq;
        }
        while (!frameDone(&f)) {
            int64_t until = deadline;
            if (opt.pollMs > 0) {
                int64_t p = nowMs() + opt.pollMs;
                // The wait ends at the nearer of the two times: with a time-out of 1000 ms and a
                // poll of 50 ms, the condition is tested at least every 50 ms while the queue is
                // quiet.
                if (until < 0 || p < until) until = p;
            }
            QueuedMsg qm;
            Take t = waitNext(q, qm, until, seen);
            if (t == Take::Quit) {
                handleQuit(q, &f);
                break;
            }
            if (t == Take::Message) {
                if (f.owed > 0) --f.owed;
                process(q, &f, qm);
            }
            if (deadline >= 0 && nowMs() >= deadline && !f.finished) finishFrame(&f, LoopResult::Timeout);
        }
    }
    q.frames.pop_back();
    // Only after the frame is off the stack do deferred messages return, so that they meet the
    // outer loop's filter; the wake below tells that loop about them.
    requeueDeferred(q, f);
    if (pending(q)) q.wake();
    rearmWaker(q);
    return f.result;
}

} // namespace

int runMessageLoop() {
    auto q = currentQueue(true);
    LoopFrame f;
    f.baseLoop = true;
    runFrame(*q, f, {});
    return f.quitCode;
}

LoopResult runUntil(const std::function<bool()>& done, const LoopOptions& options) {
    // A condition that already holds returns at once, without serving any message. An empty
    // function is allowed; the loop then ends only by quit or time-out.
    if (done && done()) return LoopResult::Done;
    auto q = currentQueue(true);
    LoopFrame f;
    f.filter = options.filter;
    f.done = done;
    return runFrame(*q, f, options);
}

int NestedLoop::run(const LoopOptions& options) {
    running_ = true;
    exited_ = false;
    LoopResult r = runUntil([this] { return exited_; }, options);
    running_ = false;
    // code_ counts only when exit() ended the loop; a quit or a time-out gives -1.
    return r == LoopResult::Done ? code_ : -1;
}

void NestedLoop::exit(int code) {
    code_ = code;
    exited_ = true;
    // Wakes the calling thread, so exit() belongs on the thread that runs the loop, typically in a
    // handler called by it.
    wakeThread(currentThreadId());
}

void postQuitMessage(int exitCode) {
    auto q = currentQueue(true);
    {
        std::lock_guard lk(q->m);
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->wake();
}

void wakeThread(ThreadId thread) {
    auto q = queueOf(thread);
    if (!q) return;
    {
        std::lock_guard lk(q->m);
        // The counter is what makes the wake visible: a bare notification would only send waitNext
        // round its loop and back to sleep.
        ++q->wakeSeq;
    }
    q->wake();
}

void setMessageHook(MessageHook hook) { currentQueue(true)->hook = std::move(hook); }
namespace {
std::atomic<HookHandle> g_nextHook{1};

// Calls just the first hook of the kind from the given place on. Older ones run only if that hook
// passes the call on with callNextHookEx.
LResult runHooksFrom(ThreadQueue& q, size_t from, int kind, int code, WParam wParam, LParam lParam) {
    for (size_t i = from; i < q.threadHooks.size(); ++i)
        if (q.threadHooks[i].kind == kind) return q.threadHooks[i].proc(code, wParam, lParam);
    return 0;
}
} // namespace

HookHandle setWindowsHookEx(int kind, HookProc proc, ThreadId thread) {
    // Hooks work for the calling thread only, given as 0 or by its own id; another thread, another
    // kind or an empty procedure gives 0.
    if ((kind != WH_KEYBOARD && kind != WH_SHELL && kind != WH_MOUSE && kind != WH_GETMESSAGE) || !proc) return 0;
    if (thread != 0 && thread != currentThreadId()) return 0;
    auto q = currentQueue(true);
    const HookHandle h = g_nextHook++;
    q->threadHooks.insert(q->threadHooks.begin(), {h, kind, proc});
    return h;
}

bool unhookWindowsHookEx(HookHandle hook) {
    auto q = currentQueue(false);
    if (!q) return false;
    auto& hooks = q->threadHooks;
    const auto it = std::find_if(hooks.begin(), hooks.end(), [&](const auto& t) { return t.handle == hook; });
    if (it == hooks.end()) return false;
    hooks.erase(it);
    return true;
}

LResult callNextHookEx(HookHandle hook, int code, WParam wParam, LParam lParam) {
    auto q = currentQueue(false);
    if (!q) return 0;
    auto& hooks = q->threadHooks;
    // The search restarts behind the caller's own entry. With C, B, A installed from newest to
    // oldest, C's call reaches B if B is of the same kind, else A. A handle already removed ends
    // the chain with 0.
    for (size_t i = 0; i < hooks.size(); ++i)
        if (hooks[i].handle == hook) return runHooksFrom(*q, i + 1, hooks[i].kind, code, wParam, lParam);
    return 0;
}

LResult callHookChain(int kind, int code, WParam wParam, LParam lParam) {
    auto q = currentQueue(false);
    return q ? runHooksFrom(*q, 0, kind, code, wParam, lParam) : 0;
}

void setIdleHook(IdleHook hook) { currentQueue(true)->idle = std::move(hook); }
void setExceptionHook(ExceptionHook hook) { currentQueue(true)->onException = std::move(hook); }

// Returns the next posted message or timer tick to the caller. False has two meanings: msg is
// WM_QUIT after a quit, or blank when the time ran out. Messages sent by other threads are run on
// the way and not returned.
bool getMessage(Message& msg, int timeoutMs) {
    auto q = currentQueue(true);
    LoopFrame f;
    f.kind = LoopFrame::Manual;
    q->frames.push_back(&f);
    const int64_t deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : -1;
    bool got = false, quit = false;
    uint64_t seen;
    {
        std::lock_guard lk(q->m);
        seen = q->wakeSeq;
    }
    for (;;) {
        QueuedMsg qm;
        Take t;
        if (q->waker.load()) {
            t = takeNext(*q, qm);
            if (t == Take::None) {
                if (deadline >= 0 && nowMs() >= deadline) break;
                QTimer limit;
                limit.setSingleShot(true);
                // The timer needs no handler; its expiry is the event that brings processEvents
                // back at the deadline. rearmWaker does the same for the queue's own timers.
                if (deadline >= 0) limit.start(static_cast<int>(deadline - nowMs()));
                rearmWaker(*q);
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                continue;
            }
        } else {
            t = waitNext(*q, qm, deadline, seen);
            if (t == Take::None) {
                if (deadline >= 0 && nowMs() >= deadline) break;
                continue;
            }
        }
        if (t == Take::Quit) {
            std::lock_guard lk(q->m);
            q->quit = false;
            msg = Message{};
            msg.message = WM_QUIT;
            msg.wParam = static_cast<WParam>(q->quitCode);
            quit = true;
            break;
        }
        if (qm.msg.sent && qm.completion) {
            runSent(qm);
            continue;
        }
        msg = qm.msg;
        if (msg.message == WM_QUIT) {  // posted to the thread by another one
            quit = true;
            break;
        }
        got = true;
        break;
    }
    q->frames.pop_back();
    if (got && !q->threadHooks.empty()) callHookChain(WH_GETMESSAGE, HC_ACTION, 1, reinterpret_cast<LParam>(&msg));
    if (pending(*q)) q->wake();
    if (!got && !quit) msg = Message{};
    return got;
}

namespace {
bool peekRaw(Message& msg, WindowHandle window, MessageId first, MessageId last, bool remove) {
    auto q = currentQueue(true);
    // Sent messages are served first, even if the peek then finds nothing, so a thread that only
    // polls still answers its senders.
    serveSent(*q);
    const bool any = first == 0 && last == 0;
    auto inRange = [&](MessageId id) { return any || (id >= first && id <= last); };
    std::lock_guard lk(q->m);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if ((window == kNoWindow || it->msg.window == window) && inRange(it->msg.message)) {
            msg = it->msg;
            if (remove) q->posted.erase(it);
            return true;
        }
    }
    // A quit belongs to the thread and is not reported when the caller asks for one window.
    if (q->quit && window == kNoWindow && inRange(WM_QUIT)) {
        msg = Message{};
        msg.message = WM_QUIT;
        msg.wParam = static_cast<WParam>(q->quitCode);
        if (remove) q->quit = false;
        return true;
    }
    if (inRange(WM_TIMER)) {
        const int64_t now = nowMs();
        for (auto& [k, t] : q->timers) {
            if (t.due > now || (window != kNoWindow && k.first != window)) continue;
            msg = Message{};
            msg.window = k.first;
            msg.message = WM_TIMER;
            msg.wParam = k.second;
            msg.time = static_cast<uint32_t>(now);
            // Without remove the timer stays due, and the next peek finds the same tick again.
            if (remove) t.due = now + t.ms;
            return true;
        }
    }
    return false;
}
} // namespace

bool peekMessage(Message& msg, WindowHandle window, MessageId first, MessageId last, bool remove) {
    if (!peekRaw(msg, window, first, last, remove)) return false;
    // A message taken from the queue passes the get-message hooks.
    if (remove && msg.message != WM_QUIT)
        if (auto q = currentQueue(false); q && !q->threadHooks.empty())
            callHookChain(WH_GETMESSAGE, HC_ACTION, 1, reinterpret_cast<LParam>(&msg));
    return true;
}

// For callers that retrieve messages themselves. No hooks, preTranslateMessage or translateMessage
// are run here.
LResult dispatchMessage(const Message& msg) {
    if (msg.message == WM_PLAT_TASK) {
        auto q = currentQueue(false);
        if (q)
            if (auto fn = takeTask(*q, msg.lParam)) fn();
        return 0;
    }
    if (msg.window == kNoWindow) return 0;
    return callWindow(msg.window, msg.message, msg.wParam, msg.lParam, msg.remote ? msg.senderPid : 0);
}

int messageSenderPid() { return detail::tCurrentSender ? detail::tCurrentSender : static_cast<int>(getpid()); }

bool translateMessage(const Message& msg) {
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.ch == 0) return false;
    const MessageId id = msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    std::u16string units;
    if (msg.ch >= 0x10000) {
        // Characters above 0xFFFF need two UTF-16 units. For 0x1F600, v is 0xF600, which gives
        // 0xD83D and 0xDE00.
        const char32_t v = msg.ch - 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(msg.ch));
    }
    WinRec rec;
    if (!lookup(msg.window, rec)) return false;
    // The characters are the next messages the thread reads, ahead of later input.
    {
        std::lock_guard lk(rec.queue->m);
        if (!rec.queue->alive) return false;
        // Pushed to the front in reverse, so the first unit ends up first.
        for (auto u = units.rbegin(); u != units.rend(); ++u) {
            QueuedMsg qm;
            qm.msg = msg;
            qm.msg.message = id;
            qm.msg.wParam = *u;
            qm.msg.ch = 0;
            qm.msg.sent = false;
            rec.queue->posted.push_front(std::move(qm));
        }
    }
    rec.queue->wake();
    return true;
}

int purgeMessages(MessageId first, MessageId last, WindowHandle window) {
    auto q = currentQueue(false);
    if (!q) return 0;
    int n = 0;
    std::lock_guard lk(q->m);
    for (auto it = q->posted.begin(); it != q->posted.end();) {
        const Message& m = it->msg;
        if (m.message >= first && m.message <= last && (window == kNoWindow || m.window == window)) {
            // The task's function goes with its message, as nothing would ever take it from the
            // map. Sent messages, timers and a pending quit are left alone.
            if (m.message == WM_PLAT_TASK) q->tasks.erase(m.lParam);
            it = q->posted.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

bool postThreadMessage(ThreadId thread, MessageId msg, WParam wParam, LParam lParam) {
    auto q = queueOf(thread);
    if (!q) {
        // Another process's thread: its process serves it.
        char path[64];
        // The Tgid line of a thread's status names the process it belongs to.
        snprintf(path, sizeof path, "/proc/%u/status", thread);
        FILE* f = fopen(path, "r");
        if (!f) return false;
        int tgid = 0;
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "Tgid: %d", &tgid) == 1) break;
        fclose(f);
        // A thread of this process that has no queue cannot receive anything.
        if (tgid <= 0 || tgid == getpid()) return false;
        return remoteThreadPost(tgid, thread, msg, wParam, lParam);
    }
    // A task message needs a matching function under its lParam, which only the task calls below
    // provide.
    if (msg == WM_PLAT_TASK) return false;
    QueuedMsg qm;
    qm.msg.message = msg;
    qm.msg.wParam = wParam;
    qm.msg.lParam = lParam;
    return enqueuePosted(q, std::move(qm));
}

// --- public: tasks -------------------------------------------------------------------------------

namespace {

// WM_PLAT_TASK's wParam for a task that only paints.
constexpr WParam kPaintTask = 1;

bool postTaskTo(const std::shared_ptr<ThreadQueue>& q, WindowHandle window, std::function<void()> fn,
                bool paint = false) {
    if (!q || !fn) return false;
    QueuedMsg qm;
    qm.msg.wParam = paint ? kPaintTask : 0;
    {
        std::lock_guard lk(q->m);
        if (!q->alive) return false;
        qm.msg.lParam = q->nextTask++;
        // The function is stored before its message is queued, so the receiver finds it however
        // soon it looks.
        q->tasks.emplace(qm.msg.lParam, std::move(fn));
    }
    qm.msg.window = window;
    qm.msg.message = WM_PLAT_TASK;
    if (enqueuePosted(q, qm)) return true;
    std::lock_guard lk(q->m);
    // The thread may end between the two locks; the function is then removed again.
    q->tasks.erase(qm.msg.lParam);
    return false;
}

// Runs fn on the queue's thread and waits for it. After a time-out the completion is abandoned,
// and runSent discards the task instead of running it.
bool invokeOn(const std::shared_ptr<ThreadQueue>& q, const std::function<void()>& fn, int timeoutMs) {
    if (!q) return false;
    // On its own thread fn runs directly; nobody else could serve the queue while this thread
    // waits.
    if (q->tid == currentThreadId()) {
        fn();
        return true;
    }
    auto c = std::make_shared<Completion>();
    if (auto mine = currentQueue(false)) {
        c->waiter = mine.get();
        c->waiterRef = mine;
    }
    QueuedMsg qm;
    {
        std::lock_guard lk(q->m);
        if (!q->alive) return false;
        qm.msg.lParam = q->nextTask++;
        q->tasks.emplace(qm.msg.lParam, fn);
    }
    qm.msg.message = WM_PLAT_TASK;
    qm.completion = c;
    if (!enqueueSent(q, qm)) return false;
    return waitCompletion(c, timeoutMs, true);
}

} // namespace

bool postTask(WindowHandle window, std::function<void()> fn) {
    WinRec rec;
    if (!lookup(window, rec)) return false;
    return postTaskTo(rec.queue, window, std::move(fn));
}

bool postPaintTask(WindowHandle window, std::function<void()> fn) {
    WinRec rec;
    if (!lookup(window, rec)) return false;
    return postTaskTo(rec.queue, window, std::move(fn), true);
}

bool isPaintMessage(const Message& m) {
    return m.message == WM_PLAT_CHILD_FRAME || (m.message == WM_PLAT_TASK && m.wParam == kPaintTask);
}

MessageFilter paintOnlyFilter(bool serveSent) {
    return [serveSent](const Message& m) {
        // All else, timer ticks included, is deferred and comes back when the loop ends.
        return (serveSent && m.sent) || isPaintMessage(m) ? FilterAction::Dispatch : FilterAction::Defer;
    };
}

void pauseServingPaints(int ms) {
    if (ms <= 0) return;
    const int64_t end = nowMs() + ms;
    if (currentQueue(false)) {
        LoopOptions o;
        o.filter = paintOnlyFilter(false);
        // The time left is worked out anew each round, so the pause ends by the clock however the
        // single loops return.
        for (int64_t left = ms; left > 0; left = end - nowMs()) {
            o.timeoutMs = static_cast<int>(left);
            if (runUntil([] { return false; }, o) == LoopResult::Quit) break;
        }
    }
    // Without a queue, or after a quit request (which stays for the outer loop): the rest asleep.
    if (const int64_t left = end - nowMs(); left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

bool postThreadTask(ThreadId thread, std::function<void()> fn) {
    return postTaskTo(queueOf(thread), kNoWindow, std::move(fn));
}

bool postMainTask(std::function<void()> fn) { return postThreadTask(mainThreadId(), std::move(fn)); }

bool invokeOnThread(ThreadId thread, const std::function<void()>& fn, int timeoutMs) {
    return invokeOn(queueOf(thread), fn, timeoutMs);
}

bool invokeOnMain(const std::function<void()>& fn, int timeoutMs) {
    return invokeOnThread(mainThreadId(), fn, timeoutMs);
}

} // namespace plat
