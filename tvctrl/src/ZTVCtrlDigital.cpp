#include "ZTVCtrl.h"

#include "TVCont.h"

using plat::HResult;
using plat::S_OK;

HResult CZTVCtrl::ChangeDigitalChannel(int32_t, int32_t, int32_t, int32_t) { return S_OK; }
HResult CZTVCtrl::GetDigitalTuneRequest(plat::DispatchRef*) { return S_OK; }
HResult CZTVCtrl::GetCurrentDigitalChannels(int32_t*, int32_t*, int32_t*) { return S_OK; }
HResult CZTVCtrl::TuneDigitalChannel(int32_t, int32_t, int32_t, int32_t) { return S_OK; }
HResult CZTVCtrl::SubChannelsUp() { return S_OK; }
HResult CZTVCtrl::SubChannelsDown() { return S_OK; }
HResult CZTVCtrl::GetDigitalMajorAndMinor(int32_t*, int32_t*) { return S_OK; }
HResult CZTVCtrl::CheckDigitalSubChannel(plat::VariantBool*) { return S_OK; }
HResult CZTVCtrl::GetDigitalSignal(int32_t*) { return S_OK; }
HResult CZTVCtrl::SetDigitalInputType(int32_t) { return S_OK; }
HResult CZTVCtrl::TuneDigital(int32_t, int32_t*, int32_t*, int32_t*) { return S_OK; }
HResult CZTVCtrl::TuneDigitalATSC(int32_t, int32_t*, int32_t*, int32_t*, std::string*) { return S_OK; }
HResult CZTVCtrl::TuneDigitalDVB(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, std::string*) { return S_OK; }
HResult CZTVCtrl::GetTuneDigitalInfo(int32_t*, int32_t*, int32_t*, std::string*) { return S_OK; }
HResult CZTVCtrl::GetMpeg2DataInterface(plat::DispatchRef*) { return S_OK; }
HResult CZTVCtrl::GetMpeg2Data(int32_t, int32_t, int32_t, int32_t*, plat::Variant*) { return S_OK; }
HResult CZTVCtrl::DigitalProgramNumber(int32_t*) { return S_OK; }
HResult CZTVCtrl::CurrentVideoPID(int32_t*) { return S_OK; }
HResult CZTVCtrl::CurrentAudioPID(int32_t*) { return S_OK; }
HResult CZTVCtrl::DigitalAudioCount(int32_t*) { return S_OK; }
HResult CZTVCtrl::GetDigitalAudioInfo(int32_t, int32_t*, std::string*) { return S_OK; }
HResult CZTVCtrl::SetCurrentVideoPID(int32_t) { return S_OK; }
HResult CZTVCtrl::SetCurrentAudioPID(int32_t) { return S_OK; }
