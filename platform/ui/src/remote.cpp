// Windows across processes: handle blocks, the top-level window list and the per-process
// local socket that carries posts, sends and copy data.
//
// Files in <runtime>/win/:
//   handles.next, handles.lock   the next free block of handles (under the lock)
//   b<base>                      owner of a block of handles: "pid start"
//   t<handle>                    a findable top-level window: "pid start classLen titleLen\n"
//                                followed by the class name and the title
//   <pid>.sock                   the process's endpoint
// "start" is the owner's start time, so a reused process id is not taken for the owner.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "internal.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/base/time.h"

namespace plat {
namespace detail {

namespace {

constexpr WindowHandle kFirstHandle = 0x1000;
constexpr int kBlock = 256;
constexpr uint32_t kMagic = 0x5744584E;  // "NXDW"
// Largest copy-data block or reply carried between processes; a frame announcing more
// closes the connection.
constexpr uint32_t kMaxBlock = 64u << 20;
constexpr int kPostTimeoutMs = 5000;

enum Kind : uint8_t { kPost = 1, kSend = 2, kIsWindow = 3, kThreadPost = 4 };
enum Status : uint32_t { kOk = 0, kNoTarget = 1, kFailed = 2 };

struct ReqHdr {
    uint32_t magic;
    uint8_t kind;
    uint8_t hasData;
    uint16_t pad;
    int32_t target;
    uint32_t msg;
    uint64_t wParam;
    int64_t lParam;
    uint64_t dwData;
    uint32_t dataLen;
    uint32_t pad2;
};
struct RespHdr {
    uint32_t magic;
    uint32_t status;
    int64_t result;
    uint32_t replyLen;
    uint32_t pad;
};

const std::string& winDir() {
    static const std::string dir = [] {
        std::string d = runtimeFolder() + "/win";
        makeFolders(d, 0700);
        return d;
    }();
    return dir;
}

// Start time of a process (clock ticks since boot), 0 when it is gone or a zombie.
uint64_t procStart(int pid) {
    if (pid <= 0) return 0;
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0;
    size_t close = stat->rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> f = splitAny(std::string_view(*stat).substr(close + 1), " ");
    // f[0] is the state (field 3); the start time is field 22.
    if (f.size() < 20 || f[0] == "Z" || f[0] == "X") return 0;
    return std::strtoull(f[19].c_str(), nullptr, 10);
}

uint64_t selfStart() {
    static const uint64_t s = procStart(getpid());
    return s;
}

bool ownerAlive(int pid, uint64_t start) { return pid > 0 && start != 0 && procStart(pid) == start; }

std::string identity() { return std::to_string(getpid()) + " " + std::to_string(selfStart()); }

bool parseOwner(const std::string& text, int& pid, uint64_t& start) {
    std::vector<std::string> f = splitAny(text.substr(0, text.find('\n')), " ");
    if (f.size() < 2) return false;
    pid = static_cast<int>(leadingInt(f[0]));
    start = std::strtoull(f[1].c_str(), nullptr, 10);
    return pid > 0;
}

std::string blockPath(WindowHandle base) { return winDir() + "/b" + std::to_string(base); }
// Taken by whoever writes, replaces or removes a top-level window's entry; block files
// are written under handles.lock.
std::string topLockPath() { return winDir() + "/top.lock"; }
std::string handlesLockPath() { return winDir() + "/handles.lock"; }
constexpr int kEntryLockMs = 5000;

// Removes an entry (window or block) whose owner has ended. Blocks of ended processes are
// handed out again, so between reading an entry and removing it a live process may have
// written a fresh one under the same name: the entry is read again under the lock its
// writers take and removed only when it is still stale.
void removeIfStale(const std::string& path, const std::string& lockPath) {
    FileLock lock;
    if (!lock.lock(lockPath, true, kEntryLockMs)) return;
    int pid;
    uint64_t start;
    auto text = readFile(path);
    if (text && parseOwner(*text, pid, start) && pid != getpid() && !ownerAlive(pid, start)) ::unlink(path.c_str());
}
std::string topPath(WindowHandle h) { return winDir() + "/t" + std::to_string(h); }
std::string sockPath(int pid) { return winDir() + "/" + std::to_string(pid) + ".sock"; }

struct Alloc {
    std::mutex m;
    WindowHandle next = 0;
    WindowHandle end = 0;
    std::vector<WindowHandle> bases;
};
Alloc& alloc() {
    static auto* a = new Alloc;
    return *a;
}

constexpr int64_t kOwnerRecheckMs = 1000;
struct OwnerEntry {
    int pid = 0;
    int64_t checkedAt = 0;
};
struct OwnerCache {
    std::mutex m;
    std::unordered_map<WindowHandle, OwnerEntry> byBase;
};
OwnerCache& ownerCache() {
    static auto* c = new OwnerCache;
    return *c;
}

bool reserveBlock(Alloc& a) {
    FileLock lock;
    if (!lock.lock(handlesLockPath(), true, 10000)) return false;
    long long v = leadingInt(readFile(winDir() + "/handles.next").value_or(""));
    if (v < kFirstHandle) v = kFirstHandle;
    for (int tries = 0; tries < 1 << 20; ++tries) {
        if (v > INT32_MAX - kBlock) v = kFirstHandle;
        const WindowHandle base = static_cast<WindowHandle>(v);
        v += kBlock;
        int pid;
        uint64_t start;
        auto owner = readFile(blockPath(base));
        if (owner && parseOwner(*owner, pid, start) && ownerAlive(pid, start)) continue;
        if (!writeFileAtomic(blockPath(base), identity() + "\n", 0600, Durability::RunTime)) return false;
        writeFileAtomic(winDir() + "/handles.next", std::to_string(v) + "\n", 0600, Durability::RunTime);
        a.next = base;
        a.end = base + kBlock;
        a.bases.push_back(base);
        return true;
    }
    return false;
}

// --- sockets ------------------------------------------------------------------------------------

int64_t nowMs() { return monotonicMilliseconds(); }

bool waitFd(int fd, short events, int64_t deadline) {
    for (;;) {
        int left = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, left);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool writeAll(int fd, const void* data, size_t size, int64_t deadline) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFd(fd, POLLOUT, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool readAll(int fd, void* data, size_t size, int64_t deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFd(fd, POLLIN, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads size bytes into out, taking memory as the data arrives: an announced size alone
// reserves nothing.
bool readGrowing(int fd, std::string& out, size_t size, int64_t deadline) {
    constexpr size_t kStep = 1u << 20;
    out.clear();
    while (out.size() < size) {
        const size_t at = out.size();
        const size_t want = std::min(kStep, size - at);
        out.resize(at + want);
        if (!readAll(fd, out.data() + at, want, deadline)) {
            out.clear();
            out.shrink_to_fit();
            return false;
        }
    }
    return true;
}

bool peerIsUs(int fd, int expectPid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid() && (expectPid <= 0 || cred.pid == expectPid);
}

void removeStaleOf(int pid) {
    if (processAlive(pid)) return;
    ::unlink(sockPath(pid).c_str());
}

int connectTo(int pid) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = sockPath(pid);
    if (path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !peerIsUs(fd, pid)) {
        ::close(fd);
        removeStaleOf(pid);
        return -1;
    }
    return fd;
}

// One request and its answer; serves messages sent to the calling thread while waiting.
bool exchange(int pid, const ReqHdr& req, const void* data, RespHdr& resp, std::string* reply, int timeoutMs,
              bool serve) {
    int fd = connectTo(pid);
    if (fd < 0) return false;
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    bool ok = writeAll(fd, &req, sizeof req, deadline) && (req.dataLen == 0 || writeAll(fd, data, req.dataLen, deadline));
    if (ok) {
        std::shared_ptr<ThreadQueue> q = serve ? currentQueue(false) : nullptr;
        const int efd = q ? q->ensureEventFd() : -1;
        for (;;) {
            if (q) serveSent(*q);
            pollfd p[2] = {{fd, POLLIN, 0}, {efd, POLLIN, 0}};
            int left = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
            int n = ::poll(p, efd >= 0 ? 2 : 1, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            if (efd >= 0 && (p[1].revents & POLLIN)) {
                uint64_t v;
                [[maybe_unused]] ssize_t r = ::read(efd, &v, sizeof v);
                continue;
            }
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
        }
        ok = ok && readAll(fd, &resp, sizeof resp, deadline) && resp.magic == kMagic && resp.replyLen <= kMaxBlock;
        if (ok && resp.replyLen) {
            std::string buf;
            ok = readGrowing(fd, buf, resp.replyLen, deadline);
            if (ok && reply) *reply = std::move(buf);
        }
    }
    ::close(fd);
    return ok;
}

ReqHdr makeReq(Kind kind, int32_t target, MessageId msg, WParam w, LParam l) {
    ReqHdr r{};
    r.magic = kMagic;
    r.kind = kind;
    r.target = target;
    r.msg = msg;
    r.wParam = w;
    r.lParam = l;
    return r;
}

// --- the server ---------------------------------------------------------------------------------

void respond(int fd, uint32_t status, LResult result, const std::string& reply) {
    RespHdr r{};
    r.magic = kMagic;
    r.status = status;
    r.result = result;
    r.replyLen = static_cast<uint32_t>(reply.size());
    const int64_t deadline = nowMs() + kDefaultRemoteTimeoutMs;
    if (writeAll(fd, &r, sizeof r, deadline) && !reply.empty()) writeAll(fd, reply.data(), reply.size(), deadline);
}

// The process at the other end of a connection, from the kernel's credentials; -1 when
// they cannot be read (no process of ours has that id).
int peerPid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return -1;
    return cred.pid;
}

QueuedMsg inbound(const ReqHdr& req, int sender) {
    QueuedMsg qm;
    qm.msg.window = req.target;
    qm.msg.message = req.msg;
    qm.msg.wParam = req.wParam;
    qm.msg.lParam = req.lParam;
    qm.msg.remote = true;
    qm.msg.senderPid = sender;
    return qm;
}

// Messages whose parameters this layer itself takes for pointers: from another process
// they point into nothing. Copy data travels as a block of its own, so only its post is
// refused.
bool carriesPointer(MessageId msg, bool sent) {
    switch (msg) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_ERASEBKGND:
        return true;
    case WM_COPYDATA:
        return !sent;
    default:
        return false;
    }
}

// Answers owed to posts already queued here. A posted message may end this process (a quit
// request) before the thread that queued it has answered: the sender would take the post
// for lost. The process's end waits for those answers first.
struct OwedAnswers {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
};
OwedAnswers& owedAnswers() {
    static auto* o = new OwedAnswers;  // still there while the process ends
    return *o;
}
class OwedAnswer {
public:
    OwedAnswer() {
        std::lock_guard lk(owedAnswers().m);
        ++owedAnswers().count;
    }
    ~OwedAnswer() {
        OwedAnswers& o = owedAnswers();
        std::lock_guard lk(o.m);
        if (--o.count == 0) o.cv.notify_all();
    }
    OwedAnswer(const OwedAnswer&) = delete;
    OwedAnswer& operator=(const OwedAnswer&) = delete;
};
void awaitOwedAnswers() {
    OwedAnswers& o = owedAnswers();
    std::unique_lock lk(o.m);
    o.cv.wait_for(lk, std::chrono::milliseconds(kPostTimeoutMs), [&] { return o.count == 0; });
}

bool peerGone(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void serveConnection(int fd) {
    const int64_t deadline = nowMs() + kDefaultRemoteTimeoutMs;
    ReqHdr req;
    if (!readAll(fd, &req, sizeof req, deadline) || req.magic != kMagic || req.dataLen > kMaxBlock) {
        ::close(fd);
        return;
    }
    std::string data;
    if (req.dataLen && !readGrowing(fd, data, req.dataLen, deadline)) {
        ::close(fd);
        return;
    }
    const int sender = peerPid(fd);
    switch (req.kind) {
    case kPost: {
        const OwedAnswer owed;
        WinRec rec;
        bool ok = false;
        if (req.msg != WM_PLAT_TASK && !carriesPointer(req.msg, false) && lookup(req.target, rec))
            ok = enqueuePosted(rec.queue, inbound(req, sender));
        respond(fd, ok ? kOk : kNoTarget, 0, {});
        break;
    }
    case kThreadPost: {
        const OwedAnswer owed;
        bool ok = req.msg != WM_PLAT_TASK && !carriesPointer(req.msg, false) &&
                  queueOf(static_cast<ThreadId>(req.target)) &&
                  postThreadMessage(static_cast<ThreadId>(req.target), req.msg, req.wParam, req.lParam);
        respond(fd, ok ? kOk : kNoTarget, 0, {});
        break;
    }
    case kIsWindow:
        respond(fd, localWindow(req.target) ? kOk : kNoTarget, 0, {});
        break;
    case kSend: {
        WinRec rec;
        if (req.msg == WM_PLAT_TASK || carriesPointer(req.msg, true) || !lookup(req.target, rec)) {
            respond(fd, kNoTarget, 0, {});
            break;
        }
        auto c = std::make_shared<Completion>();
        c->data = std::move(data);
        QueuedMsg qm = inbound(req, sender);
        if (req.hasData) {
            c->block.dwData = req.dwData;
            c->block.cbData = static_cast<uint32_t>(c->data.size());
            c->block.lpData = c->data.data();
            c->block.reply = &c->reply;
            qm.msg.lParam = 0;
        }
        qm.completion = c;
        if (!enqueueSent(rec.queue, std::move(qm))) {
            respond(fd, kNoTarget, 0, {});
            break;
        }
        // Wait for the window's thread; give up on a message it has not started when the
        // sender has gone away.
        bool abandoned = false;
        for (;;) {
            std::unique_lock lk(c->m);
            if (c->cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return c->state == Completion::Done; }))
                break;
            lk.unlock();
            if (peerGone(fd) && c->abandon()) {
                abandoned = true;
                break;
            }
        }
        if (!abandoned) respond(fd, c->ok ? kOk : kFailed, c->result, c->reply);
        break;
    }
    default:
        break;
    }
    ::close(fd);
}

// Requests that wait for nothing (a post, a window check) are answered on the accepting
// thread when they have already arrived whole: starting a thread for each of them (a
// frame notice every frame) costs more than the request itself.
bool serveAtOnce(int fd) {
    ReqHdr req;
    if (::recv(fd, &req, sizeof req, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof req)) return false;
    if (req.magic != kMagic || req.dataLen != 0) return false;
    if (req.kind != kPost && req.kind != kThreadPost && req.kind != kIsWindow) return false;
    serveConnection(fd);
    return true;
}

struct Server {
    std::once_flag once;
    int fd = -1;
    std::string path;
};
Server& server() {
    static auto* s = new Server;
    return *s;
}

void cleanStale() {
    for (const DirEntry& e : listFolder(winDir(), "*")) {
        const std::string p = winDir() + "/" + e.name;
        if (iendsWith(e.name, ".sock")) {
            const int pid = static_cast<int>(leadingInt(e.name));
            if (pid != getpid() && !processAlive(pid)) ::unlink(p.c_str());
        } else if (!e.name.empty() && (e.name[0] == 'b' || e.name[0] == 't')) {
            int pid;
            uint64_t start;
            auto text = readFile(p);
            if (text && parseOwner(*text, pid, start) && !ownerAlive(pid, start))
                removeIfStale(p, e.name[0] == 'b' ? handlesLockPath() : topLockPath());
        }
    }
}

void cleanupAtExit() {
    awaitOwedAnswers();
    Server& s = server();
    if (s.fd >= 0) {
        ::shutdown(s.fd, SHUT_RDWR);
        ::unlink(s.path.c_str());
    }
    {
        std::lock_guard lk(tableMutex());
        for (auto& [h, rec] : table()) ::unlink(topPath(h).c_str());
    }
    std::lock_guard lk(alloc().m);
    for (WindowHandle b : alloc().bases) ::unlink(blockPath(b).c_str());
}

} // namespace

WindowHandle allocateHandle() {
    Alloc& a = alloc();
    std::lock_guard lk(a.m);
    if (a.next >= a.end && !reserveBlock(a)) return kNoWindow;
    return a.next++;
}

void ensureServer() {
    Server& s = server();
    std::call_once(s.once, [&] {
        cleanStale();
        s.path = sockPath(getpid());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (s.path.size() >= sizeof addr.sun_path) {
            ::close(fd);
            return;
        }
        std::memcpy(addr.sun_path, s.path.c_str(), s.path.size() + 1);
        ::unlink(s.path.c_str());
        const mode_t old = ::umask(077);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::umask(old);
        if (!bound || ::listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        s.fd = fd;
        std::atexit(cleanupAtExit);
        std::thread([fd] {
            for (;;) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    if (errno == EMFILE || errno == ENFILE) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        continue;
                    }
                    return;
                }
                // Only the user's own processes may talk to its windows.
                if (!peerIsUs(c, 0)) {
                    ::close(c);
                    continue;
                }
                if (!serveAtOnce(c)) std::thread(serveConnection, c).detach();
            }
        }).detach();
    });
}

void publishTopLevel(WindowHandle h, const std::string& cls, const std::string& title) {
    std::string text = identity() + " " + std::to_string(cls.size()) + " " + std::to_string(title.size()) + "\n" + cls + title;
    // Written even when the lock cannot be had: a window nobody can find is worse.
    FileLock lock;
    lock.lock(topLockPath(), true, kEntryLockMs);
    writeFileAtomic(topPath(h), text, 0600, Durability::RunTime);
}

void unpublishTopLevel(WindowHandle h) {
    FileLock lock;
    lock.lock(topLockPath(), true, kEntryLockMs);
    ::unlink(topPath(h).c_str());
}

int ownerPid(WindowHandle h) {
    if (h < kFirstHandle) return 0;
    const WindowHandle base = kFirstHandle + ((h - kFirstHandle) / kBlock) * kBlock;
    {
        Alloc& a = alloc();
        std::lock_guard lk(a.m);
        for (WindowHandle b : a.bases)
            if (b == base) return getpid();
    }
    // Another process's block: its owner, read from the block's file, is kept for a while
    // and meanwhile only checked to be alive, so that a stream of messages to a window
    // (a frame notice each frame) does not read two files per message.
    OwnerCache& oc = ownerCache();
    const int64_t now = nowMs();
    {
        std::lock_guard lk(oc.m);
        auto it = oc.byBase.find(base);
        if (it != oc.byBase.end()) {
            if (now - it->second.checkedAt < kOwnerRecheckMs && processAlive(it->second.pid)) return it->second.pid;
            oc.byBase.erase(it);
        }
    }
    int pid;
    uint64_t start;
    auto text = readFile(blockPath(base));
    if (!text || !parseOwner(*text, pid, start) || !ownerAlive(pid, start)) return 0;
    std::lock_guard lk(oc.m);
    if (oc.byBase.size() > 256) oc.byBase.clear();
    oc.byBase[base] = {pid, now};
    return pid;
}

bool remotePost(int pid, WindowHandle h, MessageId msg, WParam w, LParam l) {
    RespHdr resp{};
    return exchange(pid, makeReq(kPost, h, msg, w, l), nullptr, resp, nullptr, kPostTimeoutMs, false) &&
           resp.status == kOk;
}

bool remoteThreadPost(int pid, ThreadId tid, MessageId msg, WParam w, LParam l) {
    RespHdr resp{};
    return exchange(pid, makeReq(kThreadPost, static_cast<int32_t>(tid), msg, w, l), nullptr, resp, nullptr,
                    kPostTimeoutMs, false) &&
           resp.status == kOk;
}

bool remoteIsWindow(int pid, WindowHandle h) {
    RespHdr resp{};
    return exchange(pid, makeReq(kIsWindow, h, 0, 0, 0), nullptr, resp, nullptr, kPostTimeoutMs, false) &&
           resp.status == kOk;
}

bool remoteSend(int pid, WindowHandle h, MessageId msg, WParam w, LParam l, const CopyDataBlock* cd, LResult* result,
                std::string* reply, const SendOptions& opt) {
    ReqHdr req = makeReq(kSend, h, msg, w, l);
    if (cd) {
        if (cd->cbData > kMaxBlock || (cd->cbData && !cd->lpData)) return false;
        req.hasData = 1;
        req.dwData = cd->dwData;
        req.dataLen = cd->cbData;
    }
    RespHdr resp{};
    std::string replyBuf;
    const int timeout = opt.timeoutMs < 0 ? kDefaultRemoteTimeoutMs : opt.timeoutMs;
    if (!exchange(pid, req, cd ? cd->lpData : nullptr, resp, &replyBuf, timeout, opt.serveIncoming)) return false;
    if (resp.status != kOk) return false;
    if (result) *result = resp.result;
    if (reply) *reply = std::move(replyBuf);
    return true;
}

} // namespace detail

WindowHandle findWindow(std::string_view className, std::string_view title) {
    using namespace detail;
    WindowHandle best = kNoWindow;
    for (const DirEntry& e : listFolder(winDir(), "t*")) {
        const std::string p = winDir() + "/" + e.name;
        const WindowHandle h = static_cast<WindowHandle>(leadingInt(std::string_view(e.name).substr(1)));
        auto text = readFile(p);
        if (!text) continue;
        const size_t nl = text->find('\n');
        if (nl == std::string::npos) continue;
        std::vector<std::string> f = splitAny(std::string_view(*text).substr(0, nl), " ");
        if (f.size() < 4) continue;
        const int pid = static_cast<int>(leadingInt(f[0]));
        const uint64_t start = std::strtoull(f[1].c_str(), nullptr, 10);
        // Lengths are checked one by one: a damaged entry must not reach past the text.
        const long long clsLen = leadingInt(f[2]);
        const long long titleLen = leadingInt(f[3]);
        const long long avail = static_cast<long long>(text->size() - nl - 1);
        if (clsLen < 0 || titleLen < 0 || clsLen > avail || titleLen > avail - clsLen) continue;
        const std::string_view cls = std::string_view(*text).substr(nl + 1, static_cast<size_t>(clsLen));
        const std::string_view ttl =
            std::string_view(*text).substr(nl + 1 + static_cast<size_t>(clsLen), static_cast<size_t>(titleLen));
        if (pid == getpid() ? !localWindow(h) : !ownerAlive(pid, start)) {
            // A window of a process that ended without tidying up.
            if (pid != getpid()) removeIfStale(p, topLockPath());
            continue;
        }
        if (!className.empty() && !iequals(cls, className)) continue;
        if (!title.empty() && !iequals(ttl, title)) continue;
        best = std::max(best, h);
    }
    return best;
}

} // namespace plat
