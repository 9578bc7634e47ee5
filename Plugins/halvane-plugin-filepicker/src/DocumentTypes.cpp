/*
 * Turns the page's type identifiers into the filter a chooser is shown with. documentFilter hands
 * each identifier to mimeTypesForIdentifier, which lets text shaped like a MIME type through and
 * looks up the rest in a fixed table, then merges the answers in order. The filter ends in one of
 * two states: allFiles with an empty list, or a non-empty list without allFiles. The table is the
 * one piece of shared state, built once and then just read.
 */
#include "DocumentTypes.h"

#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace halvane {

namespace {

using Types = std::vector<std::string>;

// Keys are lowercase because the lookup lowercases the identifier first; a key with a capital
// letter would never be found. Values are lowercase too, since documentFilter compares them
// exactly when it drops repeats.
const std::map<std::string, Types>& identifierTable() {
  static const std::map<std::string, Types> table = {
      {"public.data", {"*/*"}},
      {"public.item", {"*/*"}},
      {"public.content", {"*/*"}},
      {"public.composite-content", {"application/pdf", "text/html", "application/rtf"}},
      {"public.text", {"text/*"}},
      {"public.plain-text", {"text/plain"}},
      {"public.utf8-plain-text", {"text/plain"}},
      {"public.rtf", {"application/rtf", "text/rtf"}},
      {"public.html", {"text/html"}},
      {"public.xml", {"application/xml", "text/xml"}},
      {"public.json", {"application/json"}},
      {"public.comma-separated-values-text", {"text/csv"}},
      {"public.source-code", {"text/x-csrc", "text/x-c++src", "text/x-java", "text/x-python", "text/javascript"}},
      {"public.image", {"image/*"}},
      {"public.jpeg", {"image/jpeg"}},
      {"public.png", {"image/png"}},
      {"public.tiff", {"image/tiff"}},
      {"public.heic", {"image/heic"}},
      {"public.svg-image", {"image/svg+xml"}},
      {"com.compuserve.gif", {"image/gif"}},
      {"com.microsoft.bmp", {"image/bmp"}},
      {"org.webmproject.webp", {"image/webp"}},
      {"public.audiovisual-content", {"video/*", "audio/*"}},
      {"public.movie", {"video/*"}},
      {"public.video", {"video/*"}},
      {"public.mpeg-4", {"video/mp4"}},
      {"com.apple.quicktime-movie", {"video/quicktime"}},
      {"public.audio", {"audio/*"}},
      {"public.mp3", {"audio/mpeg"}},
      {"public.mpeg-4-audio", {"audio/mp4"}},
      {"com.microsoft.waveform-audio", {"audio/x-wav", "audio/wav"}},
      {"com.adobe.pdf", {"application/pdf"}},
      {"public.archive", {"application/zip", "application/x-tar", "application/gzip", "application/x-7z-compressed"}},
      {"public.zip-archive", {"application/zip"}},
      {"org.gnu.gnu-zip-archive", {"application/gzip"}},
      {"public.vcard", {"text/vcard"}},
      {"com.apple.ical.ics", {"text/calendar"}},
      {"com.microsoft.word.doc", {"application/msword"}},
      {"org.openxmlformats.wordprocessingml.document",
       {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
      {"com.microsoft.excel.xls", {"application/vnd.ms-excel"}},
      {"org.openxmlformats.spreadsheetml.sheet", {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
      {"com.microsoft.powerpoint.ppt", {"application/vnd.ms-powerpoint"}},
      {"org.openxmlformats.presentationml.presentation",
       {"application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
      {"org.oasis-open.opendocument.text", {"application/vnd.oasis.opendocument.text"}},
      {"org.oasis-open.opendocument.spreadsheet", {"application/vnd.oasis.opendocument.spreadsheet"}},
      {"org.oasis-open.opendocument.presentation", {"application/vnd.oasis.opendocument.presentation"}},
      {"com.apple.iwork.pages.pages", {"application/vnd.apple.pages"}},
      {"com.apple.iwork.numbers.numbers", {"application/vnd.apple.numbers"}},
      {"com.apple.iwork.keynote.key", {"application/vnd.apple.keynote"}},
  };
  return table;
}

// "type/subtype" of a MIME type's characters, either part possibly "*".
bool looksLikeMimeType(const std::string& text) {
  // Exactly one slash with text on both sides: "/png" fails on slash == 0, "image/" on slash + 1
  // == size, and "a/b/c" on the second find.
  const auto slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.find('/', slash + 1) != std::string::npos) {
    return false;
  }
  // The parameter is unsigned char because std::isalnum is undefined for negative values, which a
  // byte of non-ASCII text can have as plain char. A space is not in the set, so "not a/type" is
  // refused.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '+' || c == '-' || c == '_' || c == '*';
  });
}

}  // namespace

std::optional<Types> mimeTypesForIdentifier(const std::string& identifier) {
  if (looksLikeMimeType(identifier)) return Types{asciiLowercase(identifier)};
  const auto& table = identifierTable();
  const auto found = table.find(asciiLowercase(identifier));
  if (found == table.end()) return std::nullopt;
  return found->second;
}

DocumentFilter documentFilter(const std::vector<std::string>& identifiers) {
  DocumentFilter filter;
  for (const auto& identifier : identifiers) {
    const auto types = mimeTypesForIdentifier(identifier);
    if (!types) {
      logf("FilePicker: unknown document type '{}'; left out of the filter", identifier);
      continue;
    }
    for (const auto& type : *types) {
      if (type == "*/*") filter.allFiles = true;
      if (std::find(filter.mimeTypes.begin(), filter.mimeTypes.end(), type) == filter.mimeTypes.end()) {
        filter.mimeTypes.push_back(type);
      }
    }
  }
  // With nothing usable the filter opens up instead of matching no file. An empty request is
  // normal and stays silent; the log line is for identifiers that were given but all unknown.
  if (filter.mimeTypes.empty()) {
    if (!identifiers.empty()) logLine("FilePicker: no known document type given; every file may be picked");
    filter.allFiles = true;
  }
  if (filter.allFiles) filter.mimeTypes.clear();
  return filter;
}

}  // namespace halvane
