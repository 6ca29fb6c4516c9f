// Plugins.xml: what the configuration program writes and the shell's host reads back.
#include <gtest/gtest.h>

#include <clocale>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/xml/dom.h"
#include "store/plugins.h"

namespace {

std::string FilePath(const std::string& name) { return ndx::test::home() + "/" + name; }

// The list owns the record. The returned pointer stays valid while more are added, since the list
// holds pointers to records and growing it doesn't move them.
CPluginRec* Add(CPluginRecs& list, std::string id, std::string name, float version) {
    auto r = std::make_unique<CPluginRec>();
    r->m_sId = std::move(id);
    r->m_sName = std::move(name);
    r->m_fVersion = version;
    list.push_back(std::move(r));
    return list.back().get();
}

TEST(PluginList, EmptyListAndAllEmptyRecord) {
    const std::string path = FilePath("Plugins-empty.xml");
    CPluginRecs list;
    ASSERT_TRUE(list.SavePlugins(path));
    // Parsing the file back checks its structure, a "plugins" root without children, whatever the
    // layout of the text.
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(path));
    EXPECT_EQ(doc.documentElement().name(), "plugins");
    EXPECT_FALSE(doc.documentElement().firstChild());
    // Gives LoadPlugins something to discard, so an empty result proves that it clears the list
    // first.
    Add(list, "x", "y", 1);
    list.LoadPlugins(path);
    EXPECT_TRUE(list.empty());

    // All nine attributes in their order, also when every field is empty.
    list.push_back(std::make_unique<CPluginRec>());
    ASSERT_TRUE(list.SavePlugins(path));
    const std::string text = *plat::readFile(path);
    // A substring search, so text after the root, such as a line end, doesn't matter. A default
    // record has version 0, written as "0" and not left empty.
    EXPECT_NE(text.find("<plugins><plugin id=\"\" name=\"\" dirname=\"\" desc=\"\" design=\"\" "
                        "images=\"\" path=\"\" copyright=\"\" version=\"0\"/></plugins>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
}

TEST(PluginList, RoundTripKeepsEveryFieldAndTheOrder) {
    const std::string path = FilePath("Plugins-round.xml");
    CPluginRecs list;
    CPluginRec* a = Add(list, "{9F16AFF1-97EF-4C88-8EEA-06499482A279}", "News", 1.5f);
    a->m_sDirName = "news";
    a->m_sDesc = "News & \"weather\" <feeds>";
    a->m_sPath = "/opt/plugins/news.so";
    a->m_sDesign = "main.xml";
    a->m_sImages = "images";
    a->m_sCopyright = "(c) 'Someone' & co";
    Add(list, "{00000000-0000-0000-0000-000000000002}", "Weather", 2.0f);
    ASSERT_TRUE(list.SavePlugins(path));

    // A decimal comma locale changes nothing in the file or in reading it.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the next setlocale call may overwrite the buffer the pointer refers to.
    const std::string saved = old ? old : "C";
    // Where this locale isn't installed the call changes nothing, and the loads run under the
    // previous one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CPluginRecs again;
    again.LoadPlugins(path);
    again.LoadPlugins(path);  // twice: no duplicates
    // Restored before the first ASSERT, which would leave the test on failure and pass the locale
    // on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(again.size(), 2u);
    const CPluginRec& b = *again[0];
    EXPECT_EQ(b.m_sId, a->m_sId);
    EXPECT_EQ(b.m_sName, "News");
    EXPECT_EQ(b.m_sDirName, "news");
    EXPECT_EQ(b.m_sDesc, a->m_sDesc);
    EXPECT_EQ(b.m_sPath, a->m_sPath);
    EXPECT_EQ(b.m_sDesign, "main.xml");
    EXPECT_EQ(b.m_sImages, "images");
    EXPECT_EQ(b.m_sCopyright, a->m_sCopyright);
    EXPECT_FLOAT_EQ(b.m_fVersion, 1.5f);
    EXPECT_EQ(again[1]->m_sName, "Weather");
    EXPECT_NE(plat::readFile(path)->find("version=\"1.5\""), std::string::npos);

    // The result points at the list's own record, not at a copy.
    EXPECT_EQ(again.FindById("{00000000-0000-0000-0000-000000000002}"), again[1].get());
    // The same id in lower case finds nothing.
    EXPECT_EQ(again.FindById("{9f16aff1-97ef-4c88-8eea-06499482a279}"), nullptr);  // exact
}

TEST(PluginList, ReadingWhatOthersWrote) {
    const std::string path = FilePath("Plugins-other.xml");
    ASSERT_TRUE(plat::writeFileAtomic(path,
        "<plugins>\n  <plugin id=\"a\" name=\"A\" extra=\"x\"/>\n  <other name=\"B\"/>\n"
        "  <plugin name=\"C\" version=\" 3.25\"><plugin name=\"nested\"/></plugin>\n</plugins>\n"));
    CPluginRecs list;
    list.LoadPlugins(path);
    // Four elements below the root carry a name, but only "A" and "C" count: <other> is a
    // different element, and "nested" isn't a direct child of the root. "C" is kept although it
    // has no id.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->m_sName, "A");
    EXPECT_EQ(list[0]->m_fVersion, 0.0f);  // no version
    EXPECT_EQ(FormatPluginVersion(list[0]->m_fVersion), "0");
    EXPECT_EQ(list[1]->m_sName, "C");
    // The blank before 3.25 is skipped.
    EXPECT_FLOAT_EQ(list[1]->m_fVersion, 3.25f);

    // The two records from the previous load must go, although there is no file to replace them.
    list.LoadPlugins(FilePath("absent.xml"));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(plat::writeFileAtomic(path, "<plugins><plugin"));
    list.LoadPlugins(path);
    EXPECT_TRUE(list.empty());
    // A folder that does not exist: nothing written, nothing thrown.
    Add(list, "a", "A", 1);
    EXPECT_FALSE(list.SavePlugins(FilePath("no/such/folder/Plugins.xml")));
    // The failed save leaves the record in memory.
    EXPECT_EQ(list.size(), 1u);
}

TEST(PluginList, VersionShownAsPercentG) {
    // Six significant digits at most: 123456 just fits, while 1234567 rounds to 1.23457E+06. An
    // exponent below -4 also switches the form, so 0.00001 becomes 1E-05. Trailing zeros are
    // dropped, so 2.0 gives "2".
    const struct { float v; const char* text; } cases[] = {
        {1.5f, "1.5"}, {2.0f, "2"}, {0.0f, "0"}, {0.1f, "0.1"}, {123456.0f, "123456"},
        {1234567.0f, "1.23457E+06"}, {0.00001f, "1E-05"}, {-2.25f, "-2.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPluginVersion(c.v), c.text) << c.v;
}

}  // namespace
