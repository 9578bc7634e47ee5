/*
 * Replaces whole files by way of a temporary sibling, so a reader of the target sees either the
 * old content or the new. The random suffix keeps the names of such siblings apart.
 */
#include "Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace halvane {

namespace fs = std::filesystem;

std::string writeFileAtomically(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();

  // The same folder keeps both names on one file system, which rename() needs.
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + randomFileSuffix();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + temp.string() + ": " + std::strerror(errno);

  auto fail = [&](const char* what) {
    // The text is built first because close() and unlink() may change errno.
    std::string error = std::string(what) + " " + temp.string() + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than asked, so each round continues at the offset reached.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<size_t>(n);
  }
  // Flushing before the rename keeps a crash from leaving the final name on incomplete data.
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return "cannot close " + temp.string() + ": " + std::strerror(errno);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string error = "cannot replace " + file.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return error;
  }
  // Make the rename itself durable.
  if (file.has_parent_path()) {
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

std::string randomFileSuffix() {
  static thread_local std::random_device device;
  char buffer[16];
  // Zero padding fixes the width: 0x2a becomes "0000002a".
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(device()));
  return buffer;
}

fs::path temporarySiblingOf(const fs::path& target, std::string_view tag) {
  // Target "a.txt" with tag "part" gives ".a.txt.part-0000002a".
  return target.parent_path() / ("." + target.filename().string() + "." + std::string(tag) + "-" + randomFileSuffix());
}

}  // namespace halvane
