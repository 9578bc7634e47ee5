#pragma once
// "Echo": answers the page with what it sent. A diagnostics plugin for
// checking the bridge from a page, for the example app, the end-to-end tests
// and the benchmarks.
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "HLVCall.h"

#include <vector>

namespace halvane {

class HLVEcho : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override { center_ = &environment.notificationCenter; }

  // OK with argument 0.
  void echo(HLVCall call);
  // OK with no message: the cheapest answer (benchmarks).
  void noop(HLVCall call);
  // ERROR with argument 0.
  void fail(HLVCall call);
  // OK with argument 0 (bytes) as an ArrayBuffer.
  void echoArrayBuffer(HLVCall call);
  // OK with the arguments as a multipart message.
  void echoMultiPart(HLVCall call);
  // Argument 0 results 1..n with keep-callback, then a last one without.
  void stream(HLVCall call);
  // OK with argument 0, made on the background pool.
  void echoFromBackground(HLVCall call);
  // Argument 0: names of native notifications. Each one posted from now on
  // is answered with {name, object}, keeping the callback.
  void watchNotifications(HLVCall call);

 private:
  NotificationCenter* center_ = nullptr;
  std::vector<NotificationCenter::Observation> watches_;
};

}  // namespace halvane
