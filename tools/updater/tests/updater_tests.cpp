#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Updater.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/registry.h"
#include "plat/ui/window.h"
#include "update_test_support.h"

using namespace ndx::update;
using update_test::KeyPair;
using update_test::sha256Hex;

namespace {

// A file that cannot be read gives "", the same as an empty one; where the difference matters the
// tests ask fileExists as well.
std::string Bytes(const std::string& path) { return plat::readFile(path).value_or(""); }

// Waits (bounded) for cond; the peers here are real processes.
bool WaitFor(const std::function<bool()>& cond, int ms = 20000) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        // The condition is tested before the clock, so it is tried at least once, and one more
        // time after the last sleep.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Tells a file that was swapped for a new one from a file rewritten in place, which would keep its
// inode. Gives 0 when stat fails.
ino_t Inode(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// plain 0755 compares equal. Gives -1 when stat fails, which no mode can equal.
int Mode(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Ends every stand-in shell window still open (restarted shells are not our children).
void CloseShells() {
    // Twenty rounds bound the loop, one window each, should new shells keep appearing.
    for (int i = 0; i < 20; ++i) {
        plat::WindowHandle h = plat::findWindow(kShellWindowClass, "");
        if (!h) return;
        // Read while the window still exists, since the process id is needed after the close has
        // failed.
        int pid = plat::windowProcessId(h);
        plat::postMessage(h, plat::WM_DESTROY, 0, 0);
        // A window still there after five seconds has its process killed. The pid > 0 test
        // matters: kill with 0 would signal this test's own process group.
        if (!WaitFor([&] { return !plat::isWindow(h); }, 5000) && pid > 0) kill(pid, SIGKILL);
    }
}

TEST(UpdaterSwitch, Forms) {
    // The switch is found anywhere in an argument and in either case, so "-runappx" and "a-runapp"
    // match and "--runapp" matches through its second dash. Without a dash or slash before it,
    // "runapp" does not.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"-runapp"}, true},     {{"/RUNAPP"}, true},      {{"-runappx"}, true},
        {{"x", "/RunApp"}, true}, {{"runapp"}, false},     {{}, false},
        {{"-run"}, false},       {{"--runapp"}, true},    {{"a-runapp"}, true},
    };
    for (const auto& [args, want] : cases) {
        // Joins the arguments so that a failing row can be told from the others in the output.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(HasRunAppSwitch(args), want) << shown;
    }
}

TEST(UpdaterInstallation, MissingValueNamesTheShellAboveComponents) {
    // With no stored value the path must come from the updater's own folder:
    // /opt/ndx/Components/NDXUpdates goes up to /opt/ndx, and Nuvadex is added.
    plat::deleteKey(plat::Hive::CurrentUser, kNuvadexRegKey);
    EXPECT_EQ(ShellProgramPath("/opt/ndx/Components/NDXUpdates"), "/opt/ndx/Nuvadex");
    EXPECT_EQ(plat::readRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation"), "/opt/ndx/Nuvadex");
    // The first call stored its answer, and the stored value now wins over the folder passed in.
    EXPECT_EQ(ShellProgramPath("/elsewhere/Components/NDXUpdates"), "/opt/ndx/Nuvadex");
}

// Installs straight through CUpdatesDlg (no shell involved).
class InstallTest : public ::testing::Test {
protected:
    // The tree is removed first, so files and links of an earlier test cannot satisfy or spoil a
    // check. The folder outside is a sibling of inst and data, there to show whether anything
    // escapes them.
    void SetUp() override {
        base = ndx::test::home() + "/it";
        plat::removeTree(base);
        inst = base + "/inst";
        data = base + "/data";
        outside = base + "/outside";
        plat::makeFolders(inst);
        plat::makeFolders(data + "/Updates");
        plat::makeFolders(outside);
    }
    // Places the bytes in Updates and returns an entry that matches them, hash included. Tests
    // that need a mismatch change the file or the entry afterwards.
    CUpdateComp Put(const std::string& name, const std::string& type, const std::string& loc,
                    const std::string& bytes) {
        plat::writeFileAtomic(data + "/Updates/" + name, bytes);
        CUpdateComp c;
        c.name = name;
        c.typeText = type;
        c.type = TypeCode(type);
        c.location = loc;
        c.version = "1.0";
        c.sha256 = sha256Hex(bytes);
        return c;
    }
    // Writes the list anew, runs the installer in this process and returns the number of
    // components installed. The log text is appended to, so after two runs in one test it holds
    // both.
    int Run(const CUpdateComps& list) {
        EXPECT_TRUE(WriteUpdatesXml(data + "/Updates/Updates.xml", list));
        CUpdatesDlg dlg({false, inst + "/Nuvadex", data, 100});
        dlg.onLog = [this](const std::string& s) { log += s + "\n"; };
        return dlg.Run();
    }
    std::string base, inst, data, outside, log;
};

TEST_F(InstallTest, TypesLocationsModesAndTheRewrittenList) {
    plat::makeFolders(inst + "/$data");
    CUpdateComps list = {
        Put("Nuvadex", "app", "", "shell v2"),
        Put("libx.so", "lib", "\\Lib\\Deep", "lib v2"),
        Put("Skin.xml", "res", "$Data\\Designs\\Blue", "<skin/>"),
        Put("Case.xml", "res", "$data\\Designs", "lower-case prefix"),
        Put("Odd.bin", "App", "", "capital type"),
        Put("NoType.bin", "", "", "no type"),
    };
    // Four of six: the app, the lib and both res entries. "App" and the empty type both become
    // type 0, because type names are matched with their case.
    EXPECT_EQ(Run(list), 4);
    EXPECT_EQ(Bytes(inst + "/Nuvadex"), "shell v2");
    // Programs and libraries must come out executable; the res file below gets 0644.
    EXPECT_EQ(Mode(inst + "/Nuvadex"), 0755);
    EXPECT_EQ(Bytes(inst + "/Lib/Deep/libx.so"), "lib v2");
    EXPECT_EQ(Mode(inst + "/Lib/Deep/libx.so"), 0755);
    EXPECT_EQ(Bytes(data + "/Designs/Blue/Skin.xml"), "<skin/>");
    EXPECT_EQ(Mode(data + "/Designs/Blue/Skin.xml"), 0644);
    // The $Data prefix is matched with its case too. Written "$data" it is an ordinary folder name
    // below the installation, so the file lands there and not in the data folder.
    EXPECT_EQ(Bytes(inst + "/$data/Designs/Case.xml"), "lower-case prefix");
    // An installed component leaves the Updates folder, so a later run does not find it again.
    EXPECT_FALSE(plat::fileExists(data + "/Updates/Nuvadex"));
    // Type 0 entries stay, files and list entries alike, with their type text.
    EXPECT_TRUE(plat::fileExists(data + "/Updates/Odd.bin"));
    EXPECT_FALSE(plat::fileExists(inst + "/Odd.bin"));
    auto left = ReadUpdatesXml(data + "/Updates/Updates.xml");
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2u);
    EXPECT_EQ((*left)[0].name, "Odd.bin");
    EXPECT_EQ((*left)[0].typeText, "App");
    EXPECT_EQ((*left)[1].name, "NoType.bin");
    EXPECT_NE(log.find("unknown type \"App\""), std::string::npos) << log;
    EXPECT_TRUE(plat::fileExists(data + "/Logs/NDXUpdates.log"));
}

// Each entry tries another way out: parent steps, parent steps after $Data, an absolute path, a
// drive letter, a linked folder inside the installation, a linked source file, and separators in
// the name.
TEST_F(InstallTest, TraversalIsRefusedAndNothingOutsideIsTouched) {
    plat::writeFileAtomic(outside + "/target", "outside file");
    // The link's target has exactly the bytes hashed for viaLink below, so the hash check would
    // pass and the refusal must come from the link itself.
    ASSERT_EQ(symlink((outside + "/target").c_str(), (data + "/Updates/link.so").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (inst + "/Out").c_str()), 0);
    CUpdateComp viaLink;
    viaLink.name = "link.so";
    viaLink.type = ectLib;
    viaLink.typeText = "lib";
    viaLink.sha256 = sha256Hex("outside file");
    CUpdateComps list = {
        Put("a", "app", "\\..\\..\\outside", "x1"),
        Put("b", "res", "$Data\\..\\..\\outside", "x2"),
        Put("c", "res", "/" + outside, "x3"),
        Put("d", "res", "C:\\outside", "x4"),
        Put("e", "res", "\\Out", "x5"),
        viaLink,
    };
    // A copy with its location emptied, so the name alone carries the parent steps. Counted from
    // data/Updates, two steps up is base, which makes the target outside/f.
    CUpdateComp evilName = list[0];
    evilName.name = "..\\..\\outside\\f";
    evilName.location = "";
    list.push_back(evilName);
    EXPECT_EQ(Run(list), 0);
    const auto entries = plat::listFolder(outside);
    // The folder started with one file and must still hold just that one; a stray file under any
    // name would show here.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "target");
    EXPECT_EQ(Bytes(outside + "/target"), "outside file");
    EXPECT_FALSE(plat::fileExists(inst + "/outside"));
    // Nothing refused stays listed, so no later run tries again.
    EXPECT_FALSE(plat::fileExists(data + "/Updates/Updates.xml"));
    size_t refused = 0;
    // Counts the word in the log, which must come to one refusal per entry, seven in all. Moving
    // on by p + 1 keeps find from returning the same hit for ever.
    for (size_t p = log.find("refused"); p != std::string::npos; p = log.find("refused", p + 1)) ++refused;
    EXPECT_EQ(refused, list.size()) << log;
}

TEST_F(InstallTest, TamperedAndUnhashedFilesAreNeitherInstalledNorLoaded) {
    CUpdateComp com = Put("thing.so", "com", "\\Components", "placeholder");
    // The entry still carries the hash of "placeholder" while the file is now a real component. If
    // it were loaded in spite of that, its registration would show in HKCR.
    plat::copyFile(UPDATE_COMPONENT, data + "/Updates/thing.so");  // hash no longer matches
    CUpdateComp bare = Put("bare.so", "lib", "", "bytes");
    // An entry without a hash is refused as well, with a log text of its own, and not taken as
    // unchecked but acceptable.
    bare.sha256.clear();
    // Cleared first, as another test may have registered the class; otherwise the key's absence
    // below would prove nothing.
    plat::deleteKey(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing");
    EXPECT_EQ(Run({com, bare}), 0);
    EXPECT_FALSE(plat::fileExists(inst + "/Components/thing.so"));
    EXPECT_FALSE(plat::fileExists(inst + "/bare.so"));
    EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing"));
    EXPECT_NE(log.find("sha256 mismatch for thing.so"), std::string::npos) << log;
    EXPECT_NE(log.find("no valid sha256 for bare.so"), std::string::npos) << log;
}

TEST_F(InstallTest, ComRegistersAfterCopyAndUnregistersTheOldFile) {
    const std::string comp = Bytes(UPDATE_COMPONENT);
    plat::deleteKey(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing");
    // A first install: there is no old file to unregister, and the key can come only from the
    // copied library's register export.
    EXPECT_EQ(Run({Put("thing.so", "com", "\\Components", comp)}), 1);
    EXPECT_TRUE(plat::keyExists(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing"));
    // A second update unregisters through the old file, then registers the new one.
    plat::writeRegString(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing", "Marker", "old");
    // The marker is the evidence. Registering again over the existing key would leave it in place;
    // it vanishes when the old file's unregister export removes the key first.
    EXPECT_EQ(Run({Put("thing.so", "com", "\\Components", comp)}), 1);
    EXPECT_TRUE(plat::keyExists(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing"));
    EXPECT_FALSE(plat::readRegString(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing", "Marker"));
}

TEST_F(InstallTest, RunningProgramKeepsRunningAndTheReplaceIsWhole) {
    // A real program is needed here: Linux refuses to open a file for writing while it is being
    // executed, so copying over it in place would fail.
    ASSERT_TRUE(plat::copyFile("/bin/sleep", inst + "/Sleeper"));
    chmod((inst + "/Sleeper").c_str(), 0755);
    plat::Process running;
    ASSERT_TRUE(running.start(inst + "/Sleeper", {"60"}));
    // The number is taken before the update; a different one afterwards shows that a new file took
    // the name while the running process kept the old one.
    const ino_t before = Inode(inst + "/Sleeper");
    const std::string fresh = Bytes("/bin/true");
    EXPECT_EQ(Run({Put("Sleeper", "app", "", fresh)}), 1);
    EXPECT_TRUE(running.running());
    EXPECT_EQ(Bytes(inst + "/Sleeper"), fresh);
    EXPECT_NE(Inode(inst + "/Sleeper"), before);
    running.terminate(100);
    // No temporary file is left beside the destination.
    for (const auto& e : plat::listFolder(inst)) EXPECT_EQ(e.name.find(".ndxnew"), std::string::npos) << e.name;

    // A replace that cannot finish (the destination is a folder) leaves it as it was.
    plat::makeFolders(inst + "/Busy");
    // A file cannot take the place of a folder, so ReplaceFile has to report failure and clear
    // away its temporary copy.
    plat::writeFileAtomic(base + "/src", "new");
    std::string why;
    EXPECT_FALSE(CUpdatesDlg::ReplaceFile(base + "/src", inst + "/Busy", 0644, &why));
    EXPECT_TRUE(plat::folderExists(inst + "/Busy"));
    for (const auto& e : plat::listFolder(inst)) EXPECT_EQ(e.name.find(".ndxnew"), std::string::npos) << e.name;
}

TEST_F(InstallTest, InstallFolderThatCannotBeWrittenInstallsNothing) {
    // A missing install folder stands for one the user cannot write (root writes anywhere).
    CUpdateComps list = {Put("Nuvadex", "app", "", "shell v2"), Put("D.xml", "res", "$Data\\", "<d/>")};
    ASSERT_TRUE(WriteUpdatesXml(data + "/Updates/Updates.xml", list));
    CUpdatesDlg dlg({false, base + "/nowhere/Nuvadex", data, 100});
    dlg.onLog = [this](const std::string& s) { log += s + "\n"; };
    EXPECT_EQ(dlg.Run(), 0);
    EXPECT_FALSE(plat::fileExists(data + "/D.xml"));
    // The list stays for a later run, unlike the list of refused entries, which is removed.
    EXPECT_TRUE(plat::fileExists(data + "/Updates/Updates.xml"));
    EXPECT_NE(log.find("cannot be written"), std::string::npos) << log;
}

TEST_F(InstallTest, EmptyOrBrokenListLeavesEverythingInPlace) {
    // The text breaks off inside a tag. An unreadable list counts as nothing to install, and it is
    // left on disk.
    plat::writeFileAtomic(data + "/Updates/Updates.xml", "<components><component");
    CUpdatesDlg dlg({false, inst + "/Nuvadex", data, 100});
    EXPECT_EQ(dlg.Run(), 0);
    EXPECT_TRUE(plat::fileExists(data + "/Updates/Updates.xml"));
}

// The whole road on loopback: a signed list and files served over HTTP, the check and the
// verified downloads, then NDXUpdates -runapp against the stand-in shell and the guide
// service.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = ndx::test::home() + "/e2e";
        plat::removeTree(base);
        inst = base + "/inst";
        // The real data folder and not one below base: the updater is a separate process and is
        // handed no path. What earlier tests left there is therefore removed piece by piece.
        data = plat::dataFolder();
        plat::removeTree(data + "/Updates");
        plat::removeTree(data + "/Designs");
        plat::removeFile(data + "/Logs/NDXUpdates.log");
        plat::makeFolders(inst + "/Components/UpdateKeys");
        plat::makeFolders(data);
        // Makes this test's key one the installation accepts. A list signed with another pair has
        // no matching file here.
        plat::writeFileAtomic(inst + "/Components/UpdateKeys/test.pub", key.publicBase64());
        ASSERT_TRUE(plat::copyFile(STANDIN_SHELL, inst + "/Nuvadex"));
        chmod((inst + "/Nuvadex").c_str(), 0755);
        // The updater process learns from this value which installation to update and which shell
        // to start again.
        plat::writeRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation", inst + "/Nuvadex");
        server = std::make_unique<update_test::UpdateServer>(base + "/server");
        ASSERT_TRUE(server->ok());
        CloseShells();
    }
    void TearDown() override {
        CloseShells();
        // A shell restarted by the updater is not our child and may have missed the close;
        // it must not outlive the test (it would hold the test's output open). Every process
        // running this installation's shell is ended, also one too new to have logged its start.
        const std::string shellExe = inst + "/Nuvadex";
        // With an error code the iterator ends quietly if /proc cannot be opened, where the other
        // form would throw.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            // Process folders in /proc have names made of digits alone; this also keeps std::stoi
            // below from meeting other text.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            char exe[4096];
            // readlink adds no terminating zero, so the length it returns bounds the view in the
            // comparison. Processes that have gone or may not be read give -1 and are passed over.
            const ssize_t n = readlink((entry.path() / "exe").c_str(), exe, sizeof exe - 1);
            if (n > 0 && std::string_view(exe, static_cast<size_t>(n)) == shellExe) kill(std::stoi(name), SIGKILL);
        }
    }

    // Puts the file on the server and returns its list element, so the two agree on address and
    // hash. The attribute values go in unescaped: they must hold no apostrophe, ampersand or "<".
    // The bytes may, as just their hash is written.
    std::string Comp(const std::string& name, const std::string& type, const std::string& loc,
                     const std::string& version, const std::string& bytes) {
        server->putFile(name, bytes);
        return "<component name='" + name + "' desc='" + name + " update' url='" + server->fileUrl(name) +
               "' type='" + type + "' location='" + loc + "' version='" + version + "' sha256='" +
               sha256Hex(bytes) + "'/>";
    }
    // Started once its window is up and its start is logged: the window comes first, so a
    // count of starts read before the log line would be one short.
    bool StartShell(plat::Process& p) {
        if (!p.start(inst + "/Nuvadex", {})) return false;
        // The pid makes the line belong to this start; shell.log also keeps the lines of earlier
        // shells in the same test.
        const std::string line = "start " + std::to_string(p.pid());
        return WaitFor([&] {
            return plat::findWindow(kShellWindowClass, "") != 0 &&
                   std::ranges::count(plat::split(Bytes(inst + "/shell.log"), '\n'), line) == 1;
        });
    }
    // Returns the updater's exit code, or -1 when it did not start and -2 when it ran out of time,
    // so a test expecting 0 shows which of these happened.
    int RunUpdater() {
        plat::Process up;
        plat::ProcessOptions o;
        // The test's shell does not quit by itself: the updater asks it at once, and then
        // waits for its window to go (ending at the event, with room for a loaded machine).
        o.env = {"NDX_UPDATER_SHELL_GRACE_MS=0", "NDX_UPDATER_SHELL_WAIT_MS=30000"};
        if (!up.start(UPDATER_PROGRAM, {"-runapp"}, o)) return -1;
        // Well above the 30 seconds the updater may spend waiting for the shell, so that wait can
        // run out without being taken for a hang.
        if (!up.wait(120000)) {
            up.terminate(100);
            return -2;
        }
        return up.exitCode();
    }
    // A missing log counts as 0 starts. Callers compare with a count taken earlier, because the
    // log grows over the whole test.
    int ShellStarts() {
        int n = 0;
        for (const auto& line : plat::split(Bytes(inst + "/shell.log"), '\n')) n += line.starts_with("start");
        return n;
    }
    std::string UpdaterLog() { return Bytes(data + "/Logs/NDXUpdates.log"); }

    std::string base, inst, data;
    KeyPair key;
    std::unique_ptr<update_test::UpdateServer> server;
};

TEST_F(EndToEndTest, ChecksDownloadsInstallsAndRestarts) {
    const std::string shellBytes = Bytes(STANDIN_SHELL), comp = Bytes(UPDATE_COMPONENT);
    // Installed as "2,1" and listed as "2.1": the two spellings are the same version, so this
    // component must not be offered.
    plat::writeFileAtomic(inst + "/Same.xml", "<x version='2,1'/>");
    const std::string list = "<list>" + Comp("Nuvadex", "app", "", "99.0.0.0", shellBytes) +
                             Comp("thing.so", "com", "\\Components", "1.0", comp) +
                             Comp("ZTVEpg", "auto", "\\Components", "1.0", "new guide service") +
                             Comp("Same.xml", "res", "", "2.1", "<x version='2.1'/>") +
                             Comp("Blue.xml", "res", "$Data\\Designs", "1.0", "<d version='1.0'/>") +
                             "</list>";
    server->putList(list, &key);

    CUpdateMgr mgr({inst, data, {}});
    ASSERT_TRUE(mgr.CheckServer(server->base(), 1000)) << mgr.LastError();
    std::vector<std::string> offered;
    for (auto* c : mgr.OfferUpdates()) offered.push_back(c->name);
    // The offers keep the order of the list, with Same.xml left out.
    EXPECT_EQ(offered, (std::vector<std::string>{"Nuvadex", "thing.so", "ZTVEpg", "Blue.xml"}));
    ASSERT_TRUE(mgr.NeedsRestart());
    ASSERT_TRUE(mgr.DownloadUpdates()) << (mgr.Failures().empty() ? "" : mgr.Failures()[0]);
    // This file needs no restart and is in place as soon as the downloads are done, before the
    // updater has run.
    EXPECT_EQ(Bytes(data + "/Designs/Blue.xml"), "<d version='1.0'/>");

    // Updates.xml as the golden file says, with this run's address and hashes.
    std::string golden = Bytes(NDX_DATA("Updates.golden.xml"));
    golden = plat::replaceAll(golden, "@BASE@", server->base());
    golden = plat::replaceAll(golden, "@SHELL@", sha256Hex(shellBytes));
    golden = plat::replaceAll(golden, "@COM@", sha256Hex(comp));
    golden = plat::replaceAll(golden, "@AUTO@", sha256Hex("new guide service"));
    EXPECT_EQ(Bytes(data + "/Updates/Updates.xml"), golden);

    plat::Process shell;
    ASSERT_TRUE(StartShell(shell));
    // Taken after StartShell has seen the log line, so the shell just started is already counted.
    const int startsBefore = ShellStarts();
#ifdef GUIDE_SERVICE
    plat::Process guide;
    ASSERT_TRUE(guide.start(GUIDE_SERVICE, {}));
    ASSERT_TRUE(WaitFor([] { return plat::findWindow("", "ZTVEpg") != 0; }));
#endif
    // Removed just before the updater starts, so finding the key afterwards shows that this run
    // registered the library.
    plat::deleteKey(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing");

    EXPECT_EQ(RunUpdater(), 0);
    EXPECT_TRUE(shell.wait(20000)) << "the old shell still runs";
#ifdef GUIDE_SERVICE
    EXPECT_TRUE(guide.wait(15000)) << "the guide service did not quit";
#endif
    EXPECT_EQ(Bytes(inst + "/Nuvadex"), shellBytes);
    EXPECT_EQ(Bytes(inst + "/Components/thing.so"), comp);
    EXPECT_EQ(Bytes(inst + "/Components/ZTVEpg"), "new guide service");
    EXPECT_TRUE(plat::keyExists(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing"));
    EXPECT_FALSE(plat::fileExists(data + "/Updates/Updates.xml"));
    // The delivered shell has the same bytes as the one already installed, so its file leaving
    // Updates is what shows that it was taken.
    EXPECT_FALSE(plat::fileExists(data + "/Updates/Nuvadex"));
    // Exactly one more start is wanted: none means no restart, two would mean the shell was
    // started twice.
    EXPECT_TRUE(WaitFor([&] { return ShellStarts() == startsBefore + 1; })) << UpdaterLog();
    EXPECT_TRUE(WaitFor([] { return plat::findWindow(kShellWindowClass, "") != 0; }));
}

TEST_F(EndToEndTest, AKilledUpdaterLeavesTheDestinationWhole) {
    // 48 << 20 is 50,331,648 bytes each, large enough that the copy takes a while and can be
    // interrupted.
    const std::string oldBytes(48 << 20, 'o'), newBytes(48 << 20, 'n');
    plat::makeFolders(inst + "/Res");
    plat::writeFileAtomic(inst + "/Res/big.dat", oldBytes);
    plat::makeFolders(data + "/Updates");
    plat::writeFileAtomic(data + "/Updates/big.dat", newBytes);
    CUpdateComp c;
    c.name = "big.dat";
    c.type = ectRes;
    c.location = "\\Res";
    c.sha256 = sha256Hex(newBytes);
    ASSERT_TRUE(WriteUpdatesXml(data + "/Updates/Updates.xml", {c}));
    plat::Process up;
    // Started without -runapp: this test is about the file alone and has no shell running.
    ASSERT_TRUE(up.start(UPDATER_PROGRAM, {}));
    // Kill it once the copy beside the destination has begun (or it has finished).
    auto copying = [&] {
        for (const auto& e : plat::listFolder(inst + "/Res"))
            if (e.name.find(".ndxnew") != std::string::npos) return true;
        // An updater that has already ended also satisfies the wait, so a very quick copy does not
        // cost the full minute.
        return !up.running();
    };
    EXPECT_TRUE(WaitFor(copying, 60000));
    // SIGKILL cannot be caught, so the updater gets no chance to tidy up; the destination must be
    // whole by the way it is written.
    kill(up.pid(), SIGKILL);
    up.wait(10000);
    const std::string now = Bytes(inst + "/Res/big.dat");
    // Either content is right, as the kill may land before or after the swap; a mixture or a short
    // file is not. Comparing inside EXPECT_TRUE keeps 48 MiB strings out of the failure output.
    EXPECT_TRUE(now == oldBytes || now == newBytes) << "size " << now.size();
}

TEST_F(EndToEndTest, RefusedListsAndFilesInstallNothingAndStillRestart) {
    const std::string comp = Bytes(UPDATE_COMPONENT);
    // A valid pair whose public half is not put into UpdateKeys.
    KeyPair other;
    struct Case {
        const char* what;
        const KeyPair* signer;
        bool tamper;
        const char* logSays;
    } cases[] = {
        {"unsigned list", nullptr, false, "no readable update list"},
        {"foreign key", &other, false, "no readable update list"},
        {"tampered file", &key, true, "sha256 mismatch for thing.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty Updates folder, a new log and no installed or registered
        // component, so its result cannot come from the case before.
        plat::removeTree(data + "/Updates");
        plat::removeFile(data + "/Logs/NDXUpdates.log");
        plat::removeFile(inst + "/Components/thing.so");
        plat::deleteKey(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing");
        const std::string list = "<list>" + Comp("thing.so", "com", "\\Components", "1.0", comp) + "</list>";
        server->putList(list, c.signer);
        CUpdateMgr mgr({inst, data, {}});
        // A list that is turned down leaves nothing downloaded, and the updater then logs that it
        // has no readable list. The tampered case passes here, because its list is properly
        // signed.
        if (mgr.CheckServer(server->base())) {
            mgr.OfferUpdates();
            ASSERT_TRUE(mgr.DownloadUpdates());
        }
        if (c.tamper) {
            std::string bytes = comp;
            // Flips one bit in the middle after the download was checked. The size stays the same,
            // so the updater must hash the file again to notice.
            bytes[bytes.size() / 2] ^= 1;
            plat::writeFileAtomic(data + "/Updates/thing.so", bytes);
        }
        plat::Process shell;
        ASSERT_TRUE(StartShell(shell));
        const int startsBefore = ShellStarts();
        // Refusing everything is still a normal end with code 0, and the shell must come back all
        // the same.
        EXPECT_EQ(RunUpdater(), 0);
        EXPECT_TRUE(shell.wait(20000));
        EXPECT_FALSE(plat::fileExists(inst + "/Components/thing.so"));
        EXPECT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, "NdxUpdateTest.Thing"));
        EXPECT_NE(UpdaterLog().find(c.logSays), std::string::npos) << UpdaterLog();
        EXPECT_TRUE(WaitFor([&] { return ShellStarts() == startsBefore + 1; })) << UpdaterLog();
        // The restarted shell must be gone before the next round, or StartShell would find its
        // window in place of the new one.
        CloseShells();
    }
}

} // namespace
