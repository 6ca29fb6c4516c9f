#pragma once
// Numbers the recording service shares with its peers and its own window.
#include <cstdint>

#include "plat/ui/messages.h"

constexpr plat::MessageId WM_NDX_WAIT_DONE = 0x49B;     // wParam slot, lParam the wait's generation
constexpr plat::MessageId WM_NDX_QUIT_SERVICE = 0x4A0;  // end at once, files untouched
constexpr plat::MessageId WM_NDX_GUIDE_CHANGED = 0x4B5; // the guide service wrote a new guide
// The TV control's error report to its hosts (wParam the error code), and its notices (wParam
// the event) to the service's window for the controls it starts recordings on.
constexpr plat::MessageId WM_NDX_TV_ERROR = 99;
constexpr plat::MessageId WM_NDX_REC_TV_NOTIFY = 0x4B6;

constexpr const char* kRecWindowTitle = "ZTVRec";
constexpr const char* kNuvadexRegKey = "Software\\Nuvadex";
// Where crash reports ask to be sent.
constexpr const char* kSupportAddress = "the Nuvadex support team";

// Automation class, interface and type library of the service.
constexpr const char* kZTVRecProgId = "ZTVRec.Ctrl";
constexpr const char* kZTVRecClsid = "{8AF728FA-041D-4E0E-9FAC-B00D00622557}";
constexpr const char* kIZTVRecIid = "{553D765A-BBE3-4E88-8F49-00C836D92534}";
constexpr const char* kZTVRecLibId = "{B310C8B5-FF10-4634-94D1-96C19506F742}";

// The TV control every slot holds, created in this process from Components/ZTVCtrl.so.
constexpr const char* kZTVCtrlClassId = "{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}";

constexpr int kSlotCount = 10;

// Slot states.
enum ETunerState { tsIdle = 0, tsWaiting = 1, tsRecording = 2, tsRecSchedule = 3 };

// Schedule states GetState reports.
enum EScheduleState { ssUnknown = 0, ssPending = 1, ssRecording = 2, ssPast = 3 };

// The TV control's recording format (IZTVCtrl::RecordingCodecType).
enum CCMRecordCodecType { cctDefault = 0, cctWindowsMedia = 1, cctMPEG2 = 2, cctTP = 3 };

// The TV control's recording state (IZTVCtrl::State).
constexpr int32_t kCtrlRecording = 4;
