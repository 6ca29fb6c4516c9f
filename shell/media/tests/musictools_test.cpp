// The music library's tools over a catalogue the real DiscMeta scans: the tools menu of each
// list, the renames and track edits (tags read back with python3-mutagen), the catalogue
// password, the filter value, catalogue and output device menus, the rescan (over the old
// database, keeping a disc being copied), and the cover search, step and save against the
// cover service's loopback peer and the loopback HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cd_test.h"
#include "musiccoverservice.h"
#include "pump_fixture.h"
#include "musictoolsframe.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "test_server.h"

using music_test::MusicToolsTest;
using music_test::ShownMenu;
using music_test::Track;
using Items = std::vector<std::pair<int, std::string>>;
using Names = std::vector<std::string>;

namespace {

class MusicTools : public MusicToolsTest {
protected:
    // The small library as the one catalogue, opened on its artists or albums.
    CMusicDataProvider& SmallLibrary(bool artists = true) {
        lib = Library("lib", music_test::SmallLibrary());
        Catalogues({music_test::Cat("Home", lib)});
        return Open(artists);
    }
    // The tools menu as offered (its selection answered with choice).
    ShownMenu Tools(int choice = -1, bool* result = nullptr) {
        f.menus.clear();
        f.choices = {choice};
        const bool r = p->OnCommand("_music_tools_", 0);
        if (result) *result = r;
        return f.menus.empty() ? ShownMenu{"<none>", {}, false, 0, -1} : f.menus.back();
    }
    // The tags mutagen reads of a file: artist, album, title, genre, year.
    Names Tags(const std::string& rel) {
        std::string error;
        Names t = music_test::ReadTags({plat::joinPath(lib, rel)}, &error);
        EXPECT_TRUE(error.empty()) << error;
        return t;
    }
    // The files of the album titled album, as the list's file rows.
    void ShowAlbum(const std::string& album) {
        CppSQLite3DB db;
        db.Open(p->DatabaseFile().c_str());
        auto q = db.Query("select id,ArtistId from music_albums where AlbumTitle=?", {album});
        ASSERT_FALSE(q.AtEnd()) << album;
        p->m_nAlbumId = q.GetInt64(0);
        p->m_nArtistId = q.GetInt64(1);
        p->m_tblAlbums.FreeTable();
        p->LoadAlbumWindow(p->m_nArtistId, 0);
        p->LoadAlbumFiles(p->m_nAlbumId);
        p->m_nListMode = CMusicDataProvider::kFiles;
    }
    std::string lib;
};

}  // namespace

// The tools menu's items by list mode; list mode 1 shows the empty menu and changes nothing.
TEST_F(MusicTools, MenuItemsByListMode) {
    SmallLibrary();
    ShownMenu m = Tools();
    EXPECT_EQ(m.title, "@Music Tools");
    EXPECT_FALSE(m.keyStrip);
    EXPECT_EQ(m.items, (Items{{1, "@Import Music Files"}, {24, "@Set Catalog Password"}, {2, "@Edit Artist Name"}}));
    p->m_bArtistView = false;
    EXPECT_EQ(Tools().items, (Items{{1, "@Import Music Files"}, {24, "@Set Catalog Password"}, {3, "@Edit Album Title"}}));

    ShowAlbum("Road");
    EXPECT_EQ(Tools().items, (Items{{6, "@Edit Track Title"}, {8, "@Get Album Cover"}}));
    p->m_aFiles.clear();
    EXPECT_EQ(Tools().items, (Items{{8, "@Get Album Cover"}}));
    // A disc's tracks in the list: copy, or stop while a copy runs.
    CMusicFileRec track;
    track.m_sFile = "CD:/dev/sr0/Track01";
    track.m_sDrive = "/dev/sr0";
    p->m_aFiles = {track};
    EXPECT_EQ(Tools().items, (Items{{6, "@Edit Track Title"}, {8, "@Get Album Cover"}})) << "no disc tracks kept";
    p->m_aDiscTracks = {track};
    EXPECT_EQ(Tools().items, (Items{{6, "@Edit Track Title"}, {8, "@Get Album Cover"}, {30, "@Copy CD"}}));
    p->m_nCopyTrack = 0;
    EXPECT_EQ(Tools().items, (Items{{6, "@Edit Track Title"}, {8, "@Get Album Cover"}, {31, "@Stop CD Copy"}}));
    p->m_nCopyTrack = -1;
    p->m_aDiscTracks.clear();

    p->m_nListMode = CMusicDataProvider::kDetails;
    EXPECT_EQ(Tools().items, (Items{{6, "@Edit Track Title"}, {9, "@Edit Track Year"}, {10, "@Edit Track Genre"}}));

    p->m_nListMode = CMusicDataProvider::kAlbums;
    p->m_nEditKind = 0;
    bool result = true;
    m = Tools(-1, &result);
    EXPECT_EQ(m.title, "@Music Tools");
    EXPECT_TRUE(m.items.empty());
    EXPECT_FALSE(result);
    EXPECT_EQ(p->m_nEditKind, 0);
    EXPECT_FALSE(p->m_pKeyboard);

    // Import opens the file browser's music import view.
    p->m_nListMode = CMusicDataProvider::kRoot;
    Tools(1, &result);
    EXPECT_FALSE(result);
    EXPECT_EQ(f.m_nViewId, 23);
    ASSERT_TRUE(f.m_pFilesProvider);
    EXPECT_EQ(dynamic_cast<CFilesDataProvider&>(*f.m_pFilesProvider).ImportKind(), 1);
}

// Renames of an artist and an album and a track's title with an apostrophe: the keyboard's
// title and first text, the database and the files' tags; texts reported while typing and
// blanks do nothing.
TEST_F(MusicTools, RenamesWithAnApostrophe) {
    SmallLibrary();
    Cursor(RowOf("Bo Carter"));
    Tools(2);
    ASSERT_TRUE(p->m_pKeyboard);
    EXPECT_EQ(p->m_pKeyboard->m_sText, "Bo Carter");
    EXPECT_EQ(p->m_pKeyboard->m_nMode, 0);
    EXPECT_EQ(p->m_nEditKind, 1);
    p->OnSearch("Bo's Band", -1);
    EXPECT_EQ(Column("select ArtistTitle from music_artists order by ArtistTitle"),
              (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara"}));
    p->OnSearch("Bo's Band", 0);
    EXPECT_EQ(Column("select ArtistTitle from music_artists order by ArtistTitle"),
              (Names{"Ann Arbor", "Bo's Band", "Cleo O'Hara"}));
    EXPECT_EQ(Tags("Bo Carter/Road/01 Miles.mp3")[0], "Bo's Band");

    // The album at the cursor of the album list.
    Open(false);
    Cursor(RowOf("Road"));
    Tools(3);
    ASSERT_TRUE(p->m_pKeyboard);
    EXPECT_EQ(p->m_pKeyboard->m_sText, "Road");
    EXPECT_EQ(p->m_nEditKind, 2);
    p->OnSearch("   ", 0);
    EXPECT_EQ(Column("select AlbumTitle from music_albums where AlbumTitle like 'Road%'"), Names{"Road"});
    p->OnSearch("  Road's End ", 0);
    EXPECT_EQ(Column("select AlbumTitle from music_albums where AlbumTitle like 'Road%'"), Names{"Road's End"});
    EXPECT_EQ(Column("select distinct FileAlbum from music_files where FileFile like '%/Road/%'"), Names{"Road's End"});
    EXPECT_EQ(Tags("Bo Carter/Road/02 Gravel.mp3"), (Names{"Bo's Band", "Road's End", "Gravel", "Rock", "1999"}));
    EXPECT_EQ(dynamic_cast<CMusicAlbumData*>(p->GetDataRec(RowOf("Road's End"), -1))->m_sTitle, "Road's End");

    // A track's title in the file list: the row's title is the first text.
    ShowAlbum("Late Set");
    Cursor(0);
    Tools(6);
    ASSERT_TRUE(p->m_pKeyboard);
    EXPECT_EQ(p->m_pKeyboard->m_sText, "Dusk");
    EXPECT_EQ(p->m_nEditKind, 3);
    p->OnSearch("Dusk's Last", 0);
    EXPECT_EQ(Tags("Ann Arbor/Late Set/01 Dusk.mp3")[2], "Dusk's Last");
    EXPECT_EQ(Column("select FileTitle from music_files where FileFile like '%Dusk.mp3'"), Names{"Dusk's Last"});
    EXPECT_EQ(p->m_nEditKind, 3) << "the kind stays after the keyboard";
}

// Year and genre in the details: the first text is the selected record's; the value is the
// file's tag afterwards.
TEST_F(MusicTools, TrackYearAndGenreInTheDetails) {
    SmallLibrary();
    ShowAlbum("First Light");
    p->m_nListMode = CMusicDataProvider::kDetails;
    p->m_nDetailIndex = 1;
    p->m_bDetailFromSelection = false;
    f.SetSelectedRecord(new CMusicFileRec(p->m_aFiles[1]));
    Tools(9);
    ASSERT_TRUE(p->m_pKeyboard);
    EXPECT_EQ(p->m_pKeyboard->m_sText, "2010");
    p->OnSearch("2011", 0);
    Tools(10);
    EXPECT_EQ(p->m_pKeyboard->m_sText, "Rock");
    EXPECT_EQ(p->m_nEditKind, 5);
    p->OnSearch("Rock'n'Roll", 0);
    EXPECT_EQ(Tags("Cleo O'Hara/First Light/02 Flame.mp3"),
              (Names{"Cleo O'Hara", "First Light", "Flame", "Rock'n'Roll", "2011"}));

    // With the details view current, the edit field lies over the text that shows the year,
    // a bordered child of the frame.
    f.m_pCurrentView = f.FindView("_music_details_");
    ASSERT_TRUE(f.m_pCurrentView);
    f.LayoutView();
    _CBasicPanelStyle* panel = f.m_pCurrentView->FindPanel("musicdesc1");
    ASSERT_TRUE(panel);
    const auto year = std::find_if(panel->m_texts.begin(), panel->m_texts.end(),
                                   [](const _CTextStyle& t) { return t.m_sData == "[%year%]"; });
    ASSERT_NE(year, panel->m_texts.end());
    // The details' texts take their places as the view is drawn.
    f.invalidate();
    ASSERT_TRUE(frame_test::PumpUntil([&] { return year->m_rcItem.height() > 0; }, 10000));
    Tools(9);
    ASSERT_TRUE(p->m_pKeyboard);
    ASSERT_TRUE(p->m_pKeyboard->m_edit.exists());
    EXPECT_EQ(plat::Window::fromHandle(p->m_pKeyboard->m_edit.parent()), &f);
    EXPECT_EQ(p->m_pKeyboard->m_edit.windowRect(), plat::Rect::fromSize(f.clientToScreen({year->m_rcItem.left, 0}).x,
                                                                        f.clientToScreen({0, year->m_rcItem.top}).y,
                                                                        year->m_rcItem.width(), year->m_rcItem.height()));
    EXPECT_EQ(plat::getWindowText(p->m_pKeyboard->m_edit.handle()), "2011");
    EXPECT_EQ(plat::getFocus(), p->m_pKeyboard->m_edit.handle());
}

// The password: a masked keyboard; another text returns to the first catalogue it opens and
// the catalogue menu offers what it opens; the same text again reloads nothing.
TEST_F(MusicTools, CataloguePasswordAndCatalogueMenu) {
    const std::string secret = Library("secret", {{"Zed/Hidden/01.mp3", "Zed", "Hidden", "One", "Jazz", "2000", "1"}});
    lib = Library("lib", music_test::SmallLibrary());
    Catalogues({music_test::Cat("Secret", secret, 0, {}, {}, true, "pw"), music_test::Cat("Home", lib)});
    Open();
    EXPECT_EQ(p->m_nCatalog, 1);
    EXPECT_EQ(p->m_sCatalog, "Home");

    f.choices = {-1};
    EXPECT_FALSE(p->OnCommand("_music_catalog_", 0));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].title, "@Catalog");
    EXPECT_EQ(f.menus[0].items, (Items{{2, "Home"}}));
    EXPECT_EQ(f.menus[0].selected, 0);

    Tools(24);
    ASSERT_TRUE(p->m_pKeyboard);
    EXPECT_EQ(p->m_pKeyboard->m_nMode, 1) << "masked";
    EXPECT_EQ(p->m_pKeyboard->m_sText, "");
    EXPECT_EQ(p->m_nEditKind, 6);
    p->OnSearch("pw", 0);
    EXPECT_EQ(p->m_nCatalog, 0);
    EXPECT_EQ(p->m_sCatalog, "Secret");
    EXPECT_EQ(Titles(), Names{"Zed"});
    EXPECT_EQ(f.m_nMusicCatIndex, 0);

    // The same text: nothing is loaded again.
    p->m_nCatalog = 1;
    p->OnSearch("pw", 0);
    EXPECT_EQ(p->m_nCatalog, 1);
    EXPECT_EQ(Titles(), Names{"Zed"});

    // The menu now offers both; the chosen one is loaded and remembered.
    f.menus.clear();
    f.choices = {2};
    Cursor(0);
    EXPECT_FALSE(p->OnCommand("_music_catalog_", 0));
    EXPECT_EQ(f.menus[0].items, (Items{{1, "Secret"}, {2, "Home"}}));
    EXPECT_EQ(f.menus[0].selected, 1);
    EXPECT_EQ(p->m_nCatalog, 1);
    EXPECT_EQ(f.m_nMusicCatIndex, 1);
    EXPECT_EQ(Titles(), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara"}));
    EXPECT_EQ(f.m_pViewList->m_nCurIndex, 0);

    // Without a catalogue to offer the command is the frame's.
    Catalogues({});
    f.menus.clear();
    EXPECT_TRUE(p->OnCommand("_music_catalog_", 0));
    EXPECT_TRUE(f.menus.empty());
}

// The filter value menu: "@All" then the values in the statement's order, with the quick-letter
// bar and no title area; a value listed twice preselects its second entry; "@All" removes the
// filter.
TEST_F(MusicTools, FilterValueMenu) {
    SmallLibrary();
    {
        CppSQLite3DB db;
        db.Open(p->DatabaseFile().c_str());
        db.Execute("insert into music_tags (TagType, TagText) values(1, 'Jazz')", {});
    }
    p->m_sFilterKind = "_music_flt_genre_";
    p->m_sFilterDesc = "Style";
    p->m_sFilterValue = "Jazz";
    f.choices = {3};
    Cursor(2);
    EXPECT_FALSE(p->OnCommand("_music_filter_val_", 0));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].title, "");
    EXPECT_TRUE(f.menus[0].keyStrip);
    EXPECT_EQ(f.menus[0].items, (Items{{0, "@All"}, {1, "Jazz"}, {2, "Jazz"}, {3, "Rock"}}));
    EXPECT_EQ(f.menus[0].selected, 2) << "the second Jazz";
    EXPECT_EQ(p->m_sFilterValue, "Rock");
    EXPECT_EQ(Titles(), (Names{"Bo Carter", "Cleo O'Hara"}));
    EXPECT_EQ(f.m_pViewList->m_nCurIndex, 0);

    f.choices = {0};
    p->OnCommand("_music_filter_val_", 0);
    EXPECT_EQ(f.menus[1].selected, 3);
    EXPECT_EQ(p->m_sFilterValue, "");
    EXPECT_EQ(Titles(), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara"}));

    // Artists and years.
    p->m_sFilterKind = "_music_flt_artist_";
    p->OnCommand("_music_filter_val_", 0);
    EXPECT_EQ(f.menus[2].items, (Items{{0, "@All"}, {1, "Ann Arbor"}, {2, "Bo Carter"}, {3, "Cleo O'Hara"}}));
    p->m_sFilterKind = "_music_flt_year_";
    p->OnCommand("_music_filter_val_", 0);
    EXPECT_EQ(f.menus[3].items, (Items{{0, "@All"}, {1, "1999"}, {2, "2001"}, {3, "2003"}, {4, "2010"}}));
}

// The output device menu: with another player type no menu and TRUE; else the devices by
// name, the current one preselected, the chosen one selected.
TEST_F(MusicTools, DeviceMenu) {
    SmallLibrary();
    p->m_aDevices.clear();
    for (const char* name : {"Speakers", "Headphones"}) p->m_aDevices.push_back(std::make_unique<CDeviceRec>(name, name));
    p->SelectDevice(0);
    plat::appProfile().writeInt("Music", "PlayerType", 1);
    EXPECT_TRUE(p->OnCommand("_music_device_", 0));
    EXPECT_TRUE(f.menus.empty());
    plat::appProfile().writeInt("Music", "PlayerType", 0);
    f.choices = {1};
    EXPECT_FALSE(p->OnCommand("_music_device_", 0));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].title, "@Device");
    EXPECT_EQ(f.menus[0].items, (Items{{0, "Speakers"}, {1, "Headphones"}}));
    EXPECT_EQ(f.menus[0].selected, 0);
    EXPECT_EQ(p->m_nDevice, 1);
    EXPECT_EQ(p->m_pDevice, p->m_aDevices[1].get());
}

// A rescan reads the catalogue's folders again over the old database; while a disc is being
// copied the disc artist stays in the list. A scan that fails leaves the old library.
TEST_F(MusicTools, RescanKeepsTheDiscBeingCopiedAndTheOldLibraryOnFailure) {
    SmallLibrary();
    music_test::InsertDisc(*p, "CD : Disc", 900, "CD : Album", 901, 2);
    p->m_aDiscTracks = p->m_pDiscAlbum->m_aFiles;
    p->m_nCopyTrack = 0;
    p->m_tblArtists.FreeTable();
    p->LoadArtistWindow(0);
    EXPECT_EQ(Titles(), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara", "CD : Disc"}));
    std::string error;
    ASSERT_TRUE(music_test::WriteTracks(lib, {{"Dee/Tape/01.mp3", "Dee", "Tape", "One", "Pop", "1990", "1"}}, &error))
        << error;
    CMusicArtistData* disc = p->m_pDiscArtist;
    EXPECT_FALSE(p->OnCommand("_music_refresh_", 0));
    EXPECT_EQ(p->m_pDiscArtist, disc);
    EXPECT_EQ(Titles(), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Dee", "CD : Disc"}));
    EXPECT_EQ(p->m_nCopyTrack, 0);
    EXPECT_EQ(p->m_aDiscTracks.size(), 2u);

    // The scan cannot write its new database: the old one is still read.
    ASSERT_TRUE(music_test::WriteTracks(lib, {{"Eve/Tape/01.mp3", "Eve", "Tape", "One", "Pop", "1990", "1"}}, &error))
        << error;
    ASSERT_TRUE(plat::makeFolders(p->DatabaseFile() + ".new/blocked"));
    p->m_nCopyTrack = -1;
    p->OnCommand("_music_refresh_", 0);
    EXPECT_EQ(Titles(), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Dee", "CD : Disc"}));
    EXPECT_TRUE(p->m_db.IsOpen());
    // Once the scan can write, the next rescan takes the new files in.
    ASSERT_TRUE(plat::removeTree(p->DatabaseFile() + ".new"));
    p->OnCommand("_music_refresh_", 0);
    EXPECT_EQ(Titles(), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Dee", "Eve", "CD : Disc"}));
}

// The cover search lists the service's addresses and shows the first candidate; next and
// previous step within them (a failed download keeps the candidate); the save writes
// AlbumArt.jpg into the album's folder in place of its pictures and names it in the rows.
TEST_F(MusicTools, CoverSearchStepAndSave) {
    const std::string web = plat::joinPath(root, "web");
    ASSERT_TRUE(plat::makeFolders(web));
    for (const char* name : {"one.png", "two.png"}) {
        plat::Image img(4, 4);
        img.fill(name[0] == 'o' ? 0xFF0000FF : 0xFF00FF00);
        ASSERT_TRUE(img.save(plat::joinPath(web, name), "PNG"));
    }
    net_test::TestServer server(web);
    ASSERT_TRUE(server.ok());
    music_test::CoverService service(plat::joinPath(root, "service"));
    ASSERT_TRUE(service.ok());
    SmallLibrary(false);
    const std::string folder = plat::joinPath(lib, "Ann Arbor/Blue Hours");
    ASSERT_TRUE(music_test::WritePicture(plat::joinPath(folder, "folder.jpg")));
    ASSERT_TRUE(music_test::WritePicture(plat::joinPath(folder, "back.gif")));

    // Without a current album: nothing, TRUE.
    p->m_nAlbumId = p->m_nArtistId = 0;
    EXPECT_TRUE(p->OnCommand("_music_search_art_", 0));
    EXPECT_TRUE(p->OnCommand("_music_art_save_", 0));

    ShowAlbum("Blue Hours");
    p->m_nListMode = CMusicDataProvider::kRoot;
    service.Answer({});
    EXPECT_FALSE(p->OnCommand("_music_search_art_", 0));
    EXPECT_EQ(p->m_nListMode, CMusicDataProvider::kRoot) << "nothing found: the list stays";

    service.Answer({server.url("/file/one.png"), server.url("/status/404"), server.url("/file/two.png")});
    EXPECT_FALSE(p->OnCommand("_music_search_art_", 0));
    EXPECT_NE(service.LastRequest().find(">Ann Arbor<"), std::string::npos);
    EXPECT_NE(service.LastRequest().find(">Blue Hours<"), std::string::npos);
    EXPECT_EQ(p->m_nListMode, CMusicDataProvider::kArtRes);
    EXPECT_EQ(f.m_nViewId, CMusicDataProvider::kTypeArtRes);
    EXPECT_EQ(p->m_nCoverCount, 3);
    EXPECT_EQ(p->m_nCoverIndex, 0);
    EXPECT_EQ(p->m_coverRec.m_sArtist, "Ann Arbor");
    EXPECT_EQ(p->m_coverRec.m_sAlbum, "Blue Hours");
    const std::string first = p->m_sCoverFile;
    EXPECT_EQ(plat::readFile(first), plat::readFile(plat::joinPath(web, "one.png")));

    EXPECT_FALSE(p->OnCommand("_music_img_prev_", 0));
    EXPECT_EQ(p->m_nCoverIndex, 0);
    EXPECT_FALSE(p->OnCommand("_music_img_next_", 0));
    EXPECT_EQ(p->m_nCoverIndex, 0) << "a failed download keeps the candidate";
    EXPECT_EQ(p->m_sCoverFile, first);
    p->m_nCoverIndex = 1;
    p->OnCommand("_music_img_next_", 0);
    EXPECT_EQ(p->m_nCoverIndex, 2);
    EXPECT_EQ(plat::readFile(p->m_sCoverFile), plat::readFile(plat::joinPath(web, "two.png")));
    ASSERT_TRUE(f.m_pSelRecord) << "the candidate handed to the frame";
    p->OnCommand("_music_img_next_", 0);
    EXPECT_EQ(p->m_nCoverIndex, 2);

    // The save: one catalogue folder asks nothing.
    const std::string candidate = p->m_sCoverFile;
    f.menus.clear();
    EXPECT_TRUE(p->OnCommand("_music_art_save_", 0));
    EXPECT_TRUE(f.menus.empty());
    const std::string art = plat::joinPath(folder, "AlbumArt.jpg");
    EXPECT_EQ(plat::readFile(art), plat::readFile(candidate));
    EXPECT_TRUE(plat::fileExists(candidate)) << "the candidate stays";
    EXPECT_FALSE(plat::fileExists(plat::joinPath(folder, "folder.jpg")));
    EXPECT_FALSE(plat::fileExists(plat::joinPath(folder, "back.gif")));
    EXPECT_TRUE(plat::fileExists(plat::joinPath(folder, "01 Dawn.mp3")));
    EXPECT_EQ(Column("select AlbumImage from music_albums where AlbumTitle='Blue Hours'"), Names{art});
    EXPECT_EQ(Column("select distinct FileImage from music_files where FileFile like '%Blue Hours%'"), Names{art});
    for (const CMusicFileRec& r : p->m_aFiles) EXPECT_EQ(r.m_sImage, art);

    // Several folders: the "@Save Base" menu; a cancel saves nothing.
    Catalogues({music_test::Cat("Home", lib + ";" + root)});
    ASSERT_TRUE(plat::removeFile(art));
    f.choices = {-1};
    EXPECT_TRUE(p->OnCommand("_music_art_save_", 0));
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].title, "@Save Base");
    EXPECT_EQ(f.menus[0].items.size(), 2u);
    EXPECT_FALSE(plat::fileExists(art));
}

// With the disc album current the save shows the candidate on the disc's records and writes
// nothing; neither the design's disc picture nor the candidate is deleted.
TEST_F(MusicTools, CoverSaveOfTheDiscAlbum) {
    SmallLibrary(false);
    music_test::InsertDisc(*p, "CD : Disc", 900, "CD : Album", 901, 2);
    const std::string design = plat::joinPath(root, "images/dvd.png");
    ASSERT_TRUE(music_test::WritePicture(design));
    p->m_pDiscAlbum->m_sImage = design;
    p->m_aDiscTracks = p->m_pDiscAlbum->m_aFiles;
    p->m_nArtistId = 900;
    p->m_nAlbumId = 901;
    p->LoadAlbumFiles(901);
    const std::string candidate = plat::joinPath(data, "ImageCache/CDCover3.jpg");
    ASSERT_TRUE(music_test::WritePicture(candidate));
    p->m_sCoverFile = candidate;
    const Names before = Column("select AlbumImage from music_albums order by id");
    EXPECT_TRUE(p->OnCommand("_music_art_save_", 0));
    EXPECT_EQ(p->m_pDiscAlbum->m_sImage, candidate);
    for (const CMusicFileRec& r : p->m_aFiles) EXPECT_EQ(r.m_sImage, candidate);
    for (const CMusicFileRec& r : p->m_aDiscTracks) EXPECT_EQ(r.m_sImage, candidate);
    EXPECT_TRUE(plat::fileExists(design));
    EXPECT_TRUE(plat::fileExists(candidate));
    EXPECT_EQ(Column("select AlbumImage from music_albums order by id"), before);
    for (const plat::DirEntry& e : plat::listFolder(lib, "*", false)) EXPECT_NE(e.name, "AlbumArt.jpg");

    // An earlier candidate of the cover cache goes when another is saved; the new one stays.
    const std::string next = plat::joinPath(data, "ImageCache/CDCover4.jpg");
    ASSERT_TRUE(music_test::WritePicture(next));
    p->m_sCoverFile = next;
    EXPECT_TRUE(p->OnCommand("_music_art_save_", 0));
    EXPECT_FALSE(plat::fileExists(candidate));
    EXPECT_TRUE(plat::fileExists(next));
    EXPECT_EQ(p->m_pDiscAlbum->m_sImage, next);
}

// A disc copy started from the tools menu of the disc's file list on a virtual drive, a
// rescan while it runs (the disc artist stays last in the list, the copy goes on), and the
// copy stopped from the tools menu.
TEST_F(MusicTools, DiscCopyFromTheToolsAndARescanWhileItRuns) {
    for (const char* key : {"AutoDiscMeta", "AutoCDArt"}) ASSERT_TRUE(plat::appProfile().writeInt("Music", key, 0));
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "CDEncoding", 0));
    SmallLibrary();
    const std::string discFolder = plat::joinPath(root, "disc");
    ASSERT_TRUE(plat::makeFolders(discFolder));
    dmtest::CdImage image = dmtest::writeImage(discFolder, {{120 * 75}, {120 * 75}});
    dmtest::offerDrives({&image});
    p->OpenDisc(image.drive);
    ASSERT_TRUE(p->m_pDiscArtist);
    ASSERT_EQ(p->m_aDiscTracks.size(), 2u);
    ASSERT_EQ(Titles().back(), "CD : Unknown");

    p->m_nArtistId = p->m_pDiscArtist->m_nId;
    p->m_nAlbumId = p->m_pDiscAlbum->m_nId;
    p->LoadAlbumFiles(p->m_nAlbumId);
    p->m_nListMode = CMusicDataProvider::kFiles;
    EXPECT_EQ(Tools(30).items.back(), (std::pair<int, std::string>{30, "@Copy CD"}));
    ASSERT_EQ(p->m_nCopyTrack, 0) << "the copy runs";
    bool ended = false;
    f.m_onCDCopyProgress = [&](int progress, int value) {
        p->OnCopyProgress(progress, value);
        ended = ended || value == 1;
    };

    // The rescan while the copy runs.
    CMusicArtistData* disc = p->m_pDiscArtist;
    p->m_nListMode = CMusicDataProvider::kRoot;
    EXPECT_FALSE(p->OnCommand("_music_refresh_", 0));
    EXPECT_EQ(p->m_pDiscArtist, disc);
    // (The scan also finds the folder the copy writes into, named after the drive.)
    const Names titles = Titles();
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(Names(titles.begin(), titles.begin() + 3), (Names{"Ann Arbor", "Bo Carter", "Cleo O'Hara"}));
    EXPECT_EQ(titles.back(), "CD : Unknown");
    EXPECT_EQ(p->m_nCopyTrack, 0);
    EXPECT_TRUE(p->m_hDiscMeta.loaded()) << "the copy's library stays loaded";
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    ASSERT_EQ(plat::runUntil([&] { return !p->m_aDiscTracks[0].m_sCopyPerc.empty(); }, o), plat::LoopResult::Done)
        << "the copy reports its progress after the rescan";

    // Stopped from the tools of the disc's files.
    p->m_nArtistId = p->m_pDiscArtist->m_nId;
    p->m_nAlbumId = p->m_pDiscAlbum->m_nId;
    p->LoadAlbumFiles(p->m_nAlbumId);
    p->m_nListMode = CMusicDataProvider::kFiles;
    EXPECT_EQ(Tools(31).items.back(), (std::pair<int, std::string>{31, "@Stop CD Copy"}));
    EXPECT_EQ(p->m_nCopyTrack, -1);
    EXPECT_EQ(p->m_aDiscTracks[0].m_sCopyPerc, "");
    ASSERT_EQ(plat::runUntil([&] { return ended; }, o), plat::LoopResult::Done);
}
