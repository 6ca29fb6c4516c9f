// The DVD player window driven from the sofa: the key map in each placement, the remote's
// application commands, the wheel, the right button, the pointer and the rate steps. The
// navigator is a recording face where the asked commands matter; the window and its sound
// output are those of the test disc.
#include <gtest/gtest.h>

#include "dvd_window_fixture.h"
#include "plat/dialog/common.h"

namespace {

using namespace dvdtest;

constexpr uint32_t kFlushBlock = plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block;

class DVDInput : public DVDRecorded {
protected:
    void SetUp() override {
        DVDRecorded::SetUp();
        shell.onMessage(plat::WM_KEYDOWN, [this](plat::WParam k, plat::LParam) {
            shellKeys.push_back(uint32_t(k));
            return plat::LResult(0);
        });
    }
    void TearDown() override {
        for (uint32_t k : {plat::VK_SHIFT, plat::VK_CONTROL}) plat::setKeyDown(k, false);
        DVDRecorded::TearDown();
    }
    void Key(uint32_t key, bool ctrl = false, bool shift = false) {
        plat::setKeyDown(plat::VK_CONTROL, ctrl);
        plat::setKeyDown(plat::VK_SHIFT, shift);
        w->send(plat::WM_KEYDOWN, key, 0);
        plat::setKeyDown(plat::VK_CONTROL, false);
        plat::setKeyDown(plat::VK_SHIFT, false);
    }
    void AppCommand(int cmd) { EXPECT_EQ(w->send(plat::WM_APPCOMMAND, 0, plat::LParam(cmd) << 16), 1); }
    // Records the keys a window is sent or posted.
    static void RecordKeys(plat::Window& target, std::vector<uint32_t>& keys) {
        target.onMessage(plat::WM_KEYDOWN, [&keys](plat::WParam k, plat::LParam) {
            keys.push_back(uint32_t(k));
            return plat::LResult(0);
        });
    }
    bool StatusShown() const { return w->m_Status && w->m_Status->exists() && w->m_Status->isVisible(); }

    std::vector<uint32_t> shellKeys;
};

// Backspace and X in each placement: open panels are closed first; outside full screen the
// key goes to the shell; in full screen the shell is told (2), or with FullOnly or before
// playback the window closes itself.
TEST_F(DVDInput, BackspaceAndXInEachState) {
    struct Case {
        const char* what;
        bool fullScreen, fullOnly, playing, panel;
        bool keyToShell;
        bool notice2;
        bool closes;
    } const cases[] = {
        {"a panel open: only closed", true, false, true, true, false, false, false},
        {"window mode: the key to the shell", false, false, true, false, true, false, false},
        {"full screen while playing: notify 2", true, false, true, false, false, true, false},
        {"full screen, FullOnly: closes", true, true, true, false, false, false, true},
        {"full screen, not playing: closes", true, false, false, false, false, false, true},
    };
    for (uint32_t key : {uint32_t(plat::VK_BACK), uint32_t('X')})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (key == 'X' ? " (X)" : " (Backspace)"));
            OpenRecorded(c.fullScreen);
            w->m_bFullOnly = c.fullOnly;
            w->SetPlayState(c.playing, false);
            if (c.panel) {
                w->ShowZoomControls();
                ASSERT_TRUE(w->m_pZoomCtrl);
            }
            shell.received.clear();
            shellKeys.clear();
            Key(key);
            Pump();
            EXPECT_FALSE(w->m_pZoomCtrl);
            EXPECT_EQ(shellKeys, c.keyToShell ? std::vector<uint32_t>{key} : std::vector<uint32_t>{});
            EXPECT_EQ(Notices(App().m_uNotifyMsg, 2).size(), c.notice2 ? 1u : 0u);
            EXPECT_EQ(!w->exists(), c.closes);
            Close();
        }
}

// Enter goes to the status bar with a selected row, to a disc menu button, to the zoom panel;
// outside full screen it goes full screen; otherwise it opens the main menu.
TEST_F(DVDInput, EnterAndTheArrows) {
    OpenRecorded();
    // Neither full screen nor window mode: the arrows go to the shell, Enter goes full screen.
    App().m_bWindowMode = false;
    Key(plat::VK_LEFT);
    Pump();
    EXPECT_EQ(shellKeys, std::vector<uint32_t>{plat::VK_LEFT});
    App().m_bWindowMode = true;
    // A disc menu: Enter activates the button, the arrows select the neighbours.
    w->m_bMenuDomain = true;
    Key(plat::VK_RETURN);
    Key(plat::VK_LEFT);
    Key(plat::VK_DOWN);
    EXPECT_EQ(nav->asked, (std::vector<std::string>{"activate", "rel 3", "rel 2"}));
    EXPECT_FALSE(w->IsFullScreen());
    // When the navigator has no button there, window mode goes full screen.
    nav->answer = plat::S_FALSE;
    Key(plat::VK_RETURN);
    EXPECT_TRUE(w->IsFullScreen());
    w->m_bMenuDomain = false;
    nav->answer = plat::S_OK;
    nav->asked.clear();
    // The zoom panel takes Enter and the arrows.
    w->ShowZoomControls();
    ASSERT_TRUE(w->m_pZoomCtrl);
    std::vector<uint32_t> zoomKeys;
    RecordKeys(*w->m_pZoomCtrl, zoomKeys);
    Key(plat::VK_RETURN);
    Key(plat::VK_RIGHT);
    Pump();
    EXPECT_EQ(zoomKeys, (std::vector<uint32_t>{plat::VK_RETURN, plat::VK_RIGHT}));
    w->CloseOSDPanels();
    // Shift+Up and Shift+Down change the volume.
    int32_t v = 0;
    ASSERT_EQ(w->pBA->putVolume(-2000), plat::S_OK);
    Key(plat::VK_UP, false, true);
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, -1000);
    Key(plat::VK_DOWN, false, true);
    Key(plat::VK_DOWN, false, true);
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, -3000);
}

TEST_F(DVDInput, StatusPanelTakesTheArrowsAndTheWheelClosesIt) {
    Open();
    w->SetPlayState(true, false);
    Driven([&] { w->Init(); });
    ASSERT_TRUE(Until([&] { return w->m_ulTitle == 1 && w->m_ulDomain == uint32_t(plat::DvdDomain::Title); }));
    // An arrow with nothing open shows the status panel with its texts.
    Key(plat::VK_RIGHT);
    ASSERT_TRUE(StatusShown());
    EXPECT_EQ(w->m_Status->m_sTitle, "Test Movie");
    // Left and Right go to a panel with rows, Enter to its selected row.
    std::vector<uint32_t> statusKeys;
    RecordKeys(*w->m_Status, statusKeys);
    // (rows as the design manager lays them out)
    w->m_Status->m_aButtonRects = {plat::Rect{10, 2, 40, 20}};
    w->m_Status->m_nSel = 0;
    Key(plat::VK_LEFT);
    Key(plat::VK_RETURN);
    Pump();
    EXPECT_EQ(statusKeys, (std::vector<uint32_t>{plat::VK_LEFT, plat::VK_RETURN}));
    // The wheel acts as Down: the panel closes.
    w->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0);
    EXPECT_FALSE(w->m_Status->exists());
    // A pointer move in the bottom sixth, away from the corners, shows it without texts; one
    // in the middle does not.
    w->m_ptLastMouse = {-1, -1};
    w->send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(360, 200));
    w->send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(340, 240));
    EXPECT_FALSE(w->m_Status->exists());
    w->send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(360, 460));
    ASSERT_TRUE(StatusShown());
    EXPECT_EQ(w->m_Status->m_sTitle, "");
    // A right click closes the panel first; the next opens the right-click menu there.
    struct Menu : plat::AnswerSource {
        std::vector<plat::Point> at;
        std::optional<int> menu(const plat::MenuRequest& r) override {
            at.push_back(r.pos);
            return 0;
        }
    } menu;
    plat::setAnswerSource(&menu);
    w->send(plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, plat::makeLParam(100, 100));
    EXPECT_FALSE(w->m_Status->exists());
    EXPECT_TRUE(menu.at.empty());
    w->send(plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, plat::makeLParam(100, 100));
    plat::setAnswerSource(nullptr);
    EXPECT_EQ(menu.at, std::vector<plat::Point>{w->clientToScreen({100, 100})});
}

// Play, pause, the rates, the chapter keys and the disc's menus.
TEST_F(DVDInput, PlayPauseRatesChaptersAndMenus) {
    OpenRecorded();
    // P at rate 2 only returns to 1; the next P pauses and arms the idle countdown.
    w->m_dRate = 2;
    Key('P');
    EXPECT_EQ(nav->asked, std::vector<std::string>{"fwd 1 1"});
    EXPECT_EQ(w->m_dRate, 1.0);
    EXPECT_TRUE(mc->calls.empty());
    w->m_nScrSvrCount = 0;
    Key('P');
    EXPECT_EQ(mc->calls, std::vector<std::string>{"pause"});
    EXPECT_TRUE(w->IsPaused());
    EXPECT_EQ(w->m_nScrSvrCount, App().m_nScrSvrMinutes);
    Key('P');
    EXPECT_EQ(mc->calls, (std::vector<std::string>{"pause", "run"}));
    EXPECT_FALSE(w->IsPaused());
    // L plays at rate 1.
    w->SetPlayState(false, false);
    mc->calls.clear();
    Key('L');
    EXPECT_TRUE(w->IsPlaying());
    EXPECT_EQ(mc->calls, std::vector<std::string>{"run"});

    struct Case {
        uint32_t key;
        bool ctrl, shift;
        std::vector<std::string> asked;
    } const cases[] = {
        {'N', false, false, {plat::strprintf("next %u", kFlushBlock), "fwd 1 1"}},
        {'B', false, false, {plat::strprintf("prev %u", kFlushBlock), "fwd 1 1"}},
        {'R', false, false, {plat::strprintf("replay %u", kFlushBlock), "fwd 1 1"}},
        {'B', true, true, {"back 2 1"}},  // Slower from 1
        {'F', true, true, {"fwd 2 1"}},   // Faster from 1
        {'F', false, false, {}},
        {'1', false, false, {"fwd 1 1"}},
        {'T', false, false, {plat::strprintf("menu %d %u", int(plat::DvdMenuId::Title), kFlushBlock), "fwd 1 1"}},
        {'O', false, false, {plat::strprintf("menu %d %u", int(plat::DvdMenuId::Root), kFlushBlock), "fwd 1 1"}},
        {'K', false, false, {plat::strprintf("menu %d %u", int(plat::DvdMenuId::Subpicture), kFlushBlock), "fwd 1 1"}},
        {'A', false, false, {plat::strprintf("menu %d %u", int(plat::DvdMenuId::Audio), kFlushBlock), "fwd 1 1"}},
        {'G', false, false, {plat::strprintf("menu %d %u", int(plat::DvdMenuId::Angle), kFlushBlock), "fwd 1 1"}},
        {'C', false, false, {plat::strprintf("menu %d %u", int(plat::DvdMenuId::Chapter), kFlushBlock), "fwd 1 1"}},
        {plat::VK_ADD, false, false, {"fwd 1.5 1"}},
        {plat::VK_SUBTRACT, false, false, {"fwd 0.5 1"}},
        {plat::VK_DIVIDE, false, false, {"fwd 0.5 1"}},
        {'2', false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::strprintf("key %u ctrl %d shift %d", c.key, c.ctrl, c.shift));
        w->m_dRate = 1;
        nav->asked.clear();
        Key(c.key, c.ctrl, c.shift);
        EXPECT_EQ(nav->asked, c.asked);
    }
    // A refused chapter command still resets the rate.
    nav->answer = plat::E_FAIL;
    w->m_dRate = 4;
    nav->asked.clear();
    Key('N');
    EXPECT_EQ(nav->asked, (std::vector<std::string>{plat::strprintf("next %u", kFlushBlock), "fwd 1 1"}));
    EXPECT_EQ(w->m_dRate, 1.0);
    // M mutes and unmutes.
    int32_t v = 1;
    ASSERT_EQ(w->pBA->putVolume(0), plat::S_OK);
    Key('M');
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, -10000);
    Key('M');
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, 0);
}

TEST_F(DVDInput, RateStepsAndAspectKeys) {
    OpenRecorded();
    struct Step {
        bool faster;
        double from, to;
    } const steps[] = {{true, 0.5, 1},   {true, -4, 1},      {true, 1, 2},      {true, 2, 4},     {true, 4, 8},
                       {true, 8, 16},    {true, 16, 0.5},    {true, 3, 3},      {false, 2, 1},    {false, 1, -2},
                       {false, -2, -4},  {false, -4, -8},    {false, -8, -16},  {false, -16, -0.5},
                       {false, -0.5, 1}, {false, -3, -3},    {false, 0.5, 0.5}};
    for (const Step& s : steps) {
        w->m_dRate = s.from;
        s.faster ? w->Faster() : w->Slower();
        EXPECT_EQ(w->m_dRate, s.to) << (s.faster ? "Faster from " : "Slower from ") << s.from;
    }
    struct Aspect {
        uint32_t key;
        int32_t from, to;
    } const aspects[] = {{'1', 3, 0},  {'2', 0, 1},  {'3', 0, 2},  {'4', 0, 3},  {'5', 0, -1}, {'6', 0, 4},
                         {'7', 0, 5},  {'0', 5, -1}, {'0', -1, 0}, {'0', 2, 3},  {'8', 2, 2},
                         {plat::VK_NUMPAD0 + 1, 3, 0}, {plat::VK_NUMPAD0 + 4, 0, 3}, {plat::VK_NUMPAD0 + 5, 0, -1},
                         {plat::VK_NUMPAD0 + 6, 0, 4}, {plat::VK_NUMPAD0 + 7, 0, 5}, {plat::VK_NUMPAD0, 5, -1}};
    for (const Aspect& a : aspects) {
        w->m_nAspectMode = a.from;
        w->m_nZoomX = w->m_nZoomY = w->m_nZoomXLeft = w->m_nZoomYTop = 3;
        Key(a.key, true);
        EXPECT_EQ(w->m_nAspectMode, a.to) << "Ctrl+" << a.key << " from " << a.from;
        if (a.to != a.from) {
            EXPECT_EQ(w->m_nZoomX + w->m_nZoomY + w->m_nZoomXLeft + w->m_nZoomYTop, 0);
        }
    }
    // F4 grows the destination by 10 pixels at the top and at the bottom.
    ASSERT_TRUE(w->pBV);
    ASSERT_EQ(w->pBV->setDestinationPosition(0, 40, 720, 400), plat::S_OK);
    Key(plat::VK_F1 + 3);
    int32_t l = 0, t = 0, ww = 0, hh = 0;
    w->pBV->getDestinationPosition(&l, &t, &ww, &hh);
    EXPECT_EQ((std::vector<int32_t>{l, t, ww, hh}), (std::vector<int32_t>{0, 30, 720, 420}));
}

// The remote's application commands: each acts as its key or operation; 14 and 48 do nothing.
TEST_F(DVDInput, ApplicationCommands) {
    OpenRecorded(true);
    struct Case {
        int cmd;
        std::vector<std::string> asked;
    } const cases[] = {
        {plat::APPCOMMAND_MEDIA_NEXTTRACK, {plat::strprintf("next %u", kFlushBlock), "fwd 1 1"}},
        {plat::APPCOMMAND_MEDIA_CHANNEL_UP, {plat::strprintf("next %u", kFlushBlock), "fwd 1 1"}},
        {plat::APPCOMMAND_MEDIA_PREVIOUSTRACK, {plat::strprintf("prev %u", kFlushBlock), "fwd 1 1"}},
        {plat::APPCOMMAND_MEDIA_CHANNEL_DOWN, {plat::strprintf("prev %u", kFlushBlock), "fwd 1 1"}},
        {plat::APPCOMMAND_MEDIA_FAST_FORWARD, {"fwd 2 1"}},
        {plat::APPCOMMAND_MEDIA_REWIND, {"back 2 1"}},
        {plat::APPCOMMAND_MEDIA_PLAY, {"fwd 1 1"}},
        {plat::APPCOMMAND_MEDIA_PLAY_PAUSE, {}},
        {plat::APPCOMMAND_MEDIA_RECORD, {}},
        {plat::APPCOMMAND_BROWSER_FORWARD, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        w->m_dRate = 1;
        nav->asked.clear();
        mc->calls.clear();
        AppCommand(c.cmd);
        EXPECT_EQ(nav->asked, c.asked);
        EXPECT_EQ(mc->calls, c.cmd == plat::APPCOMMAND_MEDIA_PLAY ? std::vector<std::string>{"run"}
                                                                   : std::vector<std::string>{});
    }
    // Pause, mute and the volume.
    mc->state = plat::FilterState::Running;
    AppCommand(plat::APPCOMMAND_MEDIA_PAUSE);
    EXPECT_TRUE(w->IsPaused());
    int32_t v = 1;
    ASSERT_EQ(w->pBA->putVolume(-3000), plat::S_OK);
    AppCommand(plat::APPCOMMAND_VOLUME_UP);
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, -2000);
    AppCommand(plat::APPCOMMAND_VOLUME_DOWN);
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, -3000);
    AppCommand(plat::APPCOMMAND_VOLUME_MUTE);
    w->pBA->getVolume(&v);
    EXPECT_EQ(v, 0);
    // 206 sends the details record to the shell.
    infos.clear();
    AppCommand(206);
    EXPECT_EQ(infos.size(), 1u);
    // Back in full screen while playing tells the shell (2); Stop stops the graph and, in full
    // screen, keeps the window.
    w->SetPlayState(true, false);
    w->CloseOSDPanels();
    shell.received.clear();
    AppCommand(plat::APPCOMMAND_BROWSER_BACKWARD);
    Pump();
    EXPECT_EQ(Notices(App().m_uNotifyMsg, 2).size(), 1u);
    mc->calls.clear();
    AppCommand(plat::APPCOMMAND_MEDIA_STOP);
    Pump();
    EXPECT_TRUE(w->exists());
    EXPECT_FALSE(w->IsPlaying());
    EXPECT_EQ(mc->calls, std::vector<std::string>{"stop"});
}

} // namespace
