// The recorded-TV list over a fixture folder: which entries count as recordings (the name
// forms, a text file whose name holds ".mpg", hidden entries, a sparse 5 GiB file, a folder
// link back up), the rows' start times in a pinned zone across daylight saving, sizes, sorts,
// filters, the letter jump, the title search, the catalogues of the categories with their
// passwords, the title edit and the picture presets written back into the information file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "records/recinfo.h"
#include "shelltv/reclist.h"

namespace {

using guidetime_testing::Zone;

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr int64_t kGiB = int64_t(1) << 30;

void Touch(const std::string& path, int64_t mtime = 0, int64_t size = 0) {
    plat::makeFolders(path.substr(0, path.rfind('/')));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (size > 0) {
        ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: no blocks written
    }
    ::close(fd);
    if (mtime > 0) {
        struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    }
}

// An information file as the recording service writes it.
void Info(const std::string& recording, const char* title, const std::vector<std::string>& genres,
          const std::vector<CProgCrew>& crew = {}, const char* rating = "", const char* year = "", int channel = 0,
          GuideTime start = 0) {
    CChannelData ch;
    ch.m_nNumber = channel;
    ch.m_sId = "C" + std::to_string(channel);
    CProgData p;
    p.m_sProgName = title;
    p.m_arCategories = genres;
    p.m_arCrew = crew;
    p.m_sProgRating = rating;
    p.m_sProgYear = year;
    p.m_start = start;
    p.m_end = start ? start + 1800 : 0;
    plat::xml::Document doc;
    BuildRecordingInfo(doc, ch, p, 0);
    ASSERT_TRUE(SaveRecordingInfo(doc, RecordingInfoPath(recording)));
}

struct List {
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    CRecListDataProvider* provider = nullptr;
    std::string dir;

    explicit List(const char* name) {
        dir = plat::joinPath(testing::TempDir(), std::string("reclist_") + name);
        plat::removeTree(dir);
        plat::makeFolders(dir);
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        frame.m_sDataFolder = plat::joinPath(dir, "data");
        plat::makeFolders(frame.m_sDataFolder);
        auto p = std::make_unique<CRecListDataProvider>(&frame);
        provider = p.get();
        frame.m_pRecListProvider = std::move(p);
        plat::appProfile().writeString("Settings", "DefRecordingPath", plat::joinPath(dir, "rec"));
        plat::appProfile().writeString("Settings", "DefRecordingCats", "");
    }
    ~List() {
        if (frame.exists()) frame_test::DestroyFrameWindows(frame);
        plat::removeTree(dir);
    }
    std::string Rec(const std::string& rel) const { return plat::joinPath(plat::joinPath(dir, "rec"), rel); }
    // A list window of one column over the rows.
    void ShowList() {
        ASSERT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.m_pViewList = std::make_unique<CViewListWnd>(provider, &frame);
        ASSERT_TRUE(frame.m_pViewList->Create(frame.handle(), {0, 0, 400, 300}));
    }
    void SetCursor(int index) {
        CViewListWnd& w = *frame.m_pViewList;
        w.m_nTopRow = 0;
        w.m_nCurIndex = index;
        w.m_nCursorRow = index;
        w.m_nCursorCol = 0;
    }
    int Cursor() const { return frame.m_pViewList->m_nCurIndex; }
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (int i = 0; i < provider->GetDataCount(-1); ++i) t.push_back(provider->ShownAt(i)->m_Prog.m_sProgName);
        return t;
    }
    const CSelData* Find(const std::string& title) const {
        for (const CSelData& r : provider->m_arAll)
            if (r.m_Prog.m_sProgName == title) return &r;
        return nullptr;
    }
};

// What counts as a recording, and what each row holds.
TEST(RecordedList, FixtureFolderRows) {
    Zone zone(kBerlin);
    List l("rows");
    Touch(l.Rec("Evening News _20080131203000-5.dvr-ms"));
    Touch(l.Rec("Summer _Jul 01 2008 20_30_00-7.mpg"));
    Touch(l.Rec("pvr20080131203000.mpg"));
    Touch(l.Rec("news.mpg.txt"));
    Touch(l.Rec("notes.txt"));
    Touch(l.Rec(".hidden.mpg"));
    Touch(l.Rec(".trash/inside.mpg"));
    Touch(l.Rec("Film/Film.ts"));
    Info(l.Rec("Film/Film.ts"), "Zebra Film", {"Movie"}, {}, "", "", 9, GuideTimeFromFields(2008, 7, 1, 18, 0));
    Touch(l.Rec("Big/Big.ts"), 0, 5 * kGiB);
    ASSERT_EQ(::symlink("..", l.Rec("Film/up").c_str()), 0);  // a folder link back up

    l.provider->InitData();
    EXPECT_EQ(l.provider->m_sRecordingFolder, plat::joinPath(l.dir, "rec"));
    std::vector<std::string> titles = l.Titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Big", "Evening News _20080131203000-5",
                                                "Summer _Jul 01 2008 20_30_00-7", "Zebra Film", "news.mpg",
                                                "pvr20080131203000"}));

    // Name forms: start time (local wall clock, winter and summer) and channel number.
    const CSelData* evening = l.Find("Evening News _20080131203000-5");
    ASSERT_TRUE(evening);
    EXPECT_TRUE(evening->m_bNameParsed);
    EXPECT_EQ(evening->m_Prog.m_start, GuideTimeFromFields(2008, 1, 31, 19, 30));
    EXPECT_EQ(evening->m_Channel.m_nNumber, 5);
    EXPECT_FALSE(evening->m_bVideoSetChanged);  // no information file
    EXPECT_EQ(evening->m_sInfoPath, l.Rec("Evening News _20080131203000-5.tvrinf"));
    const CSelData* summer = l.Find("Summer _Jul 01 2008 20_30_00-7");
    ASSERT_TRUE(summer);
    EXPECT_EQ(summer->m_Prog.m_start, GuideTimeFromFields(2008, 7, 1, 18, 30));
    EXPECT_EQ(summer->m_Channel.m_nNumber, 7);
    const CSelData* pvr = l.Find("pvr20080131203000");
    ASSERT_TRUE(pvr);
    EXPECT_EQ(pvr->m_Channel.m_nNumber, 0);
    EXPECT_TRUE(pvr->m_bNameParsed);
    // A name without a date keeps the creation time.
    const CSelData* text = l.Find("news.mpg");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->m_bNameParsed);
    EXPECT_EQ(text->m_Prog.m_start, FileTimeToUnix(text->m_ftCreated));
    EXPECT_GT(text->m_ftCreated, FileTimeFromUnix(GuideTimeFromFields(2020, 1, 1, 0, 0)));
    EXPECT_EQ(text->m_sFileName, "news.mpg.txt");

    // The information file: its title, channel and local start; no presets yet, so they are
    // to be written after the next playback.
    const CSelData* film = l.Find("Zebra Film");
    ASSERT_TRUE(film);
    EXPECT_EQ(film->m_Channel.m_nNumber, 9);
    EXPECT_EQ(film->m_Prog.m_start, GuideTimeFromFields(2008, 7, 1, 18, 0));
    EXPECT_TRUE(film->m_bVideoSetChanged);
    EXPECT_EQ(film->m_sPath, l.Rec("Film/Film.ts"));

    // The sparse 5 GiB file keeps its whole size.
    const CSelData* big = l.Find("Big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->m_nSize, uint64_t(5 * kGiB));
    EXPECT_EQ(big->m_nSizeKB, 5 * 1024 * 1024);

    // Out of range gives no record.
    EXPECT_EQ(l.provider->GetDataRec(-1, -1), nullptr);
    EXPECT_EQ(l.provider->GetDataRec(l.provider->GetDataCount(-1), -1), nullptr);
    std::vector<std::string> types;
    l.provider->GetRecTypes(types);
    EXPECT_EQ(types, std::vector<std::string>{"TVRecDataRec"});
}

// A size in KB beyond INT32_MAX saturates.
TEST(RecordedList, SizeKBSaturates) {
    List l("huge");
    Touch(l.Rec("Huge.ts"), 0, int64_t(3) << 40);  // 3 TiB, sparse
    l.provider->InitData();
    ASSERT_EQ(l.provider->GetDataCount(-1), 1);
    EXPECT_EQ(l.provider->ShownAt(0)->m_nSize, uint64_t(3) << 40);
    EXPECT_EQ(l.provider->ShownAt(0)->m_nSizeKB, INT32_MAX);
}

// The sorted insert: equal keys keep scan order ascending and reverse it descending; an
// unknown key appends ascending and puts at the front descending.
TEST(RecordedList, SortedInsert) {
    auto rec = [](const char* title, uint64_t modified, int32_t kb, int channel) {
        CSelData r;
        r.m_Prog.m_sProgName = title;
        r.m_ftModified = modified;
        r.m_nSizeKB = kb;
        r.m_Channel.m_nNumber = channel;
        return r;
    };
    const CSelData recs[] = {rec("beta", 20, 300, 2), rec("Alpha", 10, 100, 3), rec("alpha", 20, 200, 1),
                             rec("Gamma", 5, 100, 2)};
    struct Case {
        int key;
        bool ascending;
        std::vector<std::string> order;
    } cases[] = {
        {0, true, {"Alpha", "alpha", "beta", "Gamma"}},
        {0, false, {"Gamma", "beta", "alpha", "Alpha"}},
        {1, false, {"alpha", "beta", "Alpha", "Gamma"}},
        {1, true, {"Gamma", "Alpha", "beta", "alpha"}},
        {2, true, {"Alpha", "Gamma", "alpha", "beta"}},
        {3, true, {"alpha", "beta", "Gamma", "Alpha"}},
        {9, true, {"beta", "Alpha", "alpha", "Gamma"}},
        {9, false, {"Gamma", "alpha", "Alpha", "beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.ascending ? " up" : " down"));
        CSelListData list;
        for (const CSelData& r : recs) list.AddSorted(r, c.key, c.ascending);
        std::vector<std::string> order;
        for (const CSelData& r : list) order.push_back(r.m_Prog.m_sProgName);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(list.m_nSortType, c.key);
        EXPECT_EQ(list.m_bAscending, c.ascending);
        // All at once gives the same order, also merged into a list that holds some already.
        for (size_t held = 0; held <= 2; ++held) {
            CSelListData bulk;
            for (size_t i = 0; i < held; ++i) bulk.AddSorted(recs[i], c.key, c.ascending);
            bulk.AddAllSorted(std::vector<CSelData>(std::begin(recs) + static_cast<std::ptrdiff_t>(held), std::end(recs)),
                              c.key, c.ascending);
            std::vector<std::string> bulkOrder;
            for (const CSelData& r : bulk) bulkOrder.push_back(r.m_Prog.m_sProgName);
            EXPECT_EQ(bulkOrder, c.order) << held;
            // The same from a queue, as the scan gathers them.
            CSelListData queued;
            for (size_t i = 0; i < held; ++i) queued.AddSorted(recs[i], c.key, c.ascending);
            std::deque<CSelData> rest(std::begin(recs) + static_cast<std::ptrdiff_t>(held), std::end(recs));
            queued.AddAllSorted(std::move(rest), c.key, c.ascending);
            std::vector<std::string> queuedOrder;
            for (const CSelData& r : queued) queuedOrder.push_back(r.m_Prog.m_sProgName);
            EXPECT_EQ(queuedOrder, c.order) << held << " queued";
        }
    }
    // A list sorted another way takes them one by one.
    CSelListData other;
    for (const CSelData& r : recs) other.AddSorted(r, 0, true);
    other.AddAllSorted(std::vector<CSelData>{rec("Delta", 1, 1, 1)}, 0, false);
    EXPECT_EQ(other.front().m_Prog.m_sProgName, "Delta");
}

// Sorting through the frame's words: date newest first, the others ascending; the frame keeps
// the choice for later scans and the cursor stays on its recording.
TEST(RecordedList, SortKeepsTheCursorsRecording) {
    List l("sort");
    Touch(l.Rec("b.mpg"), 3000, 3 * 1024);
    Touch(l.Rec("a.mpg"), 1000, 1 * 1024);
    Touch(l.Rec("c.mpg"), 2000, 2 * 1024);
    Info(l.Rec("a.mpg"), "Apple", {}, {}, "", "", 30);
    Info(l.Rec("b.mpg"), "Banana", {}, {}, "", "", 10);
    Info(l.Rec("c.mpg"), "Cherry", {}, {}, "", "", 20);
    l.ShowList();
    l.provider->InitData();  // start-up sort: date, newest first
    EXPECT_EQ(l.Titles(), (std::vector<std::string>{"Banana", "Cherry", "Apple"}));
    l.SetCursor(1);  // Cherry
    l.provider->SortBy(0);
    EXPECT_EQ(l.Titles(), (std::vector<std::string>{"Apple", "Banana", "Cherry"}));
    EXPECT_EQ(l.Cursor(), 2);
    EXPECT_EQ(l.frame.m_nRecListSort, 0);
    EXPECT_TRUE(l.frame.m_bRecListAscending);
    l.provider->SortBy(3);
    EXPECT_EQ(l.Titles(), (std::vector<std::string>{"Banana", "Cherry", "Apple"}));
    EXPECT_EQ(l.Cursor(), 1);
    l.provider->SortBy(2);
    EXPECT_EQ(l.Titles(), (std::vector<std::string>{"Apple", "Cherry", "Banana"}));
    l.provider->InitData();  // the next scan sorts the same way
    EXPECT_EQ(l.Titles(), (std::vector<std::string>{"Apple", "Cherry", "Banana"}));
    l.provider->SortBy(1);
    EXPECT_EQ(l.Titles(), (std::vector<std::string>{"Banana", "Cherry", "Apple"}));
    EXPECT_FALSE(l.frame.m_bRecListAscending);
}

// Filters: whole genres; parts of ratings, years and crew names; a recording with two
// matching actors shows once.
TEST(RecordedList, Filters) {
    List l("filters");
    const std::vector<CProgCrew> crew1 = {{"Actor", "Anna", "Berg"}, {"actor", "Hanna", "Bergmann"},
                                          {"Director", "Otto", "Regie"}};
    const std::vector<CProgCrew> crew2 = {{"Director", "Anna", "Berg"}};
    Touch(l.Rec("one.ts"), 1000);
    Info(l.Rec("one.ts"), "One", {"News", "Talk"}, crew1, "TV-PG", "2001");
    Touch(l.Rec("two.ts"), 2000);
    Info(l.Rec("two.ts"), "Two", {"Newsmagazine"}, crew2, "TV-14", "2008");
    Touch(l.Rec("three.ts"), 3000);
    Info(l.Rec("three.ts"), "Three", {}, {}, "", "1999");
    l.provider->InitData();
    struct Case {
        const char* type;
        const char* value;
        std::vector<std::string> shown;
    } cases[] = {
        {"_reclist_flt_genre_", "", {"Three", "Two", "One"}},
        {"_reclist_flt_genre_", "news", {"One"}},
        {"_reclist_flt_genre_", "New", {}},
        {"_reclist_flt_rate_", "tv-", {"Two", "One"}},
        {"_reclist_flt_rate_", "14", {"Two"}},
        {"_reclist_flt_prodyear_", "200", {"Two", "One"}},
        {"_reclist_flt_actor_", "berg", {"One"}},
        {"_reclist_flt_director_", "berg", {"Two"}},
        {"_reclist_flt_director_", "regie", {"One"}},
        {"_reclist_flt_other_", "x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        l.provider->m_sFilterType = c.type;
        l.provider->m_sFilterValue = c.value;
        l.provider->ApplyFilter();
        EXPECT_EQ(l.Titles(), c.shown);
        for (size_t i = 0; i < l.provider->m_arAll.size(); ++i)
            EXPECT_EQ(l.provider->m_arAll[i].m_nListIndex, static_cast<int>(i));
    }
    // The pick list: the type taken, the value cleared, everything shown again.
    l.provider->ChangePickList("_reclist_flt_type_", "_reclist_flt_actor_");
    EXPECT_EQ(l.provider->GetPickListId("_reclist_flt_type_"), "_reclist_flt_actor_");
    EXPECT_EQ(l.provider->GetPickListId("_other_"), "");
    EXPECT_EQ(l.provider->m_sFilterName, "_reclist_flt_actor_");  // no design line: the id
    EXPECT_EQ(l.provider->m_sFilterValue, "");
    EXPECT_EQ(l.provider->GetDataCount(-1), 3);
    l.provider->ChangePickList("_other_", "_reclist_flt_genre_");
    EXPECT_EQ(l.provider->m_sFilterType, "_reclist_flt_actor_");
    // Provider variables.
    EXPECT_EQ(l.provider->FormatText("[%filter_name%]: [%filter_value%] in [%catalog_name%]", nullptr),
              "_reclist_flt_actor_: " + l.frame.Translate("@All") + " in " + l.frame.Translate("@Default"));
    l.provider->m_sFilterValue = "Berg";
    EXPECT_EQ(l.provider->FormatText("[%filter_value%]", nullptr), "Berg");
}

// The letter jump wraps and keeps the cursor when no title starts with the letter; the title
// search finds word prefixes; Enter on an empty list is not handled.
TEST(RecordedList, LetterJumpAndSearch) {
    List l("keys");
    const char* titles[] = {"Morning Show", "Evening News", "Mystery: The Return", "Late-Night Talk"};
    for (int i = 0; i < 4; ++i) {
        const std::string f = l.Rec(std::string("r") + std::to_string(i) + ".ts");
        Touch(f, 1000 * (4 - i));
        Info(f, titles[i], {});
    }
    l.ShowList();
    EXPECT_FALSE(l.provider->OnKey(plat::VK_RETURN, -1));  // nothing scanned yet
    l.provider->InitData();
    ASSERT_EQ(l.Titles(), (std::vector<std::string>{"Morning Show", "Evening News", "Mystery: The Return",
                                                    "Late-Night Talk"}));
    l.SetCursor(0);
    struct Step {
        uint32_t key;
        int cursor;
    } steps[] = {{'M', 2}, {'M', 0}, {'L', 3}, {'E', 1}, {'Q', 1}, {'L', 3}, {'M', 0}};
    for (const Step& s : steps) {
        EXPECT_TRUE(l.provider->OnKey(s.key, -1));
        EXPECT_EQ(l.Cursor(), s.cursor) << char(s.key);
    }
    EXPECT_FALSE(l.provider->OnKey(plat::VK_F1, -1));

    l.provider->m_bSearchMode = true;
    struct Search {
        const char* text;
        int mode;
        int cursor;
    } searches[] = {{"ret", -1, 2}, {"nig", -1, 3}, {"even", 0, 3}, {"xyz eve", -1, 1}, {" -_.", -1, 1},
                    {"TALK", -1, 3}};
    for (const Search& s : searches) {
        l.provider->OnSearch(s.text, s.mode);
        EXPECT_EQ(l.Cursor(), s.cursor) << s.text;
    }
    std::vector<std::string> words;
    CRecListDataProvider::SplitSearchWords(" Late-Night, the_show.x:y;z ", words);
    EXPECT_EQ(words, (std::vector<std::string>{"Late", "Night", "the", "show", "x", "y", "z"}));
}

// Catalogues of the categories: the first one the password opens becomes current; a new
// password rescans; a catalogue naming two folders lists both.
TEST(RecordedList, CataloguesAndPasswords) {
    List l("catalogues");
    const std::string kids = plat::joinPath(l.dir, "kids"), showsA = plat::joinPath(l.dir, "showsA"),
                      showsB = plat::joinPath(l.dir, "showsB");
    Touch(plat::joinPath(kids, "Cartoon.mpg"));
    Touch(plat::joinPath(showsA, "Quiz.mpg"));
    Touch(plat::joinPath(showsB, "Drama.mpg"));
    auto module = std::make_unique<CCatModule>();
    module->m_nModule = CCatModule::modRecordedTV;
    CCatRec k;
    k.m_sName = "Kids";
    k.m_sPath = kids;
    k.m_bProtected = true;
    k.m_sPassword = "1234";
    CCatRec s;
    s.m_sName = "Shows";
    s.m_sPath = showsA + ";" + showsB;
    s.m_nFlags = 2;
    module->m_arCatalogs = {k, s};
    l.frame.m_catalogs.push_back(std::move(module));
    plat::appProfile().writeString("Settings", "DefRecordingCats", "Kids;;Shows;Missing");

    l.provider->InitData();
    ASSERT_EQ(l.provider->m_arCategories.size(), 3u);
    EXPECT_EQ(l.provider->m_arCategories[0].m_nCatalog, 0);
    EXPECT_EQ(l.provider->m_arCategories[1].m_sPath, showsA + ";" + showsB);
    EXPECT_EQ(l.provider->m_arCategories[2].m_nCatalog, -1);
    EXPECT_EQ(l.provider->m_arCategories[2].m_sPath, "");
    EXPECT_EQ(l.provider->m_nCatalog, 1);
    EXPECT_EQ(l.provider->m_sCatalogName, "Shows");
    EXPECT_EQ(l.provider->m_nCatalogFlags, 2);
    std::vector<std::string> titles = l.Titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Drama", "Quiz"}));
    EXPECT_EQ(l.provider->m_sRecordingFolder, "");  // no scan without catalogue

    // A wrong password opens nothing new; the right one makes the protected catalogue current.
    l.provider->m_bPasswordMode = true;
    l.provider->OnSearch("1234", -1);  // typing: not yet
    EXPECT_EQ(l.provider->m_sCatalogName, "Shows");
    l.provider->OnSearch("0000", 0);
    EXPECT_EQ(l.provider->m_sCatalogName, "Shows");
    l.provider->OnSearch("1234", 0);
    EXPECT_EQ(l.provider->m_sPassword, "1234");
    EXPECT_EQ(l.provider->m_sCatalogName, "Kids");
    EXPECT_EQ(l.Titles(), std::vector<std::string>{"Cartoon"});
    // The chosen catalogue stays over scans.
    l.provider->m_bPasswordMode = false;
    l.provider->InitData();
    EXPECT_EQ(l.provider->m_sCatalogName, "Kids");
    EXPECT_EQ(l.provider->FormatText("[%catalog_name%]", nullptr), "Kids");
}

// With neither setting, the data folder's "Recorded TV" is made and scanned.
TEST(RecordedList, DefaultFolderIsMade) {
    List l("default");
    plat::appProfile().writeString("Settings", "DefRecordingPath", "");
    l.provider->InitData();
    const std::string folder = plat::joinPath(l.frame.m_sDataFolder, "Recorded TV");
    EXPECT_TRUE(plat::folderExists(folder));
    EXPECT_EQ(l.provider->m_sRecordingFolder, folder);
    EXPECT_EQ(l.provider->GetDataCount(-1), 0);
}

// The title edit makes or changes the information file; the presets of a file without
// `videoset` are written after playback.
TEST(RecordedList, TitleEditAndPresetsWrittenBack) {
    List l("edit");
    Touch(l.Rec("Plain _20080131203000-5.mpg"));
    Touch(l.Rec("Known.mpg"));
    Info(l.Rec("Known.mpg"), "Known", {"News"});
    l.ShowList();
    l.frame.m_nRecListSort = 0;
    l.frame.m_bRecListAscending = true;
    l.provider->InitData();
    ASSERT_EQ(l.Titles(), (std::vector<std::string>{"Known", "Plain _20080131203000-5"}));
    l.SetCursor(1);
    l.provider->OnSearch("Abend", -1);  // typing: nothing yet
    EXPECT_FALSE(plat::fileExists(l.Rec("Plain _20080131203000-5.tvrinf")));
    l.provider->OnSearch("Abend", 0);
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(l.Rec("Plain _20080131203000-5.tvrinf")));
    EXPECT_EQ(doc.selectSingleNode("recordedindo/program/title").text(), "Abend");
    EXPECT_EQ(l.provider->ShownAt(1)->m_Prog.m_sProgName, "Abend");
    // The changed record goes to the details windows.
    auto* selected = dynamic_cast<CSelData*>(l.frame.m_pSelRecord.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->m_Prog.m_sProgName, "Abend");
    l.SetCursor(0);
    l.provider->OnSearch("Bekannt", 0);
    CRecordingInfo info;
    ASSERT_TRUE(ReadRecordingInfoFile(l.Rec("Known.tvrinf"), info));
    EXPECT_EQ(info.m_Prog.m_sProgName, "Bekannt");
    EXPECT_EQ(info.m_Prog.m_arCategories, std::vector<std::string>{"News"});

    // Played, zoomed and stopped: the presets go into a new `videoset`.
    CSelData played;
    ReadRecordingInfo(l.Rec("Known.mpg"), played);
    EXPECT_TRUE(played.m_bVideoSetChanged);
    played.m_nDspPresX = 120;
    played.m_rcDspCrop = {4, 6, 4, 6};
    EXPECT_TRUE(WriteVideoSettings(l.Rec("Known.mpg"), played));
    EXPECT_FALSE(played.m_bVideoSetChanged);
    CSelData again;
    ReadRecordingInfo(l.Rec("Known.mpg"), again);
    EXPECT_FALSE(again.m_bVideoSetChanged);
    EXPECT_EQ(again.m_nDspPresX, 120);
    EXPECT_EQ(again.m_nDspRatio, -1);
    EXPECT_EQ(again.m_rcDspCrop, (plat::Rect{4, 6, 4, 6}));
    EXPECT_EQ(again.m_Prog.m_sProgName, "Bekannt");
}

// The record's own variables: part, file times and the recording's length.
TEST(RecordedList, RecordVariables) {
    Zone zone(kBerlin);
    CSelData r;
    const int64_t created = GuideTimeFromFields(2008, 1, 31, 19, 30);
    r.m_ftCreated = FileTimeFromUnix(created);
    struct Case {
        int64_t length;
        const char* text;
    } cases[] = {{59 * 60 + 59, "59:59"}, {3600, "01:00:00"}, {25 * 3600, ""}, {0, ""}, {-5, ""}, {7, "00:07"},
                 {24 * 3600 + 59, "24:00:59"}};
    for (const Case& c : cases) {
        r.m_ftModified = FileTimeFromUnix(created + c.length);
        EXPECT_EQ(r.FormatText("[%fileduration%]", 0), c.text) << c.length;
    }
    r.m_nPart = 0;
    EXPECT_EQ(r.FormatText("{No. [%part%]}", 0), "");
    r.m_nPart = 2;
    EXPECT_EQ(r.FormatText("{No. [%part%]}", 0), "No. 2");
    EXPECT_EQ(r.FormatText("[%filecreatedate%] [%filecreatetime%]", 0),
              FormatShortDate(created) + " " + FormatShortTime(created));
    r.m_Prog.m_sProgName = "News";
    r.m_Prog.m_start = created;
    EXPECT_EQ(r.FormatText("[%progname%]", 0), "News");
    EXPECT_EQ(r.FormatText("[%title%] | [%value%]", 0),
              "News | " + FormatShortDate(created) + " " + FormatShortTime(created));
}

}  // namespace
