// Test entry: every test process runs under a fresh NDX_HOME of its own, removed at the
// end unless a test failed (kept for inspection). Its temporary files (TMPDIR, inherited by
// the programs it starts) go below that home too, so nothing a test leaves behind outlives it.
// The programs a test starts end with it: what a process's tests leave running is ended, and
// the process fails, naming the case that started them. Given a
// limit (--ndx_timeout=seconds), a process that would run into it stops itself first, with
// the case it hung in and the stacks of its threads and of the programs it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ndx_test.h"

namespace ndx::test {
namespace {
std::string g_home;
std::mutex g_processWideLock;
std::vector<int> g_processWide;

bool endsWithTheProcessListed(int pid) {
    std::lock_guard<std::mutex> g(g_processWideLock);
    return std::find(g_processWide.begin(), g_processWide.end(), pid) != g_processWide.end();
}
}
const std::string& home() { return g_home; }

void endsWithTheProcess(int pid) {
    std::lock_guard<std::mutex> g(g_processWideLock);
    g_processWide.push_back(pid);
}

namespace {
// FNV-1a of text: the same in every build, so later runs in the same build folder find what
// earlier ones made.
uint64_t stableHash(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string cacheFolder() {
    const char* cache = std::getenv("NDX_CACHE");
    const std::string dir = cache && *cache ? cache : "/tmp/ndx-cache";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Makes path once in the cache: when it is not there yet, make(part) writes it under part
// (beside it, named after this process) and part is renamed into place whole; the first of
// the processes started together makes it while the others wait on its lock. False when it
// is not there and could not be made (nothing is left behind then).
bool madeOnce(const std::string& path, const std::function<bool(const std::string& part)>& make) {
    auto made = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || st.st_size > 0);
    };
    if (made()) return true;
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    bool ok = made();
    if (!ok) {
        const std::string part = path + ".part" + std::to_string(::getpid());
        std::error_code ec;
        ok = make(part) && ::rename(part.c_str(), path.c_str()) == 0;
        std::filesystem::remove_all(part, ec);
    }
    if (lock >= 0) ::close(lock);  // also releases the lock
    return ok;
}
}  // namespace

std::string sharedMedia(const std::string& name, const std::string& command) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const size_t dot = name.rfind('.');
    char tag[24];
    std::snprintf(tag, sizeof tag, "-%016llx", static_cast<unsigned long long>(stableHash(command)));
    const std::string path =
        cacheFolder() + "/" + (dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot));
    const bool ok = madeOnce(path, [&](const std::string& part) {
        std::string cmd = command;
        for (size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, part);
        struct stat st {};
        return std::system(cmd.c_str()) == 0 && ::stat(part.c_str(), &st) == 0 && st.st_size > 0;
    });
    if (!ok) return {};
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

std::string sharedFolder(const std::string& name, const std::string& key,
                         const std::function<bool(const std::string& folder)>& make) {
    char tag[24];
    std::snprintf(tag, sizeof tag, "-%016llx", static_cast<unsigned long long>(stableHash(key)));
    const std::string path = cacheFolder() + "/" + name + tag;
    const bool ok = madeOnce(path, [&](const std::string& part) {
        std::error_code ec;
        return std::filesystem::create_directories(part, ec) && make(part);
    });
    return ok ? path : std::string();
}

std::string barsRecording() {
    return sharedMedia("bars.tp", mpeg2PictureCommand("{out}.m2v", 320, 240, 300) +
                                      " && gst-launch-1.0 -q -e mpegtsmux name=m ! filesink location='{out}' "
                                      "filesrc location='{out}.m2v' ! mpegvideoparse ! m. "
                                      "audiotestsrc num-buffers=563 ! audio/x-raw,rate=48000,channels=2 ! avenc_mp2 "
                                      "! mpegaudioparse ! m. >/dev/null 2>&1; rc=$?; rm -f '{out}.m2v'; exit $rc");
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
// The programs this process started that still run (and theirs), found through /proc: a
// service started for a test must not outlive the test process.
struct Descendant {
    pid_t pid;
    std::string name;
};
// A process's /proc stat line split at its name: "pid (name) state ppid ...", where the
// name may hold blanks and brackets itself. False when the process is gone. Read with one
// plain read: the walk below reads the line of every process of the machine, and a stream
// object per file (with the address checker) costs several times the reading.
bool readStat(const std::string& pid, std::string& name, std::string& rest) {
    const std::string path = "/proc/" + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The line is far shorter: the name has at most 64 bytes, and the fields are numbers.
    char buf[2048];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    const std::string_view stat(buf, size_t(n));
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    name = stat.substr(open + 1, close - open - 1);
    rest = stat.substr(close + 1);
    return true;
}

// Whether this process has a child at all, running or ended and not yet waited for. As the
// programs' subreaper it is the parent of every orphan among its descendants, so without a
// child it has no descendant either, and the walk through every process of the machine (a
// few milliseconds on a busy machine, at the end of each of the run's test processes) is
// left out.
bool hasChildren() {
    siginfo_t info{};
    // Nothing is reaped: an ended child stays for its own waiter.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

std::vector<Descendant> runningDescendants() {
    if (!hasChildren()) return {};
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::string> names;
    DIR* proc = ::opendir("/proc");
    if (!proc) return {};
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        std::string name, rest;
        if (!readStat(e->d_name, name, rest)) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(rest.c_str(), " %c %ld", &state, &ppid) != 2 || state == 'Z' || state == 'X') continue;
        children[pid_t(ppid)].push_back(pid_t(pid));
        names[pid_t(pid)] = name;
    }
    ::closedir(proc);
    std::vector<Descendant> out;
    std::vector<pid_t> todo{::getpid()};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p]) {
            out.push_back({c, names[c]});
            todo.push_back(c);
        }
    }
    return out;
}

std::string describe(const std::vector<Descendant>& list) {
    std::string text;
    for (const Descendant& d : list) text += (text.empty() ? "" : ", ") + d.name + " (" + std::to_string(d.pid) + ")";
    return text;
}

void endAll(const std::vector<Descendant>& list) {
    for (const Descendant& d : list) ::kill(d.pid, SIGKILL);
    // The direct children are reaped; the others are their parents' (ended too) or init's.
    for (const Descendant& d : list) ::waitpid(d.pid, nullptr, WNOHANG);
}

// Seconds since boot, the clock of a process's start time in /proc.
double bootSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// When a process started, in seconds since boot (its /proc start time; -1 when gone).
double startedAt(pid_t pid) {
    std::string name, rest;
    if (!readStat(std::to_string(pid), name, rest)) return -1;
    // The start time is the 20th field after the name.
    std::istringstream fields(rest);
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    if (!fields) return -1;
    return double(std::strtoull(field.c_str(), nullptr, 10)) / double(::sysconf(_SC_CLK_TCK));
}

// The case running now, kept for the watchdog; and when each case and suite began, so that a
// program still running at the end is laid to the case (or the suite's set-up) that started it.
std::mutex g_caseLock;
std::string g_case;
struct Began {
    double at;
    std::string name;
    bool afterCase = false;  // the end of a case: what follows is the suite's tear-down
};
std::vector<Began> g_began;
class CaseNames : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override {
        std::lock_guard<std::mutex> g(g_caseLock);
        g_began.push_back({bootSeconds(), std::string("the set-up of suite ") + suite.name()});
    }
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> g(g_caseLock);
        g_case = std::string(info.test_suite_name()) + "." + info.name();
        g_began.push_back({bootSeconds(), g_case});
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> g(g_caseLock);
        g_case.clear();
        g_began.push_back({bootSeconds(), std::string("the tear-down of suite ") + info.test_suite_name(), true});
    }
};

// The case (or suite set-up or tear-down) that was running when the process started.
std::string startedBy(pid_t pid) {
    const double at = startedAt(pid);
    std::lock_guard<std::mutex> g(g_caseLock);
    // The start time counts in ticks (hundredths), cut down to the tick: a process started
    // just as a case began may show a tick before it. A case's end in the same tick as the
    // start leaves it to the case (its fixture's tear-down ran before that end), not to the
    // suite's tear-down after it.
    std::string by = "the test process (outside any case)";
    for (const Began& b : g_began)
        if (at >= 0 && b.at <= at + (b.afterCase ? 0.0 : 0.011)) by = b.name;
    return by;
}

// The watchdog of a test process given a limit (--ndx_timeout=seconds, CTest's TIMEOUT of
// the test): a process still running shortly before the limit is stopped by itself, before
// CTest kills it without a word. It names the case it was in, prints the stacks of its own
// threads and of the programs it started (through gdb, where installed) and ends them all:
// a wait that never ends fails with a message, and what it waited for is on record.
class Watchdog {
public:
    explicit Watchdog(int limitSeconds) {
        // Stopped this much before the limit: time for the stacks.
        const int margin = std::clamp(limitSeconds / 5, 10, 60);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds - margin);
        // gdb, a child of this process, may look at it.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        thread_ = std::thread([this, deadline, limitSeconds, margin] {
            std::unique_lock<std::mutex> g(lock_);
            started_ = true;
            changed_.notify_all();
            if (changed_.wait_until(g, deadline, [this] { return done_; })) return;
            fire(limitSeconds - margin, limitSeconds);
        });
        // The cases start once the thread has started: a thread still setting itself up (the
        // address checker allocates for it) while a case forks could leave the child with an
        // allocator lock held by nobody, and the child would hang at its first allocation.
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [this] { return started_; });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    static void fire(int ranSeconds, int limitSeconds) {
        std::string name;
        {
            std::lock_guard<std::mutex> g(g_caseLock);
            name = g_case.empty() ? "the test process (outside any case)" : g_case;
        }
        const std::vector<Descendant> started = runningDescendants();
        std::fprintf(stderr,
                     "\n[ ndx_test ] %s is still running after %d s, near the test's limit of %d s: it never "
                     "ended. The stacks of this process%s follow; then everything is stopped and the test fails.\n",
                     name.c_str(), ranSeconds, limitSeconds,
                     started.empty() ? "" : (" and of the programs it started (" + describe(started) + ")").c_str());
        std::fflush(stderr);
        // The programs are held still while the stacks are taken: nothing starts anew.
        for (const Descendant& d : started) ::kill(d.pid, SIGSTOP);
        std::vector<pid_t> pids{::getpid()};
        for (const Descendant& d : started) pids.push_back(d.pid);
        // Everything is ended before CTest's own limit: a program left held still by a test
        // process CTest killed would stay stopped for good. The stacks take what time is left
        // before that (on a loaded machine gdb may need all of it for the first process).
        const auto endBy = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds - ranSeconds - 5);
        for (pid_t pid : pids) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(endBy - std::chrono::steady_clock::now()).count();
            if (left < 2) {
                std::fprintf(stderr, "\n[ ndx_test ] (no time left for the stacks of process %d)\n", int(pid));
                continue;
            }
            std::fprintf(stderr, "\n[ ndx_test ] threads of process %d:\n", int(pid));
            std::fflush(stderr);
            const std::string cmd = "timeout -s KILL " + std::to_string(std::min<long long>(40, left)) +
                                    " gdb -nx -batch -p " + std::to_string(pid) +
                                    " -iex 'set debuginfod enabled off' -ex 'set pagination off'"
                                    " -ex 'thread apply all bt 40' </dev/null 1>&2";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "[ ndx_test ] (no stacks: gdb failed)\n");
        }
        // What the test's threads started meanwhile is ended too.
        for (int round = 0; round < 3; ++round) endAll(runningDescendants());
        std::fprintf(stderr, "[ ndx_test ] %s: stopped after %d s\n", name.c_str(), ranSeconds);
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    bool started_ = false;
    std::thread thread_;
};

// At the end of a test process (after its statics are gone, which may end an X server of the
// suite's own): the programs its tests started and left running are waited for a moment (a
// service told to quit may still be closing), then named with the case that started them and
// ended, so that nothing a test started outlives its process (nor keeps a machine busy for
// the rest of a run); the process then fails.
bool g_listing = false;
// What the tests left, without the programs started for the whole process (ended here too).
std::vector<Descendant> leftByTests() {
    std::vector<Descendant> left = runningDescendants();
    std::vector<Descendant> wide;
    for (size_t i = left.size(); i-- > 0;)
        if (ndx::test::endsWithTheProcessListed(left[i].pid)) {
            wide.push_back(left[i]);
            left.erase(left.begin() + long(i));
        }
    endAll(wide);
    return left;
}

// The exit code the tests gave: a leftover at the end turns a pass into a failure.
int g_rc = 0;

void endLeftovers() {
    if (g_listing) return;
    std::vector<Descendant> left = leftByTests();
    if (left.empty()) return;
    // Who started each, while they still run.
    std::map<pid_t, std::string> by;
    for (const Descendant& d : left) by[d.pid] = startedBy(d.pid);
    std::vector<pollfd> ends;
    for (const Descendant& d : left) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, d.pid, 0));
        if (fd >= 0) ends.push_back({fd, POLLIN, 0});
    }
    // Long enough for a service told to quit to close on a loaded machine; the wait ends as
    // soon as they have.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ends.empty()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (wait.count() <= 0 || ::poll(ends.data(), ends.size(), int(wait.count())) <= 0) break;
        for (size_t i = ends.size(); i-- > 0;)
            if (ends[i].revents) {
                ::close(ends[i].fd);
                ends.erase(ends.begin() + long(i));
            }
    }
    for (const pollfd& p : ends) ::close(p.fd);
    left = leftByTests();
    if (left.empty()) return;
    // Named by the case that started them (a program started later by one of them counts
    // for the same case).
    std::map<std::string, std::vector<Descendant>> byCase;
    for (const Descendant& d : left) {
        auto known = by.find(d.pid);
        byCase[known != by.end() ? known->second : startedBy(d.pid)].push_back(d);
    }
    for (const auto& [name, list] : byCase)
        std::fprintf(stderr,
                     "[ ndx_test ] FAILED: %s left programs it started running after the tests: %s. Ended.\n",
                     name.c_str(), describe(list).c_str());
    std::fflush(stderr);
    for (int round = 0; round < 3 && !left.empty(); ++round) {
        endAll(left);
        left = leftByTests();
    }
    // A test that leaves programs running fails: nothing it started may outlive it.
    std::fflush(nullptr);
    std::_Exit(g_rc != 0 ? g_rc : 1);
}

// The limit given on the command line (taken out of the arguments), or 0.
int takeLimit(int& argc, char** argv) {
    static const char kFlag[] = "--ndx_timeout=";
    int limit = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
            limit = std::atoi(argv[i] + sizeof kFlag - 1);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return limit;
}
}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    const int limit = takeLimit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    g_listing = ::testing::GTEST_FLAG(list_tests);
    // A program a test started that outlives its own parent (a service the shell started)
    // becomes this process's child, not the system's: it is found and ended with the rest.
    if (!g_listing) ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    std::atexit(endLeftovers);
    const char* tmp = std::getenv("TMPDIR");
    const std::string outer = tmp && *tmp ? tmp : "/tmp";
    // What the media stand-ins make once (generated multiplexes) is shared by the run's
    // processes, beside their own homes, never in the user's cache.
    if (!std::getenv("NDX_CACHE")) setenv("NDX_CACHE", (outer + "/ndx-cache").c_str(), 1);
    // The machine's caches stay where they are when a test gives the user a home of its own
    // (HOME moved to a folder of the test): GStreamer's plug-in registry and the font cache
    // would otherwise be rebuilt by that process and by every program it starts (the registry
    // alone loads every plug-in: two seconds of processor time and more on a busy machine).
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); !cache || !*cache) {
        if (const char* user = std::getenv("HOME"); user && *user) setenv("XDG_CACHE_HOME", (std::string(user) + "/.cache").c_str(), 1);
    }
    std::string tmpl = outer + "/ndx-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 2;
    ndx::test::g_home = tmpl;
    setenv("NDX_HOME", tmpl.c_str(), 1);
    const std::string tmpDir = tmpl + "/tmp";
    std::error_code made;
    if (!std::filesystem::create_directory(tmpDir, made)) return 2;
    setenv("TMPDIR", tmpDir.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseNames);
    std::optional<Watchdog> watchdog;
    if (limit > 0 && !g_listing) watchdog.emplace(limit);
    int rc = RUN_ALL_TESTS();
    watchdog.reset();
    // A filter that picks no case (a misspelt table in ndx_test's TABLES) must not pass quietly.
    if (rc == 0 && !::testing::GTEST_FLAG(list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0 &&
        ::testing::GTEST_FLAG(filter) != "*") {
        std::fprintf(stderr, "No test case matches the filter %s\n", ::testing::GTEST_FLAG(filter).c_str());
        rc = 1;
    }
    if (const char* usage = std::getenv("NDX_TEST_RUSAGE"); usage && *usage) {
        logUsage(usage, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    g_rc = rc;
    if (rc == 0 && !std::getenv("NDX_KEEP_HOME")) {
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
    }
    return rc;
}
