/*
 * Answers HTTP requests that arrive through the connection pool, at most one per connection. Serve
 * reads and parses the request, Handle checks method and path and picks a file, an ASP page or a
 * built-in page, and DispatchPage fills a template or redirects. Settings are constant snapshots
 * swapped under settingsM_, so a request can read them while the desktop window changes login or
 * port. Sessions are guarded by sessionsM_, the loading of schedule files by schedulesM_. The
 * server must be held by a shared_ptr, because Start takes a weak reference to it.
 */
#include "web_server.h"
#include "music_pages.h"

#include <fcntl.h>
#include <sodium.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "asp.h"
#include "http_util.h"
#include "pages.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "plat/net/url.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "schedule_pages.h"
#include "server_vars.h"
#include "records/guidetime.h"
#include "records/schedules.h"

namespace ndxweb {

namespace {

constexpr const char* kServerName = "NDX Web Server";
constexpr int kSendTimeoutMs = 30000;

// The size test comes first; without it a suffix longer than the text would make the pointer start
// before the text.
bool iendsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Walks the header from semicolon to semicolon and returns the trimmed value of the first match.
// In "a=1; SESSIONID=ab" the item a=1 is passed over, the second loses its leading blank and
// yields ab. The name must match in exact case, an item without an equals sign is skipped, and a
// null header or no match gives an empty string.
std::string cookieValue(const std::string* header, std::string_view name) {
    if (!header)
        return {};
    std::string_view h(*header);
    while (!h.empty()) {
        const size_t semi = h.find(';');
        // For the last item semi is npos, and substr then takes the whole rest.
        std::string_view item = h.substr(0, semi);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name)
            return trim(item.substr(eq + 1));
        if (semi == std::string_view::npos)
            break;
        h.remove_prefix(semi + 1);
    }
    return {};
}

} // namespace

// A status outside the list, such as 500, gets the phrase "Error", so the status line has a text
// in any case.
const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Object Moved";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// Joins status line, headers and body into one string. The length is passed apart from the body
// because a HEAD answer, or a file whose content follows separately, must announce bytes that are
// not in this string. For other answers the caller has to keep length and body in agreement.
std::string BuildResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body, bool head, uint64_t contentLength) {
    std::string out = "HTTP/1.0 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    out += std::string("Server: ") + kServerName + "\r\n";
    out += "Date: " + HttpDate(plat::now()) + "\r\n";
    // A pair whose name or value fails IsSafeHeaderValue is left out without notice; the other
    // headers still go out.
    for (const auto& [n, v] : headers)
        if (IsSafeHeaderValue(n) && IsSafeHeaderValue(v))
            out += n + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head)
        out.append(body);
    return out;
}

// Returns libsodium's text form of the hash, which contains the salt and the cost settings, so
// VerifyPasswordHash needs nothing but this text and the password. The salt is random: hashing the
// same password twice gives different texts, which therefore cannot be compared with each other.
// An empty result means that the library could not start or the hashing failed, for instance for
// want of memory.
std::string HashPassword(const std::string& password) {
    // sodium_init gives 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0)
        return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

// An empty hash matches no password, so the empty result of a failed HashPassword never lets a
// login through.
bool VerifyPasswordHash(const std::string& hash, const std::string& password) {
    if (hash.empty() || sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Writes 16 random bytes as 32 hex digits, the high half of each byte first: the byte 0xA7 becomes
// "a7".
std::string NewSessionId() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from got until the array is full.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

// What is known about one request while it is served. It lives in Serve, is filled in by Handle
// and is passed on by reference, so the recorder attached for one step is there for the next.
struct WebServer::Request {
    HttpRequest http;
    bool head = false;
    std::string path;                 // decoded
    // The order matters: Field returns the first match, so a name given in both places takes the
    // query's value.
    plat::net::FormFields fields;     // query, then form body
    std::string session;              // SESSIONID cookie
    int64_t reference = 0;            // when the connection came
    plat::DispatchRef recorder;
    bool recorderTried = false;

    // An absent field and an empty one both give an empty string; HasField tells them apart.
    std::string Field(std::string_view name) const {
        for (const auto& [n, v] : fields)
            if (n == name)
                return v;
        return {};
    }
    bool HasField(std::string_view name) const {
        for (const auto& f : fields)
            if (f.first == name)
                return true;
        return false;
    }
};

// Sets up the shared ownership that weak_from_this in Start depends on.
std::shared_ptr<WebServer> WebServer::Create(ServerSettings settings, GuidePaths paths, LogFn log) {
    return std::shared_ptr<WebServer>(new WebServer(std::move(settings), std::move(paths), std::move(log)));
}

WebServer::WebServer(ServerSettings settings, GuidePaths paths, LogFn log)
    : guide_(std::move(paths)), log_(std::move(log)) {
    char buf[PATH_MAX];
    // The root is resolved once, which removes links and dot segments from it. If that fails, for
    // instance because the folder does not exist, the configured text is kept as it is.
    if (realpath(settings.documentRoot.c_str(), buf))
        settings.documentRoot = buf;
    s_ = std::make_shared<const ServerSettings>(std::move(settings));
}

WebServer::~WebServer() = default;

void WebServer::Log(const std::string& line) const {
    if (log_)
        log_(line);
}

int WebServer::Port() const { return pool_ ? pool_->Port() : 0; }

// Copies only the pointer under the lock. The settings behind it are constant and live until the
// last holder lets go, so the caller reads them without locking.
std::shared_ptr<const ServerSettings> WebServer::Snapshot() const {
    std::lock_guard lock(settingsM_);
    return s_;
}

ServerSettings WebServer::Settings() const { return *Snapshot(); }

// Copies the settings, changes the copy and swaps it in, so a request that holds the previous
// snapshot goes on with consistent values. The three values change together under one lock: no
// reader sees the new login name with the old hash.
void WebServer::SetLogin(const std::string& login, const std::string& passwordHash, const std::string& legacy) {
    std::lock_guard lock(settingsM_);
    auto s = std::make_shared<ServerSettings>(*s_);
    s->login = login;
    s->passwordHash = passwordHash;
    s->legacyPassword = legacy;
    s_ = std::move(s);
}

// The running pool is not touched, so Port() keeps reporting the pool's port until the next Start
// reads this value.
void WebServer::SetPort(int port) {
    std::lock_guard lock(settingsM_);
    auto s = std::make_shared<ServerSettings>(*s_);
    s->port = port;
    s_ = std::move(s);
}

// One non-empty value of the three is enough to demand a login; the pages are open only when all
// are empty.
bool WebServer::LoginConfigured() const {
    std::lock_guard lock(settingsM_);
    return !s_->login.empty() || !s_->passwordHash.empty() || !s_->legacyPassword.empty();
}

int WebServer::ActiveConnections() const { return pool_ ? pool_->Active() : 0; }

size_t WebServer::SessionCount() const {
    std::lock_guard lock(sessionsM_);
    return sessions_.size();
}

// Does nothing and reports success when the server already runs. pool_ and running_ are set only
// after the pool has started, so a failed listen leaves the server stopped and Start can be called
// again.
bool WebServer::Start() {
    if (running_)
        return true;
    const ServerSettings s = Settings();
    ConnectionPool::Options o;
    o.bindAddress = s.bindAddress;
    o.port = s.port;
    o.maxConnections = s.maxConnections;
    o.maxPerAddress = s.maxPerAddress;
    // A connection in service holds the server; one served after the server has gone is
    // closed unanswered.
    std::weak_ptr<WebServer> weak = weak_from_this();
    auto serve = [weak](plat::net::Socket& sock) {
        if (auto self = weak.lock())
            self->Serve(sock);
    };
    // Over the cap: a short answer without reading the request.
    auto busy = [](plat::net::Socket& sock) {
        // 6 is the length of "Busy" with its line end. The limit of 100 replaces the usual 30000,
        // so a refused client is not waited for long.
        sock.sendAll(BuildResponse(503, {{"Content-Type", "text/plain"}}, "Busy\r\n", false, 6), 100);
    };
    auto pool = std::make_unique<ConnectionPool>();
    if (!pool->Start(o, serve, busy)) {
        Log("Server failed to listen on port " + std::to_string(s.port) + ".");
        return false;
    }
    pool_ = std::move(pool);
    running_ = true;
    Log("Server started on port " + std::to_string(pool_->Port()) + ".");
    return true;
}

// A second call returns at once and logs nothing. The pool is stopped before it is destroyed, and
// afterwards Port() and ActiveConnections() give 0.
void WebServer::Stop() {
    if (!running_)
        return;
    running_ = false;
    pool_->Stop(5000);
    pool_.reset();
    Log("Server stopped.");
}

// Serves one connection from first byte to close: read until the parser is complete or failed,
// answer, then close in a way that lets the answer arrive. A peer that closes early gets no answer
// at all.
void WebServer::Serve(plat::net::Socket& sock) {
    const std::string peer = sock.peerAddress().ip();
    sock.setNoDelay(true);  // answers go out in one or two writes: no waiting for acks
    Log("Client connected from " + peer);
    // Holding the pointer keeps s, and the limits within it, alive for the whole exchange even
    // when SetLogin or SetPort swaps the settings meanwhile.
    const auto settings = Snapshot();
    const ServerSettings& s = *settings;
    HttpParser parser(s.limits);
    Request r;
    r.reference = plat::now();
    // A fixed end point rather than a wait per read: bytes that trickle in do not extend the time
    // for the head.
    const int64_t deadline = plat::monotonicMilliseconds() + s.headerTimeoutMs;
    char buf[16384];
    bool timedOut = false;
    bool extra = false;  // bytes came after the request
    while (parser.state() == HttpParser::State::Incomplete) {
        // The head must come within the limit; a body may go on while bytes keep coming.
        int wait = s.headerTimeoutMs;
        // The wait shrinks with each read: with a limit of 10000 and 7000 already gone, the next
        // read may take 3000 at most. Past the deadline it is 0, never negative.
        if (!parser.headersDone())
            wait = static_cast<int>(std::max<int64_t>(0, deadline - plat::monotonicMilliseconds()));
        // With no time left receive is not called and -1 stands for its failure; the wait <= 0
        // below then marks the time-out without relying on the socket's status.
        const long n = wait > 0 ? sock.receive(buf, sizeof buf, wait) : -1;
        // 0 is the peer's orderly close. The parser is still incomplete and timedOut false, so
        // nothing is answered.
        if (n == 0)
            break;
        if (n < 0) {
            timedOut = sock.status().error == plat::net::NetError::Timeout || wait <= 0;
            break;
        }
        // feed returns how many bytes it used. If 500 came and it used 420, the other 80 lie
        // beyond the request and extra becomes true.
        extra = parser.feed(std::string_view(buf, static_cast<size_t>(n))) < static_cast<size_t>(n);
    }
    if (parser.state() == HttpParser::State::Error) {
        Log("ERROR: " + std::to_string(parser.errorStatus()) + " " + parser.errorText());
        sock.sendAll(BuildResponse(parser.errorStatus(), {}, "", false, 0), kSendTimeoutMs);
    } else if (parser.state() == HttpParser::State::Complete) {
        r.http = std::move(parser.request());
        Handle(sock, r);
    } else if (timedOut && !sock.cancelled()) {
        Log("ERROR: request time-out");
        sock.sendAll(BuildResponse(408, {}, "", false, 0), 1000);
    }
    // A close with unread bytes sends a reset that can destroy the answer on its way. When
    // the client may still be sending (the request was refused, cut short or followed by
    // more bytes), read what comes for a moment before closing; after a whole request and
    // nothing more, close at once.
    if (parser.state() == HttpParser::State::Complete && !extra && !sock.cancelled()) {
        // Looks for one byte without waiting and without taking it. A time-out means that nothing
        // is pending, so the connection can be closed at once; data, or a close by the peer, goes
        // on to the draining below.
        const long n = sock.receive(buf, 1, 0, plat::net::Socket::Peek);
        if (n < 0 && sock.status().error == plat::net::NetError::Timeout) {
            Log("Client disconnected from " + peer);
            return;
        }
    }
    // Closes only the sending side: the client sees the end of the answer while this side can
    // still read.
    sock.shutdown(SHUT_WR);
    const int64_t lingerEnd = plat::monotonicMilliseconds() + 1000;
    size_t drained = 0;
    // Draining is bounded twice, by one second in all and by 256 KiB, so a client that keeps
    // sending cannot hold the thread. The last read may pass the byte limit by less than one
    // buffer.
    while (drained < 256 * 1024) {
        const int64_t left = lingerEnd - plat::monotonicMilliseconds();
        if (left <= 0 || sock.cancelled())
            break;
        const long n = sock.receive(buf, sizeof buf, static_cast<int>(left));
        if (n <= 0)
            break;
        drained += static_cast<size_t>(n);
    }
    Log("Client disconnected from " + peer);
}

// Chooses the answer in a fixed order: method, path, fields, built-in pages, mapping to a file,
// login, and only then whether the file exists. A new kind of answer has to be placed with the
// login test in mind, since what returns above it is reached without a session unless it checks
// for itself, as DispatchPage does.
void WebServer::Handle(plat::net::Socket& sock, Request& r) {
    Log(r.http.method + " " + r.http.target);
    // The log keeps the method as it came; any letter case names the same method.
    const std::string method = plat::toUpper(r.http.method);
    auto error = [&](int status) {
        Log("ERROR: " + std::to_string(status) + " " + ReasonPhrase(status));
        sock.sendAll(BuildResponse(status, {}, "", r.head, 0), kSendTimeoutMs);
    };
    if (method != "GET" && method != "HEAD" && method != "POST")
        return error(501);
    r.head = method == "HEAD";
    const SplitTarget target = SplitRequestTarget(r.http.target);
    r.path = plat::net::percentDecode(target.path);
    // Decoding turns %00 into a null byte. System calls would end the path there while the tests
    // here see the whole text, so such a path is refused.
    if (r.path.find('\0') != std::string::npos)
        return error(400);
    r.fields = plat::net::formDecode(target.query);
    if (method == "POST") {
        const std::string* type = r.http.header("Content-Type");
        // 33 is the length of the form type, so a parameter after it, such as "; charset=UTF-8",
        // does not matter. With another type the fields are those of the query alone.
        if (type && iequals(type->substr(0, std::min<size_t>(type->size(), 33)), "application/x-www-form-urlencoded")) {
            auto body = plat::net::formDecode(r.http.body);
            r.fields.insert(r.fields.end(), body.begin(), body.end());
        }
    }
    r.session = cookieValue(r.http.header("Cookie"), "SESSIONID");

    // Built-in pages are known by their path and need no file of that name, so they branch off
    // before the mapping.
    if (iendsWith(r.path, ".ndx"))
        return DispatchPage(sock, r, r.path);

    // Files: with a login, only the style sheets and pictures of the pages are open to all.
    std::string file;
    const MapResult mapped = MapUrlToFile(Snapshot()->documentRoot, r.path, file);
    if (mapped == MapResult::Forbidden)
        return error(403);
    // A folder shows the guide grid instead of a listing; DispatchPage makes the login check for
    // it.
    if (mapped == MapResult::Folder)
        return DispatchPage(sock, r, "/EPG.ndx");
    // Without a session a missing file gets the same redirect as a protected one, so the answer
    // does not tell the two apart.
    if (LoginConfigured() && !ValidSession(r.session)) {
        const std::string type = ContentTypeFor(r.path);
        // rfind with position 0 is a test for the beginning: "image/png" matches at 0, "text/html"
        // gives npos.
        if (mapped == MapResult::Missing || (type != "text/css" && type.rfind("image/", 0) != 0)) {
            sock.sendAll(BuildResponse(302, {{"Location", "/Login.ndx?CurTime=" + std::to_string(plat::now())}}, "",
                                       r.head, 0),
                         kSendTimeoutMs);
            return;
        }
    }
    if (mapped == MapResult::Missing) {
        Log("Error processing: " + r.path);
        return error(404);
    }
    // The earlier test looked at the requested path; here the name of the mapped file decides,
    // which need not be the same.
    if (iendsWith(file, ".ndx"))
        return DispatchPage(sock, r, r.path);
    if (iendsWith(file, ".asp")) {
        // Query and form go to the page as they came, still encoded; the query among the server
        // variables is decoded.
        AspRequest ar;
        ar.file = file;
        ar.documentRoot = Settings().documentRoot;
        ar.query = target.query;
        const std::string* type = r.http.header("Content-Type");
        if (method == "POST" && type && iequals(type->substr(0, std::min<size_t>(type->size(), 33)), "application/x-www-form-urlencoded"))
            ar.form = r.http.body;
        ar.cookie = r.http.header("Cookie");
        ar.hiddenCookies = {"SESSIONID"};
        ServerVarSource sv;
        sv.http = &r.http;
        sv.get = method != "POST";
        sv.localAddr = sock.localAddress().ip();
        sv.localPort = sock.localAddress().port();
        sv.remoteAddr = sock.peerAddress().ip();
        sv.query = plat::net::percentDecode(target.query, true);
        sv.path = r.path;
        sv.file = file;
        ar.serverVariables = ServerVariables(sv);
        const AspAnswer a = RunAspPage(ar, [this](const std::string& line) { Log(line); });
        if (a.status == 302)
            return void(sock.sendAll(BuildResponse(302, {{"Location", a.location}}, "", r.head, 0), kSendTimeoutMs));
        if (a.status != 200)
            return error(a.status);
        // The page is made anew for each request, so its modification time is the present.
        std::vector<std::pair<std::string, std::string>> h{{"Content-Type", a.contentType},
                                                           {"Last-Modified", HttpDate(plat::now())}};
        for (const auto& c : a.setCookies)
            h.emplace_back("Set-Cookie", c);
        sock.sendAll(BuildResponse(200, h, a.body, r.head, a.body.size()), kSendTimeoutMs);
        return;
    }
    SendFile(sock, r, file);
}

// Sends a regular file; a failed open, a folder or a device is answered with 404. Size and time
// come from the open descriptor, so they belong to the file being read even if the path is
// replaced meanwhile. Whether the client may have the file must be settled by the caller.
void WebServer::SendFile(plat::net::Socket& sock, Request& r, const std::string& file) {
    // Non-blocking open: a FIFO or device below the root never holds a connection thread.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        Log("ERROR: 404 Not Found");
        sock.sendAll(BuildResponse(404, {}, "", r.head, 0), kSendTimeoutMs);
        return;
    }
    Log("Sending file: " + file);
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string type = ContentTypeFor(file);
    if (!type.empty())
        headers.emplace_back("Content-Type", type);
    headers.emplace_back("Last-Modified", HttpDate(st.st_mtim.tv_sec));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Passing true for head gives the header alone while it still announces the full size; the
    // content is added below.
    std::string head = BuildResponse(200, headers, "", true, size);
    constexpr uint64_t kCopyLimit = 16384;
    // A client that goes away ends the transfer; the log still closes it.
    if (r.head || size == 0) {
        sock.sendAll(head, kSendTimeoutMs);
    } else if (size <= kCopyLimit) {
        // A small file goes out with its header in one write.
        const size_t at = head.size();
        // Makes room behind the header and lets pread fill it in place. With a header of 200 bytes
        // and a file of 1000 the string grows to 1200 and the content starts at offset 200.
        head.resize(at + static_cast<size_t>(size));
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, head.data() + at + got, static_cast<size_t>(size) - got, static_cast<off_t>(got));
            // An interrupted read is repeated; the end of the file or any other error ends the
            // loop.
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
            if (n > 0)
                got += static_cast<size_t>(n);
        }
        // If the file shrank after its size was taken, fewer bytes arrive than the header
        // announces, and nothing is sent rather than a short answer.
        if (got == size)
            sock.sendAll(head, kSendTimeoutMs);
    } else {
        sock.sendFile(head, fd, 0, size, kSendTimeoutMs);
    }
    ::close(fd);
    Log("Transfer complete");
}

// An empty login or password is refused before anything is compared, so it cannot match an empty
// setting. A stored hash decides alone; the old password counts only while there is none.
bool WebServer::CheckLogin(const std::string& login, const std::string& password) const {
    const ServerSettings s = Settings();
    if (login.empty() || password.empty() || login != s.login)
        return false;
    if (!s.passwordHash.empty())
        return VerifyPasswordHash(s.passwordHash, password);
    if (s.legacyPassword.empty() || s.legacyPassword.size() != password.size())
        return false;
    // sodium_memcmp reads the same number of bytes from both sides, which is why the sizes were
    // compared first. Its running time does not depend on where the texts differ.
    return sodium_memcmp(s.legacyPassword.data(), password.data(), password.size()) == 0;
}

bool WebServer::ValidSession(const std::string& id) const {
    // A request without the cookie has an empty id and is turned away before the lookup.
    if (id.empty())
        return false;
    std::lock_guard lock(sessionsM_);
    return sessions_.count(id) != 0;
}

// Connects to the recorder at most once per request. recorderTried is set before the calls, so a
// failure is remembered too and a list of twenty schedules does not try twenty times. A running
// object is preferred; only when there is none is one created.
bool WebServer::AttachRecorder(Request& r) {
    if (!r.recorderTried) {
        r.recorderTried = true;
        plat::setCallTimeout(5000);
        if (plat::getActiveObject("ZTVRec.Ctrl", &r.recorder) != plat::S_OK || !r.recorder) {
            r.recorder = {};
            if (plat::createInstance("ZTVRec.Ctrl", &r.recorder) != plat::S_OK)
                r.recorder = {};
        }
    }
    return static_cast<bool>(r.recorder);
}

// stateFn_, when set, answers in place of the recorder. 0 is also the result when no recorder can
// be reached or the call fails, so callers cannot tell these cases from a real 0.
int WebServer::RecorderState(Request& r, int capIndex, const std::string& id) {
    if (stateFn_)
        return stateFn_(capIndex, id);
    if (!AttachRecorder(r))
        return 0;
    plat::Variant args[2] = {plat::Variant(static_cast<int32_t>(capIndex)), plat::Variant(id)};
    plat::Variant result;
    if (r.recorder->invoke(5, plat::InvokeKind::Method, std::span<plat::Variant>(args, 2), &result) != plat::S_OK)
        return 0;
    return result.toInt32(0);
}

// The lock covers only the reading of the files. The state calls come after it, since they may
// wait for the recorder and would hold up other requests. withStates false spares those calls when
// only the entries matter.
std::vector<CRecItem> WebServer::LoadScheduleList(Request& r, bool withStates) {
    std::vector<CRecItem> schedules;
    {
        std::lock_guard lock(schedulesM_);
        CScheduleFiles(guide_.Paths().dataFolder + "/Guide").LoadSchedules(schedules);
    }
    for (auto& rec : schedules) {
        // Must come before RecorderState, which asks by the id made here.
        rec.MakeId();
        if (withStates)
            rec.m_nStatus = RecorderState(r, rec.m_nCapIndex, rec.m_sID);
    }
    return schedules;
}

namespace {

// The request's recording service client as the schedule actions use it.
class RequestRecorder : public RecorderLink {
public:
    // ref_ refers to the request's own recorder, so Cancel and Update see the connection as soon
    // as attach_ has made it, and do nothing before that. The object must not outlive the request.
    RequestRecorder(std::function<bool()> attach, plat::DispatchRef& ref) : attach_(std::move(attach)), ref_(ref) {}
    bool Attached() override { return attach_(); }
    void Cancel(int capIndex, const std::string& id) override {
        plat::Variant args[2] = {plat::Variant(static_cast<int32_t>(capIndex)), plat::Variant(id)};
        plat::Variant result;
        if (ref_)
            ref_->invoke(3, plat::InvokeKind::Method, std::span<plat::Variant>(args, 2), &result);
    }
    void Update(int capIndex) override {
        plat::Variant args[1] = {plat::Variant(static_cast<int32_t>(capIndex))};
        plat::Variant result;
        if (ref_)
            ref_->invoke(4, plat::InvokeKind::Method, std::span<plat::Variant>(args, 1), &result);
    }

private:
    std::function<bool()> attach_;
    plat::DispatchRef& ref_;
};

// Empty text leaves out as it was, so the caller's default stands, and returns false. Otherwise
// the leading number counts: "12abc" gives 12 and "abc" gives 0, both with true. Values beyond a
// million either way are cut to the limit, which also keeps the cast to int in range.
bool intField(const std::string& text, int& out) {
    if (text.empty())
        return false;
    out = static_cast<int>(std::clamp(std::strtol(text.c_str(), nullptr, 10), -1000000L, 1000000L));
    return true;
}

} // namespace

// Schedules.ndx?Action=Add|Delete: books or cancels and redirects; false when the request
// carries no complete action and the list is to be shown, or when a booking failed
// (failure then says why).
bool WebServer::ScheduleAction(plat::net::Socket& sock, Request& r, std::string& failure) {
    if (!r.HasField("Action"))
        return false;
    const std::string action = r.Field("Action");
    // rfind at position 0 tests for the beginning, so text after "Add" or "Delete" is ignored.
    const bool add = action.rfind("Add", 0) == 0;
    const bool del = !add && action.rfind("Delete", 0) == 0;
    int channel = 0, prog = 0, cap = 0, index = 0;
    const bool hasChannel = r.HasField("Channel") && intField(r.Field("Channel"), channel);
    const bool hasProg = r.HasField("Prog") && intField(r.Field("Prog"), prog);
    const bool hasIndex = r.HasField("Index") && intField(r.Field("Index"), index);
    if (r.HasField("Cap"))
        intField(r.Field("Cap"), cap);
    // Add needs both numbers. Delete goes by programme as soon as a Channel field is present, even
    // an empty one, and Index counts only without it. An empty Channel thus cancels nothing but
    // still redirects to the grid.
    enum { None, Book, CancelProg, CancelAt } what = None;
    if (add && hasChannel && hasProg)
        what = Book;
    else if (del && r.HasField("Channel"))
        what = CancelProg;
    else if (del && hasIndex)
        what = CancelAt;
    if (what == None)
        return false;

    // Kept in a local variable so that the guide ctx is built on lives until the action is done.
    auto snap = guide_.Get();
    std::vector<CRecItem> list = LoadScheduleList(r, false);
    RequestRecorder recorder([this, &r] { return AttachRecorder(r); }, r.recorder);
    ScheduleContext ctx{*snap, guide_.Paths().dataFolder, list, recorder};
    std::string location;
    if (what == CancelAt) {
        CancelScheduleAt(ctx, index);
        location = "/Schedules.ndx?&Time=" + std::to_string(plat::now());
    } else {
        if (what == Book) {
            const BookResult booked = BookRecording(ctx, channel, prog, cap);
            if (booked.failed()) {
                // The user is told, not sent back to a grid that looks as if it had worked.
                Log(booked.Message());
                // With failure set and false returned, DispatchPage shows the schedule list with
                // this message and status 503.
                failure = booked.Message();
                return false;
            }
        } else if (hasChannel)
            CancelProgramme(ctx, channel, hasProg ? prog : 0);
        // The grid position travels through the booking and back in the redirect, so the user
        // returns to the same view; a missing field leaves 0.
        int hours = 0, chans = 0;
        intField(r.Field("Hours"), hours);
        intField(r.Field("Chans"), chans);
        char when[128] = "";
        const time_t t = static_cast<time_t>(plat::now());
        struct tm local {};
        // localtime_r fills the caller's own struct, so requests on other threads do not share a
        // buffer with this one.
        localtime_r(&t, &local);
        std::strftime(when, sizeof when, "%c", &local);
        location = "/EPG.ndx?Hours=" + std::to_string(hours) + "&Chans=" + std::to_string(chans) +
                   "&Time=" + plat::net::percentEncode(when);
    }
    // Because the answer is a redirect, reloading the page that follows does not repeat the
    // booking or cancellation.
    sock.sendAll(BuildResponse(302, {{"Location", location}, {"Cache-Control", "no-store"}}, "", r.head, 0),
                 kSendTimeoutMs);
    return true;
}

// Each branch either answers by itself and returns, as redirects and pictures do, or leaves its
// page in text for the common ending, which fills the last markers and sends it. page is taken by
// value because the login check may replace it.
void WebServer::DispatchPage(plat::net::Socket& sock, Request& r, std::string page) {
    Log("Executing NDX file: " + page);
    const int64_t now = plat::now();
    const std::string curTime = std::to_string(now);
    auto redirect = [&](const std::string& location, const std::string& cookie) {
        std::vector<std::pair<std::string, std::string>> h{{"Location", location}};
        if (!cookie.empty())
            h.emplace_back("Set-Cookie", cookie);
        h.emplace_back("Cache-Control", "no-store");
        sock.sendAll(BuildResponse(302, h, "", r.head, 0), kSendTimeoutMs);
    };
    const std::string root = Settings().documentRoot;
    const bool configured = LoginConfigured();
    const bool isLogin = iequals(page, "/Login.ndx");
    std::string text;
    int status = 200;

    // Without a session the login page is shown under the requested address. RunNDX is redirected
    // instead, so its program start is reached only with a session or when no login is configured.
    if (configured && !ValidSession(r.session) && !isLogin) {
        if (iequals(page, "/RunNDX.ndx"))
            return redirect("/Login.ndx?CurTime=" + curTime, "");
        page = "/Login.ndx";
    }
    if (iequals(page, "/Login.ndx")) {
        const std::string tmpl = LoadPageTemplate(root, "/Login.ndx");
        if (r.HasField("Login")) {
            const std::string login = trim(r.Field("Login"));
            const std::string pass = trim(r.Field("Pass"));
            if (configured && CheckLogin(login, pass)) {
                const std::string id = NewSessionId();
                {
                    // A repeated login drops the session the browser came with, so the old id
                    // stops working once the new one is stored.
                    std::lock_guard lock(sessionsM_);
                    if (!r.session.empty())
                        sessions_.erase(r.session);
                    sessions_[id] = login;
                }
                Log("Login of " + login);
                // HttpOnly keeps the id from scripts in the page, and SameSite=Strict keeps the
                // browser from sending it with requests that another site starts.
                return redirect("/EPG.ndx?CurTime=" + curTime,
                                "SESSIONID=" + id + "; Path=/; HttpOnly; SameSite=Strict");
            }
            Log("Login refused");
            return redirect("/Login.ndx?CurTime=" + curTime, "");
        }
        text = tmpl;
        ReplaceAll(text, "{#CurTime#}", curTime);
        ReplaceAll(text, "{#DataTable#}", LoginDataTable());
    } else if (iequals(page, "/Logout.ndx")) {
        {
            std::lock_guard lock(sessionsM_);
            // Erasing an id that is not in the table does nothing, so logging out twice does no
            // harm.
            sessions_.erase(r.session);
        }
        // Max-Age=0 makes the browser drop the cookie. The path has to be the one used at login,
        // or the browser would take it for a different cookie.
        return redirect("/Login.ndx?CurTime=" + curTime,
                        "SESSIONID=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    } else if (iequals(page, "/RunNDX.ndx")) {
        const std::string program = Settings().shellProgram;
        // The program is started only when no such window is found and one is configured; the
        // redirect to the guide follows in either case.
        if (!plat::findWindow("NuvadexClass", "") && !program.empty()) {
            Log("Starting " + program);
            plat::startDetached(program, {"/minimized"});
        }
        return redirect("/EPG.ndx?CurTime=" + curTime, "");
    } else if (iequals(page, "/EPG.ndx") || iequals(page, "/Index.ndx")) {
        const std::string tmpl = LoadPageTemplate(root, "/EPG.ndx");
        // Without a template neither the guide nor the schedules are loaded, and the recorder is
        // not asked.
        if (!tmpl.empty()) {
            auto snap = guide_.Get();
            std::vector<CRecItem> schedules = LoadScheduleList(r);
            GridInput in;
            // Hours and Chans as numbers within reach of the guide (text that is no number is 0).
            const long hours = std::clamp(std::strtol(r.Field("Hours").c_str(), nullptr, 10), -24L * 3660, 24L * 3660);
            const long chans = std::clamp(std::strtol(r.Field("Chans").c_str(), nullptr, 10), -1000000L, 1000000L);
            // Moves the grid by whole hours from the time the connection came: Hours=-2 is 7200
            // seconds earlier. The limit of 87840 hours keeps the shift within 316224000 seconds.
            in.reference = r.reference + int64_t(hours) * 3600;
            in.now = GuideNow();
            in.channelOffset = static_cast<int>(chans);
            in.schedules = &schedules;
            text = ShowGuideGrid(tmpl, *snap, in);
        }
    } else if (iequals(page, "/Schedules.ndx")) {
        std::string failure;
        // True means that the redirect has been sent; going on would write a second answer to the
        // same connection.
        if (ScheduleAction(sock, r, failure))
            return;
        if (!failure.empty())
            status = 503;
        // Loads the list again, this time with the recorder's states, which the action had left
        // out.
        text = ShowSchedules(LoadPageTemplate(root, page), LoadScheduleList(r), now, failure);
    } else if (iendsWith(page, "GetMusicImage.ndx")) {
        CMusicRemoteClient client(MakeMusicCarrier(Settings().music));
        const std::string image = FindMusicImage(SplitRequestTarget(r.http.target).query, client);
        // The path comes from the music client, so only a file that passes IsCoverPicture is sent;
        // no picture and a refused one both give 404.
        if (image.empty() || !IsCoverPicture(image)) {
            sock.sendAll(BuildResponse(404, {}, "", r.head, 0), kSendTimeoutMs);
            return;
        }
        return SendFile(sock, r, image);
    } else if (iequals(page, "/Music.ndx")) {
        const std::string tmpl = LoadPageTemplate(root, page);
        CMusicRemoteClient client(MakeMusicCarrier(Settings().music));
        text = ShowMusicPage(tmpl, SplitRequestTarget(r.http.target).query, client, now);
    } else if (iequals(page, "/LiveTV.ndx")) {
        text = LoadPageTemplate(root, page);
        ReplaceAll(text, "{#DataTable#}", "");
    } else {
        Log("ERROR: 404 Not Found");
        sock.sendAll(BuildResponse(404, {}, "", r.head, 0), kSendTimeoutMs);
        return;
    }
    // Filled here for the template pages in common. The link depends on whether a login is
    // configured, not on the session, so the marker is replaced alike on the login page; without a
    // login it becomes empty text.
    ReplaceAll(text, "{#NDXStatus#}",
               configured ? "<a class=\"SmallPageTitle\" href=\"/Logout.ndx?CurTime=" + curTime + "\">Logout</a><br/>"
                          : std::string());
    ReplaceAll(text, "{#CurTime#}", curTime);
    // Added before the size is taken below, so Content-Length includes these four bytes.
    text += "\r\n\r\n";
    sock.sendAll(BuildResponse(status,
                               {{"Content-Type", "text/html; charset=UTF-8"},
                                {"Last-Modified", HttpDate(now)},
                                {"Cache-Control", "no-store"}},
                               text, r.head, text.size()),
                 kSendTimeoutMs);
}

} // namespace ndxweb
