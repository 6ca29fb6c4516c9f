// The HTTP client against a real loopback server (python3's http.server).
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <thread>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/net/http.h"
#include "test_server.h"

using namespace plat::net;
using net_test::TestServer;

namespace {

// Fast limits: the loopback server answers at once or never.
// Limits no working exchange reaches, even on a loaded machine (a TLS handshake with the
// test server can take seconds there); the cases that expect a time-out set their own.
HttpOptions quick() {
    HttpOptions o;
    o.connectTimeoutMs = 60000;
    o.noDataTimeoutMs = 60000;
    // The proxy test clears this field before it relies on http_proxy, so the other tests don't
    // depend on the environment they run in.
    o.proxy = "-";
    return o;
}

// Names without paths, compared as a whole list: a leftover partial file in the folder would show
// up as an extra entry.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : plat::listFolder(folder)) names.push_back(e.name);
    return names;
}

// gtest builds a new fixture object for each test, so a server_ is started before SetUp and goes
// away with the test. The fatal check in SetUp keeps the test body from running against a server
// that did not start.
class Http : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = plat::joinPath(ndx::test::home(), "http");
        plat::makeFolders(folder_);
        ASSERT_TRUE(server_.ok());
    }
    std::string folder_;
    TestServer server_;
};

} // namespace

TEST_F(Http, StatusHeadersAndBodies) {
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/status/200", 200, "status 200"},
        {"/status/404", 404, "status 404"},
        {"/status/500", 500, "status 500"},
        {"/chunked", 200, "piece 0;piece 1;piece 2;piece 3;piece 4;"},
        {"/redirect/3", 200, "arrived"},
    };
    for (const Case& c : cases) {
        HttpResponse r = httpGet(server_.url(c.path), quick());
        // An HTTP error is still a completed exchange: status stays ok for 404 and 500, and it is
        // succeeded() that also takes the HTTP code into account.
        ASSERT_TRUE(r.status.ok()) << c.path << ": " << r.status.text;
        EXPECT_EQ(r.httpStatus, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_EQ(r.succeeded(), c.status == 200) << c.path;
    }
    HttpResponse nf = httpGet(server_.url("/status/404"), quick());
    EXPECT_EQ(nf.errorText(), "HTTP 404 Not Found");
    EXPECT_EQ(nf.header("content-type"), "text/plain");
    // The length of "status 404", ten characters.
    EXPECT_EQ(nf.contentLength, 10);
}

TEST_F(Http, GzipIsDecodedAndCappedAfterDecoding) {
    HttpResponse r = httpGet(server_.url("/gzip"), quick());
    ASSERT_TRUE(r.succeeded()) << r.errorText();
    // The size after decoding. The Content-Encoding header is still reported, so a caller must not
    // take it as a sign that the body needs decoding again.
    EXPECT_EQ(r.body.size(), 16000u);
    EXPECT_EQ(r.header("Content-Encoding"), "gzip");

    // The compressed answer is small; the cap holds for what it expands to.
    HttpOptions o = quick();
    // Below the 16000 decoded bytes, so a body that inflates past the cap has to fail and none of
    // it is handed over.
    o.maxBytes = 10000;
    r = httpGet(server_.url("/gzip"), o);
    EXPECT_EQ(r.status.error, NetError::TooLarge);
    EXPECT_TRUE(r.body.empty());
    r = httpGet(server_.url("/big/20000"), o);  // refused from its announced length
    EXPECT_EQ(r.status.error, NetError::TooLarge) << r.status.text;
}

TEST_F(Http, RedirectsAreBoundedAndStayOnHttp) {
    HttpOptions o = quick();
    // /redirect/3 goes 3, 2, 1, 0: three hops, exactly the limit. /redirect/4 needs one more and
    // fails.
    o.maxRedirects = 3;
    HttpResponse r = httpGet(server_.url("/redirect/3"), o);
    ASSERT_TRUE(r.succeeded()) << r.errorText();
    EXPECT_EQ(r.redirects, 3);
    EXPECT_EQ(r.effectiveUrl, server_.url("/redirect/0"));

    EXPECT_EQ(httpGet(server_.url("/redirect/4"), o).status.error, NetError::TooManyRedirects);
    EXPECT_EQ(httpGet(server_.url("/redirect-loop"), o).status.error, NetError::TooManyRedirects);
    // The target of a redirect is held to the same scheme rule as a URL given directly, and fails
    // with the same error kind as the ftp URL in the loop below.
    r = httpGet(server_.url("/redirect-ftp"), o);
    EXPECT_FALSE(r.status.ok());
    EXPECT_EQ(r.status.error, NetError::InvalidArgument) << r.status.text;

    // With following off, the 302 itself is the answer, and Location comes back as sent, still
    // relative.
    o.followRedirects = false;
    r = httpGet(server_.url("/redirect/2"), o);
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(r.httpStatus, 302);
    EXPECT_EQ(r.header("Location"), "/redirect/1");

    for (const char* bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"})
        EXPECT_EQ(httpGet(bad, o).status.error, NetError::InvalidArgument) << bad;
}

TEST_F(Http, PostSendsHeadersAndBody) {
    HttpRequest req;
    req.method = "POST";
    req.url = server_.url("/echo?x=1");
    req.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"urn:a#b\""}};
    // Two UTF-8 bytes for one accented letter; the echo must return them unchanged.
    req.body = std::string("<a>\xC3\xA9</a>");
    req.options = quick();
    req.options.http10 = true;
    HttpResponse r = httpRequest(req);
    ASSERT_TRUE(r.succeeded()) << r.errorText();
    // The echo answers with the request line, the headers, an empty line and the body, which is
    // why the body check below begins with two newlines.
    EXPECT_TRUE(r.body.starts_with("POST /echo?x=1\n")) << r.body;
    EXPECT_NE(r.body.find("SOAPAction: \"urn:a#b\"\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("Content-Type: text/xml; charset=utf-8\n"), std::string::npos);
    // Not among the headers set above, so the client adds it by itself.
    EXPECT_NE(r.body.find("User-Agent: Nuvadex\n"), std::string::npos);
    EXPECT_TRUE(r.body.ends_with("\n\n<a>\xC3\xA9</a>")) << r.body;

    // Binary bodies go out whole, NUL bytes included.
    req.body = std::string("a\0b", 3);
    r = httpRequest(req);
    EXPECT_TRUE(r.body.ends_with(std::string("\n\na\0b", 5)));
}

TEST_F(Http, ErrorsAreReportedWithTheirKind) {
    // A port nothing listens on: the server's port is free again once it is gone.
    int freePort;
    {
        // The inner scope destroys the server before the request is made, while its port number
        // lives on in freePort.
        TestServer gone;
        freePort = gone.port();
    }
    HttpResponse r = httpGet("http://127.0.0.1:" + std::to_string(freePort) + "/", quick());
    EXPECT_EQ(r.status.error, NetError::Refused) << r.status.text;
    EXPECT_FALSE(r.status.text.empty());

    HttpOptions o = quick();
    o.noDataTimeoutMs = 300;
    r = httpGet(server_.url("/silent"), o);
    EXPECT_EQ(r.status.error, NetError::Timeout) << r.status.text;
    // The head arrives and the body doesn't. The call fails as a time-out, yet the HTTP status
    // already received is kept.
    r = httpGet(server_.url("/headonly"), o);
    EXPECT_EQ(r.status.error, NetError::Timeout) << r.status.text;
    EXPECT_EQ(r.httpStatus, 200);

    // Starting again from quick() puts the no-data limit back to 60 s, so a time-out here has to
    // come from the total limit.
    o = quick();
    o.totalTimeoutMs = 300;
    EXPECT_EQ(httpGet(server_.url("/silent"), o).status.error, NetError::Timeout);

    // A transfer that breaks off is a failure, and the part that did arrive is not passed on as a
    // body.
    r = httpGet(server_.url("/cut"), quick());
    EXPECT_FALSE(r.status.ok());
    EXPECT_TRUE(r.body.empty());
}

TEST_F(Http, DownloadAppearsOnlyWhole) {
    const std::string src = plat::joinPath(folder_, "src");
    plat::makeFolders(src);
    std::string data;
    for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(src, "data.bin"), data));
    // A second server rooted at src, so that /file/data.bin has something to serve; server_ is not
    // used for the downloads.
    TestServer files(src);
    ASSERT_TRUE(files.ok());

    const std::string dest = plat::joinPath(folder_, "out");
    plat::makeFolders(dest);
    const std::string path = plat::joinPath(dest, "data.bin");
    HttpRequest req;
    req.options = quick();
    int64_t lastProgress = 0;
    // Returning true lets the transfer go on. The total is known during the transfer, and the last
    // call has to report the full 300000 bytes.
    req.options.progress = [&](int64_t got, int64_t total) {
        lastProgress = got;
        EXPECT_EQ(total, 300000);
        return true;
    };
    req.url = files.url("/file/data.bin");
    HttpResponse r = httpDownload(req, path);
    ASSERT_TRUE(r.succeeded()) << r.errorText();
    EXPECT_EQ(plat::readFile(path), data);
    EXPECT_EQ(lastProgress, 300000);
    // One name only: no temporary file is left beside the finished download.
    EXPECT_EQ(filesIn(dest), std::vector<std::string>{"data.bin"});

    // Cut, missing, too large, stopped: the earlier file stays, nothing else appears.
    req.options.progress = nullptr;
    // Three kinds of failure over an existing file: a broken transfer, an HTTP error and a body of
    // 5000000 bytes against a cap of 1000000. The content is compared as well as the name, since
    // an overwritten file would keep its name.
    for (const char* p : {"/cut", "/file/missing.bin", "/big/5000000"}) {
        req.url = files.url(p);
        req.options.maxBytes = 1000000;
        r = httpDownload(req, path);
        EXPECT_FALSE(r.succeeded()) << p;
        EXPECT_EQ(plat::readFile(path), data) << p;
        EXPECT_EQ(filesIn(dest), std::vector<std::string>{"data.bin"}) << p;
    }
    req.url = files.url("/file/data.bin");
    req.options.maxBytes = 0;
    // Returns false once 1000 bytes have arrived, which stops the transfer and is reported as
    // Cancelled.
    req.options.progress = [](int64_t got, int64_t) { return got < 1000; };
    const std::string other = plat::joinPath(dest, "other.bin");
    r = httpDownload(req, other);
    EXPECT_EQ(r.status.error, NetError::Cancelled);
    EXPECT_FALSE(plat::fileExists(other));
    EXPECT_EQ(filesIn(dest), std::vector<std::string>{"data.bin"});

    // A folder that cannot be written is a file error.
    r = httpDownload(req, plat::joinPath(folder_, "no/such/folder/x"));
    EXPECT_EQ(r.status.error, NetError::File);
}

TEST_F(Http, StreamReadsInPiecesAndCancelsFromAnotherThread) {
    // One stream object serves several exchanges in turn; open() is called again after a finished
    // body and after a failed connect.
    HttpStream s;
    ASSERT_TRUE(s.open(server_.url("/big/3000000"), quick())) << s.status().text;
    EXPECT_EQ(s.httpStatus(), 200);
    EXPECT_EQ(s.contentLength(), 3000000);
    EXPECT_EQ(s.header("Content-Type"), "text/plain");
    // 3000000 is not a multiple of 7000, so the end of the body can't fall on a full buffer each
    // time. read() gives a positive count for data, 0 at the end and -1 on failure.
    char buf[7000];
    int64_t total = 0;
    long n;
    while ((n = s.read(buf, sizeof buf)) > 0) {
        total += n;
        ASSERT_LE(n, 7000);
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(total, 3000000);
    EXPECT_EQ(s.bytesRead(), 3000000);

    ASSERT_TRUE(s.open(server_.url("/status/404"), quick()));
    EXPECT_EQ(s.httpStatus(), 404);
    std::string body;
    EXPECT_TRUE(s.readAll(body));
    EXPECT_EQ(body, "status 404");

    EXPECT_FALSE(s.open("http://127.0.0.1:1/", quick()));
    EXPECT_EQ(s.status().error, NetError::Refused);

    // A head without body: a read waits until another thread cancels.
    HttpOptions o = quick();
    // Far above the five seconds allowed below, so running into this limit can't pass for a
    // working cancel.
    o.noDataTimeoutMs = 20000;
    ASSERT_TRUE(s.open(server_.url("/headonly"), o));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.cancel();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(s.read(buf, sizeof buf), -1);
    t.join();
    EXPECT_EQ(s.status().error, NetError::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

    // httpGet blocks and hands out no object to cancel, so the token in the options is the way to
    // reach it from another thread.
    CancelToken token;
    o.cancel = &token;
    std::thread t2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        token.cancel();
    });
    EXPECT_EQ(httpGet(server_.url("/silent"), o).status.error, NetError::Cancelled);
    t2.join();
    // A token stays cancelled: a later request with it fails too, although this path would answer
    // at once.
    EXPECT_EQ(httpGet(server_.url("/status/200"), o).status.error, NetError::Cancelled);
}

TEST(HttpTls, SelfSignedServerNeedsItsCaFile) {
    TestServer tls(".", true);
    ASSERT_TRUE(tls.ok());
    HttpOptions o = quick();
    HttpResponse r = httpGet(tls.url("/status/200"), o);
    // Without a CA file the self-signed certificate is refused. The same request passes once that
    // certificate is named as the CA, so nothing else about the connection was wrong.
    EXPECT_EQ(r.status.error, NetError::Tls) << r.status.text;
    EXPECT_FALSE(r.status.text.empty());
    o.caFile = NDX_DATA("test_server.crt");
    r = httpGet(tls.url("/status/200"), o);
    EXPECT_TRUE(r.succeeded()) << r.errorText();
    EXPECT_EQ(r.body, "status 200");
}

TEST_F(Http, ProxyComesFromTheEnvironment) {
    // The test server serves absolute-URI requests too, marking them: it stands in for a
    // proxy, so the unresolvable host is never looked up.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server_.port());
    // The environment belongs to the whole process. It is restored before the ASSERT below, which
    // would leave the function early on failure and let the variable leak into later tests.
    setenv("http_proxy", proxy.c_str(), 1);
    HttpOptions o = quick();
    o.proxy.clear();
    HttpResponse r = httpGet("http://nuvadex-proxy.invalid/status/200", o);
    unsetenv("http_proxy");
    ASSERT_TRUE(r.succeeded()) << r.errorText();
    EXPECT_EQ(r.header("X-Proxied"), "1");
    // The variable is gone by now, so the X-Proxied mark can only come from the proxy named in the
    // options.
    o.proxy = proxy;
    EXPECT_EQ(httpGet("http://nuvadex-proxy.invalid/status/200", o).header("X-Proxied"), "1");
}
