/*
 * Feeds an in-memory document to expat in one call and turns its C callbacks into delegate calls.
 * parse() keeps a ParseState on its stack and gives expat the address, so both callbacks share the
 * parser, the delegate and any exception caught so far. An exception is parked there, the parser
 * is stopped, and parse() rethrows it once the parser has been freed.
 */
#include "HLVXMLParser.h"

#include <expat.h>

#include <climits>
#include <exception>
#include <fstream>
#include <sstream>

namespace halvane {

namespace {

struct ParseState {
  XML_Parser parser = nullptr;
  HLVXMLParserDelegate* delegate = nullptr;
  std::exception_ptr failure;  // thrown by the delegate; never unwound through expat
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(userData);
  if (state->failure || !state->delegate) return;
  try {
    HLVXMLAttributes map;
    // expat passes names and values alternately and ends the array with a null pointer.
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) map.emplace(attributes[i], attributes[i + 1]);
    state->delegate->didStartElement(name, map);
  } catch (...) {
    state->failure = std::current_exception();
    // XML_FALSE makes the stop final. expat may still deliver the end call of an empty element
    // afterwards, which is why both callbacks test failure first.
    XML_StopParser(state->parser, XML_FALSE);
  }
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(userData);
  if (state->failure || !state->delegate) return;
  try {
    state->delegate->didEndElement(name);
  } catch (...) {
    state->failure = std::current_exception();
    XML_StopParser(state->parser, XML_FALSE);
  }
}

}  // namespace

std::unique_ptr<HLVXMLParser> HLVXMLParser::initWithContentsOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return nullptr;
  return std::make_unique<HLVXMLParser>(text.str());
}

bool HLVXMLParser::parse() {
  error_.reset();
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return false;
  ParseState state;
  state.parser = parser;
  state.delegate = delegate_;
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, onStart, onEnd);

  bool ok = true;
  // XML_Parse takes its length as an int, so a larger size would not survive the cast below.
  if (data_.size() > static_cast<std::size_t>(INT_MAX)) {
    error_ = HLVXMLParseErrorInfo{1, 1, "document too large"};
    ok = false;
  } else if (XML_Parse(parser, data_.data(), static_cast<int>(data_.size()), XML_TRUE) == XML_STATUS_ERROR) {
    ok = false;
    // A stop requested by a callback also comes back as XML_STATUS_ERROR, and that is not a syntax
    // error to report.
    if (!state.failure) {
      // expat counts lines from 1 but columns from 0, hence the + 1 on the column alone.
      error_ = HLVXMLParseErrorInfo{static_cast<long>(XML_GetCurrentLineNumber(parser)),
                                    static_cast<long>(XML_GetCurrentColumnNumber(parser)) + 1,
                                    XML_ErrorString(XML_GetErrorCode(parser))};
    }
  }
  XML_ParserFree(parser);

  if (state.failure) std::rethrow_exception(state.failure);
  if (error_ && delegate_) delegate_->parseErrorOccurred(*error_);
  return ok;
}

}  // namespace halvane
