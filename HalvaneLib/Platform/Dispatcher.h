#pragma once
// Main-thread dispatch and the background pool.
//
// Vocabulary: a *task* is a closure; the *main thread* runs the host, the web
// view, command dispatch and every plugin action; the *background pool* runs
// slow work whose answer is posted back to the main thread.
#include <chrono>
#include <functional>

namespace halvane {

using Task = std::function<void()>;

class MainDispatcher {
 public:
  virtual ~MainDispatcher() = default;

  // Runs the task on the main thread, after the tasks posted before it.
  // Safe from any thread.
  virtual void post(Task task) = 0;

  // Runs the task on the main thread once the delay has passed.
  // Safe from any thread.
  virtual void postDelayed(std::chrono::milliseconds delay, Task task) = 0;

  // True on the thread that runs the main loop.
  virtual bool isMainThread() const = 0;
};

// A pool of background workers. Tasks may run concurrently and in any order.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Safe from any thread.
  virtual void post(Task task) = 0;
};

}  // namespace halvane
