/*
 * Turns a configured base address into one SOAP call and the reply into a list of picture
 * addresses. findCoverArts runs the whole path: base, namespace, endpoint, request, call, then
 * addressesOf, which parseCoverArtResponse shares for an envelope held as text. One namespace
 * string serves the action, the request and the check of the reply, so the three agree. Nothing is
 * kept between calls, and a failed search returns the same empty list as one without matches.
 */
#include "coverart.h"

#include "plat/base/text.h"
#include "plat/net/soap.h"
#include "plat/registry/profile.h"

namespace discmeta {

namespace {

constexpr const char* kOperation = "GetCDCoverImages";
// A list of addresses; anything bigger is not an answer of this service.
constexpr int64_t kMaxAnswerBytes = 4 << 20;

bool isWebAddress(const std::string& url) {
    return plat::istartsWith(url, "http://") || plat::istartsWith(url, "https://");
}

} // namespace

std::string coverArtServiceBase() {
    std::string base = plat::trim(plat::Profile().getString("Settings", "WebServiceBase", ""));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!isWebAddress(base)) return {};
    return base;
}

std::string coverArtNamespace(const std::string& base) { return base + "/VurerEduz/"; }
std::string coverArtEndpoint(const std::string& base) { return base + "/Infosrvcs/VurerEduz.asmx"; }

std::string coverArtRequest(const std::string& ns, const char* clientKey, const char* artist,
                            const char* album, bool firstOnly) {
    plat::net::SoapWriter w(kOperation, ns);
    // Null and "" differ on the wire: null writes a nil element, "" an element with an empty
    // value.
    auto text = [&w](const char* name, const char* value) {
        if (value)
            w.value(name, std::string_view(value));
        else
            w.nil(name);
    };
    text("sProdKey", clientKey);
    text("sArtist", artist);
    text("sAlbum", album);
    w.value("bFirstOnly", firstOnly);
    return w.envelope();
}

namespace {

std::vector<std::string> addressesOf(const std::string& ns, const plat::net::SoapReader& reply) {
    using plat::net::SoapReader;
    std::vector<std::string> urls;
    plat::xml::Node response = reply.bodyElement();
    if (!SoapReader::is(response, "GetCDCoverImagesResponse", ns)) return urls;
    plat::xml::Node result = SoapReader::child(response, "GetCDCoverImagesResult");
    if (!result || SoapReader::isNil(result)) return urls;
    for (const plat::xml::Node& item : SoapReader::children(result)) {
        // An unsuitable item is skipped without ending the list, so later addresses still count
        // and the order of the reply is kept.
        if (!SoapReader::is(item, "string", ns) || SoapReader::isNil(item)) continue;
        std::string url = plat::trim(item.text());
        // What the shell could not hold or would not fetch is dropped on receipt.
        if (url.empty() || url.size() > kMaxCoverArtUrl || !isWebAddress(url)) continue;
        urls.push_back(std::move(url));
    }
    return urls;
}

} // namespace

std::vector<std::string> parseCoverArtResponse(const std::string& ns, const std::string& envelope) {
    plat::net::SoapReader reply;
    if (!reply.parse(envelope) || reply.isFault()) return {};
    return addressesOf(ns, reply);
}

std::vector<std::string> findCoverArts(const char* clientKey, const char* artist, const char* album,
                                       bool firstOnly, int timeoutMs) {
    // Without a configured service nothing is sent anywhere.
    std::string base = coverArtServiceBase();
    if (base.empty()) return {};
    std::string ns = coverArtNamespace(base);
    plat::net::SoapClient client(coverArtEndpoint(base));
    plat::net::HttpOptions& o = client.options();
    // All three limits get the same value, so a slow connect or a silent server may use up the
    // whole allowance, but no more.
    o.totalTimeoutMs = timeoutMs;
    o.connectTimeoutMs = timeoutMs;
    o.noDataTimeoutMs = timeoutMs;
    o.maxBytes = kMaxAnswerBytes;
    plat::net::SoapResult r = client.call(plat::net::quotedAction(ns, kOperation),
                                          coverArtRequest(ns, clientKey, artist, album, firstOnly));
    const bool answered = r.httpStatus >= 200 && r.httpStatus < 300;
    if (!r.status.ok() || !answered || r.reply.isFault()) return {};
    return addressesOf(ns, r.reply);
}

} // namespace discmeta
