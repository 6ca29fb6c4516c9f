/*
 * Builds one XMLTV guide file from a source that is asked channel by channel.
 * ReadGuideSourceConfig picks the selected channels; RunGuideSourceDownload writes their channel
 * elements first, appends each answer, and parses the joined text once before saving it. Progress
 * goes out through the trace callback. The cancelled callback is asked between steps, and a
 * cancelled run leaves the guide file untouched.
 */
#include "GuideSource.h"

#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

bool ReadGuideSourceConfig(const std::string& sPath, CGuideSourceConfig& cfg) {
    // Cleared first, so a failed read can't leave channels from an earlier one.
    cfg = {};
    plat::xml::Document doc;
    if (!doc.load(sPath))
        return false;
    auto root = doc.documentElement();
    auto providers = root.firstChildElement("providers");
    auto channels = root.firstChildElement("channels");
    if (!providers || !channels)
        return false;
    cfg.sZip = providers.attributeOr("zip");
    cfg.sProvider = channels.attributeOr("provider");
    for (auto c : channels.childElements("channel")) {
        CGuideSourceChannel ch;
        ch.sId = c.attributeOr("id");
        ch.sName = c.attributeOr("name");
        ch.nChannel = static_cast<int>(plat::leadingInt(c.attributeOr("channel")));
        ch.bSelected = plat::leadingInt(c.attributeOr("selected")) == 1;
        if (ch.bSelected)
            cfg.aSelChannels.push_back(ch);
    }
    return true;
}

int32_t GuideSourceTzOffset(int nBiasMinutes) {
    // Quotient and remainder both keep the sign. -330 gives "-5-30", where reading stops at the
    // second minus and leaves -5, while 330 gives "0530" and so 530.
    return static_cast<int32_t>(
        plat::leadingInt(plat::strprintf("%02d%02d", nBiasMinutes / 60, nBiasMinutes % 60)));
}

namespace {

// The five escapes of the hand-written files, ampersand first.
std::string Escape(const std::string& s) {
    // Done later, this would escape the ampersands that the other replacements bring in, and a
    // quote would end as &amp;quot;.
    std::string r = plat::replaceAll(s, "&", "&amp;");
    r = plat::replaceAll(r, "'", "&apos;");
    r = plat::replaceAll(r, "\"", "&quot;");
    r = plat::replaceAll(r, "<", "&lt;");
    return plat::replaceAll(r, ">", "&gt;");
}

} // namespace

// The tv element is left open, for RunGuideSourceDownload to append the programmes and close it.
std::string GuideSourceChannelsPart(const std::vector<CGuideSourceChannel>& channels) {
    std::string doc = "<tv>";
    for (const auto& c : channels) {
        doc += "<channel id=\"" + Escape(c.sId) + "\">\n";
        doc += "\t<display-name>" + Escape(c.sName) + "</display-name>\n";
        // Channel number 0 stands for no number, so no second display name is written.
        if (c.nChannel != 0)
            doc += plat::strprintf("\t<display-name>%d</display-name>\n", c.nChannel);
        doc += "</channel>\n";
    }
    return doc;
}

std::string StripProgramsWrapper(const std::string& sXml) {
    std::string t = plat::replaceAll(sXml, "<programs xmlns=\"\">", "");
    t = plat::replaceAll(t, "<programs>", "");
    t = plat::replaceAll(t, "</programs>", "");
    return plat::trim(t);
}

int GuideSourceProgressStep(int n) {
    // Rounding up keeps the marks to 100 at most: 250 channels give a step of 3 and 84 marks.
    return n <= 100 ? 1 : (n + 99) / 100;
}

bool RunGuideSourceDownload(const CGuideSourceRun& run) {
    const auto& channels = run.pConfig->aSelChannels;
    auto trace = [&](const std::string& s) {
        if (run.trace)
            run.trace(s);
    };
    auto cancelled = [&] { return run.cancelled && run.cancelled(); };
    std::string doc = GuideSourceChannelsPart(channels);
    const int32_t tz = GuideSourceTzOffset(run.nBiasMinutes);
    // The window is an hour wider at both ends, so 5 days ask for 122 hours.
    const int64_t start = run.tNow - 3600;
    const int64_t end = run.tNow + static_cast<int64_t>(run.nDays) * 86400 + 3600;
    if (cancelled())
        return false;
    const int n = static_cast<int>(channels.size());
    trace(plat::strprintf("Downloading %d channels: ", n));
    const int step = GuideSourceProgressStep(n);
    int withData = 0;
    for (int i = 0; i < n; ++i) {
        if (cancelled())
            return false;
        std::string text;
        if (run.getPrograms)
            text = run.getPrograms(run.pConfig->sProvider, channels[i].sId, start, end, tz);
        text = StripProgramsWrapper(text);
        // Counts only channels that brought text, so the closing message can name fewer than were
        // announced.
        if (!text.empty())
            ++withData;
        doc += text + "\r\n";
        if (i % step == 0)
            trace("*");
    }
    doc += "</tv>";
    // The last check: a cancel that comes later no longer stops the save.
    if (cancelled())
        return false;
    trace(plat::strprintf("\nFinished downloading %d channels.\n", withData));
    plat::xml::Document xml;
    xml.setPreserveWhiteSpace(true);
    std::string bytes;
    if (xml.loadXml(doc) && xml.documentElement()) {
        xml.insertBefore(xml.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\""),
                         xml.documentElement());
        bytes = xml.saveToString();
    }
    trace("Saving guide.\n");
    // An answer that is no XML leaves an empty guide file, whose import then fails.
    plat::writeFileAtomic(run.sGuideFile, bytes);
    // True says that the run was not cancelled, not that the answers made a readable document.
    return true;
}
