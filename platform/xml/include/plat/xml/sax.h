#pragma once
// Streaming (SAX-style) reading of large XML documents.
//
// Derive from SaxHandler, override the events you need and pass it to SaxReader::parseFile
// or parseMemory. All text is UTF-8, whatever the document's encoding. The string_views
// handed to a callback are valid only during that callback; copy what you keep.
// Element and attribute names come as local names, their namespace prefix (empty when
// none) separately.
//
// Character data of one element may arrive in several `characters` calls (CDATA sections
// and white space included). Entity references to predefined entities and character
// references arrive resolved. External entities and DTDs are never loaded and nothing
// is fetched from the network.
//
// To stop early, call stop() from inside any callback: no further callback follows
// (not even endDocument) and the parse returns SaxResult::Stopped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat::xml {

// The attributes of one element start, in document order. A view over the parser's own
// data: no copies are made.
class SaxAttributes {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view localName(std::size_t i) const;
    std::string_view prefix(std::size_t i) const;  // empty when none
    std::string_view value(std::size_t i) const;
    // The value of the first attribute with that local name (compared in full, with case).
    std::optional<std::string_view> find(std::string_view localName) const;

private:
    friend struct SaxAccess;
    const void* const* raw_ = nullptr;  // the parser's array: five pointers per attribute
    std::size_t count_ = 0;
};

class SaxHandler {
public:
    virtual ~SaxHandler() = default;
    virtual void startDocument() {}
    // prefix is empty for names without one.
    virtual void startElement(std::string_view localName, std::string_view prefix,
                              const SaxAttributes& attrs) {
        (void)localName, (void)prefix, (void)attrs;
    }
    virtual void endElement(std::string_view localName, std::string_view prefix) {
        (void)localName, (void)prefix;
    }
    virtual void characters(std::string_view text) { (void)text; }
    virtual void processingInstruction(std::string_view target, std::string_view data) {
        (void)target, (void)data;
    }
    // Only after the whole document was read without error and without stop().
    virtual void endDocument() {}

    // Line of the event being delivered (from 1); 0 outside a parse.
    int line() const;
    // Ends the parse after the current callback.
    void stop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

private:
    friend struct SaxAccess;
    bool stopRequested_ = false;
    const void* ctxt_ = nullptr;
};

enum class SaxResult {
    Completed,  // read to the end; endDocument was called
    Stopped,    // the handler called stop()
    Failed,     // file missing or unreadable, or the document is not well-formed
};

struct SaxError {
    std::string reason;
    int line = 0;  // from 1; 0 when unknown (e.g. the file does not open)
    int column = 0;
};

class SaxReader {
public:
    SaxResult parseFile(const std::string& path, SaxHandler& handler);
    SaxResult parseMemory(const void* data, std::size_t size, SaxHandler& handler);
    SaxResult parseMemory(std::string_view bytes, SaxHandler& handler) {
        return parseMemory(bytes.data(), bytes.size(), handler);
    }
    // The error of the last parse that failed.
    const SaxError& error() const { return error_; }

private:
    SaxResult run(void* input, SaxHandler& handler);
    SaxError error_;
};

} // namespace plat::xml
