#pragma once
// "FileOpener2": opens a local file of the app with the desktop's
// applications.
//
// "open" [path or file URL, MIME type ("" = from the extension), preview
//   (default true)]: preview launches the default application of the type;
//   no preview shows the "open with" chooser. OK "" once shown; ERROR
//   {"status": "9", "message": "File does not exist"} for a missing file or
//   one outside the app's own folders (sandbox, bundle); ERROR
//   {"status": "9", "message": "Could not handle UTI"} when no application
//   can take it, and for programs, scripts and desktop entries, which are
//   never launched.
#include "DocumentOpener.h"
#include "HLVCall.h"
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "Platform/PathConfinement.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

inline constexpr const char* kOpenerFileDoesNotExist = "File does not exist";
inline constexpr const char* kOpenerCouldNotHandle = "Could not handle UTI";

class FileOpener2 : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void open(HLVCall call);

 private:

  std::shared_ptr<DocumentOpener> opener_;
  PathConfinement confinement_;
};

}  // namespace halvane
