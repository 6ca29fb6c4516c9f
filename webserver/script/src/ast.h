#pragma once
// The tree the parser builds and the interpreter walks.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/com/object.h"
#include "plat/com/variant.h"

namespace ndxscript {

// A run-time error; number and description as the language reports them.
struct RunError {
    RunError(int n, std::string d) : number(n), description(std::move(d)) {}
    int number;
    std::string description;
    std::string source;  // empty: the runtime's own
    std::string helpFile;
    int32_t helpContext = 0;
};
[[noreturn]] void Raise(int number);
[[noreturn]] void Raise(int number, std::string description);

struct Expr;
using ExprP = std::unique_ptr<Expr>;

enum class Op {
    Concat, Add, Sub, Mul, Div, IntDiv, Mod, Pow, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor, Is,
    Neg, Not
};

struct Expr {
    enum Kind { Literal, Name, Member, Call, Binary, Unary, Nothing } kind;
    int line = 0;
    plat::Variant value;       // Literal
    std::string name;          // Name, Member (lower case)
    std::string shownName;     // as written, for messages
    ExprP base;                // Member: object; Call: callee; Unary/Binary: left
    ExprP right;               // Binary
    std::vector<ExprP> args;   // Call
    bool parenArg = false;     // Call: one argument written in its own parentheses
    bool parens = false;       // written in parentheses: an argument passed by value
    Op op = Op::Add;
    // Run-time caches: the built-in function a name stands for (-2: not looked up yet,
    // -1: none), and the member id last found on an object.
    mutable int builtin = -2;
    mutable plat::DispatchRef memberObj;
    mutable plat::DispId memberIdCache = 0;
    explicit Expr(Kind k) : kind(k) {}
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;
using Block = std::vector<StmtP>;

struct CaseClause {
    std::vector<ExprP> values;  // empty: Case Else
    Block body;
};

struct Stmt {
    enum Kind {
        Dim, ReDim, Assign, Set, CallStmt, If, Select, For, ForEach, Do, Exit, OnErrorResume,
        OnErrorGoto0, Nop
    } kind;
    int line = 0;
    // Dim / ReDim: names with their bounds (no bounds: a plain variable).
    struct DimItem {
        std::string name;
        std::vector<ExprP> bounds;
        bool isArray = false;
    };
    std::vector<DimItem> dims;
    bool preserve = false;
    ExprP target;  // Assign/Set target, CallStmt callee, For/ForEach variable
    ExprP value;   // Assign/Set value, For start, ForEach collection, Select subject, Do condition
    ExprP to, step;
    std::vector<ExprP> conds;   // If: one per branch (ElseIf included)
    std::vector<Block> blocks;  // If: one per cond, plus else as the last when hasElse
    bool hasElse = false;
    std::vector<CaseClause> cases;
    Block body;
    bool condAtEnd = false;  // Do ... Loop While/Until
    bool until = false;
    int exitKind = 0;  // 1 Do, 2 For, 3 Sub, 4 Function
    explicit Stmt(Kind k) : kind(k) {}
};

struct Procedure {
    std::string name;  // lower case
    bool isFunction = false;
    struct Param {
        std::string name;
        bool byVal = false;
    };
    std::vector<Param> params;
    std::vector<std::string> locals;  // every name a Dim declares anywhere in the body
    Block body;
    int line = 0;
};

// The most dimensions an array may have.
constexpr size_t kMaxDims = 60;

struct Program {
    bool optionExplicit = false;
    Block main;
    std::vector<std::string> globals;  // names the main code declares with Dim
    std::unordered_map<std::string, std::unique_ptr<Procedure>> procs;
    std::vector<std::string> lines;  // source lines, for error reports
};

// Parses the text; throws ParseError.
struct ParseError {
    int line;
    int number;
    std::string description;
};
std::unique_ptr<Program> ParseProgram(std::string_view code);

std::string Lower(std::string_view s);

} // namespace ndxscript
