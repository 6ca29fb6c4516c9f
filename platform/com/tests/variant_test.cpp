/*
 * Checks how a Variant is tagged, referenced, converted and read. Conversion with changeType is
 * strict: it reports an HResult and must leave the output alone on failure, while the toInt32
 * family of reads gives a default instead of an error. The strict rules are held in one table of
 * cases run by a single loop, so a new rule needs just a new row. Objects take part through a
 * small Dispatch class whose default member returns a stored value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "plat/base/time.h"
#include "plat/com.h"

using namespace plat;

namespace {

// The tag follows the static C++ type of the argument, which is why the literals are cast: a plain
// 1 would be VT_I4 throughout. True is stored as -1, all bits set, not as 1. An array's tag is
// VT_ARRAY combined with the tag of its elements, and the flag of bytes() chooses signed ones.
TEST(Variant, ConstructorsTakeTheTagOfTheirType) {
    EXPECT_EQ(Variant().type(), VT_EMPTY);
    EXPECT_EQ(Variant::null().type(), VT_NULL);
    EXPECT_EQ(Variant(true).type(), VT_BOOL);
    EXPECT_EQ(Variant(true).rawInt(), -1);
    EXPECT_EQ(Variant(VARIANT_FALSE).rawInt(), 0);
    EXPECT_EQ(Variant(int8_t(-1)).type(), VT_I1);
    EXPECT_EQ(Variant(uint8_t(1)).type(), VT_UI1);
    EXPECT_EQ(Variant(int16_t(1)).type(), VT_I2);
    EXPECT_EQ(Variant(uint16_t(1)).type(), VT_UI2);
    EXPECT_EQ(Variant(int32_t(1)).type(), VT_I4);
    EXPECT_EQ(Variant(uint32_t(1)).type(), VT_UI4);
    EXPECT_EQ(Variant(int64_t(1)).type(), VT_I8);
    EXPECT_EQ(Variant(uint64_t(1)).type(), VT_UI8);
    EXPECT_EQ(Variant(1.5f).type(), VT_R4);
    EXPECT_EQ(Variant(1.5).type(), VT_R8);
    EXPECT_EQ(Variant(OleDate{2.0}).type(), VT_DATE);
    EXPECT_EQ(Variant("x").type(), VT_BSTR);
    EXPECT_EQ(Variant(DispatchRef()).type(), VT_DISPATCH);
    EXPECT_EQ(Variant::error(E_FAIL).type(), VT_ERROR);
    EXPECT_EQ(Variant(std::vector<uint8_t>{1, 2}).type(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(Variant::bytes({1}, true).type(), VT_ARRAY | VT_I1);
    EXPECT_EQ(Variant(std::vector<Variant>{Variant(1)}).type(), VT_ARRAY | VT_VARIANT);
    EXPECT_TRUE(Variant::missing().isMissing());
}

TEST(Variant, ReferenceWritesThroughToTheTarget) {
    Variant target(int32_t(1));
    Variant r = Variant::ref(target);
    EXPECT_TRUE(r.isByRef());
    EXPECT_EQ(r.deref().rawInt(), 1);
    // Assigning through the reference replaces the target's type as well as its value: the integer
    // 1 becomes text. The comparison below looks through the reference too.
    r.deref() = Variant("changed");
    EXPECT_EQ(target.rawString(), "changed");
    EXPECT_TRUE(r == Variant("changed"));
}

// An object whose default member gives a value, as script objects have.
class Valued : public Dispatch {
public:
    explicit Valued(Variant v) : v_(std::move(v)) {}
    // Answers the default member whatever the kind of call or its arguments. The caller may pass
    // no result. The value is copied out, not moved, so the same object can be asked again, as two
    // rows of the table below do.
    HResult invoke(DispId id, InvokeKind, std::span<Variant>, Variant* result) override {
        if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
        if (result) *result = v_;
        return S_OK;
    }

private:
    Variant v_;
};

// One row of the conversion table. expect counts only when hr is a success; rows that should fail
// leave it empty.
struct Case {
    const char* what;
    Variant from;
    VarType to;
    HResult hr;
    Variant expect;
};

TEST(Variant, ChangeTypeFollowsTheAutomationRules) {
    resetTimeZone();
    // An OLE date counts days from 30 December 1899 with the time of day as the fraction, so this
    // is about 45356.604: 14:30 is 14.5 / 24 of a day.
    double date = toOleDate(makeTime(2024, 3, 5, 14, 30, 0));
    // Holds text, so reading it as VT_I4 takes two steps: the object gives "17", which then
    // converts to 17.
    auto valued = makeObject<Valued>(Variant("17"));
    // Its default member succeeds with an empty value, so it converts like empty, to 0. A null
    // object reference has nothing to ask and is a type mismatch.
    auto silent = makeObject<Valued>(Variant());
    // Two failures are kept apart: a value that is a number but does not fit overflows (70000 is
    // above the 32767 of VT_I2), and one that cannot be read as the target mismatches ("1x").
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Empty counts as 0, but
    // empty text is no number. Retagging bytes keeps their bits, so 255 is accepted as a signed
    // byte, whereas the value 300 overflows an unsigned one.
    const Case cases[] = {
        {"int narrows", Variant(int32_t(42)), VT_I2, S_OK, Variant(int16_t(42))},
        {"int too wide", Variant(int32_t(70000)), VT_I2, DISP_E_OVERFLOW, {}},
        {"negative to unsigned", Variant(int32_t(-1)), VT_UI4, DISP_E_OVERFLOW, {}},
        {"unsigned too big", Variant(std::numeric_limits<uint64_t>::max()), VT_I8, DISP_E_OVERFLOW, {}},
        {"half rounds to even down", Variant(2.5), VT_I4, S_OK, Variant(int32_t(2))},
        {"half rounds to even up", Variant(3.5), VT_I4, S_OK, Variant(int32_t(4))},
        {"negative half", Variant(-2.5), VT_I4, S_OK, Variant(int32_t(-2))},
        {"real too big", Variant(1e10), VT_I4, DISP_E_OVERFLOW, {}},
        {"text to int", Variant(" 12 "), VT_I4, S_OK, Variant(int32_t(12))},
        {"text real to int", Variant("3.7"), VT_I4, S_OK, Variant(int32_t(4))},
        {"text not a number", Variant("1x"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text", Variant(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty is zero", Variant(), VT_I4, S_OK, Variant(int32_t(0))},
        {"empty is blank", Variant(), VT_BSTR, S_OK, Variant("")},
        {"null stays null", Variant::null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"error is no number", Variant::error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"true is -1", Variant(true), VT_I4, S_OK, Variant(int32_t(-1))},
        {"number to bool", Variant(int32_t(5)), VT_BOOL, S_OK, Variant(true)},
        {"zero to bool", Variant(0.0), VT_BOOL, S_OK, Variant(false)},
        {"text true", Variant("True"), VT_BOOL, S_OK, Variant(true)},
        {"text number to bool", Variant("0"), VT_BOOL, S_OK, Variant(false)},
        {"bool to text", Variant(true), VT_BSTR, S_OK, Variant("-1")},
        {"int to text", Variant(int64_t(-9000000000)), VT_BSTR, S_OK, Variant("-9000000000")},
        {"real to text", Variant(0.1), VT_BSTR, S_OK, Variant("0.1")},
        {"float to text", Variant(0.1f), VT_BSTR, S_OK, Variant("0.1")},
        {"real too big for float", Variant(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {"date to text", Variant(OleDate{date}), VT_BSTR, S_OK, Variant("2024-03-05 14:30:00")},
        {"text to date", Variant("2024-03-05 14:30:00"), VT_DATE, S_OK, Variant(OleDate{date})},
        {"bad date text", Variant("2024-13-01"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"days to date", Variant(int32_t(2)), VT_DATE, S_OK, Variant(OleDate{2.0})},
        {"date out of range", Variant(1e7), VT_DATE, DISP_E_OVERFLOW, {}},
        {"bytes retagged", Variant(std::vector<uint8_t>{1, 255}), VT_ARRAY | VT_I1, S_OK,
         Variant::bytes({1, 255}, true)},
        {"values to bytes", Variant(std::vector<Variant>{Variant(1), Variant("2")}), VT_ARRAY | VT_UI1,
         S_OK, Variant(std::vector<uint8_t>{1, 2})},
        {"value too big for a byte", Variant(std::vector<Variant>{Variant(300)}), VT_ARRAY | VT_UI1,
         DISP_E_OVERFLOW, {}},
        {"bytes to values", Variant(std::vector<uint8_t>{7}), VT_ARRAY | VT_VARIANT, S_OK,
         Variant(std::vector<Variant>{Variant(uint8_t(7))})},
        {"scalar is no array", Variant(int32_t(1)), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, {}},
        {"array is no scalar", Variant(std::vector<uint8_t>{1}), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"object default member", Variant(DispatchRef(valued)), VT_I4, S_OK, Variant(int32_t(17))},
        {"object default to text", Variant(DispatchRef(valued)), VT_BSTR, S_OK, Variant("17")},
        {"object without value", Variant(DispatchRef(silent)), VT_I4, S_OK, Variant(int32_t(0))},
        {"null object", Variant(DispatchRef()), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty to object", Variant(), VT_DISPATCH, S_OK, Variant(DispatchRef())},
        {"number to object", Variant(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
        {"by-reference target", Variant(1), VT_BYREF, DISP_E_BADVARTYPE, {}},
    };
    for (const Case& c : cases) {
        // No row expects -12345, so this start value shows both a failure that wrote to out and a
        // success that wrote nothing.
        Variant out(int32_t(-12345));
        HResult hr = c.from.changeType(c.to, out);
        // The names are compared, not the codes, so that a mismatch prints readably. The branch
        // below follows the expected result, not the actual one.
        EXPECT_EQ(hresultName(hr), hresultName(c.hr)) << c.what;
        if (succeeded(c.hr)) {
            EXPECT_TRUE(out == c.expect) << c.what << ": " << out.debugString() << " vs "
                                         << c.expect.debugString();
        } else {
            EXPECT_EQ(out.rawInt(), -12345) << c.what << ": a failed conversion leaves out alone";
        }
    }
}

TEST(Variant, LenientReadsFallBackToTheDefault) {
    EXPECT_EQ(Variant("12").toInt32(), 12);
    // Where changeType would report a type mismatch, the read returns the caller's default, here
    // 7.
    EXPECT_EQ(Variant("x").toInt32(7), 7);
    EXPECT_EQ(Variant(int32_t(3)).toString(), "3");
    EXPECT_TRUE(Variant("TRUE").toBool());
    EXPECT_DOUBLE_EQ(Variant("2.5").toDouble(), 2.5);
    // A number holds no object, so the result is a null reference, not an error.
    EXPECT_FALSE(Variant(1).toObject());
}

} // namespace
