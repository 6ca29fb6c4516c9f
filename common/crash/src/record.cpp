// The exception record and the dump. Everything here runs inside a signal handler: no
// allocation, no stdio, no locks; memory that may be unmapped is read with
// process_vm_readv, files with open/read.
#include "crash/crash.h"
#include "hexdigits.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ctime>
#include <ucontext.h>
#include <unistd.h>

namespace ndx {
namespace {

// The kernel does the copy, so an unmapped addr makes the call fail or come up short instead of
// raising a second fault. A partial read counts as failure, and out may then be partly filled.
bool ReadMemory(uint64_t addr, void* out, size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(addr), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Buffered writer: the buffer goes to the file once more than 7168 characters wait.
class Printer {
public:
    // The descriptor is borrowed: the destructor writes what is still buffered but does not close
    // it.
    explicit Printer(int fd) : m_fd(fd) {}
    ~Printer() { Flush(); }
    Printer& S(const char* s) {
        Room();
        while (s && *s)
            Put(*s++);
        return *this;
    }
    // Stops at n characters or at the terminating zero, whichever comes first.
    Printer& N(const char* s, size_t n) {
        Room();
        for (size_t i = 0; i < n && s[i]; ++i)
            Put(s[i]);
        return *this;
    }
    // Keeps only the low digits, so Hex(0x1234, 2) prints 34. More than 16 digits would overrun
    // tmp.
    Printer& Hex(uint64_t v, int digits) {
        Room();
        char tmp[16];
        ndx::crash::HexDigits(v, digits, tmp);
        for (int i = 0; i < digits; ++i)
            Put(tmp[i]);
        return *this;
    }
    // Decimal, right-justified in width with pad.
    Printer& Dec(int64_t v, int width = 0, char pad = ' ') {
        Room();
        char tmp[24];
        int n = 0;
        const bool neg = v < 0;
        // Negating the smallest int64_t would overflow, so 1 is added before the negation and
        // again after it as unsigned: -5 gives 4, then 5.
        uint64_t u = neg ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
        // Digits come out lowest first and are printed backwards below. The test at the end of the
        // loop lets zero still print one digit.
        do {
            tmp[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg)
            tmp[n++] = '-';
        for (int i = n; i < width; ++i)
            Put(pad);
        while (n)
            Put(tmp[--n]);
        return *this;
    }
    Printer& Blanks(int n) {
        Room();
        while (n-- > 0)
            Put(' ');
        return *this;
    }
    // Left-justified decimal in a field of width.
    Printer& DecLeft(int64_t v, int width) {
        // Measured with m_total because a flush inside Dec resets m_len. 1234 in a field of 10
        // gets 6 blanks; a number wider than the field gets none.
        const size_t before = m_total;
        Dec(v);
        return Blanks(width - static_cast<int>(m_total - before));
    }
    // Carries on after a short write. After a failed write the rest is dropped and m_len still
    // goes back to 0, since Put relies on having room after a flush.
    void Flush() {
        size_t done = 0;
        while (done < m_len) {
            const ssize_t w = ::write(m_fd, m_buf + done, m_len - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        m_len = 0;
    }

private:
    // Called before each piece of output: at least 1024 of the 8192 characters are then free, so a
    // piece up to that length is not split between two flushes. Longer pieces are flushed by Put
    // when the buffer is full.
    void Room() {
        if (m_len > 7168)
            Flush();
    }
    void Put(char c) {
        if (m_len == sizeof m_buf)
            Flush();
        m_buf[m_len++] = c;
        ++m_total;
    }
    int m_fd;
    char m_buf[8192];
    size_t m_len = 0;
    // Characters put since construction; unlike m_len, a flush does not reset it.
    size_t m_total = 0;
};

// Line by line through a text file (at most 4095 characters a line; longer lines are cut).
class LineReader {
public:
    // A failed open is kept as a negative descriptor, which makes the first Next return false, so
    // callers see an empty file.
    explicit LineReader(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~LineReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // The line handed out lies in m_line and is overwritten by the next call, so callers must copy
    // whatever they keep. What is left of m_chunk stays for the next call.
    bool Next(char*& line) {
        size_t n = 0;
        for (;;) {
            if (m_pos == m_end) {
                if (m_fd < 0)
                    return false;
                const ssize_t r = ::read(m_fd, m_chunk, sizeof m_chunk);
                if (r <= 0) {
                    // A last line without a newline is still delivered; only an end with nothing
                    // collected returns false. A read error is treated as the end of the file.
                    if (n == 0)
                        return false;
                    break;
                }
                m_pos = 0;
                m_end = static_cast<size_t>(r);
            }
            const char c = m_chunk[m_pos++];
            if (c == '\n')
                break;
            // The excess of an overlong line is read but not stored, so the next call starts at a
            // true line start.
            if (n + 1 < sizeof m_line)
                m_line[n++] = c;
        }
        m_line[n] = 0;
        line = m_line;
        return true;
    }

private:
    int m_fd;
    char m_chunk[4096];
    size_t m_pos = 0, m_end = 0;
    char m_line[4096];
};

// Leaves p on the first character that is not a digit: "1f-" gives 31 with p at the dash. No
// digits give 0. Only lower-case letters count, which is how the maps file writes them.
uint64_t ParseHex(const char*& p) {
    uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + uint64_t(c - 'a' + 10);
        else
            return v;
    }
}

uint64_t ParseDec(const char*& p) {
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10 + uint64_t(*p++ - '0');
    return v;
}

// One line of /proc/self/maps.
struct MapLine {
    // The range includes start but not end.
    uint64_t start = 0, end = 0, offset = 0;
    bool readable = false;
    const char* path = "";  // empty for anonymous memory
};

// Splits a line such as "7000-9000 r-xp 1000 08:01 42 /lib/x" into start 0x7000, end 0x9000,
// offset 0x1000 and path /lib/x. m.path points into line, so it lasts only until the reader moves
// on.
bool ParseMapLine(const char* line, MapLine& m) {
    const char* p = line;
    m.start = ParseHex(p);
    if (*p++ != '-')
        return false;
    m.end = ParseHex(p);
    if (*p++ != ' ')
        return false;
    m.readable = *p == 'r';
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    m.offset = ParseHex(p);
    for (int field = 0; field < 2; ++field) {  // device, inode
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    // The path is the whole rest of the line, so blanks inside a file name are kept.
    m.path = p;
    return true;
}

// The mapping holding addr; false when none does.
bool FindMapping(uint64_t addr, MapLine& found, char* pathOut, size_t pathSize) {
    LineReader maps("/proc/self/maps");
    char* line = nullptr;
    while (maps.Next(line)) {
        MapLine m;
        if (ParseMapLine(line, m) && addr >= m.start && addr < m.end) {
            found = m;
            std::strncpy(pathOut, m.path, pathSize - 1);
            // strncpy writes no terminating zero when the path fills the buffer.
            pathOut[pathSize - 1] = 0;
            // m.path points into the buffer of the local reader, which is gone after the return,
            // so found must refer to the caller's copy.
            found.path = pathOut;
            return true;
        }
    }
    return false;
}

// The stack to dump: from sp to the end of its mapping. A stack that overflowed has its
// pointer below the mapping (in the guard gap): then from the mapping's start.
bool FindStack(uint64_t sp, uint64_t& from, uint64_t& to) {
    LineReader maps("/proc/self/maps");
    char* line = nullptr;
    uint64_t nearest = 0, nearestEnd = 0;
    while (maps.Next(line)) {
        MapLine m;
        if (!ParseMapLine(line, m))
            continue;
        if (sp >= m.start && sp < m.end) {
            from = sp;
            to = m.end;
            return true;
        }
        // Remembers the lowest mapping that starts at most 1 MiB above sp, in case none holds sp
        // itself. With sp 0x7ff0, a mapping from 0x8000 qualifies. A nearest of 0 means none was
        // found; from and to then both become 0.
        if (m.start > sp && m.start - sp <= (1u << 20) && (!nearest || m.start < nearest)) {
            nearest = m.start;
            nearestEnd = m.end;
        }
    }
    from = nearest;
    to = nearestEnd;
    return nearest != 0;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Days since 1970-01-01 to year, month, day.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // Day 0 moves to 1 March of year 0, so a leap day falls at the end of the counted year and
    // month lengths follow one formula.
    z += 719468;
    // An era is 400 years or 146097 days. The adjustment for negative z makes the division round
    // down instead of towards zero.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // For 1970-01-01, z is 719468: era 4, day 135080 of the era, year 369 of the era, day 306 from
    // 1 March.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0. In the 1970 example it is 10, which gives January, and
    // since January and February belong to the next calendar year, 369 + 1600 + 1 is 1970.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// month/day/year hour:minute:second, the seconds in two-second steps.
void PutFileTime(Printer& o, int64_t localSeconds) {
    int64_t days = localSeconds / 86400;
    int64_t rest = localSeconds % 86400;
    // Division truncates towards zero, so times before 1970 leave a negative rest. For -1 this
    // gives day -1 and second 86399, printed as 12/31/1969 23:59:58.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y, m, d;
    CivilFromDays(days, y, m, d);
    o.Dec(m).S("/").Dec(d).S("/").Dec(y).S(" ");
    // The remainder binds tighter than the mask, so the seconds are taken first and then made
    // even: 59 becomes 58.
    o.Dec(rest / 3600, 2, '0').S(":").Dec(rest / 60 % 60, 2, '0').S(":").Dec(rest % 60 & ~1, 2, '0');
}

// Amounts of /proc/meminfo in KiB.
struct MemInfo {
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
};

// A key that is not found leaves its amount at 0, as does an unreadable file; whoever divides by
// total has to check it.
MemInfo ReadMemInfo() {
    MemInfo mi;
    LineReader r("/proc/meminfo");
    char* line = nullptr;
    while (r.Next(line)) {
        struct {
            const char* key;
            uint64_t* value;
        } const keys[] = {{"MemTotal:", &mi.total},
                          {"MemAvailable:", &mi.available},
                          {"SwapTotal:", &mi.swapTotal},
                          {"SwapFree:", &mi.swapFree}};
        for (const auto& k : keys) {
            // The colon is part of the key, so only the complete name matches.
            const size_t n = std::strlen(k.key);
            if (std::strncmp(line, k.key, n) == 0) {
                const char* p = line + n;
                while (*p == ' ')
                    ++p;
                *k.value = ParseDec(p);
            }
        }
    }
    return mi;
}

// Rounds up to whole MiB: 1 and 1024 KiB both give 1, 1025 gives 2, and 0 stays 0.
uint64_t MiBUp(uint64_t kib) { return (kib + 1023) / 1024; }

// The kernel reports the tracing process's id here, or 0 when there is none. An unreadable status
// file counts as not traced.
bool Traced() {
    LineReader r("/proc/self/status");
    char* line = nullptr;
    while (r.Next(line))
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            const char* p = line + 10;
            while (*p == ' ' || *p == '\t')
                ++p;
            return ParseDec(p) != 0;
        }
    return false;
}

// The suite's version note of the ELF image mapped at base ("" when it has none).
void ReadVersionNote(uint64_t base, char* out, size_t size) {
    out[0] = 0;
    Elf64_Ehdr eh;
    // The limit of 64 program headers matches the array below, and the entry size must match
    // because the table is read as an array of Elf64_Phdr.
    if (!ReadMemory(base, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum > 64)
        return;
    Elf64_Phdr ph[64];
    if (!ReadMemory(base + eh.e_phoff, ph, sizeof(Elf64_Phdr) * eh.e_phnum))
        return;
    // The bias is what must be added to the addresses in the program headers to get run-time
    // addresses. A program linked and loaded at 0x400000 has bias 0; a library linked at 0 has its
    // base as bias.
    uint64_t bias = base;
    for (int i = 0; i < eh.e_phnum; ++i)
        if (ph[i].p_type == PT_LOAD && ph[i].p_offset == 0) {
            bias = base - ph[i].p_vaddr;
            break;
        }
    for (int i = 0; i < eh.e_phnum; ++i) {
        // Larger note segments do not fit the buffer and are skipped.
        if (ph[i].p_type != PT_NOTE || ph[i].p_memsz > 4096)
            continue;
        char notes[4096];
        if (!ReadMemory(bias + ph[i].p_vaddr, notes, ph[i].p_memsz))
            continue;
        size_t at = 0;
        while (at + sizeof(Elf64_Nhdr) <= ph[i].p_memsz) {
            Elf64_Nhdr nh;
            std::memcpy(&nh, notes + at, sizeof nh);
            const size_t name = at + sizeof nh;
            // Name and description are each padded to a multiple of 4 bytes, so a name of 5 bytes
            // takes 8. The sizes in the note header do not include the padding.
            const size_t desc = name + ((nh.n_namesz + 3) & ~3u);
            const size_t next = desc + ((nh.n_descsz + 3) & ~3u);
            if (next > ph[i].p_memsz)
                break;
            // The 8 bytes compared include the name's terminating zero, so a longer name with the
            // same beginning does not match.
            if (nh.n_type == 1 && nh.n_namesz == 8 && std::memcmp(notes + name, "Nuvadex", 8) == 0) {
                // The description need not end in a zero, so it is cut to size - 1 and terminated
                // here.
                const size_t n = nh.n_descsz < size ? nh.n_descsz : size - 1;
                std::memcpy(out, notes + desc, n);
                out[n] = 0;
                return;
            }
            at = next;
        }
    }
}

// Four numbers of "a.b.c.d" (missing parts 0).
void PutVersion(Printer& o, const char* text) {
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            o.S(".");
        o.Dec(static_cast<int64_t>(ParseDec(p)));
        if (*p == '.')
            ++p;
    }
}

// Walks the mappings in the order listed, holding one module open until a mapping comes that does
// not continue it.
void PutModules(Printer& o) {
    LineReader maps("/proc/self/maps");
    char* line = nullptr;
    int count = 0;
    // A module is a file whose first page (offset 0) is an ELF header; its size runs over
    // the following mappings of the same file.
    char current[1024] = "";
    uint64_t base = 0, end = 0;
    // Prints the module gathered so far, if any. The number goes up only after the ELF check, so
    // mapped data files leave no gap in the numbering.
    auto emit = [&] {
        if (!current[0])
            return;
        char magic[4];
        if (!ReadMemory(base, magic, 4) || std::memcmp(magic, ELFMAG, SELFMAG) != 0)
            return;
        struct stat st{};
        // The file may have been deleted or replaced since it was mapped; if stat fails, size and
        // time stamp print as 0 and the file time stays blank.
        const bool have = ::stat(current, &st) == 0;
        o.S("Module ").Dec(++count).S("\r\n").S(current).S("\r\n");
        o.S("Image Base: 0x").Hex(base, 16).S("  Image Size: 0x").Hex(end - base, 8).S("\r\n");
        o.S("Checksum:   0x").Hex(0, 8).S("  Time Stamp: 0x").Hex(have ? uint64_t(st.st_mtime) : 0, 8).S("\r\n");
        o.S("File Size:  ").DecLeft(have ? st.st_size : 0, 10).S("  File Time:  ");
        if (have)
            PutFileTime(o, int64_t(st.st_mtime));
        o.S("\r\n");
        char version[64];
        ReadVersionNote(base, version, sizeof version);
        o.S("Version Information:\r\n");
        o.S("   Company:    ").S(version[0] ? "Corvane" : "").S("\r\n");
        o.S("   Product:    ").S(version[0] ? "Nuvadex" : "").S("\r\n");
        o.S("   FileDesc:   ").N(BaseName(current), 198).S("\r\n");
        o.S("   FileVer:    ");
        PutVersion(o, version);
        o.S("\r\n   ProdVer:    ");
        PutVersion(o, version);
        o.S("\r\n\r\n");
    };
    while (maps.Next(line)) {
        MapLine m;
        if (!ParseMapLine(line, m))
            continue;
        // Same file at a later offset: only the end moves. With parts 0x1000-0x2000 and
        // 0x2000-0x5000 the image size becomes 0x4000. A new mapping at offset 0 starts a module
        // of its own, even for the same file.
        if (m.path[0] == '/' && m.offset != 0 && std::strcmp(m.path, current) == 0) {
            end = m.end;
            continue;
        }
        // Must run before current, base and end are overwritten below.
        emit();
        current[0] = 0;
        if (m.path[0] == '/' && m.offset == 0 && m.readable) {
            std::strncpy(current, m.path, sizeof current - 1);
            current[sizeof current - 1] = 0;
            base = m.start;
            end = m.end;
        }
    }
    // The last module has no following mapping to trigger its output.
    emit();
}

} // namespace

// Each text carries its own article because the report places it straight after "caused". The
// results are string literals, so nobody has to free them.
const char* ExceptionDescription(uint32_t code) {
    switch (code) {
    case 0x40010005: return "a Control-C";
    case 0x40010008: return "a Control-Break";
    case 0x80000002: return "a Datatype Misalignment";
    case 0x80000003: return "a Breakpoint";
    case 0xC0000005: return "an Access Violation";
    case 0xC0000006: return "an In Page Error";
    case 0xC0000017: return "a No Memory";
    case 0xC000001D: return "an Illegal Instruction";
    case 0xC0000025: return "a Noncontinuable Exception";
    case 0xC0000026: return "an Invalid Disposition";
    case 0xC000008C: return "a Array Bounds Exceeded";
    case 0xC000008D: return "a Float Denormal Operand";
    case 0xC000008E: return "a Float Divide by Zero";
    case 0xC000008F: return "a Float Inexact Result";
    case 0xC0000090: return "a Float Invalid Operation";
    case 0xC0000091: return "a Float Overflow";
    case 0xC0000092: return "a Float Stack Check";
    case 0xC0000093: return "a Float Underflow";
    case 0xC0000094: return "an Integer Divide by Zero";
    case 0xC0000095: return "an Integer Overflow";
    case 0xC0000096: return "a Privileged Instruction";
    case 0xC00000FD: return "a Stack Overflow";
    case 0xC0000142: return "a DLL Initialization Failed";
    case 0xE06D7363: return "a Microsoft C++ Exception";
    default: return "an Unknown exception type";
    }
}

void WriteExceptionRecord(int fd, const CrashInfo& info, const void* ucontext, const RecordContext& ctx) {
    Printer o(fd);
    char modulePath[1024] = "";
    MapLine where;
    // An address in anonymous memory has a mapping but an empty path and is also reported as
    // "Unknown".
    const char* module = FindMapping(info.address, where, modulePath, sizeof modulePath) && modulePath[0]
                             ? BaseName(modulePath)
                             : "Unknown";
#if defined(__x86_64__)
    const greg_t* g = ucontext ? static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs : nullptr;
    // Without a context every register reads as 0, which also makes the stack part below come out
    // empty.
    auto reg = [g](int r) { return g ? uint64_t(g[r]) : 0; };
    // The kernel packs several segment registers into this one slot; CS is in the low 16 bits.
    const uint64_t cs = reg(REG_CSGSFS) & 0xFFFF;
#else
    (void)ucontext;
    auto reg = [](int) { return uint64_t(0); };
    const uint64_t cs = 0;
#endif
    o.S(ctx.programName).S(" caused ").S(ExceptionDescription(info.code)).S(" (0x").Hex(info.code, 8).S(") \r\nin module ");
    o.S(module).S(" at ").Hex(cs, 4).S(":").Hex(info.address, 16).S(".\r\n\r\n");
    o.S("Exception handler called in ").S(ctx.location).S(".\r\n");
    o.S("Error occurred at ");
    // The offset comes ready-made from ctx because localtime may take locks and allocate, which a
    // signal handler must not do.
    PutFileTime(o, int64_t(::time(nullptr)) + ctx.utcOffset);
    o.S(".\r\n");
    o.S(ctx.programPath[0] ? ctx.programPath : "Unknown").S(", run by ").S(ctx.userName[0] ? ctx.userName : "Unknown").S(".\r\n");
    struct utsname un{};
    if (::uname(&un) == 0) {
        // A release such as "5.15.0-91-generic" gives 5, 15 and 0; a missing part counts as 0.
        const char* p = un.release;
        const uint64_t major = ParseDec(p);
        const uint64_t minor = *p == '.' ? (++p, ParseDec(p)) : 0;
        const uint64_t patch = *p == '.' ? (++p, ParseDec(p)) : 0;
        o.S("Operating system:  ").S(un.sysname).S(" ").S(un.machine).S(" (");
        o.Dec(int64_t(major)).S(".").Dec(int64_t(minor)).S(".").Dec(int64_t(patch)).S(").\r\n");
    } else {
        o.S("Operating system:  unknown system (0.0.0).\r\n");
    }
#if defined(__x86_64__)
    const int cpuType = 8664;
#else
    const int cpuType = 0;
#endif
    o.Dec(ctx.processors).S(" processor(s), type ").Dec(cpuType).S(".\r\n");
    const MemInfo mi = ReadMemInfo();
    // Multiplies before dividing to keep the percentage: total 1000 with 250 available gives 75.
    // The test avoids dividing by zero when meminfo gave nothing.
    o.Dec(mi.total ? int64_t((mi.total - mi.available) * 100 / mi.total) : 0).S("% memory in use.\r\n");
    o.Dec(int64_t(MiBUp(mi.total))).S(" MBytes physical memory.\r\n");
    o.Dec(int64_t(MiBUp(mi.available))).S(" MBytes physical memory free.\r\n");
    o.Dec(int64_t(MiBUp(mi.swapTotal))).S(" MBytes paging file.\r\n");
    o.Dec(int64_t(MiBUp(mi.swapFree))).S(" MBytes paging file free.\r\n");
    // The user half of the address space (47 bits on x86-64), less what is mapped.
    const uint64_t userSpaceKiB = (uint64_t(1) << 47) / 1024;
    uint64_t mapped = 0;
    {
        LineReader maps("/proc/self/maps");
        char* line = nullptr;
        while (maps.Next(line)) {
            MapLine m;
            if (ParseMapLine(line, m))
                mapped += m.end - m.start;
        }
    }
    o.Dec(int64_t(MiBUp(userSpaceKiB))).S(" MBytes user address space.\r\n");
    o.Dec(int64_t((userSpaceKiB - mapped / 1024) / 1024)).S(" MBytes user address space free.\r\n");
    if (info.code == kExcAccessViolation)
        o.S(info.write ? "Write to" : "Read from").S(" location ").Hex(info.accessAddress, 16).S(" caused an access violation.\r\n");

    o.S("\r\nContext:\r\n");
#if defined(__x86_64__)
    o.S("RDI:    0x").Hex(reg(REG_RDI), 16).S("  RSI: 0x").Hex(reg(REG_RSI), 16).S("  RAX:   0x").Hex(reg(REG_RAX), 16).S("\r\n");
    o.S("RBX:    0x").Hex(reg(REG_RBX), 16).S("  RCX: 0x").Hex(reg(REG_RCX), 16).S("  RDX:   0x").Hex(reg(REG_RDX), 16).S("\r\n");
    o.S("RIP:    0x").Hex(reg(REG_RIP), 16).S("  RBP: 0x").Hex(reg(REG_RBP), 16).S("  SegCs: 0x").Hex(cs, 8).S("\r\n");
    o.S("EFlags: 0x").Hex(reg(REG_EFL), 8).S("  RSP: 0x").Hex(reg(REG_RSP), 16).S("  SegSs: 0x").Hex(0, 8).S("\r\n");
    o.S("R8:     0x").Hex(reg(REG_R8), 16).S("  R9:  0x").Hex(reg(REG_R9), 16).S("  R10:   0x").Hex(reg(REG_R10), 16).S("\r\n");
    o.S("R11:    0x").Hex(reg(REG_R11), 16).S("  R12: 0x").Hex(reg(REG_R12), 16).S("  R13:   0x").Hex(reg(REG_R13), 16).S("\r\n");
    o.S("R14:    0x").Hex(reg(REG_R14), 16).S("  R15: 0x").Hex(reg(REG_R15), 16).S("\r\n");
    const uint64_t sp = reg(REG_RSP);
#else
    const uint64_t sp = 0;
#endif

    o.S("\r\nBytes at CS:RIP:\r\n");
    for (int i = 0; i < 16; ++i) {
        unsigned char b = 0;
        if (info.address && ReadMemory(info.address + uint64_t(i), &b, 1))
            o.Hex(b, 2).S(" ");
        else
            o.S("?? ");
    }

    // The stack from the stack pointer up to the end of its mapping, four words a row.
    o.S("\r\n\r\nStack:\r\n");
    uint64_t from = 0, to = 0;
    if (sp && FindStack(sp, from, to)) {
        // At most 3072 words, that is 24 KiB or 768 rows, starting at the stack pointer's end.
        const uint64_t words = (to - from) / 8 < 3072 ? (to - from) / 8 : 3072;
        for (uint64_t row = 0; row < words; row += 4) {
            // row counts words, not rows, hence the factor 8 for the address.
            const uint64_t at = from + row * 8;
            const int n = words - row < 4 ? int(words - row) : 4;
            uint64_t w[4] = {};
            if (!ReadMemory(at, w, size_t(n) * 8)) {
                o.S("Exception encountered during stack dump.\r\n");
                break;
            }
            o.S("0x").Hex(at, 16).S(": ");
            for (int i = 0; i < n; ++i)
                o.Hex(w[i], 16).S(" ");
            // Each missing word takes 17 columns, 16 digits and a blank, so a last row with one
            // word gets 51 blanks and its text still lines up.
            o.Blanks((4 - n) * 17);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 8; ++k) {
                    // Takes the lowest byte first, which is the order in memory on a little-endian
                    // machine, so strings on the stack can be read.
                    const char c = char((w[i] >> (8 * k)) & 0xFF);
                    const char s[2] = {c >= 0x20 && c <= 0x7E ? c : '.', 0};
                    o.S(s);
                }
            o.S("\r\n");
        }
    }
    o.S("\r\n");

    PutModules(o);
    o.S("\r\n===== [end of ERRORLOG.TXT] =====\r\n");
}

// Writes a fixed header followed by three sections for registers, stack and memory map. Numbers go
// out as raw memory, in the machine's own byte order.
bool WriteCrashDump(int fd, int sig, const CrashInfo& info, const void* ucontext) {
    bool ok = true;
    // Finishes short writes. After the first failure ok stays false and later calls write nothing,
    // so the code below need not check each step.
    auto put = [&](const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size && ok) {
            const ssize_t w = ::write(fd, p, size);
            if (w <= 0)
                ok = false;
            else {
                p += w;
                size -= size_t(w);
            }
        }
    };
    auto put32 = [&](uint32_t v) { put(&v, 4); };
    auto put64 = [&](uint64_t v) { put(&v, 8); };
    put("NDXDUMP1", 8);
    put32(1);
    put32(uint32_t(sig));
    put32(info.code);
    put32(uint32_t(getpid()));
    put64(info.address);
    put64(info.accessAddress);
    put64(uint64_t(::time(nullptr)));
    // Matches the three sections below, each of which starts with its number, a zero word and its
    // length in bytes as 64 bits. A section without data is still written, so this count holds.
    put32(3);
    // Fills the header up to 64 bytes: 8 + 16 + 24 + 4 + 12.
    const char zero[12] = {};
    put(zero, sizeof zero);

#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucontext);
    put32(1);
    put32(0);
    put64(uc ? sizeof uc->uc_mcontext.gregs : 0);
    if (uc)
        put(uc->uc_mcontext.gregs, sizeof uc->uc_mcontext.gregs);
    const uint64_t sp = uc ? uint64_t(uc->uc_mcontext.gregs[REG_RSP]) : 0;
#else
    (void)ucontext;
    put32(1);
    put32(0);
    put64(0);
    const uint64_t sp = 0;
#endif

    // Static to keep 64 KiB off the handler's stack; the buffer is therefore shared, and calls
    // must not overlap.
    static char s_stack[64 * 1024];
    uint64_t from = sp, to = sp, length = 0;
    if (sp && FindStack(sp, from, to)) {
        // A longer stack is cut at its far end, keeping the part nearest the stack pointer.
        length = to - from < sizeof s_stack ? to - from : sizeof s_stack;
        if (!ReadMemory(from, s_stack, length))
            length = 0;
    }
    put32(2);
    put32(0);
    // The 8 covers the start address written before the bytes. If the stack could not be read, the
    // section holds only that address.
    put64(8 + length);
    put64(from);
    put(s_stack, length);

    // The map's length is only known after reading it: measure first, then copy.
    uint64_t mapLength = 0;
    char chunk[4096];
    {
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        ssize_t r;
        while (maps >= 0 && (r = ::read(maps, chunk, sizeof chunk)) > 0)
            mapLength += uint64_t(r);
        if (maps >= 0)
            ::close(maps);
    }
    put32(3);
    put32(0);
    put64(mapLength);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    uint64_t copied = 0;
    ssize_t r;
    while (maps >= 0 && copied < mapLength && (r = ::read(maps, chunk, sizeof chunk)) > 0) {
        // Clips the last piece in case the map has grown since it was measured: with 5000 bytes
        // announced and 4096 copied, at most 904 more go out.
        const uint64_t n = uint64_t(r) < mapLength - copied ? uint64_t(r) : mapLength - copied;
        put(chunk, n);
        copied += n;
    }
    if (maps >= 0)
        ::close(maps);
    // The map may have shrunk between the two reads: pad so the section keeps its length.
    while (copied < mapLength && ok) {
        put("\n", 1);
        ++copied;
    }
    return ok;
}

// Reads the status file anew on each call, so a debugger attached later is noticed.
bool ProcessIsTraced() { return Traced(); }

} // namespace ndx
