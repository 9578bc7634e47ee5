/*
 * The secret store changes its map during the call and posts only the answer, so a test must run
 * the dispatcher to see it. The listener and the window work without a dispatcher: deliver() and
 * pressCancel() call the client's callback directly, before they return. The listener and the
 * handle it gives out share one state object, through which destroying the handle closes the
 * listener.
 */
#pragma once
// Fakes of the sign-in client's platform services:
//  - FakeSecretStore: a map in memory, or "no keyring" (available = false);
//  - FakeLoopbackRedirectListener: the test plays the browser with deliver();
//  - FakeSignInWindow: records show/close; the test presses Cancel.
// Their answers are posted to the dispatcher, as the real ones come later.
#include "../LoopbackRedirectListener.h"
#include "../SecretStore.h"
#include "../SignInWindow.h"
#include "FakeDispatcher.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

class FakeSecretStore final : public SecretStore {
 public:
  explicit FakeSecretStore(MainDispatcher& main) : main_(main) {}
  struct Item {
    std::string subject, label, secret;
  };
  bool available = true;
  // By "app|provider".
  std::map<std::string, Item> items;
  std::vector<std::string> calls;  // "store", "lookup", "clear"

  // App "mail" and provider "idp" give "mail|idp". The subject is not part of the key, so storing
  // for another subject replaces the earlier item.
  static std::string keyOf(const SecretOwner& owner) { return owner.app + "|" + owner.provider; }

  void store(const SecretOwner& owner, const std::string& subject, const std::string& label, const std::string& secret,
             std::function<void(Status)> done) override {
    calls.push_back("store");
    if (available) items[keyOf(owner)] = {subject, label, secret};
    // Availability is captured now; changing it before the dispatcher runs does not alter this
    // answer.
    main_.post([done, ok = available] { done(ok ? Status::Ok : Status::Unavailable); });
  }
  void lookup(const SecretOwner& owner, std::function<void(Found)> done) override {
    calls.push_back("lookup");
    // With the store available but no item under the key, this default value is the answer. The
    // item is copied here, so a later clear() does not change a lookup already made.
    Found found;
    if (!available) found.status = Status::Unavailable;
    else if (auto it = items.find(keyOf(owner)); it != items.end()) found = {Status::Ok, it->second.subject, it->second.secret};
    main_.post([done, found] { done(found); });
  }
  void clear(const SecretOwner& owner, std::function<void(Status)> done) override {
    calls.push_back("clear");
    // Clearing an owner that has no item still answers Ok.
    if (available) items.erase(keyOf(owner));
    main_.post([done, ok = available] { done(ok ? Status::Ok : Status::Unavailable); });
  }

 private:
  MainDispatcher& main_;
};

class FakeLoopbackRedirectListener final : public LoopbackRedirectListener {
 public:
  struct Listening {
    std::string path;
    Accept accept;
    bool open = true;
  };
  std::shared_ptr<Listening> current;
  int port = 50123;
  bool refuse = false;

  std::unique_ptr<LoopbackRedirect> listen(const std::string& path, Accept accept, std::string* error) override {
    if (refuse) {
      if (error) *error = "refused by the test";
      return nullptr;
    }
    // A new listen() replaces the state deliver() uses. An older handle keeps its own, so
    // destroying it late does not close the new listener.
    current = std::make_shared<Listening>(Listening{path, std::move(accept)});
    // The path directly follows the port, so it needs its own leading slash.
    return std::make_unique<Handle>(current, "http://127.0.0.1:" + std::to_string(port) + path);
  }

  // The browser's request: the HTTP status the listener answers (404 for
  // anything not accepted or when closed).
  int deliver(const std::string& path, const Parameters& parameters) {
    // This copy keeps the state alive while accept runs, even if the callback destroys the handle
    // or starts listening again.
    auto listening = current;
    if (!listening || !listening->open || path != listening->path) return 404;
    // An accepted request does not close the listener; a second delivery reaches accept again
    // while the handle lives.
    return listening->accept(parameters) ? 200 : 404;
  }
  bool isOpen() const { return current && current->open; }

 private:
  struct Handle final : LoopbackRedirect {
    Handle(std::shared_ptr<Listening> listening, std::string uri) : listening(std::move(listening)), uri(std::move(uri)) {}
    // The handle's lifetime is the open period: there is no separate call to close it.
    ~Handle() override { listening->open = false; }
    std::string redirectURI() const override { return uri; }
    std::shared_ptr<Listening> listening;
    std::string uri;
  };
};

class FakeSignInWindow final : public SignInWindow {
 public:
  void show(const SignInWindowText& text, std::function<void()> cancelled) override {
    shown.push_back(text);
    visible = true;
    cancel_ = std::move(cancelled);
  }
  void close() override {
    visible = false;
    // Dropping the callback makes a later pressCancel() call nothing.
    cancel_ = nullptr;
  }
  // The user presses Cancel.
  void pressCancel() {
    // The callback is moved out first because it may call close() or show(), which assign cancel_
    // while it is still running.
    auto cancel = std::move(cancel_);
    visible = false;
    if (cancel) cancel();
  }
  bool visible = false;
  std::vector<SignInWindowText> shown;

 private:
  std::function<void()> cancel_;
};

}  // namespace halvane::testing
