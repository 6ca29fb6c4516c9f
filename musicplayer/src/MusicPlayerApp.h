#pragma once
// The component's application object: one static instance whose registry key and profile
// name ("Nuvadex", "Nuvadex") put the component's profile values in the shell's own profile
// (HKCU Software\Nuvadex\Nuvadex\<section>). The automation layer needs no start-up of its
// own here, and the class factory of CMusicPlayer is registered by the component's module
// table (Module.cpp).
#include "plat/registry/profile.h"

namespace ketmusic {

class CMusicPlayerApp {
public:
    static constexpr const char* kRegistryKey = "Nuvadex";
    static constexpr const char* kProfileName = "Nuvadex";

    CMusicPlayerApp() : m_profile(kRegistryKey, kProfileName) {}
    // A copy of the profile: callers on any thread read their own.
    plat::Profile Profile() const { return m_profile; }
    int GetProfileInt(const char* section, const char* entry, int defaultValue) const {
        return Profile().getInt(section, entry, defaultValue);
    }

private:
    plat::Profile m_profile;
};

// The component's one application object.
const CMusicPlayerApp& App();

}  // namespace ketmusic
