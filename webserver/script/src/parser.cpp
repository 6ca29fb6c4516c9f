// Lexer and recursive-descent parser of the language subset.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "ast.h"
#include "values.h"

namespace ndxscript {

// Turns script source into a Program: the text is first cut into tokens, then one
// recursive-descent pass builds the statement and expression trees. Identifiers are lower-cased on
// the way, so later comparisons are plain string matches. Block parsing takes a stop test and
// leaves the closing word for the caller to check and consume. Dim adds names to the list scope_
// points at, either the globals or the current procedure's locals. Errors leave as a thrown
// ParseError with a zero-based line number. ParseProgram runs both steps and then stores the
// source lines under the same numbering.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

namespace {

// Keywords are Ident tokens too; the parser tells them from names by their text. Num, Str and Date
// tokens carry their value in val.
struct Tok {
    enum T { Ident, Num, Str, Date, Sym, Eol, End } t = End;
    std::string text;  // Ident: lower case; Sym: the symbol
    std::string raw;   // Ident as written
    plat::Variant val;
    // Counted from zero, so it can index Program::lines directly.
    int line = 0;
    // Tells "Foo (a)" from "Foo(a)" at statement level, and keeps a dot after a blank from being
    // read as a member access.
    bool spaceBefore = false;
};

[[noreturn]] void Fail(int line, std::string msg, int number = 1002) {
    throw ParseError{line, number, std::move(msg)};
}

// The returned list ends with an Eol and an End token; the parser's cursor relies on that End
// being there.
std::vector<Tok> Lex(std::string_view s) {
    std::vector<Tok> out;
    int line = 0;
    size_t i = 0;
    const size_t n = s.size();
    // Remembers blanks until the next token is pushed, which takes the flag over and clears it.
    bool space = false;
    auto push = [&](Tok t) {
        t.line = line;
        t.spaceBefore = space;
        space = false;
        out.push_back(std::move(t));
    };
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            space = true;
            ++i;
            continue;
        }
        if (c == '\n') {
            Tok t;
            // A newline gives an Eol with empty text, while a colon gives one with the text ":".
            // The one-line If needs this difference.
            t.t = Tok::Eol;
            push(t);
            // Raised after the push, so the Eol carries the number of the line it closes.
            ++line;
            ++i;
            continue;
        }
        if (c == '\'') {
            while (i < n && s[i] != '\n') ++i;
            // The newline itself is left in place, so a line that ends in a comment still yields
            // its Eol.
            continue;
        }
        if (c == '_') {
            // Line continuation: only blanks may follow up to the line end.
            size_t j = i + 1;
            while (j < n && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r')) ++j;
            if (j >= n || s[j] == '\n') {
                i = j + 1;
                // The joined line still counts as a source line; otherwise every later error would
                // point too high.
                ++line;
                // The break separates tokens just as a blank does.
                space = true;
                continue;
            }
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            Tok t;
            t.t = Tok::Ident;
            t.raw = std::string(s.substr(i, j - i));
            t.text = Lower(t.raw);
            i = j;
            // The whole word has been read by now, so "remark" stays an ordinary name and only
            // "rem" alone starts a comment.
            if (t.text == "rem") {
                while (i < n && s[i] != '\n') ++i;
                continue;
            }
            push(std::move(t));
            continue;
        }
        // A dot can start a number such as .5, but not when it directly follows a name, where it
        // is a member access.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
             (out.empty() || space || out.back().t != Tok::Ident))) {
            size_t j = i;
            bool real = false;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            if (j < n && s[j] == '.') {
                real = true;
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            }
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
                // The exponent is taken only if a digit follows: "2e3" is one real number, while
                // "2e" gives the number 2 and then the name e.
                if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
                    real = true;
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
                }
            }
            std::string num(s.substr(i, j - i));
            i = j;
            Tok t;
            t.t = Tok::Num;
            double d = std::strtod(num.c_str(), nullptr);
            // Whole literals take the smallest type that fits: 32767 is 16-bit, 32768 is 32-bit
            // and 2147483648 becomes a double. A dot or an exponent makes a double at once, so 1.0
            // is not an integer.
            if (!real && d <= 32767) t.val = plat::Variant(int16_t(d));
            else if (!real && d <= 2147483647.0) t.val = plat::Variant(int32_t(d));
            else t.val = plat::Variant(d);
            push(std::move(t));
            continue;
        }
        if (c == '&' && i + 1 < n && (s[i + 1] == 'h' || s[i + 1] == 'H')) {
            size_t j = i + 2;
            uint64_t v = 0;
            // j - i counts the "&h" as well, so at most eight hex digits are read and the value
            // fits in 32 bits.
            while (j < n && std::isxdigit(static_cast<unsigned char>(s[j])) && j - i < 10) {
                v = v * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(s[j]))
                                          ? s[j] - '0'
                                          : std::tolower(static_cast<unsigned char>(s[j])) - 'a' + 10);
                ++j;
            }
            if (j > i + 2) {
                // A trailing "&" makes the literal a Long: &hFFFF& is 65535, &hFFFF is -1.
                bool isLong = j < n && s[j] == '&';
                if (isLong) ++j;
                i = j;
                Tok t;
                t.t = Tok::Num;
                // Values wrap into the signed type: &h10000 is 65536, but &hFFFFFFFF comes out as
                // -1.
                if (v <= 0xFFFF && !isLong) t.val = plat::Variant(int16_t(uint16_t(v)));
                else t.val = plat::Variant(int32_t(uint32_t(v)));
                push(std::move(t));
                continue;
            }
            // "&hi": the operator followed by a name.
        }
        if (c == '"') {
            std::string str;
            size_t j = i + 1;
            for (;;) {
                // A string cannot run over a line end, so a missing quote is reported on its own
                // line.
                if (j >= n || s[j] == '\n') Fail(line, "Unterminated string constant", 1033);
                if (s[j] == '"') {
                    // Two quotes in a row stand for one inside the string: "a""b" holds a"b.
                    if (j + 1 < n && s[j + 1] == '"') {
                        str += '"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                str += s[j++];
            }
            i = j + 1;
            Tok t;
            t.t = Tok::Str;
            t.val = plat::Variant(std::move(str));
            push(std::move(t));
            continue;
        }
        if (c == '#') {
            size_t j = s.find('#', i + 1);
            size_t nl = s.find('\n', i + 1);
            // Both hash signs must be on the same line; a newline before the second one is an
            // error.
            if (j == std::string_view::npos || (nl != std::string_view::npos && nl < j))
                Fail(line, "Syntax error");
            double d = 0;
            if (!ParseDateText(s.substr(i + 1, j - i - 1), &d)) Fail(line, "Syntax error");
            i = j + 1;
            Tok t;
            t.t = Tok::Date;
            t.val = plat::Variant(plat::OleDate{d});
            push(std::move(t));
            continue;
        }
        // "=>", "=<" and "><" are the same comparisons as ">=", "<=" and "<>".
        static const char* const two[][2] = {{"<>", "<>"}, {"<=", "<="}, {">=", ">="},
                                             {"=>", ">="}, {"=<", "<="}, {"><", "<>"}};
        bool done = false;
        // The two-character operators are tried before single symbols, or "<=" would be split into
        // "<" and "=".
        for (const auto& op : two)
            if (s.substr(i, 2) == op[0]) {
                Tok t;
                t.t = Tok::Sym;
                t.text = std::string(op[1]);
                push(std::move(t));
                i += 2;
                done = true;
                break;
            }
        if (done) continue;
        if (std::string_view("&+-*/\\^=<>(),.:").find(c) != std::string_view::npos) {
            Tok t;
            // A colon separates statements, so it becomes an Eol and not a symbol.
            t.t = c == ':' ? Tok::Eol : Tok::Sym;
            t.text = std::string(1, c);
            push(std::move(t));
            ++i;
            continue;
        }
        Fail(line, "Invalid character", 1032);
    }
    // A closing Eol is added even if the source has no final newline, so the last statement is
    // always terminated.
    Tok e;
    e.t = Tok::Eol;
    push(e);
    Tok end;
    end.t = Tok::End;
    push(end);
    return out;
}

// Words of the full language that this subset leaves out: naming one is a compile error
// rather than a silent variable.
const std::unordered_set<std::string>& Unsupported() {
    // Entries must be in lower case, since they are compared with the lower-cased token text.
    static const std::unordered_set<std::string> s{
        "class", "with", "const", "execute", "executeglobal", "eval", "getref", "randomize",
        "rnd", "msgbox", "inputbox", "private", "public", "let", "get", "new",
        "stop", "erase", "eqv", "imp", "gosub", "goto", "resume", "formatnumber",
        "formatdatetime", "formatcurrency", "formatpercent", "csng", "cbyte", "ccur", "sgn",
        "sqr", "exp", "log", "sin", "cos", "tan", "atn", "oct", "strreverse", "filter",
        "chrw", "ascw", "monthname", "weekdayname", "dateserial", "timeserial", "datevalue",
        "timevalue", "datepart", "vartype", "isdate", "rgb", "scriptengine", "getobject",
        "loadpicture", "escape", "unescape", "timer", "lset", "rset", "end"};
    return s;
}

// Tells which words can never be names. "step", "error" and "explicit" are not listed: they are
// recognised only where the grammar expects them and remain usable as variable names.
bool IsReserved(const std::string& w) {
    static const std::unordered_set<std::string> s{
        "and", "or", "not", "xor", "mod", "is", "then", "else", "elseif", "end", "if", "dim",
        "redim", "set", "for", "each", "in", "to", "next", "do", "loop", "while",
        "until", "wend", "sub", "function", "call", "exit", "on", "select", "case", "option",
        "byval", "byref", "true", "false", "empty", "null", "nothing", "preserve"};
    return s.count(w) != 0;
}

// Holds the tokens, a cursor and the context of the statement being read. The cursor starts at
// zero and is not reset, so each instance serves a single Run.
class Parser {
public:
    explicit Parser(std::vector<Tok> toks) : t_(std::move(toks)) {}

    std::unique_ptr<Program> Run() {
        auto prog = std::make_unique<Program>();
        prog_ = prog.get();
        skipEols();
        // Option Explicit is looked for only here, before any other statement; parseStatement
        // rejects it later on.
        if (isWord("option")) {
            next();
            expectWord("explicit");
            prog_->optionExplicit = true;
            endStmt();
        }
        // Must be set before the first block is parsed, because Dim writes through scope_.
        scope_ = &prog->globals;
        prog->main = parseBlock([](Parser&) { return false; });
        if (cur().t != Tok::End) Fail(cur().line, "Syntax error");
        return prog;
    }

private:
    // Not changed after construction, so a reference obtained from cur() remains valid after
    // next() has moved the cursor.
    std::vector<Tok> t_;
    size_t p_ = 0;
    Program* prog_ = nullptr;
    int inProc_ = 0;  // 0 main, 3 sub, 4 function
    std::vector<std::string>* scope_ = nullptr;  // names declared with Dim in the current scope
    // Counts enclosing loops of every kind in the current procedure or main code; Exit Do and Exit
    // For need it above zero.
    int loops_ = 0;
    int depth_ = 0;
    // Scope guard that counts nesting and turns the 151st open level into a parse error.
    // Statements, expressions and signed operands each take one level.
    struct Deeper {
        Parser& p;
        explicit Deeper(Parser& ps) : p(ps) {
            if (++p.depth_ > 150) Fail(p.cur().line, "Nesting too deep", 1002);
        }
        ~Deeper() { --p.depth_; }
    };

    const Tok& cur() const { return t_[p_]; }
    // Looking past the end yields the final End token, so callers can test a second word without a
    // bounds check.
    const Tok& peek(size_t k = 1) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    void next() {
        // The cursor never moves beyond End, which keeps cur() valid after any number of calls.
        if (p_ + 1 < t_.size()) ++p_;
    }
    bool isWord(const char* w, size_t k = 0) const {
        const Tok& t = peek(k);
        return t.t == Tok::Ident && t.text == w;
    }
    bool isSym(const char* s) const { return cur().t == Tok::Sym && cur().text == s; }
    void expectWord(const char* w) {
        if (!isWord(w)) Fail(cur().line, std::string("Expected '") + w + "'", 1000);
        next();
    }
    void expectSym(const char* s) {
        if (!isSym(s)) Fail(cur().line, std::string("Expected '") + s + "'", 1005);
        next();
    }
    bool atEol() const { return cur().t == Tok::Eol || cur().t == Tok::End; }
    void skipEols() {
        while (cur().t == Tok::Eol) next();
    }
    // Only checks the terminator and does not consume it. "else" is accepted too, because in a
    // one-line If it ends the statement before it.
    void endStmt() {
        if (!atEol() && !isWord("else")) Fail(cur().line, "Expected end of statement", 1025);
    }
    std::string identName() {
        // The reserved test comes first, so "end", which is in both word lists, is reported as a
        // missing identifier.
        if (cur().t != Tok::Ident || IsReserved(cur().text)) Fail(cur().line, "Expected identifier", 1010);
        checkSupported(cur());
        std::string n = cur().text;
        next();
        return n;
    }
    static void checkSupported(const Tok& t) {
        if (Unsupported().count(t.text)) Fail(t.line, "'" + t.raw + "' is not supported", 1002);
    }

    // Reads statements until the stop test holds or the tokens run out, and consumes neither.
    // Running out is no error here, so the caller must check for its closing word.
    template <class Stop>
    Block parseBlock(Stop stop) {
        Block b;
        for (;;) {
            skipEols();
            if (cur().t == Tok::End) return b;
            // Tested before each statement, so an empty body is fine and a closing word is never
            // parsed as a statement.
            if (stop(*this)) return b;
            // Procedures may be declared in any block of the main code; they exist
            // from the start, whether or not the block runs.
            if (inProc_ == 0 && (isWord("sub") || isWord("function"))) {
                parseProc();
                if (!atEol()) Fail(cur().line, "Expected end of statement", 1025);
                continue;
            }
            if (auto s = parseStatement()) b.push_back(std::move(s));
            if (!atEol()) {
                // Gives the more precise message when the leftover word belongs to the full
                // language.
                if (cur().t == Tok::Ident) checkSupported(cur());
                Fail(cur().line, "Expected end of statement", 1025);
            }
        }
    }

    // Reads one Sub or Function from its keyword through its End pair. It switches the parser to
    // the procedure's own context for the body and back to the main code afterwards.
    void parseProc() {
        int line = cur().line;
        bool fn = isWord("function");
        next();
        auto proc = std::make_unique<Procedure>();
        proc->isFunction = fn;
        proc->line = line;
        proc->name = identName();
        if (isSym("(")) {
            next();
            while (!isSym(")")) {
                Procedure::Param prm;
                if (isWord("byval")) {
                    prm.byVal = true;
                    next();
                } else if (isWord("byref")) {
                    next();
                }
                prm.name = identName();
                proc->params.push_back(prm);
                if (isSym(",")) next();
                else if (!isSym(")")) Fail(cur().line, "Expected ')'", 1006);
            }
            next();
        }
        endStmt();
        // Set before the body so that the matching Exit is accepted there and a nested Sub or
        // Function is refused.
        inProc_ = fn ? 4 : 3;
        // The declaration may sit inside a loop of the main code. The body starts from zero loops,
        // so an Exit Do in it cannot refer to that outer loop.
        const int outerLoops = loops_;
        loops_ = 0;
        for (const auto& prm : proc->params) {
            // Parameters go into locals for the time of the body. That catches both a repeated
            // parameter and a Dim that reuses a parameter's name.
            if (std::find(proc->locals.begin(), proc->locals.end(), prm.name) != proc->locals.end())
                Fail(line, "Name redefined", 1041);
            proc->locals.push_back(prm.name);
        }
        scope_ = &proc->locals;
        const char* kw = fn ? "function" : "sub";
        // Both words must match, so an "End If" inside a Sub is not taken for its end.
        proc->body = parseBlock([kw](Parser& ps) { return ps.isWord("end") && ps.isWord(kw, 1); });
        // parseBlock returns either at the stop words or at the end of the tokens; reaching the
        // latter means the procedure was never closed.
        if (cur().t == Tok::End) Fail(cur().line, fn ? "Expected 'End Function'" : "Expected 'End Sub'", 1011);
        next();
        next();
        inProc_ = 0;
        loops_ = outerLoops;
        // Later Dim statements of the main code must land in the globals again.
        scope_ = &prog_->globals;
        // Parameters are not declared by the body.
        proc->locals.erase(proc->locals.begin(), proc->locals.begin() + std::ptrdiff_t(proc->params.size()));
        // A later definition of the same name replaces the earlier one.
        prog_->procs[proc->name] = std::move(proc);
    }

    // Picks the statement form by its first word and otherwise reads an assignment or a call. The
    // terminator is left for the caller, because blocks and one-line Ifs treat it differently.
    StmtP parseStatement() {
        Deeper guard(*this);
        const Tok& t = cur();
        int line = t.line;
        if (t.t != Tok::Ident) Fail(line, "Syntax error");
        const std::string w = t.text;
        if (w == "dim" || w == "redim") {
            auto s = std::make_unique<Stmt>(w == "dim" ? Stmt::Dim : Stmt::ReDim);
            s->line = line;
            next();
            if (w == "redim" && isWord("preserve")) {
                s->preserve = true;
                next();
            }
            for (;;) {
                Stmt::DimItem item;
                item.name = identName();
                // Only Dim declares a name, and a second Dim of it in the same scope is an error.
                // ReDim may repeat freely and adds nothing to the scope.
                if (w == "dim") {
                    if (std::find(scope_->begin(), scope_->end(), item.name) != scope_->end())
                        Fail(line, "Name redefined", 1041);
                    scope_->push_back(item.name);
                }
                if (isSym("(")) {
                    next();
                    item.isArray = true;
                    // "Dim a()" declares an array without bounds; ReDim must give them,
                    // and a comma is always followed by a bound.
                    if (!isSym(")") || w == "redim") {
                        for (;;) {
                            // Catches an empty bound as in "ReDim a()" or "Dim a(1,,2)" before
                            // parseExpr would report it in other words.
                            if (isSym(")") || isSym(",")) Fail(cur().line, "Syntax error");
                            item.bounds.push_back(parseExpr());
                            if (!isSym(",")) break;
                            next();
                        }
                    }
                    if (!isSym(")")) Fail(cur().line, "Expected ')'", 1006);
                    next();
                    if (item.bounds.size() > kMaxDims) Fail(line, "Syntax error");
                } else if (w == "redim") {
                    Fail(cur().line, "Expected '('", 1005);
                }
                s->dims.push_back(std::move(item));
                if (!isSym(",")) break;
                next();
            }
            return s;
        }
        if (w == "set") {
            next();
            auto s = std::make_unique<Stmt>(Stmt::Set);
            s->line = line;
            // Not read in statement mode, so a blank before the parenthesis makes no difference:
            // "Set a (1) = x" addresses an element.
            s->target = parsePostfix(false);
            expectSym("=");
            s->value = parseExpr();
            return s;
        }
        if (w == "if") return parseIf();
        if (w == "select") return parseSelect();
        if (w == "for") return parseFor();
        if (w == "do") return parseDo();
        if (w == "while") {
            next();
            // While becomes a Do statement with its condition tested first; only exitKind tells
            // the two apart.
            auto s = std::make_unique<Stmt>(Stmt::Do);
            s->line = line;
            s->value = parseExpr();
            endStmt();
            // Raised after the condition and lowered before "wend", so the count covers the body
            // alone.
            ++loops_;
            s->body = parseBlock([](Parser& ps) { return ps.isWord("wend"); });
            --loops_;
            expectWord("wend");
            s->exitKind = -1;  // Exit Do does not leave a While loop
            return s;
        }
        if (w == "call") {
            next();
            auto s = std::make_unique<Stmt>(Stmt::CallStmt);
            s->line = line;
            // With Call, a parenthesis after the name is an ordinary argument list, with or
            // without a blank before it.
            s->target = parsePostfix(false);
            return s;
        }
        if (w == "exit") {
            next();
            auto s = std::make_unique<Stmt>(Stmt::Exit);
            s->line = line;
            // Kinds 1 and 2 leave a Do or a For; 3 and 4 leave a Sub or a Function and match the
            // values of inProc_.
            if (isWord("do") && loops_ > 0) s->exitKind = 1;
            else if (isWord("for") && loops_ > 0) s->exitKind = 2;
            else if (isWord("sub") && inProc_ == 3) s->exitKind = 3;
            else if (isWord("function") && inProc_ == 4) s->exitKind = 4;
            else Fail(line, "Invalid 'exit' statement", 1039);
            next();
            return s;
        }
        if (w == "on") {
            next();
            expectWord("error");
            // "resume" and "goto" are on the unsupported list, but here they are matched by text
            // and never reach that check.
            if (isWord("resume")) {
                next();
                expectWord("next");
                auto s = std::make_unique<Stmt>(Stmt::OnErrorResume);
                s->line = line;
                return s;
            }
            expectWord("goto");
            // Zero is the only target accepted after GoTo; labels do not exist in this subset.
            if (cur().t != Tok::Num || cur().val.toInt32() != 0) Fail(line, "Syntax error");
            next();
            auto s = std::make_unique<Stmt>(Stmt::OnErrorGoto0);
            s->line = line;
            return s;
        }
        if (w == "option") Fail(line, "Expected 'Option Explicit' as the first statement");
        if (w == "sub" || w == "function") Fail(line, "Syntax error");
        // Reserved words that open no statement end up here, for example a "loop" or "wend"
        // without its beginning.
        if (IsReserved(w)) Fail(line, "Syntax error");
        // Assignment or call.
        ExprP target = parsePostfix(true);
        // The first "=" after the target means assignment; one further right belongs to parseExpr
        // and compares, so "a = b = c" stores the result of b = c.
        if (isSym("=")) {
            next();
            auto s = std::make_unique<Stmt>(Stmt::Assign);
            s->line = line;
            s->target = std::move(target);
            s->value = parseExpr();
            return s;
        }
        auto s = std::make_unique<Stmt>(Stmt::CallStmt);
        s->line = line;
        // "Foo(a)" and "Foo (a), b" without Call: the parentheses belong to the argument,
        // which is then passed by value.
        if (target->kind == Expr::Call && target->parenArg && target->args.size() == 1)
            target->args[0]->parens = true;
        // Something is left on the line, so these are arguments written without parentheses.
        if (!atEol() && !isWord("else")) {
            auto call = std::make_unique<Expr>(Expr::Call);
            call->line = line;
            // In "Foo(a), b" the target was already read as a call with one argument. Its name and
            // argument move into the new call, and b becomes the second argument.
            if (target->kind == Expr::Call && target->parenArg && isSym(",")) {
                call->base = std::move(target->base);
                call->args = std::move(target->args);
            } else {
                call->base = std::move(target);
            }
            if (!call->args.empty()) {
                // The moved argument and the next one need a comma between them, which is consumed
                // here before the loop reads on.
                expectSym(",");
            }
            for (;;) {
                call->args.push_back(parseExpr());
                if (!isSym(",")) break;
                next();
            }
            s->target = std::move(call);
        } else {
            s->target = std::move(target);
        }
        return s;
    }

    // Reads both forms of If. Condition i belongs to block i, and an Else adds one block more: If,
    // ElseIf and Else give two conditions and three blocks.
    StmtP parseIf() {
        int line = cur().line;
        next();
        auto s = std::make_unique<Stmt>(Stmt::If);
        s->line = line;
        s->conds.push_back(parseExpr());
        expectWord("then");
        // Anything on the same line after Then selects the one-line form; a line end selects the
        // block form.
        if (!atEol()) {
            // One-line form: statements up to Else or the line end.
            Block thenB;
            for (;;) {
                thenB.push_back(parseStatement());
                // Only a colon lets the one-line form go on; a newline has empty text and ends it.
                if (cur().t == Tok::Eol && cur().text == ":") {
                    next();
                    // The colon may stand before Else, as in "If a Then b : Else c", or be the
                    // last thing on the line.
                    if (isWord("else") || atEol()) break;
                    continue;
                }
                break;
            }
            s->blocks.push_back(std::move(thenB));
            // A nested one-line If has already taken its Else by now, so an Else belongs to the
            // innermost If.
            if (isWord("else")) {
                next();
                Block elseB;
                for (;;) {
                    elseB.push_back(parseStatement());
                    if (cur().t == Tok::Eol && cur().text == ":") {
                        next();
                        if (atEol()) break;
                        continue;
                    }
                    break;
                }
                s->blocks.push_back(std::move(elseB));
                s->hasElse = true;
            }
            // A closing End If on the same line is optional in this form.
            if (isWord("end") && isWord("if", 1)) {
                next();
                next();
            }
            if (cur().t != Tok::Eol && cur().t != Tok::End) Fail(cur().line, "Expected end of statement", 1025);
            return s;
        }
        auto stop = [](Parser& ps) {
            return ps.isWord("elseif") || ps.isWord("else") || (ps.isWord("end") && ps.isWord("if", 1));
        };
        s->blocks.push_back(parseBlock(stop));
        // Each ElseIf adds a condition and its block together, which keeps the two lists in step.
        while (isWord("elseif")) {
            next();
            s->conds.push_back(parseExpr());
            expectWord("then");
            endStmt();
            s->blocks.push_back(parseBlock(stop));
        }
        if (isWord("else")) {
            next();
            s->blocks.push_back(parseBlock(stop));
            s->hasElse = true;
        }
        // Also reached when the tokens ran out, as parseBlock returns quietly in that case.
        if (!(isWord("end") && isWord("if", 1))) Fail(cur().line, "Expected 'End If'", 1013);
        next();
        next();
        return s;
    }

    StmtP parseSelect() {
        int line = cur().line;
        next();
        expectWord("case");
        auto s = std::make_unique<Stmt>(Stmt::Select);
        s->line = line;
        s->value = parseExpr();
        endStmt();
        // Blank lines may precede the first Case; any other statement there fails the End Select
        // check below.
        skipEols();
        auto stop = [](Parser& ps) { return ps.isWord("case") || (ps.isWord("end") && ps.isWord("select", 1)); };
        while (isWord("case")) {
            next();
            CaseClause c;
            // Case Else leaves the value list empty, and that is what marks the clause.
            if (isWord("else")) {
                next();
            } else {
                for (;;) {
                    c.values.push_back(parseExpr());
                    if (!isSym(",")) break;
                    next();
                }
            }
            // The body ends at the next Case or at End Select, so one clause never runs on into
            // the following one.
            c.body = parseBlock(stop);
            s->cases.push_back(std::move(c));
        }
        if (!(isWord("end") && isWord("select", 1))) Fail(cur().line, "Expected 'End Select'", 1012);
        next();
        next();
        return s;
    }

    StmtP parseFor() {
        int line = cur().line;
        next();
        auto stop = [](Parser& ps) { return ps.isWord("next"); };
        // For Each has its own statement kind and takes a collection in place of start, end and
        // step.
        if (isWord("each")) {
            next();
            auto s = std::make_unique<Stmt>(Stmt::ForEach);
            s->line = line;
            s->target = nameExpr(identName(), line);
            expectWord("in");
            s->value = parseExpr();
            endStmt();
            ++loops_;
            s->body = parseBlock(stop);
            --loops_;
            expectWord("next");
            return s;
        }
        auto s = std::make_unique<Stmt>(Stmt::For);
        s->line = line;
        // Kept to compare with the name that may follow Next.
        std::string var = identName();
        s->target = nameExpr(var, line);
        expectSym("=");
        s->value = parseExpr();
        expectWord("to");
        s->to = parseExpr();
        // Step is optional; s->step is not assigned when it is missing.
        if (isWord("step")) {
            next();
            s->step = parseExpr();
        }
        endStmt();
        ++loops_;
        s->body = parseBlock(stop);
        --loops_;
        expectWord("next");
        // The name after Next may be left out, but if given it must be this loop's variable.
        // "else" is excluded because it can end a loop inside a one-line If.
        if (cur().t == Tok::Ident && !isWord("else")) {
            if (cur().text != var) Fail(cur().line, "Invalid 'Next' variable", 1002);
            next();
        }
        return s;
    }

    // Reads a Do loop with its condition at the top, at the bottom or absent. With no condition
    // the statement's value is not set, and until tells the two condition words apart.
    StmtP parseDo() {
        int line = cur().line;
        next();
        auto s = std::make_unique<Stmt>(Stmt::Do);
        s->line = line;
        if (isWord("while") || isWord("until")) {
            s->until = isWord("until");
            next();
            s->value = parseExpr();
        }
        endStmt();
        ++loops_;
        s->body = parseBlock([](Parser& ps) { return ps.isWord("loop"); });
        --loops_;
        expectWord("loop");
        if (isWord("while") || isWord("until")) {
            // A value from the top means the loop already has a condition, and a second one is
            // refused.
            if (s->value) Fail(cur().line, "Syntax error");
            s->until = isWord("until");
            next();
            s->value = parseExpr();
            s->condAtEnd = true;
        }
        return s;
    }

    static ExprP nameExpr(std::string n, int line) {
        auto e = std::make_unique<Expr>(Expr::Name);
        e->name = std::move(n);
        e->line = line;
        return e;
    }

    // ---- expressions ----
    ExprP parseExpr() {
        // Every bracketed expression, argument or bound comes back through here, so this is where
        // expression nesting is counted.
        Deeper guard(*this);
        // Precedence is encoded in the call chain, loosest first: Xor, Or, And, Not, comparisons,
        // &, + and -, Mod, \, * and /, ^, then signs and operands.
        return parseXor();
    }

    // The line is that of the operator, which can differ from the statement's line after a
    // continuation.
    ExprP bin(Op op, ExprP l, ExprP r, int line) {
        auto e = std::make_unique<Expr>(Expr::Binary);
        e->op = op;
        e->base = std::move(l);
        e->right = std::move(r);
        e->line = line;
        return e;
    }
    // Like the other binary levels, it loops and wraps the tree so far as the left operand, which
    // makes the operators group from the left.
    ExprP parseXor() {
        ExprP l = parseOr();
        while (isWord("xor")) {
            int line = cur().line;
            next();
            l = bin(Op::Xor, std::move(l), parseOr(), line);
        }
        return l;
    }
    ExprP parseOr() {
        ExprP l = parseAnd();
        while (isWord("or")) {
            int line = cur().line;
            next();
            l = bin(Op::Or, std::move(l), parseAnd(), line);
        }
        return l;
    }
    ExprP parseAnd() {
        ExprP l = parseNot();
        while (isWord("and")) {
            int line = cur().line;
            next();
            l = bin(Op::And, std::move(l), parseNot(), line);
        }
        return l;
    }
    // Not binds looser than comparisons, so "Not a = b" negates the whole comparison. It calls
    // itself for a repeated Not.
    ExprP parseNot() {
        if (isWord("not")) {
            int line = cur().line;
            next();
            auto e = std::make_unique<Expr>(Expr::Unary);
            e->op = Op::Not;
            e->line = line;
            e->base = parseNot();
            return e;
        }
        return parseCompare();
    }
    // Comparisons share one level with Is and chain from the left: "1 < 2 = x" compares the result
    // of 1 < 2 with x.
    ExprP parseCompare() {
        ExprP l = parseConcat();
        for (;;) {
            int line = cur().line;
            Op op;
            if (isSym("=")) op = Op::Eq;
            else if (isSym("<>")) op = Op::Ne;
            else if (isSym("<")) op = Op::Lt;
            else if (isSym(">")) op = Op::Gt;
            else if (isSym("<=")) op = Op::Le;
            else if (isSym(">=")) op = Op::Ge;
            else if (isWord("is")) op = Op::Is;
            else return l;
            next();
            l = bin(op, std::move(l), parseConcat(), line);
        }
    }
    // Looser than + and -, so "1 + 2 & 3" adds first and then joins 3 and 3.
    ExprP parseConcat() {
        ExprP l = parseAdd();
        while (isSym("&")) {
            int line = cur().line;
            next();
            l = bin(Op::Concat, std::move(l), parseAdd(), line);
        }
        return l;
    }
    // Grouping from the left matters here: 8 - 3 - 2 is (8 - 3) - 2, which is 3.
    ExprP parseAdd() {
        ExprP l = parseMod();
        while (isSym("+") || isSym("-")) {
            int line = cur().line;
            Op op = isSym("+") ? Op::Add : Op::Sub;
            next();
            l = bin(op, std::move(l), parseMod(), line);
        }
        return l;
    }
    // Looser than * and \, so 10 Mod 3 * 2 is 10 Mod 6, which is 4.
    ExprP parseMod() {
        ExprP l = parseIntDiv();
        while (isWord("mod")) {
            int line = cur().line;
            next();
            l = bin(Op::Mod, std::move(l), parseIntDiv(), line);
        }
        return l;
    }
    ExprP parseIntDiv() {
        ExprP l = parseMul();
        while (isSym("\\")) {
            int line = cur().line;
            next();
            l = bin(Op::IntDiv, std::move(l), parseMul(), line);
        }
        return l;
    }
    ExprP parseMul() {
        ExprP l = parseUnary();
        while (isSym("*") || isSym("/")) {
            int line = cur().line;
            Op op = isSym("*") ? Op::Mul : Op::Div;
            next();
            l = bin(op, std::move(l), parseUnary(), line);
        }
        return l;
    }
    ExprP parseUnary() { return parsePow(); }
    // A sign applies to the operand it stands before, ahead of "^": -3 ^ 2 is 9.
    ExprP parseSigned() {
        if (isSym("-") || isSym("+")) {
            // Signs recurse without passing through parseExpr, so a long run of them needs its own
            // depth count.
            Deeper guard(*this);
            bool neg = isSym("-");
            int line = cur().line;
            next();
            ExprP operand = parseSigned();
            // A plus sign leaves no node in the tree; the operand is returned as it is.
            if (!neg) return operand;
            auto e = std::make_unique<Expr>(Expr::Unary);
            e->op = Op::Neg;
            e->line = line;
            e->base = std::move(operand);
            return e;
        }
        return parsePostfix(false);
    }
    // Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2, which is 64. The right side may carry a
    // sign, as in 2 ^ -1.
    ExprP parsePow() {
        ExprP l = parseSigned();
        while (isSym("^")) {
            int line = cur().line;
            next();
            l = bin(Op::Pow, std::move(l), parseSigned(), line);
        }
        return l;
    }

    // Reads a single operand: a literal, a bracketed expression, a built-in constant or a name.
    // Anything else is an error, so callers get a node back or an exception.
    ExprP parsePrimary() {
        const Tok& t = cur();
        int line = t.line;
        if (t.t == Tok::Num || t.t == Tok::Str || t.t == Tok::Date) {
            auto e = std::make_unique<Expr>(Expr::Literal);
            e->value = t.val;
            e->line = line;
            next();
            return e;
        }
        if (isSym("(")) {
            next();
            ExprP e = parseExpr();
            expectSym(")");
            // Brackets add no node of their own; the flag is what later marks an argument as
            // passed by value.
            e->parens = true;
            return e;
        }
        if (t.t != Tok::Ident) Fail(line, "Expected expression", 1035);
        const std::string& w = t.text;
        // Builds the literal and also steps over the word, so each of the returns below consumes
        // its token.
        auto lit = [&](plat::Variant v) {
            auto e = std::make_unique<Expr>(Expr::Literal);
            e->value = std::move(v);
            e->line = line;
            next();
            return e;
        };
        if (w == "true") return lit(plat::Variant(true));
        if (w == "false") return lit(plat::Variant(false));
        if (w == "empty") return lit(plat::Variant());
        if (w == "null") return lit(plat::Variant::null());
        // The vb constants are replaced while parsing, so they are values here and never looked up
        // as variables.
        if (w == "vbcrlf") return lit(plat::Variant("\r\n"));
        if (w == "vbcr") return lit(plat::Variant("\r"));
        if (w == "vblf") return lit(plat::Variant("\n"));
        if (w == "vbtab") return lit(plat::Variant("\t"));
        if (w == "nothing") {
            auto e = std::make_unique<Expr>(Expr::Nothing);
            e->line = line;
            next();
            return e;
        }
        // Runs after the constant words above, because "true", "null" and the like are reserved as
        // well.
        if (IsReserved(w)) Fail(line, "Expected expression", 1035);
        checkSupported(t);
        auto e = nameExpr(w, line);
        // The spelling from the source is kept beside the lower-cased name.
        e->shownName = t.raw;
        next();
        return e;
    }

    // A name with its member accesses and argument lists. At statement level an opening
    // parenthesis after a blank starts the argument list of a call without parentheses.
    ExprP parsePostfix(bool stmtLevel) {
        // The loop below wraps this operand again and again, so "a.b(1).c" becomes member c of a
        // call of member b of a.
        ExprP e = parsePrimary();
        for (;;) {
            if (isSym(".") && !cur().spaceBefore) {
                next();
                // Any word is allowed after the dot, reserved ones included, because the dot
                // already makes it a member name.
                if (cur().t != Tok::Ident) Fail(cur().line, "Expected identifier", 1010);
                auto m = std::make_unique<Expr>(Expr::Member);
                m->line = cur().line;
                m->name = cur().text;
                m->shownName = cur().raw;
                m->base = std::move(e);
                e = std::move(m);
                next();
                continue;
            }
            if (isSym("(") && (e->kind == Expr::Name || e->kind == Expr::Member || e->kind == Expr::Call)) {
                bool spaced = cur().spaceBefore;
                if (stmtLevel && spaced) {
                    // "Foo (a), b" or "Foo (a) & b": the parenthesis belongs to the arguments.
                    size_t save = p_;
                    // A trial read: only what follows the closing parenthesis shows whether the
                    // parenthesis held the entire argument list.
                    next();
                    ExprP inner = parseExpr();
                    if (isSym(")")) {
                        next();
                        // The parenthesis ends the call, or "=" follows as in "a (1) = 2", so it
                        // is taken as the list.
                        if (atEol() || isWord("else") || isSym("=")) {
                            inner->parens = true;
                            auto c = std::make_unique<Expr>(Expr::Call);
                            c->line = e->line;
                            c->base = std::move(e);
                            c->args.push_back(std::move(inner));
                            c->parenArg = true;
                            return c;
                        }
                    }
                    // Otherwise the cursor goes back to the parenthesis and the trial tree is
                    // dropped. parseStatement then reads the arguments afresh, so in "Foo (a) & b"
                    // the whole concatenation is one argument.
                    p_ = save;
                    return e;
                }
                next();
                auto c = std::make_unique<Expr>(Expr::Call);
                c->line = e->line;
                c->base = std::move(e);
                while (!isSym(")")) {
                    c->args.push_back(parseExpr());
                    if (isSym(",")) next();
                    else if (!isSym(")")) Fail(cur().line, "Expected ')'", 1006);
                }
                next();
                // Tells parseStatement that "Foo(a)" had exactly one argument, the case in which
                // the parentheses may belong to the argument.
                c->parenArg = c->args.size() == 1;
                e = std::move(c);
                continue;
            }
            return e;
        }
    }
};

} // namespace

// Parses first, so the line list is built only for a script without syntax errors.
std::unique_ptr<Program> ParseProgram(std::string_view code) {
    auto toks = Lex(code);
    Parser p(std::move(toks));
    auto prog = p.Run();
    size_t start = 0;
    for (;;) {
        // Splits at every newline, just as the lexer counts, so a token's line number finds its
        // text. Continued lines stay separate entries.
        size_t nl = code.find('\n', start);
        std::string_view line = code.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Drops the carriage return of a CRLF line end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        prog->lines.emplace_back(line);
        // Tested after the line is stored, so the last line is kept without a newline, and text
        // ending in one yields a final empty entry.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return prog;
}

} // namespace ndxscript
