// The music provider's output devices: the device list from the definitions file (damaged
// ones included), the selection operations with their shuffle entries, and the selection
// kept in step with the player's queue — against the recording music-player component for
// the exact call sequences, and against the real music player on virtual sound outputs for
// the queue it ends up with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/musicview.h"
#include "app/viewsetup.h"
#include "archive/archive.h"
#include "frame_fixture.h"
#include "media/mediaproviders.h"
#include "media/musicprovider.h"
#include "music_test.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "testplayers/use.h"

namespace {

// One entry of the definitions file. The name is the sound output's, the display name is what the
// user sees.
struct DeviceEntry {
    std::string name, display;
    // Kept as the raw byte of the file, not as a bool, so that a test can write 7 and show that
    // any value other than zero counts as used.
    uint8_t used = 1;
};

// The definitions file as the configuration program writes it; the count claimed may differ
// from the number of entries.
std::string DeviceDefs(const std::vector<DeviceEntry>& entries, std::optional<int32_t> count = {}) {
    std::string out;
    ndx::CArchiveWriter ar(out);
    // The count goes first because the reader takes it before any entry. Passing 0x7FFFFFFF with
    // one entry, for example, gives a file that promises far more than it holds.
    ar << count.value_or(static_cast<int32_t>(entries.size()));
    for (const DeviceEntry& e : entries) {
        ar.WriteString(e.name);
        ar.WriteString(e.display);
        // The flag is the last byte of an entry, so cutting one byte off the end of the file
        // leaves both texts whole and loses only the flag.
        ar << e.used;
    }
    return out;
}

// A play list as the play-list command writes it: the count, then each file record in its
// archive form (path, size, time, data, picture, artist, album, genre, year, duration).
std::string PlayListBytes(const std::vector<std::string>& paths, std::optional<int32_t> count = {}) {
    std::string out;
    ndx::CArchiveWriter ar(out);
    ar << count.value_or(static_cast<int32_t>(paths.size()));
    // Sizes run up from 100, so record i has size 100 + i. A test can tell from them that each
    // record was read from its own place and in order.
    int32_t size = 100;
    for (const std::string& p : paths) {
        ar.WriteString(p);
        ar << size++ << int64_t(1'700'000'000);
        // Seven texts in the fixed order data, picture, artist, album, genre, year, duration. A
        // title is not among them, so a file loaded from a play list has an empty title.
        for (const char* text : {"", "", "Artist", "Album", "Jazz", "2001", "0:01"}) ar.WriteString(text);
    }
    return out;
}

// A record with only a path and a title. The default title is what the tests compare when they
// check that a selection took over the values of the album's file.
CMusicFileRec FileRec(const std::string& path, const std::string& title = "Title") {
    CMusicFileRec r;
    r.m_sFile = path;
    r.m_sTitle = title;
    return r;
}

// The frame owns the provider, and the tests reach it through the plain pointer p. The provider is
// built while its data folder is empty, so a test that writes no definitions works on the one
// fallback device, number 0.
class MusicDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        // The folder is named after the running test and emptied first, so definitions and play
        // lists of another test or an earlier run cannot be read by mistake.
        dir = plat::joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        plat::removeTree(dir);
        ASSERT_TRUE(plat::makeFolders(dir));
        frame.m_sDataFolder = dir;
        // The profile is shared by the tests and some of them write 1 or 2 here, so each one
        // starts again with automatic playing off.
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 0));
        // The constructor reads the device definitions from the frame's data folder, so the folder
        // has to be set before this line.
        auto provider = std::make_unique<CMusicDataProvider>();
        p = provider.get();
        p->m_pFrame = &frame;
        p->m_sDataFolder = dir;
        frame.m_pMusicProvider = std::move(provider);
    }
    void TearDown() override {
        // The view's window is closed while the frame, the provider and the player link still
        // exist. A view object without a window needs no stop.
        if (frame.m_pMusicView && frame.m_pMusicView->HasWindow()) frame.StopNowPlaying();
    }
    // Only writes the file. A provider that already exists sees the new devices after its next
    // LoadDevices.
    void WriteDefs(const std::string& bytes) {
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(dir, "AudioDevDefs.dat"), bytes));
    }
    // Two devices; the second ("Garden") has two files and plays the second.
    CDeviceRec& GardenPlaysItsSecondFile() {
        WriteDefs(DeviceDefs({{"Zone 2", "Kitchen"}, {"Zone 3", "Garden"}}));
        p->LoadDevices();
        CDeviceRec& garden = *p->m_aDevices[1];
        garden.AddFile(FileRec("/m/a.mp3", "First"));
        garden.AddFile(FileRec("/m/b.mp3", "Second"));
        // Set by hand, with no player involved. The reference returned points into the provider's
        // device list, and LoadDevices replaces that list, so do not load again while using it.
        garden.m_sPlaying = "/m/b.mp3";
        return garden;
    }
    // The recording music player as the frame's link; the view made on the first add attaches it.
    void UseRecordingPlayer() {
        frame.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
        ASSERT_TRUE(frame.m_musicPlayer);
    }
    // The player calls since the last look, "id type:value,..." each; the now-playing view's
    // own set-up (AddToMsgHost, AddDevice) left out.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const std::string& line : plat::split(testplayers::TypedCalls(frame.m_musicPlayer), '\n', false)) {
            // The trailing space in each prefix matters: "1 " drops call 1 but keeps calls such as
            // 18.
            if (line.empty() || line.rfind("27 ", 0) == 0 || line.rfind("1 ", 0) == 0) continue;
            // "6 1 VT_I4:0,VT_BSTR:/a" without the call kind (every call here is a method).
            const size_t sp = line.find(' ');
            // The first space ends the call's id, the second ends the call kind. The rest is taken
            // from the second space on, so the example becomes "6 VT_I4:0,VT_BSTR:/a", and a call
            // without arguments becomes just its id.
            const size_t sp2 = line.find(' ', sp + 1);
            out.push_back(line.substr(0, sp) + (sp2 == std::string::npos ? "" : line.substr(sp2)));
        }
        // Starts a fresh record, so the next look shows only later calls. Tests also run Calls()
        // and drop the result to forget what their preparation caused.
        frame.m_musicPlayer->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, nullptr);
        return out;
    }
    // The recording player's queue model of device: its state (1 playing, 2 paused, 3 stopped)
    // and its queue.
    std::pair<int, std::vector<std::string>> Model(int device) {
        // The state text is split at spaces: the first field is the play state, the sixth the
        // queue with its paths joined by '|'. A path used with this helper must therefore hold
        // neither a space nor a '|'.
        const std::vector<std::string> f =
            plat::split(testplayers::DeviceState(frame.m_musicPlayer, device), ' ', false);
        // Too few fields means the player gave no usable state. The 0 returned is none of the
        // three real states, so a comparison with 1, 2 or 3 fails. Exactly five fields is a device
        // with an empty queue.
        if (f.size() < 5) return {0, {}};
        std::vector<std::string> queue;
        if (f.size() > 5)
            for (const std::string& e : plat::split(f[5], '|', false)) queue.push_back(e);
        return {std::stoi(f[0]), queue};
    }
    // Builds an expected line in the form Calls() returns: Call(3, 0, "/m/a.mp3") gives "3
    // VT_I4:0,VT_BSTR:/m/a.mp3". The ids used below are 3 to queue a file, 4 to take one out, 5 to
    // empty the queue, 6 to play a file and 9 to stop.
    static std::string Call(int id, int device, const std::string& path = {}) {
        return std::to_string(id) + " VT_I4:" + std::to_string(device) + (path.empty() ? "" : ",VT_BSTR:" + path);
    }
    // The files of the album on screen.
    void AlbumFiles(const std::vector<std::string>& paths) {
        // Replaces the list rather than adding to it. AddToSelection looks its path up here, so a
        // file has to be listed before it can be selected.
        p->m_aFiles.clear();
        for (const std::string& f : paths) p->m_aFiles.push_back(FileRec(f));
    }
    std::vector<std::string> Selection(int device = -1) const {
        // A negative number stands for the provider's current device. Other numbers are used
        // unchecked, so they must be valid indexes.
        const CDeviceRec& d = *p->m_aDevices[static_cast<size_t>(device < 0 ? p->m_nDevice : device)];
        std::vector<std::string> out;
        for (const auto& f : d.m_aFiles) out.push_back(f->m_sFile);
        return out;
    }
    // Only names the folder and does not make it, because one test needs it to be absent.
    std::string PlayListFolder() const { return plat::joinPath(plat::joinPath(dir, "Play Lists"), "Music"); }

    std::string dir;
    frame_test::TestFrame frame;
    // Borrowed from frame.m_pMusicProvider, valid as long as the frame keeps the provider.
    CMusicDataProvider* p = nullptr;
};

// --- the device list --------------------------------------------------------------------------

TEST_F(MusicDevices, DeviceListFromTheDefinitions) {
    using Devices = std::vector<std::pair<std::string, std::string>>;
    // What the provider must offer when the file gives no usable device, so that the device list
    // is never empty.
    const Devices fallback{{"DirectSound Default", "Default"}};
    const std::string oneEntry = DeviceDefs({{"Zone 2", "Kitchen"}});
    // A text whose length prefix claims four gigabytes.
    std::string hugeText;
    {
        ndx::CArchiveWriter ar(hugeText);
        // One entry is claimed, and its name starts with the longest length form: a byte of all
        // ones leads to a 16-bit length, all ones there lead to a 32-bit one. No text follows, so
        // a reader that believed the length would run past the end.
        ar << int32_t(1) << uint8_t(0xFF) << uint16_t(0xFFFF) << uint32_t(0xFFFFFFF0);
    }
    // Entries with flag 0 are skipped. A missing display name becomes "Default" only when that
    // entry is the sole used one; with two used entries it stays empty. Damage anywhere gives the
    // fallback for the whole list: in "count beyond the file" the first entry is whole, yet it is
    // not kept.
    const struct {
        const char* what;
        std::optional<std::string> bytes;  // none: no file
        Devices devices;
    } cases[] = {
        {"first of two unused", DeviceDefs({{"Zone 1", "Hall", 0}, {"Zone 2", "Kitchen", 7}}), {{"Zone 2", "Kitchen"}}},
        {"only used entry unnamed", DeviceDefs({{"Zone 1", "Hall", 0}, {"Zone 2", ""}}), {{"Zone 2", "Default"}}},
        {"two used, one unnamed", DeviceDefs({{"Zone 1", ""}, {"Zone 2", "Kitchen"}}), {{"Zone 1", ""}, {"Zone 2", "Kitchen"}}},
        {"none used", DeviceDefs({{"Zone 1", "Hall", 0}}), fallback},
        {"no entries", DeviceDefs({}), fallback},
        {"no file", std::nullopt, fallback},
        {"empty file", std::string(), fallback},
        {"count beyond the file", DeviceDefs({{"Zone 1", "Hall"}}, 0x7FFFFFFF), fallback},
        {"negative count", DeviceDefs({{"Zone 1", "Hall"}}, -5), fallback},
        {"entry cut short", oneEntry.substr(0, oneEntry.size() - 1), fallback},
        {"text longer than the file", hugeText, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the row before must go, otherwise the "no file" row would read it.
        plat::removeFile(plat::joinPath(dir, "AudioDevDefs.dat"));
        if (c.bytes) WriteDefs(*c.bytes);
        // The same provider loads again in each row, so the comparison below also shows that a
        // load replaces the earlier devices instead of adding to them.
        p->LoadDevices();
        Devices got;
        for (const auto& d : p->m_aDevices) {
            got.emplace_back(d->m_sName, d->m_sDisplayName);
            // A freshly loaded device is in state 4, which is none of playing (1), paused (2) or
            // stopped (3). The AutoPlay test shows that it counts as not playing.
            EXPECT_EQ(d->m_nState, 4);
            EXPECT_FALSE(d->GetRepeat());
            EXPECT_FALSE(d->GetShuffle());
            EXPECT_EQ(d->GetFileCount(), 0);
        }
        EXPECT_EQ(got, c.devices);
        // The current-device pointer has to be renewed with each load, since it would otherwise
        // point to a device of the replaced list.
        EXPECT_EQ(p->m_pDevice, p->m_aDevices[static_cast<size_t>(p->m_nDevice)].get());
    }
}

// The constructor alone must load the devices: LoadDevices is not called here. The file is written
// after the fixture's own provider was built, so only the second one reads it.
TEST_F(MusicDevices, NewProviderReadsTheDefinitionsOfTheFramesDataFolder) {
    WriteDefs(DeviceDefs({{"Zone 2", "Kitchen"}, {"Zone 3", "Garden"}}));
    CMusicDataProvider second;  // its frame: the application's, this test's frame
    ASSERT_EQ(GetDesignFrame(), &frame);
    ASSERT_EQ(second.m_aDevices.size(), 2u);
    EXPECT_EQ(second.m_aDevices[1]->m_sDisplayName, "Garden");
    EXPECT_EQ(second.m_nDevice, 0);
    EXPECT_EQ(second.m_pDevice, second.m_aDevices[0].get());
}

// --- a device's selection and its shuffle entries ---------------------------------------------

TEST_F(MusicDevices, SelectionOperationsClearTheMatchingShuffleEntry) {
    CDeviceRec d("Zone 2", "Kitchen");
    // The shuffle order as pairs of file index and played flag, so that one comparison covers the
    // order, the numbers and the flags.
    auto played = [&d] {
        std::vector<std::pair<int, bool>> out;
        for (const CShuffleRec& s : d.m_aShuffle) out.emplace_back(s.m_nIndex, s.m_bPlayed);
        return out;
    };
    // Index 1 is in the order twice on purpose, to show that an operation clears only the first
    // entry that matches.
    d.m_aShuffle = {{1, true}, {0, true}, {1, true}, {2, true}};
    // The copy is the device's own.
    CMusicFileRec a = FileRec("/m/a.mp3");
    // The return value is the new file's index. The file lands at 0, so the entry {0, true} in
    // second place becomes unplayed and the others stay.
    EXPECT_EQ(d.AddFile(a), 0);
    a.m_sTitle = "changed";
    EXPECT_EQ(d.GetFileAt(0)->m_sTitle, "Title");
    EXPECT_EQ(played(), (std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {1, true}, {2, true}}));
    // Index 1 now: the entry in first place is cleared, the second one for index 1 in third place
    // keeps its flag.
    EXPECT_EQ(d.AddFile(FileRec("/m/c.mp3")), 1);
    EXPECT_EQ(played(), (std::vector<std::pair<int, bool>>{{1, false}, {0, false}, {1, true}, {2, true}}));
    d.m_aShuffle = {{1, true}, {0, true}, {1, true}, {2, true}};
    // Inserting at 1 moves c.mp3 from 1 to 2, but the shuffle entries are not renumbered. Only the
    // first entry for index 1 is cleared.
    EXPECT_EQ(d.InsertFile(1, FileRec("/m/b.mp3")), 1);
    EXPECT_EQ(played(), (std::vector<std::pair<int, bool>>{{1, false}, {0, true}, {1, true}, {2, true}}));
    // With three files, position 4 lies beyond the end. A refused insert returns -1 and leaves the
    // files as they are.
    EXPECT_EQ(d.InsertFile(4, FileRec("/m/x.mp3")), -1);
    EXPECT_EQ(d.InsertFile(-1, FileRec("/m/x.mp3")), -1);
    ASSERT_EQ(d.GetFileCount(), 3);
    EXPECT_EQ(d.GetFileAt(1)->m_sFile, "/m/b.mp3");
    EXPECT_EQ(d.GetFileAt(2)->m_sFile, "/m/c.mp3");
    EXPECT_EQ(d.GetFileAt(3), nullptr);
    EXPECT_EQ(d.GetFileAt(-1), nullptr);

    // Removing clears the first entry of that index and renumbers none.
    d.m_aShuffle = {{2, true}, {1, true}, {1, true}, {0, true}};
    // This takes out b.mp3 and c.mp3 moves down to index 1. The entry for index 2 stays although
    // no file has that index any more.
    d.RemoveFileAt(1);
    EXPECT_EQ(played(), (std::vector<std::pair<int, bool>>{{2, true}, {1, false}, {1, true}, {0, true}}));
    ASSERT_EQ(d.GetFileCount(), 2);
    EXPECT_EQ(d.GetFileAt(1)->m_sFile, "/m/c.mp3");
    d.RemoveFileAt(2);  // out of range: nothing
    d.RemoveFileAt(-1);
    EXPECT_EQ(d.GetFileCount(), 2);

    // Shuffle off empties the order, on keeps it; repeat is a flag.
    d.SetShuffle(true);
    EXPECT_TRUE(d.GetShuffle());
    // All four entries are still there for two files, so switching shuffle on neither builds nor
    // trims the order.
    EXPECT_EQ(d.m_aShuffle.size(), 4u);
    d.SetShuffle(false);
    EXPECT_FALSE(d.GetShuffle());
    EXPECT_TRUE(d.m_aShuffle.empty());
    d.SetRepeat(true);
    EXPECT_TRUE(d.GetRepeat());

    d.m_aShuffle = {{0, true}};
    // Emptying the selection empties the shuffle order as well, unlike removing files one at a
    // time, which leaves the entries in place.
    d.RemoveAllFiles();
    EXPECT_EQ(d.GetFileCount(), 0);
    EXPECT_TRUE(d.m_aShuffle.empty());
}

TEST_F(MusicDevices, PlayingIndexIsAnExactMatchOnTheGivenDevice) {
    WriteDefs(DeviceDefs({{"Zone 2", "Kitchen"}, {"Zone 3", "Garden"}}));
    p->LoadDevices();
    CDeviceRec& second = *p->m_aDevices[1];
    // Two of the paths differ only in case, so a comparison that ignores case would find index 1
    // for "/m/B.mp3" instead of 2.
    for (const char* f : {"/m/a.mp3", "/m/b.mp3", "/m/B.mp3"}) second.AddFile(FileRec(f));
    const struct {
        int device;
        const char* playing;
        int index;
    } cases[] = {
        {1, "/m/B.mp3", 2}, {1, "/m/b.mp3", 1}, {1, "/m/A.mp3", -1}, {1, "", -1}, {0, "/m/a.mp3", -1}, {2, "/m/a.mp3", -1},
        {-1, "/m/a.mp3", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + " " + c.playing);
        // Each device gets the same playing path, so the answer depends only on the device asked.
        // Device 0 has no files and gives -1, and 2 and -1 are no devices and give -1 too.
        for (auto& d : p->m_aDevices) d->m_sPlaying = c.playing;
        EXPECT_EQ(p->FindPlayingIndex(c.device), c.index);
    }
}

// --- the selection and the player's queue (recording player) ----------------------------------

TEST_F(MusicDevices, SelectingTwiceQueuesOnceAndUnknownPathsAreIgnored) {
    UseRecordingPlayer();
    AlbumFiles({"/m/a.mp3", "/m/b.mp3"});
    // The first add also makes the now-playing view, which attaches the recording player. Without
    // that the calls below would have nowhere to go.
    p->AddToSelection("/m/a.mp3");
    ASSERT_NE(p->NowPlaying(), nullptr);  // music playback entered: the view with the player
    p->AddToSelection("/m/a.mp3");
    p->AddToSelection("/m/A.mp3");    // not a file of the album on screen
    p->AddToSelection("/m/zzz.mp3");
    EXPECT_EQ(Selection(), std::vector<std::string>{"/m/a.mp3"});
    EXPECT_TRUE(p->IsInSelection("/m/a.mp3"));
    EXPECT_FALSE(p->IsInSelection("/m/A.mp3"));
    // Four adds, one queue call: the repeated path, the path in another case and the unknown path
    // must not reach the player, or its queue would drift from the selection.
    EXPECT_EQ(Calls(), std::vector<std::string>{Call(3, 0, "/m/a.mp3")});
    EXPECT_EQ(Model(0).second, std::vector<std::string>{"/m/a.mp3"});
    // The selection holds a copy with the album file's values.
    EXPECT_EQ(p->m_pDevice->GetFileAt(0)->m_sTitle, "Title");
}

TEST_F(MusicDevices, AutoPlayStartsOnlyADeviceThatIsNotPlaying) {
    UseRecordingPlayer();
    // Only the setting 1 starts playback, 2 does not. With 1, state 1 is the one state that holds
    // the start back; a paused device (2) is started.
    const struct {
        int autoPlay;
        int state;  // the device's last known state
        bool plays;
    } cases[] = {{0, 3, false}, {0, 4, false}, {1, 3, true}, {1, 4, true}, {1, 2, true}, {1, 1, false},
                 {2, 3, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::strprintf("AutoPlay %d, state %d", c.autoPlay, c.state));
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", c.autoPlay));
        // A new path for each row, because a path already in the selection is ignored and would
        // cause no calls.
        const std::string path = plat::strprintf("/m/%d.mp3", n++);
        AlbumFiles({path});
        // The decision rests on this stored state and not on the player's own: in the row {1, 1}
        // the player is stopped, yet nothing is started.
        p->m_pDevice->m_nState = c.state;
        Calls();
        p->AddToSelection(path);
        // The file has to be queued before it is played, and the order of the two calls is part of
        // the comparison.
        std::vector<std::string> want{Call(3, 0, path)};
        if (c.plays) want.push_back(Call(6, 0, path));
        EXPECT_EQ(Calls(), want);
        EXPECT_TRUE(p->IsInSelection(path));
        // The files of earlier rows are still queued, so only the last entry belongs to this row.
        EXPECT_EQ(Model(0).second.back(), path);
        EXPECT_EQ(Model(0).first == 1, c.plays);
        // Back to a stopped player for the next row.
        p->NowPlaying()->m_Player.Stop(0);
    }
}

TEST_F(MusicDevices, AddingKeepsTheFocusAndQueuesOnTheViewsDevice) {
    UseRecordingPlayer();
    WriteDefs(DeviceDefs({{"Zone 2", "Kitchen"}, {"Zone 3", "Garden"}}));
    p->LoadDevices();
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 1));
    // Some other window holds the focus while the add below creates the now-playing view. Creating
    // the view must not take the focus away from where the user is working.
    plat::Window focus;
    plat::CreateParams cp;
    cp.className = "MusicFocusTest";
    cp.style = plat::WS_POPUP;
    ASSERT_TRUE(focus.create(cp));
    focus.setFocus();
    const plat::WindowHandle before = plat::getFocus();
    // The device is chosen before there is a view window. The view made by the add has to start on
    // device 1, or the file would be queued on the wrong output.
    p->SelectDevice(1);
    AlbumFiles({"/m/a.mp3"});
    p->AddToSelection("/m/a.mp3");
    ASSERT_NE(p->NowPlaying(), nullptr);
    EXPECT_EQ(p->NowPlaying()->m_nDevice, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{Call(3, 1, "/m/a.mp3"), Call(6, 1, "/m/a.mp3")}));
    EXPECT_EQ(plat::getFocus(), before);
    EXPECT_EQ(Selection(1), std::vector<std::string>{"/m/a.mp3"});
    EXPECT_TRUE(Selection(0).empty());
}

TEST_F(MusicDevices, AddingStopsTheRadio) {
    UseRecordingPlayer();
    // The radio plays in the now-playing view.
    frame.m_pRadioProvider = std::make_unique<CRadioProvider>(dir, dir);
    frame.StartAudioMode(true, true);
    ASSERT_NE(p->NowPlaying(), nullptr);
    p->NowPlaying()->m_sCurStation = "Jazz FM";
    // A plain pointer to the radio provider. Adding a music file destroys that provider, so this
    // pointer must be cleared along with it or it would dangle.
    frame.m_pCurProvider = frame.m_pRadioProvider.get();  // the radio list on show
    AlbumFiles({"/m/a.mp3"});
    p->AddToSelection("/m/a.mp3");
    EXPECT_EQ(frame.m_pRadioProvider, nullptr);
    EXPECT_EQ(frame.m_pCurProvider, nullptr);
    ASSERT_NE(p->NowPlaying(), nullptr);
    EXPECT_FALSE(p->NowPlaying()->m_bRadio);
    EXPECT_TRUE(p->NowPlaying()->m_sCurStation.empty());
    // The station stops on its output, then the file is queued.
    EXPECT_EQ(Calls(), (std::vector<std::string>{Call(9, 0), Call(3, 0, "/m/a.mp3")}));
}

TEST_F(MusicDevices, RemovingLeavesAClearedShuffleEntry) {
    UseRecordingPlayer();
    AlbumFiles({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    for (const char* f : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) p->AddToSelection(f);
    p->m_pDevice->SetShuffle(true);
    // Set by hand with index 2 at both ends, to show which of the two entries the removal touches.
    // With three files selected, c.mp3 is index 2.
    p->m_pDevice->m_aShuffle = {{2, true}, {0, true}, {1, true}, {2, true}};
    Calls();
    // The last selected file goes: its first entry may play again, none is renumbered.
    p->RemoveFromSelection("/m/c.mp3");
    EXPECT_EQ(Selection(), (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}));
    // Four entries remain for two files. Index 2 names no file until another one is added, and
    // that add clears the first entry for index 2 again.
    ASSERT_EQ(p->m_pDevice->m_aShuffle.size(), 4u);
    EXPECT_EQ(p->m_pDevice->m_aShuffle[0].m_nIndex, 2);
    EXPECT_FALSE(p->m_pDevice->m_aShuffle[0].m_bPlayed);
    EXPECT_TRUE(p->m_pDevice->m_aShuffle[3].m_bPlayed);
    EXPECT_EQ(Calls(), std::vector<std::string>{Call(4, 0, "/m/c.mp3")});
    EXPECT_EQ(Model(0).second, (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}));
    // A path that is not selected changes nothing and tells the player nothing.
    p->RemoveFromSelection("/m/C.mp3");
    EXPECT_EQ(Selection().size(), 2u);
    EXPECT_TRUE(Calls().empty());
    // Without the now-playing view the selection still changes.
    frame.StopNowPlaying();
    Calls();  // the view's own stop as it closes
    p->RemoveFromSelection("/m/a.mp3");
    // The selection belongs to the device, not to the view, so it changes without a window. The
    // player is reached through the view, so it hears nothing.
    EXPECT_EQ(Selection(), std::vector<std::string>{"/m/b.mp3"});
    EXPECT_TRUE(Calls().empty());
}

// A removed file's list is drawn again whichever provider the list window shows.
TEST_F(MusicDevices, RemovingRepaintsTheListWindow) {
    UseRecordingPlayer();
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, {0, 0, 640, 480}));
    frame.show(plat::SW_SHOW);
    frame.m_pViewList = std::make_unique<CViewListWnd>(p, &frame);
    CViewListWnd& list = *frame.m_pViewList;
    ASSERT_TRUE(list.Create(frame.handle(), {0, 0, 300, 200}));
    list.show(plat::SW_SHOW);
    int paints = 0;
    // The window's painting is replaced by a counter, so the test sees that a repaint was asked
    // for without depending on what would be drawn.
    list.onMessage(plat::WM_PAINT, [&](plat::WParam, plat::LParam) -> plat::LResult {
        ++paints;
        return 0;
    });
    AlbumFiles({"/m/a.mp3", "/m/b.mp3"});
    for (const char* f : {"/m/a.mp3", "/m/b.mp3"}) p->AddToSelection(f);
    plat::LoopOptions o;
    o.timeoutMs = 5000;
    o.pollMs = 5;
    // The first paint belongs to showing the window. Waiting for it keeps it from being counted
    // for the first removal.
    ASSERT_TRUE(plat::runUntil([&] { return paints > 0; }, o) == plat::LoopResult::Done);  // shown
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "music list" : "another list");
        // Null stands for the list window showing something other than the music list. The repaint
        // must come in both rounds.
        frame.m_pCurProvider = current ? p : nullptr;
        paints = 0;
        // One file goes in each round, because removing a path that is not selected changes
        // nothing.
        p->RemoveFromSelection(current ? "/m/b.mp3" : "/m/a.mp3");
        EXPECT_EQ(plat::runUntil([&] { return paints > 0; }, o), plat::LoopResult::Done);
    }
    EXPECT_TRUE(Selection().empty());
    frame.m_pCurProvider = nullptr;
    // The list window holds the provider's address, so it goes before the frame and the provider
    // are torn down.
    frame.m_pViewList.reset();
}

// The frame's now-playing record follows the device chosen even before the now-playing view
// was ever made: the frame's view object is made to keep it.
TEST_F(MusicDevices, SelectingADeviceWithoutTheViewKeepsTheFramesRecord) {
    GardenPlaysItsSecondFile();
    // Makes sure that not even the view object exists, which is a step earlier than a view without
    // its window.
    frame.m_pMusicView.reset();
    p->SelectDevice(1);
    // The object is created only to hold the record and the device number. It has no window, so
    // NowPlaying() still answers null, and code that needs a window must ask that way.
    ASSERT_TRUE(frame.m_pMusicView);
    EXPECT_FALSE(frame.m_pMusicView->HasWindow());
    EXPECT_EQ(p->NowPlaying(), nullptr);
    EXPECT_EQ(frame.m_pMusicView->m_rFile.m_sFile, "/m/b.mp3");
    EXPECT_EQ(frame.m_pMusicView->m_rFile.m_sTitle, "Second");
    EXPECT_EQ(frame.m_pMusicView->m_nDevice, 1);
    // A device that plays nothing clears the record's path and data.
    frame.m_pMusicView->m_rFile.m_sData = "data";
    p->SelectDevice(0);
    EXPECT_TRUE(frame.m_pMusicView->m_rFile.m_sFile.empty());
    EXPECT_TRUE(frame.m_pMusicView->m_rFile.m_sData.empty());
    // The window made later shows the device chosen.
    UseRecordingPlayer();
    // The window is made on device 0, the device chosen last, although the view object was first
    // created for device 1.
    frame.StartAudioMode(false, false);
    ASSERT_NE(p->NowPlaying(), nullptr);
    EXPECT_EQ(p->NowPlaying()->m_nDevice, 0);
}

TEST_F(MusicDevices, SelectingADeviceCarriesItsPlayingFileToTheView) {
    UseRecordingPlayer();
    CDeviceRec& garden = GardenPlaysItsSecondFile();
    frame.StartAudioMode(true, false);
    CMusicView* view = p->NowPlaying();
    ASSERT_NE(view, nullptr);
    // Shown by hand, so that the hiding checked further down is a real change and not the state
    // the window began in.
    plat::showWindow(view->m_hWnd, plat::SW_SHOWNOACTIVATE);
    // Old values in the record, so that the checks after the switch prove they were replaced.
    view->m_rFile = FileRec("/m/old.mp3");
    view->m_rFile.m_sData = "old data";

    p->SelectDevice(1);
    EXPECT_EQ(p->m_nDevice, 1);
    EXPECT_EQ(p->m_pDevice, &garden);
    EXPECT_EQ(view->m_nDevice, 1);
    EXPECT_EQ(view->m_rFile.m_sFile, "/m/b.mp3");
    EXPECT_EQ(view->m_rFile.m_sTitle, "Second");
    EXPECT_TRUE(plat::isWindowVisible(view->m_hWnd));

    // A device that plays nothing: the record loses its path and data, the view hides.
    view->m_rFile.m_sData = "data";
    p->SelectDevice(0);
    EXPECT_EQ(view->m_nDevice, 0);
    EXPECT_TRUE(view->m_rFile.m_sFile.empty());
    EXPECT_TRUE(view->m_rFile.m_sData.empty());
    // Only the path and the data are cleared, the title keeps its old text. An empty path, not an
    // empty title, tells that nothing is playing.
    EXPECT_EQ(view->m_rFile.m_sTitle, "Second");
    EXPECT_FALSE(plat::isWindowVisible(view->m_hWnd));

    // An index out of range changes nothing.
    p->SelectDevice(2);
    // With two devices only 0 and 1 are valid. Both bad indexes must leave the number and the
    // pointer as they were, since the two have to stay in step.
    p->SelectDevice(-1);
    EXPECT_EQ(p->m_nDevice, 0);
    EXPECT_EQ(p->m_pDevice, p->m_aDevices[0].get());
    // None of the selections in this test may reach the player: choosing a device changes what is
    // shown, not what is heard.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(MusicDevices, TheListWindowStartsAgainOnlyWhileItShowsTheMusicList) {
    UseRecordingPlayer();
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, {0, 0, 640, 480}));
    frame.m_pViewList = std::make_unique<CViewListWnd>(p, &frame);
    CViewListWnd& list = *frame.m_pViewList;
    ASSERT_TRUE(list.Create(frame.handle(), {0, 0, 300, 200}));
    WriteDefs(DeviceDefs({{"Zone 2", "Kitchen"}, {"Zone 3", "Garden"}}));
    p->LoadDevices();
    ASSERT_TRUE(plat::makeFolders(PlayListFolder()));
    const std::string playList = plat::joinPath(PlayListFolder(), "One.nmpl");
    ASSERT_TRUE(plat::writeFileAtomic(playList, PlayListBytes({"/m/x.mp3"})));
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "music list" : "another list");
        frame.m_pCurProvider = current ? p : nullptr;
        // Both operations change the list's content, so its old position means nothing afterwards.
        // The first one switches between devices 0 and 1 and so makes a real change in either
        // round.
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { p->SelectDevice(1 - p->m_nDevice); }, [&] { p->LoadPlayList(playList); }}) {
            // Three different values other than zero, so that a reset shows and a mix-up of the
            // fields would too.
            list.m_nTopRow = 2;
            list.m_nCurIndex = 5;
            list.m_nCursorRow = 3;
            operation();
            EXPECT_EQ(list.m_nTopRow, current ? 0 : 2);
            // While another list is on show its position must survive, because it belongs to that
            // list and not to the music files.
            EXPECT_EQ(list.m_nCurIndex, current ? 0 : 5);
            EXPECT_EQ(list.m_nCursorRow, current ? 0 : 3);
        }
    }
    frame.m_pCurProvider = nullptr;
    frame.m_pViewList.reset();
}

// --- play lists ----------------------------------------------------------------------------------

TEST_F(MusicDevices, PlayListsSkipNamesBeginningWithADot) {
    std::vector<std::string> none;
    p->ListPlayLists(none);  // no folder yet
    EXPECT_TRUE(none.empty());
    const std::string folder = PlayListFolder();
    // Makes the play-list folder and in it a folder whose name ends like a play list. Only files
    // may be listed, so it must not turn up.
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(folder, "Folder.nmpl")));
    for (const char* name : {"Evening.nmpl", ".nmpl", ".Hidden.nmpl", "Morning.nmpl", "Notes.txt", "Party.nmpl.bak"})
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, name), PlayListBytes({})));
    // The entry already there shows that the names are added to the caller's list, which is not
    // emptied first.
    std::vector<std::string> lists{"kept"};
    p->ListPlayLists(lists);
    EXPECT_EQ(lists, (std::vector<std::string>{"kept", plat::joinPath(folder, "Evening.nmpl"),
                                               plat::joinPath(folder, "Morning.nmpl")}));
}

TEST_F(MusicDevices, LoadingAPlayListReplacesTheSelectionAndTheQueue) {
    UseRecordingPlayer();
    AlbumFiles({"/m/old.mp3"});
    p->AddToSelection("/m/old.mp3");
    // The device is made to look as if it were playing, so that each value reset by the load can
    // be seen to change.
    p->m_pDevice->m_sPlaying = "/m/old.mp3";
    p->m_pDevice->m_nState = 1;
    p->m_pDevice->m_aShuffle = {{0, true}};
    CMusicView* view = p->NowPlaying();
    ASSERT_NE(view, nullptr);
    plat::showWindow(view->m_hWnd, plat::SW_SHOWNOACTIVATE);
    view->m_rFile = FileRec("/m/old.mp3");
    view->m_rFile.m_sData = "data";
    view->m_rFile.m_sImage = "/m/cover.jpg";
    // Forgets the calls made by the add, so the comparison below holds only those of the load.
    Calls();

    ASSERT_TRUE(plat::makeFolders(PlayListFolder()));
    const std::string list = plat::joinPath(PlayListFolder(), "Evening.nmpl");
    const std::vector<std::string> files{"/m/x.mp3", "/m/y.mp3", "/m/z.mp3"};
    ASSERT_TRUE(plat::writeFileAtomic(list, PlayListBytes(files)));
    p->LoadPlayList(list);

    ASSERT_EQ(Selection(), files);
    for (int i = 0; i < 3; ++i) {
        const CMusicFileRec& r = *p->m_pDevice->GetFileAt(i);
        // The play-list record has no title field. It must be empty here and not left over from
        // the old selection.
        EXPECT_TRUE(r.m_sTitle.empty());
        EXPECT_EQ(r.m_nSize, 100 + i);
        EXPECT_EQ(r.m_sArtist, "Artist");
    }
    EXPECT_TRUE(p->m_pDevice->m_aShuffle.empty());
    // State 3 is stopped. Loading never starts playback by itself in this test, where AutoPlay is
    // 0.
    EXPECT_EQ(p->m_pDevice->m_nState, 3);
    EXPECT_TRUE(p->m_pDevice->m_sPlaying.empty());
    EXPECT_TRUE(view->m_rFile.m_sFile.empty());
    EXPECT_TRUE(view->m_rFile.m_sData.empty());
    EXPECT_TRUE(view->m_rFile.m_sImage.empty());
    EXPECT_FALSE(plat::isWindowVisible(view->m_hWnd));
    // The order matters: stop first, then empty the queue, then queue the new files as they stand
    // in the list. Emptying after queuing would lose the new files.
    EXPECT_EQ(Calls(), (std::vector<std::string>{Call(9, 0), Call(5, 0), Call(3, 0, files[0]), Call(3, 0, files[1]),
                                                 Call(3, 0, files[2])}));
    EXPECT_EQ(Model(0), std::make_pair(3, files));
}

TEST_F(MusicDevices, APlayListThatCannotBeReadKeepsTheSelectionAndRequeuesIt) {
    UseRecordingPlayer();
    ASSERT_TRUE(plat::makeFolders(PlayListFolder()));
    // Two records, of which the last loses the end of its duration text below. The first is whole,
    // so that case shows that a list read halfway is dropped entirely and not taken in part.
    const std::string good = PlayListBytes({"/m/x.mp3", "/m/y.mp3"});
    const struct {
        const char* name;
        std::optional<std::string> bytes;
    } cases[] = {
        {"missing.nmpl", std::nullopt},
        {"empty.nmpl", std::string()},
        {"count beyond the file.nmpl", PlayListBytes({"/m/x.mp3"}, 0x7FFFFFFF)},
        {"negative count.nmpl", PlayListBytes({"/m/x.mp3"}, -2)},
        {"record cut short.nmpl", good.substr(0, good.size() - 2)},
    };
    AlbumFiles({"/m/a.mp3", "/m/b.mp3"});
    p->AddToSelection("/m/a.mp3");
    p->AddToSelection("/m/b.mp3");
    p->m_pDevice->m_nState = 1;
    p->m_pDevice->m_sPlaying = "/m/a.mp3";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = plat::joinPath(PlayListFolder(), c.name);
        if (c.bytes) {
            ASSERT_TRUE(plat::writeFileAtomic(path, *c.bytes));
        }
        Calls();
        // The player is stopped and its queue rebuilt even when the read fails. The queue is
        // filled from whatever the selection then holds, so the two agree in either case.
        p->LoadPlayList(path);
        EXPECT_EQ(Selection(), (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}));
        EXPECT_EQ(p->m_pDevice->m_nState, 3);
        EXPECT_TRUE(p->m_pDevice->m_sPlaying.empty());
        EXPECT_EQ(Calls(), (std::vector<std::string>{Call(9, 0), Call(5, 0), Call(3, 0, "/m/a.mp3"),
                                                     Call(3, 0, "/m/b.mp3")}));
        EXPECT_EQ(Model(0), std::make_pair(3, std::vector<std::string>{"/m/a.mp3", "/m/b.mp3"}));
    }
}

TEST_F(MusicDevices, LoadingAPlayListWithoutTheViewEntersMusicPlayback) {
    UseRecordingPlayer();
    ASSERT_TRUE(plat::makeFolders(PlayListFolder()));
    const std::string list = plat::joinPath(PlayListFolder(), "One.nmpl");
    ASSERT_TRUE(plat::writeFileAtomic(list, PlayListBytes({"/m/x.mp3"})));
    // There must be no view yet, otherwise the load would not have to make one.
    ASSERT_EQ(p->NowPlaying(), nullptr);
    p->LoadPlayList(list);
    ASSERT_NE(p->NowPlaying(), nullptr);
    EXPECT_EQ(Selection(), std::vector<std::string>{"/m/x.mp3"});
    // Stop and clear are sent to the newly attached player as well, so the sequence is the same
    // with or without an earlier view.
    EXPECT_EQ(Calls(), (std::vector<std::string>{Call(9, 0), Call(5, 0), Call(3, 0, "/m/x.mp3")}));
}

// --- the real music player on virtual sound outputs -------------------------------------------

class MusicDevicesOnPlayer : public musictest::MusicFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, since the folder used below is its own.
        MusicFixture::SetUp();
        ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 1));
        // The output names must equal the device names in the definitions below. Zone 2 then
        // becomes device 0 and Zone 3 device 1, and each output has its own sound file.
        offerOutputs({{"Zone 2", plat::joinPath(dir, "zone2.wav")}, {"Zone 3", plat::joinPath(dir, "zone3.wav")}});
        frame.m_sDataFolder = dir;
        std::string defs;
        {
            ndx::CArchiveWriter ar(defs);
            ar << int32_t(2);
            for (const char* zone : {"Zone 2", "Zone 3"}) {
                ar.WriteString(zone);
                ar.WriteString(zone);
                ar << uint8_t(1);
            }
        }
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(dir, "AudioDevDefs.dat"), defs));
        // Both the data folder and the definitions file must be in place by now, because the
        // constructor reads the devices and LoadDevices is not called afterwards.
        auto provider = std::make_unique<CMusicDataProvider>();
        p = provider.get();
        p->m_pFrame = &frame;
        frame.m_pMusicProvider = std::move(provider);
        ASSERT_EQ(p->m_aDevices.size(), 2u);
        // The component's object, made by its library's class table as the registry would.
        static plat::Ref<plat::ComLibrary> lib;
        // Loaded once and kept in a static for all tests of this fixture, so the library's code
        // stays in memory while objects made from it are in use.
        if (!lib) {
            ASSERT_EQ(plat::loadComLibrary(KETMUSICPLAYER_MODULE, &lib), plat::S_OK);
        }
        ASSERT_TRUE(lib->moduleInfo() && !lib->moduleInfo()->classes.empty());
        // A new player object for each test, so no queue or volume carries over from the test
        // before.
        frame.m_musicPlayer = lib->moduleInfo()->classes.front().create();
        ASSERT_TRUE(frame.m_musicPlayer);
    }
    void TearDown() override {
        // The order is view window, the view's link, the frame's link, then the base fixture. The
        // player loses its last known users before the surroundings it plays in are taken down.
        if (frame.m_pMusicView && frame.m_pMusicView->HasWindow()) frame.StopNowPlaying();
        // The view object can exist without a window, so its link is released under a check of its
        // own.
        if (frame.m_pMusicView) frame.m_pMusicView->m_Player.ReleaseDispatch();
        frame.m_musicPlayer = nullptr;
        MusicFixture::TearDown();
    }
    // The player's queue of device, read back through its index of each candidate file.
    std::vector<std::string> Queue(int device, const std::vector<std::string>& candidates) {
        // The queue is rebuilt by asking for the index of each candidate. With answers One 1, Two
        // 2, Three 0 the result is Three, One, Two. A queued file that is not among the candidates
        // stays unseen, and one queued twice shows up once.
        std::vector<std::pair<int, std::string>> at;
        for (const std::string& f : candidates) {
            // Starts at -1, so a file the player does not find, or a call that writes nothing, is
            // left out below.
            plat::Variant index(int32_t(-1));
            // The third argument is passed by reference, which is how the player hands the index
            // back.
            plat::Variant a[] = {plat::Variant(int32_t(device)), plat::Variant(f), plat::Variant::ref(index)};
            plat::Variant r;
            frame.m_musicPlayer->invoke(18, plat::InvokeKind::Method, a, &r);
            if (index.toInt32() >= 0) at.emplace_back(index.toInt32(), f);
        }
        // Pairs sort by their first member, so this puts the files in queue order whatever the
        // order of the candidates.
        std::sort(at.begin(), at.end());
        std::vector<std::string> out;
        for (const auto& [i, f] : at) out.push_back(f);
        return out;
    }
    std::vector<std::string> Selection() const {
        std::vector<std::string> out;
        for (const auto& f : p->m_pDevice->m_aFiles) out.push_back(f->m_sFile);
        return out;
    }
    std::pair<int, int> State(int device) {
        // Gives the play state and the index of the current queue entry. It asks through the
        // view's player, so the now-playing view must exist.
        int32_t state = 0, index = 0;
        p->NowPlaying()->m_Player.GetState(device, &state, &index);
        return {state, index};
    }

    frame_test::TestFrame frame;
    CMusicDataProvider* p = nullptr;
};

TEST_F(MusicDevicesOnPlayer, SelectionAndPlayListKeepThePlayersQueue) {
    const std::vector<std::string> tones{toneFile("One.wav", 440, 1.0), toneFile("Two.wav", 660, 1.0),
                                         toneFile("Three.wav", 880, 1.0)};
    p->SelectDevice(1);
    p->m_aFiles.clear();
    for (const std::string& f : tones) p->m_aFiles.push_back(FileRec(f));

    // AutoPlay: the first file starts on Zone 3; the device then counts as playing.
    p->AddToSelection(tones[0]);
    ASSERT_NE(p->NowPlaying(), nullptr);
    // Device 1 plays entry 0 of its queue while device 0 stays stopped, so the start went to the
    // chosen output only.
    EXPECT_EQ(State(1), std::make_pair(1, 0));
    EXPECT_EQ(State(0).first, 3);
    // The provider goes by this value when it decides about AutoPlay. Any state other than 1 would
    // make the next add start the second file.
    p->m_pDevice->m_nState = 1;
    p->AddToSelection(tones[1]);
    p->AddToSelection(tones[1]);
    EXPECT_EQ(Queue(1, tones), (std::vector<std::string>{tones[0], tones[1]}));
    EXPECT_TRUE(Queue(0, tones).empty());
    // Still the first file at index 0: adding to a playing device extends the queue without
    // disturbing playback.
    EXPECT_EQ(State(1), std::make_pair(1, 0));

    p->RemoveFromSelection(tones[1]);
    EXPECT_EQ(Queue(1, tones), std::vector<std::string>{tones[0]});

    // A play list of the three: stopped, queued in order.
    const std::string folder = plat::joinPath(plat::joinPath(dir, "Play Lists"), "Music");
    ASSERT_TRUE(plat::makeFolders(folder));
    const std::string list = plat::joinPath(folder, "All.nmpl");
    // An order other than that of the tones, so the comparison of the queue cannot succeed by
    // accident with the old order.
    ASSERT_TRUE(plat::writeFileAtomic(list, PlayListBytes({tones[2], tones[0], tones[1]})));
    p->LoadPlayList(list);
    EXPECT_EQ(Selection(), (std::vector<std::string>{tones[2], tones[0], tones[1]}));
    EXPECT_EQ(State(1).first, 3);
    EXPECT_EQ(Queue(1, tones), (std::vector<std::string>{tones[2], tones[0], tones[1]}));
}

}  // namespace

namespace {

// Every call the shell makes reaches the real component with the argument types its dispatch
// table takes, and the values the shell reads back come from the device it named.
TEST_F(MusicDevicesOnPlayer, EveryPlayerCallOfTheShellIsTakenByThePlayer) {
    const std::string one = toneFile("One.wav", 440, 1.0), two = toneFile("Two.wav", 660, 1.0);
    musictest::HostWindow host;
    // Bound straight to the component, so provider and view play no part. The AddDevice calls in
    // the table define the numbers: Zone 2 comes first and is 0, Zone 3 is 1.
    CMusicDispatch mp(frame.m_musicPlayer);
    int16_t r = 0;
    // The rows run in this order and build on each other. Device 1 gets the queue One, Two; moving
    // Two to index 0 makes it Two, One; playing index 1 therefore plays One.wav; the pause leaves
    // the device in state 2.
    const struct {
        const char* call;
        std::function<plat::HResult()> run;
    } calls[] = {
        {"AddDevice", [&] { return mp.AddDevice("Zone 2", &r); }},
        {"AddDevice", [&] { return mp.AddDevice("Zone 3", &r); }},
        {"AddToMsgHost", [&] { return mp.AddToMsgHost(int32_t(host.handle()), int32_t(musictest::kHostMsg), &r); }},
        {"AddToQueue", [&] { return mp.AddToQueue(1, one, &r); }},
        {"AddToQueue", [&] { return mp.AddToQueue(1, two, &r); }},
        {"SetFileIndex", [&] { return mp.SetFileIndex(1, two, 0, &r); }},
        {"PlayIndex", [&] { return mp.PlayIndex(1, 1, &r); }},
        {"SetVolume", [&] { return mp.SetVolume(1, 37, &r); }},
        {"SetPos", [&] { return mp.SetPos(1, 2'000'000, &r); }},
        {"Forward", [&] { return mp.Forward(1, 1, &r); }},
        {"Backward", [&] { return mp.Backward(1, 1, &r); }},
        {"ShowWindow", [&] { return mp.ShowWindow(0, 0, 320, 240, &r); }},
        {"FullScreen", [&] { return mp.FullScreen(&r); }},
        {"Pause", [&] { return mp.Pause(1, &r); }},
        {"PlayFile", [&] { return mp.PlayFile(0, two, &r); }},
    };
    // A failing call does not end the loop, so one run names each call that the component refused.
    for (const auto& c : calls) EXPECT_EQ(c.run(), plat::S_OK) << c.call;

    // Zone 3 plays the queue's second entry (One.wav after the move), paused; Zone 2 plays Two.wav.
    int32_t state = 0, index = -1, volume = -1;
    // The numbers start at values the player should not report, so a call that answers success
    // without writing its result is noticed.
    bool muted = false, done = false;
    int64_t pos = -1, length = -1;
    EXPECT_EQ(mp.GetState(1, &state, &index, &r), plat::S_OK);
    EXPECT_EQ(std::make_pair(state, index), std::make_pair(2, 1));
    EXPECT_EQ(mp.GetVolume(1, &volume, &r), plat::S_OK);
    EXPECT_EQ(volume, 37);
    EXPECT_EQ(mp.SetMute(1, true, &r), plat::S_OK);
    EXPECT_EQ(mp.IsMute(1, &muted, &r), plat::S_OK);
    EXPECT_TRUE(muted);
    // The variable still holds true from the read before. It can only become false if the player
    // really answers for device 0, which shows that muting is kept per device.
    EXPECT_EQ(mp.IsMute(0, &muted, &r), plat::S_OK);
    EXPECT_FALSE(muted);
    EXPECT_EQ(mp.GetPos(1, &pos, &length, &r), plat::S_OK);
    // The one-second tone should measure about 10,000,000, since positions count in units of 100
    // nanoseconds. Ten percent either way is allowed.
    EXPECT_GT(length, 9'000'000);
    EXPECT_LE(length, 11'000'000);
    EXPECT_GE(pos, 0);
    // (Whether the event is complete depends on how far the step forward took the short tone.)
    EXPECT_EQ(mp.CheckEventComplete(1, &done, &r), plat::S_OK);
    EXPECT_EQ(mp.GetState(0, &state, &index, &r), plat::S_OK);
    EXPECT_EQ(state, 1);
    // The queue as the shell changed it, then emptied.
    EXPECT_EQ(Queue(1, {one, two}), (std::vector<std::string>{two, one}));
    // Takes out the entry before the paused one, so One.wav moves from index 1 to index 0. The
    // check below looks only at which files remain.
    EXPECT_EQ(mp.RemoveFromQueue(1, two, &r), plat::S_OK);
    EXPECT_EQ(Queue(1, {one, two}), std::vector<std::string>{one});
    EXPECT_EQ(mp.Stop(1, &r), plat::S_OK);
    EXPECT_EQ(mp.ClearQueue(1, &r), plat::S_OK);
    EXPECT_TRUE(Queue(1, {one, two}).empty());
    EXPECT_EQ(mp.GetState(1, &state, &index, &r), plat::S_OK);
    EXPECT_EQ(state, 3);
    // Device 0 is still playing Two.wav from the last row of the table. It is stopped before the
    // host window and the player link go away.
    mp.Stop(0, &r);
}

}  // namespace
