/*
 * Keeps a movie collection's catalog.xml, which links disk keys to info files, and fills it from a
 * DVD Profiler export. The import makes one folder per title, gathers the keys, cover and info
 * text there, and then saves the collected links as the new catalog. Disk ids live in a plain text
 * file with one id per line, and the import takes its keys from there.
 */
#include "store/dvdcatalog.h"

#include "plat/base/confine.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "store/dvdinf.h"

namespace {

// The result is built in a new string, one source character at a time, so the ampersand of an
// entity just added is not escaped a second time.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string CatalogXmlPath(const std::string& collectionFolder) { return plat::joinPath(collectionFolder, "catalog.xml"); }

std::string CatalogXmlText(const std::vector<CMovieLink>& links) {
    std::string text = "<varnex>\r\n";
    for (const CMovieLink& l : links) {
        std::string keys;
        // The separator goes in front of every key but the first: keys A and B give "A;B", and an
        // empty list gives an empty attribute.
        for (size_t i = 0; i < l.m_aKeys.size(); ++i) keys += (i ? ";" : "") + l.m_aKeys[i];
        text += "\t<dvdkeys keys=\"" + keys + "\" info=\"" + Escaped(l.m_sInfo) + "\"/>\r\n";
    }
    return text + "</varnex>\r\n";
}

bool SaveCatalogXml(const std::string& collectionFolder, const std::vector<CMovieLink>& links) {
    return plat::writeFileAtomic(CatalogXmlPath(collectionFolder), CatalogXmlText(links));
}

// The list is emptied first, so a false return means an empty list, not the previous contents.
bool LoadCatalogXml(const std::string& collectionFolder, std::vector<CMovieLink>* links) {
    links->clear();
    plat::xml::Document doc;
    if (!doc.load(CatalogXmlPath(collectionFolder))) return false;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return false;
    for (const plat::xml::Node& e : root.childElements("dvdkeys")) {
        CMovieLink l;
        // Empty pieces are dropped, so "A;;B" gives two keys and an empty attribute gives none.
        for (const std::string& k : plat::split(e.attributeOr("keys"), ';'))
            if (!k.empty()) l.m_aKeys.push_back(k);
        l.m_sInfo = e.attributeOr("info");
        links->push_back(std::move(l));
    }
    return true;
}

// A file that cannot be read gives an empty list, the same as a file without ids.
std::vector<std::string> ReadDiskIds(const std::string& path) {
    std::vector<std::string> ids;
    const std::optional<std::string> text = plat::readFile(path);
    if (!text) return ids;
    std::string line;
    auto flush = [&] {
        const std::string t = plat::trim(line);
        if (!t.empty()) ids.push_back(t);
        line.clear();
    };
    for (char c : *text) {
        // CR and LF each end a line. A CRLF pair therefore flushes twice, and the second, empty
        // line is dropped by the test in flush.
        if (c == '\r' || c == '\n') flush();
        else line += c;
    }
    // The last line may have no line break after it, so it needs a flush of its own.
    flush();
    return ids;
}

bool SaveDiskIds(const std::string& path, const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) text += id + "\r\n";
    return plat::writeFileAtomic(path, text);
}

// Characters not allowed in file names are removed, not replaced: "Alien: 3" becomes "Alien 3".
// The result can be empty, which the import checks for.
std::string DvdProfilerFolderName(const std::string& title) {
    std::string out;
    for (char c : title)
        if (std::string_view("\":\\/?*><|").find(c) == std::string_view::npos) out += c;
    return plat::trim(out);
}

// Titles that cannot be imported go to the skipped list and the loop carries on. The returned
// record tells apart an export that did not load from a catalog that could not be written.
CDvdProfilerImport ImportDvdProfiler(const std::string& exportFile, const std::string& collectionFolder,
                                     const std::string& profilerFolder) {
    CDvdProfilerImport result;
    plat::xml::Document doc;
    if (!doc.load(exportFile) || !doc.documentElement()) return result;
    result.loaded = true;
    for (const plat::xml::Node& dvd : doc.documentElement().childElements("DVD")) {
        const plat::xml::Node titleNode = dvd.firstChildElement("Title");
        const plat::xml::Node idNode = dvd.firstChildElement("ID");
        const std::string title = titleNode ? titleNode.text() : std::string();
        const std::string id = idNode ? idNode.text() : std::string();
        const std::string folderName = DvdProfilerFolderName(title);
        if (folderName.empty() || id.empty()) {
            result.skipped.push_back(title);
            continue;
        }
        // A name of dots, or an ID naming another folder, would leave the folders.
        const std::optional<std::string> folder = plat::confinedPath(collectionFolder, folderName);
        const std::optional<std::string> cover = plat::confinedPath(plat::joinPath(profilerFolder, "Images"), id + "f.jpg");
        // An ID with a separator in it would point into a subfolder of Images, so it is refused
        // here whatever the path check returned.
        const bool idIsName = id.find_first_of("/\\:") == std::string::npos && id != "." && id != "..";
        if (!folder || !cover || !idIsName || folderName.find_first_not_of('.') == std::string::npos) {
            result.skipped.push_back(title);
            continue;
        }
        plat::makeFolders(*folder);
        CMovieLink link;
        // A title without a diskids.dat still gets its link, only with no keys.
        link.m_aKeys = ReadDiskIds(plat::joinPath(*folder, "diskids.dat"));
        const std::string image = plat::joinPath(*folder, folderName + ".jpg");
        // A cover already in the folder is kept, so a repeated import does not replace a picture
        // chosen since.
        if (!plat::fileExists(image) && plat::fileExists(*cover)) plat::copyFile(*cover, image);
        // The link is relative to the collection folder: the title "Alien" gives
        // "Alien\Alien.dvdinf".
        link.m_sInfo = folderName + "\\" + folderName + ".dvdinf";
        const std::string info = plat::joinPath(*folder, folderName + ".dvdinf");
        // The DVD element is stored as exported, not passed through CDvdInfo, so it keeps elements
        // that CDvdInfo has no field for.
        if (!plat::fileExists(info)) WriteDvdInfoText(info, dvd.xml());
        result.links.push_back(std::move(link));
    }
    // The catalog is made from the links of this run alone, and replaces the file even when there
    // are none.
    result.catalogWritten = SaveCatalogXml(collectionFolder, result.links);
    return result;
}
