/*
 * Runs posted tasks on demand, under a clock that moves only when told. Main-loop tasks wait in a
 * map ordered by due time, then posting number; runUntilIdle() takes those due at now_, and
 * advance() moves now_ from one due time to the next. The other runner drains a plain queue. Both
 * release their lock before running a task, so a task may post more.
 */
#include "FakeDispatcher.h"

#include "Platform/MainThread.h"

#include <stdexcept>

namespace halvane::testing {

FakeMainDispatcher::FakeMainDispatcher() : mainThread_(std::this_thread::get_id()) { recordMainThread(); }

void FakeMainDispatcher::post(Task task) { postDelayed(std::chrono::milliseconds(0), std::move(task)); }

void FakeMainDispatcher::postDelayed(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.emplace(std::make_pair(now_ + delay, sequence_++), std::move(task));
  }
  posted_.notify_all();
}

bool FakeMainDispatcher::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

bool FakeMainDispatcher::runOne() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    auto it = tasks_.begin();
    // The map is sorted, so if its first task is not due, none is.
    if (it == tasks_.end() || it->first.first > now_) return false;
    task = std::move(it->second);
    tasks_.erase(it);
  }
  task();
  return true;
}

size_t FakeMainDispatcher::runUntilIdle() {
  if (!isMainThread()) throw std::logic_error("FakeMainDispatcher::runUntilIdle called off the main thread");
  size_t ran = 0;
  while (runOne()) ++ran;
  return ran;
}

size_t FakeMainDispatcher::advance(std::chrono::milliseconds by) {
  size_t ran = runUntilIdle();
  std::chrono::milliseconds target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto it = tasks_.begin();
      if (it == tasks_.end() || it->first.first > target) {
        now_ = target;
        break;
      }
      // Stepping to each due time lets tasks see their own moment. From 0, advance(100) runs a
      // task due at 30; if that posts another with delay 50, it is due at 80 and runs in the same
      // call.
      if (it->first.first > now_) now_ = it->first.first;
    }
    ran += runUntilIdle();
  }
  return ran + runUntilIdle();
}

bool FakeMainDispatcher::waitForTasks(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    const bool ready = posted_.wait_for(lock, timeout, [this] {
      // The timeout is real time, but now_ stands still meanwhile, so a delayed task does not end
      // the wait.
      return !tasks_.empty() && tasks_.begin()->first.first <= now_;
    });
    if (!ready) return false;
  }
  runUntilIdle();
  return true;
}

std::chrono::milliseconds FakeMainDispatcher::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

size_t FakeMainDispatcher::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void ManualTaskRunner::post(Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

size_t ManualTaskRunner::runAll() {
  size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

size_t ManualTaskRunner::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace halvane::testing
