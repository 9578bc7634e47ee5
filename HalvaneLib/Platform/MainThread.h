#pragma once
// Checks of the thread rule "main thread only".
//
// The main thread is recorded once, by whoever makes the main dispatcher
// (FakeMainDispatcher does; so does the host when it is built on the main
// thread, see HLVAppDelegate) or explicitly with recordMainThread(). The first
// record wins.
//
// HLV_ASSERT_MAIN_THREAD() at the top of a main-thread-only entry point logs
// the function and aborts when it runs on another thread. It checks nothing
// before a main thread is recorded, and it is compiled out under NDEBUG
// (release builds); debug builds, the sanitizer build among them, check.
namespace halvane {

// Records the calling thread as the main thread unless one is recorded.
void recordMainThread();
// True on the recorded main thread, and anywhere while none is recorded.
bool onMainThreadOrUnrecorded();
// Logs "<function> must be called on the main thread" and aborts.
[[noreturn]] void mainThreadAssertionFailed(const char* function, const char* file, int line);

}  // namespace halvane

#ifdef NDEBUG
#define HLV_ASSERT_MAIN_THREAD() static_cast<void>(0)
#else
#define HLV_ASSERT_MAIN_THREAD()                                                                           \
  do {                                                                                                     \
    if (!::halvane::onMainThreadOrUnrecorded()) ::halvane::mainThreadAssertionFailed(__PRETTY_FUNCTION__, \
                                                                                     __FILE__, __LINE__); \
  } while (false)
#endif
