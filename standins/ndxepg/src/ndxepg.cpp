// Stand-in guide source: every channel gets back-to-back two-hour programmes over the
// period asked for, starting at the whole hour at or before the start. Channel ids that
// begin with "none" get nothing, ids that begin with "bad" get text that is no XML.
//
// Look-ups: a zip code that begins with "0" has no providers; any other has three, "<zip>-cable"
// "Cable (<zip>)", "<zip>-air" "Antenna (<zip>)" and "<zip>-none" "Empty (<zip>)". A provider
// whose id ends in "-none" has no channels; the others have four, "<provider>.<n>" with the
// numbers 2, 4, 7 and 11; the last one's name is longer than a record holds.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ndxepg.h"

namespace {

struct Node {
    NdxEpgNode api;
    std::string text;
};

const char* nodeXml(NdxEpgNode* self) {
    return reinterpret_cast<Node*>(self)->text.c_str();
}

void nodeRelease(NdxEpgNode* self) {
    delete reinterpret_cast<Node*>(self);
}

std::string xmltvTime(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    tm u{};
    gmtime_r(&tt, &u);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d +0000", u.tm_year + 1900,
                  u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
    return buf;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

extern "C" __attribute__((visibility("default"))) NdxEpgNode*
GetPrograms(const char* provider, const char* channelId, int64_t start, int64_t end,
            int32_t /*tzOffset*/) {
    try {
        std::string id = channelId ? channelId : "";
        if (id.rfind("none", 0) == 0 || end <= start)
            return nullptr;
        auto* node = new Node;
        node->api.xml = nodeXml;
        node->api.release = nodeRelease;
        if (id.rfind("bad", 0) == 0) {
            node->text = "<programs><programme";
            return &node->api;
        }
        node->text = "<programs>";
        int n = 0;
        for (int64_t t = start - start % 3600; t < end; t += 7200) {
            node->text += "<programme start=\"" + xmltvTime(t) + "\" stop=\"" +
                          xmltvTime(t + 7200) + "\" channel=\"" + escape(id) + "\">";
            node->text += "<title>" + escape(id) + " programme " + std::to_string(++n) +
                          "</title><desc>From provider " +
                          escape(provider ? provider : "") + "</desc></programme>";
        }
        node->text += "</programs>";
        return &node->api;
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Copies text into a record buffer, cut on a character boundary.
void put(char (&dst)[NDXEPG_TEXT_SIZE], const std::string& text) {
    size_t n = text.size();
    if (n > NDXEPG_TEXT_SIZE - 1) {
        n = NDXEPG_TEXT_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetProviders(const char* zip, NdxEpgProvider* records) {
    try {
        const std::string z = zip ? zip : "";
        if (z.empty() || z[0] == '0') return 0;
        const std::vector<std::pair<std::string, std::string>> list = {
            {z + "-cable", "Cable (" + z + ")"}, {z + "-air", "Antenna (" + z + ")"}, {z + "-none", "Empty (" + z + ")"}};
        if (records)
            for (size_t i = 0; i < list.size(); ++i) {
                put(records[i].id, list[i].first);
                put(records[i].zip, z);
                put(records[i].name, list[i].second);
            }
        return static_cast<int32_t>(list.size());
    } catch (...) {
        return 0;
    }
}

extern "C" __attribute__((visibility("default"))) int32_t GetChannels(const char* providerId, NdxEpgChannel* records) {
    try {
        const std::string p = providerId ? providerId : "";
        if (p.empty() || endsWith(p, "-none")) return 0;
        const int numbers[] = {2, 4, 7, 11};
        if (records)
            for (int i = 0; i < 4; ++i) {
                put(records[i].id, p + "." + std::to_string(numbers[i]));
                std::string name = "Channel " + std::to_string(numbers[i]) + " \xC3\xA9";
                if (i == 3)
                    while (name.size() < 300) name += "\xE2\x82\xAC";  // cut inside a character
                put(records[i].name, name);
                records[i].number = numbers[i];
            }
        return 4;
    } catch (...) {
        return 0;
    }
}
