/*
 * Runs HtmlEscape over a table of inputs and compares each result exactly, covering empty, already
 * escaped and UTF-8 text.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/escape.h"

TEST(HtmlEscape, MarkupCharactersBecomeEntitiesAndTheRestStays) {
    using namespace std::string_literals;
    // Members are std::string because a plain char pointer would end at the zero byte in the last
    // row.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text 42", "plain text 42"},
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
        {"&amp;", "&amp;amp;"},  // escaped again: the text is taken as it stands
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"a\0<"s, "a\0&lt;"s},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}
