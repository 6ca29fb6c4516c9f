/*
 * Serves a Document's tree through integer handles, so that a caller who cannot hold node pointers
 * can still read and change it. A handle is a one-based position in nodes_, given out by handleOf
 * and resolved by nodeOf, with 0 for no node. The operations start with live(), which lets go of a
 * document whose lifetime has expired and blanks all handles when the tree id has changed. Only
 * after that are handles resolved and nodes touched.
 */
#include "plat/xml/dom_dispatch.h"

#include "plat/xml/document_life.h"

namespace plat::xml {

// Callers may invoke by number alone, so a method has to keep its id. The table is built once, on
// the first call.
const DispatchTable& IXmlDomDocument::dispatchTable() {
    static const DispatchTable table{
        method<&IXmlDomDocument::DocumentElement>(1, "DocumentElement"),
        method<&IXmlDomDocument::SelectChild>(2, "SelectChild"),
        method<&IXmlDomDocument::ChildElements>(3, "ChildElements"),
        method<&IXmlDomDocument::GetText>(4, "GetText"),
        method<&IXmlDomDocument::SetText>(5, "SetText"),
        method<&IXmlDomDocument::AppendElement>(6, "AppendElement"),
        method<&IXmlDomDocument::GetAttribute>(7, "GetAttribute"),
        method<&IXmlDomDocument::SetAttribute>(8, "SetAttribute"),
        method<&IXmlDomDocument::RemoveChild>(9, "RemoveChild"),
        method<&IXmlDomDocument::GetXml>(10, "GetXml"),
    };
    return table;
}

// A null doc gets an expired lifetime and tree id 0, so live() reports no document from the start.
DomDocumentServer::DomDocumentServer(Document* doc)
    : doc_(doc), life_(doc ? documentLifetime(*doc) : std::weak_ptr<const void>()), tree_(doc ? documentTreeId(*doc) : 0) {}
// Only the document created here is recorded in owned_, the pointer the destructor deletes; a
// document passed in stays the caller's.
DomDocumentServer::DomDocumentServer() : DomDocumentServer(new Document) { owned_ = doc_; }
DomDocumentServer::~DomDocumentServer() { delete owned_; }

Document* DomDocumentServer::live() {
    // This check has to come before documentTreeId, which would otherwise read a destroyed
    // document.
    if (doc_ && life_.expired()) doc_ = nullptr;
    const std::uint64_t tree = doc_ ? documentTreeId(*doc_) : 0;
    if (tree != tree_) {
        // Entries are blanked, not erased, so an old number is never given to a new node: after
        // three handles from the old tree, the next node gets 4.
        for (Node& n : nodes_) n = Node();
        tree_ = tree;
    }
    return doc_;
}

// The search gives a node the same number each time it is asked for. It does not call live()
// itself, so callers must have done so before passing a node.
int32_t DomDocumentServer::handleOf(Node n) {
    if (!n) return 0;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i] == n) return int32_t(i + 1);
    nodes_.push_back(n);
    return int32_t(nodes_.size());
}

Node DomDocumentServer::nodeOf(int32_t handle) {
    // Rejecting 0 and negative handles first keeps handle - 1 a valid index. Blanked entries come
    // back as null nodes, so callers need just one test.
    if (!live() || handle <= 0 || size_t(handle) > nodes_.size()) return {};
    return nodes_[size_t(handle - 1)];
}

HResult DomDocumentServer::DocumentElement(int32_t* node) {
    *node = 0;
    if (!live()) return CO_E_OBJNOTCONNECTED;
    *node = handleOf(doc_->documentElement());
    return S_OK;
}

HResult DomDocumentServer::SelectChild(int32_t parent, const std::string& name, int32_t* node) {
    *node = 0;
    if (!live()) return CO_E_OBJNOTCONNECTED;
    // An unknown parent, an empty name and a missing child all give S_OK with handle 0; the caller
    // must look at the handle, not only at the result.
    Node p = nodeOf(parent);
    *node = p && !name.empty() ? handleOf(p.firstChildElement(name)) : 0;
    return S_OK;
}

HResult DomDocumentServer::ChildElements(int32_t parent, const std::string& name, std::vector<Variant>* nodes) {
    nodes->clear();
    if (!live()) return CO_E_OBJNOTCONNECTED;
    Node p = nodeOf(parent);
    if (!p) return S_OK;
    for (Node c : p.childElements(name)) nodes->push_back(Variant(handleOf(c)));
    return S_OK;
}

HResult DomDocumentServer::GetText(int32_t node, std::string* text) {
    if (!live()) return CO_E_OBJNOTCONNECTED;
    Node n = nodeOf(node);
    if (!n) return E_INVALIDARG;
    *text = n.text();
    return S_OK;
}

HResult DomDocumentServer::SetText(int32_t node, const std::string& text) {
    if (!live()) return CO_E_OBJNOTCONNECTED;
    Node n = nodeOf(node);
    if (!n) return E_INVALIDARG;
    return n.setText(text) ? S_OK : E_FAIL;
}

HResult DomDocumentServer::AppendElement(int32_t parent, const std::string& name, int32_t* node) {
    *node = 0;
    if (!live()) return CO_E_OBJNOTCONNECTED;
    if (name.empty()) return E_INVALIDARG;
    Node e = doc_->createElement(name);
    if (!e) return E_FAIL;
    // Parent 0 stands for the document itself, so the new element becomes the root, which is
    // possible only while there is none.
    if (parent == 0) {
        if (doc_->documentElement()) return E_FAIL;
        *node = handleOf(doc_->appendChild(e));
    } else {
        Node p = nodeOf(parent);
        if (!p) return E_INVALIDARG;
        *node = handleOf(p.appendChild(e));
    }
    // handleOf turns a null node into 0, so a refused append shows up here as E_FAIL.
    return *node ? S_OK : E_FAIL;
}

HResult DomDocumentServer::GetAttribute(int32_t node, const std::string& name, std::string* value, bool* present) {
    *present = false;
    value->clear();
    if (!live()) return CO_E_OBJNOTCONNECTED;
    Node n = nodeOf(node);
    if (!n) return E_INVALIDARG;
    // A missing attribute is a success with present false, which tells it apart from one whose
    // value is empty.
    auto a = n.attribute(name);
    *present = a.has_value();
    *value = a.value_or(std::string());
    return S_OK;
}

HResult DomDocumentServer::SetAttribute(int32_t node, const std::string& name, const std::string& value) {
    if (!live()) return CO_E_OBJNOTCONNECTED;
    Node n = nodeOf(node);
    if (!n) return E_INVALIDARG;
    return n.setAttribute(name, value) ? S_OK : E_FAIL;
}

HResult DomDocumentServer::RemoveChild(int32_t parent, int32_t child) {
    if (!live()) return CO_E_OBJNOTCONNECTED;
    Node p = nodeOf(parent), c = nodeOf(child);
    if (!p || !c) return E_INVALIDARG;
    // Handles of the removed subtree must not reach freed nodes.
    for (Node& n : nodes_) {
        // Climbs from each handle's node towards the root; meeting c on the way means the node is
        // c or lies below it. The climb needs intact parent links, so it runs before removeChild.
        for (Node up = n; up; up = up.parent()) {
            if (up == c) {
                n = Node();
                break;
            }
        }
    }
    return p.removeChild(c) ? S_OK : E_FAIL;
}

HResult DomDocumentServer::GetXml(std::string* xml) {
    xml->clear();
    if (!live()) return CO_E_OBJNOTCONNECTED;
    *xml = doc_->xml();
    return S_OK;
}

// Gives null for a null pointer, for any other kind of Dispatch object, and for a server whose
// document is gone.
Document* localDocument(Dispatch* dom) {
    auto* server = dynamic_cast<DomDocumentServer*>(dom);
    return server ? server->document() : nullptr;
}

} // namespace plat::xml
