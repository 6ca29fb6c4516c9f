/*
 * Evaluates the arithmetic texts that designs use for sizes and positions. CExpressionParser reads
 * a text character by character and keeps two stacks, values and pending operators, where "#"
 * marks the bottom and each open parenthesis. Operators are applied once one of lower or equal
 * precedence, or the end of the group, follows. CUnitParser supplies its own rules for names,
 * percentages and variables such as "this.width". _CColorRef stores a text and evaluates it
 * through CUnitParser into an int. The parsers share one log function and one locked set of texts
 * already reported.
 */
#include "design/expression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>

#include "design/colorref.h"
#include "design/frame.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/ui/window.h"
#include "store/sysvars.h"

namespace {

// Deep enough for any design; keeps a hostile text from exhausting the stack.
constexpr int kMaxDepth = 200;

// A string_view need not end in a zero byte, so the length is passed as the precision.
void StdErrLog(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

// Never null, because SetDesignLog puts StdErrLog back when given null; ReportExpected therefore
// calls it without a test.
DesignLogFn g_log = &StdErrLog;
std::mutex g_reportedLock;
std::set<std::string, std::less<>> g_reported;  // expression texts already reported

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

double RectProperty(const plat::Rect& rc, std::string_view prop) {
    if (prop == "left") return rc.left;
    if (prop == "top") return rc.top;
    if (prop == "right") return rc.right;
    if (prop == "bottom") return rc.bottom;
    // Widening to double before subtracting avoids integer overflow for extreme coordinates.
    if (prop == "width") return static_cast<double>(rc.right) - rc.left;
    if (prop == "height") return static_cast<double>(rc.bottom) - rc.top;
    return -1;
}

}  // namespace

void SetDesignLog(DesignLogFn fn) { g_log = fn ? fn : &StdErrLog; }

// Takes degrees: 90 is scaled to about half of pi. The "sin" and "cos" of an expression take
// radians instead.
double DegSin(double degrees) { return std::sin(degrees / 90.0 * 1.57079632675); }
double DegCos(double degrees) { return std::cos(degrees / 90.0 * 1.57079632675); }

// Drops the fraction towards zero, so 7.9 gives 7 and -7.9 gives -7. Values beyond the int range
// are clamped first, since converting them directly is undefined; infinity and NaN give 0.
int TruncateResult(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int>(v);
}

// --- vocabulary -------------------------------------------------------------------------

bool CExpressionParser::IsBinaryOperator(std::string_view op) {
    // "log" and "rt" are listed here as well as among the functions: they are written before their
    // arguments, but ApplyTop must take two values for them.
    return op == "*" || op == "/" || op == "-" || op == "+" || op == "^" || op == "=" ||
           op == "log" || op == "rt";
}

bool CExpressionParser::IsOperandEnd(std::string_view t) {
    // Characters after which CheckImplicitProduct must not insert a "*". The blank matters because
    // Prepare turns a tab into one.
    return t == "#" || t == ";" || t == "=" || t == " " || t == "," || t == ")";
}

bool CExpressionParser::IsPostfixOperator(std::string_view op) { return op == "!"; }

bool CExpressionParser::IsFunction(std::string_view name) const {
    static constexpr std::string_view kFunctions[] = {
        "sin", "cos", "tan", "asin", "acos", "atan", "log",
        "log10", "ln", "exp", "abs", "sqrt", "rt"};
    for (std::string_view f : kFunctions)
        if (name == f) return true;
    return false;
}

// A higher number binds tighter. Unary minus ("_") lies between "*" and "+", so "-2^2" is -4 and
// "-2+3" is 1.
int CExpressionParser::Precedence(std::string_view op) {
    static constexpr std::string_view kFunctions[] = {
        "sin", "cos", "tan", "asin", "acos", "atan", "log",
        "log10", "ln", "exp", "abs", "sqrt", "rt"};
    for (std::string_view f : kFunctions)
        if (op == f) return 64;
    if (op == "!") return 48;
    if (op == "^") return 32;
    if (op == "*" || op == "/") return 16;
    if (op == "_") return 8;
    if (op == "+" || op == "-") return 4;
    return 0;
}

bool CExpressionParser::IsNameChar(char t, bool bFirst) const {
    return IsAsciiLetter(t) || (!bFirst && IsDigit(t));
}

bool CExpressionParser::IsNumberChar(char t) const { return IsDigit(t) || t == '.'; }

// The base parser knows no variables, so a name that is not a function counts as 0.
double CExpressionParser::GetVariable(const std::string&) { return 0; }

double CExpressionParser::ParseNumber(const std::string& text) {
    return plat::leadingDouble(text);
}

// --- evaluation -------------------------------------------------------------------------

double CExpressionParser::Evaluate(std::string_view text) {
    Reset();
    // The unchanged text is kept for messages and as the key in g_reported; parsing works on
    // m_sExpr, which Prepare rewrites.
    m_sText.assign(text);
    m_sExpr.assign(text);
    Prepare();
    // Prepare adds a ";", so a single character means that the text was empty or only spaces.
    if (m_sExpr.size() < 2) return 0;
    Advance();
    ParseExpression();
    if (m_bStop) {
        // "=" (or a text nested too deep) ends the expression with what it has so far.
        while (!m_stkOps.empty()) {
            // Parentheses still open at the stop have left their "#" behind; these are dropped so
            // that the operators beneath them can be applied too.
            if (m_stkOps.back() == "#")
                m_stkOps.pop_back();
            else
                ApplyTop();
        }
    } else {
        // Leftover characters are reported but do not void the result: "2)" logs an error and
        // still returns 2.
        Expect(';');
    }
    return m_stkValues.empty() ? 0 : m_stkValues.back();
}

void CExpressionParser::Reset() {
    m_stkValues.clear();
    m_stkOps.clear();
    m_stkOps.emplace_back("#");
    // Must not be ";", because Advance refuses to move past that. With the position at -1, the
    // first Advance lands on character 0.
    m_cToken = ' ';
    m_nPos = -1;
    m_nDepth = 0;
    m_bStop = false;
}

void CExpressionParser::Prepare() {
    std::string s;
    s.reserve(m_sExpr.size() + 1);
    for (char c : m_sExpr) {
        // Spaces vanish entirely, so "1 0" is read as 10. Lowercasing below lets function names be
        // written in either case.
        if (c == ' ') continue;
        s += c == '\t' ? ' ' : c;
    }
    m_sExpr = plat::toLower(s);
    m_sExpr += ';';
}

void CExpressionParser::Advance() {
    // The end is sticky: once ";" is reached, further calls stay there, so the reading loops
    // terminate.
    if (m_cToken == ';') return;
    ++m_nPos;
    m_cToken = static_cast<size_t>(m_nPos) < m_sExpr.size() ? m_sExpr[static_cast<size_t>(m_nPos)]
                                                            : ';';
}

// A mismatch is reported but nothing is consumed, and parsing goes on from the same character. A
// zero b means there is no alternative.
void CExpressionParser::Expect(char a, char b) {
    if (m_cToken == a || (b && m_cToken == b)) {
        Advance();
        return;
    }
    ReportExpected(a == ';' ? std::string_view("END") : std::string_view(&a, 1));
}

void CExpressionParser::ReportExpected(std::string_view what) {
    {
        // Each text is reported once, as the same expression may be evaluated again and again. At
        // 1000 entries the set is emptied to bound its memory, after which old texts can be
        // reported anew. The lock is released before g_log runs, so a log function may evaluate
        // expressions itself.
        std::lock_guard lk(g_reportedLock);
        if (g_reported.count(m_sText)) return;
        if (g_reported.size() >= 1000) g_reported.clear();
        g_reported.insert(m_sText);
    }
    std::string line = "Syntax error: ";
    line.append(what);
    line += " expected in \"";
    line += plat::truncateUtf8(m_sText, 200);
    line += '"';
    g_log(line);
}

// A true result must be paired with Ascend. On failure the count is already taken back, so the
// caller just returns, and m_bStop makes the outer levels unwind.
bool CExpressionParser::Descend() {
    if (m_bStop) return false;
    if (++m_nDepth > kMaxDepth) {
        --m_nDepth;
        m_bStop = true;
        ReportExpected("shorter nesting");
        return false;
    }
    return true;
}

void CExpressionParser::ParseExpression() {
    if (!Descend()) return;
    for (;;) {
        ParseOperand();
        if (m_bStop) break;
        // Tested before IsBinaryOperator, which also accepts "=" and would push it as an operator.
        if (m_cToken == '=') {
            m_bStop = true;
            break;
        }
        const char op[2] = {m_cToken, 0};
        if (!IsBinaryOperator(op)) break;
        PushOperator(op);
        Advance();
    }
    // Reduces only down to the nearest "#", so in "2*(3+4)" the inner call computes 7 and leaves
    // the "*" to the outer one. After a stop, Evaluate empties the stack instead.
    if (!m_bStop)
        while (!m_stkOps.empty() && m_stkOps.back() != "#") ApplyTop();
    Ascend();
}

void CExpressionParser::ParseOperand() {
    if (!Descend()) return;
    if (IsNumberChar(m_cToken)) {
        ReadNumber();
        Ascend();
        return;
    }
    // Repeats for prefix signs and commas: each "-" pushes one "_", so "--3" negates twice.
    for (;;) {
        if (IsNameChar(m_cToken, true)) {
            ParseName();
            break;
        }
        if (m_cToken == '-') {
            PushOperator("_");
        } else if (m_cToken == '(') {
            Advance();
            // Shields the operators outside the parenthesis from being applied by the expression
            // inside it.
            m_stkOps.emplace_back("#");
            ParseExpression();
            if (m_bStop) break;
            Expect(')', ',');
            // ParseExpression has reduced everything above the marker, so the entry removed here
            // is this parenthesis's own "#".
            if (!m_stkOps.empty()) m_stkOps.pop_back();
            CheckImplicitProduct();
            ParseSuffix();
            break;
        } else if (m_cToken != ',') {
            break;  // no operand here
        }
        Advance();
        if (IsNumberChar(m_cToken)) {
            ReadNumber();
            break;
        }
    }
    Ascend();
}

void CExpressionParser::ParseName() {
    std::string name(1, m_cToken);
    Advance();
    while (IsNameChar(m_cToken, false)) {
        name += m_cToken;
        Advance();
    }
    if (IsFunction(name)) {
        // The function waits on the stack while its operand is parsed and is applied by a later
        // ApplyTop. For "log(2,8)" the values 2 and 8 are pushed and then reduced to 3.
        PushOperator(name);
        ParseOperand();
        return;
    }
    if (m_cToken == '=') {
        Advance();
        return;
    }
    m_stkValues.push_back(GetVariable(name));
    CheckImplicitProduct();
    ParseSuffix();
}

void CExpressionParser::ReadNumber() {
    std::string text;
    while (IsNumberChar(m_cToken)) {
        text += m_cToken;
        Advance();
    }
    // What the characters mean is left to ParseNumber, which lets CUnitParser read "50%" as a
    // single number.
    m_stkValues.push_back(ParseNumber(text));
    CheckImplicitProduct();
    ParseSuffix();
}

// Supplies the missing "*" between neighbours: "2(3+4)" gives 14. It goes through PushOperator, so
// precedence holds as for a written "*".
void CExpressionParser::CheckImplicitProduct() {
    if (m_bStop) return;
    const char t[2] = {m_cToken, 0};
    if (IsBinaryOperator(t) || IsOperandEnd(t) || IsPostfixOperator(t)) return;
    PushOperator("*");
    ParseOperand();
}

void CExpressionParser::ParseSuffix() {
    if (m_bStop) return;
    if (m_cToken == '!') {
        // The operand is already on the value stack. "!" outranks "^", so "2^3!" is 2^6, or 64.
        PushOperator("!");
        Advance();
        CheckImplicitProduct();
    } else if (m_cToken == ',') {
        ParseOperand();
    }
}

void CExpressionParser::PushOperator(const std::string& op) {
    // A prefix operator has no left operand yet, so it must not complete the operator
    // before it: "2*-3" multiplies by -3 instead of reducing "*" early.
    const bool prefix = op == "_" || IsFunction(op);
    if (!prefix) {
        const int prec = Precedence(op);
        // The ">=" makes equal precedences group from the left: "8-3-2" is 3 and "2^3^2" is 64.
        while (!m_stkOps.empty() && m_stkOps.back() != "#" && Precedence(m_stkOps.back()) >= prec)
            ApplyTop();
    }
    m_stkOps.push_back(op);
}

double CExpressionParser::PopValue() {
    // A missing operand counts as 0, so the leading sign in "+5" is computed as 0 + 5.
    if (m_stkValues.empty()) return 0;
    double v = m_stkValues.back();
    m_stkValues.pop_back();
    return v;
}

std::string CExpressionParser::PopOp() {
    if (m_stkOps.empty()) return {};
    std::string op = std::move(m_stkOps.back());
    m_stkOps.pop_back();
    return op;
}

const std::string& CExpressionParser::TopOp() const {
    // Static, so the returned reference stays valid when the stack is empty.
    static const std::string kEmpty;
    return m_stkOps.empty() ? kEmpty : m_stkOps.back();
}

void CExpressionParser::ApplyTop() {
    const std::string op = PopOp();
    if (IsBinaryOperator(op)) {
        // The right operand was pushed last and so comes off first; swapping these two lines would
        // turn "7-2" into 2-7.
        const double b = PopValue();
        const double a = PopValue();
        m_stkValues.push_back(ApplyBinary(op, a, b));
    } else {
        const double x = PopValue();
        m_stkValues.push_back(ApplyUnary(op, x));
    }
}

double CExpressionParser::ApplyBinary(std::string_view op, double a, double b) const {
    if (op == "+") return a + b;
    if (op == "-") return a - b;
    if (op == "*") return a * b;
    // Dividing by zero yields infinity or NaN, which TruncateResult later turns into 0.
    if (op == "/") return a / b;
    if (op == "^") return std::pow(a, b);
    // The degree comes first: "rt(3,27)" is the cube root of 27.
    if (op == "rt") return std::pow(b, 1.0 / a);
    if (op == "log") return std::log(b) / std::log(a);  // log(base, x)
    return 0;
}

double CExpressionParser::ApplyUnary(std::string_view op, double x) const {
    if (op == "_") return -x;
    if (op == "abs") return std::fabs(x);
    if (op == "sqrt") return std::sqrt(x);
    if (op == "exp") return std::exp(x);
    if (op == "sin") return std::sin(x);
    if (op == "cos") return std::cos(x);
    if (op == "tan") return std::tan(x);
    if (op == "asin") return std::asin(x);
    if (op == "acos") return std::acos(x);
    if (op == "atan") return std::atan(x);
    if (op == "ln") return std::log(x);
    if (op == "log10") return std::log10(x);
    if (op == "!") {
        if (!(x >= 2)) return 1;  // also NaN
        if (x > 200) return std::numeric_limits<double>::infinity();  // far past double's range
        // The checks above keep x between 2 and 200, so the cast is in range; a fraction is
        // dropped, and 3.7 gives 6.
        const int n = static_cast<int>(x);
        double r = 1;
        for (int i = 2; i <= n; ++i) r *= i;
        return r;
    }
    return x;
}

// --- size parser ------------------------------------------------------------------------

bool CUnitParser::IsNameChar(char t, bool bFirst) const {
    if (IsAsciiLetter(t) || t == '$') return true;
    // Accepting "." inside a name makes "this.width" one token, which GetVariable splits again;
    // "@" may only open a name.
    return bFirst ? t == '@' : (IsDigit(t) || t == '.');
}

bool CUnitParser::IsNumberChar(char t) const { return IsDigit(t) || t == '.' || t == '%'; }

// A percentage is a share of the rectangle's width or height, depending on m_bHorizontal, and of 0
// without a rectangle. With a decimal point the share is cut off, without one it may round up: for
// a width of 101, "50.0%" gives 50 but "50%" gives 51.
double CUnitParser::ParseNumber(const std::string& token) {
    const std::string text = plat::trim(token, " \t");
    if (text.empty() || text.back() != '%') return plat::leadingDouble(text);
    const std::string t = text.substr(0, text.size() - 1);
    int64_t size = 0;
    if (m_pRect)
        size = m_bHorizontal ? int64_t{m_pRect->right} - m_pRect->left
                             : int64_t{m_pRect->bottom} - m_pRect->top;
    if (t.find('.') != std::string::npos)
        return std::trunc(static_cast<double>(size) * plat::leadingDouble(t) / 100);
    long long n = plat::leadingInt(t);
    // Bounding n to 32 bits keeps the product with size within 64 bits.
    n = std::clamp<long long>(n, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
    int64_t v = n * size / 100;
    // Round up where the integer division lost part of the share.
    if (size != 0 && v * 100 / size != n) ++v;
    return static_cast<double>(v);
}

double CUnitParser::GetVariable(const std::string& name) {
    CDesignFrame* frame = GetDesignFrame();
    std::string s = name;
    // An "@" name is replaced once by the frame's named value, which must then have the form
    // "object.property". The replacement does not pass through Prepare, so its letter case is
    // kept.
    if (!s.empty() && s[0] == '@' && frame)
        if (const CAttrVal* nv = frame->FindNamedValue(s)) s = nv->m_sValue;

    const size_t dot = s.find('.');
    if (dot == std::string::npos) return -1;
    const std::string object = plat::trim(std::string_view(s).substr(0, dot), " \t");
    const std::string prop = s.substr(dot + 1);

    if (object == "this") {
        // The panel wins over the view when both are set.
        if (m_pPanel) return RectProperty(m_pPanel->m_rcItem, prop);
        if (m_pView) return RectProperty(m_pView->m_rcItem, prop);
        return -1;
    }
    if (object.rfind("$text", 0) == 0) {
        _CBasicPanelStyle* source = m_pPanel ? m_pPanel : m_pView;
        if (!source) return 0;
        const long long n = plat::leadingInt(std::string_view(object).substr(5));
        // Texts count from 1, so "$text2.size" reads m_texts[1]. The range is checked before the
        // cast to int.
        _CTextStyle* style =
            n < 1 || n > INT32_MAX ? nullptr : ItemAt(source->m_texts, static_cast<int>(n - 1));
        if (!style) return 0;
        if (prop == "size" || prop == "height") return style->GetLineHeight();
        if (prop == "bold") return style->m_bBold ? 1 : 0;
        if (prop == "italic") return style->m_bItalic ? 1 : 0;
        return -1;
    }
    if (object == "$appvar") {
        std::string var = prop;
        double def = -1;
        const size_t paren = var.find('(');
        if (paren != std::string::npos) {
            // The number in parentheses is the default: "$appvar.side(120)" gives 120 if the
            // variable is missing or not positive, and -1 without it. As "(" ends a name during
            // parsing, this form arrives only through an "@" value.
            def = static_cast<double>(plat::leadingInt(std::string_view(var).substr(paren + 1)));
            var.erase(paren);
        }
        if (frame)
            if (const CSysVar* v = frame->GetSysVars().Find(var)) {
                const long long n = plat::leadingInt(v->m_sValue);
                if (n > 0) return static_cast<double>(n);
            }
        return def;
    }
    if (object == "$sysscreen") {
        const plat::Size sz = plat::screenSize();
        return RectProperty({0, 0, sz.cx, sz.cy}, prop);
    }
    if (object == "$appscreen") {
        if (!frame) return -1;
        return RectProperty(frame->GetStoredClientRect(), prop);
    }
    // Other object names are looked up as panels in the frame's current view, which need not be
    // m_pView.
    _CViewPanel* view = frame ? frame->GetCurrentView() : nullptr;
    _CBasicPanelStyle* panel = view ? view->FindPanel(object) : nullptr;
    if (!panel) return -1;
    // An auto-sized panel bound to a feed has no real size until its item record exists, so it
    // counts as 1 by 1 at the origin.
    if (panel->m_bAutoSize && !panel->m_sFeedId.empty() &&
        (!panel->m_pFeedInfo || !panel->m_pFeedInfo->m_pItemRec))
        return RectProperty({0, 0, 1, 1}, prop);
    return RectProperty(panel->m_rcItem, prop);
}

// --- design values ----------------------------------------------------------------------

void _CColorRef::SetText(std::string_view text) {
    m_sText.assign(text);
    // Keeps the leading integer beside the text, clamped to int: "50%" stores 50 here, and the
    // percentage takes effect only in Evaluate.
    m_nValue =
        static_cast<int>(std::clamp<long long>(plat::leadingInt(text), INT32_MIN, INT32_MAX));
}

int _CColorRef::Evaluate(_CViewPanel* view, const plat::Rect& rc, bool bHorizontal,
                         _CBasicPanelStyle* panel) {
    // For "50%-10" and a horizontal rectangle 200 wide this gives 100 - 10 = 90. The parser holds
    // just a pointer to rc, which is enough as it lives no longer than this call.
    CUnitParser parser(view, &rc, bHorizontal, panel);
    m_nResult = TruncateResult(parser.Evaluate(m_sText));
    return m_nResult;
}
