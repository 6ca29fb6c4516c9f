// Hosted controls: the host's site creates the control, gives it a window and a sink, and
// hears its events by dispatch id; a class that is no hostable control is refused.
#include <gtest/gtest.h>

#include "plat/com/control.h"
#include "plat/com/runtime.h"

using namespace plat;

namespace {

constexpr const char* kControlClsid = "{7A1C52E0-4B8D-4F0E-9C61-2D5E8B3F4A17}";

// A control without a real window: it records what its host asked and raises an event
// when its method 1 is called.
class FakeControl final : public AutoObject<FakeControl, HostedControl> {
public:
    HResult createControlWindow(ControlWindowHandle parent, int id, const ControlRect& r) override {
        // Refuses before any member is set, so a failed call leaves the window handle at 0.
        if (parent == 0) return E_INVALIDARG;
        parent_ = parent, id_ = id, rect_ = r;
        // Any non-zero number would do; the test only compares it with what the site reports.
        window_ = 4242;
        return S_OK;
    }
    ControlWindowHandle controlWindow() const override { return window_; }
    void destroyControlWindow() override { window_ = 0; }
    void setEventSink(DispatchRef sink) override { events_.setSink(std::move(sink)); }

    // The three arguments have different types so that their order can be checked: Raise(5) sends
    // 5, "text" and 10 under event id 77. Without a sink the status of fire is S_FALSE, which the
    // caller gets as it is.
    HResult Raise(int32_t value) { return events_.fire(77, int16_t(value), std::string("text"), value * 2); }
    HResult get_Value(int32_t* p) { return *p = value_, S_OK; }
    HResult put_Value(int32_t v) { return value_ = v, S_OK; }
    static const DispatchTable& dispatchTable() {
        static const DispatchTable table{
            method<&FakeControl::Raise>(1, "Raise"),
            propGet<&FakeControl::get_Value>(2, "Value"),
            propPut<&FakeControl::put_Value>(2, "Value"),
        };
        return table;
    }

    ControlWindowHandle parent_ = 0, window_ = 0;
    int id_ = 0;
    ControlRect rect_;
    EventSource events_;
    int32_t value_ = 0;
};

// Gives the tests the control behind the site, since the site creates it through the factory and
// not from the test. It holds a reference, so the last control lives on until this is replaced or
// cleared.
Ref<FakeControl> g_last;

class Factory final : public ClassFactory {
public:
    HResult createInstance(DispatchRef* out) override {
        g_last = makeObject<FakeControl>();
        *out = g_last;
        return S_OK;
    }
    HResult lockServer(bool) override { return S_OK; }
};

TEST(HostedControl, SiteCreatesTheControlInItsWindowAndHearsItsEvents) {
    const Guid clsid = Guid::parse(kControlClsid).value();
    uint32_t cookie = 0;
    ASSERT_EQ(registerClassObject(clsid, makeObject<Factory>(), ClassUse::Multiple, &cookie), S_OK);

    // Declared outside the inner block because the handler captures it by reference and belongs to
    // the site, which ends with that block.
    std::vector<std::tuple<int16_t, std::string, int32_t>> heard;
    {
        ControlSite site;
        // Registered before any control exists. The handler belongs to the site, so it also hears
        // the second control after the first attempt has failed.
        site.onEvent(77, [&](std::span<Variant> a) {
            ASSERT_EQ(a.size(), 3u);
            int16_t s = 0;
            std::string t;
            int32_t l = 0;
            VariantTraits<int16_t>::read(a[0], s);
            VariantTraits<std::string>::read(a[1], t);
            VariantTraits<int32_t>::read(a[2], l);
            heard.emplace_back(s, t, l);
        });
        // A failing window leaves the site empty.
        EXPECT_EQ(site.create(kControlClsid, 0, 8000, {0, 0, 10, 10}), E_INVALIDARG);
        EXPECT_EQ(site.control(), nullptr);
        // g_last still holds the control whose window failed, which shows that the site took its
        // sink away again.
        EXPECT_FALSE(g_last->events_.connected());

        ASSERT_EQ(site.create(kControlClsid, 17, 8000, {1, 2, 300, 200}), S_OK);
        ASSERT_NE(site.control(), nullptr);
        // A reference of the test's own, so the control can still be looked at once the site has
        // let go of it.
        Ref<FakeControl> control = g_last;
        EXPECT_EQ(control->parent_, 17);
        EXPECT_EQ(control->id_, 8000);
        EXPECT_EQ(control->rect_.cx, 300);
        EXPECT_EQ(site.window(), 4242);

        // Members by dispatch id; events back in declaration order.
        EXPECT_EQ(site.put(2, int32_t(9)), S_OK);
        int32_t v = 0;
        EXPECT_EQ(site.get(2, &v), S_OK);
        EXPECT_EQ(v, 9);
        // Runs the whole circle: the site calls method 1, the control raises event 77 during that
        // call, and the handler has filled heard by the time the call returns.
        EXPECT_EQ(site.call<Variant>(1, nullptr, int32_t(5)), S_OK);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], std::make_tuple(int16_t(5), std::string("text"), int32_t(10)));
        // An event without a handler is taken and dropped.
        EXPECT_EQ(control->events_.fire(78), S_OK);

        // The control outlives this through the local reference, so the checks below see what the
        // site did to it: its window is gone and its sink is removed.
        site.destroy();
        EXPECT_EQ(site.control(), nullptr);
        EXPECT_EQ(control->window_, 0);
        EXPECT_FALSE(control->events_.connected());
        // With no sink the event reaches nobody: S_FALSE comes back and heard keeps its single
        // entry.
        EXPECT_EQ(control->Raise(1), S_FALSE);
        EXPECT_EQ(heard.size(), 1u);
    }
    // Drops the global reference here, so the control does not live on until the program's static
    // objects are destroyed.
    g_last = nullptr;
    EXPECT_EQ(revokeClassObject(cookie), S_OK);
}

TEST(HostedControl, ClassesThatAreNoControlOrUnknownAreRefused) {
    const char* const kOther = "{3E9B0C14-6D2A-4C85-B7F1-90A4E6D2C358}";
    const Guid clsid = Guid::parse(kOther).value();
    uint32_t cookie = 0;
    struct CalcFactory final : ClassFactory {
        HResult createInstance(DispatchRef* out) override {
            *out = makeObject<EventSink>();  // a dispatch object, but no control
            return S_OK;
        }
        HResult lockServer(bool) override { return S_OK; }
    };
    ASSERT_EQ(registerClassObject(clsid, makeObject<CalcFactory>(), ClassUse::Multiple, &cookie), S_OK);
    ControlSite site;
    // The class is registered and its factory succeeds, so the refusal comes from the object,
    // which is not a HostedControl.
    EXPECT_EQ(site.create(kOther, 17, 1, {}), E_NOINTERFACE);
    EXPECT_EQ(site.control(), nullptr);
    EXPECT_EQ(revokeClassObject(cookie), S_OK);
    // This class id has no registration at all, which gives a different status from an object of
    // the wrong kind.
    EXPECT_EQ(site.create("{00000000-1111-2222-3333-444444444444}", 17, 1, {}), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(site.window(), 0);
}

} // namespace
