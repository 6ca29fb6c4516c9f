// The player object's devices and queues, called by dispatch id as the shell calls it.
#include "MusicPlayer.h"
#include "music_test.h"
#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"

using namespace ketmusic;
using namespace musictest;

namespace {

class PlayerTables : public MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
        // Files the tests only queue: nothing of them is ever heard.
        a = dir + "/A.wav", b = dir + "/B.wav", c = dir + "/C.wav";
        player = plat::makeObject<CMusicPlayer>();
    }
    // Every call goes through the dispatch table, as from the shell.
    template <class... A>
    plat::Variant call(plat::DispId id, A&&... args) {
        plat::Variant r;
        EXPECT_EQ(plat::invokeHelper(player.get(), id, plat::InvokeKind::Method, &r, std::forward<A>(args)...), plat::S_OK);
        return r;
    }
    int32_t count(int32_t device) {
        int32_t n = -7;
        call(25, device, &n);
        return n;
    }
    std::pair<int32_t, int32_t> state(int32_t device) {
        int32_t s = -7, i = -7;
        call(10, device, &s, &i);
        return {s, i};
    }
    int32_t index(int32_t device, const std::string& file) {
        int32_t i = -7;
        call(18, device, file, &i);
        return i;
    }
    const std::vector<std::string>& queue(int device) { return player->Queue(device); }
    int current(int device) { return player->Device(device)->m_nCurrent; }

    plat::Ref<CMusicPlayer> player;
    std::string a, b, c;
};

TEST_F(PlayerTables, NewObjectAndDevices) {
    ASSERT_EQ(player->DeviceCount(), 1);
    EXPECT_EQ(player->Device(0)->m_sName, "");
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(state(0), std::make_pair(3, -1));
    EXPECT_EQ(call(3, 0, a).rawInt(), 0);  // short results are 0

    // The first name renames device 0; later names add devices with the graph engine only.
    call(27, std::string("A"));
    ASSERT_EQ(player->DeviceCount(), 1);
    EXPECT_EQ(player->Device(0)->m_sName, "A");
    ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 2));
    call(27, std::string("B"));
    EXPECT_EQ(player->DeviceCount(), 1);
    ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
    call(27, std::string("B"));
    ASSERT_EQ(player->DeviceCount(), 2);
    EXPECT_EQ(player->Device(1)->m_sName, "B");
    EXPECT_EQ(player->Device(1)->m_pEngine->DeviceIndex(), 1);
    call(27, std::string("A"));
    EXPECT_EQ(player->DeviceCount(), 2);

    // Devices added later take device 0's host.
    call(1, int32_t(1234), int32_t(kHostMsg));
    call(27, std::string("C"));
    ASSERT_EQ(player->DeviceCount(), 3);
    EXPECT_EQ(player->Device(2)->m_pEngine->MsgWindow(), 1234);
    EXPECT_EQ(player->Device(2)->m_pEngine->MsgId(), kHostMsg);
    call(2, int32_t(99));
    for (int d = 0; d < 3; ++d) EXPECT_EQ(player->Device(d)->m_pEngine->MsgWindow(), 0);
    EXPECT_EQ(player->CDEngine().MsgWindow(), 0);

    // Indexes outside the list do nothing and leave the out-parameters alone.
    EXPECT_EQ(count(7), -7);
    EXPECT_EQ(state(-1), std::make_pair(-7, -7));
    EXPECT_EQ(index(3, a), -7);
    call(3, 5, a);
    call(6, 9, a);
    EXPECT_EQ(queue(0), std::vector<std::string>{a});
    for (int d = 1; d < 3; ++d) EXPECT_TRUE(queue(d).empty());

    // IsFullScreen reads 0 and a put is ignored; the net counters and attributes are empty.
    plat::Variant fs;
    EXPECT_EQ(plat::invokeHelper(player.get(), 26, plat::InvokeKind::PropertyGet, &fs), plat::S_OK);
    EXPECT_EQ(fs.rawInt(), 0);
    EXPECT_EQ(plat::invokeHelper<plat::Variant>(player.get(), 26, plat::InvokeKind::PropertyPut, nullptr, int32_t(-1)), plat::S_OK);
    EXPECT_EQ(plat::invokeHelper(player.get(), 26, plat::InvokeKind::PropertyGet, &fs), plat::S_OK);
    EXPECT_EQ(fs.rawInt(), 0);
    for (plat::DispId id : {31, 32, 33}) EXPECT_EQ(call(id, 0).rawInt(), 0);
    EXPECT_EQ(call(28, 0, std::string("Title")).rawString(), "");
    EXPECT_EQ(call(29, 0, std::string("Title")).rawString(), "");
    call(30, 0, std::string("http://127.0.0.1:1/x"));
    EXPECT_EQ(queue(0), std::vector<std::string>{a});
    EXPECT_FALSE(player->Device(0)->m_pEngine->IsPlaying());
}

TEST_F(PlayerTables, AllDevicesStopAtTheFirstHoldingTheFile) {
    call(27, std::string("Z1"));
    call(27, std::string("Z2"));
    call(27, std::string("Z3"));
    ASSERT_EQ(player->DeviceCount(), 3);
    call(3, 1, b);
    call(3, -1, b);  // device 0 gets it, device 1 holds it: the call ends there
    EXPECT_EQ(queue(0), std::vector<std::string>{b});
    EXPECT_EQ(queue(1), std::vector<std::string>{b});
    EXPECT_TRUE(queue(2).empty());
    call(3, 0, b);  // already queued
    EXPECT_EQ(count(0), 1);

    call(3, 2, a);
    call(6, -1, a);  // devices 0 and 1 queue it, device 2 holds it and plays it
    EXPECT_EQ(queue(0), (std::vector<std::string>{b, a}));
    EXPECT_EQ(queue(1), (std::vector<std::string>{b, a}));
    EXPECT_EQ(current(0), 1);
    EXPECT_EQ(current(2), 0);
    EXPECT_FALSE(player->Device(0)->m_pEngine->IsPlaying());
    EXPECT_TRUE(player->Device(2)->m_pEngine->IsPlaying());

    call(6, -1, c);  // nobody holds it: every device queues and plays it
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(queue(d).back(), c);
        EXPECT_EQ(current(d), int(queue(d).size()) - 1);
        EXPECT_TRUE(player->Device(d)->m_pEngine->IsPlaying());
    }
    call(9, -1);
    for (int d = 0; d < 3; ++d) EXPECT_FALSE(player->Device(d)->m_pEngine->IsPlaying());
}

TEST_F(PlayerTables, RemovingClearingAndMoving) {
    call(1, int32_t(0), int32_t(0));
    for (const std::string& f : {a, b, c}) call(3, 0, f);
    // Removing the playing entry starts its follower.
    call(6, 0, b);
    EXPECT_EQ(current(0), 1);
    call(4, 0, b);
    EXPECT_EQ(queue(0), (std::vector<std::string>{a, c}));
    EXPECT_EQ(current(0), 1);
    EXPECT_EQ(state(0), std::make_pair(1, 1));
    // ... or the new last entry when it was last.
    call(4, 0, c);
    EXPECT_EQ(queue(0), std::vector<std::string>{a});
    EXPECT_EQ(current(0), 0);
    // An entry before the current one leaves the index where it was.
    call(3, 0, b);
    call(6, 0, b);
    call(4, 0, a);
    EXPECT_EQ(current(0), 1);
    EXPECT_EQ(queue(0), std::vector<std::string>{b});

    // ClearQueue while playing keeps that file at 0; while stopped empties the queue.
    call(3, 0, c);
    call(6, 0, c);
    call(5, 0);
    EXPECT_EQ(queue(0), std::vector<std::string>{c});
    EXPECT_EQ(current(0), 0);
    call(9, 0);
    call(5, 0);
    EXPECT_TRUE(queue(0).empty());
    EXPECT_EQ(current(0), -1);

    // Removing the only entry stops nothing.
    call(6, 0, a);
    call(4, 0, a);
    EXPECT_TRUE(queue(0).empty());
    EXPECT_TRUE(player->Device(0)->m_pEngine->IsPlaying());
    call(9, 0);

    // PlayFile of a queued file moves the index; SetFileIndex past the end extends the
    // queue and carries the current index along; GetFileIndex compares case.
    for (const std::string& f : {a, b, c}) call(3, 0, f);
    call(6, 0, b);
    EXPECT_EQ(count(0), 3);
    EXPECT_EQ(current(0), 1);
    call(17, 0, b, int32_t(5));
    EXPECT_EQ(queue(0), (std::vector<std::string>{a, c, "", "", "", b}));
    EXPECT_EQ(current(0), 5);
    call(17, 0, a, int32_t(-3));
    EXPECT_EQ(queue(0).front(), a);
    call(17, 0, c, int32_t(0));
    EXPECT_EQ(index(0, c), 0);
    EXPECT_EQ(index(0, b), 5);
    std::string upper = b;
    upper.replace(upper.size() - 5, 1, "b");
    EXPECT_EQ(index(0, upper), -1);
    EXPECT_EQ(index(0, "nothing"), -1);
}

TEST_F(PlayerTables, PlayIndexAndPlayQueue) {
    call(27, std::string("Z1"));
    call(27, std::string("Z2"));
    for (const std::string& f : {a, b}) call(3, 0, f);
    call(3, 1, c);
    // Outside a device's queue: skipped.
    call(11, -1, int32_t(1));
    EXPECT_EQ(current(0), 1);
    EXPECT_TRUE(player->Device(0)->m_pEngine->IsPlaying());
    EXPECT_FALSE(player->Device(1)->m_pEngine->IsPlaying());
    EXPECT_EQ(current(1), -1);
    call(11, 0, int32_t(2));
    call(11, 0, int32_t(-1));
    EXPECT_EQ(current(0), 1);
    // PlayQueue starts idle devices only.
    call(7, -1);
    EXPECT_EQ(current(0), 1);
    EXPECT_EQ(current(1), 0);
    EXPECT_TRUE(player->Device(1)->m_pEngine->IsPlaying());
    call(9, 0);
    call(7, 0);
    EXPECT_EQ(current(0), 0);
    EXPECT_EQ(state(0).second, 0);
}

} // namespace

namespace {

TEST_F(PlayerTables, ComponentRegistersAndCreatesByProgId) {
    {
        plat::Library lib(KETMUSICPLAYER_MODULE);
        ASSERT_TRUE(lib.loaded()) << lib.error();
        auto reg = lib.function<plat::HResult (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), plat::S_OK);
    }
    const std::string cls = std::string("CLSID\\") + kMusicPlayerClsid;
    EXPECT_EQ(plat::readRegString(plat::Hive::ClassesRoot, "KetMusicPlayer.Ctrl\\CLSID", ""), kMusicPlayerClsid);
    EXPECT_EQ(plat::readRegString(plat::Hive::ClassesRoot, cls + "\\TypeLib", ""), kMusicPlayerLibId);
    EXPECT_TRUE(plat::keyExists(plat::Hive::ClassesRoot, std::string("TypeLib\\") + kMusicPlayerLibId + "\\1.0"));

    plat::DispatchRef obj;
    ASSERT_EQ(plat::createInstance("KetMusicPlayer.Ctrl", &obj), plat::S_OK);
    int32_t n = -1;
    EXPECT_EQ(plat::invokeHelper(obj.get(), 25, plat::InvokeKind::Method, static_cast<plat::Variant*>(nullptr), 0, &n), plat::S_OK);
    EXPECT_EQ(n, 0);
    plat::DispId id = 0;
    EXPECT_EQ(obj->getIdOfName("GetNetFrameRate", &id), plat::S_OK);
    EXPECT_EQ(id, 33);
    obj = nullptr;
}

} // namespace
