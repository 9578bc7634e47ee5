#include "FileOpener2.h"

#include "HLVAppFileSystems.h"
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

namespace {

HLVPluginResult openerError(const char* message) {
  return HLVPluginResult(HLVCommandStatus_ERROR, {{"status", "9"}, {"message", message}});
}

}  // namespace

void FileOpener2::open(HLVCall call) {
  // Read: a path is required; the type and preview flag fall back quietly.
  call.setArgumentError([](std::size_t, HLVArgumentKind) {
    logLine("FileOpener2: no file path given");
    return openerError(kOpenerFileDoesNotExist);
  });
  const auto pathArgument = call.string(0);
  if (!pathArgument) return;
  const Json typeArgument = call.argument(1);
  const Json previewArgument = call.argument(2);
  const std::string mimeArgument = typeArgument.is_string() ? typeArgument.get<std::string>() : std::string();
  const bool preview = previewArgument.is_boolean() ? previewArgument.get<bool>() : true;

  // Check: an existing regular file of the app's own folders, not a program.
  // The file plugin's URLs (hlvfile:, the app scheme's) go through the app's
  // file systems; paths and file URLs are read here.
  OpenerTarget target = openerTarget(*pathArgument);
  if (!target.localFile.is_absolute()) {
    auto files = appFileSystems(commandDelegate().get());
    if (auto path = files ? files->localPath(*pathArgument, FileSystems::Access::Read) : std::nullopt) {
      target.localFile = *path;
    }
  }
  std::error_code ec;
  if (target.localFile.empty() || !target.localFile.is_absolute() || !fs::is_regular_file(target.localFile, ec)) {
    return call.answer(openerError(kOpenerFileDoesNotExist));
  }
  if (!confinement_.mayRead(target.localFile)) {
    logf("FileOpener2: {} is outside the app's own folders; not opened", target.localFile.string());
    return call.answer(openerError(kOpenerFileDoesNotExist));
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
    return call.answer(openerError(kOpenerCouldNotHandle));
  }
  if (!opener_) return call.answer(openerError(kOpenerCouldNotHandle));

  // Do: hand it to the desktop; answer once it was shown or refused.
  auto done = [shared = std::move(call).share()](bool shown) {
    if (shown) return shared->ok("");
    shared->answer(openerError(kOpenerCouldNotHandle));
  };
  if (preview) {
    opener_->openWithDefault(file, type, done);
  } else {
    opener_->openWithChooser(file, type, done);
  }
}

}  // namespace halvane
