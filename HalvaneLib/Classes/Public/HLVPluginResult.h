#pragma once
// A plugin's answer to one command: a status, an optional message and the
// keep-callback flag (more results will follow for the same callback id).
//
// Message shapes made by the constructors:
//   bytes           → {"HLVType": "ArrayBuffer", "data": <Base64>}
//   multipart list  → {"HLVType": "MultiPart", "messages": [...]} with byte
//                     elements turned into ArrayBuffer objects
//   error code      → {"code": <integer>}
#include "Platform/Json.h"

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace halvane {

// Values are fixed: they travel to the page.
enum HLVCommandStatus : unsigned {
  HLVCommandStatus_NO_RESULT = 0,
  HLVCommandStatus_OK = 1,
  HLVCommandStatus_CLASS_NOT_FOUND_EXCEPTION = 2,
  HLVCommandStatus_ILLEGAL_ACCESS_EXCEPTION = 3,
  HLVCommandStatus_INSTANTIATION_EXCEPTION = 4,
  HLVCommandStatus_MALFORMED_URL_EXCEPTION = 5,
  HLVCommandStatus_IO_EXCEPTION = 6,
  HLVCommandStatus_INVALID_ACTION = 7,
  HLVCommandStatus_JSON_EXCEPTION = 8,
  HLVCommandStatus_ERROR = 9,
};

class HLVPluginResult {
 public:
  using Bytes = std::span<const std::uint8_t>;

  // init: status NO_RESULT, no message.
  HLVPluginResult() = default;
  // initWithStatus: the message is taken as it is (null means none).
  HLVPluginResult(HLVCommandStatus status, Json message) : status_(status), message_(std::move(message)) {}

  static HLVPluginResult resultWithStatus(HLVCommandStatus status) { return {status, nullptr}; }
  static HLVPluginResult resultWithStatusMessageAsString(HLVCommandStatus status, std::string message);
  static HLVPluginResult resultWithStatusMessageAsArray(HLVCommandStatus status, Json list);
  static HLVPluginResult resultWithStatusMessageAsInt(HLVCommandStatus status, std::int32_t message);
  static HLVPluginResult resultWithStatusMessageAsNSInteger(HLVCommandStatus status, std::int64_t message);
  static HLVPluginResult resultWithStatusMessageAsNSUInteger(HLVCommandStatus status, std::uint64_t message);
  static HLVPluginResult resultWithStatusMessageAsDouble(HLVCommandStatus status, double message);
  static HLVPluginResult resultWithStatusMessageAsBool(HLVCommandStatus status, bool message);
  static HLVPluginResult resultWithStatusMessageAsDictionary(HLVCommandStatus status, Json map);
  static HLVPluginResult resultWithStatusMessageAsArrayBuffer(HLVCommandStatus status, Bytes bytes);
  // Elements that are JSON binary values become ArrayBuffer objects.
  static HLVPluginResult resultWithStatusMessageAsMultipart(HLVCommandStatus status, Json list);
  static HLVPluginResult resultWithStatusMessageToErrorObject(HLVCommandStatus status, std::int32_t errorCode);

  static Json arrayBufferObject(Bytes bytes);

  HLVCommandStatus status() const { return status_; }
  const Json& message() const { return message_; }
  bool keepCallback() const { return keepCallback_; }
  void setKeepCallbackAsBool(bool keepCallback) { keepCallback_ = keepCallback; }
  void setKeepCallback(std::optional<bool> keepCallback) { keepCallback_ = keepCallback.value_or(false); }

  // A slot for the plugin's own use; the bridge never reads it.
  const std::any& associatedObject() const { return associatedObject_; }
  void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

  // The message as JSON text for the callback script (null when there is
  // none); none when the message cannot be encoded (logged).
  std::optional<std::string> argumentsAsJSON() const;

 private:
  HLVCommandStatus status_ = HLVCommandStatus_NO_RESULT;
  Json message_;
  bool keepCallback_ = false;
  std::any associatedObject_;
};

}  // namespace halvane
