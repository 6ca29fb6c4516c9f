#pragma once
// MPEG-2 transport streams at the byte level: the section CRC, a section writer for the
// tables the virtual tuners carry (PAT, PMT, SDT, NIT, TDT; ATSC MGT and TVCT), packet
// helpers, and a section collector that takes sections out of a stream with their CRC
// checked. Real and virtual tuners share the collector through the sections filter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::ts {

constexpr size_t kPacketSize = 188;
constexpr uint16_t kNullPid = 0x1FFF;

using Bytes = std::vector<uint8_t>;

// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, no reflection, initial all ones); a
// whole section including its CRC gives 0.
uint32_t crc32(const uint8_t* data, size_t size);

inline uint16_t pidOf(const uint8_t* packet) { return uint16_t(((packet[1] & 0x1F) << 8) | packet[2]); }

// A long-form section: header with the extension, version and numbers, body, CRC.
Bytes longSection(uint8_t tableId, uint16_t extension, uint8_t version, uint8_t sectionNumber,
                  uint8_t lastSectionNumber, const Bytes& body, bool privateIndicator = false);
// Splits a section into packets of the PID (pointer field first, 0xFF stuffing).
// Continuity counters start at 0; the stream writer sets them.
Bytes packetize(uint16_t pid, const Bytes& section);
Bytes nullPacket();

struct ProgramEntry {
    uint16_t program = 0;
    uint16_t pmtPid = 0;
};
Bytes makePat(uint16_t tsid, const std::vector<ProgramEntry>& programs);

struct StreamEntry {
    uint8_t streamType = 0;   // 0x02 MPEG-2 video, 0x03 MPEG-1 audio, 0x06 private (AC-3 descriptor)
    uint16_t pid = 0;
    std::string language;     // ISO 639 code; empty: no descriptor
    bool ac3 = false;         // adds the AC-3 descriptor (tag 0x6A)
};
Bytes makePmt(uint16_t program, uint16_t pcrPid, const std::vector<StreamEntry>& streams);

struct ServiceEntry {
    uint16_t serviceId = 0;
    uint8_t serviceType = 1;  // digital television
    std::string name;
    std::string provider;
};
Bytes makeSdt(uint16_t tsid, uint16_t onid, const std::vector<ServiceEntry>& services);
// Terrestrial delivery descriptor with the centre frequency and bandwidth (Hz).
Bytes makeNit(uint16_t networkId, const std::string& networkName, uint16_t tsid, uint16_t onid,
              uint32_t frequencyHz, uint32_t bandwidthHz, const std::vector<ServiceEntry>& services);
// Time and date table (a short section without CRC) for seconds since 1970 UTC.
Bytes makeTdt(int64_t utcSeconds);

struct VirtualChannelEntry {
    std::u16string shortName;  // up to 7 UTF-16 units
    std::string longName;      // extended channel name (UTF-8), written when it says more
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t channelTsid = 0;
    uint16_t program = 0;
    uint16_t sourceId = 0;
};
// ATSC terrestrial (0xC8) or cable (0xC9) virtual channel table.
Bytes makeVct(uint8_t tableId, uint16_t tsid, const std::vector<VirtualChannelEntry>& channels);
// ATSC master guide table listing the VCT.
Bytes makeMgt(uint8_t vctTableId, uint32_t vctSize);

// Reassembles sections from transport stream packets. Sections whose packets are lost
// (continuity break), that are truncated, or whose CRC fails are dropped and counted.
class SectionCollector {
public:
    // Called for each whole section: its PID and bytes (table id first, CRC included).
    std::function<void(uint16_t pid, const Bytes& section)> onSection;
    // Only these PIDs are looked at (all when empty).
    std::vector<uint16_t> pids;

    // Takes any number of bytes; packets may straddle calls.
    void feed(const uint8_t* data, size_t size);
    void reset();
    uint64_t droppedSections() const { return dropped_; }

private:
    struct PidState {
        Bytes buf;
        int cc = -1;
        bool collecting = false;
    };
    void packet(const uint8_t* p);
    void drain(uint16_t pid, PidState& st);
    std::vector<PidState> states_ = std::vector<PidState>(8192);
    uint8_t partial_[kPacketSize] = {};
    size_t partialLen_ = 0;
    uint64_t dropped_ = 0;
};

// Whether a section's syntax carries a CRC (long form, or the time offset table) and it
// checks; short sections without a CRC are fine when their length fits.
bool sectionValid(const Bytes& section);

} // namespace plat::ts
