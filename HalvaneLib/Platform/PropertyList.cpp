/*
 * Parses an XML property list into a Json tree with expat, in one pass. parse() routes the
 * callbacks to a PlistBuilder: start() checks that an element may stand where it is, characters()
 * gathers the text of leaves, and end() converts that text or closes a container and puts the
 * value into its parent. Open containers wait on a stack; a value finished while the stack is
 * empty becomes the result. The first error stops expat, and parse() throws it once the parser is
 * freed.
 */
#include "PropertyList.h"

#include "Base64.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace halvane {

namespace {

// Builds the value tree from expat's callbacks. Errors are recorded with the
// line they occurred on and stop the parser.
class PlistBuilder {
 public:
  static constexpr size_t kMaxNesting = 512;
  explicit PlistBuilder(XML_Parser parser) : parser_(parser) {}

  Json result;
  bool haveResult = false;
  std::string error;
  long errorLine = 0;

  void start(const char* name) {
    // Expat can still deliver a callback after XML_StopParser, such as the end of an empty
    // element, so both handlers check for an earlier error.
    if (!error.empty()) return;
    const std::string element(name);
    text_.clear();
    if (element == "plist") {
      if (sawPlist_ || depth_ != 0) return fail("unexpected <plist>");
      sawPlist_ = true;
      ++depth_;
      return;
    }
    ++depth_;
    // Leaves hold text only: an element inside one would take the key of
    // the value it sits in, leaving that value without one.
    if (inLeaf_) return fail("<" + element + "> inside a text element");
    if (element == "dict" || element == "array") {
      if (!canTakeValue()) return;
      // Copying and freeing the value walk it recursively: a deeper file
      // would exhaust the stack.
      if (stack_.size() >= kMaxNesting) return fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
      Frame frame;
      frame.value = element == "dict" ? Json::object() : Json::array();
      stack_.push_back(std::move(frame));
      return;
    }
    if (element == "key") {
      if (stack_.empty() || !stack_.back().value.is_object()) return fail("<key> outside a <dict>");
      if (stack_.back().key) return fail("two <key> elements in a row");
      inLeaf_ = true;
      return;
    }
    static const char* kLeaves[] = {"string", "integer", "real", "true", "false", "date", "data"};
    for (const char* leaf : kLeaves) {
      if (element == leaf) {
        if (!canTakeValue()) return;
        inLeaf_ = true;
        return;
      }
    }
    fail("unknown element <" + element + ">");
  }

  void end(const char* name) {
    if (!error.empty()) return;
    const std::string element(name);
    --depth_;
    if (element == "plist") return;
    if (element == "key") {
      // start() lets a key open only inside a dict and lets nothing open inside the key, so the
      // stack top is that dict.
      stack_.back().key = text_;
      inLeaf_ = false;
      return;
    }
    if (element == "dict" || element == "array") {
      // Popped before place(), so that the value lands in its parent container.
      Frame frame = std::move(stack_.back());
      stack_.pop_back();
      if (frame.key) return fail("<key> \"" + *frame.key + "\" has no value");
      return place(std::move(frame.value));
    }
    inLeaf_ = false;
    Json value;
    if (element == "string") {
      value = text_;
    } else if (element == "integer") {
      const std::string t = trim(text_);
      int64_t n = 0;
      // from_chars does not take a leading plus sign, so it is skipped here.
      const char* first = t.data() + (t.size() > 0 && t[0] == '+' ? 1 : 0);
      auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), n);
      if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
        // Values above the signed range (up to 2^64-1) are valid too.
        uint64_t u = 0;
        // 18446744073709551615 overflows int64_t and is read here as unsigned. A value below the
        // int64_t minimum fails here too, because from_chars takes no minus sign for unsigned
        // types.
        auto [uptr, uec] = std::from_chars(first, t.data() + t.size(), u);
        if (t.empty() || uec != std::errc() || uptr != t.data() + t.size()) return fail("bad <integer> \"" + t + "\"");
        value = u;
      } else {
        value = n;
      }
    } else if (element == "real") {
      const std::string t = trim(text_);
      char* endPtr = nullptr;
      const double d = std::strtod(t.c_str(), &endPtr);
      // strtod stops at the first character it cannot use, so 1.5x leaves endPtr short of the end
      // and is refused.
      if (t.empty() || endPtr != t.c_str() + t.size()) return fail("bad <real> \"" + t + "\"");
      value = d;
    } else if (element == "true" || element == "false") {
      value = element == "true";
    } else if (element == "date") {
      const std::string t = trim(text_);
      static const std::regex kDate(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
      if (!std::regex_match(t, kDate)) return fail("bad <date> \"" + t + "\"");
      value = t;
    } else if (element == "data") {
      auto bytes = base64::decode(text_);
      if (!bytes) return fail("bad Base64 in <data>");
      value = Json::binary(std::move(*bytes));
    }
    place(std::move(value));
  }

  void characters(const char* s, int len) {
    // Expat may split one run of text over several calls, hence the append. Text between elements,
    // such as indentation, is dropped.
    if (inLeaf_) text_.append(s, static_cast<size_t>(len));
  }

  // Keeps the first error and its line; XML_FALSE makes the stop final, so parsing cannot be
  // resumed.
  void fail(const std::string& message) {
    if (!error.empty()) return;
    error = message;
    errorLine = static_cast<long>(XML_GetCurrentLineNumber(parser_));
    XML_StopParser(parser_, XML_FALSE);
  }

 private:
  struct Frame {
    Json value;
    // Set from the end of a key element until the value that follows is placed; stays empty for
    // arrays.
    std::optional<std::string> key;
  };

  // Called from start(), so a misplaced value is reported at its opening tag, before any of it is
  // built.
  bool canTakeValue() {
    if (stack_.empty()) {
      if (haveResult) {
        fail("more than one top-level value");
        return false;
      }
      return true;
    }
    auto& top = stack_.back();
    if (top.value.is_object() && !top.key) {
      fail("value without a <key> in a <dict>");
      return false;
    }
    return true;
  }

  void place(Json value) {
    if (stack_.empty()) {
      result = std::move(value);
      haveResult = true;
      return;
    }
    auto& top = stack_.back();
    if (top.value.is_object()) {
      if (!top.key) return fail("value without a <key> in a <dict>");
      // A repeated key replaces the earlier value. Resetting key afterwards makes the next value
      // need a key of its own.
      top.value[*top.key] = std::move(value);
      top.key.reset();
    } else {
      top.value.push_back(std::move(value));
    }
  }

  static std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
  }

  XML_Parser parser_;
  std::vector<Frame> stack_;
  std::string text_;
  bool inLeaf_ = false;
  bool sawPlist_ = false;
  int depth_ = 0;
};

}  // namespace

Json PropertyList::parse(std::string_view xml, const std::string& sourceName) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  PlistBuilder builder(parser);
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char* name, const XML_Char**) { static_cast<PlistBuilder*>(data)->start(name); },
      [](void* data, const XML_Char* name) { static_cast<PlistBuilder*>(data)->end(name); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
    static_cast<PlistBuilder*>(data)->characters(s, len);
  });
  const auto status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  std::string error = builder.error;
  long line = builder.errorLine;
  // After fail() expat itself reports only that parsing was aborted, so the builder's message and
  // line take precedence.
  if (error.empty() && status != XML_STATUS_OK) {
    error = XML_ErrorString(XML_GetErrorCode(parser));
    line = static_cast<long>(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  if (!error.empty()) throw PropertyListError(sourceName, line, error);
  if (!builder.haveResult) throw PropertyListError(sourceName, 1, "no value in the property list");
  return std::move(builder.result);
}

Json PropertyList::parseFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PropertyListError(file.string(), 0, "cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str(), file.string());
}

}  // namespace halvane
