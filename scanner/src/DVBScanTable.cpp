/*
 * Turns one section of the scan area file into records appended to the caller's list. The device
 * type picks the section; every early return leaves the list as it was. The dialog fills its
 * country box from this list and uses the box position as an index into it, so the order of the
 * areas matters.
 */
#include "DVBScanTable.h"

#include "plat/xml/dom.h"
#include "tv/SettingsDoc.h"

void ReadDVBScanTable(const std::string& path, int32_t deviceType, CDVBCountries& out) {
    const char* section = deviceType == 4 ? "dvbt" : deviceType == 5 ? "dvbs" : deviceType == 6 ? "dvbc" : nullptr;
    if (!section) return;
    plat::xml::Document doc;
    if (!doc.load(path)) return;
    plat::xml::Node root = doc.documentElement();
    if (!root) return;
    // A section element may occur more than once; the countries of each are added in file order.
    for (plat::xml::Node sys : root.childElements(section)) {
        for (plat::xml::Node e : sys.childElements("country")) {
            auto name = e.attribute("name");
            if (!name) continue;
            // A new record per country starts from the struct's defaults, so values of the
            // previous country cannot carry over.
            auto area = std::make_unique<CCountryDVBScans>();
            area->m_sName = *name;
            ReadIntAttribute(e, "bandwidth", area->m_nBandwidth);
            ReadIntAttribute(e, "fromfreq", area->m_nFromFreq);
            ReadIntAttribute(e, "tofreq", area->m_nToFreq);
            ReadIntAttribute(e, "freqgap", area->m_nFreqGap);
            ReadIntAttribute(e, "gapmore", area->m_nGapMore);
            ReadIntAttribute(e, "gapless", area->m_nGapLess);
            if (area->m_nFreqGap <= 0) area->m_nFreqGap = 7000;
            for (plat::xml::Node c : e.childElements("channel")) {
                if (!c.hasAttribute("frequency")) continue;
                int32_t f = 0;
                ReadIntAttribute(c, "frequency", f);
                area->m_aFrequencies.push_back(f);
            }
            out.push_back(std::move(area));
        }
    }
}
