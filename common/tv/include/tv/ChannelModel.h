#pragma once
// Tuned channels of a tuner input, as the channel scanner stores them in
// <tuner folder>/Tuned_<n>.xml: analogue channel numbers with their frequencies
// (CChansArray) or digital services (CDTVChannelsArray). The scanner writes these files
// through SaveTuned; the shell, the TV control and the configuration program read them
// through LoadTuned.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One analogue channel.
struct CChanData {
    int32_t m_nNumber = 0;     // channel number; above 10000 a frequency in hertz
    int32_t m_nFreq = 0;       // frequency in hertz
    int32_t m_nCustom = 0;     // bit 0: the frequency was set by hand
    int32_t m_nReserved1 = 1;  // kept as created: 1, 0, -1
    int32_t m_nReserved2 = 0;
    int32_t m_nReserved3 = -1;
    bool operator==(const CChanData&) const = default;
};

class CChansArray : public std::vector<CChanData> {
public:
    // Empties the array and reads the file; false when it does not load (the array then
    // stays empty). A file without channels is true.
    bool LoadTuned(const std::string& path);
    // Writes the analogue form; false when the file could not be written (the tuner's
    // folder is not created here).
    bool SaveTuned(const std::string& path) const;
    bool SaveTuned(const std::string& deviceName, int n) const;
};

// A guide entry of a digital channel, filled by the live-TV view.
struct CDgEpg {
    std::string m_sTitle;
    std::string m_sDesc;
    int64_t m_start = 0;
    int64_t m_end = 0;
};

// One digital service. Numbers are -1 and texts empty when unknown.
class CDgChan {
public:
    CDgChan() { Clear(); }
    CDgChan(const CDgChan&) = delete;
    CDgChan& operator=(const CDgChan&) = delete;
    // Empties the texts, sets every number and the rectangle to -1 and drops the guide entries.
    void Clear();
    // A new record on the same physical channel: number, major, frequencies, band,
    // network, orbit and polarisation copied, everything else unknown.
    std::unique_ptr<CDgChan> CloneTransport() const;

    std::string m_sName;
    std::string m_sId;
    int32_t m_nMajor;
    int32_t m_nNumber;  // physical channel
    int32_t m_nFreq;
    int32_t m_nFreq2;
    int32_t m_nBand;
    int32_t m_nNetId;
    int32_t m_nOrbit;
    int32_t m_nPolar;
    std::string m_sProviderName;
    std::string m_sShortName;
    int32_t m_nMinor;
    int32_t m_nServiceId;
    int32_t m_nTransId;
    int32_t m_nSourceId;
    int32_t m_nPmtId;
    int32_t m_nVideoPid;
    int32_t m_nAudioPid;
    int32_t m_nEtmLoc;
    int32_t m_nType;
    std::vector<std::unique_ptr<CDgEpg>> m_arEpg;
    int32_t m_nExtra[5];            // kept for the live-TV view
    int32_t m_rc[4];                // left, top, right, bottom; kept for the live-TV view
};

// Owns its records, in file order, each record held once.
class CDTVChannelsArray : public std::vector<std::unique_ptr<CDgChan>> {
public:
    // Reads <tuner folder of deviceName>/Tuned_<n>.xml; missing or bad files give no channel.
    void LoadTuned(const std::string& deviceName, int n);
    void LoadTunedFile(const std::string& path);
    // Writes the digital form; false when the file could not be written.
    bool SaveTuned(const std::string& deviceName, int n) const;
    bool SaveTunedFile(const std::string& path) const;
    void DeleteAll() { clear(); }
};
