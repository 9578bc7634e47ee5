#pragma once
// Reads config.xml: preferences, the plugin map (feature name → class
// name), the features to create at start-up and the start page.
//
// Element rules (names exact, everything else ignored):
//   <preference name value>   settings[lower(name)] := value; without a value
//                             the earlier value of that name is removed
//   <feature name>            starts a feature (params apply to it until its end)
//   <param name value onload> inside a feature only: "ios-package" maps the
//                             feature to the class `value`; an "onload" param
//                             with value "true", or an onload="true" attribute
//                             on any param, lists the feature for start-up
//                             (a feature marked twice is listed twice)
//   <content src>             the start page (the last one wins)
// A malformed file raises HLVConfigParseError: the host cannot run without
// its configuration.
#include "HLVSettings.h"
#include "HLVXMLParser.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane {

class HLVConfigParseError : public std::runtime_error {
 public:
  // `reason`: the XML parser's own words ("mismatched tag"...), kept
  // beside the fixed message for whoever reports the error.
  HLVConfigParseError(long line, long column, std::string reason = {});
  long line() const { return line_; }
  long column() const { return column_; }
  const std::string& reason() const { return reason_; }

 private:
  long line_;
  long column_;
  std::string reason_;
};

class HLVConfigParser final : public HLVXMLParserDelegate {
 public:
  HLVConfigParser() = default;

  void didStartElement(const std::string& elementName, const HLVXMLAttributes& attributes) override;
  void didEndElement(const std::string& elementName) override;
  // Throws HLVConfigParseError("config.xml parse error line %ld col %ld").
  void parseErrorOccurred(const HLVXMLParseErrorInfo& error) override;

  // Convenience: parse a whole text with this delegate.
  void parseText(std::string text);
  // The same for a file; false (nothing parsed) when it cannot be read.
  bool parseFile(const std::filesystem::path& file);

  const std::map<std::string, std::string>& pluginsDict() const { return pluginsDict_; }
  const HLVSettings& settings() const { return settings_; }
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  const std::optional<std::string>& startPage() const { return startPage_; }

 private:
  std::optional<std::string> featureName_;
  std::map<std::string, std::string> pluginsDict_;
  HLVSettings settings_;
  std::optional<std::string> startPage_;
  std::vector<std::string> startupPluginNames_;
};

}  // namespace halvane
