// Small scripts with hand-written expected output, one per statement, operator,
// conversion and function of the language.
#include <cctype>
#include <ostream>
#include <gtest/gtest.h>

#include "plat/com/runtime.h"
#include "script/script.h"

namespace {

using ndxscript::Engine;
using ndxscript::ScriptError;

// "Print x" writes the text of x and a line break.
class Printer : public ndxscript::ScriptObject {
public:
    // The list gives the names a script can call. member() receives the position of the called
    // name in it, counted from 0, as Remote below relies on to tell its two names apart.
    Printer() : ScriptObject({"Print"}) {}
    // Collects the text across the whole run. RunScript reads it after execute, so output written
    // before a failing statement is kept.
    std::string out;

protected:
    // With a single name registered, the id has nothing to select and is ignored, as are the kind
    // of call and the result slot. Print is used as a statement and hands nothing back.
    plat::HResult member(plat::DispId, plat::InvokeKind, std::span<plat::Variant> args, plat::Variant*) override {
        // The line break is added per argument, so a call with two arguments would give two lines.
        // An Empty value gives just the line break, which is what the case "Print undefinedName"
        // expects.
        for (auto& a : args) out += ndxscript::ToText(a) + "\n";
        return plat::S_OK;
    }
};

// Output, then "#number@line" when the script failed.
std::string RunScript(const std::string& code, ndxscript::Budget budget = {}) {
    // A new engine per script keeps variables, procedures and the Err state of one case from
    // reaching the next, so the rows of a table can run in any order or alone.
    Engine e;
    auto p = plat::makeObject<Printer>();
    // The last argument makes the object's members callable without its name: scripts write "Print
    // x", not "Out.Print x". Objects added with false further down, Remote and List, have to be
    // named in the script.
    e.addNamedItem("Out", p, true);
    // The limits have to be in place before execute, which is the call they govern. Callers that
    // pass no budget get the defaults of Budget.
    e.setBudget(budget);
    ScriptError err;
    // A script that does not parse returns here before anything runs, so a compile failure shows
    // no output even when earlier lines are valid. Lines count from 0: an error on the second line
    // ends in "@1".
    if (!e.parse(code, &err)) return "compile#" + std::to_string(err.number) + "@" + std::to_string(err.line);
    bool ok = e.execute(&err);
    // The output is copied whether or not the run succeeded. "Print 1" followed by a failing "x =
    // Nothing.Foo" therefore gives the line "1" and then "#91@1".
    std::string r = p->out;
    if (!ok) r += "#" + std::to_string(err.number) + "@" + std::to_string(err.line);
    e.close();
    return r;
}

// One table row. Both members point at string literals, which last for the whole program, so rows
// can be copied freely into the test parameters.
struct Case {
    const char* script;
    // Compared as a whole with the result of RunScript, so each printed line needs its closing
    // line break, and an expected failure needs both its number and its line counted from 0.
    const char* expected;
};

// Test names carry the case's number and the script's start in plain characters.
std::string ScriptStart(const char* script) {
    std::string s;
    // GoogleTest accepts only letters, digits and underscores in parameter names, so other
    // characters become '_': "Print 1 / 0" turns into "Print_1___0". The cut at 40 keeps names
    // short. The cast matters because isalnum is undefined for negative char values.
    for (const char* p = script; *p && s.size() < 40; ++p)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

// GoogleTest finds this overload through the namespace of Case, so it has to stay beside the type.
// Without it a parameter would be shown as the raw bytes of two pointers, which say nothing about
// the script and can differ between runs.
void PrintTo(const Case& c, std::ostream* os) { *os << ScriptStart(c.script); }

struct CaseName {
    // The index makes names unique within a table, as two scripts may share their first 40
    // characters. The first operator case becomes "0_Print_1___2___3___2". A row inserted in the
    // middle shifts the index, and so the name, of the rows after it.
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::to_string(info.index) + "_" + ScriptStart(info.param.script);
    }
};

// Holds no state of its own. The single Output test below runs once per row of each table that is
// instantiated with it.
class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, Output) {
    // The script is added to the failure message because the test name holds just its first 40
    // characters, with punctuation and line breaks replaced.
    EXPECT_EQ(RunScript(GetParam().script), GetParam().expected) << GetParam().script;
}

// Several rows pack many results into one line, so read the expected text piece by piece: "2119"
// is 2 for vbCrLf, 1 for vbCr, 1 for vbLf and 9 for the code of vbTab. A parameter without a
// keyword is by reference: "Inc a" changes the caller's 1 to 2, while ByVal leaves it at 1. A loop
// from 1 To 0 skips its body yet leaves i set to 1.
const Case kStatements[] = {
    {"Dim a, b\na = 1: b = 2\nPrint a + b", "3\n"},
    {"Option Explicit\nDim x\nx = 5\nPrint x", "5\n"},
    {"Option Explicit\ny = 5", "#500@1"},
    {"Option Explicit\nPrint zz", "#500@1"},
    {"x = 5\nPrint x", "5\n"},
    {"Print undefinedName", "\n"},
    {"Dim a(2)\na(0) = \"x\": a(2) = 3\nPrint UBound(a) & a(0) & a(1) & a(2)", "2x3\n"},
    {"Dim a()\nReDim a(1)\na(1) = 7\nReDim Preserve a(3)\nPrint a(1) & \"/\" & UBound(a)\nReDim a(0)\nPrint IsEmpty(a(0))",
     "7/3\nTrue\n"},
    {"Dim a(1)\nPrint a(2)", "#9@1"},
    {"If 1 < 2 Then Print \"yes\" Else Print \"no\"", "yes\n"},
    {"If False Then Print 1: Print 2 Else Print 3: Print 4", "3\n4\n"},
    {"x = 2\nIf x = 1 Then\n Print \"one\"\nElseIf x = 2 Then\n Print \"two\"\nElse\n Print \"other\"\nEnd If", "two\n"},
    {"If Null Then Print \"t\" Else Print \"f\"", "f\n"},
    {"Select Case 3\nCase 1, 2\n Print \"low\"\nCase 3\n Print \"three\"\nCase Else\n Print \"else\"\nEnd Select", "three\n"},
    {"Select Case \"b\"\nCase \"a\"\n Print 1\nCase Else\n Print \"else\"\nEnd Select", "else\n"},
    {"For i = 1 To 3\n Print i\nNext", "1\n2\n3\n"},
    {"For i = 10 To 1 Step -4\n Print i\nNext i", "10\n6\n2\n"},
    {"For i = 0 To 1 Step 0.5\n Print i\nNext", "0\n0.5\n1\n"},
    {"For i = 1 To 0\n Print i\nNext\nPrint i", "1\n"},
    {"For i = 1 To 10\n If i = 3 Then Exit For\nNext\nPrint i", "3\n"},
    {"For Each v In Array(1, \"b\", Null)\n Print TypeName(v)\nNext", "Integer\nString\nNull\n"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"k1\", 1\nd.Add \"k2\", 2\nFor Each k In d\n Print k & \"=\" & d(k)\nNext",
     "k1=1\nk2=2\n"},
    {"i = 0\nDo While i < 3\n i = i + 1\nLoop\nPrint i", "3\n"},
    {"i = 0\nDo Until i >= 2\n i = i + 1\nLoop\nPrint i", "2\n"},
    {"i = 5\nDo\n i = i + 1\nLoop While i < 3\nPrint i", "6\n"},
    {"i = 0\nDo\n i = i + 1\nLoop Until i = 4\nPrint i", "4\n"},
    {"i = 0\nDo\n i = i + 1\n If i = 7 Then Exit Do\nLoop\nPrint i", "7\n"},
    {"i = 0\nWhile i < 2\n i = i + 1\nWend\nPrint i", "2\n"},
    {"Sub Hello(n)\n Print \"hi \" & n\nEnd Sub\nHello \"a\"\nCall Hello(\"b\")\nHello(\"c\")", "hi a\nhi b\nhi c\n"},
    {"Function Sq(x)\n Sq = x * x\nEnd Function\nPrint Sq(4)", "16\n"},
    {"Function Fact(n)\n If n <= 1 Then\n  Fact = 1\n Else\n  Fact = n * Fact(n - 1)\n End If\nEnd Function\nPrint Fact(10)", "3628800\n"},
    {"Sub Inc(x)\n x = x + 1\nEnd Sub\na = 1\nInc a\nPrint a", "2\n"},
    {"Sub Inc(ByVal x)\n x = x + 1\nEnd Sub\na = 1\nInc a\nPrint a", "1\n"},
    {"Sub Inc(ByRef x)\n x = x + 1\nEnd Sub\na = 1\nCall Inc(a)\nPrint a", "2\n"},
    {"Sub S()\n Print 1\n Exit Sub\n Print 2\nEnd Sub\nS", "1\n"},
    {"Function F()\n F = 1\n Exit Function\n F = 2\nEnd Function\nPrint F()", "1\n"},
    {"Sub S\n Dim loc\n loc = 3\nEnd Sub\nS\nPrint IsEmpty(loc)", "True\n"},
    {"g = 1\nSub S\n g = g + 1\nEnd Sub\nS\nPrint g", "2\n"},
    {"Function F(a, b)\nEnd Function\nF 1", "#450@2"},
    {"' a comment\nPrint 1 ' trailing\nRem another\nPrint 2", "1\n2\n"},
    {"Print 1 + _\n  2", "3\n"},
    {"x = \"say \"\"hi\"\"\"\nPrint x", "say \"hi\"\n"},
    {"Print Year(#2021-06-09 10:18:14#) & \"/\" & Hour(#6/9/2021 10:18:14 AM#)", "2021/10\n"},
    {"Print Len(vbCrLf) & Len(vbCr) & Len(vbLf) & Asc(vbTab)", "2119\n"},
    {"Sub A\n Exit Sub\nEnd Sub\nA\nPrint \"ok\"", "ok\n"},
};
// The first argument becomes the prefix of the test names and must differ between tables that
// share this fixture. ValuesIn copies the rows, and CaseName supplies the last part of each name.
INSTANTIATE_TEST_SUITE_P(Statements, Conformance, ::testing::ValuesIn(kStatements), CaseName());

// Arrays of more than one dimension, fixed and dynamic arrays.
const Case kArrays[] = {
    {"Dim a(4,3)\nPrint UBound(a) & UBound(a, 1) & UBound(a, 2) & LBound(a, 2) & LBound(a)\na(4,3) = \"x\": a(0,1) = 1\nPrint a(4,3) & a(0,1) & IsEmpty(a(1,1))",
     "44300\nx1True\n"},
    {"Dim a(1,1)\nPrint a(2,0)", "#9@1"},
    {"Dim a(1,1)\nPrint a(1)", "#9@1"},
    {"Dim a(1,1)\nPrint UBound(a, 3)", "#9@1"},
    {"Dim a(1)\nPrint UBound(a, 0)", "#9@1"},
    {"ReDim a(2,1)\na(2,1) = 5: a(1,0) = 4\nReDim Preserve a(2,3)\nPrint a(2,1) & a(1,0) & UBound(a,2)\na(2,3) = 7\nPrint a(2,3)\nReDim Preserve a(3,3)",
     "543\n7\n#9@6"},
    {"ReDim a(1,1)\nReDim Preserve a(1)", "#9@1"},
    {"ReDim a(1,1)\na(0,0) = 1\nReDim a(2,2,2)\nPrint UBound(a,3) & IsEmpty(a(0,0,0))", "2True\n"},
    {"Dim a(1,2)\nFor Each v In a\n n = n + 1\nNext\nPrint n & TypeName(a) & IsArray(a)", "6Variant()True\n"},
    {"Dim a(1,1)\na(1,0) = \"b\"\nc = a\nc(1,0) = \"c\"\nPrint a(1,0) & c(1,0) & UBound(c, 2)", "bc1\n"},
    {"Dim a(3)\nReDim a(5)", "#10@1"},
    {"Dim a(3)\nOn Error Resume Next\nReDim Preserve a(5)\nPrint Err.Number & \" \" & Err.Description & \" \" & UBound(a)",
     "10 This array is fixed or temporarily locked 3\n"},
    {"Dim a()\nReDim a(2)\nReDim Preserve a(4)\nPrint UBound(a)\nReDim b(1)\nReDim b(3)\nPrint UBound(b)", "4\n3\n"},
    {"Sub S\n Dim loc(2)\n ReDim loc(3)\nEnd Sub\nS", "#10@2"},
};
// Bounds are the highest index, so "Dim a(1,2)" holds 2 * 3 = 6 elements and For Each counts 6.
// "Dim a(3)" makes a fixed array that ReDim refuses with error 10, while "Dim a()" or a first
// ReDim makes one that can change size. Assigning an array copies it: changing c(1,0) leaves
// a(1,0) as "b".
INSTANTIATE_TEST_SUITE_P(Arrays, Conformance, ::testing::ValuesIn(kArrays), CaseName());

// Declarations, procedures and arguments.
const Case kProcedures[] = {
    {"For i = \"3\" To \"1\" Step \"-1\"\n Print i\nNext", "3\n2\n1\n"},
    {"For i = \"1\" To \"10\" Step \"4\"\n Print i\nNext\nPrint TypeName(i)", "1\n5\n9\nDouble\n"},
    {"x = 1\nSub S\n x = 5\n If False Then\n  Dim x\n End If\n Print x\nEnd Sub\nS\nPrint x", "5\n1\n"},
    {"Option Explicit\nx = 2\nPrint x\nDim x", "2\n"},
    {"If False Then\n Sub Hidden\n  Print \"hidden\"\n End Sub\nEnd If\nHidden", "hidden\n"},
    {"For i = 1 To 1\n Function Twice(n)\n  Twice = n * 2\n End Function\nNext\nPrint Twice(4)", "8\n"},
    {"Sub One : Print \"one\" : End Sub\nOne\nFunction Two(x) : Two = x * 2 : End Function\nPrint Two(4)", "one\n8\n"},
    {"Sub A\n Print 1\nEnd Sub\nA\nSub A\n Print 2\nEnd Sub\nA", "2\n2\n"},
    {"Sub Inc(x)\n x = x + 1\nEnd Sub\na = 1\nInc (a)\nPrint a\nInc(a)\nPrint a\nInc a\nPrint a\nCall Inc((a))\nPrint a\nCall Inc(a)\nPrint a",
     "1\n1\n2\n2\n3\n"},
    {"Sub Add2(x, y)\n x = x + 1: y = y + 1\nEnd Sub\na = 1: b = 1\nAdd2 (a), b\nPrint a & b", "12\n"},
    {"Sub Inc(x)\n x = x + 1\nEnd Sub\nDim a(2)\na(1) = 5\nInc a(1)\nPrint a(1)\nDim m(1,1)\nCall Inc(m(1,1))\nPrint m(1,1)\nInc (a(1))\nPrint a(1)",
     "6\n1\n6\n"},
    {"Sub Grow(x)\n ReDim a(0)\n x = 9\nEnd Sub\nReDim a(3)\nGrow a(2)\nPrint UBound(a)", "0\n"},
    {"Sub Change(ByVal arr)\n arr(0) = \"changed\"\nEnd Sub\nSub ChangeRef(arr)\n arr(0) = \"changed\"\nEnd Sub\nDim a(1)\na(0) = \"kept\"\nChange a\nPrint a(0)\nChangeRef a\nPrint a(0)",
     "kept\nchanged\n"},
    {"Dim len, left\nlen = 3: left = \"L\"\nPrint len & left", "3L\n"},
    {"Function F(default, property, step)\n F = default + property + step\nEnd Function\nPrint F(1, 2, 3)\nDim step\nstep = 2\nFor i = 1 To 5 Step step\n Print i\nNext",
     "6\n1\n3\n5\n"},
};
// Parentheses around a lone argument pass a copy. In the Inc case "Inc (a)" and "Inc(a)" leave a
// at 1, "Inc a" makes it 2, "Call Inc((a))" keeps 2 and "Call Inc(a)" makes it 3. When a procedure
// is defined twice, the later definition serves calls placed before it too, hence "2" twice. The
// Grow case resizes an array while one of its elements is passed by reference, and the later write
// to that parameter must not disturb the new array.
INSTANTIATE_TEST_SUITE_P(Procedures, Conformance, ::testing::ValuesIn(kProcedures), CaseName());

const Case kOperators[] = {
    {"Print 1 + 2 * 3 ^ 2", "19\n"},
    {"Print -2 ^ 2", "4\n"},
    {"Print -3^2 & \" \" & 2 ^ -1 & \" \" & 10 - 3 ^ 2 & \" \" & -(3 ^ 2)", "9 0.5 1 -9\n"},
    {"Print &hffff& & \" \" & &hffff & \" \" & TypeName(&hffff&) & TypeName(&hff) & \" \" & &h10000", "65535 -1 LongInteger 65536\n"},
    {"Print (2 => 1) & (1 =< 1) & (1 >< 2) & (2 =< 1) & (1 => 2) & (1 >< 1)", "TrueTrueTrueFalseFalseFalse\n"},
    {"hi = \"there\"\nPrint \"x\" &hi", "xthere\n"},
    {"x =_\n  5\nPrint x +_\n 1", "6\n"},
    {"Print 2 ^ -1", "0.5\n"},
    {"Print 7 / 2", "3.5\n"},
    {"Print 7 \\ 2 & \" \" & -7 \\ 2 & \" \" & 7 \\ -2", "3 -3 -3\n"},
    {"Print 7 Mod 3 & \" \" & -7 Mod 3 & \" \" & 7 Mod -3 & \" \" & -7 Mod -3", "1 -1 1 -1\n"},
    {"Print 7.5 \\ 2 & \" \" & 6.5 Mod 4", "4 2\n"},
    {"Print 1 / 0", "#11@0"},
    {"Print 1 \\ 0", "#11@0"},
    {"Print 5 Mod 0", "#11@0"},
    {"Print 0 / 0", "#6@0"},
    {"Print \"a\" & 1 & True & Null & Empty", "a1True\n"},
    {"Print IsNull(Null & Null) & \" \" & TypeName(Null & \"\")", "True String\n"},
    {"Print \"1\" + 2 & \" \" & TypeName(\"1\" + 2)", "3 Double\n"},
    {"Print \"1\" + \"2\"", "12\n"},
    {"Print \"x\" + 1", "#13@0"},
    {"Print IsNull(1 + Null) & IsNull(Null * 2) & IsNull(-Null) & IsNull(Null = Null)", "TrueTrueTrueTrue\n"},
    {"Print Empty + 1 & TypeName(Empty + Empty) & (Empty = 0) & (Empty = \"\")", "1IntegerTrueTrue\n"},
    {"Print TypeName(32767 + 1) & TypeName(1 + 1) & TypeName(2147483647 + 1) & TypeName(1.5 + 1)", "LongIntegerDoubleDouble\n"},
    {"Print (1 = 1) & \" \" & (1 <> 1) & \" \" & (2 < 3) & (3 > 2) & (2 <= 2) & (2 >= 3)", "True False TrueTrueTrueFalse\n"},
    {"Print (\"abc\" < \"abd\") & (\"B\" < \"a\") & (\"a\" = \"A\") & (\"\" < \"a\")", "TrueTrueFalseTrue\n"},
    {"x = 5\ny = \"5\"\nPrint (x < y) & (x = y)", "TrueFalse\n"},
    {"Print (True And False) & (True Or False) & (True Xor True) & (Not True)", "FalseTrueFalseFalse\n"},
    {"Print (12 And 10) & \" \" & (12 Or 3) & \" \" & (6 Xor 3) & \" \" & (Not 0)", "8 15 5 -1\n"},
    {"Print (Null And False) & \"|\" & IsNull(Null And True) & \"|\" & (Null Or True) & \"|\" & IsNull(Null Or False) & \"|\" & IsNull(Not Null)",
     "False|True|True|True|True\n"},
    {"Set a = CreateObject(\"Scripting.Dictionary\")\nSet b = a\nSet c = CreateObject(\"Scripting.Dictionary\")\nPrint (a Is b) & (a Is c) & (a Is Nothing)\nSet a = Nothing\nPrint a Is Nothing",
     "TrueFalseFalse\nTrue\n"},
    {"Print 1 Is 2", "#424@0"},
    {"Print #1/2/2020# + 1", "1/3/2020\n"},
    {"Print #1/3/2020# - #1/1/2020#", "2\n"},
    {"Print -32768 - 1 & TypeName(-32768 - 1)", "-32769Long\n"},
};
INSTANTIATE_TEST_SUITE_P(Operators, Conformance, ::testing::ValuesIn(kOperators), CaseName());

// Halves round to the even neighbour: 2.5, 3.5, -2.5 and "7" through CInt give 2, 4, -2 and 7,
// printed together as "24-27". Int goes down and Fix goes towards zero, so -2.7 becomes -3 and -2.
// Text that is not a number raises 13, a number out of range 6, and Null 94.
const Case kConversions[] = {
    {"Print CInt(2.5) & CInt(3.5) & CInt(-2.5) & CInt(\"7\")", "24-27\n"},
    {"Print CLng(1.5) & \" \" & CLng(2.5) & \" \" & CLng(\"  12  \")", "2 2 12\n"},
    {"Print CInt(40000)", "#6@0"},
    {"Print CInt(\"abc\")", "#13@0"},
    {"Print CInt(Null)", "#94@0"},
    {"Print CStr(True) & CStr(1.25) & CStr(-0.5) & CStr(1E+20)", "True1.25-0.51E+20\n"},
    {"Print CStr(Null)", "#94@0"},
    {"Print CDbl(\"1.5\") * 2 & \" \" & CDbl(True)", "3 -1\n"},
    {"Print CBool(0) & CBool(-3) & CBool(\"true\") & CBool(\"0\")", "FalseTrueTrueFalse\n"},
    {"Print CBool(\"maybe\")", "#13@0"},
    {"Print CBool(\"#TRUE#\") & CBool(\"#false#\")", "TrueFalse\n"},
    {"Print CDate(\"1\") & \"|\" & CDate(\"1.5\")", "12/31/1899|12/31/1899 12:00:00 PM\n"},
    {"Print IsNumeric(Nothing) & IsNumeric(CreateObject(\"Scripting.Dictionary\"))", "FalseFalse\n"},
    {"Print CDate(\"2021-06-09 10:18:14\")", "6/9/2021 10:18:14 AM\n"},
    {"Print CDate(\"12/25/2020\") & \"|\" & CDate(\"13:05:00\")", "12/25/2020|1:05:00 PM\n"},
    {"Print Int(2.7) & Int(-2.7) & Fix(-2.7) & Abs(-3) & Abs(-2.5)", "2-3-232.5\n"},
    {"Print Round(2.5) & Round(3.5) & Round(-2.5) & \" \" & Round(1.2345, 2) & \" \" & Round(0.125, 2)", "24-2 1.23 0.12\n"},
    {"Print IsEmpty(x) & IsEmpty(\"\") & IsNull(Null) & IsNull(Empty)", "TrueFalseTrueFalse\n"},
    {"Print IsNumeric(\"12.5\") & IsNumeric(\"abc\") & IsNumeric(3) & IsNumeric(Empty) & IsNumeric(\"\")", "TrueFalseTrueTrueFalse\n"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nPrint IsObject(d) & IsObject(1) & IsArray(Array()) & IsArray(\"a\")", "TrueFalseTrueFalse\n"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nPrint TypeName(1) & \" \" & TypeName(70000) & \" \" & TypeName(1.5) & \" \" & TypeName(\"s\") & \" \" & TypeName(True) & \" \" & TypeName(Empty) & \" \" & TypeName(Null) & \" \" & TypeName(Array()) & \" \" & TypeName(d) & \" \" & TypeName(Nothing) & \" \" & TypeName(Now)",
     "Integer Long Double String Boolean Empty Null Variant() Dictionary Nothing Date\n"},
};
// Dates are day counts with the time as the fraction: 1 is 12/31/1899 and 1.5 is noon of that day.
// The text form leaves out a time of midnight, and for "13:05:00" it leaves out the date.
INSTANTIATE_TEST_SUITE_P(Conversions, Conformance, ::testing::ValuesIn(kConversions), CaseName());

// DateAdd keeps to the end of a shorter month, so January 31 plus one month is February 28.
// DateDiff counts calendar boundaries crossed, not elapsed time: December 31 to January 1 is one
// month and also one year. Reading a missing Dictionary key adds it with an Empty value, which is
// why the count goes from 3 to 4 after d("missing").
const Case kFunctions[] = {
    {"Print Len(\"abc\") & Len(\"\") & IsNull(Len(Null)) & Len(123)", "30True3\n"},
    {"Print Left(\"hello\", 2) & \"|\" & Right(\"hello\", 3) & \"|\" & Left(\"hi\", 10) & \"|\" & Mid(\"hello\", 2, 3) & \"|\" & Mid(\"hello\", 4) & \"|\" & Mid(\"hi\", 5) & \"|\"",
     "he|llo|hi|ell|lo||\n"},
    {"Print Left(\"a\", -1)", "#5@0"},
    {"Print InStr(\"hello\", \"l\") & InStr(3, \"hello\", \"l\") & InStr(\"hello\", \"z\") & InStr(\"Hello\", \"h\") & InStr(1, \"Hello\", \"h\", 1) & InStr(\"abc\", \"\")",
     "330011\n"},
    {"Print IsNull(InStr(Null, \"a\")) & InStrRev(\"a.b.c\", \".\") & InStrRev(\"a.b.c\", \".\", 3) & InStrRev(\"abc\", \"z\")", "True420\n"},
    {"Print Replace(\"a-b-c\", \"-\", \"+\") & \" \" & Replace(\"a-b-c\", \"-\", \"\", 1, 1) & \" \" & Replace(\"aXbx\", \"x\", \"_\", 1, -1, 1) & \" \" & Replace(\"abc\", \"\", \"z\")",
     "a+b+c ab-c a_b_ abc\n"},
    {"Print \"[\" & Trim(\"  a b  \") & \"][\" & LTrim(\"  a \") & \"][\" & RTrim(\" a  \") & \"]\"", "[a b][a ][ a]\n"},
    {"Print UCase(\"aBc\") & LCase(\"AbC\") & IsNull(UCase(Null))", "ABCabcTrue\n"},
    {"Print \"[\" & Space(3) & \"]\" & String(3, \"xy\") & String(2, 65)", "[   ]xxxAA\n"},
    {"Print StrComp(\"a\", \"b\") & StrComp(\"b\", \"a\") & StrComp(\"a\", \"a\") & StrComp(\"A\", \"a\", 1) & StrComp(\"A\", \"a\")", "-1100-1\n"},
    {"a = Split(\"a,b,,c\", \",\")\nPrint UBound(a) & \":\" & Join(a, \"|\")", "3:a|b||c\n"},
    {"a = Split(\"a b c\")\nPrint UBound(a) & Join(a)", "2a b c\n"},
    {"a = Split(\"a,b,c\", \",\", 2)\nPrint a(1)", "b,c\n"},
    {"a = Split(\"\")\nPrint UBound(a)", "-1\n"},
    {"a = Array(1, 2, 3)\nPrint LBound(a) & UBound(a) & a(1) & Join(a, \"\")", "022123\n"},
    {"Print UBound(\"x\")", "#13@0"},
    {"Print Chr(65) & Asc(\"a\") & Hex(255) & Hex(-1) & Hex(70000)", "A97FFFFFF11170\n"},
    {"Print Asc(\"\")", "#5@0"},
    {"Print InStr(1, \"a\", \"b\", 2)", "#5@0"},
    {"Print InStr(1, Null, \"b\", -1)", "#5@0"},
    {"Print InStrRev(\"a\", \"b\", -1, 3)", "#5@0"},
    {"x = Split(\"a\", \",\", -1, 2)", "#5@0"},
    {"x = Replace(\"a\", \"b\", \"c\", 1, -1, 5)", "#5@0"},
    {"Print StrComp(\"a\", \"b\", 7)", "#5@0"},
    {"x = Replace(Null, \"a\", \"b\")", "#94@0"},
    {"x = Replace(\"a\", Null, \"b\")", "#94@0"},
    {"x = Split(Null)", "#94@0"},
    {"x = Split(\"a b\", Null)", "#94@0"},
    {"x = Mid(\"abc\", 1, Null)", "#94@0"},
    {"x = InStr(Null, \"abc\", \"b\")", "#94@0"},
    {"d = #2021-06-09 10:18:14#\nPrint Year(d) & \" \" & Month(d) & \" \" & Day(d) & \" \" & Hour(d) & \" \" & Minute(d) & \" \" & Second(d) & \" \" & Weekday(d) & \" \" & Weekday(d, 2)",
     "2021 6 9 10 18 14 4 3\n"},
    {"Print DateAdd(\"d\", 1, #2021-12-31#) & \"|\" & DateAdd(\"m\", 1, #2021-01-31#) & \"|\" & DateAdd(\"yyyy\", -1, #2020-02-29#) & \"|\" & DateAdd(\"h\", 3, #2021-01-01 22:00:00#)",
     "1/1/2022|2/28/2021|2/28/2019|1/2/2021 1:00:00 AM\n"},
    {"Print DateDiff(\"d\", #2021-01-01#, #2021-03-01#) & \" \" & DateDiff(\"m\", #2020-12-31#, #2021-01-01#) & \" \" & DateDiff(\"yyyy\", #2020-12-31#, #2021-01-01#) & \" \" & DateDiff(\"n\", #2021-01-01 10:00:00#, #2021-01-01 11:30:00#) & \" \" & DateDiff(\"s\", #2021-01-01#, #2021-01-02#)",
     "59 1 1 90 86400\n"},
    {"n = Now\nPrint (Year(n) >= 2024) & TypeName(Date) & TypeName(Time) & (Int(CDbl(Date)) = CDbl(Date))", "TrueDateDateTrue\n"},
    {"Set d = CreateObject(\"scripting.dictionary\")\nd.Add \"a\", 1\nd(\"b\") = 2\nd.Item(\"c\") = 3\nPrint d.Count & d.Exists(\"a\") & d.Exists(\"z\") & d.Item(\"b\")\nx = d(\"missing\")\nPrint d.Count & IsEmpty(x)\nd.Remove \"a\"\nk = d.Keys\nit = d.Items\nPrint Join(k, \",\") & \"=\" & it(0)\nd.RemoveAll\nPrint d.Count",
     "3TrueFalse2\n4True\nb,c,missing=2\n0\n"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"a\", 2", "#457@2"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.CompareMode = 1\nd.Add \"Key\", 1\nPrint d.Exists(\"KEY\") & d.CompareMode", "True1\n"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Remove \"nope\"", "#32811@1"},
    {"Set o = CreateObject(\"No.Such.Class\")", "#429@0"},
};
// These rows also need CreateObject to supply a working Scripting.Dictionary, whose own errors,
// such as 457 for a duplicate key and 32811 for removing an unknown one, must reach the script
// unchanged.
INSTANTIATE_TEST_SUITE_P(Functions, Conformance, ::testing::ValuesIn(kFunctions), CaseName());

// An error in a procedure without its own handler ends that procedure, and the caller goes on
// after the call: Bad prints nothing and Err.Number is 11. A failing If condition skips its Then
// part. Err.Raise turns codes such as &h800A000B into the plain number in their low 16 bits, here
// 11, while &hFFFFFFFF stays -1.
const Case kErrors[] = {
    {"On Error Resume Next\nx = 1 / 0\nPrint Err.Number & \" \" & Err.Description\nErr.Clear\nPrint Err.Number\nPrint \"after\"",
     "11 Division by zero\n0\nafter\n"},
    {"On Error Resume Next\nx = CInt(\"z\")\nPrint Err\nOn Error GoTo 0\nPrint Err.Number\ny = 1 / 0\nPrint \"never\"", "13\n0\n#11@5"},
    {"Sub Bad\n x = 1 / 0\n Print \"not here\"\nEnd Sub\nOn Error Resume Next\nBad\nPrint Err.Number", "11\n"},
    {"Sub Guarded\n On Error Resume Next\n x = 1 / 0\n Print \"inside \" & Err.Number\nEnd Sub\nGuarded\nPrint \"out\"", "inside 11\nout\n"},
    {"On Error Resume Next\nIf 1 / 0 Then Print \"then\"\nPrint \"next \" & Err.Number", "next 11\n"},
    {"On Error Resume Next\nErr.Raise 1234, \"me\", \"custom\"\nPrint Err.Number & Err.Description", "1234custom\n"},
    {"On Error Resume Next\nErr.Raise -1\nPrint Err.Number & \"|\" & Err.Description & \"|\" & Err.Source", "-1|Unknown runtime error|Microsoft VBScript runtime error\n"},
    {"On Error Resume Next\nErr.Raise 0\nPrint Err.Number & \" \" & Err.Description", "5 Invalid procedure call or argument\n"},
    {"On Error Resume Next\nErr.Raise &h8007000E&\nPrint Err.Number & \" \" & Err.Description\nErr.Raise &h800A000B&\nPrint Err.Number\nErr.Raise &hFFFFFFFF&\nPrint Err.Number",
     "7 Out of memory\n11\n-1\n"},
    {"On Error Resume Next\nx = 1 / 0\nPrint Err.Source\nErr.Raise 70000\nPrint Err.Number & \" \" & Err.Description", "Microsoft VBScript runtime error\n70000 Unknown runtime error\n"},
    {"On Error Resume Next\nErr.Raise 600, \"src\", \"desc\", \"help.chm\", 42\nPrint Err.Number & Err.Source & Err.Description & Err.HelpFile & Err.HelpContext\nErr.Clear\nPrint \"[\" & Err.HelpFile & Err.HelpContext & \"]\"",
     "600srcdeschelp.chm42\n[0]\n"},
    {"Err.Raise 0", "#5@0"},
    {"Print 1\nx = Nothing.Foo", "1\n#91@1"},
    {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.NoSuchMember", "#438@1"},
    {"Print 1\nPrint Foo(1)", "1\n#13@1"},
    {"x = 5\nx.Bar = 1", "#424@1"},
    {"Function R(n)\n R = R(n + 1)\nEnd Function\nR 1", "#28@1"},
};
// The last row recurses without end and must stop with script error 28 while the test process
// lives on, so the engine has to limit call depth before the native stack runs out.
INSTANTIATE_TEST_SUITE_P(Errors, Conformance, ::testing::ValuesIn(kErrors), CaseName());

// Constructs outside the language subset, and broken syntax: compile errors, never a crash.
const Case kCompileErrors[] = {
    {"Class Foo\nEnd Class", "compile#1002@0"},
    {"With x\nEnd With", "compile#1002@0"},
    {"Const a = 1", "compile#1002@0"},
    {"x = Eval(\"1\")", "compile#1002@0"},
    {"Randomize", "compile#1002@0"},
    {"x = Sqr(4)", "compile#1002@0"},
    {"x = 1 Eqv 2", "compile#1002@0"},
    {"Set x = New Foo", "compile#1002@0"},
    {"On Error GoTo Handler", "compile#1002@0"},
    {"Private x", "compile#1002@0"},
    {"ReDim x()", "compile#1002@0"},
    {"Dim x\nReDim Preserve x()", "compile#1002@1"},
    {"Dim a, b()\nReDim a(1), b()", "compile#1002@1"},
    {"Dim a(1,)", "compile#1002@0"},
    {"Dim a(, 1)", "compile#1002@0"},
    {"Dim x\nDim x", "compile#1041@1"},
    {"Sub S(a)\n Dim a\nEnd Sub", "compile#1041@1"},
    {"Print 1\nIf x Then\nPrint 2", "compile#1013@2"},
    {"For i = 1 To 2\nPrint i", "compile#1000@1"},
    {"Do\nPrint 1", "compile#1000@1"},
    {"x = \"unterminated", "compile#1033@0"},
    {"x = (1 + ", "compile#1035@0"},
    {"x = 1 +* 2", "compile#1035@0"},
    {"Exit For", "compile#1039@0"},
    {"Sub A\nSub B\nEnd Sub\nEnd Sub", "compile#1002@1"},
    {"x = 1 $ 2", "compile#1032@0"},
    {"Print 1\nOption Explicit", "compile#1002@1"},
    {"End", "compile#1002@0"},
    {"For i = 1 To 2\nNext j", "compile#1002@1"},
};
INSTANTIATE_TEST_SUITE_P(CompileErrors, Conformance, ::testing::ValuesIn(kCompileErrors), CaseName());

TEST(Budget, EndlessLoopEndsWithScriptError) {
    // The second budget value limits the work done instead of the time. With ten seconds allowed,
    // 100000 should run out first, so the result does not hang on the speed of the machine.
    EXPECT_EQ(RunScript("Do\nLoop", {std::chrono::milliseconds(10000), 100000}), "#1999@0");
    EXPECT_EQ(RunScript("On Error Resume Next\nWhile True\n x = x + 1\nWend", {std::chrono::milliseconds(10000), 100000}), "#1999@1");
}

// Texts have a size limit (64 MB unless the budget says otherwise): a string that keeps
// doubling ends with "Out of memory" and the texts made up to the limit stay usable.
TEST(Budget, TextsStopAtTheLimit) {
    // The third value is the text limit. At 4096 the cases reach it after a few short steps
    // instead of building texts of many megabytes.
    const ndxscript::Budget small{std::chrono::milliseconds(10000), 100000, 4096};
    // The limit itself is allowed and one more is not. Doubling "x" reaches 2^12 = 4096 on the
    // twelfth pass; the thirteenth would need 8192 and raises 7, leaving s at 4096. Likewise 4095
    // characters plus "1" fit, and adding "2" fails. Join accepts 2 * 1500 = 3000 but refuses
    // 4500, and Replace would need 100 * 100 = 10000.
    const Case cases[] = {
        {"s = \"x\"\nDo\n s = s & s\nLoop", "#7@2"},
        {"On Error Resume Next\ns = \"x\"\nFor i = 1 To 20\n s = s & s\nNext\nPrint Err.Number & \" \" & Len(s)", "7 4096\n"},
        {"Print Len(Space(4096))\nx = Space(4097)", "4096\n#7@1"},
        {"x = String(5000, \"a\")", "#7@0"},
        {"x = Replace(String(100, \"a\"), \"a\", Space(100))", "#7@0"},
        {"s = Space(1500)\nPrint Len(Join(Array(s, s), \"\"))\nx = Join(Array(s, s, s), \"\")", "3000\n#7@2"},
        {"s = Space(4095)\nx = s & 1\nx = x & 2", "#7@2"},
    };
    // These rows run in a plain loop because the Conformance fixture uses the default budget. The
    // script in the message tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(RunScript(c.script, small), c.expected) << c.script;
    EXPECT_EQ(ndxscript::Budget{}.text, ndxscript::kMaxText);
    // 64 * 1024 * 1024 is 67108864, so this asks for one character more than the default limit.
    // The size has to be checked before the text is built.
    EXPECT_EQ(RunScript("x = Space(67108865)"), "#7@0");
}

TEST(Budget, TimeLimitUsesTheInjectedClock) {
    Engine e;
    auto t = std::chrono::steady_clock::time_point{};
    // Time moves on 5 ms per reading, so the 1000 ms limit is passed after about 200 readings with
    // no real waiting. The clock refers to the local t, which must therefore be alive while the
    // script runs.
    e.setClock([&t] {
        t += std::chrono::milliseconds(5);
        return t;
    });
    // The largest possible work limit takes that check out of play, so the 1999 expected below can
    // come only from the clock.
    e.setBudget({std::chrono::milliseconds(1000), UINT64_MAX});
    ScriptError err;
    ASSERT_TRUE(e.parse("Do\n i = i + 1\nLoop", &err));
    EXPECT_FALSE(e.execute(&err));
    EXPECT_EQ(err.number, 1999);
}

// Stands in for an object of another program: reports the thread's call time-out, or
// fails as a call that timed out a second later.
class Remote : public ndxscript::ScriptObject {
public:
    // Takes the address of the test's clock variable, not a copy, so that Hang can move the same
    // time the engine reads.
    explicit Remote(std::chrono::steady_clock::time_point* clock) : ScriptObject({"Timeout", "Hang"}), clock_(clock) {}

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind, std::span<plat::Variant>, plat::Variant* r) override {
        // Names are numbered by their place in the constructor's list: 0 is Timeout, 1 is Hang.
        // Reordering that list would swap the two.
        if (id == 1) {
            *clock_ += std::chrono::milliseconds(1000);
            // The engine has to turn this result into script error 287 while the page still has
            // time, or into the end of the page once it has none.
            return plat::RPC_E_TIMEOUT;
        }
        // The result slot can be null when the caller wants no value, so it is tested before
        // writing. The time-out is read during the call, when the engine's setting for this thread
        // is in force.
        if (r) *r = plat::Variant(int32_t(plat::callTimeout()));
        return plat::S_OK;
    }

private:
    // Not owned. It is read just in member(), so the variable has to be valid while a script runs.
    std::chrono::steady_clock::time_point* clock_;
};

TEST(Budget, CallsToOtherProgramsWaitNoLongerThanThePage) {
    // Taken before the run so that the last check can show that execute puts the thread's own
    // time-out back, even though this run ends in an error.
    const int before = plat::callTimeout();
    Engine e;
    auto p = plat::makeObject<Printer>();
    e.addNamedItem("Out", p, true);
    auto t = std::chrono::steady_clock::time_point{};
    e.addNamedItem("Remote", plat::makeObject<Remote>(&t), false);
    // Unlike the clock of the previous test, this one stands still between calls; time passes only
    // when Hang adds its second. That makes the printed 1500 exact.
    e.setClock([&t] { return t; });
    // Traced through the script: Timeout reports the full 1500 ms, the first Hang moves the clock
    // to 1000 and leaves 500, so it is an ordinary error, and the second moves it to 2000, past
    // the limit.
    e.setBudget({std::chrono::milliseconds(1500), UINT64_MAX});
    ScriptError err;
    // A time-out within the page's time is an ordinary error; once the time is out it
    // ends the page as the budget does, past On Error Resume Next.
    ASSERT_TRUE(e.parse("Print Remote.Timeout\nOn Error Resume Next\nRemote.Hang\nPrint Err.Number\nRemote.Hang\nPrint \"not here\"", &err));
    ASSERT_FALSE(e.execute(&err));
    // 287 is the time-out as the script sees it through Err.Number. The missing last line shows
    // that the second Hang ended the run despite On Error Resume Next.
    EXPECT_EQ(p->out, "1500\n287\n");
    EXPECT_EQ(err.number, 1999);
    EXPECT_EQ(plat::callTimeout(), before);
}

TEST(Errors, ReportSourceLineAndDescription) {
    Engine e;
    ScriptError err;
    // The lines end in CR LF here, unlike in the tables. Each pair must count as one line break,
    // and the CR must not stay in the reported source line.
    ASSERT_TRUE(e.parse("a = 1\r\nb = 2\r\nc = a / 0\r\n", &err));
    EXPECT_FALSE(e.execute(&err));
    // Lines count from 0, so the third line is 2.
    EXPECT_EQ(err.line, 2);
    EXPECT_EQ(err.sourceLine, "c = a / 0");
    EXPECT_EQ(err.description, "Division by zero");
}

TEST(Errors, DeepNestingIsACompileErrorNotACrash) {
    // The parentheses are balanced, so the text is well formed and the expected error can come
    // only from a limit on nesting. Without one, a parser that calls itself per level could run
    // out of native stack.
    std::string deep = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix and leaves the error number and line open.
    EXPECT_EQ(RunScript(deep).rfind("compile#", 0), 0u);
    std::string ifs;
    // The blocks are left unclosed, so this is a compile error at any depth. The point is that the
    // parser still gets to report it after thousands of open levels.
    for (int i = 0; i < 5000; ++i) ifs += "If True Then\n";
    EXPECT_EQ(RunScript(ifs).rfind("compile#", 0), 0u);
}

// Objects are called by member name, their default member included, with out parameters.
TEST(Dispatch, EnumeratorNextWritesThroughAVariable) {
    // A name in square brackets is refused while parsing with 1032, the same error that "x = 1 $
    // 2" gives, so a script cannot reach the enumerator by that route.
    EXPECT_EQ(RunScript("Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"x\", 1\nSet e = d.[_NewEnum]"),
              "compile#1032@2");
    Engine e;
    auto p = plat::makeObject<Printer>();
    e.addNamedItem("Out", p, true);
    // The test sets up its own engine because RunScript offers no way to add a second object. The
    // list holds two values, so the loop below has to end on the third Next.
    e.addNamedItem("List", plat::makeObject<ndxscript::ListEnumerator>(std::vector<plat::Variant>{plat::Variant("a"), plat::Variant("b")}), false);
    ScriptError err;
    // Next puts the element into the caller's variable v and returns whether there was one, which
    // prints "a" and "b". Reset goes back to the start, Skip 1 passes over "a", and the last Next,
    // called as a statement with its result dropped, still fills v with "b".
    ASSERT_TRUE(e.parse("Do While List.Next(v)\n Print v\nLoop\nSet c = List.Clone()\nList.Reset\nList.Skip 1\nList.Next v\nPrint v", &err));
    ASSERT_TRUE(e.execute(&err)) << err.description;
    EXPECT_EQ(p->out, "a\nb\nb\n");
}

} // namespace
