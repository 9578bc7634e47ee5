/*
 * Converts commands between their JSON wire form and an object that gives checked access to the
 * arguments. commandFromJson tests the shape of an entry, decodes its byte arguments through
 * massageArguments and then moves the parts into a command. The public constructor runs the same
 * decoding but reports trouble by throwing. argumentAtIndex reads the decoded list, and toWireForm
 * turns bytes back into Base64 objects.
 */
#include "HLVInvokedUrlCommand.h"

#include "Platform/Base64.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace halvane {

namespace {

// The words are chosen to finish the sentences built in commandFromJson, as in "the command is a
// map, not a list". The default covers the integer, unsigned and real types.
const char* kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "a map";
    case Json::value_t::binary:
      return "bytes";
    default:
      return "a number";
  }
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

HLVInvokedUrlCommand::HLVInvokedUrlCommand(Json arguments, std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)),
      arguments_(std::move(arguments)) {
  // Null is accepted as an empty list; other values that are not lists are refused on the next
  // check.
  if (arguments_.is_null()) arguments_ = Json::array();
  std::string error;
  if (!arguments_.is_array()) throw std::invalid_argument("arguments are not a list");
  if (!massageArguments(arguments_, &error)) throw std::invalid_argument(error);
}

bool HLVInvokedUrlCommand::massageArguments(Json& arguments, std::string* error) {
  // Decode everything first, replace afterwards: on failure the list is
  // left exactly as it was.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> decoded;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Json& argument = arguments[i];
    if (!argument.is_object()) continue;
    auto type = argument.find("HLVType");
    // An object that fails this test or the one on "data" stays a plain map and is no error. Only
    // a text "data" that does not decode makes the call fail.
    if (type == argument.end() || !type->is_string() || type->get_ref<const std::string&>() != "ArrayBuffer") continue;
    auto data = argument.find("data");
    if (data == argument.end() || !data->is_string()) continue;
    auto bytes = base64::decode(data->get_ref<const std::string&>());
    if (!bytes) {
      setError(error, "argument " + std::to_string(i) + " holds ArrayBuffer data that is not valid Base64");
      return false;
    }
    decoded.emplace_back(i, std::move(*bytes));
  }
  // Replacing an element in place keeps the list's length, so the recorded indexes stay right.
  for (auto& [index, bytes] : decoded) arguments[index] = Json::binary(std::move(bytes));
  return true;
}

std::optional<HLVInvokedUrlCommand> HLVInvokedUrlCommand::commandFromJson(Json&& entry, std::string* error) {
  if (!entry.is_array()) {
    setError(error, std::string("the command is ") + kindOf(entry) + ", not a list");
    return std::nullopt;
  }
  if (entry.size() < 4) {
    setError(error, "the command has " + std::to_string(entry.size()) + " elements instead of 4");
    return std::nullopt;
  }
  Json& callbackId = entry[0];
  if (!callbackId.is_string() && !callbackId.is_null()) {
    setError(error, std::string("the callback id is ") + kindOf(callbackId));
    return std::nullopt;
  }
  for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
    if (!entry[i].is_string() && !entry[i].is_null()) {
      setError(error, std::string(i == 1 ? "the service name is " : "the action name is ") + kindOf(entry[i]));
      return std::nullopt;
    }
  }
  Json& arguments = entry[3];
  if (!arguments.is_array()) {
    setError(error, std::string("the arguments are ") + kindOf(arguments) + ", not a list");
    return std::nullopt;
  }
  // This is the last check that can fail. Parts are moved out only after it, so the caller still
  // holds a whole entry when it is refused.
  if (!massageArguments(arguments, error)) return std::nullopt;

  // Only strings and nulls get this far; a null becomes an empty name.
  auto text = [](Json& value) {
    return value.is_string() ? std::move(value.get_ref<std::string&>()) : std::string();
  };
  std::optional<std::string> id;
  if (callbackId.is_string()) id = std::move(callbackId.get_ref<std::string&>());
  // Arguments are already decoded: build without a second pass.
  HLVInvokedUrlCommand command(Json::array(), std::move(id), text(entry[1]), text(entry[2]));
  command.arguments_ = std::move(arguments);
  return command;
}

Json HLVInvokedUrlCommand::toWireForm() const {
  Json arguments = Json::array();
  for (const Json& argument : arguments_) {
    if (argument.is_binary()) {
      const auto& bytes = argument.get_binary();
      Json object = Json::object();
      object["HLVType"] = "ArrayBuffer";
      object["data"] = base64::encode(bytes.data(), bytes.size());
      arguments.push_back(std::move(object));
    } else {
      arguments.push_back(argument);
    }
  }
  // A missing id is written as null, not as an empty string, so the two stay distinct when the
  // form is read back.
  return Json::array({callbackId_ ? Json(*callbackId_) : Json(nullptr), className_, methodName_, std::move(arguments)});
}

bool HLVInvokedUrlCommand::isOfKind(const Json& value, HLVArgumentKind kind) {
  switch (kind) {
    case HLVArgumentKind::String:
      return value.is_string();
    case HLVArgumentKind::Number:
      return value.is_number();
    case HLVArgumentKind::Boolean:
      return value.is_boolean();
    case HLVArgumentKind::Array:
      return value.is_array();
    case HLVArgumentKind::Object:
      return value.is_object();
    case HLVArgumentKind::Bytes:
      return value.is_binary();
  }
  // Reached only by a value outside the enumeration.
  return false;
}

// Answers a copy, so the command keeps its own list. With arguments ["a", null], index 1 and index
// 2 both give the default, and so does index 0 when a Number is asked for.
Json HLVInvokedUrlCommand::argumentAtIndex(std::size_t index, Json defaultValue,
                                           std::optional<HLVArgumentKind> kind) const {
  if (index >= arguments_.size()) return defaultValue;
  const Json& argument = arguments_[index];
  if (argument.is_null()) return defaultValue;
  if (kind && !isOfKind(argument, *kind)) return defaultValue;
  return argument;
}

}  // namespace halvane
