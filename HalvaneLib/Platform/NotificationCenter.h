#pragma once
// Named notifications between objects of the host.
//
// An observer registers for a name, optionally only from one sender (compared
// by identity). Registration returns an Observation; destroying it removes the
// observer, and once the destructor has returned the observer is never called
// again, even by a post running on another thread. Notifications are delivered
// synchronously on the posting thread, in registration order.
//
// Thread rule: safe from any thread.
#include "Json.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halvane {

// Names of notifications the platform itself posts.
inline constexpr const char* kAppWillTerminateNotification = "HLVApplicationWillTerminateNotification";
inline constexpr const char* kAppDidReceiveMemoryWarningNotification =
    "HLVApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kAppDidBecomeActiveNotification = "HLVApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActiveNotification = "HLVApplicationWillResignActiveNotification";
inline constexpr const char* kAppDidEnterBackgroundNotification = "HLVApplicationDidEnterBackgroundNotification";
inline constexpr const char* kAppWillEnterForegroundNotification = "HLVApplicationWillEnterForegroundNotification";

struct Notification {
  std::string name;
  const void* sender = nullptr;  // identity of the posting object, may be null
  Json object;                   // payload: a URL, a dictionary, or null
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  class Observation {
   public:
    Observation() = default;
    ~Observation() { reset(); }
    Observation(Observation&& other) noexcept = default;
    Observation& operator=(Observation&& other) noexcept {
      if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
      }
      return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    // Stops delivery now. Safe to call from inside the handler itself.
    void reset();
    bool active() const;

   private:
    friend class NotificationCenter;
    struct Entry;
    explicit Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  // The process-wide center the framework posts on.
  static NotificationCenter& defaultCenter();

  // sender == nullptr observes every sender.
  [[nodiscard]] Observation addObserver(std::string name, const void* sender, Handler handler);

  void post(const Notification& notification);
  void post(std::string name, const void* sender = nullptr, Json object = nullptr);

  // Number of live observers for a name (diagnostics and tests).
  size_t observerCount(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Observation::Entry>> entries_;
};

}  // namespace halvane
