/*
 * Drives the registry through its public calls and checks both what those calls return and what
 * ends up in the hive files. Many tests write first, swap the file for an identical copy so that
 * the tree has to be parsed again, and then read back. Others plant a prepared or hand-made file
 * and check how it is read and what the next write does with it. Installing a file replaces the
 * whole hive, so a test that does so loses whatever that hive held before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/registry/registry.h"

using namespace plat;

namespace {

// Replaces the hive's file by an identical copy, so the next access reads it from disk
// instead of trusting this process's tree.
void rereadFromDisk(Hive h) {
    auto text = readFile(hiveFilePath(h));
    // A failed ASSERT leaves only this helper, not the calling test, which would then go on with
    // the old file.
    ASSERT_TRUE(text);
    // The bytes stay the same and only the file's identity (inode, times) changes, which is what
    // HiveStore compares to decide whether its tree is still current.
    ASSERT_TRUE(writeFileAtomic(hiveFilePath(h), *text, 0600));
}

// Replaces the whole hive by a test data file. The folder is made first because no registry write
// may have created it yet.
void installFixture(Hive h, const char* name) {
    ASSERT_TRUE(makeFolders(registryFolder(), 0700));
    auto text = readFile(NDX_DATA(name));
    ASSERT_TRUE(text);
    ASSERT_TRUE(writeFileAtomic(hiveFilePath(h), *text, 0600));
}

// Permission bits only, without the file type. The -1 for a failed stat cannot equal a real mode,
// so a missing file fails the comparison.
int modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

TEST(Registry, TypedValuesRoundTripThroughTheFile) {
    // Each text strains the quoting differently: control characters, a zero byte, bytes that are
    // not UTF-8, and sequences such as %41 and \x41 that look like escapes but must come back
    // literally. The zero-byte text passes its length, 3 + 1 + 6 = 10, since a plain literal would
    // end at the zero.
    const std::string texts[] = {
        "",
        "plain",
        "Grüße – 日本語 🎬",
        "quote \" backslash \\ newline \n cr \r tab \t end",
        std::string("nul\0inside", 10),
        "\xff\xfe latin-1 bytes \xe9t\xe9",
        "%41 [brackets] \\x41 = @ ;comment",
    };
    // The values on both sides of the sign bit would show a conversion through a signed type.
    const uint32_t dwords[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    RegBytes all;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    const RegBytes blobs[] = {{}, {0}, all};
    // Key and value names with the characters the text form has to escape.
    const std::string keyPath = "Software\\Round [trip] 100%\\Név\nline/slash";
    const std::string valueName = "na\"me=\\x";

    auto key = RegKey::create(Hive::CurrentUser, keyPath);
    ASSERT_TRUE(key);
    // The index becomes part of the name, giving s0 to s6, d0 to d4 and b0 to b2; the checks
    // further down refer to these names.
    for (size_t i = 0; i < std::size(texts); ++i) ASSERT_TRUE(key->setString("s" + std::to_string(i), texts[i]));
    for (size_t i = 0; i < std::size(dwords); ++i) ASSERT_TRUE(key->setDword("d" + std::to_string(i), dwords[i]));
    for (size_t i = 0; i < std::size(blobs); ++i) ASSERT_TRUE(key->setBinary("b" + std::to_string(i), blobs[i]));
    ASSERT_TRUE(key->setString(valueName, "odd name"));
    ASSERT_TRUE(key->setString("", "default value"));

    rereadFromDisk(Hive::CurrentUser);

    auto again = RegKey::open(Hive::CurrentUser, keyPath);
    ASSERT_TRUE(again);
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(again->getString("s" + std::to_string(i)), texts[i]) << i;
    for (size_t i = 0; i < std::size(dwords); ++i) EXPECT_EQ(again->getDword("d" + std::to_string(i)), dwords[i]) << i;
    for (size_t i = 0; i < std::size(blobs); ++i) EXPECT_EQ(again->getBinary("b" + std::to_string(i)), blobs[i]) << i;
    EXPECT_EQ(again->getString(valueName), "odd name");
    EXPECT_EQ(again->getString(""), "default value");

    // Typed reads do not convert between types.
    EXPECT_EQ(again->getDword("s1"), std::nullopt);
    // d1 holds the number 1, yet it is not handed out as the text "1".
    EXPECT_EQ(again->getString("d1"), std::nullopt);
    // With a fallback given, a value of the wrong type yields the fallback just as a missing one
    // does.
    EXPECT_EQ(again->getString("b1", "def"), "def");
    EXPECT_EQ(again->getDword("missing", 77u), 77u);
    EXPECT_EQ(again->valueType("b2"), RegType::Binary);
    EXPECT_EQ(again->valueType("missing"), RegType::None);

    // The file stays readable text: one line per value.
    auto text = readFile(hiveFilePath(Hive::CurrentUser));
    ASSERT_TRUE(text);
    // d4 is 0xFFFFFFFF, written as eight lower-case hex digits.
    EXPECT_NE(text->find("\"d4\"=dword:ffffffff\n"), std::string::npos);
    EXPECT_NE(text->find("\"s2\"=sz:\"Grüße – 日本語 🎬\"\n"), std::string::npos);
    // Within a key name [ becomes %5b, ] becomes %5d, % becomes %25 and the newline %0a, so the
    // header stays on one line with a single closing bracket. The separating backslash, the slash
    // and the accented letter stay as they are.
    EXPECT_NE(text->find("[Software\\Round %5btrip%5d 100%25\\Név%0aline/slash]\n"), std::string::npos);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirCase) {
    auto key = RegKey::create(Hive::CurrentUser, "Software\\CaseTest\\SubKey");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->setDword("FontZoom", 1));
    ASSERT_TRUE(key->setString("Ärger", "x"));

    auto lower = RegKey::open(Hive::CurrentUser, "software\\CASETEST\\subkey");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->getDword("fontzoom"), 1u);
    EXPECT_EQ(lower->getString("ärger"), "x");

    // Writing through another case replaces the value and keeps the first spelling.
    ASSERT_TRUE(lower->setDword("FONTZOOM", 2));
    ASSERT_TRUE(RegKey::create(Hive::CurrentUser, "SOFTWARE\\casetest\\SUBKEY\\Child"));
    rereadFromDisk(Hive::CurrentUser);
    // The exact list shows that FONTZOOM did not become a second value. The handle was opened
    // before the file was replaced and must still find the key in the newly parsed tree.
    EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"FontZoom", "Ärger"}));
    EXPECT_EQ(key->getDword("FontZoom"), 2u);
    EXPECT_EQ(RegKey::open(Hive::CurrentUser, "Software\\CaseTest")->subKeyNames(),
              std::vector<std::string>{"SubKey"});
    EXPECT_EQ(key->enumSubKey(0), "Child");
    // Separators: doubled and outer backslashes do not matter, '/' is part of a name.
    EXPECT_TRUE(keyExists(Hive::CurrentUser, "\\Software\\\\CaseTest\\"));
    // Without a backslash this is one component, a top-level key literally named
    // "Software/CaseTest", which was not created.
    EXPECT_FALSE(keyExists(Hive::CurrentUser, "Software/CaseTest"));
}

TEST(Registry, EnumeratesSerialPortsByIndex) {
    installFixture(Hive::LocalMachine, "HKLM.reg");
    auto key = RegKey::open(Hive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(key);
    // Values come in the order written, with their types, and end past the last index.
    struct Expect { const char* name; RegType type; const char* text; };
    // Must match the fixture line for line, order included. The Dword entry expects empty text
    // because only strings fill that field.
    const Expect expected[] = {
        {"\\Device\\Serial1", RegType::String, "COM2"},
        {"\\Device\\Serial0", RegType::String, "COM1"},
        {"Silabser0", RegType::String, "COM7"},
        {"\\Device\\Broken", RegType::Dword, ""},
        {"\\Device\\Serial9", RegType::String, "COM10"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto v = key->enumValue(i);
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(v->name, expected[i].name);
        EXPECT_EQ(v->type, expected[i].type);
        EXPECT_EQ(v->text, expected[i].text);
    }
    // Index 5, one past the five values; callers end their enumeration on this empty result.
    EXPECT_FALSE(key->enumValue(std::size(expected)));
    EXPECT_EQ(readRegString(Hive::LocalMachine, "Software\\Girder3", "Executable"),
              "C:\\Program Files\\girder\\girder.exe");

    // Sub-keys come in name order, ignoring case.
    auto root = RegKey::create(Hive::CurrentUser, "Software\\EnumTest");
    // Created out of order and in mixed case: a plain byte comparison would give Alpha, GAMMA,
    // beta.
    for (const char* n : {"beta", "Alpha", "GAMMA"}) ASSERT_TRUE(root->createSubKey(n));
    std::vector<std::string> names;
    // The condition declares n and tests it, so the loop ends at the first index without a
    // sub-key.
    for (size_t i = 0; auto n = root->enumSubKey(i); ++i) names.push_back(*n);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
    // A key without values or sub-keys.
    EXPECT_FALSE(root->openSubKey("Alpha")->enumValue(0));
    EXPECT_FALSE(root->openSubKey("Alpha")->enumSubKey(0));
}

TEST(Registry, DeletesValuesAndWholeTrees) {
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot, "CLSID\\{X}\\LocalServer32", "", "/opt/x"));
    ASSERT_TRUE(writeRegDword(Hive::ClassesRoot, "CLSID\\{X}\\Deep\\Deeper", "n", 1));
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot, "CLSID\\{Y}", "", "keep"));
    auto x = RegKey::open(Hive::ClassesRoot, "CLSID\\{X}");
    ASSERT_TRUE(x);

    // Taken before the tree is deleted, so that the checks below have a handle to a key that has
    // gone.
    auto server = x->openSubKey("LocalServer32");
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->deleteValue(""));
    EXPECT_FALSE(server->deleteValue(""));

    EXPECT_TRUE(deleteKey(Hive::ClassesRoot, "clsid\\{x}"));
    EXPECT_FALSE(deleteKey(Hive::ClassesRoot, "CLSID\\{X}"));
    // An empty path would mean the whole hive and is refused.
    EXPECT_FALSE(deleteKey(Hive::ClassesRoot, ""));
    rereadFromDisk(Hive::ClassesRoot);
    EXPECT_FALSE(keyExists(Hive::ClassesRoot, "CLSID\\{X}\\Deep\\Deeper"));
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "CLSID\\{Y}", ""), "keep");

    // A key deleted under an open handle: reads find nothing, writes fail, nothing comes back.
    EXPECT_FALSE(x->exists());
    EXPECT_FALSE(server->setString("late", "x"));
    EXPECT_FALSE(server->createSubKey("again"));
    EXPECT_EQ(server->getString("late"), std::nullopt);
    EXPECT_FALSE(keyExists(Hive::ClassesRoot, "CLSID\\{X}"));

    auto y = RegKey::open(Hive::ClassesRoot, "CLSID");
    // Creates the missing {Z} on the way to Sub, so one call makes two levels.
    ASSERT_TRUE(y->createSubKey("{Z}\\Sub"));
    EXPECT_TRUE(y->deleteSubKeyTree("{Z}"));
    EXPECT_FALSE(y->deleteSubKeyTree(""));
    // The list is exact, so this test needs a hive in which nothing else has left a key under
    // CLSID.
    EXPECT_EQ(y->subKeyNames(), std::vector<std::string>{"{Y}"});
}

TEST(Registry, FilesArePrivate) {
    ASSERT_TRUE(writeRegString(Hive::CurrentUser, "Software\\Perm", "Password", "secret"));
    EXPECT_EQ(modeOf(registryFolder()), 0700);
    EXPECT_EQ(modeOf(hiveFilePath(Hive::CurrentUser)), 0600);

    // Files and the folder left readable by others are closed at the next write.
    ASSERT_EQ(::chmod(hiveFilePath(Hive::CurrentUser).c_str(), 0644), 0);
    ASSERT_EQ(::chmod(registryFolder().c_str(), 0755), 0);
    // The text has to differ from the first one: a write that changes nothing leaves the file
    // alone, and its mode would then stay 0644.
    ASSERT_TRUE(writeRegString(Hive::CurrentUser, "Software\\Perm", "Password", "other"));
    EXPECT_EQ(modeOf(registryFolder()), 0700);
    EXPECT_EQ(modeOf(hiveFilePath(Hive::CurrentUser)), 0600);
}

TEST(Registry, DamagedLinesAreSkippedAndKeptAside) {
    installFixture(Hive::CurrentUser, "damaged.reg");
    EXPECT_EQ(readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation"), "/opt/nuvadex/Nuvadex");
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Kept"), 42u);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Count"), std::nullopt);
    EXPECT_FALSE(keyExists(Hive::CurrentUser, "Software\\Unclosed"));
    EXPECT_EQ(RegKey::open(Hive::CurrentUser, "Software\\After")->getBinary("Fine"), (RegBytes{1, 2}));
    // Reading alone does not create the side copy; only a write, which would lose the damaged
    // lines, does.
    EXPECT_FALSE(fileExists(hiveFilePath(Hive::CurrentUser) + ".damaged"));

    // The first write keeps the unreadable original beside the rewritten file.
    ASSERT_TRUE(writeRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Count", 1));
    EXPECT_EQ(readFile(hiveFilePath(Hive::CurrentUser) + ".damaged"), readFile(NDX_DATA("damaged.reg")));
    rereadFromDisk(Hive::CurrentUser);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Kept"), 42u);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Count"), 1u);
    // Left behind, the copy would fail the check for its absence on another run in the same
    // folder.
    removeFile(hiveFilePath(Hive::CurrentUser) + ".damaged");
}

TEST(Registry, HiveNames) {
    EXPECT_EQ(hiveFromName("hkey_classes_root"), Hive::ClassesRoot);
    EXPECT_EQ(hiveFromName("HKLM"), Hive::LocalMachine);
    EXPECT_EQ(hiveFromName("hkcu"), Hive::CurrentUser);
    EXPECT_EQ(hiveFromName("HKU"), std::nullopt);
}

TEST(Registry, BatchAppliesEveryChange) {
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot, "Old.Class\\CLSID", "", "{OLD}"));
    // Order counts: Flags is set and later deleted, so it must be gone at the end. Deleting a key
    // that does not exist does not make the commit fail.
    RegBatch batch(Hive::ClassesRoot);
    batch.setString("NDX.Thing", "", "Thing Class")
        .setString("NDX.Thing\\CLSID", "", "{ABC}")
        .setString("CLSID\\{ABC}\\LocalServer32", "", "/opt/nuvadex/Nuvadex")
        .setDword("CLSID\\{ABC}", "Flags", 3)
        .setBinary("CLSID\\{ABC}", "Blob", {9})
        .createKey("CLSID\\{ABC}\\Programmable")
        .deleteKey("Old.Class")
        .deleteKey("Never.There")
        .deleteValue("CLSID\\{ABC}", "Flags");
    ASSERT_TRUE(batch.commit());

    rereadFromDisk(Hive::ClassesRoot);
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "NDX.Thing\\CLSID", ""), "{ABC}");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "CLSID\\{ABC}\\LocalServer32", ""), "/opt/nuvadex/Nuvadex");
    EXPECT_TRUE(keyExists(Hive::ClassesRoot, "CLSID\\{ABC}\\Programmable"));
    EXPECT_FALSE(keyExists(Hive::ClassesRoot, "Old.Class"));
    auto clsid = RegKey::open(Hive::ClassesRoot, "CLSID\\{ABC}");
    EXPECT_EQ(clsid->valueNames(), std::vector<std::string>{"Blob"});
}

// Registering again what is registered (a key removed and made anew) leaves the file as it
// is, whether the tree was last written or read by this process; a real change replaces it.
TEST(Registry, UnchangedContentIsNotRewritten) {
    // Deletes the key before setting it again, so the tree is altered on the way even when it ends
    // up the same. Only a comparison of the final content can tell that nothing changed.
    auto registerThing = [](const std::string& server) {
        RegBatch b(Hive::ClassesRoot);
        b.deleteKey("CLSID\\{DEF}")
            .setString("CLSID\\{DEF}", "", "Other Class")
            .setString("CLSID\\{DEF}\\LocalServer32", "", server)
            .setString("NDX.Other\\CLSID", "", "{DEF}");
        return b.commit();
    };
    auto inode = [] {
        struct stat st;
        return ::stat(hiveFilePath(Hive::ClassesRoot).c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    ASSERT_TRUE(registerThing("/opt/nuvadex/Other"));
    const ino_t first = inode();
    // Zero stands for a failed stat; without this check two failures would compare as an unchanged
    // file.
    ASSERT_NE(first, ino_t(0));
    ASSERT_TRUE(registerThing("/opt/nuvadex/Other"));
    EXPECT_EQ(inode(), first) << "rewritten though nothing changed";

    rereadFromDisk(Hive::ClassesRoot);
    // The copy has an inode of its own, so the comparison needs a new starting point.
    const ino_t copied = inode();
    ASSERT_TRUE(registerThing("/opt/nuvadex/Other"));
    ASSERT_TRUE(writeRegString(Hive::ClassesRoot, "NDX.Other\\CLSID", "", "{DEF}"));
    EXPECT_EQ(inode(), copied) << "rewritten though nothing changed";

    ASSERT_TRUE(registerThing("/opt/nuvadex/Moved"));
    // A real change puts a new file in place of the old one instead of overwriting it, hence the
    // different inode.
    EXPECT_NE(inode(), copied);
    rereadFromDisk(Hive::ClassesRoot);
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "CLSID\\{DEF}\\LocalServer32", ""), "/opt/nuvadex/Moved");
}

TEST(Registry, DeepHivesNeitherCrashNorNestBeyondTheLimit) {
    // A hand-edited hive with 100,000 nested keys on one line, and a key at the limit.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += i ? "\\k" : "k";
    std::string atLimit;
    // Exactly kMaxKeyDepth components, the deepest path that is still accepted.
    for (size_t i = 0; i < kMaxKeyDepth; ++i) atLimit += i ? "\\d" : "d";
    ASSERT_TRUE(makeFolders(registryFolder(), 0700));
    // The oversized key comes first, so the later sections also prove that parsing picks up again
    // after it.
    const std::string text = "NuvadexRegistry 1\n\n[" + deep + "]\n\"V\"=dword:00000001\n\n[" + atLimit +
                             "]\n\"W\"=dword:00000002\n\n[Software\\Nuvadex]\n\"Kept\"=dword:0000002a\n";
    ASSERT_TRUE(writeFileAtomic(hiveFilePath(Hive::CurrentUser), text, 0600));

    // Not even the first level of the refused path is created.
    EXPECT_FALSE(keyExists(Hive::CurrentUser, "k"));
    EXPECT_EQ(readRegDword(Hive::CurrentUser, atLimit, "W"), 2u);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Kept"), 42u);
    // Writing works and keeps the unreadable original aside.
    ASSERT_TRUE(writeRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Count", 1));
    EXPECT_EQ(readFile(hiveFilePath(Hive::CurrentUser) + ".damaged"), text);
    rereadFromDisk(Hive::CurrentUser);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, atLimit, "W"), 2u);
    EXPECT_EQ(readRegDword(Hive::CurrentUser, "Software\\Nuvadex", "Count"), 1u);

    // Keys deeper than the limit are refused, not created.
    EXPECT_FALSE(writeRegDword(Hive::CurrentUser, atLimit + "\\one", "X", 1));
    EXPECT_FALSE(RegKey::create(Hive::CurrentUser, deep).has_value());
    // The limit itself is allowed: one level more was refused above, while this key still takes
    // values.
    EXPECT_TRUE(writeRegDword(Hive::CurrentUser, atLimit, "X", 1));
    removeFile(hiveFilePath(Hive::CurrentUser) + ".damaged");
}
