#pragma once
// A document as an automation object, so that another program (or a component of this
// one) reads and writes the same in-memory document: the document element, child
// elements by name, their text and attributes, new elements and removal. Nodes travel as
// handles (0: none). A handle stays valid while its node is in the tree: a node removed
// through the interface or a tree the document replaced by loading another reads as none
// (E_INVALIDARG), and a new node never gets an old handle. The caller may hold the object
// longer than the served document lives (a call that timed out, a control that keeps it):
// every call then fails with CO_E_OBJNOTCONNECTED and reaches nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/com/binding.h"
#include "plat/xml/dom.h"

namespace plat::xml {

class IXmlDomDocument : public Dispatch {
public:
    virtual HResult DocumentElement(int32_t* node) = 0;
    // The first child element of parent with that name.
    virtual HResult SelectChild(int32_t parent, const std::string& name, int32_t* node) = 0;
    virtual HResult ChildElements(int32_t parent, const std::string& name, std::vector<Variant>* nodes) = 0;
    virtual HResult GetText(int32_t node, std::string* text) = 0;
    virtual HResult SetText(int32_t node, const std::string& text) = 0;
    // Appends an element to parent; parent 0 makes it the root of an empty document.
    virtual HResult AppendElement(int32_t parent, const std::string& name, int32_t* node) = 0;
    virtual HResult GetAttribute(int32_t node, const std::string& name, std::string* value, bool* present) = 0;
    virtual HResult SetAttribute(int32_t node, const std::string& name, const std::string& value) = 0;
    virtual HResult RemoveChild(int32_t parent, int32_t child) = 0;
    virtual HResult GetXml(std::string* xml) = 0;
    static const DispatchTable& dispatchTable();
};

// Serves a document that the caller keeps alive (or one of its own).
class DomDocumentServer final : public AutoObject<DomDocumentServer, IXmlDomDocument> {
public:
    explicit DomDocumentServer(Document* doc);
    DomDocumentServer();  // serves an empty document of its own
    ~DomDocumentServer() override;
    // The served document, null once it has died.
    Document* document() const { return life_.expired() ? nullptr : doc_; }

    HResult DocumentElement(int32_t* node) override;
    HResult SelectChild(int32_t parent, const std::string& name, int32_t* node) override;
    HResult ChildElements(int32_t parent, const std::string& name, std::vector<Variant>* nodes) override;
    HResult GetText(int32_t node, std::string* text) override;
    HResult SetText(int32_t node, const std::string& text) override;
    HResult AppendElement(int32_t parent, const std::string& name, int32_t* node) override;
    HResult GetAttribute(int32_t node, const std::string& name, std::string* value, bool* present) override;
    HResult SetAttribute(int32_t node, const std::string& name, const std::string& value) override;
    HResult RemoveChild(int32_t parent, int32_t child) override;
    HResult GetXml(std::string* xml) override;

private:
    // The served document while it lives, its handles of an earlier tree dropped.
    Document* live();
    int32_t handleOf(Node n);
    Node nodeOf(int32_t handle);
    Document* doc_;
    Document* owned_ = nullptr;
    std::weak_ptr<const void> life_;
    std::uint64_t tree_ = 0;
    std::vector<Node> nodes_;  // by handle - 1; a dropped node stays null, its handle unused
};

// The document behind a document automation object: the served document itself when it
// lives in this program, else null (reach it through the interface).
Document* localDocument(Dispatch* dom);

} // namespace plat::xml
