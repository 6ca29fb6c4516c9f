#pragma once
// Binding dispatch ids to member functions, so that an interface is written once: a C++
// class with its methods and one table of dispatch ids. Objects that implement it answer
// calls by id or by name; callers holding any dispatch object (local or in another
// program) call the methods with C++ types.
//
//     class IZTVRec : public plat::Dispatch {
//     public:
//         virtual plat::HResult Update(int32_t nTuner, int16_t* pRet) = 0;
//         virtual plat::HResult GetTV(int32_t nTuner, plat::DispatchRef* ppTV) = 0;
//         static const plat::DispatchTable& dispatchTable();
//     };
//     const plat::DispatchTable& IZTVRec::dispatchTable() {
//         static const plat::DispatchTable table{
//             plat::method<&IZTVRec::Update>(4, "Update"),
//             plat::method<&IZTVRec::GetTV>(7, "GetTV"),
//         };
//         return table;
//     }
//     class CZTVRecCtrl : public plat::AutoObject<CZTVRecCtrl, IZTVRec> { ... overrides ... };
//
//     int16_t r = 0;
//     plat::call<&IZTVRec::Update>(rec.get(), 3, &r);   // direct in process, by id otherwise
//
// Methods return HResult (or void, meaning S_OK). Parameters: bool, VariantBool, integers
// of every width, float, double, OleDate, std::string (also const char*), Variant,
// DispatchRef / Ref<I> / I* (objects), std::vector<uint8_t> (byte arrays) and
// std::vector<Variant>. A pointer or non-const reference to one of these is an out (or
// in-out) parameter. A caller that passes one argument fewer than the method takes, with
// an out parameter last, gets that parameter as the call's result ([out, retval]).
#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "plat/com/module.h"
#include "plat/com/variant.h"

namespace plat {

// ---- value conversion between C++ types and variants ----

template <class T, class = void>
struct VariantTraits;  // read(const Variant&, T&) -> HResult; make(const T&) -> Variant

namespace detail {
template <class T>
constexpr VarType intTag() {
    if constexpr (std::is_signed_v<T>)
        return sizeof(T) == 1 ? VT_I1 : sizeof(T) == 2 ? VT_I2 : sizeof(T) == 4 ? VT_I4 : VT_I8;
    else
        return sizeof(T) == 1 ? VT_UI1 : sizeof(T) == 2 ? VT_UI2 : sizeof(T) == 4 ? VT_UI4 : VT_UI8;
}
} // namespace detail

template <>
struct VariantTraits<bool> {
    static HResult read(const Variant& v, bool& out) {
        Variant t;
        HResult hr = v.changeType(VT_BOOL, t);
        if (succeeded(hr)) out = t.rawInt() != 0;
        return hr;
    }
    static Variant make(bool v) { return Variant(v); }
};
template <>
struct VariantTraits<VariantBool> {
    static HResult read(const Variant& v, VariantBool& out) {
        Variant t;
        HResult hr = v.changeType(VT_BOOL, t);
        if (succeeded(hr)) out = VariantBool(t.rawInt() != 0);
        return hr;
    }
    static Variant make(VariantBool v) { return Variant(v); }
};
template <class T>
struct VariantTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static HResult read(const Variant& v, T& out) {
        Variant t;
        HResult hr = v.changeType(detail::intTag<T>(), t);
        if (succeeded(hr)) out = std::is_signed_v<T> ? T(t.rawInt()) : T(t.rawUInt());
        return hr;
    }
    static Variant make(T v) { return Variant(v); }
};
template <>
struct VariantTraits<float> {
    static HResult read(const Variant& v, float& out) {
        Variant t;
        HResult hr = v.changeType(VT_R4, t);
        if (succeeded(hr)) out = float(t.rawDouble());
        return hr;
    }
    static Variant make(float v) { return Variant(v); }
};
template <>
struct VariantTraits<double> {
    static HResult read(const Variant& v, double& out) {
        Variant t;
        HResult hr = v.changeType(VT_R8, t);
        if (succeeded(hr)) out = t.rawDouble();
        return hr;
    }
    static Variant make(double v) { return Variant(v); }
};
template <>
struct VariantTraits<OleDate> {
    static HResult read(const Variant& v, OleDate& out) {
        Variant t;
        HResult hr = v.changeType(VT_DATE, t);
        if (succeeded(hr)) out = OleDate{t.rawDouble()};
        return hr;
    }
    static Variant make(OleDate v) { return Variant(v); }
};
template <>
struct VariantTraits<std::string> {
    static HResult read(const Variant& v, std::string& out) {
        Variant t;
        HResult hr = v.changeType(VT_BSTR, t);
        if (succeeded(hr)) out = t.rawString();
        return hr;
    }
    static Variant make(const std::string& v) { return Variant(v); }
};
template <>
struct VariantTraits<Variant> {
    static HResult read(const Variant& v, Variant& out) { out = v.deref(); return S_OK; }
    static Variant make(const Variant& v) { return v.deref(); }
};
template <class I>
struct VariantTraits<Ref<I>, std::enable_if_t<std::is_base_of_v<Dispatch, I>>> {
    static HResult read(const Variant& v, Ref<I>& out) {
        Variant t;
        HResult hr = v.changeType(VT_DISPATCH, t);
        if (failed(hr)) return hr;
        if constexpr (std::is_same_v<I, Dispatch>) {
            out = t.rawObject();
        } else {
            if (!t.rawObject()) { out = nullptr; return S_OK; }
            out = Ref<I>(dynamic_cast<I*>(t.rawObject().get()));
            if (!out) return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    static Variant make(const Ref<I>& v) { return Variant(DispatchRef(v)); }
};
template <>
struct VariantTraits<std::vector<uint8_t>> {
    static HResult read(const Variant& v, std::vector<uint8_t>& out) {
        Variant t;
        HResult hr = v.changeType(VT_ARRAY | VT_UI1, t);
        if (succeeded(hr)) out = t.rawBytes();
        return hr;
    }
    static Variant make(const std::vector<uint8_t>& v) { return Variant(v); }
};
template <>
struct VariantTraits<std::vector<Variant>> {
    static HResult read(const Variant& v, std::vector<Variant>& out) {
        Variant t;
        HResult hr = v.changeType(VT_ARRAY | VT_VARIANT, t);
        if (succeeded(hr)) out = t.rawItems();
        return hr;
    }
    static Variant make(const std::vector<Variant>& v) { return Variant(v); }
};

namespace detail {

template <class T, class = void>
struct IsValue : std::false_type {};
template <class T>
struct IsValue<T, std::void_t<decltype(VariantTraits<T>::make(std::declval<const T&>()))>>
    : std::true_type {};

// How a parameter of a bound method travels: Value is what is stored while the call
// runs, pass() hands it to the method, out tells whether the method writes it back.
template <class P, class = void>
struct ParamInfo {
    static_assert(sizeof(P) == 0, "parameter type not supported by automation binding");
};
// In by value or const reference.
template <class P>
struct ParamInfo<P, std::enable_if_t<IsValue<std::remove_cvref_t<P>>::value &&
                                     (!std::is_reference_v<P> ||
                                      std::is_const_v<std::remove_reference_t<P>>)>> {
    using Value = std::remove_cvref_t<P>;
    static constexpr bool out = false;
    static P pass(Value& v) { return v; }
};
// Out through a pointer.
template <class T>
struct ParamInfo<T*, std::enable_if_t<IsValue<T>::value && !std::is_const_v<T>>> {
    using Value = T;
    static constexpr bool out = true;
    static T* pass(Value& v) { return &v; }
};
// Out through a non-const reference.
template <class T>
struct ParamInfo<T&, std::enable_if_t<IsValue<T>::value && !std::is_const_v<T>>> {
    using Value = T;
    static constexpr bool out = true;
    static T& pass(Value& v) { return v; }
};
// An object handed in as a plain pointer.
template <class I>
struct ParamInfo<I*, std::enable_if_t<std::is_base_of_v<Dispatch, I>>> {
    using Value = Ref<I>;
    static constexpr bool out = false;
    static I* pass(Value& v) { return v.get(); }
};
// Text handed in as a C string.
template <>
struct ParamInfo<const char*> {
    using Value = std::string;
    static constexpr bool out = false;
    static const char* pass(Value& v) { return v.c_str(); }
};

template <class F>
struct MemberFn;
template <class C, class R, class... P>
struct MemberFn<R (C::*)(P...)> {
    using Class = C;
    using Ret = R;
    using Params = std::tuple<P...>;
    static constexpr size_t arity = sizeof...(P);
};
template <class C, class R, class... P>
struct MemberFn<R (C::*)(P...) noexcept> : MemberFn<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct MemberFn<R (C::*)(P...) const> : MemberFn<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct MemberFn<R (C::*)(P...) const noexcept> : MemberFn<R (C::*)(P...)> {};

template <class P>
HResult loadParam(Variant* arg, typename ParamInfo<P>::Value& value) {
    using Info = ParamInfo<P>;
    using V = typename Info::Value;
    if constexpr (Info::out) {
        if (!arg) return S_OK;  // the result slot: starts out default
        if (!arg->isByRef()) return DISP_E_TYPEMISMATCH;
        // In-out: take what the caller put there when it fits, else start from default.
        if (!arg->deref().isEmpty()) {
            V tmp{};
            if (succeeded(VariantTraits<V>::read(arg->deref(), tmp))) value = std::move(tmp);
        }
        return S_OK;
    } else {
        if (!arg) return DISP_E_BADPARAMCOUNT;
        const Variant& v = arg->deref();
        if (v.isMissing() && !std::is_same_v<V, Variant>) return DISP_E_PARAMNOTOPTIONAL;
        return VariantTraits<V>::read(v, value);
    }
}

template <class P>
void storeParam(Variant* arg, typename ParamInfo<P>::Value& value, Variant* result) {
    using Info = ParamInfo<P>;
    using V = typename Info::Value;
    if constexpr (Info::out) {
        if (arg && arg->isByRef()) arg->deref() = VariantTraits<V>::make(value);
        else if (!arg && result) *result = VariantTraits<V>::make(value);
    }
}

template <auto Fn, class C, size_t... I>
HResult invokeBoundImpl(C* obj, std::span<Variant> args, Variant* result, std::index_sequence<I...>) {
    using M = MemberFn<decltype(Fn)>;
    using Params = typename M::Params;
    using R = typename M::Ret;
    static_assert(std::is_same_v<R, HResult> || std::is_void_v<R>,
                  "bound methods return HResult or void");
    constexpr size_t n = sizeof...(I);
    (void)result;
    if (args.size() != n) {
        if constexpr (n > 0) {
            using Last = std::tuple_element_t<n - 1, Params>;
            if (!(args.size() + 1 == n && ParamInfo<Last>::out)) return DISP_E_BADPARAMCOUNT;
        } else {
            return DISP_E_BADPARAMCOUNT;
        }
    }
    std::tuple<typename ParamInfo<std::tuple_element_t<I, Params>>::Value...> values{};
    HResult hr = S_OK;
    ((hr = succeeded(hr) ? loadParam<std::tuple_element_t<I, Params>>(
                               I < args.size() ? &args[I] : nullptr, std::get<I>(values))
                         : hr),
     ...);
    if (failed(hr)) return hr;
    HResult callHr = S_OK;
    if constexpr (std::is_void_v<R>)
        (obj->*Fn)(ParamInfo<std::tuple_element_t<I, Params>>::pass(std::get<I>(values))...);
    else
        callHr = (obj->*Fn)(ParamInfo<std::tuple_element_t<I, Params>>::pass(std::get<I>(values))...);
    (storeParam<std::tuple_element_t<I, Params>>(I < args.size() ? &args[I] : nullptr,
                                                 std::get<I>(values), result),
     ...);
    return callHr;
}

template <auto Fn>
HResult invokeBound(Dispatch* self, std::span<Variant> args, Variant* result) {
    using M = MemberFn<decltype(Fn)>;
    using C = typename M::Class;
    static_assert(std::is_base_of_v<Dispatch, C>, "bound methods belong to a dispatch class");
    return invokeBoundImpl<Fn>(static_cast<C*>(self), args, result,
                               std::make_index_sequence<M::arity>{});
}

inline std::string textOf(const char* p) { return p ? std::string(p) : std::string(); }

// Arguments of a call made by a caller: what each C++ argument becomes.
template <class A>
Variant makeArg(A&& a, Variant* holder) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_pointer_v<D>) {
        using T = std::remove_pointer_t<D>;
        if constexpr (std::is_same_v<std::remove_cv_t<T>, char>) {
            return Variant(textOf(a));
        } else if constexpr (std::is_base_of_v<Dispatch, std::remove_cv_t<T>>) {
            return Variant(DispatchRef(const_cast<std::remove_cv_t<T>*>(a)));
        } else {
            static_assert(!std::is_const_v<T>, "out arguments are non-const pointers");
            if (a) *holder = VariantTraits<T>::make(*a);
            return Variant::ref(*holder);
        }
    } else if constexpr (std::is_same_v<D, Variant>) {
        return a;
    } else if constexpr (IsValue<D>::value) {
        return VariantTraits<D>::make(a);
    } else {
        return Variant(std::forward<A>(a));
    }
}
template <class A>
HResult readBack(A&& a, Variant& holder) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_pointer_v<D>) {
        using T = std::remove_pointer_t<D>;
        if constexpr (!std::is_same_v<std::remove_cv_t<T>, char> &&
                      !std::is_base_of_v<Dispatch, std::remove_cv_t<T>> && !std::is_const_v<T>) {
            if (a) return VariantTraits<T>::read(holder, *a);
        }
    }
    return S_OK;
}

// Converts each argument to the parameter type P of the method before it travels, so
// that a literal 3 for an int16_t parameter goes as VT_I2.
template <class P, class A>
Variant makeTypedArg(A&& a, Variant* holder) {
    using Info = ParamInfo<P>;
    using V = typename Info::Value;
    if constexpr (Info::out) {
        using D = std::remove_cvref_t<A>;
        if constexpr (std::is_pointer_v<D>) {
            if (a) *holder = VariantTraits<V>::make(*a);
        } else {
            *holder = VariantTraits<V>::make(a);
        }
        return Variant::ref(*holder);
    } else if constexpr (std::is_same_v<P, const char*>) {
        return Variant(textOf(a));
    } else if constexpr (std::is_pointer_v<P>) {
        return Variant(DispatchRef(a));
    } else {
        return VariantTraits<V>::make(V(std::forward<A>(a)));
    }
}
template <class P, class A>
HResult readTypedBack(A&& a, Variant& holder) {
    using Info = ParamInfo<P>;
    using V = typename Info::Value;
    if constexpr (Info::out) {
        using D = std::remove_cvref_t<A>;
        if constexpr (std::is_pointer_v<D>) {
            if (a) return VariantTraits<V>::read(holder, *a);
        } else {
            return VariantTraits<V>::read(holder, a);
        }
    }
    return S_OK;
}

} // namespace detail

// ---- dispatch tables ----

struct DispatchEntry {
    DispId id = DISPID_UNKNOWN;
    const char* name = "";
    InvokeKind kind = InvokeKind::Method;
    HResult (*invoke)(Dispatch* self, std::span<Variant> args, Variant* result) = nullptr;
    std::array<unsigned char, 16> member{};  // the bound member pointer, for typed callers
    size_t memberSize = 0;
};

class DispatchTable {
public:
    DispatchTable(std::initializer_list<DispatchEntry> entries) : entries_(entries) {}
    // Calls the member with that id whose kind matches; DISP_E_MEMBERNOTFOUND otherwise.
    HResult invoke(Dispatch* self, DispId id, InvokeKind kind, std::span<Variant> args,
                   Variant* result) const;
    HResult idOfName(std::string_view name, DispId* id) const;
    const DispatchEntry* find(DispId id, InvokeKind kind) const;
    const DispatchEntry* findByName(std::string_view name) const;
    const DispatchEntry* findMember(const void* member, size_t size) const;
    template <auto Fn>
    const DispatchEntry* findMember() const {
        auto mp = Fn;
        return findMember(&mp, sizeof mp);
    }
    std::span<const DispatchEntry> entries() const { return entries_; }

private:
    std::vector<DispatchEntry> entries_;
};

namespace detail {
template <auto Fn>
DispatchEntry makeEntry(DispId id, const char* name, InvokeKind kind) {
    DispatchEntry e;
    e.id = id;
    e.name = name;
    e.kind = kind;
    e.invoke = &invokeBound<Fn>;
    auto mp = Fn;
    static_assert(sizeof mp <= 16);
    std::memcpy(e.member.data(), &mp, sizeof mp);
    e.memberSize = sizeof mp;
    return e;
}
} // namespace detail

template <auto Fn>
DispatchEntry method(DispId id, const char* name) {
    return detail::makeEntry<Fn>(id, name, InvokeKind::Method);
}
template <auto Fn>
DispatchEntry propGet(DispId id, const char* name) {
    return detail::makeEntry<Fn>(id, name, InvokeKind::PropertyGet);
}
template <auto Fn>
DispatchEntry propPut(DispId id, const char* name) {
    return detail::makeEntry<Fn>(id, name, InvokeKind::PropertyPut);
}

// The implementation side: answers invoke and getIdOfName from Derived::dispatchTable()
// (which may be the interface's own table), and counts for its library.
template <class Derived, class Base = Dispatch>
class AutoObject : public Base {
public:
    template <class... A>
    explicit AutoObject(A&&... a) : Base(std::forward<A>(a)...) {
        detail::moduleObjects().fetch_add(1, std::memory_order_relaxed);
    }
    ~AutoObject() override { detail::moduleObjects().fetch_sub(1, std::memory_order_relaxed); }

    HResult invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override {
        return Derived::dispatchTable().invoke(this, id, kind, args, result);
    }
    HResult getIdOfName(std::string_view name, DispId* id) override {
        return Derived::dispatchTable().idOfName(name, id);
    }
};

// ---- the calling side ----

// A call by id: the arguments are converted by their C++ types (a non-const pointer is
// an out argument written back after the call), the result converted to R (pass nullptr
// when it is not wanted).
template <class R = Variant, class... A>
HResult invokeHelper(Dispatch* obj, DispId id, InvokeKind kind, R* result, A&&... args) {
    if (!obj) return E_POINTER;
    [[maybe_unused]] std::array<Variant, sizeof...(A)> holders;
    std::array<Variant, sizeof...(A)> argv;
    [[maybe_unused]] size_t i = 0;
    ((argv[i] = detail::makeArg(args, &holders[i]), ++i), ...);
    Variant res;
    HResult hr = obj->invoke(id, kind, argv, result ? &res : nullptr);
    i = 0;
    HResult back = S_OK;
    ((back = succeeded(back) ? detail::readBack(args, holders[i]) : back, ++i), ...);
    if (failed(hr)) return hr;
    if (result) {
        if constexpr (std::is_same_v<R, Variant>) *result = std::move(res);
        else {
            HResult rh = VariantTraits<R>::read(res, *result);
            if (failed(rh)) return rh;
        }
    }
    return failed(back) ? back : hr;
}

// A call by name (script objects): the id is looked up first.
template <class R = Variant, class... A>
HResult invokeByName(Dispatch* obj, std::string_view name, InvokeKind kind, R* result, A&&... args) {
    if (!obj) return E_POINTER;
    DispId id = DISPID_UNKNOWN;
    HResult hr = obj->getIdOfName(name, &id);
    if (failed(hr)) return hr;
    return invokeHelper(obj, id, kind, result, std::forward<A>(args)...);
}

namespace detail {
template <auto Fn, class... A, size_t... I>
HResult callByIdImpl(Dispatch* obj, const DispatchEntry& e, std::index_sequence<I...>, A&&... a) {
    using Params = typename MemberFn<decltype(Fn)>::Params;
    [[maybe_unused]] std::array<Variant, sizeof...(A)> holders;
    std::array<Variant, sizeof...(A)> argv{makeTypedArg<std::tuple_element_t<I, Params>>(a, &holders[I])...};
    HResult hr = obj->invoke(e.id, e.kind, argv, nullptr);
    HResult back = S_OK;
    ((back = succeeded(back) ? readTypedBack<std::tuple_element_t<I, Params>>(a, holders[I]) : back), ...);
    return failed(hr) ? hr : failed(back) ? back : hr;
}
} // namespace detail

// A typed call of an interface method: straight into the object when it is a local
// implementation of the interface, by the method's dispatch id otherwise.
template <auto Fn, class... A>
HResult call(Dispatch* obj, A&&... args) {
    using M = detail::MemberFn<decltype(Fn)>;
    using C = typename M::Class;
    static_assert(sizeof...(A) == M::arity, "wrong number of arguments");
    if (!obj) return E_POINTER;
    if (C* p = dynamic_cast<C*>(obj)) {
        if constexpr (std::is_void_v<typename M::Ret>) {
            (p->*Fn)(std::forward<A>(args)...);
            return S_OK;
        } else {
            return (p->*Fn)(std::forward<A>(args)...);
        }
    }
    const DispatchEntry* e = C::dispatchTable().template findMember<Fn>();
    if (!e) return E_NOTIMPL;
    return detail::callByIdImpl<Fn>(obj, *e, std::make_index_sequence<sizeof...(A)>{},
                                    std::forward<A>(args)...);
}
template <auto Fn, class T, class... A>
HResult call(const Ref<T>& obj, A&&... args) {
    return call<Fn>(static_cast<Dispatch*>(obj.get()), std::forward<A>(args)...);
}

} // namespace plat
