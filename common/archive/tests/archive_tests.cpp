/*
 * Pins down the archive's byte format and its behaviour on damaged input. Most tests write into a
 * string, compare the exact bytes as hex, and read them back with a CArchiveReader; others feed
 * handmade bytes to the reader alone. The same format is then run through a file and through
 * PieceStream, with buffers so small that values are split across refills.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "ndx_test.h"

using ndx::CArchiveReader;
using ndx::CArchiveWriter;

namespace {

using ndx::test::hex;

// Builds the string value by value, so zero bytes are kept where a C string literal would end at
// the first one.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

// The signed and unsigned types share one layout: -2 as int16_t is FE FF, and -1 as int64_t is
// eight FF bytes. No padding or type tag lies between the values.
TEST(ArchiveEncoding, IntegersAreLittleEndianInTheirOwnWidth) {
    std::string out;
    {
        CArchiveWriter ar(out);
        ar << uint8_t{0x12} << int16_t{-2} << uint32_t{0x01020304} << int64_t{-1}
           << int64_t{0x1122334455667788};
    }
    EXPECT_EQ(hex(out), "12 FE FF 04 03 02 01 FF FF FF FF FF FF FF FF 88 77 66 55 44 33 22 11");
    CArchiveReader in(out);
    EXPECT_EQ(in.Read<uint8_t>(), 0x12);
    EXPECT_EQ(in.Read<int16_t>(), -2);
    EXPECT_EQ(in.Read<uint32_t>(), 0x01020304u);
    EXPECT_EQ(in.Read<int64_t>(), -1);
    EXPECT_EQ(in.Read<int64_t>(), 0x1122334455667788);
    EXPECT_TRUE(in.Ok());
    EXPECT_TRUE(in.AtEnd());
}

// The lengths sit on both sides of each change of form: 254 is the last with one byte, 0xFFFD the
// last with a 16-bit count, and 0xFFFE already needs 32 bits because that value is the wide
// marker. 70000 is 0x11170, hence 70 11 01 00.
TEST(ArchiveEncoding, StringLengthForms) {
    struct Case {
        size_t len;
        std::string prefix;
    } cases[] = {
        {0, bytes({0x00})},
        {8, bytes({0x08})},
        {254, bytes({0xFE})},
        {255, bytes({0xFF, 0xFF, 0x00})},
        {300, bytes({0xFF, 0x2C, 0x01})},
        {0xFFFD, bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        std::string text(c.len, 'x');
        std::string out;
        CArchiveWriter(out).WriteString(text);
        // Has to hold before the prefix is cut out and compared; it also shows that nothing
        // follows the text.
        ASSERT_EQ(out.size(), c.prefix.size() + c.len) << c.len;
        EXPECT_EQ(hex(out.substr(0, c.prefix.size())), hex(c.prefix)) << c.len;
        CArchiveReader in(out);
        EXPECT_EQ(in.ReadString(), text) << c.len;
        EXPECT_TRUE(in.Ok() && in.AtEnd()) << c.len;
    }
}

// Read from handmade bytes, as the writer would use this form only for a text of that size. The
// prefix is 1 + 2 + 4 + 8 = 15 bytes, and the reader accepts a small count in the widest form.
TEST(ArchiveEncoding, SixtyFourBitLengthIsRead) {
    // Lengths of 4 GiB and more carry a 64-bit count after the 32-bit escape.
    std::string data = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0}) + "abc";
    CArchiveReader in(data);
    EXPECT_EQ(in.ReadString(), "abc");
    EXPECT_TRUE(in.Ok());
}

TEST(ArchiveEncoding, WideForm) {
    std::string out;
    CArchiveWriter(out).WriteWideString("A\xC3\xA9\xF0\x9F\x98\x80");  // A, e-acute, U+1F600
    // FF FE FF is the marker and 04 the number of units: one each for the first two characters and
    // the pair D83D DE00 for the last.
    EXPECT_EQ(hex(out), "FF FE FF 04 41 00 E9 00 3D D8 00 DE");
    CArchiveReader in(out);
    EXPECT_EQ(in.ReadString(), "A\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(in.AtEnd());

    // A long wide text uses the 16-bit length after the marker.
    std::string longText(300, 'w');
    // The writer appends to its string, so the earlier bytes have to go first.
    out.clear();
    CArchiveWriter(out).WriteWideString(longText);
    EXPECT_EQ(hex(out.substr(0, 6)), "FF FE FF FF 2C 01");
    CArchiveReader in2(out);
    EXPECT_EQ(in2.ReadString(), longText);
}

// Each input breaks at another point: in the text, at the check against the remaining size, at the
// second marker, and within the 16-bit length.
TEST(ArchiveEncoding, DamagedOrShortDataFailsAndSticks) {
    const std::string cases[] = {
        bytes({0x05, 'a', 'b'}),                       // text shorter than its length
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // 2 GiB claimed by a few bytes
        bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}),   // wide marker twice
        bytes({0xFF, 0x01}),                            // cut inside the length
    };
    for (const auto& c : cases) {
        CArchiveReader in(c);
        // Starts out filled to show that a failed read also empties the target.
        std::string s = "old";
        EXPECT_FALSE(in.ReadString(s)) << hex(c);
        EXPECT_TRUE(s.empty());
        EXPECT_FALSE(in.Ok());
        // Later reads give zeros and leave the failure standing.
        EXPECT_EQ(in.Read<uint32_t>(), 0u);
        EXPECT_FALSE(in.Ok());
    }
}

TEST(ArchiveEncoding, TextViewsOfAMemorySource) {
    std::string data;
    {
        CArchiveWriter ar(data);
        ar.WriteString("plain");
        ar.WriteWideString("A\xC3\xA9");
        ar.WriteString(std::string(300, 'l'));
        ar.WriteString("");
        ar << uint8_t{7};
    }
    CArchiveReader in(data);
    std::string_view view;
    std::string converted = "old";
    // Single-byte text is shown where it lies in the source; wide text is converted.
    ASSERT_TRUE(in.ReadString(view, converted));
    EXPECT_EQ(view, "plain");
    // One past the start, since a single length byte stands before the text: nothing was copied.
    EXPECT_EQ(view.data(), data.data() + 1);
    EXPECT_TRUE(converted.empty());
    ASSERT_TRUE(in.ReadString(view, converted));
    EXPECT_EQ(converted, "A\xC3\xA9");
    // Wide text has no UTF-8 form in the source, so the view rests on the converted string.
    EXPECT_EQ(view.data(), converted.data());
    ASSERT_TRUE(in.ReadString(view, converted));
    EXPECT_EQ(view, std::string(300, 'l'));
    EXPECT_TRUE(view.data() >= data.data() && view.data() < data.data() + data.size());
    ASSERT_TRUE(in.ReadString(view, converted));
    // Also shows that the text converted two reads earlier does not linger.
    EXPECT_TRUE(view.empty() && converted.empty());
    EXPECT_EQ(in.Read<uint8_t>(), 7);
    EXPECT_TRUE(in.AtEnd());

    // Damaged texts fail as ReadString does, and the failure sticks.
    const std::string damaged[] = {
        bytes({0x05, 'a', 'b'}),
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
        bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}),
        bytes({0xFF, 0xFE, 0xFF, 0x03, 'a', 0}),  // wide text cut short
        bytes({0xFF, 0x01}),
    };
    // The input with length 3 claims 6 bytes of wide text while 2 are left. It gets through the
    // length and fails in the second reading, after the rewind.
    for (const auto& c : damaged) {
        CArchiveReader bad(c);
        converted = "old";
        EXPECT_FALSE(bad.ReadString(view, converted)) << hex(c);
        EXPECT_TRUE(view.empty() && converted.empty()) << hex(c);
        EXPECT_FALSE(bad.Ok());
        EXPECT_FALSE(bad.ReadString(view, converted));
    }
}

// Buffers of 7 and 5 bytes make the 4-byte numbers and the lengths straddle refills. The texts
// grow from 0 to 495 characters, so from i = 51 (255 characters) the longer length form is covered
// as well.
TEST(ArchiveEncoding, FileRoundTripThroughSmallBuffers) {
    std::string path = ndx::test::home() + "/a.bin";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
        CArchiveWriter ar(fd, 7);
        for (int i = 0; i < 100; ++i) {
            ar << static_cast<uint32_t>(i);
            ar.WriteString(std::string(static_cast<size_t>(i * 5), static_cast<char>('a' + i % 26)));
        }
        ar.WriteRaw("0123456789", 10);
        // Flushed by hand because the destructor cannot report a failure.
        EXPECT_TRUE(ar.Flush());
    }
    ::close(fd);

    CArchiveReader in;
    ASSERT_TRUE(in.Open(path, 5));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(in.Read<uint32_t>(), static_cast<uint32_t>(i));
        EXPECT_EQ(in.ReadString(), std::string(static_cast<size_t>(i * 5), static_cast<char>('a' + i % 26)));
    }
    // Passes over 0123 and leaves the six digits compared below.
    EXPECT_TRUE(in.Skip(4));
    char tail[6] = {};
    EXPECT_TRUE(in.ReadRaw(tail, 6));
    EXPECT_EQ(std::string(tail, 6), "456789");
    EXPECT_TRUE(in.AtEnd());
    // One byte past the end is enough to fail, and the failure sticks.
    EXPECT_FALSE(in.Skip(1));
    EXPECT_FALSE(in.Ok());

    CArchiveReader missing;
    EXPECT_FALSE(missing.Open(path + ".none"));
}

namespace {

// A stream that hands out its bytes a few at a time and records what is written.
class PieceStream : public ndx::CArchiveStream {
public:
    explicit PieceStream(std::string data) : data_(std::move(data)) {}
    // At most 3 bytes a call, however much is asked for. At the end it returns 0, which the reader
    // takes as the end of the data.
    long ReadSome(void* p, size_t n) override {
        const size_t take = std::min({n, size_t(3), data_.size() - at_});
        std::memcpy(p, data_.data() + at_, take);
        at_ += take;
        return static_cast<long>(take);
    }
    bool WriteAll(const void* p, size_t n) override {
        written.append(static_cast<const char*>(p), n);
        return true;
    }
    std::string written;

private:
    std::string data_;
    size_t at_ = 0;
};

TEST(ArchiveEncoding, StreamsRoundTripAndDamagedLengthsEndAtTheData) {
    std::string mem;
    {
        CArchiveWriter w(mem);
        w << int32_t(-7);
        w.WriteString(std::string(70000, 'x'));
        w.WriteString("tail");
    }
    PieceStream src(mem);
    CArchiveReader in;
    // The text of 70000 is longer than the 16-byte buffer and so takes the piecewise path; "tail"
    // fits the buffer and takes the ordinary one.
    in.OpenStream(src, 16);
    EXPECT_EQ(in.Read<int32_t>(), -7);
    EXPECT_EQ(in.ReadString(), std::string(70000, 'x'));
    EXPECT_EQ(in.ReadString(), "tail");
    EXPECT_TRUE(in.Ok());

    // A text announcing 4 GB over a stream of a few bytes fails once the bytes end.
    std::string bad;
    {
        CArchiveWriter w(bad);
        // 0xFFFFFFF0 is just below the 64-bit escape, so it stands as a 32-bit length.
        w << uint8_t(0xFF) << uint16_t(0xFFFF) << uint32_t(0xFFFFFFF0u);
        w.WriteRaw("abc", 3);
    }
    PieceStream damaged(bad);
    CArchiveReader in2;
    in2.OpenStream(damaged);
    std::string s;
    EXPECT_FALSE(in2.ReadString(s));
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(in2.Ok());

    PieceStream out("");
    {
        CArchiveWriter w(out, 8);
        w << int32_t(1);
        EXPECT_TRUE(out.written.empty());  // buffered
        w.WriteString("0123456789");
        // 4 bytes of number, 1 of length and 10 of text. The text does not fit beside the 5
        // waiting bytes and exceeds the buffer of 8, so both go out at once.
        EXPECT_EQ(out.written.size(), 15u);  // a piece larger than the buffer pushes everything
        w << uint8_t(2);
    }
    // The last byte arrives when the writer is destroyed.
    EXPECT_EQ(out.written.size(), 16u);
}

} // namespace
