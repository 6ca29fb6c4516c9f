// The test entry's end: a program a test leaves running (its own child, or an orphan of a
// child that has ended) fails the test process, is named and ended; a process without any
// program left ends as its tests did.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ndx_test.h"

namespace {

const char kMode[] = "NDX_TESTMAIN_LEAVE";

// Whether the process ends (or is gone) within ms: it may still be on its way out of a kill.
bool endsWithin(pid_t pid, int ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, ms) == 1;
    ::close(fd);
    return ended;
}

// In the process this case starts with kMode set: leaves what the mode names running and
// writes its process id.
void leave(const std::string& mode) {
    pid_t pid = -1;
    if (mode == "child") {
        pid = ::fork();
        if (pid == 0) {
            ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    } else if (mode == "orphan") {
        // The shell ends at once; its sleep is taken up by the test process.
        if (std::FILE* p = ::popen("sleep 300 >/dev/null 2>&1 & echo $!", "r")) {
            long v = -1;
            if (std::fscanf(p, "%ld", &v) == 1) pid = pid_t(v);
            ::pclose(p);
        }
    }
    std::printf("left %d\n", int(pid));
    std::fflush(stdout);
}

TEST(TestMain, ProgramsLeftRunningFailTheProcessAndAreEnded) {
    if (const char* mode = std::getenv(kMode)) {
        leave(mode);
        return;
    }
    struct Case {
        const char* mode;
        bool fails;
    } cases[] = {{"child", true}, {"orphan", true}, {"none", false}};
    // Side by side: a process that leaves a program gives it a while to end on its own
    // (a service told to quit may still be closing) before it names and ends it.
    int statuses[3] = {};
    std::vector<std::thread> runs;
    for (size_t i = 0; i < 3; ++i)
        runs.emplace_back([&, i] {
            // The inner process's own usage line would count this case twice in a run's summary.
            const std::string cmd = "env -u NDX_TEST_RUSAGE " + std::string(kMode) + "=" + cases[i].mode + " /proc/" +
                                    std::to_string(::getpid()) +
                                    "/exe --gtest_filter=TestMain.ProgramsLeftRunningFailTheProcessAndAreEnded >'" +
                                    ndx::test::home() + "/out-" + cases[i].mode + "' 2>&1";
            statuses[i] = std::system(cmd.c_str());
        });
    for (std::thread& t : runs) t.join();
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mode);
        const int status = statuses[i];
        const std::string out = ndx::test::home() + "/out-" + c.mode;
        ASSERT_TRUE(WIFEXITED(status));
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        const std::string said = text.str();
        const size_t at = said.find("left ");
        ASSERT_NE(at, std::string::npos) << said;
        const pid_t pid = pid_t(std::atoi(said.c_str() + at + 5));
        if (!c.fails) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << said;
            EXPECT_EQ(said.find("left programs it started running"), std::string::npos) << said;
            continue;
        }
        ASSERT_GT(pid, 0) << said;
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        EXPECT_NE(said.find("FAILED: TestMain.ProgramsLeftRunningFailTheProcessAndAreEnded left programs it started "
                            "running after the tests: sleep (" + std::to_string(pid) + "). Ended."),
                  std::string::npos)
            << said;
        // Ended before the process ended (and taken up here, this process being the
        // subreaper of what its tests start).
        const bool ended = endsWithin(pid, 30000);
        EXPECT_TRUE(ended) << said;
        if (!ended) ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, WNOHANG);
    }
}

}  // namespace
