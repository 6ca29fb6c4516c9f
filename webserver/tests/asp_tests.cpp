// Server pages: conversion, includes, the Request/Response/Server objects and cookies,
// run through the same entry the HTTP layer calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "asp.h"

namespace fs = std::filesystem;
using namespace ndxweb;

namespace {

// Runs server pages in process, without a socket, and checks the answer object that comes back.
// Page writes its text to sub/page.asp below a temporary document root and passes it to RunAspPage
// with the query, form and cookie header of the case. The conversion tests look one step earlier,
// at the script a page is turned into before it runs, and two tests use the cookie and engine
// classes directly. The tests at the end run the pages in NDX_WEB_PAGES through the same entry.
class AspPages : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // The process id and the test name give each test its own folder, so tests running at the
        // same time don't overwrite each other's pages.
        root_ = fs::path(tmp ? tmp : "/tmp") / ("asp-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // The page lives one level below the root, so an include can go up with ../ and still stay
        // inside the document root.
        fs::create_directories(root_ / "sub");
        // Resolves symbolic links in the temporary path, which must exist by then. MapPath and the
        // include messages are compared with root_ as text, so both sides need the same spelling.
        root_ = fs::canonical(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    // Binary mode keeps CR LF and lone LF as the test wrote them. The stream is a temporary that
    // closes at the end of the statement, so the file is complete before a page runs.
    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(root_ / rel, std::ios::binary) << text;
    }
    // Each call overwrites the same page file, so a table can run its cases in turn. A null cookie
    // stands for a request without a Cookie header; otherwise the string stays the caller's and
    // must live through the call.
    AspAnswer Page(const std::string& text, std::string query = {}, std::string form = {},
                   const std::string* cookie = nullptr, ndxscript::Budget budget = {}) {
        Write("sub/page.asp", text);
        AspRequest r;
        r.file = (root_ / "sub/page.asp").string();
        r.documentRoot = root_.string();
        r.query = std::move(query);
        r.form = std::move(form);
        r.cookie = cookie;
        r.serverVariables = {{"REQUEST_METHOD", "GET"}, {"SERVER_SOFTWARE", "NDX Web Server/1.0"}};
        return RunAspPage(r, {}, budget);
    }
    fs::path root_;
};

// Uses EXPECT because the ASSERT macros return without a value and so don't compile in a function
// that returns a string.
std::string Convert(const std::string& page) {
    std::string script;
    EXPECT_TRUE(CAspParser::ConvertPage(page, script));
    return script;
}

TEST(AspConvert, WorkedExampleGivesTheSixLineProgram) {
    const std::string page = "<html>\r\n<% n = 2 %>\r\n<p>Say \"hi\" <%= n %> times</p>\r\n";
    // Text becomes one Response.Write per line with its quotes doubled, and code is copied with
    // its trailing blank. The line break after the n = 2 block is text too, which gives the write
    // of an empty string with vbCrLf.
    EXPECT_EQ(Convert(page),
              "Response.Write \"<html>\" & vbCrLf\r\n"
              "n = 2 \r\n"
              "Response.Write \"\" & vbCrLf\r\n"
              "Response.Write \"<p>Say \"\"hi\"\" \"\r\n"
              "Response.Write  n \r\n"
              "Response.Write \" times</p>\" & vbCrLf\r\n");
}

TEST(AspConvert, Table) {
    // A lone LF is written as vbLf, not vbCrLf. Blanks before the equals sign are skipped, so both
    // spellings of the x expression become a write. An HTML comment does not hide the code inside
    // it, and a directive passes through as a script line starting with @.
    struct {
        const char* page;
        const char* script;
    } cases[] = {
        {"", ""},
        {"plain\r\ntext", "Response.Write \"plain\" & vbCrLf\r\nResponse.Write \"text\"\r\n"},
        {"<%=x%>", "Response.Write x\r\n"},
        {"<% =x %>", "Response.Write x \r\n"},
        {"a\"b\r\n", "Response.Write \"a\"\"b\" & vbCrLf\r\n"},
        {"<%@ Language=VBScript %>", "@ Language=VBScript \r\n"},
        {"x\ny", "Response.Write \"x\" & vbLf\r\nResponse.Write \"y\"\r\n"},
        {"<!-- <% a = 1 %> -->", "Response.Write \"<!-- \"\r\na = 1 \r\nResponse.Write \" -->\"\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Convert(c.page), c.script) << c.page;
    std::string script;
    // A block that is never closed fails the whole conversion, although there is good text before
    // it.
    EXPECT_FALSE(CAspParser::ConvertPage("a <% b", script));
}

TEST_F(AspPages, WorkedExampleOutput) {
    auto a = Page("<html>\r\n<% n = 2 %>\r\n<p>Say \"hi\" <%= n %> times</p>\r\n");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "text/html");
    // The empty line in the middle is the line break that followed the code block.
    EXPECT_EQ(a.body, "<html>\r\n\r\n<p>Say \"hi\" 2 times</p>\r\n");
}

TEST_F(AspPages, RequestResponseServerTable) {
    // Request(name) takes the form value before the query value, and of a repeated query name the
    // first. Names are case-sensitive, and a part without an equals sign is no entry: in
    // a=1&&b=&c, b exists and is empty while c does not exist. Values are decoded once, so %252B
    // ends as %2B.
    struct {
        const char* page;
        const char* query;
        const char* form;
        const char* body;
    } cases[] = {
        {"", "", "", ""},
        {"<%= Request(\"x\") %>", "x=q", "x=f", "f"},
        {"<%= Request(\"x\") %>", "x=q", "", "q"},
        {"<%= Request.QueryString(\"Name\") & \"|\" & Request.QueryString(\"name\") %>", "name=lower", "", "|lower"},
        {"<%= Request.QueryString(\"a\") & \"|\" & Request.QueryString(\"b\") & \"|\" & Request.QueryString.Exists(\"c\") %>",
         "a=1&&b=&c", "", "1||False"},
        {"<%= QueryString(\"v\") %>", "v=a%20b+c%252B", "", "a b c%2B"},
        {"<%= Request(\"dup\") %>", "dup=first&dup=second", "", "first"},
        {"<%= Request.Form(\"f\") %>", "", "f=%3Cb%3E", "<b>"},
        {"<%= Request.ServerVariables(\"REQUEST_METHOD\") %>", "", "", "GET"},
        {"<% Response.Write \"a\" : Response.End : Response.Write \"b\" %>", "", "", "a"},
        {"<% Response.Write \"a\" : Response.End : Response.Clear : Response.Write \"c\" %>", "", "", "c"},
        {"<% Response.Buffer = False %>x<%= Response.Buffer %>", "", "", "xFalse"},
        {"<%= Server.URLEncode(\"a b/c?d\" & Chr(233)) %>", "", "", "a+b/c%3Fd%E9"},
        {"<%= Server.HTMLEncode(\"<a href='x'>\" & Chr(34) & \"&\") %>", "", "", "&lt;a href=&apos;x&apos;&gt;&quot;&amp;"},
        {"<% Set o = Server.CreateObject(\"No.Such.Thing\") %><%= o Is Nothing %>", "", "", "True"},
        {"<% Set d = Server.CreateObject(\"Scripting.Dictionary\") : d(\"k\") = 5 %><%= d(\"k\") %>", "", "", "5"},
        {"<% For i = 1 To 3 %><%= i %>,<% Next %>", "", "", "1,2,3,"},
    };
    // Response.End does not stop the script: later writes are dropped until Response.Clear, which
    // is why one case yields "a" and the next "c". An unknown class gives Nothing from
    // CreateObject instead of an error. Chr(233) is encoded as the single byte E9, and URLEncode
    // leaves the slash alone.
    for (const auto& c : cases) {
        auto a = Page(c.page, c.query, c.form);
        EXPECT_EQ(a.status, 200) << c.page;
        EXPECT_EQ(a.body, c.body) << c.page;
    }
}

TEST_F(AspPages, RequestItemOfAMissingNameLeavesAnEmptyCookie) {
    // With no form or query value of that name the lookup reaches the cookies, where asking
    // creates an entry. Count is evaluated after that and already sees it.
    auto a = Page("<%= Request(\"nope\") & \"|\" & Request.Cookies.Count %>");
    EXPECT_EQ(a.body, "|1");
    ASSERT_EQ(a.setCookies.size(), 1u);  // the empty cookie tells the browser to drop it
    EXPECT_EQ(a.setCookies[0], "nope=; version=1;max-age=0");
}

TEST_F(AspPages, MapPath) {
    // A leading slash starts at the document root, other paths at the page's folder, hence sub/sub
    // for the second. Backslashes turn into slashes, and double slashes and .. are folded. None of
    // the files exists, so the mapping is done on the text alone.
    auto a = Page("<%= Server.MapPath(\"/img/../a.htm\") & \"|\" & Server.MapPath(\"sub\\b.htm\") & \"|\" & Server.MapPath(\"//x//y\") %>");
    EXPECT_EQ(a.body, root_.string() + "/a.htm|" + root_.string() + "/sub/sub/b.htm|" + root_.string() + "/x/y");
}

TEST_F(AspPages, RedirectAndErrors) {
    // The line break is taken out of the target, so what follows it stays part of the location and
    // does not become a header. Text written before or after the redirect is dropped.
    auto r = Page("<% Response.Write \"x\" : Response.Redirect \"/a.asp\" & vbCrLf & \"Set-Cookie: evil=1\" : Response.Write \"y\" %>");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, "/a.aspSet-Cookie: evil=1");
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.setCookies.empty());

    auto e = Page("before\r\n<% x = 1\r\ny = 2 / 0 %>\r\n");
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(e.body, "Script error detected at line 2.\nSource line: y = 2 / 0 \nDescription: Division by zero");

    // This one fails when the script is compiled. Only the start is compared, which leaves the
    // wording of the description open.
    auto c = Page("<% Class X %>");
    EXPECT_EQ(c.body.rfind("Script error detected at line 0.\nSource line: Class X \nDescription: ", 0), 0u) << c.body;

    // A page that cannot be converted gives an empty 200 answer without an error report.
    auto u = Page("a <% b");
    EXPECT_EQ(u.status, 200);
    EXPECT_EQ(u.body, "");
}

TEST_F(AspPages, EndlessLoopEndsWithTheBudgetError) {
    // Running out of time and running out of statements give the same message, so the result does
    // not depend on how fast the machine is.
    auto a = Page("<% Do : Loop %>", {}, {}, nullptr, {std::chrono::milliseconds(10000), 200000});
    EXPECT_EQ(a.body, "Script error detected at line 0.\nSource line: Do : Loop \nDescription: The page ran out of its time or statement budget");
}

TEST_F(AspPages, OutputStopsAtTheLimitWithAScriptError) {
    auto a = Page("<% s = Space(3000)\r\nResponse.Write s\r\nResponse.Write s %>", {}, {}, nullptr,
                  {std::chrono::milliseconds(10000), 100000, 4096});
    EXPECT_EQ(a.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(a.body, "Script error detected at line 2.\nSource line: Response.Write s \nDescription: Out of memory");
}

TEST_F(AspPages, Includes) {
    // Included text is converted like the page itself, so the expression in it must come out as 2.
    Write("sub/inc.inc", "[inc <%= 1 + 1 %>]");
    Write("sub/nest.inc", "(<!-- #include file=\"inc.inc\" -->)");
    fs::create_directories(root_ / "sub/deeper");
    Write("sub/deeper/x.inc", "<!-- #include file=\"inc.inc\" -->");
    Write("sub/self.inc", "<!-- #include file=\"self.inc\" -->");
    Write("top.inc", "top");
    // This file exists just above the document root, so its include fails because of where it lies
    // and not because it is missing.
    Write("../outside-" + std::to_string(::getpid()) + ".inc", "secret");
    // A virtual path without a leading slash is also looked up in the page's folder. Including a
    // file twice in a row is fine, but a file that includes itself ends with the load message
    // instead of recursing. An include comment that is never closed stays plain text. The message
    // shows the path as joined, with its .. parts still in it.
    struct {
        std::string page;
        std::string body;
    } cases[] = {
        {"a<!-- #INCLUDE FILE=\"inc.inc\" -->b", "a[inc 2]b"},
        {"<!-- #include virtual=\"inc.inc\" --><!-- #include virtual=\"inc.inc\" -->", "[inc 2][inc 2]"},
        {"<!-- #include file=\"nest.inc\" -->", "([inc 2])"},
        // Nested includes resolve against the requested page's folder.
        {"<!-- #include file=\"deeper/x.inc\" -->", "[inc 2]"},
        {"<!-- #include file=\"../top.inc\" -->", "top"},
        {"<!-- plain comment -->", "<!-- plain comment -->"},
        {"x<!-- #include file=\"inc.inc\"", "x<!-- #include file=\"inc.inc\""},
        {"<!-- #include file=\"missing.inc\" -->", "Couldn't load file: " + root_.string() + "/sub/missing.inc"},
        {"<!-- #include file=\"../../outside-" + std::to_string(::getpid()) + ".inc\" -->",
         "Couldn't load file: " + root_.string() + "/sub/../../outside-" + std::to_string(::getpid()) + ".inc"},
        {"<!-- #include file=\"self.inc\" -->", "Couldn't load file: " + root_.string() + "/sub/self.inc"},
    };
    for (const auto& c : cases) EXPECT_EQ(Page(c.page).body, c.body) << c.page;
    // The file is outside root_, so TearDown would leave it behind.
    fs::remove(root_ / ("../outside-" + std::to_string(::getpid()) + ".inc"));
}

TEST_F(AspPages, CookieTable) {
    // Cookies that came with the request are sent back, which is why cases that only read expect
    // some. For a repeated name the last value wins, unlike in the query string. A $Path after a
    // cookie becomes its attribute, yet reading Path gives an empty string; a header that starts
    // with $Path yields no cookies. In a cookie with keys, "b=" is kept as an empty key while "x"
    // without an equals sign is dropped.
    struct {
        const char* header;  // nullptr: none sent
        const char* page;
        const char* body;
        // The exact lines expected, in order. An empty value turns into max-age=0, which deletes
        // the cookie in the browser. A refused attribute raises error 5 and leaves the cookie as
        // it was, so c=v still goes out.
        std::vector<std::string> setCookies;
    } cases[] = {
        {"SESSIONID=abc; lang=en", "<%= Request.Cookies(\"lang\") %>", "en", {"SESSIONID=abc", "lang=en"}},
        {"$Version=1; a=b; $Path=/", "<%= Request.Cookies(\"a\").Path & \"|\" & Request.Cookies(\"a\") %>", "|b", {"a=b; Path=/"}},
        {"$Path=/; a=b", "<%= Request.Cookies.Count %>", "0", {}},
        {"a=a=1&b=2", "<%= Request.Cookies(\"a\").HasKeys & Request.Cookies(\"a\")(\"b\") %>", "True2", {"a=a=1&b=2"}},
        {"a=a=1&b=", "<% For Each k In Request.Cookies(\"a\") : Response.Write k & \";\" : Next %>", "a;b;", {"a=a=1&b"}},
        {"a=a=1&x", "<%= Request.Cookies(\"a\")(\"a\") & \"|\" & Request.Cookies(\"a\").Item() %>", "1|", {"a=a=1"}},
        {"n=1; n=2", "<%= Request.Cookies(\"n\") %>", "2", {"n=2"}},
        {nullptr, "<% Response.Cookies(\"c\") = \"\" %>", "", {"c=; version=1;max-age=0"}},
        {nullptr, "<% Response.Cookies(\"c\") = \"v\" : Response.Cookies(\"c\").Path = \"/\" %>", "", {"c=v; version=1;path=/"}},
        {nullptr, "<% Response.Cookies(\"c\") = \"v\" : Response.Cookies(\"c\").Secure = True %>", "", {"c=v; version=1;secure= "}},
        {nullptr, "<% Response.Cookies(\"c\") = \"v\" : Response.Cookies(\"c\").Expires = #2021-06-09 10:18:14# %>", "",
         {"c=v; expires=Wed, 09-Jun-2021 10:18:14 GMT"}},
        {nullptr, "<% Response.Cookies(\"c\")(\"k\") = \"v\" : Response.Cookies(\"c\")(\"j\") = \"w\" %><%= Response.Cookies(\"c\").HasKeys %>", "True",
         {"c=k=v&j=w"}},
        {nullptr, "<% Response.Cookies(\"c\" & vbCrLf & \"X: y\") = \"v\" & vbLf & \"Z\" %>", "", {"c%0D%0AX:+y=v%0AZ"}},
        // Values, keys and names go out encoded: a visitor's text never starts an attribute.
        {nullptr, "<% Response.Cookies(\"v\") = \"a; Domain=evil.example\" %>", "", {"v=a%3B+Domain%3Devil.example"}},
        {nullptr, "<% Response.Cookies(\"v\")(\"k;x\") = \"1&b=2\" %>", "", {"v=k%3Bx=1%26b%3D2"}},
        {"v=a%3B+b%26c; w=k%3Bx=1%26b%3D2", "<%= Request.Cookies(\"v\") & \"|\" & Request.Cookies(\"w\")(\"k;x\") %>", "a; b&c|1&b=2",
         {"v=a%3B+b%26c", "w=k%3Bx=1%26b%3D2"}},
        // Attribute values that hold ';', CR or LF are refused.
        {nullptr, "<% On Error Resume Next : Response.Cookies(\"c\") = \"v\" : Response.Cookies(\"c\").Path = \"/; Domain=evil.example\" : Response.Write Err.Number %>",
         "5", {"c=v"}},
        {nullptr, "<% On Error Resume Next : Response.Cookies(\"c\") = \"v\" : Response.Cookies(\"c\").Domain = \"a\" & vbCr & \"Set-Cookie: x=1\" : Response.Write Err.Number %>",
         "5", {"c=v"}},
        {"a=1; b=2", "<% For Each n In Request.Cookies : Response.Write n & Request.Cookies.Key(0) : Next %><%= IsEmpty(Request.Cookies.Key(5)) %>", "aabaTrue",
         {"a=1", "b=2"}},
    };
    for (const auto& c : cases) {
        // Holds the header for the length of the call, since Page takes a pointer. A null header
        // is passed on as null and not as an empty string.
        std::string header = c.header ? c.header : "";
        auto a = Page(c.page, {}, {}, c.header ? &header : nullptr);
        EXPECT_EQ(a.body, c.body) << c.page;
        EXPECT_EQ(a.setCookies, c.setCookies) << c.page;
    }
}

TEST(AspCookie, RenderRefusesTooLongText) {
    auto c = plat::makeObject<CCookie>();
    c->SetName("big");
    // 2100 characters cannot fit the limit of 2048 given to Render, so it must return false
    // instead of cutting the value.
    c->SetValue(std::string(2100, 'x'));
    std::string out;
    EXPECT_FALSE(c->Render(out, 2048));
    CCookieCollection coll;
    coll.AddCopy("big", *c);
    // The collection leaves out a cookie that is too long and reports nothing; the string that
    // went through both calls is still empty.
    coll.RenderSetCookie(out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(c->SetName(""));
    c->AddValue("k", "v");  // refused: the plain value is set
    EXPECT_FALSE(c->HasKeys());
}

TEST(AspEngine, UnknownClassIdAndUnknownNamedItem) {
    CScriptEngine e;
    plat::Guid other{};
    // A refused class id leaves the engine object usable: the error text tells the reason, and
    // CreateEngine with the right id then succeeds on the same object.
    EXPECT_FALSE(e.CreateEngine(other));
    std::string text;
    e.GetErrorText(text);
    EXPECT_EQ(text, "Failed to create script engine.");
    ASSERT_TRUE(e.CreateEngine(kScriptEngineClsid));
    std::string logged;
    e.SetLog([&](const std::string& l) { logged = l; });
    // Session is not an object the engine knows. The refusal shows up both in the error text and
    // in the log, each with the name, so a wrong item can be found from either.
    EXPECT_FALSE(e.AddNamedItem("Session", ItemVisible));
    e.GetErrorText(text);
    EXPECT_NE(text.find("unknown object named \"Session\""), std::string::npos);
    EXPECT_NE(logged.find("Session"), std::string::npos);
}

} // namespace

namespace {

// Runs a page in place from the pages folder with the default budget. The root is made canonical
// here because RunAspPage is called directly, without a WebServer whose Start would do it.
AspAnswer Shipped(const std::string& page, std::string query, std::string form, const std::string* cookie) {
    AspRequest r;
    r.documentRoot = fs::canonical(NDX_WEB_PAGES).string();
    r.file = r.documentRoot + "/" + page;
    r.query = std::move(query);
    r.form = std::move(form);
    r.cookie = cookie;
    r.serverVariables = {{"SERVER_SOFTWARE", "NDX Web Server/1.0"}};
    return RunAspPage(r);
}

// Matches only at the start of a cookie line, so a test can stop at "expires=" and leave the date
// unchecked.
bool HasCookie(const AspAnswer& a, const std::string& prefix) {
    for (const auto& c : a.setCookies)
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(ShippedPages, FormPageSavesAndReadsBackCookies) {
    // The name decodes to Ann <b>. The page shows it HTML-escaped, while the cookie holds it
    // URL-encoded again. No visits cookie came in, so the count starts at 1.
    auto a = Shipped("form.asp", "", "name=Ann+%3Cb%3E&colour=green", nullptr);
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(a.contentType, "text/html") << a.body;
    EXPECT_NE(a.body.find("<p id=\"greeting\">Hello, Ann &lt;b&gt; (green).</p>"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("Visits: 1"), std::string::npos);
    EXPECT_TRUE(HasCookie(a, "name=Ann+%3Cb%3E; version=1;path=/;expires="));
    EXPECT_TRUE(HasCookie(a, "visits=1; version=1;path=/"));

    // Without a form post the name comes from the cookie, and 3 visits become 4. No colour was
    // sent, so the greeting has no brackets.
    std::string cookie = "visits=3; name=Bob";
    auto b = Shipped("form.asp", "", "", &cookie);
    EXPECT_NE(b.body.find("Hello, Bob."), std::string::npos) << b.body;
    EXPECT_NE(b.body.find("Visits: 4"), std::string::npos);

    // Forgetting answers with the page (a redirect would carry no cookies) and empty
    // cookies that tell the browser to drop them.
    auto c = Shipped("form.asp", "forget=1", "", &cookie);
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.body.find("greeting"), std::string::npos) << c.body;
    EXPECT_TRUE(HasCookie(c, "name=; version=1;max-age=0")) << c.setCookies.size();
    EXPECT_TRUE(HasCookie(c, "visits=; version=1;max-age=0"));

    // The request brings two cookies, but the redirect sends none back.
    auto d = Shipped("form.asp", "show=now", "", &cookie);
    EXPECT_EQ(d.status, 302);
    EXPECT_EQ(d.location, "now.asp");
    EXPECT_TRUE(d.setCookies.empty());
}

// Whatever is typed as the name, and a colour that is none of the offered ones, never
// becomes a cookie attribute or a header of its own.
TEST(ShippedPages, FormPageIsSafeWithAnyName) {
    // Decoded, the name holds a semicolon, a Domain attribute and a line break with a Set-Cookie
    // header; the colour is "red; Path=/x".
    auto a = Shipped("form.asp", "", "name=x%3B+Domain%3Devil.example%0D%0ASet-Cookie%3A+a%3D1&colour=red%3B+Path%3D%2Fx",
                     nullptr);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(HasCookie(a, "name=x%3B+Domain%3Devil.example%0D%0ASet-Cookie:+a%3D1; version=1;path=/;expires="));
    for (const auto& c : a.setCookies) {
        EXPECT_EQ(c.find_first_of("\r\n"), std::string::npos) << c;
        // In the encoded name, evil.example is followed by %0D. A semicolon right after it would
        // mean the text had become a Domain attribute.
        EXPECT_EQ(c.find("evil.example;"), std::string::npos) << c;
        // A colour that is not on offer sets no cookie at all, not even an encoded one.
        EXPECT_EQ(c.rfind("colour=", 0), std::string::npos) << c;
    }
    EXPECT_EQ(a.body.find("Path=/x"), std::string::npos);
    // Read back, the name is the text that was typed, shown escaped.
    std::string cookie = "name=" + std::string("x%3B+Domain%3Devil.example%3Cb%3E");
    auto b = Shipped("form.asp", "", "", &cookie);
    EXPECT_NE(b.body.find("Hello, x; Domain=evil.example&lt;b&gt;."), std::string::npos) << b.body;
}

TEST(ShippedPages, NowPageWithoutTheGuideServiceSaysSo) {
    auto a = Shipped("now.asp", "", "", nullptr);
    // A script error would switch the type to text/plain, so this check also shows that the page
    // ran to its end without guide data.
    ASSERT_EQ(a.contentType, "text/html") << a.body;
    EXPECT_NE(a.body.find("<h1>On now</h1>"), std::string::npos) << a.body;
}

} // namespace
