/*
 * Ids are brought to one form, with the suffix, before they are looked up or recorded, so callers
 * may pass either form. Entries a test puts in the set must already carry the suffix, because they
 * are compared as they stand.
 */
#pragma once
// InstalledApplications for tests: a set of installed desktop ids (with
// ".desktop"), and every launch recorded.
#include "../InstalledApplications.h"

#include <set>
#include <string>
#include <vector>

namespace halvane::testing {

struct FakeInstalledApplications final : InstalledApplications {
  std::set<std::string> installed;
  std::vector<std::string> launched;

  // "editor" becomes "editor.desktop", and "editor.desktop" stays as it is.
  static std::string withSuffix(const std::string& id) {
    const std::string suffix = ".desktop";
    return id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0 ? id
                                                                                                             : id + suffix;
  }
  bool isInstalled(const std::string& desktopId) const override { return installed.count(withSuffix(desktopId)) > 0; }
  bool launch(const std::string& desktopId) override {
    // A refused launch leaves no record.
    if (!isInstalled(desktopId)) return false;
    launched.push_back(withSuffix(desktopId));
    return true;
  }
};

}  // namespace halvane::testing
