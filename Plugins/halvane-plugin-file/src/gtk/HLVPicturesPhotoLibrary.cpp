// The desktop's photo library: the user's Pictures folder (XDG), read as a
// folder library. Installed before main so that the file service finds it.
#include "HLVFile.h"
#include "HLVFolderPhotoLibrary.h"

#include <glib.h>

namespace halvane {
namespace {

const bool kInstalled = [] {
  HLVFile::setDefaultPhotoLibraryFactory([]() -> std::shared_ptr<HLVPhotoLibrary> {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    std::filesystem::path folder = pictures ? pictures : std::filesystem::path(g_get_home_dir()) / "Pictures";
    return std::make_shared<HLVFolderPhotoLibrary>(folder);
  });
  return true;
}();

}  // namespace
}  // namespace halvane
