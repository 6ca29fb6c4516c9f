/*
 * Tests the updater from its small rules up to a whole run against a loopback server. The first
 * tests cover version numbers, type words, component paths, Updates.xml, list signatures and
 * version notes on their own. The UpdateCheckTest cases then join them: a signed list is
 * published, CheckServer() fetches and verifies it, OfferUpdates() picks what is newer and
 * DownloadUpdates() fetches the picked files. That order matters, since each step works on the
 * result of the one before. Files are written under ndx::test::home(), and the fixtures clear
 * their own folders first so that an earlier run cannot affect the result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "update/update.h"
#include "update_test_support.h"

using namespace ndx::update;
using update_test::KeyPair;
using update_test::sha256Hex;
using update_test::UpdateServer;

namespace {

TEST(VersionRule, Numbers) {
    const std::pair<const char*, double> cases[] = {
        {"2.5.1.3", 2513}, {"1,2,0,5", 1205}, {"1.2.0.5", 1205}, {"", 0}, {"1.0.0.9", 1009},
        {"1.0.1.0", 1010}, {"2.1", 2100}, {"1.0.0.12", 1012}, {"1.2.3.4.5", 1234},
        {"x.2", 200}, {"3b.1", 3100}, {"1..1", 1010},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(VersionNumber(text), want) << text;
}

TEST(VersionRule, Offers) {
    struct Case {
        const char *haveV, *haveB, *offV, *offB;
        bool newer;
    } cases[] = {
        {"1.0.0.9", "", "1.0.1.0", "", true},
        {"1.0.1.0", "", "1.0.0.9", "", false},
        {"2.1", "11", "2.1", "12", true},
        {"2.1", "11", "2.1", "", false},
        {"2.1", "12", "2.1", "12", false},
        {"2.1", "", "2.1", "1", true},
        {"", "", "0.0.0.1", "", true},  // a missing file
        {"1,2,0,5", "", "1.2.0.5", "", false},
        {"1,2,0,4", "", "1.2.0.5", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewer(c.haveV, c.haveB, c.offV, c.offB), c.newer)
            << c.haveV << "/" << c.haveB << " vs " << c.offV << "/" << c.offB;
}

// Words must match exactly, including case and trailing spaces; anything else gets code 0. In the
// other direction, 0 and codes out of range give an empty string, not a null pointer.
TEST(TypeCodes, CaseSensitiveWords) {
    const std::pair<const char*, int> cases[] = {{"app", 1}, {"lib", 2}, {"com", 3}, {"auto", 4}, {"res", 5},
                                                 {"App", 0}, {"RES", 0}, {"", 0},     {"exe", 0}, {"app ", 0}};
    for (const auto& [w, code] : cases) EXPECT_EQ(TypeCode(w), code) << w;
    EXPECT_STREQ(TypeWord(4), "auto");
    EXPECT_STREQ(TypeWord(0), "");
    EXPECT_STREQ(TypeWord(9), "");
}

// A component's location and name come from the server's list, so the path built from them must
// stay inside the install or data folder. Backslashes act as separators, and "$Data\" at the start
// selects the data folder. Parent steps, absolute paths, drive letters, an empty name and a
// symbolic link on the way are refused with an empty result.
TEST(ComponentPaths, RootsAndTraversal) {
    const std::string inst = ndx::test::home() + "/inst", data = ndx::test::home() + "/data";
    plat::makeFolders(inst);
    plat::makeFolders(data + "/Designs");
    ::unlink((data + "/Designs/out").c_str());
    // The link must really exist for the last case to test anything, hence the fatal check. The
    // unlink before it clears a link left by an earlier run, which would make symlink() fail.
    ASSERT_EQ(symlink("/tmp", (data + "/Designs/out").c_str()), 0);
    struct Case {
        const char *location, *name, *want;  // want relative to inst ("I") or data ("D"); nullptr: refused
    } cases[] = {
        {"", "Nuvadex", "I/Nuvadex"},
        {"\\Components", "ZTVEpg", "I/Components/ZTVEpg"},
        {"\\Plugins\\IR", "x.so", "I/Plugins/IR/x.so"},
        {"$Data\\", "Events.xml", "D/Events.xml"},
        {"$Data\\Designs", "a.xml", "D/Designs/a.xml"},
        {"$data\\Designs", "a.xml", "I/$data/Designs/a.xml"},  // not the data form
        {"", "..\\..\\x", nullptr},
        {"\\..\\..", "x", nullptr},
        {"$Data\\..\\..", "x", nullptr},
        {"/etc", "passwd", nullptr},
        {"C:\\Windows", "x.dll", nullptr},
        {"", "/etc/passwd", nullptr},
        {"", "..", nullptr},
        {"", "", nullptr},
        {"$Data\\Designs\\out", "x", nullptr},  // a symbolic link
    };
    // Refused cases end at the continue, because a null want must not reach the code that builds
    // the expected path.
    for (const auto& c : cases) {
        CUpdateComp comp;
        comp.location = c.location;
        comp.name = c.name;
        auto got = ComponentPath(comp, inst, data);
        if (!c.want) {
            EXPECT_FALSE(got) << c.location << " | " << c.name << " -> " << got.value_or("");
            continue;
        }
        // The first letter picks the root and the rest is appended: "D/Events.xml" becomes the
        // data folder followed by "/Events.xml".
        std::string want = (c.want[0] == 'I' ? inst : data) + std::string(c.want + 1);
        EXPECT_EQ(got.value_or("<refused>"), want) << c.location << " | " << c.name;
    }
}

// Covers a round trip through the file: escaping, fields left out when empty, and type words that
// have no code. The second half checks what the reader does with a missing, broken or differently
// shaped file.
TEST(UpdatesXml, WritesReadsAndKeepsUnknownTypes) {
    const std::string path = ndx::test::home() + "/data/Updates/Updates.xml";
    plat::makeFolders(plat::parentPath(path));
    CUpdateComps comps(3);
    comps[0].name = "Nuvadex";
    comps[0].desc = "Shell & <core>";
    comps[0].url = "http://127.0.0.1/files/Nuvadex?a=1&b=2";
    comps[0].type = ectApp;
    comps[0].version = "1.0.1.0";
    comps[0].sha256 = std::string(64, 'a');
    comps[1].name = "Odd.bin";
    // The unknown word is kept in typeText beside type 0, so writing the list gives back "App" and
    // does not lose it.
    comps[1].typeText = "App";  // type 0 as read
    comps[1].location = "\\Sub";
    comps[2].name = "ZTVEpg";
    comps[2].type = ectAuto;
    comps[2].location = "\\Components";
    ASSERT_TRUE(WriteUpdatesXml(path, comps));
    const std::string golden =
        "<components><component name=\"Nuvadex\" desc=\"Shell &amp; &lt;core&gt;\" "
        "url=\"http://127.0.0.1/files/Nuvadex?a=1&amp;b=2\" type=\"app\" version=\"1.0.1.0\" sha256=\"" +
        std::string(64, 'a') +
        "\"/><component name=\"Odd.bin\" type=\"App\" location=\"\\Sub\"/>"
        "<component name=\"ZTVEpg\" type=\"auto\" location=\"\\Components\"/></components>";
    auto text = plat::readFile(path).value_or("");
    std::string flat;
    for (char ch : text)
        if (ch != '\n' && ch != '\r') flat += ch;
    // Indentation between elements aside, the bytes are the golden ones.
    std::string squeezed;
    // Spaces count only between '<' and '>', so indentation is dropped while the blanks between
    // attributes and inside values stay. This works because '<' and '>' within values are written
    // as entities and cannot flip the flag.
    bool inTag = false;
    for (char ch : flat) {
        if (ch == '<') inTag = true;
        if (ch == '>') inTag = false;
        if (!inTag && ch == ' ') continue;
        squeezed += ch;
    }
    EXPECT_EQ(squeezed, golden);

    auto back = ReadUpdatesXml(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0].desc, "Shell & <core>");
    EXPECT_EQ((*back)[0].type, ectApp);
    // "App" differs in case from "app", so the type is ectNone and the original word survives in
    // typeText.
    EXPECT_EQ((*back)[1].type, ectNone);
    EXPECT_EQ((*back)[1].typeText, "App");
    EXPECT_EQ((*back)[2].type, ectAuto);
    EXPECT_EQ((*back)[0].sha256, std::string(64, 'a'));

    // Writing an empty list succeeds by removing the file, so there is no Updates.xml without
    // components. Reading then gives no value, which differs from an empty list.
    ASSERT_TRUE(WriteUpdatesXml(path, {}));
    EXPECT_FALSE(plat::fileExists(path));
    EXPECT_FALSE(ReadUpdatesXml(path));
    plat::writeFileAtomic(path, "<components><component");
    EXPECT_FALSE(ReadUpdatesXml(path));
    // The root element's name does not matter, but only its direct children are read: "a" is found
    // and "deep", one level further down, is not.
    plat::writeFileAtomic(path, "<other><component name='a'/><x><component name='deep'/></x></other>");
    auto any = ReadUpdatesXml(path);
    ASSERT_TRUE(any);
    ASSERT_EQ(any->size(), 1u);
    EXPECT_EQ((*any)[0].name, "a");
}

class SignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        keys = ndx::test::home() + "/keys";
        // A key file left over from an earlier run would be trusted, so the folder has to start
        // empty.
        plat::removeTree(keys);
        plat::makeFolders(keys);
    }
    std::string keys;
};

// Trust comes from the key files in the folder alone. The test starts with no key, adds one, tries
// bad lists and signatures against it, and then swaps it for another key in raw form.
TEST_F(SignatureTest, TrustsOnlyKeysOfTheFolder) {
    KeyPair trusted, other;
    const std::string list = "<list><component name='a'/></list>";
    std::string why;
    // The signature itself is valid here; it is refused because the folder holds no key to check
    // it with.
    EXPECT_FALSE(VerifyListSignature(list, trusted.sign(list), keys, &why));
    EXPECT_NE(why.find("no trusted update key"), std::string::npos) << why;

    // The key text ends in a newline, which the reader has to tolerate. The unreadable junk.pub
    // beside it must not keep the good key from being used.
    plat::writeFileAtomic(keys + "/main.pub", trusted.publicBase64() + "\n");
    plat::writeFileAtomic(keys + "/junk.pub", "not a key");
    EXPECT_TRUE(VerifyListSignature(list, trusted.sign(list), keys, &why)) << why;

    std::string tampered = list;
    // Index 7 is the 'c' of "component", so the list differs from the signed one by a single
    // letter's case.
    tampered[7] = 'C';
    const std::pair<std::string, std::string> refused[] = {
        {tampered, trusted.sign(list)}, {list, other.sign(list)}, {list, ""},
        {list, "@@@"},                  {list, trusted.sign(list).substr(0, 40)},
    };
    // Covers a changed list, a key not in the folder, no signature, text that is not base64 and a
    // signature cut short. The first 40 base64 characters hold just 30 of the 64 signature bytes.
    // A reason must be given in each case.
    for (const auto& [bytes, sig] : refused) {
        EXPECT_FALSE(VerifyListSignature(bytes, sig, keys, &why)) << sig;
        EXPECT_FALSE(why.empty());
    }
    // A raw 32-byte key file works too.
    plat::removeFile(keys + "/main.pub");
    // With main.pub removed, the second key becomes the trusted one, although its signature was
    // refused above.
    plat::writeFileAtomic(keys + "/raw.key", std::string(reinterpret_cast<const char*>(other.pk), 32));
    EXPECT_TRUE(VerifyListSignature(list, other.sign(list), keys, &why)) << why;
}

// Reads the version and build out of a library file and compares them with the values set by the
// build. The damaged copies below check that sizes and offsets inside the file are not believed
// without a bounds check.
TEST(VersionNotes, ReadFromBuiltLibraryAndRobustOnDamage) {
    auto v = ReadVersionNotes(UPDATE_LIB_FILE);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, UPDATE_EXPECT_VERSION);
    EXPECT_EQ(v->build, UPDATE_EXPECT_BUILD);
    EXPECT_EQ(InstalledFileVersion(UPDATE_LIB_FILE).version, UPDATE_EXPECT_VERSION);

    auto bytes = plat::readFile(UPDATE_LIB_FILE).value_or("");
    // Also stops the test if the library could not be read, since the empty fallback would make
    // the writes at fixed offsets below run past the end.
    ASSERT_GT(bytes.size(), 4096u);
    const std::string dir = ndx::test::home() + "/elf";
    plat::makeFolders(dir);
    // Cut copies and copies with a wild section table must give nothing, never a crash.
    for (size_t cut : {size_t(0), size_t(3), size_t(16), size_t(63), size_t(64), bytes.size() / 2, bytes.size() - 1}) {
        plat::writeFileAtomic(dir + "/cut", bytes.substr(0, cut));
        auto r = ReadVersionNotes(dir + "/cut");
        // Fewer than 64 bytes cannot hold a full 64-bit ELF header, so no version may come out.
        // For the longer cuts it is enough that the call returns.
        if (cut < 64) {
            EXPECT_FALSE(r) << cut;
        }
    }
    // In a 64-bit ELF header these are the offset, entry size and entry count of the section
    // table. Two bytes of 0xff make each one point or reach far beyond the file; the result is
    // ignored because surviving the call is the test.
    for (size_t off : {size_t(0x28), size_t(0x3A), size_t(0x3C)}) {
        std::string bad = bytes;
        for (size_t i = 0; i < 2; ++i) bad[off + i] = '\xff';
        plat::writeFileAtomic(dir + "/bad", bad);
        (void)ReadVersionNotes(dir + "/bad");
    }
    plat::writeFileAtomic(dir + "/plain.txt", "hello");
    EXPECT_FALSE(ReadVersionNotes(dir + "/plain.txt"));
    // A missing file yields an empty version, which the comparison rule treats as older than any
    // offer with a version above zero.
    EXPECT_EQ(InstalledFileVersion(dir + "/missing").version, "");

    // For XML files the version is the attribute on the root element, and the extension is matched
    // without regard to case.
    plat::writeFileAtomic(dir + "/Conf.XML", "<x version='3.1.0.0'/>");
    EXPECT_EQ(InstalledFileVersion(dir + "/Conf.XML").version, "3.1.0.0");
}

// The whole check over loopback: a signed list, the offers, verified downloads, Updates.xml.
class UpdateCheckTest : public ::testing::Test {
protected:
    // Builds a fresh install and data folder, trusts this fixture's key and starts the server. The
    // old tree has to be removed before the server starts, because the server's root lies inside
    // it. If the server does not come up, the fatal check keeps the test body from running.
    void SetUp() override {
        base = ndx::test::home() + "/check";
        plat::removeTree(base);
        folders.install = base + "/inst";
        folders.data = base + "/data";
        plat::makeFolders(folders.install + "/Components/UpdateKeys");
        plat::makeFolders(folders.data);
        plat::writeFileAtomic(folders.install + "/Components/UpdateKeys/test.pub", key.publicBase64());
        server = std::make_unique<UpdateServer>(base + "/server");
        ASSERT_TRUE(server->ok());
    }
    // Publishes bytes under name and returns the list element that describes them, so URL and hash
    // match the served file. A test makes a damaged or missing download by changing the file after
    // this call. The arguments go into the XML without escaping and so must not hold quotes or
    // markup characters. The dependency child is extra content that the list reader has to cope
    // with.
    std::string comp(const std::string& name, const std::string& type, const std::string& loc,
                     const std::string& version, const std::string& build, const std::string& bytes) {
        server->putFile(name, bytes);
        return "<component name='" + name + "' desc='About " + name + "' url='" + server->fileUrl(name) +
               "' type='" + type + "' location='" + loc + "' version='" + version + "' build='" + build +
               "' sha256='" + sha256Hex(bytes) + "'><dependency name='x'/></component>";
    }
    std::string base;
    UpdateFolders folders;
    KeyPair key;
    // Held by pointer so that SetUp() can clear the folder before the server process starts.
    std::unique_ptr<UpdateServer> server;
};

TEST_F(UpdateCheckTest, OffersDownloadsAndListsInstallFolderComponents) {
    // Installed files: versions in the root of XML files.
    plat::makeFolders(folders.install + "/Components");
    plat::writeFileAtomic(folders.install + "/Nuvadex.xml", "<n version='1.0.0.9'/>");
    plat::writeFileAtomic(folders.install + "/Same.xml", "<n version='2.1'/>");
    plat::makeFolders(folders.data + "/Designs");
    // Commas and dots give the same number, 1205, so Old.xml is up to date and must not be
    // offered.
    plat::writeFileAtomic(folders.data + "/Designs/Old.xml", "<d version='1,2,0,5'/>");

    std::string list = "<updates>" + comp("Nuvadex.xml", "res", "", "1.0.1.0", "", "new shell conf") +
                       comp("Same.xml", "res", "", "2.1", "", "same") +
                       comp("Old.xml", "res", "$Data\\Designs", "1.2.0.5", "", "same version with commas") +
                       comp("Missing.so", "lib", "\\Plugins", "0.0.0.1", "", "a new library") +
                       comp("Data.xml", "res", "$Data\\", "1.0", "", "<d version='1.0'/>") +
                       comp("Bad.so", "lib", "\\Plugins", "9.0", "", "good bytes") +
                       comp("Evil", "app", "\\..\\..", "9.0", "", "x") + "</updates>";
    // Has to follow the comp() call, which stored the good bytes: the list keeps their hash while
    // the server now sends others.
    server->putFile("Bad.so", "tampered bytes");
    server->putList(list, &key);

    CUpdateMgr mgr(folders);
    // The time needs more than 32 bits, and the query carries its low 32 bits: 0x123456789 becomes
    // 0x23456789, which is 591751049.
    ASSERT_TRUE(mgr.CheckServer(server->base(), 0x1'2345'6789)) << mgr.LastError();
    EXPECT_NE(server->queries().find("Time=591751049"), std::string::npos) << server->queries();
    // Offered() holds the whole list as received, including entries that are up to date or have a
    // refused path.
    ASSERT_EQ(mgr.Offered().size(), 7u);

    auto offered = mgr.OfferUpdates();
    std::vector<std::string> names;
    for (auto* c : offered) names.push_back(c->name);
    // Same.xml and Old.xml drop out as not newer, and Evil because its location leaves the install
    // folder. The rest keep the order of the list.
    EXPECT_EQ(names, (std::vector<std::string>{"Nuvadex.xml", "Missing.so", "Data.xml", "Bad.so"}));
    EXPECT_TRUE(mgr.NeedsRestart());
    EXPECT_EQ(offered[0]->installedVersion, "1.0.0.9");

    // One failed file does not fail the step: the result is true because there are files waiting
    // for the updater.
    EXPECT_TRUE(mgr.DownloadUpdates());
    // Files for the install folder are only staged in Updates under the data folder, while
    // Data.xml below goes straight to its final place.
    EXPECT_EQ(plat::readFile(folders.data + "/Updates/Nuvadex.xml").value_or(""), "new shell conf");
    EXPECT_EQ(plat::readFile(folders.data + "/Updates/Missing.so").value_or(""), "a new library");
    EXPECT_EQ(plat::readFile(folders.data + "/Data.xml").value_or(""), "<d version='1.0'/>");
    // Neither the final name nor the "_new" name used during the download may remain after a hash
    // mismatch.
    EXPECT_FALSE(plat::fileExists(folders.data + "/Updates/Bad.so"));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Updates/Bad.so_new"));
    ASSERT_EQ(mgr.Failures().size(), 1u);
    EXPECT_NE(mgr.Failures().back().find("sha256 mismatch"), std::string::npos);

    auto written = ReadUpdatesXml(folders.data + "/Updates/Updates.xml");
    ASSERT_TRUE(written);
    names.clear();
    for (auto& c : *written) names.push_back(c.name);
    // Updates.xml lists what is still to be installed. Data.xml is already in place and Bad.so
    // failed, so both are absent.
    ASSERT_EQ(names, (std::vector<std::string>{"Nuvadex.xml", "Missing.so"}));
    EXPECT_EQ((*written)[1].sha256, sha256Hex("a new library"));
    EXPECT_EQ((*written)[1].location, "\\Plugins");
}

// Each refusal must name its own cause in LastError(). One manager is used throughout, so the text
// has to be renewed by each check.
TEST_F(UpdateCheckTest, RefusesUnsignedForeignAndMissingServer) {
    const std::string list = "<updates>" + comp("A.xml", "res", "", "1.0", "", "a") + "</updates>";
    KeyPair other;
    CUpdateMgr mgr(folders);
    server->putList(list, nullptr);
    EXPECT_FALSE(mgr.CheckServer(server->base()));
    EXPECT_NE(mgr.LastError().find("not signed"), std::string::npos) << mgr.LastError();
    // The signature is correct, but its key is not in the UpdateKeys folder, and so the list is
    // refused like an unsigned one, with a different reason.
    server->putList(list, &other);
    EXPECT_FALSE(mgr.CheckServer(server->base()));
    EXPECT_NE(mgr.LastError().find("no trusted key"), std::string::npos) << mgr.LastError();
    // A refused list must leave nothing behind that could be offered or downloaded.
    EXPECT_TRUE(mgr.Offered().empty());
    // No setting: no request at all.
    EXPECT_FALSE(mgr.CheckServer());
    EXPECT_NE(mgr.LastError().find("UpdateURL"), std::string::npos);
    // Signed, but not XML.
    server->putList("not xml", &key);
    EXPECT_FALSE(mgr.CheckServer(server->base()));
    // A server without the list.
    plat::removeFile(base + "/server/list.xml");
    EXPECT_FALSE(mgr.CheckServer(server->base()));
    EXPECT_NE(mgr.LastError().find("404"), std::string::npos) << mgr.LastError();
}

// The progress callback returns false to stop the current file, and its index counts from 1.
// Stopping an earlier file skips just that file, but stopping the last one ends the step without a
// list, even when other files arrived.
TEST_F(UpdateCheckTest, StoppingAFileSkipsItAndStoppingTheLastEndsTheStep) {
    const std::string big(300000, 'b');
    server->putList("<u>" + comp("A.so", "lib", "", "1.0", "", big) + comp("B.so", "lib", "", "1.0", "", big) +
                        "</u>",
                    &key);
    CUpdateMgr mgr(folders);
    ASSERT_TRUE(mgr.CheckServer(server->base())) << mgr.LastError();
    ASSERT_EQ(mgr.OfferUpdates().size(), 2u);
    // Stop the first file: the second still comes and is listed.
    EXPECT_TRUE(mgr.DownloadUpdates([](int index, int64_t, int64_t) { return index != 1; }));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Updates/A.so"));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Updates/A.so_new"));
    auto listed = ReadUpdatesXml(folders.data + "/Updates/Updates.xml");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "B.so");
    // Stop the last one: no list is written.
    plat::removeTree(folders.data + "/Updates");
    EXPECT_FALSE(mgr.DownloadUpdates([](int index, int64_t, int64_t) { return index != 2; }));
    // The file that finished before the stop stays on disk, but without Updates.xml nothing names
    // it for installation.
    EXPECT_TRUE(plat::fileExists(folders.data + "/Updates/A.so"));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Updates/Updates.xml"));
}

// Data-folder files are put in place by the download itself. DownloadUpdates() therefore returns
// false here although it succeeded: the result says whether the updater has work, not whether the
// downloads went well.
TEST_F(UpdateCheckTest, OnlyDataComponentsNeedNoUpdater) {
    server->putList("<u>" + comp("D.xml", "res", "$Data\\", "1.0", "", "<d version='1.0'/>") + "</u>", &key);
    CUpdateMgr mgr(folders);
    ASSERT_TRUE(mgr.CheckServer(server->base())) << mgr.LastError();
    EXPECT_EQ(mgr.OfferUpdates().size(), 1u);
    EXPECT_FALSE(mgr.NeedsRestart());
    EXPECT_FALSE(mgr.DownloadUpdates());
    EXPECT_TRUE(plat::fileExists(folders.data + "/D.xml"));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Updates/Updates.xml"));
}

} // namespace

namespace {

// The texts the shell shows: the question after the offer, one message per failed
// download by its cause, and the end of a step that leaves nothing for the updater.
TEST_F(UpdateCheckTest, MessagesForTheOfferAndEachFailedDownload) {
    // The offered version equals the installed one, so the list is valid and the offer is empty.
    server->putList("<u>" + comp("Now.xml", "res", "", "1.0", "", "<n version='1.0'/>") + "</u>", &key);
    plat::writeFileAtomic(folders.install + "/Now.xml", "<n version='1.0'/>");
    CUpdateMgr mgr(folders);
    ASSERT_TRUE(mgr.CheckServer(server->base())) << mgr.LastError();
    EXPECT_TRUE(mgr.OfferUpdates().empty());
    EXPECT_EQ(mgr.OfferMessage(), "@!You have the latest version.!\r\n@!No updates are currently available.!");

    // Data-folder components only: no restart, and the step ends with "finished".
    std::string gone = comp("Gone.xml", "res", "$Data\\", "1.0", "", "x");
    std::string bad = comp("Bad.xml", "res", "$Data\\", "1.0", "", "good");
    std::string dead = comp("Dead.xml", "res", "$Data\\", "1.0", "", "y");
    std::string blocked = comp("Blocked.xml", "res", "$Data\\", "1.0", "", "z");
    // The five characters of "url='" are skipped, so at is the start of the value and the text up
    // to the next quote is replaced. The new address names port 1 on the loopback, where the
    // connection is expected to fail.
    const size_t at = dead.find("url='") + 5;
    dead.replace(at, dead.find('\'', at) - at, "http://127.0.0.1:1/files/Dead.xml");
    server->putList("<u>" + gone + bad + dead + blocked + "</u>", &key);
    // Removed after comp() has published it, so the list still names a file for which the server
    // has nothing to send.
    plat::removeFile(base + "/server/files/Gone.xml");
    server->putFile("Bad.xml", "tampered");
    // A folder with the name of the temporary file blocks its creation, which gives a failure on
    // the local side after three on the server's.
    plat::makeFolders(folders.data + "/Blocked.xml_new");  // the new file cannot be made there
    ASSERT_TRUE(mgr.CheckServer(server->base())) << mgr.LastError();
    ASSERT_EQ(mgr.OfferUpdates().size(), 4u);
    EXPECT_FALSE(mgr.NeedsRestart());
    // The offer shows the desc text of the components, not their file names, and ends with a plain
    // question because no restart is due.
    EXPECT_EQ(mgr.OfferMessage(), "@!Updates are available!:\r\nAbout Gone.xml\r\nAbout Bad.xml\r\nAbout Dead.xml\r\n"
                                  "About Blocked.xml\r\n\r\n@!Click OK to continue.!");
    EXPECT_FALSE(mgr.DownloadUpdates());
    // Messages follow the order of the list, one per failed file. The closing "finished" text
    // comes even though none of the four arrived, since it marks the end of a step with nothing
    // left for the updater.
    EXPECT_EQ(mgr.Messages(), (std::vector<std::string>{
                                  "@Cannot find the file for download.", "@The downloaded file is damaged.",
                                  "@!The update server is currently unreachable.!\n@!Please try again later.!",
                                  "@Cannot create destination file.", "@Updates finished successfully."}));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Gone.xml"));
    EXPECT_FALSE(plat::fileExists(folders.data + "/Bad.xml"));

    // An install-folder component asks for the restart; a stop during the last file ends
    // the step without any message.
    server->putList("<u>" + comp("Shell.so", "app", "", "1.0", "", std::string(300000, 's')) + "</u>", &key);
    ASSERT_TRUE(mgr.CheckServer(server->base())) << mgr.LastError();
    ASSERT_EQ(mgr.OfferUpdates().size(), 1u);
    EXPECT_EQ(mgr.OfferMessage(), "@!Updates are available!:\r\nAbout Shell.so\r\n\r\n@!NDX will restart after the downloads.!");
    // The only file is also the last, so stopping it ends the step. The messages of the previous
    // download must be gone as well.
    EXPECT_FALSE(mgr.DownloadUpdates([](int, int64_t, int64_t) { return false; }));
    EXPECT_TRUE(mgr.Messages().empty());
    // The same offer can be downloaded again after a stop. This time the file is staged, so the
    // result is true, and no "finished" message appears because the updater still has to run.
    EXPECT_TRUE(mgr.DownloadUpdates());
    EXPECT_TRUE(mgr.Messages().empty());
}

} // namespace
