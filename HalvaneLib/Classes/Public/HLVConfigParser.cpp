/*
 * Turns the element events of an XML parser into settings, a plugin map, a start-up list and a
 * start page. parseFile reads the bytes and hands them to parseText, which makes this object the
 * parser's delegate, and the callbacks fill the members. featureName_ ties a param to its feature:
 * it is set at the feature's start, read by the params and cleared at the end. The results are not
 * cleared between parses, so a second text adds to those of the first.
 */
#include "HLVConfigParser.h"

#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace halvane {

namespace {
const std::string* attribute(const HLVXMLAttributes& attributes, const char* name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}
}  // namespace

// what() carries only the position; the parser's own words have to be fetched with reason().
HLVConfigParseError::HLVConfigParseError(long line, long column, std::string reason)
    : std::runtime_error(fmt::format("config.xml parse error line {} col {}", line, column)),
      line_(line),
      column_(column),
      reason_(std::move(reason)) {}

void HLVConfigParser::didStartElement(const std::string& elementName, const HLVXMLAttributes& attributes) {
  const std::string* name = attribute(attributes, "name");
  if (elementName == "preference") {
    if (!name) {
      logLine("config.xml: <preference> without a \"name\" attribute ignored");
      return;
    }
    if (const std::string* value = attribute(attributes, "value")) {
      settings_.setHalvaneSetting(*value, *name);
    } else {
      settings_.removeHalvaneSetting(*name);
    }
  } else if (elementName == "feature") {
    if (!name) {
      logLine("config.xml: <feature> without a \"name\" attribute ignored");
      // Params that follow must not land on a feature opened earlier.
      featureName_.reset();
      return;
    }
    featureName_ = asciiLowercase(*name);
  } else if (elementName == "param") {
    if (!featureName_) return;
    const std::string* value = attribute(attributes, "value");
    const std::string paramName = name ? asciiLowercase(*name) : std::string();
    if (name && paramName == "ios-package") {
      if (value) {
        pluginsDict_[*featureName_] = *value;
      } else {
        // A param without a value withdraws the class an earlier one gave this feature.
        pluginsDict_.erase(*featureName_);
      }
    }
    const std::string* onloadAttribute = attribute(attributes, "onload");
    // The param's value must be exactly "true", while the attribute is compared in lower case:
    // onload="TRUE" counts, a param value of "TRUE" does not.
    const bool onloadParam = name && paramName == "onload" && value && *value == "true";
    const bool onloadFlag = onloadAttribute && asciiLowercase(*onloadAttribute) == "true";
    if (onloadParam || onloadFlag) startupPluginNames_.push_back(*featureName_);
  } else if (elementName == "content") {
    if (const std::string* src = attribute(attributes, "src")) {
      startPage_ = *src;
    } else {
      logLine("config.xml: <content> without a \"src\" attribute ignored");
    }
  }
}

void HLVConfigParser::didEndElement(const std::string& elementName) {
  if (elementName == "feature") featureName_.reset();
}

void HLVConfigParser::parseErrorOccurred(const HLVXMLParseErrorInfo& error) {
  throw HLVConfigParseError(error.line, error.column, error.description);
}

void HLVConfigParser::parseText(std::string text) {
  HLVXMLParser parser(std::move(text));
  parser.setDelegate(this);
  parser.parse();
}

bool HLVConfigParser::parseFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  // An empty file still counts as read: it reaches parseText as an empty text.
  text << in.rdbuf();
  parseText(text.str());
  return true;
}

}  // namespace halvane
