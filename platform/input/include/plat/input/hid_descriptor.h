#pragma once
// What a HID report descriptor says about a device's input reports: its top-level
// application collections with their usage, the report ids each one owns and the length
// of its input reports as raw input delivers them (the report id byte first, 00 for a
// device without report ids, every report padded to the longest of its collection).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

struct HidCollection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> reportIds;  // input report ids; empty when the device uses none
    size_t inputReportLength = 0;    // bytes, report id byte included; 0: no input reports
};

struct HidDescriptor {
    bool usesReportIds = false;
    std::vector<HidCollection> collections;
    // Length of the report that starts with this id byte (the whole report, id included),
    // as the device sends it; 0 when the id is unknown. Without report ids the id is ignored.
    size_t reportLength(uint8_t id) const;
    // The collection that owns input reports with this id (-1: none).
    int collectionOf(uint8_t id) const;

    std::vector<size_t> lengths;  // per report id 0..255: bytes the device sends, id included
};

// Parses short and long items; malformed input gives what was read before the fault.
HidDescriptor parseHidDescriptor(const uint8_t* data, size_t size);

} // namespace plat
