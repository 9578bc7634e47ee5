/*
 * Converts between bytes and padded Base64 text by regrouping eight-bit and six-bit units. The
 * reverse table is built at compile time from the alphabet that encode uses, so the two directions
 * cannot drift apart.
 */
#include "Base64.h"

#include <array>

namespace halvane::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet keep -1, which decode tests for. The unsigned casts keep every index
// within 0 to 255.
constexpr std::array<int8_t, 256> makeReverse() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kReverse = makeReverse();

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }
}  // namespace

std::string encode(const uint8_t* data, size_t size) {
  std::string out;
  // Each started group of three bytes takes four characters: for 4 bytes, (4 + 2) / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left over gives two symbols and "==", two give three symbols and "=". The single byte
  // "M" becomes "TQ==".
  if (i < size) {
    uint32_t n = uint32_t{data[i]} << 16;
    if (i + 1 < size) n |= uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t accumulator = 0;
  int bits = 0;
  int symbols = 0;  // symbols of the current four-symbol group
  int padding = 0;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      // One byte needs two symbols, so padding can only stand third or fourth in a group.
      if (symbols < 2) return std::nullopt;
      ++padding;
      ++symbols;
      if (symbols == 4) symbols = 0;
      continue;
    }
    if (padding > 0) return std::nullopt;  // data after padding
    const int8_t value = kReverse[static_cast<uint8_t>(c)];
    if (value < 0) return std::nullopt;
    // Old bits fall off the top of the unsigned accumulator; at most 12 unread bits are pending
    // after this step.
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
    }
    symbols = (symbols + 1) % 4;
  }
  // A group left open is refused: "TWE" without its "=" ends with symbols at 3.
  if (symbols != 0 || padding > 2) return std::nullopt;
  return out;
}

}  // namespace halvane::base64
