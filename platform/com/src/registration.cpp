/*
 * Describes a module's registry entries as trees of keys and writes or removes them, and reads
 * them back to find classes. The script builders turn a ModuleInfo into RegScript trees with
 * placeholders such as %MODULE%; applyModule fills these in and collects all trees into one
 * RegBatch, which takes effect only at commit. The lookup functions read the same keys that
 * classScript lays out, so the two must change together. The rest parses a server's command-line
 * switches and implements the library side of class object creation and self-registration.
 */
#include "plat/com/registration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/module.h"

namespace plat {

// ---- scripts ----

RegScript::Key& RegScript::Key::key(std::string name, Flags flags) {
    // Names are compared without regard to case, and asking for an existing key returns it, with
    // new flags added to the old ones and none taken away.
    for (auto& k : keys_)
        if (iequals(k->name_, name)) {
            k->flags_ = Flags(k->flags_ | flags);
            return *k;
        }
    // Each key is allocated on its own, so references handed out earlier stay valid when the
    // vector grows. The script builders rely on this when they hold a key while adding others.
    keys_.push_back(std::make_unique<Key>(std::move(name), flags));
    return *keys_.back();
}

RegScript::Key& RegScript::Key::setDefault(std::string text) {
    default_ = std::move(text);
    return *this;
}

RegScript::Key& RegScript::Key::value(std::string name, std::string text) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::String;
    v.text = std::move(text);
    // Values are appended without a search for the name; a repeated name is written twice, in
    // order.
    values_.push_back(std::move(v));
    return *this;
}

RegScript::Key& RegScript::Key::dword(std::string name, uint32_t d) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::Dword;
    v.dword = d;
    values_.push_back(std::move(v));
    return *this;
}

namespace {

// "%NAME%" replaced from the table, "%%" is a percent sign, anything else stays.
std::string expand(std::string_view text, const RegScript::Replacements& repl) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // Signs are paired from left to right. With only MODULE in the table, "%MODULE%" is
        // replaced, "50%%" gives "50%", "%X%" is copied whole, and "50% off" has no closing sign,
        // so the rest is copied as it is.
        size_t end = text.find('%', i + 1);
        if (end == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        std::string name(text.substr(i + 1, end - i - 1));
        if (name.empty()) {
            out += '%';
        } else if (auto it = repl.find(name); it != repl.end()) {
            out += it->second;
        } else {
            out.append(text.substr(i, end - i + 1));
        }
        // Continues after the closing sign, so inserted text is not expanded a second time and a
        // percent sign in a path does no harm.
        i = end + 1;
    }
    return out;
}

std::string childPath(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

// Queues a key, its values and then its sub-keys, parents first.
void registerKey(RegBatch& b, const std::string& parent, const RegScript::Key& k,
                 const RegScript::Replacements& repl) {
    std::string path = childPath(parent, expand(k.name(), repl));
    // Must come before createKey: the old key goes with everything below it, and the script then
    // fills a fresh one.
    if (k.flags() & RegScript::ForceRemove) b.deleteKey(path);
    b.createKey(path);
    if (k.defaultValue()) b.setString(path, "", expand(*k.defaultValue(), repl));
    for (const RegValue& v : k.values()) {
        std::string name = expand(v.name, repl);
        if (v.type == RegType::Dword) b.setDword(path, name, v.dword);
        else b.setString(path, name, expand(v.text, repl));
    }
    for (const auto& sub : k.keys()) registerKey(b, path, *sub, repl);
}

// Queues the removal of the script's part below parent; true when the key itself goes.
// The decisions are taken on the store as it is, counting what this removal takes away.
bool unregisterKey(Hive hive, RegBatch& b, const std::string& parent, const RegScript::Key& k,
                   const RegScript::Replacements& repl) {
    std::string path = childPath(parent, expand(k.name(), repl));
    auto key = RegKey::open(hive, path);
    // A key that is not there counts as not removed, which is harmless because it is missing from
    // the parent's list of sub-keys as well.
    if (!key) return false;
    if (k.flags() & RegScript::ForceRemove) {
        b.deleteKey(path);
        return true;
    }
    // The batch has not been committed, so the store still shows sub-keys already queued for
    // removal. They are struck from this list instead. With "A" and "B" in the store and only "A"
    // in the script, "B" is left and the key stays; with "A" alone the list ends empty and the key
    // goes too.
    std::vector<std::string> left = key->subKeyNames();
    for (const auto& sub : k.keys()) {
        if (unregisterKey(hive, b, path, *sub, repl)) {
            std::string name = expand(sub->name(), repl);
            std::erase_if(left, [&](const std::string& n) { return iequals(n, name); });
        }
    }
    if (!(k.flags() & RegScript::NoRemove) && left.empty()) {
        b.deleteKey(path);
        return true;
    }
    // The key stays (ours to keep, or someone else's sub-keys live here): take back only
    // the values the script wrote.
    if (k.defaultValue() && !(k.flags() & RegScript::NoRemove)) b.deleteValue(path, "");
    for (const RegValue& v : k.values()) b.deleteValue(path, expand(v.name, repl));
    return false;
}

} // namespace

// The batch must be for the script's own hive: removal reads hive_ to decide but queues its
// deletions in the batch.
void RegScript::collect(bool doRegister, const Replacements& replacements, RegBatch& batch) const {
    for (const auto& k : root_.keys()) {
        if (doRegister) registerKey(batch, "", *k, replacements);
        else unregisterKey(hive_, batch, "", *k, replacements);
    }
}

HResult RegScript::apply(bool doRegister, const Replacements& replacements) const {
    RegBatch batch(hive_);
    collect(doRegister, replacements, batch);
    return batch.commit() ? S_OK : E_FAIL;
}

// ---- the standard shape of a module's registration ----

ModuleInfo localServerModule(const std::string& clsid, const std::string& progId, const std::string& name,
                             const std::string& libId, DispatchRef (*create)()) {
    ModuleInfo m;
    m.kind = ServerKind::Local;
    ClassInfo c;
    c.clsid = clsid;
    c.progId = progId;
    c.description = name;
    c.typeLib = libId;
    c.create = create;
    m.classes.push_back(c);
    TypeLibInfo lib;
    lib.libId = libId;
    lib.helpString = name + " 1.0 Type Library";
    m.typeLib = lib;
    return m;
}

RegScript appIdScript(const ModuleInfo& info) {
    RegScript s;
    // An empty script queues nothing, so a module without an application id needs no special
    // treatment in applyModule.
    if (info.appId.empty()) return s;
    // The "AppID" parent is shared with other programs, hence NoRemove: only the keys below it go
    // on removal.
    RegScript::Key& a = s.key("AppID", RegScript::NoRemove);
    a.key("%APPID%").setDefault(info.appIdName);
    if (!info.moduleKeyName.empty()) a.key(info.moduleKeyName).value("AppID", "%APPID%");
    return s;
}

// Builds the name keys and the CLSID key of one class. With both names, say "App.Doc.1" and
// "App.Doc", each gets a key with the class id, the second also points to the first through
// CurVer, and the class key lists both. With one name, that name becomes the ProgID and no CurVer
// is written.
RegScript classScript(const ModuleInfo& info, const ClassInfo& cls) {
    RegScript s;
    if (!cls.versionedProgId.empty()) {
        RegScript::Key& v = s.key(cls.versionedProgId).setDefault(cls.description);
        v.key("CLSID").setDefault(cls.clsid);
        if (!cls.progId.empty()) {
            RegScript::Key& p = s.key(cls.progId).setDefault(cls.description);
            p.key("CLSID").setDefault(cls.clsid);
            p.key("CurVer").setDefault(cls.versionedProgId);
        }
    } else if (!cls.progId.empty()) {
        s.key(cls.progId).setDefault(cls.description).key("CLSID").setDefault(cls.clsid);
    }
    // The shared "CLSID" parent is kept, while the class's own key is cleared before each
    // registration, so values from an earlier one do not linger. On removal it goes whole,
    // whatever it holds.
    RegScript::Key& c = s.key("CLSID", RegScript::NoRemove).key(cls.clsid, RegScript::ForceRemove);
    c.setDefault(cls.classDescription.empty() ? cls.description : cls.classDescription);
    if (!cls.versionedProgId.empty()) {
        c.key("ProgID").setDefault(cls.versionedProgId);
        if (!cls.progId.empty()) c.key("VersionIndependentProgID").setDefault(cls.progId);
    } else if (!cls.progId.empty()) {
        c.key("ProgID").setDefault(cls.progId);
    }
    if (cls.programmable) c.key("Programmable", RegScript::ForceRemove);
    if (info.kind == ServerKind::Local) {
        // The path is written without quotes, which serverCommand reads as one path even if it
        // holds blanks.
        c.key("LocalServer32").setDefault("%MODULE%");
    } else {
        RegScript::Key& ip = c.key("InprocServer32").setDefault("%MODULE%");
        if (!cls.threadingModel.empty()) ip.value("ThreadingModel", cls.threadingModel);
    }
    if (cls.appIdValue && !info.appId.empty()) c.value("AppID", "%APPID%");
    if (!cls.typeLib.empty()) c.key("TypeLib").setDefault(cls.typeLib);
    return s;
}

RegScript typeLibScript(const TypeLibInfo& lib) {
    RegScript s;
    if (lib.libId.empty()) return s;
    // The library id and version keys carry no flags, so on removal the version goes once it is
    // empty, and the id key goes only if no other version is registered below it.
    RegScript::Key& v = s.key("TypeLib", RegScript::NoRemove).key(lib.libId).key(lib.version);
    v.setDefault(lib.helpString);
    v.key(lib.locale).key("win32").setDefault("%MODULE%");
    v.key("FLAGS").setDefault("0");
    v.key("HELPDIR").setDefault("%MODULEDIR%");
    return s;
}

namespace {
// Shared by registering and unregistering, so both work from the same scripts and placeholders.
HResult applyModule(const ModuleInfo& info, const std::string& modulePath, bool doRegister) {
    RegScript::Replacements repl{
        {"MODULE", modulePath},
        {"MODULEDIR", parentPath(modulePath)},
        {"APPID", info.appId},
    };
    // One write for the whole module: other programs see all of it or nothing.
    RegBatch batch(Hive::ClassesRoot);
    appIdScript(info).collect(doRegister, repl, batch);
    for (const ClassInfo& c : info.classes) classScript(info, c).collect(doRegister, repl, batch);
    if (info.typeLib) typeLibScript(*info.typeLib).collect(doRegister, repl, batch);
    return batch.commit() ? S_OK : E_FAIL;
}
} // namespace

HResult registerModule(const ModuleInfo& info, const std::string& modulePath) {
    return applyModule(info, modulePath, true);
}

HResult unregisterModule(const ModuleInfo& info, const std::string& modulePath) {
    return applyModule(info, modulePath, false);
}

// A class id that does not parse is skipped instead of ending the search.
const ClassInfo* findClass(const ModuleInfo& info, const Guid& clsid) {
    for (const ClassInfo& c : info.classes) {
        auto g = Guid::parse(c.clsid);
        if (g && *g == clsid) return &c;
    }
    return nullptr;
}

// An index out of range and a class without a create function give the same error; a create
// function that returns nothing is reported as E_OUTOFMEMORY.
HResult createModuleObject(const ModuleInfo& info, size_t index, DispatchRef* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= info.classes.size() || !info.classes[index].create) return CLASS_E_CLASSNOTAVAILABLE;
    *out = info.classes[index].create();
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- switches ----

namespace {
// Takes the word without its leading sign and ignores case. Unknown words are ignored, so a server
// can have switches of its own.
void applySwitch(std::string_view word, ServerSwitches& s) {
    if (iequals(word, "Regserver") || iequals(word, "Register")) s.regServer = true;
    else if (iequals(word, "Unregserver") || iequals(word, "Unregister")) s.unregServer = true;
    else if (iequals(word, "Embedding")) s.embedding = true;
    else if (iequals(word, "Automation")) s.automation = true;
}
} // namespace

ServerSwitches parseServerSwitches(std::string_view commandLine) {
    ServerSwitches s;
    for (const std::string& w : splitAny(commandLine, " \t\r\n"))
        if (w.size() > 1 && (w[0] == '-' || w[0] == '/')) applySwitch(std::string_view(w).substr(1), s);
    return s;
}

ServerSwitches parseServerSwitches(int argc, const char* const* argv) {
    ServerSwitches s;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) {
        std::string_view w = argv[i] ? argv[i] : "";
        if (w.size() > 1 && (w[0] == '-' || w[0] == '/')) applySwitch(w.substr(1), s);
    }
    return s;
}

// ---- lookups ----

HResult clsidFromProgId(std::string_view name, Guid* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = Guid{};
    std::string n = trim(name);
    // The name becomes part of a registry path below, so a backslash in it would reach some other
    // key.
    if (n.empty() || n.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    if (n[0] == '{') {
        auto g = Guid::parse(n);
        if (!g) return CO_E_CLASSSTRING;
        *clsid = *g;
        return S_OK;
    }
    auto text = readRegString(Hive::ClassesRoot, n + "\\CLSID", "");
    // CurVer is tried only when the name has no CLSID value of its own, and is followed for one
    // step. A CLSID value that is there but does not parse gives REGDB_E_CLASSNOTREG without this
    // detour.
    if (!text) {
        auto cur = readRegString(Hive::ClassesRoot, n + "\\CurVer", "");
        if (cur && !cur->empty() && cur->find('\\') == std::string::npos)
            text = readRegString(Hive::ClassesRoot, *cur + "\\CLSID", "");
    }
    if (!text) return REGDB_E_CLASSNOTREG;
    auto g = Guid::parse(*text);
    if (!g) return REGDB_E_CLASSNOTREG;
    *clsid = *g;
    return S_OK;
}

std::string progIdFromClsid(const Guid& clsid) {
    return readRegString(Hive::ClassesRoot, "CLSID\\" + clsid.toString() + "\\ProgID", "").value_or("");
}

std::string localServerPath(const Guid& clsid) {
    return readRegString(Hive::ClassesRoot, "CLSID\\" + clsid.toString() + "\\LocalServer32", "")
        .value_or("");
}

std::string inprocServerPath(const Guid& clsid) {
    return readRegString(Hive::ClassesRoot, "CLSID\\" + clsid.toString() + "\\InprocServer32", "")
        .value_or("");
}

// ---- the library side of the module exports ----

namespace detail {

HResult moduleGetClassObject(const ModuleInfo& info, const Guid* clsid, ClassFactory** out,
                             ClassFactory* (*makeFactory)(const ModuleInfo&, size_t)) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // One past the end means not found, and the range check below catches it. It also covers a
    // null clsid, which asks for the first class, when the module has no classes.
    size_t index = info.classes.size();
    if (!clsid) {
        index = 0;
    } else {
        for (size_t i = 0; i < info.classes.size(); ++i) {
            auto g = Guid::parse(info.classes[i].clsid);
            if (g && *g == *clsid) {
                index = i;
                break;
            }
        }
    }
    if (index >= info.classes.size() || !info.classes[index].create) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* f = makeFactory(info, index);
    // The caller receives this reference as its own; ComLibraryImpl::getClassObject adopts it
    // without adding another.
    f->addRef();
    *out = f;
    return S_OK;
}

std::string modulePathOf(const void* address) {
    Dl_info di{};
    // dladdr finds the loaded file that contains the address, so the address must come from the
    // module that is to be registered, not from a shared helper elsewhere.
    if (!dladdr(address, &di) || !di.dli_fname) return {};
    char buf[PATH_MAX];
    // Resolved to an absolute path because the registered value is read later by programs with
    // other working directories. If that fails, the name known to the loader is used.
    if (realpath(di.dli_fname, buf)) return buf;
    return di.dli_fname;
}

HResult moduleRegister(const ModuleInfo& info, const void* address, bool doRegister) {
    std::string path = modulePathOf(address);
    if (path.empty()) return E_FAIL;
    return doRegister ? registerModule(info, path) : unregisterModule(info, path);
}

} // namespace detail

} // namespace plat
