/*
 * Turns the attachment texts of a draft into files a mail application can open. resolveAll passes
 * each text to resolve, which picks a lookup by its prefix; existing files and decoded data alike
 * must then pass readable(). The result gets a name and a MIME type, and is copied when the file
 * on disk has another name. Whatever cannot be resolved is logged and left out. Copies get folders
 * of their own and are marked temporary, so the sender can delete them.
 */
#include "MailAttachments.h"

#include "HLVAppURLMapping.h"
#include "HLVURL.h"
#include "Platform/Base64.h"
#include "Platform/Logger.h"
#include "Platform/MimeTypes.h"
#include "Platform/Text.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>

namespace halvane {

namespace fs = std::filesystem;

namespace {

// A text shorter than the prefix simply compares unequal.
bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement containing the searched text is
  // not replaced again. The searched text must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The last path component of a text ("a/b/c.pdf" → "c.pdf", "x/" → "").
std::string lastComponent(const std::string& text) {
  const auto slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool isPNG(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  in.read(signature, sizeof signature);
  // The length check rejects files shorter than the signature.
  return in.gcount() == 8 && std::string_view(signature, 8) == "\x89PNG\r\n\x1a\n";
}

}  // namespace

AttachmentResolver::AttachmentResolver(std::shared_ptr<const Bundle> bundle, fs::path dataHome, fs::path tempFolder)
    : bundle_(std::move(bundle)), dataHome_(std::move(dataHome)), tempFolder_(std::move(tempFolder)) {
  // These roots bound what readable() accepts. Decoded attachments go through it too, so the
  // temporary folder must lie below one of them.
  if (!dataHome_.empty()) confinement_.addWritableRoot(dataHome_);
  if (bundle_) confinement_.addReadOnlyRoot(bundle_->bundlePath());
}

std::string AttachmentResolver::attachmentName(const std::string& source) {
  std::string base = source;
  if (startsWithIgnoringASCIICase(source, "base64:")) {
    // The search starts after the 7 characters of "base64:". The first "//" ends the name, so
    // "base64:a.txt//SGk=" gives "a.txt", and a later "//" belongs to the data.
    const auto separator = source.find("//", 7);
    base = separator == std::string::npos ? std::string() : source.substr(7, separator - 7);
  } else if (startsWith(source, "file:") || startsWith(source, "app:") || startsWith(source, "res:")) {
    base = percentDecode(source);
  }
  // Dropping the folders also keeps a decoded file directly inside its temporary folder.
  return lastComponent(base);
}

std::string AttachmentResolver::mimeTypeForName(const std::string& name) {
  const auto dot = name.find_last_of('.');
  // Needs at least one character after the last dot: "a.tar.gz" is looked up as "gz", while
  // "README" and "a." get the general type.
  if (dot != std::string::npos && dot + 1 < name.size()) {
    if (auto type = mimeTypeForExtension(name.substr(dot + 1))) return *type;
  }
  return "application/octet-stream";
}

std::optional<fs::path> AttachmentResolver::readable(const fs::path& path, const std::string& source) const {
  std::error_code ec;
  // Relative paths are refused, as they would depend on the process's working directory. The error
  // code keeps a failed lookup from throwing.
  if (path.empty() || !path.is_absolute() || !fs::is_regular_file(path, ec)) {
    logf("File not found: {}", path.empty() ? source : path.string());
    return std::nullopt;
  }
  if (!confinement_.mayRead(path)) {
    logf("File not found: {} (outside the app's own folders; not attached)", path.string());
    return std::nullopt;
  }
  // The canonical path has links resolved, so its file name can differ from the one asked for;
  // resolve() then makes a copy under the requested name.
  return fs::canonical(path, ec);
}

std::optional<fs::path> AttachmentResolver::imageResource(const std::string& source) const {
  std::string name = fs::path(lastComponent(percentDecode(source.substr(4)))).stem().string();
  // "icon" stands for the app's own icon: with CFBundleIconFile set to "AppIcon.png" the search is
  // for "AppIcon".
  if (name == "icon" && bundle_) {
    const Json iconFile = bundle_->objectForInfoDictionaryKey("CFBundleIconFile");
    if (iconFile.is_string() && !iconFile.get<std::string>().empty()) {
      name = fs::path(lastComponent(iconFile.get<std::string>())).stem().string();
    }
  }
  if (!bundle_ || name.empty() || name == "." || name == "..") {
    logf("File not found: {}", source);
    return std::nullopt;
  }
  // The first folder with a match decides. A match that is not a PNG ends the search, and later
  // folders are not tried.
  for (const char* folder : {"", "res", "www", "www/img", "www/images"}) {
    if (auto found = bundle_->pathForResource(name, "png", folder)) {
      if (!isPNG(*found)) {
        logf("EmailComposer: {} is not a PNG image; not attached", found->string());
        return std::nullopt;
      }
      return readable(*found, source);
    }
  }
  logf("File not found: {}", source);
  return std::nullopt;
}

std::optional<fs::path> AttachmentResolver::decodeToTemporaryFile(const std::string& source) const {
  const auto separator = source.find("//", 7);
  const std::string name = attachmentName(source);
  // "." and ".." would name a folder instead of a file in it.
  if (separator == std::string::npos || name.empty() || name == "." || name == "..") {
    logf("EmailComposer: a base64 attachment needs the form base64:<file name>//<data>; skipped");
    return std::nullopt;
  }
  const std::string data = source.substr(separator + 2);
  std::optional<std::vector<uint8_t>> bytes;
  // Data containing whitespace is refused without being decoded.
  if (data.find_first_of(" \t\r\n\f\v") == std::string::npos) bytes = base64::decode(data);
  if (!bytes) {
    logf("EmailComposer: the data of base64 attachment {} is not Base64; skipped", name);
    return std::nullopt;
  }
  const fs::path folder = freshTemporaryFolder();
  std::error_code ec;
  const fs::path file = folder / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the stream state
  // tested next.
  out.close();
  if (ec || !out) {
    logf("EmailComposer: could not write the attachment {}; skipped", file.string());
    return std::nullopt;
  }
  return readable(file, source);
}

// One fresh folder per temporary attachment, so equal names never overwrite
// each other.
fs::path AttachmentResolver::freshTemporaryFolder() const {
  // The counter separates folders made within the same clock tick, and being atomic it does so
  // across threads.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path folder = tempFolder_ / ("attachment-" + std::to_string(stamp) + "-" + std::to_string(++counter));
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

namespace {

// The file plugin's own forms: its file-system URLs, and the app scheme's
// URLs of device files (whatever the scheme is called).
bool isFileSystemsReference(const std::string& source) {
  if (startsWithIgnoringASCIICase(source, "hlvfile:")) return true;
  // Plain file: URLs are left to the branches in resolve().
  auto parts = parseURL(source);
  return parts && parts->scheme != "file" && parts->path.starts_with(kHLVAppFilePrefix);
}

}  // namespace

std::optional<MailAttachment> AttachmentResolver::resolve(const std::string& source, const FileSystems* files) const {
  std::optional<fs::path> file;
  const bool fileSystemsReference = isFileSystemsReference(source);
  if (fileSystemsReference) {
    auto path = files ? files->localPath(source, FileSystems::Access::Read) : std::nullopt;
    if (path) {
      file = readable(*path, source);
    } else {
      logf("File not found: {}", source);
    }
  } else if (startsWith(source, "file:///")) {
    file = readable(fs::path(percentDecode(replaceAll(source, "file://", ""))), source);
  } else if (startsWith(source, "res:")) {
    file = imageResource(source);
  } else if (startsWith(source, "file://")) {
    if (bundle_) {
      file = readable(bundle_->bundlePath() / percentDecode(replaceAll(source, "file:/", "www")), source);
    } else {
      logf("File not found: {}", source);
    }
  } else if (startsWith(source, "app://")) {
    std::string rest = percentDecode(source.substr(6));
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    // Leading slashes were stripped because joining an absolute path would discard dataHome_. An
    // empty path makes readable() log the source and return none.
    file = readable(dataHome_.empty() || rest.empty() ? fs::path() : dataHome_ / rest, source);
  } else if (startsWithIgnoringASCIICase(source, "base64:")) {
    file = decodeToTemporaryFile(source);
  } else {
    file = readable(fs::path(source), source);
  }
  if (!file) return std::nullopt;
  MailAttachment attachment;
  attachment.file = *file;
  attachment.temporary = startsWithIgnoringASCIICase(source, "base64:");
  // A file-system URL takes the name of the file it leads to; other forms keep the name written in
  // the source.
  attachment.name = fileSystemsReference ? file->filename().string() : attachmentName(source);
  if (attachment.name.empty()) attachment.name = file->filename().string();
  attachment.mimeType = mimeTypeForName(attachment.name);
  // The receiving side names the attachment after the file it gets, so a
  // file under another name (the app icon, a link) travels as a copy.
  if (attachment.name != file->filename().string()) {
    const fs::path folder = freshTemporaryFolder();
    std::error_code ec;
    fs::copy_file(*file, folder / attachment.name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      logf("EmailComposer: could not copy {} for attaching: {}; skipped", file->string(), ec.message());
      return std::nullopt;
    }
    attachment.file = folder / attachment.name;
    // Set so that the copy and its folder are removed with the other temporary ones; the original
    // file stays untouched.
    attachment.temporary = true;
  }
  return attachment;
}

void AttachmentResolver::resolveAll(MailDraft& draft, const FileSystems* files) const {
  // Starting from an empty list, a second run does not add duplicates. Sources that fail are
  // skipped, and the others keep their order.
  draft.attachments.clear();
  for (const auto& source : draft.attachmentSources) {
    if (auto attachment = resolve(source, files)) draft.attachments.push_back(std::move(*attachment));
  }
}

}  // namespace halvane
