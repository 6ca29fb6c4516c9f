// The CD audio engine on a virtual drive: a cue and bin image whose tracks each hold their
// own tone, played into the default output (a virtual one that records).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "MusicPlayer.h"
#include "music_test.h"
#include "plat/registry/profile.h"

using namespace ketmusic;
using namespace musictest;

namespace {

constexpr int64_t kCdSecond = 10'000'000;
constexpr int kRate = 44100;
// Track lengths in seconds and their tones.
constexpr double kTrackSeconds[] = {2, 95, 2, 2, 2};
constexpr double kTrackTones[] = {300, 500, 700, 900, 1100};

std::string msf(int sector) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", sector / 4500, (sector / 75) % 60, sector % 75);
    return b;
}

int16_t toneSample(int track, size_t frame) {
    return int16_t(6000 * std::sin(2 * M_PI * kTrackTones[track] * double(frame) / kRate));
}

// The disc image's cue sheet and its audio (stereo, each track a whole number of sectors of
// its tone): made once per process and linked into each case's folder, as the image is only
// read. Each sample written in place: 103 seconds of sound, appended two bytes at a time
// under the address checker, cost a second of processor time per case.
struct DiscImage {
    std::string cue = "FILE \"disc.bin\" BINARY\n";
    std::string bin;
    DiscImage() {
        int sector = 0;
        size_t total = 0;
        for (double seconds : kTrackSeconds) total += size_t(seconds * 75) * 588;
        std::vector<int16_t> samples(total * 2);
        size_t at = 0;
        for (int t = 0; t < 5; ++t) {
            char head[64];
            std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n    INDEX 01 %s\n", t + 1, msf(sector).c_str());
            cue += head;
            const int sectors = int(kTrackSeconds[t] * 75);
            const size_t frames = size_t(sectors) * 588;
            for (size_t i = 0; i < frames; ++i, at += 2) samples[at] = samples[at + 1] = toneSample(t, i);
            sector += sectors;
        }
        bin.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
    }
    // The audio file of the process, written once.
    static const std::string& binFile() {
        static const std::string path = [] {
            const std::string p = plat::joinPath(ndx::test::home(), "cd-disc.bin");
            return plat::writeFileAtomic(p, get().bin, 0644, plat::Durability::RunTime) ? p : std::string();
        }();
        return path;
    }
    static const DiscImage& get() {
        static const DiscImage image;
        return image;
    }
};

class CDEngine : public MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
        const std::string& bin = DiscImage::binFile();
        ASSERT_FALSE(bin.empty());
        ASSERT_EQ(::link(bin.c_str(), (dir + "/disc.bin").c_str()), 0) << std::strerror(errno);
        ASSERT_TRUE(plat::writeFileAtomic(dir + "/disc.cue", DiscImage::get().cue));
        main = dir + "/main.wav";
        offerOutputs({}, main,
                     "  <Device category=\"cd\" name=\"Virtual CD\" path=\"/dev/vcd0\" image=\"" + dir + "/disc.cue\" />\n"
                     "  <Device category=\"cd\" name=\"Empty\" path=\"/dev/vcd1\" image=\"" + dir + "/none.cue\" />\n");
        player = plat::makeObject<CMusicPlayer>();
        host = std::make_unique<HostWindow>();
        int16_t r = 0;
        player->AddToMsgHost(host->handle(), int32_t(kHostMsg), &r);
    }
    void TearDown() override {
        player = nullptr;
        host.reset();
        MusicFixture::TearDown();
    }
    static std::string track(int n, const char* drive = "/dev/vcd0") {
        char b[64];
        std::snprintf(b, sizeof b, "CD:%s/Track%02d.cda", drive, n);
        return b;
    }
    int currentTrack() {
        int t = 0;
        player->CDEngine().Device().CurrentTrack(t);
        return t;
    }
    // Moves the suite's clock on in small steps until the disc plays track n: a clock driven
    // from another thread could pass a short track between two looks on a busy machine.
    bool runUntilTrack(int n) {
        for (int i = 0; i < 5000; ++i) {
            if (currentTrack() == n) return true;
            plat::advanceTestClock(40);
            HostWindow::pumpFor(1);
        }
        return currentTrack() == n;
    }
    int64_t pos(int64_t* total = nullptr) {
        int64_t p = 0, t = 0;
        int16_t r = 0;
        player->GetPos(0, &p, &t, &r);
        if (total) *total = t;
        return p;
    }

    std::string main;
    plat::Ref<CMusicPlayer> player;
    std::unique_ptr<HostWindow> host;
};

TEST(CDTrackPaths, DriveAndNumber) {
    EXPECT_TRUE(IsCDTrackPath("cd:/dev/sr0/Track03.cda"));
    EXPECT_FALSE(IsCDTrackPath("/music/CD:x"));
    EXPECT_EQ(CDTrackDrive("CD:/dev/sr0/Track03.cda"), "/dev/sr0");
    EXPECT_EQ(CDTrackDrive("CD:/media/disc/images/Track/Track12"), "/media/disc/images/Track");
    EXPECT_EQ(CDTrackNumber("CD:/dev/sr0/Track03.cda"), 3);
    EXPECT_EQ(CDTrackNumber("CD:/dev/sr0/Track12"), 12);
    EXPECT_EQ(CDTrackNumber("CD:/dev/sr0/Trackxy"), 0);
    EXPECT_EQ(CDTrackNumber("CD:/dev/sr0/Song"), 0);
}

TEST_F(CDEngine, FileStoppedThenTrackPlaysFromItsStart) {
    const std::string file = toneFile("Song.wav", 440, 4.0);
    int16_t r = 0;
    player->PlayFile(0, file, &r);
    host->pump();
    host->notes.clear();
    player->PlayFile(0, track(3), &r);
    host->pump();
    // Stopped, then playing (the poll worker's first look may come before or after).
    ASSERT_GE(host->notes.size(), 2u);
    EXPECT_EQ(host->notes[0], (Note{kNotifyStopped, 0}));
    for (size_t i = 1; i < host->notes.size(); ++i) EXPECT_EQ(host->notes[i], (Note{kNotifyPlaying, 0}));
    EXPECT_TRUE(player->IsCDMode());
    EXPECT_FALSE(player->Device(0)->m_pEngine->IsPlaying());
    int32_t state = 0, index = 0;
    player->GetState(0, &state, &index, &r);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(index, 1);

    {
        ndx::test::ClockDriver clock(40);
        ASSERT_TRUE(host->pumpUntil([&] { return readWave(main).frames() >= size_t(kRate); }));
    }
    player->Stop(0, &r);
    const Wave w = readWave(main);
    ASSERT_EQ(w.rate, uint32_t(kRate));
    ASSERT_EQ(w.channels, 2);
    size_t differ = 0;
    for (size_t i = 0; i < size_t(kRate); ++i) differ += w.samples[i * 2] != toneSample(2, i) || w.samples[i * 2 + 1] != toneSample(2, i);
    EXPECT_EQ(differ, 0u);
}

TEST_F(CDEngine, PositionsCountFromTheTrackStart) {
    int16_t r = 0;
    player->PlayFile(0, track(2), &r);
    // The clock stands still: the disc stays where it is put.
    player->SetPos(0, 90 * kCdSecond, &r);
    int64_t total = 0;
    EXPECT_EQ(pos(&total), 900'000'000);
    EXPECT_EQ(total, 950'000'000);
    EXPECT_EQ(currentTrack(), 2);
    player->SetPos(0, pos(), &r);
    EXPECT_EQ(pos(), 900'000'000);

    // Forward and Backward stop at the track's ends.
    player->SetPos(0, 3 * kCdSecond, &r);
    player->Backward(0, 0, &r);
    EXPECT_EQ(pos(), 0);
    player->SetPos(0, 93 * kCdSecond, &r);
    player->Forward(0, 0, &r);
    EXPECT_NEAR(double(pos()), 95.0 * kCdSecond, 10'000);

    // Pause twice: paused, then playing again.
    player->PlayFile(0, track(3), &r);
    host->pump();
    host->notes.clear();
    player->Pause(0, &r);
    int32_t state = 0, index = 0;
    player->GetState(0, &state, &index, &r);
    EXPECT_EQ(state, 2);
    player->Pause(0, &r);
    player->GetState(0, &state, &index, &r);
    EXPECT_EQ(state, 1);
    host->pump();
    std::vector<Note> own;
    for (const Note& n : host->notes)
        if (n.code != kNotifyPlaying || own.size() == 1) own.push_back(n);
    EXPECT_EQ(own, (std::vector<Note>{{kNotifyPaused, 0}, {kNotifyPlaying, 0}}));
}

TEST_F(CDEngine, DiscRunsOnIntoTheQueuedTrack) {
    int16_t r = 0;
    player->AddToQueue(0, track(3), &r);
    player->AddToQueue(0, track(4), &r);
    player->PlayFile(0, track(3), &r);
    ASSERT_TRUE(runUntilTrack(4));
    pos();
    host->pump();
    EXPECT_EQ(host->count({kNotifyPlaying, 1}), 1u);
    EXPECT_EQ(host->count({kNotifyEnded, kNotifyEnded}), 0u);
    EXPECT_EQ(player->CDEngine().Track(), 4);
    EXPECT_EQ(player->Device(0)->m_nCurrent, 1);
    EXPECT_EQ(player->CDEngine().Device().Mode(), kCDModePlaying);
    int32_t done = 0;
    player->CheckEventComplete(0, &done, &r);
    EXPECT_EQ(done, 0);
}

TEST_F(CDEngine, DiscLeavingTheTrackEndsIt) {
    int16_t r = 0;
    player->AddToQueue(0, track(3), &r);
    player->AddToQueue(0, track(5), &r);
    player->PlayFile(0, track(3), &r);
    ASSERT_TRUE(runUntilTrack(4));
    pos();
    host->pump();
    EXPECT_GE(host->count({kNotifyEnded, kNotifyEnded}), 1u);
    EXPECT_EQ(host->count({kNotifyPlaying, 1}), 0u);
    EXPECT_EQ(player->CDEngine().Device().Mode(), kCDModeStopped);
    EXPECT_FALSE(player->CDEngine().IsPlaying());
}

TEST_F(CDEngine, PollWorkerReportsPlayingThenTheEndOnce) {
    int16_t r = 0;
    player->PlayFile(0, track(3), &r);
    // The worker's first poll sees the track play (the clock stands still until then).
    ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyPlaying, 0}) >= 2; }));
    {
        // Small steps: a worker's 500 ms wait ends close to its time even on a busy machine.
        ndx::test::ClockDriver clock(4);
        ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
        // A little more of the next track: nothing more is posted.
        const int64_t until = plat::clockMilliseconds() + 1500;
        host->pumpUntil([&] { return plat::clockMilliseconds() >= until; });
    }
    host->pump();
    EXPECT_EQ(host->count({kNotifyEnded, kNotifyEnded}), 1u);
    // PlayFile's own, then one every 500 ms while the 2 s track plays (a loaded machine may
    // wake the lowest-priority worker late and lose some after the first).
    EXPECT_GE(host->count({kNotifyPlaying, 0}), 2u);
    EXPECT_FALSE(player->CDEngine().IsPlaying());
    EXPECT_EQ(host->notes.back(), (Note{kNotifyEnded, kNotifyEnded}));
}

TEST_F(CDEngine, NoDiscOrNoTrackPostsNothing) {
    int16_t r = 0;
    player->PlayFile(0, track(3, "/dev/vcd1"), &r);
    player->PlayFile(0, "CD:/dev/vcd1/Track1x", &r);
    host->pump();
    EXPECT_TRUE(host->notes.empty());
    EXPECT_FALSE(player->CDEngine().IsPlaying());
    player->PlayFile(0, track(9), &r);
    player->PlayFile(0, "CD:/dev/vcd0/Trackxy", &r);
    host->pump();
    EXPECT_TRUE(host->notes.empty());
    EXPECT_FALSE(player->CDEngine().IsPlaying());
}

} // namespace

namespace {

TEST_F(CDEngine, DeviceAnswersInBothTimeFormats) {
    CCDAudioDevice& d = player->CDEngine().Device();
    EXPECT_FALSE(d.Open("/dev/vcd1"));
    ASSERT_TRUE(d.Open("/dev/vcd0"));
    std::lock_guard g(d.Lock());
    EXPECT_EQ(d.Mode(), kCDModeStopped);
    d.SetTimeFormat(kCDFormatTMSF);
    uint32_t v = 0;
    ASSERT_TRUE(d.TrackStart(3, v));
    EXPECT_EQ(v, MakeTMSF(3, 0, 0, 0));
    ASSERT_TRUE(d.TrackLength(2, v));
    EXPECT_EQ(v, MakeMSF(1, 35, 0));
    EXPECT_FALSE(d.TrackStart(6, v));
    ASSERT_TRUE(d.PlayFrom(MakeTMSF(2, 1, 30, 0)));
    EXPECT_EQ(d.Mode(), kCDModePlaying);
    int t = 0;
    ASSERT_TRUE(d.CurrentTrack(t));
    EXPECT_EQ(t, 2);
    ASSERT_TRUE(d.Position(v));
    EXPECT_EQ(v, MakeTMSF(2, 1, 30, 0));
    d.SetTimeFormat(kCDFormatMilliseconds);
    uint32_t start = 0, now = 0, len = 0;
    ASSERT_TRUE(d.TrackStart(2, start));
    ASSERT_TRUE(d.Position(now));
    ASSERT_TRUE(d.TrackLength(2, len));
    EXPECT_EQ(now - start, 90'000u);
    EXPECT_EQ(len, 95'000u);
    EXPECT_TRUE(d.Pause());
    EXPECT_EQ(d.Mode(), kCDModePaused);
    EXPECT_TRUE(d.Stop());
    EXPECT_EQ(d.Mode(), kCDModeStopped);
    // A stopped device stays where it stood.
    ASSERT_TRUE(d.Position(v));
    EXPECT_EQ(v, now);
    EXPECT_FALSE(d.PlayFrom(MakeTMSF(9, 0, 0, 0)));
}

} // namespace
