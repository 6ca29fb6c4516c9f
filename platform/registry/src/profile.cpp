/*
 * Keeps a registry key name and a profile name and turns each read or write of a setting into one
 * call on the HKCU hive. Each access builds its path through sectionPath, which takes both names
 * under one lock, so a concurrent rename can't leave a path half old and half new. The lock covers
 * just the names: it is released before the store is called, and the store does its own locking.
 * Nothing read is kept here, so a changed name counts from the next call on.
 */
#include "plat/registry/profile.h"

namespace plat {

Profile::Profile(std::string registryKey, std::string profileName)
    : key_(std::move(registryKey)), name_(std::move(profileName)) {}

Profile::Profile(const Profile& o) {
    std::lock_guard<std::mutex> g(o.m_);
    key_ = o.key_;
    name_ = o.name_;
}

// Copies out of o under its lock and lets go before taking its own. The two locks are never held
// together, so two threads assigning a = b and b = a can't block each other.
Profile& Profile::operator=(const Profile& o) {
    if (this == &o) return *this;
    std::string key, name;
    {
        std::lock_guard<std::mutex> g(o.m_);
        key = o.key_;
        name = o.name_;
    }
    std::lock_guard<std::mutex> g(m_);
    key_ = std::move(key);
    name_ = std::move(name);
    return *this;
}

void Profile::setRegistryKey(std::string_view key) {
    std::lock_guard<std::mutex> g(m_);
    key_ = std::string(key);
}

std::string Profile::registryKey() const {
    std::lock_guard<std::mutex> g(m_);
    return key_;
}

void Profile::setProfileName(std::string_view name) {
    std::lock_guard<std::mutex> g(m_);
    name_ = std::string(name);
}

std::string Profile::profileName() const {
    std::lock_guard<std::mutex> g(m_);
    return name_;
}

Profile Profile::withProfileName(std::string_view name) const {
    Profile p(*this);
    // No lock is needed: p is still local to this call.
    p.name_ = std::string(name);
    return p;
}

std::string Profile::sectionPath(std::string_view section) const {
    std::lock_guard<std::mutex> g(m_);
    std::string path = "Software\\" + key_ + "\\" + name_;
    if (!section.empty()) {
        path += '\\';
        path += section;
    }
    return path;
}

namespace {
// A number written as text, read as the profile functions read one: leading blanks, a
// sign, "0x" for hexadecimal, digits up to the first other character; text without
// digits is 0.
int profileTextInt(std::string_view t) {
    // Traced: " -12px" skips the blank, notes the sign, reads 12 and stops at 'p', giving -12;
    // "0x1F" gives 31.
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    unsigned base = 10;
    if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    uint32_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else break;
        v = v * base + d;  // wraps at 32 bits like the stored number would
    }
    // Negation is done unsigned, where it wraps; negating an int could overflow for the lowest
    // value.
    return static_cast<int>(neg ? 0u - v : v);
}
} // namespace

int Profile::getInt(std::string_view section, std::string_view entry, int def) const {
    auto key = RegKey::open(Hive::CurrentUser, sectionPath(section));
    if (!key) return def;
    auto v = key->getValue(entry);
    if (!v) return def;
    if (v->type == RegType::Dword) return static_cast<int>(v->dword);
    // An empty text counts as no number and gives def, while a text such as "abc" gives 0. Bytes
    // fall through to def.
    if (v->type == RegType::String && !v->text.empty()) return profileTextInt(v->text);
    return def;
}

std::string Profile::getString(std::string_view section, std::string_view entry, std::string_view def) const {
    auto v = readRegString(Hive::CurrentUser, sectionPath(section), entry);
    return v ? std::move(*v) : std::string(def);
}

std::optional<RegBytes> Profile::getBinary(std::string_view section, std::string_view entry) const {
    auto key = RegKey::open(Hive::CurrentUser, sectionPath(section));
    return key ? key->getBinary(entry) : std::nullopt;
}

bool Profile::hasEntry(std::string_view section, std::string_view entry) const {
    auto key = RegKey::open(Hive::CurrentUser, sectionPath(section));
    return key && key->valueType(entry) != RegType::None;
}

bool Profile::writeInt(std::string_view section, std::string_view entry, int value) {
    return writeRegDword(Hive::CurrentUser, sectionPath(section), entry, static_cast<uint32_t>(value));
}

bool Profile::writeString(std::string_view section, std::string_view entry, std::string_view value) {
    return writeRegString(Hive::CurrentUser, sectionPath(section), entry, value);
}

bool Profile::writeBinary(std::string_view section, std::string_view entry, const RegBytes& bytes) {
    RegValue v;
    v.name = std::string(entry);
    v.type = RegType::Binary;
    v.bytes = bytes;
    return writeRegValue(Hive::CurrentUser, sectionPath(section), v);
}

bool Profile::deleteEntry(std::string_view section, std::string_view entry) {
    auto key = RegKey::open(Hive::CurrentUser, sectionPath(section));
    return key && key->deleteValue(entry);
}

bool Profile::deleteSection(std::string_view section) {
    // With an empty section, sectionPath names the profile itself, and the delete would take all
    // its sections along.
    if (section.empty()) return false;
    return deleteKey(Hive::CurrentUser, sectionPath(section));
}

Profile& appProfile() {
    // Built on the first call; the language makes that first call thread-safe.
    static Profile profile;
    return profile;
}

} // namespace plat
