#pragma once
// The photo library the "assets-library" file system reads from. Assets are
// named by asset URLs of the form
//   assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>
// Every call may block (disk, permission prompts): callers run it off the
// main thread. Implementations are safe to call from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

struct HLVPhotoAssetInfo {
  std::string fileName;        // of the asset's default representation
  std::uint64_t size = 0;      // bytes of the default representation
  double modifiedMs = 0;       // milliseconds since 1970-01-01 UTC
};

// A library answer: a value, "no such asset" (neither value nor error), or a
// failure of the library itself (access refused, unreadable library).
template <typename T>
struct HLVPhotoLibraryAnswer {
  std::optional<T> value;
  std::optional<std::string> error;  // a human-readable description
};

class HLVPhotoLibrary {
 public:
  virtual ~HLVPhotoLibrary() = default;
  virtual HLVPhotoLibraryAnswer<HLVPhotoAssetInfo> assetInfo(const std::string& assetURL) = 0;
  // Up to `length` bytes from `offset` (all of the rest when none).
  virtual HLVPhotoLibraryAnswer<std::string> readAsset(const std::string& assetURL, std::uint64_t offset,
                                                       std::optional<std::uint64_t> length) = 0;

  // Whether the app may use the library: none when it may, else why not
  // (access refused, library unreadable). Pickers ask this before showing it.
  virtual std::optional<std::string> accessError() { return std::nullopt; }
  // Adds a new picture (never replacing one) with the extension ("jpg");
  // answers its asset URL. A library that cannot take pictures answers an error.
  virtual HLVPhotoLibraryAnswer<std::string> addPicture(const std::string& bytes, const std::string& extension) {
    (void)bytes;
    (void)extension;
    return {std::nullopt, "this photo library cannot add pictures"};
  }
  // The folder a file chooser should start in, when the library is one.
  virtual std::optional<std::filesystem::path> browseFolder() const { return std::nullopt; }
};

}  // namespace halvane
