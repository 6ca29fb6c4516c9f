// Channel changes: the channel record, the tune profile of a channel, analogue tuning by
// channel or frequency, digital tuning from the scanned list, the external changers of a
// set-top box, and the channel steps.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "ChannelChangers.h"
#include "Presenter.h"
#include "TVChannelInfo.h"
#include "TVCont.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/AutoTune.h"
#include "tv/TvPaths.h"


namespace {

const char* const kSetFn = "CTVCont::SetTunerFrequency";

// Reads leading digits and ignores the rest, so "12abc" gives 12 and an empty or non-numeric text
// gives 0. A value outside 32 bits also becomes 0 and is not cut down to a wrong channel.
int32_t Decimal(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX || v < INT32_MIN) return 0;
    return int32_t(v);
}

// " Alpha Tuner" gives "Alpha", and a text without a space comes back whole, trimmed.
// PreChannelChange uses this to match devices by the first word of their names.
std::string FirstWord(const std::string& text) {
    std::string t = plat::trim(text);
    size_t p = t.find(' ');
    return plat::trim(p == std::string::npos ? t : t.substr(0, p));
}

// The deleter that m_pChangers carries from Changers(). It destroys the object here, where the
// full type of CChannelChangers is known.
void DeleteChangers(CChannelChangers* c) { delete c; }

} // namespace

// ---- the channel record ----

bool CTVChannelInfo::LoadXml(plat::Dispatch* doc) {
    // False means that there is no document or that it could not be read. A document without a
    // channel element is a valid empty record and gives true with the fields untouched.
    if (!doc) return false;
    // Another process's record comes over as its text in one call and is read here: asked
    // an attribute at a time it would cross to the caller and back for each of them while
    // the channel change waits.
    plat::xml::Document copy;
    // This reader may sit on top of copy, so copy is declared before it and outlives all the reads
    // below. Both stand outside the try block for the same reason.
    plat::Ref<CTvSettingsDoc> access;
    try {
        if (plat::xml::localDocument(doc)) {
            access = RemoteSettingsDoc(plat::DispatchRef(doc));
        } else {
            std::string xml;
            if (plat::failed(plat::call<&plat::xml::IXmlDomDocument::GetXml>(plat::DispatchRef(doc), &xml))) return false;
            if (!copy.loadXml(xml)) return true;  // an empty record
            access = RemoteSettingsDoc(plat::makeObject<plat::xml::DomDocumentServer>(&copy));
        }
    } catch (...) {
        return false;
    }
    SettingsNode root = access->Root();
    if (!root) return true;
    SettingsNode ch = access->Child(root, "channel");
    if (!ch) return true;
    // An absent attribute leaves the field as it was, while one that is present but not numeric
    // sets it to 0. A record that is loaded twice therefore keeps old values for whatever the
    // second document omits.
    auto number = [&](const char* name, int32_t& field) {
        bool has = false;
        std::string v = access->Attribute(ch, name, &has);
        if (has) field = Decimal(v);
    };
    auto text = [&](const char* name, std::string& field) {
        bool has = false;
        std::string v = access->Attribute(ch, name, &has);
        if (has) field = v;
    };
    // The lambda hides the field of the same name here, hence this->.
    number("number", this->number);
    number("entry", entry);
    number("inputtype", inputtype);
    number("inputnumber", inputnumber);
    number("videocap", videocap);
    text("id", id);
    text("digitalid", digitalid);
    text("name", name);
    text("image", image);
    text("mapid", mapid);
    text("profile", profile);
    number("digitalnumber", digitalnumber);
    number("subchannel", subchannel);
    return true;
}

// ---- lookups ----

int CTVCont::FindDigitalChannel(int32_t number, const std::string& id) const {
    for (size_t i = 0; i < m_aDTVChannels.size(); ++i) {
        const CDgChan& c = *m_aDTVChannels[i];
        // An id that is given decides alone: if no entry carries it, the result is -1 even when an
        // entry has the right number. Only an empty id lets the number decide, and then the first
        // match in the list wins.
        if (!id.empty() ? c.m_sId == id : c.m_nNumber == number) return int(i);
    }
    return -1;
}

int CTVCont::FindFrequencyEntry(int32_t channel, bool all) const {
    // The leading :: picks the free function. Without it the member's own name would hide that
    // function and the call with three arguments would not compile.
    return ::FindFrequencyEntry(m_aAutoTune, channel, all);
}

// Made on first use. CloseChannelChangers tests m_pChangers itself, so closing never creates the
// object only to shut it again.
CChannelChangers& CTVCont::Changers() {
    if (!m_pChangers) m_pChangers = {new CChannelChangers, &DeleteChangers};
    return *m_pChangers;
}

// ---- opening and closing the changers ----

void CTVCont::OpenChannelChangers() {
    // Devices opened for an earlier profile are released first, so that the same port or driver
    // can be opened again with the new settings.
    CloseChannelChangers();
    if (!m_pCurProfile) m_pCurProfile = FindTuneProfile(m_sCurrentTuneProfile);
    if (!m_pCurProfile && !m_aTuneProfiles.empty()) m_pCurProfile = m_aTuneProfiles.front().get();
    const CTVTuneProfile* p = m_pCurProfile;
    if (!p) return;
    CChannelChangers& c = Changers();
    try {
        // The remote driver is loaded only when the profile names no tuner library. With a library
        // path set, SetTunerFrequency loads that library for each change through RunTunerLibrary
        // instead.
        if (p->m_nUseIRTuner && p->m_sIRTunerPath.empty() && !p->m_sIRDriverPath.empty()) {
            c.remote.Load(this, p->m_sIRDriverPath, p->m_sIRRemotePath, p->m_nIRPort);
            c.remote.SetParams(p->m_bIRUseEnter, p->m_nIRPad, p->m_nIRRepeat, p->m_nIRDelay);
        }
        if (p->m_nUseUSBUIRT) {
            c.uirt.Load(m_sInstallFolder, m_sDataFolder);
            c.uirt.SetParams(p->m_bIRUseEnter, p->m_nIRPad, p->m_nIRRepeat, p->m_nIRDelay);
        }
        if (p->m_nUseHCWIR) c.hcw.Open();
        // -1 means that no serial port is configured, while 0 is a usable setting. Several
        // changers may be open at once; the order of tests in SetTunerFrequency and RunStep
        // decides which one sends.
        if (p->m_nDCTSerialCtrl != -1) c.serial.Open(p->m_nDCTSerialCtrl);
    } catch (...) {
    }
}

void CTVCont::CloseChannelChangers() {
    if (!m_pChangers) return;
    try {
        m_pChangers->serial.Close();
        m_pChangers->remote.Unload();
        m_pChangers->uirt.Unload();
        m_pChangers->hcw.Close();
    } catch (...) {
    }
}

// ---- channel commands ----

bool CTVCont::RunChannelCommand(const std::string& command, int32_t channel) {
    // Channel 0 means that no channel was given, so the profile's default is kept. A command that
    // contains [c] does not change the default here either.
    if (channel != 0 && command.find("[c]") == std::string::npos && m_pCurProfile)
        m_pCurProfile->m_nDefaultChannel = channel;
    try {
        // An event to Girder replaces starting a program. Both the profile's flag and a library
        // path are needed; otherwise the command is run as a program.
        if (m_pCurProfile && m_pCurProfile->m_bSendToGirder && !m_sGirderLib.empty()) {
            SendGirderEvent(m_sGirderLib, ParseGirderCommand(command, channel));
            return true;
        }
        CProgramCommand cmd = ParseProgramCommand(command, channel);
        Trace("Run = %s  Param=%s", cmd.program.c_str(), cmd.parameters.c_str());
        StartProgramCommand(cmd);
    } catch (...) {
    }
    // The result is true on every path, including when starting the program threw, so RunStep
    // treats a command as a completed step.
    return true;
}

namespace {

// The tuner library of a profile: loaded in its own folder for one call.
void RunTunerLibrary(const std::string& path, int32_t channel) {
    char cwd[512] = {0};
    // The working directory belongs to the whole process, so it is remembered and put back after
    // the call. If it cannot be read into the buffer, haveCwd is false and nothing is restored.
    const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    // Accepts both kinds of separator. "/opt/ir/tune.so" has its last one at position 7, which
    // gives the folder "/opt/ir". A bare file name, or a file directly under the root, leaves the
    // directory unchanged.
    size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
        if (::chdir(path.substr(0, cut).c_str()) != 0) {
            // A folder that is not there leaves the directory as it was.
        }
    }
    {
        plat::Library lib;
        if (LoadOutsideLibrary(lib, path)) {
            using SetFreq = int (*)(int, int, int);
            // A library without this entry point is passed over silently, and no channel is sent.
            if (auto f = lib.function<SetFreq>("SetTunerFrequency")) f(channel, 0, 0);
        }
        if (haveCwd && ::chdir(cwd) != 0) {
        }
    }
}

} // namespace

// ---- tuner input ----

bool CTVCont::SelectTunerInput(int32_t connection, int32_t connectInput) {
    // Starts from the current state, so whatever neither the profile nor the arguments name stays
    // as it is. Connections 0, 1 and 2 are tuner, composite and S-Video, while 3 and 4 select
    // digital mode 16.
    int32_t mode = m_nTunerMode, type = m_nInputType, input = m_nConnectInput;
    // -1 asks for the profile's own settings, including its connection. A profile with connection
    // 4 therefore goes on to case 4 and ends with mode 16 and type 1. Without a profile, -1
    // reaches the default case and switches nothing.
    if (connection == -1 && m_pCurProfile) {
        input = m_pCurProfile->m_nTunerConnectInput;
        type = m_pCurProfile->m_nTunerInputType;
        mode = m_pCurProfile->m_nTunerMode;
        connection = m_pCurProfile->m_nTunerConnection;
    }
    switch (connection) {
    case 0:
        // The input is switched only when another one is selected, so a channel change on the same
        // input doesn't touch the crossbar.
        if (m_nCurVideoInput != m_nTunerVideoPin) GoTuner(false);
        break;
    case 1:
        if (m_nCurVideoInput != m_nCompositeVideoPin) GoCVideo(false);
        break;
    case 2:
        if (m_nCurVideoInput != m_nSuperVideoPin) GoSVideo(false);
        break;
    case 3:
        mode = 16;
        type = 0;
        break;
    case 4:
        // Type 1 is the antenna and any other value is cable, as the putInputType call below
        // shows. Cases 3 and 4 differ only in this.
        mode = 16;
        type = 1;
        break;
    default:
        break;
    }
    // An explicit input overrides the profile's, and -1 keeps what was chosen above.
    if (connectInput != -1) input = connectInput;
    // While recording or playing a file, the stored mode, type and input stay as they are.
    if (m_bRecording || m_bPlayerMode) return true;
    // Set before the test for no change, so the flag agrees with the mode even when the call then
    // returns early.
    m_bDigitalMode = mode == 16;
    if (mode == m_nTunerMode && type == m_nInputType && input == m_nConnectInput) return true;
    if (m_pTvTunerControl) {
        try {
            m_pTvTunerControl->putInputType(type == 1 ? plat::TunerInput::Antenna : plat::TunerInput::Cable);
        } catch (...) {
        }
    }
    m_nTunerMode = mode;
    m_nInputType = type;
    m_nConnectInput = input;
    SizeVideo();
    return true;
}

// ---- before the change ----

int CTVCont::PreChannelChange(int32_t channel, const CTVChannelInfo* info) {
    static const char* const kFn = "CTVCont::PreChannelChange";
    // The profile is looked up by name again for every change, so one borrowed from a channel
    // record lasts only until the next change.
    m_pCurProfile = FindTuneProfile(m_sCurrentTuneProfile);
    if (!m_pCurProfile && !m_aTuneProfiles.empty()) m_pCurProfile = m_aTuneProfiles.front().get();
    if (!m_pCurProfile) {
        // With no profiles at all, a default one is created. After this point m_pCurProfile is
        // never null, which SetTunerFrequency relies on. The vector holds pointers, so the profile
        // stays where it is when the vector grows.
        m_aTuneProfiles.push_back(std::make_unique<CTVTuneProfile>());
        m_pCurProfile = m_aTuneProfiles.back().get();
    }
    // A record that names an unknown profile changes nothing, and the current profile stays in
    // use.
    if (info && !info->profile.empty()) {
        if (CTVTuneProfile* np = FindTuneProfile(info->profile)) {
            m_pCurProfile = np;
            m_nConnectInput = np->m_nTunerConnectInput;
            m_nInputType = np->m_nTunerInputType;
            m_nTunerMode = np->m_nTunerMode;
            TraceStep(kFn, 0, "Switching to new profile");
            const bool was = m_bDigitalMode;
            m_bDigitalMode = m_nTunerMode == 16;
            // Only a real change between analogue and digital calls GoDigital or GoAnalog. A
            // profile of the same kind just supplies its settings.
            if (m_bDigitalMode != was) {
                if (m_bDigitalMode) {
                    TraceStep(kFn, 0, "GoDigital");
                    // 3 is the ATSC network, the value TuneDigitalChannel tests for. It is used
                    // when no device gives a better answer.
                    int32_t kind = 3;
                    const CCaptureDevice* sel = m_aCaptureDevices.GetAt(m_nCaptureIndex);
                    const std::string want = sel ? FirstWord(sel->m_sFriendlyName) : std::string();
                    // A digital device knows its own network; the first word of its name
                    // may be another tuner's too.
                    if (sel && sel->m_nType != 0) kind = sel->m_nType;
                    // Runs only when the selected device has no network type of its own. If "Alpha
                    // Capture" is selected and another device has the tuner name "Alpha Digital"
                    // with type 2, the shared first word makes the kind 2.
                    for (int i = 0; i < m_aCaptureDevices.GetCount() && !(sel && sel->m_nType != 0); ++i) {
                        const CCaptureDevice* d = m_aCaptureDevices.GetAt(i);
                        if (d && d->m_nType != 0 && plat::iequals(FirstWord(d->m_sTunerName), want)) {
                            kind = d->m_nType;
                            break;
                        }
                    }
                    // Stored before GoDigital is called, so that the new network kind is already
                    // in place when it runs. The analogue branch sets 0 before GoAnalog in the
                    // same way.
                    m_nNetworkKind = kind;
                    GoDigital();
                } else if (m_pCaptureFilter) {
                    m_nNetworkKind = 0;
                    GoAnalog();
                }
            }
            if (m_pTvTunerControl) {
                try {
                    m_pTvTunerControl->putInputType(m_nInputType == 1 ? plat::TunerInput::Antenna
                                                                       : plat::TunerInput::Cable);
                } catch (...) {
                }
            }
        }
    }
    CTVTuneProfile& p = *m_pCurProfile;
    if (p.m_bSaveSettingsPerChannel) {
        // Entry 0 is the general preset and belongs to no channel. The search below starts at 1,
        // which lets found == 0 mean "none".
        if (p.m_aPresets.empty()) p.m_aPresets.push_back(CTVZoomPreset{});
        size_t found = 0;
        for (size_t i = 1; i < p.m_aPresets.size() && !found; ++i)
            if (p.m_aPresets[i].nChannel == channel) found = i;
        if (found) {
            m_nCurPreset = int32_t(found);
        } else {
            // A negative index turns into a huge number in the cast, fails the comparison and
            // falls back to entry 0, just like an index past the end.
            size_t cur = size_t(m_nCurPreset) < p.m_aPresets.size() ? size_t(m_nCurPreset) : 0;
            // A channel seen for the first time starts with the settings now in use. They are
            // copied and then given the channel number, so the preset they came from is unchanged.
            CTVZoomPreset copy = p.m_aPresets[cur];
            copy.nChannel = channel;
            p.m_aPresets.push_back(copy);
            m_nCurPreset = int32_t(p.m_aPresets.size() - 1);
        }
    }
    // A record brings its own input. Without one, the profile's connection and input are used.
    if (info)
        SelectTunerInput(info->inputtype, info->inputnumber);
    else
        SelectTunerInput(p.m_nTunerConnection, p.m_nTunerConnectInput);
    return info ? 0 : -1;
}

// ---- the channel change ----

bool CTVCont::SetTunerFrequency(int32_t channel, const CTVChannelInfo* info) {
    if (m_bDigitalMode) RepaintVideoWindow(false);
    // Forgets that a picture was shown, so the old channel's last frame does not pass for the new
    // one's.
    if (CAllocator* a = CurrentPresenter()) a->presented = false;
    if (m_bPlayerMode) return false;
    m_sTuningChannelId = info ? info->id : std::string();
    PreChannelChange(channel, info);
    // Bound only after PreChannelChange, which may switch to another profile and makes sure that
    // there is one.
    CTVTuneProfile& p = *m_pCurProfile;
    bool tunerOk = true;
    plat::AnalogTvTuner* tuner = m_pTvTunerControl.get();
    const bool ownDigitalTuner = DigitalGraphOwnsTuner();
    if (tuner || m_nNetworkKind != 0) {
        // A locked tuner stays on one channel while an external box does the changing. With lock 3
        // and channel 45 asked for, the tuner is brought to 3 if needed, and 45 goes to the
        // changer further down.
        if (p.m_nChannelLock != 0 && tuner) {
            const int32_t lock = p.m_nChannelLock;
            const int entry = p.m_bUseFreqs ? FindFrequencyEntry(lock, true) : -1;
            bool differs = false;
            if (entry >= 0) {
                int32_t hz = 0;
                // A frequency that cannot be read counts as different, so in doubt the tuner is
                // set again. The channel comparison below does the same.
                differs = plat::failed(tuner->getVideoFrequency(&hz)) || hz != m_aAutoTune[size_t(entry)].nFreq;
            } else {
                int32_t cur = 0;
                differs = plat::failed(tuner->getChannel(&cur)) || cur != lock;
            }
            if (differs) {
                if (entry >= 0 && !m_bDigitalMode)
                    tunerOk = TuneFrequency(m_aAutoTune[size_t(entry)].nFreq, 0);
                else
                    tunerOk = plat::succeeded(tuner->putChannel(lock));
            }
        } else {
            // Sound is muted here only if the user has not muted it, and it is restored only if
            // this call did the muting. A mute that existed before the change therefore survives
            // it.
            const bool muteAround = p.m_bMuteChannelChange && !IsUserMuted();
            bool wasMuted = false;
            if (muteAround) {
                wasMuted = IsSoundMuted();
                if (!wasMuted) SmartMute(true);
            }
            // The frequency table serves analogue tuning only. In digital mode, or without an
            // entry for the channel, the tuner is set by channel number.
            const int entry = p.m_bUseFreqs && !m_bDigitalMode ? FindFrequencyEntry(channel, true) : -1;
            if (entry >= 0) {
                tunerOk = TuneFrequency(m_aAutoTune[size_t(entry)].nFreq, m_nTunerVideoStandard);
            } else if (m_bDigitalMode && m_nNetworkKind != 0 && info && info->digitalnumber != 0 && tuner) {
                try {
                    // When the digital graph has its own tuner, the analogue control is left alone
                    // and TuneDigitalChannel does all the tuning.
                    if (!ownDigitalTuner) tunerOk = plat::succeeded(tuner->putChannel(info->digitalnumber));
                    TuneDigitalChannel(info->number, info->digitalnumber, info->subchannel, info->digitalid);
                } catch (...) {
                }
            } else {
                try {
                    if (tuner && !(ownDigitalTuner && m_bDigitalMode)) tunerOk = plat::succeeded(tuner->putChannel(channel));
                    // Without a record only the channel number is known. The values -1, -1 and an
                    // empty id mean "not given", so the scanned list supplies the rest.
                    if (m_bDigitalMode && m_nNetworkKind != 0) {
                        // A record names the physical channel itself: the number the channel
                        // was asked by may be the line-up's entry number.
                        if (info)
                            TuneDigitalChannel(info->number > 0 ? info->number : channel, info->digitalnumber,
                                               info->subchannel, info->digitalid);
                        else
                            TuneDigitalChannel(channel, -1, -1, std::string());
                    }
                } catch (...) {
                }
            }
            if (m_pTvAudioControl && m_nTunerAudioMode != 0 && !m_bMPEG2Card && !m_bEncodedStream) {
                try {
                    m_pTvAudioControl->putTvAudioMode(m_nTunerAudioMode);
                } catch (...) {
                }
            }
            // Waits before the sound returns, so that noise from the change falls into the muted
            // time. The delay applies even when nothing was muted.
            if (p.m_nDelayChannelChange > 0) ChangerTiming::Sleep(uint32_t(p.m_nDelayChannelChange));
            if (muteAround && !wasMuted) SmartMute(false);
        }
    }
    // Recorded whether or not the tuner accepted the channel, since an external changer may be the
    // one that carries it out.
    p.m_nDefaultChannel = channel;
    p.m_sCurrentChannelId = info ? info->id : std::string();
    TraceStep(kSetFn, 0, plat::strprintf("Channel %d", channel).c_str());

    // External changers: the first that applies sends the channel.
    CChannelChangers& c = Changers();
    if (p.m_nDCTSerialCtrl != -1 && c.serial.IsOpen()) {
        c.serial.SendChannel(channel, 350);
    } else if (p.m_nUseHCWIR && c.hcw.IsLoaded()) {
        c.hcw.TuneChannel(channel);
    } else if (p.m_nUseUSBUIRT && c.uirt.IsLoaded()) {
        c.uirt.SendChannel(channel);
    } else if (p.m_nUseIRTuner && (c.remote.IsLoaded() || !p.m_sIRTunerPath.empty())) {
        // A loaded remote driver is preferred. The tuner library is used only when no driver is
        // loaded.
        if (c.remote.IsLoaded())
            c.remote.SendChannel(channel);
        else
            RunTunerLibrary(p.m_sIRTunerPath, channel);
    } else if (!p.m_sChannelProg.empty()) {
        // In digit mode, channel 45 runs the command once with 4 and once with 5, with a pause of
        // 750 ms after each. Otherwise it runs once with 45.
        if (p.m_bChannelSendDigit) {
            for (char d : std::to_string(channel)) {
                if (d < '0' || d > '9') continue;
                RunChannelCommand(p.m_sChannelProg, d - '0');
                ChangerTiming::Sleep(750);
            }
        } else {
            RunChannelCommand(p.m_sChannelProg, channel);
        }
    }

    SizeVideo();
    // If playback from the stream buffer is running, it is paused, moved to the newest material
    // and started again, so that it shows the new channel. A stopped or paused graph, or a
    // recording in progress, is left alone.
    if (m_bSourceGraph && !m_bRecording && m_pSourceMediaControl) {
        plat::FilterState state = plat::FilterState::Stopped;
        if (plat::succeeded(m_pSourceMediaControl->getState(0, &state)) && state == plat::FilterState::Running) {
            pauseMedia();
            SeekToLatest();
            runMedia();
        }
    }
    // Speaks only for the built-in tuner. Whether an external changer succeeded is not part of the
    // result.
    return tunerOk;
}

// ---- channel steps ----

namespace {
enum class Step { Up, Down, Last };
} // namespace

// Lets the first available changer make the step: serial, then HCW, then USB-UIRT, then the
// profile's program. With none of them, the channel is tuned directly. That path returns false, so
// true means that an external changer or program reported success.
static bool RunStep(CTVCont& tv, Step step, int32_t channel, const CTVChannelInfo* info) {
    if (!tv.m_pCurProfile) tv.m_pCurProfile = tv.FindTuneProfile(tv.m_sCurrentTuneProfile);
    if (!tv.m_pCurProfile && !tv.m_aTuneProfiles.empty()) tv.m_pCurProfile = tv.m_aTuneProfiles.front().get();
    if (!tv.m_pCurProfile) {
        tv.SetTunerFrequency(channel, info);
        return false;
    }
    // Read through m_pCurProfile at each call and not stored, because PreChannelChange below may
    // switch to another profile whose programs differ.
    auto program = [&]() -> std::string {
        const CTVTuneProfile& p = *tv.m_pCurProfile;
        return step == Step::Up ? p.m_sChannelUpProg : step == Step::Down ? p.m_sChannelDnProg : p.m_sChannelLastProg;
    };
    CChannelChangers& c = tv.Changers();
    // These ways do not pass through SetTunerFrequency, so input, profile and preset are prepared
    // here. Channel 0 means that the target is unknown, and nothing is prepared for it.
    if ((c.serial.IsOpen() || !program().empty()) && channel != 0) {
        tv.PreChannelChange(channel, info);
        // For a step to the last channel, the profile's record of the current channel is not
        // updated.
        if (step != Step::Last) {
            tv.m_pCurProfile->m_nDefaultChannel = channel;
            tv.m_pCurProfile->m_sCurrentChannelId = info ? info->id : std::string();
        }
    }
    bool ok = false;
    if (c.serial.IsOpen()) {
        ok = step == Step::Up ? c.serial.ChannelUp(0) : step == Step::Down ? c.serial.ChannelDown(0) : c.serial.ChannelLast(0);
    } else if (c.hcw.IsLoaded()) {
        ok = step == Step::Up     ? c.hcw.ChannelUp(channel)
             : step == Step::Down ? c.hcw.ChannelDown(channel)
                                  : c.hcw.ChannelLast(channel);
    } else if (c.uirt.IsLoaded()) {
        ok = step == Step::Up ? c.uirt.ChannelUp() : step == Step::Down ? c.uirt.ChannelDown() : c.uirt.ChannelLast();
    } else if (!program().empty()) {
        ok = tv.RunChannelCommand(program(), channel);
    } else {
        tv.SetTunerFrequency(channel, info);
        return false;
    }
    if (ok) tv.SizeVideo();
    return ok;
}

// The caller supplies the channel the step should reach. It is tuned directly when no changer or
// program can make the step. The unnamed second argument is ignored, as in the two methods below.
bool CTVCont::GoUpChannel(int32_t channel, int32_t, const CTVChannelInfo* info) {
    return RunStep(*this, Step::Up, channel, info);
}

bool CTVCont::GoDownChannel(int32_t channel, int32_t, const CTVChannelInfo* info) {
    return RunStep(*this, Step::Down, channel, info);
}

bool CTVCont::GoLastChannel(int32_t channel, int32_t, const CTVChannelInfo* info) {
    return RunStep(*this, Step::Last, channel, info);
}

// ---- digital tuning from the scanned list ----

bool CTVCont::TuneFrequency(int32_t frequency, int32_t standard) {
    // The property access rides on the tuner the graph found.
    if (!m_KsTuner.IsAttached() && m_pTvTunerControl) m_KsTuner.Attach(m_pTvTunerControl);
    return TuneFrequencyKs(frequency, standard);
}

bool CTVCont::DigitalGraphOwnsTuner() const { return m_BDAGraph.HasOwnTuner(); }

// Looks the channel up in the scanned list, by id if there is one, and lets positive arguments
// override the entry's values. On a network other than ATSC, a channel that is not listed or has
// no frequency sends no tune request. The window is still blanked and the wait armed.
void CTVCont::TuneDigitalChannel(int32_t channel, int32_t digitalNumber, int32_t subchannel,
                                 const std::string& digitalId) {
    static const char* const kFn = "CTVCont::TuneDigitalChannel";
    if (CAllocator* a = CurrentPresenter()) a->presented = false;
    // The count restarts at zero, so samples that OnDigitalTuneTimer finds later belong to the new
    // service.
    m_BDAGraph.ResetVideoSamples();
    m_bDigitalPicture = false;
    const int index = FindDigitalChannel(channel, digitalId);
    const bool atsc = m_nNetworkKind == 3;
    if (index >= 0) {
        const CDgChan& e = *m_aDTVChannels[size_t(index)];
        if (atsc) {
            // With a minor channel of 1 in the list, a subchannel of 2 tunes 2, while 0 or -1
            // tunes the listed 1.
            if (e.m_nMajor > 0) {
                TraceStep(kFn, 0, "Tune1");
                TuneATSCChannel(channel, e.m_nMajor, subchannel > 0 ? subchannel : e.m_nMinor, e.m_nType);
            } else {
                TraceStep(kFn, 0, "Tune2");
                TuneATSCChannel(channel, -1, -1, -1);
            }
        } else if (e.m_nFreq > 0) {
            TraceStep(kFn, 0, "Tune3");
            // Set before the tune request, and reset explicitly when the entry has none, so that
            // the polarisation of an earlier channel is not carried over.
            m_BDAGraph.m_nPolarisation = e.m_nPolar > 0 ? e.m_nPolar : plat::kPolarisationNotSet;
            // Outside ATSC, the digital number stands for the transport id and the subchannel for
            // the service id.
            TuneDVBChannel(e.m_nFreq, e.m_nBand, e.m_nNetId, digitalNumber > 0 ? digitalNumber : e.m_nTransId,
                           subchannel > 0 ? subchannel : e.m_nServiceId);
        }
    } else if (atsc) {
        // A service missing from the scanned list still names its own major and minor
        // channel: tuning the physical channel alone would show its first service.
        TraceStep(kFn, 0, "Tune4");
        TuneATSCChannel(channel, digitalNumber > 0 ? digitalNumber : -1, subchannel > 0 ? subchannel : -1, -1);
    }
    // The window stays black until the new service's first picture; a second later the
    // timer looks again (OnDigitalTuneTimer).
    RepaintVideoWindow(false);
    ArmSignalWait();
}

void CTVCont::OnDigitalTuneTimer() {
    // The timer is stopped first, so each wait fires once. It runs again only if ArmSignalWait is
    // called at the end.
    if (plat::Window* w = plat::Window::fromHandle(m_hVideoWnd)) w->killTimer(kDigitalTuneTimer);
    m_bDigitalPicture = m_BDAGraph.VideoSamples() > 0;
    if (!m_bDigitalPicture) RepaintVideoWindow(false);
    if (!m_bProgramPending) return;
    ShowPendingProgram(0);
    // ShowPendingProgram may have cleared the flag, and then the counter is left alone. Starting
    // from 3 looks, the first two ticks arm another wait and the third gives up.
    m_bProgramPending = m_bProgramPending && --m_nProgramLooks > 0;
    if (m_bProgramPending) ArmSignalWait();
}

void CTVCont::ShowPendingProgram(int32_t waitMs) {
    if (!m_bProgramPending) return;
    // The tables of a tune made while the graph stood still come once it runs; a read that
    // ended before the stream flowed is made again.
    CBDAGraph& g = m_BDAGraph;
    const bool running = g.m_pGraph && g.m_pGraph->targetState() == plat::FilterState::Running;
    // Waiting makes sense only while the graph runs, because no tables arrive otherwise. The timer
    // passes 0, so it never blocks here.
    if (running && waitMs > 0) g.m_pReader->WaitDone(waitMs);
    bool shown = ShowTunedProgram();
    // The reader has finished but the program is still unknown, so the tables are read once more
    // and the program is tried again. A reader still at work is left to finish.
    if (!shown && running && g.m_pReader->IsDone()) {
        g.ReadTables(false);
        shown = ShowTunedProgram();
    }
    TraceStep("CTVCont::ShowPendingProgram", 0,
              plat::strprintf("Program %s%s", shown ? "Shown" : "Pending", running ? "" : " (stopped)").c_str());
    m_bProgramPending = !shown;
}

// ---- the scanned channel list ----

void CTVCont::LoadDigitalChannels() {
    // Cleared before the checks, so that without a device or profile the list is empty and does
    // not still hold another device's channels.
    m_aDTVChannels.DeleteAll();
    const CCaptureDevice* d = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    if (!d || !m_pCurProfile) return;
    try {
        // The list belongs to a device together with the profile's tuner input, so a change of
        // either calls for loading it again.
        m_aDTVChannels.LoadTuned(d->m_sDeviceName, m_pCurProfile->m_nTunerConnectInput);
    } catch (...) {
        // A load that breaks off could leave part of a list, so it is dropped and lookups find
        // nothing.
        m_aDTVChannels.DeleteAll();
    }
}
