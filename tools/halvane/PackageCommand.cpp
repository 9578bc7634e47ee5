/*
 * Builds a Debian package from an app folder with dpkg-deb. parse turns the command line into
 * Options, readApp checks the app and gathers AppFacts, and the writers fill a staging folder laid
 * out like the root of the installed system. Order matters there: modes are set and the size is
 * counted once the installed files are complete, before DEBIAN/control is added. Problems travel
 * as exceptions to packageCommand, which prints them, removes the staging folder and returns 1.
 */
#include "PackageCommand.h"

#include "CommandOptions.h"

#include "DesktopEntry.h"

#include "HLVXMLParser.h"
#include "Platform/Bundle.h"
#include "Platform/Json.h"
#include "Platform/PathConfinement.h"
#include "Platform/PropertyList.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <re2/re2.h>

namespace halvane::tool {

namespace fs = std::filesystem;
using gtk::adopt;
using gtk::GErrorPtr;

namespace {

constexpr const char* kUsage =
    "usage: halvane package <app-folder> --out FOLDER [--maintainer \"Name <email>\"]\n"
    "                       [--summary TEXT] [--license SPDX]\n"
    "  builds FOLDER/<package>_<version>_all.deb: the app, its launcher entry, icons,\n"
    "  URL schemes and AppStream data; it depends on the halvane runtime package\n"
    "  --maintainer   the package's maintainer (default: $DEBFULLNAME <$DEBEMAIL>)\n"
    "  --summary      one line for software centres (default: \"<name>, a Halvane app\")\n"
    "  --license      the app's licence as an SPDX expression (default: LicenseRef-proprietary)\n";

// The icon theme sizes written, as far as the source image reaches.
constexpr int kIconSizes[] = {48, 64, 128, 256, 512};

// A problem with the app named for the person packaging it.
struct PackageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An empty maintainer or summary means none was given: readApp refuses the first and derives a
// default for the second.
struct Options {
  fs::path app, out;
  std::string maintainer, summary, license = "LicenseRef-proprietary";
};

std::optional<Options> parse(const std::vector<std::string>& args) {
  Options options;
  CommandOptions parser("package", kUsage);
  std::optional<std::string> out, maintainer, summary, license;
  parser.text("out", out);
  parser.text("maintainer", maintainer);
  parser.text("summary", summary);
  parser.text("license", license);
  const auto app = parser.parseOne(args, "app folder");
  if (!app) return std::nullopt;
  // Prints the reason with the usage and yields the empty result, so that each check below can
  // return it directly.
  auto fail = [&](const std::string& message) -> std::optional<Options> {
    parser.fail(message);
    return std::nullopt;
  };
  const std::pair<const char*, const std::optional<std::string>*> given[] = {
      {"--out", &out}, {"--maintainer", &maintainer}, {"--summary", &summary}, {"--license", &license}};
  for (const auto& [name, value] : given) {
    // An option given with an empty value is refused here, so from now on an empty string can only
    // mean that the option was absent.
    if (*value && (*value)->empty()) return fail(std::string(name) + " needs a value");
  }
  options.app = *app;
  if (!out) return fail("no --out folder given");
  options.out = *out;
  options.maintainer = maintainer.value_or("");
  options.summary = summary.value_or("");
  if (license) options.license = *license;
  if (options.maintainer.empty()) {
    const char* name = std::getenv("DEBFULLNAME");
    const char* email = std::getenv("DEBEMAIL");
    // Both variables must be set and not empty. With only one the maintainer stays empty, and
    // readApp reports it along with the app's other problems.
    if (name && *name && email && *email) options.maintainer = fmt::format("{} <{}>", name, email);
  }
  return options;
}

// A value of another type comes back as "", the same as an empty string, so callers need to test
// for emptiness only.
std::string infoString(const Bundle& bundle, const char* key) {
  const Json value = bundle.objectForInfoDictionaryKey(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Whether a one-line field can be written into the control file and the
// desktop entry as it is.
bool oneLine(const std::string& text) {
  // An empty text fails too. Bytes from 0x80 up pass, so names in UTF-8 are accepted.
  return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// What goes into the package, checked and named.
struct AppFacts {
  std::string id, package, version, name, summary, desktopId, iconName;
  std::vector<std::string> schemes;
  fs::path icon;
};

// The app icon: Info.plist "CFBundleIconFile" (a path in the app folder or
// its www/), else the largest image of an AppIcon.appiconset of an asset
// catalogue.
std::optional<fs::path> findIcon(const fs::path& folder, const Bundle& bundle) {
  // An icon named in Info.plist must exist: the search does not fall back to the asset catalogue,
  // because that would hide a mistyped name.
  if (const std::string file = infoString(bundle, "CFBundleIconFile"); !file.empty()) {
    for (const fs::path& base : {folder, folder / "www"}) {
      // Normalising first resolves "..", so that the inside test sees the real place.
      // "../logo.png" lies outside when taken from the app folder, but taken from www it is
      // logo.png in the app folder and is accepted.
      const fs::path candidate = (base / file).lexically_normal();
      if (isPathInside(candidate, folder) && fs::is_regular_file(candidate)) return candidate;
    }
    throw PackageError(fmt::format("Info.plist CFBundleIconFile names {}, which is not a file in the app folder", file));
  }
  std::optional<fs::path> best;
  uintmax_t bestSize = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename() != "AppIcon.appiconset" || !it->is_directory()) continue;
    for (const auto& image : fs::directory_iterator(it->path(), error)) {
      const std::string extension = asciiLowercase(image.path().extension().string());
      if (extension != ".png" && extension != ".svg") continue;
      const uintmax_t size = image.file_size(error);
      // Largest means bytes in the file, not pixels. Of two equal sizes the one met first stays.
      if (!best || size > bestSize) best = image.path(), bestSize = size;
    }
  }
  return best;
}

// The version attribute of config.xml's root <widget>, or "" without one.
std::string configVersion(const fs::path& config) {
  struct WidgetVersion final : HLVXMLParserDelegate {
    std::string version;
    bool seenRoot = false;
    void didStartElement(const std::string& name, const HLVXMLAttributes& attributes) override {
      if (seenRoot) return;
      // Set for whatever element comes first, so a <widget> nested in some other root cannot
      // supply the version.
      seenRoot = true;
      if (name != "widget") return;
      if (auto it = attributes.find("version"); it != attributes.end()) version = it->second;
    }
    void didEndElement(const std::string&) override {}
    // A parse error is not reported from here; the version keeps whatever was read before it.
    void parseErrorOccurred(const HLVXMLParseErrorInfo&) override {}
  } reader;
  auto parser = HLVXMLParser::initWithContentsOfFile(config);
  if (!parser) return {};
  // The parser is given the address of reader, which is declared before it and therefore destroyed
  // after it.
  parser->setDelegate(&reader);
  parser->parse();
  return reader.version;
}

// A missing config.xml or a malformed Info.plist throws at once, since the later checks need both.
// The other findings are collected and thrown together, so the facts are returned only when there
// was no problem.
AppFacts readApp(const fs::path& folder, const Options& options) {
  if (!fs::is_regular_file(folder / "config.xml")) {
    throw PackageError(fmt::format("{} is not an app folder: config.xml is missing", folder.string()));
  }
  std::optional<Bundle> bundle;
  try {
    bundle.emplace(folder);
  } catch (const PropertyListError& e) {
    throw PackageError(fmt::format("malformed Info.plist: {}", e.what()));
  }
  // Every problem at once, so that one run lists all there is to fix.
  std::vector<std::string> problems;
  AppFacts facts;
  facts.id = bundle->bundleIdentifier();
  // Debian package names: lower case letters, digits, "+", "-", "."; two
  // characters at least, starting with a letter or digit.
  facts.package = asciiLowercase(facts.id);
  if (facts.id.empty()) {
    problems.push_back("Info.plist CFBundleIdentifier is missing");
  } else if (!RE2::FullMatch(facts.package, R"([a-z0-9][a-z0-9+.\-]+)")) {
    // Upper case alone does not lead here, as the lower-cased form is what is tested.
    // "Org.Example.My_App" is refused for its underscore.
    problems.push_back(fmt::format(
        "Info.plist CFBundleIdentifier \"{}\" cannot be a Debian package name: use only letters, digits, \".\", \"-\" "
        "and \"+\", starting with a letter or digit",
        facts.id));
  }
  const std::string shortVersion = infoString(*bundle, "CFBundleShortVersionString");
  const std::string build = infoString(*bundle, "CFBundleVersion");
  // Short version 1.2.0 with build 45 gives "1.2.0+45"; a build that is missing or equal adds
  // nothing. Without a short version the result is of no use, and the next test reports that
  // first.
  facts.version = build.empty() || build == shortVersion ? shortVersion : shortVersion + "+" + build;
  if (shortVersion.empty()) {
    problems.push_back("Info.plist CFBundleShortVersionString (the app's version) is missing");
  } else if (!RE2::FullMatch(facts.version, R"([0-9][A-Za-z0-9.+~]*)")) {
    // A hyphen is not accepted, because Debian reads what follows it as the package revision:
    // "1.0-beta" is refused and "1.0~beta" passes.
    problems.push_back(fmt::format(
        "Info.plist CFBundleShortVersionString/CFBundleVersion give the version \"{}\", which is not a Debian version: "
        "start with a digit, then letters, digits, \".\", \"+\" or \"~\"",
        facts.version));
  }
  // The comparison is with the short version, without the build suffix. A config.xml that gives no
  // version is accepted.
  if (const std::string widgetVersion = configVersion(folder / "config.xml");
      !widgetVersion.empty() && !shortVersion.empty() && widgetVersion != shortVersion) {
    problems.push_back(fmt::format(
        "config.xml says version {} and Info.plist CFBundleShortVersionString says {}: make them the same",
        widgetVersion, shortVersion));
  }
  facts.name = infoString(*bundle, "CFBundleDisplayName");
  if (facts.name.empty()) facts.name = infoString(*bundle, "CFBundleName");
  if (!oneLine(facts.name)) problems.push_back("Info.plist CFBundleDisplayName (the app's name) is missing");
  facts.summary = options.summary.empty() ? facts.name + ", a Halvane app" : options.summary;
  if (!oneLine(facts.summary)) problems.push_back("--summary must be one line of text");
  // Beyond its shape, the pattern guarantees two things used later: no line break can reach the
  // control file, and the " <" at which metainfo cuts off the name is present. An empty maintainer
  // fails it too, and gets a message of its own.
  if (!RE2::FullMatch(options.maintainer, R"([^<>\x00-\x1f]+ <[^<>@\s]+@[^<>\s]+>)")) {
    problems.push_back(options.maintainer.empty()
                           ? "no maintainer: pass --maintainer \"Name <email>\" or set DEBFULLNAME and DEBEMAIL"
                           : "--maintainer must read \"Name <email>\"");
  }
  if (!facts.id.empty()) {
    facts.desktopId = desktopEntryIdForBundle(facts.id);
    // The ending is cut off by its length, eight characters, so this relies on the entry id ending
    // in ".desktop".
    facts.iconName = facts.desktopId.substr(0, facts.desktopId.size() - std::string(".desktop").size());
  }
  facts.schemes = urlSchemes(*bundle);
  try {
    if (const auto icon = findIcon(folder, *bundle)) {
      facts.icon = *icon;
    } else {
      problems.push_back(
          "no app icon: set Info.plist CFBundleIconFile to a PNG or SVG in the app folder, or add an "
          "AppIcon.appiconset to an asset catalogue");
    }
  } catch (const PackageError& error) {
    // An icon problem joins the list instead of hiding the ones found before it.
    problems.push_back(error.what());
  }
  // A single problem is thrown as it stands, without a count or list.
  if (problems.size() == 1) throw PackageError(problems.front());
  if (!problems.empty()) {
    std::string text = fmt::format("{} things to fix first:", problems.size());
    for (const auto& problem : problems) text += "\n  - " + problem;
    throw PackageError(text);
  }
  return facts;
}

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Small writes sit in the stream's buffer, so a full disk may show only at the flush. A file
  // that could not be opened is caught here as well, since the stream is already in a failed
  // state.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// The icon at the theme's sizes, never scaled up (but 48 pixels at least).
void writeIcons(const AppFacts& facts, const fs::path& root) {
  GErrorPtr error;
  int width = 0, height = 0;
  // Asks only for the type and dimensions, so an unsuitable icon is refused before any size is
  // rendered.
  if (!gdk_pixbuf_get_file_info(facts.icon.c_str(), &width, &height)) {
    throw PackageError(fmt::format("the app icon {} is not an image this machine can read", facts.icon.string()));
  }
  if (width != height) {
    throw PackageError(fmt::format("the app icon {} is {}x{}: it must be square", facts.icon.string(), width, height));
  }
  const bool vector = asciiLowercase(facts.icon.extension().string()) == ".svg";
  // The first size is the smallest. This check ensures that the loop below writes at least one
  // icon for a bitmap.
  if (!vector && width < kIconSizes[0]) {
    throw PackageError(fmt::format("the app icon {} is {}x{}: it must be 48x48 at least", facts.icon.string(), width,
                                   height));
  }
  for (int size : kIconSizes) {
    // The sizes are in ascending order, so the first one too large ends the loop: a 200 pixel PNG
    // gives 48, 64 and 128. An SVG is rendered at every size.
    if (!vector && size > width) break;
    auto pixbuf = adopt(gdk_pixbuf_new_from_file_at_scale(facts.icon.c_str(), size, size, TRUE, error.out()));
    if (!pixbuf) {
      throw PackageError(fmt::format("the app icon {} cannot be read: {}", facts.icon.string(), error->message));
    }
    const fs::path target =
        root / "usr/share/icons/hicolor" / fmt::format("{0}x{0}", size) / "apps" / (facts.iconName + ".png");
    fs::create_directories(target.parent_path());
    // The output is PNG whatever the source was, which matches the fixed ".png" ending of the
    // target.
    if (!gdk_pixbuf_save(pixbuf.get(), target.c_str(), "png", error.out(), nullptr)) {
      throw std::runtime_error(fmt::format("cannot write {}: {}", target.string(), error->message));
    }
  }
}

// The app folder as installed: everything but hidden files and folders.
void copyApp(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      // Skipping the entry alone is not enough: the iterator would still descend into the folder
      // and copy files whose own names have no dot.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const fs::path target = to / it->path().lexically_relative(from);
    // Tested before the folder and file checks because those follow links. Hidden links never get
    // this far, having been skipped above.
    if (it->is_symlink()) {
      throw PackageError(fmt::format("{} is a symbolic link: an app folder to package holds files only",
                                     it->path().string()));
    }
    // The iterator visits a folder before its contents, so the target folder exists by the time
    // its files are copied. Empty folders are kept too.
    if (it->is_directory()) {
      fs::create_directories(target);
    } else if (it->is_regular_file()) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

std::string desktopEntry(const AppFacts& facts, const fs::path& installed) {
  std::string mimeTypes;
  // Each type ends in a semicolon, as the format's lists do: the schemes shop and pay give
  // "x-scheme-handler/shop;x-scheme-handler/pay;".
  for (const auto& scheme : facts.schemes) mimeTypes += "x-scheme-handler/" + scheme + ";";
  // "%u" stays outside the quoted argument and is not escaped, because the desktop replaces it
  // with the link being opened. The path is escaped, so a "%" in it would stay literal.
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + desktopValue(facts.name) +
                      "\nComment=" + desktopValue(facts.summary) + "\nExec=halvane run " +
                      execArgument(installed.string()) + " %u\nIcon=" + facts.iconName +
                      "\nTerminal=false\nCategories=Utility;\nStartupWMClass=" + desktopValue(facts.id) + "\n";
  // An app without URL schemes gets no MimeType key at all, rather than an empty one.
  if (!mimeTypes.empty()) entry += "MimeType=" + mimeTypes + "\n";
  return entry;
}

std::string metainfo(const AppFacts& facts, const Options& options) {
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  const std::string developer = options.maintainer.substr(0, options.maintainer.find(" <"));
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<component type=\"desktop-application\">\n"
      "  <id>{id}</id>\n"
      "  <metadata_license>CC0-1.0</metadata_license>\n"
      "  <project_license>{license}</project_license>\n"
      "  <name>{name}</name>\n"
      "  <summary>{summary}</summary>\n"
      "  <description>\n    <p>{name} is a web app that runs in the Halvane host, installed with its launcher "
      "and the links it opens.</p>\n  </description>\n"
      "  <developer_name>{developer}</developer_name>\n"
      "  <launchable type=\"desktop-id\">{desktop}</launchable>\n"
      "  <content_rating type=\"oars-1.1\" />\n"
      "  <releases>\n    <release version=\"{version}\" date=\"{date}\" />\n  </releases>\n"
      "</component>\n",
      fmt::arg("id", htmlEscape(facts.id)), fmt::arg("license", htmlEscape(options.license)),
      fmt::arg("name", htmlEscape(facts.name)), fmt::arg("summary", htmlEscape(facts.summary)),
      fmt::arg("developer", htmlEscape(developer)), fmt::arg("desktop", htmlEscape(facts.desktopId)),
      fmt::arg("version", htmlEscape(facts.version)), fmt::arg("date", date));
}

// Each field takes one line, and the lines continuing the description begin with a space, as the
// control format requires. The maintainer, summary and name go in unescaped and rely on readApp
// having refused line breaks in them.
std::string control(const AppFacts& facts, const Options& options, uintmax_t installedKiB) {
  return fmt::format(
      "Package: {}\nVersion: {}\nArchitecture: all\nMaintainer: {}\nInstalled-Size: {}\nDepends: halvane\n"
      "Section: web\nPriority: optional\nDescription: {}\n {} packaged with Halvane: its web app runs in the\n "
      "halvane host and opens from the desktop's launcher.\n",
      facts.package, facts.version, options.maintainer, installedKiB, facts.summary, facts.name);
}

// A gzip file of `text` (the format Debian keeps changelogs in), through
// GIO's zlib compressor.
void writeGzip(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  auto compressor = adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9));
  auto memory = adopt(g_memory_output_stream_new_resizable());
  auto stream = adopt(g_converter_output_stream_new(memory.get(), G_CONVERTER(compressor.get())));
  GErrorPtr error;
  gsize written = 0;
  // The stream must be closed before the bytes are taken: closing makes the compressor write out
  // what it still holds and the gzip trailer. The memory stream's data stays readable afterwards.
  if (!g_output_stream_write_all(stream.get(), text.data(), text.size(), &written, nullptr, error.out()) ||
      !g_output_stream_close(stream.get(), nullptr, error.out())) {
    throw std::runtime_error(fmt::format("cannot compress {}: {}", file.string(), error->message));
  }
  auto* bytes = static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory.get())));
  // Compressed data can contain zero bytes, so its length is passed explicitly.
  writeText(file, std::string(bytes, g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory.get()))));
}

// Gives folders mode 0755 and files 0644, whatever the umask or the source files had. The root
// needs it as well, since mkdtemp creates it with access for its owner only.
void fixPermissions(const fs::path& root) {
  using fs::perms;
  fs::permissions(root, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                            perms::others_exec);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const bool folder = entry.is_directory();
    fs::permissions(entry.path(), folder ? perms::owner_all | perms::group_read | perms::group_exec |
                                               perms::others_read | perms::others_exec
                                         : perms::owner_read | perms::owner_write | perms::group_read |
                                               perms::others_read);
  }
}

uintmax_t sizeKiB(const fs::path& root) {
  uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Each file is rounded up to whole KiB: files of 1 and 1500 bytes count as 1024 and 2048,
    // together 3 KiB. Folders add nothing, and the result is never below 1.
    if (entry.is_regular_file()) bytes += (entry.file_size() + 1023) / 1024 * 1024;
  }
  return std::max<uintmax_t>(1, bytes / 1024);
}

}  // namespace

// Gives other files access to the text, which itself is private to this one; parse prints the same
// string.
const char* const kPackageUsage = kUsage;

int packageCommand(const std::vector<std::string>& args) {
  const auto options = parse(args);
  if (!options) return 2;
  const fs::path folder = fs::absolute(options->app).lexically_normal();
  // Declared outside the try so that the cleanup at the end can reach it. It stays empty until the
  // folder has been created, and then nothing is removed.
  fs::path staging;
  try {
    // The app is checked before the output folder is created, so a refused app leaves nothing
    // behind.
    const AppFacts facts = readApp(folder, *options);
    fs::create_directories(options->out);
    // canonical needs an existing path, hence the call to create_directories before it.
    const fs::path out = fs::canonical(options->out);
    // A fresh folder of our own: a fixed name in a shared --out could be
    // made (or linked elsewhere) by someone else first.
    std::string pattern = (out / fmt::format(".{}_{}.staging-XXXXXX", facts.package, facts.version)).string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. The leading
    // dot matters too: when the output folder lies inside the app folder, copyApp skips the
    // staging folder as hidden instead of copying it into itself.
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error(fmt::format("cannot create a staging folder in {}: {}", out.string(), std::strerror(errno)));
    }
    staging = pattern;

    const fs::path installed = fs::path("/usr/share/halvane/apps") / facts.package;
    // Joining an absolute path would discard the staging prefix and write to the real /usr;
    // relative_path drops the leading slash. The launcher entry below gets the absolute form,
    // valid once installed.
    copyApp(folder, staging / installed.relative_path());
    writeIcons(facts, staging);
    writeText(staging / "usr/share/applications" / facts.desktopId, desktopEntry(facts, installed));
    writeText(staging / "usr/share/metainfo" / (facts.id + ".metainfo.xml"), metainfo(facts, *options));
    const fs::path doc = staging / "usr/share/doc" / facts.package;
    const std::time_t now = std::time(nullptr);
    const int year = std::gmtime(&now)->tm_year + 1900;
    writeText(doc / "copyright",
              fmt::format("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                          "Upstream-Name: {}\n\nFiles: *\nCopyright: {} {}\nLicense: {}\n",
                          facts.name, year, options->maintainer, options->license));
    char date[64];
    // The fixed "+0000" is right because the time is broken down with gmtime.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&now));
    writeGzip(doc / "changelog.gz", fmt::format("{} ({}) unstable; urgency=medium\n\n  * Packaged with halvane "
                                                "package.\n\n -- {}  {}\n",
                                                facts.package, facts.version, options->maintainer, date));
    fixPermissions(staging);
    // The size is worked out before writeText creates DEBIAN, so the control file is not counted
    // as installed. It also comes too late for fixPermissions, which is why its mode is set
    // separately.
    writeText(staging / "DEBIAN/control", control(facts, *options, sizeKiB(staging)));
    fs::permissions(staging / "DEBIAN/control",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const fs::path deb = out / fmt::format("{}_{}_all.deb", facts.package, facts.version);
    // The arguments go to the program without a shell, so paths with spaces need no quoting.
    // --root-owner-group records root as the owner of the files without the command having to run
    // as root.
    const char* argv[] = {"dpkg-deb", "--root-owner-group", "-Zxz", "--build", staging.c_str(), deb.c_str(), nullptr};
    GErrorPtr error;
    gint status = 0;
    gchar* errorText = nullptr;
    // dpkg-deb's own output is discarded, so that on success stdout carries just the path printed
    // below. Its stderr is kept for the error message.
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, nullptr,
                                  &errorText, &status, error.out());
    // Takes over the captured text, so that it is freed on the throwing path too.
    const gtk::GCharPtr errors(errorText);
    // There are two ways to fail. If the program could not be started, error says why; if it ran
    // and ended with a failure, error is empty and its stderr is quoted instead.
    if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
      throw std::runtime_error(fmt::format("dpkg-deb failed: {}",
                                           error ? error->message : (errors ? errors.get() : "no message")));
    }
    fs::remove_all(staging);
    std::printf("%s\n", deb.c_str());
    return 0;
  } catch (const PackageError& error) {
    std::fprintf(stderr, "halvane package: %s\n", error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvane package: %s\n", error.what());
  }
  // Reached only after a failure. The error code overload keeps a failing cleanup from throwing
  // out of the function, and the exit status stays 1.
  std::error_code ignored;
  if (!staging.empty()) fs::remove_all(staging, ignored);
  return 1;
}

}  // namespace halvane::tool
