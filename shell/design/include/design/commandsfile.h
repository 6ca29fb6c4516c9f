#pragma once
// "Commands.xml" of the data folder: the shell's command menu, which the configuration
// program edits. Both programs read it with _CMenuStyle::ReadStyle, write it with
// _CMenuStyle::WriteMenu and change it only under its lock, replacing it whole.
#include <string>

#include "plat/xml/dom.h"

class _CMenuStyle;

std::string CommandsFilePath(const std::string& dataFolder);

enum class CommandsLoad { Loaded, Missing, Unreadable };
// Loads the file (under its lock) into doc. Unreadable: it exists but does not parse;
// reason then tells why.
CommandsLoad LoadCommandsFile(const std::string& dataFolder, plat::xml::Document& doc,
                              std::string* reason = nullptr);
// Moves an unreadable file aside as "Commands.xml.bad-<UTC time>" so that it is never
// silently replaced; the new path, empty when it could not be moved.
std::string KeepBadCommandsFile(const std::string& dataFolder);
// Writes "commands" holding the menu as its one "menu" element; the root menu is always
// written transparent (the menu's own fill type is left as it is). False when the file
// could not be written.
bool WriteCommandsFile(const std::string& dataFolder, _CMenuStyle& menu);
