#pragma once
// The HTTP client (over libcurl): GET, POST and other methods with headers and body,
// answers in memory, in pieces (HttpStream) or as a whole file (download).
//
// Only http and https are spoken, redirects included: a redirect to any other scheme
// fails the call. TLS peers are verified against the system's certificate store, plus an
// extra CA file when the call names one; a failed verification is an error with its
// reason, never silently skipped. Proxies come from the environment (http_proxy,
// https_proxy, no_proxy) unless the call names one.
//
// Every call is bounded: a connect limit, a limit on the time without any data, an
// optional total limit and a size cap on the answer (after decompression), so a peer
// that never answers or sends forever can hold neither a thread nor memory.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/net/cancel.h"
#include "plat/net/error.h"

namespace plat::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header by name, without regard to case.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

// Called with the body bytes received so far and the expected total (-1 when unknown).
// Return false to stop the call (it ends as Cancelled).
using ProgressFn = std::function<bool(int64_t received, int64_t total)>;

struct HttpOptions {
    int connectTimeoutMs = 30000;   // name resolution and connect
    int noDataTimeoutMs = 60000;    // longest wait without a byte from the peer; 0: none
    int totalTimeoutMs = 0;         // whole call; 0: none (the other limits still hold)
    int64_t maxBytes = 256ll << 20; // body cap after decompression; 0: none
    bool followRedirects = true;
    int maxRedirects = 8;
    bool acceptEncoding = true;     // ask for gzip/deflate and decode the answer
    bool http10 = false;            // send "HTTP/1.0" requests
    std::string userAgent = "Nuvadex";
    // HTTP authentication (basic or digest as the server asks); empty user: none.
    std::string user, password;
    // Extra CA certificates (PEM) trusted besides the system's store.
    std::string caFile;
    // "http://host:port" to use a proxy; empty: from the environment; "-": none.
    std::string proxy;
    // Downloads: the file is flushed to disk before it replaces the old one, so a power
    // cut cannot leave a renamed but empty file. Off for scratch files only.
    bool syncFile = true;
    ProgressFn progress;
    // Not owned; must outlive the call (a stream: until its body ended or it was closed).
    CancelToken* cancel = nullptr;
    // Asked at least every 100 ms while the call waits; true ends it as Cancelled (for
    // callers whose stop request is a flag of their own).
    std::function<bool()> stopRequested;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;          // sent as given ("Content-Type", "SOAPAction", ...)
    std::string body;         // sent when not empty, or always for POST/PUT
    HttpOptions options;
};

struct HttpResponse {
    Status status;            // the transfer's outcome; ok() also for 404 and 500
    int httpStatus = 0;       // status of the final answer; 0 when none came
    std::string reason;       // its reason phrase ("Not Found")
    Headers headers;          // headers of the final answer, in order
    std::string body;         // the body (empty for downloads to a file)
    std::string effectiveUrl; // the URL that answered, after redirects
    int redirects = 0;
    int64_t contentLength = -1;  // the Content-Length announced, -1 when none

    // The transfer worked and the server answered 2xx.
    bool succeeded() const { return status.ok() && httpStatus >= 200 && httpStatus < 300; }
    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
    // "HTTP 404 Not Found", or the transfer's error text.
    std::string errorText() const;
};

// One whole request; the body of the answer in memory (bounded by maxBytes).
HttpResponse httpRequest(const HttpRequest& request);
HttpResponse httpGet(const std::string& url, const HttpOptions& options = {});
HttpResponse httpPost(const std::string& url, std::string body, std::string contentType,
                      const HttpOptions& options = {});

// Downloads the body to path. The file appears only whole and only for a 2xx answer: the
// body goes to a temporary file beside it, renamed over path at the end; a failed, cut or
// cancelled transfer (or another status) leaves path as it was and no temporary file.
HttpResponse httpDownload(const HttpRequest& request, const std::string& path);

// An answer read in pieces: open the URL (the request is sent and the final answer's
// status and headers are read), then read the body piece by piece, then close. The shape
// of the internet-file calls: open a URL, query its status and length, read until 0.
// One thread uses a stream; cancel() may come from any thread.
class HttpStream {
public:
    HttpStream();
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Sends the request and waits for the final answer's head. False on a transfer
    // error (status() says which); any HTTP status counts as opened.
    bool open(const HttpRequest& request);
    bool open(const std::string& url, const HttpOptions& options = {});

    int httpStatus() const;
    std::string reason() const;
    const Headers& headers() const;
    std::optional<std::string> header(std::string_view name) const;
    int64_t contentLength() const;   // -1 when the answer announced none
    std::string effectiveUrl() const;

    // Up to size bytes of the body: > 0 bytes, 0 at the end of the body, -1 on an error
    // (status() says which). Waits until at least one byte came or a limit passed.
    long read(void* buffer, size_t size);
    // The rest of the body appended to out (bounded by maxBytes); false on error.
    bool readAll(std::string& out);
    // Body bytes handed out so far.
    int64_t bytesRead() const;

    const Status& status() const;
    // From any thread: the waiting open or read (and every later one) ends with Cancelled
    // until the owner calls close().
    void cancel();
    void close();
    bool isOpen() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace plat::net
