#pragma once
// How request bodies are made from the page's data and response bodies handed
// back: form encoding, JSON, UTF-8 text, raw bytes and multipart/form-data on
// the way out; charset decoding, Base64 and the header record on the way in.
// Pure functions, usable from any thread.
#include "Platform/HttpClient.h"
#include "Platform/Json.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::http {

// The page's data does not fit the serializer (the message says why).
class BadInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Percent-encodes UTF-8, keeping letters, digits and - . _ ~ / ?.
std::string percentEncode(std::string_view text);

// "a[]=1&a[]=2&b=x%20y": keys sorted, nested records as key[sub], lists as
// key[] per element, null as the key alone, true/false as 1/0. `parameters`
// must be a record (or null: the empty string).
std::string formEncode(const Json& parameters);

// One part of a multipart body.
struct MultipartPart {
  std::string name;
  std::optional<std::string> fileName;  // none: a plain form field
  std::string contentType;              // file parts
  std::variant<std::vector<uint8_t>, std::filesystem::path> content;
};

struct MultipartBody {
  std::string contentType;  // "multipart/form-data; boundary=..."
  std::vector<HttpBodyPart> pieces;
};

// A field name or file name as HTML forms escape it: CR, LF and '"' as
// %0D, %0A, %22.
std::string escapeMultipartName(std::string_view name);
// The body in order; the boundary is "Boundary+" and 16 hexadecimal digits.
MultipartBody multipartBody(const std::vector<MultipartPart>& parts, const std::string& boundary);
std::string randomBoundary();

// The page's "multipart" data record {"buffers", "fileNames", "names",
// "types"} as parts; BadInput on unequal lists, wrong types or bad Base64.
std::vector<MultipartPart> multipartPartsFromData(const Json& data);

// The charset parameter of a Content-Type value, lower-cased; none when absent.
std::optional<std::string> charsetOf(std::string_view contentType);
// Decodes a body. A named charset is tried alone (one it does not know, or
// bytes invalid in it, give none); without one UTF-8, Windows-1252, Latin-1,
// Latin-2, ASCII and UTF-16 are tried in that order.
std::optional<std::string> decodeText(const std::vector<uint8_t>& body, const std::optional<std::string>& charset);

// The response headers as the page sees them: names lower-cased, values
// read as UTF-8 (or Latin-1 when they are not UTF-8), repeated names joined
// with ", ".
Json headerRecord(const std::vector<std::pair<std::string, std::string>>& headers);

// "Accept-Language" from the user's languages in order of preference, as
// HLVLocalization::preferredLanguages answers them ("pt_BR", "pt-BR", "pt",
// "en"): "pt-BR;q=1, pt;q=0.9, en;q=0.8", tags with "-", at most six
// entries; "en" when there are none.
std::string acceptLanguage(const std::vector<std::string>& preferredLanguages);
// Keeps printable ASCII; other characters are dropped after accents are
// taken off the Latin ones.
std::string asciiOnly(std::string_view text);

}  // namespace halvane::http
