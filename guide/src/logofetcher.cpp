#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>

#include "guide/epgstore.h"
#include "plat/base/text.h"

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

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancelled = static_cast<std::function<bool()>*>(user);
    return (*cancelled && (*cancelled)()) ? 1 : 0;
}

// Per logo, within the budget of the whole step.
constexpr long kLogoConnectMs = 5000;
constexpr long kLogoTotalMs = 15000;

class CHttpLogoFetcher : public ILogoFetcher {
public:
    CHttpLogoFetcher(int budgetMs, std::function<bool()> cancelled)
        : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs)),
          m_cancelled(std::move(cancelled)) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_curl = curl_easy_init();
    }
    ~CHttpLogoFetcher() override {
        if (m_curl) curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_noCache);
    }

    std::optional<std::string> Fetch(const std::string& address) override {
        if (!m_curl || !IsWebAddress(address)) return std::nullopt;
        if (m_cancelled && m_cancelled()) return std::nullopt;
        const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                m_deadline - std::chrono::steady_clock::now())
                                                .count());
        if (left <= 0) return std::nullopt;
        std::string body;
        curl_easy_reset(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(kLogoConnectMs, left));
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, std::min(kLogoTotalMs, left));
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, &m_cancelled);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // A cancelled or timed-out fetch returns at once instead of waiting for a name
        // look-up still under way (up to the resolver's own limit of several seconds); a new
        // conversion stops the logo step, and the service's main thread waits for that.
        curl_easy_setopt(m_curl, CURLOPT_QUICK_EXIT, 1L);
#endif
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "EPG Images");
        curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_noCache);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(m_curl) != CURLE_OK) return std::nullopt;
        return body;
    }

private:
    std::chrono::steady_clock::time_point m_deadline;
    std::function<bool()> m_cancelled;
    CURL* m_curl = nullptr;
    struct curl_slist* m_noCache = curl_slist_append(nullptr, "Cache-Control: no-cache");

public:
    CHttpLogoFetcher(const CHttpLogoFetcher&) = delete;
    CHttpLogoFetcher& operator=(const CHttpLogoFetcher&) = delete;
};

} // namespace

bool IsWebAddress(const std::string& address) {
    auto scheme = [&](std::string_view s) {
        return address.size() > s.size() && plat::iequals(std::string_view(address).substr(0, s.size()), s);
    };
    return scheme("http://") || scheme("https://");
}

std::unique_ptr<ILogoFetcher> MakeHttpLogoFetcher(int budgetMs, std::function<bool()> cancelled) {
    return std::make_unique<CHttpLogoFetcher>(budgetMs, std::move(cancelled));
}
