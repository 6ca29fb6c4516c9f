// Table of contents, disc ids and virtual drives.
#include <cstring>

#include "cd_test.h"
#include "discmeta/cdaccess.h"
#include "cddb.h"

using namespace dmtest;
using discmeta::CCDDBTrackPosition;
using discmeta::TrackPositions;

namespace {

// Builds the position list in the form that the id code takes: one entry for each track, then the
// lead-out as the last entry. The list is therefore one longer than the track count, so {150,
// 15765} with lead-out 31500 gives three entries for two tracks.
TrackPositions positionsOf(const std::vector<int>& frames, int leadOutFrames) {
    TrackPositions p;
    for (int f : frames) p.push_back(CCDDBTrackPosition::fromFrames(f, true));
    p.push_back(CCDDBTrackPosition::fromFrames(leadOutFrames, true));
    return p;
}

// A raw READ TOC reply (MSF form) for the same disc.
std::vector<uint8_t> rawToc(const TrackPositions& p, int firstTrack = 1) {
    // The buffer starts zeroed and the two leading bytes stay zero, so the id code has to work
    // from the track numbers and the descriptors alone.
    std::vector<uint8_t> toc(discmeta::kRawTocBytes, 0);
    toc[2] = static_cast<uint8_t>(firstTrack);
    // The list also holds the lead-out, hence minus 2. Three entries from track 1 give a last
    // track of 2, and from track 5 a last track of 6.
    toc[3] = static_cast<uint8_t>(firstTrack + p.size() - 2);
    for (size_t i = 0; i < p.size(); ++i) {
        // Descriptors are 8 bytes each and follow the 4-byte header. Byte 2 is the track number,
        // with 0xAA marking the lead-out, and bytes 5 to 7 are minute, second and frame.
        uint8_t* d = &toc[4 + i * 8];
        d[2] = static_cast<uint8_t>(i + 1 < p.size() ? firstTrack + i : 0xAA);
        d[5] = static_cast<uint8_t>(p[i].m_nMinute);
        d[6] = static_cast<uint8_t>(p[i].m_nSecond);
        d[7] = static_cast<uint8_t>(p[i].m_nFrame);
    }
    return toc;
}

// Frame addresses count the two seconds (150 frames) before the first sector, while libdiscidId is
// given sector numbers, so frame 150 becomes sector 0.
std::vector<int> lsns(const std::vector<int>& frames) {
    std::vector<int> out;
    for (int f : frames) out.push_back(f - 150);
    return out;
}

} // namespace

// Each disc goes through three routes that must agree: the position list, libdiscid as the
// reference, and a raw TOC. In the last case the starts fall in seconds 61 and 266, so the digit
// sums are 7 + 14 = 21 (0x15). The length is 533 - 61 = 472 (0x1d8) and the count is 2, which
// gives 1501d802.
TEST(DiscId, VectorsAndTheTwoTrackDiscMatchLibdiscid) {
    struct Case {
        const char* expected;
        std::vector<int> offsets;
        int leadOut;
    };
    const Case cases[] = {
        {"920ef00b", {150, 28615, 51027, 75835, 102620, 121460, 148977, 175697, 204322, 231082, 268002}, 3826 * 75},
        {"6909aa09", {150, 18051, 42248, 57183, 75952, 89333, 114384, 142453, 163641}, 185700},
        // Two tracks at 0:02:00 and 3:30:15, lead-out 7:00:00: checksum 5, length 418.
        {"0501a202", {150, (3 * 60 + 30) * 75 + 15}, 7 * 60 * 75},
        // A first track at 1:01:00: the length runs from it, not from the disc's start.
        {"1501d802", {61 * 75, 20000}, 40000},
    };
    for (const Case& c : cases) {
        TrackPositions p = positionsOf(c.offsets, c.leadOut);
        std::vector<int> starts = lsns(c.offsets);
        // libdiscidId expects the lead-out as the last element, shifted by 150 like the track
        // starts.
        starts.push_back(c.leadOut - 150);
        EXPECT_EQ(hex8(discmeta::ComputeDiscId(p)), c.expected);
        EXPECT_EQ(libdiscidId(starts), c.expected);
        std::vector<uint8_t> toc = rawToc(p);
        EXPECT_EQ(hex8(discmeta::ComputeDiscIdFromTOC(toc.data())), c.expected);
    }
    EXPECT_EQ(discmeta::CDDBDigitSum(0), 0);
    EXPECT_EQ(discmeta::CDDBDigitSum(210), 3);
}

// An id of 0 is the answer for a TOC that can't be used. The two-track disc is valid before its
// header bytes are altered, so the track range alone causes the zero.
TEST(DiscId, RawTocOutsideOneToNinetyNineTracksIsNotUsed) {
    EXPECT_EQ(discmeta::ComputeDiscIdFromTOC(nullptr), 0u);
    TrackPositions p = positionsOf({150, 15765}, 31500);
    std::vector<uint8_t> toc = rawToc(p);
    toc[2] = 2;
    toc[3] = 1;  // last before first
    EXPECT_EQ(discmeta::ComputeDiscIdFromTOC(toc.data()), 0u);
    // The first track goes back to 1 so that only the upper limit is tried: 1 to 100 is one track
    // too many.
    toc[2] = 1;
    toc[3] = 100;
    EXPECT_EQ(discmeta::ComputeDiscIdFromTOC(toc.data()), 0u);
    // A disc starting at track 5 reads the same as one starting at 1.
    std::vector<uint8_t> shifted = rawToc(p, 5);
    // Tracks 5 and 6 still count as two, and the track numbers themselves don't enter the id.
    EXPECT_EQ(discmeta::ComputeDiscIdFromTOC(shifted.data()), discmeta::ComputeDiscId(p));
}

TEST(VirtualDrive, TwelveTrackImageFillsTheRecord) {
    std::vector<TrackLayout> tracks;
    for (int i = 0; i < 12; ++i) tracks.push_back({300 + i * 77});
    CdImage img = writeImage(scratch("twelve"), tracks);
    offerDrives({&img});
    ASSERT_TRUE(dm().GetCDTracks);

    DiscRecord r;
    // A value no track could produce here, so the zeros expected past the lead-out show that the
    // call clears unused entries.
    for (int& v : r.rec.nTrackStarts) v = 777;
    // Blanks around the drive text do not matter.
    ASSERT_TRUE(dm().GetCDTracks(("  " + img.drive + " ").c_str(), &r.rec));
    EXPECT_EQ(r.rec.nTracks, 12);
    // The loop includes entry 12, which is the lead-out. Starts are whole seconds with the
    // 150-frame offset added and the rest cut off: sector 300 gives (300 + 150) / 75 = 6.
    for (int i = 0; i <= 12; ++i) {
        EXPECT_EQ(r.rec.nTrackStarts[i], (img.starts[static_cast<size_t>(i)] + 150) / 75) << i;
        EXPECT_EQ(r.rec.nAudioTrack[i], 1) << i;
    }
    for (int i = 13; i < 50; ++i) {
        EXPECT_EQ(r.rec.nTrackStarts[i], 0) << i;
        EXPECT_EQ(r.rec.nAudioTrack[i], 0) << i;
    }
    uint32_t id = 0;
    ASSERT_TRUE(discmeta::GetDiscId(id, img.drive.c_str()));
    EXPECT_EQ(hex8(id), libdiscidId(img.starts));

    // The drive is compared whole and with its case.
    EXPECT_FALSE(dm().GetCDTracks("/DEV/VCD0", &r.rec));
    // A leading part of the drive's name is not enough to match.
    EXPECT_FALSE(dm().GetCDTracks("/dev/vcd", &r.rec));
    EXPECT_FALSE(discmeta::GetDiscId(id, "   "));
    EXPECT_FALSE(discmeta::GetDiscId(id, nullptr));
}

// The session gap lies between the second audio track and the data track. The data track still
// counts in nTracks but is flagged 0, and so is the lead-out after it, unlike on the all-audio
// disc.
TEST(VirtualDrive, EnhancedCdMarksItsDataTrackAndLeadOut) {
    CdImage img = writeImage(scratch("enhanced"), {{400}, {500}, {600, true}}, discmeta::kSessionGapSectors);
    offerDrives({&img});
    DiscRecord r;
    ASSERT_TRUE(dm().GetCDTracks(img.drive.c_str(), &r.rec));
    EXPECT_EQ(r.rec.nTracks, 3);
    EXPECT_EQ(r.rec.nAudioTrack[0], 1);
    EXPECT_EQ(r.rec.nAudioTrack[1], 1);
    EXPECT_EQ(r.rec.nAudioTrack[2], 0);
    EXPECT_EQ(r.rec.nAudioTrack[3], 0);

    discmeta::CCDDrive drive;
    ASSERT_TRUE(drive.Open(img.drive));
    ASSERT_TRUE(drive.CheckAndReadTOC());
    EXPECT_EQ(drive.GetTrackCount(), 3);
    EXPECT_EQ(drive.GetTrackStart(1), 0);
    // Track ends are inclusive: 400 sectors from 0 end at 399. Tracks count from 1, so 0 and 4 are
    // both out of range and give -1.
    EXPECT_EQ(drive.GetTrackEnd(1), 399);
    // The audio before the data session ends at the session gap.
    EXPECT_EQ(drive.GetTrackEnd(2), 400 + 500 - 1);
    EXPECT_EQ(drive.GetTrackStart(0), -1);
    EXPECT_EQ(drive.GetTrackStart(4), -1);
    std::vector<uint8_t> buf(2352 * 2);
    // The first of the two sectors exists and the second does not; the whole read is refused, not
    // shortened.
    EXPECT_FALSE(drive.ReadSectors(img.starts.back() - 1, buf.data(), 2));  // past the lead-out
    ASSERT_TRUE(drive.ReadSectors(10, buf.data(), 2));
    // The expected byte depends on its offset in the image, and sector 10 starts at byte 23520.
    // Running i across both sectors also proves that they are adjacent and in order.
    for (size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], pcmByte(10 * 2352 + i)) << i;
}

// The record has 50 entries, and one must be left for the end of the last listed track, so 49
// tracks is the most it lists. The disc id has no such limit and is checked against all 60 tracks.
TEST(VirtualDrive, SixtyTrackImageListsFortyNine) {
    std::vector<TrackLayout> tracks(60, TrackLayout{160});
    CdImage img = writeImage(scratch("sixty"), tracks);
    offerDrives({&img});
    DiscRecord r;
    ASSERT_TRUE(dm().GetCDTracks(img.drive.c_str(), &r.rec));
    EXPECT_EQ(r.rec.nTracks, 49);
    // Entry 49 is the 50th track's start, so the 49th track's length is right.
    EXPECT_EQ(r.rec.nTrackStarts[49], (img.starts[49] + 150) / 75);
    EXPECT_EQ(r.rec.nTrackStarts[49] - r.rec.nTrackStarts[48], (img.starts[49] + 150) / 75 - (img.starts[48] + 150) / 75);
    uint32_t id = 0;
    ASSERT_TRUE(discmeta::GetDiscId(id, img.drive.c_str()));
    EXPECT_EQ(hex8(id), libdiscidId(img.starts));
}

TEST(VirtualDrive, MissingDriveOrImageFails) {
    offerDrives({});
    DiscRecord r;
    // A marker value: after the failed calls it must still be 5, so failure leaves the caller's
    // record as it was.
    r.rec.nTracks = 5;
    EXPECT_FALSE(dm().GetCDTracks("/dev/vcd0", &r.rec));
    EXPECT_FALSE(dm().GetDiscMeta("/dev/vcd0", &r.rec));
    EXPECT_EQ(r.rec.nTracks, 5);
    CdImage img = writeImage(scratch("gone"), {{300}});
    offerDrives({&img});
    // The drive stays on offer while its cue file goes away, so this failure comes from opening
    // the image and not from looking up the name.
    plat::removeFile(img.cue);
    EXPECT_FALSE(dm().GetCDTracks(img.drive.c_str(), &r.rec));
    EXPECT_FALSE(dm().CheckIfStopTheGraph());
}
