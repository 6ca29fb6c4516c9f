// Stand-in guide source: every channel gets back-to-back two-hour programmes over the
// period asked for, starting at the whole hour at or before the start. Channel ids that
// begin with "none" get nothing, ids that begin with "bad" get text that is no XML.
#include <cstdio>
#include <ctime>
#include <string>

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
