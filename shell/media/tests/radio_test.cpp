// The internet radio provider over a frame window: the saved-stations file, the display
// orders and row states, searches and genres through the real StationSeek of the stage
// against its loopback stand-ins of the directory services, the search within the list,
// saving and deleting, the check against the directory, the output menu, play lists, and a
// directory that never answers while the interface thread keeps going.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "archive/archive.h"
#include "frame_fixture.h"
#include "media/radioprovider.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/datawnd.h"
#include "skin/popups.h"
#include "stationseek_fixture.h"

namespace {

// A frame whose pop-up menus are answered: the title and lines are kept, the id in choice
// is the answer.
class RadioFrame : public frame_test::TestFrame {
public:
    int RunPopMenu(CPopMenu& menu) override {
        titles.push_back(menu.m_sTitle);
        lines.clear();
        for (int i = 0; i < menu.GetCount(); ++i) lines.push_back(menu.GetItemText(i));
        preselected = menu.GetSelected();
        return choice;
    }
    std::vector<std::string> titles, lines;
    int preselected = -1;
    int choice = -1;
};

CRadioRec Station(std::string name, std::string url, int rate = 128, int source = 0, std::string title = {}) {
    CRadioRec r;
    r.m_sName = std::move(name);
    r.m_sURL = std::move(url);
    r.m_iBitrate = rate;
    r.m_nSource = source;
    r.m_sTitle = std::move(title);
    return r;
}

std::vector<std::string> Names(const std::vector<CRadioRec*>& list) {
    std::vector<std::string> n;
    for (const CRadioRec* r : list) n.push_back(r->m_sName);
    return n;
}

std::string LastRequest(const stationseek::FakeServer& server) {
    plat::net::HttpStream s;
    std::string body;
    if (s.open(server.base() + "/_last")) s.readAll(body);
    return body;
}

class RadioList : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        ndx::test::ensureUi();
        ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
        ASSERT_TRUE(frame_test::CreateFrameWindow(frame, {0, 0, 800, 600}));
        frame.m_sDataFolder = plat::dataFolder();
        MakeProvider();
    }
    void TearDown() override {
        frame.m_pListWnd = nullptr;
        list.reset();
        frame.m_pCurProvider = nullptr;
        frame.m_pRadioProvider.reset();
        frame_test::DestroyFrameWindows(frame);
    }
    void MakeProvider() {
        frame.m_pListWnd = nullptr;
        list.reset();
        frame.m_pRadioProvider.reset();
        auto owned = std::make_unique<CRadioProvider>(plat::joinPath(NDX_STAGE_DIR, "Components"), plat::dataFolder());
        p = owned.get();
        p->m_pFrame = &frame;
        frame.m_pRadioProvider = std::move(owned);
        frame.m_pCurProvider = p;
        list = std::make_unique<CGenDataWnd>(p, &frame);
        frame.m_pListWnd = list.get();
    }
    void UseServices(const stationseek::FakeServer& server) {
        plat::appProfile().writeString("Settings", "WebServiceBase", server.base());
        plat::appProfile().writeString("Music", "RadioDirectoryBase", server.base());
    }
    void Cursor(int index) { list->m_nCurIndex = index; }

    RadioFrame frame;
    CRadioProvider* p = nullptr;
    std::unique_ptr<CGenDataWnd> list;
};

}  // namespace

// The file as other programs read it: the header, one escaped line per station in array
// order, CR LF line ends, ISO-8859-1 with character references beyond it; read back
// unchanged.
TEST_F(RadioList, StationsFileRoundTrip) {
    p->m_aSaved = {Station("Rock & Roll 'n' \"Blues\" <live>", "http://a.example/x.pls?a=1&b=2", 128, 0, "Caf\xc3\xa9 \xe2\x82\xac"),
                   Station("News", "http://b.example/", 0, 1)};
    ASSERT_TRUE(p->SaveStations());
    const std::string bytes = plat::readFile(p->StationsPath()).value_or("");
    EXPECT_EQ(bytes,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stations>\r\n"
              "\t<station name=\"Rock &amp; Roll &apos;n&apos; &quot;Blues&quot; &lt;live&gt;\" title=\"Caf\xe9 &#8364;\" "
              "url=\"http://a.example/x.pls?a=1&amp;b=2\" source=\"shoutcast\" bitrate=\"128\" />\r\n"
              "\t<station name=\"News\" title=\"\" url=\"http://b.example/\" source=\"msn\" bitrate=\"0\" />\r\n"
              "</stations>\r\n");
    MakeProvider();
    ASSERT_TRUE(p->LoadStations());
    ASSERT_EQ(p->m_aSaved.size(), 2u);
    EXPECT_EQ(p->m_aSaved[0].m_sName, "Rock & Roll 'n' \"Blues\" <live>");
    EXPECT_EQ(p->m_aSaved[0].m_sTitle, "Caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(p->m_aSaved[0].m_sURL, "http://a.example/x.pls?a=1&b=2");
    EXPECT_EQ(p->m_aSaved[0].m_iBitrate, 128);
    EXPECT_EQ(p->m_aSaved[1].m_nSource, 1);

    // Attributes missing or odd: no bit rate reads 0, a source other than exactly "msn" is
    // ShoutCast, a missing text stays empty.
    ASSERT_TRUE(plat::writeFileAtomic(p->StationsPath(),
                                      "<?xml version=\"1.0\"?><stations>"
                                      "<station name=\"A\" url=\"u1\" source=\"MSN\"/>"
                                      "<station url=\"u2\" source=\"msn\" bitrate=\"fast\"/>"
                                      "<other name=\"skipped\"/></stations>"));
    ASSERT_TRUE(p->LoadStations());
    ASSERT_EQ(p->m_aSaved.size(), 2u);
    EXPECT_EQ(p->m_aSaved[0].m_iBitrate, 0);
    EXPECT_EQ(p->m_aSaved[0].m_nSource, 0);
    EXPECT_EQ(p->m_aSaved[0].m_sTitle, "");
    EXPECT_EQ(p->m_aSaved[1].m_sName, "");
    EXPECT_EQ(p->m_aSaved[1].m_nSource, 1);
    EXPECT_EQ(p->m_aSaved[1].m_iBitrate, 0);

    // A broken or missing file keeps what the list had.
    ASSERT_TRUE(plat::writeFileAtomic(p->StationsPath(), "<stations><station name=\"x\""));
    EXPECT_FALSE(p->LoadStations());
    EXPECT_EQ(p->m_aSaved.size(), 2u);
    ASSERT_TRUE(plat::removeFile(p->StationsPath()));
    EXPECT_FALSE(p->LoadStations());
    EXPECT_EQ(p->m_aSaved.size(), 2u);
}

// Insertion in record order: by bit rate the higher first, by name without regard to case;
// equal keys keep the file's order. The order is kept in the settings at the end.
TEST_F(RadioList, SortOrders) {
    p->m_aSaved = {Station("delta", "u1", 64), Station("Alpha", "u2", 128), Station("charlie", "u3", 64),
                   Station("bravo", "u4", 128), Station("ALPHA", "u5", 32)};
    p->ChangePickList("_radio_items_sort_type_", "_bitrate_");
    EXPECT_EQ(p->GetPickListId("_radio_items_sort_type_"), "_bitrate_");
    EXPECT_EQ(Names(p->m_aSavedView), (std::vector<std::string>{"Alpha", "bravo", "delta", "charlie", "ALPHA"}));
    p->ChangePickList("_radio_items_sort_type_", "_title_");
    EXPECT_EQ(Names(p->m_aSavedView), (std::vector<std::string>{"Alpha", "ALPHA", "bravo", "charlie", "delta"}));
    p->ChangePickList("_radio_items_sort_type_", "_bitrate_");
    MakeProvider();
    EXPECT_EQ(plat::appProfile().getInt("Settings", "RadioSort", 0), 1);
    EXPECT_FALSE(p->m_bSortByName);
}

// The rows' states and the list's variables, with a station playing on the output.
TEST_F(RadioList, ItemStatesAndVariables) {
    ASSERT_TRUE(p->LoadLibrary());
    p->m_aSaved = {Station("Saved A", "ua"), Station("Saved B", "ub")};
    p->m_aFound = {Station("Found A", "ua"), Station("Found C", "uc"), Station("Found D", "ud")};
    p->SortStations();
    p->m_pDevice->m_rStation = Station("Found D", "ud");
    struct Case {
        bool saved;
        int row;
        int state;
        const char* selstatus;
    } cases[] = {{true, 0, 0, "0"}, {true, 1, 0, "0"}, {false, 0, 1, "1"}, {false, 1, 0, "0"}, {false, 2, 1, "2"}};
    for (const Case& c : cases) {
        p->m_bSavedList = c.saved;
        SCOPED_TRACE(std::string(c.saved ? "saved " : "found ") + std::to_string(c.row));
        EXPECT_EQ(p->GetItemState(c.row), c.state);
        EXPECT_EQ(p->GetDataRec(c.row, -1)->FormatText("[%selstatus%]", c.row), c.selstatus);
    }
    p->m_pDevice->m_rStation = Station("Saved B", "ub");
    p->m_bSavedList = true;
    EXPECT_EQ(p->GetItemState(1), 2);
    EXPECT_EQ(p->GetItemState(7), 0);

    CRadioRec r = Station("Jazz", "other", 192, 0, "Miles Davis  -   So What");
    r.m_sPosition = "42%";
    EXPECT_EQ(r.FormatText("[%name%]|[%artistonly%]|[%titleonly%]|[%filename%]|[%bitrate%]|[%position%]|"
                           "{[%total%]}|[%curpage%]/[%numpages%]",
                           0),
              "Jazz|Miles Davis|So What|So What|192kbps|42%||1/1");
    r.m_sTitle = "No hyphen";
    EXPECT_EQ(r.FormatText("<[%artistonly%]>[%titleonly%]", 0), "<>No hyphen");
    EXPECT_EQ(r.GetRecType(), "IRadioDataRec");
    p->m_pDevice->m_sDisplay = "Kitchen";
    EXPECT_EQ(p->FormatText("[%curpage%] [%numpages%] [%device_name%]", nullptr), "0 0 Kitchen");
    // Before any search there is no page to go to.
    EXPECT_EQ(p->GetPickListId("_page_action_next_"), "_page_no_next_");
    EXPECT_EQ(p->GetPickListId("_page_action_prev_"), "_page_no_prev_");
    EXPECT_EQ(p->GetPickListId("_radio_play_mode_"), "_radio_playing_");
    p->ChangePickList("_radio_play_mode_", "_radio_stopped_");
    EXPECT_EQ(p->GetPickListId("_radio_play_mode_"), "_radio_stopped_");
    EXPECT_EQ(p->GetPickListId("_other_"), "");
}

// Directory searches through the library: ShoutCast pages repeat the kept query, the MSN
// directory's rows come from its result page; each runs on the worker under the busy popup.
TEST_F(RadioList, SearchesWithPages) {
    stationseek::FakeServer server;
    ASSERT_TRUE(server.ok());
    UseServices(server);
    p->m_bSavedList = false;
    p->OnCommand("_radio_search_", 0);
    EXPECT_EQ(p->m_nSearchSource, 0);
    EXPECT_FALSE(p->m_bLocalSearch);
    p->OnSearch("jazz", -1);  // typing does not search the directory
    EXPECT_EQ(p->m_worker.m_nTasks.load(), 0);
    p->OnSearch("jazz", 0);
    EXPECT_EQ(p->m_worker.m_nTasks.load(), 1);
    EXPECT_EQ(Names(p->m_aFoundView), (std::vector<std::string>{"Station 1 jazz", "Station 2 jazz"}));
    EXPECT_EQ(p->m_aFound[0].m_sTitle, "Title 1");
    EXPECT_EQ(p->m_aFound[0].m_iBitrate, 128);
    EXPECT_EQ(p->m_aFound[0].m_nSource, 0);
    EXPECT_EQ(p->m_nPage, 1);
    EXPECT_EQ(p->m_nPages, 7);
    EXPECT_EQ(frame.m_pWaitPopup, nullptr);
    EXPECT_NE(LastRequest(server).find("<bGenre>false</bGenre>"), std::string::npos);
    EXPECT_EQ(p->GetPickListId("_page_action_next_"), "_page_next_");
    p->ChangePickList("_page_action_next_", "_page_next_");
    EXPECT_EQ(p->m_nPage, 2);
    const std::string second = LastRequest(server);
    EXPECT_NE(second.find("<iPage>2</iPage>"), std::string::npos) << second;
    EXPECT_NE(second.find("<sSrch>jazz</sSrch>"), std::string::npos) << second;
    EXPECT_EQ(p->GetPickListId("_page_action_prev_"), "_page_prev_");
    p->ChangePickList("_page_action_prev_", "_page_prev_");
    EXPECT_EQ(p->m_nPage, 1);
    p->ChangePickList("_page_action_prev_", "_page_prev_");  // no page before the first
    EXPECT_EQ(p->m_nPage, 1);
    EXPECT_EQ(p->m_worker.m_nTasks.load(), 3);

    // The MSN directory; a new search starts at page 0 again.
    p->OnCommand("_radio_search_msn_", 0);
    EXPECT_EQ(p->m_nSearchSource, 1);
    p->ChangePickList("_radio_items_sort_type_", "_bitrate_");
    p->OnSearch("news", 0);
    EXPECT_EQ(p->m_sSearch, "news");
    EXPECT_EQ(Names(p->m_aFoundView), (std::vector<std::string>{"Station 2", "Station 1", "Station 0"}));
    EXPECT_EQ(p->m_aFoundView[0]->m_iBitrate, 66);
    EXPECT_EQ(p->m_aFoundView[0]->m_nSource, 1);
    EXPECT_EQ(p->m_aFoundView[0]->m_sURL, "http://radio.example/s2");
    EXPECT_EQ(p->m_nPage, 2);
    EXPECT_EQ(p->m_nPages, 4);
    EXPECT_NE(LastRequest(server).find("GET /radio/search/?ss=news HTTP"), std::string::npos);
    // A search that finds nothing leaves the list empty.
    p->OnSearch("empty", 0);
    EXPECT_EQ(p->m_aFound.size(), 3u);  // the MSN stand-in answers every query with rows
    p->m_nSearchSource = 0;
    p->OnSearch("empty", 0);
    EXPECT_EQ(p->GetDataCount(-1), 0);
    EXPECT_EQ(frame.m_pWaitPopup, nullptr);
}

// Main genres are searched as they are; a sub-genre ("-" first) shows under the main genre
// before it and is searched without its hyphen and blanks.
TEST_F(RadioList, MainAndSubGenres) {
    stationseek::FakeServer server;
    ASSERT_TRUE(server.ok());
    UseServices(server);
    CKetTVPVRApp app;  // the frame's client key
    app.m_sClientKeyName = "subgenres";
    p->m_bSavedList = false;
    p->m_nPage = 3;
    frame.choice = 4;
    EXPECT_TRUE(p->OnCommand("_radio_search_genre_", 0));
    EXPECT_EQ(frame.titles, std::vector<std::string>{"@Search ShoutCast Genre"});
    EXPECT_EQ(frame.lines, (std::vector<std::string>{"Blues", "Blues -Delta ", "Jazz", "Jazz - Bebop", "Rock & Roll"}));
    EXPECT_EQ(frame.preselected, 0);
    EXPECT_EQ(p->m_nGenre, 3);
    EXPECT_EQ(p->m_nSearchSource, 0);
    const std::string request = LastRequest(server);
    EXPECT_NE(request.find("<sSrch>Bebop</sSrch>"), std::string::npos) << request;
    EXPECT_NE(request.find("<bGenre>true</bGenre>"), std::string::npos) << request;
    EXPECT_NE(request.find("<iPage>0</iPage>"), std::string::npos) << request;
    EXPECT_EQ(p->m_nPage, 1);
    EXPECT_EQ(p->GetDataCount(-1), 2);
    // The menu opens on the genre chosen last; a cancelled menu searches nothing.
    frame.choice = -1;
    frame.titles.clear();
    p->OnCommand("_radio_search_genre_", 0);
    EXPECT_EQ(frame.preselected, 3);
    frame.choice = 2;
    p->OnCommand("_radio_search_genre_", 0);
    EXPECT_NE(LastRequest(server).find("<sSrch>Delta</sSrch>"), std::string::npos);
    // Without the library nothing is shown.
    MakeProvider();
    p->m_sComponents = plat::dataFolder();
    frame.titles.clear();
    p->OnCommand("_radio_search_genre_", 0);
    EXPECT_TRUE(frame.titles.empty());
}

// The keyboard's text finds the first row with a name word that starts with a typed word;
// the row becomes the top row with the cursor on it.
TEST_F(RadioList, SearchWithinTheList) {
    p->m_aSaved = {Station("Radio Paradise", "u1"), Station("Jazz-FM Berlin", "u2"), Station("classic:ROCK 24", "u3"),
                   Station("Berliner Welle", "u4")};
    p->SortStations();  // by name
    ASSERT_EQ(Names(p->m_aSavedView),
              (std::vector<std::string>{"Berliner Welle", "classic:ROCK 24", "Jazz-FM Berlin", "Radio Paradise"}));
    EXPECT_TRUE(p->OnCommand("_radio_local_search_", 0));
    EXPECT_TRUE(p->m_bLocalSearch);
    struct Case {
        const char* text;
        int index;
    } cases[] = {{"rock", 1}, {"fm", 2}, {"xyz para", 3}, {"berl", 0}, {"  ;jaz  ", 2}, {"welle2", 2}, {"", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        p->OnSearch(c.text, -1);
        EXPECT_EQ(list->m_nCurIndex, c.index);
        EXPECT_EQ(list->m_nTopRow, c.index);
        EXPECT_EQ(list->m_nCursorRow, 0);
    }
    p->OnSearch("radio", 0);  // the confirmed text does nothing more
    EXPECT_EQ(list->m_nCurIndex, 2);
    EXPECT_EQ(p->m_worker.m_nTasks.load(), 0);
}

// A result is saved, and saved again removes it; deleting the last row moves the cursor up;
// the refresh finds no directory export and changes nothing.
TEST_F(RadioList, AddDeleteAndRefresh) {
    ASSERT_TRUE(p->LoadLibrary());
    p->m_aFound = {Station("Found A", "ua", 64), Station("Found B", "ub", 128)};
    p->m_bSavedList = false;
    p->SortStations();
    Cursor(1);
    p->OnCommand("_radio_add_", 0);
    Cursor(0);
    p->OnCommand("_radio_add_", 0);
    ASSERT_EQ(p->m_aSaved.size(), 2u);
    EXPECT_EQ(p->m_aSaved[0].m_sName, "Found B");
    EXPECT_EQ(p->GetItemState(0), 1);
    p->OnKey(plat::VK_RETURN, -1);  // Enter on a result toggles it too
    ASSERT_EQ(p->m_aSaved.size(), 1u);
    EXPECT_EQ(p->GetItemState(0), 0);
    Cursor(5);
    EXPECT_FALSE(p->OnKey(plat::VK_RETURN, -1));
    Cursor(0);
    p->OnCommand("_radio_add_", 0);
    MakeProvider();
    ASSERT_TRUE(p->LoadStations());
    EXPECT_EQ(Names(std::vector<CRadioRec*>{&p->m_aSaved[0], &p->m_aSaved[1]}),
              (std::vector<std::string>{"Found B", "Found A"}));

    // Deleting the last row: the cursor goes to the new last row.
    p->m_aSaved.push_back(Station("Zeta", "uz"));
    p->SortStations();
    list->m_nCurIndex = 2;
    list->m_nTopRow = 1;
    list->m_nCursorRow = 1;
    EXPECT_TRUE(p->OnCommand("_radio_delete_", 0));
    EXPECT_EQ(Names(p->m_aSavedView), (std::vector<std::string>{"Found A", "Found B"}));
    EXPECT_EQ(list->m_nCurIndex, 1);
    EXPECT_EQ(list->m_nCursorRow, 0);
    EXPECT_EQ(list->m_nTopRow, 1);
    EXPECT_TRUE(p->OnCommand("_radio_delete_", 0));
    EXPECT_TRUE(p->OnCommand("_radio_delete_", 0));
    EXPECT_EQ(list->m_nCurIndex, 0);
    EXPECT_TRUE(p->m_aSaved.empty());
    EXPECT_TRUE(p->OnCommand("_radio_delete_", 0));  // an empty list: handled, nothing else

    // The refresh: the wait popup comes and goes, the file stays as it was.
    p->m_aSaved = {Station("Kept", "uk")};
    ASSERT_TRUE(p->SaveStations());
    const auto before = plat::readFile(p->StationsPath());
    // An unchanged list is not written: the same file (inode) stays.
    struct stat st {};
    ASSERT_EQ(::stat(p->StationsPath().c_str(), &st), 0);
    const ino_t written = st.st_ino;
    EXPECT_FALSE(p->OnCommand("_radio_refresh_", 0));
    EXPECT_EQ(p->m_worker.m_nTasks.load(), 1);
    EXPECT_EQ(p->m_nRefreshAsked, 0);
    EXPECT_EQ(frame.m_pWaitPopup, nullptr);
    EXPECT_EQ(plat::readFile(p->StationsPath()), before);
    ASSERT_EQ(::stat(p->StationsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, written);
    EXPECT_EQ(p->m_aSaved.size(), 1u);
}

// Only enabled outputs are listed (the menu lists them), "Default" without any; another
// player kind shows no menu.
TEST_F(RadioList, OutputsAndTheirMenu) {
    auto defs = [](const std::vector<std::tuple<std::string, std::string, uint8_t>>& entries) {
        std::string out;
        ndx::CArchiveWriter ar(out);
        ar << static_cast<int32_t>(entries.size());
        for (const auto& [name, display, used] : entries) {
            ar.WriteString(name);
            ar.WriteString(display);
            ar << used;
        }
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(plat::dataFolder(), "AudioDevDefs.dat"), out));
    };
    defs({{"Zone 1", "Kitchen", 1}, {"Zone 2", "Cellar", 0}, {"Zone 3", "Garden", 1}});
    MakeProvider();
    ASSERT_EQ(p->m_aDevices.size(), 2u);
    frame.choice = 2;
    EXPECT_FALSE(p->OnCommand("_radio_device_", 0));
    EXPECT_EQ(frame.titles, std::vector<std::string>{"@Device"});
    EXPECT_EQ(frame.lines, (std::vector<std::string>{"Kitchen", "Garden"}));
    EXPECT_EQ(frame.preselected, 0);
    EXPECT_EQ(p->m_nDevice, 1);
    EXPECT_EQ(p->m_pDevice->m_sDevice, "Zone 3");
    EXPECT_EQ(p->FormatText("[%device_name%]", nullptr), "Garden");
    plat::appProfile().writeInt("Music", "PlayerType", 1);
    frame.titles.clear();
    p->OnCommand("_radio_device_", 0);
    EXPECT_TRUE(frame.titles.empty());
    // None enabled: the default output; one without a display name is shown as "Default".
    defs({{"Zone 1", "Kitchen", 0}});
    MakeProvider();
    ASSERT_EQ(p->m_aDevices.size(), 1u);
    EXPECT_EQ(p->m_aDevices[0].m_sDevice, "DirectSound Default");
    EXPECT_EQ(p->m_aDevices[0].m_sDisplay, "Default");
    defs({{"Zone 1", "", 1}, {"Zone 2", "Cellar", 1}});
    MakeProvider();
    EXPECT_EQ(p->m_aDevices[0].m_sDisplay, "Default");
}

// A ".pls" address in any letter case gives its "File1=" entry; anything else, a list
// without the entry or an address that cannot be read plays by its own address.
TEST_F(RadioList, PlayLists) {
    stationseek::FakeServer server;
    ASSERT_TRUE(server.ok());
    const std::string b = server.base();
    struct Case {
        std::string url, played;
    } cases[] = {{b + "/pl/station-4321.pls", "http://127.0.0.1:4321/stream.mp3"},
                 {b + "/pl/station-4321.PLS", "http://127.0.0.1:4321/stream.mp3"},
                 {b + "/pl/none.pls", b + "/pl/none.pls"},
                 {b + "/pl/nothere.pls", b + "/pl/nothere.pls"},
                 {b + "/pl/station-4321.asx", b + "/pl/station-4321.asx"},
                 {"http://127.0.0.1:1/x.pls", "http://127.0.0.1:1/x.pls"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(p->ResolvePlaylist(c.url), c.played);
    }
    const std::string request = LastRequest(server);
    EXPECT_NE(request.find("User-Agent: Nuvadex Radio"), std::string::npos) << request;
}

// A directory that takes the connection and never answers: the interface thread's timers
// keep firing under the busy popup; once the peer goes the search ends with no rows.
TEST_F(RadioList, SilentDirectoryKeepsTheLoopRunning) {
    plat::net::Socket silent;
    ASSERT_TRUE(silent.listen("127.0.0.1", 0));
    plat::appProfile().writeString("Settings", "WebServiceBase",
                                   "http://127.0.0.1:" + std::to_string(silent.localAddress().port()));
    plat::Window ticker;
    plat::CreateParams cp;
    cp.className = "NuvadexRadioTicker";
    cp.style = plat::WS_POPUP;
    ASSERT_TRUE(ticker.create(cp));
    int ticks = 0;
    bool popupSeen = false;
    ticker.onMessage(plat::WM_TIMER, [&](plat::WParam, plat::LParam) -> plat::LResult {
        popupSeen = popupSeen || frame.m_pWaitPopup != nullptr;
        if (++ticks == 5) silent.close();
        return 0;
    });
    ASSERT_TRUE(ticker.setTimer(1, 20));
    p->m_bSavedList = false;
    p->SearchStations(0, "anything", false);
    ticker.killTimer(1);
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(popupSeen);
    EXPECT_EQ(p->GetDataCount(-1), 0);
    EXPECT_EQ(frame.m_pWaitPopup, nullptr);
}

// Keys and media commands: without the now-playing window only "play" is looked at; with it
// the transport commands are taken and two are swallowed.
TEST_F(RadioList, KeysAndApplicationCommands) {
    ASSERT_TRUE(p->LoadLibrary());
    auto command = [&](int c) { return p->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(c) << 16, -1); };
    // Play with an empty list does nothing more.
    EXPECT_TRUE(command(46));
    for (int c : {8, 9, 10, 13, 47, 49, 50, 7}) EXPECT_FALSE(command(c)) << c;
    frame.m_pMusicView = std::make_unique<CMusicView>();
    frame.m_pMusicView->m_pFrame = &frame;
    ASSERT_TRUE(frame.m_pMusicView->CreateWnd(frame.handle(), {0, 0, 200, 100}));
    struct Case {
        int command;
        bool handled;
    } cases[] = {{8, true}, {9, true}, {10, true}, {46, true}, {49, true}, {50, true}, {7, false}, {48, false}};
    for (const Case& c : cases) EXPECT_EQ(command(c.command), c.handled) << c.command;
    // The stop commands end the station and close the window.
    p->m_bPlaying = true;
    EXPECT_TRUE(command(47));
    EXPECT_FALSE(p->m_bPlaying);
    EXPECT_FALSE(frame.m_pMusicView->HasWindow());
    // Keys: Enter on no row is not taken; the stop key is.
    EXPECT_FALSE(p->OnKey(plat::VK_RETURN, -1));
    EXPECT_FALSE(p->OnKey('S', -1));
    frame.m_pMusicView.reset();
}
