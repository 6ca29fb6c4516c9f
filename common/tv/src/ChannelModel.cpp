/*
 * Keeps two kinds of tuned-channel lists in XML files: CChansArray holds a number, a frequency and
 * a custom flag per channel, CDTVChannelsArray holds one CDgChan record per digital service.
 * Loading empties the list first, then walks the Channel elements under the root; an absent
 * attribute leaves the record's preset value in place. Saving writes one flat Channel element per
 * record, so services that were read from a subchannels list or from SubChannel elements come back
 * as separate Channel elements. The variants that take a device name build the path and hand over
 * to the ones that take a file.
 */
#include "tv/ChannelModel.h"

#include "tv/SettingsDoc.h"
#include "tv/TvPaths.h"

#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

#include <algorithm>

using plat::xml::Document;
using plat::xml::Node;

namespace {

// The values a SubChannel element and a Channel element share.
void readServiceValues(Node e, CDgChan& c) {
    // An attribute the element lacks leaves the field alone, so the first SubChannel inherits what
    // its Channel element already gave the same record.
    ReadTextAttribute(e, "shortname", c.m_sShortName);
    ReadTextAttribute(e, "providername", c.m_sProviderName);
    ReadIntAttribute(e, "minor", c.m_nMinor);
    ReadIntAttribute(e, "serviceid", c.m_nServiceId);
    ReadIntAttribute(e, "transid", c.m_nTransId);
    ReadIntAttribute(e, "sourceid", c.m_nSourceId);
    ReadIntAttribute(e, "pmtid", c.m_nPmtId);
    ReadIntAttribute(e, "videopid", c.m_nVideoPid);
    ReadIntAttribute(e, "audiopid", c.m_nAudioPid);
    ReadIntAttribute(e, "etmloc", c.m_nEtmLoc);
    ReadIntAttribute(e, "type", c.m_nType);
}

} // namespace

// Returns false when the file cannot be loaded; the list is then empty, since the old content goes
// first. A document without a root gives true and an empty list.
bool CChansArray::LoadTuned(const std::string& path) {
    clear();
    Document doc;
    if (!doc.load(path))
        return false;
    if (Node root = doc.documentElement()) {
        for (Node c : root.childElements("Channel")) {
            CChanData d;
            ReadIntAttribute(c, "number", d.m_nNumber);
            // Written unsigned: frequencies above 2^31 Hz come back with the same bits.
            if (std::optional<std::string> f = c.attribute("freq")) {
                // 3000000000 fits 32 unsigned bits and is held as -1294967296, which SaveTuned
                // turns back into 3000000000. A value outside that range goes through
                // XmlTextToInt, so -5 stays -5 and 5000000000 is clamped to 2147483647.
                long long v = plat::leadingInt(*f);
                d.m_nFreq = v >= 0 && v <= 0xFFFFFFFFll ? static_cast<int32_t>(static_cast<uint32_t>(v))
                                                        : XmlTextToInt(*f);
            }
            // The text must be exactly "1"; a missing attribute or other text such as "true" gives
            // 0.
            d.m_nCustom = c.attribute("custom") == std::optional<std::string>("1") ? 1 : 0;
            push_back(d);
        }
    }
    return true;
}

bool CChansArray::SaveTuned(const std::string& path) const {
    plat::xml::TextWriter w;
    w.declaration().startElement("Channels");
    for (const CChanData& d : *this) {
        // Both id and number carry m_nNumber, while LoadTuned reads number alone. Of m_nCustom the
        // lowest bit counts.
        w.startElement("Channel")
            .attribute("id", d.m_nNumber)
            .attribute("number", d.m_nNumber)
            .attribute("freq", static_cast<long long>(static_cast<uint32_t>(d.m_nFreq)))
            .attribute("custom", (d.m_nCustom & 1) ? "1" : "0")
            .endElement();
    }
    w.endElement();
    return w.saveLatin1(path);
}

bool CChansArray::SaveTuned(const std::string& deviceName, int n) const {
    return SaveTuned(TunedChannelsPath(deviceName, n));
}

void CDgChan::Clear() {
    m_sName.clear();
    m_sId.clear();
    m_sProviderName.clear();
    m_sShortName.clear();
    // A new int32_t field has to be added to this list by hand, or a cleared record keeps its old
    // value. The -1 also keeps an unset value out of the saved file, because SaveTunedFile skips
    // optional numbers that are not above 0.
    for (int32_t* v : {&m_nMajor, &m_nNumber, &m_nFreq, &m_nFreq2, &m_nBand, &m_nNetId, &m_nOrbit, &m_nPolar,
                       &m_nMinor, &m_nServiceId, &m_nTransId, &m_nSourceId, &m_nPmtId, &m_nVideoPid,
                       &m_nAudioPid, &m_nEtmLoc, &m_nType})
        *v = -1;
    std::fill(std::begin(m_nExtra), std::end(m_nExtra), -1);
    std::fill(std::begin(m_rc), std::end(m_rc), -1);
    m_arEpg.clear();
}

// Copies the channel number, the major number and the tuning values. Id, names and service values
// stay as a new record has them, so the caller, who owns the copy, must fill in what tells this
// service from the others.
std::unique_ptr<CDgChan> CDgChan::CloneTransport() const {
    auto c = std::make_unique<CDgChan>();
    c->m_nNumber = m_nNumber;
    c->m_nMajor = m_nMajor;
    c->m_nFreq = m_nFreq;
    c->m_nBand = m_nBand;
    c->m_nFreq2 = m_nFreq2;
    c->m_nNetId = m_nNetId;
    c->m_nOrbit = m_nOrbit;
    c->m_nPolar = m_nPolar;
    return c;
}

void CDTVChannelsArray::LoadTuned(const std::string& deviceName, int n) {
    LoadTunedFile(TunedChannelsPath(deviceName, n));
}

// Reports no failure: a file that cannot be loaded simply leaves the list empty.
void CDTVChannelsArray::LoadTunedFile(const std::string& path) {
    DeleteAll();
    Document doc;
    if (!doc.load(path))
        return;
    Node root = doc.documentElement();
    if (!root)
        return;
    for (Node ce : root.childElements("Channel")) {
        std::optional<std::string> number = ce.attribute("number");
        if (!number)
            continue;
        auto own = std::make_unique<CDgChan>();
        // The reference stays valid after own is moved into the list, because the move hands over
        // the pointer and leaves the record where it is on the heap.
        CDgChan& ch = *own;
        ch.m_nNumber = XmlTextToInt(*number);
        ch.m_nMajor = 0;
        std::vector<int32_t> further;
        if (std::optional<std::string> sub = ce.attribute("subchannels")) {
            // "5,1,2" gives major 5 and the further values 1 and 2, which become records of their
            // own below.
            std::vector<std::string> values = plat::split(*sub, ',', false);
            for (size_t i = 0; i < values.size(); ++i) {
                int32_t v = XmlTextToInt(values[i]);
                if (i == 0)
                    ch.m_nMajor = v;
                else
                    further.push_back(v);
            }
        }
        ReadTextAttribute(ce, "name", ch.m_sName);
        ReadTextAttribute(ce, "id", ch.m_sId);
        // Read after the subchannels list, so an explicit major attribute wins over the first
        // value of that list.
        ReadIntAttribute(ce, "major", ch.m_nMajor);
        ReadIntAttribute(ce, "freq", ch.m_nFreq);
        ReadIntAttribute(ce, "band", ch.m_nBand);
        ReadIntAttribute(ce, "freq2", ch.m_nFreq2);
        ReadIntAttribute(ce, "netid", ch.m_nNetId);
        ReadIntAttribute(ce, "orbit", ch.m_nOrbit);
        ReadIntAttribute(ce, "polar", ch.m_nPolar);
        readServiceValues(ce, ch);
        push_back(std::move(own));

        // Each further value of "subchannels" is one more service of the channel, held
        // once however often it is listed.
        std::vector<int32_t> seen{ch.m_nMinor};
        // With minor 1 and subchannels "5,1,2,2" the 1 is already held by the channel itself and
        // the second 2 is a repeat, so one extra record, minor 2, is added.
        for (int32_t minor : further) {
            if (std::find(seen.begin(), seen.end(), minor) != seen.end())
                continue;
            seen.push_back(minor);
            auto extra = ch.CloneTransport();
            extra->m_nMinor = minor;
            push_back(std::move(extra));
        }

        std::vector<Node> subs = ce.childElements("SubChannel");
        for (size_t k = 0; k < subs.size(); ++k) {
            // The first SubChannel completes the channel's own record, which is already in the
            // list. Later ones get a clone that shares the tuning values but not the first one's
            // name, id or service values.
            std::unique_ptr<CDgChan> made = k == 0 ? nullptr : ch.CloneTransport();
            CDgChan& rec = made ? *made : ch;
            ReadTextAttribute(subs[k], "name", rec.m_sName);
            readServiceValues(subs[k], rec);
            // Clones come without an id, so the second SubChannel of channel 7 becomes "7-2". An
            // id read from the Channel element is kept for the first.
            if (rec.m_sId.empty())
                rec.m_sId = plat::strprintf("%d-%d", rec.m_nNumber, static_cast<int>(k + 1));
            if (made)
                push_back(std::move(made));
        }
    }
}

bool CDTVChannelsArray::SaveTuned(const std::string& deviceName, int n) const {
    return SaveTunedFile(TunedChannelsPath(deviceName, n));
}

bool CDTVChannelsArray::SaveTunedFile(const std::string& path) const {
    plat::xml::TextWriter w;
    w.declaration().startElement("Channels");
    for (const std::unique_ptr<CDgChan>& p : *this) {
        const CDgChan& c = *p;
        // Zero and negative values are left out, so on loading the attribute is absent and the
        // preset stays.
        auto num = [&](const char* name, int32_t v) {
            if (v > 0)
                w.attribute(name, v);
        };
        // Service names straight from the broadcast may carry control codes (DVB's
        // character-table bytes); one of them would make the whole list unreadable.
        auto text = [&](const char* name, const std::string& v) {
            if (!v.empty())
                w.attribute(name, XmlSafeText(v));
        };
        w.startElement("Channel");
        text("id", c.m_sId);
        // Written whatever its value, because LoadTunedFile skips a Channel element that has no
        // number.
        w.attribute("number", c.m_nNumber);
        text("name", c.m_sName);
        num("major", c.m_nMajor);
        num("freq", c.m_nFreq);
        num("band", c.m_nBand);
        num("freq2", c.m_nFreq2);
        num("netid", c.m_nNetId);
        num("orbit", c.m_nOrbit);
        num("polar", c.m_nPolar);
        text("shortname", c.m_sShortName);
        text("providername", c.m_sProviderName);
        num("minor", c.m_nMinor);
        num("serviceid", c.m_nServiceId);
        num("transid", c.m_nTransId);
        num("sourceid", c.m_nSourceId);
        num("pmtid", c.m_nPmtId);
        num("videopid", c.m_nVideoPid);
        num("audiopid", c.m_nAudioPid);
        num("etmloc", c.m_nEtmLoc);
        num("type", c.m_nType);
        w.endElement();
    }
    w.endElement();
    return w.saveLatin1(path);
}
