#include "plat/registry/profile.h"

namespace plat {

Profile::Profile(std::string registryKey, std::string profileName)
    : key_(std::move(registryKey)), name_(std::move(profileName)) {}

Profile::Profile(const Profile& o) {
    std::lock_guard<std::mutex> g(o.m_);
    key_ = o.key_;
    name_ = o.name_;
}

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

int Profile::getInt(std::string_view section, std::string_view entry, int def) const {
    auto v = readRegDword(Hive::CurrentUser, sectionPath(section), entry);
    return v ? static_cast<int>(*v) : def;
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
    if (section.empty()) return false;
    return deleteKey(Hive::CurrentUser, sectionPath(section));
}

Profile& appProfile() {
    static Profile profile;
    return profile;
}

} // namespace plat
