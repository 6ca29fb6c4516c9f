#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base.h"
#include "plat/registry/profile.h"
#include "store/language.h"

namespace {

const char kGerman[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<strings name=\"Deutsch\">\r\n"
    "\t<string text=\"Play\" trans=\"Abspielen\"/>\r\n"
    "\t<string text=\"x\" trans=\"ix\"/>\r\n"
    "\t<string text=\"Empty\" trans=\"\"/>\r\n"
    "\t<string text=\"NoTrans\"/>\r\n"
    "\t<string text=\"out of\" trans=\"von\"/>\r\n"
    "\t<string text=\"Albums\" trans=\"Alben\"/>\r\n"
    "\t<string text=\"Search\" trans=\"Suche\"/>\r\n"
    "\t<string text=\"It's\" trans=\"Es ist\"/>\r\n"
    "\t<string text=\"Play\" trans=\"second entry loses\"/>\r\n"
    "\t<string text=\"Caf\xE9\" trans=\"Kaffee\"/>\r\n"
    "</strings>\r\n";

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = plat::joinPath(ndx::test::home(), "lang-data");
        install_ = plat::joinPath(ndx::test::home(), "lang-install");
        plat::removeTree(data_);
        plat::removeTree(install_);
        ASSERT_TRUE(plat::makeFolders(plat::joinPath(data_, "Language")));
        profile_.deleteEntry("Settings", "Language");
    }
    void use(const std::string& name, const std::string* content) {
        ASSERT_TRUE(profile_.writeString("Settings", "Language", name));
        if (content) {
            ASSERT_TRUE(plat::writeFileAtomic(file(name), *content));
        }
        lang_.Load(data_, install_, profile_);
    }
    std::string file(const std::string& name) { return plat::joinPath(plat::joinPath(data_, "Language"), name); }
    std::string read(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }

    std::string data_, install_;
    plat::Profile profile_{"NdxLangTest", "Test"};
    CLanguage lang_;
};

TEST_F(LanguageTest, TranslationRules) {
    const std::string german = kGerman;
    use("Deutsch.xml", &german);
    ASSERT_TRUE(lang_.HasDocument());
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"", ""},
        {"@", ""},
        {"  @  ", ""},
        {"@5", "5"},                                  // one digit: no lookup
        {"@x", "ix"},                                 // one lower-case letter: looked up
        {"@play", "play"},                            // lower-case word: no lookup
        {"@Play", "Abspielen"},                       // the first entry wins
        {" @  Play ", "Abspielen"},
        {"@\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // not an ASCII letter: no lookup
        {"@Caf\xC3\xA9", "Kaffee"},
        {"  plain text  ", "  plain text  "},         // nothing to translate: as passed
        {"[%current%] @!out of! [%total%] @!Albums!", "[%current%] von [%total%] Alben"},
        {"@!Search! - @!Sorted by Rating!", "Suche - Sorted by Rating"},
        {"@Intro @!Play!", "@Intro Abspielen"},
        {"open @!no close", "open @!no close"},
        {" @!Play! and @!Play! ", " Abspielen and Abspielen "},
        {"@Empty", ""},
        {"@NoTrans", "NoTrans"},
        {"@It's", "Es ist"},                          // an apostrophe in the key
    };
    for (const Case& c : cases) EXPECT_EQ(lang_.Translate(c.in), c.out) << "[" << c.in << "]";
}

// Missing keys are appended once each, one tab-indented CR LF line per entry, and found
// again whatever quotes they hold.
TEST_F(LanguageTest, MissingKeysAreAppended) {
    use("English.xml", nullptr);  // neither here nor installed: the minimal file
    ASSERT_TRUE(lang_.HasDocument());
    EXPECT_EQ(lang_.Translate("@!Sorted by! @!Rating! @!Sorted by!"), "Sorted by Rating Sorted by");
    EXPECT_EQ(lang_.Translate("@Say \"it's\" \xE2\x82\xAC"), "Say \"it's\" \xE2\x82\xAC");
    EXPECT_EQ(lang_.Translate("@Say \"it's\" \xE2\x82\xAC"), "Say \"it's\" \xE2\x82\xAC");
    EXPECT_EQ(lang_.Translate("@Rating"), "Rating");
    EXPECT_EQ(read(file("English.xml")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
              "<strings name=\"English\">\r\n"
              "\t<string text=\"Sorted by\" trans=\"Sorted by\"/>\r\n"
              "\t<string text=\"Rating\" trans=\"Rating\"/>\r\n"
              "\t<string text=\"Say &quot;it's&quot; &#8364;\" trans=\"Say &quot;it's&quot; &#8364;\"/>\r\n"
              "</strings>\r\n");

    // The next run reads them back and appends nothing.
    const std::string before = read(file("English.xml"));
    CLanguage again;
    again.Load(data_, install_, profile_);
    EXPECT_EQ(again.Translate("@Say \"it's\" \xE2\x82\xAC"), "Say \"it's\" \xE2\x82\xAC");
    EXPECT_EQ(again.Translate("@Rating"), "Rating");
    EXPECT_EQ(read(file("English.xml")), before);

    // Keys the file cannot hold (a control character, bytes that are not UTF-8 from a file
    // name, U+FFFF) stand for themselves and are not appended: the file stays readable and
    // keys after them are still saved.
    for (const char* odd : {"@Bad\x01key", "@Bad\xFF" "key", "@!Bad\xEF\xBF\xBFkey!"}) {
        std::string key = std::string(odd).substr(odd[1] == '!' ? 2 : 1);
        if (odd[1] == '!') key.pop_back();
        EXPECT_EQ(again.Translate(odd), key);
    }
    EXPECT_EQ(again.Translate("@Later"), "Later");
    CLanguage third;
    third.Load(data_, install_, profile_);
    ASSERT_TRUE(third.HasDocument());
    EXPECT_EQ(read(file("English.xml")).find("Bad"), std::string::npos);
    EXPECT_NE(read(file("English.xml")).find("text=\"Later\""), std::string::npos);
}

TEST_F(LanguageTest, WhichFileIsLoaded) {
    // English.xml missing in the data folder: the installed one is copied first.
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(install_, "Language")));
    const std::string german = kGerman;
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(install_, "Language/English.xml"), german));
    use("English.xml", nullptr);
    EXPECT_EQ(read(file("English.xml")), german);
    EXPECT_EQ(lang_.Translate("@Play"), "Abspielen");

    // Another file loaded into the same object: its own entries are found, and a key only the
    // first file held is appended to it.
    const std::string french =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<strings name=\"Francais\">\r\n\t<string text=\"Play\" trans=\"Lire\"/>\r\n</strings>\r\n";
    use("Lire.xml", &french);
    EXPECT_EQ(lang_.Translate("@Play"), "Lire");
    EXPECT_EQ(lang_.Translate("@Albums"), "Albums");
    EXPECT_NE(read(file("Lire.xml")).find("text=\"Albums\""), std::string::npos);

    // Another language that does not exist: nothing is created, every key is itself.
    use("Francais.xml", nullptr);
    EXPECT_FALSE(lang_.HasDocument());
    EXPECT_EQ(lang_.Translate("@Play"), "Play");
    EXPECT_EQ(lang_.Translate("a @!Albums! b"), "a Albums b");
    EXPECT_FALSE(plat::fileExists(file("Francais.xml")));

    // A broken file is never rewritten.
    const std::string broken = "<strings><string text=\"a\"";
    use("Broken.xml", &broken);
    EXPECT_FALSE(lang_.HasDocument());
    EXPECT_EQ(lang_.Translate("@New"), "New");
    EXPECT_EQ(read(file("Broken.xml")), broken);
}

} // namespace
