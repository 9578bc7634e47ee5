/*
 * Turns the domain and code of a failed load into the one number that a "loaderror" event carries.
 * The domain is tested before the code because a code means something only inside its own domain.
 * A pair that no branch lists comes out as kURLErrorUnknown.
 */
#include "HLVInAppBrowserErrors.h"

namespace halvane {

namespace {
// Domain names and codes as GLib and WebKitGTK 6.0 define them.
constexpr const char* kGIOError = "g-io-error-quark";
constexpr const char* kResolverError = "g-resolver-error-quark";
constexpr const char* kTLSError = "g-tls-error-quark";
constexpr const char* kWebKitNetworkError = "WebKitNetworkError";
constexpr const char* kSoupSessionError = "soup-session-error-quark";
}  // namespace

// TLS and resolver failures are decided by the domain alone, whatever the code. Code 39 shows why
// the domain matters: under g-io-error-quark it gives -1004, under WebKitNetworkError it falls to
// the default, -1.
int urlErrorCodeFor(const WebError& error) {
  if (error.domain == kTLSError) return kURLErrorServerCertificateUntrusted;
  if (error.domain == kResolverError) return kURLErrorCannotFindHost;  // not found, temporary failure
  if (error.domain == kGIOError) {
    switch (error.code) {
      case 1: return kURLErrorFileDoesNotExist;          // G_IO_ERROR_NOT_FOUND
      case 19: return kURLErrorCancelled;                // G_IO_ERROR_CANCELLED
      case 24: return kURLErrorTimedOut;                 // G_IO_ERROR_TIMED_OUT
      case 28: return kURLErrorCannotFindHost;           // G_IO_ERROR_HOST_NOT_FOUND
      case 37: return kURLErrorCannotConnectToHost;      // G_IO_ERROR_HOST_UNREACHABLE
      case 38: return kURLErrorNotConnectedToInternet;   // G_IO_ERROR_NETWORK_UNREACHABLE
      case 39: return kURLErrorCannotConnectToHost;      // G_IO_ERROR_CONNECTION_REFUSED
      default: return kURLErrorUnknown;
    }
  }
  if (error.domain == kWebKitNetworkError) {
    switch (error.code) {
      case 301: return kURLErrorUnsupportedURL;    // WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL
      case 302: return kURLErrorCancelled;         // WEBKIT_NETWORK_ERROR_CANCELLED
      case 303: return kURLErrorFileDoesNotExist;  // WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST
      default: return kURLErrorUnknown;
    }
  }
  // Both parts must match here; another code in the policy domain ends as -1. The result is the
  // positive 103, unlike the negative numbers above.
  if (error.domain == kWebKitPolicyErrorDomain && error.code == kWebKitRestrictedPortCode) return kWebKitRestrictedPortCode;
  if (error.domain == kSoupSessionError) return kURLErrorUnknown;
  return kURLErrorUnknown;
}

}  // namespace halvane
