#pragma once
// Text as it may stand in an HTML page, in an element or an attribute value.
#include <string>
#include <string_view>

// & < > " ' as entities (' as "&#39;"); everything else, UTF-8 included, as it is.
std::string HtmlEscape(std::string_view text);
