/*
 * Starts a real web server on a loopback port over a page folder built for the test and checks its
 * raw HTTP answers. A test first sets up settings, guide data or extra files, then calls
 * StartServer, which stores the chosen port, and sends requests through Get, Fetch or sockets of
 * its own. Some tests also run the message loop, so that posted messages are handled or the
 * server's connection count can change. The last test adds a fake recording service that the guide
 * page asks for schedule states.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "ndx_test.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "records/schedules.h"
#include "server_window.h"
#include "store/scramble.h"
#include "web_server.h"
#include "webtest.h"

using namespace webtest;

namespace {

// server_ stays null until StartServer runs. Its log callback uses this object, so the server has
// to be stopped while the fixture is still alive.
class Web : public ::testing::Test {
protected:
    void SetUp() override {
        UseUtc();
        base_ = ndx::test::home() + "/web";
        root_ = base_ + "/Pages";
        CopyPages(root_);
        plat::writeFileAtomic(root_ + "/hello.txt", "hello world");
        plat::writeFileAtomic(root_ + "/a b.txt", "blank");
        plat::writeFileAtomic(root_ + "/script.js", "var x;");
        plat::writeFileAtomic(root_ + "/empty.txt", "");
        // This file and Pages2 lie outside root_. The path of Pages2 begins with the text of
        // root_, so a check that merely compares leading characters would accept it.
        plat::writeFileAtomic(base_ + "/secret.txt", "secret");
        plat::makeFolders(base_ + "/Pages2");
        plat::writeFileAtomic(base_ + "/Pages2/x.txt", "sibling");
        // up and leak.txt lead out of root_ while inside.txt stays in it, so a path must be judged
        // by where its links end. symlink() fails on an existing name, so none may be left over
        // here.
        ASSERT_EQ(symlink(base_.c_str(), (root_ + "/up").c_str()), 0);
        ASSERT_EQ(symlink((base_ + "/secret.txt").c_str(), (root_ + "/leak.txt").c_str()), 0);
        ASSERT_EQ(symlink((root_ + "/hello.txt").c_str(), (root_ + "/inside.txt").c_str()), 0);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, log_ and logM_ before server_, so the server is
        // stopped here while the callback's targets still exist.
        if (server_)
            server_->Stop();
    }
    void StartServer(ndxweb::ServerSettings s = {}) {
        s.bindAddress = "127.0.0.1";
        // With port 0 the system picks a free port, so the real number is read from Port() after
        // Start().
        s.port = 0;
        s.documentRoot = root_;
        // 30000 is taken as not chosen by the test and shortened to 3000; values such as 300 or
        // 2000 pass unchanged.
        if (s.headerTimeoutMs == 30000)
            s.headerTimeoutMs = 3000;
        server_ = ndxweb::WebServer::Create(s, ndxweb::GuidePaths{plat::dataFolder()}, [this](const std::string& l) {
            // The lock allows the callback to run on another thread than the test that reads log_.
            std::lock_guard lock(logM_);
            log_.push_back(l);
        });
        ASSERT_TRUE(server_->Start());
        port_ = server_->Port();
    }
    // target is sent as written, so it must already be percent-encoded. extra holds whole header
    // lines with their own line ends, because the line end added after it closes the head.
    std::string Get(const std::string& target, const std::string& extra = "") {
        return Fetch(port_, "GET " + target + " HTTP/1.0\r\n" + extra + "\r\n");
    }

    std::string base_, root_;
    std::shared_ptr<ndxweb::WebServer> server_;
    int port_ = 0;
    std::mutex logM_;
    std::vector<std::string> log_;
};

TEST_F(Web, StaticFilesAndMethods) {
    StartServer();
    std::string a = Get("/hello.txt");
    EXPECT_EQ(StatusOf(a), 200);
    EXPECT_EQ(HeaderOf(a, "Content-Type"), "text/plain");
    EXPECT_EQ(HeaderOf(a, "Content-Length"), "11");
    EXPECT_EQ(HeaderOf(a, "Connection"), "close");
    EXPECT_EQ(BodyOf(a), "hello world");

    EXPECT_EQ(BodyOf(Get("/a%20b.txt")), "blank");
    EXPECT_EQ(HeaderOf(Get("/script.js"), "Content-Type"), "text/javascript");
    EXPECT_EQ(BodyOf(Get("//hello.txt")), "hello world");
    EXPECT_EQ(BodyOf(Get("/images/../hello.txt")), "hello world");
    EXPECT_EQ(BodyOf(Get("/inside.txt")), "hello world");  // a link that stays inside
    a = Get("/empty.txt");
    EXPECT_EQ(StatusOf(a), 200);
    EXPECT_EQ(HeaderOf(a, "Content-Length"), "0");

    // HEAD announces the 11 bytes that GET would send, but carries no body.
    a = Fetch(port_, "HEAD /hello.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusOf(a), 200);
    EXPECT_EQ(HeaderOf(a, "Content-Length"), "11");
    EXPECT_EQ(BodyOf(a), "");

    EXPECT_EQ(StatusOf(Get("/missing.txt")), 404);
    EXPECT_EQ(StatusOf(Fetch(port_, "DELETE /hello.txt HTTP/1.0\r\n\r\n")), 501);
    EXPECT_EQ(StatusOf(Fetch(port_, "OPTIONS * HTTP/1.0\r\n\r\n")), 501);
    // A request line of two words is malformed, while one blank line ahead of a good request is
    // skipped. The target of 9001 characters is refused for its length with 414, not looked up and
    // reported as 404.
    EXPECT_EQ(StatusOf(Fetch(port_, "GET HTTP/1.0\r\n\r\n")), 400);
    EXPECT_EQ(StatusOf(Fetch(port_, "\r\nGET /hello.txt HTTP/1.0\r\n\r\n")), 200);
    EXPECT_EQ(StatusOf(Fetch(port_, "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n")), 414);
    // A folder is answered by the guide page.
    a = Get("/");
    EXPECT_EQ(StatusOf(a), 200);
    EXPECT_EQ(HeaderOf(a, "Content-Type"), "text/html; charset=UTF-8");
    EXPECT_NE(BodyOf(a).find("Programme Guide"), std::string::npos);
}

// Every server variable reaches an ASP page; a method in any letter case is that method.
TEST_F(Web, AspPagesSeeTheServerVariablesAndMethodsInAnyCase) {
    const char* vars[] = {"LOGON_USER", "SERVER_NAME", "SERVER_SOFTWARE", "SERVER_PROTOCOL", "REQUEST_METHOD",
                          "LOCAL_ADDR", "SERVER_PORT", "REMOTE_ADDR", "REMOTE_HOST", "HTTP_USER_AGENT",
                          "HTTP_ACCEPT", "QUERY_STRING", "SCRIPT_NAME", "PATH_INFO", "PATH_TRANSLATED"};
    std::string page;
    // Writes one NAME=value line per variable in the array's order, which the expected text below
    // has to follow.
    for (const char* v : vars)
        page += std::string(v) + "=<%= Request.ServerVariables(\"" + v + "\") %>\n";
    plat::writeFileAtomic(root_ + "/vars.asp", page);
    StartServer();
    char host[256] = {};
    // gethostname need not terminate a name it cuts short; leaving out the last byte of the zeroed
    // buffer keeps a final zero.
    gethostname(host, sizeof host - 1);
    const std::string a = Fetch(port_, "get /vars.asp?Action=Add&Name=a%20b HTTP/1.0\r\nHost: tv.local\r\n"
                                       "User-Agent: Probe/2\r\nAccept: text/html\r\n\r\n");
    ASSERT_EQ(StatusOf(a), 200) << a;
    // SERVER_NAME is the machine's own name, while REMOTE_HOST repeats the Host header. The query
    // arrives decoded, a%20b as a b. The text stops at PATH_TRANSLATED= because the disk path is
    // checked more loosely below.
    const std::string want = std::string("LOGON_USER=") + getpwuid(geteuid())->pw_name + "\n" +
                             "SERVER_NAME=" + host + "\n" +
                             "SERVER_SOFTWARE=NDX Web Server/1.0\nSERVER_PROTOCOL=HTTP/1.0\nREQUEST_METHOD=GET\n"
                             "LOCAL_ADDR=127.0.0.1\nSERVER_PORT=" + std::to_string(port_) + "\n"
                             "REMOTE_ADDR=127.0.0.1\nREMOTE_HOST=tv.local\nHTTP_USER_AGENT=Probe/2\n"
                             "HTTP_ACCEPT=text/html\nQUERY_STRING=Action=Add&Name=a b\n"
                             "SCRIPT_NAME=/vars.asp\nPATH_INFO=/vars.asp\nPATH_TRANSLATED=";
    const std::string body = BodyOf(a);
    EXPECT_EQ(body.substr(0, want.size()), want) << body;
    // Searching from the end of want skips the vars.asp in SCRIPT_NAME and PATH_INFO, so a match
    // must come from PATH_TRANSLATED.
    EXPECT_NE(body.find("vars.asp", want.size()), std::string::npos) << body;
    {
        std::lock_guard lock(logM_);
        // The log keeps the request as sent, with the method in lower case and the target still
        // encoded, unlike the values the page sees.
        EXPECT_NE(std::find(log_.begin(), log_.end(), "get /vars.asp?Action=Add&Name=a%20b"), log_.end());
    }
    // Without the optional headers their variables are empty; POST in lower case is POST.
    const std::string b = Fetch(port_, "post /vars.asp HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(StatusOf(b), 200) << b;
    EXPECT_NE(BodyOf(b).find("REQUEST_METHOD=POST\n"), std::string::npos);
    EXPECT_NE(BodyOf(b).find("REMOTE_HOST=\nHTTP_USER_AGENT=\nHTTP_ACCEPT=\nQUERY_STRING=\n"), std::string::npos)
        << BodyOf(b);
    EXPECT_EQ(StatusOf(Fetch(port_, "head /hello.txt HTTP/1.0\r\n\r\n")), 200);
}

TEST_F(Web, OnlyOneRequestIsAnsweredPerConnection) {
    StartServer();
    const std::string a = Fetch(port_, "GET /hello.txt HTTP/1.1\r\nHost: h\r\n\r\nGET /secret.txt HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(StatusOf(a), 200);
    // The answer begins with HTTP/1.0 at position 0, so a match from position 5 on would be a
    // second status line.
    EXPECT_EQ(a.find("HTTP/1.0", 5), std::string::npos);
    // Smuggling through conflicting framing is refused outright.
    const std::string b = Fetch(port_,
                                "POST /hello.txt HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "0\r\n\r\nGET /up/secret.txt HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(StatusOf(b), 400);
    EXPECT_EQ(b.find("secret"), std::string::npos);
}

TEST_F(Web, PathsOutsideTheRootAreForbidden) {
    StartServer();
    const char* targets[] = {
        "/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%5csecret.txt", "/images/../../secret.txt",
        "/up/secret.txt", "/leak.txt", "/../Pages2/x.txt", "/%2e%2e/Pages2/x.txt", "/a%00b",
    };
    for (const char* t : targets) {
        const std::string a = Get(t);
        // A zero byte may be refused as malformed (400) or as forbidden (403); the other targets
        // must give 403.
        EXPECT_TRUE(StatusOf(a) == 403 || (std::string(t) == "/a%00b" && StatusOf(a) == 400)) << t << ": " << a.substr(0, 40);
        // Several targets contain the word secret themselves, so the error answer must not repeat
        // the requested path either.
        EXPECT_EQ(a.find("secret"), std::string::npos) << t;
        EXPECT_EQ(a.find("sibling"), std::string::npos) << t;
    }
}

TEST_F(Web, SlowHeadersTimeOutAndOthersAreServed) {
    ndxweb::ServerSettings s;
    s.headerTimeoutMs = 300;
    StartServer(s);
    // A client that never finishes its head is answered 408 once the limit passes,
    // while a normal request meanwhile is answered at once.
    std::atomic<bool> done{false};
    std::string slow;
    std::thread t([&] {
        plat::net::Socket c;
        if (c.connect("127.0.0.1", port_, 2000)) {
            // The blank line that ends a head is left out, so the server goes on waiting for
            // headers.
            c.sendAll(std::string("GET / HTTP/1.1\r\nHost: h\r\n"), 1000);
            char buf[512];
            long n;
            while ((n = c.receive(buf, sizeof buf, 5000)) > 0)
                slow.append(buf, static_cast<size_t>(n));
        }
        done = true;
    });
    EXPECT_EQ(StatusOf(Get("/hello.txt")), 200);
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 5;
    plat::runUntil([&] { return done.load(); }, o);
    // The loop can also end by its 10000 ms limit, so the thread may still be writing to slow; it
    // is read after join.
    t.join();
    EXPECT_EQ(StatusOf(slow), 408);
}

TEST_F(Web, ConnectionCapAnswersBusy) {
    ndxweb::ServerSettings s;
    s.maxConnections = 1;
    // The idle connection is itself subject to this limit, so the busy check has to run within
    // 2000 ms, while the one slot is still held.
    s.headerTimeoutMs = 2000;
    StartServer(s);
    plat::net::Socket idle;
    ASSERT_TRUE(idle.connect("127.0.0.1", port_, 2000));
    plat::LoopOptions o;
    o.timeoutMs = 3000;
    o.pollMs = 5;
    // connect() can return before the server has accepted the connection. Waiting for the count
    // makes sure the next request is the one over the cap.
    plat::runUntil([&] { return server_->ActiveConnections() == 1; }, o);
    EXPECT_EQ(StatusOf(Get("/hello.txt")), 503);
    idle.close();
    // The server notices the close a little later; without this wait the last request could still
    // get 503.
    plat::runUntil([&] { return server_->ActiveConnections() == 0; }, o);
    EXPECT_EQ(StatusOf(Get("/hello.txt")), 200);
}

TEST_F(Web, LoginFlow) {
    ndxweb::ServerSettings s;
    s.login = "admin";
    s.passwordHash = ndxweb::HashPassword("s3cret pw");
    ASSERT_FALSE(s.passwordHash.empty());
    StartServer(s);

    // Every page gives the login form, files need a session, style and pictures do not.
    for (const char* page : {"/EPG.ndx", "/Music.ndx", "/Index.ndx", "/"}) {
        // Pages answer 200 with the form in place of their content, recognised by its Pass field,
        // whereas files and RunNDX.ndx redirect.
        const std::string a = Get(page);
        EXPECT_EQ(StatusOf(a), 200) << page;
        EXPECT_NE(BodyOf(a).find("name=\"Pass\""), std::string::npos) << page;
        EXPECT_EQ(BodyOf(a).find("Programme Guide"), std::string::npos) << page;
    }
    EXPECT_EQ(StatusOf(Get("/hello.txt")), 302);
    EXPECT_EQ(StatusOf(Get("/style.css")), 200);
    EXPECT_EQ(StatusOf(Get("/images/logo.svg")), 200);
    const std::string run = Get("/RunNDX.ndx");
    EXPECT_EQ(StatusOf(run), 302);
    EXPECT_EQ(HeaderOf(run, "Location").rfind("/Login.ndx", 0), 0u);

    // A login's answer waits for the password check (a memory-hard hash of 64 MB): on a busy
    // machine that takes tens of seconds.
    auto post = [&](const std::string& body, const std::string& cookie = "") {
        return Fetch(port_, "POST /Login.ndx?Action=Login HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n" + cookie + "\r\n" + body,
                     120000);
    };
    std::string a = post("Login=admin&Pass=wrong");
    EXPECT_EQ(StatusOf(a), 302);
    EXPECT_EQ(HeaderOf(a, "Location").rfind("/Login.ndx", 0), 0u);
    EXPECT_EQ(HeaderOf(a, "Set-Cookie"), "");
    // The plus sign decodes to a space, so the password is right and the capital A in the name is
    // what fails. Neither failed login may leave a session.
    EXPECT_EQ(StatusOf(post("Login=Admin&Pass=s3cret+pw")), 302);
    EXPECT_EQ(server_->SessionCount(), 0u);

    // A forged id is not a session.
    EXPECT_NE(BodyOf(Get("/EPG.ndx", "Cookie: SESSIONID=100300\r\n")).find("name=\"Pass\""), std::string::npos);

    // The name decodes to admin with a blank on either side and is accepted, so it is trimmed
    // before the comparison.
    a = post("Login=+admin+&Pass=s3cret%20pw");
    ASSERT_EQ(StatusOf(a), 302);
    EXPECT_EQ(HeaderOf(a, "Location").rfind("/EPG.ndx", 0), 0u);
    const std::string cookie = HeaderOf(a, "Set-Cookie");
    ASSERT_EQ(cookie.rfind("SESSIONID=", 0), 0u);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // SESSIONID= takes 10 characters, so the id is the 32 characters that follow.
    const std::string id = cookie.substr(10, 32);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Another cookie stands first, so the id has to be found by name and not by its place in the
    // header.
    const std::string header = "Cookie: theme=dark; SESSIONID=" + id + "\r\n";

    a = Get("/EPG.ndx", header);
    EXPECT_EQ(StatusOf(a), 200);
    EXPECT_NE(BodyOf(a).find("Programme Guide"), std::string::npos);
    EXPECT_NE(BodyOf(a).find("Logout.ndx"), std::string::npos);
    EXPECT_EQ(StatusOf(Get("/hello.txt", header)), 200);

    // The query form of the login still works, and issues another id.
    a = Fetch(port_, "GET /Login.ndx?Login=admin&Pass=s3cret%20pw HTTP/1.0\r\n\r\n", 120000);  // checks the hash
    EXPECT_EQ(StatusOf(a), 302);
    // This opens a second session; header still carries the first id, which the logout below ends.
    EXPECT_NE(HeaderOf(a, "Set-Cookie").substr(10, 32), id);

    a = Get("/Logout.ndx", header);
    EXPECT_EQ(StatusOf(a), 302);
    // The same cookie is sent again, which shows that the server itself has dropped the session
    // and does not depend on the browser forgetting it.
    EXPECT_NE(BodyOf(Get("/EPG.ndx", header)).find("name=\"Pass\""), std::string::npos);
}

TEST_F(Web, OldScrambledPasswordStillLogsIn) {
    ndxweb::ServerSettings s;
    s.login = "admin";
    // No hash is set, so the login has to be checked against this plain password. The shortened
    // form ol must fail, which needs a comparison over the full length.
    s.legacyPassword = "old";
    StartServer(s);
    EXPECT_EQ(HeaderOf(Get("/Login.ndx?Login=admin&Pass=old"), "Set-Cookie").rfind("SESSIONID=", 0), 0u);
    EXPECT_EQ(HeaderOf(Get("/Login.ndx?Login=admin&Pass=ol"), "Set-Cookie"), "");
}

TEST_F(Web, SettingsReplaceTheOldPasswordByAHash) {
    plat::Profile profile("NuvadexTest", "Nuvadex");
    profile.writeString(ndxweb::kSection, "Login", " admin ");
    // The stored text is scrambled, and ReadServerSettings returns it readable in legacyPassword,
    // with the blanks around the login name trimmed.
    profile.writeString(ndxweb::kSection, "Password", ScrambleText("pw"));
    ndxweb::ServerSettings s = ndxweb::ReadServerSettings(profile);
    EXPECT_EQ(s.login, "admin");
    EXPECT_EQ(s.legacyPassword, "pw");
    // ls gets no password, so WriteLoginSettings has to carry the old one over as a hash;
    // otherwise changing the port would lose the login.
    ndxweb::LoginSettings ls;
    ls.port = 8081;
    ls.login = "admin";
    ndxweb::WriteLoginSettings(profile, ls);
    EXPECT_FALSE(profile.hasEntry(ndxweb::kSection, "Password"));
    s = ndxweb::ReadServerSettings(profile);
    EXPECT_EQ(s.port, 8081);
    EXPECT_TRUE(s.legacyPassword.empty());
    EXPECT_TRUE(ndxweb::VerifyPasswordHash(s.passwordHash, "pw"));
    EXPECT_FALSE(ndxweb::VerifyPasswordHash(s.passwordHash, "pW"));
}

TEST_F(Web, GuideTextsAreEscapedAndReloadFollowsTheGuideService) {
    const int64_t now = plat::now();
    // Start of the current hour: 7300 gives 7200. A programme from h - 3600 to h + 7200 then runs
    // for more than another hour, however late in the hour the test starts.
    const int64_t h = now - now % 3600;
    ASSERT_TRUE(WriteGuide(plat::dataFolder(), {{1, "One", {{"<script>alert(1)</script>", "a & b", h - 3600, h + 7200}}},
                                                 {2, "Two <b>", {{"Old Show", "", h - 3600, h + 7200}}}}));
    StartServer();
    ndxweb::ServerWindow w(server_);
    ASSERT_TRUE(w.Create());
    std::string page = BodyOf(Get("/EPG.ndx"));
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // This covers the whole page, so its own markup must not contain a bare script tag either.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("a &amp; b"), std::string::npos);
    EXPECT_NE(page.find("Two &lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("Old Show"), std::string::npos);

    const int before = server_->Guide().ReloadCount();
    EXPECT_EQ(BodyOf(Get("/EPG.ndx")).find("New Show"), std::string::npos);
    EXPECT_EQ(server_->Guide().ReloadCount(), before);  // nothing changed: no reload

    // wParam 1 (nothing new) is ignored; 0 makes the next page load the new guide.
    plat::postMessage(w.handle(), ndxweb::WM_NDX_GUIDE_UPDATED, 1, 0);
    plat::LoopOptions o;
    o.timeoutMs = 200;
    // The condition is never true, so the loop runs for the full 200 ms and the posted message
    // gets handled; posting alone does not call the window.
    plat::runUntil([] { return false; }, o);
    EXPECT_EQ(BodyOf(Get("/EPG.ndx")).find("New Show"), std::string::npos);
    ASSERT_TRUE(WriteGuide(plat::dataFolder(), {{1, "One", {{"New Show", "", h - 3600, h + 7200}}}}));
    // Posted after the new guide is on disk; in the other order a page requested in between could
    // load the old data again.
    plat::postMessage(w.handle(), ndxweb::WM_NDX_GUIDE_UPDATED, 0, 0);
    plat::runUntil([] { return false; }, o);
    page = BodyOf(Get("/EPG.ndx"));
    EXPECT_NE(page.find("New Show"), std::string::npos);
    EXPECT_EQ(page.find("Old Show"), std::string::npos);
    EXPECT_NE(std::find_if(w.LogLines().begin(), w.LogLines().end(), [](const std::string& l) { return l == "New guide data"; }),
              w.LogLines().end());
}

TEST_F(Web, PagesDuringReloadsKeepTheirSnapshot) {
    const int64_t now = plat::now();
    std::vector<Chan> chans;
    for (int c = 1; c <= 12; ++c) {
        Chan ch{c, "C" + std::to_string(c), {}};
        // The 40 programmes of 900 s join without gaps from now - 9000 to now + 27000, so one is
        // on the air whenever a page is built.
        for (int p = -10; p < 30; ++p)
            ch.progs.push_back({"P" + std::to_string(p), "", now + p * 900, now + (p + 1) * 900});
        chans.push_back(ch);
    }
    ASSERT_TRUE(WriteGuide(plat::dataFolder(), chans));
    StartServer();
    std::atomic<int> ok{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            for (int k = 0; k < 10; ++k) {
                plat::net::Socket s;
                std::string out;
                if (s.connect("127.0.0.1", port_, 2000) && s.sendAll(std::string("GET /EPG.ndx HTTP/1.0\r\n\r\n"), 2000)) {
                    char buf[8192];
                    long n;
                    while ((n = s.receive(buf, sizeof buf, 10000)) > 0)
                        out.append(buf, static_cast<size_t>(n));
                }
                // C10 is one of the last channels, so a page that was cut short before it does not
                // count.
                if (StatusOf(out) == 200 && out.find("C10") != std::string::npos)
                    ok++;
            }
            finished++;
        });
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 1;
    // The condition also does the disturbing: whenever the loop evaluates it, the guide is marked
    // stale, so reloads fall between and during the 4 x 10 page requests.
    plat::runUntil([&] {
        server_->Guide().Invalidate();
        return finished.load() == 4;
    }, o);
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(ok.load(), 40);
    EXPECT_GT(server_->Guide().ReloadCount(), 1);
}

// A recording service that answers GetState (dispatch id 5) for the schedules it knows.
class TestRecorder : public plat::Dispatch {
public:
    // Atomic so that invoke may run on another thread than the test. knownId has no such
    // protection and is set before the object is registered.
    std::atomic<int> calls{0};
    std::string knownId;
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args, plat::Variant* result) override {
        if (id != 5 || args.size() != 2)
            return plat::DISP_E_MEMBERNOTFOUND;
        calls++;
        std::string sid;
        plat::Variant s;
        if (args[1].changeType(plat::VT_BSTR, s) == plat::S_OK)
            sid = s.rawString();
        // State 2, which the page shows as Recording, is given for the known id together with
        // number 0, the m_nCapIndex of the booked schedule. An id that cannot be turned into text
        // is compared as an empty string.
        if (result)
            *result = plat::Variant(static_cast<int16_t>(sid == knownId && args[0].toInt32() == 0 ? 2 : 0));
        return plat::S_OK;
    }
};

TEST_F(Web, ScheduleStatesComeFromTheRecordingService) {
    const int64_t now = plat::now();
    const int64_t h = now - now % 3600;
    ASSERT_TRUE(WriteGuide(plat::dataFolder(), {{1, "One", {{"Taped", "", h, h + 7200}}}}));
    CRecItem rec;
    rec.m_sChannelID = "1 One";
    rec.m_start = h;
    rec.m_end = h + 7200;
    rec.m_nCapIndex = 0;
    rec.m_sProgName = "Taped";
    std::vector<CRecItem> list{rec};
    ASSERT_TRUE(CScheduleFiles(plat::dataFolder() + "/Guide").SaveSchedules(list).ok());

    const std::string clsid = "{5A1E7C1D-2B9E-4C61-9D3A-7E5F0B1C2D3E}";
    plat::ModuleInfo info;
    plat::ClassInfo c;
    c.clsid = clsid;
    c.progId = "ZTVRec.Ctrl";
    info.classes.push_back(c);
    // The program path does not exist, so nothing can be started from this entry; calls have to
    // reach the object registered as active below.
    ASSERT_EQ(plat::registerModule(info, base_ + "/no-such-program"), plat::S_OK);
    plat::Ref<TestRecorder> recorder(new TestRecorder);
    // Read from list, the vector that was saved; rec is a separate copy that the save cannot
    // change.
    recorder->knownId = list[0].m_sID;
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(recorder.get(), plat::Guid::parse(clsid).value(), &cookie), plat::S_OK);

    StartServer();
    const std::string page = BodyOf(Get("/EPG.ndx"));
    plat::revokeActiveObject(cookie);
    EXPECT_GE(recorder->calls.load(), 1);
    // The two leading spaces tell the visible label from the class name TVListCellRecording, which
    // contains the same word.
    EXPECT_NE(page.find("  Recording"), std::string::npos);
    EXPECT_NE(page.find("TVListCellRecording"), std::string::npos);
    EXPECT_NE(page.find("Action=Delete"), std::string::npos);
}

} // namespace
