#include "bench_home.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ndx::bench {
namespace {

// Set in the environment of a benchmark and of everything it starts: a program started by a
// benchmark (a server it calls) works in that benchmark's home instead of making its own.
constexpr char kMark[] = "NDX_BENCH_HOME";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

[[noreturn]] void fail(const char* what, const std::string& dir) {
    std::perror(what);
    if (!dir.empty()) std::fprintf(stderr, "benchmark home %s\n", dir.c_str());
    std::_Exit(2);
}

// A process of its own session (a Ctrl-C at the terminal does not reach it) that waits for the
// end of the pipe's other side and removes the folder. Started twice removed, so that it is no
// child the benchmark could wait for.
void watch(const std::string& dir) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe", dir);
    const pid_t child = ::fork();
    if (child < 0) fail("fork", dir);
    if (child == 0) {
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        ::dup2(fds[0], 0);  // without close-on-exec
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 1);
        ::execl("/bin/sh", "sh", "-c", "cat >/dev/null; exec rm -rf -- \"$0\"", dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    // fds[1] stays open for the program's life; close-on-exec keeps it from the programs the
    // benchmark starts, so the home goes with the benchmark, not with its last child.
}

std::string make() {
    if (!env(kMark).empty()) {
        const std::string given = env("NDX_HOME");
        return given.empty() ? env(kMark) + "/home" : given;
    }
    std::string root = env("TMPDIR");
    if (root.empty()) root = "/tmp";
    root += "/ndx-bench-XXXXXX";
    if (!::mkdtemp(root.data())) fail("mkdtemp", root);
    watch(root);
    const std::string home = root + "/home", tmp = root + "/tmp", user = root + "/user";
    for (const std::string& d : {home, tmp, user, user + "/.config", user + "/.local", user + "/.local/share"})
        if (::mkdir(d.c_str(), 0700) != 0) fail("mkdir", d);
    // The machine's caches are kept: without them every benchmark would build GStreamer's
    // plug-in registry and the font cache again (seconds of work, in each program it starts).
    if (env("XDG_CACHE_HOME").empty()) {
        if (const std::string real = env("HOME"); !real.empty()) ::setenv("XDG_CACHE_HOME", (real + "/.cache").c_str(), 1);
    }
    ::setenv(kMark, root.c_str(), 1);
    ::setenv("NDX_HOME", home.c_str(), 1);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("HOME", user.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (user + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (user + "/.local/share").c_str(), 1);
    return home;
}

// Before any other initialisation of the program: nothing may read the user's folders first.
__attribute__((constructor(101))) void makeHomeFirst() { Home(); }

}  // namespace

const std::string& Home() {
    static const std::string home = make();
    return home;
}

}  // namespace ndx::bench
