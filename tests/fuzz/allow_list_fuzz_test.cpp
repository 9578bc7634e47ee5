// Seeded randomised test of URL allow-lists (HLVAllowList): entries as
// config.xml gives them, parsed and matched against URLs.
//
// Invariants:
// - A list allows a URL exactly when one of its entries alone does (so the
//   order of entries does not matter, and an entry never narrows a list).
// - The list "*" allows everything.
// - An entry built from literal text (host and path holding ".", "+", "(",
//   ")", "$") allows its own URL, in any letter case of scheme and host, and
//   nothing that differs from it by one such character or by the letter
//   case of its path: config.xml cannot smuggle in regular expressions.
//
// Usage: halvane_allow_list_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "HLVAllowList.h"

#include <chrono>

namespace halvane {
namespace {

constexpr const char* kTarget = "allow_list_fuzz";

const fuzz::Mutator kEntries(
    {"*", "https://example.com/*", "*.example.com", "http://*.example.com:8080/path/*", "ftp:", "file:",
     "content:", "tel:*", "*://*/*", "mailto:", "http://192.168.0.*", "https://[::1]:443/", "example.com:*",
     "sms:", "a-b://host/pa.th", "*:8080", "https://a.b/(x)+$", "http://host:99999/", ""},
    {"*", ".", ":", "//", "/", "*.", ":*", ":80", "http", "https", "file", "[", "]", "\\", "%2e", "%", "(", ")", "+",
     "$", "^", "|", "?", "#", "@", "\xc3\xa9", std::string(1, '\0')});

const fuzz::Mutator kURLs(
    {"https://example.com/", "http://sub.example.com:8080/path/x?y#z", "ftp://files.example.com/a", "file:///etc/passwd",
     "content://x/y", "tel:+123", "mailto:a@b.c", "HTTPS://EXAMPLE.COM/PATH", "http://192.168.0.5/", "http://[::1]:443/",
     "https://a.b/(x)+$", "https://a.b/%2e%2e/x", "javascript:alert(1)", "data:text/html,x", "//example.com/",
     "https://example.com:99999/", "http://user@example.com/"},
    {"%", "%2F", "%2e", "..", "/", ":", "@", "[", "]", "\\", " ", "\t", "\xff", "?", "#", "*", ".", "HTTP", "://"});

bool allowed(const std::vector<std::string>& entries, const std::string& url) {
  return HLVAllowList(entries).URLIsAllowed(url, false);
}

// A name from letters, digits, "-" and ".", never starting or ending with ".".
std::string label(std::mt19937_64& random, const char* alphabet) {
  const std::string chars = alphabet;
  std::string out(1, static_cast<char>('a' + random() % 26));
  const int length = static_cast<int>(random() % 8);
  for (int i = 0; i < length; ++i) out += chars[random() % chars.size()];
  return out + static_cast<char>('a' + random() % 26);
}

struct Literal {
  std::string host;
  std::string path;
};

Literal literal(std::mt19937_64& random) {
  Literal made;
  made.host = label(random, "abcxyz019-.");
  if (random() % 2) made.host += "." + label(random, "abcdefgh");
  const int segments = 1 + static_cast<int>(random() % 3);
  for (int s = 0; s < segments; ++s) made.path += "/" + label(random, "abAB01.+()$,;=~!-_");
  return made;
}

// Every variant of `text` with one of its regular-expression characters
// replaced by "x" or removed.
std::vector<std::string> nearMisses(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::string_view(".+()$").find(text[i]) == std::string_view::npos) continue;
    std::string replaced = text;
    replaced[i] = 'x';
    out.push_back(std::move(replaced));
    std::string removed = text;
    removed.erase(i, 1);
    out.push_back(std::move(removed));
  }
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  auto sink = std::make_shared<fuzz::CountingSink>();
  ScopedLogSink scope(sink);
  const auto started = std::chrono::steady_clock::now();
  uint64_t allowedCount = 0, literals = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    if (i % 4 == 3) {
      // A literal entry and the URLs around it.
      const Literal lit = literal(random);
      const std::string entry = "https://" + lit.host + lit.path;
      const std::string url = "https://" + lit.host + lit.path;
      std::vector<std::string> mustAllow = {url, "HTTPS://" + upper(lit.host) + lit.path};
      std::vector<std::string> mustRefuse;
      for (auto& host : nearMisses(lit.host)) {
        if (!host.empty() && host.front() != '.' && host.back() != '.' && host.find("..") == std::string::npos) {
          mustRefuse.push_back("https://" + host + lit.path);
        }
      }
      for (auto& path : nearMisses(lit.path)) mustRefuse.push_back("https://" + lit.host + path);
      if (upper(lit.path) != lit.path) mustRefuse.push_back("https://" + lit.host + upper(lit.path));
      mustRefuse.push_back("https://" + lit.host + "x" + lit.path);
      mustRefuse.push_back("https://x" + lit.host + lit.path);
      const HLVAllowList list({entry});
      for (const auto& u : mustAllow) {
        if (!list.URLIsAllowed(u, false)) {
          fuzz::report(kTarget, i, entry, "refused its own URL %s", u.c_str());
          return 1;
        }
      }
      for (const auto& u : mustRefuse) {
        if (list.URLIsAllowed(u, false)) {
          fuzz::report(kTarget, i, entry, "allowed a near miss %s", u.c_str());
          return 1;
        }
      }
      ++literals;
      continue;
    }

    std::vector<std::string> entries;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < count; ++e) {
      entries.push_back(random() % 8 == 0 ? kEntries.anySeed(random) : kEntries.next(random));
    }
    const HLVAllowList list(entries);
    const HLVAllowList reversed(std::vector<std::string>(entries.rbegin(), entries.rend()));
    for (int u = 0; u < 4; ++u) {
      const std::string url = random() % 4 == 0 ? kURLs.anySeed(random) : kURLs.next(random);
      const bool whole = list.URLIsAllowed(url, false);
      bool any = false;
      for (const auto& entry : entries) any = any || allowed({entry}, url);
      if (whole != any) {
        std::string shown;
        for (const auto& entry : entries) shown += "[" + entry + "] ";
        fuzz::report(kTarget, i, url, "the list %s%s it, its entries one by one %s", shown.c_str(),
                     whole ? "allows" : "refuses", any ? "allow" : "refuse");
        return 1;
      }
      if (reversed.URLIsAllowed(url, false) != whole) {
        fuzz::report(kTarget, i, url, "the order of the entries changed the answer");
        return 1;
      }
      if (!allowed({"*"}, url)) {
        fuzz::report(kTarget, i, url, "\"*\" refused a URL");
        return 1;
      }
      allowedCount += whole;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu literal entries, %llu URLs allowed, %llu log lines, %.1f s\n", kTarget,
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(literals), static_cast<unsigned long long>(allowedCount),
              static_cast<unsigned long long>(sink->lines), seconds);
  return 0;
}
