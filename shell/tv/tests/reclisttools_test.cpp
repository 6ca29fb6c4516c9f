// The recorded-TV list's tools over a fixture folder: deleting a recording with its companion
// files, the sub-folder it leaves empty (never a scanned root), free-space texts, movie folder
// names, the movie information file (golden), and the copy into a movie catalogue over a frame
// whose menus and questions the test answers: the wait popup below 1 MiB and the progress
// popup above, the exists question both ways, a full disk (a file-size limit) and the user's
// stop. Then the list's command words over a frame with a list window: the tools menu, the
// delete question, event 105 through the frame's events list, the catalogue menu and password,
// the filter value and genre menus, the keyboards and the current tuner's recording folder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "records/guidetime.h"
#include "shelltv/reclist.h"
#include "shelltv/reclisttools.h"
#include "skin/genprogress.h"
#include "skin/genwait.h"
#include "skin/popups.h"
#include "tv/TunerSettings.h"

namespace fs = std::filesystem;

namespace {

// Also the size of one copy chunk: a copy stopped before chunk 100 leaves exactly 100 of these.
constexpr int64_t kMiB = 1048576;

// A fresh folder for one test under the test's temporary folder.
class Fixture {
public:
    // The folder name joins suite, test and process id, so test programs running side by side do
    // not share a folder. The object must be made while a test is running, since there is no
    // current test info otherwise. Two of them alive in one test would share the folder, so the
    // loops below make one per case.
    Fixture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = plat::joinPath(plat::tempFolder(), std::string("reclisttools-") + info->test_suite_name() + "-" +
                                                        info->name() + "-" + std::to_string(::getpid()));
        // Clears what an interrupted run with the same process id may have left; a missing folder
        // is no error here.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~Fixture() { fs::remove_all(m_root); }
    std::string Path(const std::string& rel) const { return plat::joinPath(m_root, rel); }
    // A file of that size (sparse above a few bytes) with its folders.
    std::string File(const std::string& rel, int64_t size = 3) const {
        const std::string p = Path(rel);
        fs::create_directories(fs::path(p).parent_path());
        // Below 64 bytes the content is that many "x". From 64 up the file is first written empty
        // and then stretched, so that a 150 MiB recording costs almost no time or disk space and
        // reads as zeros.
        EXPECT_TRUE(plat::writeFileAtomic(p, size < 64 ? std::string(static_cast<size_t>(size), 'x') : std::string()));
        if (size >= 64) fs::resize_file(p, static_cast<uintmax_t>(size));
        return p;
    }
    std::string Folder(const std::string& rel) const {
        // An existing folder is accepted, so this also serves to get the path of a folder made
        // earlier.
        fs::create_directories(Path(rel));
        return Path(rel);
    }
    // The names under the folder, sorted, with "/" after folders.
    std::vector<std::string> Listing(const std::string& rel = {}) const {
        // Walks the whole tree, hidden files included, and gives paths relative to the folder
        // asked for. An empty folder gives an empty list, while a missing one throws, so a
        // comparison with an empty list also proves that the folder is still there.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(rel.empty() ? m_root : Path(rel)))
            out.push_back(fs::relative(e.path(), rel.empty() ? m_root : Path(rel)).string() +
                          (e.is_directory() ? "/" : ""));
        // The directory iterator promises no order. After sorting, a folder comes directly before
        // its contents, because its name is a prefix of theirs.
        std::sort(out.begin(), out.end());
        return out;
    }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

using Names = std::vector<std::string>;

// --- deleting ----------------------------------------------------------------------------------

TEST(RecordingDelete, RemovesTheCompanionsOfItsKind) {
    // Each case compares the whole tree after the delete, so a file removed too many fails as
    // surely as one left behind. In the dvr-ms case Show_0.sbe and Show_7.sbe go, Show_12.sbe
    // stays because its part has two characters, and Show_0.sbe.txt stays because its name does
    // not end in .sbe.
    struct Case {
        const char* what;
        Names files;        // the fixture
        const char* recording;
        Names left;         // what remains
        const char* released;  // the picture released before it went
    } cases[] = {
        {"mpg: information (and its writers' lock), picture and the player's file go, sbe files stay",
         {"News.mpg", "News.my", "News.tvrinf", ".News.tvrinf.lock", "News.bmp", "News_0.sbe", "News_1.sbe", "Other.mpg"},
         "News.mpg",
         {"News_0.sbe", "News_1.sbe", "Other.mpg"},
         "News.bmp"},
        {"dvr-ms: its one-character sbe parts go, others stay",
         {"Show.dvr-ms", "Show.tvrinf", "Show_0.sbe", "Show_7.sbe", "Show_12.sbe", "Other_0.sbe", "Show_0.sbe.txt"},
         "Show.dvr-ms",
         {"Other_0.sbe", "Show_0.sbe.txt", "Show_12.sbe"},
         "Show.bmp"},
        {"extension compared without case",
         {"Loud.DVR-MS", "Loud_1.sbe", "Loud.bmp"},
         "Loud.DVR-MS",
         {},
         "Loud.bmp"},
        {"no extension: the name is the base",
         {"Clip", "Clip.tvrinf", "Clip.bmp", "Clip_0.sbe"},
         "Clip",
         {"Clip_0.sbe"},
         "Clip.bmp"},
        {"a dot in the folder is no extension: files beside the folder stay",
         {"season.2008/Clip", "season.2008/Clip.tvrinf", "season.my", "season.tvrinf", "season.bmp"},
         "season.2008/Clip",
         {"season.2008/", "season.bmp", "season.my", "season.tvrinf"},
         "season.2008/Clip.bmp"},
        {"companions missing: the recording alone goes",
         {"Lone.ts"},
         "Lone.ts",
         {},
         "Lone.bmp"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        for (const std::string& f : c.files) fx.File(f);
        std::vector<std::string> released;
        // The callback stands for the picture cache, which has to let go of a picture before its
        // file is deleted.
        reclist::DeleteRecordingFiles(fx.Path(c.recording), [&](const std::string& p) {
            released.push_back(p);
            // A picture of the fixture is still there when the cache lets it go.
            const std::string rel = fs::relative(p, fx.Root()).string();
            // Being called with the file still on disk proves that the release comes before the
            // removal. Without a picture, as for Lone.ts, both sides are false and the callback
            // still gets the name Lone.bmp.
            EXPECT_EQ(plat::fileExists(p), std::find(c.files.begin(), c.files.end(), rel) != c.files.end()) << c.what;
        });
        EXPECT_EQ(fx.Listing(), c.left) << c.what;
        // Comparing with a one-element list also checks that the release happens exactly once for
        // a recording, whether or not it has a picture.
        EXPECT_EQ(released, Names{fx.Path(c.released)}) << c.what;
    }
}

TEST(RecordingDelete, RemovesTheEmptiedSubFolderButNeverARoot) {
    // The cases fix three rules: the folder must be completely empty, it must lie below a root
    // without being one, and its parents are left alone. For rec/A/B/a.mpg only B goes, though A
    // is then empty as well. The folder record/x is not below rec, since a matching start of the
    // name is not enough.
    struct Case {
        const char* what;
        Names files;
        Names roots;
        const char* recording;  // deleted first, then the folder clean-up
        // The expected return value: whether the folder was removed.
        bool removed;
        Names left;
    } cases[] = {
        {"only recording of a programme's sub-folder", {"rec/News/a.mpg"}, {"rec"}, "rec/News/a.mpg", true, {"rec/"}},
        {"last recording directly in the root", {"rec/a.mpg"}, {"rec"}, "rec/a.mpg", false, {"rec/"}},
        {"another recording left", {"rec/News/a.mpg", "rec/News/b.mpg"}, {"rec"}, "rec/News/a.mpg", false,
         {"rec/", "rec/News/", "rec/News/b.mpg"}},
        {"only the recording's own folder goes", {"rec/A/B/a.mpg"}, {"rec"}, "rec/A/B/a.mpg", true, {"rec/", "rec/A/"}},
        {"a hidden file of another program keeps it", {"rec/News/a.mpg", "rec/News/.thumbs"}, {"rec"}, "rec/News/a.mpg",
         false, {"rec/", "rec/News/", "rec/News/.thumbs"}},
        {"no root known: nothing goes", {"rec/News/a.mpg"}, {}, "rec/News/a.mpg", false, {"rec/", "rec/News/"}},
        {"a root written with a trailing slash", {"rec/a.mpg"}, {"rec/"}, "rec/a.mpg", false, {"rec/"}},
        {"a folder whose name only begins like the root", {"record/x/a.mpg"}, {"rec"}, "record/x/a.mpg", false,
         {"record/", "record/x/"}},
        {"the second folder of a catalogue is a root too", {"tv/more/a.mpg"}, {"tv", "tv/more"}, "tv/more/a.mpg", false,
         {"tv/", "tv/more/"}},
        {"a sub-folder of the catalogue's second folder", {"tv/more/x/a.mpg"}, {"tv", "tv/more"}, "tv/more/x/a.mpg", true,
         {"tv/", "tv/more/"}},
    };
    for (const Case& c : cases) {
        Fixture fx;
        for (const std::string& f : c.files) fx.File(f);
        Names roots;
        for (const std::string& r : c.roots) roots.push_back(fx.Path(r));
        const std::string rec = fx.Path(c.recording);
        // The recording has to go first, or its folder could not be empty. The next call gets the
        // path of a file that no longer exists and works from its folder.
        reclist::DeleteRecordingFiles(rec);
        EXPECT_EQ(reclist::RemoveEmptiedFolder(rec, roots), c.removed) << c.what;
        EXPECT_EQ(fx.Listing(), c.left) << c.what;
    }
}

// --- texts and names ---------------------------------------------------------------------------

TEST(RecordingTools, FreeSpaceTexts) {
    // The unit changes only above a limit, not at it: exactly 1 MiB is still given in bytes and
    // exactly 1 GiB still as 1024.00 MB. GB is the largest unit, so 3 TiB reads 3072.00 GB. One
    // byte over 1 MiB rounds to 1.00 MB.
    struct Case {
        // No value means that the free space is unknown, and then the path stands alone. Zero is a
        // known value and is shown.
        std::optional<int64_t> bytes;
        const char* text;
    } cases[] = {
        {std::nullopt, "/m"},
        {0, "/m\n(0 bytes free)"},
        {kMiB, "/m\n(1048576 bytes free)"},
        {kMiB + 1, "/m\n(1.00 MB free)"},
        {int64_t(1) << 30, "/m\n(1024.00 MB free)"},
        {(int64_t(5) << 30) + (int64_t(1) << 29), "/m\n(5.50 GB free)"},
        {int64_t(3) << 40, "/m\n(3072.00 GB free)"},
    };
    for (const Case& c : cases) EXPECT_EQ(reclist::FreeSpaceLabel("/m", c.bytes), c.text);
    Fixture fx;
    const std::string shown = reclist::FreeSpaceText(fx.Root());
    // The real free space changes from run to run, so only the fixed beginning and end of the text
    // are compared.
    EXPECT_TRUE(shown.starts_with(fx.Root() + "\n(") && shown.ends_with(" free)")) << shown;
    // For a missing folder no free space can be found, which gives the bare path as in the first
    // case above.
    EXPECT_EQ(reclist::FreeSpaceText(fx.Path("missing")), fx.Path("missing"));
    // Empty pieces between, before and after the semicolons are dropped.
    EXPECT_EQ(reclist::PathFolders(";/a;;/b;"), (Names{"/a", "/b"}));
}

TEST(RecordingTools, MovieFolderNames) {
    // The name comes from the folder directly holding the recording, if that is below the
    // recording folder, compared without case, and else from the title. Characters not allowed in
    // a name become blanks and the ends are trimmed: "Who? What" gets two blanks, one for the "?"
    // and its own. The fallback "Recorded TV" is for a title that is empty from the start, so
    // "?*<>" ends as an empty name.
    struct Case {
        const char* path;
        // When this is empty, the recording's direct folder gives the name. A file at the very top
        // has no such folder, and its title is used.
        const char* recordingFolder;
        const char* title;
        const char* name;
    } cases[] = {
        {"/rec/News/a.mpg", "/rec", "Evening News", "News"},
        {"/REC/News/a.mpg", "/rec", "Evening News", "News"},
        {"/rec/a.mpg", "/rec", "  Evening News ", "Evening News"},
        {"/rec/a.mpg", "/rec", "", "Recorded TV"},
        {"/rec/a.mpg", "/rec", "Who? What: When/Where", "Who  What  When Where"},
        {"/rec/a.mpg", "/rec", "?*<>", ""},
        {"/record/x/a.mpg", "/rec", "Title", "Title"},
        {"/rec/A/B/a.mpg", "/rec", "Title", "B"},
        {"/cat/Films/a.mpg", "", "Title", "Films"},
        {"/a.mpg", "", "Title", "Title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reclist::MovieFolderName(c.path, c.recordingFolder, c.title), c.name) << c.path << " " << c.title;
}

TEST(RecordingTools, MovieInformationOfAProgramme) {
    CProgData p;
    p.m_sProgName = "Evening News";
    // The subtitle is joined to the title with " : ", and its angle brackets and ampersand must
    // come out escaped in the golden text.
    p.m_sProgSubTitle = "Late <edition> & more";
    p.m_sProgDesc = "Today's news.";
    p.m_sProgRating = "TV-G";
    p.m_arCategories = {"News", "Talk"};
    p.m_sProgYear = "2008";
    p.m_start = GuideTimeFromFields(2008, 1, 31, 20, 30);
    // The extra 59 seconds check that the running time is cut to whole minutes: 5459 / 60 gives
    // 90, not 91.
    p.m_end = p.m_start + 90 * 60 + 59;
    // The role is compared without case, so "actor" counts as an actor. Everyone else, the host
    // included, is listed under the directors.
    p.m_arCrew = {{"Actor", "Ann", "Lee"}, {"Director", "Bo", "Ray"}, {"actor", "Cy", "Dee"}, {"Host", "Di", "Fay"}};
    const std::string golden =
        "<DVD><Title>Evening News : Late &lt;edition&gt; &amp; more</Title><Overview>Today's news.</Overview>"
        "<Genres><Genre>News</Genre><Genre>Talk</Genre></Genres>"
        "<Actors><Actor><FirstName>Ann</FirstName><LastName>Lee</LastName><Role/></Actor>"
        "<Actor><FirstName>Cy</FirstName><LastName>Dee</LastName><Role/></Actor></Actors>"
        "<Directors><Director><FirstName>Bo</FirstName><LastName>Ray</LastName></Director>"
        "<Director><FirstName>Di</FirstName><LastName>Fay</LastName></Director></Directors>"
        "<Rating>TV-G</Rating><ProductionYear>2008</ProductionYear><RunningTime>90</RunningTime></DVD>";
    EXPECT_EQ(DvdInfoXml(reclist::MovieInfo(p)), golden);

    // The running time within one day; a recording without information has end 0.
    struct Case {
        // The minutes come from the difference after whole days are taken off, and the sign is
        // kept. So 86400 + 600 gives 600 seconds or "10", 2 * 86400 + 61 leaves 61 seconds or "1",
        // and an end 600 seconds before the start gives "-10".
        GuideTime start, end;
        const char* minutes;
    } cases[] = {
        {1000, 1000 + 3599, "59"},
        {0, 86400 + 600, "10"},
        {0, 2 * 86400 + 61, "1"},
        {600, 0, "-10"},
    };
    for (const Case& c : cases) EXPECT_EQ(reclist::RunningTimeText(c.start, c.end), c.minutes) << c.start << " " << c.end;
    CProgData bare;
    bare.m_sProgName = "Evening News _20080131203000-5";
    // The end stays 0, so the difference is -1201811400. Without its 13909 whole days, -73800
    // seconds remain, which is the -1230 minutes expected below. Fields that are empty get no
    // element at all.
    bare.m_start = 1201811400;
    EXPECT_EQ(DvdInfoXml(reclist::MovieInfo(bare)),
              "<DVD><Title>Evening News _20080131203000-5</Title><RunningTime>-1230</RunningTime></DVD>");
}

// --- the chunked copy --------------------------------------------------------------------------

// A soft file-size limit for the life of the object.
class FileSizeLimit {
public:
    // The limit holds for the whole process and makes a write past that size fail, which plays the
    // part of a full disk. The kernel also sends SIGXFSZ for such a write, so the write returns an
    // error only while that signal is ignored or handled.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Starting from the old values keeps the hard limit. A process without privileges could
        // not raise that again, and the destructor could then not restore the old state.
        rlimit l = m_old;
        l.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    // Put back at the end of the scope, so that files written later are not cut off.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

TEST(RecordingCopy, ChunksStopsAndFullDisk) {
    Fixture fx;
    // 150 full chunks and a last one of 5 bytes, enough to pass the hundredth chunk, where the
    // callback is asked a second time.
    const std::string big = fx.File("big.mpg", 150 * kMiB + 5);
    std::vector<int64_t> asked;
    // The callback gets the number of the next chunk, and false ends the copy. At 0 the test 0 <
    // 100 lets it go on; at 100 it stops it.
    EXPECT_EQ(reclist::CopyInChunks(big, fx.Path("copy.mpg"), [&](int64_t c) {
                  asked.push_back(c);
                  return c < 100;
              }),
              reclist::CopyEnd::Stopped);
    // Asked before chunks 0 and 100 only; stopped before the 100th, the part copied stays.
    EXPECT_EQ(asked, (std::vector<int64_t>{0, 100}));
    EXPECT_EQ(plat::fileSize(fx.Path("copy.mpg")), 100 * kMiB);
    fs::remove(fx.Path("copy.mpg"));

    // The odd 7 bytes make the last chunk a short one, so the size check below shows that the
    // remainder is copied too.
    const std::string small = fx.File("small.mpg", 3 * kMiB + 7);
    EXPECT_EQ(reclist::CopyInChunks(small, fx.Path("whole.mpg")), reclist::CopyEnd::Copied);
    EXPECT_EQ(plat::fileSize(fx.Path("whole.mpg")), 3 * kMiB + 7);
    // A target that is the source itself (also through a link) is left whole.
    fs::create_symlink(small, fx.Path("link.mpg"));
    // The copy has to notice this before it opens the target, because opening it for writing would
    // empty the source. Comparing path texts would not do, since the link has another name.
    EXPECT_EQ(reclist::CopyInChunks(small, small), reclist::CopyEnd::SameFile);
    EXPECT_EQ(reclist::CopyInChunks(small, fx.Path("link.mpg")), reclist::CopyEnd::SameFile);
    EXPECT_EQ(plat::fileSize(small), 3 * kMiB + 7);
    // The source is tried before a target is made, so a failure here leaves no empty file behind.
    EXPECT_EQ(reclist::CopyInChunks(fx.Path("missing.mpg"), fx.Path("none.mpg")), reclist::CopyEnd::NotOpened);
    EXPECT_FALSE(plat::fileExists(fx.Path("none.mpg")));
    {
        // Two chunks fit under the limit and the third does not. The inner scope lifts the limit
        // before the next check.
        FileSizeLimit limit(2 * kMiB);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(reclist::CopyInChunks(small, fx.Path("full.mpg")), reclist::CopyEnd::WriteFailed);
    }
    // After a failed write the partial target is removed, unlike after a stop, where the copied
    // part stays.
    EXPECT_FALSE(plat::fileExists(fx.Path("full.mpg")));
}

// --- the copy into a movie catalogue over a frame ----------------------------------------------

// What a message popup saw when it was asked.
struct Asked {
    std::string text;
    std::string wait;       // the frame's wait popup's text; empty without one
    int progressFile = -1;  // the progress popup's file number (it has the focus); -1 none
    // The number of files the progress popup counts to, or -1 without that popup.
    int progressFiles = -1;
};

// A frame whose menus and questions the test answers; each menu is kept.
class ToolsFrame : public CMainFrame {
public:
    // A copy of what the menu showed, taken because the menu object belongs to the caller and may
    // be gone when the test looks.
    struct Menu {
        std::string title;
        Names lines;  // "id text"
        bool fitHeight, keyStrip;
        // The selected value is a position in the list, counted from 0, not the id of a line.
        int minWidth, selected;
    };
    // Notes the menu and answers at once instead of showing it. The answer is the next queued
    // choice, which is a line id. With an empty queue it is -1, which callers take as cancelled,
    // so a test that queues nothing cancels each menu.
    int RunPopMenu(CPopMenu& menu) override {
        Menu m{menu.m_sTitle, {}, menu.m_bFitHeight, menu.m_bKeyStrip, menu.m_nMinWidth, menu.GetSelected()};
        for (const CMenuLineSel& l : menu.m_wndList.m_aLines) m.lines.push_back(std::to_string(l.m_nId) + " " + l.m_sText);
        menus.push_back(std::move(m));
        if (choices.empty()) return -1;
        const int id = choices.front();
        choices.pop_front();
        return id;
    }
    // Notes the message together with the popup on screen at that moment. A call with flags 4 is a
    // question and takes the next queued answer, or 0 (no) when none is left. A call with other
    // flags returns 1 and leaves the queue alone, so plain messages do not use up answers.
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        Asked a;
        a.text = text;
        if (m_pWaitPopup) a.wait = m_pWaitPopup->GetText();
        // The progress popup is found through the focus. With another window or none in focus the
        // cast gives null and both numbers stay -1.
        if (auto* p = dynamic_cast<CGenProgress*>(plat::Window::fromHandle(plat::getFocus()))) {
            a.progressFile = p->m_nCurrent;
            a.progressFiles = p->m_nTotal;
        }
        asked.push_back(a);
        // Runs before the answer is given, while the popup still has the focus, so the hook can
        // post keys to it.
        if (onAsk) onAsk(text);
        if (flags != 4) return 1;
        if (answers.empty()) return 0;
        const int yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::vector<Menu> menus;
    // Line ids for the coming menus, used from the front.
    std::deque<int> choices;
    std::vector<Asked> asked;
    // 1 for yes and 0 for no, used from the front by questions only.
    std::deque<int> answers;
    std::function<void(const std::string&)> onAsk;
};

class MovieCopy : public ::testing::Test {
protected:
    // Builds a frame with two video modules and a music module between them. The copy's catalogue
    // menu should number the video catalogues through both modules, 0 to 2, and leave "Songs" out.
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        f_.m_sDataFolder = fx_.Folder("data");
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        auto movies = std::make_unique<CCatModule>();
        movies->m_nModule = CCatModule::modVideos;
        movies->m_arCatalogs.push_back(Catalog("Films", fx_.Folder("films")));
        // The doubled semicolon makes an empty entry, which must not turn up as a third line in
        // the folder menu.
        movies->m_arCatalogs.push_back(Catalog("Two Disks", fx_.Folder("diskA") + ";;" + fx_.Folder("diskB")));
        auto music = std::make_unique<CCatModule>();
        music->m_nModule = CCatModule::modMusic;
        music->m_arCatalogs.push_back(Catalog("Songs", fx_.Folder("songs")));
        auto more = std::make_unique<CCatModule>();
        more->m_nModule = CCatModule::modVideos;
        // The folder lies below a plain file, so it cannot be created whatever rights the user
        // running the test has.
        more->m_arCatalogs.push_back(Catalog("Unwritable", fx_.File("plainfile") + "/below"));
        f_.m_catalogs.push_back(std::move(movies));
        f_.m_catalogs.push_back(std::move(music));
        f_.m_catalogs.push_back(std::move(more));
        prog_.m_sProgName = "Evening News";
        prog_.m_start = GuideTimeFromFields(2008, 1, 31, 20, 30);
        prog_.m_end = prog_.m_start + 3600;
    }
    // The windows go here, while the frame and the application object still exist.
    void TearDown() override { frame_test::DestroyFrameWindows(f_); }
    static CCatRec Catalog(const std::string& name, const std::string& path) {
        CCatRec c;
        c.m_sName = name;
        c.m_sPath = path;
        return c;
    }
    // The placeholder text makes a missing file show up in the failure message instead of looking
    // like an empty one.
    std::string Info(const std::string& rel) { return plat::readFile(fx_.Path(rel)).value_or("(none)"); }

    // Declared first and so destroyed last: the temporary folder outlives the frame that works in
    // it.
    Fixture fx_;
    CKetTVPVRApp app_;
    ToolsFrame f_;
    CProgData prog_;
};

TEST_F(MovieCopy, SmallRecordingUnderTheWaitPopupAndARefusedExistsQuestion) {
    // 900 KiB is below the 1 MiB limit, so the wait popup is used. The sub-folder News gives the
    // movie folder its name.
    const std::string rec = fx_.File("rec/News/news.mpg", 900 * 1024);
    fx_.File("rec/News/news.bmp", 10);
    // Two bytes here against ten in the source, so the size tells afterwards whether the picture
    // was replaced.
    fx_.File("films/News/news.bmp", 2);  // the picture is there already
    // "Films" has a single folder, so no folder menu follows and one choice is enough.
    f_.choices = {0};
    f_.answers = {0};
    const reclist::CopyReport r = reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec"));

    ASSERT_EQ(f_.menus.size(), 1u);
    EXPECT_EQ(f_.menus[0].title, "@Copy To Catalog");
    EXPECT_EQ(f_.menus[0].lines, (Names{"0 Films", "1 Two Disks", "2 Unwritable"}));
    EXPECT_TRUE(f_.menus[0].fitHeight);
    EXPECT_FALSE(f_.menus[0].keyStrip);
    EXPECT_EQ(f_.menus[0].selected, 0);
    ASSERT_EQ(f_.asked.size(), 1u);
    EXPECT_EQ(f_.asked[0].text, "'news.bmp' already exists\r\nDo you want to copy anyway?");
    EXPECT_EQ(f_.asked[0].wait, "Moving Files...");
    EXPECT_EQ(f_.asked[0].progressFile, -1);
    EXPECT_FALSE(r.bigCopy);
    // The refused picture is missing from the report, and the refusal does not undo the recording
    // already copied.
    EXPECT_EQ(r.copied, Names{fx_.Path("films/News/news.mpg")});
    EXPECT_EQ(plat::fileSize(fx_.Path("films/News/news.mpg")), 900 * 1024);
    EXPECT_EQ(plat::fileSize(fx_.Path("films/News/news.bmp")), 2);  // refused: left as it was
    // The information file is written although the picture was refused. The programme lasts 3600
    // seconds, hence 60.
    EXPECT_EQ(Info("films/News/news.dvdinf"), "<DVD><Title>Evening News</Title><RunningTime>60</RunningTime></DVD>");
    EXPECT_EQ(f_.m_pWaitPopup, nullptr);
    // The recording and its files stay where they were.
    EXPECT_EQ(fx_.Listing("rec"), (Names{"News/", "News/news.bmp", "News/news.mpg"}));
}

TEST_F(MovieCopy, LargeRecordingUnderTheProgressPopupIntoAChosenFolder) {
    // At 3 MiB the progress popup is used. The file lies directly in the recording folder, so the
    // movie folder is named after the title.
    const std::string rec = fx_.File("rec/evening.ts", 3 * kMiB);
    fx_.File("rec/evening.bmp", 10);
    fx_.File("diskB/Evening News/evening.ts", 1);
    // The first 1 picks "Two Disks", the second picks diskB from its two folders.
    f_.choices = {1, 1};
    f_.answers = {1};
    const reclist::CopyReport r = reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec"));

    ASSERT_EQ(f_.menus.size(), 2u);
    const ToolsFrame::Menu& base = f_.menus[1];
    EXPECT_EQ(base.title, "@Save Base");
    EXPECT_EQ(base.minWidth, 450);
    EXPECT_TRUE(base.fitHeight);
    EXPECT_FALSE(base.keyStrip);
    ASSERT_EQ(base.lines.size(), 2u);
    EXPECT_TRUE(base.lines[0].starts_with("0 " + fx_.Path("diskA") + "\n(")) << base.lines[0];
    EXPECT_TRUE(base.lines[1].starts_with("1 " + fx_.Path("diskB") + "\n(")) << base.lines[1];
    ASSERT_EQ(f_.asked.size(), 1u);
    EXPECT_EQ(f_.asked[0].text, "'evening.ts' already exists\r\nDo you want to copy anyway?");
    EXPECT_EQ(f_.asked[0].wait, "");
    // The count starts at 1 and covers the recording and its picture. The information file is not
    // counted.
    EXPECT_EQ(f_.asked[0].progressFile, 1);
    EXPECT_EQ(f_.asked[0].progressFiles, 2);
    EXPECT_TRUE(r.bigCopy);
    EXPECT_EQ(fx_.Listing("diskB"),
              (Names{"Evening News/", "Evening News/evening.bmp", "Evening News/evening.dvdinf", "Evening News/evening.ts"}));
    // The one-byte file that was there is replaced by the whole recording, as the question was
    // answered with yes.
    EXPECT_EQ(plat::fileSize(fx_.Path("diskB/Evening News/evening.ts")), 3 * kMiB);
    EXPECT_EQ(r.infoFile, fx_.Path("diskB/Evening News/evening.dvdinf"));
    EXPECT_EQ(fx_.Listing("diskA"), Names{});
}

TEST_F(MovieCopy, NothingWithoutAChoiceOrAFolder) {
    const std::string rec = fx_.File("rec/a.mpg", 10);
    // The catalogue menu cancelled, then the folder menu cancelled.
    EXPECT_TRUE(reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec")).target.empty());
    // The queue holds the catalogue choice only, so the folder menu that follows finds it empty
    // and is cancelled.
    f_.choices = {1};
    EXPECT_TRUE(reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec")).target.empty());
    // One menu from the first call and two from the second.
    EXPECT_EQ(f_.menus.size(), 3u);
    // A movie folder that cannot be made is reported and nothing is written.
    f_.choices = {2};
    EXPECT_TRUE(reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec")).target.empty());
    // The total is one, so the two cancelled calls above showed no message.
    ASSERT_EQ(f_.asked.size(), 1u);
    EXPECT_EQ(f_.asked[0].text, "@Failed to Create the Directory");
    EXPECT_EQ(fx_.Listing("films"), Names{});
    EXPECT_EQ(fx_.Listing("diskA"), Names{});
}

TEST_F(MovieCopy, FullDiskRemovesThePartialTargetWithOneMessage) {
    const std::string rec = fx_.File("rec/full.mpg", 3 * kMiB);
    fx_.File("rec/full.bmp", 10);
    // After a failed copy an old information file would describe a movie that is no longer there,
    // so it is expected to go as well.
    fx_.File("films/Evening News/full.dvdinf", 5);  // of an earlier copy
    f_.choices = {0};
    // Declared outside the scope so that the limit is lifted before the results are checked.
    reclist::CopyReport r;
    {
        // The 3 MiB recording fails in its third chunk. The small picture would fit, but it must
        // not be copied after the failure.
        FileSizeLimit limit(2 * kMiB);
        ASSERT_TRUE(limit.ok());
        r = reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec"));
    }
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.infoFile.empty());
    ASSERT_EQ(f_.asked.size(), 1u);
    EXPECT_EQ(f_.asked[0].text, "@Failed to Copy the Recording");
    // The folder made for the movie stays, but it is empty: no partial recording, no picture and
    // no old information file.
    EXPECT_EQ(fx_.Listing("films"), Names{"Evening News/"});
    EXPECT_TRUE(plat::fileExists(rec));
}

TEST_F(MovieCopy, StopKeepsThePartCopiedAndCopiesNoFurtherFile) {
    // 150 chunks, so the copy looks for a stop request twice, before chunk 0 and before chunk 100.
    const std::string rec = fx_.File("rec/long.mpg", 150 * kMiB);
    fx_.File("rec/long.bmp", 10);
    fx_.File("films/Evening News/long.mpg", 1);
    f_.choices = {0};
    // Yes to copying over the old file, no to the first stop request, yes to the second; each
    // stop request is Escape on the progress popup, served at the next hundredth chunk.
    f_.answers = {1, 0, 1};
    // Each question, the one about the existing file included, puts an Escape in the popup's queue
    // for the next look. The first is served before chunk 0 and answered with no, which posts the
    // second; that one is answered with yes before chunk 100. Posting rather than sending leaves
    // the key until the copy handles messages.
    f_.onAsk = [](const std::string&) {
        if (auto* p = dynamic_cast<CGenProgress*>(plat::Window::fromHandle(plat::getFocus())))
            plat::postMessage(p->handle(), plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    };
    const reclist::CopyReport r = reclist::CopyRecordingToMovies(f_, rec, prog_, fx_.Path("rec"));
    f_.onAsk = {};
    Names texts;
    for (const Asked& a : f_.asked) texts.push_back(a.text);
    EXPECT_EQ(texts, (Names{"'long.mpg' already exists\r\nDo you want to copy anyway?", "@Do you want stop copying ?",
                            "@Do you want stop copying ?"}));
    EXPECT_EQ(f_.asked[2].progressFile, 1);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(plat::fileSize(fx_.Path("films/Evening News/long.mpg")), 100 * kMiB);
    EXPECT_FALSE(plat::fileExists(fx_.Path("films/Evening News/long.bmp")));
    // The information file is written even after a stop, next to the part that was kept.
    EXPECT_TRUE(plat::fileExists(fx_.Path("films/Evening News/long.dvdinf")));
    // A recording stopped halfway does not count as copied.
    EXPECT_TRUE(r.copied.empty());
}

// --- the provider's commands over a frame ------------------------------------------------------

// The list's provider over a frame with a list window, recordings in a fixture folder and the
// recorded-TV catalogues the test names.
class RecListTools : public ::testing::Test {
protected:
    // Makes a frame whose recorded-TV list sorts by title, so the rows come in the order Alpha,
    // Beta, Gamma whatever the file times are. The tests add recordings first and then call
    // InitData to scan them.
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        f_.m_sDataFolder = fx_.Folder("data");
        // The event log is written to this folder, and EventLog reads it from there.
        fx_.Folder("data/Logs");
        f_.m_nRecListSort = 0;  // by title, ascending
        f_.m_bRecListAscending = true;
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        auto p = std::make_unique<CRecListDataProvider>(&f_);
        // A borrowed pointer for the tests; the frame owns the provider from the next line on.
        p_ = p.get();
        f_.m_pRecListProvider = std::move(p);
        f_.m_pViewList = std::make_unique<CViewListWnd>(p_, &f_);
        ASSERT_TRUE(f_.m_pViewList->Create(f_.handle(), {0, 0, 400, 300}));
        // No categories, so the list is read from the recording folder.
        Settings("", fx_.Folder("rec"));
    }
    void TearDown() override {
        // The TV view only borrows the handle of tvWindow_. It is cleared before that window goes,
        // so the view is not left with a dead handle. The list window goes before the frame's
        // window, which is its parent.
        if (f_.m_pTVView) f_.m_pTVView->m_hWnd = plat::kNoWindow;
        tvWindow_.reset();
        f_.m_pViewList.reset();
        frame_test::DestroyFrameWindows(f_);
        // The profile is shared by the tests of one process, so entries left here would change
        // which recordings later tests see.
        plat::appProfile().deleteEntry("Settings", "DefRecordingCats");
        plat::appProfile().deleteEntry("Settings", "DefRecordingPath");
    }
    static void Settings(const std::string& cats, const std::string& path) {
        plat::appProfile().writeString("Settings", "DefRecordingCats", cats);
        plat::appProfile().writeString("Settings", "DefRecordingPath", path);
    }
    // The recorded-TV catalogues (name, folders relative to the fixture, password when
    // protected).
    void Catalogs(const std::vector<std::array<std::string, 3>>& cats) {
        // Each call adds a module of its own. The folders are made in the fixture, and an empty
        // password means an unprotected catalogue.
        auto m = std::make_unique<CCatModule>();
        m->m_nModule = CCatModule::modRecordedTV;
        for (const auto& [name, folders, password] : cats) {
            CCatRec c;
            c.m_sName = name;
            for (const std::string& one : plat::split(folders, ';', false))
                c.m_sPath += (c.m_sPath.empty() ? "" : ";") + fx_.Folder(one);
            c.m_bProtected = !password.empty();
            c.m_sPassword = password;
            m->m_arCatalogs.push_back(std::move(c));
        }
        f_.m_catalogs.push_back(std::move(m));
    }
    // A recording with an information file holding its title and genres.
    std::string Recording(const std::string& rel, const std::string& title, const Names& genres = {},
                          const std::string& year = {}) {
        // Title, genres and year go into the XML unescaped, so they must not contain markup
        // characters. The year element is left out when empty, which gives a recording without a
        // year.
        const std::string path = fx_.File(rel, 10);
        std::string info = "<recordedindo><program><title>" + title + "</title>";
        if (!year.empty()) info += "<year>" + year + "</year>";
        info += "<genres>";
        for (const std::string& g : genres) info += "<genre>" + g + "</genre>";
        info += "</genres></program></recordedindo>";
        EXPECT_TRUE(plat::writeFileAtomic(reclist::RecordingBase(path) + ".tvrinf", info));
        return path;
    }
    Names Rows() const {
        // The titles as the list shows them, after sorting and filtering, not as the files lie on
        // disk.
        Names rows;
        for (int i = 0; i < p_->GetDataCount(-1); ++i) rows.push_back(p_->ShownAt(i)->m_Prog.m_sProgName);
        return rows;
    }
    void Cursor(int index) {
        // Sets the list's fields directly, without keys or scrolling. The top row is 0, so the row
        // equals the index, and an index below 0 stands for a list without a cursor.
        CViewListWnd& w = *f_.m_pViewList;
        w.m_nTopRow = 0;
        w.m_nCurIndex = index;
        w.m_nCursorRow = index < 0 ? -1 : index;
        w.m_nCursorCol = index < 0 ? -1 : 0;
    }
    // The TV view with a window and the tuner settings of a file in the fixture.
    CTunerSettings& TVWindow(const std::string& recordedPath, const std::string& cats) {
        tuner_ = std::make_unique<CTunerSettings>();
        // Loading ties the settings to this file even if it does not exist yet, so a later save
        // goes there and can be read back. The two values below are set afterwards so that loading
        // does not replace them.
        tuner_->Load(fx_.Path("data/Settings.xml"));
        tuner_->m_sRecordedPath = recordedPath;
        tuner_->m_sRecordedTVCats = cats;
        // A plain child window is enough, since the commands look for a live window handle and not
        // for a picture.
        tvWindow_ = std::make_unique<plat::Window>();
        plat::CreateParams cp;
        cp.className = "NuvadexTestTV";
        cp.style = plat::WS_CHILD;
        cp.parent = f_.handle();
        cp.rect = {0, 0, 10, 10};
        EXPECT_TRUE(tvWindow_->create(cp));
        CTVView& tv = f_.TVView();
        // The view borrows the settings, which tuner_ owns. The reference returned is good until
        // the next call or the end of the test.
        tv.m_pSettings = tuner_.get();
        tv.m_hWnd = tvWindow_->handle();
        return *tuner_;
    }
    void Events(const std::string& actions) {
        // The actions go in as XML below event 105. With an empty text the event has no action but
        // is still written to the log.
        ASSERT_TRUE(plat::writeFileAtomic(
            plat::joinPath(f_.m_sDataFolder, "Events.xml"),
            "<events><module name='System'/><module name='TV'><params><param name='chanName' type='string'/>"
            "<param name='progName' type='string'/><param name='playLength' type='int'/></params>"
            "<event id='105' name='RecordingDeleted'>" + actions + "</event></module></events>"));
        ASSERT_TRUE(f_.m_events.Load(f_.m_sDataFolder));
    }
    std::string EventLog() { return plat::readFile(plat::joinPath(f_.m_sDataFolder, "Logs/Events.log")).value_or(""); }

    Fixture fx_;
    CKetTVPVRApp app_;
    ToolsFrame f_;
    CRecListDataProvider* p_ = nullptr;
    std::unique_ptr<plat::Window> tvWindow_;
    std::unique_ptr<CTunerSettings> tuner_;
};

TEST_F(RecListTools, CommandWordsAndTheToolsMenu) {
    // An empty list: the tools show nothing and report the word as handled.
    p_->InitData();
    Cursor(0);
    EXPECT_TRUE(p_->OnCommand("_reclist_tools_", 0));
    EXPECT_TRUE(f_.menus.empty());
    Recording("rec/a.mpg", "Alpha");
    Recording("rec/b.mpg", "Beta");
    p_->InitData();
    ASSERT_EQ(Rows(), (Names{"Alpha", "Beta"}));
    Cursor(-1);
    EXPECT_TRUE(p_->OnCommand("_reclist_tools_", 0));  // no cursor
    EXPECT_TRUE(f_.menus.empty());
    Cursor(1);
    // The empty queue cancels the menu, which is still recorded. The result is false here, though
    // the word was recognised, so it does not tell whether a menu was shown.
    EXPECT_FALSE(p_->OnCommand("_RECLIST_TOOLS_", 0));  // words compare without case
    ASSERT_EQ(f_.menus.size(), 1u);
    EXPECT_EQ(f_.menus[0].title, "@Recorded TV Tools");
    EXPECT_EQ(f_.menus[0].lines, (Names{"1 @Delete Recording", "2 @Edit Recording Title", "3 @Copy To Movies Catalog"}));
    EXPECT_TRUE(f_.menus[0].fitHeight);
    EXPECT_FALSE(f_.menus[0].keyStrip);
    EXPECT_EQ(f_.menus[0].selected, 0);
    // None of these words opens a menu or asks anything; the counts below confirm that.
    for (const char* word : {"_reclist_sort_type_", "_reclist_view_type_", "_reclist_unknown_", ""})
        EXPECT_FALSE(p_->OnCommand(word, 0)) << word;
    EXPECT_EQ(f_.menus.size(), 1u);
    EXPECT_TRUE(f_.asked.empty());

    // With a category the password line; with the TV view's window also the recording path.
    Catalogs({{"Shows", "rec", ""}});
    Settings("Shows", "");
    p_->InitData();
    Cursor(0);
    p_->OnCommand("_reclist_tools_", 0);
    EXPECT_EQ(f_.menus.back().lines.back(), "24 @Set Catalog Password");
    // The recording path belongs to a tuner, so its line needs the TV view's window and its
    // settings.
    TVWindow(fx_.Path("rec"), "Shows");
    p_->InitData();
    Cursor(0);
    p_->OnCommand("_reclist_tools_", 0);
    EXPECT_EQ(f_.menus.back().lines, (Names{"1 @Delete Recording", "2 @Edit Recording Title", "3 @Copy To Movies Catalog",
                                            "24 @Set Catalog Password", "25 @Set Recording Path"}));
}

TEST_F(RecListTools, DeleteAsksThenRemovesTheRecordingItsFilesAndItsEmptiedFolder) {
    // Without an action nothing takes the event over, so the delete goes ahead and the log can be
    // checked.
    Events("");
    const std::string a = Recording("rec/News/a.mpg", "Alpha");
    fx_.File("rec/News/a.bmp");
    fx_.File("rec/News/a.my");
    Recording("rec/b.mpg", "Beta");
    Recording("rec/c.mpg", "Gamma");
    p_->InitData();
    ASSERT_EQ(Rows(), (Names{"Alpha", "Beta", "Gamma"}));

    // Refused: nothing goes.
    Cursor(2);
    f_.answers = {0};
    EXPECT_TRUE(p_->OnCommand("_reclist_delete_", 0));
    EXPECT_EQ(f_.asked.back().text, "@Are you sure you want to delete this recording ?");
    EXPECT_EQ(Rows(), (Names{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(plat::fileExists(fx_.Path("rec/c.mpg")));
    // The event is raised after the question, so a refused delete leaves no entry.
    EXPECT_EQ(EventLog().find("RecordingDeleted"), std::string::npos);

    // Confirmed: the last row goes and the cursor moves to the new last one; event 105 names it.
    f_.answers = {1};
    EXPECT_TRUE(p_->OnCommand("_reclist_delete_", 0));
    EXPECT_EQ(Rows(), (Names{"Alpha", "Beta"}));
    // The cursor was at 2 and two rows are left, so it drops to index 1.
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 1);
    EXPECT_EQ(f_.m_pViewList->m_nCursorRow, 1);
    // The information file made here names no channel and no times, so the channel and the length
    // appear as 0.
    EXPECT_NE(EventLog().find("Event: RecordingDeleted\r\n------------------\r\nchanName = 0\r\nprogName = Gamma\r\nplayLength = 0\r\n"),
              std::string::npos)
        << EventLog();

    // Through the tools menu: the only recording of a programme's folder, with its companions
    // and the folder; the recording folder itself stays when its last recording goes.
    Cursor(0);
    // This is the id of the delete line in the tools menu; the answer below then goes to the
    // question it leads to.
    f_.choices = {1};
    f_.answers = {1};
    EXPECT_FALSE(p_->OnCommand("_reclist_tools_", 0));
    EXPECT_EQ(Rows(), Names{"Beta"});
    EXPECT_FALSE(plat::fileExists(a));
    // The folder News is gone with its recording, picture, .my file and information file, while
    // the files of Beta are untouched.
    EXPECT_EQ(fx_.Listing("rec"), (Names{"b.mpg", "b.tvrinf"}));
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
    Cursor(0);
    f_.answers = {1};
    EXPECT_TRUE(p_->OnCommand("_reclist_delete_", 0));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(plat::folderExists(fx_.Path("rec")));
    // An empty list leaves the index at 0 and not at -1, so the next delete has to check the
    // number of rows itself.
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
    // Nothing left: no question.
    const size_t asked = f_.asked.size();
    EXPECT_TRUE(p_->OnCommand("_reclist_delete_", 0));
    EXPECT_EQ(f_.asked.size(), asked);
}

TEST_F(RecListTools, AnActionThatTakesOverTheDeleteEventKeepsTheRecording) {
    // An action marked canceldefault replaces what the program would do itself, which here is the
    // deleting. The command /bin/true does nothing and ends with success.
    Events("<program command='/bin/true' params='' showtype='1' canceldefault='1'/>");
    const std::string a = Recording("rec/a.mpg", "Alpha");
    p_->InitData();
    Cursor(0);
    f_.answers = {1};
    // With false the question is asked, and the queued 1 says yes, so it is the action and not the
    // user that keeps the recording.
    EXPECT_FALSE(p_->DeleteRecording(0, false));
    EXPECT_TRUE(plat::fileExists(a));
    EXPECT_TRUE(plat::fileExists(fx_.Path("rec/a.tvrinf")));
    EXPECT_EQ(Rows(), Names{"Alpha"});
    // The event is logged even though the recording stays.
    EXPECT_NE(EventLog().find("Alpha"), std::string::npos);
}

TEST_F(RecListTools, DeletingInACatalogueNeverRemovesItsFolders) {
    // No scan of the recording folder has run: the catalogue's folders are the roots.
    Catalogs({{"Shows", "tv1;tv2", ""}});
    Settings("Shows", "");
    Recording("tv1/x.mpg", "Ex");
    Recording("tv2/Sub/y.mpg", "Why");
    p_->InitData();
    // Makes sure the roots cannot come from the recording folder, so the checks below really test
    // the catalogue's own folders.
    ASSERT_TRUE(p_->m_sRecordingFolder.empty());
    ASSERT_EQ(Rows(), (Names{"Ex", "Why"}));
    // With true no question is asked, as an empty answer queue would have meant no. After the
    // first delete the second recording moves up to index 0, so the same index is used twice.
    EXPECT_TRUE(p_->DeleteRecording(0, true));
    EXPECT_TRUE(p_->DeleteRecording(0, true));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(fx_.Listing("tv1"), Names{});
    // The folder Sub was emptied and removed, while tv2 itself is still there, or the listing
    // would throw.
    EXPECT_EQ(fx_.Listing("tv2"), Names{});
    EXPECT_TRUE(plat::folderExists(fx_.Path("tv1")));
}

TEST_F(RecListTools, CatalogueMenuAndPassword) {
    // The order here is the catalogue order. It gives the menu ids, counted from 1, and
    // m_nCatalog, counted from 0, so "Kids" is line id 2 and index 1.
    Catalogs({{"Shows", "shows", ""}, {"Kids", "kids", ""}, {"Secret", "secret", "pw"}});
    Recording("shows/s.mpg", "Show");
    Recording("kids/k.mpg", "Kid");
    Recording("secret/x.mpg", "Hidden");
    // A category naming no catalogue shows no menu.
    Settings("Shows;Missing", "");
    p_->InitData();
    EXPECT_FALSE(p_->OnCommand("_reclist_catalog_", 0));
    EXPECT_TRUE(f_.menus.empty());

    Settings("Secret;Kids;Shows", "");
    p_->InitData();
    EXPECT_EQ(Rows(), Names{"Show"});  // the first catalogue in catalogue order it may open
    f_.choices = {2};
    EXPECT_FALSE(p_->OnCommand("_reclist_catalog_", 0));
    ASSERT_EQ(f_.menus.size(), 1u);
    EXPECT_EQ(f_.menus[0].title, "@Catalog");
    // The lines follow the order in the setting, while the ids still follow the catalogue order.
    EXPECT_EQ(f_.menus[0].lines, (Names{"2 Kids", "1 Shows"}));  // the protected one hidden
    // "Shows" is open and stands on the second line, so the position is 1, which here happens to
    // be its id too.
    EXPECT_EQ(f_.menus[0].selected, 1);
    EXPECT_TRUE(f_.menus[0].fitHeight);
    EXPECT_FALSE(f_.menus[0].keyStrip);
    EXPECT_EQ(p_->m_nCatalog, 1);
    EXPECT_EQ(Rows(), Names{"Kid"});

    // The password keyboard (after a title search), then the password: the catalogue it opens.
    EXPECT_FALSE(p_->OnCommand("_reclist_search_", 0));
    EXPECT_TRUE(p_->m_bSearchMode);
    Cursor(0);
    f_.choices = {24};
    p_->OnCommand("_reclist_tools_", 0);
    // The password and the title search share one keyboard, so switching one mode on has to switch
    // the other off.
    EXPECT_TRUE(p_->m_bPasswordMode);
    EXPECT_FALSE(p_->m_bSearchMode);
    // A second argument of -1 reports text still being typed, while 0 accepts it. Only the
    // accepted text is tried as a password.
    p_->OnSearch("pw", -1);  // typing alone changes nothing
    EXPECT_EQ(p_->m_nCatalog, 1);
    p_->OnSearch("pw", 0);
    EXPECT_EQ(p_->m_sPassword, "pw");
    EXPECT_EQ(p_->m_nCatalog, 0);  // Shows comes first in catalogue order
    f_.choices = {3};
    p_->OnCommand("_reclist_catalog_", 0);
    // With the password accepted, the protected catalogue appears in its place in the setting,
    // first, under id 3.
    EXPECT_EQ(f_.menus.back().lines, (Names{"3 Secret", "2 Kids", "1 Shows"}));
    EXPECT_EQ(Rows(), Names{"Hidden"});
    // Accepting a new password goes back to the first catalogue that can be opened. Repeating the
    // known one must not, so the list stays on "Secret".
    p_->OnSearch("pw", 0);  // the same password again changes nothing
    EXPECT_EQ(p_->m_nCatalog, 2);
}

TEST_F(RecListTools, FilterValueAndGenreMenus) {
    // The genre is spelled "news" here and "News" below. Both make one menu line, in the spelling
    // found first, and choosing it shows both recordings.
    Recording("rec/a.mpg", "Alpha", {"news", "Drama"}, "2001");
    Recording("rec/b.mpg", "Beta", {"News", "Comedy"}, "2008");
    // This recording has no genre and no year. It adds no blank line to the menus and shows only
    // while no value is chosen.
    Recording("rec/c.mpg", "Gamma", {}, "");
    p_->InitData();
    struct Case {
        // The filter to switch on before the menu is opened. An unknown one offers "@All" alone
        // and hides nothing.
        const char* type;
        int choice;
        Names lines;
        Names rows;
    } cases[] = {
        {"_reclist_flt_genre_", 2, {"0 @All", "1 Comedy", "2 Drama", "3 news"}, {"Alpha"}},
        {"_reclist_flt_genre_", 3, {"0 @All", "1 Comedy", "2 Drama", "3 news"}, {"Alpha", "Beta"}},
        {"_reclist_flt_prodyear_", 1, {"0 @All", "1 2001", "2 2008"}, {"Alpha"}},
        {"_reclist_flt_prodyear_", 0, {"0 @All", "1 2001", "2 2008"}, {"Alpha", "Beta", "Gamma"}},
        {"_reclist_flt_unknown_", 0, {"0 @All"}, {"Alpha", "Beta", "Gamma"}},
    };
    for (const Case& c : cases) {
        p_->ChangePickList("_reclist_flt_type_", c.type);
        // Moved off the top on purpose, so the zeros checked below prove that choosing a value
        // sends the list back to its start.
        f_.m_pViewList->m_nCurIndex = f_.m_pViewList->m_nTopRow = 1;
        f_.choices = {c.choice};
        EXPECT_FALSE(p_->OnCommand("_reclist_filter_val_", 0)) << c.type;
        EXPECT_EQ(f_.menus.back().lines, c.lines) << c.type;
        EXPECT_EQ(f_.menus.back().title, p_->m_sFilterName) << c.type;
        EXPECT_FALSE(f_.menus.back().fitHeight);
        EXPECT_TRUE(f_.menus.back().keyStrip);
        EXPECT_EQ(Rows(), c.rows) << c.type << " " << c.choice;
        EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
        EXPECT_EQ(f_.m_pViewList->m_nTopRow, 0);
    }
    // The chosen value is preselected the next time.
    p_->ChangePickList("_reclist_flt_type_", "_reclist_flt_genre_");
    f_.choices = {2};
    p_->OnCommand("_reclist_filter_val_", 0);
    // The queue is empty by now, so this call is cancelled and serves to record which line was
    // preselected.
    p_->OnCommand("_reclist_filter_val_", 0);
    EXPECT_EQ(f_.menus.back().selected, 2);

    // The genre menu sets the genre filter whatever filter was on; "@All" clears it.
    p_->ChangePickList("_reclist_flt_type_", "_reclist_flt_prodyear_");
    f_.choices = {1};
    EXPECT_FALSE(p_->OnCommand("_reclist_genre_", 0));
    EXPECT_EQ(f_.menus.back().title, "@Genre");
    EXPECT_EQ(f_.menus.back().lines, (Names{"0 @All", "1 Comedy", "2 Drama", "3 news"}));
    // The genre "Drama" chosen before does not carry over, since the filter has been switched to
    // the year in between.
    EXPECT_EQ(f_.menus.back().selected, 0);
    EXPECT_FALSE(f_.menus.back().fitHeight);
    EXPECT_FALSE(f_.menus.back().keyStrip);
    EXPECT_EQ(p_->m_sFilterType, "_reclist_flt_genre_");
    EXPECT_EQ(p_->m_sFilterValue, "Comedy");
    EXPECT_EQ(Rows(), Names{"Beta"});
    f_.choices = {0};
    p_->OnCommand("_reclist_genre_", 0);
    // An empty value stands for "@All", so the filter hides nothing.
    EXPECT_EQ(p_->m_sFilterValue, "");
    EXPECT_EQ(Rows(), (Names{"Alpha", "Beta", "Gamma"}));
}

TEST_F(RecListTools, KeyboardsForSearchAndTitle) {
    Recording("rec/a.mpg", "Alpha");
    p_->InitData();
    Cursor(0);
    EXPECT_FALSE(p_->OnCommand("_reclist_search_", 0));
    EXPECT_TRUE(p_->m_bSearchMode);
    EXPECT_FALSE(p_->m_bPasswordMode);
    f_.choices = {2};
    p_->OnCommand("_reclist_tools_", 0);
    EXPECT_FALSE(p_->m_bSearchMode);
    EXPECT_FALSE(p_->m_bPasswordMode);
    p_->OnSearch("Renamed", 0);
    EXPECT_EQ(Rows(), Names{"Renamed"});
    // The new title must be in the information file as well, or the next scan would bring the old
    // one back.
    EXPECT_NE(plat::readFile(fx_.Path("rec/a.tvrinf")).value_or("").find("<title>Renamed</title>"), std::string::npos);
}

TEST_F(RecListTools, RecordingPathOfTheCurrentTuner) {
    // A folder longer than the old fixed buffer of 260 characters.
    const std::string deep = "long/" + std::string(150, 'a') + "/" + std::string(150, 'b');
    Catalogs({{"One", "one", ""}, {"Two", "twoA;twoB", ""}, {"Locked", "locked", "pw"}, {"Deep", deep, ""}});
    ASSERT_GT(fx_.Path(deep).size(), 260u);
    CTunerSettings& tuner = TVWindow(fx_.Path("twoB"), "One;Two;Locked;Deep");
    Recording("one/a.mpg", "Alpha");
    p_->InitData();
    ASSERT_EQ(Rows(), Names{"Alpha"});
    // The cases run in order on the same tuner, each starting from the path the one before left.
    // After {25, 1} the path is "one", so the next case preselects position 0; its choice of twoB
    // then makes position 1 the start of the one after.
    struct Case {
        std::vector<int> choices;  // tools line, category line, folder line
        std::string path;          // relative to the fixture
        size_t menus;              // menus shown
        // A position in the menu and not an id: "Deep" has id 4 but position 2, because the locked
        // catalogue is left out while its id 3 is kept.
        int preselected;           // the category line of the folder before
    } cases[] = {
        {{25, -1}, "twoB", 2, 1},        // cancelled: unchanged
        {{25, 1}, "one", 2, 1},          // one folder: taken without a folder menu
        {{25, 2, 1}, "twoB", 3, 0},      // two folders: the one chosen
        {{25, 2, 0}, "twoA", 3, 1},
        {{25, 2, -1}, "twoA", 3, 1},     // folder menu cancelled: unchanged
        {{25, 4}, deep, 2, 1},           // stored whole
        {{25, -1}, deep, 2, 2},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that menu 1 is the category menu and menu 2, if there is one,
        // the folder menu.
        f_.menus.clear();
        f_.choices.assign(c.choices.begin(), c.choices.end());
        Cursor(0);
        p_->OnCommand("_reclist_tools_", 0);
        ASSERT_EQ(f_.menus.size(), c.menus) << c.path;
        EXPECT_EQ(f_.menus[1].title, "@Recording Path");
        EXPECT_EQ(f_.menus[1].lines, (Names{"1 One", "2 Two", "4 Deep"}));
        EXPECT_EQ(f_.menus[1].selected, c.preselected) << c.path;
        EXPECT_FALSE(f_.menus[1].fitHeight);
        EXPECT_TRUE(f_.menus[1].keyStrip);
        if (c.menus == 3) {
            EXPECT_EQ(f_.menus[2].title, "@Save Base");
            EXPECT_EQ(f_.menus[2].minWidth, 450);
            ASSERT_EQ(f_.menus[2].lines.size(), 2u);
            EXPECT_TRUE(f_.menus[2].lines[1].starts_with("1 " + fx_.Path("twoB") + "\n(")) << f_.menus[2].lines[1];
        }
        // Checks the settings in use; after a cancelled menu they must still hold the old path.
        EXPECT_EQ(tuner.m_sRecordedPath, fx_.Path(c.path));
        // A fresh object read from the file shows that a change was saved and not merely kept in
        // memory.
        CTunerSettings saved;
        saved.Load(fx_.Path("data/Settings.xml"));
        // A case changes the path when none of its menus was cancelled. The size is tested first,
        // because cases with two choices have no third to read.
        const bool changed = c.choices[1] != -1 && (c.choices.size() < 3 || c.choices[2] != -1);
        if (changed) {
            EXPECT_EQ(saved.m_sRecordedPath, fx_.Path(c.path)) << c.path;
        }
    }
}

TEST_F(RecListTools, CopyToMoviesFromTheToolsMenu) {
    auto movies = std::make_unique<CCatModule>();
    movies->m_nModule = CCatModule::modVideos;
    CCatRec films;
    films.m_sName = "Films";
    films.m_sPath = fx_.Folder("films");
    movies->m_arCatalogs.push_back(films);
    f_.m_catalogs.push_back(std::move(movies));
    // Without an information file: the title from the file name, the running time up to an
    // end time of 0 (negative).
    fx_.File("rec/News/late_news.mpg", 2000);
    p_->InitData();
    ASSERT_EQ(Rows(), Names{"late_news"});
    Cursor(0);
    // 3 is the copy line of the tools menu and 0 the catalogue "Films", whose single folder needs
    // no further menu.
    f_.choices = {3, 0};
    EXPECT_FALSE(p_->OnCommand("_reclist_tools_", 0));
    ASSERT_EQ(f_.menus.size(), 2u);
    EXPECT_EQ(f_.menus[1].title, "@Copy To Catalog");
    // The programme's sub-folder of the recording folder names the movie folder.
    EXPECT_EQ(fx_.Listing("films"), (Names{"News/", "News/late_news.dvdinf", "News/late_news.mpg"}));
    CDvdInfo info;
    // Reading the file back with the program's own reader shows that what the copy writes can be
    // loaded again.
    ASSERT_TRUE(ReadDvdInfo(fx_.Path("films/News/late_news.dvdinf"), &info));
    EXPECT_EQ(info.m_sTitle, "late_news");
    EXPECT_TRUE(info.m_sRunningTime.starts_with("-")) << info.m_sRunningTime;
    EXPECT_EQ(Rows(), Names{"late_news"});  // the recording stays
    EXPECT_TRUE(plat::fileExists(fx_.Path("rec/News/late_news.mpg")));
}

}  // namespace
