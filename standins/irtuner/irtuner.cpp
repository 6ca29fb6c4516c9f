// Stand-in for an IR tuner library: records each channel it is asked to tune (README.md).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#define IRT_EXPORT extern "C" __attribute__((visibility("default")))

IRT_EXPORT int SetTunerFrequency(int channel, int a, int b) {
    const char* path = std::getenv("NDX_IRTUNER_LOG");
    if (!path || !*path) return 1;
    char cwd[4096] = {0};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "tune %d %d %d %s\n", channel, a, b, cwd);
        std::fclose(f);
    }
    return 1;
}
