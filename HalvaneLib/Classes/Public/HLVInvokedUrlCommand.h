#pragma once
// One command from the page: callback id, service name, action name and
// arguments.
//
// Wire form: [callbackId (string or null), service, action, [arguments...]].
// A top-level argument {"HLVType": "ArrayBuffer", "data": Base64} arrives
// as bytes (a JSON binary value); the same object nested deeper, another
// "HLVType", or an object without a text "data" stays as it is.
#include "Platform/Json.h"

#include <cstddef>
#include <optional>
#include <string>

namespace halvane {

// The kinds an argument can be checked against (argumentAtIndex).
enum class HLVArgumentKind {
  String,
  Number,  // integer or real; booleans are not numbers here
  Boolean,
  Array,
  Object,
  Bytes,
};

class HLVInvokedUrlCommand {
 public:
  // Stores the values and decodes top-level ArrayBuffer arguments. Throws
  // std::invalid_argument when `arguments` is not a list or when ArrayBuffer
  // data is not valid Base64.
  HLVInvokedUrlCommand(Json arguments, std::optional<std::string> callbackId, std::string className,
                       std::string methodName);

  // Builds a command from its wire form, moving the parts out of `entry`.
  // A malformed entry (not a list, fewer than four elements, wrong element
  // types, undecodable Base64) gives none, is left unchanged, and `error`
  // says why. Elements after the fourth are ignored. A null service or
  // action name gives an empty name (the dispatcher refuses it).
  static std::optional<HLVInvokedUrlCommand> commandFromJson(Json&& entry, std::string* error = nullptr);

  // The wire form again (bytes as ArrayBuffer objects), for log lines.
  Json toWireForm() const;

  const std::optional<std::string>& callbackId() const { return callbackId_; }
  const std::string& className() const { return className_; }
  const std::string& methodName() const { return methodName_; }
  const Json& arguments() const { return arguments_; }

  // The argument at the index; the default when the index is past the end,
  // when the argument is null, or when a kind is given and the argument is
  // not of that kind.
  Json argumentAtIndex(std::size_t index) const { return argumentAtIndex(index, nullptr); }
  Json argumentAtIndex(std::size_t index, Json defaultValue) const {
    return argumentAtIndex(index, std::move(defaultValue), std::nullopt);
  }
  Json argumentAtIndex(std::size_t index, Json defaultValue, std::optional<HLVArgumentKind> kind) const;

  static bool isOfKind(const Json& value, HLVArgumentKind kind);

 private:
  // Replaces top-level ArrayBuffer objects by their bytes; false on bad Base64.
  static bool massageArguments(Json& arguments, std::string* error);

  std::optional<std::string> callbackId_;
  std::string className_;
  std::string methodName_;
  Json arguments_;
};

}  // namespace halvane
