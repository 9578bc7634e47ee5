// The desktop's photo library: the user's Pictures folder (XDG), read as a
// folder library.
#include "HLVFolderPhotoLibrary.h"
#include "HLVPhotoLibrary.h"
#include "Platform/ServiceRegistry.h"

#include <glib.h>

namespace halvane {

HLV_PROVIDE_BACKEND_SERVICES(PicturesPhotoLibrary, [](ServiceRegistry& services) {
  services.provideFactory<HLVPhotoLibrary>([](ServiceRegistry&) -> std::shared_ptr<HLVPhotoLibrary> {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    std::filesystem::path folder = pictures ? pictures : std::filesystem::path(g_get_home_dir()) / "Pictures";
    return std::make_shared<HLVFolderPhotoLibrary>(folder);
  });
});

}  // namespace halvane
