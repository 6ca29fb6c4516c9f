// The request stack and worker, and the reading of fetched XML by its real encoding.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "feedcore/fetch.h"
#include "feedcore/worker.h"
#include "plat/base/sync.h"

using namespace ndx::feed;

namespace {

TEST(FeedStack, NewestFirst) {
    CStack<CFeedRequest> s;
    for (const char* id : {"a", "b", "c"}) s.Push(std::make_unique<CFeedRequest>(CFeedRequest{id, 0}));
    std::string order;
    while (auto r = s.Pop()) order += r->sID;
    EXPECT_EQ(order, "cba");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Pop(), nullptr);
}

// A worker whose updates wait at a gate: requests queued while it is busy show the order
// and the merging of duplicates.
struct GatedWorker {
    plat::Event gate{true, false};
    plat::Event busy{true, false};
    std::mutex m;
    std::vector<std::string> updated, refreshed;
    bool result = true;
    CFeedWorker worker{[this](const std::string& id) {
                           busy.set();
                           gate.wait(10000);
                           std::lock_guard<std::mutex> h(m);
                           updated.push_back(id);
                           return result;
                       },
                       [this](const std::string& id) {
                           std::lock_guard<std::mutex> h(m);
                           refreshed.push_back(id);
                       }};
};

TEST(FeedWorker, ServesNewestFirstAndMergesPendingDuplicates) {
    GatedWorker g;
    g.worker.Start();
    g.worker.Queue("first", 0);
    ASSERT_TRUE(g.busy.wait(5000));
    EXPECT_TRUE(g.worker.Queue("A", 0));
    EXPECT_TRUE(g.worker.Queue("B", 1));
    EXPECT_FALSE(g.worker.Queue("A", 1));  // merged into the pending one
    EXPECT_TRUE(g.worker.Queue("first", 0));  // running is not pending: queued again
    EXPECT_EQ(g.worker.PendingCount(), 3u);
    g.gate.set();
    for (int i = 0; i < 200 && g.worker.PendingCount() > 0; ++i) plat::Event().wait(20);
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> h(g.m);
            if (g.refreshed.size() == 4) break;
        }
        plat::Event().wait(20);
    }
    g.worker.Stop();
    EXPECT_EQ(g.updated, (std::vector<std::string>{"first", "first", "B", "A"}));
    EXPECT_EQ(g.refreshed, g.updated);
}

TEST(FeedWorker, FailedUpdatesGiveNoRefreshAndStopDropsPending) {
    GatedWorker g;
    g.result = false;
    g.gate.set();
    g.worker.Start();
    g.worker.Start();  // once per worker
    g.worker.Queue("x", 0);
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> h(g.m);
            if (!g.updated.empty()) break;
        }
        plat::Event().wait(10);
    }
    g.worker.Stop();
    g.worker.Queue("late", 0);
    g.worker.Stop();
    EXPECT_EQ(g.worker.PendingCount(), 0u);
    EXPECT_EQ(g.updated, std::vector<std::string>{"x"});
    EXPECT_TRUE(g.refreshed.empty());
}

TEST(FeedFetch, CharsetOfContentType) {
    struct Case {
        const char* type;
        const char* charset;
    } cases[] = {
        {"text/xml;charset = us-ascii", "us-ascii"},
        {"application/rss+xml; charset=\"UTF-8\"", "utf-8"},
        {"text/xml; foo=bar; CHARSET=iso-8859-1", "iso-8859-1"},
        {"application/xml", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(charsetOf(c.type), c.charset) << c.type;
}

TEST(FeedFetch, EncodingFromBomThenHttpCharsetThenDeclaration) {
    const std::string latin = "<?xml version=\"1.0\" encoding=\"utf-8\"?><t>caf\xE9</t>";
    plat::xml::Document d;
    // The HTTP charset overrides the declaration.
    ASSERT_TRUE(loadXmlBody(latin, "text/xml; charset=iso-8859-1", d));
    EXPECT_EQ(d.documentElement().text(), "caf\xC3\xA9");
    // Without it the declaration holds, and these bytes are no UTF-8.
    EXPECT_FALSE(loadXmlBody(latin, "text/xml", d));
    // A byte-order mark beats the HTTP charset.
    const std::string bom = "\xEF\xBB\xBF<t>caf\xC3\xA9</t>";
    ASSERT_TRUE(loadXmlBody(bom, "text/xml; charset=iso-8859-1", d));
    EXPECT_EQ(d.documentElement().text(), "caf\xC3\xA9");
    // An unknown charset leaves the declaration to decide.
    ASSERT_TRUE(loadXmlBody("<t>x</t>", "text/xml; charset=no-such-set", d));
    // A zero byte inside the body is no end of the text.
    EXPECT_FALSE(loadXmlBody(std::string("<t>a\0b</t>", 10), "", d));
    EXPECT_FALSE(loadXmlBody("", "", d));
}

TEST(FeedFetch, PercentEncodeKeepsOnlyUnreserved) {
    EXPECT_EQ(percentEncode("New York & caf\xC3\xA9~-_."), "New%20York%20%26%20caf%C3%A9~-_.");
    EXPECT_EQ(percentEncode("a/b?c=d#e"), "a%2Fb%3Fc%3Dd%23e");
}

TEST(FeedFetch, ChildrenByLocalNameIgnoreNamespaces) {
    plat::xml::Document d;
    ASSERT_TRUE(d.loadXml("<r:RDF xmlns:r='urn:r' xmlns='urn:rss'><channel/><item/><x:item xmlns:x='urn:x'/></r:RDF>"));
    EXPECT_EQ(childrenByLocalName(d.documentElement(), "item").size(), 2u);
    EXPECT_TRUE(firstChildByLocalName(d.documentElement(), "channel"));
    EXPECT_FALSE(firstChildByLocalName(d.documentElement(), "title"));
}

} // namespace
