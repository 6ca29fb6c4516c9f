/*
 * Checks the guide store writer byte for byte against a layout built by the test itself, its
 * channel list and logo map against golden files, and the HTTP logo fetcher against a small local
 * server. The store tests share a fixture that gives each test an emptied folder, a source file
 * with a known write time and one writer. That writer is driven in a fixed order: set the job,
 * open, write each count before the items it announces, close. The store and the logo map take
 * their final place only at close, so some tests look at the folder midway.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "guide/epgstore.h"
#include "guidestore/guidestore.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"

namespace {

using ndx::test::hex;

// The store's form for short texts: one length byte, then the characters, so "c1" becomes 02 63 31
// and an empty text a single 00. The size must stay below 255, because that byte value opens the
// longer form checked in OpenPeriodAndLongTexts.
std::string str(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }

// Low byte first on any host: le(30, 4) gives 1E 00 00 00. n must not exceed 8, since shifting a
// 64-bit value by 64 is undefined.
std::string le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

class FakeFetcher : public ILogoFetcher {
public:
    explicit FakeFetcher(std::map<std::string, std::string> logos) : m_logos(std::move(logos)) {}
    std::optional<std::string> Fetch(const std::string& address) override {
        auto it = m_logos.find(address);
        if (it == m_logos.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::string> m_logos;
};

class EpgStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = ndx::test::home() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder carries the test's name, so files left by an earlier run would otherwise
        // still be there and upset the folder listings.
        plat::removeTree(m_dir);
        ASSERT_TRUE(plat::makeFolders(m_dir));
        m_source = m_dir + "/epg.xml";
        m_storePath = m_dir + "/EpgData.db";
        ASSERT_TRUE(plat::writeFileAtomic(m_source, "<tv/>"));
        // A fixed last-write time makes the header's source time known:
        // 2020-01-01 00:00:00 UTC = FILETIME 0x01D5C03669050000.
        struct timespec ts[2] = {{1577836800, 0}, {1577836800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, m_source.c_str(), ts, 0), 0);
        m_store.SetJob(m_source, m_storePath, 1);
        // Without the entry the period is five days, which SmallStoreGoldenBytes relies on; a 3
        // left by OpenPeriodAndLongTexts would move the stored end time.
        plat::appProfile().deleteEntry("EPG", "DownloadDays");
    }
    void TearDown() override { SetGuideNowForTesting(0); }

    // Builds the expected header without the writer: signature, start, end, an 80-byte block whose
    // first byte is the source kind, source path, source write time. Comparing against it also
    // pins the zero bytes of the block.
    std::string Header(int64_t start, int64_t end, uint32_t kind = 1) const {
        std::string h = str("ZTEPG1.1") + le(static_cast<uint64_t>(start), 8) + le(static_cast<uint64_t>(end), 8);
        std::string block(80, '\0');
        block[0] = static_cast<char>(kind);
        h += block;
        std::string src = m_source;
        h += src.size() < 255 ? str(src) : std::string();
        // The high half of the FILETIME comes first, each half low byte first: 36 C0 D5 01 00 00
        // 05 69. A single le(value, 8) would swap the halves.
        h += le(0x01D5C036, 4) + le(0x69050000, 4);
        return h;
    }

    std::string m_dir, m_source, m_storePath;
    CEpgStore m_store;
};

} // namespace

TEST_F(EpgStoreTest, SmallStoreGoldenBytes) {
    ASSERT_EQ(m_store.EPGOpen(1000000000), 0);
    m_store.EPGWriteChannelsNumber(1);
    m_store.EPGWriteChannelId("c1");
    m_store.EPGWriteProgsNumber("c1", 2);
    // The end time of -1 has to come out as a full 64-bit value, eight FF bytes in the expected
    // text.
    m_store.EPGWriteProgData("c1", "News", "Daily news", "", "TV-G", "", "", "2020", "", 30, 0, 1000000000, -1);
    m_store.EPGWriteProgCategoriesNumber("c1", 0);
    m_store.EPGWriteProgCrewNumber("c1", 0);
    m_store.EPGWriteProgData("c1", "Film", "", "Chapter 1", "", "PG", "3/4", "", "EP1", 90, 5, 1000001800, 1000007200);
    m_store.EPGWriteProgCategoriesNumber("c1", 1);
    m_store.EPGWriteProgCategory("c1", "Drama");
    m_store.EPGWriteProgCrewNumber("c1", 1);
    m_store.EPGWriteProgCrewData("c1", "Actor", "Ann", "Lee");
    ASSERT_EQ(m_store.EPGClose(), 0);

    // 1000000000 plus 5 * 86400 gives an end of 1000432000. A program is eight texts, two 4-byte
    // numbers and two 8-byte times, then the counted categories and crew. Both counts are present
    // even when 0.
    std::string expected = Header(1000000000, 1000000000 + 5 * 86400) + le(1, 4) + str("c1") + le(2, 4);
    expected += str("News") + str("Daily news") + str("") + str("TV-G") + str("") + str("") + str("2020") + str("");
    expected += le(30, 4) + le(0, 4) + le(1000000000, 8) + le(UINT64_MAX, 8) + le(0, 4) + le(0, 4);
    expected += str("Film") + str("") + str("Chapter 1") + str("") + str("PG") + str("3/4") + str("") + str("EP1");
    expected += le(90, 4) + le(5, 4) + le(1000001800, 8) + le(1000007200, 8);
    expected += le(1, 4) + str("Drama") + le(1, 4) + str("Actor") + str("Ann") + str("Lee");

    auto bytes = plat::readFile(m_storePath);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(hex(bytes->substr(0, 9)), "08 5A 54 45 50 47 31 2E 31");
    EXPECT_EQ(hex(*bytes), hex(expected));

    // The store reads back through the shared reader.
    ndx::CGuideStoreReader rd;
    ASSERT_TRUE(rd.Open(m_storePath));
    ndx::CGuideStoreHeader h;
    ASSERT_TRUE(rd.ReadHeader(h));
    EXPECT_TRUE(h.bCurrentLayout);
    EXPECT_EQ(h.SourceKind(), 1u);
    EXPECT_EQ(h.sSource, m_source);
    EXPECT_TRUE(ndx::IsGuideStoreCurrent(m_storePath, m_source));
}

TEST_F(EpgStoreTest, OpenPeriodAndLongTexts) {
    SetGuideNowForTesting(1600000000);
    ASSERT_TRUE(plat::appProfile().writeInt("EPG", "DownloadDays", 3));
    // A start of 0 means the current guide time, here 1600000000; with three days the end is
    // 1600259200.
    ASSERT_EQ(m_store.EPGOpen(0), 0);
    m_store.EPGWriteChannelsNumber(1);
    m_store.EPGWriteChannelId(std::string(300, 'x'));
    ASSERT_EQ(m_store.EPGClose(), 0);
    auto bytes = plat::readFile(m_storePath);
    ASSERT_TRUE(bytes);
    std::string h = Header(1600000000, 1600000000 + 3 * 86400);
    ASSERT_GT(bytes->size(), h.size() + 7);
    EXPECT_EQ(hex(bytes->substr(0, h.size())), hex(h));
    // The offset skips the header and the 4-byte channel count. FF says that a 16-bit length
    // follows, and 2C 01, low byte first, is 0x012C, or 300.
    EXPECT_EQ(hex(bytes->substr(h.size() + 4, 3)), "FF 2C 01");
}

TEST_F(EpgStoreTest, StoreIsReplacedOnlyWhenComplete) {
    ASSERT_TRUE(plat::writeFileAtomic(m_storePath, "old store"));
    ASSERT_EQ(m_store.EPGOpen(1000), 0);
    m_store.EPGWriteChannelsNumber(0);
    // Readers still see the old store while the new one is written.
    EXPECT_EQ(plat::readFile(m_storePath).value_or(""), "old store");
    // An import that opens again without closing drops the half store.
    ASSERT_EQ(m_store.EPGOpen(1000), 0);
    m_store.EPGWriteChannelsNumber(0);
    EXPECT_EQ(plat::readFile(m_storePath).value_or(""), "old store");
    ASSERT_EQ(m_store.EPGClose(), 0);
    EXPECT_NE(plat::readFile(m_storePath).value_or(""), "old store");
    EXPECT_EQ(plat::listFolder(m_dir, "*.tmp-*").size(), 0u);

    // Out of order calls do nothing and say so.
    EXPECT_EQ(m_store.EPGWriteChannelsNumber(3), 1);
    EXPECT_EQ(m_store.EPGWriteProgData("", "", "", "", "", "", "", "", "", 0, 0, 0, 0), 1);
    EXPECT_EQ(m_store.EPGClose(), 1);
}

TEST_F(EpgStoreTest, OpenFailsWithoutGuideFileOrFolderAndKeepsOldStore) {
    ASSERT_TRUE(plat::writeFileAtomic(m_storePath, "old store"));
    // First the source is missing, then the store folder. Each cause has to fail the open on its
    // own.
    m_store.SetJob(m_dir + "/missing.xml", m_storePath, 1);
    EXPECT_EQ(m_store.EPGOpen(1000), 1);
    EXPECT_EQ(plat::readFile(m_storePath).value_or(""), "old store");
    m_store.SetJob(m_source, m_dir + "/no/such/folder/EpgData.db", 1);
    EXPECT_EQ(m_store.EPGOpen(1000), 1);
    EXPECT_EQ(plat::listFolder(m_dir, "*.tmp-*").size(), 0u);

    m_store.SetJob(m_source, "EpgData.db", 1);  // a store path without a folder
    // The channel list and the logo folder are placed beside the store, so without a folder in the
    // store path both opens are refused.
    EXPECT_EQ(m_store.ChansOpen(), 1);
    EXPECT_EQ(m_store.EPGImagesOpen(), 1);
}

TEST_F(EpgStoreTest, ChannelListGolden) {
    ASSERT_EQ(m_store.ChansOpen(), 0);
    m_store.ChansWriteData("c1", "A&B <1>", "It's \"here\"", "", 0, 5, 0);
    m_store.ChansWriteData("id&2", "Caf\xC3\xA9 \xE2\x82\xAC", "", "NBC", 12, 7, 2);
    ASSERT_EQ(m_store.ChansClose(), 0);
    auto bytes = plat::readFile(m_dir + "/channels.xml");
    auto golden = plat::readFile(NDX_DATA("channels.golden.xml"));
    ASSERT_TRUE(bytes && golden);
    EXPECT_EQ(*bytes, *golden);
}

TEST_F(EpgStoreTest, LogosAndMapGolden) {
    // The fake fetcher answers from this table alone; an address not in it counts as a failed
    // fetch.
    m_store.SetFetcherFactory([] {
        return std::make_unique<FakeFetcher>(std::map<std::string, std::string>{
            {"http://logos.example.com/one.png", "PNG1"},
            {"http://logos.example.com/two", "TWO"},
            {"http://logos.example.com", "HOST"},
            {"http://x.example/a.b/../../../../escape.sh", "EVIL"},
            {"http://x.example/logo.jpg?size=2", "JPG"},
        });
    });
    ASSERT_EQ(m_store.EPGImagesOpen(), 0);
    EXPECT_EQ(m_store.EPGImagesAdd("c1", "http://logos.example.com/one.png"), 0);
    EXPECT_EQ(m_store.EPGImagesAdd("c2", "http://unreachable.example.com/x.png"), 0);  // no line
    // The failed fetch for c2 used up no number, so this logo becomes img2.
    EXPECT_EQ(m_store.EPGImagesAdd("c3", "http://logos.example.com/two"), 0);
    EXPECT_EQ(m_store.EPGImagesAdd("c4", "http://logos.example.com"), 0);
    EXPECT_EQ(m_store.EPGImagesAdd("c&5", "http://x.example/a.b/../../../../escape.sh"), 0);
    EXPECT_EQ(m_store.EPGImagesAdd("c6", "http://x.example/logo.jpg?size=2"), 0);
    EXPECT_FALSE(plat::fileExists(m_dir + "/Images/map.xml"));  // put in place at the end
    ASSERT_EQ(m_store.EPGImagesClose(), 0);

    auto map = plat::readFile(m_dir + "/Images/map.xml");
    auto golden = plat::readFile(NDX_DATA("map.golden.xml"));
    ASSERT_TRUE(map && golden);
    EXPECT_EQ(*map, *golden);
    EXPECT_EQ(plat::readFile(m_dir + "/Images/img1.png").value_or(""), "PNG1");
    // A logo's name is img, a running number and the extension of the last path part, with any
    // query cut off. Without an extension .img is used, and the .com of a bare host is not taken
    // for one.
    EXPECT_EQ(plat::readFile(m_dir + "/Images/img2.img").value_or(""), "TWO");
    EXPECT_EQ(plat::readFile(m_dir + "/Images/img3.img").value_or(""), "HOST");
    EXPECT_EQ(plat::readFile(m_dir + "/Images/img4.sh").value_or(""), "EVIL");
    EXPECT_EQ(plat::readFile(m_dir + "/Images/img5.jpg").value_or(""), "JPG");
    // Nothing lands outside the logo folder.
    std::vector<std::string> names;
    for (const auto& e : plat::listFolder(m_dir)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Images", "epg.xml"}));

    // An existing logo map is kept with its logos.
    ASSERT_EQ(m_store.EPGImagesOpen(), 1);
    EXPECT_EQ(m_store.EPGImagesAdd("c9", "http://logos.example.com/one.png"), 1);
    EXPECT_EQ(m_store.EPGImagesClose(), 0);
    EXPECT_EQ(plat::readFile(m_dir + "/Images/map.xml").value_or(""), *golden);
    EXPECT_EQ(plat::listFolder(m_dir + "/Images").size(), 6u);
}

// Logos come through the suite's HTTP client: its redirects, compression and limits,
// the fetcher's own agent and cache header, and a stop that ends a stalled fetch.
TEST(LogoFetcher, FetchesThroughTheSharedHttpClient) {
    plat::net::Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    const int port = listener.localAddress().port();
    std::mutex m;
    std::vector<std::string> heads;
    std::atomic<bool> done{false};
    std::thread server([&] {
        // Each connection gets one request and is closed when c goes out of scope, so a redirect
        // arrives as a new connection. The limit on accept lets the loop notice done when nobody
        // connects.
        while (!done) {
            plat::net::Socket c;
            if (!listener.accept(c, 200)) continue;
            std::string head;
            char buf[4096];
            long n;
            // A request may arrive in pieces, so reading goes on to the blank line that ends the
            // head, or until receive returns 0 or less.
            while (head.find("\r\n\r\n") == std::string::npos && (n = c.receive(buf, sizeof buf, 5000)) > 0)
                head.append(buf, static_cast<size_t>(n));
            {
                // Recorded before the answer is sent, so once Fetch has its answer the main thread
                // finds the request in heads.
                std::lock_guard lock(m);
                heads.push_back(head);
            }
            if (head.rfind("GET /old.png ", 0) == 0)
                c.sendAll("HTTP/1.1 302 Found\r\nLocation: /logo.png\r\nContent-Length: 0\r\n\r\n", 5000);
            else if (head.rfind("GET /logo.png ", 0) == 0)
                c.sendAll("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n\r\nPNG1", 5000);
            else if (head.rfind("GET /stall.png ", 0) == 0)
                while (!done && c.receive(buf, sizeof buf, 50) != 0) {
                }
            else
                c.sendAll("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 5000);
        }
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::atomic<bool> stop{false};
    auto f = MakeHttpLogoFetcher(60000, [&] { return stop.load(); });
    EXPECT_EQ(f->Fetch(base + "/old.png").value_or("none"), "PNG1");
    EXPECT_FALSE(f->Fetch(base + "/missing.png"));
    {
        std::lock_guard lock(m);
        // Two fetches make three requests: /old.png, /logo.png after the redirect, and
        // /missing.png.
        ASSERT_EQ(heads.size(), 3u);
        for (const auto& h : heads) {
            EXPECT_NE(h.find("User-Agent: EPG Images\r\n"), std::string::npos) << h;
            EXPECT_NE(h.find("Cache-Control: no-cache\r\n"), std::string::npos) << h;
            // The shared client asks for compressed answers and undoes them.
            EXPECT_NE(h.find("Accept-Encoding: "), std::string::npos) << h;
        }
    }
    std::thread stopper([&] {
        for (;;) {
            {
                std::lock_guard lock(m);
                // The fourth request is /stall.png. Waiting for it means that stop is set while
                // the fetch is in progress, not before it began.
                if (heads.size() == 4) break;
            }
            std::this_thread::yield();
        }
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f->Fetch(base + "/stall.png"));
    // The server sends nothing for /stall.png and holds the connection until done is set further
    // down, so it cannot be what ended the fetch.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    stopper.join();
    // The server thread uses listener, heads and m, so it has to be ended and joined before they
    // go out of scope.
    done = true;
    server.join();
}

TEST(LogoFetcher, OnlyWebAddressesAreFetched) {
    std::string path = ndx::test::home() + "/secret.txt";
    // The file exists, so an empty result shows that the address was refused, not that there was
    // nothing to read.
    ASSERT_TRUE(plat::writeFileAtomic(path, "secret"));
    auto f = MakeHttpLogoFetcher();
    EXPECT_FALSE(f->Fetch("file://" + path));
    EXPECT_FALSE(f->Fetch(path));
}
