#pragma once
// The transfers' cookie jar (Netscape format, as the HTTP client writes it):
// reading it by cookie, a copy for one request, dropping session cookies,
// and merging back what one request changed.
#include <filesystem>
#include <map>
#include <string>

namespace halvane::transfer {

// A jar by cookie: "domain\tpath\tname" to its line.
using CookieLines = std::map<std::string, std::string>;

CookieLines readCookies(const std::filesystem::path& jar);

// A copy of the jar for one request (the HTTP client reads it at the start
// and writes it at the end), beside the jar; empty when there is nothing to
// copy from, though the path is still the copy's.
std::filesystem::path jarCopyFor(const std::filesystem::path& jar);

// Drops the cookies without an expiry date, rewriting the jar atomically.
// False when it could not be rewritten.
bool dropSessionCookies(const std::filesystem::path& jar);

// Puts into `jar` what one request changed in its copy (`jarCopy`, which
// held `atStart` when the request began): new and changed cookies, and the
// removal of those it removed or let expire. Cookies other requests set
// meanwhile stay. Rewrites the jar atomically, only when something changed.
void mergeCookieChanges(const std::filesystem::path& jar, const std::filesystem::path& jarCopy,
                        const CookieLines& atStart);

}  // namespace halvane::transfer
