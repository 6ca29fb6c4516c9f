// The tree-walking interpreter: variables, procedures, statements, calls on dispatch
// objects by member name, the built-in functions and the Err object.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "ast.h"
#include "plat/com/runtime.h"
#include "script/script.h"
#include "values.h"

namespace ndxscript {

namespace {

// Deliberately unrelated to RunError: execBlock catches only RunError under On Error Resume Next,
// so this one passes through the script's error handling and ends the run in Engine::execute.
struct BudgetError {};

// The Err.Source text for errors that name no source of their own.
constexpr const char* kRuntimeSource = "Microsoft VBScript runtime error";

// The error number a raised number stands for: failure codes of the runtime's own form
// (0x800Axxxx) and the system's common ones become the runtime's error numbers.
int32_t RuntimeErrorNumber(int32_t n) {
    // The codes are compared unsigned because the failure bit makes them negative as int32_t.
    // 0x800A000D keeps its low half and becomes 13; a plain number such as 13 matches no case and
    // comes back unchanged.
    const uint32_t u = uint32_t(n);
    if ((u & 0xFFFF0000u) == 0x800A0000u) return int32_t(u & 0xFFFF);
    switch (u) {
    case 0x8007000Eu: return kOutOfMemory;   // E_OUTOFMEMORY
    case 0x80070057u: return kInvalidCall;   // E_INVALIDARG
    case 0x80004001u: return 445;            // E_NOTIMPL: object doesn't support this action
    case 0x80004002u: return 430;            // E_NOINTERFACE
    case 0x80020005u: return kTypeMismatch;  // DISP_E_TYPEMISMATCH
    case 0x80020006u: return kNoMember;      // DISP_E_UNKNOWNNAME
    case 0x8002000Au: return kOverflow;      // DISP_E_OVERFLOW
    case 0x8002000Bu: return kSubscript;     // DISP_E_BADINDEX
    case 0x8002000Eu: return kWrongArgs;     // DISP_E_BADPARAMCOUNT
    default: return n;
    }
}

// The script's Err object, one for the whole engine. A name's place in the constructor's list is
// its dispatch id, and the switch in member() relies on those ids, so the list and the cases must
// change together. Number comes first and is therefore the default member.
class ErrObject : public ScriptObject {
public:
    ErrObject() : ScriptObject({"Number", "Description", "Source", "Clear", "Raise", "HelpFile", "HelpContext"}) {}
    int32_t number = 0;
    std::string description, source, helpFile;
    int32_t helpContext = 0;

    void clear() {
        number = 0;
        description.clear();
        source.clear();
        helpFile.clear();
        helpContext = 0;
    }
    // Err.Raise throws its error whole (number, source, help) straight to the interpreter,
    // not squeezed through a failure code.
    plat::HResult invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        // Raise goes straight to member() because it leaves by a C++ exception that has to reach
        // the interpreter with all its fields.
        if (id == 4) return member(id, kind, args, result);
        return ScriptObject::invoke(id, kind, args, result);
    }
    // An error raised by the runtime (or the script's Err.Raise) as On Error Resume Next
    // leaves it in the object.
    void set(const RunError& e) {
        number = e.number;
        description = e.description;
        source = e.source.empty() ? kRuntimeSource : e.source;
        helpFile = e.helpFile;
        helpContext = e.helpContext;
    }

protected:
    plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        // On a property put the new value is the last argument, where putMember appends it; that
        // is why the cases below read args.back(). On a read, result may be null and then nothing
        // is stored.
        const bool put = plat::hasKind(kind, plat::InvokeKind::PropertyPut);
        switch (id) {
        case 0:
            if (put) number = ToLong(args.back().deref());
            else if (result) *result = plat::Variant(int32_t(number));
            return plat::S_OK;
        case 1:
            if (put) description = ToStr(args.back().deref());
            else if (result) *result = plat::Variant(description);
            return plat::S_OK;
        case 2:
            if (put) source = ToStr(args.back().deref());
            else if (result) *result = plat::Variant(source);
            return plat::S_OK;
        case 3: clear(); return plat::S_OK;
        case 4: {
            // Raise number, [source], [description], [helpfile], [helpcontext]
            if (args.empty() || args.size() > 5) return plat::DISP_E_BADPARAMCOUNT;
            // An optional argument counts as given only when it is present and not a skipped
            // place, so Raise 5, , "text" sets the description and leaves the source at its
            // default.
            auto given = [&](size_t i) { return args.size() > i && !args[i].deref().isMissing(); };
            const double d = ToDouble(args[0].deref());
            // Numbers are 32 bits: &h80000000 and above wrap to negative numbers.
            if (d < -2147483648.0 || d > 4294967295.0) Raise(kOverflow);
            // The way through int64_t and uint32_t wraps large positive numbers into the negative
            // half: 2148139021 (&h800A000D) becomes a negative code, which RuntimeErrorNumber then
            // turns into 13.
            const int32_t n = RuntimeErrorNumber(int32_t(uint32_t(int64_t(RoundEven(d)))));
            // Zero means no error, so it cannot be raised. The check follows the mapping because
            // 0x800A0000 also comes out as 0.
            if (n == 0) Raise(kInvalidCall);
            RunError e{n, given(2) ? ToStr(args[2].deref()) : ErrorText(n)};
            e.source = given(1) ? ToStr(args[1].deref()) : std::string(kRuntimeSource);
            if (given(3)) e.helpFile = ToStr(args[3].deref());
            if (given(4)) e.helpContext = ToLong(args[4].deref());
            throw e;
        }
        case 5:
            if (put) helpFile = ToStr(args.back().deref());
            else if (result) *result = plat::Variant(helpFile);
            return plat::S_OK;
        case 6:
            if (put) helpContext = ToLong(args.back().deref());
            else if (result) *result = plat::Variant(helpContext);
            return plat::S_OK;
        default: return plat::DISP_E_MEMBERNOTFOUND;
        }
    }
};

// How a block ended. An Exit statement returns its kind, and the enclosing blocks hand it up until
// the matching loop or the procedure call consumes it; an Exit Do inside a For thus ends the For
// and goes on to the Do outside.
enum class Flow { Normal, ExitDo, ExitFor, ExitProc };

// The variables of one scope: the global one, or one procedure call. vars owns its values, while
// refs points at variables of the caller for parameters passed by reference. resumeNext belongs to
// the frame, so On Error in a procedure has no effect on its caller.
struct Frame {
    // Code here keeps pointers to the values of this map. std::unordered_map leaves its elements
    // in place when it grows, so adding a variable does not invalidate them; another container
    // might.
    std::unordered_map<std::string, plat::Variant> vars;
    std::unordered_map<std::string, plat::Variant*> refs;
    std::unordered_set<std::string> fixed;  // arrays declared with their bounds
    const Procedure* proc = nullptr;
    bool resumeNext = false;
};

// The numbering starts at 0, which leaves -1 and -2 free as the "none" and "not looked up yet"
// marks of Expr::builtin.
enum Builtin {
    B_Len, B_Left, B_Right, B_Mid, B_InStr, B_InStrRev, B_Replace, B_Trim, B_LTrim, B_RTrim,
    B_UCase, B_LCase, B_Space, B_String, B_StrComp, B_Split, B_Join, B_Array, B_UBound, B_LBound,
    B_CStr, B_CInt, B_CLng, B_CDbl, B_CBool, B_CDate, B_Int, B_Fix, B_Abs, B_Round, B_IsEmpty,
    B_IsNull, B_IsNumeric, B_IsObject, B_IsArray, B_TypeName, B_Now, B_Date, B_Time, B_Year,
    B_Month, B_Day, B_Hour, B_Minute, B_Second, B_Weekday, B_DateAdd, B_DateDiff, B_Chr, B_Asc,
    B_Hex, B_CreateObject
};

// The keys are lower case to match the names in the tree. A new function needs its enumerator, its
// entry here and its case in builtin(); a missing case would fall through to an Empty result.
const std::unordered_map<std::string, Builtin>& Builtins() {
    static const std::unordered_map<std::string, Builtin> m{
        {"len", B_Len}, {"left", B_Left}, {"right", B_Right}, {"mid", B_Mid}, {"instr", B_InStr},
        {"instrrev", B_InStrRev}, {"replace", B_Replace}, {"trim", B_Trim}, {"ltrim", B_LTrim},
        {"rtrim", B_RTrim}, {"ucase", B_UCase}, {"lcase", B_LCase}, {"space", B_Space},
        {"string", B_String}, {"strcomp", B_StrComp}, {"split", B_Split}, {"join", B_Join},
        {"array", B_Array}, {"ubound", B_UBound}, {"lbound", B_LBound}, {"cstr", B_CStr},
        {"cint", B_CInt}, {"clng", B_CLng}, {"cdbl", B_CDbl}, {"cbool", B_CBool}, {"cdate", B_CDate},
        {"int", B_Int}, {"fix", B_Fix}, {"abs", B_Abs}, {"round", B_Round}, {"isempty", B_IsEmpty},
        {"isnull", B_IsNull}, {"isnumeric", B_IsNumeric}, {"isobject", B_IsObject},
        {"isarray", B_IsArray}, {"typename", B_TypeName}, {"now", B_Now}, {"date", B_Date},
        {"time", B_Time}, {"year", B_Year}, {"month", B_Month}, {"day", B_Day}, {"hour", B_Hour},
        {"minute", B_Minute}, {"second", B_Second}, {"weekday", B_Weekday}, {"dateadd", B_DateAdd},
        {"datediff", B_DateDiff}, {"chr", B_Chr}, {"asc", B_Asc}, {"hex", B_Hex},
        {"createobject", B_CreateObject}};
    return m;
}

plat::Variant Str(std::string s) { return plat::Variant(std::move(s)); }

// Turns a failed dispatch call into a script error. Codes of the form 0x800Axxxx, as ScriptHr
// builds them, carry the script's number in the low half: 0x800A01B6 gives 438. A description left
// in the error info takes precedence over the standard text.
[[noreturn]] void RaiseFromHr(plat::HResult hr) {
    if ((uint32_t(hr) & 0xFFFF0000u) == 0x800A0000u) {
        std::string d = plat::takeErrorInfo();
        int n = int(hr & 0xFFFF);
        Raise(n, d.empty() ? ErrorText(n) : d);
    }
    // Well-known dispatch failures map to the language's own errors. Other codes keep only their
    // low 16 bits as the number, so 0x80004005 is reported as 16389 with the code's name in the
    // text.
    switch (hr) {
    case plat::DISP_E_UNKNOWNNAME:
    case plat::DISP_E_MEMBERNOTFOUND: Raise(kNoMember);
    case plat::DISP_E_BADPARAMCOUNT:
    case plat::DISP_E_PARAMNOTOPTIONAL: Raise(kWrongArgs);
    case plat::DISP_E_TYPEMISMATCH: Raise(kTypeMismatch);
    case plat::DISP_E_OVERFLOW: Raise(kOverflow);
    case plat::DISP_E_BADINDEX: Raise(kSubscript);
    case plat::E_INVALIDARG: Raise(kInvalidCall);
    case plat::DISP_E_EXCEPTION: {
        std::string d = plat::takeErrorInfo();
        Raise(int(hr & 0xFFFF), d.empty() ? "Automation error" : d);
    }
    default: Raise(int(hr & 0xFFFF), "Automation error " + plat::hresultName(hr));
    }
}

} // namespace

// The state of the interpreter. exec walks statements and eval walks expressions; both find
// variables through frame and call each other recursively. Global variables outlive a run: execute
// adds missing ones but clears none, and only close empties them.
struct Engine::Impl {
    std::unique_ptr<Program> prog;
    Frame global;
    // The scope that names are looked up in: global for the main code, or the local Frame of the
    // innermost running callProc.
    Frame* frame = &global;
    struct Item {
        plat::DispatchRef obj;
        bool globalMembers;
    };
    std::unordered_map<std::string, Item> items;
    // Objects whose members can be used without a name in front, in the order they were added.
    // That order decides which one answers when two have a member of the same name.
    std::vector<plat::DispatchRef> globalItems;
    plat::Ref<ErrObject> err = plat::makeObject<ErrObject>();
    // The line of the statement begun last, in whichever procedure it stands. Error reports use
    // it, so the loops set it back to their own line after running their body.
    int line = 0;
    int depth = 0;
    // Statements and loop rounds counted since execute started; it is not reset between
    // procedures, so the limit covers the whole run.
    uint64_t count = 0;
    uint64_t maxStatements = 0;
    std::chrono::steady_clock::time_point deadline;
    Engine::Clock clock;

    // ---- budget ----
    void tick() {
        // Counts one step of work. The clock is read only at each 1024th step, first at step 1024,
        // which keeps the cost low; a statement that takes long by itself is therefore noticed
        // only at a later check.
        if (++count > maxStatements) throw BudgetError{};
        if ((count & 1023) == 0 && clock() > deadline) throw BudgetError{};
    }

    // ---- names ----
    plat::Variant* findVar(const std::string& n) {
        // Local names hide global ones, and by-reference parameters are looked up before the
        // frame's own variables. The pointer leads to the variable itself, so writing through it
        // changes the script's value. nullptr means that no such variable exists yet, not that the
        // name is unknown.
        if (frame != &global) {
            if (auto it = frame->refs.find(n); it != frame->refs.end()) return it->second;
            if (auto it = frame->vars.find(n); it != frame->vars.end()) return &it->second;
        }
        if (auto it = global.vars.find(n); it != global.vars.end()) return &it->second;
        return nullptr;
    }
    const Procedure* findProc(const std::string& n) const {
        auto it = prog->procs.find(n);
        return it == prog->procs.end() ? nullptr : it->second.get();
    }
    // A named item's own object, or the global-members item that has a member of that name.
    plat::Dispatch* findItem(const std::string& n) {
        if (auto it = items.find(n); it != items.end()) return it->second.obj.get();
        return nullptr;
    }
    // Asks the objects in turn whether they know the name, and fills id from the first that does.
    // The answer is not cached, so this runs getIdOfName at each use of such a name.
    plat::Dispatch* globalMemberOwner(const std::string& n, plat::DispId* id) {
        for (auto& obj : globalItems)
            if (obj && plat::succeeded(obj->getIdOfName(n, id))) return obj.get();
        return nullptr;
    }
    // The element counts of a Dim or ReDim: upper bounds from -1 (no elements) up.
    std::vector<uint32_t> extentsOf(const std::vector<ExprP>& bounds) {
        std::vector<uint32_t> ext;
        for (const auto& b : bounds) {
            // Dim a(5) gives 6 elements, indexes 0 to 5, and an upper bound of -1 gives none.
            // Bounds of ten million or more are refused for each dimension before any memory is
            // asked for.
            const int32_t ub = ToLong(eval(*b));
            if (ub < -1) Raise(kSubscript);
            if (ub >= 10'000'000) Raise(kOutOfMemory);
            ext.push_back(uint32_t(ub + 1));
        }
        return ext;
    }
    // Answers for the same variable that findVar would pick, so the lookup order here must follow
    // the one there. A by-reference parameter answers false in its own right.
    bool isFixed(const std::string& n) const {
        if (frame != &global) {
            if (frame->refs.count(n)) return false;
            if (frame->vars.count(n)) return frame->fixed.count(n) != 0;
        }
        return global.fixed.count(n) != 0;
    }
    // Creates a variable at its first use without Dim, in the current frame: inside a procedure it
    // is local and gone after the call. Under Option Explicit this raises the undefined-variable
    // error instead.
    plat::Variant* declare(const std::string& n) {
        if (prog->optionExplicit) Raise(kUndefined, ErrorText(kUndefined) + ": '" + n + "'");
        return &frame->vars[n];
    }

    // ---- dispatch calls ----
    plat::Variant invokeObj(plat::Dispatch* obj, plat::DispId id, plat::InvokeKind kind, std::vector<plat::Variant>& args) {
        // args is not const because the callee may write to it: entries made by dispatchArgs can
        // refer to script variables, which is how out parameters get back.
        plat::Variant r;
        plat::HResult hr = obj->invoke(id, kind, args, &r);
        if (plat::failed(hr)) failedCall(hr);
        return r;
    }
    // A call to another program that timed out after the page's time ran out ends the
    // page like any other overrun (the call time-out is bounded by the budget's time).
    [[noreturn]] void failedCall(plat::HResult hr) {
        if (hr == plat::RPC_E_TIMEOUT && clock() > deadline) throw BudgetError{};
        RaiseFromHr(hr);
    }
    plat::DispId memberId(plat::Dispatch* obj, const Expr& e) {
        // The id is cached in the tree node for the last object seen there, so a call in a loop on
        // the same object looks its name up once. The node holds a counted reference, which keeps
        // the address from being reused by another object while the cache still names it.
        if (e.memberObj.get() == obj) return e.memberIdCache;
        plat::DispId id = memberId(obj, e.name);
        e.memberObj = obj;
        e.memberIdCache = id;
        return id;
    }
    plat::DispId memberId(plat::Dispatch* obj, const std::string& name) {
        plat::DispId id = plat::DISPID_UNKNOWN;
        plat::HResult hr = obj->getIdOfName(name, &id);
        if (plat::failed(hr)) Raise(kNoMember, ErrorText(kNoMember) + ": '" + name + "'");
        return id;
    }
    plat::Dispatch* objectOf(const plat::Variant& v) {
        const plat::Variant& d = v.deref();
        // Two different errors: a value that is no object at all gives "object required", and an
        // object variable holding Nothing gives 91.
        if (!d.isObject()) Raise(kObjectRequired);
        if (!d.rawObject()) Raise(91);
        return d.rawObject().get();
    }

    // Arguments for a dispatch call: variables go by reference so out parameters work.
    std::vector<plat::Variant> dispatchArgs(const std::vector<ExprP>& exprs, std::vector<plat::Variant>& holders) {
        // Only a bare variable name becomes a reference; other expressions are evaluated and
        // passed as values.
        std::vector<plat::Variant> args;
        holders.reserve(exprs.size());
        for (const auto& e : exprs) {
            if (e->kind == Expr::Name) {
                plat::Variant* v = findVar(e->name);
                plat::DispId id = 0;
                // A name that means nothing else is created here, so a call can fill a variable
                // the script has not mentioned before. The tests repeat the lookups of evalName; a
                // new kind of name must be added in both. Under Option Explicit the name goes on
                // to eval, which reports it.
                if (!v && !prog->optionExplicit && !findProc(e->name) && !Builtins().count(e->name) &&
                    e->name != "err" && !findItem(e->name) && !globalMemberOwner(e->name, &id))
                    v = declare(e->name);
                // Arrays are passed as a copy of their value through eval, not as a reference.
                if (v && !v->isArray()) {
                    args.push_back(plat::Variant::ref(*v));
                    continue;
                }
            }
            args.push_back(eval(*e));
        }
        return args;
    }
    // Evaluates from left to right into plain values. Subscripts, built-in functions and property
    // puts use this form, as they have no out parameters.
    std::vector<plat::Variant> values(const std::vector<ExprP>& exprs) {
        std::vector<plat::Variant> args;
        args.reserve(exprs.size());
        for (const auto& e : exprs) args.push_back(eval(*e));
        return args;
    }

    // Gives a reference into the array's own storage, so an assignment to it changes the array. It
    // becomes invalid when the array is resized.
    static plat::Variant& element(plat::Variant& arr, const std::vector<plat::Variant>& idx) {
        return arr.rawItems()[ElementOffset(arr, idx)];
    }

    // ---- procedures ----
    plat::Variant callProc(const Procedure& p, const std::vector<ExprP>& argExprs) {
        // Script procedures have no optional parameters, so the counts must match exactly.
        if (argExprs.size() != p.params.size())
            Raise(kWrongArgs, ErrorText(kWrongArgs) + ": '" + p.name + "'");
        // Each script call recurses through several C++ functions, so the 201st nested call raises
        // error 28 before the native stack can run out. An ordinary RunError is used, which the
        // script can catch.
        if (++depth > 200) {
            --depth;
            Raise(28, "Out of stack space");
        }
        Frame f;
        f.proc = &p;
        // An array element passed by reference is read into a slot that the call changes
        // and written back when it returns (the array may be resized meanwhile).
        struct ElementRef {
            std::string array;
            std::vector<plat::Variant> index;
            plat::Variant slot;
        };
        std::vector<std::unique_ptr<ElementRef>> elementRefs;
        // Arguments are prepared while frame still points at the caller, so their names mean the
        // caller's variables. A variable is passed by pointer, an array element through a slot,
        // and the rest by value. An extra pair of parentheses, as in f((x)), forces a value.
        for (size_t i = 0; i < p.params.size(); ++i) {
            const Expr& a = *argExprs[i];
            if (!p.params[i].byVal && !a.parens && a.kind == Expr::Name) {
                if (plat::Variant* v = findVar(a.name)) {
                    // If the argument is itself a by-reference parameter, findVar has already
                    // followed it, so this points at the original variable and references do not
                    // pile up over nested calls.
                    f.refs[p.params[i].name] = v;
                    continue;
                }
            }
            if (!p.params[i].byVal && !a.parens && a.kind == Expr::Call && a.base->kind == Expr::Name) {
                plat::Variant* v = findVar(a.base->name);
                if (v && v->deref().isArray()) {
                    auto r = std::make_unique<ElementRef>();
                    r->array = a.base->name;
                    // The subscripts are evaluated once, here, and reused for the write-back. For
                    // f a(i) with i = 2 the slot goes back to element 2, even if the procedure
                    // changes i.
                    r->index = values(a.args);
                    r->slot = element(v->deref(), r->index);
                    // refs points into the ElementRef, which is why these are allocated one by
                    // one: moving the unique_ptr into the vector, or growing the vector, leaves
                    // the slot where it is.
                    f.refs[p.params[i].name] = &r->slot;
                    elementRefs.push_back(std::move(r));
                    continue;
                }
            }
            f.vars[p.params[i].name] = eval(a);
        }
        // A function returns what was last assigned to its own name. The variable starts Empty, so
        // a function that assigns nothing returns Empty.
        if (p.isFunction) f.vars[p.name] = plat::Variant();
        // All names that a Dim declares in the body exist from the start, so they hide globals
        // even before the Dim is reached. try_emplace leaves a parameter of the same name as it
        // is.
        for (const std::string& n : p.locals) f.vars.try_emplace(n);
        Frame* saved = frame;
        frame = &f;
        // Restores the caller's frame when an error leaves the body as an exception too. Without
        // it, frame would point at the destroyed local f.
        struct Restore {
            Impl* self;
            Frame* saved;
            ~Restore() {
                self->frame = saved;
                --self->depth;
            }
        } restore{this, saved};
        // The Flow result is dropped on purpose: Exit Sub and Exit Function have done their work
        // once the body has ended.
        execBlock(p.body);
        // The frame is switched back before the write-back because the array names in elementRefs
        // belong to the caller and findVar has to look there. This part is reached only when the
        // body ends without an error.
        frame = saved;
        for (auto& r : elementRefs) {
            plat::Variant* v = findVar(r->array);
            if (!v || !v->deref().isArray()) continue;
            try {
                element(v->deref(), r->index) = std::move(r->slot);
            } catch (const RunError&) {
                // The array no longer has that element.
            }
        }
        if (!p.isFunction) return plat::Variant();
        return f.vars[p.name];
    }

    // ---- expressions ----
    plat::Variant eval(const Expr& e) {
        // Evaluates one node of the tree and returns its value. Errors leave as RunError, so
        // callers need no failure checks.
        switch (e.kind) {
        case Expr::Literal: return e.value;
        // Nothing is an object value with an empty reference, not Empty: IsObject answers True for
        // it, and using it as an object raises 91.
        case Expr::Nothing: return plat::Variant(plat::DispatchRef());
        case Expr::Unary: return Unary(e.op, eval(*e.base));
        case Expr::Binary: {
            // Both operands are evaluated, left first, also for And and Or. A script cannot guard
            // the right side with the left: in i > 0 And a(i) = 1 the element is read even when i
            // is 0.
            plat::Variant a = eval(*e.base);
            return Binary(e.op, a, eval(*e.right));
        }
        case Expr::Name: return evalName(e, nullptr);
        case Expr::Member: {
            plat::Dispatch* obj = objectOf(eval(*e.base));
            std::vector<plat::Variant> none;
            // Written without parentheses, a method call and a property read look alike, so both
            // kinds are offered and the object decides.
            return invokeObj(obj, memberId(obj, e), plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, none);
        }
        case Expr::Call: return evalCall(e);
        }
        return {};
    }

    // Resolves a bare name, or a name with arguments when args is not null. The order is variable,
    // procedure, built-in function, Err, named item, global member; the first that fits wins, so a
    // script variable called left hides the built-in Left.
    plat::Variant evalName(const Expr& e, const std::vector<ExprP>* args) {
        const std::string& n = e.name;
        if (plat::Variant* v = findVar(n)) {
            if (!args) return v->deref();
            // Inside a function its own name is also its return variable. With arguments it is a
            // recursive call, so Fact = n * Fact(n - 1) works; once the return value is an array
            // or an object, the arguments index or call that value instead.
            if (frame->proc && frame->proc->name == n && frame->proc->isFunction && !v->isArray() && !v->isObject())
                return callProc(*frame->proc, *args);
            // A variable followed by arguments is an array subscript, or a call of the default
            // member if it holds an object. For any other value it is a type mismatch.
            if (v->isArray()) return element(*v, values(*args));
            if (v->isObject()) {
                std::vector<plat::Variant> holders;
                auto a = dispatchArgs(*args, holders);
                return invokeObj(objectOf(*v), plat::DISPID_VALUE, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, a);
            }
            Raise(kTypeMismatch, ErrorText(kTypeMismatch) + ": '" + n + "'");
        }
        static const std::vector<ExprP> noArgs;
        if (const Procedure* p = findProc(n)) return callProc(*p, args ? *args : noArgs);
        // The table of built-ins does not change, so the answer can stay in the node for good.
        // Variables and procedures are tested before it at each evaluation because they can differ
        // from call to call.
        if (e.builtin == -2) {
            auto it = Builtins().find(n);
            e.builtin = it == Builtins().end() ? -1 : int(it->second);
        }
        if (e.builtin >= 0) {
            auto a = values(args ? *args : noArgs);
            return builtin(Builtin(e.builtin), a);
        }
        if (n == "err") {
            if (args) {
                auto a = values(*args);
                return invokeObj(err.get(), plat::DISPID_VALUE, plat::InvokeKind::PropertyGet, a);
            }
            return plat::Variant(plat::DispatchRef(err));
        }
        // A named item alone gives the object; with arguments its default member is called, as in
        // name("key").
        if (plat::Dispatch* obj = findItem(n)) {
            if (!args) return plat::Variant(plat::DispatchRef(obj));
            std::vector<plat::Variant> holders;
            auto a = dispatchArgs(*args, holders);
            return invokeObj(obj, plat::DISPID_VALUE, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, a);
        }
        plat::DispId id = 0;
        if (plat::Dispatch* owner = globalMemberOwner(n, &id)) {
            std::vector<plat::Variant> holders;
            std::vector<plat::Variant> a = args ? dispatchArgs(*args, holders) : std::vector<plat::Variant>{};
            return invokeObj(owner, id, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, a);
        }
        // Nothing knows the name. With arguments it is a type mismatch, under Option Explicit an
        // undefined variable, and otherwise it reads as Empty without the variable being created.
        if (args) Raise(kTypeMismatch, ErrorText(kTypeMismatch) + ": '" + (e.shownName.empty() ? n : e.shownName) + "'");
        if (prog->optionExplicit) Raise(kUndefined, ErrorText(kUndefined) + ": '" + (e.shownName.empty() ? n : e.shownName) + "'");
        return plat::Variant();
    }

    // A callee that is a name or a member is not evaluated first, since its arguments belong to
    // that very call. Other callees, as in a(1)(2), are evaluated and the result is then indexed
    // or called.
    plat::Variant evalCall(const Expr& e) {
        const Expr& callee = *e.base;
        if (callee.kind == Expr::Name) return evalName(callee, &e.args);
        if (callee.kind == Expr::Member) {
            plat::Dispatch* obj = objectOf(eval(*callee.base));
            plat::DispId id = memberId(obj, callee);
            std::vector<plat::Variant> holders;
            auto a = dispatchArgs(e.args, holders);
            return invokeObj(obj, id, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, a);
        }
        plat::Variant base = eval(callee);
        if (base.isArray()) return element(base, values(e.args));
        std::vector<plat::Variant> holders;
        auto a = dispatchArgs(e.args, holders);
        return invokeObj(objectOf(base), plat::DISPID_VALUE, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, a);
    }

    // ---- assignment ----
    void putMember(plat::Dispatch* obj, plat::DispId id, std::vector<plat::Variant> args, plat::Variant value, bool isSet) {
        // The value goes behind the property's own arguments: for d("k") = 1 the object receives
        // "k" and then 1.
        args.push_back(std::move(value));
        plat::Variant r;
        plat::HResult hr = plat::E_FAIL;
        // Set first offers the object as a reference put. Many objects know only the plain put, so
        // "member not found" leads to a second try with the same arguments; other failures are
        // reported at once.
        if (isSet) hr = obj->invoke(id, plat::InvokeKind::PropertyPutRef, args, &r);
        if (!isSet || hr == plat::DISP_E_MEMBERNOTFOUND) hr = obj->invoke(id, plat::InvokeKind::PropertyPut, args, &r);
        if (plat::failed(hr)) failedCall(hr);
    }

    // Writes a value that exec has already evaluated, so the right side runs before any subscript
    // on the left. Without Set, an object on the right is replaced by its default value; with Set,
    // a value that is no object is an error.
    void assign(const Expr& target, plat::Variant value, bool isSet) {
        if (isSet) {
            if (!value.isObject()) Raise(kObjectRequired);
        } else if (value.isObject()) {
            value = Deref(value);
        }
        switch (target.kind) {
        case Expr::Name: {
            plat::Variant* v = findVar(target.name);
            // Inside a function the function's own name is found as a variable and does not get
            // here, which is how the return value is assigned. From elsewhere, assigning to a
            // procedure, a named item or a built-in name is an error.
            if (!v) {
                if (findProc(target.name) || findItem(target.name) || Builtins().count(target.name))
                    Raise(kWrongArgs);
                plat::DispId id = 0;
                // Properties of global-members objects are tried before a new variable is made;
                // otherwise an assignment to such a property would silently create a variable that
                // hides it.
                if (plat::Dispatch* owner = globalMemberOwner(target.name, &id)) {
                    putMember(owner, id, {}, std::move(value), isSet);
                    return;
                }
                v = declare(target.name);
            }
            *v = std::move(value);
            return;
        }
        case Expr::Member: {
            plat::Dispatch* obj = objectOf(eval(*target.base));
            putMember(obj, memberId(obj, target.name), {}, std::move(value), isSet);
            return;
        }
        // A target with arguments is an array element or a property with parameters. What the name
        // holds decides, in the same order of variable, named item and global member that reading
        // uses.
        case Expr::Call: {
            const Expr& callee = *target.base;
            if (callee.kind == Expr::Name) {
                if (plat::Variant* v = findVar(callee.name)) {
                    if (v->isArray()) {
                        element(*v, values(target.args)) = std::move(value);
                        return;
                    }
                    if (v->isObject()) {
                        putMember(objectOf(*v), plat::DISPID_VALUE, values(target.args), std::move(value), isSet);
                        return;
                    }
                    // The variable exists but holds neither an array nor an object, so it cannot
                    // be indexed. Items and global members of the same name are not tried, since
                    // the variable hides them.
                    Raise(kTypeMismatch);
                }
                if (plat::Dispatch* obj = findItem(callee.name)) {
                    putMember(obj, plat::DISPID_VALUE, values(target.args), std::move(value), isSet);
                    return;
                }
                plat::DispId id = 0;
                if (plat::Dispatch* owner = globalMemberOwner(callee.name, &id)) {
                    putMember(owner, id, values(target.args), std::move(value), isSet);
                    return;
                }
                Raise(kTypeMismatch);
            }
            if (callee.kind == Expr::Member) {
                plat::Dispatch* obj = objectOf(eval(*callee.base));
                putMember(obj, memberId(obj, callee.name), values(target.args), std::move(value), isSet);
                return;
            }
            plat::Variant base = eval(callee);
            putMember(objectOf(base), plat::DISPID_VALUE, values(target.args), std::move(value), isSet);
            return;
        }
        default: Raise(kWrongArgs);
        }
    }

    // ---- statements ----
    Flow execBlock(const Block& b) {
        for (const auto& s : b) {
            Flow f = Flow::Normal;
            // Tested for each statement, because an On Error statement in this very block can
            // switch it.
            if (frame->resumeNext) {
                try {
                    f = exec(*s);
                } catch (const RunError& e) {
                    // The innermost block of the frame that has the mode on resumes with its next
                    // statement. An error in an If condition thus skips the whole If. If a called
                    // procedure fails without its own On Error, the caller goes on after the call
                    // statement.
                    err->set(e);
                    continue;
                }
            } else {
                f = exec(*s);
            }
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }

    // A condition that comes out as Null counts as false instead of raising, so If takes its Else
    // branch.
    static bool Cond(const plat::Variant& v) {
        if (v.deref().isNull()) return false;
        return ToBool(v);
    }

    Flow exec(const Stmt& s) {
        // Set before tick, so a run stopped by the budget reports the statement that was about to
        // start.
        line = s.line;
        tick();
        switch (s.kind) {
        case Stmt::Nop: return Flow::Normal;
        case Stmt::Dim:
            // Names were declared when the scope began; Dim makes the arrays.
            for (const auto& d : s.dims) {
                plat::Variant& v = frame->vars[d.name];
                // An array that exists already is kept, so a Dim inside a loop does not wipe its
                // contents in the second round.
                if (!d.isArray || v.isArray()) continue;
                if (d.bounds.empty()) {
                    // Dim a() makes an array without elements that ReDim can size later. Only the
                    // form with bounds is entered in fixed.
                    v = plat::Variant(std::vector<plat::Variant>());
                } else {
                    v = NewArray(extentsOf(d.bounds));
                    frame->fixed.insert(d.name);
                }
            }
            return Flow::Normal;
        case Stmt::ReDim:
            for (const auto& d : s.dims) {
                // The bounds are evaluated before the variable is looked up, so they may use its
                // old contents, as in ReDim Preserve a(UBound(a) + 1).
                std::vector<uint32_t> ext = extentsOf(d.bounds);
                plat::Variant* v = findVar(d.name);
                if (!v) v = declare(d.name);
                else if (isFixed(d.name)) Raise(kFixedArray);
                plat::Variant& target = v->deref();
                // Preserve has an effect only when there is an array to keep; for any other value
                // a new array is made.
                if (s.preserve && target.isArray()) target = Preserved(target, ext);
                else target = NewArray(ext);
            }
            return Flow::Normal;
        case Stmt::Assign: assign(*s.target, eval(*s.value), false); return Flow::Normal;
        case Stmt::Set: assign(*s.target, eval(*s.value), true); return Flow::Normal;
        case Stmt::CallStmt: {
            const Expr& t = *s.target;
            if (t.kind == Expr::Name) evalName(t, nullptr);
            else eval(t);
            return Flow::Normal;
        }
        case Stmt::If:
            // blocks[i] belongs to conds[i], and the conditions after the first true one are not
            // evaluated. The Else block is the extra last entry, present only with hasElse.
            for (size_t i = 0; i < s.conds.size(); ++i)
                if (Cond(eval(*s.conds[i]))) return execBlock(s.blocks[i]);
            if (s.hasElse) return execBlock(s.blocks.back());
            return Flow::Normal;
        case Stmt::Select: {
            // The subject is evaluated once. Case values are evaluated in order until one matches,
            // so those after it do not run. A clause without values is Case Else and matches where
            // it stands.
            plat::Variant subject = eval(*s.value);
            for (const auto& c : s.cases) {
                bool match = c.values.empty();
                for (const auto& v : c.values) {
                    if (Cond(Compare(Op::Eq, subject, eval(*v)))) {
                        match = true;
                        break;
                    }
                }
                if (match) return execBlock(c.body);
            }
            return Flow::Normal;
        }
        case Stmt::For: {
            // Bounds and step given as text count as numbers.
            auto number = [](plat::Variant v) {
                v = Deref(v);
                return v.type() == plat::VT_BSTR ? plat::Variant(ToDouble(v)) : v;
            };
            // Start, end and step are evaluated once, before the first round; changing the
            // variables they came from does not alter the loop.
            plat::Variant start = number(eval(*s.value));
            plat::Variant to = number(eval(*s.to));
            // The default step is a 16-bit integer, the smallest whole type used here, rather than
            // a double that would bring a fraction type into the counter.
            plat::Variant step = s.step ? number(eval(*s.step)) : plat::Variant(int16_t(1));
            double lim = ToDouble(to), st = ToDouble(step);
            // Assigned before the first test, so the variable holds the start value even if the
            // body does not run. After For i = 1 To 3 has run to its end, i is 4.
            assign(*s.target, start, false);
            for (;;) {
                // The counter is read back from the variable in each round, so the body can change
                // it and thereby shorten or lengthen the loop.
                plat::Variant* v = findVar(s.target->name);
                double cur = ToDouble(*v);
                // The sign of the step chooses the test: with step -1 the loop ends once the
                // counter is below the limit. A step of 0 counts as upward, so only the body or
                // the budget can end a loop that starts within its limit.
                if (st >= 0 ? cur > lim : cur < lim) break;
                // Counts the round itself, so a loop with an empty body still uses up the budget.
                tick();
                Flow f = execBlock(s.body);
                // Consumes its own exit kind; an Exit Do or a procedure exit is passed on to the
                // block around the loop.
                if (f == Flow::ExitFor) break;
                if (f != Flow::Normal) return f;
                v = findVar(s.target->name);
                *v = Binary(Op::Add, *v, step);
                line = s.line;
            }
            return Flow::Normal;
        }
        case Stmt::ForEach: {
            plat::Variant coll = eval(*s.value);
            std::vector<plat::Variant> items;
            plat::DispatchRef enumerator;
            // The elements of an array are copied first, so the body may resize or change the
            // array without disturbing the loop.
            if (coll.isArray()) {
                items = coll.rawItems();
            } else if (coll.isObject() && coll.rawObject()) {
                std::vector<plat::Variant> none;
                plat::Variant r;
                // The enumerator is asked for by its standard id first and then by the name
                // "_NewEnum". An object that has neither cannot be walked and gives 451.
                plat::HResult hr = coll.rawObject()->invoke(DISPID_NEWENUM, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, none, &r);
                if (plat::failed(hr)) {
                    plat::DispId id = 0;
                    if (plat::failed(coll.rawObject()->getIdOfName("_NewEnum", &id))) Raise(451);
                    r = invokeObj(coll.rawObject().get(), id, plat::InvokeKind::Method | plat::InvokeKind::PropertyGet, none);
                }
                // The object may answer with a ready array or with an enumerator object; either
                // one feeds the same loop below.
                if (r.isArray()) items = r.rawItems();
                else if (r.isObject() && r.rawObject()) enumerator = r.rawObject();
                else Raise(451);
            } else {
                Raise(451);
            }
            size_t i = 0;
            for (;;) {
                plat::Variant item;
                if (enumerator) {
                    plat::Variant slot;
                    // Next stores the element in slot through the reference and returns whether
                    // there was one. slot is new in each round, so an element cannot carry over
                    // from the round before.
                    std::vector<plat::Variant> a{plat::Variant::ref(slot)};
                    plat::Variant got = invokeObj(enumerator.get(), memberId(enumerator.get(), "Next"), plat::InvokeKind::Method, a);
                    if (!ToBool(got)) break;
                    item = slot;
                } else {
                    if (i >= items.size()) break;
                    item = items[i++];
                }
                tick();
                // An element that is an object is assigned as by Set; a plain assignment would
                // store its default value instead.
                assign(*s.target, item, item.isObject());
                Flow f = execBlock(s.body);
                if (f == Flow::ExitFor) break;
                if (f != Flow::Normal) return f;
                line = s.line;
            }
            return Flow::Normal;
        }
        case Stmt::Do: {
            // One test serves both forms: While stops when the condition is false and Until when
            // it is true, which is when c equals until. A Do without a condition runs until an
            // Exit or the budget ends it.
            for (;;) {
                if (s.value && !s.condAtEnd) {
                    bool c = Cond(eval(*s.value));
                    if (c == s.until) break;
                }
                tick();
                Flow f = execBlock(s.body);
                if (f == Flow::ExitDo && s.exitKind != -1) break;
                if (f != Flow::Normal) return f;
                line = s.line;
                // With the condition at the end the body has already run once. The line was set
                // back just before, so an error in the condition is reported at the loop.
                if (s.value && s.condAtEnd) {
                    bool c = Cond(eval(*s.value));
                    if (c == s.until) break;
                }
            }
            return Flow::Normal;
        }
        case Stmt::Exit:
            // Kinds 3 and 4, Sub and Function, both end the procedure. At the top level the same
            // result ends the main program, since execute ignores it.
            return s.exitKind == 1 ? Flow::ExitDo : s.exitKind == 2 ? Flow::ExitFor : Flow::ExitProc;
        case Stmt::OnErrorResume:
            // Takes effect from the next statement, in this frame only. Err is cleared as well, so
            // a later test of Err.Number does not see an old error.
            frame->resumeNext = true;
            err->clear();
            return Flow::Normal;
        case Stmt::OnErrorGoto0:
            frame->resumeNext = false;
            err->clear();
            return Flow::Normal;
        }
        return Flow::Normal;
    }

    // ---- built-in functions ----
    static void Argc(const std::vector<plat::Variant>& a, size_t lo, size_t hi) {
        if (a.size() < lo || a.size() > hi) Raise(kWrongArgs);
    }
    // Used by the functions that answer Null for a Null text. Only the first n arguments are
    // looked at, so a Null in a later one is left to its conversion.
    static bool AnyNull(const std::vector<plat::Variant>& a, size_t n) {
        for (size_t i = 0; i < std::min(n, a.size()); ++i)
            if (a[i].deref().isNull()) return true;
        return false;
    }
    // 0 binary, 1 text; any other mode is an invalid argument.
    static int CompareMode(const std::vector<plat::Variant>& a, size_t at) {
        if (a.size() <= at || a[at].deref().isMissing()) return 0;
        const int32_t mode = ToLong(a[at]);
        if (mode != 0 && mode != 1) Raise(kInvalidCall);
        return mode;
    }
    // Arguments that must be text: Null there is an invalid use of Null.
    static void NoNull(const std::vector<plat::Variant>& a, size_t from, size_t to) {
        for (size_t i = from; i < std::min(to, a.size()); ++i)
            if (a[i].deref().isNull()) Raise(kInvalidNull);
    }
    static size_t Find(const std::string& s, const std::string& sub, size_t from, bool text) {
        // A text search compares lower-case copies. The position found is used on the original
        // text, so this depends on Lower keeping the length of the text unchanged.
        if (!text) return s.find(sub, from);
        return Lower(s).find(Lower(sub), from);
    }
    // Local time as an automation date. The C fields count years from 1900 and months from 0,
    // hence the additions.
    static double Now() {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return MakeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    }

    // Runs one built-in function on arguments that are already values. Most cases check the
    // argument count, then the ranges, then Null, and convert only after that; the order decides
    // which error a script sees when several arguments are bad.
    plat::Variant builtin(Builtin b, std::vector<plat::Variant>& a) {
        switch (b) {
        case B_Len:
            Argc(a, 1, 1);
            if (AnyNull(a, 1)) return plat::Variant::null();
            // Lengths and positions in these functions count the bytes of the stored text.
            return plat::Variant(int32_t(ToStr(a[0]).size()));
        case B_Left:
        case B_Right: {
            Argc(a, 2, 2);
            int32_t n = ToLong(a[1]);
            if (n < 0) Raise(kInvalidCall);
            if (AnyNull(a, 1)) return plat::Variant::null();
            std::string s = ToStr(a[0]);
            // A count beyond the end is cut to the length: Right("abc", 5) is "abc". Without this,
            // the subtraction below would wrap around.
            size_t k = std::min(size_t(n), s.size());
            return Str(b == B_Left ? s.substr(0, k) : s.substr(s.size() - k));
        }
        case B_Mid: {
            Argc(a, 2, 3);
            int32_t start = ToLong(a[1]);
            // A missing length means the rest of the text; substr stops at the end by itself.
            int32_t len = a.size() > 2 ? ToLong(a[2]) : INT32_MAX;
            if (start < 1 || len < 0) Raise(kInvalidCall);
            if (AnyNull(a, 1)) return plat::Variant::null();
            std::string s = ToStr(a[0]);
            // Positions count from 1, so Mid("hello", 2, 3) reads from index 1 and gives "ell". A
            // start past the end gives an empty text here, where substr could throw.
            if (size_t(start) > s.size()) return Str("");
            return Str(s.substr(size_t(start - 1), size_t(len)));
        }
        case B_InStr: {
            Argc(a, 2, 4);
            size_t off = 0;
            int32_t start = 1;
            // With three or more arguments the first is the start position, and off moves the two
            // texts one place on. InStr(3, "banana", "a") searches from index 2, finds index 3 and
            // returns 4.
            if (a.size() >= 3) {
                start = ToLong(a[0]);
                off = 1;
                if (start < 1) Raise(kInvalidCall);
            }
            bool text = CompareMode(a, off + 2) == 1;
            if (a[off].deref().isNull() || a[off + 1].deref().isNull()) return plat::Variant::null();
            std::string s = ToStr(a[off]), sub = ToStr(a[off + 1]);
            // This test comes before the one for an empty search text, so a start past the end
            // gives 0 even when nothing is searched for.
            if (size_t(start) > s.size()) return plat::Variant(int32_t(0));
            if (sub.empty()) return plat::Variant(start);
            size_t p = Find(s, sub, size_t(start - 1), text);
            return plat::Variant(int32_t(p == std::string::npos ? 0 : p + 1));
        }
        case B_InStrRev: {
            Argc(a, 2, 4);
            int32_t start = a.size() > 2 ? ToLong(a[2]) : -1;
            if (start == 0 || start < -1) Raise(kInvalidCall);
            bool text = CompareMode(a, 3) == 1;
            if (AnyNull(a, 2)) return plat::Variant::null();
            std::string s = ToStr(a[0]), sub = ToStr(a[1]);
            if (text) {
                s = Lower(s);
                sub = Lower(sub);
            }
            // -1 means from the end. The match must lie wholly within the first start characters:
            // InStrRev("banana", "an", 4) looks at "bana" and returns 2, not 4.
            if (start == -1) start = int32_t(s.size());
            if (size_t(start) > s.size()) return plat::Variant(int32_t(0));
            if (sub.empty()) return plat::Variant(start);
            // Needed before the unsigned subtraction below, which would wrap around for a search
            // text longer than the part searched.
            if (sub.size() > size_t(start)) return plat::Variant(int32_t(0));
            size_t p = s.rfind(sub, size_t(start) - sub.size());
            return plat::Variant(int32_t(p == std::string::npos ? 0 : p + 1));
        }
        case B_Replace: {
            Argc(a, 3, 6);
            NoNull(a, 0, 3);
            std::string s = ToStr(a[0]), find = ToStr(a[1]), with = ToStr(a[2]);
            int32_t start = a.size() > 3 ? ToLong(a[3]) : 1;
            int32_t count = a.size() > 4 ? ToLong(a[4]) : -1;
            if (start < 1 || count < -1) Raise(kInvalidCall);
            bool text = CompareMode(a, 5) == 1;
            if (size_t(start) > s.size()) return Str("");
            // The result begins at start, and the text before it is dropped: Replace("abcabc",
            // "b", "x", 3) works on "cabc" and gives "caxc".
            s = s.substr(size_t(start - 1));
            if (find.empty() || count == 0) return Str(s);
            std::string out;
            size_t pos = 0;
            int32_t done = 0;
            // Matches are looked for in a lower-case copy when the mode is text, but the output is
            // taken from s, so the unreplaced parts keep their case.
            std::string hay = text ? Lower(s) : s;
            std::string needle = text ? Lower(find) : find;
            for (;;) {
                size_t p = hay.find(needle, pos);
                if (p == std::string::npos || (count >= 0 && done >= count)) break;
                out.append(s, pos, p - pos);
                out += with;
                // Checked after each replacement, so a long replacement text that occurs often
                // stops at the limit instead of after the whole result is built.
                CheckTextSize(out.size());
                // The search goes on behind the match, so the inserted text is not searched again
                // and replacing "a" by "aa" ends.
                pos = p + find.size();
                ++done;
            }
            out.append(s, pos, std::string::npos);
            return Str(std::move(out));
        }
        case B_Trim:
        case B_LTrim:
        case B_RTrim: {
            Argc(a, 1, 1);
            if (AnyNull(a, 1)) return plat::Variant::null();
            std::string s = ToStr(a[0]);
            // Only the space character is trimmed; tabs and line ends stay. The bound i < j makes
            // a text of spaces come out empty.
            size_t i = 0, j = s.size();
            if (b != B_RTrim)
                while (i < j && s[i] == ' ') ++i;
            if (b != B_LTrim)
                while (j > i && s[j - 1] == ' ') --j;
            return Str(s.substr(i, j - i));
        }
        case B_UCase:
        case B_LCase: {
            Argc(a, 1, 1);
            if (AnyNull(a, 1)) return plat::Variant::null();
            std::string s = ToStr(a[0]);
            // The cast to unsigned char is required: toupper and tolower are undefined for
            // negative values, which bytes above 127 may have as plain char.
            for (char& c : s) c = char(b == B_UCase ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
            return Str(std::move(s));
        }
        case B_Space:
        case B_String: {
            Argc(a, b == B_Space ? 1 : 2, b == B_Space ? 1 : 2);
            int32_t n = ToLong(a[0]);
            if (n < 0) Raise(kInvalidCall);
            // The size is checked before the text is built, so a huge count fails as a script
            // error without the allocation.
            CheckTextSize(size_t(n));
            char c = ' ';
            if (b == B_String) {
                if (a[1].deref().isNull()) return plat::Variant::null();
                plat::Variant ch = Deref(a[1]);
                // The fill character is the first one of a text, or the low byte of a number:
                // String(3, 321) uses 65 and gives "AAA".
                if (ch.type() == plat::VT_BSTR) {
                    if (ch.rawString().empty()) Raise(kInvalidCall);
                    c = ch.rawString()[0];
                } else {
                    c = char(ToLong(ch) & 0xFF);
                }
            }
            return Str(std::string(size_t(n), c));
        }
        case B_StrComp: {
            Argc(a, 2, 3);
            if (AnyNull(a, 2)) return plat::Variant::null();
            std::string x = ToStr(a[0]), y = ToStr(a[1]);
            if (CompareMode(a, 2) == 1) {
                x = Lower(x);
                y = Lower(y);
            }
            int c = x.compare(y);
            // compare may return any positive or negative number; scripts get exactly -1, 0 or 1.
            return plat::Variant(int16_t(c < 0 ? -1 : c > 0));
        }
        case B_Split: {
            Argc(a, 1, 4);
            NoNull(a, 0, 2);
            std::string s = ToStr(a[0]);
            std::string d = a.size() > 1 ? ToStr(a[1]) : " ";
            int32_t count = a.size() > 2 ? ToLong(a[2]) : -1;
            bool text = CompareMode(a, 3) == 1;
            std::vector<plat::Variant> parts;
            // An empty text gives an array without elements, while an empty delimiter gives one
            // element with the whole text. The latter must be caught here, since searching for
            // nothing would never advance.
            if (s.empty()) return plat::Variant(std::move(parts));
            if (d.empty()) {
                parts.push_back(Str(s));
                return plat::Variant(std::move(parts));
            }
            size_t pos = 0;
            for (;;) {
                // Stops one part short of the limit so that the rest becomes the last part:
                // Split("a,b,c", ",", 2) gives "a" and "b,c".
                if (count > 0 && int32_t(parts.size()) == count - 1) break;
                size_t p = Find(s, d, pos, text);
                if (p == std::string::npos) break;
                parts.push_back(Str(s.substr(pos, p - pos)));
                pos = p + d.size();
            }
            parts.push_back(Str(s.substr(pos)));
            return plat::Variant(std::move(parts));
        }
        case B_Join: {
            Argc(a, 1, 2);
            const plat::Variant& arr = a[0].deref();
            if (!arr.isArray()) Raise(kTypeMismatch);
            std::string d = a.size() > 1 ? ToStr(a[1]) : " ";
            std::string out;
            bool first = true;
            for (const auto& v : arr.rawItems()) {
                if (!first) out += d;
                first = false;
                // A Null element adds nothing but still has its delimiter.
                out += v.isNull() ? std::string() : ToStr(v);
                CheckTextSize(out.size());
            }
            return Str(std::move(out));
        }
        case B_Array: return plat::Variant(std::vector<plat::Variant>(a.begin(), a.end()));
        case B_UBound:
        case B_LBound: {
            Argc(a, 1, 2);
            const plat::Variant& arr = a[0].deref();
            if (!arr.isArray()) Raise(kTypeMismatch);
            const std::vector<uint32_t> ext = ArrayExtents(arr);
            const int32_t dim = a.size() > 1 ? ToLong(a[1]) : 1;
            // Dimensions count from 1. LBound passes the same check, so asking for a dimension
            // that does not exist is an error there too, although its answer is 0.
            if (dim < 1 || size_t(dim) > ext.size()) Raise(kSubscript);
            if (b == B_LBound) return plat::Variant(int32_t(0));
            // An array made by Dim a(5) has an extent of 6 and an upper bound of 5. The extent is
            // made signed before the subtraction, so an extent of 0 gives -1.
            return plat::Variant(int32_t(ext[size_t(dim - 1)]) - 1);
        }
        case B_CStr: Argc(a, 1, 1); return Str(ToStr(a[0]));
        case B_CInt: Argc(a, 1, 1); return plat::Variant(ToInteger(a[0]));
        case B_CLng: Argc(a, 1, 1); return plat::Variant(ToLong(a[0]));
        case B_CDbl: Argc(a, 1, 1); return plat::Variant(ToDouble(a[0]));
        case B_CBool: Argc(a, 1, 1); return plat::Variant(ToBool(a[0]));
        case B_CDate: Argc(a, 1, 1); return plat::Variant(plat::OleDate{ToDate(a[0])});
        case B_Int:
        case B_Fix:
        case B_Abs: {
            Argc(a, 1, 1);
            plat::Variant v = Deref(a[0]);
            if (v.isNull()) return v;
            // Whole numbers skip the way through double and keep their type. Empty counts as an
            // Integer 0, and a Boolean becomes an Integer.
            if (v.type() == plat::VT_I2 || v.type() == plat::VT_I4 || v.type() == plat::VT_BOOL || v.isEmpty()) {
                if (b != B_Abs) return v.isEmpty() ? plat::Variant(int16_t(0)) : v.type() == plat::VT_BOOL ? plat::Variant(int16_t(v.rawInt())) : v;
                int64_t x = v.isEmpty() ? 0 : v.rawInt();
                // Negated through Unary, as a minus sign in the script would be, so the result
                // type follows the same rules.
                if (x < 0) return Unary(Op::Neg, v.type() == plat::VT_BOOL ? plat::Variant(int16_t(x)) : v);
                return v.type() == plat::VT_I4 ? v : plat::Variant(int16_t(x));
            }
            double d = ToDouble(v);
            // The three differ for negative values: for -2.5, Int gives -3, Fix gives -2 and Abs
            // gives 2.5.
            double r = b == B_Int ? std::floor(d) : b == B_Fix ? std::trunc(d) : std::fabs(d);
            return plat::Variant(r);
        }
        case B_Round: {
            Argc(a, 1, 2);
            plat::Variant v = Deref(a[0]);
            if (v.isNull()) return v;
            int32_t places = a.size() > 1 ? ToLong(a[1]) : 0;
            if (places < 0) Raise(kInvalidCall);
            if (v.type() == plat::VT_I2 || v.type() == plat::VT_I4) return v;
            double d = ToDouble(v);
            double f = std::pow(10.0, places);
            // Scales, rounds to a whole number and scales back: Round(3.14159, 2) rounds 314.159
            // to 314 and gives 3.14.
            double r = RoundEven(d * f) / f;
            return plat::Variant(r);
        }
        case B_IsEmpty: Argc(a, 1, 1); return plat::Variant(a[0].deref().isEmpty());
        case B_IsNull: Argc(a, 1, 1); return plat::Variant(a[0].deref().isNull());
        case B_IsObject: Argc(a, 1, 1); return plat::Variant(a[0].deref().isObject());
        case B_IsArray: Argc(a, 1, 1); return plat::Variant(a[0].deref().isArray());
        case B_IsNumeric: {
            Argc(a, 1, 1);
            plat::Variant v = a[0].deref();
            if (v.isObject()) {
                // Nothing, or an object without a plain default value, is no number.
                if (!v.rawObject()) return plat::Variant(false);
                try {
                    v = Deref(v);
                } catch (const RunError&) {
                    return plat::Variant(false);
                }
            }
            double d = 0;
            // Text is numeric when it parses as a number; d only receives the value, which is not
            // needed.
            if (v.type() == plat::VT_BSTR) return plat::Variant(ParseNumberText(v.rawString(), &d));
            // Dates are stored as numbers, but a script is told that they are not numeric.
            return plat::Variant(IsNumericValue(v) && v.type() != plat::VT_DATE);
        }
        case B_TypeName: {
            Argc(a, 1, 1);
            const plat::Variant& v = a[0].deref();
            if (v.isObject() && v.rawObject()) {
                if (v.rawObject().get() == err.get()) return Str("ErrObject");
                plat::DispId id = 0;
                // Dictionaries are recognised by having a CompareMode member, not by their class,
                // so another object with a member of that name is reported as a Dictionary too.
                if (plat::succeeded(v.rawObject()->getIdOfName("CompareMode", &id))) return Str("Dictionary");
            }
            return Str(TypeNameOf(v));
        }
        case B_Now: Argc(a, 0, 0); return plat::Variant(plat::OleDate{Now()});
        // The whole part of an automation date counts days and the fraction is the time of day, so
        // floor leaves the date and the difference leaves the time.
        case B_Date: Argc(a, 0, 0); return plat::Variant(plat::OleDate{std::floor(Now())});
        case B_Time: {
            Argc(a, 0, 0);
            double n = Now();
            return plat::Variant(plat::OleDate{n - std::floor(n)});
        }
        case B_Year:
        case B_Month:
        case B_Day:
        case B_Hour:
        case B_Minute:
        case B_Second:
        case B_Weekday: {
            Argc(a, 1, b == B_Weekday ? 2 : 1);
            if (AnyNull(a, 1)) return plat::Variant::null();
            DateParts p = SplitDate(ToDate(a[0]));
            int r = b == B_Year ? p.year : b == B_Month ? p.month : b == B_Day ? p.day : b == B_Hour ? p.hour
                  : b == B_Minute ? p.minute : b == B_Second ? p.second : p.weekday;
            if (b == B_Weekday && a.size() > 1) {
                int first = ToLong(a[1]);
                if (first < 0 || first > 7) Raise(kInvalidCall);
                if (first == 0) first = 1;
                // Shifts the numbering so that the chosen first day is 1. With first = 2 (Monday),
                // Sunday gives (1 - 2 + 7) % 7 + 1 = 7; adding 7 keeps the remainder from being
                // negative.
                r = (p.weekday - first + 7) % 7 + 1;
            }
            return plat::Variant(int16_t(r));
        }
        case B_DateAdd: {
            Argc(a, 3, 3);
            std::string iv = Lower(ToStr(a[0]));
            // Only whole units are added, so 1.9 days count as 1 and -1.9 as -1.
            double n = std::trunc(ToDouble(a[1]));
            if (a[2].deref().isNull()) return plat::Variant::null();
            double d = ToDate(a[2]);
            DateParts p = SplitDate(d);
            // Month steps keep the day of the month where possible and otherwise take the last
            // day. January 31 plus one month goes to February 1, finds 28 or 29 days there and
            // ends on that day.
            auto months = [&](double m) {
                int mo = p.month + int(m);
                // mo may lie outside 1 to 12, for example 13; MakeDate has to carry it into the
                // year, and the true year and month are then read back from the result.
                double base = MakeDate(p.year, mo, 1, p.hour, p.minute, p.second);
                DateParts q = SplitDate(base);
                // The day before the first of the next month is the last day of this one.
                int dim = SplitDate(MakeDate(q.year, q.month + 1, 1, 0, 0, 0) - 1).day;
                return MakeDate(q.year, q.month, std::min(p.day, dim), p.hour, p.minute, p.second);
            };
            double r;
            // Here "y", "d" and "w" all add single days, and "ww" adds weeks. The units of time
            // are fractions of a day, such as 1/1440 for a minute.
            if (iv == "yyyy") r = months(n * 12);
            else if (iv == "q") r = months(n * 3);
            else if (iv == "m") r = months(n);
            else if (iv == "y" || iv == "d" || iv == "w") r = d + n;
            else if (iv == "ww") r = d + n * 7;
            else if (iv == "h") r = d + n / 24;
            else if (iv == "n") r = d + n / 1440;
            else if (iv == "s") r = d + n / 86400;
            else Raise(kInvalidCall);
            return plat::Variant(plat::OleDate{r});
        }
        case B_DateDiff: {
            Argc(a, 3, 3);
            std::string iv = Lower(ToStr(a[0]));
            if (AnyNull(a, 3)) return plat::Variant::null();
            double d1 = ToDate(a[1]), d2 = ToDate(a[2]);
            DateParts p1 = SplitDate(d1), p2 = SplitDate(d2);
            // Times are binary fractions of a day and seldom exact. Rounding to whole seconds
            // first keeps a full hour from falling just short of its boundary.
            auto secs = [](double d) { return std::llround(d * 86400.0); };
            int64_t r;
            // The result counts the boundaries between the dates, not the time passed: from
            // December 31 to January 1 "yyyy" gives 1, and from 10:59 to 11:01 "h" gives 1. It is
            // negative when the second date is earlier.
            if (iv == "yyyy") r = p2.year - p1.year;
            else if (iv == "q") r = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
            else if (iv == "m") r = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month);
            else if (iv == "y" || iv == "d") r = int64_t(std::floor(d2)) - int64_t(std::floor(d1));
            else if (iv == "w") r = (int64_t(std::floor(d2)) - int64_t(std::floor(d1))) / 7;
            else if (iv == "ww") {
                // Moves a date back to the Sunday on or before it. From a Saturday to the next day
                // "ww" therefore gives 1, where "w", which counts full spans of seven days, gives
                // 0.
                auto weekStart = [](double d) { return int64_t(std::floor(d)) - (SplitDate(d).weekday - 1); };
                r = (weekStart(d2) - weekStart(d1)) / 7;
            } else if (iv == "h") r = secs(d2) / 3600 - secs(d1) / 3600;
            else if (iv == "n") r = secs(d2) / 60 - secs(d1) / 60;
            else if (iv == "s") r = secs(d2) - secs(d1);
            else Raise(kInvalidCall);
            return plat::Variant(int32_t(r));
        }
        case B_Chr: {
            Argc(a, 1, 1);
            int32_t c = ToLong(a[0]);
            if (c < 0 || c > 255) Raise(kInvalidCall);
            return Str(std::string(1, char(c)));
        }
        case B_Asc: {
            Argc(a, 1, 1);
            if (AnyNull(a, 1)) Raise(kInvalidNull);
            std::string s = ToStr(a[0]);
            if (s.empty()) Raise(kInvalidCall);
            // Read as an unsigned byte, so codes from 128 to 255 do not come out negative.
            return plat::Variant(int16_t(static_cast<unsigned char>(s[0])));
        }
        case B_Hex: {
            Argc(a, 1, 1);
            if (AnyNull(a, 1)) return plat::Variant::null();
            plat::Variant v = Deref(a[0]);
            int32_t n = ToLong(v);
            char buf[16];
            // A negative 16-bit value is written with four digits: -1 as an Integer gives FFFF,
            // while -1 as a Long gives FFFFFFFF.
            if (n < 0 && n >= -32768 && (v.type() == plat::VT_I2 || v.type() == plat::VT_BOOL)) std::snprintf(buf, sizeof buf, "%X", unsigned(uint16_t(n)));
            else std::snprintf(buf, sizeof buf, "%X", uint32_t(n));
            return Str(buf);
        }
        case B_CreateObject: {
            Argc(a, 1, 1);
            std::string name = ToStr(a[0]);
            // The dictionary is the runtime's own and needs no registered class; other names go to
            // the system. A call that reports success but yields no object is an error as well.
            if (Lower(name) == "scripting.dictionary") return plat::Variant(NewDictionary());
            plat::DispatchRef obj;
            if (plat::failed(plat::createInstance(name, &obj)) || !obj)
                Raise(kCantCreate, ErrorText(kCantCreate) + ": '" + name + "'");
            return plat::Variant(obj);
        }
        }
        return {};
    }
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {
    // The default clock; setClock can put another in its place, and execute reads it for the
    // deadline.
    clock_ = [] { return std::chrono::steady_clock::now(); };
}
Engine::~Engine() = default;

void Engine::addNamedItem(const std::string& name, plat::DispatchRef obj, bool globalMembers) {
    // The reference is copied into globalItems before obj is moved into the map below; the other
    // way round, the list would get an empty one.
    if (globalMembers) impl_->globalItems.push_back(obj);
    // Names in the tree are lower case, so the key has to be as well or the item would not be
    // found.
    impl_->items[Lower(name)] = Impl::Item{std::move(obj), globalMembers};
}

bool Engine::parse(std::string_view code, ScriptError* err) {
    try {
        impl_->prog = ParseProgram(code);
        return true;
    } catch (const ParseError& e) {
        // A failed compile leaves no program behind, so a following execute has nothing to run and
        // returns true. Callers must look at the result of parse.
        impl_->prog.reset();
        if (err) {
            err->line = e.line;
            err->number = e.number;
            err->description = e.description;
            size_t start = 0;
            for (int i = 0; i < e.line && start != std::string_view::npos; ++i) {
                start = code.find('\n', start);
                if (start != std::string_view::npos) ++start;
            }
            std::string_view l = start == std::string_view::npos ? std::string_view() : code.substr(start);
            l = l.substr(0, l.find('\n'));
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            err->sourceLine = std::string(l);
        }
        return false;
    }
}

bool Engine::execute(ScriptError* err) {
    Impl& m = *impl_;
    if (!m.prog) return true;
    m.clock = clock_;
    m.count = 0;
    m.maxStatements = budget_.statements;
    // The time limit starts here, so the time spent in parse does not count against it.
    m.deadline = clock_() + budget_.time;
    // Calls to other programs wait no longer than the page may run.
    const int callTimeout = plat::callTimeout();
    // The budget is cut to what an int can hold, with at least 1 ms. A call time-out already set
    // stays in force if it is shorter: a budget of 10000 ms and a time-out of 5000 give 5000.
    int64_t pageMs = std::clamp<int64_t>(budget_.time.count(), 1, INT32_MAX);
    if (callTimeout >= 0) pageMs = std::min<int64_t>(pageMs, callTimeout);
    plat::setCallTimeout(int(pageMs));
    // Puts the previous call time-out and text limit back on both the normal and the error way
    // out. SetTextLimit returns the old limit, so the initializer below sets the new one and keeps
    // the old in one step.
    struct Restore {
        int ms;
        size_t text;
        ~Restore() {
            plat::setCallTimeout(ms);
            SetTextLimit(text);
        }
    } restore{callTimeout, SetTextLimit(budget_.text)};
    m.frame = &m.global;
    // The mode and the Err object start afresh, while global variables keep their values from an
    // earlier run on the same engine.
    m.global.resumeNext = false;
    m.err->clear();
    // Names declared anywhere in the main code exist before it starts, so Option Explicit accepts
    // them ahead of their Dim. Values that are already there stay.
    for (const std::string& n : m.prog->globals) m.global.vars.try_emplace(n);
    // Reports the statement that was running, which may lie in a procedure. The source line is
    // left empty when the number is past the end of the text.
    auto fill = [&](int number, std::string desc) {
        if (!err) return;
        err->line = m.line;
        err->number = number;
        err->description = std::move(desc);
        err->sourceLine = size_t(m.line) < m.prog->lines.size() ? m.prog->lines[size_t(m.line)] : std::string();
    };
    try {
        m.execBlock(m.prog->main);
        return true;
    } catch (const RunError& e) {
        fill(e.number, e.description);
    } catch (const BudgetError&) {
        // The budget error gets here even with On Error Resume Next on, and so does a failed
        // allocation below, because execBlock catches neither.
        fill(kBudget, ErrorText(kBudget));
    } catch (const std::bad_alloc&) {
        fill(7, "Out of memory");
    }
    m.frame = &m.global;
    return false;
}

void Engine::close() {
    // The tree goes too because its nodes hold references to objects in their member caches. The
    // budget and the clock stay, so the engine can be given new items and parse another program.
    impl_->prog.reset();
    impl_->global = Frame{};
    impl_->frame = &impl_->global;
    impl_->items.clear();
    impl_->globalItems.clear();
}

} // namespace ndxscript
