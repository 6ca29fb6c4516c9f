// The exports of Components/ZTVCtrl.so.
#include "ZTVCtrl.h"

NDX_COM_MODULE(ZTVCtrlModuleInfo)
