#pragma once
// The settings of one tuner: its Settings.xml document and a typed copy of the values the
// programs use. Every program that reads or writes the file goes through this record (or,
// for single values of a document it was handed, through SettingsDoc.h), so that each
// writer changes the loaded document and saves it whole: keys a program does not know keep
// their stored values.
#include "plat/base/guid.h"
#include "plat/com/object.h"
#include "plat/com/variant.h"
#include "plat/media/devices.h"
#include "plat/xml/dom.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Picture presets of one channel (key 0: every channel).
struct CChanSettings {
    int32_t m_nKey = 0;
    int32_t m_nAspectRatio = 0;
    int32_t m_nZoomPresX = 0;
    int32_t m_nZoomPresXLeft = 0;
    int32_t m_nZoomPresY = 0;
    int32_t m_nZoomPresYTop = 0;
    int32_t m_nCropPresLeft = 0;
    int32_t m_nCropPresTop = 0;
    int32_t m_nCropPresRight = 0;
    int32_t m_nCropPresBottom = 0;
    bool operator==(const CChanSettings&) const = default;
};
using CChanSetArray = std::vector<CChanSettings>;

// One tune profile: how channels are changed and which input and presets apply. A new
// profile has the defaults of a missing key and no preset entry.
struct CTuneProfile {
    std::string m_sName;
    std::string m_sChannelMapFile;
    bool m_bMuteChannelChange = false;
    bool m_bUseFreqs = false;
    int32_t m_nDelayChannelChange = 150;
    bool m_bChannelSendDigit = true;
    int32_t m_nChannelLock = 0;
    int32_t m_nUseIRTuner = 0;   // 0 or 1
    int32_t m_nDCTSerialCtrl = -1;
    int32_t m_nUseUSBUIRT = 0;   // 0 or 1
    int32_t m_nUseHCWIR = 0;     // 0 or 1
    int32_t m_nIRDelay = 300;
    int32_t m_nIRRepeat = 3;
    int32_t m_nIRPad = 0;
    int32_t m_nIRPort = 1;
    bool m_bIRUseEnter = false;
    bool m_bIRSendDigit = true;
    bool m_bSendToGirder = false;
    std::string m_sIRTunerPath;
    std::string m_sChannelProg;
    std::string m_sChannelUpProg;
    std::string m_sChannelDnProg;
    std::string m_sChannelLastProg;
    std::string m_sIRDriverPath;
    std::string m_sIRRemotePath;
    CChanSetArray m_arChanSettings;
    int32_t m_nDefaultChannel = 3;
    std::string m_sDefaultChannelID;
    bool m_bSaveSettingsPerChannel = false;
    int32_t m_nCurChanSetting = 0;  // entry of m_arChanSettings that applies now
    int32_t m_nTunerInputType = 0;  // 0 cable, 1 antenna
    int32_t m_nTunerMode = 1;       // 1 analogue TV, 2 FM, 4 AM, 16 digital TV
    int32_t m_nTunerConnectInput = 0;
    int32_t m_nTunerConnection = 0;
    bool operator==(const CTuneProfile&) const = default;
};

// Element 0 is always the profile "Default" once settings are loaded.
class CTuneProfiles : public std::vector<CTuneProfile> {
public:
    // First profile of that name, ignoring case; null when none.
    CTuneProfile* FindProfile(std::string_view name);
    const CTuneProfile* FindProfile(std::string_view name) const;
};

// ffdshow choice for one kind of file.
struct CFDDData {
    bool m_bUse = false;
    bool m_bRaw = false;
    std::string m_sPreset = "default";
    bool operator==(const CFDDData&) const = default;
};

// A digital channel of the DTVChannels list: its number, its sub-channel and the further
// sub-channels it carries.
struct CDTVChannelSetting {
    int32_t m_nNumber = 0;
    int32_t m_nSubChannel = -1;
    std::vector<int32_t> m_arSubChannels;
    bool operator==(const CDTVChannelSetting&) const = default;
};

// What the running TV control's graph holds, as its GetCurrentStateConf reports it. The
// object entries are the control's own objects (references held by the snapshot and
// released with it); a flag or number the control did not report keeps its default.
struct CTvStateSnapshot {
    bool m_bDigitalMode = false;
    int32_t m_nDTVDecoder = 0;
    bool m_bMPEG2Decoder = false;
    bool m_bMPEG2DecoderDVCR = false;
    bool m_bMPEG2DecoderGeneric = false;
    int32_t m_bFddShow = 0;
    int32_t m_bDeinterlace = 0;
    int32_t m_bVideoFilter = 0;
    int32_t m_bAudioCaptureFilter = 0;
    int32_t m_bStreamBufferSink = 0;
    int32_t m_bNetRender = 0;
    plat::DispatchRef m_pBuilder;
    plat::DispatchRef m_pAudioBar;
    plat::DispatchRef m_pVideoBar;
    plat::DispatchRef m_pTvAudio;
    int32_t m_nAudioModes = 0;
    int32_t m_nTunerInputType = 0;
    int32_t m_iTunerMode = 0;
    int32_t m_iTunerInput = 0;
    int32_t m_iTunerCon = 0;
    int32_t m_nCountryCode = 0;
    int32_t m_nStateTunerMode = 0;

    // From the control's state array: flags and numbers, then the graph builder, the
    // audio and video crossbars, the tuner and the TV audio objects, then the numbers.
    static std::unique_ptr<CTvStateSnapshot> FromStateConf(const std::vector<plat::Variant>& conf);
};

class CTunerSettings {
public:
    static constexpr const char* kSection = "TV";
    static constexpr const char* kDefaultProfile = "Default";
    static constexpr const char* kDefaultAudioRenderer = "Default DirectSound Device";
    // Defaults of the TV link keys, left to this implementation: the link's own host
    // and an administratively scoped multicast group.
    static constexpr const char* kDefaultServerIPName = "localhost";
    static constexpr const char* kDefaultUDPGroup = "239.255.0.1";

    CTunerSettings();
    ~CTunerSettings();
    CTunerSettings(const CTunerSettings&) = delete;
    CTunerSettings& operator=(const CTunerSettings&) = delete;

    // Single values by section and key, at the root or under element (see SettingsDoc.h).
    int32_t ReadInt(std::string_view section, std::string_view key, int32_t def,
                    plat::xml::Node element = {}) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                           plat::xml::Node element = {}) const;
    bool WriteInt(std::string_view section, std::string_view key, int32_t value,
                  plat::xml::Node element = {});
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     plat::xml::Node element = {});

    // Loads the file (when a path is given) and fills every member, with the default of
    // each missing key. False when the file is missing, unreadable or not XML: the record
    // then holds the defaults and an empty document. With an empty path the document
    // already held is read again, and the result is true.
    bool Load(const std::string& path);
    // Writes the members into the document and saves it atomically to path, or to the
    // path of Load when path is empty. False when nothing could be saved.
    bool Save(const std::string& path = {});

    // The settings document handed to the TV control; the record keeps ownership.
    plat::xml::Document* GetDocument() { return m_pDoc.get(); }
    const plat::xml::Document* GetDocument() const { return m_pDoc.get(); }
    const std::string& GetFilePath() const { return m_sFilePath; }

    // The snapshot of the tuner's running TV control (dispatch id 64 on control): replaces
    // the one held. False, and no snapshot, when the call fails.
    bool TakeStateSnapshot(plat::Dispatch* control);
    // Releases the snapshot's objects and drops it.
    void FreeStateSnapshot() { m_pSnapshot.reset(); }
    const CTvStateSnapshot* GetStateSnapshot() const { return m_pSnapshot.get(); }

    // The tuner's device name, set by whoever opened the record (not stored in the file).
    std::string m_sDeviceName;
    // Girder's event library as the configuration program found it (not stored in the file).
    std::string m_sGirderLib;

    // The current tune profile (null before Load).
    CTuneProfile* GetCurProfile();
    const CTuneProfile* GetCurProfile() const;
    // Makes the first profile of that name (ignoring case) current and takes its name as
    // CurrentTuneProfile; false when there is none.
    bool SelectProfile(std::string_view name);

    // Root values.
    bool m_bForceMPEG2 = false;
    bool m_bUseSBE = false;
    bool m_bUseVMR = true;
    bool m_bForceVMR7 = false;
    bool m_bUseEVP = false;
    bool m_bUseSmartTee = false;
    bool m_bForceCapturePin = true;
    bool m_bEnableCC = false;
    bool m_bUseTVOut = false;
    bool m_bUseHardwareMute = true;
    bool m_bSaveScreenCap = false;
    bool m_bSaveInProgDir = true;
    bool m_bStartInServerMode = false;
    bool m_bStartInClientMode = false;
    bool m_bVMRExclusiveMode = false;
    bool m_bVMRRenderlessMode = false;
    bool m_bUseVideoProcAmp = false;
    bool m_bUseFileFDDShow = false;

    int32_t m_nGapPlay = 1;
    int32_t m_nPlayerMPEG2VideoDecoder = 0;
    int32_t m_nPlayerMPEG2AudioDecoder = 0;
    int32_t m_nFileAspectRatio = 0;
    int32_t m_nFileZoomPresX = 0;
    int32_t m_nFileZoomPresXLeft = 0;
    int32_t m_nFileZoomPresY = 0;
    int32_t m_nFileZoomPresYTop = 0;
    int32_t m_nInfoTrans = 20;
    int32_t m_nVideoCaptureIndex = -1;

    std::vector<CFDDData> m_arFDDData;  // AVI, WMV, MPEG after Load

    int32_t m_nCapture_VideoBitRate = 4000;
    int32_t m_nCapture_UseVBR = 0;
    int32_t m_nCapture_VideoMode = 0;

    std::string m_sVideoCodec;
    int32_t m_nVideoCodecKeyFrame = -1;
    int32_t m_nVideoCodecPFrame = -1;
    int32_t m_nVideoCodecQuality = -1;

    std::string m_sAudioCodec;
    int32_t m_nAudioCodecFrequency = 0;
    int32_t m_nAudioCodecChannels = 0;
    int32_t m_nAudioCodecBytesPerSample = 0;
    int32_t m_nAudioCodecBytesPerSec = 0;

    CTuneProfiles m_arTuneProfiles;
    std::string m_sCurrentTuneProfile = kDefaultProfile;

    int32_t m_nDeinterlaceType = 0;

    std::string m_sMPEG2VideoDecoder;
    std::string m_sMPEG2AudioDecoder;
    // The same keys read as numbers (the recording service's reading); the audio
    // decoder defaults to the video decoder's value.
    int32_t m_nMPEG2VideoDecoder = 0;
    int32_t m_nMPEG2AudioDecoder = 0;
    // DTVChannels: the Channel elements that have a number (read only; Save keeps them).
    std::vector<CDTVChannelSetting> m_arDTVChannels;
    std::string m_sMPEGVideoEncoder;
    std::string m_sMPEGAudioEncoder;
    std::string m_sMPEGMuxer;

    int32_t m_nVMRDeinterlaceAlter = 2;
    int32_t m_nWMDeinterlace = 0;
    int32_t m_nWMInverseTelecine = 0;
    int32_t m_nWMIndex = 1;

    int32_t m_nTunerVideoPin = -1;
    int32_t m_nCompositeVideoPin = -1;
    int32_t m_nSuperVideoPin = -1;
    int32_t m_nTunerAudioPin = -1;
    int32_t m_nSuperAudioPin = -1;
    int32_t m_nCompositeAudioPin = -1;
    int32_t m_nDefaultPin = -1;

    int32_t m_nScreenCapDelay = 0;
    int32_t m_nTunerAudioMode = 0;
    int32_t m_nRecordedFileTemplate = 4;
    int32_t m_nRecLeadIn = 0;
    int32_t m_nRecLeadOut = 0;
    int32_t m_nSBESize = 20;
    int32_t m_nGapSBE = 1;
    int32_t m_nClientAudioFreq = 2;
    int32_t m_nServerUDPPort = 10201;
    int32_t m_nRecordingType = 0;
    int32_t m_nCaptureTVFormat = 0;

    std::string m_sFFDPreset;
    std::string m_sAudioRenderName = kDefaultAudioRenderer;
    std::string m_sSBEPath;
    std::string m_sAudioLineConnection = "Line In";
    std::string m_sServerIPName = kDefaultServerIPName;
    std::string m_sServerUDPGrp = kDefaultUDPGroup;
    std::string m_sServerEPGShare;
    std::string m_sNETUDPGrp = kDefaultUDPGroup;

    int32_t m_nNETUDPPort = 10201;
    int32_t m_nNETRate = 10000;

    std::string m_sVideoPostProcess;
    std::string m_sAudioPostProcess;

    std::string m_sRecordedPath;  // held whole, however long
    std::string m_sRecordedTVCats;

    uint32_t m_clrBackColor = 0;  // red in the low byte, then green, then blue
    plat::Guid m_guidVMRDeinterlace;
    std::string m_sWMProfile;

    // Installed audio outputs, refreshed by every Load.
    std::vector<plat::MediaDevice> m_arAudioRenderers;

private:
    void ReadProfile(CTuneProfile& p, std::string_view section, plat::xml::Node element) const;
    void WriteProfile(const CTuneProfile& p, std::string_view section, plat::xml::Node element);
    plat::xml::Document& Doc();

    std::unique_ptr<plat::xml::Document> m_pDoc;
    std::unique_ptr<CTvStateSnapshot> m_pSnapshot;
    std::string m_sFilePath;
    int m_nCurProfile = -1;
};

class CCaptureDeviceList;
// The settings of capture device n of the list, loaded from its Settings.xml; null when
// n is not a device of the list.
std::unique_ptr<CTunerSettings> LoadTunerSettings(const CCaptureDeviceList& devices, int n);
