/*
 * Wraps the JSON library so that failures come back as an empty optional with a reason instead of
 * an exception. Decoding goes through parse, which measures nesting on the raw text before
 * building a value; encoding goes through dump, which walks the value for things JSON cannot hold
 * before writing it. The public functions differ in the layout they ask for, in whether a bare
 * scalar is accepted, and in how they report the reason.
 */
#include "HLVJSON.h"

#include "Platform/Logger.h"

#include <cmath>
#include <vector>

namespace halvane {

namespace {

// Deepest nesting of lists and maps in a JSON text, strings skipped. Stops
// counting once the limit is passed.
bool nestingWithinLimit(std::string_view text, std::size_t limit) {
  // Only brackets outside strings count: [[]] reaches depth 2, while ["[["] stays at 1.
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned counter below zero. Whether brackets
        // match is left to the real parser.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<Json> parse(std::string_view text, bool allowFragments, std::string& error) {
  // Testing the text first means an over-deep value is never built.
  if (!nestingWithinLimit(text, HLVJSON::kMaxNestingDepth)) {
    error = "nesting deeper than " + std::to_string(HLVJSON::kMaxNestingDepth) + " levels";
    return std::nullopt;
  }
  try {
    Json value = Json::parse(text.begin(), text.end());
    if (!allowFragments && !value.is_array() && !value.is_object()) {
      error = "top-level value is not a list or a map";
      return std::nullopt;
    }
    return value;
  } catch (const Json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::optional<std::string> dump(const Json& value, int indent, std::string& error) {
  // Left to itself the library writes a non-finite number as null and bytes as an object of its
  // own, without an error, so both are caught before dumping. Invalid UTF-8 is what the strict
  // handler throws on.
  error = HLVJSON::encodingProblem(value);
  if (!error.empty()) return std::nullopt;
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace

std::string HLVJSON::encodingProblem(const Json& root) {
  // Scalars other than bytes and reals need no walk (the common result).
  switch (root.type()) {
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
    case Json::value_t::number_float:
      break;
    default:
      return {};
  }
  // Iterative walk: values built by plugins may be deep.
  std::vector<std::pair<const Json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxNestingDepth) return "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels";
    switch (value->type()) {
      case Json::value_t::binary:
        return "raw bytes cannot be written as JSON";
      case Json::value_t::number_float:
        if (!std::isfinite(value->get<double>())) return "non-finite number cannot be written as JSON";
        break;
      case Json::value_t::array:
      case Json::value_t::object:
        for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
        break;
      default:
        break;  // strings are checked by the strict encoder
    }
  }
  return {};
}

bool HLVJSON::withinNestingLimit(std::string_view text) { return nestingWithinLimit(text, kMaxNestingDepth); }

std::optional<std::string> HLVJSON::encodeCompact(const Json& value, std::string* error) {
  std::string reason;
  auto text = dump(value, -1, reason);
  if (!text && error) *error = reason;
  return text;
}

std::optional<std::string> HLVJSON::hlv_JSONStringFromArray(const Json& array) {
  std::string reason;
  auto text = dump(array, -1, reason);
  if (!text) logf("NSArray JSONString error: {}", reason);
  return text;
}

std::optional<std::string> HLVJSON::hlv_JSONStringFromDictionary(const Json& dictionary) {
  std::string reason;
  auto text = dump(dictionary, 2, reason);
  if (!text) logf("NSDictionary JSONString error: {}", reason);
  return text;
}

std::optional<Json> HLVJSON::hlv_JSONObject(std::string_view text) {
  std::string reason;
  auto value = parse(text, false, reason);
  if (!value) logf("NSString JSONObject error: {}, Malformed Data: {}", reason, text);
  return value;
}

std::optional<Json> HLVJSON::hlv_JSONFragment(std::string_view text) {
  std::string reason;
  auto value = parse(text, true, reason);
  if (!value) logf("NSString JSONObject error: {}", reason);
  return value;
}

std::string_view HLVJSON::truncateUtf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Take "a" followed by the bytes C3 A9, cut at 2: text[2] is A9, a continuation byte, so end
  // drops to 1 and "a" is left. Reading text[end] stays in range because the text is longer than
  // the limit here.
  std::size_t end = limit;
  // Step back over continuation bytes so a multi-byte character is not split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace halvane
