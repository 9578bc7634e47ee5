#pragma once
// Which local paths a page may reach: the folders it was given (the app's
// sandbox, writable) and the ones it may only read (the bundle). A path is
// judged after symbolic links, "." and ".." are resolved, so a link inside a
// root that points elsewhere is outside, and a link elsewhere that points
// into a root is inside. A path that does not exist yet is judged by its
// nearest existing parent folder.
#include <filesystem>
#include <vector>

namespace halvane {

// Whether `path` is `folder` or lies below it, by whole components and
// lexically: both are taken as they are, so resolve or normalise them first
// (PathConfinement below does). A trailing separator on either counts for
// nothing; "/a/bc" is not inside "/a/b". With `folderItself` false the
// folder itself is not inside.
bool isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder, bool folderItself = true);

class PathConfinement {
 public:
  enum class Access { Outside, ReadOnly, Writable };

  void addWritableRoot(const std::filesystem::path& root);
  void addReadOnlyRoot(const std::filesystem::path& root);
  bool empty() const { return roots_.empty(); }

  // The access of the deepest root holding the resolved path (so a
  // read-only bundle inside the sandbox stays read-only), else Outside.
  // Relative and empty paths are Outside.
  Access access(const std::filesystem::path& path) const;
  bool mayRead(const std::filesystem::path& path) const { return access(path) != Access::Outside; }
  bool mayWrite(const std::filesystem::path& path) const { return access(path) == Access::Writable; }

 private:
  struct Root {
    std::filesystem::path path;
    Access access;
  };
  void add(const std::filesystem::path& root, Access access);
  std::vector<Root> roots_;
};

}  // namespace halvane
