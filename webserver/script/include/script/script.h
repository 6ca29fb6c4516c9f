#pragma once
// A small VBScript interpreter for server pages: the program is parsed into a tree once
// and then run over plat::Variant values; objects are reached through their dispatch
// interface by member name. Only the subset that pages need is known; anything else is a
// compile error.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/binding.h"
#include "plat/com/variant.h"

namespace ndxscript {

// Where and why a script failed. line counts from 0 in the program text.
struct ScriptError {
    int line = 0;
    int number = 0;
    std::string sourceLine;
    std::string description;
};

// The longest text a script can make, and the most a page can write: a runaway loop that
// keeps doubling a string ends with "Out of memory" long before the process runs out.
constexpr size_t kMaxText = 64 * 1024 * 1024;

// The bound on one run: after the time or the statement count the run ends with a script
// error that On Error Resume Next does not catch; a longer text than text is an ordinary
// "Out of memory" error.
struct Budget {
    std::chrono::milliseconds time{10000};
    uint64_t statements = 200'000'000;
    size_t text = kMaxText;
};

struct Program;

class Engine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // An object the script sees under name; globalMembers makes its members callable
    // without the name in front.
    void addNamedItem(const std::string& name, plat::DispatchRef obj, bool globalMembers);
    // Compiles the program; false with err filled on a compile error.
    bool parse(std::string_view code, ScriptError* err);
    // Runs the parsed program to its end; false with err filled on a run-time error.
    bool execute(ScriptError* err);
    // Drops the program, its variables and the named items.
    void close();

    void setBudget(Budget b) { budget_ = b; }
    void setClock(Clock c) { clock_ = std::move(c); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Budget budget_;
    Clock clock_;
};

// The enumeration object that "_NewEnum" members hand out: Next gives the next element
// through its out argument and returns True, or False at the end.
class ListEnumerator : public plat::AutoObject<ListEnumerator> {
public:
    explicit ListEnumerator(std::vector<plat::Variant> items) : items_(std::move(items)) {}
    plat::HResult Next(plat::Variant* item, plat::VariantBool* got);
    plat::HResult Skip(int32_t count);
    plat::HResult Reset();
    plat::HResult Clone(plat::DispatchRef* out);
    static const plat::DispatchTable& dispatchTable();

private:
    std::vector<plat::Variant> items_;
    size_t pos_ = 0;
};

constexpr plat::DispId DISPID_NEWENUM = -4;

// A failure that carries a script error number (the description goes with
// plat::setErrorInfo): the interpreter reports that number.
constexpr plat::HResult ScriptHr(int number) {
    return plat::hresultOf(0x800A0000u | (uint32_t(number) & 0xFFFFu));
}

// Base of the runtime's and the page host's own objects: members are found by name
// without regard to case; names[i] has dispatch id i, so the first is the default member,
// and "_NewEnum" answers DISPID_NEWENUM. Failures with a description go through
// Fail(), which the interpreter reports as the script error's description.
class ScriptObject : public plat::Dispatch {
public:
    explicit ScriptObject(std::vector<std::string> names) : names_(std::move(names)) {}
    plat::HResult getIdOfName(std::string_view name, plat::DispId* id) override;
    plat::HResult invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override;

protected:
    virtual plat::HResult member(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                                 plat::Variant* result) = 0;
    static plat::HResult Fail(std::string description);

private:
    std::vector<std::string> names_;
    std::vector<std::string> lower_;
};

// The runtime's "Scripting.Dictionary".
plat::DispatchRef NewDictionary();
// Dictionary access for hosts: the item of a key (nullptr when absent) and adding a pair
// (false when the key is there already).
const plat::Variant* DictionaryFind(plat::Dispatch* dict, const std::string& key);
bool DictionaryAdd(plat::Dispatch* dict, const std::string& key, plat::Variant value);

// Text form of a value as the language writes it ("True", "3.5", dates in m/d/yyyy).
// Objects are read through their default member. Throws nothing; Null gives "".
std::string ToText(const plat::Variant& v);

// Civil date parts of an automation date.
struct DateParts {
    int year, month, day, hour, minute, second, weekday;  // weekday 1 = Sunday
};
DateParts SplitDate(double d);
// A value read as a date (text in yyyy-mm-dd or m/d/yyyy form, or a number); throws
// on anything else.
double ToDate(const plat::Variant& v);

} // namespace ndxscript
