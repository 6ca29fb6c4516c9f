#include "coverart.h"

#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

namespace discmeta {

namespace {

constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

void appendText(std::string& out, const char* name, const char* value) {
    if (!value) {
        out += std::string("<") + name + " xsi:nil=\"true\"/>";
        return;
    }
    out += std::string("<") + name + ">" + escape(value) + "</" + name + ">";
}

bool isWebAddress(const std::string& url) {
    return plat::istartsWith(url, "http://") || plat::istartsWith(url, "https://");
}

SoapPost& transport() {
    static SoapPost post;
    return post;
}

} // namespace

std::string coverArtServiceBase() {
    std::string base = plat::Profile().getString("Settings", "WebServiceBase", "");
    base = plat::trim(base);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The base also names the namespace, which must be quotable in XPath and XML.
    if (!isWebAddress(base) || base.find_first_of("'\"<>&") != std::string::npos) return {};
    return base;
}

std::string coverArtNamespace(const std::string& base) { return base + "/VurerEduz/"; }
std::string coverArtEndpoint(const std::string& base) { return base + "/Infosrvcs/VurerEduz.asmx"; }

std::string coverArtRequest(const std::string& ns, const char* clientKey, const char* artist,
                            const char* album, bool firstOnly) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    body += std::string("<soap:Envelope xmlns:soap=\"") + kSoapEnvelopeNs + "\" xmlns:xsi=\"" + kInstanceNs + "\">";
    body += "<soap:Body><GetCDCoverImages xmlns=\"" + escape(ns) + "\">";
    appendText(body, "sProdKey", clientKey);
    appendText(body, "sArtist", artist);
    appendText(body, "sAlbum", album);
    body += firstOnly ? "<bFirstOnly>true</bFirstOnly>" : "<bFirstOnly>false</bFirstOnly>";
    body += "</GetCDCoverImages></soap:Body></soap:Envelope>";
    return body;
}

std::vector<std::string> parseCoverArtResponse(const std::string& ns, const std::string& envelope) {
    std::vector<std::string> urls;
    if (ns.find('\'') != std::string::npos) return urls;
    plat::xml::Document doc;
    if (!doc.loadXml(envelope)) return urls;
    doc.setSelectionNamespaces(std::string("xmlns:s='") + kSoapEnvelopeNs + "' xmlns:c='" + ns + "'");
    for (const plat::xml::Node& n :
         doc.selectNodes("/s:Envelope/s:Body/c:GetCDCoverImagesResponse/c:GetCDCoverImagesResult/c:string")) {
        std::string url = plat::trim(n.text());
        // Anything the shell could not hold or would not fetch is dropped here.
        if (url.empty() || url.size() > kMaxCoverArtUrl || !isWebAddress(url)) continue;
        urls.push_back(std::move(url));
    }
    return urls;
}

void setCoverArtTransport(SoapPost post) { transport() = std::move(post); }

std::vector<std::string> findCoverArts(const char* clientKey, const char* artist, const char* album,
                                       bool firstOnly) {
    std::string base = coverArtServiceBase();
    if (base.empty()) return {};
    const SoapPost& post = transport();
    if (!post) return {};
    std::string ns = coverArtNamespace(base);
    std::optional<std::string> answer = post(coverArtEndpoint(base), "\"" + ns + "GetCDCoverImages\"",
                                             coverArtRequest(ns, clientKey, artist, album, firstOnly),
                                             kCoverArtTimeoutMs);
    if (!answer) return {};
    return parseCoverArtResponse(ns, *answer);
}

} // namespace discmeta
