/*
 * Moves the guide configuration between memory and its XML file, and fills provider and channel
 * lists from a plug-in loaded at run time. Load and Save mirror each other: the zip code is an
 * attribute of "providers" and the chosen provider's id one of "channels", so a change of layout
 * has to be made in both. The plug-in look-ups only append to the caller's vectors and leave the
 * model alone; storing the result takes a separate Save.
 */
#include "confguide/EPGConfig.h"

#include <cstring>
#include <memory>

#include "ndxepg.h"
#include "pages/AboutLogs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

std::string CEPGConfig::DefaultPath() { return plat::joinPath(plat::dataFolder(), "Guide/epgconfig.xml"); }

void CEPGConfig::Clear() {
    m_sZipCode.clear();
    m_sProviderID.clear();
    m_arProviders.clear();
    m_arChannels.clear();
}

// False means only that the document could not be loaded. A file lacking "providers" or "channels"
// still gives true, with the matching members left empty by Clear.
bool CEPGConfig::Load(const std::string& path) {
    Clear();
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    const auto root = doc.documentElement();
    if (auto providers = root.firstChildElement("providers")) {
        m_sZipCode = providers.attributeOr("zip");
        for (const auto& p : providers.childElements("provider"))
            m_arProviders.push_back({p.attributeOr("id"), p.attributeOr("name")});
    }
    if (auto channels = root.firstChildElement("channels")) {
        m_sProviderID = channels.attributeOr("provider");
        for (const auto& c : channels.childElements("channel")) {
            CNDXTVChannel ch;
            ch.m_sID = c.attributeOr("id");
            ch.m_sName = c.attributeOr("name");
            ch.m_nChannel = static_cast<int>(plat::leadingInt(c.attributeOr("channel")));
            // Only a value that reads as 1 ticks the channel, which is what Save writes for a
            // selected one; 0 or 2 leaves it unticked.
            ch.m_bSelected = plat::leadingInt(c.attributeOr("selected")) == 1;
            m_arChannels.push_back(ch);
        }
    }
    return true;
}

bool CEPGConfig::Save(const std::string& path) const {
    plat::xml::Document doc;
    doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    auto root = doc.appendChild(doc.createElement("epgconfig"));
    auto providers = root.appendChild(doc.createElement("providers"));
    providers.setAttribute("zip", m_sZipCode);
    for (const CNDXTVProvider& p : m_arProviders) {
        auto e = providers.appendChild(doc.createElement("provider"));
        e.setAttribute("id", p.m_sID);
        e.setAttribute("name", p.m_sName);
    }
    auto channels = root.appendChild(doc.createElement("channels"));
    channels.setAttribute("provider", m_sProviderID);
    for (const CNDXTVChannel& c : m_arChannels) {
        auto e = channels.appendChild(doc.createElement("channel"));
        e.setAttribute("id", c.m_sID);
        e.setAttribute("name", c.m_sName);
        e.setAttribute("channel", std::to_string(c.m_nChannel));
        e.setAttribute("selected", c.m_bSelected ? "1" : "0");
    }
    // The folder is made first, since on a first save "Guide" may not exist yet and the file could
    // not be created in it.
    plat::makeFolders(plat::parentPath(path));
    return doc.save(path);
}

// --- the plug-in -------------------------------------------------------------------------------------

CEPGPluginLib::CEPGPluginLib() {
    const char* rel = "Plugins/epg/NDXEPG.so";
    // The install folder is tried only when the data folder's copy does not load. If both fail,
    // the library stays unloaded and both look-ups return without adding anything.
    if (!m_lib.load(plat::joinPath(plat::dataFolder(), rel))) m_lib.load(plat::joinPath(ReadInstallFolder(), rel));
}

namespace {

// Stops at the field's size, so a text that fills its buffer to the last byte, with no terminator,
// is still read within bounds.
std::string text(const char* buf) { return std::string(buf, strnlen(buf, NDXEPG_TEXT_SIZE)); }

} // namespace

void CEPGPluginLib::GetProviders(const std::string& zip, std::vector<CNDXTVProvider>& out) const {
    auto fn = m_lib.loaded() ? m_lib.function<NdxEpgGetProvidersFn>(NDXEPG_GETPROVIDERS) : nullptr;
    if (!fn) return;
    // The export is called twice: with a null buffer it answers the number of records, then it
    // fills an array of that size. The second call passes no length, so the plug-in must keep to
    // the count it gave.
    const int32_t n = fn(zip.c_str(), nullptr);
    if (n <= 0) return;
    auto records = std::make_unique<NdxEpgProvider[]>(static_cast<size_t>(n));  // zeroed: empty texts
    fn(zip.c_str(), records.get());
    for (int32_t i = 0; i < n; ++i) out.push_back({text(records[i].id), text(records[i].name)});
}

void CEPGPluginLib::GetChannels(const std::string& providerId, std::vector<CNDXTVChannel>& out) const {
    auto fn = m_lib.loaded() ? m_lib.function<NdxEpgGetChannelsFn>(NDXEPG_GETCHANNELS) : nullptr;
    if (!fn) return;
    const int32_t n = fn(providerId.c_str(), nullptr);
    if (n <= 0) return;
    // make_unique zeroes the array here too, so a record the plug-in leaves unfilled becomes a
    // channel with empty texts and number 0.
    auto records = std::make_unique<NdxEpgChannel[]>(static_cast<size_t>(n));
    fn(providerId.c_str(), records.get());
    for (int32_t i = 0; i < n; ++i) out.push_back({text(records[i].id), text(records[i].name), records[i].number, false});
}
