/*
 * Holds the settings of one tuner device and moves them between member variables and an XML
 * document that stays in memory. Load parses the file and fills the members with stored values or
 * defaults; Save writes the members back into the same document and then to disk, so elements this
 * code does not know survive. Tuning profiles form a list: entry 0 is the default profile, stored
 * directly under the root, and the others sit in Profile elements below TuneProfiles. Separately,
 * TakeStateSnapshot asks a running TV control for its current state and keeps the answer as a
 * CTvStateSnapshot.
 */
#include "tv/TunerSettings.h"

#include "tv/CaptureDevices.h"
#include "tv/SettingsDoc.h"
#include "tv/TvPaths.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"

using plat::xml::Document;
using plat::xml::Node;

namespace {

// Passed as the section of a named profile. The profile element handed over with it decides where
// values are read and written; the section would matter just for naming a new root.
constexpr const char* kProfileSectionPrefix = "TV/TuneProfiles/";

// Encoder settings of one capture card, written into its document by every Load so that
// the TV control finds all of them.
struct HppKey {
    const char* key;
    int32_t def;
};
constexpr HppKey kHppKeys[] = {
    {"HPPSETS_OutputType", 14},      {"HPPSETS_Bitrate1", 1},         {"HPPSETS_Bitrate2", 1600},
    {"HPPSETS_Bitrate3", 15000},     {"HPPSETS_VideoResolution", 0},  {"HPPSETS_AudioDataRate", 14},
    {"HPPSETS_ClosedGop", 0},        {"HPPSETS_AudioSamplingRate", 1}, {"HPPSETS_AudioOutputMode", 0},
    {"HPPSETS_AudioCRC", 1},         {"HPPSETS_InverseTelecine", 0},  {"HPPSETS_GopSizeN", 1},
    {"HPPSETS_GopSizeM", 1},
};
// Upper case, because Load looks for it in the upper-cased file path.
constexpr const char* kHppDevice = "HAUPPAUGE WINTV PVR PCI";

// The order is fixed: Load fills m_arFDDData in this order and Save pairs entry i with kind i.
constexpr const char* kFDDKinds[] = {"AVI", "WMV", "MPEG"};

} // namespace

// Returns a pointer into the list itself, so it must not be kept across a change of the list. With
// duplicate names the first one wins.
CTuneProfile* CTuneProfiles::FindProfile(std::string_view name) {
    for (CTuneProfile& p : *this)
        if (plat::iequals(p.m_sName, name))
            return &p;
    return nullptr;
}

// Shares the search above; casting const away does no harm because that search changes nothing.
const CTuneProfile* CTuneProfiles::FindProfile(std::string_view name) const {
    return const_cast<CTuneProfiles*>(this)->FindProfile(name);
}

// The values are recognised by their position alone, so the indices below must match the order in
// which the control delivers them. A shorter array is accepted, and members past its end keep
// their initial values.
std::unique_ptr<CTvStateSnapshot> CTvStateSnapshot::FromStateConf(const std::vector<plat::Variant>& conf) {
    auto s = std::make_unique<CTvStateSnapshot>();
    // Hands the current value to toInt32 along with the request, and leaves out untouched when the
    // index lies past the end.
    auto num = [&](size_t i, int32_t& out) {
        if (i < conf.size()) out = conf[i].toInt32(out);
    };
    // Goes through num so that a missing entry keeps the flag. A nonzero number counts as true,
    // including the -1 that COM uses for it.
    auto flag = [&](size_t i, bool& out) {
        int32_t v = out ? 1 : 0;
        num(i, v);
        out = v != 0;
    };
    auto obj = [&](size_t i, plat::DispatchRef& out) {
        if (i < conf.size()) out = conf[i].toObject();
    };
    flag(0, s->m_bDigitalMode);
    num(1, s->m_nDTVDecoder);
    flag(2, s->m_bMPEG2Decoder);
    flag(3, s->m_bMPEG2DecoderDVCR);
    flag(4, s->m_bMPEG2DecoderGeneric);
    num(5, s->m_bFddShow);
    num(6, s->m_bDeinterlace);
    num(7, s->m_bVideoFilter);
    num(8, s->m_bAudioCaptureFilter);
    num(9, s->m_bStreamBufferSink);
    num(10, s->m_bNetRender);
    obj(11, s->m_pBuilder);
    obj(12, s->m_pAudioBar);
    obj(13, s->m_pVideoBar);
    // 14 is the tuner object, which the settings pages do not use.
    obj(15, s->m_pTvAudio);
    num(16, s->m_nTunerInputType);
    num(17, s->m_iTunerMode);
    num(18, s->m_iTunerInput);
    num(19, s->m_iTunerCon);
    num(20, s->m_nCountryCode);
    num(21, s->m_nStateTunerMode);
    num(22, s->m_nAudioModes);
    return s;
}

// Replaces the stored snapshot with the control's present state. The old one is dropped before the
// call, so after a failure there is no snapshot instead of an outdated one.
bool CTunerSettings::TakeStateSnapshot(plat::Dispatch* control) {
    constexpr plat::DispId kGetCurrentStateConf = 64;
    m_pSnapshot.reset();
    std::vector<plat::Variant> conf;
    if (plat::failed(plat::invokeHelper<plat::Variant>(control, kGetCurrentStateConf, plat::InvokeKind::Method, nullptr, &conf)))
        return false;
    m_pSnapshot = CTvStateSnapshot::FromStateConf(conf);
    return true;
}

CTunerSettings::CTunerSettings() = default;
CTunerSettings::~CTunerSettings() = default;

// Creates the document on first use. The read methods use m_pDoc directly and so return their
// defaults while there is no document; the write methods come through here and bring it into
// being.
Document& CTunerSettings::Doc() {
    if (!m_pDoc)
        m_pDoc = std::make_unique<Document>();
    return *m_pDoc;
}

int32_t CTunerSettings::ReadInt(std::string_view section, std::string_view key, int32_t def, Node element) const {
    return ReadXmlInt(m_pDoc.get(), section, key, def, element);
}

std::string CTunerSettings::ReadString(std::string_view section, std::string_view key, std::string_view def,
                                       Node element) const {
    return ReadXmlString(m_pDoc.get(), section, key, def, element);
}

// Changes the document in memory; the file stays as it is until Save.
bool CTunerSettings::WriteInt(std::string_view section, std::string_view key, int32_t value, Node element) {
    return WriteXmlInt(Doc(), section, key, value, element);
}

bool CTunerSettings::WriteString(std::string_view section, std::string_view key, std::string_view value,
                                 Node element) {
    return WriteXmlString(Doc(), section, key, value, element);
}

// Null when the index does not fit the list, for example before profiles have been loaded. The
// pointer refers to a list element and becomes invalid when Load rebuilds the list.
CTuneProfile* CTunerSettings::GetCurProfile() {
    if (m_nCurProfile < 0 || m_nCurProfile >= static_cast<int>(m_arTuneProfiles.size()))
        return nullptr;
    return &m_arTuneProfiles[m_nCurProfile];
}

const CTuneProfile* CTunerSettings::GetCurProfile() const {
    return const_cast<CTunerSettings*>(this)->GetCurProfile();
}

// Ignores case but stores the spelling of the list: asking for "HOME" when the profile is called
// "Home" makes "Home" the current name. Without a match, index and name both stay as they were.
bool CTunerSettings::SelectProfile(std::string_view name) {
    for (size_t i = 0; i < m_arTuneProfiles.size(); ++i) {
        if (plat::iequals(m_arTuneProfiles[i].m_sName, name)) {
            m_nCurProfile = static_cast<int>(i);
            m_sCurrentTuneProfile = m_arTuneProfiles[i].m_sName;
            return true;
        }
    }
    return false;
}

// Fills a profile from the children of e, or from the root when e is empty, which is how the
// default profile is read. A missing key takes the default given here and does not fall back on
// the default profile. The name is not read; the caller sets it.
void CTunerSettings::ReadProfile(CTuneProfile& p, std::string_view s, Node e) const {
    auto rb = [&](const char* k, bool d) { return ReadXmlBool(m_pDoc.get(), s, k, d, e); };
    auto ri = [&](const char* k, int32_t d) { return ReadInt(s, k, d, e); };
    auto rs = [&](const char* k) { return ReadString(s, k, "", e); };
    p.m_bSendToGirder = rb("SendToGirder", false);
    p.m_nDefaultChannel = ri("DefaultChannel", 3);
    p.m_sDefaultChannelID = rs("DefaultChannelID");
    p.m_nDCTSerialCtrl = ri("DCTSerialCtrl", -1);
    p.m_bMuteChannelChange = rb("MuteChannelChange", false);
    p.m_nDelayChannelChange = ri("DelayChannelChange", 150);
    p.m_nChannelLock = ri("ChannelLock", 0);
    p.m_sChannelProg = rs("ChannelProg");
    p.m_sChannelUpProg = rs("ChannelUpProg");
    p.m_sChannelDnProg = rs("ChannelDnProg");
    p.m_sChannelLastProg = rs("ChannelLastProg");
    p.m_bChannelSendDigit = rb("ChannelSendDigit", true);
    p.m_sChannelMapFile = rs("ChannelMapFile");
    p.m_nUseIRTuner = rb("UseIRTuner", false) ? 1 : 0;
    p.m_sIRTunerPath = rs("IRTunerPath");
    p.m_sIRDriverPath = rs("IRDriverPath");
    p.m_sIRRemotePath = rs("IRRemotePath");
    p.m_bIRUseEnter = rb("IRUseEnter", false);
    p.m_nIRDelay = ri("IRDelay", 300);
    p.m_nIRRepeat = ri("IRRepeat", 3);
    p.m_nIRPad = ri("IRPad", 0);
    p.m_nIRPort = ri("IRPort", 1);
    p.m_bIRSendDigit = rb("IRSendDigit", true);
    p.m_bUseFreqs = rb("UseFreqs", false);
    p.m_bSaveSettingsPerChannel = rb("SaveSettingsPerChannel", false);
    // The picture settings of a profile form a single entry with key 0. It replaces whatever list
    // p had, and the current index is set to it, so entries for other channels do not survive this
    // call.
    CChanSettings cs;
    cs.m_nKey = 0;
    cs.m_nAspectRatio = ri("AspectRatio", 0);
    cs.m_nZoomPresX = ri("ZoomPresX", 0);
    cs.m_nZoomPresXLeft = ri("ZoomPresXLeft", 0);
    cs.m_nZoomPresY = ri("ZoomPresY", 0);
    cs.m_nZoomPresYTop = ri("ZoomPresYTop", 0);
    cs.m_nCropPresLeft = ri("CropPresLeft", 0);
    cs.m_nCropPresTop = ri("CropPresTop", 0);
    cs.m_nCropPresRight = ri("CropPresRight", 0);
    cs.m_nCropPresBottom = ri("CropPresBottom", 0);
    p.m_arChanSettings.assign(1, cs);
    p.m_nCurChanSetting = 0;
    p.m_nTunerConnectInput = ri("TunerConnectInput", 0);
    p.m_nTunerInputType = ri("TunerInputType", 0);
    p.m_nTunerMode = ri("TunerMode", 1);
    p.m_nTunerConnection = ri("TunerConnection", 0);
    p.m_nUseUSBUIRT = rb("UseUSBUIRT", false) ? 1 : 0;
    p.m_nUseHCWIR = rb("UseHCWIR", false) ? 1 : 0;
}

// Counterpart of ReadProfile: key names and the choice of e have to match it, or a value is
// written where loading does not look. Elements that do not exist yet are created.
void CTunerSettings::WriteProfile(const CTuneProfile& p, std::string_view s, Node e) {
    auto wi = [&](const char* k, int32_t v) { WriteInt(s, k, v, e); };
    auto wb = [&](const char* k, bool v) { WriteInt(s, k, v ? 1 : 0, e); };
    auto ws = [&](const char* k, const std::string& v) { WriteString(s, k, v, e); };
    wb("SendToGirder", p.m_bSendToGirder);
    wi("DefaultChannel", p.m_nDefaultChannel);
    ws("DefaultChannelID", p.m_sDefaultChannelID);
    wi("DCTSerialCtrl", p.m_nDCTSerialCtrl);
    wb("MuteChannelChange", p.m_bMuteChannelChange);
    wi("DelayChannelChange", p.m_nDelayChannelChange);
    wi("ChannelLock", p.m_nChannelLock);
    ws("ChannelProg", p.m_sChannelProg);
    ws("ChannelUpProg", p.m_sChannelUpProg);
    ws("ChannelDnProg", p.m_sChannelDnProg);
    ws("ChannelLastProg", p.m_sChannelLastProg);
    wb("ChannelSendDigit", p.m_bChannelSendDigit);
    ws("ChannelMapFile", p.m_sChannelMapFile);
    // Stored as a yes or no: a value of 1 is written as 1, other values as 0, which is also what
    // ReadProfile can give back.
    wb("UseIRTuner", p.m_nUseIRTuner == 1);
    ws("IRTunerPath", p.m_sIRTunerPath);
    ws("IRDriverPath", p.m_sIRDriverPath);
    ws("IRRemotePath", p.m_sIRRemotePath);
    wb("IRUseEnter", p.m_bIRUseEnter);
    wi("IRDelay", p.m_nIRDelay);
    wi("IRRepeat", p.m_nIRRepeat);
    wi("IRPad", p.m_nIRPad);
    wi("IRPort", p.m_nIRPort);
    wb("IRSendDigit", p.m_bIRSendDigit);
    wb("UseFreqs", p.m_bUseFreqs);
    wb("SaveSettingsPerChannel", p.m_bSaveSettingsPerChannel);
    // Writes the first entry, the one ReadProfile creates. With an empty list the picture keys are
    // not written, so a rebuilt profile element loads with zeros for them.
    if (!p.m_arChanSettings.empty()) {
        const CChanSettings& cs = p.m_arChanSettings.front();
        wi("AspectRatio", cs.m_nAspectRatio);
        wi("ZoomPresX", cs.m_nZoomPresX);
        wi("ZoomPresXLeft", cs.m_nZoomPresXLeft);
        wi("ZoomPresY", cs.m_nZoomPresY);
        wi("ZoomPresYTop", cs.m_nZoomPresYTop);
        wi("CropPresLeft", cs.m_nCropPresLeft);
        wi("CropPresTop", cs.m_nCropPresTop);
        wi("CropPresRight", cs.m_nCropPresRight);
        wi("CropPresBottom", cs.m_nCropPresBottom);
    }
    wi("TunerConnectInput", p.m_nTunerConnectInput);
    wi("TunerInputType", p.m_nTunerInputType);
    wi("TunerMode", p.m_nTunerMode);
    wi("TunerConnection", p.m_nTunerConnection);
    // The profile elements are rebuilt on every save: without these two the IR senders
    // chosen for a profile would be lost whenever the shell saves.
    wb("UseUSBUIRT", p.m_nUseUSBUIRT == 1);
    wb("UseHCWIR", p.m_nUseHCWIR == 1);
}

// Fills the members in every case and returns whether the file could be loaded, so false still
// leaves a usable set of defaults. With an empty path no file is read: the values come from the
// document already held, or are defaults if it is new. The order of the reads matters where one
// value is the default of another or limits it.
bool CTunerSettings::Load(const std::string& path) {
    const std::string S = kSection;
    m_sFilePath = path;
    // Listed before the reads because the stored audio renderer is checked against it further
    // down.
    m_arAudioRenderers = plat::enumerateDevices(plat::DeviceCategory::AudioRenderer);

    Document& doc = Doc();
    bool loaded = true;
    if (!path.empty())
        loaded = doc.load(path);  // a failed load leaves an empty document: all defaults

    // These three read children of the root element. S is passed along but does not influence the
    // lookup.
    auto ri = [&](const char* k, int32_t d) { return ReadInt(S, k, d); };
    auto rb = [&](const char* k, bool d) { return ReadXmlBool(m_pDoc.get(), S, k, d); };
    auto rs = [&](const char* k, const char* d = "") { return ReadString(S, k, d); };

    m_nTunerAudioMode = ri("TunerAudioMode", 0);
    m_nTunerVideoPin = ri("TunerVideoPin", -1);
    m_nTunerAudioPin = ri("TunerAudioPin", -1);
    m_nCompositeVideoPin = ri("CompositeVideoPin", -1);
    m_nCompositeAudioPin = ri("CompositeAudioPin", -1);
    m_nSuperVideoPin = ri("SuperVideoPin", -1);
    m_nSuperAudioPin = ri("SuperAudioPin", -1);
    m_sFFDPreset = rs("FFDPreset");
    m_bStartInServerMode = rb("StartInServerMode", false);
    m_bStartInClientMode = rb("StartInClientMode", false);
    m_bForceMPEG2 = rb("ForceMPEG2", false);
    m_bUseHardwareMute = rb("UseHardwareMute", true);
    m_sServerIPName = rs("ServerIPName", kDefaultServerIPName);
    m_sServerUDPGrp = rs("ServerUDPGrp", kDefaultUDPGroup);
    m_nServerUDPPort = ri("ServerUDPPort", 10201);
    m_nClientAudioFreq = ri("ClientAudioFreq", 2);
    m_sServerEPGShare = rs("ServerEPGShare");
    m_nInfoTrans = ri("InfoTrans", 20);
    m_sNETUDPGrp = rs("NETUDPGrp", kDefaultUDPGroup);
    m_nNETUDPPort = ri("NETUDPPort", 10201);
    m_nNETRate = ri("NETRate", 10000);
    // Falls back on the tuner's video pin, so it has to be read after m_nTunerVideoPin.
    m_nDefaultPin = ri("DefaultPin", m_nTunerVideoPin);
    m_nCaptureTVFormat = ri("CaptureTVFormat", 0);
    // Puts the value into the document even when it was a default. On an empty document this also
    // creates the root element that the lookups below ask for.
    WriteInt(S, "CaptureTVFormat", m_nCaptureTVFormat);
    m_sCurrentTuneProfile = rs("CurrentTuneProfile", kDefaultProfile);
    m_bVMRExclusiveMode = rb("VMRExclusiveMode", false);
    m_bVMRRenderlessMode = rb("VMRRenderlessMode", false);
    m_sVideoPostProcess = plat::trim(rs("VideoPostProcess"));
    m_sAudioPostProcess = plat::trim(rs("AudioPostProcess"));
    // Save writes these three; reading them keeps what the TV control and the
    // configuration program stored instead of replacing it.
    m_nVideoCaptureIndex = ri("VideoCaptureIndex", -1);
    m_nPlayerMPEG2VideoDecoder = ri("PlayerMPEG2VideoDecoder", 0);
    m_nPlayerMPEG2AudioDecoder = ri("PlayerMPEG2AudioDecoder", 0);

    m_arTuneProfiles.clear();
    // The default profile is added first and without condition, so the list has an entry 0. Save
    // depends on this: it writes entry 0 to the root and the rest as Profile elements.
    CTuneProfile def;
    def.m_sName = kDefaultProfile;
    ReadProfile(def, S, {});
    m_arTuneProfiles.push_back(std::move(def));
    if (Node root = doc.documentElement()) {
        if (Node list = root.firstChildElement("TuneProfiles")) {
            for (Node pe : list.childElements("Profile")) {
                // A Profile without a name is passed over. Since Save rebuilds the list from the
                // members, such an element is not written again.
                std::optional<std::string> name = pe.attribute("name");
                if (!name)
                    continue;
                CTuneProfile p;
                p.m_sName = *name;
                ReadProfile(p, kProfileSectionPrefix + *name, pe);
                m_arTuneProfiles.push_back(std::move(p));
            }
        }
    }

    if (plat::toUpper(path).find(kHppDevice) != std::string::npos) {
        // Reading each key with its default and writing the result back keeps stored values and
        // adds the missing ones. The file itself changes with the next Save.
        for (const HppKey& k : kHppKeys)
            WriteInt(S, k.key, ri(k.key, k.def));
    }

    // Read here without a counterpart in Save, which leaves the DTVChannels element in the
    // document as it was loaded.
    m_arDTVChannels.clear();
    if (Node root = doc.documentElement()) {
        if (Node list = root.firstChildElement("DTVChannels")) {
            for (Node ce : list.childElements("Channel")) {
                std::optional<std::string> number = ce.attribute("number");
                if (!number)
                    continue;
                CDTVChannelSetting c;
                c.m_nNumber = XmlTextToInt(*number);
                // "3, 4,5" gives sub-channel 3 and the further ones 4 and 5; the trim below takes
                // care of the blank. A missing attribute counts as empty text.
                const std::vector<std::string> subs = plat::split(ce.attributeOr("subchannels"), ',', false);
                // The first number is the channel's sub-channel, the others its further ones.
                for (size_t i = 0; i < subs.size(); ++i) {
                    const int32_t v = XmlTextToInt(plat::trim(subs[i]));
                    if (i == 0)
                        c.m_nSubChannel = v;
                    else
                        c.m_arSubChannels.push_back(v);
                }
                m_arDTVChannels.push_back(std::move(c));
            }
        }
    }

    // When the stored name matches no profile, the default at index 0 becomes current.
    // m_sCurrentTuneProfile keeps the stored name in that case, so Save writes it back unchanged.
    m_nCurProfile = 0;
    for (size_t i = 0; i < m_arTuneProfiles.size(); ++i) {
        if (plat::iequals(m_arTuneProfiles[i].m_sName, m_sCurrentTuneProfile)) {
            m_nCurProfile = static_cast<int>(i);
            break;
        }
    }

    m_sAudioLineConnection = rs("AudioLineConnection", "Line In");
    {
        // The first number goes into the lowest byte, as in a Windows COLORREF: "255,128,0"
        // becomes 0x0080FF. Missing numbers count as 0, further ones are ignored, and each is cut
        // to eight bits, so 256 gives 0.
        std::vector<std::string> rgb = plat::split(rs("BackColor", "0,0,0"), ',', false);
        uint32_t c[3] = {0, 0, 0};
        for (size_t i = 0; i < 3 && i < rgb.size(); ++i)
            c[i] = static_cast<uint32_t>(XmlTextToInt(rgb[i])) & 0xFF;
        m_clrBackColor = c[0] | (c[1] << 8) | (c[2] << 16);
    }

    m_bForceCapturePin = rb("ForceCapturePin", true);
    m_bUseSmartTee = rb("UseSmartTee", false);
    m_nRecordingType = ri("RecordingType", 0);
    m_sAudioRenderName = rs("AudioRenderName");
    // The stored renderer may no longer be present, so its name must equal that of an installed
    // device exactly, case included. Otherwise the default renderer takes its place, and Save then
    // stores that name.
    bool installed = false;
    for (const plat::MediaDevice& d : m_arAudioRenderers)
        installed = installed || d.friendlyName == m_sAudioRenderName;
    if (!installed)
        m_sAudioRenderName = kDefaultAudioRenderer;

    m_sWMProfile = rs("WMProfile");
    {
        // Empty text and text that does not parse both give the null Guid, which Save writes as
        // empty text again.
        std::string g = rs("VMRDeinterlace");
        m_guidVMRDeinterlace = g.empty() ? plat::Guid{} : plat::Guid::parse(g).value_or(plat::Guid{});
    }
    m_nVMRDeinterlaceAlter = ri("VMRDeinterlaceAlter", 2);
    m_nWMDeinterlace = ri("WMDeinterlace", 0);
    m_nWMInverseTelecine = ri("WMInverseTelecine", 0);
    m_nWMIndex = ri("WMIndex", 1);
    // The recording type is kept when the capture pin is forced and the smart tee is off; in the
    // other combinations it becomes 0. Both flags therefore have to be read first.
    if (!m_bForceCapturePin || m_bUseSmartTee)
        m_nRecordingType = 0;

    m_bSaveScreenCap = rb("SaveScreenCap", false);
    m_nScreenCapDelay = ri("ScreenCapDelay", 0);
    // The two decoder elements are read twice, as text here and as numbers below. Save writes the
    // text members alone under these keys.
    m_sMPEG2VideoDecoder = rs("MPEG2VideoDecoder");
    m_sMPEG2AudioDecoder = rs("MPEG2AudioDecoder");
    m_nMPEG2VideoDecoder = ri("MPEG2VideoDecoder", 0);
    // Without an entry of its own the audio decoder takes the video decoder's number, which must
    // be known by now.
    m_nMPEG2AudioDecoder = ri("MPEG2AudioDecoder", m_nMPEG2VideoDecoder);
    m_sMPEGVideoEncoder = rs("MPEGVideoEncoder");
    m_sMPEGAudioEncoder = rs("MPEGAudioEncoder");
    m_sMPEGMuxer = rs("MPEGMuxer");
    m_sVideoCodec = rs("VideoCodec");
    m_nVideoCodecKeyFrame = ri("VideoCodecKeyFrame", -1);
    m_nVideoCodecPFrame = ri("VideoCodecPFrame", -1);
    m_nVideoCodecQuality = ri("VideoCodecQuality", -1);
    m_sAudioCodec = rs("AudioCodec");
    m_nAudioCodecChannels = ri("AudioCodecChannels", 0);
    m_nAudioCodecBytesPerSample = ri("AudioCodecBytesPerSample", 0);
    m_nAudioCodecBytesPerSec = ri("AudioCodecBytesPerSec", 0);
    m_nAudioCodecFrequency = ri("AudioCodecFrequency", 0);

    // Settles flags that exclude or require one another. Without VMR, or with VMR7 forced,
    // exclusive and renderless mode are both switched off; otherwise exclusive mode brings
    // renderless mode with it. That last test has to stay after the two resets, so that an
    // exclusive flag just cleared does not turn renderless mode on again.
    m_bUseVMR = rb("UseVMR", true);
    if (!m_bUseVMR)
        m_bVMRRenderlessMode = m_bVMRExclusiveMode = false;
    m_bForceVMR7 = rb("ForceVMR7", false);
    if (m_bForceVMR7)
        m_bVMRRenderlessMode = m_bVMRExclusiveMode = false;
    if (m_bVMRExclusiveMode)
        m_bVMRRenderlessMode = true;

    m_bUseEVP = rb("UseEVP", false);
    m_bUseSBE = rb("UseSBE", false);
    m_bEnableCC = rb("EnableCC", false);
    m_bUseVideoProcAmp = rb("UseVideoProcAmp", false);
    m_nSBESize = ri("SBESize", 20);
    m_bUseTVOut = rb("UseTVOut", false);

    m_sRecordedPath = rs("RecordedPath");
    m_sRecordedTVCats = rs("RecordedTVCats");
    // The default folder is used when neither a path nor categories are stored. If there are
    // categories, an empty path is left empty. The folder is created during loading, so Load can
    // change the disk as well as the members.
    if (m_sRecordedPath.empty() && m_sRecordedTVCats.empty()) {
        m_sRecordedPath = plat::dataPath("\\Recorded TV");
        plat::makeFolders(m_sRecordedPath);
    }
    m_sSBEPath = rs("SBEPath");
    // Depends on the path alone, and likewise creates the default folder straight away.
    if (m_sSBEPath.empty()) {
        m_sSBEPath = plat::dataPath("\\TimeShift");
        plat::makeFolders(m_sSBEPath);
    }

    m_nCapture_VideoBitRate = ri("Capture_VideoBitRate", 4000);
    m_nCapture_VideoMode = ri("Capture_VideoMode", 0);
    m_nCapture_UseVBR = ri("Capture_UseVBR", 0);
    m_nDeinterlaceType = ri("DeinterlaceType", 0);
    m_nRecordedFileTemplate = ri("RecordedFileTemplate", 4);
    m_bSaveInProgDir = rb("SaveInProgDir", true);
    m_nRecLeadIn = ri("RecLeadIn", 0);
    m_nRecLeadOut = ri("RecLeadOut", 0);
    m_nGapSBE = ri("GapSBE", 1);

    m_arFDDData.clear();
    // Builds key names such as "FDD_AVI_Use" from the kind. The temporary string lives until the
    // call is over, so its c_str() can be passed on directly.
    for (const char* kind : kFDDKinds) {
        CFDDData f;
        f.m_bUse = rb(plat::strprintf("FDD_%s_Use", kind).c_str(), false);
        f.m_bRaw = rb(plat::strprintf("FDD_%s_Raw", kind).c_str(), false);
        f.m_sPreset = rs(plat::strprintf("FDD_%s_Profile", kind).c_str(), "default");
        m_arFDDData.push_back(std::move(f));
    }

    m_bUseFileFDDShow = rb("UseFileFDDShow", false);
    m_nGapPlay = ri("GapPlay", 1);
    m_nFileAspectRatio = ri("FileAspectRatio", 0);
    m_nFileZoomPresX = ri("FileZoomPresX", 0);
    m_nFileZoomPresXLeft = ri("FileZoomPresXLeft", 0);
    m_nFileZoomPresY = ri("FileZoomPresY", 0);
    m_nFileZoomPresYTop = ri("FileZoomPresYTop", 0);
    return loaded;
}

// Writes the members into the held document and then the document to path, or to the file of the
// last Load when path is empty. The document is updated even if the result is false, for instance
// because there is no target. No earlier Load is needed, since the first write creates document
// and root.
bool CTunerSettings::Save(const std::string& path) {
    const std::string S = kSection;
    auto wi = [&](const char* k, int32_t v) { WriteInt(S, k, v); };
    auto wb = [&](const char* k, bool v) { WriteInt(S, k, v ? 1 : 0); };
    auto ws = [&](const char* k, const std::string& v) { WriteString(S, k, v); };

    // A write has to come before the documentElement test further down: on a new document it
    // creates the root without which the profile list would be skipped.
    wi("VideoCaptureIndex", m_nVideoCaptureIndex);
    wi("TunerAudioMode", m_nTunerAudioMode);
    wi("TunerVideoPin", m_nTunerVideoPin);
    wi("TunerAudioPin", m_nTunerAudioPin);
    wi("CompositeVideoPin", m_nCompositeVideoPin);
    wi("CompositeAudioPin", m_nCompositeAudioPin);
    wi("SuperVideoPin", m_nSuperVideoPin);
    wi("SuperAudioPin", m_nSuperAudioPin);
    wb("StartInServerMode", m_bStartInServerMode);
    wb("StartInClientMode", m_bStartInClientMode);
    wb("ForceMPEG2", m_bForceMPEG2);
    wb("UseHardwareMute", m_bUseHardwareMute);
    ws("ServerIPName", m_sServerIPName);
    ws("ServerUDPGrp", m_sServerUDPGrp);
    wi("ServerUDPPort", m_nServerUDPPort);
    wi("ClientAudioFreq", m_nClientAudioFreq);
    ws("ServerEPGShare", m_sServerEPGShare);
    wi("InfoTrans", m_nInfoTrans);
    ws("NETUDPGrp", m_sNETUDPGrp);
    wi("NETUDPPort", m_nNETUDPPort);
    wi("NETRate", m_nNETRate);
    wi("DefaultPin", m_nDefaultPin);
    wi("CaptureTVFormat", m_nCaptureTVFormat);
    ws("CurrentTuneProfile", m_sCurrentTuneProfile);
    wb("VMRExclusiveMode", m_bVMRExclusiveMode);
    wb("VMRRenderlessMode", m_bVMRRenderlessMode);
    ws("VideoPostProcess", m_sVideoPostProcess);
    ws("AudioPostProcess", m_sAudioPostProcess);

    // The first profile shares the root with the general settings, which is where Load reads the
    // default profile.
    if (!m_arTuneProfiles.empty())
        WriteProfile(m_arTuneProfiles.front(), S, {});

    if (Node root = Doc().documentElement()) {
        // Rebuilt from the record, in the place of the old element so that a file saved
        // again without changes stays the same.
        Node list = Doc().createElement("TuneProfiles");
        // The new list is inserted while the old one still marks the place, and the old one is
        // removed afterwards. Without an old list the new one goes to the end.
        if (Node old = root.firstChildElement("TuneProfiles")) {
            root.insertBefore(list, old);
            root.removeChild(old);
        } else {
            root.appendChild(list);
        }
        // Starts at 1 because entry 0 was written to the root above. Testing list in the condition
        // skips the loop if the element could not be created.
        for (size_t i = 1; list && i < m_arTuneProfiles.size(); ++i) {
            const CTuneProfile& p = m_arTuneProfiles[i];
            Node pe = list.appendElement("Profile");
            // Cleaned here because setAttribute is called directly; the values written by
            // WriteProfile are cleaned in WriteXmlString.
            pe.setAttribute("name", XmlSafeText(p.m_sName));
            WriteProfile(p, kProfileSectionPrefix + p.m_sName, pe);
        }
    }

    // Reverses the packing in Load: 0x0080FF becomes "255,128,0".
    ws("BackColor", plat::strprintf("%d,%d,%d", int(m_clrBackColor & 0xFF), int((m_clrBackColor >> 8) & 0xFF),
                                    int((m_clrBackColor >> 16) & 0xFF)));
    ws("FFDPreset", m_sFFDPreset);
    ws("AudioLineConnection", m_sAudioLineConnection);
    wb("ForceCapturePin", m_bForceCapturePin);
    wb("UseSmartTee", m_bUseSmartTee);
    wi("RecordingType", m_nRecordingType);
    ws("AudioRenderName", m_sAudioRenderName);
    ws("WMProfile", m_sWMProfile);
    // The null Guid is stored as empty text, which Load turns back into the null Guid.
    ws("VMRDeinterlace", m_guidVMRDeinterlace.isNull() ? std::string() : m_guidVMRDeinterlace.toString());
    wi("VMRDeinterlaceAlter", m_nVMRDeinterlaceAlter);
    wi("WMDeinterlace", m_nWMDeinterlace);
    wi("WMInverseTelecine", m_nWMInverseTelecine);
    wi("WMIndex", m_nWMIndex);
    wb("SaveScreenCap", m_bSaveScreenCap);
    wi("ScreenCapDelay", m_nScreenCapDelay);
    ws("MPEG2VideoDecoder", m_sMPEG2VideoDecoder);
    ws("MPEG2AudioDecoder", m_sMPEG2AudioDecoder);
    ws("MPEGVideoEncoder", m_sMPEGVideoEncoder);
    ws("MPEGAudioEncoder", m_sMPEGAudioEncoder);
    ws("MPEGMuxer", m_sMPEGMuxer);
    ws("VideoCodec", m_sVideoCodec);
    wi("VideoCodecKeyFrame", m_nVideoCodecKeyFrame);
    wi("VideoCodecPFrame", m_nVideoCodecPFrame);
    wi("VideoCodecQuality", m_nVideoCodecQuality);
    ws("AudioCodec", m_sAudioCodec);
    wi("AudioCodecChannels", m_nAudioCodecChannels);
    wi("AudioCodecBytesPerSample", m_nAudioCodecBytesPerSample);
    wi("AudioCodecBytesPerSec", m_nAudioCodecBytesPerSec);
    wi("AudioCodecFrequency", m_nAudioCodecFrequency);
    wb("UseVMR", m_bUseVMR);
    wb("ForceVMR7", m_bForceVMR7);
    wb("UseEVP", m_bUseEVP);
    wb("UseSBE", m_bUseSBE);
    wb("EnableCC", m_bEnableCC);
    wb("UseTVOut", m_bUseTVOut);
    wb("UseVideoProcAmp", m_bUseVideoProcAmp);
    wi("SBESize", m_nSBESize);
    ws("RecordedPath", m_sRecordedPath);
    ws("RecordedTVCats", m_sRecordedTVCats);
    ws("SBEPath", m_sSBEPath);
    wi("Capture_VideoBitRate", m_nCapture_VideoBitRate);
    wi("Capture_VideoMode", m_nCapture_VideoMode);
    wi("Capture_UseVBR", m_nCapture_UseVBR);
    wi("DeinterlaceType", m_nDeinterlaceType);
    wi("RecordedFileTemplate", m_nRecordedFileTemplate);
    wb("SaveInProgDir", m_bSaveInProgDir);
    wi("RecLeadIn", m_nRecLeadIn);
    wi("RecLeadOut", m_nRecLeadOut);
    wi("GapSBE", m_nGapSBE);
    wb("UseFileFDDShow", m_bUseFileFDDShow);
    // The 3 is the length of kFDDKinds and must grow with it. If the list is shorter, the elements
    // of the remaining kinds stay as they are in the document.
    for (size_t i = 0; i < 3 && i < m_arFDDData.size(); ++i) {
        const CFDDData& f = m_arFDDData[i];
        wb(plat::strprintf("FDD_%s_Use", kFDDKinds[i]).c_str(), f.m_bUse);
        wb(plat::strprintf("FDD_%s_Raw", kFDDKinds[i]).c_str(), f.m_bRaw);
        ws(plat::strprintf("FDD_%s_Profile", kFDDKinds[i]).c_str(), f.m_sPreset);
    }
    wi("GapPlay", m_nGapPlay);
    wi("PlayerMPEG2VideoDecoder", m_nPlayerMPEG2VideoDecoder);
    wi("PlayerMPEG2AudioDecoder", m_nPlayerMPEG2AudioDecoder);
    wi("FileAspectRatio", m_nFileAspectRatio);
    wi("FileZoomPresX", m_nFileZoomPresX);
    wi("FileZoomPresXLeft", m_nFileZoomPresXLeft);
    wi("FileZoomPresY", m_nFileZoomPresY);
    wi("FileZoomPresYTop", m_nFileZoomPresYTop);

    // Saving to another path does not change m_sFilePath, so a later Save without a path still
    // goes to the file that was loaded.
    const std::string& target = path.empty() ? m_sFilePath : path;
    if (target.empty())
        return false;
    // The document is turned into text in memory first, so the existing file is not touched when
    // that step fails.
    std::string bytes;
    return Doc().saveToString(bytes) && plat::writeFileAtomic(target, bytes);
}

// Returns null when there is no device n; otherwise the caller owns the new object.
std::unique_ptr<CTunerSettings> LoadTunerSettings(const CCaptureDeviceList& devices, int n) {
    const CCaptureDevice* dev = devices.GetAt(n);
    if (!dev)
        return nullptr;
    auto settings = std::make_unique<CTunerSettings>();
    // The result is ignored on purpose: a device without a settings file starts with the defaults,
    // and its path is remembered so that a later Save can write the file.
    settings->Load(TunerSettingsPath(dev->m_sDeviceName));
    return settings;
}
