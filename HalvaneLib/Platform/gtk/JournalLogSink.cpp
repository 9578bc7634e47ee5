/*
 * Writes log messages to the systemd journal under a matching syslog priority, and picks between
 * that sink and the stderr one from two environment variables.
 */
#include "JournalLogSink.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdlib>
#include <string>

namespace halvane::gtk {

void JournalLogSink::write(LogLevel level, std::string_view message) {
  int priority = LOG_INFO;
  switch (level) {
    case LogLevel::Debug: priority = LOG_DEBUG; break;
    case LogLevel::Info: priority = LOG_INFO; break;
    case LogLevel::Notice: priority = LOG_NOTICE; break;
    case LogLevel::Warning: priority = LOG_WARNING; break;
    case LogLevel::Error: priority = LOG_ERR; break;
  }
  // The view need not end in a NUL, which %s relies on, so the text is copied first.
  const std::string text(message);
  sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=halvane", nullptr);
}

std::shared_ptr<LogSink> makeDefaultLogSink() {
  const char* choice = std::getenv("HALVANE_LOG");
  // HALVANE_LOG, when set, decides alone: "stderr" gives stderr even while JOURNAL_STREAM is
  // present.
  const bool wantJournal = (choice && std::string(choice) == "journal") ||
                           (!choice && std::getenv("JOURNAL_STREAM") != nullptr);
  if (wantJournal) return std::make_shared<JournalLogSink>();
  return std::make_shared<StderrLogSink>();
}

}  // namespace halvane::gtk
