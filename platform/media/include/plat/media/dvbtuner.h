#pragma once
// DVB and ATSC tuners of this machine (/dev/dvb/adapterN/frontendM) through libdvbv5: tune
// requests become DVBv5 properties (with LNB and DiSEqC for satellite), the front end's
// statistics become the tuner's signal statistics, and the adapter's DVR device feeds the
// "MPEG2 Transport" pin the virtual tuner also has, so the section reader and the
// demultiplexer downstream are the same.
//
// The front end is reached through DvbFrontendIo, so the mapping runs against recorded
// answers; openDvbFrontend opens a real one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/media/devicenode.h"
#include "plat/media/tuner.h"

namespace plat {

// BDA modulation codes of tune requests.
constexpr int32_t BDA_MOD_16QAM = 1;
constexpr int32_t BDA_MOD_32QAM = 2;
constexpr int32_t BDA_MOD_64QAM = 3;
constexpr int32_t BDA_MOD_128QAM = 7;
constexpr int32_t BDA_MOD_256QAM = 11;
constexpr int32_t BDA_MOD_QPSK = 20;
constexpr int32_t BDA_MOD_8VSB = 23;
constexpr int32_t BDA_MOD_16VSB = 24;
constexpr int32_t BDA_MOD_8PSK = 27;
constexpr int32_t BDA_MOD_16APSK = 29;
constexpr int32_t BDA_MOD_32APSK = 30;
constexpr int32_t BDA_MOD_NBC_QPSK = 31;
constexpr int32_t BDA_MOD_NBC_8PSK = 32;

// Satellite reception: the LNB (a libdvbv5 LNB name), the DiSEqC position (-1: no
// switch) and the polarisation ('H', 'V', 'L', 'R').
struct DvbSatellite {
    std::string lnb = "UNIVERSAL";
    int32_t satNumber = -1;
    char polarisation = 'H';
};

class SatelliteTuning : public virtual Object {
public:
    virtual HResult putSatellite(const DvbSatellite& s) = 0;
    virtual HResult getSatellite(DvbSatellite* s) = 0;
};

struct DvbProperty {
    uint32_t cmd;    // DTV_* (and libdvbv5's DTV_POLARIZATION)
    uint32_t value;
    bool operator==(const DvbProperty&) const = default;
};

// The properties of a tune request for a front end that offers the delivery systems
// (SYS_*; empty: any). E_INVALIDARG for a request without a frequency, a satellite or
// cable request without a symbol rate that needs one, or a network the front end lacks.
HResult dvbPropertiesFor(const TuneRequest& request, const DvbSatellite& satellite,
                         const std::vector<uint32_t>& systems, std::vector<DvbProperty>* out);

// One statistic as the front end gives it (FE_SCALE_*; value in 0.001 dB(m) or 0..65535).
struct DvbStat {
    uint8_t scale = 0;  // FE_SCALE_NOT_AVAILABLE
    int64_t value = 0;
};
struct DvbRawStatistics {
    uint32_t status = 0;  // FE_HAS_* bits
    DvbStat strength;
    DvbStat cnr;
};
// Signal strength: relative scale to 0..100, dBm from -85 (0) to -35 (100); quality: the
// carrier-to-noise ratio from 0 dB (0) to 25 dB (100), or relative; a locked front end
// without a quality figure reports 100, an unlocked one 0.
SignalStatistics scaleStatistics(const DvbRawStatistics& raw);

// Adapter and front end numbers of "/dev/dvb/adapterN/frontendM"; false for another path.
bool parseFrontendPath(const std::string& path, int* adapter, int* frontend);

class DvbFrontendIo {
public:
    virtual ~DvbFrontendIo() = default;
    virtual std::vector<uint32_t> deliverySystems() = 0;
    // Sends the properties (with the LNB and DiSEqC position of satellite); 0 or an errno.
    virtual int tune(const std::vector<DvbProperty>& props, const DvbSatellite& satellite) = 0;
    virtual int statistics(DvbRawStatistics* raw) = 0;
    // Starts the receiver: *fd gets a non-blocking descriptor that reads the whole
    // transport stream (owned by this object, valid until closeTransportStream). 0 or an
    // errno (ENOENT when the adapter's demux or DVR device is gone).
    virtual int openTransportStream(int* fd) = 0;
    virtual void closeTransportStream() = 0;
};

// Opens a front end through libdvbv5; null with *result set when it cannot be used
// (E_DEVICE_NOT_CONNECTED, E_NOT_A_DEVICE, E_ACCESSDENIED).
std::unique_ptr<DvbFrontendIo> openDvbFrontend(const std::string& path, HResult* result);

extern const Guid CLSID_DvbTuner;

// The tuner filter over a front end: DigitalTuner and SatelliteTuning faces, output pin
// "MPEG2 Transport" read from the front end's transport stream on the pin's streaming
// thread. A stream that ends or fails (the adapter unplugged) posts EC_DEVICE_LOST and
// stops the graph with an error. Tuning cancels nothing downstream: the caller does that.
Ref<Filter> createDvbTunerFilter(std::unique_ptr<DvbFrontendIo> frontend, std::string friendlyName);
// The same for a catalogue device path; null with *result set when it cannot be used.
Ref<Filter> createDvbTuner(const std::string& frontendPath, const std::string& friendlyName, HResult* result);

} // namespace plat
