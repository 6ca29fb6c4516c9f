#pragma once
// The DVB scan areas of <install>/TV/dvbscan.xml: per broadcast system (dvbt, dvbs, dvbc)
// the frequency range, step and retry offsets a scan walks, in kHz.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CCountryDVBScans {
    std::string m_sName;
    int32_t m_nBandwidth = 7;      // MHz
    int32_t m_nFromFreq = 177500;  // kHz
    int32_t m_nToFreq = 816500;
    int32_t m_nFreqGap = 7000;     // the scan's step
    int32_t m_nGapMore = 125;      // first retry above the step frequency (0: none)
    int32_t m_nGapLess = 125;      // second retry below it (0: none)
    std::vector<int32_t> m_aFrequencies;  // the area's listed channels, kept only
};

using CDVBCountries = std::vector<std::unique_ptr<CCountryDVBScans>>;

// Appends the areas of the device type's section (4 DVB-T, 5 DVB-S, 6 DVB-C) of the file;
// other types, a missing or broken file give none. An area without a name is skipped; a
// step of 0 or below (which would never reach the end) takes the default step.
void ReadDVBScanTable(const std::string& path, int32_t deviceType, CDVBCountries& out);
