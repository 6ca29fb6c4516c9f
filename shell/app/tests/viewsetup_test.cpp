// The view set-ups on a real frame window with a fixture design: the main view, the user,
// plug-in and module views, the TV gallery and the information windows' set-up.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/titlewnd.h"
#include "app/viewsetup.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "store/language.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/redraw.h"
#include "frame_fixture.h"
#include "pump_fixture.h"
#include "services.h"

namespace {

const std::string kData = NDX_VIEWS_DATA;

using frame_test::TestFrame;

using frame_test::Pump;
using frame_test::PumpUntil;

// A general module whose row count the test chooses; its events are kept.
class TestModule : public CGenDataProvider {
public:
    int GetDataCount(int) override { return rows; }
    void InitData() override { ++loads; }
    void FireEvent(int event, _CDataRec* rec) override {
        events.push_back(event);
        lastRec = rec;
    }
    int rows = 0;
    int loads = 0;
    std::vector<int> events;
    _CDataRec* lastRec = nullptr;
};

// A plug-in whose feed view is a plain panel; its feed updates are kept.
class FeedPlugin : public CPluginHandler {
public:
    std::unique_ptr<_CBasicPanelStyle> FeedViewStyle(const std::string& data) override {
        asked.push_back(data);
        auto p = std::make_unique<_CBasicPanelStyle>();
        p->m_sId = "feedview";
        return p;
    }
    void UpdateFeedData(const std::string& data, int stage) override { updates.push_back(data + "/" + std::to_string(stage)); }
    std::vector<std::string> asked, updates;
};

struct ViewFrame {
    CKetTVPVRApp app;
    TestFrame frame;
    FeedPlugin* feed = nullptr;

    ViewFrame() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        plat::appProfile().writeInt("Settings", "UseFade", 0);
        // The feed "news" shows the plug-in "feedplug"'s headlines every 5 s.
        auto map = std::make_unique<CFeedMap>();
        map->m_sFeedId = "news";
        map->m_items.push_back({"feedplug", "headlines", 5000, 1});
        frame.m_feedMaps.push_back(std::move(map));
        auto plug = std::make_unique<FeedPlugin>();
        plug->m_sId = "feedplug";
        feed = plug.get();
        frame.m_arPlugins.push_back(std::move(plug));
        // The language file translates "Home".
        const std::string lang = plat::joinPath(plat::dataFolder(), "Language");
        plat::makeFolders(lang);
        EXPECT_TRUE(plat::writeFileAtomic(plat::joinPath(lang, "English.xml"),
                                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                                          "<strings name=\"English\"><string text=\"Home\" trans=\"Start\"/></strings>"));
        frame.m_pLanguage = std::make_unique<CLanguage>();
        frame.m_pLanguage->Load(plat::dataFolder(), plat::dataFolder(), plat::appProfile());
        frame.m_sDesignFolder = kData;
        frame.ReadDesignFile(plat::joinPath(kData, "views.xml"), false);
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
    }
    ~ViewFrame() {
        frame_test::DestroyFrameWindows(frame);
    }
    std::vector<std::string> MenuTexts() const { return frame_test::MenuTexts(frame); }
    TestModule* AddModule(int rows) {
        auto gen = std::make_unique<TestModule>();
        gen->rows = rows;
        TestModule* g = gen.get();
        frame.m_pGenProvider = std::move(gen);
        return g;
    }
};

// The main view: the title through the language file, one information window per details
// panel, the menu's lines less the one with neither a command nor a target, the focus on
// the menu; the ids of the views compare without regard to case.
TEST(ViewSetup, MainViewFromTheDesign) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(f.FindView("_MAINVIEW_"), main);
    EXPECT_EQ(f.FindView("_MainView_"), main);
    EXPECT_EQ(f.m_pCurrentView, main);
    EXPECT_EQ(f.m_nViewId, 0);
    EXPECT_EQ(main->m_sCurTitle, "Start");
    EXPECT_EQ(f.ExpandPageTitle("[%Gen/PageTitle%]"), "Start");
    ASSERT_TRUE(f.m_pTitle && f.m_pTitle->exists());
    EXPECT_EQ(f.m_pTitle->m_sTitle, "Start");
    ASSERT_EQ(f.m_arDetails.size(), 2u);
    for (auto& d : f.m_arDetails) {
        EXPECT_TRUE(d->exists());
        EXPECT_TRUE(d->exStyle() & plat::WS_EX_NOACTIVATE);
        EXPECT_EQ(d->rectInParent(), main->m_details[static_cast<size_t>(d->m_nPanel)].m_rcItem);
    }
    ASSERT_TRUE(f.m_pMenuWnd && f.m_pMenuWnd->exists());
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Music", "More", "Gallery", "Home"}));
    EXPECT_TRUE(f.m_pMenuWnd->isVisible());
    EXPECT_EQ(f.m_pMenuWnd->rectInParent(), main->m_menu.m_rcItem);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
    EXPECT_EQ(f.m_pListWnd, nullptr);
    EXPECT_EQ(f.m_pNewViewPicture, nullptr);
    EXPECT_FALSE(f.m_screen.isNull());
    ASSERT_EQ(f.m_arViewHistory.size(), 1u);

    // With a command menu, its lines are the menu's, none left out.
    for (const char* fn : {"_music_", "_no_such_word_"}) {
        auto line = std::make_unique<_CMenuLine>();
        line->m_sText = fn;
        line->m_sFunction = fn;
        f.m_CmdMenu.m_lines.push_back(std::move(line));
    }
    f.InitMainView();
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"_music_", "_no_such_word_"}));
}

// The shipped design's main view on a new frame: the command menu written from the design's
// menu on the first run lays its lines out one under the other, and the first view is drawn
// at the frame's size (the main screen logo, sized from the screen, is in its background).
TEST(ViewSetup, ShippedMainViewOnANewFrame) {
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1280, 720};
    TestFrame f;
    f.m_sInstallFolder = NDX_RESOURCE_DIR;
    f.m_pLanguage = std::make_unique<CLanguage>();
    // The shipped menu's own commands file, not one an earlier case wrote from its design.
    plat::removeFile(plat::joinPath(plat::dataFolder(), "Commands.xml"));
    f.LoadDesignList();
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    plat::Image logo(160, 80);
    logo.fill(0xFFFF00FFu);  // opaque magenta
    f.m_pLogoImage = std::make_unique<plat::Image>(logo);
    ASSERT_TRUE(f.AddMainScreenLogo());
    f.LoadCommandsXml();
    ASSERT_GE(f.m_CmdMenu.m_lines.size(), 5u);
    ASSERT_TRUE(frame_test::CreateFrameWindow(f, app.m_rcFrame));
    f.InitMainView(true);
    ASSERT_TRUE(f.m_pMenuWnd);
    const auto& rects = f.m_pMenuWnd->m_aItemRects;
    ASSERT_EQ(rects.size(), f.m_CmdMenu.m_lines.size());
    for (size_t i = 1; i < rects.size(); ++i) {
        EXPECT_GT(rects[i].height(), 0) << i;
        EXPECT_GE(rects[i].top, rects[i - 1].bottom) << "line " << i << " overlaps the line before";
    }
    // The logo stands in the view background the title window copies.
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    const CBackPanel* placed = nullptr;
    for (const auto& b : main->m_backPanels)
        if (b->m_sName == "mainscreenlogo") placed = b.get();
    ASSERT_NE(placed, nullptr);
    const plat::Rect at = placed->m_rcItem;
    ASSERT_FALSE(at.isEmpty());
    ASSERT_FALSE(f.m_background.isNull());
    EXPECT_EQ(f.m_background.colorAt(at.left + at.width() / 2, at.top + at.height() / 2), plat::rgb(255, 0, 255));
    f.m_arDetails.clear();
    f.m_pMenuWnd.reset();
    f.destroy();
}

// A window-panel view: the guide grid window made in the list panel of "_guide_" (the view
// of command 110), with the focus; the history keeps the view it replaced; the main view
// destroys the grid window again. A key without an entry changes nothing.
TEST(ViewSetup, WindowPanelViewShowsTheGuideGrid) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    ASSERT_EQ(f.m_arWndPanelMaps.size(), 2u);
    f.InitWindowPanelView(999, true);
    EXPECT_EQ(f.m_nViewId, 0);
    EXPECT_EQ(f.m_arViewHistory.size(), 1u);
    f.InitWindowPanelView(110, true);
    EXPECT_EQ(f.m_nViewId, 2);
    _CViewPanel* guide = f.FindView("_guide_");
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(f.m_pCurrentView, guide);
    ASSERT_NE(f.m_pEPGView, nullptr);
    ASSERT_TRUE(f.m_pEPGView->exists());
    EXPECT_TRUE(f.m_pEPGView->isVisible());
    EXPECT_EQ(f.m_pEPGView->rectInParent(), guide->m_mainPanels[0].m_rcItem);
    EXPECT_EQ(guide->m_mainPanels[0].m_pWnd, f.m_pEPGView);
    EXPECT_EQ(plat::getFocus(), f.m_pEPGView->handle());
    ASSERT_EQ(f.m_arViewHistory.size(), 2u);
    EXPECT_EQ(f.m_arViewHistory.back().m_nViewId, 0);
    EXPECT_EQ(f.m_pListWnd, nullptr);
    EXPECT_EQ(f.m_pCurProvider, nullptr);
    EXPECT_EQ(w.MenuTexts(), std::vector<std::string>{"Home"});
    EXPECT_EQ(f.m_pNewViewPicture, nullptr);
    f.InitMainView();
    EXPECT_EQ(f.m_nViewId, 0);
    EXPECT_FALSE(f.m_pEPGView->exists());
}

// A visible frame is shown (brought up and activated) before its new view is drawn, also
// when the view is transparent and starts from what lies under the frame.
TEST(ViewSetup, AVisibleFrameIsShownBeforeTheViewIsDrawn) {
    ViewFrame w;
    TestFrame& f = w.frame;
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    plat::Window other;
    plat::CreateParams cp;
    cp.className = "NuvadexOther";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = {700, 0, 800, 100};
    ASSERT_TRUE(other.create(cp));
    for (int fill : {0, 2}) {
        main->m_nFillType = fill;
        other.setForeground();
        ASSERT_EQ(plat::getForegroundWindow(), other.handle());
        f.InitMainView();
        EXPECT_TRUE(PumpUntil([&] { return plat::getForegroundWindow() == f.handle(); })) << fill;
        EXPECT_TRUE(f.isVisible());
    }
    // A quiet build shows nothing, and a hidden frame stays hidden.
    other.setForeground();
    f.InitMainView(true);
    f.show(plat::SW_HIDE);
    f.InitMainView();
    EXPECT_FALSE(f.isVisible());
}

// The frame draws nothing while the view is built again after a refresh (F5), and draws
// again afterwards; the command menu's pop-up switches the frame's drawing off and on again
// and the frame still paints.
TEST(ViewSetup, DrawingIsSuspendedWhileAViewIsRebuilt) {
    ViewFrame w;
    TestFrame& f = w.frame;
    f.m_arDesignFiles = {plat::joinPath(kData, "views.xml")};
    // A self-hiding main menu pops up over the frame when it takes the focus.
    _CViewPanel* main = f.FindView("_mainview_");
    ASSERT_NE(main, nullptr);
    main->m_menu.m_bAutoHide = 1;
    f.InitMainView();
    ASSERT_TRUE(f.m_pMenuWnd && f.m_pMenuWnd->exists());
    plat::Window other;
    plat::CreateParams cp;
    cp.className = "NuvadexOther";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = {700, 0, 800, 100};
    ASSERT_TRUE(other.create(cp));
    other.setFocus();  // the menu docks again
    EXPECT_FALSE(f.m_pMenuWnd->isVisible());
    f.redraws.clear();
    f.m_pMenuWnd->setFocus();
    EXPECT_TRUE(f.m_pMenuWnd->isVisible());
    EXPECT_EQ(f.redraws, (std::vector<bool>{false, true}));
    EXPECT_TRUE(plat::redrawEnabled(f));
    int paints = f.paints;
    f.invalidate();
    EXPECT_TRUE(PumpUntil([&] { return f.paints > paints; }));
    other.setFocus();
    EXPECT_TRUE(plat::redrawEnabled(f));
    // A refresh (F5) builds the view again with the frame's drawing off.
    f.redraws.clear();
    f.OnDesignKey(plat::VK_F1 + 4);
    EXPECT_EQ(f.redraws, (std::vector<bool>{false, true}));
    EXPECT_TRUE(plat::redrawEnabled(f));
    EXPECT_EQ(f.m_nViewId, 0);
    ASSERT_NE(f.m_pCurrentView, nullptr);
    EXPECT_EQ(f.m_pCurrentView, f.FindView("_mainview_"));
    // The rebuilt view's windows cover the frame ("*" spaces take the rest of it) while
    // the self-hiding menu shows; out of the way, it leaves the frame its part to paint.
    f.m_pMenuWnd->show(plat::SW_HIDE);
    paints = f.paints;
    f.invalidate();
    EXPECT_TRUE(PumpUntil([&] { return f.paints > paints; }));
}

// Keys and mouse moves sent while a view is built are discarded, before and after the build.
TEST(ViewSetup, InputDuringABuildIsDiscarded) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    plat::postMessage(f.handle(), plat::WM_KEYDOWN, 'A', 0);
    plat::postMessage(f.handle(), plat::WM_MOUSEMOVE, 0, 0);
    int steps = 0;
    f.m_fadeStep = [&](const plat::Image&, int) {
        ++steps;
        plat::postMessage(f.handle(), plat::WM_KEYDOWN, 'B', 0);
    };
    f.InitMainView();
    EXPECT_GE(steps, 1);
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, plat::kNoWindow, plat::WM_KEYDOWN, plat::WM_KEYDOWN, false));
    EXPECT_FALSE(plat::peekMessage(m, plat::kNoWindow, plat::WM_MOUSEMOVE, plat::WM_MOUSEMOVE, false));
}

// Back rebuilds the earlier view with the list and menu positions it had.
TEST(ViewSetup, BackRestoresListAndMenuPositions) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    auto plug = std::make_unique<CPluginHandler>();
    plug->m_sId = "plug";
    plug->m_sLibPath = plat::joinPath(kData, "plugin/libplug.so");
    plug->m_sDesignFile = "plug.xml";
    f.m_arPlugins.push_back(std::move(plug));
    w.AddModule(4);

    f.InitMainView();
    f.m_pMenuWnd->m_nSel = 3;
    f.m_pMenuWnd->m_nFirst = 1;
    f.InitModuleView(true, "Module");
    ASSERT_EQ(f.m_nViewId, 27);
    ASSERT_TRUE(f.m_pViewList);
    f.m_pViewList->m_nCursorCol = 1;
    f.m_pViewList->m_nCursorRow = 5;
    f.m_pViewList->m_nTopRow = 3;
    f.m_pMenuWnd->m_nSel = 2;
    f.m_pMenuWnd->m_nFirst = 1;
    f.InitPluginView("plug");
    ASSERT_EQ(f.m_nViewId, 33);
    EXPECT_EQ(f.m_pViewList->m_nCursorRow, 0);

    struct Step {
        int view;
        int column, row, top;  // the list window's (-1: none)
        int menuSel, menuTop;
    };
    const Step steps[] = {{27, 1, 5, 3, 2, 1}, {0, -1, -1, -1, 3, 1}};
    for (const Step& s : steps) {
        f.GoBack();
        EXPECT_EQ(f.m_nViewId, s.view);
        if (s.column < 0) {
            EXPECT_EQ(f.m_pListWnd, nullptr);
        } else {
            ASSERT_TRUE(f.m_pViewList) << s.view;
            EXPECT_EQ(f.m_pViewList->m_nCursorCol, s.column) << s.view;
            EXPECT_EQ(f.m_pViewList->m_nCursorRow, s.row) << s.view;
            EXPECT_EQ(f.m_pViewList->m_nTopRow, s.top) << s.view;
        }
        ASSERT_TRUE(f.m_pMenuWnd) << s.view;
        EXPECT_EQ(f.m_pMenuWnd->m_nSel, s.menuSel) << s.view;
        EXPECT_EQ(f.m_pMenuWnd->m_nFirst, s.menuTop) << s.view;
    }
}

// A missing main view is no message; a missing plug-in or module view is, and nothing
// else changes.
TEST(ViewSetup, MissingViews) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    _CViewPanel* main = f.m_pCurrentView;
    f.InitPluginView("nothing");
    w.AddModule(1)->m_sDesignView = "_no_module_view_";
    f.InitModuleView(true, "x");
    EXPECT_EQ(w.frame.messages, (std::vector<std::string>{"@Cannot find the view in current design !",
                                                          "@Cannot find the view in current design !"}));
    EXPECT_EQ(f.m_nViewId, 0);
    EXPECT_EQ(f.m_pCurrentView, main);
    EXPECT_EQ(f.m_arViewHistory.size(), 1u);
    main->m_sModule = "_gone_";
    f.InitMainView();
    EXPECT_EQ(w.frame.messages.size(), 2u);
    EXPECT_EQ(f.m_pCurrentView, main);
}

// An index outside a list ends the set-up with a log line: no half-built picture is kept
// and the focus goes to the main menu (else the frame).
TEST(ViewSetup, AnIndexOutsideAListEndsTheSetUp) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    // A list view without a list panel.
    w.AddModule(2)->m_sDesignView = "_nolist_";
    f.FindView("_nolist_")->m_nMainPanel = 5;  // one list panel only
    EXPECT_NO_THROW(f.InitModuleView(true, "No list"));
    EXPECT_EQ(f.m_pNewViewPicture, nullptr);
    ASSERT_TRUE(f.m_pMenuWnd);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
    // Going back without a history record.
    f.m_arViewHistory.clear();
    f.m_bGoingBack = true;
    EXPECT_NO_THROW(f.InitTVGalleryView());
    f.m_bGoingBack = false;
    EXPECT_EQ(f.m_pNewViewPicture, nullptr);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
}

// The gallery: the template panels leave the view, one panel per capture device (indexes
// naming no device left out), the cells at 2, 34 and 66 % for three devices and at 0, 25,
// 50 and 75 % for four; a second gallery row stays as designed.
TEST(ViewSetup, GalleryCells) {
    struct Case {
        std::vector<int> devices;
        std::vector<std::string> lefts, widths;
    };
    const Case cases[] = {
        {{0, 7, 1, 2}, {"2%", "34%", "66%"}, {"32%", "32%", "32%"}},
        {{0}, {"34%"}, {"32%"}},
        {{0, 1, 2, 3}, {"", "25%", "50%", "75%"}, {"25%", "25%", "25%", "25%"}},
    };
    for (const Case& c : cases) {
        ViewFrame w;
        CMainFrame& f = w.frame;
        for (int i = 0; i < 4; ++i) {
            CCaptureDevice d;
            d.m_sDeviceName = "Tuner " + std::to_string(i);
            f.m_arCapRecs.push_back(d);
        }
        f.m_arTVGalleryDevices = c.devices;
        f.InitMainView();
        f.InitTVGalleryView();
        _CViewPanel* v = f.FindView("_tvgallery_");
        ASSERT_EQ(f.m_pCurrentView, v);
        EXPECT_EQ(f.m_nViewId, 21);
        const size_t n = c.lefts.size();
        ASSERT_EQ(v->m_details.size(), n);
        for (size_t i = 0; i < n; ++i) {
            const _CBasicPanelStyle& p = v->m_details[i];
            EXPECT_EQ(p.m_sId, "tv_" + std::to_string(i + 1));
            ASSERT_GE(p.m_texts.size(), 2u);
            EXPECT_EQ(p.m_texts[1].m_sText, "template");  // copied from "tvtemplate", not "tv_9"
            EXPECT_EQ(p.m_images[0].m_sImageName, f.m_arCapRecs[static_cast<size_t>(std::stoi(p.m_texts[0].m_sText))].m_sDeviceName);
        }
        const auto& row = v->m_design.m_rows[1]->m_cols;
        ASSERT_EQ(row.size(), n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(row[i].m_sKind, "panel");
            EXPECT_EQ(row[i].m_sId, "tv_" + std::to_string(i + 1));
            EXPECT_EQ(row[i].m_left.m_sText, c.lefts[i]);
            EXPECT_EQ(row[i].m_width.m_sText, c.widths[i]);
            EXPECT_EQ(row[i].m_height.m_sText, "36%");
            EXPECT_EQ(row[i].m_pElement, &v->m_details[i]);
        }
        EXPECT_EQ(v->m_design.m_rows[2]->m_cols.at(0).m_sId, "tv_9");  // the second row as designed
        ASSERT_EQ(f.m_arDetails.size(), n);
        EXPECT_TRUE(static_cast<CTVGallery*>(f.m_pTVGallery.get())->m_bStarted);
        EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());
    }
}

// An information window's feed binds once: one subscription, the stage-0 update, one
// rotation timer; its set-up again only asks for the next step.
TEST(ViewSetup, FeedSubscribedOnce) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    ASSERT_EQ(f.m_arDetails.size(), 2u);
    CDetails* news = f.m_arDetails[1].get();
    EXPECT_EQ(news->m_sRecType, "PluginDataRec");
    EXPECT_EQ(f.m_arDetails[0]->m_sRecType, "");
    EXPECT_EQ(w.feed->asked, std::vector<std::string>{"headlines"});
    EXPECT_EQ(w.feed->updates, std::vector<std::string>{"headlines/0"});
    EXPECT_EQ(w.feed->FeedSubCount(news->handle()), 1u);
    ASSERT_EQ(news->m_arTimers.size(), 1u);
    EXPECT_EQ(news->m_arTimers[0].m_nKind, 3);
    EXPECT_EQ(news->m_arTimers[0].m_nInterval, 5000);
    news->Setup();
    EXPECT_EQ(w.feed->FeedSubCount(news->handle()), 1u);
    EXPECT_EQ(w.feed->updates, (std::vector<std::string>{"headlines/0", "headlines/1"}));
    EXPECT_EQ(news->m_arTimers.size(), 1u);
    // The binding released through the frame drops the window's subscription.
    f.m_pCurrentView->m_details[1].m_pFeedInfo->ReleaseItem(news);
    EXPECT_EQ(w.feed->FeedSubCount(news->handle()), 0u);
    news->Setup();  // unbound now: bound again
    EXPECT_EQ(w.feed->FeedSubCount(news->handle()), 1u);
}

// A plug-in's design file: two module views and one plain view give three ids.
TEST(ViewSetup, PluginViewsTakeThePluginId) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    auto plug = std::make_unique<CPluginHandler>();
    plug->m_sId = "plug";
    plug->m_sLibPath = plat::joinPath(kData, "plugin/libplug.so");
    plug->m_sDesignFile = "plug.xml";
    f.m_arPlugins.push_back(std::move(plug));
    f.InitMainView();
    const size_t before = f.m_arViews.size();
    f.InitPluginView("plug");
    ASSERT_EQ(f.m_arViews.size(), before + 3);
    std::vector<std::string> ids;
    for (size_t i = before; i < f.m_arViews.size(); ++i) {
        ids.push_back(f.m_arViews[i]->m_sModule);
        EXPECT_EQ(f.m_arViews[i]->m_sSourceFile, plat::joinPath(kData, "plugin/plug.xml"));
        EXPECT_NE(f.m_arViews[i]->m_ftFile, 0);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"plug:list", "plug:details", "plug"}));
    EXPECT_EQ(f.m_pCurrentView, f.FindView("plug"));
    EXPECT_EQ(f.m_nViewId, 33);
    EXPECT_TRUE(w.frame.messages.empty());
    ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
    EXPECT_EQ(f.m_pViewList->m_nViewId, 33);
    EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());
    // Opened again: nothing is added.
    f.InitPluginView("plug");
    EXPECT_EQ(f.m_arViews.size(), before + 3);
}

// A user view: its design file is read once (its view found the second time), the page
// title is the sub-menu's, the menu is the sub-menu's lines with their line style's looks.
TEST(ViewSetup, UserViewReadsItsDesignFileOnce) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    _CMenuLine* more = f.FindView("_mainview_")->m_menu.FindLine("more");
    ASSERT_NE(more, nullptr);
    auto* sub = std::get_if<std::unique_ptr<_CMenuStyle>>(&more->m_pTarget);
    ASSERT_TRUE(sub && *sub);
    _CMenuStyle* menu = sub->get();
    const size_t before = f.m_arViews.size();
    f.InitUserView(menu);
    _CViewPanel* mine = f.FindView("_myuser_");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(f.m_arViews.size(), before + 1);  // the view without a module is not added
    EXPECT_EQ(f.m_pCurrentView, mine);
    EXPECT_EQ(f.m_nViewId, 22);
    EXPECT_EQ(mine->m_sCurTitle, "More things");
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Settings", "Plain"}));
    ASSERT_EQ(menu->m_lines.size(), 2u);
    EXPECT_EQ(menu->m_lines[0]->m_button.m_nFillType, 0);  // the look of "lineLook"'s first cell type
    EXPECT_EQ(menu->m_lines[0]->m_selButton.m_clrStart, plat::rgb(40, 50, 60));
    EXPECT_EQ(f.m_arViewHistory.back().m_pSubMenu, menu);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
    f.InitUserView(menu);
    EXPECT_EQ(f.m_arViews.size(), before + 1);
    EXPECT_EQ(f.m_pCurrentView, mine);
}

// The module views: the main view fires its event and loads its rows; a file view whose
// provider has no rows ends without a list window and with the focus on the menu.
TEST(ViewSetup, ModuleViews) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    f.InitMainView();
    TestModule* gen = w.AddModule(3);
    gen->m_nCurItem = 2;
    f.InitModuleView(true, "Module");
    EXPECT_EQ(f.m_nViewId, 27);
    EXPECT_EQ(gen->events, std::vector<int>{201});
    EXPECT_EQ(gen->loads, 1);
    EXPECT_FALSE(gen->m_bFileMode);
    ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
    EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());

    gen->rows = 0;
    f.InitModuleView(false, "Files");
    EXPECT_EQ(f.m_nViewId, 28);
    EXPECT_TRUE(gen->m_bFileMode);
    EXPECT_EQ(gen->events, (std::vector<int>{201, 206}));
    ASSERT_NE(gen->lastRec, nullptr);
    EXPECT_EQ(static_cast<CGenDataRec*>(gen->lastRec)->m_nNumber, 2);
    // The record is the frame's selection, shown by the view's details windows.
    EXPECT_EQ(f.m_pSelRecord.get(), gen->lastRec);
    for (auto& d : f.m_arDetails) EXPECT_EQ(d->m_pRecord, gen->lastRec);
    EXPECT_EQ(f.m_pListWnd, nullptr);
    ASSERT_TRUE(f.m_pMenuWnd && f.m_pMenuWnd->exists());
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
    // Back on the main view no panel keeps a record of the module.
    f.InitMainView();
    for (auto& v : f.m_arViews)
        for (auto& d : v->m_details) EXPECT_EQ(d.m_pDataRec, nullptr);
}

// Pictures records put into a panel go through their owner: owned ones are deleted, borrowed
// ones only let go; pictures the design names stay.
TEST(ViewSetup, ReleaseDataImages) {
    ViewFrame w;
    CMainFrame& f = w.frame;
    _CViewPanel view;
    auto borrowed = std::make_unique<plat::Image>(4, 4);
    view.m_images.resize(3);
    view.m_images[0].m_pImage.reset(new plat::Image(2, 2));       // a record's own
    view.m_images[1].m_pImage.reset(borrowed.get(), false);        // someone else's
    view.m_images[2].m_pImage.reset(new plat::Image(2, 2));
    view.m_images[2].m_sImageName = "named.png";                  // the design's
    view.m_details.resize(1);
    view.m_details[0].m_images.resize(1);
    view.m_details[0].m_images[0].m_pImage.reset(new plat::Image(2, 2));
    f.ReleaseDataImages(&view, true);
    EXPECT_FALSE(view.m_images[0].m_pImage);
    EXPECT_FALSE(view.m_images[1].m_pImage);
    EXPECT_TRUE(view.m_images[2].m_pImage);
    EXPECT_FALSE(view.m_details[0].m_images[0].m_pImage);
    EXPECT_EQ(borrowed->width(), 4);  // still alive: released once, by its owner
    f.ReleaseDataImages(&view, true);  // nothing left to release twice
}

// A window of this thread that counts its paints.
class PaintProbe : public plat::Window {
public:
    PaintProbe() {
        plat::CreateParams cp;
        cp.className = "NuvadexPaintProbe";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 40, 40};
        create(cp);
        show(plat::SW_SHOWNOACTIVATE);
        onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) {
            ++paints;
            if (seen) seen();
            return plat::LResult(0);
        });
    }
    int paints = 0;
    std::function<void()> seen;  // called at each paint
};

// Holds the recording service (stopped) until the probe's next paint, which lets it go: the
// close's first call to the service then returns only after its wait has served a paint,
// however quickly the service would answer. The service's process, for the test to let it go
// once the close is over (0 when no service window is found).
int HoldServiceUntilPainted(PaintProbe& probe) {
    const int pid = plat::windowProcessId(plat::findWindow("", "ZTVRec"));
    if (pid <= 0) return 0;
    probe.seen = [pid, seen = std::move(probe.seen)] {
        ::kill(pid, SIGCONT);
        if (seen) seen();
    };
    ::kill(pid, SIGSTOP);
    return pid;
}

// Closing frees the movie and music providers and then waits on the recording service, a
// wait that serves paints. A list window drawing from a freed provider would be painted
// there: the list windows go before the providers, and the close ends well.
TEST(ViewSetup, CloseRemovesTheListWindowsBeforeTheirProviders) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    {
        ViewFrame w;
        CMainFrame& f = w.frame;
        f.m_sDataFolder = plat::dataFolder();
        w.AddModule(4);
        f.InitModuleView(true, "Module");
        ASSERT_TRUE(f.m_pViewList && f.m_pViewList->exists());
        // The list shows the movies' provider, which the close frees first.
        f.m_pMoviesProvider = std::move(f.m_pGenProvider);
        ASSERT_EQ(f.m_pViewList->m_pProvider, f.m_pMoviesProvider.get());
        ASSERT_TRUE(f.ConnectRecorder());
        PaintProbe probe;
        Pump();
        const int before = probe.paints;
        // Paints due when the close begins: the list's and the probe's.
        f.m_pViewList->invalidate();
        probe.invalidate();
        const int service = HoldServiceUntilPainted(probe);
        ASSERT_GT(service, 0);
        f.OnClose();
        ::kill(service, SIGCONT);
        EXPECT_GT(probe.paints, before);  // the service wait painted
        EXPECT_FALSE(f.m_pViewList);
        EXPECT_EQ(f.m_pListWnd, nullptr);
        EXPECT_FALSE(f.m_recorder);
        probe.destroy();
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

// The information windows show the frame's selection, a provider's record: they too are gone
// when the close waits on the recording service.
TEST(ViewSetup, CloseRemovesTheInformationWindowsBeforeItsServiceWait) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    {
        ViewFrame w;
        CMainFrame& f = w.frame;
        f.m_sDataFolder = plat::dataFolder();
        f.InitMainView();
        ASSERT_FALSE(f.m_arDetails.empty());
        ASSERT_TRUE(f.ConnectRecorder());
        PaintProbe probe;
        Pump();
        int windowsInWait = -1;
        probe.seen = [&] { windowsInWait = static_cast<int>(f.m_arDetails.size()); };
        for (auto& d : f.m_arDetails) d->invalidate();
        probe.invalidate();
        const int service = HoldServiceUntilPainted(probe);
        ASSERT_GT(service, 0);
        f.OnClose();
        ::kill(service, SIGCONT);
        EXPECT_EQ(windowsInWait, 0);  // painted during the wait, with no information window left
        EXPECT_TRUE(f.m_arDetails.empty());
        probe.seen = nullptr;
        probe.destroy();
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

}  // namespace
