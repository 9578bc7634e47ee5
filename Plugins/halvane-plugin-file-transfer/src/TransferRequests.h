#pragma once
// The pieces of a transfer that need no network or file service: the bytes
// of a "data:" URL, the multipart framing around an uploaded file, the
// page's headers applied to a request, texts for answers and log lines.
// Pure functions, usable from any thread.
#include "Platform/Json.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::transfer {

// The fixed multipart boundary of uploads.
inline constexpr const char* kBoundary = "+++++org.quenlow.halvane.formBoundary";

// Input the transfer cannot use (the message says why).
class BadInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The bytes after the first "," of a Base64 "data:" URL, characters outside
// the Base64 alphabet skipped; none when there is no ",".
std::optional<std::vector<uint8_t>> dataURLBytes(std::string_view url);

// The same bytes piece by piece, for bodies too large to hold twice: reads
// the Base64 text after the first "," (the caller keeps it alive).
class DataURLDecoder {
 public:
  // Throws BadInput when the URL has no ",".
  explicit DataURLDecoder(std::string_view url);
  // Up to `capacity` decoded bytes into `out`; 0 at the end.
  std::size_t read(uint8_t* out, std::size_t capacity);

 private:
  std::string_view rest_;
  uint32_t accumulator_ = 0;
  int bits_ = 0;
};

// A number as the page wrote it: integers without a fraction, others in
// their shortest form ("1.5"). Booleans read as numbers do: "1" and "0".
std::string numberText(const Json& value);

// The text before and after the file's bytes in a multipart upload:
// parameters (page order, "__cookie" and nulls skipped, numbers as text,
// other non-text values skipped), then the file part's head; after it the
// closing boundary. Names and the file name are escaped as forms do.
struct Framing {
  std::string before, after;
};
Framing multipartFraming(const Json& parameters, const std::string& fieldName, const std::string& fileName,
                         const std::string& mimeType, uint64_t fileSize);

// Applies the page's headers record: each name replaces the request's values
// of that name (compared without case); null is sent as "null", a list as
// one header line per element (a Cookie list as one line, its elements
// joined by "; ", as the Cookie header is written), numbers as text; values
// that are not text
// after that are left out. Throws BadInput for a header that is not a
// record, or a name or value holding CR, LF or NUL, or a name with ":".
void applyHeaders(Headers& headers, const Json& pageHeaders);

// A response body as text: UTF-8 when it is valid UTF-8, else Latin-1.
std::string bodyText(std::string_view bytes);
// Response headers for the page: names as the server sent them; a repeated
// name gets its values joined with ", ".
Json headerRecord(const Headers& headers);

// Every run of "/" as one.
std::string collapseSlashes(std::string_view path);
// The value for a log line: at most `limit` bytes, cut ones marked.
std::string forLog(std::string_view text, std::size_t limit = 120);
// A URL for a log line: its query, fragment and user information (a
// presigned URL's signature, a token, a password) replaced by "(hidden)".
std::string urlForLog(std::string_view url, std::size_t limit = 120);

}  // namespace halvane::transfer
