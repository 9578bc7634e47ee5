/*
 * Records each draft with its attachments' bytes and calls done before compose returns.
 */
#include "FakeEmailPortal.h"

#include <fstream>
#include <iterator>

namespace halvane::testing {

void FakeEmailPortal::compose(const MailDraft& draft, std::function<void(bool, std::string)> done) {
  drafts.push_back(draft);
  std::vector<std::string> bytes;
  for (const auto& attachment : draft.attachments) {
    std::ifstream in(attachment.file, std::ios::binary);
    // A file that cannot be opened adds an empty string, keeping indexes aligned with
    // draft.attachments.
    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  attachmentBytes.push_back(std::move(bytes));
  done(handOver, handOver ? std::string() : error);
}

}  // namespace halvane::testing
