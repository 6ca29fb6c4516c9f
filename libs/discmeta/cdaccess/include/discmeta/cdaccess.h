#pragma once
// Audio CD access over libcdio: the table of contents, the CDDB disc id and raw audio
// reads through libcdio-paranoia. A drive is its device path, or the path of a virtual
// "cd" entry of the device file, whose "image" attribute names a cue sheet read through
// the same code.
#include <cstdint>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace discmeta {

constexpr int kSectorBytes = 2352;
constexpr int kBlockSectors = 260;
// Between the last audio track of an enhanced CD and its data session.
constexpr int kSessionGapSectors = 11400;
// The raw table of contents: first/last track, then 8-byte descriptors from byte 4.
constexpr int kRawTocBytes = 804;

// One table-of-contents entry (tracks, then the lead-out).
struct CCDDBTrackPosition {
    int m_nMinute = 0;
    int m_nSecond = 0;
    int m_nFrame = 0;
    int m_bAudio = 0;
    int frames() const { return (m_nMinute * 60 + m_nSecond) * 75 + m_nFrame; }
    int seconds() const { return m_nMinute * 60 + m_nSecond; }
    static CCDDBTrackPosition fromFrames(int frames, bool audio);
};
using TrackPositions = std::vector<CCDDBTrackPosition>;

int CDDBDigitSum(unsigned n);
uint32_t ComputeDiscId(const TrackPositions& positions);
// 0 for null or a track count outside 1-99.
uint32_t ComputeDiscIdFromTOC(const uint8_t* toc);

// The drive text as used everywhere: trimmed, case kept; null stays empty.
std::string driveText(const char* drive);
// Opens a drive (empty: libcdio's default drive) or a virtual drive's image; null when
// neither opens.
CdIo_t* openDrive(const std::string& drive);

// The table of contents; false (and empty) without a disc or without an audio track.
bool GetTrackPositions(TrackPositions& positions, const char* drive);
// The disc id: from the drive's raw table of contents when it is a listed CD drive that
// answers READ TOC, else from the positions. False for a null or blank drive.
bool GetDiscId(uint32_t& discId, const char* drive);

// Drive list for the raw read: libcdio's CD devices.
int CDAccessEnumDrives();
std::string CDAccessGetDriveName(int index);
// READ TOC (MSF, format 0) through MMC pass-through; 0 on success, -1 otherwise.
int CDAccessReadTOC(int index, uint8_t* toc);

// Raw audio reading of one disc, for the ripping job.
class CCDDrive {
public:
    CCDDrive();
    ~CCDDrive();
    CCDDrive(const CCDDrive&) = delete;
    CCDDrive& operator=(const CCDDrive&) = delete;

    bool Open(const std::string& drive);
    bool CheckMedia();
    bool ReadTOC();
    bool CheckAndReadTOC() { return CheckMedia() && ReadTOC(); }
    int GetTrackCount() const;
    int GetFirstTrack() const { return m_bTOCValid ? m_nFirst : -1; }
    // First sector (LSN) of track n; -1 without a table of contents or outside the disc.
    int GetTrackStart(int n) const;
    // Last sector of track n: the sector before the next track or the lead-out, and before
    // the session gap when the next track is the data track of an enhanced CD.
    int GetTrackEnd(int n) const;
    bool IsAudioTrack(int n) const;
    // count raw sectors from lsn into buffer (count × 2352 bytes); never past the lead-out.
    bool ReadSectors(int lsn, uint8_t* buffer, int count);
    void Close();

private:
    void closeParanoia();

    CdIo_t* m_pCdio = nullptr;
    cdrom_drive_s* m_pCdda = nullptr;
    cdrom_paranoia_s* m_pParanoia = nullptr;
    int m_nNextLsn = -1;  // where paranoia stands
    bool m_bTOCValid = false;
    int m_nFirst = 0, m_nLast = 0;
    std::vector<int> m_Starts;   // per track, then the lead-out
    std::vector<bool> m_Audio;
};

} // namespace discmeta
