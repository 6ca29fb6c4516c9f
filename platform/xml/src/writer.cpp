/*
 * Builds XML text in memory as UTF-8 and saves it to a file as UTF-8 or Latin-1. TextWriter
 * appends to out_ while open_ stacks the elements not yet ended. A start tag's '>' is held back
 * until text or a child arrives, so attributes can still be added and an element without content
 * can take the short close. Attribute values and text are escaped and lose characters XML cannot
 * hold; raw text, lines and names go out as given.
 */
#include "plat/xml/writer.h"

#include "plat/base/file.h"
#include "plat/base/text.h"

namespace plat::xml {

namespace {
bool xmlChar(char32_t c) {
    // These are the ranges XML 1.0 allows: no control characters but tab, line feed and carriage
    // return, no surrogates, and neither U+FFFE nor U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Calls out(cp) for each character XML can hold; stray bytes count as ISO-8859-1.
template <class Out> void forEachXmlChar(std::string_view text, Out out) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b >= 0x20 && b < 0x80) {  // the common case
            out(static_cast<char32_t>(b));
            ++pos;
            continue;
        }
        // decodeUtf8 moves pos past what it read, which is why the loop has no step of its own.
        char32_t c = plat::decodeUtf8(text, pos);
        if (xmlChar(c)) out(c);
    }
}
}  // namespace

std::string xmlSafe(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    forEachXmlChar(text, [&](char32_t c) { plat::appendUtf8(r, c); });
    return r;
}

// Both kinds of quote are escaped, so the result fits attribute values as well as text: a<"b"
// becomes a&lt;&quot;b&quot;.
std::string escape(std::string_view text) {
    std::string r;
    r.reserve(text.size() + text.size() / 8);
    forEachXmlChar(text, [&](char32_t c) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '\'': r += "&apos;"; break;
        case '"': r += "&quot;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        default: plat::appendUtf8(r, c);
        }
    });
    return r;
}

std::string encodeLatin1Escaped(std::string_view utf8) { return plat::utf8ToLatin1(utf8, true); }

TextWriter& TextWriter::raw(std::string_view utf8) {
    out_ += utf8;
    return *this;
}

TextWriter& TextWriter::line(std::string_view utf8) {
    out_ += utf8;
    out_ += style_.newline;
    return *this;
}

TextWriter& TextWriter::newline() {
    out_ += style_.newline;
    return *this;
}

TextWriter& TextWriter::escaped(std::string_view utf8) {
    out_ += escape(utf8);
    return *this;
}

TextWriter& TextWriter::declaration() { return line(kLatin1Declaration); }

std::string TextWriter::indentation() const {
    std::string r;
    for (std::size_t i = 0; i < open_.size(); ++i)
        r += style_.indent;
    return r;
}

void TextWriter::closeStartTag() {
    if (!open_.empty() && open_.back().tagOpen) {
        out_ += '>';
        open_.back().tagOpen = false;
    }
}

TextWriter& TextWriter::startElement(std::string_view name) {
    bool afterText = false;
    if (!open_.empty()) {
        Open& parent = open_.back();
        // Only the first child finds the parent's tag open and needs a line break; later ones
        // follow the break endElement wrote. After text nothing is added, since white space there
        // would become part of the content.
        if (parent.tagOpen) {
            closeStartTag();
            out_ += style_.newline;
        }
        afterText = parent.hasText;
        parent.hasChildren = true;
    }
    if (!afterText)
        out_ += indentation();
    out_ += '<';
    out_ += name;
    // Pushed after the indentation is written, so the root gets none and its child gets one step.
    open_.push_back(Open{std::string(name)});
    return *this;
}

// Writes straight to the output without checking for an open tag, so it must come after
// startElement and before any text or child.
TextWriter& TextWriter::attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += escape(value);
    out_ += '"';
    return *this;
}

TextWriter& TextWriter::attribute(std::string_view name, long long value) {
    return attribute(name, std::string_view(std::to_string(value)));
}

// Even empty text closes the start tag, so the element then ends with a full end tag.
TextWriter& TextWriter::text(std::string_view utf8) {
    closeStartTag();
    if (!open_.empty())
        open_.back().hasText = true;
    out_ += escape(utf8);
    return *this;
}

TextWriter& TextWriter::endElement() {
    if (open_.empty())
        return *this;
    // Popped before indentation() counts the stack, so the end tag lines up with its start tag.
    Open e = std::move(open_.back());
    open_.pop_back();
    if (e.tagOpen) {
        out_ += style_.emptyClose;
    } else {
        if (e.hasChildren && !e.hasText)
            out_ += indentation();
        out_ += "</";
        out_ += e.name;
        out_ += '>';
    }
    out_ += style_.newline;
    return *this;
}

// An empty value gives <name></name>, not the style's short close, because the start tag is closed
// explicitly.
TextWriter& TextWriter::element(std::string_view name, std::string_view value) {
    startElement(name);
    if (!value.empty())
        text(value);
    else
        closeStartTag();
    return endElement();
}

bool TextWriter::saveLatin1(const std::string& path) const { return plat::writeFileAtomic(path, latin1()); }

bool TextWriter::saveUtf8(const std::string& path) const { return plat::writeFileAtomic(path, out_); }

// Forgets unfinished elements without writing their end tags; the style stays.
void TextWriter::clear() {
    out_.clear();
    open_.clear();
}

} // namespace plat::xml
