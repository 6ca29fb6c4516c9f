/*
 * Checks the remote music client, the music page built on it and the covers the web server sends.
 * The first tests feed the client prepared replies in process, whole, cut and garbled. The later
 * ones talk to a running shell: MusicShellChecks holds the shared checks, and its two derived
 * fixtures supply the port, track paths and cover paths of their shell. The shell keeps its
 * selection, player and catalogue between requests, so the steps inside a check depend on their
 * order. Where the shell logs its requests, the codes sent are compared as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "music_link.h"
#include "music_pages.h"
#include "ndx_test.h"
#include "realshell.h"
#include "pages.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/ui/window.h"
#include "web_server.h"
#include "webtest.h"

using namespace ndxweb;
using namespace webtest;

namespace {

// ---- replies the client reads, fed in process --------------------------------------------

// Answers every query with one prepared reply and keeps the requests.
class CannedCarrier : public MusicCarrier {
public:
    // The carrier owns the reader it hands out, which stays valid until End or until the next
    // answered query replaces it. Commands and unanswered queries get null, yet their message is
    // recorded too.
    ndx::CArchiveReader* Send(const std::string& message, bool query) override {
        requests.push_back(message);
        if (!query || !answer)
            return nullptr;
        reader_ = std::make_unique<ndx::CArchiveReader>(reply);
        return reader_.get();
    }
    // True while the reply has unread bytes. This is what separates a reply that is a bare header
    // from one that brings a list.
    bool PayloadFollows() override { return reader_ && !reader_->AtEnd(); }
    void End() override { reader_.reset(); }
    std::string reply;
    bool answer = true;
    std::vector<std::string> requests;

private:
    std::unique_ptr<ndx::CArchiveReader> reader_;
};

// Serialises one message header with the link's tag. The cut and fuzz tests count on its length of
// 508 bytes: they start altering a reply at offset 508, where the payload begins.
std::string Header(int32_t code) {
    std::string s;
    ndx::CArchiveWriter w(s);
    ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, code).Write(w);
    return s;
}

// Writes the fields in wire order. The archive carries no field names, so swapping two strings
// here would still read without error but put the texts into the wrong members.
void WriteFileRecord(ndx::CArchiveWriter& w, const std::string& path, const std::string& genre) {
    w.WriteString(path);
    w << int32_t(5) << int64_t(0);
    for (const char* t : {"text", "img.png", "Artist", "Album"})
        w.WriteString(t);
    w.WriteString(genre);
    w.WriteString("2001");
    w.WriteString("1:00");
}

// A valid reply of each kind, with the number of records it holds.
struct Kind {
    const char* name;
    std::string reply;
    int records;
};

// The order of the list matters, because tests pick entries by number: 0 artists, 1 albums, 2
// files, 3 selected, 4 devices, 5 catalogs, 6 state. The names matter too, since RunKind chooses
// the query by them. New kinds belong at the end.
std::vector<Kind> Replies() {
    std::vector<Kind> kinds;
    auto make = [&](const char* name, int32_t code, int records, const std::function<void(ndx::CArchiveWriter&)>& body) {
        // A reply carries the code of its request plus 500, so the answer to 2022 is 2522.
        std::string s = Header(code + 500);
        {
            ndx::CArchiveWriter w(s);
            body(w);
        }
        kinds.push_back({name, s, records});
    };
    make("artists", NMS_GET_ARTISTS, 3, [](ndx::CArchiveWriter& w) {
        w << int32_t(3);
        for (int i = 0; i < 3; ++i) {
            for (const char* t : {"p", "f", "d", i == 1 ? "Long title of an artist" : "A", "i"})
                w.WriteString(t);
            w << uint8_t(1) << int32_t(i);
        }
    });
    make("albums", NMS_GET_ALBUMS, 2, [](ndx::CArchiveWriter& w) {
        w << int32_t(2);
        for (int i = 0; i < 2; ++i) {
            for (const char* t : {"p", "f", "d", "Album", "cover.png", "Artist"})
                w.WriteString(t);
            w << uint8_t(0) << int32_t(0) << int32_t(i);
        }
    });
    make("files", NMS_GET_ALBUM_FILES, 2, [](ndx::CArchiveWriter& w) {
        w << int32_t(2);
        WriteFileRecord(w, "C:\\a\\one.mp3", "Jazz");
        WriteFileRecord(w, "/b/two.ogg", "");
    });
    make("selected", NMS_GET_SELECTED, 2, [](ndx::CArchiveWriter& w) {
        w << int32_t(2);
        WriteFileRecord(w, "C:\\a\\one.mp3", "Jazz");
        WriteFileRecord(w, "/b/two.ogg", "");
    });
    make("devices", NMS_GET_DEVICES, 2, [](ndx::CArchiveWriter& w) {
        w << int32_t(2);
        for (const char* t : {"d0", "Speakers", "d1", ""})
            w.WriteString(t);
    });
    make("catalogs", NMS_GET_CATALOGS, 2, [](ndx::CArchiveWriter& w) {
        // The catalogue reply has a second number after the count: the current catalogue, here 1.
        // The names follow it.
        w << int32_t(2) << int32_t(1);
        w.WriteString("Main");
        w.WriteString("Second");
    });
    // No count here: the payload is the state 1 and the index 0, eight bytes in all.
    make("state", NMS_MUSIC_COMMAND, 1, [](ndx::CArchiveWriter& w) { w << int32_t(1) << int32_t(0); });
    return kinds;
}

// Runs the query of a kind on a fresh client and returns the records it kept.
size_t RunKind(const Kind& k, const std::string& reply) {
    auto carrier = std::make_unique<CannedCarrier>();
    // The client takes over the carrier. The raw pointer stays usable while the client lives and
    // lets the reply be swapped between queries.
    CannedCarrier* c = carrier.get();
    CMusicRemoteClient client(std::move(carrier));
    const std::string name = k.name;
    // Albums are stored in an artist and files in an album, so good replies for the levels above
    // are loaded first. For "albums" this also means two albums are already there: a cut reply
    // that left the old list alone would count 2 and fail the cut test.
    if (name == "albums" || name == "files") {
        // An artist with an album to store into.
        CannedCarrier* cc = c;
        cc->reply = Replies()[0].reply;
        client.LoadArtists();
        cc->reply = Replies()[1].reply;
        client.LoadAlbums(0);
    }
    c->reply = reply;
    if (name == "artists") {
        client.LoadArtists();
        // The shown list is a selection from the full one, so it must not be longer, however
        // damaged the reply was.
        EXPECT_LE(client.m_arShownArtists.size(), client.m_arArtists.size());
        return client.m_arArtists.size();
    }
    if (name == "albums") {
        client.LoadAlbums(0);
        return client.CurArtist()->m_arAlbums.size();
    }
    if (name == "files") {
        client.LoadAlbumFiles(0, 0);
        return client.CurAlbum()->m_arFiles.size();
    }
    if (name == "selected") {
        client.LoadSelected(0);
        return client.m_arSelected.size();
    }
    if (name == "devices") {
        client.LoadDevices();
        return client.m_arDevices.size();
    }
    if (name == "catalogs") {
        client.LoadCatalogs();
        return client.m_arCatalogs.size();
    }
    // 77 serves as a mark for "not written": the state counts as one record as soon as the client
    // has replaced it.
    int state = 77, index = 77;
    client.GetPlayState(state, index);
    return state == 77 ? 0 : 1;
}

TEST(MusicLink, RepliesAreReadWholeAndCutRepliesKeepWholeRecords) {
    for (const Kind& k : Replies()) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(RunKind(k, k.reply), static_cast<size_t>(k.records));
        size_t last = 0;
        // Every cut after the header: never more records than complete ones, growing with
        // the bytes (a cut header is no reply at all).
        for (size_t cut = 508; cut < k.reply.size(); ++cut) {
            // Each cut gets a fresh client, so no records are carried over from the cut before.
            const size_t n = RunKind(k, k.reply.substr(0, cut));
            // A cut reply lacks at least its last byte and so must not reach the full count. For
            // the state reply this means both numbers or none: with the first four of its eight
            // bytes the state is complete, yet the output has to stay at 77. The catalogues are
            // allowed their full count of 2.
            EXPECT_LT(n, static_cast<size_t>(k.records) + (k.name == std::string("catalogs") ? 1 : 0));
            // The count may drop by at most one from one cut to the next: after 2 records a 1
            // still passes and a 0 fails.
            EXPECT_GE(n + 1, last);
            last = n;
        }
    }
}

TEST(MusicLink, FuzzedCountsAndLengthsNeverCrashOrOverAllocate) {
    // The fixed seed makes each run use the same random bytes, so a failure can be repeated.
    std::mt19937 rng(26);
    const int32_t counts[] = {-1, 0, 1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000), 1000000};
    for (const Kind& k : Replies()) {
        SCOPED_TRACE(k.name);
        // The count (and the second int of the catalog reply) replaced by extreme values.
        for (int32_t n : counts) {
            // Overwrites the first four payload bytes in little-endian order: 1000000 is
            // 0x000F4240 and goes in as 40 42 0F 00. The shift works on an unsigned value so that
            // negative counts give their plain bit pattern. In the state reply these bytes are the
            // state itself, as it has no count.
            std::string r = k.reply;
            for (int i = 0; i < 4; ++i)
                r[508 + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(n) >> (8 * i));
            // Whatever the count claims, the list may hold no more than the bytes can supply. The
            // limit is the larger of the true count and 2, so 3 for artists and 2 for the other
            // kinds.
            EXPECT_LE(RunKind(k, r), static_cast<size_t>(std::max(k.records, 2)));
        }
        // Length prefixes turned into the 16-, 32- and 64-bit forms with huge values.
        for (size_t at = 508; at < k.reply.size(); ++at) {
            for (const std::string& patch : {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7),
                                             std::string("\xFF\xFD\xFF", 3),
                                             std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 14),
                                             std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x3F", 9)}) {
                std::string r = k.reply;
                // Near the end fewer bytes are taken out than the patch puts in, so the reply
                // grows: with 3 bytes left, the 7-byte patch makes it 4 bytes longer. The prefix
                // then claims far more than follows it.
                r.replace(at, std::min(patch.size(), r.size() - at), patch);
                // The number of records is not compared here, since a patch may hit plain text and
                // leave a readable reply. What counts is that reading comes to an end.
                RunKind(k, r);
            }
        }
        // Random bytes in random places.
        for (int round = 0; round < 400; ++round) {
            std::string r = k.reply;
            // Changes one to eight bytes. Positions start at 508, so the header stays intact and
            // the client gets as far as the payload. Two changes may hit the same byte.
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int f = 0; f < flips; ++f)
                r[508 + rng() % (r.size() - 508)] = static_cast<char>(rng());
            // About one round in three is shortened as well, to a length from 508 to one byte less
            // than before. The remainder needs a payload of at least one byte, which each kind
            // has.
            if (rng() % 3 == 0)
                r.resize(508 + rng() % (r.size() - 508));
            RunKind(k, r);
        }
    }
}

TEST(MusicLink, NoReplyLeavesListsAndOutputsAndCommandsCarryTheirValues) {
    auto carrier = std::make_unique<CannedCarrier>();
    CannedCarrier* c = carrier.get();
    CMusicRemoteClient client(std::move(carrier));
    // From here queries get a null reader, as if no shell were there. Lists that were empty stay
    // empty, and the two outputs keep the values the caller gave them.
    c->answer = false;
    client.LoadArtists();
    client.LoadDevices();
    client.LoadCatalogs();
    int state = 3, index = -1;
    client.GetPlayState(state, index);
    EXPECT_TRUE(client.m_arArtists.empty());
    EXPECT_EQ(state, 3);
    EXPECT_EQ(index, -1);

    // A header-only reply empties a list but leaves the catalogs.
    c->answer = true;
    // First loads the two catalogues with number 1 as the current one, so that the bare header
    // afterwards has something it could wrongly clear.
    c->reply = Replies()[5].reply;
    client.LoadCatalogs();
    ASSERT_EQ(client.m_arCatalogs.size(), 2u);
    c->reply = Header(2522);
    client.LoadCatalogs();
    EXPECT_EQ(client.m_arCatalogs.size(), 2u);
    EXPECT_EQ(client.m_nCurCatalog, 1);
    // The selection is treated the other way round: two entries are loaded, and the bare header
    // that follows must remove them.
    c->reply = Replies()[3].reply;
    client.LoadSelected(0);
    ASSERT_EQ(client.m_arSelected.size(), 2u);
    c->reply = Header(2508);
    client.LoadSelected(0);
    EXPECT_TRUE(client.m_arSelected.empty());
    // Devices are appended.
    c->reply = Replies()[4].reply;
    client.LoadDevices();
    client.LoadDevices();
    EXPECT_EQ(client.m_arDevices.size(), 4u);

    // Drops the queries sent so far, so that requests 0 and 1 are the two commands below.
    c->requests.clear();
    client.PlayFile("");
    client.AddFile(2, 3, "C:\\x.mp3");
    ASSERT_EQ(c->requests.size(), 2u);
    const std::string hdr = Header(NMS_MUSIC_COMMAND);
    // The payload is the command number 6 as a four-byte integer and the empty path as a single
    // length byte of 0. The length 5 is given because the text contains zero bytes.
    EXPECT_EQ(c->requests[0], hdr + std::string("\x06\0\0\0\0", 5));
    // Command 1 with the values 2 and 3 takes 12 bytes, then come the length byte 8 and eight
    // characters: 21 in all. The literal is split after \x08 because C is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(c->requests[1], hdr + std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x08" "C:\\x.mp3", 21));
}

TEST(MusicLink, GenreFilterShowsArtistsByTheirFirstAlbumsFirstGenre) {
    // No carrier is needed: the artists are put into the client by hand, and filtering works on
    // what it already holds.
    CMusicRemoteClient client(nullptr);
    auto artist = [&](std::vector<std::vector<std::string>> albums) {
        auto a = std::make_unique<CRemoteArtist>();
        for (auto& genres : albums) {
            auto al = std::make_unique<CRemoteAlbum>();
            for (auto& g : genres)
                al->m_arFiles.push_back(CRemoteFile{"f", 0, "", "", "", "", g, "", ""});
            a->m_arAlbums.push_back(std::move(al));
        }
        client.m_arArtists.push_back(std::move(a));
    };
    artist({{"", "jazz"}});     // 0: first genre found is jazz
    artist({{"Rock"}, {"Jazz"}});  // 1: only the first album counts
    artist({});                 // 2: no album: shown
    artist({{}});               // 3: first album without files: shown
    artist({{"", ""}});         // 4: no genre: hidden
    client.m_sGenreFilter = "JAZZ";
    client.FilterArtists();
    // The shown list points at artists owned by m_arArtists, so the comparison is by address. It
    // also fixes the order, which must follow the full list.
    std::vector<CRemoteArtist*> want{client.m_arArtists[0].get(), client.m_arArtists[2].get(), client.m_arArtists[3].get()};
    EXPECT_EQ(client.m_arShownArtists, want);
    client.m_sGenreFilter.clear();
    client.FilterArtists();
    EXPECT_EQ(client.m_arShownArtists.size(), 5u);
}

TEST(MusicPage, DisplayNamesAndCoverFiles) {
    // The folder goes first, at the last slash or backslash, and then the last extension. That
    // order keeps the dot of "b.c" from cutting "/a/b.c/noext", and "Track.one.flac" loses just
    // ".flac".
    const std::pair<const char*, const char*> names[] = {
        {"C:\\Music\\Song.mp3", "Song"}, {"/a/b/Track.one.flac", "Track.one"}, {"C:\\x/y\\Plain", "Plain"},
        {"/a/b.c/noext", "noext"}, {"", ""}, {"name.", "name"}};
    for (auto& [in, want] : names)
        EXPECT_EQ(MusicDisplayName(in), want) << in;
    const std::string dir = ndx::test::home() + "/covers";
    plat::makeFolders(dir);
    // The content is a single letter, so the check goes by the name and the kind of file, not by
    // picture data. The extension counts in capitals too, and a folder called folder.jpg does not
    // pass.
    plat::writeFileAtomic(dir + "/a.PNG", "x");
    plat::writeFileAtomic(dir + "/a.txt", "x");
    plat::makeFolders(dir + "/folder.jpg");
    EXPECT_TRUE(IsCoverPicture(dir + "/a.PNG"));
    EXPECT_FALSE(IsCoverPicture(dir + "/a.txt"));
    EXPECT_FALSE(IsCoverPicture(dir + "/folder.jpg"));
    EXPECT_FALSE(IsCoverPicture(dir + "/missing.jpg"));
    EXPECT_FALSE(IsCoverPicture("/dev/null"));
}

// ---- against a shell: the stand-in and the real Nuvadex ----------------------------------
//
// The same checks run against both: the lists and pages the shell's answers give, over both
// carriers, and the covers the server sends. The stand-in also logs every request it gets:
// the code sequences each step sends are checked there only.

class MusicShellChecks : public ::testing::Test {
protected:
    // Stops the server before the shell it talks to goes away; derived fixtures that override this
    // must call it first.
    void TearDown() override {
        if (server_)
            server_->Stop();
    }
    virtual int Port() const = 0;
    // The path the shell gives a track of its catalogue: "noon" (Ana & Co, First <Light>,
    // 02 Noon), "fjall" and "hafid" (Ísland's two).
    virtual std::string Track(const std::string& key) const = 0;
    // The picture the shell names for a cover: "second" (Ana & Co's second album), "island".
    virtual std::string Cover(const std::string& key) const = 0;
    // The shell's requests since the last call (code and values, tab-separated); only the
    // stand-in keeps them.
    virtual bool Logs() const { return false; }
    virtual std::vector<std::string> NewLines() { return {}; }

    // Asks for the port at each call, so a shell that chooses its own port has to be running
    // before options are made for the port carrier.
    MusicLinkOptions Options(const std::string& carrier) const {
        MusicLinkOptions o;
        o.carrier = carrier;
        o.port = Port();
        return o;
    }
    // Port 0 lets the system choose a free port, which Get then asks the server for. The page
    // folder must be set before, and limitMs bounds how long a request waits for the shell.
    void StartServer(int limitMs = 30000, const std::string& carrier = "window") {
        ServerSettings s;
        s.bindAddress = "127.0.0.1";
        s.port = 0;
        s.documentRoot = root_;
        s.music = Options(carrier);
        s.music.sendLimitMs = limitMs;
        server_ = WebServer::Create(s, GuidePaths{plat::dataFolder()}, nullptr);
        ASSERT_TRUE(server_->Start());
    }
    std::string Get(const std::string& target) { return Fetch(server_->Port(), "GET " + target + " HTTP/1.0\r\n\r\n"); }
    void UsePages() {
        root_ = ndx::test::home() + "/web/Pages";
        CopyPages(root_);
    }

    void CheckClientOverBothCarriers();
    void CheckPageSteps(const std::string& carrier);
    void CheckCovers();

    std::string root_;
    std::shared_ptr<WebServer> server_;
};

// The requests each page starts with: devices, catalogues, artists and the selection. A further
// load in the page code has to be added here as well.
const std::vector<std::string> kLoad = {"2016", "2022", "2002", "2008\t0"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void MusicShellChecks::CheckClientOverBothCarriers() {
    const std::string noon = Track("noon");
    for (const char* carrier : {"window", "tcp"}) {
        SCOPED_TRACE(carrier);
        // Throws away what was logged earlier, so the list below starts with this client's first
        // request.
        NewLines();
        {
            // The client lives in its own block because the port carrier says goodbye when it is
            // destroyed, and the log check after the block waits for that "bye".
            CMusicRemoteClient c(MakeMusicCarrier(Options(carrier)));
            // Devices are appended: the second load lists each twice.
            c.LoadDevices();
            const size_t devices = c.m_arDevices.size();
            EXPECT_GE(devices, 1u);
            c.LoadDevices();
            EXPECT_EQ(c.m_arDevices.size(), 2 * devices);
            c.LoadCatalogs();
            EXPECT_EQ(c.m_arCatalogs, (std::vector<std::string>{"Main", "Second & More"}));
            EXPECT_EQ(c.m_nCurCatalog, 0);
            c.LoadArtists();
            ASSERT_EQ(c.m_arShownArtists.size(), 3u);
            EXPECT_EQ(c.m_arArtists[0]->m_sTitle, "Ana & Co");
            EXPECT_EQ(c.m_arArtists[1]->m_sTitle, "Björk <b>Ö</b>");
            EXPECT_EQ(c.m_arArtists[2]->m_nPos, 2);
            // Loaded albums are reached through CurArtist, so the current artist has to be set
            // before the list is looked at.
            c.m_nCurArtist = 0;
            c.LoadAlbums(0);
            ASSERT_EQ(c.CurArtist()->m_arAlbums.size(), 2u);
            EXPECT_EQ(c.CurArtist()->m_arAlbums[1]->m_sTitle, "Second");
            EXPECT_EQ(c.CurArtist()->m_arAlbums[1]->m_sImage, Cover("second"));
            c.LoadAlbumFiles(0, 0);
            ASSERT_EQ(c.CurAlbum()->m_arFiles.size(), 3u);
            EXPECT_EQ(c.CurAlbum()->m_arFiles[1].m_sPath, noon);
            EXPECT_EQ(c.CurAlbum()->m_arFiles[1].m_sGenre, "Jazz");
            EXPECT_EQ(c.m_nListType, 2);
            int state = 0, index = 0;
            c.GetPlayState(state, index);
            // State 3 is a stopped player; after PlayFile below it is 1, with index 0 for the only
            // entry selected.
            EXPECT_EQ(state, 3);
            // An artist the shell does not know: a reply without payload empties the list.
            c.m_nCurArtist = 0;
            c.LoadAlbums(9);
            EXPECT_TRUE(c.CurArtist()->m_arAlbums.empty());
            c.AddFile(0, 0, noon);
            c.LoadSelected(0);
            ASSERT_EQ(c.m_arSelected.size(), 1u);
            EXPECT_EQ(c.m_arSelected[0].m_sPath, noon);
            EXPECT_EQ(c.m_arSelected[0].m_sArtist, "Ana & Co");
            EXPECT_EQ(c.m_arSelected[0].m_sAlbum, "First <Light>");
            c.PlayFile(noon);
            c.GetPlayState(state, index);
            EXPECT_EQ(state, 1);
            EXPECT_EQ(index, 0);
            // Taking the track out and stopping the player puts the shell back to where it began,
            // so the second carrier meets the same conditions as the first.
            c.RemoveFile(noon);
            c.Stop();
            c.LoadSelected(0);
            EXPECT_TRUE(c.m_arSelected.empty());
        }
        if (!Logs())
            continue;
        // One entry for each call above, in order: two device loads, catalogues, artists, albums
        // of artist 0, files of its album 0, play state, and so on. Commands share the code 2009
        // and are told apart by the number after it, such as 1 for adding and 6 for playing.
        std::vector<std::string> want{"2016", "2016", "2022", "2002", "2004\t0", "2006\t0\t0", "2009\t9", "2004\t9",
                                      "2009\t1\t0\t0\t" + noon, "2008\t0", "2009\t6\t" + noon, "2009\t9",
                                      "2009\t2\t" + noon, "2009\t8", "2008\t0"};
        if (std::string(carrier) == "tcp")
            want.push_back("bye");
        plat::LoopOptions o;
        o.timeoutMs = 10000;
        o.pollMs = 10;
        std::vector<std::string> got;
        // The shell writes its log on its own time, so the lines are collected until enough have
        // arrived or ten seconds have passed. The comparison afterwards covers order and content.
        plat::runUntil([&] {
            auto more = NewLines();
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= want.size();
        }, o);
        EXPECT_EQ(got, want);
    }
}

void MusicShellChecks::CheckPageSteps(const std::string& carrier) {
    // One page request with what it must send and what its HTML must and must not contain. Link
    // queries appear in the page with a bare &, while names from the shell appear escaped.
    struct Step {
        std::string query;
        std::vector<std::string> codes;  // after the four loads (the stand-in's log)
        std::vector<std::string> shows, hides;
    };
    const std::string noon = Track("noon"), fjall = Track("fjall");
    // Each step has a new client, but the shell remembers, so the steps form one story. The
    // selection grows to noon, then noon, Fjall, Hafið; Play, Next and Prev move through entries
    // 1, 2 and 1; DelPlay takes noon, DelSel takes Fjall, and Stop finds Hafið alone. Moving or
    // removing a step changes what the later ones see. The catalogue choice comes last because it
    // changes the lists for whatever follows.
    const std::vector<Step> steps = {
        {"", {}, {"Artists", "Ana &amp; Co", "Björk &lt;b&gt;Ö&lt;/b&gt;", "Action=Albums&Artist=1&CurTime=",
                  "<option selected=\"true\" value=\"0\">Main</option>", "Second &amp; More", ">Default</option>"},
         {"<b>Ö"}},
        {"Action=Albums&Artist=0", {"2004\t0"}, {"Ana &amp; Co", "First &lt;Light&gt;", "Action=Tracks&Artist=0&Album=1&",
                                                  "Action=Album&Artist=0&Time="}, {}},
        {"Action=Tracks&Artist=0&Album=0", {"2004\t0", "2006\t0\t0"},
         {"Ana &amp; Co / First &lt;Light&gt;", ">01 Dawn<", ">02 Noon<", ">03 Dusk<", "Action=AddSel&Artist=0&Album=0&Track=1&",
          "/GetMusicImage.ndx?Artist=0&Album=0&CurTime=", "Select All"},
         {"Action=DelSel"}},
        {"Action=AddSel&Artist=0&Album=0&Track=1", {"2004\t0", "2006\t0\t0", "2009\t15\t0", "2009\t16\t0\t0",
                                                    "2009\t1\t0\t0\t" + noon, "2008\t0"},
         {"Action=DelSel&Artist=0&Album=0&Track=1&", "Action=AddSel&Artist=0&Album=0&Track=0&"}, {}},
        // Another artist's album whole: the shell opens that artist and album before it selects all.
        {"Action=SelAll&Artist=1&Album=0", {"2009\t15\t1", "2009\t16\t1\t0", "2009\t23\t1\t0", "2004\t1", "2006\t1\t0", "2008\t0"},
         {"Björk &lt;b&gt;Ö&lt;/b&gt; / Ísland", ">Fjall<", ">Hafið<", "Action=DelSel&Artist=1&Album=0&Track=0&",
          "Action=DelSel&Artist=1&Album=0&Track=1&"},
         {"Action=AddSel"}},
        {"Action=Selected", {"2009\t9"}, {"Now Playing", "Ana &amp; Co / First &lt;Light&gt;<br/>02 Noon",
                                          "Björk &lt;b&gt;Ö&lt;/b&gt; / Ísland<br/>Fjall",
                                          "Björk &lt;b&gt;Ö&lt;/b&gt; / Ísland<br/>Hafið", "Action=Play&Index=2&",
                                          "Action=DelPlay&Index=0&"},
         {"Action=Pause&", "Action=Stop", "Ana &amp; Co / First &lt;Light&gt;<br/>01 Dawn"}},
        {"Action=Play&Index=1", {"2009\t20", "2009\t8", "2008\t0", "2009\t6\t" + fjall, "2008\t0", "2009\t9"},
         {"Action=Pause&Index=1&", "<b>Pause</b>", "GetMusicImage.ndx?Index=1&", "Action=Stop&CurTime", "<b>Previous</b>"},
         {"Action=Play&Index=1&"}},
        {"Action=Pause&Index=1", {"2009\t20", "2009\t10", "2008\t0", "2009\t9"}, {"Action=Play&Index=1&"}, {"<b>Pause</b>"}},
        {"Action=Next", {"2009\t21", "2008\t0", "2009\t9"}, {"GetMusicImage.ndx?Index=2&"}, {}},
        {"Action=Prev", {"2009\t22", "2008\t0", "2009\t9"}, {"GetMusicImage.ndx?Index=1&"}, {}},
        {"Action=Play", {"2009\t20", "2009\t6\t", "2008\t0", "2009\t9"}, {"Now Playing"}, {}},
        {"Action=DelPlay&Index=0", {"2009\t20", "2009\t2\t" + noon, "2008\t0", "2009\t9"}, {}, {">02 Noon<", "Noon"}},
        {"Action=DelSel&Artist=1&Album=0&Track=0", {"2004\t1", "2006\t1\t0", "2009\t15\t1", "2009\t16\t1\t0",
                                                     "2009\t2\t" + fjall, "2008\t0"},
         {"Action=AddSel&Artist=1&Album=0&Track=0&", "Action=DelSel&Artist=1&Album=0&Track=1&"}, {}},
        {"Action=NextAlbum&Artist=0&Album=1", {"2009\t15\t0", "2009\t16\t0\t1", "2009\t24", "2004\t0", "2006\t0\t1"},
         {"Ana &amp; Co / Second", ">01 Rain<"}, {}},
        {"Action=PrevAlbum&Artist=0&Album=1", {"2009\t15\t0", "2009\t16\t0\t1", "2009\t25", "2004\t0", "2006\t0\t1"}, {}, {}},
        {"Action=Stop", {"2009\t8", "2008\t0", "2009\t9"}, {"Now Playing", "Ísland<br/>Hafið"},
         {"Action=Stop&CurTime", "<br/>Fjall"}},
        // Numbers outside the shell's lists send nothing that needs the record.
        {"Action=Tracks&Artist=7&Album=0", {}, {}, {"TVShedCell"}},
        {"Action=DelPlay&Index=40", {"2009\t20", "2009\t9"}, {"Now Playing"}, {}},
        // A catalogue choice wins over the action.
        {"Catnum=1&Action=Tracks&Artist=0&Album=0", {}, {"Other Artist", "<option selected=\"true\" value=\"1\">Second"},
         {"Ana &amp; Co"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.query);
        // Clears the log before the new client sends anything, so that lines of the step before
        // are not counted here.
        NewLines();
        CMusicRemoteClient client(MakeMusicCarrier(Options(carrier)));
        const std::string page = ShowMusicPage("<p>{#DataTable#}</p>", s.query, client, 1234);
        if (Logs()) {
            // The expected list is the four loads followed by the step's own codes. A catalogue
            // choice is different: its two requests go out before the loads, which then read the
            // new catalogue.
            std::vector<std::string> want = Concat(kLoad, s.codes);
            if (s.query.rfind("Catnum=", 0) == 0)
                want = Concat({"2009\t17", "2023\t1"}, kLoad);
            // The port's goodbye of the step before may come in between.
            std::vector<std::string> got = NewLines();
            // The client of the step before is destroyed at the end of its round, and its goodbye
            // may reach the log after the clearing above. It is taken out wherever it stands. No
            // waiting is needed for the rest as long as the shell logs a request before answering,
            // since each step ends with a query.
            got.erase(std::remove(got.begin(), got.end(), "bye"), got.end());
            EXPECT_EQ(got, want);
        }
        for (const auto& text : s.shows)
            EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
        for (const auto& text : s.hides)
            EXPECT_EQ(page.find(text), std::string::npos) << text << "\n" << page;
    }
}

std::string PictureType(const std::string& file) {
    // The length test comes first because size - 4 would wrap round for shorter names. Names that
    // do not end in lower-case .png count as JPEG.
    return file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0 ? "image/png" : "image/jpeg";
}

void MusicShellChecks::CheckCovers() {
    for (const char* carrier : {"window", "tcp"}) {
        SCOPED_TRACE(carrier);
        // A server of its own for each carrier, because the carrier is fixed in the settings it is
        // created with.
        StartServer(30000, carrier);
        // An album's cover, as the shell names it.
        std::string a = Get("/GetMusicImage.ndx?Artist=0&Album=1&CurTime=1");
        EXPECT_EQ(StatusOf(a), 200);
        EXPECT_EQ(HeaderOf(a, "Content-Type"), PictureType(Cover("second")));
        // An unreadable cover file becomes "?", so that an empty body cannot pass as equal to it.
        EXPECT_EQ(BodyOf(a), plat::readFile(Cover("second")).value_or("?"));
        // Not a picture, no album, an unknown entry: nothing is sent.
        EXPECT_EQ(StatusOf(Get("/GetMusicImage.ndx?Artist=2&Album=0")), 404);
        EXPECT_EQ(StatusOf(Get("/GetMusicImage.ndx?Artist=0")), 404);
        EXPECT_EQ(StatusOf(Get("/GetMusicImage.ndx?Index=5")), 404);
        const std::string page = Get("/Music.ndx?Action=Tracks&Artist=1&Album=0&CurTime=2");
        EXPECT_EQ(StatusOf(page), 200);
        EXPECT_NE(page.find("Björk &lt;b&gt;Ö&lt;/b&gt; / Ísland"), std::string::npos);
        EXPECT_NE(page.find(">Fjall<"), std::string::npos);
        // A play-list entry's cover: the picture of its album.
        EXPECT_EQ(StatusOf(Get("/Music.ndx?Action=AddSel&Artist=1&Album=0&Track=1&CurTime=3")), 200);
        a = Get("/GetMusicImage.ndx?Index=0&CurTime=4");
        EXPECT_EQ(StatusOf(a), 200);
        EXPECT_EQ(HeaderOf(a, "Content-Type"), PictureType(Cover("island")));
        EXPECT_EQ(BodyOf(a), plat::readFile(Cover("island")).value_or("?"));
        // Removing the entry makes the next cover request fail, and it also leaves the selection
        // empty for the round with the other carrier, where index 0 must again be the newly added
        // track.
        EXPECT_EQ(StatusOf(Get("/Music.ndx?Action=DelPlay&Index=0&CurTime=5")), 200);
        EXPECT_EQ(StatusOf(Get("/GetMusicImage.ndx?Index=0&CurTime=6")), 404);
        server_->Stop();
        server_.reset();
    }
}

// ---- the stand-in shell --------------------------------------------------------------------

class MusicShell : public MusicShellChecks {
protected:
    void SetUp() override {
        home_ = ndx::test::home();
        log_ = home_ + "/shell.log";
        covers_ = home_ + "/covers";
        plat::makeFolders(covers_);
        UsePages();
    }
    // The base class stops the server first, while the shell can still answer it; then the shell
    // is ended and waited for.
    void TearDown() override {
        MusicShellChecks::TearDown();
        shell_.terminate(500);
        shell_.wait(5000);
    }
    // Starts the shell on a port of its own choosing, which it reports through a file. Both
    // carriers must be ready before a test goes on, so the wait covers the window as well as the
    // port file. With silent set the shell runs but gives no answers.
    void StartShell(bool silent = false) {
        std::vector<std::string> args{"-log", log_, "-covers", covers_, "-port", "0", "-portfile", home_ + "/port"};
        if (silent)
            args.push_back("-silent");
        ASSERT_TRUE(shell_.start(std::string(NDX_TEST_BIN_DIR) + "/ndx-standin-music-shell", args));
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 10;
        ASSERT_EQ(plat::runUntil([&] { return plat::findWindow(kShellWindowClass, "") != plat::kNoWindow &&
                                              plat::readFile(home_ + "/port").has_value(); },
                                 o),
                  plat::LoopResult::Done);
        port_ = std::atoi(plat::readFile(home_ + "/port")->c_str());
    }
    int Port() const override { return port_; }
    // The catalogue mixes a Windows path with Unix ones, so paths have to survive the link
    // unchanged. A key other than "noon" or "fjall" gives the Hafið track.
    std::string Track(const std::string& key) const override {
        if (key == "noon")
            return "C:\\Music\\Ana\\First\\02 Noon.mp3";
        return key == "fjall" ? "/music/bjork/Fjall.ogg" : "/music/bjork/Hafið.mp3";
    }
    std::string Cover(const std::string& key) const override {
        return covers_ + (key == "second" ? "/ana2.png" : "/bjork1.png");
    }
    bool Logs() const override { return true; }
    // The shell's log lines since the last call, without the window's releases.
    std::vector<std::string> NewLines() override {
        // Reads the whole log again but starts at the offset kept in seen_. A last line without
        // its newline is left for the next call, so half-written requests are not returned.
        // "2004\t0" comes back without the field in front of it, and a line without a tab stays
        // whole.
        std::vector<std::string> out;
        const std::string all = plat::readFile(log_).value_or("");
        size_t at = seen_;
        while (at < all.size()) {
            const size_t nl = all.find('\n', at);
            if (nl == std::string::npos)
                break;
            std::string line = all.substr(at, nl - at);
            at = nl + 1;
            // The carrier's name is dropped so both carriers compare alike.
            const size_t tab = line.find('\t');
            line = tab == std::string::npos ? line : line.substr(tab + 1);
            if (line != "release" && line != "ready")
                out.push_back(line);
        }
        seen_ = at;
        return out;
    }

    std::string home_, log_, covers_;
    int port_ = 0;
    size_t seen_ = 0;
    plat::Process shell_;
};

TEST_F(MusicShell, ClientOverBothCarriers) {
    StartShell();
    CheckClientOverBothCarriers();
}

TEST_F(MusicShell, PageStepsSendTheirCodesAndShowTheShellsLists) {
    StartShell();
    CheckPageSteps("window");
}

TEST_F(MusicShell, PageStepsOverThePort) {
    StartShell();
    CheckPageSteps("tcp");
}

TEST_F(MusicShell, CoversThroughTheServerAndTheTcpCarrier) {
    StartShell();
    CheckCovers();
}

TEST_F(MusicShell, WithoutAShellThePageHasEmptyLists) {
    // No shell has been started in this test, so the window carrier finds nobody to ask. The page
    // is still built, with its heading and without rows.
    CMusicRemoteClient client(MakeMusicCarrier(Options("window")));
    const std::string page = ShowMusicPage("{#DataTable#}", "Action=Selected", client, 1);
    EXPECT_NE(page.find("Now Playing"), std::string::npos);
    EXPECT_EQ(page.find("TVShedCell"), std::string::npos);
    int state = 5, index = 6;
    client.GetPlayState(state, index);
    EXPECT_EQ(state, 5);
    EXPECT_EQ(index, 6);
    // The port carrier with nothing listening.
    MusicLinkOptions o = Options("tcp");
    // Listening on port 0 and closing again yields a port number that was free a moment ago, so
    // the connection is refused instead of reaching some other service.
    plat::net::Socket probe;
    ASSERT_TRUE(probe.listen("127.0.0.1", 0));
    o.port = probe.localAddress().port();
    probe.close();
    CMusicRemoteClient tcp(MakeMusicCarrier(o));
    EXPECT_EQ(ShowMusicPage("{#DataTable#}", "", tcp, 1).find("Action=Albums"), std::string::npos);
    // No template: nothing is asked.
    EXPECT_EQ(ShowMusicPage("", "", tcp, 1), "");
}

TEST_F(MusicShell, AShellThatNeverAnswersEndsAtTheSendLimit) {
    StartShell(true);
    // A limit of 300 ms instead of the usual 30 seconds keeps the test short, since the requests
    // have to run into it. The page then comes with status 200 and without play-list entries.
    StartServer(300);
    const std::string page = Get("/Music.ndx?Action=Selected");
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_NE(page.find("Now Playing"), std::string::npos);
    EXPECT_EQ(page.find("Action=Play&"), std::string::npos);
    // The server goes on serving.
    EXPECT_EQ(StatusOf(Get("/Music.ndx")), 200);
    EXPECT_EQ(StatusOf(Get("/style.css")), 200);
}

// ---- the real shell ------------------------------------------------------------------------
//
// One Nuvadex for the suite's cases (they run in one process, in this order); each case
// starts from the first catalogue, an empty selection and a stopped player.

class RealMusicShell : public MusicShellChecks {
protected:
    // Starts the shell once for all cases. A failure is stored as text, because each SetUp can
    // then fail its own case with the reason; Start is skipped if Prepare fails.
    static void SetUpTestSuite() {
        shell_ = std::make_unique<webtest::RealMusicShellProcess>();
        if (!shell_->Prepare() || !shell_->Start())
            error_ = shell_->error;
    }
    static void TearDownTestSuite() {
        if (shell_)
            shell_->Stop();
        shell_.reset();
    }
    // The stored error is looked at before the shell is used. Reset then undoes what the previous
    // case left behind, such as the second catalogue that the page steps end in.
    void SetUp() override {
        ASSERT_TRUE(error_.empty()) << error_;
        UsePages();
        ASSERT_TRUE(shell_->Reset()) << shell_->error;
    }
    int Port() const override { return shell_->port; }
    std::string Track(const std::string& key) const override {
        if (key == "noon")
            return shell_->main + "/Ana/First/02 Noon.mp3";
        return shell_->main + (key == "fjall" ? "/Bjork/Island/Fjall.ogg" : "/Bjork/Island/Hafið.mp3");
    }
    // One cover is a PNG and the other a JPEG, so the cover check sees both content types here.
    std::string Cover(const std::string& key) const override {
        return shell_->main + (key == "second" ? "/Ana/Second/cover.png" : "/Bjork/Island/folder.jpg");
    }

    // Static because the process outlives the single case: a fixture object is made anew for each
    // test, the shell is not.
    static inline std::unique_ptr<webtest::RealMusicShellProcess> shell_;
    static inline std::string error_;
};

TEST_F(RealMusicShell, ClientOverBothCarriers) { CheckClientOverBothCarriers(); }

TEST_F(RealMusicShell, PageStepsShowTheShellsLists) { CheckPageSteps("window"); }

TEST_F(RealMusicShell, PageStepsOverThePort) { CheckPageSteps("tcp"); }

TEST_F(RealMusicShell, CoversThroughTheServerAndTheTcpCarrier) { CheckCovers(); }

// A shell whose catalogues hold no music: header and empty lists, a stopped player, no cover.
TEST(RealEmptyMusicShell, PagesShowEmptyListsAndNoCover) {
    webtest::RealMusicShellProcess shell;
    // Prepare(true) sets up the catalogues without music. Start must come after it, which the &&
    // ensures, and the error text says which one failed.
    ASSERT_TRUE(shell.Prepare(true) && shell.Start()) << shell.error;
    MusicLinkOptions o;
    o.port = shell.port;
    for (const char* carrier : {"window", "tcp"}) {
        SCOPED_TRACE(carrier);
        o.carrier = carrier;
        CMusicRemoteClient c(MakeMusicCarrier(o));
        c.LoadCatalogs();
        // The catalogues are still listed by name; it is their contents that are missing. This
        // shows that the link works, so the empty artist list below is a real answer.
        EXPECT_EQ(c.m_arCatalogs, (std::vector<std::string>{"Main", "Second & More"}));
        c.LoadArtists();
        EXPECT_TRUE(c.m_arArtists.empty());
        int state = 0, index = 0;
        c.GetPlayState(state, index);
        // A stopped player with nothing selected reports state 3 and index -1. Both outputs start
        // at 0, so the values must have come from the reply.
        EXPECT_EQ(state, 3);
        EXPECT_EQ(index, -1);
        // The last two queries name an album and a play-list entry that do not exist. Each must
        // still give the page header, with no rows and no cover link.
        for (const char* query : {"", "Action=Selected", "Action=Tracks&Artist=0&Album=0", "Action=Play&Index=0"}) {
            SCOPED_TRACE(query);
            CMusicRemoteClient page(MakeMusicCarrier(o));
            const std::string text = ShowMusicPage("{#DataTable#}", query, page, 1);
            EXPECT_NE(text.find("<b>Catalogs:</b>"), std::string::npos);
            EXPECT_EQ(text.find("TVShedCell"), std::string::npos) << text;
            EXPECT_EQ(text.find("GetMusicImage"), std::string::npos);
        }
        CMusicRemoteClient cover(MakeMusicCarrier(o));
        // An empty path means no cover, both for an album and for a play-list entry.
        EXPECT_EQ(FindMusicImage("Artist=0&Album=0", cover), "");
        EXPECT_EQ(FindMusicImage("Index=0", cover), "");
    }
    shell.Stop();
}

} // namespace
