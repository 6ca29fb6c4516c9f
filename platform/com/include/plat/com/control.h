#pragma once
// Controls hosted in a window of their host: an in-process automation object that also
// makes a window of its own inside a parent window the host gives it, is driven through
// its dispatch members (properties and methods), and raises its events to the host.
//
// Events travel the way automation events do: the host hands the control a sink, a
// dispatch object, and each event is a method call on it by the event's dispatch id with
// the event's arguments in declaration order. A control raises its events on the thread
// that owns its window (the host's user-interface thread).
//
//     plat::ControlSite site;
//     site.onEvent(5101, [](std::span<plat::Variant> a) { ... a[0] ... });
//     site.create("{6BF52A52-...}", dialog.handle(), 8000, {0, 0, 640, 200});
//     plat::invokeHelper<int32_t>(site.control(), 10, plat::InvokeKind::PropertyGet, &state);
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "plat/com/binding.h"

namespace plat {

// Window handles as automation passes them (32-bit, valid across the user's processes).
using ControlWindowHandle = int32_t;

struct ControlRect {
    int x = 0, y = 0, cx = 0, cy = 0;
};

// What a hostable control implements besides its own members.
class HostedControl : public Dispatch {
public:
    ~HostedControl() override;
    // Makes the control's window a child of parent (a window of the calling thread) with
    // that control id, at r in the parent's client pixels.
    virtual HResult createControlWindow(ControlWindowHandle parent, int id, const ControlRect& r) = 0;
    // The same with the window's style (the window styles' numbers; a control that keeps
    // its own style takes the call as the one above).
    virtual HResult createControlWindow(ControlWindowHandle parent, int id, const ControlRect& r, uint32_t style) {
        (void)style;
        return createControlWindow(parent, id, r);
    }
    // The control's window; 0 before createControlWindow and after destroyControlWindow.
    virtual ControlWindowHandle controlWindow() const = 0;
    virtual void destroyControlWindow() = 0;
    // The host's event sink (one at a time; null: events go nowhere).
    virtual void setEventSink(DispatchRef sink) = 0;
};

// The control's side: keeps the sink and raises events to it.
class EventSource {
public:
    void setSink(DispatchRef sink) { sink_ = std::move(sink); }
    bool connected() const { return bool(sink_); }
    // Calls the sink's method id with the arguments; S_FALSE when no sink is connected.
    template <class... A>
    HResult fire(DispId id, A&&... args) {
        if (!sink_) return S_FALSE;
        DispatchRef keep = sink_;  // the host may disconnect while it handles the event
        return invokeHelper<Variant>(keep.get(), id, InvokeKind::Method, nullptr, std::forward<A>(args)...);
    }

private:
    DispatchRef sink_;
};

// The host's side of the events: a sink whose methods are handlers by dispatch id. Events
// without a handler are accepted and dropped.
class EventSink : public Dispatch {
public:
    using Handler = std::function<void(std::span<Variant> args)>;
    void on(DispId id, Handler handler);
    HResult invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override;

private:
    std::unordered_map<DispId, Handler> handlers_;
};

// The host's hold on one control in one of its windows: creates the control by class id
// or ProgID (its registered library, in process), makes its window, connects the events;
// destroy (or the site's end) disconnects them and destroys the control's window.
class ControlSite {
public:
    ControlSite();
    ~ControlSite();
    ControlSite(const ControlSite&) = delete;
    ControlSite& operator=(const ControlSite&) = delete;

    // Handlers may be set before or after create.
    void onEvent(DispId id, EventSink::Handler handler);
    // E_NOINTERFACE when the class is no hostable control; the site stays empty on failure.
    HResult create(std::string_view progIdOrClsid, ControlWindowHandle parent, int id, const ControlRect& r);
    // The same with the control window's style.
    HResult create(std::string_view progIdOrClsid, ControlWindowHandle parent, int id, const ControlRect& r,
                   uint32_t style);
    void destroy();

    // The control's dispatch members (null while the site is empty).
    Dispatch* control() const { return control_.get(); }
    const Ref<HostedControl>& object() const { return control_; }
    ControlWindowHandle window() const { return control_ ? control_->controlWindow() : 0; }

    // Property get and put, and a method call, by dispatch id.
    template <class R>
    HResult get(DispId id, R* out) const {
        return invokeHelper<R>(control_.get(), id, InvokeKind::PropertyGet, out);
    }
    template <class V>
    HResult put(DispId id, V&& value) const {
        return invokeHelper<Variant>(control_.get(), id, InvokeKind::PropertyPut, nullptr, std::forward<V>(value));
    }
    template <class R = Variant, class... A>
    HResult call(DispId id, R* out, A&&... args) const {
        return invokeHelper<R>(control_.get(), id, InvokeKind::Method, out, std::forward<A>(args)...);
    }

private:
    Ref<EventSink> sink_;
    Ref<HostedControl> control_;
};

} // namespace plat
