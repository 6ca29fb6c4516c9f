#pragma once
// Class registration in the settings store's HKCR: registration scripts (keys with
// default values, string values and removal rules, as a component's registry resources
// describe them), the standard shape of a module's script (AppID, ProgIDs, class key,
// server path, type library), and the automation switches of a server program.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/object.h"
#include "plat/registry/registry.h"

namespace plat {

// A registration script: a tree of keys below a hive's root. Registration creates every
// key and value; a ForceRemove key is deleted with its sub-keys first. Unregistration
// removes the script's keys: a NoRemove key stays (only what the script lists below it
// goes), a ForceRemove key goes with everything below it, any other key loses the values
// the script names and its listed sub-keys, and goes when no sub-key of its own is left.
// "%NAME%" in names and texts is replaced from the replacements given to apply.
class RegScript {
public:
    enum Flags : uint8_t { Normal = 0, NoRemove = 1, ForceRemove = 2 };

    class Key {
    public:
        Key(std::string name, Flags flags) : name_(std::move(name)), flags_(flags) {}
        // The sub-key of that name (the one already listed, or a new one).
        Key& key(std::string name, Flags flags = Normal);
        Key& setDefault(std::string text);
        Key& value(std::string name, std::string text);
        Key& dword(std::string name, uint32_t v);

        const std::string& name() const { return name_; }
        Flags flags() const { return flags_; }
        const std::optional<std::string>& defaultValue() const { return default_; }
        const std::vector<RegValue>& values() const { return values_; }
        const std::vector<std::unique_ptr<Key>>& keys() const { return keys_; }

    private:
        std::string name_;
        Flags flags_;
        std::optional<std::string> default_;
        std::vector<RegValue> values_;
        std::vector<std::unique_ptr<Key>> keys_;
    };

    explicit RegScript(Hive hive = Hive::ClassesRoot) : hive_(hive), root_("", NoRemove) {}
    Key& key(std::string name, Flags flags = Normal) { return root_.key(std::move(name), flags); }
    const Key& root() const { return root_; }
    Hive hive() const { return hive_; }

    using Replacements = std::map<std::string, std::string>;  // "MODULE" -> path
    // Applies the script in one write of the store: S_OK, or E_FAIL (nothing changed)
    // when the store could not be written.
    HResult apply(bool doRegister, const Replacements& replacements) const;
    // Adds the script's changes to a batch (several scripts saved together).
    void collect(bool doRegister, const Replacements& replacements, RegBatch& batch) const;

private:
    Hive hive_;
    Key root_;
};

// One creatable class of a module, with its registration entries.
struct ClassInfo {
    std::string clsid;             // "{A008DD1B-BD0C-4407-BE3C-51EE314E4513}", as written
    std::string progId;            // version-independent ProgID; empty: none
    std::string versionedProgId;   // "NDX.PluginSrvcs.1"; empty: progId alone (no CurVer)
    std::string description;       // default value of the ProgID keys and the class key
    std::string classDescription;  // default value of the class key when it differs
    std::string typeLib;           // text of the class key's TypeLib sub-key; empty: none
    std::string threadingModel;    // InprocServer32's ThreadingModel; empty: none
    bool programmable = true;      // the empty Programmable sub-key
    bool appIdValue = true;        // the class key's AppID value (when the module has one)
    DispatchRef (*create)() = nullptr;  // makes an object of the class
};

struct TypeLibInfo {
    std::string libId;  // "{...}"
    std::string version = "1.0";
    std::string locale = "0";
    std::string helpString;
};

enum class ServerKind { InProcess, Local };

// What a program or component library serves and how it is registered.
struct ModuleInfo {
    ServerKind kind = ServerKind::Local;
    std::string appId;          // "{...}"; empty: no AppID registration
    std::string appIdName;      // default value of AppID\{appId}
    std::string moduleKeyName;  // "KetTVPVR.EXE": AppID\<name> with the value AppID; may be empty
    std::vector<ClassInfo> classes;
    std::optional<TypeLibInfo> typeLib;
};

// A program serving one class with its type library (version 1.0): the background
// services' description, "<name> 1.0 Type Library" as the library's help string.
ModuleInfo localServerModule(const std::string& clsid, const std::string& progId, const std::string& name,
                             const std::string& libId, DispatchRef (*create)());

// The scripts of a module, with the placeholders %MODULE% (the program or library path)
// and %APPID%: the AppID script, one per class, and the type library's.
RegScript appIdScript(const ModuleInfo& info);
RegScript classScript(const ModuleInfo& info, const ClassInfo& cls);
RegScript typeLibScript(const TypeLibInfo& lib);

// Writes (or removes) the AppID registration, then each class, then the type library.
HResult registerModule(const ModuleInfo& info, const std::string& modulePath);
HResult unregisterModule(const ModuleInfo& info, const std::string& modulePath = {});

// The class of the module with that id (nullptr when none).
const ClassInfo* findClass(const ModuleInfo& info, const Guid& clsid);
// Makes an object of the module's class at index through its create function.
HResult createModuleObject(const ModuleInfo& info, size_t index, DispatchRef* out);

// The automation switches of a server program: a word after "-" or "/", compared without
// regard to case: Regserver or Register, Unregserver or Unregister, Embedding, Automation.
struct ServerSwitches {
    bool regServer = false;
    bool unregServer = false;
    bool embedding = false;
    bool automation = false;
};
ServerSwitches parseServerSwitches(std::string_view commandLine);
ServerSwitches parseServerSwitches(int argc, const char* const* argv);

// The ProgID's class id: the ProgID key's CLSID, or that of the version its CurVer names;
// a text in braces is taken as the class id itself. REGDB_E_CLASSNOTREG / CO_E_CLASSSTRING.
HResult clsidFromProgId(std::string_view progIdOrClsid, Guid* clsid);
// The registered ProgID of a class ("" when none).
std::string progIdFromClsid(const Guid& clsid);
// The default values of HKCR CLSID\{id}\LocalServer32 and \InprocServer32 ("" when none).
std::string localServerPath(const Guid& clsid);
std::string inprocServerPath(const Guid& clsid);

} // namespace plat
