#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

#include "guide/epgstore.h"
#include "plat/base/text.h"
#include "plat/net/http.h"

namespace {

// Logos are small pictures; a source that sends more is not a logo.
constexpr int64_t kMaxLogoBytes = 16ll << 20;

// Per logo, within the budget of the whole step.
constexpr int kLogoConnectMs = 5000;
constexpr int kLogoTotalMs = 15000;

// Logos come through the suite's one HTTP client: http and https only (redirects
// included), verified TLS, the environment's proxies, bounded in time and size.
class CHttpLogoFetcher : public ILogoFetcher {
public:
    CHttpLogoFetcher(int budgetMs, std::function<bool()> cancelled)
        : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs)),
          m_cancelled(std::move(cancelled)) {}

    std::optional<std::string> Fetch(const std::string& address) override {
        if (!IsWebAddress(address)) return std::nullopt;
        if (m_cancelled && m_cancelled()) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        plat::net::HttpRequest req;
        req.url = address;
        req.headers = {{"Cache-Control", "no-cache"}};
        plat::net::HttpOptions& o = req.options;
        o.connectTimeoutMs = static_cast<int>(std::min<int64_t>(kLogoConnectMs, left));
        o.totalTimeoutMs = static_cast<int>(std::min<int64_t>(kLogoTotalMs, left));
        o.maxBytes = kMaxLogoBytes;
        o.maxRedirects = 5;
        o.userAgent = "EPG Images";
        // A new conversion stops the logo step; the service's main thread waits for that.
        o.stopRequested = m_cancelled;
        plat::net::HttpResponse r = plat::net::httpRequest(req);
        if (!r.succeeded()) return std::nullopt;
        return std::move(r.body);
    }

private:
    std::chrono::steady_clock::time_point m_deadline;
    std::function<bool()> m_cancelled;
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
