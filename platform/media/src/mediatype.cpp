/*
 * Translates between MediaType with its GUIDs and binary format block, the structs stored in such
 * blocks, and GStreamer caps. The encode and decode functions turn structs into little-endian
 * bytes and back through Writer and Reader. capsForMediaType and mediaTypeForCaps connect types
 * and caps, share the kRawVideo table for raw pictures, and return nullopt for what they cannot
 * express. The two are not exact inverses: a sections type becomes video/mpegts caps, which come
 * back as a transport stream type. videoInfo2OfCaps additionally carries picture shape and
 * interlacing from caps into a VideoInfo2.
 */
#include "plat/media/mediatype.h"
#include "builtin.h"
#include "plat/media/dvd.h"

#include "gst_util.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace plat {

// The constants below call this while the program's statics are being initialised, so a mistyped
// GUID stops the program at startup instead of becoming a type that matches nothing.
Guid guidOf(const char* text) {
    auto g = Guid::parse(text);
    if (!g) {
        std::fprintf(stderr, "malformed GUID constant %s\n", text);
        std::abort();
    }
    return *g;
}

const Guid GUID_NULL{};

// These constants are filled in at run time, in order within this file. A static initialiser in
// another source file cannot rely on them being set yet; code running after startup can.
const Guid MEDIATYPE_Video = guidOf("73646976-0000-0010-8000-00AA00389B71");
const Guid MEDIATYPE_Audio = guidOf("73647561-0000-0010-8000-00AA00389B71");
const Guid MEDIATYPE_Stream = guidOf("E436EB83-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIATYPE_Text = guidOf("73747874-0000-0010-8000-00AA00389B71");
const Guid MEDIATYPE_AUXLine21Data = guidOf("670AEA80-3A82-11D0-B79B-00AA003767A7");
const Guid MEDIATYPE_MPEG2_SECTIONS = guidOf("455F176C-4B06-47CE-9AEF-8CAEF73DF7B5");
const Guid MEDIASUBTYPE_ATSC_SI = guidOf("B3C7397C-D303-414D-B33C-4ED2C9D29733");
const Guid MEDIASUBTYPE_DVB_SI = guidOf("E9DD31A3-221D-4ADB-8532-9AF309C1A408");
const Guid MEDIASUBTYPE_MPEG2DATA = guidOf("C892E55B-252D-42B5-A316-D997E7A5D995");
const Guid MEDIASUBTYPE_Line21_BytePair = guidOf("6E8D4A22-310C-11D0-B79A-00AA003767A7");

const Guid MEDIASUBTYPE_MPEG2_TRANSPORT = guidOf("E06D8023-DB46-11CF-B4D1-00805F6CBBEA");
const Guid MEDIASUBTYPE_MPEG2_PROGRAM = guidOf("E06D8022-DB46-11CF-B4D1-00805F6CBBEA");
const Guid MEDIASUBTYPE_MPEG1System = guidOf("E436EB84-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIASUBTYPE_Avi = guidOf("E436EB88-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIASUBTYPE_Asf = guidOf("3DB80F90-9412-11D1-ADED-0000F8754B99");
const Guid MEDIASUBTYPE_WAVE = guidOf("E436EB8B-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIASUBTYPE_RealMedia = guidOf("6A1B2C3D-5E4F-4A8B-9C0D-2E3F4A5B6C7D");  // the layer's own
const Guid MEDIASUBTYPE_MPEG1Audio = guidOf("E436EB87-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIASUBTYPE_MPEG2_VIDEO = guidOf("E06D8026-DB46-11CF-B4D1-00805F6CBBEA");
const Guid MEDIASUBTYPE_H264 = guidOf("34363248-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_MPEG2_AUDIO = guidOf("E06D802B-DB46-11CF-B4D1-00805F6CBBEA");
const Guid MEDIASUBTYPE_MPEG1AudioPayload = guidOf("00000050-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_MP3 = guidOf("00000055-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_DOLBY_AC3 = guidOf("E06D802C-DB46-11CF-B4D1-00805F6CBBEA");
const Guid MEDIASUBTYPE_PCM = guidOf("00000001-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_dvsd = guidOf("64737664-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_RGB24 = guidOf("E436EB7D-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIASUBTYPE_RGB32 = guidOf("E436EB7E-524F-11CE-9F53-0020AF0BA770");
const Guid MEDIASUBTYPE_ARGB32 = guidOf("773C9AC0-3274-11D0-B724-00AA006C1A01");
const Guid MEDIASUBTYPE_YUY2 = guidOf("32595559-0000-0010-8000-00AA00389B71");
// I420 and IYUV are two GUIDs for one memory layout, so both lead to the same caps format, and
// caps lead back to I420.
const Guid MEDIASUBTYPE_I420 = guidOf("30323449-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_IYUV = guidOf("56555949-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_YV12 = guidOf("32315659-0000-0010-8000-00AA00389B71");
const Guid MEDIASUBTYPE_NV12 = guidOf("3231564E-0000-0010-8000-00AA00389B71");

const Guid FORMAT_None = guidOf("0F6417D6-C318-11D0-A43F-00A0C9223196");
const Guid FORMAT_VideoInfo = guidOf("05589F80-C356-11CE-BF01-00AA0055595A");
const Guid FORMAT_VideoInfo2 = guidOf("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
const Guid FORMAT_MPEG2Video = guidOf("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");
const Guid FORMAT_MPEGVideo = guidOf("05589F82-C356-11CE-BF01-00AA0055595A");
const Guid FORMAT_WaveFormatEx = guidOf("05589F81-C356-11CE-BF01-00AA0055595A");

namespace {

// Appends each number byte by byte, lowest byte first, so the block has no padding and does not
// depend on the host's byte order: u16(0x1234) adds 34 12.
class Writer {
public:
    void u16(uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i))); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void i64(int64_t v) { for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i))); }
    void bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    std::vector<uint8_t> out;
};

// Reads what Writer wrote, in the same order. It keeps a reference to the block, which must
// outlive it. Numbers read past the end come out as zero, so decoders check the block's size
// themselves before they trust a field.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
    bool has(size_t n) const { return pos_ + n <= b_.size(); }
    uint16_t u16() { uint16_t v = 0; for (int i = 0; i < 2; ++i) v |= uint16_t(at() << (8 * i)); return v; }
    uint32_t u32() { uint32_t v = 0; for (int i = 0; i < 4; ++i) v |= uint32_t(at()) << (8 * i); return v; }
    int32_t i32() { return int32_t(u32()); }
    int64_t i64() { uint64_t v = 0; for (int i = 0; i < 8; ++i) v |= uint64_t(at()) << (8 * i); return int64_t(v); }
    // Unlike the number readers this does no range check: callers must ask has(n) first, or the
    // iterators run past the block.
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v(b_.begin() + long(pos_), b_.begin() + long(pos_ + n));
        pos_ += n;
        return v;
    }
    size_t pos() const { return pos_; }

private:
    // The position stops at the end of the block, so it never exceeds the size and has() stays
    // meaningful after a short read.
    uint8_t at() { return pos_ < b_.size() ? b_[pos_++] : 0; }
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

void putRect(Writer& w, const RectL& r) { w.i32(r.left); w.i32(r.top); w.i32(r.right); w.i32(r.bottom); }
RectL getRect(Reader& r) { RectL x; x.left = r.i32(); x.top = r.i32(); x.right = r.i32(); x.bottom = r.i32(); return x; }

void putBmi(Writer& w, const BitmapInfoHeader& b) {
    // The header size is written as 40 whatever b.size holds, because exactly these 40 bytes of
    // fields follow.
    w.u32(40); w.i32(b.width); w.i32(b.height); w.u16(b.planes); w.u16(b.bitCount);
    w.u32(b.compression); w.u32(b.sizeImage); w.i32(b.xPelsPerMeter); w.i32(b.yPelsPerMeter);
    w.u32(b.clrUsed); w.u32(b.clrImportant);
}
BitmapInfoHeader getBmi(Reader& r) {
    BitmapInfoHeader b;
    // The size is taken as stored; the decode functions refuse a block in which it is below 40.
    b.size = r.u32(); b.width = r.i32(); b.height = r.i32(); b.planes = r.u16(); b.bitCount = r.u16();
    b.compression = r.u32(); b.sizeImage = r.u32(); b.xPelsPerMeter = r.i32(); b.yPelsPerMeter = r.i32();
    b.clrUsed = r.u32(); b.clrImportant = r.u32();
    return b;
}

// Two rectangles take 32 bytes, the two rates 8, the frame time 8 and the bitmap header 40,
// together 88.
constexpr size_t kVideoInfoSize = 88;
// The six 32-bit fields between the frame time and the bitmap header add 24 bytes to the 88 above.
constexpr size_t kVideoInfo2Size = 112;
// The 112 bytes of the second video header plus five 32-bit fields: start time code, header
// length, profile, level and flags.
constexpr size_t kMpeg2VideoFixed = 132;  // up to the sequence header
constexpr size_t kWaveFormatSize = 18;
// The 18 bytes of the wave header plus 22 bytes of MPEG fields stored as its extra data.
constexpr size_t kMpeg1WaveSize = 40;

// The order of the writes is the layout of the block, so a change here needs the same change in
// getVih2.
void putVih2(Writer& w, const VideoInfo2& v) {
    putRect(w, v.source); putRect(w, v.target); w.u32(v.bitRate); w.u32(v.bitErrorRate);
    w.i64(v.avgTimePerFrame); w.u32(v.interlaceFlags); w.u32(v.copyProtectFlags);
    w.u32(v.pictAspectRatioX); w.u32(v.pictAspectRatioY); w.u32(v.controlFlags); w.u32(v.reserved2);
    putBmi(w, v.bmi);
}
VideoInfo2 getVih2(Reader& r) {
    VideoInfo2 v;
    v.source = getRect(r); v.target = getRect(r); v.bitRate = r.u32(); v.bitErrorRate = r.u32();
    v.avgTimePerFrame = r.i64(); v.interlaceFlags = r.u32(); v.copyProtectFlags = r.u32();
    v.pictAspectRatioX = r.u32(); v.pictAspectRatioY = r.u32(); v.controlFlags = r.u32(); v.reserved2 = r.u32();
    v.bmi = getBmi(r);
    return v;
}

} // namespace

std::vector<uint8_t> encodeVideoInfo(const VideoInfo& v) {
    Writer w;
    putRect(w, v.source); putRect(w, v.target); w.u32(v.bitRate); w.u32(v.bitErrorRate);
    w.i64(v.avgTimePerFrame); putBmi(w, v.bmi);
    return w.out;
}
std::optional<VideoInfo> decodeVideoInfo(const std::vector<uint8_t>& block) {
    // A longer block is accepted, and bytes after the first 88, such as a colour table, are
    // ignored. Decoding and encoding again therefore drops them.
    if (block.size() < kVideoInfoSize) return std::nullopt;
    Reader r(block);
    VideoInfo v;
    v.source = getRect(r); v.target = getRect(r); v.bitRate = r.u32(); v.bitErrorRate = r.u32();
    v.avgTimePerFrame = r.i64(); v.bmi = getBmi(r);
    if (v.bmi.size < 40) return std::nullopt;
    return v;
}
std::vector<uint8_t> encodeVideoInfo2(const VideoInfo2& v) { Writer w; putVih2(w, v); return w.out; }
std::optional<VideoInfo2> decodeVideoInfo2(const std::vector<uint8_t>& block) {
    if (block.size() < kVideoInfo2Size) return std::nullopt;
    Reader r(block);
    VideoInfo2 v = getVih2(r);
    if (v.bmi.size < 40) return std::nullopt;
    return v;
}
std::vector<uint8_t> encodeMpeg2VideoInfo(const Mpeg2VideoInfo& v) {
    Writer w;
    putVih2(w, v.hdr);
    // The stored length is the true length of the sequence header, so the padding below is not
    // taken for header data: a 2-byte header gives 134 bytes, padded to 136, with a length of 2.
    w.u32(v.startTimeCode); w.u32(uint32_t(v.sequenceHeader.size())); w.u32(v.profile); w.u32(v.level);
    w.u32(v.flags); w.bytes(v.sequenceHeader);
    // The fixed part holds one 32-bit word of sequence header even when it is empty.
    while (w.out.size() < kMpeg2VideoFixed + 4) w.out.push_back(0);
    return w.out;
}
std::optional<Mpeg2VideoInfo> decodeMpeg2VideoInfo(const std::vector<uint8_t>& block) {
    // Blocks that end right after the fixed part, without the padding word, are accepted when
    // their stored length is zero.
    if (block.size() < kMpeg2VideoFixed) return std::nullopt;
    Reader r(block);
    Mpeg2VideoInfo v;
    v.hdr = getVih2(r);
    v.startTimeCode = r.u32();
    // The length stands before profile, level and flags, but its bytes come after them, so it is
    // kept until those fields are read.
    uint32_t cb = r.u32();
    v.profile = r.u32(); v.level = r.u32(); v.flags = r.u32();
    // has(cb) compares the stored length with what is really left, and has to come before
    // bytes(cb).
    if (v.hdr.bmi.size < 40 || !r.has(cb)) return std::nullopt;
    v.sequenceHeader = r.bytes(cb);
    return v;
}
std::vector<uint8_t> encodeWaveFormat(const WaveFormat& f) {
    Writer w;
    w.u16(f.formatTag); w.u16(f.channels); w.u32(f.samplesPerSec); w.u32(f.avgBytesPerSec);
    w.u16(f.blockAlign); w.u16(f.bitsPerSample); w.u16(uint16_t(f.extra.size())); w.bytes(f.extra);
    return w.out;
}
std::optional<WaveFormat> decodeWaveFormat(const std::vector<uint8_t>& block) {
    // A bare 16-byte PCM block (no cbSize) is still common in stored types.
    if (block.size() < 16) return std::nullopt;
    Reader r(block);
    WaveFormat f;
    f.formatTag = r.u16(); f.channels = r.u16(); f.samplesPerSec = r.u32(); f.avgBytesPerSec = r.u32();
    f.blockAlign = r.u16(); f.bitsPerSample = r.u16();
    // From 18 bytes on the extra length is present and must fit in the block. A block of 16 or 17
    // bytes passes only with the PCM tag, as other formats need the length field.
    if (block.size() >= kWaveFormatSize) {
        uint16_t cb = r.u16();
        if (!r.has(cb)) return std::nullopt;
        f.extra = r.bytes(cb);
    } else if (f.formatTag != WAVE_FORMAT_PCM) {
        return std::nullopt;
    }
    return f;
}
std::vector<uint8_t> encodeMpeg1WaveFormat(const Mpeg1WaveFormat& m) {
    Writer x;
    x.u16(m.headLayer); x.u32(m.headBitrate); x.u16(m.headMode); x.u16(m.headModeExt);
    x.u16(m.headEmphasis); x.u16(m.headFlags); x.u32(m.ptsLow); x.u32(m.ptsHigh);
    // Works on a copy whose tag and extra bytes are replaced. Whatever extra data m.wfx carried is
    // not written, so a decoded value can be encoded again without doubling its 22 bytes.
    WaveFormat f = m.wfx;
    f.formatTag = WAVE_FORMAT_MPEG;
    f.extra = x.out;
    return encodeWaveFormat(f);
}
std::optional<Mpeg1WaveFormat> decodeMpeg1WaveFormat(const std::vector<uint8_t>& block) {
    if (block.size() < kMpeg1WaveSize) return std::nullopt;
    auto f = decodeWaveFormat(block);
    // The total size alone does not prove that the MPEG fields are there: the stored extra length
    // could be smaller, and the reader would then supply zeros.
    if (!f || f->extra.size() < 22) return std::nullopt;
    Mpeg1WaveFormat m;
    Reader r(f->extra);
    m.headLayer = r.u16(); m.headBitrate = r.u32(); m.headMode = r.u16(); m.headModeExt = r.u16();
    m.headEmphasis = r.u16(); m.headFlags = r.u16(); m.ptsLow = r.u32(); m.ptsHigh = r.u32();
    m.wfx = *f;
    return m;
}

// A type without a format block is valid whatever bytes it carries. Otherwise the block must
// decode as its format type says, and a format type not listed here is refused, which makes
// capsForMediaType return nullopt.
bool MediaType::formatValid() const {
    if (formatType == FORMAT_None || formatType.isNull()) return true;
    if (formatType == FORMAT_VideoInfo) return decodeVideoInfo(format).has_value();
    if (formatType == FORMAT_VideoInfo2) return decodeVideoInfo2(format).has_value();
    if (formatType == FORMAT_MPEG2Video) return decodeMpeg2VideoInfo(format).has_value();
    if (formatType == FORMAT_WaveFormatEx) return decodeWaveFormat(format).has_value();
    return false;
}

// A null GUID on either side is a wildcard, so a pin that names only the major type accepts each
// of its subtypes. The format block is not compared: two video types of different sizes match.
bool MediaType::matches(const MediaType& o) const {
    auto eq = [](const Guid& a, const Guid& b) { return a.isNull() || b.isNull() || a == b; };
    return eq(majorType, o.majorType) && eq(subType, o.subType);
}

namespace {
// Finds the bitmap header inside whichever video block the type carries. The result points to the
// caller's tmp, or is null when there is no readable video block; tmp and perFrame are then left
// untouched.
const BitmapInfoHeader* bmiOf(const MediaType& mt, BitmapInfoHeader& tmp, RefTime* perFrame = nullptr) {
    // An MPEG-1 video block opens with the plain video header.
    if (mt.formatType == FORMAT_VideoInfo || mt.formatType == FORMAT_MPEGVideo) {
        if (auto v = decodeVideoInfo(mt.format)) { tmp = v->bmi; if (perFrame) *perFrame = v->avgTimePerFrame; return &tmp; }
    } else if (mt.formatType == FORMAT_VideoInfo2) {
        if (auto v = decodeVideoInfo2(mt.format)) { tmp = v->bmi; if (perFrame) *perFrame = v->avgTimePerFrame; return &tmp; }
    } else if (mt.formatType == FORMAT_MPEG2Video) {
        if (auto v = decodeMpeg2VideoInfo(mt.format)) { tmp = v->hdr.bmi; if (perFrame) *perFrame = v->hdr.avgTimePerFrame; return &tmp; }
    }
    return nullptr;
}
} // namespace

int32_t MediaType::width() const {
    BitmapInfoHeader b;
    return bmiOf(*this, b) ? b.width : 0;
}
int32_t MediaType::height() const {
    BitmapInfoHeader b;
    // A negative stored height marks a picture with its top row first; callers get the plain
    // number of rows.
    return bmiOf(*this, b) ? (b.height < 0 ? -b.height : b.height) : 0;
}

MediaType videoType(const Guid& subType, int32_t width, int32_t height, RefTime avgTimePerFrame) {
    MediaType mt(MEDIATYPE_Video, subType);
    VideoInfo v;
    v.source = v.target = RectL{0, 0, width, height};
    v.avgTimePerFrame = avgTimePerFrame;
    v.bmi.width = width;
    v.bmi.height = height;
    if (subType == MEDIASUBTYPE_RGB32 || subType == MEDIASUBTYPE_ARGB32) {
        v.bmi.bitCount = 32;
    } else if (subType == MEDIASUBTYPE_RGB24) {
        v.bmi.bitCount = 24;
    } else if (subType == MEDIASUBTYPE_YUY2) {
        v.bmi.bitCount = 16;
        // The GUID's first field doubles as the four-character code: for YUY2 it is 0x32595559,
        // whose bytes from the lowest up spell the name.
        v.bmi.compression = subType.data1;
    } else {
        // The remaining raw subtypes, such as I420 and NV12, hold a full brightness plane and
        // colour at quarter resolution, which averages 12 bits a pixel.
        v.bmi.bitCount = 12;
        v.bmi.compression = subType.data1;
    }
    // The product is formed in 64 bits so that the multiplication by the bit count does not
    // overflow 32. A 320 by 240 picture takes 115200 bytes at 12 bits and 307200 at 32.
    v.bmi.sizeImage = uint32_t(int64_t(width) * height * v.bmi.bitCount / 8);
    mt.formatType = FORMAT_VideoInfo;
    mt.format = encodeVideoInfo(v);
    mt.fixedSizeSamples = true;
    mt.sampleSize = v.bmi.sizeImage;
    return mt;
}

MediaType pcmType(uint32_t rate, uint16_t channels, uint16_t bits) {
    MediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    WaveFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // One block is one sample for all channels: stereo at 16 bits gives 4 bytes, and at 48000 a
    // second 192000 bytes a second. It also serves as the type's sample size.
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    mt.formatType = FORMAT_WaveFormatEx;
    mt.format = encodeWaveFormat(f);
    mt.fixedSizeSamples = true;
    mt.sampleSize = f.blockAlign;
    return mt;
}

namespace {

// Holds a pointer to the GUID constant instead of a copy.
struct RawVideo { const Guid* sub; const char* format; };
// Searched from both sides, and the first hit wins. I420 has to stand before IYUV so that I420
// caps yield the I420 subtype. The caps names give the bytes in memory order, which is why RGB32
// pairs with BGRx.
const RawVideo kRawVideo[] = {
    {&MEDIASUBTYPE_RGB32, "BGRx"}, {&MEDIASUBTYPE_ARGB32, "BGRA"}, {&MEDIASUBTYPE_RGB24, "BGR"}, {&MEDIASUBTYPE_YUY2, "YUY2"},
    {&MEDIASUBTYPE_I420, "I420"}, {&MEDIASUBTYPE_IYUV, "I420"}, {&MEDIASUBTYPE_YV12, "YV12"},
    {&MEDIASUBTYPE_NV12, "NV12"},
};

// The result begins with a comma so that it can be appended to a caps name. It is empty when the
// type carries no usable size, which leaves the caps open on size and rate.
std::string videoFields(const MediaType& mt) {
    BitmapInfoHeader b;
    RefTime perFrame = 0;
    if (!bmiOf(mt, b, &perFrame) || b.width <= 0 || b.height == 0) return {};
    std::string s = ", width=(int)" + std::to_string(b.width) + ", height=(int)" +
                    std::to_string(b.height < 0 ? -b.height : b.height);
    if (perFrame > 0) {
        // Frame rates the broadcast world uses come out exact (25, 30000/1001, 24000/1001).
        int64_t num = 0, den = 0;
        // The whole rate is tried first, as 25 frames would also fit as 25025/1001. With ten
        // million units a second, 333667 a frame gives 30 for d = 1, off by 10010 and refused; for
        // d = 1001 it gives 30000, off by 10000 and accepted.
        for (int64_t d : {int64_t(1), int64_t(1001)}) {
            int64_t n = (kUnitsPerSecond * d + perFrame / 2) / perFrame;
            // An error of at most n over n frames is at most one time unit a frame, which is what
            // rounding the frame time can cause.
            if (n > 0 && std::llabs(kUnitsPerSecond * d - n * perFrame) <= n) { num = n; den = d; break; }
        }
        // Otherwise the frame time itself becomes the fraction: 15000000 units a frame gives
        // 10000000/15000000.
        if (!num) { num = kUnitsPerSecond; den = perFrame; }
        s += ", framerate=(fraction)" + std::to_string(num) + "/" + std::to_string(den);
    }
    return s;
}

} // namespace

std::optional<std::string> capsForMediaType(const MediaType& mt) {
    // Refusing a damaged block first means that the decoders called below can fail only for types
    // that carry no such block.
    if (!mt.formatValid()) return std::nullopt;
    // "ANY" stands for a type that sets no limit, while nullopt means that the type has no caps.
    if (mt.majorType.isNull()) return std::string("ANY");
    if (mt.majorType == MEDIATYPE_Stream) {
        if (mt.subType.isNull()) return std::string("ANY");
        if (mt.subType == MEDIASUBTYPE_MPEG2_TRANSPORT) return std::string("video/mpegts, systemstream=(boolean)true");
        if (mt.subType == MEDIASUBTYPE_MPEG2_PROGRAM)
            return std::string("video/mpeg, mpegversion=(int)2, systemstream=(boolean)true");
        if (mt.subType == MEDIASUBTYPE_MPEG1System)
            return std::string("video/mpeg, mpegversion=(int)1, systemstream=(boolean)true");
        if (mt.subType == MEDIASUBTYPE_Avi) return std::string("video/x-msvideo");
        if (mt.subType == MEDIASUBTYPE_Asf) return std::string("video/x-ms-asf");
        if (mt.subType == MEDIASUBTYPE_WAVE) return std::string("audio/x-wav");
        if (mt.subType == MEDIASUBTYPE_RealMedia) return std::string("application/vnd.rn-realmedia");
        // May open with ID3 tags: the decoder finds the type itself.
        if (mt.subType == MEDIASUBTYPE_MPEG1Audio) return std::string("ANY");
        return std::nullopt;
    }
    if (mt.majorType == MEDIATYPE_Video) {
        // Without a subtype the size is not added either, even if a format block is present.
        if (mt.subType.isNull()) return std::string("video/x-raw");
        for (const RawVideo& r : kRawVideo)
            if (*r.sub == mt.subType) return "video/x-raw, format=(string)" + std::string(r.format) + videoFields(mt);
        if (mt.subType == MEDIASUBTYPE_MPEG2_VIDEO)
            return "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false" + videoFields(mt);
        if (mt.subType == MEDIASUBTYPE_H264) return "video/x-h264" + videoFields(mt);
        if (mt.subType == MEDIASUBTYPE_dvsd) return "video/x-dv, systemstream=(boolean)false" + videoFields(mt);
        if (mt.subType == MEDIASUBTYPE_DVD_SUBPICTURE) return std::string("subpicture/x-dvd");
        return std::nullopt;
    }
    if (mt.majorType == MEDIATYPE_Audio) {
        if (mt.subType.isNull()) return std::string("audio/x-raw");
        // Stays empty unless both rate and channel count are known, so the caps never carry a zero
        // for either.
        std::string rate;
        if (mt.formatType == FORMAT_WaveFormatEx)
            if (auto f = decodeWaveFormat(mt.format); f && f->samplesPerSec && f->channels)
                rate = ", rate=(int)" + std::to_string(f->samplesPerSec) + ", channels=(int)" + std::to_string(f->channels);
        if (mt.subType == MEDIASUBTYPE_PCM) {
            // PCM without a wave block is taken as 16-bit. With a block, 8, 16, 24 and 32 bits are
            // accepted, and a depth such as 12 is refused.
            std::string fmt = "S16LE";
            if (auto f = decodeWaveFormat(mt.format)) {
                if (f->bitsPerSample == 8) fmt = "U8";
                else if (f->bitsPerSample == 24) fmt = "S24LE";
                else if (f->bitsPerSample == 32) fmt = "S32LE";
                else if (f->bitsPerSample != 16) return std::nullopt;
            }
            return "audio/x-raw, format=(string)" + fmt + ", layout=(string)interleaved" + rate;
        }
        // In caps, mpegversion 1 covers MPEG-2 audio layers too; versions 2 and 4 stand for AAC.
        if (mt.subType == MEDIASUBTYPE_MPEG1AudioPayload || mt.subType == MEDIASUBTYPE_MPEG2_AUDIO)
            return "audio/mpeg, mpegversion=(int)1" + rate;
        if (mt.subType == MEDIASUBTYPE_MP3) return "audio/mpeg, mpegversion=(int)1, layer=(int)3" + rate;
        if (mt.subType == MEDIASUBTYPE_DOLBY_AC3) return "audio/x-ac3" + rate;
        if (mt.subType == MEDIASUBTYPE_DTS) return "audio/x-dts" + rate;
        if (mt.subType == MEDIASUBTYPE_DVD_LPCM_AUDIO) return "audio/x-private1-lpcm" + rate;
        return std::nullopt;
    }
    if (mt.majorType == MEDIATYPE_MPEG2_SECTIONS) {
        // Sections are asked for as the whole transport stream that carries them.
        if (mt.subType.isNull() || mt.subType == MEDIASUBTYPE_ATSC_SI || mt.subType == MEDIASUBTYPE_DVB_SI ||
            mt.subType == MEDIASUBTYPE_MPEG2DATA)
            return std::string("video/mpegts, systemstream=(boolean)true");
        return std::nullopt;
    }
    if (mt.majorType == MEDIATYPE_AUXLine21Data) {
        if (mt.subType.isNull() || mt.subType == MEDIASUBTYPE_Line21_BytePair)
            return std::string("closedcaption/x-cea-608, format=(string)raw");
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MediaType> mediaTypeForCaps(const std::string& text) {
    // GStreamer has to be initialised before the caps parser is called.
    ensureGstreamer();
    GstCaps* caps = gst_caps_from_string(text.c_str());
    if (!caps) return std::nullopt;
    GstCapsHolder hold(caps);
    if (gst_caps_is_any(caps)) return MediaType();
    // Has to come before the structure is fetched, since empty caps have none at index 0.
    if (gst_caps_is_empty(caps)) return std::nullopt;
    // Only the first alternative of the caps is translated; the others are ignored.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    std::string name = gst_structure_get_name(s);
    // The getters below leave a variable alone when its field is absent or is not a single fixed
    // value, such as a range, so these defaults then mean unknown.
    int w = 0, h = 0, fn = 0, fd = 1, mpegversion = 0, layer = 0, rate = 0, channels = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    gst_structure_get_fraction(s, "framerate", &fn, &fd);
    gst_structure_get_int(s, "mpegversion", &mpegversion);
    gst_structure_get_int(s, "layer", &layer);
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    gboolean system = FALSE;
    gst_structure_get_boolean(s, "systemstream", &system);
    // The division cuts off the rest: 30000/1001 gives 333666 with ten million units a second. The
    // tolerance in videoFields still turns that back into 30000/1001. A rate of zero or none gives
    // 0.
    RefTime perFrame = fn > 0 ? RefTime(kUnitsPerSecond) * fd / fn : 0;

    // Without a full size the type names only its GUIDs, and so matches pictures of any size.
    auto video = [&](const Guid& sub) {
        if (w > 0 && h > 0) return videoType(sub, w, h, perFrame);
        return MediaType(MEDIATYPE_Video, sub);
    };
    // The wave block is built only when rate and channel count are both known. Depth, block size
    // and byte rate keep the struct's defaults, as these caps fields do not give them.
    auto audio = [&](const Guid& sub, uint16_t tag) {
        MediaType mt(MEDIATYPE_Audio, sub);
        if (rate > 0 && channels > 0) {
            WaveFormat f;
            f.formatTag = tag;
            f.channels = uint16_t(channels);
            f.samplesPerSec = uint32_t(rate);
            mt.formatType = FORMAT_WaveFormatEx;
            mt.format = encodeWaveFormat(f);
        }
        return mt;
    };

    if (name == "video/mpegts") return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    // Tested before the elementary stream branch further down, which has the same caps name. Any
    // version other than 1, a missing one included, counts as a program stream.
    if (name == "video/mpeg" && system)
        return MediaType(MEDIATYPE_Stream, mpegversion == 1 ? MEDIASUBTYPE_MPEG1System : MEDIASUBTYPE_MPEG2_PROGRAM);
    if (name == "video/x-msvideo") return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
    if (name == "video/x-ms-asf") return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Asf);
    if (name == "application/vnd.rn-realmedia") return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_RealMedia);
    if (name == "video/mpeg" && (mpegversion == 2 || mpegversion == 1)) {
        MediaType mt = video(MEDIASUBTYPE_MPEG2_VIDEO);
        // Replaces the plain video block from the helper with the MPEG-2 one. Its sequence header
        // is empty, so the block is the padded minimum of 136 bytes.
        if (w > 0 && h > 0) {
            Mpeg2VideoInfo m;
            m.hdr.source = m.hdr.target = RectL{0, 0, w, h};
            m.hdr.avgTimePerFrame = perFrame;
            m.hdr.bmi.width = w;
            m.hdr.bmi.height = h;
            mt.formatType = FORMAT_MPEG2Video;
            mt.format = encodeMpeg2VideoInfo(m);
        }
        return mt;
    }
    if (name == "video/x-h264") return video(MEDIASUBTYPE_H264);
    // DV caps without a systemstream field pass as plain DV video, while a DV system stream finds
    // no branch and ends in nullopt.
    if (name == "video/x-dv" && !system) return video(MEDIASUBTYPE_dvsd);
    if (name == "video/x-raw") {
        const char* fmt = gst_structure_get_string(s, "format");
        // Raw video with no single format named still gives a usable type, with the subtype left
        // open; a named format missing from the table is refused below.
        if (!fmt) return MediaType(MEDIATYPE_Video, GUID_NULL);
        for (const RawVideo& r : kRawVideo)
            if (std::strcmp(fmt, r.format) == 0) return video(*r.sub);
        return std::nullopt;
    }
    if (name == "closedcaption/x-cea-608") return MediaType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair);
    // Only layer 3 has a subtype of its own; layers 1, 2 and unknown share the MPEG-1 payload
    // type.
    if (name == "audio/mpeg" && mpegversion == 1)
        return layer == 3 ? audio(MEDIASUBTYPE_MP3, WAVE_FORMAT_MPEGLAYER3)
                          : audio(MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG);
    if (name == "audio/x-ac3" || name == "audio/ac3") return audio(MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DOLBY_AC3_SPDIF);
    if (name == "audio/x-dts") return audio(MEDIASUBTYPE_DTS, WAVE_FORMAT_PCM);
    if (name == "audio/x-private1-lpcm" || name == "audio/x-lpcm") return audio(MEDIASUBTYPE_DVD_LPCM_AUDIO, WAVE_FORMAT_PCM);
    if (name == "subpicture/x-dvd") return MediaType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
    if (name == "audio/x-raw") {
        const char* fmt = gst_structure_get_string(s, "format");
        if (!fmt) return MediaType(MEDIATYPE_Audio, GUID_NULL);
        // Zero marks a sample format that has no counterpart here, such as a big-endian or
        // floating-point one.
        uint16_t bits = std::strcmp(fmt, "S16LE") == 0 ? 16 : std::strcmp(fmt, "U8") == 0 ? 8
                      : std::strcmp(fmt, "S24LE") == 0 ? 24 : std::strcmp(fmt, "S32LE") == 0 ? 32 : 0;
        if (!bits) return std::nullopt;
        if (rate > 0 && channels > 0) return pcmType(uint32_t(rate), uint16_t(channels), bits);
        return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    }
    return std::nullopt;
}

std::optional<VideoInfo2> videoInfo2OfCaps(const GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return std::nullopt;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int w = 0, h = 0, fn = 0, fd = 1, parN = 1, parD = 1;
    // Width and height must be fixed and positive: the shape computed below divides by a common
    // divisor that would be zero if both sides were.
    if (!gst_structure_has_name(s, "video/x-raw") || !gst_structure_get_int(s, "width", &w) ||
        !gst_structure_get_int(s, "height", &h) || w <= 0 || h <= 0)
        return std::nullopt;
    gst_structure_get_fraction(s, "framerate", &fn, &fd);
    // A missing or unusable pixel shape counts as square pixels. Both numbers are reset together
    // so that no half-read pair remains.
    if (!gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD) || parN <= 0 || parD <= 0) parN = parD = 1;
    // A format outside the table does not end the call; the subtype stays null, and size, rate and
    // shape are still filled in.
    Guid sub = GUID_NULL;
    if (const char* fmt = gst_structure_get_string(s, "format"))
        for (const RawVideo& r : kRawVideo)
            if (std::strcmp(fmt, r.format) == 0) {
                sub = *r.sub;
                break;
            }
    // Building a type and decoding its block again reuses videoType's rules for bit depth and
    // image size, so both kinds of header agree.
    const auto vi = decodeVideoInfo(videoType(sub, w, h, fn > 0 ? RefTime(kUnitsPerSecond) * fd / fn : 0).format);
    if (!vi) return std::nullopt;
    VideoInfo2 v;
    v.source = vi->source;
    v.target = vi->target;
    v.avgTimePerFrame = vi->avgTimePerFrame;
    v.bmi = vi->bmi;
    // The picture's shape, reduced.
    const uint64_t ax = uint64_t(w) * uint64_t(parN), ay = uint64_t(h) * uint64_t(parD), g = std::gcd(ax, ay);
    v.pictAspectRatioX = uint32_t(ax / g);
    v.pictAspectRatioY = uint32_t(ay / g);
    // Interlaced pictures: both fields in one picture (always, or picture by picture), or one
    // field a sample; the top field first unless the stream says otherwise.
    const char* mode = gst_structure_get_string(s, "interlace-mode");
    const char* order = gst_structure_get_string(s, "field-order");
    // The order goes into one flag bit, so bottom field first is expressed by its absence.
    const uint32_t first = order && std::strcmp(order, "bottom-field-first") == 0 ? 0 : AMINTERLACE_Field1First;
    // Caps with no interlace mode, or a progressive one, match none of the branches and keep the
    // struct's default flags.
    if (mode && std::strcmp(mode, "interleaved") == 0)
        v.interlaceFlags = AMINTERLACE_IsInterlaced | first | AMINTERLACE_FieldPatBothRegular | AMINTERLACE_DisplayModeBobOrWeave;
    else if (mode && std::strcmp(mode, "mixed") == 0)
        v.interlaceFlags = AMINTERLACE_IsInterlaced | first | AMINTERLACE_FieldPatBothIrregular | AMINTERLACE_DisplayModeBobOrWeave;
    else if (mode && (std::strcmp(mode, "alternate") == 0 || std::strcmp(mode, "fields") == 0))
        v.interlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_1FieldPerSample | first | AMINTERLACE_FieldPatBothRegular;
    return v;
}

// Text that does not parse gives nullopt, just as caps without a fixed raw video size do.
std::optional<VideoInfo2> videoInfo2ForCaps(const std::string& text) {
    ensureGstreamer();
    GstCaps* caps = gst_caps_from_string(text.c_str());
    if (!caps) return std::nullopt;
    GstCapsHolder hold(caps);
    return videoInfo2OfCaps(caps);
}

// Types that have no caps are shown as their two GUIDs, so the result is for reading and cannot
// always be parsed as caps.
std::string describeMediaType(const MediaType& mt) {
    auto caps = capsForMediaType(mt);
    return caps ? *caps : mt.majorType.toString() + "/" + mt.subType.toString();
}

} // namespace plat
