// The internet video library loaded from the stage and bound by name, against loopback
// stand-ins of the maker's services and of a video site (fake_services.py).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clipseek/ClipSeek.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

using namespace clipseek;

// Every export, bound by name as the shell's provider binds them.
struct Exports {
    // Each member must be spelled exactly like its export, because Bind makes the lookup name from
    // the member name.
    SearchFn SearchYouTube = nullptr, SearchGoogle = nullptr, SearchMySpace = nullptr;
    DirectoryFn GetDovERCountries = nullptr, GetDovERCategories = nullptr;
    ChannelsFn GetDovERChannels = nullptr;
    GetSearchResultFn GetSearchResult = nullptr;
    FillYouTubeInfoFn FillYouTubeInfo = nullptr;
    FillGoogleInfoFn FillGoogleInfo = nullptr;
    FillMySpaceInfoFn FillMySpaceInfo = nullptr;
    PlaybackUrlFn GetYouTubeVideoPlaybackURL = nullptr;
    DownloadVideoFn DownloadVideo = nullptr;
    DownloadVideoImageFn DownloadVideoImage = nullptr;

    // Looks up all thirteen exports and succeeds only when none is null. The pointers belong to
    // one load of the library, so Bind has to run again after a reload.
    bool Bind(const plat::Library& lib) {
// #name gives the export's name and decltype its function type, so one word per export keeps name,
// type and member in step.
#define BIND(name) name = lib.function<decltype(name)>(#name)
        BIND(SearchYouTube); BIND(SearchGoogle); BIND(SearchMySpace);
        BIND(GetDovERCountries); BIND(GetDovERCategories); BIND(GetDovERChannels);
        BIND(GetSearchResult); BIND(FillYouTubeInfo); BIND(FillGoogleInfo); BIND(FillMySpaceInfo);
        BIND(GetYouTubeVideoPlaybackURL); BIND(DownloadVideo); BIND(DownloadVideoImage);
#undef BIND
        return SearchYouTube && SearchGoogle && SearchMySpace && GetDovERCountries && GetDovERCategories &&
               GetDovERChannels && GetSearchResult && FillYouTubeInfo && FillGoogleInfo && FillMySpaceInfo &&
               GetYouTubeVideoPlaybackURL && DownloadVideo && DownloadVideoImage;
    }
};

// Runs the Python server as a child process for as long as the object lives. The constructor
// cannot report failure, so the tests ask ok() before using it.
class FakeServer {
public:
    FakeServer() {
        plat::ProcessOptions o;
        // The server announces its port on standard output, which is the only way the tests learn
        // it.
        o.captureStdout = true;
        if (!proc_.start(CLIPSEEK_PYTHON, {CLIPSEEK_FAKE_SERVER}, o)) return;
        std::string out;
        bool eof = false;
        // Output may arrive in pieces, so it is gathered until a full line is there. The bound of
        // 200 reads and the end-of-file flag stop the loop when the server dies or stays quiet.
        for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i) out += proc_.readStdout(100, &eof);
        // "PORT " has five characters, so "PORT 40123\n" gives 40123. Anything else leaves port_
        // at 0 and ok() false.
        if (out.starts_with("PORT ")) port_ = static_cast<int>(plat::leadingInt(out.substr(5)));
    }
    ~FakeServer() { proc_.terminate(500); }
    bool ok() const { return port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    plat::Process proc_;
    int port_ = 0;
};

// Plain pointers, so that library and server are created and destroyed at set moments by the
// suite's set-up and tear-down and not by static initialization.
plat::Library* g_lib = nullptr;
Exports g_x;
FakeServer* g_server = nullptr;

// The downloads are told to send this id and NoticeWindow listens for it; with two different ids
// every notice count would stay 0.
constexpr plat::MessageId kNotify = 0x8192;

// A window that counts the download notices it is sent.
class NoticeWindow : public plat::Window {
public:
    NoticeWindow() {
        plat::CreateParams p;
        p.className = "ClipSeekTestNotices";
        create(p);
        onMessage(kNotify, [this](plat::WParam w, plat::LParam l) {
            // The library sends its notices with both parameters zero; a message with other values
            // is not counted and would show up as a wrong total.
            if (w == 0 && l == 0) ++notices;
            return plat::LResult(0);
        });
    }
    std::atomic<int> notices{0};
};

class ClipSeekTest : public ::testing::Test {
protected:
    // ClipSeekDownload inherits this, so googletest runs it once for each of the two suites, and
    // each gets its own server and library load.
    static void SetUpTestSuite() {
        // Loopback only, whatever proxy the environment names.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        // Tests may unload and reload this object but must leave it loaded, since the next test's
        // SetUp expects that.
        g_lib = new plat::Library(CLIPSEEK_MODULE);
        g_server = new FakeServer;
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
        delete g_lib;
        g_lib = nullptr;
    }

    // Runs before every test and puts all settings back, because tests change the service base and
    // the wait variable. The ASSERT lines end a test early when library or server is not usable.
    void SetUp() override {
        ASSERT_TRUE(g_lib->loaded()) << g_lib->error();
        // Bound anew each time, as a test before may have reloaded the library and left the old
        // addresses useless.
        ASSERT_TRUE(g_x.Bind(*g_lib));
        ASSERT_TRUE(g_server->ok());
        base_ = g_server->base();
        UseService("");
        // The prefixes "/site" and "/dl" differ so that the server's log shows which of the two
        // base addresses a request was built from.
        plat::appProfile().writeString("Videos", "VideoSiteBase", base_ + "/site");
        plat::appProfile().writeString("Videos", "VideoDownloadBase", base_ + "/dl");
        unsetenv("NDX_CLIPSEEK_WAIT_MS");
        plat::net::httpGet(base_ + "/_clear");
    }
    // Also runs after a failed assertion, so a shortened wait cannot leak into other tests.
    void TearDown() override { unsetenv("NDX_CLIPSEEK_WAIT_MS"); }

    // The service base with a mode prefix of the fake server ("/fault", ...).
    void UseService(const std::string& mode) {
        // With mode "/fault" the library posts to base_ + "/fault/Infosrvcs/RovOdivi.asmx". No
        // reload is needed, since the library reads the setting for each call.
        plat::appProfile().writeString("Settings", "WebServiceBase", base_ + mode);
    }
    std::string Last() const { return plat::net::httpGet(base_ + "/_last").body; }
    std::string Log() const { return plat::net::httpGet(base_ + "/_log").body; }
    // Headers end at the first empty line: the search finds its four characters and the body
    // starts right after them. A request without one yields an empty string, which then fails the
    // comparison.
    static std::string BodyOf(const std::string& request) {
        const size_t at = request.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : request.substr(at + 4);
    }
    // The exact text expected in a request body. Tests compare whole bodies with it, so element
    // order, namespaces and even the blank in a nil element are pinned down.
    static std::string Envelope(const std::string& op, const std::string& ns, const std::string& inner) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body><" +
               op + " xmlns=\"" + ns + "\">" + inner + "</" + op + "></soap:Body></soap:Envelope>";
    }
    // Holds for the plain service base only; with a mode prefix the library would put that prefix
    // into the namespace as well.
    std::string Rov() const { return base_ + "/RovOdivi/"; }
    std::string Dov() const { return base_ + "/DovER/"; }

    // Receives one row through the export. The texts are indexed 0 title, 1 description, 2
    // address, 3 picture, 4 time, 5 added, 6 user name, 7 user id.
    struct Row {
        char t[8][256];
        int32_t views = -1, numRatings = -1;
        double rating = -1;
        bool Read(int32_t row) {
            // The filler shows afterwards whether the library wrote to a buffer: an untouched one
            // still begins with '#', an empty text with a zero byte.
            std::memset(t, '#', sizeof t);
            return g_x.GetSearchResult(row, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], &views, &rating,
                                       &numRatings);
        }
    };

    std::string base_;
};

// --- requests on the wire ---------------------------------------------------------------------

TEST_F(ClipSeekTest, SearchRequestsAreTheServiceMessages) {
    // keyElement is part of the case because the Google search names its key element differently.
    struct Case {
        SearchFn fn;
        const char* op;
        const char* keyElement;
    };
    for (const Case& c : {Case{g_x.SearchYouTube, "SearchYoutTube", "sProdKey"},
                          Case{g_x.SearchGoogle, "SearchGoogle", "sProgKey"},
                          Case{g_x.SearchMySpace, "SearchMySpace", "sProdKey"}}) {
        SCOPED_TRACE(c.op);
        // The server adds one to the page and returns a total of 12, so 2 and 5 must come back as
        // 3 and 12; that proves both directions of the paging arguments.
        int32_t page = 2, total = 5;
        // The key holds &, < and > to show that text is escaped, and the null query must become a
        // nil element.
        EXPECT_EQ(c.fn("key&<1>", nullptr, 3, &page, &total), 2);
        const std::string req = Last();
        EXPECT_TRUE(req.starts_with("POST /Infosrvcs/RovOdivi.asmx HTTP/1.0\r\n")) << req;
        EXPECT_NE(req.find("\r\nSOAPAction: \"" + Rov() + c.op + "\"\r\n"), std::string::npos) << req;
        EXPECT_NE(req.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
        EXPECT_NE(req.find("\r\nAccept: text/*\r\n"), std::string::npos);
        const std::string key = c.keyElement;
        EXPECT_EQ(BodyOf(req), Envelope(c.op, Rov(),
                                        "<" + key + ">key&amp;&lt;1&gt;</" + key + "><sSrch xsi:nil=\"1\" />"
                                        "<nSearchSortType>3</nSearchSortType><iPage>2</iPage>"
                                        "<iTotalPages>5</iTotalPages>"));
        // Each service lists the paging values in another place around the result.
        EXPECT_EQ(page, 3);
        EXPECT_EQ(total, 12);
    }
    // Null and empty text must stay distinct: the null key gives nil, the empty query an element
    // without content.
    int32_t page = 0, total = 0;
    g_x.SearchYouTube(nullptr, "", 0, &page, &total);
    EXPECT_NE(BodyOf(Last()).find("<sProdKey xsi:nil=\"1\" /><sSrch></sSrch>"), std::string::npos);
}

TEST_F(ClipSeekTest, DetailsAndPlaybackRequestsSendAnEmptyKeyAndNilTexts) {
    // Scratch space for the texts; this test looks only at what was sent.
    char b[5][256];
    double rating = 2.5;
    int32_t num = 4, views = 9;
    g_x.FillYouTubeInfo("v1", b[0], b[1], b[2], &rating, &num);
    EXPECT_EQ(BodyOf(Last()), Envelope("FillYouTubeInfo", Rov(),
                                       "<sProdKey></sProdKey><sURL>v1</sURL><sDesc xsi:nil=\"1\" />"
                                       "<sUserName xsi:nil=\"1\" /><sAddTime xsi:nil=\"1\" />"
                                       "<dRating>2.5</dRating><iNumRatings>4</iNumRatings>"));
    // A whole number is expected as "1", without a decimal point.
    rating = 1;
    num = 2;
    // views is passed as 9 but must not appear in the message. The user name is still requested,
    // although this export has no argument to return it in.
    g_x.FillGoogleInfo(nullptr, b[0], b[1], &views, &rating, &num);
    EXPECT_EQ(BodyOf(Last()), Envelope("FillGoogleInfo", Rov(),
                                       "<sProdKey></sProdKey><sURL xsi:nil=\"1\" /><sDesc xsi:nil=\"1\" />"
                                       "<sUserName xsi:nil=\"1\" /><sAddTime xsi:nil=\"1\" />"
                                       "<dRating>1</dRating><iNumRatings>2</iNumRatings>"));
    rating = 0.25;
    // Sends views as 9, so it also shows that the Google call above did not change the variable.
    g_x.FillMySpaceInfo("v3", b[0], b[1], b[2], b[3], b[4], &views, &rating);
    EXPECT_EQ(BodyOf(Last()), Envelope("FillMySpaceInfo", Rov(),
                                       "<sProdKey></sProdKey><sURL>v3</sURL><sDesc xsi:nil=\"1\" />"
                                       "<sTime xsi:nil=\"1\" /><sUserName xsi:nil=\"1\" />"
                                       "<sUserId xsi:nil=\"1\" /><sAddTime xsi:nil=\"1\" />"
                                       "<iViews>9</iViews><dRating>0.25</dRating>"));
    // Null login and password must arrive as empty elements, unlike the null address above, which
    // is nil.
    g_x.GetYouTubeVideoPlaybackURL("v4", b[0], nullptr, nullptr);
    std::string req = Last();
    EXPECT_NE(req.find("\r\nSOAPAction: \"" + Rov() + "GetYouTubeVideoPlaybackURL\"\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(req), Envelope("GetYouTubeVideoPlaybackURL", Rov(),
                                    "<sProdKey></sProdKey><sURL>v4</sURL><pDstURL></pDstURL>"
                                    "<sLogin></sLogin><sPass></sPass>"));
    g_x.GetYouTubeVideoPlaybackURL("v4", b[0], "me", "p<w>");
    EXPECT_NE(BodyOf(Last()).find("<sLogin>me</sLogin><sPass>p&lt;w&gt;</sPass>"), std::string::npos);
}

TEST_F(ClipSeekTest, DirectoryRequestsGoToTheDirectoryService) {
    // The return value is left aside here; DirectoryEntriesBecomeRows checks what the listings
    // yield.
    g_x.GetDovERCountries(nullptr);
    std::string req = Last();
    EXPECT_TRUE(req.starts_with("POST /Infosrvcs/DovER.asmx HTTP/1.0\r\n")) << req;
    EXPECT_NE(req.find("\r\nSOAPAction: \"" + Dov() + "GetDovERCountries\"\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(req), Envelope("GetDovERCountries", Dov(), "<sProdKey xsi:nil=\"1\" />"));
    g_x.GetDovERCategories("k");
    EXPECT_EQ(BodyOf(Last()), Envelope("GetDovERCategories", Dov(), "<sProdKey>k</sProdKey>"));
    g_x.GetDovERChannels("k", "/tv/de");
    EXPECT_EQ(BodyOf(Last()), Envelope("GetDovERChannels", Dov(), "<sProdKey>k</sProdKey><sURL>/tv/de</sURL>"));
    // A null list address is passed on as nil and does not stop the call.
    g_x.GetDovERChannels("k", nullptr);
    EXPECT_EQ(BodyOf(Last()),
              Envelope("GetDovERChannels", Dov(), "<sProdKey>k</sProdKey><sURL xsi:nil=\"1\" />"));
}

// --- replies into rows ------------------------------------------------------------------------

TEST_F(ClipSeekTest, SearchRecordsBecomeRowsWhateverTheirElementNames) {
    int32_t page = 1, total = 1;
    ASSERT_EQ(g_x.SearchMySpace("k", "cats", 0, &page, &total), 2);
    Row r;
    ASSERT_TRUE(r.Read(0));
    // The title and the address contain & and <, so they match only when the entities of the reply
    // have been decoded once.
    const char* want[8] = {"Café & <Cats> cats",   "Description 1", "http://video.example/watch?v=1&x=1",
                           "http://img.example/1.jpg", "3:21", "2026-11-01", "user1", "id1"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(r.t[i], want[i]) << i;
    EXPECT_EQ(r.views, 1001);
    EXPECT_EQ(r.numRatings, 11);
    EXPECT_DOUBLE_EQ(r.rating, 3.75);
    // The second record: another element name, a nil title, no numbers.
    ASSERT_TRUE(r.Read(1));
    // A nil text reads as empty and still overwrites the buffer, otherwise '#' would stand here.
    EXPECT_STREQ(r.t[0], "");
    EXPECT_STREQ(r.t[1], "second");
    EXPECT_STREQ(r.t[2], "http://video.example/2");
    EXPECT_STREQ(r.t[7], "");
    // r still held 1001, 11 and 3.75 from row 0, so these zeros were really written.
    EXPECT_EQ(r.views, 0);
    EXPECT_EQ(r.numRatings, 0);
    EXPECT_EQ(r.rating, 0);
    // With two rows, 2 is the first number past the end; together with -1 it checks both limits.
    EXPECT_FALSE(r.Read(2));
    EXPECT_FALSE(r.Read(-1));
    EXPECT_EQ(r.t[0][0], '#');  // a row outside the store writes nothing
}

TEST_F(ClipSeekTest, AnEmptyResultIsASuccessThatEmptiesTheStore) {
    int32_t page = 4, total = 1;
    // Fills the store first, since otherwise an empty store at the end would prove nothing.
    ASSERT_EQ(g_x.SearchGoogle("k", "cats", 0, &page, &total), 2);
    EXPECT_EQ(g_x.SearchGoogle("k", "empty", 0, &page, &total), 0);
    // An empty result still counts as an answer: page went 4 to 5 in the first search and to 6 in
    // this one. A failed exchange would have left it at 5.
    EXPECT_EQ(page, 6);
    EXPECT_EQ(total, 12);
    Row r;
    EXPECT_FALSE(r.Read(0));
}

TEST_F(ClipSeekTest, LongTextsAreCutOnACharacterBoundaryAndTheCutStays) {
    int32_t page = 0, total = 0;
    ASSERT_EQ(g_x.SearchYouTube("k", "long", 0, &page, &total), 1);
    // 150 letters of two bytes make 300 bytes, well over the limit of 255.
    const std::string full = [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "\xC3\xA9";
        return s;
    }();
    // The first read shortens the stored text and the second works on the shortened one; both have
    // to give the same 127 letters, 254 bytes.
    for (int read = 0; read < 2; ++read) {
        Row r;
        ASSERT_TRUE(r.Read(0));
        // 255 bytes would end inside a two-byte letter.
        EXPECT_EQ(std::string(r.t[0]), full.substr(0, 254)) << read;
    }
}

TEST_F(ClipSeekTest, DirectoryEntriesBecomeRows) {
    ASSERT_EQ(g_x.GetDovERCountries("k"), 2);
    Row r;
    ASSERT_TRUE(r.Read(1));
    // Country records have no title, so the row's title stays empty and the name is found in the
    // description.
    EXPECT_STREQ(r.t[0], "");
    EXPECT_STREQ(r.t[1], "France");
    EXPECT_STREQ(r.t[2], "/tv/fr");
    EXPECT_STREQ(r.t[3], "");
    EXPECT_EQ(r.views, 7);
    EXPECT_EQ(r.numRatings, 0);
    // One category replaces two countries, so row 1, which was readable a moment ago, must now be
    // refused.
    ASSERT_EQ(g_x.GetDovERCategories("k"), 1);
    ASSERT_TRUE(r.Read(0));
    EXPECT_STREQ(r.t[1], "News");
    EXPECT_STREQ(r.t[2], "/tv/cat/news");
    EXPECT_EQ(r.views, 30);
    EXPECT_FALSE(r.Read(1));

    ASSERT_EQ(g_x.GetDovERChannels("k", "/tv/de"), 2);
    ASSERT_TRUE(r.Read(1));
    // Time, added date and user id have no source in a channel record and must come out empty.
    const char* want[8] = {"Channel 2 of /tv/de", "Desc 2", "mms://tv.example/2", "http://img.example/c2.png",
                           "", "", "owner2", ""};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(r.t[i], want[i]) << i;
    // r.views was 30 after the category row; a channel row has to reset it to 0.
    EXPECT_EQ(r.views, 0);
    // An empty listing also replaces the two channels just stored.
    EXPECT_EQ(g_x.GetDovERChannels("k", "/tv/empty"), 0);
    EXPECT_FALSE(r.Read(0));
}

TEST_F(ClipSeekTest, DetailsFollowTheServicesAnswer) {
    char desc[256], user[256], added[256], time[256], uid[256];
    // The letters stand for content the caller already had. The terminators set below make each
    // buffer a string of 255 letters, so that untouched can be compared.
    std::memset(desc, 'D', sizeof desc);
    std::memset(user, 'U', sizeof user);
    std::memset(added, 'A', sizeof added);
    desc[255] = user[255] = added[255] = 0;
    const std::string untouched(255, 'D');
    double rating = 2;
    int32_t num = 5, views = 42;

    // A false answer still brings the numbers but leaves the texts.
    EXPECT_FALSE(g_x.FillYouTubeInfo("v-false", desc, user, added, &rating, &num));
    // The server adds 1.5 to the rating, 10 to the number of ratings and 100 to the views. Each
    // call starts from the result of the one before, so the rating runs 2, 3.5, 5, 6.5, 8 and
    // every step proves that the value was both sent and returned.
    EXPECT_EQ(rating, 3.5);
    EXPECT_EQ(num, 15);
    EXPECT_EQ(std::string(desc), untouched);

    EXPECT_TRUE(g_x.FillYouTubeInfo("v-true", desc, user, added, &rating, &num));
    EXPECT_STREQ(desc, "About v-true");
    EXPECT_STREQ(user, "maker");
    EXPECT_STREQ(added, "2026-12-01");
    EXPECT_EQ(rating, 5);
    EXPECT_EQ(num, 25);

    // The views variable of the Google details is never touched.
    EXPECT_TRUE(g_x.FillGoogleInfo("g-true", desc, added, &views, &rating, &num));
    EXPECT_STREQ(desc, "About g-true");
    EXPECT_EQ(views, 42);
    EXPECT_EQ(rating, 6.5);
    EXPECT_EQ(num, 35);

    EXPECT_TRUE(g_x.FillMySpaceInfo("m-true", desc, time, user, uid, added, &views, &rating));
    EXPECT_STREQ(time, "4:33");
    EXPECT_STREQ(uid, "u77");
    // The Google call kept 42, so 42 plus 100 gives 142 here.
    EXPECT_EQ(views, 142);
    EXPECT_EQ(rating, 8);

    // A text longer than the caller's buffer is cut, never split inside a letter.
    EXPECT_TRUE(g_x.FillYouTubeInfo("v-long", desc, user, added, &rating, &num));
    // The letters take two bytes each, so 255 bytes would end in half a letter and the cut falls
    // back to 254.
    EXPECT_EQ(std::strlen(desc), 254u);
    EXPECT_EQ(plat::truncateUtf8(desc, 254), std::string(desc));
    EXPECT_EQ(std::string(desc).substr(0, 2), "\xC3\xBC");
}

TEST_F(ClipSeekTest, PlaybackAddressOnlyOnATrueAnswer) {
    char url[256];
    // A known text makes it visible that a refusal leaves the buffer alone.
    std::strcpy(url, "before");
    EXPECT_FALSE(g_x.GetYouTubeVideoPlaybackURL("abc", url, "refused", "pw"));
    EXPECT_STREQ(url, "before");
    EXPECT_TRUE(g_x.GetYouTubeVideoPlaybackURL("abc", url, "me", "pw"));
    EXPECT_STREQ(url, "http://media.example/play?v=abc&fmt=18");
}

// --- failed exchanges -------------------------------------------------------------------------

TEST_F(ClipSeekTest, AFailedExchangeEmptiesTheStoreAndChangesNothingElse) {
    // Each mode is a path prefix that makes the server answer badly in its own way.
    struct Case {
        const char* mode;
        bool everyCall;  // the oversized replies are tried on the search only, to stay quick
    };
    const Case cases[] = {
        {"/fault", true},   {"/fault200", true}, {"/notfound", true}, {"/garbage", true},
        {"/notsoap", true}, {"/dtd", true},      {"/silent", true},   {"/nothing-here", true},
        {"/huge", false},   {"/flood", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The silent service is given up after a shortened limit; the good exchanges between
        // its calls keep the real limits, which a loaded machine may need.
        auto useFaulty = [&] {
            // Both settings must be made here, because every good exchange in between sets them
            // back.
            UseService(c.mode);
            // Caps the limits of 200 and 20 seconds at 300 ms, so that waiting for no answer does
            // not hold up the run.
            if (std::string(c.mode) == "/silent") setenv("NDX_CLIPSEEK_WAIT_MS", "300", 1);
        };
        auto useGood = [&] {
            unsetenv("NDX_CLIPSEEK_WAIT_MS");
            UseService("");
        };
        // A good search puts two rows in the store; only then does an empty store after the
        // failure mean anything.
        useGood();
        int32_t page = 1, total = 1;
        ASSERT_EQ(g_x.SearchYouTube("k", "cats", 0, &page, &total), 2);
        useFaulty();
        // Values that the good search did not leave behind (it returns 2 and 12), so any change by
        // the failed call is noticed.
        page = 7;
        total = 8;
        EXPECT_EQ(g_x.SearchYouTube("k", "cats", 0, &page, &total), 0);
        EXPECT_EQ(page, 7);
        EXPECT_EQ(total, 8);
        Row r;
        EXPECT_FALSE(r.Read(0));
        if (!c.everyCall) continue;

        // Each buffer starts with its own letter and must still hold it after the failed details
        // and playback calls.
        char desc[256] = "d", user[256] = "u", added[256] = "a", url[256] = "p";
        double rating = 1.25;
        int32_t num = 3;
        EXPECT_FALSE(g_x.FillYouTubeInfo("v-true", desc, user, added, &rating, &num));
        EXPECT_STREQ(desc, "d");
        EXPECT_STREQ(user, "u");
        EXPECT_EQ(rating, 1.25);
        EXPECT_EQ(num, 3);
        EXPECT_FALSE(g_x.GetYouTubeVideoPlaybackURL("v", url, "me", "pw"));
        EXPECT_STREQ(url, "p");

        // The failed search has already emptied the store, so it is filled again with two
        // countries before the channel listing is made to fail.
        useGood();
        ASSERT_EQ(g_x.GetDovERCountries("k"), 2);
        useFaulty();
        EXPECT_EQ(g_x.GetDovERChannels("k", "/tv/de"), 0);
        EXPECT_FALSE(r.Read(0));
    }
}

TEST_F(ClipSeekTest, DeeplyNestedElementsAreReadPast) {
    UseService("/deep");
    int32_t page = 1, total = 1;
    // Extra nesting in the reply must neither fail the call nor disturb the known fields, so the
    // usual two rows are expected.
    ASSERT_EQ(g_x.SearchYouTube("k", "cats", 0, &page, &total), 2);
    Row r;
    ASSERT_TRUE(r.Read(0));
    EXPECT_STREQ(r.t[1], "Description 1");
    EXPECT_EQ(r.views, 1001);
}

TEST_F(ClipSeekTest, AnUnreadableNumberFailsTheWholeReply) {
    int32_t page = 1, total = 1;
    ASSERT_EQ(g_x.SearchYouTube("k", "cats", 0, &page, &total), 2);
    // The bad number sits in a record, which is read after the paging values. Still page stays at
    // 2, where the good search left it, because the proxy hands over its outputs only when every
    // record has been read.
    EXPECT_EQ(g_x.SearchYouTube("k", "badnum", 0, &page, &total), 0);
    EXPECT_EQ(page, 2);
    Row r;
    EXPECT_FALSE(r.Read(0));
}

TEST_F(ClipSeekTest, TheStoreLivesAsLongAsTheLibrary) {
    int32_t page = 1, total = 1;
    ASSERT_EQ(g_x.SearchYouTube("k", "cats", 0, &page, &total), 2);
    // Unloading destroys the library's static store; loading again builds an empty one.
    g_lib->unload();
    ASSERT_TRUE(g_lib->load(CLIPSEEK_MODULE)) << g_lib->error();
    // The old function addresses pointed into the unloaded module, so none may be called before
    // this.
    ASSERT_TRUE(g_x.Bind(*g_lib));
    Row r;
    // The search made before the unload had two rows, so a success here would mean that the store
    // had survived.
    EXPECT_FALSE(r.Read(0));
    EXPECT_EQ(g_x.SearchYouTube("k", "cats", 0, &page, &total), 2);
    EXPECT_TRUE(r.Read(1));
}

TEST_F(ClipSeekTest, NoServiceConfiguredFailsEveryCall) {
    // Without a base the request address begins with "/Infosrvcs" and names no host, so each call
    // fails and outputs stay as they are.
    plat::appProfile().writeString("Settings", "WebServiceBase", "");
    int32_t page = 1, total = 2;
    EXPECT_EQ(g_x.SearchGoogle("k", "cats", 0, &page, &total), 0);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(g_x.GetDovERCountries("k"), 0);
    char url[256] = "p";
    EXPECT_FALSE(g_x.GetYouTubeVideoPlaybackURL("v", url, nullptr, nullptr));
    EXPECT_STREQ(url, "p");
}

// --- video downloads --------------------------------------------------------------------------

class ClipSeekDownload : public ClipSeekTest {
protected:
    void SetUp() override {
        // Comes first, as it stops on a library or server that does not work; googletest then
        // skips the test body.
        ClipSeekTest::SetUp();
        // A folder named after the test keeps files of one test from deciding another's existence
        // checks.
        dir_ = ndx::test::home() + "/dl-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(plat::makeFolders(dir_));
    }
    // Test content that shows errors of order: 251 does not divide the 64 KB chunk, so the second
    // chunk starts with byte 25, not 0, and swapped or repeated chunks do not compare equal.
    static std::string Video(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
        return s;
    }
    std::string dir_;
    // New for every test, so counts start at 0; a test with several downloads resets them itself.
    NoticeWindow window_;
};

TEST_F(ClipSeekDownload, DirectVideoOneNoticeBeforeConnectingAndOnePerChunk) {
    const std::string dest = dir_ + "/new folder/clip.flv";  // one level is made
    ASSERT_TRUE(g_x.DownloadVideo((base_ + "/video/150000").c_str(), dest.c_str(), 1, window_.handle(), kNotify));
    EXPECT_EQ(plat::readFile(dest).value_or(""), Video(150000));
    // 150,000 bytes are 65,536 + 65,536 + 18,928. The count is stable because the library fills
    // each chunk before it sends the notice, however the network splits the data.
    EXPECT_EQ(window_.notices, 1 + 3);  // 64 KB, 64 KB, the rest
    EXPECT_NE(Log().find("GET /video/150000 HTTP/1.1|Nuvadex ZOrozo Download\n"), std::string::npos) << Log();

    window_.notices = 0;
    const std::string empty = dir_ + "/empty.flv";
    // The existing file must be emptied by the download, even though no byte is written
    // afterwards.
    ASSERT_TRUE(plat::writeFileAtomic(empty, "old content"));
    EXPECT_TRUE(g_x.DownloadVideo((base_ + "/empty").c_str(), empty.c_str(), 1, window_.handle(), kNotify));
    EXPECT_EQ(plat::fileSize(empty), 0);
    // Only the notice before connecting is sent, as an empty body has no chunk.
    EXPECT_EQ(window_.notices, 1);

    // No window: nothing is sent.
    EXPECT_TRUE(g_x.DownloadVideo((base_ + "/video/10").c_str(), (dir_ + "/quiet.flv").c_str(), 1, 0, kNotify));
    EXPECT_EQ(plat::fileSize(dir_ + "/quiet.flv"), 10);
}

TEST_F(ClipSeekDownload, ErrorPagesAndDeadAddressesCreateNothing) {
    // Ten retries with a pause of one second each would take ten seconds; capped at 20 ms they
    // take about 0.2.
    setenv("NDX_CLIPSEEK_WAIT_MS", "20", 1);  // the back-off between connection tries
    const std::string dest = dir_ + "/sub/missing.flv";
    EXPECT_FALSE(g_x.DownloadVideo((base_ + "/missing").c_str(), dest.c_str(), 1, window_.handle(), kNotify));
    EXPECT_FALSE(plat::fileExists(dest));
    // The target folder is made only after the address has opened, so an error page leaves no
    // folder behind.
    EXPECT_FALSE(plat::folderExists(dir_ + "/sub"));
    // An error page is an answer and is not asked for again; the single notice is the one sent
    // before connecting.
    EXPECT_EQ(window_.notices, 1);

    // A port nobody listens on: the connection is tried again and again, then given up.
    const std::string dead = "http://127.0.0.1:1/video/10";
    // Covers the retry path: the refused connection is tried once and then ten times more before
    // false is returned.
    EXPECT_FALSE(g_x.DownloadVideo(dead.c_str(), dest.c_str(), 1, 0, kNotify));
    EXPECT_FALSE(plat::fileExists(dest));
    // A null address is refused before any notice or connection.
    EXPECT_FALSE(g_x.DownloadVideo(nullptr, dest.c_str(), 1, 0, kNotify));
}

TEST_F(ClipSeekDownload, HostedVideoPageNamesTheDownloadAddress) {
    // Sent from a worker: every notice waits until this thread's window has taken it.
    const std::string dest = dir_ + "/hosted.flv";
    // Atomic because the worker writes them while this thread is looping and reading done.
    std::atomic<bool> done{false}, ok{false};
    std::thread worker([&] {
        // This host is never contacted: for source type 2 the part from "docid=" on is put behind
        // the configured video site.
        ok = g_x.DownloadVideo("http://video.example/videoplay?docid=7", dest.c_str(), 2, window_.handle(), kNotify);
        done = true;
        // Wakes the loop so that it sees done at once and need not wait for its next poll.
        plat::wakeThread(plat::mainThreadId());
    });
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    // The loop has to run before the join: the worker's notices are answered by this thread, and
    // joining first would leave both waiting for each other.
    plat::runUntil([&] { return done.load(); }, o);
    worker.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(plat::readFile(dest).value_or(""), Video(150000));
    // The page fits in one chunk, hence one notice for it; the video takes three as in the direct
    // download.
    EXPECT_EQ(window_.notices, 1 + 1 + 3);  // before connecting, the page, the video
    const std::string log = Log();
    EXPECT_NE(log.find("GET /site/videohosted?docid=7 HTTP/1.1|Nuvadex ZOrozo Download\n"), std::string::npos) << log;
    // The address in the page is percent-encoded from its leading slash on, so this line in the
    // log shows that it was decoded and put behind the "/dl" base.
    EXPECT_NE(log.find("GET /dl/videodownload?id=7&x=1 HTTP/1.1|Nuvadex ZOrozo Download\n"), std::string::npos);
}

// Checks the limit of 65,535 searched bytes. Even a longer page costs one notice only, because its
// first full chunk reaches the limit and ends the reading.
TEST_F(ClipSeekDownload, HostedPagesAreSearchedInTheirFirst64KB) {
    struct Case {
        std::string url;
        bool ok;
        int notices;
    };
    const Case cases[] = {
        {"http://x/play?docid=big", true, 1 + 1 + 3},    // 70,000 bytes, marker near the start
        {"http://x/play?docid=late", false, 1 + 1},      // the marker lies past the kept text
        {"http://x/play?docid=none", false, 1 + 1},      // no marker at all
        {base_ + "/plainpage", true, 1 + 1 + 3},         // no docid: the address itself is the page
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        window_.notices = 0;
        // A new name per case, so a file from an earlier case cannot pass for this one's.
        const std::string dest = dir_ + "/v" + std::to_string(n++) + ".flv";
        EXPECT_EQ(g_x.DownloadVideo(c.url.c_str(), dest.c_str(), 2, window_.handle(), kNotify), c.ok);
        // The file is created only after the second address has opened, so a page without a usable
        // marker must leave none.
        EXPECT_EQ(plat::fileExists(dest), c.ok);
        EXPECT_EQ(window_.notices, c.notices);
    }
}

// --- thumbnails -------------------------------------------------------------------------------

TEST_F(ClipSeekDownload, ThumbnailTakesTheFirstFreeNumber) {
    // The library accepts only paths below 260 characters, so path and terminator always fit.
    char path[260];
    std::strcpy(path, "untouched");
    // Numbering starts one above the given number: 4 gives ZOrozoImage5.jpg.
    ASSERT_TRUE(g_x.DownloadVideoImage((base_ + "/image/5000").c_str(), 4, dir_.c_str(), path));
    const std::string cache = dir_ + "/ImageCache";
    EXPECT_EQ(std::string(path), cache + "/ZOrozoImage5.jpg");
    EXPECT_EQ(plat::readFile(path).value_or(""), Video(5000));
    EXPECT_NE(Log().find("GET /image/5000 HTTP/1.1|NDX ZOrozo\n"), std::string::npos);

    // Names that cannot be created (folders) are skipped.
    ASSERT_TRUE(plat::makeFolders(cache + "/ZOrozoImage6.jpg"));
    // Opening a folder for writing fails, which is how a name is made unusable here. From first
    // number 5 the names 6 and 7 fail and 8 is taken.
    ASSERT_TRUE(plat::makeFolders(cache + "/ZOrozoImage7.jpg"));
    ASSERT_TRUE(g_x.DownloadVideoImage((base_ + "/image/10").c_str(), 5, dir_.c_str(), path));
    EXPECT_EQ(std::string(path), cache + "/ZOrozoImage8.jpg");

    // Up to the first number plus 19; with none free nothing is written.
    for (int i = 11; i <= 29; ++i) ASSERT_TRUE(plat::makeFolders(cache + "/ZOrozoImage" + std::to_string(i) + ".jpg"));
    std::strcpy(path, "untouched");
    EXPECT_FALSE(g_x.DownloadVideoImage((base_ + "/image/10").c_str(), 10, dir_.c_str(), path));
    EXPECT_STREQ(path, "untouched");
    // One number higher the range is 12 to 30, so just the last try succeeds.
    ASSERT_TRUE(g_x.DownloadVideoImage((base_ + "/image/10").c_str(), 11, dir_.c_str(), path));
    EXPECT_EQ(std::string(path), cache + "/ZOrozoImage30.jpg");
}

TEST_F(ClipSeekDownload, ThumbnailAddressIsUnescapedAndCut) {
    char path[260];
    // The server answers this query only with "&" in place of "&amp;"; no length is sent.
    ASSERT_TRUE(g_x.DownloadVideoImage((base_ + "/image/700?a=1&amp;b=2").c_str(), 0, dir_.c_str(), path));
    EXPECT_EQ(plat::fileSize(path), 700);

    // Far longer than the 255 bytes an address is cut to, with filler at the end so that the
    // shortened address still names a picture.
    const std::string longUrl = base_ + "/image/20?pad=" + std::string(300, 'p');
    ASSERT_TRUE(g_x.DownloadVideoImage(longUrl.c_str(), 0, dir_.c_str(), path));
    // The log has no scheme or host, so the expected target is what is left of the 255 bytes after
    // the base: with a base of 22 characters, 233.
    const std::string target = longUrl.substr(base_.size(), 255 - base_.size());
    EXPECT_NE(Log().find("GET " + target + " HTTP/1.1|"), std::string::npos) << Log();
}

TEST_F(ClipSeekDownload, ThumbnailFailuresLeaveNoFile) {
    char path[260];
    std::strcpy(path, "untouched");
    const std::string cache = dir_ + "/ImageCache";
    // Larger than 128,000 bytes: refused, whether announced or found while reading.
    EXPECT_FALSE(g_x.DownloadVideoImage((base_ + "/image/128001").c_str(), 0, dir_.c_str(), path));
    // The announced size fails the open, before the cache folder is made.
    EXPECT_FALSE(plat::folderExists(cache));
    EXPECT_FALSE(g_x.DownloadVideoImage((base_ + "/image/200000?a=1&b=2").c_str(), 0, dir_.c_str(), path));
    // Here the excess shows only while reading, when the file already exists; the library has to
    // remove it again.
    EXPECT_FALSE(plat::fileExists(cache + "/ZOrozoImage1.jpg"));
    EXPECT_FALSE(g_x.DownloadVideoImage((base_ + "/nothing.jpg").c_str(), 0, dir_.c_str(), path));
    EXPECT_STREQ(path, "untouched");
    // The folder itself remains from the attempt above, so the check is that it holds no file.
    EXPECT_TRUE(plat::listFolder(cache).empty());
    // Exactly the limit is still accepted, one byte less than the first case.
    ASSERT_TRUE(g_x.DownloadVideoImage((base_ + "/image/128000").c_str(), 0, dir_.c_str(), path));
    EXPECT_EQ(plat::fileSize(path), 128000);
    // An empty picture counts as a success. It goes to ZOrozoImage1.jpg again, since an existing
    // file is overwritten and not passed over, and so its size drops from 128,000 to 0.
    ASSERT_TRUE(g_x.DownloadVideoImage((base_ + "/image/0").c_str(), 0, dir_.c_str(), path));
    EXPECT_EQ(plat::fileSize(path), 0);

    // A server that never answers is given up after the open limit (shortened here).
    setenv("NDX_CLIPSEEK_WAIT_MS", "300", 1);
    std::strcpy(path, "untouched");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(g_x.DownloadVideoImage((base_ + "/silent").c_str(), 40, dir_.c_str(), path));
    // The bound lies between the 300 ms asked for and the full limit, with room for a slow
    // machine. Thumbnails are not retried, so one wait is all there is.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));  // the real limit is 10 s
    EXPECT_STREQ(path, "untouched");
    // First number 40 would have used 41; the open failed, so no name was tried.
    EXPECT_FALSE(plat::fileExists(cache + "/ZOrozoImage41.jpg"));
}

} // namespace
