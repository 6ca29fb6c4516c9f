// The general module provider over the real Omnilist module and a fixture catalogue tree;
// the module's events reach a recording program action.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/genmodules.h"
#include "store/catalogs.h"
#include "store/events.h"
#include "frame_fixture.h"
#include "ndx_ui.h"

namespace {

class QuietFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return 0;
    }
    std::vector<std::string> messages;
};

struct GenFixture {
    QuietFrame frame;
    std::unique_ptr<CGenModuleProvider> gen;
    std::string root, log;

    explicit GenFixture(const char* name) {
        root = plat::joinPath(ndx::test::home(), name);
        plat::removeTree(root);
        frame.m_sInstallFolder = NDX_STAGE_DIR;
        frame.m_sDataFolder = root + "/data";
        plat::makeFolders(frame.m_sDataFolder);
        log = root + "/events.log";
        // The recording action: one line per event with its values.
        const std::string script = root + "/record.sh";
        plat::writeFileAtomic(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + log + ".tmp\"\necho >> \"" + log +
                                          ".tmp\"\nmv \"" + log + ".tmp\" \"" + log + "\"\n");
        ::chmod(script.c_str(), 0755);
        auto module = std::make_unique<CModuleEventRec>();
        module->m_nNumber = CCatModule::modGeneral;
        module->m_sModuleId = "{gen}";
        for (const char* p : {"movieName", "playFile", "moviePart", "tag:Genre"}) {
            auto param = std::make_unique<CModuleParam>();
            param->m_sName = p;
            module->m_arParams.push_back(std::move(param));
        }
        for (int id : {201, 202, 206, 209}) {
            auto e = std::make_unique<CModuleEvent>();
            e->m_nID = id;
            e->m_sName = "Event " + std::to_string(id);
            auto a = std::make_unique<CEventActionRec>();
            a->m_sCommand = script;
            a->m_sParams = std::to_string(id) + " \"[%movieName%]\" \"[%playFile%]\" [%moviePart%] \"[%xmlInfo%]\"";
            e->m_arActionTypes.push_back(ActionProgram);
            e->m_arActions.push_back(std::move(a));
            module->m_arEvents.push_back(std::move(e));
        }
        frame.m_events.push_back(std::move(module));
    }
    void Catalog(std::vector<CCatRec> cats) {
        auto m = std::make_unique<CCatModule>();
        m->m_nModule = CCatModule::modGeneral;
        m->m_sModuleId = "{gen}";
        m->m_arCatalogs = std::move(cats);
        frame.m_catalogs.push_back(std::move(m));
        gen = std::make_unique<CGenModuleProvider>(&frame);
        gen->m_sModuleId = "{gen}";
        frame.m_pViewList = std::make_unique<CViewListWnd>(gen.get(), &frame);
    }
    ~GenFixture() {
        frame.m_pViewList.reset();
        gen.reset();
    }
    void File(const std::string& rel, const std::string& text = "x") {
        plat::makeFolders(plat::parentPath(root + "/" + rel));
        plat::writeFileAtomic(root + "/" + rel, text);
    }
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (int i = 0; i < gen->GetDataCount(-1); ++i) out.push_back(gen->GetDataRec(i, -1)->FormatText("[%Title%]", i));
        return out;
    }
    int& Cur() { return frame.m_pViewList->m_nCurIndex; }
    // The recording action's next line (it runs as its own process).
    std::string NextEvent() {
        EXPECT_EQ(plat::runUntil([&] { return plat::fileExists(log); }, plat::LoopOptions{{}, 60000, 20}),
                  plat::LoopResult::Done);
        std::string s = plat::trim(plat::readFile(log).value_or(""));
        plat::removeFile(log);
        return s;
    }
    bool NoEvent() { return !plat::fileExists(log) && !plat::fileExists(log + ".tmp"); }
};

CCatRec Cat(const std::string& name, const std::string& path, int scanType, int flags = 0) {
    CCatRec c;
    c.m_sName = name;
    c.m_sPath = path;
    c.m_sExt = " AVI ";
    c.m_sInfoExt = "xml";
    c.m_nScanType = scanType;
    c.m_nFlags = flags;
    return c;
}

TEST(GenModule, ItemsGenresLetterJumpAndSearch) {
    GenFixture t("gen-films");
    t.File("Films/Heat/heat.avi");
    t.File("Films/Heat/info.xml", "<Movie><Title>Heat</Title><Genres><Genre>Crime</Genre><Genre>Drama</Genre></Genres></Movie>");
    t.File("Films/Alien/alien.avi");
    t.File("Films/Alien/info.xml", "<Movie><Title>Alien</Title><Genres><Genre>SciFi</Genre></Genres></Movie>");
    t.File("Films/Aliens Two/a1.avi");
    t.File("Films/Aliens Two/a2.avi");
    plat::makeFolders(t.root + "/Films/Empty");
    t.Catalog({Cat("Films", t.root + "/Films", 1)});
    ASSERT_TRUE(t.gen->LibraryLoaded());
    t.gen->InitData();
    EXPECT_EQ(t.gen->m_sIncludeExt, "avi");  // trimmed, lower case
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"Alien", "Aliens Two", "Empty", "Heat"}));
    EXPECT_EQ(t.gen->FormatText("[%catalog_name%]: [%genre_name%]", nullptr), "Films: " + t.frame.Translate("@All"));

    // The letter jump: after the current row, wrapping, the current row last.
    struct Jump {
        uint32_t key;
        int from, to;
    } jumps[] = {{'H', 0, 3}, {'A', 3, 0}, {'A', 0, 1}, {'A', 1, 0}, {'Z', 2, 2}, {'E', 2, 2}};
    for (const Jump& j : jumps) {
        t.Cur() = j.from;
        EXPECT_TRUE(t.gen->OnKey(j.key, -1));
        EXPECT_EQ(t.Cur(), j.to) << static_cast<char>(j.key) << " from " << j.from;
    }
    // The search: a word that begins a title word.
    t.gen->m_nKeyboardMode = 1;
    t.gen->OnSearch("two", -1);
    EXPECT_EQ(t.Cur(), 1);
    t.gen->OnSearch("x, HE", -1);
    EXPECT_EQ(t.Cur(), 3);

    // Only items with files, then the genre Drama: row 0 is Heat, item 3 of the full list.
    t.gen->ChangePickList("_mdl_show_", "_mdl_online_");
    EXPECT_EQ(t.gen->GetPickListId("_mdl_show_"), "_mdl_online_");
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"Alien", "Aliens Two", "Heat"}));
    t.gen->m_sGenre = "Drama";
    t.gen->ChangePickList("_mdl_show_", "_mdl_online_");
    EXPECT_EQ(t.Titles(), std::vector<std::string>{"Heat"});
    EXPECT_EQ(static_cast<CGenDataRec*>(t.gen->GetDataRec(0, -1))->m_nNumber, 3);
    EXPECT_EQ(t.gen->FormatText("[%genre_name%]", nullptr), "Drama");
    t.Cur() = 0;
    EXPECT_TRUE(t.gen->OnKey('H', -1));
    EXPECT_EQ(t.Cur(), 0);
    t.gen->OnSearch("hea", -1);
    EXPECT_EQ(t.gen->m_nCurItem, 0);

    // The play/queue pick list: an item with one file turns queue mode off.
    t.gen->m_nCurItem = 0;
    t.gen->ChangePickList("_mdl_sel_type_", "_mdl_sel_queue_");
    EXPECT_EQ(t.gen->m_bQueueMode, 1);
    EXPECT_EQ(t.gen->GetPickListId("_mdl_sel_type_"), "_mdl_sel_play_");
    EXPECT_EQ(t.gen->m_bQueueMode, 0);
}

TEST(GenModule, EventsReachTheirActions) {
    GenFixture t("gen-events");
    t.File("Films/Heat/heat.avi");
    t.File("Films/Heat/info.xml", "<Movie><Title>Heat</Title><Genres><Genre>Crime</Genre></Genres></Movie>");
    t.File("Films/Two/a1.avi");
    t.File("Films/Two/a2.avi");
    t.Catalog({Cat("Films", t.root + "/Films", 1, CCatRec::flgPlaySingle)});
    t.gen->InitData();
    ASSERT_EQ(t.Titles(), (std::vector<std::string>{"Heat", "Two"}));
    // 201 when the main view opens (no item): only values that are set replace their names.
    t.gen->FireEvent(201, nullptr);
    EXPECT_EQ(t.NextEvent(), "201|[%movieName%]|[%playFile%]|0|[%xmlInfo%]|");
    // Enter: 209 has an action, so it is all that happens.
    t.Cur() = 0;
    EXPECT_TRUE(t.gen->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(t.NextEvent(), "209|Heat|" + t.root + "/Films/Heat/heat.avi|0|[%xmlInfo%]|");
    // Without a 209 action, flag 16 plays the single file with its information text; the
    // module had no "xmlInfo" parameter, so it got one.
    CModuleEventRec* module = t.frame.m_events.FindModule(CCatModule::modGeneral, "{gen}");
    module->FindEvent(209)->m_arActions.clear();
    module->FindEvent(209)->m_arActionTypes.clear();
    EXPECT_TRUE(t.gen->OnKey(plat::VK_RETURN, -1));
    const std::string played = t.NextEvent();
    EXPECT_EQ(played.rfind("202|Heat|" + t.root + "/Films/Heat/heat.avi|0|<", 0), 0u) << played;
    EXPECT_NE(played.find("<Genre>Crime</Genre>"), std::string::npos);
    EXPECT_EQ(module->m_arParams.back()->m_sName, "xmlInfo");
    // "_mdl_play_" on the second item's second file.
    t.gen->m_nCurItem = 1;
    t.Cur() = 1;
    EXPECT_TRUE(t.gen->OnCommand("_MDL_PLAY_", -1));
    EXPECT_EQ(t.NextEvent(), "202|Two|" + t.root + "/Films/Two/a2.avi|1|[%xmlInfo%]|");
    // 206 with the files view's record.
    t.gen->m_bFileMode = true;
    CGenDataRec rec;
    t.gen->FireEvent(206, &rec);
    EXPECT_EQ(t.gen->m_nMode, 1);
    EXPECT_EQ(t.NextEvent(), "206|Two|" + t.root + "/Films/Two/a1.avi|0|[%xmlInfo%]|");
    EXPECT_EQ(t.gen->GetDataCount(-1), 2);
    EXPECT_EQ(t.gen->GetDataRec(1, -1)->FormatText("[%filename%]", 1), "a2.avi");
    EXPECT_TRUE(t.NoEvent());

    // The other kinds run through the frame's handlers: a Girder action sends the event with
    // the values it picks; a system command is not run for a module's event.
    const std::string girder = t.root + "/girder.log";
    ::setenv("NDX_GIRDER_LOG", girder.c_str(), 1);
    t.frame.m_sGirderLib = plat::joinPath(NDX_STAGE_DIR, "lib/gireventlib.so");
    CModuleEvent* e206 = module->FindEvent(206);
    e206->m_arActions.clear();
    e206->m_arActionTypes.clear();
    auto g = std::make_unique<CGirderActionRec>();
    g->m_sParams = "[%movieName%]";
    e206->m_arActionTypes.push_back(ActionGirder);
    e206->m_arActions.push_back(std::move(g));
    auto sys = std::make_unique<CCommandActionRec>();
    e206->m_arActionTypes.push_back(ActionInternalCommand);
    e206->m_arActions.push_back(std::move(sys));
    EXPECT_TRUE(t.gen->FireEvent(206, &rec, 0, 0, 0));
    std::string sent = plat::readFile(girder).value_or("");
    EXPECT_EQ(sent.rfind("NDX.Event 206|18|1|Two|", 0), 0u) << sent;
    ::unsetenv("NDX_GIRDER_LOG");
}

TEST(GenModule, FolderNavigationAndBack) {
    GenFixture t("gen-nav");
    t.File("Shows/Show/S1/e1.avi");
    t.File("Shows/Show/S1/e2.avi");
    t.File("Shows/Show/S2/f1.avi");
    t.File("Shows/Single/only.avi");
    t.File("Shows/loose.avi");
    t.Catalog({Cat("Shows", t.root + "/Shows", 2, CCatRec::flgPlaySingle | CCatRec::flgHideExt)});
    auto* module = t.frame.m_events.FindModule(CCatModule::modGeneral, "{gen}");
    module->FindEvent(209)->m_arActions.clear();
    module->FindEvent(209)->m_arActionTypes.clear();
    t.gen->InitData();
    ASSERT_EQ(t.Titles(), (std::vector<std::string>{"loose", "Show", "Single"}));
    // Into "Show"; "S2" holds a single file: with flag 16 it plays and the list stays.
    t.Cur() = 1;
    t.frame.m_pViewList->m_nCursorRow = 1;
    EXPECT_TRUE(t.gen->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(t.gen->m_sBreadcrumb, "Show");
    EXPECT_EQ(t.Cur(), 0);
    t.Cur() = 1;
    EXPECT_TRUE(t.gen->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(t.NextEvent(), "202|S2|" + t.root + "/Shows/Show/S2/f1.avi|0|[%xmlInfo%]|");
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"S1", "S2"}));
    // Into "S1": the breadcrumb grows; file titles lose their extension (flag 8).
    t.Cur() = 0;
    EXPECT_TRUE(t.gen->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(t.gen->m_sBreadcrumb, "Show / S1");
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"e1", "e2"}));
    // Back twice, the cursor where it was; then the frame's turn.
    EXPECT_TRUE(t.gen->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(t.gen->m_sBreadcrumb, "Show");
    EXPECT_TRUE(t.gen->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"loose", "Show", "Single"}));
    EXPECT_EQ(t.frame.m_pViewList->m_nCursorRow, 1);
    EXPECT_FALSE(t.gen->OnKey(plat::VK_BACK, -1));
    // "Single" holds one file: it plays and the list stays at the top level.
    t.Cur() = 2;
    t.gen->m_nCurItem = 2;
    EXPECT_TRUE(t.gen->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(t.NextEvent(), "202|Single|" + t.root + "/Shows/Single/only.avi|0|[%xmlInfo%]|");
    EXPECT_EQ(t.Titles(), (std::vector<std::string>{"loose", "Show", "Single"}));
    EXPECT_TRUE(t.gen->m_arTrack.empty());
}

TEST(GenModule, ProtectedCatalogueNeedsItsPassword) {
    GenFixture t("gen-pass");
    t.File("Secret/Hidden/h.avi");
    t.File("Open/Shown/s.avi");
    CCatRec secret = Cat("Secret", t.root + "/Secret", 1);
    secret.m_bProtected = true;
    secret.m_sPassword = "sesame";
    t.Catalog({secret, Cat("Open", t.root + "/Open", 1)});
    t.gen->InitData();
    EXPECT_EQ(t.gen->m_nCatIndex, 1);
    EXPECT_EQ(t.frame.m_nGenCatIndex, 1);
    EXPECT_EQ(t.Titles(), std::vector<std::string>{"Shown"});
    // The password entered through the keyboard makes the first catalogue available.
    t.gen->m_nKeyboardMode = 2;
    t.gen->OnSearch("wrong", 0);
    EXPECT_EQ(t.gen->m_nCatIndex, 1);
    t.gen->OnSearch("sesame", 0);
    EXPECT_EQ(t.gen->m_nCatIndex, 0);
    EXPECT_EQ(t.Titles(), std::vector<std::string>{"Hidden"});
}

TEST(GenModule, NoLibrary) {
    GenFixture t("gen-nolib");
    t.frame.m_sInstallFolder = t.root;
    t.Catalog({Cat("Films", t.root, 1)});
    EXPECT_FALSE(t.gen->LibraryLoaded());
    t.gen->InitData();
    EXPECT_EQ(t.gen->GetDataCount(-1), 0);
    EXPECT_FALSE(t.gen->OnKey('1', -1));
    EXPECT_FALSE(t.gen->OnCommand("_mdl_unknown_", 0));
    EXPECT_EQ(t.gen->GetPickListId("_mdl_sel_type_"), "_mdl_sel_play_");
}

TEST(GenModule, DetailsRectangleOverTheVideo) {
    int num = 0, den = 0;
    const plat::Rect client{0, 0, 1200, 800};
    // Type 0: the client rectangle shrunk by a twelfth and an eighth.
    EXPECT_EQ(CGenModuleProvider::DetailsRect(client, 0, {}, num, den), (plat::Rect{100, 100, 1100, 700}));
    // Type 1 into a 720x576 picture shown at 1200x800.
    CGenModuleProvider::CVideoInfo v{720, 576, 0, 0, 1200, 800};
    EXPECT_EQ(CGenModuleProvider::DetailsRect(client, 1, v, num, den), (plat::Rect{57, 69, 661, 506}));
    EXPECT_EQ(num, 1);
    EXPECT_EQ(den, 1);
    // A picture larger than its place: the drawing scale is dstH:srcH.
    v = {1920, 1080, -10, 0, 1200, 800};
    const plat::Rect r = CGenModuleProvider::DetailsRect(client, 1, v, num, den);
    EXPECT_EQ(r, (plat::Rect{96, 96, 1084, 704}));
    EXPECT_EQ(num, 800);
    EXPECT_EQ(den, 1080);
}

// The details window: a popup over the player window at the computed rectangle, showing
// the frame's selection with the view "_mdl_files_"; Escape (on the window, or the
// player's close request reaching the list) closes it; a new request replaces it.
TEST(GenModule, DetailsWindowOverThePlayer) {
    ndx::test::ensureUi();
    GenFixture t("gen-details");
    t.File("Films/Heat/heat.avi");
    t.File("Films/Heat/info.xml", "<Movie><Title>Heat</Title></Movie>");
    t.Catalog({Cat("Films", t.root + "/Films", 1)});
    ASSERT_TRUE(t.gen->LibraryLoaded());
    t.gen->InitData();
    ASSERT_EQ(t.gen->GetDataCount(-1), 1);
    ASSERT_TRUE(frame_test::CreateFrameWindow(t.frame, plat::Rect(0, 0, 640, 480)));
    // The module's files view: one details panel with a white title on blue.
    auto view = std::make_unique<_CViewPanel>();
    view->m_sModule = "_mdl_files_";
    view->m_details.resize(1);
    _CBasicPanelStyle& panel = view->m_details[0];
    panel.m_nFillType = 0;
    panel.m_clrStart = plat::rgb(0, 0, 90);
    panel.m_design.m_rows.push_back(std::make_unique<_CRowStyle>());
    auto free = std::make_unique<_CFreeStyle>();
    free->m_nText = 0;  // the whole panel
    panel.m_design.m_elements.push_back(std::move(free));
    _CTextStyle title;
    title.m_sData = "[%Title%]";
    title.m_bVisible = 1;
    title.m_nSize = 40;
    title.m_clrText = plat::rgb(255, 255, 255);
    title.m_rcItem = {0, 0, 400, 80};
    panel.m_texts.push_back(std::move(title));
    t.frame.m_arViews.push_back(std::move(view));
    // The player's window.
    plat::Window player;
    plat::CreateParams cp;
    cp.className = "NDXTestPlayer";
    cp.style = plat::WS_POPUP;
    cp.rect = {100, 50, 700, 530};
    ASSERT_TRUE(player.create(cp));
    player.show(plat::SW_SHOWNA);
    const plat::Point origin = player.clientToScreen({0, 0});
    ASSERT_TRUE(t.gen->OnSelChanged(0, -1));
    ASSERT_NE(t.frame.m_pSelRecord, nullptr);

    const int32_t info[7] = {720, 576, 0, 0, 600, 480, player.handle()};
    // The pixels the title leaves on the panel's fill.
    auto textPixels = [](const plat::Image& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.colorAt(x, y) != plat::rgb(0, 0, 90)) ++n;
        return n;
    };
    // A plain popup (type 2): the client shrunk by a twelfth and an eighth.
    EXPECT_EQ(t.gen->ShowDetails(2, info), 1);
    ASSERT_TRUE(t.gen->DetailsOpen());
    CDetails* d = t.gen->m_pDetails.get();
    EXPECT_EQ(d->windowRect(), plat::Rect(50, 60, 550, 420).offset(origin.x, origin.y));
    EXPECT_FALSE(d->IsDocked());
    EXPECT_TRUE(d->exStyle() & plat::WS_EX_TOPMOST);
    EXPECT_TRUE(d->isVisible());
    ASSERT_NE(d->m_pRecord, nullptr);
    EXPECT_EQ(d->m_pRecord->FormatText("[%Title%]", 0), "Heat");
    EXPECT_GT(textPixels(d->renderToImage()), 0) << "the record's title is drawn";
    // The frame's selection goes; the window keeps what it shows.
    t.frame.SetSelectedRecord(nullptr);
    EXPECT_GT(textPixels(d->renderToImage()), 0);
    d->SetRecord(nullptr);
    EXPECT_EQ(textPixels(d->renderToImage()), 0);
    // Escape on the window closes it.
    d->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    EXPECT_FALSE(t.gen->DetailsOpen());

    // Over the video (type 1): mapped into the picture, layered, drawn through the composer;
    // the frame's handler of the player's message reaches it in the module views.
    ASSERT_TRUE(t.gen->OnSelChanged(0, -1));
    CGenModuleProvider* gen = t.gen.get();
    t.frame.m_pGenProvider = std::move(t.gen);
    t.frame.m_nViewId = 28;
    EXPECT_EQ(t.frame.OnPlayerInfo(1, info), 0);
    ASSERT_TRUE(gen->DetailsOpen());
    d = gen->m_pDetails.get();
    int num = 0, den = 0;
    const plat::Rect over = CGenModuleProvider::DetailsRect({0, 0, 600, 480}, 1, {720, 576, 0, 0, 600, 480}, num, den);
    EXPECT_EQ(d->windowRect(), over.offset(origin.x, origin.y));
    EXPECT_TRUE(d->exStyle() & plat::WS_EX_LAYERED);
    EXPECT_NE(d->m_pComposer, nullptr);
    EXPECT_EQ(d->m_nScaleNum, num);
    EXPECT_EQ(d->m_nScaleDen, den);
    // A second request replaces the window; the player's close request (Escape to the list)
    // closes it.
    EXPECT_EQ(gen->ShowDetails(2, info), 1);
    EXPECT_NE(gen->m_pDetails.get(), nullptr);
    EXPECT_EQ(gen->m_pDetails->m_pComposer, nullptr);
    EXPECT_TRUE(gen->OnKey(plat::VK_ESCAPE, -1));
    EXPECT_FALSE(gen->DetailsOpen());
    // Without the view the request shows nothing.
    t.frame.m_arViews.clear();
    EXPECT_EQ(gen->ShowDetails(2, info), 0);
    EXPECT_FALSE(gen->DetailsOpen());
    t.frame.m_pViewList.reset();
    t.frame.m_pGenProvider.reset();
}

// The main panel follows the catalogue: items without pictures use the second panel (the
// first with flag 2); the list window moves to the chosen panel.
TEST(GenModule, MainPanelFollowsTheCatalogue) {
    ndx::test::ensureUi();
    GenFixture t("gen-panels");
    t.File("Films/Heat/heat.avi");
    ASSERT_TRUE(frame_test::CreateFrameWindow(t.frame, plat::Rect(0, 0, 640, 480)));
    _CViewPanel view;
    view.m_mainPanels.resize(2);
    view.m_mainPanels[0].m_rcItem = {0, 0, 640, 400};
    view.m_mainPanels[1].m_rcItem = {40, 80, 600, 300};
    t.frame.m_pCurrentView = &view;
    plat::Window list;
    plat::CreateParams cp;
    cp.className = "GenListTest";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.parent = t.frame.handle();
    cp.rect = {0, 0, 640, 400};
    ASSERT_TRUE(list.create(cp));
    t.frame.m_pListWnd = &list;
    struct Case {
        int flags, panel;
        plat::Rect rc;
    } cases[] = {{0, 1, {40, 80, 600, 300}}, {CCatRec::flgDisplay2, 0, {0, 0, 640, 400}}, {CCatRec::flgDisplay3, 1, {40, 80, 600, 300}}};
    for (const Case& c : cases) {
        t.frame.m_catalogs.clear();
        t.Catalog({Cat("Films", t.root + "/Films", 1, c.flags)});
        t.gen->InitData();
        EXPECT_EQ(view.m_nMainPanel, c.panel) << c.flags;
        EXPECT_EQ(list.rectInParent(), c.rc) << c.flags;
    }
    t.frame.m_pListWnd = nullptr;
    t.frame.m_pCurrentView = nullptr;
}

}  // namespace
