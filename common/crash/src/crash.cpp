/*
 * Catches fatal signals, writes a report of the fault and ends the process. InstallCrashHandler
 * runs while the program is healthy and copies all that the handler will need into fixed global
 * buffers. On a fault, Handler turns the signal into a CrashInfo, writes the log and an optional
 * dump, may start other programs, and exits. The formatting functions work in buffers their caller
 * supplies, so CSeException uses the same ones for its strings in ordinary code.
 */
#include "crash/crash.h"
#include "hexdigits.h"

#include <atomic>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace ndx {
namespace {

// Text into a fixed buffer, without allocating: usable inside the signal handler.
class Out {
public:
    Out(char* buf, size_t size) : m_buf(buf), m_size(size) {
        if (m_size)
            m_buf[0] = 0;
    }
    // A null pointer adds nothing.
    Out& S(const char* s) {
        while (s && *s)
            Put(*s++);
        return *this;
    }
    // digits may be at most 16, the size of tmp.
    Out& Hex(uint64_t v, int digits) {
        char tmp[16];
        ndx::crash::HexDigits(v, digits, tmp);
        for (int i = 0; i < digits; ++i)
            Put(tmp[i]);
        return *this;
    }
    size_t Len() const { return m_len; }

private:
    // Keeps one byte for the terminating zero and drops what no longer fits. m_len counts stored
    // characters only, so Len stays below the buffer's size and can serve as an offset into it.
    // With a size of 0 nothing is written at all.
    void Put(char c) {
        if (m_len + 1 < m_size) {
            m_buf[m_len++] = c;
            m_buf[m_len] = 0;
        }
    }
    char* m_buf;
    size_t m_size;
    size_t m_len = 0;
};

// As wide as the labels of the first lines, so that continued lines align beneath them.
constexpr const char* kContinue = "               : ";

// Arrays instead of strings, so that the handler reads them without touching the allocator. An
// empty dumpPath, dialog or report switches that step off.
struct Options {
    CrashReportForm form = CrashReportForm::CriticalError;
    char appName[128] = "";
    char logPath[1024] = "";
    char dumpPath[1024] = "";
    char support[256] = "";
    char dialog[1024] = "";
    char report[1024] = "";
    // Taken before any fault: none of these can be looked up inside the handler.
    char location[256] = "";
    char programPath[1024] = "";
    char programName[256] = "";
    char userName[256] = "";
    long utcOffset = 0;
    int processors = 1;
};
Options g_options;
std::atomic<bool> g_installed{false};
// Counts entries into the handler; the first one alone writes the report.
std::atomic<int> g_inHandler{0};
// Static, so that its 24 KiB do not come out of the 64 KiB alternate stack.
char g_report[24576];

// Cuts off what does not fit: an array of 128 keeps 127 characters. strncpy writes no terminator
// when the source fills the space, hence the zero set by hand.
void Copy(char* dst, size_t size, const std::string& src) {
    std::strncpy(dst, src.c_str(), size - 1);
    dst[size - 1] = 0;
}

// Reads a word of this process's memory without faulting on an unmapped address.
bool ReadWord(uint64_t addr, uint64_t& value) {
    // The kernel does the copying and reports a bad address as an error, where a plain load would
    // raise a second fault inside the handler. A partly read word counts as unreadable.
    iovec local{&value, sizeof value};
    iovec remote{reinterpret_cast<void*>(addr), sizeof value};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof value);
}

// Maps the signal and its detail code to a report code. A signal not listed gives 0, a code
// without a name.
uint32_t CodeOf(int sig, const siginfo_t* si, const ucontext_t* uc) {
    switch (sig) {
    case SIGSEGV: {
#if defined(__x86_64__)
        // A fault right below the stack pointer is the stack running out.
        const uint64_t sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
        const uint64_t addr = reinterpret_cast<uint64_t>(si->si_addr);
        // These two codes mark faults found by the kernel; a SIGSEGV sent by kill has another code
        // and stays an access violation. The window reaches from 64 KiB below the stack pointer to
        // 256 bytes above it: with sp at 0x7ffe1000, a touch at 0x7ffe0ff8 counts as overflow and
        // one at 0x10 does not.
        if (si->si_code == SEGV_MAPERR || si->si_code == SEGV_ACCERR)
            if (addr + 65536 >= sp && addr <= sp + 256)
                return kExcStackOverflow;
#else
        (void)uc;
#endif
        return kExcAccessViolation;
    }
    case SIGBUS:
        return si->si_code == BUS_ADRALN ? kExcDatatypeMisalignment : kExcInPageError;
    case SIGFPE:
        switch (si->si_code) {
        case FPE_INTDIV: return kExcIntDivideByZero;
        case FPE_INTOVF: return kExcIntOverflow;
        case FPE_FLTDIV: return kExcFltDivideByZero;
        case FPE_FLTOVF: return kExcFltOverflow;
        case FPE_FLTUND: return kExcFltUnderflow;
        case FPE_FLTRES: return kExcFltInexactResult;
        case FPE_FLTSUB: return kExcArrayBoundsExceeded;
        default: return kExcFltInvalidOperation;
        }
    case SIGILL:
        return si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG ? kExcPrivInstruction
                                                                        : kExcIllegalInstruction;
    case SIGTRAP:
        return kExcBreakpoint;
    case SIGABRT:
        return kExcFatalAppExit;
    default:
        return 0;
    }
}

void Fill(CrashInfo& info, int sig, const siginfo_t* si, const ucontext_t* uc) {
    info.code = CodeOf(sig, si, uc);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    // The order has to match the comment at CrashInfo::regs and the names in FormatRegisters. One
    // saved word packs cs in its lowest 16 bits, then gs, then fs. The signal context is not asked
    // for ss, ds and es, which are reported as 0.
    const uint64_t regs[16] = {
        uint64_t(g[REG_RAX]), csgsfs & 0xFFFF,         uint64_t(g[REG_RIP]), uint64_t(g[REG_EFL]),
        uint64_t(g[REG_RBX]), 0,                       uint64_t(g[REG_RSP]), uint64_t(g[REG_RBP]),
        uint64_t(g[REG_RCX]), 0,                       uint64_t(g[REG_RSI]), (csgsfs >> 32) & 0xFFFF,
        uint64_t(g[REG_RDX]), 0,                       uint64_t(g[REG_RDI]), (csgsfs >> 16) & 0xFFFF};
    std::memcpy(info.regs, regs, sizeof regs);
    info.address = uint64_t(g[REG_RIP]);
    if (info.code == kExcAccessViolation || info.code == kExcStackOverflow) {
        info.accessAddress = reinterpret_cast<uint64_t>(si->si_addr);
        // Bit 1 of the processor's page-fault error code is set for a write.
        info.write = (g[REG_ERR] & 2) != 0;
    }
    // Return addresses along the frame-pointer chain.
    uint64_t frame = uint64_t(g[REG_RBP]);
    // Each frame holds the caller's frame pointer and, 8 bytes on, the return address. Code built
    // without frame pointers may leave anything in rbp, so both words go through ReadWord, and the
    // first unreadable one ends the trace.
    for (int i = 0; i < 32 && frame; ++i) {
        uint64_t next = 0, ret = 0;
        if (!ReadWord(frame, next) || !ReadWord(frame + 8, ret))
            break;
        info.stack[i] = ret;
        // Callers lie at higher addresses, so a link that does not climb means a damaged chain or
        // a loop. The return address of this frame has been stored already.
        if (next <= frame)
            break;
        frame = next;
    }
#else
    info.address = reinterpret_cast<uint64_t>(si->si_addr);
#endif
}

// Starts program with one argument, not waited for; its own session, so it outlives us.
// _Fork, unlike fork, runs no fork handlers: those take locks (the allocator's, the address
// checker's) that a thread may have held when this process was itself forked or faulted,
// and waiting on them here would hang the crashed process instead of ending it.
void Start(char* program, char* argument) {
    // If the fork fails, the parent simply carries on without the helper. In the child a failed
    // exec ends with _exit, so it never returns into the handler's code.
    const pid_t pid = ::_Fork();
    if (pid == 0) {
        ::setsid();
        char* const argv[] = {program, argument, nullptr};
        ::execv(program, argv);
        ::_exit(127);
    }
}

// Continues after a short write where it ended.
void WriteAll(int fd, const char* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        const ssize_t w = ::write(fd, data + done, len - done);
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
}

// Runs on the alternate stack and does not return. A second entry, such as another kind of signal
// raised while the report is being written, skips everything and goes straight to the exit instead
// of starting over.
void Handler(int sig, siginfo_t* si, void* ctx) {
    if (g_inHandler.fetch_add(1) == 0) {
        CrashInfo info;
        Fill(info, sig, si, static_cast<ucontext_t*>(ctx));
        // Truncated on opening, so the log holds the latest crash only; readable by its owner
        // alone. A failure to open it does not stop the remaining steps.
        const int fd = ::open(g_options.logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (g_options.form == CrashReportForm::ExceptionRecord) {
            RecordContext rc;
            rc.programName = g_options.programName;
            rc.programPath = g_options.programPath;
            rc.userName = g_options.userName;
            rc.location = g_options.location;
            rc.utcOffset = g_options.utcOffset;
            rc.processors = g_options.processors;
            if (fd >= 0) {
                WriteExceptionRecord(fd, info, ctx, rc);
                // The full record goes to the file, and the error output gets one line pointing to
                // it.
                const char* tail[] = {g_options.programName, ": ", ExceptionDescription(info.code), ", see ",
                                      g_options.logPath, "\n"};
                for (const char* t : tail)
                    WriteAll(STDERR_FILENO, t, std::strlen(t));
            } else {
                WriteAll(STDERR_FILENO, "Error creating exception report\r\n", 33);
            }
        } else {
            const size_t len = FormatCrashReport(info, g_options.appName, g_options.support, g_report, sizeof g_report);
            if (fd >= 0)
                WriteAll(fd, g_report, len);
            // In this form the whole text goes to the error output too, even when the log could
            // not be opened.
            WriteAll(STDERR_FILENO, g_report, len);
        }
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        if (g_options.dumpPath[0]) {
            // Opened separately from the log, so either file can be missing without costing the
            // other.
            const int dump = ::open(g_options.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (dump >= 0) {
                WriteCrashDump(dump, sig, info, ctx);
                ::fsync(dump);
                ::close(dump);
            }
        }
        // A debugger has the fault already; nobody else needs to hear of it.
        if (!ProcessIsTraced()) {
            // The report is shown by another program: a dialog here would hold the process
            // (and whatever it holds) until someone answers it.
            if (g_options.dialog[0] && DesktopShowsDialogs())
                Start(g_options.dialog, g_options.logPath);
            if (g_options.report[0])
                Start(g_options.report, g_options.programName);
        }
    }
    ::_exit(kCrashExitCode);
}

} // namespace

// The offscreen platform setting wins over the display variables. Those two count by being set,
// whatever their value.
bool DesktopShowsDialogs() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && std::strcmp(qpa, "offscreen") == 0)
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Knows more codes than CodeOf produces, since a CSeException may carry any. kExcFatalAppExit is
// not among them and gives null.
const char* ExceptionName(uint32_t code) {
    switch (code) {
    case 0x80000001: return "GUARD_PAGE";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0x80000003: return "BREAKPOINT";
    case 0x80000004: return "SINGLE_STEP";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC0000008: return "INVALID_HANDLE";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "INVALID_DISPOSITION";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "FLT_INEXACT_RESULT";
    case 0xC0000090: return "FLT_INVALID_OPERATION";
    case 0xC0000091: return "FLT_OVERFLOW";
    case 0xC0000092: return "FLT_STACK_CHECK";
    case 0xC0000093: return "FLT_UNDERFLOW";
    case 0xC0000094: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "INT_OVERFLOW";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000FD: return "STACK_OVERFLOW";
    default: return nullptr;
    }
}

size_t FormatExceptionInfo(const CrashInfo& info, char* buf, size_t size) {
    Out o(buf, size);
    // Type and address of the access are shown for access violations alone. A stack overflow
    // prints NA and zeros although Fill stored its address.
    const bool av = info.code == kExcAccessViolation;
    o.S("Exception      : ").Hex(info.code, 8).S("\r\n");
    o.S("Address        : ").Hex(info.address, 16).S("\r\n");
    o.S("Access Type    : ").S(av ? (info.write ? "write" : "read") : "NA").S("\r\n");
    o.S("Access Address : ").Hex(av ? info.accessAddress : 0, 16).S("\r\n");
    return o.Len();
}

// Prints four lines of four registers, where index k picks both the name and the value.
size_t FormatRegisters(const CrashInfo& info, char* buf, size_t size) {
    Out o(buf, size);
    static const char* const names[16] = {"RAX", "CS", "RIP", "EFLGS", "RBX", "SS", "RSP", "RBP",
                                          "RCX", "DS", "RSI", "FS",    "RDX", "ES", "RDI", "GS"};
    for (int line = 0; line < 4; ++line) {
        o.S(line == 0 ? "Registers      : " : kContinue);
        for (int i = 0; i < 4; ++i) {
            const int k = line * 4 + i;
            // Two-letter names ending in S are the segment registers, shown with 4 digits; RSP and
            // RSI fail the test on their third character. EFLGS, at index 3, gets 8 digits and the
            // others 16.
            const bool segment = names[k][1] == 'S' && names[k][2] == 0;
            if (i)
                o.S(" ");
            o.S(names[k]).S("=").Hex(info.regs[k], segment ? 4 : k == 3 ? 8 : 16);
        }
        o.S("\r\n");
    }
    return o.Len();
}

size_t FormatStackTrace(const CrashInfo& info, char* buf, size_t size) {
    Out o(buf, size);
    // 8 lines of 4 cover the 32 entries of info.stack. Unused ones appear as zeros, so the block
    // has the same length for every fault.
    for (int line = 0; line < 8; ++line) {
        o.S(line == 0 ? "Stack Trace    : " : kContinue);
        for (int i = 0; i < 4; ++i) {
            if (i)
                o.S(" ");
            o.Hex(info.stack[line * 4 + i], 16);
        }
        o.S("\r\n");
    }
    return o.Len();
}

size_t FormatCrashReport(const CrashInfo& info, const char* appName, const char* support, char* buf,
                         size_t size) {
    Out o(buf, size);
    o.S("There has been a critical error in ").S(appName).S("\r\n\r\nReport this information to ").S(support);
    o.S("\r\n\r\n");
    // Each part is appended at buf + len with the space that is left. Since a part's length is
    // less than its space, size - len does not fall below 1 for a non-empty buffer, and a buffer
    // that is too small just cuts the report off.
    size_t len = o.Len();
    len += FormatExceptionInfo(info, buf + len, size - len);
    Out a(buf + len, size - len);
    a.S("\r\n");
    len += a.Len();
    len += FormatRegisters(info, buf + len, size - len);
    Out b(buf + len, size - len);
    b.S("\r\n");
    len += b.Len();
    len += FormatStackTrace(info, buf + len, size - len);
    return len;
}

void PrepareThreadForCrashReports() {
    // An alternate stack belongs to one thread, so each thread owns its own block, released when
    // the thread ends. A repeated call on the same thread finds it and does nothing.
    static thread_local std::unique_ptr<char[]> stack;
    if (stack)
        return;
    const size_t size = 64 * 1024;
    stack.reset(new char[size]);
    stack_t ss{};
    ss.ss_sp = stack.get();
    ss.ss_size = size;
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);
}

// Does the allocating and looking up that a signal handler must not do. The order matters: the
// options are complete before the signals are connected, so a fault right afterwards finds them
// filled in.
void InstallCrashHandler(const CrashOptions& options) {
    plat::makeFolders(options.logFolder);
    g_options.form = options.form;
    Copy(g_options.appName, sizeof g_options.appName, options.appName);
    Copy(g_options.logPath, sizeof g_options.logPath, plat::joinPath(options.logFolder, "ERRORLOG.TXT"));
    Copy(g_options.dumpPath, sizeof g_options.dumpPath,
         options.writeDump ? plat::joinPath(options.logFolder, "CRASH.DMP") : std::string());
    Copy(g_options.support, sizeof g_options.support, options.support);
    Copy(g_options.dialog, sizeof g_options.dialog, options.dialogProgram);
    Copy(g_options.report, sizeof g_options.report, options.reportProgram);
    Copy(g_options.location, sizeof g_options.location, options.location);
    const std::string exe = plat::executablePath();
    Copy(g_options.programPath, sizeof g_options.programPath, exe);
    // Without a slash the search gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string.
    std::string name = exe.substr(exe.find_last_of('/') + 1);
    // Removes the last extension only: rec.bin becomes rec, and a.b.c becomes a.b. A leading dot
    // is part of the name and stays.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    Copy(g_options.programName, sizeof g_options.programName, name);
    char pwbuf[4096];
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry leaves the name empty.
    Copy(g_options.userName, sizeof g_options.userName,
         ::getpwuid_r(::getuid(), &pw, pwbuf, sizeof pwbuf, &found) == 0 && found ? found->pw_name : "");
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    // Fixed at installation, so a later change to or from summer time is not followed until the
    // next call.
    g_options.utcOffset = local.tm_gmtoff;
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; one processor is assumed then.
    g_options.processors = cpus > 0 ? static_cast<int>(cpus) : 1;
    // Stands before the early return, so a repeated call from another thread still gives that
    // thread its stack.
    PrepareThreadForCrashReports();
    // Later calls stop here: they have replaced the options, and the signals are already
    // connected.
    if (g_installed.exchange(true))
        return;
    struct sigaction sa{};
    sa.sa_sigaction = &Handler;
    // SA_ONSTACK is what lets a stack overflow be reported, as the normal stack has no room left
    // for the handler. SA_SIGINFO supplies the fault address and the registers.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace ndx

namespace ndx {

// The buffer is ample: the longest name has 24 characters and the numbers have fixed widths. text
// is set in both cases, so a caller can show it without looking at the result.
bool CSeException::GetErrorText(std::string& text) const {
    const char* name = ExceptionName(m_info.code);
    if (!name) {
        text = "Unknown exception.";
        return false;
    }
    char buf[256];
    if (m_info.code == kExcAccessViolation)
        std::snprintf(buf, sizeof buf, "Exception %s (0x%.8x) at address 0x%.16llx trying to %s address 0x%.16llx.", name,
                      m_info.code, static_cast<unsigned long long>(m_info.address), m_info.write ? "write" : "read",
                      static_cast<unsigned long long>(m_info.accessAddress));
    else
        std::snprintf(buf, sizeof buf, "Exception %s (0x%.8x) at address 0x%.16llx.", name, m_info.code,
                      static_cast<unsigned long long>(m_info.address));
    text = buf;
    return true;
}

// True means that the text was delivered, not that the code is known: "Unknown exception." also
// succeeds. That text has 18 characters and so needs a buffer of 19. helpContext is set to 0 even
// when the call fails.
bool CSeException::GetErrorMessage(char* buf, size_t size, unsigned* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    std::string text;
    GetErrorText(text);
    if (!buf || size == 0)
        return false;
    if (text.size() >= size) {
        buf[0] = 0;
        return false;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

// The prefix ndx:: is needed because the member hides the free function of the same name. The
// block takes at most 121 characters.
std::string CSeException::FormatExceptionInfo() const {
    char buf[512];
    return std::string(buf, ndx::FormatExceptionInfo(m_info, buf, sizeof buf));
}

std::string CSeException::FormatRegisters() const {
    char buf[1024];
    return std::string(buf, ndx::FormatRegisters(m_info, buf, sizeof buf));
}

// The block has a fixed length of 8 lines of 86 characters, 688 in all, well within the buffer.
std::string CSeException::FormatStackTrace() const {
    char buf[2048];
    return std::string(buf, ndx::FormatStackTrace(m_info, buf, sizeof buf));
}

// Built from strings and therefore for ordinary code, not for the signal handler, which uses
// FormatCrashReport. The blocks are the same, with the version added and another wording of the
// request.
std::string CriticalErrorText(const CSeException& e, const std::string& appName, const std::string& support,
                              const std::string& version) {
    return "There has been a critical error in " + appName + "\r\n\r\nA copy of this information should be reported at " +
           support + "\r\n\r\nVersion        : " + version + "\r\n" + e.FormatExceptionInfo() + "\r\n" +
           e.FormatRegisters() + "\r\n" + e.FormatStackTrace();
}

} // namespace ndx
