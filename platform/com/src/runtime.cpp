// Creating and finding objects, class objects and the running object table, and the
// server count. Registrations of class objects and running objects are small files in
// the runtime folder's "com" folder naming the serving apartment's socket:
//   class-{CLSID}-<pid>-<cookie>   "<socket path>\n<pid>\n"
//   rot-{CLSID}-<pid>-<cookie>     "<socket path>\n<pid>\n"
// An entry whose program is gone (no process, or nobody listening) is removed by the
// next lookup that meets it.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/ui/loop.h"
#include "runtime_internal.h"

namespace plat {

namespace detail {

namespace {

// One class object offered by this process. The entry stays in the table after a single-use
// factory is taken, so its cookie can still be revoked.
struct ClassReg {
    uint32_t cookie = 0;
    Guid clsid;
    Ref<ClassFactory> factory;
    ClassUse use = ClassUse::Multiple;
    bool used = false;
    std::string file;
    // Serves as an identity only: it is compared with the calling apartment and not followed.
    const Apartment* apt = nullptr;
};

struct RotReg {
    uint32_t cookie = 0;
    Guid clsid;
    // This reference keeps the object alive until revokeActiveObject.
    DispatchRef obj;
    std::string file;
    const Apartment* apt = nullptr;
};

struct ServerState {
    // Guards the tables, the cookie counter, the cleanup list and the exit settings. The atomic
    // members are used without it.
    std::mutex m;
    std::vector<ClassReg> classes;
    std::vector<RotReg> rot;
    // Both tables draw from this counter, so a cookie belongs to one entry in one of them. It
    // starts at 1 because publish reports 0 on failure.
    uint32_t nextCookie = 1;
    std::vector<std::string> cleanup;  // files of this process to remove at exit
    std::atomic<int> refs{0};
    std::atomic<int> locks{0};
    bool exitArmed = false;
    std::function<void()> onUnused;
    std::atomic<int> startTimeoutMs{20000};
};

ServerState& server() {
    static ServerState* s = new ServerState;  // used until the very end of the process
    return *s;
}

void removeOwnFiles() {
    ServerState& s = server();
    std::lock_guard lock(s.m);
    // Revoking does not shorten this list, so some files may be gone already. Cookies are not
    // handed out again, so an old registration name does not hit a newer entry.
    for (const std::string& f : s.cleanup) removeFile(f);
    s.cleanup.clear();
}

// Ends the server once exitWhenUnused has armed it and both counts are zero. It is called whenever
// one of the counts drops to zero, and the other may still hold the program.
void checkUnused() {
    ServerState& s = server();
    std::function<void()> fn;
    {
        std::lock_guard lock(s.m);
        if (!s.exitArmed || s.refs.load() > 0 || s.locks.load() > 0) return;
        fn = s.onUnused;
    }
    // Called on a copy and outside the lock, so the callback may use the functions here that lock.
    // Without a callback the main loop is told to quit, by way of a posted task if this is another
    // thread.
    if (fn) fn();
    else if (isMainThread()) postQuitMessage(0);
    else postMainTask([] { postQuitMessage(0); });
}

// For process 1234 and cookie 7 the name ends in "-1234-7". Process id and cookie together keep
// entries of the same class apart.
std::string registrationName(const char* prefix, const Guid& clsid, uint32_t cookie) {
    return comFolder() + "/" + prefix + clsid.toString() + "-" + std::to_string(currentProcessId()) +
           "-" + std::to_string(cookie);
}

struct Entry {
    std::string file;
    std::string endpoint;
    int pid = 0;
    int64_t modified = 0;
};

// Registrations of other programs for the class, newest first; dead ones are removed.
std::vector<Entry> findRegistrations(const char* prefix, const Guid& clsid) {
    std::string dir = comFolder();
    std::vector<Entry> out;
    for (const DirEntry& d : listFolder(dir, std::string(prefix) + clsid.toString() + "-*")) {
        if (d.isFolder) continue;
        std::string path = dir + "/" + d.name;
        auto text = readFile(path);
        if (!text) continue;
        auto lines = split(*text, '\n');
        // Too short to be an entry; it is passed over but not deleted.
        if (lines.size() < 2) continue;
        Entry e{path, lines[0], int(leadingInt(lines[1])), d.modified};
        if (e.pid == currentProcessId()) continue;  // ours are looked up in the tables
        // Only detects that no such process exists. If the id now belongs to another program, the
        // entry passes here and is removed by askRegistered when the connection fails.
        if (e.pid <= 0 || !processAlive(e.pid)) {
            removeFile(path);
            continue;
        }
        out.push_back(std::move(e));
    }
    // Entries with the same time keep the order in which the folder listed them.
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    return out;
}

bool hasRegistration(const char* prefix, const Guid& clsid) {
    return !findRegistrations(prefix, clsid).empty();
}

// Asks the programs registered for the class, newest first.
HResult askRegistered(wire::Type type, const Guid& clsid, DispatchRef* out, HResult notFound) {
    auto apt = Apartment::current();
    const char* prefix = type == wire::Create ? "class-" : "rot-";
    for (const Entry& e : findRegistrations(prefix, clsid)) {
        auto c = apt->connect(e.endpoint);
        if (!c) {
            // Registered but nobody listens: the program ended without revoking.
            removeFile(e.file);
            continue;
        }
        HResult hr = apt->requestObject(c, type, clsid, out);
        if (succeeded(hr)) return hr;
        // These results mean that this program cannot help, for example because its single-use
        // factory is taken, so the next one is asked. Any other error comes from a server that did
        // try, and ends the search.
        if (hr == CLASS_E_CLASSNOTAVAILABLE || hr == MK_E_UNAVAILABLE || hr == RPC_E_SERVER_DIED ||
            hr == RPC_E_DISCONNECTED)
            continue;
        return hr;
    }
    return notFound;
}

// A class object of this program (any thread: a direct call).
HResult createLocal(const Guid& clsid, DispatchRef* out, const Apartment* onlyApt) {
    ServerState& s = server();
    Ref<ClassFactory> f;
    {
        std::lock_guard lock(s.m);
        // Goes backwards, so the latest registration wins. With onlyApt set, entries of other
        // apartments are passed over.
        for (auto it = s.classes.rbegin(); it != s.classes.rend(); ++it) {
            if (it->clsid != clsid || it->used) continue;
            if (onlyApt && it->apt != onlyApt) continue;
            f = it->factory;
            if (it->use == ClassUse::Single) {
                // Marked under the lock so that two callers cannot both take a single-use factory.
                // Removing the file stops other programs from finding it.
                it->used = true;
                removeFile(it->file);
            }
            break;
        }
    }
    if (!f) return CLASS_E_CLASSNOTAVAILABLE;
    // Called after the lock is released: creating an object runs the server's own code, which may
    // register or revoke something and would then wait for this mutex forever.
    return f->createInstance(out);
}

HResult activeLocal(const Guid& clsid, DispatchRef* out, const Apartment* onlyApt) {
    ServerState& s = server();
    std::lock_guard lock(s.m);
    for (auto it = s.rot.rbegin(); it != s.rot.rend(); ++it) {
        if (it->clsid != clsid) continue;
        if (onlyApt && it->apt != onlyApt) continue;
        *out = it->obj;
        return S_OK;
    }
    return MK_E_UNAVAILABLE;
}

// The program and arguments of a LocalServer32 value: a quoted path may be followed by
// arguments; an unquoted value is the path as a whole (paths may hold blanks).
std::pair<std::string, std::vector<std::string>> serverCommand(const std::string& value) {
    std::string v = trim(value);
    std::vector<std::string> args;
    if (!v.empty() && v[0] == '"') {
        size_t end = v.find('"', 1);
        // For "/a b/s" -x, with the quotes as shown, the closing quote is at 7, so six characters
        // from 1 give /a b/s and the rest gives the argument -x. Without a closing quote,
        // everything after the first is the program.
        std::string prog = v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        if (end != std::string::npos) args = splitAny(v.substr(end + 1), " \t");
        return {prog, args};
    }
    return {v, args};
}

// Starts the registered program of a class and waits until it has registered and delivered an
// object. The timeout applies once to the wait for the lock and again from the program's start, so
// with 20000 ms a caller may wait about 40 seconds.
HResult startAndCreate(const Guid& clsid, DispatchRef* out) {
    std::string value = localServerPath(clsid);
    if (value.empty()) return REGDB_E_CLASSNOTREG;
    auto [program, args] = serverCommand(value);
    int timeout = server().startTimeoutMs.load();
    // One caller at a time starts the program of a class; the others find it running.
    // Waiting for the lock serves this thread's calls like any other wait.
    auto apt = Apartment::current();
    FileLock lock;
    std::string lockPath = comFolder() + "/start-" + clsid.toString() + ".lock";
    if (!apt->waitUntil([&] { return lock.lock(lockPath, true, 0); }, timeout, 20))
        return CO_E_SERVER_EXEC_FAILURE;
    // Another caller may have started the program while this one waited for the lock. Asking
    // before the file check also means a running server is found even if its file has been moved.
    HResult hr = askRegistered(wire::Create, clsid, out, REGDB_E_CLASSNOTREG);
    if (succeeded(hr)) return hr;
    if (!fileExists(program)) return CO_E_APPNOTFOUND;
    args.push_back("-Embedding");
    Process proc;
    // The server outlives this client: it must not hold the client's terminal or pipes
    // (a "client | cat" would never end) nor share its session's signals.
    ProcessOptions popt;
    popt.nullStdio = true;
    popt.newSession = true;
    if (!proc.start(program, args, popt)) return CO_E_SERVER_EXEC_FAILURE;
    int64_t deadline = monotonicMilliseconds() + timeout;
    hr = CO_E_SERVER_EXEC_FAILURE;
    for (;;) {
        int64_t rest = deadline - monotonicMilliseconds();
        if (rest <= 0) break;
        bool ended = false;
        bool seen = apt->waitUntil(
            [&] {
                if (!proc.running()) ended = true;
                return ended || hasRegistration("class-", clsid);
            },
            int(rest), 20);
        // A launcher that ended after its server registered is not a failure, so the registration
        // is checked once more.
        if (ended && !hasRegistration("class-", clsid)) break;
        if (!seen) break;
        // A failed request is repeated until the deadline as long as the program runs; once it has
        // ended, this was the last attempt.
        hr = askRegistered(wire::Create, clsid, out, CO_E_SERVER_EXEC_FAILURE);
        if (succeeded(hr)) break;
        if (ended) break;
    }
    if (proc.running()) proc.detach();
    return hr;
}

} // namespace

void noteCleanupFile(const std::string& path) {
    ServerState& s = server();
    static std::once_flag once;
    // The exit handler is installed once, however many files are noted. It can still use the state
    // then, because server() does not destroy it.
    std::call_once(once, [] { std::atexit(removeOwnFiles); });
    std::lock_guard lock(s.m);
    s.cleanup.push_back(path);
}

void serverRefsChanged(int delta) {
    // fetch_add returns the old value, so delta is added again to get the new one. Going from 1 to
    // 0 triggers the check; going from 0 to 1 does not.
    int now = server().refs.fetch_add(delta) + delta;
    if (delta < 0 && now == 0) checkUnused();
}

HResult serveCreate(const Guid& clsid, DispatchRef* out) {
    // Limited to the calling apartment, because each registration file names the endpoint of the
    // apartment that registered, and a request should reach only what that one offers.
    return createLocal(clsid, out, Apartment::current().get());
}

HResult serveGetActive(const Guid& clsid, DispatchRef* out) {
    return activeLocal(clsid, out, Apartment::current().get());
}

} // namespace detail

using namespace detail;

// ---- creating and finding ----

HResult createInstance(const Guid& clsid, DispatchRef* out, ClassContext context) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HResult hr = createLocal(clsid, out, nullptr);
    if (succeeded(hr)) return hr;
    bool inproc = (uint8_t(context) & uint8_t(ClassContext::InProcess)) != 0;
    bool local = (uint8_t(context) & uint8_t(ClassContext::LocalServer)) != 0;
    if (inproc) {
        hr = createFromRegisteredLibrary(clsid, out);
        // Only a class without a registered library moves on to the servers. A library that is
        // registered but fails to load or create ends the search with its own error.
        if (hr != REGDB_E_CLASSNOTREG || !local) return hr;
    }
    if (!local) return REGDB_E_CLASSNOTREG;
    hr = askRegistered(wire::Create, clsid, out, REGDB_E_CLASSNOTREG);
    // The program is started only if no running server could serve the class; a real failure from
    // one of them is returned.
    if (succeeded(hr) || hr != REGDB_E_CLASSNOTREG) return hr;
    return startAndCreate(clsid, out);
}

HResult createInstance(std::string_view progIdOrClsid, DispatchRef* out, ClassContext context) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Guid clsid;
    HResult hr = clsidFromProgId(progIdOrClsid, &clsid);
    if (failed(hr)) return hr;
    return createInstance(clsid, out, context);
}

HResult getActiveObject(const Guid& clsid, DispatchRef* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Objects of this process are found in the table, whichever apartment registered them.
    // findRegistrations leaves out this process's files, so they are not asked for again.
    if (succeeded(activeLocal(clsid, out, nullptr))) return S_OK;
    return askRegistered(wire::GetActive, clsid, out, MK_E_UNAVAILABLE);
}

HResult getActiveObject(std::string_view progIdOrClsid, DispatchRef* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Guid clsid;
    HResult hr = clsidFromProgId(progIdOrClsid, &clsid);
    if (failed(hr)) return hr;
    return getActiveObject(clsid, out);
}

// ---- serving ----

namespace {
// Makes the calling thread's apartment reachable and writes the registration entry.
HResult publish(const char* prefix, const Guid& clsid, uint32_t* cookie, std::string* file,
                const Apartment** apt) {
    *cookie = 0;
    auto a = Apartment::current();
    std::string ep = a->endpoint();
    if (ep.empty()) return E_FAIL;
    ServerState& s = server();
    uint32_t c;
    {
        std::lock_guard lock(s.m);
        c = s.nextCookie++;
    }
    *file = registrationName(prefix, clsid, c);
    // Mode 0600 lets only the owner read or replace the entry.
    if (!writeFileAtomic(*file, ep + "\n" + std::to_string(currentProcessId()) + "\n", 0600,
                         Durability::RunTime))
        return E_FAIL;
    noteCleanupFile(*file);
    *cookie = c;
    *apt = a.get();
    return S_OK;
}
} // namespace

HResult registerClassObject(const Guid& clsid, Ref<ClassFactory> factory, ClassUse use,
                            uint32_t* cookie) {
    // Checked before publish, so a bad call leaves no file behind.
    if (!factory || !cookie) return E_POINTER;
    std::string file;
    const Apartment* apt = nullptr;
    HResult hr = publish("class-", clsid, cookie, &file, &apt);
    if (failed(hr)) return hr;
    ServerState& s = server();
    std::lock_guard lock(s.m);
    s.classes.push_back(ClassReg{*cookie, clsid, std::move(factory), use, false, file, apt});
    return S_OK;
}

HResult revokeClassObject(uint32_t cookie) {
    ServerState& s = server();
    // Declared outside the locked block so that the factory's last reference may go after the
    // mutex is free; its destructor could call back into functions that lock.
    Ref<ClassFactory> drop;
    {
        std::lock_guard lock(s.m);
        auto it = std::find_if(s.classes.begin(), s.classes.end(),
                               [&](const ClassReg& r) { return r.cookie == cookie; });
        if (it == s.classes.end()) return E_INVALIDARG;
        removeFile(it->file);
        drop = std::move(it->factory);
        s.classes.erase(it);
    }
    return S_OK;
}

namespace {
class ModuleFactory final : public ClassFactory {
public:
    // Keeps a reference to info, not a copy, so the ModuleInfo must live as long as the factory,
    // including while clients or the class table hold it.
    ModuleFactory(const ModuleInfo& info, size_t index) : info_(info), index_(index) {}
    HResult createInstance(DispatchRef* out) override { return createModuleObject(info_, index_, out); }
    HResult lockServer(bool lock) override {
        // The qualifier is needed: inside the class, the plain name means this method.
        if (lock) plat::lockServer();
        else plat::unlockServer();
        return S_OK;
    }

private:
    const ModuleInfo& info_;
    size_t index_;
};
} // namespace

// Registers each class that has a create function. If one fails, the earlier ones stay registered;
// their cookies are already in the list, so the caller can revoke them.
HResult registerClassObjects(const ModuleInfo& info, ClassUse use, std::vector<uint32_t>* cookies) {
    for (size_t i = 0; i < info.classes.size(); ++i) {
        if (!info.classes[i].create) continue;
        auto clsid = Guid::parse(info.classes[i].clsid);
        if (!clsid) return CO_E_CLASSSTRING;
        uint32_t cookie = 0;
        HResult hr = registerClassObject(*clsid, makeObject<ModuleFactory>(info, i), use, &cookie);
        if (failed(hr)) return hr;
        if (cookies) cookies->push_back(cookie);
    }
    return S_OK;
}

HResult registerActiveObject(Dispatch* obj, const Guid& clsid, uint32_t* cookie) {
    if (!obj || !cookie) return E_POINTER;
    std::string file;
    const Apartment* apt = nullptr;
    HResult hr = publish("rot-", clsid, cookie, &file, &apt);
    if (failed(hr)) return hr;
    ServerState& s = server();
    std::lock_guard lock(s.m);
    s.rot.push_back(RotReg{*cookie, clsid, DispatchRef(obj), file, apt});
    return S_OK;
}

HResult revokeActiveObject(uint32_t cookie) {
    ServerState& s = server();
    // Holds the object past the end of the lock, since releasing it may destroy it and run code
    // that needs the mutex.
    DispatchRef drop;
    {
        std::lock_guard lock(s.m);
        auto it = std::find_if(s.rot.begin(), s.rot.end(),
                               [&](const RotReg& r) { return r.cookie == cookie; });
        if (it == s.rot.end()) return E_INVALIDARG;
        removeFile(it->file);
        drop = std::move(it->obj);
        s.rot.erase(it);
    }
    return S_OK;
}

void lockServer() { server().locks.fetch_add(1); }

void unlockServer() {
    // fetch_sub returns the old value, so 1 means the last lock has just gone.
    if (server().locks.fetch_sub(1) == 1) checkUnused();
}

// The two counts are read one after the other, so the sum is only a momentary figure while other
// threads work.
int serverReferenceCount() { return server().refs.load() + server().locks.load(); }

void exitWhenUnused(std::function<void()> onUnused) {
    ServerState& s = server();
    std::lock_guard lock(s.m);
    // Arming does not check the counts; the callback runs the next time a count falls to zero and
    // the other is zero too.
    s.exitArmed = true;
    s.onUnused = std::move(onUnused);
}

// ---- the calling thread ----

void setCallTimeout(int ms) { Apartment::current()->callTimeoutMs = ms; }
int callTimeout() { return Apartment::current()->callTimeoutMs; }
// Applies to the whole program, unlike the call timeout, which belongs to the calling thread's
// apartment. A start already under way keeps the value it read.
void setServerStartTimeout(int ms) { server().startTimeoutMs = ms; }
int serverStartTimeout() { return server().startTimeoutMs.load(); }

void pumpCalls(int timeoutMs) {
    auto apt = Apartment::current();
    uint64_t before = apt->handledCount();
    // Returns once at least one call has been handled or the time is up, so a caller that wants to
    // keep serving must call it in a loop.
    apt->waitUntil([&] { return apt->handledCount() != before; }, timeoutMs);
}

// A null pointer gives false, as dynamic_cast passes null through.
bool isRemoteObject(const Dispatch* obj) { return dynamic_cast<const RemoteObject*>(obj) != nullptr; }

} // namespace plat
