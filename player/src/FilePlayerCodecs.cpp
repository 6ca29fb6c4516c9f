// The file player's codec catalogue ("DefCodecs.xml" of the install folder), the user's
// codec choices ("CodecsInfo.xml" of the data folder) and the window's settings.
#include <strings.h>

#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"

namespace ketdvd {

namespace {

// Fills the default codec lists and the user's chosen codecs from two XML files, answers lookups
// by name against them, and moves the window's settings between member fields and the profile.
// Both folders come from the application object when it has them, otherwise from the platform. The
// loaders swallow exceptions, so a caller goes on with whatever was read, and a lookup without a
// match gives null. Pointers found in the default lists belong to those lists and die at the next
// LoadDefCodecs. LoadSettings and SaveSettings must agree on key names, though a few values are
// only read.
std::string InstallFolder() {
    return App().m_sInstallFolder.empty() ? plat::installFolder() : App().m_sInstallFolder;
}
std::string DataFolder() { return App().m_sDataFolder.empty() ? plat::dataFolder() : App().m_sDataFolder; }

// Appends in document order without clearing the target or dropping duplicates. An element that
// has no name attribute adds nothing.
void AppendNames(const plat::xml::Node& from, const char* path, std::vector<std::string>* out) {
    for (const plat::xml::Node& n : from.selectNodes(path))
        if (auto name = n.attribute("name")) out->push_back(*name);
}

// Linear search ignoring case, so the first of two entries with equal names wins. The return type
// is deduced from front().get() without running it, which keeps an empty list legal. The pointer
// stays owned by the list.
template <class List>
auto FindByName(const List& list, const std::string& name) -> decltype(list.front().get()) {
    for (const auto& r : list)
        if (strcasecmp(r->name.c_str(), name.c_str()) == 0) return r.get();
    return nullptr;
}

// The order matters: LoadSettings pushes one m_FDDData entry per kind in this order, and
// SaveSettings pairs them up again by index.
constexpr const char* kFDDKinds[3] = {"AVI", "WMV", "MPEG"};

} // namespace

// The lists are emptied before the file is opened, so a missing file leaves them empty and not
// stale. Each entry is filled completely before it moves into its list; an exception halfway
// therefore drops only the unfinished one.
void CFilePlayer::LoadDefCodecs() {
    m_DefFileTypes.clear();
    m_DefVideoTypes.clear();
    m_DefAudioTypes.clear();
    try {
        plat::xml::Document doc;
        if (!doc.load(plat::joinPath(InstallFolder(), "DefCodecs.xml"))) return;
        const plat::xml::Node root = doc.documentElement();
        if (!root) return;
        for (const plat::xml::Node& e : root.selectNodes("filetypes/filetype")) {
            auto t = std::make_unique<CDefFileType>();
            // The entry's own name comes from the id attribute, while its readers, splitters and
            // decoders are taken from name attributes.
            t->name = e.attributeOr("id");
            AppendNames(e, "readers/reader", &t->readers);
            AppendNames(e, "splitters/splitter", &t->splitters);
            m_DefFileTypes.push_back(std::move(t));
        }
        for (const plat::xml::Node& e : root.selectNodes("videodecs/videodec")) {
            auto t = std::make_unique<CDefVideoType>();
            t->name = e.attributeOr("id");
            AppendNames(e, "decoder", &t->filters);
            m_DefVideoTypes.push_back(std::move(t));
        }
        for (const plat::xml::Node& e : root.selectNodes("audiodecs/audiodec")) {
            auto t = std::make_unique<CDefAudioType>();
            t->name = e.attributeOr("id");
            AppendNames(e, "decoder", &t->filters);
            m_DefAudioTypes.push_back(std::move(t));
        }
    } catch (...) {
        // What was read stays.
    }
}

// Does not clear m_SelCodecs itself. When reading throws, the caller goes on with what the list
// holds at that moment.
void CFilePlayer::LoadCodecsInfo() {
    try {
        ReadCodecsInfo(CodecsInfoPath(DataFolder()), &m_SelCodecs);
    } catch (...) {
    }
}

// Goes by FindCodecTypeById, unlike the three default lists below, which share FindByName.
CSelCodecInfo* CFilePlayer::FindSelCodec(const std::string& name) const { return FindCodecTypeById(m_SelCodecs, name); }
CDefFileType* CFilePlayer::FindDefFileType(const std::string& name) const { return FindByName(m_DefFileTypes, name); }
CDefVideoType* CFilePlayer::FindDefVideoType(const std::string& name) const { return FindByName(m_DefVideoTypes, name); }
CDefAudioType* CFilePlayer::FindDefAudioType(const std::string& name) const { return FindByName(m_DefAudioTypes, name); }

// ---- settings (profile "KetFilePlayer", section "Player") ----

void CFilePlayer::LoadSettings() {
    plat::Profile& p = App().m_profile;
    const char* s = m_sSection.c_str();
    // The devices are enumerated only while the list is empty, so a second load reuses the first
    // result.
    if (m_AudioRenderers.empty()) ListAudioRenderers(&m_AudioRenderers);
    m_sAudioRenderName = p.getString(s, "AudioRenderName", "");
    bool found = false;
    // The stored name counts only if one of the first kAudioRendererSlots devices carries exactly
    // that name, case included. A device without a name is skipped but still uses up a slot.
    for (size_t i = 0; i < m_AudioRenderers.size() && i < kAudioRendererSlots && !found; ++i) {
        const std::string name = m_AudioRenderers[i].property("FriendlyName");
        if (name.empty()) continue;
        found = name == m_sAudioRenderName;
    }
    // The fallback replaces the member, so the next SaveSettings also writes it over the stored
    // name.
    if (!found) m_sAudioRenderName = "Default DirectSound Device";

    // These three do not come from the profile; every load puts them back to fixed values.
    m_guidDeinterlace = plat::Guid();
    m_nDeinterlacePrefs = 2;
    m_sDeinterlaceName.clear();

    m_nAspectMode = p.getInt(s, "FileAspectRatio", -1);
    m_nZoomX = p.getInt(s, "FileZoomPresX", 0);
    m_nZoomXLeft = p.getInt(s, "FileZoomPresXLeft", 0);
    m_nZoomY = p.getInt(s, "FileZoomPresY", 0);
    m_nZoomYTop = p.getInt(s, "FileZoomPresYTop", 0);
    m_rcCrop.left = p.getInt(s, "FileCropPresLeft", 0);
    m_rcCrop.top = p.getInt(s, "FileCropPresTop", 0);
    m_rcCrop.right = p.getInt(s, "FileCropPresRight", 0);
    m_rcCrop.bottom = p.getInt(s, "FileCropPresBottom", 0);

    // Cleared first, as the loop appends and a second load would otherwise double the entries. The
    // keys are built from the kind, for example FDD_AVI_Use.
    m_FDDData.clear();
    for (const char* kind : kFDDKinds) {
        const std::string k = std::string("FDD_") + kind;
        CFDDData d;
        // Only a stored 1 means on; 0, 2 or a missing value all read as off.
        d.use = p.getInt(s, (k + "_Use").c_str(), 0) == 1;
        d.raw = p.getInt(s, (k + "_Raw").c_str(), 0) == 1;
        d.profile = p.getString(s, (k + "_Profile").c_str(), "default");
        m_FDDData.push_back(d);
    }

    m_nRendererType = 0;
    // SaveSettings does not write FullOnly and LocalStore, so their profile values stay as they
    // were.
    m_bFullOnly = p.getInt(s, "FullOnly", 0) == 1;
    m_bLocalStore = p.getInt(s, "LocalStore", 0) == 1;
    m_bUseExtKeys = p.getInt(s, "UseExtKeys", 1) == 1;
    m_bUseTVOut = p.getInt(s, "UseTVOut", 0) == 1;
    m_nFullMonitor = p.getInt(s, "FullMonitor", 0);
    m_nDeinterlaceType = p.getInt(s, "DeinterlaceType", 2000);
    m_nMPEG2Decoder = p.getInt(s, "MPEG2Decoder", -1);
    m_nMPEG2AudioDecoder = p.getInt(s, "MPEG2AudioDecoder", -1);
    m_nRSOffLeft = p.getInt(s, "RSOffLeft", 0);
    m_nRSOffTop = p.getInt(s, "RSOffTop", 0);
    m_nSkipStep = p.getInt(s, "GapPlay", 1);
}

void CFilePlayer::SaveSettings() {
    plat::Profile& p = App().m_profile;
    const char* s = m_sSection.c_str();
    p.writeString(s, "AudioRenderName", m_sAudioRenderName);
    p.writeInt(s, "FileAspectRatio", m_nAspectMode);
    p.writeInt(s, "FileZoomPresX", m_nZoomX);
    p.writeInt(s, "FileZoomPresXLeft", m_nZoomXLeft);
    p.writeInt(s, "FileZoomPresY", m_nZoomY);
    p.writeInt(s, "FileZoomPresYTop", m_nZoomYTop);
    p.writeInt(s, "FileCropPresLeft", m_rcCrop.left);
    p.writeInt(s, "FileCropPresTop", m_rcCrop.top);
    p.writeInt(s, "FileCropPresRight", m_rcCrop.right);
    p.writeInt(s, "FileCropPresBottom", m_rcCrop.bottom);
    // The bound of 3 keeps the index inside kFDDKinds, and a shorter m_FDDData leaves the
    // remaining keys untouched.
    for (size_t i = 0; i < m_FDDData.size() && i < 3; ++i) {
        const std::string k = std::string("FDD_") + kFDDKinds[i];
        p.writeInt(s, (k + "_Use").c_str(), m_FDDData[i].use ? 1 : 0);
        p.writeInt(s, (k + "_Raw").c_str(), m_FDDData[i].raw ? 1 : 0);
        p.writeString(s, (k + "_Profile").c_str(), m_FDDData[i].profile);
    }
    p.writeInt(s, "UseExtKeys", m_bUseExtKeys ? 1 : 0);
    p.writeInt(s, "UseTVOut", m_bUseTVOut ? 1 : 0);
    p.writeInt(s, "FullMonitor", m_nFullMonitor);
    p.writeInt(s, "DeinterlaceType", m_nDeinterlaceType);
    p.writeInt(s, "MPEG2Decoder", m_nMPEG2Decoder);
    p.writeInt(s, "MPEG2AudioDecoder", m_nMPEG2AudioDecoder);
    p.writeInt(s, "RSOffLeft", m_nRSOffLeft);
    p.writeInt(s, "RSOffTop", m_nRSOffTop);
    p.writeInt(s, "GapPlay", m_nSkipStep);
}

} // namespace ketdvd
