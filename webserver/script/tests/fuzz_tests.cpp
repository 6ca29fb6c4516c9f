// Parse-and-run over generated scripts: seeds that touch every statement and built-in
// group, mutated by cutting, doubling, splicing and inserting language words and
// symbols. Every input must end as a compile error, a run-time error or a finished run
// within a small budget, never as a crash (the sanitizers of the test build catch reads
// out of bounds). The generator is seeded, so a failure names an input that repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plat/com/runtime.h"
#include "script/script.h"

namespace {

class Sink : public ndxscript::ScriptObject {
public:
    Sink() : ScriptObject({"Print"}) {}

protected:
    plat::HResult member(plat::DispId, plat::InvokeKind, std::span<plat::Variant> args, plat::Variant*) override {
        for (auto& a : args) written_ += ndxscript::ToText(a).size();
        return plat::S_OK;
    }

private:
    size_t written_ = 0;
};

// One input through the whole engine; the budget keeps runaway loops and texts small.
void RunOne(const std::string& code) {
    ndxscript::Engine e;
    e.addNamedItem("Out", plat::makeObject<Sink>(), true);
    e.setBudget({std::chrono::milliseconds(200), 5000, 64 * 1024});
    ndxscript::ScriptError err;
    if (e.parse(code, &err)) e.execute(&err);
    e.close();
}

const char* const kSeeds[] = {
    "Dim a(2, 3)\nReDim Preserve a(2, 5)\na(1, 1) = \"x\"\nPrint UBound(a, 2) & a(1, 1)",
    "ReDim b(3)\nFor Each v In b\n Print v\nNext\nReDim Preserve b(1)",
    "Function F(ByVal x, y)\n y = y + 1\n F = x * 2\nEnd Function\nz = 1\nPrint F((z), z) & z",
    "Sub S(a)\n Dim t\n a(0) = a(0) & \"!\"\nEnd Sub\nDim q(1)\nS q\nCall S(q)\nPrint q(0)",
    "On Error Resume Next\nErr.Raise &h8007000E&, \"src\", \"d\"\nPrint Err.Number & Err.Source\nErr.Clear",
    "Select Case x\nCase 1, 2\n Print 1\nCase Else\n Print 2\nEnd Select",
    "i = 0\nDo While i < 3\n i = i + 1\n If i = 2 Then Exit Do\nLoop\nWhile i > 0\n i = i - 1\nWend",
    "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"k\", Array(1, 2)\nPrint d(\"k\")(1) & d.Count",
    "s = Split(\"a,b,c\", \",\")\nPrint Join(s, \"-\") & Replace(\"abc\", \"b\", \"x\", 1, -1, 1) & InStrRev(\"abcb\", \"b\")",
    "x = -3^2 + &hff& * 2 \\ 3 Mod 2\nPrint x => 1, x >< 2, \"a\" &hi, CDate(\"1\")",
    "For i = \"1\" To \"5\" Step \"2\"\n Print Mid(\"hello\", i, 2)\nNext",
    "If a Then Print 1 Else Print 2\nIf b Then\n Sub Late : Print 3 : End Sub\nEnd If\nLate",
    "Print DateAdd(\"m\", 1, #1/31/2021#) & DateDiff(\"d\", Now, Date) & Year(#2020-02-29#)",
    "x = 1 + _\n 2\nPrint CBool(\"#TRUE#\") & IsNumeric(Nothing) & TypeName(Null) & Hex(-1)",
};

const char* const kWords[] = {
    "Dim ", "ReDim ", "Preserve ", "(", ")", "()", "(,)", ",", " = ", "If ", " Then", "Else", "End If",
    "For ", " To ", " Step ", "Next", "Each ", " In ", "Do", "Loop", "While ", "Wend", "Sub ", "Function ",
    "End Sub", "End Function", "Call ", "Exit For", "Exit Do", "Set ", "Nothing", "Null", "Empty", "\n",
    ":", "_\n", "\"", "#", "&h", "&", "^", "-", "*", "\\", " Mod ", "UBound(", "Array(", "Err.Raise ",
    "On Error Resume Next\n", "Select Case ", "Case ", "1", "-1", "65536", "a", "a(1, 2)", "'",
};

std::string Mutate(std::string s, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const size_t at = pick(s.size() + 1);
        switch (rng() % 7) {
        case 0: s.insert(at, kWords[pick(std::size(kWords))]); break;
        case 1: s.erase(at, pick(12)); break;
        case 2: s.insert(at, s.substr(pick(s.size() + 1), pick(24))); break;
        case 3:
            if (!s.empty()) s[pick(s.size())] = char(rng() % 128);
            break;
        case 4: {
            const std::string other = kSeeds[pick(std::size(kSeeds))];
            s = s.substr(0, at) + other.substr(pick(other.size() + 1));
            break;
        }
        case 5: {
            // Empty a pair of parentheses: bounds, argument lists, groups.
            const size_t open = s.find('(', at);
            const size_t close = open == std::string::npos ? open : s.find(')', open);
            if (close != std::string::npos) s.erase(open + 1, close - open - 1);
            break;
        }
        default:
            if (!s.empty()) s[pick(s.size())] = "()\n,:\"_#&"[pick(10)];
            break;
        }
    }
    return s;
}

TEST(Fuzz, ParseAndRunNeverCrash) {
    std::mt19937 rng(20261215);
    for (const char* seed : kSeeds) RunOne(seed);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = Mutate(kSeeds[rng() % std::size(kSeeds)], rng);
        SCOPED_TRACE(input);
        RunOne(input);
    }
}

} // namespace
