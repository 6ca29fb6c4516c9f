#pragma once
// Download through the guide-source plug-in NDXEPG: the selected channels of epgconfig.xml
// one by one, joined into one XMLTV document that becomes the guide file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CGuideSourceChannel {
    std::string sId, sName;
    int nChannel = 0;
    bool bSelected = false;
};

struct CGuideSourceConfig {
    std::string sZip, sProvider;
    std::vector<CGuideSourceChannel> aSelChannels;  // selected entries, in file order
};

// Reads epgconfig.xml; false (nothing selected) when it does not load or lacks the
// providers or channels element.
bool ReadGuideSourceConfig(const std::string& sPath, CGuideSourceConfig& cfg);

// The zone offset handed to the plug-in: the bias's hours and minutes as "%02d%02d" read
// back as a number (300 -> 500, -60 -> -100, -330 -> -5).
int32_t GuideSourceTzOffset(int nBiasMinutes);

// "<tv>" and the channel elements of the selected channels.
std::string GuideSourceChannelsPart(const std::vector<CGuideSourceChannel>& channels);

// The text the plug-in answered for one channel without its programs wrapper.
std::string StripProgramsWrapper(const std::string& sXml);

// Progress step of the "*" marks: 1 up to 100 channels, else (n + 99) / 100.
int GuideSourceProgressStep(int nChannels);

// Runs the download: asks getPrograms for every selected channel, writes raw progress text
// through trace, and saves the joined document to sGuideFile. Returns false when cancelled
// (nothing written). getPrograms is null when no plug-in was found: every channel then has
// no programmes.
struct CGuideSourceRun {
    const CGuideSourceConfig* pConfig = nullptr;
    int nDays = 5;
    int64_t tNow = 0;
    int nBiasMinutes = 0;
    std::string sGuideFile;
    // provider, channel id, start, end, zone offset -> programme text ("" for nothing)
    std::function<std::string(const std::string&, const std::string&, int64_t, int64_t, int32_t)> getPrograms;
    std::function<bool()> cancelled;
    std::function<void(const std::string&)> trace;
};
bool RunGuideSourceDownload(const CGuideSourceRun& run);
