// The file browser over a fixture tree, the user's folders of the test's own home and a
// fixture mount table, driven as the frame and the list window drive it, with a host that
// records what reaches the frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "design/templates.h"
#include "providers/filebrowser.h"
#include "store/catalogs.h"
#include "store/events.h"
#include "machine_fixture.h"

namespace {

const std::string& Home() { return ndx::test::home(); }

// The frame and its list window as the browser sees them: one column, five rows a page.
class RecordingHost : public CFilesHost {
public:
    const CCatModules* GetCatalogs() override { return &catalogs; }
    bool GetListPos(CListPos& p) override {
        p = pos;
        return true;
    }
    void SetListPos(const CListPos& p) override { pos = p; }
    CListMetrics GetListMetrics() override { return metrics; }
    void ResetListView() override {
        pos = CListPos{};
        ++resets;
    }
    void RepaintList() override { ++repaints; }
    void FocusList() override { focus = "list"; }
    bool HasMainView() override { return true; }
    void FocusMainView() override { focus = "main"; }
    void RepaintMainView() override {}
    void SetSelectedRecord(std::unique_ptr<_CDataRec> rec) override {
        selected = std::move(rec);
        ++selections;
    }
    void OpenWait(const std::string& text) override { waits.push_back(text); }
    void CloseWait() override { waits.push_back("closed"); }
    void ShowWaitCursor(bool) override {}
    void RunExternalPlayer(const CEventActionRec& action, const std::vector<CParamValue>& params) override {
        programs.push_back(action.m_sCommand);
        EXPECT_EQ(action.m_nShowType, 1);
        EXPECT_FALSE(action.m_bWaitToEnd);
        EXPECT_TRUE(params.empty());
    }
    void PlayFiles(const CModuleEventRec& module, const std::vector<CParamValue>& params,
                   const std::vector<std::string>& files) override {
        EXPECT_TRUE(module.m_arEvents.empty());
        played.push_back(files);
        ASSERT_EQ(params.size(), 1u);
        EXPECT_EQ(params[0].m_sName, "playFile");
        playFile = params[0].m_sValue;
    }
    bool ImportFiles(int kind, const std::vector<std::string>& files) override {
        if (!hasLibrary) return false;
        imports.emplace_back(kind, files);
        return true;
    }
    void SaveViewState(const CFilesViewState& state) override {
        history = state;
        ++historySaves;
    }

    CCatModules catalogs;
    CListPos pos;
    CListMetrics metrics{400, 400, 50, 250};
    int resets = 0, repaints = 0, selections = 0, historySaves = 0;
    std::string focus;
    std::unique_ptr<_CDataRec> selected;
    std::vector<std::string> waits, programs;
    std::vector<std::vector<std::string>> played;
    std::string playFile;
    bool hasLibrary = true;
    std::vector<std::pair<int, std::vector<std::string>>> imports;
    CFilesViewState history;
};

void MakeFile(const std::string& path, uint64_t size, int64_t time, int mode = 0644) {
    plat::makeFolders(plat::parentPath(path));
    ASSERT_TRUE(plat::writeFileAtomic(path, std::string(size, 'x'), mode));
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    struct timespec ts[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

constexpr int64_t kDay = 86400;
constexpr int64_t k2040 = 2208988800;  // 2040-01-01 00:00 UTC

class FileBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The user's folders of a home of the test's own: Pictures, Music and the videos
        // folder the user-dirs file moves to "Films"; no Documents.
        const std::string user = Home() + "/user";
        setenv("HOME", user.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (user + "/.config").c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("LC_TIME", "C", 1);
        unsetenv("LC_ALL");
        plat::makeFolders(user + "/.config");
        plat::writeFileAtomic(user + "/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
        for (const char* f : {"Pictures", "Films", "Music"}) plat::makeFolders(user + "/" + f);
        plat::makeFolders(plat::dataFolder());

        // The tree: the disk, and a media folder in the videos folder.
        const std::string disk = Home() + "/disk";
        MakeFile(disk + "/Media/Films/Alien.mkv", 10, kDay);
        MakeFile(disk + "/Media/Films/Brazil.avi", 10, kDay);
        MakeFile(disk + "/Media/readme.txt", 10, kDay);
        MakeFile(disk + "/top.mp3", 10, kDay);
        const std::string films = user + "/Films";
        // Mixed kinds, in name order: a folder, photos, music, programs and other files.
        MakeFile(films + "/mixed/a.jpg", 2048, 5 * kDay);
        MakeFile(films + "/mixed/b.mp3", 1025, 4 * kDay);
        MakeFile(films + "/mixed/c.JPG", 1024, 3 * kDay);
        MakeFile(films + "/mixed/d.mp3", 1, 2 * kDay);
        MakeFile(films + "/mixed/Movie.MKV", 3000000, 6 * kDay);
        MakeFile(films + "/mixed/notes.txt", 5, kDay);
        MakeFile(films + "/mixed/setup.exe", 5, kDay);
        MakeFile(films + "/mixed/tool.sh", 5, kDay, 0755);
        MakeFile(films + "/mixed/VIDEO_TS.IFO", 5, kDay);
        MakeFile(films + "/mixed/zz/inner.txt", 5, kDay);
        // Two files and two folders for the sort's groups; same dates for the stable order.
        MakeFile(films + "/sort/a", 20, 2 * kDay);
        MakeFile(films + "/sort/b", 10, 2 * kDay);
        MakeFile(films + "/sort/c", 30, kDay);
        MakeFile(films + "/sort/y/f", 1, kDay);
        MakeFile(films + "/sort/z/f", 1, kDay);
        // The two folders share a date of their own too: made "now", a second could pass
        // between them, and a case that writes into them would move it.
        for (const char* dir : {"/sort/y", "/sort/z"}) {
            struct timespec ts[2] = {{3 * kDay, 0}, {3 * kDay, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (films + dir).c_str(), ts, 0), 0);
        }
        // Letters for the jump.
        for (const char* n : {"Bravo", "Mango", "Mike", "Sierra", "Tango"}) MakeFile(films + "/letters/" + n, 1, kDay);
        plat::makeFolders(films + "/empty");
        MakeFile(films + "/future/later.mp3", 4096, k2040);
    }

    void SetUp() override { plat::removeFile(plat::dataFolder() + "/FileBookmarks.xml"); }

    static CDriveSources Drives() { return FixtureDrives(); }

    std::unique_ptr<CFilesDataProvider> NewProvider(int importKind = -1) {
        auto p = std::make_unique<CFilesDataProvider>(&host, Drives());
        p->SetImportKind(importKind);
        p->InitData();
        return p;
    }

    // The titles of the shown rows.
    static std::vector<std::string> Titles(CFilesDataProvider& p) {
        std::vector<std::string> out;
        for (int i = 0; i < p.GetDataCount(-1); ++i) out.push_back(p.GetDataRec(i, -1)->FormatText("[%title%]", i));
        return out;
    }
    static int IndexOf(CFilesDataProvider& p, const std::string& title) {
        const auto t = Titles(p);
        auto it = std::find(t.begin(), t.end(), title);
        return it == t.end() ? -1 : static_cast<int>(it - t.begin());
    }
    // The cursor onto a row (one column) and Enter.
    void Open(CFilesDataProvider& p, const std::string& title, CListPos at = {}) {
        const int i = IndexOf(p, title);
        ASSERT_GE(i, 0) << title;
        if (at.nTopRow == 0 && at.nCursorRow == 0) at.nCursorRow = std::min(i, 4), at.nTopRow = i - at.nCursorRow;
        at.nCurIndex = i;
        host.pos = at;
        ASSERT_TRUE(p.OnKey(plat::VK_RETURN, -1));
    }
    void Cursor(CFilesDataProvider& p, const std::string& title) {
        const int i = IndexOf(p, title);
        ASSERT_GE(i, 0) << title;
        host.pos = CListPos{i, i, 0, 0};
    }
    // Into the videos folder, then the named sub-folder.
    std::unique_ptr<CFilesDataProvider> InFolder(const std::string& sub, int importKind = -1) {
        auto p = NewProvider(importKind);
        Open(*p, "Films");
        if (!sub.empty()) Open(*p, sub);
        return p;
    }

    RecordingHost host;
};

// --- media kinds, sizes and texts -------------------------------------------------------------

TEST_F(FileBrowser, MatchFileTypesCases) {
    const struct {
        const char* name;
        const char* list;
        bool match;
    } cases[] = {
        {"Movie.MKV", kVideoTypes, true},
        {"VIDEO_TS.IFO", kVideoTypes, true},        // the whole-name piece
        {"/media/dvd/VIDEO_TS/video_ts.ifo", kVideoTypes, true},
        {"other.ifo", kVideoTypes, false},
        {"anything.at.all", "mp3;*", true},
        {"a.mp3.mp3", "mp3", false},                // the first ".mp3" must end the name
        {"C:\\Music\\Song.Mp3", "mp3", true},
        {"  song.mp3  ", "mp3", true},
        {"mp3", "mp3", false},
        {"song.mp3", ";;", false},
        {"tool.exe", kProgramTypes, true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchFileTypes(c.name, c.list), c.match) << c.name << " / " << c.list;
}

TEST_F(FileBrowser, SizesAreLocaleFree) {
    const struct {
        uint64_t size;
        const char* text;
    } cases[] = {{0, "0 bytes"},         {1024, "1024 bytes"},       {1025, "1.00 KB"},
                 {1048576, "1024.00 KB"}, {1073741824, "1024.00 MB"}, {1073741825, "1.00 GB"},
                 {5368709120ull * 4, "20.00 GB"}};
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (!setlocale(LC_ALL, locale)) continue;
        for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.size), c.text) << locale;
    }
    setlocale(LC_ALL, "C");
}

TEST_F(FileBrowser, MediaKindListsMergeTheCatalogues) {
    auto movies = std::make_unique<CCatModule>();
    movies->m_nModule = CCatModule::modVideos;
    movies->m_arCatalogs.resize(2);
    movies->m_arCatalogs[0].m_sExt = "mkv;mp3";
    movies->m_arCatalogs[1].m_sExt = ";mkv;;MKV";
    auto music = std::make_unique<CCatModule>();
    music->m_nModule = CCatModule::modMusic;
    music->m_arCatalogs.resize(1);
    music->m_arCatalogs[0].m_sExt = "mp3;mp";
    host.catalogs.push_back(std::move(movies));
    host.catalogs.push_back(std::move(music));
    CFilesDataProvider p(&host, Drives());
    EXPECT_EQ(p.m_sVideoTypes.rfind("mkv;mp3;MKV;mpg;mpeg;avi", 0), 0u) << p.m_sVideoTypes;
    EXPECT_EQ(std::count(p.m_sVideoTypes.begin(), p.m_sVideoTypes.end(), ';'),
              std::count(kVideoTypes, kVideoTypes + std::strlen(kVideoTypes), ';') + 2);  // mp3 and MKV added
    EXPECT_EQ(p.m_sMusicTypes, "mp3;mp;wma;wav;cda;ape");
    EXPECT_EQ(p.m_sPhotoTypes, kPhotoTypes);  // no module of that kind
}

TEST_F(FileBrowser, RecordTexts) {
    auto p = InFolder("mixed");
    Cursor(*p, "b.mp3");
    _CDataRec* rec = p->GetDataRec(IndexOf(*p, "b.mp3"), -1);
    EXPECT_EQ(rec->GetRecType(), "FilesDataRec");
    EXPECT_EQ(rec->FormatText("[%title%]|[%size%]|[%rectype%]|[%isselected%]|[%date%]|[%path%]|[%Title%][%nl%]", 0),
              "b.mp3|1.00 KB|2|0|Mon Jan  5 00:00:00 1970|" + Home() + "/user/Films/mixed|[%Title%]\r\n");
    _CDataRec* folder = p->GetDataRec(IndexOf(*p, "zz"), -1);
    EXPECT_EQ(FormatTemplate(*folder, "{size [%size%]}[%rectype%]", 0), "4");
    // A record without title shows the path's last name; time 0 shows no date.
    CFileDataRec bare;
    bare.m_sPath = "/srv/share/clip.avi";
    bare.m_nType = kFileVideo;
    EXPECT_EQ(FormatTemplate(bare, "[%title%]|{on [%date%]}|[%path%]", 0), "clip.avi||/srv/share");
    bare.m_nTime = kDay;
    EXPECT_EQ(FormatTemplate(bare, "{on [%date%]}", 0), "on Fri Jan  2 00:00:00 1970");
    EXPECT_EQ(p->FormatText("[%PageTitle%] [%path%]", nullptr), "Browse Media " + Home() + "/user/Films/mixed");
    auto photos = NewProvider(2);
    EXPECT_EQ(photos->FormatText("[%PageTitle%]:[%path%]", nullptr), "Import Photos:");
    std::vector<std::string> types;
    p->GetRecTypes(types);
    EXPECT_EQ(types, std::vector<std::string>{"FilesDataRec"});
}

TEST_F(FileBrowser, RowsOutsideTheListAreNull) {
    auto p = InFolder("mixed");
    EXPECT_EQ(p->GetDataRec(-1, -1), nullptr);
    EXPECT_EQ(p->GetDataRec(p->GetDataCount(-1), -1), nullptr);
    EXPECT_NE(p->GetDataRec(0, -1), nullptr);
    // A cursor past the end: no selection, no key taken.
    host.pos = CListPos{99, 0, 99, 0};
    const int before = host.selections;
    EXPECT_TRUE(p->OnSelChanged(0, -1));
    EXPECT_EQ(host.selections, before);
    EXPECT_FALSE(p->OnKey(plat::VK_RETURN, -1));
    // Opening with the cursor past the end leaves the folder as it is.
    const std::string folder = p->CurFolder();
    const size_t levels = p->m_arTrack.size();
    p->InitData();
    EXPECT_EQ(p->CurFolder(), folder);
    EXPECT_EQ(p->m_arTrack.size(), levels);
}

// --- the root, scanning, filter and sort --------------------------------------------------------

TEST_F(FileBrowser, RootListsSpecialFoldersThenDrivesByKind) {
    auto p = NewProvider();
    std::vector<std::string> want = {
        "Pictures", "Films", "Music",  // no Documents folder: skipped
        "Local Drive - root (/)", "Local Drive - DATA DISK (/data disk)", "Local Drive -  (/home)",
        "Local Drive -  (" + Home() + "/disk)",
        "Removable Drive - STICK (/media/stick)", "Removable Drive -  (/mnt/backup)",
        "Removable Drive -  (/run/media/tester/USB)", "CD Drive - /media/cdrom",
        "Network Drive -  (/mnt/nas)", "Network Drive -  (/mnt/share)", "Network Drive -  (/mnt/ssh)"};
    // The fixed drives stand in mount-point order, wherever the test's home lies.
    std::sort(want.begin() + 3, want.begin() + 7, [](const std::string& a, const std::string& b) {
        return a.substr(a.find('(')) < b.substr(b.find('('));
    });
    EXPECT_EQ(Titles(*p), want);
    std::vector<int> kinds;
    for (int i = 0; i < p->GetDataCount(-1); ++i) kinds.push_back(static_cast<CFileDataRec*>(p->GetDataRec(i, -1))->m_nType);
    EXPECT_EQ(kinds, (std::vector<int>{4, 4, 4, 9, 9, 9, 9, 8, 8, 8, 5, 6, 6, 6}));
    EXPECT_EQ(static_cast<CFileDataRec*>(p->GetDataRec(1, -1))->m_sPath, Home() + "/user/Films");
    // The root is neither filtered nor sorted.
    p->ChangePickList("_files_show_type_", "_files_show_music_");
    p->ChangePickList("_files_sort_order_type_", "");
    p->ChangePickList("_files_sort_type_", "_files_sort_size_");
    EXPECT_EQ(Titles(*p), want);
    // A new provider starts with an empty selection record.
    ASSERT_NE(host.selected, nullptr);
    EXPECT_EQ(host.selected->FormatText("[%title%]", 0), "");
}

TEST_F(FileBrowser, ScanGivesKindsAndBrowseOrder) {
    auto p = InFolder("mixed");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"zz", "a.jpg", "b.mp3", "c.JPG", "d.mp3", "Movie.MKV",
                                                    "notes.txt", "setup.exe", "tool.sh", "VIDEO_TS.IFO"}));
    std::vector<int> kinds;
    for (int i = 0; i < p->GetDataCount(-1); ++i) kinds.push_back(static_cast<CFileDataRec*>(p->GetDataRec(i, -1))->m_nType);
    EXPECT_EQ(kinds, (std::vector<int>{4, 3, 2, 3, 2, 1, 0, 10, 10, 1}));
    // The folder scan showed the busy popup and closed it.
    ASSERT_GE(host.waits.size(), 2u);
    EXPECT_EQ(host.waits[host.waits.size() - 2], "Reading...");
    EXPECT_EQ(host.waits.back(), "closed");
}

TEST_F(FileBrowser, FilterKeepsFoldersAndDropsEmptyPaths) {
    auto p = InFolder("mixed");
    p->ChangePickList("_files_show_type_", "_files_show_music_");
    EXPECT_EQ(p->GetPickListId("_files_show_type_"), "_files_show_music_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"zz", "b.mp3", "d.mp3"}));
    // A file without a path is dropped by any filter, a folder without one is not.
    p->m_arEntries.push_back(std::make_unique<CFileDataRec>());
    p->m_arEntries.back()->m_sTitle = "nameless";
    p->m_arEntries.back()->m_nType = kFileMusic;
    p->m_arEntries.push_back(std::make_unique<CFileDataRec>());
    p->m_arEntries.back()->m_sTitle = "folder";
    p->m_arEntries.back()->m_nType = kFileFolder;
    p->ApplyFilter();
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"folder", "zz", "b.mp3", "d.mp3"}));
    p->ChangePickList("_files_show_type_", "_files_show_programs_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"folder", "zz", "setup.exe"}));  // the list, not the mode bits
    p->ChangePickList("_files_show_type_", "_files_show_all_");
    EXPECT_EQ(IndexOf(*p, "nameless"), 7);  // unfiltered: kept, sorted by name
    // An unknown choice keeps the filter.
    p->ChangePickList("_files_show_type_", "_files_show_nothing_");
    EXPECT_EQ(p->GetPickListId("_files_show_type_"), "_files_show_all_");
}

TEST_F(FileBrowser, SortDirectionsAndStableDates) {
    auto p = InFolder("sort");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"y", "z", "a", "b", "c"}));
    p->ChangePickList("_files_sort_order_type_", "_files_sort_acc_");  // toggles whatever the choice
    EXPECT_EQ(p->GetPickListId("_files_sort_order_type_"), "_files_sort_dec_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"c", "b", "a", "z", "y"}));
    // a and b share their date: scan order in both directions.
    p->ChangePickList("_files_sort_type_", "_files_sort_date_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"a", "b", "c", "y", "z"}));
    p->ChangePickList("_files_sort_order_type_", "");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"y", "z", "c", "a", "b"}));
    p->ChangePickList("_files_sort_type_", "anything");
    EXPECT_EQ(p->GetPickListId("_files_sort_type_"), "_files_sort_size_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"y", "z", "b", "a", "c"}));
    // Each refresh went to the view history.
    EXPECT_EQ(host.history.nSortCode, 201);
}

TEST_F(FileBrowser, PhotoImportViewKindsAndFilter) {
    auto p = InFolder("mixed", 2);
    EXPECT_EQ(p->GetPickListId("_files_show_type_"), "_files_show_photo_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"zz", "a.jpg", "c.JPG"}));
    for (CFileDataRec* r : p->m_arShown) EXPECT_EQ(r->m_nType, r->m_sTitle == "zz" ? kFileFolder : kFilePhoto);
    for (auto& e : p->m_arEntries) {
        if (e->m_nType != kFileFolder) {
            EXPECT_EQ(e->m_nType, kFilePhoto) << e->m_sTitle;
        }
    }
    // The import view keeps its filter.
    p->ChangePickList("_files_show_type_", "_files_show_all_");
    EXPECT_EQ(p->GetPickListId("_files_show_type_"), "_files_show_photo_");
}

// --- navigation and keys ----------------------------------------------------------------------

TEST_F(FileBrowser, OpenAndBackspaceRestoreThePlace) {
    auto p = NewProvider();
    EXPECT_FALSE(p->OnKey(plat::VK_BACK, -1));  // nothing to go back to
    const int films = IndexOf(*p, "Films");
    Open(*p, "Films", CListPos{films, 0, films, 0});
    EXPECT_EQ(host.pos.nCurIndex, 0);
    EXPECT_EQ(host.focus, "list");
    Open(*p, "letters");
    EXPECT_EQ(p->CurFolder(), Home() + "/user/Films/letters");
    ASSERT_EQ(p->m_arTrack.size(), 2u);
    // Back to the videos folder, at the row it was left on.
    host.pos = CListPos{};
    ASSERT_TRUE(p->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(p->CurFolder(), Home() + "/user/Films");
    EXPECT_EQ(host.pos.nTopRow + host.pos.nCursorRow, IndexOf(*p, "letters"));
    EXPECT_EQ(host.pos.nCurIndex, IndexOf(*p, "letters"));
    ASSERT_TRUE(p->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(p->CurFolder(), "");
    EXPECT_EQ(host.pos.nCursorRow, films);
    EXPECT_EQ(Titles(*p)[static_cast<size_t>(films)], "Films");
    EXPECT_FALSE(p->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(host.history.sPaths, "");
    // Not in bookmarks mode either.
    Open(*p, "Films");
    p->ChangePickList("_files_browse_type_", "_files_browse_bookmarks_");
    EXPECT_FALSE(p->OnKey(plat::VK_BACK, -1));
}

TEST_F(FileBrowser, EmptyFolderGoesBackToTheRoot) {
    auto p = InFolder("empty");
    EXPECT_EQ(p->GetDataCount(-1), 0);
    EXPECT_EQ(host.focus, "main");
    p->InitData();
    EXPECT_EQ(p->CurFolder(), "");
    EXPECT_EQ(IndexOf(*p, "Films"), 1);
    EXPECT_EQ(p->m_arTrack.size(), 2u);  // the stack stays
}

TEST_F(FileBrowser, LetterJump) {
    auto p = InFolder("letters");  // Bravo Mango Mike Sierra Tango
    host.metrics = CListMetrics{400, 400, 50, 100};  // two rows a page
    const struct {
        int from;
        char key;
        int to;
        int top, row;
    } cases[] = {
        {2, 'B', 0, 0, 0},  // before the cursor: from the top
        {2, 'S', 3, 2, 1},  // after the cursor
        {0, 'T', 4, 3, 1},  // below the page: the last row of the page
        {2, 'M', 1, 1, 0},  // wraps round past the end
        {3, 'S', 3, 3, 0},  // ends at the cursor itself
        {2, 'Z', 2, 2, 0},  // nothing: the cursor stays
    };
    for (const auto& c : cases) {
        host.pos = CListPos{c.from, c.from, 0, 0};
        EXPECT_TRUE(p->OnKey(static_cast<uint32_t>(c.key), -1));
        EXPECT_EQ(host.pos.nCurIndex, c.to) << c.key << " from " << c.from;
        EXPECT_EQ(host.pos.nTopRow, c.top) << c.key << " from " << c.from;
        EXPECT_EQ(host.pos.nCursorRow, c.row) << c.key << " from " << c.from;
    }
    // A row inside the page only moves the cursor row.
    host.pos = CListPos{1, 1, 0, 0};
    EXPECT_TRUE(p->OnKey('M', -1));
    EXPECT_EQ(host.pos.nCurIndex, 2);
    EXPECT_EQ(host.pos.nTopRow, 1);
    EXPECT_EQ(host.pos.nCursorRow, 1);
    // With Ctrl or Shift held the letter is not the browser's.
    plat::setKeyDown(plat::VK_SHIFT, true);
    EXPECT_FALSE(p->OnKey('B', -1));
    plat::setKeyDown(plat::VK_SHIFT, false);
}

TEST_F(FileBrowser, EnterMarksFilesOpensFoldersAndRunsPrograms) {
    auto p = InFolder("mixed");
    Cursor(*p, "b.mp3");
    ASSERT_TRUE(p->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p->GetDataRec(IndexOf(*p, "b.mp3"), -1)->FormatText("[%isselected%]", 0), "1");
    ASSERT_TRUE(p->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p->GetDataRec(IndexOf(*p, "b.mp3"), -1)->FormatText("[%isselected%]", 0), "0");
    // A program runs instead of being opened as a folder.
    Cursor(*p, "tool.sh");
    ASSERT_TRUE(p->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(host.programs, std::vector<std::string>{Home() + "/user/Films/mixed/tool.sh"});
    EXPECT_EQ(p->CurFolder(), Home() + "/user/Films/mixed");
    // A drive opens.
    auto root = NewProvider();
    Open(*root, "Local Drive -  (" + Home() + "/disk)");
    EXPECT_EQ(root->CurFolder(), Home() + "/disk");
    EXPECT_EQ(Titles(*root), (std::vector<std::string>{"Media", "top.mp3"}));
}

TEST_F(FileBrowser, SelectAllPlayAndImport) {
    auto p = InFolder("mixed", -1);
    ASSERT_TRUE(p->OnCommand("_files_select_all_", -1));
    std::vector<std::string> marked;
    for (CFileDataRec* r : p->m_arShown)
        if (r->m_bSelected) marked.push_back(r->m_sTitle);
    EXPECT_EQ(marked, (std::vector<std::string>{"a.jpg", "c.JPG"}));  // the first media entry's kind only
    EXPECT_FALSE(p->OnCommand("_files_play_", -1));
    const std::string dir = Home() + "/user/Films/mixed/";
    ASSERT_EQ(host.played.size(), 1u);
    EXPECT_EQ(host.played[0], (std::vector<std::string>{dir + "a.jpg", dir + "c.JPG"}));
    EXPECT_EQ(host.playFile, dir + "c.JPG");
    // The browse view imports nothing.
    EXPECT_FALSE(p->OnCommand("_files_import_", -1));
    EXPECT_TRUE(host.imports.empty());
    ASSERT_TRUE(p->OnCommand("_files_clear_selected_", -1));
    for (CFileDataRec* r : p->m_arShown) EXPECT_FALSE(r->m_bSelected);
    // Nothing marked: the cursor's file; a plain file plays nothing; a program runs.
    Cursor(*p, "d.mp3");
    EXPECT_FALSE(p->OnCommand("_files_play_", -1));
    EXPECT_EQ(host.played.back(), std::vector<std::string>{dir + "d.mp3"});
    EXPECT_EQ(host.playFile, dir + "d.mp3");
    Cursor(*p, "notes.txt");
    EXPECT_FALSE(p->OnCommand("_files_play_", -1));
    EXPECT_EQ(host.played.size(), 2u);
    Cursor(*p, "setup.exe");
    EXPECT_TRUE(p->OnCommand("_files_play_", -1));
    EXPECT_EQ(host.programs.back(), dir + "setup.exe");
    // The remote's play button and Ctrl+Shift+P are the play command.
    Cursor(*p, "b.mp3");
    EXPECT_TRUE(p->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(plat::APPCOMMAND_MEDIA_PLAY) << 16, -1));
    EXPECT_EQ(host.playFile, dir + "b.mp3");
    EXPECT_FALSE(p->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(47) << 16, -1));
    plat::setKeyDown(plat::VK_CONTROL, true);
    plat::setKeyDown(plat::VK_SHIFT, true);
    Cursor(*p, "d.mp3");
    EXPECT_TRUE(p->OnKey('P', -1));
    plat::setKeyDown(plat::VK_CONTROL, false);
    plat::setKeyDown(plat::VK_SHIFT, false);
    EXPECT_EQ(host.playFile, dir + "d.mp3");
    EXPECT_EQ(host.played.size(), 4u);
    EXPECT_FALSE(p->OnCommand("_files_unknown_", -1));

    // The music import view hands its marked files to the music library.
    auto music = InFolder("mixed", 1);
    Cursor(*music, "b.mp3");
    music->OnKey(plat::VK_RETURN, -1);
    Cursor(*music, "d.mp3");
    music->OnKey(plat::VK_RETURN, -1);
    host.focus.clear();
    EXPECT_FALSE(music->OnCommand("_files_import_", -1));
    ASSERT_EQ(host.imports.size(), 1u);
    EXPECT_EQ(host.imports[0].first, 1);
    EXPECT_EQ(host.imports[0].second, (std::vector<std::string>{dir + "b.mp3", dir + "d.mp3"}));
    EXPECT_EQ(host.focus, "main");
    // Without a music library nothing happens.
    host.hasLibrary = false;
    host.focus.clear();
    music->OnCommand("_files_import_", -1);
    EXPECT_EQ(host.imports.size(), 1u);
    EXPECT_EQ(host.focus, "");
}

TEST_F(FileBrowser, EmptyListPlaysNothingButTakesTheCommand) {
    auto p = InFolder("empty");
    EXPECT_TRUE(p->OnCommand("_files_play_", -1));
    EXPECT_TRUE(host.played.empty());
}

// --- bookmarks ------------------------------------------------------------------------------

TEST_F(FileBrowser, Bookmarks) {
    auto p = InFolder("mixed");
    EXPECT_EQ(p->GetPickListId("_files_book_type_"), "_files_book_add_");
    const std::string file = plat::dataFolder() + "/FileBookmarks.xml";
    // A folder is not bookmarked and nothing is written.
    Cursor(*p, "zz");
    p->ChangePickList("_files_book_type_", "_files_book_add_");
    EXPECT_FALSE(plat::fileExists(file));
    for (const char* t : {"a.jpg", "b.mp3", "setup.exe"}) {
        Cursor(*p, t);
        p->ChangePickList("_files_book_type_", "_files_book_add_");
    }
    // The same path again, in other letter case: still one bookmark.
    p->m_arShown[static_cast<size_t>(IndexOf(*p, "b.mp3"))]->m_sPath = Home() + "/user/FILMS/mixed/B.MP3";
    Cursor(*p, "b.mp3");
    p->ChangePickList("_files_book_type_", "_files_book_add_");
    EXPECT_EQ(p->m_arBookmarks.size(), 3u);
    ASSERT_TRUE(plat::fileExists(file));

    p->ChangePickList("_files_browse_type_", "_files_browse_bookmarks_");
    EXPECT_EQ(p->GetPickListId("_files_browse_type_"), "_files_browse_bookmarks_");
    EXPECT_EQ(p->GetPickListId("_files_book_type_"), "_files_book_del_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"a.jpg", "b.mp3", "setup.exe"}));
    host.pos = CListPos{1, 1, 0, 0};
    EXPECT_EQ(p->FormatText("[%path%]", nullptr), Home() + "/user/Films/mixed/b.mp3");
    EXPECT_EQ(p->GetDataRec(1, -1)->FormatText("[%path%]", 1), Home() + "/user/Films/mixed");
    // The middle one goes; the others keep showing their own bookmarks.
    p->ChangePickList("_files_book_type_", "_files_book_del_");
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"a.jpg", "setup.exe"}));
    EXPECT_EQ(static_cast<CFileDataRec*>(p->GetDataRec(1, -1))->m_sPath, Home() + "/user/Films/mixed/setup.exe");

    // The file holds what is left, in order; a new provider reads it back.
    auto again = std::make_unique<CFilesDataProvider>(&host, Drives());
    ASSERT_EQ(again->m_arBookmarks.size(), 2u);
    EXPECT_EQ(again->m_arBookmarks[0]->m_sTitle, "a.jpg");
    EXPECT_EQ(again->m_arBookmarks[0]->m_nType, kFilePhoto);
    EXPECT_EQ(again->m_arBookmarks[0]->m_nSize, 2048u);
    EXPECT_EQ(again->m_arBookmarks[0]->m_nTime, 5 * kDay);
    EXPECT_EQ(again->m_arBookmarks[1]->m_nType, kFileProgram);

    // Enter on a program bookmark runs it, on a drive bookmark opens that drive.
    host.pos = CListPos{1, 1, 0, 0};
    ASSERT_TRUE(p->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(host.programs.back(), Home() + "/user/Films/mixed/setup.exe");
}

TEST_F(FileBrowser, DriveBookmarkOpensTheDrive) {
    auto root = NewProvider();
    Cursor(*root, "Local Drive -  (" + Home() + "/disk)");
    root->ChangePickList("_files_book_type_", "");
    root->ChangePickList("_files_browse_type_", "_files_browse_bookmarks_");
    ASSERT_EQ(root->GetDataCount(-1), 1);
    // The folder listing's row 0 is a special folder; the bookmark is what opens.
    host.pos = CListPos{};
    ASSERT_TRUE(root->OnKey(plat::VK_RETURN, -1));
    EXPECT_FALSE(root->IsBookmarksMode());
    EXPECT_EQ(root->CurFolder(), Home() + "/disk");
    EXPECT_EQ(Titles(*root), (std::vector<std::string>{"Media", "top.mp3"}));
    ASSERT_TRUE(root->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(root->CurFolder(), "");
}

TEST_F(FileBrowser, BookmarkDatesAfter2038RoundTrip) {
    auto p = InFolder("future");
    Cursor(*p, "later.mp3");
    p->ChangePickList("_files_book_type_", "");
    const std::string file = plat::dataFolder() + "/FileBookmarks.xml";
    const std::string text = plat::readFile(file).value_or("");
    EXPECT_NE(text.find("date=\"2208988800\""), std::string::npos) << text;
    auto again = std::make_unique<CFilesDataProvider>(&host, Drives());
    ASSERT_EQ(again->m_arBookmarks.size(), 1u);
    EXPECT_EQ(again->m_arBookmarks[0]->m_nTime, k2040);
    EXPECT_EQ(again->m_arBookmarks[0]->FormatText("[%date%]", 0), "Sun Jan  1 00:00:00 2040");
    // A file of the older form holds the low 32 bits: read back as the same time.
    plat::writeFileAtomic(file, "<bookmarks><bookmark type=\"2\" title=\"later.mp3\" path=\"/x/later.mp3\" "
                                "date=\"" + std::to_string(k2040 - (int64_t(1) << 32)) +
                                    "\" size=\"4096\"/><bookmark path=\"/y\"/></bookmarks>");
    auto old = std::make_unique<CFilesDataProvider>(&host, Drives());
    ASSERT_EQ(old->m_arBookmarks.size(), 2u);
    EXPECT_EQ(old->m_arBookmarks[0]->m_nTime, k2040);
    EXPECT_EQ(old->m_arBookmarks[1]->m_nType, 0);  // missing attributes keep the defaults
    EXPECT_EQ(old->m_arBookmarks[1]->m_nTime, 0);
    // A file that does not parse gives no bookmarks.
    plat::writeFileAtomic(file, "<bookmarks><bookmark");
    EXPECT_TRUE(CFilesDataProvider(&host, Drives()).m_arBookmarks.empty());
}

// --- the view history ----------------------------------------------------------------------------

TEST_F(FileBrowser, ViewStateOfThreeLevelsAndItsRestore) {
    auto p = NewProvider();
    const std::string disk = Home() + "/disk";
    const int d = IndexOf(*p, "Local Drive -  (" + disk + ")");
    Open(*p, "Local Drive -  (" + disk + ")", CListPos{d, d - 3, 3, 0});
    Open(*p, "Media", CListPos{0, 0, 0, 0});
    p->ChangePickList("_files_sort_order_type_", "");  // descending: readme.txt, then Films
    p->ChangePickList("_files_show_type_", "_files_show_video_");
    Open(*p, "Films", CListPos{0, 0, 0, 0});
    const CFilesViewState& s = host.history;
    EXPECT_EQ(s.sPaths, "|" + disk + "|" + disk + "/Media");
    EXPECT_EQ(s.sPositions, plat::strprintf("3;0;%d|0;0;0|0;0;0", d - 3));
    EXPECT_EQ(s.sCurFolder, disk + "/Media/Films");
    EXPECT_EQ(s.nImportKind, -1);
    EXPECT_EQ(s.nFilter, 0);
    EXPECT_EQ(s.nSortCode, 0);
    EXPECT_EQ(Titles(*p), (std::vector<std::string>{"Brazil.avi", "Alien.mkv"}));

    // The view brought back from the history: same stack, folder, filter, sort and rows.
    RecordingHost other;
    CFilesDataProvider back(&other, Drives());
    back.RestoreViewState(s);
    EXPECT_EQ(back.CurFolder(), disk + "/Media/Films");
    EXPECT_EQ(back.m_nFilter, 0);
    EXPECT_EQ(back.m_nSortKey, 0);
    EXPECT_FALSE(back.m_bAscending);
    EXPECT_EQ(Titles(back), Titles(*p));
    ASSERT_EQ(back.m_arTrack.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.m_arTrack[i].m_sFolder, p->m_arTrack[i].m_sFolder);
        EXPECT_EQ(back.m_arTrack[i].m_nTopRow, p->m_arTrack[i].m_nTopRow);
        EXPECT_EQ(back.m_arTrack[i].m_nCursorRow, p->m_arTrack[i].m_nCursorRow);
        EXPECT_EQ(back.m_arTrack[i].m_nCursorCol, p->m_arTrack[i].m_nCursorCol);
    }
    EXPECT_EQ(back.GetViewState().sPositions, s.sPositions);
    // Backspace in the restored view goes to the drive's Media folder, then the drive, then
    // the root at the drive's row.
    ASSERT_TRUE(back.OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(back.CurFolder(), disk + "/Media");
    ASSERT_TRUE(back.OnKey(plat::VK_BACK, -1));
    ASSERT_TRUE(back.OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(back.CurFolder(), "");
    EXPECT_EQ(other.pos.nTopRow, d - 3);
    EXPECT_EQ(other.pos.nCursorRow, 3);
    EXPECT_EQ(Titles(back)[static_cast<size_t>(d)], "Local Drive -  (" + disk + ")");

    // A view left at the root keeps no levels.
    RecordingHost third;
    CFilesDataProvider rootView(&third, Drives());
    rootView.RestoreViewState(CFilesViewState{});
    EXPECT_TRUE(rootView.m_arTrack.empty());
    EXPECT_FALSE(rootView.OnKey(plat::VK_BACK, -1));
}

}  // namespace
