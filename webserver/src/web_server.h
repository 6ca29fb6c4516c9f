#pragma once
// The HTTP side of the web server: connections accepted on a thread of their own and each
// served from accept to answer by one thread of a pool, the request routing, the pages
// with login and sessions, and static files below the document root.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection_pool.h"
#include "guide_data.h"
#include "http_parser.h"
#include "music_link.h"
#include "plat/net/async.h"
#include "plat/net/socket.h"
#include "records/records.h"

namespace ndxweb {

struct ServerSettings {
    std::string bindAddress;      // numeric; empty: all addresses
    int port = 8080;
    std::string documentRoot;     // folder of the pages (made canonical by Start)
    std::string login;            // empty with no password: no login asked
    std::string passwordHash;     // crypto_pwhash_str form
    std::string legacyPassword;   // plain, from an old scrambled Password value
    std::string shellProgram;     // started by RunNDX.ndx
    int headerTimeoutMs = 30000;  // whole request head, and any wait for body bytes
    int maxConnections = 64;
    int maxPerAddress = 0;        // one client address's share; 0: a quarter of maxConnections
    HttpLimits limits;
    MusicLinkOptions music;       // how the music pages reach the shell
};

// Salted hash of a password for PasswordHash; empty on failure.
std::string HashPassword(const std::string& password);
bool VerifyPasswordHash(const std::string& hash, const std::string& password);
// 128 random bits as 32 lower-case hex digits.
std::string NewSessionId();

class WebServer : public std::enable_shared_from_this<WebServer> {
public:
    using LogFn = std::function<void(const std::string&)>;  // any thread
    // The recording service's state of a schedule (0 when it cannot be asked); runs on the
    // connection thread. Empty: the recording service is asked through ZTVRec.Ctrl.
    using StateFn = std::function<int(int capIndex, const std::string& id)>;

    static std::shared_ptr<WebServer> Create(ServerSettings settings, GuidePaths paths, LogFn log);
    ~WebServer();

    // Listens and starts accepting. False (logged) when listening fails.
    bool Start();
    // Stops accepting, ends the connections (waiting up to 5 s a thread while the loop runs).
    void Stop();
    bool Running() const { return running_; }
    int Port() const;

    GuideData& Guide() { return guide_; }
    void SetStateFn(StateFn fn) { stateFn_ = std::move(fn); }
    ServerSettings Settings() const;
    void SetLogin(const std::string& login, const std::string& passwordHash, const std::string& legacy);
    // The port of the next Start; a running server keeps its socket.
    void SetPort(int port);
    bool LoginConfigured() const;
    int ActiveConnections() const;
    size_t SessionCount() const;

    // One connection, on a thread of the pool, which closes the socket afterwards (public
    // for tests that drive a socket pair).
    void Serve(plat::net::Socket& sock);

private:
    WebServer(ServerSettings settings, GuidePaths paths, LogFn log);
    struct Request;

    void Log(const std::string& line) const;
    void Handle(plat::net::Socket& sock, Request& r);
    void DispatchPage(plat::net::Socket& sock, Request& r, std::string page);
    void SendFile(plat::net::Socket& sock, Request& r, const std::string& file);
    bool CheckLogin(const std::string& login, const std::string& password) const;
    bool ValidSession(const std::string& id) const;
    int RecorderState(Request& r, int capIndex, const std::string& id);
    bool AttachRecorder(Request& r);
    std::vector<CRecItem> LoadScheduleList(Request& r, bool withStates = true);
    bool ScheduleAction(plat::net::Socket& sock, Request& r, std::string& failure);

    std::shared_ptr<const ServerSettings> Snapshot() const;

    std::shared_ptr<const ServerSettings> s_;  // replaced whole, never changed in place
    mutable std::mutex settingsM_;
    GuideData guide_;
    LogFn log_;
    StateFn stateFn_;
    std::unique_ptr<ConnectionPool> pool_;
    bool running_ = false;
    mutable std::mutex sessionsM_;
    std::map<std::string, std::string> sessions_;  // id -> login name
    std::mutex schedulesM_;  // the schedule file is read and its states asked one page at a time
};

// Answers as sent: the status line, headers and body of a response. Every header value is
// checked for CR and LF.
std::string BuildResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body, bool head, uint64_t contentLength);
const char* ReasonPhrase(int status);

} // namespace ndxweb
