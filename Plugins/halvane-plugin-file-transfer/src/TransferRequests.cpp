/*
 * Decodes Base64 data: URLs, writes the text around a file in a multipart body, applies the page's
 * headers to a request, and shapes text for answers and log lines. Only DataURLDecoder keeps state
 * between calls; the other functions work from their arguments. Several build on each other:
 * dataURLBytes drains a decoder, numberText gives form parameters and header values the same
 * spelling, headerRecord passes values through bodyText, and urlForLog finishes with forLog.
 */
#include "TransferRequests.h"

#include "HttpSerializers.h"
#include "Platform/Text.h"

#include <cmath>

namespace halvane::transfer {

namespace {
// Accepts the standard alphabet and the URL-safe one, even mixed, since "-" and "_" share the
// values of "+" and "/". Anything else gives -1, which read skips.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}
}  // namespace

DataURLDecoder::DataURLDecoder(std::string_view url) {
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) throw BadInput("The data URL has no \",\"");
  // Only a view is kept, so the URL's text must outlive the decoder.
  rest_ = url.substr(comma + 1);
}

// Each character adds 6 bits, and a byte is written once 8 are waiting. "TWFu" gives 6, then 12
// bits (writes "M", 4 left), 10 (writes "a", 2 left), 8 (writes "n"). Leftover bits stay in the
// members, so a call may stop in the middle of a group of four and the next goes on from there.
// Callers take 0 as the end, so capacity must not be 0.
std::size_t DataURLDecoder::read(uint8_t* out, std::size_t capacity) {
  std::size_t written = 0;
  std::size_t used = 0;
  while (written < capacity && used < rest_.size()) {
    const char c = rest_[used];
    if (c == '=') {  // padding ends the data
      // Consumes all that is left, so later calls return 0 and text after the first "=" is
      // ignored.
      used = rest_.size();
      break;
    }
    ++used;
    const int value = base64Value(c);
    if (value < 0) continue;
    // Old bits shift out at the top harmlessly: at most 12 of the 32 are ever waiting.
    accumulator_ = (accumulator_ << 6) | static_cast<uint32_t>(value);
    bits_ += 6;
    if (bits_ >= 8) {
      bits_ -= 8;
      out[written++] = static_cast<uint8_t>((accumulator_ >> bits_) & 0xff);
    }
  }
  rest_.remove_prefix(used);
  return written;
}

std::optional<std::vector<uint8_t>> dataURLBytes(std::string_view url) {
  if (url.find(',') == std::string_view::npos) return std::nullopt;
  DataURLDecoder decoder(url);
  // Four characters yield three bytes, so this is always enough: for "TWFu" after the comma it
  // reserves 5 * 3 / 4 + 3 = 6 bytes, and the resize below trims that to 3.
  std::vector<uint8_t> out((url.size() - url.find(',')) * 3 / 4 + 3);
  std::size_t size = 0;
  while (const std::size_t n = decoder.read(out.data() + size, out.size() - size)) size += n;
  out.resize(size);
  return out;
}

std::string numberText(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return value.dump();
  const double number = value.get<double>();
  // 3.0 becomes "3" and 2.5 goes to dump. Below 1e15 a whole double fits an int64_t exactly, so
  // the cast loses nothing.
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
    return std::to_string(static_cast<int64_t>(number));
  }
  return value.dump();
}

Framing multipartFraming(const Json& parameters, const std::string& fieldName, const std::string& fileName,
                         const std::string& mimeType, uint64_t fileSize) {
  const std::string dashes = std::string("--") + kBoundary + "\r\n";
  Framing framing;
  if (parameters.is_object()) {
    for (const auto& [key, value] : parameters.items()) {
      if (key == "__cookie" || value.is_null()) continue;
      std::string text;
      if (value.is_string()) text = value.get<std::string>();
      else if (value.is_number() || value.is_boolean()) text = numberText(value);
      else continue;
      framing.before += dashes;
      framing.before += "Content-Disposition: form-data; name=\"" + http::escapeMultipartName(key) + "\"\r\n\r\n";
      framing.before += text + "\r\n";
    }
  }
  // The file's part comes last and its head ends with a blank line, so the file's bytes must
  // follow directly. The line break that opens the closing text ends those bytes and is not part
  // of the file.
  framing.before += dashes;
  framing.before += "Content-Disposition: form-data; name=\"" + http::escapeMultipartName(fieldName) +
                    "\"; filename=\"" + http::escapeMultipartName(fileName) + "\"\r\n";
  if (!mimeType.empty()) framing.before += "Content-Type: " + mimeType + "\r\n";
  framing.before += "Content-Length: " + std::to_string(fileSize) + "\r\n\r\n";
  framing.after = std::string("\r\n--") + kBoundary + "--\r\n";
  return framing;
}

void applyHeaders(Headers& headers, const Json& pageHeaders) {
  if (pageHeaders.is_null()) return;
  if (!pageHeaders.is_object()) throw BadInput("the headers must be a record of names and values");
  // The explicit length 3 is needed: without it the view would end at the NUL and not search for
  // it.
  auto unsafe = [](std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; };
  auto asText = [](const Json& value) -> std::optional<std::string> {
    if (value.is_null()) return "null";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return numberText(value);
    return std::nullopt;
  };
  for (const auto& [name, value] : pageHeaders.items()) {
    // A throw here or below leaves the names handled so far already applied, so the caller has to
    // give up the request, as upload does.
    if (name.empty() || unsafe(name) || name.find(':') != std::string::npos) {
      throw BadInput("the header name \"" + forLog(name) + "\" is empty or holds a line break, NUL or colon");
    }
    // Happens before the value is looked at, so an empty list or a record as value removes the
    // header and puts nothing in its place.
    std::erase_if(headers, [&](const auto& header) { return equalsIgnoringASCIICase(header.first, name); });
    std::vector<std::string> lines;
    if (value.is_array()) {
      for (const auto& element : value) {
        if (element.is_null()) continue;  // a null element is not text
        if (auto text = asText(element)) lines.push_back(std::move(*text));
      }
      // Cookies travel in one Cookie line, "a=1; b=2".
      if (equalsIgnoringASCIICase(name, "Cookie") && lines.size() > 1) {
        std::string joined;
        for (const auto& text : lines) joined += (joined.empty() ? "" : "; ") + text;
        lines = {joined};
      }
    } else if (auto text = asText(value)) {
      lines.push_back(std::move(*text));
    }
    for (const auto& line : lines) {
      if (unsafe(line)) throw BadInput("the value of header \"" + forLog(name) + "\" holds a line break or NUL");
    }
    for (auto& line : lines) headers.emplace_back(name, std::move(line));
  }
}

std::string bodyText(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Latin-1 codes equal Unicode code points, so each high byte becomes two UTF-8 bytes: 0xE9
      // turns into 0xC3 0xA9.
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

Json headerRecord(const Headers& headers) {
  Json record = Json::object();
  for (const auto& [name, value] : headers) {
    const std::string text = bodyText(value);
    // Names are compared exactly here, so "Set-Cookie" and "set-cookie" remain two entries.
    if (record.contains(name)) record[name] = record[name].get<std::string>() + ", " + text;
    else record[name] = text;
  }
  return record;
}

std::string collapseSlashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string forLog(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;  // whole UTF-8 characters
  // The mark comes on top of the limit. With limit 4, the five bytes of "abcé" are cut back to 3,
  // giving "abc…(5 bytes)".
  return std::string(text.substr(0, cut)) + "…(" + std::to_string(text.size()) + " bytes)";
}

std::string urlForLog(std::string_view url, std::size_t limit) {
  std::string shown;
  const auto end = url.find_first_of("?#");
  std::string_view head = url.substr(0, end);
  if (const auto scheme = head.find("://"); scheme != std::string_view::npos) {
    const auto authority = scheme + 3;
    const auto slash = head.find('/', authority);
    // The last "@" before the path counts, so a password that itself contains "@" is hidden whole.
    const auto at = head.substr(0, slash).rfind('@');
    if (at != std::string_view::npos && at >= authority) {
      shown = std::string(head.substr(0, authority)) + "(hidden)";
      head = head.substr(at);
    }
  }
  shown += head;
  if (end != std::string_view::npos) shown += std::string(1, url[end]) + "(hidden)";
  // Shortening comes last, because a cut made earlier could drop the "@" and leave the user
  // information unrecognised.
  return forLog(shown, limit);
}

}  // namespace halvane::transfer
