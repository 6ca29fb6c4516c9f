// Faults in a child process: each ends with exit code 3 and a report naming its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "crash/crash.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace {

// The faults themselves, not the sanitizers' reports of them.
#define NDX_RAW_FAULT __attribute__((no_sanitize("undefined", "address"), noinline))

// Volatile, so the compiler must load the value at run time and cannot fold 10 / g_zero or drop
// the assignments that use it as a sink. The faults run in a forked child, so what they store here
// does not reach the parent's copy, which stays 0 for the next case.
volatile int g_zero = 0;
// The pointer itself is volatile, not the int it points to, so the compiler cannot assume it is
// null and replace the access with something else.
int* volatile g_null = nullptr;
// Read on each call of Recurse, so the compiler cannot prove that the recursion has no end and
// reshape it.
volatile bool g_deeper = true;

// Uses up the stack. The 512-byte volatile array makes each frame large, and adding pad[0] after
// the inner call returns keeps that frame alive, so the call cannot become a loop. On a stack of 8
// MiB, for instance, fewer than 8388608 / 512 = 16384 calls are enough.
NDX_RAW_FAULT int Recurse(int n) {
    volatile char pad[512];
    pad[0] = static_cast<char>(n);
    return (g_deeper ? Recurse(n + 1) : 0) + pad[0];
}

// One row of the first test. The name also forms the log folder, so it must differ from row to
// row, or one case could read another's report.
struct Fault {
    const char* name;
    void (*run)();
    uint32_t code;
    const char* access;  // access type line
};

NDX_RAW_FAULT void WriteNull() { *g_null = 1; }
NDX_RAW_FAULT void ReadNull() { g_zero = *g_null; }
// On x86-64 an integer division by zero raises SIGFPE; the result is not stored.
NDX_RAW_FAULT void DivideByZero() { g_zero = 10 / g_zero; }
void StackOverflow() { g_zero = Recurse(0); }
// On x86-64 this executes an undefined instruction, which raises SIGILL.
void Illegal() { __builtin_trap(); }
// Raises SIGABRT, used only by the exception record test below.
void Abort() { std::abort(); }

// Leaves the form, the dump and the report program at their defaults; the test that uses it looks
// for the name and support address set here in the report.
ndx::CrashOptions CriticalErrorOptions(const std::string& folder) {
    ndx::CrashOptions o;
    o.appName = "CrashTest";
    o.logFolder = folder;
    o.support = "support@example.invalid";
    return o;
}

// Runs fault in a child with the handler installed; its exit status and report. A traced
// child is run under this process as its debugger.
std::pair<int, std::string> RunChild(void (*fault)(), const ndx::CrashOptions& options, bool traced = false) {
    // The handler is installed in the child alone, so the test process keeps its own signal
    // handling and survives every fault.
    const pid_t pid = fork();
    if (pid == 0) {
        // Done before the fault, so this process is already the child's tracer when the signal
        // arrives.
        if (traced)
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ndx::InstallCrashHandler(options);
        fault();
        // Reached only if the fault did not end the child; the status 0 then fails the test, which
        // expects 3. _exit skips the exit handlers and buffered output that the child inherited
        // from the test program.
        _exit(0);
    }
    int status = 0;
    // A traced child stops at each signal and waits for its tracer. Continuing it with the same
    // signal delivers that signal to its handler; passing 0 would discard it. An untraced child's
    // stops are not reported by this waitpid, so the loop ends at its first result.
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status))
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(intptr_t(WSTOPSIG(status))));
    // Death by a signal comes back as a negative number, such as -11 for SIGSEGV, so it cannot be
    // taken for an exit code. A report that cannot be read becomes an empty string, and the
    // searches in the tests then fail.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
            plat::readFile(plat::joinPath(options.logFolder, "ERRORLOG.TXT")).value_or("")};
}

TEST(CrashReport, EachFaultEndsWithCodeThreeAndItsReport) {
    const Fault faults[] = {
        {"write", &WriteNull, ndx::kExcAccessViolation, "Access Type    : write\r\n"},
        {"read", &ReadNull, ndx::kExcAccessViolation, "Access Type    : read\r\n"},
        {"divide", &DivideByZero, ndx::kExcIntDivideByZero, "Access Type    : NA\r\n"},
        {"stack", &StackOverflow, ndx::kExcStackOverflow, "Access Type    : NA\r\n"},
        {"illegal", &Illegal, ndx::kExcIllegalInstruction, "Access Type    : NA\r\n"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // A folder for each fault keeps one case from passing on the report another has written.
        const std::string folder = plat::joinPath(ndx::test::home(), std::string("Logs-") + f.name);
        auto [rc, report] = RunChild(f.run, CriticalErrorOptions(folder));
        EXPECT_EQ(rc, ndx::kCrashExitCode);
        // The formatted line takes 17 characters of label, 8 hex digits and the line end, 27 in
        // all, plus the terminator.
        char code[32];
        std::snprintf(code, sizeof code, "Exception      : %.8x\r\n", f.code);
        EXPECT_NE(report.find("There has been a critical error in CrashTest\r\n\r\nReport this information to "
                              "support@example.invalid"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(code), std::string::npos) << report;
        EXPECT_NE(report.find(f.access), std::string::npos) << report;
        EXPECT_NE(report.find("\r\nRegisters      : RAX="), std::string::npos);
        EXPECT_NE(report.find("\r\nStack Trace    : "), std::string::npos);
    }
}

// The crash-report stand-in's lines so far.
std::string ReportLines() {
    // A log that cannot be read counts as one with no lines, which is the state before the first
    // report.
    return plat::readFile(plat::joinPath(plat::dataFolder(), "Logs/CrashReports.log")).value_or("");
}

// Waits (bounded) until the stand-in has written count lines.
std::string WaitForReportLines(size_t count) {
    // The steady clock is not moved by changes to the system time. When the limit passes, the
    // lines found so far are returned and the caller's checks fail, instead of the test hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string lines = ReportLines();
    // Line ends are counted, so a line that is still being written does not count yet.
    while (static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) < count &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = ReportLines();
    }
    return lines;
}

// Copies the bytes because the offset need not be aligned, and reads them in the machine's own
// byte order. The range is not checked: the caller must first make sure that at + 4 lies within
// the string.
uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
// As U32, for 8 bytes.
uint64_t U64(const std::string& s, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, s.data() + at, 8);
    return v;
}

// The shell's form: the exception record, the dump and the report program; and a
// debugger that traces the process gets the fault without the report program.
TEST(CrashReport, ExceptionRecordDumpAndReportProgram) {
    // One fault and what its log and dump must hold. A null access skips the search for the access
    // line and, together with SIGSEGV, marks the stack overflow.
    struct Case {
        const char* name;
        void (*run)();
        int signal;
        const char* first;   // start of the first line
        const char* access;  // the access-violation line, or null
    };
    const Case cases[] = {
        {"write", &WriteNull, SIGSEGV, "ndx_crash_tests caused an Access Violation (0xc0000005) \r\nin module ndx_crash_tests at ",
         "Write to location 0000000000000000 caused an access violation.\r\n"},
        {"read", &ReadNull, SIGSEGV, "ndx_crash_tests caused an Access Violation (0xc0000005) \r\nin module ndx_crash_tests at ",
         "Read from location 0000000000000000 caused an access violation.\r\n"},
        {"divide", &DivideByZero, SIGFPE, "ndx_crash_tests caused an Integer Divide by Zero (0xc0000094) \r\n", nullptr},
        {"stack", &StackOverflow, SIGSEGV, "ndx_crash_tests caused a Stack Overflow (0xc00000fd) \r\n", nullptr},
        {"abort", &Abort, SIGABRT, "ndx_crash_tests caused an Unknown exception type (0x40000015) \r\n", nullptr},
    };
    const std::string reporter = std::string(NDX_STAGE_DIR) + "/NDXCrashReport";
    // The log may already hold lines from earlier runs or tests, so the expected count starts from
    // what is there now.
    const std::string earlier = ReportLines();
    size_t reported = static_cast<size_t>(std::count(earlier.begin(), earlier.end(), '\n'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ndx::CrashOptions o;
        o.form = ndx::CrashReportForm::ExceptionRecord;
        o.appName = "CrashTest";
        o.logFolder = plat::joinPath(ndx::test::home(), std::string("Record-") + c.name);
        o.location = "crash_tests.cpp - RunChild";
        o.writeDump = true;
        o.reportProgram = reporter;
        auto [rc, log] = RunChild(c.run, o);
        EXPECT_EQ(rc, ndx::kCrashExitCode);
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // log begins with the text.
        EXPECT_EQ(log.rfind(c.first, 0), 0u) << log.substr(0, 400);
        for (const char* line : {"\r\n\r\nException handler called in crash_tests.cpp - RunChild.\r\nError occurred at ",
                                 " processor(s), type 8664.\r\n", "% memory in use.\r\n",
                                 " MBytes user address space free.\r\n", "\r\nContext:\r\nRDI:    0x",
                                 "\r\nBytes at CS:RIP:\r\n", "\r\n\r\nStack:\r\n0x", "\r\nModule 1\r\n",
                                 "\r\nVersion Information:\r\n   Company:    ",
                                 "\r\n\r\n===== [end of ERRORLOG.TXT] =====\r\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line;
        EXPECT_NE(log.find(std::string(", run by ")), std::string::npos);
        if (c.access) {
            EXPECT_NE(log.find(c.access), std::string::npos) << log.substr(0, 1200);
        }
        // The test program and the suite's libraries it loads are modules; the libraries carry
        // the suite's version note.
        EXPECT_NE(log.find("/ndx_crash_tests\r\nImage Base: 0x"), std::string::npos);
        EXPECT_NE(log.find("   Product:    Nuvadex\r\n"), std::string::npos);

        const std::string dump = plat::readFile(plat::joinPath(o.logFolder, "CRASH.DMP")).value_or("");
        // An assertion that stops the test, since the reads below use fixed offsets within these
        // 64 bytes.
        ASSERT_GE(dump.size(), 64u);
        EXPECT_EQ(dump.substr(0, 8), "NDXDUMP1");
        EXPECT_EQ(U32(dump, 8), 1u);
        EXPECT_EQ(U32(dump, 12), static_cast<uint32_t>(c.signal));
        EXPECT_EQ(U32(dump, 40 + 8), 3u);
        // The sections follow the 64-byte header. Each has 16 bytes of its own, with the type at 0
        // and the length at 8, and then its data; a section of 184 bytes at 64 puts the next one
        // at 64 + 16 + 184 = 264.
        size_t at = 64;
        // Indexed by type, which starts at 1, so element 0 stays empty.
        std::string sections[4];
        for (uint32_t type = 1; type <= 3; ++type) {
            ASSERT_LE(at + 16, dump.size());
            EXPECT_EQ(U32(dump, at), type);
            const uint64_t len = U64(dump, at + 8);
            // The length comes from the file, so it is checked before substr and the next offset
            // depend on it.
            ASSERT_LE(at + 16 + len, dump.size());
            sections[type] = dump.substr(at + 16, len);
            at += 16 + len;
        }
        // The sections must fill the file exactly, with nothing after the last.
        EXPECT_EQ(at, dump.size());
        // 23 values of 8 bytes, 184 in all. The one at index 15, byte 120, is compared with the
        // start of the stack section below.
        EXPECT_EQ(sections[1].size(), 23u * 8);
        ASSERT_GE(sections[2].size(), 8u + 8u);
        // False only for the stack case, which is SIGSEGV with a null access. The divide case
        // passes by its signal, and the write case by its access line.
        if (c.signal != SIGSEGV || c.access) {  // starts at the stack pointer unless it overflowed
            EXPECT_EQ(U64(sections[2], 0), U64(sections[1], 15 * 8));
        }
        // The name Linux gives the main thread's stack in a process's memory map.
        EXPECT_NE(sections[3].find("[stack]"), std::string::npos);

        // Each untraced crash adds one line. The wait is needed because that line may appear after
        // the child has already ended.
        ++reported;
        const std::string lines = WaitForReportLines(reported);
        EXPECT_NE(lines.find(" \"ndx_crash_tests\"\n"), std::string::npos) << lines;
    }

    // Under a debugger: both files, no report program.
    ndx::CrashOptions o;
    o.form = ndx::CrashReportForm::ExceptionRecord;
    o.logFolder = plat::joinPath(ndx::test::home(), "Record-traced");
    o.writeDump = true;
    o.reportProgram = reporter;
    // The fault is the same as in the first case, so only the tracing can account for a missing
    // report.
    auto [rc, log] = RunChild(&WriteNull, o, true);
    EXPECT_EQ(rc, ndx::kCrashExitCode);
    EXPECT_NE(log.find("caused an Access Violation"), std::string::npos);
    EXPECT_TRUE(plat::fileExists(plat::joinPath(o.logFolder, "CRASH.DMP")));
    // An untraced crash after it is the only one the report program hears of.
    o.logFolder = plat::joinPath(ndx::test::home(), "Record-untraced");
    EXPECT_EQ(RunChild(&WriteNull, o).first, ndx::kCrashExitCode);
    const std::string lines = WaitForReportLines(reported + 1);
    // An exact count: if five cases brought an empty log to 5 lines, this expects 6. A line from
    // the traced crash as well would make it 7.
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), reported + 1);
}

TEST(CrashReport, RaisedExceptionsDescribeThemselves) {
    ndx::CrashInfo info;
    info.code = ndx::kExcAccessViolation;
    info.address = 0x401000;
    info.write = true;
    ndx::CSeException av(info);
    std::string text;
    EXPECT_TRUE(av.GetErrorText(text));
    EXPECT_EQ(text, "Exception ACCESS_VIOLATION (0xc0000005) at address 0x0000000000401000 trying to write address "
                    "0x0000000000000000.");
    // The write flag is still set from the access violation, yet the text expected for a division
    // has no access part.
    info.code = ndx::kExcIntDivideByZero;
    ndx::CSeException div(info);
    EXPECT_TRUE(div.GetErrorText(text));
    EXPECT_EQ(text, "Exception INT_DIVIDE_BY_ZERO (0xc0000094) at address 0x0000000000401000.");
    // Filled beforehand, so the empty string expected below shows that the call wrote to the
    // buffer. A text that does not fit gives false and an empty string, not a shortened text.
    char small[10] = "xxxxxxxxx";
    EXPECT_FALSE(div.GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "");
    char big[256];
    // Starts at a value other than 0 to show that the call resets it.
    unsigned help = 5;
    EXPECT_TRUE(div.GetErrorMessage(big, sizeof big, &help));
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(std::string(big), text);
    info.code = 0x12345678;
    // An unknown code returns false but still replaces the text, so callers must look at the
    // result and not at whether text is empty.
    EXPECT_FALSE(ndx::CSeException(info).GetErrorText(text));
    EXPECT_EQ(text, "Unknown exception.");
    // The exception keeps the code it was built with: info.code has changed since, but the report
    // still names c0000094.
    const std::string report = ndx::CriticalErrorText(div, "Nuvadex", "support", "1.0.0.0");
    EXPECT_EQ(report.rfind("There has been a critical error in Nuvadex\r\n\r\nA copy of this information should be "
                           "reported at support\r\n\r\nVersion        : 1.0.0.0\r\nException      : c0000094\r\n",
                           0),
              0u);
    EXPECT_NE(report.find("\r\n\r\nRegisters      : RAX="), std::string::npos);
    EXPECT_NE(report.find("\r\n\r\nStack Trace    : "), std::string::npos);
}

TEST(CrashReport, Descriptions) {
    // The description carries its own article, because the log puts it straight after "caused".
    // The comparison is exact, so a changed wording here also changes the first line of the log.
    EXPECT_STREQ(ndx::ExceptionDescription(ndx::kExcAccessViolation), "an Access Violation");
    EXPECT_STREQ(ndx::ExceptionDescription(0xC000008C), "a Array Bounds Exceeded");
    EXPECT_STREQ(ndx::ExceptionDescription(0x12345678), "an Unknown exception type");
}

TEST(CrashReport, BlocksHaveTheirLayout) {
    ndx::CrashInfo info;
    info.code = ndx::kExcAccessViolation;
    info.address = 0x401000;
    info.write = true;
    info.accessAddress = 0x10;
    // Each register gets its index plus one, so the expected text shows which slot feeds which
    // name: CS=0002 comes from regs[1] and GS=0010, hex for 16, from regs[15].
    for (int i = 0; i < 16; ++i)
        info.regs[i] = static_cast<uint64_t>(i + 1);
    // The last word is 0x1000 + 31 = 0x101f, the one that ends the final line expected below.
    for (int i = 0; i < 32; ++i)
        info.stack[i] = static_cast<uint64_t>(0x1000 + i);
    char buf[4096];
    ndx::FormatExceptionInfo(info, buf, sizeof buf);
    EXPECT_STREQ(buf, "Exception      : c0000005\r\nAddress        : 0000000000401000\r\n"
                      "Access Type    : write\r\nAccess Address : 0000000000000010\r\n");
    ndx::FormatRegisters(info, buf, sizeof buf);
    EXPECT_STREQ(buf, "Registers      : RAX=0000000000000001 CS=0002 RIP=0000000000000003 EFLGS=00000004\r\n"
                      "               : RBX=0000000000000005 SS=0006 RSP=0000000000000007 RBP=0000000000000008\r\n"
                      "               : RCX=0000000000000009 DS=000a RSI=000000000000000b FS=000c\r\n"
                      "               : RDX=000000000000000d ES=000e RDI=000000000000000f GS=0010\r\n");
    const size_t n = ndx::FormatStackTrace(info, buf, sizeof buf);
    const std::string s(buf, n);
    EXPECT_EQ(s.rfind("Stack Trace    : 0000000000001000 0000000000001001 0000000000001002 0000000000001003\r\n", 0), 0u);
    EXPECT_NE(s.find("\r\n               : 000000000000101c 000000000000101d 000000000000101e 000000000000101f\r\n"),
              std::string::npos);
    // 32 words, four to a line, make 8 lines.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8);
    // A small buffer is never overrun.
    char tiny[10];
    // The text is cut to 9 characters and the terminator, which fills the 10 bytes exactly.
    ndx::FormatRegisters(info, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 9u);
    EXPECT_STREQ(ndx::ExceptionName(ndx::kExcStackOverflow), "STACK_OVERFLOW");
    // Null for an unknown code, unlike ExceptionDescription, which has a text for it.
    EXPECT_EQ(ndx::ExceptionName(0x12345678), nullptr);
}

} // namespace
