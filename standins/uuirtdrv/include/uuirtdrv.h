#pragma once
// The nine functions of the USB-UIRT driver library as the IR plug-in binds them. This is
// the suite's least stand-in for that outside library (see README.md): the same calls,
// over our own line protocol on a serial port, not the real device's.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HUUHANDLE;
#define UUIRT_INVALID_HANDLE ((HUUHANDLE)(intptr_t)-1)

typedef struct {
    unsigned int fwVersion;
    unsigned int protVersion;
    unsigned char fwDateDay;
    unsigned char fwDateMonth;
    unsigned char fwDateYear;
} UUINFO;

// A received code text and the user data given with the callback.
typedef void (*PUUCALLBACKPROC)(char* code, void* userData);
// Learning progress: percent done, signal quality, carrier frequency, user data.
typedef void (*PLEARNCALLBACKPROC)(unsigned int progress, unsigned int sigQuality, unsigned long carrierFreq,
                                   void* userData);

// Opens the port named by NDX_UUIRT_PORT (default /dev/ttyUSB0); UUIRT_INVALID_HANDLE on failure.
typedef HUUHANDLE (*PFN_UUIRTOpen)(void);
typedef int (*PFN_UUIRTClose)(HUUHANDLE h);
typedef int (*PFN_UUIRTGetDrvInfo)(unsigned int* version);
typedef int (*PFN_UUIRTGetUUIRTInfo)(HUUHANDLE h, UUINFO* info);
typedef int (*PFN_UUIRTGetUUIRTConfig)(HUUHANDLE h, uint32_t* config);
typedef int (*PFN_UUIRTSetUUIRTConfig)(HUUHANDLE h, uint32_t config);
typedef int (*PFN_UUIRTSetReceiveCallback)(HUUHANDLE h, PUUCALLBACKPROC callback, void* userData);
// ackEvent: an eventfd the driver adds 1 to once the device acknowledged the transmission
// (-1: none). The event stands for the acknowledge event handle of the original call.
typedef int (*PFN_UUIRTTransmitIR)(HUUHANDLE h, const char* code, int codeFormat, int repeatCount,
                                   int inactivityWaitTime, int ackEvent, void* reserved0, void* reserved1);
// Blocks until a code is learned into code (at most 2048 bytes with its terminator), the
// 32-bit abort flag becomes non-zero, or the device fails.
typedef int (*PFN_UUIRTLearnIR)(HUUHANDLE h, int codeFormat, char* code, PLEARNCALLBACKPROC progress,
                                void* userData, int32_t* abort, unsigned int param1, void* reserved0,
                                void* reserved1);

#ifdef __cplusplus
}
#endif
