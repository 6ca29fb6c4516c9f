/*
 * Builds the tables that describe a transport stream, cuts them into packets, and collects such
 * sections again from a received stream. The make functions assemble a table body and most pass it
 * to longSection, which adds the header and the CRC; makeTdt writes its short section directly.
 * packetize then spreads a section over packets. In the other direction SectionCollector::feed
 * finds packets in arbitrary chunks, packet joins the payloads of each PID, and drain cuts out
 * whole sections, which reach onSection if sectionValid accepts them. Multi-byte numbers are
 * written high byte first.
 */
#include "plat/media/mpegts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "plat/base/text.h"

namespace plat::ts {
namespace {

// Built once, on first use. Each entry is the CRC of one byte, top bit first: for i = 1 seven
// shifts bring the bit to the top, and the eighth replaces it with the polynomial, so t[1] is
// 0x04C11DB7.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// 12-bit length with four reserved bits set.
void putLength12(Bytes& b, size_t n) { put16(b, 0xF000u | unsigned(n & 0x0FFF)); }

// The payload is cut at 255 bytes because its length has to fit in one byte; the stored length and
// the copied bytes use the same limit.
void putDescriptor(Bytes& b, uint8_t tag, const Bytes& payload) {
    b.push_back(tag);
    b.push_back(uint8_t(std::min<size_t>(payload.size(), 255)));
    b.insert(b.end(), payload.begin(), payload.begin() + std::min<size_t>(payload.size(), 255));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.begin() + std::min<size_t>(s.size(), 255)); }

// Packs two decimal digits into one byte, so 45 becomes 0x45. The value must lie between 0 and 99.
unsigned bcd(int v) { return unsigned((v / 10) << 4 | (v % 10)); }

} // namespace

// Starts from all ones and has no final inversion. Because of that, running it over data followed
// by its own CRC, high byte first, gives 0, which is the test in sectionValid.
uint32_t crc32(const uint8_t* data, size_t size) {
    const auto& t = crcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ t[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

Bytes longSection(uint8_t tableId, uint16_t extension, uint8_t version, uint8_t sectionNumber,
                  uint8_t lastSectionNumber, const Bytes& body, bool privateIndicator) {
    Bytes s;
    // The length counts what follows the length field: five header bytes, the body and four CRC
    // bytes. A PAT with one program has a 4-byte body, so the length is 13 and the whole section
    // 16 bytes.
    size_t len = 5 + body.size() + 4;
    s.push_back(tableId);
    s.push_back(uint8_t(0x80 | (privateIndicator ? 0x40 : 0) | 0x30 | ((len >> 8) & 0x0F)));
    s.push_back(uint8_t(len));
    put16(s, extension);
    // Two reserved bits, the five-bit version and the bit that marks the table as current; version
    // 0 gives 0xC1.
    s.push_back(uint8_t(0xC0 | ((version & 0x1F) << 1) | 1));
    s.push_back(sectionNumber);
    s.push_back(lastSectionNumber);
    s.insert(s.end(), body.begin(), body.end());
    // Must come last, since the CRC covers every byte before it, including the length.
    put32(s, crc32(s.data(), s.size()));
    return s;
}

// The first packet loses one byte to the pointer field, so it carries 183 section bytes and later
// ones 184. A 400-byte section therefore takes three packets, with 183, 184 and 33 bytes, and the
// rest of the third stays 0xFF stuffing.
Bytes packetize(uint16_t pid, const Bytes& section) {
    Bytes out;
    size_t pos = 0;
    bool first = true;
    while (first || pos < section.size()) {
        size_t at = out.size();
        out.resize(at + kPacketSize, 0xFF);
        // Taken anew for each packet, because the resize may have moved the buffer.
        uint8_t* p = out.data() + at;
        p[0] = 0x47;
        p[1] = uint8_t((first ? 0x40 : 0) | ((pid >> 8) & 0x1F));
        p[2] = uint8_t(pid);
        // Payload only, with the continuity counter at 0 in each packet. SectionCollector takes a
        // repeated counter on a PID for a duplicate, so numbering the packets is left to the
        // caller.
        p[3] = 0x10;
        size_t off = 4;
        if (first) p[off++] = 0;  // pointer field
        size_t n = std::min(kPacketSize - off, section.size() - pos);
        std::memcpy(p + off, section.data() + pos, n);
        pos += n;
        first = false;
    }
    return out;
}

Bytes nullPacket() {
    Bytes p(kPacketSize, 0xFF);
    p[0] = 0x47;
    p[1] = 0x1F;
    p[2] = 0xFF;
    p[3] = 0x10;
    return p;
}

Bytes makePat(uint16_t tsid, const std::vector<ProgramEntry>& programs) {
    Bytes body;
    for (const auto& e : programs) {
        put16(body, e.program);
        // The PID has 13 bits; the three bits above it are reserved and set.
        put16(body, 0xE000u | (e.pmtPid & 0x1FFF));
    }
    return longSection(0x00, tsid, 0, 0, 0, body);
}

Bytes makePmt(uint16_t program, uint16_t pcrPid, const std::vector<StreamEntry>& streams) {
    Bytes body;
    put16(body, 0xE000u | (pcrPid & 0x1FFF));
    putLength12(body, 0);
    for (const auto& s : streams) {
        Bytes desc;
        if (!s.language.empty()) {
            // The language code field is exactly three bytes, so longer codes are cut and shorter
            // ones padded with spaces.
            Bytes lang(s.language.begin(), s.language.begin() + std::min<size_t>(3, s.language.size()));
            lang.resize(3, ' ');
            lang.push_back(0);  // audio type: undefined
            putDescriptor(desc, 0x0A, lang);
        }
        if (s.ac3) putDescriptor(desc, 0x6A, Bytes{0x00});
        body.push_back(s.streamType);
        put16(body, 0xE000u | (s.pid & 0x1FFF));
        putLength12(body, desc.size());
        body.insert(body.end(), desc.begin(), desc.end());
    }
    return longSection(0x02, program, 0, 0, 0, body);
}

Bytes makeSdt(uint16_t tsid, uint16_t onid, const std::vector<ServiceEntry>& services) {
    Bytes body;
    put16(body, onid);
    body.push_back(0xFF);
    for (const auto& s : services) {
        Bytes d;
        d.push_back(s.serviceType);
        Bytes prov = text(s.provider), name = text(s.name);
        d.push_back(uint8_t(prov.size()));
        d.insert(d.end(), prov.begin(), prov.end());
        d.push_back(uint8_t(name.size()));
        d.insert(d.end(), name.begin(), name.end());
        Bytes desc;
        putDescriptor(desc, 0x48, d);
        put16(body, s.serviceId);
        body.push_back(0xFC);  // no EIT
        put16(body, 0x8000u | (desc.size() & 0x0FFF));  // running, free to air
        body.insert(body.end(), desc.begin(), desc.end());
    }
    return longSection(0x42, tsid, 0, 0, 0, body, true);
}

Bytes makeNit(uint16_t networkId, const std::string& networkName, uint16_t tsid, uint16_t onid,
              uint32_t frequencyHz, uint32_t bandwidthHz, const std::vector<ServiceEntry>& services) {
    Bytes netDesc;
    putDescriptor(netDesc, 0x40, text(networkName));
    Bytes tsDesc;
    Bytes terr;
    // The frequency is stored in units of 10 Hz, so 474000000 Hz is written as 47400000.
    put32(terr, frequencyHz / 10);
    // Picks the code of the widest channel that the bandwidth reaches: 8 MHz gives 0, 7 MHz gives
    // 1, 6 MHz gives 2, and anything narrower 3.
    unsigned bw = bandwidthHz >= 8000000 ? 0 : bandwidthHz >= 7000000 ? 1 : bandwidthHz >= 6000000 ? 2 : 3;
    terr.push_back(uint8_t(bw << 5 | 0x1F));
    terr.push_back(0x82);  // 64-QAM, non-hierarchical
    terr.push_back(0x00);  // code rate, guard interval, transmission mode
    put32(terr, 0xFFFFFFFFu);
    putDescriptor(tsDesc, 0x5A, terr);
    Bytes list;
    for (const auto& s : services) {
        put16(list, s.serviceId);
        list.push_back(s.serviceType);
    }
    putDescriptor(tsDesc, 0x41, list);
    Bytes body;
    putLength12(body, netDesc.size());
    body.insert(body.end(), netDesc.begin(), netDesc.end());
    // The parts are built from the inside out, because each length is written ahead of its data:
    // the descriptors must be complete before the loop, and the loop before the body.
    Bytes loop;
    put16(loop, tsid);
    put16(loop, onid);
    putLength12(loop, tsDesc.size());
    loop.insert(loop.end(), tsDesc.begin(), tsDesc.end());
    putLength12(body, loop.size());
    body.insert(body.end(), loop.begin(), loop.end());
    return longSection(0x40, networkId, 0, 0, 0, body, true);
}

Bytes makeTdt(int64_t utcSeconds) {
    // Rounds down for times before 1970 as well, so the seconds stay between 0 and 86399: for -1
    // the day is -1 and the time 23:59:59.
    int64_t days = utcSeconds >= 0 ? utcSeconds / 86400 : (utcSeconds - 86399) / 86400;
    int64_t secs = utcSeconds - days * 86400;
    // 40587 is the Modified Julian Date of 1 January 1970.
    unsigned mjd = unsigned(days + 40587);
    // A short section: the top bit of the second byte is clear, so there is no CRC, and the length
    // 5 covers two date bytes and three BCD time bytes.
    Bytes s{0x70, 0x70, 0x05};
    put16(s, mjd);
    s.push_back(uint8_t(bcd(int(secs / 3600))));
    s.push_back(uint8_t(bcd(int(secs / 60 % 60))));
    s.push_back(uint8_t(bcd(int(secs % 60))));
    return s;
}

Bytes makeVct(uint8_t tableId, uint16_t tsid, const std::vector<VirtualChannelEntry>& channels) {
    Bytes body;
    body.push_back(0);  // protocol version
    body.push_back(uint8_t(channels.size()));
    for (const auto& c : channels) {
        // The short name is a fixed field of seven UTF-16 units, cut or filled with zeros.
        for (size_t i = 0; i < 7; ++i) put16(body, i < c.shortName.size() ? unsigned(c.shortName[i]) : 0);
        // The major and minor numbers take ten bits each, packed across three bytes after four
        // reserved bits. Channel 7.1 becomes F0 1C 01.
        body.push_back(uint8_t(0xF0 | ((c.major >> 6) & 0x0F)));
        body.push_back(uint8_t(((c.major & 0x3F) << 2) | ((c.minor >> 8) & 0x03)));
        body.push_back(uint8_t(c.minor));
        body.push_back(0x04);  // 8-VSB
        put32(body, 0);        // carrier frequency (deprecated)
        put16(body, c.channelTsid);
        put16(body, c.program);
        body.push_back(0x0D);  // ETM none, not hidden
        body.push_back(0xC2);  // service type: ATSC digital television
        put16(body, c.sourceId);
        Bytes desc;
        if (!c.longName.empty() && utf8ToUtf16(c.longName) != c.shortName) {
            // Extended channel name: one string, one uncompressed segment, ISO-8859-1
            // when it fits, else UTF-16.
            Bytes mss{1, 'e', 'n', 'g', 1, 0};
            Bytes seg;
            if (fitsLatin1(c.longName)) {
                std::string l = utf8ToLatin1(c.longName);
                // 240 bytes, or 120 UTF-16 units in the other branch, keep the string structure at
                // no more than 248 bytes, within the 255 that putDescriptor can store.
                seg.assign(l.begin(), l.begin() + long(std::min<size_t>(l.size(), 240)));
                mss.push_back(0x00);
            } else {
                std::u16string u = utf8ToUtf16(c.longName).substr(0, 120);
                for (char16_t unit : u) put16(seg, unit);
                mss.push_back(0x3F);
            }
            mss.push_back(uint8_t(seg.size()));
            mss.insert(mss.end(), seg.begin(), seg.end());
            putDescriptor(desc, 0xA0, mss);
        }
        put16(body, 0xFC00u | unsigned(desc.size()));
        body.insert(body.end(), desc.begin(), desc.end());
    }
    put16(body, 0xFC00);       // no additional descriptors
    return longSection(tableId, tsid, 0, 0, 0, body, true);
}

Bytes makeMgt(uint8_t vctTableId, uint32_t vctSize) {
    Bytes body;
    body.push_back(0);  // protocol version
    put16(body, 1);
    // The table type has to match the VCT being announced: 2 for table id 0xC9, the cable form,
    // and 0 for the terrestrial one.
    put16(body, vctTableId == 0xC9 ? 0x0002 : 0x0000);
    put16(body, 0xE000u | 0x1FFB);
    body.push_back(0xE0);
    put32(body, vctSize);
    putLength12(body, 0);
    putLength12(body, 0);
    return longSection(0xC7, 0, 0, 0, 0, body, true);
}

bool sectionValid(const Bytes& s) {
    if (s.size() < 3) return false;
    size_t len = 3 + (size_t(s[1] & 0x0F) << 8 | s[2]);
    if (len != s.size()) return false;
    // Sections in the short form carry no CRC, apart from table 0x73, the time offset table.
    // Others without the syntax bit pass on their length alone.
    bool hasCrc = (s[1] & 0x80) != 0 || s[0] == 0x73;
    if (!hasCrc) return true;
    return s.size() >= 12 && crc32(s.data(), s.size()) == 0;
}

// Forgets half-collected data but keeps the dropped count running.
void SectionCollector::reset() {
    for (auto& st : states_) st = PidState{};
    partialLen_ = 0;
}

// Chunks may end anywhere. An incomplete packet at the end is kept in partial_ and completed by
// the next call, before the rest of the new data is scanned.
void SectionCollector::feed(const uint8_t* data, size_t size) {
    size_t i = 0;
    if (partialLen_) {
        size_t n = std::min(size, kPacketSize - partialLen_);
        std::memcpy(partial_ + partialLen_, data, n);
        partialLen_ += n;
        i = n;
        if (partialLen_ < kPacketSize) return;
        partialLen_ = 0;
        if (partial_[0] == 0x47) packet(partial_);
    }
    while (i < size) {
        if (data[i] != 0x47) {  // lost sync: look for the next packet start
            ++i;
            continue;
        }
        if (size - i < kPacketSize) {
            partialLen_ = size - i;
            std::memcpy(partial_, data + i, partialLen_);
            return;
        }
        packet(data + i);
        i += kPacketSize;
    }
}

void SectionCollector::packet(const uint8_t* p) {
    if (p[1] & 0x80) return;  // transport error
    uint16_t pid = pidOf(p);
    // An empty pids list lets all PIDs through.
    if (!pids.empty() && std::find(pids.begin(), pids.end(), pid) == pids.end()) return;
    if (p[3] & 0xC0) return;  // scrambled
    unsigned afc = (p[3] >> 4) & 3;
    // Packets without payload leave before the counter check, since the continuity counter does
    // not advance on them.
    if (!(afc & 1)) return;
    int cc = p[3] & 0x0F;
    PidState& st = states_[pid];
    if (st.cc >= 0) {
        if (cc == st.cc) return;  // duplicate
        // The counter wraps at 16, so 15 followed by 0 is in order, while 3 followed by 5 means a
        // lost packet. The section in progress then has a hole and is given up.
        if (cc != ((st.cc + 1) & 0x0F) && st.collecting) {
            st.buf.clear();
            st.collecting = false;
            ++dropped_;
        }
    }
    st.cc = cc;
    size_t off = 4;
    // Skips the adaptation field: its length byte plus as many bytes as that says.
    if (afc & 2) off += 1 + size_t(p[4]);
    if (off >= kPacketSize) return;
    bool start = (p[1] & 0x40) != 0;
    if (start) {
        // The pointer counts the bytes that still belong to the previous section. With a pointer
        // of 10, ten bytes complete the old section and the new one starts right after them.
        size_t pointer = p[off++];
        if (off + pointer > kPacketSize) {
            st.buf.clear();
            st.collecting = false;
            ++dropped_;
            return;
        }
        if (st.collecting) {
            st.buf.insert(st.buf.end(), p + off, p + off + pointer);
            drain(pid, st);
            if (st.collecting && !st.buf.empty()) ++dropped_;  // ended before its length
        }
        st.buf.assign(p + off + pointer, p + kPacketSize);
        st.collecting = true;
        drain(pid, st);
    } else if (st.collecting) {
        st.buf.insert(st.buf.end(), p + off, p + kPacketSize);
        drain(pid, st);
    }
}

// Delivers as many whole sections as the buffer holds, since several can share a packet. If the
// last one is incomplete it returns early with collecting still set, and the next packet on the
// PID adds to it.
void SectionCollector::drain(uint16_t pid, PidState& st) {
    while (st.buf.size() >= 3) {
        if (st.buf[0] == 0xFF) break;  // stuffing: nothing more in this packet
        size_t len = 3 + (size_t(st.buf[1] & 0x0F) << 8 | st.buf[2]);
        if (len > 4096) {
            ++dropped_;
            break;
        }
        if (st.buf.size() < len) return;
        // The section is copied out and removed from the buffer before validation, so a bad one is
        // counted and the next can still be read.
        Bytes section(st.buf.begin(), st.buf.begin() + long(len));
        st.buf.erase(st.buf.begin(), st.buf.begin() + long(len));
        if (sectionValid(section)) {
            if (onSection) onSection(pid, section);
        } else {
            ++dropped_;
        }
    }
    // One or two leftover bytes are too few to show a length, so they wait for the next packet. In
    // other cases collecting stops until a packet that starts a section arrives.
    if (st.buf.size() < 3 && !st.buf.empty() && st.buf[0] != 0xFF) return;  // header straddles packets
    st.buf.clear();
    st.collecting = false;
}

} // namespace plat::ts
