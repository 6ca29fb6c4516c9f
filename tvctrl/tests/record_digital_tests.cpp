// Live recording on the virtual DVB-T tuner: the whole multiplex into a transport stream
// file while live TV goes on, a refused second recording, the program's streams mapped
// during a recording, a file that cannot be made, and a full disk in the middle of a
// recording.
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ndx_probe.h"
#include "plat/xml/dom_dispatch.h"
#include "record_fixture.h"

namespace {

using namespace rectest;
namespace fs = std::filesystem;

class RecordDigital : public ::testing::Test, public DvbControl {
protected:
    void TearDown() override { Stop(); }
};

bool OpenHere(const std::string& path) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2) == fs::path(path)) return true;
    }
    return false;
}

TEST_F(RecordDigital, RecordFileWritesTheWholeMultiplexAndLiveTvGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Build(false));
    ASSERT_TRUE(PictureRuns());
    // A name longer than the old 260-byte limit is used whole.
    const std::string dir = TempDir() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    fs::create_directories(dir);
    const std::string file = dir + "/news one.tp";
    ASSERT_GT(file.size(), 260u);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK);
    ASSERT_TRUE(WaitEvent(7));
    int32_t state = 0;
    Z().State(&state);
    EXPECT_EQ(state, 4);
    // A second recording is refused; the first goes on.
    EXPECT_EQ(Z().RecordFile(TempDir() + "/second.tp"), plat::E_FAIL);
    EXPECT_FALSE(fs::exists(TempDir() + "/second.tp"));
    Serve(3000);
    EXPECT_TRUE(Ctl().m_bRecording);
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(WaitEvent(10));
    EXPECT_FALSE(Ctl().m_bRecording);
    EXPECT_FALSE(OpenHere(file)) << "the recording file is still open";
    state = 1;
    Z().State(&state);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(PictureRuns()) << "live TV stopped with the recording";

    TsCheck ts = CheckTs(file);
    EXPECT_GT(ts.packets, 1000u);
    EXPECT_EQ(ts.syncErrors, 0u);
    EXPECT_EQ(ts.continuityErrors, 0u);
    for (uint16_t pid : {0x0, 0x120, 0x121, 0x122, 0x130, 0x131, 0x132}) EXPECT_GT(ts.pids[pid], 0u) << pid;

    const ndx::test::MediaProbe probe(file);
    const std::string programs = probe.each("programs.program", "program_id");
    EXPECT_NE(programs.find("4164"), std::string::npos) << programs;
    EXPECT_NE(programs.find("4165"), std::string::npos) << programs;
    const std::string streams = probe.streamTypes();
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
    const double duration = probe.duration();
    EXPECT_GT(duration, seconds - 1.5) << seconds;
    EXPECT_LT(duration, seconds + 1.0) << seconds;

    // The next recording starts a new file.
    const std::string next = TempDir() + "/next.tp";
    ASSERT_EQ(Z().RecordFile(next), plat::S_OK);
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 20;
    plat::runUntil([&] { return fs::exists(next) && fs::file_size(next) > 100 * 188; }, o);
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    EXPECT_GT(CheckTs(next).packets, 0u);
    EXPECT_EQ(CheckTs(next).continuityErrors, 0u);
}

// The control made through Init on a device that is only a DVB tuner builds its digital
// graph itself; a recording on it gets the whole multiplex.
TEST_F(RecordDigital, RecordFileOnAControlBuiltThroughInit) {
    ASSERT_NO_FATAL_FAILURE(tvtest::UseVirtualDvbT());
    plat::xml::Document settings;
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR></TV>"));
    const plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    ASSERT_EQ(Z().AddToMsgHost(host.handle(), kHostMsg), plat::S_OK);
    ASSERT_EQ(Z().Init(0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
    ASSERT_EQ(Z().InitStage2(plat::VariantBool(true), nullptr), plat::S_OK);
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bDigitalMode);
    ASSERT_TRUE(tv.m_BDAGraph.m_bGraphBuilt) << "the second stage builds the digital graph";
    // The state record tells the digital tuner by its network kind.
    _CTvStateConf conf;
    ASSERT_EQ(Z().GetCurrentStateConfNative(&conf), plat::S_OK);
    EXPECT_EQ(conf.m_bDigitalMode, 1);
    EXPECT_NE(conf.m_nDTVDecoder, 0);
    EXPECT_EQ(conf.m_nDTVDecoder, tv.m_nNetworkKind);
    tv.TuneDVBChannel(474000, 8, 9018, 4100, 4164);

    const std::string file = TempDir() + "/through init.tp";
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK) << tv.m_sLastError;
    ASSERT_TRUE(WaitEvent(7));
    plat::LoopOptions o;
    o.timeoutMs = 15000;
    o.pollMs = 20;
    plat::runUntil([&] { return fs::exists(file) && fs::file_size(file) > 2000 * 188; }, o);
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(10));
    EXPECT_FALSE(tv.m_bRecording);
    EXPECT_FALSE(OpenHere(file));

    TsCheck ts = CheckTs(file);
    EXPECT_GT(ts.packets, 1000u);
    EXPECT_EQ(ts.syncErrors, 0u);
    EXPECT_EQ(ts.continuityErrors, 0u);
    const std::string streams = ndx::test::MediaProbe(file).streamTypes();
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

// The program's streams mapped while a recording of the multiplex runs, as when the tables
// came only after the recording began (a busy machine). The recording goes into a pipe whose
// reader holds back while the program is shown, so stream is on its way to the file then:
// the streams the demultiplexer offers are taken without starting the graph again, and
// what was on its way reaches the file, without a gap; live TV shows the program.
TEST_F(RecordDigital, StreamsMappedDuringTheRecordingLoseNothingOnTheirWayToTheFile) {
    ASSERT_NO_FATAL_FAILURE(Build(false));
    ASSERT_TRUE(PictureRuns());
    CTVCont& tv = Ctl();
    const std::string pipe = TempDir() + "/recording pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader's end, and a writer's kept open so the reader sees no end between the
    // recording's own openings of the pipe; both through a name of their own, so that the
    // recording's check that its file is closed sees only the recording's own.
    const std::string other = TempDir() + "/reader's name";
    ASSERT_EQ(::link(pipe.c_str(), other.c_str()), 0);
    const int in = ::open(other.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0);
    const int keep = ::open(other.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);

    std::mutex m;
    std::condition_variable cv;
    std::string got;
    bool hold = false, mapped = false;
    std::thread reader([&] {
        std::vector<char> buf(1 << 16);
        for (;;) {
            {
                // Held back until the program is shown, or until a stop of the graph waits
                // for the writer blocked on the full pipe.
                std::unique_lock lock(m);
                while (hold && !mapped && tv.m_pGraph->targetState() != plat::FilterState::Stopped)
                    cv.wait_for(lock, std::chrono::milliseconds(5));
            }
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n <= 0) break;
            std::lock_guard lock(m);
            got.append(buf.data(), size_t(n));
        }
    });
    auto read = [&] {
        std::lock_guard lock(m);
        return got.size();
    };
    auto grown = [&](size_t bytes) {
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        return plat::runUntil([&] { return read() >= bytes; }, o) == plat::LoopResult::Done;
    };
    constexpr size_t kSome = 1000 * 188;

    ASSERT_EQ(Z().RecordFile(pipe), plat::S_OK);
    ASSERT_TRUE(WaitEvent(7));
    EXPECT_TRUE(grown(kSome));
    {
        std::lock_guard lock(m);
        hold = true;
    }
    // The picture goes on while the file takes nothing: the stream piles up on its way.
    EXPECT_TRUE(PictureRuns());
    CBDAGraph& g = tv.m_BDAGraph;
    g.m_nMappedVideo = g.m_nMappedAudio = 0;
    g.m_nMappedProgram = -1;
    const bool shown = tv.ShowTunedProgram();
    {
        std::lock_guard lock(m);
        mapped = true;
    }
    cv.notify_all();
    EXPECT_TRUE(shown);
    EXPECT_EQ(g.m_nMappedVideo, 0x121u);
    EXPECT_EQ(g.m_nMappedProgram, 4164);
    EXPECT_TRUE(grown(read() + kSome));
    EXPECT_TRUE(PictureRuns()) << "live TV after the program was shown";
    EXPECT_EQ(Z().Stop(), plat::S_OK);
    EXPECT_TRUE(WaitEvent(10));
    EXPECT_FALSE(tv.m_bRecording);
    ::close(keep);
    reader.join();
    ::close(in);

    const std::string file = TempDir() + "/from the pipe.tp";
    {
        std::ofstream out(file, std::ios::binary);
        out << got;
    }
    TsCheck ts = CheckTs(file);
    EXPECT_GT(ts.packets, 2000u);
    EXPECT_EQ(ts.syncErrors, 0u);
    EXPECT_EQ(ts.continuityErrors, 0u);
}

TEST_F(RecordDigital, AFileThatCannotBeMadeFailsAndLiveTvGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Build(false));
    ASSERT_TRUE(PictureRuns());
    EXPECT_EQ(Z().RecordFile(TempDir() + "/no such folder/x.tp"), plat::E_FAIL);
    EXPECT_EQ(Z().RecordFile(""), plat::E_FAIL);
    EXPECT_FALSE(Ctl().m_bRecording);
    Serve(200);
    for (auto& [m, w] : host.got) EXPECT_NE(w, 7);
    EXPECT_TRUE(PictureRuns());
    // Stop without a recording goes to live TV: nothing to do without timeshift.
    EXPECT_EQ(Z().Stop(), plat::S_OK);
    Serve(100);
    for (auto& [m, w] : host.got) EXPECT_NE(w, 10);
}

// The full disk runs in a child process with a file-size limit: the writer's write fails
// there as it would on a full file system.
constexpr const char* kChildVar = "NDX_RECORD_FULL_CHILD";
constexpr rlim_t kLimit = 3u << 20;

TEST_F(RecordDigital, FullDiskChild) {
    const char* file = std::getenv(kChildVar);
    if (!file) GTEST_SKIP() << "runs inside FullDiskPostsTheErrorAndClosesTheFile";
    ASSERT_NO_FATAL_FAILURE(Build(false));
    ASSERT_TRUE(PictureRuns());
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r{kLimit, kLimit};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK);
    ASSERT_TRUE(WaitEvent(3, tvtest::kErrorMsg));
    ASSERT_TRUE(WaitEvent(10));
    EXPECT_FALSE(Ctl().m_bRecording);
    EXPECT_FALSE(OpenHere(file));
    std::string error;
    Z().LastError(&error);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    // Live TV goes on.
    EXPECT_TRUE(PictureRuns());
}

TEST_F(RecordDigital, FullDiskPostsTheErrorAndClosesTheFile) {
    const std::string file = TempDir() + "/full.tp";
    std::string cmd = std::string(kChildVar) + "='" + file + "' /proc/" + std::to_string(::getpid()) +
                      "/exe --gtest_filter=RecordDigital.FullDiskChild > '" + TempDir() + "/child.log' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream log(TempDir() + "/child.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    // What was written before the failure is a readable transport stream.
    ASSERT_TRUE(fs::exists(file));
    EXPECT_LE(fs::file_size(file), kLimit);
    EXPECT_GT(fs::file_size(file), kLimit / 2);
    TsCheck ts = CheckTs(file);
    EXPECT_GT(ts.packets, 1000u);
    EXPECT_EQ(ts.continuityErrors, 0u);
    const std::string programs = ndx::test::MediaProbe(file).each("programs.program", "program_id");
    EXPECT_NE(programs.find("4164"), std::string::npos) << programs;
}

} // namespace
