#pragma once
// The edit loop of `halvane run --watch`: files saved in an app folder turn
// into one page reload, or one host restart, per burst of changes.
//
// A folder watcher (gtk/GioFolderWatcher) reports each changed path (relative to the app folder);
// the first change of a burst starts a window of `window` on the main
// dispatcher, and when it closes the burst is judged: a changed config.xml or
// Info.plist asks for a restart, anything else under www/ for a reload.
// Editor droppings (hidden files, backups, swap files) are ignored, as is
// everything outside www/ but the two settings files.
#include "Dispatcher.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace halvane {

class ReloadOnSave {
 public:
  enum class Action { None, Reload, Restart };
  struct Callbacks {
    std::function<void()> reload;
    // `file` is the settings file that changed ("config.xml" or "Info.plist").
    std::function<void(const std::string& file)> restart;
  };

  ReloadOnSave(MainDispatcher& main, Callbacks callbacks,
               std::chrono::milliseconds window = std::chrono::milliseconds(100));
  ~ReloadOnSave();
  ReloadOnSave(const ReloadOnSave&) = delete;
  ReloadOnSave& operator=(const ReloadOnSave&) = delete;

  // What a change of this path (relative to the app folder) asks for.
  static Action actionFor(const std::filesystem::path& relative);

  // A watcher's report; main thread.
  void changed(const std::filesystem::path& relative);

 private:
  void windowClosed();

  MainDispatcher& main_;
  Callbacks callbacks_;
  std::chrono::milliseconds window_;
  bool open_ = false;
  Action pending_ = Action::None;
  std::string restartFile_;
  // Tells a window's task that the reloader is gone.
  std::shared_ptr<ReloadOnSave*> self_;
};

}  // namespace halvane
