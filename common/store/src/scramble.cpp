/*
 * Turns a password into the hex text that is stored, and back, by XOR of every byte with one fixed
 * key. XOR with the same key undoes itself, so ScrambleText serves both directions.
 */
#include "store/scramble.h"

#include "plat/base/text.h"

namespace {
// The suite's one key: the configuration program, the shell and the internet video
// provider must agree on it.
constexpr unsigned char kScrambleKey = 0xA5;
} // namespace

std::string ScrambleText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleKey);
    return out;
}

// The result is complete before out is assigned, so text may be a view of out itself.
std::string& ScramblePassword(std::string& out, std::string_view text) {
    out = ScrambleText(text);
    return out;
}

std::string TextToHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) out += plat::strprintf("%02X", static_cast<unsigned char>(c));
    return out;
}

// An odd length leaves a last piece of one digit, which still adds a byte.
std::string HexToText(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2 + 1);
    for (size_t i = 0; i < hex.size(); i += 2)
        out += static_cast<char>(plat::leadingHex(hex.substr(i, 2)) & 0xFF);
    return out;
}

std::string ReadStoredPassword(std::string_view stored) { return ScrambleText(HexToText(stored)); }

// "ab" is 61 62 in hex, scrambled C4 C7, stored as "C4C7".
std::string MakeStoredPassword(std::string_view password) { return TextToHex(ScrambleText(password)); }
