#pragma once
// The application's settings profile: values addressed by section and entry below
// HKCU "Software\<registry key>\<profile name>\<section>".
//
// Numbers are stored as 32-bit values (a negative int round-trips), texts as text. A read
// gives the default when the value is missing or has another type. The profile name can be
// switched at run time: either on the shared object (ProfileSwitch restores it on every way
// out) or on a copy (withProfileName), which leaves other readers untouched.
// Thread-safe.
#include <mutex>
#include <string>
#include <string_view>

#include "plat/registry/registry.h"

namespace plat {

class Profile {
public:
    Profile(std::string registryKey = "Nuvadex", std::string profileName = "Nuvadex");
    Profile(const Profile& o);
    Profile& operator=(const Profile& o);

    // "Nuvadex" puts the profile below HKCU "Software\Nuvadex".
    void setRegistryKey(std::string_view key);
    std::string registryKey() const;
    void setProfileName(std::string_view name);
    std::string profileName() const;
    // A copy of this profile under another profile name.
    Profile withProfileName(std::string_view name) const;

    // HKCU path of a section: "Software\Nuvadex\Nuvadex\Settings"; of the profile itself
    // when section is empty.
    std::string sectionPath(std::string_view section = {}) const;

    int getInt(std::string_view section, std::string_view entry, int def) const;
    std::string getString(std::string_view section, std::string_view entry,
                          std::string_view def = {}) const;
    // nullopt when missing or not bytes.
    std::optional<RegBytes> getBinary(std::string_view section, std::string_view entry) const;
    // True when the entry exists (of any type).
    bool hasEntry(std::string_view section, std::string_view entry) const;

    // Create the section key when missing. False when the store cannot be written.
    bool writeInt(std::string_view section, std::string_view entry, int value);
    bool writeString(std::string_view section, std::string_view entry, std::string_view value);
    bool writeBinary(std::string_view section, std::string_view entry, const RegBytes& bytes);
    bool deleteEntry(std::string_view section, std::string_view entry);
    // Removes the section with everything below it.
    bool deleteSection(std::string_view section);

private:
    mutable std::mutex m_;
    std::string key_;
    std::string name_;
};

// The program's own profile (registry key "Nuvadex", profile "Nuvadex" until the program
// sets its own).
Profile& appProfile();

// Switches a profile's name for a scope and restores the previous name when it ends.
class ProfileSwitch {
public:
    ProfileSwitch(Profile& profile, std::string_view name)
        : p_(profile), old_(profile.profileName()) { p_.setProfileName(name); }
    ~ProfileSwitch() { p_.setProfileName(old_); }
    ProfileSwitch(const ProfileSwitch&) = delete;
    ProfileSwitch& operator=(const ProfileSwitch&) = delete;
private:
    Profile& p_;
    std::string old_;
};

} // namespace plat
