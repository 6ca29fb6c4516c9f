#pragma once
// The control's access to its host's settings document: in process the host's
// plat::xml::Document itself, across processes the host's document through its DOM
// automation object. Values are read and written by common/tv's rules either way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/object.h"
#include "plat/xml/dom.h"

// An element of the document: a node in process, a handle of the remote document.
struct SettingsNode {
    plat::xml::Node local;
    int32_t remote = 0;
    explicit operator bool() const { return local || remote != 0; }
};

class CTvSettingsDoc : public plat::Object {
public:
    // The root element (none for an empty document).
    virtual SettingsNode Root() = 0;
    // The first child element of that name.
    virtual SettingsNode Child(const SettingsNode& parent, std::string_view name) = 0;
    virtual std::vector<SettingsNode> Children(const SettingsNode& parent, std::string_view name) = 0;
    virtual std::string Attribute(const SettingsNode& node, std::string_view name, bool* present = nullptr) = 0;
    virtual bool SetAttribute(const SettingsNode& node, std::string_view name, std::string_view value) = 0;
    // Appends a new element to parent (the root of an empty document when parent is none).
    virtual SettingsNode AppendElement(const SettingsNode& parent, std::string_view name) = 0;
    virtual bool RemoveChild(const SettingsNode& parent, const SettingsNode& child) = 0;

    // One value under parent (the root when none); the section names the root that a
    // write into an empty document creates.
    virtual int32_t ReadInt(std::string_view section, std::string_view key, int32_t def,
                            const SettingsNode& parent) = 0;
    virtual std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                                   const SettingsNode& parent) = 0;
    virtual bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                             const SettingsNode& parent) = 0;
};

// The document of this process.
plat::Ref<CTvSettingsDoc> LocalSettingsDoc(plat::xml::Document* doc);
// A private empty document owned by the access object.
plat::Ref<CTvSettingsDoc> NewSettingsDoc();
// The document behind a DOM automation object of another process (or of this one).
plat::Ref<CTvSettingsDoc> RemoteSettingsDoc(plat::DispatchRef dom);
