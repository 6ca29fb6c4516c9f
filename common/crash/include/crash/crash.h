#pragma once
// Crash reports of the suite's programs. A fault of the processor (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, a stack overflow) or an abort is caught on an alternate stack and mapped
// to the exception code the reports have always named; the handler writes Logs/ERRORLOG.TXT
// in one of two forms (below), optionally Logs/CRASH.DMP, lets another program show or
// send the report, and ends the process with exit code 3 (a supervisor restarts it).
// Faults are never turned into C++ exceptions.
//
// CRASH.DMP (all numbers little-endian):
//   header, 64 bytes: "NDXDUMP1" | u32 format version (1) | u32 signal | u32 exception code
//     | u32 process id | u64 fault address | u64 access address | u64 time (Unix seconds)
//     | u32 section count | 12 zero bytes
//   then per section: u32 type | u32 0 | u64 length | length bytes of data
//     type 1 registers: the thread's general registers as u64 in the kernel's order
//       (r8..r15, rdi, rsi, rbp, rbx, rdx, rax, rcx, rsp, rip, eflags, csgsfs, err, trapno,
//       oldmask, cr2 on x86-64)
//     type 2 stack: u64 address of the first byte, then the bytes from the stack pointer
//       (from the stack's lowest page when the pointer ran past it) up to the end of its
//       mapping, at most 64 KiB
//     type 3 memory map: the text of /proc/self/maps at the time of the fault
#include <cstdint>
#include <exception>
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
    kExcFatalAppExit = 0x40000015,  // abort()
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

// Whether a desktop is there to show a dialog on (not a headless display); safe in the
// signal handler.
bool DesktopShowsDialogs();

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

// Description of a code as the exception record names it ("an Access Violation"); "an
// Unknown exception type" for a code it does not know.
const char* ExceptionDescription(uint32_t code);

// The exception record (ERRORLOG.TXT of the shell and the configuration program): what
// faulted where, when, on which machine, the registers, the code bytes, the stack and the
// loaded modules. Written through fd in pieces; async-signal-safe. ucontext may be null
// (no registers, stack or code bytes then).
struct RecordContext {
    const char* programName = "";   // file name without folder and extension
    const char* programPath = "";   // "Unknown" when empty
    const char* userName = "";      // "Unknown" when empty
    const char* location = "";
    long utcOffset = 0;             // seconds east of UTC, for the time line
    int processors = 1;
};
void WriteExceptionRecord(int fd, const CrashInfo& info, const void* ucontext, const RecordContext& ctx);
// Whether a debugger traces this process; async-signal-safe.
bool ProcessIsTraced();
// CRASH.DMP (layout above); async-signal-safe.
bool WriteCrashDump(int fd, int sig, const CrashInfo& info, const void* ucontext);

enum class CrashReportForm {
    CriticalError,    // the three report blocks under "There has been a critical error in"
    ExceptionRecord,  // WriteExceptionRecord
};

struct CrashOptions {
    CrashReportForm form = CrashReportForm::CriticalError;
    std::string appName;     // "ZTVRec"
    std::string logFolder;   // where ERRORLOG.TXT goes (created now)
    std::string support;     // the address the report asks to send it to
    // A program started with the report's path to show it ("Critical Error"); only when a
    // desktop is there to show it on. Empty: none.
    std::string dialogProgram;
    // ExceptionRecord form: where the record says the handler was called.
    std::string location;
    bool writeDump = false;  // also Logs/CRASH.DMP
    // A program started with the crashed program's file name (without folder) as its one
    // argument, after the files are written; never while a debugger traces the process.
    // Empty: none.
    std::string reportProgram;
};

// Installs the handler for the process (alternate stack for the calling thread).
// Calling it again replaces the options.
void InstallCrashHandler(const CrashOptions& options);
// Gives the calling thread an alternate stack so that its stack overflow is reported too.
void PrepareThreadForCrashReports();

} // namespace ndx

namespace ndx {

// A fault the code itself reports as an exception (faults of the processor never become
// one; they end the process through the handler above). Carries the fault's information
// and gives its description and the three report blocks.
class CSeException : public std::exception {
public:
    explicit CSeException(const CrashInfo& info) : m_info(info) {}
    uint32_t GetSeCode() const { return m_info.code; }
    const CrashInfo& GetInfo() const { return m_info; }
    // "Exception ACCESS_VIOLATION (0xc0000005) at address 0x... trying to write address
    // 0x...."; "Unknown exception." (and false) for a code without a name.
    bool GetErrorText(std::string& text) const;
    // The description into buf when it fits (false and an empty buf otherwise).
    bool GetErrorMessage(char* buf, size_t size, unsigned* helpContext = nullptr) const;
    std::string FormatExceptionInfo() const;
    std::string FormatRegisters() const;
    std::string FormatStackTrace() const;
    const char* what() const noexcept override { return "structured exception"; }

private:
    CrashInfo m_info;
};

// The critical-error text of an exception: "There has been a critical error in <app>",
// where to report it, the version, then the three blocks.
std::string CriticalErrorText(const CSeException& e, const std::string& appName, const std::string& support,
                              const std::string& version);

} // namespace ndx
