#pragma once
// Named millisecond stopwatches. Names are case-insensitive; the log line
// shows the name as it was given to start().
//
// Thread rule: main thread (the map has no lock).
#include <chrono>
#include <map>
#include <string>

namespace halvane {

struct HLVTimerItem {
  std::string name;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point ended;
  // "[HLVTimer][<name>] <ms>ms"
  void log() const;
};

class HLVTimer {
 public:
  static HLVTimer& sharedInstance();
  static void start(const std::string& name) { sharedInstance().add(name); }
  static void stop(const std::string& name) { sharedInstance().remove(name); }
  static void clearAll() { sharedInstance().removeAll(); }

  void add(const std::string& name);
  void remove(const std::string& name);
  void removeAll() { items_.clear(); }
  bool contains(const std::string& name) const;

 private:
  std::map<std::string, HLVTimerItem> items_;
};

}  // namespace halvane
