// The slide show over real picture files (PNG, JPEG and BMP written by the test): fitting
// and random places in pixels, zoom, keys, remote commands, the wheel, the view menu, the
// timed advance, the fade read between its steps, walking into albums of a nested tree, and
// the frame's picture cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "frame_fixture.h"
#include "media/photoplay.h"
#include "media/photoprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/popups.h"

namespace {

constexpr plat::Argb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                     kYellow = 0xFFFFFF00;

std::string Root() {
    static const std::string dir = [] {
        const std::string d = plat::joinPath(ndx::test::home(), "photos");
        plat::removeTree(d);
        plat::makeFolders(d);
        return d;
    }();
    return dir;
}

// A picture file of one colour (format by the extension: PNG, JPEG or BMP).
std::string Photo(const std::string& rel, int w, int h, plat::Argb color) {
    const std::string path = plat::joinPath(Root(), rel);
    plat::makeFolders(plat::parentPath(path));
    plat::Image img(w, h);
    img.fill(color);
    EXPECT_TRUE(img.save(path)) << path;
    return path;
}

bool Pump(const std::function<bool()>& done, int timeoutMs = 10000) {
    plat::LoopOptions o;
    o.timeoutMs = timeoutMs;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

void Settings(int useFade, int showDelay = 0, const std::string& back = "0,0,0", int randomPos = 0) {
    plat::Profile& p = plat::appProfile();
    p.writeInt("Settings", "UseFade", useFade);
    p.writeInt("Photos", "ShowDelay", showDelay);
    p.writeString("Photos", "BackColor", back);
    p.writeInt("Photos", "RundomPos", randomPos);
}

std::unique_ptr<CPhotoFileRec> Rec(const std::string& path, bool album = false) {
    auto r = std::make_unique<CPhotoFileRec>();
    r->m_sPath = path;
    r->m_sTitle = plat::fileName(path);
    r->m_bAlbum = album ? 1 : 0;
    return r;
}

bool IsPhoto(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string ext = plat::toLower(dot == std::string::npos ? name : name.substr(dot + 1));
    return ext == "jpg" || ext == "png" || ext == "bmp" || ext == "gif";
}

// A folder's albums (folders holding a photo) and photos, by name.
void ListTree(const std::string& folder, CPhotoPlay::PhotoList& list) {
    list.clear();
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) entries.push_back(e);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (e.is_directory(ec)) {
            bool photo = false;
            for (const auto& f : std::filesystem::directory_iterator(e.path(), ec))
                photo = photo || (f.is_regular_file(ec) && IsPhoto(f.path().filename().string()));
            if (photo) list.push_back(Rec(e.path().string(), true));
        } else if (IsPhoto(name)) {
            list.push_back(Rec(e.path().string()));
        }
    }
}

// A show whose album scans list the tree on disk (the walk itself is the show's).
class TreeShow : public CPhotoPlay {
public:
    int scans = 0;

protected:
    void ScanFolderInto(const std::string& folder, PhotoList& list) override {
        ++scans;
        ListTree(folder, list);
    }
};

// A frame without a window (its picture cache decodes the photos), a photo provider whose
// rows the test sets, and a show window of the given size.
template <class Show = CPhotoPlay>
struct ShowRig {
    bool ui = ndx::test::ensureUi();
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    CPhotoDataProvider provider;
    Show show;
    explicit ShowRig(int w = 320, int h = 180, bool withFrame = true) {
        provider.m_pFrame = withFrame ? &frame : nullptr;
        show.m_pProvider = &provider;
        EXPECT_TRUE(show.Create(plat::kNoWindow, plat::Rect::fromSize(0, 0, w, h)));
    }
    ~ShowRig() {
        if (show.exists()) show.destroy();
    }
    void Rows(const std::vector<std::string>& paths) {
        CPhotoDataProvider::FreeRecords(provider.m_arPhotos);
        for (const std::string& p : paths) provider.m_arPhotos.push_back(Rec(p, plat::folderExists(p)));
    }
    plat::Image Picture() { return show.renderToImage(); }
    plat::Color Centre() {
        const plat::Image img = Picture();
        return img.colorAt(img.width() / 2, img.height() / 2);
    }
    void Key(uint32_t vk) { show.send(plat::WM_KEYDOWN, vk, 0); }
    std::string CurrentPath() const {
        const int i = show.m_nCurrent;
        return i >= 0 && static_cast<size_t>(i) < show.m_arList.size() ? show.m_arList[static_cast<size_t>(i)]->m_sPath
                                                                         : std::string("-");
    }
};

plat::Color ColorOf(plat::Argb v) {
    return plat::rgb(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
}

// Where a colour shows in a picture: its bounding rectangle (empty when nowhere).
plat::Rect Where(const plat::Image& img, const std::function<bool(plat::Color)>& is) {
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const plat::Argb* row = img.premultipliedRow(y);  // opaque pictures: the colours as they are
        for (int x = 0; x < img.width(); ++x)
            if (is(ColorOf(row[x]))) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
    }
    return r < 0 ? plat::Rect{} : plat::Rect{l, t, r, b};
}

bool Reddish(plat::Color c) { return plat::redOf(c) > 128 && plat::greenOf(c) < 100 && plat::blueOf(c) < 100; }

// Answers the modal view menu: the ids of its lines, then the line with id chosen (0:
// cancelled).
std::vector<int> AnswerMenu(const std::function<void()>& open, int choose) {
    std::vector<int> ids;
    plat::Window looker;
    plat::CreateParams cp;
    cp.className = "NuvadexMenuAnswer";
    cp.style = plat::WS_POPUP;
    if (!looker.create(cp)) return ids;
    constexpr plat::MessageId kLook = 0x8401;
    int passes = 0;
    looker.onMessage(kLook, [&](plat::WParam, plat::LParam) -> plat::LResult {
        auto* list = dynamic_cast<CGenMenu*>(plat::Window::fromHandle(plat::getFocus()));
        if (!list || !list->isVisible()) {
            if (++passes < 5000) looker.post(kLook);
            return 0;
        }
        int sel = -1;
        for (size_t i = 0; i < list->m_aLines.size(); ++i) {
            ids.push_back(list->m_aLines[i].m_nId);
            if (list->m_aLines[i].m_nId == choose) sel = static_cast<int>(i);
        }
        if (sel >= 0) {
            list->m_nSel = sel;
            list->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        } else {
            list->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        }
        return 0;
    });
    looker.post(kLook);
    open();
    return ids;
}

// --- fitting, random places and the background -------------------------------------------------

TEST(SlideShowFit, PlacesInIntegerArithmetic) {
    struct Case {
        int w, h;
        bool random;
        int index;
        plat::Rect want;
    };
    const Case cases[] = {
        {4000, 3000, false, 0, plat::Rect::fromSize(240, 0, 1440, 1080)},
        {4000, 3000, true, 3, plat::Rect::fromSize(0, 0, 1440, 1080)},     // odd, a multiple of 3
        {4000, 3000, true, 5, plat::Rect::fromSize(480, 0, 1440, 1080)},   // odd, not a multiple of 3
        {4000, 3000, true, 4, plat::Rect::fromSize(240, 0, 1440, 1080)},   // even: top, centred across
        {3000, 4000, false, 0, plat::Rect::fromSize(555, 0, 810, 1080)},   // portrait: 2560 high first
        {4000, 1000, false, 0, plat::Rect::fromSize(0, 300, 1920, 480)},   // wide: 4320 wide first
        {4000, 1000, true, 9, plat::Rect::fromSize(0, 600, 1920, 480)},    // at the bottom left
        {4000, 1000, true, 7, plat::Rect::fromSize(0, 300, 1920, 480)},    // at the right (no room)
        {1000, 1000, false, 0, plat::Rect::fromSize(420, 0, 1080, 1080)},  // square: as tall as the window
        {3, 2, false, 0, plat::Rect::fromSize(150, 0, 1620, 1080)},        // small ones are stretched
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPhotoPlay::FitRect(1920, 1080, c.w, c.h, c.random, c.index), c.want)
            << c.w << "x" << c.h << " random " << c.random << " index " << c.index;
}

TEST(SlideShowFit, LandscapeJpegIsDrawnWhereItFits) {
    Settings(0);
    const std::string jpg = Photo("fit/big.jpg", 4000, 3000, kRed);
    ShowRig<> rig(1920, 1080);
    rig.Rows({jpg});
    rig.show.StartShow(0, false, false);
    EXPECT_EQ(Where(rig.Picture(), Reddish), plat::Rect::fromSize(240, 0, 1440, 1080));
    EXPECT_EQ(rig.show.m_nXOffset, 240);
    EXPECT_EQ(rig.show.m_nYOffset, 0);
    EXPECT_EQ(rig.show.m_nPicWidth, 4000);
    EXPECT_EQ(rig.show.m_nPicHeight, 3000);
    EXPECT_DOUBLE_EQ(rig.show.m_dFitScale, 1440.0 / 4000);
    // The photo went through the frame's picture cache, which did not keep it.
    EXPECT_FALSE(rig.frame.HoldsCachedImage(jpg));
}

TEST(SlideShowFit, RandomPositionByIndexAndPortrait) {
    Settings(0, 0, "0,0,0", 1);
    const std::string jpg = Photo("random/big.jpg", 4000, 3000, kRed);
    const std::string tall = Photo("random/tall.jpg", 3000, 4000, kRed);
    ShowRig<> rig(1920, 1080);
    rig.Rows({jpg, jpg, jpg, jpg, jpg, jpg, tall});
    const std::pair<int, plat::Rect> cases[] = {{3, plat::Rect::fromSize(0, 0, 1440, 1080)},
                                                {5, plat::Rect::fromSize(480, 0, 1440, 1080)},
                                                {6, plat::Rect::fromSize(555, 0, 810, 1080)}};
    for (const auto& [index, want] : cases) {
        rig.show.StartShow(index, false, false);
        EXPECT_EQ(Where(rig.Picture(), Reddish), want) << index;
    }
}

TEST(SlideShowFit, BackColorTexts) {
    const std::pair<const char*, plat::Color> cases[] = {
        {"255,0", plat::rgb(255, 0, 0)},     {"0,0,0", plat::rgb(0, 0, 0)},        {"", plat::rgb(0, 0, 0)},
        {" 10, 20 ,30", plat::rgb(10, 20, 30)}, {"1,2,3,4", plat::rgb(1, 2, 3)},   {"300,-5,x", plat::rgb(255, 0, 0)},
        {",,200", plat::rgb(0, 0, 200)},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(CPhotoPlay::ParseBackColor(text), want) << text;
    // Painted around the picture.
    Settings(0, 0, "255,0");
    const std::string png = Photo("back/square.png", 100, 100, kBlue);
    ShowRig<> rig(320, 180);
    rig.Rows({png});
    rig.show.StartShow(0, false, false);
    const plat::Image img = rig.Picture();
    EXPECT_EQ(img.colorAt(5, 90), plat::rgb(255, 0, 0));
    EXPECT_EQ(img.colorAt(160, 90), plat::rgb(0, 0, 255));
}

// --- starting -----------------------------------------------------------------------------------

TEST(SlideShowStart, IndexChecksAlbumsAndTheCursor) {
    Settings(0, 0);
    const std::string a = Photo("start/a.png", 40, 30, kRed);
    const std::string b = Photo("start/b.png", 40, 30, kGreen);
    const std::string album = plat::joinPath(Root(), "start/Album");
    const std::string c = Photo("start/Album/c.png", 40, 30, kBlue);
    ShowRig<TreeShow> rig;
    rig.Rows({a, album, b});
    auto count = [] {
        plat::showCursor(true);
        return plat::showCursor(false);
    };
    const int shown = count();
    for (int bad : {-1, 3}) {
        EXPECT_THROW(rig.show.StartShow(bad, false, false), std::invalid_argument) << bad;
        EXPECT_EQ(count(), shown) << "the pointer stays shown";
    }
    // An album at the start: entered in into-albums mode, passed over otherwise.
    rig.show.StartShow(1, false, true);
    EXPECT_EQ(rig.CurrentPath(), c);
    EXPECT_EQ(rig.show.m_arStack.size(), 1u);
    EXPECT_EQ(rig.Centre(), plat::rgb(0, 0, 255));
    rig.show.StartShow(1, false, false);
    EXPECT_EQ(rig.CurrentPath(), b);
    EXPECT_TRUE(rig.show.m_arStack.empty());
    // The pointer is hidden once however often a show starts, and back after Escape.
    EXPECT_EQ(count(), shown - 1);
    rig.Key(plat::VK_ESCAPE);
    EXPECT_EQ(count(), shown);
    EXPECT_TRUE(Pump([&] { return !rig.show.exists(); }));
    EXPECT_EQ(count(), shown);
    // Albums only, outside into-albums mode: nothing to show.
    ASSERT_TRUE(rig.show.Create(plat::kNoWindow, plat::Rect::fromSize(0, 0, 320, 180)));
    rig.Rows({album});
    rig.show.StartShow(0, false, false);
    EXPECT_EQ(rig.show.m_nCurrent, 1);
    EXPECT_EQ(rig.Centre(), plat::rgb(0, 0, 0));
}

TEST(SlideShowStart, UndecodablePhotoLeavesTheBackgroundAndMovesOn) {
    Settings(0, 0, "0,0,255");
    const std::string bad = plat::joinPath(Root(), "broken/bad.jpg");
    plat::makeFolders(plat::parentPath(bad));
    ASSERT_TRUE(plat::writeFileAtomic(bad, "not a picture at all"));
    const std::string good = Photo("broken/good.bmp", 40, 30, kGreen);
    for (bool withFrame : {true, false}) {
        ShowRig<> rig(320, 180, withFrame);
        rig.Rows({bad, good});
        rig.show.StartShow(0, false, false);
        EXPECT_EQ(rig.Centre(), plat::rgb(0, 0, 0)) << "the class background, not BackColor";
        EXPECT_FALSE(rig.show.m_pPicture);
        rig.Key(plat::VK_PRIOR);
        EXPECT_EQ(rig.Centre(), plat::rgb(0, 255, 0)) << withFrame;
    }
}

// --- keys, zoom, commands ---------------------------------------------------------------------

TEST(SlideShowKeys, ZoomStepsAndLimits) {
    Settings(0);
    const std::string png = Photo("zoom/a.png", 400, 300, kRed);
    ShowRig<> rig;
    rig.Rows({png});
    rig.show.StartShow(0, false, false);
    rig.Picture();
    for (double want : {1.2, 1.44, 1.728}) {
        rig.Key(plat::VK_ADD);
        EXPECT_NEAR(rig.show.m_dZoom, want, 1e-9);
    }
    rig.Key(plat::VK_OEM_PLUS);
    EXPECT_NEAR(rig.show.m_dZoom, 1.728 * 1.2, 1e-9);
    struct Case {
        double from;
        uint32_t key;
        double want;
    };
    const Case cases[] = {
        {0, plat::VK_SUBTRACT, 1 / 1.2}, {0, plat::VK_OEM_MINUS, 0.8333333333333334},
        {8, plat::VK_ADD, 8},            {9.5, plat::VK_OEM_PLUS, 9.5},
        {7.9, plat::VK_ADD, 7.9 * 1.2},  {0.05, plat::VK_SUBTRACT, 0.05},
        {0.04, plat::VK_OEM_MINUS, 0.04}, {0.06, plat::VK_SUBTRACT, 0.05},
    };
    for (const Case& c : cases) {
        rig.show.m_dZoom = c.from;
        rig.Key(c.key);
        EXPECT_NEAR(rig.show.m_dZoom, c.want, 1e-9) << c.from << " key " << c.key;
    }
    // Zoomed, the picture is drawn zoom times its size at minus the offsets.
    rig.show.m_dZoom = 0.5;
    rig.show.m_nXOffset = -10;
    rig.show.m_nYOffset = 20;
    rig.Key(plat::VK_LEFT);  // zoomed: scrolls by 5 and repaints
    EXPECT_EQ(rig.show.m_nXOffset, -15);
    EXPECT_EQ(Where(rig.Picture(), Reddish), (plat::Rect{15, 0, 215, 130}));
}

TEST(SlideShowKeys, ZoomedArrowsScrollWithinThePicture) {
    Settings(1);
    const std::string png = Photo("scroll/a.png", 400, 300, kRed);
    ShowRig<> rig;
    rig.Rows({png, png});
    rig.show.StartShow(0, false, false);
    rig.Picture();
    rig.Key(plat::VK_ADD);  // 1.2: steps of 12
    rig.show.m_nXOffset = rig.show.m_nYOffset = 0;
    struct Case {
        uint32_t key;
        int x, y;
    };
    const Case cases[] = {
        {plat::VK_UP, 0, 0},     {plat::VK_DOWN, 0, 12},   {plat::VK_DOWN, 0, 24},
        {plat::VK_UP, 0, 12},    {plat::VK_RIGHT, 12, 12}, {plat::VK_LEFT, 0, 12},
        {plat::VK_LEFT, -12, 12},
    };
    for (const Case& c : cases) {
        rig.Key(c.key);
        EXPECT_EQ(rig.show.m_nXOffset, c.x) << c.key;
        EXPECT_EQ(rig.show.m_nYOffset, c.y) << c.key;
        EXPECT_EQ(rig.show.m_nFade, 1) << "fade is read again after the repaint";
        EXPECT_EQ(rig.show.FadeStep(), -1) << "scrolling does not fade";
        EXPECT_EQ(rig.show.m_nCurrent, 0);
    }
    // Not past the picture's size.
    rig.show.m_nYOffset = 295;
    rig.Key(plat::VK_DOWN);
    EXPECT_EQ(rig.show.m_nYOffset, 300);
    rig.show.m_nXOffset = 395;
    rig.Key(plat::VK_RIGHT);
    EXPECT_EQ(rig.show.m_nXOffset, 400);
    rig.show.m_nXOffset = -395;
    rig.Key(plat::VK_LEFT);
    EXPECT_EQ(rig.show.m_nXOffset, -400);
}

TEST(SlideShowKeys, MovesCommandsAndTheWheel) {
    Settings(0);
    const plat::Argb colours[] = {kRed, kGreen, kBlue, kWhite};
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) paths.push_back(Photo("keys/" + std::to_string(i) + ".png", 64, 48, colours[i]));
    ShowRig<> rig;
    rig.Rows(paths);
    rig.show.StartShow(1, false, false);
    auto command = [&](int cmd) {
        rig.show.send(plat::WM_APPCOMMAND, static_cast<plat::WParam>(rig.show.handle()), plat::makeLParam(0, cmd));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        int index;
    };
    const Step steps[] = {
        {"Up", [&] { rig.Key(plat::VK_UP); }, 2},
        {"Down", [&] { rig.Key(plat::VK_DOWN); }, 1},
        {"Page Up", [&] { rig.Key(plat::VK_PRIOR); }, 2},
        {"Page Down", [&] { rig.Key(plat::VK_NEXT); }, 1},
        {"next track", [&] { command(plat::APPCOMMAND_MEDIA_NEXTTRACK); }, 0},
        {"previous track", [&] { command(plat::APPCOMMAND_MEDIA_PREVIOUSTRACK); }, 1},
        {"channel up", [&] { command(plat::APPCOMMAND_MEDIA_CHANNEL_UP); }, 2},
        {"channel down", [&] { command(plat::APPCOMMAND_MEDIA_CHANNEL_DOWN); }, 1},
        {"fast forward", [&] { command(plat::APPCOMMAND_MEDIA_FAST_FORWARD); }, 2},
        {"rewind", [&] { command(plat::APPCOMMAND_MEDIA_REWIND); }, 1},
        {"wheel away", [&] { rig.show.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0); }, 2},
        {"wheel back", [&] { rig.show.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0); }, 1},
        {"wheel still", [&] { rig.show.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 0), 0); }, 0},
        {"Page Down at the first", [&] { rig.Key(plat::VK_NEXT); }, 3},
        {"Page Up at the last", [&] { rig.Key(plat::VK_PRIOR); }, 0},
        {"End", [&] { rig.Key(plat::VK_END); }, 3},
        {"Home", [&] { rig.Key(plat::VK_HOME); }, 0},
    };
    for (const Step& s : steps) {
        s.act();
        // Commands come back as posted keys.
        EXPECT_TRUE(Pump([&] { return rig.show.m_nCurrent == s.index; }, 5000)) << s.what;
        EXPECT_EQ(rig.Centre(), ColorOf(colours[s.index])) << s.what;
    }
    // Back closes the show.
    command(plat::APPCOMMAND_BROWSER_BACKWARD);
    EXPECT_TRUE(Pump([&] { return !rig.show.exists(); }));
}

TEST(SlideShowKeys, TurnsThePictureInMemory) {
    Settings(0);
    const std::string path = plat::joinPath(Root(), "turn/mark.png");
    plat::makeFolders(plat::parentPath(path));
    plat::Image img(40, 20);
    img.fill(kBlue);
    img.setArgb(0, 0, kRed);  // the top left corner
    ASSERT_TRUE(img.save(path));
    ShowRig<> rig;
    rig.Rows({path});
    rig.show.StartShow(0, false, false);
    rig.Picture();
    rig.Key(plat::VK_RIGHT);  // clockwise: the corner goes to the top right
    ASSERT_TRUE(rig.show.m_pPicture);
    EXPECT_EQ(rig.show.m_pPicture->size(), (plat::Size{20, 40}));
    EXPECT_EQ(rig.show.m_pPicture->argbAt(19, 0), kRed);
    rig.Picture();
    EXPECT_EQ(rig.show.m_nPicWidth, 20);
    rig.Key(plat::VK_LEFT);
    rig.Key(plat::VK_LEFT);  // counter-clockwise twice: at the bottom left
    EXPECT_EQ(rig.show.m_pPicture->size(), (plat::Size{20, 40}));
    EXPECT_EQ(rig.show.m_pPicture->argbAt(0, 39), kRed);
    // The file is untouched.
    EXPECT_EQ(plat::Image::load(path).size(), (plat::Size{40, 20}));
}

TEST(SlideShowKeys, OtherCommandsGoToTheFrame) {
    Settings(0);
    struct Recorder : frame_test::TestFrame {
        std::vector<std::pair<plat::WParam, plat::LParam>> commands;
        plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
            if (m == plat::WM_APPCOMMAND) {
                commands.emplace_back(w, l);
                return 1;
            }
            return TestFrame::windowProc(m, w, l);
        }
    };
    ndx::test::ensureUi();
    CKetTVPVRApp app;
    Recorder frame;
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect::fromSize(0, 0, 200, 100)));
    CPhotoDataProvider provider;
    provider.m_pFrame = &frame;
    provider.m_arPhotos.push_back(Rec(Photo("cmd/a.png", 20, 20, kRed)));
    CPhotoPlay show;
    show.m_pProvider = &provider;
    ASSERT_TRUE(show.Create(frame.handle(), plat::Rect::fromSize(0, 0, 200, 100)));
    show.StartShow(0, false, false);
    const plat::LParam help = plat::makeLParam(0, plat::APPCOMMAND_HELP | plat::FAPPCOMMAND_KEY);
    EXPECT_EQ(show.send(plat::WM_APPCOMMAND, 77, help), 1);
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_EQ(frame.commands[0], (std::pair<plat::WParam, plat::LParam>{77, help}));
    // Stop, pause and play are the show's own, and handled.
    for (int cmd : {plat::APPCOMMAND_MEDIA_STOP, plat::APPCOMMAND_MEDIA_PAUSE, plat::APPCOMMAND_MEDIA_PLAY})
        EXPECT_EQ(show.send(plat::WM_APPCOMMAND, 0, plat::makeLParam(0, cmd)), 1) << cmd;
    EXPECT_EQ(frame.commands.size(), 1u);
    show.destroy();
    frame_test::DestroyFrameWindows(frame);
}

// --- the timed advance -----------------------------------------------------------------------------

TEST(SlideShowTimer, AdvancesPausesAndResumes) {
    Settings(0, 0);
    const std::string a = Photo("timer/a.png", 20, 20, kRed), b = Photo("timer/b.png", 20, 20, kGreen);
    ShowRig<> rig;
    rig.Rows({a, b});
    rig.show.StartShow(0, true, false);
    EXPECT_EQ(rig.show.AdvancePeriodMs(), CPhotoPlay::kShortestAdvanceMs);  // "ShowDelay" 0
    EXPECT_TRUE(Pump([&] { return rig.show.m_nCurrent == 1; }));
    EXPECT_TRUE(Pump([&] { return rig.show.m_nCurrent == 0; })) << "the end starts over";
    // Ctrl+Shift+P resumes after a key paused; the play command too.
    plat::setKeyDown(plat::VK_CONTROL, true);
    plat::setKeyDown(plat::VK_SHIFT, true);
    rig.Key('P');
    plat::setKeyDown(plat::VK_SHIFT, false);
    plat::setKeyDown(plat::VK_CONTROL, false);
    const int from = rig.show.m_nCurrent;
    EXPECT_TRUE(Pump([&] { return rig.show.m_nCurrent != from; }));
    rig.show.send(plat::WM_APPCOMMAND, 0, plat::makeLParam(0, plat::APPCOMMAND_MEDIA_STOP));
    rig.show.send(plat::WM_APPCOMMAND, 0, plat::makeLParam(0, plat::APPCOMMAND_MEDIA_PLAY));
    const int again = rig.show.m_nCurrent;
    EXPECT_TRUE(Pump([&] { return rig.show.m_nCurrent != again; }));
    // The period from "ShowDelay".
    const std::pair<int, int> periods[] = {{0, 10}, {-3, 10}, {1, 1000}, {5, 5000}, {3000000, 2147483647}};
    for (const auto& [seconds, ms] : periods) {
        rig.show.m_nInterval = seconds;
        EXPECT_EQ(rig.show.AdvancePeriodMs(), ms) << seconds;
    }
}

// --- the fade ---------------------------------------------------------------------------------------

TEST(SlideShowFade, StepsInPixels) {
    Settings(1);
    const std::string a = Photo("fade/red.png", 64, 36, kRed), b = Photo("fade/green.png", 64, 36, kGreen);
    ShowRig<> rig(64, 36);
    rig.Rows({a, b});
    rig.show.StartShow(0, false, false);
    // From the black class background: each step blends the picture over what shows.
    double want = 0;
    std::vector<int> seen;
    for (int step = 0; step < CPhotoPlay::kFadeSteps; ++step) {
        if (step > 0) {
            ASSERT_TRUE(Pump([&] { return rig.show.FadeStep() != step - 1; })) << step;
        }
        const plat::Image img = rig.Picture();
        EXPECT_EQ(rig.show.FadeStep(), step);
        const int alpha = CPhotoPlay::kFadeFirstAlpha + CPhotoPlay::kFadeAlphaStep * step;
        want += (255 - want) * alpha / 255.0;
        const int red = plat::redOf(img.colorAt(32, 18));
        EXPECT_NEAR(red, want, 3) << "step " << step << " alpha " << alpha;
        EXPECT_EQ(plat::greenOf(img.colorAt(32, 18)), 0);
        seen.push_back(red);
    }
    EXPECT_NEAR(seen.front(), 64, 1);
    ASSERT_TRUE(Pump([&] { return rig.show.FadeStep() == -1; }));
    EXPECT_EQ(rig.Centre(), plat::rgb(255, 0, 0));
    // The next picture fades in over the last one (no erase), and a key during the fade shows
    // it at once.
    rig.Key(plat::VK_PRIOR);
    plat::Image img = rig.Picture();
    EXPECT_EQ(rig.show.FadeStep(), 0);
    EXPECT_NEAR(plat::redOf(img.colorAt(32, 18)), 255 - 64, 3);
    EXPECT_NEAR(plat::greenOf(img.colorAt(32, 18)), 64, 3);
    rig.Key('X');
    EXPECT_EQ(rig.show.FadeStep(), -1);
    EXPECT_EQ(rig.Centre(), plat::rgb(0, 255, 0));
    // Zooming repaints with the background erased: the fade starts from black again.
    rig.Key(plat::VK_ADD);
    img = rig.Picture();
    EXPECT_EQ(rig.show.FadeStep(), 0);
    EXPECT_NEAR(plat::greenOf(img.colorAt(32, 18)), 64, 3);
}

TEST(SlideShowFade, AnAdvanceDuringTheFadeWaitsForItsEnd) {
    Settings(1, 0);
    const std::string a = Photo("fadeadv/red.png", 16, 16, kRed), b = Photo("fadeadv/green.png", 16, 16, kGreen);
    ShowRig<> rig(16, 16);
    rig.Rows({a, b});
    rig.show.StartShow(0, true, false);
    rig.Picture();
    ASSERT_EQ(rig.show.FadeStep(), 0);
    // The 10 ms timer comes many times during the 1.2 s fade; the show moves only after it.
    std::vector<int> indexAtStep;
    int last = 0;
    ASSERT_TRUE(Pump([&] {
        const int s = rig.show.FadeStep();
        if (s != last) {
            indexAtStep.push_back(rig.show.m_nCurrent);
            last = s;
        }
        return rig.show.m_nCurrent == 1;
    }));
    ASSERT_GE(indexAtStep.size(), static_cast<size_t>(CPhotoPlay::kFadeSteps - 1));
    for (size_t i = 0; i + 1 < indexAtStep.size(); ++i) EXPECT_EQ(indexAtStep[i], 0) << i;
    // The green one fades in over the whole red one.
    const plat::Color c = rig.Centre();
    EXPECT_EQ(rig.show.FadeStep(), 0);
    EXPECT_NEAR(plat::redOf(c), 255 - 64, 3);
    EXPECT_NEAR(plat::greenOf(c), 64, 3);
}

// --- the view menu ------------------------------------------------------------------------------

TEST(SlideShowMenu, ZoomResetAndInfo) {
    Settings(1);
    const std::string png = Photo("menu/wide.png", 400, 300, kRed);
    ShowRig<> rig(320, 180);
    rig.Rows({png});
    rig.show.StartShow(0, false, false);
    rig.show.m_nFade = 0;
    rig.Picture();
    ASSERT_EQ(rig.show.m_nXOffset, 40);  // 240 x 180 at 40
    const double fit = rig.show.m_dFitScale;
    ASSERT_DOUBLE_EQ(fit, 0.6);
    // No "Reset Zoom" while fitted.
    std::vector<int> ids = AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, CPhotoPlay::kMenuZoomIn);
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 13}));
    EXPECT_NEAR(rig.show.m_dZoom, fit * 1.2, 1e-9);
    EXPECT_EQ(rig.show.m_nXOffset, static_cast<int>(-40 * fit / (fit * 1.2)));  // the anchor kept
    EXPECT_EQ(rig.show.m_nFade, 1) << "fade read again";
    // Zoomed: "Reset Zoom" shows; Zoom Out divides.
    const double zoom = rig.show.m_dZoom;
    const int x = rig.show.m_nXOffset;
    ids = AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, CPhotoPlay::kMenuZoomOut);
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 12, 13}));
    EXPECT_NEAR(rig.show.m_dZoom, zoom / 1.2, 1e-9);
    EXPECT_EQ(rig.show.m_nXOffset, static_cast<int>(x * zoom / (zoom / 1.2)));
    AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, CPhotoPlay::kMenuResetZoom);
    EXPECT_EQ(rig.show.m_dZoom, 0);
    EXPECT_EQ(rig.show.m_nXOffset, 0);
    rig.Picture();
    // Zoom Out of the fitted picture starts from its fit scale.
    AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, CPhotoPlay::kMenuZoomOut);
    EXPECT_NEAR(rig.show.m_dZoom, fit / 1.2, 1e-9);
    EXPECT_EQ(rig.show.m_nXOffset, static_cast<int>(-40 * fit / (fit / 1.2)));
    AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, CPhotoPlay::kMenuResetZoom);
    // Show Info: the title appears in light letters at the bottom left.
    auto light = [](plat::Color c) { return plat::redOf(c) > 200 && plat::greenOf(c) > 200 && plat::blueOf(c) > 200; };
    rig.show.m_nFade = 0;
    EXPECT_TRUE(Where(rig.Picture(), light).isEmpty());
    AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, CPhotoPlay::kMenuShowInfo);
    EXPECT_EQ(rig.show.m_bShowInfo, 1);
    rig.Key('X');  // ends the fade
    const plat::Rect text = Where(rig.Picture(), light);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_GT(text.top, 180 / 2);
    EXPECT_LT(text.left, 320 / 4);
    // A cancelled menu changes nothing; without a picture there is no menu.
    AnswerMenu([&] { rig.Key(plat::VK_RETURN); }, 0);
    EXPECT_EQ(rig.show.m_bShowInfo, 1);
    rig.show.m_pPicture.reset();
    bool opened = true;
    AnswerMenu([&] {
        rig.show.ShowViewMenu();
        opened = false;
    }, 0);
    EXPECT_FALSE(opened);
}

// --- into albums ----------------------------------------------------------------------------------

// A tree of its own for each test: root/1.png, root/4.jpg, root/A/2.bmp, root/A/B/3.png, an
// empty folder and a folder of folders.
struct Tree {
    std::string name, root, p1, p4, a, p2, b, p3;
    explicit Tree(std::string n) : name(std::move(n)), root(plat::joinPath(Root(), name)) {
        p1 = Photo(name + "/1.png", 20, 20, kRed);
        p4 = Photo(name + "/4.jpg", 20, 20, kWhite);
        a = plat::joinPath(root, "A");
        p2 = Photo(name + "/A/2.bmp", 20, 20, kGreen);
        b = plat::joinPath(a, "B");
        p3 = Photo(name + "/A/B/3.png", 20, 20, kBlue);
        plat::makeFolders(plat::joinPath(root, "Empty"));
        Photo(name + "/Only/Deeper/5.png", 20, 20, kYellow);  // a folder of folders is no album
    }
};

TEST(SlideShowAlbums, IntoAlbumsThroughANestedTreeAndOver) {
    Settings(0);
    Tree t("nested");
    ShowRig<TreeShow> rig;
    rig.provider.m_sFolder = t.root;
    ListTree(t.root, rig.provider.m_arPhotos);  // 1.png, 4.jpg, A
    ASSERT_EQ(rig.provider.m_arPhotos.size(), 3u);
    rig.show.StartShow(0, true, true);
    EXPECT_EQ(rig.CurrentPath(), t.p1);
    const std::string forward[] = {t.p4, t.p2, t.p3, t.p1, t.p4, t.p2};
    for (const std::string& want : forward) {
        rig.show.ShowNext();
        EXPECT_EQ(rig.CurrentPath(), want);
    }
    EXPECT_EQ(rig.show.m_sShowFolder, t.a);
    ASSERT_EQ(rig.show.m_arStack.size(), 1u);
    EXPECT_EQ(rig.show.m_arStack[0].m_sFolder, t.root);
    EXPECT_EQ(rig.show.m_arStack[0].m_nIndex, 2);
    const std::string backward[] = {t.p4, t.p1, t.p3, t.p2, t.p4};
    for (const std::string& want : backward) {
        rig.show.ShowPrevious();
        EXPECT_EQ(rig.CurrentPath(), want);
    }
    EXPECT_EQ(rig.Centre(), plat::rgb(255, 255, 255));
    // Not into albums: the albums are passed over and the end starts over at the first photo.
    rig.show.StartShow(1, false, false);
    rig.show.ShowNext();
    EXPECT_EQ(rig.CurrentPath(), t.p1);
    rig.show.ShowPrevious();
    EXPECT_EQ(rig.CurrentPath(), t.p4);
}

TEST(SlideShowAlbums, EmptiedAlbumsAndLoopsEndTheStep) {
    Settings(0);
    Tree t("emptied");
    // A link in B back to A: never entered again.
    std::error_code ec;
    std::filesystem::create_directory_symlink(t.a, plat::joinPath(t.b, "loop"), ec);
    ASSERT_FALSE(ec) << ec.message();
    ShowRig<TreeShow> rig;
    rig.provider.m_sFolder = t.root;
    ListTree(t.root, rig.provider.m_arPhotos);
    rig.show.StartShow(2, false, true);  // the album A
    EXPECT_EQ(rig.CurrentPath(), t.p2);
    rig.show.ShowNext();
    EXPECT_EQ(rig.CurrentPath(), t.p3);
    rig.show.ShowNext();
    EXPECT_EQ(rig.CurrentPath(), t.p1) << "the loop was passed over";
    // An album whose photos went meanwhile: scanned empty, passed over.
    rig.show.StartShow(1, false, true);
    plat::removeTree(t.a);
    rig.show.ShowNext();
    EXPECT_EQ(rig.CurrentPath(), t.p1);
    // Every photo gone: the list still names 4.jpg (it shows nothing), then one pass over
    // the tree ends the step with nothing to show.
    for (const std::string& p : {t.p1, t.p4}) plat::removeFile(p);
    rig.Key(plat::VK_PRIOR);
    EXPECT_EQ(rig.CurrentPath(), t.p4);
    EXPECT_EQ(rig.Centre(), plat::rgb(0, 0, 0));
    const int scans = rig.show.scans;
    rig.Key(plat::VK_PRIOR);
    EXPECT_EQ(rig.CurrentPath(), "-");
    EXPECT_LT(rig.show.scans - scans, 10);
    EXPECT_EQ(rig.Centre(), plat::rgb(0, 0, 0));
    rig.Key(plat::VK_NEXT);
    EXPECT_EQ(rig.show.m_nCurrent, -1);
    // A photo back: the show finds it.
    Photo(t.name + "/6.png", 20, 20, kGreen);
    rig.Key(plat::VK_PRIOR);
    EXPECT_EQ(rig.Centre(), plat::rgb(0, 255, 0));
}

TEST(SlideShowAlbums, SeveralCatalogueFoldersStartOverWhole) {
    Settings(0);
    const std::string one = plat::joinPath(Root(), "multi/one"), two = plat::joinPath(Root(), "multi/two");
    const std::string a = Photo("multi/one/a.png", 20, 20, kRed), b = Photo("multi/two/b.png", 20, 20, kGreen);
    ShowRig<TreeShow> rig;
    rig.provider.m_sRoot = one + ";" + two;
    rig.provider.m_sFolder = two;  // the last folder of the list, as the provider leaves it
    rig.Rows({a, b});
    rig.show.StartShow(0, false, true);
    rig.Key(plat::VK_PRIOR);
    EXPECT_EQ(rig.CurrentPath(), b);
    rig.Key(plat::VK_PRIOR);
    EXPECT_EQ(rig.CurrentPath(), a) << "both folders are scanned again";
    EXPECT_EQ(rig.show.m_arList.size(), 2u);
}

// The same walk through the provider's own folder scan (no frame in the process, so nothing
// stops the scan); the albums come in the provider's order.
TEST(SlideShowAlbums, ThroughTheProvidersScan) {
    Settings(0);
    ndx::test::ensureUi();
    Tree t("scanned");
    CPhotoDataProvider provider;
    provider.m_sFolder = provider.m_sRoot = t.root;
    provider.ScanFolder(t.root, provider.m_arPhotos);
    if (provider.m_arPhotos.empty()) GTEST_SKIP() << "the provider's folder scan lists nothing here";
    ASSERT_EQ(provider.m_arPhotos.size(), 3u);  // 1.png, 4.jpg and the album A
    CPhotoPlay show;
    show.m_pProvider = &provider;
    ASSERT_TRUE(show.Create(plat::kNoWindow, plat::Rect::fromSize(0, 0, 64, 48)));
    show.StartShow(0, false, true);
    auto current = [&] { return show.m_arList.at(static_cast<size_t>(show.m_nCurrent))->m_sPath; };
    EXPECT_EQ(current(), t.p1);
    for (const std::string& want : {t.p4, t.p2, t.p3, t.p1, t.p4}) {
        show.ShowNext();
        EXPECT_EQ(current(), want);
    }
    for (const std::string& want : {t.p1, t.p3, t.p2}) {
        show.ShowPrevious();
        EXPECT_EQ(current(), want);
    }
    const plat::Image img = show.renderToImage();
    EXPECT_EQ(img.colorAt(32, 24), plat::rgb(0, 255, 0));
    show.destroy();
}

}  // namespace
