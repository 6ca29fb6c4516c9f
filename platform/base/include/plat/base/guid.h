#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
    bool operator==(const Guid&) const = default;
    auto operator<=>(const Guid&) const = default;
    bool isNull() const { return *this == Guid{}; }
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper case.
    std::string toString() const;
    // Accepts the form with or without braces, any case.
    static std::optional<Guid> parse(std::string_view s);
    static Guid create();
};

} // namespace plat
