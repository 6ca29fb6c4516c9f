#pragma once
// Reading one message out of an RSS document (2.0, 0.9x, and 1.0/0.90 in their RDF
// namespaces: elements are matched by local name).
#include <string>
#include <string_view>

#include "plat/xml/dom.h"

namespace ndx::news {

struct RssMessage {
    std::string source;  // the channel's title
    std::string title;   // title of the last message walked
    std::string text;    // cleaned text of the message taken
    int taken = 0;       // messages with a text (or title) walked
    bool walked = false; // at least one message node was looked at
};

// Cuts a description at the first of the markup markers the shell cannot show; the
// markers are matched exactly (case matters).
std::string cutDescription(std::string_view text);

// Walks the messages in document order until the m-th one with a text (or title) and
// keeps it; with fewer, the last such. False when the document holds no message list or
// no message with a text.
bool readRssMessage(const plat::xml::Document& doc, int m, RssMessage& out);

} // namespace ndx::news
