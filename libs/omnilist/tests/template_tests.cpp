// Item and file templates on items built in memory.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "genmodule.h"

namespace {

// The second Actor has no Role and both Genres and Tags repeat an element, which gives the path
// cases a missing field and several rows to join. PrintTo recognises this text by its address, so
// cases must pass the constant itself and not a copy.
const char* kMovie =
    "<?xml version=\"1.0\"?>"
    "<Movie><Title>Heat</Title><Year>1995</Year>"
    "<Genres><Genre>Rock</Genre><Genre>Pop</Genre></Genres>"
    "<Cast><Actor><Name>Al</Name><Role>Vincent</Role></Actor><Actor><Name>Bob</Name></Actor></Cast>"
    "<Tags><Tag>one</Tag><Tag>two</Tag></Tags></Movie>";
// Has a Title but no Year, and a Cast without actors, so groups built on either must vanish.
const char* kNoYear = "<Movie><Title>Solo</Title><Cast/></Movie>";
// Has no Title, which shows whether the item's own title steps in when the description parses but
// lacks the element.
const char* kNoTitle = "<Movie><Year>2001</Year></Movie>";

// One template expansion: the item's description and kind, the template, and the exact text it
// must give.
struct Case {
    const char* description;  // nullptr: the item has none
    bool isDirectory;
    const char* tmpl;
    const char* expected;
};

// Test names from the template: letters and digits only.
void PrintTo(const Case& c, std::ostream* os) {
    // Every character that is not a letter or digit becomes an underscore, so "[%Year%]" reads as
    // "__Year__". The cast keeps isalnum defined for bytes above 127.
    std::string out;
    for (const char* p = c.tmpl; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    // These are pointer comparisons, not text comparisons; a literal written inside a case, such
    // as "not xml at all", comes out as "other".
    const char* desc = !c.description           ? "none"
                       : c.description == kMovie   ? "movie"
                       : c.description == kNoYear  ? "noyear"
                       : c.description == kNoTitle ? "notitle"
                                                   : "other";
    *os << desc << (c.isDirectory ? "_dir_" : "_file_") << out;
}

class TemplateCase : public ::testing::TestWithParam<Case> {};

// The item's own title is "Folder" or "clip.avi", never a title used in the descriptions, so the
// result shows which source the template read.
TEST_P(TemplateCase, Expands) {
    const Case& c = GetParam();
    CGenData item;
    item.m_sTitle = c.isDirectory ? "Folder" : "clip.avi";
    item.m_bIsDirectory = c.isDirectory;
    if (c.description) item.m_sDescription = c.description;
    EXPECT_EQ(item.ExpandText(c.tmpl), c.expected) << c.tmpl;
}

// The item's title answers when there is no description or it is not XML. Once the description
// parses, it alone decides: kNoTitle gives an empty title and not "Folder". Placeholder names
// ignore case here, and a "#%b" outside a placeholder stays as text.
INSTANTIATE_TEST_SUITE_P(
    Titles, TemplateCase,
    ::testing::Values(Case{nullptr, true, "[%Title%]", "Folder"},
                      Case{nullptr, false, "[%title%]", "clip.avi"},
                      Case{nullptr, true, "[%Year%]", ""},
                      Case{"not xml at all", true, "[%Title%]", "Folder"},
                      Case{kMovie, true, "[%Title%]", "Heat"},
                      Case{kNoTitle, true, "[%Title%]", ""},
                      Case{kMovie, true, "#%b[%Title%]", "#%bHeat"}));

// A group in braces survives only when a placeholder inside it yields text: "{ ([%Year%])}" gives
// " (1995)" for kMovie and nothing for kNoYear. Plain text does not keep a group, nor does [%nl%],
// while the "0" of [%isdirectory%] does. A brace that is never closed stays as text.
INSTANTIATE_TEST_SUITE_P(
    Groups, TemplateCase,
    ::testing::Values(Case{kMovie, true, "[%Title%]{ ([%Year%])}", "Heat (1995)"},
                      Case{kNoYear, true, "[%Title%]{ ([%Year%])}", "Solo"},
                      Case{kMovie, true, "x{abc}y", "xy"},
                      Case{nullptr, true, "{[%isdirectory%]}", "1"},
                      Case{nullptr, false, "{[%isdirectory%]}", "0"},
                      Case{nullptr, true, "a{[%nl%]}b", "ab"},
                      Case{nullptr, true, "a[%nl%]b[%tab%]c", "a\r\nb\tc"},
                      Case{kMovie, true, "{[%Year%]} {x", "1995 {x"},
                      Case{kMovie, true, "{Cast: [%Cast/Actor[%Name%]%]}", "Cast: Al\r\nBob"},
                      Case{kNoYear, true, "{Cast: [%Cast/Actor[%Name%]%]}", ""},
                      Case{nullptr, true, "[%numimages%]|[%curdesc%]|[%curimage%]|[%numdescs%]", "|||"}));

// A path gives one row per matching element, joined by "\r\n" with none after the last. A missing
// field leaves its row in place, as in "Bob as ". Codes such as "#%b" before the path and "#%n"
// after it are repeated in front of each row when the path has a body in brackets, and dropped
// when it has none.
INSTANTIATE_TEST_SUITE_P(
    Paths, TemplateCase,
    ::testing::Values(Case{kMovie, true, "[%Genres/Genre%]", "Rock\r\nPop"},
                      Case{kMovie, true, "[%Cast/Actor[%Name%] as [%Role%]%]", "Al as Vincent\r\nBob as "},
                      Case{kMovie, true, "[%Cast/Actor [%Name%] %]", "Al\r\nBob"},
                      Case{kMovie, true, "[%Cast/Actor[%Name%][%Missing%]!%]", "Al!\r\nBob!"},
                      Case{kMovie, true, "[%Tags/Tag[%#text%];%]", "one;\r\ntwo;"},
                      Case{kMovie, true, "[%#%bCast/Actor#%n[%Name%]%]", "#%b#%nAl\r\n#%b#%nBob"},
                      Case{kMovie, true, "[%#%bGenres/Genre#%n%]", "Rock\r\nPop"},
                      Case{kMovie, true, "[%^s* ^eCast/Actor[%Name%]%]", "* Al\r\n* Bob"},
                      Case{kMovie, true, "[%No/Such%]", ""},
                      Case{kMovie, true, "[%Cast/Actor/%]", ""}));

// Unbalanced markers stay as text; balanced placeholders around them still expand.
INSTANTIATE_TEST_SUITE_P(
    Unbalanced, TemplateCase,
    ::testing::Values(Case{kMovie, true, "[%Title", "[%Title"},
                      Case{kMovie, true, "Title%]", "Title%]"},
                      Case{kMovie, true, "[%Title%] 50%]", "Heat 50%]"},
                      Case{kMovie, true, "[%a [%Title%]", "[%a Heat"},
                      Case{kMovie, true, "{[%Year}", ""},
                      Case{kMovie, true, "[%]", "[%]"},
                      Case{kMovie, true, "[%Cast/[%%]", "[%Cast/"}));

// The order of calls matters: each expectation depends on which template was expanded last.
TEST(TemplateTest, CacheHoldsOneTemplate) {
    CGenData item;
    item.m_sTitle = "Folder";
    item.m_sDescription = kMovie;
    // The result is held by reference, so it is compared before the next ExpandText call can
    // replace the text behind it.
    const std::string& a = item.ExpandText("[%Title%]");
    EXPECT_EQ(a, "Heat");
    EXPECT_EQ(item.ExpandText("[%Year%]"), "1995");
    EXPECT_EQ(item.ExpandText("[%Title%]"), "Heat");
    // The cached text answers a repeated template even after the description changed.
    item.m_sDescription = kNoYear;
    // The call before the change left this template in the cache, so "Heat" comes back although
    // the description now says "Solo".
    EXPECT_EQ(item.ExpandText("[%Title%]"), "Heat");
    // A different template misses the cache and is expanded from kNoYear, which leaves an empty
    // text cached for the next step.
    EXPECT_EQ(item.ExpandText("[%Year%]"), "");
    // An empty cached text is expanded again.
    item.m_sDescription = kMovie;
    EXPECT_EQ(item.ExpandText("[%Year%]"), "1995");
}

// The bytes C4, FC and E4 are single Latin-1 characters; the declared encoding has to be honoured
// for them to come out as UTF-8.
TEST(TemplateTest, Latin1DescriptionReadsAsUtf8) {
    CGenData item;
    item.m_sTitle = "x";
    // The literal is split after \xFC because a hex escape takes every hex digit that follows, and
    // the "b" of "ber" is one.
    item.m_sDescription = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><M><Title>\xC4rger \xFC"
                          "ber M\xE4rchen</Title></M>";
    EXPECT_EQ(item.ExpandText("[%Title%]"), "Ärger über Märchen");
}

// The letter after "#%" takes two bytes in UTF-8 here; moving only one of them into the rows would
// tear the character apart.
TEST(TemplateTest, CodeLetterOutsideAsciiMovesWhole) {
    CGenData item;
    item.m_sDescription = kMovie;
    EXPECT_EQ(item.ExpandText("[%#%éCast/Actor#%ü[%Name%]%]"), "#%é#%üAl\r\n#%é#%üBob");
}

// The image template must match exactly: another case or a leading blank gives an empty text, and
// so does an item without an image.
TEST(TemplateTest, ImageTemplate) {
    CGenData item;
    EXPECT_EQ(item.ExpandImage("[%image%]"), "");
    item.m_sImage = "/m/Film/back.jpg";
    EXPECT_EQ(item.ExpandImage("[%image%]"), "/m/Film/back.jpg");
    EXPECT_EQ(item.ExpandImage("[%Image%]"), "");
    EXPECT_EQ(item.ExpandImage(" [%image%]"), "");
}

// The file is selected from the start, yet its status is "0" until queue mode is on. The second
// record shows that an unselected file stays "0" and that a backslash path also yields just its
// last part.
TEST(TemplateTest, FileTemplate) {
    CGetModuleApp app;
    CFileRec file(&app, "/m/Music/a.mp3");
    CFileRec winFile(&app, "C:\\Music\\b.mp3");
    app.AddToSelected("/m/Music/a.mp3");
    EXPECT_EQ(file.ExpandText("[%selstatus%] [%filename%]"), "0 a.mp3");
    app.SetQueueMode(true);
    EXPECT_EQ(file.ExpandText("[%selstatus%] [%filename%]"), "1 a.mp3");
    EXPECT_EQ(winFile.ExpandText("[%selstatus%] [%filename%]"), "0 b.mp3");
    // Nothing but the two names is replaced.
    EXPECT_EQ(file.ExpandText("[%filename%][%nl%]{[%Title%]}"), "a.mp3[%nl%]{[%Title%]}");
    EXPECT_EQ(file.ExpandImage("[%image%]"), "");
}

}  // namespace
