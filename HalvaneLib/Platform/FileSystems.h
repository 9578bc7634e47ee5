#pragma once
// The app's file systems as the plugins that take a file see them: one
// resolver for every form in which a plugin hands a file out, with one
// confinement. The file service implements it; HTTP, transfer, the opener
// and mail take their files through it.
//
// The forms a reference may take:
//   "hlvfile://localhost/<file system>/<path>"   a file-system URL (toURL())
//   "file:///abs/path"                           a file URL (nativeURL)
//   "<app scheme>://<host>/_app_file_/abs/path"  the app scheme's URL of a
//                                                file of the device
//   "<app scheme>://<host>/css/site.css"         a file of the web folder
//   "/abs/path"                                  a plain path
// Percent escapes are decoded in the URL forms. Whatever the form, the path
// is judged after links and ".." are resolved: reading reaches the app's
// data folders and its bundle, writing only the data folders.
//
// Thread rule: safe from any thread once the file service has started.
#include "Platform/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

class FileSystems {
 public:
  enum class Access { Read, Write };

  virtual ~FileSystems() = default;

  // The native path a reference names, or none when it is in no form above,
  // names a file system without native paths, or lies outside what the
  // access may reach. The file need not exist.
  virtual std::optional<std::filesystem::path> localPath(std::string_view reference, Access access) const = 0;
  // The file-system URL under which a native path is listed
  // ("hlvfile://localhost/persistent/a.txt"), or none outside every file
  // system of the app.
  virtual std::optional<std::string> listedURL(const std::filesystem::path& path) const = 0;
  // The page's entry record (name, fullPath, filesystemName, nativeURL,
  // isFile, isDirectory) of what a reference names, as it is on disk: a
  // file-system URL listed under its own file system, any other form under
  // the file system that lists its path. None outside every file system.
  virtual std::optional<Json> entryFor(std::string_view reference) const = 0;
};

}  // namespace halvane
