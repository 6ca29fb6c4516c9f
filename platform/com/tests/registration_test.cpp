/*
 * Registers modules described by ModuleInfo into the classes-root hive, then compares the hive
 * with what is expected, either whole as a text dump or value by value. The Registration fixture
 * empties the hive around its tests, so a dump holds just what one test wrote and the expected
 * text can be exact. Lookups from ProgID to class and back, and of server paths, run against keys
 * that registerModule wrote in the same test. The switch parser is tested without the registry,
 * and the script test clears the hive itself because it does not use the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/com.h"

using namespace plat;

namespace {

// HKCR as text: every key in path order, its default value first, then its values by name.
void dumpKey(const std::string& path, std::string& out) {
    // The empty path stands for the root of the hive, where the recursion starts.
    auto key = path.empty() ? RegKey::open(Hive::ClassesRoot, "") : RegKey::open(Hive::ClassesRoot, path);
    // A key that cannot be opened is left out together with everything below it.
    if (!key) return;
    if (!path.empty()) {
        out += "[" + path + "]\n";
        auto names = key->valueNames();
        // The registry's own listing order must not show in the dump, so names are sorted without
        // case, with the unnamed default value first.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            if (a.empty() != b.empty()) return a.empty();
            return toLower(a) < toLower(b);
        });
        // A default value b gives the line @="b", and a value v holding a gives "v"="a". Nothing
        // is escaped, so backslashes stand single in the dump.
        for (const std::string& n : names)
            out += (n.empty() ? std::string("@") : "\"" + n + "\"") + "=\"" + key->getString(n, "") + "\"\n";
    }
    auto subs = key->subKeyNames();
    std::sort(subs.begin(), subs.end(),
              [](const std::string& a, const std::string& b) { return toLower(a) < toLower(b); });
    // Each subtree is written in full before the next sibling. Children of the root get their bare
    // name, since a leading backslash would make a different path.
    for (const std::string& s : subs) dumpKey(path.empty() ? s : path + "\\" + s, out);
}

std::string dumpClassesRoot() {
    std::string out;
    dumpKey("", out);
    return out;
}

// Removes every top-level key, whoever wrote it, so it must run only against a hive with nothing
// to keep.
void clearClassesRoot() {
    if (auto root = RegKey::open(Hive::ClassesRoot, ""))
        for (const std::string& s : root->subKeyNames()) deleteKey(Hive::ClassesRoot, s);
}

// The shell's module as its registration scripts describe it: AppID KetTVPVR and six
// local-server classes with the type library NDXCtrl.
ModuleInfo shellModule() {
    ModuleInfo m;
    m.kind = ServerKind::Local;
    m.appId = "{0E684297-58A8-4668-BA83-219E81487CAD}";
    m.appIdName = "KetTVPVR";
    m.moduleKeyName = "KetTVPVR.EXE";
    // Columns: class id, ProgID, description.
    const char* table[][3] = {
        {"{A008DD1B-BD0C-4407-BE3C-51EE314E4513}", "NDX.PluginSrvcs", "PluginSrvcs Class"},
        {"{489FD295-EA6E-43D7-83DE-7AF5BF9AA87F}", "NDX.Services", "NDXServices Class"},
        {"{48345287-3262-4C81-99F2-6071D8B889FB}", "NDX.Config", "NDXConfig Class"},
        {"{ECED17D1-E76C-4ac7-8909-71FD935CA0CA}", "NDX.Plugin", "NDXPlugin Class"},
        {"{E02CD48A-40EB-4345-ABCB-9AA9154079B2}", "NDX.DataProvider", "NDXDataProvider Class"},
        {"{A41574B9-2895-46E3-864C-188AF34AEAF4}", "NDX.UIMgr", "NDXUIMgr Class"},
    };
    for (auto& row : table) {
        ClassInfo c;
        c.clsid = row[0];
        c.progId = row[1];
        // NDX.Config becomes NDX.Config.1. The plain name leads to this one through CurVer, and
        // the lookup from class to ProgID returns this one.
        c.versionedProgId = std::string(row[1]) + ".1";
        c.description = row[2];
        c.typeLib = "{84DB820F-E20B-4832-BBC5-06524CB6A944}";
        m.classes.push_back(c);
    }
    return m;
}

// Clearing beforehand matters as much as afterwards: the dumps cover the whole hive, so one key
// left by an aborted run would fail an exact comparison.
class Registration : public ::testing::Test {
protected:
    void SetUp() override { clearClassesRoot(); }
    void TearDown() override { clearClassesRoot(); }
};

TEST_F(Registration, ShellScriptsWriteExactlyTheirKeys) {
    ModuleInfo m = shellModule();
    ASSERT_EQ(registerModule(m, "/opt/nuvadex/Nuvadex"), S_OK);
    auto expected = readFile(NDX_DATA("shell_registration.txt"));
    // Stops here if the data file cannot be read, because the comparison dereferences the result.
    ASSERT_TRUE(expected);
    EXPECT_EQ(dumpClassesRoot(), *expected);

    // Registering again changes nothing.
    ASSERT_EQ(registerModule(m, "/opt/nuvadex/Nuvadex"), S_OK);
    EXPECT_EQ(dumpClassesRoot(), *expected);

    // Unregistration keeps the AppID and CLSID parents and everything that is not ours.
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot, "CLSID\\{11111111-2222-3333-4444-555555555555}", "", "Other"));
    // A foreign subkey below one of our own ProgIDs. The NDX.Plugin key has to stay as its parent
    // but loses its own default value, which is why no @ line follows [NDX.Plugin] below.
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot, "NDX.Plugin\\Extra", "", "kept"));
    ASSERT_EQ(unregisterModule(m), S_OK);
    EXPECT_EQ(dumpClassesRoot(),
              "[AppID]\n"
              "[CLSID]\n"
              "[CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
              "@=\"Other\"\n"
              "[NDX.Plugin]\n"
              "[NDX.Plugin\\Extra]\n"
              "@=\"kept\"\n");
}

TEST_F(Registration, ClassKeyIsRewrittenWhole) {
    ModuleInfo m = shellModule();
    // Keeps the first row of the table, whose class id is the one spelled out below.
    m.classes.resize(1);
    // Left from an in-process registration of the same class.
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot,
                               "CLSID\\{A008DD1B-BD0C-4407-BE3C-51EE314E4513}\\InprocServer32", "", "old.so"));
    ASSERT_EQ(registerModule(m, "/x/Nuvadex"), S_OK);
    // Registration that merely added its values would leave this key beside the new local server
    // path.
    EXPECT_FALSE(keyExists(Hive::ClassesRoot, "CLSID\\{A008DD1B-BD0C-4407-BE3C-51EE314E4513}\\InprocServer32"));
    EXPECT_EQ(localServerPath(*Guid::parse("{A008DD1B-BD0C-4407-BE3C-51EE314E4513}")), "/x/Nuvadex");
}

// The TV control's shape: an in-process server whose class key has its own description,
// a threading model and the type library id as the script writes it.
TEST_F(Registration, InProcessServerWithTypeLibrary) {
    ModuleInfo m;
    m.kind = ServerKind::InProcess;
    m.appId = "{A3AEDF58-CA39-4E8A-A99D-80EF23B8A7B1}";
    m.appIdName = "ZTVCtrl";
    m.moduleKeyName = "ZTVCtrl.DLL";
    ClassInfo c;
    c.clsid = "{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}";
    c.progId = "ZTVCtrl";
    c.versionedProgId = "ZTVCtrl.1";
    c.description = "ZTVCtrl Class";
    c.classDescription = "ZTVCtrl Object";
    c.threadingModel = "Apartment";
    // The fourth group ends in a lower-case e here and an upper-case E in m.typeLib. The class's
    // TypeLib value must keep this spelling, while the library's own key is addressed with the
    // other.
    c.typeLib = "{8FCA4FBE-5F94-445e-9550-93074201DDE3}";
    m.classes.push_back(c);
    // Version and locale become parts of the key path: TypeLib\{id}\1.0\1033\win32 holds the
    // module's path.
    m.typeLib = TypeLibInfo{"{8FCA4FBE-5F94-445E-9550-93074201DDE3}", "1.0", "1033",
                            "KetTV.ZTVCtrl 1.0 Type Library"};
    ASSERT_EQ(registerModule(m, "/stage/Components/ZTVCtrl.so"), S_OK);
    const std::string k = "CLSID\\{E268C2CF-D5EB-47D7-A6BE-B5E654218C73}";
    // classDescription goes to the class key, while description stays on the ProgID keys.
    EXPECT_EQ(readRegString(Hive::ClassesRoot, k, ""), "ZTVCtrl Object");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "ZTVCtrl.1", ""), "ZTVCtrl Class");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, k + "\\InprocServer32", ""), "/stage/Components/ZTVCtrl.so");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, k + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, k + "\\TypeLib", ""), "{8FCA4FBE-5F94-445e-9550-93074201DDE3}");
    // The module's file name leads to its AppID through a key of its own.
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "AppID\\ZTVCtrl.DLL", "AppID"), m.appId);
    const std::string t = "TypeLib\\{8FCA4FBE-5F94-445E-9550-93074201DDE3}\\1.0";
    EXPECT_EQ(readRegString(Hive::ClassesRoot, t, ""), "KetTV.ZTVCtrl 1.0 Type Library");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, t + "\\1033\\win32", ""), "/stage/Components/ZTVCtrl.so");
    // The help directory is the module path without its last part: /stage/Components/ZTVCtrl.so
    // gives /stage/Components.
    EXPECT_EQ(readRegString(Hive::ClassesRoot, t + "\\HELPDIR", ""), "/stage/Components");
    EXPECT_EQ(inprocServerPath(*Guid::parse(c.clsid)), "/stage/Components/ZTVCtrl.so");

    ASSERT_EQ(unregisterModule(m), S_OK);
    // The three shared parents stay even when empty, as other modules keep their entries there.
    EXPECT_EQ(dumpClassesRoot(), "[AppID]\n[CLSID]\n[TypeLib]\n");
}

// A program registered the framework's way: one ProgID, no version, no AppID.
TEST_F(Registration, PlainProgIdLocalServer) {
    ModuleInfo m;
    ClassInfo c;
    c.clsid = "{3A5D9CF1-E6BA-49B7-9B6A-F5365473F32F}";
    c.progId = "ZTVEpg.Ctrl";
    c.description = "ZTVEpg.Ctrl";
    // With this off, and no AppID, version or type library, the class key has just LocalServer32
    // and ProgID below it.
    c.programmable = false;
    m.classes.push_back(c);
    ASSERT_EQ(registerModule(m, "/stage/Components/ZTVEpg"), S_OK);
    EXPECT_EQ(dumpClassesRoot(),
              "[CLSID]\n"
              "[CLSID\\{3A5D9CF1-E6BA-49B7-9B6A-F5365473F32F}]\n@=\"ZTVEpg.Ctrl\"\n"
              "[CLSID\\{3A5D9CF1-E6BA-49B7-9B6A-F5365473F32F}\\LocalServer32]\n@=\"/stage/Components/ZTVEpg\"\n"
              "[CLSID\\{3A5D9CF1-E6BA-49B7-9B6A-F5365473F32F}\\ProgID]\n@=\"ZTVEpg.Ctrl\"\n"
              "[ZTVEpg.Ctrl]\n@=\"ZTVEpg.Ctrl\"\n"
              "[ZTVEpg.Ctrl\\CLSID]\n@=\"{3A5D9CF1-E6BA-49B7-9B6A-F5365473F32F}\"\n");
    // No AppID or TypeLib key was ever created, so CLSID is the one parent left.
    ASSERT_EQ(unregisterModule(m), S_OK);
    EXPECT_EQ(dumpClassesRoot(), "[CLSID]\n");
}

TEST_F(Registration, ProgIdLookup) {
    ModuleInfo m = shellModule();
    ASSERT_EQ(registerModule(m, "/opt/nuvadex/Nuvadex"), S_OK);
    Guid g;
    EXPECT_EQ(clsidFromProgId("NDX.Plugin", &g), S_OK);
    // The table writes 4ac7 and this text 4AC7; the ids are compared as parsed values, not as
    // text.
    EXPECT_EQ(g, *Guid::parse("{ECED17D1-E76C-4AC7-8909-71FD935CA0CA}"));
    // The versioned name resolves too, and letter case does not matter.
    EXPECT_EQ(clsidFromProgId("ndx.plugin.1", &g), S_OK);
    // Only CurVer left: the version it names is followed.
    deleteKey(Hive::ClassesRoot, "NDX.UIMgr\\CLSID");
    // With its CLSID subkey gone, NDX.UIMgr resolves through CurVer to NDX.UIMgr.1 and that key's
    // CLSID.
    EXPECT_EQ(clsidFromProgId("NDX.UIMgr", &g), S_OK);
    EXPECT_EQ(g, *Guid::parse("{A41574B9-2895-46E3-864C-188AF34AEAF4}"));
    // A class id in braces is accepted in place of a ProgID.
    EXPECT_EQ(clsidFromProgId("{A41574B9-2895-46E3-864C-188AF34AEAF4}", &g), S_OK);
    // An acceptable name without a key is reported as not registered. A broken id in braces, or a
    // name with a backslash, which would be a path in the registry, is reported as a malformed
    // string instead.
    EXPECT_EQ(clsidFromProgId("No.Such", &g), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(clsidFromProgId("{not-a-guid}", &g), CO_E_CLASSSTRING);
    EXPECT_EQ(clsidFromProgId("a\\b", &g), CO_E_CLASSSTRING);
    EXPECT_EQ(progIdFromClsid(*Guid::parse("{489FD295-EA6E-43D7-83DE-7AF5BF9AA87F}")), "NDX.Services.1");
}

// A switch needs a leading dash or slash and must match to its end: -Registered and -Embed set
// nothing, nor does Regserver without a dash. Unrelated words on the line are ignored.
TEST(ServerSwitches, FrameworkSwitchesAreWholeWordsWithoutCase) {
    struct Case {
        const char* line;
        bool reg, unreg, embedding, automation;
    } cases[] = {
        {"-Regserver", true, false, false, false},
        {"/REGISTER", true, false, false, false},
        {"-unregserver", false, true, false, false},
        {"/Unregister", false, true, false, false},
        {"-Embedding", false, false, true, false},
        {"/automation -trace prog", false, false, false, true},
        {"-Registered -Embed", false, false, false, false},
        {"Regserver", false, false, false, false},
    };
    for (const Case& c : cases) {
        ServerSwitches s = parseServerSwitches(c.line);
        EXPECT_EQ(s.regServer, c.reg) << c.line;
        EXPECT_EQ(s.unregServer, c.unreg) << c.line;
        EXPECT_EQ(s.embedding, c.embedding) << c.line;
        EXPECT_EQ(s.automation, c.automation) << c.line;
    }
    // The argv form takes the program name as its first element, and a further argument does not
    // hide the switch.
    const char* argv[] = {"prog", "-Embedding", "file-name.mpg"};
    EXPECT_TRUE(parseServerSwitches(3, argv).embedding);
}

TEST(RegScript, ReplacementsAndPercentSigns) {
    clearClassesRoot();
    RegScript s;
    // With NAME=a and VALUE=b the key is "Test a" and its default "b 100% %UNKNOWN%": a doubled
    // percent sign becomes one, and a name without a replacement stays as written.
    s.key("Test %NAME%").setDefault("%VALUE% 100%% %UNKNOWN%").value("v", "%NAME%");
    ASSERT_EQ(s.apply(true, {{"NAME", "a"}, {"VALUE", "b"}}), S_OK);
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "Test a", ""), "b 100% %UNKNOWN%");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "Test a", "v"), "a");
    // Removal needs the same replacements as writing, because the key's name is built from them.
    ASSERT_EQ(s.apply(false, {{"NAME", "a"}, {"VALUE", "b"}}), S_OK);
    EXPECT_FALSE(keyExists(Hive::ClassesRoot, "Test a"));
}

} // namespace
