#pragma once
// "BDA MPEG2 Transport Information Filter": watches the tables of the transport stream a
// demultiplexer hands it (PAT, DVB SDT, ATSC virtual channel tables) and reports the
// services the multiplex carries.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plat/media/graph.h"
#include "plat/media/mpegts.h"

namespace plat {

struct TransportService {
    uint16_t programNumber = 0;  // service id (DVB) or program number (ATSC)
    uint16_t pmtPid = 0;         // 0 when the PAT does not list the program
    int32_t tsid = -1;
    int32_t onid = -1;           // DVB only
    int32_t serviceType = -1;    // DVB service type
    std::string name;            // UTF-8: DVB service name, ATSC extended or short name
    std::string provider;        // DVB only
    int32_t major = -1, minor = -1, sourceId = -1;  // ATSC only
};

// The tables of one multiplex turned into its services, ordered by program number (ATSC:
// by major, then minor channel). Sections must be whole; anything that would read past a
// section's end ends that section, and sections failing their CRC are ignored.
class TransportTables {
public:
    void add(const ts::Bytes& section);
    void clear();
    std::vector<TransportService> services() const;
    // The PAT and a service description (SDT or VCT) have been seen.
    bool complete() const { return havePat_ && haveNames_; }

private:
    void parsePat(const uint8_t* s, size_t end);
    void parseSdt(const uint8_t* s, size_t end);
    void parseVct(const uint8_t* s, size_t end, bool terrestrial);
    TransportService& entry(uint16_t program);
    std::map<uint16_t, TransportService> byProgram_;
    bool havePat_ = false;
    bool haveNames_ = false;
    bool atsc_ = false;
};

// Decodes a DVB text (EN 300 468 annex A) to UTF-8, control codes dropped. Tables without
// a converter here are read as ISO 8859-1.
std::string dvbTextToUtf8(const uint8_t* data, size_t size);

class TransportInformation : public virtual Object {
public:
    // The services seen so far; S_FALSE while the PAT or the names are still missing.
    virtual HResult services(std::vector<TransportService>* out) = 0;
    // Waits on the suite's clock until the PAT and the names were seen; VFW_E_TIMEOUT.
    virtual HResult waitForServices(int32_t timeoutMs) = 0;
    // Forgets what was seen (a new tune).
    virtual void reset() = 0;
};

extern const Guid CLSID_TransportInformation;
// Input pin "Input": table streams (DVB SI or ATSC SI) of a demultiplexer, or a transport stream.
Ref<Filter> createTransportInformationFilter();

} // namespace plat
