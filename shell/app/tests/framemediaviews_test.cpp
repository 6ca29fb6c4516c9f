// The media views' set-ups on a real frame window with a fixture design: movies, music,
// photos, the file browser and internet radio and video, their providers' view modes, the
// history records and what going back rebuilds from them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/titlewnd.h"
#include "app/viewsetup.h"
#include "media/mediaproviders.h"
#include "providers/filebrowser.h"
#include "providers/internetvideo.h"
#include "skin/htpcmenu.h"
#include "testplayers/use.h"
#include "plat/base/file.h"
#include "plat/gfx/canvas.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "frame_fixture.h"
#include "musicfixture.h"
#include "ndx_ui.h"
#include "plat/gfx/image.h"
#include "test_server.h"

namespace {

const std::string kData = NDX_MEDIA_VIEWS_DATA;

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

using frame_test::TestFrame;

struct MediaFrame {
    CKetTVPVRApp app;
    TestFrame frame;

    MediaFrame() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 800, 600};
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        for (const char* s : {"DVD", "Music", "Photos"}) profile.deleteEntry(s, "InitView");
        frame.m_sDataFolder = plat::dataFolder();
        EXPECT_TRUE(plat::makeFolders(frame.m_sDataFolder));
        frame.m_sDesignFolder = kData;
        frame.ReadDesignFile(plat::joinPath(kData, "media.xml"), false);
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
    }
    ~MediaFrame() {
        frame_test::DestroyFrameWindows(frame);
    }
    std::vector<std::string> MenuTexts() const { return frame_test::MenuTexts(frame); }
    std::string ViewText() const { return frame.m_pCurrentView ? frame.m_pCurrentView->m_sModule : ""; }
    CMoviesDataProvider* Movies() { return dynamic_cast<CMoviesDataProvider*>(frame.m_pMoviesProvider.get()); }
    CMusicDataProvider* Music() { return dynamic_cast<CMusicDataProvider*>(frame.m_pMusicProvider.get()); }
    CFilesDataProvider* Files() { return dynamic_cast<CFilesDataProvider*>(frame.m_pFilesProvider.get()); }
    CZOrozoProvider* Video() { return dynamic_cast<CZOrozoProvider*>(frame.m_pVideoProvider.get()); }
    // The back command from the current view.
    void Back() { frame.GoBack(); }
};

// Three movies of two files each, named "Movie 0" … "Movie 2".
void FillMovies(CMoviesDataProvider& p) {
    p.m_arShown.clear();
    p.m_arMovies.clear();
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_unique<CMovieData>();
        m->SetTitle("Movie " + std::to_string(i));
        m->SetImage("/covers/" + std::to_string(i) + ".jpg");
        for (int k = 0; k < 2; ++k) {
            CDVDFileRec f;
            f.m_sPath = plat::strprintf("/movies/%d/part%d.mkv", i, k);
            m->Files().push_back(f);
        }
        p.m_arShown.push_back(m.get());
        p.m_arMovies.push_back(std::move(m));
    }
}

// The events file of the data folder: the movies module's events 201 and 206 and the music
// module's 301 each have an action; the log of fired events is emptied.
void WriteEvents(CMainFrame& f) {
    const std::string dir = f.m_sDataFolder;
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(dir, "Logs")));
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(dir, "Events.xml"),
        "<events><module name=\"System\"/><module name=\"TV\"/>"
        "<module name=\"Movies\"><params><param name=\"movieName\" type=\"string\"/></params>"
        "<event id=\"201\" name=\"Catalogue\"><program command=\"/bin/true\"/></event>"
        "<event id=\"206\" name=\"MovieFiles\"><program command=\"/bin/true\"/></event></module>"
        "<module name=\"Music\"><params><param name=\"title\" type=\"string\"/></params>"
        "<event id=\"301\" name=\"MusicStart\"><program command=\"/bin/true\"/></event></module>"
        "</events>"));
    plat::removeFile(plat::joinPath(dir, "Logs/Events.log"));
    ASSERT_TRUE(f.m_events.Load(dir));
}

void ClearCalls(const plat::DispatchRef& p) {
    p->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, nullptr);
}

std::string EventLog(CMainFrame& f) {
    return plat::readFile(plat::joinPath(f.m_sDataFolder, "Logs/Events.log")).value_or("");
}

// The start view from the profile with its fallbacks, and the view ids and provider modes by
// the id text, case ignored.
TEST(MediaViews, MoviesViewIdsAndStartViews) {
    struct Case {
        const char* initView;  // null: no profile value
        const char* idText;    // null: none passed
        const char* shown;
        int viewId, mode;
    } cases[] = {
        {nullptr, nullptr, "_movies_", 10, 0},  // "_movies1_" is not in the design
        {"", nullptr, "_movies_", 10, 0},
        {"_mymovies_", nullptr, "_mymovies_", 10, 0},
        {"_mymovies_", "_MyMovies_", "_mymovies_", 10, 0},
        {"_nosuch_", nullptr, "_movies_", 10, 0},
        {"", "_MOVIE_FILES_", "_movie_files_", 11, 1},
        {"", "_movie_imdb_res_", "_movie_imdb_res_", 12, 2},
        {"", "_not_designed_", "_movies_", 12, 2},
    };
    for (const Case& c : cases) {
        MediaFrame w;
        if (c.initView) plat::appProfile().writeString("DVD", "InitView", c.initView);
        w.frame.InitMoviesView(c.idText ? c.idText : "");
        EXPECT_EQ(w.ViewText(), c.shown) << c.idText;
        EXPECT_EQ(w.frame.m_nViewId, c.viewId) << c.idText;
        ASSERT_TRUE(w.Movies());
        EXPECT_EQ(w.Movies()->m_nListMode, c.mode) << c.idText;
        EXPECT_EQ(w.frame.m_pCurProvider, w.Movies());
        EXPECT_TRUE(w.frame.messages.empty());
    }
}

TEST(MediaViews, MoviesMenuAndHistory) {
    MediaFrame w;
    TestFrame& f = w.frame;
    f.InitMoviesView();
    // The pick-list line without a current state is left out.
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Files", "Back"}));
    ASSERT_EQ(f.m_arViewHistory.size(), 1u);
    // The search results twice in a row: one record.
    f.InitMoviesView("_movie_imdb_res_");
    f.InitMoviesView("_movie_imdb_res_");
    ASSERT_EQ(f.m_arViewHistory.size(), 2u);
    EXPECT_EQ(f.m_arViewHistory.back().m_nViewId, 12);
    // Nor does a movies view opened from the results add one.
    f.InitMoviesView("_movie_files_");
    EXPECT_EQ(f.m_arViewHistory.size(), 2u);
    EXPECT_EQ(f.m_nViewId, 11);
    // A design without the view and without "_movies_": the message, nothing changes.
    f.m_arViews.erase(std::remove_if(f.m_arViews.begin(), f.m_arViews.end(),
                                     [](const auto& v) { return v->m_sModule == "_movies_"; }),
                      f.m_arViews.end());
    f.InitMoviesView("_gone_");
    EXPECT_EQ(f.messages, (std::vector<std::string>{"@Cannot find the view in current design !"}));
    EXPECT_EQ(f.m_nViewId, 11);
}

// Back to the files of a movie after the catalogue was dropped: the catalogue is read again
// and the same movie's files are shown with it as the selection; the events of the movies
// module reach their actions.
TEST(MediaViews, BackToMovieFilesReloadsTheMovie) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    WriteEvents(f);
    f.InitMainView();
    auto provider = std::make_unique<CMoviesDataProvider>(0);
    CMoviesDataProvider* movies = provider.get();
    movies->m_source = [](CMoviesDataProvider& p) {
        if (p.m_nListMode == CMoviesDataProvider::kMovies || p.m_arMovies.empty()) FillMovies(p);
    };
    f.m_pMoviesProvider = std::move(provider);
    f.InitMoviesView();  // the catalogue, loaded
    EXPECT_EQ(w.Movies(), movies);
    ASSERT_EQ(movies->m_arMovies.size(), 3u);
    ASSERT_TRUE(f.m_pViewList);
    f.m_pViewList->m_nTopRow = 1;
    f.m_pViewList->m_nCursorRow = 1;
    f.m_pViewList->m_nCurIndex = 2;  // the cursor on "Movie 2", as the list window drew it
    movies->m_nCurMovie = 2;       // as the provider sets it when the movie opens
    f.InitMoviesView("_movie_files_");
    ASSERT_EQ(f.m_nViewId, 11);
    EXPECT_EQ(f.m_arViewHistory.back().m_nValue, 2);  // the catalogue's current item
    auto* sel = dynamic_cast<CMovieData*>(f.m_pSelRecord.get());
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->Title(), "Movie 2");
    EXPECT_EQ(sel->Files().size(), 2u);
    EXPECT_EQ(movies->GetDataCount(-1), 2);
    // Elsewhere, the catalogue is dropped; back into the file list.
    f.InitPhotosView();
    movies->m_arShown.clear();
    movies->m_arMovies.clear();
    movies->m_nCurMovie = -1;
    const int loads = movies->m_nLoads;
    w.Back();
    EXPECT_EQ(f.m_nViewId, 11);
    EXPECT_EQ(w.ViewText(), "_movie_files_");
    EXPECT_GT(movies->m_nLoads, loads);
    EXPECT_EQ(movies->m_nCurMovie, 2);
    sel = dynamic_cast<CMovieData*>(f.m_pSelRecord.get());
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->Title(), "Movie 2");
    EXPECT_EQ(sel->Files()[1].m_sPath, "/movies/2/part1.mkv");
    const std::string log = EventLog(f);
    EXPECT_NE(log.find("Event: Catalogue\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Event: MovieFiles\r\n------------------\r\nmovieName = Movie 2\r\n"), std::string::npos) << log;
}

// A movie index outside the list: no record, the view is still built, one line logged.
TEST(MediaViews, MovieFilesWithoutAMovie) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    f.InitMoviesView();
    w.Movies()->m_nCurMovie = 7;
    f.InitMoviesView("_movie_files_");
    EXPECT_EQ(f.m_nViewId, 11);
    EXPECT_EQ(f.m_pSelRecord, nullptr);
    // No files: the list window goes, the menu has the focus.
    EXPECT_EQ(f.m_pViewList, nullptr);
    ASSERT_TRUE(f.m_pMenuWnd);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
}

// The music views: ids and modes by the id text, two list windows where the first data
// panel is present, the player's picture 8 pixels inside the image window of two looks, and
// event 301 after the start view is drawn.
TEST(MediaViews, MusicViews) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    WriteEvents(f);
    ASSERT_TRUE(testplayers::Create("KetMusicPlayer.Ctrl"));
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    f.m_musicPlayer = player;
    ClearCalls(player);
    plat::appProfile().writeString("Music", "InitView", "_no_music_view_");
    f.InitMusicView();
    EXPECT_EQ(w.ViewText(), "_music_");
    EXPECT_EQ(f.m_nViewId, 13);
    CMusicDataProvider* music = w.Music();
    ASSERT_TRUE(music);
    ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
    ASSERT_TRUE(f.m_pViewList2 && f.m_pViewList2->exists());
    EXPECT_EQ(f.m_pListWnd2, f.m_pViewList2.get());
    EXPECT_EQ(f.m_pViewList2->m_nList, 14);
    EXPECT_EQ(f.m_pViewList2->rectInParent(), f.m_pCurrentView->m_dataPanels[0].m_rcItem);
    EXPECT_EQ(f.m_pViewList->rectInParent(), f.m_pCurrentView->m_mainPanels[0].m_rcItem);
    ASSERT_TRUE(f.m_pImageWnd && f.m_pImageWnd->exists());
    const plat::Rect img = f.m_pImageWnd->rectInParent();
    ASSERT_GT(img.width(), 16);
    EXPECT_NE(testplayers::Calls(player).find(plat::strprintf("19 1 %d,%d,%d,%d\n", img.left + 8, img.top + 8,
                                                              img.width() - 16, img.height() - 16)),
              std::string::npos);
    EXPECT_NE(EventLog(f).find("Event: MusicStart\r\n"), std::string::npos);

    // Views the design lacks are built from "_music_", with its second list and two looks.
    const std::string inImage = plat::strprintf("19 1 %d,%d,%d,%d\n", img.left + 8, img.top + 8, img.width() - 16,
                                                img.height() - 16);
    struct Case {
        const char* idText;
        int viewId, mode;
        bool designed;
    } cases[] = {
        {"_MUSIC_ALBUMS_", 14, 1, true}, {"_music_files_", 15, 2, true}, {"_whatever_", 15, 2, false},
        {"_music_selfiles_", 16, 3, false}, {"_Music_Art_Res_", 17, 4, false}, {"_music_details_", 18, 6, true},
        {"_MUSIC_ONLY_", 19, 7, true},
    };
    for (const Case& c : cases) {
        ClearCalls(player);
        f.InitMusicView(c.idText);
        EXPECT_EQ(f.m_nViewId, c.viewId) << c.idText;
        EXPECT_EQ(music->m_nListMode, c.mode) << c.idText;
        EXPECT_EQ(f.m_pViewList2 != nullptr, !c.designed) << c.idText;
        // Views with an image panel of one look (or none) take the player's picture away.
        EXPECT_EQ(testplayers::Calls(player), c.designed ? "19 1 0,0,0,0\n" : inImage) << c.idText;
    }
    EXPECT_EQ(w.Music(), music);  // one provider for every music view
    f.m_musicPlayer = nullptr;
}

// The selection records of the music views over a catalogue DiscMeta scanned: the current
// artist, album and file; the details view shows the playing file while music plays.
TEST(MediaViews, MusicSelectionRecords) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    f.m_sInstallFolder = NDX_STAGE_DIR;
    const std::string lib = plat::joinPath(ndx::test::home(), "music");
    std::string error;
    ASSERT_TRUE(music_test::WriteTracks(lib, music_test::SmallLibrary(), &error)) << error;
    ASSERT_TRUE(music_test::WritePicture(lib + "/Bo Carter/bo.jpg"));
    ASSERT_TRUE(music_test::WritePicture(lib + "/Bo Carter/Road/folder.jpg"));
    music_test::WriteCatalogs(f.m_sDataFolder, {music_test::Cat("Home", lib)});
    f.m_catalogs.Load(f.m_sDataFolder);
    plat::appProfile().writeInt("Settings", "MusicArtistView", 1);
    f.InitMusicView();
    CMusicDataProvider* music = w.Music();
    ASSERT_TRUE(music);
    music->m_bArtistView = true;
    f.InitMusicView();
    ASSERT_EQ(music->GetDataCount(-1), 3);
    auto* bo = dynamic_cast<CMusicArtistData*>(music->GetDataRec(1, -1));
    ASSERT_TRUE(bo);
    ASSERT_EQ(bo->m_sTitle, "Bo Carter");
    const std::string boData = bo->m_sData;
    music->m_nArtistId = bo->m_nId;

    f.InitMusicView("_music_albums_");
    auto* artist = dynamic_cast<CMusicArtistData*>(f.m_pSelRecord.get());
    ASSERT_TRUE(artist);
    EXPECT_EQ(artist->m_sData, boData);
    EXPECT_EQ(artist->m_sImage, lib + "/Bo Carter/bo.jpg");
    ASSERT_EQ(music->GetDataCount(-1), 1);
    auto* road = dynamic_cast<CMusicAlbumData*>(music->GetDataRec(0, -1));
    ASSERT_TRUE(road);
    EXPECT_EQ(road->m_sTitle, "Road");
    music->m_nAlbumId = road->m_nId;

    f.InitMusicView("_music_files_");
    auto* album = dynamic_cast<CMusicAlbumData*>(f.m_pSelRecord.get());
    ASSERT_TRUE(album);
    EXPECT_EQ(album->m_sImage, lib + "/Bo Carter/Road/folder.jpg");
    ASSERT_EQ(music->m_aFiles.size(), 2u);
    music->m_nDetailIndex = 1;
    const std::string second = music->m_aFiles[1].m_sFile;
    EXPECT_EQ(second.rfind(lib + "/Bo Carter/Road/", 0), 0u) << second;
    f.InitMusicView("_music_details_");
    auto* rec = dynamic_cast<CMusicFileRec*>(f.m_pSelRecord.get());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->m_sFile, second);
    // The selection of the current device: no file at the index, no record.
    music->m_bDetailFromSelection = true;
    music->m_pDevice->RemoveAllFiles();
    f.SetSelectedRecord(nullptr);
    f.InitMusicView("_music_details_");
    EXPECT_EQ(f.m_pSelRecord, nullptr);
    music->m_pDevice->AddFile(music->m_aFiles[0]);
    music->m_pDevice->AddFile(music->m_aFiles[1]);
    f.InitMusicView("_music_details_");
    rec = dynamic_cast<CMusicFileRec*>(f.m_pSelRecord.get());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->m_sFile, second);
    // While music plays, the playing file.
    f.m_pMusicView = std::make_unique<CMusicView>();
    plat::Window np;
    plat::CreateParams cp;
    cp.className = "NuvadexTestNowPlaying";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 10, 10};
    ASSERT_TRUE(np.create(cp));
    f.m_pMusicView->m_hWnd = np.handle();
    f.m_pMusicView->m_rFile.m_sFile = "/m/playing.mp3";
    f.InitMusicView("_music_details_");
    rec = dynamic_cast<CMusicFileRec*>(f.m_pSelRecord.get());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->m_sFile, "/m/playing.mp3");
    f.m_pMusicView->m_hWnd = plat::kNoWindow;
    f.m_pMusicView.reset();
    // A file index outside the list: no record, the view is built.
    music->m_bDetailFromSelection = false;
    music->m_nDetailIndex = 5;
    f.SetSelectedRecord(nullptr);
    f.InitMusicView("_music_details_");
    EXPECT_EQ(f.m_nViewId, 18);
    EXPECT_EQ(f.m_pSelRecord, nullptr);
}

// The music start view over a catalogue: the first visit builds the catalogue's database
// through DiscMeta before the list shows and before event 301; later visits read it as it is.
TEST(MediaViews, MusicStartViewScansOnce) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    WriteEvents(f);
    f.m_sInstallFolder = NDX_STAGE_DIR;
    const std::string lib = plat::joinPath(ndx::test::home(), "music");
    std::string error;
    ASSERT_TRUE(music_test::WriteTracks(lib, music_test::SmallLibrary(), &error)) << error;
    music_test::WriteCatalogs(f.m_sDataFolder, {music_test::Cat("Home", lib)});
    f.m_catalogs.Load(f.m_sDataFolder);
    const std::string db = music_test::DatabasePath(f.m_sDataFolder, "Home");
    plat::appProfile().writeInt("Settings", "MusicArtistView", 0);  // the albums, whatever an earlier test left
    f.InitMusicView();
    ASSERT_TRUE(plat::fileExists(db));
    CMusicDataProvider* music = w.Music();
    ASSERT_TRUE(music);
    EXPECT_EQ(music->GetDataCount(-1), 4);
    ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
    EXPECT_EQ(f.m_pViewList->GetDataCount(), 4);
    EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());
    EXPECT_NE(EventLog(f).find("Event: MusicStart\r\n"), std::string::npos);
    EXPECT_EQ(f.m_nMusicCatIndex, 0);
    // A database made again is another file (inode) or was changed (change time).
    auto identity = [&db] {
        struct stat st {};
        return ::stat(db.c_str(), &st) == 0 ? std::to_string(st.st_ino) + "/" + std::to_string(st.st_ctim.tv_sec) +
                                                  "." + std::to_string(st.st_ctim.tv_nsec)
                                            : std::string("missing");
    };
    const std::string written = identity();
    ::unlink(plat::joinPath(f.m_sDataFolder, "Logs/Events.log").c_str());
    f.InitMusicView("_music_albums_");
    f.InitMusicView();
    EXPECT_EQ(identity(), written);
    EXPECT_EQ(music->GetDataCount(-1), 4);
    EXPECT_NE(EventLog(f).find("Event: MusicStart\r\n"), std::string::npos);
}

// Every photos visit starts a new provider and reads the list again; an empty list leaves
// the focus on the menu; the frame window comes into view.
TEST(MediaViews, PhotosView) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    plat::appProfile().writeString("Photos", "InitView", "_missing_");
    f.show(plat::SW_HIDE);
    f.InitPhotosView();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.m_nViewId, 20);
    EXPECT_EQ(w.ViewText(), "_photos_");
    auto* first = dynamic_cast<CPhotoDataProvider*>(f.m_pPhotoProvider.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetDataCount(-1), 0);
    ASSERT_TRUE(f.m_pMenuWnd);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
    f.InitPhotosView();
    auto* second = dynamic_cast<CPhotoDataProvider*>(f.m_pPhotoProvider.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetDataCount(-1), 0);
    EXPECT_EQ(f.m_arViewHistory.size(), 2u);
}

// Import: the menu hides the import line when browsing only; going back into the browser
// rebuilds its folder stack, filter, sort and folder from the record it left, and the list
// stands on the same row.
TEST(MediaViews, ImportViewMenuAndBack) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    f.InitImportView(-1, -1);
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Back"}));
    f.InitImportView(1, 13);
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Import", "Back"}));
    ASSERT_TRUE(w.Files());
    EXPECT_EQ(w.Files()->m_nFilter, 1);
    EXPECT_EQ(w.Files()->ImportKind(), 1);
    EXPECT_EQ(w.Files()->m_nReturnView, 13);

    const std::string root = plat::joinPath(plat::dataFolder(), "importtree");
    const std::string a = plat::joinPath(root, "a"), b = plat::joinPath(a, "b");
    ASSERT_TRUE(plat::makeFolders(b));
    for (const char* name : {"one.mp3", "two.mp3", "three.jpg"})
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(b, name), "x"));
    struct Case {
        int sortCode;
        int sortKey;
        bool ascending;
    } cases[] = {{201, 2, true}, {200, 2, false}};
    for (const Case& c : cases) {
        f.InitImportView(1, -1);
        // What the browser saved while it showed the folder b, third level.
        CViewHistRec& saved = f.m_arViewHistory.back();
        saved.m_nValue1 = 1;
        saved.m_nValue2 = 1;
        saved.m_nValue3 = c.sortCode;
        saved.m_sText1 = "|" + a + "|" + b;
        saved.m_sText2 = "0;0;0|3;1;2|5;0;4|9;9;9";  // one level too many: ignored
        saved.m_sText3 = b;
        f.m_pViewList->m_nCursorRow = 2;
        f.m_pViewList->m_nTopRow = 1;
        f.InitPhotosView();
        w.Back();
        ASSERT_EQ(f.m_nViewId, 23);
        CFilesDataProvider* files = w.Files();
        ASSERT_TRUE(files);
        ASSERT_EQ(files->m_arTrack.size(), 3u);
        EXPECT_EQ(files->m_arTrack[0].m_sFolder, "");
        EXPECT_EQ(files->m_arTrack[1].m_sFolder, a);
        EXPECT_EQ(files->m_arTrack[2].m_sFolder, b);
        EXPECT_EQ(files->m_arTrack[1].m_nCursorRow, 3);
        EXPECT_EQ(files->m_arTrack[1].m_nCursorCol, 1);
        EXPECT_EQ(files->m_arTrack[1].m_nTopRow, 2);
        EXPECT_EQ(files->m_arTrack[2].m_nCursorRow, 5);
        EXPECT_EQ(files->m_arTrack[2].m_nTopRow, 4);
        EXPECT_EQ(files->m_nSortKey, c.sortKey);
        EXPECT_EQ(files->m_bAscending, c.ascending);
        EXPECT_EQ(files->CurFolder(), b);
        EXPECT_EQ(files->ImportKind(), 1);
        EXPECT_EQ(files->GetDataCount(-1), 2);  // the music files of b
        EXPECT_EQ(f.m_pViewList->m_nCursorRow, 2);
        EXPECT_EQ(f.m_pViewList->m_nTopRow, 1);
        // Rebuilt by the back command: no import line, whatever the mode.
        EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Back"}));
        ASSERT_TRUE(f.m_pSelRecord);
        EXPECT_EQ(f.m_pSelRecord->GetRecType(), "FilesDataRec");
    }
    // Back when the record before the last is not the browser's: the start level.
    f.InitMainView();
    f.InitPhotosView();
    f.m_bGoingBack = true;
    f.InitImportView(-1, -1);
    f.m_bGoingBack = false;
    ASSERT_EQ(f.m_nViewId, 23);
    EXPECT_TRUE(w.Files()->m_arTrack.empty());
    EXPECT_EQ(w.Files()->CurFolder(), "");
}

// Internet video: back to the browse view reruns the search made there, at its page, with 5
// for a category; back to the search view searches nothing.
TEST(MediaViews, InternetVideoBackRerunsTheSearch) {
    struct Case {
        const char* category;
        int sortRun;
    } cases[] = {{"", 3}, {"Pets", 5}};
    for (const Case& c : cases) {
        MediaFrame w;
        CMainFrame& f = w.frame;
        f.InitInterrovOdiviView();
        EXPECT_EQ(f.m_nViewId, 31);
        CZOrozoProvider* video = w.Video();
        ASSERT_TRUE(video);
        EXPECT_TRUE(video->m_bBrowse);
        EXPECT_EQ(video->m_nListLoads, 1);
        video->m_searchSource = [](const CZOrozoProvider::CSearchCall& call) {
            std::vector<CZOrozoRec> rows(4);
            rows[0].m_sTitle = call.sText;
            return rows;
        };
        // A search made in the browse view.
        video->m_bBrowse = 0;
        video->m_nSortType = 3;
        video->m_bCategoryMode = *c.category != 0;
        video->m_sCategory = c.category;
        video->Search(2, "cats", 3, 4, 9);
        EXPECT_EQ(f.m_arViewHistory.back().m_sText3, "4:9");
        f.m_pViewList->m_nCursorRow = 3;
        f.InitPhotosView();
        w.Back();
        ASSERT_EQ(f.m_nViewId, 31);
        ASSERT_EQ(video->m_arSearches.size(), 2u);
        const auto& again = video->m_arSearches.back();
        EXPECT_EQ(again.nKind, 2);
        EXPECT_EQ(again.sText, "cats");
        EXPECT_EQ(again.nSort, c.sortRun);
        EXPECT_EQ(again.nPage, 4);
        EXPECT_EQ(again.nTotal, 9);
        EXPECT_EQ(video->m_sCategory, c.category);
        EXPECT_EQ(video->GetDataCount(-1), 4);
        EXPECT_EQ(f.m_pViewList->m_nCursorRow, 3);
        EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());
        // The search view, opened and gone back to, searches nothing.
        f.InitInterrovOdiviView("_internet_video_search_");
        EXPECT_EQ(f.m_nViewId, 32);
        EXPECT_FALSE(video->m_bBrowse);
        f.InitPhotosView();
        w.Back();
        EXPECT_EQ(f.m_nViewId, 32);
        EXPECT_EQ(video->m_arSearches.size(), 2u);
    }
}

// Internet radio: the browse view reads the stored list each time, the search view does not;
// a missing view gives the message and changes nothing.
TEST(MediaViews, InternetRadioViews) {
    MediaFrame w;
    TestFrame& f = w.frame;
    f.m_sInstallFolder = NDX_STAGE_DIR;
    // The stored stations, as the radio provider writes them.
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(f.m_sDataFolder, "ZidOraza.xml"),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stations>\r\n"
        "\t<station name=\"Jazz &amp; Co\" title=\"Live\" url=\"http://a/x.pls\" source=\"shoutcast\" bitrate=\"128\" />\r\n"
        "\t<station name=\"News\" url=\"http://b/\" source=\"msn\" bitrate=\"fast\" />\r\n"
        "</stations>\r\n"));
    f.InitRadioView();
    EXPECT_EQ(f.m_nViewId, 29);
    auto* radio = dynamic_cast<CRadioProvider*>(f.m_pRadioProvider.get());
    ASSERT_TRUE(radio);
    ASSERT_EQ(radio->GetDataCount(-1), 2);
    EXPECT_EQ(radio->m_aSaved[0].m_sName, "Jazz & Co");
    EXPECT_EQ(radio->m_aSaved[0].m_iBitrate, 128);
    EXPECT_EQ(radio->m_aSaved[0].m_nSource, 0);
    EXPECT_EQ(radio->m_aSaved[1].m_sTitle, "");
    EXPECT_EQ(radio->m_aSaved[1].m_iBitrate, 0);
    EXPECT_EQ(radio->m_aSaved[1].m_nSource, 1);
    EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());
    // The search view keeps the saved list as it is; the saved view reads the file again.
    f.InitRadioView("_internet_radio_search_");
    EXPECT_EQ(f.m_nViewId, 30);
    EXPECT_FALSE(radio->m_bSavedList);
    EXPECT_EQ(radio->GetDataCount(-1), 0);
    radio->m_aSaved.pop_back();
    f.InitRadioView();
    EXPECT_TRUE(radio->m_bSavedList);
    EXPECT_EQ(radio->GetDataCount(-1), 2);
    f.InitInterrovOdiviView("_no_such_search_");
    EXPECT_EQ(f.messages, (std::vector<std::string>{"@Cannot find the view in current design !"}));
    EXPECT_EQ(f.m_nViewId, 29);
}

// The movies module's events kept out of the recorded-TV view.
TEST(MediaProviders, RowsByViewMode) {
    CMoviesDataProvider movies(0);
    FillMovies(movies);
    std::vector<int> fired;
    int viewId = 10;
    movies.m_events = [&](int module, int event, const std::vector<CParamValue>&) {
        EXPECT_EQ(module, 3);
        fired.push_back(event);
        return false;
    };
    movies.m_isRecordedView = [&] { return viewId == 8; };
    EXPECT_EQ(movies.GetDataCount(-1), 3);
    movies.m_nListMode = CMoviesDataProvider::kFiles;
    movies.m_nCurMovie = -1;
    EXPECT_EQ(movies.GetDataCount(-1), 0);  // no current movie
    movies.m_nCurMovie = 1;
    EXPECT_EQ(movies.GetDataCount(-1), 2);
    EXPECT_EQ(dynamic_cast<CDVDFileRec*>(movies.GetDataRec(1, -1))->m_sPath, "/movies/1/part1.mkv");
    movies.FireEvent(201, nullptr);
    viewId = 8;
    movies.FireEvent(201, nullptr);
    EXPECT_EQ(fired, std::vector<int>{201});
}


// --- the file browser's side of the frame ----------------------------------------------------

// The file view's list is the common list window over the browser: it draws the browser's
// rows in the view's main panel, and its paint hands the frame the row under the cursor.
TEST(FilesFrame, TheFileViewListIsTheCommonListWindow) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    const std::string root = plat::joinPath(plat::dataFolder(), "listtree");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(root, "Albums")));
    for (const char* name : {"b.mp3", "a.mp3"}) ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, name), "x"));
    f.InitImportView(-1, -1);
    CFilesDataProvider* files = w.Files();
    ASSERT_TRUE(files);
    ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
    CGenDataWnd* list = f.m_pViewList.get();
    EXPECT_EQ(list->m_pProvider, files);
    ASSERT_NE(files->GetViewPanel(), nullptr);
    EXPECT_EQ(files->GetViewPanel()->m_cellTypes.size(), 2u);
    // Into the tree, the cursor on its second row: folders first, then the files by name.
    CFilesViewState state;
    state.sCurFolder = root;
    state.nSortCode = 1;
    files->RestoreViewState(state);
    ASSERT_EQ(files->GetDataCount(-1), 3);
    list->m_nCursorRow = 1;
    list->m_bForceFocusLook = true;
    list->PaintList(nullptr);
    EXPECT_EQ(list->m_nCurIndex, 1);
    const plat::Image& pic = list->LastPicture();
    ASSERT_FALSE(pic.isNull());
    // The current cell's colour along the middle of the second row of 40 pixels only.
    plat::Image copy = pic;
    plat::Canvas dc(copy);
    auto lit = [&](int y) {
        int n = 0;
        for (int x = 0; x < copy.width(); ++x)
            if (dc.pixel(x, y) == plat::rgb(240, 140, 0)) ++n;
        return n;
    };
    EXPECT_GT(lit(60), copy.width() / 2);
    EXPECT_EQ(lit(20), 0);
    EXPECT_EQ(lit(100), 0);
    ASSERT_TRUE(f.m_pSelRecord);
    EXPECT_EQ(f.m_pSelRecord->FormatText("[%title%]", 0), "a.mp3");
    // Keys to the list window: Up moves its cursor, Enter reaches the browser and opens the
    // folder, whose place the history record keeps; Backspace comes back to the same row.
    list->send(plat::WM_KEYDOWN, plat::VK_UP, 0);
    EXPECT_EQ(list->m_nCurIndex, 0);
    list->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    const std::string albums = plat::joinPath(root, "Albums");
    EXPECT_EQ(files->CurFolder(), albums);
    EXPECT_EQ(f.m_arViewHistory.back().m_sText3, albums);
    EXPECT_EQ(f.m_arViewHistory.back().m_sText1, root);
    list->send(plat::WM_KEYDOWN, plat::VK_BACK, 0);
    EXPECT_EQ(files->CurFolder(), root);
    EXPECT_EQ(list->m_nCurIndex, 0);
    EXPECT_EQ(f.m_arViewHistory.back().m_sText3, root);
}

// A file view left at the root comes back at the root with the browse mode, the filter and
// the sort it had: the entry under the cursor is not opened on the way back.
TEST(FilesFrame, BackToTheRootListing) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    f.InitImportView(-1, -1);
    CFilesDataProvider* files = w.Files();
    ASSERT_TRUE(files);
    ASSERT_GE(files->GetDataCount(-1), 1);  // the drives of this machine
    files->ChangePickList("_files_show_type_", "_files_show_music_");
    files->ChangePickList("_files_sort_type_", "_files_sort_date_");
    f.InitPhotosView();
    w.Back();
    ASSERT_EQ(f.m_nViewId, 23);
    files = w.Files();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->CurFolder(), "");
    EXPECT_TRUE(files->m_arTrack.empty());
    EXPECT_EQ(files->ImportKind(), -1);
    EXPECT_EQ(files->m_nFilter, 1);
    EXPECT_EQ(files->m_nSortKey, 1);
    EXPECT_TRUE(files->m_bAscending);
    EXPECT_EQ(f.m_arViewHistory.back().m_nViewId, 23);
    EXPECT_EQ(f.m_arViewHistory.back().m_nValue3, 101);
}

// A recording music library that takes imports.
class ImportingMusic : public CMusicDataProvider {
public:
    void ImportFiles(const std::vector<std::string>& files) override { imported.push_back(files); }
    std::vector<std::vector<std::string>> imported;
};

// The import command of a music import view hands the marked files, in list order, to the
// frame's music library and gives the focus to the menu; a library that takes no imports,
// or none at all, takes nothing.
TEST(FilesFrame, ImportHandsTheMarkedFilesToTheLibrary) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    const std::string root = plat::joinPath(plat::dataFolder(), "importmarks");
    ASSERT_TRUE(plat::makeFolders(root));
    for (const char* name : {"b.mp3", "a.mp3", "c.jpg"})
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, name), "x"));
    auto music = std::make_unique<ImportingMusic>();
    ImportingMusic* library = music.get();
    f.m_pMusicProvider = std::move(music);
    f.InitImportView(1, 13);
    CFilesDataProvider* files = w.Files();
    ASSERT_TRUE(files);
    CFilesViewState state;
    state.nImportKind = 1;
    state.nFilter = 1;
    state.nSortCode = 1;
    state.sCurFolder = root;
    files->RestoreViewState(state);
    ASSERT_EQ(files->GetDataCount(-1), 2);  // the music files only
    EXPECT_TRUE(files->OnCommand("_files_select_all_", -1));
    EXPECT_FALSE(files->OnCommand("_files_import_", -1));
    ASSERT_EQ(library->imported.size(), 1u);
    EXPECT_EQ(library->imported[0],
              (std::vector<std::string>{plat::joinPath(root, "a.mp3"), plat::joinPath(root, "b.mp3")}));
    ASSERT_TRUE(f.m_pMenuWnd);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());

    // The movie library takes imports too (it asks first; without a current movie it copies
    // nothing); kinds without a library, or without imports, take nothing.
    struct Case {
        int kind;
        bool haveLibrary;
        bool taken;
    } cases[] = {{0, true, true}, {0, false, false}, {2, false, false}, {5, true, false}};
    for (const Case& c : cases) {
        f.m_pMoviesProvider.reset();
        f.m_pPhotoProvider.reset();
        if (c.haveLibrary) f.m_pMoviesProvider = std::make_unique<CMoviesDataProvider>(0);
        EXPECT_EQ(f.FilesHost()->ImportFiles(c.kind, {"/x.mkv"}), c.taken) << c.kind;
    }
    EXPECT_EQ(library->imported.size(), 1u);
}

// A program the test starts: it writes its folder and arguments into a pipe the test reads.
struct RecordingProgram {
    std::string dir = plat::joinPath(plat::dataFolder(), "programs");
    std::string program = plat::joinPath(dir, "player.sh");
    std::string pipe = plat::joinPath(dir, "args.fifo");
    int fd = -1;

    RecordingProgram() {
        EXPECT_TRUE(plat::makeFolders(dir));
        EXPECT_TRUE(plat::writeFileAtomic(program,
                                          "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; "
                                          "echo end; } > '" + pipe + "'\n",
                                          0755));
        ::unlink(pipe.c_str());
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Read and write: the program's open never waits, and the pipe never reads as closed.
        fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(fd, 0);
    }
    ~RecordingProgram() {
        if (fd >= 0) ::close(fd);
    }
    // What one run wrote (its lines up to "end"), waited for on the pipe.
    std::vector<std::string> Read() {
        std::string text;
        while (text.find("end\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) text.append(buf, static_cast<size_t>(n));
        }
        std::vector<std::string> lines = plat::split(text, '\n', false);
        if (!lines.empty() && lines.back() == "end") lines.pop_back();
        return lines;
    }
};

// Programs start directly: params split into arguments with the parameters' values inside
// them, the folder of the action or of the program, the extension filter on the files the
// params use and on "playFile", and the result by the show type.
TEST(FilesFrame, ProgramActionsStartTheProgramDirectly) {
    MediaFrame w;
    CMainFrame& f = w.frame;
    RecordingProgram prog;
    const std::string film = plat::joinPath(prog.dir, "My Film.AVI");
    struct Case {
        const char* params;
        const char* filter;
        const char* dir;
        int showType;
        std::vector<CParamValue> values;
        bool result;
        bool starts;
        std::vector<std::string> lines;  // after the folder
    } cases[] = {
        {"[%playFile%] /fs", "avi;mkv", "", 1, {{"playFile", film, 0}}, true, true, {"<" + film + ">", "</fs>"}},
        {"[%playFile%] /fs", "avi;mkv", "", 1, {{"playFile", "/m.mpg", 0}}, false, false, {}},
        // A file the params do not use is not held against the filter; the event's file is.
        {"-v", "avi", "", 1, {{"selFile1", "x.txt", 0}}, true, true, {"<-v>"}},
        {"-v", "avi", "", 1, {{"playFile", "x.txt", 0}}, false, false, {}},
        // A value stays inside its argument, quotes, blanks and "[%...%]" included.
        {"\"--file=[%selFile1%]\" [%title%]", "", "/", 1,
         {{"selFile1", "a \"b\" [%title%]", 0}, {"title", "T", 0}}, true, true,
         {"<--file=a \"b\" [%title%]>", "<T>"}},
        // Hidden: started, not waited for, not counted as run.
        {"", "", "", 0, {}, false, true, {}},
    };
    for (const Case& c : cases) {
        CEventActionRec action;
        action.m_sCommand = prog.program;
        action.m_sParams = c.params;
        action.m_sExtFilter = c.filter;
        action.m_sDir = c.dir;
        action.m_nShowType = c.showType;
        EXPECT_EQ(f.RunExternalPlayer(action, c.values), c.result) << c.params;
        if (!c.starts) continue;
        std::vector<std::string> expected{*c.dir ? c.dir : prog.dir};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(prog.Read(), expected) << c.params;
    }
    // The browser's programs: the entry's path as the command, nothing else.
    CEventActionRec action;
    action.m_sCommand = prog.program;
    f.FilesHost()->RunExternalPlayer(action, {});
    EXPECT_EQ(prog.Read(), std::vector<std::string>{prog.dir});
    // A program that is not there.
    action.m_sCommand = plat::joinPath(prog.dir, "missing");
    EXPECT_FALSE(f.RunExternalPlayer(action, {}));

    struct Filter {
        const char* file;
        const char* filter;
        bool passes;
    } filters[] = {{"", "avi", true},          {"/a/README", "avi", true},  {"/a/b.avi", "", true},
                   {" /a/b.AVI ", " mkv;avi ", true}, {"/a/b.mpg", "mkv;*", true}, {"/a/b.mpg", "avi;mkv", false},
                   {"/a.avi/readme", "avi", true}};
    for (const Filter& t : filters) EXPECT_EQ(CMainFrame::MatchesExtFilter(t.file, t.filter), t.passes) << t.file;
}

// The online look-up typed in the movies list goes to the copy library of the install folder:
// its answers become the results, their first covers come from the loopback server into the
// data folder's ImageCache, and the results view opens. A cache folder that cannot be made
// leaves the results without covers.
TEST(MediaViews, OnlineLookUpThroughTheCopyLibrary) {
    MediaFrame w;
    w.frame.m_sInstallFolder = NDX_STAGE_DIR;
    auto provider = std::make_unique<CMoviesDataProvider>(-1);
    CMoviesDataProvider& p = *provider;
    w.frame.m_pMoviesProvider = std::move(provider);

    const std::string root = plat::joinPath(w.frame.m_sDataFolder, "lookup");
    plat::removeTree(root);
    ASSERT_TRUE(plat::makeFolders(root));
    ASSERT_TRUE(plat::Image(7, 3).save(plat::joinPath(root, "cover.jpg"), "JPG"));
    net_test::TestServer server(root);
    ASSERT_TRUE(server.ok());
    const std::string titles = plat::joinPath(root, "titles.xml");
    ASSERT_TRUE(plat::writeFileAtomic(
        titles, "<Titles><DVD><Title>Alien</Title><Images><Image>" + server.url("/file/cover.jpg") +
                    "</Image></Images><Overviews><Overview>In space</Overview></Overviews></DVD>"
                    "<DVD><Title>Heat</Title></DVD>"
                    "<DVD><Title>Aliens</Title><Images><Image>" + server.url("/echo") + "</Image><Image>" +
                    server.url("/file/cover.jpg") + "</Image></Images></DVD></Titles>"));
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "VarnexTitles", titles));
    const std::string cache = plat::joinPath(w.frame.m_sDataFolder, "ImageCache");
    plat::removeTree(cache);

    p.m_nInputKind = 1;
    p.OnSearch("alien", 0);
    ASSERT_TRUE(w.frame.m_varnex.loaded());
    ASSERT_EQ(p.m_arResults.size(), 2u);
    EXPECT_EQ(p.m_sEditText, "alien");
    CMovieData& alien = *p.m_arResults[0];
    CMovieData& aliens = *p.m_arResults[1];
    EXPECT_EQ(alien.GetValue("Title"), "Alien");
    EXPECT_EQ(alien.m_sOverview, "In space");
    EXPECT_EQ(alien.m_nImageCount, 1);
    EXPECT_EQ(alien.Image(), plat::joinPath(cache, "DVDCover1.jpg"));
    EXPECT_EQ(plat::readFile(std::string(alien.Image())), plat::readFile(plat::joinPath(root, "cover.jpg")));
    ASSERT_TRUE(w.frame.GetSharedImage(std::string(alien.Image()), false));
    EXPECT_EQ(w.frame.GetSharedImage(std::string(alien.Image()), false)->width(), 7);
    EXPECT_EQ(aliens.GetValue("Title"), "Aliens");
    EXPECT_EQ(aliens.m_nImageCount, 2);
    EXPECT_EQ(aliens.Image(), plat::joinPath(cache, "DVDCover2.jpg"));
    EXPECT_NE(plat::readFile(std::string(aliens.Image())).value_or("").find("User-Agent: Nuvadex DVD"), std::string::npos);
    EXPECT_EQ(w.ViewText(), "_movie_imdb_res_");
    EXPECT_EQ(w.frame.m_nViewId, 12);
    EXPECT_EQ(p.m_nListMode, CMoviesDataProvider::kResults);
    EXPECT_TRUE(w.frame.messages.empty()) << w.frame.messages.front();

    // The next look-up's answers replace the results, and the covers downloaded for them go.
    const std::string firstCover(alien.Image()), secondCover(aliens.Image());
    p.OnSearch("heat", 0);
    ASSERT_EQ(p.m_arResults.size(), 1u);
    EXPECT_EQ(p.m_arResults[0]->GetValue("Title"), "Heat");
    EXPECT_EQ(p.m_arResults[0]->Image(), "");
    EXPECT_FALSE(plat::fileExists(firstCover));
    EXPECT_FALSE(plat::fileExists(secondCover));

    // A file where the cache folder goes: no download, the answers come without covers.
    plat::removeTree(cache);
    ASSERT_TRUE(plat::writeFileAtomic(cache, "a file"));
    std::string out = "unchanged";
    EXPECT_FALSE(DownloadDVDCover(server.url("/file/cover.jpg"), 0, out));
    EXPECT_EQ(out, "unchanged");
    p.OnSearch("ALIENS", 0);
    ASSERT_EQ(p.m_arResults.size(), 1u);
    EXPECT_EQ(p.m_arResults[0]->GetValue("Title"), "Aliens");
    EXPECT_EQ(p.m_arResults[0]->m_nImageCount, 2);
    EXPECT_EQ(p.m_arResults[0]->Image(), "");
    EXPECT_EQ(w.ViewText(), "_movie_imdb_res_");
    EXPECT_EQ(plat::readFile(cache), "a file");
    plat::removeFile(cache);
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "VarnexTitles", ""));
}

}  // namespace
