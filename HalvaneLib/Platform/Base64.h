#pragma once
// Standard Base64 (RFC 4648, with padding).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::base64 {

std::string encode(const uint8_t* data, size_t size);
inline std::string encode(const std::vector<uint8_t>& bytes) { return encode(bytes.data(), bytes.size()); }
inline std::string encode(std::string_view bytes) {
  return encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Decodes; ASCII white space is skipped. Returns nothing on any other
// character outside the alphabet, misplaced padding or a truncated group.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}  // namespace halvane::base64
