#include "plat/net/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/net/url.h"

namespace plat::net {

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::string HttpResponse::errorText() const {
    if (!status.ok()) return status.text;
    std::string t = "HTTP " + std::to_string(httpStatus);
    if (!reason.empty()) t += " " + reason;
    return t;
}

// --- cancel token ----------------------------------------------------------------------------

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::set<Waker*> wakers;
};

CancelToken::CancelToken() : s_(std::make_unique<State>()) {}
CancelToken::~CancelToken() = default;

void CancelToken::cancel() {
    s_->cancelled = true;
    std::lock_guard lk(s_->m);
    for (Waker* w : s_->wakers) w->wake();
}
bool CancelToken::cancelled() const { return s_->cancelled.load(); }
void CancelToken::add(Waker* w) {
    std::lock_guard lk(s_->m);
    s_->wakers.insert(w);
}
void CancelToken::remove(Waker* w) {
    std::lock_guard lk(s_->m);
    s_->wakers.erase(w);
}

// --- the transfer ----------------------------------------------------------------------------

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bytes a stream buffers before it pauses the transfer until the reader catches up.
constexpr size_t kStreamBuffer = 1 << 20;

} // namespace

struct HttpStream::Impl : CancelToken::Waker {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    HttpOptions options;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Where body bytes go: the sink when set (whole answers, files), else buf.
    std::function<bool(const char*, size_t)> sink;
    std::string buf;
    size_t bufPos = 0;
    bool paused = false;

    int httpStatus = 0;
    std::string reason;
    Headers headers;
    bool headFinal = false;  // the final answer's head is complete
    bool authTried = false;
    int64_t contentLength = -1;
    int64_t received = 0;    // body bytes taken from curl
    int64_t handedOut = 0;   // body bytes given to the reader
    int64_t lastActivity = 0;
    int64_t started = 0;

    bool running = false;
    bool done = false;
    Status status;
    NetError abortReason = NetError::None;  // set by a callback that stops the transfer
    std::string abortText;

    std::atomic<bool> cancelled{false};
    bool tokenRegistered = false;
    std::mutex wakeMutex;  // guards multi against a cancel during close

    ~Impl() override { cleanup(); }

    void wake() override {
        std::lock_guard lk(wakeMutex);
        if (multi) curl_multi_wakeup(multi);
    }

    bool isCancelled() const {
        return cancelled.load() || (options.cancel && options.cancel->cancelled()) ||
               (options.stopRequested && options.stopRequested());
    }

    void unregisterToken() {
        if (tokenRegistered && options.cancel) options.cancel->remove(this);
        tokenRegistered = false;
    }

    void cleanup() {
        unregisterToken();
        std::lock_guard lk(wakeMutex);
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (headerList) curl_slist_free_all(headerList);
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
        running = false;
    }

    void fail(NetError e, std::string text, int sys = 0) {
        if (status.ok()) status = Status::failure(e, std::move(text), sys);
        done = true;
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        auto* d = static_cast<Impl*>(user);
        const size_t len = size * n;
        d->lastActivity = plat::monotonicMilliseconds();
        std::string_view line(data, len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            d->headers.clear();
            d->headFinal = false;
            d->contentLength = -1;
            const size_t sp = line.find(' ');
            d->httpStatus = sp == std::string_view::npos ? 0 : static_cast<int>(leadingInt(line.substr(sp + 1)));
            const size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
            d->reason = sp2 == std::string_view::npos ? std::string() : trim(line.substr(sp2 + 1));
            return len;
        }
        if (d->headFinal) return len;  // trailers
        if (line.empty()) {
            const int s = d->httpStatus;
            const bool interim = s >= 100 && s < 200;
            const bool redirect = s >= 300 && s < 400 && d->options.followRedirects &&
                                  findHeader(d->headers, "Location").has_value();
            // The first 401 of a call with a login is answered by curl with the credentials.
            const bool authRetry = s == 401 && !d->options.user.empty() && !d->authTried;
            if (s == 401) d->authTried = true;
            if (!interim && !redirect && !authRetry) {
                d->headFinal = true;
                if (auto cl = findHeader(d->headers, "Content-Length")) d->contentLength = leadingInt(*cl);
                if (d->options.maxBytes > 0 && d->contentLength > d->options.maxBytes) {
                    d->abortReason = NetError::TooLarge;
                    d->abortText = strprintf("answer of %lld bytes passes the limit of %lld",
                                             static_cast<long long>(d->contentLength),
                                             static_cast<long long>(d->options.maxBytes));
                    return 0;
                }
            }
            return len;
        }
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            d->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        return len;
    }

    static size_t onBody(char* data, size_t size, size_t n, void* user) {
        auto* d = static_cast<Impl*>(user);
        const size_t len = size * n;
        d->lastActivity = plat::monotonicMilliseconds();
        if (d->isCancelled()) {
            d->abortReason = NetError::Cancelled;
            return 0;
        }
        if (!d->sink && d->buf.size() - d->bufPos >= kStreamBuffer) {
            d->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (d->options.maxBytes > 0 && d->received + static_cast<int64_t>(len) > d->options.maxBytes) {
            d->abortReason = NetError::TooLarge;
            d->abortText = strprintf("answer passes the limit of %lld bytes",
                                     static_cast<long long>(d->options.maxBytes));
            return 0;
        }
        if (d->sink) {
            if (!d->sink(data, len)) {
                if (d->abortReason == NetError::None) d->abortReason = NetError::File;
                return 0;
            }
        } else {
            if (d->bufPos > 0 && d->bufPos == d->buf.size()) {
                d->buf.clear();
                d->bufPos = 0;
            }
            d->buf.append(data, len);
        }
        d->received += static_cast<int64_t>(len);
        if (d->options.progress && !d->options.progress(d->received, d->headFinal ? d->contentLength : -1)) {
            d->abortReason = NetError::Cancelled;
            d->abortText = "stopped by the progress callback";
            return 0;
        }
        return len;
    }

    bool start(const HttpRequest& req) {
        globalInit();
        cleanup();
        options = req.options;
        status = {};
        done = false;
        headFinal = false;
        authTried = false;
        httpStatus = 0;
        reason.clear();
        headers.clear();
        contentLength = -1;
        received = handedOut = 0;
        buf.clear();
        bufPos = 0;
        paused = false;
        abortReason = NetError::None;
        abortText.clear();
        errorBuffer[0] = 0;

        auto url = splitUrl(req.url);
        if (!url || (url->scheme != "http" && url->scheme != "https")) {
            fail(NetError::InvalidArgument, "not an http or https URL: " + req.url);
            return false;
        }
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi) {
            fail(NetError::Other, "cannot create a transfer");
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, options.maxRedirects)));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A proxy tunnel's own answer is not the server's.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, options.connectTimeoutMs)));
        if (options.totalTimeoutMs > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
        if (options.acceptEncoding) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (options.http10) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        if (!options.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
        if (!options.user.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, options.user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, options.password.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        }
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) {
            // The extra file replaces curl's default bundle; the system's folder keeps
            // every other authority trusted.
            curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (options.proxy == "-")
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        else if (!options.proxy.empty())
            curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.c_str());

        const std::string method = toUpper(req.method.empty() ? "GET" : req.method);
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (method == "POST" || method == "PUT" || !req.body.empty()) {
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_POST, 1L);
            if (method != "POST" && method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
        }
        for (const auto& [name, value] : req.headers)
            headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
        // No "Expect: 100-continue" round trip: many servers never answer it.
        if (!findHeader(req.headers, "Expect")) headerList = curl_slist_append(headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);

        {
            std::lock_guard lk(wakeMutex);
            curl_multi_add_handle(multi, easy);
        }
        if (options.cancel) {
            options.cancel->add(this);
            tokenRegistered = true;
        }
        running = true;
        started = lastActivity = plat::monotonicMilliseconds();
        return true;
    }

    void finish(CURLcode rc) {
        done = true;
        running = false;
        unregisterToken();
        char* eff = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) effective = eff;
        long redirectCount = 0;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirectCount);
        redirects = static_cast<int>(redirectCount);
        if (rc == CURLE_OK) {
            headFinal = true;
            if (httpStatus == 0) fail(NetError::Protocol, "no HTTP answer");
            return;
        }
        if (abortReason != NetError::None) {
            std::string t = abortText;
            if (t.empty()) t = abortReason == NetError::Cancelled ? "cancelled" : errorName(abortReason);
            fail(abortReason, t);
            return;
        }
        const std::string detail = errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(rc);
        long osErr = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErr);
        NetError e = NetError::Other;
        switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: e = NetError::Resolve; break;
        case CURLE_COULDNT_CONNECT:
            e = osErr ? errorFromErrno(static_cast<int>(osErr)) : NetError::Refused;
            if (e == NetError::Other || e == NetError::Closed) e = NetError::Refused;
            break;
        case CURLE_OPERATION_TIMEDOUT: e = NetError::Timeout; break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: e = NetError::Tls; break;
        case CURLE_TOO_MANY_REDIRECTS: e = NetError::TooManyRedirects; break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: e = NetError::InvalidArgument; break;
        case CURLE_ABORTED_BY_CALLBACK: e = NetError::Cancelled; break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: e = NetError::Closed; break;
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: e = NetError::Protocol; break;
        default: break;
        }
        fail(e, detail, static_cast<int>(osErr));
    }

    // Drives the transfer until ready() holds, it ends, or a limit passes.
    void drive(const std::function<bool()>& ready) {
        while (running && !ready()) {
            if (isCancelled()) {
                fail(NetError::Cancelled, "cancelled");
                cleanup();
                return;
            }
            if (paused && bufPos == buf.size()) {
                paused = false;
                lastActivity = plat::monotonicMilliseconds();
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            int still = 0;
            curl_multi_perform(multi, &still);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == easy) finish(m->data.result);
            }
            if (!running) break;
            if (ready()) break;
            const int64_t now = plat::monotonicMilliseconds();
            if (!paused && options.noDataTimeoutMs > 0 && now - lastActivity > options.noDataTimeoutMs) {
                fail(NetError::Timeout, strprintf("no data for %d ms", options.noDataTimeoutMs));
                cleanup();
                return;
            }
            if (paused) break;  // the reader has to take what is buffered first
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }

    std::string effective;
    int redirects = 0;
};

// --- stream ----------------------------------------------------------------------------------

HttpStream::HttpStream() : d_(std::make_unique<Impl>()) {}
HttpStream::~HttpStream() = default;

bool HttpStream::open(const HttpRequest& request) {
    if (!d_->start(request)) return false;
    d_->drive([this] { return d_->headFinal; });
    if (!d_->status.ok()) {
        d_->cleanup();
        return false;
    }
    return true;
}

bool HttpStream::open(const std::string& url, const HttpOptions& options) {
    HttpRequest r;
    r.url = url;
    r.options = options;
    return open(r);
}

int HttpStream::httpStatus() const { return d_->httpStatus; }
std::string HttpStream::reason() const { return d_->reason; }
const Headers& HttpStream::headers() const { return d_->headers; }
std::optional<std::string> HttpStream::header(std::string_view name) const { return findHeader(d_->headers, name); }
int64_t HttpStream::contentLength() const { return d_->contentLength; }
std::string HttpStream::effectiveUrl() const {
    if (d_->easy && d_->effective.empty()) {
        char* eff = nullptr;
        if (curl_easy_getinfo(d_->easy, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) return eff;
    }
    return d_->effective;
}
int64_t HttpStream::bytesRead() const { return d_->handedOut; }
const Status& HttpStream::status() const { return d_->status; }
bool HttpStream::isOpen() const { return d_->easy != nullptr || d_->bufPos < d_->buf.size(); }

void HttpStream::cancel() {
    d_->cancelled = true;
    d_->wake();
}

void HttpStream::close() {
    d_->cleanup();
    d_->cancelled = false;
    d_->buf.clear();
    d_->bufPos = 0;
}

long HttpStream::read(void* buffer, size_t size) {
    if (size == 0) return 0;
    if (d_->bufPos == d_->buf.size()) {
        if (!d_->status.ok()) return -1;
        d_->drive([this] { return d_->bufPos < d_->buf.size(); });
    }
    if (d_->bufPos < d_->buf.size()) {
        const size_t n = std::min(size, d_->buf.size() - d_->bufPos);
        std::memcpy(buffer, d_->buf.data() + d_->bufPos, n);
        d_->bufPos += n;
        d_->handedOut += static_cast<int64_t>(n);
        return static_cast<long>(n);
    }
    if (!d_->status.ok()) return -1;
    return 0;
}

bool HttpStream::readAll(std::string& out) {
    char chunk[64 * 1024];
    for (;;) {
        const long n = read(chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(chunk, static_cast<size_t>(n));
    }
}

// --- whole requests --------------------------------------------------------------------------

namespace {

HttpResponse runWhole(const HttpRequest& request, std::function<bool(const char*, size_t)> sink,
                      std::string* body) {
    HttpResponse r;
    HttpStream::Impl d;
    d.sink = sink ? std::move(sink) : [body](const char* p, size_t n) {
        body->append(p, n);
        return true;
    };
    if (d.start(request)) d.drive([] { return false; });
    d.cleanup();
    r.status = d.status;
    r.httpStatus = d.httpStatus;
    r.reason = d.reason;
    r.headers = d.headers;
    r.contentLength = d.contentLength;
    r.effectiveUrl = d.effective;
    r.redirects = d.redirects;
    return r;
}

} // namespace

HttpResponse httpRequest(const HttpRequest& request) {
    std::string body;
    HttpResponse r = runWhole(request, nullptr, &body);
    if (r.status.ok()) r.body = std::move(body);
    return r;
}

HttpResponse httpGet(const std::string& url, const HttpOptions& options) {
    HttpRequest r;
    r.url = url;
    r.options = options;
    return httpRequest(r);
}

HttpResponse httpPost(const std::string& url, std::string body, std::string contentType,
                      const HttpOptions& options) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = std::move(body);
    if (!contentType.empty()) r.headers.emplace_back("Content-Type", std::move(contentType));
    r.options = options;
    return httpRequest(r);
}

HttpResponse httpDownload(const HttpRequest& request, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string tmp = (slash == std::string::npos ? std::string("./") : folder) + "." +
                      path.substr(slash == std::string::npos ? 0 : slash + 1) + ".part-XXXXXX";
    HttpResponse r;
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        r.status = Status::failure(NetError::File, "cannot create a file beside " + path + ": " +
                                   std::strerror(errno), errno);
        return r;
    }
    int writeErr = 0;
    r = runWhole(request,
                 [fd, &writeErr](const char* p, size_t n) {
                     while (n > 0) {
                         const ssize_t w = ::write(fd, p, n);
                         if (w < 0) {
                             if (errno == EINTR) continue;
                             writeErr = errno;
                             return false;
                         }
                         p += w;
                         n -= static_cast<size_t>(w);
                     }
                     return true;
                 },
                 nullptr);
    if (writeErr && r.status.error == NetError::File)
        r.status = Status::failure(NetError::File, std::string("cannot write the file: ") + std::strerror(writeErr),
                                   writeErr);
    bool keep = r.succeeded();
    if (keep && request.options.syncFile && ::fsync(fd) != 0) {
        r.status = Status::failure(NetError::File, std::string("cannot write the file: ") + std::strerror(errno), errno);
        keep = false;
    }
    if (keep) ::fchmod(fd, 0644);
    ::close(fd);
    if (keep) {
        if (::rename(tmp.c_str(), path.c_str()) != 0) {
            r.status = Status::failure(NetError::File, "cannot replace " + path + ": " + std::strerror(errno), errno);
            keep = false;
        }
    }
    if (!keep) ::unlink(tmp.c_str());
    return r;
}

} // namespace plat::net
