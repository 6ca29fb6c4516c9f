#include "ZTVCtrl.h"

#include "TVCont.h"
#include "plat/xml/dom_dispatch.h"

const char* const kZTVCtrlClsid = "{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}";
const char* const kZTVCtrlIid = "{9A726540-9141-437D-BFA1-2011EEE07860}";
const char* const kZTVCtrlLibId = "{8FCA4FBE-5F94-445E-9550-93074201DDE3}";
const char* const kZTVCtrlAppId = "{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}";

const plat::DispatchTable& IZTVCtrl::dispatchTable() {
    static const plat::DispatchTable table{
        plat::method<&IZTVCtrl::Init>(1, "Init"),
        plat::method<&IZTVCtrl::ShowVideo>(2, "ShowVideo"),
        plat::method<&IZTVCtrl::SetWindowPosition>(3, "SetWindowPosition"),
        plat::method<&IZTVCtrl::SizeVideo>(4, "SizeVideo"),
        plat::propGet<&IZTVCtrl::CanTimeshift>(5, "CanTimeshift"),
        plat::propGet<&IZTVCtrl::VideoCapCount>(6, "VideoCapCount"),
        plat::method<&IZTVCtrl::GetVideoCapName>(7, "GetVideoCapName"),
        plat::propGet<&IZTVCtrl::VideoCapIndex>(8, "VideoCapIndex"),
        plat::method<&IZTVCtrl::Configure>(9, "Configure"),
        plat::method<&IZTVCtrl::SetChannel>(10, "SetChannel"),
        plat::propGet<&IZTVCtrl::Channel>(11, "Channel"),
        plat::propGet<&IZTVCtrl::InputType>(12, "InputType"),
        plat::method<&IZTVCtrl::SetInputType>(13, "SetInputType"),
        plat::method<&IZTVCtrl::PlayFile>(14, "PlayFile"),
        plat::method<&IZTVCtrl::RecordFile>(15, "RecordFile"),
        plat::propGet<&IZTVCtrl::State>(16, "State"),
        plat::method<&IZTVCtrl::Stop>(17, "Stop"),
        plat::method<&IZTVCtrl::Pause>(18, "Pause"),
        plat::method<&IZTVCtrl::LiveTV>(19, "LiveTV"),
        plat::method<&IZTVCtrl::Forward>(20, "Forward"),
        plat::method<&IZTVCtrl::Backward>(21, "Backward"),
        plat::method<&IZTVCtrl::SetForwardSpeed>(22, "SetForwardSpeed"),
        plat::method<&IZTVCtrl::GetFilePosition>(23, "GetFilePosition"),
        plat::method<&IZTVCtrl::SetFilePosition>(24, "SetFilePosition"),
        plat::method<&IZTVCtrl::GetTimeshiftPosition>(25, "GetTimeshiftPosition"),
        plat::method<&IZTVCtrl::SetTimeshiftPosition>(26, "SetTimeshiftPosition"),
        plat::propGet<&IZTVCtrl::IsMute>(27, "IsMute"),
        plat::method<&IZTVCtrl::Mute>(28, "Mute"),
        plat::method<&IZTVCtrl::GetVolume>(29, "GetVolume"),
        plat::method<&IZTVCtrl::SetVolume>(30, "SetVolume"),
        plat::method<&IZTVCtrl::VolumeUp>(31, "VolumeUp"),
        plat::method<&IZTVCtrl::VolumeDown>(32, "VolumeDown"),
        plat::propGet<&IZTVCtrl::ResolutionsCount>(33, "ResolutionsCount"),
        plat::method<&IZTVCtrl::GetResolution>(34, "GetResolution"),
        plat::method<&IZTVCtrl::SetResolution>(35, "SetResolution"),
        plat::propGet<&IZTVCtrl::AspectRatio>(36, "AspectRatio"),
        plat::method<&IZTVCtrl::SetAspectRatio>(37, "SetAspectRatio"),
        plat::method<&IZTVCtrl::ToggleAspectRatio>(38, "ToggleAspectRatio"),
        plat::method<&IZTVCtrl::ChangeZoom>(39, "ChangeZoom"),
        plat::method<&IZTVCtrl::SetZoom>(40, "SetZoom"),
        plat::method<&IZTVCtrl::GetZoom>(41, "GetZoom"),
        plat::propGet<&IZTVCtrl::IsCCOn>(42, "IsCCOn"),
        plat::method<&IZTVCtrl::SetCC>(43, "SetCC"),
        plat::propGet<&IZTVCtrl::CanCC>(44, "CanCC"),
        plat::method<&IZTVCtrl::GetProcAmp>(45, "GetProcAmp"),
        plat::method<&IZTVCtrl::SetProcAmp>(46, "SetProcAmp"),
        plat::method<&IZTVCtrl::AutoTuneChannels>(47, "AutoTuneChannels"),
        plat::propGet<&IZTVCtrl::TunedChannelsCount>(48, "TunedChannelsCount"),
        plat::method<&IZTVCtrl::GetTunedChannel>(49, "GetTunedChannel"),
        plat::method<&IZTVCtrl::ShowFilterPropertySheet>(50, "ShowFilterPropertySheet"),
        plat::method<&IZTVCtrl::ShowPinPropertySheet>(51, "ShowPinPropertySheet"),
        plat::propGet<&IZTVCtrl::CanShowFilterPropertySheet>(52, "CanShowFilterPropertySheet"),
        plat::propGet<&IZTVCtrl::CanShowPinPropertySheet>(53, "CanShowPinPropertySheet"),
        plat::method<&IZTVCtrl::EnableTrace>(54, "EnableTrace"),
        plat::method<&IZTVCtrl::SetEventHandler>(55, "SetEventHandler"),
        plat::propGet<&IZTVCtrl::SupportedRecordingCodecTypes>(56, "SupportedRecordingCodecTypes"),
        plat::propGet<&IZTVCtrl::RecordingCodecType>(57, "RecordingCodecType"),
        plat::method<&IZTVCtrl::LoadVideoCaps>(58, "LoadVideoCaps"),
        plat::method<&IZTVCtrl::GetVideoCapRegister>(59, "GetVideoCapRegister"),
        plat::propGet<&IZTVCtrl::VideoDecCount>(60, "VideoDecCount"),
        plat::method<&IZTVCtrl::GetVideoDecData>(61, "GetVideoDecData"),
        plat::propGet<&IZTVCtrl::AudioDecCount>(62, "AudioDecCount"),
        plat::method<&IZTVCtrl::GetAudioDecData>(63, "GetAudioDecData"),
        plat::method<&IZTVCtrl::GetCurrentStateConf>(64, "GetCurrentStateConf"),
        plat::method<&IZTVCtrl::ChangeDigitalChannel>(65, "ChangeDigitalChannel"),
        plat::method<&IZTVCtrl::GetDigitalTuneRequest>(66, "GetDigitalTuneRequest"),
        plat::method<&IZTVCtrl::GetCurrentDigitalChannels>(67, "GetCurrentDigitalChannels"),
        plat::method<&IZTVCtrl::SetTVFormat>(68, "SetTVFormat"),
        plat::method<&IZTVCtrl::TuneDigitalChannel>(69, "TuneDigitalChannel"),
        plat::method<&IZTVCtrl::SubChannelsUp>(70, "SubChannelsUp"),
        plat::method<&IZTVCtrl::SubChannelsDown>(71, "SubChannelsDown"),
        plat::method<&IZTVCtrl::GoUpChannel>(72, "GoUpChannel"),
        plat::method<&IZTVCtrl::GoDownChannel>(73, "GoDownChannel"),
        plat::method<&IZTVCtrl::GoLastChannel>(74, "GoLastChannel"),
        plat::method<&IZTVCtrl::InitStage2>(75, "InitStage2"),
        plat::method<&IZTVCtrl::GetDeinterlaceModes>(76, "GetDeinterlaceModes"),
        plat::method<&IZTVCtrl::AddToMsgHost>(77, "AddToMsgHost"),
        plat::method<&IZTVCtrl::RemoveFromMsgHost>(78, "RemoveFromMsgHost"),
        plat::method<&IZTVCtrl::SetWindowParent>(79, "SetWindowParent"),
        plat::method<&IZTVCtrl::GetDigitalMajorAndMinor>(80, "GetDigitalMajorAndMinor"),
        plat::method<&IZTVCtrl::CheckDigitalSubChannel>(81, "CheckDigitalSubChannel"),
        plat::method<&IZTVCtrl::CheckGraphEvent>(82, "CheckGraphEvent"),
        plat::method<&IZTVCtrl::GetGraphControls>(83, "GetGraphControls"),
        plat::method<&IZTVCtrl::StopMedia>(84, "StopMedia"),
        plat::method<&IZTVCtrl::RunMedia>(85, "RunMedia"),
        plat::method<&IZTVCtrl::PauseMedia>(86, "PauseMedia"),
        plat::method<&IZTVCtrl::RunWMConfig>(87, "RunWMConfig"),
        plat::method<&IZTVCtrl::SetCrop>(88, "SetCrop"),
        plat::method<&IZTVCtrl::GetCrop>(89, "GetCrop"),
        plat::propGet<&IZTVCtrl::FFDShowPresets>(90, "FFDShowPresets"),
        plat::method<&IZTVCtrl::SetFFDShowPreset>(91, "SetFFDShowPreset"),
        plat::propGet<&IZTVCtrl::VideoRenderer>(92, "VideoRenderer"),
        plat::propGet<&IZTVCtrl::LastError>(93, "LastError"),
        plat::method<&IZTVCtrl::RenderBitmap>(94, "RenderBitmap"),
        plat::method<&IZTVCtrl::SaveScreenCap>(95, "SaveScreenCap"),
        plat::method<&IZTVCtrl::GetVideoSizes>(96, "GetVideoSizes"),
        plat::method<&IZTVCtrl::ShowCursor>(97, "ShowCursor"),
        plat::method<&IZTVCtrl::RedrawWindowless>(98, "RedrawWindowless"),
        plat::method<&IZTVCtrl::GetDigitalSignal>(99, "GetDigitalSignal"),
        plat::method<&IZTVCtrl::SetDigitalInputType>(100, "SetDigitalInputType"),
        plat::method<&IZTVCtrl::TuneDigital>(101, "TuneDigital"),
        plat::method<&IZTVCtrl::GoFullScreen>(102, "GoFullScreen"),
        plat::propGet<&IZTVCtrl::ChannelID>(103, "ChannelID"),
        plat::method<&IZTVCtrl::RenderBitmapDirect>(104, "RenderBitmapDirect"),
        plat::method<&IZTVCtrl::TuneDigitalATSC>(105, "TuneDigitalATSC"),
        plat::method<&IZTVCtrl::TuneDigitalDVB>(106, "TuneDigitalDVB"),
        plat::method<&IZTVCtrl::GetTuneDigitalInfo>(107, "GetTuneDigitalInfo"),
        plat::method<&IZTVCtrl::GetMpeg2DataInterface>(108, "GetMpeg2DataInterface"),
        plat::method<&IZTVCtrl::GetMpeg2Data>(109, "GetMpeg2Data"),
        plat::method<&IZTVCtrl::PlayFileEx>(110, "PlayFileEx"),
        plat::propGet<&IZTVCtrl::FilePrograms>(111, "FilePrograms"),
        plat::method<&IZTVCtrl::SetFileProgram>(112, "SetFileProgram"),
        plat::propGet<&IZTVCtrl::FileProgram>(113, "FileProgram"),
        plat::propGet<&IZTVCtrl::DigitalProgramNumber>(114, "DigitalProgramNumber"),
        plat::method<&IZTVCtrl::CheckIfLegal>(115, "CheckIfLegal"),
        plat::propGet<&IZTVCtrl::CurrentVideoPID>(116, "CurrentVideoPID"),
        plat::propGet<&IZTVCtrl::CurrentAudioPID>(117, "CurrentAudioPID"),
        plat::propGet<&IZTVCtrl::DigitalAudioCount>(118, "DigitalAudioCount"),
        plat::method<&IZTVCtrl::GetDigitalAudioInfo>(119, "GetDigitalAudioInfo"),
        plat::method<&IZTVCtrl::SetCurrentVideoPID>(120, "SetCurrentVideoPID"),
        plat::method<&IZTVCtrl::SetCurrentAudioPID>(121, "SetCurrentAudioPID"),
        plat::method<&IZTVCtrl::CallTunerFunc>(122, "CallTunerFunc"),
    };
    return table;
}

CZTVCtrl::CZTVCtrl() : m_pTVCont(std::make_unique<CTVCont>()) {}

CZTVCtrl::~CZTVCtrl() {
    try {
        m_pTVCont.reset();
    } catch (...) {
    }
}

plat::HResult CZTVCtrl::Init(int32_t hWnd, plat::VariantBool bTimeShift, int32_t lVideoCapIndex,
                             plat::Dispatch* pSettings) {
    try {
        CTVCont& c = *m_pTVCont;
        if (pSettings) {
            c.SetSettingsDocument(RemoteSettingsDoc(plat::DispatchRef(pSettings)));
            c.m_sCurrentTuneProfile = c.GetSettingString("TV", "CurrentTuneProfile", "Default");
        }
        c.m_nCaptureIndex = lVideoCapIndex;
        if (hWnd != 0) c.m_hHostWnd = hWnd;
        if (!c.m_bInitialized) {
            const bool timeshift = bTimeShift.value == -1;
            c.m_bUseSBE = timeshift;
            try {
                c.InitCtrl(c.m_hHostWnd);
            } catch (...) {
            }
            c.m_bUseSBE = timeshift;
            try {
                c.InitAll();
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::CanTimeshift(plat::VariantBool* pVal) {
    try {
        *pVal = plat::VariantBool(m_pTVCont->CheckStreamBufferSink());
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::State(int32_t* pVal) {
    try {
        *pVal = m_pTVCont->GetState(*pVal);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::EnableTrace(plat::VariantBool bEnable) {
    try {
        m_pTVCont->EnableTrace(bEnable.value == -1);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::AddToMsgHost(int32_t lWnd, int32_t lMsg) {
    try {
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

plat::HResult CZTVCtrl::LastError(std::string* pVal) {
    try {
        *pVal = m_pTVCont->m_sLastError;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::StopMedia() {
    try {
        m_pTVCont->stopMedia(0);
    } catch (...) {
    }
    return plat::S_OK;
}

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

plat::DispatchRef CreateZTVCtrl() { return plat::makeObject<CZTVCtrl>(); }

const plat::ModuleInfo& ZTVCtrlModuleInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        m.appId = kZTVCtrlAppId;
        m.appIdName = "ZTVCtrl";
        m.moduleKeyName = "ZTVCtrl.DLL";
        plat::ClassInfo c;
        c.clsid = kZTVCtrlClsid;
        c.progId = "ZTVCtrl";
        c.versionedProgId = "ZTVCtrl.1";
        c.description = "ZTVCtrl Class";
        c.classDescription = "ZTVCtrl Object";
        // Written as the class key has always carried it.
        c.typeLib = "{8FCA4FBE-5F94-445e-9550-93074201DDE3}";
        c.threadingModel = "Apartment";
        c.create = &CreateZTVCtrl;
        m.classes.push_back(c);
        plat::TypeLibInfo t;
        t.libId = kZTVCtrlLibId;
        t.version = "1.0";
        t.locale = "409";
        t.helpString = "KetTV.ZTVCtrl 1.0 Type Library";
        m.typeLib = t;
        return m;
    }();
    return info;
}
