/*
 * Remembers the first recorded thread's id and compares callers with it.
 */
#include "MainThread.h"

#include "Logger.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace halvane {

namespace {
std::once_flag recordFlag;
std::atomic<bool> recorded{false};
std::thread::id mainThreadId;  // written once, before `recorded` is set
}  // namespace

void recordMainThread() {
  std::call_once(recordFlag, [] {
    mainThreadId = std::this_thread::get_id();
    recorded.store(true, std::memory_order_release);
  });
}

bool onMainThreadOrUnrecorded() {
  // The acquire load pairs with the release store in recordMainThread(): a thread that sees true
  // also sees the finished id, so the plain variable needs no lock.
  if (!recorded.load(std::memory_order_acquire)) return true;
  return std::this_thread::get_id() == mainThreadId;
}

void mainThreadAssertionFailed(const char* function, const char* file, int line) {
  logError("{} must be called on the main thread ({}:{})", function, file, line);
  std::abort();
}

}  // namespace halvane
