#pragma once
// Text made safe for the hand-written XML files of the records, and the attribute readers
// of those files.
#include <string>
#include <string_view>

#include "plat/xml/dom.h"

namespace records_detail {

// Drops what XML 1.0 cannot hold at all (C0 controls other than tab, CR and LF, and
// U+FFFE/U+FFFF): a guide text carrying one would otherwise make the whole file unreadable.
std::string xmlChars(std::string_view utf8);

// An attribute value for a hand-written tag: xmlChars, the five escapes, and tab, CR and LF
// as character references so that the parser's attribute normalisation keeps them.
std::string attrValue(std::string_view utf8);

// The number a text starts with, held to int's range.
int toInt(std::string_view s);

// An attribute's value into field; field is left as it is when the element lacks it.
void readAttr(plat::xml::Node e, std::string_view name, std::string& field);
void readAttr(plat::xml::Node e, std::string_view name, int& field);

} // namespace records_detail
