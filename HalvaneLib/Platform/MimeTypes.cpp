/*
 * Maps extensions to MIME types in two steps: a fixed table first, then a replaceable platform
 * callback. The table is never changed after it is built and is read without a lock; the mutex
 * guards only the callback.
 */
#include "MimeTypes.h"

#include "Text.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace halvane {

namespace {

// Keys must be lowercase and without a dot, because the search lowercases its input but strips
// nothing: "PNG" is found, ".png" is not.
const std::unordered_map<std::string, std::string>& table() {
  static const std::unordered_map<std::string, std::string> types = {
      {"html", "text/html"}, {"htm", "text/html"}, {"xhtml", "application/xhtml+xml"},
      {"css", "text/css"}, {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"cjs", "text/javascript"},
      {"json", "application/json"}, {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
      {"xml", "application/xml"}, {"txt", "text/plain"}, {"csv", "text/csv"}, {"md", "text/markdown"},
      {"wasm", "application/wasm"}, {"pdf", "application/pdf"}, {"zip", "application/zip"},
      {"png", "image/png"}, {"apng", "image/apng"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"avif", "image/avif"}, {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"}, {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"heic", "image/heic"}, {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"otf", "font/otf"}, {"mp4", "video/mp4"}, {"m4v", "video/x-m4v"}, {"mov", "video/quicktime"},
      {"webm", "video/webm"}, {"ogv", "video/ogg"}, {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},
      {"aac", "audio/aac"}, {"ac3", "audio/ac3"}, {"aiff", "audio/aiff"}, {"au", "audio/basic"},
      {"flac", "audio/flac"}, {"wav", "audio/wav"}, {"ogg", "audio/ogg"}, {"oga", "audio/ogg"},
      {"opus", "audio/opus"},
  };
  return types;
}

// Function-local statics are built on first use, so a callback can be installed even while other
// globals are still being initialised.
std::mutex& lookupMutex() {
  static std::mutex mutex;
  return mutex;
}
MimeTypeLookup& platformLookup() {
  static MimeTypeLookup lookup;
  return lookup;
}

}  // namespace

std::optional<std::string> mimeTypeForExtension(const std::string& extension) {
  if (extension.empty()) return std::nullopt;
  const std::string key = asciiLowercase(extension);
  if (auto it = table().find(key); it != table().end()) return it->second;
  // The callback is copied under the lock and run outside it, so a slow one doesn't block other
  // threads and one that calls back into these functions doesn't deadlock.
  MimeTypeLookup lookup;
  {
    std::lock_guard lock(lookupMutex());
    lookup = platformLookup();
  }
  return lookup ? lookup(key) : std::nullopt;
}

// An empty function removes the callback, leaving the table alone.
void setPlatformMimeTypeLookup(MimeTypeLookup lookup) {
  std::lock_guard lock(lookupMutex());
  platformLookup() = std::move(lookup);
}

}  // namespace halvane
