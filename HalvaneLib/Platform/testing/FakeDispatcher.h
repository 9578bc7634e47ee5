#pragma once
// Deterministic stand-ins for the main loop and the background pool.
//
// FakeMainDispatcher keeps a virtual clock: posted tasks run only when the
// test calls runUntilIdle() or advance(); delayed tasks run when the clock
// reaches their time. The "main thread" is the thread that created it.
#include "../Dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace halvane::testing {

class FakeMainDispatcher final : public MainDispatcher {
 public:
  // The constructing thread is the main thread; it is also recorded for the
  // main-thread checks (Platform/MainThread.h) unless one is recorded.
  FakeMainDispatcher();

  void post(Task task) override;
  void postDelayed(std::chrono::milliseconds delay, Task task) override;
  bool isMainThread() const override;

  // Runs ready tasks (including ones they post) until none is left.
  // Returns how many ran. Must be called on the main thread.
  size_t runUntilIdle();
  // Moves the virtual clock forward, running tasks that fall due in order.
  size_t advance(std::chrono::milliseconds by);
  // Waits (really) until a task has been posted from another thread, or the
  // timeout passes; then runs until idle. For results sent from the pool.
  bool waitForTasks(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  std::chrono::milliseconds now() const;
  size_t pendingCount() const;

 private:
  bool runOne();

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::thread::id mainThread_;
  std::chrono::milliseconds now_{0};
  uint64_t sequence_ = 0;
  // (due time, sequence) → task; sequence keeps posting order among equals.
  std::map<std::pair<std::chrono::milliseconds, uint64_t>, Task> tasks_;
};

// Queues background tasks until the test runs them; runAll() runs them on
// the calling thread, in posting order.
class ManualTaskRunner final : public TaskRunner {
 public:
  void post(Task task) override;
  size_t runAll();
  size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
};

}  // namespace halvane::testing
