// The GLib main-loop dispatcher: the real one the host runs on.
#include "Platform/ThreadPool.h"
#include "Platform/gtk/GlibMainDispatcher.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace halvane::gtk {
namespace {

// Runs a private main context until `done` or a time-out (fails instead of hanging).
class MainLoopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context is pushed as this thread's default and also handed to the dispatcher, so posted
    // work runs when runUntil iterates this context, apart from the process-wide default one.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    dispatcher_ = std::make_unique<GlibMainDispatcher>(context_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the dispatcher goes while its context still exists, and the pop
    // must happen on the thread that pushed.
    dispatcher_.reset();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    // GLib's monotonic clock counts microseconds, so the default 5000 ms becomes 5,000,000.
    const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
    while (!done()) {
      if (g_get_monotonic_time() > deadline) return false;
      // FALSE keeps the iteration from blocking when no source is ready; a blocking call could
      // sleep past the deadline check.
      g_main_context_iteration(context_, FALSE);
      g_usleep(100);
    }
    return true;
  }
  GMainContext* context_ = nullptr;
  std::unique_ptr<GlibMainDispatcher> dispatcher_;
};

TEST_F(MainLoopFixture, WorkPostedFromBackgroundThreadsRunsOnTheMainThreadInOrder) {
  ThreadPool pool(2);
  std::vector<int> order;
  std::atomic<bool> offMainSeen{false};
  bool allOnMain = true;
  // One pool job posts all 200 tasks, so there is a single posting order to compare with, even
  // though the pool has two threads.
  pool.post([&] {
    // Stored before the first post, so it is set by the time the 200 tasks have run.
    offMainSeen = !dispatcher_->isMainThread();
    for (int i = 0; i < 200; ++i) {
      dispatcher_->post([&, i] {
        order.push_back(i);
        allOnMain = allOnMain && dispatcher_->isMainThread();
      });
    }
  });
  ASSERT_TRUE(runUntil([&] { return order.size() == 200; }));
  EXPECT_TRUE(offMainSeen);
  EXPECT_TRUE(allOnMain);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(MainLoopFixture, ATaskThatThrowsIsLoggedAndTheLoopGoesOn) {
  bool after = false;
  dispatcher_->post([] { throw std::runtime_error("bad task"); });
  dispatcher_->post([&] { after = true; });
  EXPECT_TRUE(runUntil([&] { return after; }));
}

TEST_F(MainLoopFixture, DelayedWorkWaitsForItsDelay) {
  std::vector<std::string> order;
  const gint64 start = g_get_monotonic_time();
  gint64 ranAfterUs = 0;
  dispatcher_->postDelayed(std::chrono::milliseconds(40), [&] {
    order.push_back("late");
    ranAfterUs = g_get_monotonic_time() - start;
  });
  // Posted second but expected first: the delayed task must not hold up the queue behind it.
  dispatcher_->post([&] { order.push_back("now"); });
  ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"now", "late"}));
  EXPECT_GE(ranAfterUs, 40000);
}

}  // namespace
}  // namespace halvane::gtk
