#include <curl/curl.h>

#include <mutex>

#include "guide/epgstore.h"

namespace {

// Logos are small pictures; a source that sends more is not a logo.
constexpr size_t kMaxLogoBytes = 16u << 20;

size_t collect(char* p, size_t size, size_t n, void* user) {
    auto* out = static_cast<std::string*>(user);
    size_t bytes = size * n;
    if (out->size() + bytes > kMaxLogoBytes) return 0;
    out->append(p, bytes);
    return bytes;
}

class CHttpLogoFetcher : public ILogoFetcher {
public:
    CHttpLogoFetcher() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_curl = curl_easy_init();
    }
    ~CHttpLogoFetcher() override {
        if (m_curl) curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_noCache);
    }

    std::optional<std::string> Fetch(const std::string& address) override {
        if (!m_curl) return std::nullopt;
        std::string body;
        curl_easy_reset(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "EPG Images");
        curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_noCache);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(m_curl) != CURLE_OK) return std::nullopt;
        return body;
    }

private:
    CURL* m_curl = nullptr;
    struct curl_slist* m_noCache = curl_slist_append(nullptr, "Cache-Control: no-cache");

public:
    CHttpLogoFetcher(const CHttpLogoFetcher&) = delete;
    CHttpLogoFetcher& operator=(const CHttpLogoFetcher&) = delete;
};

} // namespace

std::unique_ptr<ILogoFetcher> MakeHttpLogoFetcher() { return std::make_unique<CHttpLogoFetcher>(); }
