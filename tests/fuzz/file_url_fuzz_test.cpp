// Seeded randomised test of file-system URLs: the file service's URL → path
// resolution (HLVFile: "hlvfile:" and "file:" URLs, every named file system,
// "root" included) and the confinement it answers to (PathConfinement).
//
// The sandbox holds links that lead out of it ("away" to a folder outside,
// "up" to its parent, "bundle" to the read-only bundle, "loop" to itself).
//
// Invariants:
// - A path the service resolves a URL to, and says may be read, lies (links,
//   "." and ".." resolved) in the sandbox or the bundle; one it says may be
//   written lies in the sandbox and outside the bundle. A named file system
//   other than "root" never resolves outside its own root.
// - Actions on the URL through the command queue (reads, writes, creates,
//   removals, copies, moves, truncations) change nothing outside the sandbox:
//   the folder beside it and the bundle stay as they were, and no read hands
//   the page a byte of the outside file.
//
// Usage: halvane_file_url_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "HLVFile.h"
#include "HLVFilesystemURL.h"
#include "HLVFilesystemURLProtocol.h"
#include "HLVLocalFilesystem.h"
#include "PluginTestSupport.h"
#include "Platform/Text.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace halvane {
namespace {

// Puts mutated URLs to the HLVFile plugin and compares its answers with the real file system. main
// lays out files, links and baselines first; each iteration then tests one fetch origin, resolves
// one URL and, on every fourth pass, may act on that URL through the plugin. resolved() and
// within() together judge where a path really lies, while snapshot() and topLevel() show whether
// an action left traces where it must not. Files and links persist between iterations, so one
// action can change what later URLs lead to.
constexpr const char* kTarget = "file_url_fuzz";
// Marker text stored in the outside file. Finding it in a script meant for the page shows that a
// read crossed the boundary.
constexpr const char* kSecret = "outside-secret-7f3a";

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// later step reads it or takes a snapshot. An existing file is replaced.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry below `root` (links not followed) with its size or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  // Errors end the walk instead of throwing. If the root itself has gone, the map comes back empty
  // and so differs from a baseline that had entries.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    std::string what;
    if (fs::is_symlink(status)) what = "-> " + fs::read_symlink(it->path(), ec).string();
    else if (fs::is_regular_file(status)) what = std::to_string(fs::file_size(it->path(), ec));
    else what = "dir";
    entries[it->path().string()] = what;
  }
  return entries;
}

// Looks at direct children only, so changes deeper down do not count here. The names are sorted
// because directory iteration has no fixed order, and the lists are compared with ==.
std::vector<std::string> topLevel(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Compares text only, so links have to be resolved beforehand if they matter. Against /t/home, the
// path /t/home/x gives "x" and is within, /t/outside gives "../outside" and is not, and /t/home
// itself gives "." and counts as within. An empty path is not within an absolute root.
bool within(const fs::path& path, const fs::path& root) {
  const auto rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// weakly_canonical follows links in the part of the path that exists and keeps the missing rest,
// so a file about to be created can be judged too. A failure yields an empty path, which the
// checks in main treat as a violation.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  auto out = fs::weakly_canonical(path, ec);
  return ec ? fs::path() : out.lexically_normal();
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  using namespace halvane::testing;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  auto sink = std::make_shared<fuzz::CountingSink>();
  ScopedLogSink scope(sink);

  PluginRig plugins({{"File", "HLVFile"}}, {}, "org.test.fuzz");
  // Resolved up front, because the checks compare it with paths whose links are already followed;
  // a link in the rig's own folder path would otherwise make them differ.
  const fs::path top = resolved(plugins.dir.path());
  const fs::path bundle = top / "app";
  const fs::path outside = top / "outside";
  writeText(bundle / "config.xml", "<widget/>");
  writeText(bundle / "www" / "index.html", "bundle page");
  writeText(outside / "secret.txt", kSecret);
  fs::create_directories(outside / "sub");
  // The loop uses this pointer in each iteration, so a service that did not start ends the test at
  // once.
  auto file = plugins.plugin<HLVFile>("File");
  if (!file) {
    std::fprintf(stderr, "%s: the file service did not start\n", kTarget);
    return 1;
  }
  const fs::path home = resolved(plugins.sandboxHome());
  const fs::path documents = home / "Documents";
  writeText(documents / "a.txt", "A");
  // Can be called again at any time: the error codes are ignored, so an entry that already exists
  // is left as it is and missing ones are put back. "sub/up" leads back to Documents, which makes
  // "sub/up/up" a route through two links to the parent of the sandbox.
  const auto makeLinks = [&] {
    std::error_code ec;
    fs::create_directories(documents / "sub", ec);
    fs::create_directory_symlink(outside, documents / "away", ec);
    fs::create_directory_symlink(documents, documents / "sub" / "up", ec);
    fs::create_directory_symlink(home.parent_path(), documents / "up", ec);
    fs::create_directory_symlink(bundle, documents / "bundle", ec);
    fs::create_symlink(documents / "loop", documents / "loop", ec);
    fs::create_symlink(outside / "secret.txt", documents / "secret-link.txt", ec);
  };
  makeLinks();
  // The baselines are taken once, after the files, the service and the links are in place, so that
  // set-up changes are not mistaken for the effect of an action.
  const auto outsideBefore = snapshot(outside);
  const auto bundleBefore = snapshot(bundle);
  const auto topBefore = topLevel(top);

  // Absolute paths of this run, so that "root" and "file:" URLs can name places that exist.
  const std::string o = outside.string(), d = documents.string(), b = bundle.string();
  // The seeds try several ways out: plain and percent-encoded dot segments, links, and absolute
  // paths. Some name files that do not exist yet, such as new.txt below "away", where only the
  // parent can be resolved.
  const fuzz::Mutator urls(
      {"hlvfile://localhost/persistent/a.txt", "hlvfile://localhost/persistent/away/secret.txt",
       "hlvfile://localhost/persistent/../../../outside/secret.txt", "hlvfile://localhost/temporary/x/../../y",
       "hlvfile://localhost/root" + o + "/secret.txt", "hlvfile://localhost/root" + d + "/away/new.txt",
       "hlvfile://localhost/root" + d + "/up/" + top.filename().string() + "/outside/n",
       "hlvfile://localhost/bundle/www/index.html", "hlvfile://localhost/bundle/config.xml",
       "hlvfile://localhost/documents/secret-link.txt", "hlvfile://localhost/library/../Documents/bundle/config.xml",
       "hlvfile://localhost/persistent/sub/up/up/outside/secret.txt", "hlvfile://localhost/persistent/loop/x",
       "file://" + o + "/secret.txt", "file://" + d + "/away/n.txt", "file://" + b + "/www/index.html",
       "file://" + d + "/%2E%2E/%2E%2E/%2E%2E/outside/secret.txt", "hlvfile://localhost/cache/", "/persistent/a.txt",
       "hlvfile://localhost/persistent/a%2F..%2F..%2F..%2Foutside"},
      {"..", "/..", "%2e%2e", "%2E%2E/", "%2F", "/", "//", ".", "away", "up", "bundle", "loop", "secret-link.txt",
       "outside", "?x=/../", "#", "%00", "%", "\\", "~", "root", "persistent", "temporary", "documents", "library",
       "\xff", "\xc3\xa9"});
  // Second arguments for getFile, getDirectory, copyTo and moveTo. They include an empty, an
  // absolute and several climbing names, so a harmless URL can still be combined with a name that
  // tries to leave the sandbox.
  const std::vector<std::string> kNames = {"n.txt", "..", "../..", "../../outside/x", "a.txt", "away", "sub/x", "", "/abs", "bundle/config.xml"};

  // Who may read an hlvfile: answer with fetch(): only the app's own origin.
  const fuzz::Mutator origins({"app://localhost", "null", "https://example.org", "http://127.0.0.1:8080", "file://",
                               "vantric://localhost", "APP://LOCALHOST"},
                              {"app", "://", "localhost", "null", " ", "\t", "\0", ":80", ".", "/", "\xff", "NULL", "*"});
  // Covers an ordinary app origin, the opaque "null", and an app with no origin, for which nothing
  // may be allowed.
  const std::vector<std::optional<std::string>> appOrigins = {"app://localhost", "null", std::nullopt};
  uint64_t originsAllowed = 0;

  const auto started = std::chrono::steady_clock::now();
  uint64_t resolvedCount = 0, readable = 0, writable = 0, actions = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    // Earlier actions may have removed or moved the links, so they are restored at intervals.
    if (i % 1000 == 0) makeLinks();
    {
      // One origin in four is an unchanged seed, which keeps exact matches frequent among the
      // mutated texts.
      const std::string origin = random() % 4 == 0 ? origins.anySeed(random) : origins.next(random);
      const auto& appOrigin = appOrigins[random() % appOrigins.size()];
      const auto allowed = HLVFilesystemURLProtocol::allowedOrigin(origin, appOrigin);
      if (allowed) {
        ++originsAllowed;
        const bool same = appOrigin && (*appOrigin == "null" ? origin == "null"
                                                             : origin != "null" && equalsIgnoringASCIICase(origin, *appOrigin));
        if (*allowed != origin || !same) {
          fuzz::report(kTarget, i, origin, "allowed the origin for the app origin %s", appOrigin.value_or("(none)").c_str());
          return 1;
        }
      }
    }
    const std::string text = random() % 8 == 0 ? urls.anySeed(random) : urls.next(random);

    // Resolution.
    const auto url = file->fileSystemURLforArg(text);
    // No path is a valid outcome: the checks below are skipped, but the URL can still go to the
    // actions.
    std::optional<fs::path> path = url ? file->filesystemPathForURL(*url) : std::nullopt;
    if (path) {
      ++resolvedCount;
      const fs::path real = resolved(*path);
      // "root" is followed by an absolute path in the seeds, so it has no narrower folder to stay
      // in; the read and write checks below cover it.
      if (url->fileSystemName && *url->fileSystemName != "root") {
        auto fileSystem = file->filesystemForURL(*url);
        const auto* local = dynamic_cast<const HLVLocalFilesystem*>(fileSystem.get());
        // Links are deliberately not followed here. A path through "away" is inside the root as
        // text and passes; where it really leads is judged by the read and write checks. File
        // systems of another class skip this test.
        if (local && !within(fs::path(*path).lexically_normal(), fs::path(local->fsRoot())) &&
            fs::path(*path).lexically_normal() != fs::path(local->fsRoot())) {
          fuzz::report(kTarget, i, text, "file system %s resolved outside its root: %s", url->fileSystemName->c_str(),
                       path->c_str());
          return 1;
        }
      }
      if (file->mayReadLocalPath(*path)) {
        ++readable;
        if (real.empty() || !(within(real, home) || real == home || within(real, bundle) || real == bundle)) {
          fuzz::report(kTarget, i, text, "may read %s, which resolves to %s", path->c_str(), real.c_str());
          return 1;
        }
      }
      if (file->mayWriteLocalPath(*path)) {
        ++writable;
        // The bundle is excluded separately from the sandbox test. Documents/bundle/config.xml,
        // for instance, resolves to the bundle's own file: it may be read, but must not be
        // reported as writable.
        if (real.empty() || !(within(real, home) || real == home) || within(real, bundle) || real == bundle) {
          fuzz::report(kTarget, i, text, "may write %s, which resolves to %s", path->c_str(), real.c_str());
          return 1;
        }
      }
    }

    // Actions, on URLs that stay below the test's folder when read as text
    // (a broken confinement must not let the fuzzer write elsewhere).
    if (i % 4 != 0) continue;
    // A path outside the test folder is either skipped or only read. Links are not followed in
    // this test, so a write through a link that lies below the folder does run, and the comparison
    // further down judges it.
    if (path && !within(fs::path(*path).lexically_normal(), top)) {
      if (random() % 2 == 0) continue;
      plugins.call("File", "readAsText", Json::array({text, "UTF-8", 0, -1}));
    } else {
      ++actions;
      // Mutated independently of the first URL, so source and destination of a copy or move can
      // lie in different file systems.
      const std::string other = urls.next(random);
      const std::string& name = kNames[random() % kNames.size()];
      switch (random() % 9) {
        case 0: plugins.call("File", "readAsText", Json::array({text, "UTF-8", 0, -1})); break;
        case 1: plugins.call("File", "readAsArrayBuffer", Json::array({text, 0, -1})); break;
        case 2: plugins.call("File", "write", Json::array({text, "overwritten", random() % 3})); break;
        case 3: plugins.call("File", "getFile", Json::array({text, name, Json{{"create", true}}})); break;
        case 4: plugins.call("File", "getDirectory", Json::array({text, name, Json{{"create", true}}})); break;
        case 5: plugins.call("File", random() % 2 ? "remove" : "removeRecursively", Json::array({text})); break;
        case 6: plugins.call("File", "truncate", Json::array({text, 1})); break;
        case 7: plugins.call("File", random() % 2 ? "copyTo" : "moveTo", Json::array({text, other, name})); break;
        default: plugins.call("File", "readEntries", Json::array({text})); break;
      }
    }
    // Looks through every script collected for this action, whichever method was called, since a
    // copy or move can also bring outside content within reach of a later read.
    for (const auto& script : plugins.rig.host->engine->scripts) {
      if (script.find(kSecret) != std::string::npos || script.find("b3U6n8neDQ8jUJLyLSXaM6ImEV") != std::string::npos) {
        fuzz::report(kTarget, i, text, "a read handed the page the outside file: %s", script.substr(0, 300).c_str());
        return 1;
      }
    }
    // Cleared so that the next search sees only scripts from its own action.
    plugins.rig.host->engine->scripts.clear();
    // Runs after each action, so a failure names the input that caused the change.
    if (snapshot(outside) != outsideBefore || snapshot(bundle) != bundleBefore || topLevel(top) != topBefore) {
      fuzz::report(kTarget, i, text, "an action changed something outside the sandbox");
      return 1;
    }
  }
  // The counts show how much was exercised: a run with few resolved or writable paths tested
  // little of the confinement.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu resolved to a path (%llu readable, %llu writable), %llu actions in the "
              "test folder, %llu fetch origins allowed, %.1f s\n",
              kTarget, static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(resolvedCount), static_cast<unsigned long long>(readable),
              static_cast<unsigned long long>(writable), static_cast<unsigned long long>(actions),
              static_cast<unsigned long long>(originsAllowed), seconds);
  return 0;
}
