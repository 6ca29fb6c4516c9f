#pragma once
// One value of a settings document (a tuner's Settings.xml): a child element of the root,
// or of a given parent element, named by the key, whose text is the value. These are the
// only routines that read or write such a value; CTunerSettings and the TV control's
// settings access both go through them.
#include "plat/xml/dom.h"

#include <cstdint>
#include <string>
#include <string_view>

// The key's value read as a leading decimal integer ("12ab" is 12, "abc" and "0x1F" are 0),
// or def when there is no document, no element to look in or no such key. The section is
// not used for reading.
int32_t ReadXmlInt(const plat::xml::Document* doc, std::string_view section, std::string_view key,
                   int32_t def, plat::xml::Node parent = {});
std::string ReadXmlString(const plat::xml::Document* doc, std::string_view section,
                          std::string_view key, std::string_view def, plat::xml::Node parent = {});
// A flag: true only when the value is exactly 1.
bool ReadXmlBool(const plat::xml::Document* doc, std::string_view section, std::string_view key,
                 bool def, plat::xml::Node parent = {});

// Sets the key's text, appending the key as the last child when it is missing. An empty
// document first gets a root element named after the section (blanks become "_").
// Always true, as callers expect; nothing is written when no root can be made.
bool WriteXmlInt(plat::xml::Document& doc, std::string_view section, std::string_view key,
                 int32_t value, plat::xml::Node parent = {});
bool WriteXmlString(plat::xml::Document& doc, std::string_view section, std::string_view key,
                    std::string_view value, plat::xml::Node parent = {});

// The text as a settings document can hold it: control characters other than tab, CR and
// LF are dropped, and bytes that are not UTF-8 (a driver's device name, say) are taken as
// ISO-8859-1. One such character would otherwise make the whole file unreadable, and the
// next save would replace every setting with its default.
std::string XmlSafeText(std::string_view text);

// The integer rule of every settings and channel file: optional white space and sign, then
// decimal digits; 0 without digits; values beyond 32 bits saturate.
int32_t XmlTextToInt(std::string_view text);

// Attributes of the channel and line-up files: target changes only when the attribute is
// present (integers by the rule above).
void ReadIntAttribute(plat::xml::Node e, std::string_view name, int32_t& target);
void ReadTextAttribute(plat::xml::Node e, std::string_view name, std::string& target);
