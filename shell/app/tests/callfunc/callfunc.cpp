// A plug-in library with a CallFunc export for the program-list tests: each call appends
// "function|count|arg1|arg2|..." to the file NDX_CALLFUNC_LOG names.
#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) void CallFunc(const char* function, char** args, int32_t count) {
    const char* path = std::getenv("NDX_CALLFUNC_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    std::fprintf(f, "%s|%d", function ? function : "(null)", count);
    for (int32_t i = 0; i < count; ++i) std::fprintf(f, "|%s", args && args[i] ? args[i] : "(null)");
    std::fprintf(f, "\n");
    std::fclose(f);
}

namespace {
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
    const char* path = std::getenv("NDX_CALLFUNC_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}
}  // namespace

// A module library's functions for the event actions: "SetLevel|level|room" and "Ping".
extern "C" __attribute__((visibility("default"))) void SetLevel(int32_t level, const char* room) {
    LogLine("SetLevel|%d|%s", level, room ? room : "(null)");
}
extern "C" __attribute__((visibility("default"))) void Ping() { LogLine("Ping"); }

// A plug-in's event export: "CallEvent|function|count|value|...".
extern "C" __attribute__((visibility("default"))) void CallEvent(const char* function, char** values, int32_t count) {
    std::string line = std::string("CallEvent|") + (function ? function : "(null)") + "|" + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) line += std::string("|") + (values && values[i] ? values[i] : "(null)");
    LogLine("%s", line.c_str());
}
