#pragma once
// "Echo": answers the page with what it sent. A diagnostics plugin for
// checking the bridge from a page, for the example app, the end-to-end tests
// and the benchmarks.
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "HLVInvokedUrlCommand.h"

#include <vector>

namespace halvane {

class HLVEcho : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override { center_ = &environment.notificationCenter; }

  // OK with argument 0.
  void echo(const HLVInvokedUrlCommand& command);
  // OK with no message: the cheapest answer (benchmarks).
  void noop(const HLVInvokedUrlCommand& command);
  // ERROR with argument 0.
  void fail(const HLVInvokedUrlCommand& command);
  // OK with argument 0 (bytes) as an ArrayBuffer.
  void echoArrayBuffer(const HLVInvokedUrlCommand& command);
  // OK with the arguments as a multipart message.
  void echoMultiPart(const HLVInvokedUrlCommand& command);
  // Argument 0 results 1..n with keep-callback, then a last one without.
  void stream(const HLVInvokedUrlCommand& command);
  // OK with argument 0, sent from the background pool.
  void echoFromBackground(const HLVInvokedUrlCommand& command);
  // Argument 0: names of native notifications. Each one posted from now on
  // is answered with {name, object}, keeping the callback.
  void watchNotifications(const HLVInvokedUrlCommand& command);

 private:
  NotificationCenter* center_ = nullptr;
  std::vector<NotificationCenter::Observation> watches_;
};

}  // namespace halvane
