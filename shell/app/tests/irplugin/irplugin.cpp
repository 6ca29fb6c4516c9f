// A test IR plug-in for the shell's plug-in host. Each call appends a line to the file named
// by NDX_TEST_IR_LOG ("init d1|..|d6", "start <message in hex>", "term"); NDX_TEST_IR_INIT=0
// makes Init fail. TestDeliver(text) plays a received button: the text goes into the host's
// record and the message is posted as the host asked. Built without StartReceivingSignal when
// NDX_IR_NO_START is defined.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "irplugin.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

#define IR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void record(const std::string& line) {
    const char* path = std::getenv("NDX_TEST_IR_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}
int32_t g_window = 0;
uint64_t g_value = 0;
uint32_t g_message = 0;
_CIRSignalRec* g_record = nullptr;
} // namespace

IR_EXPORT uint8_t Init(const char* d1, const char* d2, const char* d3, const char* d4, const char* d5,
                       const char* d6) {
    record(std::string("init ") + d1 + "|" + d2 + "|" + d3 + "|" + d4 + "|" + d5 + "|" + d6);
    const char* answer = std::getenv("NDX_TEST_IR_INIT");
    return answer && std::strcmp(answer, "0") == 0 ? 0 : 1;
}

#ifndef NDX_IR_NO_START
IR_EXPORT uint8_t StartReceivingSignal(int32_t window, uint64_t value, uint32_t message, _CIRSignalRec* rec) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", message);
    record(std::string("start ") + hex);
    g_window = window;
    g_value = value;
    g_message = message;
    g_record = rec;
    return 1;
}
#endif

IR_EXPORT uint8_t Term() {
    record("term");
    g_record = nullptr;
    return 1;
}

IR_EXPORT int TestDeliver(const char* text) {
    if (!g_record || !text) return 0;
    const size_t n = std::strlen(text) + 1;
    if (n > static_cast<size_t>(kIRTextSize)) return 0;
    std::memcpy(g_record->pText, text, n);
    g_record->iTextLen = static_cast<int32_t>(n);
    return plat::postMessage(static_cast<plat::WindowHandle>(g_window), g_message, static_cast<plat::WParam>(g_value),
                             reinterpret_cast<plat::LParam>(g_record))
               ? 1
               : 0;
}
