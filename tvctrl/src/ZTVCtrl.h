/*
 * Declares what an automation client can ask of a TV controller, and the object that answers. A
 * call reaches CZTVCtrl through IZTVCtrl and goes on to the one CTVCont the object owns, which
 * holds the graph, tuner, settings and channel state the calls share. Results come back through
 * pointer arguments. Order matters: Configure acts only while the controller is not initialised,
 * and SetChannel has an effect only once InitStage2 has done its work. _CTvStateConf is a snapshot
 * of controller state, offered as a struct or as an array of values.
 */
#pragma once
// The TV control's automation surface: IZTVCtrl (dispatch ids 1 to 122, "long" is int32_t,
// VARIANT_BOOL true is -1) and the object that forwards it to its graph controller.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/com/binding.h"
#include "plat/com/registration.h"
#include "tvctrl/ztvctrl_ids.h"

// Only declared here, so users of this header do not pull in the controller's own headers. Code
// that deletes or dereferences a CTVCont must include TVCont.h first.
class CTVCont;

// The controller's state record. In process the struct itself; across processes an
// array of its 23 values in this order, the five interfaces as objects.
struct _CTvStateConf {
    // Entries 0 to 10 of the array form are these eleven integers. Position is the only key in
    // that form, so inserting, removing or reordering a field shifts the meaning of the later
    // indexes for a reader in another process.
    int32_t m_bDigitalMode = 0;
    int32_t m_nDTVDecoder = 0;
    int32_t m_bMPEG2Decoder = 0;
    int32_t m_bMPEG2DecoderDVCR = 0;
    int32_t m_bMPEG2DecoderGeneric = 0;
    int32_t m_bFddShow = 0;
    int32_t m_bDeinterlace = 0;
    int32_t m_bVideoFilter = 0;
    int32_t m_bAudioCaptureFilter = 0;
    int32_t m_bStreamBufferSink = 0;
    int32_t m_bNetRender = 0;
    // Entries 11 to 15 are the five interfaces. Each plat::Ref keeps its object referenced, so a
    // filled record holds on to these objects until it is cleared or destroyed.
    plat::Ref<plat::Object> m_pBuilder;
    plat::Ref<plat::Object> m_pAudioBar;
    plat::Ref<plat::Object> m_pVideoBar;
    plat::Ref<plat::Object> m_pTvTunerControl;
    plat::Ref<plat::Object> m_pTvAudioControl;
    // Entries 16 to 22: plain integers resume after the interfaces. Counting on from 16,
    // m_nCountryCode lands at 20 and m_nAudioModes, the last, at 22.
    int32_t m_nTunerInputType = 0;
    int32_t m_iTunerMode = 0;
    int32_t m_iTunerInput = 0;
    int32_t m_iTunerCon = 0;
    int32_t m_nCountryCode = 0;
    int32_t m_nStateTunerMode = 0;
    int32_t m_nAudioModes = 0;
};
// 11 integers, 5 interfaces and 7 more integers make 23. The number is written by hand, not
// derived from the struct, so a field added to _CTvStateConf needs this raised in the same change.
constexpr int kStateConfFields = 23;

// The return value carries only the HResult. A plat::Dispatch* argument passes an object in, while
// a plat::DispatchRef* is filled with one for the caller. There are 122 pure virtual calls, as
// many as there are ids. Add new ones at the end: inserting one in the middle moves the vtable
// slots of those after it, which breaks callers built against the old order.
class IZTVCtrl : public plat::Dispatch {
public:
    virtual plat::HResult Init(int32_t, plat::VariantBool, int32_t, plat::Dispatch*) = 0;
    virtual plat::HResult ShowVideo(plat::VariantBool) = 0;
    virtual plat::HResult SetWindowPosition(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult SizeVideo() = 0;
    virtual plat::HResult CanTimeshift(plat::VariantBool*) = 0;
    virtual plat::HResult VideoCapCount(int32_t*) = 0;
    virtual plat::HResult GetVideoCapName(int32_t, std::string*) = 0;
    virtual plat::HResult VideoCapIndex(int32_t*) = 0;
    // Returns at once, with no dialog, if the controller is already initialised. A non-null
    // settings object replaces the controller's settings document first; null keeps the present
    // one. The dialog works on a temporary graph that is cleaned up after OK and Cancel alike, and
    // OK then builds the graph again from the new settings. The result is S_OK on each path, so a
    // caller cannot tell OK from Cancel by it.
    virtual plat::HResult Configure(int32_t, int32_t, plat::Dispatch*) = 0;
    virtual plat::HResult SetChannel(int32_t, plat::Dispatch*) = 0;
    // Reads m_nDefaultChannel of the current profile, or gives 0 when there is no current profile.
    // ChannelID reads the same profile and gives an empty string in that case.
    virtual plat::HResult Channel(int32_t*) = 0;
    virtual plat::HResult InputType(int32_t*) = 0;
    // A type other than tuner, composite or S-Video is ignored with S_OK and changes nothing. A
    // known type is stored and saved even before stage 2 is done; the live route is switched only
    // after that.
    virtual plat::HResult SetInputType(int32_t) = 0;
    virtual plat::HResult PlayFile(const std::string&, int32_t, int32_t, plat::Dispatch*) = 0;
    virtual plat::HResult RecordFile(const std::string&) = 0;
    virtual plat::HResult State(int32_t*) = 0;
    virtual plat::HResult Stop() = 0;
    virtual plat::HResult Pause() = 0;
    virtual plat::HResult LiveTV() = 0;
    virtual plat::HResult Forward(int32_t) = 0;
    virtual plat::HResult Backward(int32_t) = 0;
    virtual plat::HResult SetForwardSpeed(int32_t) = 0;
    virtual plat::HResult GetFilePosition(int64_t*, int64_t*, int64_t*, int64_t*) = 0;
    virtual plat::HResult SetFilePosition(int64_t) = 0;
    virtual plat::HResult GetTimeshiftPosition(int64_t*, int64_t*, int64_t*, int64_t*) = 0;
    virtual plat::HResult SetTimeshiftPosition(int64_t) = 0;
    virtual plat::HResult IsMute(plat::VariantBool*) = 0;
    virtual plat::HResult Mute(plat::VariantBool) = 0;
    virtual plat::HResult GetVolume(int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult SetVolume(int32_t) = 0;
    virtual plat::HResult VolumeUp() = 0;
    virtual plat::HResult VolumeDown() = 0;
    virtual plat::HResult ResolutionsCount(int32_t*) = 0;
    virtual plat::HResult GetResolution(int32_t, int32_t*, int32_t*) = 0;
    virtual plat::HResult SetResolution(int32_t, int32_t) = 0;
    virtual plat::HResult AspectRatio(int32_t*) = 0;
    virtual plat::HResult SetAspectRatio(int32_t) = 0;
    virtual plat::HResult ToggleAspectRatio() = 0;
    virtual plat::HResult ChangeZoom(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult SetZoom(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult GetZoom(int32_t*, int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult IsCCOn(plat::VariantBool*) = 0;
    virtual plat::HResult SetCC(plat::VariantBool) = 0;
    virtual plat::HResult CanCC(plat::VariantBool*) = 0;
    virtual plat::HResult GetProcAmp(int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult SetProcAmp(int32_t, int32_t) = 0;
    // Scans the whole channel range before it returns, so the calling thread is held for as long
    // as the tuner takes. The country and input type given here stay set on the controller and the
    // tuner afterwards. It fails with E_FAIL when the controller has no tuner control.
    virtual plat::HResult AutoTuneChannels(int32_t, int32_t) = 0;
    virtual plat::HResult TunedChannelsCount(int32_t*) = 0;
    // The index is zero-based and pairs with TunedChannelsCount, which reports the size of the
    // same table. With a count of 3, indexes 0 to 2 are valid, while -1 or 3 returns E_FAIL and
    // leaves both outputs untouched. Either output pointer may be null if that value is not
    // wanted.
    virtual plat::HResult GetTunedChannel(int32_t, int32_t*, int32_t*) = 0;
    virtual plat::HResult ShowFilterPropertySheet(int32_t, int32_t) = 0;
    virtual plat::HResult ShowPinPropertySheet(int32_t, int32_t) = 0;
    virtual plat::HResult CanShowFilterPropertySheet(int32_t, plat::VariantBool*) = 0;
    virtual plat::HResult CanShowPinPropertySheet(int32_t, plat::VariantBool*) = 0;
    virtual plat::HResult EnableTrace(plat::VariantBool) = 0;
    virtual plat::HResult SetEventHandler(plat::Dispatch*) = 0;
    virtual plat::HResult SupportedRecordingCodecTypes(int32_t*) = 0;
    virtual plat::HResult RecordingCodecType(int32_t*) = 0;
    virtual plat::HResult LoadVideoCaps() = 0;
    virtual plat::HResult GetVideoCapRegister(int32_t, std::string*) = 0;
    virtual plat::HResult VideoDecCount(int32_t*) = 0;
    virtual plat::HResult GetVideoDecData(int32_t, std::string*, plat::VariantBool*) = 0;
    virtual plat::HResult AudioDecCount(int32_t*) = 0;
    virtual plat::HResult GetAudioDecData(int32_t, std::string*, plat::VariantBool*) = 0;
    // The form for callers in another process, which cannot share the struct. Readers take each
    // value by its index, so entry 0 is m_bDigitalMode and entry 20 is m_nCountryCode.
    virtual plat::HResult GetCurrentStateConf(std::vector<plat::Variant>*) = 0;
    virtual plat::HResult ChangeDigitalChannel(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult GetDigitalTuneRequest(plat::DispatchRef*) = 0;
    virtual plat::HResult GetCurrentDigitalChannels(int32_t*, int32_t*, int32_t*) = 0;
    // Only stores the value in the controller's m_nTunerVideoStandard. This call does not itself
    // retune or touch the tuner, and it does not check the number.
    virtual plat::HResult SetTVFormat(int32_t) = 0;
    virtual plat::HResult TuneDigitalChannel(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult SubChannelsUp() = 0;
    virtual plat::HResult SubChannelsDown() = 0;
    // The object argument is an optional channel record, and it is read only when the flag is
    // false. The last argument may be null; otherwise it is set to null first and filled only if
    // the step replaced the controller's m_pVidWin. GoDownChannel and GoLastChannel share these
    // rules.
    virtual plat::HResult GoUpChannel(int32_t, plat::VariantBool, plat::Dispatch*, plat::DispatchRef*) = 0;
    virtual plat::HResult GoDownChannel(int32_t, plat::VariantBool, plat::Dispatch*, plat::DispatchRef*) = 0;
    virtual plat::HResult GoLastChannel(int32_t, plat::VariantBool, plat::Dispatch*, plat::DispatchRef*) = 0;
    // Works once: when m_bStage2Done is set it returns S_OK and ignores both arguments, so a later
    // call cannot change the recorder mode. The object argument is an optional channel record for
    // the first tune, and null starts without one.
    virtual plat::HResult InitStage2(plat::VariantBool, plat::Dispatch*) = 0;
    virtual plat::HResult GetDeinterlaceModes(plat::Variant*) = 0;
    virtual plat::HResult AddToMsgHost(int32_t, int32_t) = 0;
    virtual plat::HResult RemoveFromMsgHost(int32_t) = 0;
    virtual plat::HResult SetWindowParent(int32_t) = 0;
    virtual plat::HResult GetDigitalMajorAndMinor(int32_t*, int32_t*) = 0;
    virtual plat::HResult CheckDigitalSubChannel(plat::VariantBool*) = 0;
    virtual plat::HResult CheckGraphEvent(plat::VariantBool, int32_t*) = 0;
    virtual plat::HResult GetGraphControls(int32_t, plat::DispatchRef*, plat::DispatchRef*, plat::DispatchRef*) = 0;
    virtual plat::HResult StopMedia() = 0;
    virtual plat::HResult RunMedia() = 0;
    virtual plat::HResult PauseMedia() = 0;
    virtual plat::HResult RunWMConfig(std::string*, int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult SetCrop(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult GetCrop(int32_t*, int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult FFDShowPresets(std::string*) = 0;
    virtual plat::HResult SetFFDShowPreset(const std::string&) = 0;
    virtual plat::HResult VideoRenderer(plat::DispatchRef*) = 0;
    virtual plat::HResult LastError(std::string*) = 0;
    virtual plat::HResult RenderBitmap(const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual plat::HResult SaveScreenCap(const std::string&) = 0;
    virtual plat::HResult GetVideoSizes(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult ShowCursor(plat::VariantBool) = 0;
    virtual plat::HResult RedrawWindowless(int32_t) = 0;
    virtual plat::HResult GetDigitalSignal(int32_t*) = 0;
    virtual plat::HResult SetDigitalInputType(int32_t) = 0;
    virtual plat::HResult TuneDigital(int32_t, int32_t*, int32_t*, int32_t*) = 0;
    virtual plat::HResult GoFullScreen(plat::VariantBool) = 0;
    virtual plat::HResult ChannelID(std::string*) = 0;
    virtual plat::HResult RenderBitmapDirect(const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const plat::Variant&) = 0;
    virtual plat::HResult TuneDigitalATSC(int32_t, int32_t*, int32_t*, int32_t*, std::string*) = 0;
    // The first six integers are inputs; the six integer pointers and the string after them are
    // outputs. Neighbouring arguments share a type, so the compiler will not notice two that are
    // swapped.
    virtual plat::HResult TuneDigitalDVB(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, std::string*) = 0;
    virtual plat::HResult GetTuneDigitalInfo(int32_t*, int32_t*, int32_t*, std::string*) = 0;
    virtual plat::HResult GetMpeg2DataInterface(plat::DispatchRef*) = 0;
    virtual plat::HResult GetMpeg2Data(int32_t, int32_t, int32_t, int32_t*, plat::Variant*) = 0;
    virtual plat::HResult PlayFileEx(const std::string&, int32_t, int32_t, int32_t, plat::Dispatch*) = 0;
    virtual plat::HResult FilePrograms(int32_t*) = 0;
    virtual plat::HResult SetFileProgram(int32_t) = 0;
    virtual plat::HResult FileProgram(int32_t*) = 0;
    virtual plat::HResult DigitalProgramNumber(int32_t*) = 0;
    virtual plat::HResult CheckIfLegal(plat::VariantBool, plat::VariantBool*) = 0;
    virtual plat::HResult CurrentVideoPID(int32_t*) = 0;
    virtual plat::HResult CurrentAudioPID(int32_t*) = 0;
    virtual plat::HResult DigitalAudioCount(int32_t*) = 0;
    virtual plat::HResult GetDigitalAudioInfo(int32_t, int32_t*, std::string*) = 0;
    virtual plat::HResult SetCurrentVideoPID(int32_t) = 0;
    virtual plat::HResult SetCurrentAudioPID(int32_t) = 0;
    virtual plat::HResult CallTunerFunc(int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*) = 0;
    // Static, so one table serves the interface as a whole and can be read without an object.
    static const plat::DispatchTable& dispatchTable();
};

// Class, interface, library and application ids.
extern const char* const kZTVCtrlClsid;
// Like its neighbours, this needs the extern: a const pointer at namespace scope would otherwise
// be private to each source file that includes the header.
extern const char* const kZTVCtrlIid;
extern const char* const kZTVCtrlLibId;
extern const char* const kZTVCtrlAppId;

// Final, because the AutoObject base is given this exact class as its template argument. The
// channel, input and settings calls catch C++ exceptions, so that none crosses into an automation
// client, and they mostly answer S_OK even then. Success therefore means the call was handled, not
// that a channel changed. The exceptions are AutoTuneChannels without a tuner and GetTunedChannel
// with a bad index, which return E_FAIL.
class CZTVCtrl final : public plat::AutoObject<CZTVCtrl, IZTVCtrl> {
public:
    CZTVCtrl();
    // Must be defined in a source file that sees the full CTVCont, since destroying the unique_ptr
    // member deletes it and that needs the complete type. Defaulting it here would not compile for
    // users of this header alone.
    ~CZTVCtrl() override;
    // Lends the pointer without giving up ownership. It is valid only as long as this object
    // lives, so the caller must neither delete it nor keep it longer.
    CTVCont* Controller() const { return m_pTVCont.get(); }
    // The state record in process.
    plat::HResult GetCurrentStateConfNative(_CTvStateConf* pData);

    plat::HResult Init(int32_t, plat::VariantBool, int32_t, plat::Dispatch*) override;
    plat::HResult ShowVideo(plat::VariantBool) override;
    plat::HResult SetWindowPosition(int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult SizeVideo() override;
    plat::HResult CanTimeshift(plat::VariantBool*) override;
    plat::HResult VideoCapCount(int32_t*) override;
    plat::HResult GetVideoCapName(int32_t, std::string*) override;
    plat::HResult VideoCapIndex(int32_t*) override;
    plat::HResult Configure(int32_t, int32_t, plat::Dispatch*) override;
    plat::HResult SetChannel(int32_t, plat::Dispatch*) override;
    plat::HResult Channel(int32_t*) override;
    plat::HResult InputType(int32_t*) override;
    plat::HResult SetInputType(int32_t) override;
    plat::HResult PlayFile(const std::string& sName, int32_t hWnd, int32_t lMsg, plat::Dispatch* pSettings) override;
    plat::HResult RecordFile(const std::string&) override;
    plat::HResult State(int32_t*) override;
    plat::HResult Stop() override;
    plat::HResult Pause() override;
    plat::HResult LiveTV() override;
    plat::HResult Forward(int32_t) override;
    plat::HResult Backward(int32_t) override;
    plat::HResult SetForwardSpeed(int32_t) override;
    // Positions are 64-bit although most numbers in this interface are int32_t: a value past
    // 2147483647 would not fit. Keep the same width when passing one on to SetFilePosition.
    plat::HResult GetFilePosition(int64_t* lpEarliest, int64_t* lpLatest, int64_t* lpCurrent, int64_t* lpStop) override;
    plat::HResult SetFilePosition(int64_t lPos) override;
    plat::HResult GetTimeshiftPosition(int64_t*, int64_t*, int64_t*, int64_t*) override;
    plat::HResult SetTimeshiftPosition(int64_t) override;
    plat::HResult IsMute(plat::VariantBool*) override;
    plat::HResult Mute(plat::VariantBool) override;
    plat::HResult GetVolume(int32_t*, int32_t*, int32_t*) override;
    plat::HResult SetVolume(int32_t) override;
    plat::HResult VolumeUp() override;
    plat::HResult VolumeDown() override;
    plat::HResult ResolutionsCount(int32_t*) override;
    plat::HResult GetResolution(int32_t, int32_t*, int32_t*) override;
    plat::HResult SetResolution(int32_t, int32_t) override;
    plat::HResult AspectRatio(int32_t*) override;
    plat::HResult SetAspectRatio(int32_t) override;
    plat::HResult ToggleAspectRatio() override;
    plat::HResult ChangeZoom(int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult SetZoom(int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult GetZoom(int32_t*, int32_t*, int32_t*, int32_t*) override;
    plat::HResult IsCCOn(plat::VariantBool*) override;
    plat::HResult SetCC(plat::VariantBool) override;
    plat::HResult CanCC(plat::VariantBool*) override;
    plat::HResult GetProcAmp(int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) override;
    plat::HResult SetProcAmp(int32_t, int32_t) override;
    plat::HResult AutoTuneChannels(int32_t, int32_t) override;
    plat::HResult TunedChannelsCount(int32_t*) override;
    plat::HResult GetTunedChannel(int32_t, int32_t*, int32_t*) override;
    plat::HResult ShowFilterPropertySheet(int32_t, int32_t) override;
    plat::HResult ShowPinPropertySheet(int32_t, int32_t) override;
    plat::HResult CanShowFilterPropertySheet(int32_t, plat::VariantBool*) override;
    plat::HResult CanShowPinPropertySheet(int32_t, plat::VariantBool*) override;
    plat::HResult EnableTrace(plat::VariantBool) override;
    plat::HResult SetEventHandler(plat::Dispatch*) override;
    plat::HResult SupportedRecordingCodecTypes(int32_t*) override;
    plat::HResult RecordingCodecType(int32_t*) override;
    plat::HResult LoadVideoCaps() override;
    plat::HResult GetVideoCapRegister(int32_t, std::string*) override;
    plat::HResult VideoDecCount(int32_t*) override;
    plat::HResult GetVideoDecData(int32_t, std::string*, plat::VariantBool*) override;
    plat::HResult AudioDecCount(int32_t*) override;
    plat::HResult GetAudioDecData(int32_t, std::string*, plat::VariantBool*) override;
    plat::HResult GetCurrentStateConf(std::vector<plat::Variant>*) override;
    plat::HResult ChangeDigitalChannel(int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult GetDigitalTuneRequest(plat::DispatchRef*) override;
    plat::HResult GetCurrentDigitalChannels(int32_t*, int32_t*, int32_t*) override;
    plat::HResult SetTVFormat(int32_t) override;
    plat::HResult TuneDigitalChannel(int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult SubChannelsUp() override;
    plat::HResult SubChannelsDown() override;
    plat::HResult GoUpChannel(int32_t, plat::VariantBool, plat::Dispatch*, plat::DispatchRef*) override;
    plat::HResult GoDownChannel(int32_t, plat::VariantBool, plat::Dispatch*, plat::DispatchRef*) override;
    plat::HResult GoLastChannel(int32_t, plat::VariantBool, plat::Dispatch*, plat::DispatchRef*) override;
    plat::HResult InitStage2(plat::VariantBool, plat::Dispatch*) override;
    plat::HResult GetDeinterlaceModes(plat::Variant*) override;
    plat::HResult AddToMsgHost(int32_t, int32_t) override;
    plat::HResult RemoveFromMsgHost(int32_t) override;
    plat::HResult SetWindowParent(int32_t) override;
    plat::HResult GetDigitalMajorAndMinor(int32_t*, int32_t*) override;
    plat::HResult CheckDigitalSubChannel(plat::VariantBool*) override;
    plat::HResult CheckGraphEvent(plat::VariantBool, int32_t*) override;
    plat::HResult GetGraphControls(int32_t, plat::DispatchRef*, plat::DispatchRef*, plat::DispatchRef*) override;
    plat::HResult StopMedia() override;
    plat::HResult RunMedia() override;
    plat::HResult PauseMedia() override;
    plat::HResult RunWMConfig(std::string*, int32_t*, int32_t*, int32_t*) override;
    plat::HResult SetCrop(int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult GetCrop(int32_t*, int32_t*, int32_t*, int32_t*) override;
    plat::HResult FFDShowPresets(std::string*) override;
    plat::HResult SetFFDShowPreset(const std::string&) override;
    plat::HResult VideoRenderer(plat::DispatchRef*) override;
    plat::HResult LastError(std::string*) override;
    plat::HResult RenderBitmap(const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
    plat::HResult SaveScreenCap(const std::string&) override;
    plat::HResult GetVideoSizes(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) override;
    plat::HResult ShowCursor(plat::VariantBool) override;
    plat::HResult RedrawWindowless(int32_t) override;
    plat::HResult GetDigitalSignal(int32_t*) override;
    plat::HResult SetDigitalInputType(int32_t) override;
    plat::HResult TuneDigital(int32_t, int32_t*, int32_t*, int32_t*) override;
    plat::HResult GoFullScreen(plat::VariantBool) override;
    plat::HResult ChannelID(std::string*) override;
    plat::HResult RenderBitmapDirect(const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const plat::Variant&) override;
    plat::HResult TuneDigitalATSC(int32_t, int32_t*, int32_t*, int32_t*, std::string*) override;
    plat::HResult TuneDigitalDVB(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, std::string*) override;
    plat::HResult GetTuneDigitalInfo(int32_t*, int32_t*, int32_t*, std::string*) override;
    plat::HResult GetMpeg2DataInterface(plat::DispatchRef*) override;
    plat::HResult GetMpeg2Data(int32_t, int32_t, int32_t, int32_t*, plat::Variant*) override;
    // The program number sits before the settings object, which makes pSettings the fifth argument
    // here and the fourth in PlayFile. Callers that pass arguments by position must allow for
    // that.
    plat::HResult PlayFileEx(const std::string& sName, int32_t hWnd, int32_t lMsg, int32_t lProgram,
                             plat::Dispatch* pSettings) override;
    plat::HResult FilePrograms(int32_t* pVal) override;
    plat::HResult SetFileProgram(int32_t lProgram) override;
    plat::HResult FileProgram(int32_t* pVal) override;
    plat::HResult DigitalProgramNumber(int32_t*) override;
    plat::HResult CheckIfLegal(plat::VariantBool, plat::VariantBool*) override;
    plat::HResult CurrentVideoPID(int32_t*) override;
    plat::HResult CurrentAudioPID(int32_t*) override;
    plat::HResult DigitalAudioCount(int32_t*) override;
    plat::HResult GetDigitalAudioInfo(int32_t, int32_t*, std::string*) override;
    plat::HResult SetCurrentVideoPID(int32_t) override;
    plat::HResult SetCurrentAudioPID(int32_t) override;
    plat::HResult CallTunerFunc(int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*) override;

private:
    // Sole owner of the controller, which dies with this object. The calls dereference it without
    // a null check, and InitStage2 and the channel steps do so outside a try block, so it must be
    // set before the first call arrives and stay set.
    std::unique_ptr<CTVCont> m_pTVCont;
};

// The component's description: its one class and its registration.
const plat::ModuleInfo& ZTVCtrlModuleInfo();
// Hands back a dispatch reference, not a CZTVCtrl. In-process code that wants Controller() or
// GetCurrentStateConfNative has to get to the concrete class from it.
plat::DispatchRef CreateZTVCtrl();
