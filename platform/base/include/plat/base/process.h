#pragma once
// Child processes and dynamic libraries.
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct ProcessOptions {
    std::string workingFolder;     // empty: the caller's
    bool hidden = false;           // no window wanted (kept for callers; nothing to hide here)
    int priority = 0;              // nice increment: >0 lower, <0 higher (may need rights)
    bool captureStderr = false;    // read with Process::readStderr
    bool captureStdout = false;    // read with Process::readStdout
    bool newSession = false;       // detach from the caller's session (services)
    bool nullStdio = false;        // standard input, output and error on /dev/null (captures
                                   // still take theirs): the child keeps none of the caller's
    std::vector<std::string> env;  // extra "NAME=value" entries
};

class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts program (a path, or a name looked up in PATH) with args; no shell involved.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const ProcessOptions& opt = {});
    // Waits up to timeoutMs (negative: without limit). True when the process has ended.
    bool wait(int timeoutMs = -1);
    bool running();
    int exitCode() const { return exitCode_; }  // 128+signal when killed by a signal
    int pid() const { return pid_; }
    // SIGTERM, then SIGKILL after graceMs.
    void terminate(int graceMs = 2000);
    // Reads what is available (blocking up to timeoutMs for the first bytes); "" at end.
    // eof is set when the pipe has closed.
    std::string readStderr(int timeoutMs, bool* eof = nullptr);
    std::string readStdout(int timeoutMs, bool* eof = nullptr);
    // Leaves the child running without waiting for it.
    void detach();

private:
    std::string readPipe(int& fd, int timeoutMs, bool* eof);
    int pid_ = -1;
    int exitCode_ = -1;
    int errFd_ = -1;
    int outFd_ = -1;
};

// Start and forget (the child is reaped by a background waiter).
bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& opt = {});
bool processAlive(int pid);
int currentProcessId();

class Library {
public:
    Library() = default;
    explicit Library(const std::string& path) { load(path); }
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& o) noexcept;
    Library& operator=(Library&& o) noexcept;
    bool load(const std::string& path);
    void unload();
    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    template <class F> F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
private:
    void* handle_ = nullptr;
    std::string error_;
    std::string path_;
};

// Lowers (increment > 0) or raises the calling thread's own scheduling priority by a nice
// increment, leaving the process's other threads as they are. False when refused.
bool adjustThreadPriority(int increment);

} // namespace plat
