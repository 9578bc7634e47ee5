/*
 * Answers the page's request for a file: pickFile turns the argument into identifiers,
 * documentFilter makes the filter, the picker's pick shows the chooser and its import copies the
 * choice into the inbox. Both steps report through callbacks, which share the one call to answer.
 * setHostEnvironment has to run first, because it fills picker_ and inbox_.
 */
#include "FilePicker.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Logger.h"

namespace halvane {

HLV_REGISTER_PLUGIN(FilePicker, {{"isAvailable", &FilePicker::isAvailable}, {"pickFile", &FilePicker::pickFile}});

std::string inboxName(const std::string& name, unsigned attempt) {
  if (attempt == 0) return name;
  // The last dot splits the name, so "archive.tar.gz" with attempt 2 becomes "archive.tar-2.gz".
  const auto dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  return stem + "-" + std::to_string(attempt) + extension;
}

void FilePicker::setHostEnvironment(const HLVHostEnvironment& environment) {
  picker_ = environment.service<DocumentPicker>();
  const std::string identifier = environment.bundle ? environment.bundle->bundleIdentifier() : std::string("app");
  inbox_ = environment.sandbox.tmp() / (identifier + "-Inbox");
}

void FilePicker::isAvailable(HLVCall call) { call.ok(picker_ && picker_->available()); }

void FilePicker::pickFile(HLVCall call) {
  const Json types = call.argument(0);
  std::vector<std::string> identifiers;
  if (types.is_null()) {
    identifiers.push_back("public.data");
  } else if (types.is_string()) {
    identifiers.push_back(types.get<std::string>());
  } else if (types.is_array()) {
    for (const Json& entry : types) {
      if (entry.is_string()) {
        identifiers.push_back(entry.get<std::string>());
      } else {
        logf("FilePicker: a document type that is not a text ({}) is left out", entry.dump());
      }
    }
  } else {
    return call.error(kPickerNotSupported);
  }
  // Checked after the argument, so a wrong kind of type is answered "not supported" even without a
  // chooser.
  if (!picker_ || !picker_->available()) return call.error(kPickerUnavailable);

  const DocumentFilter filter = documentFilter(identifiers);
  // A weak pointer, so an open chooser does not keep the plugin alive; once the plugin is gone,
  // the callback does nothing.
  std::weak_ptr<FilePicker> weak = std::static_pointer_cast<FilePicker>(shared_from_this());
  // Shared because std::function needs copyable captures and the nested import callback answers
  // the same call.
  auto shared = std::move(call).share();
  picker_->pick(filter, [weak, shared](std::optional<std::filesystem::path> file, std::string error) {
    auto self = weak.lock();
    if (!self) return;
    if (!file) return shared->error(error.empty() ? kPickerCanceled : error);
    self->picker_->import(*file, self->inbox_, [shared](std::optional<std::filesystem::path> copy, std::string error) {
      if (!copy) {
        logf("FilePicker: the picked file could not be imported: {}", error);
        return shared->error("Could not import the picked file: " + error);
      }
      shared->ok(copy->string());
    });
  });
}

}  // namespace halvane
