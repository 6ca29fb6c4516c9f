#pragma once
// Creating and finding objects, component libraries, local servers and the running
// object table, and the calling thread's side of calls to other programs.
//
// Objects of another program are reached through proxies that carry each call over a
// local socket of the runtime folder. Calls arrive on the thread that owns the object
// (the one that registered its class object, created it or passed it out) and are
// served in its message loop; a thread without a loop serves them while it waits for a
// call of its own or in pumpCalls. A proxy belongs to the thread that obtained it and
// fails with RPC_E_WRONG_THREAD on others; local objects may be called from any thread.
//
// While a thread waits for the answer of an outgoing call it serves incoming calls to
// its own objects (re-entry) and messages sent to it synchronously, and dispatches no
// other message; after callTimeout() milliseconds it gives up with RPC_E_TIMEOUT. A
// program that ends during a call fails it with RPC_E_SERVER_DIED, later calls through
// its proxies fail with RPC_E_DISCONNECTED, and the next getActiveObject or
// createInstance finds the program's successor or starts it anew.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/object.h"
#include "plat/com/registration.h"

namespace plat {

// ---- component libraries ----

// A loaded component library. It is unloaded when nothing holds it and none of its
// objects or server locks is left: at once when the last holder lets go after its
// objects, otherwise at the next freeUnusedLibraries.
class ComLibrary : public Object {
public:
    virtual const std::string& path() const = 0;
    // The library's module description (nullptr when it exports none).
    virtual const ModuleInfo* moduleInfo() const = 0;
    // The class object of clsid; nullptr asks for the library's first class.
    virtual HResult getClassObject(const Guid* clsid, Ref<ClassFactory>* out) = 0;
    virtual HResult createInstance(const Guid* clsid, DispatchRef* out) = 0;
    virtual bool canUnloadNow() const = 0;
};

// Loads a component library by path without any registration (plug-ins).
HResult loadComLibrary(const std::string& path, Ref<ComLibrary>* out);
void freeUnusedLibraries();

// ---- creating and finding objects ----

enum class ClassContext : uint8_t { InProcess = 1, LocalServer = 4, All = 5 };

// An object of the class: a class object registered in this program; else, as the
// context allows, the registered library (InprocServer32); else a program's registered
// class object, starting the registered program (LocalServer32) with "-Embedding" when
// none is registered and waiting up to serverStartTimeout() for it.
HResult createInstance(std::string_view progIdOrClsid, DispatchRef* out,
                       ClassContext context = ClassContext::All);
HResult createInstance(const Guid& clsid, DispatchRef* out, ClassContext context = ClassContext::All);

// The object registered as the running object of the class (MK_E_UNAVAILABLE: none).
HResult getActiveObject(std::string_view progIdOrClsid, DispatchRef* out);
HResult getActiveObject(const Guid& clsid, DispatchRef* out);

// ---- serving ----

// Single use: the class object serves one creation and is then withdrawn, so the next
// creation starts another program. Multiple use: it serves every creation.
enum class ClassUse { Single, Multiple };

// Class objects and running objects are served by the calling thread.
HResult registerClassObject(const Guid& clsid, Ref<ClassFactory> factory, ClassUse use,
                            uint32_t* cookie);
HResult revokeClassObject(uint32_t cookie);
// Class objects for every class of the module that has a create function.
HResult registerClassObjects(const ModuleInfo& info, ClassUse use,
                             std::vector<uint32_t>* cookies = nullptr);
// The running object of the class; the table holds a reference until it is revoked.
HResult registerActiveObject(Dispatch* obj, const Guid& clsid, uint32_t* cookie);
HResult revokeActiveObject(uint32_t cookie);

// A program's server count: references that other programs hold to its objects, plus
// locks. A program started with -Embedding ends when it falls to zero: exitWhenUnused
// arms that (default action: postQuitMessage(0) for the main thread's loop).
void lockServer();
void unlockServer();
int serverReferenceCount();
void exitWhenUnused(std::function<void()> onUnused = {});

// ---- the calling thread ----

constexpr int kDefaultCallTimeoutMs = 20000;
void setCallTimeout(int ms);  // this thread's limit for an outgoing call (< 0: none)
int callTimeout();
// Gives the calls this thread makes while the scope lives at least ms milliseconds (< 0:
// no limit), for one call known to take long (a channel scan); the limit before comes
// back when the scope ends. A longer limit already set stays.
class CallTimeoutScope {
public:
    explicit CallTimeoutScope(int ms) : saved_(callTimeout()) {
        if (saved_ >= 0 && (ms < 0 || ms > saved_)) setCallTimeout(ms);
    }
    ~CallTimeoutScope() { setCallTimeout(saved_); }
    CallTimeoutScope(const CallTimeoutScope&) = delete;
    CallTimeoutScope& operator=(const CallTimeoutScope&) = delete;

private:
    int saved_;
};
void setServerStartTimeout(int ms);  // process-wide; default 20000
int serverStartTimeout();
// Serves incoming calls for the calling thread's objects for up to timeoutMs (< 0: without
// limit; for threads without a message loop); returns when one call (or other traffic) was
// handled.
void pumpCalls(int timeoutMs);
// True when obj stands for an object of another program.
bool isRemoteObject(const Dispatch* obj);

} // namespace plat
