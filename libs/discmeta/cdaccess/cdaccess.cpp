/*
 * Reads a CD's table of contents, turns it into a CDDB disc id and reads raw audio sectors. The id
 * comes either from the drive's raw MMC reply or from track positions reported by libcdio, and
 * both routes end in discIdOf, so they share one formula. CDAccessEnumDrives fills a shared drive
 * list, and the index-based calls refer to its latest contents. CCDDrive keeps one open handle:
 * Open comes first, then a successful ReadTOC, and only then do the track getters and ReadSectors
 * give results.
 */
#include "discmeta/cdaccess.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstring>

#include "plat/base/text.h"
#include "plat/media/devices.h"

namespace discmeta {

// Splits at 75 frames per second, so 4500 per minute: 20150 becomes 4:28 and 50 frames, and
// frames() turns that back into 20150.
CCDDBTrackPosition CCDDBTrackPosition::fromFrames(int frames, bool audio) {
    CCDDBTrackPosition p;
    p.m_nMinute = frames / 4500;
    p.m_nSecond = (frames / 75) % 60;
    p.m_nFrame = frames % 75;
    p.m_bAudio = audio ? 1 : 0;
    return p;
}

int CDDBDigitSum(unsigned n) {
    int sum = 0;
    for (; n > 0; n /= 10) sum += static_cast<int>(n % 10);
    return sum;
}

namespace {

// Starts at 2 s and 185 s with the lead-out at 400 s give digit sums 2 + 14 = 16 and a length of
// 400 - 2 = 398 s. The id is then 0x10018E02: 0x10, 0x018E and 2 tracks. The modulo keeps the sum
// inside the top byte.
uint32_t discIdOf(const std::vector<int>& trackSeconds, int leadOutSeconds) {
    unsigned checksum = 0;
    for (int s : trackSeconds) checksum += static_cast<unsigned>(CDDBDigitSum(static_cast<unsigned>(s)));
    const unsigned n = static_cast<unsigned>(trackSeconds.size());
    const unsigned length = static_cast<unsigned>(leadOutSeconds - (n ? trackSeconds[0] : 0));
    return ((checksum % 255) << 24) | (length << 8) | n;
}

void quietLog(cdio_log_level_t, const char*) {}

struct LibInit {
    LibInit() {
        cdio_init();
        // libcdio would print every failed probe to stderr; callers see results only.
        cdio_log_set_handler(quietLog);
    }
};

// The function-local static runs the setup once, on the first call, even when several threads
// arrive together.
void ensureInit() { static LibInit init; }

std::string virtualImage(const std::string& drive) {
    if (drive.empty()) return {};
    for (const plat::DeviceEntry& e : plat::readDeviceEntries(plat::deviceListPath())) {
        if (e.category != "cd") continue;
        // Only the entry's path is trimmed, so drive must already be trimmed to match. The first
        // match ends the search even if its image is empty, and openDrive then treats the text as
        // a device.
        if (plat::trim(e.attribute("path")) == drive) return e.attribute("image");
    }
    return {};
}

} // namespace

uint32_t ComputeDiscId(const TrackPositions& positions) {
    // The last entry is the lead-out and only supplies the end time, so even a single track needs
    // two entries.
    if (positions.size() < 2) return 0;
    std::vector<int> seconds;
    for (size_t i = 0; i + 1 < positions.size(); ++i) seconds.push_back(positions[i].seconds());
    return discIdOf(seconds, positions.back().seconds());
}

uint32_t ComputeDiscIdFromTOC(const uint8_t* toc) {
    if (!toc) return 0;
    const int n = toc[3] - toc[2] + 1;
    // With 99 tracks the lead-out's descriptor ends at byte 4 + 100 * 8 = 804, exactly
    // kRawTocBytes, so this limit also keeps the reads below inside the buffer.
    if (n < 1 || n > 99) return 0;
    auto secondsAt = [&](int d) {
        const uint8_t* desc = toc + 4 + d * 8;
        return desc[5] * 60 + desc[6];
    };
    std::vector<int> seconds;
    for (int i = 0; i < n; ++i) seconds.push_back(secondsAt(i));
    return discIdOf(seconds, secondsAt(n));
}

std::string driveText(const char* drive) { return drive ? plat::trim(drive) : std::string(); }

// The caller owns the returned handle and must release it with cdio_destroy.
CdIo_t* openDrive(const std::string& drive) {
    ensureInit();
    std::string image = virtualImage(drive);
    if (!image.empty()) return cdio_open_cue(image.c_str());
    return cdio_open(drive.empty() ? nullptr : drive.c_str(), DRIVER_DEVICE);
}

namespace {

// Tracks then lead-out, as LSNs and audio flags; false without a readable TOC.
bool readToc(CdIo_t* cdio, int& first, int& last, std::vector<int>& starts, std::vector<bool>& audio) {
    starts.clear();
    audio.clear();
    track_t f = cdio_get_first_track_num(cdio);
    track_t n = cdio_get_num_tracks(cdio);
    if (f == CDIO_INVALID_TRACK || n == CDIO_INVALID_TRACK || n == 0) return false;
    first = f;
    last = f + n - 1;
    for (int t = first; t <= last; ++t) {
        lsn_t lsn = cdio_get_track_lsn(cdio, static_cast<track_t>(t));
        // A failure here leaves the tracks gathered so far in the vectors, so callers must go by
        // the return value.
        if (lsn == CDIO_INVALID_LSN) return false;
        starts.push_back(lsn);
        audio.push_back(cdio_get_track_format(cdio, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO);
    }
    lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LSN) return false;
    starts.push_back(leadOut);
    // The lead-out copies the last track's flag, which keeps both vectors the same length for
    // callers that index them together.
    audio.push_back(audio.back());
    return true;
}

} // namespace

bool GetTrackPositions(TrackPositions& positions, const char* drive) {
    positions.clear();
    CdIo_t* cdio = openDrive(driveText(drive));
    if (!cdio) return false;
    int first = 0, last = 0;
    std::vector<int> starts;
    std::vector<bool> audio;
    bool ok = readToc(cdio, first, last, starts, audio);
    cdio_destroy(cdio);
    if (!ok) return false;
    bool anyAudio = false;
    for (size_t i = 0; i + 1 < audio.size(); ++i) anyAudio = anyAudio || audio[i];
    if (!anyAudio) return false;
    // LSN 0 lies 150 frames into the disc's absolute time, so a track there becomes 0:02. Raw MSF
    // addresses already include this offset; adding it here keeps both id routes on the same
    // times.
    for (size_t i = 0; i < starts.size(); ++i)
        positions.push_back(CCDDBTrackPosition::fromFrames(starts[i] + CDIO_PREGAP_SECTORS, audio[i]));
    return true;
}

namespace {
std::vector<std::string> g_Drives;  // the drive list of the last enumeration
}

int CDAccessEnumDrives() {
    ensureInit();
    g_Drives.clear();
    char** list = cdio_get_devices(DRIVER_DEVICE);
    if (!list) return 0;
    for (char** p = list; *p; ++p) g_Drives.emplace_back(*p);
    cdio_free_device_list(list);
    return static_cast<int>(g_Drives.size());
}

std::string CDAccessGetDriveName(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_Drives.size()) return {};
    return g_Drives[static_cast<size_t>(index)];
}

int CDAccessReadTOC(int index, uint8_t* toc) {
    if (!toc || index < 0 || static_cast<size_t>(index) >= g_Drives.size()) return -1;
    CdIo_t* cdio = cdio_open(g_Drives[static_cast<size_t>(index)].c_str(), DRIVER_DEVICE);
    if (!cdio) return -1;
    // Clearing first means a reply shorter than the buffer leaves zeros behind it, not old bytes.
    std::memset(toc, 0, kRawTocBytes);
    // Bytes 0x03 0x24 are the allocation length, 804, and must change together with kRawTocBytes.
    mmc_cdb_t cdb = {{0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00}};
    driver_return_code_t rc = mmc_run_cmd(cdio, 5000, &cdb, SCSI_MMC_DATA_READ, kRawTocBytes, toc);
    cdio_destroy(cdio);
    if (rc != DRIVER_OP_SUCCESS) {
        std::memset(toc, 0, kRawTocBytes);
        return -1;
    }
    return 0;
}

bool GetDiscId(uint32_t& discId, const char* drive) {
    const std::string text = driveText(drive);
    // A blank name has to stop here, because openDrive would take it as the default drive.
    if (text.empty()) return false;
    const int count = CDAccessEnumDrives();
    for (int i = 0; i < count; ++i) {
        if (CDAccessGetDriveName(i) != text) continue;
        uint8_t toc[kRawTocBytes];
        if (CDAccessReadTOC(i, toc) == 0) {
            uint32_t id = ComputeDiscIdFromTOC(toc);
            if (id != 0) {
                discId = id;
                return true;
            }
        }
        break;  // a drive that refuses the raw read: its positions below
    }
    TrackPositions positions;
    if (!GetTrackPositions(positions, drive)) return false;
    discId = ComputeDiscId(positions);
    return true;
}

// CCDDrive

CCDDrive::CCDDrive() = default;
CCDDrive::~CCDDrive() { Close(); }

bool CCDDrive::Open(const std::string& drive) {
    Close();
    m_pCdio = openDrive(drive);
    return m_pCdio != nullptr;
}

bool CCDDrive::CheckMedia() {
    if (m_pCdio) {
        discmode_t mode = cdio_get_discmode(m_pCdio);
        if (mode != CDIO_DISC_MODE_NO_INFO && mode != CDIO_DISC_MODE_ERROR) return true;
    }
    m_bTOCValid = false;
    return false;
}

bool CCDDrive::ReadTOC() {
    m_bTOCValid = m_pCdio && readToc(m_pCdio, m_nFirst, m_nLast, m_Starts, m_Audio);
    return m_bTOCValid;
}

int CCDDrive::GetTrackCount() const { return m_bTOCValid ? m_nLast - m_nFirst + 1 : -1; }

int CCDDrive::GetTrackStart(int n) const {
    if (!m_bTOCValid || n < m_nFirst || n > m_nLast) return -1;
    // A disc's first track need not be number 1, so the index is the distance from m_nFirst.
    return m_Starts[static_cast<size_t>(n - m_nFirst)];
}

bool CCDDrive::IsAudioTrack(int n) const {
    return m_bTOCValid && n >= m_nFirst && n <= m_nLast && m_Audio[static_cast<size_t>(n - m_nFirst)];
}

// For an audio track followed by a data track at 230000, the end is 230000 - 11400 - 1 = 218599.
// If the subtraction reaches the track's own start or goes below it, that start is returned.
// Reading m_Starts[i + 1] works for the last track because the lead-out follows it.
int CCDDrive::GetTrackEnd(int n) const {
    if (!m_bTOCValid || n < m_nFirst || n > m_nLast) return -1;
    const size_t i = static_cast<size_t>(n - m_nFirst);
    int next = m_Starts[i + 1];
    if (n < m_nLast && m_Audio[i] && !m_Audio[i + 1]) next -= kSessionGapSectors;
    return next > m_Starts[i] ? next - 1 : m_Starts[i];
}

namespace {
// Word-aligned: a one-byte thread variable as an executable's only one is laid out across
// the page before its writable data by the linker we use, and the program cannot start.
alignas(8) thread_local bool t_readFailed = false;
// The callback gets no user pointer, so a thread-local flag carries the error back to ReadSectors
// on the same thread.
void paranoiaCallback(long, paranoia_cb_mode_t mode) {
    if (mode == PARANOIA_CB_READERR) t_readFailed = true;
}
} // namespace

bool CCDDrive::ReadSectors(int lsn, uint8_t* buffer, int count) {
    if (!m_bTOCValid || !m_pCdio || lsn < 0 || count <= 0 || lsn + count > m_Starts.back()) return false;
    // Paranoia is set up on the first read and kept for later ones; a failed setup is torn down so
    // the next call can try again.
    if (!m_pParanoia) {
        m_pCdda = cdio_cddap_identify_cdio(m_pCdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!m_pCdda || cdio_cddap_open(m_pCdda) != 0) {
            closeParanoia();
            return false;
        }
        m_pParanoia = cdio_paranoia_init(m_pCdda);
        if (!m_pParanoia) {
            closeParanoia();
            return false;
        }
        cdio_paranoia_modeset(m_pParanoia, PARANOIA_MODE_FULL);
        m_nNextLsn = -1;
    }
    // A read that continues where the last one ended skips the seek.
    if (lsn != m_nNextLsn) cdio_paranoia_seek(m_pParanoia, lsn, SEEK_SET);
    t_readFailed = false;
    for (int i = 0; i < count; ++i) {
        int16_t* sector = cdio_paranoia_read_limited(m_pParanoia, paranoiaCallback, 20);
        // One reported read error fails the whole call, though earlier sectors may already be in
        // buffer. Resetting m_nNextLsn forces a seek next time.
        if (!sector || t_readFailed) {
            m_nNextLsn = -1;
            return false;
        }
        // The sector belongs to paranoia and lasts only until its next read, so it is copied at
        // once.
        std::memcpy(buffer + static_cast<size_t>(i) * kSectorBytes, sector, kSectorBytes);
    }
    m_nNextLsn = lsn + count;
    return true;
}

// Paranoia reads through m_pCdda, so it is freed first. The close variant used leaves m_pCdio
// open, since Close destroys that handle itself.
void CCDDrive::closeParanoia() {
    if (m_pParanoia) cdio_paranoia_free(m_pParanoia);
    m_pParanoia = nullptr;
    if (m_pCdda) cdio_cddap_close_no_free_cdio(m_pCdda);
    m_pCdda = nullptr;
    m_nNextLsn = -1;
}

void CCDDrive::Close() {
    closeParanoia();
    if (m_pCdio) cdio_destroy(m_pCdio);
    m_pCdio = nullptr;
    m_bTOCValid = false;
    m_Starts.clear();
    m_Audio.clear();
}

} // namespace discmeta
