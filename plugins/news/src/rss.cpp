/*
 * Pulls one news message out of a parsed RSS tree. readRssMessage gathers the item elements, walks
 * them in document order and fills the caller's RssMessage. Each description goes through
 * cutDescription first, and one that comes out empty is replaced by the item's title. No state is
 * kept between calls.
 */
#include "rss.h"

#include <algorithm>

#include "feedcore/fetch.h"
#include "plat/base/text.h"

namespace ndx::news {

using feed::childrenByLocalName;
using feed::firstChildByLocalName;
using plat::xml::Node;

std::string cutDescription(std::string_view text) {
    static constexpr std::string_view markers[] = {"<p", "<a ", "<img ", "<div ", "<span", "<br", "<font", "<h"};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        std::string_view rest = text.substr(i);
        // Markers are plain prefixes: "<h" cuts at "<hr>" as well as "<h1>", while the blank in
        // "<a " lets "<abbr>" through.
        for (std::string_view m : markers)
            if (rest.starts_with(m)) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

namespace {
std::string childText(const Node& parent, std::string_view name) {
    Node n = firstChildByLocalName(parent, name);
    return n ? n.text() : std::string();
}
} // namespace

bool readRssMessage(const plat::xml::Document& doc, int m, RssMessage& out) {
    Node root = doc.documentElement();
    if (!root) return false;
    if (m < 1) m = 1;
    std::vector<Node> channels = childrenByLocalName(root, "channel");
    std::string channelTitle;
    for (const Node& ch : channels) {
        if (Node t = firstChildByLocalName(ch, "title")) {
            channelTitle = t.text();
            break;
        }
    }
    std::vector<Node> items;
    for (const Node& ch : channels)
        for (const Node& it : childrenByLocalName(ch, "item")) items.push_back(it);
    // RSS 1.0 and 0.90 keep their items beside the channel.
    if (items.empty()) items = childrenByLocalName(root, "item");
    if (items.empty()) return false;

    out.taken = 0;
    for (const Node& item : items) {
        std::string title = childText(item, "title");
        std::string text = cutDescription(childText(item, "description"));
        if (text.empty()) text = title;
        // Set for every item walked, so an item without text after the last taken one still
        // changes the title.
        out.title = title;
        out.source = channelTitle;
        out.walked = true;
        if (!text.empty()) {
            std::replace(text.begin(), text.end(), '\r', ' ');
            std::replace(text.begin(), text.end(), '\n', ' ');
            out.text = plat::trimLeft(plat::trimRight(text));
            // With m = 5 and three usable items the loop runs out at taken = 3, and the third
            // item's text stays.
            if (++out.taken >= m) break;
        }
    }
    return out.taken > 0;
}

} // namespace ndx::news
