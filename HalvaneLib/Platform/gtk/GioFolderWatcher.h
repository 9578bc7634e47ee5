#pragma once
// Watches a folder tree with GIO file monitors (inotify underneath): one
// monitor per folder, a monitor added for every folder created later.
// Reports, on the main loop, the path (relative to the root) of each file or
// folder created, written and closed, removed or moved. Stops when destroyed.
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "GObjectPtr.h"

namespace halvane::gtk {

class GioFolderWatcher {
 public:
  using Changed = std::function<void(const std::filesystem::path& relative)>;

  // Watches `root` and every folder below it.
  GioFolderWatcher(std::filesystem::path root, Changed changed);
  ~GioFolderWatcher();
  GioFolderWatcher(const GioFolderWatcher&) = delete;
  GioFolderWatcher& operator=(const GioFolderWatcher&) = delete;

  // Folders being watched (for tests).
  size_t folderCount() const { return monitors_.size(); }

 private:
  void watchTree(const std::filesystem::path& folder);
  void watchFolder(const std::filesystem::path& folder);
  static void onChanged(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  void report(GFile* file);

  std::filesystem::path root_;
  Changed changed_;
  std::map<std::filesystem::path, GObjectPtr<GFileMonitor>> monitors_;
};

}  // namespace halvane::gtk
