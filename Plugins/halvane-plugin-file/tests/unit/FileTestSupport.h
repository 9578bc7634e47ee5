#pragma once
// A file service on a temporary sandbox, driven through the real command
// queue; answers are read back from the callback scripts.
#include "../../../../tests/unit/BridgeTestSupport.h"
#include "HLVFile.h"
#include "HLVHostEnvironment.h"
#include "HLVPhotoLibrary.h"
#include "Platform/Base64.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace halvane::testing {

struct Answer {
  int status = -1;
  Json message;
};

// A photo library held in memory; `refused` makes every request fail.
class FakePhotoLibrary final : public HLVPhotoLibrary {
 public:
  struct Asset {
    std::string fileName;
    std::string bytes;
    double modifiedMs = 0;
  };
  std::map<std::string, Asset> assets;
  bool refused = false;

  HLVPhotoLibraryAnswer<HLVPhotoAssetInfo> assetInfo(const std::string& url) override {
    if (refused) return {std::nullopt, "access to the photo library was refused"};
    auto it = assets.find(url);
    if (it == assets.end()) return {};
    return {HLVPhotoAssetInfo{it->second.fileName, it->second.bytes.size(), it->second.modifiedMs}, std::nullopt};
  }
  HLVPhotoLibraryAnswer<std::string> readAsset(const std::string& url, std::uint64_t offset,
                                               std::optional<std::uint64_t> length) override {
    if (refused) return {std::nullopt, "access to the photo library was refused"};
    auto it = assets.find(url);
    if (it == assets.end()) return {};
    const std::string& bytes = it->second.bytes;
    if (offset >= bytes.size()) return {std::string(), std::nullopt};
    return {bytes.substr(offset, length.value_or(std::string::npos)), std::nullopt};
  }
};

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("halvane-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct FileRig {
  explicit FileRig(std::map<std::string, std::string> preferences = {})
      : rig({{"File", "HLVFile"}}, /*asyncEngine=*/false),
        bundle(std::make_shared<Bundle>(dir.path() / "app")),
        environment{rig.main, rig.pool, rig.center, bundle, SandboxPaths("org.test.files", dir.path() / "data")},
        library(std::make_shared<FakePhotoLibrary>()) {
    std::filesystem::create_directories(dir.path() / "app" / "www");
    auto settings = std::make_shared<HLVSettings>();
    for (const auto& [key, value] : preferences) settings->setHalvaneSetting(value, key);
    rig.host->settingsMap = settings;
    rig.host->registry.setInstancePreparer([this](HLVPlugin& plugin) {
      if (auto* user = dynamic_cast<HLVHostEnvironmentUser*>(&plugin)) user->setHostEnvironment(environment);
      if (auto* file = dynamic_cast<HLVFile*>(&plugin)) file->setPhotoLibrary(library);
    });
  }

  std::shared_ptr<HLVFile> service() {
    return std::dynamic_pointer_cast<HLVFile>(rig.host->registry.getCommandInstance("File"));
  }

  // Runs one action and returns its single answer (status -1 when none came).
  Answer call(const std::string& action, Json args) {
    const std::string id = "File" + std::to_string(++counter);
    const std::size_t before = rig.engine().scripts.size();
    rig.queue->executeMessage(Json::array({id, "File", action, std::move(args)}));
    for (int i = 0; i < 10 && (rig.pool.pendingCount() || rig.main.runUntilIdle()); ++i) rig.pool.runAll();
    rig.main.runUntilIdle();
    Answer answer;
    const std::string prefix = "nativeCallback('" + id + "',";
    for (std::size_t i = before; i < rig.engine().scripts.size(); ++i) {
      const std::string& script = rig.engine().scripts[i];
      auto at = script.find(prefix);
      if (at == std::string::npos) continue;
      std::size_t statusStart = at + prefix.size();
      std::size_t comma = script.find(',', statusStart);
      answer.status = std::stoi(script.substr(statusStart, comma - statusStart));
      std::size_t last = script.rfind(',');
      std::size_t keep = script.rfind(',', last - 1);
      answer.message = Json::parse(script.substr(comma + 1, keep - comma - 1));
    }
    return answer;
  }

  std::filesystem::path documents() const { return dir.path() / "data" / "org.test.files" / "Documents"; }
  std::filesystem::path library_() const { return dir.path() / "data" / "org.test.files" / "Library"; }
  std::filesystem::path tmp() const { return dir.path() / "data" / "org.test.files" / "tmp"; }

  TempDir dir;
  BridgeRig rig;
  std::shared_ptr<Bundle> bundle;
  HLVHostEnvironment environment;
  std::shared_ptr<FakePhotoLibrary> library;
  int counter = 0;
};

constexpr int OK = 1, MALFORMED = 5, IO = 6, ERROR = 9;

}  // namespace halvane::testing
