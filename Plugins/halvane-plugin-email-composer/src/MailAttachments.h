#pragma once
// Turns the page's attachment sources into files to hand over, each inside
// the app's own folders.
//
//   "file:///abs/path"     that file (the URL percent-decoded)
//   "res://name.png"       an image of the bundle by name; "icon" is the
//                          app icon (Info.plist CFBundleIconFile, else "icon")
//   "file://rel/path"      <bundle>/www/rel/path
//   "app://rel/path"       <app data folder>/rel/path
//   "base64:name//DATA"    DATA decoded into a new temporary file "name"
//   "hlvfile://localhost/<file system>/<path>", an app-scheme URL of
//   "/_app_file_<path>"    the file the file plugin lists there (through the
//                          app's FileSystems, when it has the file plugin)
//   anything else          a plain absolute path
//
// Every file is judged after "..", percent escapes and symbolic links are
// resolved: only the app's data folder and its bundle may be read, so a page
// cannot attach ~/.ssh/id_rsa. A source that yields no file (missing,
// outside, undecodable) is skipped with a log line "File not found: …".
//
// Thread rule: any thread; does blocking file I/O.
#include "MailDraft.h"
#include "Platform/FileSystems.h"
#include "Platform/Bundle.h"
#include "Platform/PathConfinement.h"

#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

class AttachmentResolver {
 public:
  // `dataHome` is the app's own data folder (writable root); temporary files
  // of "base64:" sources go below `tempFolder`, which must lie inside it.
  AttachmentResolver(std::shared_ptr<const Bundle> bundle, std::filesystem::path dataHome,
                     std::filesystem::path tempFolder);

  // The attachment of one source, or none (logged). `files` resolves the
  // file plugin's URLs; without it they name no file.
  std::optional<MailAttachment> resolve(const std::string& source, const FileSystems* files = nullptr) const;
  // Every source of the draft in order into draft.attachments.
  void resolveAll(MailDraft& draft, const FileSystems* files = nullptr) const;

  // The name the attachment travels under, and its MIME type
  // (shared-mime-info's for the name's extension, else
  // "application/octet-stream").
  static std::string attachmentName(const std::string& source);
  static std::string mimeTypeForName(const std::string& name);

 private:
  std::optional<std::filesystem::path> readable(const std::filesystem::path& path, const std::string& source) const;
  std::optional<std::filesystem::path> imageResource(const std::string& source) const;
  std::optional<std::filesystem::path> decodeToTemporaryFile(const std::string& source) const;
  std::filesystem::path freshTemporaryFolder() const;

  std::shared_ptr<const Bundle> bundle_;
  std::filesystem::path dataHome_;
  std::filesystem::path tempFolder_;
  PathConfinement confinement_;
};

}  // namespace halvane
