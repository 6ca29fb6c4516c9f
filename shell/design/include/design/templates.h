#pragma once
// Display text templates: "[%name%]" variables and optional blocks in braces, shown only
// when some value substituted inside them is not blank ("{Year: [%year%]}").
#include <string>
#include <string_view>

class _CDataRec;

// Encloses every variable reference in the marks "^s" and "^e".
void MarkTemplateVariables(std::string& text);
// Keeps the blocks in braces that hold a non-blank value (without their braces), drops the
// others whole, and removes the marks.
void ResolveOptionalBlocks(std::string& text);
// The three steps a record's text goes through: marking, the record's substitutions,
// resolving the blocks.
std::string FormatTemplate(_CDataRec& rec, std::string_view templ, int index);
