// Test entry: every test process runs under a fresh NDX_HOME of its own, removed at the
// end unless a test failed (kept for inspection). Its temporary files (TMPDIR, inherited by
// the programs it starts) go below that home too, so nothing a test leaves behind outlives it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ndx_test.h"

namespace ndx::test {
namespace {
std::string g_home;
}
const std::string& home() { return g_home; }

std::string sharedMedia(const std::string& name, const std::string& command) {
    namespace fs = std::filesystem;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a: the same in every build
    for (unsigned char c : command) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    const char* cache = std::getenv("NDX_CACHE");
    const std::string dir = cache && *cache ? cache : "/tmp/ndx-cache";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const size_t dot = name.rfind('.');
    char tag[24];
    std::snprintf(tag, sizeof tag, "-%016llx", static_cast<unsigned long long>(hash));
    const std::string path = dir + "/" + (dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot));
    auto made = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
    };
    std::string result = path;
    // Processes started side by side wait for the first one's file rather than each making it.
    const int lock = made() ? -1 : ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    if (!made()) {
        const std::string part = path + ".part" + std::to_string(::getpid());
        std::string cmd = command;
        for (size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, part);
        struct stat st {};
        const bool ok = std::system(cmd.c_str()) == 0 && ::stat(part.c_str(), &st) == 0 && st.st_size > 0;
        if (!ok || ::rename(part.c_str(), path.c_str()) != 0) result.clear();
        ::unlink(part.c_str());
    }
    if (lock >= 0) ::close(lock);  // also releases the lock
    if (result.empty()) return result;
    // The test gets a link of its own in its temporary folder: whatever a player writes beside
    // a file it plays stays with this process, and removing the file removes the link only.
    const char* tmp = std::getenv("TMPDIR");
    const std::string own = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    if (::link(path.c_str(), own.c_str()) == 0) return own;
    if (errno == EEXIST) {
        struct stat a {}, b {};
        if (::stat(own.c_str(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino) return own;
    }
    return fs::copy_file(path, own, fs::copy_options::overwrite_existing, ec) ? own : std::string();
}
}

namespace {
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// With NDX_TEST_RUSAGE naming a file, one line per test process is appended to it: the
// tests it ran, its run time and the processor time it and the programs it started used
// (user and system, seconds). scripts/test sums these to show where the run's time goes.
void logUsage(const char* file, double wall) {
    // A listing of the cases (CTest's discovery) runs none of them.
    if (::testing::GTEST_FLAG(list_tests)) return;
    std::string names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(j);
            if (!info.should_run()) continue;
            if (!names.empty()) names += ',';
            names += std::string(suite.name()) + "." + info.name();
        }
    }
    if (names.empty()) return;
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    char nums[160];
    std::snprintf(nums, sizeof nums, "\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", wall, seconds(self.ru_utime),
                  seconds(self.ru_stime), seconds(children.ru_utime), seconds(children.ru_stime));
    const std::string line = names + nums;
    // One write of a line opened for appending: lines of processes running side by side stay whole.
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}
}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    ::testing::InitGoogleTest(&argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    const std::string outer = tmp && *tmp ? tmp : "/tmp";
    // What the media stand-ins make once (generated multiplexes) is shared by the run's
    // processes, beside their own homes, never in the user's cache.
    if (!std::getenv("NDX_CACHE")) setenv("NDX_CACHE", (outer + "/ndx-cache").c_str(), 1);
    std::string tmpl = outer + "/ndx-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 2;
    ndx::test::g_home = tmpl;
    setenv("NDX_HOME", tmpl.c_str(), 1);
    const std::string tmpDir = tmpl + "/tmp";
    std::error_code made;
    if (!std::filesystem::create_directory(tmpDir, made)) return 2;
    setenv("TMPDIR", tmpDir.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int rc = RUN_ALL_TESTS();
    // A filter that picks no case (a misspelt table in ndx_test's TABLES) must not pass quietly.
    if (rc == 0 && !::testing::GTEST_FLAG(list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0 &&
        ::testing::GTEST_FLAG(filter) != "*") {
        std::fprintf(stderr, "No test case matches the filter %s\n", ::testing::GTEST_FLAG(filter).c_str());
        rc = 1;
    }
    if (const char* usage = std::getenv("NDX_TEST_RUSAGE"); usage && *usage) {
        logUsage(usage, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    if (rc == 0 && !std::getenv("NDX_KEEP_HOME")) {
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
    }
    return rc;
}
