#pragma once
// An Email portal for tests: present or not, records every draft and
// answers with a set result.
#include "EmailPortal.h"

#include <vector>

namespace halvane::testing {

struct FakeEmailPortal final : EmailPortal {
  bool present = true;
  bool handOver = true;
  std::string error = "refused";
  std::vector<MailDraft> drafts;
  // The attachments' bytes as they were when handed over (temporary files may
  // be gone afterwards).
  std::vector<std::vector<std::string>> attachmentBytes;

  void probe(std::function<void(bool)> done) override { done(present); }
  void compose(const MailDraft& draft, std::function<void(bool, std::string)> done) override;
};

}  // namespace halvane::testing
