// URL splitting and resolving, percent and form encoding.
#include <gtest/gtest.h>

#include "plat/net/url.h"

using namespace plat::net;

TEST(Url, SplitsEveryPart) {
    auto u = splitUrl("HTTP://user:pa%20ss@Example.ORG:8080/a/b.html?x=1&y=2#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "http");
    EXPECT_EQ(u->user, "user");
    EXPECT_EQ(u->password, "pa%20ss");
    EXPECT_EQ(u->host, "example.org");
    EXPECT_EQ(u->port, 8080);
    EXPECT_TRUE(u->explicitPort);
    EXPECT_EQ(u->path, "/a/b.html");
    EXPECT_EQ(u->query, "x=1&y=2");
    EXPECT_EQ(u->fragment, "top");
    EXPECT_EQ(u->pathAndQuery(), "/a/b.html?x=1&y=2");
    EXPECT_EQ(u->authority(), "example.org:8080");
    EXPECT_EQ(u->toString(false), "http://user:pa%20ss@example.org:8080/a/b.html?x=1&y=2");
}

TEST(Url, DefaultsAndIpv6) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://host", "host", 80, "/"},
        {"https://host/", "host", 443, "/"},
        {"http://[::1]:8000/stream", "::1", 8000, "/stream"},
        {"https://[FE80::1]/", "fe80::1", 443, "/"},
        {"http://host?q", "host", 80, "/"},
        {"icy://radio.example/live", "radio.example", 8000, "/live"},
        {"gopher://h/x", "h", 0, "/x"},
    };
    for (const Case& c : cases) {
        auto u = splitUrl(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
    }
    EXPECT_EQ(splitUrl("http://[::1]:8000/")->authority(), "[::1]:8000");
}

TEST(Url, RefusesMalformed) {
    for (const char* bad : {"", "host/path", "://host", "http://", "http://host:0/", "http://host:65536/",
                            "http://host:8x/", "http://ho st/", "http://host/a\nb", "http://[::1/",
                            "1http://host/", "http://user@/"})
        EXPECT_FALSE(splitUrl(bad)) << bad;
}

TEST(Url, ResolvesReferences) {
    const char* base = "http://h.example/a/b/c?q#f";
    struct Case {
        const char* ref;
        const char* want;
    } cases[] = {
        {"d", "http://h.example/a/b/d"},
        {"../d", "http://h.example/a/d"},
        {"../../../d", "http://h.example/d"},
        {"./", "http://h.example/a/b/"},
        {"/x/./y/../z", "http://h.example/x/z"},
        {"?n", "http://h.example/a/b/c?n"},
        {"#g", "http://h.example/a/b/c?q#g"},
        {"//other/p", "http://other/p"},
        {"https://s/p", "https://s/p"},
        {"d?x=1#y", "http://h.example/a/b/d?x=1#y"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveUrl(base, c.ref), c.want) << c.ref;
    EXPECT_EQ(resolveUrl("no url", "x"), "");
}

TEST(Url, PercentAndFormEncoding) {
    EXPECT_EQ(percentEncode("a b/c~d\xC3\xA9"), "a%20b%2Fc~d%C3%A9");
    EXPECT_EQ(percentEncode("/a b/", "/"), "/a%20b/");
    EXPECT_EQ(percentDecode("a%20b%2fc%C3%A9"), "a b/c\xC3\xA9");
    EXPECT_EQ(percentDecode("100%"), "100%");
    EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(percentDecode("a+b"), "a+b");
    EXPECT_EQ(percentDecode("a+b", true), "a b");
    EXPECT_EQ(percentDecode("%00x").size(), 2u);

    const FormFields f = {{"name", "Tom & Jerry"}, {"q", "a=b+c"}, {"empty", ""}, {"\xC3\xA9", "%"}};
    const std::string enc = formEncode(f);
    EXPECT_EQ(enc, "name=Tom+%26+Jerry&q=a%3Db%2Bc&empty=&%C3%A9=%25");
    EXPECT_EQ(formDecode(enc), f);
    const FormFields g = formDecode("a=1&&b&c=x=y");
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1], (std::pair<std::string, std::string>{"b", ""}));
    EXPECT_EQ(formValue(g, "c"), "x=y");
    EXPECT_FALSE(formValue(g, "z"));
}
