// The poll worker of the outside players: the end of a file is told once, also when the
// file began and ended between two polls; a file the player has not begun yet is not
// taken for one that ended.
#include "MusicEngine.h"
#include "music_test.h"

using namespace ketmusic;
using namespace musictest;

namespace {

// A player that answers the worker's question as the test says.
class ScriptedPoll : public CMusicPollWorker {
public:
    std::atomic<bool> playing{false};
    std::atomic<int> polls{0};

protected:
    bool StillPlaying() override {
        ++polls;
        return playing;
    }
};

class PollWorker : public MusicFixture {
protected:
    void TearDown() override {
        poll.End();
        MusicFixture::TearDown();
    }
    HostWindow host;
    ScriptedPoll poll;
    std::atomic<bool> enginePlaying{true};
};

TEST_F(PollWorker, EndOfAFileThatBeganIsToldEvenWhenNoPollSawItPlay) {
    // The file began and ended before the first poll.
    poll.Begin(host.handle(), kHostMsg, &enginePlaying, true);
    ndx::test::ClockDriver clock(20);
    ASSERT_TRUE(host.pumpUntil([&] { return host.count({kNotifyEnded, kNotifyEnded}) > 0; }));
    ASSERT_TRUE(host.pumpUntil([&] { return !poll.IsRunning(); }));
    host.pump();
    EXPECT_EQ(host.notes, (std::vector<Note>{{kNotifyEnded, kNotifyEnded}}));
    EXPECT_FALSE(enginePlaying);
}

TEST_F(PollWorker, FileNotYetBegunIsWaitedForThenItsEndToldOnce) {
    poll.Begin(host.handle(), kHostMsg, &enginePlaying, false);
    ndx::test::ClockDriver clock(20);
    // The player takes its time to start: polls pass without an end.
    ASSERT_TRUE(host.pumpUntil([&] { return poll.polls >= 6; }));
    host.pump();
    EXPECT_TRUE(host.notes.empty());
    EXPECT_TRUE(poll.IsRunning());
    poll.playing = true;
    ASSERT_TRUE(host.pumpUntil([&] { return host.count({kNotifyPlaying, 0}) > 0; }));
    poll.playing = false;
    ASSERT_TRUE(host.pumpUntil([&] { return !poll.IsRunning(); }));
    host.pump();
    EXPECT_EQ(host.count({kNotifyEnded, kNotifyEnded}), 1u);
    EXPECT_EQ(host.notes.back(), (Note{kNotifyEnded, kNotifyEnded}));
    EXPECT_FALSE(enginePlaying);
}

} // namespace
