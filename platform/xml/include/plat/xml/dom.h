#pragma once
// XML documents: load, navigate, change, select with XPath 1.0, save.
//
// A Document owns its tree. A Node is a cheap, copyable, null-able handle into the tree of
// one Document; it stays valid for as long as that Document lives (nodes removed from the
// tree, or created and never inserted, are kept and freed with the Document). A Node must
// not be used after its Document has died or has loaded another document.
//
// Loading is synchronous, without validation, without DTD loading, without resolving
// external entities and without any network access. Any encoding that a document declares
// is read; the text the API hands out is always UTF-8.
//
// A document that declares itself ("<?xml ...?>") holds that declaration as its first
// child: a processing instruction named "xml". Saving writes the encoding that declaration
// names (characters outside it as "&#N;" references) and UTF-8 without a declaration when
// there is none. Inserting a processing instruction "xml" before the root element of a
// document sets the declaration it will be saved with.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::xml {

class Document;

enum class NodeType {
    None,
    Element,
    Attribute,
    Text,
    CData,
    EntityReference,
    ProcessingInstruction,
    Comment,
    Document,
    Other,
};

class Node {
public:
    Node() = default;

    explicit operator bool() const { return n_ != nullptr; }
    bool isNull() const { return n_ == nullptr; }
    bool operator==(const Node& o) const { return n_ == o.n_; }
    bool operator!=(const Node& o) const { return n_ != o.n_; }

    NodeType type() const;
    bool isElement() const { return type() == NodeType::Element; }

    // Qualified name of an element, attribute or processing instruction (its target);
    // "#text", "#cdata-section", "#comment", "#document" for the others.
    std::string name() const;
    // The name without its namespace prefix.
    std::string localName() const;

    // The text of the node as the DOM's `text` property gives it: the concatenated text
    // of every descendant text and CDATA node (entity references expanded); for an
    // attribute its value, for a comment or processing instruction its data. Unless the
    // document preserves white space (Document::setPreserveWhiteSpace) leading and
    // trailing white space is removed.
    std::string text() const;
    // The same without removing any white space.
    std::string rawText() const;
    // Element: replaces all children by one text node (empty text leaves none).
    // Attribute, text, CDATA, comment, processing instruction: replaces the value.
    bool setText(std::string_view utf8);

    // The node serialised as XML text (UTF-8, no declaration of its own).
    std::string xml() const;

    // Attributes of an element. Names are compared in full and with case.
    std::optional<std::string> attribute(std::string_view name) const;
    std::string attributeOr(std::string_view name, std::string_view fallback = {}) const;
    bool hasAttribute(std::string_view name) const;
    // Changes the value in place when the attribute exists, else appends it. False when
    // this is not an element or the name is not a valid XML name.
    bool setAttribute(std::string_view name, std::string_view value);
    bool removeAttribute(std::string_view name);  // false when there was none
    // Name and value of every attribute, in document order.
    std::vector<std::pair<std::string, std::string>> attributes() const;
    // The attribute node itself (null when missing).
    Node attributeNode(std::string_view name) const;
    // Puts an attribute node (from Document::createAttribute) on this element, replacing
    // a namesake. Returns the attribute node, or null on failure.
    Node setAttributeNode(Node attr);

    // Navigation over every kind of child node.
    Node parent() const;
    Node firstChild() const;
    Node lastChild() const;
    Node nextSibling() const;
    Node previousSibling() const;
    std::vector<Node> childNodes() const;
    // Navigation over child elements only; an empty name matches any element.
    Node firstChildElement(std::string_view name = {}) const;
    Node nextSiblingElement(std::string_view name = {}) const;
    std::vector<Node> childElements(std::string_view name = {}) const;

    // Tree changes. The child must belong to the same document (use
    // Document::importNode for nodes of another document); a child already in the tree
    // is moved. Each returns the inserted/removed node, or null when the change is not
    // allowed (wrong document, a node into its own subtree, a second root element,
    // attribute as child, ref not a child of this node).
    Node appendChild(Node child);
    Node insertBefore(Node child, Node ref);  // null ref: append
    Node removeChild(Node child);
    Node replaceChild(Node newChild, Node oldChild);
    // Creates an element with the given name and appends it (null when not an element or
    // the document node already has a root).
    Node appendElement(std::string_view name);
    // Deep (or shallow) copy in the same document, not inserted anywhere.
    Node cloneNode(bool deep = true) const;

    // XPath 1.0 relative to this node (or to the document for the document node). Only
    // node-set results select anything; an invalid expression selects nothing. Prefixes
    // are those set with Document::setSelectionNamespaces.
    std::vector<Node> selectNodes(std::string_view xpath) const;
    Node selectSingleNode(std::string_view xpath) const;

    // The document that owns this node (null for a null node).
    Document* ownerDocument() const;

private:
    friend class Document;
    friend struct NodeAccess;
    explicit Node(void* n) : n_(n) {}
    void* n_ = nullptr;
};

// Where and why a load failed. line and column count from 1; 0 when unknown.
struct ParseError {
    std::string reason;
    int line = 0;
    int column = 0;
    int code = 0;  // 0: no error
    explicit operator bool() const { return code != 0; }
};

class Document {
public:
    // An empty document (no root element, no declaration).
    Document();
    ~Document();
    Document(Document&& o) noexcept;
    Document& operator=(Document&& o) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Each replaces the whole document. On failure the document is empty and
    // parseError() says why.
    bool load(const std::string& path);
    bool loadXml(std::string_view text);                  // UTF-8 text unless it declares otherwise
    bool loadMemory(const void* data, std::size_t size);  // bytes in their declared encoding
    const ParseError& parseError() const;

    // MSXML's preserveWhiteSpace; off by default. Off: white-space-only text between
    // elements is dropped at load, `text` is trimmed and save indents the tree. Takes
    // effect for loads after the call (and for `text` at once).
    void setPreserveWhiteSpace(bool on);
    bool preserveWhiteSpace() const;

    // Namespace prefixes for XPath, in the DOM's form: "xmlns:a='uri1' xmlns:b='uri2'".
    bool setSelectionNamespaces(std::string_view decls);

    Node node() const;             // the document node
    Node documentElement() const;  // the root element or null
    bool empty() const { return !documentElement(); }

    // New nodes of this document, not yet inserted (null on an invalid name).
    Node createElement(std::string_view name);
    Node createAttribute(std::string_view name, std::string_view value = {});
    Node createTextNode(std::string_view text);
    Node createCDataSection(std::string_view text);
    Node createComment(std::string_view text);
    Node createProcessingInstruction(std::string_view target, std::string_view data);
    // A copy of a node of any document as a node of this one, not yet inserted.
    Node importNode(Node other, bool deep = true);

    // Changes at document level (as node().appendChild …).
    Node appendChild(Node child) { return node().appendChild(child); }
    Node insertBefore(Node child, Node ref) { return node().insertBefore(child, ref); }
    Node removeChild(Node child) { return node().removeChild(child); }
    std::vector<Node> selectNodes(std::string_view xpath) const { return node().selectNodes(xpath); }
    Node selectSingleNode(std::string_view xpath) const { return node().selectSingleNode(xpath); }

    // The encoding save writes: the declared encoding, else "UTF-8".
    std::string encoding() const;
    // Serialised bytes as save writes them (declared encoding; indented unless white
    // space is preserved). False when the encoding is unknown.
    bool saveToString(std::string& bytes) const;
    std::string saveToString() const;  // empty on failure
    // Writes the file atomically (temporary file and rename).
    bool save(const std::string& path) const;
    // The whole document as UTF-8 text (the DOM's `xml` property).
    std::string xml() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// An XPath 1.0 string literal for any text: 'text' when it holds no apostrophe, "text"
// when it holds no quotation mark, else a concat() of both kinds.
// Use: "string[@text=" + xpathLiteral(key) + "]".
std::string xpathLiteral(std::string_view text);

} // namespace plat::xml
