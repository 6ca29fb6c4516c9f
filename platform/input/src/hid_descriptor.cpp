/*
 * Reads a HID report descriptor item by item and sums up the input bits of each report id,
 * remembering which top-level application collection declared them first. When the items are used
 * up, the sums become byte lengths, and each collection gets its ids and the length of its longest
 * report. reportLength() and collectionOf() then only look up these results, the first to cut
 * input into reports and the second to find the owner of each.
 */
#include "plat/input/hid_descriptor.h"

#include <algorithm>
#include <array>

namespace plat {

size_t HidDescriptor::reportLength(uint8_t id) const {
    if (lengths.empty()) return 0;
    return lengths[usesReportIds ? id : 0];
}

// Without report ids the first collection that has input reports owns everything. The parser gives
// a length to just one collection in that case, so the choice is unambiguous.
int HidDescriptor::collectionOf(uint8_t id) const {
    for (size_t i = 0; i < collections.size(); ++i) {
        const HidCollection& c = collections[i];
        if (c.inputReportLength == 0) continue;
        if (!usesReportIds || std::find(c.reportIds.begin(), c.reportIds.end(), id) != c.reportIds.end())
            return static_cast<int>(i);
    }
    return -1;
}

HidDescriptor parseHidDescriptor(const uint8_t* data, size_t size) {
    struct Globals {
        uint32_t usagePage = 0;
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    HidDescriptor out;
    std::array<uint64_t, 256> bits{};       // input bits per report id (id byte excluded)
    std::array<int, 256> owner;             // top-level collection per report id
    owner.fill(-1);
    Globals g;
    std::vector<Globals> stack;
    std::vector<uint32_t> usages;  // local usages since the last main item
    int depth = 0;
    int current = -1;

    size_t pos = 0;
    while (pos < size) {
        uint8_t prefix = data[pos];
        if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we need
            if (pos + 1 >= size) break;
            pos += 3 + data[pos + 1];
            continue;
        }
        // The low two bits give the data size, where 3 stands for 4 bytes. For example 26 FF 00
        // has size 2, type 1 and tag 2, and its little-endian value is 0x00FF.
        size_t n = prefix & 3;
        if (n == 3) n = 4;
        if (pos + 1 + n > size) break;
        uint32_t value = 0;
        for (size_t i = 0; i < n; ++i) value |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        pos += 1 + n;

        if (type == 0) {  // main
            if (tag == 0xA) {  // collection
                // Only an application collection (value 1) at the outermost level is recorded.
                // Nested ones leave current alone, so their input items count for the enclosing
                // application collection.
                if (depth == 0 && value == 1) {
                    HidCollection c;
                    uint32_t u = usages.empty() ? 0 : usages.front();
                    // A usage holds its page in the upper 16 bits: page 0x0C with usage 0x01 is
                    // 0x000C0001. When those bits are zero, as for a usage given before its page,
                    // the page in force at the collection is used.
                    c.usagePage = static_cast<uint16_t>(u > 0xFFFF ? u >> 16 : g.usagePage);
                    c.usage = static_cast<uint16_t>(u & 0xFFFF);
                    out.collections.push_back(c);
                    current = static_cast<int>(out.collections.size()) - 1;
                }
                ++depth;
            } else if (tag == 0xC) {  // end collection
                if (depth > 0) --depth;
                if (depth == 0) current = -1;
            } else if (tag == 0x8) {  // input
                uint8_t id = static_cast<uint8_t>(g.reportId);
                // One report may be declared by several input items, so the sizes add up: 8 fields
                // of 1 bit and 2 of 8 bits make 24 bits.
                bits[id] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
                if (owner[id] < 0 && current >= 0) owner[id] = current;
            }
            usages.clear();
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x0: g.usagePage = value; break;
            case 0x7: g.reportSize = value; break;
            case 0x8:
                g.reportId = value & 0xFF;
                out.usesReportIds = true;
                break;
            case 0x9: g.reportCount = value; break;
            case 0xA: stack.push_back(g); break;
            case 0xB:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
            }
        } else if (type == 2) {  // local
            if (tag == 0x0) usages.push_back(n == 4 ? value : (g.usagePage << 16) | value);
        }
    }

    out.lengths.assign(256, 0);
    for (int id = 0; id < 256; ++id) {
        if (bits[id] == 0 || owner[id] < 0) continue;
        // Rounds up to whole bytes: 23 bits take 3. With report ids the device sends 4 bytes,
        // without them 3, but inputReportLength is 4 in both cases.
        size_t bytes = static_cast<size_t>((bits[id] + 7) / 8);
        if (out.usesReportIds) {
            if (id == 0) continue;  // id 0 is reserved once ids are in use
            out.lengths[id] = bytes + 1;
        } else {
            out.lengths[id] = bytes;
        }
        HidCollection& c = out.collections[owner[id]];
        if (out.usesReportIds) c.reportIds.push_back(static_cast<uint8_t>(id));
        // Raw input always puts a report id byte first.
        c.inputReportLength = std::max(c.inputReportLength, bytes + 1);
    }
    return out;
}

} // namespace plat
