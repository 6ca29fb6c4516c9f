// The media-player engine with the media-player control's stand-in hosted in its hidden
// dialog: queue mirroring, files really played item by item on the default virtual output
// (on the suite's clock), the control's events, the window and full screen with the hooks.
#include "FullScreenHooks.h"
#include "MusicPlayer.h"
#include "WMPEngine.h"
#include "music_test.h"
#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"

using namespace ketmusic;
using namespace musictest;

namespace {

constexpr int64_t kSecond = 10'000'000;

template <class T>
T Prop(plat::Dispatch* p, plat::DispId id) {
    T v{};
    EXPECT_EQ(plat::invokeHelper<T>(p, id, plat::InvokeKind::PropertyGet, &v), plat::S_OK) << id;
    return v;
}

// A window of the shell's class that keeps the application commands it gets.
class KeyShell : public plat::Window {
public:
    KeyShell() {
        plat::CreateParams p;
        p.className = kShellClass;
        EXPECT_TRUE(create(p));
        onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) {
            commands.push_back({w, l});
            return plat::LResult(1);
        });
    }
    std::vector<std::pair<plat::WParam, plat::LParam>> commands;
};

class WMPFixture : public MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        out = dir + "/main.wav";
        offerOutputs({}, out);
        ASSERT_TRUE(lib.loaded()) << lib.error();
        ASSERT_EQ(lib.function<plat::HResult (*)()>("DllRegisterServer")(), plat::S_OK);
        host = std::make_unique<HostWindow>();
    }
    void TearDown() override {
        if (engine) engine->Close();
        engine.reset();
        host.reset();
        MusicFixture::TearDown();
    }
    void Start() {
        engine = std::make_unique<CWMPEngine>();
        engine->SetMsgHost(host->handle(), kHostMsg);
        engine->Init();
        ASSERT_TRUE(engine->Player());
    }
    plat::Dispatch* Player() { return engine->Player().get(); }
    plat::DispatchRef Playlist() { return Prop<plat::DispatchRef>(Player(), 13); }
    std::vector<std::string> PlaylistNames() {
        std::vector<std::string> names;
        const plat::DispatchRef list = Playlist();
        for (int32_t i = 0, n = Prop<int32_t>(list.get(), 201); i < n; ++i) {
            plat::DispatchRef item;
            EXPECT_EQ(plat::invokeHelper(list.get(), 212, plat::InvokeKind::PropertyGet, &item, i), plat::S_OK);
            names.push_back(Prop<std::string>(item.get(), 764));
        }
        return names;
    }
    plat::WindowHandle ControlWindow() { return engine->Window().m_Player.Handle(); }
    // A key or click in the control's window, served by the loop (which runs the thread's
    // hooks) with what follows from it.
    void Input(plat::MessageId msg, plat::WParam w) {
        ASSERT_TRUE(plat::postMessage(ControlWindow(), msg, w, 0));
        HostWindow::pumpFor(30);
    }

    plat::Library lib{WMPLAYER_MODULE};
    std::string out;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<CWMPEngine> engine;
};

TEST_F(WMPFixture, HiddenDialogHoldsTheControlAndTheQueueIsMirrored) {
    host->show(plat::SW_SHOW);
    host->setFocus();
    Start();
    CWMWindow& dlg = engine->Window();
    ASSERT_TRUE(dlg.exists());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.parent(), plat::kNoWindow);
    EXPECT_EQ(dlg.childFromId(CWMWindow::IDC_PLAYER), ControlWindow());
    EXPECT_NE(ControlWindow(), plat::kNoWindow);
    EXPECT_EQ(plat::getFocus(), host->handle());
    // The control fills the dialog.
    EXPECT_EQ(plat::Window::fromHandle(ControlWindow())->rectInParent(), dlg.mapDialogRect({0, 0, 325, 94}));
    EXPECT_EQ(Prop<std::string>(Player(), 23), "none");
    EXPECT_TRUE(Prop<bool>(Player(), 22));
    EXPECT_EQ(engine->GetCurrentIndex(), -1);

    engine->OnQueueAdd("  " + dir + "/one.wav ");
    engine->OnQueueAdd("   ");
    engine->OnQueueAdd(dir + "/two.wav");
    engine->OnQueueAdd(dir + "/three.wav");
    EXPECT_EQ(PlaylistNames(), (std::vector<std::string>{"one", "two", "three"}));
    // Matched by the item's name within the file name, in any folder.
    engine->OnQueueRemove("/elsewhere/two.wav");
    EXPECT_EQ(PlaylistNames(), (std::vector<std::string>{"one", "three"}));
    engine->OnQueueRemove(dir + "/missing.wav");
    engine->MoveFile(dir + "/three.wav", 0);
    EXPECT_EQ(PlaylistNames(), (std::vector<std::string>{"three", "one"}));
    engine->OnQueueEmpty();
    EXPECT_TRUE(PlaylistNames().empty());

    // A file the control cannot open is reported playing, then ended.
    engine->PlayFile(dir + "/missing.wav");
    ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
    EXPECT_EQ(host->count({kNotifyPlaying, 0}), 1u);
    EXPECT_FALSE(engine->IsPlaying());
}

TEST_F(WMPFixture, PlaysTheQueueItemByItemAndTellsTheEndOnce) {
    Start();
    const std::string a = toneFile("a.wav", 440, 0.6), b = toneFile("b.wav", 660, 0.6);
    engine->OnQueueAdd(a);
    engine->OnQueueAdd(b);
    // The queued name from another folder, in other case: that item plays, none is added.
    engine->PlayFile("/elsewhere/A.WAV");
    EXPECT_EQ(PlaylistNames().size(), 2u);
    EXPECT_EQ(engine->GetCurrentIndex(), 0);
    EXPECT_TRUE(engine->IsPlaying());
    host->pump();
    ASSERT_FALSE(host->notes.empty());
    EXPECT_EQ(host->notes.front(), (Note{kNotifyPlaying, 0}));
    {
        ndx::test::ClockDriver clock(20);
        ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
        const int64_t until = plat::clockMilliseconds() + 1000;
        host->pumpUntil([&] { return plat::clockMilliseconds() >= until; });
    }
    host->pump();
    // PlayFile's, then one from the control for each item it played.
    EXPECT_EQ(host->count({kNotifyPlaying, 0}), 3u);
    EXPECT_EQ(host->count({kNotifyEnded, kNotifyEnded}), 1u);
    EXPECT_EQ(host->notes.back(), (Note{kNotifyEnded, kNotifyEnded}));
    EXPECT_FALSE(engine->IsPlaying());
    EXPECT_TRUE(engine->CheckEventComplete());
    EXPECT_EQ(engine->GetCurrentIndex(), 1);
    // The last item really played on the default output.
    const Wave w = readWave(out);
    ASSERT_GT(w.frames(), w.rate / 2);
    EXPECT_EQ(dominant(w, w.rate / 10, w.rate / 3, {440.0, 660.0}), 660.0);

    // A file not queued is added and played; a stop the engine asks for is no end.
    host->notes.clear();
    engine->PlayFile(toneFile("Long.wav", 550, 30.0, 8000));
    EXPECT_EQ(PlaylistNames().size(), 3u);
    EXPECT_EQ(engine->GetCurrentIndex(), 2);
    host->pumpUntil([&] { return host->count({kNotifyPlaying, 0}) >= 2; });
    engine->Stop(true);
    EXPECT_FALSE(engine->IsPlaying());
    host->pumpFor(50);
    EXPECT_EQ(host->count({kNotifyStopped, 0}), 1u);
    EXPECT_EQ(host->count({kNotifyEnded, kNotifyEnded}), 0u);

    // Emptying the queue stops the control: that stop is the end of the file.
    engine->PlayFile(dir + "/Long.wav");
    EXPECT_FALSE(engine->CheckEventComplete());
    engine->OnQueueEmpty();
    EXPECT_TRUE(PlaylistNames().empty());
    EXPECT_TRUE(engine->CheckEventComplete());
    ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
    EXPECT_FALSE(engine->IsPlaying());
}

TEST_F(WMPFixture, PositionVolumeMuteAttributesAndURL) {
    Start();
    // Without a current file the attribute is empty.
    EXPECT_EQ(engine->GetAttribute("Title"), "");
    const std::string path = dir + "/Tagged.wav";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000 -t 20 "
                           "-ac 1 -c:a pcm_s16le -metadata title='Evening Tone' -metadata artist='Test Band' '" +
                           path + "'").c_str()),
              0);
    engine->PlayFile(path);
    engine->Pause(kPausePause);
    EXPECT_TRUE(engine->IsPaused());
    host->pump();
    EXPECT_EQ(host->count({kNotifyPaused, 0}), 1u);
    // Whole seconds.
    int64_t total = 0;
    engine->SetPos(127'000'000);
    EXPECT_EQ(engine->GetPos(total), 120'000'000);
    EXPECT_EQ(total, 20 * kSecond);
    engine->Forward();
    EXPECT_EQ(engine->GetPos(total), 17 * kSecond);
    engine->SetPos(3 * kSecond);
    engine->Backward();
    EXPECT_EQ(engine->GetPos(total), 0);
    // Mode -1 resumes a paused file; on a playing one it pauses.
    engine->Pause(kPauseToggle);
    EXPECT_FALSE(engine->IsPaused());
    engine->Pause(kPauseToggle);
    EXPECT_TRUE(engine->IsPaused());
    engine->Pause(kPauseResume);
    EXPECT_FALSE(engine->IsPaused());

    engine->SetVolume(40);
    EXPECT_EQ(engine->GetVolume(), 40);
    EXPECT_FALSE(engine->IsMute());
    engine->SetMute(true);
    EXPECT_TRUE(engine->IsMute());
    EXPECT_EQ(engine->GetVolume(), 40);
    engine->SetMute(false);
    EXPECT_FALSE(engine->IsMute());

    EXPECT_EQ(engine->GetAttribute("Title"), "Evening Tone");
    EXPECT_EQ(engine->GetAttribute("Author"), "Test Band");
    EXPECT_EQ(engine->GetAttribute("WM/Composer"), "");
    EXPECT_EQ(engine->GetNetBufferState(), 100);
    EXPECT_EQ(engine->GetNetBitRate(), 0);
    EXPECT_EQ(engine->GetNetFrameRate(), 0);

    // PlayURL only hands the control its URL.
    engine->Stop(false);
    host->pump();
    host->notes.clear();
    engine->PlayURL("  " + path + " ");
    EXPECT_EQ(Prop<std::string>(Player(), 1), path);
    EXPECT_FALSE(engine->IsPlaying());
    EXPECT_TRUE(host->notes.empty());
}

TEST_F(WMPFixture, WindowFullScreenKeysAndHooks) {
    KeyShell shell;
    host->show(plat::SW_SHOW);
    host->setFocus();
    Start();
    CWMWindow& dlg = engine->Window();

    engine->ShowWindow(10, 20, 300, 200);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowRect(), (plat::Rect{10, 20, 310, 220}));
    EXPECT_EQ(plat::getFocus(), host->handle());
    // The control follows the dialog's size.
    EXPECT_EQ(plat::Window::fromHandle(ControlWindow())->rectInParent(), (plat::Rect{0, 0, 300, 200}));
    engine->ShowWindow(0, 0, 0, 0);
    EXPECT_FALSE(dlg.isVisible());

    engine->FullScreen();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(plat::getFocus(), host->handle());
    EXPECT_TRUE(engine->IsFullScreen());
    EXPECT_FALSE(dlg.m_bFullScreen);
    // Within the first second Enter passes on to the control.
    Input(plat::WM_KEYDOWN, plat::VK_RETURN);
    EXPECT_EQ(host->count({kNotifyKey, plat::VK_RETURN}), 1u);
    EXPECT_TRUE(engine->IsFullScreen());
    // The second passed (its timer runs; it fires here at once): Enter ends full screen and
    // goes no further.
    EXPECT_TRUE(dlg.killTimer(CWMWindow::kArmTimer));
    dlg.send(plat::WM_TIMER, CWMWindow::kArmTimer, 0);
    EXPECT_TRUE(dlg.m_bFullScreen);
    Input(plat::WM_KEYDOWN, plat::VK_RETURN);
    EXPECT_EQ(host->count({kNotifyKey, plat::VK_RETURN}), 1u);
    EXPECT_FALSE(engine->IsFullScreen());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_bFullScreen);
    EXPECT_EQ(plat::getFocus(), host->handle());

    // Media keys go to the shell's window; browser back ends full screen.
    engine->FullScreen();
    dlg.send(plat::WM_TIMER, CWMWindow::kArmTimer, 0);
    Input(plat::WM_KEYDOWN, plat::VK_MEDIA_NEXT_TRACK);
    ASSERT_EQ(shell.commands.size(), 1u);
    EXPECT_EQ(shell.commands[0].first, 0u);
    EXPECT_EQ(plat::appCommandCode(shell.commands[0].second), plat::APPCOMMAND_MEDIA_NEXTTRACK);
    EXPECT_TRUE(engine->IsFullScreen());
    Input(plat::WM_KEYDOWN, plat::VK_BROWSER_BACK);
    EXPECT_FALSE(engine->IsFullScreen());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(shell.commands.size(), 1u);

    // ShowWindow leaves the armed state; the control's stop ends full screen too.
    engine->FullScreen();
    engine->ShowWindow(0, 0, 100, 100);
    EXPECT_FALSE(dlg.m_bFullScreen);
    engine->FullScreen();
    engine->PlayFile(toneFile("Short.wav", 440, 0.3));
    {
        ndx::test::ClockDriver clock(20);
        ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
    }
    EXPECT_FALSE(engine->IsFullScreen());
    EXPECT_FALSE(dlg.isVisible());

    // Keys and clicks in the control's window reach the host.
    Input(plat::WM_KEYDOWN, 'A');
    EXPECT_EQ(host->count({kNotifyKey, 'A'}), 1u);
    Input(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON);
    EXPECT_EQ(host->count({kNotifyClick, 0}), 1u);
    Input(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON);
    EXPECT_EQ(host->count({kNotifyDoubleClick, 0}), 1u);

    // Close takes the hooks away with the dialog.
    engine->Close();
    EXPECT_FALSE(dlg.exists());
    EXPECT_FALSE(engine->Player());
    engine.reset();
}

TEST_F(WMPFixture, PlayerTypeOneMakesTheMediaPlayerEngine) {
    ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 1));
    auto player = plat::makeObject<CMusicPlayer>();
    auto* e = dynamic_cast<CWMPEngine*>(player->Device(0)->m_pEngine.get());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->Player());
    int16_t r = 0;
    player->AddToQueue(0, dir + "/x.wav", &r);
    player->AddToQueue(0, dir + "/y.wav", &r);
    EXPECT_EQ(Prop<int32_t>(Prop<plat::DispatchRef>(e->Player().get(), 13).get(), 201), 2);
    player = nullptr;
}

} // namespace
