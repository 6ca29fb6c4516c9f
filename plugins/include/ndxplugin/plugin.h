#pragma once
// The plug-in contract: INDXPlugin, which every plug-in library's first class implements,
// and INDXServices, the host object a plug-in receives for its settings and user
// interface. Both are dual interfaces of the shell's type library NDXCtrl; the dispatch
// ids are the ones hosts and plug-ins in other languages use.
//
// Texts are UTF-8. Boolean outs are automation booleans (true = -1). An out value that a
// method does not write stays as the caller set it, so callers pass it empty and read an
// empty answer as "missing".
#include <cstdint>
#include <string>

#include "plat/com.h"

namespace ndx {

using plat::HResult;
using plat::VariantBool;

constexpr const char* kNdxCtrlLibId = "{84DB820F-E20B-4832-BBC5-06524CB6A944}";
// The type library's help strings: the library's, an interface's ("INDXServices Interface")
// and a host method's ("method GetValue"; the plug-in interface's methods carry the bare name).
constexpr const char* kNdxCtrlHelpString = "Nuvadex Type Library";
inline std::string InterfaceHelpString(const std::string& name) { return name + " Interface"; }
inline std::string HostMethodHelpString(const std::string& method) { return "method " + method; }
constexpr const char* kIID_INDXPlugin = "{D7AAA290-49F1-450C-BCCD-3FCAF7D49978}";
constexpr const char* kIID_INDXServices = "{2662D409-89D7-49A8-B91A-64C2F52CCFF8}";

// Declared by the type library for components beside the shell; no class of the shell
// implements them. Application's interface has no methods.
constexpr const char* kCLSID_Application = "{3C4D7F26-2364-4A23-93C9-4A4FC96FA0B8}";
constexpr const char* kIID_IApplication = "{5E9FEF0F-7809-4730-83F2-C80DD615980C}";
constexpr const char* kCLSID_MusicCtrlObj = "{52D38718-0FA4-437B-B0E9-D9B7C15C66ED}";
constexpr const char* kIID_IMusicCtrlObj = "{04A62DE8-0A3C-470B-BE17-113FACF8150E}";

class IApplication : public plat::Dispatch {};

// IMusicCtrlObj is dispatch only: its methods by dispatch id, each answering a short.
enum class MusicCtrlDispId : int32_t {
    GetArtistData = 1, GetAlbumDataForArtist, GetFilesForArtistAlbum, GetOutputDevices, GetPlaylists,
    SetCurrentPlaylist, GetCatalogs, SetCurrentCatalog, SetCurrentDevice, GetSelectedFiles,
    AddFileToSelected, RemoveFileFromSelected, MoveSelectedUp, MoveSelectedDown, GetCurrentState,
    GetCurrentPosition, ClearSelected, PlayFile, NextAlbum, PrevAlbum,
    NextArtist, PrevArtist, Stop, Pause, NextTrack,
    PrevTrack, SetVolume, GetVolume, SetVolumeUp, SetVolumeDown,
    GoForward, GoBackward, SelectArtist, SelectAlbum, GoArtists,
    GoAlbums, GoSelected, GoAlbumFiles, GetCurrentCatalog, SelectAll,
    GetAlbumData,
};
static_assert(static_cast<int32_t>(MusicCtrlDispId::GetAlbumData) == 41);

// What a plug-in may ask of its host. Every method returns S_OK.
class INDXServices : public plat::Dispatch {
public:
    // Leaves sValue untouched when the plug-in's value table has no such name.
    virtual HResult GetValue(const std::string& sName, std::string* sValue) = 0;
    virtual HResult SetValue(const std::string& sName, const std::string& sVal) = 0;
    virtual HResult RunView(const std::string& sView) = 0;
    virtual HResult ShowEdit(const std::string& sTitle, std::string* sValue, int32_t* lpRet) = 0;
    // lpRet in: the row to preselect (from 0); out: the chosen row, or -1.
    virtual HResult ShowList(const std::string& sTitle, const std::string& sStrings, int32_t* lpRet) = 0;
    virtual HResult RefreshView(VariantBool bRefresh) = 0;
    virtual HResult RefreshMenu() = 0;
    virtual HResult OpenWait(const std::string& sMsg) = 0;
    virtual HResult CloseWait() = 0;
    virtual HResult ShowMessage(const std::string& sTitle, const std::string& sMsg, int32_t lType,
                                int32_t* lpRet) = 0;
    virtual HResult PublishData(int32_t lIndex) = 0;
    virtual HResult RunWebBrowser(const std::string& sURL) = 0;
    virtual HResult RunVideoPlayer(const std::string& sStrings) = 0;
    virtual HResult RunMusicPlayer(const std::string& sStrings) = 0;
    virtual HResult RunPhotosViewer(const std::string& sStrings) = 0;
    virtual HResult DeleteValue(const std::string& sName) = 0;
    virtual HResult ClearAllValues() = 0;
    // Tells the feed windows showing sID to read their values again; any thread may call it.
    virtual HResult RefreshFeed(const std::string& sID) = 0;

    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::method<&INDXServices::GetValue>(1, "GetValue"),
            plat::method<&INDXServices::SetValue>(2, "SetValue"),
            plat::method<&INDXServices::RunView>(3, "RunView"),
            plat::method<&INDXServices::ShowEdit>(4, "ShowEdit"),
            plat::method<&INDXServices::ShowList>(5, "ShowList"),
            plat::method<&INDXServices::RefreshView>(6, "RefreshView"),
            plat::method<&INDXServices::RefreshMenu>(7, "RefreshMenu"),
            plat::method<&INDXServices::OpenWait>(8, "OpenWait"),
            plat::method<&INDXServices::CloseWait>(9, "CloseWait"),
            plat::method<&INDXServices::ShowMessage>(10, "ShowMessage"),
            plat::method<&INDXServices::PublishData>(11, "PublishData"),
            plat::method<&INDXServices::RunWebBrowser>(12, "RunWebBrowser"),
            plat::method<&INDXServices::RunVideoPlayer>(13, "RunVideoPlayer"),
            plat::method<&INDXServices::RunMusicPlayer>(14, "RunMusicPlayer"),
            plat::method<&INDXServices::RunPhotosViewer>(15, "RunPhotosViewer"),
            plat::method<&INDXServices::DeleteValue>(16, "DeleteValue"),
            plat::method<&INDXServices::ClearAllValues>(17, "ClearAllValues"),
            plat::method<&INDXServices::RefreshFeed>(18, "RefreshFeed"),
        };
        return table;
    }
};

// The plug-in. Every method returns S_OK; failures show as missing values.
class INDXPlugin : public plat::Dispatch {
public:
    virtual HResult RegisterNDXPlugin(std::string* sName, std::string* sDesc, std::string* sDesign,
                                      std::string* sImages, std::string* sCopyright, float* pdVersion) = 0;
    virtual HResult InitPlugin(int32_t iId, INDXServices* pSrvc) = 0;
    virtual HResult TermPlugin() = 0;
    virtual HResult InitData() = 0;
    virtual HResult ClearData() = 0;
    virtual HResult GetDataCount(int32_t* lVal) = 0;
    // iIndex -1 asks for the page values.
    virtual HResult GetDataValue(int32_t iIndex, const std::string& sName, std::string* sValue) = 0;
    virtual HResult GetDataRealIndex(int32_t iIndex, int32_t* iRet) = 0;
    virtual HResult OnKey(int32_t iKey, VariantBool* bRet) = 0;
    virtual HResult OnCommand(const std::string& sName, VariantBool* bRet) = 0;
    virtual HResult OnSelChanged(int32_t iIndex, VariantBool* bRet) = 0;
    virtual HResult ClearSelected() = 0;
    virtual HResult IsSelected(int32_t iIndex, VariantBool* bRet) = 0;
    virtual HResult AddToSelected(int32_t iIndex) = 0;
    virtual HResult RemoveFromSelected(int32_t iIndex) = 0;
    virtual HResult ChangePickList(const std::string& sFunc, const std::string& sID) = 0;
    virtual HResult GetPickListId(const std::string& sFunc, std::string* sID) = 0;
    // iStage: 0 when the feed is shown anew, 1 when it is refreshed.
    virtual HResult UpdateFeedData(const std::string& sID, int32_t iStage) = 0;
    // An empty id stands for the null text: every feed.
    virtual HResult ClearFeedData(const std::string& sID) = 0;
    virtual HResult GetFeedValue(const std::string& sID, const std::string& sName, std::string* sValue) = 0;
    virtual HResult ConfigPlugin(INDXServices* pSrvc) = 0;

    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{
            plat::method<&INDXPlugin::RegisterNDXPlugin>(1, "RegisterNDXPlugin"),
            plat::method<&INDXPlugin::InitPlugin>(2, "InitPlugin"),
            plat::method<&INDXPlugin::TermPlugin>(3, "TermPlugin"),
            plat::method<&INDXPlugin::InitData>(4, "InitData"),
            plat::method<&INDXPlugin::ClearData>(5, "ClearData"),
            plat::method<&INDXPlugin::GetDataCount>(6, "GetDataCount"),
            plat::method<&INDXPlugin::GetDataValue>(7, "GetDataValue"),
            plat::method<&INDXPlugin::GetDataRealIndex>(8, "GetDataRealIndex"),
            plat::method<&INDXPlugin::OnKey>(9, "OnKey"),
            plat::method<&INDXPlugin::OnCommand>(10, "OnCommand"),
            plat::method<&INDXPlugin::OnSelChanged>(11, "OnSelChanged"),
            plat::method<&INDXPlugin::ClearSelected>(12, "ClearSelected"),
            plat::method<&INDXPlugin::IsSelected>(13, "IsSelected"),
            plat::method<&INDXPlugin::AddToSelected>(14, "AddToSelected"),
            plat::method<&INDXPlugin::RemoveFromSelected>(15, "RemoveFromSelected"),
            plat::method<&INDXPlugin::ChangePickList>(16, "ChangePickList"),
            plat::method<&INDXPlugin::GetPickListId>(17, "GetPickListId"),
            plat::method<&INDXPlugin::UpdateFeedData>(18, "UpdateFeedData"),
            plat::method<&INDXPlugin::ClearFeedData>(19, "ClearFeedData"),
            plat::method<&INDXPlugin::GetFeedValue>(20, "GetFeedValue"),
            plat::method<&INDXPlugin::ConfigPlugin>(21, "ConfigPlugin"),
        };
        return table;
    }
};

} // namespace ndx
