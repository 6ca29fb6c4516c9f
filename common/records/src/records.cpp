/*
 * Turns channel and programme records into XML and back, builds the ids of recordings and series,
 * and searches line-ups. Writers and readers share one convention: an element passed in as parent
 * is used directly, otherwise the document's root is. Each writer hangs its data under that
 * element, and the matching reader takes the first child of the expected name and returns without
 * touching the record if there is none. Element and attribute names are the contract between the
 * two sides, so a renamed one has to change in both.
 */
#include "records/records.h"

#include <algorithm>
#include <climits>

#include "plat/base/text.h"
#include "plat/xml/writer.h"
#include "xmltext.h"

using plat::xml::Document;
using plat::xml::Node;

using records_detail::readAttr;
using records_detail::toInt;

namespace {

// The element the writers append to: parent, else the root element (an empty document is
// first given its empty form). Null when there is nowhere to write.
Node writeTarget(Document& doc, Node parent, std::string_view emptyRoot) {
    if (parent) return parent;
    if (doc.empty()) {
        std::string text(plat::xml::kLatin1Declaration);
        text += "\r\n<";
        text += emptyRoot;
        text += "/>";
        doc.loadXml(text);
    }
    return doc.documentElement();
}

// Reading counterpart of writeTarget: it creates no root, so the result may be null and both
// readers test it before use.
Node readBase(const Document& doc, Node parent) { return parent ? parent : doc.documentElement(); }

void appendTextElement(Document& doc, Node parent, std::string_view name, std::string_view text) {
    Node e = doc.createElement(name);
    e.setText(records_detail::xmlChars(text));
    parent.appendChild(e);
}

// An absent element leaves the field as it was, so a reader called on a filled record merges into
// it; an element that is present but empty does overwrite it.
void readText(Node base, std::string_view name, std::string& field) {
    if (Node n = base.firstChildElement(name)) field = n.rawText();
}

} // namespace

void CChannelData::WriteXml(Document& doc, Node parent, std::string_view emptyRoot,
                            DigitalId digitalId) const {
    Node target = writeTarget(doc, parent, emptyRoot);
    if (!target) return;
    // Goes in as a sibling ahead of the channel, not inside it. FormatSchedules copies just the
    // channel and program elements out of its temporary parent, so this one does not reach the
    // schedules file.
    appendTextElement(doc, target, "part", "0");
    Node ch = doc.createElement("channel");
    auto num = [&](const char* name, int v) { ch.setAttribute(name, std::to_string(v)); };
    auto text = [&](const char* name, const std::string& v) {
        ch.setAttribute(name, records_detail::xmlChars(v));
    };
    num("number", m_nNumber);
    num("entry", m_nEntry);
    num("inputtype", m_nInputType);
    num("inputnumber", m_nInputNumber);
    num("videocap", m_nVideoCap);
    num("minornumber", m_nMinorNumber);
    text("id", m_sId);
    // The caller decides whether the attribute exists at all; FormatSchedules passes Left, so
    // files it writes lack it.
    if (digitalId == DigitalId::Written) text("digitalid", m_sDigitalId);
    text("name", m_sDesc);
    text("othername", m_sDesc2);
    text("affiliate", m_sAffiliate);
    text("image", m_sImage);
    text("mapid", m_sMapId);
    text("profile", m_sProfile);
    num("digitalnumber", m_nDigitalNumber);
    num("subchannel", m_nSubChannel);
    num("programnumber", m_nProgramNumber);
    target.appendChild(ch);
}

void CChannelData::ReadXml(const Document& doc, Node parent, ChannelAttrs which) {
    Node base = readBase(doc, parent);
    if (!base) return;
    Node ch = base.firstChildElement("channel");
    if (!ch) return;
    readAttr(ch, "number", m_nNumber);
    readAttr(ch, "minornumber", m_nMinorNumber);
    readAttr(ch, "id", m_sId);
    readAttr(ch, "digitalid", m_sDigitalId);
    readAttr(ch, "name", m_sDesc);
    readAttr(ch, "othername", m_sDesc2);
    readAttr(ch, "affiliate", m_sAffiliate);
    readAttr(ch, "digitalnumber", m_nDigitalNumber);
    readAttr(ch, "subchannel", m_nSubChannel);
    // Reset first so that a channel without the attribute ends with 0, not with a number left from
    // an earlier read into the same object.
    m_nProgramNumber = 0;
    readAttr(ch, "programnumber", m_nProgramNumber);
    // For any other value of which, these seven fields keep what they held. A caller that will
    // write the record back needs All, or the attributes in the file are replaced by the object's
    // older values.
    if (which == ChannelAttrs::All) {
        readAttr(ch, "entry", m_nEntry);
        readAttr(ch, "inputtype", m_nInputType);
        readAttr(ch, "inputnumber", m_nInputNumber);
        readAttr(ch, "videocap", m_nVideoCap);
        readAttr(ch, "image", m_sImage);
        readAttr(ch, "mapid", m_sMapId);
        readAttr(ch, "profile", m_sProfile);
    }
}

void CProgData::WriteXml(Document& doc, Node parent, std::string_view emptyRoot) const {
    Node target = writeTarget(doc, parent, emptyRoot);
    if (!target) return;
    // The programme is built completely on a detached element and joined to the target at the end.
    // The genres and crew elements are written even when their lists are empty.
    Node p = doc.createElement("program");
    appendTextElement(doc, p, "title", m_sProgName);
    appendTextElement(doc, p, "description", m_sProgDesc);
    appendTextElement(doc, p, "subtitle", m_sProgSubTitle);
    appendTextElement(doc, p, "rating", m_sProgRating);
    appendTextElement(doc, p, "mpaarating", m_sProgMpaaRating);
    appendTextElement(doc, p, "starrating", m_sProgStarRating);
    appendTextElement(doc, p, "series", m_sProgSeriesID);
    appendTextElement(doc, p, "year", m_sProgYear);
    appendTextElement(doc, p, "runtime", std::to_string(m_iRunTime));
    appendTextElement(doc, p, "flags", std::to_string(m_iFlags));
    // Must stay in the form ParseGuideDateTime accepts, since ReadXml hands the same two texts to
    // it.
    appendTextElement(doc, p, "start", FormatGuideDateTime(m_start));
    appendTextElement(doc, p, "end", FormatGuideDateTime(m_end));
    Node genres = doc.createElement("genres");
    for (const auto& c : m_arCategories) appendTextElement(doc, genres, "genre", c);
    p.appendChild(genres);
    Node crew = doc.createElement("crew");
    for (const auto& m : m_arCrew) {
        Node member = doc.createElement("member");
        appendTextElement(doc, member, "role", m.m_sRole);
        appendTextElement(doc, member, "firstname", m.m_sFirstName);
        appendTextElement(doc, member, "lastname", m.m_sLastName);
        crew.appendChild(member);
    }
    p.appendChild(crew);
    target.appendChild(p);
}

void CProgData::ReadXml(const Document& doc, Node parent) {
    Node base = readBase(doc, parent);
    if (!base) return;
    Node p = base.firstChildElement("program");
    // Leaving here also spares the two lists, which are cleared further down once a programme has
    // been found. From then on they are replaced, while a missing single-value element keeps its
    // field.
    if (!p) return;
    readText(p, "title", m_sProgName);
    readText(p, "description", m_sProgDesc);
    readText(p, "subtitle", m_sProgSubTitle);
    readText(p, "rating", m_sProgRating);
    readText(p, "mpaarating", m_sProgMpaaRating);
    readText(p, "starrating", m_sProgStarRating);
    readText(p, "series", m_sProgSeriesID);
    readText(p, "year", m_sProgYear);
    if (Node n = p.firstChildElement("runtime")) m_iRunTime = toInt(n.rawText());
    if (Node n = p.firstChildElement("flags")) m_iFlags = toInt(n.rawText());
    if (Node n = p.firstChildElement("start")) m_start = ParseGuideDateTime(n.rawText());
    if (Node n = p.firstChildElement("end")) m_end = ParseGuideDateTime(n.rawText());
    // Every `genre` of every `genres` (and every `member` of every `crew`) in document order,
    // walked directly: an XPath evaluation per list costs more than the rest of the read.
    m_arCategories.clear();
    for (Node genres = p.firstChildElement("genres"); genres; genres = genres.nextSiblingElement("genres"))
        for (Node g = genres.firstChildElement("genre"); g; g = g.nextSiblingElement("genre"))
            m_arCategories.push_back(g.rawText());
    m_arCrew.clear();
    for (Node crew = p.firstChildElement("crew"); crew; crew = crew.nextSiblingElement("crew"))
        for (Node m = crew.firstChildElement("member"); m; m = m.nextSiblingElement("member")) {
            CProgCrew c;
            readText(m, "role", c.m_sRole);
            readText(m, "firstname", c.m_sFirstName);
            readText(m, "lastname", c.m_sLastName);
            m_arCrew.push_back(std::move(c));
        }
}

// Joins the start down to the minute, the channel id and the capture index. Fields 2024, 3, 5, 7,
// 9 with channel "C5" and index 1 give "202403050709C501". Seconds play no part, so two starts
// within one minute on the same channel and index share an id. The widths are minimums: an index
// of 100 takes three digits.
std::string CRecItem::MakeId(GuideTime start, const std::string& channelId, int capIndex) {
    GuideFields f = GuideTimeFields(start);
    return plat::strprintf("%04d%02d%02d%02d%02d%s%02d", f.year, f.month, f.day, f.hour, f.minute,
                           channelId.c_str(), capIndex);
}

void CRecItem::MakeId() { m_sID = MakeId(m_start, m_sChannelID, m_nCapIndex); }

// Leaves out year and month: day 5, 07:09, channel "C5", index 1 give "050709C501", whichever
// month the start falls in.
void CSerItem::MakeId() {
    GuideFields f = GuideTimeFields(m_start);
    m_sID = plat::strprintf("%02d%02d%02d%s%02d", f.day, f.hour, f.minute, m_sChannelID.c_str(),
                            m_nCapIndex);
}

// Expects a list already sorted by start and keeps it sorted. The record goes before the first one
// that starts at the same time or later, else at the end: adding 20 to 10, 20, 30 puts it at index
// 1, ahead of the existing 20. Records with equal starts therefore stand in reverse order of
// insertion.
void InsertByStart(std::vector<CRecItem>& list, CRecItem rec) {
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const CRecItem& r) { return r.m_start >= rec.m_start; });
    list.insert(at, std::move(rec));
}

// --- line-ups --------------------------------------------------------------------------------

int CChannelTransArray::FindChannel(int number) const {
    // Line-up slots may be null, so each is tested before use. The result is an index into the
    // array, the first match winning, or -1.
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] && (*this)[i]->m_Channel.m_nNumber == number) return static_cast<int>(i);
    return -1;
}

// Compares m_sId, not the descriptive name. A number of -1 accepts any channel number; otherwise
// both must match, which separates channels that share an id.
int CChannelTransArray::FindChannelByName(std::string_view id, int number) const {
    for (size_t i = 0; i < size(); ++i) {
        const CChannelTrans* c = (*this)[i].get();
        if (c && c->m_Channel.m_sId == id && (number == -1 || c->m_Channel.m_nNumber == number))
            return static_cast<int>(i);
    }
    return -1;
}
