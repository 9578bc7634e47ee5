#include "PathConfinement.h"

#include <system_error>

namespace fs = std::filesystem;

namespace halvane {

namespace {

// The path with links, "." and ".." resolved; empty when it cannot be.
fs::path resolved(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return {};
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) return {};
  return out.lexically_normal();
}

std::size_t depth(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

}  // namespace

bool isPathInside(const fs::path& path, const fs::path& folder, bool folderItself) {
  if (folder.empty()) return false;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty()) continue;  // the trailing "" of "/a/b/"
    if (p == path.end() || *p != *f) return false;
    ++p;
  }
  // What is left of the path: nothing, or a trailing "", is the folder itself.
  while (p != path.end() && p->empty()) ++p;
  return folderItself || p != path.end();
}

void PathConfinement::add(const fs::path& root, Access access) {
  fs::path canonical = resolved(root);
  if (canonical.empty()) return;
  // A trailing "/" would leave an empty last component.
  if (canonical.has_filename() == false && canonical != canonical.root_path()) canonical = canonical.parent_path();
  roots_.push_back({std::move(canonical), access});
}

void PathConfinement::addWritableRoot(const fs::path& root) { add(root, Access::Writable); }
void PathConfinement::addReadOnlyRoot(const fs::path& root) { add(root, Access::ReadOnly); }

PathConfinement::Access PathConfinement::access(const fs::path& path) const {
  const fs::path canonical = resolved(path);
  if (canonical.empty()) return Access::Outside;
  const Root* best = nullptr;
  for (const auto& root : roots_) {
    if (!isPathInside(canonical, root.path)) continue;
    if (!best || depth(root.path) > depth(best->path)) best = &root;
  }
  return best ? best->access : Access::Outside;
}

}  // namespace halvane
