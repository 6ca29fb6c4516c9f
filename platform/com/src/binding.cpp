/*
 * Finds members of a scriptable object in a table of DispatchEntry records and calls them.
 * idOfName turns a name into an id; invoke takes an id and a call kind, gets the entry from find
 * and passes the arguments on to it. The lookups scan entries_ from the front, so the first match
 * wins when several entries would fit.
 */
#include "plat/com/binding.h"

#include "plat/base/text.h"

namespace plat {

// The id alone does not decide: entries may share an id, and the one whose kind is among the
// requested kinds is taken.
const DispatchEntry* DispatchTable::find(DispId id, InvokeKind kind) const {
    for (const DispatchEntry& e : entries_)
        if (e.id == id && hasKind(kind, e.kind)) return &e;
    return nullptr;
}

HResult DispatchTable::invoke(Dispatch* self, DispId id, InvokeKind kind, std::span<Variant> args,
                              Variant* result) const {
    const DispatchEntry* e = find(id, kind);
    if (!e) return DISP_E_MEMBERNOTFOUND;
    return e->invoke(self, args, result);
}

const DispatchEntry* DispatchTable::findByName(std::string_view name) const {
    for (const DispatchEntry& e : entries_)
        if (iequals(e.name, name)) return &e;
    return nullptr;
}

HResult DispatchTable::idOfName(std::string_view name, DispId* id) const {
    if (!id) return E_POINTER;
    const DispatchEntry* e = findByName(name);
    *id = e ? e->id : DISPID_UNKNOWN;
    return e ? S_OK : DISP_E_UNKNOWNNAME;
}

const DispatchEntry* DispatchTable::findMember(const void* member, size_t size) const {
    for (const DispatchEntry& e : entries_)
        if (e.memberSize == size && std::memcmp(e.member.data(), member, size) == 0) return &e;
    return nullptr;
}

} // namespace plat
