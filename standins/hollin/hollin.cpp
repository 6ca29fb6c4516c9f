// Stand-in for the home-automation library: every call is one line of a log (README.md).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Writes each home-automation call as a line of text and drives no device. The exported functions
// format their arguments through Log, and those that return a value answer 1 whether or not a line
// was written.
#define HOLLIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Log(const char* format, ...) {
    const char* path = std::getenv("NDX_HOLLIN_LOG");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a");
    // Leaving before va_start keeps it paired with va_end.
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// Passing null to a %s conversion is undefined, so text arguments go through here first.
const char* Text(const char* s) { return s ? s : "(null)"; }

}  // namespace

HOLLIN_EXPORT int OpenCM11ADevice(int port) {
    Log("OpenCM11ADevice %d", port);
    return 1;
}

HOLLIN_EXPORT int SendCM11ACommand(int function, int level, const char* house, const char* device) {
    Log("SendCM11ACommand %d %d %s %s", function, level, Text(house), Text(device));
    return 1;
}

HOLLIN_EXPORT void CloseCM11ADevice() { Log("CloseCM11ADevice"); }

HOLLIN_EXPORT int OpenGenCOMDevice(int port, int baud, int bits, int a, int b) {
    Log("OpenGenCOMDevice %d %d %d %d %d", port, baud, bits, a, b);
    return 1;
}

HOLLIN_EXPORT int SendGenSerialString(const char* text) {
    Log("SendGenSerialString %s", Text(text));
    return 1;
}
