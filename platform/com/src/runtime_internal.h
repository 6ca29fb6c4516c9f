#pragma once
// Inside the automation runtime: connections between programs, the I/O thread that reads
// them, and the per-thread apartment that owns a thread's connections, the objects it
// hands out and the proxies it holds.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "wire.h"

namespace plat::detail {

HResult createFromRegisteredLibrary(const Guid& clsid, DispatchRef* out);

class Apartment;

// One local-socket connection to another program. Only the I/O thread reads it; writes
// come from any thread under the write lock. The descriptor closes with the last owner.
class Connection {
public:
    Connection(int fd, std::weak_ptr<Apartment> owner, const Apartment* ownerId, std::string endpoint)
        : fd_(fd), owner_(std::move(owner)), ownerId_(ownerId), endpoint_(std::move(endpoint)) {}
    ~Connection();
    int fd() const { return fd_; }
    const std::string& endpoint() const { return endpoint_; }
    std::shared_ptr<Apartment> owner() const { return owner_.lock(); }
    const Apartment* ownerId() const { return ownerId_; }
    bool closed() const { return closed_.load(); }
    void markClosed();
    // Sends a whole frame; false (and the connection closed) when it cannot.
    bool send(const std::string& frame, int timeoutMs);

    std::string inbuf;  // I/O thread only
    int peerPid = 0;
    bool greeted = false;  // server side: the peer's Hello arrived (apartment thread only)

private:
    int fd_;
    std::weak_ptr<Apartment> owner_;
    const Apartment* ownerId_;
    std::string endpoint_;
    std::atomic<bool> closed_{false};
    std::mutex writeMutex_;
};

// What the I/O thread hands to an apartment: a frame, or the news that a connection ended.
struct Inbound {
    std::shared_ptr<Connection> conn;
    std::string payload;
    bool closed = false;
};

class IoThread {
public:
    static IoThread& instance();
    void add(const std::shared_ptr<Connection>& c);
    void addListener(int fd, std::weak_ptr<Apartment> owner, const Apartment* ownerId);
    void removeListener(int fd);
    // Ends every connection of an apartment that goes away.
    void closeOwnedBy(const Apartment* apt);

private:
    IoThread();
    void run();
    void wake();
    void readFrom(const std::shared_ptr<Connection>& c);
    struct Listener {
        int fd;
        std::weak_ptr<Apartment> owner;
        const Apartment* ownerId;
    };
    void accept(const Listener& l);

    std::mutex m_;
    std::vector<std::shared_ptr<Connection>> conns_;
    std::vector<Listener> listeners_;
    int wakeFd_ = -1;
    std::thread thread_;
};

class RemoteObject;

struct PendingCall {
    uint32_t id = 0;
    std::shared_ptr<Connection> conn;
    bool done = false;
    HResult hr = S_OK;
    Variant result;
    std::vector<std::pair<uint32_t, Variant>> outs;
    std::string error;
};

class Apartment : public std::enable_shared_from_this<Apartment> {
public:
    // The calling thread's apartment, made on first use.
    static std::shared_ptr<Apartment> current();
    ~Apartment();

    bool isCurrentThread() const { return std::this_thread::get_id() == thread_; }

    // From the I/O thread.
    void deliver(Inbound in);

    // Runs what arrived; returns how many items were handled.
    int processInbox();
    // Serves traffic until done() holds or timeoutMs passes (false then). pollMs > 0
    // re-checks done() at least that often.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 0);

    // Calls out.
    HResult call(const std::shared_ptr<Connection>& c, uint64_t objId, DispId id, InvokeKind kind,
                 std::span<Variant> args, Variant* result);
    HResult callGetIds(const std::shared_ptr<Connection>& c, uint64_t objId, std::string_view name,
                       DispId* id);
    HResult requestObject(const std::shared_ptr<Connection>& c, wire::Type type, const Guid& clsid,
                          DispatchRef* out);

    // The connection to a program's endpoint (made when missing); nullptr when nobody
    // listens there.
    std::shared_ptr<Connection> connect(const std::string& endpoint);
    // This apartment's listening endpoint (made when missing); "" when it cannot be made.
    std::string endpoint();

    // Object tables (any thread).
    wire::ObjRef exportObject(Dispatch* obj, Connection* c);
    DispatchRef importObject(const std::shared_ptr<Connection>& c, const wire::ObjRef& r);
    void forgetProxy(RemoteObject* p, Connection* c, uint64_t id);

    int callTimeoutMs = kDefaultCallTimeoutMs;
    uint64_t handledCount() const { return handled_.load(); }

private:
    Apartment();
    bool loopDriven() const;
    void notify();
    void handle(Inbound& in);
    void handleCall(const std::shared_ptr<Connection>& c, wire::Reader& r);
    void handleReply(const std::shared_ptr<Connection>& c, wire::Reader& r);
    void handleGetIds(const std::shared_ptr<Connection>& c, wire::Reader& r);
    void handleObjectRequest(const std::shared_ptr<Connection>& c, wire::Type type, wire::Reader& r);
    void handleRelease(Connection* c, uint64_t objId, uint32_t count);
    void handleClosed(const std::shared_ptr<Connection>& c);
    void sendReply(const std::shared_ptr<Connection>& c, uint32_t callId, HResult hr,
                   const std::string& error, const Variant& result,
                   const std::vector<std::pair<uint32_t, Variant>>& outs);
    // Sends the finished request and serves traffic until its answer (or the end of the
    // connection, or the call time-out) arrives.
    HResult sendAndWait(PendingCall& pc, wire::Writer& w);
    uint32_t newCallId();

    std::thread::id thread_;
    std::atomic<uint32_t> uiThread_{0};

    std::mutex inboxMutex_;
    std::condition_variable inboxCv_;
    std::deque<Inbound> inbox_;
    std::atomic<bool> taskPosted_{false};
    std::atomic<int> waitDepth_{0};
    std::atomic<uint64_t> handled_{0};

    // Apartment thread only.
    std::map<uint32_t, PendingCall*> pending_;
    uint32_t nextCallId_ = 1;
    std::map<std::string, std::shared_ptr<Connection>> clients_;  // by endpoint
    std::string endpoint_;
    int listenFd_ = -1;

    struct Export {
        DispatchRef obj;
        std::unordered_map<Connection*, uint32_t> refs;
    };
    std::mutex tableMutex_;
    std::unordered_map<uint64_t, Export> exports_;
    std::unordered_map<const Dispatch*, uint64_t> exportIds_;
    uint64_t nextExportId_ = 1;
    std::map<std::pair<Connection*, uint64_t>, RemoteObject*> proxies_;

    friend class Marshal;
};

// A proxy: an object of another program, reached through one connection of the
// apartment that received it.
class RemoteObject final : public Dispatch {
public:
    RemoteObject(std::weak_ptr<Apartment> apt, std::shared_ptr<Connection> conn, uint64_t id)
        : apt_(std::move(apt)), conn_(std::move(conn)), id_(id) {}
    ~RemoteObject() override;
    HResult invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override;
    HResult getIdOfName(std::string_view name, DispId* id) override;

    const std::shared_ptr<Connection>& connection() const { return conn_; }
    uint64_t id() const { return id_; }
    std::atomic<uint32_t> remoteRefs{0};

private:
    std::weak_ptr<Apartment> apt_;
    std::shared_ptr<Connection> conn_;
    uint64_t id_;
};

// Process-wide server state.
void serverRefsChanged(int delta);
HResult serveCreate(const Guid& clsid, DispatchRef* out);
HResult serveGetActive(const Guid& clsid, DispatchRef* out);

std::string comFolder();

} // namespace plat::detail
