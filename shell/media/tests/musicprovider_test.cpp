// The music library provider over a catalogue of real tagged files scanned by the real
// DiscMeta: the scan on the first open only, the catalogue choice, the type lists and the
// database file's name, the list style, the rows, records and states of every list with the
// audio disc's records, the selection handed to the frame and the data-type and filter-kind
// pick lists, on a frame window with a design of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "db/CppSQLite3.h"
#include "frame_fixture.h"
#include "musicfixture.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "skin/genwait.h"
#include "store/catalogs.h"

namespace {

using Names = std::vector<std::string>;

// A frame that notes each scan step it is sent: the busy popup's text at that moment and
// whether the step reached the popup.
class ScanFrame : public frame_test::TestFrame {
public:
    plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
        if (m != WM_NDX_SCAN_STEP) return frame_test::TestFrame::windowProc(m, w, l);
        auto* music = dynamic_cast<CMusicDataProvider*>(m_pMusicProvider.get());
        CGenWait* popup = music ? music->m_pWait.get() : nullptr;
        const int before = popup ? popup->m_nScanSteps : 0;
        const plat::LResult r = frame_test::TestFrame::windowProc(m, w, l);
        steps.push_back(popup && popup->exists() ? popup->GetText() : "no popup");
        if (popup && popup->m_nScanSteps != before + 1) ++unforwarded;
        return r;
    }
    Names steps;
    int unforwarded = 0;
};

// The music views of the tests' design: the root list in two styles (pictures, text) with the
// data-type, filter and filter-kind pick lists, and the albums list in one style.
constexpr const char* kDesign = R"(<views>
  <style name="lineLook">
    <celltype1><filltype type="solid" color="10,20,30"/><text1 align="left"/></celltype1>
    <celltype2><filltype type="solid" color="40,50,60"/><text1 align="left"/></celltype2>
  </style>
  <view module="_music1_" title="Music">
    <settings focuslist="1"/>
    <mainpanel id="list"><viewtype name="art"/><viewtype name="text"/></mainpanel>
    <menu linestyle="lineLook">
      <menuline text="Show" function="_music_show_"><picklist function="_music_data_type_">
        <pickline id="_music_data_artists_" text="Artists"/>
        <pickline id="_music_data_albums_artists_" text="Albums by artist"/>
        <pickline id="_music_data_albums_all_" text="All albums"/></picklist></menuline>
      <menuline text="Filter" function="_music_filter_val_"><picklist function="_music_filter_">
        <pickline id="_music_flt_genre_" text="Style"/>
        <pickline id="_music_flt_year_" text="Year"/></picklist></menuline>
      <menuline text="Filter by" function="_music_flt_"><picklist function="_music_flt_type_">
        <pickline id="_music_flt_genre_" text="Style"/>
        <pickline id="_music_flt_artist_" text="Performer"/></picklist></menuline>
    </menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
  <view module="_music_albums_" title="Albums">
    <mainpanel id="albums"/>
    <menu linestyle="lineLook"><menuline text="Back" function="_back_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
</views>)";

class MusicProvider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        profile.deleteEntry("Music", "InitView");
        for (const char* key : {"MusicFilterName", "MusicFilterDesc", "MusicFilterVal", "MusicArtistView",
                                "MusicSortArtist", "MusicDataRow", "MusicDataCol", "MusicRowIndex", "MusicCatIndex"})
            profile.deleteEntry("Settings", key);
        root_ = plat::joinPath(ndx::test::home(), "music");
        plat::removeTree(root_);
        data_ = plat::joinPath(root_, "data");
        ASSERT_TRUE(plat::makeFolders(data_));
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        f_.m_sDataFolder = data_;
        f_.m_sDesignFolder = root_;
        const std::string design = plat::joinPath(root_, "music.xml");
        ASSERT_TRUE(plat::writeFileAtomic(design, kDesign));
        f_.ReadDesignFile(design, false);
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
    }
    void TearDown() override {
        f_.m_pCurProvider = nullptr;
        f_.m_pViewList.reset();
        f_.SetSelectedRecord(nullptr);
        f_.m_pMusicProvider.reset();
        frame_test::DestroyFrameWindows(f_);
    }

    // The catalogues of Catalogs.xml; the frame reads them as at its start.
    void Catalogues(const std::vector<CCatRec>& music) {
        cats_ = music_test::WriteCatalogs(data_, music);
        f_.m_catalogs.Load(data_);
    }
    // A catalogue folder holding the tracks.
    std::string Library(const std::string& name, const std::vector<music_test::Track>& tracks) {
        const std::string folder = plat::joinPath(root_, name);
        std::string error;
        EXPECT_TRUE(music_test::WriteTracks(folder, tracks, &error)) << error;
        return folder;
    }
    // The frame's music provider, made as the frame makes it, showing the design's view.
    CMusicDataProvider& Provider(const char* view = "_music1_") {
        f_.m_pCurProvider = nullptr;
        f_.m_pViewList.reset();
        f_.m_pMusicProvider.reset();
        auto p = std::make_unique<CMusicDataProvider>();
        p->m_nCatalog = f_.m_nMusicCatIndex;
        p->m_sComponents = music_test::Components();
        CMusicDataProvider& music = *p;
        f_.m_pMusicProvider = std::move(p);
        f_.m_pCurProvider = &music;
        f_.m_pCurrentView = f_.FindView(view);
        f_.m_nViewId = CMusicDataProvider::kTypeRoot;
        f_.m_pViewList = std::make_unique<CViewListWnd>(&music, &f_);
        EXPECT_TRUE(f_.m_pViewList->Create(f_.handle(), {200, 0, 600, 400}));
        f_.m_pViewList->show(plat::SW_SHOW);
        return music;
    }
    // Rows of a table of the catalogue's database.
    int64_t Count(const std::string& db, const char* table) {
        CppSQLite3DB d;
        d.Open(db.c_str());
        return d.Query((std::string("select count(*) from ") + table).c_str()).GetInt64(0);
    }
    // The database file's identity: a new file has another inode or change time.
    static std::string Identity(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return "missing";
        return std::to_string(st.st_ino) + "/" + std::to_string(st.st_ctim.tv_sec) + "." +
               std::to_string(st.st_ctim.tv_nsec);
    }

    CKetTVPVRApp app_;
    ScanFrame f_;
    CCatModules cats_;
    std::string root_, data_;
};

// The first open builds the catalogue's database through DiscMeta under the busy popup, whose
// steps the frame hands on; DiscMeta is let go afterwards. The next open, in this provider
// or a new one, finds the library and reads it as it is; an emptied library is scanned again.
TEST_F(MusicProvider, TheFirstOpenScansTheNextOnesDoNot) {
    Catalogues({music_test::Cat("Home", Library("lib", music_test::SmallLibrary()))});
    CMusicDataProvider& p = Provider();
    p.InitData();
    const std::string db = music_test::DatabasePath(data_, "Home");
    EXPECT_EQ(p.DatabaseFile(), db);
    ASSERT_TRUE(plat::fileExists(db));
    EXPECT_EQ(Count(db, "music_artists"), 3);
    EXPECT_EQ(Count(db, "music_albums"), 4);
    EXPECT_EQ(Count(db, "music_files"), 7);
    ASSERT_FALSE(f_.steps.empty());
    EXPECT_EQ(f_.steps, Names(f_.steps.size(), "Reading..."));
    EXPECT_EQ(f_.unforwarded, 0);
    EXPECT_EQ(p.m_pWait, nullptr);
    EXPECT_FALSE(p.m_hDiscMeta.loaded());
    EXPECT_TRUE(p.m_db.IsOpen());
    EXPECT_TRUE(p.m_bDataLoaded);
    EXPECT_EQ(p.m_sCatalog, "Home");

    // Again: the list back where the user left the root list, its counter the albums'.
    const std::string made = Identity(db);
    f_.steps.clear();
    p.m_nRowIndex = 1, p.m_nDataRow = 2, p.m_nDataCol = 0;
    p.GetViewPanel()->m_sDataName.clear();
    p.InitData();
    EXPECT_TRUE(f_.steps.empty());
    EXPECT_EQ(Identity(db), made);
    EXPECT_EQ(f_.m_pViewList->m_nTopRow, 1);
    EXPECT_EQ(f_.m_pViewList->m_nCursorRow, 2);
    EXPECT_EQ(f_.m_pViewList->m_nCursorCol, 0);
    EXPECT_EQ(p.GetViewPanel()->m_sDataName, f_.Translate("[%current%] @!out of! [%total%] @!Albums!"));
    CMusicDataProvider& again = Provider();
    again.InitData();
    EXPECT_TRUE(f_.steps.empty());
    EXPECT_EQ(Identity(db), made);
    EXPECT_TRUE(again.m_db.IsOpen());

    // Emptied, or not a database at all: scanned again before the list shows.
    again.m_db.Execute("delete from music_artists");
    again.InitData();
    EXPECT_FALSE(f_.steps.empty());
    EXPECT_EQ(Count(db, "music_artists"), 3);
    EXPECT_EQ(again.GetDataCount(-1), 4);
    again.m_db.Close();
    ASSERT_TRUE(plat::writeFileAtomic(db, std::string(4096, 'x')));
    f_.steps.clear();
    again.InitData();
    EXPECT_FALSE(f_.steps.empty());
    EXPECT_EQ(Count(db, "music_artists"), 3);
    EXPECT_EQ(again.GetDataCount(-1), 4);
}

// Without DiscMeta there is no scan: a missing library stays missing and shows nothing.
TEST_F(MusicProvider, WithoutDiscMetaNothingIsScanned) {
    Catalogues({music_test::Cat("Home", Library("lib", music_test::SmallLibrary()))});
    CMusicDataProvider& p = Provider();
    p.m_sComponents = plat::joinPath(root_, "no-components");
    p.InitData();
    EXPECT_TRUE(f_.steps.empty());
    EXPECT_FALSE(plat::fileExists(p.DatabaseFile()));
    EXPECT_EQ(p.GetDataCount(-1), 0);
    EXPECT_EQ(p.GetDataRec(0, -1), nullptr);
    EXPECT_EQ(p.m_pWait, nullptr);
}

// The catalogue the provider takes: the remembered one, else the first the user may open
// (remembered by the frame); one beyond the module's catalogues falls back to catalogue 0. A
// protected catalogue opens only to the password typed in this run, remembered or not, and
// when no catalogue opens none is taken.
TEST_F(MusicProvider, CatalogueChoice) {
    using music_test::Cat;
    const CCatRec a = Cat("A", "/a"), b = Cat("B", "/b");
    const CCatRec locked = Cat("Locked", "/l", 0, {}, {}, true, "k");
    const CCatRec locked2 = Cat("Locked 2", "/l2", 0, {}, {}, true, "j");
    struct Case {
        std::vector<CCatRec> cats;
        int remembered;
        const char* password;
        const char* taken;  // m_sCatalog afterwards
        const char* path;
        int index;     // m_nCatalog afterwards
        int remember;  // the frame's remembered index afterwards (9: left alone)
    } cases[] = {
        {{a, b}, -1, "", "A", "/a", 0, 0},
        {{locked, a}, -1, "", "A", "/a", 1, 1},
        {{locked, a}, -1, "k", "Locked", "/l", 0, 0},
        {{locked, a}, -1, "K", "A", "/a", 1, 1},
        {{a, b}, 1, "", "B", "/b", 1, 9},
        {{a, locked}, 1, "k", "Locked", "/l", 1, 9},
        {{a, locked}, 1, "", "A", "/a", 0, 0},
        {{a, b}, 7, "", "A", "/a", 0, 0},
        {{locked, locked2}, -1, "", "", "", -1, 9},
        {{locked, locked2}, -1, "j", "Locked 2", "/l2", 1, 1},
        {{locked, a}, 7, "", "", "", 7, 9},
        {{}, -1, "", "", "", -1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.taken) + " from " + std::to_string(c.cats.size()) + ", remembered " +
                     std::to_string(c.remembered) + ", password " + c.password);
        Catalogues(c.cats);
        CMusicDataProvider& p = Provider();
        f_.m_nMusicCatIndex = 9;
        p.m_nCatalog = c.remembered;
        p.m_sPassword = c.password;
        EXPECT_EQ(p.ChooseCatalog(), c.path);
        EXPECT_EQ(p.m_sCatalog, c.taken);
        EXPECT_EQ(p.m_nCatalog, c.index);
        EXPECT_EQ(f_.m_nMusicCatIndex, c.remember);
    }
}

// Without a music catalogue, or with one without folders, a load leaves the list it had and
// its database as they were; a first load makes no database at all.
TEST_F(MusicProvider, NoCatalogueLeavesTheListAsItWas) {
    const std::string lib = Library("lib", music_test::SmallLibrary());
    Catalogues({music_test::Cat("Home", lib)});
    CMusicDataProvider& p = Provider();
    p.InitData();
    ASSERT_EQ(p.GetDataCount(-1), 4);
    const std::string db = music_test::DatabasePath(data_, "Home");
    const std::string made = Identity(db);
    for (const std::vector<CCatRec>& cats : {std::vector<CCatRec>{}, {music_test::Cat("Empty", " ")}}) {
        Catalogues(cats);
        p.InitData();
        EXPECT_EQ(p.GetDataCount(-1), 4);
        auto* album = dynamic_cast<CMusicAlbumData*>(p.GetDataRec(0, -1));
        ASSERT_TRUE(album);
        EXPECT_EQ(album->m_sArtist, "Ann Arbor");
        EXPECT_TRUE(p.m_db.IsOpen());
        EXPECT_EQ(Identity(db), made);
    }
    EXPECT_EQ(plat::listFolder(plat::joinPath(data_, "DataCache/Music")).size(), 1u);

    Catalogues({});
    CMusicDataProvider& fresh = Provider();
    fresh.InitData();
    EXPECT_EQ(fresh.GetDataCount(-1), 0);
    EXPECT_FALSE(fresh.m_db.IsOpen());
    EXPECT_EQ(fresh.m_sCatalog, "");
}

// The catalogue's type lists as the scan gets them (trimmed, lower case; the default list
// when empty; ";cda" added when missing) and its database file: the catalogue's name with a
// blank for each character a file name cannot hold, the name DiscMeta gives it too.
TEST_F(MusicProvider, TypeListsAndDatabaseName) {
    const std::string lib = Library("types", {{"Ann/One/a.mp3", "Ann", "One", "A", "Jazz", "2001", "1"},
                                              {"Ann/One/b.flac", "Ann", "One", "B", "Jazz", "2001", "2"},
                                              {"Ann/One/c.wav", "Ann", "One", "C", "Jazz", "2001", "3"}});
    struct Case {
        CCatRec cat;
        const char* include;
        const char* exclude;
        const char* file;  // the database's file name
        Names scanned;     // the files in the database
    } cases[] = {
        {music_test::Cat("Default", lib), "mp3;wma;wav;cda;ape", "", "Default.db3", {"a.mp3", "c.wav"}},
        {music_test::Cat("Upper", lib, 0, " MP3 ", "  "), "mp3;cda", "", "Upper.db3", {"a.mp3"}},
        {music_test::Cat("Own cda", lib, 0, "FLAC;CDA;WAV", " WAV "), "flac;cda;wav", "wav", "Own cda.db3",
         {"b.flac"}},
        {music_test::Cat(" Rock/Pop: \"Best\"?* <x>|\\ ", lib, 0, "mp3"), "mp3;cda", "",
         "Rock Pop   Best     x.db3", {"a.mp3"}},
    };
    std::vector<CCatRec> cats;
    for (const Case& c : cases) cats.push_back(c.cat);
    Catalogues(cats);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        CMusicDataProvider& p = Provider();
        p.m_nCatalog = static_cast<int>(i);
        p.InitData();
        EXPECT_EQ(p.m_sIncludeExt, c.include);
        EXPECT_EQ(p.m_sExcludeExt, c.exclude);
        const std::string db = plat::joinPath(data_, std::string("DataCache/Music/") + c.file);
        EXPECT_EQ(p.DatabaseFile(), db);
        ASSERT_TRUE(plat::fileExists(db));
        Names files;
        CppSQLite3DB d;
        d.Open(db.c_str());
        for (auto q = d.Query("select FileFile from music_files order by FileFile"); !q.AtEnd(); q.NextRow())
            files.push_back(plat::fileName(q.GetText(0)));
        EXPECT_EQ(files, c.scanned);
    }
}

// The root list's style: pictures (0) when the catalogue's flags say 2, text (1) when they
// say 4, otherwise pictures when one of the first rows has one; the view switches to it and
// the list window moves onto the chosen style's panel.
TEST_F(MusicProvider, StyleChoice) {
    const std::string covers = Library("covers", music_test::SmallLibrary());
    ASSERT_TRUE(music_test::WritePicture(covers + "/Bo Carter/Road/folder.jpg"));
    const std::string artistPicture = Library("artist", {{"Dee/Tape/01.mp3", "Dee", "Tape", "One", "Pop", "1990", "1"}});
    ASSERT_TRUE(music_test::WritePicture(artistPicture + "/Dee/Dee.png"));
    const std::string plain = Library("plain", music_test::SmallLibrary());
    struct Case {
        CCatRec cat;
        bool artists;
        int style;
    } cases[] = {
        {music_test::Cat("Covers", covers), false, 0},
        {music_test::Cat("Plain", plain), false, 1},
        {music_test::Cat("Forced pictures", plain, CCatRec::flgDisplay2), false, 0},
        {music_test::Cat("Forced text", covers, CCatRec::flgDisplay3), false, 1},
        {music_test::Cat("Artist picture", artistPicture), true, 0},
        {music_test::Cat("Artists plain", plain), true, 1},
    };
    std::vector<CCatRec> cats;
    for (const Case& c : cases) cats.push_back(c.cat);
    Catalogues(cats);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.cat.m_sName);
        CMusicDataProvider& p = Provider();
        _CViewPanel* view = f_.m_pCurrentView;
        ASSERT_TRUE(view);
        ASSERT_EQ(view->m_mainPanels.size(), 2u);
        view->m_nMainPanel = 1 - c.style;
        view->RelinkLayout();
        f_.LayoutView();
        p.m_nCatalog = static_cast<int>(i);
        p.m_bArtistView = c.artists;
        p.InitData();
        EXPECT_EQ(view->m_nMainPanel, c.style);
        EXPECT_EQ(f_.m_pViewList->rectInParent(), view->m_mainPanels[static_cast<size_t>(c.style)].m_rcItem);
    }

    // Loaded while another provider is the frame's current one, the root list chooses the
    // style of the music root view, which then opens with it; the current view is left alone.
    CMusicDataProvider& p = Provider();
    _CViewPanel* root = f_.m_pCurrentView;
    _CViewPanel* other = f_.FindView("_music_albums_");
    ASSERT_TRUE(root && other && other != root);
    root->m_nMainPanel = 0;
    root->RelinkLayout();
    const int otherStyle = other->m_nMainPanel;
    f_.m_pCurProvider = nullptr;
    f_.m_pCurrentView = other;
    p.m_nCatalog = 1;  // plain: no pictures
    p.m_bArtistView = false;
    p.InitData();
    EXPECT_EQ(root->m_nMainPanel, 1);
    EXPECT_EQ(other->m_nMainPanel, otherStyle);
}

// An audio disc's records: the artist "Zed Disc" (id 900) with the album "Disc Album" (id 901)
// of two tracks.
void InsertDisc(CMusicDataProvider& p) { music_test::InsertDisc(p, "Zed Disc", 900, "Disc Album", 901, 2); }

// Titles of the records of a list, row by row up to the count.
Names Titles(CMusicDataProvider& p, int list) {
    Names t;
    for (int i = 0; i < p.GetDataCount(list); ++i) {
        _CDataRec* rec = p.GetDataRec(i, list);
        if (auto* artist = dynamic_cast<CMusicArtistData*>(rec)) t.push_back(artist->m_sTitle);
        else if (auto* album = dynamic_cast<CMusicAlbumData*>(rec)) t.push_back(album->m_sArtist + "/" + album->m_sTitle);
        else if (auto* file = dynamic_cast<CMusicFileRec*>(rec)) t.push_back(file->DisplayTitle());
        else t.push_back(rec ? "?" : "null");
    }
    return t;
}

// The rows and records of every list, the audio disc's records among them: the root lists
// (albums by album artist, artists), an artist's albums (the disc artist's: the disc album
// alone), the album strip beside a file list, the files, the device's selected files, the
// cover result and the details; rows beyond a list give null.
TEST_F(MusicProvider, RowsAndRecordsOfEveryList) {
    Catalogues({music_test::Cat("Home", Library("lib", music_test::SmallLibrary()))});
    CMusicDataProvider& p = Provider();
    p.InitData();
    const Names albums = {"Ann Arbor/Blue Hours", "Ann Arbor/Late Set", "Bo Carter/Road", "Cleo O'Hara/First Light"};
    Names root = Titles(p, -1);
    std::sort(root.begin(), root.begin() + 2);  // one album artist's albums in either order
    EXPECT_EQ(root, albums);
    EXPECT_EQ(p.GetDataRec(4, -1), nullptr);

    InsertDisc(p);
    EXPECT_EQ(p.GetDataCount(-1), 5);
    EXPECT_EQ(p.GetDataCount(CMusicDataProvider::kTypeRoot), 5);
    EXPECT_EQ(p.GetDataRec(4, -1), p.m_pDiscAlbum);

    p.m_bArtistView = true;
    p.InitData();
    EXPECT_EQ(Titles(p, -1), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Zed Disc"}));
    auto* ann = dynamic_cast<CMusicArtistData*>(p.GetDataRec(0, -1));
    ASSERT_TRUE(ann);
    const int64_t annId = ann->m_nId;

    // An artist's albums; the disc artist's is the disc album, at every row asked.
    f_.m_nViewId = CMusicDataProvider::kTypeAlbums;
    p.m_nListMode = CMusicDataProvider::kAlbums;
    p.m_nArtistId = annId;
    p.InitData();
    EXPECT_EQ(Titles(p, -1), (Names{"Ann Arbor/Blue Hours", "Ann Arbor/Late Set"}));
    auto* blue = dynamic_cast<CMusicAlbumData*>(p.GetDataRec(0, -1));
    ASSERT_TRUE(blue);
    const int64_t blueId = blue->m_nId;
    p.m_nArtistId = 900;
    p.InitData();
    EXPECT_EQ(p.GetDataCount(-1), 1);
    EXPECT_EQ(p.GetDataRec(0, -1), p.m_pDiscAlbum);
    EXPECT_EQ(p.GetDataRec(3, -1), p.m_pDiscAlbum);

    // Beside a file list the album strip has the artist's albums, with the disc album in the
    // album view.
    p.m_nArtistId = annId;
    p.m_nListMode = CMusicDataProvider::kAlbums;
    p.InitData();
    f_.m_nViewId = CMusicDataProvider::kTypeFiles;
    EXPECT_EQ(p.GetDataCount(CMusicDataProvider::kSecondList), 2);
    p.m_bArtistView = false;
    EXPECT_EQ(p.GetDataCount(CMusicDataProvider::kSecondList), 3);
    EXPECT_EQ(p.GetDataRec(1, CMusicDataProvider::kSecondList), p.GetAlbumAt(1));

    // The album's files, in the file list and in the "music only" list.
    p.m_nListMode = CMusicDataProvider::kFiles;
    p.m_nAlbumId = blueId;
    p.InitData();
    EXPECT_EQ(Titles(p, -1), (Names{"Dawn", "Noon"}));
    EXPECT_EQ(p.GetDataRec(2, -1), nullptr);
    EXPECT_EQ(p.GetDataRec(-1, -1), nullptr);
    EXPECT_EQ(Titles(p, CMusicDataProvider::kTypeOnly), (Names{"Dawn", "Noon"}));
    p.m_nArtistId = 900;
    p.m_nAlbumId = 901;
    p.InitData();
    EXPECT_EQ(Titles(p, -1), (Names{"Track 1", "Track 2"}));

    // The device's selection, the cover result and the details.
    p.m_pDevice->RemoveAllFiles();
    for (const CMusicFileRec& f : p.m_aFiles) p.m_pDevice->AddFile(f);
    f_.m_nViewId = CMusicDataProvider::kTypeSelFiles;
    EXPECT_EQ(Titles(p, -1), (Names{"Track 1", "Track 2"}));
    EXPECT_EQ(p.GetDataRec(2, -1), nullptr);
    EXPECT_EQ(p.GetDataCount(CMusicDataProvider::kTypeArtRes), 1);
    EXPECT_EQ(p.GetDataRec(5, CMusicDataProvider::kTypeArtRes), &p.m_coverRec);
    EXPECT_EQ(p.GetDataCount(CMusicDataProvider::kTypeDetails), 0);
    EXPECT_EQ(p.GetDataRec(0, CMusicDataProvider::kTypeDetails), nullptr);

    std::vector<std::string> types;
    p.GetRecTypes(types);
    EXPECT_EQ(types, Names{"MusicDataRec"});
}

// Row states: in the file list a file selected on the device is 1, 2 while it plays; in the
// selected-files list every row is selected (1, 2 playing); the other lists' rows are 0.
TEST_F(MusicProvider, RowStates) {
    CMusicDataProvider& p = Provider();
    for (const char* name : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) {
        CMusicFileRec f;
        f.m_sFile = name;
        p.m_aFiles.push_back(f);
    }
    p.m_pDevice->RemoveAllFiles();
    p.m_pDevice->AddFile(p.m_aFiles[2]);
    p.m_pDevice->AddFile(p.m_aFiles[1]);
    f_.m_pMusicView = std::make_unique<CMusicView>();
    struct Case {
        int mode;
        const char* playing;
        std::vector<int> states;  // rows 0-2
    } cases[] = {
        {CMusicDataProvider::kFiles, "", {0, 1, 1}},
        {CMusicDataProvider::kFiles, "/m/b.mp3", {0, 2, 1}},
        {CMusicDataProvider::kFiles, "/m/a.mp3", {0, 1, 1}},
        {CMusicDataProvider::kSelFiles, "/m/b.mp3", {1, 2, 0}},
        {CMusicDataProvider::kSelFiles, "", {1, 1, 0}},
        {CMusicDataProvider::kRoot, "/m/b.mp3", {0, 0, 0}},
        {CMusicDataProvider::kAlbums, "/m/b.mp3", {0, 0, 0}},
        {CMusicDataProvider::kArtRes, "/m/b.mp3", {0, 0, 0}},
        {CMusicDataProvider::kDetails, "/m/b.mp3", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.playing);
        p.m_nListMode = c.mode;
        f_.m_pMusicView->m_sCurFile = c.playing;
        EXPECT_EQ((std::vector<int>{p.GetItemState(0), p.GetItemState(1), p.GetItemState(2)}), c.states);
        EXPECT_EQ(p.GetItemState(7), 0);
    }
    f_.m_pMusicView.reset();
}

// The record each list hands the frame for the row under the cursor, a copy the frame owns;
// a row without a record hands nothing; the details and "music only" lists hand nothing and
// answer false. The cover result also becomes the playing file's picture.
TEST_F(MusicProvider, SelectionHandedToTheFrame) {
    Catalogues({music_test::Cat("Home", Library("lib", music_test::SmallLibrary()))});
    CMusicDataProvider& p = Provider();
    p.InitData();
    p.m_aFiles.clear();
    CMusicFileRec file;
    file.m_sFile = "/m/noon.mp3";
    file.m_sTitle = "Noon";
    p.m_aFiles.push_back(file);
    p.m_pDevice->RemoveAllFiles();
    file.m_sTitle = "Selected";
    p.m_pDevice->AddFile(file);
    p.m_coverRec.m_sImage = "/covers/CDCover0.jpg";
    p.m_coverRec.m_sTitle = "Cover";
    f_.m_pMusicView = std::make_unique<CMusicView>();
    ASSERT_TRUE(f_.m_pMusicView->CreateWnd(f_.handle(), {0, 0, 10, 10}));

    auto selected = [&](bool artists, int list, int row) -> std::string {
        f_.SetSelectedRecord(nullptr);
        p.m_bArtistView = artists;
        const bool answered = p.OnSelChanged(row, list);
        _CDataRec* rec = f_.m_pSelRecord.get();
        std::string t = answered ? "true " : "false ";
        if (auto* a = dynamic_cast<CMusicArtistData*>(rec)) t += "artist " + a->m_sTitle;
        else if (auto* b = dynamic_cast<CMusicAlbumData*>(rec)) t += "album " + b->m_sArtist + "/" + b->m_sTitle;
        else if (auto* fr = dynamic_cast<CMusicFileRec*>(rec)) t += "file " + fr->m_sTitle + " " + fr->m_sImage;
        else t += rec ? "?" : "none";
        return t;
    };
    p.m_bArtistView = false;
    p.InitData();
    EXPECT_EQ(selected(false, CMusicDataProvider::kTypeRoot, 2), "true album Bo Carter/Road");
    p.m_bArtistView = true;
    p.InitData();
    EXPECT_EQ(selected(true, CMusicDataProvider::kTypeRoot, 1), "true artist Bo Carter");
    EXPECT_EQ(selected(true, CMusicDataProvider::kTypeRoot, 9), "true none");
    p.m_nArtistId = dynamic_cast<CMusicArtistData*>(p.GetDataRec(0, CMusicDataProvider::kTypeRoot))->m_nId;
    p.m_nListMode = CMusicDataProvider::kAlbums;
    p.InitData();
    f_.m_nViewId = CMusicDataProvider::kTypeAlbums;
    EXPECT_EQ(selected(true, -1, 1), "true album Ann Arbor/Late Set");
    f_.m_nViewId = CMusicDataProvider::kTypeFiles;
    EXPECT_EQ(selected(true, -1, 0), "true file Noon ");
    EXPECT_EQ(selected(true, -1, 1), "true none");
    EXPECT_EQ(selected(true, CMusicDataProvider::kTypeSelFiles, 0), "true file Selected ");
    EXPECT_EQ(selected(true, CMusicDataProvider::kTypeArtRes, 0), "true file Cover /covers/CDCover0.jpg");
    EXPECT_EQ(f_.m_pMusicView->m_rFile.m_sImage, "/covers/CDCover0.jpg");
    // The cover results list hands its record over when it opens.
    f_.SetSelectedRecord(nullptr);
    f_.m_nViewId = CMusicDataProvider::kTypeArtRes;
    p.m_nListMode = CMusicDataProvider::kArtRes;
    p.InitData();
    auto* cover = dynamic_cast<CMusicFileRec*>(f_.m_pSelRecord.get());
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->m_sTitle, "Cover");
    EXPECT_EQ(selected(true, CMusicDataProvider::kTypeDetails, 0), "false none");
    EXPECT_EQ(selected(true, CMusicDataProvider::kTypeOnly, 0), "false none");
    f_.StopNowPlaying();
    f_.m_pMusicView.reset();
}

// The data-type lines switch the root list between artists, albums by artist and all albums
// by title, with the list counter to match; the disc records' found rows are found again. The
// filter kind takes the line's text and empties the value. Each line, and any line these
// lists do not know, puts the list back at its first row.
TEST_F(MusicProvider, DataTypeAndFilterKindPickLists) {
    Catalogues({music_test::Cat("Home", Library("lib", music_test::SmallLibrary()))});
    CMusicDataProvider& p = Provider();
    InsertDisc(p);
    p.InitData();
    CViewListWnd& list = *f_.m_pViewList;
    ASSERT_TRUE(p.GetViewPanel());
    auto place = [&] {
        p.m_nDataRow = 2, p.m_nDataCol = 1, p.m_nRowIndex = 3;
        list.m_nCurIndex = 3, list.m_nCursorRow = 2, list.m_nCursorCol = 1, list.m_nTopRow = 1;
        p.m_pDiscArtist->m_nFoundIndex = 7;
        p.m_pDiscAlbum->m_nFoundIndex = 7;
    };
    auto atFirstRow = [&] {
        return std::vector<int>{p.m_nDataRow, p.m_nDataCol, p.m_nRowIndex, list.m_nCurIndex, list.m_nCursorRow,
                                list.m_nCursorCol, list.m_nTopRow} == std::vector<int>(7, 0);
    };
    const std::string artists = f_.Translate("[%current%] @!out of! [%total%] @!Artists!");
    const std::string albums = f_.Translate("[%current%] @!out of! [%total%] @!Albums!");
    ASSERT_NE(artists.find("Artists"), std::string::npos);
    struct Case {
        const char* view;  // the view showing (its pick lists, its counter)
        const char* list;
        const char* line;
        const char* dataType;
        bool artistView, byArtist;
        const std::string& counter;
        Names titles;
        int discAlbumRow;  // where the loader found the disc album's place again (-1: after all)
    } cases[] = {
        {"_music1_", "_music_data_type_", "_music_data_artists_", "Artists", true, true, artists,
         {"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Zed Disc"}, -1},
        {"_music1_", "_music_data_type_", "_music_data_albums_all_", "All albums", false, false, albums,
         {"Ann Arbor/Blue Hours", "Cleo O'Hara/First Light", "Ann Arbor/Late Set", "Bo Carter/Road",
          "Zed Disc/Disc Album"}, 1},
        {"_music1_", "_music_data_type_", "_music_data_albums_artists_", "Albums by artist", false, true, albums,
         {"Ann Arbor/Blue Hours", "Ann Arbor/Late Set", "Bo Carter/Road", "Cleo O'Hara/First Light",
          "Zed Disc/Disc Album"}, -1},
        // The music remote's switch in a view without pick lists: the line applies, the data
        // type's text stays.
        {"_music_albums_", "_music_data_type_", "_music_data_artists_", "Albums by artist", true, true, artists,
         {"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Zed Disc"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.line);
        f_.m_pCurrentView = f_.FindView(c.view);
        _CBasicPanelStyle* panel = p.GetViewPanel();
        ASSERT_TRUE(panel);
        place();
        panel->m_sDataName = "?";
        p.ChangePickList(c.list, c.line);
        EXPECT_EQ(p.m_sDataType, c.dataType);
        EXPECT_EQ(p.m_bArtistView, c.artistView);
        EXPECT_EQ(p.m_bSortByArtist, c.byArtist);
        EXPECT_EQ(panel->m_sDataName, c.counter);
        Names titles = Titles(p, -1);
        if (c.byArtist && !c.artistView) std::sort(titles.begin(), titles.begin() + 2);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(p.m_pDiscArtist->m_nFoundIndex, -1);
        EXPECT_EQ(p.m_pDiscAlbum->m_nFoundIndex, c.discAlbumRow);
        EXPECT_TRUE(atFirstRow());
    }
    // A line none of the lists knows also puts the list back at its start (ids are the
    // design's, compared exactly); the selection-type line only sets the mode, the repeat and
    // shuffle lines only the device's flag.
    f_.m_pCurrentView = f_.FindView("_music1_");
    struct Other {
        const char* list;
        const char* line;
        bool reset;
    } others[] = {{"_music_whatever_", "_music_other_", true},
                  {"_MUSIC_SHUFFLE_", "_music_shuffle_no_", true},
                  {"_music_sel_type_", "_music_sel_queue_", false},
                  {"_music_repeat_", "_music_repeat_yes_", false},
                  {"_music_shuffle_", "_music_shuffle_yes_", false}};
    for (const Other& o : others) {
        SCOPED_TRACE(o.list);
        place();
        p.ChangePickList(o.list, o.line);
        EXPECT_EQ(atFirstRow(), o.reset);
        EXPECT_EQ(p.m_pDiscArtist->m_nFoundIndex, 7);
        EXPECT_EQ(p.GetDataCount(-1), 4);
    }
    EXPECT_TRUE(p.m_bQueueMode);
    EXPECT_TRUE(p.m_pDevice->GetRepeat());
    EXPECT_TRUE(p.m_pDevice->GetShuffle());
    // While another provider is the frame's current one, an unknown line leaves the saved
    // root position and the list alone.
    f_.m_pCurProvider = nullptr;
    place();
    p.ChangePickList("_music_whatever_", "_music_other_");
    EXPECT_EQ((std::vector<int>{p.m_nDataRow, p.m_nDataCol, p.m_nRowIndex, list.m_nCurIndex}),
              (std::vector<int>{2, 1, 3, 3}));
    f_.m_pCurProvider = &p;

    // The filter kind: the line's text (the kind itself when the list has no such line), no
    // value, the list read again and given the focus as the view asks.
    p.m_bArtistView = false;
    p.m_sFilterValue = "Jazz";
    p.InitData();
    EXPECT_EQ(p.GetDataCount(-1), 3);  // Ann Arbor's two albums and the disc's
    struct Kind {
        const char* line;
        const char* desc;
    } kinds[] = {{"_music_flt_artist_", "Performer"}, {"_music_flt_year_", "_music_flt_year_"}};
    for (const Kind& k : kinds) {
        place();
        p.m_sFilterValue = "Jazz";
        f_.setFocus();
        p.ChangePickList("_music_flt_type_", k.line);
        EXPECT_EQ(p.m_sFilterKind, k.line);
        EXPECT_EQ(p.m_sFilterDesc, k.desc);
        EXPECT_EQ(p.m_sFilterValue, "");
        EXPECT_TRUE(atFirstRow());
        EXPECT_EQ(p.GetDataCount(-1), 5);
        EXPECT_EQ(plat::getFocus(), list.handle());
    }

    // A root load names a filter kind without a text after the "_music_filter_" list of the
    // view, or by its word when the list has no such line or the view no such list.
    struct Desc {
        const char* view;
        const char* kind;
        const char* desc;
    } descs[] = {{"_music1_", "_music_flt_genre_", "Style"},
                 {"_music1_", "_music_flt_artist_", "_music_flt_artist_"},
                 {"_music_albums_", "_music_flt_genre_", ""}};
    for (const Desc& d : descs) {
        f_.m_pCurrentView = f_.FindView(d.view);
        p.m_sFilterKind = d.kind;
        p.m_sFilterDesc.clear();
        p.InitData();
        EXPECT_EQ(p.m_sFilterDesc, d.desc) << d.view << " " << d.kind;
    }
}

}  // namespace
