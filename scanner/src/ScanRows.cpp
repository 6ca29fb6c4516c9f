/*
 * Holds the parts of a scan that need neither window nor tuner: row labels, channel records, the
 * two analogue tables and the parsing of one service description section. The dialog's scan feeds
 * ServiceTypesFromSdt first, puts the type it found into the high half of the service word, and
 * MakeDVBRecord takes it out again to filter by it.
 */
#include "ScanRows.h"

#include <cstdio>

std::string AnalogLabel(int32_t value) {
    char buf[64];
    // 471250000 becomes "471.25 Mhz", while 10000 is still printed as a plain channel number.
    if (value > 10000) std::snprintf(buf, sizeof buf, "%4.2f Mhz", double(value) / 1000000.0);
    else std::snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

std::string DigitalLabel(int32_t deviceType, const CDgChan& c, int32_t value) {
    char buf[128];
    if (deviceType == kTypeATSC) {
        if (c.m_nMajor >= 1) std::snprintf(buf, sizeof buf, "%d  D%d-%d", value, c.m_nMajor, c.m_nMinor);
        else std::snprintf(buf, sizeof buf, "%d  -%d", value, c.m_nMinor);
    } else {
        std::snprintf(buf, sizeof buf, "%d  D%d-%d %d", value, value, c.m_nTransId, c.m_nServiceId);
    }
    return buf;
}

std::unique_ptr<CDgChan> MakeDVBRecord(const CScannedService& s, int32_t k, int32_t i, int32_t freq, int32_t band,
                                       int32_t typeFilter) {
    auto c = std::make_unique<CDgChan>();
    c->m_nNumber = k;
    c->m_nFreq = freq;
    c->m_nBand = band;
    c->m_nNetId = s.nNetId;
    c->m_nTransId = s.nTransId;
    c->m_nServiceId = s.nServiceWord & 0xFFFF;
    // The unsigned shift keeps a set top bit from spreading. For example 159178 is 2 * 65536 +
    // 28106: type 2, service 28106, which a filter of 1 drops and a filter of 0 or 2 keeps. Type 0
    // means unknown and passes any filter.
    const int32_t type = int32_t(uint32_t(s.nServiceWord) >> 16);
    if (type != 0) {
        c->m_nType = type;
        if (typeFilter != 0 && typeFilter != type) return nullptr;
    }
    char id[64];
    std::snprintf(id, sizeof id, "%d-%d", k, i);
    c->m_sId = id;
    c->m_sName = s.sName;
    return c;
}

std::unique_ptr<CDgChan> MakeATSCRecord(int32_t physical, int32_t i, int32_t major, int32_t minor,
                                        const std::string& name, int32_t input) {
    auto c = std::make_unique<CDgChan>();
    c->m_nNumber = physical;
    c->m_nMajor = major;
    c->m_nFreq = 1;
    c->m_nMinor = minor;
    // The input is kept as the type because the dialog's TuneRow reads it back when the row is
    // tuned again.
    c->m_nType = input;
    char id[64];
    std::snprintf(id, sizeof id, "%d-%d", physical, i);
    c->m_sId = id;
    c->m_sName = name;
    return c;
}

std::map<int32_t, int32_t> ServiceTypesFromSdt(const std::vector<uint8_t>& s) {
    std::map<int32_t, int32_t> out;
    if (s.size() < 15 || (s[0] != 0x42 && s[0] != 0x46)) return out;
    const size_t sectionLength = size_t(s[1] & 0x0F) << 8 | s[2];
    const size_t end = std::min(s.size(), 3 + sectionLength) - 4;  // before the CRC
    // The service loop starts after the 11 bytes of section header.
    size_t p = 11;
    while (p + 5 <= end) {
        const int32_t sid = int32_t(s[p]) << 8 | s[p + 1];
        const size_t loop = size_t(s[p + 3] & 0x0F) << 8 | s[p + 4];
        size_t d = p + 5;
        // The descriptor loop is cut at the section's end, so a loop length that is too large
        // reads no further.
        const size_t dEnd = std::min(end, d + loop);
        while (d + 2 <= dEnd) {
            const uint8_t tag = s[d], len = s[d + 1];
            if (tag == 0x48 && len >= 1 && d + 2 < dEnd) out[sid] = s[d + 2];
            d += 2 + len;
        }
        p += 5 + loop;
    }
    return out;
}

int FindChannel(const CChansArray& list, int32_t channel) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].m_nNumber == channel) return int(i);
    return -1;
}

CChansArray BuildAutoTuneTable(const CChansArray& found, int32_t min, int32_t max) {
    CChansArray table;
    if (max < 1 || max >= 1000 || min > max) return table;
    for (int32_t ch = 1; ch <= max; ++ch) {
        CChanData d;
        d.m_nNumber = ch;
        // With min 2 and max 4 the table still has four entries; the first holds just its number,
        // as does a channel that was not found.
        if (ch >= min)
            for (const CChanData& f : found)
                if (f.m_nNumber == ch && !(f.m_nCustom & 1)) {
                    d = f;
                    break;
                }
        table.push_back(d);
    }
    return table;
}

CChansArray BuildTunedList(const CChansArray& found, const CChansArray& custom) {
    CChansArray out;
    for (const CChanData& f : found) {
        CChanData d;
        d.m_nNumber = f.m_nNumber;
        d.m_nFreq = f.m_nFreq;
        // A hand-set frequency replaces the found one and marks the entry. Hand-set entries
        // without a found channel are left out.
        int j = FindChannel(custom, f.m_nNumber);
        if (j >= 0) {
            d.m_nFreq = custom[size_t(j)].m_nFreq;
            d.m_nCustom = 1;
        }
        out.push_back(d);
    }
    return out;
}
