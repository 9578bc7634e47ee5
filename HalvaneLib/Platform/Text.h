#pragma once
// Small text helpers shared by the core: ASCII case, hex digits, and the
// escaping of values put into scripts and HTML. Everything works on bytes
// (UTF-8 text passes through unchanged unless said otherwise); nothing here
// depends on the C locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvane {

// --- ASCII case -------------------------------------------------------------

// 'A'..'Z' lowered; every other byte unchanged.
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLowercase(std::string_view text);
// Equal when lowered with asciiLower (non-ASCII bytes must match exactly).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
inline bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

// --- Hex digits ---------------------------------------------------------------

// The leading hex digits of `text` as one unsigned 32-bit number: the first
// other character ends it, and a number past 32 bits stays at 0xFFFFFFFF
// ("FF8000" → 0xFF8000, "12XY" → 0x12, "" → 0).
std::uint32_t leadingHexNumber(std::string_view text);

enum class HexCase { Upper, Lower };
// Appends the byte's two hex digits ("3C" or "3c").
void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::Upper);
// Appends "%XX" (upper-case digits, as URLs write them).
inline void appendPercentEncoded(std::string& out, unsigned char byte) {
  out += '%';
  appendHexByte(out, byte);
}
// 0..15 for a hex digit of either case, -1 for anything else.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// --- UTF-8 ---------------------------------------------------------------------

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// --- Script strings -------------------------------------------------------------

// The text as the inside of a script string literal, safe between single or
// double quotes and inside an inline <script> element: backslash and both
// quotes are escaped, line breaks and other control characters become
// escapes, U+2028 and U+2029 (line ends to older script engines) become
// \u2028 and \u2029, and "<" becomes \x3C so that "</script>" and "<!--"
// never appear. Bytes that are not valid UTF-8 are replaced with U+FFFD.
std::string scriptStringContent(std::string_view text);
// The same, between double quotes: a complete string literal.
std::string scriptStringLiteral(std::string_view text);

// --- HTML ---------------------------------------------------------------------

// The text for HTML or XML element content and double-quoted attribute
// values: & < > " become character references (an apostrophe stays, so
// prose reads the same in the source).
std::string htmlEscape(std::string_view text);

}  // namespace halvane
