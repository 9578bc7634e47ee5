#pragma once
// An event-driven XML reader (expat underneath) that reports element starts
// and ends, with their attribute maps, to a delegate in document order.
// Several delegates can read the same file, one pass each.
//
// Names are reported as written (no namespace processing). External
// entities are never loaded.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

using HLVXMLAttributes = std::map<std::string, std::string>;

struct HLVXMLParseErrorInfo {
  long line = 0;    // 1-based
  long column = 0;  // 1-based
  std::string description;
};

class HLVXMLParserDelegate {
 public:
  virtual ~HLVXMLParserDelegate() = default;
  virtual void didStartElement(const std::string& elementName, const HLVXMLAttributes& attributes) = 0;
  virtual void didEndElement(const std::string& elementName) = 0;
  // Called once, after parsing has stopped, when the text is not well-formed.
  // It may throw; the exception leaves parse().
  virtual void parseErrorOccurred(const HLVXMLParseErrorInfo& error) = 0;
};

class HLVXMLParser {
 public:
  explicit HLVXMLParser(std::string data) : data_(std::move(data)) {}

  // Reads the whole file; nothing when it cannot be read.
  static std::unique_ptr<HLVXMLParser> initWithContentsOfFile(const std::filesystem::path& path);

  // Not owned; must outlive parse().
  void setDelegate(HLVXMLParserDelegate* delegate) { delegate_ = delegate; }

  // Parses synchronously. Answers false when the text is not well-formed
  // (the delegate was told) or when parsing stopped for another reason.
  // An exception thrown by the delegate stops parsing and is rethrown here.
  bool parse();

  const std::optional<HLVXMLParseErrorInfo>& parserError() const { return error_; }

 private:
  std::string data_;
  HLVXMLParserDelegate* delegate_ = nullptr;
  std::optional<HLVXMLParseErrorInfo> error_;
};

}  // namespace halvane
