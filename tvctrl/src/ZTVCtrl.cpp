/*
 * Exposes the TV controller to automation clients and describes the module for COM registration.
 * The dispatch table ties each public id and name to an interface member, and the CZTVCtrl methods
 * pass calls on to the one CTVCont the object owns. Exceptions stop at this boundary and the
 * methods return S_OK regardless, so a client learns of trouble only from output values. Init has
 * to come first, since it hands over the settings, host window and capture index before it starts
 * the controller. The module description leads back to the object through its creation function.
 */
#include "ZTVCtrl.h"

#include "TVCont.h"
#include "plat/xml/dom_dispatch.h"

// These strings are the control's public identity. Registry entries and compiled clients refer to
// them, so changing one cuts off every client built against the old value.
const char* const kZTVCtrlClsid = "{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}";
const char* const kZTVCtrlIid = "{9A726540-9141-437D-BFA1-2011EEE07860}";
// The same identifier is spelled out again as the class's typeLib in ZTVCtrlModuleInfo, so the two
// have to be changed together.
const char* const kZTVCtrlLibId = "{8FCA4FBE-5F94-445E-9550-93074201DDE3}";
const char* const kZTVCtrlAppId = "{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}";

// The table is built on the first call and shared by later ones; the reference stays valid until
// the process ends. Late-bound clients find a member by name and early-bound ones by id, so both
// are a contract: renaming or renumbering an entry breaks callers even though the code still
// compiles. Only property reads and methods are registered, no property writes, so a client reads
// AspectRatio as a property but changes it by calling SetAspectRatio.
const plat::DispatchTable& IZTVCtrl::dispatchTable() {
    static const plat::DispatchTable table{
        plat::method<&IZTVCtrl::Init>(ztvctrl_id::kInit, "Init"),
        plat::method<&IZTVCtrl::ShowVideo>(ztvctrl_id::kShowVideo, "ShowVideo"),
        plat::method<&IZTVCtrl::SetWindowPosition>(ztvctrl_id::kSetWindowPosition, "SetWindowPosition"),
        plat::method<&IZTVCtrl::SizeVideo>(ztvctrl_id::kSizeVideo, "SizeVideo"),
        plat::propGet<&IZTVCtrl::CanTimeshift>(ztvctrl_id::kCanTimeshift, "CanTimeshift"),
        plat::propGet<&IZTVCtrl::VideoCapCount>(ztvctrl_id::kVideoCapCount, "VideoCapCount"),
        plat::method<&IZTVCtrl::GetVideoCapName>(ztvctrl_id::kGetVideoCapName, "GetVideoCapName"),
        plat::propGet<&IZTVCtrl::VideoCapIndex>(ztvctrl_id::kVideoCapIndex, "VideoCapIndex"),
        plat::method<&IZTVCtrl::Configure>(ztvctrl_id::kConfigure, "Configure"),
        plat::method<&IZTVCtrl::SetChannel>(ztvctrl_id::kSetChannel, "SetChannel"),
        plat::propGet<&IZTVCtrl::Channel>(ztvctrl_id::kChannel, "Channel"),
        plat::propGet<&IZTVCtrl::InputType>(ztvctrl_id::kInputType, "InputType"),
        plat::method<&IZTVCtrl::SetInputType>(ztvctrl_id::kSetInputType, "SetInputType"),
        plat::method<&IZTVCtrl::PlayFile>(ztvctrl_id::kPlayFile, "PlayFile"),
        plat::method<&IZTVCtrl::RecordFile>(ztvctrl_id::kRecordFile, "RecordFile"),
        plat::propGet<&IZTVCtrl::State>(ztvctrl_id::kState, "State"),
        plat::method<&IZTVCtrl::Stop>(ztvctrl_id::kStop, "Stop"),
        plat::method<&IZTVCtrl::Pause>(ztvctrl_id::kPause, "Pause"),
        plat::method<&IZTVCtrl::LiveTV>(ztvctrl_id::kLiveTV, "LiveTV"),
        plat::method<&IZTVCtrl::Forward>(ztvctrl_id::kForward, "Forward"),
        plat::method<&IZTVCtrl::Backward>(ztvctrl_id::kBackward, "Backward"),
        plat::method<&IZTVCtrl::SetForwardSpeed>(ztvctrl_id::kSetForwardSpeed, "SetForwardSpeed"),
        plat::method<&IZTVCtrl::GetFilePosition>(ztvctrl_id::kGetFilePosition, "GetFilePosition"),
        plat::method<&IZTVCtrl::SetFilePosition>(ztvctrl_id::kSetFilePosition, "SetFilePosition"),
        plat::method<&IZTVCtrl::GetTimeshiftPosition>(ztvctrl_id::kGetTimeshiftPosition, "GetTimeshiftPosition"),
        plat::method<&IZTVCtrl::SetTimeshiftPosition>(ztvctrl_id::kSetTimeshiftPosition, "SetTimeshiftPosition"),
        plat::propGet<&IZTVCtrl::IsMute>(ztvctrl_id::kIsMute, "IsMute"),
        plat::method<&IZTVCtrl::Mute>(ztvctrl_id::kMute, "Mute"),
        plat::method<&IZTVCtrl::GetVolume>(ztvctrl_id::kGetVolume, "GetVolume"),
        plat::method<&IZTVCtrl::SetVolume>(ztvctrl_id::kSetVolume, "SetVolume"),
        plat::method<&IZTVCtrl::VolumeUp>(ztvctrl_id::kVolumeUp, "VolumeUp"),
        plat::method<&IZTVCtrl::VolumeDown>(ztvctrl_id::kVolumeDown, "VolumeDown"),
        plat::propGet<&IZTVCtrl::ResolutionsCount>(ztvctrl_id::kResolutionsCount, "ResolutionsCount"),
        plat::method<&IZTVCtrl::GetResolution>(ztvctrl_id::kGetResolution, "GetResolution"),
        plat::method<&IZTVCtrl::SetResolution>(ztvctrl_id::kSetResolution, "SetResolution"),
        plat::propGet<&IZTVCtrl::AspectRatio>(ztvctrl_id::kAspectRatio, "AspectRatio"),
        plat::method<&IZTVCtrl::SetAspectRatio>(ztvctrl_id::kSetAspectRatio, "SetAspectRatio"),
        plat::method<&IZTVCtrl::ToggleAspectRatio>(ztvctrl_id::kToggleAspectRatio, "ToggleAspectRatio"),
        plat::method<&IZTVCtrl::ChangeZoom>(ztvctrl_id::kChangeZoom, "ChangeZoom"),
        plat::method<&IZTVCtrl::SetZoom>(ztvctrl_id::kSetZoom, "SetZoom"),
        plat::method<&IZTVCtrl::GetZoom>(ztvctrl_id::kGetZoom, "GetZoom"),
        plat::propGet<&IZTVCtrl::IsCCOn>(ztvctrl_id::kIsCCOn, "IsCCOn"),
        plat::method<&IZTVCtrl::SetCC>(ztvctrl_id::kSetCC, "SetCC"),
        plat::propGet<&IZTVCtrl::CanCC>(ztvctrl_id::kCanCC, "CanCC"),
        plat::method<&IZTVCtrl::GetProcAmp>(ztvctrl_id::kGetProcAmp, "GetProcAmp"),
        plat::method<&IZTVCtrl::SetProcAmp>(ztvctrl_id::kSetProcAmp, "SetProcAmp"),
        plat::method<&IZTVCtrl::AutoTuneChannels>(ztvctrl_id::kAutoTuneChannels, "AutoTuneChannels"),
        plat::propGet<&IZTVCtrl::TunedChannelsCount>(ztvctrl_id::kTunedChannelsCount, "TunedChannelsCount"),
        plat::method<&IZTVCtrl::GetTunedChannel>(ztvctrl_id::kGetTunedChannel, "GetTunedChannel"),
        plat::method<&IZTVCtrl::ShowFilterPropertySheet>(ztvctrl_id::kShowFilterPropertySheet, "ShowFilterPropertySheet"),
        plat::method<&IZTVCtrl::ShowPinPropertySheet>(ztvctrl_id::kShowPinPropertySheet, "ShowPinPropertySheet"),
        plat::propGet<&IZTVCtrl::CanShowFilterPropertySheet>(ztvctrl_id::kCanShowFilterPropertySheet, "CanShowFilterPropertySheet"),
        plat::propGet<&IZTVCtrl::CanShowPinPropertySheet>(ztvctrl_id::kCanShowPinPropertySheet, "CanShowPinPropertySheet"),
        plat::method<&IZTVCtrl::EnableTrace>(ztvctrl_id::kEnableTrace, "EnableTrace"),
        plat::method<&IZTVCtrl::SetEventHandler>(ztvctrl_id::kSetEventHandler, "SetEventHandler"),
        plat::propGet<&IZTVCtrl::SupportedRecordingCodecTypes>(ztvctrl_id::kSupportedRecordingCodecTypes, "SupportedRecordingCodecTypes"),
        plat::propGet<&IZTVCtrl::RecordingCodecType>(ztvctrl_id::kRecordingCodecType, "RecordingCodecType"),
        plat::method<&IZTVCtrl::LoadVideoCaps>(ztvctrl_id::kLoadVideoCaps, "LoadVideoCaps"),
        plat::method<&IZTVCtrl::GetVideoCapRegister>(ztvctrl_id::kGetVideoCapRegister, "GetVideoCapRegister"),
        plat::propGet<&IZTVCtrl::VideoDecCount>(ztvctrl_id::kVideoDecCount, "VideoDecCount"),
        plat::method<&IZTVCtrl::GetVideoDecData>(ztvctrl_id::kGetVideoDecData, "GetVideoDecData"),
        plat::propGet<&IZTVCtrl::AudioDecCount>(ztvctrl_id::kAudioDecCount, "AudioDecCount"),
        plat::method<&IZTVCtrl::GetAudioDecData>(ztvctrl_id::kGetAudioDecData, "GetAudioDecData"),
        plat::method<&IZTVCtrl::GetCurrentStateConf>(ztvctrl_id::kGetCurrentStateConf, "GetCurrentStateConf"),
        plat::method<&IZTVCtrl::ChangeDigitalChannel>(ztvctrl_id::kChangeDigitalChannel, "ChangeDigitalChannel"),
        plat::method<&IZTVCtrl::GetDigitalTuneRequest>(ztvctrl_id::kGetDigitalTuneRequest, "GetDigitalTuneRequest"),
        plat::method<&IZTVCtrl::GetCurrentDigitalChannels>(ztvctrl_id::kGetCurrentDigitalChannels, "GetCurrentDigitalChannels"),
        plat::method<&IZTVCtrl::SetTVFormat>(ztvctrl_id::kSetTVFormat, "SetTVFormat"),
        plat::method<&IZTVCtrl::TuneDigitalChannel>(ztvctrl_id::kTuneDigitalChannel, "TuneDigitalChannel"),
        plat::method<&IZTVCtrl::SubChannelsUp>(ztvctrl_id::kSubChannelsUp, "SubChannelsUp"),
        plat::method<&IZTVCtrl::SubChannelsDown>(ztvctrl_id::kSubChannelsDown, "SubChannelsDown"),
        plat::method<&IZTVCtrl::GoUpChannel>(ztvctrl_id::kGoUpChannel, "GoUpChannel"),
        plat::method<&IZTVCtrl::GoDownChannel>(ztvctrl_id::kGoDownChannel, "GoDownChannel"),
        plat::method<&IZTVCtrl::GoLastChannel>(ztvctrl_id::kGoLastChannel, "GoLastChannel"),
        plat::method<&IZTVCtrl::InitStage2>(ztvctrl_id::kInitStage2, "InitStage2"),
        plat::method<&IZTVCtrl::GetDeinterlaceModes>(ztvctrl_id::kGetDeinterlaceModes, "GetDeinterlaceModes"),
        plat::method<&IZTVCtrl::AddToMsgHost>(ztvctrl_id::kAddToMsgHost, "AddToMsgHost"),
        plat::method<&IZTVCtrl::RemoveFromMsgHost>(ztvctrl_id::kRemoveFromMsgHost, "RemoveFromMsgHost"),
        plat::method<&IZTVCtrl::SetWindowParent>(ztvctrl_id::kSetWindowParent, "SetWindowParent"),
        plat::method<&IZTVCtrl::GetDigitalMajorAndMinor>(ztvctrl_id::kGetDigitalMajorAndMinor, "GetDigitalMajorAndMinor"),
        plat::method<&IZTVCtrl::CheckDigitalSubChannel>(ztvctrl_id::kCheckDigitalSubChannel, "CheckDigitalSubChannel"),
        plat::method<&IZTVCtrl::CheckGraphEvent>(ztvctrl_id::kCheckGraphEvent, "CheckGraphEvent"),
        plat::method<&IZTVCtrl::GetGraphControls>(ztvctrl_id::kGetGraphControls, "GetGraphControls"),
        plat::method<&IZTVCtrl::StopMedia>(ztvctrl_id::kStopMedia, "StopMedia"),
        plat::method<&IZTVCtrl::RunMedia>(ztvctrl_id::kRunMedia, "RunMedia"),
        plat::method<&IZTVCtrl::PauseMedia>(ztvctrl_id::kPauseMedia, "PauseMedia"),
        plat::method<&IZTVCtrl::RunWMConfig>(ztvctrl_id::kRunWMConfig, "RunWMConfig"),
        plat::method<&IZTVCtrl::SetCrop>(ztvctrl_id::kSetCrop, "SetCrop"),
        plat::method<&IZTVCtrl::GetCrop>(ztvctrl_id::kGetCrop, "GetCrop"),
        plat::propGet<&IZTVCtrl::FFDShowPresets>(ztvctrl_id::kFFDShowPresets, "FFDShowPresets"),
        plat::method<&IZTVCtrl::SetFFDShowPreset>(ztvctrl_id::kSetFFDShowPreset, "SetFFDShowPreset"),
        plat::propGet<&IZTVCtrl::VideoRenderer>(ztvctrl_id::kVideoRenderer, "VideoRenderer"),
        plat::propGet<&IZTVCtrl::LastError>(ztvctrl_id::kLastError, "LastError"),
        plat::method<&IZTVCtrl::RenderBitmap>(ztvctrl_id::kRenderBitmap, "RenderBitmap"),
        plat::method<&IZTVCtrl::SaveScreenCap>(ztvctrl_id::kSaveScreenCap, "SaveScreenCap"),
        plat::method<&IZTVCtrl::GetVideoSizes>(ztvctrl_id::kGetVideoSizes, "GetVideoSizes"),
        plat::method<&IZTVCtrl::ShowCursor>(ztvctrl_id::kShowCursor, "ShowCursor"),
        plat::method<&IZTVCtrl::RedrawWindowless>(ztvctrl_id::kRedrawWindowless, "RedrawWindowless"),
        plat::method<&IZTVCtrl::GetDigitalSignal>(ztvctrl_id::kGetDigitalSignal, "GetDigitalSignal"),
        plat::method<&IZTVCtrl::SetDigitalInputType>(ztvctrl_id::kSetDigitalInputType, "SetDigitalInputType"),
        plat::method<&IZTVCtrl::TuneDigital>(ztvctrl_id::kTuneDigital, "TuneDigital"),
        plat::method<&IZTVCtrl::GoFullScreen>(ztvctrl_id::kGoFullScreen, "GoFullScreen"),
        plat::propGet<&IZTVCtrl::ChannelID>(ztvctrl_id::kChannelID, "ChannelID"),
        plat::method<&IZTVCtrl::RenderBitmapDirect>(ztvctrl_id::kRenderBitmapDirect, "RenderBitmapDirect"),
        plat::method<&IZTVCtrl::TuneDigitalATSC>(ztvctrl_id::kTuneDigitalATSC, "TuneDigitalATSC"),
        plat::method<&IZTVCtrl::TuneDigitalDVB>(ztvctrl_id::kTuneDigitalDVB, "TuneDigitalDVB"),
        plat::method<&IZTVCtrl::GetTuneDigitalInfo>(ztvctrl_id::kGetTuneDigitalInfo, "GetTuneDigitalInfo"),
        plat::method<&IZTVCtrl::GetMpeg2DataInterface>(ztvctrl_id::kGetMpeg2DataInterface, "GetMpeg2DataInterface"),
        plat::method<&IZTVCtrl::GetMpeg2Data>(ztvctrl_id::kGetMpeg2Data, "GetMpeg2Data"),
        plat::method<&IZTVCtrl::PlayFileEx>(ztvctrl_id::kPlayFileEx, "PlayFileEx"),
        plat::propGet<&IZTVCtrl::FilePrograms>(ztvctrl_id::kFilePrograms, "FilePrograms"),
        plat::method<&IZTVCtrl::SetFileProgram>(ztvctrl_id::kSetFileProgram, "SetFileProgram"),
        plat::propGet<&IZTVCtrl::FileProgram>(ztvctrl_id::kFileProgram, "FileProgram"),
        plat::propGet<&IZTVCtrl::DigitalProgramNumber>(ztvctrl_id::kDigitalProgramNumber, "DigitalProgramNumber"),
        plat::method<&IZTVCtrl::CheckIfLegal>(ztvctrl_id::kCheckIfLegal, "CheckIfLegal"),
        plat::propGet<&IZTVCtrl::CurrentVideoPID>(ztvctrl_id::kCurrentVideoPID, "CurrentVideoPID"),
        plat::propGet<&IZTVCtrl::CurrentAudioPID>(ztvctrl_id::kCurrentAudioPID, "CurrentAudioPID"),
        plat::propGet<&IZTVCtrl::DigitalAudioCount>(ztvctrl_id::kDigitalAudioCount, "DigitalAudioCount"),
        plat::method<&IZTVCtrl::GetDigitalAudioInfo>(ztvctrl_id::kGetDigitalAudioInfo, "GetDigitalAudioInfo"),
        plat::method<&IZTVCtrl::SetCurrentVideoPID>(ztvctrl_id::kSetCurrentVideoPID, "SetCurrentVideoPID"),
        plat::method<&IZTVCtrl::SetCurrentAudioPID>(ztvctrl_id::kSetCurrentAudioPID, "SetCurrentAudioPID"),
        plat::method<&IZTVCtrl::CallTunerFunc>(ztvctrl_id::kCallTunerFunc, "CallTunerFunc"),
    };
    return table;
}

// The controller exists from construction, which is why the methods below use m_pTVCont without a
// null test. Its InitCtrl and InitAll do not run until the client calls Init.
CZTVCtrl::CZTVCtrl() : m_pTVCont(std::make_unique<CTVCont>()) {}

CZTVCtrl::~CZTVCtrl() {
    try {
        // Destroys the controller in the destructor's body, while the other members of this object
        // still exist, rather than leaving it to member destruction.
        m_pTVCont.reset();
    } catch (...) {
    }
}

// Takes the client's settings, capture index and host window, then starts the controller in two
// stages. It may be called again: the settings, index and window are taken each time, but once
// m_bInitialized is set the stages are skipped, and with them any change to bTimeShift.
plat::HResult CZTVCtrl::Init(int32_t hWnd, plat::VariantBool bTimeShift, int32_t lVideoCapIndex,
                             plat::Dispatch* pSettings) {
    try {
        CTVCont& c = *m_pTVCont;
        // The settings object is optional; with null, the controller keeps the document and
        // profile name it already has.
        if (pSettings) {
            // The document must be in place before the profile name is looked up on the next line,
            // and both before InitCtrl and InitAll run, so that start-up works with the client's
            // settings.
            c.SetSettingsDocument(RemoteSettingsDoc(plat::DispatchRef(pSettings)));
            c.m_sCurrentTuneProfile = c.GetSettingString("TV", "CurrentTuneProfile", "Default");
        }
        // Stored as given, with no range check here, and ahead of the start-up stages so that they
        // can use it.
        c.m_nCaptureIndex = lVideoCapIndex;
        // Zero means no new window: a handle from an earlier call is kept rather than erased.
        if (hWnd != 0) c.m_hHostWnd = hWnd;
        if (!c.m_bInitialized) {
            // An automation true is -1, and only that exact value counts. A client that passes 1
            // gets no time shifting.
            const bool timeshift = bTimeShift.value == -1;
            c.m_bUseSBE = timeshift;
            // Each stage has its own try block, so an exception in InitCtrl does not keep InitAll
            // from running. Merging the two blocks would change that.
            try {
                c.InitCtrl(c.m_hHostWnd);
            } catch (...) {
            }
            // Set a second time so that InitAll starts from the client's choice, whatever InitCtrl
            // has done to the flag in between.
            c.m_bUseSBE = timeshift;
            try {
                c.InitAll();
            } catch (...) {
            }
        }
    } catch (...) {
    }
    // Returned even when a stage threw, so the result does not tell the client whether the
    // controller started.
    return plat::S_OK;
}

plat::HResult CZTVCtrl::CanTimeshift(plat::VariantBool* pVal) {
    // The check runs before the assignment, so if it throws the client's variable keeps its
    // earlier value. The same holds for the other methods here that fill in pVal.
    try {
        *pVal = plat::VariantBool(m_pTVCont->CheckStreamBufferSink());
    } catch (...) {
    }
    return plat::S_OK;
}

// The output is also an input: the value already in *pVal is passed to GetState. Callers must
// therefore set it before the call and not hand in an uninitialised variable.
plat::HResult CZTVCtrl::State(int32_t* pVal) {
    try {
        *pVal = m_pTVCont->GetState(*pVal);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::EnableTrace(plat::VariantBool bEnable) {
    try {
        // As in Init, only -1 turns the option on; any other number, 1 included, turns it off.
        m_pTVCont->EnableTrace(bEnable.value == -1);
    } catch (...) {
    }
    return plat::S_OK;
}

// Registers a window together with the message number to use for it. RemoveFromMsgHost undoes this
// by window alone, so the client need not remember the number.
plat::HResult CZTVCtrl::AddToMsgHost(int32_t lWnd, int32_t lMsg) {
    try {
        // The number arrives signed from the automation call, while the controller takes it
        // unsigned. The cast keeps the bit pattern, so a value above 0x7FFFFFFF that arrived as a
        // negative number comes out right.
        m_pTVCont->AddMsgHost(lWnd, static_cast<uint32_t>(lMsg));
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::RemoveFromMsgHost(int32_t lWnd) {
    try {
        m_pTVCont->RemoveMsgHost(lWnd);
    } catch (...) {
    }
    return plat::S_OK;
}

// Gives the client the controller's stored error text. Reading it does not clear it, so the same
// text can be returned again after later calls that went well.
plat::HResult CZTVCtrl::LastError(std::string* pVal) {
    try {
        *pVal = m_pTVCont->m_sLastError;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::StopMedia() {
    try {
        // The argument is fixed at 0 here, so a client cannot choose another value through this
        // interface.
        m_pTVCont->stopMedia(0);
    } catch (...) {
    }
    return plat::S_OK;
}

// Passes straight to the controller with no check that Init has run. S_OK says only that the call
// was made; a client that needs to know the outcome should read State afterwards. PauseMedia works
// the same way.
plat::HResult CZTVCtrl::RunMedia() {
    try {
        m_pTVCont->runMedia();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::PauseMedia() {
    try {
        m_pTVCont->pauseMedia();
    } catch (...) {
    }
    return plat::S_OK;
}

// The creation function named in the class entry below. Each call makes a new object with a
// CTVCont of its own, so two clients that each create the control do not share a controller.
plat::DispatchRef CreateZTVCtrl() { return plat::makeObject<CZTVCtrl>(); }

// Describes the module to the code that registers it and creates its objects: one class and one
// type library. The lambda fills the record on the first call, and later calls return the same
// constant record.
const plat::ModuleInfo& ZTVCtrlModuleInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        // An in-process server is loaded into the client's own process, so a crash in the control
        // takes the client down with it.
        m.kind = plat::ServerKind::InProcess;
        m.appId = kZTVCtrlAppId;
        m.appIdName = "ZTVCtrl";
        m.moduleKeyName = "ZTVCtrl.DLL";
        plat::ClassInfo c;
        c.clsid = kZTVCtrlClsid;
        // The plain name lets scripts create the control without naming a version, while the
        // second name pins version 1. Both must stay as they are for clients that create the
        // object by name.
        c.progId = "ZTVCtrl";
        c.versionedProgId = "ZTVCtrl.1";
        c.description = "ZTVCtrl Class";
        c.classDescription = "ZTVCtrl Object";
        // Written as the class key has always carried it.
        c.typeLib = "{8FCA4FBE-5F94-445e-9550-93074201DDE3}";
        // Under COM's apartment model, calls reach an object on the thread of the apartment that
        // created it. The methods above take no lock of their own, so another threading model
        // would let calls overlap inside them.
        c.threadingModel = "Apartment";
        c.create = &CreateZTVCtrl;
        // The entry is copied into the list, so a field set on c after this line would not reach
        // the module record.
        m.classes.push_back(c);
        plat::TypeLibInfo t;
        t.libId = kZTVCtrlLibId;
        t.version = "1.0";
        // A locale identifier in hexadecimal without a prefix, the form used under type library
        // registry keys; 0x409 is US English.
        t.locale = "409";
        t.helpString = "KetTV.ZTVCtrl 1.0 Type Library";
        m.typeLib = t;
        return m;
    }();
    return info;
}
