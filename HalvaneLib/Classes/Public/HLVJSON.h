#pragma once
// JSON helpers of the bridge. Every failure is logged with the text the
// bridge has always used and answered with nothing; no helper throws.
//
// Encoding refuses what JSON cannot carry faithfully: invalid UTF-8 in a
// string, non-finite numbers and raw byte values (bytes travel to the page
// as ArrayBuffer objects, see HLVPluginResult). Decoding refuses nesting
// deeper than kMaxNestingDepth so that later recursive walks stay bounded.
#include "Platform/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

class HLVJSON {
 public:
  static constexpr std::size_t kMaxNestingDepth = 512;

  // A list → compact text (no white space). On failure logs
  // "NSArray JSONString error: <reason>".
  static std::optional<std::string> hlv_JSONStringFromArray(const Json& array);

  // A map → pretty-printed text. On failure logs
  // "NSDictionary JSONString error: <reason>".
  static std::optional<std::string> hlv_JSONStringFromDictionary(const Json& dictionary);

  // Text → list or map (a bare scalar at the top level is refused). On
  // failure logs "NSString JSONObject error: <reason>, Malformed Data: <text>".
  static std::optional<Json> hlv_JSONObject(std::string_view text);

  // Text → any value, scalars included. On failure logs
  // "NSString JSONObject error: <reason>".
  static std::optional<Json> hlv_JSONFragment(std::string_view text);

  // Compact encoding of any value without logging; the reason is written to
  // `error` on failure. Used where the caller logs in its own words.
  static std::optional<std::string> encodeCompact(const Json& value, std::string* error = nullptr);

  // Whether the JSON text nests no deeper than kMaxNestingDepth; checked on
  // the text, before anything is parsed. Messages from pages pass it first.
  static bool withinNestingLimit(std::string_view text);

  // Why a value cannot be encoded, or an empty text when it can.
  static std::string encodingProblem(const Json& value);

  // Cuts a text to at most `limit` bytes without splitting a UTF-8 sequence.
  static std::string_view truncateUtf8(std::string_view text, std::size_t limit);
};

}  // namespace halvane
