#pragma once
// Virtual digital tuners: multiplexes read from a DVBv5 scan-table file, each made once
// into a short generated transport stream (MPEG-2 video, MPEG-1 layer II and AC-3 audio
// per service, with our own PAT, PMT, SDT, NIT and TDT, or ATSC MGT and VCT) and played
// in a loop whose PCR, PTS/DTS and continuity counters run on across loop boundaries,
// padded with null packets to a set rate.
//
// Scan-table file: DVBv5 sections. A section with FREQUENCY and DELIVERY_SYSTEM is a
// multiplex; one that also has SERVICE_ID is a service of the multiplex at that
// frequency (section name = service name, VIDEO_PID, AUDIO_PID = "mp2 [ac3]", PMT_PID,
// PROVIDER, SERVICE_TYPE as the service table gives it). A service with audio and no video
// (VIDEO_PID missing or 0) is a radio service (type 2) unless SERVICE_TYPE says otherwise.
// Every PID from 0x0020 to 0x1FFE may be used; a PID is one stream however many services
// list it. Section names (service names) are UTF-8, or ISO-8859-1 as older tables have them.
// A multiplex is a frequency and a POLARIZATION (satellite: HORIZONTAL, VERTICAL, LEFT,
// RIGHT), so both polarisations of one frequency are two transponders.
// Keys of the virtual device: CAPTURE_RANGE (in the table's unit: Hz, kHz for satellite;
// in any section; default 1 MHz), SIGNAL_STRENGTH and SIGNAL_QUALITY (0..100), LOCK (0/1), LOCK_TIME (ms of the
// suite's clock from the tune to the lock, default 0), TRANSPORT_ID, ORIGINAL_NETWORK_ID,
// NETWORK_ID. A multiplex without services carries two.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/media/mpegts.h"
#include "plat/media/tuner.h"

namespace plat {

struct VirtualService {
    uint16_t serviceId = 0;
    std::string name;
    std::string provider;
    uint16_t pmtPid = 0;
    uint16_t videoPid = 0;            // 0: no picture
    std::vector<uint16_t> audioPids;  // first MPEG-1 layer II, second AC-3
    uint8_t type = 1;                 // service table's type: 1 television, 2 radio
};

struct VirtualMultiplex {
    std::string deliverySystem = "DVBT";  // DVBT, DVBT2, DVBC/ANNEX_A, DVBS, DVBS2, ATSC, DVBC/ANNEX_B
    uint64_t frequency = 0;               // Hz (kHz for satellite, as DVBv5 files give it)
    uint32_t bandwidth = 8000000;         // Hz
    uint32_t symbolRate = 0;              // symbols/s
    int32_t polarisation = kPolarisationNotSet;
    std::string modulation;
    uint16_t tsid = 1;
    uint16_t onid = 1;
    uint16_t networkId = 1;
    int strength = 80;
    int quality = 90;
    bool lock = true;
    int64_t lockTimeMs = 0;  // the tuner reports the lock (and delivers) this long after a tune
    std::vector<VirtualService> services;

    bool isAtsc() const;
    bool isSatellite() const;  // frequency in kHz
    // The services it carries (the given ones, else two made up).
    std::vector<VirtualService> effectiveServices() const;
};

struct ScanTable {
    uint64_t captureRange = 0;  // as the file gives it (0: 1 MHz in each multiplex's unit)
    std::vector<VirtualMultiplex> multiplexes;
    uint64_t captureRangeOf(const VirtualMultiplex& m) const;
    // The nearest multiplex whose frequency (in the table's unit) lies within its capture
    // range of f, of the polarisation (any when not set) and that accept takes; null when none.
    const VirtualMultiplex* find(uint64_t f, int32_t polarisation = kPolarisationNotSet,
                                 const std::function<bool(const VirtualMultiplex&)>& accept = {}) const;
};

// False when the file cannot be read, holds no multiplex, or a multiplex cannot be made
// (a reserved PID, one PID for two streams of a service, a program map on a stream's PID);
// the reason goes to *reason and to the media log.
bool readScanTable(const std::string& path, ScanTable* out, std::string* reason = nullptr);
// Why a scan table cannot be used; empty when it can.
std::string scanTableProblem(const std::string& path);

// One loop of a multiplex: its packets (continuity counters still to be set) and its length.
struct MultiplexSegment {
    ts::Bytes packets;
    int64_t duration90k = 0;   // loop length on the 90 kHz clock
    size_t tdtSlots = 0;       // packets that carry the time table (filled at play time)
};
// Generates (or takes from the cache folder, TMPDIR by default) a multiplex's segment;
// null when the generator fails (missing GStreamer elements).
std::shared_ptr<const MultiplexSegment> multiplexSegment(const VirtualMultiplex& mux);

constexpr uint64_t kDefaultMultiplexRate = 31670000;  // bit/s

// Plays a segment in a loop. bitrate 0 sends the packets with no padding (the segment's
// own rate); else null packets fill up to the rate.
class MultiplexLoop {
public:
    MultiplexLoop(std::shared_ptr<const MultiplexSegment> segment, uint64_t bitrate, int64_t startUtcMs);
    // Writes up to count packets; returns the count written (always count).
    size_t read(uint8_t* out, size_t count);
    uint64_t packetsWritten() const { return index_; }
    // Stream time of packet k relative to the first, in microseconds.
    int64_t packetTimeUs(uint64_t k) const;
    uint64_t bitrate() const;
    uint64_t packetsPerLoop() const { return slots_; }

private:
    std::shared_ptr<const MultiplexSegment> seg_;
    std::vector<uint32_t> slotOf_;   // slot of each segment packet
    uint64_t slots_ = 0;             // slots per loop
    uint64_t index_ = 0;             // packets written so far
    size_t next_ = 0;                // next segment packet
    int64_t startUtcMs_ = 0;
    int64_t pcrBase_ = 0;            // 27 MHz
    std::vector<uint8_t> cc_ = std::vector<uint8_t>(8192, 0x0F);
};

} // namespace plat
