#pragma once
// What the stand-ins of the outside hosted controls share: a hostable control that logs
// every call by dispatch id, keeps every property put (a get answers what was put), paints
// the clip's name in its window, plays nothing and runs a clock of the suite while it
// "plays". The derived control answers its own members (OnCall, OnPut).
//
// The log is read through the member kCallLogId (not logged itself): one line per call,
// "<id> get", "<id> put <value>" or "<id> call <arguments>", arguments joined by ",",
// booleans as true and false.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/control.h"
#include "plat/com/registration.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/window.h"

namespace standin {

constexpr plat::DispId kCallLogId = 0x4E4C;

// A variant as the log writes it.
inline std::string LogText(const plat::Variant& in) {
    const plat::Variant& v = in.deref();
    if (v.type() == plat::VT_BOOL) return v.rawInt() ? "true" : "false";
    if (v.isEmpty() || v.isMissing()) return "";
    plat::Variant text;
    if (v.changeType(plat::VT_BSTR, text) >= 0) return text.rawString();
    return "?";
}

// The control's window: black with the clip's name in white.
class ControlWindow final : public plat::Window {
public:
    std::function<std::string()> clipName;

protected:
    plat::LResult windowProc(plat::MessageId msg, plat::WParam w, plat::LParam l) override {
        if (msg == plat::WM_PAINT) {
            if (plat::Canvas* c = paintCanvas()) {
                plat::Rect r = clientRect();
                c->fillRect(r, plat::Color(0));
                c->setTextColor(plat::rgb(255, 255, 255));
                c->setBackTransparent(true);
                c->drawText(clipName ? clipName() : std::string(), r,
                            plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
            }
            return 0;
        }
        return plat::Window::windowProc(msg, w, l);
    }
};

// A clock that runs only while the control plays: milliseconds played so far.
class PlayClock {
public:
    int64_t Elapsed() const { return running_ ? base_ + plat::clockMilliseconds() - since_ : base_; }
    bool Running() const { return running_; }
    void Run() {
        if (running_) return;
        since_ = plat::clockMilliseconds();
        running_ = true;
    }
    void Hold() {
        base_ = Elapsed();
        running_ = false;
    }
    void Set(int64_t ms) {
        base_ = std::max<int64_t>(0, ms);
        since_ = plat::clockMilliseconds();
    }

private:
    int64_t base_ = 0, since_ = 0;
    bool running_ = false;
};

template <class Derived>
class LoggedControl : public plat::AutoObject<Derived, plat::HostedControl> {
public:
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable table{};
        return table;
    }

    plat::HResult createControlWindow(plat::ControlWindowHandle parent, int id, const plat::ControlRect& r) override {
        return createControlWindow(parent, id, r, plat::WS_CHILD | plat::WS_VISIBLE);
    }
    plat::HResult createControlWindow(plat::ControlWindowHandle parent, int id, const plat::ControlRect& r,
                                      uint32_t style) override {
        if (window_) return plat::E_UNEXPECTED;
        auto w = std::make_unique<ControlWindow>();
        w->clipName = [this] { return static_cast<Derived*>(this)->ClipName(); };
        plat::CreateParams p;
        p.className = static_cast<Derived*>(this)->WindowClass();
        p.style = style;
        p.parent = parent;
        p.controlId = id;
        p.rect = plat::Rect{r.x, r.y, r.x + r.cx, r.y + r.cy};
        p.background = 0;
        if (!w->create(p)) return plat::E_FAIL;
        window_ = std::move(w);
        return plat::S_OK;
    }
    plat::ControlWindowHandle controlWindow() const override { return window_ ? window_->handle() : 0; }
    void destroyControlWindow() override { window_.reset(); }
    void setEventSink(plat::DispatchRef sink) override { events_.setSink(std::move(sink)); }

    plat::HResult invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        if (result) *result = plat::Variant();
        if (id == kCallLogId) {
            std::string all;
            for (const std::string& line : log_) all += (all.empty() ? "" : "\n") + line;
            if (result) *result = plat::Variant(all);
            return plat::S_OK;
        }
        std::string line = std::to_string(id);
        if (plat::hasKind(kind, plat::InvokeKind::PropertyPut) || plat::hasKind(kind, plat::InvokeKind::PropertyPutRef)) {
            const plat::Variant value = args.empty() ? plat::Variant() : args.back().deref();
            log_.push_back(line + " put " + LogText(value));
            props_[id] = value;
            static_cast<Derived*>(this)->OnPut(id, value);
            Repaint();
            return plat::S_OK;
        }
        const bool get = kind == plat::InvokeKind::PropertyGet;
        if (get) {
            line += " get";
        } else {
            std::string a;
            for (size_t i = 0; i < args.size(); ++i) a += (i ? "," : "") + LogText(args[i]);
            line += " call" + (a.empty() ? std::string() : " " + a);
        }
        log_.push_back(line);
        plat::Variant out;
        if (!static_cast<Derived*>(this)->OnCall(id, get, args, &out)) {
            // A member the stand-in has no use for: a property answers what was put.
            const auto it = props_.find(id);
            if (it != props_.end()) out = it->second;
        }
        if (result) *result = out;
        return plat::S_OK;
    }

    // The kept value of a property (empty when never put).
    plat::Variant Property(plat::DispId id) const {
        const auto it = props_.find(id);
        return it == props_.end() ? plat::Variant() : it->second;
    }
    void Repaint() {
        if (window_) window_->invalidate();
    }

protected:
    plat::EventSource events_;
    PlayClock clock_;

private:
    std::unique_ptr<ControlWindow> window_;
    std::vector<std::string> log_;
    std::map<plat::DispId, plat::Variant> props_;
};

// The file name of a path or address (after its last "/" or "\").
inline std::string ClipFileName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The library's one class: the control T, in process, registered under its class id.
template <class T>
const plat::ModuleInfo& ControlModuleInfo(const char* clsid, const char* description) {
    static const plat::ModuleInfo info = [&] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        plat::ClassInfo c;
        c.clsid = clsid;
        c.description = description;
        c.threadingModel = "Apartment";
        c.create = [] { return plat::DispatchRef(plat::makeObject<T>()); };
        m.classes.push_back(c);
        return m;
    }();
    return info;
}

} // namespace standin
