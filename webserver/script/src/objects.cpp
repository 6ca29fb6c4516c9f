// The runtime's own objects: the member-name base, the list enumerator and the
// dictionary.
#include <algorithm>
#include <unordered_map>

#include "ast.h"
#include "script/script.h"
#include "values.h"

namespace ndxscript {

// Gives script-visible objects their late-bound calls. A caller turns a member name into an id
// with getIdOfName and passes that id to invoke, which hands it to the class's own member method;
// ids are positions in the name list, apart from the fixed enumerator id. Dictionary keeps its
// entries in insertion order and finds them through a hash index of normalised keys, so the two
// containers must change together. Enumerating a dictionary walks a ListEnumerator over a snapshot
// of its keys. DictionaryFind and DictionaryAdd give native code the same lookup and insertion
// without a member call.
plat::HResult ScriptObject::getIdOfName(std::string_view name, plat::DispId* id) {
    if (lower_.empty())
        for (const auto& n : names_) lower_.push_back(Lower(n));
    std::string l = Lower(name);
    if (l == "_newenum") {
        for (const auto& n : lower_)
            if (n == l) {
                *id = DISPID_NEWENUM;
                return plat::S_OK;
            }
    }
    for (size_t i = 0; i < lower_.size(); ++i)
        if (lower_[i] == l) {
            *id = plat::DispId(i);
            return plat::S_OK;
        }
    *id = plat::DISPID_UNKNOWN;
    return plat::DISP_E_UNKNOWNNAME;
}

plat::HResult ScriptObject::invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                                   plat::Variant* result) {
    // The fixed enumerator id is no position in names_, so it is mapped back to where "_NewEnum"
    // stands; for Dictionary that is member id 10.
    if (id == DISPID_NEWENUM) {
        for (size_t i = 0; i < names_.size(); ++i)
            if (Lower(names_[i]) == "_newenum") return member(plat::DispId(i), kind, args, result);
        return plat::DISP_E_MEMBERNOTFOUND;
    }
    // The sign is tested first, because a negative id cast to size_t would become a huge number.
    if (id < 0 || size_t(id) >= names_.size()) return plat::DISP_E_MEMBERNOTFOUND;
    try {
        return member(id, kind, args, result);
    } catch (const RunError& e) {
        // A RunError stops here: its text goes into the error info and its number is turned into a
        // result code, so callers see a failed HResult instead of a C++ exception.
        plat::setErrorInfo(e.description);
        return ScriptHr(e.number);
    }
}

plat::HResult ScriptObject::Fail(std::string description) {
    plat::setErrorInfo(std::move(description));
    return plat::DISP_E_EXCEPTION;
}

// ---- ListEnumerator ----

plat::HResult ListEnumerator::Next(plat::Variant* item, plat::VariantBool* got) {
    // The end is reported through *got, not through the result, which is S_OK either way. The
    // position stays put, so further calls keep reporting the end.
    if (pos_ >= items_.size()) {
        *got = false;
        return plat::S_OK;
    }
    *item = items_[pos_++];
    *got = true;
    return plat::S_OK;
}
plat::HResult ListEnumerator::Skip(int32_t count) {
    if (count < 0) return plat::E_INVALIDARG;
    // Clamping keeps pos_ within the list: with 5 items and pos_ at 3, Skip(4) stops at 5 and
    // returns S_FALSE.
    pos_ = std::min(items_.size(), pos_ + size_t(count));
    return pos_ < items_.size() ? plat::S_OK : plat::S_FALSE;
}
plat::HResult ListEnumerator::Reset() {
    pos_ = 0;
    return plat::S_OK;
}
plat::HResult ListEnumerator::Clone(plat::DispatchRef* out) {
    auto c = plat::makeObject<ListEnumerator>(items_);
    // The copy goes on from the same item, and from then on the two positions move independently.
    c->pos_ = pos_;
    *out = c;
    return plat::S_OK;
}
const plat::DispatchTable& ListEnumerator::dispatchTable() {
    static const plat::DispatchTable t{
        plat::method<&ListEnumerator::Next>(1, "Next"),
        plat::method<&ListEnumerator::Skip>(2, "Skip"),
        plat::method<&ListEnumerator::Reset>(3, "Reset"),
        plat::method<&ListEnumerator::Clone>(4, "Clone"),
    };
    return t;
}

// ---- Dictionary ----

namespace {
class Dictionary : public ScriptObject {
public:
    // The order of these names fixes the case numbers in member: "Item" is 0 and "_NewEnum" is 10.
    // Insert or move a name only together with its case.
    Dictionary()
        : ScriptObject({"Item", "Add", "Exists", "Keys", "Items", "Remove", "RemoveAll", "Count",
                        "CompareMode", "Key", "_NewEnum"}) {}

    // The pointer leads into entries_, so it must not be kept across an add, a removal or a clear.
    const plat::Variant* find(const plat::Variant& key) const {
        auto it = index_.find(keyOf(key));
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool add(const plat::Variant& key, plat::Variant value) {
        std::string k = keyOf(key);
        if (index_.count(k)) return false;
        // The size before the append is the new entry's position, so this line has to come before
        // emplace_back.
        index_[k] = entries_.size();
        entries_.emplace_back(key, std::move(value));
        return true;
    }

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        using K = plat::InvokeKind;
        const bool put = plat::hasKind(kind, K::PropertyPut) || plat::hasKind(kind, K::PropertyPutRef);
        auto arg = [&](size_t i) -> plat::Variant { return args[i].deref(); };
        auto set = [&](plat::Variant v) {
            if (result) *result = std::move(v);
        };
        switch (id) {
        case 0: {  // Item
            if (put) {
                if (args.size() != 2) return plat::DISP_E_BADPARAMCOUNT;
                plat::Variant key = Deref(arg(0));
                auto it = index_.find(keyOf(key));
                if (it == index_.end()) add(key, arg(1));
                else entries_[it->second].second = arg(1);
                return plat::S_OK;
            }
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            plat::Variant key = Deref(arg(0));
            if (const plat::Variant* v = find(key)) {
                set(*v);
            } else {
                // Reading a missing key creates it with an empty value, so Count goes from 0 to 1
                // after such a read.
                add(key, plat::Variant());
                set(plat::Variant());
            }
            return plat::S_OK;
        }
        case 1:  // Add
            if (args.size() != 2) return plat::DISP_E_BADPARAMCOUNT;
            if (!add(Deref(arg(0)), arg(1))) Raise(457);
            return plat::S_OK;
        case 2:  // Exists
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            set(plat::Variant(find(Deref(arg(0))) != nullptr));
            return plat::S_OK;
        case 3:
        case 4: {  // Keys, Items
            std::vector<plat::Variant> out;
            for (const auto& e : entries_) out.push_back(id == 3 ? e.first : e.second);
            set(plat::Variant(std::move(out)));
            return plat::S_OK;
        }
        case 5: {  // Remove
            if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
            auto it = index_.find(keyOf(Deref(arg(0))));
            // The iterator is used right below, so execution must not continue past this Raise.
            if (it == index_.end()) Raise(32811);
            entries_.erase(entries_.begin() + std::ptrdiff_t(it->second));
            // Erasing moves the later entries down by one, which makes their stored positions
            // stale.
            reindex();
            return plat::S_OK;
        }
        case 6:  // RemoveAll
            entries_.clear();
            index_.clear();
            return plat::S_OK;
        case 7:  // Count
            set(plat::Variant(int32_t(entries_.size())));
            return plat::S_OK;
        case 8:  // CompareMode
            if (put) {
                if (args.size() != 1) return plat::DISP_E_BADPARAMCOUNT;
                // Indexed keys were normalised under the current mode, so the mode may change only
                // while there are no entries.
                if (!entries_.empty()) Raise(kInvalidCall);
                textMode_ = ToLong(arg(0)) == 1;
                return plat::S_OK;
            }
            set(plat::Variant(int32_t(textMode_ ? 1 : 0)));
            return plat::S_OK;
        case 9: {  // Key: renames an entry
            if (!put || args.size() != 2) return plat::DISP_E_MEMBERNOTFOUND;
            auto it = index_.find(keyOf(Deref(arg(0))));
            if (it == index_.end()) Raise(32811);
            if (index_.count(keyOf(Deref(arg(1))))) Raise(457);
            // The entry is changed in place, so a renamed key keeps its position in the
            // enumeration order.
            entries_[it->second].first = Deref(arg(1));
            reindex();
            return plat::S_OK;
        }
        case 10: {  // _NewEnum
            std::vector<plat::Variant> keys;
            // The keys are gathered up front, so a loop may add or remove entries without
            // disturbing its own enumeration.
            for (const auto& e : entries_) keys.push_back(e.first);
            set(plat::Variant(plat::makeObject<ListEnumerator>(std::move(keys))));
            return plat::S_OK;
        }
        default: return plat::DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    std::vector<std::pair<plat::Variant, plat::Variant>> entries_;
    std::unordered_map<std::string, size_t> index_;
    bool textMode_ = false;

    std::string keyOf(const plat::Variant& key) const {
        const plat::Variant& k = key.deref();
        // Objects are keyed by address, that is by identity and not by content.
        if (k.isObject()) return "o" + std::to_string(reinterpret_cast<uintptr_t>(k.rawObject().get()));
        if (k.isArray()) Raise(kTypeMismatch);
        std::string text = k.isNull() ? std::string("\x01null") : ToStr(k);
        if (textMode_) text = Lower(text);
        // The prefix keeps types apart: the string "1" becomes "s1" and the number 1 becomes "n1",
        // so both can be keys at once.
        return (k.type() == plat::VT_BSTR ? "s" : "n") + text;
    }
    void reindex() {
        index_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) index_[keyOf(entries_[i].first)] = i;
    }
};
} // namespace

plat::DispatchRef NewDictionary() { return plat::makeObject<Dictionary>(); }

const plat::Variant* DictionaryFind(plat::Dispatch* dict, const std::string& key) {
    // A null pointer or an object of another class fails the cast; the result is then null here
    // and false in DictionaryAdd.
    auto* d = dynamic_cast<Dictionary*>(dict);
    return d ? d->find(plat::Variant(key)) : nullptr;
}

bool DictionaryAdd(plat::Dispatch* dict, const std::string& key, plat::Variant value) {
    auto* d = dynamic_cast<Dictionary*>(dict);
    return d && d->add(plat::Variant(key), std::move(value));
}

} // namespace ndxscript
