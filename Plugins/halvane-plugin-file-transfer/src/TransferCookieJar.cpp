#include "TransferCookieJar.h"

#include "Platform/Files.h"
#include "Platform/Logger.h"

#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace halvane::transfer {

namespace {

std::vector<std::string_view> cookieFields(std::string_view cookie) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const auto tab = cookie.find('\t', at);
    fields.push_back(cookie.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// Writes through a file beside `path`, flushed, and a rename: readers see
// the old file or the new one, never a part.
bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
  const std::string error = writeFileAtomically(path, text);
  if (!error.empty()) logf("FileTransfer: {}", error);
  return error.empty();
}

}  // namespace

CookieLines readCookies(const std::filesystem::path& jar) {
  CookieLines cookies;
  std::ifstream in(jar, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view cookie = line;
    if (cookie.starts_with("#HttpOnly_")) cookie.remove_prefix(10);
    else if (cookie.empty() || cookie.front() == '#') continue;
    const auto fields = cookieFields(cookie);
    if (fields.size() < 7) continue;
    cookies[std::string(fields[0]) + "\t" + std::string(fields[2]) + "\t" + std::string(fields[5])] = line;
  }
  return cookies;
}

// A copy of the jar for one request (the HTTP client reads it at the start
// and writes it at the end); empty when there is nothing to copy from.
std::filesystem::path jarCopyFor(const std::filesystem::path& jar) {
  const auto copy = jar.parent_path() / (".transfer-" + randomFileSuffix() + ".txt");
  std::error_code error;
  if (std::filesystem::exists(jar, error)) {
    std::filesystem::copy_file(jar, copy, std::filesystem::copy_options::overwrite_existing, error);
  }
  return copy;
}

bool dropSessionCookies(const std::filesystem::path& jar) {
  std::ifstream in(jar, std::ios::binary);
  if (!in) return false;
  std::string kept, line;
  bool dropped = false;
  while (std::getline(in, line)) {
    std::string_view cookie = line;
    if (cookie.starts_with("#HttpOnly_")) cookie.remove_prefix(10);
    else if (cookie.empty() || cookie.front() == '#') {
      kept += line + "\n";
      continue;
    }
    // domain, subdomains, path, secure, expiry, name, value
    const auto fields = cookieFields(cookie);
    if (fields.size() >= 7 && fields[4] == "0") {
      dropped = true;
      continue;
    }
    kept += line + "\n";
  }
  in.close();
  return !dropped || writeAtomically(jar, kept);
}

void mergeCookieChanges(const std::filesystem::path& jar, const std::filesystem::path& jarCopy,
                        const CookieLines& atStart) {
  const CookieLines after = readCookies(jarCopy);
  CookieLines merged = readCookies(jar);
  bool changed = false;
  for (const auto& [key, line] : after) {
    auto before = atStart.find(key);
    if (before == atStart.end() || before->second != line) {
      merged[key] = line;
      changed = true;
    }
  }
  for (const auto& cookie : atStart) {
    if (!after.count(cookie.first) && merged.erase(cookie.first) > 0) changed = true;  // removed or expired meanwhile
  }
  if (changed) {
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const auto& cookie : merged) text += cookie.second + "\n";
    if (!writeAtomically(jar, text)) logLine("FileTransfer: could not write the cookie jar");
  }
}

}  // namespace halvane::transfer
