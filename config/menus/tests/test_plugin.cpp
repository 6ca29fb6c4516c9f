// A plug-in library as the Menus page finds them: it names its functions through
// GetFuncName (the count for a null buffer, else the name of an index).
#include <cstring>

namespace {
const char* const kNames[] = {"ShowNews", "NextFeed", "Refresh"};
}

extern "C" __attribute__((visibility("default"))) int GetFuncName(int index, char* buffer) {
    const int count = static_cast<int>(sizeof kNames / sizeof kNames[0]);
    if (!buffer) return count;
    if (index < 0 || index >= count) return 0;
    std::strncpy(buffer, kNames[index], 255);
    buffer[255] = 0;
    return 1;
}
