// Stand-in for the IR blaster library: records each call (README.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Records IR blaster calls instead of sending anything. Each exported function appends one line
// through record and answers 1, except the availability query, which answers from a key list in
// the environment. No state is kept between calls, so their order is not checked.
#define HCW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("NDX_HCWIRBLAST_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// An unset list makes every key available, while an empty one makes none.
bool available(int key) {
    const char* keys = std::getenv("NDX_HCWIRBLAST_KEYS");
    if (!keys) return true;
    std::string list = keys;
    for (size_t p = 0; p <= list.size();) {
        size_t q = list.find(',', p);
        if (q == std::string::npos) q = list.size();
        std::string item = list.substr(p, q - p);
        // Empty items are skipped because atoi would turn them into 0 and match key 0, as in
        // "12,,40".
        if (!item.empty() && std::atoi(item.c_str()) == key) return true;
        p = q + 1;
    }
    return false;
}

} // namespace

HCW_EXPORT int UIR_Open() {
    record("open");
    return 1;
}

HCW_EXPORT int UIR_GotoChannel(int channel) {
    record("goto " + std::to_string(channel));
    return 1;
}

HCW_EXPORT int UIR_is_code_available(int key) {
    record("available " + std::to_string(key));
    return available(key) ? 1 : 0;
}

HCW_EXPORT int UIR_SendKeyCode(int key) {
    record("key " + std::to_string(key));
    return 1;
}

HCW_EXPORT int UIR_Close() {
    record("close");
    return 1;
}
