#pragma once
// A fixed-size pool of worker threads. Destruction lets queued tasks finish
// and joins the workers.
#include "Dispatcher.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace halvane {

class ThreadPool final : public TaskRunner {
 public:
  // threads == 0 picks the number of hardware threads (at least 2).
  explicit ThreadPool(unsigned threads = 0);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Task task) override;
  unsigned size() const { return static_cast<unsigned>(workers_.size()); }

 private:
  void workerLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace halvane
