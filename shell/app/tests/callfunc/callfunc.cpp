// A plug-in library with a CallFunc export for the program-list tests: each call appends
// "function|count|arg1|arg2|..." to the file NDX_CALLFUNC_LOG names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
