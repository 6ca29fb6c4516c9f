#pragma once
// The interface every IR plug-in (Plugins/IR/*.so) exports and every host calls: plain
// C exports under their undecorated names, one-byte boolean results (1 true, 0 false).
// A host loads one plug-in at a time, owns the signal record and gets each code as the
// message it named, posted to its window with its value as wParam and the record's
// address as lParam.
#include <cstdint>

// The host-owned signal record; the plug-in only fills it.
struct _CIRSignalRec {
    int32_t iDataLen;  // valid bytes in pData
    uint8_t* pData;    // kIRDataSize bytes: the code in the form the plug-in can send
    int32_t iTextLen;  // length of pText with its terminator; 0 = no code yet
    char* pText;       // kIRTextSize bytes: the zero-terminated code text of a button
};

constexpr int kIRDataSize = 4096;
constexpr int kIRTextSize = 1024;

extern "C" {
using PFN_GetIRPluginInfo = uint8_t (*)(char* id, int idLimit, char* description, int descriptionLimit);
using PFN_Config = uint8_t (*)(char* data1, char* data2, char* data3, char* data4, char* data5, char* data6);
using PFN_Init = uint8_t (*)(const char* data1, const char* data2, const char* data3, const char* data4,
                             const char* data5, const char* data6);
// window: a plat_ui window handle; value: the message's wParam; message: its number.
using PFN_StartReceivingSignal = uint8_t (*)(int32_t window, uint64_t value, uint32_t message, _CIRSignalRec* record);
using PFN_LearnSignal = uint8_t (*)(int32_t window, uint64_t value, uint32_t message, _CIRSignalRec* record);
using PFN_IsLearningSignal = uint8_t (*)();
using PFN_StopLearningSignal = uint8_t (*)();
using PFN_SendSignal = uint8_t (*)(_CIRSignalRec* record, int repeatCount);
using PFN_Term = uint8_t (*)();
}

namespace ir {

// Copies text into a buffer of limit + 1 bytes, cut at limit, terminated at index limit
// (and after the text). A null buffer or a negative limit is left alone.
inline void copyInfoText(char* buffer, int limit, const char* text) {
    if (!buffer || limit < 0) return;
    int i = 0;
    for (; i < limit && text[i]; ++i) buffer[i] = text[i];
    if (i < limit) buffer[i] = '\0';
    buffer[limit] = '\0';
}

} // namespace ir
