/*
 * Downloads a feed as text, turns it into a small HTML page and writes that page into the data
 * folder. DownloadText hands its reading loop to RunWebWork, which runs it on a second thread
 * while the calling thread keeps handling messages, and a stop flag tells a late worker to give
 * up. BuildFeedPageHtml parses the text as XML, escapes the plain fields and passes item
 * descriptions through SanitizeFeedHtml, which rebuilds markup from lists of kept tags and
 * attributes. WriteFeedPage stores the HTML it is given and returns the path. The steps do not
 * call one another, so the caller chains them and checks each result.
 */
#include "providers/feedpage.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "html/escape.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/net/http.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom.h"
#include "providers/webwork.h"

// ==== running a fetch off the user-interface thread ==============================================

bool RunWebWork(const std::function<bool(const std::function<bool()>& stop)>& work, int limitMs) {
    // The worker and the caller touch these flags without a lock, hence the atomics. The worker
    // writes ok before done, so a caller that sees done set also reads the final result.
    struct Shared {
        std::atomic<bool> done{false}, stop{false}, ok{false};
    };
    auto shared = std::make_shared<Shared>();
    const plat::ThreadId caller = plat::currentThreadId();
    // The lambda holds work by reference, which is valid because this function joins the thread
    // before it returns. No exception may leave work: one that escapes a std::thread function ends
    // the process.
    std::thread worker([shared, caller, &work] {
        const bool ok = work([shared] { return shared->stop.load(); });
        shared->ok = ok;
        shared->done = true;
        // The wake follows the store to done, so the waiting loop finds its condition true when it
        // looks again.
        plat::wakeThread(caller);
    });
    plat::LoopOptions options;
    options.timeoutMs = limitMs;
    options.pollMs = 100;
    // Paints and timers go on; keys and the mouse are dropped, so no command of the shell
    // (another address, closing the browser) runs in the middle of the fetch.
    options.filter = [](const plat::Message& m) {
        const bool input = (m.message >= plat::WM_KEYFIRST && m.message <= plat::WM_KEYLAST) ||
                           (m.message >= plat::WM_MOUSEFIRST && m.message <= plat::WM_MOUSELAST);
        return input ? plat::FilterAction::Drop : plat::FilterAction::Dispatch;
    };
    plat::runUntil([&] { return shared->done.load(); }, options);
    // Read before stop is raised and before the join, so work that finishes after the limit counts
    // as failed even if it returned true.
    const bool inTime = shared->done.load();
    shared->stop = true;  // a late worker gives up at its next read
    // The join lasts until work notices the stop flag, so the call can take longer than limitMs.
    // In exchange, whatever work captured by reference from its caller stays alive until the
    // thread has ended.
    worker.join();
    return inTime && shared->ok.load();
}

// ==== the download ==============================================================================

bool DownloadText(const std::string& address, std::string& text, int limitMs) {
    // The worker alone touches body until RunWebWork has joined it, so it needs no lock. The
    // caller's text is replaced on success and keeps its old value on failure.
    std::string body;
    const bool ok = RunWebWork(
        [&](const std::function<bool()>& stop) {
            plat::net::HttpOptions o;
            o.userAgent = "NDX ZOrozo";
            o.connectTimeoutMs = limitMs;
            o.noDataTimeoutMs = limitMs;
            o.totalTimeoutMs = limitMs;
            o.maxBytes = 0;  // bounded below, keeping what came
            o.stopRequested = stop;
            plat::net::HttpStream s;
            // A status outside 200 to 299, such as 404, fails here before the reading loop starts,
            // so an error page is not taken for a feed.
            if (!s.open(address, o) || s.httpStatus() < 200 || s.httpStatus() >= 300) return false;
            std::vector<char> buf(64 * 1024);
            while (static_cast<int64_t>(body.size()) < kFeedBodyLimit) {
                if (stop()) return false;
                const long n = s.read(buf.data(), buf.size());
                // A read of zero or less ends the loop but still counts as success, so whatever
                // arrived before it is handed on.
                if (n <= 0) break;
                // Trims the last block to the limit: with 10 bytes of room left and a full 64 KiB
                // read, 10 bytes are appended and the loop ends with a body of exactly
                // kFeedBodyLimit bytes.
                const size_t room = static_cast<size_t>(kFeedBodyLimit) - body.size();
                body.append(buf.data(), std::min(static_cast<size_t>(n), room));
            }
            return true;
        },
        limitMs);
    if (!ok) return false;
    text = std::move(body);
    return true;
}

// ==== escaping and cleaning =====================================================================

namespace {

// Character references decoded enough to see what an attribute value names.
std::string DecodeRefs(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out += v[i];
            continue;
        }
        const size_t semi = v.find(';', i);
        // Without a semicolon at most 10 characters on, the ampersand is ordinary text, as in the
        // query "a=1&b=2". It is copied and the scan goes on with the next character.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += v[i];
            continue;
        }
        const std::string_view ent = v.substr(i + 1, semi - i - 1);
        // A code of -1 marks a reference that is not known here; its ampersand is then copied and
        // the rest of it follows as plain characters.
        long code = -1;
        if (!ent.empty() && ent[0] == '#') {
            const bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
            // For "&#x68;" the reference is "#x68", so the digits "68" are read in base 16 and
            // give 104, the letter h. Without the x the digits are read in base 10.
            code = std::strtol(std::string(ent.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
        } else if (ent == "amp") code = '&';
        else if (ent == "lt") code = '<';
        else if (ent == "gt") code = '>';
        else if (ent == "quot") code = '"';
        else if (ent == "apos") code = '\'';
        else if (ent == "colon") code = ':';
        else if (ent == "Tab") code = '\t';
        else if (ent == "NewLine") code = '\n';
        if (code < 0) {
            out += v[i];
            continue;
        }
        // Only codes 1 to 127 become a character. A reference with code 0 or one of 128 and up is
        // consumed without output.
        if (code > 0 && code < 128) out += static_cast<char>(code);
        i = semi;
    }
    return out;
}

// The comparison is exact, so names must already be in lower case; ParseTag lowers both tag and
// attribute names.
bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Elements dropped with everything inside them.
bool IsDroppedWhole(const std::string& tag) {
    return IsOneOf(tag, {"script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "form",
                         "noscript", "textarea", "select", "button", "svg", "math", "template", "noembed",
                         "noframes", "xml", "head", "title", "meta", "link", "base"});
}

// A tag missing from this list loses its markup but keeps its inner text. An element whose content
// must vanish as well belongs in IsDroppedWhole.
bool IsKeptTag(const std::string& tag) {
    return IsOneOf(tag, {"a", "b", "i", "u", "em", "strong", "p", "br", "hr", "ul", "ol", "li", "img", "span",
                         "div", "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "table", "tr", "td", "th",
                         "tbody", "thead", "tfoot", "caption", "pre", "code", "font", "small", "big", "sub", "sup",
                         "dl", "dt", "dd", "cite", "q", "abbr", "figure", "figcaption", "center"});
}

// This is a list of what may pass, so an attribute nobody thought of is left out. Of these, href
// and src must also hold a web address.
bool IsKeptAttribute(const std::string& name) {
    return IsOneOf(name, {"href", "src", "alt", "title", "width", "height", "colspan", "rowspan", "align",
                          "valign", "border", "color", "size"});
}

// One parsed tag: names in lower case, attribute values with their references decoded, attributes
// in source order with repeats kept.
struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attrs;
};

// Parses the tag starting at html[at] ('<'); end is past its '>'. False when it is no tag.
bool ParseTag(std::string_view html, size_t at, Tag& tag, size_t& end) {
    size_t i = at + 1;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == ':' || html[i] == '-'))
        ++i;
    // A '<' with no name after it, as in "a < b", is not a tag, and SanitizeFeedHtml writes it out
    // as text.
    if (i == nameStart) return false;
    tag.name = plat::toLower(html.substr(nameStart, i - nameStart));
    while (i < html.size()) {
        while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/')) {
            if (html[i] == '/') tag.selfClosing = true;
            ++i;
        }
        if (i >= html.size()) return false;
        if (html[i] == '>') {
            end = i + 1;
            return true;
        }
        // A slash counts as self-closing only when no attribute follows it, so the flag set by an
        // earlier slash is taken back here.
        tag.selfClosing = false;
        const size_t an = i;
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' &&
               html[i] != '>' && html[i] != '/')
            ++i;
        std::string name = plat::toLower(html.substr(an, i - an));
        std::string value;
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        // Each round moves forward even on odd input: a stray '=' leaves the name empty but is
        // consumed here, and any other character was consumed as part of the name.
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char q = html[i++];
                const size_t close = html.find(q, i);
                // A quote that is not closed makes the whole tag invalid; the caller then emits
                // its '<' as text and resumes one character later.
                if (close == std::string_view::npos) return false;
                value = std::string(html.substr(i, close - i));
                i = close + 1;
            } else {
                const size_t vs = i;
                while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
                // An unquoted value runs to whitespace or '>', so in <a href=x/> the slash belongs
                // to the value and the tag is not self-closing.
                value = std::string(html.substr(vs, i - vs));
            }
        }
        // Decoding happens before the address check, so an address spelled with references is
        // judged by what it really names. SanitizeFeedHtml escapes the value again on output.
        if (!name.empty()) tag.attrs.emplace_back(std::move(name), DecodeRefs(value));
    }
    return false;
}

} // namespace

bool IsWebAddress(std::string_view url) {
    std::string u;
    for (char c : url)
        if (!std::isspace(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) >= 0x20) u += c;
    u = plat::toLower(u);
    return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0;
}

// Rebuilds the markup instead of editing it: kept tags are written anew from their parsed parts,
// and any other '<' or '>' in the text becomes a reference. An '&' in the text is copied as it is,
// so references already there keep their meaning.
std::string SanitizeFeedHtml(std::string_view html) {
    std::string out;
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {  // comments go (they may hide conditional markup)
                const size_t close = html.find("-->", i + 4);
                i = close == std::string_view::npos ? html.size() : close + 3;
                continue;
            }
            if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
                const size_t close = html.find('>', i);
                i = close == std::string_view::npos ? html.size() : close + 1;
                continue;
            }
            Tag tag;
            size_t end = 0;
            if (!ParseTag(html, i, tag, end)) {
                out += "&lt;";
                ++i;
                continue;
            }
            i = end;
            // This test has to come before the one for kept tags. An unknown tag gives up only its
            // markup, so a script handled that way would show its source as page text.
            if (IsDroppedWhole(tag.name)) {
                // A lone end tag or a self-closed element has no content to skip; what follows
                // goes through the loop like other text.
                if (tag.closing || tag.selfClosing) continue;
                // Skip to the matching end tag (or the end of the text).
                const std::string lower = plat::toLower(html.substr(i));
                const size_t close = lower.find("</" + tag.name);
                if (close == std::string::npos) {
                    i = html.size();
                } else {
                    // The position found is relative to i, because the search ran on a copy that
                    // starts there.
                    const size_t gt = html.find('>', i + close);
                    i = gt == std::string_view::npos ? html.size() : gt + 1;
                }
                continue;
            }
            if (!IsKeptTag(tag.name)) continue;  // unknown markup goes, its text stays
            if (tag.closing) {
                out += "</" + tag.name + ">";
                continue;
            }
            out += "<" + tag.name;
            for (const auto& [name, value] : tag.attrs) {
                if (!IsKeptAttribute(name)) continue;  // event handlers, style, ...
                if ((name == "href" || name == "src") && !IsWebAddress(value)) continue;
                out += " " + name + "=\"" + HtmlEscape(value) + "\"";
            }
            out += tag.selfClosing ? "/>" : ">";
            continue;
        }
        if (c == '>') out += "&gt;";
        else out += c;
        ++i;
    }
    return out;
}

// ==== the page ==================================================================================

namespace {

// Strips the namespace prefix, so "rss:item" and "item" both give "item".
std::string LocalName(const plat::xml::Node& n) {
    std::string name = n.name();
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The first child element of that local name (feeds of RSS 1.0 put their elements in a
// namespace of their own).
plat::xml::Node Child(const plat::xml::Node& n, std::string_view name) {
    // A null node gives a null node back, so lookups can be nested, as for the url inside image,
    // without a test at each level.
    if (!n) return {};
    for (const plat::xml::Node& c : n.childElements())
        if (LocalName(c) == name) return c;
    return {};
}

// Matches come back in document order, which becomes the order of the items on the page.
std::vector<plat::xml::Node> Children(const plat::xml::Node& n, std::string_view name) {
    std::vector<plat::xml::Node> out;
    if (!n) return out;
    for (const plat::xml::Node& c : n.childElements())
        if (LocalName(c) == name) out.push_back(c);
    return out;
}

// A link as an anchor when it is a web address, else as text.
std::string Anchor(const std::string& url, const std::string& label) {
    if (!IsWebAddress(url)) return HtmlEscape(label);
    return "<a href=\"" + HtmlEscape(plat::trim(url)) + "\">" + HtmlEscape(label) + "</a>";
}

} // namespace

// Empty or unparsable text still yields a complete page, just with an empty body. channelTitle may
// be null, and it is written only when the channel has a title, so the caller should set its
// default beforehand.
std::string BuildFeedPageHtml(std::string_view feedText, std::string* channelTitle) {
    // 2.
    std::string page = "<HTML><BODY style='font-size:15pt; font-family:Tahoma'>";
    // 3.
    plat::xml::Document doc;
    if (!feedText.empty() && doc.loadXml(feedText) && !doc.empty()) {
        const plat::xml::Node root = doc.documentElement();
        const plat::xml::Node channel = Child(root, "channel");
        // 4.
        page += "<table border=0 width=100% bgcolor=#000080><tr><td>";
        // Counts the header cells so that the description row can span them: a title and an image
        // give 2, a title alone gives 1.
        int columns = 0;
        if (const plat::xml::Node title = Child(channel, "title")) {
            if (channelTitle) *channelTitle = title.text();
            page += "<b><span style=\"color:#ffffff\">" + HtmlEscape(title.text()) + "</span></b></td>";
            columns = 1;
        }
        // 5.
        if (const plat::xml::Node url = Child(Child(channel, "image"), "url")) {
            if (IsWebAddress(url.text()))
                page += "<td align=right><img src=\"" + HtmlEscape(plat::trim(url.text())) + "\"/></td>";
            columns = columns == 1 ? 2 : 1;
        }
        // 6.
        page += "</tr>";
        if (const plat::xml::Node desc = Child(channel, "description"))
            page += "<tr><td colspan=" + std::to_string(columns) + "><span style=\"color:#ffffff\">" +
                    HtmlEscape(desc.text()) + "</span></td></tr>";
        // 7.
        page += "</table>";
        if (const plat::xml::Node link = Child(channel, "link"))
            page += "Source: " + Anchor(link.text(), link.text());
        page += "<hr/><p/>";
        // 8. Items in the channel; those of RSS 1.0 lie beside it.
        std::vector<plat::xml::Node> items = Children(channel, "item");
        // The root is searched only when the channel holds no items, so the two places are never
        // mixed.
        if (items.empty()) items = Children(root, "item");
        // 9.
        for (const plat::xml::Node& item : items) {
            if (const plat::xml::Node t = Child(item, "title")) page += "<b>" + HtmlEscape(t.text()) + "</b><br/>";
            // The description carries markup of its own and is therefore cleaned; the title above
            // is plain text and is escaped, so a tag in it shows up literally.
            if (const plat::xml::Node d = Child(item, "description")) page += SanitizeFeedHtml(d.text());
            if (const plat::xml::Node l = Child(item, "link")) {
                if (IsWebAddress(l.text()))
                    page += "<br/><a href=\"" + HtmlEscape(plat::trim(l.text())) + "\">More Info...</a><p/>";
            }
            page += "<br/>";
        }
    }
    // 10.
    page += "</BODY></HTML>";
    return page;
}

// Returns the path, or an empty string when the write fails. The name is fixed, so each page
// replaces the one before. The folder is created first because it may not exist yet.
std::string WriteFeedPage(const std::string& html) {
    const std::string path = plat::joinPath(plat::dataFolder(), "ZTVRSS.htm");
    plat::makeFolders(plat::dataFolder());
    if (!plat::writeFileAtomic(path, html)) return {};
    return path;
}
