// Online movie information (the copy library's search, covers from the loopback HTTP server,
// stepping through a result, saving it as a new movie or into the edited one, fetching what
// the movies lack) and the gallery upload workers against a loopback SOAP peer.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "media/mediagallery.h"
#include "media/movieprovider.h"
#include "media/musicdata.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/net/cancel.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "skin/genprogress.h"
#include "skin/srchkeyboard.h"
#include "soappeer.h"
#include "store/catalogs.h"
#include "test_server.h"
#include "webservice/UserMedia.h"

namespace {

const std::string kDesign = NDX_MEDIA_VIEWS_DATA;

std::string Read(const std::string& path) { return plat::readFile(path).value_or(""); }

// A frame with the media views' design whose yes/no questions and menus answer from a script.
class InfoFrame : public frame_test::TestFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        if (flags != 4 || answers.empty()) return 1;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int,
                      plat::WindowHandle, int) override {
        menuTitles.push_back(title);
        menuLines = items;
        return menuChoice;
    }
    std::vector<int> answers;  // yes (1) or no (0) in order; none left: yes
    std::vector<std::string> menuTitles;
    std::vector<std::pair<int, std::string>> menuLines;
    int menuChoice = 0;
};

// The frame, its movies provider over a catalogue of the test's folder, the copy library's
// titles file and the loopback server of the covers.
struct InfoWindow {
    CKetTVPVRApp app;
    InfoFrame frame;
    CMoviesDataProvider* p = nullptr;
    CCatModules cats;
    std::string root = plat::joinPath(ndx::test::home(), "movieinfo");
    std::string cat = plat::joinPath(root, "cat");
    std::string covers = plat::joinPath(root, "covers");
    std::unique_ptr<net_test::TestServer> server;

    explicit InfoWindow(const std::string& folders = {}) {
        ndx::test::ensureUi();
        plat::removeTree(root);
        plat::makeFolders(cat);
        plat::makeFolders(covers);
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 800, 600};
        plat::appProfile().writeInt("Settings", "UseFade", 0);
        plat::appProfile().deleteEntry("DVD", "InitView");
        frame.m_sDataFolder = plat::joinPath(root, "data");
        plat::makeFolders(frame.m_sDataFolder);
        frame.m_sInstallFolder = NDX_STAGE_DIR;
        frame.m_sDesignFolder = kDesign;
        frame.ReadDesignFile(plat::joinPath(kDesign, "media.xml"), false);
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        auto provider = std::make_unique<CMoviesDataProvider>(0);
        p = provider.get();
        frame.m_pMoviesProvider = std::move(provider);
        p->m_sFilterId = "_movie_flt_genre_";
        p->m_sFilterValue.clear();
        p->m_nSortType = CMoviesDataProvider::kSortTitle;
        p->m_bSortAscending = 1;
        p->m_bShowAll = 1;
        auto mod = std::make_unique<CCatModule>();
        mod->m_nModule = CCatModule::modVideos;
        CCatRec c;
        c.m_sName = "Info";
        c.m_sPath = folders.empty() ? cat : folders;
        mod->m_arCatalogs.push_back(c);
        cats.push_back(std::move(mod));
        p->m_pCatalogs = &cats;
        p->m_sDataFolder = frame.m_sDataFolder;
        EXPECT_TRUE(plat::Image(8, 5).save(plat::joinPath(covers, "c1.jpg"), "JPG"));
        EXPECT_TRUE(plat::Image(6, 4).save(plat::joinPath(covers, "c2.jpg"), "JPG"));
        server = std::make_unique<net_test::TestServer>(covers);
        EXPECT_TRUE(server->ok());
    }
    ~InfoWindow() {
        plat::appProfile().writeString("DVD", "VarnexTitles", "");
        frame.m_pMoviesProvider.reset();
        frame_test::DestroyFrameWindows(frame);
    }
    // A movie folder of the catalogue with a video file and, when given, its information and
    // a cover that wide (3 pixels high).
    void AddMovie(const std::string& name, const std::string& info = {}, int coverWidth = 0) {
        plat::makeFolders(plat::joinPath(cat, name));
        plat::writeFileAtomic(plat::joinPath(cat, name + "/" + name + ".mkv"), "mkv");
        if (!info.empty()) plat::writeFileAtomic(plat::joinPath(cat, name + "/" + name + ".dvdinf"), info);
        if (coverWidth) {
            EXPECT_TRUE(plat::Image(coverWidth, 3).save(plat::joinPath(cat, name + "/" + name + ".jpg"), "JPG"));
        }
    }
    // The copy library's answers.
    void Titles(const std::string& dvds) {
        const std::string file = plat::joinPath(root, "titles.xml");
        plat::writeFileAtomic(file, "<Titles>" + dvds + "</Titles>");
        plat::appProfile().writeString("DVD", "VarnexTitles", file);
    }
    std::string Url(const std::string& name) const { return server->url("/file/" + name); }
    bool Command(const char* word) {
        bool result = false;
        EXPECT_TRUE(p->OnInfoCommand(word, result)) << word;
        return result;
    }
    int Shown(const std::string& title) const {
        for (size_t i = 0; i < p->m_arShown.size(); ++i)
            if (p->m_arShown[i]->GetValue("Title") == title) return static_cast<int>(i);
        return -1;
    }
};

// Runs the loop until done holds (events of the frame's windows), at most a minute.
bool PumpUntil(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// --- search, stepping and saving ------------------------------------------------------------

// From the movie list the keyboard opens empty and a saved result becomes a new movie: its
// folder and files are named without ":" and "?", its information keeps the chosen overview
// only, its cover is the chosen picture, it is listed and current, the list cache holds it
// and going back shows it. A folder that already holds an information file keeps it.
TEST(MovieInfo, SearchStepAndSaveAsNewMovie) {
    InfoWindow w;
    w.AddMovie("Heat", "<DVD><Title>Heat</Title><Overview>Old</Overview></DVD>");
    w.p->InitData();
    ASSERT_EQ(w.p->m_arShown.size(), 1u);
    w.Titles("<DVD><Title>Alien: Resurrection?</Title><Images><Image>" + w.Url("c1.jpg") + "</Image><Image>" +
             w.Url("c2.jpg") + "</Image></Images><Overviews><Overview>One</Overview><Overview>Two</Overview>"
             "</Overviews><Genres><Genre>Horror</Genre></Genres></DVD>"
             "<DVD><Title>Heat</Title><Images><Image>" + w.Url("c2.jpg") + "</Image></Images></DVD>");

    EXPECT_TRUE(w.Command("_movie_info_"));
    EXPECT_EQ(w.p->m_nInputKind, 1);
    EXPECT_EQ(w.p->m_sEditText, "");
    EXPECT_EQ(w.p->m_nInfoTarget, CMoviesDataProvider::kMovies);
    ASSERT_TRUE(w.p->m_pKeyboard);
    EXPECT_TRUE(w.p->m_pKeyboard->exists());
    EXPECT_EQ(w.p->m_pKeyboard->m_sTitle, "Search Movie Info");

    w.p->OnSearch("e", 0);
    ASSERT_EQ(w.p->m_arResults.size(), 2u);
    ASSERT_EQ(w.p->m_nListMode, CMoviesDataProvider::kResults);
    ASSERT_TRUE(w.frame.m_pViewList);
    CMovieData& alien = *w.p->m_arResults[0];
    EXPECT_EQ(plat::Image::load(std::string(alien.Image())).width(), 8);
    EXPECT_EQ(alien.m_sOverview, "One");

    // Stepping through the first result's pictures and overviews; the ends stay where they are.
    struct Step {
        const char* word;
        int image;
        int width;
        int overview;
        const char* text;
    } steps[] = {
        {"_movie_img_next_", 1, 6, 0, "One"},  {"_movie_img_next_", 1, 6, 0, "One"},
        {"_movie_img_prev_", 0, 8, 0, "One"},  {"_movie_img_prev_", 0, 8, 0, "One"},
        {"_movie_desc_next_", 0, 8, 1, "Two"}, {"_movie_desc_next_", 0, 8, 1, "Two"},
        {"_movie_desc_prev_", 0, 8, 0, "One"}, {"_movie_desc_next_", 0, 8, 1, "Two"},
        {"_movie_img_next_", 1, 6, 1, "Two"},
    };
    w.frame.m_pViewList->m_nCurIndex = 0;
    for (const Step& s : steps) {
        EXPECT_FALSE(w.Command(s.word)) << s.word;
        EXPECT_EQ(alien.m_nCurImage, s.image) << s.word;
        EXPECT_EQ(plat::Image::load(std::string(alien.Image())).width(), s.width) << s.word;
        EXPECT_EQ(alien.m_nCurOverview, s.overview) << s.word;
        EXPECT_EQ(alien.m_sOverview, s.text) << s.word;
    }

    // Saved as a new movie.
    const size_t history = w.frame.m_arViewHistory.size();
    ASSERT_GT(history, 0u);
    EXPECT_FALSE(w.Command("_movie_info_save_"));
    const std::string folder = plat::joinPath(w.cat, "Alien Resurrection");
    const std::string info = Read(plat::joinPath(folder, "Alien Resurrection.dvdinf"));
    EXPECT_EQ(info, "<DVD><Title>Alien: Resurrection?</Title><Images><Image>" + w.Url("c1.jpg") + "</Image><Image>" +
                        w.Url("c2.jpg") + "</Image></Images><Genres><Genre>Horror</Genre></Genres>"
                        "<Overview>Two</Overview></DVD>");
    EXPECT_EQ(Read(plat::joinPath(folder, "Alien Resurrection.jpg")), Read(plat::joinPath(w.covers, "c2.jpg")));
    const int shown = w.Shown("Alien: Resurrection?");
    ASSERT_GE(shown, 0);
    EXPECT_EQ(w.p->m_nCurMovie, shown);
    EXPECT_EQ(w.p->m_arShown.size(), 2u);
    EXPECT_EQ(w.p->m_arShown[static_cast<size_t>(shown)]->CatFolder(), w.cat);
    const CViewHistRec& back = w.frame.m_arViewHistory.back();
    EXPECT_EQ(back.m_nListRow, 0);
    const CViewListWnd& list = *w.frame.m_pViewList;
    const int columns = list.m_nCellWidth > 0 ? std::max(1, list.clientRect().width() / list.m_nCellWidth) : 1;
    EXPECT_EQ(back.m_nListTop * columns + back.m_nListColumn, shown);
    {
        CMoviesDataProvider again(0);
        ASSERT_TRUE(again.LoadCache(w.p->MoviesCacheFile()));
        ASSERT_EQ(again.m_arMovies.size(), 2u);
    }

    // The second result into the existing "Heat" folder: its information file stays.
    const std::string heatInfo = Read(plat::joinPath(w.cat, "Heat/Heat.dvdinf"));
    w.frame.m_pViewList->m_nCurIndex = 1;
    w.p->m_nInfoTarget = CMoviesDataProvider::kMovies;
    EXPECT_FALSE(w.Command("_movie_info_save_"));
    EXPECT_EQ(Read(plat::joinPath(w.cat, "Heat/Heat.dvdinf")), heatInfo);
    EXPECT_EQ(Read(plat::joinPath(w.cat, "Heat/Heat.jpg")), Read(plat::joinPath(w.covers, "c2.jpg")));
}

// Results that are not saved: a title that cleans to nothing or to "." or "..", no result, a
// catalogue of several folders whose menu is closed, and a movie whose folder cannot be made
// (nothing is listed). With several folders the menu lists each with its free space and the
// chosen one takes the movie.
TEST(MovieInfo, WhatIsNotSavedAndTheFolderMenu) {
    const std::string base = plat::joinPath(ndx::test::home(), "movieinfo");
    InfoWindow w(plat::joinPath(base, "cat") + ";" + plat::joinPath(base, "other"));
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(w.root, "other")));
    w.AddMovie("Heat", "<DVD><Title>Heat</Title></DVD>");
    w.p->InitData();
    w.Titles("<DVD><Title>..</Title></DVD><DVD><Title>?:</Title></DVD><DVD><Title>No Menu</Title></DVD>"
             "<DVD><Title>Other Place</Title></DVD><DVD><Title>Blocked</Title></DVD>");
    // A file where the movie's folder would go: its information file cannot be written.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(w.root, "other/Blocked"), "file"));
    w.Command("_movie_info_");
    w.p->OnSearch("", 0);
    ASSERT_EQ(w.p->m_arResults.size(), 5u);
    struct Case {
        int item;
        int menu;
        bool result;
        std::string folder;  // made by the save (empty: none)
    } cases[] = {
        {0, 0, true, ""}, {1, 0, true, ""}, {9, 0, true, ""}, {2, -1, true, ""}, {3, 1, false, "other/Other Place"},
        {4, 1, true, ""},
    };
    for (const Case& c : cases) {
        w.frame.m_pViewList->m_nCurIndex = c.item;
        w.frame.menuChoice = c.menu;
        w.frame.menuTitles.clear();
        EXPECT_EQ(w.Command("_movie_info_save_"), c.result) << c.item;
        if (!c.folder.empty()) {
            EXPECT_TRUE(plat::fileExists(plat::joinPath(w.root, c.folder + "/Other Place.dvdinf")));
        }
    }
    std::vector<std::string> made;
    for (const plat::DirEntry& e : plat::listFolder(w.cat)) made.push_back(e.name);
    EXPECT_EQ(made, std::vector<std::string>{"Heat"}) << "nothing else was made in the first folder";
    made.clear();
    for (const plat::DirEntry& e : plat::listFolder(plat::joinPath(w.root, "other"))) made.push_back(e.name);
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Blocked", "Other Place"}));
    EXPECT_EQ(Read(plat::joinPath(w.root, "other/Blocked")), "file");
    EXPECT_LT(w.Shown("Blocked"), 0) << "a movie whose information file was not written is not listed";
    EXPECT_FALSE(plat::fileExists(plat::joinPath(w.root, "...dvdinf"))) << "a title of dots names no folder";
    ASSERT_EQ(w.frame.menuTitles, std::vector<std::string>{"@Save Base"});
    ASSERT_EQ(w.frame.menuLines.size(), 2u);
    EXPECT_TRUE(w.frame.menuLines[0].second.starts_with(w.cat + "\n(")) << w.frame.menuLines[0].second;
    EXPECT_TRUE(w.frame.menuLines[1].second.ends_with(" free)")) << w.frame.menuLines[1].second;
    EXPECT_GE(w.Shown("Other Place"), 0);
}

// From a movie's files the keyboard opens with its title and the result goes into that movie:
// the information file and cover are replaced, the movie reads them, the busy popup closes
// on its timer. An information file that cannot be written leaves the movie as it was.
TEST(MovieInfo, SaveIntoTheEditedMovie) {
    InfoWindow w;
    w.AddMovie("Heat", "<DVD><Title>Heat</Title><Overview>Old</Overview></DVD>", 3);
    w.p->InitData();
    ASSERT_EQ(w.p->m_arShown.size(), 1u);
    CMovieData& heat = *w.p->m_arShown[0];
    w.Titles("<DVD><Title>Heat</Title><Images><Image>" + w.Url("c1.jpg") + "</Image></Images><Overviews>"
             "<Overview>New</Overview></Overviews><Genres><Genre>Crime</Genre></Genres></DVD>");
    w.p->m_nListMode = CMoviesDataProvider::kFiles;
    w.p->m_nCurMovie = 0;
    EXPECT_TRUE(w.Command("_movie_info_"));
    EXPECT_EQ(w.p->m_sEditText, "Heat");
    EXPECT_EQ(w.p->m_nInfoTarget, CMoviesDataProvider::kFiles);
    w.p->OnSearch(w.p->m_sEditText, 0);
    ASSERT_EQ(w.p->m_arResults.size(), 1u);
    w.frame.m_pViewList->m_nCurIndex = 0;

    // A folder where the information file goes: nothing changes.
    const std::string infoFile = plat::joinPath(w.cat, "Heat/Heat.dvdinf");
    const std::string oldInfo = Read(infoFile), oldText(heat.InfoText()), oldImage(heat.Image());
    ASSERT_TRUE(plat::removeFile(infoFile));
    ASSERT_TRUE(plat::makeFolders(infoFile));
    EXPECT_FALSE(w.Command("_movie_info_save_"));
    EXPECT_EQ(heat.InfoText(), oldText);
    EXPECT_EQ(heat.Image(), oldImage);
    EXPECT_EQ(plat::Image::load(oldImage).width(), 3) << "the old cover stays";
    ASSERT_TRUE(PumpUntil([&] { return !w.p->m_pWait; }));
    plat::removeTree(infoFile);
    ASSERT_TRUE(plat::writeFileAtomic(infoFile, oldInfo));

    EXPECT_FALSE(w.Command("_movie_info_save_"));
    ASSERT_TRUE(w.p->m_pWait) << "the busy popup stays for its pause";
    EXPECT_EQ(Read(infoFile), "<DVD><Title>Heat</Title><Images><Image>" + w.Url("c1.jpg") +
                                  "</Image></Images><Genres><Genre>Crime</Genre></Genres><Overview>New</Overview></DVD>");
    EXPECT_EQ(heat.GetValue("Overview"), "New");
    EXPECT_EQ(heat.Image(), plat::joinPath(w.cat, "Heat/Heat.jpg"));
    EXPECT_EQ(plat::Image::load(std::string(heat.Image())).width(), 8);
    ASSERT_NE(heat.FindTag("Genre"), nullptr);
    EXPECT_EQ(heat.FindTag("Genre")->m_arValues, std::vector<std::string>{"Crime"});
    ASSERT_TRUE(PumpUntil([&] { return !w.p->m_pWait; }));
    CMoviesDataProvider again(0);
    ASSERT_TRUE(again.LoadCache(w.p->MoviesCacheFile()));
    ASSERT_EQ(again.m_arMovies.size(), 1u);
    EXPECT_EQ(again.m_arMovies[0]->GetValue("Overview"), "New");
}

// Fetching what the shown movies lack: nothing lacking loads nothing; otherwise each movie
// without an overview or a cover is looked up in turn under the progress popup, and Escape
// asks whether to stop: no goes on with the next movie, yes ends there.
TEST(MovieInfo, FetchesWhatTheMoviesLack) {
    {
        InfoWindow w;
        w.AddMovie("Heat", "<DVD><Title>Heat</Title><Overview>Told</Overview></DVD>", 3);
        w.p->InitData();
        ASSERT_EQ(w.p->m_arShown.size(), 1u);
        ASSERT_FALSE(w.p->m_arShown[0]->Image().empty());
        EXPECT_FALSE(w.Command("_movie_info_all_"));
        EXPECT_FALSE(w.frame.m_varnex.loaded());
        EXPECT_TRUE(w.frame.messages.empty());
    }
    plat::Library varnex;
    ASSERT_TRUE(varnex.load(plat::joinPath(NDX_STAGE_DIR, "Components/Varnex.so"))) << varnex.error();
    const auto get = varnex.function<CMoviesDataProvider::GetVarnexFn>("GetVarnex");
    ASSERT_TRUE(get);
    struct Case {
        int answer;
        std::vector<std::string> asked;
    } cases[] = {{0, {"Alien", "Brazil", "Heat"}}, {1, {"Alien"}}};
    for (const Case& c : cases) {
        InfoWindow w;
        for (const char* name : {"Alien", "Brazil", "Heat"})
            w.AddMovie(name, std::string("<DVD><Title>") + name + "</Title></DVD>");
        w.p->InitData();
        ASSERT_EQ(w.p->m_arShown.size(), 3u);
        w.Titles("<DVD><Title>Alien</Title><Images><Image>" + w.Url("c1.jpg") + "</Image></Images><Overviews>"
                 "<Overview>In space</Overview></Overviews></DVD><DVD><Title>Brazil</Title><Overviews><Overview>"
                 "Forms</Overview></Overviews></DVD><DVD><Title>Heat</Title></DVD>");
        // The copy library's search; Escape reaches the popup during the first one.
        std::vector<std::string> asked;
        int total = 0;
        std::string item;
        w.p->m_lookUpOnline = [&](const std::string& title, plat::xml::Document& doc) {
            if (asked.empty() && w.p->m_pInfoProgress) {
                total = w.p->m_pInfoProgress->m_nTotal;
                item = w.p->m_pInfoProgress->m_sItemName;
                plat::postMessage(w.p->m_pInfoProgress->handle(), plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
            }
            asked.push_back(title);
            get("", title.c_str(), &doc);
        };
        w.frame.answers = {c.answer};
        EXPECT_FALSE(w.Command("_movie_info_all_"));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(total, 3);
        EXPECT_EQ(item, "Movie");
        EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@Do you want stop the download?"});
        EXPECT_FALSE(w.p->m_pInfoProgress);
        const int alien = w.Shown("Alien");
        ASSERT_GE(alien, 0);
        EXPECT_EQ(w.p->m_arShown[static_cast<size_t>(alien)]->GetValue("Overview"), "In space");
        EXPECT_EQ(plat::Image::load(plat::joinPath(w.cat, "Alien/Alien.jpg")).width(), 8);
        const int brazil = w.Shown("Brazil");
        EXPECT_EQ(w.p->m_arShown[static_cast<size_t>(brazil)]->GetValue("Overview"), c.answer ? "" : "Forms");
        CMoviesDataProvider again(0);
        ASSERT_TRUE(again.LoadCache(w.p->MoviesCacheFile()));
        ASSERT_EQ(again.m_arMovies.size(), 3u);
        EXPECT_EQ(again.m_arMovies[0]->GetValue("Overview"), "In space");
    }
}

// --- gallery upload ---------------------------------------------------------------------------

using movie_test::SoapPeer;

// The values of an upload: its operation's fields by name, the picture decoded.
struct Upload {
    std::string action, line;
    std::map<std::string, std::string> fields;
    plat::Image cover;
    std::string jpegStart;
};
Upload Parse(const SoapPeer::Request& r) {
    Upload u;
    u.line = r.head.substr(0, r.head.find("\r\n"));
    for (const std::string& line : plat::split(r.head, '\n', false))
        if (plat::istartsWith(line, "SOAPAction:")) u.action = plat::trim(line.substr(11));
    plat::xml::Document doc;
    EXPECT_TRUE(doc.loadXml(r.body)) << r.body;
    const plat::xml::Node body = doc.documentElement().firstChildElement();
    const plat::xml::Node op = body.firstChildElement();
    std::string order;
    for (const plat::xml::Node& f : op.childElements()) {
        u.fields[f.localName()] = f.text();
        order += f.localName() + ";";
    }
    u.fields["(order)"] = order;
    u.fields["(namespace)"] = r.body.find("<" + op.localName() + " xmlns=\"urn:NDXGalleryService\">") != std::string::npos
                                  ? "urn:NDXGalleryService"
                                  : "";
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(u.fields["CoverArt"]));
    u.jpegStart = std::string(bytes.constData(), std::min<qsizetype>(bytes.size(), 3));
    u.cover = plat::Image::loadFromMemory(bytes.constData(), static_cast<size_t>(bytes.size()));
    return u;
}

struct GalleryFixture {
    SoapPeer peer;
    CMovieData movie;
    GalleryFixture() {
        EXPECT_TRUE(peer.ok());
        plat::appProfile().writeString("Settings", "WebServiceBase", peer.Base() + "/");
    }
    ~GalleryFixture() { plat::appProfile().writeString("Settings", "WebServiceBase", ""); }
    // The worker's fields for a movie of that title and cover size (0: no cover).
    static void Set(CMoviesGalleryThread& g, const std::string& title, int width, int height) {
        g.m_sUser.clear();
        g.m_sTitle = title;
        g.m_pImage = width ? std::make_shared<plat::Image>(width, height) : nullptr;
    }
};

// A movie's cover goes to "/Gallery/UserMedia.asmx" of the web services' base as a JPEG at
// most 160 pixels wide, with the user (empty) and the title in their order; nothing goes
// without a title, a cover or a base.
TEST(MovieGallery, SendsTheScaledCover) {
    GalleryFixture fx;
    struct Case {
        std::string title;
        int width, height;
        bool base;
        int sentWidth, sentHeight;  // 0: nothing sent
    } cases[] = {
        {"Heat & <Dust>", 320, 480, true, 160, 240}, {"Small", 100, 150, true, 100, 150},
        {"Wide", 1000, 7, true, 160, 1},             {"", 320, 480, true, 0, 0},
        {"No Cover", 0, 0, true, 0, 0},              {"No Base", 320, 480, false, 0, 0},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        plat::appProfile().writeString("Settings", "WebServiceBase", c.base ? fx.peer.Base() : "");
        CMoviesGalleryThread g;
        ASSERT_TRUE(g.WaitForUpload());
        GalleryFixture::Set(g, c.title, c.width, c.height);
        ASSERT_TRUE(g.StartWorker());
        ASSERT_TRUE(g.WaitForExit(60000)) << c.title;  // one call, then the worker ends
        EXPECT_FALSE(g.m_bUploading);
        const std::vector<SoapPeer::Request> got = fx.peer.Requests();
        if (!c.sentWidth) {
            EXPECT_EQ(got.size(), sent) << c.title;
            continue;
        }
        ASSERT_EQ(got.size(), ++sent) << c.title;
        const Upload u = Parse(got.back());
        EXPECT_EQ(u.line, "POST /Gallery/UserMedia.asmx HTTP/1.0");
        EXPECT_EQ(u.action, "\"urn:NDXGalleryService/AddMovieInfo\"");
        EXPECT_EQ(u.fields.at("(namespace)"), "urn:NDXGalleryService");
        EXPECT_EQ(u.fields.at("(order)"), "sUser;sTitle;CoverArt;");
        EXPECT_EQ(u.fields.at("sUser"), "");
        EXPECT_EQ(u.fields.at("sTitle"), c.title);
        EXPECT_EQ(u.jpegStart, "\xFF\xD8\xFF");
        EXPECT_EQ(u.cover.width(), c.sentWidth) << c.title;
        EXPECT_EQ(u.cover.height(), c.sentHeight) << c.title;
    }
}

// The client's answer and error state: an answer, no service there, no endpoint, and a call
// cancelled while the peer holds its answer.
TEST(MovieGallery, ClientReportsHowACallEnded) {
    GalleryFixture fx;
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    struct Case {
        std::string url;
        bool hold, cancel;
        UserMedia::HResult hr;
        UserMedia::SoapClientError error;
    } cases[] = {
        {fx.peer.Base() + "/Gallery/UserMedia.asmx", false, false, UserMedia::kOk, UserMedia::SoapClientError::Success},
        {"http://127.0.0.1:1/Gallery/UserMedia.asmx", false, false, UserMedia::kFailed, UserMedia::SoapClientError::Send},
        {"", false, false, UserMedia::kNoEndpoint, UserMedia::SoapClientError::Initialize},
        {fx.peer.Base() + "/Gallery/UserMedia.asmx", true, true, UserMedia::kFailed, UserMedia::SoapClientError::Send},
    };
    for (const Case& c : cases) {
        fx.peer.Hold(c.hold);
        plat::net::CancelToken token;
        UserMedia::CUserMediaT client;
        EXPECT_EQ(client.GetUrl(), UserMedia::kDefaultUrl);
        client.SetUrl(c.url);
        client.SetCancel(&token);
        const size_t before = fx.peer.Requests().size();
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([&] {
                fx.peer.WaitFor([&](const auto& r) { return r.size() > before; });
                token.cancel();
            });
        EXPECT_EQ(client.AddMovieInfo("", "Title", jpeg, sizeof jpeg), c.hr) << c.url;
        EXPECT_EQ(client.GetClientError(), c.error) << c.url;
        if (canceller.joinable()) canceller.join();
    }
    fx.peer.Hold(false);
    EXPECT_EQ(UserMedia::GalleryUrl(), fx.peer.Base() + "/Gallery/UserMedia.asmx");
    plat::appProfile().writeString("Settings", "WebServiceBase", "");
    EXPECT_EQ(UserMedia::GalleryUrl(), "");
}

// A track goes with its artist, album and title, empty ones as empty elements.
TEST(MovieGallery, MusicTracksSendEvenWithoutNames) {
    GalleryFixture fx;
    CMusicGalleryThread g;
    CMusicFileRec rec;
    rec.m_sTitle = "Song";
    g.SetTrack("", &rec);
    EXPECT_EQ(g.m_sTrack, "Song");
    g.m_pImage = std::make_shared<plat::Image>(320, 480);
    ASSERT_TRUE(g.StartWorker());
    ASSERT_TRUE(g.WaitForExit(60000));
    ASSERT_EQ(fx.peer.Requests().size(), 1u);
    const Upload u = Parse(fx.peer.Requests()[0]);
    EXPECT_EQ(u.action, "\"urn:NDXGalleryService/AddVurerEduz\"");
    EXPECT_EQ(u.fields.at("(order)"), "sUser;sArtist;sAlbum;sTrack;CoverArt;");
    EXPECT_EQ(u.fields.at("sArtist"), "");
    EXPECT_EQ(u.fields.at("sAlbum"), "");
    EXPECT_EQ(u.fields.at("sTrack"), "Song");
    EXPECT_EQ(u.cover.width(), 160);
    EXPECT_EQ(u.cover.height(), 240);
}

// Two starts in quick succession: the second waits until the first worker has ended (its
// answer held by the peer), then sends; the worker keeps its own picture while the caller
// drops it.
TEST(MovieGallery, TwoStartsRunInTurn) {
    GalleryFixture fx;
    CMoviesGalleryThread g;
    auto movie = std::make_unique<CMovieData>();
    movie->SetInfoText("<DVD><Title>First</Title></DVD>");
    fx.peer.Hold(true);
    ASSERT_TRUE(g.WaitForUpload());
    g.SetMovie("", movie.get());
    g.m_pImage = std::make_shared<plat::Image>(320, 480);
    ASSERT_TRUE(g.StartWorker());
    ASSERT_TRUE(fx.peer.WaitFor([](const auto& r) { return r.size() == 1; }));
    g.m_pImage.reset();
    movie.reset();
    fx.peer.Hold(false);
    auto second = std::async(std::launch::async, [&] {
        if (!g.WaitForUpload()) return false;
        GalleryFixture::Set(g, "Second", 100, 150);
        return g.StartWorker();
    });
    EXPECT_NE(second.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    fx.peer.Release();
    ASSERT_TRUE(second.get());
    ASSERT_TRUE(g.WaitForExit(60000));
    const std::vector<SoapPeer::Request> got = fx.peer.Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].answered) << "the first upload ended before the second began";
    EXPECT_EQ(Parse(got[0]).fields.at("sTitle"), "First");
    EXPECT_EQ(Parse(got[0]).cover.width(), 160);
    EXPECT_EQ(Parse(got[1]).fields.at("sTitle"), "Second");
}

// With a peer that never answers, a new start returns once its 20 s (of the suite clock)
// have passed: the running call is cancelled and the new upload goes out. A stop cancels at
// once.
TEST(MovieGallery, SilentPeerLimitsTheWait) {
    GalleryFixture fx;
    CMoviesGalleryThread g;
    fx.peer.Hold(true);
    GalleryFixture::Set(g, "Stuck", 100, 150);
    ASSERT_TRUE(g.StartWorker());
    ASSERT_TRUE(fx.peer.WaitFor([](const auto& r) { return r.size() == 1; }));

    const std::string clock = plat::joinPath(ndx::test::home(), "gallery.clock");
    ASSERT_TRUE(plat::startTestClock(clock, 1'000'000'000));
    struct WallClockAfter {
        ~WallClockAfter() { unsetenv("NDX_TEST_CLOCK"); }
    } wallClockAfter;
    std::atomic<int64_t> started{0}, ended{0};
    auto next = std::async(std::launch::async, [&] {
        started = plat::clockMilliseconds();
        const bool ok = g.WaitForUpload();
        ended = plat::clockMilliseconds();
        if (ok) {
            fx.peer.Hold(false);
            GalleryFixture::Set(g, "Next", 100, 150);
            g.StartWorker();
        }
        return ok;
    });
    while (next.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) plat::advanceTestClock(100);
    EXPECT_TRUE(next.get());
    EXPECT_GE(ended - started, CGalleryThread::kWaitLimitMs);
    EXPECT_LE(ended - started, CGalleryThread::kWaitLimitMs + 10000);
    ASSERT_TRUE(fx.peer.WaitFor([](const auto& r) { return r.size() == 2 && r[0].dropped && r[1].answered; }));
    EXPECT_EQ(Parse(fx.peer.Requests()[1]).fields.at("sTitle"), "Next");
    ASSERT_TRUE(g.WaitForExit(60000));

    // A stop ends a held call at once.
    fx.peer.Hold(true);
    GalleryFixture::Set(g, "Stopped", 100, 150);
    ASSERT_TRUE(g.StartWorker());
    ASSERT_TRUE(fx.peer.WaitFor([](const auto& r) { return r.size() == 3; }));
    EXPECT_TRUE(g.StopUpload());
    EXPECT_FALSE(g.IsRunning());
    ASSERT_TRUE(fx.peer.WaitFor([](const auto& r) { return r[2].dropped; }));
}

}  // namespace
