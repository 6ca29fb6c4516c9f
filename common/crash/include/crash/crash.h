#pragma once
// Crash reports of the suite's programs. A fault of the processor (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, a stack overflow) is caught on an alternate stack and mapped to the
// exception code the reports have always named; the handler writes Logs/ERRORLOG.TXT with
// the exception, register and stack blocks, lets another program show the report, and
// ends the process with exit code 3 (a supervisor restarts it).
#include <cstdint>
#include <string>

namespace ndx {

// Exception codes of the reports.
enum : uint32_t {
    kExcAccessViolation = 0xC0000005,
    kExcInPageError = 0xC0000006,
    kExcDatatypeMisalignment = 0x80000002,
    kExcBreakpoint = 0x80000003,
    kExcIllegalInstruction = 0xC000001D,
    kExcPrivInstruction = 0xC0000096,
    kExcIntDivideByZero = 0xC0000094,
    kExcIntOverflow = 0xC0000095,
    kExcFltDivideByZero = 0xC000008E,
    kExcFltInexactResult = 0xC000008F,
    kExcFltInvalidOperation = 0xC0000090,
    kExcFltOverflow = 0xC0000091,
    kExcFltUnderflow = 0xC0000093,
    kExcArrayBoundsExceeded = 0xC000008C,
    kExcStackOverflow = 0xC00000FD,
};

inline constexpr int kCrashExitCode = 3;

// What one fault carries into the report.
struct CrashInfo {
    uint32_t code = 0;
    uint64_t address = 0;        // where the fault happened
    bool write = false;          // access violations: a write (else a read)
    uint64_t accessAddress = 0;  // access violations: the address touched
    // rax, cs, rip, eflags, rbx, ss, rsp, rbp, rcx, ds, rsi, fs, rdx, es, rdi, gs
    uint64_t regs[16] = {};
    uint64_t stack[32] = {};     // return addresses along the frame chain, 0 past its end
};

// The code's name as the reports give it ("ACCESS_VIOLATION"); null for an unknown code.
const char* ExceptionName(uint32_t code);

// The three report blocks, and the whole report text. Each writes at most size bytes
// (with the terminating zero) into out and returns the length; none allocates, so the
// signal handler uses them too.
size_t FormatExceptionInfo(const CrashInfo& info, char* out, size_t size);
size_t FormatRegisters(const CrashInfo& info, char* out, size_t size);
size_t FormatStackTrace(const CrashInfo& info, char* out, size_t size);
size_t FormatCrashReport(const CrashInfo& info, const char* appName, const char* support, char* out,
                         size_t size);

struct CrashOptions {
    std::string appName;     // "ZTVRec"
    std::string logFolder;   // where ERRORLOG.TXT goes (created now)
    std::string support;     // the address the report asks to send it to
    // A program started with the report's path to show it ("Critical Error"); only when a
    // desktop is there to show it on. Empty: none.
    std::string dialogProgram;
};

// Installs the handler for the process (alternate stack for the calling thread).
// Calling it again replaces the options.
void InstallCrashHandler(const CrashOptions& options);
// Gives the calling thread an alternate stack so that its stack overflow is reported too.
void PrepareThreadForCrashReports();

} // namespace ndx
