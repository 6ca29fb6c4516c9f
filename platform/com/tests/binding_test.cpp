/*
 * Checks how calls by dispatch id reach C++ methods. ISample names its members in a static table,
 * Sample implements them, and the tests call them through raw invoke, by name, through the typed
 * call template and through invokeHelper. Forwarder stands between caller and object in one test,
 * so that the path by id is taken where a direct virtual call would otherwise do. The expectations
 * cover argument conversion, out parameters, error statuses and the count of living objects.
 */
#include <gtest/gtest.h>

#include "plat/com.h"

using namespace plat;

namespace {

// The signatures are chosen for their parameter kinds: narrow and wide integers, two text forms,
// an in-out reference, an object pointer, a byte array, a raw Variant and a method without a
// status.
class ISample : public Dispatch {
public:
    virtual HResult Scale(int16_t n, double f, double* pRet) = 0;
    virtual HResult Concat(const std::string& a, const char* b, std::string* pRet) = 0;
    virtual HResult Positions(int64_t* a, int64_t* b) = 0;
    virtual HResult Bump(int32_t& n) = 0;
    virtual void Reset() = 0;
    virtual HResult IsSame(Dispatch* p, VariantBool* pRet) = 0;
    virtual HResult Bytes(std::vector<uint8_t>* pRet) = 0;
    virtual HResult get_Level(int32_t* pRet) = 0;
    virtual HResult put_Level(int32_t n) = 0;
    virtual HResult Any(Variant v, int32_t* pRet) = 0;
    static const DispatchTable& dispatchTable() {
        // Built on the first call and shared from then on. Id 8 stands twice, once as a getter and
        // once as a setter, so the invoke kind decides which of the two runs; the other ids have
        // one entry each.
        static const DispatchTable table{
            method<&ISample::Scale>(1, "Scale"),
            method<&ISample::Concat>(2, "Concat"),
            method<&ISample::Positions>(3, "Positions"),
            method<&ISample::Bump>(4, "Bump"),
            method<&ISample::Reset>(5, "Reset"),
            method<&ISample::IsSame>(6, "IsSame"),
            method<&ISample::Bytes>(7, "Bytes"),
            propGet<&ISample::get_Level>(8, "Level"),
            propPut<&ISample::put_Level>(8, "Level"),
            method<&ISample::Any>(9, "Any"),
        };
        return table;
    }
};

class Sample final : public AutoObject<Sample, ISample> {
public:
    HResult Scale(int16_t n, double f, double* r) override { *r = n * f; return S_OK; }
    HResult Concat(const std::string& a, const char* b, std::string* r) override {
        *r = a + b;
        return S_OK;
    }
    // The first value needs more than 32 bits and the second is negative, so a narrowed or
    // unsigned copy on the way back would show. S_FALSE is a success code other than S_OK, which
    // callers should receive unchanged.
    HResult Positions(int64_t* a, int64_t* b) override {
        *a = int64_t(1) << 40;
        *b = -1;
        return S_FALSE;
    }
    HResult Bump(int32_t& n) override { ++n; return S_OK; }
    void Reset() override { level = 0; }
    // Compares addresses, so the answer is true only if the very same object pointer arrives, not
    // a wrapper around it.
    HResult IsSame(Dispatch* p, VariantBool* r) override { *r = p == this; return S_OK; }
    HResult Bytes(std::vector<uint8_t>* r) override { *r = {9, 8}; return S_OK; }
    HResult get_Level(int32_t* r) override { *r = level; return S_OK; }
    HResult put_Level(int32_t n) override { level = n; return S_OK; }
    // Reports the type tag it was given, which lets a test see whether the argument was converted
    // on the way in.
    HResult Any(Variant v, int32_t* r) override { *r = int32_t(v.type()); return S_OK; }
    int32_t level = 5;
};

// Hands every call on by id, as a proxy does, so callers cannot take the direct road.
class Forwarder final : public Dispatch {
public:
    explicit Forwarder(DispatchRef target) : target_(std::move(target)) {}
    // Counts calls by id only; name lookups pass through getIdOfName without touching the counter.
    HResult invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override {
        ++calls;
        return target_->invoke(id, kind, args, result);
    }
    HResult getIdOfName(std::string_view name, DispId* id) override {
        return target_->getIdOfName(name, id);
    }
    int calls = 0;

private:
    DispatchRef target_;
};

TEST(Binding, InvokeConvertsArgumentsAndWritesOuts) {
    auto s = makeObject<Sample>();
    // Neither argument has the declared type: the text "3" has to become an int16_t and the
    // integer 2 a double, which gives 3 * 2.0 = 6.0.
    std::vector<Variant> args{Variant("3"), Variant(int32_t(2))};
    Variant out;
    // The reference points at the local variable, so out has to outlive the call. It starts empty
    // and takes the type of the method's double.
    args.push_back(Variant::ref(out));
    EXPECT_EQ(s->invoke(1, InvokeKind::Method, args, nullptr), S_OK);
    EXPECT_EQ(out.type(), VT_R8);
    EXPECT_DOUBLE_EQ(out.rawDouble(), 6.0);

    // One argument fewer: the last out parameter is the result.
    std::vector<Variant> two{Variant(int16_t(4)), Variant(0.5)};
    Variant result;
    EXPECT_EQ(s->invoke(1, InvokeKind::Method, two, &result), S_OK);
    EXPECT_DOUBLE_EQ(result.rawDouble(), 2.0);

    // An in-out parameter starts from what the caller put there.
    Variant n(int32_t(41));
    // The argument refers to n itself: Bump reads 41 through it and the 42 is written back to the
    // same Variant.
    std::vector<Variant> bump{Variant::ref(n)};
    EXPECT_EQ(s->invoke(4, InvokeKind::Method, bump, nullptr), S_OK);
    EXPECT_EQ(n.toInt32(), 42);
}

// Runs a table of failing calls against one object. Every case passes a result Variant, so the
// last out parameter may be left off the argument list and the counts below are meant without it.
TEST(Binding, BadCallsGetTheirStatus) {
    auto s = makeObject<Sample>();
    struct Case {
        const char* what;
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        HResult hr;
    };
    Variant scratch;
    std::vector<Case> cases;
    cases.push_back({"unknown id", 99, InvokeKind::Method, {}, DISP_E_MEMBERNOTFOUND});
    cases.push_back({"put on a method", 1, InvokeKind::PropertyPut, {}, DISP_E_MEMBERNOTFOUND});
    // Scale needs at least its two inputs when the result takes the place of pRet; one argument
    // leaves f without a value.
    cases.push_back({"too few", 1, InvokeKind::Method, {Variant(1)}, DISP_E_BADPARAMCOUNT});
    cases.push_back({"too many", 5, InvokeKind::Method, {Variant(1)}, DISP_E_BADPARAMCOUNT});
    // Both parameters are pointers to write through, and a plain value offers no place to write
    // to.
    cases.push_back({"out passed by value", 3, InvokeKind::Method, {Variant(1), Variant(2)},
                     DISP_E_TYPEMISMATCH});
    cases.push_back({"no number", 1, InvokeKind::Method, {Variant("x"), Variant(1.0)},
                     DISP_E_TYPEMISMATCH});
    // 100000 is a valid number but lies above 32767, the largest int16_t, so the status differs
    // from that of the text that is no number.
    cases.push_back({"overflow", 1, InvokeKind::Method, {Variant(100000), Variant(1.0)},
                     DISP_E_OVERFLOW});
    cases.push_back({"missing in", 1, InvokeKind::Method, {Variant::missing(), Variant(1.0)},
                     DISP_E_PARAMNOTOPTIONAL});
    for (auto& c : cases) {
        Variant r;
        // Comparing the names of the codes makes a failure print readable text, and c.what tells
        // which case it was.
        EXPECT_EQ(hresultName(s->invoke(c.id, c.kind, c.args, &r)), hresultName(c.hr)) << c.what;
    }
    // A missing argument reaches a Variant parameter as it is.
    std::vector<Variant> any{Variant::missing()};
    Variant r;
    EXPECT_EQ(s->invoke(9, InvokeKind::Method, any, &r), S_OK);
    // A missing argument is a Variant tagged VT_ERROR, and Any hands that tag back as its result.
    EXPECT_EQ(r.toInt32(), VT_ERROR);
}

TEST(Binding, PropertiesAndNames) {
    auto s = makeObject<Sample>();
    // The setter takes an int32_t, so the text is converted to 12 before it is stored.
    std::vector<Variant> put{Variant("12")};
    EXPECT_EQ(s->invoke(8, InvokeKind::PropertyPut, put, nullptr), S_OK);
    Variant r;
    // A script that cannot tell a method from a property asks with both.
    EXPECT_EQ(s->invoke(8, InvokeKind::Method | InvokeKind::PropertyGet, {}, &r), S_OK);
    EXPECT_EQ(r.toInt32(), 12);
    DispId id = 0;
    // Names are matched without regard to case, and the getter and setter share the one id.
    EXPECT_EQ(s->getIdOfName("lEvEl", &id), S_OK);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(s->getIdOfName("Nothing", &id), DISP_E_UNKNOWNNAME);
    int32_t level = 0;
    // Looks the id up from the name and converts the result straight into the C++ variable.
    EXPECT_EQ(invokeByName(s.get(), "level", InvokeKind::PropertyGet, &level), S_OK);
    EXPECT_EQ(level, 12);
}

// The typed call gives the same answers straight and by id.
TEST(Binding, TypedCallsWorkDirectAndById) {
    auto s = makeObject<Sample>();
    // The forwarder holds the same Sample, so state left by the first pass is there in the second.
    auto fwd = makeObject<Forwarder>(DispatchRef(s));
    for (Dispatch* target : {static_cast<Dispatch*>(s.get()), static_cast<Dispatch*>(fwd.get())}) {
        double d = 0;
        EXPECT_EQ(call<&ISample::Scale>(target, 3, 1.5, &d), S_OK);
        EXPECT_DOUBLE_EQ(d, 4.5);
        std::string text;
        EXPECT_EQ(call<&ISample::Concat>(target, "ab", "cd", &text), S_OK);
        EXPECT_EQ(text, "abcd");
        int64_t a = 0, b = 0;
        EXPECT_EQ(call<&ISample::Positions>(target, &a, &b), S_FALSE);
        EXPECT_EQ(a, int64_t(1) << 40);
        EXPECT_EQ(b, -1);
        int32_t n = 1;
        EXPECT_EQ(call<&ISample::Bump>(target, n), S_OK);
        EXPECT_EQ(n, 2);
        VariantBool same;
        // The argument is the Sample even when the target is the forwarder, so a true answer shows
        // that the object pointer came through the Variant unchanged.
        EXPECT_EQ(call<&ISample::IsSame>(target, s.get(), &same), S_OK);
        EXPECT_TRUE(bool(same));
        std::vector<uint8_t> bytes;
        EXPECT_EQ(call<&ISample::Bytes>(target, &bytes), S_OK);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8}));
        // Reset returns nothing, and the typed call reports S_OK for it.
        EXPECT_EQ(call<&ISample::Reset>(target), S_OK);
        int32_t level = -1;
        EXPECT_EQ(call<&ISample::get_Level>(target, &level), S_OK);
        EXPECT_EQ(level, 0);
        // Leaves 7 behind, so the 0 expected in the second pass can only come from that pass's own
        // Reset.
        EXPECT_EQ(call<&ISample::put_Level>(target, 7), S_OK);
    }
    // The loop makes nine typed calls per target and the direct pass never touches the forwarder.
    // A lower count would mean that some call went round invoke.
    EXPECT_EQ(fwd->calls, 9);
}

// The shape of the shell's dispatch wrappers: arguments with their C++ types, a 16-bit
// result, out pointers written back.
TEST(Binding, InvokeHelperConvertsTheResult) {
    auto s = makeObject<Sample>();
    int16_t r16 = 0;
    EXPECT_EQ(invokeHelper(s.get(), 1, InvokeKind::Method, &r16, int16_t(2), 2.25), S_OK);
    EXPECT_EQ(r16, 4);  // 4.5 rounds to even
    int64_t a = 0, b = 0;
    // The result type is spelled out because a null result pointer gives the template nothing to
    // deduce it from. Both outs are passed as arguments here.
    EXPECT_EQ(invokeHelper<Variant>(s.get(), 3, InvokeKind::Method, nullptr, &a, &b), S_FALSE);
    EXPECT_EQ(b, -1);
    std::string text;
    EXPECT_EQ(invokeHelper(s.get(), 2, InvokeKind::Method, &text, "x", "y"), S_OK);
    EXPECT_EQ(text, "xy");
    int8_t tiny = 0;
    // The method itself succeeds with 1000.0; the overflow arises when that result is converted to
    // an int8_t, whose largest value is 127.
    EXPECT_EQ(invokeHelper(s.get(), 1, InvokeKind::Method, &tiny, int16_t(1000), 1.0), DISP_E_OVERFLOW);
    EXPECT_EQ(invokeHelper<Variant>(nullptr, 1, InvokeKind::Method, nullptr), E_POINTER);
}

TEST(Binding, ObjectsCountForTheirLibrary) {
    // The counter is shared by the whole module, so the test compares with its starting value and
    // does not expect zero.
    long before = detail::moduleObjects().load();
    {
        // The inner block ends the only reference, which has to destroy the object before the last
        // check.
        auto s = makeObject<Sample>();
        EXPECT_EQ(detail::moduleObjects().load(), before + 1);
    }
    EXPECT_EQ(detail::moduleObjects().load(), before);
}

} // namespace
