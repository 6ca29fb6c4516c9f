#pragma once
// XML files written by hand as text: the ISO-8859-1 header, the five escapes, and
// ISO-8859-1 output in which characters outside ISO-8859-1 become "&#N;" so nothing is
// lost. The caller decides every byte of the layout (indentation, line ends, how empty
// elements close); the writer only spares the bookkeeping.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::xml {

// The header line of hand-written files (without line end).
inline constexpr std::string_view kLatin1Declaration =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// Replaces & ' " < > by &amp; &apos; &quot; &lt; &gt; (the ampersand first, so nothing is
// escaped twice).
// The text with only characters an XML 1.0 document can hold: control characters other
// than tab, CR and LF and the non-characters U+FFFE/U+FFFF are dropped, and bytes that are
// not UTF-8 are taken as ISO-8859-1 characters. Every writer goes through it, so no value
// can make a saved file unreadable.
std::string xmlSafe(std::string_view text);
std::string escape(std::string_view text);

// UTF-8 text to ISO-8859-1 bytes; every character outside ISO-8859-1 becomes "&#N;"
// (N decimal). Bytes that are not valid UTF-8 are taken as ISO-8859-1 characters.
std::string encodeLatin1Escaped(std::string_view utf8);

// Builds a document as UTF-8 text in memory; latin1() or saveLatin1() give the bytes.
//
//   TextWriter w;                                  // CR LF, tab indentation, " />"
//   w.declaration().startElement("links");
//   w.startElement("link").attribute("name", n).endElement();
//   w.endElement();
//   -> <?xml ...?>\r\n<links>\r\n\t<link name="..." />\r\n</links>\r\n
//
// Elements: startElement writes the indentation (depth x indent) and "<name";
// attribute appends ` name="escaped value"`; text closes the start tag with ">" and
// appends the escaped text; endElement writes emptyClose for an element without content,
// "</name>" right after text, or indentation + "</name>" after child elements, each
// followed by the line end. raw/line append exactly what they are given (no escaping),
// for layouts the element helpers do not make.
class TextWriter {
public:
    struct Style {
        std::string newline = "\r\n";
        std::string indent = "\t";
        std::string emptyClose = " />";
    };

    TextWriter() = default;
    explicit TextWriter(Style style) : style_(std::move(style)) {}

    TextWriter& raw(std::string_view utf8);
    TextWriter& line(std::string_view utf8);    // utf8 + newline
    TextWriter& newline();
    TextWriter& escaped(std::string_view utf8);  // escape(utf8)
    TextWriter& declaration();                  // kLatin1Declaration + newline

    TextWriter& startElement(std::string_view name);
    TextWriter& attribute(std::string_view name, std::string_view value);
    TextWriter& attribute(std::string_view name, const char* value) {
        return attribute(name, std::string_view(value ? value : ""));
    }
    TextWriter& attribute(std::string_view name, long long value);
    TextWriter& attribute(std::string_view name, int value) {
        return attribute(name, static_cast<long long>(value));
    }
    TextWriter& text(std::string_view utf8);
    TextWriter& endElement();
    // startElement(name).text(value).endElement(): one line <name>value</name>.
    TextWriter& element(std::string_view name, std::string_view value);

    // Open elements (for indentation of raw lines: indentation()).
    int depth() const { return static_cast<int>(open_.size()); }
    std::string indentation() const;

    const std::string& utf8() const { return out_; }
    std::string latin1() const { return encodeLatin1Escaped(out_); }
    // Atomic writes (temporary file, flush, rename).
    bool saveLatin1(const std::string& path) const;
    bool saveUtf8(const std::string& path) const;
    void clear();

private:
    struct Open {
        std::string name;
        bool tagOpen = true;  // "<name ..." written, ">" not yet
        bool hasText = false;
        bool hasChildren = false;
    };
    void closeStartTag();
    Style style_;
    std::string out_;
    std::vector<Open> open_;
};

} // namespace plat::xml
