// The exports of Components/KetDVDPlayer.so.
#include "KetDVDCtrl.h"

using ketdvd::KetDVDPlayerModuleInfo;

NDX_COM_MODULE(KetDVDPlayerModuleInfo)
