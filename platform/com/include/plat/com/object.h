#pragma once
// Reference-counted automation objects: the counted base, the owning pointer and the
// dispatch interface through which every automation call goes, in process or across.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "plat/base/guid.h"
#include "plat/com/hresult.h"

namespace plat {

class Variant;

// A counted object. It starts with no reference; the first Ref takes one and the last
// release deletes it.
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    uint32_t addRef() const noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() const noexcept {
        uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return n;
    }
    uint32_t refCount() const noexcept { return refs_.load(std::memory_order_relaxed); }
    // Takes a reference unless the count already fell to zero (the object is being
    // deleted): for tables that list objects without holding them.
    bool tryAddRef() const noexcept {
        uint32_t n = refs_.load(std::memory_order_relaxed);
        while (n != 0)
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
        return false;
    }

private:
    mutable std::atomic<uint32_t> refs_{0};
};

// Owning pointer: holds one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) { if (p_) p_->addRef(); }
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->addRef(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : p_(o.get()) { if (p_) p_->addRef(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& o) noexcept : p_(o.detach()) {}
    ~Ref() { if (p_) p_->release(); }

    Ref& operator=(const Ref& o) { Ref(o).swap(*this); return *this; }
    Ref& operator=(Ref&& o) noexcept { Ref(std::move(o)).swap(*this); return *this; }
    Ref& operator=(std::nullptr_t) { reset(); return *this; }

    // Takes over a reference the caller already holds.
    static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() { if (T* p = std::exchange(p_, nullptr)) p->release(); }
    void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    template <class U>
    bool operator==(const Ref<U>& o) const { return p_ == o.get(); }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Creates a counted object and returns the first reference to it.
template <class T, class... A>
Ref<T> makeObject(A&&... args) {
    return Ref<T>(new T(std::forward<A>(args)...));
}

// Another interface of the same object, in process (nullptr when it has none).
template <class I, class T>
Ref<I> queryInterface(const Ref<T>& p) {
    return Ref<I>(dynamic_cast<I*>(p.get()));
}

using DispId = int32_t;
constexpr DispId DISPID_VALUE = 0;
constexpr DispId DISPID_UNKNOWN = -1;
constexpr DispId DISPID_PROPERTYPUT = -3;

// How a member is invoked; a script that cannot tell a method from a property asks with
// Method | PropertyGet. The values are those of the dispatch flags.
enum class InvokeKind : uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
    return InvokeKind(uint16_t(a) | uint16_t(b));
}
constexpr bool hasKind(InvokeKind set, InvokeKind k) { return (uint16_t(set) & uint16_t(k)) != 0; }

// An automation object. Arguments are in declaration order (the first parameter first);
// a property put takes the new value as its last argument. An out parameter is an
// argument made with Variant::ref; the callee writes through it. result may be null when
// the caller does not want the result.
class Dispatch : public Object {
public:
    virtual HResult invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) = 0;
    // Binding by name, without regard to case; DISP_E_UNKNOWNNAME when there is none.
    virtual HResult getIdOfName(std::string_view name, DispId* id);
};

using DispatchRef = Ref<Dispatch>;

// Makes objects of one class (the class object of a local server, the factory export
// of a component library).
class ClassFactory : public Object {
public:
    virtual HResult createInstance(DispatchRef* out) = 0;
    // Keeps the component's library loaded (or the server running) while locked.
    virtual HResult lockServer(bool lock) = 0;
};

// The description that goes with a failing call (DISP_E_EXCEPTION and others), per
// thread: a callee sets it before returning the failure; it travels with the answer of a
// call to another program; the caller takes it after the call.
void setErrorInfo(std::string description);
std::string takeErrorInfo();

} // namespace plat
