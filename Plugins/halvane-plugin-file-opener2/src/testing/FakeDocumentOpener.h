#pragma once
// Desktop applications for tests: which types have a default application,
// whether the chooser shows, and every request recorded.
#include "DocumentOpener.h"

#include <map>
#include <set>
#include <vector>

namespace halvane::testing {

struct FakeDocumentOpener final : DocumentOpener {
  struct Request {
    std::string how;  // "default" or "chooser"
    std::filesystem::path file;
    std::string mimeType;
  };
  std::set<std::string> typesWithApplication;
  bool chooserShows = true;
  // Sniffed types by file name; others "".
  std::map<std::string, std::string> contentTypes;
  std::vector<Request> requests;

  std::string contentType(const std::filesystem::path& file) const override {
    const auto found = contentTypes.find(file.filename().string());
    return found == contentTypes.end() ? std::string() : found->second;
  }
  void openWithDefault(const std::filesystem::path& file, const std::string& mimeType,
                       std::function<void(bool)> done) override {
    requests.push_back({"default", file, mimeType});
    done(typesWithApplication.count(mimeType) > 0);
  }
  void openWithChooser(const std::filesystem::path& file, const std::string& mimeType,
                       std::function<void(bool)> done) override {
    requests.push_back({"chooser", file, mimeType});
    done(chooserShows);
  }
};

}  // namespace halvane::testing
