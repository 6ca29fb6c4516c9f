#pragma once
// The component's embedded resources (bytes as built in; none when missing).
#include <cstddef>
#include <string>

namespace ketdvd {

struct ResourceBytes {
    const unsigned char* data = nullptr;
    size_t size = 0;
};
ResourceBytes FindResource(const std::string& type, int id);

} // namespace ketdvd
