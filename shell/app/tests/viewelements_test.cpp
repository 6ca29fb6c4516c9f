// A view brought to life on a real frame window: its button windows and menu bars, the
// data panels' element scripts, and playing the disc of an optical drive through the
// recording player component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/buttonwnd.h"
#include "design/commands.h"
#include "skin/htpcmenu.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "frame_fixture.h"
#include "pump_fixture.h"
#include "testplayers/use.h"

namespace {

using frame_test::Pump;
using frame_test::PumpUntil;

// Keeps the commands the frame is asked to run instead of running them.
class ElementFrame : public frame_test::TestFrame {
public:
    // The group and function are copied out of the line, so the tests can compare them after the
    // line itself is gone.
    void ExecuteCommand(_CMenuLine* line) override { lines.emplace_back(line->m_nGroup, line->m_sFunction); }
    plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
        // A key press is noted and still goes on to the base frame, while a command message ends
        // here with 0. The tests can therefore see which command was posted without the frame
        // acting on it.
        if (m == plat::WM_KEYDOWN) keys.push_back(static_cast<uint32_t>(w));
        if (m == plat::WM_COMMAND) {
            commands.emplace_back(static_cast<int>(w), static_cast<int>(l));
            return 0;
        }
        return TestFrame::windowProc(m, w, l);
    }
    // Stands in for the modal chooser: it keeps the title and items it was given and returns the
    // preset choice at once, so a test has to set choice before the call that opens the menu. The
    // default of -1 is the cancelled choice.
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int,
                      plat::WindowHandle, int) override {
        choiceTitle = title;
        choices = items;
        return choice;
    }
    std::vector<std::pair<int, std::string>> lines;
    std::vector<uint32_t> keys;
    std::vector<std::pair<int, int>> commands;
    std::string choiceTitle;
    std::vector<std::pair<int, std::string>> choices;
    int choice = -1;
};

// A provider that keeps the commands offered to it and answers handled as told.
class OfferedProvider : public CDataProvider {
public:
    // The text is copied because a string_view does not own its characters. Returning false, the
    // default, lets the command go on to the frame's interpreter; true ends it here.
    bool OnCommand(std::string_view command, int param) override {
        offered.emplace_back(command);
        EXPECT_EQ(param, -1);
        return handles;
    }
    std::vector<std::string> offered;
    bool handles = false;
};

// Fill type 0 paints the given colour. With -1, as in a button's normal look below, the look
// paints no fill of its own, so the button's own fill or the picture behind it shows.
std::unique_ptr<_CBasicPanelStyle> Look(int fillType, plat::Color fill) {
    auto look = std::make_unique<_CBasicPanelStyle>();
    look->m_nFillType = fillType;
    look->m_clrStart = fill;
    return look;
}

// The two looks are ordered: index 0 is the normal one and index 1, solid blue, is used while the
// button has the focus. The rectangle is in the frame's client coordinates. Tests change the fill
// type or remove looks before the windows are made.
_CBasicPanelStyle Button(const char* id, const char* function, const plat::Rect& rc) {
    _CBasicPanelStyle b;
    b.m_sId = id;
    b.m_sFunction = function;
    b.m_sText = "Go";
    b.m_bVisible = 1;
    b.m_rcItem = rc;
    b.m_nFillType = 0;
    b.m_cellTypes.push_back(Look(-1, 0));
    b.m_cellTypes.push_back(Look(0, plat::rgb(0, 0, 255)));
    return b;
}

// Each line uses the one word as both its text and its function, so a test can pick lines by
// function alone. An empty list gives a visible bar without lines.
std::unique_ptr<_CMenuStyle> MenuBar(const plat::Rect& rc, std::vector<const char*> functions) {
    auto bar = std::make_unique<_CMenuStyle>();
    bar->m_bVisible = 1;
    bar->m_rcItem = rc;
    for (const char* fn : functions) {
        auto l = std::make_unique<_CMenuLine>();
        l->m_sText = fn;
        l->m_sFunction = fn;
        l->m_button.m_texts.emplace_back();
        bar->m_lines.push_back(std::move(l));
    }
    return bar;
}

// The provider is declared after the frame and so is destroyed before it, which is why the
// destructor must take it out of the frame first. Tests declare their view before this object, so
// the view is still alive when the destructor removes the windows made for it.
struct ElementWindow {
    CKetTVPVRApp app;
    ElementFrame frame;
    OfferedProvider provider;

    ElementWindow() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        frame.m_pCurProvider = &provider;
        // An opaque red picture of the frame's full size: wherever a button lets the background
        // through, the colour tests find red.
        frame.m_background = plat::Image(640, 480);
        frame.m_background.fill(plat::argb(255, 255, 0, 0));
    }
    ~ElementWindow() {
        frame.m_pCurProvider = nullptr;
        // A null view removes the menu and button windows of the last view. This comes before the
        // view pointer is cleared and the frame's own windows are destroyed.
        frame.CreateViewMenus(nullptr);
        frame.m_pCurrentView = nullptr;
        frame_test::DestroyFrameWindows(frame);
    }
    // The button's picture after a fresh paint.
    const plat::Image& Painted(CButtonWnd& b) {
        // The serial number tells a new picture from the one already there, so an old picture
        // cannot pass for the fresh paint. With no picture yet, -1 is the starting value. The wait
        // pumps messages, since the picture need not be ready when update returns.
        const int64_t before = b.LastPicture().isNull() ? -1 : b.LastPicture().serial();
        b.invalidate();
        b.update();
        EXPECT_TRUE(PumpUntil([&] { return !b.LastPicture().isNull() && b.LastPicture().serial() != before; }));
        return b.LastPicture();
    }
};

TEST(ViewWindows, MenuBarsAndButtonsOfTheCurrentViewOnly) {
    _CViewPanel first, second;  // outlive the windows that show their parts
    ElementWindow w;
    ElementFrame& f = w.frame;
    // The children the frame has before any view is shown; the later counts are relative to this
    // number.
    const size_t bare = f.children().size();
    // Full screen: the line that switches to full screen is left out, and a bar of that
    // line only gets no window.
    first.m_menuBars.push_back(MenuBar({0, 0, 100, 200}, {"_guide_", "_fullscreen_mode_", "_mainview_"}));
    first.m_menuBars.push_back(MenuBar({0, 200, 100, 300}, {"_fullscreen_mode_"}));
    first.m_menuBars.push_back(MenuBar({100, 0, 200, 200}, {"_mainview_"}));
    first.m_menuBars.push_back(MenuBar({200, 0, 300, 200}, {}));  // no lines: no window
    auto hidden = MenuBar({300, 0, 400, 200}, {"_guide_"});
    hidden->m_bVisible = 0;
    first.m_menuBars.push_back(std::move(hidden));
    // Three buttons of 50 x 30 at x = 10, 70 and 130, which leaves a gap of 10 between neighbours.
    for (int i = 0; i < 3; ++i) first.m_viewButtons.push_back(Button("b", "_guide_", plat::Rect::fromSize(10 + 60 * i, 300, 50, 30)));
    first.m_viewButtons.push_back(Button("off", "_guide_", {0, 400, 50, 430}));
    first.m_viewButtons.back().m_bVisible = 0;
    second.m_viewButtons.push_back(Button("one", "_mainview_", {0, 0, 50, 30}));

    f.m_pCurrentView = &first;
    f.CreateViewMenus(&first);
    // Of the five bars, the first and the third get windows. The second loses its one line, the
    // fourth has none and the fifth is hidden.
    ASSERT_EQ(f.m_viewMenus.size(), 2u);
    ASSERT_EQ(f.m_viewMenus[0]->m_aSel.size(), 2u);
    EXPECT_EQ(f.m_viewMenus[0]->m_aSel[1].m_nValue, 2);  // the line's index in the bar
    EXPECT_EQ(first.m_menuBars[1]->m_pWnd, nullptr);
    ASSERT_EQ(f.m_viewButtonWnds.size(), 3u);
    // Two menu bars and three buttons; the hidden button adds none.
    EXPECT_EQ(f.children().size(), bare + 5);
    std::vector<plat::WindowHandle> old;
    // Handles are kept rather than pointers, because the window objects do not survive the change
    // of view, while a handle can still be asked about afterwards.
    for (auto& m : f.m_viewMenus) old.push_back(m->handle());
    for (int i = 0; i < 3; ++i) {
        CButtonWnd& b = *f.m_viewButtonWnds[static_cast<size_t>(i)];
        old.push_back(b.handle());
        EXPECT_EQ(first.m_viewButtons[static_cast<size_t>(i)].m_pWnd, &b);
        EXPECT_EQ(b.rectInParent(), first.m_viewButtons[static_cast<size_t>(i)].m_rcItem);
        EXPECT_TRUE(b.isVisible());
        EXPECT_EQ(b.parent(), f.handle());
    }
    EXPECT_EQ(first.m_viewButtons[3].m_pWnd, nullptr);

    f.m_pCurrentView = &second;
    // Nothing is cleared by hand between the two views: the same call takes down the first view's
    // windows and builds those of the second.
    f.CreateViewMenus(&second);
    EXPECT_TRUE(f.m_viewMenus.empty());
    ASSERT_EQ(f.m_viewButtonWnds.size(), 1u);
    EXPECT_EQ(f.children().size(), bare + 1);
    for (plat::WindowHandle h : old) EXPECT_FALSE(plat::isWindow(h));
    // The styles outlive their windows, so each back pointer has to be reset when its window goes,
    // or it would dangle.
    for (const auto& b : first.m_viewButtons) EXPECT_EQ(b.m_pWnd, nullptr);
}

TEST(ViewWindows, ButtonCommandsKeysAndHover) {
    _CViewPanel view;
    ElementWindow w;
    ElementFrame& f = w.frame;
    view.m_viewButtons.push_back(Button("call", "call(play(3))", {10, 10, 110, 50}));
    view.m_viewButtons.push_back(Button("word", "_guide_", {120, 10, 220, 50}));
    f.m_pCurrentView = &view;
    f.CreateViewMenus(&view);
    ASSERT_EQ(f.m_viewButtonWnds.size(), 2u);
    CButtonWnd& call = *f.m_viewButtonWnds[0];
    CButtonWnd& word = *f.m_viewButtonWnds[1];

    // Enter on the focused button: the provider gets the inner text, then the interpreter
    // the function as written.
    call.setFocus();
    call.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_EQ(w.provider.offered, (std::vector<std::string>{"play(3)"}));
    // The expected pair is the line's group, 13, and the function with its call( ) form intact,
    // unlike the inner text offered to the provider.
    const std::vector<std::pair<int, std::string>> once = {{13, "call(play(3))"}};
    EXPECT_EQ(f.lines, once);
    // A click runs the same, and takes the focus.
    f.setFocus();
    // The focus was moved to the frame just before, so the check after this click shows that the
    // click itself brought it back.
    call.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 5));
    EXPECT_TRUE(call.hasFocus());
    EXPECT_EQ(w.provider.offered, (std::vector<std::string>{"play(3)", "play(3)"}));
    EXPECT_EQ(f.lines, (std::vector<std::pair<int, std::string>>{once[0], once[0]}));
    // A provider that handles it leaves the interpreter out.
    w.provider.handles = true;
    word.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    // The provider is still asked first and its record grows, while the frame's list stays at the
    // two lines from Enter and the click.
    EXPECT_EQ(w.provider.offered.back(), "_guide_");
    EXPECT_EQ(f.lines.size(), 2u);

    // Arrow keys go on to the frame's key handling.
    f.keys.clear();
    call.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
    call.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    // The keys are waited for with the message pump, as they need not have reached the frame when
    // send returns. The comparison also checks that they arrive in the order they were pressed.
    ASSERT_TRUE(PumpUntil([&] { return f.keys.size() >= 2; }));
    EXPECT_EQ(f.keys, (std::vector<uint32_t>{plat::VK_DOWN, plat::VK_RIGHT}));

    // Hover moves the focus unless the hover lock is set.
    call.setFocus();
    f.m_bHoverLock = true;
    // The focus was put on the first button beforehand, so the same hover message gives both
    // results: with the lock it stays there, without it it moves to the second.
    word.send(plat::WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(call.hasFocus());
    f.m_bHoverLock = false;
    word.send(plat::WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(word.hasFocus());
    // The wheel is swallowed.
    EXPECT_EQ(word.send(plat::WM_MOUSEWHEEL, 120 << 16, 0), 1);
}

TEST(ViewWindows, ButtonLooksAndWhatShowsBehind) {
    _CViewPanel view;
    ElementWindow w;
    ElementFrame& f = w.frame;
    const plat::Color red = plat::rgb(255, 0, 0), blue = plat::rgb(0, 0, 255);
    view.m_viewButtons.push_back(Button("clear", "_guide_", {10, 10, 110, 50}));
    view.m_viewButtons[0].m_nFillType = 2;  // transparent: the frame's picture behind
    view.m_viewButtons.push_back(Button("solid", "_guide_", {120, 10, 220, 50}));
    view.m_viewButtons.push_back(Button("plain", "_guide_", {230, 10, 330, 50}));
    view.m_viewButtons[2].m_nFillType = 2;
    view.m_viewButtons[2].m_cellTypes.pop_back();  // the normal look only
    view.m_viewButtons.push_back(Button("none", "_guide_", {340, 10, 440, 50}));
    view.m_viewButtons[3].m_nFillType = 2;
    view.m_viewButtons[3].m_cellTypes.clear();
    f.m_pCurrentView = &view;
    f.CreateViewMenus(&view);
    ASSERT_EQ(f.m_viewButtonWnds.size(), 4u);
    CButtonWnd& clear = *f.m_viewButtonWnds[0];
    CButtonWnd& solid = *f.m_viewButtonWnds[1];
    CButtonWnd& plain = *f.m_viewButtonWnds[2];
    CButtonWnd& none = *f.m_viewButtonWnds[3];
    f.setFocus();
    // The point is in the button's own coordinates, inside its 100 x 40 area. The normal look has
    // no fill, so the red frame picture comes through.
    EXPECT_EQ(w.Painted(clear).colorAt(50, 20), red);
    // Without the focus this button's own fill, type 0, covers the background, so the point must
    // not be red.
    EXPECT_NE(w.Painted(solid).colorAt(50, 20), red);
    // Focused: the second look (a blue fill).
    solid.setFocus();
    EXPECT_EQ(w.Painted(solid).colorAt(50, 20), blue);
    // Only the normal look: it shows with the focus too; no look at all: the picture behind.
    plain.setFocus();
    EXPECT_EQ(w.Painted(plain).colorAt(50, 20), red);
    none.setFocus();
    EXPECT_EQ(w.Painted(none).colorAt(50, 20), red);
    // While the frame composes, the button goes into its picture at its place.
    plat::Image comp(640, 480);
    // Green is used by neither the background nor the looks, so a pixel that is still green was
    // not painted over.
    comp.fill(plat::argb(255, 0, 255, 0));
    f.m_pOffscreen = &comp;
    solid.setFocus();
    w.Painted(solid);
    // The button stands at (120, 10), so its point (50, 20) lands at (170, 30) in the composed
    // picture. The point (5, 5) lies outside the buttons and stays green.
    EXPECT_EQ(comp.colorAt(170, 30), blue);
    EXPECT_EQ(comp.colorAt(5, 5), plat::rgb(0, 255, 0));
    // The picture is a local that is destroyed before the window object, so the frame must let go
    // of it here.
    f.m_pOffscreen = nullptr;
}

TEST(ButtonFunctions, CallFormAndCaption) {
    // Only the last closing parenthesis belongs to the call form; the one that ends play(3) stays.
    // The prefix is matched by case, so CALL(x) passes through unchanged.
    EXPECT_EQ(CButtonWnd::ProviderCommand("call(play(3))"), "play(3)");
    EXPECT_EQ(CButtonWnd::ProviderCommand("call(x"), "x");  // no closing parenthesis: kept whole
    EXPECT_EQ(CButtonWnd::ProviderCommand("call("), "");
    EXPECT_EQ(CButtonWnd::ProviderCommand("CALL(x)"), "CALL(x)");
    EXPECT_EQ(CButtonWnd::ProviderCommand("_guide_"), "_guide_");
    CButtonRec rec("Play{ [%none%]}");
    // Only the start of the caption is checked: rfind with position 0 finds "Play" nowhere but at
    // the beginning.
    EXPECT_EQ(rec.FormatText("[%title%]", 0).rfind("Play", 0), 0u);
}

TEST(ElementCommands, ScriptsOfTheCurrentViewPostCommands) {
    _CViewPanel view;
    ElementWindow w;
    ElementFrame& f = w.frame;
    view.m_details.resize(1);
    view.m_details[0].m_sId = "info";
    f.m_pCurrentView = &view;
    ASSERT_TRUE(f.m_runElementCommand);
    _CDataRec rec;
    // The statements run in order, and the one without an element name, .bad=1, does not stop
    // those after it: the text size at the very end is still set. The 5 passed along comes back as
    // the second value of the posted command.
    f.m_runElementCommand("info.filltype.color=1,2,3; info.setdata(); .bad=1; run(_guide_); info.text.size=30", 5, &rec);
    EXPECT_EQ(view.m_details[0].m_clrStart, plat::rgb(1, 2, 3));
    EXPECT_EQ(view.m_details[0].m_pDataRec, &rec);
    EXPECT_EQ(view.m_details[0].m_textStyle.m_nSize, 30);
    // The element changes can be checked right after the call, but the command is posted and
    // arrives only once messages are pumped.
    ASSERT_TRUE(PumpUntil([&] { return !f.commands.empty(); }));
    EXPECT_EQ(f.commands, (std::vector<std::pair<int, int>>{{LookupCommandId("_guide_"), 5}}));
}

// --- playing a disc ---------------------------------------------------------------------

struct DiscWindow : ElementWindow {
    std::string dir = plat::joinPath(plat::dataFolder(), "discs");
    DiscWindow() {
        frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
        plat::makeFolders(dir);
        // The design's menu look and its four colours.
        auto pop = std::make_unique<_CViewPanel>();
        pop->m_sName = "popMenu";
        // The first look supplies the normal fill together with the font and size, the second
        // another fill; the DVD test expects these values in the call that sets up the player's
        // menu.
        for (plat::Color fill : {plat::rgb(10, 20, 30), plat::rgb(40, 50, 60)}) pop->m_cellTypes.push_back(Look(0, fill));
        pop->m_cellTypes[0]->m_texts.emplace_back();
        pop->m_cellTypes[0]->m_texts.back().m_sFont = "Liberation Sans";
        pop->m_cellTypes[0]->m_texts.back().m_nSize = 22;
        frame.m_arPanelStyles.push_back(std::move(pop));
        const char* names[] = {"infoBackColor", "infoTextColors", "regBorder", "selBorder"};
        for (const char* n : names) {
            auto v = std::make_unique<CAttrVal>();
            v->m_sName = n;
            // One value serves all four names, so the last four colours of that call are each
            // rgb(1, 2, 3).
            v->m_sValue = "1,2,3";
            frame.m_arNamedValues.push_back(std::move(v));
        }
    }
    ~DiscWindow() {
        // The device list and the profile entry live outside this object and would otherwise carry
        // over into the next test.
        plat::removeFile(plat::deviceListPath());
        plat::appProfile().writeString("DVD", "Drive", "");
    }
    // Virtual drives /dev/vdvdN standing in for drives with the disc folders given.
    void Drives(const std::vector<std::string>& discs) {
        // Each call replaces the whole list, and a folder's position gives its device number:
        // {dvd, vcd, empty} become /dev/vdvd0, /dev/vdvd1 and /dev/vdvd2.
        std::string xml = "<Devices system=\"0\">";
        for (size_t i = 0; i < discs.size(); ++i)
            xml += plat::strprintf("<Device category=\"cd\" name=\"DVD %zu\" path=\"/dev/vdvd%zu\" image=\"%s\"/>", i, i,
                                   discs[i].c_str());
        ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), xml + "</Devices>"));
    }
    std::string Disc(const std::string& name, const std::vector<std::string>& files) {
        const std::string root = plat::joinPath(dir, name);
        plat::makeFolders(root);
        for (const std::string& f : files) {
            // The folder part is made before the file is written: for VIDEO_TS/VIDEO_TS.IFO that
            // is VIDEO_TS under the disc's root. The content is a single character, since these
            // tests depend on names and places alone.
            if (f.find('/') != std::string::npos) plat::makeFolders(plat::joinPath(root, f.substr(0, f.rfind('/'))));
            EXPECT_TRUE(plat::writeFileAtomic(plat::joinPath(root, f), "x"));
        }
        return root;
    }
    std::vector<std::string> Calls() { return plat::split(testplayers::TypedCalls(frame.m_player), '\n', false); }
    // The two arguments that end every play and add call expected here, the first being the
    // frame's window handle as a 32-bit number.
    std::string Tail() const {
        return plat::strprintf("VT_I4:%d,VT_I4:%d", static_cast<int>(frame.handle()), 0x8172);
    }
};

TEST(DiscDrive, DvdPlaysWithTheDesignsColours) {
    DiscWindow w;
    const std::string disc = w.Disc("film", {"VIDEO_TS/VIDEO_TS.IFO"});
    w.Drives({disc});
    plat::appProfile().writeString("DVD", "Drive", "/dev/vdvd0");
    // Playing puts a new player into the frame, so this reference keeps the old one reachable for
    // reading its calls afterwards.
    const plat::DispatchRef before = w.frame.m_player;
    w.frame.PlayDiscDrive();
    EXPECT_TRUE(w.frame.messages.empty());
    EXPECT_EQ(testplayers::Calls(before), "3 1\n");  // the player before was closed
    ASSERT_TRUE(w.frame.m_player);
    const int c = static_cast<int>(plat::rgb(1, 2, 3));
    const std::vector<std::string> expected = {
        plat::strprintf("6 1 VT_BSTR:Liberation Sans,VT_I4:22,VT_I4:0,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,"
                        "VT_I4:%d,VT_I4:%d",
                        static_cast<int>(plat::rgb(255, 255, 255)), static_cast<int>(plat::rgb(10, 20, 30)),
                        static_cast<int>(plat::rgb(40, 50, 60)), c, c, c, c),
        "1 1 VT_BSTR:" + disc + "/,VT_UNKNOWN:null,VT_BSTR:," + w.Tail(),
    };
    // The whole list is compared, so the menu set-up must come before the play call and no other
    // call may be recorded.
    EXPECT_EQ(w.Calls(), expected);
    EXPECT_TRUE(w.frame.m_bPlayerActive);
}

TEST(DiscDrive, ChooserVideoCdsAndUnusableDrives) {
    DiscWindow w;
    const std::string dvd = w.Disc("dvd", {"VIDEO_TS/VIDEO_TS.IFO"});
    const std::string vcd = w.Disc("vcd", {"mpegav/avseq01.dat", "mpegav/avseq02.dat", "mpegav/readme.txt"});
    const std::string empty = w.Disc("empty", {"notes.txt"});
    w.Drives({dvd, vcd, empty});
    // Two drives: the chooser; the second is a video CD in lower case.
    w.frame.choice = 2;
    // The blank after the first comma and the empty entry after the last one must not become
    // choices: two items are offered, numbered from 1, so choice 2 is /dev/vdvd1, the video CD.
    w.frame.PlayDiscDrive({}, "data", "/dev/vdvd0, /dev/vdvd1,");
    EXPECT_EQ(w.frame.choiceTitle, "@Select Drive");
    EXPECT_EQ(w.frame.choices, (std::vector<std::pair<int, std::string>>{{1, "/dev/vdvd0"}, {2, "/dev/vdvd1"}}));
    std::vector<std::string> adds;
    for (const std::string& call : w.Calls())
        if (call.rfind("8 1 ", 0) == 0) adds.push_back(call);
    const std::string args = ",VT_UNKNOWN:null,VT_BSTR:data," + w.Tail();
    // One add per .dat file in name order, without readme.txt, and then an add with an empty path
    // after the last track.
    EXPECT_EQ(adds, (std::vector<std::string>{"8 1 VT_BSTR:" + vcd + "/mpegav/avseq01.dat" + args,
                                              "8 1 VT_BSTR:" + vcd + "/mpegav/avseq02.dat" + args, "8 1 VT_BSTR:" + args}));
    // A cancelled choice plays nothing and says nothing.
    testplayers::Calls(w.frame.m_player);
    // The calls of the video CD are read out and dropped here, so that the check for an empty
    // record concerns only the cancelled choice.
    w.frame.m_player->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, nullptr);
    w.frame.choice = -1;
    w.frame.PlayDiscDrive({}, {}, "/dev/vdvd0,/dev/vdvd1");
    EXPECT_TRUE(w.frame.messages.empty());
    EXPECT_EQ(testplayers::Calls(w.frame.m_player), "");
    // A drive without disc files, names that are no drive of this machine, and a command
    // text: the message, and the player is not asked.
    for (const std::string& name : {std::string("/dev/vdvd2"), std::string("/dev/vdvd9"), std::string("/tmp"), vcd + "/..",
                                    "\"; touch " + w.dir + "/owned; \""}) {
        // /dev/vdvd2 is listed but its disc holds just notes.txt, /dev/vdvd9 is not in the list,
        // and /tmp and the folder above the video CD exist without being drives. Messages are
        // cleared each round, so every name must give exactly one.
        w.frame.messages.clear();
        w.frame.PlayDiscDrive({}, {}, name);
        EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@DVD disk is not available"}) << name;
        EXPECT_EQ(testplayers::Calls(w.frame.m_player), "") << name;
    }
    // This file would exist if the quoted name had been run as a shell command.
    EXPECT_FALSE(plat::fileExists(w.dir + "/owned"));
    // A drive's mount point names the drive too.
    w.frame.messages.clear();
    // choice is still -1 from the cancelled case, so the play does not depend on an answer from
    // the chooser. The trailing slash is accepted and not doubled in the path the player gets.
    w.frame.PlayDiscDrive({}, {}, dvd + "/");
    EXPECT_TRUE(w.frame.messages.empty());
    EXPECT_EQ(w.Calls().back(), "1 1 VT_BSTR:" + dvd + "/,VT_UNKNOWN:null,VT_BSTR:," + w.Tail());
}

}  // namespace
