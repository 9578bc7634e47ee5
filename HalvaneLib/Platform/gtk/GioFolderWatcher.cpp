#include "GioFolderWatcher.h"

#include "Platform/Logger.h"

#include <system_error>

namespace halvane::gtk {

namespace fs = std::filesystem;

GioFolderWatcher::GioFolderWatcher(fs::path root, Changed changed)
    : root_(std::move(root)), changed_(std::move(changed)) {
  watchTree(root_);
}

GioFolderWatcher::~GioFolderWatcher() {
  for (auto& [folder, monitor] : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    g_file_monitor_cancel(monitor.get());
  }
}

void GioFolderWatcher::watchTree(const fs::path& folder) {
  watchFolder(folder);
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    // Links are not followed: a link to a big folder elsewhere is not the app's.
    if (it->is_directory(error) && !it->is_symlink(error)) watchFolder(it->path());
  }
}

void GioFolderWatcher::watchFolder(const fs::path& folder) {
  if (monitors_.count(folder)) return;
  auto file = adopt(g_file_new_for_path(folder.c_str()));
  GErrorPtr error;
  auto monitor = adopt(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, error.out()));
  if (!monitor) {
    logError("halvane: cannot watch {}: {}", folder.string(), error ? error->message : "unknown error");
    return;
  }
  g_signal_connect(monitor.get(), "changed", G_CALLBACK(&GioFolderWatcher::onChanged), this);
  monitors_.emplace(folder, std::move(monitor));
}

void GioFolderWatcher::onChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<GioFolderWatcher*>(data);
  switch (event) {
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
      // A new folder (or one moved in) is watched with what it holds.
      if (GCharPtr path{g_file_get_path(file)}; path && fs::is_directory(path.get()) && !fs::is_symlink(path.get())) {
        self->watchTree(path.get());
      }
      self->report(file);
      break;
    case G_FILE_MONITOR_EVENT_RENAMED:
      self->report(file);
      if (other) {
        if (GCharPtr path{g_file_get_path(other)}; path && fs::is_directory(path.get()) && !fs::is_symlink(path.get())) {
          self->watchTree(path.get());
        }
        self->report(other);
      }
      break;
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      self->report(file);
      break;
    default:
      // CHANGED comes while a file is still being written: its
      // CHANGES_DONE_HINT follows once it is closed.
      break;
  }
}

void GioFolderWatcher::report(GFile* file) {
  GCharPtr path{g_file_get_path(file)};
  if (!path) return;
  const fs::path changed = path.get();
  // A folder that went away takes its monitors with it.
  for (auto it = monitors_.begin(); it != monitors_.end();) {
    const auto relative = it->first.lexically_relative(changed);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    if (inside && it->first != root_ && !fs::exists(it->first)) {
      // The monitor may be the one emitting now: let go of it once it is done.
      GFileMonitor* gone = it->second.release();
      g_signal_handlers_disconnect_by_data(gone, this);
      g_file_monitor_cancel(gone);
      g_idle_add(
          [](gpointer monitor) {
            g_object_unref(monitor);
            return G_SOURCE_REMOVE;
          },
          gone);
      it = monitors_.erase(it);
    } else {
      ++it;
    }
  }
  const fs::path relative = changed.lexically_relative(root_);
  if (relative.empty() || *relative.begin() == "..") return;
  if (changed_) changed_(relative);
}

}  // namespace halvane::gtk
