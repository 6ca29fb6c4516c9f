/*
 * Implements the public registry calls on top of the per-hive stores, which own the key trees and
 * their files. Paths are split into components, then a small function is handed to the store's
 * read or write, which runs it on the current tree while holding its lock. Change functions report
 * two things: a result for the caller, and through `changed` whether the tree was altered, which
 * decides if the file is written. A RegKey holds just a hive and a path, never a pointer into a
 * tree. RegBatch queues such functions and runs them in a single write.
 */
#include "plat/registry/registry.h"

#include "plat/base/paths.h"
#include "store.h"

namespace plat {

using reg::Node;

namespace {

// Splitting and joining again drops empty components: "\Software\\Nuvadex\" becomes
// "Software\Nuvadex".
std::string normalise(std::string_view path) { return join(reg::splitPath(path), "\\"); }

// Leaves out the separator when either side is empty, so a key below the hive's root gets no
// leading '\', and an empty rel names the base key itself.
std::string childPath(const std::string& base, std::string_view rel) {
    std::string r = normalise(rel);
    if (base.empty()) return r;
    if (r.empty()) return base;
    return base + "\\" + r;
}

// Runs f on the key's node when it exists.
template <class F>
void withNode(Hive h, const std::string& path, F&& f) {
    // f is not called when the key is missing, so callers set their "not found" result beforehand.
    // The node is valid only during the call, because the store may rebuild its tree at the next
    // access; callers copy out what they need.
    auto comps = reg::splitPath(path);
    reg::store(h).read([&](const Node& root) {
        if (const Node* n = reg::findNode(root, comps)) f(*n);
    });
}

std::optional<RegValue> findValue(Hive h, const std::string& path, std::string_view name) {
    std::optional<RegValue> out;
    withNode(h, path, [&](const Node& n) {
        if (const RegValue* v = n.value(name)) out = *v;
    });
    return out;
}

// Names are left out: the caller has already matched them without regard to case.
bool sameValue(const RegValue& a, const RegValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case RegType::String: return a.text == b.text;
    case RegType::Dword: return a.dword == b.dword;
    default: return a.bytes == b.bytes;
    }
}

// Puts v into the key at comps; false when the key is missing and createKey is off.
bool applyValue(Node& root, const std::vector<std::string>& comps, RegValue v, bool createKey, bool& changed) {
    // The file has a single form for bytes and for values without a type, and it reads back as
    // Binary. Converting here keeps the tree equal to what a later read of the file gives.
    if (v.type == RegType::None) v.type = RegType::Binary;
    Node* n = &root;
    // Checked before the first makeChild, so a path that is too deep leaves no half-made chain of
    // parents behind.
    if (comps.size() > kMaxKeyDepth) return false;
    if (createKey) {
        for (const std::string& c : comps) n = &n->makeChild(c, &changed);
    } else {
        n = reg::findNode(root, comps);
        if (!n) return false;
    }
    if (RegValue* old = n->value(v.name)) {
        // `changed` stays untouched, so setting a value to what it already holds does not rewrite
        // the file.
        if (sameValue(*old, v)) return true;  // nothing to save
        v.name = old->name;                   // the name keeps its first case
        *old = std::move(v);
    } else {
        // Appending is what keeps values in the order they were first written; a replaced value
        // stays at its old place above.
        n->values.push_back(std::move(v));
    }
    changed = true;
    return true;
}

bool eraseValue(Node& root, const std::vector<std::string>& comps, std::string_view name, bool& changed) {
    Node* n = reg::findNode(root, comps);
    if (!n) return false;
    for (auto it = n->values.begin(); it != n->values.end(); ++it) {
        if (iequals(it->name, name)) {
            n->values.erase(it);
            changed = true;
            return true;
        }
    }
    return false;
}

// Takes comps by value because it cuts off the last component to find the parent. Erasing the
// entry there frees the node with everything below it. An empty path has no parent to erase from,
// so the root stays.
bool eraseKey(Node& root, std::vector<std::string> comps, bool& changed) {
    if (comps.empty()) return false;
    std::string last = comps.back();
    comps.pop_back();
    Node* parent = reg::findNode(root, comps);
    if (!parent) return false;
    auto it = parent->subs.find(last);
    if (it == parent->subs.end()) return false;
    parent->subs.erase(it);
    changed = true;
    return true;
}

// Moving v into applyValue is fine because the store runs the function at most once per write.
// With createKey off, a missing key gives false and nothing is altered.
bool storeValue(Hive h, const std::string& path, RegValue v, bool createKey) {
    auto comps = reg::splitPath(path);
    return reg::store(h).write(
        [&](Node& root, bool& changed) { return applyValue(root, comps, std::move(v), createKey, changed); });
}

// Succeeds for a key that already exists, and also for the hive's root, where comps is empty. In
// both cases `changed` stays false and the file is left alone.
bool createPath(Hive h, const std::string& path) {
    auto comps = reg::splitPath(path);
    if (comps.size() > kMaxKeyDepth) return false;
    return reg::store(h).write([&](Node& root, bool& changed) {
        Node* n = &root;
        for (const std::string& c : comps) n = &n->makeChild(c, &changed);
        return true;
    });
}

RegValue makeString(std::string_view name, std::string_view text) {
    RegValue v;
    v.name = std::string(name);
    v.type = RegType::String;
    v.text = std::string(text);
    return v;
}

RegValue makeDword(std::string_view name, uint32_t n) {
    RegValue v;
    v.name = std::string(name);
    v.type = RegType::Dword;
    v.dword = n;
    return v;
}

}  // namespace

std::optional<Hive> hiveFromName(std::string_view name) {
    if (iequals(name, "HKCU") || iequals(name, "HKEY_CURRENT_USER")) return Hive::CurrentUser;
    if (iequals(name, "HKLM") || iequals(name, "HKEY_LOCAL_MACHINE")) return Hive::LocalMachine;
    if (iequals(name, "HKCR") || iequals(name, "HKEY_CLASSES_ROOT")) return Hive::ClassesRoot;
    return std::nullopt;
}

const char* hiveShortName(Hive h) {
    switch (h) {
    case Hive::CurrentUser: return "HKCU";
    case Hive::LocalMachine: return "HKLM";
    case Hive::ClassesRoot: return "HKCR";
    }
    return "HKCU";
}

std::string hiveFilePath(Hive h) { return registryFolder() + "/" + hiveShortName(h) + ".reg"; }

// --- RegKey ------------------------------------------------------------------------------

std::optional<RegKey> RegKey::open(Hive hive, std::string_view path) {
    std::string p = normalise(path);
    // Tells only that the key exists at this moment; later calls on the RegKey look the path up
    // afresh.
    if (!keyExists(hive, p)) return std::nullopt;
    return RegKey(hive, std::move(p));
}

std::optional<RegKey> RegKey::create(Hive hive, std::string_view path) {
    std::string p = normalise(path);
    if (!createPath(hive, p)) return std::nullopt;
    return RegKey(hive, std::move(p));
}

bool RegKey::exists() const { return keyExists(hive_, path_); }

std::optional<std::string> RegKey::getString(std::string_view name) const {
    auto v = findValue(hive_, path_, name);
    if (!v || v->type != RegType::String) return std::nullopt;
    // v is a private copy made by findValue, so its text can be moved out without touching the
    // tree.
    return std::move(v->text);
}

std::string RegKey::getString(std::string_view name, std::string_view def) const {
    auto v = getString(name);
    return v ? std::move(*v) : std::string(def);
}

std::optional<uint32_t> RegKey::getDword(std::string_view name) const {
    auto v = findValue(hive_, path_, name);
    if (!v || v->type != RegType::Dword) return std::nullopt;
    return v->dword;
}

uint32_t RegKey::getDword(std::string_view name, uint32_t def) const { return getDword(name).value_or(def); }

std::optional<RegBytes> RegKey::getBinary(std::string_view name) const {
    auto v = findValue(hive_, path_, name);
    if (!v || v->type != RegType::Binary) return std::nullopt;
    return std::move(v->bytes);
}

std::optional<RegValue> RegKey::getValue(std::string_view name) const { return findValue(hive_, path_, name); }

RegType RegKey::valueType(std::string_view name) const {
    auto v = findValue(hive_, path_, name);
    return v ? v->type : RegType::None;
}

bool RegKey::setString(std::string_view name, std::string_view text) {
    // The setters pass false for createKey: a key deleted in the meantime makes them fail instead
    // of bringing it back. The writeReg functions pass true.
    return storeValue(hive_, path_, makeString(name, text), false);
}

bool RegKey::setDword(std::string_view name, uint32_t value) {
    return storeValue(hive_, path_, makeDword(name, value), false);
}

bool RegKey::setBinary(std::string_view name, const RegBytes& bytes) {
    RegValue v;
    v.name = std::string(name);
    v.type = RegType::Binary;
    v.bytes = bytes;
    return storeValue(hive_, path_, std::move(v), false);
}

bool RegKey::setValue(const RegValue& value) { return storeValue(hive_, path_, value, false); }

bool RegKey::deleteValue(std::string_view name) {
    auto comps = reg::splitPath(path_);
    // The result of eraseValue comes back through write, so false covers a missing key, a missing
    // value and a store that can't be written.
    return reg::store(hive_).write([&](Node& root, bool& changed) { return eraseValue(root, comps, name, changed); });
}

std::optional<RegKey> RegKey::openSubKey(std::string_view relPath) const {
    // childPath returns this key's own path for an empty relPath, so that opens the same key
    // again.
    return open(hive_, childPath(path_, relPath));
}

std::optional<RegKey> RegKey::createSubKey(std::string_view relPath) const {
    // Only below a key that still exists.
    if (!exists()) return std::nullopt;
    return create(hive_, childPath(path_, relPath));
}

bool RegKey::deleteSubKeyTree(std::string_view relPath) {
    // A relPath such as "" or "\" would resolve to this key itself, and the delete would remove it
    // rather than something below it.
    if (normalise(relPath).empty()) return false;
    return deleteKey(hive_, childPath(path_, relPath));
}

// Each call is a fresh read, so an index is tied to the tree of that moment: after deleting
// sub-key 0, the former sub-key 1 answers to index 0. Use subKeyNames, which collects the names in
// one read, when keys are deleted along the way.
std::optional<std::string> RegKey::enumSubKey(size_t index) const {
    std::optional<std::string> out;
    withNode(hive_, path_, [&](const Node& n) {
        if (index >= n.subs.size()) return;
        auto it = n.subs.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        out = it->second->name;
    });
    return out;
}

std::optional<RegValue> RegKey::enumValue(size_t index) const {
    std::optional<RegValue> out;
    withNode(hive_, path_, [&](const Node& n) {
        if (index < n.values.size()) out = n.values[index];
    });
    return out;
}

std::vector<std::string> RegKey::subKeyNames() const {
    std::vector<std::string> out;
    withNode(hive_, path_, [&](const Node& n) {
        for (const auto& [name, sub] : n.subs) out.push_back(sub->name);
    });
    return out;
}

std::vector<std::string> RegKey::valueNames() const {
    std::vector<std::string> out;
    withNode(hive_, path_, [&](const Node& n) {
        for (const RegValue& v : n.values) out.push_back(v.name);
    });
    return out;
}

// --- free functions ----------------------------------------------------------------------

bool keyExists(Hive hive, std::string_view path) {
    bool found = false;
    // The function runs only when the node was found, so being called at all is the answer. An
    // empty path finds the root and gives true.
    withNode(hive, normalise(path), [&](const Node&) { found = true; });
    return found;
}

bool deleteKey(Hive hive, std::string_view path) {
    auto comps = reg::splitPath(path);
    // Refuses the root before any lock or folder is touched.
    if (comps.empty()) return false;
    return reg::store(hive).write([&](Node& root, bool& changed) { return eraseKey(root, comps, changed); });
}

std::optional<std::string> readRegString(Hive hive, std::string_view path, std::string_view name) {
    auto v = findValue(hive, normalise(path), name);
    // A missing key, a missing value and a value of another type all give the same nullopt.
    if (!v || v->type != RegType::String) return std::nullopt;
    return std::move(v->text);
}

std::optional<uint32_t> readRegDword(Hive hive, std::string_view path, std::string_view name) {
    auto v = findValue(hive, normalise(path), name);
    if (!v || v->type != RegType::Dword) return std::nullopt;
    return v->dword;
}

bool writeRegString(Hive hive, std::string_view path, std::string_view name, std::string_view text) {
    return storeValue(hive, normalise(path), makeString(name, text), true);
}

bool writeRegDword(Hive hive, std::string_view path, std::string_view name, uint32_t value) {
    return storeValue(hive, normalise(path), makeDword(name, value), true);
}

bool writeRegValue(Hive hive, std::string_view path, const RegValue& value) {
    return storeValue(hive, normalise(path), value, true);
}

// --- RegBatch ----------------------------------------------------------------------------

namespace {
// Queues a value change. The closure owns the split path and the value, since the caller's
// string_views may be gone by commit. The root travels as void* because the public header does not
// know Node. applyValue gets a copy of v, so the queued change stays intact after it ran.
RegBatch& addValue(std::vector<std::function<bool(void*)>>& ops, RegBatch& self, std::string_view path, RegValue v) {
    ops.push_back([comps = reg::splitPath(path), v = std::move(v)](void* root) {
        bool changed = false;
        applyValue(*static_cast<Node*>(root), comps, v, true, changed);
        return changed;
    });
    return self;
}
}  // namespace

RegBatch& RegBatch::createKey(std::string_view path) {
    ops_.push_back([comps = reg::splitPath(path)](void* root) {
        bool changed = false;
        if (comps.size() > kMaxKeyDepth) return false;
        Node* n = static_cast<Node*>(root);
        for (const std::string& c : comps) n = &n->makeChild(c, &changed);
        return changed;
    });
    return *this;
}

RegBatch& RegBatch::setString(std::string_view path, std::string_view name, std::string_view text) {
    return addValue(ops_, *this, path, makeString(name, text));
}

RegBatch& RegBatch::setDword(std::string_view path, std::string_view name, uint32_t value) {
    return addValue(ops_, *this, path, makeDword(name, value));
}

RegBatch& RegBatch::setBinary(std::string_view path, std::string_view name, const RegBytes& bytes) {
    RegValue v;
    v.name = std::string(name);
    v.type = RegType::Binary;
    v.bytes = bytes;
    return addValue(ops_, *this, path, std::move(v));
}

RegBatch& RegBatch::deleteValue(std::string_view path, std::string_view name) {
    ops_.push_back([comps = reg::splitPath(path), name = std::string(name)](void* root) {
        bool changed = false;
        // The result of eraseValue is dropped because a missing value is no error in a batch; only
        // `changed` goes back to commit.
        eraseValue(*static_cast<Node*>(root), comps, name, changed);
        return changed;
    });
    return *this;
}

RegBatch& RegBatch::deleteKey(std::string_view path) {
    ops_.push_back([comps = reg::splitPath(path)](void* root) {
        bool changed = false;
        eraseKey(*static_cast<Node*>(root), comps, changed);
        return changed;
    });
    return *this;
}

// Runs the queue in order on one tree, so a later change sees the earlier ones: deleteKey followed
// by setString on the same path leaves a key with just that value. One altering change is enough
// to have the file written. The queue is not emptied, so a second commit applies the same changes
// again.
bool RegBatch::commit() {
    return reg::store(hive_).write([&](Node& root, bool& changed) {
        for (auto& op : ops_)
            if (op(&root)) changed = true;
        return true;
    });
}

} // namespace plat
