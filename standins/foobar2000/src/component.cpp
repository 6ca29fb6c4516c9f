// The component side of the interface: the entry export and the registry pointer.
#include "foobar2000/sdk.h"

namespace fb2k {

namespace {
services* g_host = nullptr;
} // namespace

services& host() { return *g_host; }

component_services& registered_services() {
    static component_services s;
    return s;
}

} // namespace fb2k

extern "C" __attribute__((visibility("default"))) fb2k::component_services* foobar2000_get_interface(fb2k::services* host) {
    fb2k::g_host = host;
    return &fb2k::registered_services();
}
