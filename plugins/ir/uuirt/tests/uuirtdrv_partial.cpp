// Eight of the driver's nine functions.
#include "uuirtdrv.h"

// C linkage and default visibility let a lookup by plain function name find these, even in a build
// that hides symbols.
#define UU_EXPORT extern "C" __attribute__((visibility("default")))

// Opens nothing: a caller that got past the missing function would still have no device.
UU_EXPORT HUUHANDLE UUIRTOpen(void) { return UUIRT_INVALID_HANDLE; }
UU_EXPORT int UUIRTClose(HUUHANDLE) { return 1; }
UU_EXPORT int UUIRTGetDrvInfo(unsigned int*) { return 1; }
UU_EXPORT int UUIRTGetUUIRTInfo(HUUHANDLE, UUINFO*) { return 1; }
UU_EXPORT int UUIRTGetUUIRTConfig(HUUHANDLE, uint32_t*) { return 1; }
UU_EXPORT int UUIRTSetUUIRTConfig(HUUHANDLE, uint32_t) { return 1; }
UU_EXPORT int UUIRTSetReceiveCallback(HUUHANDLE, PUUCALLBACKPROC, void*) { return 1; }
UU_EXPORT int UUIRTTransmitIR(HUUHANDLE, const char*, int, int, int, int, void*, void*) { return 1; }
