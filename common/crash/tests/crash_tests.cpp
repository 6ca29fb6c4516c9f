// Faults in a child process: each ends with exit code 3 and a report naming its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "crash/crash.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace {

// The faults themselves, not the sanitizers' reports of them.
#define NDX_RAW_FAULT __attribute__((no_sanitize("undefined", "address"), noinline))

volatile int g_zero = 0;
int* volatile g_null = nullptr;
volatile bool g_deeper = true;

NDX_RAW_FAULT int Recurse(int n) {
    volatile char pad[512];
    pad[0] = static_cast<char>(n);
    return (g_deeper ? Recurse(n + 1) : 0) + pad[0];
}

struct Fault {
    const char* name;
    void (*run)();
    uint32_t code;
    const char* access;  // access type line
};

NDX_RAW_FAULT void WriteNull() { *g_null = 1; }
NDX_RAW_FAULT void ReadNull() { g_zero = *g_null; }
NDX_RAW_FAULT void DivideByZero() { g_zero = 10 / g_zero; }
void StackOverflow() { g_zero = Recurse(0); }
void Illegal() { __builtin_trap(); }

// Runs fault in a child with the handler installed; its exit status and report.
std::pair<int, std::string> RunChild(void (*fault)(), const std::string& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        ndx::CrashOptions o;
        o.appName = "CrashTest";
        o.logFolder = folder;
        o.support = "support@example.invalid";
        ndx::InstallCrashHandler(o);
        fault();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
            plat::readFile(plat::joinPath(folder, "ERRORLOG.TXT")).value_or("")};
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
        const std::string folder = plat::joinPath(ndx::test::home(), std::string("Logs-") + f.name);
        auto [rc, report] = RunChild(f.run, folder);
        EXPECT_EQ(rc, ndx::kCrashExitCode);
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

TEST(CrashReport, BlocksHaveTheirLayout) {
    ndx::CrashInfo info;
    info.code = ndx::kExcAccessViolation;
    info.address = 0x401000;
    info.write = true;
    info.accessAddress = 0x10;
    for (int i = 0; i < 16; ++i)
        info.regs[i] = static_cast<uint64_t>(i + 1);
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
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8);
    // A small buffer is never overrun.
    char tiny[10];
    ndx::FormatRegisters(info, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 9u);
    EXPECT_STREQ(ndx::ExceptionName(ndx::kExcStackOverflow), "STACK_OVERFLOW");
    EXPECT_EQ(ndx::ExceptionName(0x12345678), nullptr);
}

} // namespace
