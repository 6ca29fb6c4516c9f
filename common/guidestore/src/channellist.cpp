/*
 * Turns channel lists and logo maps into XML files and reads them back. The two writers collect
 * their text in memory: Open checks the folder and starts the text, Add appends one element, and
 * Close writes the file in one go, so nothing reaches the disk before Close. On the way back,
 * ReadChannelList fills a channel array, and ApplyLogoMap then sets images on the channels already
 * in it, matched by id.
 */
#include "guidestore/channellist.h"

#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

namespace ndx {

namespace {

// Lets Open fail early, since the file itself is written only in Close. A bare name such as
// channels.xml has no parent, so the current folder is checked instead.
bool folderWritable(const std::string& path) {
    const std::string folder = plat::parentPath(path);
    const char* f = folder.empty() ? "." : folder.c_str();
    return plat::folderExists(f) && ::access(f, W_OK) == 0;
}

// Only the value is escaped; the name must already be a valid attribute name.
void appendAttr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += plat::xml::escape(value);
    out += '"';
}

void appendAttr(std::string& out, std::string_view name, int value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += std::to_string(value);
    out += '"';
}

} // namespace

bool CChannelListWriter::Open(const std::string& path) {
    Abort();
    if (!folderWritable(path)) return false;
    m_sPath = path;
    // The declaration names Latin-1, so Close has to encode the text to match; change the two
    // together.
    m_sText.assign(plat::xml::kLatin1Declaration);
    m_sText += "\r\n<channels>\r\n";
    m_bOpen = true;
    return true;
}

void CChannelListWriter::Add(std::string_view id, std::string_view name, std::string_view otherName,
                             std::string_view affiliate, int fccNum, int number, int minorNumber) {
    if (!m_bOpen) return;
    // The id is escaped like the names: an "&" or a quote in a guide's id must not make
    // the whole list unreadable.
    m_sText += "\t<channel";
    appendAttr(m_sText, "id", id);
    appendAttr(m_sText, "name", name);
    appendAttr(m_sText, "othername", otherName);
    appendAttr(m_sText, "affiliate", affiliate);
    appendAttr(m_sText, "fccnum", fccNum);
    appendAttr(m_sText, "number", number);
    appendAttr(m_sText, "minornumber", minorNumber);
    m_sText += " />\r\n";
}

bool CChannelListWriter::Close() {
    if (!m_bOpen) return false;
    m_sText += "</channels>\r\n";
    bool ok = plat::writeFileAtomic(m_sPath, plat::xml::encodeLatin1Escaped(m_sText));
    Abort();
    return ok;
}

bool CLogoMapWriter::Open(const std::string& path) {
    Abort();
    if (!folderWritable(path)) return false;
    m_sPath = path;
    // No declaration is written, and XML without one is read as UTF-8, so Close writes this text
    // as it stands.
    m_sText = "<imagemap>\r\n";
    m_bOpen = true;
    return true;
}

void CLogoMapWriter::Add(std::string_view id, std::string_view image) {
    if (!m_bOpen) return;
    m_sText += "\t<map";
    appendAttr(m_sText, "id", id);
    appendAttr(m_sText, "image", image);
    m_sText += " />\r\n";
}

bool CLogoMapWriter::Close() {
    if (!m_bOpen) return false;
    m_sText += "</imagemap>\r\n";
    bool ok = plat::writeFileAtomic(m_sPath, m_sText);
    Abort();
    return ok;
}

std::string GuideStoreFolder(const std::string& storePath) {
    // A backslash wins even if slashes occur too: C:\guide\EpgData.db gives C:\guide. A bare file
    // name gives an empty string.
    size_t cut = storePath.find_last_of('\\');
    if (cut == std::string::npos) cut = storePath.find_last_of('/');
    return cut == std::string::npos ? std::string() : storePath.substr(0, cut);
}

std::string LogoExtension(std::string_view address) {
    // The query goes first, or a dot in it would pass for the one before the extension:
    // logos/wabc.png?v=1.2 gives .png, not .2.
    size_t q = address.find_first_of("?#");
    if (q != std::string_view::npos) address = address.substr(0, q);
    size_t seg = address.find_last_of("/\\");
    std::string_view last = seg == std::string_view::npos ? address : address.substr(seg + 1);
    // A host name ("http://example.com") is no file name.
    if (seg != std::string_view::npos && seg >= 1 && address.substr(0, seg + 1).ends_with("//")) last = {};
    size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos) return ".img";
    std::string_view ext = last.substr(dot + 1);
    // One to ten ASCII letters or digits pass, in the case given; everything else falls back to
    // .img.
    if (ext.empty() || ext.size() > 10) return ".img";
    for (char c : ext)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return ".img";
    std::string out(1, '.');
    out.append(ext);
    return out;
}

// Appends to arr without clearing it. False means the file did not load; a document without
// channels is a success that adds nothing.
bool ReadChannelList(const std::string& path, CChannelTransArray& arr) {
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    for (const plat::xml::Node& n : doc.selectNodes("//channel")) {
        auto t = std::make_unique<CChannelTrans>();
        CChannelData& c = t->m_Channel;
        c.m_nNumber = 0;
        c.m_nEntry = 0;
        c.m_nInputType = c.m_nInputNumber = c.m_nVideoCap = -1;
        c.m_nSubChannel = -1;
        c.m_sId = n.attributeOr("id");
        c.m_sDesc = n.attributeOr("name");
        c.m_sDesc2 = n.attributeOr("othername");
        c.m_sAffiliate = n.attributeOr("affiliate");
        if (auto v = n.attribute("fccnum")) c.m_nFccNumber = static_cast<int>(plat::leadingInt(*v));
        if (auto v = n.attribute("number")) c.m_nNumber = static_cast<int>(plat::leadingInt(*v));
        if (auto v = n.attribute("minornumber")) c.m_nMinorNumber = static_cast<int>(plat::leadingInt(*v));
        arr.push_back(std::move(t));
    }
    return true;
}

bool ApplyLogoMap(const std::string& mapPath, const std::string& imagesFolder, CChannelTransArray& arr) {
    plat::xml::Document doc;
    if (!doc.load(mapPath)) return false;
    for (const plat::xml::Node& m : doc.documentElement().childElements("map")) {
        const auto id = m.attribute("id");
        const auto image = m.attribute("image");
        if (!id || !image) continue;
        // Ids can repeat in the array: the first match takes the image and the others keep theirs.
        // A later map entry with the same id overwrites the earlier one.
        for (auto& t : arr)
            if (t->m_Channel.m_sId == *id) {
                t->m_Channel.m_sImage = imagesFolder + "/" + *image;
                break;
            }
    }
    return true;
}

} // namespace ndx
