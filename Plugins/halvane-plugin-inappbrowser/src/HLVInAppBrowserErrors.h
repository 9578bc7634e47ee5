#pragma once
// The "code" of a "loaderror" event: WebKitGTK's and GIO's load failures
// as the URL error numbers pages test for (docs/inappbrowser.md has the table).
#include "Platform/WebView.h"

namespace halvane {

inline constexpr int kURLErrorUnknown = -1;
inline constexpr int kURLErrorCancelled = -999;
inline constexpr int kURLErrorUnsupportedURL = -1002;
inline constexpr int kURLErrorTimedOut = -1001;
inline constexpr int kURLErrorCannotFindHost = -1003;
inline constexpr int kURLErrorCannotConnectToHost = -1004;
inline constexpr int kURLErrorNotConnectedToInternet = -1009;
inline constexpr int kURLErrorFileDoesNotExist = -1100;
inline constexpr int kURLErrorServerCertificateUntrusted = -1202;
// WebKit's own code for a port it never connects to (WEBKIT_POLICY_ERROR_
// CANNOT_USE_RESTRICTED_PORT), passed on as it is.
inline constexpr const char* kWebKitPolicyErrorDomain = "WebKitPolicyError";
inline constexpr int kWebKitRestrictedPortCode = 103;

int urlErrorCodeFor(const WebError& error);

}  // namespace halvane
