// The shipped default design drawn at 1920 x 1080, each render compared with its reviewed
// reference. The renders stay in the test's output folder for people to look at.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "designshot/shot.h"

namespace {

const std::string kData = NDX_TEST_DATA;
// The installation as the build stages it: the design's files with the pictures drawn from
// their SVG sources.
const std::string kResources = NDX_STAGE_DIR;
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/designshot_default";

// Pinned fonts and a full-HD screen, before the first font is made.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", (kData + "/fonts.conf").c_str(), 1);
        setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
        static int argc = 1;
        static char arg0[] = "designshot_default_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);  // the search keyboard's fields are widgets
        mkdir(kOut.c_str(), 0755);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

struct Shot {
    const char* name;       // of the reference picture
    const char* view;       // a view, or "style:" and a panel style
    const char* colors;     // empty: the design's first set
    const char* baseColor;  // empty: the set's own
    int width = 1920, height = 1080;  // a style: the size of its window
    bool frame = false;               // drawn through the frame's windows
    const char* records = "records.txt";  // the sample records' file
};

// Renders one shot, keeps it, and compares it with its reference.
void CheckShot(const Shot& s) {
    SCOPED_TRACE(s.name);
    ShotOptions o;
    o.install = kResources;
    const std::string what = s.view;
    if (what.starts_with("style:")) {
        o.style = what.substr(6);
        o.selected = 0;  // the first key has the focus
    } else {
        o.view = what;
    }
    o.colors = s.colors;
    o.baseColor = s.baseColor;
    o.width = s.width;
    o.height = s.height;
    o.records = kData + "/default/" + s.records;
    o.frame = s.frame;
    plat::Image actual;
    std::string error;
    ASSERT_TRUE(s.frame ? RenderFrameShot(o, actual, error) : RenderDesignShot(o, actual, error)) << error;
    const std::string name = s.name;
    ASSERT_TRUE(actual.save(kOut + "/" + name + ".png", "PNG"));
    const plat::Image reference = plat::Image::load(kData + "/default/reference/" + name + ".png");
    ASSERT_FALSE(reference.isNull()) << "no reference for " << name << "; the render is in " << kOut;
    const ShotDiff diff = CompareShots(actual, reference);
    ASSERT_TRUE(diff.sameSize);
    if (!diff.matches()) diff.picture.save(kOut + "/" + name + "-diff.png", "PNG");
    EXPECT_LE(diff.differing, diff.allowed) << "pictures in " << kOut;
}

// Views drawn by the design engine alone: panel fills, texts, pictures, keys and the media
// bars with the sample record's progress. Menu lines, list rows and the popups are drawn by
// their own windows: the frame shots below show them. The guide grid's cells are drawn by
// the guide window, which the guide grid's shot below shows.
const Shot kViews[] = {
    {"main", "_mainview_", "", ""},
    {"livetv", "_maintvview_", "", ""},
    {"tvoverlay", "_tvview_", "", ""},
    {"guide", "_guide_", "", "", 1920, 1080, false, "records-guide.txt"},
    {"movies", "_movies_", "", ""},
    {"music-albums", "_music_albums_", "", "", 1920, 1080, false, "records-music.txt"},
    {"music-current", "_music_current_", "", "", 557, 367, false, "records-nowplaying.txt"},
    {"photos", "_photos_", "", "", 1920, 1080, false, "records-photos.txt"},
    {"settings", "_settings_", "", ""},
    {"player", "moviePanels", "", ""},
    {"keyboard", "style:keypadfull", "", "", 1440, 480},
    {"keypad", "style:keypad", "", "", 720, 560},
};

// The main view in each colour set, and "Dynamic" over three base colours, through the
// frame's windows (the menu lines show the set's selection colours).
const Shot kColours[] = {
    {"main-dark", "_mainview_", "Dark", "", 1920, 1080, true},
    {"main-light", "_mainview_", "Light", "", 1920, 1080, true},
    {"main-dynamic", "_mainview_", "Dynamic", "", 1920, 1080, true},
    {"main-dynamic-red", "_mainview_", "Dynamic", "190,50,50", 1920, 1080, true},
    {"main-dynamic-green", "_mainview_", "Dynamic", "40,150,90", 1920, 1080, true},
    {"main-dynamic-violet", "_mainview_", "Dynamic", "120,70,200", 1920, 1080, true},
};

// Keeps a render and compares it with its reference.
void Compare(const std::string& name, const plat::Image& actual) {
    ASSERT_TRUE(actual.save(kOut + "/" + name + ".png", "PNG"));
    const plat::Image reference = plat::Image::load(kData + "/default/reference/" + name + ".png");
    ASSERT_FALSE(reference.isNull()) << "no reference for " << name << "; the render is in " << kOut;
    const ShotDiff diff = CompareShots(actual, reference);
    ASSERT_TRUE(diff.sameSize) << name;
    if (!diff.matches()) diff.picture.save(kOut + "/" + name + "-diff.png", "PNG");
    EXPECT_LE(diff.differing, diff.allowed) << name << ": pictures in " << kOut;
}

// A render through the frame's windows on the staged installation with the sample records of
// that file.
ShotOptions FrameShotOptions(const std::string& records) {
    ShotOptions o;
    o.install = kResources;
    o.frame = true;
    o.records = kData + "/default/" + records;
    return o;
}

// Renders through the frame's windows, keeps the render and compares it with its reference.
void CheckFrameShot(const std::string& name, const ShotOptions& o) {
    plat::Image actual;
    std::string error;
    ASSERT_TRUE(RenderFrameShot(o, actual, error)) << error;
    Compare(name, actual);
}

// The main view through the frame's own windows (its command menu's lines, the title and
// information windows), and the popup menu and the popup message over it; the running windows
// the design engine alone does not draw: the search keyboard over the menu with a text typed
// into its entry (the window sized by the keyboard's layout panel, every key's label inside
// its key), and live TV with the transport bar's own window.
TEST(DefaultDesignShot, FrameWindowsAndPopupsMatchTheirReferences) {
    struct FrameShot {
        const char* name;
        const char* popup;
        const char* text;  // the message's, or the keyboard entry's
    };
    const FrameShot shots[] = {
        {"main-frame", "", ""},
        {"popup-menu", "menu", ""},
        {"popup-message", "message", "Delete the selected recording?"},
        {"search-keyboard", "keyboard", "Harbour"},
        {"transport-bar", "transport", ""},
    };
    for (const FrameShot& s : shots) {
        SCOPED_TRACE(s.name);
        ShotOptions o = FrameShotOptions("records.txt");
        o.popup = s.popup;
        if (o.popup == "menu") {
            o.popupTitle = "@Movie Tools";
            o.popupLines = {"@Play", "@Movie Details", "@Add To Favorites", "@Delete"};
        }
        o.popupText = s.text;
        // The home screen itself as it stands while live TV plays behind it: the live TV line
        // and the programme on now.
        o.onNow = o.popup.empty();
        CheckFrameShot(s.name, o);
    }
}

// The library views as a module opens them through the frame: the view's menu, its list
// window with sample rows (the first selected) and the details of the selection.
TEST(DefaultDesignShot, ListViewsMatchTheirReferences) {
    struct ListShot {
        const char* name;
        const char* view;
        const char* records;
    };
    const ListShot shots[] = {
        {"movies-list", "_movies_", "records.txt"},
        {"music-albums-list", "_music_albums_", "records-music.txt"},
        {"photos-list", "_photos_", "records-photos.txt"},
        {"settings-list", "_gensettings_", "records-settings.txt"},
    };
    for (const ListShot& s : shots) {
        SCOPED_TRACE(s.name);
        ShotOptions o = FrameShotOptions(s.records);
        o.view = s.view;
        CheckFrameShot(s.name, o);
    }
}

// The guide view as the guide command opens it: the guide grid's window over the sample guide
// (time bar, channel column, programmes on now, a booking and a series booking with the
// design's pictures, the scroll arrows), its selection, the programme on now of the chosen
// channel, in the view's details panel. In the first colour set and in the light one, whose
// cells, marks and time bar stand on pale grounds. And the guide's list of further airings of
// that programme, opened from the grid: its rows and the first one's details from the guide's
// own records.
TEST(DefaultDesignShot, GuideGridMatchesItsReference) {
    struct GuideShot {
        const char* name;
        const char* colors;
        const char* view;
    };
    const GuideShot shots[] = {
        {"guide-grid", "", "_guide_"},
        {"guide-grid-light", "Light", "_guide_"},
        {"guide-airings", "", "_guide_airings_"},
    };
    for (const GuideShot& s : shots) {
        SCOPED_TRACE(s.name);
        ShotOptions o = FrameShotOptions("records.txt");
        o.view = s.view;
        o.colors = s.colors;
        o.guide = kData + "/default/guide.txt";
        CheckFrameShot(s.name, o);
    }
}

// One process draws them all: the fonts and the application are set up once.
TEST(DefaultDesignShot, ViewsMatchTheirReferences) {
    for (const Shot& s : kViews) CheckShot(s);
}

TEST(DefaultDesignShot, ColourSetsMatchTheirReferences) {
    for (const Shot& s : kColours) CheckShot(s);
}

}  // namespace
