#pragma once
// Stored passwords (catalogues, internet video sites): the password scrambled byte by byte
// with the suite's one key and written as upper-case hexadecimal, two digits a byte. Every
// program that writes or reads them uses these functions.
#include <string>
#include <string_view>

// Exclusive-or of every byte with the suite's key: the same call scrambles and unscrambles.
std::string ScrambleText(std::string_view text);
// The same, in the configuration program's form: out is emptied, filled and returned.
std::string& ScramblePassword(std::string& out, std::string_view text);
// "%02X" of every byte.
std::string TextToHex(std::string_view bytes);
// Two hexadecimal digits a byte (a final single digit is read alone; upper or lower case;
// a pair that is not hexadecimal reads as far as its digits go, 0 when none). Zero bytes
// are kept, so no stored password is cut short.
std::string HexToText(std::string_view hex);
// HexToText then ScrambleText; and the way back.
std::string ReadStoredPassword(std::string_view stored);
std::string MakeStoredPassword(std::string_view password);
