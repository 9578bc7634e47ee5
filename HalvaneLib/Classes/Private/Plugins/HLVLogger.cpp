#include "HLVLogger.h"

#include "HLVPluginClassRegistry.h"
#include "Platform/Logger.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVLogger, {{"logLevel", &HLVLogger::logLevel}});

namespace {
std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "(null)";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

void HLVLogger::logLevel(HLVCall call) {
  const std::string level = text(call.argument(0));
  const std::string message = text(call.argument(1));
  // The page's console is what a developer reads: shown even when the host's
  // own information is not.
  if (level == "LOG") {
    Logger::instance().log(LogLevel::Notice, message);
  } else {
    const LogLevel severity = level == "ERROR"  ? LogLevel::Error
                              : level == "WARN" ? LogLevel::Warning
                              : level == "DEBUG" ? LogLevel::Info
                                                 : LogLevel::Notice;
    Logger::instance().log(severity, level + ": " + message);
  }
}

}  // namespace halvane
