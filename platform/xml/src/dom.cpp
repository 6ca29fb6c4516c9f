/*
 * Implements the XML document and its node handles over libxml2 trees. A Node holds a bare libxml2
 * pointer; the way from it to its Document runs through the tree's _private field, which adopt()
 * sets to the Impl. Loads go through Impl::parse, which hands the parsed or an empty tree to
 * adopt(), and that frees the former tree. Nodes created outside the tree or taken out of it go
 * into Impl::detached instead of being freed, so handles to them hold until release(). Child
 * insertions pass canInsert before insertChecked links them, and saving writes the XML declaration
 * as an ordinary child node.
 */
#include "plat/xml/dom.h"
#include "plat/xml/document_life.h"

#include "internal.h"
#include "plat/base/file.h"
#include "plat/xml/writer.h"

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <cstring>
#include <unordered_set>

namespace plat::xml {

namespace {

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

std::string str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Takes a string libxml2 allocated.
std::string take(xmlChar* s) {
    std::string r = str(s);
    if (s)
        xmlFree(s);
    return r;
}

constexpr std::string_view kSpace = " \t\r\n";

// Text of white space alone gives an empty string. Else the slice runs from the first to the last
// other character: "  a b " has them at 2 and 4, so substr(2, 3) keeps "a b" with its inner space.
std::string trimmed(std::string s) {
    auto b = s.find_first_not_of(kSpace);
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(kSpace);
    return s.substr(b, e - b + 1);
}

// xmlValidateName answers 0 for a valid name. A colon is allowed, so "a:b" passes and is stored
// whole as the name of a node without a namespace.
bool validName(const std::string& name) {
    return !name.empty() && xmlValidateName(X(name), 0) == 0;
}

// Qualified name as written: "prefix:local" for namespaced elements and attributes.
bool nameIs(xmlNodePtr n, std::string_view qname) {
    // xmlAttr has the same leading fields as xmlNode up to ns, which is why callers may pass an
    // attribute cast to a node. Without a bound prefix the stored name is compared whole, so an
    // attribute set here as "a:b" is found as "a:b" too.
    std::string_view local = sv(n->name);
    if (n->ns && n->ns->prefix) {
        std::string_view prefix = sv(n->ns->prefix);
        return qname.size() == prefix.size() + 1 + local.size() && qname.substr(0, prefix.size()) == prefix &&
               qname[prefix.size()] == ':' && qname.substr(prefix.size() + 1) == local;
    }
    return local == qname;
}

std::string qualifiedName(xmlNodePtr n) {
    if (n->ns && n->ns->prefix)
        return str(n->ns->prefix) + ":" + str(n->name);
    return str(n->name);
}

// Nodes the API hides: the DTD lives in the document's own fields and must not move.
bool visible(xmlNodePtr c) { return c->type != XML_DTD_NODE; }

// Attributes and entity references have children in libxml2 as well, but these are internal value
// nodes or the shared entity declaration, so navigation and insertion stop at elements and the
// document.
bool isContainer(xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE;
}

xmlDocPtr docOf(xmlNodePtr n) {
    return n->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(n) : n->doc;
}

xmlNodePtr rootOf(xmlDocPtr d) { return d ? xmlDocGetRootElement(d) : nullptr; }

bool isXmlDecl(xmlNodePtr n) {
    return n && n->type == XML_PI_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name), "xml") == 0;
}

// The value of an attribute without allocating when it is one text node.
std::string attrValue(xmlAttrPtr a) {
    if (a->children && !a->children->next && a->children->type == XML_TEXT_NODE)
        return str(a->children->content);
    return take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a)));
}

// Sets an attribute's value as plain text (xmlNodeSetContent would parse entities).
void setAttrValue(xmlAttrPtr a, std::string_view value) {
    // The value becomes one text node with its characters taken literally: "a&b" is stored as
    // these three characters and escaped on output. The attribute itself stays in place, so
    // handles to it remain usable.
    const std::string v = xmlSafe(value);
    if (a->children)
        xmlFreeNodeList(a->children);  // never handed out: attributes show no children
    xmlNodePtr t = xmlNewDocTextLen(a->doc, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()));
    a->children = a->last = t;
    if (t)
        t->parent = reinterpret_cast<xmlNodePtr>(a);
}

xmlAttrPtr findAttr(xmlNodePtr n, std::string_view name) {
    if (!n || n->type != XML_ELEMENT_NODE)
        return nullptr;
    for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (nameIs(reinterpret_cast<xmlNodePtr>(a), name))
            return a;
    return nullptr;
}

// Links child into parent before ref (or last). Done by hand because xmlAddChild and
// friends merge adjacent text nodes and free the one added, which would leave a handle
// dangling.
void linkBefore(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    // The child must be out of any sibling list and ref, if given, a child of parent; neither is
    // tested here. Linking b before c in the list a, c sets b's prev to a, then a's next and c's
    // prev to b. At the front parent->children is updated, at the end parent->last.
    child->parent = parent;
    if (ref) {
        child->next = ref;
        child->prev = ref->prev;
        if (ref->prev)
            ref->prev->next = child;
        else
            parent->children = child;
        ref->prev = child;
    } else {
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last)
            parent->last->next = child;
        else
            parent->children = child;
        parent->last = child;
    }
}

// Declaration data ("version=... encoding=...") as written at the start of the bytes.
std::optional<std::string> rawDeclaration(const char* data, std::size_t size) {
    // A look at the bytes alone: after an optional UTF-8 byte order mark they must begin with
    // "<?xml" and white space, so "<?xml-stylesheet" is turned down by its '-'. UTF-16 input
    // yields nullopt, and parse() then rebuilds the declaration.
    std::string_view s(data, size);
    if (s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    if (s.size() < 6 || s.substr(0, 5) != "<?xml" || kSpace.find(s[5]) == std::string_view::npos)
        return std::nullopt;
    auto end = s.find("?>");
    if (end == std::string_view::npos)
        return std::nullopt;
    return trimmed(std::string(s.substr(5, end - 5)));
}

// Value of a pseudo-attribute in a declaration's data.
std::string pseudoAttr(std::string_view data, std::string_view name) {
    // A hit counts when it starts the data or follows white space and leads, over optional space,
    // to '=' and a quote; otherwise the search goes on behind it. In version="1.0"
    // encoding='UTF-8' the name encoding is found at 14 and UTF-8 returned. A missing name or
    // closing quote gives an empty string.
    std::size_t pos = 0;
    while ((pos = data.find(name, pos)) != std::string_view::npos) {
        std::size_t p = pos + name.size();
        bool startOk = pos == 0 || kSpace.find(data[pos - 1]) != std::string_view::npos;
        pos = p;
        while (p < data.size() && kSpace.find(data[p]) != std::string_view::npos)
            ++p;
        if (!startOk || p >= data.size() || data[p] != '=')
            continue;
        ++p;
        while (p < data.size() && kSpace.find(data[p]) != std::string_view::npos)
            ++p;
        if (p >= data.size() || (data[p] != '"' && data[p] != '\''))
            continue;
        char q = data[p++];
        auto e = data.find(q, p);
        if (e == std::string_view::npos)
            return {};
        return std::string(data.substr(p, e - p));
    }
    return {};
}

// Entity references stay references in the tree, but `text`, XPath and serialisation
// expand them; a few nested declarations can make that expansion astronomically large.
// Internal entities are therefore measured once after loading, and a document whose
// references expand beyond a limit (or loop) is refused.
constexpr std::uint64_t kMaxEntityExpansion = 64ull << 20;

// Computes expanded sizes in bytes from the declarations without building the expansion. sizes
// remembers finished entities, so a chain in which each entity names the previous one twice costs
// one pass per entity: starting from 1 byte, the 26th doubling gives 67,108,864, exactly the
// limit, and the 27th sets bad.
struct EntityMeter {
    xmlDocPtr doc = nullptr;
    std::unordered_map<std::string, std::uint64_t> sizes;
    std::unordered_set<std::string> active;
    bool bad = false;

    std::uint64_t expand(const std::string& name) {
        if (bad)
            return 0;
        if (auto it = sizes.find(name); it != sizes.end())
            return it->second;
        xmlEntityPtr ent = xmlGetDocEntity(doc, X(name));
        if (!ent || ent->etype != XML_INTERNAL_GENERAL_ENTITY || !ent->content)
            return 1;  // predefined, external (never loaded) or unknown
        // active holds the entities now being expanded, from the outermost inwards; meeting one
        // again means that it contains itself and the recursion would not end. A finished name
        // leaves the set, so the same entity used twice side by side is no loop.
        if (!active.insert(name).second) {
            bad = true;  // a reference loop
            return 0;
        }
        std::uint64_t total = 0;
        std::string_view c = sv(ent->content);
        for (std::size_t p = 0; p < c.size() && !bad;) {
            std::size_t amp = c.find('&', p);
            if (amp == std::string_view::npos) {
                total += c.size() - p;
                break;
            }
            total += amp - p;
            std::size_t semi = c.find(';', amp);
            if (semi == std::string_view::npos) {
                total += c.size() - amp;
                break;
            }
            // A character reference counts as 4, the most bytes one character takes in UTF-8. For
            // the content "ab&x;c" with x of 5 bytes the sum runs 2, then 7, then 8.
            if (c[amp + 1] == '#')
                total += 4;
            else
                total += expand(std::string(c.substr(amp + 1, semi - amp - 1)));
            p = semi + 1;
            if (total > kMaxEntityExpansion)
                bad = true;
        }
        active.erase(name);
        sizes[name] = total;
        return total;
    }

    // Sums the expansion of every reference in the tree (attribute values included).
    void walk(xmlNodePtr n, std::uint64_t& total) {
        // Siblings are looped over and children recursed into, with one running total for the
        // tree: an entity of 1 MiB may be referenced 64 times, and the 65th reference goes over
        // the limit. Plain text does not count.
        for (; n && !bad; n = n->next) {
            if (n->type == XML_ENTITY_REF_NODE) {
                total += expand(str(n->name));
                if (total > kMaxEntityExpansion)
                    bad = true;
                continue;  // its children are the declaration, measured above
            }
            if (n->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr a = n->properties; a; a = a->next)
                    walk(a->children, total);
            if (n->type != XML_DTD_NODE)
                walk(n->children, total);
        }
    }
};

bool entitiesTooLarge(xmlDocPtr d) {
    if (!d->intSubset || !d->intSubset->entities || xmlHashSize(static_cast<xmlHashTablePtr>(d->intSubset->entities)) <= 0)
        return false;
    EntityMeter m;
    m.doc = d;
    std::uint64_t total = 0;
    m.walk(d->children, total);
    return m.bad;
}

struct MemoryInput {
    const char* p;
    std::size_t left;
    static int read(void* ctx, char* buf, int len) {
        auto* in = static_cast<MemoryInput*>(ctx);
        std::size_t n = len > 0 ? std::min(in->left, static_cast<std::size_t>(len)) : 0;
        std::memcpy(buf, in->p, n);
        in->p += n;
        in->left -= n;
        return static_cast<int>(n);
    }
    static int close(void*) { return 0; }
};

void silentXPathError(void*, xmlErrorPtr) {}

// Receives the parser's structured errors during parse(), which puts the address of its ParseError
// in ctxt->_private beforehand. The first fatal error is kept, since later ones often just follow
// from it; warnings and recoverable errors are passed over.
void collectFirstFatal(void* ctx, xmlErrorPtr err) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (!ctxt || !err || err->level != XML_ERR_FATAL)
        return;
    auto* pe = static_cast<ParseError*>(ctxt->_private);
    if (!pe || pe->code)
        return;
    // ParseError counts code 0 as no error, so an error without a code is stored as -1. libxml2
    // keeps the column in int2.
    pe->code = err->code ? err->code : -1;
    pe->reason = detail::cleanMessage(err->message);
    pe->line = err->line;
    pe->column = err->int2;
}

// Serialises into a memory buffer with the given encoding and options.
bool serialise(xmlDocPtr doc, xmlNodePtr node, const char* encoding, int options, std::string& out) {
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf)
        return false;
    xmlSaveCtxtPtr s = xmlSaveToBuffer(buf, encoding, options);
    if (!s) {
        xmlBufferFree(buf);
        return false;
    }
    long rc = node ? xmlSaveTree(s, node) : xmlSaveDoc(s, doc);
    // Closing flushes what is still buffered and can fail itself, so it comes before the buffer is
    // read. On failure out keeps its old content.
    int closeRc = xmlSaveClose(s);
    bool ok = rc >= 0 && closeRc >= 0;
    if (ok)
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                   static_cast<std::size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Document internals

struct Document::Impl {
    Document* owner = nullptr;
    xmlDocPtr doc = nullptr;
    ParseError error;
    bool preserveWhiteSpace = false;
    // Prefix and URI pairs, registered when the XPath context is created; changing them therefore
    // drops the context.
    std::vector<std::pair<std::string, std::string>> namespaces;
    // Nodes that were out of the tree at some point (created, removed, replaced). Those
    // still out of it at the end are freed with the document; the rest go with the tree.
    std::unordered_set<xmlNodePtr> detached;
    xmlXPathContextPtr xpath = nullptr;
    std::uint64_t tree = 0;  // see documentTreeId
    // The Document object's own (see documentLifetime): a move that hands this tree to
    // another object swaps it back, so each object keeps its token.
    std::shared_ptr<const void> objectLife = std::make_shared<char>();

    ~Impl() { release(); }

    // Order matters: the XPath context refers to the tree, and freeing a detached node consults
    // its document's string dictionary, so both go before xmlFreeDoc.
    void release() {
        if (xpath) {
            xmlXPathFreeContext(xpath);
            xpath = nullptr;
        }
        // The roots are gathered before the first is freed. A detached node may sit inside another
        // detached subtree and be freed with it; testing its parent afterwards would read freed
        // memory. Nodes with a parent are left to the tree or subtree they hang in.
        std::vector<xmlNodePtr> roots;
        for (xmlNodePtr n : detached)
            if (!n->parent)
                roots.push_back(n);
        for (xmlNodePtr n : roots) {
            if (n->type == XML_ATTRIBUTE_NODE)
                xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
            else
                xmlFreeNode(n);
        }
        detached.clear();
        if (doc) {
            xmlFreeDoc(doc);
            doc = nullptr;
        }
    }

    // Takes ownership of d. The former tree and its detached nodes are freed, so handles into them
    // are dead after this call, whether the load behind it succeeded or not.
    void adopt(xmlDocPtr d) {
        static std::atomic<std::uint64_t> trees{0};
        release();
        doc = d;
        tree = ++trees;
        // implOf() finds the Impl through this field. The pointer holds across moves of the
        // Document, because these hand over the unique_ptr and leave the Impl at its address.
        doc->_private = this;
        // With no encoding set, libxml2 writes every non-ASCII character of an attribute
        // as a reference even in UTF-8 output.
        if (!doc->encoding)
            doc->encoding = xmlStrdup(X("UTF-8"));
    }

    void makeEmpty() { adopt(xmlNewDoc(X("1.0"))); }

    xmlNodePtr track(xmlNodePtr n) {
        if (n)
            detached.insert(n);
        return n;
    }

    xmlXPathContextPtr xpathContext() {
        if (!xpath) {
            xpath = xmlXPathNewContext(doc);
            if (!xpath)
                return nullptr;
            xpath->error = silentXPathError;
            for (auto& [prefix, uri] : namespaces)
                xmlXPathRegisterNs(xpath, X(prefix), X(uri));
        }
        return xpath;
    }

    // Parses into a separate tree and replaces the current one at the end, by the parsed tree or
    // by an empty one. The ExternalBlock keeps the entity loader shut on this thread until the
    // return.
    bool parse(const char* data, std::size_t size, const char* url, bool textIsUtf8) {
        detail::ExternalBlock block;
        ParseError err;
        xmlDocPtr d = nullptr;
        if (size > static_cast<std::size_t>(INT_MAX)) {
            err.code = -1;
            err.reason = "document too large";
        } else {
            xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
            if (!ctxt) {
                err.code = -1;
                err.reason = "cannot create the XML parser";
            } else {
                ctxt->_private = &err;
                ctxt->sax->serror = collectFirstFatal;
                // No NOENT (entities stay references, external ones are never loaded), no
                // DTD loading, no network; HUGE lifts the size limits on text nodes.
                int opts = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
                if (!preserveWhiteSpace)
                    opts |= XML_PARSE_NOBLANKS;
                // The declared encoding is ignored for reading but kept in the declaration node:
                // text that declares ISO-8859-1 is read as UTF-8 here and later saved as
                // ISO-8859-1.
                if (textIsUtf8)
                    opts |= XML_PARSE_IGNORE_ENC;
                // Read through callbacks: from one memory block libxml2 converts a
                // non-UTF-8 document in a way that moves the rest of the input for every
                // piece (quadratic; seconds for a large ISO-8859-1 guide).
                MemoryInput in{data ? data : "", size};
                // The input struct lives in this stack frame and is consumed within the call. Null
                // data was replaced by "" so that memcpy gets a valid pointer; empty input then
                // fails as not well-formed.
                d = xmlCtxtReadIO(ctxt, MemoryInput::read, MemoryInput::close, &in, url, nullptr, opts);
                if (d && !ctxt->wellFormed) {
                    xmlFreeDoc(d);
                    d = nullptr;
                }
                // Must come before adopt(): once handed out, a tree is open to text(), XPath and
                // saving, which expand the references.
                if (d && entitiesTooLarge(d)) {
                    xmlFreeDoc(d);
                    d = nullptr;
                    err.code = XML_ERR_ENTITY_LOOP;
                    err.reason = "entity references expand too far";
                }
                // Reached when the parse failed without a fatal error having been collected. The
                // context's last error stands in, with -1 if it has no code, because a failed load
                // must not leave code at 0.
                if (!d && !err.code) {
                    const xmlError* e = xmlCtxtGetLastError(ctxt);
                    err.code = e && e->code ? e->code : -1;
                    err.reason = e ? detail::cleanMessage(e->message) : "not well-formed";
                    err.line = e ? e->line : 0;
                    err.column = e ? e->int2 : 0;
                }
                xmlFreeParserCtxt(ctxt);
            }
        }
        // makeEmpty() leaves error alone, so the reason is stored after it.
        if (!d) {
            makeEmpty();
            error = std::move(err);
            return false;
        }
        // libxml2 sets standalone to -1 when there was no declaration, and to -2 when there was
        // one that does not mention standalone.
        bool declared = d->standalone != -1;
        adopt(d);
        error = ParseError{};
        if (declared) {
            std::optional<std::string> decl = rawDeclaration(data, size);
            if (!decl) {  // e.g. UTF-16 input: rebuild it from what the parser read
                std::string s = "version=\"" + (d->version ? str(d->version) : std::string("1.0")) + "\"";
                if (d->encoding && !textIsUtf8)
                    s += " encoding=\"" + str(d->encoding) + "\"";
                if (d->standalone >= 0)
                    s += d->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
                decl = s;
            }
            // The node is linked in at once and belongs to the tree, so it needs no track(). It
            // goes before whatever comes first, a DTD included.
            xmlNodePtr pi = xmlNewDocPI(doc, X("xml"), X(*decl));
            if (pi) {
                xmlNodePtr first = doc->children;
                linkBefore(reinterpret_cast<xmlNodePtr>(doc), pi, first);
            }
        }
        return true;
    }

    xmlNodePtr declaration() const {
        for (xmlNodePtr c = doc->children; c; c = c->next)
            if (isXmlDecl(c))
                return c;
        return nullptr;
    }
};

struct NodeAccess {
    static xmlNodePtr get(const Node& n) { return static_cast<xmlNodePtr>(n.n_); }
    static Node make(xmlNodePtr n) { return Node(n); }
};

namespace {

xmlNodePtr P(const Node& n) { return NodeAccess::get(n); }
Node N(xmlNodePtr n) { return NodeAccess::make(n); }

Document::Impl* implOf(xmlNodePtr n) {
    xmlDocPtr d = n ? docOf(n) : nullptr;
    return d ? static_cast<Document::Impl*>(d->_private) : nullptr;
}

// Whether child may go into parent before ref; replacing: the node that will leave.
bool canInsert(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref, xmlNodePtr replacing) {
    if (!parent || !child || !isContainer(parent))
        return false;
    if (child->doc != docOf(parent))
        return false;
    switch (child->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        break;
    default:
        return false;
    }
    if (ref && ref->parent != parent)
        return false;
    // Walks from parent up to the top: if child is met, it is parent itself or an ancestor, and
    // linking it would close a cycle.
    for (xmlNodePtr p = parent; p; p = p->parent)
        if (p == child)
            return false;
    // Beside the root the document node takes comments and processing instructions, but no
    // character data. Moving the present root is allowed, and so is a second element when the
    // first one is being replaced.
    if (parent->type == XML_DOCUMENT_NODE) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
            child->type == XML_ENTITY_REF_NODE)
            return false;
        if (child->type == XML_ELEMENT_NODE) {
            xmlNodePtr root = rootOf(reinterpret_cast<xmlDocPtr>(parent));
            if (root && root != child && root != replacing)
                return false;
        }
    }
    if (isXmlDecl(child)) {
        // The declaration: first child of the document, only one.
        if (parent->type != XML_DOCUMENT_NODE)
            return false;
        for (xmlNodePtr c = parent->children; c; c = c->next)
            if (isXmlDecl(c) && c != child && c != replacing)
                return false;
        // The first visible child other than the one being inserted. With the children DTD,
        // comment, root it is the comment, so ref must be the comment. A null ref passes when no
        // other visible child exists.
        xmlNodePtr first = parent->children;
        while (first && (!visible(first) || first == child))
            first = first->next;
        if (ref && ref != first)
            return false;
        if (!ref && first && first != replacing)
            return false;
    }
    return true;
}

// Expects canInsert to have passed. The child is unlinked before parent->children is read: a
// declaration that was already first is then out of the list and cannot become its own ref.
void insertChecked(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    if (child->parent || child->prev || child->next)
        xmlUnlinkNode(child);
    if (isXmlDecl(child))
        ref = parent->children;  // before a hidden DTD too
    linkBefore(parent, child, ref);
    // The element's ns may point to a declaration on a former ancestor; this finds a matching one
    // in scope or declares it on child.
    if (child->type == XML_ELEMENT_NODE && child->ns)
        xmlReconciliateNs(child->doc, child);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Node

NodeType Node::type() const {
    xmlNodePtr n = P(*this);
    if (!n)
        return NodeType::None;
    switch (n->type) {
    case XML_ELEMENT_NODE: return NodeType::Element;
    case XML_ATTRIBUTE_NODE: return NodeType::Attribute;
    case XML_TEXT_NODE: return NodeType::Text;
    case XML_CDATA_SECTION_NODE: return NodeType::CData;
    case XML_ENTITY_REF_NODE: return NodeType::EntityReference;
    case XML_PI_NODE: return NodeType::ProcessingInstruction;
    case XML_COMMENT_NODE: return NodeType::Comment;
    case XML_DOCUMENT_NODE: return NodeType::Document;
    default: return NodeType::Other;
    }
}

std::string Node::name() const {
    xmlNodePtr n = P(*this);
    if (!n)
        return {};
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return qualifiedName(n);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: return str(n->name);
    }
}

std::string Node::localName() const {
    xmlNodePtr n = P(*this);
    if (!n || (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE))
        return name();
    // With a namespace bound, the stored name already lacks its prefix. A name created here as
    // "a:b" has no ns and still holds both parts, so everything up to the colon is cut off,
    // leaving "b".
    std::string s = str(n->name);
    if (!n->ns) {
        auto c = s.rfind(':');
        if (c != std::string::npos)
            s.erase(0, c + 1);
    }
    return s;
}

std::string Node::rawText() const {
    xmlNodePtr n = P(*this);
    if (!n)
        return {};
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: return attrValue(reinterpret_cast<xmlAttrPtr>(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return str(n->content);
    case XML_ELEMENT_NODE:
        if (!n->children)
            return {};
        if (!n->children->next && n->children->type == XML_TEXT_NODE)
            return str(n->children->content);
        [[fallthrough]];
    default: return take(xmlNodeGetContent(n));
    }
}

std::string Node::text() const {
    xmlNodePtr n = P(*this);
    Document::Impl* im = implOf(n);
    std::string s = rawText();
    return im && im->preserveWhiteSpace ? s : trimmed(std::move(s));
}

bool Node::setText(std::string_view text) {
    const std::string v = xmlSafe(text);
    xmlNodePtr n = P(*this);
    Document::Impl* im = implOf(n);
    if (!n || !im)
        return false;
    switch (n->type) {
    case XML_ELEMENT_NODE: {
        // Old children are unlinked and tracked, not freed, because handles to them may still
        // exist.
        while (xmlNodePtr c = n->children) {
            xmlUnlinkNode(c);
            im->track(c);
        }
        if (!v.empty()) {
            xmlNodePtr t = xmlNewDocTextLen(n->doc, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()));
            if (!t)
                return false;
            linkBefore(n, t, nullptr);
        }
        return true;
    }
    case XML_ATTRIBUTE_NODE: setAttrValue(reinterpret_cast<xmlAttrPtr>(n), v); return true;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // For these types libxml2 stores the content as given; entity references would be parsed
        // for elements and attributes.
        xmlNodeSetContentLen(n, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()));
        return true;
    default: return false;
    }
}

std::string Node::xml() const {
    xmlNodePtr n = P(*this);
    if (!n)
        return {};
    std::string out;
    if (n->type == XML_DOCUMENT_NODE) {
        // The declaration node is written like any other child, with the encoding it names, while
        // the output is UTF-8 all the same. No formatting is asked for, unlike in saveToString.
        serialise(reinterpret_cast<xmlDocPtr>(n), nullptr, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML, out);
        return out;
    }
    serialise(n->doc, n, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML, out);
    // libxml2 writes an attribute as it stands in a tag, with a space before it.
    if (n->type == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ')
        out.erase(0, 1);
    return out;
}

std::optional<std::string> Node::attribute(std::string_view name) const {
    if (xmlAttrPtr a = findAttr(P(*this), name))
        return attrValue(a);
    return std::nullopt;
}

std::string Node::attributeOr(std::string_view name, std::string_view fallback) const {
    if (xmlAttrPtr a = findAttr(P(*this), name))
        return attrValue(a);
    return std::string(fallback);
}

bool Node::hasAttribute(std::string_view name) const { return findAttr(P(*this), name) != nullptr; }

bool Node::setAttribute(std::string_view name, std::string_view value) {
    xmlNodePtr n = P(*this);
    if (!n || n->type != XML_ELEMENT_NODE)
        return false;
    // An existing attribute keeps its node and position. A new one is created without a value and
    // filled by setAttrValue, so that '&' in the value stays a plain character.
    if (xmlAttrPtr a = findAttr(n, name)) {
        setAttrValue(a, value);
        return true;
    }
    std::string nm(name);
    if (!validName(nm))
        return false;
    xmlAttrPtr a = xmlNewProp(n, X(nm), nullptr);  // appended last
    if (!a)
        return false;
    setAttrValue(a, value);
    return true;
}

bool Node::removeAttribute(std::string_view name) {
    xmlNodePtr n = P(*this);
    xmlAttrPtr a = findAttr(n, name);
    if (!a)
        return false;
    // Taken out rather than freed, so a handle from attributeNode can still read it while the tree
    // lives.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
    implOf(n)->track(reinterpret_cast<xmlNodePtr>(a));
    return true;
}

std::vector<std::pair<std::string, std::string>> Node::attributes() const {
    std::vector<std::pair<std::string, std::string>> r;
    xmlNodePtr n = P(*this);
    if (!n || n->type != XML_ELEMENT_NODE)
        return r;
    // Namespace declarations that were parsed are not listed: libxml2 keeps them in nsDef, apart
    // from the properties.
    for (xmlAttrPtr a = n->properties; a; a = a->next)
        r.emplace_back(qualifiedName(reinterpret_cast<xmlNodePtr>(a)), attrValue(a));
    return r;
}

Node Node::attributeNode(std::string_view name) const {
    return N(reinterpret_cast<xmlNodePtr>(findAttr(P(*this), name)));
}

Node Node::setAttributeNode(Node attrNode) {
    xmlNodePtr n = P(*this);
    xmlNodePtr an = P(attrNode);
    if (!n || !an || n->type != XML_ELEMENT_NODE || an->type != XML_ATTRIBUTE_NODE || an->doc != n->doc)
        return Node();
    // Already on this element, so there is nothing to do. An attribute on another element is
    // refused rather than moved; removeAttribute has to detach it there first.
    if (an->parent == n)
        return attrNode;
    if (an->parent)
        return Node();  // in use on another element
    auto* a = reinterpret_cast<xmlAttrPtr>(an);
    xmlAttrPtr old = findAttr(n, qualifiedName(an));
    // Linked by hand so that the replaced attribute survives for handles to it. The new attribute
    // remains in detached as well, but with its parent set release() passes over it and it goes
    // with the element.
    if (old) {
        // Takes the place of its namesake.
        a->prev = old->prev;
        a->next = old->next;
        if (old->prev)
            old->prev->next = a;
        else
            n->properties = a;
        if (old->next)
            old->next->prev = a;
        old->prev = old->next = nullptr;
        old->parent = nullptr;
        implOf(n)->track(reinterpret_cast<xmlNodePtr>(old));
    } else {
        a->next = nullptr;
        a->prev = nullptr;
        if (!n->properties) {
            n->properties = a;
        } else {
            xmlAttrPtr last = n->properties;
            while (last->next)
                last = last->next;
            last->next = a;
            a->prev = last;
        }
    }
    a->parent = n;
    return attrNode;
}

Node Node::parent() const {
    xmlNodePtr n = P(*this);
    return n ? N(n->parent) : Node();
}

Node Node::firstChild() const {
    xmlNodePtr n = P(*this);
    if (!n || !isContainer(n))
        return Node();
    xmlNodePtr c = n->children;
    while (c && !visible(c))
        c = c->next;
    return N(c);
}

Node Node::lastChild() const {
    xmlNodePtr n = P(*this);
    if (!n || !isContainer(n))
        return Node();
    xmlNodePtr c = n->last;
    while (c && !visible(c))
        c = c->prev;
    return N(c);
}

Node Node::nextSibling() const {
    xmlNodePtr n = P(*this);
    // An attribute's next is the following attribute, which is no sibling in the DOM.
    if (!n || n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE)
        return Node();
    xmlNodePtr c = n->next;
    while (c && !visible(c))
        c = c->next;
    return N(c);
}

Node Node::previousSibling() const {
    xmlNodePtr n = P(*this);
    if (!n || n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE)
        return Node();
    xmlNodePtr c = n->prev;
    while (c && !visible(c))
        c = c->prev;
    return N(c);
}

std::vector<Node> Node::childNodes() const {
    std::vector<Node> r;
    for (Node c = firstChild(); c; c = c.nextSibling())
        r.push_back(c);
    return r;
}

namespace {
xmlNodePtr nextElement(xmlNodePtr c, std::string_view name) {
    for (; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (name.empty() || nameIs(c, name)))
            return c;
    return nullptr;
}
} // namespace

Node Node::firstChildElement(std::string_view name) const {
    xmlNodePtr n = P(*this);
    return n && isContainer(n) ? N(nextElement(n->children, name)) : Node();
}

Node Node::nextSiblingElement(std::string_view name) const {
    xmlNodePtr n = P(*this);
    if (!n || n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE)
        return Node();
    return N(nextElement(n->next, name));
}

std::vector<Node> Node::childElements(std::string_view name) const {
    std::vector<Node> r;
    for (Node c = firstChildElement(name); c; c = c.nextSiblingElement(name))
        r.push_back(c);
    return r;
}

Node Node::appendChild(Node child) { return insertBefore(child, Node()); }

Node Node::insertBefore(Node child, Node ref) {
    xmlNodePtr n = P(*this), c = P(child), r = P(ref);
    if (c && c == r)
        return child;  // before itself: nothing moves
    if (!canInsert(n, c, r, nullptr))
        return Node();
    insertChecked(n, c, r);
    return child;
}

Node Node::removeChild(Node child) {
    xmlNodePtr n = P(*this), c = P(child);
    // An attribute's parent is its element too, so the type has to be tested; attributes leave
    // through removeAttribute.
    if (!n || !c || c->parent != n || c->type == XML_ATTRIBUTE_NODE || !visible(c))
        return Node();
    xmlUnlinkNode(c);
    implOf(n)->track(c);
    return child;
}

Node Node::replaceChild(Node newChild, Node oldChild) {
    xmlNodePtr n = P(*this), c = P(newChild), o = P(oldChild);
    if (!o || o->parent != n || o->type == XML_ATTRIBUTE_NODE || !visible(o))
        return Node();
    if (c == o)
        return oldChild;
    // oldChild is both the position and the node that will leave, so a new root element is
    // accepted in place of the old.
    if (!canInsert(n, c, o, o))
        return Node();
    // Inserting comes first because oldChild marks the place; once unlinked it has no position to
    // insert before.
    insertChecked(n, c, o);
    xmlUnlinkNode(o);
    implOf(n)->track(o);
    return oldChild;
}

Node Node::appendElement(std::string_view name) {
    Document* d = ownerDocument();
    if (!d)
        return Node();
    Node e = d->createElement(name);
    return e ? appendChild(e) : Node();
}

Node Node::cloneNode(bool deep) const {
    xmlNodePtr n = P(*this);
    if (!n || n->type == XML_DOCUMENT_NODE || !visible(n))
        return Node();
    // libxml2 takes 1 for a full copy and 2 for the node with its attributes and namespaces but no
    // children; 0 would lose the attributes.
    return N(implOf(n)->track(xmlDocCopyNode(n, n->doc, deep ? 1 : 2)));
}

std::vector<Node> Node::selectNodes(std::string_view xpath) const {
    std::vector<Node> r;
    xmlNodePtr n = P(*this);
    Document::Impl* im = implOf(n);
    if (!n || !im)
        return r;
    xmlXPathContextPtr ctx = im->xpathContext();
    if (!ctx)
        return r;
    // The context is shared by the selections on this document, so the starting node is set anew
    // for each call; this writes to shared state even though the method is const.
    ctx->node = n;
    std::string expr(xpath);
    xmlXPathObjectPtr res = xmlXPathEvalExpression(X(expr), ctx);
    if (res && res->type == XPATH_NODESET && res->nodesetval) {
        xmlNodeSetPtr set = res->nodesetval;
        r.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            xmlNodePtr m = set->nodeTab[i];
            if (m && m->type != XML_NAMESPACE_DECL)  // namespace nodes are the result's own copies
                r.push_back(N(m));
        }
    }
    if (res)
        xmlXPathFreeObject(res);
    return r;
}

Node Node::selectSingleNode(std::string_view xpath) const {
    std::vector<Node> r = selectNodes(xpath);
    return r.empty() ? Node() : r.front();
}

Document* Node::ownerDocument() const {
    Document::Impl* im = implOf(P(*this));
    return im ? im->owner : nullptr;
}

// ---------------------------------------------------------------------------------------
// Document

Document::Document() : d_(std::make_unique<Impl>()) {
    detail::ensureInit();
    d_->owner = this;
    d_->makeEmpty();
}

Document::~Document() = default;

// Settings live in the Impl, so preserveWhiteSpace and the XPath prefixes move along with the
// tree. The source gets a fresh empty document and stays usable. d_ arrives with the source's life
// token; the swap gives that back and leaves the new one here.
Document::Document(Document&& o) noexcept : d_(std::move(o.d_)) {
    d_->owner = this;
    o.d_ = std::make_unique<Impl>();
    o.d_->owner = &o;
    o.d_->makeEmpty();
    std::swap(d_->objectLife, o.d_->objectLife);
}

Document& Document::operator=(Document&& o) noexcept {
    if (this != &o) {
        // An exchange: after a = std::move(b), b holds what a held before, and the nodes of both
        // trees stay usable through their new owners.
        std::swap(d_, o.d_);
        d_->owner = this;
        o.d_->owner = &o;
        std::swap(d_->objectLife, o.d_->objectLife);
    }
    return *this;
}

std::weak_ptr<const void> documentLifetime(const Document& doc) {
    Document::Impl* im = implOf(P(doc.node()));
    return im ? std::weak_ptr<const void>(im->objectLife) : std::weak_ptr<const void>();
}

std::uint64_t documentTreeId(const Document& doc) {
    Document::Impl* im = implOf(P(doc.node()));
    return im ? im->tree : 0;
}

bool Document::load(const std::string& path) {
    std::optional<std::string> bytes = plat::readFile(path);
    if (!bytes) {
        d_->makeEmpty();
        // No parser ran, so the code is -1 and the position unknown. Existing handles are dead
        // here too, as the former tree has been replaced.
        d_->error = ParseError{"cannot read " + path, 0, 0, -1};
        return false;
    }
    return d_->parse(bytes->data(), bytes->size(), path.c_str(), false);
}

bool Document::loadXml(std::string_view text) {
    return d_->parse(text.data(), text.size(), nullptr, true);
}

bool Document::loadMemory(const void* data, std::size_t size) {
    return d_->parse(static_cast<const char*>(data), size, nullptr, false);
}

const ParseError& Document::parseError() const { return d_->error; }

void Document::setPreserveWhiteSpace(bool on) { d_->preserveWhiteSpace = on; }
bool Document::preserveWhiteSpace() const { return d_->preserveWhiteSpace; }

bool Document::setSelectionNamespaces(std::string_view decls) {
    // Parsed into a local list and taken over at the end, so a malformed string leaves the earlier
    // prefixes in force. From xmlns:a='u1' xmlns:b='u2' come the pairs a, u1 and b, u2; an empty
    // string clears the list and returns true.
    std::vector<std::pair<std::string, std::string>> ns;
    std::size_t p = 0;
    auto skipSpace = [&] {
        while (p < decls.size() && kSpace.find(decls[p]) != std::string_view::npos)
            ++p;
    };
    for (skipSpace(); p < decls.size(); skipSpace()) {
        if (decls.substr(p, 6) != "xmlns:")
            return false;
        p += 6;
        auto eq = decls.find('=', p);
        if (eq == std::string_view::npos)
            return false;
        std::string prefix = trimmed(std::string(decls.substr(p, eq - p)));
        p = eq + 1;
        skipSpace();
        if (p >= decls.size() || (decls[p] != '\'' && decls[p] != '"'))
            return false;
        char q = decls[p++];
        auto e = decls.find(q, p);
        if (e == std::string_view::npos || prefix.empty())
            return false;
        ns.emplace_back(prefix, std::string(decls.substr(p, e - p)));
        p = e + 1;
    }
    d_->namespaces = std::move(ns);
    if (d_->xpath) {
        xmlXPathFreeContext(d_->xpath);
        d_->xpath = nullptr;
    }
    return true;
}

Node Document::node() const { return N(reinterpret_cast<xmlNodePtr>(d_->doc)); }

Node Document::documentElement() const { return N(rootOf(d_->doc)); }

Node Document::createElement(std::string_view name) {
    std::string nm(name);
    if (!validName(nm))
        return Node();
    return N(d_->track(xmlNewDocNode(d_->doc, nullptr, X(nm), nullptr)));
}

Node Document::createAttribute(std::string_view name, std::string_view value) {
    std::string nm(name);
    if (!validName(nm))
        return Node();
    xmlAttrPtr a = xmlNewDocProp(d_->doc, X(nm), nullptr);
    if (!a)
        return Node();
    setAttrValue(a, value);
    return N(d_->track(reinterpret_cast<xmlNodePtr>(a)));
}

Node Document::createTextNode(std::string_view value) {
    const std::string text = xmlSafe(value);
    return N(d_->track(
        xmlNewDocTextLen(d_->doc, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()))));
}

Node Document::createCDataSection(std::string_view text) {
    return N(d_->track(
        xmlNewCDataBlock(d_->doc, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()))));
}

Node Document::createComment(std::string_view text) {
    std::string t(text);
    return N(d_->track(xmlNewDocComment(d_->doc, X(t))));
}

Node Document::createProcessingInstruction(std::string_view target, std::string_view data) {
    std::string t(target), v(data);
    if (!validName(t))
        return Node();
    return N(d_->track(xmlNewDocPI(d_->doc, X(t), X(v))));
}

Node Document::importNode(Node other, bool deep) {
    xmlNodePtr o = P(other);
    if (!o || o->type == XML_DOCUMENT_NODE || !visible(o))
        return Node();
    // A copy is made even when the node already belongs to this document, and the source stays
    // where it is.
    return N(d_->track(xmlDocCopyNode(o, d_->doc, deep ? 1 : 2)));
}

std::string Document::encoding() const {
    // Read from the declaration node at call time, so changing its text or putting in a new
    // declaration changes what save writes.
    if (xmlNodePtr decl = d_->declaration()) {
        std::string enc = pseudoAttr(sv(decl->content), "encoding");
        if (!enc.empty())
            return enc;
    }
    return "UTF-8";
}

bool Document::saveToString(std::string& bytes) const {
    // The declaration is written from its node, so libxml2 must not add one of its own.
    int opts = XML_SAVE_NO_DECL | XML_SAVE_AS_XML;
    if (!d_->preserveWhiteSpace)
        opts |= XML_SAVE_FORMAT;
    std::string enc = encoding();
    // libxml2 reads doc->encoding while writing; make it agree with the output.
    const xmlChar* old = d_->doc->encoding;
    // A copy made by xmlStrdup, because the field is released with xmlFree below; the old pointer
    // is put back even if writing failed. This const method thus changes the tree for a moment, so
    // nothing else may use the document at the same time.
    d_->doc->encoding = xmlStrdup(X(enc));
    bool ok = serialise(d_->doc, nullptr, enc.c_str(), opts, bytes);
    xmlFree(const_cast<xmlChar*>(d_->doc->encoding));
    d_->doc->encoding = old;
    if (!ok)
        bytes.clear();
    return ok;
}

std::string Document::saveToString() const {
    std::string s;
    saveToString(s);
    return s;
}

bool Document::save(const std::string& path) const {
    std::string bytes;
    // The file is written only if serialising worked, so an unknown encoding leaves an existing
    // file as it was.
    return saveToString(bytes) && plat::writeFileAtomic(path, bytes);
}

std::string Document::xml() const { return node().xml(); }

// ---------------------------------------------------------------------------------------

std::string xpathLiteral(std::string_view text) {
    std::string r;
    auto quoted = [&r](char q, std::string_view piece) {
        r += q;
        r += piece;
        r += q;
    };
    // XPath 1.0 literals have no escape, so a text can only be quoted by the kind of mark it
    // lacks.
    if (text.find('\'') == std::string_view::npos) {
        quoted('\'', text);
        return r;
    }
    if (text.find('"') == std::string_view::npos) {
        quoted('"', text);
        return r;
    }
    // Both quote kinds: apostrophes go in "'" pieces, the rest in '...' pieces.
    r = "concat(";
    bool first = true;
    auto separate = [&] {
        if (!first)
            r += ',';
        first = false;
    };
    // The text holds both an apostrophe and a quotation mark here, and these land in different
    // pieces, so concat gets the two arguments it needs at least. The text a'b"c gives
    // concat('a',"'",'b"c').
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = text.find('\'', p);
        std::string_view piece = text.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
        // An apostrophe at the start, or two in a row, leaves an empty piece, which is left out.
        if (!piece.empty()) {
            separate();
            quoted('\'', piece);
        }
        if (q == std::string_view::npos)
            break;
        separate();
        quoted('"', "'");
        p = q + 1;
    }
    r += ')';
    return r;
}

} // namespace plat::xml
