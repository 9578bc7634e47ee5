#pragma once
// "FilePicker": the desktop's file chooser for chosen document types; the
// picked file is imported (copied) into the app's inbox folder
// tmp/<bundle id>-Inbox/ and its path answered.
//
// "isAvailable": OK with whether a chooser can be shown.
// "pickFile" [types, rect]: types null (or missing) = all files, one type,
//   or a list of types (uniform type identifiers or MIME types; non-texts
//   dropped). OK with the copy's path; ERROR "canceled" when the user
//   cancelled; ERROR "not supported" for types of another kind; ERROR
//   "your device can't show the file picker" without a chooser. The rect
//   (a tablet's popover anchor) is ignored: the chooser is a dialog.
#include "DocumentPicker.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

inline constexpr const char* kPickerCanceled = "canceled";
inline constexpr const char* kPickerNotSupported = "not supported";
inline constexpr const char* kPickerUnavailable = "your device can't show the file picker";

class FilePicker : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void isAvailable(HLVCall call);
  void pickFile(HLVCall call);

  const std::filesystem::path& inbox() const { return inbox_; }

 private:

  std::shared_ptr<DocumentPicker> picker_;
  std::filesystem::path inbox_;
};

}  // namespace halvane
