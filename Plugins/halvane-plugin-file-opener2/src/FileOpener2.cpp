#include "FileOpener2.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "OpenerPath.h"
#include "Platform/Logger.h"

#include <system_error>

namespace halvane {

HLV_REGISTER_PLUGIN(FileOpener2, {{"open", &FileOpener2::open}});

namespace fs = std::filesystem;

void FileOpener2::setHostEnvironment(const HLVHostEnvironment& environment) {
  opener_ = environment.service<DocumentOpener>();
  confinement_.addWritableRoot(environment.sandbox.home());
  if (environment.bundle) confinement_.addReadOnlyRoot(environment.bundle->bundlePath());
}

void FileOpener2::answer(const std::optional<std::string>& callbackId, const char* error) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  if (!error) {
    return delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, ""),
                                      callbackId);
  }
  delegate->sendPluginResult(
      HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_ERROR, {{"status", "9"}, {"message", error}}),
      callbackId);
}

void FileOpener2::open(const HLVInvokedUrlCommand& command) {
  const auto id = command.callbackId();
  const Json pathArgument = command.argumentAtIndex(0);
  const Json typeArgument = command.argumentAtIndex(1);
  const Json previewArgument = command.argumentAtIndex(2);
  if (!pathArgument.is_string()) {
    logLine("FileOpener2: no file path given");
    return answer(id, kOpenerFileDoesNotExist);
  }
  const std::string mimeArgument = typeArgument.is_string() ? typeArgument.get<std::string>() : std::string();
  const bool preview = previewArgument.is_boolean() ? previewArgument.get<bool>() : true;

  const OpenerTarget target = openerTarget(pathArgument.get<std::string>());
  std::error_code ec;
  if (target.localFile.empty() || !target.localFile.is_absolute() || !fs::is_regular_file(target.localFile, ec)) {
    return answer(id, kOpenerFileDoesNotExist);
  }
  if (!confinement_.mayRead(target.localFile)) {
    logf("FileOpener2: {} is outside the app's own folders; not opened", target.localFile.string());
    return answer(id, kOpenerFileDoesNotExist);
  }
  const fs::path file = fs::canonical(target.localFile, ec);
  const std::string type = openerMimeType(target.localFile.string(), mimeArgument);
  const std::string content = opener_ ? opener_->contentType(file) : std::string();
  const auto permissions = fs::status(file, ec).permissions();
  const bool executable = (permissions & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                          fs::perms::none;
  if (executable || isProgramType(type) || isProgramType(content) || isProgramName(file.filename().string()) ||
      isProgramName(target.localFile.filename().string())) {
    logf("FileOpener2: {} is a program or script ({}{}); never launched", file.string(),
         executable ? "executable, " : "", content.empty() ? type : content);
    return answer(id, kOpenerCouldNotHandle);
  }
  if (!opener_) return answer(id, kOpenerCouldNotHandle);

  std::weak_ptr<FileOpener2> weak = std::static_pointer_cast<FileOpener2>(shared_from_this());
  auto done = [weak, id](bool shown) {
    if (auto self = weak.lock()) self->answer(id, shown ? nullptr : kOpenerCouldNotHandle);
  };
  if (preview) {
    opener_->openWithDefault(file, type, done);
  } else {
    opener_->openWithChooser(file, type, done);
  }
}

}  // namespace halvane
