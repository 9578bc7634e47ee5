/*
 * Turns the page's JSON data into request body text or multipart pieces, and received bytes into
 * text and header values the page can read. On the way out formEncode walks nested data through
 * formPairs; multipartPartsFromData checks the page's lists, and multipartBody wraps the resulting
 * parts in boundary text. On the way in charsetOf finds the name that decodeText then looks up in
 * one constant table. Data that does not fit is thrown as BadInput, while bytes that cannot be
 * decoded come back as an empty optional.
 */
#include "HttpSerializers.h"

#include "Platform/Base64.h"
#include "Platform/Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <variant>
#include <random>

namespace halvane::http {
namespace {

// '/' and '?' stay as they are beside the unreserved characters of RFC 3986; '&', '=', '+', '['
// and ']' are not listed, so in a name or value they are encoded and cannot be taken for form
// syntax.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '?';
}

// A number as the platform prints it: integers without a fraction, reals
// in their shortest form.
std::string numberText(const Json& value) {
  if (value.is_number_integer()) return value.dump();
  const double number = value.get<double>();
  // A whole real loses its fraction, 2.0 giving "2"; the 1e15 limit keeps the digits exact and
  // well within the buffer, and 0.5 or 1e20 falls through to dump().
  if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", number);
    return buffer;
  }
  return value.dump();
}

std::string scalarText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number()) return numberText(value);
  throw BadInput("form data holds a value that is not text, a number, a boolean, a list, a record or null");
}

// Recurses until it reaches a scalar or null, extending the raw key on the way, and encodes the
// finished key once. {"a": {"b": [1, 2]}} adds a%5Bb%5D%5B%5D=1 and a%5Bb%5D%5B%5D=2; an empty
// list or record adds no pair.
void formPairs(const std::string& key, const Json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (const auto& [sub, _] : value.items()) keys.push_back(sub);
    // Sorting here makes the output independent of the order in which the record stores its keys.
    std::sort(keys.begin(), keys.end());
    for (const auto& sub : keys) formPairs(key.empty() ? sub : key + "[" + sub + "]", value.at(sub), out);
  } else if (value.is_array()) {
    for (const auto& element : value) formPairs(key + "[]", element, out);
  } else if (value.is_null()) {
    out.push_back(percentEncode(key));
  } else {
    out.push_back(percentEncode(key) + "=" + percentEncode(scalarText(value)));
  }
}

// Converts the whole body or nothing: an invalid or cut-off sequence makes iconv fail, and the
// partial output is dropped so that decodeText can try its next entry.
std::optional<std::string> convert(const std::vector<uint8_t>& body, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four output bytes per input byte are enough for the charsets in the table; 0x80 in
  // Windows-1252, the euro sign, grows to three. So iconv does not stop for lack of room.
  std::string out(body.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(body.data()));
  size_t inLeft = body.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

struct Charset {
  const char* iconvName;
  std::vector<std::string_view> names;  // IANA names and aliases, lower case
};

const std::vector<Charset>& fallbackList() {
  // The order matters when no charset is named: UTF-8 comes first because it rejects most other
  // text, while the single-byte sets would read UTF-8 as wrong characters. Windows-1252 leaves
  // bytes such as 0x81 undefined; ISO-8859-1 maps all 256 values, so the entries after it serve
  // named charsets.
  static const std::vector<Charset> list = {
      {"UTF-8", {"utf-8", "utf8", "unicode-1-1-utf-8"}},
      {"CP1252", {"windows-1252", "cp1252", "x-cp1252"}},
      {"ISO-8859-1", {"iso-8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1", "l1", "ibm819", "cp819",
                      "csisolatin1", "iso-ir-100"}},
      {"ISO-8859-2", {"iso-8859-2", "iso_8859-2", "iso_8859-2:1987", "latin2", "l2", "csisolatin2", "iso-ir-101"}},
      {"ASCII", {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "us", "csascii"}},
      {"UTF-16", {"utf-16"}},
  };
  return list;
}

// Takes the sequence length from the lead byte and requires that many bytes, the later ones of the
// form 10xxxxxx. A lone 0xE9 announces three bytes and fails at the end of the text, which sends
// headerRecord to Latin-1.
bool validUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Latin-1 byte values equal their code points, so two UTF-8 bytes suffice: 0xE9 becomes 0xC3 0xA9.
std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}


}  // namespace

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps c >> 4 within 0 to 15; a signed char from 0x80 up would
  // index before the table.
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string formEncode(const Json& parameters) {
  // Null means no parameters; a list or scalar is refused because its pairs would have no name at
  // the top level.
  if (parameters.is_null()) return "";
  if (!parameters.is_object()) throw BadInput("form data must be a record of parameters");
  std::vector<std::string> pairs;
  formPairs("", parameters, pairs);
  std::string out;
  for (const auto& pair : pairs) {
    if (!out.empty()) out += '&';
    out += pair;
  }
  return out;
}

// A raw quote or line break would end the quoted value or the header line early in the head that
// multipartBody builds.
std::string escapeMultipartName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else if (c == '"') out += "%22";
    else out += c;
  }
  return out;
}

std::string randomBoundary() {
  std::random_device device;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "Boundary+%08X%08X", static_cast<unsigned>(device()),
                static_cast<unsigned>(device()));
  return buffer;
}

// Makes two pieces for each part, its head and its content, and one closing piece, so two parts
// give five. No parts give an empty content type and no pieces.
MultipartBody multipartBody(const std::vector<MultipartPart>& parts, const std::string& boundary) {
  MultipartBody body;
  if (parts.empty()) return body;
  body.contentType = "multipart/form-data; boundary=" + boundary;
  auto text = [&](const std::string& value) { body.pieces.push_back({std::vector<uint8_t>(value.begin(), value.end())}); };
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& part = parts[i];
    // The CRLF before a later boundary belongs to the delimiter and not to the content before it,
    // so file bytes go out unchanged; the first boundary has nothing to end.
    std::string head = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"" + escapeMultipartName(part.name) + "\"";
    if (part.fileName) {
      head += "; filename=\"" + escapeMultipartName(*part.fileName) + "\"\r\n";
      head += "Content-Type: " + part.contentType + "\r\n";
    } else {
      head += "\r\n";
    }
    head += "\r\n";
    text(head);
    // A path is passed on as a path, so the file is not read into memory here.
    body.pieces.push_back(std::visit([](const auto& content) { return HttpBodyPart{content}; }, part.content));
  }
  text("\r\n--" + boundary + "--\r\n");
  return body;
}

std::vector<MultipartPart> multipartPartsFromData(const Json& data) {
  if (!data.is_object()) throw BadInput("multipart data must be a record of buffers, fileNames, names and types");
  // Returns a reference into data, which avoids copying the Base64 text and stays valid as long as
  // data does.
  auto list = [&](const char* key) -> const Json& {
    if (!data.contains(key) || !data.at(key).is_array()) {
      throw BadInput(std::string("multipart data needs a list \"") + key + "\"");
    }
    return data.at(key);
  };
  const Json& buffers = list("buffers");
  const Json& fileNames = list("fileNames");
  const Json& names = list("names");
  const Json& types = list("types");
  if (fileNames.size() != buffers.size() || names.size() != buffers.size() || types.size() != buffers.size()) {
    throw BadInput("multipart lists buffers, fileNames, names and types must have the same length");
  }
  std::vector<MultipartPart> parts;
  for (size_t i = 0; i < buffers.size(); ++i) {
    if (!buffers[i].is_string() || !names[i].is_string()) {
      throw BadInput("multipart part " + std::to_string(i) + ": buffer and name must be text");
    }
    auto bytes = base64::decode(buffers[i].get<std::string>());
    if (!bytes) throw BadInput("multipart part " + std::to_string(i) + ": the buffer is not Base64");
    MultipartPart part;
    part.name = names[i].get<std::string>();
    // A null file name makes a plain form field, whose entry in types is ignored and may be null
    // too.
    if (!fileNames[i].is_null()) {
      if (!fileNames[i].is_string() || !types[i].is_string()) {
        throw BadInput("multipart part " + std::to_string(i) + ": file name and type must be text");
      }
      part.fileName = fileNames[i].get<std::string>();
      part.contentType = types[i].get<std::string>();
    }
    part.content = std::move(*bytes);
    parts.push_back(std::move(part));
  }
  return parts;
}

std::optional<std::string> charsetOf(std::string_view contentType) {
  const std::string text = asciiLowercase(contentType);
  size_t at = 0;
  while ((at = text.find(';', at)) != std::string::npos) {
    // Step past this ';' first, so that continue moves on to the next parameter instead of finding
    // the same one again.
    ++at;
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    if (text.compare(start, 8, "charset=") != 0) continue;
    std::string value = text.substr(start + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> decodeText(const std::vector<uint8_t>& body, const std::optional<std::string>& charset) {
  for (const auto& entry : fallbackList()) {
    // A name that is missing from the table skips each entry and ends in none.
    if (charset && std::find(entry.names.begin(), entry.names.end(), asciiLowercase(*charset)) == entry.names.end()) {
      continue;
    }
    if (auto text = convert(body, entry.iconvName)) return text;
    if (charset) return std::nullopt;  // a named charset is tried alone
  }
  return std::nullopt;
}

Json headerRecord(const std::vector<std::pair<std::string, std::string>>& headers) {
  Json record = Json::object();
  for (const auto& [name, raw] : headers) {
    const std::string key = asciiLowercase(name);
    const std::string value = validUtf8(raw) ? raw : latin1ToUtf8(raw);
    if (record.contains(key)) {
      // Values join in the order they arrived: X-A: 1 and x-a: 2 give "x-a": "1, 2".
      record[key] = record[key].get<std::string>() + ", " + value;
    } else {
      record[key] = value;
    }
  }
  return record;
}

std::string acceptLanguage(const std::vector<std::string>& preferredLanguages) {
  std::vector<std::string> languages;
  for (std::string tag : preferredLanguages) {
    // Done before the duplicate check, so that pt_BR and pt-BR count as one language.
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end()) languages.push_back(tag);
  }
  if (languages.empty()) languages.push_back("en");
  std::string out;
  for (size_t i = 0; i < languages.size(); ++i) {
    const double q = 1.0 - 0.1 * static_cast<double>(i);
    char value[16];
    std::snprintf(value, sizeof value, "%0.1g", q);
    if (!out.empty()) out += ", ";
    out += languages[i] + ";q=" + value;
    // The weight falls by 0.1 per entry, so the sixth gets 0.5 and ends the list.
    if (q <= 0.5) break;
  }
  return out;
}

std::string asciiOnly(std::string_view text) {
  // Latin letters with accents (U+00C0..U+00FF) lose them; other non-ASCII goes.
  static const char* latin = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A byte that cannot start a sequence counts as length 1, so the loop still moves on.
    size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (length == 2 && i + 1 < text.size()) {
      // For 0xC3 0xA9 this is 0x03 shifted by six plus 0x29, or 0xE9; entry 41 of the table is
      // 'e'.
      const unsigned code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      if (code >= 0xC0 && code <= 0xFF) out += latin[code - 0xC0];
    }
    i += length;
  }
  return out;
}

}  // namespace halvane::http
