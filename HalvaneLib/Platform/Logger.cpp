/*
 * Routes each message through one process-wide logger to a replaceable sink. The logger's mutex
 * guards only the sink pointer, so each sink handles concurrent writes itself.
 */
#include "Logger.h"

#include <cstdio>

namespace halvane {

void StderrLogSink::write(LogLevel, std::string_view message) {
  // One fwrite per line keeps lines from different threads whole.
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void CaptureLogSink::write(LogLevel, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(message);
}

// Returns a copy, so the caller can go through it while other threads keep logging.
std::vector<std::string> CaptureLogSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CaptureLogSink::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void CaptureLogSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

Logger::Logger() : sink_(std::make_shared<StderrLogSink>()) {}

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

std::shared_ptr<LogSink> Logger::setSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(mutex_);
  auto previous = std::move(sink_);
  // The sink is never left null, which lets log() call it without a test.
  sink_ = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
  return previous;
}

std::shared_ptr<LogSink> Logger::sink() const {
  std::lock_guard lock(mutex_);
  return sink_;
}

// The sink is called after the lock is released, so it may itself log or replace the sink without
// deadlock. The local shared_ptr keeps it alive meanwhile.
void Logger::log(LogLevel level, std::string_view message) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  sink->write(level, message);
}

}  // namespace halvane
