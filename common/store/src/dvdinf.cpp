/*
 * Converts the XML description of a DVD to a CDvdInfo record and back, and finds the .dvdinf file
 * that belongs to a movie or a folder. Reading from a path or from text ends in one function that
 * fills the record from the parsed document. Writing builds a new document from the record and
 * replaces the file in one step. Every failed read leaves a blank record.
 */
#include "store/dvdinf.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"

namespace {

// A missing child and a child without text both give an empty string, so callers cannot tell them
// apart.
std::string ChildText(const plat::xml::Node& parent, std::string_view name) {
    const plat::xml::Node e = parent.firstChildElement(name);
    return e ? e.text() : std::string();
}

// Items keep their document order, and an empty item stays as an empty string. A missing list
// element gives an empty vector.
std::vector<std::string> ListTexts(const plat::xml::Node& root, std::string_view list, std::string_view item) {
    std::vector<std::string> out;
    const plat::xml::Node l = root.firstChildElement(list);
    if (l)
        for (const plat::xml::Node& e : l.childElements(item)) out.push_back(e.text());
    return out;
}

// A person is kept even when parts are missing; each absent part becomes an empty string.
std::vector<CDvdInfoPerson> People(const plat::xml::Node& root, std::string_view list, std::string_view item) {
    std::vector<CDvdInfoPerson> out;
    const plat::xml::Node l = root.firstChildElement(list);
    if (!l) return out;
    for (const plat::xml::Node& e : l.childElements(item))
        out.push_back({ChildText(e, "FirstName"), ChildText(e, "LastName"), ChildText(e, "Role")});
    return out;
}

// The record is reset before the root is checked, so a document of another kind does not leave
// values from an earlier read.
bool FromDocument(const plat::xml::Document& doc, CDvdInfo* out) {
    *out = CDvdInfo();
    const plat::xml::Node root = doc.documentElement();
    if (!root || root.name() != "DVD") return false;
    out->m_sTitle = ChildText(root, "Title");
    out->m_sOverview = ChildText(root, "Overview");
    out->m_aOverviews = ListTexts(root, "Overviews", "Overview");
    out->m_aImages = ListTexts(root, "Images", "Image");
    out->m_aGenres = ListTexts(root, "Genres", "Genre");
    out->m_aActors = People(root, "Actors", "Actor");
    out->m_aDirectors = People(root, "Directors", "Director");
    if (const plat::xml::Node review = root.firstChildElement("Review")) {
        out->m_sReviewFilm = ChildText(review, "ReviewFilm");
        out->m_sReviewVideo = ChildText(review, "ReviewVideo");
    }
    out->m_sRating = ChildText(root, "Rating");
    out->m_sProductionYear = ChildText(root, "ProductionYear");
    out->m_sReleased = ChildText(root, "Released");
    out->m_sRunningTime = ChildText(root, "RunningTime");
    out->m_sLocation = ChildText(root, "Location");
    return true;
}

// Empty text normally adds no element, which reads back as the same empty string. With always set,
// the element is written even when empty.
void AddText(plat::xml::Node& parent, std::string_view name, const std::string& text, bool always = false) {
    if (text.empty() && !always) return;
    parent.appendElement(name).setText(text);
}

// An empty vector adds no list element at all, but empty strings inside a filled vector are
// written, so the number of items survives a round trip.
void AddList(plat::xml::Node& root, std::string_view list, std::string_view item, const std::vector<std::string>& texts) {
    if (texts.empty()) return;
    plat::xml::Node l = root.appendElement(list);
    for (const std::string& t : texts) l.appendElement(item).setText(t);
}

// Without withRole the Role element is left out, so a role set on such a person is lost when the
// file is read again.
void AddPeople(plat::xml::Node& root, std::string_view list, std::string_view item,
               const std::vector<CDvdInfoPerson>& people, bool withRole) {
    if (people.empty()) return;
    plat::xml::Node l = root.appendElement(list);
    for (const CDvdInfoPerson& p : people) {
        plat::xml::Node e = l.appendElement(item);
        AddText(e, "FirstName", p.m_sFirstName, true);
        AddText(e, "LastName", p.m_sLastName, true);
        if (withRole) AddText(e, "Role", p.m_sRole, true);
    }
}

} // namespace

// The record is blanked here too, because FromDocument, which otherwise does it, is not reached
// when the text does not parse.
bool ParseDvdInfo(std::string_view text, CDvdInfo* out) {
    plat::xml::Document doc;
    if (!doc.loadMemory(text.data(), text.size())) {
        *out = CDvdInfo();
        return false;
    }
    return FromDocument(doc, out);
}

bool ReadDvdInfo(const std::string& path, CDvdInfo* out) {
    const std::optional<std::string> text = plat::readFile(path);
    if (!text) {
        *out = CDvdInfo();
        return false;
    }
    return ParseDvdInfo(*text, out);
}

// The result of the read can be ignored: a failed read leaves the record blank, so the title comes
// back empty.
std::string ReadDvdInfoTitle(const std::string& path) {
    CDvdInfo info;
    ReadDvdInfo(path, &info);
    return info.m_sTitle;
}

// Title is the one element written even when empty; the others appear only when they hold
// something. An empty return means the starting document could not be made, and WriteDvdInfo takes
// it as failure.
std::string DvdInfoXml(const CDvdInfo& info) {
    plat::xml::Document doc;
    if (!doc.loadXml("<DVD/>")) return {};
    plat::xml::Node root = doc.documentElement();
    AddText(root, "Title", info.m_sTitle, true);
    AddText(root, "Overview", info.m_sOverview);
    AddList(root, "Overviews", "Overview", info.m_aOverviews);
    AddList(root, "Images", "Image", info.m_aImages);
    AddList(root, "Genres", "Genre", info.m_aGenres);
    AddPeople(root, "Actors", "Actor", info.m_aActors, true);
    AddPeople(root, "Directors", "Director", info.m_aDirectors, false);
    // Review is added only when one of its two texts is filled, so no empty Review element is
    // written.
    if (!info.m_sReviewFilm.empty() || !info.m_sReviewVideo.empty()) {
        plat::xml::Node review = root.appendElement("Review");
        AddText(review, "ReviewFilm", info.m_sReviewFilm);
        AddText(review, "ReviewVideo", info.m_sReviewVideo);
    }
    AddText(root, "Rating", info.m_sRating);
    AddText(root, "ProductionYear", info.m_sProductionYear);
    AddText(root, "Released", info.m_sReleased);
    AddText(root, "RunningTime", info.m_sRunningTime);
    AddText(root, "Location", info.m_sLocation);
    return root.xml();
}

bool WriteDvdInfoText(const std::string& path, std::string_view xml) { return plat::writeFileAtomic(path, xml); }

bool WriteDvdInfo(const std::string& path, const CDvdInfo& info) {
    const std::string xml = DvdInfoXml(info);
    // Empty XML stops the write, so an existing file is not replaced by an empty one.
    return !xml.empty() && WriteDvdInfoText(path, xml);
}

// The extension is replaced: "C:\a\movie.avi" gives "C:\a\movie.dvdinf". A dot before the last
// separator belongs to a folder name, so "C:\a.b\movie" has no extension and gives an empty
// string.
std::string DvdInfoPathFor(const std::string& moviePath) {
    const size_t slash = moviePath.find_last_of("/\\");
    const size_t dot = moviePath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return moviePath.substr(0, dot) + ".dvdinf";
}

// Takes the first file in listing order and passes over folders whose name happens to match. An
// empty string means there is none.
std::string FindDvdInfoFile(const std::string& folder) {
    for (const plat::DirEntry& e : plat::listFolder(folder, "*.dvdinf", false))
        if (!e.isFolder) return plat::joinPath(folder, e.name);
    return {};
}
