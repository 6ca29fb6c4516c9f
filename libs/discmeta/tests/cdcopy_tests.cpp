// The ripping job through the module's exports, and its encoders.
#include <gst/gst.h>

#include <cstring>

#include "cd_test.h"
#include "cdcopy.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

using namespace dmtest;

namespace {

// Rips tracks of a virtual CD to WAVE, WMA and MP3 files and checks both the files and the
// messages the job posts on the way. The fixture writes a disc image and offers it as a drive; a
// test starts a job with copy(), pumps the message loop through a Receiver until the end message,
// then compares the destination with the track's bytes cut from the image. The job runs in the
// background, so its result is read after waitEnd(), and each job gets its own Receiver because
// the end count is not reset. Other tests call the header, tag, progress and encoder functions
// directly.
constexpr plat::MessageId kMsg = 0x8186;

// Collects the job's messages; onProgress may act on each progress message.
class Receiver : public plat::Window {
public:
    std::vector<std::pair<int, int>> progress;  // (done, total)
    int ends = 0;
    std::function<void()> onProgress;
    Receiver() {
        // Registered before create(), so the window has its handler from its first message on.
        onMessage(kMsg, [this](plat::WParam w, plat::LParam l) {
            // An lParam of 1 marks the end of the job and comes with a zero wParam. Otherwise the
            // wParam packs done in its low 16 bits and total in the next 16, so 0x000A0003 reads
            // as 3 of 10.
            if (l == 1) {
                EXPECT_EQ(w, 0u);
                ++ends;
            } else {
                progress.emplace_back(static_cast<int>(w & 0xFFFF), static_cast<int>((w >> 16) & 0xFFFF));
                // Runs inside the handler, after the pair is stored, so a callback that stops the
                // job still leaves its own message counted.
                if (onProgress) onProgress();
            }
            return plat::LResult{0};
        });
        EXPECT_TRUE(create({}));
    }
    // Gives false if no end message has come within two minutes.
    bool waitEnd() {
        plat::LoopOptions o;
        o.timeoutMs = 120000;
        o.pollMs = 20;
        return plat::runUntil([this] { return ends > 0; }, o) == plat::LoopResult::Done;
    }
    // Lets any stray message arrive.
    void settle() {
        plat::LoopOptions o;
        o.timeoutMs = 150;
        // The condition stays false, so the loop runs its full 150 ms; a second end message or
        // late progress then shows in the counts.
        plat::runUntil([] { return false; }, o);
    }
};

// The image's tracks start at sectors 0, 300 and 2900, with the lead-out at 3100. Track 2 is
// exactly ten blocks of 260 sectors and track 3 is shorter than one block, which the progress
// expectations below depend on.
class CopyJob : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch("rip");
        img_ = writeImage(dir_, {{300}, {2600}, {200}});
        offerDrives({&img_});
        ASSERT_TRUE(dm().CopyCDTrack);
    }
    // The format is 0 for WAVE, 1 for WMA and 2 for MP3, and a null drive means the fixture's own.
    // The artist ends in a two-byte UTF-8 letter so that the tag tests also cover text conversion.
    bool copy(Receiver& r, int track, const std::string& dest, int format, const char* drive = nullptr,
              const char* title = "Title", const char* genre = "rock", const char* year = "1978") {
        return dm().CopyCDTrack(0, drive ? drive : img_.drive.c_str(), track, dest.c_str(), format, 0, "Artist \xc3\xa9",
                                "Album", title, genre, year, r.handle(), kMsg);
    }
    // Cuts a track, counted from 1, out of the image. The lead-out in starts closes the last
    // track: track 3 runs from sector 2900 to 3100.
    std::string trackPcm(int track) {
        std::string bin = plat::readFile(img_.bin).value_or("");
        const size_t from = static_cast<size_t>(img_.starts[static_cast<size_t>(track) - 1]) * 2352;
        const size_t to = static_cast<size_t>(img_.starts[static_cast<size_t>(track)]) * 2352;
        return bin.substr(from, to - from);
    }
    std::string dir_;
    CdImage img_;
};

// Decoded stereo sample frames of a file, through GStreamer.
int64_t decodedFrames(const std::string& path, const std::string& raw) {
    gst_init(nullptr, nullptr);
    // Whatever the source format, the output is forced to 16-bit stereo at 44,100 Hz, so the size
    // of the raw file alone gives the length.
    std::string desc = "filesrc location=\"" + path + "\" ! decodebin ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE,channels=2,rate=44100 ! filesink location=\"" + raw + "\"";
    GError* err = nullptr;
    GstElement* p = gst_parse_launch(desc.c_str(), &err);
    if (!p) {
        ADD_FAILURE() << (err ? err->message : "no pipeline");
        if (err) g_error_free(err);
        return -1;
    }
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    // Waits up to a minute for the end of the stream or an error; a timeout gives null, which
    // counts as a failure below.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool eos = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    // A pipeline must be back in the NULL state before its last reference goes; this also closes
    // the raw file before its size is read.
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    EXPECT_TRUE(eos) << path;
    // Two channels of two bytes make 4 bytes a frame.
    return plat::fileSize(raw) / 4;
}

} // namespace

TEST_F(CopyJob, WaveHoldsTheHeaderAndTheWholeTrack) {
    Receiver r;
    const std::string dest = plat::joinPath(dir_, "two.wav");
    ASSERT_TRUE(copy(r, 2, dest, 0));
    // A second job while this one runs is refused.
    EXPECT_FALSE(copy(r, 1, plat::joinPath(dir_, "other.wav"), 0));
    ASSERT_TRUE(r.waitEnd());
    r.settle();
    EXPECT_EQ(r.ends, 1);
    std::vector<std::pair<int, int>> expected;
    // Ten blocks post ten messages, with done going 0, 0, 1, 1 up to 4, 4 out of 10: ripping fills
    // the first half of the bar, even for WAVE, which has no encoding after it.
    for (int i = 0; i < 10; ++i) expected.emplace_back(i / 2, 10);
    EXPECT_EQ(r.progress, expected);
    const std::string pcm = trackPcm(2);
    ASSERT_EQ(pcm.size(), 2600u * 2352);
    std::string file = plat::readFile(dest).value_or("");
    EXPECT_EQ(file, discmeta::CWaveWriter::Header(static_cast<uint32_t>(pcm.size())) + pcm);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(dir_, "other.wav")));
    EXPECT_FALSE(plat::fileExists(dest + ".part"));

    // A short track posts one message with its sector count.
    Receiver s;
    // The same destination is used again, so the shorter track must replace the long file whole,
    // with no old samples left behind it.
    ASSERT_TRUE(copy(s, 3, dest, 0));
    ASSERT_TRUE(s.waitEnd());
    EXPECT_EQ(s.progress, (std::vector<std::pair<int, int>>{{0, 200}}));
    EXPECT_EQ(plat::readFile(dest).value_or(""), discmeta::CWaveWriter::Header(200 * 2352) + trackPcm(3));
}

TEST_F(CopyJob, ReadRangeTakesTheSecondsAsked) {
    discmeta::CCDDrive drive;
    ASSERT_TRUE(drive.Open(img_.drive));
    ASSERT_TRUE(drive.CheckAndReadTOC());
    discmeta::CCDCopyThread job;
    // Seconds turn into sectors at 75 a second: a start of 2 gives sector 150, and a start of 30
    // gives 2250, which leaves 350 of the 2600 sectors, fewer than the 750 that ten seconds ask
    // for.
    struct Case {
        int track, startSecond, lengthSeconds;
        int firstSector, sectors;  // within the track; sectors -1: the read fails
    } cases[] = {
        {2, 0, 0, 0, 2600},      // the whole track
        {2, 2, 1, 150, 75},      // one second from the third on
        {2, 30, 10, 2250, 350},  // a length past the end reads to the end
        {2, 40, 1, 0, 75},       // a start past the end reads from the start
        {3, 0, 5, 0, 200},
        {9, 0, 0, 0, -1},        // not on the disc
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << " " << c.startSecond << " " << c.lengthSeconds);
        const std::string path = plat::joinPath(dir_, "range.wav");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        discmeta::CWaveWriter sink(f);
        const int64_t n = job.ReadRange(drive, c.track, c.startSecond, c.lengthSeconds, sink);
        // Closed before the comparison, so that the header and the samples are complete on disk.
        ASSERT_TRUE(sink.Close());
        if (c.sectors < 0) {
            EXPECT_EQ(n, -1);
            continue;
        }
        const size_t bytes = static_cast<size_t>(c.sectors) * 2352;
        EXPECT_EQ(n, static_cast<int64_t>(bytes));
        const std::string pcm = trackPcm(c.track).substr(static_cast<size_t>(c.firstSector) * 2352, bytes);
        EXPECT_EQ(plat::readFile(path).value_or(""), discmeta::CWaveWriter::Header(static_cast<uint32_t>(bytes)) + pcm);
    }
}

TEST_F(CopyJob, HeaderLayout) {
    const std::string h = discmeta::CWaveWriter::Header(2352);
    ASSERT_EQ(h.size(), 46u);
    // The RIFF size leaves out its own 8 bytes: 46 + 2352 - 8 = 2390, or 0x0956, low byte first.
    // The explicit lengths keep the zero bytes in the expected strings.
    EXPECT_EQ(h.substr(0, 16), std::string("RIFF\x56\x09\0\0WAVEfmt ", 16));
    // An 18-byte format block: PCM, 2 channels, 44,100 Hz, 176,400 bytes a second, 4 bytes a
    // frame, 16 bits, and no extra bytes. Its extra size field makes the header 46 bytes instead
    // of the common 44.
    EXPECT_EQ(h.substr(16, 22), std::string("\x12\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0\0\0", 22));
    EXPECT_EQ(h.substr(38), std::string("data\x30\x09\0\0", 8));
}

TEST_F(CopyJob, FailuresGiveOnlyTheEndMessageAndNoFile) {
    struct Case {
        const char* label;
        int track;
        std::string dest;
        std::string drive;
    } cases[] = {
        {"no dot", 1, plat::joinPath(dir_, "noext"), img_.drive},
        {"dot in a folder only", 1, plat::joinPath(dir_, "a.b/noext"), img_.drive},
        {"missing drive", 1, plat::joinPath(dir_, "x.wav"), "/dev/vcd9"},
        {"track outside the disc", 9, plat::joinPath(dir_, "y.wav"), img_.drive},
        {"track zero", 0, plat::joinPath(dir_, "z.wav"), img_.drive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Receiver r;
        // The call still returns true for these inputs; the failure shows as an end message
        // without progress, so a caller can't rely on the return value.
        ASSERT_TRUE(copy(r, c.track, c.dest, 0, c.drive.c_str()));
        ASSERT_TRUE(r.waitEnd());
        r.settle();
        EXPECT_EQ(r.ends, 1);
        EXPECT_TRUE(r.progress.empty());
        EXPECT_FALSE(plat::fileExists(c.dest));
    }
    // Skipping does nothing at all.
    Receiver r;
    // A first argument of 1 skips the track: the call succeeds but posts no end message, so nobody
    // may wait for one here.
    EXPECT_TRUE(dm().CopyCDTrack(1, img_.drive.c_str(), 1, plat::joinPath(dir_, "s.wav").c_str(), 0, 0, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, r.handle(), kMsg));
    r.settle();
    EXPECT_EQ(r.ends, 0);
}

TEST_F(CopyJob, StopsLeaveTheDestinationUntouched) {
    const std::string dest = plat::joinPath(dir_, "keep.mp3");
    ASSERT_TRUE(plat::writeFileAtomic(dest, "old"));
    {
        // Right after the call.
        Receiver r;
        ASSERT_TRUE(copy(r, 2, dest, 2));
        // The stop may arrive before or after the first block, so one progress message is allowed
        // but not required.
        dm().StopEncoding();
        ASSERT_TRUE(r.waitEnd());
        r.settle();
        EXPECT_EQ(r.ends, 1);
        EXPECT_LE(r.progress.size(), 1u);
    }
    {
        // While ripping: at the first progress message.
        Receiver r;
        // Ripping alone would post ten messages, so fewer than ten shows that the stop took effect
        // before the rip was complete.
        r.onProgress = [&] { dm().StopEncoding(); };
        ASSERT_TRUE(copy(r, 2, dest, 2));
        ASSERT_TRUE(r.waitEnd());
        r.settle();
        EXPECT_EQ(r.ends, 1);
        EXPECT_LT(r.progress.size(), 10u);
    }
    // The old content must survive both stops, which rules out opening the destination for writing
    // before the job has succeeded.
    EXPECT_EQ(plat::readFile(dest).value_or(""), "old");
}

TEST_F(CopyJob, AStopWhileRippingKeepsTheSectorsReadInTheTemporaryWave) {
    // Uses the job class directly, because the test needs its temporary folder.
    discmeta::CCDCopyThread job;
    Receiver r;
    r.onProgress = [&] { job.StopEncoding(); };
    discmeta::CopyJob j;
    j.m_sDrive = img_.drive;
    j.m_nTrack = 2;
    j.m_sDestPath = plat::joinPath(dir_, "stopped.mp3");
    j.m_nFormat = 2;
    j.m_hNotifyWnd = r.handle();
    j.m_nNotifyMsg = kMsg;
    ASSERT_TRUE(job.StartJob(j));
    ASSERT_TRUE(r.waitEnd());
    // The end message alone is not enough here: the job must have exited before its temporary file
    // is read.
    ASSERT_TRUE(job.WaitForExit(20000));
    EXPECT_FALSE(plat::fileExists(j.m_sDestPath));
    // Whole blocks from the track's start, under a header that counts them.
    const std::string wav = plat::readFile(plat::joinPath(job.TempFolder(), "tempCDSrc.wav")).value_or("");
    ASSERT_GE(wav.size(), 46u);
    const size_t samples = wav.size() - 46;
    EXPECT_GT(samples, 0u);
    // Sectors are read 260 at a time, or 611,520 bytes, and a stop falls between blocks, so the
    // length divides evenly.
    EXPECT_EQ(samples % (260 * 2352), 0u);
    EXPECT_EQ(wav, discmeta::CWaveWriter::Header(static_cast<uint32_t>(samples)) + trackPcm(2).substr(0, samples));
}

TEST_F(CopyJob, Mp3LastsTheTrackAndCarriesBothTags) {
    Receiver r;
    const std::string dest = plat::joinPath(dir_, "two.mp3");
    const std::string title40 = "A title of forty characters, not thirty!";
    ASSERT_EQ(title40.size(), 40u);
    ASSERT_TRUE(copy(r, 2, dest, 2, nullptr, title40.c_str(), "classicrock", "1978-05-01"));
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.ends, 1);
    ASSERT_TRUE(plat::fileExists(dest));
    // Ripping, then encoding from about half.
    ASSERT_GT(r.progress.size(), 10u);
    // Messages 0 to 9 belong to the rip, so index 10 is the first from the encoder. The bound is
    // loose: with a total of 625 it asks for a done value of at least 126.
    EXPECT_GT(r.progress[10].first * 2, r.progress[10].second * 4 / 10);

    const std::string file = plat::readFile(dest).value_or("");
    ASSERT_GT(file.size(), 128u);
    const std::string v1 = file.substr(file.size() - 128);
    EXPECT_EQ(v1.substr(0, 3), "TAG");
    EXPECT_EQ(v1.substr(3, 30), title40.substr(0, 30));
    // The old tag holds ISO-8859-1, so the accented letter shrinks to one byte and the 8-byte name
    // is padded with 22 zeros.
    EXPECT_EQ(v1.substr(33, 30), std::string("Artist \xe9") + std::string(22, '\0'));
    EXPECT_EQ(v1.substr(93, 4), "1978");
    // A zero byte before the last two marks the ID3v1.1 form, in which byte 126 is the track
    // number.
    EXPECT_EQ(v1[125], '\0');
    EXPECT_EQ(v1[126], '\x02');
    EXPECT_EQ(static_cast<uint8_t>(v1[127]), 1);  // ClassicRock
    EXPECT_EQ(file.substr(0, 3), "ID3");

    const int64_t frames = decodedFrames(dest, plat::joinPath(dir_, "two.raw"));
    // A sector holds 588 frames (2352 / 4). The tolerance is one MP3 frame of 1152 samples, for
    // the encoder's padding.
    EXPECT_NEAR(static_cast<double>(frames), 2600.0 * 588, 1152.0);

    std::vector<std::string> tags = python(
        "import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\nprint(t.version)\n"
        "for k in ['TIT2','TPE1','TALB','TCON','TDRC','TRCK']: print(k, t[k].text[0])\n",
        {dest});
    // The newer tag keeps what the old one cuts: the whole title, the full date and the genre as
    // it was given.
    EXPECT_EQ(tags, (std::vector<std::string>{"(2, 4, 0)", "TIT2 " + title40,
                                              "TPE1 Artist \xc3\xa9", "TALB Album", "TCON classicrock",
                                              "TDRC 1978-05-01", "TRCK 2"}));
}

TEST(Id3v1, FieldsAndGenres) {
    struct Genre {
        const char* text;
        // Case doesn't matter but spacing does: "classicrock" is found and "Classic Rock" is not.
        // An unknown or empty genre gives 255.
        int index;
    } genres[] = {{"Blues", 0}, {"classicrock", 1}, {"Classic Rock", 255}, {"HardRock", 79},
                  {"hardrock", 79}, {"", 255}, {"Psychadelic", 67}, {"Top40", 60}};
    for (const Genre& g : genres) EXPECT_EQ(discmeta::id3v1Genre(g.text), g.index) << g.text;
    // Each argument breaks a limit of its field: a character outside the character set, 35 letters
    // for 30 places, a seven-digit year, and a track number that wraps to 259 - 256 = 3.
    std::string tag = discmeta::id3v1Tag("T", "\xe2\x82\xac uro", std::string(35, 'b'), "1999999", 259, "Blues");
    ASSERT_EQ(tag.size(), 128u);
    EXPECT_EQ(tag.substr(33, 6), std::string("? uro\0", 6));  // outside ISO-8859-1
    EXPECT_EQ(tag.substr(63, 30), std::string(30, 'b'));
    EXPECT_EQ(tag.substr(93, 4), "1999");
    EXPECT_EQ(tag.substr(97, 29), std::string(29, '\0'));
    EXPECT_EQ(tag[126], '\x03');
    EXPECT_EQ(tag[127], '\0');
}

TEST(EncodeProgress, NominalRate) {
    // 3,520,000 WAVE bytes: 20 s, 320,000 expected bytes.
    EXPECT_EQ(discmeta::encodeProgress(3520000, 0), plat::makeWParam(305, 625));
    // The done value grows by 312 over the encode, which is 320,000 / 1024 rounded down, while the
    // total of 625 is 320,000 / 512. Encoding thus covers about the second half of the bar.
    EXPECT_EQ(discmeta::encodeProgress(3520000, 320000), plat::makeWParam(617, 625));
}

namespace {
// The using declarations make the two encoders public, so they can be called without running a
// job.
class Encoder : public discmeta::CCDCopyThread {
public:
    using CCDCopyThread::EncodeMP3;
    using CCDCopyThread::EncodeWMA;
};
} // namespace

TEST(Encoders, StoppedEncodeAddsNoTag) {
    const std::string dir = scratch("enc");
    const std::string wav = plat::joinPath(dir, "in.wav");
    std::string pcm(2352 * 300, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(pcmByte(i));
    ASSERT_TRUE(plat::writeFileAtomic(wav, discmeta::CWaveWriter::Header(static_cast<uint32_t>(pcm.size())) + pcm));
    Encoder e;
    // Requested before the encode starts, so the stop is already pending when EncodeMP3 begins.
    e.RequestStop();
    const std::string out = plat::joinPath(dir, "out.mp3");
    // A stopped encode still returns true; the missing tags are what tells it from a finished one.
    EXPECT_TRUE(e.EncodeMP3(wav, out));
    std::string file = plat::readFile(out).value_or("");
    EXPECT_FALSE(file.starts_with("ID3"));
    // The size is checked first, since subtracting 128 from a smaller unsigned size would wrap
    // around.
    EXPECT_TRUE(file.size() < 128 || file.substr(file.size() - 128, 3) != "TAG");
    // A source that is not there builds nothing.
    e.ClearStop();
    EXPECT_FALSE(e.EncodeMP3(plat::joinPath(dir, "missing.wav"), out));
    EXPECT_FALSE(e.EncodeWMA(plat::joinPath(dir, "missing.wav"), plat::joinPath(dir, "out.wma")));
}

TEST_F(CopyJob, WmaCarriesTheNineAttributes) {
    Receiver r;
    const std::string dest = plat::joinPath(dir_, "one.wma");
    ASSERT_TRUE(copy(r, 1, dest, 1));
    ASSERT_TRUE(r.waitEnd());
    ASSERT_TRUE(plat::fileExists(dest));
    const int64_t frames = decodedFrames(dest, plat::joinPath(dir_, "one.raw"));
    // The allowance is wider than for MP3: 4096 frames, about 93 ms.
    EXPECT_NEAR(static_cast<double>(frames), 300.0 * 588, 4096.0);
    std::vector<std::string> tags = python(
        "import sys\nfrom mutagen.asf import ASF\nf=ASF(sys.argv[1])\n"
        "for k in ['Author','WM/AlbumArtist','Title','WM/AlbumTitle','WM/Genre','WM/Year','WM/TrackNumber',"
        "'WM/Track','Seekable']: print(k, f[k][0])\n",
        {dest});
    // The track number appears twice, counted from 1 in WM/TrackNumber and from 0 in WM/Track.
    EXPECT_EQ(tags, (std::vector<std::string>{"Author Artist \xc3\xa9", "WM/AlbumArtist Artist \xc3\xa9",
                                              "Title Title", "WM/AlbumTitle Album", "WM/Genre rock",
                                              "WM/Year 1978", "WM/TrackNumber 1", "WM/Track 0", "Seekable True"}));
}
