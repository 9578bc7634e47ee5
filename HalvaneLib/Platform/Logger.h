#pragma once
// One logger for the whole host. Messages pass through unchanged: callers
// format the exact text and the sink decides only where it goes.
//
// Thread rule: safe from any thread.
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane {

// Info: what the host does, for whoever debugs it. Notice: what a developer
// running an app wants to see (its page's console, "loaded in N ms").
enum class LogLevel { Debug, Info, Notice, Warning, Error };

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view message) = 0;
};

// Writes "message\n" to standard error, one line per call.
class StderrLogSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view message) override;
};

// Passes on the messages of at least `minimum` (the quiet default of
// `halvane run` drops Info and Debug).
class LevelFilterLogSink final : public LogSink {
 public:
  LevelFilterLogSink(std::shared_ptr<LogSink> inner, LogLevel minimum) : inner_(std::move(inner)), minimum_(minimum) {}
  void write(LogLevel level, std::string_view message) override {
    if (level >= minimum_ && inner_) inner_->write(level, message);
  }

 private:
  std::shared_ptr<LogSink> inner_;
  LogLevel minimum_;
};

// Keeps every message, for tests.
class CaptureLogSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view message) override;
  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Logger {
 public:
  static Logger& instance();

  // Replaces the sink; returns the previous one. A null sink restores stderr.
  std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
  std::shared_ptr<LogSink> sink() const;

  void log(LogLevel level, std::string_view message);

 private:
  Logger();
  mutable std::mutex mutex_;
  std::shared_ptr<LogSink> sink_;
};

// Installs a sink for the lifetime of the guard (tests).
class ScopedLogSink {
 public:
  explicit ScopedLogSink(std::shared_ptr<LogSink> sink)
      : previous_(Logger::instance().setSink(std::move(sink))) {}
  ~ScopedLogSink() { Logger::instance().setSink(previous_); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  std::shared_ptr<LogSink> previous_;
};

inline void logLine(std::string_view message) { Logger::instance().log(LogLevel::Info, message); }

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  Logger::instance().log(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void logNotice(fmt::format_string<Args...> format, Args&&... args) {
  Logger::instance().log(LogLevel::Notice, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  Logger::instance().log(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}

// Runs `work`, logging what it throws as "<what> threw: <reason>" instead of
// letting it leave: for thread entries and tasks, where an exception would
// end the process or stop a loop.
template <typename Work>
void runLoggingExceptions(std::string_view what, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    logError("{} threw: {}", what, error.what());
  } catch (...) {
    logError("{} threw an unknown exception", what);
  }
}

}  // namespace halvane
