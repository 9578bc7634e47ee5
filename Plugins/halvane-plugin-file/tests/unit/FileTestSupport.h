#pragma once
// A file service on a temporary sandbox, driven through the real command
// queue; answers are read back from the callback scripts.
#include "FakePhotoLibrary.h"
#include "HLVFile.h"
#include "PluginTestSupport.h"
#include "Platform/Base64.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace halvane::testing {

struct FileRig {
  explicit FileRig(std::map<std::string, std::string> preferences = {})
      : plugins({{"File", "HLVFile"}}, std::move(preferences), "org.test.files"),
        library(std::make_shared<FakePhotoLibrary>()),
        dir(plugins.dir),
        rig(plugins.rig),
        environment(plugins.environment) {
    plugins.services->provide<HLVPhotoLibrary>(library);
  }

  std::shared_ptr<HLVFile> service() { return plugins.plugin<HLVFile>("File"); }

  // Runs one action and returns its single answer (status -1 when none came).
  Answer call(const std::string& action, Json args) { return plugins.call("File", action, std::move(args)); }

  std::filesystem::path documents() const { return plugins.sandboxHome() / "Documents"; }
  std::filesystem::path library_() const { return plugins.sandboxHome() / "Library"; }
  std::filesystem::path tmp() const { return plugins.sandboxHome() / "tmp"; }

  PluginRig plugins;
  std::shared_ptr<FakePhotoLibrary> library;
  TempDir& dir;
  BridgeRig& rig;
  HLVHostEnvironment& environment;
};

constexpr int OK = 1, MALFORMED = 5, IO = 6, ERROR = 9;

}  // namespace halvane::testing
