/*
 * Hosts one control in a parent window and routes its events to handlers stored by event id.
 * ControlSite::create makes the object in this process, gives it the sink, then creates its
 * window; control_ is set only once all of that has worked. The sink belongs to the site and not
 * to the control, so handlers stay in place when another control is created.
 */
#include "plat/com/control.h"

#include "plat/com/runtime.h"

namespace plat {

HostedControl::~HostedControl() = default;

void EventSink::on(DispId id, Handler handler) {
    if (handler) handlers_[id] = std::move(handler);
    else handlers_.erase(id);
}

HResult EventSink::invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) {
    (void)kind;
    if (result) *result = Variant();
    const auto it = handlers_.find(id);
    // An event nobody listens to is a success, not an error for the control that raised it.
    if (it == handlers_.end()) return S_OK;
    Handler h = it->second;  // a handler may replace itself
    h(args);
    return S_OK;
}

ControlSite::ControlSite() : sink_(makeObject<EventSink>()) {}

ControlSite::~ControlSite() { destroy(); }

void ControlSite::onEvent(DispId id, EventSink::Handler handler) { sink_->on(id, std::move(handler)); }

HResult ControlSite::create(std::string_view progIdOrClsid, ControlWindowHandle parent, int id, const ControlRect& r) {
    return create(progIdOrClsid, parent, id, r, 0);
}

HResult ControlSite::create(std::string_view progIdOrClsid, ControlWindowHandle parent, int id, const ControlRect& r,
                            uint32_t style) {
    // The previous control goes first, so a failed create leaves the site empty rather than with
    // the old control.
    destroy();
    DispatchRef obj;
    HResult hr = createInstance(progIdOrClsid, &obj, ClassContext::InProcess);
    if (failed(hr)) return hr;
    Ref<HostedControl> control(dynamic_cast<HostedControl*>(obj.get()));
    if (!control) return E_NOINTERFACE;
    control->setEventSink(DispatchRef(sink_));
    hr = style ? control->createControlWindow(parent, id, r, style) : control->createControlWindow(parent, id, r);
    if (failed(hr)) {
        control->setEventSink(nullptr);
        return hr;
    }
    control_ = std::move(control);
    return S_OK;
}

void ControlSite::destroy() {
    if (!control_) return;
    // The member is given up before the calls below, while the local reference keeps the control
    // alive until they are done. The sink is detached first so that closing the window no longer
    // reports to the handlers.
    Ref<HostedControl> control = std::move(control_);
    control->setEventSink(nullptr);
    control->destroyControlWindow();
}

} // namespace plat
