#pragma once
// "logLevel": writes a line of the page to the host's log.
#include "HLVCall.h"
#include "HLVPlugin.h"

namespace halvane {

class HLVLogger : public HLVPlugin {
 public:
  // Argument 0: the level ("LOG", "WARN", "ERROR", ...); argument 1: the message.
  // "LOG" writes the message alone, any other level "<level>: <message>".
  void logLevel(HLVCall call);
};

}  // namespace halvane
