/*
 * Recognises a media container by its first bytes, then digs codec names and the channel count out
 * of its headers. Analyze gets a container code from TypeOfHead and RunProbe hands the source, a
 * file or a memory block, to the probe for that code. The AVI, FLV and MP4/QuickTime probes walk
 * the structure by its own sizes through the whole source, while the Ogg and Matroska probes scan
 * only the first kProbeBytes bytes. A short read ends a walk, and the fields filled before it are
 * kept.
 */
#include "MediaProbe.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ndx::player {

namespace {

// Where a probe reads: a file or bytes in memory. Reads never go beyond the end.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Up to n bytes at off; the count read.
    virtual size_t ReadAt(uint64_t off, void* buf, size_t n) = 0;
    // A short read counts as failure, though the bytes that did arrive may already be in buf.
    bool ReadExact(uint64_t off, void* buf, size_t n) { return ReadAt(off, buf, n) == n; }
    // The first n bytes (fewer at the end of the source), zero-filled to n.
    std::vector<uint8_t> Head(size_t n) {
        std::vector<uint8_t> b(n, 0);
        // The vector shrinks to the count read, so its size tells the probes how many bytes are
        // real: a 10-byte source gives 10 bytes. Their bounds checks rely on this.
        b.resize(ReadAt(0, b.data(), n));
        return b;
    }
};

class MemorySource final : public Source {
public:
    // The block is borrowed and must outlive the source. A null pointer gives size 0 whatever n
    // says, so ReadAt returns before it touches m_data.
    MemorySource(const uint8_t* d, size_t n) : m_data(d), m_size(d ? n : 0) {}
    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t off, void* buf, size_t n) override {
        // Testing the offset first keeps m_size - off from wrapping below zero. With size 100, off
        // 96 and n 8, four bytes are copied and ReadExact reports failure.
        if (off >= m_size) return 0;
        const size_t k = size_t(std::min<uint64_t>(n, m_size - off));
        std::memcpy(buf, m_data + off, k);
        return k;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

class FileSource final : public Source {
public:
    explicit FileSource(const std::string& path) : m_f(std::fopen(path.c_str(), "rb")) {
        // The size is measured once, at opening. If the seek or ftell fails it stays 0, and the
        // source then reads as empty although IsOpen is true.
        if (m_f && std::fseek(m_f, 0, SEEK_END) == 0) {
            long n = std::ftell(m_f);
            m_size = n > 0 ? uint64_t(n) : 0;
        }
    }
    ~FileSource() override {
        if (m_f) std::fclose(m_f);
    }
    bool IsOpen() const { return m_f != nullptr; }
    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t off, void* buf, size_t n) override {
        if (!m_f || off >= m_size) return 0;
        // Each read seeks to its own offset, so the probes may read in any order and the position
        // left at the end by the constructor does not matter.
        if (fseeko(m_f, off_t(off), SEEK_SET) != 0) return 0;
        return std::fread(buf, 1, size_t(std::min<uint64_t>(n, m_size - off)), m_f);
    }

private:
    std::FILE* m_f;
    uint64_t m_size = 0;
};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]); }
// Text that would run past the end does not match, so callers can test a short or empty buffer
// without checking its size first.
bool At(const std::vector<uint8_t>& b, size_t off, const char* text) {
    const size_t n = std::strlen(text);
    return off + n <= b.size() && std::memcmp(b.data() + off, text, n) == 0;
}
// Four bytes in file order as text; empty when all are zero.
std::string FourCC(const uint8_t* p) {
    if (!p[0] && !p[1] && !p[2] && !p[3]) return {};
    std::string s(reinterpret_cast<const char*>(p), 4);
    // A zero byte among others becomes a space, which keeps the text at four characters: 'A', 'B',
    // 0, 0 gives "AB" and two spaces.
    for (char& c : s)
        if (!c) c = ' ';
    return s;
}
std::string Upper(std::string s) {
    // The cast is needed because toupper is undefined for negative values, and a byte of 0x80 or
    // more is negative where char is signed.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A Matroska start: the EBML header (1A 45 DF) naming the document type "matroska", at byte 8
// as the first writers put it, or as the DocType element (42 82) anywhere in the header, where
// every writer since puts it after the version elements.
bool IsMatroska(const std::vector<uint8_t>& b) {
    static const uint8_t ebml[] = {0x1A, 0x45, 0xDF};
    // Sixteen bytes are the least that can hold the type at byte 8, since "matroska" is eight
    // letters long.
    if (b.size() < 16 || std::memcmp(b.data(), ebml, 3) != 0) return false;
    if (At(b, 8, "matroska")) return true;
    // The element is the id 42 82, the size byte 88 (a length of 8) and the eight letters, eleven
    // bytes that must end within the first 64.
    for (size_t i = 4; i + 3 + 8 <= std::min<size_t>(b.size(), 64); ++i)
        if (b[i] == 0x42 && b[i + 1] == 0x82 && b[i + 2] == 0x88 && At(b, i + 3, "matroska")) return true;
    return false;
}

// The first match wins, so the order matters: "ftypqt" must be tried before the shorter "ftyp",
// and the one-byte test for 0x47 comes after the longer signatures. Any RIFF file is given as
// FAVI, a WAVE file included.
std::string TypeOfHead(const std::vector<uint8_t>& b) {
    if (At(b, 0, "RIFF")) return "FAVI";
    if (IsMatroska(b)) return "FMKV";
    // A start code 00 00 01 followed by B0 to BF, so a stream may begin with a pack header (BA) or
    // a sequence header (B3).
    if (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && (b[3] >> 4) == 0xB) return "FMPG";
    if (At(b, 0, "OggS")) return "FOGM";
    if (At(b, 0, ".RMF")) return "FRM";
    if (At(b, 4, "moov")) return "FQT";
    if (At(b, 4, "ftypqt")) return "FQT";
    if (At(b, 4, "ftyp")) return "FMP4";
    if (At(b, 0, "FLV")) return "FFLV";
    static const uint8_t asf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E};
    if (b.size() >= 5 && std::memcmp(b.data(), asf, 5) == 0) return "FWMV";
    if (!b.empty() && b[0] == 0x47) return "FTP";
    // Here the transport sync byte 0x47 stands after a four-byte prefix, as in streams with
    // 192-byte packets.
    if (b.size() >= 6 && b[4] == 0x47 && b[5] == 0x40) return "FTP";
    return {};
}

// ---- AVI (and WAVE): the RIFF chunk tree, read from the file's own chunk sizes ----

void WalkRiff(Source& src, uint64_t begin, uint64_t end, ProbeResult& r, bool& haveVideo, bool& haveAudio,
              std::string& streamType, int depth) {
    // The depth and step caps bound the work on a damaged file: levels 0 to 8 are walked, each
    // call stepping over at most 4096 chunks.
    if (depth > 8) return;
    uint64_t pos = begin;
    int steps = 0;
    while (pos + 8 <= end && steps++ < 4096) {
        uint8_t h[12];
        if (!src.ReadExact(pos, h, 8)) return;
        const uint32_t size = Le32(h + 4);
        const uint64_t body = pos + 8;
        // A chunk that claims more than its parent holds is cut to the parent's end. The sum is
        // made in 64 bits, so a size near 4 GiB cannot wrap.
        const uint64_t bodyEnd = std::min<uint64_t>(end, body + size);
        if (!std::memcmp(h, "LIST", 4)) {
            if (!src.ReadExact(body, h + 8, 4)) return;
            // The stream lists of the header list; the movie data holds no headers.
            if (!std::memcmp(h + 8, "hdrl", 4) || !std::memcmp(h + 8, "strl", 4)) {
                // Each stream list starts without a type; otherwise its format chunk could be
                // judged by the "auds" of the stream before it.
                if (!std::memcmp(h + 8, "strl", 4)) streamType.clear();
                WalkRiff(src, body + 4, bodyEnd, r, haveVideo, haveAudio, streamType, depth + 1);
            } else if (!std::memcmp(h + 8, "movi", 4)) {
                // This ends the current level, so chunks that follow the movie list are not read.
                return;
            }
        } else if (!std::memcmp(h, "strh", 4)) {
            uint8_t s[8];
            if (size >= 8 && src.ReadExact(body, s, 8)) {
                // The type is kept for other streams too, because the strf that follows is read as
                // audio only when streamType is "auds". The strh must therefore come first in its
                // list.
                streamType.assign(reinterpret_cast<const char*>(s), 4);
                if (streamType == "vids" && !haveVideo) {
                    // The stream's handler code: no codec manager answers for it here.
                    r.video = FourCC(s + 4);
                    haveVideo = true;
                }
            }
        } else if (!std::memcmp(h, "strf", 4) || !std::memcmp(h, "fmt ", 4)) {
            const bool wave = !std::memcmp(h, "fmt ", 4);
            uint8_t f[4];
            // A WAVE "fmt " chunk needs no stream header before it. The first two bytes are the
            // format tag and the next two the channel count: 55 00 02 00 gives AMP3 and 2
            // channels.
            if ((wave || streamType == "auds") && !haveAudio && size >= 4 && src.ReadExact(body, f, 4)) {
                r.audio = AudioCodeOfTag(Le16(f));
                r.channels = Le16(f + 2);
                haveAudio = true;
            }
        }
        if (haveVideo && haveAudio) return;
        // A chunk of odd size is followed by a pad byte that the size does not count: a 5-byte
        // body moves pos on by 8 + 5 + 1 = 14.
        pos = body + size + (size & 1);
    }
}

ProbeResult ProbeAVISource(Source& src) {
    ProbeResult r;
    uint8_t h[12];
    if (!src.ReadExact(0, h, 12) || std::memcmp(h, "RIFF", 4) != 0) return r;
    // The RIFF size leaves out its own eight header bytes, hence the 8, added in 64 bits so that
    // it cannot wrap. The walk starts at 12, after the form type, which is not checked.
    const uint64_t end = std::min<uint64_t>(src.Size(), uint64_t(Le32(h + 4)) + 8);
    bool v = false, a = false;
    std::string streamType;
    WalkRiff(src, 12, end, r, v, a, streamType, 0);
    return r;
}

// ---- OGM: stream headers found in the first bytes ----

bool HexDigits(const uint8_t* p, uint32_t* v) {
    *v = 0;
    // Reads four hex digits of either case, highest first: "2000" gives 0x2000, which
    // AudioCodeOfTag turns into AC3. On false *v may hold a partial value, and the caller drops
    // it.
    for (int i = 0; i < 4; ++i) {
        const int c = p[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        *v = *v << 4 | uint32_t(d);
    }
    return true;
}

ProbeResult ProbeOGMHead(const std::vector<uint8_t>& b) {
    ProbeResult r;
    if (!At(b, 0, "OggS")) return r;
    static const uint8_t video[9] = {1, 'v', 'i', 'd', 'e', 'o', 0, 0, 0};
    static const uint8_t audio[9] = {1, 'a', 'u', 'd', 'i', 'o', 0, 0, 0};
    size_t i = 0;
    // The scan looks for the markers at each byte offset and pays no heed to Ogg pages. It runs
    // until both names are filled; while one is still empty, a later header of the other kind
    // replaces what was found.
    while (i + 9 <= b.size() && (r.video.empty() || r.audio.empty())) {
        const uint8_t* p = b.data() + i;
        if (!std::memcmp(p, video, 9) && i + 13 <= b.size()) {
            r.video = FourCC(p + 9);
            i += 13;
        } else if (!std::memcmp(p, audio, 9) && i + 46 <= b.size()) {
            // The format tag is text right after the nine marker bytes, and the channel count is
            // at byte 45, which is why 46 bytes must be present. The count is kept even when the
            // tag is unknown.
            r.channels = p[45];
            uint32_t tag = 0;
            if (HexDigits(p + 9, &tag)) r.audio = AudioCodeOfTag(tag);
            i += 13;
        } else {
            ++i;
        }
    }
    return r;
}

// ---- Matroska: codec ids found in the first bytes ----

ProbeResult ProbeMKVHead(const std::vector<uint8_t>& b) {
    ProbeResult r;
    if (!IsMatroska(b)) return r;
    // Codec ids are looked for only after the id of the segment's Info element, so bytes in front
    // of it cannot pass for one. Without that id in the bytes read the result stays empty.
    static const uint8_t info[] = {0x15, 0x49, 0xA9, 0x66};
    size_t i = 24;
    while (i + 4 <= b.size() && std::memcmp(b.data() + i, info, 4) != 0) ++i;
    if (i + 4 > b.size()) return r;
    i += 4;
    std::string prefix;
    for (; i + 4 <= b.size(); ++i) {
        // Until all three kinds are found, a later id replaces an earlier one of its kind.
        if (!r.video.empty() && !r.audio.empty() && !r.subtitle.empty()) break;
        // 0x86 is the id of the CodecID element; b[i + 1] is its size byte and the text starts at
        // b[i + 2]. The loop bound keeps the two characters tested below inside the buffer.
        if (b[i] != 0x86) continue;
        const uint8_t* d = b.data() + i + 2;
        const char kind = char(d[0]);
        if ((kind != 'V' && kind != 'A' && kind != 'S') || d[1] != '_') continue;
        // The low four bits of the size byte are the text length, less the two characters already
        // tested. V_MPEG4/ISO/AVC has size byte 8F, so len is 15 - 2 = 13 and id becomes
        // "MPEG4/ISO/AVC".
        const int len = (b[i + 1] & 0x0F) - 2;
        if (len <= 0) continue;
        // The id is taken only as far as the bytes read reach.
        const size_t avail = b.size() - (i + 4);
        const std::string id(reinterpret_cast<const char*>(d + 2), std::min<size_t>(size_t(len), avail));
        // The part after the last slash becomes the name: "MPEG4/ISO/AVC" gives the tail "AVC",
        // which is turned into AVC1 below. Without a slash the whole id is the tail.
        const size_t slash = id.rfind('/');
        const std::string tail = slash == std::string::npos ? id : id.substr(slash + 1);
        prefix = slash == std::string::npos ? id : id.substr(0, slash);
        (kind == 'V' ? r.video : kind == 'A' ? r.audio : r.subtitle) = tail;
    }
    if (!r.video.empty()) {
        if (r.video == "AVC") r.video = "AVC1";
        else if (r.video.rfind("RV", 0) == 0) r.video = "RV";
        else if (r.video == "MPEG2") r.video = "MPG2";
        else if (r.video == "ASP") r.video = "MP4S";
    }
    if (!r.audio.empty()) {
        // The reference names r.audio itself, so after an assignment it already reads as the new
        // code; the else chain keeps a converted name from being tested again.
        const std::string& a = r.audio;
        if (a == "L3" || a == "L2" || a == "L1") r.audio = "AMP3";
        else if (a == "LIT" || a == "IEEE" || a == "BIG") r.audio = "PCM";
        else if (a == "BSID9" || a == "BSID10") r.audio = "AC3";
        else if (a == "VORBIS") r.audio = "OGG1";
        else if (a == "FLAC") r.audio = "FLC";
        if (prefix == "REAL") r.audio = "RA";
        else if (prefix == "AAC") r.audio = "AAC";
    }
    return r;
}

// ---- FLV: tags read one by one ----

ProbeResult ProbeFLVSource(Source& src) {
    ProbeResult r;
    uint8_t h[13];
    // Thirteen bytes are the nine-byte file header and the four-byte back size that stands before
    // the first tag.
    if (!src.ReadExact(0, h, 13) || std::memcmp(h, "FLV", 3) != 0) return r;
    uint64_t pos = 13;
    bool audio = false, video = false;
    while (!(audio && video)) {
        uint8_t t[12];
        if (!src.ReadExact(pos, t, 12)) break;  // type, size, 7 bytes, first data byte
        const uint32_t size = Be24(t + 1);
        if (t[0] == 8 && size > 0) {
            // The first data byte holds the format in its high four bits and stereo in its lowest
            // bit: 2F gives AMP3 and 2 channels. Another format leaves the name empty, yet the
            // audio counts as found.
            r.channels = (t[11] & 1) ? 2 : 1;
            if ((t[11] >> 4) == 2) r.audio = "AMP3";
            audio = true;
        } else if (t[0] == 9 && size > 0) {
            const int codec = t[11] & 0x0F;
            if (codec == 2) r.video = "FLV1";
            else if (codec == 4 || codec == 5) r.video = "VP6";
            video = true;
        }
        // Past the 11-byte tag header, the data and the four-byte back size: 100 data bytes move
        // pos by 115. An empty tag still moves it by 15, so the loop reaches the end of the
        // source.
        pos += 11 + uint64_t(size) + 4;
    }
    return r;
}

// ---- MP4 and QuickTime: the atom tree ----

struct Atom {
    uint64_t start = 0, size = 0, header = 8;
    char type[5] = {};
};

// The atom at pos within [.., end); false when its header cannot be read or it does not fit.
bool ReadAtom(Source& src, uint64_t pos, uint64_t end, Atom* a) {
    uint8_t h[16];
    if (pos + 8 > end || !src.ReadExact(pos, h, 8)) return false;
    a->start = pos;
    a->size = Be32(h);
    a->header = 8;
    std::memcpy(a->type, h + 4, 4);
    // The size field counts the header as well, in both forms, so a long atom's body starts 16
    // bytes after its start and not 8.
    if (a->size == 1) {  // a 64-bit size follows
        if (pos + 16 > end || !src.ReadExact(pos + 8, h + 8, 8)) return false;
        a->size = uint64_t(Be32(h + 8)) << 32 | Be32(h + 12);
        a->header = 16;
    } else if (a->size == 0) {
        a->size = end - pos;  // to the end of its parent
    }
    // A size below the header length is refused, since the body would then begin beyond the atom's
    // own end.
    return a->size >= a->header;
}

// Steps over at most 50 atoms of one level looking for the type; its body range on success.
bool FindChild(Source& src, uint64_t begin, uint64_t end, const char* type, uint64_t* from, Atom* found) {
    // *from is both the start and the result. On success it is moved past the atom found, so the
    // same call again finds the next one; on failure it is left as it was.
    uint64_t pos = *from;
    (void)begin;
    for (int n = 0; n < 50; ++n) {
        Atom a;
        if (!ReadAtom(src, pos, end, &a)) return false;
        pos = a.start + a.size;
        if (!std::memcmp(a.type, type, 4)) {
            *found = a;
            *from = pos;
            return true;
        }
        // This comes after the type test, so an atom of the wanted type that runs past the end is
        // still returned, and callers cut its range themselves.
        if (pos > end) return false;
    }
    return false;
}

void SampleEntry(Source& src, const Atom& stbl, uint64_t stblEnd, ProbeResult& r) {
    uint8_t d[64] = {};
    // The first box in stbl is taken to be the sample description: eight bytes of box header, four
    // of version and flags, four of entry count, then the entry's size at 16 and its code at 20.
    const uint64_t first = stbl.start + stbl.header;
    if (first + 64 > stblEnd || !src.ReadExact(first, d, 64)) {
        // A short sample description: what lies inside the box is read, the rest is zero.
        if (first >= stblEnd) return;
        src.ReadAt(first, d, size_t(std::min<uint64_t>(64, stblEnd - first)));
    }
    // Codes are compared in upper case without padding, so "avc1" matches AVC1 and "dvc " matches
    // DVC.
    const std::string code = Trim(Upper(std::string(reinterpret_cast<const char*>(d + 20), 4)));
    if (code == "MP4V") r.video = "MP4S";
    else if (code == "AVC1") r.video = "AVC1";
    else if (code == "ZYGO" || code == "SVQ1" || code == "SVQ3" || code == "DVCP" || code == "DVPP" || code == "DVC")
        r.video = code;
    else if (code == "MP4A") {
        r.audio = "AAC";
        // The channel count is a big-endian 16-bit field at bytes 40 and 41, of which the low byte
        // is taken.
        r.channels = d[41];
    } else if (code == "QDMC" || code == "QDM2" || code == "IMA4" || code == "QCLP" || code == "MAC3" ||
               code == "MAC6" || code == "TWOS" || code == "SOWT") {
        r.audio = "QTA";
        r.channels = d[41];
    }
}

ProbeResult ProbeAtoms(Source& src, bool quickTime) {
    ProbeResult r;
    uint8_t h[40] = {};
    // Eight bytes must be there for the size and type. The rest of h stays zero, so the six-byte
    // comparison below is well defined on a short source.
    if (src.ReadAt(0, h, 40) < 8) return r;
    const bool qt = !std::memcmp(h + 4, "moov", 4) || !std::memcmp(h + 4, "ftypqt", 6);
    const bool mp4 = !std::memcmp(h + 4, "ftyp", 4);
    if (quickTime ? !qt : !mp4) return r;
    const uint64_t end = src.Size();
    uint64_t pos = 0;
    Atom first;
    // A leading ftyp is stepped over; otherwise the search begins at 0, where moov itself may be
    // the first atom.
    if (ReadAtom(src, 0, end, &first) && !std::memcmp(first.type, "ftyp", 4)) pos = first.size;
    for (;;) {
        Atom moov;
        if (!FindChild(src, 0, end, "moov", &pos, &moov)) break;
        // An atom may claim to reach beyond its parent, so at each level the end is cut to the
        // parent's before the children are read.
        const uint64_t moovEnd = std::min(end, moov.start + moov.size);
        uint64_t tpos = moov.start + moov.header;
        Atom trak;
        while (FindChild(src, 0, moovEnd, "trak", &tpos, &trak)) {
            const uint64_t trakEnd = std::min(moovEnd, trak.start + trak.size);
            uint64_t p = trak.start + trak.header;
            Atom mdia, minf, stbl;
            // A track that lacks one of these boxes is passed over. tpos already stands behind it,
            // so the loop goes on with the next track.
            if (!FindChild(src, 0, trakEnd, "mdia", &p, &mdia)) continue;
            const uint64_t mdiaEnd = std::min(trakEnd, mdia.start + mdia.size);
            p = mdia.start + mdia.header;
            if (!FindChild(src, 0, mdiaEnd, "minf", &p, &minf)) continue;
            const uint64_t minfEnd = std::min(mdiaEnd, minf.start + minf.size);
            p = minf.start + minf.header;
            if (!FindChild(src, 0, minfEnd, "stbl", &p, &stbl)) continue;
            // The tracks write into the same result: a video and a sound track fill different
            // fields, and a later track of the same kind replaces the earlier one.
            SampleEntry(src, stbl, std::min(minfEnd, stbl.start + stbl.size), r);
        }
    }
    return r;
}

ProbeResult RunProbe(const std::string& type, Source& src) {
    if (type == "FAVI") return ProbeAVISource(src);
    if (type == "FMKV") return ProbeMKVHead(src.Head(kProbeBytes));
    if (type == "FOGM") return ProbeOGMHead(src.Head(kProbeBytes));
    if (type == "FQT") return ProbeAtoms(src, true);
    if (type == "FMP4") return ProbeAtoms(src, false);
    if (type == "FFLV") return ProbeFLVSource(src);
    return {};  // MPEG, RealMedia, ASF and transport streams have no probe
}

// A null pointer marks an output the caller does not want.
void Clear(std::string* f, std::string* v, std::string* a, int32_t* c) {
    if (f) f->clear();
    if (v) v->clear();
    if (a) a->clear();
    if (c) *c = 0;
}

plat::HResult Analyze(Source& src, std::string* fileType, std::string* videoType, std::string* audioType,
                      int32_t* channels) {
    Clear(fileType, videoType, audioType, channels);
    const std::string type = TypeOfHead(src.Head(kProbeBytes));
    if (type.empty()) return plat::E_FAIL;
    if (fileType) *fileType = type;
    ProbeResult r;
    // An exception, such as a failed allocation, costs only the probe's findings: the container
    // code is already stored and the call still returns S_OK.
    try {
        r = RunProbe(type, src);
    } catch (...) {
        r = {};
    }
    if (videoType) *videoType = r.video;
    if (audioType) *audioType = r.audio;
    if (channels) *channels = r.channels;
    return plat::S_OK;
}

} // namespace

// Serves the binary tag of AVI and WAVE format headers as well as the tag written as hex text in
// OGM. Plain PCM (tag 1) has no entry and gives an empty code.
std::string AudioCodeOfTag(uint32_t tag) {
    switch (tag) {
    case 0x0050: return "AMPG1";
    case 0x0055: return "AMP3";
    case 0x00FF:
    case 0x566F: return "AAC";
    case 0x2000: return "AC3";
    case 0x2001: return "DTS";
    case 0x674F: case 0x6750: case 0x6751: case 0x676F: case 0x6770: case 0x6771: return "OGG1";
    case 0xF1AC: return "FLC";
    default: break;
    }
    if (tag >= 0x0160 && tag <= 0x0165) return "WMA";
    return {};
}

std::string MediaTypeOfBytes(const uint8_t* data, size_t size) {
    if (!data) return {};
    return TypeOfHead(std::vector<uint8_t>(data, data + std::min(size, kProbeBytes)));
}

bool GetMediaFileType(const std::string& path, std::string* type) {
    FileSource src(path);
    // Here *type keeps its old content, whereas a file that opens but matches nothing sets it to
    // empty.
    if (!src.IsOpen()) return false;
    std::string t = TypeOfHead(src.Head(kProbeBytes));
    if (type) *type = t;
    return !t.empty();
}

ProbeResult ProbeAVIBytes(const uint8_t* d, size_t n) {
    MemorySource s(d, n);
    return ProbeAVISource(s);
}
ProbeResult ProbeOGMBytes(const uint8_t* d, size_t n) {
    MemorySource s(d, n);
    return ProbeOGMHead(s.Head(kProbeBytes));
}
ProbeResult ProbeMKVBytes(const uint8_t* d, size_t n) {
    MemorySource s(d, n);
    return ProbeMKVHead(s.Head(kProbeBytes));
}
ProbeResult ProbeFLVBytes(const uint8_t* d, size_t n) {
    MemorySource s(d, n);
    return ProbeFLVSource(s);
}
ProbeResult ProbeMP4Bytes(const uint8_t* d, size_t n, bool quickTime) {
    MemorySource s(d, n);
    return ProbeAtoms(s, quickTime);
}

// The path probes give no error for a file that cannot be opened: such a source reads as empty, so
// the result is empty too.
ProbeResult ProbeAVI(const std::string& path) {
    FileSource s(path);
    return ProbeAVISource(s);
}
ProbeResult ProbeOGM(const std::string& path) {
    FileSource s(path);
    return ProbeOGMHead(s.Head(kProbeBytes));
}
ProbeResult ProbeMKV(const std::string& path) {
    FileSource s(path);
    return ProbeMKVHead(s.Head(kProbeBytes));
}
ProbeResult ProbeFLV(const std::string& path) {
    FileSource s(path);
    return ProbeFLVSource(s);
}
ProbeResult ProbeMP4(const std::string& path) {
    FileSource s(path);
    return ProbeAtoms(s, false);
}
ProbeResult ProbeQuickTime(const std::string& path) {
    FileSource s(path);
    return ProbeAtoms(s, true);
}

plat::HResult AnalyzeFile(const std::string& path, std::string* fileType, std::string* videoType,
                          std::string* audioType, int32_t* channels) {
    FileSource src(path);
    if (!src.IsOpen()) {
        // Analyze, which otherwise clears the outputs, is not reached on this path.
        Clear(fileType, videoType, audioType, channels);
        return plat::E_FAIL;
    }
    return Analyze(src, fileType, videoType, audioType, channels);
}

plat::HResult AnalyzeBytes(const uint8_t* data, size_t size, std::string* fileType, std::string* videoType,
                           std::string* audioType, int32_t* channels) {
    MemorySource src(data, size);
    return Analyze(src, fileType, videoType, audioType, channels);
}

} // namespace ndx::player
