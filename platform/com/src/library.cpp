// Component libraries: loading by path, class objects through the factory export, and
// unloading only when none of the library's objects is left.
#include <map>
#include <mutex>
#include <vector>

#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "runtime_internal.h"

namespace plat {

namespace {

using GetModuleInfoFn = const ModuleInfo* (*)();
using GetClassObjectFn = HResult (*)(const Guid*, ClassFactory**);
using CanUnloadNowFn = HResult (*)();

// Libraries let go of while their objects were still alive.
struct Parked {
    Library lib;
    // A copy of the library's export, kept because the ComLibraryImpl that looked it up is gone by
    // the time freeUnusedLibraries asks again.
    CanUnloadNowFn canUnload;
};

class ComLibraryImpl;

struct LibraryState {
    // Guards the three containers below. The destructor of ComLibraryImpl takes it, so the last
    // reference to a library must not be dropped while it is held.
    std::mutex m;
    std::map<std::string, ComLibraryImpl*> loaded;  // by path; entries of live objects
    std::vector<Parked> parked;
    // These references keep a library loaded between creations, until freeUnusedLibraries finds it
    // idle.
    std::map<std::string, Ref<ComLibrary>> registered;  // kept for creation by class id
};

LibraryState& state() {
    static LibraryState* s = new LibraryState;  // lives to the end: objects may outlive main
    return *s;
}

class ComLibraryImpl final : public ComLibrary {
public:
    ComLibraryImpl(std::string path, Library lib) : path_(std::move(path)), lib_(std::move(lib)) {
        getInfo_ = lib_.function<GetModuleInfoFn>("DllGetModuleInfo");
        getClassObject_ = lib_.function<GetClassObjectFn>("DllGetClassObject");
        canUnload_ = lib_.function<CanUnloadNowFn>("DllCanUnloadNow");
        info_ = getInfo_ ? getInfo_() : nullptr;
    }
    // Takes the library out of the table, then unloads it or, if it still has objects, parks the
    // handle for freeUnusedLibraries to try later.
    ~ComLibraryImpl() override {
        LibraryState& s = state();
        std::lock_guard lock(s.m);
        auto it = s.loaded.find(path_);
        // Two threads may load the same path at once, and the later one overwrites the entry. The
        // check for this keeps the earlier object from erasing its successor's entry.
        if (it != s.loaded.end() && it->second == this) s.loaded.erase(it);
        if (canUnloadNow()) lib_.unload();
        else s.parked.push_back(Parked{std::move(lib_), canUnload_});
    }

    bool valid() const { return getClassObject_ != nullptr; }
    const std::string& path() const override { return path_; }
    const ModuleInfo* moduleInfo() const override { return info_; }

    HResult getClassObject(const Guid* clsid, Ref<ClassFactory>* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!getClassObject_) return CLASS_E_CLASSNOTAVAILABLE;
        ClassFactory* f = nullptr;
        HResult hr = getClassObject_(clsid, &f);
        if (failed(hr)) return hr;
        // A library that reports success without delivering a factory is treated as an error here,
        // so callers may use the factory whenever the result is a success.
        if (!f) return E_UNEXPECTED;
        *out = Ref<ClassFactory>::adopt(f);
        return S_OK;
    }

    HResult createInstance(const Guid* clsid, DispatchRef* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Ref<ClassFactory> f;
        HResult hr = getClassObject(clsid, &f);
        if (failed(hr)) return hr;
        return f->createInstance(out);
    }

    // A library without the DllCanUnloadNow export counts as ready to unload.
    bool canUnloadNow() const override { return !canUnload_ || canUnload_() == S_OK; }

private:
    std::string path_;
    Library lib_;
    GetModuleInfoFn getInfo_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    CanUnloadNowFn canUnload_ = nullptr;
    const ModuleInfo* info_ = nullptr;
};

} // namespace

// Returns the object already loaded for this path or loads a new one. The key is the path as
// spelled, so two spellings of one file get separate objects.
HResult loadComLibrary(const std::string& path, Ref<ComLibrary>* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    LibraryState& s = state();
    {
        std::lock_guard lock(s.m);
        auto it = s.loaded.find(path);
        // An entry whose count already fell to zero is on its way out.
        if (it != s.loaded.end() && it->second->tryAddRef()) {
            *out = Ref<ComLibrary>::adopt(it->second);
            return S_OK;
        }
    }
    // Loading happens outside the lock, since a library's start-up code runs here and may take its
    // time.
    Library lib;
    if (!lib.load(path)) return CO_E_APPNOTFOUND;
    Ref<ComLibraryImpl> impl(new ComLibraryImpl(path, std::move(lib)));
    if (!impl->valid()) return CLASS_E_CLASSNOTAVAILABLE;
    {
        std::lock_guard lock(s.m);
        // Stores a plain pointer that holds no reference; the destructor removes it again.
        s.loaded[path] = impl.get();
    }
    *out = impl;
    return S_OK;
}

// Works in two rounds: idle registered libraries lose the reference held here, then parked ones
// are asked again. A library dropped in the first round whose objects came back to life is parked
// by its destructor and so gets its second question at once.
void freeUnusedLibraries() {
    LibraryState& s = state();
    std::vector<Ref<ComLibrary>> drop;
    {
        std::lock_guard lock(s.m);
        for (auto it = s.registered.begin(); it != s.registered.end();) {
            if (it->second->canUnloadNow()) {
                drop.push_back(std::move(it->second));
                it = s.registered.erase(it);
            } else {
                ++it;
            }
        }
    }
    drop.clear();  // outside the lock: the destructors take it
    std::lock_guard lock(s.m);
    for (auto it = s.parked.begin(); it != s.parked.end();) {
        if (!it->canUnload || it->canUnload() == S_OK) {
            it->lib.unload();
            it = s.parked.erase(it);
        } else {
            ++it;
        }
    }
}

namespace detail {

// Creates an object from the library registered for the class. The library is remembered by path,
// so several classes served by one file share it.
HResult createFromRegisteredLibrary(const Guid& clsid, DispatchRef* out) {
    std::string path = inprocServerPath(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    Ref<ComLibrary> lib;
    LibraryState& s = state();
    {
        std::lock_guard lock(s.m);
        auto it = s.registered.find(path);
        if (it != s.registered.end()) lib = it->second;
    }
    if (!lib) {
        HResult hr = loadComLibrary(path, &lib);
        if (failed(hr)) return hr;
        std::lock_guard lock(s.m);
        s.registered[path] = lib;
    }
    return lib->createInstance(&clsid, out);
}

} // namespace detail

} // namespace plat
