#pragma once
// The built-in command words of menu lines, buttons and element commands, with the command
// numbers the frame's command handler understands.
#include <span>
#include <string_view>

struct CCommandWord {
    std::string_view word;
    int id;
};

// The table in search order.
std::span<const CCommandWord> CommandWords();
// The number of the first row whose word equals word ignoring case; 0 when none does.
int LookupCommandId(std::string_view word);
