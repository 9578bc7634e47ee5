#pragma once
// A SystemURLOpener for tests: records every URL it is asked to open and
// answers from a set of schemes that "have a handler".
#include "../SystemURLOpener.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

class FakeSystemURLOpener final : public SystemURLOpener {
 public:
  // Schemes (lower case) that have a handler; none: every scheme has one.
  explicit FakeSystemURLOpener(std::optional<std::set<std::string>> handledSchemes = std::nullopt)
      : handledSchemes_(std::move(handledSchemes)) {}

  // Records the URL, also when it has no handler.
  bool openURL(const std::string& url) override;
  bool canOpenURL(const std::string& url) const override;

  // Every URL given to openURL, in order.
  std::vector<std::string> openedURLs;
  // Every URL given to canOpenURL, in order.
  mutable std::vector<std::string> queriedURLs;

 private:
  bool handles(const std::string& url) const;

  std::optional<std::set<std::string>> handledSchemes_;
};

}  // namespace halvane::testing
