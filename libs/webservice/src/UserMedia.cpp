/*
 * Builds one SOAP request for each played movie or track and posts it to the address in m_sUrl.
 * Both Add methods write their arguments into a writer and leave the rest to Send, which makes a
 * new HTTP client for each call and translates its error into m_error. Address, time-out and
 * cancel token are read at that moment, so they must be set before the Add call.
 */
#include "webservice/UserMedia.h"

#include "plat/base/text.h"
#include "plat/registry/profile.h"

namespace UserMedia {

std::string GalleryUrl() {
    // Trailing slashes go because the service path begins with one: "b//" gives
    // "b/Gallery/UserMedia.asmx", and a base of slashes alone counts as unset.
    std::string base = plat::trim(plat::appProfile().getString("Settings", "WebServiceBase", ""));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base.empty() ? std::string() : base + std::string(kServicePath);
}

namespace {

void WriteCover(plat::net::SoapWriter& w, const uint8_t* coverArt, size_t size) {
    // The element is written even without a picture, then with empty text.
    w.value("CoverArt", coverArt && size ? webservice::Base64(coverArt, size) : std::string());
}

}  // namespace

HResult CUserMediaT::AddMovieInfo(std::string_view sUser, std::string_view sTitle, const uint8_t* coverArt,
                                  size_t size) {
    plat::net::SoapWriter w("AddMovieInfo", kNamespace);
    w.value("sUser", sUser).value("sTitle", sTitle);
    WriteCover(w, coverArt, size);
    return Send("AddMovieInfo", w, "AddMovieInfoResponse");
}

HResult CUserMediaT::AddVurerEduz(std::string_view sUser, std::string_view sArtist, std::string_view sAlbum,
                                  std::string_view sTrack, const uint8_t* coverArt, size_t size) {
    plat::net::SoapWriter w("AddVurerEduz", kNamespace);
    w.value("sUser", sUser).value("sArtist", sArtist).value("sAlbum", sAlbum).value("sTrack", sTrack);
    WriteCover(w, coverArt, size);
    return Send("AddVurerEduz", w, "AddVurerEduzResponse");
}

HResult CUserMediaT::Send(std::string_view operation, plat::net::SoapWriter& request, std::string_view answer) {
    if (m_sUrl.empty()) {
        m_error = SoapClientError::Initialize;
        return kNoEndpoint;
    }
    webservice::CSoapHttpClient client(m_sUrl, std::string(kNamespace), m_nTimeoutMs);
    // Must precede Call, which builds the SOAPAction header from it.
    client.SetActionSeparator("/");
    client.SetCancel(m_pCancel);
    webservice::XNode response;
    if (client.Call(operation, request, response) && response.name == answer) {
        m_error = SoapClientError::Success;
        return kOk;
    }
    using E = webservice::CSoapHttpClient::Error;
    switch (client.LastError()) {
    case E::Send: m_error = SoapClientError::Send; break;
    case E::Read: m_error = SoapClientError::Read; break;
    case E::Fault: m_error = SoapClientError::Fault; break;
    // Also takes the client's None, left when the call succeeded but the response name differs
    // from answer.
    default: m_error = SoapClientError::Parse; break;
    }
    return kFailed;
}

}  // namespace UserMedia
