// The main-thread checks: where the thread rule "main thread only" is
// enforced in debug builds.
#include "HLVPluginRegistry.h"
#include "Platform/MainThread.h"
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

namespace halvane {
namespace {

template <typename Fn>
void onAnotherThread(Fn fn) {
  std::thread thread(fn);
  thread.join();
}

TEST(MainThread, TheRecordedThreadIsTheOnlyMainThread) {
  recordMainThread();  // the test thread, as the fake dispatcher of other tests records it
  EXPECT_TRUE(onMainThreadOrUnrecorded());
  bool elsewhere = true;
  onAnotherThread([&] {
    recordMainThread();  // a later record changes nothing
    elsewhere = onMainThreadOrUnrecorded();
  });
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(onMainThreadOrUnrecorded());
}

TEST(MainThreadDeathTest, AssertionIsSilentOnTheMainThreadAndAbortsElsewhere) {
#ifdef NDEBUG
  GTEST_SKIP() << "the assertion is compiled out of release builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  recordMainThread();
  HLV_ASSERT_MAIN_THREAD();  // on the main thread: nothing happens

  NotificationCenter center;
  HLVPluginRegistry registry(center);
  EXPECT_EQ(registry.getCommandInstance("Nothing"), nullptr);
  EXPECT_DEATH(onAnotherThread([] { HLV_ASSERT_MAIN_THREAD(); }), "must be called on the main thread");
  EXPECT_DEATH(onAnotherThread([&] { registry.getCommandInstance("Nothing"); }),
               "HLVPluginRegistry::getCommandInstance.* must be called on the main thread");
#endif
}

}  // namespace
}  // namespace halvane
