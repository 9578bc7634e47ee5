#include "HLVPluginResult.h"

#include "HLVJSON.h"
#include "Platform/Base64.h"
#include "Platform/Logger.h"

namespace halvane {

Json HLVPluginResult::arrayBufferObject(Bytes bytes) {
  Json object = Json::object();
  object["HLVType"] = "ArrayBuffer";
  object["data"] = base64::encode(bytes.data(), bytes.size());
  return object;
}

HLVPluginResult HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus status, std::string message) {
  return {status, Json(std::move(message))};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsArray(HLVCommandStatus status, Json list) {
  return {status, std::move(list)};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsInt(HLVCommandStatus status, std::int32_t message) {
  return {status, Json(static_cast<std::int64_t>(message))};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsNSInteger(HLVCommandStatus status, std::int64_t message) {
  return {status, Json(message)};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsNSUInteger(HLVCommandStatus status, std::uint64_t message) {
  return {status, Json(message)};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsDouble(HLVCommandStatus status, double message) {
  return {status, Json(message)};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsBool(HLVCommandStatus status, bool message) {
  return {status, Json(message)};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus status, Json map) {
  return {status, std::move(map)};
}
HLVPluginResult HLVPluginResult::resultWithStatusMessageAsArrayBuffer(HLVCommandStatus status, Bytes bytes) {
  return {status, arrayBufferObject(bytes)};
}

HLVPluginResult HLVPluginResult::resultWithStatusMessageAsMultipart(HLVCommandStatus status, Json list) {
  Json messages = Json::array();
  if (list.is_array()) {
    for (auto& element : list) {
      if (element.is_binary()) {
        const auto& bytes = element.get_binary();
        messages.push_back(arrayBufferObject(Bytes(bytes.data(), bytes.size())));
      } else {
        messages.push_back(std::move(element));
      }
    }
  }
  Json object = Json::object();
  object["HLVType"] = "MultiPart";
  object["messages"] = std::move(messages);
  return {status, std::move(object)};
}

HLVPluginResult HLVPluginResult::resultWithStatusMessageToErrorObject(HLVCommandStatus status, std::int32_t errorCode) {
  Json object = Json::object();
  object["code"] = static_cast<std::int64_t>(errorCode);
  return {status, std::move(object)};
}

namespace {
// The compact JSON text of a binary message ({"HLVType":"ArrayBuffer",
// "data":"<Base64>"}) written directly: the general encoder scans every
// character of what may be tens of megabytes for escapes Base64 never needs.
// Only taken when the data really is Base64 text, so the output is the
// general encoder's, byte for byte.
std::optional<std::string> binaryMessageJSON(const Json& message) {
  if (!message.is_object() || message.size() != 2) return std::nullopt;
  const auto type = message.find("HLVType");
  const auto data = message.find("data");
  if (type == message.end() || data == message.end() || !type->is_string() || !data->is_string() ||
      type->get_ref<const std::string&>() != "ArrayBuffer" || message.begin().key() != "HLVType") {
    return std::nullopt;
  }
  const std::string& base64 = data->get_ref<const std::string&>();
  for (unsigned char c : base64) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  std::string text;
  text.reserve(base64.size() + 40);
  text += R"({"HLVType":"ArrayBuffer","data":")";
  text += base64;
  text += "\"}";
  return text;
}
}  // namespace

std::optional<std::string> HLVPluginResult::argumentsAsJSON() const {
  if (auto fast = binaryMessageJSON(message_)) return fast;
  // The message encoded as the single element of a compact list, brackets
  // dropped: the same text as encoding the element on its own.
  std::string error;
  auto text = HLVJSON::encodeCompact(message_, &error);
  if (!text) logf("NSArray JSONString error: {}", error);
  return text;
}

}  // namespace halvane
