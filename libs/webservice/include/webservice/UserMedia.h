#pragma once
// The gallery service's client: played movies and music tracks are sent with their cover
// picture (a JPEG) to the maker's gallery, "/Gallery/UserMedia.asmx" under the web services'
// base (Settings\WebServiceBase). Nothing reads the answers beyond their arrival.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "webservice/SoapCall.h"

namespace plat::net {
class CancelToken;
}

namespace UserMedia {

inline constexpr std::string_view kNamespace = "urn:NDXGalleryService";
inline constexpr std::string_view kServicePath = "/Gallery/UserMedia.asmx";
// The client's own endpoint until SetUrl: the service on this machine (uploads never use it).
inline constexpr std::string_view kDefaultUrl = "http://localhost/NDX/Gallery/UserMedia.asmx";

// The upload endpoint: the web services' base followed by the service's path; empty when
// no base is set (then nothing is sent).
std::string GalleryUrl();

// Result codes of the calls: 0 sent and answered, negative otherwise.
using HResult = int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFailed = static_cast<HResult>(0x80004005u);
inline constexpr HResult kNoEndpoint = static_cast<HResult>(0x80070057u);

// Why the last call failed.
enum class SoapClientError { Success, Initialize, Generate, Send, Read, Parse, Fault };

class CUserMediaT {
public:
    CUserMediaT() = default;

    void SetUrl(std::string url) { m_sUrl = std::move(url); }
    const std::string& GetUrl() const { return m_sUrl; }
    // Ends a waiting call from another thread (null: none).
    void SetCancel(plat::net::CancelToken* cancel) { m_pCancel = cancel; }
    // One limit for connecting, sending and each wait for the answer.
    void SetTimeout(int ms) { m_nTimeoutMs = ms; }

    // A played movie: the user (may be empty), its title and the cover's JPEG bytes.
    HResult AddMovieInfo(std::string_view sUser, std::string_view sTitle, const uint8_t* coverArt, size_t size);
    // A played track: user, artist, album and title (each may be empty) and the cover.
    HResult AddVurerEduz(std::string_view sUser, std::string_view sArtist, std::string_view sAlbum,
                         std::string_view sTrack, const uint8_t* coverArt, size_t size);

    SoapClientError GetClientError() const { return m_error; }

private:
    // answer: the response element the call must bring back (it carries no values).
    HResult Send(std::string_view operation, plat::net::SoapWriter& request, std::string_view answer);

    std::string m_sUrl{kDefaultUrl};
    plat::net::CancelToken* m_pCancel = nullptr;
    int m_nTimeoutMs = 30000;
    SoapClientError m_error = SoapClientError::Success;
};

}  // namespace UserMedia
