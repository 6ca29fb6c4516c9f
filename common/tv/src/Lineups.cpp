/*
 * Assembles the channel lineups of a device and stores them in an XML file. LoadLineups joins
 * three sources in a fixed order: a copy of the guide channels, the lineups read from the file,
 * and one built from the device's tuned channels. Each lineup built here gets channel objects of
 * its own, so later changes to the guide array do not reach it. Reading goes through the document
 * model while writing formats the text directly, so the attribute names in ReadLineupsFile and
 * WriteLineupsFile have to be kept in step by hand.
 */
#include "tv/Lineups.h"

#include "tv/ChannelModel.h"
#include "tv/SettingsDoc.h"
#include "tv/TvPaths.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

#include <charconv>

using plat::xml::Document;
using plat::xml::Node;

namespace {

// Attribute text of lineups.xml: the five escapes, control characters other than tab, CR
// and LF as blanks, and every character beyond ASCII as a reference, so the file is plain
// ASCII whatever its declaration says.
std::string escapeXmlText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        // The loop header has no step of its own: decodeUtf8 moves pos past the character it
        // returns.
        char32_t cp = plat::decodeUtf8(s, pos);
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '\t':
        case '\r':
        case '\n': out += static_cast<char>(cp); break;
        default:
            // Tab, CR and LF were handled above, so what is left below 32 becomes a blank; U+00E9
            // becomes a reference with the decimal number 233.
            if (cp < 32)
                out += ' ';
            else if (cp < 128)
                out += static_cast<char>(cp);
            else
                out += plat::strprintf("&#%u;", static_cast<unsigned>(cp));
        }
    }
    return out;
}

// "55.25 Mhz": two decimals whatever the process locale.
std::string megahertz(int32_t hertz) {
    // An int32_t divided by a million has at most four digits before the point, so the buffer
    // cannot run out and r needs no error test.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, hertz / 1000000.0, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr) + " Mhz";
}

// Copies channels and their programmes object by object instead of sharing pointers. m_pChannels
// is used at once, so a new CLineupData must already have its channel array.
CLineupData guideLineup(const char* name, const CChannelTransArray& guide) {
    CLineupData l;
    l.m_nKind = kLineupGuide;
    l.m_sName = name;
    l.m_pChannels->reserve(guide.size());
    for (const std::unique_ptr<CChannelTrans>& g : guide) {
        auto c = std::make_unique<CChannelTrans>();
        c->m_Channel = g->m_Channel;
        c->m_arProgs.reserve(g->m_arProgs.size());
        for (const std::unique_ptr<CProgData>& p : g->m_arProgs)
            c->m_arProgs.push_back(std::make_unique<CProgData>(*p));
        l.m_pChannels->push_back(std::move(c));
    }
    return l;
}

// The result has no channels when nothing was tuned or the file could not be loaded; LoadLineups
// then drops it.
CLineupData tunedLineup(const std::string& deviceName, int32_t deviceType, int32_t tunedIndex) {
    CLineupData l;
    l.m_nKind = kLineupTuned;
    l.m_sName = "Tuned Channels";
    AppendTunedChannels(*l.m_pChannels, deviceName, deviceType, tunedIndex);
    return l;
}

} // namespace

// Leaves m_sDigitalId out, so e keeps its own digital id while the listed guide values are
// overwritten.
void CopyGuideChannel(const CChannelData& g, CChannelData& e) {
    e.m_nNumber = g.m_nNumber;
    e.m_nEntry = g.m_nEntry;
    e.m_nInputType = g.m_nInputType;
    e.m_nInputNumber = g.m_nInputNumber;
    e.m_nVideoCap = g.m_nVideoCap;
    e.m_sId = g.m_sId;
    e.m_sDesc = g.m_sDesc;
    e.m_sMapId = g.m_sMapId;
    e.m_sProfile = g.m_sProfile;
    e.m_nDigitalNumber = g.m_nDigitalNumber;
    e.m_nSubChannel = g.m_nSubChannel;
}

// Adds to out without clearing it. Device type 0 uses the simple channel list, other types the
// digital one, and a list that cannot be loaded adds nothing.
void AppendTunedChannels(CChannelTransArray& out, const std::string& deviceName, int32_t deviceType,
                         int32_t tunedIndex) {
    if (deviceType == 0) {
        CChansArray tuned;
        // The result can be ignored because a failed load leaves tuned empty.
        tuned.LoadTuned(TunedChannelsPath(deviceName, tunedIndex));
        for (const CChanData& d : tuned) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = d.m_nNumber;
            c->m_Channel.m_sId = plat::strprintf("Channel%d", d.m_nNumber);
            // Numbers up to 10000 are shown as they are; larger ones are taken as hertz, so
            // 55250000 reads "55.25 Mhz".
            c->m_Channel.m_sDesc = d.m_nNumber <= 10000 ? plat::strprintf("%d", d.m_nNumber) : megahertz(d.m_nNumber);
            out.push_back(std::move(c));
        }
    } else {
        CDTVChannelsArray tuned;
        tuned.LoadTuned(deviceName, tunedIndex);
        for (const std::unique_ptr<CDgChan>& p : tuned) {
            const CDgChan& d = *p;
            auto c = std::make_unique<CChannelTrans>();
            CChannelData& ch = c->m_Channel;
            // Type 3 identifies a service by major and minor number, other types by transport and
            // service id. The choice also decides the entry below: sub-channel 3 on number 7 gives
            // 3 * 100 + 7 - 100 = 207.
            if (deviceType == 3) {
                ch.m_nDigitalNumber = d.m_nMajor;
                ch.m_nSubChannel = d.m_nMinor;
            } else {
                ch.m_nDigitalNumber = d.m_nTransId;
                ch.m_nSubChannel = d.m_nServiceId;
            }
            // Computed wide: service ids times 100 may leave 32 bits; the entry wraps as stored.
            ch.m_nEntry = static_cast<int32_t>(int64_t(ch.m_nSubChannel) * 100 + d.m_nNumber - 100);
            ch.m_nNumber = d.m_nNumber;
            ch.m_sDigitalId = d.m_sId;
            ch.m_sId = plat::strprintf("Channel%d-%d", d.m_nNumber, ch.m_nSubChannel);
            ch.m_sDesc = plat::trim(d.m_sName);
            // A name of nothing but blanks counts as missing and is replaced by the numbers, for
            // example "7-3".
            if (ch.m_sDesc.empty())
                ch.m_sDesc = plat::strprintf("%d-%d", d.m_nNumber, ch.m_nSubChannel);
            out.push_back(std::move(c));
        }
    }
}

// Appends to lineups, so entries put there before the call stay in front. False means the file did
// not load or has no root, and nothing was added.
bool ReadLineupsFile(const std::string& path, CLineupArray& lineups) {
    Document doc;
    if (!doc.load(path))
        return false;
    Node root = doc.documentElement();
    if (!root)
        return false;
    for (Node le : root.childElements("lineup")) {
        CLineupData l;
        l.m_nKind = kLineupFile;
        l.m_sName = le.attributeOr("name");
        for (Node ce : le.childElements("channel")) {
            auto c = std::make_unique<CChannelTrans>();
            CChannelData& ch = c->m_Channel;
            ReadTextAttribute(ce, "id", ch.m_sId);
            ReadTextAttribute(ce, "name", ch.m_sDesc);
            ReadTextAttribute(ce, "digitalid", ch.m_sDigitalId);
            ReadIntAttribute(ce, "dnumber", ch.m_nDigitalNumber);
            ReadIntAttribute(ce, "number", ch.m_nNumber);
            ReadIntAttribute(ce, "entry", ch.m_nEntry);
            ReadIntAttribute(ce, "inputtype", ch.m_nInputType);
            ReadIntAttribute(ce, "inputnum", ch.m_nInputNumber);
            ReadIntAttribute(ce, "videocapindex", ch.m_nVideoCap);
            ReadTextAttribute(ce, "infoid", ch.m_sMapId);
            ReadTextAttribute(ce, "profile", ch.m_sProfile);
            ReadIntAttribute(ce, "subchannel", ch.m_nSubChannel);
            l.m_pChannels->push_back(std::move(c));
        }
        lineups.push_back(std::move(l));
    }
    return true;
}

bool WriteLineupsFile(const std::string& path, const CLineupArray& lineups) {
    std::string out(plat::xml::kLatin1Declaration);
    out += "\r\n<lineups>\r\n";
    for (const CLineupData& l : lineups) {
        out += plat::strprintf("\t<lineup name=\"%s\">\r\n", escapeXmlText(l.m_sName).c_str());
        if (l.m_pChannels) {
            for (const std::unique_ptr<CChannelTrans>& c : *l.m_pChannels) {
                const CChannelData& ch = c->m_Channel;
                // The escaped strings are temporaries that live until the end of this statement,
                // so their c_str() pointers hold while strprintf reads them. The arguments must
                // follow the order of the attributes in the format text.
                out += plat::strprintf(
                    "\t\t<channel id=\"%s\" digitalid=\"%s\" name=\"%s\" number=\"%d\" entry=\"%d\" "
                    "inputtype=\"%d\" inputnum=\"%d\" videocapindex=\"%d\" infoid=\"%s\" profile=\"%s\" "
                    "dnumber=\"%d\" subchannel=\"%d\" />\r\n",
                    escapeXmlText(ch.m_sId).c_str(), escapeXmlText(ch.m_sDigitalId).c_str(),
                    escapeXmlText(ch.m_sDesc).c_str(), ch.m_nNumber, ch.m_nEntry, ch.m_nInputType,
                    ch.m_nInputNumber, ch.m_nVideoCap, escapeXmlText(ch.m_sMapId).c_str(),
                    escapeXmlText(ch.m_sProfile).c_str(), ch.m_nDigitalNumber, ch.m_nSubChannel);
            }
        }
        out += "\t</lineup>\r\n";
    }
    out += "</lineups>\r\n";
    return plat::writeFileAtomic(path, out);
}

// Creates the folder first, since the write needs it to exist; a failure there shows up in the
// result of the write.
bool SaveLineups(const std::string& deviceName, const CLineupArray& lineups) {
    std::string path = LineupsPath(deviceName);
    plat::makeFolders(plat::parentPath(path));
    return WriteLineupsFile(path, lineups);
}

// The result has at least one lineup. A tunedIndex of -1 leaves the tuned channels out.
CLineupArray LoadLineups(const std::string& deviceName, int32_t deviceType, int32_t tunedIndex,
                         const CChannelTransArray& guideChannels) {
    CLineupArray lineups;
    if (!guideChannels.empty())
        lineups.push_back(guideLineup("Guide Channels", guideChannels));
    // The result is ignored on purpose: a device without a lineups file just contributes none.
    ReadLineupsFile(LineupsPath(deviceName), lineups);
    if (tunedIndex != -1) {
        CLineupData tuned = tunedLineup(deviceName, deviceType, tunedIndex);
        if (!tuned.m_pChannels->empty())
            lineups.push_back(std::move(tuned));
    }
    // Reached with an empty guide only, because a filled one has already added its lineup;
    // "Default" therefore has no channels.
    if (lineups.empty())
        lineups.push_back(guideLineup("Default", guideChannels));
    return lineups;
}
