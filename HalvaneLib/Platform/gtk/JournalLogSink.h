#pragma once
// Sends log lines to the systemd journal.
#include "../Logger.h"

#include <memory>

namespace halvane::gtk {

class JournalLogSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view message) override;
};

// The sink a desktop process should use: the journal when stderr is already
// connected to it ($JOURNAL_STREAM) or HALVANE_LOG=journal; stderr otherwise.
std::shared_ptr<LogSink> makeDefaultLogSink();

}  // namespace halvane::gtk
