// The apartment of a thread: serving calls to its objects, calling objects of other
// programs through proxies, and the wait for an answer that serves incoming calls, sent
// messages and paints, and nothing else.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/time.h"
#include "plat/ui/loop.h"
#include "plat/ui/paintwait.h"
#include "runtime_internal.h"

namespace plat::detail {

// Each thread gets one apartment with an inbox of traffic that is queued by deliver and acted on
// by processInbox. An outgoing call writes its request, parks a PendingCall in pending_ and stays
// in waitUntil, which drains the inbox until the matching reply or the closing of the connection
// marks it done. Since that drain also serves incoming calls, an object can be called back while
// its own thread waits, and waits can nest. Objects handed to a peer are counted per connection in
// exports_, and objects received from one become RemoteObject proxies found through proxies_. Both
// tables are guarded by tableMutex_, and references are let go only after that lock is released.
void noteCleanupFile(const std::string& path);

namespace {

// Marshals object references for one connection of an apartment.
class Marshal final : public wire::Marshaller {
public:
    // Keeps references only, so the apartment and the caller's shared pointer must outlive it;
    // here it is always a local of the method that reads or writes the message.
    Marshal(Apartment& apt, const std::shared_ptr<Connection>& c) : apt_(apt), c_(c) {}
    wire::ObjRef marshal(Dispatch* obj) override { return apt_.exportObject(obj, c_.get()); }
    DispatchRef unmarshal(const wire::ObjRef& r) override { return apt_.importObject(c_, r); }

private:
    Apartment& apt_;
    const std::shared_ptr<Connection>& c_;
};

thread_local std::shared_ptr<Apartment> t_apartment;
// Part of the socket name in endpoint(), so that several apartments of one process get different
// paths.
std::atomic<uint32_t> g_apartmentSerial{0};

} // namespace

std::string comFolder() {
    std::string dir = joinPath(runtimeFolder(), "com");
    makeFolders(dir, 0700);
    return dir;
}

std::shared_ptr<Apartment> Apartment::current() {
    if (!t_apartment) {
        t_apartment = std::shared_ptr<Apartment>(new Apartment);
        if (uiAvailable() && isMainThread()) t_apartment->uiThread_ = currentThreadId();
    }
    return t_apartment;
}

Apartment::Apartment() : thread_(std::this_thread::get_id()) {}

// The listener is taken off the I/O thread before its descriptor is closed, so that thread never
// watches a number the system may already have given to another file.
Apartment::~Apartment() {
    if (listenFd_ >= 0) {
        IoThread::instance().removeListener(listenFd_);
        ::close(listenFd_);
        ::unlink(endpoint_.c_str());
    }
    IoThread::instance().closeOwnedBy(this);
    for (auto& [ep, c] : clients_) c->markClosed();
}

bool Apartment::loopDriven() const { return uiThread_.load() != 0; }

// Queues first and notifies afterwards, with the inbox lock already released, so a woken thread
// finds the item and does not block on the lock. The condition variable serves plain waits,
// notify() the message loop.
void Apartment::deliver(Inbound in) {
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(in));
    }
    inboxCv_.notify_all();
    notify();
}

// Wakes a thread that runs a message loop; without one (uiThread_ is 0) the condition variable has
// done the work. One posted task is enough for many deliveries, since it drains the whole inbox,
// and taskPosted_ keeps further ones from piling up.
void Apartment::notify() {
    uint32_t ui = uiThread_.load();
    if (!ui) return;
    if (!taskPosted_.exchange(true)) {
        // The task holds a weak reference, so it does nothing if the apartment is gone by the time
        // the loop reaches it.
        std::weak_ptr<Apartment> self = weak_from_this();
        if (!postThreadTask(ui, [self] {
                if (auto a = self.lock()) a->processInbox();
            }))
            taskPosted_ = false;
    }
    // A nested wait lets only paints through and holds posted tasks back, so the task alone would
    // not end its sleep; the explicit wake makes it run its condition, which drains the inbox.
    if (waitDepth_.load() > 0) wakeThread(ui);
}

int Apartment::processInbox() {
    // Cleared before the draining, not after: an item that arrives once the inbox was found empty
    // then posts a new task instead of relying on one that has already run.
    taskPosted_ = false;
    int n = 0;
    for (;;) {
        Inbound in;
        {
            std::lock_guard lock(inboxMutex_);
            if (inbox_.empty()) break;
            in = std::move(inbox_.front());
            inbox_.pop_front();
        }
        // Runs without the inbox lock and with the item already removed, because a handler may
        // call into an object that makes a call of its own and so enters processInbox again on
        // this thread.
        handle(in);
        ++n;
        handled_.fetch_add(1);
    }
    return n;
}

// Returns true once done() holds and false on time-out. A pollMs above 0 makes it look at done()
// at least that often even when nothing arrives, which a condition changed by something other than
// the inbox needs.
bool Apartment::waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    // The main thread of a program with a message loop waits in a nested loop of it, so
    // that messages sent to it synchronously are served; everything else waits on the
    // inbox alone.
    if (!uiThread_.load() && uiAvailable() && isMainThread()) uiThread_ = currentThreadId();
    // A negative time-out waits without limit, as the loop's own waits do.
    const bool limited = timeoutMs >= 0;
    // Fixed before the nested loop starts, so that if WM_QUIT ends that loop early, the plain wait
    // below gets only the time that is left.
    int64_t deadline = monotonicMilliseconds() + (limited ? timeoutMs : 0);
    waitDepth_.fetch_add(1);
    // Lowers the depth on every way out, exceptions included; a depth left too high would make
    // notify() wake the loop for each delivery from then on.
    struct Leave {
        std::atomic<int>& d;
        ~Leave() { d.fetch_sub(1); }
    } leave{waitDepth_};

    if (loopDriven()) {
        // Paint messages pass too, as a modal wait paints: a remote child of one of this
        // thread's windows (say a video the called program draws) shows its new frames while
        // the call runs. Input, timers and posted messages wait, in order.
        LoopOptions opt;
        opt.filter = paintOnlyFilter(true);
        opt.timeoutMs = timeoutMs;
        opt.pollMs = pollMs;
        LoopResult r = runUntil(
            [&] {
                // The inbox is drained before the check because it is the handlers, such as
                // handleReply, that make done() true.
                processInbox();
                return done();
            },
            opt);
        if (r == LoopResult::Done) return true;
        // Checked once more, since the answer may have come in just as the time ran out.
        if (r == LoopResult::Timeout) return done();
        // WM_QUIT is waiting for the outer loop: finish this wait on the inbox alone.
    }
    for (;;) {
        processInbox();
        if (done()) return true;
        // Without a limit, rest is the poll interval, and 0 there means sleeping until something
        // arrives. With a limit it is the smaller of the two: 500 ms left and pollMs 50 sleeps 50
        // ms, 20 ms left sleeps 20 ms.
        int64_t rest = limited ? deadline - monotonicMilliseconds() : pollMs;
        if (limited && rest <= 0) return false;
        if (pollMs > 0 && rest > pollMs) rest = pollMs;
        std::unique_lock lock(inboxMutex_);
        // Both waits test the inbox under its lock, so an item queued between processInbox and
        // this point ends the wait at once.
        if (rest > 0)
            inboxCv_.wait_for(lock, std::chrono::milliseconds(rest), [this] { return !inbox_.empty(); });
        else
            inboxCv_.wait(lock, [this] { return !inbox_.empty(); });
    }
}

// Numbers calls across all connections of the apartment. When the counter wraps to 0 it restarts
// at 1, so 0 is not handed out after a wrap.
uint32_t Apartment::newCallId() {
    uint32_t id = nextCallId_++;
    if (nextCallId_ == 0) nextCallId_ = 1;
    return id;
}

// The returned code tells only whether an answer came; the callee's own result is in pc.hr. The
// table points at pc, which lives in the caller's frame, so the entry has to be erased before
// returning, on time-out too. With nested calls an inner wait may complete an outer call, which
// then returns only after the inner one has finished.
HResult Apartment::sendAndWait(PendingCall& pc, wire::Writer& w) {
    if (!pc.conn->send(w.finish(), callTimeoutMs)) return RPC_E_DISCONNECTED;
    pending_[pc.id] = &pc;
    bool ok = waitUntil([&] { return pc.done; }, callTimeoutMs);
    pending_.erase(pc.id);
    if (!ok) return RPC_E_TIMEOUT;
    return S_OK;
}

// Writes call id, object id, member, kind, result flag and arguments in exactly the order
// handleCall reads them. Results, out arguments and error text are taken over even when pc.hr is a
// failure; only a failed transport returns before that.
HResult Apartment::call(const std::shared_ptr<Connection>& c, uint64_t objId, DispId id,
                        InvokeKind kind, std::span<Variant> args, Variant* result) {
    if (!isCurrentThread()) return RPC_E_WRONG_THREAD;
    if (c->closed()) return RPC_E_DISCONNECTED;
    PendingCall pc;
    pc.id = newCallId();
    pc.conn = c;
    wire::Writer w(wire::Call);
    w.u32(pc.id);
    w.u64(objId);
    w.i32(id);
    w.u16(uint16_t(kind));
    w.u8(result ? 1 : 0);
    w.u32(uint32_t(args.size()));
    Marshal m(*this, c);
    for (const Variant& a : args) {
        // The flag travels beside the value because the reference itself means nothing in another
        // process: the peer makes its own holder and sends the new value back by argument index.
        w.u8(a.isByRef() ? 1 : 0);
        w.variant(a.deref(), m);
    }
    HResult hr = sendAndWait(pc, w);
    if (failed(hr)) return hr;
    // The indexes come from the peer, so one that is out of range or names an argument not passed
    // by reference is ignored.
    for (auto& [i, v] : pc.outs)
        if (i < args.size() && args[i].isByRef()) args[i].deref() = std::move(v);
    if (result) *result = std::move(pc.result);
    if (!pc.error.empty()) setErrorInfo(std::move(pc.error));
    return pc.hr;
}

HResult Apartment::callGetIds(const std::shared_ptr<Connection>& c, uint64_t objId,
                              std::string_view name, DispId* id) {
    if (!id) return E_POINTER;
    *id = DISPID_UNKNOWN;
    if (!isCurrentThread()) return RPC_E_WRONG_THREAD;
    if (c->closed()) return RPC_E_DISCONNECTED;
    PendingCall pc;
    pc.id = newCallId();
    pc.conn = c;
    wire::Writer w(wire::GetIds);
    w.u32(pc.id);
    w.u64(objId);
    w.str(name);
    HResult hr = sendAndWait(pc, w);
    if (failed(hr)) return hr;
    // handleGetIds sends the id back as the reply's integer result; a result that does not convert
    // leaves the name unknown.
    if (succeeded(pc.hr)) *id = pc.result.toInt32(DISPID_UNKNOWN);
    return pc.hr;
}

// Serves both Create and GetActive, which differ only in the message type. A success code without
// an object is turned into E_UNEXPECTED, so a success always comes with a non-null *out.
HResult Apartment::requestObject(const std::shared_ptr<Connection>& c, wire::Type type,
                                 const Guid& clsid, DispatchRef* out) {
    *out = nullptr;
    if (c->closed()) return RPC_E_DISCONNECTED;
    PendingCall pc;
    pc.id = newCallId();
    pc.conn = c;
    wire::Writer w(type);
    w.u32(pc.id);
    w.guid(clsid);
    HResult hr = sendAndWait(pc, w);
    if (failed(hr)) return hr;
    if (succeeded(pc.hr)) {
        *out = pc.result.toObject();
        if (!*out) return E_UNEXPECTED;
    }
    return pc.hr;
}

// ---- incoming traffic ----

void Apartment::handle(Inbound& in) {
    const std::shared_ptr<Connection>& c = in.conn;
    if (in.closed) {
        handleClosed(c);
        return;
    }
    // Messages queued before the connection was closed are dropped; the closing item above is
    // still handled, since it frees what the peer held.
    if (c->closed()) return;
    wire::Reader r(in.payload);
    auto type = wire::Type(r.u8());
    // Connections opened by connect() carry the path they were opened to; an empty one marks the
    // accepting side, where the peer must send Hello before anything else.
    bool server = c->endpoint().empty();
    if (server && !c->greeted && type != wire::Hello) {
        c->markClosed();
        return;
    }
    switch (type) {
    case wire::Hello: {
        uint32_t magic = r.u32();
        uint32_t version = r.u32();
        int32_t pid = r.i32();
        if (!r.ok() || magic != wire::kMagic || version != wire::kVersion) {
            c->markClosed();
            return;
        }
        c->greeted = true;
        // A process id that is already known is kept, so the number in the message only fills a
        // gap.
        if (!c->peerPid) c->peerPid = pid;
        return;
    }
    case wire::Call: handleCall(c, r); return;
    case wire::Reply: handleReply(c, r); return;
    case wire::Release: {
        uint64_t id = r.u64();
        uint32_t count = r.u32();
        if (r.ok()) handleRelease(c.get(), id, count);
        else c->markClosed();
        return;
    }
    case wire::GetIds: handleGetIds(c, r); return;
    case wire::Create:
    case wire::GetActive: handleObjectRequest(c, type, r); return;
    }
    // Reached only by a type with no case above; the connection is given up.
    c->markClosed();
}

// Each object in the result or the out values is exported again while it is written, which adds a
// reference for this connection that the peer later gives back with Release.
void Apartment::sendReply(const std::shared_ptr<Connection>& c, uint32_t callId, HResult hr,
                          const std::string& error, const Variant& result,
                          const std::vector<std::pair<uint32_t, Variant>>& outs) {
    if (c->closed()) return;
    wire::Writer w(wire::Reply);
    Marshal m(*this, c);
    w.u32(callId);
    w.i32(hr);
    w.str(error);
    w.variant(result, m);
    w.u32(uint32_t(outs.size()));
    for (const auto& [i, v] : outs) {
        w.u32(i);
        w.variant(v, m);
    }
    c->send(w.finish(), callTimeoutMs);
}

// Reads the whole request before looking up the object, so a broken message closes the connection
// without anything having been invoked. The object runs on this thread and may itself wait for
// other calls before the reply is sent.
void Apartment::handleCall(const std::shared_ptr<Connection>& c, wire::Reader& r) {
    uint32_t callId = r.u32();
    uint64_t objId = r.u64();
    DispId id = r.i32();
    auto kind = InvokeKind(r.u16());
    bool want = r.u8() != 0;
    uint32_t n = r.u32();
    // The count is bounded before the vectors are sized, so a bad number cannot ask for a huge
    // allocation.
    if (!r.ok() || n > 4096) {
        c->markClosed();
        return;
    }
    Marshal m(*this, c);
    // Owns the values behind by-reference arguments. It has its full size from the start, because
    // args keeps pointers to its elements and growing it would move them.
    std::vector<Variant> holders(n);
    std::vector<char> byRef(n);
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        byRef[i] = r.u8() != 0;
        holders[i] = r.variant(m);
    }
    if (!r.ok()) {
        c->markClosed();
        return;
    }
    std::vector<Variant> args(n);
    for (uint32_t i = 0; i < n; ++i) args[i] = byRef[i] ? Variant::ref(holders[i]) : holders[i];

    // A reference of our own keeps the object alive through invoke, even if a Release served
    // during a nested wait removes it from the table.
    DispatchRef obj;
    {
        std::lock_guard lock(tableMutex_);
        auto it = exports_.find(objId);
        if (it != exports_.end()) obj = it->second.obj;
    }
    HResult hr;
    Variant result;
    std::string error;
    if (!obj) {
        hr = CO_E_OBJNOTCONNECTED;
    } else {
        // Discards error text left from earlier work, so that a failure below reports only its
        // own.
        takeErrorInfo();
        hr = obj->invoke(id, kind, args, want ? &result : nullptr);
        if (failed(hr)) error = takeErrorInfo();
    }
    // Let go before the reply is sent, so if this was the last reference, the object's destructor
    // has run before the caller continues.
    obj = nullptr;
    std::vector<std::pair<uint32_t, Variant>> outs;
    for (uint32_t i = 0; i < n; ++i)
        if (byRef[i]) outs.emplace_back(i, std::move(holders[i]));
    sendReply(c, callId, hr, error, result, outs);
}

void Apartment::handleReply(const std::shared_ptr<Connection>& c, wire::Reader& r) {
    uint32_t callId = r.u32();
    Marshal m(*this, c);
    PendingCall scratch;  // the answer of a call given up on: read so its objects are let go
    auto it = pending_.find(callId);
    // The connection must match as well as the id, so a reply arriving on one connection cannot
    // complete a call made on another.
    PendingCall& pc = it != pending_.end() && it->second->conn == c ? *it->second : scratch;
    pc.hr = r.i32();
    pc.error = r.str();
    pc.result = r.variant(m);
    uint32_t n = r.u32();
    pc.outs.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        uint32_t idx = r.u32();
        Variant v = r.variant(m);
        pc.outs.emplace_back(idx, std::move(v));
    }
    if (!r.ok()) {
        // A reply that breaks off still ends the call, with an error and no out values, instead of
        // leaving the caller to wait for its time-out.
        pc.hr = RPC_E_SERVERFAULT;
        pc.outs.clear();
        c->markClosed();
    }
    pc.done = true;
}

void Apartment::handleGetIds(const std::shared_ptr<Connection>& c, wire::Reader& r) {
    uint32_t callId = r.u32();
    uint64_t objId = r.u64();
    std::string name = r.str();
    if (!r.ok()) {
        c->markClosed();
        return;
    }
    DispatchRef obj;
    {
        std::lock_guard lock(tableMutex_);
        auto it = exports_.find(objId);
        if (it != exports_.end()) obj = it->second.obj;
    }
    DispId id = DISPID_UNKNOWN;
    HResult hr = obj ? obj->getIdOfName(name, &id) : CO_E_OBJNOTCONNECTED;
    sendReply(c, callId, hr, {}, Variant(int32_t(id)), {});
}

void Apartment::handleObjectRequest(const std::shared_ptr<Connection>& c, wire::Type type,
                                    wire::Reader& r) {
    uint32_t callId = r.u32();
    Guid clsid = r.guid();
    if (!r.ok()) {
        c->markClosed();
        return;
    }
    DispatchRef obj;
    HResult hr = type == wire::Create ? serveCreate(clsid, &obj) : serveGetActive(clsid, &obj);
    sendReply(c, callId, hr, {}, succeeded(hr) ? Variant(obj) : Variant(), {});
}

// Takes back count references of one connection and drops the object once no connection holds any.
// Counting per message sent covers crossing traffic: if the object was sent three times and the
// peer releases the two it has seen, one stays and keeps the object for the message still on its
// way.
void Apartment::handleRelease(Connection* c, uint64_t objId, uint32_t count) {
    DispatchRef drop;
    int released = 0;
    {
        std::lock_guard lock(tableMutex_);
        auto it = exports_.find(objId);
        if (it == exports_.end()) return;
        auto rit = it->second.refs.find(c);
        if (rit == it->second.refs.end()) return;
        // Limited to what this connection holds: a release of 5 against 2 takes off 2, and the
        // server count falls by 2.
        uint32_t n = std::min(count, rit->second);
        rit->second -= n;
        released = int(n);
        if (rit->second == 0) it->second.refs.erase(rit);
        if (it->second.refs.empty()) {
            drop = std::move(it->second.obj);
            exportIds_.erase(drop.get());
            exports_.erase(it);
        }
    }
    // Done outside the lock, because the object may itself be a proxy, whose destructor takes
    // tableMutex_ again through forgetProxy.
    drop = nullptr;
    if (released) serverRefsChanged(-released);
}

// Ends every call waiting on this connection and gives back all the references it held. The
// pending entries are only marked here; sendAndWait erases its own when it wakes.
void Apartment::handleClosed(const std::shared_ptr<Connection>& c) {
    for (auto& [id, pc] : pending_)
        if (pc->conn == c && !pc->done) {
            pc->hr = RPC_E_SERVER_DIED;
            pc->done = true;
        }
    std::vector<DispatchRef> drop;
    int released = 0;
    {
        std::lock_guard lock(tableMutex_);
        for (auto it = exports_.begin(); it != exports_.end();) {
            auto rit = it->second.refs.find(c.get());
            if (rit != it->second.refs.end()) {
                released += int(rit->second);
                it->second.refs.erase(rit);
            }
            if (it->second.refs.empty()) {
                exportIds_.erase(it->second.obj.get());
                // Collected and released after the lock, as their destructors may come back to the
                // tables.
                drop.push_back(std::move(it->second.obj));
                it = exports_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!c->endpoint().empty()) {
        auto it = clients_.find(c->endpoint());
        // Compared by identity, as connect() may already have put a newer connection under the
        // same path.
        if (it != clients_.end() && it->second == c) clients_.erase(it);
    }
    drop.clear();
    if (released) serverRefsChanged(-released);
}

// ---- connections ----

std::shared_ptr<Connection> Apartment::connect(const std::string& ep) {
    auto it = clients_.find(ep);
    if (it != clients_.end()) {
        if (!it->second->closed()) return it->second;
        clients_.erase(it);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length must stay below the array size, because the copy includes the terminating zero.
    if (ep.size() >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, ep.c_str(), ep.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto c = std::make_shared<Connection>(fd, weak_from_this(), this, ep);
    c->greeted = true;
    wire::Writer w(wire::Hello);
    w.u32(wire::kMagic);
    w.u32(wire::kVersion);
    w.i32(currentProcessId());
    IoThread::instance().add(c);
    // Stored for reuse only after the greeting went out, so a connection that failed here is not
    // handed to later callers.
    if (!c->send(w.finish(), callTimeoutMs)) return nullptr;
    clients_[ep] = c;
    return c;
}

// Starts listening on first use and returns the same path afterwards. On failure it returns an
// empty string and keeps no state, so a later call tries again.
std::string Apartment::endpoint() {
    if (listenFd_ >= 0) return endpoint_;
    if (!uiThread_.load() && uiAvailable() && isMainThread()) uiThread_ = currentThreadId();
    std::string path = comFolder() + "/p" + std::to_string(currentProcessId()) + "-" +
                       std::to_string(++g_apartmentSerial) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return {};
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());  // left by an earlier process with the same id
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    // The socket file gets its mode from the umask at bind, so the mask is tightened around that
    // call to leave access to the owner only.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return {};
    }
    listenFd_ = fd;
    endpoint_ = path;
    noteCleanupFile(path);
    IoThread::instance().addListener(fd, weak_from_this(), this);
    return endpoint_;
}

// ---- object tables ----

wire::ObjRef Apartment::exportObject(Dispatch* obj, Connection* c) {
    if (!obj) return {};
    if (auto* ro = dynamic_cast<RemoteObject*>(obj); ro && ro->connection().get() == c)
        return {wire::RefKind::Receiver, ro->id()};
    uint64_t id;
    {
        std::lock_guard lock(tableMutex_);
        auto it = exportIds_.find(obj);
        if (it != exportIds_.end()) {
            id = it->second;
        } else {
            id = nextExportId_++;
            exportIds_[obj] = id;
            exports_[id].obj = obj;
        }
        ++exports_[id].refs[c];
    }
    serverRefsChanged(+1);
    return {wire::RefKind::Sender, id};
}

// Receiver means one of our own objects coming home, which gives null if it is no longer exported.
// Sender means an object of the peer, which gets one proxy per connection and id, so that the same
// remote object keeps the same identity here.
DispatchRef Apartment::importObject(const std::shared_ptr<Connection>& c, const wire::ObjRef& r) {
    switch (r.kind) {
    case wire::RefKind::Null: return nullptr;
    case wire::RefKind::Receiver: {
        std::lock_guard lock(tableMutex_);
        auto it = exports_.find(r.id);
        return it != exports_.end() ? it->second.obj : nullptr;
    }
    case wire::RefKind::Sender: break;
    }
    std::lock_guard lock(tableMutex_);
    auto key = std::make_pair(c.get(), r.id);
    auto it = proxies_.find(key);
    // The table does not own its proxies, so one found here may already be on its way to
    // destruction; tryAddRef then fails and a new proxy takes over the entry.
    if (it != proxies_.end() && it->second->tryAddRef()) {
        // Counts each time the peer sent the object, as it added a reference each time; the
        // destructor returns them all in one Release.
        it->second->remoteRefs.fetch_add(1);
        return Ref<Dispatch>::adopt(it->second);
    }
    auto* p = new RemoteObject(weak_from_this(), c, r.id);
    p->remoteRefs = 1;
    proxies_[key] = p;
    return DispatchRef(p);
}

void Apartment::forgetProxy(RemoteObject* p, Connection* c, uint64_t id) {
    std::lock_guard lock(tableMutex_);
    auto it = proxies_.find(std::make_pair(c, id));
    // Erases the entry only if it is still this proxy, since importObject may have replaced a
    // dying one under the same key.
    if (it != proxies_.end() && it->second == p) proxies_.erase(it);
}

// ---- proxies ----

RemoteObject::~RemoteObject() {
    if (auto a = apt_.lock()) a->forgetProxy(this, conn_.get(), id_);
    uint32_t n = remoteRefs.load();
    // On a closed connection no Release is needed, as the peer drops all references of a
    // connection when it sees it close.
    if (n && !conn_->closed()) {
        wire::Writer w(wire::Release);
        w.u64(id_);
        w.u32(n);
        conn_->send(w.finish(), kDefaultCallTimeoutMs);
    }
}

HResult RemoteObject::invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) {
    // Locking the weak pointer also keeps the apartment alive until the call has returned.
    auto a = apt_.lock();
    if (!a) return RPC_E_DISCONNECTED;
    return a->call(conn_, id_, id, kind, args, result);
}

HResult RemoteObject::getIdOfName(std::string_view name, DispId* id) {
    auto a = apt_.lock();
    if (!a) return RPC_E_DISCONNECTED;
    return a->callGetIds(conn_, id_, name, id);
}

} // namespace plat::detail
