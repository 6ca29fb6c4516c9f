/*
 * Loads add-on libraries given by their Windows names as shared objects, and works out the paths
 * of an external program from the registry.
 */
#include "tv/OutsideLibrary.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/registry.h"

namespace {

// The text must be longer than the ending itself, so cutting ".dll" off leaves a stem.
bool endsWithDll(const std::string& s) { return s.size() > 4 && plat::iequals(s.substr(s.size() - 4), ".dll"); }

} // namespace

bool LoadOutsideLibrary(plat::Library& lib, const std::string& name) {
    lib.unload();
    if (name.empty()) return false;
    // A name with a folder is tried as given, then with .so for .dll, and is not searched for
    // elsewhere.
    if (name.find_first_of("\\/") != std::string::npos) {
        if (lib.load(name)) return true;
        return endsWithDll(name) && lib.load(name.substr(0, name.size() - 4) + ".so");
    }
    std::string stem = endsWithDll(name) ? name.substr(0, name.size() - 4) : name;
    // "foo.dll" is tried as lib/libfoo.so in the install folder, then as libfoo.so, then
    // unchanged.
    for (const std::string& candidate :
         {plat::joinPath(plat::installFolder(), "lib/lib" + stem + ".so"), "lib" + stem + ".so", name})
        if (lib.load(candidate)) return true;
    return false;
}

std::optional<std::string> GirderExecutable() {
    auto exe = plat::readRegString(plat::Hive::LocalMachine, "Software\\Girder3", "Executable");
    if (exe && exe->size() > 260) exe->resize(260);
    return exe;
}

std::string GirderEventLibrary(const std::string& executable) {
    const size_t p = executable.find_last_of("\\/");
    return p == std::string::npos ? std::string() : executable.substr(0, p + 1) + "gireventlib.dll";
}
