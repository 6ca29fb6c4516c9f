/*
 * Fixes the numbers on which the TV control and the programs calling it by id must agree:
 * enumeration values for arguments and results, and one dispatch id per member. A caller passes a
 * ztvctrl_id constant to pick the member and, where it takes one, an enumeration value as an
 * int32_t. Both sides compile these numbers in, so changing one breaks each program that is not
 * rebuilt with it. The enumerations are unscoped: they turn into int32_t without a cast, and their
 * names share the global scope, which the prefixes keep apart.
 */
#pragma once
// The TV control's dispatch ids (IZTVCtrl) and the values of its type library's enumerations,
// shared by the control and every program that calls it by id.
#include <cstdint>

// Values of the type library's enumerations.
enum CCMState : int32_t {
    // The states start at 1, so a variable left at 0 matches none of them.
    cstNormalTV = 1,
    cstTimeshiftTV = 2,
    cstPlaying = 3,
    cstRecording = 4,
    cstTimeshiftPaused = 5,
    cstPlayPaused = 6,
};
// Starts at 1 as well; 0 names no input.
enum CCMInputType : int32_t { citTuner = 1, citComposite = 2, citSVideo = 3 };
// Cable is -1 and not 1, so the value must stay signed on its way through a call, and a zeroed
// variable means antenna. The cit prefix is shared with the enumeration above, but the values do
// not overlap: -1 and 0 here, 1 to 3 there.
enum CCMTunerInputType : int32_t { citCable = -1, citAntenna = 0 };
// Runs from 0 to 4 without a gap, with the original ratio as the value of a zeroed variable.
enum CCMAspectRatio : int32_t { carOriginal = 0, carStretch = 1, carForce4x3 = 2, carForce16x9 = 3, carAuto = 4 };
// Numbered from 1 to 15 without a gap; 0 names no filter. Audio and video kinds do not alternate
// in a fixed order (1 and 2 are video then audio, 3 and 4 likewise, 9 and 10 are both tuner
// parts), so no value can be computed from another.
enum CCMFilterType : int32_t {
    cftVideoCapture = 1,
    cftAudioCapture = 2,
    cftVideoCrossbar = 3,
    cftAudioCrossbar = 4,
    cftVideoOutFilter = 5,
    cftAudioOutFilter = 6,
    cftVideoDecoder = 7,
    cftAudioDecoder = 8,
    cftTVTuner = 9,
    cftTVAudio = 10,
    cftNetRender = 11,
    cftVideoEncoder = 12,
    cftAudioEncoder = 13,
    cftMuxer = 14,
    cftffdShow = 15,
};
enum CCMPinType : int32_t { cptCapturePin = 1, cptPreviewPin = 2 };
// The value is the power of two and not the divisor itself: 1 << crtDiv8 is 1 << 3, which gives 8,
// and crtNormal gives 1.
enum CCMRateType : int32_t { crtNormal = 0, crtDiv2 = 1, crtDiv4 = 2, crtDiv8 = 3 };
// 0 is a choice of its own here, the default codec, and not a missing value.
enum CCMRecordCodecType : int32_t { cctDefault = 0, cctWindowsMedia = 1, cctMPEG2 = 2, cctTP = 3 };
enum CCMCtrlType : int32_t { ctrTV = 1, ctrPlayer = 2, ctrSBE = 3 };
// Function codes with a number range of their own, apart from the dispatch ids below: 9 is
// fncGetChannel here but kConfigure there. Not every function has a counterpart; country and space
// can be put but have no get code.
enum CCMTunerFunc : int32_t {
    fncGetConInput = 1,
    fncPutConInput = 2,
    fncGetInputType = 3,
    fncPutInputType = 4,
    fncGetNumInputCons = 5,
    fncGetModes = 6,
    fncGetCurMode = 7,
    fncPutCurMode = 8,
    fncGetChannel = 9,
    fncPutChannel = 10,
    fncPutCountry = 11,
    fncPutSpace = 12,
    fncGetSignal = 13,
    fncGetFreq = 14,
    fncGetChanMinMax = 15,
    fncStoreAutoTune = 16,
};


namespace ztvctrl_id {
// Ids run from 1 to 122 without a gap or a repeat. Starting at 1 keeps clear of 0, which COM
// reserves for an object's default member, and of the negative ids it reserves for standard ones.
inline constexpr int32_t kInit = 1;
inline constexpr int32_t kShowVideo = 2;
inline constexpr int32_t kSetWindowPosition = 3;
inline constexpr int32_t kSizeVideo = 4;
inline constexpr int32_t kCanTimeshift = 5;
inline constexpr int32_t kVideoCapCount = 6;
inline constexpr int32_t kGetVideoCapName = 7;
inline constexpr int32_t kVideoCapIndex = 8;
inline constexpr int32_t kConfigure = 9;
// Reading and setting have separate ids, in no fixed order: the channel is set by 10 and read by
// 11, while the input type is read by 12 and set by 13. Take the constant by name and never by
// adding one.
inline constexpr int32_t kSetChannel = 10;
inline constexpr int32_t kChannel = 11;
inline constexpr int32_t kInputType = 12;
inline constexpr int32_t kSetInputType = 13;
inline constexpr int32_t kPlayFile = 14;
inline constexpr int32_t kRecordFile = 15;
inline constexpr int32_t kState = 16;
inline constexpr int32_t kStop = 17;
inline constexpr int32_t kPause = 18;
inline constexpr int32_t kLiveTV = 19;
inline constexpr int32_t kForward = 20;
inline constexpr int32_t kBackward = 21;
inline constexpr int32_t kSetForwardSpeed = 22;
inline constexpr int32_t kGetFilePosition = 23;
inline constexpr int32_t kSetFilePosition = 24;
inline constexpr int32_t kGetTimeshiftPosition = 25;
inline constexpr int32_t kSetTimeshiftPosition = 26;
inline constexpr int32_t kIsMute = 27;
inline constexpr int32_t kMute = 28;
inline constexpr int32_t kGetVolume = 29;
inline constexpr int32_t kSetVolume = 30;
inline constexpr int32_t kVolumeUp = 31;
inline constexpr int32_t kVolumeDown = 32;
inline constexpr int32_t kResolutionsCount = 33;
inline constexpr int32_t kGetResolution = 34;
inline constexpr int32_t kSetResolution = 35;
inline constexpr int32_t kAspectRatio = 36;
inline constexpr int32_t kSetAspectRatio = 37;
inline constexpr int32_t kToggleAspectRatio = 38;
inline constexpr int32_t kChangeZoom = 39;
inline constexpr int32_t kSetZoom = 40;
inline constexpr int32_t kGetZoom = 41;
inline constexpr int32_t kIsCCOn = 42;
inline constexpr int32_t kSetCC = 43;
inline constexpr int32_t kCanCC = 44;
inline constexpr int32_t kGetProcAmp = 45;
inline constexpr int32_t kSetProcAmp = 46;
inline constexpr int32_t kAutoTuneChannels = 47;
inline constexpr int32_t kTunedChannelsCount = 48;
inline constexpr int32_t kGetTunedChannel = 49;
inline constexpr int32_t kShowFilterPropertySheet = 50;
inline constexpr int32_t kShowPinPropertySheet = 51;
inline constexpr int32_t kCanShowFilterPropertySheet = 52;
inline constexpr int32_t kCanShowPinPropertySheet = 53;
inline constexpr int32_t kEnableTrace = 54;
inline constexpr int32_t kSetEventHandler = 55;
inline constexpr int32_t kSupportedRecordingCodecTypes = 56;
inline constexpr int32_t kRecordingCodecType = 57;
inline constexpr int32_t kLoadVideoCaps = 58;
inline constexpr int32_t kGetVideoCapRegister = 59;
inline constexpr int32_t kVideoDecCount = 60;
inline constexpr int32_t kGetVideoDecData = 61;
inline constexpr int32_t kAudioDecCount = 62;
inline constexpr int32_t kGetAudioDecData = 63;
inline constexpr int32_t kGetCurrentStateConf = 64;
inline constexpr int32_t kChangeDigitalChannel = 65;
inline constexpr int32_t kGetDigitalTuneRequest = 66;
inline constexpr int32_t kGetCurrentDigitalChannels = 67;
inline constexpr int32_t kSetTVFormat = 68;
inline constexpr int32_t kTuneDigitalChannel = 69;
inline constexpr int32_t kSubChannelsUp = 70;
inline constexpr int32_t kSubChannelsDown = 71;
inline constexpr int32_t kGoUpChannel = 72;
inline constexpr int32_t kGoDownChannel = 73;
inline constexpr int32_t kGoLastChannel = 74;
inline constexpr int32_t kInitStage2 = 75;
inline constexpr int32_t kGetDeinterlaceModes = 76;
inline constexpr int32_t kAddToMsgHost = 77;
inline constexpr int32_t kRemoveFromMsgHost = 78;
inline constexpr int32_t kSetWindowParent = 79;
inline constexpr int32_t kGetDigitalMajorAndMinor = 80;
inline constexpr int32_t kCheckDigitalSubChannel = 81;
inline constexpr int32_t kCheckGraphEvent = 82;
inline constexpr int32_t kGetGraphControls = 83;
inline constexpr int32_t kStopMedia = 84;
inline constexpr int32_t kRunMedia = 85;
inline constexpr int32_t kPauseMedia = 86;
inline constexpr int32_t kRunWMConfig = 87;
inline constexpr int32_t kSetCrop = 88;
inline constexpr int32_t kGetCrop = 89;
inline constexpr int32_t kFFDShowPresets = 90;
inline constexpr int32_t kSetFFDShowPreset = 91;
inline constexpr int32_t kVideoRenderer = 92;
inline constexpr int32_t kLastError = 93;
inline constexpr int32_t kRenderBitmap = 94;
inline constexpr int32_t kSaveScreenCap = 95;
inline constexpr int32_t kGetVideoSizes = 96;
inline constexpr int32_t kShowCursor = 97;
inline constexpr int32_t kRedrawWindowless = 98;
inline constexpr int32_t kGetDigitalSignal = 99;
inline constexpr int32_t kSetDigitalInputType = 100;
inline constexpr int32_t kTuneDigital = 101;
inline constexpr int32_t kGoFullScreen = 102;
inline constexpr int32_t kChannelID = 103;
inline constexpr int32_t kRenderBitmapDirect = 104;
inline constexpr int32_t kTuneDigitalATSC = 105;
inline constexpr int32_t kTuneDigitalDVB = 106;
inline constexpr int32_t kGetTuneDigitalInfo = 107;
inline constexpr int32_t kGetMpeg2DataInterface = 108;
inline constexpr int32_t kGetMpeg2Data = 109;
inline constexpr int32_t kPlayFileEx = 110;
inline constexpr int32_t kFilePrograms = 111;
inline constexpr int32_t kSetFileProgram = 112;
inline constexpr int32_t kFileProgram = 113;
inline constexpr int32_t kDigitalProgramNumber = 114;
inline constexpr int32_t kCheckIfLegal = 115;
// The calls that set these two follow at 120 and 121, after the audio count and info ids.
inline constexpr int32_t kCurrentVideoPID = 116;
inline constexpr int32_t kCurrentAudioPID = 117;
inline constexpr int32_t kDigitalAudioCount = 118;
inline constexpr int32_t kGetDigitalAudioInfo = 119;
inline constexpr int32_t kSetCurrentVideoPID = 120;
inline constexpr int32_t kSetCurrentAudioPID = 121;
// The highest id in use; a new member takes 123, since putting one in between would renumber those
// after it.
inline constexpr int32_t kCallTunerFunc = 122;
}  // namespace ztvctrl_id
