#pragma once
// A recorded-TV entry as the recorded-TV list and the frame show it: the channel and
// programme it was recorded from, its file and the file's times, the part number and the
// picture presets of its information file.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"
#include "plat/gfx/geometry.h"
#include "records/recinfo.h"
#include "records/records.h"

class CSelData : public CChanProgData, public _CDataRec {
public:
    CSelData();
    CSelData(const CSelData&) = default;
    CSelData(CSelData&&) noexcept = default;
    CSelData& operator=(const CSelData&) = default;
    CSelData& operator=(CSelData&&) noexcept = default;
    ~CSelData() override;

    std::string GetRecType() override { return "TVRecDataRec"; }
    // The recording's own variables after the programme's and the channel's: part number,
    // file change and creation time and date, and the recording's length.
    std::string FormatText(std::string_view sText, int index) override;
    // The channel's or programme's image, else for "[%capimage%]" the capture picture saved
    // beside the recording (its name with ".bmp").
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;

    // The channel's and programme's display steps, which live with the guide's display
    // records; the recorded-TV list sets them (unset: those variables stay).
    struct Display {
        void (*expand)(const CChanProgData& rec, std::string& text) = nullptr;
        std::shared_ptr<const plat::Image> (*image)(const CChanProgData& rec, std::string_view name,
                                                    std::string_view arg, int value, bool& bKept) = nullptr;
    };
    static Display s_display;

    // Name parsed, sizes, list index and part 0, the categories and the crew emptied, the
    // picture presets not set and not changed. The file times stay.
    void Reset();

    bool m_bNameParsed = false;  // the file name gave the start time
    std::string m_sPath;         // the recording
    std::string m_sFileName;     // its name as the folder listing gave it
    int32_t m_nSizeKB = 0;       // size in KB, saturating at INT32_MAX
    uint64_t m_nSize = 0;        // size in bytes
    std::string m_sInfoPath;     // the information file
    int m_nListIndex = 0;        // position in the provider's full list
    // Creation (birth, else status change), last-write and last-access times of the file:
    // 100-ns units since 1601, UTC.
    uint64_t m_ftCreated = 0, m_ftModified = 0, m_ftAccessed = 0;
    int m_nPart = 0;  // part number of the information file; 0: none
    // The picture presets the TV view applies while the recording plays (-1: not set; the
    // crop all -1: not set), and whether they have to be written back when playback stops.
    int32_t m_nDspRatio = -1, m_nDspPresX = -1, m_nDspPresXLeft = -1, m_nDspPresY = -1, m_nDspPresYTop = -1;
    plat::Rect m_rcDspCrop{-1, -1, -1, -1};
    bool m_bVideoSetChanged = false;
};

// File times in 100-ns units since 1601 (UTC) from and to seconds since 1970.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
int64_t FileTimeToUnix(uint64_t ft);

// Fills a reset record for the recording at path: the start time from the creation time,
// the start time and channel number from the file name, then what the information file
// holds (channel, programme, part, picture presets); the title from the file name when it
// is still empty. A record whose file has no presets is marked to have them written.
void ReadRecordingInfo(std::string path, CSelData& rec);
// The start time (local wall clock) and channel number from a recording's file name; false
// when the name carries no valid date.
bool ParseRecordingName(std::string_view name, CSelData& rec);
// The record's picture presets into the recording's information file ("videoset"; a preset
// not set leaves the file's value); the record's file becomes path and its presets count as
// written. False when the file is missing or does not load or save.
bool WriteVideoSettings(const std::string& path, CSelData& rec);

// The recorded-TV list: entries by value, with the sort of the last sorted insert.
struct CSelListData : std::vector<CSelData> {
    int m_nSortType = 0;       // 0 title, 1 date, 2 size, 3 channel number
    bool m_bAscending = true;
    // Inserts a copy of rec at its sorted place: ascending before the first entry it sorts
    // before, descending before the first one it does not sort before. Returns its index.
    int AddSorted(const CSelData& rec, int nSortType, bool bAscending);
    // The same as AddSorted for each of recs in turn, without moving the list's entries once
    // per insert: recs sorted and merged in (the list must be empty or sorted by the same key
    // and direction; otherwise they are inserted one by one).
    void AddAllSorted(std::vector<CSelData>&& recs, int nSortType, bool bAscending);
    // The same for records gathered in a queue (a scan that builds each in place).
    void AddAllSorted(std::deque<CSelData>&& recs, int nSortType, bool bAscending);
};
