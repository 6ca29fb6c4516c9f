/*
 * Loads a plug-in library for the length of one callback, and wraps the two numbered calls, 1 and
 * 21, made on the object it creates.
 */
#include "confplugins/PluginLoad.h"

#include "plat/base/paths.h"
#include "store/plugins.h"

using namespace plat;

// True means that use has run, not that the work inside it succeeded, so callers carry results out
// through captures. The object must not be used after use returns.
bool UsePluginLibrary(const std::string& installFolder, const std::string& path,
                      const std::function<void(Dispatch* plugin, const Guid& clsid)>& use) {
    // The path as registered may differ from the file's name in letter case.
    const std::string file = resolveCaseInsensitive(path);
    // Checked before loading, because loading a shared object can already run code in it.
    if (!IsTrustedPluginLibrary(installFolder, file)) return false;
    Ref<ComLibrary> lib;
    if (loadComLibrary(file, &lib) != S_OK || !lib) return false;
    const ModuleInfo* info = lib->moduleInfo();
    const std::optional<Guid> clsid =
        info && !info->classes.empty() ? Guid::parse(info->classes.front().clsid) : std::nullopt;
    if (!clsid || clsid->isNull()) return false;
    DispatchRef obj;
    if (lib->createInstance(nullptr, &obj) != S_OK || !obj) return false;
    use(obj.get(), *clsid);
    // The object goes before its library, which holds the object's code; only then can the library
    // be unloaded as unused.
    obj = nullptr;
    lib = nullptr;
    freeUnusedLibraries();
    return true;
}

bool CallRegisterNDXPlugin(Dispatch* plugin, CPluginSelfDesc& out) {
    // Filled apart, so that a failing call leaves out unchanged.
    CPluginSelfDesc d;
    const HResult hr = invokeHelper<Variant>(plugin, 1, InvokeKind::Method, nullptr, &d.name, &d.desc,
                                             &d.design, &d.images, &d.copyright, &d.version);
    if (hr != S_OK) return false;
    out = std::move(d);
    return true;
}

void CallConfigPlugin(Dispatch* plugin, Dispatch* services) {
    (void)invokeHelper<Variant>(plugin, 21, InvokeKind::Method, nullptr, DispatchRef(services));
}
