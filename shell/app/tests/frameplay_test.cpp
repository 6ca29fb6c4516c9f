// Playing files and folders, the open dialog and drops, audio mode and the player window,
// disc events and disc images, against the recording player components.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QWidget>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "media/mediaproviders.h"
#include "media/photoplay.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/gfx/color.h"
#include "plat/gfx/image.h"
#include "plat/input/discwatch.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/videoholder.h"
#include "plat/com/binding.h"
#include "services.h"
#include "testplayers/use.h"
#include "frame_fixture.h"
#include "udisks_fixture.h"

namespace {

// Runs the event loop until the condition holds, looking every 10 ms, and gives false when the
// time (20 seconds unless told otherwise) ends first. Drops, disc events and the closing of
// windows finish through the loop, so a test has to wait here before it looks at their outcome,
// and has to check the answer.
bool PlayPumpUntil(const std::function<bool()>& done, int ms = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 10;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

using frame_test::TestFrame;

// Makes the folder part first, cut at the last slash, so the path needs at least one. The path
// comes back so that a call can stand inside an argument list. A failed write is reported with
// EXPECT, because ASSERT cannot be used in a function that returns a value.
std::string Touch(const std::string& path, const std::string& text = "x") {
    plat::makeFolders(path.substr(0, path.rfind('/')));
    EXPECT_TRUE(plat::writeFileAtomic(path, text));
    return path;
}

// The common ground of the tests: an application, a shown frame with two views, and recording
// components in place of the video and the music player. Calls the frame makes land in their logs,
// which the tests compare as text. The frame is declared after the application, so it is destroyed
// before it.
struct PlayFrame {
    CKetTVPVRApp app;
    TestFrame frame;
    std::string dir = plat::joinPath(plat::dataFolder(), "media");

    PlayFrame() {
        app.m_bWindowMode = false;
        // This size comes back in the expected values: the player window test looks for a placing
        // at 0,0,640,480, the client area made from it. It has to be set before the window is
        // created below.
        app.m_rcFrame = {0, 0, 640, 480};
        frame.m_sDataFolder = plat::dataFolder();
        for (const char* id : {"_mainview_", "_music_"}) {
            auto view = std::make_unique<_CViewPanel>();
            view->m_sModule = id;
            // Both views get the same TV area. The audio mode test finds the now-playing window at
            // this rectangle, moved by the offset of the client area.
            view->m_tvPanel.m_rcItem = {400, 300, 600, 450};
            frame.m_arViews.push_back(std::move(view));
        }
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        // Attached once the window exists. Playing video replaces this object with a new one, so a
        // test that wants the log of the first player must keep its own reference.
        frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
        frame.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
        plat::makeFolders(dir);
    }
    // Takes the window down while the application and the frame's members are still alive; they go
    // only after this body has run. The check covers a test that has already ended the window
    // itself.
    ~PlayFrame() {
        if (frame.exists()) frame.destroy();
    }
    // Plays through the same entry the design's actions use, with the file as a named parameter.
    // With no list the file is played alone, and with no filter the catalogues and built-in lists
    // decide the kind. The result is false when nothing was played.
    bool Play(const std::string& file, const std::vector<std::string>& files = {}, const std::string& filter = {}) {
        CInternalActionRec action;
        action.m_sExtFilter = filter;
        CParamValue p;
        p.m_sName = "PlayFile";  // the name is matched without regard to case
        p.m_sValue = file;
        return frame.PlayFiles(action, {p}, files);
    }
    // Appends at the end, and the order counts: the frame asks the catalogues from the first on,
    // so the one added earlier wins an extension that two of them list. An empty extension list
    // leaves the module with its default one.
    void AddCatalog(int module, const std::string& ext) {
        auto m = std::make_unique<CCatModule>();
        m->m_nModule = module;
        CCatRec cat;
        cat.m_sName = "Cat";
        cat.m_sExt = ext;
        m->m_arCatalogs.push_back(cat);
        frame.m_catalogs.push_back(std::move(m));
    }
    // One entry for each recorded call: the member number, the kind of invoke (1 a method, 4 a
    // property put), then the arguments with their types. Reading leaves the log as it is, so two
    // readings with no call between them are equal.
    std::vector<std::string> PlayerCalls() { return plat::split(testplayers::TypedCalls(frame.m_player), '\n', false); }
    std::vector<std::string> MusicCalls() { return plat::split(testplayers::TypedCalls(frame.m_musicPlayer), '\n', false); }
};

// Asks only for the kind, without playing, so no player is touched and many names can be tried on
// one frame. The files need not exist.
int Kind(PlayFrame& w, const std::string& file, const std::string& filter = {}) {
    CInternalActionRec action;
    action.m_sExtFilter = filter;
    return w.frame.PlayFileKind(action, file);
}

TEST(PlayFiles, KindsFromFiltersCataloguesAndBuiltInLists) {
    PlayFrame w;
    struct Case {
        const char* file;
        const char* filter;
        int kind;  // 0 none, 1 video, 2 music, 3 photos
    };
    // No catalogue is present yet. An extension must match a whole piece of a list: "x.mp" and
    // "x.mmpg" give 0 although they lie close to mp3 and mpg. The dot in "/a.b/Movies" belongs to
    // a folder and gives no extension. With a filter only its pieces count: avi fails against
    // "mp3;wma", passes with "*", and in " ; ;avi" the blank pieces are passed over.
    const Case bare[] = {
        {"", "", 0},          {"   ", "", 0},         {"/films/Movies", "", 0},  {"/a.b/Movies", "", 0},
        {"x.p", "", 0},       {"x.mp", "", 0},        {"x.is", "", 0},           {"x.iso", "", 0},
        {"x.ifo", "", 0},     {"IMG_0001.JPG", "", 3}, {"song.Mp3", "", 2},      {"x.mpg", "", 1},
        {"x.mmpg", "", 0},    {"x.mkv", "", 1},
        {"x.MP3", "mp3;wma", 2}, {"x.avi", "mp3;wma", 0}, {"x.avi", "*", 1},     {"x.avi", " ; ;avi", 1},
    };
    for (const Case& c : bare) EXPECT_EQ(Kind(w, c.file, c.filter), c.kind) << c.file << " [" << c.filter << "]";
    // A movie catalogue without its own list: DVD files and disc images are video.
    w.AddCatalog(CCatModule::modVideos, "");
    // The same "x.iso" and "x.ifo" gave 0 above; the catalogue alone makes the difference. "x.is"
    // stays 0, as the beginning of an extension is not enough, and "x.png" still reaches the
    // built-in photo list although only a movie catalogue is there.
    const Case movies[] = {{"x.ifo", "", 1}, {"x.IFO", "", 1}, {"x.iso", "", 1}, {"x.is", "", 0},
                           {"x.mkv", "", 1}, {"x.nrg", "", 1}, {"x.png", "", 3}};
    for (const Case& c : movies) EXPECT_EQ(Kind(w, c.file), c.kind) << c.file;
    // A music catalogue whose list holds avi comes after the movies; one before them wins.
    w.frame.m_catalogs.clear();
    // Both lists hold avi, so the answer shows the order: music is asked first and gives 2, where
    // the movie catalogue would have given 1. The file's capitals make no difference.
    w.AddCatalog(CCatModule::modMusic, "mp3;avi");
    w.AddCatalog(CCatModule::modVideos, "avi");
    EXPECT_EQ(Kind(w, "clip.AVI"), 2);
    w.frame.m_catalogs.clear();
    w.AddCatalog(CCatModule::modRecordedTV, "mp3");  // other modules are passed over
    EXPECT_EQ(Kind(w, "x.mp3"), 2);
    w.frame.m_catalogs.clear();
    w.AddCatalog(CCatModule::modPhotos, "");  // the photo list by default
    EXPECT_EQ(Kind(w, "x.gif"), 3);
    EXPECT_EQ(Kind(w, "x.p"), 0);
    // Nothing is played for a file of no kind.
    EXPECT_FALSE(w.Play(" "));
    EXPECT_FALSE(w.Play("/films/Movies"));
    // The log is still empty after both refusals, so the player was neither called nor closed. A
    // replaced player would show the closing call "3 1", as in the next test.
    EXPECT_EQ(testplayers::Calls(w.frame.m_player), "");
}

TEST(PlayFiles, DvdFolderPlaysTheFolderWithTheParentsInformation) {
    PlayFrame w;
    const std::string film = w.dir + "/Film";
    Touch(film + "/VIDEO_TS/VIDEO_TS.IFO");
    // The information lies beside VIDEO_TS, in the film's own folder, and bears that folder's
    // name. The file being played is one level further down, so the frame has to look in the
    // parent to find it.
    Touch(film + "/Film.DVDINF", "<Info><Title>The Film</Title></Info>");
    w.AddCatalog(CCatModule::modVideos, "");
    // Keeps the old player alive past its replacement, so that its log can still be read once the
    // frame has let go of it.
    const plat::DispatchRef first = w.frame.m_player;
    ASSERT_TRUE(w.Play(film + "/VIDEO_TS/VIDEO_TS.IFO"));
    // The player before was closed and a new one attached.
    EXPECT_EQ(testplayers::Calls(first), "3 1\n");
    ASSERT_TRUE(w.frame.m_player);
    const std::string folder = film + "/VIDEO_TS";
    // The order is part of the check. The call in the middle gets the folder, not the IFO file
    // that was asked for: first in quotes, then, after the information object, once more without
    // them. The frame's window handle follows, for the player to report to.
    const std::vector<std::string> expected = {
        "9 1",
        plat::strprintf("2 1 VT_BSTR:\"%s\",VT_UNKNOWN:object,VT_BSTR:%s,VT_I4:%d,VT_I4:%d", folder.c_str(),
                        folder.c_str(), static_cast<int>(w.frame.handle()), 0x8172),
        "26 1",
    };
    EXPECT_EQ(w.PlayerCalls(), expected);
    EXPECT_EQ(w.frame.m_sCurMovieInfo, "<Info><Title>The Film</Title></Info>");
    ASSERT_TRUE(w.frame.m_pCurMovie);
    // The object handed to the player and the frame's own copy of the text must agree, or the
    // player would show other information than the frame.
    EXPECT_EQ(w.frame.m_pCurMovie->InfoText(), w.frame.m_sCurMovieInfo);
    EXPECT_TRUE(w.frame.m_bPlayerActive);
}

TEST(PlayFiles, FilesGoToThePlayerAsAListOrOneFile) {
    PlayFrame w;
    const std::string a = Touch(w.dir + "/a.mkv"), b = Touch(w.dir + "/b.mkv");
    CParamValue info;
    info.m_sName = "xmlInfo";
    info.m_sValue = "<Info><Title>Given</Title></Info>";
    CParamValue play;
    play.m_sName = "playFile";
    play.m_sValue = a;
    ASSERT_TRUE(w.frame.PlayFiles(CInternalActionRec{}, {play, info}, {a, b}));
    EXPECT_EQ(w.frame.m_sCurMovieInfo, info.m_sValue);
    const std::string tail = plat::strprintf(",VT_UNKNOWN:object,VT_BSTR:,VT_I4:%d,VT_I4:%d",
                                             static_cast<int>(w.frame.handle()), 0x8172);
    // A list goes over file by file through member 8, and one more such call with an empty path
    // ends it before "26 1". With two files that makes three calls of member 8. The other
    // arguments are the same in each of them.
    const std::vector<std::string> list = {"9 1", "8 1 VT_BSTR:" + a + tail, "8 1 VT_BSTR:" + b + tail,
                                           "8 1 VT_BSTR:" + tail, "26 1"};
    EXPECT_EQ(w.PlayerCalls(), list);
    // One file without a list; no information anywhere gives the empty document.
    ASSERT_TRUE(w.Play(a));
    // The log begins again with "9 1" and holds nothing of the list, because the second playing
    // attached a fresh player. A file alone goes through member 7 and needs no closing call.
    const std::vector<std::string> single = {"9 1", "7 1 VT_BSTR:" + a + tail, "26 1"};
    EXPECT_EQ(w.PlayerCalls(), single);
    EXPECT_EQ(w.frame.m_sCurMovieInfo, "<Info></Info>");
}

TEST(PlayFiles, DiscImageWithoutTheToolPlaysNothing) {
    PlayFrame w;
    w.AddCatalog(CCatModule::modVideos, "");
    const std::string image = Touch(w.dir + "/disc.iso");
    plat::appProfile().writeString("DVD", "DAEPath", "");
    EXPECT_FALSE(w.Play(image));
    // Neither played nor started, and the player is not marked active.
    for (const std::string& call : w.PlayerCalls()) {
        // A search with rfind from position 0 can match only at the very start, so this asks
        // whether the entry begins with these characters. An entry such as "21 1" does not count
        // as "1 1".
        EXPECT_NE(call.rfind("1 1", 0), 0u) << call;
        EXPECT_NE(call.rfind("26 1", 0), 0u) << call;
    }
    EXPECT_FALSE(w.frame.m_bPlayerActive);
    EXPECT_FALSE(w.frame.m_bImageMounted);
    std::string drive;
    EXPECT_FALSE(w.frame.MountImage(image, drive));
    EXPECT_FALSE(w.frame.UnmountImage());
    // A tool but no drive number: nothing either.
    plat::appProfile().writeString("DVD", "DAEPath", "/bin/true");
    // Path and drive number are both needed. With the path set and the number empty, mounting and
    // unmounting are refused just as they were with no path.
    plat::appProfile().writeString("DVD", "DAEDrive", "");
    EXPECT_FALSE(w.frame.MountImage(image, drive));
    EXPECT_FALSE(w.frame.UnmountImage());
    // A tool that ends having mounted nothing: no drive changed, FALSE.
    plat::appProfile().writeString("DVD", "DAEDrive", "0");
    EXPECT_FALSE(w.frame.MountImage(image, drive));
    // Unmounting succeeds here although nothing was mounted: the tool and the drive number are
    // set, and the tool ran. Mounting is stricter and wants to see a drive change, which /bin/true
    // never brings about.
    EXPECT_TRUE(w.frame.UnmountImage());
    plat::appProfile().writeString("DVD", "DAEPath", "");
}

// The design's "popMenu" gives the player its display parameters; an incomplete one none.
TEST(PlayFiles, DisplayParametersFromPopMenu) {
    PlayFrame w;
    auto pop = std::make_unique<_CViewPanel>();
    // Written in capitals on purpose, as the style's name is matched without regard to case.
    pop->m_sName = "POPMENU";
    for (plat::Color fill : {plat::rgb(10, 20, 30), plat::rgb(40, 50, 60)}) {
        auto cell = std::make_unique<_CBasicPanelStyle>();
        cell->m_clrStart = fill;
        pop->m_cellTypes.push_back(std::move(cell));
    }
    // Only the first menu line gets a text style. Font, size, text colour and the bold and shadow
    // marks that the player receives are all taken from it; the second line gives just its fill
    // colour.
    pop->m_cellTypes[0]->m_texts.emplace_back();
    _CTextStyle& text = pop->m_cellTypes[0]->m_texts.back();
    text.m_sFont = "Liberation Sans";
    text.m_nSize = 22;
    text.m_bBold = 1;
    text.m_bShadow = 1;
    text.m_clrText = plat::rgb(255, 255, 0);
    w.frame.m_arPanelStyles.push_back(std::move(pop));
    const char* names[] = {"infoBackColor", "infoTextColors", "regBorder", "selBorder"};
    const char* values[] = {"1,2,3", "4,5,6", "7,8,9", "255,0,0"};
    // Stops at 3 of the 4 names, leaving out "selBorder", so that the first sending meets an
    // incomplete set. The fourth is added after that check.
    for (int i = 0; i < 3; ++i) {
        auto v = std::make_unique<CAttrVal>();
        v->m_sName = names[i];
        v->m_sValue = values[i];
        w.frame.m_arNamedValues.push_back(std::move(v));
    }
    // One named colour missing: nothing is sent.
    w.frame.SendPlayerDisplayParams();
    EXPECT_EQ(testplayers::Calls(w.frame.m_player), "");
    auto v = std::make_unique<CAttrVal>();
    v->m_sName = names[3];
    v->m_sValue = values[3];
    w.frame.m_arNamedValues.push_back(std::move(v));
    w.frame.SendPlayerDisplayParams();
    // After font and size, the 5 is what bold and shadow together give. Then come the text colour,
    // the fills of the two menu lines in their order, and the four named colours in the order of
    // the names above. Changing any order here would give the player a wrong colour without an
    // error.
    const std::vector<std::string> expected = {plat::strprintf(
        "6 1 VT_BSTR:Liberation Sans,VT_I4:22,VT_I4:5,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d",
        static_cast<int>(plat::rgb(255, 255, 0)), static_cast<int>(plat::rgb(10, 20, 30)),
        static_cast<int>(plat::rgb(40, 50, 60)), static_cast<int>(plat::rgb(1, 2, 3)), static_cast<int>(plat::rgb(4, 5, 6)),
        static_cast<int>(plat::rgb(7, 8, 9)), static_cast<int>(plat::rgb(255, 0, 0)))};
    EXPECT_EQ(w.PlayerCalls(), expected);
    // A "popMenu" with one menu line only: none.
    w.frame.m_player->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, nullptr);
    // The log was emptied by the call just above, otherwise the earlier sending would still stand
    // in it. Taking away the second cell leaves one menu line, and then nothing at all is sent,
    // not even the values that are present.
    w.frame.m_arPanelStyles.back()->m_cellTypes.pop_back();
    w.frame.SendPlayerDisplayParams();
    EXPECT_EQ(testplayers::Calls(w.frame.m_player), "");
}

TEST(PlayFiles, ThreeSongsOneProviderThreeQueuedTheFirstPlaying) {
    PlayFrame w;
    const std::vector<std::string> songs = {Touch(w.dir + "/1.mp3"), Touch(w.dir + "/2.mp3"), Touch(w.dir + "/3.MP3")};
    ASSERT_TRUE(w.Play(songs[0], songs));
    // The frame holds the provider by its base type, so the cast both checks which kind was made
    // and opens its fields. The pointer is used again after the second playing, which is sound
    // because the frame keeps the same provider.
    auto* music = dynamic_cast<CMusicDataProvider*>(w.frame.m_pMusicProvider.get());
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->m_bFilesMode);
    ASSERT_NE(music->m_pDevice, nullptr);
    ASSERT_EQ(music->m_pDevice->GetFileCount(), 3);
    EXPECT_EQ(music->m_pDevice->GetFileAt(2)->m_sFile, songs[2]);
    ASSERT_TRUE(w.frame.m_pMusicView && w.frame.m_pMusicView->HasWindow());
    EXPECT_EQ(w.frame.m_pMusicView->m_sCurFile, songs[0]);
    int queued = 0, played = 0;
    // The music player gets other calls too, so the two of interest are counted instead of
    // comparing the whole log. Member 3 queues a file on device 0 and member 6 plays one there:
    // three songs must give three of the first and one of the second, for the song that was asked
    // for.
    for (const std::string& call : w.MusicCalls()) {
        if (call.rfind("3 1 VT_I4:0,VT_BSTR:", 0) == 0) ++queued;
        if (call == "6 1 VT_I4:0,VT_BSTR:" + songs[0]) ++played;
    }
    EXPECT_EQ(queued, 3);
    EXPECT_EQ(played, 1);
    // Played again: still one provider, the selection holds the new files only.
    CDataProvider* before = w.frame.m_pMusicProvider.get();
    ASSERT_TRUE(w.Play(songs[1], {songs[1]}));
    EXPECT_EQ(w.frame.m_pMusicProvider.get(), before);
    // The device holds 1 file and not 4: a new playing replaces the selection and does not add to
    // it.
    EXPECT_EQ(music->m_pDevice->GetFileCount(), 1);
}

std::vector<std::string> SlidePaths(const CPhotoPlay& show) {
    std::vector<std::string> paths;
    for (const auto& rec : show.m_arList) paths.push_back(rec->m_sPath);
    return paths;
}

TEST(PlayFiles, PhotosOpenAScreenSizedSlideShow) {
    PlayFrame w;
    // Set before the show opens. Without the fade, a picture rendered straight after a change
    // holds the new photo alone, so its colours can be compared at once.
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    plat::appProfile().writeString("Photos", "BackColor", "0,0,255");
    // Real pictures: a wide green one and a square red one.
    const std::string a = w.dir + "/a.jpg", c = w.dir + "/c.PNG";
    // The shapes matter: a picture twice as wide as high, fitted on a screen less wide than that,
    // leaves background above it. On 1024 by 768 it is at most 512 high, so at least 128 rows stay
    // free, and the probe in row 1 meets the blue.
    plat::Image green(400, 200), red(100, 100);
    green.fill(0xFF00FF00);
    red.fill(0xFFFF0000);
    ASSERT_TRUE(green.save(a, "JPEG") && red.save(c, "PNG"));
    // Showing or hiding the pointer moves a counter by one and returns its new value. One step up
    // and one down leaves it unchanged and tells where it stands, as it cannot be read without
    // moving it.
    auto cursor = [] {
        plat::showCursor(true);
        return plat::showCursor(false);
    };
    const int pointer = cursor();
    ASSERT_TRUE(w.Play(a, {a, c}));
    ASSERT_TRUE(w.frame.m_pSlideShow && w.frame.m_pSlideShow->exists());
    CPhotoPlay& show = *w.frame.m_pSlideShow;
    const plat::Size screen = plat::screenSize();
    EXPECT_EQ(show.windowRect(), plat::Rect(0, 0, screen.cx, screen.cy));
    EXPECT_EQ(SlidePaths(show), (std::vector<std::string>{a, c}));
    auto* photos = dynamic_cast<CPhotoDataProvider*>(w.frame.m_pPhotoProvider.get());
    ASSERT_NE(photos, nullptr);
    ASSERT_EQ(photos->m_arPhotos.size(), 2u);
    EXPECT_EQ(photos->m_arPhotos[1]->m_sPath, c);
    EXPECT_EQ(photos->m_arPhotos[1]->m_bAlbum, 0);
    // The first photo shows, fitted on the background, without automatic advance; the
    // pointer is hidden.
    EXPECT_EQ(show.m_nCurrent, 0);
    EXPECT_EQ(show.m_bAutoAdvance, 0);
    EXPECT_EQ(show.m_bIntoAlbums, 0);
    plat::Image shot = show.renderToImage();
    const plat::Color centre = shot.colorAt(shot.width() / 2, shot.height() / 2);
    // Limits and not an exact colour, because JPEG does not keep values exactly. The red picture
    // was saved as PNG, which does, and is compared exactly further down.
    EXPECT_GT(plat::greenOf(centre), 200);
    EXPECT_LT(plat::redOf(centre), 60);
    EXPECT_EQ(shot.colorAt(shot.width() / 2, 1), plat::rgb(0, 0, 255));
    EXPECT_EQ(cursor(), pointer - 1);
    // Page Up shows the next one.
    show.send(plat::WM_KEYDOWN, plat::VK_PRIOR, 0);
    shot = show.renderToImage();
    EXPECT_EQ(shot.colorAt(shot.width() / 2, shot.height() / 2), plat::rgb(255, 0, 0));
    // Escape ends the show and gives the pointer back.
    show.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    // The window goes only as the loop runs. The frame still holds the show object then, so asking
    // it whether its window exists is allowed.
    EXPECT_TRUE(PlayPumpUntil([&] { return !show.exists(); }));
    EXPECT_EQ(cursor(), pointer);
    // Played again: a new show of the new files.
    ASSERT_TRUE(w.Play(c, {c}));
    // Read through the frame again, not through the reference taken above, which belongs to the
    // first show.
    EXPECT_EQ(SlidePaths(*w.frame.m_pSlideShow), (std::vector<std::string>{c}));
    w.frame.m_pSlideShow.reset();
    // Here the show ends without Escape, by being destroyed, and the pointer must come back all
    // the same.
    EXPECT_EQ(cursor(), pointer);
}

// A real Qt drop of local files on the frame: the kind of the first file decides.
TEST(OpenAndDrop, MixedDropShowsThePhotos) {
    PlayFrame w;
    plat::dragAcceptFiles(w.frame.handle(), true);
    const std::string a = Touch(w.dir + "/a.jpg"), b = Touch(w.dir + "/b.mp3"), c = Touch(w.dir + "/c.jpg");
    QWidget* widget = w.frame.widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->acceptDrops());
    // Four entries, two of which drop out: the web address is no local file, and the song is not
    // of the first file's kind. What remains is a.jpg and c.jpg, in the order they were dropped.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl("http://example.invalid/x.jpg"),
                  QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(QString::fromStdString(c))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    // The show is waited for and not expected directly after sendEvent, so the frame may open it
    // later from its loop.
    ASSERT_TRUE(PlayPumpUntil([&] { return w.frame.m_pSlideShow != nullptr; }));
    EXPECT_EQ(SlidePaths(*w.frame.m_pSlideShow), (std::vector<std::string>{a, c}));
    // Paths of no kind play nothing.
    w.frame.m_pSlideShow.reset();
    EXPECT_FALSE(w.frame.PlayChosenFiles({w.dir + "/notes.txt", w.dir + "/Folder"}));
    EXPECT_FALSE(w.frame.m_pSlideShow);
    // A dropped DVD file is a movie (the whole name is one piece of the movie list); it
    // plays where a movie catalogue makes DVD files video.
    const std::string ifo = Touch(w.dir + "/Film/VIDEO_TS/VIDEO_TS.IFO");
    EXPECT_FALSE(w.frame.PlayChosenFiles({ifo}));
    w.AddCatalog(CCatModule::modVideos, "");
    EXPECT_TRUE(w.frame.PlayChosenFiles({ifo}));
}

// Answers the file dialog in place of a user. It keeps the request, so that title, flags and
// filters can be checked, and returns the prepared choice; an empty one counts as cancelled. Only
// its address is registered, so it must be taken out again before it goes.
class Answers : public plat::AnswerSource {
public:
    std::optional<std::vector<std::string>> fileDialog(const plat::FileRequest& r) override {
        request = r;
        return chosen;
    }
    plat::FileRequest request;
    std::vector<std::string> chosen;
};

TEST(OpenAndDrop, DialogFilterAndChoice) {
    PlayFrame w;
    // The default lists make the exact filter.
    const auto filter = CMainFrame::MediaFileFilter(w.frame.MediaFileTypes());
    // The three lists of types and the line for all files. An extension becomes ".mpg" in the
    // label and "*.mpg" in the pattern, while "video_ts.ifo" is a whole file name and stands
    // unchanged in both.
    ASSERT_EQ(filter.size(), 4u);
    EXPECT_EQ(filter[0].first,
              "Movie Files (.mpg,.mpeg,.avi,.asx,.wmv,.tp,.ts,.mkv,.mp4,.ogm,.qt,.mov,.asf,.flv,video_ts.ifo,.iso,.cue,"
              ".ccd,.bwt,.mds,.cdi,.nrg,.pdi,.b5t,.ram,.rm,.m2ts,.bsf)");
    EXPECT_EQ(filter[0].second,
              "*.mpg;*.mpeg;*.avi;*.asx;*.wmv;*.tp;*.ts;*.mkv;*.mp4;*.ogm;*.qt;*.mov;*.asf;*.flv;video_ts.ifo;*.iso;"
              "*.cue;*.ccd;*.bwt;*.mds;*.cdi;*.nrg;*.pdi;*.b5t;*.ram;*.rm;*.m2ts;*.bsf");
    EXPECT_EQ(filter[1], (std::pair<std::string, std::string>{"Music Files (.mp3,.wma,.wav,.cda,.ape)",
                                                              "*.mp3;*.wma;*.wav;*.cda;*.ape"}));
    EXPECT_EQ(filter[2], (std::pair<std::string, std::string>{"Photo Files (.jpg,.bmp,.gif,.png)",
                                                              "*.jpg;*.bmp;*.gif;*.png"}));
    EXPECT_EQ(filter[3], (std::pair<std::string, std::string>{"All Files", "*.*"}));
    // A catalogue's own list comes first, without pieces twice.
    w.AddCatalog(CCatModule::modVideos, "avi;mkv;xyz");
    // The catalogue's three pieces lead and the default list follows without what was already
    // named: avi is gone from between mpeg and asx, and mkv from after tp.
    EXPECT_EQ(w.frame.MediaFileTypes()[0].rfind("avi;mkv;xyz;mpg;mpeg;asx;wmv;tp;", 0), 0u);

    Answers answers;
    plat::setAnswerSource(&answers);
    // Cancelled: nothing plays.
    w.frame.OpenMediaFiles();
    EXPECT_EQ(answers.request.title, "Open Media Files");
    EXPECT_EQ(answers.request.flags, 0x80020Fu);
    EXPECT_EQ(answers.request.filterIndex, 1);
    EXPECT_EQ(answers.request.filters[0].first.rfind("Movie Files (.avi,.mkv,.xyz,.mpg", 0), 0u);
    EXPECT_EQ(testplayers::Calls(w.frame.m_player), "");
    // Many files, none cut: the first one's kind (movies) plays them all, the song not.
    for (int i = 0; i < 60; ++i) answers.chosen.push_back(Touch(plat::strprintf("%s/long-folder-name-%02d/clip.xyz", w.dir.c_str(), i)));
    // Put in second place, so that a movie still comes first and decides the kind.
    answers.chosen.insert(answers.chosen.begin() + 1, Touch(w.dir + "/song.mp3"));
    w.frame.OpenMediaFiles();
    plat::setAnswerSource(nullptr);
    int added = 0;
    // The slash limits the count to entries with a real path and leaves out the empty one that
    // ends the list. A song let through would make it 61.
    for (const std::string& call : w.PlayerCalls()) added += call.rfind("8 1 VT_BSTR:/", 0) == 0;
    EXPECT_EQ(added, 60);
}

TEST(AudioMode, SecondStartAddsNoDevicesAndShowHides) {
    PlayFrame w;
    auto music = std::make_unique<CMusicDataProvider>();
    // Drops whatever devices the provider found by itself, so that the expected calls do not
    // depend on the machine.
    music->m_aDevices.clear();
    for (const char* name : {"Speakers", "Zone 2"}) music->m_aDevices.push_back(std::make_unique<CDeviceRec>(name, name));
    music->SelectDevice(1);
    w.frame.m_pMusicProvider = std::move(music);
    w.frame.m_pCurrentView = w.frame.FindView("_mainview_");
    w.frame.StartAudioMode(false, false);
    ASSERT_TRUE(w.frame.m_pMusicView && w.frame.m_pMusicView->HasWindow());
    EXPECT_FALSE(plat::isWindowVisible(w.frame.m_pMusicView->m_hWnd));
    EXPECT_EQ(w.frame.m_pMusicView->m_nDevice, 1);
    // The window registers with the player for its notifications as it is made.
    const std::vector<std::string> devices = {
        plat::strprintf("1 1 VT_I4:%d,VT_I4:33148", w.frame.m_pMusicView->m_hWnd), "27 1 VT_BSTR:Speakers",
        "27 1 VT_BSTR:Zone 2"};
    // The window's registration comes first, then one call of member 27 for each device in the
    // provider's order. The same list is compared again after the second start, where a repeated
    // registration or device would show up.
    EXPECT_EQ(w.MusicCalls(), devices);
    // The TV area in the stored form, moved onto the client area.
    plat::Window* np = plat::Window::fromHandle(w.frame.m_pMusicView->m_hWnd);
    ASSERT_NE(np, nullptr);
    const plat::Point c = w.frame.clientToScreen({0, 0});
    const plat::Point k = w.frame.windowRect().topLeft();
    // The stored area counts from the frame window's corner, while the now-playing window lies in
    // the client area. The shift is the distance between those two corners, zero where the frame
    // has no border.
    EXPECT_EQ(np->windowRect(), plat::Rect(400, 300, 600, 450).offset(c.x - k.x, c.y - k.y));
    const plat::WindowHandle first = w.frame.m_pMusicView->m_hWnd;
    w.frame.StartAudioMode(true, false);
    EXPECT_EQ(w.frame.m_pMusicView->m_hWnd, first);
    EXPECT_EQ(w.MusicCalls(), devices);
    EXPECT_FALSE(w.frame.m_bRadioMode);
    w.frame.StartAudioMode(true, true);
    EXPECT_TRUE(w.frame.m_bRadioMode);
}

TEST(AudioMode, WithoutShowTheTVStays) {
    PlayFrame w;
    w.frame.m_pTVView = std::make_unique<CTVView>();
    ASSERT_TRUE(w.frame.m_pTVView->CreateWnd(w.frame.handle(), {0, 0, 100, 100}));
    plat::showWindow(w.frame.m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
    w.frame.StartAudioMode(false, false);
    EXPECT_TRUE(w.frame.m_pTVView->HasWindow());
    EXPECT_TRUE(plat::isWindowVisible(w.frame.m_pTVView->m_hWnd));
}

TEST(AudioMode, TheTVGivesWayKeepingItsTunerInBackground) {
    for (const bool background : {true, false}) {
        PlayFrame w;
        w.frame.m_bTVInBackground = background;
        w.frame.m_pTVView = std::make_unique<CTVView>();
        ASSERT_TRUE(w.frame.m_pTVView->CreateWnd(w.frame.handle(), {0, 0, 100, 100}));
        plat::showWindow(w.frame.m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
        w.frame.StartAudioMode(true, false);
        // With the background setting the TV window stays but is hidden; without it the window is
        // closed altogether. Both rounds start from a visible TV.
        EXPECT_EQ(w.frame.m_pTVView->HasWindow(), background);
        if (background) {
            EXPECT_FALSE(plat::isWindowVisible(w.frame.m_pTVView->m_hWnd));
        }
    }
}

// Stopping what plays: the now-playing view goes with its file and station names, and the TV
// kept in the background gets its picture back where the view shows the TV preview (only
// there).
TEST(AudioMode, StopGivesTheTVPictureBack) {
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview);
        PlayFrame w;
        w.frame.m_pMusicProvider = std::make_unique<CMusicDataProvider>();
        w.frame.m_pCurrentView = w.frame.FindView("_mainview_");
        w.frame.m_pCurrentView->m_bShowsTV = preview;
        w.frame.m_bTVInBackground = true;
        w.frame.m_pTVView = std::make_unique<CTVView>();
        CTVView& tv = *w.frame.m_pTVView;
        ASSERT_TRUE(tv.CreateWnd(w.frame.handle(), {0, 0, 100, 100}));
        // Sets what the view answers when asked to open, so that the TV counts as running with no
        // tuner at hand.
        tv.m_nOpenAnswer = 1;
        ASSERT_TRUE(tv.OpenTV(0, -1));
        plat::showWindow(tv.m_hWnd, plat::SW_SHOWNOACTIVATE);
        w.frame.StartAudioMode(true, false);
        ASSERT_TRUE(w.frame.m_pMusicView && w.frame.m_pMusicView->HasWindow());
        EXPECT_FALSE(plat::isWindowVisible(tv.m_hWnd));
        // Kept before the stop, since the view gives up its handle with the window, and the window
        // itself must be shown to be gone.
        const plat::WindowHandle np = w.frame.m_pMusicView->m_hWnd;
        w.frame.m_pMusicView->m_sCurFile = "/m/a.mp3";
        w.frame.m_pMusicView->m_sCurStation = "Radio";
        // Opening and hiding have left entries of their own. Cleared here, the list holds only
        // what the stop does: one "ShowVideo 1" with the preview, nothing without it.
        tv.m_arCalls.clear();
        w.frame.StopNowPlaying();
        EXPECT_FALSE(w.frame.m_pMusicView->HasWindow());
        EXPECT_FALSE(plat::isWindow(np));
        EXPECT_EQ(w.frame.m_pMusicView->m_sCurFile, "");
        EXPECT_EQ(w.frame.m_pMusicView->m_sCurStation, "");
        EXPECT_EQ(plat::isWindowVisible(tv.m_hWnd), preview);
        EXPECT_EQ(tv.m_arCalls, preview ? std::vector<std::string>{"ShowVideo 1"} : std::vector<std::string>{});
    }
}

// The tuner of tuner slot 0 as the real recording service sees it: whether its TV control
// is still held.
bool TunerHeld(const plat::DispatchRef& rec) {
    plat::DispatchRef tv;
    int16_t r = 0;
    // Both conditions are needed: the call may succeed and still hand back no object. The
    // reference received lives only until the return, so asking does not itself keep the tuner
    // held.
    return plat::invokeHelper(rec.get(), 11, plat::InvokeKind::Method, &r, int32_t(0), &tv) == plat::S_OK && tv;
}

TEST(AudioMode, WithTVInBackgroundTheRecordingServiceKeepsTheTuner) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    for (const bool background : {true, false}) {
        PlayFrame w;
        ASSERT_TRUE(w.frame.ConnectRecorder());
        // The shell's live TV holds tuner 0's TV control.
        plat::DispatchRef tv;
        int16_t r = 0;
        ASSERT_EQ(plat::invokeHelper(w.frame.m_recorder.get(), 7, plat::InvokeKind::Method, &r, int32_t(0), &tv), plat::S_OK);
        ASSERT_TRUE(tv);
        ASSERT_TRUE(TunerHeld(w.frame.m_recorder));
        // Tells the frame that its live TV is on tuner 0, the one taken above, so that leaving the
        // TV gives back that tuner.
        w.frame.m_nViewCapIndex = 0;
        w.frame.m_bTVInBackground = background;
        w.frame.m_pTVView = std::make_unique<CTVView>();
        ASSERT_TRUE(w.frame.m_pTVView->CreateWnd(w.frame.handle(), {0, 0, 100, 100}));
        plat::showWindow(w.frame.m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
        w.frame.StartAudioMode(true, false);
        EXPECT_EQ(TunerHeld(w.frame.m_recorder), background) << background;
        EXPECT_EQ(w.frame.m_pTVView->HasWindow(), background);
        if (background) {
            EXPECT_FALSE(plat::isWindowVisible(w.frame.m_pTVView->m_hWnd));
            // Given back by the test, as the TV view would when it closes.
            plat::invokeHelper(w.frame.m_recorder.get(), 13, plat::InvokeKind::Method, &r, int32_t(0));
        }
        // Lets go of the control before the frame and its link to the service end with this round.
        // The next round, and the service's quitting after the loop, start with nothing held here.
        tv = nullptr;
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

TEST(PlayerWindow, TwiceMakesOneHolderAndPlacesThePlayerAgain) {
    PlayFrame w;
    plat::Window list;
    plat::CreateParams cp;
    cp.style = plat::WS_CHILD;
    cp.parent = w.frame.handle();
    cp.rect = {0, 0, 100, 100};
    ASSERT_TRUE(list.create(cp));
    list.show(plat::SW_SHOW);
    w.frame.m_pListWnd = &list;
    plat::Window player;
    cp.style = plat::WS_POPUP;
    cp.parent = plat::kNoWindow;
    ASSERT_TRUE(player.create(cp));
    // Makes the player answer member 19 with the handle of a real window. The frame asks for it
    // there, and the placing can then be checked on that window as well as in the log.
    testplayers::Script(w.frame.m_player, 19, static_cast<int>(player.handle()));
    EXPECT_EQ(w.frame.GetPlayerWindow(), player.handle());

    w.frame.ShowPlayerWindow();
    ASSERT_TRUE(w.frame.m_pVideoHolder && w.frame.m_pVideoHolder->exists());
    CVideoHolder* holder = w.frame.m_pVideoHolder;
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(holder->m_aHidden, std::vector<plat::WindowHandle>{list.handle()});
    EXPECT_TRUE(holder->m_bFullPlayer);
    EXPECT_TRUE(holder->isVisible());
    EXPECT_TRUE(holder->isEnabled());
    EXPECT_EQ(holder->rectInParent(), w.frame.clientRect());
    w.frame.ShowPlayerWindow();
    EXPECT_EQ(w.frame.m_pVideoHolder, holder);
    EXPECT_TRUE(holder->m_aHidden.empty());  // nothing new to hide
    int windowMode = 0, placed = 0;
    for (const std::string& call : w.PlayerCalls()) {
        // A put of member 21 with -1, which is true in this type, and a placing over the whole
        // client area: each comes once for each of the two calls. The second call makes no new
        // holder but does repeat both.
        windowMode += call == "21 4 VT_BOOL:-1";
        placed += call == "18 1 VT_I4:0,VT_I4:0,VT_I4:640,VT_I4:480";
    }
    EXPECT_EQ(windowMode, 2) << testplayers::TypedCalls(w.frame.m_player);
    EXPECT_EQ(placed, 2);
    // The player window lies over the holder's video rectangle (the client area).
    const plat::Point o = w.frame.clientToScreen({0, 0});
    EXPECT_EQ(player.windowRect(), plat::Rect(o.x, o.y, o.x + 641, o.y + 481));
    // The list window is a local declared after the frame's holder, so it is destroyed first. The
    // frame must not keep its address until then.
    w.frame.m_pListWnd = nullptr;
}

TEST(Drives, VirtualCdDriveGainingAndLosingAnImage) {
    PlayFrame w;
    auto music = std::make_unique<CMusicDataProvider>();
    CMusicDataProvider* provider = music.get();
    w.frame.m_pMusicProvider = std::move(music);
    const std::string image = w.dir + "/disc.cue";
    const std::string devices = plat::deviceListPath();
    auto writeDevices = [&](bool withImage) {
        ASSERT_TRUE(plat::writeFileAtomic(devices, plat::strprintf(
            "<Devices system=\"0\"><Device category=\"cd\" name=\"Virtual CD\" path=\"/dev/vcd0\" image=\"%s\"/>"
            "</Devices>", withImage ? image.c_str() : "")));
    };
    // The watcher starts with a drive that is there but empty, so the image that follows is a
    // change and not part of the first state. The image file is written before the list names it.
    writeDevices(false);
    w.frame.StartDiscWatcher();
    Touch(image, "FILE \"disc.bin\" BINARY\n");
    writeDevices(true);
    ASSERT_TRUE(PlayPumpUntil([&] { return provider->m_bCDPresent; }));
    EXPECT_EQ(provider->m_sCDDrive, "/dev/vcd0");
    // A playing file on that drive stops with the removal.
    int stops = 0;
    provider->m_stopPlaying = [&] { ++stops; };
    provider->m_pDevice->m_sPlaying = "/dev/vcd0/track01";
    // Only the image file is removed; the device list still names it. That alone must count as the
    // disc leaving the drive.
    plat::removeFile(image);
    ASSERT_TRUE(PlayPumpUntil([&] { return !provider->m_bCDPresent; }));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(provider->m_pDevice->m_sPlaying.empty());
    // Other device changes and records are not the frame's.
    plat::DevBroadcastVolume stick;
    stick.flags = 0;
    stick.drive = "/dev/sdb";
    // Sent straight to the frame, with a drive that is not a CD drive. Neither the presence mark
    // nor the remembered drive may change; the drive's name stays known even after its disc has
    // gone.
    w.frame.send(plat::WM_DEVICECHANGE, plat::DBT_DEVICEARRIVAL, reinterpret_cast<plat::LParam>(&stick));
    EXPECT_FALSE(provider->m_bCDPresent);
    EXPECT_EQ(provider->m_sCDDrive, "/dev/vcd0");
    w.frame.m_pDiscWatcher.reset();
}

// The virtual-drive stand-in mounts an ISO made here through udisks2; the player gets the
// mount point and the image is unmounted when asked.
TEST(Drives, DiscImageThroughTheVirtualDriveStandIn) {
    if (const std::string why = frame_test::PrivateUdisks::Unusable(); !why.empty()) GTEST_SKIP() << why;
    PlayFrame w;
    frame_test::PrivateUdisks udisks;
    ASSERT_TRUE(udisks.Start(plat::joinPath(plat::dataFolder(), "bus")));
    const std::string tree = w.dir + "/iso";
    Touch(tree + "/VIDEO_TS/VIDEO_TS.IFO");
    const std::string image = w.dir + "/film.iso";
    plat::Process make;
    // Builds the disc image from the folder tree, so the test needs no prepared file. A frame that
    // plays it must find VIDEO_TS at the top of the mounted volume.
    ASSERT_TRUE(make.start("genisoimage", {"-quiet", "-V", "NDXTEST", "-o", image, tree}));
    ASSERT_TRUE(make.wait(60000));
    ASSERT_EQ(make.exitCode(), 0);
    plat::appProfile().writeString("DVD", "DAEPath", NDX_VIRTUAL_DRIVE);
    plat::appProfile().writeString("DVD", "DAEDrive", "0");
    w.AddCatalog(CCatModule::modVideos, "");
    const bool played = w.Play(image);
    if (!played && !frame_test::PrivateUdisks::ThroughFuse()) {
        // Only the loop way may be closed after all (loop devices a container cannot use).
        udisks.Stop();
        GTEST_SKIP() << "the stand-in could not mount the image here (udisks2 or fuseiso)";
    }
    ASSERT_TRUE(played) << "the image was not mounted through fuseiso";
    EXPECT_TRUE(w.frame.m_bImageMounted);
    std::string drive;
    // The mount point is known only from what the player was told. The prefix is 12 characters
    // long, and the path runs from there to the next comma: "1 1 VT_BSTR:/mnt/a,..." gives
    // "/mnt/a". With several such calls the last one counts.
    for (const std::string& call : w.PlayerCalls())
        if (call.rfind("1 1 VT_BSTR:", 0) == 0) drive = call.substr(12, call.find(',') - 12);
    ASSERT_FALSE(drive.empty());
    // Either spelling will do, because plain ISO 9660 names can appear in small letters depending
    // on how the image is mounted.
    EXPECT_TRUE(plat::fileExists(drive + "/VIDEO_TS/VIDEO_TS.IFO") || plat::fileExists(drive + "/video_ts/video_ts.ifo"));
    EXPECT_TRUE(w.frame.UnmountImage());
    bool stillMounted = false;
    // The success of unmounting is not taken on its word: the volumes mounted now are gone
    // through, and none may still have the player's path.
    for (const auto& [point, label] : CMainFrame::MountedVolumes()) stillMounted |= point == drive;
    EXPECT_FALSE(stillMounted);
    plat::appProfile().writeString("DVD", "DAEPath", "");
}

}  // namespace
