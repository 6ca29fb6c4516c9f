// The component's exports and its full-screen hooks: keys delivered through the test
// thread's loop to a window, application commands forwarded to a window of the shell's
// class.
#include "FullScreenHooks.h"
#include "MusicPlayer.h"
#include "music_test.h"
#include "plat/base/process.h"
#include "plat/com/registration.h"
#include "plat/com/runtime.h"
#include "plat/registry/registry.h"

using namespace ketmusic;
using namespace musictest;

namespace {

// The media-player window as far as the hooks see it.
class Target : public CFullScreenHookTarget {
public:
    bool FullScreenArmed() const override { return armed; }
    bool ControlFullScreen() override { return control; }
    void EndFullScreen() override {
        ++ended;
        armed = control = false;
    }
    bool armed = false, control = false;
    int ended = 0;
};

// A window that keeps the keys it gets and leaves the commands they become unhandled.
class KeyWindow : public plat::Window {
public:
    KeyWindow(const char* cls, bool handlesCommands) : handles(handlesCommands) {
        plat::CreateParams p;
        p.className = cls;
        EXPECT_TRUE(create(p));
        onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam l) {
            keys.push_back(int(w));
            return defaultProc(plat::WM_KEYDOWN, w, l);
        });
        onMessage(plat::WM_APPCOMMAND, [this](plat::WParam w, plat::LParam l) {
            commands.push_back({w, l});
            return handles ? plat::LResult(1) : defaultProc(plat::WM_APPCOMMAND, w, l);
        });
    }
    bool handles;
    std::vector<int> keys;
    std::vector<std::pair<plat::WParam, plat::LParam>> commands;
};

class Hooks : public MusicFixture {
protected:
    void Key(uint32_t vk) {
        video.post(plat::WM_KEYDOWN, vk, 1);
        HostWindow::pumpFor(50);
    }
    KeyWindow video{"CWMWindowTest", false};
    KeyWindow shell{kShellClass, true};
    Target target;
};

TEST_F(Hooks, EnterAndBrowserBackEndFullScreenAndMediaKeysGoToTheShell) {
    InstallHooks(&target);
    // Not yet armed (the first second of full screen): Enter passes on.
    target.control = true;
    Key(plat::VK_RETURN);
    EXPECT_EQ(video.keys, (std::vector<int>{plat::VK_RETURN}));
    EXPECT_EQ(target.ended, 0);
    // Armed: Enter ends full screen and goes no further; so does Backspace.
    target.armed = true;
    Key(plat::VK_RETURN);
    EXPECT_EQ(video.keys.size(), 1u);
    EXPECT_EQ(target.ended, 1);
    target.armed = target.control = true;
    Key(plat::VK_BACK);
    EXPECT_EQ(video.keys.size(), 1u);
    EXPECT_EQ(target.ended, 2);
    // Other keys pass on.
    target.armed = target.control = true;
    Key('A');
    EXPECT_EQ(video.keys.back(), 'A');

    // The next-track key reaches the shell's window as WM_APPCOMMAND with wParam 0.
    Key(plat::VK_MEDIA_NEXT_TRACK);
    ASSERT_EQ(shell.commands.size(), 1u);
    EXPECT_EQ(shell.commands[0].first, 0u);
    EXPECT_EQ(plat::appCommandCode(shell.commands[0].second), plat::APPCOMMAND_MEDIA_NEXTTRACK);
    EXPECT_EQ(target.ended, 2);
    // Browser back ends full screen instead.
    Key(plat::VK_BROWSER_BACK);
    EXPECT_EQ(target.ended, 3);
    EXPECT_EQ(shell.commands.size(), 1u);
    // Out of full screen, commands stay with the window they reached.
    Key(plat::VK_MEDIA_NEXT_TRACK);
    EXPECT_EQ(shell.commands.size(), 1u);
    EXPECT_EQ(video.commands.size(), 3u);
    // The control left full screen by itself: the keys pass.
    target.armed = true;
    target.control = false;
    Key(plat::VK_RETURN);
    EXPECT_EQ(video.keys.back(), int(plat::VK_RETURN));

    RemoveHooks(&target);
    target.armed = target.control = true;
    Key(plat::VK_RETURN);
    EXPECT_EQ(target.ended, 3);
}

TEST_F(Hooks, ExportsAndUnloadWhileAnObjectLives) {
    plat::Library lib(KETMUSICPLAYER_MODULE);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    for (const char* name : {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer",
                             "KeyHookProc", "ShellProc"})
        EXPECT_NE(lib.symbol(name), nullptr) << name;
    ASSERT_EQ(lib.function<plat::HResult (*)()>("DllRegisterServer")(), plat::S_OK);
    const std::string cls = std::string("CLSID\\") + kMusicPlayerClsid;
    EXPECT_EQ(plat::readRegString(plat::Hive::ClassesRoot, "KetMusicPlayer.Ctrl\\CLSID", ""), kMusicPlayerClsid);
    EXPECT_NE(plat::readRegString(plat::Hive::ClassesRoot, cls + "\\InprocServer32", "").value_or(""), "");

    const auto canUnload = lib.function<plat::HResult (*)()>("DllCanUnloadNow");
    EXPECT_EQ(canUnload(), plat::S_OK);
    plat::DispatchRef obj;
    ASSERT_EQ(plat::createInstance("KetMusicPlayer.Ctrl", &obj), plat::S_OK);
    EXPECT_EQ(canUnload(), plat::S_FALSE);
    obj = nullptr;
    EXPECT_EQ(canUnload(), plat::S_OK);

    ASSERT_EQ(lib.function<plat::HResult (*)()>("DllUnregisterServer")(), plat::S_OK);
    EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, cls));
    EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, "KetMusicPlayer.Ctrl"));
}

} // namespace
