/*
 * Checks media types in their two outside forms: binary format blocks and caps strings. Blocks are
 * encoded and decoded again, their sizes are compared with fixed numbers, and blocks cut short
 * must be refused by both formatValid and capsForMediaType. Caps are produced from a type and
 * parsed back into one, and the last checks cover types without a mapping and wildcard matching.
 */
#include "plat/media/mediatype.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(MediaTypes, FormatBlocksRoundTripAndShortBlocksAreRefused) {
    VideoInfo2 v2;
    v2.source = v2.target = RectL{0, 0, 720, 576};
    v2.avgTimePerFrame = 400000;
    v2.pictAspectRatioX = 16;
    v2.pictAspectRatioY = 9;
    v2.bmi.width = 720;
    v2.bmi.height = 576;
    Mpeg2VideoInfo m2;
    m2.hdr = v2;
    m2.profile = 4;
    m2.level = 8;
    m2.sequenceHeader = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33};
    WaveFormat wf;
    wf.channels = 2;
    wf.samplesPerSec = 48000;
    wf.bitsPerSample = 16;
    wf.blockAlign = 4;
    wf.avgBytesPerSec = 192000;
    Mpeg1WaveFormat mw;
    mw.wfx.channels = 2;
    mw.wfx.samplesPerSec = 48000;
    mw.headBitrate = 192000;

    auto vi = encodeVideoInfo(decodeVideoInfo(videoType(MEDIASUBTYPE_YUY2, 720, 576).format).value());
    EXPECT_EQ(vi.size(), 88u);
    EXPECT_EQ(encodeVideoInfo2(v2).size(), 112u);
    EXPECT_EQ(decodeVideoInfo2(encodeVideoInfo2(v2)), v2);
    auto m2b = encodeMpeg2VideoInfo(m2);
    // The block is 132 fixed bytes followed by the 8 bytes of sequence header set above, 140 in
    // all.
    EXPECT_EQ(m2b.size(), 132u + 8);
    EXPECT_EQ(decodeMpeg2VideoInfo(m2b), m2);
    EXPECT_EQ(encodeWaveFormat(wf).size(), 18u);
    EXPECT_EQ(decodeWaveFormat(encodeWaveFormat(wf)), wf);
    auto mwb = encodeMpeg1WaveFormat(mw);
    ASSERT_EQ(mwb.size(), 40u);
    EXPECT_EQ(decodeMpeg1WaveFormat(mwb)->headBitrate, 192000u);

    struct Case { Guid format; std::vector<uint8_t> block; };
    // The first four blocks are one byte short of what they need: 87 of 88, 111 of 112, 139 of 140
    // and 39 of 40. In the fourth, the 18-byte wave header announces 22 extra bytes and only 21
    // follow. The last block, with 12 bytes, is smaller than the wave header itself.
    const Case shortBlocks[] = {
        {FORMAT_VideoInfo, std::vector<uint8_t>(vi.begin(), vi.end() - 1)},
        {FORMAT_VideoInfo2, std::vector<uint8_t>(111, 0)},
        // Declares 8 bytes of sequence header, holds 7.
        {FORMAT_MPEG2Video, std::vector<uint8_t>(m2b.begin(), m2b.end() - 1)},
        {FORMAT_WaveFormatEx, std::vector<uint8_t>(mwb.begin(), mwb.end() - 1)},
        {FORMAT_WaveFormatEx, std::vector<uint8_t>(12, 0)},
    };
    for (const Case& c : shortBlocks) {
        MediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
        mt.formatType = c.format;
        mt.format = c.block;
        EXPECT_FALSE(mt.formatValid()) << c.format.toString() << " " << c.block.size();
        EXPECT_FALSE(capsForMediaType(mt));
    }
}

TEST(MediaTypes, CapsMappingBothWays) {
    struct Case { MediaType mt; const char* caps; };
    // Frame times count units of 100 ns, so 400000 gives 10000000 / 400000 = 25/1. The rounded
    // 333667 must come out as the exact fraction 30000/1001, about 29.97 frames per second.
    const Case cases[] = {
        {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), "video/mpegts, systemstream=(boolean)true"},
        {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), "video/mpeg, mpegversion=(int)2, systemstream=(boolean)true"},
        {videoType(MEDIASUBTYPE_RGB32, 320, 240, 400000),
         "video/x-raw, format=(string)BGRx, width=(int)320, height=(int)240, framerate=(fraction)25/1"},
        {videoType(MEDIASUBTYPE_I420, 720, 480, 333667),
         "video/x-raw, format=(string)I420, width=(int)720, height=(int)480, framerate=(fraction)30000/1001"},
        {pcmType(44100, 2), "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, channels=(int)2"},
        {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3), "audio/x-ac3"},
        {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264), "video/x-h264"},
    };
    for (const Case& c : cases) {
        auto caps = capsForMediaType(c.mt);
        ASSERT_TRUE(caps) << c.caps;
        EXPECT_EQ(*caps, c.caps);
        // The way back is compared by major type, subtype and width only, not as a whole type.
        auto back = mediaTypeForCaps(*caps);
        ASSERT_TRUE(back) << c.caps;
        EXPECT_EQ(back->majorType, c.mt.majorType) << c.caps;
        EXPECT_EQ(back->subType, c.mt.subType == MEDIASUBTYPE_I420 ? MEDIASUBTYPE_I420 : c.mt.subType) << c.caps;
        EXPECT_EQ(back->width(), c.mt.width()) << c.caps;
    }
    // Fixed caps from a parser become typed blocks.
    auto m2 = mediaTypeForCaps("video/mpeg, mpegversion=(int)2, systemstream=(boolean)false, width=(int)720, height=(int)576, framerate=(fraction)25/1");
    // With systemstream false the caps mean plain video and give a format block with a size,
    // whereas the same media name with systemstream true stands for a program stream in the table
    // above.
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->formatType, FORMAT_MPEG2Video);
    EXPECT_EQ(m2->height(), 576);
    EXPECT_TRUE(m2->formatValid());
    // No mapping, no type.
    EXPECT_FALSE(mediaTypeForCaps("application/x-foo"));
    // A subtype without a mapping gives no caps at all, while a default-constructed type gives
    // ANY.
    EXPECT_FALSE(capsForMediaType(MediaType(MEDIATYPE_Video, guidOf("11111111-2222-3333-4444-555555555555"))));
    EXPECT_EQ(capsForMediaType(MediaType()), "ANY");
    // A null subtype matches any subtype, but the major type must still agree.
    EXPECT_TRUE(MediaType(MEDIATYPE_Video, GUID_NULL).matches(videoType(MEDIASUBTYPE_YUY2, 2, 2)));
    EXPECT_FALSE(MediaType(MEDIATYPE_Audio, GUID_NULL).matches(videoType(MEDIASUBTYPE_YUY2, 2, 2)));
}
