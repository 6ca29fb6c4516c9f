/*
 * Reads and writes settings as child elements of an XML document, and attributes into existing
 * variables. A read falls back on the caller's default when document, root or key is missing; a
 * write creates what is missing. An empty parent means the root element.
 */
#include "tv/SettingsDoc.h"

#include "plat/xml/writer.h"

#include "plat/base/text.h"

#include <climits>

using plat::xml::Document;
using plat::xml::Node;

// Clamps instead of wrapping: "5000000000" gives 2147483647.
int32_t XmlTextToInt(std::string_view text) {
    long long v = plat::leadingInt(text);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string XmlSafeText(std::string_view s) { return plat::xml::xmlSafe(s); }

namespace {

// Keys are plain element names: the first child element of that name. A key is never
// evaluated as a path expression, so no key can reach beyond its parent.
Node findKey(const Document* doc, std::string_view key, Node parent) {
    if (!doc || key.empty())
        return {};
    Node where = parent ? parent : doc->documentElement();
    if (!where)
        return {};
    return where.firstChildElement(key);
}

Node keyForWrite(Document& doc, std::string_view section, std::string_view key, Node parent) {
    if (key.empty())
        return {};
    Node where = parent ? parent : doc.documentElement();
    if (!where) {
        // The section matters here alone, as the name of a new root; blanks become underscores
        // because an element name cannot contain them.
        Node root = doc.createElement(plat::replaceAll(section, " ", "_"));
        if (!root || !doc.appendChild(root))
            return {};
        where = root;
    }
    Node node = where.firstChildElement(key);
    // An existing element is reused, so a repeated write changes its text and adds no second one.
    if (!node) {
        Node created = doc.createElement(key);
        if (created)
            node = where.appendChild(created);
    }
    return node;
}

} // namespace

int32_t ReadXmlInt(const Document* doc, std::string_view, std::string_view key, int32_t def, Node parent) {
    Node n = findKey(doc, key, parent);
    return n ? XmlTextToInt(n.text()) : def;
}

std::string ReadXmlString(const Document* doc, std::string_view, std::string_view key, std::string_view def,
                          Node parent) {
    Node n = findKey(doc, key, parent);
    return n ? n.text() : std::string(def);
}

// Exactly 1 is true; a stored 2 or -1 reads as false, even when the default is true.
bool ReadXmlBool(const Document* doc, std::string_view section, std::string_view key, bool def, Node parent) {
    return ReadXmlInt(doc, section, key, def ? 1 : 0, parent) == 1;
}

bool WriteXmlInt(Document& doc, std::string_view section, std::string_view key, int32_t value, Node parent) {
    return WriteXmlString(doc, section, key, plat::strprintf("%d", value), parent);
}

bool WriteXmlString(Document& doc, std::string_view section, std::string_view key, std::string_view value,
                    Node parent) {
    if (Node n = keyForWrite(doc, section, key, parent))
        n.setText(XmlSafeText(value));
    return true;
}

// An absent attribute leaves target unchanged, so callers set their default beforehand.
void ReadIntAttribute(Node e, std::string_view name, int32_t& target) {
    if (std::optional<std::string> v = e.attribute(name))
        target = XmlTextToInt(*v);
}

void ReadTextAttribute(Node e, std::string_view name, std::string& target) {
    if (std::optional<std::string> v = e.attribute(name))
        target = std::move(*v);
}
