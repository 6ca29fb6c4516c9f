#include "plat/base/process.h"

#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "plat/base/text.h"

extern char** environ;

namespace plat {

namespace {
std::string findInPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    for (const std::string& dir : split(path ? path : "/usr/local/bin:/usr/bin:/bin", ':', false)) {
        std::string cand = dir + "/" + program;
        if (access(cand.c_str(), X_OK) == 0) return cand;
    }
    return program;
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

Process::~Process() {
    if (errFd_ >= 0) ::close(errFd_);
    if (outFd_ >= 0) ::close(outFd_);
    // A child still running is left alone, and reaped in the background when it ends so
    // no zombie stays behind.
    if (pid_ > 0 && exitCode_ < 0) {
        int st;
        if (waitpid(pid_, &st, WNOHANG) == 0) detach();
    }
}

bool Process::start(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& opt) {
    if (pid_ > 0) return false;
    std::string exe = findInPath(program);
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : opt.env)
            if (x.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
        if (!overridden) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), opt.env.begin(), opt.env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int errPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
    auto closePipes = [&] {
        for (int* p : {errPipe, outPipe, execPipe})
            for (int i = 0; i < 2; ++i)
                if (p[i] >= 0) ::close(p[i]);
    };
    if ((opt.captureStderr && pipe2(errPipe, O_CLOEXEC) != 0) ||
        (opt.captureStdout && pipe2(outPipe, O_CLOEXEC) != 0) ||
        (opt.priority != 0 && pipe2(execPipe, O_CLOEXEC) != 0)) {
        int e = errno;
        closePipes();
        errno = e;
        return false;
    }

    // Without a priority to set, posix_spawn starts the program: its child shares the
    // caller's memory until the program runs, where fork would copy the page tables of all
    // of it and make each page the caller writes afterwards fault once (a process under the
    // address checker holds hundreds of megabytes; on a virtual machine such faults are dear:
    // a fork each second could take most of a test's time). It does what the fork's child
    // below does, and reports a failed start (chdir, exec) in its result.
    // The child started (error 0) and its pipes' ends kept, or the start failed (errno set).
    auto started = [&](pid_t pid, int error) {
        if (error != 0) {
            if (errPipe[0] >= 0) ::close(errPipe[0]);
            if (outPipe[0] >= 0) ::close(outPipe[0]);
            errno = error;
            return false;
        }
        pid_ = pid;
        exitCode_ = -1;
        errFd_ = errPipe[0];
        outFd_ = outPipe[0];
        return true;
    };
    if (opt.priority == 0) {
        posix_spawn_file_actions_t fa;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        short flags = POSIX_SPAWN_SETSIGMASK;
        if (opt.newSession) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr, flags);
        if (opt.nullStdio) {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&fa, 0, 1);
            posix_spawn_file_actions_adddup2(&fa, 0, 2);
        }
        if (errPipe[1] >= 0) posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
        if (outPipe[1] >= 0) posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
        // The child gets standard input, output and error only (as below).
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        if (!opt.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.workingFolder.c_str());
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (errPipe[1] >= 0) ::close(errPipe[1]);
        if (outPipe[1] >= 0) ::close(outPipe[1]);
        return started(pid, rc);
    }

    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        closePipes();
        errno = e;
        return false;
    }
    if (pid == 0) {
        if (opt.newSession) setsid();
        if (opt.priority != 0) setpriority(PRIO_PROCESS, 0, opt.priority);
        if (opt.nullStdio) {
            int nul = open("/dev/null", O_RDWR);
            if (nul >= 0) {
                dup2(nul, 0);
                dup2(nul, 1);
                dup2(nul, 2);
                if (nul > 2) close(nul);
            }
        }
        if (errPipe[1] >= 0) dup2(errPipe[1], 2);
        if (outPipe[1] >= 0) dup2(outPipe[1], 1);
        // The child gets standard input, output and error only: a descriptor someone opened
        // without close-on-exec (a listening socket) must not outlive the caller in it.
        const unsigned keep = static_cast<unsigned>(execPipe[1]);
        if (keep < 3) {
            ::close_range(3, ~0U, 0);
        } else {
            if (keep > 3) ::close_range(3, keep - 1, 0);
            ::close_range(keep + 1, ~0U, 0);
        }
        if (!opt.workingFolder.empty() && chdir(opt.workingFolder.c_str()) != 0) {
            int e = errno;
            (void)!write(execPipe[1], &e, sizeof e);
            _exit(127);
        }
        // restore default signal handling for the new program
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(exe.c_str(), argv.data(), envp.data());
        int e = errno;
        (void)!write(execPipe[1], &e, sizeof e);
        _exit(127);
    }
    ::close(execPipe[1]);
    if (errPipe[1] >= 0) ::close(errPipe[1]);
    if (outPipe[1] >= 0) ::close(outPipe[1]);
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(execPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(execPipe[0]);
    if (n > 0) {
        int st;
        waitpid(pid, &st, 0);
    }
    return started(pid, n > 0 ? (childErr != 0 ? childErr : ECHILD) : 0);
}

bool Process::wait(int timeoutMs) {
    if (pid_ <= 0) return true;
    if (exitCode_ >= 0) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int delay = 1;
    int pidFd = -1;
    bool triedPidFd = false;
    struct CloseFd {
        int& fd;
        ~CloseFd() {
            if (fd >= 0) ::close(fd);
        }
    } closeFd{pidFd};
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            exitCode_ = decodeStatus(st);
            return true;
        }
        if (r < 0 && errno != EINTR) return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        if (timeoutMs >= 0) {
            // Asleep until the child ends (its process descriptor becomes readable) or the
            // time is up; where the system has no such descriptors, in short steps.
            const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()).count();
            if (pidFd < 0 && !triedPidFd) {
                triedPidFd = true;
                pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
            }
            if (pidFd >= 0) {
                pollfd p{pidFd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(left + 1, 0, INT32_MAX))) > 0) {
                    // Told once: a process whose last threads still end is waited for in steps.
                    ::close(pidFd);
                    pidFd = -1;
                }
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            delay = delay < 20 ? delay * 2 : 20;
        }
    }
}

bool Process::running() { return pid_ > 0 && !wait(0); }

void Process::terminate(int graceMs) {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (!wait(graceMs)) {
        ::kill(pid_, SIGKILL);
        wait(-1);
    }
}

void Process::detach() {
    if (pid_ > 0 && exitCode_ < 0) {
        pid_t pid = pid_;
        std::thread([pid] {
            int st;
            waitpid(pid, &st, 0);
        }).detach();
    }
    pid_ = -1;
}

std::string Process::readPipe(int& fd, int timeoutMs, bool* eof) {
    if (eof) *eof = fd < 0;
    if (fd < 0) return {};
    struct pollfd p {fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return {};
    char buf[8192];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        ::close(fd);
        fd = -1;
        if (eof) *eof = true;
        return {};
    }
    return std::string(buf, static_cast<size_t>(n));
}

std::string Process::readStderr(int timeoutMs, bool* eof) { return readPipe(errFd_, timeoutMs, eof); }
std::string Process::readStdout(int timeoutMs, bool* eof) { return readPipe(outFd_, timeoutMs, eof); }

bool startDetached(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& opt) {
    Process p;
    if (!p.start(program, args, opt)) return false;
    p.detach();
    return true;
}

bool processAlive(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    // a zombie counts as dead
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) return true;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* rp = strrchr(buf, ')');
    return !(rp && rp[1] == ' ' && rp[2] == 'Z');
}

int currentProcessId() { return static_cast<int>(getpid()); }

Library::~Library() { unload(); }

Library::Library(Library&& o) noexcept : handle_(o.handle_), error_(std::move(o.error_)), path_(std::move(o.path_)) {
    o.handle_ = nullptr;
}

Library& Library::operator=(Library&& o) noexcept {
    if (this != &o) {
        unload();
        handle_ = o.handle_;
        error_ = std::move(o.error_);
        path_ = std::move(o.path_);
        o.handle_ = nullptr;
    }
    return *this;
}

bool Library::load(const std::string& path) {
    unload();
    path_ = path;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "cannot load library";
        return false;
    }
    error_.clear();
    return true;
}

void Library::unload() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

bool adjustThreadPriority(int increment) {
    // On Linux a thread id names just that thread for the nice value.
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, tid, std::clamp(now + increment, -20, 19)) == 0;
}

}  // namespace plat
