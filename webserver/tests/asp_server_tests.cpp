// Server pages through the running web server: form posts, cookies both ways, redirects
// and script errors on the wire.
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base/paths.h"
#include "web_server.h"
#include "webtest.h"

using namespace webtest;

namespace {

// Checks the bytes a running WebServer sends for server pages. The fixture copies the pages to a
// test folder and runs a server without login around each test; the requests are hand-written
// HTTP/1.0 text sent by Fetch to the port the server reports. The login test starts a server of
// its own, because it first needs a session id from Login.ndx.
class AspServer : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ndx::test::home() + "/asp/Pages";
        CopyPages(root_);
        plat::writeFileAtomic(root_ + "/broken.asp", "<p>x</p>\r\n<% y = 1 / 0 %>");
        ndxweb::ServerSettings s;
        s.bindAddress = "127.0.0.1";
        // With port 0 the system picks a free port, so the requests have to ask Port() after
        // Start.
        s.port = 0;
        s.documentRoot = root_;
        server_ = ndxweb::WebServer::Create(s, ndxweb::GuidePaths{plat::dataFolder()}, [](const std::string&) {});
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when server_ may still be null.
        if (server_)
            server_->Stop();
    }
    std::string root_;
    std::shared_ptr<ndxweb::WebServer> server_;
};

TEST_F(AspServer, FormPostSetsCookiesAndTheyComeBack) {
    const std::string body = "name=Ann&colour=blue";
    std::string a = Fetch(server_->Port(), "POST /form.asp HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(StatusOf(a), 200) << a;
    EXPECT_EQ(HeaderOf(a, "Content-Type"), "text/html");
    EXPECT_NE(BodyOf(a).find("Hello, Ann (blue)."), std::string::npos) << a;
    // The name cookie has an expiry, whose date is left unchecked; the colour cookie ends after
    // its path and so lasts for the browser session.
    EXPECT_NE(a.find("\r\nSet-Cookie: name=Ann; version=1;path=/;expires="), std::string::npos) << a;
    EXPECT_NE(a.find("\r\nSet-Cookie: colour=blue; version=1;path=/\r\n"), std::string::npos) << a;

    std::string b = Fetch(server_->Port(), "GET /form.asp HTTP/1.0\r\nCookie: name=Ann; colour=blue; visits=1\r\n\r\n");
    EXPECT_NE(BodyOf(b).find("Hello, Ann (blue)."), std::string::npos) << b;
    EXPECT_NE(BodyOf(b).find("Visits: 2"), std::string::npos);
}

TEST_F(AspServer, RedirectAndScriptError) {
    std::string r = Fetch(server_->Port(), "GET /form.asp?show=now HTTP/1.0\r\nCookie: name=Ann\r\n\r\n");
    EXPECT_EQ(StatusOf(r), 302) << r;
    EXPECT_EQ(r.rfind("HTTP/1.0 302 Object Moved\r\n", 0), 0u) << r;
    EXPECT_EQ(HeaderOf(r, "Location"), "now.asp");
    EXPECT_EQ(BodyOf(r), "");
    // A redirect carries no cookies, not even the name cookie that came with the request.
    EXPECT_EQ(r.find("Set-Cookie"), std::string::npos);

    std::string e = Fetch(server_->Port(), "GET /broken.asp HTTP/1.0\r\n\r\n");
    // A failing script still answers 200; the plain-text report replaces the output already
    // written, here the x paragraph.
    EXPECT_EQ(StatusOf(e), 200) << e;
    EXPECT_EQ(HeaderOf(e, "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(BodyOf(e), "Script error detected at line 1.\nSource line: y = 1 / 0 \nDescription: Division by zero");

    EXPECT_EQ(StatusOf(Fetch(server_->Port(), "GET /missing.asp HTTP/1.0\r\n\r\n")), 404);
}

// With a login, the session cookie belongs to the server: a page neither reads it nor
// sends it back (which would drop its HttpOnly and SameSite attributes), even when it
// asks for it by name.
TEST(AspServerLogin, PagesNeverSeeOrResendTheSessionCookie) {
    const std::string root = ndx::test::home() + "/asp-login/Pages";
    CopyPages(root);
    plat::writeFileAtomic(root + "/who.asp", "[<%= Request.Cookies(\"SESSIONID\") %>|<%= Request(\"SESSIONID\") %>|"
                                             "<%= Request.Cookies(\"lang\") %>|<%= Request.Cookies.Count %>]");
    ndxweb::ServerSettings s;
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.documentRoot = root;
    s.login = "admin";
    s.passwordHash = ndxweb::HashPassword("pw");
    auto server = ndxweb::WebServer::Create(s, ndxweb::GuidePaths{plat::dataFolder()}, [](const std::string&) {});
    ASSERT_TRUE(server->Start());
    const std::string login = Fetch(server->Port(), "GET /Login.ndx?Login=admin&Pass=pw HTTP/1.0\r\n\r\n");
    const std::string set = HeaderOf(login, "Set-Cookie");
    ASSERT_EQ(set.rfind("SESSIONID=", 0), 0u) << login;
    // 10 is the length of "SESSIONID=", so the id runs from there up to the first semicolon.
    const std::string id = set.substr(10, set.find(';') - 10);

    // $Path belongs to the cookie before it, so it has to go together with the session cookie.
    // Left behind, it would attach to lang, which would come back with a Path attribute.
    const std::string a = Fetch(server->Port(), "GET /who.asp HTTP/1.0\r\nCookie: lang=en; SESSIONID=" + id +
                                                    "; $Path=/\r\n\r\n");
    EXPECT_EQ(StatusOf(a), 200) << a;
    // The count is 2 because asking for the missing SESSIONID leaves an empty entry beside lang.
    // That entry must not be sent, as an empty cookie makes the browser drop its session.
    EXPECT_EQ(BodyOf(a), "[||en|2]");
    EXPECT_EQ(a.find("SESSIONID"), std::string::npos) << a;
    EXPECT_NE(a.find("\r\nSet-Cookie: lang=en\r\n"), std::string::npos) << a;
    server->Stop();
}

} // namespace
