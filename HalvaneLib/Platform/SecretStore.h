#pragma once
// The desktop keyring: secrets (refresh tokens) kept for an app, a provider
// and a subject. Nothing here ever writes a secret to a file or a log line;
// without a keyring nothing is kept (no clear-text fallback).
//
// Thread rule: main thread; every `done` runs exactly once, on the main
// thread, maybe later.
#include <functional>
#include <string>

namespace halvane {

struct SecretOwner {
  std::string app;       // the bundle identifier
  std::string provider;  // the issuer
};

class SecretStore {
 public:
  enum class Status {
    Ok,
    NotFound,     // the keyring answered: nothing kept for the owner
    Unavailable,  // no keyring (no Secret Service, locked, refused)
  };
  struct Found {
    Status status = Status::NotFound;
    std::string subject;
    std::string secret;
  };

  virtual ~SecretStore() = default;

  // Keeps `secret` for the owner and subject, replacing whatever the owner
  // had kept before (one account per app and provider). `label` is what a
  // keyring viewer shows; it never contains the secret.
  virtual void store(const SecretOwner& owner, const std::string& subject, const std::string& label,
                     const std::string& secret, std::function<void(Status)> done) = 0;
  // The secret kept for the owner, with its subject.
  virtual void lookup(const SecretOwner& owner, std::function<void(Found)> done) = 0;
  // Deletes everything kept for the owner. Ok also when there was nothing.
  virtual void clear(const SecretOwner& owner, std::function<void(Status)> done) = 0;
};

}  // namespace halvane
