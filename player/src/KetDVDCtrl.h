/*
 * Declares the scripting surface of the player: an abstract dispatch interface, the class that
 * implements it, and the identifiers under which both are published. A client's call arrives by
 * dispatch number, dispatchTable() maps the number to a member of the interface, and the virtual
 * call lands in the class. A host usually sets display parameters and a UI manager, starts
 * playback with a play call that names a window and message for notifications, and ends with
 * Close. Most members report 0 through an optional last pointer.
 */
#pragma once
// The player component's automation object: `IKetDVDCtrl` and its class `CKetDVDCtrl`, which
// keeps nothing of its own and forwards every member to the application object, so every
// object of the class drives the same player.
#include <cstdint>
#include <string>

#include "plat/com/binding.h"
#include "plat/com/registration.h"

namespace ketdvd {

// Goes into the registration data as well as the type library list below. Clients find the class
// by this value, so it has to stay the same across builds.
constexpr const char* kKetDVDCtrlClsid = "{97FA8F2E-3F9B-4779-8EE2-4D86010C38D4}";
constexpr const char* kKetDVDPlayerLibId = "{867A46FD-AE74-45DF-B951-FAD44B09A741}";
constexpr const char* kIKetDVDCtrlIid = "{781F4676-817F-4051-8E92-F37B5892254D}";
// This pair appears in the type library list only; KetDVDPlayerModuleInfo() adds no class for it.
constexpr const char* kIDVDDataProviderIid = "{6430CD24-EDCE-4A31-8A6A-EDCDAAC86B8C}";
constexpr const char* kDVDDataProviderClsid = "{C6EE96B7-E6F3-418B-924D-4BA552114EB8}";

// What the component's type library lists (the component carries no binary type library;
// the registered library keys name it): the dispatch interface with its class, and the data
// provider's interface with its class, listed but neither registered nor creatable.
struct CTypeLibItem {
    // The pointers refer to string literals and constants that live as long as the program, so an
    // item owns nothing and can be copied freely.
    const char* name;
    const char* kind;
    const char* guid;
    // Empty, not null, when there is no help text.
    const char* helpString;
};
// The library comes first, then each interface directly before its class.
constexpr CTypeLibItem kTypeLibItems[] = {
    {"KetDVDPlayer", "library", kKetDVDPlayerLibId, ""},
    {"IKetDVDCtrl", "dispinterface", kIKetDVDCtrlIid, ""},
    {"KetDVDCtrl", "coclass", kKetDVDCtrlClsid, ""},
    {"IDVDDataProvider", "interface", kIDVDDataProviderIid, "IDVDDataProvider Interface"},
    {"DVDDataProvider", "coclass", kDVDDataProviderClsid, "DVDDataProvider Class"},
};

// The contract that clients call. A new member needs a pure virtual here, an override in the class
// and a row with an unused number in dispatchTable(); without the row it cannot be reached through
// the table. The order of the declarations does not set the numbers.
class IKetDVDCtrl : public plat::Dispatch {
public:
    using DRef = plat::DispatchRef;
    // hWnd and uMsg are stored in the application as the notify target and replace the ones from
    // the call before. An empty sDataPath keeps the current path.
    virtual plat::HResult PlayDrive(std::string sDrive, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                                    int16_t* pRet) = 0;
    virtual plat::HResult PlayDirectory(std::string sDir, DRef pUnk, std::string sDataPath, int32_t hWnd,
                                        int32_t uMsg, int16_t* pRet) = 0;
    // Also drops the stored bitmaps and the UI manager, so both have to be supplied again
    // afterwards.
    virtual plat::HResult Close(int16_t* pRet) = 0;
    // Like the other property getters, it answers E_POINTER when pRet is null.
    virtual plat::HResult get_VideoDecCount(int32_t* pRet) = 0;
    // Each of the three pointers may be null if that answer is not wanted. An entry that is not
    // found still gives S_OK, with bSupported false.
    virtual plat::HResult GetVideoDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                          int16_t* pRet) = 0;
    // lFontSize is the size before the application's font zoom is added. The colours are 32-bit
    // patterns carried in signed numbers.
    virtual plat::HResult SetDispParams(std::string sFont, int32_t lFontSize, int32_t lFontShadow, int32_t lFontColor,
                                        int32_t lLineColor, int32_t lSelLineColor, int32_t lInfoColor,
                                        int32_t lInfoTextColor, int32_t lBorderColor, int32_t lSelBorderColor,
                                        int16_t* pRet) = 0;
    virtual plat::HResult PlayFile(std::string sFile, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                                   int16_t* pRet) = 0;
    // An empty sFile means "show the player now" instead of adding an entry, so a host queues its
    // names first and sends the empty one last.
    virtual plat::HResult AddFile(std::string sFile, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                                  int16_t* pRet) = 0;
    // Needed before a new queue is built with AddFile, which appends to what is there. PlayFile
    // empties the list by itself.
    virtual plat::HResult ClearFiles(int16_t* pRet) = 0;
    // For the on-screen name, a length of 0 or a rectangle of four zeros tells the player to
    // remove the picture.
    virtual plat::HResult RenderBitmap(std::string bsName, int32_t lLen, int32_t lX, int32_t lY, int32_t lW,
                                       int32_t lH, int32_t lTrans, int16_t* pRet) = 0;
    virtual plat::HResult get_AudioDecCount(int32_t* pRet) = 0;
    virtual plat::HResult GetAudioDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                          int16_t* pRet) = 0;
    virtual plat::HResult get_FileVideoDecCount(int32_t* pRet) = 0;
    virtual plat::HResult GetFileVideoDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                              int16_t* pRet) = 0;
    virtual plat::HResult get_FileAudioDecCount(int32_t* pRet) = 0;
    virtual plat::HResult GetFileAudioDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                              int16_t* pRet) = 0;
    virtual plat::HResult SetFullscreen(int16_t* pRet) = 0;
    virtual plat::HResult SetWindowPos(int32_t lX, int32_t lY, int32_t lW, int32_t lH, int16_t* pRet) = 0;
    // Gives 0 when there is no active player.
    virtual plat::HResult get_CurWindow(int32_t* pRet) = 0;
    virtual plat::HResult get_State(int32_t* pRet) = 0;
    virtual plat::HResult get_WindowMode(plat::VariantBool* pRet) = 0;
    // Has no result pointer, since a property write returns nothing but its status.
    virtual plat::HResult put_WindowMode(plat::VariantBool bSet) = 0;
    // Takes the picture from an object, and for the on-screen name may hide the mouse cursor as
    // well.
    virtual plat::HResult RenderBitmapEx(DRef pDisp, std::string bsName, int32_t lLen, int32_t lX, int32_t lY,
                                         int32_t lW, int32_t lH, int32_t lTrans, int16_t* pRet) = 0;
    // Here pRet is 32 bits wide because it carries the status code of the analysis, not the usual
    // 0. A host has to check it, as the call itself returns S_OK either way.
    virtual plat::HResult AnalyzeFile(std::string sFile, std::string* bsFileType, std::string* bsVideoType,
                                      std::string* bsAudioType, int32_t* pChannels, int32_t* pRet) = 0;
    virtual plat::HResult EnableTrace(plat::VariantBool bSet, int16_t* pRet) = 0;
    // Passing null removes the manager now in use.
    virtual plat::HResult SetUIMgr(DRef pMgr, int16_t* pRet) = 0;
    virtual plat::HResult Start(int16_t* pRet) = 0;
    virtual plat::HResult CheckMouseMove(int32_t lX, int32_t lY, int16_t* pRet) = 0;
    // One table serves every object, as it holds member pointers and no object state.
    static const plat::DispatchTable& dispatchTable();
};

// The one implementation of the interface, made through the create function in the module
// description. Since it has no fields, releasing an object does not by itself stop playback, and a
// second object sees the player as the first one left it; Close is what ends it. The override
// marks turn any signature that drifts from the interface into a build error.
class CKetDVDCtrl final : public plat::AutoObject<CKetDVDCtrl, IKetDVDCtrl> {
public:
    plat::HResult PlayDrive(std::string sDrive, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                            int16_t* pRet) override;
    plat::HResult PlayDirectory(std::string sDir, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                                int16_t* pRet) override;
    plat::HResult Close(int16_t* pRet) override;
    plat::HResult get_VideoDecCount(int32_t* pRet) override;
    plat::HResult GetVideoDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                  int16_t* pRet) override;
    plat::HResult SetDispParams(std::string sFont, int32_t lFontSize, int32_t lFontShadow, int32_t lFontColor,
                                int32_t lLineColor, int32_t lSelLineColor, int32_t lInfoColor, int32_t lInfoTextColor,
                                int32_t lBorderColor, int32_t lSelBorderColor, int16_t* pRet) override;
    plat::HResult PlayFile(std::string sFile, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                           int16_t* pRet) override;
    plat::HResult AddFile(std::string sFile, DRef pUnk, std::string sDataPath, int32_t hWnd, int32_t uMsg,
                          int16_t* pRet) override;
    plat::HResult ClearFiles(int16_t* pRet) override;
    plat::HResult RenderBitmap(std::string bsName, int32_t lLen, int32_t lX, int32_t lY, int32_t lW, int32_t lH,
                               int32_t lTrans, int16_t* pRet) override;
    plat::HResult get_AudioDecCount(int32_t* pRet) override;
    plat::HResult GetAudioDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                  int16_t* pRet) override;
    plat::HResult get_FileVideoDecCount(int32_t* pRet) override;
    plat::HResult GetFileVideoDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                      int16_t* pRet) override;
    plat::HResult get_FileAudioDecCount(int32_t* pRet) override;
    plat::HResult GetFileAudioDecData(int32_t lIndex, std::string* bsName, plat::VariantBool* bSupported,
                                      int16_t* pRet) override;
    plat::HResult SetFullscreen(int16_t* pRet) override;
    plat::HResult SetWindowPos(int32_t lX, int32_t lY, int32_t lW, int32_t lH, int16_t* pRet) override;
    plat::HResult get_CurWindow(int32_t* pRet) override;
    plat::HResult get_State(int32_t* pRet) override;
    plat::HResult get_WindowMode(plat::VariantBool* pRet) override;
    plat::HResult put_WindowMode(plat::VariantBool bSet) override;
    // The order of work matters here as in RenderBitmap: the list entry is stored first and then
    // handed to the player.
    plat::HResult RenderBitmapEx(DRef pDisp, std::string bsName, int32_t lLen, int32_t lX, int32_t lY, int32_t lW,
                                 int32_t lH, int32_t lTrans, int16_t* pRet) override;
    plat::HResult AnalyzeFile(std::string sFile, std::string* bsFileType, std::string* bsVideoType,
                              std::string* bsAudioType, int32_t* pChannels, int32_t* pRet) override;
    plat::HResult EnableTrace(plat::VariantBool bSet, int16_t* pRet) override;
    plat::HResult SetUIMgr(DRef pMgr, int16_t* pRet) override;
    plat::HResult Start(int16_t* pRet) override;
    plat::HResult CheckMouseMove(int32_t lX, int32_t lY, int16_t* pRet) override;
};

// The source rule of the play calls: a text beginning with a double quote is taken up to the
// next one (or the end); otherwise up to the first blank (or the end).
std::string SourceOf(const std::string& text);
// The folder of a drive's disc: the mount point's "video_ts" folder, found in any case.
std::string DriveSource(const std::string& drive);

// Describes the creatable class and the library for registration. The reference stays valid until
// the program ends, so callers need not copy it.
const plat::ModuleInfo& KetDVDPlayerModuleInfo();

} // namespace ketdvd
