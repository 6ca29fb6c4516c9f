/*
 * Drives a TV capture graph from set-up to its first channel and keeps the settings behind it.
 * InitCtrl prepares the video window, settings and folders; InitAll then builds the graph, adding
 * filters for the chosen device, connecting them and setting up the tuner; InitStage2 picks the
 * input or channel and starts playback. Build steps leave their reason in m_sStepError, which
 * InitAll folds into the message sent with an error event. Settings live in a document that
 * LoadSettings copies into members and SaveSettings writes back, so key names and defaults must
 * agree between the two. Hosts learn of progress through posted window messages.
 */
#include "TVCont.h"

#include "plat/gfx/canvas.h"

#include <sys/stat.h>

#include <cstdio>

#include "plat/base.h"
#include "plat/com/module.h"
#include "plat/media/devices.h"
#include "plat/media/tuner.h"
#include "plat/registry/registry.h"
#include "plat/ui/window.h"
#include "trace/tracelog.h"
#include "tv/OutsideLibrary.h"
#include "tv/SettingsDoc.h"
#include "TVChannelInfo.h"
#include "PlaybackGraph.h"

namespace {

constexpr size_t kTraceLine = 359;  // the line buffer's text, without its terminator

// The control's hidden video window. Parenting, painting and the renderers' messages
// are added by the video window code; here it only knows its controller.
class CVideoWindow final : public plat::Window {
public:
    // The owner is held as a bare pointer, so the controller has to outlive the window. The paint
    // handler answers 0 even when there is no canvas to draw on.
    explicit CVideoWindow(CTVCont* owner) : m_pOwner(owner) {
        onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) {
            if (plat::Canvas* c = paintCanvas()) m_pOwner->PaintVideoWindow(*c, clientRect());
            return plat::LResult{0};
        });
    }
    CTVCont* Owner() const { return m_pOwner; }
    // Once created, the window frees itself here, so it must live on the heap and nobody else may
    // delete it. The one exception is a failed create, where CreateVideoWindow deletes the object
    // by hand.
    void onFinalMessage() override { delete this; }

private:
    CTVCont* m_pOwner;
};

// Drops everything up to and including the first "::", so "CTVCont::InitAll" is logged as
// "InitAll". A name without "::" stays whole and null gives an empty string.
std::string StepName(const char* function) {
    std::string fn = function ? function : "";
    size_t p = fn.find("::");
    if (p != std::string::npos) fn.erase(0, p + 2);
    return fn;
}

} // namespace

// The row order is part of the settings format: DecoderName takes a setting such as "10" as an
// index, which here is the DScaler row. Add new rows at the end, because moving one changes what
// stored numbers mean. The first column is no unique key, since "Elecard MPEG2 Video Decoder"
// stands in two rows with different second columns.
const CDecoderRow kVideoDecoders[16] = {
    {"Hauppauge Video Decoder", "InterVideo NonCSS Video Decoder for Hauppauge"},
    {"Sonic Cinemaster Decoder", "Sonic Cinemaster\xC2\xAE DS Video Decoder"},
    {"Elecard MPEG2 Video Decoder", "Elecard MPEG2 Video Decoder"},
    {"Ulead MPEG Video Decoder", "Ulead MPEG Video Decoder"},
    {"NVidia Video Decoder", "NVIDIA Video Decoder"},
    {"InterVideo Video Decoder", "InterVideo Video Decoder"},
    {"CyberLink Video Decoder", "CyberLink Video/SP Decoder"},
    {"Sony Video Decoder", "Sony Mpeg Video Decoder"},
    {"Dvico MPEG2 Video Decoder", "Dvico MPEG2 Video Decoder"},
    {"Moonlight-Elecard MPEG2 Video Decoder", "Moonlight-Elecard MPEG2 Video Decoder"},
    {"DScaler Video Decoder", "DScaler Mpeg2 Video Decoder"},
    {"Sasem Video Decoder", "InterVideo NonCSS Video Decoder for Sasem"},
    {"Dvico HDTV DxVA Decoder", "Zulu HDTV DxVA Decoder(BDA)"},
    {"Dvico HDTV Video Decoder", "Zulu HDTV Video Decoder(BDA)"},
    {"Elecard MPEG2 Video Decoder", "Elecard MPEG-2 Video Decoder"},
    {"Microsoft MPEG2 Video Decoder", "Microsoft MPEG-2 Video Decoder"},
};

// Indexed by stored numbers in the same way, but with 15 rows: "15" is the last row of the video
// table and already out of range here.
const CDecoderRow kAudioDecoders[15] = {
    {"Hauppauge Audio Decoder", "InterVideo NonCSS Audio Decoder for Hauppauge"},
    {"Sonic Cinemaster Decoder", "Sonic Cinemaster\xC2\xAE DS Audio Decoder"},
    {"Elecard Moonlight Odio Dekoda", "Moonlight Odio Dekoda"},
    {"Ulead MPEG Audio Decoder", "Ulead MPEG Audio Decoder"},
    {"NVidia Audio Decoder", "NVIDIA Audio Decoder"},
    {"InterVideo Audio Decoder", "InterVideo Audio Decoder"},
    {"CyberLink Audio Decoder", "CyberLink Audio Decoder"},
    {"Sony Audio Decoder", "Sony Mpeg Audio Decoder"},
    {"Dvico AC3 Decoder", "Dvico AC3 Decoder"},
    {"AC3Filter", "AC3Filter"},
    {"DScaler Audio Decoder", "DScaler Audio Decoder"},
    {"Sasem Audio Decoder", "InterVideo NonCSS Audio Decoder for Sasem"},
    {"Dvico HDTV Audio Video Decoder", "ZuLu HDTV Audio Decoder(BDA)"},
    {"Elecard Audio Decoder", "Elecard Audio Decoder"},
    {"Microsoft Audio Decoder", "Microsoft MPEG-1/DD Audio Decoder"},
};

// ---- construction ----

CTVCont::CTVCont() {
    // Construction already looks for capture devices and audio renderers, because ResetState fills
    // both lists after clearing the members.
    ResetState();
}

// Every step sits in a try block because an exception that left a destructor would end the
// program.
CTVCont::~CTVCont() {
    // A recording in progress is finished and its hosts told before the graphs go.
    try {
        if (m_bRecording || m_bRecordingInProgress) StopRecording();
    } catch (...) {
    }
    try {
        if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->show(plat::SW_HIDE);
        TraceStep("CTVCont::~CTVCont", 0, "Destroying...");
        // CleanUp has its own try so that a failure in it still lets the settings document go and
        // the window be destroyed below.
        try {
            CleanUp();
        } catch (...) {
        }
        m_pSettings = nullptr;
        TraceStep("CTVCont::~CTVCont", 0, "Destroying Window");
        if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->destroy();
        m_hVideoWnd = plat::kNoWindow;
        TraceStep("CTVCont::~CTVCont", 0, "Done Destroying Window");
    } catch (...) {
    }
}

// ---- trace log ----

std::string CTVCont::TraceLogPath() const { return plat::dataPath("\\Logs\\NDXTV.log"); }

// Switching off just clears the flag. Switching on also writes a dated header; if that fails the
// error is swallowed and tracing stays on, so later Trace calls still try to write their lines.
void CTVCont::EnableTrace(bool bOn) {
    m_bTrace = bOn;
    if (!bOn) return;
    try {
        const std::string path = TraceLogPath();
        plat::makeFolders(plat::parentPath(path));
        const std::string dashes = std::string(49, '-') + " \r\n";
        std::string head = dashes;
        head += "Starts Trace at " + plat::formatTime("%A, %B %d, %Y  %H:%M ", plat::now()) + " \r\n";
        head += dashes;
        // The log is cut to its tail only here, when tracing is switched on.
        ndx::trace::appendTrimmed(path, head);
    } catch (...) {
    }
}

// Does nothing while tracing is off or the format is null. Errors are swallowed, so a full disk or
// a missing folder cannot disturb the step being traced.
void CTVCont::Trace(const char* format, ...) {
    if (!m_bTrace || !format) return;
    try {
        va_list ap;
        va_start(ap, format);
        std::string text = plat::vstrprintf(format, ap);
        va_end(ap);
        // The limit counts the text before the line end is added: a 400-byte message is cut to at
        // most 359 bytes, then "\r\n" follows. The cut goes through the UTF-8 helper because a
        // plain byte cut could split a character.
        if (text.size() > kTraceLine) text = plat::truncateUtf8(text, kTraceLine);
        const std::string path = TraceLogPath();
        // Checked for each line, so a log folder removed while tracing is on is made again.
        if (!plat::folderExists(plat::parentPath(path))) plat::makeFolders(plat::parentPath(path));
        plat::appendFile(path, text + "\r\n");
    } catch (...) {
    }
}

// The number argument is ignored. The text is passed as an argument to "%s" and not as the format,
// so a percent sign in a device name or error message is printed as it stands.
void CTVCont::TraceStep(const char* function, int, const char* text) {
    if (!m_bTrace) return;
    Trace("%s : %s", StepName(function).c_str(), text ? text : "");
}

// The result is false in every case, which lets a build step write "return ReportError2(...)" to
// record its reason and fail in one statement. The reason stays in m_sStepError until InitAll
// clears it at the next build or another step overwrites it.
bool CTVCont::ReportError2(const char* message) {
    TraceStep("CTVCont::ReportError2", 0, message ? message : "");
    m_sStepError = message ? message : "";
    return false;
}

// The message carries just the code in its wParam. The text is stored in m_sLastError before the
// first post, so it is in place by the time a host handles the message.
void CTVCont::SendErrorEvent(int32_t code, const char* message) {
    m_sLastError = message ? message : "";
    for (const _CMsgHost& h : m_aMsgHosts) plat::postMessage(h.hWnd, WM_NDX_TV_ERROR, plat::WParam(code), 0);
    std::string text = "<<< Critical Error : " + m_sLastError + " >>>";
    TraceStep("CTVCont::SendErrorEvent", 0, text.c_str());
}

// ---- hosts ----

int CTVCont::NotifyHosts(int32_t event) {
    // Each host gets the event number under the message id it registered with, unlike errors,
    // which use one fixed id. The result is the number of registered entries and says nothing
    // about whether the posts succeeded.
    for (const _CMsgHost& h : m_aMsgHosts) plat::postMessage(h.hWnd, h.nMsg, plat::WParam(event), 0);
    return static_cast<int>(m_aMsgHosts.size());
}

// Duplicates are not filtered: a window added twice gets each event twice, until RemoveMsgHost
// drops all its entries together.
void CTVCont::AddMsgHost(plat::WindowHandle hWnd, uint32_t nMsg) { m_aMsgHosts.push_back({hWnd, nMsg}); }

void CTVCont::RemoveMsgHost(plat::WindowHandle hWnd) {
    // Runs from the end to the start, so erasing an entry shifts only entries that were already
    // looked at. Counting upwards would skip the one after each erased entry.
    for (size_t i = m_aMsgHosts.size(); i-- > 0;)
        if (m_aMsgHosts[i].hWnd == hWnd) m_aMsgHosts.erase(m_aMsgHosts.begin() + static_cast<ptrdiff_t>(i));
}

// The order of the tests is the priority: player mode hides recording, and recording hides
// timeshift. A paused recording outside player mode therefore reports 4, not 5. With none of the
// three active the caller's own value comes back.
int32_t CTVCont::GetState(int32_t current) const {
    if (m_bPlayerMode) return m_bPaused ? 6 : 3;
    if (m_bRecording) return 4;
    if (m_pStreamBufferSink) return m_bPaused ? 5 : 2;
    return current;
}

// ---- settings document ----

void CTVCont::SetSettingsDocument(plat::Ref<CTvSettingsDoc> doc) { m_pSettings = std::move(doc); }

// Falls back to def when there is no document or no key. A null node is passed on as an empty
// node, which is how the settings outside any Profile element are read.
int32_t CTVCont::GetSettingInt(const char* section, const char* key, int32_t def, const SettingsNode* node) {
    if (!m_pSettings || !key) return def;
    return m_pSettings->ReadInt(section ? section : "", key, def, node ? *node : SettingsNode{});
}

std::string CTVCont::GetSettingString(const char* section, const char* key, const std::string& def,
                                      const SettingsNode* node) {
    if (!m_pSettings || !key) return def;
    return m_pSettings->ReadString(section ? section : "", key, def, node ? *node : SettingsNode{});
}

// Stored as decimal text through SetSettingString, so an integer write also creates the document
// when needed and notifies the hosts.
void CTVCont::SetSettingInt(const char* section, const char* key, int32_t value, const SettingsNode* node) {
    SetSettingString(section, key, plat::strprintf("%d", value), node);
}

void CTVCont::SetSettingString(const char* section, const char* key, const std::string& value,
                               const SettingsNode* node) {
    if (!key) return;
    // The first write creates the document, so values can be saved even if no document was ever
    // handed in.
    if (!m_pSettings) m_pSettings = NewSettingsDoc();
    m_pSettings->WriteString(section ? section : "", key, value, node ? *node : SettingsNode{});
    // One event is posted for each key written. SaveSettings therefore sends a long run of them,
    // and a host should not do heavy work on each.
    NotifyHosts(kTvEventSettingWritten);
}

// Ignores case and returns the first match. "Default" is loaded first, so it wins over a Profile
// element of the same name. The pointer belongs to m_aTuneProfiles and dies when LoadSettings
// clears that list.
CTVTuneProfile* CTVCont::FindTuneProfile(const std::string& name) {
    for (auto& p : m_aTuneProfiles)
        if (plat::iequals(p->m_sName, name)) return p.get();
    return nullptr;
}

namespace {

// The profile keys, read at the root for "Default" or under a Profile element.
void ReadProfile(CTVCont& c, CTVTuneProfile& p, const SettingsNode* node) {
    const char* s = "TV";
    // Only a stored 1 counts as true; 2 or -1 reads as false. WriteProfile stores flags as 0 or 1,
    // which fits this test.
    auto flag = [&](const char* key, bool def) { return c.GetSettingInt(s, key, def ? 1 : 0, node) == 1; };
    auto num = [&](const char* key, int32_t def) { return c.GetSettingInt(s, key, def, node); };
    auto text = [&](const char* key) { return c.GetSettingString(s, key, "", node); };
    p.m_sChannelMapFile = text("ChannelMapFile");
    p.m_bMuteChannelChange = flag("MuteChannelChange", false);
    p.m_bUseFreqs = flag("UseFreqs", false);
    p.m_nDelayChannelChange = num("DelayChannelChange", 150);
    p.m_bChannelSendDigit = flag("ChannelSendDigit", true);
    p.m_nChannelLock = num("ChannelLock", 0);
    p.m_nUseIRTuner = num("UseIRTuner", 0);
    p.m_nDCTSerialCtrl = num("DCTSerialCtrl", -1);
    p.m_nUseUSBUIRT = num("UseUSBUIRT", 0);
    p.m_nUseHCWIR = num("UseHCWIR", 0);
    p.m_nIRDelay = num("IRDelay", 300);
    p.m_nIRRepeat = num("IRRepeat", 3);
    p.m_nIRPad = num("IRPad", 0);
    p.m_nIRPort = num("IRPort", 1);
    p.m_bIRUseEnter = flag("IRUseEnter", false);
    p.m_bIRSendDigit = flag("IRSendDigit", true);
    p.m_bSendToGirder = flag("SendToGirder", false);
    p.m_sIRTunerPath = text("IRTunerPath");
    p.m_sChannelProg = text("ChannelProg");
    p.m_sChannelUpProg = text("ChannelUpProg");
    p.m_sChannelDnProg = text("ChannelDnProg");
    p.m_sChannelLastProg = text("ChannelLastProg");
    p.m_sIRDriverPath = text("IRDriverPath");
    p.m_sIRRemotePath = text("IRRemotePath");
    CTVZoomPreset z;
    z.nChannel = 0;
    z.nAspectRatio = num("AspectRatio", 0);
    z.nZoomPresX = num("ZoomPresX", 0);
    z.nZoomPresXLeft = num("ZoomPresXLeft", 0);
    z.nZoomPresY = num("ZoomPresY", 0);
    z.nZoomPresYTop = num("ZoomPresYTop", 0);
    z.nCropPresLeft = num("CropPresLeft", 0);
    z.nCropPresTop = num("CropPresTop", 0);
    z.nCropPresRight = num("CropPresRight", 0);
    z.nCropPresBottom = num("CropPresBottom", 0);
    // Replaces whatever presets the profile had with exactly one, for channel 0. WriteProfile
    // relies on this by saving the front preset.
    p.m_aPresets.assign(1, z);
    p.m_nDefaultChannel = num("DefaultChannel", 3);
    p.m_sCurrentChannelId.clear();
    p.m_bSaveSettingsPerChannel = flag("SaveSettingsPerChannel", false);
    p.m_nReserved = 0;
    p.m_nTunerInputType = num("TunerInputType", 0);
    p.m_nTunerMode = num("TunerMode", 1);
    p.m_nTunerConnectInput = num("TunerConnectInput", 0);
    p.m_nTunerConnection = num("TunerConnection", 0);
}

// The counterpart of ReadProfile: a key added to one must be added to the other, or the value is
// lost between sessions. The node has the same meaning in both, null for the default profile and a
// Profile element for the others.
void WriteProfile(CTVCont& c, const CTVTuneProfile& p, const SettingsNode* node) {
    const char* s = "TV";
    auto num = [&](const char* key, int32_t v) { c.SetSettingInt(s, key, v, node); };
    auto text = [&](const char* key, const std::string& v) { c.SetSettingString(s, key, v, node); };
    num("SendToGirder", p.m_bSendToGirder);
    num("DefaultChannel", p.m_nDefaultChannel);
    num("DCTSerialCtrl", p.m_nDCTSerialCtrl);
    num("MuteChannelChange", p.m_bMuteChannelChange);
    num("DelayChannelChange", p.m_nDelayChannelChange);
    num("ChannelLock", p.m_nChannelLock);
    text("ChannelProg", p.m_sChannelProg);
    text("ChannelUpProg", p.m_sChannelUpProg);
    text("ChannelDnProg", p.m_sChannelDnProg);
    text("ChannelLastProg", p.m_sChannelLastProg);
    num("ChannelSendDigit", p.m_bChannelSendDigit);
    text("ChannelMapFile", p.m_sChannelMapFile);
    num("UseIRTuner", p.m_nUseIRTuner);
    text("IRTunerPath", p.m_sIRTunerPath);
    text("IRDriverPath", p.m_sIRDriverPath);
    text("IRRemotePath", p.m_sIRRemotePath);
    num("IRUseEnter", p.m_bIRUseEnter);
    num("IRDelay", p.m_nIRDelay);
    num("IRRepeat", p.m_nIRRepeat);
    num("IRPad", p.m_nIRPad);
    num("IRPort", p.m_nIRPort);
    num("IRSendDigit", p.m_bIRSendDigit);
    num("UseFreqs", p.m_bUseFreqs);
    num("SaveSettingsPerChannel", p.m_bSaveSettingsPerChannel);
    // A profile without presets is written with a default-built one, so the picture keys are still
    // present and front() is not called on an empty list.
    CTVZoomPreset z = p.m_aPresets.empty() ? CTVZoomPreset{} : p.m_aPresets.front();
    num("AspectRatio", z.nAspectRatio);
    num("ZoomPresX", z.nZoomPresX);
    num("ZoomPresXLeft", z.nZoomPresXLeft);
    num("ZoomPresY", z.nZoomPresY);
    num("ZoomPresYTop", z.nZoomPresYTop);
    num("CropPresLeft", z.nCropPresLeft);
    num("CropPresTop", z.nCropPresTop);
    num("CropPresRight", z.nCropPresRight);
    num("CropPresBottom", z.nCropPresBottom);
    num("TunerConnectInput", p.m_nTunerConnectInput);
    num("TunerInputType", p.m_nTunerInputType);
    num("TunerMode", p.m_nTunerMode);
    num("TunerConnection", p.m_nTunerConnection);
}

// A decoder setting that starts with a digit names a row of the built-in table; a row
// outside the table means no decoder.
template <size_t N>
std::string DecoderName(const std::string& text, const CDecoderRow (&table)[N]) {
    // Only the first character decides. "AC3Filter" passes through as a name, "3" becomes the
    // filter of row 3, and "16" is outside either table and gives an empty name. A filter whose
    // own name began with a digit could not be stored by name.
    if (text.empty() || text[0] < '0' || text[0] > '9') return text;
    long long row = plat::leadingInt(text);
    if (row < 0 || row >= static_cast<long long>(N)) return {};
    return table[row].filter;
}

} // namespace

// The device and renderer lists come first, because the capture index and the renderer name below
// are checked against them. The order of the reads matters in several places further down, where
// one value is the default for another or switches it off.
void CTVCont::LoadSettings() {
    const char* s = "TV";
    LoadCaptureDevices();
    const int count = m_aCaptureDevices.GetCount();
    if (m_aAudioRenderers.empty()) ListAudioRenderers();
    m_pWMProfile = nullptr;
    m_sSection = s;
    m_sCaptureName = "TV";
    if (count > 0) {
        // An index already chosen is kept on a reload; ResetState sets it to -1 so that the stored
        // one is used. A stored index that no longer fits falls back to the first device: with two
        // devices, 2 is greater than count - 1 and becomes 0.
        if (m_nCaptureIndex < 0) {
            m_nCaptureIndex = GetSettingInt(s, "VideoCaptureIndex", -1);
            if (m_nCaptureIndex < 0 || m_nCaptureIndex > count - 1) m_nCaptureIndex = 0;
        }
        const CCaptureDevice* d = m_aCaptureDevices.GetAt(m_nCaptureIndex);
        if (d) m_sCaptureName = CaptureDeviceName(*d);
    }
    auto flag = [&](const char* key, bool def) { return GetSettingInt(s, key, def ? 1 : 0) == 1; };
    auto num = [&](const char* key, int32_t def) { return GetSettingInt(s, key, def); };
    auto text = [&](const char* key, const char* def = "") { return GetSettingString(s, key, def); };

    m_nTunerVideoPin = num("TunerVideoPin", -1);
    m_nTunerAudioMode = num("TunerAudioMode", 0);
    m_nTunerAudioPin = num("TunerAudioPin", -1);
    m_nCompositeVideoPin = num("CompositeVideoPin", -1);
    m_nCompositeAudioPin = num("CompositeAudioPin", -1);
    m_nSuperVideoPin = num("SuperVideoPin", -1);
    m_nSuperAudioPin = num("SuperAudioPin", -1);
    m_sFFDPreset = text("FFDPreset");
    m_nStartInServerMode = num("StartInServerMode", 0);
    m_nStartInClientMode = num("StartInClientMode", 0);
    // Set afresh on every load. AddFiltersToGraph clears it when the selected card turns out to
    // give no MPEG-2 stream, so the value describes the current card.
    m_bForceMPEG2 = true;
    m_bUseHardwareMute = flag("UseHardwareMute", true);
    m_sServerIPName = text("ServerIPName", "localhost");
    m_sServerUDPGrp = text("ServerUDPGrp", "239.255.0.1");
    m_nServerUDPPort = num("ServerUDPPort", 10201);
    m_nClientAudioFreq = num("ClientAudioFreq", 2);
    m_sServerEPGShare = text("ServerEPGShare");
    m_sNETUDPGrp = text("NETUDPGrp", "239.255.0.1");
    m_nNETUDPPort = num("NETUDPPort", 10201);
    m_nNETRate = num("NETRate", 10000);
    // The default is the tuner pin read above, so that read must stay ahead of this one. If
    // neither is stored the result is -1, which ConnectFilters later replaces with the tuner pin
    // then known.
    m_nDefaultPin = num("DefaultPin", m_nTunerVideoPin);
    m_nCaptureTVFormat = num("CaptureTVFormat", 0);
    m_sCurrentTuneProfile = text("CurrentTuneProfile", "Default");
    m_bVMRExclusiveMode = flag("VMRExclusiveMode", false);
    m_bVMRRenderlessMode = flag("VMRRenderlessMode", false);
    m_sVideoPostProcess = plat::trim(text("VideoPostProcess"), " ");
    m_sAudioPostProcess = plat::trim(text("AudioPostProcess"), " ");

    // Cleared before the list, because it points to a profile the list owns and would otherwise
    // dangle while the new profiles are read.
    m_pCurProfile = nullptr;
    m_aTuneProfiles.clear();
    auto def = std::make_unique<CTVTuneProfile>();
    def->m_sName = "Default";
    ReadProfile(*this, *def, nullptr);
    // The default profile must stay at index 0. SaveSettings writes the front profile outside the
    // TuneProfiles list and starts the list at index 1.
    m_aTuneProfiles.push_back(std::move(def));
    if (m_pSettings) {
        SettingsNode root = m_pSettings->Root();
        SettingsNode profiles = root ? m_pSettings->Child(root, "TuneProfiles") : SettingsNode{};
        if (profiles) {
            for (const SettingsNode& e : m_pSettings->Children(profiles, "Profile")) {
                bool present = false;
                std::string name = m_pSettings->Attribute(e, "name", &present);
                // A Profile element without a name attribute is skipped. One whose name is present
                // but empty is kept.
                if (!present) continue;
                auto p = std::make_unique<CTVTuneProfile>();
                p->m_sName = name;
                ReadProfile(*this, *p, &e);
                m_aTuneProfiles.push_back(std::move(p));
            }
        }
    }
    m_pCurProfile = FindTuneProfile(m_sCurrentTuneProfile);
    // The stored name may belong to a profile that no longer exists. The list holds at least the
    // default profile here, so front() is valid and the current profile is never null after this
    // line.
    if (!m_pCurProfile) m_pCurProfile = m_aTuneProfiles.front().get();

    m_sAudioLineConnection = text("AudioLineConnection", "Line In");
    {
        // Red goes into the low byte: "255,128,0" gives 0x0080FF. Missing parts stay 0, parts
        // after the third are ignored, and each value keeps its low eight bits, so 300 becomes 44.
        std::vector<std::string> parts = plat::split(text("BackColor", "0,0,0"), ',');
        int32_t rgb[3] = {0, 0, 0};
        for (size_t i = 0; i < 3 && i < parts.size(); ++i) rgb[i] = XmlTextToInt(parts[i]);
        m_crBackColor = uint32_t(rgb[0] & 0xFF) | uint32_t(rgb[1] & 0xFF) << 8 | uint32_t(rgb[2] & 0xFF) << 16;
    }
    m_bForceCapturePin = flag("ForceCapturePin", true);
    m_bUseSmartTee = flag("UseSmartTee", false);
    m_nRecordingType = num("RecordingType", 0);
    m_sAudioRenderName = text("AudioRenderName");
    {
        // The stored name must match an installed renderer exactly, case included. An empty name
        // or a device that has been removed falls back to the default device.
        bool installed = false;
        for (const plat::DeviceMoniker& m : m_aAudioRenderers)
            if (!m_sAudioRenderName.empty() && m.friendlyName == m_sAudioRenderName) installed = true;
        if (!installed) m_sAudioRenderName = "Default DirectSound Device";
    }
    // Windows Media profiles need a runtime this platform does not have: no profile.
    m_sWMProfile = text("WMProfile");
    m_pWMProfile = nullptr;
    {
        // Empty or unreadable text both end as the null id instead of an error. SaveSettings
        // writes the null id back as empty text.
        std::string g = text("VMRDeinterlace");
        m_guidVMRDeinterlace = g.empty() ? plat::Guid{} : plat::Guid::parse(g).value_or(plat::Guid{});
    }
    m_nVMRDeinterlaceAlter = num("VMRDeinterlaceAlter", 2);
    m_nWMDeinterlace = num("WMDeinterlace", 0);
    m_nWMInverseTelecine = num("WMInverseTelecine", 0);
    m_nWMIndex = static_cast<int16_t>(num("WMIndex", 1));
    // A recording type other than 0 survives only with the capture pin forced and the smart tee
    // off. All three values must have been read before this test.
    if (!(m_bForceCapturePin && !m_bUseSmartTee)) m_nRecordingType = 0;
    m_bSaveScreenCap = flag("SaveScreenCap", false);
    m_nScreenCapDelay = num("ScreenCapDelay", 0);
    m_sMPEG2VideoDecoder = DecoderName(text("MPEG2VideoDecoder"), kVideoDecoders);
    m_sMPEG2AudioDecoder = DecoderName(text("MPEG2AudioDecoder"), kAudioDecoders);
    m_sMPEGVideoEncoder = text("MPEGVideoEncoder");
    m_sMPEGAudioEncoder = text("MPEGAudioEncoder");
    m_sMPEGMuxer = text("MPEGMuxer");
    m_sVideoCodec = text("VideoCodec");
    m_nVideoCodecKeyFrame = num("VideoCodecKeyFrame", -1);
    m_nVideoCodecPFrame = num("VideoCodecPFrame", -1);
    m_nVideoCodecQuality = num("VideoCodecQuality", -1);
    m_sAudioCodec = text("AudioCodec");
    m_nAudioCodecChannels = num("AudioCodecChannels", 0);
    m_nAudioCodecBytesPerSample = num("AudioCodecBytesPerSample", 0);
    m_nAudioCodecBytesPerSec = num("AudioCodecBytesPerSec", 0);
    m_nAudioCodecFrequency = num("AudioCodecFrequency", 0);

    m_bUseVMR = flag("UseVMR", true);
    // These lines settle conflicting renderer flags, and their order matters. With
    // VMRExclusiveMode 1, VMRRenderlessMode 0 and UseVMR 1, renderless is switched on because
    // exclusive mode implies it. Add ForceVMR7 1 and both are cleared first, so the implication no
    // longer applies.
    if (!m_bUseVMR) m_bVMRRenderlessMode = m_bVMRExclusiveMode = false;
    m_bForceVMR7 = flag("ForceVMR7", false);
    if (m_bForceVMR7) m_bVMRRenderlessMode = m_bVMRExclusiveMode = false;
    if (m_bVMRExclusiveMode) m_bVMRRenderlessMode = true;
    m_bUseEVP = flag("UseEVP", false);
    // Comes last so that it also overrides the renderless flag that exclusive mode has just
    // switched on.
    if (m_bUseEVP) m_bVMRRenderlessMode = m_bVMRExclusiveMode = false;

    m_bUseSBE = flag("UseSBE", false);
    m_bEnableCC = flag("EnableCC", false);
    m_bUseVideoProcAmp = flag("UseVideoProcAmp", false);
    m_nSBESize = num("SBESize", 20);
    m_bUseTVOut = flag("UseTVOut", false);
    m_sRecordedPath = text("RecordedPath");
    m_sSBEPath = text("SBEPath");
    m_nCaptureVideoBitRate = num("Capture_VideoBitRate", 4000);
    m_nCaptureVideoMode = num("Capture_VideoMode", 0);
    m_nCaptureUseVBR = num("Capture_UseVBR", 0);
    m_nCaptureSecond = 0;
    m_nDeinterlaceType = num("DeinterlaceType", 0);
    m_nRecordedFileTemplate = num("RecordedFileTemplate", 4);
    m_bSaveInProgDir = flag("SaveInProgDir", true);
    m_nGapSBE = num("GapSBE", 1);
    m_nTunerVideoStandard = num("TunerVideoStandard", 0);
    m_nTunerCountryCode = num("TunerCountryCode", 0);
}

// Copies the members into the settings document, where each write also posts an event to the
// hosts. Booleans become 0 or 1, the form that the flag reader in LoadSettings expects.
void CTVCont::SaveSettings() {
    const char* s = "TV";
    auto num = [&](const char* key, int32_t v) { SetSettingInt(s, key, v); };
    auto text = [&](const char* key, const std::string& v) { SetSettingString(s, key, v); };
    num("VideoCaptureIndex", m_nCaptureIndex);
    num("TunerAudioMode", m_nTunerAudioMode);
    num("TunerVideoPin", m_nTunerVideoPin);
    num("TunerAudioPin", m_nTunerAudioPin);
    num("CompositeVideoPin", m_nCompositeVideoPin);
    num("CompositeAudioPin", m_nCompositeAudioPin);
    num("SuperVideoPin", m_nSuperVideoPin);
    num("SuperAudioPin", m_nSuperAudioPin);
    num("StartInServerMode", m_nStartInServerMode);
    num("ForceMPEG2", m_bForceMPEG2);
    num("UseHardwareMute", m_bUseHardwareMute);
    // DTVChannels holds the recording service's channel elements: left as they are.
    num("DefaultPin", m_nDefaultPin);
    num("CaptureTVFormat", m_nCaptureTVFormat);
    text("CurrentTuneProfile", m_sCurrentTuneProfile);
    if (!m_aTuneProfiles.empty()) WriteProfile(*this, *m_aTuneProfiles.front(), nullptr);

    if (!m_pSettings) m_pSettings = NewSettingsDoc();
    SettingsNode root = m_pSettings->Root();
    // An empty document gets its top element here, named like the section. If even that fails, the
    // tuning profiles are skipped and the plain keys below are still written.
    if (!root) root = m_pSettings->AppendElement({}, s);
    if (root) {
        // The old list is removed and built anew, so profiles deleted since the load do not linger
        // and renamed ones do not appear twice.
        if (SettingsNode old = m_pSettings->Child(root, "TuneProfiles")) m_pSettings->RemoveChild(root, old);
        SettingsNode list = m_pSettings->AppendElement(root, "TuneProfiles");
        // Starts at 1 because the default profile was written above without a node. The list test
        // ends the loop at once if its element could not be made.
        for (size_t i = 1; list && i < m_aTuneProfiles.size(); ++i) {
            SettingsNode e = m_pSettings->AppendElement(list, "Profile");
            if (!e) continue;
            m_pSettings->SetAttribute(e, "name", m_aTuneProfiles[i]->m_sName);
            WriteProfile(*this, *m_aTuneProfiles[i], &e);
        }
    }

    // Unpacks the colour in the order LoadSettings packs it, with red in the low byte: 0x0080FF is
    // written as "255,128,0".
    text("BackColor", plat::strprintf("%d,%d,%d", int(m_crBackColor & 0xFF), int((m_crBackColor >> 8) & 0xFF),
                                      int((m_crBackColor >> 16) & 0xFF)));
    text("FFDPreset", m_sFFDPreset);
    text("AudioLineConnection", m_sAudioLineConnection);
    num("ForceCapturePin", m_bForceCapturePin);
    num("UseSmartTee", m_bUseSmartTee);
    num("RecordingType", m_nRecordingType);
    text("AudioRenderName", m_sAudioRenderName);
    text("VMRDeinterlace", m_guidVMRDeinterlace.isNull() ? std::string() : m_guidVMRDeinterlace.toString());
    num("VMRDeinterlaceAlter", m_nVMRDeinterlaceAlter);
    num("WMDeinterlace", m_nWMDeinterlace);
    num("WMInverseTelecine", m_nWMInverseTelecine);
    num("WMIndex", m_nWMIndex);
    num("SaveScreenCap", m_bSaveScreenCap);
    num("ScreenCapDelay", m_nScreenCapDelay);
    text("VideoCodec", m_sVideoCodec);
    num("VideoCodecKeyFrame", m_nVideoCodecKeyFrame);
    num("VideoCodecPFrame", m_nVideoCodecPFrame);
    num("VideoCodecQuality", m_nVideoCodecQuality);
    text("AudioCodec", m_sAudioCodec);
    num("AudioCodecChannels", m_nAudioCodecChannels);
    num("AudioCodecBytesPerSample", m_nAudioCodecBytesPerSample);
    num("AudioCodecBytesPerSec", m_nAudioCodecBytesPerSec);
    num("AudioCodecFrequency", m_nAudioCodecFrequency);
    num("UseVMR", m_bUseVMR);
    num("ForceVMR7", m_bForceVMR7);
    num("UseEVP", m_bUseEVP);
    num("UseSBE", m_bUseSBE);
    num("EnableCC", m_bEnableCC);
    num("UseTVOut", m_bUseTVOut);
    num("UseVideoProcAmp", m_bUseVideoProcAmp);
    num("SBESize", m_nSBESize);
    text("RecordedPath", m_sRecordedPath);
    text("SBEPath", m_sSBEPath);
    num("Capture_VideoBitRate", m_nCaptureVideoBitRate);
    num("Capture_VideoMode", m_nCaptureVideoMode);
    num("Capture_UseVBR", m_nCaptureUseVBR);
    num("DeinterlaceType", m_nDeinterlaceType);
    num("RecordedFileTemplate", m_nRecordedFileTemplate);
    num("SaveInProgDir", m_bSaveInProgDir);
    num("GapSBE", m_nGapSBE);
}

void CTVCont::LoadAutoTune() {
    if (!m_pTvTunerControl) return;
    plat::TunerInput input = plat::TunerInput::Cable;
    // Set to Cable again because a failed call may have changed the variable. A tuner that cannot
    // name its input is treated as cable.
    if (plat::failed(m_pTvTunerControl->getInputType(&input))) input = plat::TunerInput::Cable;
    ReadAutoTuneRegistry(m_aAutoTune, m_nCountryCode, input == plat::TunerInput::Cable, true);
}

// ---- set-up ----

namespace {

// The suite's top folder: above Components when the control is loaded from there.
std::string SuiteFolder() {
    // The address of this static lies inside the library itself, so looking it up gives the
    // library's path and not that of the program hosting it. A library in /suite/Components yields
    // /suite; in a folder of any other name, the installed folder is used.
    static const int anchor = 0;
    std::string lib = plat::detail::modulePathOf(&anchor);
    std::string dir = plat::parentPath(lib);
    if (plat::iequals(plat::fileName(dir), "Components")) return plat::parentPath(dir);
    return plat::installFolder();
}

// Makes one level only, so the parent must already exist. The result is ignored: for a folder that
// is already there the call fails and changes nothing.
void MakeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

} // namespace

bool CTVCont::CreateVideoWindow() {
    auto* w = new CVideoWindow(this);
    plat::CreateParams cp;
    cp.className = "NDXTVClass";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP | plat::WS_CLIPCHILDREN;
    cp.exStyle = plat::WS_EX_NOACTIVATE;
    cp.rect = plat::Rect{0, 0, 320, 240};
    // onFinalMessage would free the window, but it belongs to the life of a created one, so a
    // failed create is freed here. m_hVideoWnd then keeps its old value.
    if (!w->create(cp)) {
        delete w;
        return false;
    }
    w->show(plat::SW_HIDE);
    m_hVideoWnd = w->handle();
    m_hPositionRef = plat::kNoWindow;
    InstallVideoWndProc();
    return true;
}

// Returns true in every case: a step that fails leaves its part unset and the rest goes on. Build
// errors are reported later by InitAll. The settings must be loaded before the timeshift check and
// the folder defaults, which both use them.
bool CTVCont::InitCtrl(plat::WindowHandle hostWnd) {
    TraceStep("CTVCont::InitCtrl", 0, "Creating");
    m_hHostWnd = hostWnd;
    // A window that still exists is reused on a second call. Both tests are needed, since a stored
    // handle can outlive its window.
    if (m_hVideoWnd == plat::kNoWindow || !plat::isWindow(m_hVideoWnd)) {
        try {
            CreateVideoWindow();
        } catch (...) {
        }
    }
    try {
        LoadSettings();
    } catch (...) {
    }
    if (m_bUseSBE) {
        try {
            // A plain "no" turns timeshift off. If the check throws, the flag is left alone, and
            // AddFiltersToGraph switches it off later should InitStreamBuffer fail.
            if (!CheckStreamBufferSink()) m_bUseSBE = false;
        } catch (...) {
        }
    }
    m_sGirderLib.clear();
    if (auto exe = GirderExecutable()) m_sGirderLib = GirderEventLibrary(*exe);
    // The library's own location names the suite; the host program's path would point
    // the suite at the wrong folder, so nothing is written back.
    m_sInstallFolder = SuiteFolder();
    m_sDataFolder = plat::dataFolder();
    // Needs the data folder set just above. A folder is made only for the default path; a path
    // from the settings is taken as it is, without checking that it exists.
    if (m_sRecordedPath.empty()) {
        m_sRecordedPath = plat::joinPath(m_sDataFolder, "Video Capture");
        MakeFolder(m_sRecordedPath);
    }
    if (m_sSBEPath.empty()) {
        m_sSBEPath = plat::joinPath(m_sDataFolder, "TimeShift");
        MakeFolder(m_sSBEPath);
    }
    try {
        m_cardDefs.LoadGraphFile(m_sInstallFolder);
    } catch (...) {
    }
    OpenChannelChangers();
    return true;
}

bool CTVCont::InitAll() {
    const char* fn = "CTVCont::InitAll";
    // A second call on a finished graph succeeds at once, without rebuilding or notifying hosts.
    // To rebuild, m_bInitialized must first be cleared, as ResetGraphMembers does.
    if (m_bInitialized) return true;
    TraceStep(fn, 0, "Initializing");
    m_sLastError.clear();
    // Cleared so that a failure in this build is not explained with a reason left over from an
    // earlier one.
    m_sStepError.clear();
    NotifyHosts(kTvEventBuildStarted);
    // Sends m_sBuildMessage, so callers set that first. The event goes out before CleanUp, whose
    // own errors are swallowed so that the caller still gets false.
    auto fail = [&](int32_t code) {
        SendErrorEvent(code, m_sBuildMessage.c_str());
        try {
            CleanUp();
        } catch (...) {
        }
        return false;
    };
    bool ok = false;
    try {
        ok = InitCaptureGraph();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        m_sBuildMessage = "DirectX filters missing";
        if (!m_sStepError.empty()) m_sBuildMessage += "\r\n" + m_sStepError;
        return fail(1);
    }
    TraceStep(fn, 0, "Call Add Filters");
    try {
        ok = AddFiltersToGraph();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        m_sBuildMessage = "Cannot find capture device or DirectX filters missing";
        // The step's reason is appended when there is one: if AddFiltersToGraph finds no graph,
        // the message ends with "filters missing No Graph".
        if (!m_sStepError.empty()) m_sBuildMessage += " " + m_sStepError;
        return fail(1);
    }
    // Taken from the sink that exists, not from the setting, because AddFiltersToGraph may have
    // dropped timeshift along the way.
    m_bTimeshift = m_pStreamBufferSink != nullptr;
    m_bSourceGraph = m_bTimeshift;
    if (m_nCaptureTVFormat != 0) ApplyCaptureTVFormat();
    // Every card kind's renderer is set up here, once its filter set is complete.
    ConfigRenderer();
    // In recorder mode the sound is muted before the filters are connected, and again below after
    // the tuner has been set up.
    if (m_bRecorderMode) SmartMute(true);
    TraceStep(fn, 0, "Call Connect Filters");
    try {
        ok = ConnectFilters();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        m_sBuildMessage = "Cannot connect filters";
        if (!m_sStepError.empty()) m_sBuildMessage += " (" + m_sStepError + ")";
        // Code 2 tells hosts that the filters were found but could not be joined; the two earlier
        // failures send code 1.
        SendErrorEvent(2, m_sBuildMessage.c_str());
        TraceStep(fn, 0, "Failed to connect filters");
        try {
            CleanUp();
        } catch (...) {
        }
        return false;
    }
    if (m_nNetworkKind != 0) LoadDigitalChannels();
    TraceStep(fn, 0, "Call Init Tuner");
    try {
        // The result is ignored, since a device without a tuner control is still usable through
        // its other inputs.
        InitTuner();
    } catch (...) {
    }
    // With no capture format set, the tuner's video standard takes its place. This has to follow
    // InitTuner, which reads that standard again from the settings.
    if (m_pCaptureFilter && m_nCaptureTVFormat == 0 && m_nTunerVideoStandard != 0) {
        m_nCaptureTVFormat = m_nTunerVideoStandard;
        ApplyCaptureTVFormat();
    }
    if (m_bRecorderMode) SmartMute(true);
    NotifyHosts(kTvEventBuilt);
    m_bInitialized = true;
    // The graph is built but not yet tuned or started; InitStage2 sets this once it is through.
    m_bStage2Done = false;
    TraceStep(fn, 0, "Done Init");
    return true;
}

// The n-th capture device of that name in the device catalogue, made into its filter.
plat::Ref<plat::Filter> BindCatalogueDevice(const std::string& name, int namesake) {
    int n = 0;
    for (const plat::MediaDevice& d : plat::enumerateDevices(plat::DeviceCategory::VideoCapture)) {
        // The namesake number counts from 0 among devices of equal name. The counter moves only on
        // a name match, because the test stops at the first true part: with two equal cards and
        // namesake 1, the first is passed over and the second taken.
        if (!plat::iequals(d.friendlyName, name) || n++ != namesake) continue;
        plat::Ref<plat::Filter> f;
        if (plat::succeeded(plat::createDeviceFilter(d, &f))) return f;
        // If the right device cannot be opened the search ends, rather than handing back a
        // different card of the same name.
        return nullptr;
    }
    return nullptr;
}

// Chooses how the graph is filled: network client first, then a digital device, then by capture
// card. The flags reset at the top are what ConnectFilters later uses to pick the matching way of
// connecting, so values from an earlier build must not survive.
bool CTVCont::AddFiltersToGraph() {
    const char* fn = "CTVCont::AddFiltersToGraph";
    m_bEncodedStream = m_bDVCR = false;
    m_nNetworkKind = 0;
    m_nPVR350VideoPin = -1;
    if (!m_pGraph) return ReportError2("No Graph");
    if (m_bUseSBE) {
        TraceStep(fn, 0, "Init SBE");
        // A failed stream buffer is not fatal: the build goes on as plain live viewing.
        if (!InitStreamBuffer()) {
            TraceStep(fn, 0, "<< SBE Failed >>");
            m_bUseSBE = false;
        }
    }
    // Comes before the device lookup, so a client works on a machine without a capture card.
    if (m_nStartInClientMode != 0) return AddFiltersForClient();
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    if (!dev) return false;
    const std::string name = dev->m_sFriendlyName;
    m_bMPEG2Card = false;
    if (dev->m_bDigital && dev->m_nType != kDeviceAnalog) {
        m_nNetworkKind = dev->m_nType;
        return AddFiltersForDTV();
    }
    m_pCaptureFilter = EnumerateAndBindFilter(plat::CLSID_VideoInputDeviceCategory, name.c_str(), false,
                                              dev->m_nNamesake);
    if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(name, dev->m_nNamesake);
    // Empties the chain left by an earlier card, so that a card not found in the list does not
    // inherit its entries.
    for (CCardChainItem& item : m_aCardChain) item = {};
    if (m_bForceMPEG2) {
        TraceStep(fn, 0, "First search the List");
        if (m_cardDefs.FindCard(name)) {
            TraceStep(fn, 0, "Found in the list");
            RecordCardChain(fn);
        }
        // The card's own pins are searched only if the list has not already settled the matter. If
        // no MPEG-2 pin is found there either, m_bForceMPEG2 is cleared too and the generic route
        // is taken.
        if (!m_bMPEG2Card) {
            TraceStep(fn, 0, "Checking if MPEG2 Capable ");
            m_bMPEG2Card = FindMPEG2Pin(m_pCaptureFilter.get(), nullptr) != nullptr;
            TraceStep(fn, 0, m_bMPEG2Card ? "Is MPEG2 Card" : "Not MPEG2 Card");
            if (!m_bMPEG2Card) m_bForceMPEG2 = false;
        }
    }
    // The filter was bound here to examine its pins; the member is emptied before one of the card
    // routes below fills the graph.
    m_pCaptureFilter = nullptr;
    const bool pvr = name == "Hauppauge WinTV PVR PCI II Capture";
    const bool dv = !pvr && name.find("VBDVCR") != std::string::npos;
    // Both special cards have their own route. ConnectFilters tests m_bMPEG2Card before
    // m_bEncodedStream, so leaving it set would send the PVR card down the general MPEG-2 path.
    if (pvr || dv) m_bMPEG2Card = m_bForceMPEG2 = false;
    bool ok = pvr  ? AddFiltersForHauppauge()
              : dv ? AddFiltersForDVCR()
                   : m_bMPEG2Card ? AddFiltersForMPEG2() : AddFiltersForGeneric();
    // Tested after the routes have run, since one of them may have cleared the flag. InitAll
    // derives m_bTimeshift from the sink, so releasing it here turns timeshift off for the whole
    // build.
    if (!m_bUseSBE) {
        // Timeshifting was refused on the way (no MPEG-2 stream to buffer): no stream
        // buffer that nobody plays from.
        m_pStreamBufferSink = nullptr;
        m_pStreamBufferSource = nullptr;
        m_pStreamBufferSinkCtrl = nullptr;
        m_pStreamBufferSourceCtrl = nullptr;
        m_pStreamSeeking = nullptr;
    }
    return ok;
}

bool CTVCont::ConnectFilters() {
    const char* fn = "CTVCont::ConnectFilters";
    try {
        // ffdshow's raw output follows whether a preset is chosen.
        if (m_pFFDShow) SetFFDShowRawOutput(m_pFFDShow.get(), !m_sFFDPreset.empty(), &m_nSavedFFDRaw);
        if (m_nStartInClientMode == 0) {
            // The graphs here have no stream control of their own.
            TraceStep(fn, 0, "Get Stream Control");
            if (!m_pStreamControl) TraceStep(fn, 0, " < No Stream Control >");
        }
        // The first matching kind wins, and its flag was set while the filters were added. Each
        // branch leaves at once on failure, so the control interfaces below are fetched only for a
        // connected graph.
        if (m_nStartInClientMode != 0) {
            if (!connectClient()) return false;
        } else if (m_bDVCR) {
            if (!connectDVCR()) return false;
        } else if (m_bMPEG2Card) {
            ConnectTunerAndCrossbar();
            if (!connectMPEG2()) return false;
        } else if (m_bEncodedStream) {
            // The PVR card: its own preview unless its stream is decoded in software.
            ConnectTunerAndCrossbar();
            // The condition groups as (decoder or timeshift) ? external : internal. A software
            // decoder or a stream buffer needs the external path; with neither, the card's own
            // preview is used.
            if (m_pVideoDecFilter || m_bUseSBE ? !connectXTVExt() : !connectXTVInt()) return false;
            ApplyEncoderSettings();
        } else if (!connectSoft()) {
            return false;
        }
        GetCrossbarPins();
        // -1 means that no default input was stored. The tuner pin is taken after GetCrossbarPins,
        // so that a pin found there can count.
        if (m_nDefaultPin == -1) m_nDefaultPin = m_nTunerVideoPin;
        // The file writers are given their files through their sink faces. A DV source's
        // recording writer is its multiplexer, which takes no file name: no sink face is
        // no failure.
        if (m_pPvrFileFilter) {
            TraceStep(fn, 0, "Get PVR File");
            if (!m_pPvrFileControl) m_pPvrFileControl = plat::queryInterface<plat::FileSinkFilter>(m_pPvrFileFilter);
        }
        if (m_pOutFileFilter) {
            TraceStep(fn, 0, "Get Out File");
            if (!m_pFileControl) m_pFileControl = plat::queryInterface<plat::FileSinkFilter>(m_pOutFileFilter);
        }
        TraceStep(fn, 0, "Get Media Control");
        m_pMediaControl = plat::Ref<plat::MediaControl>(m_pGraph.get());
        TraceStep(fn, 0, "Get Media Event");
        m_pMediaEvent = plat::Ref<plat::MediaEvent>(m_pGraph.get());
        // Graph events arrive as messages at the video window, so the window must exist by this
        // point.
        if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(m_hVideoWnd, WM_APP_GRAPHNOTIFY, 0);
        TraceStep(fn, 0, "Get Source Media Control");
        m_pSourceMediaControl = plat::Ref<plat::MediaControl>(m_pSourceGraph.get());
        TraceStep(fn, 0, "Call InitVideo");
        InitVideo();
        return true;
    } catch (...) {
        return ReportError2("Exception");
    }
}

bool CTVCont::InitTuner() {
    if (!m_pTvTunerControl) return false;
    m_nTunerVideoStandard = GetSettingInt("TV", "TunerVideoStandard", 0);
    int32_t lo = 0, hi = 0;
    // If the tuner does not give its range, the limits keep their earlier values, which are 1 to
    // 125 after ResetState.
    if (plat::succeeded(m_pTvTunerControl->channelMinMax(&lo, &hi))) {
        m_nMinChannel = lo;
        m_nMaxChannel = hi;
    }
    LoadAutoTune();
    return true;
}

bool CTVCont::InitStage2(const void* channelRecord) {
    const char* fn = "CTVCont::InitStage2";
    // The cast is unchecked: the pointer must be null or point to a CTVChannelInfo. Null means
    // that no particular channel is asked for.
    const auto* record = static_cast<const CTVChannelInfo*>(channelRecord);
    // Starts the capture graph before the source graph that plays from the stream buffer, then
    // moves playback to the newest material. Errors are swallowed, so a graph that will not start
    // does not end stage 2.
    auto runBoth = [this] {
        try {
            if (m_pMediaControl) m_pMediaControl->run();
            if (m_pSourceMediaControl) m_pSourceMediaControl->run();
            SeekToLatest();
        } catch (...) {
        }
    };
    try {
        TraceStep(fn, 0, "InitStage2");
        // A client has no local tuner or inputs to set, so it is finished once its graphs run.
        if (m_nStartInClientMode != 0) {
            m_bStage2Done = true;
            if (m_bTimeshift) runBoth();
            return true;
        }
        if (!m_pCurProfile) m_pCurProfile = FindTuneProfile(m_sCurrentTuneProfile);
        if (!m_pCurProfile && !m_aTuneProfiles.empty()) m_pCurProfile = m_aTuneProfiles.front().get();
        if (m_bRecorderMode) SmartMute(true);
        // This changes the profile itself, not a copy, so a later SaveSettings stores the new mode
        // with it.
        if (m_nNetworkKind != 0 && m_pCurProfile) m_pCurProfile->m_nTunerMode = 16;
        auto tuneRecord = [&] { SetTunerFrequency(record->number, record); };
        if (m_pTvTunerControl) {
            if (record)
                tuneRecord();
            else if (m_nNetworkKind != 0)
                SelectTunerInput(-1, -1);
        } else {
            // Without a tuner control the input is selected first, and only a digital device then
            // goes on to tune the requested channel.
            SelectTunerInput(-1, -1);
            if (m_nNetworkKind != 0 && record) {
                TraceStep(fn, 0, "InitStage2-1");
                tuneRecord();
            }
            if (m_nNetworkKind != 0 && m_bRecorderMode) SmartMute(true);
        }
        // Analogue only: the default pin picks the input. With pins 0, 1 and 2 for tuner,
        // composite and S-Video, a default pin of 1 calls GoCVideo alone.
        if (m_nNetworkKind == 0) {
            if (m_nDefaultPin == m_nTunerVideoPin) GoTuner(false);
            if (m_nDefaultPin == m_nCompositeVideoPin) GoCVideo(false);
            if (m_nDefaultPin == m_nSuperVideoPin) GoSVideo(false);
        }
        if (m_bTimeshift) {
            TraceStep(fn, 0, "InitStage2-2");
            runBoth();
        }
        TraceStep(fn, 0, "InitStage2-3");
        // Picture adjustments have their own try, so a failure there does not stop the digital
        // tuning that follows.
        try {
            ApplyProcAmp();
            TraceStep(fn, 0, "InitStage2-3-1");
            SizeVideo();
            TraceStep(fn, 0, "InitStage2-3-2");
            RepaintVideoWindow(false);
        } catch (...) {
        }
        TraceStep(fn, 0, "Done Stage2-3");
        // A digital device is tuned again here, because the earlier attempt may have run before
        // its digital graph was built.
        if (m_nNetworkKind != 0) {
            // A digital-only device starts in digital mode before its digital graph exists.
            if (!m_bDigitalMode || !m_BDAGraph.m_bGraphBuilt) {
                TraceStep(fn, 0, "GoDigital");
                GoDigital();
            }
            if (record)
                tuneRecord();
            else
                SelectTunerInput(-1, -1);
            if (m_bRecorderMode) SmartMute(true);
        }
        TraceStep(fn, 0, "Finished InitStage2");
        m_bStage2Done = true;
        return true;
    } catch (...) {
        // A failure leaves m_bStage2Done as it was and takes nothing down; the built graph stays
        // in place for the caller to deal with.
        return false;
    }
}

// ---- state reset ----

void CTVCont::ResetGraphMembers() {
    // The teardown has released these already; whatever is still held goes now rather
    // than being lost.
    auto forget = [](auto& ref) {
        // Each release has its own try, so one filter that throws while going away does not keep
        // the remaining ones from being released.
        try {
            ref = nullptr;
        } catch (...) {
        }
    };
    forget(m_pGraph), forget(m_pBuilder), forget(m_pDemux), forget(m_pStreamId), forget(m_pMediaControl);
    forget(m_pVidWin), forget(m_pCaptureFilter), forget(m_pCrossbarFilter), forget(m_pCrossbarFilter2);
    forget(m_pOutFileFilter), forget(m_pPvrFileFilter), forget(m_pFileWriteFilter), forget(m_pAVIMuxFilter);
    forget(m_pTeeFilter), forget(m_pTeeFilter2), forget(m_pTeeFilter3), forget(m_pSmartTeeFilter);
    forget(m_pMpegDemuxFilter), forget(m_pAudioDecFilter), forget(m_pVideoDecFilter), forget(m_pAudioFilter);
    forget(m_pVideoFilter), forget(m_pCCDecoder), forget(m_pVideoPostProcess), forget(m_pAudioPostProcess);
    forget(m_pDeinterlace), forget(m_pVideoCodec), forget(m_pAudioCodec), forget(m_pMPEGMuxer);
    forget(m_pOverlayMixer), forget(m_pLame), forget(m_pColorConv), forget(m_pRefClock);
    forget(m_pTvTunerControl), forget(m_pTvAudioControl), forget(m_pCrossbarControl);
    forget(m_pCrossbarControl2), forget(m_pFileControl), forget(m_pPvrFileControl), forget(m_pStreamControl);
    forget(m_pVideoControl), forget(m_pMediaEvent), forget(m_pMediaSeek), forget(m_pDVEncoder);
    forget(m_pDVEncoder2), forget(m_pMixerBMP), forget(m_pMixerBMP9), forget(m_pSourceGraph);
    forget(m_pStreamBufferSink), forget(m_pStreamBufferSource), forget(m_pMPEGAnalyzer);
    forget(m_pSourceMediaControl), forget(m_pStreamBufferSourceCtrl), forget(m_pStreamBufferSinkCtrl);
    forget(m_pStreamSeeking), forget(m_pRecordCtrl), forget(m_pSourceBuilder), forget(m_pWindowlessCtrl);
    forget(m_pEVPVideo), forget(m_pEVPMixerBMP), forget(m_pAsfWriterFilter), forget(m_pAsfReaderFilter);
    forget(m_pNetRender), forget(m_pNetSource), forget(m_pTunerFilter), forget(m_pTvAudioFilter);
    forget(m_pFFDShow), forget(m_pAudioCaptureFilter), forget(m_pWMProfile), forget(m_pAllocator);
    forget(m_pAllocNotify);
    // The profile stays selected but forgets its channel, since the new graph has not been tuned
    // to anything yet.
    if (m_pCurProfile) m_pCurProfile->m_sCurrentChannelId.clear();
    // Only the handle is forgotten; the window is not destroyed here. InitCtrl makes a new window
    // when it finds no handle.
    m_hVideoWnd = plat::kNoWindow;
    m_nStartInServerMode = 0;
    m_bSaveScreenCap = false;
    m_bPlayerMode = m_bPaused = m_bRecording = m_bRecordingInProgress = false;
    m_bInitialized = m_bStage2Done = m_bTimeshift = m_bSourceGraph = false;
    m_bMPEG2Card = m_bEncodedStream = m_bDVCR = m_bVMR9 = m_bFullScreen = false;
    m_nPVR350VideoPin = -1;
    m_aCaptureDevices.Clear();
    // LoadSettings lists the renderers again when this list is empty.
    m_aAudioRenderers.clear();
}

// Returns the members to their starting values but leaves the settings document and the loaded
// tuning profiles alone. Many of these values hold only until LoadSettings replaces them with
// stored ones.
int CTVCont::ResetState() {
    ResetGraphMembers();
    m_hHostWnd = plat::kNoWindow;
    int32_t pic[4] = {0, 0, 100, 100};
    std::copy(pic, pic + 4, m_rcPicture);
    std::fill(m_rcSource, m_rcSource + 4, 0);
    m_live = {};
    std::fill(m_nCrop, m_nCrop + 4, 0);
    m_sDataFolder.clear();
    m_sRecordedPath.clear();
    // Lets the next LoadSettings take the stored device index; a value of 0 or more would be kept
    // as the user's choice.
    m_nCaptureIndex = -1;
    m_nTunerVideoStandard = 0;
    m_nTunerCountryCode = 1;
    m_nCountryCode = 1;
    m_nMinChannel = 1;
    m_nMaxChannel = 125;
    m_nDefaultPin = 0;
    m_nCurAudioInput = 8;
    m_nTunerVideoPin = 0;
    m_nCompositeVideoPin = 1;
    m_nSuperVideoPin = 2;
    m_nTunerAudioPin = 8;
    m_nCompositeAudioPin = 3;
    m_nSuperAudioPin = 3;
    m_nRecordingType = 0;
    m_nWMDeinterlace = m_nWMInverseTelecine = 0;
    m_bForceCapturePin = m_bUseSmartTee = m_bUseTVOut = false;
    m_bUseVMR = true;
    m_bForceVMR7 = m_bUseEVP = false;
    m_nSampleRate = 48000;
    m_pMuteValue = nullptr;
    m_nSavedMute = -1;
    try {
        m_aCaptureDevices.ReadCursor();
        // The devices are enumerated only if reading the cursor gave none. Errors are swallowed
        // because this runs in the constructor, and an empty list is handled later by LoadSettings
        // and AddFiltersToGraph.
        if (m_aCaptureDevices.GetCount() == 0) m_aCaptureDevices.Enumerate();
    } catch (...) {
    }
    return ListAudioRenderers();
}
