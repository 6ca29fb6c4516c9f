#include "media/mediaproviders.h"

#include <cctype>
#include <cstdlib>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

namespace {

template <class V>
auto Row(V& v, int i) -> decltype(&v[0]) {
    if (i < 0 || static_cast<size_t>(i) >= v.size()) return nullptr;
    return &v[static_cast<size_t>(i)];
}

}  // namespace

// --- internet radio --------------------------------------------------------------------------

std::string CRadioStationRec::FormatText(std::string_view templ, int index) {
    std::string s = _CDataRec::FormatText(templ, index);
    for (const auto& [k, v] : {std::pair<const char*, const std::string*>{"[%name%]", &m_sName},
                               {"[%title%]", &m_sTitle}, {"[%url%]", &m_sUrl}})
        if (s.find(k) != std::string::npos) s = plat::replaceAll(s, k, *v);
    return s;
}

CRadioProvider::~CRadioProvider() = default;

bool CRadioProvider::LoadLibrary() {
    if (m_lib.loaded()) return true;
    const std::string path = plat::resolveCaseInsensitive(plat::joinPath(m_sComponents, "StationSeek.so"));
    return m_lib.load(path);
}

int CRadioProvider::GetDataCount(int) {
    return static_cast<int>(m_bBrowse ? m_arStations.size() : m_arResults.size());
}

_CDataRec* CRadioProvider::GetDataRec(int nIndex, int) {
    return m_bBrowse ? Row(m_arStations, nIndex) : Row(m_arResults, nIndex);
}

void CRadioProvider::InitData() {
    if (!LoadLibrary()) return;
    if (m_bBrowse) {
        if (m_waitCursor) m_waitCursor(true);
        ++m_nListLoads;
        if (m_stationSource) m_stationSource(*this);
        else m_arStations = ReadStations();
        if (m_waitCursor) m_waitCursor(false);
    }
    if (m_resetView) m_resetView();
}

void CRadioProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("RadioDataRec"); }

template <class Fn>
auto CRadioProvider::WithOutput(Fn fn) {
    CMusicDispatch music(m_musicLink ? m_musicLink() : plat::DispatchRef());
    CRadioOutput out;
    out.m_pLibrary = &m_lib;
    out.m_nRadioDevice = m_nCurDevice;
    out.m_nMusicDevice = m_musicDevice ? m_musicDevice() : 0;
    out.m_nStationType = m_nStationType;
    out.m_pMusic = &music;
    out.m_playCurrent = [this] { OnCommand("_radio_play_", -1); };
    return fn(out);
}

std::optional<int16_t> CRadioProvider::AddDevice(const std::string& device) {
    return WithOutput([&](CRadioOutput& o) { return o.AddDevice(device); });
}

bool CRadioProvider::GetLocation(int64_t* current, int64_t* total) {
    return WithOutput([&](CRadioOutput& o) { return o.GetLocation(current, total); });
}

int32_t CRadioProvider::GetBufferState() {
    return WithOutput([](CRadioOutput& o) { return o.GetBufferState(); });
}

void CRadioProvider::ToggleMute() {
    WithOutput([](CRadioOutput& o) { o.ToggleMute(); });
}

void CRadioProvider::VolumeUp() {
    WithOutput([](CRadioOutput& o) { o.VolumeUp(); });
}

void CRadioProvider::VolumeDown() {
    WithOutput([](CRadioOutput& o) { o.VolumeDown(); });
}

void CRadioProvider::PlayCurrent() {
    WithOutput([](CRadioOutput& o) { o.PlayCurrent(); });
}

std::vector<CRadioStationRec> CRadioProvider::ReadStations() const {
    std::vector<CRadioStationRec> stations;
    plat::xml::Document doc;
    const std::string path = plat::resolveCaseInsensitive(plat::joinPath(m_sDataFolder, "ZidOraza.xml"));
    if (m_sDataFolder.empty() || !doc.load(path)) return stations;
    for (const plat::xml::Node& n : doc.documentElement().childElements("station")) {
        CRadioStationRec r;
        r.m_sName = n.attributeOr("name");
        r.m_sTitle = n.attributeOr("title");
        r.m_sUrl = n.attributeOr("url");
        r.m_nSource = n.attributeOr("source") == "msn" ? 1 : 0;
        const std::string rate = n.attributeOr("bitrate");
        char* end = nullptr;
        const long v = std::strtol(rate.c_str(), &end, 10);
        r.m_nBitrate = !rate.empty() && end && *end == 0 ? static_cast<int32_t>(v) : 0;
        stations.push_back(std::move(r));
    }
    return stations;
}
