// A plug-in library that raises two events, named through GetEventName.
#include <cstdint>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int32_t GetEventName(int32_t index, char* name) {
    static const char* const kNames[] = {"Track Changed", "Volume Changed"};
    if (!name) return 2;
    if (index < 0 || index >= 2) return 0;
    std::strncpy(name, kNames[index], 255);
    return 1;
}
