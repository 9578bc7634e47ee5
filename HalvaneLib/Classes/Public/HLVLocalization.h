#pragma once
// The app's localised texts: one lookup that the host and every plugin
// share (see docs/localization.md).
//
// Tables are "<language>.lproj/<table>.strings" files among the bundle's
// resources, in the old-style strings format ("key" = "value"; lines,
// comments, escapes), encoded as UTF-8 or as UTF-16 with a byte-order
// mark. The user's languages come from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG; each is tried, then "Base", and a text found nowhere answers
// itself.
//
// Thread rule: built and queried on the main thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

class Bundle;

// One strings table read into memory.
class HLVStringsTable {
 public:
  using Entries = std::map<std::string, std::string, std::less<>>;

  // The entries of a strings file's bytes, or none (with the reason in
  // `error`, when given) when the bytes are not a strings table. A UTF-16
  // byte-order mark (either order) selects UTF-16; otherwise the bytes are
  // UTF-8, with or without a mark. A later entry replaces an earlier one of
  // the same key.
  static std::optional<Entries> parse(std::string_view bytes, std::string* error = nullptr);

  // The file read and parsed; none when it is missing or cannot be read
  // (a table that exists but cannot be read is logged).
  static std::optional<Entries> read(const std::filesystem::path& file);
};

class HLVLocalization {
 public:
  using Environment = std::function<std::optional<std::string>(const char* name)>;

  // The user's languages, most preferred first and without repeats:
  // LANGUAGE (a ":" list, read unless the locale is "C" or "POSIX"), then
  // the first of LC_ALL, LC_MESSAGES and LANG that is set. A locale name
  // "ll_CC.codeset@modifier" gives "ll_CC", "ll-CC" and then "ll" (the
  // folder names a bundle may use); "C" and "POSIX" give nothing.
  static std::vector<std::string> preferredLanguages(const Environment& environment);
  static std::vector<std::string> preferredLanguages();

  // Tables in `resourceFolder`, tried for each language in order, then
  // "Base".
  HLVLocalization(std::filesystem::path resourceFolder, std::vector<std::string> languages);

  // The lookup of the app in `bundle`, made on first use with the
  // process's languages and kept: every caller shares its tables.
  static std::shared_ptr<const HLVLocalization> forBundle(const Bundle& bundle);

  // The text for `key` in the first table of that name that has it, or
  // `key` itself.
  std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;

  const std::vector<std::string>& languages() const { return languages_; }

 private:
  const HLVStringsTable::Entries* tableFor(const std::string& language, std::string_view table) const;

  std::filesystem::path resourceFolder_;
  std::vector<std::string> languages_;
  // Tables read so far ("<language>/<table>"); a missing table is kept as
  // none so that its file is looked for once.
  mutable std::map<std::string, std::optional<HLVStringsTable::Entries>, std::less<>> tables_;
};

}  // namespace halvane
