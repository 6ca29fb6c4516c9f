#pragma once
// A recorded-TV entry as the recorded-TV list and the frame show it: the channel and
// programme it was recorded from, its file and the file's times.
#include <cstdint>
#include <string>
#include <vector>

#include "design/datarec.h"
#include "plat/gfx/geometry.h"
#include "records/records.h"

class CSelData : public CChanProgData, public _CDataRec {
public:
    CSelData();
    CSelData(const CSelData&) = default;
    CSelData& operator=(const CSelData&) = default;
    ~CSelData() override;

    std::string GetRecType() override { return "TVRecDataRec"; }
    // Counters and flags 0, the categories and the crew emptied, the indexes -1, the
    // rectangle (-1, -1, -1, -1), the picture presets not set and not changed.
    void Reset();

    std::string m_sFile;  // the recording
    std::string m_sText2, m_sText3;
    int64_t m_nCreateTime = 0, m_nWriteTime = 0;
    int64_t m_nValue64 = 0;
    int32_t m_nCount1 = 0, m_nCount2 = 0;
    unsigned char m_bFlag1 = 0, m_bFlag2 = 0;
    int32_t m_arIndex[5] = {-1, -1, -1, -1, -1};
    plat::Rect m_rc{-1, -1, -1, -1};
    // The picture presets the TV view applies while the recording plays (-1: not set; the
    // crop all -1: not set), and whether they have to be written back when playback stops.
    int32_t m_nDspRatio = -1, m_nDspPresX = -1, m_nDspPresXLeft = -1, m_nDspPresY = -1, m_nDspPresYTop = -1;
    plat::Rect m_rcDspCrop{-1, -1, -1, -1};
    bool m_bVideoSetChanged = false;
};

// The recording's information file: its path up to the last "." with ".tvrinf" (appended
// when the name has no ".").
std::string RecordingInfoPath(const std::string& path);
// The record's picture presets into the recording's information file ("videoset"; a preset
// not set leaves the file's value); the record's file becomes path and its presets count as
// written. False when the file is missing or does not load or save.
bool WriteVideoSettings(const std::string& path, CSelData& rec);

// The recorded-TV list: entries by value.
using CSelListData = std::vector<CSelData>;
