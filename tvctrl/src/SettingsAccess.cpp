/*
 * Gives one interface to a settings document that lives either in this process or in another one.
 * The in-process class works on DOM nodes and fills only the local half of a SettingsNode; the
 * cross-process class sends each step as an automation call and fills only the remote handle.
 * Nodes must therefore go back to the access object that produced them. The factory functions at
 * the end choose the class, and prefer the direct one when an automation object turns out to wrap
 * a document of this process.
 */
#include "SettingsAccess.h"

#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/SettingsDoc.h"

using plat::xml::IXmlDomDocument;
using plat::xml::Node;

namespace {

// The host's document in this process, read and written by common/tv's rules.
class CLocalSettingsDoc final : public CTvSettingsDoc {
public:
    // With owned set, the destructor deletes the document. Otherwise the pointer is borrowed, and
    // the document must outlive this object or be held through KeepAlive.
    explicit CLocalSettingsDoc(plat::xml::Document* doc, bool owned) : m_pDoc(doc), m_bOwned(owned) {}
    ~CLocalSettingsDoc() override {
        if (m_bOwned) delete m_pDoc;
    }
    // The serving object that owns or serves the document lives as long as this access.
    void KeepAlive(plat::DispatchRef server) { m_pServer = std::move(server); }

    SettingsNode Root() override { return {m_pDoc->documentElement(), 0}; }
    SettingsNode Child(const SettingsNode& parent, std::string_view name) override {
        return {parent.local ? parent.local.firstChildElement(name) : Node(), 0};
    }
    std::vector<SettingsNode> Children(const SettingsNode& parent, std::string_view name) override {
        std::vector<SettingsNode> out;
        if (parent.local)
            for (Node n : parent.local.childElements(name)) out.push_back({n, 0});
        return out;
    }
    // An attribute that exists but is empty and one that is missing both return an empty string;
    // present is what tells them apart.
    std::string Attribute(const SettingsNode& node, std::string_view name, bool* present) override {
        auto a = node.local ? node.local.attribute(name) : std::nullopt;
        if (present) *present = a.has_value();
        return a.value_or(std::string());
    }
    bool SetAttribute(const SettingsNode& node, std::string_view name, std::string_view value) override {
        Node n = node.local;
        return n && n.setAttribute(name, XmlSafeText(value));
    }
    SettingsNode AppendElement(const SettingsNode& parent, std::string_view name) override {
        Node e = m_pDoc->createElement(name);
        if (!e) return {};
        // Without a parent the new element can only become the root. If the document already has a
        // root, the element is not attached and an empty node comes back.
        if (!parent) return {m_pDoc->documentElement() ? Node() : m_pDoc->appendChild(e), 0};
        Node p = parent.local;
        return {p ? p.appendChild(e) : Node(), 0};
    }
    bool RemoveChild(const SettingsNode& parent, const SettingsNode& child) override {
        Node p = parent.local;
        return p && child.local && p.removeChild(child.local);
    }
    int32_t ReadInt(std::string_view section, std::string_view key, int32_t def,
                    const SettingsNode& parent) override {
        return ReadXmlInt(m_pDoc, section, key, def, parent.local);
    }
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                           const SettingsNode& parent) override {
        return ReadXmlString(m_pDoc, section, key, def, parent.local);
    }
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     const SettingsNode& parent) override {
        return WriteXmlString(*m_pDoc, section, key, value, parent.local);
    }

private:
    plat::xml::Document* m_pDoc;
    bool m_bOwned;
    plat::DispatchRef m_pServer;
};

// The host's document in another process. A host that stopped answering makes the
// document read as absent from then on, so the control never waits on it again.
class CRemoteSettingsDoc final : public CTvSettingsDoc {
public:
    explicit CRemoteSettingsDoc(plat::DispatchRef dom) : m_pDom(std::move(dom)) {}

    SettingsNode Root() override {
        int32_t n = 0;
        // A failed call leaves n at 0, which SettingsNode treats as no node, so callers see a
        // failure and an empty document alike.
        Call(plat::call<&IXmlDomDocument::DocumentElement>(m_pDom, &n));
        return {Node(), n};
    }
    SettingsNode Child(const SettingsNode& parent, std::string_view name) override {
        int32_t n = 0;
        if (parent.remote) Call(plat::call<&IXmlDomDocument::SelectChild>(m_pDom, parent.remote, std::string(name), &n));
        return {Node(), n};
    }
    std::vector<SettingsNode> Children(const SettingsNode& parent, std::string_view name) override {
        std::vector<SettingsNode> out;
        std::vector<plat::Variant> ids;
        if (!parent.remote ||
            !Call(plat::call<&IXmlDomDocument::ChildElements>(m_pDom, parent.remote, std::string(name), &ids)))
            return out;
        for (const plat::Variant& v : ids) {
            int32_t n = 0;
            // Handles that do not convert to an integer, or that are 0, are dropped, so each entry
            // returned is a usable node.
            if (plat::succeeded(plat::VariantTraits<int32_t>::read(v, n)) && n) out.push_back({Node(), n});
        }
        return out;
    }
    std::string Attribute(const SettingsNode& node, std::string_view name, bool* present) override {
        std::string value;
        bool has = false;
        if (node.remote)
            Call(plat::call<&IXmlDomDocument::GetAttribute>(m_pDom, node.remote, std::string(name), &value, &has));
        if (present) *present = has;
        return has ? value : std::string();
    }
    bool SetAttribute(const SettingsNode& node, std::string_view name, std::string_view value) override {
        return node.remote && Call(plat::call<&IXmlDomDocument::SetAttribute>(m_pDom, node.remote, std::string(name),
                                                                             XmlSafeText(value)));
    }
    SettingsNode AppendElement(const SettingsNode& parent, std::string_view name) override {
        int32_t n = 0;
        // A missing parent goes out as handle 0, the request for a root element that WriteString
        // relies on for an empty document.
        Call(plat::call<&IXmlDomDocument::AppendElement>(m_pDom, parent.remote, std::string(name), &n));
        return {Node(), n};
    }
    bool RemoveChild(const SettingsNode& parent, const SettingsNode& child) override {
        return parent.remote && child.remote &&
               Call(plat::call<&IXmlDomDocument::RemoveChild>(m_pDom, parent.remote, child.remote));
    }
    // The section is ignored when reading: it only names a root to be created, and a read creates
    // nothing.
    int32_t ReadInt(std::string_view, std::string_view key, int32_t def, const SettingsNode& parent) override {
        std::string text;
        return Lookup(key, parent, &text) ? XmlTextToInt(text) : def;
    }
    std::string ReadString(std::string_view, std::string_view key, std::string_view def,
                           const SettingsNode& parent) override {
        std::string text;
        return Lookup(key, parent, &text) ? text : std::string(def);
    }
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     const SettingsNode& parent) override {
        if (key.empty()) return true;
        SettingsNode where = parent ? parent : Root();
        // An empty document gets its root from the section name, with spaces replaced because XML
        // element names cannot hold them: "My TV" becomes My_TV.
        if (!where) where = AppendElement({}, plat::replaceAll(section, " ", "_"));
        if (!where) return true;
        SettingsNode node = Child(where, key);
        if (!node) node = AppendElement(where, key);
        if (node) Call(plat::call<&IXmlDomDocument::SetText>(m_pDom, node.remote, XmlSafeText(value)));
        return true;
    }

private:
    // Finds the child element called key under parent, or under the root when parent is none, and
    // fetches its text. An empty key, a missing root or element, or a failed call gives false, and
    // the readers then return their default.
    bool Lookup(std::string_view key, const SettingsNode& parent, std::string* text) {
        if (key.empty()) return false;
        SettingsNode where = parent ? parent : Root();
        if (!where) return false;
        SettingsNode node = Child(where, key);
        return node && Call(plat::call<&IXmlDomDocument::GetText>(m_pDom, node.remote, text));
    }
    // The argument is evaluated first, so the remote call has ended before the reference is
    // dropped here. Just these three results mean the host is gone or silent; other failures keep
    // the connection for the next call.
    bool Call(plat::HResult hr) {
        if (hr == plat::RPC_E_SERVER_DIED || hr == plat::RPC_E_DISCONNECTED || hr == plat::RPC_E_TIMEOUT)
            m_pDom = nullptr;
        return plat::succeeded(hr);
    }
    plat::DispatchRef m_pDom;
};

} // namespace

plat::Ref<CTvSettingsDoc> LocalSettingsDoc(plat::xml::Document* doc) {
    if (!doc) return nullptr;
    return plat::makeObject<CLocalSettingsDoc>(doc, false);
}

plat::Ref<CTvSettingsDoc> NewSettingsDoc() {
    return plat::makeObject<CLocalSettingsDoc>(new plat::xml::Document, true);
}

plat::Ref<CTvSettingsDoc> RemoteSettingsDoc(plat::DispatchRef dom) {
    if (!dom) return nullptr;
    // A proxy is not needed when the object wraps a document of this process. The raw document
    // pointer does not keep its server alive, so the automation reference is moved into the access
    // object.
    if (plat::xml::Document* doc = plat::xml::localDocument(dom.get())) {
        auto local = plat::makeObject<CLocalSettingsDoc>(doc, false);
        local->KeepAlive(std::move(dom));
        return local;
    }
    return plat::makeObject<CRemoteSettingsDoc>(std::move(dom));
}
