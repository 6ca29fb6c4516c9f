#pragma once
// The fixed tables of the command menu: the functions a menu line can have (with their
// captions, command words and pictures) and the function groups that give a line its kind.
#include <string>
#include <string_view>

// Line kinds: 0 to 8 the built-in modules, then these.
enum : int {
    kKindSubMenu = 9, kKindSystem = 10, kKindModule = 11, kKindPlugin = 12,
    kKindFunction = 13, kKindCustomFunction = 14,
};

struct CMenuFunction {
    int id;
    int kind;
    const char* caption;
    const char* word;   // the command word
    const char* image;  // the design value a new line of the function shows; "" none
};
inline constexpr int kMenuFunctionCount = 28;
extern const CMenuFunction kMenuFunctions[kMenuFunctionCount];
// Rows before this position are modules; the system rows follow.
inline constexpr int kFirstSystemFunction = 10;

struct CMenuGroup {
    int kind;
    const char* name;
};
inline constexpr int kMenuGroupCount = 14;
extern const CMenuGroup kMenuGroups[kMenuGroupCount];

// Position of the row with that command word (exact), or -1.
int FindMenuFunction(std::string_view word);
// Position of the first row of that kind, or -1.
int FirstMenuFunctionOfKind(int kind);
// The group name of a kind; empty for a sub-menu and unknown kinds.
std::string MenuGroupName(int kind);
// The kind of a group name (exact, case matters); a system line (10) for none.
int MenuGroupKind(std::string_view name);
