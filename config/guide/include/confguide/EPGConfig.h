#pragma once
// The built-in guide's configuration: the zip code, the providers found for it, the chosen
// provider and its channels with the ones to download, kept in the data folder's
// "Guide/epgconfig.xml" (read by the guide service), and the look-ups of providers and
// channels through the guide-source plug-in NDXEPG.
#include <string>
#include <vector>

#include "plat/base/process.h"

struct CNDXTVProvider {
    std::string m_sID;
    std::string m_sName;
    bool operator==(const CNDXTVProvider&) const = default;
};

struct CNDXTVChannel {
    std::string m_sID;
    std::string m_sName;
    int m_nChannel = 0;
    bool m_bSelected = false;
    bool operator==(const CNDXTVChannel&) const = default;
};

class CEPGConfig {
public:
    std::string m_sZipCode;
    std::string m_sProviderID;
    std::vector<CNDXTVProvider> m_arProviders;
    std::vector<CNDXTVChannel> m_arChannels;

    // <data>/Guide/epgconfig.xml
    static std::string DefaultPath();
    // Empties the model, then reads the file; a missing or unreadable file leaves it empty.
    bool Load(const std::string& path = DefaultPath());
    // Writes the whole model, replacing the file atomically.
    bool Save(const std::string& path = DefaultPath()) const;
    void Clear();
};

// One look-up's hold on the plug-in: "Plugins/epg/NDXEPG.so" of the data folder, else of
// the install folder.
class CEPGPluginLib {
public:
    CEPGPluginLib();
    bool IsLoaded() const { return m_lib.loaded(); }
    // Appends what the plug-in finds (channels with selected false); nothing when the
    // plug-in or its export is missing or answers no records.
    void GetProviders(const std::string& zip, std::vector<CNDXTVProvider>& out) const;
    void GetChannels(const std::string& providerId, std::vector<CNDXTVChannel>& out) const;
    void Free() { m_lib.unload(); }

private:
    plat::Library m_lib;
};
