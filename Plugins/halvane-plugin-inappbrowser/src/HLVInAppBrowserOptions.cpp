/*
 * Reads the option string into a typed record, using a table that leads from a key to the member
 * it sets. parseOptions cuts the text with split, tests each value with readsAsNumber and assigns
 * through the member pointer. Keys that were set go into given, and refused pairs into skipped.
 * withoutDesktopMeaning later picks from given.
 */
#include "HLVInAppBrowserOptions.h"

#include "Platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <type_traits>
#include <variant>

namespace halvane {

namespace {

using Field = std::variant<bool HLVInAppBrowserOptions::*, std::string HLVInAppBrowserOptions::*,
                           std::optional<std::string> HLVInAppBrowserOptions::*>;

// An option must be listed here to be settable, with its key in lower case, since parseOptions
// lowers the key before the lookup.
const std::map<std::string, Field, std::less<>>& fields() {
  using O = HLVInAppBrowserOptions;
  static const std::map<std::string, Field, std::less<>> table = {
      {"location", &O::location},
      {"toolbar", &O::toolbar},
      {"closebuttoncaption", &O::closebuttoncaption},
      {"closebuttoncolor", &O::closebuttoncolor},
      {"lefttoright", &O::lefttoright},
      {"toolbarposition", &O::toolbarposition},
      {"toolbarcolor", &O::toolbarcolor},
      {"toolbartranslucent", &O::toolbartranslucent},
      {"hidenavigationbuttons", &O::hidenavigationbuttons},
      {"navigationbuttoncolor", &O::navigationbuttoncolor},
      {"cleardata", &O::cleardata},
      {"clearcache", &O::clearcache},
      {"clearsessioncache", &O::clearsessioncache},
      {"hidespinner", &O::hidespinner},
      {"presentationstyle", &O::presentationstyle},
      {"transitionstyle", &O::transitionstyle},
      {"enableviewportscale", &O::enableviewportscale},
      {"mediaplaybackrequiresuseraction", &O::mediaplaybackrequiresuseraction},
      {"allowinlinemediaplayback", &O::allowinlinemediaplayback},
      {"hidden", &O::hidden},
      {"disallowoverscroll", &O::disallowoverscroll},
      {"beforeload", &O::beforeload},
  };
  return table;
}

// Empty parts are kept: "a,,b" gives three parts and empty text gives one. The parts are views
// into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t cut = text.find(separator, start);
    parts.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) return parts;
    start = cut + 1;
  }
}

}  // namespace

// Stricter than strtod, which would also take leading spaces, hexadecimal and "inf". At least one
// digit is needed around the point, so "5." and ".5" pass but "." fails; "2e" fails for want of an
// exponent digit. On false, *value is left untouched.
bool readsAsNumber(std::string_view text, double* value) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != text.size()) return false;
  // strtod needs terminated text, which a string_view does not promise, hence the copy.
  if (value) *value = std::strtod(std::string(text).c_str(), nullptr);
  return true;
}

HLVInAppBrowserOptions HLVInAppBrowserOptions::parseOptions(std::string_view text) {
  HLVInAppBrowserOptions options;
  for (std::string_view piece : split(text, ',')) {
    const auto pair = split(piece, '=');
    // "toolbar" gives one part and "a=b=c" three; such pieces are dropped without an entry in
    // skipped.
    if (pair.size() != 2) continue;
    const std::string key = asciiLowercase(pair[0]);
    const std::string_view value = pair[1];
    const std::string lower = asciiLowercase(value);
    const auto field = fields().find(key);
    if (field == fields().end()) {
      options.skipped.push_back(std::string(piece));
      continue;
    }
    double number = 0;
    const bool isNumber = readsAsNumber(lower, &number);
    const bool isYesNo = lower == "yes" || lower == "no";
    bool changed = true;
    // The lambda is compiled once per member type, so the bool case has to be split off with if
    // constexpr: assigning a string to a bool would not compile.
    std::visit(
        [&](auto member) {
          using Member = std::remove_reference_t<decltype(options.*member)>;
          if constexpr (std::is_same_v<Member, bool>) {
            if (isNumber) {
              // "toolbar=2" gives true and "toolbar=0" false, while "toolbar=maybe" keeps the old
              // value and goes to skipped.
              options.*member = number != 0;
            } else if (isYesNo) {
              options.*member = lower == "yes";
            } else {
              changed = false;
            }
          } else if (key == "beforeload" && (isNumber || isYesNo)) {
            options.*member = std::string("yes");
          } else {
            options.*member = std::string(value);
          }
        },
        field->second);
    if (!changed) {
      options.skipped.push_back(std::string(piece));
      continue;
    }
    // A repeated key is listed once though its last usable value wins: "hidden=yes,hidden=no"
    // leaves hidden false and one entry.
    if (std::find(options.given.begin(), options.given.end(), key) == options.given.end()) options.given.push_back(key);
  }
  return options;
}

// Goes by given, not by value, so "disallowoverscroll=no" is listed too. The order is that of
// keys, not of the option string.
std::vector<std::string> HLVInAppBrowserOptions::withoutDesktopMeaning() const {
  // No pinch-zoom limits, no bouncing scroll view and no inline/full-screen
  // distinction for video on a desktop web view.
  static const std::vector<std::string> keys = {"enableviewportscale", "disallowoverscroll", "allowinlinemediaplayback"};
  std::vector<std::string> listed;
  for (const auto& key : keys) {
    if (std::find(given.begin(), given.end(), key) != given.end()) listed.push_back(key);
  }
  return listed;
}

}  // namespace halvane
