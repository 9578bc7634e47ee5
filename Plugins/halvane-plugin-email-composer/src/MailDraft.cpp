/*
 * Turns the page's JSON argument into a MailDraft and builds the outgoing texts from it. Control
 * starts in fromJson, which tolerates wrongly typed values; the draft's attachments are filled
 * elsewhere, between parsing and mailtoURL, which lists only those resolved files. Both URL
 * builders encode each value first and join the encoded pieces afterwards, so the separators they
 * add are the only raw ones. An HTML body passes through plainBody and htmlToPlainText on its way
 * into the mailto: URL, while otherAppURL sends the body as written.
 */
#include "MailDraft.h"

#include "HLVURL.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <cstdint>
#include <string_view>

namespace halvane {

namespace {

// Texts of a list key; a single text counts as a list of one.
std::vector<std::string> textList(const Json& properties, const char* key) {
  // Returns an empty list for a missing key, null or a wrong type, so callers need no separate
  // error path. Good entries survive bad neighbours: ["a", 7, "b"] gives a and b, with one log
  // line for the 7.
  std::vector<std::string> list;
  const auto found = properties.find(key);
  if (found == properties.end() || found->is_null()) return list;
  if (found->is_string()) {
    list.push_back(found->get<std::string>());
    return list;
  }
  if (!found->is_array()) {
    logf("EmailComposer: '{}' is not a list of texts; left out", key);
    return list;
  }
  for (const Json& entry : *found) {
    if (entry.is_string()) {
      list.push_back(entry.get<std::string>());
    } else {
      logf("EmailComposer: an entry of '{}' is not a text ({}); skipped", key, entry.dump());
    }
  }
  return list;
}

// A missing key and a value of another type both come back as the empty string, without a log
// line.
std::string textValue(const Json& properties, const char* key) {
  const auto found = properties.find(key);
  return found != properties.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The comma between values stays raw while a comma inside a value becomes %2C, so a reader can
// still split the list into the original recipients.
std::string joinEncoded(const std::vector<std::string>& values) {
  std::string joined;
  for (const auto& value : values) {
    if (!joined.empty()) joined += ',';
    joined += encodeQueryComponent(value);
  }
  return joined;
}

// Expects a value that is already encoded and adds it unchanged. Empty values are dropped before
// the '&' is written, so no stray separator appears whichever parts are missing.
void appendPart(std::string& query, const char* key, const std::string& encodedValue) {
  if (encodedValue.empty()) return;
  if (!query.empty()) query += '&';
  query += key;
  query += '=';
  query += encodedValue;
}

// Line breaks as CR LF, as mail bodies in mailto: URLs carry them.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks at the input, not at the output, so an existing CR LF is kept as it is: "a\nb" becomes
    // "a\r\nb" and "a\r\nb" stays the same. A lone CR is left alone.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

void appendUTF8(std::string& out, std::uint32_t code) {
  // Zero, surrogates and values past the Unicode range have no usable UTF-8 form here; U+FFFD
  // takes their place.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // The lead byte carries the high bits and each following byte six more: 0xE9 gives 0xC3 (0xE9
    // >> 6 is 3) and 0xA9 (low six bits 0x29).
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the character reference starting at html[at] == '&'; answers the
// length consumed (0 when it is not one).
std::size_t decodeReference(std::string_view html, std::size_t at, std::string& out) {
  const std::size_t semicolon = html.find(';', at);
  // Allows at most 11 characters between '&' and ';', so a plain ampersand with a semicolon much
  // later in the text is not taken for a reference.
  if (semicolon == std::string_view::npos || semicolon - at > 12) return 0;
  const std::string_view name = html.substr(at + 1, semicolon - at - 1);
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    std::uint32_t code = 0;
    for (char c : digits) {
      const int value = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (value < 0) return 0;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
      // Clamping on each digit keeps a long number from wrapping round 32 bits into a valid code.
      // The clamped value stays above the limit, and appendUTF8 turns it into U+FFFD.
      if (code > 0x10FFFF) code = 0x110000;
    }
    appendUTF8(out, code);
    return semicolon - at + 1;
  }
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
      {"copy", "\xC2\xA9"}, {"reg", "\xC2\xAE"}, {"hellip", "\xE2\x80\xA6"}, {"mdash", "\xE2\x80\x94"},
      {"ndash", "\xE2\x80\x93"}, {"euro", "\xE2\x82\xAC"},
  };
  // Names match case-sensitively and in full; an unknown one returns 0, and the caller then keeps
  // the '&' as ordinary text.
  for (const auto& [key, value] : named) {
    if (name == key) {
      out += value;
      return semicolon - at + 1;
    }
  }
  return 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// An argument that is not an object yields a default draft, not an error, so a caller that must
// refuse it has to check beforehand. isHtml needs a real boolean: the text "true" leaves it false.
MailDraft MailDraft::fromJson(const Json& properties) {
  MailDraft draft;
  if (!properties.is_object()) return draft;
  const std::string app = textValue(properties, "app");
  if (!app.empty()) draft.app = app;
  draft.subject = textValue(properties, "subject");
  draft.body = textValue(properties, "body");
  const auto isHtml = properties.find("isHtml");
  draft.isHtml = isHtml != properties.end() && isHtml->is_boolean() && isHtml->get<bool>();
  draft.to = textList(properties, "to");
  draft.cc = textList(properties, "cc");
  draft.bcc = textList(properties, "bcc");
  draft.attachmentSources = textList(properties, "attachments");
  return draft;
}

std::string encodeQueryComponent(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: bytes of a multi-byte UTF-8 character must not turn negative before
  // they are compared and encoded.
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      appendPercentEncoded(out, c);
    }
  }
  return out;
}

std::string otherAppURL(const MailDraft& draft) {
  std::string url = draft.app;
  if (url.find("://") == std::string::npos) url += "://";
  std::string query;
  appendPart(query, "to", joinEncoded(draft.to));
  appendPart(query, "cc", joinEncoded(draft.cc));
  appendPart(query, "bcc", joinEncoded(draft.bcc));
  appendPart(query, "subject", encodeQueryComponent(draft.subject));
  appendPart(query, "body", encodeQueryComponent(draft.body));
  if (!draft.attachmentSources.empty()) {
    logLine("The 'mailto' URI Scheme (RFC 2368) does not support attachments.");
  }
  if (!query.empty()) url += "?" + query;
  return url;
}

std::string mailtoURL(const MailDraft& draft) {
  std::string url = "mailto:" + joinEncoded(draft.to);
  std::string query;
  appendPart(query, "cc", joinEncoded(draft.cc));
  appendPart(query, "bcc", joinEncoded(draft.bcc));
  appendPart(query, "subject", encodeQueryComponent(draft.subject));
  appendPart(query, "body", encodeQueryComponent(crlf(plainBody(draft))));
  // Repeats the key once per file. The file URL is encoded again as a query value, so its own ':'
  // and '/' become %3A and %2F.
  for (const auto& attachment : draft.attachments) {
    appendPart(query, "attachment", encodeQueryComponent(fileURLFromPath(attachment.file)));
  }
  if (!query.empty()) url += "?" + query;
  return url;
}

// Makes one pass that writes into text, then a second that trims line breaks. White space is only
// remembered in pendingSpace and written before the next visible character, so runs collapse and
// line ends stay bare. Decoded references go straight to the result and are not scanned again:
// "&lt;b&gt;" ends up as the literal text <b>.
std::string htmlToPlainText(const std::string& html) {
  std::string text;
  text.reserve(html.size());
  bool pendingSpace = false;
  auto newline = [&] {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
    pendingSpace = false;
  };
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;  // an unfinished tag: nothing after it is text
      std::string tag = asciiLowercase(html.substr(i + 1, end - i - 1));
      const bool closing = !tag.empty() && tag[0] == '/';
      std::size_t nameStart = closing ? 1 : 0;
      // The name stops at white space or '/', so "<br/>" and "<br class=x>" both give "br".
      std::size_t nameEnd = nameStart;
      while (nameEnd < tag.size() && !isSpace(tag[nameEnd]) && tag[nameEnd] != '/') ++nameEnd;
      const std::string name = tag.substr(nameStart, nameEnd - nameStart);
      i = end + 1;
      if (!closing && (name == "script" || name == "style")) {
        // Searches a lowercased copy so that "</SCRIPT>" matches too; ASCII lowercasing keeps the
        // length, so the position also holds in html. Without an end tag, the rest is dropped.
        const std::size_t close = asciiLowercase(html).find("</" + name, i);
        if (close == std::string::npos) break;
        const std::size_t closeEnd = html.find('>', close);
        i = closeEnd == std::string::npos ? html.size() : closeEnd + 1;
        continue;
      }
      if (name == "br" || name == "p" || name == "div" || name == "li" || name == "tr" || name == "h1" ||
          name == "h2" || name == "h3" || name == "h4" || name == "h5" || name == "h6" || name == "ul" ||
          name == "ol" || name == "table" || name == "blockquote") {
        // A br breaks every time, the other blocks only when the current line has text.
        // "<p>a</p><p>b</p>" therefore gives one break between a and b, not two.
        if (name == "br" || (!text.empty() && text.back() != '\n')) newline();
      } else if (name == "td" || name == "th") {
        // Neighbouring cells get a space between them, so "<td>a</td><td>b</td>" reads "a b".
        pendingSpace = !text.empty();
      }
      continue;
    }
    if (isSpace(c)) {
      pendingSpace = !text.empty() && text.back() != '\n';
      ++i;
      continue;
    }
    if (pendingSpace) text += ' ';
    pendingSpace = false;
    if (c == '&') {
      const std::size_t used = decodeReference(html, i, text);
      if (used) {
        i += used;
        continue;
      }
    }
    text += c;
    ++i;
  }
  // At most one blank line in a row, none at either end.
  std::string out;
  int breaks = 0;
  for (char c : text) {
    if (c == '\n') {
      if (out.empty()) continue;
      // Two breaks in a row make one blank line; from the third on they are dropped until another
      // character resets the count.
      if (++breaks > 2) continue;
    } else {
      breaks = 0;
    }
    out += c;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string plainBody(const MailDraft& draft) { return draft.isHtml ? htmlToPlainText(draft.body) : draft.body; }

}  // namespace halvane
