/*
 * Runs the platform base layer against the real system: text conversion, time zones, folders,
 * files, child processes, loaded libraries, synchronisation, GUIDs and logs. Tests that need files
 * work mostly below ndx::test::home(), whose data subfolder is what dataFolder() returns. Some
 * tests change state that belongs to the whole process, such as TZ, the cache variables or the
 * descriptor limit, and put it back at their end so that later tests see the old values. Local
 * times and priorities are compared with what the system itself reports. Tests that involve
 * several threads or processes use time-outs in their waits, so a lost signal shows as a failure.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "ndx_test.h"
#include "plat/base.h"

using namespace plat;

TEST(Text, PrintfFormatsOfTheSystem) {
    EXPECT_EQ(strprintf("%04d%02d%02d%02d%02d%s%02d", 2026, 3, 29, 1, 30, "BBC One", 2), "202603290130BBC One02");
    EXPECT_EQ(strprintf("%02X", 0xAB), "AB");
    EXPECT_EQ(strprintf("%G", 0.5), "0.5");
    // Longer than a small fixed buffer would hold: 2000 characters and the two brackets must come
    // back whole, 2002 in all.
    std::string big(2000, 'x');
    EXPECT_EQ(strprintf("<%s>", big.c_str()).size(), 2002u);
}

TEST(Text, Latin1RoundTripAndCharacterReferences) {
    std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC 5 \xF0\x9F\x8E\xAC";  // é, €, clapper board
    // é has a Latin-1 byte, E9. € is U+20AC, decimal 8364, and the clapper board is U+1F3AC,
    // decimal 127916, so with the flag set they become decimal references. Without it each
    // character gives one question mark, although they take three and four bytes in UTF-8.
    EXPECT_EQ(utf8ToLatin1(utf8, true), "Caf\xE9 &#8364; 5 &#127916;");
    EXPECT_EQ(utf8ToLatin1(utf8, false), "Caf\xE9 ? 5 ?");
    EXPECT_EQ(latin1ToUtf8("Caf\xE9"), "Caf\xC3\xA9");
    // The check goes by character, not by byte: both strings hold bytes above 0x7F, but only this
    // one has characters beyond U+00FF.
    EXPECT_FALSE(fitsLatin1(utf8));
    EXPECT_TRUE(fitsLatin1("Caf\xC3\xA9"));
    // stray bytes are taken as ISO-8859-1 and survive
    EXPECT_EQ(utf8ToLatin1("a\xE9z"), "a\xE9z");
    // The clapper board lies above U+FFFF and takes a surrogate pair in UTF-16, so the round trip
    // covers pairs too.
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(utf8)), utf8);
}

// Every byte value at every offset of the eight-byte steps converts as its code point.
TEST(Text, Latin1BuffersConvertEveryByte) {
    std::string all;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 0x100; ++c) all += static_cast<char>(c);
    // After the 768 mixed bytes comes a run of pure ASCII, long enough to fill several whole
    // steps.
    all += "plain ASCII text that is longer than a few steps";
    // Starting 0 to 8 bytes in moves each byte value through every position of a step; 8 is back
    // at the alignment of 0.
    for (size_t from = 0; from < 9; ++from) {
        std::string_view in = std::string_view(all).substr(from);
        std::string want;
        for (unsigned char c : in) appendUtf8(want, static_cast<char32_t>(c));
        // A byte from 0x80 up becomes two bytes of UTF-8 and a lower one stays single, so twice
        // the input is the most that can be written. The returned length then cuts the buffer to
        // what was used.
        std::string out(in.size() * 2, '\0');
        out.resize(latin1ToUtf8(in.data(), in.size(), out.data()));
        EXPECT_EQ(out, want) << from;
        EXPECT_EQ(latin1ToUtf8(in), want) << from;
    }
}

TEST(Text, TruncateNeverSplitsACharacter) {
    // A limit of 4 falls inside the three bytes of €, so the cut moves back to 2; a limit of 5
    // keeps the whole string.
    std::string s = "ab\xE2\x82\xAC";  // 5 bytes
    EXPECT_EQ(truncateUtf8(s, 4), "ab");
    EXPECT_EQ(truncateUtf8(s, 5), s);
    EXPECT_EQ(truncateUtf8(s, 2), "ab");
}

TEST(Text, CaseInsensitiveCompareAndFind) {
    EXPECT_TRUE(iequals("Components", "COMPONENTS"));
    // É is C3 89 and é is C3 A9: case is folded for accented letters as well, not just for ASCII.
    EXPECT_TRUE(iequals("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));  // Été
    // A plain byte compare would say the opposite, since 'a' (0x61) sorts after 'A' (0x41).
    // Ignoring case, c against D decides.
    EXPECT_LT(icompare("abc", "ABD"), 0);
    EXPECT_EQ(ifind("Hello World", "WORLD"), 6u);
    EXPECT_EQ(ifind("Hello", "xyz"), std::string::npos);
    EXPECT_TRUE(iendsWith("Settings.XML", ".xml"));
}

TEST(Text, LeadingIntegerTable) {
    // Leading spaces and a sign are accepted and reading stops at the first character that is no
    // digit, so "12.9" gives 12. Text without a leading number gives 0, and a number too large for
    // the type stops at LLONG_MAX instead of wrapping.
    struct { const char* in; long long out; } cases[] = {
        {"42", 42}, {"  -7abc", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"12.9", 12},
        {"99999999999999999999999", LLONG_MAX},
    };
    for (auto& c : cases) EXPECT_EQ(leadingInt(c.in), c.out) << c.in;
    EXPECT_EQ(leadingHex("0x1F"), 0x1Fu);
    // Empty fields are kept unless the third argument is false.
    EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split("a,,b", ',', false), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(trim("  x y \r\n"), "x y");
}

// Pins the process to Berlin time for one test and then restores the caller's TZ. Each change of
// TZ is followed by resetTimeZone(), so that the conversions work with the new zone; a test that
// sets TZ itself has to do the same.
class PinnedZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        // An unset TZ means the system's default zone and an empty one means UTC, so whether it
        // was set has to be remembered apart from its text.
        had_ = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        resetTimeZone();
    }
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
        resetTimeZone();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(PinnedZone, BiasesAndDaylightChange) {
    // A bias is what is added to local time to get UTC, so it is negative east of Greenwich.
    // Winter time in Berlin gives -60 and daylight time adds another -60, which makes the -120
    // expected after the change.
    EXPECT_EQ(timeZoneBiasMinutes(), -60);
    EXPECT_EQ(daylightBiasMinutes(), -60);
    // 2026-03-29 02:00 local: clocks go forward
    Seconds before = fromUtc(makeTime(2026, 3, 29, 0, 30));
    // The change happens at 01:00 UTC. 00:30 UTC is still 01:30 in winter time, while 01:30 UTC is
    // already 03:30 in summer time; the local hour 2 does not exist that day.
    Seconds after = fromUtc(makeTime(2026, 3, 29, 1, 30));
    EXPECT_EQ(biasAtMinutes(before), -60);
    EXPECT_EQ(biasAtMinutes(after), -120);
    EXPECT_EQ(toLocal(before).hour, 1);
    EXPECT_EQ(toLocal(after).hour, 3);
    EXPECT_TRUE(toLocal(after).dst);
    EXPECT_EQ(fromLocal(toLocal(after)), after);
    EXPECT_EQ(formatTime("%Y-%m-%d %H:%M", after), "2026-03-29 03:30");
}

// Local times to seconds agree with the system's mktime everywhere: in hours skipped and
// repeated by daylight-saving changes (a whole hour, half an hour, a whole skipped day), far
// from them, with fields out of range, in zone files and in POSIX rules.
TEST_F(PinnedZone, FromLocalAgreesWithTheSystem) {
    // Berlin appears both as a zone file and as the equivalent POSIX rule. Lord Howe shifts by
    // half an hour, Apia skipped 30 December 2011, which is why that year is walked below, and
    // Kolkata and UTC have no changes in either year.
    const char* const zones[] = {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", "Australia/Lord_Howe",
                                 "Pacific/Apia", "America/Sao_Paulo", "Asia/Kolkata", "UTC"};
    auto system = [](const LocalTime& lt) {
        struct tm tm {};
        // struct tm counts years from 1900 and months from 0. The -1 for tm_isdst leaves it to
        // mktime to decide whether daylight time applies.
        std::tie(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst) =
            std::tuple(lt.year - 1900, lt.month - 1, lt.day, lt.hour, lt.minute, lt.second, -1);
        return static_cast<Seconds>(mktime(&tm));
    };
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        resetTimeZone();
        for (int year : {2011, 2026}) {
            // Every 17 min 7 s of the year lands in each skipped or repeated hour.
            for (Seconds t = fromUtc(makeTime(year, 1, 1)); t < fromUtc(makeTime(year + 1, 1, 1)); t += 17 * 60 + 7) {
                // The UTC fields of t are read again as if they were local time in the zone. That
                // way the walk also produces wall-clock times the zone skips, which converting t
                // to local time could never give.
                const LocalTime asUtc = toUtc(t);
                const LocalTime lt = makeTime(asUtc.year, asUtc.month, asUtc.day, asUtc.hour, asUtc.minute, asUtc.second);
                const Seconds expected = system(lt);
                ASSERT_EQ(fromLocal(lt), expected) << formatTime("%Y-%m-%d %H:%M:%S", t, true);
            }
        }
        // Fields out of range carry over: 29 February 2026 is 1 March, month 13 is January 2027,
        // and 32 January 24:61:61 is 2 February 01:02:01. Month 0, day 0 with -1:-1:-1 goes back
        // to 29 November 2025 22:58:59. The last time is second -1 in UTC, a proper result
        // although mktime also returns -1 for failure.
        for (const LocalTime& odd : {makeTime(2026, 2, 29), makeTime(2026, 13, 1), makeTime(2026, 1, 32, 24, 61, 61),
                                     makeTime(2026, 0, 0, -1, -1, -1), makeTime(1969, 12, 31, 23, 59, 59)}) {
            const Seconds expected = system(odd);
            EXPECT_EQ(fromLocal(odd), expected) << odd.year << "-" << odd.month << "-" << odd.day;
        }
    }
}

TEST(Time, OleDates) {
    // Day 0 is 30 December 1899. Noon on 1 January 1900 is two days and a half later, hence 2.5.
    EXPECT_DOUBLE_EQ(toOleDate(makeTime(1899, 12, 30)), 0.0);
    EXPECT_DOUBLE_EQ(toOleDate(makeTime(1900, 1, 1, 12)), 2.5);
    LocalTime t = makeTime(2026, 12, 14, 20, 15, 30);
    // 20:15:30 is 72930/86400 of a day, which a double cannot hold exactly. Getting second 30
    // back, not 29, shows that the small error does not reach the fields.
    LocalTime back = fromOleDate(toOleDate(t));
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 14);
    EXPECT_EQ(back.hour, 20);
    EXPECT_EQ(back.minute, 15);
    EXPECT_EQ(back.second, 30);
    EXPECT_EQ(back.dayOfWeek, 1);  // Monday
    EXPECT_EQ(makeTime(2026, 12, 14).dayOfWeek, 1);
}

TEST(Paths, FoldersFollowNdxHome) {
    EXPECT_EQ(dataFolder(), ndx::test::home() + "/data");
    EXPECT_EQ(registryFolder(), ndx::test::home() + "/registry");
    EXPECT_EQ(runtimeFolder(), ndx::test::home() + "/run");
    struct stat st;
    ASSERT_EQ(stat(runtimeFolder().c_str(), &st), 0);
    // The run-time folder must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Both kinds of separator work, and a leading one does not make the path absolute for
    // dataPath: the result stays below the data folder.
    EXPECT_EQ(dataPath("\\Guide\\Data\\EpgData.db"), dataFolder() + "/Guide/Data/EpgData.db");
    // The drive and the leading backslash are dropped, which leaves a relative path. A path that
    // starts with a forward slash counts as a system path and is returned unchanged.
    EXPECT_EQ(fromWindowsPath("C:\\Program Files\\x.exe"), "Program Files/x.exe");
    EXPECT_EQ(fromWindowsPath("\\Guide\\Data"), "Guide/Data");
    EXPECT_EQ(fromWindowsPath("/srv/media/x.mpg"), "/srv/media/x.mpg");
    EXPECT_EQ(dataPath("/Guide/Data"), dataFolder() + "/Guide/Data");
    EXPECT_EQ(fileExtension("a/b.tar.gz"), ".gz");
    EXPECT_EQ(fileStem("a/b.xml"), "b");
    EXPECT_EQ(parentPath("/a/b/c"), "/a/b");
}

// The cache is the user's, shared by isolated homes: NDX_CACHE, else the XDG cache folder,
// else ~/.cache; the folder is made.
TEST(Paths, CacheFolderIsSharedAcrossHomes) {
    // The values are copied into strings because a later setenv may invalidate the pointer getenv
    // returned. Unset is saved as empty and is unset again at the end.
    const std::string saved = std::getenv("NDX_CACHE") ? std::getenv("NDX_CACHE") : "";
    const std::string top = ndx::test::home() + "/caches";
    struct Case {
        const char* ndxCache;
        const char* xdg;
        const char* home;
        std::string want;
    } cases[] = {
        {"/c1", "/x", "/h", "/c1"},
        {nullptr, "/x", "/h", "/x/nuvadex"},
        {nullptr, nullptr, "/h", "/h/.cache/nuvadex"},
    };
    const char* keep[] = {"XDG_CACHE_HOME", "HOME"};
    std::string kept[2];
    for (int i = 0; i < 2; ++i) kept[i] = std::getenv(keep[i]) ? std::getenv(keep[i]) : "";
    // Puts the value below the test's own folder, so that no case makes a folder in the real
    // cache; a null value removes the variable.
    auto put = [&](const char* name, const char* v) {
        if (v) setenv(name, (top + v).c_str(), 1); else unsetenv(name);
    };
    for (const Case& c : cases) {
        put("NDX_CACHE", c.ndxCache);
        put("XDG_CACHE_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(cacheFolder(), top + c.want);
        EXPECT_TRUE(std::filesystem::is_directory(top + c.want)) << c.want;
        // HOME and the cache variables point elsewhere by now, but the data folder must still
        // follow the test's home.
        EXPECT_EQ(dataFolder(), ndx::test::home() + "/data");
    }
    for (int i = 0; i < 2; ++i) {
        if (kept[i].empty()) unsetenv(keep[i]); else setenv(keep[i], kept[i].c_str(), 1);
    }
    if (saved.empty()) unsetenv("NDX_CACHE"); else setenv("NDX_CACHE", saved.c_str(), 1);
}

TEST(Paths, CaseInsensitiveResolver) {
    std::string base = ndx::test::home() + "/Install";
    ASSERT_TRUE(makeFolders(base + "/Components/Lang"));
    ASSERT_TRUE(writeFileAtomic(base + "/Components/Lang/English.XML", "x"));
    // Each part of the path is matched without regard to case and comes back spelled as on disk. A
    // path with no match is returned as it was given.
    EXPECT_EQ(resolveCaseInsensitive(base + "/components/LANG/english.xml"), base + "/Components/Lang/English.XML");
    EXPECT_EQ(resolveCaseInsensitive(base + "/missing/x"), base + "/missing/x");
}

TEST(Files, AtomicWriteListAndWildcards) {
    std::string dir = dataFolder() + "/TV";
    ASSERT_TRUE(makeFolders(dir));
    ASSERT_TRUE(writeFileAtomic(dir + "/a.xml", "one"));
    // The second write replaces the first file's content; nothing is appended.
    ASSERT_TRUE(writeFileAtomic(dir + "/a.xml", "two"));
    ASSERT_TRUE(writeFileAtomic(dir + "/_1.sbe", ""));
    ASSERT_TRUE(writeFileAtomic(dir + "/_12.sbe", ""));
    EXPECT_EQ(*readFile(dir + "/a.xml"), "two");
    // Patterns ignore case, and a question mark stands for exactly one character, so "_?.sbe"
    // below finds _1.sbe but not _12.sbe.
    auto xml = listFolder(dir, "*.XML");
    ASSERT_EQ(xml.size(), 1u);
    EXPECT_EQ(xml[0].name, "a.xml");
    auto sbe = listFolder(dir, "_?.sbe");
    ASSERT_EQ(sbe.size(), 1u);
    EXPECT_EQ(sbe[0].name, "_1.sbe");
    // A missing file gives no value, which keeps it apart from a file that is empty.
    EXPECT_FALSE(readFile(dir + "/none").has_value());
    // the mode of an existing file is kept
    chmod((dir + "/a.xml").c_str(), 0600);
    ASSERT_TRUE(writeFileAtomic(dir + "/a.xml", "three"));
    struct stat st;
    stat((dir + "/a.xml").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // a run-time file is replaced the same way, only not synced
    ASSERT_TRUE(writeFileAtomic(dir + "/a.xml", "four", 0644, Durability::RunTime));
    EXPECT_EQ(*readFile(dir + "/a.xml"), "four");
    stat((dir + "/a.xml").c_str(), &st);
    // The mode asked for was 0644, but the existing file's 0600 wins here as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Temporaries are named after the target with a leading dot, and finished writes must leave
    // none.
    EXPECT_EQ(listFolder(dir, ".a.xml.tmp-*").size(), 0u);
}

TEST(Files, ListingWithoutDetailsStillKnowsFolders) {
    std::string dir = ndx::test::home() + "/Listing";
    ASSERT_TRUE(makeFolders(dir + "/Sub"));
    ASSERT_TRUE(writeFileAtomic(dir + "/f.txt", "abc"));
    // A link to a folder is listed as a folder, while a link to nothing stays a plain entry of
    // size 0.
    ASSERT_EQ(symlink("Sub", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir + "/broken").c_str()), 0);
    for (bool details : {true, false}) {
        std::vector<std::string> got;
        for (const DirEntry& e : listFolder(dir, "*", details))
            got.push_back(e.name + (e.isFolder ? "/" : "") + (details ? ":" + std::to_string(e.size) : ""));
        // The order is part of the result: names are in byte order, so "Sub" comes before
        // "broken". Without details only the sizes go; the folder marks must be the same.
        std::vector<std::string> want = details ? std::vector<std::string>{"Sub/:", "broken:0", "f.txt:3", "link/:"}
                                                : std::vector<std::string>{"Sub/", "broken", "f.txt", "link/"};
        // Folder sizes depend on the file system.
        if (details)
            for (auto& g : got)
                if (g.find("/:") != std::string::npos) g = g.substr(0, g.find("/:") + 2);
        EXPECT_EQ(got, want) << details;
    }
}

TEST(Files, KilledWriterLeavesWholeFile) {
    // A writer killed at random points: the file is always one complete version.
    std::string path = dataFolder() + "/shared.xml";
    makeFolders(dataFolder());
    // At 4 MiB a write takes long enough for the kill to have a fair chance of landing inside it.
    const size_t size = 4 << 20;
    ASSERT_TRUE(writeFileAtomic(path, std::string(size, 'A')));
    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child never leaves this loop by itself. Each version is one letter repeated, B
            // to Y, so a mix of two versions would show as a second letter in the file.
            for (char c = 'B';; c = c == 'Y' ? 'B' : static_cast<char>(c + 1)) writeFileAtomic(path, std::string(size, c));
        }
        // The kill comes after 20 ms in the first round and 48 ms in the last.
        usleep(20000 + round * 7000);
        kill(pid, SIGKILL);
        // Until it is reaped, a killed child still exists as a process, and the clean-up checked
        // below depends on the owner being gone.
        waitpid(pid, nullptr, 0);
        auto got = readFile(path);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), size);
        EXPECT_EQ(got->find_first_not_of((*got)[0]), std::string::npos);
    }
    // The killed writers' temporaries carry their owner: the next write removes them, and
    // a live writer's temporary is left alone.
    const std::string live = temporaryPrefix(path) + std::to_string(getpid()) + "-keep01";
    // The name carries this process's own id, so to the next write it looks like the temporary of
    // a writer that is still running.
    ASSERT_TRUE(writeFileAtomic(live, ""));
    ASSERT_TRUE(writeFileAtomic(path, "whole"));
    auto left = listFolder(dataFolder(), ".shared.xml.tmp-*");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, fileName(live));
}

TEST(Files, AtomicReplaceRefusesWhatIsNotARegularFile) {
    const std::string dir = dataFolder() + "/odd";
    ASSERT_TRUE(makeFolders(dir + "/folder"));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_TRUE(writeFileAtomic(dir + "/plain", "p"));
    ASSERT_EQ(symlink("plain", (dir + "/link").c_str()), 0);
    struct Case {
        std::string path;
        bool replaceable;
        const char* reason;
    };
    // A link to a regular file and a path where nothing exists yet may both be written; a FIFO, a
    // folder and a device may not.
    const Case cases[] = {
        {dir + "/fifo", false, "a FIFO"},      {dir + "/folder", false, "a folder"},
        {"/dev/null", false, "a device"},      {dir + "/plain", true, ""},
        {dir + "/link", true, ""},             {dir + "/missing", true, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(isReplaceablePath(c.path, &why), c.replaceable) << c.path;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        if (c.replaceable) continue;
        EXPECT_FALSE(writeFileAtomic(c.path, "x")) << c.path;
        AtomicFile f;
        EXPECT_FALSE(f.create(c.path, &why)) << c.path;
        // The reason must name the path that was refused.
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
    }
    struct stat st;
    // A rename over these paths would have turned them into regular files, so their types show
    // that the refusal came before anything was replaced.
    ASSERT_EQ(stat((dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A refused write must not leave a temporary beside its target either.
    EXPECT_TRUE(listFolder(dir, ".*.tmp-*").empty());
    EXPECT_TRUE(listFolder("/dev", ".null.tmp-*").empty());
}

TEST(Processes, DetachedStandardHandlesAndThreadPriority) {
    const std::string out = dataFolder() + "/fds.txt";
    makeFolders(dataFolder());
    Process p;
    ProcessOptions opt;
    opt.nullStdio = true;
    // Inside $(...) the variable $$ is still the outer shell's process id, so readlink sees the
    // handles that shell was given and not the pipe of the substitution. The result is kept in a
    // variable first, because the redirection of echo comes later.
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "a=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$a\" > '" + out + "'"}, opt));
    ASSERT_TRUE(p.wait(10000));
    EXPECT_EQ(readFile(out).value_or(""), "/dev/null\n/dev/null\n/dev/null\n");

    const int mainBefore = getpriority(PRIO_PROCESS, 0);
    int worker = 0;
    std::thread t([&] {
        ASSERT_TRUE(adjustThreadPriority(5));
        // On Linux the nice value belongs to the thread, so the worker is asked about by its
        // thread id and the main thread's value must stay as it was.
        worker = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    t.join();
    // Nice values end at 19, which limits the sum when the test itself already runs at a low
    // priority.
    EXPECT_EQ(worker, std::min(mainBefore + 5, 19));
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mainBefore);
}

TEST(Processes, StartLeavesNoDescriptorsBehind) {
    // Listing the folder opens a descriptor of its own. Both counts include it, so they can be
    // compared.
    auto openFds = [] { return listFolder("/proc/self/fd").size(); };
    const size_t before = openFds();
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    ProcessOptions opt;
    opt.captureStderr = opt.captureStdout = true;
    // Every start, whichever of its pipes runs out of descriptors, or the program missing.
    for (rlim_t extra = 0; extra < 8; ++extra) {
        struct rlimit low = old;
        // Raising the limit one at a time makes the start run out at a different descriptor in
        // each round, so the clean-up after each partial set-up gets its turn.
        low.rlim_cur = before + extra;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        Process p, missing;
        bool started = p.start("/bin/true", {}, opt);
        EXPECT_FALSE(missing.start("/no/such/program", {}, opt));
        // The limit goes back up before anything else is done, since waiting and listing may need
        // descriptors themselves.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
        if (started) {
            EXPECT_TRUE(p.wait(10000));
        }
    }
    EXPECT_EQ(openFds(), before);
}

// What the child is started with, with and without a priority to set (the two ways a
// program is started): a descriptor the caller opened without close-on-exec stays behind,
// a new session is the child's own, the priority is its nice value, and a working folder
// that does not exist fails the start.
TEST(Processes, ChildGetsItsSessionFolderAndPriorityButNoOtherDescriptors) {
    makeFolders(dataFolder());
    const int open = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    // The descriptor has to lie above the standard three, or a leak into the child would not show
    // in its list.
    ASSERT_GE(open, 3);
    // ls's own descriptors: the three it was given and the folder it reads (3 when the
    // shell handed it nothing more).
    const std::string probe = "ls /proc/self/fd | tr '\\n' ' '; echo; ps -o sid= -p $$; ps -o nice= -p $$; pwd";
    for (const int priority : {0, 7}) {
        for (const bool session : {false, true}) {
            SCOPED_TRACE("priority " + std::to_string(priority) + (session ? ", own session" : ""));
            ProcessOptions opt;
            opt.captureStdout = true;
            opt.priority = priority;
            opt.newSession = session;
            opt.workingFolder = "/usr";
            Process p;
            ASSERT_TRUE(p.start("/bin/sh", {"-c", probe}, opt));
            std::string out;
            bool eof = false;
            while (!eof) out += p.readStdout(10000, &eof);
            ASSERT_TRUE(p.wait(10000));
            const std::vector<std::string> lines = split(out, '\n', false);
            ASSERT_EQ(lines.size(), 4u) << out;
            EXPECT_EQ(lines[0], "0 1 2 3 ");
            // A session is numbered after the process that created it, so the two ids are equal
            // just when the child got a session of its own.
            EXPECT_EQ(std::stoi(lines[1]) == p.pid(), session) << lines[1];
            // Priority 0 leaves the nice value inherited from this process; otherwise the number
            // asked for is the nice value itself.
            EXPECT_EQ(std::stoi(lines[2]), priority == 0 ? getpriority(PRIO_PROCESS, 0) : priority);
            EXPECT_EQ(lines[3], "/usr");

            Process nowhere;
            opt.workingFolder = "/no/such/folder";
            // Cleared first, so that ENOENT can only come from this start. The bad folder must
            // fail the start itself and not turn up later as an exit code.
            errno = 0;
            EXPECT_FALSE(nowhere.start("/bin/true", {}, opt));
            EXPECT_EQ(errno, ENOENT);
        }
    }
    ::close(open);
}

TEST(Processes, ExitCodeStderrAndTimeout) {
    Process p;
    ProcessOptions opt;
    opt.captureStderr = true;
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "echo oops >&2; exit 3"}, opt));
    // The output is read to its end before the wait, because a child that fills the pipe would
    // block and never exit.
    std::string err;
    bool eof = false;
    while (!eof) err += p.readStderr(5000, &eof);
    ASSERT_TRUE(p.wait(5000));
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_EQ(err, "oops\n");

    Process slow;
    ASSERT_TRUE(slow.start("sleep", {"30"}));
    // Giving up after 10 ms must leave the child running.
    EXPECT_FALSE(slow.wait(10));
    EXPECT_TRUE(slow.running());
    slow.terminate(1000);
    EXPECT_FALSE(slow.running());
    // A child ended by a signal reports 128 plus the signal's number, as shells do; with SIGTERM
    // as 15 that is 143.
    EXPECT_EQ(slow.exitCode(), 128 + SIGTERM);

    Process missing;
    EXPECT_FALSE(missing.start("/no/such/program", {}));

    Process inFolder;
    opt = {};
    opt.captureStdout = true;
    opt.workingFolder = "/";
    ASSERT_TRUE(inFolder.start("pwd", {}, opt));
    std::string out;
    eof = false;
    while (!eof) out += inFolder.readStdout(5000, &eof);
    EXPECT_EQ(out, "/\n");
}

TEST(Libraries, MissingLibraryReportsError) {
    Library lib;
    EXPECT_FALSE(lib.load("/no/such/lib.so"));
    EXPECT_FALSE(lib.error().empty());
    Library libc("libc.so.6");
    ASSERT_TRUE(libc.loaded());
    // A symbol that exists gives its address and an unknown one gives null, without unloading the
    // library.
    EXPECT_NE(libc.symbol("strlen"), nullptr);
    EXPECT_EQ(libc.symbol("no_such_export_here"), nullptr);
}

TEST(Sync, AutoAndManualEventsAndWaitAny) {
    Event autoEv(false), manual(true);
    EXPECT_FALSE(autoEv.wait(0));
    autoEv.set();
    EXPECT_TRUE(autoEv.wait(0));
    EXPECT_FALSE(autoEv.wait(0));  // consumed
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));  // stays set
    manual.reset();

    Event work(false), exitEv(true);
    EXPECT_EQ(waitAny({&work, &exitEv}, 0), kWaitTimeout);
    std::thread t([&] { exitEv.set(); });
    // The result is the index of the event that was set, here 1.
    EXPECT_EQ(waitAny({&work, &exitEv}, 10000), 1);
    t.join();
    work.set();
    EXPECT_EQ(waitAny({&work, &exitEv}, 0), 0);  // lower index wins
    // The wait that returned index 0 also consumed the auto-reset event.
    EXPECT_FALSE(work.isSet());
}

TEST(Sync, EachAutoResetSetReleasesOneWaiter) {
    // Two quick sets with two threads waiting release both: the second set must not
    // coalesce into the first.
    for (int round = 0; round < 50; ++round) {
        Event ev(false);
        std::atomic<int> released{0};
        std::thread a([&] { if (ev.wait(10000)) ++released; });
        std::thread b([&] { if (ev.wait(10000)) ++released; });
        // Both threads must be blocked before the first set. With one of them not yet waiting, the
        // two sets could merge into a single pending signal and the test would no longer check
        // what it means to.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ev.blockedWaiters() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(ev.blockedWaiters(), 2);
        ev.set();
        ev.set();
        a.join();
        b.join();
        ASSERT_EQ(released.load(), 2) << "round " << round;
        // Each set was used up by one waiter, so no signal may be left over.
        EXPECT_FALSE(ev.isSet());
    }
}

TEST(Sync, NamedObjectsAcrossProcesses) {
    NamedMutex m("Global\\NdxTestMutex");
    EXPECT_FALSE(m.alreadyExisted());
    NamedEvent started("Global\\NdxTestStarted", true, false);
    NamedEvent go("Global\\NdxTestGo", false, false);
    ASSERT_TRUE(started.valid());
    // Locked before the fork, so that the child's attempt without waiting has to fail.
    ASSERT_TRUE(m.lock(1000));
    pid_t pid = fork();
    if (pid == 0) {
        NamedMutex cm("Global\\NdxTestMutex");
        NamedEvent cs("Global\\NdxTestStarted");
        NamedEvent cg("Global\\NdxTestGo");
        // Each failed check adds its own amount, 10, 20, 40 or 80, so the exit code tells which
        // ones failed. Their sum of 150 still fits the eight bits of an exit status.
        int rc = cm.alreadyExisted() ? 0 : 10;
        if (cm.lock(0)) rc += 20;  // the parent holds it
        cs.set();
        if (!cg.wait(10000)) rc += 40;
        if (!cm.lock(10000)) rc += 80;  // released by the parent by now
        // _exit skips the exit handlers and buffers copied from the parent, which would otherwise
        // run or be written twice.
        _exit(rc);
    }
    EXPECT_TRUE(started.wait(10000));
    // Released before the child is told to go on, so the mutex is free when the child tries it
    // again.
    m.unlock();
    go.set();
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

// A timed lock that gives up leaves nothing holding the lock, and one that waits gets it when
// its holder lets go: a file lock and a named mutex, each with two holders in this process.
TEST(Sync, TimedLocksWaitForTheHolderAndLetGoWhenTheyGiveUp) {
    const std::string path = joinPath(ndx::test::home(), "timed.lock");
    FileLock first;
    ASSERT_TRUE(first.lock(path, true, 0));
    // The lock belongs to the object, not the process: second is refused while first holds it. The
    // flag true asks for an exclusive lock and false for a shared one, and both have to wait for
    // an exclusive holder.
    FileLock second;
    EXPECT_FALSE(second.lock(path, true, 30));
    EXPECT_FALSE(second.lock(path, false, 30));
    EXPECT_FALSE(second.locked());
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = second.lock(path, true, 60000); });
    // The waiter may or may not have begun to wait by now; in either case it must end up with the
    // lock.
    first.unlock();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(second.locked());
    // The gave-up waits took the lock when it came free at most for a moment.
    EXPECT_FALSE(first.lock(path, false, 0));
    second.unlock();
    EXPECT_TRUE(first.lock(path, false, 60000));
    FileLock shared;
    // Two shared locks can be held at the same time, so this one needs no wait.
    EXPECT_TRUE(shared.lock(path, false, 0));

    NamedMutex a("Local\\NdxTimedMutex"), b("Local\\NdxTimedMutex");
    ASSERT_TRUE(a.lock(0));
    EXPECT_FALSE(b.lock(30));
    a.unlock();
    ASSERT_TRUE(b.lock(60000));
    // b holds it, whatever its first wait's helper did after giving up.
    EXPECT_FALSE(a.lock(0));
    std::thread taker([&] { got = a.lock(60000); });
    b.unlock();
    taker.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(b.lock(0));
    // The lock was taken on the taker thread and is released here on the main one, so holding it
    // does not depend on the thread.
    a.unlock();
}

TEST(Guids, FormatParseCreate) {
    auto g = Guid::parse("{6bf52a52-394a-11d3-b153-00c04f79faa6}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{6BF52A52-394A-11D3-B153-00C04F79FAA6}");
    // The braces are optional and case does not matter when parsing; toString writes braces and
    // capitals. A letter that is no hexadecimal digit, like the Z below, refuses the whole text.
    EXPECT_EQ(Guid::parse("6BF52A52-394A-11D3-B153-00C04F79FAA6"), g);
    EXPECT_FALSE(Guid::parse("{6BF52A52-394A-11D3-B153-00C04F79FAAZ}"));
    Guid a = Guid::create(), b = Guid::create();
    EXPECT_NE(a, b);
    EXPECT_EQ(Guid::parse(a.toString()), a);
}

TEST(Logs, SinkAppendsFromThreads) {
    LogSink log(dataFolder() + "/Logs/test.log");
    ASSERT_TRUE(log.reset("head\n"));
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] { for (int j = 0; j < 100; ++j) log.write("line\n"); });
    for (auto& t : ts) t.join();
    auto text = readFile(log.path());
    ASSERT_TRUE(text);
    // Five bytes of head and 400 lines of five bytes make 2005; a lost or overwritten line would
    // make the file shorter.
    EXPECT_EQ(text->size(), 5u + 400u * 5u);
}
