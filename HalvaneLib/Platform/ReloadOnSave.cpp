/*
 * Sorts each reported path into nothing, a page reload or a host restart, and merges reports that
 * come close together into one callback. The first report that matters posts a delayed task; later
 * ones only update the pending action until that task delivers it.
 */
#include "ReloadOnSave.h"

#include "MainThread.h"

namespace halvane {

namespace fs = std::filesystem;

ReloadOnSave::ReloadOnSave(MainDispatcher& main, Callbacks callbacks, std::chrono::milliseconds window)
    : main_(main), callbacks_(std::move(callbacks)), window_(window), self_(std::make_shared<ReloadOnSave*>(this)) {}

ReloadOnSave::~ReloadOnSave() { *self_ = nullptr; }

ReloadOnSave::Action ReloadOnSave::actionFor(const fs::path& relative) {
  // Normalizing first lets "www/../config.xml" count as config.xml and exposes a leading "..".
  const fs::path path = relative.lexically_normal();
  if (path.empty() || path.is_absolute() || *path.begin() == "..") return Action::None;
  for (const auto& part : path) {
    const std::string name = part.string();
    // Hidden files and folders: editor locks and swap files (".#a.js",
    // ".a.js.swp"), version control.
    if (name.size() > 1 && name[0] == '.' && name != "..") return Action::None;
  }
  const std::string name = path.filename().string();
  // Backups and the files editors write to test a folder or stage a save.
  if (name.ends_with("~") || name.ends_with(".swp") || name.ends_with(".swx") || name.ends_with(".tmp") ||
      name == "4913") {
    return Action::None;
  }
  if (path == "config.xml" || path == "Info.plist") return Action::Restart;
  if (*path.begin() == "www") return Action::Reload;
  return Action::None;
}

void ReloadOnSave::changed(const fs::path& relative) {
  HLV_ASSERT_MAIN_THREAD();
  const Action action = actionFor(relative);
  if (action == Action::None) return;
  // Restart outranks Reload: www/a.js followed by config.xml ends as a restart, and later www
  // changes cannot lower it. The first settings file keeps its name in restartFile_.
  if (action == Action::Restart && pending_ != Action::Restart) {
    pending_ = Action::Restart;
    restartFile_ = relative.lexically_normal().string();
  } else if (pending_ == Action::None) {
    pending_ = action;
  }
  if (open_) return;
  open_ = true;
  // The task shares ownership of the cell, not of the reloader, so it can still read the null the
  // destructor leaves there.
  main_.postDelayed(window_, [self = self_] {
    if (*self) (*self)->windowClosed();
  });
}

void ReloadOnSave::windowClosed() {
  const Action action = pending_;
  const std::string file = restartFile_;
  // Reset before the callbacks, so that a change reported from inside one opens a new window.
  open_ = false;
  pending_ = Action::None;
  restartFile_.clear();
  if (action == Action::Restart && callbacks_.restart) callbacks_.restart(file);
  if (action == Action::Reload && callbacks_.reload) callbacks_.reload();
}

}  // namespace halvane
