#pragma once
// What the parts of the file transfer plugin share: one transfer's record,
// the page's error codes and the checks all of them make.
#include "HLVFileTransfer.h"
#include "TransferCookieJar.h"
#include "TransferRequests.h"
#include "HLVURL.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

namespace transfer {

constexpr int kFileNotFound = 1, kInvalidURL = 2, kConnection = 3, kAborted = 4, kNotModified = 5;
constexpr std::size_t kMaxErrorBody = 1 << 20;  // the body text of a failed download, at most

inline bool isWebScheme(const std::optional<HLVURLParts>& parts) {
  return parts && (parts->scheme == "http" || parts->scheme == "https") && parts->hasAuthority && !parts->host.empty();
}

}  // namespace transfer

struct HLVFileTransfer::Transfer {
  enum Direction { Upload = 1, Download = 2 };
  Direction direction = Upload;
  std::string objectId, source, target;
  std::optional<HLVCall> call;  // the page's: progress events, then the one answer
  HttpClient::Id clientId = 0;
  std::optional<HttpClient::Id> lengthRequestId;
  bool active = true;  // in the table; false once answered or stopped
  int status = 0;
  int64_t expected = -1;
  uint64_t loaded = 0;
  bool lengthRequestPending = false;
  bool progressQueued = false;
  // Set when the transfer stops; read by work off the main thread.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  HttpRequest lengthRequest;  // downloads: the request, for the HEAD length request

  // Downloads: the target, the hidden file the body streams into, and the
  // folders made for it (removed again, when empty, on failure).
  std::filesystem::path targetPath, temporary;
  std::string entryReference;  // how the page named the target, for its entry
  std::vector<std::filesystem::path> createdFolders;

  // Uploads: the whole body's length, framing included.
  uint64_t bodyLength = 0;

  // The transfer's own copy of the cookie jar and the cookies it started
  // with: at the end, what the transfer changed goes into the app's jar.
  std::filesystem::path jarCopy;
  transfer::CookieLines jarAtStart;

  void cleanUp() {
    std::error_code ignored;
    if (!temporary.empty()) std::filesystem::remove(temporary, ignored);
    for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
      std::filesystem::remove(*folder, ignored);  // only when empty
    }
  }
};

}  // namespace halvane
