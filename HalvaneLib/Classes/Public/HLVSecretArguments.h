#pragma once
// Actions whose arguments hold secrets (private keys, passphrases). When the
// command queue logs a command (a malformed one, or one that failed) it writes
// "(hidden)" in place of those arguments. Actions are named without their
// service: a command the host could not route is hidden all the same.
//
//   HLV_SECRET_ARGUMENTS(setClientAuthMode, 2, 3);   // in the plugin's .cpp
//
// Thread rule: registrations happen before main; lookups from any thread.
#include "Platform/Json.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace halvane {

class HLVSecretArguments {
 public:
  static void add(const std::string& action, std::initializer_list<std::size_t> positions);
  // The wire form [id, service, action, [args...]] with the secret arguments
  // of its action replaced; anything else unchanged.
  static Json redacted(const Json& entry);
};

struct HLVSecretArgumentsRegistrar {
  HLVSecretArgumentsRegistrar(const char* action, std::initializer_list<std::size_t> positions) {
    HLVSecretArguments::add(action, positions);
  }
};

}  // namespace halvane

#define HLV_SECRET_ARGUMENTS(action, ...)                                                   \
  [[maybe_unused]] static const ::halvane::HLVSecretArgumentsRegistrar hlvSecretArguments_##action( \
      #action, {__VA_ARGS__})
