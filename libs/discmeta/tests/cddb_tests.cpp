// The CDDB client against a loopback peer serving real records.
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "cd_test.h"
#include "cddb.h"
#include "cddb_peer.h"
#include "plat/base/sync.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"

using namespace dmtest;
using discmeta::CCDDB;
using discmeta::CCDDBQueryResult;
using discmeta::CCDDBRecord;

namespace {

// Runs the CDDB client and the disc lookup against a peer on the loopback address and checks the
// requests sent, the parsing of replies and records, and the errors reported. Some tests hand
// reply or record text straight to the static parsers; others start a CddbPeer whose reply
// function plays the server, then call Query and Read or the module's GetDiscMeta. The lookup
// finds its peer through the CDDBServer profile setting, which must be written before the call.
// Record texts come from data files, and one that can't be read gives an empty string, so the
// parse that follows fails.
std::string fileText(const std::string& name) { return plat::readFile(dataFile(name)).value_or(""); }

discmeta::CCDDBSite site(int port) {
    discmeta::CCDDBSite s;
    s.m_sHost = "127.0.0.1";
    s.m_nPort = port;
    return s;
}

// Fixes the user and host names that go into the hello field; otherwise the request lines would
// depend on the machine running the test.
class TestClient : public CCDDB {
public:
    std::string GetUserName() override { return "user"; }
    std::string GetHostName() override { return "box"; }
};

} // namespace

TEST(Cddb, RequestsAreTheExactGetLines) {
    CddbPeer peer([](const std::string& req) {
        if (req.find("cddb+query") != std::string::npos) return http("200 rock 0501a202 Two / Tracks\r\n");
        return readReply("rock", "6909aa09", fileText("cddb/dire_straits.xmcd"));
    });
    TestClient c;
    // Two tracks and the lead-out. The query counts the tracks without the lead-out and sends the
    // lead-out as whole seconds: 31500 / 75 = 420.
    discmeta::TrackPositions p = {discmeta::CCDDBTrackPosition::fromFrames(150, true),
                                  discmeta::CCDDBTrackPosition::fromFrames(15765, true),
                                  discmeta::CCDDBTrackPosition::fromFrames(31500, true)};
    std::vector<CCDDBQueryResult> results;
    // The id agrees with these positions by the freedb rule: the tracks start at 2 and 210
    // seconds, whose digits add up to 5; the length is 420 - 2 = 418, or 0x1a2; and there are 2
    // tracks.
    ASSERT_TRUE(c.Query(site(peer.port()), 0x0501a202, p, results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].m_sCategory, "rock");
    EXPECT_EQ(results[0].m_sArtist, "Two");
    CCDDBRecord rec;
    ASSERT_TRUE(c.Read(site(peer.port()), 0x6909aa09, "rock", rec));
    // The requests are compared whole, so the Host line with its port must be the last header, and
    // an added header would fail the test.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n\r\n";
    std::vector<std::string> reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0], "GET /~cddb/cddb.cgi?cmd=cddb+query+0501a202+2+150+15765+420&hello=user+box+MfcCDDB+1.26&proto=6 "
                       "HTTP/1.0\r\n" + host);
    EXPECT_EQ(reqs[1], "GET /~cddb/cddb.cgi?cmd=cddb+read+rock+6909aa09&hello=user+box+MfcCDDB+1.26&proto=6 "
                       "HTTP/1.0\r\n" + host);
    EXPECT_EQ(rec.m_sArtist, "DIRE STRAITS");
    EXPECT_EQ(rec.m_sTitle, "Dire Straits");
    EXPECT_EQ(rec.m_nYear, 1978);
    EXPECT_EQ(rec.m_sGenre, "Rock");
    EXPECT_EQ(rec.m_nDiscLength, 2476);
    EXPECT_EQ(rec.m_nRevision, 7);
    // The submitter line is split at spaces into name, version and a comment, which may be empty.
    EXPECT_EQ(rec.m_sSubmitter, "EasyCDDAExtractor");
    EXPECT_EQ(rec.m_sSubmitterVersion, "5.1.0");
    EXPECT_EQ(rec.m_sSubmitterComment, "");
    EXPECT_EQ(rec.m_FrameOffsets, (std::vector<int>{150, 18051, 42248, 57183, 75952, 89333, 114384, 142453, 163641}));
    ASSERT_EQ(rec.m_TrackTitles.size(), 9u);
    EXPECT_EQ(rec.m_TrackTitles[5], "Sultans of swing");
    // The extended text keeps its leading space, so values are not trimmed.
    EXPECT_EQ(rec.m_sExtData, " YEAR: 1978 ID3G: 17");
    EXPECT_TRUE(rec.m_PlayOrder.empty());
}

TEST(Cddb, RammsteinRecordParses) {
    CCDDBRecord rec;
    ASSERT_TRUE(CCDDB::ParseRecord(fileText("cddb/rammstein.xmcd"), rec));
    EXPECT_FALSE(rec.m_sArtist.empty());
    EXPECT_EQ(rec.m_TrackTitles.size(), rec.m_TrackExtData.size());
    // Titles, extended texts and frame offsets run in parallel, one of each per track.
    EXPECT_EQ(rec.m_FrameOffsets.size(), rec.m_TrackTitles.size());
}

TEST(Cddb, LibcddbCacheGivesItsExpectedParses) {
    // The cache's records carry no "Submitted via:" line and most not an EXTT line per title: as they
    // stand they fail as a whole; with those lines added their joined fields are libcddb's.
    for (const plat::DirEntry& e : plat::listFolder(dataFile("cddb/libcddb-cache"))) {
        SCOPED_TRACE(e.name);
        const std::string xmcd = fileText("cddb/libcddb-cache/" + e.name);
        CCDDBRecord rec;
        EXPECT_FALSE(CCDDB::ParseRecord(xmcd, rec));
        std::string withSubmitter = xmcd;
        // Put ahead of DISCID= so that it stands among the comment lines at the head of the
        // record.
        withSubmitter.insert(withSubmitter.find("DISCID="), "# Submitted via: libcddb 1.3.2\n");
        // A one-character comment counts as empty, so their offset "0" would not count.
        if (size_t zero = withSubmitter.find("#      0\n"); zero != std::string::npos)
            withSubmitter.replace(zero, 9, "#      150\n");
        for (int t = 0; t < 99; ++t) {
            const std::string n = std::to_string(t);
            // The newline and the equals sign pin the match to a whole key, so TTITLE1 is not
            // found in TTITLE10.
            if (withSubmitter.find("\nTTITLE" + n + "=") != std::string::npos &&
                withSubmitter.find("\nEXTT" + n + "=") == std::string::npos)
                withSubmitter += "EXTT" + n + "=\n";
        }
        ASSERT_TRUE(CCDDB::ParseRecord(withSubmitter, rec));

        std::map<std::string, std::string> expected;
        std::vector<std::pair<std::string, std::string>> tracks;  // title, artist
        for (const std::string& line : plat::split(fileText("cddb/libcddb-expected/" + e.name + ".txt"), '\n')) {
            size_t colon = line.find(':');
            if (line.starts_with("  [")) {
                // The title ends at the last "' by " and the length starts at the last " (", so
                // quotes and brackets inside a title survive: 'Don't Go' by X (1:00) gives Don't
                // Go and X.
                size_t q1 = line.find('\''), q2 = line.rfind("' by ");
                size_t paren = line.rfind(" (");
                tracks.emplace_back(line.substr(q1 + 1, q2 - q1 - 1), line.substr(q2 + 5, paren - q2 - 5));
            } else if (colon != std::string::npos && !line.starts_with(" ")) {
                // Indented lines other than tracks are passed over; the rest are taken as a key
                // and value split at the first colon.
                expected[line.substr(0, colon)] = plat::trim(line.substr(colon + 1));
            }
        }
        EXPECT_EQ(rec.m_sArtist, expected["Artist"]);
        EXPECT_EQ(rec.m_sTitle, expected["Title"]);
        // Not every expected file need name a genre or year. The count comes first because
        // indexing the map would add an empty entry.
        if (expected.count("Genre")) {
            EXPECT_EQ(rec.m_sGenre, expected["Genre"]);
        }
        if (expected.count("Year")) {
            EXPECT_EQ(std::to_string(rec.m_nYear), expected["Year"]);
        }
        ASSERT_EQ(rec.m_TrackTitles.size(), tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            const auto& [title, artist] = tracks[i];
            // The expected files list an artist for each track. Where it differs from the disc's,
            // the record's text must have held both, so they are joined again before comparing.
            const std::string raw = artist == rec.m_sArtist ? title : artist + " / " + title;
            const std::string& got = rec.m_TrackTitles[i];
            // Track texts are kept whole; the split into artist and title is the caller's.
            EXPECT_TRUE(got == raw || got == rec.m_sArtist + " / " + title) << i << ": " << got;
        }
    }
}

TEST(Cddb, QueryReplyFormsAndTheChoiceRule) {
    std::vector<CCDDBQueryResult> r;
    // A no-match reply gives false just like a server error; the two are told apart by the
    // client's last error, not by the parser.
    EXPECT_FALSE(CCDDB::ParseQueryReply("202 No match for disc ID 000c4804.\r\n", r));
    ASSERT_TRUE(CCDDB::ParseQueryReply("211 Found inexact matches, list follows\nrock abc123 Artist One / Album One\n"
                                       "jazz def456 Artist Two / Album Two\n.\n", r));
    ASSERT_EQ(r.size(), 2u);
    // Ids shorter than eight digits are read as plain hex numbers, without padding on the right.
    EXPECT_EQ(r[1].m_dwDiscId, 0xdef456u);
    EXPECT_EQ(r[1].m_sTitle, "Album Two");
    ASSERT_TRUE(CCDDB::ParseQueryReply("200 rock abc123 The Artist / The Album\n", r));
    // The same vector is passed again, so this also shows that a new reply replaces the earlier
    // matches.
    EXPECT_EQ(r[0].m_sArtist, "The Artist");
    EXPECT_FALSE(CCDDB::ParseQueryReply("500 fail\n", r));
    EXPECT_FALSE(CCDDB::ParseQueryReply("401 Permission denied\n", r));

    // A slash with spaces around it wins over a bare one, which keeps AC/DC whole. A bare slash
    // splits when there is no spaced one, and without any slash the text is the title and the
    // artist stays empty.
    struct Line {
        const char* text;
        const char* artist;
        const char* title;
    } lines[] = {{"rock abc123 AC/DC / Back In Black", "AC/DC", "Back In Black"},
                 {"rock abc123 Artist/Title", "Artist", "Title"},
                 {"rock abc123 Artist / Title/With/Slashes", "Artist", "Title/With/Slashes"},
                 {"rock abc123 Artist Only", "", "Artist Only"}};
    for (const Line& l : lines) {
        CCDDBQueryResult q;
        ASSERT_TRUE(q.Parse(l.text)) << l.text;
        EXPECT_EQ(q.m_sArtist, l.artist);
        EXPECT_EQ(q.m_sTitle, l.title);
    }
    CCDDBQueryResult q;
    // A match needs a category, an id and a text; a line that ends earlier is refused.
    EXPECT_FALSE(q.Parse("rock"));
    EXPECT_FALSE(q.Parse("rock abc123"));

    auto m = [](const char* cat, const char* artist = "A") {
        CCDDBQueryResult x;
        x.m_sCategory = cat;
        x.m_sArtist = artist;
        return x;
    };
    // The picks follow one order: the first match outside misc and data whose artist is not "n-a",
    // then the last misc match, then index 0. In the second row the misc entries are at 1 and 3,
    // so 3 is picked; in the fifth, misc is taken even though its artist is "n-a".
    struct Choice {
        std::vector<CCDDBQueryResult> matches;
        int pick;
    } choices[] = {
        {{m("misc"), m("rock"), m("misc")}, 1},
        {{m("data"), m("misc"), m("data"), m("misc"), m("data")}, 3},
        {{m("data"), m("data")}, 0},
        {{m("rock", "n-a"), m("jazz")}, 1},
        {{m("rock", "n-a"), m("misc", "n-a"), m("data")}, 1},
        {{m("rock", "n-a")}, 0},
    };
    for (const Choice& c : choices) EXPECT_EQ(CCDDB::ChooseMatch(c.matches), c.pick);
    // An empty list gives -1, so a caller must check the result before using it as an index.
    EXPECT_EQ(CCDDB::ChooseMatch({}), -1);
}

TEST(Cddb, RecordRules) {
    // Ends inside the key lines, so that each case can append its own. The DISCID line lists two
    // ids, of which the first counts.
    const std::string base = "# xmcd\n#\n# Track frame offsets:\n#  150\n#  20000\n#\n# Disc length: 600 seconds\n#\n"
                             "# Revision: 3\n# Submitted via: tool 1.0 beta\n#\nDISCID=0a0b0c0d,0e0f0a0b\n";
    CCDDBRecord r;
    ASSERT_TRUE(CCDDB::ParseRecord(base + "DTITLE=Long Art\nDTITLE=ist / The \\\\Title\nTTITLE0=One\\nTwo\\tx\n"
                                          "TTITLE1=B\nEXTT0=\nEXTT1=\n..dotted=ignored\nTTITLE100=huge\n"
                                          "PLAYORDER=2,1,\n", r));
    // Repeated DTITLE lines are joined before the split at " / ", so a name cut in the middle
    // comes out whole.
    EXPECT_EQ(r.m_sArtist, "Long Artist");
    EXPECT_EQ(r.m_sTitle, "The \\Title");
    EXPECT_EQ(r.m_dwDiscId, 0x0a0b0c0du);
    EXPECT_EQ(r.m_sSubmitterComment, "beta");
    // The escapes for newline and tab are decoded, and TTITLE100 is left out: the list stays at
    // two titles instead of growing to reach that index.
    EXPECT_EQ(r.m_TrackTitles, (std::vector<std::string>{"One\nTwo\tx", "B"}));
    // The trailing comma adds no entry.
    EXPECT_EQ(r.m_PlayOrder, (std::vector<int>{2, 1}));
    // Without " / " artist and title are both the whole text.
    ASSERT_TRUE(CCDDB::ParseRecord(base + "DTITLE=Solo\n", r));
    EXPECT_EQ(r.m_sArtist, "Solo");
    // This differs from a query match, where text without a slash leaves the artist empty. The
    // entry also passes with two frame offsets and no titles, so those counts need not agree.
    EXPECT_EQ(r.m_sTitle, "Solo");
    // One submitter word, titles without their extended data, no disc id: the entry fails.
    std::string oneWord = base;
    // The 13 is the length of the replaced text; this and the lengths in the replacements below
    // must change along with the base record.
    oneWord.replace(oneWord.find("tool 1.0 beta"), 13, "tool");
    EXPECT_FALSE(CCDDB::ParseRecord(oneWord + "DTITLE=x\n", r));
    // Two titles with one EXTT line: the counts must be equal, as they are when both are zero.
    EXPECT_FALSE(CCDDB::ParseRecord(base + "DTITLE=x\nTTITLE0=a\nTTITLE1=b\nEXTT0=\n", r));
    std::string noId = base.substr(0, base.find("DISCID"));
    EXPECT_FALSE(CCDDB::ParseRecord(noId + "DTITLE=x\n", r));
    // Comment labels with nothing after them are read within the line: no length, no
    // revision, and an entry without its submitter words fails instead of throwing.
    std::string bare = base;
    bare.replace(bare.find("Disc length: 600 seconds"), 24, "Disc length:");
    bare.replace(bare.find("Revision: 3"), 11, "Revision:");
    ASSERT_TRUE(CCDDB::ParseRecord(bare + "DTITLE=x\n", r));
    EXPECT_EQ(r.m_nDiscLength, 0);
    EXPECT_EQ(r.m_nRevision, 0);
    std::string noSubmitter = bare;
    noSubmitter.replace(noSubmitter.find("Submitted via: tool 1.0 beta"), 28, "Submitted via:");
    EXPECT_FALSE(CCDDB::ParseRecord(noSubmitter + "DTITLE=x\n", r));
    // The reply's first line and closing dot end in CRLF while the record's lines end in a bare
    // newline, and both are accepted.
    EXPECT_TRUE(CCDDB::ParseReadReply("210 rock 0a0b0c0d\r\n" + bare + "DTITLE=x\n.\r\n", r));
    // A read reply other than 21x reads nothing.
    EXPECT_FALSE(CCDDB::ParseReadReply("401 Permission denied\r\n", r));
    // A good status code is not enough: a reply without a record after it fails too.
    EXPECT_FALSE(CCDDB::ParseReadReply("210 rock 0a0b0c0d\r\n", r));
}

TEST(Cddb, StallNoMatchAndOversizeFail) {
    TestClient c;
    discmeta::TrackPositions p = {discmeta::CCDDBTrackPosition::fromFrames(150, true),
                                  discmeta::CCDDBTrackPosition::fromFrames(31500, true)};
    std::vector<CCDDBQueryResult> results;
    {
        CddbPeer peer([](const std::string&) { return http("211 matches\r\nrock 12345678 A / B\r\n<stall>"); });
        // Kept short, since the peer holds the connection open after its first lines and the
        // client has to run into this limit.
        c.m_nTimeout = 150;
        EXPECT_FALSE(c.Query(site(peer.port()), 1, p, results));
        // A complete match had already arrived, but without the closing dot the reply is
        // unfinished and is not used.
        EXPECT_EQ(c.m_nLastError, ETIMEDOUT);
    }
    {
        // Two mebibytes follow the status line, which is more than the client accepts for one
        // reply.
        CddbPeer peer([](const std::string&) { return http("211 matches\r\n" + std::string(2 << 20, 'x')); });
        // The client is shared by the blocks of this test, so the short limit has to be raised
        // again for the peers that follow.
        c.m_nTimeout = 2000;
        EXPECT_FALSE(c.Query(site(peer.port()), 1, p, results));
        EXPECT_EQ(c.m_nLastError, EPROTONOSUPPORT);
    }
    {
        // A first piece ending right after the header is no longer a failure.
        CddbPeer peer([](const std::string&) { return http("200 rock 12345678 A / B\r\n"); });
        EXPECT_TRUE(c.Query(site(peer.port()), 1, p, results));
        // The error left by the block before is cleared by a successful query.
        EXPECT_EQ(c.m_nLastError, 0);
    }
    {
        // No match is an answer; an unexpected code is not.
        CddbPeer peer([](const std::string& req) {
            // Ids are sent as eight hex digits, so disc 1 gets the no-match answer and disc 2 the
            // error.
            return http(req.find("+00000001+") != std::string::npos ? "202 No match\r\n" : "500 Command syntax error\r\n");
        });
        EXPECT_FALSE(c.Query(site(peer.port()), 1, p, results));
        // False with a zero error means the server answered but doesn't know the disc; callers
        // must look at both.
        EXPECT_EQ(c.m_nLastError, 0);
        EXPECT_FALSE(c.Query(site(peer.port()), 2, p, results));
        EXPECT_EQ(c.m_nLastError, EPROTONOSUPPORT);
    }
    // Nobody listening.
    plat::net::Socket s;
    // Port 0 lets the system choose a free port; closing the socket then leaves a port that
    // refuses connections.
    ASSERT_TRUE(s.listen("127.0.0.1", 0));
    const int port = s.localAddress().port();
    s.close();
    EXPECT_FALSE(c.Query(site(port), 1, p, results));
    EXPECT_EQ(c.m_nLastError, ECONNREFUSED);
}

TEST(Cddb, GetDiscMetaFillsTheRecordFromTheServer) {
    // The tracks start at sectors 0, 600 and 1300, with the lead-out at 2100. With the 150-sector
    // lead-in added, the query carries 150, 750 and 1450.
    CdImage img = writeImage(scratch("meta"), {{600}, {700}, {800}});
    offerDrives({&img});
    // Changed by the reply function on the peer's thread. This and the record are declared before
    // the peer, whose destructor joins that thread, so both outlive it.
    int reads = 0;
    std::string record = fileText("cddb/dire_straits.xmcd");
    // Three tracks with a long and an escaped title, an ISO-8859-1 genre.
    record = record.substr(0, record.find("TTITLE0"));
    record += "TTITLE0=" + std::string(300, 'a') + "\nTTITLE1=Line\\nBreak\nTTITLE2=Caf\xe9\nEXTT0=e0\nEXTT1=\nEXTT2=\n"
              "PLAYORDER=3,2,1\n";
    CddbPeer peer([&](const std::string& req) {
        if (req.find("cddb+query") != std::string::npos)
            return http("211 close\r\nmisc 11111111 Misc / One\r\ndata 22222222 Data / Two\r\n"
                        "rock 6909aa09 DIRE STRAITS / Dire Straits\r\n.\r\n");
        ++reads;
        return readReply("rock", "6909aa09", record);
    });
    // Points the lookup at the peer, so it has to be set before GetDiscMeta is called.
    ASSERT_TRUE(plat::Profile().writeString("Music", "CDDBServer", "127.0.0.1:" + std::to_string(peer.port())));

    DiscRecord r;
    // Filled with 511 letters, so a copy that left out the terminating zero would show old text
    // after the new title.
    std::memset(r.titles[0].data(), 'z', 511);  // old text in a buffer
    ASSERT_TRUE(dm().GetDiscMeta(img.drive.c_str(), &r.rec));
    EXPECT_EQ(reads, 1);
    std::vector<std::string> reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    uint32_t id = 0;
    ASSERT_TRUE(discmeta::GetDiscId(id, img.drive.c_str()));
    // The query uses the id worked out from the disc in the drive, while the read uses the id of
    // the chosen match. By the freedb rule this disc is 0d001c03: digit sum 13, 28 seconds, 3
    // tracks.
    EXPECT_NE(reqs[0].find("cddb+query+" + hex8(id) + "+3+150+750+1450+"), std::string::npos) << reqs[0];
    EXPECT_NE(reqs[1].find("cddb+read+rock+6909aa09&"), std::string::npos);
    EXPECT_STREQ(r.rec.szArtist, "DIRE STRAITS");
    EXPECT_STREQ(r.rec.szTitle, "Dire Straits");
    EXPECT_STREQ(r.rec.szGenre, "Rock");
    EXPECT_EQ(r.rec.nYear, 1978);
    // The record's own id is stored, not the one computed from the disc.
    EXPECT_EQ(r.rec.dwDiscId, 0x6909aa09u);
    EXPECT_EQ(r.rec.nTracks, 3);
    // A title is cut to 255 characters even though the buffer holds 512 bytes.
    EXPECT_EQ(std::string(r.rec.pszTrackTitles[0]), std::string(255, 'a'));
    EXPECT_STREQ(r.rec.pszTrackTitles[1], "Line\nBreak");
    EXPECT_STREQ(r.rec.pszTrackTitles[2], "Caf\xc3\xa9");  // ISO-8859-1 reply read as such
    EXPECT_STREQ(r.rec.pszTrackExtData[0], "e0");
    EXPECT_EQ(r.rec.nPlayOrder[0], 3);
    EXPECT_EQ(r.rec.nPlayOrder[2], 1);
    EXPECT_EQ(r.rec.nPlayOrder[3], -1);
    // The frame offsets come from the server's record, which still lists nine, while the track
    // starts below are worked out from the drive.
    EXPECT_EQ(r.rec.nFrameOffsets[8], 163641);
    // The entry after the last track is the lead-out in seconds: (2100 + 150) / 75 = 30.
    EXPECT_EQ(r.rec.nTrackStarts[3], (img.starts[3] + 150) / 75);
    EXPECT_STREQ(r.rec.szSubmitter, "EasyCDDAExtractor");
}

TEST(Cddb, NoMatchSendsNoRead) {
    CdImage img = writeImage(scratch("nomatch"), {{600}});
    offerDrives({&img});
    CddbPeer peer([](const std::string&) { return http("202 No match for disc ID 000c4804.\r\n"); });
    ASSERT_TRUE(plat::Profile().writeString("Music", "CDDBServer", "127.0.0.1:" + std::to_string(peer.port())));
    DiscRecord r;
    r.rec.nTracks = 0;
    EXPECT_FALSE(dm().GetDiscMeta(img.drive.c_str(), &r.rec));
    // One request: without a match there is nothing to read.
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(r.rec.nTrackStarts[0], 0);  // untouched
    EXPECT_EQ(r.rec.szArtist[0], '\0');

    // A read reply that is not an entry fails the lookup and says so in errno.
    CddbPeer entryless([](const std::string& req) {
        if (req.find("cddb+query") != std::string::npos) return http("200 rock 0a0b0c0d A / B\r\n");
        return http("401 rock 0a0b0c0d No such CD entry in database.\r\n");
    });
    // The setting is written again while the first peer is still running, so the next lookup goes
    // to the second one.
    ASSERT_TRUE(plat::Profile().writeString("Music", "CDDBServer", "127.0.0.1:" + std::to_string(entryless.port())));
    // Cleared first, so that the value checked below must come from this call.
    errno = 0;
    EXPECT_FALSE(dm().GetDiscMeta(img.drive.c_str(), &r.rec));
    EXPECT_EQ(errno, EPROTONOSUPPORT);
    // Both steps were made, which shows that the failure came from the read and not from the
    // query.
    EXPECT_EQ(entryless.requests().size(), 2u);
    EXPECT_EQ(r.rec.szArtist[0], '\0');
}
