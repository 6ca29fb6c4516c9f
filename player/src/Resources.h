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

namespace plat { class Image; }

namespace ketdvd {

// Bitmap 101 of the resource library (Components/NDXRes.so below the install folder): the
// players' backdrop and idle logo. A null picture when the library or the bitmap is missing.
plat::Image LoadLogoBitmap(const std::string& installFolder);

} // namespace ketdvd
